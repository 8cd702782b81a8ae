#include <xolm/config/object_security.h>

#include <foundation/com/error.h>
#include <modulekit/object_access.h>

namespace tarnwick {

void object_security::check_access(ACCESS_MASK right, const object_security& security) {
    if (!krx::caller_has_access(security.descriptor, security.mapping, right))
        com::raise(E_ACCESSDENIED, nullptr);
}

} // namespace tarnwick
