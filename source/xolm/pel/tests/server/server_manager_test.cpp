// The equipment manager's IManagerX in the real server, called from another process (pel_manager_client),
// in a network namespace of the test's own: the settings record through the registry, refused values, the
// receiver moved to a new BasePort, the reset datagrams and a node's declaration as unitsim units see them,
// a network bound by its moniker, the activity records these calls leave in the event log.
// Skipped where no namespace can be made.
#include "pel_server.h"

#include <krx/testing/peer_process.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace ryn_test;
using pel_test::module_key;

// Whether a UDP socket of this namespace is bound to the port.
bool udp_bound(unsigned port) {
    return pel_test::udp_port_state(port).bound;
}

using record = std::map<std::string, std::string>;

class manager_in_server : public pel_test::manager_client_in_server {
protected:
    void SetUp() override {
        own_network = true;
        own_network_multicast = true;
        manager_client_in_server::SetUp();
        if (IsSkipped())
            return;
        ASSERT_NO_FATAL_FAILURE(set_module_values({{"BasePort", "REG_DWORD", "49152"},
                                                   {"TxMulticastAddress", "REG_SZ", "239.4.5.6"},
                                                   {"LocalAddress", "REG_SZ", "127.0.0.1"}}));
    }

    // The client's binding command (node, kws, transponder) run until the bound object's component is
    // there: a declaration or a new network only queues the model's added event, whose handler gives the
    // object its component on a pool thread. Any other outcome ends the wait at once.
    krx::testing::program_result bind(const std::vector<std::string>& args) {
        krx::testing::program_result bound;
        wait_until([&] {
            bound = client(args);
            return bound.exit_code == 0 ||
                   bound.err.find("does not have a component associated with it") == std::string::npos;
        });
        return bound;
    }

    // Network 1 in mode M, with its component: a node declared in it gets its own component only once
    // the network has one.
    void add_network_1() {
        ASSERT_EQ(client({"write", "0", "Networks=1:0"}).exit_code, 0);
        const auto bound = bind({"transponder", "1"});
        ASSERT_EQ(bound.exit_code, 0) << bound.err;
    }

    record read() {
        const auto result = client({"read"});
        EXPECT_EQ(result.exit_code, 0) << result.err;
        record fields;
        for (const std::string& line : lines_of(result.out))
            if (const auto eq = line.find('='); eq != std::string::npos)
                fields[line.substr(0, eq)] = line.substr(eq + 1);
        return fields;
    }

    // The value as krxreg shows it: "TYPE  DATA".
    std::string stored(const std::string& name) {
        const auto shown = krxreg({"query", module_key, name});
        EXPECT_EQ(shown.exit_code, 0) << name << ": " << shown.err;
        const auto at = shown.out.find("REG_");
        return at == std::string::npos ? shown.out : shown.out.substr(at, shown.out.find('\n', at) - at);
    }
};

// A unitsim unit at 127.0.0.2 on BasePort 49152, joined and ready.
class unit_sim {
public:
    unit_sim() : m_sim("unitsim", {"--unit", "127.0.0.2", "--base-port", "49152"}) {
        EXPECT_NE(next("unit ").find(" joined"), std::string::npos);
        EXPECT_EQ(next("ready"), "ready");
    }
    // The next line that starts with prefix; empty at the end of its output.
    std::string next(const std::string& prefix) {
        for (;;) {
            const std::string line = m_sim.read_line();
            if (line.rfind(prefix, 0) == 0 || line.empty())
                return line;
        }
    }
    // The hex of the next datagram received on the way given ("multicast", "command").
    std::string next_datagram(const std::string& way) {
        for (;;) {
            const std::string line = next("recv ");
            if (line.empty())
                return line;
            if (line.find(" 127.0.0.2 " + way + " ") != std::string::npos)
                return line.substr(line.rfind(' ') + 1);
        }
    }

private:
    krx::testing::peer_process m_sim;
};

