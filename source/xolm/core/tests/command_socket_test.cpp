/*
 * Runs a command socket against a fake unit to check sending, resending, timeouts and the receipt
 * of replies. The fixture's exchange puts the blocking call on another thread, which leaves the
 * test's own thread free to play the unit with receive and reply. The future hands back the reply,
 * or the error's text with "error: " in front, so both outcomes are compared as strings. Retry
 * count and timeout are global settings, which tests also change after the socket is open.
 */
#include <xolm/core/command_socket.h>

#include "fake_unit.h"
#include "text_case.h"

#include <xolm/core/settings.h>
#include <xolm/unit/errors.h>

#include <foundation/error.h>
#include <win/text.h>
#include <win/ws2tcpip.h>

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>
#include <thread>

using namespace std::chrono_literals;
using tarnwick::mcm::command_socket;
using xolm_test::bytes;
using xolm_test::fake_unit;

using xolm_test::message_of;

namespace {

class command_socket_test : public ::testing::Test {
protected:
    // Sets the retry settings and opens the socket to the unit.
    void open(const fake_unit& unit, std::int32_t retry_count, std::uint32_t retry_timeout) {
        tarnwick::settings::set_retry_count(retry_count);
        tarnwick::settings::set_retry_timeout(retry_timeout);
        m_socket.open(unit.address());
    }

    // Runs one exchange of the request on another thread; the reply, or the error's message.
    std::future<std::string> exchange(bytes request, std::size_t capacity = 2040) {
        return std::async(std::launch::async, [this, request, capacity]() mutable -> std::string {
            // Taken before the resize: length is the size of the request, capacity the room for
            // the reply, which overwrites the request in the same buffer. Capacity must not be
            // below the request's size, or the resize would cut it.
            const std::size_t length = request.size();
            request.resize(capacity);
            try {
                const std::size_t n = m_socket.exchange(request.data(), length, capacity);
                return std::string(request.begin(), request.begin() + static_cast<std::ptrdiff_t>(n));
            } catch (const error& e) {
                return "error: " + message_of(e);
            }
        });
    }

    xolm_test::saved_settings m_saved;
    command_socket m_socket;
};

const bytes request = {0x00, 'C', 0x00};

TEST_F(command_socket_test, a_silent_unit_gets_retry_count_sends_retry_timeout_apart_then_a_timeout) {
    fake_unit unit(21);
    open(unit, 3, 150);
    // Measured from before the exchange: a late receipt can only lengthen what is seen, never shorten it.
    const auto start = std::chrono::steady_clock::now();
    auto result = exchange(request);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(unit.receive(), request) << "send " << i + 1;
    EXPECT_EQ(result.get(), "error: timeout error");
    // Waits of 150 ms are checked against 140, which leaves 10 ms of slack per wait: three waits
    // give at least 420 ms.
    EXPECT_GE(std::chrono::steady_clock::now() - start, 3 * 140ms) << "the last wait";
    EXPECT_FALSE(unit.receive(200ms)) << "a fourth send";
    const auto& at = unit.received_at();
    ASSERT_EQ(at.size(), 3u);
    EXPECT_GE(at[1] - start, 140ms);
    EXPECT_GE(at[2] - start, 2 * 140ms);
}

TEST_F(command_socket_test, a_reply_to_the_first_send_during_the_second_wait_ends_the_exchange) {
    fake_unit unit(22);
    open(unit, 3, 200);
    auto result = exchange(request);
    ASSERT_TRUE(unit.receive());
    ASSERT_TRUE(unit.receive()); // the second send: the first wait ran out
    unit.reply({0x00, 'D', 0x01, 0x00, 0x01, 0x2A});
    // The literal is split because \x takes all hex digits that follow, so "\x00D" would be one
    // character. The length 6 keeps the leading zero from ending the string.
    EXPECT_EQ(result.get(), std::string("\x00"
                                        "D\x01\x00\x01\x2A",
                                        6));
    // 300 ms is longer than the 200 ms wait, so a third send would be seen.
    EXPECT_FALSE(unit.receive(300ms)) << "sent again after the reply";
}

TEST_F(command_socket_test, a_late_reply_is_not_taken_as_the_next_exchanges_reply) {
    fake_unit unit(23);
    open(unit, 1, 100);
    auto first = exchange(request);
    ASSERT_TRUE(unit.receive());
    EXPECT_EQ(first.get(), "error: timeout error");
    unit.reply({'l', 'a', 't', 'e'});
    std::this_thread::sleep_for(50ms); // the late reply is waiting on the socket

    // Takes effect on the socket already open. The second exchange must drop the waiting datagram,
    // or it would return "late" at once.
    tarnwick::settings::set_retry_timeout(2000);
    auto second = exchange(request);
    ASSERT_TRUE(unit.receive());
    unit.reply({'n', 'e', 'w'});
    EXPECT_EQ(second.get(), "new");
}

TEST_F(command_socket_test, no_retries_sends_nothing_and_times_out_at_once) {
    fake_unit unit(24);
    m_socket.open(unit.address());
    // The count is signed, and a negative one must act like 0: no send at all.
    for (std::int32_t count : {0, -1}) {
        tarnwick::settings::set_retry_count(count);
        EXPECT_EQ(exchange(request).get(), "error: timeout error");
    }
    EXPECT_FALSE(unit.receive(100ms));
}

TEST_F(command_socket_test, a_reply_longer_than_the_buffer_overflows) {
    fake_unit unit(25);
    open(unit, 1, 2000);
    // Room for 4 bytes holds the 3-byte request, so it is the 5-byte reply that overflows.
    auto result = exchange(request, 4);
    ASSERT_TRUE(unit.receive());
    unit.reply({1, 2, 3, 4, 5});
    EXPECT_EQ(result.get(), "error: buffer overflow");
}

TEST_F(command_socket_test, the_datagram_form_receives_the_reply_in_place) {
    fake_unit unit(26);
    open(unit, 1, 2000);
    tarnwick::mcm::buffer_pool pool;
    ASSERT_TRUE(pool.create(2048, 1));
    tarnwick::mcm::datagram d(pool.acquire());
    d.begin[0] = 0x00;
    d.begin[1] = 'C';
    d.begin[2] = 0x00;
    d.end = d.begin + 3;
    auto done = std::async(std::launch::async, [&] { m_socket.exchange(d); });
    EXPECT_EQ(unit.receive(), request);
    unit.reply({0x00, 'D', 0x00, 0x07, 0x08});
    // Must come before d is read: the other thread is then done with it, and an error is rethrown
    // here. The exchange moves d.end from the request's 3 bytes to the reply's 5.
    done.get();
    EXPECT_EQ(bytes(d.begin, d.end), (bytes{0x00, 'D', 0x00, 0x07, 0x08}));
}

TEST_F(command_socket_test, type_of_service_is_set_only_when_configured) {
    fake_unit unit(27);
    for (std::uint8_t tos : {std::uint8_t{0}, std::uint8_t{0xB8}}) {
        tarnwick::settings::set_mcm_tos_value(tos);
        command_socket socket;
        socket.open(unit.address());
        int value = -1;
        int length = sizeof value;
        ASSERT_EQ(getsockopt(socket.handle(), IPPROTO_IP, IP_TOS, reinterpret_cast<char*>(&value), &length),
                  0);
        EXPECT_EQ(value, tos);
    }
}

} // namespace
