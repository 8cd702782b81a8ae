// The equipment server module's life in the real server, in a network namespace of the test's own, with
// unitsim units: what an exit, a removal and a burst leave behind. Skipped where no namespace can be made.
#include "../backup_bytes.h"
#include "pel_server.h"

#include <krx/testing/peer_process.h>

#include <arpa/inet.h>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using namespace ryn_test;
using pel_test::module_key;

const std::string mac_bindings_key = module_key + "\\MacBindings";
// The manager's class id as the server writes it in front of the module's stream.
const pel_test::bytes manager_class = {0xFF, 0x21, 0x79, 0xC1, 0x61, 0x7C, 0x08, 0x41,
                                       0xB8, 0x18, 0x8D, 0x8A, 0x83, 0x0B, 0x13, 0x3D};

class life_in_server : public pel_test::pel_in_server {
protected:
    void SetUp() override {
        own_network = true;
        own_network_multicast = true; // the registration scan is multicast
        pel_in_server::SetUp();
        if (IsSkipped())
            return;
        set("BasePort", "REG_DWORD", "49152");
        set("TxMulticastAddress", "REG_SZ", "239.4.5.6");
        set("LocalAddress", "REG_SZ", "127.0.0.1");
        set("RetryCount", "REG_DWORD", "1");
    }

    void set(const std::string& name, const std::string& type, const std::string& data) {
        const auto result = krxreg({"set", module_key, name, type, data});
        ASSERT_EQ(result.exit_code, 0) << name << ": " << result.err;
    }

    krx::testing::program_result client(const std::vector<std::string>& args) {
        std::vector<std::string> all{"ryn:\\\\localhost"};
        all.insert(all.end(), args.begin(), args.end());
        return krx::testing::run_program("pel_manager_client", all, {}, environment());
    }

    krx::testing::program_result backup_client(const std::vector<std::string>& args) {
        std::vector<std::string> all{"ryn:\\\\localhost"};
        all.insert(all.end(), args.begin(), args.end());
        return krx::testing::run_program("pel_backup_client", all, {}, environment());
    }

    // The module's backup stream in hex.
    std::string backup() {
        const auto result = backup_client({"backup"});
        EXPECT_EQ(result.exit_code, 0) << result.err;
        return result.out.substr(0, result.out.find('\n'));
    }

