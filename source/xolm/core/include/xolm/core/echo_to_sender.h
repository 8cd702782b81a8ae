// Sends a received unit datagram back to its sender.
#pragma once

#include <cstdint>
#include <span>

namespace tarnwick::mcm {

// Sends the whole datagram once to the sender's address and port (host order) from a fresh socket on any
// local port. A would-block send is ignored; other socket failures are win32::error.
void echo_to_sender(std::uint32_t address, std::uint16_t port, std::span<const std::uint8_t> datagram);

} // namespace tarnwick::mcm
