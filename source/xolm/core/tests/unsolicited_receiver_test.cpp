#include <xolm/core/unsolicited_receiver.h>

#include "own_address.h"

#include <xolm/core/event.h>
#include <xolm/core/global_event.h>
#include <xolm/core/model_lock.h>
#include <xolm/core/settings.h>
#include <xolm/unit/udp_socket.h>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

using namespace std::chrono_literals;
using tarnwick::unsolicited_receiver;
using tarnwick::mcm::ipv4_address;
using tarnwick::mcm::udp_socket;

namespace {

using bytes = std::vector<std::uint8_t>;

struct delivered_datagram {
    std::uint32_t address;
    std::uint16_t port;
    bytes whole;
};

// What the receiver delivered, across the thread pool.
struct delivery_log {
    std::mutex lock;
    std::condition_variable changed;
    std::vector<delivered_datagram> datagrams;
};

delivery_log& log() {
    static delivery_log instance;
    return instance;
}

void record(std::uint32_t address, std::uint16_t port, tarnwick::datagram_buffer& datagram) {
    {
        const std::lock_guard lock(log().lock);
        log().datagrams.push_back({address, port, bytes(datagram.data(), datagram.data() + datagram.size())});
    }
    datagram.release();
    log().changed.notify_all();
}

// Counts the failure events of the receiver.
class failure_sink final : public tarnwick::global_event_sink {
public:
    void add_ref() noexcept override {}
    void release() noexcept override {}
    void global_multicast_port_failed(std::uint32_t code) override {
        const std::lock_guard lock(m_lock);
        codes.push_back(code);
    }
    void global_node_added(tarnwick::node_key, std::uint8_t) override {}
    void global_node_removed(tarnwick::node_key, std::uint8_t) override {}
    void global_node_heartbeat_ok(tarnwick::node_key) override {}
    void global_node_heartbeat_lost(tarnwick::node_key) override {}
    void global_node_heartbeat_faulted(tarnwick::node_key) override {}
    void global_node_heartbeat_restored(tarnwick::node_key) override {}
    void global_node_subnet_changed(tarnwick::node_key) override {}
    void global_mac_binding_changed(const tarnwick::mac_address&, tarnwick::node_key) override {}
    void global_transponder_added(std::uint8_t) override {}
    void global_transponder_removed(std::uint8_t) override {}
    void global_unsolicited_receive(tarnwick::datagram_buffer&, std::uint32_t, std::uint16_t) override {}

    std::vector<std::uint32_t> failures() {
        const std::lock_guard lock(m_lock);
        return codes;
    }

private:
    std::mutex m_lock;
    std::vector<std::uint32_t> codes;
};

// A port free on every address now. The receiver binds its port on every address, so the port cannot be
// one of this process's block alone; the system's choice makes a clash with another program unlikely, and
// the receiver binds again after a failure.
std::uint16_t free_port() {
    udp_socket probe;
    probe.open();
    probe.bind(ipv4_address(INADDR_ANY, 0));
    return ntohs(probe.local_address().sin_port);
}

// Until the condition holds, polled often as the receiver's back-off is short; a generous bound (a loaded
// machine) only keeps a broken build from hanging.
template <class Condition>
bool eventually(Condition condition) {
    const auto give_up = std::chrono::steady_clock::now() + 60s;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > give_up)
            return false;
        std::this_thread::sleep_for(2ms);
    }
    return true;
}

class unsolicited_receiver_test : public ::testing::Test {
protected:
    void SetUp() override {
        {
            const std::lock_guard lock(log().lock);
            log().datagrams.clear();
        }
        tarnwick::settings::set_base_port(free_port());
        m_unit.open();
        m_unit.bind(ipv4_address(xolm_test::own_host(2), 0));
        {
            const tarnwick::model_guard lock;
            tarnwick::register_receiver(&m_sink);
        }
    }
    void TearDown() override {
        m_receiver.stop();
        ASSERT_TRUE(tarnwick::wait_for_drained(60000));
        const tarnwick::model_guard lock;
        tarnwick::unregister_receiver(&m_sink);
    }

