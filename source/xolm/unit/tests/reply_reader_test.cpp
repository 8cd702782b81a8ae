#include <xolm/unit/reply_reader.h>

#include <xolm/unit/errors.h>
#include <xolm/unit/item_reader.h>
#include <xolm/unit/record_reader.h>

#include <foundation/io/errors.h>

#include <gtest/gtest.h>

#include <vector>

using tarnwick::mcm::invalid_response;
using tarnwick::mcm::item_reader;
using tarnwick::mcm::record_reader;
using tarnwick::mcm::reply_reader;

namespace {

using bytes = std::vector<std::uint8_t>;

TEST(reply_reader, hands_out_the_items_in_order_then_nothing) {
    const bytes reply = {0x00, 'D', 0x02, 0x00, 0x02, 0x05, 0x06, 0x00, 0x00};
    reply_reader r(reply);
    const auto first = r.next();
    EXPECT_EQ(bytes(first.begin(), first.end()), (bytes{0x05, 0x06}));
    const auto second = r.next();
    EXPECT_NE(second.data(), nullptr);
    EXPECT_TRUE(second.empty());
    const auto none = r.next();
    EXPECT_EQ(none.data(), nullptr);
    EXPECT_EQ(none.size(), 0u);
}

TEST(reply_reader, a_reply_without_items_ends_at_once) {
    const bytes reply = {0x00, 'D', 0x00, 0x99};
    EXPECT_EQ(reply_reader(reply).next().data(), nullptr);
}

TEST(reply_reader, malformed_replies_are_invalid_and_never_read_past_their_end) {
    const struct {
        const char* why;
        bytes reply;
        int good_items; // before the failure
    } rows[] = {
        {"short header", {0x00, 'D'}, -1},
        {"byte 0 not zero", {0x01, 'D', 0x00}, -1},
        {"another letter", {0x00, 'A', 0x00}, -1},
        {"item length runs past the end", {0x00, 'D', 0x01, 0x00, 0x03, 0x01, 0x02}, 0},
        {"half a length", {0x00, 'D', 0x01, 0x00}, 0},
        {"more items counted than sent", {0x00, 'D', 0x02, 0x00, 0x01, 0x07}, 1},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.why);
        // The reader is given exactly the reply's bytes; a copy on the heap lets the sanitizer see any
        // read past them.
        const bytes reply = row.reply;
        if (row.good_items < 0) {
            EXPECT_THROW(reply_reader{reply}, invalid_response);
            continue;
        }
        reply_reader r(reply);
        for (int i = 0; i < row.good_items; ++i)
            r.next();
        EXPECT_THROW(r.next(), invalid_response);
    }
}

std::vector<bytes> all_items(record_reader& r) {
    std::vector<bytes> items;
    for (auto item = r.next(); item.data() != nullptr; item = r.next())
        items.emplace_back(item.begin(), item.end());
    return items;
}

TEST(record_reader, hands_out_the_items_record_after_record_passing_empty_records) {
    const struct {
        const char* why;
        bytes reply;
        std::vector<bytes> items;
    } rows[] = {
        {"no records", {0x00, 'A', 0x00}, {}},
        {"an empty record first", {0x00, 'A', 0x02, 0x00, 0x01, 0x00, 0x01, 0x00}, {{0x00}}},
        {"two records",
         {0x00, 'A', 0x02, 0x02, 0x00, 0x01, 0x04, 0x00, 0x00, 0x01, 0x00, 0x02, 0x05, 0x06},
         {{0x04}, {}, {0x05, 0x06}}},
        {"trailing empty records", {0x00, 'A', 0x03, 0x01, 0x00, 0x01, 0x09, 0x00, 0x00}, {{0x09}}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.why);
        const bytes reply = row.reply;
        record_reader r(reply);
        EXPECT_EQ(all_items(r), row.items);
        EXPECT_EQ(r.next().data(), nullptr);
    }
}

TEST(record_reader, malformed_replies_are_invalid_and_never_read_past_their_end) {
    const struct {
        const char* why;
        bytes reply;
        int good_items; // before the failure; -1 when the header fails
    } rows[] = {
        {"short header", {0x00, 'A'}, -1},
        {"byte 0 not zero", {0x01, 'A', 0x00}, -1},
        {"a 'D' reply", {0x00, 'D', 0x00}, -1},
        {"first record's count missing", {0x00, 'A', 0x01}, -1},
        {"item length runs past the end", {0x00, 'A', 0x01, 0x01, 0x00, 0x02, 0x01}, 0},
        {"half a length", {0x00, 'A', 0x01, 0x01, 0x00}, 0},
        {"more records counted than sent", {0x00, 'A', 0x02, 0x01, 0x00, 0x01, 0x07}, 1},
        {"more items counted than sent", {0x00, 'A', 0x01, 0x02, 0x00, 0x00}, 1},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.why);
        const bytes reply = row.reply;
        if (row.good_items < 0) {
            EXPECT_THROW(record_reader{reply}, invalid_response);
            continue;
        }
        record_reader r(reply);
        for (int i = 0; i < row.good_items; ++i)
            r.next();
        EXPECT_THROW(r.next(), invalid_response);
    }
}

TEST(item_reader, reads_the_header_and_items_in_both_length_forms) {
    // Payload after 0x00 'I': code 58, header byte 7, two items; the second has a two-byte length of 0x0003.
    const bytes payload = {0x00, 0x3A, 0x07, 0x02, 0x01, 0x02, 0xAA,
                           0xBB, 0x05, 0x80, 0x03, 0x01, 0x02, 0x03};
    item_reader r(payload);
    EXPECT_EQ(r.code(), 58);
    EXPECT_EQ(r.header_byte(), 7);
    EXPECT_EQ(r.item_count(), 2);
    const auto first = r.next();
    EXPECT_EQ(first.type, 1);
    EXPECT_EQ(bytes(first.value.begin(), first.value.end()), (bytes{0xAA, 0xBB}));
    const auto second = r.next();
    EXPECT_EQ(second.type, 5);
    EXPECT_EQ(bytes(second.value.begin(), second.value.end()), (bytes{0x01, 0x02, 0x03}));
}

TEST(item_reader, cut_items_underflow_with_the_sizes_asked_and_left) {
    const struct {
        const char* why;
        bytes payload;
        std::uint32_t requested;
        std::uint32_t available;
    } rows[] = {
        {"short header", {0x00, 0x3A, 0x07}, 4, 3},
        {"value one byte short", {0x00, 0x3A, 0x00, 0x01, 0x09, 0x05, 1, 2, 3, 4}, 5, 4},
        {"no length byte", {0x00, 0x3A, 0x00, 0x01, 0x09}, 1, 0},
        {"second length byte missing", {0x00, 0x3A, 0x00, 0x01, 0x09, 0x81}, 1, 0},
        {"two-byte length past the end", {0x00, 0x3A, 0x00, 0x01, 0x09, 0x81, 0x00, 1, 2}, 256, 2},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.why);
        const bytes payload = row.payload;
        try {
            item_reader r(payload);
            r.next();
            ADD_FAILURE() << "no underflow";
        } catch (const io::underflow& e) {
            EXPECT_EQ(e.requested, row.requested);
            EXPECT_EQ(e.available, row.available);
        }
    }
}

} // namespace
