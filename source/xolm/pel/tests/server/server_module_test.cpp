// The equipment server module in the real server, registered as run.sh registers it (the build's module
// list, with the event log), driven from another process through the object service: the backup of the
// manager checked against bytes written field by field, restores, the registry written by the module's
// Save (read back with krxreg), and the server's stop; stored keys that do not load kept through a stop and
// through a backup of every module restored onto a store without them. In a network namespace of the
// test's own: the steps the server runs at start-up, activation, deactivation and exit, seen from outside.
#include "../backup_bytes.h"
#include "pel_server.h"
#include "own_network.h"

#include <krx/testing/peer_process.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace ryn_test;
using pel_test::backup_content;
using pel_test::backup_stream;
using pel_test::bytes;
using pel_test::hex_of;
using pel_test::module_key;
using pel_test::stream_bytes;

// The manager's class id as the server writes it in front of the module's stream.
const bytes manager_class = {0xFF, 0x21, 0x79, 0xC1, 0x61, 0x7C, 0x08, 0x41,
                             0xB8, 0x18, 0x8D, 0x8A, 0x83, 0x0B, 0x13, 0x3D};

bytes with_class(const bytes& content) {
    bytes out = manager_class;
    out.insert(out.end(), content.begin(), content.end());
    return out;
}

class pel_in_server : public pel_test::pel_in_server {
protected:
    // A run of the client; the first ones wait until the server takes calls.
    krx::testing::program_result client(const std::vector<std::string>& args) {
        std::vector<std::string> all{"ryn:\\\\localhost"};
        all.insert(all.end(), args.begin(), args.end());
        return krx::testing::run_program("pel_backup_client", all, {}, environment());
    }

    std::string backup() {
        const auto result = client({"backup"});
        EXPECT_EQ(result.exit_code, 0) << result.err;
        return result.out.substr(0, result.out.find('\n'));
    }
};

TEST_F(pel_in_server, backs_up_restores_and_saves_through_the_object_service) {
    auto server = start_ryn();
    ASSERT_NO_FATAL_FAILURE(wait_for_start_up(*server));
    krx::testing::program_result first;
    ASSERT_TRUE(wait_until([&] {
        first = client({"backup"});
        return first.exit_code == 0 || (first.err.find("failed BindToObject") == std::string::npos &&
                                        first.err.find("failed QueryService") == std::string::npos);
    })) << first.err
        << server->err();
    ASSERT_EQ(first.exit_code, 0) << first.err << server->err();
    EXPECT_EQ(first.out, hex_of(with_class(backup_stream({}))) + "\n");

    // Nothing saved yet: the module key holds no values.
    EXPECT_NE(krxreg({"query", module_key, "HeartbeatInterval"}).exit_code, 0);

    backup_content changed;
    changed.networks = {{1, 2}};
    changed.transponders = {2};
    changed.mac_bindings = {{{0x00, 0x11, 0x22, 0x33, 0x44, 0x55}, 0x0A000001}};
    changed.debounce = 12;
    changed.interval = 2700;
    changed.timeout = 10400;
    const std::string changed_hex = hex_of(with_class(backup_stream(changed)));
    auto restored = client({"restore", changed_hex});
    ASSERT_EQ(restored.exit_code, 0) << restored.err << server->err();
    EXPECT_EQ(backup(), changed_hex);

    // The whole server's stream restored makes every module save.
    auto all = client({"backup-all"});
    ASSERT_EQ(all.exit_code, 0) << all.err;
    auto saved = client({"restore-all", all.out.substr(0, all.out.find('\n'))});
    ASSERT_EQ(saved.exit_code, 0) << saved.err << server->err();
    EXPECT_EQ(backup(), changed_hex);
    struct row {
        const char* name;
        const char* shown; // "TYPE  DATA" as krxreg shows it
    } const rows[] = {
        {"HeartbeatDebounce", "REG_SZ  12"},   {"HeartbeatInterval", "REG_SZ  2700"},
        {"HeartbeatTimeout", "REG_SZ  10400"}, {"BasePort", "REG_DWORD  0x0000c000"},
        {"NetworkConfigs", "REG_SZ  2:M&C"},
    };
    for (const row& r : rows) {
        auto shown = krxreg({"query", module_key, r.name});
        EXPECT_EQ(shown.exit_code, 0) << r.name << ": " << shown.err;
        EXPECT_NE(shown.out.find(r.shown), std::string::npos) << r.name << ": " << shown.out;
    }
    EXPECT_EQ(krxreg({"query", module_key + "\\Nodes"}).exit_code, 0);
    auto bindings = krxreg({"query", module_key + "\\MacBindings", "554433-221100"});
    EXPECT_EQ(bindings.exit_code, 0) << bindings.err;
    EXPECT_NE(bindings.out.find("REG_SZ  qx410l-10.0.0.1"), std::string::npos) << bindings.out;

    // Another version is refused before anything is read; the server loads the module's stored data
    // again, MAC bindings included (the transponder's backup value is not stored).
    backup_content other = changed;
    other.version = 0x00010001;
    other.debounce = 13;
    auto refused = client({"restore", hex_of(with_class(backup_stream(other)))});
    EXPECT_NE(refused.exit_code, 0);
    EXPECT_NE(refused.err.find("Unrecognized backup verion."), std::string::npos) << refused.err;
    backup_content stored = changed;
    stored.transponder_value = 0;
    EXPECT_EQ(backup(), hex_of(with_class(backup_stream(stored))));

    server->signal(SIGTERM);
    EXPECT_EQ(server->wait_exit(), 0) << server->err();
}

