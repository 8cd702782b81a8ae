// The manager's side of the demodulator allocation store and of the legacy poller.
#include "manager.h"

#include <xolm/core/demodulator_store.h>
#include <xolm/core/poller.h>

namespace pel {

void CManager::save_allocations() {
    tarnwick::demodulator_allocations::save_all();
}

std::vector<tarnwick::demodulator_allocation> CManager::allocations() const {
    return tarnwick::demodulator_allocations::backup_entries();
}

void CManager::restore_allocations(std::vector<tarnwick::demodulator_allocation> restored) {
    tarnwick::demodulator_allocations::restore(restored);
}

void CManager::poll(tarnwick::node_key node) {
    tarnwick::poller::poll_node(node);
}

} // namespace pel
