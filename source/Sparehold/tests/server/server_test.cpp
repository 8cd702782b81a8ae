// The redundancy module in the real server with the event log on a scratch store, driven from another
// process through the proxy libraries: a tree built with its events and the binding text, the module key
// it saves, the backup through the object service with a damaged restore refused, a restart that loads
// what was saved, and what the store holds that does not load (the module's and the trap destinations')
// kept through stops and restores.
#include "peer_pair.h"

#include <win/text.h>
#include <Sparehold/sparehold.h>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using namespace ryn_test;

const std::string module_key = "HKLM\\Software\\Tarnwick\\KRX\\3.0\\Sparehold";
const std::string manager_class = krx::platform::to_utf8(CLSID_CManager_text);

class sparehold_in_server : public server_fixture {
protected:
    void SetUp() override {
        server_fixture::SetUp();
        set_install_path();
        ASSERT_NO_FATAL_FAILURE(register_libraries({"KRX.ps.so", "RYN.ps.so", "sparehold-proxy.so"}));
        ASSERT_EQ(run_ryn({"-Service"}).exit_code, 0);
        ASSERT_NO_FATAL_FAILURE(register_modules(build_module_rows({"Tallog", "Sparehold"})));
    }

    // The first answer once the server's object service is reachable.
    krx::testing::program_result first_call(const std::vector<std::string>& args) {
        std::vector<std::string> all{"ryn:\\\\localhost"};
        all.insert(all.end(), args.begin(), args.end());
        return first_answer("sparehold_client", all);
    }

    krx::testing::program_result client(const std::vector<std::string>& args) {
        std::vector<std::string> all{"ryn:\\\\localhost"};
        all.insert(all.end(), args.begin(), args.end());
        return krx::testing::run_program("sparehold_client", all, {}, environment());
    }

    krx::testing::program_result service_client(const std::vector<std::string>& args) {
        std::vector<std::string> all{"ryn:\\\\localhost", manager_class};
        all.insert(all.end(), args.begin(), args.end());
        return krx::testing::run_program("onchannel_server_client", all, {}, environment());
    }

    krx::testing::program_result krxreg(const std::vector<std::string>& args) const {
        return krx::testing::run_program("krxreg", args, {}, environment());
    }
};

TEST_F(sparehold_in_server, a_client_builds_a_tree_that_is_saved_backed_up_and_loaded_again) {
    auto server = start_ryn();
    ASSERT_NO_FATAL_FAILURE(wait_for_start_up(*server));
    auto built = first_call({"build"});
    ASSERT_EQ(built.exit_code, 0) << built.err << server->err();
    EXPECT_EQ(built.out, "refused 0x80020009 Binding value '10.1.2.3' for a CStrip' is already in use.\n"
                         "Inserted\nInserted\nInserted\n"
                         "enabled 1\n")
        << server->err();
    const std::string tree = "container Hub\n"
                             "  strip rack 10.1.2.3 0 -1 public private\n"
                             "  group modems 0\n"
                             "enabled 1\n";
    auto shown = client({"show"});
    EXPECT_EQ(shown.out, tree) << shown.err;

    // The module key as the objects wrote it, the communities sealed.
    auto containers = krxreg({"query", module_key + "\\Containers"});
    ASSERT_EQ(containers.exit_code, 0) << containers.err;
    const auto start = containers.out.find("Containers\\") + 11;
    const std::string container =
        containers.out.substr(start, containers.out.find_first_of("\r\n", start) - start);
    const std::string strip_key = module_key + "\\Containers\\" + container + "\\Strips\\10.1.2.3";
    auto strip = krxreg({"query", strip_key});
    ASSERT_EQ(strip.exit_code, 0) << containers.out << strip.err;
    EXPECT_NE(strip.out.find("Type  REG_SZ  Unknown"), std::string::npos) << strip.out;
    EXPECT_NE(strip.out.find("ReadCommunity  REG_BINARY"), std::string::npos) << strip.out;
    EXPECT_EQ(strip.out.find("public"), std::string::npos) << strip.out;
    EXPECT_NE(krxreg({"query", module_key, "Enabled"}).out.find("true"), std::string::npos);

    // The backup through the object service: the class, then the module's stream.
    auto backup = service_client({"backup"});
    ASSERT_EQ(backup.exit_code, 0) << backup.err;
    const std::string stream = backup.out.substr(0, backup.out.find('\n'));
    EXPECT_EQ(stream.substr(32, 10), "0001000000");
    EXPECT_NE(stream.find("030201"
                          "0a"
                          "0400"
                          "720061006300"
                          "6b00"
                          "00000000"
                          "0600"
                          "7075626c6963"),
              std::string::npos)
        << stream;
    auto damaged = service_client({"restore", stream.substr(0, stream.size() - 8)});
    EXPECT_NE(damaged.exit_code, 0);
    EXPECT_EQ(client({"show"}).out, tree);

    server->signal(SIGTERM);
    EXPECT_EQ(server->wait_exit(), 0) << server->err();
    auto again = start_ryn();
    ASSERT_NO_FATAL_FAILURE(wait_for_start_up(*again));
    auto reloaded = first_call({"show"});
    EXPECT_EQ(reloaded.out, tree) << reloaded.err << again->err();
    again->signal(SIGTERM);
    EXPECT_EQ(again->wait_exit(), 0) << again->err();
}