// A node as a unit adds it, with a Version of 24 zero bytes (an empty text): the backup of all modules writes
// its empty texts to the caller's stream in another process, and the stream restores.
TEST_F(pel_in_server, a_node_with_an_empty_version_is_backed_up_and_restored_from_another_process) {
    const std::string node_key = module_key + "\\Nodes\\qx410l-10.0.0.1";
    struct value {
        std::string key;
        const char* name;
        const char* type;
        std::string data;
    } const values[] = {
        {module_key, "NetworkConfigs", "REG_SZ", "2:M&C"},
        {node_key, "Transponder", "REG_DWORD", "2"},
        {node_key, "Name", "REG_SZ", "hub"},
        {node_key, "SubnetMask", "REG_DWORD", "0xFFFFFF00"},
        {node_key, "Version", "REG_BINARY", std::string(48, '0')},
    };
    for (const value& v : values) {
        const auto result = krxreg({"set", v.key, v.name, v.type, v.data});
        ASSERT_EQ(result.exit_code, 0) << v.name << ": " << result.err;
    }
    auto server = start_ryn();
    ASSERT_NO_FATAL_FAILURE(wait_for_start_up(*server));
    krx::testing::program_result all;
    ASSERT_TRUE(wait_until([&] {
        all = client({"backup-all"});
        return all.exit_code == 0 || (all.err.find("failed BindToObject") == std::string::npos &&
                                      all.err.find("failed QueryService") == std::string::npos);
    })) << all.err
        << server->err();
    ASSERT_EQ(all.exit_code, 0) << all.err << server->err();
    const std::string manager = backup();
    EXPECT_NE(manager.find("340100000a"), std::string::npos) << manager;

    auto restored = client({"restore-all", all.out.substr(0, all.out.find('\n'))});
    ASSERT_EQ(restored.exit_code, 0) << restored.err << server->err();
    EXPECT_EQ(backup(), manager);
    server->signal(SIGTERM);
    EXPECT_EQ(server->wait_exit(), 0) << server->err();
}

