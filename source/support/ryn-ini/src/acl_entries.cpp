/*
 * Gives one uid read and write rights in the POSIX ACLs of a list of paths, and takes them away
 * again. grant_entries and revoke_entries pass each target through walk, which hands its paths to
 * grant_one or revoke_one and stops at the first failure. Before grant_one changes a path it has
 * the caller's acl_snapshot keep the ACLs as text, so that restore can take back a grant that
 * stopped half-way. Both read an ACL into memory, edit that copy and write it back with
 * acl_set_file.
 */
#include "acl_entries.h"

#include <acl/libacl.h>
#include <sys/acl.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include <sys/stat.h>

namespace ryn_ini {

namespace {

// Frees the ACL at the end of the scope. The helpers take the acl_t by reference because
// acl_create_entry may move the ACL and change the pointer, and the holder has to free the current
// one.
struct acl_holder {
    acl_t acl = nullptr;
    ~acl_holder() {
        if (acl)
            acl_free(acl);
    }
};

std::string text_of(acl_t acl) {
    char* text = acl_to_text(acl, nullptr);
    if (!text)
        return {};
    std::string result = text;
    acl_free(text);
    return result;
}

// Matches named user entries alone: the file owner's own entry has the tag ACL_USER_OBJ and is
// left as it is even when uid owns the file.
bool is_user_entry(acl_entry_t entry, uid_t uid) {
    acl_tag_t tag;
    if (acl_get_tag_type(entry, &tag) != 0 || tag != ACL_USER)
        return false;
    auto* qualifier = static_cast<uid_t*>(acl_get_qualifier(entry));
    const bool match = qualifier && *qualifier == uid;
    if (qualifier)
        acl_free(qualifier);
    return match;
}

// Removes uid's entries; true when named entries of others remain.
bool remove_user(acl_t& acl, uid_t uid) {
    bool named = false;
    acl_entry_t entry;
    for (int got = acl_get_entry(acl, ACL_FIRST_ENTRY, &entry); got == 1;) {
        acl_entry_t current = entry;
        // The next entry is fetched before the current one may be deleted, so the loop does not
        // have to step on from a deleted entry.
        got = acl_get_entry(acl, ACL_NEXT_ENTRY, &entry);
        if (is_user_entry(current, uid)) {
            acl_delete_entry(acl, current);
            continue;
        }
        acl_tag_t tag;
        if (acl_get_tag_type(current, &tag) == 0 && (tag == ACL_USER || tag == ACL_GROUP))
            named = true;
    }
    return named;
}

// Called when no named entry is left: such an ACL needs no mask, and without one the group entry
// alone decides the group's rights. With group::r-x and mask::rwx the mode shows rwx for the
// group; without the mask it shows r-x again.
void remove_mask(acl_t& acl) {
    acl_entry_t entry;
    for (int got = acl_get_entry(acl, ACL_FIRST_ENTRY, &entry); got == 1;
         got = acl_get_entry(acl, ACL_NEXT_ENTRY, &entry)) {
        acl_tag_t tag;
        if (acl_get_tag_type(entry, &tag) == 0 && tag == ACL_MASK) {
            acl_delete_entry(acl, entry);
            return;
        }
    }
}

bool add_user(acl_t& acl, uid_t uid, bool folder) {
    // An ACL with two entries for one uid is invalid, so an earlier entry is replaced rather than
    // joined by a second.
    remove_user(acl, uid);
    acl_entry_t entry;
    acl_permset_t perms;
    if (acl_create_entry(&acl, &entry) != 0 || acl_set_tag_type(entry, ACL_USER) != 0 ||
        acl_set_qualifier(entry, &uid) != 0 || acl_get_permset(entry, &perms) != 0)
        return false;
    acl_clear_perms(perms);
    acl_add_perm(perms, ACL_READ);
    acl_add_perm(perms, ACL_WRITE);
    if (folder)
        acl_add_perm(perms, ACL_EXECUTE);
    // The mask caps named entries, and an ACL that has them must have a mask. acl_calc_mask sets
    // it to the union of the group-class entries: group::r-x and the new user's rwx give
    // mask::rwx.
    return acl_set_permset(entry, perms) == 0 && acl_calc_mask(&acl) == 0;
}

std::string failure(const std::string& path, const char* what) {
    return std::string(what) + " " + path + ": " + std::strerror(errno);
}

bool grant_one(const std::string& path, bool folder, bool with_default, uid_t uid, acl_snapshot& before,
               std::string& where) {
    before.keep(path);
    // The mode before the access ACL's mask changes its group bits: the base of a new default ACL.
    struct stat info {};
    // For a folder at mode 0750 the grant adds rwx for uid, the mask becomes rwx and stat then
    // shows 0770. A default ACL built from that would give the group write access to new content;
    // from 0750 it gets r-x.
    const bool have_mode = ::stat(path.c_str(), &info) == 0;
    acl_holder access{acl_get_file(path.c_str(), ACL_TYPE_ACCESS)};
    if (!access.acl || !add_user(access.acl, uid, folder) ||
        acl_set_file(path.c_str(), ACL_TYPE_ACCESS, access.acl) != 0) {
        where = failure(path, "cannot set the access ACL of");
        return false;
    }
    if (!folder || !with_default)
        return true;
    acl_holder inherited{acl_get_file(path.c_str(), ACL_TYPE_DEFAULT)};
    // A folder without a default ACL reads as an empty one. A user entry alone would not make it
    // valid: owner, group and other entries must be there too, and acl_from_mode supplies them.
    if (inherited.acl && acl_entries(inherited.acl) == 0) {
        acl_free(inherited.acl);
        inherited.acl = have_mode ? acl_from_mode(info.st_mode) : nullptr;
    }
    if (!inherited.acl || !add_user(inherited.acl, uid, true) ||
        acl_set_file(path.c_str(), ACL_TYPE_DEFAULT, inherited.acl) != 0) {
        where = failure(path, "cannot set the default ACL of");
        return false;
    }
    return true;
}

bool revoke_one(const std::string& path, bool folder, uid_t uid, std::string& where) {
    acl_holder access{acl_get_file(path.c_str(), ACL_TYPE_ACCESS)};
    if (!access.acl) {
        where = failure(path, "cannot read the access ACL of");
        return false;
    }
    if (remove_user(access.acl, uid))
        acl_calc_mask(&access.acl);
    else
        remove_mask(access.acl);
    if (acl_set_file(path.c_str(), ACL_TYPE_ACCESS, access.acl) != 0) {
        where = failure(path, "cannot set the access ACL of");
        return false;
    }
    if (!folder)
        return true;
    acl_holder inherited{acl_get_file(path.c_str(), ACL_TYPE_DEFAULT)};
    if (!inherited.acl || acl_entries(inherited.acl) == 0)
        return true;
    // A default ACL left without named entries did nothing but carry the account's: it goes.
    const bool rc = remove_user(inherited.acl, uid)
                        ? acl_calc_mask(&inherited.acl) == 0 &&
                              acl_set_file(path.c_str(), ACL_TYPE_DEFAULT, inherited.acl) == 0
                        : acl_delete_def_file(path.c_str()) == 0;
    if (!rc) {
        where = failure(path, "cannot set the default ACL of");
        return false;
    }
    return true;
}

// Calls each(path, folder) for the target and, when recursive, everything below it (links passed over).
template <class F>
bool walk(const acl_target& target, F&& each) {
    std::error_code ec;
    const bool folder = std::filesystem::is_directory(target.path, ec);
    if (!each(target.path, folder))
        return false;
    if (!target.recursive || !folder)
        return true;
    for (auto it = std::filesystem::recursive_directory_iterator(target.path, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        // Setting an ACL on a link's path would change the file it points to, possibly outside the
        // target folder.
        if (it->is_symlink(ec))
            continue;
        if (!each(it->path().string(), it->is_directory(ec)))
            return false;
    }
    return true;
}

} // namespace

void acl_snapshot::keep(const std::string& path) {
    saved s;
    s.path = path;
    acl_holder access{acl_get_file(path.c_str(), ACL_TYPE_ACCESS)};
    if (!access.acl)
        return;
    s.access = text_of(access.acl);
    std::error_code ec;
    s.folder = std::filesystem::is_directory(path, ec);
    if (s.folder) {
        acl_holder inherited{acl_get_file(path.c_str(), ACL_TYPE_DEFAULT)};
        if (inherited.acl && acl_entries(inherited.acl) > 0)
            s.default_acl = text_of(inherited.acl);
    }
    m_saved.push_back(std::move(s));
}

void acl_snapshot::restore() const {
    // Going backwards means that for a path kept twice the first copy, taken before the grant, is
    // written last and stays.
    for (auto it = m_saved.rbegin(); it != m_saved.rend(); ++it) {
        acl_holder access{acl_from_text(it->access.c_str())};
        if (access.acl)
            acl_set_file(it->path.c_str(), ACL_TYPE_ACCESS, access.acl);
        if (!it->folder)
            continue;
        if (it->default_acl.empty()) {
            acl_delete_def_file(it->path.c_str());
            continue;
        }
        acl_holder inherited{acl_from_text(it->default_acl.c_str())};
        if (inherited.acl)
            acl_set_file(it->path.c_str(), ACL_TYPE_DEFAULT, inherited.acl);
    }
}

bool grant_entries(const std::vector<acl_target>& targets, uid_t uid, acl_snapshot& before,
                   std::string& where) {
    for (const auto& target : targets) {
        if (!walk(target, [&](const std::string& path, bool folder) {
                return grant_one(path, folder, target.recursive, uid, before, where);
            }))
            return false;
    }
    return true;
}

bool revoke_entries(const std::vector<acl_target>& targets, uid_t uid, std::string& where) {
    for (const auto& target : targets) {
        if (!walk(target, [&](const std::string& path, bool folder) {
                // Default ACLs are touched just where grant_one would set them: on the folders of
                // a recursive target.
                return revoke_one(path, folder && target.recursive, uid, where);
            }))
            return false;
    }
    return true;
}

} // namespace ryn_ini