// What the store holds that the module does not load stays through a stop and a start, and a backup
// carries it: a restore onto a store without it brings it back.
TEST_F(sparehold_in_server, what_did_not_load_stays_through_a_stop_and_a_restore) {
    const std::string container = module_key + "\\Containers\\1";
    const std::string outlet = container + "\\Strips\\10.1.2.3\\Outlets\\0";
    const std::vector<std::vector<std::string>> seeded = {
        {module_key, "Enabled", "REG_SZ", "true"},
        {container, "Name", "REG_SZ", "Hub"},
        {container + "\\Strips\\10.1.2.3", "Name", "REG_SZ", "rack"},
        {container + "\\Strips\\10.1.2.3", "Type", "REG_SZ", "Unknown"},
        {container + "\\Strips\\10.1.2.3", "ReadCommunity", "REG_SZ", "public"},
        {container + "\\Strips\\10.1.2.3", "WriteCommunity", "REG_SZ", "private"},
    };
    // The module's items are carried by both streams; the trap destinations, and what lies below their
    // key, by the stream of all modules, whose restore lands on a store without the Traps key.
    const std::vector<kept_value> module_items = {
        {"an unknown value of a container that loads", container, "Remark", "left by hand"},
        {"an unknown sub-key of a container that loads", container + "\\notes", "Text", "see the log"},
        {"an outlet whose Role does not parse", outlet, "Role", "Sideways"},
        {"a container key that is no number", module_key + "\\Containers\\spare", "Name", "odd"},
    };
    const std::string traps_key = "HKLM\\Software\\Tarnwick\\KRX\\3.0\\RYN\\Traps";
    const std::vector<kept_value> trap_items = {
        {"the text after a trap's community", traps_key, "0", "10.77.0.9:162, public rack-B"},
        {"a sub-key below the trap destinations", traps_key + "\\notes", "Text", "by hand"},
        {"a key deeper below them", traps_key + "\\notes\\older", "Text", "kept too"},
    };
    auto expect_kept = [&](const std::string& when) {
        expect_values(module_items, when);
        expect_values(trap_items, when);
    };
    for (const auto& row : seeded)
        ASSERT_EQ(krxreg({"set", row[0], row[1], row[2], row[3]}).exit_code, 0) << row[0];
    ASSERT_NO_FATAL_FAILURE(set_values(module_items));
    ASSERT_NO_FATAL_FAILURE(set_values(trap_items));
    for (const char* field : {"Port 0", "Device (none)", "Group 0"}) {
        std::string text = field;
        const auto blank = text.find(' ');
        ASSERT_EQ(krxreg({"set", outlet, text.substr(0, blank), "REG_SZ", text.substr(blank + 1)}).exit_code,
                  0);
    }
    const std::string tree = "container Hub\n"
                             "  strip rack 10.1.2.3 0 -1 public private\n"
                             "enabled 1\n";

    auto server = start_ryn();
    ASSERT_NO_FATAL_FAILURE(wait_for_start_up(*server));
    auto shown = first_call({"show"});
    EXPECT_EQ(shown.out, tree) << shown.err << server->err();
    server->signal(SIGTERM);
    ASSERT_EQ(server->wait_exit(), 0) << server->err();
    expect_kept("after a stop");
    // Each kept item is told once, with its path.
    expect_once_each(server->err() + server->out(),
                     {"Containers\\1' ", "Containers\\1\\notes'",
                      "Containers\\1\\Strips\\10.1.2.3\\Outlets\\0'", "Containers\\spare'"});

    // The module's own stream and the stream of all modules; the stop after each saves. The trap
    // destinations are carried by the stream of all modules only.
    backup_rounds(
        "onchannel_server_client", {"ryn:\\\\localhost", manager_class},
        [&](bool all) {
            ASSERT_NO_FATAL_FAILURE(delete_values(module_items));
            if (all) {
                ASSERT_EQ(krxreg({"delete", traps_key}).exit_code, 0);
            }
        },
        expect_kept, [&] { EXPECT_EQ(client({"show"}).out, tree); });
}

