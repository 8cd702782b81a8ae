// The standard CRC-32 (reflected polynomial 0xEDB88320, initial 0xFFFFFFFF, inverted at the end), as zip
// files and Ethernet use it. Passing an earlier result as crc continues that checksum over more bytes.
#pragma once

#include <cstdint>
#include <span>

namespace io {

std::uint32_t crc32(std::span<const std::uint8_t> bytes, std::uint32_t crc = 0) noexcept;

} // namespace io
