// The unitsim program as a server meets it: requests to a unit's command port on a loopback address,
// replies checked byte by byte, faulty replies, unsolicited datagrams sent on command, scripts, and the
// multicast records in a network namespace of the test's own (needs root; skipped otherwise).
#include "codec.h"
#include "flowcast.h"

#include <krx/testing/loopback.h>
#include <krx/testing/peer_process.h>
#include <krx/testing/scratch.h>

#include <gtest/gtest.h>

#include <chrono>
#include <fcntl.h>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <sched.h>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

using krx::testing::peer_process;
using unitsim::bytes;

namespace {

using namespace std::chrono_literals;

// One received datagram with its sender. Address and port are in host order, so tests compare them
// directly with the constants below.
struct datagram {
    bytes data;
    std::uint32_t address = 0;
    std::uint16_t port = 0;
};

// A UDP socket of the test, in the namespace of the calling thread.
class test_socket {
public:
    // Binds to the given address. Port 0 lets the kernel choose a free one, which is why the bound
    // address is read back afterwards: port() must give the real number, since tests derive other
    // ports from it.
    test_socket(std::uint32_t address, std::uint16_t port) {
        m_fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        EXPECT_GE(m_fd, 0);
        sockaddr_in at{};
        at.sin_family = AF_INET;
        at.sin_addr.s_addr = htonl(address);
        at.sin_port = htons(port);
        EXPECT_EQ(::bind(m_fd, reinterpret_cast<const sockaddr*>(&at), sizeof at), 0) << errno;
        socklen_t length = sizeof at;
        ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&at), &length);
        m_port = ntohs(at.sin_port);
    }
    // Takes over a descriptor made elsewhere and closes it in the destructor, so the caller must
    // not close it too. The port is not looked up, so port() stays 0 on such a socket.
    explicit test_socket(int adopted) : m_fd(adopted) {}
    ~test_socket() { ::close(m_fd); }
    // A copy would close the same descriptor twice, the second time perhaps hitting an unrelated
    // one that reused the number.
    test_socket(const test_socket&) = delete;
    test_socket& operator=(const test_socket&) = delete;

    std::uint16_t port() const { return m_port; }

    void send(const bytes& data, std::uint32_t address, std::uint16_t port) {
        sockaddr_in at{};
        at.sin_family = AF_INET;
        at.sin_addr.s_addr = htonl(address);
        at.sin_port = htons(port);
        ASSERT_EQ(
            ::sendto(m_fd, data.data(), data.size(), 0, reinterpret_cast<const sockaddr*>(&at), sizeof at),
            static_cast<ssize_t>(data.size()))
            << errno;
    }

    // Gives nothing on a timeout or a socket error, but an empty datagram is a result with empty
    // data. The long default only bounds a hang; tests that expect silence pass a short wait,
    // because they always spend it in full.
    std::optional<datagram> receive(std::chrono::milliseconds wait = 60000ms) {
        pollfd p{m_fd, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(wait.count())) != 1)
            return std::nullopt;
        datagram d;
        // 65536 bytes exceed the largest UDP payload, so a datagram is never cut and the sizes
        // that tests check are real.
        d.data.resize(65536);
        sockaddr_in from{};
        socklen_t length = sizeof from;
        const ssize_t n =
            ::recvfrom(m_fd, d.data.data(), d.data.size(), 0, reinterpret_cast<sockaddr*>(&from), &length);
        if (n < 0)
            return std::nullopt;
        d.data.resize(static_cast<std::size_t>(n));
        d.address = ntohl(from.sin_addr.s_addr);
        d.port = ntohs(from.sin_port);
        return d;
    }

private:
    int m_fd = -1;
    std::uint16_t m_port = 0;
};

// Reads lines until one starts with prefix; the line, or empty at the end of output.
std::string line_starting(peer_process& p, const std::string& prefix) {
    // Lines passed over on the way are gone. Tests must therefore ask for lines in the order the
    // program prints them; a search for an earlier line would find nothing.
    for (;;) {
        const std::string line = p.read_line();
        if (line.rfind(prefix, 0) == 0 || line.empty())
            return line;
    }
}

// The server and its units on loopback addresses of this process's own; host order.
const std::uint32_t server_address = krx::testing::own_loopback_block().network() + 1;
// The units in host order for sending and comparing; the matching texts below are for commands and
// expected output. The number added here and the argument of loopback_address must stay equal for
// a unit.
const std::uint32_t unit_a = krx::testing::own_loopback_block().network() + 2;
const std::uint32_t unit_b = krx::testing::own_loopback_block().network() + 3;
const std::string server_text = krx::testing::loopback_address(1);
const std::string unit_a_text = krx::testing::loopback_address(2);
const std::string unit_b_text = krx::testing::loopback_address(3);
const std::string unit_c_text = krx::testing::loopback_address(4);
// No test gives this address to the program as a unit; it serves the "no unit" errors.
const std::string unit_9_text = krx::testing::loopback_address(9);

// A server socket on a free port, that port as BasePort, and one unitsim with units a and b.
class unitsim_fixture : public ::testing::Test {
protected:
    // The server socket is a member, so its port is already known and becomes the base port here.
    // Waiting for "ready" keeps a test from sending before the program has said that it is up.
    void SetUp() override {
        m_sim.emplace("unitsim",
                      std::vector<std::string>{"--base-port", std::to_string(m_server.port()), "--server",
                                               server_text, "--unit", unit_a_text, "--unit", unit_b_text});
        ASSERT_EQ(line_starting(*m_sim, "ready"), "ready");
    }

