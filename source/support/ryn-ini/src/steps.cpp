/*
 * Installs the server as a service under an account, and removes it again, in a row of named
 * steps. A step sets report.current_step first; if it fails it calls fail, whose step_failure is
 * caught at the end of install or remove and becomes the returned HRESULT. install also collects
 * undo functions and runs them backwards on such a failure, while remove stops where it is and
 * puts nothing back. A registry value names an account that install created, and remove deletes
 * the account only if that value matches.
 */
#include "steps.h"

#include "acl_entries.h"
#include "tools.h"
#include "unit_template.h"

#include <krx/platform/registry_store.h>
#include <krx/platform/root.h>
#include <krx/platform/service_unit.h>
#include <system/ryn_server.h>
#include <win/error.h>
#include <win/message.h>
#include <win/registry.h>
#include <win/security.h>
#include <win/text.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ryn_ini {

namespace {

using krx::platform::to_utf16;
using krx::platform::to_utf8;

constexpr const WCHAR* product_key = u"Software\\Tarnwick\\KRX\\3.0";
const std::u16string app_id_path = std::u16string(u"AppID\\") + APPID_Ryn_text;
const WCHAR* const app_id_key = app_id_path.c_str();
constexpr const WCHAR* ole_key = u"Software\\Microsoft\\Ole";
// Names the account this installer made, so that a removal deletes no account it did not create.
constexpr const WCHAR* created_account_value = u"ServiceAccountCreated";
// The five lowest bits together. merged_descriptor gives them to the account, and upgrade_default
// puts them in place of a bare 1.
constexpr DWORD launch_rights = 0x1F;
// Bounds both what is accepted from the registry and what merged_descriptor builds, so what
// install writes is within the size that remove accepts.
constexpr DWORD max_descriptor = 4096;
constexpr DWORD service_exists = 1073;
constexpr const char* account_comment = "Tarnwick Management System Service Account";

struct step_failure {
    HRESULT hr;
};

[[noreturn]] void fail(HRESULT hr) {
    throw step_failure{hr};
}
void check_win32(LSTATUS rc) {
    if (rc != ERROR_SUCCESS)
        fail(HRESULT_FROM_WIN32(static_cast<DWORD>(rc)));
}

struct key_holder {
    HKEY key = nullptr;
    ~key_holder() {
        if (key)
            RegCloseKey(key);
    }
};

// A value's type and bytes; nothing when it cannot be read (rc says why).
struct stored_value {
    DWORD type = 0;
    std::vector<BYTE> bytes;
};
// Asks twice: first for the size alone, then for the bytes. If the value grew in between, the
// second query fails and nothing is returned; if it shrank, the last resize cuts the buffer to the
// real length.
std::optional<stored_value> read_value(HKEY root, const WCHAR* path, const WCHAR* name, LSTATUS& rc) {
    key_holder key;
    rc = RegOpenKeyExW(root, path, 0, KEY_READ, &key.key);
    if (rc != ERROR_SUCCESS)
        return std::nullopt;
    stored_value value;
    DWORD size = 0;
    rc = RegQueryValueExW(key.key, name, nullptr, &value.type, nullptr, &size);
    if (rc != ERROR_SUCCESS)
        return std::nullopt;
    value.bytes.resize(size);
    rc = RegQueryValueExW(key.key, name, nullptr, &value.type, value.bytes.data(), &size);
    if (rc != ERROR_SUCCESS)
        return std::nullopt;
    value.bytes.resize(size);
    return value;
}

// Opens the key but does not create it: with the key missing the write fails with the error of the
// open, so the product and AppID keys must exist before an installation.
LSTATUS write_value(HKEY root, const WCHAR* path, const WCHAR* name, const stored_value& value) {
    key_holder key;
    LSTATUS rc = RegOpenKeyExW(root, path, 0, KEY_SET_VALUE, &key.key);
    if (rc != ERROR_SUCCESS)
        return rc;
    return RegSetValueExW(key.key, name, 0, value.type, value.bytes.data(),
                          static_cast<DWORD>(value.bytes.size()));
}

LSTATUS delete_value(HKEY root, const WCHAR* path, const WCHAR* name) {
    key_holder key;
    LSTATUS rc = RegOpenKeyExW(root, path, 0, KEY_SET_VALUE, &key.key);
    if (rc != ERROR_SUCCESS)
        return rc;
    return RegDeleteValueW(key.key, name);
}

// Puts a value back as it was before this run: the earlier one, or none.
void restore_value(HKEY root, const WCHAR* path, const WCHAR* name,
                   const std::optional<stored_value>& before) {
    if (before)
        write_value(root, path, name, *before);
    else
        delete_value(root, path, name);
}

stored_value text_value(const std::u16string& text) {
    stored_value value{REG_SZ, {}};
    const auto* bytes = reinterpret_cast<const BYTE*>(text.c_str());
    // The terminating null is part of a REG_SZ value: RYN is stored as (3 + 1) * 2 = 8 bytes.
    value.bytes.assign(bytes, bytes + (text.size() + 1) * sizeof(WCHAR));
    return value;
}

std::u16string text_of(const stored_value& value) {
    std::u16string text(reinterpret_cast<const char16_t*>(value.bytes.data()), value.bytes.size() / 2);
    // Stored text may end in one null, several or none; they are cut, as a leftover null would
    // make the comparison with the account name in remove fail.
    while (!text.empty() && text.back() == 0)
        text.pop_back();
    return text;
}

// A self-relative descriptor of at most max_descriptor bytes, or nothing.
bool valid_descriptor(const std::vector<BYTE>& bytes) {
    if (bytes.size() < sizeof(SECURITY_DESCRIPTOR_RELATIVE) || bytes.size() > max_descriptor)
        return false;
    // An absolute descriptor holds pointers, which mean nothing once stored; the self-relative
    // form holds offsets.
    if (!(reinterpret_cast<const SECURITY_DESCRIPTOR_RELATIVE*>(bytes.data())->Control & SE_SELF_RELATIVE))
        return false;
    return IsValidSecurityDescriptor(const_cast<BYTE*>(bytes.data())) != FALSE;
}

// An access mask of exactly 1 in every allow or deny entry becomes the full launch rights.
void upgrade_default(std::vector<BYTE>& descriptor) {
    BOOL present = FALSE, defaulted = FALSE;
    PACL dacl = nullptr;
    if (!GetSecurityDescriptorDacl(descriptor.data(), &present, &dacl, &defaulted) || !present || !dacl)
        return;
    for (DWORD i = 0; i < dacl->AceCount; ++i) {
        void* ace = nullptr;
        if (!GetAce(dacl, i, &ace))
            break;
        auto* header = static_cast<ACE_HEADER*>(ace);
        const BYTE type = header->AceType;
        // These types have the access mask right after the header. The change is made in place and
        // keeps the size: a mask of 1 becomes 0x1F, while 3 stays 3.
        if (type == 0 || type == 1 || type == 5 || type == 6 || (type >= 9 && type <= 12)) {
            auto* mask = reinterpret_cast<DWORD*>(header + 1);
            if (*mask == 1)
                *mask = launch_rights;
        }
    }
}

// The descriptor (empty: none) with one entry of mode for the account merged into its access list, in
// self-relative form; owner and group kept.
std::vector<BYTE> merged_descriptor(std::vector<BYTE> old, const std::u16string& account, ACCESS_MODE mode) {
    // The list, owner and group pointers point into old, so old has to stay unchanged until
    // MakeSelfRelativeSD has copied what they point to.
    PACL old_dacl = nullptr;
    PSID owner = nullptr, group = nullptr;
    if (!old.empty()) {
        BOOL present = FALSE, defaulted = FALSE;
        if (!GetSecurityDescriptorDacl(old.data(), &present, &old_dacl, &defaulted))
            fail(E_UNEXPECTED);
        if (!present)
            old_dacl = nullptr;
        GetSecurityDescriptorOwner(old.data(), &owner, &defaulted);
        GetSecurityDescriptorGroup(old.data(), &group, &defaulted);
    }
    std::u16string name = account;
    EXPLICIT_ACCESS_W entry{launch_rights,
                            mode,
                            SUB_CONTAINERS_AND_OBJECTS_INHERIT,
                            {nullptr, NO_MULTIPLE_TRUSTEE, TRUSTEE_IS_NAME, TRUSTEE_IS_USER, name.data()}};
    PACL merged = nullptr;
    // SET_ACCESS replaces the entries the account already has, so a repeated installation does not
    // pile them up; REVOKE_ACCESS takes them out. Entries of other accounts are carried over.
    if (DWORD rc = SetEntriesInAclW(1, &entry, old_dacl, &merged); rc != ERROR_SUCCESS)
        fail(HRESULT_FROM_WIN32(rc));
    SECURITY_DESCRIPTOR absolute{};
    InitializeSecurityDescriptor(&absolute, SECURITY_DESCRIPTOR_REVISION);
    SetSecurityDescriptorDacl(&absolute, TRUE, merged, FALSE);
    if (owner)
        SetSecurityDescriptorOwner(&absolute, owner, FALSE);
    if (group)
        SetSecurityDescriptorGroup(&absolute, group, FALSE);
    DWORD size = 0;
    // Called without a buffer just to learn the size, so its failure is expected.
    MakeSelfRelativeSD(&absolute, nullptr, &size);
    std::vector<BYTE> result(size);
    const BOOL made =
        size > 0 && size <= max_descriptor && MakeSelfRelativeSD(&absolute, result.data(), &size);
    // Freed before the result is tested, because fail throws and would skip it.
    LocalFree(merged);
    if (!made)
        fail(E_UNEXPECTED);
    result.resize(size);
    return result;
}

struct account_entry {
    uid_t uid;
    gid_t gid;
    std::string group;
};

std::optional<account_entry> resolve(const std::string& user) {
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    if (::getpwnam_r(user.c_str(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found)
        return std::nullopt;
    // Copied out now, since the strings of the entry lie in the local buffer. The group starts as
    // the number, so gid 998 without a group name gives the text 998.
    account_entry result{found->pw_uid, found->pw_gid, std::to_string(found->pw_gid)};
    std::vector<char> group_buffer(16384);
    group g{};
    group* group_found = nullptr;
    if (::getgrgid_r(found->pw_gid, &g, group_buffer.data(), group_buffer.size(), &group_found) == 0 &&
        group_found)
        result.group = group_found->gr_name;
    return result;
}

account_entry resolve_or_fail(const std::string& user) {
    auto found = resolve(user);
    if (!found)
        fail(HRESULT_FROM_WIN32(ERROR_NONE_MAPPED));
    return *found;
}

// install drops the returned path and uses the call as a check that the product is registered; the
// server program is looked for beside this executable instead.
std::string install_path() {
    LSTATUS rc = ERROR_SUCCESS;
    auto value = read_value(HKEY_LOCAL_MACHINE, product_key, u"path", rc);
    if (!value)
        fail(HRESULT_FROM_WIN32(static_cast<DWORD>(rc)));
    if (value->type != REG_SZ)
        fail(HRESULT_FROM_WIN32(ERROR_INVALID_DATA));
    const std::u16string text = text_of(*value);
    if (text.empty() || text.size() > 259)
        fail(HRESULT_FROM_WIN32(ERROR_INVALID_DATA));
    return to_utf8(text);
}

// What the service account may change: the store and the data, nothing of the programs.
std::vector<acl_target> account_targets() {
    const std::string root = krx::platform::krx_root();
    // install and remove both build their list here, so granting and revoking follow the same
    // rule. The root folder and users are not recursive: the account may create files in them, but
    // gets no default entries there. data is recursive, so what it holds gets entries and its
    // folders get default ones too. Paths that do not exist at the time are left out.
    std::vector<acl_target> targets{{root, false}};
    const std::string store = krx::platform::machine_hive_path();
    for (const char* suffix : {"", "-wal", "-shm"}) {
        if (std::filesystem::exists(store + suffix))
            targets.push_back({store + suffix, false});
    }
    if (std::filesystem::exists(root + "/users"))
        targets.push_back({root + "/users", false});
    if (std::filesystem::exists(root + "/data"))
        targets.push_back({root + "/data", true});
    return targets;
}

std::string server_program() {
    std::error_code ec;
    const auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
    return (self.parent_path() / "ryn").string();
}

void run_account_tool(const std::vector<std::string>& args, step_report& report) {
    const int status = run_tool(args);
    if (status == 0)
        return;
    // A negative status is taken as a tool that did not start and gives file not found. A tool
    // that ran and failed, say useradd with status 9, gives E_FAIL and the detail "useradd ended
    // with status 9".
    report.detail =
        args.front() + (status < 0 ? " could not be run" : " ended with status " + std::to_string(status));
    fail(status < 0 ? HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND) : E_FAIL);
}

} // namespace

HRESULT install(const options& o, step_report& report) {
    // An entry takes back one change and is added right after it, apart from the ACL snapshot,
    // whose entry is added before the grant.
    std::vector<std::function<void()>> undo;
    const std::u16string account = to_utf16(o.user);
    try {
        report.current_step = "Query RYN executable path.";
        install_path();
        const std::string program = server_program();
        if (::access(program.c_str(), X_OK) != 0) {
            report.detail = "no server program " + program;
            fail(HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
        }
        // A second installation would undo the first one's changes: refused before anything changes.
        struct stat info {};
        // lstat does not follow links, so a link at the unit's path counts as installed even when
        // its target is gone.
        if (::lstat((krx::platform::unit_folder() + "/" + server_unit).c_str(), &info) == 0) {
            report.current_step = "Install RYN into service control manager.";
            fail(HRESULT_FROM_WIN32(service_exists));
        }

        report.current_step = "Create service account.";
        if (o.account) {
            // An installation for LAB\krx ends here with E_NOTIMPL. With -account, or from the
            // dialog, which turns the option off for a domain, it ends at the domain test below
            // instead. Either way no account is created.
            if (!o.domain.empty())
                fail(E_NOTIMPL);
            if (!resolve(o.user)) {
                // A system account, locked: it has no password and no login shell.
                run_account_tool({"useradd", "--system", "--user-group", "--no-create-home", "--home-dir",
                                  "/nonexistent", "--shell", "/usr/sbin/nologin", "--comment",
                                  account_comment, o.user},
                                 report);
                // Added before the registry write: if that fails, the new account is deleted
                // again.
                undo.push_back([user = o.user] { run_tool({"userdel", user}); });
                LSTATUS rc = ERROR_SUCCESS;
                const auto before = read_value(HKEY_LOCAL_MACHINE, product_key, created_account_value, rc);
                check_win32(
                    write_value(HKEY_LOCAL_MACHINE, product_key, created_account_value, text_value(account)));
                undo.push_back([before] {
                    restore_value(HKEY_LOCAL_MACHINE, product_key, created_account_value, before);
                });
            }
        }
        if (!o.domain.empty())
            fail(HRESULT_FROM_WIN32(ERROR_NONE_MAPPED));

        report.current_step = "Set account log on as service privilidge.";
        // The step consists of this lookup, which fails if the account is unknown; it gives the
        // uid for the ACL entries and the group for the unit.
        const account_entry entry = resolve_or_fail(o.user);

        report.current_step = "Grant registry & file system security.";
        {
            // Kept by the undo entry: a grant that fails half-way is taken back as well.
            auto snapshot = std::make_shared<acl_snapshot>();
            // The lambda shares the snapshot, which therefore outlives this block; restore puts
            // back whatever paths were kept by the time it runs.
            undo.push_back([snapshot] { snapshot->restore(); });
            if (std::string where; !grant_entries(account_targets(), entry.uid, *snapshot, where)) {
                report.detail = where;
                fail(HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED));
            }
        }

        report.current_step = "Configure RYN as service.";
        {
            LSTATUS rc = ERROR_SUCCESS;
            // rc is not looked at: a value that is not there yet is normal, and before is then
            // empty, which makes the undo delete the new value.
            const auto before = read_value(HKEY_CLASSES_ROOT, app_id_key, u"LocalService", rc);
            check_win32(write_value(HKEY_CLASSES_ROOT, app_id_key, u"LocalService", text_value(u"RYN")));
            undo.push_back(
                [before] { restore_value(HKEY_CLASSES_ROOT, app_id_key, u"LocalService", before); });
        }

        report.current_step = "Configure RYN DCOM security.";
        {
            LSTATUS rc = ERROR_SUCCESS;
            const auto before = read_value(HKEY_CLASSES_ROOT, app_id_key, u"LaunchPermission", rc);
            // The base is the application's own descriptor if it is valid, else the machine
            // default with bare masks of 1 raised. If there is no default either, descriptor stays
            // empty and the list starts with the account alone. A default that is malformed, or
            // that cannot be read for another reason, fails the step.
            std::vector<BYTE> descriptor;
            if (before && valid_descriptor(before->bytes)) {
                descriptor = before->bytes;
            } else if (auto machine =
                           read_value(HKEY_LOCAL_MACHINE, ole_key, u"DefaultLaunchPermission", rc)) {
                if (!valid_descriptor(machine->bytes))
                    fail(E_UNEXPECTED);
                descriptor = machine->bytes;
                upgrade_default(descriptor);
            } else if (rc != ERROR_FILE_NOT_FOUND) {
                fail(HRESULT_FROM_WIN32(static_cast<DWORD>(rc)));
            }
            const stored_value merged{REG_BINARY, merged_descriptor(descriptor, account, SET_ACCESS)};
            check_win32(write_value(HKEY_CLASSES_ROOT, app_id_key, u"LaunchPermission", merged));
            undo.push_back(
                [before] { restore_value(HKEY_CLASSES_ROOT, app_id_key, u"LaunchPermission", before); });
        }

        report.current_step = "Install RYN into service control manager.";
        {
            krx::platform::unit_settings settings = krx::platform::current_unit_settings();
            settings.program = program;
            settings.user = o.user;
            settings.group = entry.group;
            std::string context;
            const HRESULT hr = krx::platform::install_unit({server_unit, unit_template_text, "@RYN_PROGRAM@"},
                                                           settings, context);
            // S_FALSE is a success code that FAILED lets through, so it needs a test of its own.
            // The unit is the last change and no later step can fail, which is why it has no undo
            // entry.
            if (hr == S_FALSE)
                fail(HRESULT_FROM_WIN32(service_exists));
            if (FAILED(hr)) {
                report.detail = context;
                fail(hr);
            }
        }
        report.current_step = "complete";
        return S_OK;
    } catch (const step_failure& f) {
        // Backwards, so that the ACLs and registry values are put back before userdel removes the
        // account they were set for.
        for (auto it = undo.rbegin(); it != undo.rend(); ++it)
            (*it)();
        return f.hr;
    }
}

HRESULT remove(const options& o, step_report& report) {
    try {
        report.current_step = "Uninstall RYN from service control manager.";
        // The rest of the removal works on the account that uninstall_service leaves here; o.user
        // plays no part.
        WCHAR account_text[260] = {};
        std::string context;
        if (HRESULT hr = krx::platform::uninstall_service(server_unit, account_text, 260, context);
            FAILED(hr)) {
            report.detail = context;
            fail(hr);
        }
        const std::u16string account = account_text;
        const std::string user = to_utf8(account);

        report.current_step = "Remove RYN DCOM security configuration.";
        {
            LSTATUS rc = ERROR_SUCCESS;
            const auto stored = read_value(HKEY_CLASSES_ROOT, app_id_key, u"LaunchPermission", rc);
            if (!stored)
                fail(HRESULT_FROM_WIN32(static_cast<DWORD>(rc)));
            if (!valid_descriptor(stored->bytes))
                fail(E_UNEXPECTED);
            // Only the account's entries are taken out: the value is written back with what
            // remains, not returned to its state before the installation.
            const stored_value revoked{REG_BINARY, merged_descriptor(stored->bytes, account, REVOKE_ACCESS)};
            check_win32(write_value(HKEY_CLASSES_ROOT, app_id_key, u"LaunchPermission", revoked));
        }

        report.current_step = "Remove RYN service configuration.";
        check_win32(delete_value(HKEY_CLASSES_ROOT, app_id_key, u"LocalService"));

        report.current_step = "Revoke registry & file system security.";
        {
            // ACL entries are found by uid, so the name must still resolve: this step has to come
            // before userdel.
            const account_entry entry = resolve_or_fail(user);
            if (std::string where; !revoke_entries(account_targets(), entry.uid, where)) {
                report.detail = where;
                fail(HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED));
            }
        }

        report.current_step = "Remove log on as service privilidge.";
        resolve_or_fail(user);

        if (o.account) {
            report.current_step = "Destroy service account.";
            LSTATUS rc = ERROR_SUCCESS;
            const auto created = read_value(HKEY_LOCAL_MACHINE, product_key, created_account_value, rc);
            if (created && text_of(*created) == account) {
                run_account_tool({"userdel", user}, report);
                // A failing userdel throws before this line, so the record goes only when the
                // account has gone.
                delete_value(HKEY_LOCAL_MACHINE, product_key, created_account_value);
            } else {
                std::fprintf(stderr, "ryn-ini: the account %s stays: this installer did not create it\n",
                             user.c_str());
            }
        }
        report.current_step = "complete";
        return S_OK;
    } catch (const step_failure& f) {
        return f.hr;
    }
}

} // namespace ryn_ini