// Stored keys that do not load stay as stored: a unit key that is no address, a unit whose NetworkId does
// not parse, an RT3180 unit without its demodulator key, a sub-key of a unit that loads, a value that a unit
// that loads does not write (in its key or in a device sub-key it writes), a node key that is no node key,
// and a value and a sub-key of a node key that loads that the node does not write. The stop's save writes
// them back, the backup of every module carries them (in a stream of the kept format version) and its restore
// onto a store without them brings them back, each traced once, with its path, by the server that set it
// aside.
TEST_F(pel_in_server, keys_that_do_not_load_stay_through_a_stop_and_a_restore_onto_an_empty_store) {
    struct stored {
        std::string key; // below the module key
        const char* name;
        const char* type;
        const char* data;
        const char* shown;
    } const rows[] = {
        {"moka\\127.0.9.1", "Name", "REG_SZ", "loads", "REG_SZ  loads"},
        {"moka\\127.0.9.1", "NetworkId", "REG_SZ", "3", "REG_SZ  3"},
        {"moka\\127.0.9.1\\Notes", "Rack", "REG_SZ", "seven", "REG_SZ  seven"},
        {"moka\\127.0.9.1", "Site", "REG_SZ", "north", "REG_SZ  north"},
        {"rt3180\\127.0.9.4", "Name", "REG_SZ", "loads", "REG_SZ  loads"},
        {"rt3180\\127.0.9.4\\modulator", "Name", "REG_SZ", "mod", "REG_SZ  mod"},
        {"rt3180\\127.0.9.4\\demodulator", "Spare", "REG_DWORD", "2", "REG_DWORD  0x00000002"},
        {"moka\\not-an-address", "Name", "REG_SZ", "nowhere", "REG_SZ  nowhere"},
        {"moka\\127.0.9.2", "NetworkId", "REG_SZ", "x", "REG_SZ  x"},
        {"rt3180\\127.0.9.3", "Name", "REG_SZ", "no demodulator", "REG_SZ  no demodulator"},
        {"Nodes\\not-a-node", "Name", "REG_SZ", "odd", "REG_SZ  odd"},
        {"Nodes\\not-a-node\\Deeper", "Count", "REG_DWORD", "5", "REG_DWORD  0x00000005"},
        {"Nodes\\qx410l-10.0.0.1", "Name", "REG_SZ", "hub", "REG_SZ  hub"},
        {"Nodes\\qx410l-10.0.0.1", "Transponder", "REG_DWORD", "2", "REG_DWORD  0x00000002"},
        {"Nodes\\qx410l-10.0.0.1", "SubnetMask", "REG_DWORD", "0xFFFFFF00", "REG_DWORD  0xffffff00"},
        {"Nodes\\qx410l-10.0.0.1", "Stray", "REG_SZ", "kept", "REG_SZ  kept"},
        {"Nodes\\qx410l-10.0.0.1\\Extra", "Count", "REG_DWORD", "3", "REG_DWORD  0x00000003"},
    };
    ASSERT_EQ(krxreg({"set", module_key, "NetworkConfigs", "REG_SZ", "2:M&C"}).exit_code, 0);
    ASSERT_EQ(krxreg({"set", module_key + "\\Nodes\\qx410l-10.0.0.1", "Version", "REG_BINARY",
                      std::string(48, '0')})
                  .exit_code,
              0);
    for (const stored& row : rows) {
        const auto set = krxreg({"set", module_key + "\\" + row.key, row.name, row.type, row.data});
        ASSERT_EQ(set.exit_code, 0) << row.key << ": " << set.err;
    }
    auto still_stored = [&](const char* when) {
        SCOPED_TRACE(when);
        for (const stored& row : rows) {
            const auto shown = krxreg({"query", module_key + "\\" + row.key, row.name});
            EXPECT_EQ(shown.exit_code, 0) << row.key << ": " << shown.err;
            EXPECT_NE(shown.out.find(row.shown), std::string::npos) << row.key << ": " << shown.out;
        }
    };
    const std::string kept[] = {"moka\\127.0.9.1\\Notes", "moka\\not-an-address", "moka\\127.0.9.2",
                                "rt3180\\127.0.9.3", "Nodes\\not-a-node"};
    auto traced_once = [&](const std::string& err) {
        for (const std::string& path : kept)
            EXPECT_EQ(count_of(err, "PEL: the key '" + path + "' did not load and stays in the store"), 1u)
                << path << "\n"
                << err;
        for (const char* path :
             {"moka\\127.0.9.1' ", "rt3180\\127.0.9.4\\demodulator' ", "Nodes\\qx410l-10.0.0.1' "})
            EXPECT_EQ(count_of(err, std::string("of '") + path + "is no part of the"), 1u) << path << "\n"
                                                                                           << err;
        EXPECT_EQ(
            count_of(err, "PEL: the key 'Nodes\\qx410l-10.0.0.1\\Extra' is no part of the node's record"), 1u)
            << err;
    };
    auto start = [&] {
        auto server = start_ryn();
        wait_for_start_up(*server);
        const auto first = first_answer("pel_backup_client", {"ryn:\\\\localhost", "backup"});
        EXPECT_EQ(first.exit_code, 0) << first.err << server->err();
        return server;
    };
    auto stop = [&](child_process& server) {
        server.signal(SIGTERM);
        EXPECT_EQ(server.wait_exit(), 0) << server.err();
    };

    auto server = start();
    // The kept format version.
    EXPECT_EQ(backup().substr(0, 2 * (16 + 4)), hex_of(with_class(stream_bytes{}.u32(0x00010003).data)));
    stop(*server);
    traced_once(server->err());
    still_stored("after a stop");

    server = start();
    const auto all = client({"backup-all"});
    ASSERT_EQ(all.exit_code, 0) << all.err;
    stop(*server);

    ASSERT_EQ(krxreg({"delete", module_key}).exit_code, 0);
    server = start();
    EXPECT_EQ(backup(), hex_of(with_class(backup_stream({}))));
    const auto restored = client({"restore-all", all.out.substr(0, all.out.find('\n'))});
    ASSERT_EQ(restored.exit_code, 0) << restored.err << server->err();
    still_stored("after the restore");
    stop(*server);
    still_stored("after the restore and a stop");
    traced_once(server->err());
}

