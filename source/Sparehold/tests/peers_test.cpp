// The redundancy module in two real servers as redundant peers, each in a network namespace of its own
// joined by a veth pair, each with its own store: the tree reaches the standby with a full synchronisation,
// a fault on the active server fails over there, and the standby applies the 16-byte update to its files
// and roles only (no unit is told, no strip is switched).
//
// Needs the right to make network namespaces (root) and snmpd; skipped otherwise.
#include "server_process.h"

#include <redundancy/state_file.h>

#include <array>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <unistd.h>

namespace {

using namespace ryn_test;

const std::string manager_class = "{1B5BC393-20EF-4351-9980-CB2F994D28F4}";
const std::string module_key = "HKLM\\Software\\Tarnwick\\KRX\\3.0\\Sparehold";
// Looked for in the server's error output as the sign that it has started.
const std::string complete_trace = "Service initialization complete...\n";
// Added to the loopback device of server a's namespace and nowhere else, so the standby has no
// strip of its own at this address.
const char* const strip_address = "10.77.0.5";

// Goes up from the program's file to its folder and then one more level, so build/bin/ryn gives
// build, next to which lib is found.
std::filesystem::path build_folder() {
    return std::filesystem::path(krx::testing::build_program("ryn")).parent_path().parent_path();
}

// Reads four bytes at offset 44, lowest byte first, and masks out the state bits. A file that is
// missing or still too short gives no value, so a wait loop simply tries again.
std::optional<std::uint32_t> state_bits(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::array<unsigned char, 4> word{};
    if (!in.seekg(44) || !in.read(reinterpret_cast<char*>(word.data()), 4))
        return std::nullopt;
    return (word[0] | word[1] << 8 | word[2] << 16 | static_cast<std::uint32_t>(word[3]) << 24) &
           ryn::state_bits_mask;
}

// Keeps a missing file apart from an empty one: the test has to show that the standby's units were
// not called at all, which means that no call file exists.
std::optional<std::string> file_text(const std::string& path) {
    if (!std::filesystem::exists(path))
        return std::nullopt;
    return read_file(path);
}

// Holds two servers on one machine that share neither store nor network. The order is fixed:
// configure writes a peer's store and state file, then start runs the server on them; the strip
// has to answer before the active server is asked to prepare its tree.
class sparehold_peers : public ::testing::Test {
protected:
    struct peer {
        std::unique_ptr<krx::testing::scratch_dir> root;
        std::string netns;
        std::string veth;
        std::uint32_t address = 0;
        std::unique_ptr<child_process> server;

        std::string state_path() const { return root->path() + "/data/RYN/state"; }
        std::string data(const std::string& name) const { return root->path() + "/data/Sparehold/" + name; }
        // Every path lies under the peer's own scratch folder, so the two servers cannot read or
        // change each other's registry, state or data.
        std::map<std::string, std::string> environment() const {
            return {{"KRX_ROOT", root->path()},
                    {"KRX_SYSTEMD_DIR", root->path()},
                    {"KRX_SYSLOG_SOCKET", root->path() + "/no-syslog"}};
        }
        krx::testing::program_result run(const std::string& program, const std::vector<std::string>& args,
                                         const std::map<std::string, std::string>& more = {}) const {
            auto env = environment();
            // insert does not replace existing keys, so the extra variables can add to the peer's
            // environment but cannot redirect its root.
            env.insert(more.begin(), more.end());
            return krx::testing::run_program(program, args, {}, env);
        }
        // The client inside the peer's namespace.
        krx::testing::program_result client(const std::vector<std::string>& args) const {
            // The client connects to localhost, which inside the namespace means this peer's
            // server. The same command line therefore reaches server a or b depending on the
            // namespace it runs in.
            std::vector<std::string> all{
                "netns", "exec", netns, krx::testing::build_program("sparehold_client"), "ryn:\\\\localhost"};
            all.insert(all.end(), args.begin(), args.end());
            return run(ip_program(), all);
        }
        // The role the outlet's key holds ("" when it has none).
        std::string role(const std::string& port) const {
            const auto containers = run("krxreg", {"query", module_key + "\\Containers"});
            const auto start = containers.out.find("Containers\\");
            // No container yet, as on a standby before the synchronisation. The empty answer lets
            // the callers go on waiting.
            if (start == std::string::npos)
                return "";
            // Takes the text from behind "Containers\", which is 11 characters long, to the end of
            // the line: a line ending in Containers\3 gives 3. The first container listed is used,
            // which suits a tree with a single one.
            const std::string container =
                containers.out.substr(start + 11, containers.out.find_first_of("\r\n", start) - start - 11);
            const auto value = run("krxreg", {"query",
                                              module_key + "\\Containers\\" + container + "\\Strips\\" +
                                                  strip_address + "\\Outlets\\" + port,
                                              "Role"});
            // The value name alone would not do, so the type and the word are matched together as
            // krxreg prints them.
            for (const char* role : {"Primary", "Backup", "None"})
                if (value.out.find(std::string("REG_SZ  ") + role) != std::string::npos)
                    return role;
            return "";
        }
    };

