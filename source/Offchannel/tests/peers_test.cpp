// The out-of-band module in two real servers as redundant peers, each in a network namespace of its own
// joined by a veth pair, each with its own store and the module set of the server test. The standby takes
// the active server's modules (placed modems, a configured modulator) from a restore of its backup; a
// switch on the active server then reaches it as both update kinds, and a switch asked on the standby
// fails before any slot is taken or any modem is told.
//
// Needs the right to make network namespaces (root); skipped otherwise.
#include "server_process.h"

#include <redundancy/state_file.h>

#include <krx/platform/registry_store.h>
#include <win/registry.h>
#include <win/text.h>

#include <array>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <unistd.h>

namespace {

using namespace ryn_test;

const std::string manager_class = "{09FC915F-B14F-44FC-B06A-D7EDEB616A3A}";
const std::string module_key = "HKLM\\Software\\Tarnwick\\KRX\\3.0\\Offchannel";
const std::u16string driver_key = u"Software\\Tarnwick\\KRX\\3.0\\OffchannelTestDriver";
const std::string complete_trace = "Service initialization complete...\n";
const std::string skipped_trace =
    "Offchannel: a redundant update names a modulator without a channel; skipped\n";

std::filesystem::path build_folder() {
    return std::filesystem::path(krx::testing::build_program("ryn")).parent_path().parent_path();
}

std::optional<std::uint32_t> state_bits(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::array<unsigned char, 4> word{};
    if (!in.seekg(44) || !in.read(reinterpret_cast<char*>(word.data()), 4))
        return std::nullopt;
    return (word[0] | word[1] << 8 | word[2] << 16 | static_cast<std::uint32_t>(word[3]) << 24) &
           ryn::state_bits_mask;
}

class offchannel_peers : public ::testing::Test {
protected:
    struct peer {
        std::unique_ptr<krx::testing::scratch_dir> root;
        std::string netns;
        std::string veth;
        std::uint32_t address = 0;
        std::unique_ptr<child_process> server;

        std::string state_path() const { return root->path() + "/data/RYN/state"; }
        std::map<std::string, std::string> environment() const {
            return {{"KRX_ROOT", root->path()},
                    {"KRX_SYSTEMD_DIR", root->path()},
                    {"KRX_SYSLOG_SOCKET", root->path() + "/no-syslog"}};
        }
        // A program of the build run inside the peer's namespace.
        krx::testing::program_result run(const std::string& program,
                                         const std::vector<std::string>& args) const {
            std::vector<std::string> all{"netns", "exec", netns, krx::testing::build_program(program)};
            all.insert(all.end(), args.begin(), args.end());
            return krx::testing::run_program(ip_program(), all, {}, environment());
        }
        krx::testing::program_result offchannel(const std::vector<std::string>& args) const {
            std::vector<std::string> all{"ryn:\\\\localhost"};
            all.insert(all.end(), args.begin(), args.end());
            return run("offchannel_client", all);
        }
        // A backup or restore through the object service (the in-band module's client serves any).
        krx::testing::program_result services(const std::vector<std::string>& args) const {
            std::vector<std::string> all{"ryn:\\\\localhost", manager_class};
            all.insert(all.end(), args.begin(), args.end());
            return run("onchannel_server_client", all);
        }
        std::string value(const std::string& key, const char* name) const {
            const auto result = krx::testing::run_program("krxreg", {"query", key, name}, {}, environment());
            return result.out;
        }
    };

    void SetUp() override {
        const char* saved = std::getenv("KRX_ROOT");
        m_saved_root = saved ? saved : "";
        static int run = 0;
        const std::string tag = std::to_string(::getpid()) + "x" + std::to_string(++run);
        const char* ends[] = {"a", "b"};
        for (int i = 0; i < 2; ++i) {
            m_peers[i].root = std::make_unique<krx::testing::scratch_dir>("offchannel-peer");
            m_peers[i].netns = "krxobs" + tag + ends[i];
            m_peers[i].veth = "ko" + tag + ends[i];
            m_peers[i].address = 0x0AE80001 + static_cast<std::uint32_t>(i); // 10.232.0.1 and .2
        }
        if (m_peers[0].veth.size() > 15)
            GTEST_SKIP() << "interface name too long: " << m_peers[0].veth;
        const auto made = ip({"netns", "add", m_peers[0].netns});
        if (made.exit_code != 0)
            GTEST_SKIP() << "network namespaces are not permitted here: " << made.err;
        m_made_namespaces = 1;
        ASSERT_EQ(ip({"netns", "add", m_peers[1].netns}).exit_code, 0);
        m_made_namespaces = 2;
        ASSERT_EQ(
            ip({"link", "add", m_peers[0].veth, "type", "veth", "peer", "name", m_peers[1].veth}).exit_code,
            0);
        const char* addresses[] = {"10.232.0.1/24", "10.232.0.2/24"};
        for (int i = 0; i < 2; ++i) {
            const peer& p = m_peers[i];
            ASSERT_EQ(ip({"link", "set", p.veth, "netns", p.netns}).exit_code, 0);
            ASSERT_EQ(ip({"-n", p.netns, "addr", "add", addresses[i], "dev", p.veth}).exit_code, 0);
            ASSERT_EQ(ip({"-n", p.netns, "link", "set", "lo", "up"}).exit_code, 0);
            ASSERT_EQ(ip({"-n", p.netns, "link", "set", p.veth, "up"}).exit_code, 0);
        }
    }