// A restore of all modules from a stream that holds the manager's record alone: every other module keeps
// what it had, and the event log goes on answering.
TEST_F(pel_in_server, a_restore_without_the_event_log_record_keeps_the_event_log_answering) {
    auto server = start_ryn();
    ASSERT_NO_FATAL_FAILURE(wait_for_start_up(*server));
    const std::string stream = "ff01000000" + hex_of(with_class(backup_stream({}))) + "00000000";
    krx::testing::program_result restored;
    ASSERT_TRUE(wait_until([&] {
        restored = client({"restore-all", stream});
        return restored.exit_code == 0 || (restored.err.find("failed BindToObject") == std::string::npos &&
                                           restored.err.find("failed QueryService") == std::string::npos);
    })) << restored.err
        << server->err();
    ASSERT_EQ(restored.exit_code, 0) << restored.err << server->err();

    auto log = krx::testing::run_program("ryn_event_log_client", {"ryn:\\\\localhost"}, {}, environment());
    EXPECT_EQ(log.exit_code, 0) << log.err << server->out();
    EXPECT_NE(log.out.find("notified\n"), std::string::npos) << log.out << log.err;
    EXPECT_EQ(server->out().find("Service Tallog failed!"), std::string::npos) << server->out();
    server->signal(SIGTERM);
    EXPECT_EQ(server->wait_exit(), 0) << server->err();
}

// Entered once, before the server or a unit starts, so that they bind their fixed ports apart from every
// other test on the machine; multicast goes over the namespace's loopback.
bool in_own_network() {
    static const bool entered = [] {
        if (!xolm_test::enter_own_network())
            return false;
        return ip({"route", "add", "224.0.0.0/4", "dev", "lo"}).exit_code == 0;
    }();
    return entered;
}

// True when process pid holds a UDP socket bound to port (any address).
bool holds_udp_port(pid_t pid, unsigned port) {
    const std::string proc = "/proc/" + std::to_string(pid);
    std::set<std::string> inodes;
    std::ifstream table(proc + "/net/udp");
    std::string line;
    std::getline(table, line); // the heading
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
        fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >>
            inode;
        const auto colon = local.find(':');
        if (colon != std::string::npos && std::stoul(local.substr(colon + 1), nullptr, 16) == port)
            inodes.insert("socket:[" + inode + "]");
    }
    std::error_code error;
    for (const auto& fd : std::filesystem::directory_iterator(proc + "/fd", error)) {
        const auto target = std::filesystem::read_symlink(fd.path(), error);
        if (!error && inodes.count(target.string()))
            return true;
    }
    return false;
}

// Milliseconds since midnight UTC, and the same of a unitsim time ("HH:MM:SS.mmm").
long now_of_day() {
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(since).count() % 86400000);
}
long time_of_day(const std::string& text) {
    int h = 0, m = 0, s = 0, ms = 0;
    if (std::sscanf(text.c_str(), "%d:%d:%d.%d", &h, &m, &s, &ms) != 4)
        return -1;
    return ((h * 60L + m) * 60L + s) * 1000L + ms;
}

