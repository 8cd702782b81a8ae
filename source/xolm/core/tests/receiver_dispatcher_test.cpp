// The receiver and the dispatcher together, fed by the unit simulator over loopback.
#include "node_fixture.h"
#include "own_address.h"

#include <xolm/core/dispatcher.h>
#include <xolm/core/manager.h>
#include <xolm/core/settings.h>
#include <xolm/core/unsolicited_receiver.h>
#include <xolm/unit/udp_socket.h>

#include <krx/testing/peer_process.h>

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

using namespace std::chrono_literals;
using tarnwick::mcm::ipv4_address;

namespace {

constexpr std::uint8_t qx410l = '4';
const std::uint32_t unit_address = xolm_test::own_host(0x02); // host 2
const std::string unit = xolm_test::own_text(2);
// 'G' payloads: six bytes, the status character and no entries.
const std::string healthy = "G 0000000000003000";
const std::string faulty = "G 0000000000003100";

// A free UDP port on every address whose neighbours +2 and +3 (the simulator's) were free too.
std::uint16_t free_base_port() {
    for (;;) {
        tarnwick::mcm::udp_socket probe;
        probe.open();
        probe.bind(ipv4_address(INADDR_ANY, 0));
        const std::uint16_t port = ntohs(probe.local_address().sin_port);
        if (port > 0xFFFF - 3)
            continue;
        try {
            tarnwick::mcm::udp_socket second;
            second.open();
            second.bind(ipv4_address(INADDR_ANY, static_cast<std::uint16_t>(port + 2)));
            tarnwick::mcm::udp_socket third;
            third.open();
            third.bind(ipv4_address(INADDR_ANY, static_cast<std::uint16_t>(port + 3)));
        } catch (const error&) {
            continue;
        }
        return port;
    }
}

// Restarts the receiver when BasePort changes, as the equipment manager does.
class restarting_manager final : public tarnwick::manager {
public:
    explicit restarting_manager(tarnwick::unsolicited_receiver& receiver) : m_receiver(receiver) {}
    void restart_receiver(std::uint16_t) override { m_receiver.restart(); }

private:
    tarnwick::unsolicited_receiver& m_receiver;
};

// Reads the program's lines until one that starts with wanted; false at the end of its output.
bool line_came(krx::testing::peer_process& p, const std::string& wanted) {
    for (std::string line = p.read_line(); !line.empty(); line = p.read_line()) {
        if (line.rfind(wanted, 0) == 0)
            return true;
    }
    return false;
}

class receiver_dispatcher_test : public xolm_test::node_test {
protected:
    void SetUp() override {
        node_test::SetUp();
        tarnwick::settings::set_base_port(free_base_port());
        {
            tarnwick::model_guard lock;
            tarnwick::set_manager(&m_manager);
        }
        tarnwick::node::object* node = create(qx410l, unit_address);
        {
            tarnwick::model_guard lock;
            node->set_heartbeat_enabled(true);
        }
        EXPECT_TRUE(tarnwick::wait_for_drained(xolm_test::long_wait));
        m_log.take();
        m_receiver.start();
        ASSERT_TRUE(bound());
        m_sim = start_sim();
    }
    void TearDown() override {
        if (m_sim)
            m_sim->write_line("quit");
        m_sim.reset();
        m_receiver.stop();
        {
            tarnwick::model_guard lock;
            tarnwick::set_manager(nullptr);
        }
        node_test::TearDown();
    }

    static std::unique_ptr<krx::testing::peer_process> start_sim() {
        auto sim = std::make_unique<krx::testing::peer_process>(
            "unitsim", std::vector<std::string>{
                           "--base-port", std::to_string(tarnwick::settings::base_port()), "--unit", unit});
        EXPECT_TRUE(line_came(*sim, "ready"));
        return sim;
    }

    bool bound() {
        for (int i = 0; i < 30000 && m_receiver.bound_port() != tarnwick::settings::base_port(); ++i)
            std::this_thread::sleep_for(2ms);
        return m_receiver.bound_port() == tarnwick::settings::base_port();
    }

    // Has the simulated unit send each line's datagram, and waits until the receiver has handed on
    // delivered more and dropped more datagrams and their events have run.
    void send(const std::vector<std::string>& lines, std::uint64_t delivered, std::uint64_t dropped = 0) {
        const std::uint64_t delivered_before = m_receiver.delivered();
        const std::uint64_t dropped_before = m_receiver.dropped();
        for (const std::string& line : lines) {
            ASSERT_TRUE(m_sim->write_line(line));
            ASSERT_TRUE(line_came(*m_sim, "sent"));
        }
        for (int i = 0; i < 30000 && (m_receiver.delivered() < delivered_before + delivered ||
                                      m_receiver.dropped() < dropped_before + dropped);
             ++i)
            std::this_thread::sleep_for(2ms);
        EXPECT_EQ(m_receiver.delivered(), delivered_before + delivered);
        EXPECT_EQ(m_receiver.dropped(), dropped_before + dropped);
        EXPECT_TRUE(tarnwick::wait_for_drained(xolm_test::long_wait));
    }
    void send(const std::string& line, std::uint64_t delivered = 1) { send(std::vector{line}, delivered); }

    std::string unit_send(const std::string& what) const { return "send " + unit + " " + what; }

    tarnwick::unsolicited_receiver m_receiver{tarnwick::dispatch_unsolicited, 20ms};
    restarting_manager m_manager{m_receiver};
    std::unique_ptr<krx::testing::peer_process> m_sim;
};

using events = std::vector<std::string>;

TEST_F(receiver_dispatcher_test, heartbeats_of_a_simulated_unit_with_debounce_and_time_out) {
    send(unit_send(healthy));
    EXPECT_EQ(m_log.take(), events{"heartbeat_restored"});

    send(std::vector<std::string>(9, unit_send(faulty)), 9);
    EXPECT_EQ(m_log.take(), events{}) << "nine faulty reports stay within the debounce";
    send(unit_send(faulty));
    EXPECT_EQ(m_log.take(), events{"heartbeat_faulted"});
    send(unit_send(healthy));
    EXPECT_EQ(m_log.take(), events{"heartbeat_ok"});

    advance(10249ms);
    EXPECT_TRUE(tarnwick::wait_for_drained(xolm_test::long_wait));
    EXPECT_EQ(m_log.take(), events{});
    advance(1ms);
    EXPECT_EQ(m_log.take(1), events{"heartbeat_lost"});
}

TEST_F(receiver_dispatcher_test, oversize_and_one_byte_datagrams_are_dropped_and_reception_goes_on) {
    send({"fill " + unit + " 1537 G", "raw " + unit + " 00"}, 0, 2);
    send(unit_send(healthy));
    EXPECT_EQ(m_log.take(), events{"heartbeat_restored"});
    EXPECT_EQ(m_receiver.socket_failures(), 0u);
}

TEST_F(receiver_dispatcher_test, a_base_port_stored_at_run_time_moves_the_receiver) {
    send(unit_send(healthy));
    EXPECT_EQ(m_log.take(), events{"heartbeat_restored"});
    const std::uint64_t before = m_receiver.delivered();

    tarnwick::settings::set_base_port(free_base_port());
    ASSERT_TRUE(bound());
    ASSERT_TRUE(m_sim->write_line(unit_send(faulty)));
    ASSERT_TRUE(line_came(*m_sim, "sent"));
    m_sim->write_line("quit");
    m_sim = start_sim();
    send(unit_send(healthy));
    EXPECT_EQ(m_receiver.delivered(), before + 1) << "the report sent to the old port was not received";
    EXPECT_EQ(m_log.take(), events{});
}

} // namespace
