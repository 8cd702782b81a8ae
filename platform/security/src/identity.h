// Who a token stands for, and the token objects behind token handles.
#pragma once

#include "blob.h"

#include <win/handle.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

namespace krx::platform::security {

// A user and its groups as SIDs. Immutable once made, shared by every token of that user.
struct identity {
    bytes user;
    std::vector<bytes>
        groups; // the primary group first, then the other Unix groups, Everyone, Administrators
    bool administrator = false;

    // Whether sid is the user or one of the groups.
    bool holds(const BYTE* sid) const;
};

// The identity of Unix user uid with the groups gids (the primary group first); Administrators joins it when
// uid is 0 or a gid is the configured administrators group.
std::shared_ptr<const identity> make_identity(std::uint32_t uid, std::span<const std::uint32_t> gids);

// The identity of the process: its effective user and groups. Made once.
std::shared_ptr<const identity> process_identity();

// A token handle's object: an identity, whether it is an impersonation token (a thread's) or a primary one
// (the process's), and the rights the handle was opened with.
class token_object : public kernel_object {
public:
    token_object(std::shared_ptr<const identity> who, bool impersonation, ACCESS_MASK access)
        : m_identity(std::move(who)), m_impersonation(impersonation), m_access(access) {}

    const identity& who() const { return *m_identity; }
    bool impersonation() const { return m_impersonation; }
    bool allows(ACCESS_MASK access) const { return (m_access & access) == access; }

private:
    std::shared_ptr<const identity> m_identity;
    bool m_impersonation;
    ACCESS_MASK m_access;
};

// The token behind a handle, opened with at least the given rights; null with the last error set
// (ERROR_INVALID_HANDLE, ERROR_ACCESS_DENIED) otherwise.
std::shared_ptr<token_object> find_token(HANDLE token, ACCESS_MASK access);

// The Unix group named by the AdministratorsGroup setting ("sudo" when unset): its gid, none when no such
// group exists; generation grows whenever the gid found differs from the one before. Kept between calls: a
// change of the setting by this process is seen at once, one by another process within a second.
struct administrators_group {
    std::optional<std::uint32_t> gid;
    std::uint64_t generation = 0;
};
administrators_group administrators();

// The SID of an account name ("name" or "domain\\name"), as LookupAccountNameW finds it; with prefer_group, a
// name that is both a Unix user and a Unix group is the group.
std::optional<bytes> sid_of_name(std::u16string_view name, bool prefer_group);

// The name of this machine: the host name up to its first dot.
std::u16string machine_name();

} // namespace krx::platform::security
