#include "link_fixture.h"

#include <foundation/error.h>
#include <win/text.h>

#include <atomic>
#include <string>

namespace {

using namespace ryn_test;
using ryn::server_state;

constexpr std::uint32_t status_type = 0x28375629;
constexpr std::uint32_t updates_type = 0x56298332;
constexpr CLSID module_a = {0x12345678, 0x9ABC, 0xDEF0, {1, 2, 3, 4, 5, 6, 7, 8}};
constexpr CLSID module_b = {0xA0B0C0D0, 0x1111, 0x2222, {9, 8, 7, 6, 5, 4, 3, 2}};

struct record {
    CLSID module;
    bytes data;
};

const record marker = {GUID_NULL, {}};

bytes data_of(std::size_t size, std::uint8_t seed) {
    bytes data(size);
    for (std::size_t i = 0; i < size; ++i)
        data[i] = static_cast<std::byte>(seed + i * 7);
    return data;
}

// An updates datagram built from the wire layout; `count` other than -1 overrides the record count.
bytes updates_datagram(std::uint64_t first, const std::vector<record>& records, std::int64_t count = -1) {
    bytes d = {std::byte{0x32}, std::byte{0x83}, std::byte{0x29}, std::byte{0x56},
               std::byte{0x43}, std::byte{0x12}, std::byte{0x27}, std::byte{0x89}};
    append_le(d, first, 8);
    append_le(d, count >= 0 ? static_cast<std::uint64_t>(count) : records.size(), 4);
    append_le(d, 0, 4);
    for (const record& r : records) {
        append_le(d, r.module.Data1, 4);
        append_le(d, r.module.Data2, 2);
        append_le(d, r.module.Data3, 2);
        for (unsigned char b : r.module.Data4)
            d.push_back(static_cast<std::byte>(b));
        append_le(d, r.data.size(), 2);
        d.insert(d.end(), r.data.begin(), r.data.end());
    }
    return d;
}

bytes status_datagram(std::uint64_t sequence, std::uint32_t state) {
    bytes d;
    append_le(d, status_type, 4);
    append_le(d, 0x89271243, 4);
    append_le(d, sequence, 8);
    append_le(d, 0, 4);
    append_le(d, state, 4);
    append_le(d, 0, 8);
    return d;
}

std::u16string message_of(const error& e) {
    WCHAR text[512] = {};
    e.describe(text, std::size(text));
    return text;
}

class updates_test : public link_fixture {
protected:
    // A standby link on host 1 that takes updates from a fake active peer on host 2.
    void make_standby() {
        m_fake = std::make_unique<udp_peer>(loopback(2), m_port);
        m_link = make_link(1, {2});
        ASSERT_TRUE(m_fake->receive(status_type, 60000)); // the link's socket is open
    }

    void send(const bytes& datagram) { m_fake->send_to(loopback(1), m_port, datagram); }

    // The modules and sizes applied so far, in order.
    std::vector<std::pair<std::uint32_t, std::size_t>> applied() const {
        std::vector<std::pair<std::uint32_t, std::size_t>> result;
        for (const auto& u : m_link->host.applied())
            result.emplace_back(u.module.Data1, u.data.size());
        return result;
    }

    bool applied_count_is(std::size_t n) const { return m_link->host.applied().size() == n; }

