// The modemagent program: its usage, its refusals, a table file, traps from a modem's own address, and
// values the modem changes itself.
#include "ber.h"

#include <krx/testing/loopback.h>
#include <krx/testing/peer_process.h>
#include <krx/testing/scratch.h>

#include <gtest/gtest.h>

#include <fstream>
#include <optional>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using namespace modemagent;

// Loopback addresses of this process's own: the receiver's, and the modems'.
const std::string own_1 = krx::testing::loopback_address(1);
const std::string own_2 = krx::testing::loopback_address(2);
const std::string own_7 = krx::testing::loopback_address(7);
const std::string own_8 = krx::testing::loopback_address(8);
const std::string own_9 = krx::testing::loopback_address(9);
const unsigned own_network = krx::testing::own_loopback_block().network();

// A UDP socket on this process's host 1 and a port of its own.
class receiver {
public:
    receiver() {
        m_socket = ::socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(own_network + 1);
        socklen_t length = sizeof a;
        ::bind(m_socket, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::getsockname(m_socket, reinterpret_cast<sockaddr*>(&a), &length);
        m_port = ntohs(a.sin_port);
    }
    ~receiver() { ::close(m_socket); }

    std::uint16_t port() const { return m_port; }

    void send(const message& m, const std::string& address, std::uint16_t port) {
        sockaddr_in to{};
        to.sin_family = AF_INET;
        ::inet_pton(AF_INET, address.c_str(), &to.sin_addr);
        to.sin_port = htons(port);
        const bytes packet = encode(m);
        ::sendto(m_socket, packet.data(), packet.size(), 0, reinterpret_cast<const sockaddr*>(&to),
                 sizeof to);
    }

    // The next datagram within a minute and where it came from.
    std::optional<bytes> receive(sockaddr_in& from) {
        pollfd p{m_socket, POLLIN, 0};
        if (::poll(&p, 1, 60000) != 1)
            return std::nullopt;
        bytes data(65536);
        socklen_t length = sizeof from;
        ssize_t n =
            ::recvfrom(m_socket, data.data(), data.size(), 0, reinterpret_cast<sockaddr*>(&from), &length);
        if (n < 0)
            return std::nullopt;
        data.resize(static_cast<std::size_t>(n));
        return data;
    }

private:
    int m_socket = -1;
    std::uint16_t m_port = 0;
};

TEST(modemagent, usage_and_refusals) {
    auto help = krx::testing::run_program("modemagent", {"--help"});
    EXPECT_EQ(help.exit_code, 0);
    EXPECT_NE(help.out.find("usage: modemagent"), std::string::npos);
    struct row {
        std::vector<std::string> args;
    } refused[] = {
        {{}},
        {{"--modem", "127.0.0.300"}},
        {{"--modem", own_2, "--object", "1.3.6=z:1"}},
        {{"--modem", own_2, "--object", "1.3..6=i:1"}},
        {{"--modem", own_2, "--fault", own_2 + ":get:drop=0"}},
        {{"--modem", own_2, "--table", "/nonexistent/table"}},
        {{"--bogus", "1"}},
        {{"--modem", own_2, "--model", "qx999"}},
        {{"--modem", own_2, "--enterprise", "1.2", "--model", "qx520l"}},
    };
    for (const auto& r : refused)
        EXPECT_EQ(krx::testing::run_program("modemagent", r.args).exit_code, 2)
            << ::testing::PrintToString(r.args);
}

// Traps leave from the modem's address and port; a v2c trap leads with sysUpTime.0 and snmpTrapOID.0.
TEST(modemagent, traps_from_a_modem) {
    krx::testing::scratch_dir dir;
    std::string table = dir.path() + "/table";
    std::ofstream(table) << "# one object\n1.3.6.1.4.1.99.1.0 i:5\n";
    receiver sink;
    krx::testing::peer_process agent("modemagent",
                                     {"--port", std::to_string(sink.port() + 1), "--modems", own_7, "2",
                                      "--read", "r", "--write", "w", "--table", table});
    ASSERT_EQ(agent.read_line(), "ready " + std::to_string(sink.port() + 1) + " 2");
    std::string to = own_1 + ":" + std::to_string(sink.port());

    ASSERT_TRUE(agent.write_line("trap v1 " + own_8 + " " + to +
                                 " traps 1.3.6.1.4.1.99.21 6 2 1.3.6.1.4.1.99.5=s:1A0"));
    EXPECT_EQ(agent.read_line(), "ok");
    sockaddr_in from{};
    auto v1 = sink.receive(from);
    ASSERT_TRUE(v1);
    EXPECT_EQ(ntohl(from.sin_addr.s_addr), own_network + 8);
    EXPECT_EQ(ntohs(from.sin_port), sink.port() + 1);
    auto t = decode(*v1);
    ASSERT_TRUE(t);
    EXPECT_EQ(t->version, 0);
    EXPECT_EQ(t->command, tag::trap_v1);
    EXPECT_EQ(t->community, "traps");
    EXPECT_EQ(to_string(t->enterprise), "1.3.6.1.4.1.99.21");
    EXPECT_EQ(t->agent_address, own_network + 8);
    EXPECT_EQ(t->generic_trap, 6);
    EXPECT_EQ(t->specific_trap, 2);
    ASSERT_EQ(t->bindings.size(), 1u);
    EXPECT_EQ(t->bindings[0].value.octets, "1A0");

    ASSERT_TRUE(agent.write_line("trap v2c " + own_7 + " " + to +
                                 " traps 1.3.6.1.4.1.99.21.0.2 1.3.6.1.4.1.99.5=x:3100"));
    EXPECT_EQ(agent.read_line(), "ok");
    auto v2 = sink.receive(from);
    ASSERT_TRUE(v2);
    EXPECT_EQ(ntohl(from.sin_addr.s_addr), own_network + 7);
    t = decode(*v2);
    ASSERT_TRUE(t);
    EXPECT_EQ(t->version, 1);
    EXPECT_EQ(t->command, tag::trap_v2);
    ASSERT_EQ(t->bindings.size(), 3u);
    EXPECT_EQ(to_string(t->bindings[0].name), "1.3.6.1.2.1.1.3.0");
    EXPECT_EQ(t->bindings[0].value.type, tag::timeticks);
    EXPECT_EQ(to_string(t->bindings[1].name), "1.3.6.1.6.3.1.1.4.1.0");
    EXPECT_EQ(to_string(t->bindings[1].value.identifier), "1.3.6.1.4.1.99.21.0.2");
    EXPECT_EQ(t->bindings[2].value.octets, std::string("1\0", 2));

    for (const std::string& bad : std::vector<std::string>{"trap v3 " + own_7 + " ", "trap v1 " + own_9 + " ",
                                                           "fault " + own_7 + " get late=0",
                                                           "fault " + own_9 + " get silent", "hello"}) {
        ASSERT_TRUE(agent.write_line(bad + (bad.rfind("trap", 0) == 0 ? to + " c 1.3 6 1" : "")));
        EXPECT_EQ(agent.read_line().rfind("error ", 0), 0u) << bad;
    }
    EXPECT_EQ(agent.finish(), 0);
}

// "set" changes one modem's objects as the modem itself would (an object it lacks is added), all or none of
// them; a GET then reads them, and the other modem keeps its own.
TEST(modemagent, a_modem_changes_its_own_objects) {
    receiver sink;
    const auto port = static_cast<std::uint16_t>(sink.port() + 1);
    krx::testing::peer_process agent("modemagent",
                                     {"--port", std::to_string(port), "--modems", own_7, "2", "--read", "r",
                                      "--write", "w", "--object", "1.3.6.1.4.1.99.1.0=i:5", "--quiet"});
    ASSERT_EQ(agent.read_line(), "ready " + std::to_string(port) + " 2");
    ASSERT_TRUE(agent.write_line("set " + own_7 + " 1.3.6.1.4.1.99.1.0=i:7 1.3.6.1.4.1.99.2.0=s:ab"));
    EXPECT_EQ(agent.read_line(), "ok");
    // A bad binding anywhere stores none of them; an unknown modem is refused.
    for (const std::string& bad : {"set " + own_7 + " 1.3.6.1.4.1.99.1.0=i:9 1.3.6.1.4.1.99.2.0=z:1",
                                   "set " + own_9 + " 1.3.6.1.4.1.99.1.0=i:9", "set " + own_7}) {
        ASSERT_TRUE(agent.write_line(bad));
        EXPECT_EQ(agent.read_line().rfind("error ", 0), 0u) << bad;
    }
    const struct {
        const std::string& modem;
        std::int64_t number;
        std::uint8_t second; // the type of 1.3.6.1.4.1.99.2.0
    } reads[] = {{own_7, 7, tag::octet_string}, {own_8, 5, tag::no_such_object}};
    for (const auto& r : reads) {
        SCOPED_TRACE(r.modem);
        message get;
        get.community = "r";
        get.request_id = 41;
        get.bindings = {{parse_oid("1.3.6.1.4.1.99.1.0"), {}}, {parse_oid("1.3.6.1.4.1.99.2.0"), {}}};
        sink.send(get, r.modem, port);
        sockaddr_in from{};
        auto answer = sink.receive(from);
        ASSERT_TRUE(answer);
        auto reply = decode(*answer);
        ASSERT_TRUE(reply);
        ASSERT_EQ(reply->bindings.size(), 2u);
        EXPECT_EQ(reply->bindings[0].value.number, r.number);
        EXPECT_EQ(reply->bindings[1].value.type, r.second);
        if (r.second == tag::octet_string) {
            EXPECT_EQ(reply->bindings[1].value.octets, "ab");
        }
    }
    EXPECT_EQ(agent.finish(), 0);
}

} // namespace
