#include <xolm/unit/reply_reader.h>

#include <xolm/unit/errors.h>

#include <gtest/gtest.h>

#include <vector>

using tarnwick::mcm::invalid_response;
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

} // namespace