// A deployment's second start: the first start on an empty store finds no module key, and the next one
// must load what the first left there.
TEST_F(sparehold_in_server, a_second_start_on_the_store_of_a_first_loads_the_module) {
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE("start " + std::to_string(run + 1));
        auto server = start_ryn();
        ASSERT_NO_FATAL_FAILURE(wait_for_start_up(*server));
        EXPECT_EQ(server->out().find("Service Sparehold failed!"), std::string::npos) << server->out();
        auto shown = first_call({"show"});
        EXPECT_EQ(shown.exit_code, 0) << shown.err << server->err();
        EXPECT_EQ(shown.out, "enabled 0\n") << shown.err;
        EXPECT_NE(krxreg({"query", module_key, "Enabled"}).out.find("false"), std::string::npos);
        server->signal(SIGTERM);
        EXPECT_EQ(server->wait_exit(), 0) << server->err();
        EXPECT_EQ(server->out().find("Service Sparehold failed!"), std::string::npos) << server->out();
    }
}

// A fault in the real server: the server, a strip played by snmpd on port 161 and snmptrapd on port 162 in
// a network namespace of the test's own, the stand-in units as services of the server, a client outside
// the namespace (over the server's Unix socket).
class sparehold_failover_in_server : public sparehold_in_server {
protected:
    void SetUp() override {
        sparehold_in_server::SetUp();
        if (::access("/usr/sbin/snmpd", X_OK) != 0)
            GTEST_SKIP() << "snmpd is not installed";
        m_ns = "sph" + std::to_string(::getpid());
        const auto made = ip({"netns", "add", m_ns});
        if (made.exit_code != 0)
            GTEST_SKIP() << "network namespaces are not permitted here: " << made.err;
        m_made = true;
        ASSERT_EQ(ip({"-n", m_ns, "link", "set", "lo", "up"}).exit_code, 0);
        ASSERT_EQ(ip({"-n", m_ns, "addr", "add", "10.77.0.5/32", "dev", "lo"}).exit_code, 0);
        std::filesystem::create_directories(root() + "/strip");
        std::ofstream(root() + "/strip/state.json") << R"({"sentry": {"states": [1, 1, 1, 1]}, "apc": null})";
        std::ofstream(root() + "/strip/snmpd.conf")
            << "agentaddress udp:10.77.0.5:161\nrocommunity public\nrwcommunity private\n"
            << "pass_persist .1.3.6.1.4.1.1718 " << KRX_SPAREHOLD_STRIP_AGENT << " " << root() << "/strip\n";
        m_agent = std::make_unique<child_process>(
            ip_program(),
            std::vector<std::string>{"netns", "exec", m_ns, "/usr/sbin/snmpd", "-f", "-C", "-c",
                                     root() + "/strip/snmpd.conf", "-Ln", "-I",
                                     "-smux,mteTrigger,mteTriggerConf"},
            environment({{"SNMP_PERSISTENT_DIR", root() + "/strip/persist"}, {"MIBS", ""}}),
            root() + "/snmpd");
        // Ready once the strip's port count answers: the strip's first poll comes only once.
        ASSERT_TRUE(wait_until([&] {
            return krx::testing::run_program(ip_program(),
                                             {"netns", "exec", m_ns, "/usr/bin/snmpget", "-v2c", "-cpublic",
                                              "-t1", "-r0", "-On", "10.77.0.5",
                                              "1.3.6.1.4.1.1718.3.2.2.1.9.1.1"},
                                             {}, environment({{"MIBS", ""}}))
                       .out.find("INTEGER: 4") != std::string::npos;
        })) << m_agent->err();
        std::ofstream(root() + "/strip/snmptrapd.conf") << "disableAuthorization yes\n";
        m_trap_daemon = std::make_unique<child_process>(
            ip_program(),
            std::vector<std::string>{"netns", "exec", m_ns, "/usr/sbin/snmptrapd", "-f", "-C", "-c",
                                     root() + "/strip/snmptrapd.conf", "-Lf", root() + "/strip/traps.log",
                                     "-n", "-On", "-M", "/dev/null", "-m", "", "udp:10.77.0.5:162"},
            environment(
                {{"SNMP_PERSISTENT_DIR", root() + "/strip/trap-persist"}, {"HOME", root() + "/strip"}}),
            root() + "/snmptrapd");
        const auto destination = krxreg({"set", "HKLM\\Software\\Tarnwick\\KRX\\3.0\\RYN\\Traps", "0",
                                         "REG_SZ", "10.77.0.5:162, public"});
        ASSERT_EQ(destination.exit_code, 0) << destination.err;
        // The units as two more services of the server.
        ASSERT_NO_FATAL_FAILURE(register_modules(
            std::string("SpareholdUnitA SpareholdTestUnits.so {3F6A2C11-7B4D-4E92-8A1C-5D2E9B407C01}\n") +
            "SpareholdUnitB SpareholdTestUnits.so {3F6A2C11-7B4D-4E92-8A1C-5D2E9B407C02}\n"));
    }
    void TearDown() override {
        m_server.reset();
        m_agent.reset();
        m_trap_daemon.reset();
        if (m_made)
            ip({"netns", "del", m_ns});
        sparehold_in_server::TearDown();
    }

