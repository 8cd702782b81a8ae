// The switch-request listener and its requestors over real UDP on loopback (the listener and the relay on
// an address of the test's own), with a test client playing the relay and a double of the switch
// engine that the tests drive by hand. Resend intervals are short or long through the server's options;
// nothing asserts on elapsed time.
#include "pelp_client.h"

#include <inband/pelp.h>
#include <pelp_server.h>

#include <modulekit/socket_holder.h>
#include <win/synch.h>
#include <win/winsock2.h>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <vector>

namespace {

namespace pelp = onchannel::pelp;
using onchannel_test::arrival_ms;
using onchannel_test::client;
using onchannel_test::eventually;
using onchannel_test::listener_address;
using onchannel_test::loopback;
using bytes = std::vector<std::uint8_t>;

constexpr std::uint32_t known_remote = 0x0A000102;   // 10.0.1.2
constexpr std::uint32_t other_remote = 0x0A000103;   // 10.0.1.3
constexpr std::uint32_t unknown_remote = 0x0A0000FF; // 10.0.0.255

// Knows two remotes; holds every requestor handed to it until the test lets go, or answers at once.
class engine_double : public pelp::switch_engine {
public:
    // When set, every pending item is answered with it as soon as the requestor arrives.
    std::function<void(pelp::requestor&, const pelp::item&)> answer;

    bool resolve(pelp::item& record) override {
        return record.remote_address == known_remote || record.remote_address == other_remote;
    }

    void add_requestor(pelp::requestor_ref requestor) override {
        std::lock_guard lock(m_lock);
        ++m_added;
        if (answer) {
            for (const pelp::item& each : requestor->items()) {
                if (each.state == pelp::item_pending)
                    answer(*requestor.get(), each);
            }
            return;
        }
        m_held.push_back(std::move(requestor));
        m_arrived.notify_all();
    }

    // The next requestor handed over, waited for.
    pelp::requestor_ref take() {
        std::unique_lock lock(m_lock);
        if (!m_arrived.wait_for(lock, std::chrono::seconds(10), [this] { return !m_held.empty(); }))
            return {};
        pelp::requestor_ref taken = std::move(m_held.front());
        m_held.pop_front();
        return taken;
    }

    int added() {
        std::lock_guard lock(m_lock);
        return m_added;
    }

private:
    std::mutex m_lock;
    std::condition_variable m_arrived;
    std::deque<pelp::requestor_ref> m_held;
    int m_added = 0;
};

pelp::request_record record_for(std::uint32_t remote, std::uint32_t session, std::uint8_t flags = 0x29,
                                std::uint8_t application = 3) {
    return {flags, application, 1, 64000, remote, session, {0x0A000201}};
}

bytes request_bytes(std::uint16_t request_id, std::vector<pelp::request_record> records) {
    return pelp::write_request({request_id, std::move(records)});
}

pelp::reply reply_of(const std::optional<bytes>& datagram) {
    EXPECT_TRUE(datagram);
    if (!datagram)
        return {};
    const std::optional<pelp::reply> read = pelp::read_reply(*datagram);
    EXPECT_TRUE(read);
    return read.value_or(pelp::reply{});
}

class PelpServer : public ::testing::Test {
protected:
    void start(DWORD resend_interval_ms, std::size_t per_unit = 8, std::size_t in_all = 128) {
        pelp::server_options options;
        options.address = listener_address();
        options.port = 0;
        options.resend_interval_ms = resend_interval_ms;
        options.most_in_flight_per_unit = per_unit;
        options.most_in_flight = in_all;
        m_server.emplace(m_engine, options);
        ASSERT_TRUE(m_server->start());
        ASSERT_NE(m_server->bound_port(), 0);
    }

    sockaddr_in service() const { return loopback(listener_address(), m_server->bound_port()); }

    // Waits until every requestor is let go: no reply is being sent any more.
    void wait_requestors_gone() {
        ASSERT_TRUE(eventually([this] { return m_server->requestors() == 0; }));
    }

    // Everything that reached the client by now.
    std::vector<bytes> drain(client& relay) {
        std::vector<bytes> got;
        while (std::optional<bytes> datagram = relay.poll())
            got.push_back(*datagram);
        return got;
    }

