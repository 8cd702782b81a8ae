// The redundancy module in two real servers as redundant peers, each in a network namespace of its own
// joined by a veth pair, each with its own store: the tree reaches the standby with a full synchronisation,
// a fault on the active server fails over there, and the standby applies the 16-byte update to its files
// and roles only (no unit is told, no strip is switched).
//
// Needs the right to make network namespaces (root) and snmpd; skipped otherwise.
#include "peer_pair.h"

#include <redundancy/state_file.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <unistd.h>

namespace {

using namespace ryn_test;

const std::string module_key = "HKLM\\Software\\Tarnwick\\KRX\\3.0\\Sparehold";
const char* const strip_address = "10.77.0.5";

std::optional<std::string> file_text(const std::string& path) {
    if (!std::filesystem::exists(path))
        return std::nullopt;
    return read_file(path);
}

struct peer : namespaced_peer {
    std::string data(const std::string& name) const { return root->path() + "/data/Sparehold/" + name; }
    // A program of the build run outside the peer's namespace, on its store.
    krx::testing::program_result run_here(const std::string& program, const std::vector<std::string>& args,
                                          const std::map<std::string, std::string>& more = {}) const {
        auto env = environment();
        env.insert(more.begin(), more.end());
        return krx::testing::run_program(program, args, {}, env);
    }
    krx::testing::program_result client(const std::vector<std::string>& args) const {
        return namespaced_peer::client("sparehold_client", args);
    }
    // The role the outlet's key holds ("" when it has none).
    std::string role(const std::string& port) const {
        const auto containers = run_here("krxreg", {"query", module_key + "\\Containers"});
        const auto start = containers.out.find("Containers\\");
        if (start == std::string::npos)
            return "";
        const std::string container =
            containers.out.substr(start + 11, containers.out.find_first_of("\r\n", start) - start - 11);
        const auto value = run_here("krxreg", {"query",
                                               module_key + "\\Containers\\" + container + "\\Strips\\" +
                                                   strip_address + "\\Outlets\\" + port,
                                               "Role"});
        for (const char* role : {"Primary", "Backup", "None"})
            if (value.out.find(std::string("REG_SZ  ") + role) != std::string::npos)
                return role;
        return "";
    }
};

class sparehold_peers : public peer_pair<peer> {
protected:
    sparehold_peers() : peer_pair({"sparehold-peer", "krxsph", "ks", 0x0AEB0001}) {} // 10.235.0.1 and .2

    void SetUp() override {
        if (::access("/usr/sbin/snmpd", X_OK) != 0)
            GTEST_SKIP() << "snmpd is not installed";
        peer_pair::SetUp();
    }

    void TearDown() override {
        stop_servers();
        m_agent.reset();
        peer_pair::TearDown();
    }

    // The store of a peer: the proxies and modules registered as run.sh registers them with the stand-in
    // units, run as a service, redundancy enabled with the other peer as its one peer.
    void configure(int index, bool active) {
        peer& p = m_peers[index];
        for (const char* library : {"KRX.ps.so", "RYN.ps.so", "sparehold-proxy.so"}) {
            const auto result = p.run_here("krxregsvr", {(build_folder() / "lib" / library).string()});
            ASSERT_EQ(result.exit_code, 0) << library << ": " << result.err;
        }
        const auto service = p.run_here("ryn", {"-Service"});
        ASSERT_EQ(service.exit_code, 0) << service.err;
        const auto install = p.run_here(
            "krxreg", {"set", "HKLM\\Software\\Tarnwick\\KRX\\3.0", "path", "REG_SZ", p.root->path() + "/"});
        ASSERT_EQ(install.exit_code, 0) << install.err;
        const std::string list = p.root->path() + "/modules.list";
        // The test units' library serves two services, which the build's lists do not name.
        std::ofstream(list) << build_module_rows({"Tallog"})
                            << "SpareholdUnitA SpareholdTestUnits.so {3F6A2C11-7B4D-4E92-8A1C-5D2E9B407C01}\n"
                            << "SpareholdUnitB SpareholdTestUnits.so {3F6A2C11-7B4D-4E92-8A1C-5D2E9B407C02}\n"
                            << build_module_rows({"Sparehold"});
        const auto registered =
            p.run_here(KRX_REGISTER_MODULES, {list}, {{"KRX_BUILD_DIR", build_folder().string()}});
        ASSERT_EQ(registered.exit_code, 0) << registered.err;

        write_state_file(index, active, active);
    }

