// The circuit manager in two real servers as redundant peers, each in a network namespace of its own joined
// by a veth pair, each with its own store: a circuit set up on the active server through the out-of-band
// test driver's units reaches the standby as the 5-byte update, which marks the standby's circuit active.
//
// Needs the right to make network namespaces (root); skipped otherwise.
#include "peer_pair.h"

#include <redundancy/state_file.h>

#include <win/text.h>

#include <fstream>

namespace {

using namespace ryn_test;

const std::u16string driver_key = u"Software\\Tarnwick\\KRX\\3.0\\OffchannelTestDriver";
struct peer : namespaced_peer {
    // The circuit manager's client, once the manager answers through the object service.
    krx::testing::program_result circuits(const std::vector<std::string>& args) const {
        return first_answer("trunkwise_client", args);
    }
};

class trunkwise_peers : public peer_pair<peer> {
protected:
    trunkwise_peers() : peer_pair({"trunkwise-peer", "krxtws", "kt", 0x0AE90001}) {} // 10.233.0.1 and .2

    // The store of a peer: the proxies and modules registered as run.sh registers them, run as a service,
    // redundancy enabled with the other peer as its one peer. The test driver's units 1 and 2 sit at
    // 10.0.0.1 and 10.0.0.2.
    void configure(int index, bool active) {
        peer& p = m_peers[index];
        const auto env = p.environment();
        for (const char* library : {"KRX.ps.so", "RYN.ps.so", "subnet-proxy.so", "bandwidth-proxy.so",
                                    "Offchannel.ps.so", "Trunkwise.ps.so"}) {
            const auto result = krx::testing::run_program(
                "krxregsvr", {(build_folder() / "lib" / library).string()}, {}, env);
            ASSERT_EQ(result.exit_code, 0) << library << ": " << result.err;
        }
        const auto service = krx::testing::run_program("ryn", {"-Service"}, {}, env);
        ASSERT_EQ(service.exit_code, 0) << service.err;
        const std::string list = p.root->path() + "/modules.list";
        std::ofstream(list) << build_module_rows({"Tallog", "Subnet", "Bandwidth", "BandwidthTestModems",
                                                  "OffchannelTestDriver", "Offchannel", "Trunkwise"});
        auto with_build = env;
        with_build["KRX_BUILD_DIR"] = build_folder().string();
        const auto registered = krx::testing::run_program(KRX_REGISTER_MODULES, {list}, {}, with_build);
        ASSERT_EQ(registered.exit_code, 0) << registered.err;
        // The server's test module, which on the active peer asks for a full synchronisation once the
        // server is active: the standby applies updates from then on.
        const auto test_module = krx::testing::run_program(
            "krxregsvr", {(build_folder() / "lib" / "ryn_test_module.so").string()}, {}, env);
        ASSERT_EQ(test_module.exit_code, 0) << test_module.err;
        in_store(p, [&] {
            set_text(u"Software\\Tarnwick\\KRX\\3.0", u"path", p.root->path() + "/");
            set_text(u"SOFTWARE\\Tarnwick\\KRX\\3.0\\Services", u"Alpha",
                     "{7E5C0A01-5D1B-4C35-9F2A-1B2C3D4E5F01}");
            if (active) {
                set_text(u"Software\\Tarnwick\\KRX\\3.0\\TestModuleA", u"SynchronizeServer", "1");
                set_text(u"Software\\Tarnwick\\KRX\\3.0\\TestModuleA", u"SendUpdates", "1");
            }
            for (unsigned n = 1; n <= 2; ++n)
                set_dword(driver_key + u"\\Nodes", u"10.0.0." + krx::platform::to_utf16(std::to_string(n)),
                          n);
        });

        write_state_file(index, active, active);
    }
};

TEST_F(trunkwise_peers, a_circuit_set_up_on_the_active_server_shows_active_on_the_standby) {
    configure(0, true);
    configure(1, false);
    start(0);
    start(1);
    peer& a = m_peers[0];
    peer& b = m_peers[1];
    ASSERT_TRUE(wait_until([&] { return state_bits(a.state_path()) == ryn::state_bits_active; }))
        << a.server->err();
    ASSERT_TRUE(wait_until([&] { return state_bits(b.state_path()) == ryn::state_bits_standby; }))
        << b.server->err();
    // The synchronisation's restore has reached the standby.
    ASSERT_TRUE(wait_until([&] {
        return read_file(b.root->path() + "/test_module.log").find("A apply 2 A1") != std::string::npos;
    })) << b.server->err();

    // The circuit on both servers.
    const std::vector<std::string> create{"create", "1", "10.0.0.1", "10.0.0.2", "64000", "5", "1", "north"};
    ASSERT_EQ(a.circuits(create).out, "create 0x00000000 ok\n") << a.server->err();
    ASSERT_EQ(b.circuits(create).out, "create 0x00000000 ok\n") << b.server->err();

    // The active server: modems placed by its bandwidth module, a pool, modulators configured, the units
    // taken in by the subnet service.
    const auto segment = a.client("bandwidth_client", {"segment"});
    ASSERT_EQ(segment.exit_code, 0) << segment.err << a.server->err();
    auto line_after = [&](const std::string& label) {
        const auto at = segment.out.find(label) + label.size();
        return segment.out.substr(at, segment.out.find('\n', at) - at);
    };
    in_store(a, [&] {
        for (const char* n : {"1", "2"}) {
            set_text(driver_key + u"\\Placements", u"m" + krx::platform::to_utf16(n),
                     std::string("mod,") + n + " " + line_after("up "));
            set_text(driver_key + u"\\Placements", u"d" + krx::platform::to_utf16(n),
                     std::string("demod,") + n + " " + line_after("down "));
        }
    });
    for (const char* placed : {"Placedm1", "Placedm2", "Placedd1", "Placedd2"})
        ASSERT_TRUE(wait_until([&] {
            return a.value("HKLM\\Software\\Tarnwick\\KRX\\3.0\\OffchannelTestDriver", placed)
                       .find("0x00000000") != std::string::npos;
        })) << placed
            << a.server->err();
    ASSERT_EQ(a.client("offchannel_client", {"pool", "14000000000", "14020000000"}).out, "0x00000000\n");
    for (const char* n : {"1", "2"})
        ASSERT_EQ(a.client("offchannel_client", {"configure", n, "64000", "-1000"}).out, "0x00000000\n")
            << a.server->err();

    auto set_up = a.circuits({"populate", "setup", "1", "wait", "1", "3"});
    ASSERT_EQ(set_up.out, "populate 0x00000000\nsetup 0x00000000 ok\nwait 3\n") << a.server->err();
    // The standby takes the update: its circuit is active, with no switch of its own.
    auto standby = b.circuits({"wait", "1", "3", "get", "1"});
    EXPECT_EQ(standby.out, "wait 3\nget 0x00000000 1 north 3 10.0.0.1 10.0.0.2 64000 5 1\n")
        << b.server->err();
    EXPECT_EQ(
        b.value("HKLM\\Software\\Tarnwick\\KRX\\3.0\\OffchannelTestDriver", "Applied").find("REG_DWORD"),
        std::string::npos);
}

} // namespace
