// Reader of a unit's 'D' reply: 0x00, 'D', an item count, then per item a 16-bit big-endian length and that
// many bytes. Never reads past the reply's end: a reply shorter than it claims throws invalid_response.
#pragma once

#include <cstdint>
#include <span>

namespace tarnwick::mcm {

inline constexpr std::uint8_t unicast_reply = 'D';

class reply_reader {
public:
    // Checks the header; invalid_response when it is short, byte 0 is not 0x00 or the letter is not 'D'.
    explicit reply_reader(std::span<const std::uint8_t> reply);

    // The next item's payload, or an empty span with a null data pointer once every item was read.
    std::span<const std::uint8_t> next();

    // Items not read yet.
    std::uint8_t remaining() const noexcept { return m_remaining; }

private:
    std::span<const std::uint8_t> m_rest;
    std::uint8_t m_remaining;
};

} // namespace tarnwick::mcm
