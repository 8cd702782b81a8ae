#include "own_network.h"

#include <xolm/core/asr_task.h>
#include <xolm/core/settings.h>

#include <krx/testing/eventually.h>
#include <modulekit/socket_holder.h>
#include <win/winsock2.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

using tarnwick::asr_pending;
using tarnwick::asr_task;
using tarnwick::switch_request;
namespace Pelp = tarnwick::Pelp;

namespace {

using bytes = std::vector<std::uint8_t>;
using clock_type = std::chrono::steady_clock;

// flags, application type, remote 10.1.2.3, rate 10000 (LSB first), session 0x1234 (LSB first), last word.
constexpr switch_request sample{0x01, 0x02, 0x0A, 0x01, 0x02, 0x03, 0x10, 0x27,
                                0x00, 0x00, 0x34, 0x12, 0xDE, 0xAD, 0xBE, 0xEF};

bytes as_bytes(const auto& array) {
    return bytes(array.begin(), array.end());
}

TEST(pelp_datagram_test, the_request_carries_the_payload_in_its_one_record) {
    const bytes expected{0x00, 0x80, 0x00, 0x02, 0x12, 0x34, 0x01,                   // header
                         0x29, 0x03, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x27, 0x10, // flags .. rate
                         0x0A, 0x01, 0x02, 0x03, 0x00, 0x00, 0x12, 0x34, 0x01,       // remote, session, n
                         0xDE, 0xAD, 0xBE, 0xEF};
    EXPECT_EQ(as_bytes(Pelp::write_request(sample, 0x1234)), expected);
}

TEST(pelp_datagram_test, flags_keep_bit_zero_and_application_types_one_and_two_move_up) {
    const struct {
        std::uint8_t flags, type, record_flags, record_type;
    } rows[] = {{0x01, 2, 0x29, 3}, {0xFE, 0, 0x28, 0}, {0x00, 1, 0x28, 2}, {0xFF, 5, 0x29, 5}};
    for (const auto& r : rows) {
        switch_request payload = sample;
        payload[0] = r.flags;
        payload[1] = r.type;
        const auto request = Pelp::write_request(payload, 0);
        EXPECT_EQ(request[7], r.record_flags) << int{r.flags};
        EXPECT_EQ(request[8], r.record_type) << int{r.type};
    }
}

TEST(pelp_datagram_test, the_acknowledgement_is_little_endian) {
    EXPECT_EQ(as_bytes(Pelp::write_ack(0x1234)), (bytes{0x00, 0x82, 0x02, 0x00, 0x34, 0x12}));
}

TEST(pelp_datagram_test, replies_are_read_only_within_their_bytes) {
    EXPECT_THROW(Pelp::read_reply(bytes(7, 0)), generic_error);

    // Two records declared; the first whole (n = 1), the second cut short.
    bytes reply{0x00, 0x81, 0x00, 0x02, 0x12, 0x34, 0x01, 0x02};
    const bytes first{0x00, 0x05, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 3, 0x01, 0xAA, 0xBB, 0xCC, 0xDD};
    reply.insert(reply.end(), first.begin(), first.end());
    reply.insert(reply.end(), {0x00, 0x06, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 3, 0x02, 0, 0, 0, 9});
    const inband::pelp::reply_header header = Pelp::read_reply(reply);
    EXPECT_EQ(header.version, 2);
    EXPECT_EQ(header.request_id, 0x1234);
    EXPECT_EQ(header.status, 1);
    EXPECT_EQ(header.declared_records, 2);
    const std::optional<inband::pelp::reply> read = inband::pelp::read_reply(reply);
    ASSERT_TRUE(read);
    ASSERT_EQ(read->records.size(), 1u);
    EXPECT_EQ(read->records[0].result, 5);
    EXPECT_EQ(read->records[0].granted, 1u);
    EXPECT_EQ(read->records[0].remote_address, 2u);
    EXPECT_EQ(read->records[0].session_id, 3u);
    EXPECT_EQ(read->records[0].destinations, std::vector<std::uint32_t>{0xAABBCCDD});

    reply.resize(8 + 14);
    EXPECT_TRUE(inband::pelp::read_reply(reply)->records.empty());
    // The relay acts on the status of any datagram of a header's length.
    EXPECT_EQ(Pelp::read_reply(bytes{0x00, 0x80, 0x00, 0x02, 0x00, 0x07, 0x04, 0x00}).status, 4);
}

// The in-band service's end: 127.0.0.1:49168 in the test's own network namespace.
class fake_service {
public:
    fake_service() {
        m_socket.open();
        m_socket.reset(socket(AF_INET, SOCK_DGRAM, 0));
        sockaddr_in at{};
        at.sin_family = AF_INET;
        at.sin_addr.s_addr = htonl(0x7F000001);
        at.sin_port = htons(Pelp::port);
        EXPECT_EQ(bind(m_socket.get(), reinterpret_cast<const sockaddr*>(&at), sizeof at), 0)
            << WSAGetLastError();
    }