    // A Sentry3 strip of four ports played by snmpd at strip_address on port 161 in the peer's namespace.
    void start_strip(const peer& p) {
        ASSERT_EQ(
            ip({"-n", p.netns, "addr", "add", std::string(strip_address) + "/32", "dev", "lo"}).exit_code, 0);
        const std::string folder = p.root->path() + "/strip";
        std::filesystem::create_directories(folder);
        std::ofstream(folder + "/state.json") << R"({"sentry": {"states": [1, 1, 1, 1]}, "apc": null})";
        std::ofstream(folder + "/snmpd.conf")
            << "agentaddress udp:" << strip_address << ":161\nrocommunity public\nrwcommunity private\n"
            << "pass_persist .1.3.6.1.4.1.1718 " << KRX_SPAREHOLD_STRIP_AGENT << " " << folder << "\n";
        m_agent = std::make_unique<child_process>(
            ip_program(),
            std::vector<std::string>{"netns", "exec", p.netns, "/usr/sbin/snmpd", "-f", "-C", "-c",
                                     folder + "/snmpd.conf", "-Ln", "-I", "-smux,mteTrigger,mteTriggerConf"},
            std::map<std::string, std::string>{{"SNMP_PERSISTENT_DIR", folder + "/persist"}, {"MIBS", ""}},
            folder + "/snmpd");
        ASSERT_TRUE(wait_until([&] {
            return ip({"netns", "exec", p.netns, "/usr/bin/snmpget", "-v2c", "-cpublic", "-t1", "-r0", "-On",
                       strip_address, "1.3.6.1.4.1.1718.3.2.2.1.9.1.1"})
                       .out.find("INTEGER: 4") != std::string::npos;
        })) << m_agent->err();
    }

    std::unique_ptr<child_process> m_agent;
};

TEST_F(sparehold_peers, the_standby_applies_the_failover_to_its_files_and_roles_only) {
    ASSERT_NO_FATAL_FAILURE(configure(0, true));
    ASSERT_NO_FATAL_FAILURE(configure(1, false));
    const peer& a = m_peers[0];
    const peer& b = m_peers[1];
    ASSERT_NO_FATAL_FAILURE(start_strip(a));
    ASSERT_NO_FATAL_FAILURE(start(0));
    ASSERT_NO_FATAL_FAILURE(start(1));
    ASSERT_TRUE(wait_until([&] { return state_bits(a.state_path()) == ryn::state_bits_active; }))
        << a.server->err();
    ASSERT_TRUE(wait_until([&] { return state_bits(b.state_path()) == ryn::state_bits_standby; }))
        << b.server->err();

    // The tree on the active server, then a full synchronisation brings it to the standby with the
    // configuration of unit A.
    const auto prepared = a.first_answer("sparehold_client", {"prepare", strip_address});
    ASSERT_EQ(prepared.exit_code, 0) << prepared.err << a.server->err();
    ASSERT_EQ(prepared.out, "ports 4\n") << a.server->err();
    const auto synchronised = a.client({"synchronize"});
    ASSERT_EQ(synchronised.exit_code, 0) << synchronised.err;
    ASSERT_TRUE(wait_until([&] {
        return file_text(b.data(std::string(strip_address) + "#0")) == "CONFIG-A";
    })) << b.server->err();
    ASSERT_TRUE(wait_until([&] { return b.role("1") == "Backup"; })) << b.server->err();
    EXPECT_EQ(b.role("0"), "Primary");

    // The fault on the active server: it fails over and sends the update.
    const auto fault = a.client({"fault"});
    ASSERT_EQ(fault.exit_code, 0) << fault.err;
    ASSERT_TRUE(wait_until([&] { return a.role("1") == "Primary"; })) << a.server->err();
    EXPECT_EQ(a.role("0"), "None");
    EXPECT_EQ(read_file(a.root->path() + "/unit-b.calls"), "load CONFIG-A\nreplace\n");

    // The standby swaps the files and the roles and does nothing else.
    EXPECT_TRUE(wait_until([&] { return b.role("1") == "Primary"; })) << b.server->err();
    EXPECT_EQ(b.role("0"), "None");
    EXPECT_EQ(file_text(b.data(std::string(strip_address) + "#1")), "CONFIG-A");
    EXPECT_EQ(file_text(b.data(std::string(strip_address) + "#0")), std::nullopt);
    for (const char* unit : {"/unit-a.calls", "/unit-b.calls"})
        EXPECT_EQ(file_text(b.root->path() + unit), std::nullopt) << unit;
    EXPECT_EQ(read_file(a.root->path() + "/strip/sets"), "set .1.3.6.1.4.1.1718.3.2.3.1.11.1.1.1 2\n");
}

} // namespace