    std::unique_ptr<udp_peer> m_fake;
    std::unique_ptr<test_link> m_link;
};

TEST_F(updates_test, append_refuses_with_a_clear_error_and_queues_nothing) {
    auto t = make_link(1, {}, false);
    ryn::redundancy_link& link = *t->link;
    EXPECT_THROW(link.append_update(module_a, data_of(10, 1)), ryn::not_active_source);
    EXPECT_EQ(message_of(ryn::not_active_source{}),
              u"unexpected source of redundant updates while not active!");
    EXPECT_EQ(link.counters().queued, 0u);

    link.set_local_state(server_state::active, true);
    try {
        link.append_update(module_a, data_of(1359, 1));
        ADD_FAILURE() << "an update that cannot be sent was queued";
    } catch (const ryn::update_too_large& e) {
        EXPECT_NE(message_of(e).find(u"1358"), std::u16string::npos);
    }
    EXPECT_EQ(link.sequence(), 0u);
    link.append_update(module_a, data_of(1358, 1));
    link.append_update(module_b, {});
    EXPECT_EQ(link.sequence(), 2u);
    EXPECT_EQ(link.counters().queued, 2u);
}

TEST_F(updates_test, an_active_server_with_unapplied_updates_refuses_appends) {
    make_standby();
    HANDLE gate = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    m_link->host.gate = gate;
    send(updates_datagram(0, {{module_a, data_of(3, 1)}, {module_a, data_of(4, 1)}}));
    ASSERT_TRUE(eventually([&] { return m_link->counters().received == 2; }));
    // Activated without waiting for drained, as only a faulty caller would.
    m_link->link->set_local_state(server_state::active, true);
    EXPECT_THROW(m_link->link->append_update(module_b, data_of(1, 1)), ryn::active_out_of_sync);
    EXPECT_EQ(message_of(ryn::active_out_of_sync{}), u"active system out of sync!");
    SetEvent(gate);
    ASSERT_TRUE(eventually([&] { return applied_count_is(2); }));
    m_link->link.reset();
    CloseHandle(gate);
}

// The receiving steps against hand-made messages; each ignored message is followed by a good one, whose
// effect shows that the ignored one was handled first.
TEST_F(updates_test, a_standby_appends_only_what_follows_its_own_updates) {
    make_standby();
    send(updates_datagram(0, {{module_a, data_of(1, 1)}, {module_b, data_of(2, 1)}, {module_a, {}}}));
    ASSERT_TRUE(eventually([&] { return applied_count_is(3); }));

    send(updates_datagram(5, {{module_a, data_of(50, 1)}}));   // a gap: 3 and 4 are missing
    send(updates_datagram(3, {{module_b, data_of(1, 1)}}, 2)); // records run past the end
    send(updates_datagram(3, {}));                             // nothing in it
    send(updates_datagram(2, {{module_a, data_of(9, 1)}, {module_b, data_of(3, 1)}})); // 2 again, 3 new
    ASSERT_TRUE(eventually([&] { return applied_count_is(4); }));
    send(updates_datagram(4, {{module_a, data_of(4, 1)}}));
    ASSERT_TRUE(eventually([&] { return applied_count_is(5); }));

    const std::vector<std::pair<std::uint32_t, std::size_t>> expected = {{module_a.Data1, 1},
                                                                         {module_b.Data1, 2},
                                                                         {module_a.Data1, 0},
                                                                         {module_b.Data1, 3},
                                                                         {module_a.Data1, 4}};
    EXPECT_EQ(applied(), expected);
    EXPECT_EQ(m_link->link->sequence(), 5u);
    EXPECT_EQ(m_link->host.applied()[3].data, data_of(3, 1));
}

// The state file and the status messages carry the number applied, not the number received.
TEST_F(updates_test, a_standby_advertises_only_what_it_applied) {
    make_standby();
    HANDLE gate = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    m_link->host.gate = gate;
    send(updates_datagram(0,
                          {{module_a, data_of(1, 1)}, {module_a, data_of(2, 1)}, {module_a, data_of(3, 1)}}));
    ASSERT_TRUE(eventually([&] { return m_link->counters().received == 3; }));
    EXPECT_EQ(m_link->link->sequence(), 0u);
    auto status = m_fake->receive(status_type, 60000);
    ASSERT_TRUE(status);
    EXPECT_EQ(read_le(status->data, 8, 8), 0u);
    EXPECT_NE(WaitForSingleObject(m_link->link->drained_event(), 0), WAIT_OBJECT_0);

    SetEvent(gate);
    ASSERT_TRUE(eventually([&] { return m_link->link->sequence() == 3; }));
    ASSERT_TRUE(eventually([&] {
        auto next = m_fake->receive(status_type, 60000);
        return next && read_le(next->data, 8, 8) == 3;
    }));
    EXPECT_TRUE(
        eventually([&] { return WaitForSingleObject(m_link->link->drained_event(), 0) == WAIT_OBJECT_0; }));
    m_link->link.reset();
    CloseHandle(gate);
}

// A reset marker puts the standby's numbers at the marker; the applier stops there until the
// synchronisation with that number is restored, and the realignment decides where it goes on.
TEST_F(updates_test, reset_marker_and_realignment) {
    struct realign_case {
        std::uint64_t stream;
        std::vector<std::size_t> applied_sizes; // sizes of the updates applied after the marker
        std::uint64_t sequence_after;
    };
    const realign_case cases[] = {
        {10, {11, 12, 13}, 14},
        {12, {13}, 14},
        {20, {}, 21},
        {5, {}, 6},
    };
    for (const realign_case& c : cases) {
        SCOPED_TRACE(testing::Message() << "stream number " << c.stream);
        make_standby();
        send(updates_datagram(0, {{module_a, data_of(1, 1)}}));
        ASSERT_TRUE(eventually([&] { return applied_count_is(1); }));
        // The marker is the second record: number 10.
        send(updates_datagram(9, {{module_a, data_of(9, 1)},
                                  marker,
                                  {module_b, data_of(11, 1)},
                                  {module_b, data_of(12, 1)},
                                  {module_b, data_of(13, 1)}}));
        ASSERT_TRUE(eventually(
            [&] { return WaitForSingleObject(m_link->link->marker_reached_event(), 0) == WAIT_OBJECT_0; }));
        ryn::update_counters counters = m_link->counters();
        EXPECT_EQ(counters.sequence, 10u);
        EXPECT_EQ(counters.next_to_apply, 10u);
        EXPECT_EQ(counters.received, 14u);
        EXPECT_TRUE(applied_count_is(1)) << "nothing after the marker before the synchronisation";

        m_link->link->realign_after_restore(c.stream);
        ASSERT_TRUE(eventually([&] { return applied_count_is(1 + c.applied_sizes.size()); }));
        ASSERT_TRUE(eventually([&] { return m_link->link->sequence() == c.sequence_after; }));
        std::vector<std::size_t> sizes;
        for (std::size_t i = 1; i < m_link->host.applied().size(); ++i)
            sizes.push_back(m_link->host.applied()[i].data.size());
        EXPECT_EQ(sizes, c.applied_sizes);
        EXPECT_NE(WaitForSingleObject(m_link->link->marker_reached_event(), 0), WAIT_OBJECT_0);
        m_link.reset();
        m_fake.reset();
        std::filesystem::remove(std::filesystem::path(m_dir.path()) / "state1");
    }
}

// The active server resends from the number a standby applied, so a marker may come again after its
// synchronisation was restored: that must not send the standby back to wait at it. A marker of another
// synchronisation does, even with a lower number (another active server after a switch).
TEST_F(updates_test, a_marker_that_comes_again_after_its_restore_changes_nothing) {
    make_standby();
    HANDLE marker_reached = m_link->link->marker_reached_event();
    auto at_marker = [&] { return WaitForSingleObject(marker_reached, 0) == WAIT_OBJECT_0; };
    send(updates_datagram(10, {marker, {module_a, data_of(11, 1)}}));
    ASSERT_TRUE(eventually(at_marker));
    m_link->link->realign_after_restore(10);
    ASSERT_TRUE(eventually([&] { return applied_count_is(1) && m_link->link->sequence() == 12; }));

    send(updates_datagram(10, {marker, {module_a, data_of(11, 1)}, {module_b, data_of(12, 1)}}));
    ASSERT_TRUE(eventually([&] { return applied_count_is(2) && m_link->link->sequence() == 13; }));
    EXPECT_FALSE(at_marker());

    send(updates_datagram(7, {marker}));
    ASSERT_TRUE(eventually(at_marker));
    EXPECT_EQ(m_link->counters().next_to_apply, 7u);
    EXPECT_EQ(m_link->link->sequence(), 7u);
}

// Datagrams above the format's 1400 bytes are refused whole, however well formed their records are.
TEST_F(updates_test, a_standby_refuses_updates_messages_over_1400_bytes) {
    make_standby();
    const bytes too_long = updates_datagram(0, {{module_a, data_of(1359, 1)}});
    ASSERT_EQ(too_long.size(), 1401u);
    send(too_long);
    // Many small records in one large datagram, as a flood would send them.
    send(updates_datagram(0, std::vector<record>(3000, {module_b, {}})));
    const bytes longest = updates_datagram(0, {{module_a, data_of(1358, 2)}});
    ASSERT_EQ(longest.size(), 1400u);
    send(longest);
    ASSERT_TRUE(eventually([&] { return applied_count_is(1); }));
    EXPECT_EQ(m_link->host.applied()[0].data, data_of(1358, 2));
    EXPECT_EQ(m_link->counters().received, 1u);
}

// A standby whose applier cannot keep up (it waits at a reset marker, or a module is slow) keeps at most
// 2048 updates and takes no more, however many arrive; once the applier goes on, what the active server
// resends from the standby's number is taken again, and nothing is lost or applied twice.
TEST_F(updates_test, a_standby_that_cannot_apply_keeps_a_bounded_queue_and_loses_nothing) {
    struct waiting_case {
        const char* name;
        bool at_marker; // else the applier is held in a module's call
    };
    const waiting_case cases[] = {{"waiting at a reset marker", true}, {"held by a slow module", false}};
    // Records of 18 bytes: 76 fill one message.
    constexpr std::size_t per_message = (1400 - 24) / 18;
    constexpr std::size_t messages = 32; // 2432 updates, more than the queue holds
    for (const waiting_case& c : cases) {
        SCOPED_TRACE(c.name);
        make_standby();
        HANDLE gate = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        std::uint64_t next = 0;
        if (c.at_marker) {
            send(updates_datagram(0, {marker}));
            ASSERT_TRUE(eventually([&] {
                return WaitForSingleObject(m_link->link->marker_reached_event(), 0) == WAIT_OBJECT_0;
            }));
            next = 1;
        } else {
            m_link->host.gate = gate;
        }
        const std::uint64_t first_update = next;
        for (std::size_t m = 0; m < messages; ++m) {
            send(updates_datagram(next, std::vector<record>(per_message, {module_a, {}})));
            next += per_message;
            // Paced, so that the socket's buffer drops nothing.
            if (m % 8 == 7)
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        // A standby's status message after the flood: once it has been seen, so has the flood before it.
        send(status_datagram(0, 1));
        ASSERT_TRUE(eventually([&] { return connected_to(*m_link, 2); }));
        ryn::update_counters counters = m_link->counters();
        EXPECT_LE(counters.queued, ryn::max_queued_updates);
        EXPECT_EQ(counters.received, ryn::max_queued_updates) << "the queue fills up to its bound";
        // It advertises what it applied, from which an active server resends.
        EXPECT_EQ(m_link->link->sequence(), 0u);

        if (c.at_marker)
            m_link->link->realign_after_restore(0);
        else
            SetEvent(gate);
        const std::uint64_t taken = counters.received;
        ASSERT_TRUE(eventually([&] { return m_link->link->sequence() == taken; }));
        // The active server resends from there to the end, in messages as before.
        for (std::uint64_t from = taken; from < next; from += per_message)
            send(updates_datagram(from, std::vector<record>(std::min<std::uint64_t>(per_message, next - from),
                                                            {module_a, {}})));
        EXPECT_TRUE(eventually([&] { return m_link->link->sequence() == next; }));
        EXPECT_EQ(m_link->host.applied().size(), next - first_update) << "each update applied once";
        m_link.reset();
        m_fake.reset();
        CloseHandle(gate);
        std::filesystem::remove(std::filesystem::path(m_dir.path()) / "state1");
    }
}

// The active server's messages, checked against the wire layout: records in order, at most 1400 bytes.
TEST_F(updates_test, the_active_server_sends_updates_messages_of_the_wire_layout) {
    udp_peer fake(loopback(2), m_port);
    auto t = make_link(1, {2}, false);
    t->link->set_local_state(server_state::active, true);
    ryn::redundancy_settings s = t->link->settings();
    s.enabled = true;
    t->link->write_settings(s);
    ASSERT_TRUE(fake.receive(status_type, 60000));
    fake.send_to(loopback(1), m_port, status_datagram(0, 1));
    ASSERT_TRUE(eventually([&] { return connected_to(*t, 2); }));

    {
        // Under the lock, so that one pass sees all three.
        std::lock_guard guard(t->link->mutex());
        t->link->append_update(module_a, data_of(5, 1));
        t->link->append_update(module_b, data_of(1358, 2));
        t->link->append_update(module_a, data_of(1358, 3));
    }
    const std::vector<bytes> expected = {
        updates_datagram(0, {{module_a, data_of(5, 1)}}),
        updates_datagram(1, {{module_b, data_of(1358, 2)}}),
        updates_datagram(2, {{module_a, data_of(1358, 3)}}),
    };
    // The first message holds only the first record: the second would pass 1400 bytes.
    std::vector<bytes> got;
    while (got.size() < 3) {
        auto d = fake.receive(updates_type, 60000);
        ASSERT_TRUE(d);
        EXPECT_LE(d->data.size(), 1400u);
        got.push_back(d->data);
    }
    EXPECT_EQ(got, expected);
    EXPECT_EQ(got[1].size(), 1400u);

    // The standby reports everything applied: the active server frees its queue.
    fake.send_to(loopback(1), m_port, status_datagram(3, 1));
    EXPECT_TRUE(eventually([&] { return t->counters().queued == 0; }));
}

TEST_F(updates_test, updates_appended_on_the_active_reach_the_standby_in_order) {
    // A peer counts as lost only after 20 s of silence here, not 2 s: a lost peer would make both sides
    // active, which this case is not about.
    m_retry_count = 100;
    auto a = make_link(1, {2}, false);
    a->link->set_local_state(server_state::active, true);
    ryn::redundancy_settings s = a->link->settings();
    s.enabled = true;
    a->link->write_settings(s);
    auto b = make_link(2, {1});
    ASSERT_TRUE(eventually([&] { return connected_to(*a, 2) && connected_to(*b, 1); }));

    constexpr std::size_t count = 300;
    for (std::size_t i = 0; i < count; ++i) {
        try {
            a->link->append_update(i % 2 ? module_a : module_b,
                                   data_of((i * 37) % 1359, static_cast<std::uint8_t>(i)));
        } catch (const error& e) {
            FAIL() << "update " << i << " refused: " << krx::platform::to_utf8(message_of(e));
        }
        if (i == count / 2) {
            EXPECT_THROW(a->link->append_update(module_a, data_of(5000, 0)), ryn::update_too_large);
        }
    }
    ASSERT_TRUE(eventually([&] { return b->host.applied().size() == count; }));
    const auto applied = b->host.applied();
    for (std::size_t i = 0; i < count; ++i) {
        ASSERT_EQ(applied[i].module, i % 2 ? module_a : module_b) << i;
        ASSERT_EQ(applied[i].data, data_of((i * 37) % 1359, static_cast<std::uint8_t>(i))) << i;
    }
    EXPECT_TRUE(eventually([&] { return b->link->sequence() == count && a->counters().queued == 0; }));
}

} // namespace
