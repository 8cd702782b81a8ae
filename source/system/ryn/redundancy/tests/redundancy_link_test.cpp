/*
 * Drives a ryn::redundancy_link against a state file in a scratch directory and checks what it
 * stores, refuses and starts. The path outlives the links, so a test imitates a restart by
 * destroying one link and mapping the same file with another. Settings and local state can be
 * written once the file is mapped; start() then acts on them by running the ping machinery or
 * requesting activation. Access through file() on a started link is made under its mutex, while
 * the resumption cases edit the file before start.
 */
#include "fake_peer.h"

#include <redundancy/redundancy_link.h>

#include <krx/testing/scratch.h>
#include <win/synch.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <vector>

namespace {

using ryn::server_state;

class redundancy_link_test : public ::testing::Test {
protected:
    // A link over this test's state file, mapped and with its activation requests recorded.
    std::unique_ptr<ryn::redundancy_link> make_link() {
        // On loopback and a port of this process: links with Enabled set really ping their peers.
        ryn::link_options options;
        options.bind_address = ryn_test::loopback(1);
        options.ping_port = m_port;
        options.sync_port = m_port;
        auto link = std::make_unique<ryn::redundancy_link>(options);
        link->map_state_file(m_path);
        // Set before the link is handed out, because start() itself may request activation. The
        // callback captures the fixture, so a link must not outlive the test.
        link->on_activate_request = [this](SERVICE_DEACTIVATE_REASON r) { m_activations.push_back(r); };
        return link;
    }

    static ryn::redundancy_settings settings_with(std::vector<std::uint32_t> addresses) {
        ryn::redundancy_settings s;
        s.addresses = std::move(addresses);
        return s;
    }

