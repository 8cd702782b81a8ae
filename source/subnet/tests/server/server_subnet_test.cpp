// The subnet service in the real server with the event log and a module that plays an IP hardware module,
// on a scratch store, driven from a client process: nodes create their subnets, creating and destroying
// subnets moves their keys and fires the manager's events, an alarm change reaches the manager and a trap
// reaches snmptrapd on a loopback port, route search through a gateway, node search, subnet monikers with
// and without an extension, and restart and backup round trips; keys and values that did not load kept by the
// stop's save, by the restore of every module and by the restore of their backup onto a fresh store.
#include "server_process.h"
#include "trap_receivers.h"

#include <krx/testing/peer_process.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

using namespace ryn_test;

const std::u16string product_key = u"Software\\Tarnwick\\KRX\\3.0";
const std::u16string module_key = product_key + u"\\Subnet";
const std::u16string hardware_key = product_key + u"\\SubnetTestHardware";

void set_value(const std::u16string& key, const char16_t* name, const std::u16string* text,
               DWORD number = 0) {
    HKEY handle = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                              &handle, nullptr),
              ERROR_SUCCESS);
    if (text)
        RegSetValueExW(handle, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text->c_str()),
                       static_cast<DWORD>((text->size() + 1) * 2));
    else
        RegSetValueExW(handle, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number), sizeof number);
    RegCloseKey(handle);
}

bool read_dword(const std::u16string& key, const char16_t* name, DWORD& value) {
    HKEY handle = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_READ, &handle) != ERROR_SUCCESS)
        return false;
    DWORD size = sizeof value;
    DWORD type = 0;
    const bool read = RegQueryValueExW(handle, name, nullptr, &type, reinterpret_cast<BYTE*>(&value),
                                       &size) == ERROR_SUCCESS;
    RegCloseKey(handle);
    return read;
}

// The hex of a counted UTF-16 text as the stream holds it.
std::string text_hex(const std::string& text) {
    char length[8];
    std::snprintf(length, sizeof length, "%02x%02x", static_cast<unsigned>(text.size() & 0xFF),
                  static_cast<unsigned>(text.size() >> 8));
    std::string out = length;
    for (char c : text) {
        char unit[8];
        std::snprintf(unit, sizeof unit, "%02x00", static_cast<unsigned char>(c));
        out += unit;
    }
    return out;
}

class subnet_in_server : public server_fixture {
protected:
    void SetUp() override {
        server_fixture::SetUp();
        set_install_path();
        ASSERT_NO_FATAL_FAILURE(register_libraries({"KRX.ps.so", "RYN.ps.so", "subnet-proxy.so"}));
        ASSERT_EQ(run_ryn({"-Service"}).exit_code, 0);
        // Only the modules this test is about: the event log, the subnet service and the test hardware.
        std::string registered;
        ASSERT_NO_FATAL_FAILURE(
            register_modules(build_module_rows({"Tallog", "Subnet", "SubnetTestHardware"}), &registered));
        ASSERT_NE(registered.find("Registering the service Subnet (Subnet.so)"), std::string::npos)
            << registered;

        const std::u16string nodes[] = {u"10.1.2.3:255.255.255.0 192.168.5.1:255.255.0.0",
                                        u"10.1.2.4:255.255.255.0 gateway", u"10.1.2.5:255.255.255.0"};
        for (std::size_t i = 0; i < 3; ++i) {
            const std::u16string name(1, static_cast<char16_t>(u'0' + i));
            set_value(hardware_key + u"\\Nodes", name.c_str(), &nodes[i]);
        }
        const std::string destination =
            traps_test::trap_daemon::address() + ":" + std::to_string(traps.port()) + ", public";
        const std::u16string text(destination.begin(), destination.end());
        set_value(product_key + u"\\RYN\\Traps", u"0", &text);
    }

    void start() {
        server = start_ryn();
        const std::string complete = "Service initialization complete...\n";
        ASSERT_TRUE(wait_until(
            [&] { return server->err().find(complete) != std::string::npos || !server->running(); }));
        ASSERT_NE(server->err().find(complete), std::string::npos) << server->err();
        ASSERT_EQ(client({"activate"}), "ok\n");
    }

    void stop() {
        server->signal(SIGTERM);
        EXPECT_EQ(server->wait_exit(), 0) << server->err();
    }

    std::string client(const std::vector<std::string>& args) {
        std::vector<std::string> all{"ryn:\\\\localhost"};
        all.insert(all.end(), args.begin(), args.end());
        const auto result = krx::testing::run_program("subnet_client", all, {}, environment());
        EXPECT_EQ(result.exit_code, 0) << result.err;
        return result.out;
    }

    traps_test::trap_daemon traps;
    std::unique_ptr<child_process> server;
};

