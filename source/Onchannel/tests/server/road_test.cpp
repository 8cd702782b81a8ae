// The road of a remote's switch request with real programs, in a network namespace of the test's own: the
// real server with every module of the build (the equipment server, bandwidth, subnet, in-band and event log
// modules) on a scratch store, and unitsim's RT3180 units as the hub (127.0.0.2) and the remote (127.0.0.3).
// The remote's request datagram to the unit port is relayed to the in-band listener, switched (the units see
// the switch commands), answered and acknowledged on the loopback (read off the wire), and logged; the
// subnet's switched state is stored and read back from a restarted server, where the planner refuses a CIR
// mode on the remote's antenna. Skipped where no namespace can be made. Every wait is bounded, so a fault
// fails the test rather than hanging it.
#include "server_process.h"

#include <krx/testing/peer_process.h>
#include <onchannel_testing/inband_road.h>

#include <arpa/inet.h>
#include <linux/if_ether.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace ryn_test;

const std::string subnet_key = "HKLM\\Software\\Tarnwick\\KRX\\3.0\\Subnet\\127.0.0.0:255.255.255.0";

// How long a client program may run before it is taken as hung.
constexpr int client_seconds = 120;

std::string hex32(std::uint32_t v) {
    char text[9];
    std::snprintf(text, sizeof text, "%08x", v);
    return text;
}

// The server registered as run.sh registers it: the proxy libraries, the service and every module of the
// build's module list.
class road : public server_fixture {
protected:
    void SetUp() override {
        own_network = true;
        server_fixture::SetUp();
        if (IsSkipped())
            return;
        set_install_path();
        ASSERT_NO_FATAL_FAILURE(
            register_libraries({"KRX.ps.so", "RYN.ps.so", "PELPS.so", "subnet-proxy.so", "onchannel-proxy.so",
                                "bandwidth-proxy.so", "Reserva.ps.so"}));
        ASSERT_EQ(run_ryn({"-Service"}).exit_code, 0);
        ASSERT_NO_FATAL_FAILURE(register_modules());
        for (const auto& setting : inband_road::equipment_settings()) {
            const auto set = krxreg(setting);
            ASSERT_EQ(set.exit_code, 0) << setting[2] << ": " << set.err;
        }
    }

    // A client program of the build, killed when it runs past client_seconds (status 124 or 137 then).
    krx::testing::program_result bounded(const std::string& program,
                                         const std::vector<std::string>& args) const {
        std::vector<std::string> all{"-k", "10", std::to_string(client_seconds),
                                     krx::testing::build_program(program)};
        all.insert(all.end(), args.begin(), args.end());
        return krx::testing::run_program(timeout_program(), all, {}, environment());
    }

    krx::testing::program_result krxreg(const std::vector<std::string>& args) const {
        return bounded("krxreg", args);
    }

    // A client program of the build on the server.
    krx::testing::program_result client(const std::string& program,
                                        const std::vector<std::string>& args) const {
        std::vector<std::string> all{"ryn:\\\\localhost"};
        all.insert(all.end(), args.begin(), args.end());
        return bounded(program, all);
    }
    krx::testing::program_result subnet(const std::vector<std::string>& args) const {
        return client("onchannel_subnet_client", args);
    }
    krx::testing::program_result bandwidth(const std::vector<std::string>& args) const {
        return client("bandwidth_client", args);
    }
    inband_road::server road_on(const std::unique_ptr<child_process>& server) const {
        return {[this](const std::string& program, const std::vector<std::string>& args) {
                    return client(program, args);
                },
                [&server] { return server->err(); }};
    }

    static std::string timeout_program() {
        for (const char* path : {"/usr/bin/timeout", "/bin/timeout"})
            if (std::filesystem::exists(path))
                return path;
        return "/usr/bin/timeout";
    }
};

// Hex written in groups for reading, without its spaces.
std::string spaced(const std::string& groups) {
    std::string out;
    for (char c : groups)
        if (c != ' ')
            out += c;
    return out;
}

// The lines a program prints, taken by prefix in any order: a line read while another was looked for is
// kept for a later look, so units that answer in another order than asked are no fault.
class printed_lines {
public:
    explicit printed_lines(krx::testing::peer_process& program) : m_program(program) {}

