// How the alarm words of a unit's status report map onto the alarm fields of the node's unit status record
// and of its devices' status records, per unit type: export the present alarms as a mask, apply a received
// set of words, and tell whether anything changed.
//
// Alarm data is a run of 16-bit words, low byte first: the unit's word at byte 0, the word of the device
// of index k at byte 2k. QX410 and QX402 units use 6 bytes, QX404 units 10.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace tarnwick::node {

// One device of the node: its type, its status record, and its mask_hold flag (a demodulator's bit 0 is
// not taken while it is set).
struct alarm_device {
    std::uint8_t device_type;
    std::uint8_t* record;
    bool mask_hold;
};

struct alarm_bits_result {
    bool changed;
    std::size_t alarm_bytes;
};

// The number of alarm bytes of a unit type, or 0 for a unit type without alarm words.
std::size_t alarm_bytes_of(std::uint8_t unit_type) noexcept;

// For each mapped (word bit, field): a present field counts as set when its byte is not 0; with received
// data (alarm_bytes_of bytes) a present field that differs from its bit makes the result changed, and the
// field becomes present with the bit; with a mask (as many bytes) a field set before the update sets its
// bit. devices are the node's devices by index from 1. No result for a unit type without alarm words.
std::optional<alarm_bits_result> alarm_bits(std::uint8_t unit_type, std::uint8_t* unit_record,
                                            std::span<const alarm_device> devices,
                                            const std::uint8_t* received, std::uint8_t* mask) noexcept;

} // namespace tarnwick::node
