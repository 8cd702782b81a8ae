/*
 * Checks prune_request, which takes one answered address out of a request datagram in place. The
 * tests copy literal bytes into a pooled buffer, prune by address, then compare the returned
 * number of records left and the bytes between begin and end. The last test passes damaged
 * requests and expects an exception with the bytes untouched.
 */
#include <xolm/core/multicast_request.h>

#include <xolm/unit/errors.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <vector>

using tarnwick::mcm::buffer_pool;
using tarnwick::mcm::datagram;
using tarnwick::mcm::prune_request;

namespace {

using bytes = std::vector<std::uint8_t>;

// 10.0.0.1 and 10.0.0.2 in one record, 10.0.0.3 alone in the next, each record with one block 23 {AA}.
const bytes three_units{0x00, '@',  0x02, //
                        0x02, 10,   0,    0,    1, 10,   0,    0,    2,  0x00, 0x05, 0x01,
                        23,   0x00, 0x01, 0xAA, //
                        0x01, 10,   0,    0,    3, 0x00, 0x05, 0x01, 23, 0x00, 0x01, 0xAA};

class prune_request_test : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(m_pool.create(2048, 4)); }

    // Moving end to the end of the copy gives the datagram exactly the content's length, the bound
    // that the malformed cases run past.
    datagram make(const bytes& content) {
        datagram d(m_pool.acquire());
        d.end = std::copy(content.begin(), content.end(), d.begin);
        return d;
    }

    static bytes content(const datagram& d) { return bytes(d.begin, d.end); }

    buffer_pool m_pool{std::chrono::milliseconds(10)};
};

TEST_F(prune_request_test, answered_units_leave_the_request) {
    const struct {
        const char* name;
        std::uint32_t address;
        std::size_t remaining;
        bytes after;
    } cases[] = {
        {"the only address of a record takes the record with it",
         0x0A000003,
         1,
         {0x00, '@', 0x01, 0x02, 10, 0, 0, 1, 10, 0, 0, 2, 0x00, 0x05, 0x01, 23, 0x00, 0x01, 0xAA}},
        {"one of two addresses", 0x0A000001, 2, {0x00, '@',  0x02, 0x01, 10,   0,    0,    2,
                                                 0x00, 0x05, 0x01, 23,   0x00, 0x01, 0xAA, //
                                                 0x01, 10,   0,    0,    3,    0x00, 0x05, 0x01,
                                                 23,   0x00, 0x01, 0xAA}},
        {"an address not in the request", 0x0A000009, 2, three_units},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        datagram d = make(three_units);
        EXPECT_EQ(prune_request(d, c.address), c.remaining);
        EXPECT_EQ(content(d), c.after);
    }
}

TEST_F(prune_request_test, pruning_every_unit_leaves_the_header_alone) {
    datagram d = make(three_units);
    EXPECT_EQ(prune_request(d, 0x0A000002), 2u);
    EXPECT_EQ(prune_request(d, 0x0A000001), 1u);
    EXPECT_EQ(prune_request(d, 0x0A000003), 0u);
    EXPECT_EQ(content(d), (bytes{0x00, '@', 0x00}));
}

TEST_F(prune_request_test, a_record_past_the_datagram_is_refused_and_nothing_moves) {
    bytes long_record = three_units;
    long_record[25] = 0x06; // the second record's length one past the end
    // 22 bytes end the datagram after two of the four address bytes of the second record.
    bytes cut_addresses(three_units.begin(), three_units.begin() + 22);
    bytes more_records = three_units;
    more_records[2] = 3;
    // In the first three inputs the address asked for sits in the sound first record, so unchanged
    // bytes show that the whole request is checked before anything is taken out.
    for (const bytes& malformed : {long_record, cut_addresses, more_records, bytes{0x00, '@'}}) {
        datagram d = make(malformed);
        EXPECT_THROW(prune_request(d, 0x0A000001), tarnwick::mcm::buffer_overflow);
        EXPECT_EQ(content(d), malformed);
    }
}

} // namespace
