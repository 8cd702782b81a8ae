// Two real servers as redundant peers, each in a network namespace of its own joined by a veth pair (both
// bind the fixed ports on every address, so one host cannot hold two), each with its own store: the
// activation of one, the updates that reach the other in order, a full synchronisation, the takeover
// when the active one dies, and the contention of two servers activated before they heard each other.
//
// Needs the right to make network namespaces (root); skipped otherwise.
#include "peer_pair.h"

#include <redundancy/redundancy_link.h>
#include <redundancy/state_file.h>

#include <win/text.h>

#include <algorithm>
#include <csignal>
#include <cerrno>
#include <cstring>
#include <optional>
#include <thread>
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

namespace ryn_test {
namespace {

const std::u16string class_a = u"{7E5C0A01-5D1B-4C35-9F2A-1B2C3D4E5F01}";
const std::u16string module_key = u"Software\\Tarnwick\\KRX\\3.0\\TestModuleA";
const std::chrono::seconds peer_wait{30};

// The state bits the server last heard from its first peer.
constexpr std::size_t first_peer_status_offset = ryn::peer_table_offset + 12;

class file_descriptor {
public:
    explicit file_descriptor(int fd) : m_fd(fd) {}
    ~file_descriptor() {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    file_descriptor(const file_descriptor&) = delete;
    file_descriptor& operator=(const file_descriptor&) = delete;
    int get() const { return m_fd; }

private:
    int m_fd;
};

sockaddr_in ipv4(std::uint32_t address, std::uint32_t port) {
    sockaddr_in result{};
    result.sin_family = AF_INET;
    result.sin_port = htons(static_cast<std::uint16_t>(port));
    result.sin_addr.s_addr = htonl(address);
    return result;
}

struct peer_setup {
    bool was_active = false; // the state file says it was active before its last end
    bool auto_activate = false;
    std::u16string data = {};         // the test module's Data
    std::u16string send_updates = {}; // the agent's settings ("" leaves them out)
    std::u16string activate_server = {};
    std::u16string synchronize_server = {};
};

struct peer : namespaced_peer {
    std::vector<std::string> module_log() const {
        return lines_of(read_file(root->path() + "/test_module.log"));
    }
    std::optional<std::uint32_t> state() const { return state_bits(state_path()); }
    std::optional<std::uint32_t> peer_state() const {
        return state_bits(state_path(), first_peer_status_offset);
    }
};

class ryn_peers : public peer_pair<peer> {
protected:
    ryn_peers() : peer_pair({"ryn-peer", "krxpeer", "kp", 0x0AE70001}) {} // 10.231.0.1 and .2

    // The store of a peer: the test module as its only service, run as a service, redundancy enabled with
    // the other peer as its one peer, and the module's settings.
    void configure(int index, const peer_setup& setup) {
        peer& p = m_peers[index];
        const auto env = p.environment();
        const std::string library = (build_folder() / "lib" / "ryn_test_module.so").string();
        const auto registered = krx::testing::run_program("krxregsvr", {library}, {}, env);
        ASSERT_EQ(registered.exit_code, 0) << registered.err;
        const auto service = krx::testing::run_program("ryn", {"-Service"}, {}, env);
        ASSERT_EQ(service.exit_code, 0) << service.err;

        in_store(p, [&] {
            set_text(u"Software\\Tarnwick\\KRX\\3.0", u"path", krx::platform::to_utf16(p.root->path() + "/"));
            set_text(u"SOFTWARE\\Tarnwick\\KRX\\3.0\\Services", u"Alpha", class_a);
            const std::string data = krx::platform::to_utf8(setup.data);
            set_value(module_key, u"Data", REG_BINARY, data.data(), static_cast<DWORD>(data.size()));
            const std::pair<const WCHAR*, std::u16string> agent[] = {
                {u"SendUpdates", setup.send_updates},
                {u"ActivateServer", setup.activate_server},
                {u"SynchronizeServer", setup.synchronize_server}};
            for (const auto& [name, value] : agent)
                if (!value.empty())
                    set_text(module_key, name, value);
        });

        write_state_file(index, setup.auto_activate, setup.was_active);
    }

    std::vector<BYTE> stored_data(const peer& p) {
        std::vector<BYTE> data;
        in_store(p, [&] {
            HKEY key = nullptr;
            if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, module_key.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
                return;
            data.resize(4096);
            DWORD size = static_cast<DWORD>(data.size());
            if (RegQueryValueExW(key, u"Data", nullptr, nullptr, data.data(), &size) != ERROR_SUCCESS)
                size = 0;
            data.resize(size);
            RegCloseKey(key);
        });
        return data;
    }

