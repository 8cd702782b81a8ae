// The out-of-band road through the real drivers, in a network namespace of the test's own: the real server
// with the event log, subnet, bandwidth, out-of-band and a driver module on a scratch store. The SNMP modem
// driver with modemagent's QX520I or RT3180 answering on 127.0.0.2 (a client declares the unit and places
// its modems on the bandwidth module's converters; the modem sees each switch as SET requests), and the
// equipment server's driver with unitsim's RT3180 units (the units see each switch as one command 23). The
// out-of-band manager switches and reverts, and the store keeps the state. Skipped where no namespace can
// be made.
#include "own_network.h"
#include "server_process.h"

#include <krx/testing/peer_process.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using namespace ryn_test;

const std::string module_key = "HKLM\\Software\\Tarnwick\\KRX\\3.0\\Offchannel";

// The text after "label " on its line of the output.
std::string line_after(const std::string& output, const std::string& label) {
    const std::size_t at = output.find(label + " ");
    if (at == std::string::npos)
        return {};
    const std::size_t begin = at + label.size() + 1;
    return output.substr(begin, output.find('\n', begin) - begin);
}

// A unit model of the driver with the bindings its modems' SET requests must carry: the modulator's and
// the demodulator's for the switch, then for the revert.
struct road_case {
    const char* model;
    const char* type;
    const char* switched[2];
    const char* reverted[2];
};

void PrintTo(const road_case& c, std::ostream* out) {
    *out << c.model;
}

class offchannel_road : public server_fixture, public ::testing::WithParamInterface<road_case> {
protected:
    krx::testing::program_result client(const std::string& program, const std::vector<std::string>& args) {
        std::vector<std::string> all{"ryn:\\\\localhost"};
        all.insert(all.end(), args.begin(), args.end());
        return krx::testing::run_program(program, all, {}, environment());
    }
    krx::testing::program_result offchannel(const std::vector<std::string>& args) {
        return client("offchannel_client", args);
    }
    std::string value(const std::string& name) {
        return krx::testing::run_program("krxreg", {"query", module_key + "\\1", name}, {}, environment())
            .out;
    }
};

// The next line of the program that matches, each line read appended to seen; empty at the end of its
// output, after a silence of a minute, or when none matched within the long wait: the programs log every
// datagram, and the server polls the units every few seconds, so silence alone need not come.
template <typename Match>
std::string next_line(krx::testing::peer_process& program, Match matches, std::string& seen) {
    const auto deadline = std::chrono::steady_clock::now() + long_wait;
    while (std::chrono::steady_clock::now() < deadline) {
        const std::string line = program.read_line();
        seen += line + "\n";
        if (line.empty() || matches(line))
            return line;
    }
    seen += "(no such line within the wait)\n";
    return {};
}

// The next line of the program that starts with prefix.
std::string next_with(krx::testing::peer_process& program, const std::string& prefix, std::string& seen) {
    return next_line(
        program, [&](const std::string& line) { return line.rfind(prefix, 0) == 0; }, seen);
}

// The next SET the agent logged, of any modem.
std::string next_set(krx::testing::peer_process& agent, std::string& seen) {
    return next_line(
        agent, [](const std::string& line) { return line.find(" set ") != std::string::npos; }, seen);
}