    void send(const bytes& datagram, std::uint16_t port = tarnwick::settings::base_port()) {
        m_unit.send_to(datagram, ipv4_address(xolm_test::own_host(1), port));
    }
    static std::size_t delivered_count() {
        const std::lock_guard lock(log().lock);
        return log().datagrams.size();
    }
    static std::vector<delivered_datagram> delivered() {
        const std::lock_guard lock(log().lock);
        return log().datagrams;
    }
    bool started() {
        m_receiver.start();
        return eventually([&] { return m_receiver.bound_port() == tarnwick::settings::base_port(); });
    }

    // After a stop: the socket is closed, and its port free for another.
    void expect_port_given_up() {
        EXPECT_EQ(m_receiver.bound_port(), 0);
        udp_socket taker;
        taker.open();
        EXPECT_NO_THROW(taker.bind(ipv4_address(INADDR_ANY, tarnwick::settings::base_port())));
    }

    failure_sink m_sink;
    udp_socket m_unit;
    unsolicited_receiver m_receiver{record, 20ms};
};

TEST_F(unsolicited_receiver_test, each_datagram_reaches_the_delivery_whole_with_its_sender) {
    ASSERT_TRUE(started());
    const bytes heartbeat = {0x00, 'G', 0x01, 0x02, 0x03};
    const bytes header_only = {0x00, '?'};
    send(heartbeat);
    send(header_only);
    ASSERT_TRUE(eventually([] { return delivered_count() == 2; }));
    const auto got = delivered();
    const std::uint16_t unit_port = ntohs(m_unit.local_address().sin_port);
    for (const auto& d : got) {
        EXPECT_EQ(d.address, xolm_test::own_host(2));
        EXPECT_EQ(d.port, unit_port);
    }
    // Work items run in no fixed order.
    EXPECT_TRUE((got[0].whole == heartbeat && got[1].whole == header_only) ||
                (got[1].whole == heartbeat && got[0].whole == header_only));
    EXPECT_EQ(m_receiver.dropped(), 0u);
}

TEST_F(unsolicited_receiver_test, oversize_and_headerless_datagrams_are_dropped_and_reception_goes_on) {
    ASSERT_TRUE(started());
    const struct {
        const char* why;
        bytes datagram;
    } rows[] = {
        {"1,537 bytes", bytes(1537, 0x47)},
        {"1 byte", bytes{0x00}},
        {"empty", bytes{}},
    };
    std::uint64_t dropped = 0;
    std::size_t delivered_before = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.why);
        send(row.datagram);
        ++dropped;
        EXPECT_TRUE(eventually([&] { return m_receiver.dropped() == dropped; }));
        const bytes normal = {0x00, 'E', 0x2A};
        send(normal);
        ASSERT_TRUE(eventually([&] { return delivered_count() == delivered_before + 1; }));
        EXPECT_EQ(delivered().back().whole, normal);
        ++delivered_before;
    }
    const bytes largest(unsolicited_receiver::largest_datagram, 0x41);
    send(largest);
    ASSERT_TRUE(eventually([&] { return delivered_count() == delivered_before + 1; }));
    EXPECT_EQ(delivered().back().whole.size(), 1536u);
    EXPECT_EQ(m_receiver.socket_failures(), 0u);
    EXPECT_TRUE(m_sink.failures().empty()) << "a bad datagram is no port failure";
}

TEST_F(unsolicited_receiver_test, a_new_base_port_takes_effect_at_restart) {
    ASSERT_TRUE(started());
    const std::uint16_t old_port = tarnwick::settings::base_port();
    tarnwick::settings::set_base_port(free_port());
    m_receiver.restart();
    ASSERT_TRUE(eventually([&] { return m_receiver.bound_port() == tarnwick::settings::base_port(); }));
    send({0x00, 'G', 0x01}, old_port);
    send({0x00, 'G', 0x02});
    ASSERT_TRUE(eventually([] { return delivered_count() == 1; }));
    EXPECT_EQ(delivered().front().whole, (bytes{0x00, 'G', 0x02}));
}