    // Sends one line and waits for its "ok", so that a setting is in force before the next
    // datagram goes out. The assertions end only this method, not the calling test, though they
    // still mark it failed.
    void command(const std::string& line) {
        ASSERT_TRUE(m_sim->write_line(line));
        const std::string answer = line_starting(*m_sim, "ok ");
        ASSERT_EQ(answer.substr(0, 3), "ok ") << line;
    }

    // Units take requests three ports above the base port; with the server on 50000 that is 50003.
    // The cast is needed because the addition is done in int.
    std::uint16_t command_port() const { return static_cast<std::uint16_t>(m_server.port() + 3); }

    // Sends a request to a unit's command port from the client socket; the reply, if any.
    std::optional<datagram> ask(std::uint32_t unit, const bytes& request,
                                std::chrono::milliseconds wait = 60000ms) {
        m_client.send(request, unit, command_port());
        return m_client.receive(wait);
    }

    // Unsolicited datagrams arrive at m_server and replies to requests at m_client, so one kind is
    // never mistaken for the other. m_sim comes last and is destroyed first, so the sockets
    // outlive the program that sends to them.
    test_socket m_server{server_address, 0};
    test_socket m_client{server_address, 0};
    std::optional<peer_process> m_sim;
};

TEST(unitsim_program, help_and_bad_options) {
    const auto help = krx::testing::run_program("unitsim", {"--help"});
    EXPECT_EQ(help.exit_code, 0);
    EXPECT_NE(help.out.find("--base-port"), std::string::npos);
    EXPECT_NE(help.out.find("mode UNIT"), std::string::npos);
    EXPECT_NE(help.out.find("refuse UNIT"), std::string::npos);
    EXPECT_NE(help.out.find("count UNIT"), std::string::npos);
    // The rows are an unknown option, an octet with a leading zero, a port above 65535, a group
    // address that is not multicast, and an option without its value. All give exit code 2, unlike
    // the 1 of a failed bind, and point to the help.
    for (const auto& args : {std::vector<std::string>{"--bogus", "1"},
                             {"--unit", "127.0.0.010"},
                             {"--base-port", "70000"},
                             {"--group", "10.0.0.1"},
                             {"--unit"}}) {
        const auto bad = krx::testing::run_program("unitsim", args);
        EXPECT_EQ(bad.exit_code, 2) << args[0];
        EXPECT_NE(bad.err.find("unitsim --help"), std::string::npos);
    }
}

TEST_F(unitsim_fixture, answers_each_block_with_one_item_from_its_own_address) {
    command("item " + unit_a_text + " 8 0102030405");
    // Blocks 8 (scripted) and 9 (not): 00 44 02 | 00 05 01..05 | 00 00.
    const auto reply = ask(unit_a, {0x00, 'C', 0x02, 0x08, 0x00, 0x02, 0x00, 0x07, 0x09, 0x00, 0x00});
    ASSERT_TRUE(reply);
    // The unscripted block 9 still gets an item of length zero. Items carry no command number, so
    // a requester can match them to its blocks only by position.
    EXPECT_EQ(reply->data, (bytes{0x00, 'D', 0x02, 0x00, 0x05, 0x01, 0x02, 0x03, 0x04, 0x05, 0x00, 0x00}));
    EXPECT_EQ(reply->address, unit_a);
    EXPECT_EQ(reply->port, command_port());

    // The other unit has no script: empty items only.
    const auto other = ask(unit_b, {0x00, 'C', 0x01, 0x08, 0x00, 0x00});
    ASSERT_TRUE(other);
    EXPECT_EQ(other->data, (bytes{0x00, 'D', 0x01, 0x00, 0x00}));
    EXPECT_EQ(other->address, unit_b);

    // A request with no blocks is valid and is answered with a count of zero, not with silence.
    const auto none = ask(unit_a, {0x00, 'C', 0x00});
    ASSERT_TRUE(none);
    EXPECT_EQ(none->data, (bytes{0x00, 'D', 0x00}));
}

TEST_F(unitsim_fixture, parameter_reads_are_answered_by_group_and_id) {
    command("item " + unit_a_text + " 8 ff");
    command("param " + unit_a_text + " 1 4 0a0b");
    command("param " + unit_a_text + " 0 4 0c");
    // (1,4) scripted, (1,5) falls back to command 8's item, (0,4) its own.
    const auto reply = ask(unit_a, {0x00, 'C', 0x03, 0x08, 0x00, 0x02, 0x01, 0x04, 0x08, 0x00, 0x02, 0x01,
                                    0x05, 0x08, 0x00, 0x02, 0x00, 0x04});
    ASSERT_TRUE(reply);
    // The exact pair (1,4) wins with 0a0b. The pair (1,5) has no entry of its own and gets ff, the
    // item for command 8 as a whole. The same id 4 under group 0 is a separate entry.
    EXPECT_EQ(reply->data,
              (bytes{0x00, 'D', 0x03, 0x00, 0x02, 0x0a, 0x0b, 0x00, 0x01, 0xff, 0x00, 0x01, 0x0c}));
    // The id is a single byte in a request, so 256 is refused with the usage text.
    ASSERT_TRUE(m_sim->write_line("param " + unit_a_text + " 1 256 00"));
    EXPECT_EQ(line_starting(*m_sim, "error "), "error usage: param UNIT GROUP ID [HEX]");
}