// Start-up runs initialize, load, bind and connect: the stored values are read, the receiver is not
// started. A backup of the module stops and starts every module: the receiver holds BasePort from then on.
// Activation runs Start, then Activate: the units hear one announcement a period. Deactivation runs
// Deactivate, then Stop: the announcements end and the receiver lets its port go before the call returns.
// The process's end saves every module (the settings the module holds are all written) and runs no other
// step: an active server still ends cleanly.
TEST_F(pel_in_server, steps_at_start_up_activation_deactivation_and_exit_as_seen_from_outside) {
    if (!in_own_network())
        GTEST_SKIP() << "cannot make a network namespace here";
    constexpr unsigned base_port = 49152;
    constexpr long period_ms = 400;
    auto set = [&](const char* name, const char* type, const std::string& data) {
        const auto result = krxreg({"set", module_key, name, type, data});
        ASSERT_EQ(result.exit_code, 0) << name << ": " << result.err;
    };
    set("LocalAddress", "REG_SZ", "127.0.0.1");
    set("KrxAnnouncementPeriod", "REG_DWORD", std::to_string(period_ms));
    set("HeartbeatInterval", "REG_SZ", "2600");

    krx::testing::peer_process sim("unitsim",
                                   {"--unit", "127.0.0.2", "--base-port", std::to_string(base_port)});
    auto next_line = [&](const std::string& prefix) {
        for (;;) {
            const std::string line = sim.read_line();
            if (line.rfind(prefix, 0) == 0 || line.empty())
                return line;
        }
    };
    ASSERT_NE(next_line("unit ").find(" joined"), std::string::npos);
    ASSERT_EQ(next_line("ready"), "ready");

    auto server = start_ryn();
    ASSERT_NO_FATAL_FAILURE(wait_for_start_up(*server));
    EXPECT_FALSE(holds_udp_port(server->pid(), base_port));

    // A single module's backup on a standby starts none of its modules.
    krx::testing::program_result first;
    ASSERT_TRUE(wait_until([&] {
        first = client({"backup"});
        return first.exit_code == 0 || (first.err.find("failed BindToObject") == std::string::npos &&
                                        first.err.find("failed QueryService") == std::string::npos);
    })) << first.err
        << server->err();
    ASSERT_EQ(first.exit_code, 0) << first.err << server->err();
    backup_content loaded;
    loaded.interval = 2600;
    EXPECT_EQ(first.out, hex_of(with_class(backup_stream(loaded))) + "\n");
    EXPECT_FALSE(holds_udp_port(server->pid(), base_port));

    const long active_from = now_of_day();
    auto activated = client({"activate"});
    ASSERT_EQ(activated.exit_code, 0) << activated.err << server->err();
    const long activated_at = now_of_day();
    std::this_thread::sleep_for(std::chrono::milliseconds(4 * period_ms + period_ms / 2));
    // The receiver's thread binds the port once it runs.
    EXPECT_TRUE(wait_until([&] { return holds_udp_port(server->pid(), base_port); }));
    const long deactivating = now_of_day();
    auto deactivated = client({"deactivate"});
    ASSERT_EQ(deactivated.exit_code, 0) << deactivated.err << server->err();
    const long deactivated_at = now_of_day();
    EXPECT_FALSE(holds_udp_port(server->pid(), base_port));
    std::this_thread::sleep_for(std::chrono::milliseconds(3 * period_ms));

    // Active again, then ended by the signal while the receiver and the announcement timer run.
    const long active_again = now_of_day();
    ASSERT_EQ(client({"activate"}).exit_code, 0) << server->err();
    server->signal(SIGTERM);
    EXPECT_EQ(server->wait_exit(), 0) << server->err();
    EXPECT_EQ(server->err().find("Sanitizer"), std::string::npos) << server->err();
    EXPECT_NE(krxreg({"query", module_key, "HeartbeatInterval"}).out.find("REG_SZ  2600"), std::string::npos);
    EXPECT_EQ(krxreg({"query", module_key, "HeartbeatDebounce"}).exit_code, 0);

    sim.write_line("quit");
    std::vector<long> times;
    for (std::string line; !(line = sim.read_line()).empty();) {
        if (line.rfind("recv ", 0) == 0 && line.find(" 127.0.0.2 multicast ") != std::string::npos)
            times.push_back(time_of_day(line.substr(5, 12)));
    }
    // The first at once, then one each period (the last may be in flight when Deactivate comes), none
    // from the deactivation to the second activation.
    std::vector<long> first_run;
    for (long t : times) {
        if (t <= deactivated_at + 50)
            first_run.push_back(t);
        else
            EXPECT_GE(t, active_again) << testing::PrintToString(times);
    }
    ASSERT_FALSE(first_run.empty());
    EXPECT_GE(static_cast<long>(first_run.size()), (deactivating - activated_at) / period_ms)
        << testing::PrintToString(times);
    EXPECT_LE(static_cast<long>(first_run.size()), (deactivated_at - active_from) / period_ms + 2)
        << testing::PrintToString(times);
    EXPECT_GE(first_run.front(), active_from);
    EXPECT_LE(first_run.front(), activated_at + period_ms);
    // Each announcement arms the next one period on, so the run spans its periods; a datagram that a
    // loaded machine hands over late shortens only the gap after it.
    const auto gaps = static_cast<long>(first_run.size()) - 1;
    EXPECT_GE(first_run.back() - first_run.front(), gaps * period_ms - period_ms / 2)
        << testing::PrintToString(first_run);
    for (std::size_t i = 1; i < first_run.size(); ++i)
        EXPECT_GE(first_run[i] - first_run[i - 1], period_ms / 4) << testing::PrintToString(first_run);
}

} // namespace