    void TearDown() override {
        for (peer& p : m_peers)
            if (p.server) {
                p.server->signal(SIGKILL);
                p.server.reset();
            }
        for (int i = 0; i < m_made_namespaces; ++i)
            ip({"netns", "del", m_peers[i].netns});
        krx::platform::close_registry_hives();
        ::setenv("KRX_ROOT", m_saved_root.c_str(), 1);
    }

    // Runs work with this process's registry on the peer's store.
    template <class Work>
    void in_store(const peer& p, Work work) {
        krx::platform::close_registry_hives();
        ::setenv("KRX_ROOT", p.root->path().c_str(), 1);
        work();
        krx::platform::close_registry_hives();
        ::setenv("KRX_ROOT", m_saved_root.c_str(), 1);
    }

    static void set_value(const std::u16string& key_path, const char16_t* name, DWORD type, const void* data,
                          DWORD size) {
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, key_path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                                  nullptr, &key, nullptr),
                  ERROR_SUCCESS);
        EXPECT_EQ(RegSetValueExW(key, name, 0, type, static_cast<const BYTE*>(data), size), ERROR_SUCCESS);
        RegCloseKey(key);
    }
    static void set_text(const std::u16string& key_path, const char16_t* name, const std::string& text) {
        const std::u16string wide = krx::platform::to_utf16(text);
        set_value(key_path, name, REG_SZ, wide.c_str(),
                  static_cast<DWORD>((wide.size() + 1) * sizeof(WCHAR)));
    }
    static void set_dword(const std::u16string& key_path, const char16_t* name, DWORD value) {
        set_value(key_path, name, REG_DWORD, &value, sizeof value);
    }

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
        std::ofstream(list)
            << "Tallog Tallog.so {06B6C627-7950-11D2-BE43-00105A202838}\n"
            << "Subnet Subnet.so {A7F8F576-7FDB-4C02-B2C0-03B6C957AF97}\n"
            << "Bandwidth Bandwidth.so {783BB17D-AF46-4EB1-BDED-5C9C47673D3B}\n"
            << "BandwidthTestModems BandwidthTestModems.so {6C2E9A41-3B57-4D18-9E0A-7F1B2C3D4E01}\n"
            << "OffchannelTestDriver OffchannelTestDriver.so {2B7E4C19-5A3D-4E61-8F02-C4D9A1B3E706}\n"
            << "Offchannel Offchannel.so " << manager_class << "\n";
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

        std::filesystem::create_directories(std::filesystem::path(p.state_path()).parent_path());
        ryn::state_file file;
        file.open(p.state_path());
        file.set_enabled(true);
        file.set_auto_activate(active);
        file.set_retry_delay(200);
        file.set_retry_count(3);
        file.set_was_active(active);
        ASSERT_TRUE(file.append_peer(m_peers[1 - index].address, 0));
        file.flush();
        file.close();
    }

    void start(int index) {
        peer& p = m_peers[index];
        p.server = std::make_unique<child_process>(
            ip_program(),
            std::vector<std::string>{"netns", "exec", p.netns, krx::testing::build_program("ryn")},
            p.environment(), p.root->path() + "/ryn");
        ASSERT_TRUE(wait_until([&] {
            return p.server->err().find(complete_trace) != std::string::npos || !p.server->running();
        }));
        ASSERT_NE(p.server->err().find(complete_trace), std::string::npos) << p.server->err();
    }

    // Calls that succeed once the peer's manager answers through the object service.
    static krx::testing::program_result first_call(const peer& p, const std::vector<std::string>& args) {
        krx::testing::program_result result;
        EXPECT_TRUE(wait_until([&] {
            result = p.offchannel(args);
            return result.exit_code == 0 || (result.err.find("failed BindToObject") == std::string::npos &&
                                             result.err.find("failed QueryService") == std::string::npos);
        }));
        return result;
    }

    std::array<peer, 2> m_peers;
    int m_made_namespaces = 0;
    std::string m_saved_root;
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
    ASSERT_EQ(first_call(a, {"configure", "1", "64000", "-1000"}).out, "0x00000000\n") << a.server->err();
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