TEST_F(unitsim_fixture, logs_what_it_receives_and_drops_malformed_requests) {
    // The block declares five payload bytes and one follows. The datagram is still logged in full
    // before it is dropped.
    m_client.send({0x00, 'C', 0x01, 0x08, 0x00, 0x05, 0x00}, unit_a, command_port());
    const std::string logged = line_starting(*m_sim, "recv ");
    EXPECT_NE(logged.find(" " + unit_a_text + " command " + server_text + ":" +
                          std::to_string(m_client.port()) + " 0043010800050"),
              std::string::npos)
        << logged;
    EXPECT_NE(line_starting(*m_sim, "drop ").find("malformed"), std::string::npos);
    // Silence can be shown only by waiting. By now the "drop" line has been read, so the program
    // has already handled the request and the wait can be short.
    EXPECT_FALSE(m_client.receive(200ms));
}

TEST_F(unitsim_fixture, faulty_replies) {
    const bytes request{0x00, 'C', 0x01, 0x08, 0x00, 0x00};
    // Each mode damages one part of the same reply: the first byte, the letter, or the last
    // payload byte, which goes missing while the length still says 2. "normal" comes last and
    // shows that a mode can be undone.
    const struct {
        const char* mode;
        bytes expected;
    } cases[] = {
        {"reserved", {0x01, 'D', 0x01, 0x00, 0x02, 0xAB, 0xCD}},
        {"letter", {0x00, 'A', 0x01, 0x00, 0x02, 0xAB, 0xCD}},
        {"truncated", {0x00, 'D', 0x01, 0x00, 0x02, 0xAB}},
        {"normal", {0x00, 'D', 0x01, 0x00, 0x02, 0xAB, 0xCD}},
    };
    command("item * 8 abcd");
    for (const auto& c : cases) {
        command(std::string("mode " + unit_a_text + " ") + c.mode);
        const auto reply = ask(unit_a, request);
        ASSERT_TRUE(reply) << c.mode;
        EXPECT_EQ(reply->data, c.expected) << c.mode;
    }

    command("mode " + unit_a_text + " oversize");
    auto reply = ask(unit_a, request);
    ASSERT_TRUE(reply);
    // The normal seven-byte reply comes first and is padded to 2041 bytes, so a reader that looks
    // only at the counts would find nothing wrong.
    EXPECT_EQ(reply->data.size(), 2041u);
    EXPECT_EQ(bytes(reply->data.begin(), reply->data.begin() + 7),
              (bytes{0x00, 'D', 0x01, 0x00, 0x02, 0xAB, 0xCD}));

    command("mode " + unit_a_text + " silent");
    EXPECT_FALSE(ask(unit_a, request, 300ms));

    // Late: nothing at first, then the reply.
    command("mode " + unit_a_text + " late 400");
    // The 100 ms wait ends well before the 400 ms delay. The late reply must then be read, or the
    // next request on this socket would take it for its own answer.
    EXPECT_FALSE(ask(unit_a, request, 100ms));
    reply = m_client.receive();
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->data, (bytes{0x00, 'D', 0x01, 0x00, 0x02, 0xAB, 0xCD}));

    // Skip: the first request goes unanswered, the second is answered.
    command("mode * normal");
    // The skip count runs down with the requests, so no command is needed to make the unit answer
    // again.
    command("skip " + unit_b_text + " 1");
    EXPECT_FALSE(ask(unit_b, request, 300ms));
    EXPECT_TRUE(ask(unit_b, request));
}

// The requests a unit answered and their blocks by command id: unanswered ones (silent, skipped,
// malformed) are not counted, late ones are; each unit keeps its own count.
TEST_F(unitsim_fixture, counts_the_requests_it_answers_per_unit_and_command) {
    // Collects the "count" lines up to the closing "ok count". It reads the lines itself because
    // command() would discard them while looking for its "ok".
    const auto counts = [&](const std::string& which) {
        EXPECT_TRUE(m_sim->write_line("count " + which));
        std::vector<std::string> lines;
        for (std::string line = m_sim->read_line(); line != "ok count" && !line.empty();
             line = m_sim->read_line())
            if (line.rfind("count ", 0) == 0)
                lines.push_back(line);
        return lines;
    };
    // A unit that has answered nothing still gets a line, with zero requests and no command pairs.
    EXPECT_EQ(counts(unit_a_text), std::vector<std::string>{"count " + unit_a_text + " requests 0"});

    const bytes read_and_reset{0x00, 'C', 0x02, 0x08, 0x00, 0x02, 0x00, 0x07, 0x09, 0x00, 0x00};
    const bytes read{0x00, 'C', 0x01, 0x08, 0x00, 0x02, 0x00, 0x07};
    ASSERT_TRUE(ask(unit_a, read_and_reset));
    ASSERT_TRUE(ask(unit_a, read));
    ASSERT_TRUE(ask(unit_b, read));
    command("mode " + unit_a_text + " silent");
    // This wait runs out in full before the mode changes, so the request is dealt with under
    // "silent" and not under "late".
    EXPECT_FALSE(ask(unit_a, read, 200ms));
    command("mode " + unit_a_text + " late 100");
    ASSERT_TRUE(ask(unit_a, read));
    command("skip " + unit_b_text + " 1");
    EXPECT_FALSE(ask(unit_b, read, 200ms));
    m_client.send({0x00, 'C', 0x01, 0x08, 0x00, 0x05, 0x00}, unit_b, command_port());
    const std::string malformed = "drop " + unit_b_text + " malformed";
    // The malformed datagram gets no reply, so this line is the only sign that the program has
    // handled it. Without the wait, the counts could be taken too early and prove nothing.
    EXPECT_EQ(line_starting(*m_sim, malformed).substr(0, malformed.size()), malformed);

    // Unit a answered three requests: one with blocks 8 and 9, one plain read and the late read,
    // hence 8:3 and 9:1. Unit b answered only its first, as the others were skipped or malformed.
    EXPECT_EQ(counts("*"), (std::vector<std::string>{"count " + unit_a_text + " requests 3 8:3 9:1",
                                                     "count " + unit_b_text + " requests 1 8:1"}));
    ASSERT_TRUE(m_sim->write_line("count"));
    EXPECT_EQ(line_starting(*m_sim, "error "), "error usage: count UNIT");
    ASSERT_TRUE(m_sim->write_line("count " + unit_9_text));
    EXPECT_EQ(line_starting(*m_sim, "error "), "error no unit " + unit_9_text);
}

