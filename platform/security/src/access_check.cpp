/*
 * Decides whether the identity behind an impersonation token gets the rights it asks for on an
 * object. AccessCheck vets its arguments, parses the descriptor into parts, resolves the token and
 * hands the results to check, which walks the DACL in order and returns an outcome. A refusal is
 * still a completed call: it returns TRUE with the verdict in accessStatus and the reason in the
 * last error, while FALSE means that no verdict was reached.
 */
#include "descriptor.h"
#include "identity.h"

#include <win/error.h>

using namespace krx::platform::security;

namespace {

constexpr ACCESS_MASK generic_rights = GENERIC_READ | GENERIC_WRITE | GENERIC_EXECUTE | GENERIC_ALL;
constexpr ACCESS_MASK owner_rights = READ_CONTROL | WRITE_DAC;

struct outcome {
    bool granted;
    ACCESS_MASK rights;
    DWORD error; // why not, when not granted
};

// All rights the mapping and the standard rights name: what "everything" is for this kind of object.
ACCESS_MASK all_rights(const GENERIC_MAPPING& mapping) {
    return mapping.GenericAll | mapping.GenericRead | mapping.GenericWrite | mapping.GenericExecute |
           STANDARD_RIGHTS_ALL;
}

// Works on a local copy of the mask, so generic bits stored in an ACE are resolved for this object
// while the descriptor stays untouched.
ACCESS_MASK ace_rights(const ace_view& ace, const GENERIC_MAPPING& mapping) {
    DWORD mask = ace.mask();
    MapGenericMask(&mask, &mapping);
    return mask;
}

outcome check(const descriptor_parts& sd, const identity& who, ACCESS_MASK desired,
              const GENERIC_MAPPING& mapping) {
    if (desired == 0)
        return {false, 0, ERROR_ACCESS_DENIED};
    bool maximum = (desired & MAXIMUM_ALLOWED) != 0;
    ACCESS_MASK wanted = desired & ~MAXIMUM_ALLOWED;

    // Rights that do not come from the DACL: the system security right is the administrators', and the
    // owner may always read and change the DACL.
    ACCESS_MASK pregranted = 0;
    if (wanted & ACCESS_SYSTEM_SECURITY) {
        if (!who.administrator)
            return {false, 0, ERROR_PRIVILEGE_NOT_HELD};
        pregranted |= ACCESS_SYSTEM_SECURITY;
    }
    wanted &= ~ACCESS_SYSTEM_SECURITY;
    // Granted ahead of the DACL, so a deny ACE cannot take these rights from the owner in either
    // walk below.
    if (who.holds(sd.owner))
        pregranted |= owner_rights;

    if (sd.dacl == nullptr) // no DACL, or a null one: nothing is withheld
        return {true, maximum ? all_rights(mapping) | (desired & ~MAXIMUM_ALLOWED) : desired, ERROR_SUCCESS};

    if (!maximum) {
        ACCESS_MASK remaining = wanted & ~pregranted;
        // The first applicable ACE to mention a right settles it. Asked for 0x3, an allow of 0x1
        // leaves 0x2 and a later deny of 0x3 refuses; asked for 0x1 alone, the walk ends before
        // that deny is read.
        for (const auto& ace : aces_of(sd.dacl)) {
            if (remaining == 0)
                break;
            if ((ace.flags() & INHERIT_ONLY_ACE) || !who.holds(ace.sid()))
                continue;
            if (ace.type() == ACCESS_ALLOWED_ACE_TYPE)
                remaining &= ~ace_rights(ace, mapping);
            else if (ace.type() == ACCESS_DENIED_ACE_TYPE && (ace_rights(ace, mapping) & remaining))
                return {false, 0, ERROR_ACCESS_DENIED};
        }
        if (remaining != 0)
            return {false, 0, ERROR_ACCESS_DENIED};
        return {true, desired, ERROR_SUCCESS};
    }

    // Everything the DACL grants before denying it.
    ACCESS_MASK granted = pregranted, denied = 0;
    // No early exit here, as later ACEs may add rights: allow 0x1, deny 0x3, allow 0x6 gives
    // granted 0x1, then denied 0x2, then granted 0x5.
    for (const auto& ace : aces_of(sd.dacl)) {
        if ((ace.flags() & INHERIT_ONLY_ACE) || !who.holds(ace.sid()))
            continue;
        if (ace.type() == ACCESS_ALLOWED_ACE_TYPE)
            granted |= ace_rights(ace, mapping) & ~denied;
        else if (ace.type() == ACCESS_DENIED_ACE_TYPE)
            denied |= ace_rights(ace, mapping) & ~granted;
    }
    // Rights named beside MAXIMUM_ALLOWED are demands: lacking one of them fails the request
    // instead of trimming the result.
    if ((wanted & ~granted) != 0 || granted == 0)
        return {false, 0, ERROR_ACCESS_DENIED};
    return {true, granted, ERROR_SUCCESS};
}

} // namespace

BOOL AccessCheck(PSECURITY_DESCRIPTOR sd, HANDLE clientToken, DWORD desiredAccess,
                 const GENERIC_MAPPING* mapping, PPRIVILEGE_SET privilegeSet, LPDWORD privilegeSetBytes,
                 LPDWORD grantedAccess, LPBOOL accessStatus) {
    if (mapping == nullptr || privilegeSetBytes == nullptr || grantedAccess == nullptr ||
        accessStatus == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    descriptor_parts parts;
    if (!read_descriptor(sd, parts) || parts.owner == nullptr || parts.group == nullptr) {
        SetLastError(ERROR_INVALID_SECURITY_DESCR);
        return FALSE;
    }
    auto token = find_token(clientToken, TOKEN_QUERY);
    if (token == nullptr)
        return FALSE;
    if (!token->impersonation()) {
        SetLastError(ERROR_NO_IMPERSONATION_TOKEN);
        return FALSE;
    }
    if (desiredAccess & generic_rights) {
        SetLastError(ERROR_GENERIC_NOT_MAPPED);
        return FALSE;
    }
    if (privilegeSet == nullptr || *privilegeSetBytes < sizeof(PRIVILEGE_SET)) {
        *privilegeSetBytes = sizeof(PRIVILEGE_SET);
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    privilegeSet->PrivilegeCount = 0;
    privilegeSet->Control = 0;

    outcome result = check(parts, token->who(), desiredAccess, *mapping);
    *grantedAccess = result.rights;
    *accessStatus = result.granted ? TRUE : FALSE;
    SetLastError(result.error);
    return TRUE;
}
