// The link's following of the active server, driven by status notifications against stand-in servers; a
// server found gone, or not bound at start, is bound again until it answers.
#include "link.h"
#include "lom_ws.h"

#include <krx/platform/root.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

namespace {

enum { unknown = 0, disconnected = 1, contention = 2, standby = 3, active = 4 };

const std::uint32_t A = 0x0A000001; // 10.0.0.1
const std::uint32_t B = 0x0A000002; // 10.0.0.2
const std::uint32_t C = 0x0A000009; // 10.0.0.9, not configured

struct stand_in {
    lom::server_status status;
    std::vector<std::uint32_t> peers;
    bool fails = false;
    bool reads = false;   // the server answers read_status with its status as it stands
    bool gone = false;    // read_status finds the server gone
    bool refuses = false; // read_status fails, the server still there
    int reads_asked = 0;
    int binds = 0;
    int released = 0;
};

class fake_server : public lom::bound_server {
public:
    explicit fake_server(stand_in& s) : m_s(s) {}
    ~fake_server() override { ++m_s.released; }
    lom::server_status status() const override { return m_s.status; }
    std::vector<std::uint32_t> peer_addresses() const override { return m_s.peers; }
    bool reads_status() const override { return m_s.reads; }
    lom::server_status read_status() const override {
        ++m_s.reads_asked;
        if (m_s.gone)
            throw lom::server_gone("ReadStatus failed: 0x800706BA");
        if (m_s.refuses)
            throw lom::error("ReadStatus failed: 0x80070005");
        return m_s.status;
    }

private:
    stand_in& m_s;
};

class link_following : public ::testing::Test {
protected:
    void SetUp() override {
        m_root = std::filesystem::absolute(krx::platform::krx_root()).string() + "/";
        lom::set_install_path(m_root);
        std::filesystem::remove(m_root + "data/Lom/lom-ws-log.txt");
        lom::reset_links();
        lom::set_work_queue([this](std::function<void()> work) { m_work.push_back(std::move(work)); });
        m_delayed.clear();
        lom::set_delayed_queue([this](std::chrono::milliseconds delay, std::function<void()> work) {
            if (delay.count() == 0)
                m_work.push_back(std::move(work));
            else
                m_delayed.emplace_back(delay, std::move(work));
        });
        lom::set_server_binder([this](std::uint32_t address) -> std::shared_ptr<lom::bound_server> {
            stand_in& s = servers[address];
            ++s.binds;
            if (s.fails)
                throw lom::error("host unreachable");
            return std::make_shared<fake_server>(s);
        });
    }
    void TearDown() override {
        lom::reset_links();
        run_work();
    }

    // Two configured servers that name each other as peers.
    void configure(int a_status, int b_status) {
        servers[A].status = {1, a_status, {b_status}};
        servers[A].peers = {B};
        servers[B].status = {2, b_status, {a_status}};
        servers[B].peers = {A};
        lom::add_server(B);
        lom::add_server(A);
        lom::bind_all();
    }

    void run_work() {
        while (!m_work.empty()) {
            auto work = std::move(m_work.front());
            m_work.erase(m_work.begin());
            work();
        }
    }

    // Runs the one work item waiting for its delay (and the work it queues); its delay in milliseconds,
    // -1 when none or more than one waited.
    long long run_delayed() {
        if (m_delayed.size() != 1)
            return -1;
        auto [delay, work] = std::move(m_delayed.front());
        m_delayed.clear();
        work();
        run_work();
        return delay.count();
    }

    std::size_t count_in_log(const std::string& text) {
        const std::string all = log();
        std::size_t count = 0;
        for (auto at = all.find(text); at != std::string::npos; at = all.find(text, at + 1))
            ++count;
        return count;
    }

    // The stand-in that is active, 0 for none.
    std::uint32_t active_address() {
        const auto server = lom::active_server();
        for (auto& [address, s] : servers)
            if (server && server->peer_addresses() == s.peers && server->status().mode == s.status.mode)
                return address;
        return 0;
    }