    engine_double m_engine;
    std::optional<pelp::server> m_server;
};

TEST_F(PelpServer, RequestAnsweredThroughTheEngineWithInterimRepliesWhileSwitching) {
    start(1500);
    client relay;
    // A valid critical record and one naming no subnet.
    const bytes request =
        request_bytes(0x4321, {record_for(known_remote, 7), record_for(unknown_remote, 8, 0x09)});
    relay.send(request, service());
    pelp::requestor_ref held = m_engine.take();
    ASSERT_TRUE(held);
    EXPECT_EQ(held->state(), pelp::state_pending);
    const std::vector<pelp::item> items = held->items();
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].state, pelp::item_pending);
    EXPECT_EQ(items[1].state, pelp::item_failed);
    EXPECT_EQ(items[1].result, pelp::result_invalid);

    held->mark_in_progress(known_remote, 7);
    const bytes interim = {0x00, 0x81, 0x00, 0x02, 0x43, 0x21, 0x00, 0x00};
    EXPECT_EQ(relay.receive(), interim);
    // A repeat while switching gets the interim reply again and no second switch.
    relay.send(request, service());
    EXPECT_EQ(relay.receive(), interim);
    EXPECT_EQ(m_engine.added(), 1);

    held->succeed_with(known_remote, 7, 48000);
    const std::optional<bytes> final_reply = relay.receive();
    const bytes expected = {
        0x00, 0x81, 0x00, 0x02, 0x43, 0x21, 0x02, 0x02,                         // status 2, two records
        0x00, 0x00, 0x00, 0x00, 0xBB, 0x80, 0x0A, 0x00, 0x01, 0x02, 0x00, 0x00, // 0, 48000, remote,
        0x00, 0x07, 0x01, 0x0A, 0x00, 0x02, 0x01,                               // session 7, destination
        0x00, 0x40, 0x00, 0x00, 0x00, 0x00, 0x0A, 0x00, 0x00, 0xFF, 0x00, 0x00, // 64, 0, remote,
        0x00, 0x08, 0x01, 0x0A, 0x00, 0x02, 0x01,                               // session 8, destination
    };
    EXPECT_EQ(final_reply, expected);
    relay.send(pelp::write_ack(0x4321), relay.last_sender());
    held.reset();
    wait_requestors_gone();
    EXPECT_EQ(m_server->reply_sends(), 1u);
    EXPECT_TRUE(drain(relay).empty());
}

TEST_F(PelpServer, RequestsAreKnownBySenderAndRequestId) {
    start(1500);
    client first;
    client second;
    const bytes request = request_bytes(0x0101, {record_for(known_remote, 1)});
    first.send(request, service());
    pelp::requestor_ref one = m_engine.take();
    ASSERT_TRUE(one);
    // The same request id from another port, and another id from the same port, are requests of their own.
    second.send(request, service());
    pelp::requestor_ref two = m_engine.take();
    first.send(request_bytes(0x0102, {record_for(known_remote, 1)}), service());
    pelp::requestor_ref three = m_engine.take();
    ASSERT_TRUE(two);
    ASSERT_TRUE(three);
    EXPECT_EQ(m_engine.added(), 3);
    EXPECT_EQ(m_server->requestors(), 3u);
    EXPECT_EQ(ntohs(two->sender().sin_port), second.port());
    EXPECT_EQ(three->request_id(), 0x0102);
    one.reset();
    two.reset();
    three.reset();
    wait_requestors_gone();
    // Let go, the same triple is a new request.
    first.send(request, service());
    EXPECT_TRUE(m_engine.take());
    EXPECT_EQ(m_engine.added(), 4);
}

TEST_F(PelpServer, UnacknowledgedFinalReplyGoesOutExactlyThreeTimes) {
    start(50);
    m_engine.answer = [](pelp::requestor& requestor, const pelp::item& item) {
        requestor.fail_bandwidth(item.remote_address, item.session_id);
    };
    client relay;
    relay.send(request_bytes(7, {record_for(known_remote, 1), record_for(other_remote, 2)}), service());
    ASSERT_TRUE(eventually([this] { return m_server->reply_sends() == 3; }));
    wait_requestors_gone();
    const std::vector<bytes> got = drain(relay);
    ASSERT_EQ(got.size(), 3u);
    for (const bytes& each : got) {
        EXPECT_EQ(each, got[0]);
        const pelp::reply read = reply_of(each);
        EXPECT_EQ(read.status, pelp::status_all_failed);
        ASSERT_EQ(read.records.size(), 2u);
        EXPECT_EQ(read.records[0].result, pelp::result_insufficient_bandwidth);
    }
}