    // The first line not yet taken that starts with prefix; empty when none comes within the wait.
    std::string take(const std::string& prefix, std::chrono::seconds wait = std::chrono::seconds(120)) {
        const auto deadline = std::chrono::steady_clock::now() + wait;
        for (std::size_t i = 0;; ++i) {
            while (i == m_kept.size()) {
                if (std::chrono::steady_clock::now() > deadline)
                    return {};
                std::string line = m_program.read_line();
                if (line.empty()) {
                    // A silence, or the end of its output: no spinning on the latter.
                    std::this_thread::sleep_for(std::chrono::milliseconds(100));
                    continue;
                }
                m_kept.push_back(std::move(line));
            }
            if (m_kept[i].rfind(prefix, 0) == 0) {
                std::string found = std::move(m_kept[i]);
                m_kept.erase(m_kept.begin() + static_cast<std::ptrdiff_t>(i));
                return found;
            }
        }
    }

private:
    krx::testing::peer_process& m_program;
    std::vector<std::string> m_kept;
};

// The switch-request datagrams (00 80 request, 00 81 reply, 00 82 acknowledgement) on the namespace's
// loopback, read off the wire by a packet socket.
class loopback_capture {
public:
    struct datagram {
        std::uint16_t from = 0;
        std::uint16_t to = 0;
        std::string hex;
    };

    loopback_capture() {
        m_socket = ::socket(AF_PACKET, SOCK_DGRAM, htons(ETH_P_IP));
        sockaddr_ll where{};
        where.sll_family = AF_PACKET;
        where.sll_protocol = htons(ETH_P_IP);
        where.sll_ifindex = static_cast<int>(::if_nametoindex("lo"));
        if (m_socket >= 0 && ::bind(m_socket, reinterpret_cast<sockaddr*>(&where), sizeof where) != 0) {
            ::close(m_socket);
            m_socket = -1;
        }
        if (m_socket >= 0)
            m_reader = std::thread([this] { run(); });
    }
    ~loopback_capture() {
        m_stop = true;
        if (m_reader.joinable())
            m_reader.join();
        if (m_socket >= 0)
            ::close(m_socket);
    }
    loopback_capture(const loopback_capture&) = delete;
    loopback_capture& operator=(const loopback_capture&) = delete;

    bool open() const { return m_socket >= 0; }
    std::vector<datagram> seen() const {
        std::lock_guard lock(m_lock);
        return m_seen;
    }

private:
    void run() {
        while (!m_stop) {
            pollfd ready{m_socket, POLLIN, 0};
            if (::poll(&ready, 1, 100) <= 0)
                continue;
            std::uint8_t packet[2048];
            sockaddr_ll from{};
            socklen_t size = sizeof from;
            const ssize_t n =
                ::recvfrom(m_socket, packet, sizeof packet, 0, reinterpret_cast<sockaddr*>(&from), &size);
            // The loopback shows each packet twice: going out and coming in.
            if (n < 30 || from.sll_pkttype == PACKET_OUTGOING)
                continue;
            const std::size_t header = static_cast<std::size_t>(packet[0] & 0x0F) * 4;
            if ((packet[0] >> 4) != 4 || packet[9] != IPPROTO_UDP ||
                static_cast<std::size_t>(n) < header + 10)
                continue;
            const std::uint8_t* udp = packet + header;
            datagram seen;
            seen.from = static_cast<std::uint16_t>(udp[0] << 8 | udp[1]);
            seen.to = static_cast<std::uint16_t>(udp[2] << 8 | udp[3]);
            if (udp[8] != 0 || udp[9] < 0x80 || udp[9] > 0x82)
                continue;
            const std::size_t length = std::min<std::size_t>(static_cast<std::size_t>(udp[4] << 8 | udp[5]),
                                                             static_cast<std::size_t>(n) - header);
            for (std::size_t i = 8; i < length; ++i)
                seen.hex += hex32(udp[i]).substr(6);
            std::lock_guard lock(m_lock);
            m_seen.push_back(std::move(seen));
        }
    }

    int m_socket = -1;
    std::atomic<bool> m_stop{false};
    std::thread m_reader;
    mutable std::mutex m_lock;
    std::vector<datagram> m_seen;
};