TEST_F(unitsim_fixture, sends_unsolicited_datagrams_to_the_base_port) {
    // "send" puts the zero byte and the letter in front of the given bytes, "fill" makes a
    // datagram of an exact total size, and "raw" sends the bytes with nothing added, so it can
    // produce a datagram shorter than a header.
    command("send " + unit_b_text + " B 00000a0b0c0d");
    auto got = m_server.receive();
    ASSERT_TRUE(got);
    EXPECT_EQ(got->data, (bytes{0x00, 'B', 0x00, 0x00, 0x0A, 0x0B, 0x0C, 0x0D}));
    EXPECT_EQ(got->address, unit_b);

    command("fill " + unit_a_text + " 1537");
    got = m_server.receive();
    ASSERT_TRUE(got);
    ASSERT_EQ(got->data.size(), 1537u);
    EXPECT_EQ(got->data[1], 'G');

    command("raw " + unit_a_text + " 00");
    got = m_server.receive();
    ASSERT_TRUE(got);
    EXPECT_EQ(got->data, bytes{0x00});

    ASSERT_TRUE(m_sim->write_line("send " + unit_9_text + " G"));
    EXPECT_EQ(line_starting(*m_sim, "error"), "error no unit " + unit_9_text);
    ASSERT_TRUE(m_sim->write_line("mode * sideways"));
    EXPECT_EQ(line_starting(*m_sim, "error"), "error unknown mode sideways");
}

TEST_F(unitsim_fixture, rt3180_and_moka_models_answer_and_report) {
    command("model " + unit_a_text + " rt3180");
    command("model " + unit_b_text + " moka");
    command("name " + unit_a_text + " west");
    command("mac " + unit_a_text + " 001122334455");

    // Registration without acknowledgement: 28, 27, 31, 20, 11.
    const bytes registration{0x00, 'C',  0x05, 28,   0x00, 0x00, 27,   0x00, 0x01, 0x0A, 31,   0x00, 0x04,
                             0x00, 0x00, 0x00, 0x3C, 20,   0x00, 0x02, 0x00, 0x00, 11,   0x00, 0x00};
    auto got = ask(unit_a, registration);
    ASSERT_TRUE(got);
    bytes expected{0x00, 'D',  0x05, 0x00, 0x06, 0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x00,
                   0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x1C, 'w',  'e',  's',  't'};
    // The identity item is 28 bytes (00 1C): four of name, these 20 zeros, then the four bytes
    // added below. The three settings before it, 27, 31 and 20, are answered with empty items.
    expected.resize(expected.size() + 20, 0x00);
    expected.insert(expected.end(), {0x3A, 0x00, 0x00, 0x01});
    EXPECT_EQ(got->data, expected);
    EXPECT_EQ(line_starting(*m_sim, "model " + unit_a_text + " heartbeat"),
              "model " + unit_a_text + " heartbeat 10");

    // A group written and read back; a wrong length kept on purpose is answered as it is.
    got = ask(unit_a, bytes{0x00, 'C', 0x01, 0x08, 0x00, 0x05, 0x00, 0x02, 0x01, 0x03, 0x00});
    ASSERT_TRUE(got);
    EXPECT_EQ(got->data, (bytes{0x00, 'D', 0x01, 0x00, 0x03, 0x00, 0x02, 0x00}));
    command("group " + unit_a_text + " 7 0001ff");
    got = ask(unit_a, bytes{0x00, 'C', 0x02, 0x08, 0x00, 0x02, 0x00, 0x02, 0x08, 0x00, 0x02, 0x00, 0x07});
    ASSERT_TRUE(got);
    EXPECT_EQ(got->data, (bytes{0x00, 'D', 0x02, 0x00, 0x06, 0x00, 0x02, 0x00, 0x00, 0x03, 0x00, 0x00, 0x06,
                                0x00, 0x07, 0x00, 0x00, 0x01, 0xFF}));

    // Reports on command and at an interval.
    command("report " + unit_a_text + " 0,4");
    got = m_server.receive();
    ASSERT_TRUE(got);
    EXPECT_EQ(got->data, (bytes{0x00, 'I', 0x00, 0x3A, 0x00, 0x02, 0x00, 0x00, 0x04, 0x00}));
    EXPECT_EQ(got->address, unit_a);
    command("position " + unit_b_text + " 1 2 3 4");
    command("every " + unit_b_text + " 50 66");
    // Two equal reports in a row show that the interval repeats rather than firing once.
    for (int i = 0; i < 2; ++i) {
        got = m_server.receive();
        ASSERT_TRUE(got);
        EXPECT_EQ(got->address, unit_b);
        EXPECT_EQ(got->data, (bytes{0x00, 'I', 0x00, 0x80, 0x00, 0x01, 0x42, 0x10, 0, 0, 0, 1,
                                    0,    0,   0,    2,    0,    0,    0,    3,    0, 0, 0, 4}));
    }
    // Without this, reports would go on arriving at the server socket while the model is changed
    // below.
    command("every " + unit_b_text + " off");

    ASSERT_TRUE(m_sim->write_line("report " + unit_b_text + " 4"));
    EXPECT_EQ(line_starting(*m_sim, "error"), "error unit " + unit_b_text + " has no such element");
    command("model " + unit_b_text + " plain");
    ASSERT_TRUE(m_sim->write_line("report " + unit_b_text + " 0"));
    EXPECT_EQ(line_starting(*m_sim, "error"), "error unit " + unit_b_text + " has no model");
}