    // What the machine lacks leads to a skip, while a step that fails after the first namespace
    // could be made is a real failure. TearDown runs in both cases and has to cope with a setup
    // that stopped halfway.
    void SetUp() override {
        if (::access("/usr/sbin/snmpd", X_OK) != 0)
            GTEST_SKIP() << "snmpd is not installed";
        // Process id and counter together keep the names apart between test programs running at
        // once and between tests in one program.
        static int run = 0;
        const std::string tag = std::to_string(::getpid()) + "x" + std::to_string(++run);
        const char* ends[] = {"a", "b"};
        for (int i = 0; i < 2; ++i) {
            m_peers[i].root = std::make_unique<krx::testing::scratch_dir>("sparehold-peer");
            m_peers[i].netns = "krxsph" + tag + ends[i];
            m_peers[i].veth = "ks" + tag + ends[i];
            m_peers[i].address = 0x0AEB0001 + static_cast<std::uint32_t>(i); // 10.235.0.1 and .2
        }
        // Linux allows 15 characters for an interface name. Process id 1234567 gives ks1234567x1a,
        // which is 12. Both ends have names of equal length, so checking one is enough.
        if (m_peers[0].veth.size() > 15)
            GTEST_SKIP() << "interface name too long: " << m_peers[0].veth;
        const auto made = ip({"netns", "add", m_peers[0].netns});
        if (made.exit_code != 0)
            GTEST_SKIP() << "network namespaces are not permitted here: " << made.err;
        // Counted after each success, so TearDown deletes exactly the namespaces that were made.
        m_made_namespaces = 1;
        ASSERT_EQ(ip({"netns", "add", m_peers[1].netns}).exit_code, 0);
        m_made_namespaces = 2;
        ASSERT_EQ(
            ip({"link", "add", m_peers[0].veth, "type", "veth", "peer", "name", m_peers[1].veth}).exit_code,
            0);
        const char* addresses[] = {"10.235.0.1/24", "10.235.0.2/24"};
        for (int i = 0; i < 2; ++i) {
            const peer& p = m_peers[i];
            // Each end moves into its namespace before it gets its address, because an interface
            // loses its addresses when it changes namespace.
            ASSERT_EQ(ip({"link", "set", p.veth, "netns", p.netns}).exit_code, 0);
            ASSERT_EQ(ip({"-n", p.netns, "addr", "add", addresses[i], "dev", p.veth}).exit_code, 0);
            // A new namespace starts with its loopback device down. The client's localhost calls
            // and the strip's address both need it up.
            ASSERT_EQ(ip({"-n", p.netns, "link", "set", "lo", "up"}).exit_code, 0);
            ASSERT_EQ(ip({"-n", p.netns, "link", "set", p.veth, "up"}).exit_code, 0);
        }
    }

    void TearDown() override {
        for (peer& p : m_peers)
            if (p.server) {
                // ip netns exec replaces itself with the program it starts, so the signal reaches
                // the server and not a wrapper. The processes go before the namespaces, which
                // would otherwise live on as long as a process runs in them.
                p.server->signal(SIGKILL);
                p.server.reset();
            }
        m_agent.reset();
        for (int i = 0; i < m_made_namespaces; ++i)
            ip({"netns", "del", m_peers[i].netns});
    }

    static krx::testing::program_result ip(const std::vector<std::string>& args) {
        return krx::testing::run_program(ip_program(), args, {}, {});
    }