TEST_F(subnet_in_server, nodes_subnets_alarms_searches_monikers_and_backups) {
    if (traps_test::trap_daemon::program().empty())
        GTEST_SKIP() << "snmptrapd is not installed";
    start();
    ASSERT_EQ(client({"populate"}), "ok\n");
    EXPECT_EQ(client({"tree"}), "10.1.2.0:255.255.255.0\n192.168.0.0:255.255.0.0\n");

    // A containing subnet adopts the node's subnet; its key moves under the new one.
    EXPECT_EQ(client({"create", "10.0.0.0", "255.0.0.0", "2"}),
              "Inserted 10.0.0.0:255.0.0.0\nRemoved 10.1.2.0:255.255.255.0\n");
    EXPECT_EQ(client({"tree"}), "192.168.0.0:255.255.0.0\n10.0.0.0:255.0.0.0\n  10.1.2.0:255.255.255.0\n");
    EXPECT_TRUE(key_exists(HKEY_LOCAL_MACHINE,
                           module_key + u"\\10.0.0.0:255.0.0.0\\Subnets\\10.1.2.0:255.255.255.0\\Nodes"));
    EXPECT_FALSE(key_exists(HKEY_LOCAL_MACHINE, module_key + u"\\10.1.2.0:255.255.255.0"));

    // Node 0 has interfaces in two subnets: both count its alarms, and each change goes out as a trap.
    set_value(hardware_key, u"Alarm0", nullptr, 3);
    // The server's own activation trap came first.
    const auto received = traps.wait_for(4);
    std::vector<std::string> texts;
    for (const auto& trap : received) {
        if (trap.specific == ".31401")
            continue;
        // The server's trap service sends SNMPv1: its enterprise, and the last arc as the specific trap.
        EXPECT_EQ(trap.enterprise, ".1.3.6.1.4.1.32473.31.1");
        EXPECT_EQ(trap.specific, ".31102");
        if (trap.bindings.size() != 2u) {
            ADD_FAILURE() << trap.bindings.size();
            continue;
        }
        EXPECT_EQ(trap.bindings[1], ".1.3.6.1.4.1.32473.31.1.2.100.2 = INTEGER: 3");
        texts.push_back(trap.bindings[0]);
    }
    std::sort(texts.begin(), texts.end());
    EXPECT_EQ(texts, (std::vector<std::string>{
                         ".1.3.6.1.4.1.32473.31.1.2.100.1 = STRING: \"10.0.0.0:255.0.0.0\"",
                         ".1.3.6.1.4.1.32473.31.1.2.100.1 = STRING: \"10.1.2.0:255.255.255.0\"",
                         ".1.3.6.1.4.1.32473.31.1.2.100.1 = STRING: \"192.168.0.0:255.255.0.0\""}));
    EXPECT_EQ(client({"alarm"}), "alarm 6\n");

    EXPECT_EQ(client({"path", "10.1.2.9", "10.9.9.9"}), "10.1.2.0:255.255.255.0\ngateway\n");
    const std::u16string search = u"10.1.2.0:255.255.255.0";
    set_value(hardware_key, u"Search", &search);
    DWORD found = 0;
    EXPECT_TRUE(wait_until([&] { return read_dword(hardware_key, u"SearchResult", found); }));
    EXPECT_EQ(found, 3u);

    ASSERT_EQ(client({"extension", "10.1.2.0", "255.255.255.0"}), "ok\n");
    EXPECT_EQ(client({"bind", "subnet:10.1.2.0:255.255.255.0"}), "subnet 10.1.2.0:255.255.255.0\n");
    EXPECT_EQ(client({"bind", "subnet:10.1.2.0:255.255.255.0>{5F3C1B2A-7D44-4E0B-8A19-3C2D6E7F8A03}"}),
              "extension of 10.1.2.0:255.255.255.0\n");

    // The backup, field by field: the manager's class, then the subnet list in list order.
    const std::string backup = client({"backup"});
    const std::string expected =
        "76f5f8a7db7f024cb2c003b6c957af97" // the manager's class id
        "02000000"                         // two top-level subnets
        "0000a8c00000ffff" +
        text_hex("") +
        "00000000" // 192.168.0.0/16, no name, no routes
        "01000000" +
        text_hex("testip:0.1") + // its node
        "00000000"
        "00000000" // no extensions, no children
        "0000000a000000ff" +
        text_hex("") +
        "00000000"
        "00000000"
        "00000000" // 10.0.0.0/8
        "01000000" // one child
        "0002010a00ffffff" +
        text_hex("") +
        "00000000" // 10.1.2.0/24
        "03000000" +
        text_hex("testip:0.0") + text_hex("testip:1.0") + text_hex("testip:2.0") +
        "01000000"
        "2a1b3c5f447d0b4e8a193c2d6e7f8a03" // the test extension, which writes nothing
        "00000000\n";
    EXPECT_EQ(backup, expected);

    EXPECT_EQ(client({"destroy", "10.0.0.0", "255.0.0.0", "2"}),
              "Inserted 10.1.2.0:255.255.255.0\nRemoved 10.0.0.0:255.0.0.0\n");
    EXPECT_TRUE(key_exists(HKEY_LOCAL_MACHINE, module_key + u"\\10.1.2.0:255.255.255.0\\Nodes"));

    // A restart loads what the server saved, sorted.
    stop();
    start();
    EXPECT_EQ(client({"tree"}), "10.1.2.0:255.255.255.0\n192.168.0.0:255.255.0.0\n");
    EXPECT_EQ(client({"bind", "subnet:10.1.2.0:255.255.255.0>{5F3C1B2A-7D44-4E0B-8A19-3C2D6E7F8A03}"}),
              "extension of 10.1.2.0:255.255.255.0\n");

    // The backup restores the tree it was taken of, and backs up to the same bytes.
    EXPECT_EQ(client({"restore", expected.substr(0, expected.size() - 1)}), "ok\n");
    EXPECT_EQ(client({"tree"}), "192.168.0.0:255.255.0.0\n10.0.0.0:255.0.0.0\n  10.1.2.0:255.255.255.0\n");
    EXPECT_EQ(client({"backup"}), expected);
    stop();
}

