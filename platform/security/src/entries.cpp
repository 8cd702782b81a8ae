#include "identity.h"

#include <win/error.h>
#include <win/message.h>

#include <algorithm>

using namespace krx::platform::security;

namespace {

// The trustee's SID into sid; a Win32 code.
DWORD trustee_sid(const TRUSTEE_W& trustee, bytes& sid) {
    if (trustee.pMultipleTrustee != nullptr || trustee.MultipleTrusteeOperation != NO_MULTIPLE_TRUSTEE ||
        trustee.ptstrName == nullptr)
        return ERROR_INVALID_PARAMETER;
    if (trustee.TrusteeForm == TRUSTEE_IS_SID) {
        auto* p = reinterpret_cast<const BYTE*>(trustee.ptstrName);
        size_t n = sid_length(p, SECURITY_MAX_SID_SIZE);
        if (n == 0)
            return ERROR_INVALID_SID;
        sid.assign(p, p + n);
        return ERROR_SUCCESS;
    }
    if (trustee.TrusteeForm != TRUSTEE_IS_NAME)
        return ERROR_INVALID_PARAMETER;
    bool group = trustee.TrusteeType == TRUSTEE_IS_GROUP || trustee.TrusteeType == TRUSTEE_IS_ALIAS ||
                 trustee.TrusteeType == TRUSTEE_IS_WELL_KNOWN_GROUP;
    auto found = sid_of_name(trustee.ptstrName, group);
    if (!found)
        return ERROR_NONE_MAPPED;
    sid = std::move(*found);
    return ERROR_SUCCESS;
}

bool explicit_for(const bytes& ace, BYTE type, const bytes& sid) {
    return ace[0] == type && !(ace[1] & INHERITED_ACE) && sid_equal(ace.data() + ace_sid_offset, sid.data());
}

// Adds mask to the trustee's explicit ACE of this type and inheritance, or appends a new one.
void merge(std::vector<bytes>& aces, BYTE type, BYTE flags, ACCESS_MASK mask, const bytes& sid) {
    for (auto& ace : aces) {
        if (explicit_for(ace, type, sid) && ace[1] == flags) {
            store32(ace.data() + 4, load32(ace.data() + 4) | mask);
            return;
        }
    }
    aces.push_back(make_ace(type, flags, mask, sid.data()));
}

void remove(std::vector<bytes>& aces, BYTE type, const bytes& sid) {
    std::erase_if(aces, [&](const bytes& ace) { return explicit_for(ace, type, sid); });
}

} // namespace

DWORD SetEntriesInAclW(ULONG count, EXPLICIT_ACCESS_W* entries, PACL oldAcl, PACL* newAcl) {
    if (newAcl == nullptr || (count != 0 && entries == nullptr))
        return ERROR_INVALID_PARAMETER;
    *newAcl = nullptr;
    std::vector<bytes> aces;
    BYTE revision = ACL_REVISION;
    if (oldAcl != nullptr) {
        auto* p = reinterpret_cast<const BYTE*>(oldAcl);
        if (acl_length(p, oldAcl->AclSize) == 0)
            return ERROR_INVALID_ACL;
        for (const auto& ace : aces_of(p))
            aces.emplace_back(ace.raw, ace.raw + ace.size());
        revision = p[0];
    }
    for (ULONG i = 0; i < count; ++i) {
        const EXPLICIT_ACCESS_W& entry = entries[i];
        if (entry.grfAccessMode == NOT_USED_ACCESS)
            continue;
        if (entry.grfAccessMode < GRANT_ACCESS || entry.grfAccessMode > REVOKE_ACCESS)
            return ERROR_INVALID_PARAMETER;
        bytes sid;
        if (DWORD error = trustee_sid(entry.Trustee, sid); error != ERROR_SUCCESS)
            return error;
        auto flags = static_cast<BYTE>(entry.grfInheritance & VALID_INHERIT_FLAGS & ~INHERITED_ACE);
        ACCESS_MASK mask = entry.grfAccessPermissions;
        switch (entry.grfAccessMode) {
        case GRANT_ACCESS:
            merge(aces, ACCESS_ALLOWED_ACE_TYPE, flags, mask, sid);
            break;
        case SET_ACCESS:
            remove(aces, ACCESS_ALLOWED_ACE_TYPE, sid);
            remove(aces, ACCESS_DENIED_ACE_TYPE, sid);
            aces.push_back(make_ace(ACCESS_ALLOWED_ACE_TYPE, flags, mask, sid.data()));
            break;
        case DENY_ACCESS:
            merge(aces, ACCESS_DENIED_ACE_TYPE, flags, mask, sid);
            break;
        default: // REVOKE_ACCESS
            remove(aces, ACCESS_ALLOWED_ACE_TYPE, sid);
            break;
        }
    }
    // Canonical order: explicit denials first, then the other explicit entries, then the inherited ones.
    auto rank = [](const bytes& ace) {
        return (ace[1] & INHERITED_ACE) ? 2 : ace[0] == ACCESS_DENIED_ACE_TYPE ? 0 : 1;
    };
    std::stable_sort(aces.begin(), aces.end(),
                     [&](const bytes& a, const bytes& b) { return rank(a) < rank(b); });

    bytes acl = make_acl(aces, revision);
    if (acl.empty())
        return ERROR_INVALID_PARAMETER; // more than an ACL can hold
    auto* mem = static_cast<PACL>(LocalAlloc(LMEM_FIXED, acl.size()));
    if (mem == nullptr)
        return ERROR_NOT_ENOUGH_MEMORY;
    std::copy(acl.begin(), acl.end(), reinterpret_cast<BYTE*>(mem));
    *newAcl = mem;
    return ERROR_SUCCESS;
}
