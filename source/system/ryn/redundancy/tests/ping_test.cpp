#include "link_fixture.h"

#include <win/text.h>

#include <atomic>
#include <thread>

namespace {

using namespace ryn_test;
using ryn::server_state;

// A status datagram built from the wire layout, byte by byte.
bytes status_datagram(std::uint64_t sequence, std::uint32_t priority, std::uint32_t status,
                      std::uint32_t flags, std::size_t payload_size = 24) {
    bytes d = {std::byte{0x29}, std::byte{0x56}, std::byte{0x37}, std::byte{0x28},
               std::byte{0x43}, std::byte{0x12}, std::byte{0x27}, std::byte{0x89}};
    append_le(d, sequence, 8);
    append_le(d, priority, 4);
    append_le(d, status, 4);
    append_le(d, flags, 4);
    append_le(d, 0, 4);
    d.resize(8 + payload_size, std::byte{0});
    return d;
}

constexpr std::uint32_t status_type = 0x28375629;

using ping_test = link_fixture;

TEST_F(ping_test, status_message_bytes_and_a_peer_that_answers) {
    udp_peer fake(loopback(2), m_port);
    std::atomic<int> status_events{0};
    auto t = make_link(1, {2}, false);
    t->link->on_status_changed = [&] { ++status_events; };
    {
        std::lock_guard guard(t->link->mutex());
        t->link->file().set_sequence(0x1122334455667788);
        t->link->set_local_state(server_state::standby, true);
    }
    ryn::redundancy_settings s = t->link->settings();
    s.priority = 0x01020304;
    s.enabled = true;
    t->link->write_settings(s);

    const auto sent = fake.receive(status_type, 60000);
    ASSERT_TRUE(sent);
    EXPECT_EQ(sent->from, loopback(1));
    EXPECT_EQ(sent->data, status_datagram(0x1122334455667788, 0x01020304, 1, 1));

    // An active peer that was active before: it connects, the local was-active flag goes.
    fake.send_to(loopback(1), m_port, status_datagram(77, 5, 0, 1));
    ASSERT_TRUE(eventually([&] { return connected_to(*t, 2); }));
    EXPECT_EQ(t->link->peers()[0].state, server_state::active);
    EXPECT_FALSE(t->link->was_active());
    EXPECT_GE(status_events.load(), 1);
    std::lock_guard guard(t->link->mutex());
    const ryn::peer_entry entry = t->link->file().peer(0);
    EXPECT_EQ(entry.sequence(), 77u);
    EXPECT_EQ(entry.priority(), 5u);
    EXPECT_EQ(entry.next_to_send(), 77u);
    EXPECT_EQ(entry.missed(), 0u);
    EXPECT_FALSE(entry.awaiting());
}

// Datagrams that must change nothing. After each, a good message from another peer (sent later on the
// same loopback, so handled later) shows that the bad one was handled.
TEST_F(ping_test, malformed_or_foreign_status_changes_nothing) {
    udp_peer peer2(loopback(2), m_port);
    udp_peer peer3(loopback(3), m_port);
    udp_peer stranger(loopback(4), m_port);
    auto t = make_link(1, {2, 3});
    bytes wrong_kind = status_datagram(9, 0, 0, 0);
    wrong_kind[4] = std::byte{0x44};
    struct bad_case {
        const char* name;
        const udp_peer& from;
        bytes datagram;
    };
    const bad_case cases[] = {
        {"payload of 23 bytes", peer2, status_datagram(9, 0, 0, 0, 23)},
        {"payload of 25 bytes", peer2, status_datagram(9, 0, 0, 0, 25)},
        {"unknown kind word", peer2, wrong_kind},
        {"shorter than a header", peer2, bytes(7, std::byte{0x29})},
        {"address not in the table", stranger, status_datagram(9, 0, 0, 0)},
    };
    // The link's socket is open once its first status message came.
    ASSERT_TRUE(peer3.receive(status_type, 60000));
    std::uint64_t sentinel = 0;
    for (const bad_case& c : cases) {
        SCOPED_TRACE(c.name);
        c.from.send_to(loopback(1), m_port, c.datagram);
        peer3.send_to(loopback(1), m_port, status_datagram(++sentinel, 0, 1, 0));
        ASSERT_TRUE(eventually([&] {
            std::lock_guard guard(t->link->mutex());
            return t->link->file().peer(1).sequence() == sentinel;
        }));
        std::lock_guard guard(t->link->mutex());
        const ryn::peer_entry entry = t->link->file().peer(0);
        EXPECT_FALSE(entry.connected());
        EXPECT_EQ(entry.sequence(), 0u);
        EXPECT_EQ(entry.priority(), 0xFFFFFFFFu);
        EXPECT_EQ(t->link->file().peer_count(), 2u);
        EXPECT_EQ(entry.state(), ryn::state_bits_standby);
    }
    EXPECT_TRUE(t->activation_requests().empty());
}

TEST_F(ping_test, active_and_standby_exchange_status_and_the_standby_takes_over) {
    m_retry_delay = 50;
    m_retry_count = 4;
    auto a = make_link(1, {2}, false);
    a->link->set_local_state(server_state::active, true);
    {
        ryn::redundancy_settings s = a->link->settings();
        s.enabled = true;
        a->link->write_settings(s);
    }
    auto b = make_link(2, {1});
    ASSERT_TRUE(eventually([&] { return connected_to(*a, 2) && connected_to(*b, 1); }));
    EXPECT_EQ(a->link->peers()[0].state, server_state::standby);
    EXPECT_EQ(b->link->peers()[0].state, server_state::active);
    EXPECT_EQ(b->link->local_state(), server_state::standby);
    EXPECT_TRUE(b->activation_requests().empty());
    EXPECT_TRUE(a->deactivation_requests().empty());

    // The active server stops: after RetryCount unanswered status messages the standby takes over.
    a.reset();
    ASSERT_TRUE(eventually([&] { return b->link->local_state() == server_state::active; }));
    EXPECT_EQ(b->activation_requests(),
              std::vector<SERVICE_DEACTIVATE_REASON>{SERVICE_DEACTIVATE_AUTOMATIC_SWITCH});
    EXPECT_FALSE(connected_to(*b, 1));
    EXPECT_EQ(b->link->peers()[0].state, server_state::standby) << "a lost peer shows as standby";
}

TEST_F(ping_test, two_active_servers_fall_into_contention) {
    auto a = make_link(1, {2}, false);
    auto b = make_link(2, {1}, false);
    for (test_link* t : {a.get(), b.get()}) {
        t->link->set_local_state(server_state::active, true);
        ryn::redundancy_settings s = t->link->settings();
        s.enabled = true;
        t->link->write_settings(s);
    }
    for (test_link* t : {a.get(), b.get()}) {
        ASSERT_TRUE(eventually([&] { return t->link->local_state() == server_state::contention; }));
        EXPECT_EQ(t->deactivation_requests().at(0), SERVICE_DEACTIVATE_AUTOMATIC_SWITCH);
        EXPECT_FALSE(t->link->was_active());
    }
    // Contention stays until an operator clears it.
    EXPECT_TRUE(a->link->clear_contention());
    EXPECT_EQ(a->link->local_state(), server_state::standby);
}

// Answers every status message of the link with its own status until it goes: a standby by default.
class status_responder {
public:
    status_responder(std::uint16_t port, std::uint32_t n, std::uint32_t priority, std::uint32_t status = 1,
                     std::uint32_t flags = 0)
        : m_peer(loopback(n), port), m_thread([this, port, priority, status, flags] {
              while (!m_stop)
                  if (m_peer.receive(status_type, 50))
                      m_peer.send_to(loopback(1), port, status_datagram(0, priority, status, flags));
          }) {}
    ~status_responder() {
        m_stop = true;
        m_thread.join();
    }

private:
    std::atomic<bool> m_stop{false};
    udp_peer m_peer;
    std::thread m_thread;
};

// A status no server writes of itself, sent from a connected standby peer's address, is refused and traced:
// the active server stays active and the peer's picture stays as its real statuses made it. A status a
// real peer can send (active with its was-active flag) still brings contention.
TEST_F(ping_test, an_active_server_refuses_statuses_no_peer_can_send) {
    struct spoof_case {
        const char* name;
        std::uint32_t status;
        std::uint32_t flags;
        bool refused;
    };
    const spoof_case cases[] = {
        {"active without the was-active flag", 0, 0, true},
        {"state 3", 3, 0, true},
        {"state 3 in a status word with more bits", 0xFF00'0003, 1, true},
        {"contention with the was-active flag", 2, 1, true},
        {"active with the was-active flag", 0, 1, false},
    };
    for (const spoof_case& c : cases) {
        SCOPED_TRACE(c.name);
        status_responder standby(m_port, 2, 7);
        udp_peer spoofer(loopback(2), 0); // the peer's address, another port
        auto t = make_link(1, {2}, false);
        std::mutex lock;
        std::vector<std::u16string> traces;
        {
            std::lock_guard guard(t->link->mutex());
            t->link->on_trace = [&](const std::u16string& text) {
                std::lock_guard trace_guard(lock);
                traces.push_back(text);
            };
        }
        auto traced = [&] {
            std::lock_guard guard(lock);
            return traces;
        };
        t->link->set_local_state(server_state::active, true);
        ryn::redundancy_settings s = t->link->settings();
        s.enabled = true;
        t->link->write_settings(s);
        ASSERT_TRUE(eventually([&] { return connected_to(*t, 2); }));

        spoofer.send_to(loopback(1), m_port, status_datagram(0, 7, c.status, c.flags));
        if (c.refused) {
            ASSERT_TRUE(eventually([&] { return !traced().empty(); }));
            EXPECT_EQ(traced()[0].rfind(
                          u"Redundancy: refused a status message from " + loopback_text(2) + u": ", 0),
                      0u);
            EXPECT_EQ(traced()[0].back(), u'\n');
            EXPECT_EQ(t->link->local_state(), server_state::active);
            EXPECT_TRUE(t->deactivation_requests().empty());
            EXPECT_EQ(t->link->peers()[0].state, server_state::standby);
        } else {
            ASSERT_TRUE(eventually([&] { return t->link->local_state() == server_state::contention; }));
            EXPECT_EQ(t->deactivation_requests(),
                      std::vector<SERVICE_DEACTIVATE_REASON>{SERVICE_DEACTIVATE_AUTOMATIC_SWITCH});
            EXPECT_TRUE(traced().empty());
        }
        t.reset();
        std::filesystem::remove(std::filesystem::path(m_dir.path()) / "state1");
    }
}

// A flood of statuses no server writes, with one peer's address: ten are traced, then one line says the rest
// are counted, and the count is traced when the link stops. Another peer's refused status keeps its line.
TEST_F(ping_test, refused_statuses_are_traced_within_a_bound_per_peer_and_the_rest_counted) {
    std::mutex lock;
    std::vector<std::u16string> traces;
    const auto refusal_lines = [&] {
        std::lock_guard guard(lock);
        std::vector<std::u16string> lines;
        for (const std::u16string& line : traces)
            if (line.find(u"refused") != std::u16string::npos)
                lines.push_back(line);
        return lines;
    };
    udp_peer spoofer(loopback(2), 0);
    udp_peer peer3(loopback(3), m_port);
    auto t = make_link(1, {2, 3});
    {
        std::lock_guard guard(t->link->mutex());
        t->link->on_trace = [&](const std::u16string& text) {
            std::lock_guard trace_guard(lock);
            traces.push_back(text);
        };
    }
    ASSERT_TRUE(peer3.receive(status_type, 60000));
    // Sent in rounds, each ended by a good status of the other peer that shows the round was handled, so
    // that no datagram is lost to a full receive buffer.
    constexpr int rounds = 20;
    constexpr int per_round = 25;
    std::uint64_t sentinel = 0;
    for (int round = 0; round < rounds; ++round) {
        for (int i = 0; i < per_round; ++i)
            spoofer.send_to(loopback(1), m_port, status_datagram(9, 0, 3, 0));
        peer3.send_to(loopback(1), m_port, status_datagram(++sentinel, 0, 1, 0));
        ASSERT_TRUE(eventually([&] {
            std::lock_guard guard(t->link->mutex());
            return t->link->file().peer(1).sequence() == sentinel;
        }));
    }
    const std::u16string from2 = u"Redundancy: refused a status message from " + loopback_text(2) + u": ";
    const std::u16string from3 = u"Redundancy: refused a status message from " + loopback_text(3) + u": ";
    const std::u16string counted = u"Redundancy: refused status messages from " + loopback_text(2) +
                                   u" are traced at most 10 per 60000 ms; the rest are counted.\n";
    std::vector<std::u16string> lines = refusal_lines();
    ASSERT_EQ(lines.size(), 11u) << krx::platform::to_utf8(lines.empty() ? u"" : lines.back());
    for (std::size_t i = 0; i < 10; ++i)
        EXPECT_EQ(lines[i].rfind(from2, 0), 0u) << krx::platform::to_utf8(lines[i]);
    EXPECT_EQ(lines[10], counted);

    udp_peer spoofer3(loopback(3), 0);
    spoofer3.send_to(loopback(1), m_port, status_datagram(9, 0, 3, 0));
    ASSERT_TRUE(eventually([&] { return refusal_lines().size() == 12; }));
    EXPECT_EQ(refusal_lines()[11].rfind(from3, 0), 0u) << krx::platform::to_utf8(refusal_lines()[11]);

    t->link->stop();
    lines = refusal_lines();
    ASSERT_EQ(lines.size(), 13u);
    EXPECT_EQ(lines[12], u"Redundancy: " + krx::platform::to_utf16(std::to_string(rounds * per_round - 10)) +
                             u" refused status messages from " + loopback_text(2) + u" were not traced.\n");
    t.reset();
}

// When the active peer is lost, a standby takes over only if every standby peer still connected has a
// Priority not lower than its own, both signed: 0xFFFFFFFF is -1 and wins over 0.
TEST_F(ping_test, takeover_after_a_lost_active_peer_follows_the_priorities) {
    struct priority_case {
        std::uint32_t local;
        std::uint32_t other_standby;
        bool takes_over;
    };
    const priority_case cases[] = {
        {0xFFFFFFFF, 0, true},
        {0, 0xFFFFFFFF, false},
        {3, 3, true},
        {4, 3, false},
    };
    m_retry_delay = 50;
    m_retry_count = 4;
    for (const priority_case& c : cases) {
        SCOPED_TRACE(testing::Message() << "local " << c.local << ", other " << c.other_standby);
        status_responder other(m_port, 3, c.other_standby);
        // The active peer answers until both peers are seen, however slowly the link gets to the
        // standby one: a single answer would be lost again after a few retries.
        auto active = std::make_unique<status_responder>(m_port, 2, 0, 0, 1);
        auto t = make_link(1, {2, 3}, false);
        ryn::redundancy_settings s = t->link->settings();
        s.priority = c.local;
        s.enabled = true;
        t->link->write_settings(s);
        ASSERT_TRUE(eventually([&] { return connected_to(*t, 2) && connected_to(*t, 3); }));
        // The active peer falls silent.
        active.reset();
        ASSERT_TRUE(eventually([&] { return !connected_to(*t, 2); }));
        ASSERT_TRUE(connected_to(*t, 3));
        EXPECT_EQ(t->link->local_state(), c.takes_over ? server_state::active : server_state::standby);
    }
}

} // namespace
