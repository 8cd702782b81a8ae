// The security of a guarded object of the equipment server (a descriptor, or none, and the generic
// mapping of its rights), and the check that a COM method makes against it before it does anything.
#pragma once

#include <win/security.h>

namespace tarnwick {

struct object_security {
    // Self-relative; null: the object is not guarded.
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    GENERIC_MAPPING mapping{};

    // Returns when the caller (the COM client, else the process's own user) has right on the object;
    // throws com::error E_ACCESSDENIED when not, and the system error when the token cannot be had or the
    // check fails to run. A right of 0, or no descriptor, passes without opening a token.
    static void check_access(ACCESS_MASK right, const object_security& security);
};

} // namespace tarnwick