TEST_F(road, a_remotes_request_is_relayed_switched_answered_and_stored) {
    auto server = start_ryn();
    // The restore below disconnects the modules: it waits until the start-up has connected them.
    ASSERT_NO_FATAL_FAILURE(wait_for_start_up(*server));
    const inband_road::server on = road_on(server);
    ASSERT_NO_FATAL_FAILURE(inband_road::make_subnet(on));

    krx::testing::peer_process sim("unitsim", {"--rt3180", "127.0.0.2", "--rt3180", "127.0.0.3", "--unit",
                                               "127.0.0.4", "--base-port", "49152"});
    printed_lines units(sim);
    ASSERT_EQ(units.take("ready"), "ready");
    ASSERT_TRUE(sim.write_line("report 127.0.0.2 1,3,4,69,70"));
    ASSERT_TRUE(sim.write_line("report 127.0.0.3 1,3,4,69,70"));
    // The server sets both units up, in either order.
    EXPECT_EQ(units.take("model 127.0.0.2 heartbeat"), "model 127.0.0.2 heartbeat 10") << server->err();
    EXPECT_EQ(units.take("model 127.0.0.3 heartbeat"), "model 127.0.0.3 heartbeat 10") << server->err();

    // The satellite, its antenna with the remote's modulator and the hub's demodulator; the subnet uplinked
    // by the former and received at home by the latter.
    ASSERT_NO_FATAL_FAILURE(inband_road::place_and_uplink(on));
    const auto reverted = subnet({"revert", "127.0.0.0", "255.255.255.0"});
    ASSERT_EQ(reverted.exit_code, 0) << reverted.err << server->err();
    auto state = subnet({"state", "127.0.0.0", "255.255.255.0"});
    EXPECT_EQ(state.out, "type 1 status 2 power -1500 bitrate 64000\n") << state.err << server->err();
    // The home switch tuned the hub's demodulator to the remote's home carrier.
    const std::string home = units.take("switch 127.0.0.2 23 tune");
    EXPECT_NE(home.find("rate=64000 "), std::string::npos) << home << server->err();

    // A unit of the remote's site reports itself ('?': address, network 1, type QX410L) and asks for 256
    // kbit/s for application 2 (relayed as type 3), session 9: flags (start), type, its address, the rate and
    // the session id least significant byte first, the last word.
    loopback_capture wire;
    ASSERT_TRUE(wire.open());
    ASSERT_TRUE(sim.write_line("send 127.0.0.4 ? 7f0000040100003400"));
    ASSERT_TRUE(sim.write_line("wait 1000"));
    ASSERT_TRUE(sim.write_line("send 127.0.0.4 B 01027f00000400e80300090000000000"));
    // Both units are tuned to the new carrier in one multicast command 23.
    const std::string hub = units.take("switch 127.0.0.2 23 tune");
    EXPECT_NE(hub.find("first=127.0.0.3"), std::string::npos) << hub << server->err();
    EXPECT_NE(hub.find("codes=1/1/1"), std::string::npos) << hub;
    EXPECT_EQ(hub.find("rate=64000 "), std::string::npos) << hub;
    const std::string remote = units.take("switch 127.0.0.3 23 tune");
    EXPECT_NE(remote.find("first=127.0.0.2"), std::string::npos) << remote << server->err();
    ASSERT_TRUE(wait_until([&] {
        state = subnet({"state", "127.0.0.0", "255.255.255.0"});
        return state.out.rfind("type 3 status 4", 0) == 0;
    })) << state.out
        << state.err << server->err();

    // On the loopback: the relay's request (00 80, version 2, its id, one record: flags 0x29, type 3, 1, the
    // rate 256000, the remote, session 9, one value 0), the final reply to the relay's port (00 81, status
    // 1, one record: result 0, 256000 granted, the remote, session 9, the value) and the relay's
    // acknowledgement (00 82, version and id least significant byte first).
    std::vector<loopback_capture::datagram> seen;
    auto find = [&](const std::string& prefix) {
        for (const auto& each : seen)
            if (each.hex.rfind(prefix, 0) == 0)
                return each;
        return loopback_capture::datagram{};
    };
    auto dump = [&] {
        std::string text;
        for (const auto& each : seen)
            text += std::to_string(each.from) + ">" + std::to_string(each.to) + " " + each.hex + "\n";
        return text;
    };
    EXPECT_TRUE(wait_until([&] {
        seen = wire.seen();
        return !find("0082").hex.empty();
    })) << dump();
    const auto request = find("0080");
    ASSERT_EQ(request.hex.size(), 60u) << dump();
    EXPECT_EQ(request.to, 49168);
    const std::string id = request.hex.substr(8, 4);
    EXPECT_EQ(request.hex,
              "00800002" + id + spaced("01 29 03 00000001 0003e800 7f000004 00000009 01 00000000"))
        << dump();
    // From the requestor's own port on the listener's address, to the relay's.
    const auto reply = find("00810002" + id + "01");
    EXPECT_EQ(reply.to, request.from) << dump();
    EXPECT_EQ(reply.hex, "00810002" + id + spaced("01 01 0000 0003e800 7f000004 00000009 01 00000000"))
        << dump();
    const auto ack = find("0082");
    EXPECT_EQ(ack.from, request.from) << dump();
    EXPECT_EQ(ack.to, reply.from);
    EXPECT_EQ(ack.hex, "00820200" + id.substr(2, 2) + id.substr(0, 2)) << dump();

    // The switch in the event log: phase 3 (complete), one channel, subnet 127.0.0.0/24 from Home (1) at
    // 64 kbit/s to Automatic (3); the end mark closes it.
    const auto events = subnet({"events"});
    ASSERT_EQ(events.exit_code, 0) << events.err;
    ASSERT_NE(events.out.find("switch "), std::string::npos) << events.out;
    const std::string last = events.out.substr(events.out.rfind("switch ") + 7);
    EXPECT_EQ(last.substr(0, 40), spaced("03000000 01000000 0000007f 00ffffff 01000000")) << events.out;
    // The old carrier's bit rate, and the new type, at bytes 24 and 30 of the channel's record.
    EXPECT_EQ(last.substr(16 + 48, 8), "00fa0000") << events.out;
    EXPECT_EQ(last.substr(16 + 60, 8), "03000000") << events.out;
    EXPECT_EQ(last.substr(16 + 104, 8), "00000000") << events.out;

    server->signal(SIGTERM);
    EXPECT_EQ(server->wait_exit(), 0) << server->err();
    const auto stored =
        krxreg({"query", subnet_key + "\\Extensions\\Tarnwick.Onchannel.Subnet.1", "Current-Type"});
    EXPECT_NE(stored.out.find("Automatic"), std::string::npos) << stored.out << stored.err;

    // A restarted server loads the subnet with its in-band extension in the switched state.
    // (The object service answers before every module has started: the subnet is asked for until found.)
    server = start_ryn();
    EXPECT_TRUE(wait_until([&] {
        state = subnet({"state", "127.0.0.0", "255.255.255.0"});
        return state.exit_code == 0;
    })) << state.err
        << server->err();
    EXPECT_EQ(state.out.substr(0, state.out.find(" power")), "type 3 status 4") << state.err << server->err();
    // The hub's demodulator, allocated to the subnet's extension, found its allocator again.
    EXPECT_EQ(server->err().find("allocation link not bound"), std::string::npos) << server->err();

    // The remote's antenna is in the in-band subnet, so a CIR mode on it is the planner's to refuse: with
    // the priority region holding all the free bandwidth the mode's CIR slot finds no room, and the mode
    // stays as it was (1, an antenna's mode until one is set); with the region freed the same mode is kept
    // and its slot reserved.
    const auto cir = bounded("reserva_client", {"ryn:\\\\localhost", "antenna-mode"});
    ASSERT_EQ(cir.exit_code, 0) << cir.err << server->err();
    const std::vector<std::string> modes = lines_of(cir.out);
    ASSERT_EQ(modes.size(), 7u) << cir.out;
    // "values <fairness> <priority> <CIR reserved> <free>": the last two.
    auto results_of = [&](const std::string& line) {
        long long fairness = -1, priority = -1, reserved = -1, free = -1;
        EXPECT_EQ(
            std::sscanf(line.c_str(), "values %lld %lld %lld %lld", &fairness, &priority, &reserved, &free),
            4)
            << line;
        return std::pair{reserved, free};
    };
    const auto [none_reserved, free] = results_of(modes[0]);
    EXPECT_EQ(none_reserved, 0) << cir.out;
    EXPECT_GT(free, 0) << cir.out;
    EXPECT_EQ(modes[1], "mode 1");
    EXPECT_EQ(modes[2], "values 0 " + std::to_string(free) + " 0 0");
    EXPECT_EQ(modes[3], "SetRemoteMode 0x80020009 insufficient bandwidth to assign priority region");
    EXPECT_EQ(modes[4], "mode 1");
    const auto [reserved, left] = results_of(modes[5]);
    EXPECT_GT(reserved, 0) << "the mode's CIR slot\n" << cir.out;
    EXPECT_EQ(reserved + left, free) << cir.out;
    EXPECT_EQ(modes[6], "mode 2");
    server->signal(SIGTERM);
    EXPECT_EQ(server->wait_exit(), 0) << server->err();
    sim.write_line("quit");
}

} // namespace
