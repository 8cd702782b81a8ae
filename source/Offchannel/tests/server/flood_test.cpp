// Outside input to the out-of-band switch-request listener of the real server, in a network namespace of
// the test's own: floods of requests nobody acknowledges hold a bounded number of threads, write a bounded
// number of event records, and leave the server answering its object service and new requests within a
// second.
#include "announcement.h"
#include "server_process.h"

#include <win/text.h>
#include <Offchannel/offchannel.h>
#include <krx/testing/peer_process.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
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

const std::string manager_class = krx::platform::to_utf8(CLSID_OffchannelManager_text);

// A request of no records with the request id given.
bytes empty_request(std::uint16_t id) {
    return {0x00, 0x80, 0x00, 0x02, static_cast<std::uint8_t>(id >> 8), static_cast<std::uint8_t>(id), 0x00};
}

// A request of one record for a remote that is no unit of any subnet, and its answer: the switch fails.
bytes unknown_remote_request(std::uint16_t id) {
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
            0x09,
            0x09,
            0x09,
            0x00,
            0x00,
            0x00,
            0x05,
            0x00};
}
bytes failed_answer(std::uint16_t id) {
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
            0x09,
            0x09,
            0x09,
            0x00,
            0x00,
            0x00,
            0x05,
            0x00};
}

std::size_t occurrences(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

std::size_t threads_of(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("Threads:", 0) == 0)
            return std::stoul(line.substr(8));
    }
    return 0;
}

// A UDP socket of the test's on a loopback address (127.0.0.1 unless given) that sends to the listener's
// port and never answers.
class sender {
public:
    explicit sender(std::uint32_t from = INADDR_LOOPBACK) : m_socket(::socket(AF_INET, SOCK_DGRAM, 0)) {
        sockaddr_in local{};
        local.sin_family = AF_INET;
        local.sin_addr.s_addr = htonl(from);
        ::bind(m_socket, reinterpret_cast<const sockaddr*>(&local), sizeof local);
        m_to.sin_family = AF_INET;
        m_to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        m_to.sin_port = htons(49169);
    }
    ~sender() { ::close(m_socket); }
    sender(const sender&) = delete;
    sender& operator=(const sender&) = delete;

    void send(const bytes& datagram) const {
        ::sendto(m_socket, datagram.data(), datagram.size(), 0, reinterpret_cast<const sockaddr*>(&m_to),
                 sizeof m_to);
    }

    // The first final answer for the request id within the wait, and the port it came from; empty when
    // none.
    bytes final_answer(std::uint16_t id, std::chrono::milliseconds wait,
                       std::uint16_t* from_port = nullptr) const {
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
            sockaddr_in from{};
            socklen_t from_size = sizeof from;
            const ssize_t got = ::recvfrom(m_socket, answer.data(), answer.size(), 0,
                                           reinterpret_cast<sockaddr*>(&from), &from_size);
            if (got >= 8 && answer[4] == (id >> 8) && answer[5] == (id & 0xFF) && answer[6] != 0) {
                answer.resize(static_cast<std::size_t>(got));
                if (from_port)
                    *from_port = ntohs(from.sin_port);
                return answer;
            }
        }
    }

private:
    int m_socket;
    sockaddr_in m_to{};
};