TEST_F(unsolicited_receiver_test, a_port_that_cannot_be_bound_is_reported_once_and_taken_when_it_frees) {
    udp_socket holder;
    holder.open();
    holder.bind(ipv4_address(INADDR_ANY, tarnwick::settings::base_port()));
    m_receiver.start();
    ASSERT_TRUE(eventually([&] { return m_receiver.socket_failures() >= 3; }));
    ASSERT_TRUE(eventually([&] { return !m_sink.failures().empty(); }));
    EXPECT_EQ(m_sink.failures(), std::vector<std::uint32_t>{static_cast<std::uint32_t>(WSAEADDRINUSE)});

    holder.close();
    ASSERT_TRUE(eventually([&] { return m_receiver.bound_port() == tarnwick::settings::base_port(); }));
    send({0x00, 'B', 0x07});
    ASSERT_TRUE(eventually([] { return delivered_count() == 1; }));
    EXPECT_EQ(m_sink.failures().size(), 1u);
}

TEST_F(unsolicited_receiver_test, stop_ends_an_idle_receiver_and_frees_its_port) {
    ASSERT_TRUE(started());
    m_receiver.stop();
    expect_port_given_up();
    m_receiver.stop();
}

TEST_F(unsolicited_receiver_test, a_signalled_stop_ends_the_thread_and_the_stop_or_start_after_it_waits) {
    ASSERT_TRUE(started());
    m_receiver.signal_stop();
    // The thread ends on its own and gives the port up.
    ASSERT_TRUE(eventually([&] { return m_receiver.bound_port() == 0; }));
    m_receiver.stop();

    // A start straight after a signalled stop, without the stop between: the old thread is waited for and
    // a new one receives.
    ASSERT_TRUE(started());
    m_receiver.signal_stop();
    ASSERT_TRUE(started());
    send({0x00, 'G', 0x04});
    ASSERT_TRUE(eventually([] { return delivered_count() == 1; }));
    EXPECT_EQ(delivered().front().whole, (bytes{0x00, 'G', 0x04}));
    // Without a thread a signalled stop does nothing; the next start runs.
    m_receiver.stop();
    m_receiver.signal_stop();
    ASSERT_TRUE(started());
}

// Stops and starts in a row, as a backup's, on the receiver's kept thread: each stop closes the socket,
// each start binds it anew and receives, and a datagram sent while stopped never comes out of a later run
// (the next one, sent after it from the same socket, comes first).
TEST_F(unsolicited_receiver_test, stops_and_starts_in_a_row_bind_the_port_anew_and_each_run_receives) {
    for (std::uint8_t round = 1; round <= 4; ++round) {
        ASSERT_TRUE(started()) << int{round};
        send({0x00, 'G', round});
        ASSERT_TRUE(eventually([&] { return delivered_count() == round; }));
        EXPECT_EQ(delivered().back().whole, (bytes{0x00, 'G', round}));
        m_receiver.stop();
        expect_port_given_up();
        send({0x00, 'S', round});
    }
    EXPECT_EQ(m_receiver.socket_failures(), 0u);
    EXPECT_TRUE(m_sink.failures().empty());
}

TEST_F(unsolicited_receiver_test, with_every_block_held_a_datagram_is_dropped_after_the_pools_wait) {
    ASSERT_TRUE(started());
    std::vector<tarnwick::mcm::buffer_ref> held;
    while (held.size() < 2048)
        held.push_back(tarnwick::mcm::buffer_pool::process().acquire());
    send({0x00, 'G', 0x01});
    ASSERT_TRUE(eventually([&] { return m_receiver.dropped() == 1; }));
    held.clear();
    send({0x00, 'G', 0x02});
    ASSERT_TRUE(eventually([] { return delivered_count() == 1; }));
    EXPECT_EQ(delivered().front().whole, (bytes{0x00, 'G', 0x02}));

    // A stop while the receiver waits for a block ends it without that wait.
    while (held.size() < 2048)
        held.push_back(tarnwick::mcm::buffer_pool::process().acquire());
    send({0x00, 'G', 0x03});
    m_receiver.stop();
    EXPECT_EQ(m_receiver.bound_port(), 0);
}

} // namespace