TEST_F(manager_in_server, settings_round_trip_through_the_registry_and_bad_values_store_nothing) {
    ASSERT_EQ(krxreg({"set", module_key, "NetworkConfigs", "REG_SZ", "3:M"}).exit_code, 0);
    auto server = start();
    EXPECT_EQ(read()["Networks"], "3:0");
    EXPECT_EQ(client({"transponders"}).out, "1\n");
    const auto written = client({"write", "0", "RetryCount=7", "Guardband=35.9", "DisconnectTimeout=60000",
                                 "HeartBeatInterval=3000", "Networks=1:1,2:0"});
    ASSERT_EQ(written.exit_code, 0) << written.err << server->err();

    record now = read();
    EXPECT_EQ(now["RetryCount"], "7");
    EXPECT_EQ(now["Guardband"], "35");
    EXPECT_EQ(now["DisconnectTimeout"], "60000");
    EXPECT_EQ(now["HeartBeat"], "3000,10250,10");
    EXPECT_EQ(now["Networks"], "1:1,2:0");
    EXPECT_EQ(now["BasePort"], "49152");
    EXPECT_EQ(stored("RetryCount"), "REG_DWORD  0x00000007 (7)");
    EXPECT_EQ(stored("Guardband"), "REG_DWORD  0x00000023 (35)");
    EXPECT_EQ(stored("HeartbeatInterval"), "REG_SZ  3000");
    EXPECT_EQ(stored("NetworkConfigs"), "REG_SZ  1:M&C, 2:M");

    // Each refused whole, with a good change beside it.
    const char* const refused[] = {"BasePort=65533", "BasePort=65536", "BasePort=4294967295",
                                   "Networks=256:1", "Networks=1:1,2:2"};
    for (const char* bad : refused) {
        SCOPED_TRACE(bad);
        const auto result = client({"write", "1", "RetryCount=9", bad});
        EXPECT_EQ(result.exit_code, 1);
        EXPECT_NE(result.err.find("failed WriteData 0x80070057"), std::string::npos) << result.err;
        EXPECT_EQ(read(), now);
        EXPECT_EQ(stored("RetryCount"), "REG_DWORD  0x00000007 (7)");
        EXPECT_EQ(stored("NetworkConfigs"), "REG_SZ  1:M&C, 2:M");
    }

    // An empty list removes every network.
    ASSERT_EQ(client({"write", "0", "Networks="}).exit_code, 0);
    EXPECT_EQ(read()["Networks"], "");
    EXPECT_EQ(client({"transponders"}).out, "0\n");
    server->signal(SIGTERM);
    EXPECT_EQ(server->wait_exit(), 0) << server->err();
}

TEST_F(manager_in_server, a_base_port_change_moves_the_receiver) {
    auto server = start();
    const auto activated = client({"activate"});
    ASSERT_EQ(activated.exit_code, 0) << activated.err;
    ASSERT_TRUE(wait_until([] { return udp_bound(49152); })) << server->err();
    EXPECT_FALSE(udp_bound(50000));

    const auto written = client({"write", "0", "BasePort=50000"});
    ASSERT_EQ(written.exit_code, 0) << written.err;
    EXPECT_TRUE(wait_until([] { return udp_bound(50000) && !udp_bound(49152); })) << server->err();
    EXPECT_EQ(read()["BasePort"], "50000");
    EXPECT_EQ(stored("BasePort"), "REG_DWORD  0x0000c350 (50000)");
    server->signal(SIGTERM);
    EXPECT_EQ(server->wait_exit(), 0) << server->err();
}

TEST_F(manager_in_server, reset_datagrams_reach_the_units_byte_for_byte) {
    auto server = start();
    unit_sim sim;
    // No announcements in between: the period is long and the first one is waited for.
    ASSERT_EQ(client({"write", "0", "KrxAnnouncementPeriod=3600000"}).exit_code, 0);

    struct reset_case {
        std::vector<std::string> args;
        const char* datagram;
    } const cases[] = {
        // '@', one record to 10.1.2.255, command 9 with the type.
        {{"local-reset", "2", "10.1.2.0", "255.255.255.0"}, "004001010a0102ff00050109000102"},
        // A mask of 0 addresses every unit.
        {{"local-reset", "1", "10.1.2.0", "0"}, "00400101ffffffff00050109000101"},
        {{"global-reinit"}, "00400101ffffffff00050109000101"},
    };
    for (const reset_case& c : cases) {
        SCOPED_TRACE(c.args[0]);
        const auto sent = client(c.args);
        ASSERT_EQ(sent.exit_code, 0) << sent.err << server->err();
        std::string datagram;
        // Skips an announcement that the activation sent.
        do
            datagram = sim.next_datagram("multicast");
        while (datagram.find("0109") == std::string::npos && !datagram.empty());
        EXPECT_EQ(datagram, c.datagram);
    }
    server->signal(SIGTERM);
    EXPECT_EQ(server->wait_exit(), 0) << server->err();
}

