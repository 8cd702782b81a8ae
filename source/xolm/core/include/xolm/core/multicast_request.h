// A multicast request ('@' or 'L') that is sent again to the units that have not answered yet: after the
// header (0x00, letter, record count) each record holds an address count n, n big-endian 32-bit
// addresses, a 16-bit record length (from the block count to the record's end), the block count and the
// blocks.
#pragma once

#include <xolm/unit/buffer_pool.h>

#include <cstddef>
#include <cstdint>

namespace tarnwick::mcm {

// Removes the address (host order) from every record's address list, shrinking the datagram in place; a
// record left without addresses goes with its blocks and the record count drops. Returns the records that
// remain. buffer_overflow when a record runs past the datagram; the datagram is then unchanged.
std::size_t prune_request(datagram& request, std::uint32_t address);

} // namespace tarnwick::mcm