TEST_F(PelpServer, OnlyTheSendersProperAcknowledgementStopsTheResending) {
    struct row {
        const char* what;
        bool from_sender;
        bytes ack;
        std::uint64_t sends;
    };
    const std::uint16_t id = 0x0102;
    const row rows[] = {
        {"proper", true, {0x00, 0x82, 0x02, 0x00, 0x02, 0x01}, 1},
        {"proper words, another port", false, {0x00, 0x82, 0x02, 0x00, 0x02, 0x01}, 3},
        {"big-endian words", true, {0x00, 0x82, 0x00, 0x02, 0x01, 0x02}, 3},
        {"another request id", true, {0x00, 0x82, 0x02, 0x00, 0x03, 0x01}, 3},
        {"version 1", true, {0x00, 0x82, 0x01, 0x00, 0x02, 0x01}, 3},
        {"six bytes of anything", true, {0x01, 0x02, 0x03, 0x04, 0x05, 0x06}, 3},
    };
    for (const row& each : rows) {
        SCOPED_TRACE(each.what);
        // The proper one must land within the interval; the others go unheeded whatever the interval.
        start(each.sends == 1 ? 5000 : 200);
        m_engine.answer = [](pelp::requestor& requestor, const pelp::item& item) {
            requestor.succeed_with(item.remote_address, item.session_id, 9600);
        };
        client relay;
        client stranger;
        relay.send(request_bytes(id, {record_for(known_remote, 3)}), service());
        const pelp::reply first = reply_of(relay.receive());
        EXPECT_EQ(first.status, pelp::status_all_succeeded);
        (each.from_sender ? relay : stranger).send(each.ack, relay.last_sender());
        wait_requestors_gone();
        EXPECT_EQ(m_server->reply_sends(), each.sends);
        EXPECT_EQ(drain(relay).size() + 1, each.sends);
        m_server.reset();
    }
}

TEST_F(PelpServer, RelayResendToTheReplySocketGivesAnImmediateResend) {
    // No second send could come from the interval within the test.
    start(600000);
    m_engine.answer = [](pelp::requestor& requestor, const pelp::item& item) {
        requestor.succeed(item.remote_address, item.session_id);
    };
    client relay;
    const bytes request = request_bytes(0x0777, {record_for(known_remote, 5)});
    relay.send(request, service());
    const std::optional<bytes> first = relay.receive();
    ASSERT_TRUE(first);
    // The relay, having waited out an interim reply, sends its request to where the replies come from.
    relay.send(request, relay.last_sender());
    EXPECT_EQ(relay.receive(), first);
    relay.send(pelp::write_ack(0x0777), relay.last_sender());
    wait_requestors_gone();
    EXPECT_EQ(m_server->reply_sends(), 2u);
}

TEST_F(PelpServer, FailedRequestsAnsweredAtOnceAndOnEveryRepeat) {
    start(600000);
    struct row {
        const char* what;
        std::vector<pelp::request_record> records;
        std::uint8_t status;
        std::vector<std::uint16_t> results;
    };
    const row rows[] = {
        {"no records", {}, pelp::status_all_succeeded, {}},
        {"one record naming no subnet", {record_for(unknown_remote, 1)}, pelp::status_all_failed, {64}},
        {"load switch with a session id",
         {record_for(known_remote, 9, 0x29, 0)},
         pelp::status_all_failed,
         {64}},
        {"critical record failed, the other never switched",
         {record_for(unknown_remote, 1, 0x21), record_for(known_remote, 2)},
         pelp::status_all_failed,
         {64, 16}},
    };
    std::uint16_t id = 100;
    for (const row& each : rows) {
        SCOPED_TRACE(each.what);
        client relay;
        const bytes request = request_bytes(++id, each.records);
        relay.send(request, service());
        const pelp::reply read = reply_of(relay.receive());
        EXPECT_EQ(read.request_id, id);
        EXPECT_EQ(read.status, each.status);
        std::vector<std::uint16_t> results;
        for (const pelp::reply_record& record : read.records)
            results.push_back(record.result);
        EXPECT_EQ(results, each.results);
        if (each.status == pelp::status_all_failed) {
            relay.send(request, service());
            EXPECT_EQ(reply_of(relay.receive()).status, each.status);
        }
    }
    EXPECT_EQ(m_engine.added(), 0);
}