TEST_P(offchannel_road, a_modem_is_switched_and_reverted_through_the_snmp_driver) {
    const road_case& c = GetParam();
    if (!in_own_network())
        GTEST_SKIP() << xolm_test::no_own_network;
    krx::testing::peer_process agent("modemagent", {"--port", "161", "--modem", "127.0.0.2", "--read",
                                                    "tundra", "--write", "harvest", "--model", c.model});
    ASSERT_EQ(agent.read_line(), "ready 161 1");

    set_install_path();
    ASSERT_NO_FATAL_FAILURE(
        register_libraries({"KRX.ps.so", "RYN.ps.so", "subnet-proxy.so", "bandwidth-proxy.so",
                            "Offchannel.ps.so", "MibDevice.ps.so"}));
    ASSERT_EQ(run_ryn({"-Service"}).exit_code, 0);
    ASSERT_NO_FATAL_FAILURE(
        register_modules(build_module_rows({"Tallog", "Subnet", "Bandwidth", "QX520L", "Offchannel"})));

    auto server = start_ryn();
    ASSERT_NO_FATAL_FAILURE(wait_for_start_up(*server));

    // The unit, of a model with an IF of 70 MHz, as the segment's converters give.
    krx::testing::program_result declared;
    ASSERT_TRUE(wait_until([&] {
        declared = offchannel({"declare", c.type, "127.0.0.2"});
        return declared.exit_code == 0 || (declared.err.find("failed BindToObject") == std::string::npos &&
                                           declared.err.find("failed QueryService") == std::string::npos);
    }));
    ASSERT_EQ(declared.exit_code, 0) << declared.err << server->err();
    const std::string modulator = line_after(declared.out, "mod");
    ASSERT_FALSE(modulator.empty()) << declared.out;
    EXPECT_EQ(line_after(declared.out, "demod"), "snmp_demodulator:127.0.0.2");

    // The server active, a satellite with an antenna and its converters, a pool, the unit's modems placed on
    // the converters.
    ASSERT_EQ(client("bandwidth_client", {"activate"}).out, "ok\n") << server->err();
    const auto segment = client("bandwidth_client", {"segment"});
    ASSERT_EQ(segment.exit_code, 0) << segment.err << server->err();
    ASSERT_EQ(offchannel({"pool", "14000000000", "14020000000"}).out, "0x00000000\n");
    const auto placed = offchannel({"place", line_after(segment.out, "up"), line_after(segment.out, "down")});
    ASSERT_EQ(placed.out, "ok\n") << placed.err << server->err();
    ASSERT_EQ(offchannel({"configure", "snmp", "64000", "-1000"}).out, "0x00000000\n") << server->err();
    EXPECT_NE(value("Modulator").find(modulator), std::string::npos) << value("Modulator");

    // A manual switch to 128 kbit/s: the driver sets the modulator, then the demodulator, on the unit
    // (frequencies as the IF, 70.1664 MHz).
    const auto switched = offchannel({"switch", "1", "3", "0", "128000", "snmp", "snmp"});
    ASSERT_EQ(switched.out.substr(0, 11), "0x00000000 ") << switched.out << switched.err << server->err();
    std::string sets; // what the agent logged
    std::string set = next_set(agent, sets);
    EXPECT_NE(set.find("127.0.0.2 set v2c community=harvest"), std::string::npos) << sets;
    EXPECT_NE(set.find(c.switched[0]), std::string::npos) << sets;
    set = next_set(agent, sets);
    EXPECT_NE(set.find(c.switched[1]), std::string::npos) << sets;
    EXPECT_NE(value("State-Enabled").find("true"), std::string::npos) << server->err();
    EXPECT_NE(value("State-BitRate").find("128Kbps"), std::string::npos) << value("State-BitRate");
    EXPECT_EQ(value("State-Slot").find("(none)"), std::string::npos);

    // The revert: the carrier goes off and the demodulator is parked; the slot is given back.
    ASSERT_EQ(offchannel({"revert", "snmp"}).out, "0x00000000\n") << server->err();
    set = next_set(agent, sets);
    EXPECT_NE(set.find(c.reverted[0]), std::string::npos) << sets;
    EXPECT_EQ(set.find("=i:128000"), std::string::npos) << sets;
    set = next_set(agent, sets);
    EXPECT_NE(set.find(c.reverted[1]), std::string::npos) << sets;
    EXPECT_NE(value("State-Enabled").find("false"), std::string::npos) << server->err();
    EXPECT_NE(value("State-Slot").find("(none)"), std::string::npos);

    server->signal(SIGTERM);
    EXPECT_EQ(server->wait_exit(), 0) << server->err();
}