// A requester of file transfers written from the bytes on the wire: requests to the unit's command port,
// packets to the transfer's data port, from the fixture's client socket.
class unitsim_files : public unitsim_fixture {
protected:
    // What an accepted transfer needs: the id that goes into its packets, the unit's data port,
    // and the file size, which only a get's reply carries and which stays 0 for a put.
    struct accepted {
        std::uint16_t transfer = 0;
        std::uint16_t port = 0;
        std::uint32_t size = 0;
    };

    // Builds a request with a single block, 38 for a put or 39 for a get. The value is the file
    // size for a put and the rate for a get. The port written is that of m_client, where the unit
    // is to send its packets.
    bytes request(std::uint8_t command, std::uint32_t value, const std::string& name) {
        bytes r{0x00, 'C', 0x01, command};
        // The fixed fields take 12 bytes: port 2, block size 2, value 4, name length 4.
        // "config-both" adds 11, so the block length is 23, written as 00 17.
        const std::size_t length = 12 + name.size();
        r.insert(r.end(), {static_cast<std::uint8_t>(length >> 8), static_cast<std::uint8_t>(length)});
        r.insert(r.end(), {static_cast<std::uint8_t>(m_client.port() >> 8),
                           static_cast<std::uint8_t>(m_client.port()), 0x04, 0x00});
        for (const std::uint32_t v : {value, static_cast<std::uint32_t>(name.size())})
            r.insert(r.end(), {static_cast<std::uint8_t>(v >> 24), static_cast<std::uint8_t>(v >> 16),
                               static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v)});
        r.insert(r.end(), name.begin(), name.end());
        return r;
    }

    // Reads the reply to a put (10 bytes) or a get (14). Five bytes of reply header and item
    // length come first, then the status, which must be 0.
    accepted accept(const std::optional<datagram>& reply, std::size_t length) {
        accepted a;
        EXPECT_TRUE(reply);
        if (!reply)
            return a;
        EXPECT_EQ(reply->data.size(), length);
        EXPECT_EQ(reply->data[1], 'D');
        EXPECT_EQ(reply->data[5], 0) << "status";
        // The checks above are not fatal, because a fatal one cannot be used in a method that
        // returns a value. This return keeps the fields below from being read out of a reply of
        // another size; the caller gets zeros.
        if (reply->data.size() != length)
            return a;
        a.transfer = static_cast<std::uint16_t>(reply->data[6] << 8 | reply->data[7]);
        a.port = static_cast<std::uint16_t>(reply->data[8] << 8 | reply->data[9]);
        if (length == 14)
            a.size = static_cast<std::uint32_t>(reply->data[10] << 24 | reply->data[11] << 16 |
                                                reply->data[12] << 8 | reply->data[13]);
        return a;
    }

    void send_data(const accepted& a, const bytes& packet) { m_client.send(packet, unit_a, a.port); }

    static bytes content(std::size_t size) {
        bytes b(size);
        // The second term makes blocks differ. i * 7 repeats every 256 bytes, so without it all
        // 1024-byte blocks would be equal and a swapped block would go unnoticed. With it, block 0
        // starts with 0 and block 1 with 1.
        for (std::size_t i = 0; i < size; ++i)
            b[i] = static_cast<std::uint8_t>(i * 7 + i / 1024);
        return b;
    }

    // A view into the file, so the file must outlive it. The last block is short: in a file of
    // 2049 bytes, block 2 starts at 2048 and has one byte. The index must lie within the file.
    static std::span<const std::uint8_t> block_of(const bytes& file, std::uint32_t i) {
        const std::size_t at = std::size_t{i} * 1024;
        return std::span<const std::uint8_t>(file).subspan(at, std::min<std::size_t>(1024, file.size() - at));
    }
};

