// The unit side of the file transfer codec against datagrams written out byte by byte.
#include "flowcast.h"

#include <gtest/gtest.h>

#include <string>

namespace unitsim::flowcast {
namespace {

TEST(unitsim_flowcast_codec, reads_put_and_get_requests) {
    // The payload is a two-byte port, a two-byte block size, a four-byte value and a four-byte
    // name length, all big-endian, then the name. The value is the file size for command 38 and
    // the rate for command 39. An empty name is accepted, so 12 bytes is the shortest valid
    // payload.
    const struct {
        const char* name;
        bytes payload;
        std::uint8_t command;
        request expected;
    } cases[] = {
        // Port 0x1234, block size 1024, file size 1,048,576, name "config-both".
        {"put",
         {0x12, 0x34, 0x04, 0x00, 0x00, 0x10, 0x00, 0x00, 0x00, 0x00, 0x00, 0x0B,
          'c',  'o',  'n',  'f',  'i',  'g',  '-',  'b',  'o',  't',  'h'},
         38,
         {38, 0x1234, 1024, 0x100000, "config-both"}},
        // Port 49160, rate 8192 kbit/s, name "a".
        {"get",
         {0xC0, 0x08, 0x04, 0x00, 0x00, 0x00, 0x20, 0x00, 0x00, 0x00, 0x00, 0x01, 'a'},
         39,
         {39, 49160, 1024, 8192, "a"}},
        {"empty name",
         {0x00, 0x01, 0x04, 0x00, 0x00, 0x00, 0x00, 0x05, 0x00, 0x00, 0x00, 0x00},
         38,
         {38, 1, 1024, 5, ""}},
    };
    for (const auto& c : cases) {
        const auto r = parse_request(block{c.command, c.payload});
        // The fatal assertion stops the test before an empty result is dereferenced below.
        ASSERT_TRUE(r) << c.name;
        EXPECT_EQ(r->command, c.expected.command) << c.name;
        EXPECT_EQ(r->port, c.expected.port) << c.name;
        EXPECT_EQ(r->block_size, c.expected.block_size) << c.name;
        EXPECT_EQ(r->value, c.expected.value) << c.name;
        EXPECT_EQ(r->name, c.expected.name) << c.name;
    }
}

TEST(unitsim_flowcast_codec, refuses_requests_whose_name_does_not_fill_the_payload) {
    // The name length must equal the payload size minus 12, neither more nor less. In the last row
    // 12 + 0xFFFFFFFF wraps to 11 in 32 bits, which would seem to fit the 13-byte payload, so the
    // comparison must not rely on such a sum.
    const struct {
        const char* name;
        std::uint8_t command;
        bytes payload;
    } cases[] = {
        {"other command", 24, {0x00, 0x01, 0x04, 0x00, 0x00, 0x00, 0x00, 0x05, 0x00, 0x00, 0x00, 0x00}},
        {"header cut short", 38, {0x00, 0x01, 0x04, 0x00, 0x00, 0x00, 0x00, 0x05, 0x00, 0x00, 0x00}},
        {"name longer than the payload",
         38,
         {0x00, 0x01, 0x04, 0x00, 0x00, 0x00, 0x00, 0x05, 0x00, 0x00, 0x00, 0x02, 'a'}},
        {"bytes past the name",
         39,
         {0x00, 0x01, 0x04, 0x00, 0x00, 0x00, 0x00, 0x05, 0x00, 0x00, 0x00, 0x01, 'a', 'b'}},
        {"length near 2^32",
         38,
         {0x00, 0x01, 0x04, 0x00, 0x00, 0x00, 0x00, 0x05, 0xFF, 0xFF, 0xFF, 0xFF, 'a'}},
    };
    for (const auto& c : cases)
        EXPECT_FALSE(parse_request(block{c.command, c.payload})) << c.name;
}

TEST(unitsim_flowcast_codec, writes_control_reply_items) {
    // An accepted item starts with status 0, then the transfer and the data port in two bytes
    // each; a get adds the file size in four, so 1025 ends as 00 00 04 01. A refusal puts its
    // status first, then two zero bytes' worth of room inside a four-byte text length, which is
    // present even when the text is empty.
    const struct {
        const char* name;
        bytes written;
        bytes expected;
    } cases[] = {
        {"put accepted", accept_put(0x0102, 0xC350), {0x00, 0x01, 0x02, 0xC3, 0x50}},
        {"get accepted", accept_get(7, 40000, 1025), {0x00, 0x00, 0x07, 0x9C, 0x40, 0x00, 0x00, 0x04, 0x01}},
        {"refused", refusal(6, "busy"), {0x06, 0x00, 0x00, 0x00, 0x04, 'b', 'u', 's', 'y'}},
        {"refused without text", refusal(9, ""), {0x09, 0x00, 0x00, 0x00, 0x00}},
        {"version 4.7", version_item(4, 7), {0x00, 0x04, 0x00, 0x07, 0x00}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.written, c.expected) << c.name;
    // As a whole reply: 00 'D' 01, the length, the item; an accepted put is 10 bytes.
    EXPECT_EQ(write_d_reply({accept_put(1, 2)}),
              (bytes{0x00, 'D', 0x01, 0x00, 0x05, 0x00, 0x00, 0x01, 0x00, 0x02}));
}

TEST(unitsim_flowcast_codec, reads_and_writes_data_packets) {
    // A packet starts with the transfer and the type, two bytes each. A block packet adds a
    // four-byte index, here 0x102, and the rest of the datagram is data with no length of its own.
    const bytes block_bytes{0x00, 0x09, 0x00, 0x03, 0x00, 0x00, 0x01, 0x02, 0xAA, 0xBB};
    EXPECT_EQ(write_block(9, 0x102, bytes{0xAA, 0xBB}), block_bytes);
    const auto b = parse_packet(block_bytes);
    ASSERT_TRUE(b);
    EXPECT_EQ(b->transfer, 9);
    EXPECT_EQ(b->type, block_packet);
    EXPECT_EQ(b->index, 0x102u);
    EXPECT_EQ(b->data, (bytes{0xAA, 0xBB}));

    // A signal is the four-byte header alone: transfer 0xFFFE with type 4, then transfer 3 with
    // type 15.
    EXPECT_EQ(write_signal(0xFFFE, status_query), (bytes{0xFF, 0xFE, 0x00, 0x04}));
    EXPECT_EQ(write_signal(3, go_ahead), (bytes{0x00, 0x03, 0x00, 0x0F}));

    // A missing list carries no count. The reader derives it from the size: 16 bytes less the
    // header of 4 leaves 12, or three indices.
    const std::uint32_t listed[] = {0, 5, 0x01020304};
    const bytes list_bytes{0x00, 0x02, 0x00, 0x17, 0x00, 0x00, 0x00, 0x00,
                           0x00, 0x00, 0x00, 0x05, 0x01, 0x02, 0x03, 0x04};
    EXPECT_EQ(write_missing(2, listed), list_bytes);
    const auto l = parse_packet(list_bytes);
    ASSERT_TRUE(l);
    EXPECT_EQ(l->type, missing_list);
    EXPECT_EQ(l->indices, (std::vector<std::uint32_t>{0, 5, 0x01020304}));
    // An empty list is still sent, as a bare header; it reports that no block is missing.
    EXPECT_EQ(write_missing(2, {}), (bytes{0x00, 0x02, 0x00, 0x17}));

    // A list's tail must divide into whole four-byte indices, and a block needs its full index
    // even before any data.
    const struct {
        const char* name;
        bytes data;
    } malformed[] = {
        {"short header", {0x00, 0x01, 0x00}},
        {"block without its index", {0x00, 0x01, 0x00, 0x03, 0x00, 0x00, 0x00}},
        {"list with a partial index", {0x00, 0x01, 0x00, 0x17, 0x00, 0x00, 0x00}},
    };
    for (const auto& c : malformed)
        EXPECT_FALSE(parse_packet(c.data)) << c.name;
}

TEST(unitsim_flowcast_codec, blocks_schedule_and_crc) {
    // A partial block counts as a whole one. The largest size guards the rounding: 0xFFFFFFFF +
    // 1023 wraps to 1022 in 32 bits and would give 0 blocks instead of 4194304.
    const struct {
        std::uint32_t size;
        std::uint32_t blocks;
    } sizes[] = {{0, 0}, {1, 1}, {1024, 1}, {1025, 2}, {1048576, 1024}, {0xFFFFFFFF, 4194304}};
    for (const auto& c : sizes)
        EXPECT_EQ(block_count(c.size), c.blocks) << c.size;
    // A full block at 512 kbit/s takes 16.75 ms; 100 bytes take 2.3125 ms.
    EXPECT_EQ(block_time(1024, 512), std::chrono::microseconds(16750));
    // Both times include 48 bytes on top of the data: (100 + 48) * 8 = 1184 bits, and 1184 / 512 =
    // 2.3125 ms. The expected value is in nanoseconds because 2312.5 us is not a whole number of
    // microseconds.
    EXPECT_EQ(block_time(100, 512), std::chrono::nanoseconds(2312500));
    // These nine digits are the customary check input for CRC-32, and 0xCBF43926 is its published
    // result. The span takes the string's size, so the terminating zero stays out of the sum.
    const std::string check = "123456789";
    EXPECT_EQ(crc32(std::span(reinterpret_cast<const std::uint8_t*>(check.data()), check.size())),
              0xCBF43926u);
    EXPECT_EQ(crc32({}), 0u);
}

} // namespace
} // namespace unitsim::flowcast
