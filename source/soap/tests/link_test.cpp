// The link's following of the active server, driven by status notifications against stand-in servers.
#include "link.h"
#include "lom_ws.h"

#include <krx/platform/root.h>

#include <gtest/gtest.h>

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
    bool reads = false; // the server answers read_status with its status as it stands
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

TEST_F(link_following, a_peer_reported_active_is_bound_and_a_failed_bind_is_retried) {
    servers[B].fails = true;
    configure(standby, active);
    EXPECT_EQ(active_address(), 0u);
    EXPECT_NE(log().find("\tbind (10.0.0.2) failed: host unreachable\n"), std::string::npos) << log();

    // A reports its peer B going active: B is bound on a work item, not inside the notification, and fails
    // again.
    lom::on_status_changed(A, {1, standby, {standby}});
    lom::on_status_changed(A, {1, standby, {active}});
    EXPECT_EQ(servers[B].binds, 1);
    run_work();
    EXPECT_EQ(servers[B].binds, 2);
    EXPECT_EQ(active_address(), 0u);

    // The failed bind left B unbound: the next report of B going active binds it again, now with success.
    servers[B].fails = false;
    lom::on_status_changed(A, {1, standby, {standby}});
    lom::on_status_changed(A, {1, standby, {active}});
    run_work();
    EXPECT_EQ(servers[B].binds, 3);
    EXPECT_EQ(active_address(), B);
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

} // namespace