TEST_F(PelpServer, NewRequestsBeyondTheBoundsInFlightAreRefusedAtOnce) {
    enum outcome { taken, answered, refused };
    struct row {
        const char* what;
        std::size_t per_unit;
        std::size_t in_all;
        // The records of each request in turn (remote addresses), and what becomes of it.
        std::vector<std::pair<std::vector<std::uint32_t>, outcome>> requests;
    };
    const row rows[] = {
        {"per unit",
         2,
         10,
         {{{known_remote}, taken},
          {{known_remote}, taken},
          {{known_remote}, refused},
          {{other_remote}, taken},
          {{other_remote, known_remote}, refused}}},
        {"in all",
         10,
         3,
         {{{known_remote}, taken}, {{other_remote}, taken}, {{}, answered}, {{known_remote}, refused}}},
    };
    for (const row& each : rows) {
        SCOPED_TRACE(each.what);
        start(600000, each.per_unit, each.in_all);
        client relay;
        std::vector<pelp::requestor_ref> held;
        std::uint16_t id = 0;
        std::uint64_t refusals = 0;
        bytes last_refused;
        for (const auto& [remotes, expected] : each.requests) {
            std::vector<pelp::request_record> records;
            ++id;
            for (const std::uint32_t remote : remotes)
                records.push_back(record_for(remote, id));
            const bytes request = request_bytes(id, records);
            relay.send(request, service());
            if (expected == taken) {
                held.push_back(m_engine.take());
                ASSERT_TRUE(held.back());
                continue;
            }
            const pelp::reply read = reply_of(relay.receive());
            EXPECT_EQ(read.request_id, id);
            if (expected == answered) {
                EXPECT_EQ(read.status, pelp::status_all_succeeded);
                continue;
            }
            // Every record refused, nothing granted.
            ++refusals;
            last_refused = request;
            EXPECT_EQ(read.status, pelp::status_all_failed);
            ASSERT_EQ(read.records.size(), records.size());
            for (std::size_t index = 0; index < records.size(); ++index) {
                EXPECT_EQ(read.records[index].result, pelp::result_refused);
                EXPECT_EQ(read.records[index].granted, 0u);
                EXPECT_EQ(read.records[index].remote_address, records[index].remote_address);
                EXPECT_EQ(read.records[index].session_id, records[index].session_id);
            }
        }
        EXPECT_EQ(m_server->refused(), refusals);
        // Once the first request is let go, the last refused one, repeated, is taken up.
        held.front().reset();
        relay.send(last_refused, service());
        held.push_back(m_engine.take());
        EXPECT_TRUE(held.back());
        EXPECT_EQ(m_server->refused(), refusals);
        EXPECT_TRUE(drain(relay).empty());
        held.clear();
        m_server.reset();
    }
}

TEST_F(PelpServer, BadDatagramsGetNoAnswerAndTheListenerLivesOn) {
    start(600000);
    client relay;
    bytes valid = request_bytes(0x0505, {record_for(unknown_remote, 1)});
    bytes reply_kind = valid;
    reply_kind[1] = 0x81;
    bytes version_one = valid;
    version_one[3] = 0x01;
    bytes past_end = valid;
    past_end[6] = 2;
    bytes destinations_past_end = valid;
    destinations_past_end[7 + 18] = 2;
    bytes oversize = request_bytes(0x0506, {});
    oversize.resize(pelp::largest_datagram + 1, 0);
    struct row {
        const char* what;
        bytes datagram;
    };
    const row rows[] = {
        {"empty", {}},
        {"a reply", reply_kind},
        {"version 1", version_one},
        {"a record more than it holds", past_end},
        {"destinations past its end", destinations_past_end},
        {"longer than 1492 bytes", oversize},
        {"an acknowledgement", pelp::write_ack(0x0505)},
    };
    for (const row& each : rows) {
        SCOPED_TRACE(each.what);
        const std::uint64_t before = m_server->dropped();
        relay.send(each.datagram, service());
        ASSERT_TRUE(eventually([&] { return m_server->dropped() == before + 1; }));
    }
    // Another loopback address is no sender of requests.
    client stranger(listener_address() + 1);
    const std::uint64_t before = m_server->dropped();
    stranger.send(valid, service());
    ASSERT_TRUE(eventually([&] { return m_server->dropped() == before + 1; }));
    EXPECT_FALSE(stranger.poll());

    relay.send(valid, service());
    EXPECT_EQ(reply_of(relay.receive()).status, pelp::status_all_failed);
    // Nothing else came before the answer: each bad datagram went unanswered.
    EXPECT_TRUE(drain(relay).empty());
    EXPECT_EQ(m_server->requestors(), 1u);
}

TEST_F(PelpServer, PortInUseLeavesTheListenerDownAndStopEndsItAtOnce) {
    client holder(listener_address());
    pelp::server_options options;
    options.address = listener_address();
    options.port = holder.port();
    pelp::server taken(m_engine, options);
    EXPECT_FALSE(taken.start());
    EXPECT_EQ(taken.bound_port(), 0);

    start(1500);
    m_server->stop();
    EXPECT_EQ(m_server->bound_port(), 0);
    // Started again, it answers.
    ASSERT_TRUE(m_server->start());
    client relay;
    relay.send(request_bytes(1, {}), service());
    EXPECT_EQ(reply_of(relay.receive()).status, pelp::status_all_succeeded);
}

} // namespace
