// The manager's side of the demodulator allocation store and of the legacy poller.
#include "manager.h"
#include "qx_modem.h"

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

void CManager::write_device_parameters(tarnwick::node_key node, std::uint32_t device_number,
                                       std::string_view path, std::span<const std::uint8_t> record) {
    qx::send_device_record(node, device_number, path, record);
}

} // namespace pel
