// The road of a remote's switch request with real programs, in a network namespace of the test's own: the
// real server with every module of the build (the equipment server, bandwidth, subnet, in-band and event log
// modules) on a scratch store, and unitsim's RT3180 units as the hub (127.0.0.2) and the remote (127.0.0.3).
// The remote's request datagram to the unit port is relayed to the in-band listener, switched (the units see
// the switch commands) and answered; the subnet's switched state is stored. Skipped where no namespace can
// be made.
#include "own_network.h"
#include "server_process.h"

#include <krx/testing/peer_process.h>

#include <csignal>
#include <filesystem>
#include <string>
#include <tuple>
#include <vector>

namespace {

using namespace ryn_test;

const std::string module_key = "HKLM\\Software\\Tarnwick\\KRX\\3.0\\PEL";

std::filesystem::path build_folder() {
    return std::filesystem::path(krx::testing::build_program("ryn")).parent_path().parent_path();
}

const std::string manager_class = "{48DA3A93-F952-4429-9BDA-720F9177AC94}";
const std::string subnet_key = "HKLM\\Software\\Tarnwick\\KRX\\3.0\\Subnet\\127.0.0.0:255.255.255.0";

bool in_own_network() {
    static const bool entered = xolm_test::enter_own_network();
    return entered;
}

std::string hex32(std::uint32_t v) {
    char text[9];
    std::snprintf(text, sizeof text, "%08x", v);
    return text;
}

// The in-band manager's backup stream: the default rates and enables, one application (type 3, enabled,
// 64 to 512 kbit/s), no distribution list, MaxRetryCount 3; numbers least significant byte first.
std::string policy_backup() {
    std::string out = "933ada4852f929449bda720f9177ac94";
    auto u32 = [&](std::uint32_t v) {
        for (int i = 0; i < 4; ++i)
            out += hex32((v >> (8 * i)) & 0xFF).substr(6);
    };
    for (std::uint32_t v : {48000u, 64000u, 1544000u, 0u, 1u, 1u, 1u, 1u, 1u})
        u32(v);
    out += "03";
    for (std::uint32_t v : {1u, 64000u, 512000u, 0u, 3u})
        u32(v);
    return out;
}

// The server registered as run.sh registers it: the proxy libraries, the service and every module of the
// build's module list.
class road : public server_fixture {
protected:
    void SetUp() override {
        server_fixture::SetUp();
        if (!in_own_network())
            GTEST_SKIP() << "cannot make a network namespace here";
        set_install_path();
        for (const char* library : {"KRX.ps.so", "RYN.ps.so", "PELPS.so", "subnet-proxy.so",
                                    "onchannel-proxy.so", "bandwidth-proxy.so"}) {
            const auto result = krx::testing::run_program(
                "krxregsvr", {(build_folder() / "lib" / library).string()}, {}, environment());
            ASSERT_EQ(result.exit_code, 0) << library << ": " << result.err;
        }
        ASSERT_EQ(run_ryn({"-Service"}).exit_code, 0);
        const auto registered = krx::testing::run_program(
            KRX_REGISTER_MODULES, {}, {}, environment({{"KRX_BUILD_DIR", build_folder().string()}}));
        ASSERT_EQ(registered.exit_code, 0) << registered.err;
        for (const auto& [name, type, data] : {std::tuple{"BasePort", "REG_DWORD", "49152"},
                                               {"LocalAddress", "REG_SZ", "127.0.0.1"},
                                               {"RetryCount", "REG_DWORD", "2"},
                                               {"NetworkConfigs", "REG_SZ", "1:M"}}) {
            const auto set = krxreg({"set", module_key, name, type, data});
            ASSERT_EQ(set.exit_code, 0) << name << ": " << set.err;
        }
        for (const char* address : {"127.0.0.2", "127.0.0.3"}) {
            const std::string unit = module_key + "\\rt3180\\" + address;
            for (const auto& [key, name, data] : {std::tuple{unit, "Name", std::string("unit ") + address},
                                                  {unit, "HeartBeatEnabled", "false"},
                                                  {unit, "SubnetMask", "255.255.255.0"},
                                                  {unit, "NetworkId", "1"},
                                                  {unit + "\\modulator", "Name", "Mod"},
                                                  {unit + "\\demodulator", "Name", "Demod"},
                                                  // The hub's demodulator may be lent to a switch.
                                                  {unit + "\\demodulator", "Allocatable",
                                                   address == std::string("127.0.0.2") ? "true" : "false"}}) {
                const auto set = krxreg({"set", key, name, "REG_SZ", data});
                ASSERT_EQ(set.exit_code, 0) << key << ": " << set.err;
            }
        }
    }

