// A remote's in-band road in the real server, made by the build's client programs: the equipment server's
// RT3180 units as the hub (127.0.0.2) and the remote (127.0.0.3), the managed subnet 127.0.0.0/24 with its
// in-band extension, and the bandwidth module's satellite whose antenna carries the remote's modulator and
// the hub's demodulator. Shared by the server's road test and the console's CIR cases.
#pragma once

#include <Onchannel/onchannel.h>
#include <server_process.h>
#include <krx/testing/loopback.h>
#include <krx/testing/scratch.h>
#include <win/text.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <tuple>
#include <vector>

namespace inband_road {

// A client program of the build run on the server: its name, its arguments after the server's name.
using client = std::function<krx::testing::program_result(const std::string& program,
                                                          const std::vector<std::string>& args)>;

struct server {
    client run;
    // What the server printed, for the failures' messages.
    std::function<std::string()> output;
};

inline const std::string equipment_key = "HKLM\\Software\\Tarnwick\\KRX\\3.0\\PEL";

// The equipment server's settings as krxreg's arguments, written while the server is stopped: the unit
// port, the address, network 1 managed, and the two units on it; only the hub's demodulator may be lent to
// a switch.
inline std::vector<std::vector<std::string>> equipment_settings() {
    std::vector<std::vector<std::string>> out{{"set", equipment_key, "BasePort", "REG_DWORD", "49152"},
                                              {"set", equipment_key, "LocalAddress", "REG_SZ", "127.0.0.1"},
                                              {"set", equipment_key, "RetryCount", "REG_DWORD", "2"},
                                              {"set", equipment_key, "NetworkConfigs", "REG_SZ", "1:M"}};
    for (const std::string address : {"127.0.0.2", "127.0.0.3"}) {
        const std::string unit = equipment_key + "\\rt3180\\" + address;
        const std::string allocatable = address == "127.0.0.2" ? "true" : "false";
        for (const auto& [key, name, data] : std::vector<std::tuple<std::string, std::string, std::string>>{
                 {unit, "Name", "unit " + address},
                 {unit, "HeartBeatEnabled", "false"},
                 {unit, "SubnetMask", "255.255.255.0"},
                 {unit, "NetworkId", "1"},
                 {unit + "\\modulator", "Name", "Mod"},
                 {unit + "\\demodulator", "Name", "Demod"},
                 {unit + "\\demodulator", "Allocatable", allocatable}})
            out.push_back({"set", key, name, "REG_SZ", data});
    }
    return out;
}

// The in-band manager's backup stream: the default rates and enables, one application (type 3, enabled,
// 64 to 512 kbit/s), no distribution list, MaxRetryCount 3; numbers least significant byte first.
inline std::string policy_backup() {
    std::string out = "933ada4852f929449bda720f9177ac94";
    auto u32 = [&](std::uint32_t v) {
        for (int i = 0; i < 4; ++i) {
            char text[3];
            std::snprintf(text, sizeof text, "%02x", (v >> (8 * i)) & 0xFF);
            out += text;
        }
    };
    for (std::uint32_t v : {48000u, 64000u, 1544000u, 0u, 1u, 1u, 1u, 1u, 1u})
        u32(v);
    out += "03";
    for (std::uint32_t v : {1u, 64000u, 512000u, 0u, 3u})
        u32(v);
    return out;
}

// The text after "<what> " up to its line's end; empty when the output has no such line.
inline std::string line_after(const std::string& output, const std::string& what) {
    const std::size_t at = output.find(what + " ");
    if (at == std::string::npos)
        return {};
    const std::size_t start = at + what.size() + 1;
    return output.substr(start, output.find('\n', start) - start);
}

// Whether the equipment server's receiver of the units' reports is bound, to every address at the base
// port 49152; unitsim's units bind theirs to their own addresses.
inline bool reports_received() {
    return krx::testing::udp_port_state(49152).on_every_address;
}

// The subnet and its in-band extension, the manager's policy restored from the backup, the server activated
// and its receiver of the units' reports bound. The restore disconnects the modules: the server's start-up
// must have connected them. The subnet is made at the first answer once the server's object service is
// reachable.
inline void make_subnet(const server& on) {
    krx::testing::program_result created;
    EXPECT_TRUE(ryn_test::wait_until([&] {
        created = on.run("onchannel_subnet_client", {"create", "127.0.0.0", "255.255.255.0"});
        return created.exit_code == 0 || (created.err.find("failed BindToObject") == std::string::npos &&
                                          created.err.find("failed QueryService") == std::string::npos);
    }));
    ASSERT_EQ(created.exit_code, 0) << created.err << on.output();
    const auto restored =
        on.run("onchannel_server_client",
               {krx::platform::to_utf8(CLSID_OnchannelManager_text), "restore", policy_backup()});
    ASSERT_EQ(restored.exit_code, 0) << restored.err << on.output();
    const auto activated = on.run("onchannel_subnet_client", {"activate"});
    ASSERT_EQ(activated.exit_code, 0) << activated.err << on.output();
    // The activation starts the equipment server's receiver of the units' reports, which binds its port
    // on a thread of its own: a report sent before that is lost.
    ASSERT_TRUE(ryn_test::wait_until(reports_received)) << "no receiver of the units' reports\n"
                                                        << on.output();
}

// A satellite with a transponder [14 GHz, 14.036 GHz), its pool [14.01 GHz, 14.03 GHz], an antenna with an
// up- and a down-converter; the remote's modulator and the hub's demodulator placed on them. The remote's
// modulator then uplinks the subnet and the hub's demodulator receives it at home, and the subnet service
// adopts the units' nodes.
inline void place_and_uplink(const server& on) {
    const auto segment = on.run("bandwidth_client", {"segment"});
    ASSERT_EQ(segment.exit_code, 0) << segment.err << on.output();
    const auto pool = on.run("bandwidth_client", {"pool"});
    ASSERT_EQ(pool.exit_code, 0) << pool.err << on.output();
    const auto placed =
        on.run("bandwidth_client", {"place", line_after(segment.out, "up"), line_after(segment.out, "down"),
                                    "pel:rt3180-127.0.0.3,1,0", "pel:rt3180-127.0.0.2,2,0"});
    ASSERT_EQ(placed.exit_code, 0) << placed.err << on.output();
    const auto uplink =
        on.run("onchannel_subnet_client", {"uplink", "127.0.0.0", "255.255.255.0", "pel:rt3180-127.0.0.3,1,0",
                                           "pel:rt3180-127.0.0.2,2,0", "14010000000", "64000"});
    ASSERT_EQ(uplink.exit_code, 0) << uplink.err << on.output();
    const auto populated = on.run("onchannel_subnet_client", {"populate"});
    ASSERT_EQ(populated.exit_code, 0) << populated.err << on.output();
}

} // namespace inband_road
