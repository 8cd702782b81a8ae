// A burst of unit announcements into the real server, in a network namespace of the test's own, sent by
// unitsim: every announced node is made and named as before, and afterwards the server still takes a new
// announcement and answers a remote call at once. Each announcement adds a node and sets its subnet mask,
// so the handlers of both events run side by side on the pool. Skipped where no namespace can be made.
#include "pel_server.h"

#include <krx/testing/peer_process.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

namespace {

using namespace ryn_test;
using namespace std::chrono_literals;
using pel_test::module_key;

// The announced nodes: QX410L units (type '4') of network 1 at 127.0.1.N that no unit answers for.
constexpr int flood_size = 40;

std::string unit_address(int n) {
    return "127.0.1." + std::to_string(n);
}

// The 'E' datagram's payload for 127.0.1.N: address, mask 255.255.255.0, type, network 1, no routes.
std::string announcement(int n) {
    char text[32];
    std::snprintf(text, sizeof text, "7f0001%02xffffff00340100", n);
    return text;
}

class flood_in_server : public pel_test::pel_in_server {
protected:
    void SetUp() override {
        own_network = true;
        pel_in_server::SetUp();
        if (IsSkipped())
            return;
        for (const auto& [name, type, data] : {std::tuple{"BasePort", "REG_DWORD", "49152"},
                                               {"TxMulticastAddress", "REG_SZ", "239.4.5.6"},
                                               {"LocalAddress", "REG_SZ", "127.0.0.1"},
                                               {"RetryCount", "REG_DWORD", "1"}}) {
            const auto set = krxreg({"set", module_key, name, type, data});
            ASSERT_EQ(set.exit_code, 0) << name << ": " << set.err;
        }
    }

    struct call_result {
        int exit_code = -1; // -1 when it did not end within the wait
        std::string out;
        std::string err;
        std::chrono::steady_clock::duration took{};
    };

    // One run of the manager's client, killed when it does not end within wait: a server that hangs
    // fails the test instead of holding it.
    call_result client(const std::vector<std::string>& args, std::chrono::milliseconds wait = long_wait) {
        std::vector<std::string> all{"ryn:\\\\localhost"};
        all.insert(all.end(), args.begin(), args.end());
        const auto began = std::chrono::steady_clock::now();
        child_process run("pel_manager_client", all, environment(),
                          root() + "/client-" + std::to_string(++m_calls));
        call_result result;
        result.exit_code = run.wait_exit(wait);
        result.took = std::chrono::steady_clock::now() - began;
        result.out = run.out();
        result.err = run.err();
        return result;
    }

    // The node read through its moniker once its component is there ("Name=..\nAddress=..").
    std::string node(const std::string& address) {
        call_result bound;
        const auto deadline = std::chrono::steady_clock::now() + long_wait;
        do {
            bound = client({"node", "qx410l", address}, std::chrono::duration_cast<std::chrono::milliseconds>(
                                                            deadline - std::chrono::steady_clock::now()));
        } while (bound.exit_code > 0 && std::chrono::steady_clock::now() < deadline);
        return bound.exit_code == 0 ? bound.out
                                    : "failed (" + std::to_string(bound.exit_code) + "): " + bound.err;
    }

private:
    int m_calls = 0;
};

// unitsim with one unit that sends what it is told to the server.
class sender {
public:
    sender() : m_sim("unitsim", {"--qx410l", "127.0.0.2/1", "--base-port", "49152"}) {
        EXPECT_EQ(next("ready"), "ready");
    }
    void announce(int n) {
        ASSERT_TRUE(m_sim.write_line("send 127.0.0.2 E " + announcement(n)));
        ASSERT_EQ(next("ok send"), "ok send") << n;
    }

private:
    std::string next(const std::string& prefix) {
        for (;;) {
            const std::string line = m_sim.read_line();
            if (line.rfind(prefix, 0) == 0 || line.rfind("error", 0) == 0 || line.empty())
                return line;
        }
    }

    krx::testing::peer_process m_sim;
};

TEST_F(flood_in_server, after_a_burst_of_announcements_the_server_takes_the_next_and_answers_at_once) {
    auto server = start_ryn();
    wait_for_start_up(*server);
    ASSERT_FALSE(HasFatalFailure());
    call_result first;
    ASSERT_TRUE(wait_until([&] {
        first = client({"read"});
        return first.exit_code == 0;
    })) << first.err
        << server->err();
    ASSERT_EQ(client({"write", "0", "Networks=1:0"}).exit_code, 0);
    const auto activated = client({"activate"});
    ASSERT_EQ(activated.exit_code, 0) << activated.err << server->err();
    // What a call takes here before the burst, on this machine under its load now.
    const auto before = client({"read"});
    ASSERT_EQ(before.exit_code, 0) << before.err;

    sender sim;
    for (int n = 1; n <= flood_size; ++n)
        ASSERT_NO_FATAL_FAILURE(sim.announce(n));
    for (int n = 1; n <= flood_size; ++n) {
        const std::string address = unit_address(n);
        ASSERT_EQ(node(address), "Name=qx410l-" + address + "\nAddress=" + address + "\n") << server->err();
    }

    // A later announcement is taken, and a remote call answers within a second more than it took before.
    ASSERT_NO_FATAL_FAILURE(sim.announce(flood_size + 1));
    const std::string next = unit_address(flood_size + 1);
    EXPECT_EQ(node(next), "Name=qx410l-" + next + "\nAddress=" + next + "\n") << server->err();
    const auto bound = std::chrono::duration_cast<std::chrono::milliseconds>(before.took + 1s);
    const auto after = client({"read"}, bound);
    EXPECT_EQ(after.exit_code, 0) << "no answer within " << bound.count() << " ms: " << after.err;

    server->signal(SIGTERM);
    EXPECT_EQ(server->wait_exit(), 0) << server->err();
}

} // namespace