// What the load could not read is the store's, not the tree's: keys that did not load, route and node
// values of a subnet that loads, and a value and a sub-key of its key that the service does not read. The
// stop's save, the save that follows a restore of every module and a restore onto a store that never held
// them write them back with their values and sub-keys; each is traced once, with its path, by the load that
// kept it.
TEST_F(subnet_in_server, what_did_not_load_stays_through_a_stop_a_restore_and_a_restore_onto_a_fresh_store) {
    const std::u16string good = module_key + u"\\10.1.2.0:255.255.255.0";
    const std::u16string routed = module_key + u"\\10.9.0.0:255.255.0.0";
    const std::vector<stored_text> cases = {
        // Keys that did not load, a top-level one and a child, with a value and a sub-key.
        {module_key + u"\\not-an-address", u"Name", u"kept"},
        {module_key + u"\\not-an-address\\Nodes", u"Node 1", u"(none)"},
        {good + u"\\Subnets\\inner-bad", u"Name", u"kept"},
        {good + u"\\Subnets\\inner-bad\\Nodes", u"Node 1", u"(none)"},
        // A route and a node value that do not read, beside a route that does; and what loads.
        {routed + u"\\External", u"Route 1", u"10.8.0.0:255.255.0.0"},
        {routed + u"\\External", u"Route 2", u"not-a-route"},
        {routed + u"\\Nodes", u"Node 1", u"no moniker: at all"},
        {good, u"Name", u"good"},
        // A value and a sub-key of a subnet key that the service does not read.
        {routed, u"Comment", u"kept"},
        {routed + u"\\Notes", u"Note", u"kept"},
    };
    const std::vector<std::string> traces = {
        "Subnet: the key 'not-an-address' did not load and stays in the store.\n",
        "Subnet: the key '10.1.2.0:255.255.255.0\\Subnets\\inner-bad' did not load and stays in the store.\n",
        "Subnet: the value 'Route 2' of '10.9.0.0:255.255.0.0\\External' did not load and stays in the "
        "store.\n",
        "Subnet: the value 'Node 1' of '10.9.0.0:255.255.0.0\\Nodes' did not load and stays in the store.\n",
        "Subnet: the value 'Comment' of '10.9.0.0:255.255.0.0' is not one the service reads and stays in the "
        "store.\n",
        "Subnet: the key '10.9.0.0:255.255.0.0\\Notes' is not one the service reads and stays in the "
        "store.\n",
    };
    for (const stored_text& c : cases)
        set_value(c.key, c.name.c_str(), &c.text);

    ASSERT_NO_FATAL_FAILURE(start());
    // The good subnets load (the test hardware's nodes may add theirs beside them).
    auto loaded = [&] {
        const std::string tree = client({"tree"});
        return tree.rfind("10.1.2.0:255.255.255.0\n", 0) == 0 &&
               tree.find("10.9.0.0:255.255.0.0\n") != std::string::npos;
    };
    EXPECT_TRUE(loaded());
    stop();
    expect_stored(cases, "after a stop");
    expect_once_each(server->err(), traces);

    ASSERT_NO_FATAL_FAILURE(start());
    EXPECT_TRUE(loaded());
    std::string backup = client({"backup-all"});
    ASSERT_FALSE(backup.empty());
    backup = backup.substr(0, backup.find('\n'));
    EXPECT_EQ(client({"restore-all", backup}), "ok\n");
    expect_stored(cases, "after a restore");
    EXPECT_TRUE(loaded());
    stop();
    expect_stored(cases, "after a restore and a stop");

    // The backup carries what was kept: restored onto a store without the module's key, it is all back.
    delete_tree(HKEY_LOCAL_MACHINE, module_key);
    ASSERT_NO_FATAL_FAILURE(start());
    EXPECT_EQ(client({"restore-all", backup}), "ok\n");
    expect_stored(cases, "after a restore onto a fresh store");
    EXPECT_TRUE(loaded());
    stop();
    expect_stored(cases, "after a restore onto a fresh store and a stop");
}

} // namespace
