// A security descriptor for the tests that guard a server object against their own user: owned by this
// process's user, its DACL granting that user the rights given and nothing else. Header only.
#pragma once

#include <win/handle.h>
#include <win/security.h>
#include <win/thread.h>

#include <vector>

namespace krx::testing {

// Self-relative; empty when the process's user cannot be had.
inline std::vector<BYTE> own_user_descriptor(ACCESS_MASK rights) {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token))
        return {};
    alignas(TOKEN_USER) BYTE user[256];
    DWORD size = 0;
    const BOOL read = GetTokenInformation(token, TokenUser, user, sizeof user, &size);
    CloseHandle(token);
    if (!read)
        return {};
    PSID sid = reinterpret_cast<TOKEN_USER*>(user)->User.Sid;
    alignas(ACL) BYTE acl_bytes[256];
    auto* acl = reinterpret_cast<PACL>(acl_bytes);
    SECURITY_DESCRIPTOR absolute{};
    if (!InitializeAcl(acl, sizeof acl_bytes, ACL_REVISION) ||
        !AddAccessAllowedAce(acl, ACL_REVISION, rights, sid) ||
        !InitializeSecurityDescriptor(&absolute, SECURITY_DESCRIPTOR_REVISION) ||
        !SetSecurityDescriptorOwner(&absolute, sid, FALSE) ||
        !SetSecurityDescriptorDacl(&absolute, TRUE, acl, FALSE))
        return {};
    DWORD length = 0;
    MakeSelfRelativeSD(&absolute, nullptr, &length);
    std::vector<BYTE> relative(length);
    if (!MakeSelfRelativeSD(&absolute, relative.data(), &length))
        return {};
    return relative;
}

} // namespace krx::testing