    // The next datagram within the wait, its sender remembered for answer.
    std::optional<bytes> receive(std::chrono::milliseconds wait) {
        fd_set read_set;
        FD_ZERO(&read_set);
        FD_SET(m_socket.get(), &read_set);
        timeval limit{};
        limit.tv_sec = static_cast<decltype(limit.tv_sec)>(wait.count() / 1000);
        limit.tv_usec = static_cast<decltype(limit.tv_usec)>(wait.count() % 1000 * 1000);
        if (select(0, &read_set, nullptr, nullptr, &limit) != 1)
            return std::nullopt;
        bytes got(2048);
        int length = sizeof m_sender;
        const int n =
            recvfrom(m_socket.get(), reinterpret_cast<char*>(got.data()), static_cast<int>(got.size()), 0,
                     reinterpret_cast<sockaddr*>(&m_sender), &length);
        if (n < 0)
            return std::nullopt;
        got.resize(static_cast<std::size_t>(n));
        m_times.push_back(clock_type::now());
        return got;
    }

    // A reply of the status to the request's id, without records; or the given bytes.
    void answer(const bytes& request, std::uint8_t status) {
        send({0x00, 0x81, 0x00, 0x02, request[4], request[5], status, 0x00});
    }
    void send(const bytes& datagram) {
        EXPECT_EQ(sendto(m_socket.get(), reinterpret_cast<const char*>(datagram.data()),
                         static_cast<int>(datagram.size()), 0, reinterpret_cast<const sockaddr*>(&m_sender),
                         sizeof m_sender),
                  static_cast<int>(datagram.size()));
    }

    const std::vector<clock_type::time_point>& times() const { return m_times; }

private:
    krx::socket_holder m_socket;
    sockaddr_in m_sender{};
    std::vector<clock_type::time_point> m_times;
};

class relay_test : public ::testing::Test {
protected:
    // Entered before the fixture's service binds its port.
    static void SetUpTestSuite() { xolm_test::in_own_network(); }

    void SetUp() override {
        if (!xolm_test::in_own_network())
            GTEST_SKIP() << xolm_test::no_own_network;
        tarnwick::settings::set_retry_timeout(300);
        tarnwick::settings::set_retry_count(3);
    }
    void TearDown() override {
        EXPECT_TRUE(krx::testing::eventually([&] { return m_pending.size() == 0; }));
        tarnwick::settings::set_retry_timeout(3000);
        tarnwick::settings::set_retry_count(3);
    }

    void post(const switch_request& request = sample) { asr_task::post(request, m_pending); }

    // The request the relay sends for sample, but for its id, which the check takes from the datagram.
    static void expect_request(const bytes& got) {
        ASSERT_EQ(got.size(), Pelp::request_size);
        const auto id = static_cast<std::uint16_t>(got[4] << 8 | got[5]);
        EXPECT_LT(id, 32768);
        EXPECT_EQ(got, as_bytes(Pelp::write_request(sample, id)));
    }

