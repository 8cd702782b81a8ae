// The switch-request datagrams against bytes written by hand: requests, final and interim replies, the
// acknowledgement's little-endian words and the reply status.
#include <inband/pelp.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>
#include <vector>

namespace {

using bytes = std::vector<std::uint8_t>;
namespace pelp = inband::pelp;

// Request id 0x1234; two records: a critical start of application 3 (min 1, max 64000) for 10.1.2.3,
// session 7, one destination 10.9.8.7; then a load switch ending (min 0, max 0x01020304) for 10.1.2.4
// with no destinations.
const bytes two_records = {
    0x00, 0x80, 0x00, 0x02, 0x12, 0x34, 0x02,                   // header
    0x21, 0x03, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0xFA, 0x00, // flags, type, minimum, maximum
    0x0A, 0x01, 0x02, 0x03, 0x00, 0x00, 0x00, 0x07, 0x01,       // remote, session, n
    0x0A, 0x09, 0x08, 0x07,                                     // destination
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x02, 0x03, 0x04, // flags, type, minimum, maximum
    0x0A, 0x01, 0x02, 0x04, 0x00, 0x00, 0x00, 0x00, 0x00,       // remote, session, n
};

pelp::request two_records_value() {
    pelp::request value;
    value.request_id = 0x1234;
    value.records.push_back({0x21, 3, 1, 64000, 0x0A010203, 7, {0x0A090807}});
    value.records.push_back({0x00, 0, 0, 0x01020304, 0x0A010204, 0, {}});
    return value;
}

TEST(PelpRequest, ReadsAndWritesTheRecordsInNetworkOrder) {
    const pelp::parsed_request parsed = pelp::read_request(two_records);
    ASSERT_EQ(parsed.fault, pelp::request_fault::none);
    EXPECT_EQ(parsed.value, two_records_value());
    EXPECT_EQ(pelp::write_request(two_records_value()), two_records);
}

TEST(PelpRequest, NoRecordsAndTrailingBytes) {
    const pelp::parsed_request empty = pelp::read_request(bytes{0x00, 0x80, 0x00, 0x02, 0xAB, 0xCD, 0x00});
    ASSERT_EQ(empty.fault, pelp::request_fault::none);
    EXPECT_EQ(empty.value.request_id, 0xABCD);
    EXPECT_TRUE(empty.value.records.empty());

    bytes padded = two_records;
    padded.insert(padded.end(), {0xFF, 0xFF, 0xFF});
    EXPECT_EQ(pelp::read_request(padded).value, two_records_value());
}

TEST(PelpRequest, RefusesWhatIsNoRequestOrRunsPastItsEnd) {
    auto with = [](std::size_t at, std::uint8_t value) {
        bytes changed = two_records;
        changed[at] = value;
        return changed;
    };
    auto cut = [](std::size_t length) { return bytes(two_records.begin(), two_records.begin() + length); };
    struct row {
        const char* what;
        bytes datagram;
        pelp::request_fault fault;
    };
    const row rows[] = {
        {"empty", {}, pelp::request_fault::not_a_request},
        {"shorter than the header", cut(6), pelp::request_fault::not_a_request},
        {"byte 0 not zero", with(0, 0x01), pelp::request_fault::not_a_request},
        {"a reply", with(1, 0x81), pelp::request_fault::not_a_request},
        {"an acknowledgement", with(1, 0x82), pelp::request_fault::not_a_request},
        {"version 1", with(3, 0x01), pelp::request_fault::not_a_request},
        {"version 0x0200", bytes{0x00, 0x80, 0x02, 0x00, 0x00, 0x01, 0x00},
         pelp::request_fault::not_a_request},
        {"one record more than sent", with(6, 3), pelp::request_fault::truncated},
        {"header only, one record counted", cut(7), pelp::request_fault::truncated},
        {"record cut inside its fixed part", cut(20), pelp::request_fault::truncated},
        {"destination cut", cut(28), pelp::request_fault::truncated},
        {"second record's n too large", with(two_records.size() - 1, 1), pelp::request_fault::truncated},
        {"first record's n too large", with(25, 0xFF), pelp::request_fault::truncated},
    };
    for (const row& each : rows) {
        const pelp::parsed_request parsed = pelp::read_request(each.datagram);
        EXPECT_EQ(parsed.fault, each.fault) << each.what;
        EXPECT_TRUE(parsed.value.records.empty()) << each.what;
    }
}

TEST(PelpReply, FinalReplyBytes) {
    pelp::reply value;
    value.request_id = 0x1234;
    value.status = pelp::status_critical_failed;
    value.records.push_back({pelp::result_invalid, 0, 0x0A010203, 7, {0x0A090807}});
    value.records.push_back({pelp::result_success, 0x00012C00, 0x0A010204, 0, {}});
    const bytes expected = {
        0x00, 0x81, 0x00, 0x02, 0x12, 0x34, 0x03, 0x02,                         // header
        0x00, 0x40, 0x00, 0x00, 0x00, 0x00, 0x0A, 0x01, 0x02, 0x03, 0x00, 0x00, // result, granted, remote,
        0x00, 0x07, 0x01, 0x0A, 0x09, 0x08, 0x07,                               // session, n, destination
        0x00, 0x00, 0x00, 0x01, 0x2C, 0x00, 0x0A, 0x01, 0x02, 0x04, 0x00, 0x00, // second record
        0x00, 0x00, 0x00,
    };
    const bytes written = pelp::write_reply(value);
    EXPECT_EQ(written, expected);
    EXPECT_EQ(pelp::read_reply(written), value);
}

TEST(PelpReply, EmptyAndInterimReplies) {
    pelp::reply empty;
    empty.request_id = 0x0102;
    empty.status = pelp::status_all_succeeded;
    EXPECT_EQ(pelp::write_reply(empty), (bytes{0x00, 0x81, 0x00, 0x02, 0x01, 0x02, 0x01, 0x00}));
    EXPECT_EQ(pelp::write_interim(0xBEEF), (bytes{0x00, 0x81, 0x00, 0x02, 0xBE, 0xEF, 0x00, 0x00}));
    EXPECT_FALSE(pelp::read_reply(bytes{0x00, 0x81, 0x00, 0x02, 0xBE, 0xEF, 0x00}));
}

TEST(PelpReply, NeverLongerThanADatagram) {
    pelp::reply value;
    // 8 + 5 x (15 + 4 x 70) = 1483 fits; a sixth record does not.
    for (int each = 0; each < 5; ++each)
        value.records.push_back({0, 0, 0, 0, std::vector<std::uint32_t>(70, 1)});
    EXPECT_EQ(pelp::write_reply(value).size(), 1483u);
    value.records.push_back({0, 0, 0, 0, {}});
    EXPECT_THROW(pelp::write_reply(value), std::length_error);
}

TEST(PelpReply, StatusFromTheResults) {
    using pelp::outcome;
    struct row {
        const char* what;
        std::vector<outcome> outcomes;
        std::uint8_t status;
    };
    const row rows[] = {
        {"no records", {}, 1},
        {"all succeeded", {{0, true}, {0, false}}, 1},
        {"one failed, not critical", {{2, false}, {0, true}}, 2},
        {"one failed, critical", {{64, true}, {0, false}}, 3},
        {"critical and plain failures", {{16, false}, {2, true}, {0, false}}, 3},
        {"every record failed", {{64, true}, {2, false}}, 4},
        {"the one record failed", {{64, false}}, 4},
    };
    for (const row& each : rows)
        EXPECT_EQ(pelp::reply_status(each.outcomes), each.status) << each.what;
}

TEST(PelpAck, WordsLeastSignificantByteFirst) {
    const bytes ack = pelp::write_ack(0x0102);
    EXPECT_EQ(ack, (bytes{0x00, 0x82, 0x02, 0x00, 0x02, 0x01}));
    EXPECT_TRUE(pelp::is_ack(ack, 0x0102));
    struct row {
        const char* what;
        bytes datagram;
    };
    const row refused[] = {
        {"big-endian words", {0x00, 0x82, 0x00, 0x02, 0x01, 0x02}},
        {"another request id", {0x00, 0x82, 0x02, 0x00, 0x03, 0x01}},
        {"a reply's kind", {0x00, 0x81, 0x02, 0x00, 0x02, 0x01}},
        {"version 1", {0x00, 0x82, 0x01, 0x00, 0x02, 0x01}},
        {"a byte longer", {0x00, 0x82, 0x02, 0x00, 0x02, 0x01, 0x00}},
        {"a byte shorter", {0x00, 0x82, 0x02, 0x00, 0x02}},
    };
    for (const row& each : refused)
        EXPECT_FALSE(pelp::is_ack(each.datagram, 0x0102)) << each.what;
}

} // namespace
