// Outside input to the in-band switch-request listener of the real server, in a network namespace of the
// test's own: a flood of one unit's requests holds a bounded number of threads and descriptors, the rest is
// refused on the wire with one trace line, and the server answers its object service and new requests
// within a second afterwards, and takes a unit's announcement.
#include "announcement.h"
#include "server_process.h"

#include <krx/testing/peer_process.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <tuple>
#include <vector>

namespace {

using namespace ryn_test;
using bytes = std::vector<std::uint8_t>;
using std::chrono::steady_clock;

// A session request of the remote 10.7.0.<host>, one record, and its refusal: result 16, nothing granted,
// status 4.
bytes session_request(std::uint16_t id, std::uint8_t host) {
    return {0x00,
            0x80,
            0x00,
            0x02,
            static_cast<std::uint8_t>(id >> 8),
            static_cast<std::uint8_t>(id),
            0x01,
            0x01,
            0x03,
            0x00,
            0x00,
            0x00,
            0x01,
            0x00,
            0x01,
            0xF4,
            0x00,
            0x0A,
            0x07,
            0x00,
            host,
            0x00,
            0x00,
            0x00,
            0x09,
            0x00};
}
bytes refusal(std::uint16_t id, std::uint8_t host) {
    return {0x00,
            0x81,
            0x00,
            0x02,
            static_cast<std::uint8_t>(id >> 8),
            static_cast<std::uint8_t>(id),
            0x04,
            0x01,
            0x00,
            0x10,
            0x00,
            0x00,
            0x00,
            0x00,
            0x0A,
            0x07,
            0x00,
            host,
            0x00,
            0x00,
            0x00,
            0x09,
            0x00};
}

// The relay's part, played by a socket of the test's on 127.0.0.1 that never acknowledges.
class relay {
public:
    relay() : m_socket(::socket(AF_INET, SOCK_DGRAM, 0)) {
        m_to.sin_family = AF_INET;
        m_to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        m_to.sin_port = htons(49168);
    }
    ~relay() { ::close(m_socket); }
    relay(const relay&) = delete;
    relay& operator=(const relay&) = delete;

    void send(const bytes& datagram) const {
        ::sendto(m_socket, datagram.data(), datagram.size(), 0, reinterpret_cast<const sockaddr*>(&m_to),
                 sizeof m_to);
    }

    // The first final reply (more than the 8-byte interim one) for the request id within the wait.
    bytes final_reply(std::uint16_t id, std::chrono::milliseconds wait) const {
        const auto deadline = steady_clock::now() + wait;
        bytes answer(1500);
        for (;;) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - steady_clock::now());
            if (left.count() <= 0)
                return {};
            pollfd ready{m_socket, POLLIN, 0};
            if (::poll(&ready, 1, static_cast<int>(left.count())) <= 0)
                return {};
            const ssize_t got = ::recv(m_socket, answer.data(), answer.size(), 0);
            if (got > 8 && answer[4] == (id >> 8) && answer[5] == (id & 0xFF)) {
                answer.resize(static_cast<std::size_t>(got));
                return answer;
            }
        }
    }

private:
    int m_socket;
    sockaddr_in m_to{};
};

// The threads and open descriptors of a process.
struct usage {
    std::size_t threads = 0;
    std::size_t descriptors = 0;
};

usage usage_of(pid_t pid) {
    usage seen;
    const std::string folder = "/proc/" + std::to_string(pid);
    std::ifstream status(folder + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("Threads:", 0) == 0)
            seen.threads = std::stoul(line.substr(8));
    }
    std::error_code ignored;
    for (auto it = std::filesystem::directory_iterator(folder + "/fd", ignored);
         it != std::filesystem::directory_iterator(); it.increment(ignored))
        ++seen.descriptors;
    return seen;
}