    std::string log() {
        std::ifstream in(m_root + "data/Lom/lom-ws-log.txt");
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    std::map<std::uint32_t, stand_in> servers;
    std::vector<std::function<void()>> m_work;
    std::vector<std::pair<std::chrono::milliseconds, std::function<void()>>> m_delayed;
    std::string m_root;
};

TEST_F(link_following, binds_every_server_in_address_order_and_takes_the_active_one) {
    configure(standby, active);
    EXPECT_EQ(active_address(), B);
    const std::string text = log();
    const auto a = text.find("\tbind (10.0.0.1) - mode: Standby\n");
    const auto b = text.find("\tbind (10.0.0.2) - mode: Active\n");
    ASSERT_NE(a, std::string::npos) << text;
    ASSERT_NE(b, std::string::npos) << text;
    EXPECT_LT(a, b);
    EXPECT_NE(text.find("\tActive KRX set to: 10.0.0.2\n"), std::string::npos);
}

TEST_F(link_following, a_notified_active_is_followed_from_any_stored_status) {
    struct case_ {
        int stored;
        int notified;
        std::uint32_t active_after;
    } cases[] = {
        {standby, active, A},  {disconnected, active, A}, {contention, active, A},   {unknown, active, A},
        {active, standby, 0},  {active, contention, 0},   {active, disconnected, 0}, {active, unknown, 0},
        {standby, standby, 0}, {active, active, A},
    };
    for (const case_& c : cases) {
        SetUp();
        servers.clear();
        servers[A].status = {0, c.stored, {}};
        lom::add_server(A);
        lom::bind_all();
        lom::on_status_changed(A, {0, c.notified, {}});
        EXPECT_EQ(active_address(), c.active_after) << c.stored << " -> " << c.notified;
        run_work();
    }
}

TEST_F(link_following, a_switch_over_moves_the_active_server_and_releases_the_old_reference_later) {
    configure(standby, active);
    lom::on_status_changed(B, {2, standby, {active}});
    // B's own notification comes after A has taken over, or before: either way A ends active.
    lom::on_status_changed(A, {1, active, {standby}});
    EXPECT_EQ(active_address(), A);
    EXPECT_NE(log().find("\tActive KRX cleared\n"), std::string::npos);
    EXPECT_NE(log().find("\tActive KRX set to: 10.0.0.1\n"), std::string::npos);
    // Nothing was released inside the notifications; B stays bound (standby).
    EXPECT_EQ(servers[B].released, 0);
    run_work();
    EXPECT_EQ(servers[B].released, 0);
    EXPECT_EQ(servers[A].binds, 1);
}

TEST_F(link_following, notifications_out_of_order_are_settled_by_the_servers_own_status) {
    servers[A].reads = servers[B].reads = true;
    configure(active, standby);
    ASSERT_EQ(active_address(), A);
    // A's older "standby" arrives after its "active": the link clears, then A's status read on a work
    // item makes it the active one again.
    lom::on_status_changed(A, {1, active, {standby}});
    lom::on_status_changed(A, {1, standby, {standby}});
    EXPECT_EQ(active_address(), 0u);
    run_work();
    EXPECT_EQ(active_address(), A);
    EXPECT_EQ(servers[A].reads_asked, 2);
    EXPECT_NE(log().find("\tReadStatus(10.0.0.1)mode: Primary, local: Active"), std::string::npos) << log();
}

TEST_F(link_following, a_server_not_bound_at_start_is_bound_again_until_it_answers) {
    servers[B].fails = true;
    configure(standby, active);
    EXPECT_EQ(active_address(), 0u);
    EXPECT_EQ(servers[B].binds, 1);
    EXPECT_NE(log().find("\tbind (10.0.0.2) failed: host unreachable\n"), std::string::npos) << log();
    // Nothing inside bind_all: the next try waits 1 s on a work item.
    EXPECT_TRUE(m_work.empty());

    // Tried again 1 s later, then twice as long each time up to 10 s; the failure logged once.
    for (long long expected : {1000, 2000, 4000, 8000, 10000, 10000})
        EXPECT_EQ(run_delayed(), expected);
    EXPECT_EQ(servers[B].binds, 7);
    EXPECT_EQ(count_in_log("\tbind (10.0.0.2) failed: host unreachable\n"), 1u) << log();
    EXPECT_EQ(active_address(), 0u);

    // While it is tried again, A reporting it active binds nothing besides.
    lom::on_status_changed(A, {1, standby, {standby}});
    lom::on_status_changed(A, {1, standby, {active}});
    run_work();
    EXPECT_EQ(servers[B].binds, 7);

    // Up and active: bound on the next try and the active server; nothing more is tried.
    servers[B].fails = false;
    EXPECT_EQ(run_delayed(), 10000);
    EXPECT_EQ(servers[B].binds, 8);
    EXPECT_EQ(active_address(), B);
    EXPECT_NE(log().find("\tbind (10.0.0.2) - mode: Active\n"), std::string::npos) << log();
    EXPECT_NE(log().find("\tActive KRX set to: 10.0.0.2\n"), std::string::npos) << log();
    EXPECT_TRUE(m_delayed.empty());
    EXPECT_TRUE(m_work.empty());
}

TEST_F(link_following, a_server_up_in_standby_after_start_is_followed_from_its_notifications) {
    servers[A].fails = true;
    servers[A].status = {0, standby, {}};
    lom::add_server(A);
    lom::bind_all();
    servers[A].fails = false;
    EXPECT_EQ(run_delayed(), 1000);
    // Bound in standby: no server is active until it says it is.
    EXPECT_EQ(servers[A].binds, 2);
    EXPECT_EQ(active_address(), 0u);
    EXPECT_NE(log().find("\tbind (10.0.0.1) - mode: Standby\n"), std::string::npos) << log();
    EXPECT_TRUE(m_delayed.empty());
    servers[A].status = {0, active, {}};
    lom::on_status_changed(A, {0, active, {}});
    run_work();
    EXPECT_EQ(active_address(), A);
}

TEST_F(link_following, a_peer_reported_active_is_bound_and_a_failed_bind_is_retried) {
    configure(standby, active);
    ASSERT_EQ(active_address(), B);
    // A reports B disconnected: B is let go and unbound.
    lom::on_status_changed(A, {1, standby, {disconnected}});
    run_work();
    EXPECT_EQ(active_address(), 0u);
    EXPECT_EQ(servers[B].released, 1);

    // A reports its peer B going active: B is bound on a work item, not inside the notification, and fails.
    servers[B].fails = true;
    lom::on_status_changed(A, {1, standby, {active}});
    EXPECT_EQ(servers[B].binds, 1);
    run_work();
    EXPECT_EQ(servers[B].binds, 2);
    EXPECT_EQ(active_address(), 0u);
    EXPECT_NE(log().find("\tbind (10.0.0.2) failed: host unreachable\n"), std::string::npos) << log();

    // No further notification comes: B is tried again 1 s later, as at start-up, and is then the active
    // server; a notification meanwhile binds nothing besides.
    lom::on_status_changed(A, {1, standby, {standby}});
    lom::on_status_changed(A, {1, standby, {active}});
    run_work();
    EXPECT_EQ(servers[B].binds, 2);
    servers[B].fails = false;
    EXPECT_EQ(run_delayed(), 1000);
    EXPECT_EQ(servers[B].binds, 3);
    EXPECT_EQ(count_in_log("\tbind (10.0.0.2) failed: host unreachable\n"), 1u) << log();
    EXPECT_EQ(active_address(), B);
    EXPECT_TRUE(m_delayed.empty());
    EXPECT_TRUE(m_work.empty());
}

TEST_F(link_following, a_disconnected_peer_is_unbound_and_released_on_a_work_item) {
    configure(active, standby);
    EXPECT_EQ(active_address(), A);
    lom::on_status_changed(A, {1, active, {disconnected}});
    EXPECT_EQ(servers[B].released, 0);
    run_work();
    EXPECT_EQ(servers[B].released, 1);
    EXPECT_EQ(active_address(), A);
    // Reported active again, the peer is bound anew.
    lom::on_status_changed(A, {1, active, {active}});
    run_work();
    EXPECT_EQ(servers[B].binds, 2);
}

TEST_F(link_following, peers_outside_the_configuration_are_only_logged) {
    servers[A].status = {1, active, {}};
    servers[A].peers = {C};
    lom::add_server(A);
    lom::bind_all();
    lom::on_status_changed(A, {1, active, {active, active}});
    run_work();
    EXPECT_EQ(servers[C].binds, 0);
    EXPECT_NE(
        log().find("\t!! RYN(167772161), peer [0] = (10.0.0.9) referenced in status notification but not "
                   "found in local configuration !!\n"),
        std::string::npos)
        << log();
    EXPECT_EQ(log().find("peer [1]"), std::string::npos);
    EXPECT_NE(
        log().find(
            "\tOnStatusChanged(10.0.0.1)mode: Primary, local: Active, peer status: {Active, Active, }\n"),
        std::string::npos);
}

TEST_F(link_following, a_request_that_meets_an_object_gone_has_the_server_read_once_at_a_time) {
    servers[A].reads = true;
    servers[A].status = {0, active, {}};
    lom::add_server(A);
    lom::bind_all();
    ASSERT_EQ(active_address(), A);
    // Many requests at once: one read, on a work item.
    lom::check_active_server();
    lom::check_active_server();
    lom::check_active_server();
    EXPECT_EQ(servers[A].reads_asked, 0);
    run_work();
    EXPECT_EQ(servers[A].reads_asked, 1);
    // The server answers: it stays bound and active; a later request reads it again.
    EXPECT_EQ(active_address(), A);
    lom::check_active_server();
    run_work();
    EXPECT_EQ(servers[A].reads_asked, 2);
    // A read that fails for another cause lets nothing go.
    servers[A].refuses = true;
    lom::check_active_server();
    run_work();
    EXPECT_EQ(active_address(), A);
    EXPECT_EQ(servers[A].binds, 1);
    EXPECT_EQ(servers[A].released, 0);
    EXPECT_TRUE(m_delayed.empty());
    // Without a server that reads its status, or without an active one, nothing is asked.
    lom::on_status_changed(A, {0, standby, {}});
    run_work();
    const int reads = servers[A].reads_asked;
    lom::check_active_server();
    run_work();
    EXPECT_EQ(servers[A].reads_asked, reads);
}

TEST_F(link_following, a_server_found_gone_is_let_go_and_bound_again_until_it_answers) {
    servers[A].reads = true;
    servers[A].status = {0, active, {}};
    lom::add_server(A);
    lom::bind_all();
    ASSERT_EQ(active_address(), A);

    // The server stopped: the read a request asked finds it gone. The active server is cleared at once,
    // the old reference released on a work item, and a bind tried at once, which fails: the server is
    // still down.
    servers[A].gone = true;
    servers[A].fails = true;
    lom::check_active_server();
    run_work();
    EXPECT_EQ(active_address(), 0u);
    EXPECT_EQ(servers[A].released, 1);
    EXPECT_EQ(servers[A].binds, 2);
    EXPECT_NE(log().find("\tReadStatus(10.0.0.1) failed: ReadStatus failed: 0x800706BA\n"), std::string::npos)
        << log();
    EXPECT_NE(log().find("\tActive KRX cleared\n"), std::string::npos) << log();

    // Tried again after 1 s, then twice as long each time up to 10 s; the failure logged once.
    for (long long expected : {1000, 2000, 4000, 8000, 10000, 10000})
        EXPECT_EQ(run_delayed(), expected);
    EXPECT_EQ(servers[A].binds, 8);
    EXPECT_EQ(count_in_log("\tbind (10.0.0.1) failed: host unreachable\n"), 1u) << log();
    EXPECT_EQ(active_address(), 0u);

    // Back and active: bound, advised and the active server again; nothing more is tried.
    servers[A].fails = false;
    servers[A].gone = false;
    EXPECT_EQ(run_delayed(), 10000);
    EXPECT_EQ(servers[A].binds, 9);
    EXPECT_EQ(active_address(), A);
    EXPECT_EQ(count_in_log("\tbind (10.0.0.1) - mode: Active\n"), 2u) << log();
    EXPECT_EQ(count_in_log("\tActive KRX set to: 10.0.0.1\n"), 2u) << log();
    EXPECT_TRUE(m_delayed.empty());
    EXPECT_TRUE(m_work.empty());

    // Found gone again: a new round, from a bind at once.
    servers[A].gone = true;
    lom::check_active_server();
    run_work();
    EXPECT_EQ(servers[A].binds, 10);
    EXPECT_TRUE(m_delayed.empty());
}

TEST_F(link_following, a_server_back_in_standby_is_followed_from_its_notifications) {
    servers[A].reads = true;
    servers[A].status = {0, active, {}};
    lom::add_server(A);
    lom::bind_all();
    servers[A].gone = true;
    servers[A].status = {0, standby, {}};
    lom::check_active_server();
    run_work();
    // Bound at once in standby: no server is active until it says it is.
    EXPECT_EQ(servers[A].binds, 2);
    EXPECT_EQ(active_address(), 0u);
    EXPECT_NE(log().find("\tbind (10.0.0.1) - mode: Standby\n"), std::string::npos) << log();
    EXPECT_TRUE(m_delayed.empty());
    servers[A].gone = false;
    servers[A].status = {0, active, {}};
    lom::on_status_changed(A, {0, active, {}});
    run_work();
    EXPECT_EQ(active_address(), A);
}

TEST_F(link_following, a_standby_found_gone_by_its_notifications_read_is_bound_again_alone) {
    servers[A].reads = servers[B].reads = true;
    configure(active, standby);
    ASSERT_EQ(active_address(), A);
    // B's own notification, read back, finds B gone: B is let go and tried again, A stays active.
    servers[B].gone = true;
    servers[B].fails = true;
    lom::on_status_changed(B, {2, standby, {active}});
    run_work();
    EXPECT_EQ(active_address(), A);
    EXPECT_EQ(servers[B].released, 1);
    EXPECT_EQ(servers[B].binds, 2);
    EXPECT_EQ(m_delayed.size(), 1u);
    // While it is tried again, A reporting it active binds nothing besides.
    lom::on_status_changed(A, {1, active, {standby}});
    lom::on_status_changed(A, {1, active, {active}});
    run_work();
    EXPECT_EQ(servers[B].binds, 2);
    servers[B].fails = false;
    servers[B].gone = false;
    EXPECT_EQ(run_delayed(), 1000);
    EXPECT_EQ(servers[B].binds, 3);
    EXPECT_TRUE(m_delayed.empty());
}

} // namespace