TEST_F(unitsim_files, a_put_recovers_dropped_blocks_then_a_get_sends_the_file_back) {
    namespace fc = unitsim::flowcast;
    command("drop " + unit_a_text + " 1");
    // 2049 bytes make three blocks, the last of a single byte, so the short block is covered as
    // well.
    const bytes file = content(2 * 1024 + 1);
    const auto put =
        accept(ask(unit_a, request(38, static_cast<std::uint32_t>(file.size()), "config-both")), 10);
    // Packets go to a port of the transfer's own, taken from the reply; the command port is only
    // for requests.
    EXPECT_NE(put.port, command_port());
    for (std::uint32_t i = 0; i < 3; ++i)
        send_data(put, fc::write_block(put.transfer, i, block_of(file, i)));
    // The unit lost block 1: it lists it, then lists nothing once it came again.
    send_data(put, fc::write_signal(put.transfer, fc::status_query));
    auto list = m_client.receive();
    ASSERT_TRUE(list);
    EXPECT_EQ(list->data, fc::write_missing(put.transfer, std::vector<std::uint32_t>{1}));
    EXPECT_EQ(list->address, unit_a);
    // The list comes from the data port and not from the command port, so the requester can tell
    // it from a reply to a request.
    EXPECT_EQ(list->port, put.port);
    send_data(put, fc::write_block(put.transfer, 1, block_of(file, 1)));
    send_data(put, fc::write_signal(put.transfer, fc::status_query));
    list = m_client.receive();
    ASSERT_TRUE(list);
    // The empty list tells the sender that the file is complete; "stored" is awaited only after
    // it.
    EXPECT_EQ(list->data, fc::write_missing(put.transfer, {}));
    char crc[16];
    std::snprintf(crc, sizeof crc, "%08x", fc::crc32(file));
    EXPECT_EQ(line_starting(*m_sim, "stored "),
              "stored " + unit_a_text + " config-both 2049 " + std::string(crc));

    // The get sends what the put stored; block 1 is lost once more and sent again when listed.
    const auto get = accept(ask(unit_a, request(39, 8192, "config-both")), 14);
    EXPECT_EQ(get.size, file.size());
    EXPECT_NE(get.transfer, put.transfer);
    // An accepted get sends nothing by itself here; the getter says when it is ready.
    send_data(get, fc::write_signal(get.transfer, fc::go_ahead));
    std::vector<std::uint32_t> order;
    bytes got(file.size());
    // Collects blocks until a packet of the given type arrives. It gives false on a timeout, a
    // packet of another transfer, another type, or an index above 2; that limit keeps the start of
    // the copy at 2048 or less, inside the 2049 bytes of the buffer.
    auto take = [&](std::uint16_t until_type) {
        for (;;) {
            const auto d = m_client.receive();
            if (!d)
                return false;
            const auto p = fc::parse_packet(d->data);
            if (!p || p->transfer != get.transfer)
                return false;
            if (p->type == until_type)
                return true;
            if (p->type != fc::block_packet || p->index > 2)
                return false;
            order.push_back(p->index);
            std::copy(p->data.begin(), p->data.end(), got.begin() + p->index * 1024);
        }
    };
    ASSERT_TRUE(take(fc::status_query));
    // The status query ends the first pass. Block 1 is absent, and its place in the buffer stays
    // zero until the list below brings it.
    EXPECT_EQ(order, (std::vector<std::uint32_t>{0, 2}));
    send_data(get, fc::write_missing(get.transfer, std::vector<std::uint32_t>{1}));
    ASSERT_TRUE(take(fc::status_query));
    // The order goes on growing across both passes, so this also shows that only the listed block
    // was sent again.
    EXPECT_EQ(order, (std::vector<std::uint32_t>{0, 2, 1}));
    EXPECT_EQ(got, file);
    // The empty list lets the unit finish. line_starting gives empty text only when the output
    // ends, so any other result means that the "sent" line came.
    send_data(get, fc::write_missing(get.transfer, {}));
    EXPECT_NE(line_starting(*m_sim, "flowcast " + unit_a_text + " " + std::to_string(get.transfer) + " sent"),
              "");
}

TEST_F(unitsim_files, refusals_silence_and_the_version_query) {
    namespace fc = unitsim::flowcast;
    // A refusal: the status, a 4-byte text length and the text.
    command("refuse " + unit_a_text + " 6 disk full");
    auto reply = ask(unit_a, request(38, 100, "config-active"));
    ASSERT_TRUE(reply);
    // The item length 0E is 14: one status byte, four for the text length and nine for "disk
    // full". The space shows that the command takes the rest of its line as the text.
    EXPECT_EQ(reply->data, (bytes{0x00, 'D', 0x01, 0x00, 0x0E, 0x06, 0x00, 0x00, 0x00, 0x09, 'd', 'i', 's',
                                  'k', ' ', 'f', 'u', 'l', 'l'}));
    command("refuse " + unit_a_text + " off");
    // A get of a file the unit does not have, and one at rate 0.
    command("offer " + unit_a_text + " kept /dev/null");
    // Each round breaks one thing: a usable rate with an unknown name, then a known name with rate
    // 0. Both are refused with status 2.
    for (const std::uint32_t rate : {512u, 0u}) {
        reply = ask(unit_a, request(39, rate, rate == 0 ? "kept" : "absent"));
        ASSERT_TRUE(reply);
        ASSERT_GT(reply->data.size(), 10u);
        EXPECT_EQ(reply->data[5], 2) << rate;
    }

    // Silent after one block: the status query goes unanswered.
    command("silent " + unit_a_text + " 1");
    const auto put = accept(ask(unit_a, request(38, 2048, "config-active")), 10);
    const bytes file = content(2048);
    // Both blocks are sent though the unit falls silent after the first, so the query finds a unit
    // that no longer takes part, not one that waits for data.
    for (std::uint32_t i = 0; i < 2; ++i)
        send_data(put, fc::write_block(put.transfer, i, block_of(file, i)));
    send_data(put, fc::write_signal(put.transfer, fc::status_query));
    EXPECT_FALSE(m_client.receive(300ms));
    EXPECT_EQ(
        line_starting(*m_sim, "flowcast " + unit_a_text + " " + std::to_string(put.transfer) + " silent"),
        "flowcast " + unit_a_text + " " + std::to_string(put.transfer) + " silent after 1 blocks");

    // Command 24: the version given, or an empty item as from a unit that does not know it.
    const bytes query{0x00, 'C', 0x01, 24, 0x00, 0x00};
    // The item is empty and has no status byte, which sets it apart from a refusal. After
    // "version" it is five bytes with a leading zero.
    EXPECT_EQ(ask(unit_a, query)->data, (bytes{0x00, 'D', 0x01, 0x00, 0x00}));
    command("version * 4.7");
    EXPECT_EQ(ask(unit_b, query)->data, (bytes{0x00, 'D', 0x01, 0x00, 0x05, 0x00, 0x04, 0x00, 0x07, 0x00}));
}