class offchannel_flood : public server_fixture {
protected:
    void SetUp() override {
        own_network = true;
        server_fixture::SetUp();
        if (IsSkipped())
            return;
        set_install_path();
        ASSERT_NO_FATAL_FAILURE(register_libraries({"KRX.ps.so", "RYN.ps.so", "PELPS.so", "subnet-proxy.so",
                                                    "bandwidth-proxy.so", "Offchannel.ps.so"}));
        ASSERT_EQ(run_ryn({"-Service"}).exit_code, 0);
        ASSERT_NO_FATAL_FAILURE(
            register_modules(build_module_rows({"Tallog", "Subnet", "Bandwidth", "PEL", "Offchannel"})));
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

    // The manager's backup through the object service, as any remote caller reaches the server.
    krx::testing::program_result remote_call() {
        return krx::testing::run_program("onchannel_server_client",
                                         {"ryn:\\\\localhost", manager_class, "backup"}, {}, environment());
    }

    // The out-of-band records in the event log.
    std::size_t remote_records() {
        const auto events = krx::testing::run_program("offchannel_client", {"ryn:\\\\localhost", "events"},
                                                      {}, environment());
        return occurrences(events.out, "record remote");
    }

    // Starts the server and activates it, which starts the listener.
    steady_clock::duration m_call_before{};

    std::unique_ptr<child_process> started() {
        auto server = start_ryn();
        wait_for_start_up(*server);
        krx::testing::program_result networks;
        EXPECT_TRUE(wait_until([&] {
            networks = equipment({"write", "0", "Networks=1:0"});
            return networks.exit_code == 0;
        })) << networks.err
            << server->err();
        krx::testing::program_result activated;
        EXPECT_TRUE(wait_until([&] {
            activated = krx::testing::run_program("bandwidth_client", {"ryn:\\\\localhost", "activate"}, {},
                                                  environment());
            return activated.out == "ok\n";
        })) << activated.err
            << server->err();
        return server;
    }

    // Before a flood: the time the remote call takes on this machine as it is loaded now (a client process
    // started, the server bound and called).
    void note_call_time(child_process& server) {
        const auto called = steady_clock::now();
        const auto backup = remote_call();
        m_call_before = steady_clock::now() - called;
        EXPECT_EQ(backup.exit_code, 0) << backup.err << server.err();
    }

    // After a flood: a remote call and a new request are each answered within 3.5 s more than the call
    // took before it, and a unit's announcement is taken. That is short of the 5 s a final answer waits
    // for its datagram, so a call queued behind a waiting answer fails, and long enough for a loaded machine.
    void expect_answering(child_process& server, const sender& prober, std::uint16_t probe_id) {
        const auto bound = m_call_before + std::chrono::milliseconds(3500);
        const auto called = steady_clock::now();
        const auto backup = remote_call();
        const auto call_took = steady_clock::now() - called;
        EXPECT_EQ(backup.exit_code, 0) << backup.err << server.err();
        EXPECT_LT(call_took, bound);

        const auto sent = steady_clock::now();
        prober.send(empty_request(probe_id));
        const bytes answer = prober.final_answer(probe_id, std::chrono::seconds(60));
        EXPECT_LT(steady_clock::now() - sent, bound);
        // No records: status 1, no record.
        EXPECT_EQ(answer, (bytes{0x00, 0x81, 0x00, 0x02, static_cast<std::uint8_t>(probe_id >> 8),
                                 static_cast<std::uint8_t>(probe_id), 0x01, 0x00}))
            << server.err();
        expect_announcement_taken(server);
    }
};

TEST_F(offchannel_flood, a_thousand_requests_without_records_leave_the_server_answering) {
    auto server = started();
    ASSERT_TRUE(wait_until([&] { return remote_call().exit_code == 0; })) << server->err();
    note_call_time(*server);

    // From anywhere, never acknowledged: each answer waits its full time for a datagram.
    // Sent in runs that the listener's receive buffer holds whole; a run has been taken up once the
    // answer of its last request comes. Beyond the few in flight of the sender, each is refused at once:
    // status 4, no record.
    const std::size_t threads_before = threads_of(server->pid());
    std::size_t most_threads = threads_before;
    const sender flood;
    for (std::uint16_t id = 1; id <= 1000; ++id) {
        flood.send(empty_request(id));
        if (id % 100 != 0)
            continue;
        EXPECT_EQ(flood.final_answer(id, std::chrono::seconds(60)),
                  (bytes{0x00, 0x81, 0x00, 0x02, static_cast<std::uint8_t>(id >> 8),
                         static_cast<std::uint8_t>(id), 0x04, 0x00}))
            << id << server->err();
        most_threads = std::max(most_threads, threads_of(server->pid()));
    }
    // An answer in flight holds a pool thread for up to three waits of 5 s.
    EXPECT_LT(most_threads, threads_before + 48) << threads_before;
    EXPECT_EQ(occurrences(server->err(), "requests of 127.0.0.1 are in flight"), 1u) << server->err();

    const sender prober(INADDR_LOOPBACK + 1);
    expect_answering(*server, prober, 0x7001);

    server->signal(SIGTERM);
    EXPECT_EQ(server->wait_exit(), 0) << server->err();
}

TEST_F(offchannel_flood, failed_requests_of_one_sender_write_a_bounded_number_of_records) {
    auto server = started();
    ASSERT_TRUE(wait_until([&] { return remote_call().exit_code == 0; })) << server->err();
    note_call_time(*server);

    // Fifty failing switches of requests of 127.0.0.1, each answered before the next is sent. A request
    // refused at the listener's own port (the sender's answers just sent still in flight) switches
    // nothing and is sent again.
    const sender flood;
    for (std::uint16_t id = 1; id <= 50; ++id) {
        bytes answer;
        std::uint16_t from = 0;
        ASSERT_TRUE(wait_until([&] {
            flood.send(unknown_remote_request(id));
            answer = flood.final_answer(id, std::chrono::seconds(60), &from);
            return answer.empty() || from != 49169;
        }));
        ASSERT_EQ(answer, failed_answer(id)) << id << server->err();
    }
    const sender prober(INADDR_LOOPBACK + 1);
    expect_answering(*server, prober, 0x7001);
    // Another sender's failure is logged all the same.
    prober.send(unknown_remote_request(0x7002));
    EXPECT_EQ(prober.final_answer(0x7002, std::chrono::seconds(60)), failed_answer(0x7002));

    // Ten of the first sender's, one of the other's.
    std::size_t records = 0;
    EXPECT_TRUE(wait_until([&] { return (records = remote_records()) >= 11; })) << server->err();
    EXPECT_EQ(records, 11u);
    EXPECT_EQ(occurrences(server->err(), "switch requests from 127.0.0.1 are written at most 10 per"), 1u)
        << server->err();
    server->signal(SIGTERM);
    EXPECT_EQ(server->wait_exit(), 0) << server->err();
    // The count of the rest, when the listener stops.
    EXPECT_NE(
        server->err().find("Offchannel: 40 event records of switch requests from 127.0.0.1 were not written"),
        std::string::npos)
        << server->err();
}

} // namespace
