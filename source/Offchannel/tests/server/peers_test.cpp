// The out-of-band module in two real servers as redundant peers, each in a network namespace of its own
// joined by a veth pair, each with its own store and the module set of the server test. The standby takes
// the active server's modules (placed modems, a configured modulator) from a restore of its backup; a
// switch on the active server then reaches it as both update kinds, and a switch asked on the standby
// fails before any slot is taken or any modem is told.
//
// Needs the right to make network namespaces (root); skipped otherwise.
#include "peer_pair.h"

#include <win/text.h>
#include <Offchannel/offchannel.h>
#include <redundancy/state_file.h>

#include <fstream>

namespace {

using namespace ryn_test;

const std::string manager_class = krx::platform::to_utf8(CLSID_OffchannelManager_text);
const std::string module_key = "HKLM\\Software\\Tarnwick\\KRX\\3.0\\Offchannel";
const std::u16string driver_key = u"Software\\Tarnwick\\KRX\\3.0\\OffchannelTestDriver";
const std::string skipped_trace =
    "Offchannel: a redundant update names a modulator without a channel; skipped\n";

struct peer : namespaced_peer {
    krx::testing::program_result offchannel(const std::vector<std::string>& args) const {
        return client("offchannel_client", args);
    }
    // A backup or restore through the object service (the in-band module's client serves any).
    krx::testing::program_result services(std::vector<std::string> args) const {
        args.insert(args.begin(), manager_class);
        return client("onchannel_server_client", args);
    }
};

class offchannel_peers : public peer_pair<peer> {
protected:
    offchannel_peers() : peer_pair({"offchannel-peer", "krxobs", "ko", 0x0AE80001}) {} // 10.232.0.1 and .2

    // The store of a peer: the proxies and modules registered as run.sh registers them, run as a service,
    // redundancy enabled with the other peer as its one peer.
    void configure(int index, bool active) {
        peer& p = m_peers[index];
        const auto env = p.environment();
        for (const char* library :
             {"KRX.ps.so", "RYN.ps.so", "subnet-proxy.so", "bandwidth-proxy.so", "Offchannel.ps.so"}) {
            const auto result = krx::testing::run_program(
                "krxregsvr", {(build_folder() / "lib" / library).string()}, {}, env);
            ASSERT_EQ(result.exit_code, 0) << library << ": " << result.err;
        }
        const auto service = krx::testing::run_program("ryn", {"-Service"}, {}, env);
        ASSERT_EQ(service.exit_code, 0) << service.err;
        const std::string list = p.root->path() + "/modules.list";
        std::ofstream(list) << build_module_rows(
            {"Tallog", "Subnet", "Bandwidth", "BandwidthTestModems", "OffchannelTestDriver", "Offchannel"});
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
        });

        write_state_file(index, active, active);
    }
};