// The road through the equipment server's driver: the real server with the event log, subnet, bandwidth,
// equipment server and out-of-band modules (and the modules of more_modules, with their proxy libraries),
// unitsim's RT3180 units at 127.0.0.2 and 127.0.0.3, known to the equipment server from its key and each
// answered with its settings, the server active, a satellite with an antenna and its converters (segment:
// the bandwidth client's output) and a pool.
class equipment_road : public offchannel_road {
protected:
    void start_road(const std::string& more_modules = {},
                    const std::vector<std::string>& more_libraries = {}) {
        set_install_path();
        std::vector<std::string> libraries{"KRX.ps.so",       "RYN.ps.so",          "PELPS.so",
                                           "subnet-proxy.so", "bandwidth-proxy.so", "Offchannel.ps.so"};
        libraries.insert(libraries.end(), more_libraries.begin(), more_libraries.end());
        ASSERT_NO_FATAL_FAILURE(register_libraries(libraries));
        ASSERT_EQ(run_ryn({"-Service"}).exit_code, 0);
        ASSERT_NO_FATAL_FAILURE(register_modules(
            build_module_rows({"Tallog", "Subnet", "Bandwidth", "PEL", "Offchannel"}) + more_modules));
        const std::string pel_key = "HKLM\\Software\\Tarnwick\\KRX\\3.0\\PEL";
        auto set = [&](const std::string& key, const std::string& name, const char* type,
                       const std::string& data) {
            const auto result =
                krx::testing::run_program("krxreg", {"set", key, name, type, data}, {}, environment());
            ASSERT_EQ(result.exit_code, 0) << name << ": " << result.err;
        };
        set(pel_key, "BasePort", "REG_DWORD", "49152");
        set(pel_key, "LocalAddress", "REG_SZ", "127.0.0.1");
        set(pel_key, "RetryCount", "REG_DWORD", "2");
        set(pel_key, "NetworkConfigs", "REG_SZ", "1:M");
        for (const std::string address : {"127.0.0.2", "127.0.0.3"}) {
            const std::string unit = pel_key + "\\rt3180\\" + address;
            set(unit, "Name", "REG_SZ", "unit " + address);
            set(unit, "HeartBeatEnabled", "REG_SZ", "false");
            set(unit, "SubnetMask", "REG_SZ", "255.255.255.0");
            set(unit, "NetworkId", "REG_SZ", "1");
            set(unit + "\\modulator", "Name", "REG_SZ", "Mod");
            set(unit + "\\demodulator", "Name", "REG_SZ", "Demod");
            set(unit + "\\demodulator", "Allocatable", "REG_SZ", "true");
        }

        server = start_ryn();
        ASSERT_NO_FATAL_FAILURE(wait_for_start_up(*server));
        sim = std::make_unique<krx::testing::peer_process>(
            "unitsim", std::vector<std::string>{"--rt3180", "127.0.0.2", "--rt3180", "127.0.0.3",
                                                "--base-port", "49152"});
        ASSERT_EQ(next_with(*sim, "ready", said), "ready") << said;
        krx::testing::program_result activated;
        ASSERT_TRUE(wait_until([&] {
            activated = client("bandwidth_client", {"activate"});
            return activated.exit_code == 0 || activated.err.find("failed BindToObject") == std::string::npos;
        }));
        ASSERT_EQ(activated.out, "ok\n") << activated.err << server->err();
        // Each unit reports, and again every few seconds as a unit does: a report that comes while the
        // equipment server is still starting its receiver is lost. The server answers a report with the
        // unit's settings.
        for (const std::string address : {"127.0.0.2", "127.0.0.3"}) {
            ASSERT_TRUE(sim->write_line("report " + address + " 1,3,4,69,70"));
            ASSERT_TRUE(sim->write_line("every " + address + " 3000 1,3,4,69,70"));
        }
        std::set<std::string> heartbeats;
        next_line(
            *sim,
            [&](const std::string& line) {
                if (line.rfind("model ", 0) == 0 && line.find(" heartbeat ") != std::string::npos)
                    heartbeats.insert(line);
                return heartbeats.size() >= 2;
            },
            said);
        ASSERT_EQ(heartbeats,
                  (std::set<std::string>{"model 127.0.0.2 heartbeat 10", "model 127.0.0.3 heartbeat 10"}))
            << said << server->err();
        ASSERT_TRUE(sim->write_line("every * off"));

        const auto shown = client("bandwidth_client", {"segment"});
        ASSERT_EQ(shown.exit_code, 0) << shown.err << server->err();
        segment = shown.out;
        ASSERT_EQ(offchannel({"pool", "14000000000", "14020000000"}).out, "0x00000000\n");
    }

    // The modulator of one unit and the demodulator of another placed on the segment's converters.
    void place(const std::string& modulator, const std::string& demodulator) {
        const auto placed = client("bandwidth_client", {"place", line_after(segment, "up"),
                                                        line_after(segment, "down"), modulator, demodulator});
        ASSERT_EQ(placed.out, "ok\n") << placed.err << server->err();
    }