    asr_pending m_pending;
    fake_service m_service;
};

constexpr std::chrono::milliseconds wait{60000};
constexpr std::chrono::milliseconds quiet{1500};

TEST_F(relay_test, without_an_answer_the_request_is_sent_retry_count_times_then_dropped) {
    post();
    std::vector<bytes> sent;
    while (auto got = m_service.receive(wait)) {
        sent.push_back(*got);
        if (sent.size() == 3)
            break;
    }
    ASSERT_EQ(sent.size(), 3u);
    for (const bytes& got : sent) {
        expect_request(got);
        EXPECT_EQ(got, sent[0]);
    }
    // The relay waits its 300 ms between sends. The times are taken when this thread reads each datagram,
    // which a loaded machine can delay for one more than for the next: half the wait still tells a wait
    // from sends back to back.
    for (std::size_t i = 1; i < 3; ++i)
        EXPECT_GE(m_service.times()[i] - m_service.times()[i - 1], std::chrono::milliseconds(150));
    EXPECT_TRUE(krx::testing::eventually([&] { return m_pending.size() == 0; }));
    EXPECT_FALSE(m_service.receive(std::chrono::milliseconds(0)));
}

TEST_F(relay_test, in_progress_then_done_gives_exactly_one_acknowledgement) {
    post();
    const auto first = m_service.receive(wait);
    ASSERT_TRUE(first);
    expect_request(*first);
    m_service.answer(*first, 0);
    // The relay waits RetryTimeout x (RetryCount + 1), 1.2 s, then sends again; the slack is for the times
    // taken as this thread reads (see above), and still tells that wait from one or two RetryTimeouts.
    const auto again = m_service.receive(wait);
    ASSERT_TRUE(again);
    EXPECT_EQ(*again, *first);
    EXPECT_GE(m_service.times()[1] - m_service.times()[0], std::chrono::milliseconds(900));
    m_service.answer(*again, 1);
    const auto ack = m_service.receive(wait);
    ASSERT_TRUE(ack);
    EXPECT_EQ(*ack, (bytes{0x00, 0x82, 0x02, 0x00, (*first)[5], (*first)[4]}));
    EXPECT_TRUE(krx::testing::eventually([&] { return m_pending.size() == 0; }));
    EXPECT_FALSE(m_service.receive(quiet));
}

TEST_F(relay_test, final_replies_other_than_one_or_two_and_short_replies_end_without_acknowledgement) {
    const struct {
        const char* name;
        bytes reply; // empty: a status-4 reply to the request's id
    } rows[] = {{"status 4", {}}, {"7 bytes", {0x00, 0x81, 0x00, 0x02, 0x00, 0x00, 0x01}}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        post();
        const auto request = m_service.receive(wait);
        ASSERT_TRUE(request);
        if (r.reply.empty())
            m_service.answer(*request, 4);
        else
            m_service.send(r.reply);
        EXPECT_TRUE(krx::testing::eventually([&] { return m_pending.size() == 0; }));
        EXPECT_FALSE(m_service.receive(quiet));
    }
}

TEST_F(relay_test, equal_requests_are_absorbed_while_one_is_pending) {
    post();
    post();
    switch_request other = sample;
    other[15] ^= 1;
    const auto first = m_service.receive(wait);
    ASSERT_TRUE(first);
    post();
    EXPECT_EQ(m_pending.size(), 1u);
    m_service.answer(*first, 2);
    ASSERT_TRUE(m_service.receive(wait)); // the acknowledgement
    ASSERT_TRUE(krx::testing::eventually([&] { return m_pending.size() == 0; }));

    post();
    const auto second = m_service.receive(wait);
    ASSERT_TRUE(second);
    expect_request(*second);
    m_service.answer(*second, 3);
    EXPECT_FALSE(m_service.receive(quiet));
}

TEST_F(relay_test, a_payload_of_another_length_is_refused) {
    const bytes short_payload(15, 0);
    EXPECT_THROW(asr_task::post(short_payload, m_pending), generic_error);
    EXPECT_EQ(m_pending.size(), 0u);
}

} // namespace