std::size_t occurrences(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

class onchannel_flood : public server_fixture {
protected:
    void SetUp() override {
        own_network = true;
        server_fixture::SetUp();
        if (IsSkipped())
            return;
        set_install_path();
        ASSERT_NO_FATAL_FAILURE(register_libraries(
            {"KRX.ps.so", "RYN.ps.so", "PELPS.so", "subnet-proxy.so", "onchannel-proxy.so"}));
        ASSERT_EQ(run_ryn({"-Service"}).exit_code, 0);
        ASSERT_NO_FATAL_FAILURE(
            register_modules(build_module_rows({"Tallog", "Subnet", "PEL", "Onchannel"})));
        // The equipment server takes unit datagrams on 127.0.0.1.
        for (const auto& [name, type, data] : {std::tuple{"BasePort", "REG_DWORD", "49152"},
                                               {"TxMulticastAddress", "REG_SZ", "239.4.5.6"},
                                               {"LocalAddress", "REG_SZ", "127.0.0.1"},
                                               {"RetryCount", "REG_DWORD", "1"}}) {
            const auto set = krx::testing::run_program(
                "krxreg", {"set", "HKLM\\Software\\Tarnwick\\KRX\\3.0\\PEL", name, type, data}, {},
                environment());
            ASSERT_EQ(set.exit_code, 0) << name << ": " << set.err;
        }
    }

    krx::testing::program_result equipment(const std::vector<std::string>& args) {
        std::vector<std::string> all{"ryn:\\\\localhost"};
        all.insert(all.end(), args.begin(), args.end());
        return krx::testing::run_program("pel_manager_client", all, {}, environment());
    }

    void expect_announcement_taken(child_process& server) {
        pel_test::expect_announcement_taken(environment(), server);
    }

    krx::testing::program_result subnet_client(const std::vector<std::string>& args) {
        std::vector<std::string> all{"ryn:\\\\localhost"};
        all.insert(all.end(), args.begin(), args.end());
        return krx::testing::run_program("onchannel_subnet_client", all, {}, environment());
    }
};

TEST_F(onchannel_flood, one_units_requests_in_flight_are_bounded_and_the_rest_refused) {
    auto server = start_ryn();
    ASSERT_NO_FATAL_FAILURE(wait_for_start_up(*server));
    // An in-band subnet of the unit without modulator: each request the listener takes up is refused by
    // the switch and its reply, never acknowledged, sent three times 1.5 s apart.
    krx::testing::program_result created;
    ASSERT_TRUE(wait_until([&] {
        created = subnet_client({"create", "10.7.0.0", "255.255.0.0"});
        return created.exit_code == 0 || (created.err.find("failed BindToObject") == std::string::npos &&
                                          created.err.find("failed QueryService") == std::string::npos);
    }));
    ASSERT_EQ(created.exit_code, 0) << created.err << server->err();
    const auto networks = equipment({"write", "0", "Networks=1:0"});
    ASSERT_EQ(networks.exit_code, 0) << networks.err << server->err();
    const auto activated = subnet_client({"activate"});
    ASSERT_EQ(activated.exit_code, 0) << activated.err << server->err();
    ASSERT_EQ(server->err().find("cannot use UDP port 49168"), std::string::npos) << server->err();

    // The time the remote call takes on this machine as it is loaded now (a client process started, the
    // server bound and called): the bound of the answers after the flood is 3 s more, short of the 4.5 s a
    // taken request's three sends last, so an answer queued behind one fails, and long enough for a loaded
    // machine.
    const auto baseline_called = steady_clock::now();
    EXPECT_EQ(subnet_client({"state", "10.7.0.0", "255.255.0.0"}).exit_code, 0) << server->err();
    const auto bound = steady_clock::now() - baseline_called + std::chrono::seconds(3);
    const usage before = usage_of(server->pid());
    usage most = before;
    // Three thousand requests of unit 10.7.0.5, in runs that the listener's receive buffer holds whole; a
    // run has been taken in once the reply of its last request comes, always the refusal.
    const relay flood;
    const auto flood_began = steady_clock::now();
    for (std::uint16_t id = 1; id <= 3000; ++id) {
        flood.send(session_request(id, 5));
        if (id % 100 != 0)
            continue;
        ASSERT_EQ(flood.final_reply(id, std::chrono::seconds(60)), refusal(id, 5)) << id << server->err();
        const usage now = usage_of(server->pid());
        most.threads = std::max(most.threads, now.threads);
        most.descriptors = std::max(most.descriptors, now.descriptors);
    }
    const auto flood_took = steady_clock::now() - flood_began;
    // A socket and a reply thread per request in flight, a few of them for the unit.
    EXPECT_LT(most.threads, before.threads + 48) << before.threads;
    EXPECT_LT(most.descriptors, before.descriptors + 48) << before.descriptors;
    // One line while the unit has requests in flight; it can have none again only after a taken request's
    // three sends.
    const std::size_t lines = occurrences(server->err(), "requests of unit 10.7.0.5 are in flight");
    EXPECT_GE(lines, 1u) << server->err();
    EXPECT_LE(lines, 1 + static_cast<std::size_t>(flood_took / std::chrono::milliseconds(4500)));

    // Afterwards a remote call and another unit's request are each answered within that bound.
    const auto called = steady_clock::now();
    const auto state = subnet_client({"state", "10.7.0.0", "255.255.0.0"});
    EXPECT_LT(steady_clock::now() - called, bound);
    EXPECT_EQ(state.exit_code, 0) << state.err << server->err();
    const relay other;
    const auto sent = steady_clock::now();
    other.send(session_request(0x7001, 6));
    EXPECT_EQ(other.final_reply(0x7001, std::chrono::seconds(60)), refusal(0x7001, 6)) << server->err();
    EXPECT_LT(steady_clock::now() - sent, bound);
    expect_announcement_taken(*server);

    server->signal(SIGTERM);
    EXPECT_EQ(server->wait_exit(), 0) << server->err();
}

} // namespace
