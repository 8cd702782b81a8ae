#include "link_fixture.h"

#include <foundation/error.h>

#include <atomic>
#include <optional>

namespace {

using namespace ryn_test;
using ryn::server_state;

constexpr std::uint32_t status_type = 0x28375629;

bytes le(std::uint64_t value, int size) {
    bytes b;
    append_le(b, value, size);
    return b;
}

bytes stream_of(std::uint64_t sequence, std::size_t body_size) {
    bytes content = le(sequence, 8);
    for (std::size_t i = 0; i < body_size; ++i)
        content.push_back(static_cast<std::byte>(i * 13));
    return content;
}

bytes status_datagram(std::uint64_t sequence, std::uint32_t state) {
    bytes d = le(status_type, 4);
    append_le(d, 0x89271243, 4);
    append_le(d, sequence, 8);
    append_le(d, 0, 4);
    append_le(d, state, 4);
    append_le(d, 0, 8);
    return d;
}

bool folder_is_empty(const std::filesystem::path& folder) {
    return std::filesystem::is_empty(folder);
}

class sync_test : public link_fixture {
protected:
    // A link on host 1 with peer host 2 and its listener.
    std::unique_ptr<test_link> make_listening(bool enabled = true, ryn::link_options options = {}) {
        auto t = make_link(1, {2}, enabled, options);
        t->link->start_sync_listener();
        return t;
    }

    // An active link on host 1 with peer host 2.
    std::unique_ptr<test_link> make_active(ryn::link_options options = {}) {
        auto t = make_link(1, {2}, false, options);
        t->link->set_local_state(server_state::active, true);
        ryn::redundancy_settings s = t->link->settings();
        s.enabled = true;
        t->link->write_settings(s);
        return t;
    }

