// The RT3180 unit in the real server, in a network namespace of the test's own: a unit stored in the
// registry loads, comes alive from a unitsim unit's report, and a client process reads its status through
// IRT3180Unit and receives its AlarmCountChanged. Skipped where no namespace can be made.
#include "pel_server.h"

#include <krx/testing/peer_process.h>

#include <string>
#include <vector>

namespace {

using namespace ryn_test;
using pel_test::module_key;

class rt3180_in_server : public pel_test::pel_in_server {
protected:
    void SetUp() override {
        own_network = true;
        pel_in_server::SetUp();
        if (IsSkipped())
            return;
        for (const auto& [name, type, data] : {std::tuple{"BasePort", "REG_DWORD", "49152"},
                                               {"LocalAddress", "REG_SZ", "127.0.0.1"},
                                               {"RetryCount", "REG_DWORD", "2"}}) {
            const auto set = krxreg({"set", module_key, name, type, data});
            ASSERT_EQ(set.exit_code, 0) << name << ": " << set.err;
        }
        const std::string unit = module_key + "\\rt3180\\127.0.0.2";
        for (const auto& [key, name, data] : {std::tuple{unit, "Name", "stored name"},
                                              {unit, "HeartBeatEnabled", "false"},
                                              {unit + "\\modulator", "Name", "Mod"},
                                              {unit + "\\demodulator", "Name", "Demod"}}) {
            const auto set = krxreg({"set", key, name, "REG_SZ", data});
            ASSERT_EQ(set.exit_code, 0) << key << ": " << set.err;
        }
    }

    krx::testing::program_result manager(const std::vector<std::string>& args) {
        std::vector<std::string> all{"ryn:\\\\localhost"};
        all.insert(all.end(), args.begin(), args.end());
        return krx::testing::run_program("pel_manager_client", all, {}, environment());
    }
};

// The next line of the program that starts with prefix; empty at the end of its output.
std::string next(krx::testing::peer_process& program, const std::string& prefix) {
    for (;;) {
        const std::string line = program.read_line();
        if (line.rfind(prefix, 0) == 0 || line.empty())
            return line;
    }
}

TEST_F(rt3180_in_server, a_stored_unit_comes_alive_and_a_client_sees_its_status_and_alarm_count) {
    auto server = start_ryn();
    krx::testing::program_result first;
    ASSERT_TRUE(wait_until([&] {
        first = manager({"read"});
        return first.exit_code == 0;
    })) << first.err
        << server->err();
    const auto activated = manager({"activate"});
    ASSERT_EQ(activated.exit_code, 0) << activated.err << server->err();

    krx::testing::peer_process sim("unitsim", {"--rt3180", "127.0.0.2", "--base-port", "49152"});
    ASSERT_EQ(next(sim, "ready"), "ready");

    krx::testing::peer_process client("pel_rt3180_client", {"ryn:\\\\localhost", "127.0.0.2"});
    // Not heard from yet.
    EXPECT_EQ(client.read_line(), "Alarms=-1") << server->err();
    ASSERT_EQ(client.read_line(), "advised") << server->err();

    ASSERT_TRUE(sim.write_line("report 127.0.0.2 4"));
    EXPECT_EQ(next(client, "AlarmCountChanged"), "AlarmCountChanged 0") << server->err();
    // The registration went to the unit, without acknowledgement.
    EXPECT_EQ(next(sim, "model 127.0.0.2 "), "model 127.0.0.2 heartbeat 10") << server->err();
    ASSERT_TRUE(client.write_line("status"));
    EXPECT_EQ(client.read_line(), "Alarms=0");

    ASSERT_EQ(client.finish(), 0);
    server->signal(SIGTERM);
    EXPECT_EQ(server->wait_exit(), 0) << server->err();
}

} // namespace
