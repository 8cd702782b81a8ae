// The defaults of the hooks whose parts exist: the demodulator allocation store, the MAC bindings and the
// legacy poller.
#include "manager_hooks.h"

#include <xolm/core/demodulator_store.h>
#include <xolm/core/mac_bindings.h>
#include <xolm/core/poller.h>

namespace pel {

void manager_hooks::load_allocations() {
    tarnwick::demodulator_allocations::load();
}

void manager_hooks::load_mac_bindings() {
    tarnwick::mac_bindings::load();
}

void manager_hooks::bind_allocations(IBindCtx* bind_context) {
    tarnwick::demodulator_allocations::bind_owners(bind_context);
}

void manager_hooks::rebind_allocations() {
    tarnwick::demodulator_allocations::rebind_owners();
}

void manager_hooks::unbind_allocations() {
    tarnwick::demodulator_allocations::release_owners();
}

void manager_hooks::clear_allocations() {
    tarnwick::demodulator_allocations::clear();
}

void manager_hooks::start_poller() {
    tarnwick::poller::start();
}

// The poller waits tarnwick::poller::stop_wait_ms, the manager's wait.
void manager_hooks::stop_poller(std::uint32_t) {
    tarnwick::poller::stop();
}

} // namespace pel