    static bool has_line(const std::vector<std::string>& log, const std::string& line) {
        return std::find(log.begin(), log.end(), line) != log.end();
    }
};

TEST_F(ryn_peers, one_is_active_the_standby_follows_its_updates_and_data_and_takes_over_when_it_dies) {
    // A was active before and activates itself once it hears B; its module then runs a full
    // synchronisation and sends three updates.
    configure(0, {.was_active = true,
                  .auto_activate = true,
                  .data = u"alpha data",
                  .send_updates = u"3",
                  .synchronize_server = u"1"});
    configure(1, {.data = u"bravo data"});
    start(0);
    start(1);
    peer& a = m_peers[0];
    peer& b = m_peers[1];

    ASSERT_TRUE(wait_until([&] { return a.state() == ryn::state_bits_active; })) << a.server->err();
    EXPECT_EQ(b.state(), ryn::state_bits_standby);

    // The synchronisation's restore reaches B, then the updates that followed it, in order.
    const std::vector<std::string> followed = {"A restore 1", "A apply 2 A1", "A apply 2 A2", "A apply 2 A3"};
    auto followed_lines = [&] {
        std::vector<std::string> seen;
        for (const std::string& line : b.module_log())
            if (line.rfind("A apply", 0) == 0 || line.rfind("A restore", 0) == 0)
                seen.push_back(line);
        return seen;
    };
    EXPECT_TRUE(wait_until([&] { return followed_lines().size() >= followed.size(); }))
        << testing::PrintToString(a.module_log()) << "\n"
        << testing::PrintToString(b.module_log()) << "\nA: " << a.server->err() << "\nB: " << b.server->err();
    EXPECT_EQ(followed_lines(), followed);
    const std::string alpha = "alpha data";
    EXPECT_TRUE(wait_until([&] { return stored_data(b) == std::vector<BYTE>(alpha.begin(), alpha.end()); }));
    EXPECT_TRUE(has_line(a.module_log(), "A agent Synchronize 00000000"));
    EXPECT_EQ(b.state(), ryn::state_bits_standby);
    EXPECT_FALSE(has_line(b.module_log(), "A start")) << "a standby's modules do not run";

    // A dies; B, which heard it was active, notices after RetryCount x 2 x RetryDelay and takes over
    // (reason 4, automatic switch).
    ASSERT_TRUE(wait_until([&] { return b.peer_state() == ryn::state_bits_active; }));
    a.server->stop(SIGKILL);
    const auto killed = std::chrono::steady_clock::now();
    const auto settings_time = std::chrono::milliseconds(retry_count * 2 * retry_delay);
    // The margin is generous: the machine may be loaded. The time it took is recorded for the reader.
    ASSERT_TRUE(
        wait_until([&] { return has_line(b.module_log(), "A activate 4"); }, settings_time + peer_wait))
        << b.server->err() << testing::PrintToString(b.module_log());
    RecordProperty("takeover_ms", static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                                       std::chrono::steady_clock::now() - killed)
                                                       .count()));
    EXPECT_TRUE(has_line(b.module_log(), "A start"));
    EXPECT_TRUE(wait_until([&] { return b.state() == ryn::state_bits_active; }));
}

TEST_F(ryn_peers, a_starting_server_takes_a_synchronisation_from_the_moment_its_first_ping_goes_out) {
    // A peer that hears the server may synchronise it at once; one refused then would leave the standby
    // waiting for it at the reset marker. The test plays the peer: in the peer's namespace, it waits for
    // the first ping and connects to the synchronisation port the moment it arrives.
    configure(1, {});
    struct outcome {
        std::string failure;
        std::uint32_t answer = 0xFFFFFFFF;
    } seen;
    int ready[2];
    ASSERT_EQ(::pipe2(ready, O_CLOEXEC), 0);
    const ryn::link_options ports;
    std::thread peer_side([&, netns = m_peers[0].netns, here = m_peers[0].address,
                           server = m_peers[1].address] {
        const auto fail = [&](const char* what) {
            const int code = errno;
            seen.failure = std::string(what) + ": " + std::strerror(code);
        };
        const auto run = [&] {
            // The namespace is the thread's own: the test's other threads stay where they are.
            const file_descriptor ns(::open(("/run/netns/" + netns).c_str(), O_RDONLY | O_CLOEXEC));
            if (ns.get() < 0 || ::setns(ns.get(), CLONE_NEWNET) != 0)
                return fail("entering the peer's namespace");
            const file_descriptor pings(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
            const sockaddr_in local = ipv4(here, ports.ping_port);
            if (::bind(pings.get(), reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0)
                return fail("binding the ping port");
            // As long as the server's start-up may take.
            const timeval wait{.tv_sec = static_cast<time_t>(long_wait.count()), .tv_usec = 0};
            ::setsockopt(pings.get(), SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
            ::write(ready[1], "r", 1);
            char ping[1500];
            if (::recv(pings.get(), ping, sizeof ping, 0) < 0)
                return fail("waiting for the first ping");
            const file_descriptor sync(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
            ::setsockopt(sync.get(), SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
            const sockaddr_in to = ipv4(server, ports.sync_port);
            if (::connect(sync.get(), reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0)
                return fail("connecting to the synchronisation port");
            unsigned char answer[4];
            errno = 0;
            if (::recv(sync.get(), answer, sizeof answer, MSG_WAITALL) != 4)
                return fail("reading the answer");
            seen.answer =
                answer[0] | answer[1] << 8 | answer[2] << 16 | static_cast<std::uint32_t>(answer[3]) << 24;
        };
        run();
        ::close(ready[1]);
    });
    char byte = 0;
    const bool listening = ::read(ready[0], &byte, 1) == 1;
    ::close(ready[0]);
    if (listening)
        start(1);
    peer_side.join();
    ASSERT_TRUE(listening) << seen.failure;
    EXPECT_EQ(seen.failure, "");
    EXPECT_EQ(seen.answer, 0u) << "a standby answers S_OK to an incoming synchronisation";
}

TEST_F(ryn_peers, two_servers_activated_before_they_hear_each_other_both_end_in_contention) {
    configure(0, {.activate_server = u"1"});
    configure(1, {.activate_server = u"1"});
    // Apart first: each activates itself, alone.
    ASSERT_EQ(ip({"-n", m_peers[0].netns, "link", "set", m_peers[0].veth, "down"}).exit_code, 0);
    start(0);
    start(1);
    for (peer& p : m_peers)
        ASSERT_TRUE(wait_until([&] { return p.state() == ryn::state_bits_active; })) << p.server->err();

    ASSERT_EQ(ip({"-n", m_peers[0].netns, "link", "set", m_peers[0].veth, "up"}).exit_code, 0);
    for (peer& p : m_peers)
        EXPECT_TRUE(wait_until([&] { return p.state() == ryn::state_bits_contention; })) << p.server->err();
    // And they stay there: neither becomes active again by itself.
    for (peer& p : m_peers) {
        EXPECT_EQ(p.state(), ryn::state_bits_contention);
        EXPECT_TRUE(has_line(p.module_log(), "A deactivate 4"));
    }
}

// A standby busy with another incoming synchronisation when the active server's comes answers ERROR_BUSY;
// the active server tries again, and the standby restores it and follows the updates behind it instead of
// waiting at the reset marker.
TEST_F(ryn_peers, a_synchronisation_the_standby_was_too_busy_for_is_sent_again) {
    configure(0, {.was_active = true,
                  .auto_activate = true,
                  .data = u"alpha data",
                  .send_updates = u"3",
                  .synchronize_server = u"1"});
    configure(1, {.data = u"bravo data"});
    start(1);
    peer& a = m_peers[0];
    peer& b = m_peers[1];

    // The test takes B's one incoming slot from A's address before A's server runs.
    const ryn::link_options ports;
    int holder = -1;
    std::string failure;
    std::thread taker([&, netns = a.netns, from = a.address, to = b.address] {
        const file_descriptor ns(::open(("/run/netns/" + netns).c_str(), O_RDONLY | O_CLOEXEC));
        if (ns.get() < 0 || ::setns(ns.get(), CLONE_NEWNET) != 0) {
            failure = "entering A's namespace";
            return;
        }
        const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const sockaddr_in local = ipv4(from, 0);
        const sockaddr_in remote = ipv4(to, ports.sync_port);
        const timeval wait{.tv_sec = static_cast<time_t>(long_wait.count()), .tv_usec = 0};
        ::setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
        unsigned char answer[4] = {0xFF, 0xFF, 0xFF, 0xFF};
        if (::bind(s, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0 ||
            ::connect(s, reinterpret_cast<const sockaddr*>(&remote), sizeof remote) != 0 ||
            ::recv(s, answer, sizeof answer, MSG_WAITALL) != 4) {
            failure = std::string("taking the slot: ") + std::strerror(errno);
            ::close(s);
            return;
        }
        if (answer[0] | answer[1] | answer[2] | answer[3])
            failure = "the slot was not given";
        holder = s;
    });
    taker.join();
    ASSERT_EQ(failure, "");
    const file_descriptor held(holder);

    start(0);
    ASSERT_TRUE(wait_until([&] { return a.state() == ryn::state_bits_active; })) << a.server->err();
    EXPECT_TRUE(wait_until(
        [&] {
            return a.server->err().find("Redundancy: the synchronization to 10.231.0.2 is tried again") !=
                   std::string::npos;
        },
        peer_wait))
        << a.server->err();
    ::shutdown(held.get(), SHUT_RDWR); // the held transfer ends, cut before its size

    const std::vector<std::string> followed = {"A restore 1", "A apply 2 A1", "A apply 2 A2", "A apply 2 A3"};
    auto followed_lines = [&] {
        std::vector<std::string> seen;
        for (const std::string& line : b.module_log())
            if (line.rfind("A apply", 0) == 0 || line.rfind("A restore", 0) == 0)
                seen.push_back(line);
        return seen;
    };
    EXPECT_TRUE(wait_until([&] { return followed_lines().size() >= followed.size(); }))
        << testing::PrintToString(b.module_log()) << "\nA: " << a.server->err() << "\nB: " << b.server->err();
    EXPECT_EQ(followed_lines(), followed);
    EXPECT_EQ(b.state(), ryn::state_bits_standby);
}

// A status datagram sent from the standby's address that no server sends of itself (active without its
// was-active flag, state 3) is refused and traced by the active server, which stays active.
TEST_F(ryn_peers, an_active_server_refuses_a_status_no_peer_can_send) {
    configure(0, {.activate_server = u"1"});
    configure(1, {});
    start(0);
    start(1);
    peer& a = m_peers[0];
    ASSERT_TRUE(wait_until([&] { return a.state() == ryn::state_bits_active; })) << a.server->err();
    ASSERT_TRUE(wait_until([&] { return a.peer_state() == ryn::state_bits_standby; }));

    struct spoof_case {
        const char* name;
        std::uint32_t status;
        std::uint32_t flags;
    };
    const spoof_case cases[] = {{"active without the was-active flag", 0, 0}, {"state 3", 3, 1}};
    const ryn::link_options ports;
    const std::string refusal = "Redundancy: refused a status message from 10.231.0.2: ";
    auto refusals = [&] {
        const std::string err = a.server->err();
        std::size_t count = 0;
        for (std::size_t at = err.find(refusal); at != std::string::npos; at = err.find(refusal, at + 1))
            ++count;
        return count;
    };
    std::size_t seen = 0;
    for (const spoof_case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string failure;
        // Sent from inside the standby's namespace, from its address but another port.
        std::thread spoofer([&, netns = m_peers[1].netns, from = m_peers[1].address, to = a.address] {
            const file_descriptor ns(::open(("/run/netns/" + netns).c_str(), O_RDONLY | O_CLOEXEC));
            if (ns.get() < 0 || ::setns(ns.get(), CLONE_NEWNET) != 0) {
                failure = "entering the standby's namespace";
                return;
            }
            const file_descriptor s(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
            const sockaddr_in local = ipv4(from, 0);
            const sockaddr_in remote = ipv4(to, ports.ping_port);
            unsigned char datagram[32] = {0x29, 0x56, 0x37, 0x28, 0x43, 0x12, 0x27, 0x89};
            std::fill(datagram + 16, datagram + 20, 0xFF); // Priority
            for (int i = 0; i < 4; ++i) {
                datagram[20 + i] = static_cast<unsigned char>(c.status >> (8 * i));
                datagram[24 + i] = static_cast<unsigned char>(c.flags >> (8 * i));
            }
            if (::bind(s.get(), reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0 ||
                ::sendto(s.get(), datagram, sizeof datagram, 0, reinterpret_cast<const sockaddr*>(&remote),
                         sizeof remote) != sizeof datagram)
                failure = std::string("sending: ") + std::strerror(errno);
        });
        spoofer.join();
        ASSERT_EQ(failure, "");
        EXPECT_TRUE(wait_until([&] { return refusals() > seen; }, peer_wait)) << a.server->err();
        seen = refusals();
        EXPECT_EQ(a.state(), ryn::state_bits_active);
        EXPECT_EQ(a.peer_state(), ryn::state_bits_standby);
    }
    EXPECT_FALSE(has_line(a.module_log(), "A deactivate 4"));
}

} // namespace
} // namespace ryn_test
