// The unit command protocol as a unit sees it, written from the bytes on the wire: the requests a unit
// reads ('C' blocks, '@' and 'L' records) and the replies it writes ('D' items, 'A' records). Nothing here
// trusts a length: every read is checked against the datagram.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace unitsim {

using bytes = std::vector<std::uint8_t>;

// One command block: its id and payload.
struct block {
    std::uint8_t command = 0;
    bytes payload;
};

// One record of a multicast datagram: its addresses (unit addresses or network ids) and blocks.
struct record {
    std::vector<std::uint32_t> addresses;
    std::vector<block> blocks;
};

// 0x00, 'C' (or 'M'), a block count, then [id][u16 length][payload] per block. None when the header is
// wrong or a block runs past the end.
std::optional<std::vector<block>> parse_blocks(std::span<const std::uint8_t> datagram);

// 0x00, '@' (or 'L'), a record count, then per record [n][n x u32][u16 length][block count][blocks]. None
// when the header is wrong, a record runs past the end, or its blocks do not fill its length exactly.
std::optional<std::vector<record>> parse_records(std::span<const std::uint8_t> datagram);

// 0x00, 'D', the item count, then [u16 length][item] per item.
bytes write_d_reply(const std::vector<bytes>& items);

// 0x00, 'A', the record count, then per record its item count and [u16 length][item] per item.
bytes write_a_reply(const std::vector<std::vector<bytes>>& records);

// The switching commands decoded for the log: 23 (tuning: first address, IF, bit rate, power, key byte,
// flags, FEC rate, modulation and FEC type codes), 22 (key byte, address, value) and 21 (each entry's kind,
// key byte and two values); "malformed" when the payload does not fit its command; empty for other commands.
std::string describe_switch_block(const block& b);

// Lower-case hex of the bytes, two digits each, no separator.
std::string to_hex(std::span<const std::uint8_t> data);
// Hex digits (either case; spaces allowed between bytes) to bytes; none when malformed.
std::optional<bytes> from_hex(std::string_view text);

} // namespace unitsim