    krx::testing::scratch_dir m_dir{"ryn-link"};
    // Initialised from m_dir, so it has to stay declared after it.
    std::filesystem::path m_path = std::filesystem::path(m_dir.path()) / "state";
    std::vector<SERVICE_DEACTIVATE_REASON> m_activations;
    std::uint16_t m_port = ryn_test::pick_port();
};

TEST_F(redundancy_link_test, settings_write_keeps_order_removes_and_appends) {
    auto link = make_link();
    link->start();
    link->write_settings(settings_with({10, 20, 30}));
    // Peer 10 has been heard from; that must survive the rewrite.
    {
        // The file is shared with the link's own work, so direct access takes the link's mutex;
        // the block releases it before the link is called again.
        std::lock_guard guard(link->mutex());
        link->file().peer(0).set_connected(true);
        link->file().peer(0).set_state(ryn::state_bits_active);
    }

    // Stored order wins over requested order: from 10, 20, 30 the entry 20 is removed, 10 and 30
    // keep their relative places, and 40 is appended, which gives 10, 30, 40.
    ryn::redundancy_settings s = settings_with({30, 40, 10});
    s.auto_activate = true;
    s.auto_synchronize = true;
    s.sync_hour = 23;
    s.sync_minute = 59;
    // The top bit is set to show that the value comes back as a full unsigned 32-bit number.
    s.priority = 0x80000000;
    s.retry_count = 3;
    s.retry_delay = 500;
    link->write_settings(s);

    const ryn::redundancy_settings read = link->settings();
    EXPECT_EQ(read.addresses, (std::vector<std::uint32_t>{10, 30, 40}));
    EXPECT_FALSE(read.enabled);
    EXPECT_TRUE(read.auto_activate);
    EXPECT_TRUE(read.auto_synchronize);
    EXPECT_EQ(read.sync_hour, 23u);
    EXPECT_EQ(read.sync_minute, 59u);
    EXPECT_EQ(read.priority, 0x80000000u);
    EXPECT_EQ(read.retry_count, 3u);
    EXPECT_EQ(read.retry_delay, 500u);

    const std::vector<ryn::peer_status> peers = link->peers();
    ASSERT_EQ(peers.size(), 3u);
    // Index 0 is still address 10 with the state set above; index 2 is the new address 40, which
    // starts as a disconnected standby.
    EXPECT_TRUE(peers[0].connected);
    EXPECT_EQ(peers[0].state, server_state::active);
    EXPECT_FALSE(peers[2].connected);
    EXPECT_EQ(peers[2].state, server_state::standby);
    {
        std::lock_guard guard(link->mutex());
        // A new peer has the default priority and not the 0x80000000 just written, which belongs
        // to the local server.
        EXPECT_EQ(link->file().peer(2).priority(), 0xFFFFFFFFu);
        EXPECT_EQ(link->file().peer(2).sequence(), 0u);
    }

    link->write_settings(settings_with({}));
    EXPECT_TRUE(link->peers().empty());
}

TEST_F(redundancy_link_test, more_than_32_addresses_are_refused_before_anything_changes) {
    auto link = make_link();
    link->start();
    std::vector<std::uint32_t> full(ryn::max_peers);
    // Fills the table exactly, with 0x0A000001 to 0x0A000020, so that a single further address is
    // too many.
    for (std::uint32_t i = 0; i < full.size(); ++i)
        full[i] = 0x0A000001 + i;
    link->write_settings(settings_with(full));

    std::vector<std::byte> before;
    {
        std::lock_guard guard(link->mutex());
        before.assign(link->file().bytes().begin(), link->file().bytes().end());
    }
    // One new address plus the 32 stored ones makes 33. Enabled and Priority change as well, so a
    // write that applied them before counting the addresses would show in the bytes or in
    // ping_running().
    ryn::redundancy_settings s = settings_with({0x0B000001});
    s.addresses.insert(s.addresses.end(), full.begin(), full.end());
    s.enabled = true;
    s.priority = 1;
    EXPECT_THROW(link->write_settings(s), ryn::too_many_peers);

    std::lock_guard guard(link->mutex());
    EXPECT_TRUE(std::equal(before.begin(), before.end(), link->file().bytes().begin()));
    EXPECT_FALSE(link->ping_running());
}

TEST_F(redundancy_link_test, enabled_starts_and_stops_the_ping_machinery) {
    {
        auto link = make_link();
        link->start();
        EXPECT_FALSE(link->ping_running());
        ryn::redundancy_settings s = settings_with({ryn_test::loopback(2)});
        s.enabled = true;
        link->write_settings(s);
        EXPECT_TRUE(link->ping_running());
        link->write_settings(s); // unchanged: keeps running, no error
        EXPECT_TRUE(link->ping_running());
        s.enabled = false;
        link->write_settings(s);
        EXPECT_FALSE(link->ping_running());
        // Leaves Enabled set in the file as the block destroys this link; the next link reads it
        // from there.
        s.enabled = true;
        link->write_settings(s);
    }
    // Enabled survives a restart and starts the machinery with the link.
    auto link = make_link();
    link->start();
    EXPECT_TRUE(link->ping_running());
    // A timeout of 0 polls without waiting: the event has to be signalled already when start()
    // returns, as no update has been appended.
    EXPECT_EQ(WaitForSingleObject(link->drained_event(), 0), WAIT_OBJECT_0);
}

// The automatic resumption after a restart: only with AutoActivate, standby, the was-active flag and a
// table whose peers are all connected standby peers without the flag. Right after a restart no peer is
// connected; the cases with connected peers stand for the rule's later runs, when a peer connects.
TEST_F(redundancy_link_test, resumption_rule_fires_only_in_its_case) {
    using setup = std::function<void(ryn::redundancy_link&)>;
    // Needs a peer at index 0, so it is used just in the cases that configure one. It takes no
    // lock because the link has not been started.
    const setup connect_first = [](ryn::redundancy_link& link) { link.file().peer(0).set_connected(true); };
    struct resumption_case {
        const char* name;
        bool auto_activate;
        bool was_active;
        std::vector<std::uint32_t> peers;
        setup before_start; // between mapping and start
        bool fires;
    };
    // The cases that must not fire differ from a firing one in a single condition. With no peers,
    // that is AutoActivate, the flag or the local state; with one peer, it is its connection, its
    // flag or its state.
    const resumption_case cases[] = {
        {"no peers, flag set", true, true, {}, nullptr, true},
        {"AutoActivate clear", false, true, {}, nullptr, false},
        {"flag clear", true, false, {}, nullptr, false},
        {"a peer not yet heard", true, true, {0x0A000001}, nullptr, false},
        {"connected standby peer", true, true, {0x0A000001}, connect_first, true},
        {"connected peer that was active",
         true,
         true,
         {0x0A000001},
         [&](ryn::redundancy_link& link) {
             connect_first(link);
             link.file().peer(0).set_flags_word(ryn::was_active_bit);
         },
         false},
        {"connected active peer",
         true,
         true,
         {0x0A000001},
         [&](ryn::redundancy_link& link) {
             connect_first(link);
             link.file().peer(0).set_state(ryn::state_bits_active);
         },
         false},
        {"local contention",
         true,
         true,
         {},
         [](ryn::redundancy_link& link) { link.set_local_state(server_state::contention, true); },
         false},
        {"local active",
         true,
         true,
         {},
         [](ryn::redundancy_link& link) { link.set_local_state(server_state::active, true); },
         false},
    };
    for (const resumption_case& c : cases) {
        SCOPED_TRACE(c.name);
        // Peers that stay configured keep their entries across write_settings, so a connected or
        // active peer of one case would leak into the next without a new file. The links of the
        // previous round are destroyed by now, and removing a missing file is no error.
        std::filesystem::remove(m_path);
        m_activations.clear();
        {
            auto link = make_link();
            ryn::redundancy_settings s = settings_with(c.peers);
            s.auto_activate = c.auto_activate;
            link->write_settings(s);
            // Stores the active state together with the case's flag; the next link must come up
            // standby whatever was stored, and keep just the flag.
            link->set_local_state(server_state::active, c.was_active);
        }
        auto link = make_link();
        EXPECT_EQ(link->local_state(), server_state::standby) << "every start-up is standby";
        if (c.before_start)
            c.before_start(*link);
        link->start();
        // The request is expected during start() itself, since the vector is read right after it
        // without waiting. Comparing the whole vector also catches a second request.
        if (c.fires)
            EXPECT_EQ(m_activations, std::vector<SERVICE_DEACTIVATE_REASON>{SERVICE_DEACTIVATE_SHUTDOWN});
        else
            EXPECT_TRUE(m_activations.empty());
    }
}

TEST_F(redundancy_link_test, local_state_changes_and_clearing_contention) {
    auto link = make_link();
    link->start();
    EXPECT_FALSE(link->clear_contention()) << "standby is no contention";

    link->set_local_state(server_state::active, true);
    EXPECT_EQ(link->local_state(), server_state::active);
    EXPECT_TRUE(link->was_active());
    EXPECT_FALSE(link->clear_contention());
    EXPECT_EQ(link->local_state(), server_state::active);

    // The flag is passed as true so that the check below proves that clearing the contention
    // clears it too, along with returning to standby.
    link->set_local_state(server_state::contention, true);
    EXPECT_TRUE(link->clear_contention());
    EXPECT_EQ(link->local_state(), server_state::standby);
    EXPECT_FALSE(link->was_active());

    // Unknown is refused as a local state, and the refusal leaves the stored state as it was.
    EXPECT_THROW(link->set_local_state(server_state::unknown, false), not_expected);
    EXPECT_EQ(link->local_state(), server_state::standby);

    // The flag written last survives a restart; the state does not.
    link->set_local_state(server_state::active, true);
    // The old link has to go first: a plain assignment would run make_link() while the old link
    // still holds the file, and a state file in use cannot be opened a second time.
    link.reset();
    link = make_link();
    EXPECT_TRUE(link->was_active());
    EXPECT_EQ(link->local_state(), server_state::standby);
}

TEST_F(redundancy_link_test, start_loads_the_peers_next_numbers_from_the_sequence) {
    {
        auto link = make_link();
        link->write_settings(settings_with({5, 6}));
        // Declared after the link, so it is destroyed before it; the other order would unlock a
        // mutex that no longer exists.
        std::lock_guard guard(link->mutex());
        link->file().set_sequence(1234);
        link->flush();
    }
    auto link = make_link();
    link->start();
    EXPECT_EQ(link->sequence(), 1234u);
    std::lock_guard guard(link->mutex());
    // Opening the file resets this number to 0, so 1234 can come only from start() copying the
    // sequence to the peers.
    EXPECT_EQ(link->file().peer(0).next_to_send(), 1234u);
    EXPECT_EQ(link->file().peer(1).next_to_send(), 1234u);
}

TEST_F(redundancy_link_test, readers_before_mapping_fail_cleanly) {
    // Built without map_state_file(), so there is no file behind it; start() and write_settings()
    // have to throw just as the reader does.
    ryn::redundancy_link link;
    EXPECT_THROW(link.local_state(), not_expected);
    EXPECT_THROW(link.start(), not_expected);
    EXPECT_THROW(link.write_settings({}), not_expected);
}

} // namespace
