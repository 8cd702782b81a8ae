// What the real server does with a unit's identity, in a network namespace of the test's own, with unitsim
// units: a node declared in a network of mode M (the identity query) or M&C (the upstream reset) takes
// the unit's name, mask and version fields, is saved, and has the unit's MAC address bound to it; the
// registration scan declares every unit that answers it. Skipped where no namespace can be made.
#include "pel_server.h"

#include <krx/testing/peer_process.h>

#include <string>
#include <vector>

namespace {

using namespace ryn_test;
using pel_test::module_key;

const std::string mac_bindings_key = module_key + "\\MacBindings";
const std::string nodes_key = module_key + "\\Nodes";
// The MAC address unitsim gives, 00 11 22 33 44 55 on the wire, as the binding store names it.
const char* const mac_text = "001122-334455";

class identity_in_server : public pel_test::manager_client_in_server {
protected:
    void SetUp() override {
        own_network = true;
        own_network_multicast = true; // the registration scan is multicast
        manager_client_in_server::SetUp();
        if (IsSkipped())
            return;
        ASSERT_NO_FATAL_FAILURE(set_module_values({{"BasePort", "REG_DWORD", "49152"},
                                                   {"TxMulticastAddress", "REG_SZ", "239.4.5.6"},
                                                   {"LocalAddress", "REG_SZ", "127.0.0.1"},
                                                   {"RetryCount", "REG_DWORD", "3"}}));
    }

    // The node's settings read through its moniker, once its component is there ("Name=..\nAddress=..").
    std::string node(const std::string& type, const std::string& address) {
        krx::testing::program_result bound;
        wait_until([&] {
            bound = client({"node", type, address});
            return bound.exit_code == 0;
        });
        return bound.exit_code == 0 ? bound.out : bound.err;
    }

    // The value as krxreg shows it ("TYPE  DATA"), or empty while there is none.
    std::string stored(const std::string& key, const std::string& name) {
        const auto shown = krxreg({"query", key, name});
        const auto at = shown.out.find("REG_");
        if (shown.exit_code != 0 || at == std::string::npos)
            return {};
        return shown.out.substr(at, shown.out.find('\n', at) - at);
    }

    // Waits until the stored value is the one expected; the value last seen.
    std::string stored_when(const std::string& key, const std::string& name, const std::string& expected) {
        std::string seen;
        wait_until([&] {
            seen = stored(key, name);
            return seen == expected;
        });
        return seen;
    }

    static void stop(child_process& server) {
        server.signal(SIGTERM);
        EXPECT_EQ(server.wait_exit(), 0) << server.err();
    }
};

// unitsim with the units given (--qx410l ADDRESS/NETWORK ...), each named and given its MAC address.
class units {
public:
    explicit units(const std::vector<std::string>& args) : m_sim("unitsim", with_port(args)) {
        EXPECT_EQ(next("ready"), "ready");
    }
    // Runs one command and waits for its answer.
    void command(const std::string& line) {
        ASSERT_TRUE(m_sim.write_line(line));
        const std::string verb = line.substr(0, line.find(' '));
        for (;;) {
            const std::string answer = m_sim.read_line();
            ASSERT_FALSE(answer.empty()) << line;
            ASSERT_EQ(answer.rfind("error", 0), std::string::npos) << line << ": " << answer;
            if (answer == "ok " + verb)
                return;
        }
    }

private:
    static std::vector<std::string> with_port(std::vector<std::string> args) {
        args.insert(args.end(), {"--base-port", "49152"});
        return args;
    }
    std::string next(const std::string& prefix) {
        for (;;) {
            const std::string line = m_sim.read_line();
            if (line.rfind(prefix, 0) == 0 || line.empty())
                return line;
        }
    }

    krx::testing::peer_process m_sim;
};

// Nodes declared without a name or a mask: what each unit tells of itself reaches its node, the store and
// the MAC bindings, whichever way the mode of the node's network asks the unit.
TEST_F(identity_in_server, a_declared_node_takes_the_units_identity_and_mac_address) {
    struct unit_case {
        const char* way;
        const char* network;
        const char* address;
        const char* name;
        const char* mac;      // as unitsim sends it
        const char* mac_text; // as the binding store names it
    } const cases[] = {
        {"mode M, the identity query", "1", "127.0.0.2", "west gate", "001122334466", "001122-334466"},
        {"mode M&C, the upstream reset", "2", "127.0.0.4", "east gate", "001122334455", "001122-334455"},
    };
    auto server = start();
    ASSERT_FALSE(HasFatalFailure());
    units sim({"--qx410l", "127.0.0.2/1", "--qx410l", "127.0.0.4/2"});
    for (const unit_case& c : cases) {
        ASSERT_NO_FATAL_FAILURE(sim.command(std::string("name ") + c.address + " " + c.name));
        ASSERT_NO_FATAL_FAILURE(sim.command(std::string("mac ") + c.address + " " + c.mac));
    }
    ASSERT_EQ(client({"write", "0", "Networks=1:0,2:1"}).exit_code, 0);

    for (const unit_case& c : cases) {
        SCOPED_TRACE(c.way);
        const auto declared = client({"declare", "0x34", c.address, "0", c.network, ""});
        ASSERT_EQ(declared.exit_code, 0) << declared.err << server->err();
        const std::string node_text = std::string("REG_SZ  qx410l-") + c.address;
        EXPECT_EQ(stored_when(mac_bindings_key, c.mac_text, node_text), node_text) << server->err();
        const std::string saved = nodes_key + "\\qx410l-" + c.address;
        const std::string name = std::string("REG_SZ  ") + c.name;
        EXPECT_EQ(stored_when(saved, "Name", name), name) << server->err();
        EXPECT_EQ(stored_when(saved, "SubnetMask", "REG_DWORD  0xffffff00 (4294967040)"),
                  "REG_DWORD  0xffffff00 (4294967040)");
        EXPECT_EQ(node("qx410l", c.address), std::string("Name=") + c.name + "\nAddress=" + c.address + "\n");
    }
    stop(*server);
}

// The scan's '@' request reaches every unit; each answer declares its unit's node, named by the unit.
TEST_F(identity_in_server, the_registration_scan_declares_every_unit_that_answers) {
    auto server = start();
    ASSERT_FALSE(HasFatalFailure());
    units sim({"--qx410l", "127.0.0.2/1", "--qx404i", "127.0.0.3/1"});
    ASSERT_NO_FATAL_FAILURE(sim.command("name 127.0.0.2 hub"));
    ASSERT_NO_FATAL_FAILURE(sim.command("name 127.0.0.3 remote"));
    ASSERT_EQ(client({"write", "0", "Networks=1:0"}).exit_code, 0);

    const auto scanned = client({"scan"});
    ASSERT_EQ(scanned.exit_code, 0) << scanned.err << server->err();
    EXPECT_EQ(node("qx410l", "127.0.0.2"), "Name=hub\nAddress=127.0.0.2\n") << server->err();
    EXPECT_EQ(node("qx404i", "127.0.0.3"), "Name=remote\nAddress=127.0.0.3\n") << server->err();
    EXPECT_EQ(stored_when(nodes_key + "\\qx404i-127.0.0.3", "Name", "REG_SZ  remote"), "REG_SZ  remote");
    stop(*server);
}

} // namespace