    // Connects from host n to the link's listener.
    tcp_connection connect_from(std::uint32_t n) {
        tcp_connection c = tcp_connection::connect(loopback(n), loopback(1), m_port);
        EXPECT_TRUE(c.valid());
        return c;
    }
};

// Who gets an answer: only a configured peer while Enabled is set; an active server answers E_UNEXPECTED.
TEST_F(sync_test, the_listener_answers_by_source_and_state) {
    struct answer_case {
        const char* name;
        bool enabled;
        std::uint32_t from;
        bool active;
        std::optional<bytes> answer; // nothing: closed without a word
    };
    const answer_case cases[] = {
        {"configured standby", true, 2, false, le(0, 4)},
        {"active server", true, 2, true,
         bytes{std::byte{0xFF}, std::byte{0xFF}, std::byte{0x00}, std::byte{0x80}}},
        {"address not configured", true, 3, false, std::nullopt},
        {"redundancy disabled", false, 2, false, std::nullopt},
    };
    for (const answer_case& c : cases) {
        SCOPED_TRACE(c.name);
        auto t = make_listening(c.enabled);
        if (c.active)
            t->link->set_local_state(server_state::active, true);
        tcp_connection client = connect_from(c.from);
        if (c.answer) {
            EXPECT_EQ(client.receive(4, 60000), c.answer);
        } else {
            const std::optional<bytes> rest = client.receive_to_end(60000);
            ASSERT_TRUE(rest) << "the connection stays open";
            EXPECT_TRUE(rest->empty());
        }
        if (c.active) {
            EXPECT_EQ(client.receive_to_end(60000), bytes{});
            EXPECT_EQ(t->link->local_state(), server_state::active);
        }
        EXPECT_THROW(t->link->start_sync_listener(), ryn::sync_listener_running);
        t.reset();
        std::filesystem::remove(std::filesystem::path(m_dir.path()) / "state1");
    }
}

TEST_F(sync_test, an_incoming_stream_is_restored_once_and_a_stale_one_is_dropped) {
    udp_peer active(loopback(2), m_port);
    auto t = make_listening();
    // The reset marker of the synchronisation, number 0, comes first as an update.
    ASSERT_TRUE(active.receive(status_type, 60000));
    bytes marker = le(0x56298332, 4);
    append_le(marker, 0x89271243, 4);
    append_le(marker, 0, 8);
    append_le(marker, 1, 4);
    append_le(marker, 0, 4);
    marker.resize(marker.size() + 18, std::byte{0});
    active.send_to(loopback(1), m_port, marker);
    ASSERT_TRUE(
        eventually([&] { return WaitForSingleObject(t->link->marker_reached_event(), 0) == WAIT_OBJECT_0; }));
    const bytes content = stream_of(0, 70000);
    {
        tcp_connection client = connect_from(2);
        ASSERT_EQ(client.receive(4, 60000), le(0, 4));
        bytes message = le(content.size(), 8);
        message.insert(message.end(), content.begin(), content.end());
        ASSERT_TRUE(client.send_all(message));
    }
    ASSERT_TRUE(eventually([&] { return t->host.restored().size() == 1; }));
    EXPECT_EQ(t->host.restored()[0], content);
    EXPECT_TRUE(eventually([&] { return t->link->sequence() == 1; })) << "realigned past the stream";

    // Number 0 is below N now: dropped, and the sender saw an ordinary transfer. The first transfer's
    // thread may still hold the one incoming slot for a moment (ERROR_BUSY); a sender tries again.
    {
        std::optional<tcp_connection> client;
        ASSERT_TRUE(eventually([&] {
            client.emplace(connect_from(2));
            return client->receive(4, 60000) == le(0, 4);
        }));
        bytes message = le(16, 8);
        const bytes stale = stream_of(0, 8);
        message.insert(message.end(), stale.begin(), stale.end());
        ASSERT_TRUE(client->send_all(message));
        EXPECT_EQ(client->receive_to_end(60000), bytes{});
    }
    EXPECT_TRUE(eventually([&] { return folder_is_empty(temp_folder()); })) << "the received file goes";
    EXPECT_EQ(t->host.restored().size(), 1u);
    EXPECT_TRUE(t->host.failures().empty());
    EXPECT_EQ(t->link->sequence(), 1u);
}

// Transfers that fail are reported as incoming failures with the source, and leave nothing behind.
TEST_F(sync_test, a_refused_or_broken_incoming_transfer_is_reported) {
    ryn::link_options options = options_for(1);
    options.max_sync_size = 1000;
    auto t = make_listening(true, options);
    struct broken_case {
        const char* name;
        bytes sent; // after the answer
    };
    bytes cut = le(100, 8);
    cut.resize(8 + 10, std::byte{1});
    const broken_case cases[] = {
        {"over the size limit", le(1001, 8)},
        {"closed before the announced size", cut},
        {"closed before the size", le(7, 3)},
    };
    std::size_t reported = 0;
    for (const broken_case& c : cases) {
        SCOPED_TRACE(c.name);
        {
            // The failure of the case before is reported a moment before the link takes transfers again;
            // until then it answers busy, and a sender tries again.
            const bytes busy = le(static_cast<std::uint32_t>(HRESULT_FROM_WIN32(ERROR_BUSY)), 4);
            std::optional<tcp_connection> client;
            std::optional<bytes> answer;
            ASSERT_TRUE(eventually([&] {
                client.emplace(connect_from(2));
                answer = client->receive(4, 60000);
                return answer != busy;
            }));
            ASSERT_EQ(answer, le(0, 4));
            ASSERT_TRUE(client->send_all(c.sent));
        }
        ASSERT_TRUE(eventually([&] { return t->host.failures().size() == reported + 1; }));
        const recording_host::failure f = t->host.failures()[reported++];
        EXPECT_EQ(f.direction, ryn::sync_direction::incoming);
        EXPECT_EQ(f.address, loopback_text(2));
        EXPECT_FALSE(f.error.empty());
        EXPECT_EQ(ryn::sync_failure_record(f.direction, f.address, u"E"),
                  u"Incoming synchronization failed.\nSource: " + loopback_text(2) + u"\nError: E");
    }
    EXPECT_TRUE(eventually([&] { return folder_is_empty(temp_folder()); }));
    EXPECT_TRUE(t->host.restored().empty());
}

// One incoming synchronisation at a time: a second is refused at once, without a thread or a file, and
// the next after the first one ended is taken again.
TEST_F(sync_test, a_second_incoming_synchronisation_is_refused_while_one_runs) {
    auto t = make_listening();
    std::optional<tcp_connection> first(connect_from(2));
    ASSERT_EQ(first->receive(4, 60000), le(0, 4));
    {
        tcp_connection second = connect_from(2);
        EXPECT_EQ(second.receive(4, 60000),
                  (bytes{std::byte{0xAA}, std::byte{0x00}, std::byte{0x07}, std::byte{0x80}})); // ERROR_BUSY
        EXPECT_EQ(second.receive_to_end(60000), bytes{});
    }
    first.reset(); // cut before its size
    ASSERT_TRUE(eventually([&] { return t->host.failures().size() == 1; }));
    EXPECT_TRUE(eventually([&] {
        tcp_connection next = connect_from(2);
        return next.receive(4, 60000) == le(0, 4);
    })) << "the slot is free again";
    EXPECT_TRUE(eventually([&] { return folder_is_empty(temp_folder()); }));
}

TEST_F(sync_test, a_synchronisation_larger_than_the_free_space_is_refused_before_it_is_written) {
    ryn::link_options options = options_for(1);
    options.max_sync_size = UINT64_MAX;
    auto t = make_listening(true, options);
    {
        tcp_connection client = connect_from(2);
        ASSERT_EQ(client.receive(4, 60000), le(0, 4));
        ASSERT_TRUE(client.send_all(le(std::uint64_t{1} << 60, 8)));
        EXPECT_EQ(client.receive_to_end(60000), bytes{});
    }
    ASSERT_TRUE(eventually([&] { return t->host.failures().size() == 1; }));
    EXPECT_NE(t->host.failures()[0].error.find(u"does not fit the "), std::u16string::npos);
    EXPECT_TRUE(folder_is_empty(temp_folder()));
    EXPECT_TRUE(t->host.restored().empty());
}

// A stream whose reset marker never reaches the standby is given up after the transfer's time-out: the
// thread, the received file and the one restore slot are free again for the next synchronisation.
TEST_F(sync_test, a_stream_whose_reset_marker_never_comes_is_given_up) {
    udp_peer active(loopback(2), m_port);
    ryn::link_options options = options_for(1);
    options.sync_timeout = 300;
    auto t = make_listening(true, options);
    ASSERT_TRUE(active.receive(status_type, 60000));
    auto send_stream = [&](std::uint64_t sequence) {
        tcp_connection client = connect_from(2);
        ASSERT_EQ(client.receive(4, 60000), le(0, 4));
        const bytes content = stream_of(sequence, 40000);
        bytes message = le(content.size(), 8);
        message.insert(message.end(), content.begin(), content.end());
        ASSERT_TRUE(client.send_all(message));
        EXPECT_EQ(client.receive_to_end(60000), bytes{});
    };
    send_stream(5);
    ASSERT_TRUE(eventually([&] { return t->host.failures().size() == 1; }));
    const recording_host::failure f = t->host.failures()[0];
    EXPECT_EQ(f.direction, ryn::sync_direction::incoming);
    EXPECT_EQ(f.address, loopback_text(2));
    EXPECT_EQ(f.error, u"This operation returned because the timeout period expired.");
    EXPECT_TRUE(eventually([&] { return folder_is_empty(temp_folder()); })) << "the received file goes";
    EXPECT_TRUE(t->host.restored().empty());
    EXPECT_EQ(t->link->sequence(), 0u);

    // The next synchronisation, whose marker comes, is restored.
    bytes marker = le(0x56298332, 4);
    append_le(marker, 0x89271243, 4);
    append_le(marker, 7, 8);
    append_le(marker, 1, 4);
    append_le(marker, 0, 4);
    marker.resize(marker.size() + 18, std::byte{0});
    active.send_to(loopback(1), m_port, marker);
    ASSERT_TRUE(
        eventually([&] { return WaitForSingleObject(t->link->marker_reached_event(), 0) == WAIT_OBJECT_0; }));
    send_stream(7);
    ASSERT_TRUE(eventually([&] { return t->host.restored().size() == 1; }));
    EXPECT_TRUE(eventually([&] { return t->link->sequence() == 8; }));
    EXPECT_EQ(t->host.failures().size(), 1u);
}

// Answers the link's status messages as a standby and serves synchronisation connections. Its status
// carries the link's own number (a standby that keeps up) unless `reported` is set.
class fake_receiver {
public:
    fake_receiver(std::uint16_t port) : m_udp(loopback(2), port), m_tcp(loopback(2), port), m_port(port) {
        m_thread = std::thread([this] {
            while (!m_stop)
                if (auto d = m_udp.receive(status_type, 50)) {
                    const std::uint64_t fixed = reported;
                    m_udp.send_to(loopback(1), m_port,
                                  status_datagram(fixed != echo ? fixed : read_le(d->data, 8, 8), 1));
                }
        });
    }
    ~fake_receiver() {
        m_stop = true;
        m_thread.join();
    }

