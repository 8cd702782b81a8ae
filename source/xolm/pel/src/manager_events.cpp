// The manager's handlers of the model's global events. They do nothing yet: the node object's handlers
// fill them in.
#include "manager.h"

namespace pel {

void CManager::global_multicast_port_failed(std::uint32_t) {}
void CManager::global_node_added(tarnwick::node_key, std::uint8_t) {}
void CManager::global_node_removed(tarnwick::node_key, std::uint8_t) {}
void CManager::global_node_heartbeat_ok(tarnwick::node_key) {}
void CManager::global_node_heartbeat_lost(tarnwick::node_key) {}
void CManager::global_node_heartbeat_faulted(tarnwick::node_key) {}
void CManager::global_node_heartbeat_restored(tarnwick::node_key) {}
void CManager::global_node_subnet_changed(tarnwick::node_key) {}
void CManager::global_mac_binding_changed(const tarnwick::mac_address&, tarnwick::node_key) {}
void CManager::global_transponder_added(std::uint8_t) {}
void CManager::global_transponder_removed(std::uint8_t) {}
void CManager::global_unsolicited_receive(tarnwick::datagram_buffer&, std::uint32_t, std::uint16_t) {}

} // namespace pel