TEST(unitsim_program, runs_a_script_then_ends_with_its_input) {
    // Bound before the program runs. The program has ended by the time the test reads, so both
    // datagrams wait in this socket's queue.
    test_socket server(server_address, 0);
    krx::testing::scratch_dir dir;
    const std::string script = dir.path() + "/scenario";
    std::ofstream(script) << "# a unit that reports twice\n"
                             "unit " +
                                 unit_c_text +
                                 "\n"
                                 "send " +
                                 unit_c_text +
                                 " ? 01\n"
                                 "wait 100\n"
                                 "send " +
                                 unit_c_text + " E\n";
    // No unit is given on the command line; the script's first command adds it. The program ends
    // by itself once its input does, which lets run_program return.
    const auto run = krx::testing::run_program("unitsim", {"--base-port", std::to_string(server.port()),
                                                           "--server", server_text, "--script", script});
    EXPECT_EQ(run.exit_code, 0) << run.out << run.err;
    const auto first = server.receive(1000ms);
    const auto second = server.receive(1000ms);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->data, (bytes{0x00, '?', 0x01}));
    EXPECT_EQ(second->data, (bytes{0x00, 'E'}));
    EXPECT_NE(run.out.find("ok wait"), std::string::npos);
}

TEST(unitsim_program, a_taken_command_port_fails_the_start) {
    // The port three above the server's may already be held by another program's wildcard socket: take
    // another server port until this test holds that one itself.
    std::unique_ptr<test_socket> server;
    std::unique_ptr<test_socket> taken;
    // Looks for a server port whose neighbour three above can be held by the test. Both sockets
    // stay open until the program has run, so nobody else can take or free the port in between.
    for (int attempt = 0; attempt < 100 && !taken; ++attempt) {
        server = std::make_unique<test_socket>(server_address, 0);
        const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        ASSERT_GE(fd, 0);
        sockaddr_in at{};
        at.sin_family = AF_INET;
        at.sin_addr.s_addr = htonl(unit_a);
        at.sin_port = htons(static_cast<std::uint16_t>(server->port() + 3));
        // The limit keeps the sum a valid port: 65532 + 3 is 65535. On success the test_socket
        // owns the descriptor; otherwise it is closed here and the next round tries a new server
        // port.
        if (server->port() < 65533 && ::bind(fd, reinterpret_cast<const sockaddr*>(&at), sizeof at) == 0)
            taken = std::make_unique<test_socket>(fd);
        else
            ::close(fd);
    }
    ASSERT_TRUE(taken) << "no free port three above a server port";
    const auto run = krx::testing::run_program(
        "unitsim", {"--base-port", std::to_string(server->port()), "--unit", unit_a_text});
    // A failed bind ends the program with 1, and the message is on standard output with the other
    // answers, not on standard error.
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_NE(run.out.find("error cannot bind " + unit_a_text + ":"), std::string::npos) << run.out;
}

// ---- Multicast in a network namespace of the test's own.

std::string ip_program() {
    // Takes the first of the usual places that holds an executable. Empty text means that there is
    // none, and SetUp then skips the tests.
    for (const char* path : {"/usr/sbin/ip", "/sbin/ip", "/usr/bin/ip"})
        if (::access(path, X_OK) == 0)
            return path;
    return {};
}

int ip(const std::vector<std::string>& args) {
    return krx::testing::run_program(ip_program(), args).exit_code;
}

class multicast_namespace : public ::testing::Test {
protected:
    void SetUp() override {
        if (::geteuid() != 0 || ip_program().empty())
            GTEST_SKIP() << "needs root and ip to make a network namespace";
        // The process id in the name keeps test processes that run at the same time from sharing a
        // namespace.
        m_name = "unitsim" + std::to_string(::getpid());
        if (ip({"netns", "add", m_name}) != 0)
            GTEST_SKIP() << "cannot make a network namespace";
        // Set only once the namespace exists. TearDown runs after a skipped or failed SetUp too,
        // and must not delete what was never made.
        m_made = true;
        ASSERT_EQ(ip({"-n", m_name, "link", "set", "lo", "multicast", "on"}), 0);
        ASSERT_EQ(ip({"-n", m_name, "link", "set", "lo", "up"}), 0);
        ASSERT_EQ(ip({"-n", m_name, "route", "add", "224.0.0.0/4", "dev", "lo"}), 0);
    }
    void TearDown() override {
        // The program runs inside the namespace, so it is ended before the name is removed.
        m_sim.reset();
        if (m_made)
            ip({"netns", "del", m_name});
    }

