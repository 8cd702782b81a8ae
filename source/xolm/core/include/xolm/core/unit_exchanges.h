// Request/reply exchanges of the RT3180 units: one 'C' request to the unit's command port and its 'D'
// reply, the query of parameter groups, the unit's reports turned into parameter-group records, and the
// check of the registration reply. The unit's group decoder is handed in; it stores each record (group id,
// two bytes, the group's data) into the unit's parameters.
//
//     tarnwick::query_parameter_groups(address, selector, tarnwick::unit_groups, decode);
#pragma once

#include <xolm/unit/buffer_pool.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>

namespace tarnwick {

namespace mcm {

// One exchange with the unit (IPv4 address, host order) on a command socket of its own: sends begin..end,
// receives the reply into begin..limit and sets end behind it. Errors of the command socket ("timeout error",
// win32::error); buffer_overflow for a reply longer than the room. The socket is closed on every path.
void transact(std::uint32_t unit, datagram& request);

} // namespace mcm

// Takes one parameter-group record: the group id, two bytes, then the group's data.
using group_decoder = std::function<void(std::span<const std::uint8_t> record)>;

// The groups a unit refresh asks for, each list in this order.
inline constexpr std::array<std::uint8_t, 5> unit_groups{0, 1, 2, 4, 7};
inline constexpr std::array<std::uint8_t, 4> modulator_groups{32, 34, 35, 33};
inline constexpr std::array<std::uint8_t, 4> demodulator_groups{48, 50, 51, 49};

// Sends one 'C' request with a block of command 8 (payload: selector, group id) per id and hands each
// reply item to decode, in order. A reply not starting 0x00 throws generic_error "unexpected reserved
// byte", one whose letter is not 'D' "unexpected packet type"; a reply shorter than its header, its count
// or an item's length throws buffer_overflow before that item is decoded (items before it stay decoded).
void query_parameter_groups(std::uint32_t unit, std::uint8_t selector, const std::array<std::uint8_t, 5>& ids,
                            const group_decoder& decode);
void query_parameter_groups(std::uint32_t unit, std::uint8_t selector, const std::array<std::uint8_t, 4>& ids,
                            const group_decoder& decode);
// The same for any list of parameter ids (the legacy units' polls).
void query_parameter_groups(std::uint32_t unit, std::uint8_t selector, std::span<const std::uint8_t> ids,
                            const group_decoder& decode);

// Hands decode the record group id, 00 00, filler bytes 0xFF, then the report's bytes. buffer_overflow when
// that passes the room of a datagram.
void decode_reported_group(std::size_t filler, std::uint8_t group, std::span<const std::uint8_t> report,
                           const group_decoder& decode);

// The reply blocks of a registration still expected, and whether any are.
struct reply_count {
    std::int32_t remaining = 0;
    bool expected = false;
};

// Consumes one reply block (16-bit big-endian length, then its bytes) from the front of reply when blocks
// are expected: generic_error "unexpected response count processing registration" when none remain;
// buffer_overflow when the length or the block passes the end of the reply.
void expect_reply_block(reply_count& count, std::span<const std::uint8_t>& reply);

// Checks the reply to a registration request: 0x00 (else generic_error "unexpected reserved data"), 'D'
// (else "unexpected response type"), then the block count, of which one block is consumed when
// registration was asked for. buffer_overflow for a reply shorter than that.
void check_registration_reply(std::span<const std::uint8_t> reply, bool registration_asked);

} // namespace tarnwick
