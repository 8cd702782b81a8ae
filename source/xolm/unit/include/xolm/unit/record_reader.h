// Reader of a unit's 'A' reply: 0x00, 'A', a record count, then per record an item count and that many
// items of [16-bit big-endian length][payload]. Never reads past the reply's end.
#pragma once

#include <xolm/unit/byte_cursor.h>

#include <cstdint>
#include <span>

namespace tarnwick::mcm {

inline constexpr std::uint8_t multicast_reply = 'A';

class record_reader {
public:
    // Checks the header and opens the first record; invalid_response when the header is short, byte 0 is
    // not 0x00, the letter is not 'A' or the first record's item count is missing.
    explicit record_reader(std::span<const std::uint8_t> reply);

    // The next item, record after record (records without items are passed over), or an empty span with a
    // null data pointer after the last one. invalid_response when the reply is shorter than it claims.
    std::span<const std::uint8_t> next();

private:
    void open_record();

    reply_cursor m_cursor;
    std::uint8_t m_records = 0;
    std::uint8_t m_items = 0;
};

} // namespace tarnwick::mcm