    krx::testing::program_result ip(const std::vector<std::string>& args) const {
        return krx::testing::run_program(ip_program(), args, {}, environment());
    }

    std::string m_ns;
    bool m_made = false;
    std::unique_ptr<child_process> m_agent;
    std::unique_ptr<child_process> m_trap_daemon;
    std::unique_ptr<namespaced_server> m_server;
};

std::string read_text_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST_F(sparehold_failover_in_server, a_fault_switches_the_failed_port_off_and_the_spare_takes_its_place) {
    m_server = std::make_unique<namespaced_server>(m_ns, environment(), root() + "/ryn");
    ASSERT_NO_FATAL_FAILURE(wait_for_start_up(*m_server));
    auto run = first_call({"failover", "10.77.0.5"});
    ASSERT_EQ(run.exit_code, 0) << run.err << m_server->err();
    EXPECT_EQ(run.out, "ports 4\n"
                       "role 0 0\nrole 0 1\nrole 1 1\nrole 1 2\nstatus 0\n"
                       "outlet 0 role 0\noutlet 1 role 1\n")
        << m_server->err();
    EXPECT_EQ(read_text_file(root() + "/strip/sets"), "set .1.3.6.1.4.1.1718.3.2.3.1.11.1.1.1 2\n");
    EXPECT_EQ(read_text_file(root() + "/unit-a.calls"), "release\n");
    EXPECT_EQ(read_text_file(root() + "/unit-b.calls"), "load CONFIG-A\nreplace\n");
    EXPECT_EQ(read_text_file(root() + "/data/Sparehold/10.77.0.5#1"), "CONFIG-A");
    EXPECT_FALSE(std::filesystem::exists(root() + "/data/Sparehold/10.77.0.5#0"));
    // The trap at snmptrapd: the strip addresses and the ports plus one.
    const std::string prefix = ".1.3.6.1.4.1.32473.31.1.3.100.";
    EXPECT_TRUE(wait_until([&] {
        return read_text_file(root() + "/strip/traps.log").find(prefix + "4 = INTEGER: 2") !=
               std::string::npos;
    })) << read_text_file(root() + "/strip/traps.log")
        << m_trap_daemon->err();
    const std::string log = read_text_file(root() + "/strip/traps.log");
    for (const std::string& binding : {prefix + "1 = IpAddress: 10.77.0.5", prefix + "2 = INTEGER: 1",
                                       prefix + "3 = IpAddress: 10.77.0.5"})
        EXPECT_NE(log.find(binding), std::string::npos) << binding << "\n" << log;
    // The restoration record: the failed and the spare outlet, ports from 0.
    krx::testing::program_result events;
    EXPECT_TRUE(wait_until([&] {
        events = client({"events"});
        return events.out.find("event Redundancy Manager") != std::string::npos;
    })) << events.err;
    EXPECT_EQ(events.out, "event Redundancy Manager 05004d0a0000000005004d0a01000000\n") << events.err;
    m_server->signal(SIGTERM);
    EXPECT_EQ(m_server->wait_exit(), 0) << m_server->err();
}

} // namespace