    // The store of a peer: the proxies and modules registered as run.sh registers them with the stand-in
    // units, run as a service, redundancy enabled with the other peer as its one peer.
    void configure(int index, bool active) {
        // Must run before start, since it writes the state file that the server reads. An ASSERT
        // in here ends just this function, so the test wraps the call in ASSERT_NO_FATAL_FAILURE.
        peer& p = m_peers[index];
        for (const char* library : {"KRX.ps.so", "RYN.ps.so", "sparehold-proxy.so"}) {
            const auto result = p.run("krxregsvr", {(build_folder() / "lib" / library).string()});
            ASSERT_EQ(result.exit_code, 0) << library << ": " << result.err;
        }
        const auto service = p.run("ryn", {"-Service"});
        ASSERT_EQ(service.exit_code, 0) << service.err;
        const auto install = p.run(
            "krxreg", {"set", "HKLM\\Software\\Tarnwick\\KRX\\3.0", "path", "REG_SZ", p.root->path() + "/"});
        ASSERT_EQ(install.exit_code, 0) << install.err;
        const std::string list = p.root->path() + "/modules.list";
        // The stream is a temporary that closes at the end of the statement, so the list is
        // completely on disk when the registration program reads it.
        std::ofstream(list) << "Tallog Tallog.so {06B6C627-7950-11D2-BE43-00105A202838}\n"
                            << "SpareholdUnitA SpareholdTestUnits.so {3F6A2C11-7B4D-4E92-8A1C-5D2E9B407C01}\n"
                            << "SpareholdUnitB SpareholdTestUnits.so {3F6A2C11-7B4D-4E92-8A1C-5D2E9B407C02}\n"
                            << "Sparehold Sparehold.so " << manager_class << "\n";
        const auto registered =
            p.run(KRX_REGISTER_MODULES, {list}, {{"KRX_BUILD_DIR", build_folder().string()}});
        ASSERT_EQ(registered.exit_code, 0) << registered.err;

        std::filesystem::create_directories(std::filesystem::path(p.state_path()).parent_path());
        ryn::state_file file;
        file.open(p.state_path());
        file.set_enabled(true);
        // Activation and the last known state both follow the active flag, so server a comes up
        // active and server b as standby without having to settle it between them.
        file.set_auto_activate(active);
        file.set_retry_delay(200);
        file.set_retry_count(3);
        file.set_was_active(active);
        ASSERT_TRUE(file.append_peer(m_peers[1 - index].address, 0));
        file.flush();
        file.close();
    }

    // A Sentry3 strip of four ports played by snmpd at strip_address on port 161 in the peer's namespace.
    void start_strip(const peer& p) {
        // As a /32 on the loopback device the address exists inside this namespace alone, and port
        // 161 cannot clash with an agent of the host.
        ASSERT_EQ(
            ip({"-n", p.netns, "addr", "add", std::string(strip_address) + "/32", "dev", "lo"}).exit_code, 0);
        const std::string folder = p.root->path() + "/strip";
        std::filesystem::create_directories(folder);
        std::ofstream(folder + "/state.json") << R"({"sentry": {"states": [1, 1, 1, 1]}, "apc": null})";
        // pass_persist hands the whole subtree to the agent program, which gets the folder with
        // state.json as its argument and leaves its record of sets there.
        std::ofstream(folder + "/snmpd.conf")
            << "agentaddress udp:" << strip_address << ":161\nrocommunity public\nrwcommunity private\n"
            << "pass_persist .1.3.6.1.4.1.1718 " << KRX_SPAREHOLD_STRIP_AGENT << " " << folder << "\n";
        // With -f snmpd stays in the foreground, so this child is the daemon itself and can be
        // ended through it. -C keeps it from reading the machine's own configuration, and the
        // persistent folder is also a private one.
        m_agent = std::make_unique<child_process>(
            ip_program(),
            std::vector<std::string>{"netns", "exec", p.netns, "/usr/sbin/snmpd", "-f", "-C", "-c",
                                     folder + "/snmpd.conf", "-Ln", "-I", "-smux,mteTrigger,mteTriggerConf"},
            std::map<std::string, std::string>{{"SNMP_PERSISTENT_DIR", folder + "/persist"}, {"MIBS", ""}},
            folder + "/snmpd");
        // A running snmpd is not enough: the answer 4, the number of ports, comes from the agent
        // program, so it shows that the whole chain works.
        ASSERT_TRUE(wait_until([&] {
            return ip({"netns", "exec", p.netns, "/usr/bin/snmpget", "-v2c", "-cpublic", "-t1", "-r0", "-On",
                       strip_address, "1.3.6.1.4.1.1718.3.2.2.1.9.1.1"})
                       .out.find("INTEGER: 4") != std::string::npos;
        })) << m_agent->err();
    }