    // The next count command-23 lines the units logged, in order of their text.
    std::vector<std::string> switches(std::size_t count) {
        std::vector<std::string> lines;
        while (lines.size() < count)
            lines.push_back(next_with(*sim, "switch ", said));
        std::sort(lines.begin(), lines.end());
        return lines;
    }

    void TearDown() override {
        // Its exit is not this test's concern (the equipment server's own tests have it).
        if (server) {
            server->signal(SIGKILL);
            server->wait_exit();
        }
        if (sim)
            sim->write_line("quit");
        offchannel_road::TearDown();
    }

    std::unique_ptr<child_process> server;
    std::unique_ptr<krx::testing::peer_process> sim;
    std::string said; // what the units logged
    std::string segment;
};

// unitsim's RT3180 units as the remote (127.0.0.3, its modulator) and the hub (127.0.0.2, its demodulator).
// The request gives the carrier's extra, or leaves it (and the bandwidth) to the channel's home extra.
TEST_F(equipment_road, an_equipment_server_modem_is_switched_and_reverted) {
    if (!in_own_network())
        GTEST_SKIP() << xolm_test::no_own_network;
    ASSERT_NO_FATAL_FAILURE(start_road());
    const std::string modulator = "pel:rt3180-127.0.0.3,1,0";
    const std::string demodulator = "pel:rt3180-127.0.0.2,2,0";
    ASSERT_NO_FATAL_FAILURE(place(modulator, demodulator));
    // An RT3180 carrier's extra block: ':', modulation 1, code rate 1, FEC type 1.
    ASSERT_EQ(offchannel({"configure", modulator, "64000", "-1000", "3a010101"}).out, "0x00000000\n")
        << server->err();

    for (const char* rate : {"128000/3a010101", "128000"}) {
        SCOPED_TRACE(rate);
        const auto switched = offchannel({"switch", "1", "3", "0", rate, modulator, demodulator});
        ASSERT_EQ(switched.out.substr(0, 11), "0x00000000 ") << switched.out << switched.err << server->err();
        // One command 23 to the units' multicast group, seen by both: the new carrier's IF, rate and codes.
        EXPECT_EQ(switches(2),
                  (std::vector<std::string>{
                      "switch 127.0.0.2 23 tune first=127.0.0.3 if=70086400 rate=128000 power=0 key=2 "
                      "flags=08 codes=1/1/1",
                      "switch 127.0.0.3 23 tune first=0.0.0.0 if=70086400 rate=128000 power=0 key=1 "
                      "flags=08 codes=1/1/1"}))
            << said << server->err();
        EXPECT_NE(value("State-Enabled").find("true"), std::string::npos) << server->err();
        ASSERT_EQ(offchannel({"revert", modulator}).out, "0x00000000\n") << server->err();
        // The revert: both carriers off.
        EXPECT_EQ(
            switches(2),
            (std::vector<std::string>{
                "switch 127.0.0.2 23 tune first=0.0.0.0 if=0 rate=0 power=0 key=2 flags=00 codes=0/0/0",
                "switch 127.0.0.3 23 tune first=0.0.0.0 if=0 rate=0 power=0 key=1 flags=00 codes=0/0/0"}))
            << said << server->err();
        EXPECT_NE(value("State-Enabled").find("false"), std::string::npos) << server->err();
    }
}

