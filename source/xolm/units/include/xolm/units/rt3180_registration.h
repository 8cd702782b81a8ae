// The registration exchange of an RT3180 unit: one 'C' request with the blocks 16 (only when acknowledging
// the unit's request), 28, 27, 31, 20 and 11, and its reply, whose blocks answer them in that order: the
// MAC address (28, used when exactly 6 bytes), the heartbeat setting (27) and the unit's name (11, 24 bytes
// of UTF-8 in a block of at least 28).
#pragma once

#include <xolm/unit/buffer_pool.h>

#include <cstdint>
#include <span>
#include <string>

namespace pel::rt3180 {

struct registration_settings {
    // Block 16 first: the unit asked to be registered (report element 0).
    bool acknowledge = false;
    // Command 27 sends it in units of 250 ms.
    std::uint32_t heartbeat_interval_ms = 2500;
    // Command 31 sends it in seconds, big-endian.
    std::uint32_t auto_home_timeout_ms = 0;
    // Command 20: 0x0F when the demodulator's unlock alarm is masked.
    bool unlock_alarm_mask = false;
};

// Writes the request and closes it. buffer_overflow when it does not fit.
void write_registration_request(tarnwick::mcm::datagram& request, const registration_settings& settings);

// What the reply's blocks hand on, in the order they come.
class registration_reply_handler {
public:
    // The MAC block was exactly 6 bytes.
    virtual void mac_address(std::span<const std::uint8_t, 6> mac) = 0;
    // The block answering 27 was read.
    virtual void heartbeat_set() = 0;

protected:
    ~registration_reply_handler() = default;
};

// Reads the reply and returns the reported name. generic_error "unexpected reserved data", "unexpected
// response type" or "unexpected response count processing registration"; buffer_overflow for a block that
// runs past the reply or a name block shorter than 28 bytes. What the handler got before an error stays.
std::u16string read_registration_reply(std::span<const std::uint8_t> reply, bool acknowledge,
                                       registration_reply_handler& handler);

// The name of a name block's first 24 bytes: UTF-8 with trailing blanks and NUL bytes cut, at most 25 wide
// characters.
std::u16string reported_name(std::span<const std::uint8_t, 24> bytes);

} // namespace pel::rt3180