    void start(int index) {
        peer& p = m_peers[index];
        p.server = std::make_unique<child_process>(
            ip_program(),
            std::vector<std::string>{"netns", "exec", p.netns, krx::testing::build_program("ryn")},
            p.environment(), p.root->path() + "/ryn");
        // Also ends when the server exits, so a failed start is reported at once with its error
        // output instead of after the full waiting time. The check that follows tells the two
        // outcomes apart.
        ASSERT_TRUE(wait_until([&] {
            return p.server->err().find(complete_trace) != std::string::npos || !p.server->running();
        }));
        ASSERT_NE(p.server->err().find(complete_trace), std::string::npos) << p.server->err();
    }

    // The first answer once the peer's manager is reachable through the object service.
    static krx::testing::program_result first_call(const peer& p, const std::vector<std::string>& args) {
        krx::testing::program_result result;
        EXPECT_TRUE(wait_until([&] {
            result = p.client(args);
            return result.exit_code == 0 || (result.err.find("failed BindToObject") == std::string::npos &&
                                             result.err.find("failed QueryService") == std::string::npos);
        }));
        return result;
    }

    std::array<peer, 2> m_peers;
    // The number of entries of m_peers, from the front, whose namespace exists.
    int m_made_namespaces = 0;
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
    // Both states must be settled before the tree is built, otherwise the synchronisation could
    // start with no standby to receive it.
    ASSERT_TRUE(wait_until([&] { return state_bits(a.state_path()) == ryn::state_bits_active; }))
        << a.server->err();
    ASSERT_TRUE(wait_until([&] { return state_bits(b.state_path()) == ryn::state_bits_standby; }))
        << b.server->err();

    // The tree on the active server, then a full synchronisation brings it to the standby with the
    // configuration of unit A.
    const auto prepared = first_call(a, {"prepare", strip_address});
    ASSERT_EQ(prepared.exit_code, 0) << prepared.err << a.server->err();
    ASSERT_EQ(prepared.out, "ports 4\n") << a.server->err();
    const auto synchronised = a.client({"synchronize"});
    ASSERT_EQ(synchronised.exit_code, 0) << synchronised.err;
    // The file and the role arrive on their own after the command has returned, so each is waited
    // for. A missing file compares unequal to the text, which keeps the wait going.
    ASSERT_TRUE(wait_until([&] {
        return file_text(b.data(std::string(strip_address) + "#0")) == "CONFIG-A";
    })) << b.server->err();
    ASSERT_TRUE(wait_until([&] { return b.role("1") == "Backup"; })) << b.server->err();
    // No wait is needed here once port 1 has its role.
    EXPECT_EQ(b.role("0"), "Primary");

    // The fault on the active server: it fails over and sends the update.
    const auto fault = a.client({"fault"});
    ASSERT_EQ(fault.exit_code, 0) << fault.err;
    ASSERT_TRUE(wait_until([&] { return a.role("1") == "Primary"; })) << a.server->err();
    EXPECT_EQ(a.role("0"), "None");
    // The load comes before the replacement, and with the whole file compared, any further call to
    // unit b would show.
    EXPECT_EQ(read_file(a.root->path() + "/unit-b.calls"), "load CONFIG-A\nreplace\n");

    // The standby swaps the files and the roles and does nothing else.
    EXPECT_TRUE(wait_until([&] { return b.role("1") == "Primary"; })) << b.server->err();
    EXPECT_EQ(b.role("0"), "None");
    EXPECT_EQ(file_text(b.data(std::string(strip_address) + "#1")), "CONFIG-A");
    // The configuration moved from port 0 to port 1 and was not copied, so port 0 has no file at
    // all.
    EXPECT_EQ(file_text(b.data(std::string(strip_address) + "#0")), std::nullopt);
    // The units write their calls into the root of the server they run in, so the absence of both
    // files on server b shows that no unit was told anything there.
    for (const char* unit : {"/unit-a.calls", "/unit-b.calls"})
        EXPECT_EQ(file_text(b.root->path() + unit), std::nullopt) << unit;
    // The whole record of the strip is one set, for port 0, which is index 1 in the object
    // identifier. The standby's handling of the update added none.
    EXPECT_EQ(read_file(a.root->path() + "/strip/sets"), "set .1.3.6.1.4.1.1718.3.2.3.1.11.1.1.1 2\n");
}

} // namespace
