/*
 * Forwards to make_driver_hooks, so that callers need only manager_hooks.h, not driver_hooks.h.
 */
#include "manager_hooks.h"

#include "driver_hooks.h"

namespace mibdevice {

std::unique_ptr<manager_hooks> make_manager_hooks() {
    return make_driver_hooks();
}

} // namespace mibdevice