    // A socket on 127.0.0.1 inside the namespace: made on a thread that entered it.
    std::unique_ptr<test_socket> socket_inside() {
        int fd = -1;
        // setns moves only the calling thread, so a short-lived one enters the namespace and the
        // test itself stays outside. A socket belongs to the namespace it was made in and stays
        // usable from any thread. The join also makes fd ready to read here.
        std::thread([&] {
            const int ns = ::open(("/run/netns/" + m_name).c_str(), O_RDONLY | O_CLOEXEC);
            // On failure fd stays -1, and the check after the join reports it.
            if (ns < 0 || ::setns(ns, CLONE_NEWNET) != 0)
                return;
            ::close(ns);
            fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
            sockaddr_in at{};
            at.sin_family = AF_INET;
            at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            ::bind(fd, reinterpret_cast<const sockaddr*>(&at), sizeof at);
            const unsigned char ttl = 1;
            ::setsockopt(fd, IPPROTO_IP, IP_MULTICAST_TTL, &ttl, sizeof ttl);
        }).join();
        EXPECT_GE(fd, 0);
        return std::make_unique<test_socket>(fd);
    }

    void start(const std::vector<std::string>& units) {
        // The program is started through "ip netns exec", so it needs a full path. No port or
        // group is passed, so the tests rely on the defaults, which the constants below must
        // match.
        std::vector<std::string> args{"netns", "exec", m_name, krx::testing::build_program("unitsim")};
        for (const std::string& u : units) {
            args.push_back("--unit");
            args.push_back(u);
        }
        m_sim.emplace(ip_program(), args);
        // Each unit announces that it joined the group. A datagram sent before that would be lost
        // to the unit without any sign.
        for (std::size_t i = 0; i < units.size(); ++i)
            EXPECT_NE(line_starting(*m_sim, "unit ").find(" joined"), std::string::npos);
        ASSERT_EQ(line_starting(*m_sim, "ready"), "ready");
    }

    void command(const std::string& line) {
        ASSERT_TRUE(m_sim->write_line(line));
        ASSERT_EQ(line_starting(*m_sim, "ok ").substr(0, 3), "ok ") << line;
    }

    std::string m_name;
    bool m_made = false;
    std::optional<peer_process> m_sim;
};

constexpr std::uint32_t group = 0xEF040506;
constexpr std::uint16_t multicast_port = 49154;

TEST_F(multicast_namespace, answers_records_addressed_to_it_with_a_reply_per_record) {
    // The middle unit has the network id 7 after the slash; the 'L' record below picks it by that
    // number.
    start({"127.0.0.2", "127.0.0.3/7", "127.0.0.4"});
    const auto server = socket_inside();
    command("item * 23 00");
    command("mode 127.0.0.4 reserved");

    // Record 1 for 127.0.0.2 (block 23), record 2 for every unit (blocks 23 and 21).
    server->send({0x00, '@',  0x02,                                                       //
                  0x01, 0x7F, 0x00, 0x00, 0x02, 0x00, 0x05, 0x01, 0x17, 0x00, 0x01, 0x09, //
                  0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x07, 0x02, 0x17, 0x00, 0x00, 0x15, 0x00, 0x00},
                 group, multicast_port);
    // The three replies may come in any order, so they are kept by sender. A unit that did not
    // answer reads as empty bytes below and fails its comparison.
    std::map<std::uint32_t, bytes> replies;
    for (int i = 0; i < 3; ++i) {
        const auto reply = server->receive();
        ASSERT_TRUE(reply) << i;
        EXPECT_EQ(reply->port, 49155);
        replies[reply->address] = reply->data;
    }
    EXPECT_EQ(replies[0x7F000002],
              (bytes{0x00, 'A', 0x02, 0x01, 0x00, 0x01, 0x00, 0x02, 0x00, 0x01, 0x00, 0x00, 0x00}));
    // A reply counts only the records addressed to the unit: one here, two for 127.0.0.2. Block 23
    // gives the scripted 00 and block 21 an empty item. The third unit's reply differs only in its
    // first byte, from the mode set above.
    EXPECT_EQ(replies[0x7F000003], (bytes{0x00, 'A', 0x01, 0x02, 0x00, 0x01, 0x00, 0x00, 0x00}));
    EXPECT_EQ(replies[0x7F000004], (bytes{0x01, 'A', 0x01, 0x02, 0x00, 0x01, 0x00, 0x00, 0x00}));

    // 'L' by network id: only the unit of network 7 answers.
    server->send({0x00, 'L', 0x01, 0x01, 0x00, 0x00, 0x00, 0x07, 0x00, 0x04, 0x01, 0x17, 0x00, 0x00}, group,
                 multicast_port);
    const auto reply = server->receive();
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->address, 0x7F000003u);
    EXPECT_EQ(reply->data, (bytes{0x00, 'A', 0x01, 0x01, 0x00, 0x01, 0x00}));
    // The other two units got the same datagram through the group and must stay silent.
    EXPECT_FALSE(server->receive(300ms));
}

} // namespace
