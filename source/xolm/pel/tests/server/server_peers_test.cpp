// The equipment server module in two real servers as redundant peers, each in a network namespace of its
// own joined by a veth pair, each with its own store: the MAC address that a unitsim unit gives the active
// server in its reset reply is bound there and reaches the standby as the module's redundant update.
//
// Needs the right to make network namespaces (root); skipped otherwise.
#include "peer_pair.h"

#include <redundancy/state_file.h>

#include <krx/testing/peer_process.h>

#include <fstream>

namespace {

using namespace ryn_test;

const std::string module_key = "HKLM\\Software\\Tarnwick\\KRX\\3.0\\PEL";
const std::string mac_bindings_key = module_key + "\\MacBindings";

struct peer : namespaced_peer {
    krx::testing::program_result manager(const std::vector<std::string>& args) const {
        return client("pel_manager_client", args);
    }
    krx::testing::program_result krxreg(const std::vector<std::string>& args) const {
        return krx::testing::run_program("krxreg", args, {}, environment());
    }
};

class pel_peers : public peer_pair<peer> {
protected:
    pel_peers() : peer_pair({"pel-peer", "krxpel", "kp", 0x0AE90001}) {} // 10.233.0.1 and .2

    // The store of a peer: the proxies and modules registered as run.sh registers them, run as a service,
    // redundancy enabled with the other peer as its one peer; the module's unit port is unitsim's.
    void configure(int index, bool active) {
        peer& p = m_peers[index];
        const auto env = p.environment();
        for (const char* library : {"KRX.ps.so", "RYN.ps.so", "PELPS.so"}) {
            const auto result = krx::testing::run_program(
                "krxregsvr", {(build_folder() / "lib" / library).string()}, {}, env);
            ASSERT_EQ(result.exit_code, 0) << library << ": " << result.err;
        }
        const auto service = krx::testing::run_program("ryn", {"-Service"}, {}, env);
        ASSERT_EQ(service.exit_code, 0) << service.err;
        const std::string list = p.root->path() + "/modules.list";
        std::ofstream(list) << build_module_rows({"Tallog", "PEL"});
        auto with_build = env;
        with_build["KRX_BUILD_DIR"] = build_folder().string();
        const auto registered = krx::testing::run_program(KRX_REGISTER_MODULES, {list}, {}, with_build);
        ASSERT_EQ(registered.exit_code, 0) << registered.err;
        // The server's test module, which on the active peer asks for a full synchronisation once the
        // server is active: the standby applies updates from then on.
        const auto test_module = krx::testing::run_program(
            "krxregsvr", {(build_folder() / "lib" / "ryn_test_module.so").string()}, {}, env);
        ASSERT_EQ(test_module.exit_code, 0) << test_module.err;
        for (const auto& [key, name, type, data] :
             {std::tuple{std::string("HKLM\\Software\\Tarnwick\\KRX\\3.0"), "path", "REG_SZ",
                         p.root->path() + "/"},
              {"HKLM\\SOFTWARE\\Tarnwick\\KRX\\3.0\\Services", "Alpha", "REG_SZ",
               "{7E5C0A01-5D1B-4C35-9F2A-1B2C3D4E5F01}"},
              {module_key, "BasePort", "REG_DWORD", "49152"},
              {module_key, "LocalAddress", "REG_SZ", "127.0.0.1"}}) {
            const auto set = p.krxreg({"set", key, name, type, data});
            ASSERT_EQ(set.exit_code, 0) << name << ": " << set.err;
        }
        if (active)
            for (const char* name : {"SynchronizeServer", "SendUpdates"}) {
                const auto set =
                    p.krxreg({"set", "HKLM\\Software\\Tarnwick\\KRX\\3.0\\TestModuleA", name, "REG_SZ", "1"});
                ASSERT_EQ(set.exit_code, 0) << name << ": " << set.err;
            }
        write_state_file(index, active, active);
    }
};

TEST_F(pel_peers, the_mac_address_of_a_reset_reply_reaches_the_standby) {
    ASSERT_NO_FATAL_FAILURE(configure(0, true));
    ASSERT_NO_FATAL_FAILURE(configure(1, false));
    ASSERT_NO_FATAL_FAILURE(start(0));
    ASSERT_NO_FATAL_FAILURE(start(1));
    peer& a = m_peers[0];
    peer& b = m_peers[1];
    ASSERT_TRUE(wait_until([&] { return state_bits(a.state_path()) == ryn::state_bits_active; }))
        << a.server->err();
    ASSERT_TRUE(wait_until([&] { return state_bits(b.state_path()) == ryn::state_bits_standby; }))
        << b.server->err();
    // The synchronisation's restore has reached the standby, and the updates after it.
    ASSERT_TRUE(wait_until([&] {
        return read_file(b.root->path() + "/test_module.log").find("A apply 2 A1") != std::string::npos;
    })) << read_file(a.root->path() + "/test_module.log")
        << b.server->err();

    // A QX410L unit in the active peer's namespace.
    krx::testing::peer_process sim(ip_program(),
                                   {"netns", "exec", a.netns, krx::testing::build_program("unitsim"),
                                    "--qx410l", "127.0.0.2/1", "--base-port", "49152"});
    for (std::string line; (line = sim.read_line()) != "ready";)
        ASSERT_FALSE(line.empty()) << "unitsim did not start";
    ASSERT_TRUE(sim.write_line("mac 127.0.0.2 001122334455"));
    for (std::string line; (line = sim.read_line()) != "ok mac";)
        ASSERT_FALSE(line.empty() || line.rfind("error", 0) == 0) << line;

    // A node of a network in mode M&C: its upstream reset asks the unit for its MAC address.
    const auto networks = a.first_answer("pel_manager_client", {"write", "0", "Networks=1:1"});
    ASSERT_EQ(networks.exit_code, 0) << networks.err << a.server->err();
    const auto declared = a.manager({"declare", "0x34", "127.0.0.2", "0", "1", "west gate"});
    ASSERT_EQ(declared.exit_code, 0) << declared.err << a.server->err();

    const std::string bound = "REG_SZ  qx410l-127.0.0.2";
    EXPECT_TRUE(wait_until([&] {
        return a.value(mac_bindings_key, "001122-334455").find(bound) != std::string::npos;
    })) << a.value(mac_bindings_key, "001122-334455")
        << a.server->err();
    EXPECT_TRUE(wait_until([&] {
        return b.value(mac_bindings_key, "001122-334455").find(bound) != std::string::npos;
    })) << b.value(mac_bindings_key, "001122-334455")
        << b.server->err();
    sim.write_line("quit");
}

} // namespace