TEST_F(manager_in_server, a_declared_node_registers_with_its_unit_and_a_second_declaration_fails) {
    auto server = start();
    unit_sim sim;
    ASSERT_EQ(client({"write", "0", "Networks=1:0"}).exit_code, 0);

    const auto declared = client({"declare", "0x34", "127.0.0.2", "255.255.255.0", "1", "node-a"});
    ASSERT_EQ(declared.exit_code, 0) << declared.err << server->err();
    // Mode M: the unit is asked for its identity by unicast ('C' to its command port).
    const std::string request = sim.next_datagram("command");
    EXPECT_EQ(request.rfind("0043", 0), 0u) << request;

    const auto again = client({"declare", "0x34", "127.0.0.2", "0", "1", "node-a"});
    EXPECT_EQ(again.exit_code, 1);
    EXPECT_NE(again.err.find("failed DeclareXolm"), std::string::npos) << again.err;

    const auto refused = client({"declare", "0x34", "127.0.0.3", "0", "256", "node-b"});
    EXPECT_NE(refused.err.find("failed DeclareXolm 0x80070057"), std::string::npos) << refused.err;
    server->signal(SIGTERM);
    EXPECT_EQ(server->wait_exit(), 0) << server->err();
}

// Another process binds <server>\\pel:transponder-ID through the server's IPelBinder: nothing before the
// network is configured, its component after.
TEST_F(manager_in_server, a_network_binds_by_its_moniker_from_another_process) {
    auto server = start();
    ASSERT_EQ(client({"write", "0", "Networks="}).exit_code, 0);
    const auto before = client({"transponder", "1"});
    EXPECT_EQ(before.exit_code, 1);
    EXPECT_NE(before.err.find("failed BindToObject transponder"), std::string::npos) << before.err;
    EXPECT_EQ(before.err.find("0x80004002"), std::string::npos) << before.err;

    ASSERT_EQ(client({"write", "0", "Networks=1:0"}).exit_code, 0);
    const auto bound = bind({"transponder", "1"});
    ASSERT_EQ(bound.exit_code, 0) << bound.err << server->err();
    EXPECT_NE(bound.out.find("Identifier=1\n"), std::string::npos) << bound.out;
    server->signal(SIGTERM);
    EXPECT_EQ(server->wait_exit(), 0) << server->err();
}

TEST_F(manager_in_server, a_declared_node_binds_by_its_moniker_from_another_process) {
    auto server = start();
    unit_sim sim;
    ASSERT_NO_FATAL_FAILURE(add_network_1());
    const auto before = client({"node", "qx410l", "127.0.0.2"});
    EXPECT_EQ(before.exit_code, 1);
    EXPECT_NE(before.err.find("failed BindToObject node"), std::string::npos) << before.err;

    ASSERT_EQ(client({"declare", "0x34", "127.0.0.2", "255.255.255.0", "1", "node-a"}).exit_code, 0);
    const auto bound = bind({"node", "qx410l", "127.0.0.2"});
    ASSERT_EQ(bound.exit_code, 0) << bound.err << server->err();
    EXPECT_EQ(bound.out, "Name=node-a\nAddress=127.0.0.2\n");
    server->signal(SIGTERM);
    EXPECT_EQ(server->wait_exit(), 0) << server->err();
}

// Another process reaches a QX410L node's modems over its serial interface, and finds a QX404I node a
// switchable unit without one.
TEST_F(manager_in_server,
       a_qx410_node_is_an_out_of_band_unit_with_one_serial_interface_from_another_process) {
    auto server = start();
    unit_sim sim;
    ASSERT_NO_FATAL_FAILURE(add_network_1());
    ASSERT_EQ(client({"declare", "0x34", "127.0.0.2", "255.255.255.0", "1", "hub"}).exit_code, 0);
    ASSERT_EQ(client({"declare", "0x36", "127.0.0.3", "255.255.255.0", "1", "remote"}).exit_code, 0);

    // The manager's IKwsModule lists no units.
    const auto hub = bind({"kws", "qx410l", "127.0.0.2"});
    ASSERT_EQ(hub.exit_code, 0) << hub.err << server->err();
    EXPECT_EQ(hub.out, "Module=0x00000000\nModuleUnits=0x80004001\nModulators=1\nDemodulators=1\n"
                       "SerialInterfaces=1\nSerial1=0x80070057\nSerial0=0x00000000\nUnit=0x00000000\n"
                       "UnitSerial0=0x00000000\nModulator=0x00000000\nModulatorLimits=0x00000000\n"
                       "Demodulator=0x00000000\nDemodulatorLimits=0x00000000\n");
    const auto remote = bind({"kws", "qx404i", "127.0.0.3"});
    ASSERT_EQ(remote.exit_code, 0) << remote.err << server->err();
    // A QX404I has four demodulators and no modulator.
    EXPECT_EQ(remote.out, "Module=0x00000000\nModuleUnits=0x80004001\nModulators=0\nDemodulators=4\n"
                          "SerialInterfaces=0\nSerial1=0x8000FFFF\nSerial0=0x8000FFFF\n");
    server->signal(SIGTERM);
    EXPECT_EQ(server->wait_exit(), 0) << server->err();
}

