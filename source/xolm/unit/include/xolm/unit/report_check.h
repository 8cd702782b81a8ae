// The check of a unit's '?' status report before the model takes it.
#pragma once

#include <cstdint>
#include <span>

namespace tarnwick {

// The report after its two header bytes: byte 8 counts the items that start at byte 9, each [kind][value]
// [index][length, 0 meaning 4] and its data. False when the unit item (kind 1, index 0) holds a 16-bit word
// 0xFFFF, or when the header or an item runs past the end of the report.
bool report_is_valid(std::span<const std::uint8_t> report) noexcept;

} // namespace tarnwick