TEST_F(offchannel_peers,
       the_standby_applies_both_update_kinds_and_refuses_switches_before_any_slot_or_modem) {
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
    })) << read_file(a.root->path() + "/test_module.log")
        << b.server->err();

    // The active server: modems placed by its bandwidth module, a pool, modulators 1 and 2 configured.
    const auto segment = a.run("bandwidth_client", {"ryn:\\\\localhost", "segment"});
    ASSERT_EQ(segment.exit_code, 0) << segment.err << a.server->err();
    auto line_after = [&](const std::string& label) {
        const auto at = segment.out.find(label) + label.size();
        return segment.out.substr(at, segment.out.find('\n', at) - at);
    };
    in_store(a, [&] {
        set_text(driver_key + u"\\Placements", u"m1", "mod,1 " + line_after("up "));
        set_text(driver_key + u"\\Placements", u"m2", "mod,2 " + line_after("up "));
        set_text(driver_key + u"\\Placements", u"d1", "demod,1 " + line_after("down "));
    });
    for (const char* placed : {"Placedm1", "Placedm2", "Placedd1"})
        ASSERT_TRUE(wait_until([&] {
            return a.value("HKLM\\Software\\Tarnwick\\KRX\\3.0\\OffchannelTestDriver", placed)
                       .find("0x00000000") != std::string::npos;
        })) << placed
            << a.server->err();
    ASSERT_EQ(a.offchannel({"pool", "14000000000", "14020000000"}).out, "0x00000000\n");
    ASSERT_EQ(a.first_answer("offchannel_client", {"configure", "1", "64000", "-1000"}).out, "0x00000000\n")
        << a.server->err();
    // The standby takes the active server's modules as they stand (the modems placed, modulator 1
    // configured) from a restore of its backup; modulator 2 is configured on the active server only.
    const auto all = a.services({"backup-all"});
    ASSERT_EQ(all.exit_code, 0) << all.err << a.server->err();
    const auto restored = b.services({"restore-all", all.out.substr(0, all.out.find('\n'))});
    ASSERT_EQ(restored.out, "ok\n") << restored.err << b.server->err();
    ASSERT_EQ(a.offchannel({"configure", "2", "64000", "-1000"}).out, "0x00000000\n");
    // A state the standby's record did not have, so that the kind 1 update shows in its store.
    ASSERT_NE(b.value(module_key + "\\1", "Modulator").find("obdrv:mod,1"), std::string::npos)
        << b.server->err();
    in_store(b,
             [&] { set_text(u"Software\\Tarnwick\\KRX\\3.0\\Offchannel\\1", u"State-BitRate", "99Kbps"); });

    // Modulator 1 fails in the driver after the kind 0 update: the kind 1 update carries its unchanged
    // state, which the standby writes over the one it held.
    in_store(a, [&] { set_dword(driver_key, u"Answer-mod,1", 0x80004005); });
    const auto failed = a.offchannel({"switch", "1", "3", "0", "128000", "1", "1"});
    EXPECT_EQ(failed.out.substr(0, 10), "0x80041000") << failed.out << a.server->err();
    EXPECT_TRUE(wait_until(
        [&] { return b.value(module_key + "\\1", "State-BitRate").find("99Kbps") == std::string::npos; },
        std::chrono::seconds(30)))
        << b.server->err();
    EXPECT_EQ(b.value(module_key + "\\1", "State-BitRate"), a.value(module_key + "\\1", "State-BitRate"));
    EXPECT_EQ(b.value(module_key + "\\1", "State-Type"), a.value(module_key + "\\1", "State-Type"));

    // Modulator 2 switches; the standby has no channel for it and skips the entry with a trace.
    const auto switched = a.offchannel({"switch", "1", "3", "0", "128000", "2", "1"});
    EXPECT_EQ(switched.out.substr(0, 11), "0x00000000 ") << switched.out << a.server->err();
    EXPECT_TRUE(wait_until([&] { return b.server->err().find(skipped_trace) != std::string::npos; },
                           std::chrono::seconds(30)))
        << b.server->err();
    EXPECT_EQ(b.value(module_key + "\\2", "Modulator").find("REG_SZ"), std::string::npos);

    // A switch asked on the standby: the site refuses its redundant update, before any slot is taken or
    // the driver is called.
    const auto refused = b.offchannel({"switch", "1", "3", "0", "128000", "1"});
    EXPECT_EQ(refused.out.substr(0, refused.out.find('\n')),
              "0x80020009 unexpected source of redundant updates while not active!")
        << refused.out << refused.err << b.server->err();
    EXPECT_EQ(
        b.value("HKLM\\Software\\Tarnwick\\KRX\\3.0\\OffchannelTestDriver", "Applied").find("REG_DWORD"),
        std::string::npos);
    EXPECT_NE(b.value(module_key + "\\1", "State-Slot").find("REG_SZ  (none)"), std::string::npos);

    // Modulator 1 switches on the active server: the standby takes a slot of the same range and keeps
    // the switched state.
    in_store(a, [&] { set_dword(driver_key, u"Answer-mod,1", 0); });
    const auto moved = a.offchannel({"switch", "1", "3", "0", "128000", "1", "1"});
    EXPECT_EQ(moved.out.substr(0, 11), "0x00000000 ") << moved.out << a.server->err();
    EXPECT_TRUE(wait_until(
        [&] { return b.value(module_key + "\\1", "State-Enabled").find("true") != std::string::npos; },
        std::chrono::seconds(30)))
        << b.server->err();
    for (const char* name : {"State-Type", "State-Frequency", "State-BitRate", "State-Power"})
        EXPECT_EQ(b.value(module_key + "\\1", name), a.value(module_key + "\\1", name)) << name;
    EXPECT_EQ(b.value(module_key + "\\1", "State-Slot").find("(none)"), std::string::npos);
    EXPECT_EQ(b.server->err().find("refused a redundant update"), std::string::npos) << b.server->err();
}

} // namespace
