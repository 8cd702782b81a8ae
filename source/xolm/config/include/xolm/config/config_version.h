// The configuration version of a unit, asked with command 24 on the unit's command port (the equipment
// server's retry count and time-out).
#pragma once

#include <foundation/error.h>

#include <cstdint>
#include <span>

namespace tarnwick {

// A unit's reply says it does not know the command.
struct unsupported_command_error : static_error_impl<unsupported_command_error> {
    static constexpr const WCHAR* text = u"Unsupported Command";
};

namespace configuration {

inline constexpr std::uint8_t version_command = 24;
// What a unit that does not know command 24 counts as: 4.5.
inline constexpr std::uint32_t unknown_version = 0x40005;

// The version (major * 65536 + minor) in a reply to command 24: mcm::invalid_response for an empty or
// foreign reply, "Malformed response." for a block count other than 1, unsupported_command_error for a
// block whose length is not 5.
std::uint32_t read_version_reply(std::span<const std::uint8_t> reply);

// Asks the unit (IPv4 address, host order); a unit that does not know the command gives unknown_version.
// Errors of the exchange (time-out, socket) and of the reply go on.
std::uint32_t query_version(std::uint32_t unit_address);

} // namespace configuration

} // namespace tarnwick