// The circuit manager's road: a circuit between the two units, found by the subnet service, set up as two
// crossed carriers that leave their extra and bandwidth to the channels' home extras, then reverted.
TEST_F(equipment_road, a_circuit_between_equipment_server_units_is_set_up_and_reverted) {
    if (!in_own_network())
        GTEST_SKIP() << xolm_test::no_own_network;
    ASSERT_NO_FATAL_FAILURE(start_road(build_module_rows({"Trunkwise"}), {"Trunkwise.ps.so"}));
    for (const auto& [modulator, demodulator] :
         {std::pair{"pel:rt3180-127.0.0.2,1,0", "pel:rt3180-127.0.0.3,2,0"},
          {"pel:rt3180-127.0.0.3,1,0", "pel:rt3180-127.0.0.2,2,0"}}) {
        ASSERT_NO_FATAL_FAILURE(place(modulator, demodulator));
        ASSERT_EQ(offchannel({"configure", modulator, "64000", "-1000", "3a010101"}).out, "0x00000000\n")
            << server->err();
    }

    const auto run =
        client("trunkwise_client", {"populate",                                                  //
                                    "create", "1", "127.0.0.2", "127.0.0.3", "128000", "5", "1", //
                                    "link",                                                      //
                                    "setup", "1", "wait", "1", "3"});
    ASSERT_EQ(run.out, "populate 0x00000000\ncreate 0x00000000 ok\nsetup 0x00000000 ok\nwait 3\n")
        << run.err << server->err();
    // Both carriers in one command 23 to the units' group, seen by both: each unit's modulator (key 1) on
    // its carrier, its demodulator (key 2) on the other's, at the power the site computed.
    EXPECT_EQ(
        switches(4),
        (std::vector<std::string>{
            "switch 127.0.0.2 23 tune first=0.0.0.0 if=70086400 rate=128000 power=65467 key=1 flags=08 "
            "codes=1/1/1",
            "switch 127.0.0.2 23 tune first=127.0.0.3 if=70259200 rate=128000 power=65467 key=2 flags=08 "
            "codes=1/1/1",
            "switch 127.0.0.3 23 tune first=0.0.0.0 if=70259200 rate=128000 power=65467 key=1 flags=08 "
            "codes=1/1/1",
            "switch 127.0.0.3 23 tune first=127.0.0.2 if=70086400 rate=128000 power=65467 key=2 flags=08 "
            "codes=1/1/1"}))
        << said << server->err();

    const auto reverted = client("trunkwise_client", {"revert", "1", "wait", "1", "1"});
    ASSERT_EQ(reverted.out, "revert 0x00000000 ok\nwait 1\n") << reverted.err << server->err();
    // Every carrier off.
    EXPECT_EQ(switches(4),
              (std::vector<std::string>{
                  "switch 127.0.0.2 23 tune first=0.0.0.0 if=0 rate=0 power=0 key=1 flags=00 codes=0/0/0",
                  "switch 127.0.0.2 23 tune first=0.0.0.0 if=0 rate=0 power=0 key=2 flags=00 codes=0/0/0",
                  "switch 127.0.0.3 23 tune first=0.0.0.0 if=0 rate=0 power=0 key=1 flags=00 codes=0/0/0",
                  "switch 127.0.0.3 23 tune first=0.0.0.0 if=0 rate=0 power=0 key=2 flags=00 codes=0/0/0"}))
        << said << server->err();
}

// Each model's slot is as wide as its modems ask for the bit rate, so the IFs differ. QX520I: the IF in
// units of 100 Hz, data rate, power and carrier; the demodulator parked at its park frequency. RT3180 (RF
// band 0, 70/140 MHz): the IF in Hz; the demodulator parked by its parking data rate.
const road_case road_cases[] = {
    {"qx520i",
     "1",
     {"1.3.6.1.4.1.32473.18.1.2.1.0=i:701664 1.3.6.1.4.1.32473.18.1.2.2.0=i:128000 "
      "1.3.6.1.4.1.32473.18.1.2.9.0=i:0 1.3.6.1.4.1.32473.18.1.2.10.0=i:1",
      "1.3.6.1.4.1.32473.18.1.3.1.0=i:701664 1.3.6.1.4.1.32473.18.1.3.2.0=i:128000"},
     {"1.3.6.1.4.1.32473.18.1.2.10.0=i:0", "1.3.6.1.4.1.32473.18.1.3.1.0=i:520000"}},
    {"rt3180",
     "3",
     {"1.3.6.1.4.1.32473.28.1.2.3.1.0=i:70083200 1.3.6.1.4.1.32473.28.1.2.3.6.0=i:128000 "
      "1.3.6.1.4.1.32473.28.1.2.3.13.0=i:0 1.3.6.1.4.1.32473.28.1.2.3.20.0=i:1",
      "1.3.6.1.4.1.32473.28.1.2.4.1.0=i:70083200 1.3.6.1.4.1.32473.28.1.2.4.6.0=i:128000"},
     {"1.3.6.1.4.1.32473.28.1.2.3.20.0=i:0", "1.3.6.1.4.1.32473.28.1.2.4.6.0=i:279620"}},
};
INSTANTIATE_TEST_SUITE_P(models, offchannel_road, ::testing::ValuesIn(road_cases),
                         [](const ::testing::TestParamInfo<road_case>& info) { return info.param.model; });

} // namespace