    krx::testing::program_result krxreg(const std::vector<std::string>& args) const {
        return krx::testing::run_program("krxreg", args, {}, environment());
    }

    krx::testing::program_result subnet(const std::vector<std::string>& args) {
        std::vector<std::string> all{"ryn:\\\\localhost"};
        all.insert(all.end(), args.begin(), args.end());
        return krx::testing::run_program("onchannel_subnet_client", all, {}, environment());
    }

    krx::testing::program_result bandwidth(const std::vector<std::string>& args) {
        std::vector<std::string> all{"ryn:\\\\localhost"};
        all.insert(all.end(), args.begin(), args.end());
        return krx::testing::run_program("bandwidth_client", all, {}, environment());
    }

    krx::testing::program_result manager(const std::vector<std::string>& args) {
        std::vector<std::string> all{"ryn:\\\\localhost", manager_class};
        all.insert(all.end(), args.begin(), args.end());
        return krx::testing::run_program("onchannel_server_client", all, {}, environment());
    }

    // The first answer once the server's object service is reachable.
    krx::testing::program_result first_call(const std::vector<std::string>& args) {
        krx::testing::program_result result;
        EXPECT_TRUE(wait_until([&] {
            result = subnet(args);
            return result.exit_code == 0 || (result.err.find("failed BindToObject") == std::string::npos &&
                                             result.err.find("failed QueryService") == std::string::npos);
        }));
        return result;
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

// Disabled: one run in three under load never ended; to be found before it runs again.
TEST_F(road, DISABLED_a_remotes_request_is_relayed_switched_answered_and_stored) {
    auto server = start_ryn();
    const auto created = first_call({"create", "127.0.0.0", "255.255.255.0"});
    ASSERT_EQ(created.exit_code, 0) << created.err << server->err();
    const auto restored = manager({"restore", policy_backup()});
    ASSERT_EQ(restored.exit_code, 0) << restored.err << server->err();
    const auto activated = subnet({"activate"});
    ASSERT_EQ(activated.exit_code, 0) << activated.err << server->err();

    krx::testing::peer_process sim("unitsim", {"--rt3180", "127.0.0.2", "--rt3180", "127.0.0.3", "--unit",
                                               "127.0.0.4", "--base-port", "49152"});
    ASSERT_EQ(next(sim, "ready"), "ready");
    ASSERT_TRUE(sim.write_line("report 127.0.0.2 1,3,4,69,70"));
    ASSERT_TRUE(sim.write_line("report 127.0.0.3 1,3,4,69,70"));
    EXPECT_EQ(next(sim, "model 127.0.0.2 heartbeat"), "model 127.0.0.2 heartbeat 10") << server->err();
    EXPECT_EQ(next(sim, "model 127.0.0.3 heartbeat"), "model 127.0.0.3 heartbeat 10") << server->err();

    // A satellite with a transponder [14 GHz, 14.036 GHz), its pool [14.01 GHz, 14.03 GHz], an antenna with
    // an up- and a down-converter; the remote's modulator and the hub's demodulator placed on them.
    const auto segment = bandwidth({"segment"});
    ASSERT_EQ(segment.exit_code, 0) << segment.err << server->err();
    const auto pool = bandwidth({"pool"});
    ASSERT_EQ(pool.exit_code, 0) << pool.err << server->err();
    auto moniker_of = [&](const std::string& what) {
        const std::size_t at = segment.out.find(what + " ");
        return segment.out.substr(at + what.size() + 1, segment.out.find('\n', at) - at - what.size() - 1);
    };
    const auto placed = bandwidth({"place", moniker_of("up"), moniker_of("down"), "pel:rt3180-127.0.0.3,1,0",
                                   "pel:rt3180-127.0.0.2,2,0"});
    ASSERT_EQ(placed.exit_code, 0) << placed.err << server->err();

    // The remote's modulator uplinks the subnet, the hub's demodulator receives it at home.
    const auto uplink = subnet({"uplink", "127.0.0.0", "255.255.255.0", "pel:rt3180-127.0.0.3,1,0",
                                "pel:rt3180-127.0.0.2,2,0", "14010000000", "64000"});
    ASSERT_EQ(uplink.exit_code, 0) << uplink.err << server->err();
    const auto populated = subnet({"populate"});
    ASSERT_EQ(populated.exit_code, 0) << populated.err << server->err();
    const auto reverted = subnet({"revert", "127.0.0.0", "255.255.255.0"});
    ASSERT_EQ(reverted.exit_code, 0) << reverted.err << server->err();
    auto state = subnet({"state", "127.0.0.0", "255.255.255.0"});
    EXPECT_EQ(state.out, "type 1 status 2 power -1500 bitrate 64000\n") << state.err << server->err();
    // The home switch tuned the hub's demodulator to the remote's home carrier.
    const std::string home = next(sim, "switch 127.0.0.2 23 tune");
    EXPECT_NE(home.find("rate=64000 "), std::string::npos) << home << server->err();

    // A unit of the remote's site reports itself ('?': address, network 1, type QX410L) and asks for 256
    // kbit/s for application 2 (relayed as type 3), session 9: flags (start), type, its address, the rate and
    // the session id least significant byte first, the last word.
    ASSERT_TRUE(sim.write_line("send 127.0.0.4 ? 7f0000040100003400"));
    ASSERT_TRUE(sim.write_line("wait 1000"));
    ASSERT_TRUE(sim.write_line("send 127.0.0.4 B 01027f00000400e80300090000000000"));
    // Both units are tuned to the new carrier in one multicast command 23.
    const std::string hub = next(sim, "switch 127.0.0.2 23 tune");
    EXPECT_NE(hub.find("first=127.0.0.3"), std::string::npos) << hub << server->err();
    EXPECT_NE(hub.find("codes=1/1/1"), std::string::npos) << hub;
    EXPECT_EQ(hub.find("rate=64000 "), std::string::npos) << hub;
    const std::string remote = next(sim, "switch 127.0.0.3 23 tune");
    EXPECT_NE(remote.find("first=127.0.0.2"), std::string::npos) << remote << server->err();
    ASSERT_TRUE(wait_until([&] {
        state = subnet({"state", "127.0.0.0", "255.255.255.0"});
        return state.out.rfind("type 3 status 4", 0) == 0;
    })) << state.out
        << state.err << server->err();

    server->signal(SIGTERM);
    EXPECT_EQ(server->wait_exit(), 0) << server->err();
    // The switched state is in the store. (Loaded again by a restarted server, the subnet's in-band
    // extension, whose modulator lives in the equipment server, is not found yet: left out here.)
    const auto stored =
        krxreg({"query", subnet_key + "\\Extensions\\Tarnwick.Onchannel.Subnet.1", "Current-Type"});
    EXPECT_NE(stored.out.find("Automatic"), std::string::npos) << stored.out << stored.err;
    sim.write_line("quit");
}

} // namespace
