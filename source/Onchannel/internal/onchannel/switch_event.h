// The switch event: one event-log record per in-band switch, built while the switch runs and posted once,
// when it ends. Payload (little-endian, packed): the last phase entered (0 none, 1 reserve, 2 execute,
// 3 complete); for phases 1 to 3 the channel count and one 52-byte record per channel; one error entry per
// failure reported (E_FAIL, a 16-bit character count and the error's description); the end mark 0.
#pragma once

#include <foundation/error.h>
#include <Onchannel/onchannel.h>
#include <win/guid.h>

#include <cstddef>
#include <cstdint>
#include <span>

namespace onchannel {

// The kind of the in-band switch event.
inline constexpr GUID switch_event_kind = EVENT_OnchannelSwitch;

// One channel of a switch: its managed subnet, and its carrier before the switch and as targeted.
struct switch_channel_record {
    std::uint32_t subnet_address = 0;
    std::uint32_t subnet_mask = 0;
    std::int32_t old_type = 0;
    std::uint32_t old_bandwidth = 0;
    std::int64_t old_frequency = 0;
    std::uint32_t old_bit_rate = 0;
    std::int16_t old_power = 0;
    std::int32_t new_type = 0;
    std::uint32_t new_bandwidth = 0;
    std::int64_t new_frequency = 0;
    std::uint32_t new_bit_rate = 0;
    std::int16_t new_power = 0;
};

inline constexpr std::size_t switch_channel_record_size = 52;
inline constexpr std::size_t switch_event_size = 2048;

// The writer of one switch, on the stack of the thread that runs it.
class switch_event {
public:
    switch_event() noexcept;
    // Appends the end mark and posts the record, unless suppressed.
    ~switch_event();
    switch_event(const switch_event&) = delete;
    switch_event& operator=(const switch_event&) = delete;

    // Rewrites the record from its start: phase (1 to 3), the channel count and the channels. io::overflow,
    // with the record left as it was, when they would not fit.
    void phase(std::uint32_t phase, std::span<const switch_channel_record> channels);
    // Appends an entry for the error being thrown; one that no longer fits is left out.
    void add_error(const error& failure) noexcept;
    // The record will not be posted.
    void suppress() noexcept { m_suppressed = true; }

    // The payload so far, without the end mark.
    std::span<const std::uint8_t> bytes() const noexcept { return {m_buffer, m_size}; }

private:
    std::uint8_t m_buffer[switch_event_size];
    std::size_t m_size = 0;
    bool m_suppressed = false;
};

} // namespace onchannel
