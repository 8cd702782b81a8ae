// The simulator's codec against datagrams written out byte by byte.
#include "codec.h"

#include <gtest/gtest.h>

namespace unitsim {
namespace {

// A request is a zero byte, 'C', a block count and the blocks; a block is a command byte, a
// two-byte big-endian length and that many payload bytes. Here 08 00 02 00 07 gives command 8 with
// two bytes, and 0B 00 00 gives command 11 with none.
TEST(unitsim_codec, parses_blocks_of_a_request) {
    const bytes request{0x00, 'C', 0x02, 0x08, 0x00, 0x02, 0x00, 0x07, 0x0B, 0x00, 0x00};
    const auto blocks = parse_blocks(request);
    ASSERT_TRUE(blocks);
    ASSERT_EQ(blocks->size(), 2u);
    EXPECT_EQ((*blocks)[0].command, 8);
    EXPECT_EQ((*blocks)[0].payload, (bytes{0x00, 0x07}));
    EXPECT_EQ((*blocks)[1].command, 11);
    EXPECT_TRUE((*blocks)[1].payload.empty());
}

TEST(unitsim_codec, refuses_malformed_requests) {
    // A row's name is printed on failure, since the rows share one assertion. "length past the
    // end" declares three payload bytes where two remain.
    const struct {
        const char* name;
        bytes data;
    } cases[] = {
        {"empty", {}},
        {"header only two bytes", {0x00, 'C'}},
        {"reserved byte set", {0x01, 'C', 0x00}},
        {"reply letter", {0x00, 'D', 0x00}},
        {"count past the end", {0x00, 'C', 0x01}},
        {"length past the end", {0x00, 'C', 0x01, 0x08, 0x00, 0x03, 0x00, 0x07}},
        {"length cut short", {0x00, 'C', 0x01, 0x08, 0x00}},
    };
    for (const auto& c : cases)
        EXPECT_FALSE(parse_blocks(c.data)) << c.name;
}

TEST(unitsim_codec, parses_records_of_a_multicast_command) {
    // Two records: one for 10.0.0.2 with block 23 (payload AA BB), one for two targets with no blocks.
    const bytes request{0x00, '@',  0x02,                                                             //
                        0x01, 0x0A, 0x00, 0x00, 0x02, 0x00, 0x06, 0x01, 0x17, 0x00, 0x02, 0xAA, 0xBB, //
                        0x02, 0xFF, 0xFF, 0xFF, 0xFF, 0x0A, 0x00, 0x00, 0x03, 0x00, 0x01, 0x00};
    // The two-byte record length covers the block count and the blocks: 00 06 is 1 for the count
    // plus 1 + 2 + 2 for block 23. The second record's 00 01 is its zero block count alone.
    const auto records = parse_records(request);
    ASSERT_TRUE(records);
    ASSERT_EQ(records->size(), 2u);
    EXPECT_EQ((*records)[0].addresses, (std::vector<std::uint32_t>{0x0A000002}));
    ASSERT_EQ((*records)[0].blocks.size(), 1u);
    EXPECT_EQ((*records)[0].blocks[0].command, 23);
    EXPECT_EQ((*records)[0].blocks[0].payload, (bytes{0xAA, 0xBB}));
    EXPECT_EQ((*records)[1].addresses, (std::vector<std::uint32_t>{0xFFFFFFFF, 0x0A000003}));
    EXPECT_TRUE((*records)[1].blocks.empty());
}

TEST(unitsim_codec, refuses_malformed_records) {
    // The record length must agree with the blocks in both directions. In the 'L' row it says 2,
    // but a zero block count uses only one byte; in "block longer than its record" it says 4,
    // which ends just before the payload byte that block 23 declares.
    const struct {
        const char* name;
        bytes data;
    } cases[] = {
        {"block letter", {0x00, 'C', 0x00}},
        {"addresses cut short", {0x00, '@', 0x01, 0x02, 0x0A, 0x00, 0x00, 0x02, 0x0A}},
        {"record length past the end", {0x00, '@', 0x01, 0x01, 0x0A, 0x00, 0x00, 0x02, 0x00, 0x05, 0x00}},
        {"record length longer than its blocks",
         {0x00, 'L', 0x01, 0x01, 0x00, 0x00, 0x00, 0x01, 0x00, 0x02, 0x00, 0x00}},
        {"block longer than its record",
         {0x00, '@', 0x01, 0x01, 0x0A, 0x00, 0x00, 0x02, 0x00, 0x04, 0x01, 0x17, 0x00, 0x01, 0x00}},
        {"record count past the end", {0x00, '@', 0x02, 0x01, 0x0A, 0x00, 0x00, 0x02, 0x00, 0x01, 0x00}},
    };
    for (const auto& c : cases)
        EXPECT_FALSE(parse_records(c.data)) << c.name;
}

TEST(unitsim_codec, writes_replies) {
    // A 'D' reply is a flat list of items, each behind a two-byte length. An 'A' reply has one
    // more level: an item count for each record, so the second, empty record becomes a single 00.
    EXPECT_EQ(write_d_reply({}), (bytes{0x00, 'D', 0x00}));
    EXPECT_EQ(write_d_reply({{0x05, 0x06}, {}}),
              (bytes{0x00, 'D', 0x02, 0x00, 0x02, 0x05, 0x06, 0x00, 0x00}));
    EXPECT_EQ(write_a_reply({{{0x00}}, {}}), (bytes{0x00, 'A', 0x02, 0x01, 0x00, 0x01, 0x00, 0x00}));
}

TEST(unitsim_codec, describes_switching_commands) {
    // The tune block holds little-endian numbers after its address: 80 1D 2C 04 is 0x042C1D80, or
    // 70000000. The pairs block is big-endian with ten bytes an entry, so a count of 2 followed by
    // one entry is malformed. A command with no description gives empty text, not "malformed".
    const struct {
        block b;
        std::string text;
    } cases[] = {
        {{23, {0x0A, 0x00, 0x00, 0x09, 0x80, 0x1D, 0x2C, 0x04, 0x00, 0x01,
               0x00, 0x00, 0x05, 0x00, 0x02, 0x00, 0x58, 0x07, 0x03, 0x02}},
         "tune first=10.0.0.9 if=70000000 rate=256 power=5 key=2 flags=58 codes=7/3/2"},
        {{22, {0x03, 0x01, 0x0A, 0x00, 0x00, 0x01, 0x01, 0x00}}, "attach key=3 unit=10.0.0.1 value=0"},
        {{21, {0x02, 0x01, 0x05, 0, 0, 0, 0x11, 0, 0, 0, 0x12, 0x02, 0x05, 0, 0, 0, 0x13, 0, 0, 0, 0x14}},
         "pairs 2 1:5:17:18 2:5:19:20"},
        {{21, {0x02, 0x01, 0x05, 0, 0, 0, 0x11, 0, 0, 0, 0x12}}, "malformed"},
        {{23, {0x00}}, "malformed"},
        {{9, {0x01}}, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(describe_switch_block(c.b), c.text) << int{c.b.command};
}

TEST(unitsim_codec, hex_round_trip_and_refusals) {
    // Spaces may stand between byte pairs but not inside one, so "00 4aFF" is read and "0 0" is
    // refused. Both letter cases are read; lower case is written.
    EXPECT_EQ(from_hex("00 4aFF"), (bytes{0x00, 0x4A, 0xFF}));
    EXPECT_EQ(to_hex(bytes{0x00, 0x4A, 0xFF}), "004aff");
    EXPECT_FALSE(from_hex("0"));
    EXPECT_FALSE(from_hex("0g"));
    EXPECT_FALSE(from_hex("0 0"));
}

} // namespace
} // namespace unitsim