    // The server once its start-up is over and the manager answers.
    std::unique_ptr<child_process> start() {
        auto server = start_ryn();
        wait_for_start_up(*server);
        if (HasFatalFailure())
            return server;
        krx::testing::program_result first;
        EXPECT_TRUE(wait_until([&] {
            first = client({"read"});
            return first.exit_code == 0;
        })) << first.err
            << server->err();
        return server;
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

// An active server exits while the manager's announcement timer fires every millisecond: the manager
// outlives the server's last step, and no firing may run into the exit. A run that crashes or hangs at
// exit fails; several runs, since a firing meets the exit only now and then.
TEST_F(life_in_server, an_active_server_exits_cleanly_while_its_announcements_fire) {
    ASSERT_NO_FATAL_FAILURE(set("KrxAnnouncementPeriod", "REG_DWORD", "1"));
    for (int run = 1; run <= 6; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        auto server = start();
        ASSERT_FALSE(HasFatalFailure());
        const auto activated = client({"activate"});
        ASSERT_EQ(activated.exit_code, 0) << activated.err << server->err();
        ASSERT_NO_FATAL_FAILURE(stop(*server));
        ASSERT_FALSE(HasFailure());
    }
}

// unitsim with the units given (--qx410l ADDRESS/NETWORK ...).
class units {
public:
    explicit units(std::vector<std::string> args) : m_sim("unitsim", with_port(std::move(args))) {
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

// unitsim with one unit that sends the server the announcements ('E': address, mask, type QX410L,
// network 1) of nodes 127.0.1.1 and on, which no unit answers for: what each node holds
// is what its announcement said.
class burst_sender {
public:
    explicit burst_sender(int count) : m_count(count), m_sim({"--qx410l", "127.0.0.2/1"}) {}

    // One announcement after the other, each sent before the next is asked for.
    void announce_each(std::uint32_t mask) {
        for (int n = 1; n <= m_count; ++n)
            ASSERT_NO_FATAL_FAILURE(m_sim.command(line(n, mask)));
    }
    // Every node's announcement at once, back to back from one socket of this process, as fast as the
    // kernel takes them.
    void announce_at_once(std::uint32_t mask) {
        const int sender = ::socket(AF_INET, SOCK_DGRAM, 0);
        ASSERT_GE(sender, 0);
        sockaddr_in server{};
        server.sin_family = AF_INET;
        server.sin_port = htons(49152);
        server.sin_addr.s_addr = htonl(0x7F000001);
        for (int n = 1; n <= m_count; ++n) {
            // Address, mask, type, network, and a route count of 255 with empty routes: 525 bytes.
            std::vector<std::uint8_t> datagram = {0x00, 'E', 0x7F, 0x00, high(n), low(n)};
            for (int shift = 24; shift >= 0; shift -= 8)
                datagram.push_back(static_cast<std::uint8_t>(mask >> shift));
            datagram.insert(datagram.end(), {0x34, 0x01, 0xFF});
            datagram.resize(datagram.size() + 2 * 255);
            EXPECT_EQ(::sendto(sender, datagram.data(), datagram.size(), 0,
                               reinterpret_cast<const sockaddr*>(&server), sizeof server),
                      static_cast<ssize_t>(datagram.size()))
                << n;
        }
        ::close(sender);
    }

private:
    // Node n's address: 127.0.high.low.
    static std::uint8_t high(int n) { return static_cast<std::uint8_t>(1 + (n - 1) / 250); }
    static std::uint8_t low(int n) { return static_cast<std::uint8_t>(1 + (n - 1) % 250); }
    static std::string line(int n, std::uint32_t mask) {
        char payload[32];
        std::snprintf(payload, sizeof payload, "7f00%02x%02x%08x340100", high(n), low(n), mask);
        return std::string("send 127.0.0.2 E ") + payload;
    }

    int m_count;
    units m_sim;
};

// A restore unloads the module while a registration scan still listens: the units answer the scan's
// later rounds, and none of those answers may declare a node in the restored model, which holds none.
TEST_F(life_in_server, a_scan_under_way_at_a_restore_declares_nothing_in_the_restored_model) {
    auto server = start();
    ASSERT_FALSE(HasFatalFailure());
    units sim({"--qx410l", "127.0.0.2/1"});
    ASSERT_NO_FATAL_FAILURE(sim.command("name 127.0.0.2 late"));
    ASSERT_EQ(client({"write", "0", "Networks=1:0"}).exit_code, 0);
    const std::string without_node = backup();
    ASSERT_FALSE(without_node.empty());

    // The scan's first round declares the node; it listens for four rounds more, five seconds each.
    ASSERT_EQ(client({"scan"}).exit_code, 0) << server->err();
    krx::testing::program_result found;
    ASSERT_TRUE(wait_until([&] {
        found = client({"node", "qx410l", "127.0.0.2"});
        return found.exit_code == 0;
    })) << found.err
        << server->err();
    const auto restored = backup_client({"restore", without_node});
    ASSERT_EQ(restored.exit_code, 0) << restored.err << server->err();
    EXPECT_EQ(backup(), without_node);

    // Longer than a round: the scan's next round has been answered by now.
    std::this_thread::sleep_for(std::chrono::seconds(7));
    EXPECT_EQ(backup(), without_node);
    EXPECT_NE(client({"node", "qx410l", "127.0.0.2"}).exit_code, 0);
    stop(*server);
}

// A restore that fails after the version check, part-way through the model block or after it: the
// server's rollback loads the stored data again, into an empty model, and the module holds what it held.
TEST_F(life_in_server, a_restore_that_fails_part_way_leaves_what_was_stored) {
    using pel_test::backup_content;
    backup_content restored;
    restored.networks = {{1, 5}};
    restored.transponders = {5, 6};
    restored.mac_bindings = {{{0x00, 0x11, 0x22, 0x33, 0x44, 0x55}, 0x0A000001}};
    const pel_test::bytes whole = pel_test::backup_stream(restored);
    struct cut_case {
        const char* where;
        std::size_t kept; // bytes of the stream kept
    } const cases[] = {
        // The settings (40 bytes), the network list (6), the transponder count and the first (10),
        // half of the second.
        {"in the transponder list", 58},
        {"in the heartbeat trio, after the model block", whole.size() - 16},
    };
    auto server = start();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_EQ(client({"write", "0", "Networks=1:0"}).exit_code, 0);
    const std::string before = backup();
    ASSERT_FALSE(before.empty());
    for (const cut_case& c : cases) {
        SCOPED_TRACE(c.where);
        pel_test::bytes cut = manager_class;
        cut.insert(cut.end(), whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(c.kept));
        const auto refused = backup_client({"restore", pel_test::hex_of(cut)});
        EXPECT_NE(refused.exit_code, 0) << refused.out;
        EXPECT_EQ(backup(), before) << server->err();
    }
    stop(*server);
}

// A removed node or MOKA unit takes its MAC binding with it: the binding leaves the store, and the next
// backup holds none.
TEST_F(life_in_server, a_removed_node_or_unit_leaves_no_mac_binding) {
    struct removal_case {
        const char* what;
        std::vector<std::string> create; // the client's command that makes it
        const char* type;
        const char* address;
        const char* mac; // the bound MAC address as the store names it
    } const cases[] = {
        {"a node",
         {"declare", "0x34", "127.0.0.2", "0", "1", "west"},
         "qx410l",
         "127.0.0.2",
         "001122-334466"},
        {"a MOKA unit",
         {"create-moka", "127.0.0.3", "255.255.255.0", "1", "rover"},
         "moka",
         "127.0.0.3",
         "001122-334477"},
    };
    // The bindings the server loads at its start.
    for (const removal_case& c : cases) {
        const auto bound =
            krxreg({"set", mac_bindings_key, c.mac, "REG_SZ", std::string(c.type) + "-" + c.address});
        ASSERT_EQ(bound.exit_code, 0) << bound.err;
    }
    auto server = start();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_EQ(client({"write", "0", "Networks=1:0"}).exit_code, 0);
    for (const removal_case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto created = client(c.create);
        ASSERT_EQ(created.exit_code, 0) << created.err << server->err();
        krx::testing::program_result removed;
        ASSERT_TRUE(wait_until([&] {
            removed = client({"destroy", c.type, c.address});
            return removed.exit_code == 0;
        })) << removed.err
            << server->err();
        EXPECT_EQ(stored_when(mac_bindings_key, c.mac, ""), "") << server->err();
    }
    const std::string after = backup();
    EXPECT_EQ(after.find("112233"), std::string::npos) << after;
    stop(*server);
}

// The number of nodes whose subnet mask in the backup stream (hex) is the one given (a mask whose bytes
// no other field of a node's record holds).
int nodes_with_mask(const std::string& backup_hex, std::uint32_t mask) {
    char little_endian[9];
    std::snprintf(little_endian, sizeof little_endian, "%02x%02x%02x%02x", mask & 0xFF, (mask >> 8) & 0xFF,
                  (mask >> 16) & 0xFF, mask >> 24);
    int found = 0;
    for (std::size_t at = backup_hex.find(little_endian); at != std::string::npos;
         at = backup_hex.find(little_endian, at + 1))
        found += at % 2 == 0 ? 1 : 0;
    return found;
}

// Three hundred known units announce themselves at the same moment (as after a reset of the network): the
// server takes every datagram of the burst, and each node takes its new mask.
TEST_F(life_in_server, a_burst_of_one_datagram_from_every_known_unit_is_taken_whole) {
    constexpr int count = 300;
    constexpr std::uint32_t first_mask = 0xFFFFFFF0;
    constexpr std::uint32_t burst_mask = 0xFFFE0000;
    auto server = start();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_EQ(client({"write", "0", "Networks=1:0"}).exit_code, 0);
    // The receiver runs from the modules' start.
    const auto activated = client({"activate"});
    ASSERT_EQ(activated.exit_code, 0) << activated.err << server->err();
    // A backup stops the server's modules and starts them again, the receiver with its socket: what waits
    // in the socket then is lost, and a unit not yet known announces itself again, as units do.
    const auto receiver_idle = [] {
        const pel_test::udp_port receiver = pel_test::udp_port_state(49152);
        return receiver.bound && receiver.waiting == 0;
    };
    burst_sender sim(count);
    std::string seen;
    ASSERT_TRUE(wait_until([&] {
        if (!wait_until(receiver_idle))
            return false;
        sim.announce_each(first_mask);
        if (!wait_until(receiver_idle))
            return false;
        seen = backup();
        return nodes_with_mask(seen, first_mask) == count;
    })) << nodes_with_mask(seen, first_mask)
        << " of " << count << " nodes declared\n"
        << server->err();

    // The whole burst reaches the socket before the receiver takes its first datagram, as when every unit
    // answers at one moment on a busy machine: the server is held while it comes.
    ASSERT_TRUE(wait_until(receiver_idle));
    server->signal(SIGSTOP);
    sim.announce_at_once(burst_mask);
    server->signal(SIGCONT);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(wait_until(receiver_idle));
    EXPECT_EQ(pel_test::udp_port_state(49152).drops, 0u) << "the socket's buffer did not hold the burst";
    EXPECT_TRUE(wait_until([&] {
        seen = backup();
        return nodes_with_mask(seen, burst_mask) == count;
    })) << nodes_with_mask(seen, burst_mask)
        << " of " << count << " nodes took the burst's mask\n"
        << server->err();
    stop(*server);
}

} // namespace
