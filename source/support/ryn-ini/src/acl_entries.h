// POSIX ACL entries of the service account on the store and the data: granted (with default entries on
// folders, so that what is made in them later inherits the account's rights) and revoked.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace ryn_ini {

struct acl_target {
    std::string path;
    bool recursive; // the folder, everything below it, and default entries on its folders
};

// The access and default ACLs of the paths a grant touched, as they were before it.
class acl_snapshot {
public:
    void keep(const std::string& path);
    // Writes back every ACL kept, the last kept first; failures are passed over.
    void restore() const;

private:
    struct saved {
        std::string path;
        std::string access;
        std::string default_acl; // empty: none
        bool folder = false;
    };
    std::vector<saved> m_saved;
};

// rwx for folders, rw for files, to uid; false at the first failure, where naming the path and the cause.
bool grant_entries(const std::vector<acl_target>& targets, uid_t uid, acl_snapshot& before,
                   std::string& where);
// Removes uid's entries (and default ACLs or masks left with nothing to do).
bool revoke_entries(const std::vector<acl_target>& targets, uid_t uid, std::string& where);

} // namespace ryn_ini