TEST_F(manager_in_server, activity_records_reach_the_event_log_byte_for_byte) {
    ASSERT_EQ(krxreg({"set", module_key, "NetworkConfigs", "REG_SZ", "1:M"}).exit_code, 0);
    auto server = start();
    unit_sim sim;
    ASSERT_EQ(client({"write", "0", "RetryCount=7"}).exit_code, 0);
    ASSERT_EQ(client({"declare", "0x34", "127.0.0.2", "255.255.255.0", "1", "node-a"}).exit_code, 0);
    ASSERT_EQ(client({"local-reset", "2", "10.1.2.0", "255.255.255.0"}).exit_code, 0);
    ASSERT_EQ(client({"write", "1", "BasePort=65536"}).exit_code, 1);

    const auto shown = client({"activities"});
    ASSERT_EQ(shown.exit_code, 0) << shown.err << server->err();
    // Kind digit, source text, the caller's SID size, the source moniker, then the data: the arguments
    // little-endian, then the outcome (0, or the HRESULT with the error's text as counted UTF-16).
    const std::string source = "Tarnwick Manager 16 ryn:\\\\,Tarnwick.Xolm.Manager.1 ";
    std::string refused = "01000000"
                          "57000780"
                          "1b00";
    for (const char c : std::string("The parameter is incorrect.")) {
        char hex[5];
        std::snprintf(hex, sizeof hex, "%02x00", static_cast<unsigned char>(c));
        refused += hex;
    }
    const std::vector<std::string> expected{
        "C " + source +
            "00000000"
            "00000000",
        "6 " + source +
            "34"
            "0200007f"
            "00000000",
        "1 " + source +
            "02"
            "0002010a"
            "00ffffff"
            "00000000",
        "C " + source + refused,
    };
    EXPECT_EQ(lines_of(shown.out), expected);
    server->signal(SIGTERM);
    EXPECT_EQ(server->wait_exit(), 0) << server->err();
}

} // namespace

// A MOKA unit created from another process: its record in the store, its reports from a unitsim MOKA unit
// acknowledged, its status and position read from another process; after a restart it loads from the store,
// out of contact until it reports again.
TEST_F(manager_in_server, a_moka_unit_created_remotely_reports_and_loads_again_after_a_restart) {
    auto server = start();
    ASSERT_EQ(client({"activate"}).exit_code, 0);
    krx::testing::peer_process sim("unitsim", {"--moka", "127.0.0.2/1", "--base-port", "49152"});
    auto next = [&sim](const std::string& prefix) {
        for (;;) {
            const std::string line = sim.read_line();
            if (line.rfind(prefix, 0) == 0 || line.empty())
                return line;
        }
    };
    ASSERT_EQ(next("ready"), "ready");

    const auto created = client({"create-moka", "127.0.0.2", "255.255.255.0", "1", "mobile"});
    ASSERT_EQ(created.exit_code, 0) << created.err << server->err();
    EXPECT_NE(krxreg({"query", std::string(module_key) + "\\moka\\127.0.0.2", "Name"}).out.find("mobile"),
              std::string::npos);
    EXPECT_NE(client({"moka", "127.0.0.2"}).out.find("Gps=none"), std::string::npos);

    ASSERT_TRUE(sim.write_line("position 127.0.0.2 1 2 3 4"));
    ASSERT_TRUE(sim.write_line("report 127.0.0.2 0,66"));
    // Its first report acknowledged with one block of command 16 on the command port.
    std::string ack;
    do
        ack = next("recv ");
    while (!ack.empty() && ack.find(" command ") == std::string::npos);
    EXPECT_EQ(ack.substr(ack.rfind(' ') + 1), "004301100000") << ack;
    std::string shown;
    EXPECT_TRUE(wait_until([&] {
        shown = client({"moka", "127.0.0.2"}).out;
        return shown.find("Gps=2,1,3,4") != std::string::npos;
    })) << shown;
    EXPECT_NE(shown.find("Status=0,2,1,3,4"), std::string::npos) << shown;
    EXPECT_NE(shown.find("SubnetMask=255.255.255.0"), std::string::npos) << shown;

    server->signal(SIGTERM);
    ASSERT_EQ(server->wait_exit(), 0) << server->err();
    server = start();
    const auto loaded = client({"moka", "127.0.0.2"});
    ASSERT_EQ(loaded.exit_code, 0) << loaded.err << server->err();
    EXPECT_NE(loaded.out.find("Name=mobile"), std::string::npos) << loaded.out;
    EXPECT_NE(loaded.out.find("Status=-1,0,0,0,0"), std::string::npos) << loaded.out;
    EXPECT_NE(loaded.out.find("Gps=none"), std::string::npos) << loaded.out;
    sim.write_line("quit");
    server->signal(SIGTERM);
    EXPECT_EQ(server->wait_exit(), 0) << server->err();
}
