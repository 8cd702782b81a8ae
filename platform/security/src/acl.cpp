/*
 * Builds and edits ACLs in memory supplied by the caller and maps generic rights to specific ones.
 * InitializeAcl must come first, since its size is the capacity that later additions are held to.
 * The Add functions all go through add_ace, which validates everything before it appends, so a
 * failed call leaves the ACL as it was.
 */
#include "blob.h"

#include <win/error.h>

#include <algorithm>

namespace krx::platform::security {

bytes map_acl(const BYTE* acl, const GENERIC_MAPPING& mapping) {
    // Copies as many bytes as the header claims, so acl must already be well formed. The views
    // below point into this copy, which is what makes writing through const_cast legitimate; masks
    // change in place and no size does.
    bytes copy(acl, acl + load16(acl + 2));
    for (const auto& ace : aces_of(copy.data())) {
        if (!ace_has_sid(ace.type()) || (ace.flags() & INHERIT_ONLY_ACE))
            continue;
        DWORD mask = ace.mask();
        MapGenericMask(&mask, &mapping);
        store32(const_cast<BYTE*>(ace.raw) + 4, mask);
    }
    return copy;
}

} // namespace krx::platform::security

using namespace krx::platform::security;

namespace {

bool valid_acl(PACL acl) {
    auto* p = reinterpret_cast<const BYTE*>(acl);
    return p != nullptr && acl_length(p, load16(p + 2)) != 0;
}

BOOL add_ace(PACL acl, DWORD revision, BYTE type, DWORD flags, ACCESS_MASK mask, PSID sid,
             DWORD audit_flags = 0) {
    if (!valid_acl(acl)) {
        SetLastError(ERROR_INVALID_ACL);
        return FALSE;
    }
    if (revision < ACL_REVISION || revision > ACL_REVISION_DS) {
        SetLastError(ERROR_REVISION_MISMATCH);
        return FALSE;
    }
    // Only inheritance flags are accepted from callers; the audit flags come in by their own
    // parameter and are merged after this test.
    if (flags & ~DWORD{VALID_INHERIT_FLAGS}) {
        SetLastError(ERROR_INVALID_FLAGS);
        return FALSE;
    }
    auto* s = static_cast<const BYTE*>(sid);
    if (sid_length(s, SECURITY_MAX_SID_SIZE) == 0) {
        SetLastError(ERROR_INVALID_SID);
        return FALSE;
    }
    auto* p = reinterpret_cast<BYTE*>(acl);
    bytes ace = make_ace(type, static_cast<BYTE>(flags | audit_flags), mask, s);
    size_t used = acl_used(p);
    // An ACE for a Unix account takes 8 + 16 = 24 bytes, so a 32-byte ACL holds one after its
    // 8-byte header and refuses a second.
    if (used + ace.size() > acl->AclSize || acl->AceCount == 0xFFFF) {
        SetLastError(ERROR_ALLOTTED_SPACE_EXCEEDED);
        return FALSE;
    }
    // Appended last and never sorted or merged, so the caller's order of calls is the order in
    // which the ACEs are evaluated.
    std::copy(ace.begin(), ace.end(), p + used);
    acl->AceCount++;
    acl->AclRevision = std::max<BYTE>(acl->AclRevision, static_cast<BYTE>(revision));
    return TRUE;
}

} // namespace

void MapGenericMask(PDWORD mask, const GENERIC_MAPPING* mapping) {
    if (mask == nullptr || mapping == nullptr)
        return;
    DWORD m = *mask;
    if (m & GENERIC_READ)
        m |= mapping->GenericRead;
    if (m & GENERIC_WRITE)
        m |= mapping->GenericWrite;
    if (m & GENERIC_EXECUTE)
        m |= mapping->GenericExecute;
    // Other bits pass through: 0x80000002 with a GenericRead of 0x120089 becomes 0x12008B, as the
    // generic bits are dropped at the end.
    if (m & GENERIC_ALL)
        m |= mapping->GenericAll;
    *mask = m & ~(GENERIC_READ | GENERIC_WRITE | GENERIC_EXECUTE | GENERIC_ALL);
}

BOOL InitializeAcl(PACL acl, DWORD aclBytes, DWORD revision) {
    // AclSize is a 16-bit field, and 0xFFFC is the largest multiple of 4 it can hold.
    if (acl == nullptr || aclBytes < sizeof(ACL) || aclBytes > 0xFFFC || aclBytes % 4 != 0 ||
        revision < ACL_REVISION || revision > ACL_REVISION_DS) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    acl->AclRevision = static_cast<BYTE>(revision);
    acl->Sbz1 = 0;
    acl->AclSize = static_cast<WORD>(aclBytes);
    acl->AceCount = 0;
    acl->Sbz2 = 0;
    return TRUE;
}

BOOL AddAccessAllowedAce(PACL acl, DWORD revision, ACCESS_MASK mask, PSID sid) {
    return add_ace(acl, revision, ACCESS_ALLOWED_ACE_TYPE, 0, mask, sid);
}

BOOL AddAccessAllowedAceEx(PACL acl, DWORD revision, DWORD flags, ACCESS_MASK mask, PSID sid) {
    return add_ace(acl, revision, ACCESS_ALLOWED_ACE_TYPE, flags, mask, sid);
}

BOOL AddAccessDeniedAce(PACL acl, DWORD revision, ACCESS_MASK mask, PSID sid) {
    return add_ace(acl, revision, ACCESS_DENIED_ACE_TYPE, 0, mask, sid);
}

BOOL AddAccessDeniedAceEx(PACL acl, DWORD revision, DWORD flags, ACCESS_MASK mask, PSID sid) {
    return add_ace(acl, revision, ACCESS_DENIED_ACE_TYPE, flags, mask, sid);
}

BOOL AddAuditAccessAceEx(PACL acl, DWORD revision, DWORD flags, ACCESS_MASK mask, PSID sid, BOOL auditSuccess,
                         BOOL auditFailure) {
    if (!auditSuccess && !auditFailure) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    return add_ace(acl, revision, SYSTEM_AUDIT_ACE_TYPE, flags, mask, sid,
                   (auditSuccess ? SUCCESSFUL_ACCESS_ACE_FLAG : 0) |
                       (auditFailure ? FAILED_ACCESS_ACE_FLAG : 0));
}

// Hands out a pointer into the caller's ACL, not a copy, so it lasts only as long as that memory.
BOOL GetAce(PACL acl, DWORD index, LPVOID* ace) {
    if (!valid_acl(acl) || ace == nullptr || index >= acl->AceCount) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    *ace = const_cast<BYTE*>(aces_of(reinterpret_cast<const BYTE*>(acl))[index].raw);
    return TRUE;
}