    // Accepts one transfer, answers `answer` and returns what follows until the sender closes.
    std::optional<bytes> serve(std::uint32_t answer) {
        std::optional<tcp_connection> c = m_tcp.accept(60000);
        if (!c || !c->send_all(le(answer, 4)))
            return std::nullopt;
        return c->receive_to_end(60000);
    }

    // Whether a connection comes within the time; it is closed without an answer.
    bool connection_comes(int timeout_ms) { return m_tcp.accept(timeout_ms).has_value(); }

    static constexpr std::uint64_t echo = UINT64_MAX;
    std::atomic<std::uint64_t> reported{echo};

private:
    udp_peer m_udp;
    tcp_server m_tcp;
    std::uint16_t m_port;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

TEST_F(sync_test, an_outgoing_synchronisation_sends_size_and_stream_and_removes_its_file) {
    fake_receiver fake(m_port);
    auto t = make_link(1, {2}, false);
    t->link->set_local_state(server_state::active, true);
    ryn::redundancy_settings s = t->link->settings();
    s.enabled = true;
    t->link->write_settings(s);
    ASSERT_TRUE(eventually([&] { return connected_to(*t, 2); }));
    t->link->append_update(CLSID{1, 2, 3, {}}, bytes(4, std::byte{7}));

    // The stream goes into a file only this user may read.
    std::vector<std::pair<std::string, std::filesystem::perms>> files;
    t->host.during_write = [&] {
        for (const auto& entry : std::filesystem::directory_iterator(temp_folder()))
            files.emplace_back(entry.path().filename().string(), entry.status().permissions());
    };
    t->link->synchronize();
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0].first.substr(0, 3), "dbt");
    EXPECT_EQ(files[0].second, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    const std::optional<bytes> sent = fake.serve(0);
    ASSERT_TRUE(sent);
    bytes expected = le(8 + t->host.body.size(), 8);
    const bytes header = le(1, 8); // S, the number before the marker
    expected.insert(expected.end(), header.begin(), header.end());
    expected.insert(expected.end(), t->host.body.begin(), t->host.body.end());
    EXPECT_EQ(*sent, expected);
    EXPECT_TRUE(eventually([&] { return folder_is_empty(temp_folder()); })) << "the file goes after sending";
    EXPECT_EQ(t->link->sequence(), 2u) << "the reset marker took number 1";

    // A receiver that refuses: reported with the destination and the text of its answer.
    t->link->synchronize();
    ASSERT_TRUE(fake.serve(0x80004005));
    ASSERT_TRUE(eventually([&] { return t->host.failures().size() == 1; }));
    const recording_host::failure f = t->host.failures()[0];
    EXPECT_EQ(f.direction, ryn::sync_direction::outgoing);
    EXPECT_EQ(f.address, loopback_text(2));
    EXPECT_FALSE(f.error.empty());
    EXPECT_TRUE(eventually([&] { return folder_is_empty(temp_folder()); }));
    EXPECT_EQ(ryn::sync_failure_record(f.direction, f.address, u"E"),
              u"Outgoing synchronization failed.\nDestination: " + loopback_text(2) + u"\nError: E");
}

// A standby's last status may predate the synchronisation: the active server keeps the marker queued and
// sends it again while a connected peer reports a number below it.
TEST_F(sync_test, the_marker_stays_queued_for_a_peer_still_below_it) {
    udp_peer fake(loopback(2), m_port);
    tcp_server receiver(loopback(2), m_port); // takes the transfer's connection, never answers
    auto t = make_link(1, {2}, false);
    t->link->set_local_state(server_state::active, true);
    ryn::redundancy_settings s = t->link->settings();
    s.enabled = true;
    t->link->write_settings(s);
    ASSERT_TRUE(fake.receive(status_type, 60000));
    fake.send_to(loopback(1), m_port, status_datagram(0, 1));
    ASSERT_TRUE(eventually([&] { return connected_to(*t, 2); }));
    for (int i = 0; i < 3; ++i)
        t->link->append_update(CLSID{1, 0, 0, {}}, bytes(1, std::byte{1}));
    t->link->synchronize();

    bytes marker_message = le(0x56298332, 4);
    append_le(marker_message, 0x89271243, 4);
    append_le(marker_message, 3, 8);
    append_le(marker_message, 1, 4);
    append_le(marker_message, 0, 4);
    marker_message.resize(marker_message.size() + 18, std::byte{0});
    auto marker_comes = [&] {
        for (;;) {
            auto d = fake.receive(0x56298332, 60000);
            if (!d)
                return false;
            if (d->data == marker_message)
                return true;
        }
    };
    ASSERT_TRUE(marker_comes());
    fake.send_to(loopback(1), m_port, status_datagram(0, 1)); // still below the marker
    EXPECT_TRUE(marker_comes());
    EXPECT_EQ(t->counters().queued, 1u);
}

// A standby that could not take a synchronisation when it came (its listener down, or busy with another
// incoming one) gets it on a retry, each failed attempt recorded, and then follows the updates again.
TEST_F(sync_test, a_refused_synchronisation_is_sent_again_and_the_standby_follows_on) {
    struct refusal_case {
        const char* name;
        HRESULT answer; // what the first attempt gets: 0 for a refused connection
    };
    const refusal_case cases[] = {
        {"listener down", 0},
        {"busy with another synchronisation", HRESULT_FROM_WIN32(ERROR_BUSY)},
    };
    for (const refusal_case& c : cases) {
        SCOPED_TRACE(c.name);
        auto a = make_active();
        auto b = make_link(2, {1, 3});
        std::optional<tcp_connection> holder;
        if (c.answer != 0) {
            b->link->start_sync_listener();
            holder.emplace(tcp_connection::connect(loopback(3), loopback(2), m_port));
            ASSERT_EQ(holder->receive(4, 60000), le(0, 4)) << "host 3 holds the one incoming slot";
        }
        ASSERT_TRUE(eventually([&] { return connected_to(*a, 2) && connected_to(*b, 1); }));
        for (int i = 0; i < 3; ++i)
            a->link->append_update(CLSID{1, 0, 0, {}}, bytes(1, std::byte{1}));
        ASSERT_TRUE(eventually([&] { return b->host.applied().size() == 3; }));

        a->link->synchronize();
        ASSERT_TRUE(eventually([&] { return !a->host.failures().empty(); }));
        const recording_host::failure f = a->host.failures()[0];
        EXPECT_EQ(f.direction, ryn::sync_direction::outgoing);
        EXPECT_EQ(f.address, loopback_text(2));
        if (c.answer != 0) {
            EXPECT_EQ(f.error.rfind(u"The requested resource is in use.", 0), 0u) << "ERROR_BUSY";
        }
        ASSERT_TRUE(eventually(
            [&] { return WaitForSingleObject(b->link->marker_reached_event(), 0) == WAIT_OBJECT_0; }));
        EXPECT_TRUE(b->host.restored().empty());
        if (c.answer != 0)
            holder.reset(); // its transfer ends, cut before its size
        else
            b->link->start_sync_listener();

        ASSERT_TRUE(eventually([&] { return b->host.restored().size() == 1; }));
        bytes expected = le(3, 8);
        expected.insert(expected.end(), a->host.body.begin(), a->host.body.end());
        EXPECT_EQ(b->host.restored()[0], expected);
        ASSERT_TRUE(eventually([&] { return b->link->sequence() == 4; })) << "past the marker";
        a->link->append_update(CLSID{2, 0, 0, {}}, bytes(2, std::byte{2}));
        ASSERT_TRUE(eventually([&] { return b->host.applied().size() == 4; }));
        EXPECT_TRUE(eventually([&] { return folder_is_empty(temp_folder()); })) << "the delivery ended";
        for (const recording_host::failure& each : a->host.failures())
            EXPECT_EQ(each.address, loopback_text(2));
        a.reset();
        b.reset();
        for (const char* name : {"state1", "state2"})
            std::filesystem::remove(std::filesystem::path(m_dir.path()) / name);
    }
}

// A peer that never takes the synchronisation gets RetryCount more attempts, each recorded, and no more.
TEST_F(sync_test, the_attempts_of_a_refused_synchronisation_are_bounded) {
    m_retry_count = 3;
    fake_receiver fake(m_port);
    fake.reported = 0; // it stays before the marker
    auto t = make_active();
    ASSERT_TRUE(eventually([&] { return connected_to(*t, 2); }));
    t->link->synchronize();
    for (std::uint32_t attempt = 0; attempt <= m_retry_count; ++attempt) {
        SCOPED_TRACE(attempt);
        ASSERT_TRUE(fake.serve(static_cast<std::uint32_t>(HRESULT_FROM_WIN32(ERROR_BUSY))));
        ASSERT_TRUE(eventually([&] { return t->host.failures().size() == attempt + 1; }));
    }
    // The file goes when the last transfer has ended: nothing tries again after that.
    EXPECT_TRUE(eventually([&] { return folder_is_empty(temp_folder()); }));
    EXPECT_FALSE(fake.connection_comes(0));
    EXPECT_EQ(t->host.failures().size(), m_retry_count + 1);
}

// A peer that took the stream but whose status stays at the marker has not restored it: it is sent again.
TEST_F(sync_test, a_synchronisation_the_peer_did_not_restore_is_sent_again) {
    fake_receiver fake(m_port);
    fake.reported = 0;
    ryn::link_options options = options_for(1);
    options.sync_timeout = 2000;
    auto t = make_active(options);
    ASSERT_TRUE(eventually([&] { return connected_to(*t, 2); }));
    t->link->synchronize();
    const std::optional<bytes> first = fake.serve(0);
    ASSERT_TRUE(first);
    const std::optional<bytes> second = fake.serve(0);
    ASSERT_TRUE(second);
    EXPECT_EQ(*second, *first);
    ASSERT_EQ(t->host.failures().size(), 1u);
    EXPECT_EQ(t->host.failures()[0].error, u"The peer did not restore the synchronization it was sent.");
    fake.reported = 1; // past the marker, number 0
    EXPECT_TRUE(eventually([&] { return folder_is_empty(temp_folder()); }));
    EXPECT_EQ(t->host.failures().size(), 1u);
}

TEST_F(sync_test, a_standby_cannot_synchronise_others_and_leaves_no_file) {
    auto t = make_link(1, {2});
    EXPECT_THROW(t->link->synchronize(), ryn::not_active_source);
    EXPECT_TRUE(folder_is_empty(temp_folder()));
}

TEST_F(sync_test, a_full_synchronisation_between_two_links) {
    auto a = make_link(1, {2}, false);
    a->link->set_local_state(server_state::active, true);
    ryn::redundancy_settings s = a->link->settings();
    s.enabled = true;
    a->link->write_settings(s);
    auto b = make_link(2, {1});
    b->link->start_sync_listener();
    ASSERT_TRUE(eventually([&] { return connected_to(*a, 2) && connected_to(*b, 1); }));
    for (int i = 0; i < 3; ++i)
        a->link->append_update(CLSID{1, 0, 0, {}}, bytes(1, std::byte{1}));
    ASSERT_TRUE(eventually([&] { return b->host.applied().size() == 3; }));

    a->link->synchronize();
    ASSERT_TRUE(eventually([&] { return b->host.restored().size() == 1; }));
    bytes expected = le(3, 8);
    expected.insert(expected.end(), a->host.body.begin(), a->host.body.end());
    EXPECT_EQ(b->host.restored()[0], expected);
    ASSERT_TRUE(eventually([&] { return b->link->sequence() == 4; })) << "past the marker";

    // Updates go on after the synchronisation.
    a->link->append_update(CLSID{2, 0, 0, {}}, bytes(2, std::byte{2}));
    ASSERT_TRUE(eventually([&] { return b->host.applied().size() == 4; })) << [&] {
        const ryn::update_counters ca = a->counters(), cb = b->counters();
        return testing::Message() << "active: sequence " << ca.sequence << " queued " << ca.queued << " from "
                                  << ca.oldest << "; standby: state " << int(b->link->local_state())
                                  << " sequence " << cb.sequence << " next " << cb.next_to_apply
                                  << " received " << cb.received << " applied " << b->host.applied().size();
    }();
    EXPECT_EQ(b->host.applied()[3].module.Data1, 2u);
    EXPECT_TRUE(a->host.failures().empty());
    EXPECT_TRUE(b->host.failures().empty());
    EXPECT_TRUE(eventually([&] { return folder_is_empty(temp_folder()); }));
}

TEST(daily_sync_delay, runs_at_the_next_sync_time_in_utc) {
    struct delay_case {
        std::uint32_t hour, minute;
        WORD now_hour, now_minute, now_second, now_ms;
        std::uint32_t expected;
    };
    const delay_case cases[] = {
        {2, 0, 1, 30, 0, 0, 30 * 60000},
        {2, 0, 2, 30, 0, 0, (23 * 60 + 30) * 60000},
        {0, 0, 23, 59, 59, 500, 500},
        {2, 0, 2, 0, 0, 0, 86400000},
        {23, 59, 0, 0, 0, 0, (23 * 60 + 59) * 60000},
    };
    for (const delay_case& c : cases) {
        SYSTEMTIME now{};
        now.wYear = 2026;
        now.wMonth = 12;
        now.wDay = 17;
        now.wHour = c.now_hour;
        now.wMinute = c.now_minute;
        now.wSecond = c.now_second;
        now.wMilliseconds = c.now_ms;
        EXPECT_EQ(ryn::daily_sync_delay(c.hour, c.minute, now), c.expected)
            << c.hour << ":" << c.minute << " at " << c.now_hour << ":" << c.now_minute << ":"
            << c.now_second;
    }
}

TEST(link_options, ports_above_65535_are_refused) {
    for (auto set : {+[](ryn::link_options& o) { o.ping_port = 65536; },
                     +[](ryn::link_options& o) { o.sync_port = 0x10000 + 57358; }}) {
        ryn::link_options options;
        set(options);
        EXPECT_THROW(ryn::redundancy_link{options}, ryn::port_out_of_range);
    }
}

} // namespace
