/*
 * Runs a trap_listener on a loopback address and sends it real traps with the snmptrap tool, then
 * compares the notifications handed to its handler with what was sent. The handler appends to a
 * list under a mutex, and the tests poll that list until enough has arrived, since reception runs
 * on the listener's own thread. Further tests cover stray datagrams, a port already taken, and the
 * order of begin_close, close and open on one listener. The last one calls map_v2_trap directly,
 * without a socket.
 */
#include <krx/snmp/trap_listener.h>

#include <gtest/gtest.h>
#include <krx/testing/eventually.h>
#include <krx/testing/loopback.h>

#include <chrono>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace std::chrono_literals;

namespace krx::snmp {
namespace {

// Loopback addresses of this process's own: the listener's, and the senders'.
const std::string own_1 = krx::testing::loopback_address(1);
const std::string own_5 = krx::testing::loopback_address(5);
const std::string own_6 = krx::testing::loopback_address(6);
const std::string own_7 = krx::testing::loopback_address(7);
const std::string own_8 = krx::testing::loopback_address(8);
const std::string own_9 = krx::testing::loopback_address(9);

class TrapListener : public ::testing::Test {
protected:
    void SetUp() override {
        if (::access("/usr/bin/snmptrap", X_OK) != 0)
            GTEST_SKIP() << "snmptrap is not installed";
        // Port 0 lets the system choose a free port; port() then tells which one, and snmptrap
        // needs it for the destination. The handler runs on the listener's thread, hence the lock.
        ASSERT_TRUE(m_listener.open(0, [this](const notification& n) {
            std::lock_guard lock(m_mutex);
            m_received.push_back(n);
        })) << m_listener.error();
        ASSERT_NE(m_listener.port(), 0);
    }

    // Sends with net-snmp's snmptrap from the address given, to the listener at own_1.
    void snmptrap(const std::string& from, const std::string& arguments) {
        std::string command = "MIBS= /usr/bin/snmptrap --clientaddr=" + from + " " + arguments;
        // The arguments must contain the word DEST, which stands where the address and port go, as
        // the port is known only at run time. Without it, replace would throw std::out_of_range.
        auto at = command.find("DEST");
        command.replace(at, 4, own_1 + ":" + std::to_string(m_listener.port()));
        // std::system returns only after snmptrap has exited, so successive calls send their traps
        // one after another.
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
    }

    // Waits for at least count notifications and returns a copy of all of them. If the wait runs
    // out it records a failure but still returns what is there, so callers must assert the size
    // before they index.
    std::vector<notification> received(std::size_t count) {
        EXPECT_TRUE(krx::testing::eventually([&] {
            std::lock_guard lock(m_mutex);
            return m_received.size() >= count;
        }));
        std::lock_guard lock(m_mutex);
        return m_received;
    }

    trap_listener m_listener;
    std::mutex m_mutex;
    std::vector<notification> m_received;
};

TEST_F(TrapListener, v1_and_v2c_traps_arrive_in_one_form) {
    // The first two fields are what is sent, the rest what the notification must hold.
    struct sent {
        std::string from;
        std::string arguments;
        int version;
        const char* community;
        const char* enterprise;
        const char* trap;
        long generic;
        long specific;
    };
    // A v1 enterprise trap becomes enterprise.0.specific: 4242.21 with specific 2 gives
    // 4242.21.0.2. The v2c cases go the other way: 4242.21.0.2 loses its last number and the zero
    // before it, while 4242.21.1.5 has no such zero and loses only the 5. In the last case generic
    // 3 becomes the standard trap ending in 3 + 1 = 4, and the enterprise stays as sent.
    const std::vector<sent> cases{
        {own_5,
         "-v1 -c alpha DEST .1.3.6.1.4.1.4242.21 " + own_5 + " 6 2 '' .1.3.6.1.4.1.4242.21.1.8.7.0 s ab", 1,
         "alpha", "1.3.6.1.4.1.4242.21", "1.3.6.1.4.1.4242.21.0.2", 6, 2},
        {own_6, "-v2c -c beta DEST '' .1.3.6.1.4.1.4242.21.0.2 .1.3.6.1.4.1.4242.21.1.8.7.0 s ab", 2, "beta",
         "1.3.6.1.4.1.4242.21", "1.3.6.1.4.1.4242.21.0.2", 6, 2},
        {own_7, "-v2c -c beta DEST '' .1.3.6.1.4.1.4242.21.1.5 .1.3.6.1.4.1.4242.21.1.8.7.0 s ab", 2, "beta",
         "1.3.6.1.4.1.4242.21.1", "1.3.6.1.4.1.4242.21.1.5", 6, 5},
        {own_8,
         "-v1 -c gamma DEST .1.3.6.1.4.1.4242.18 " + own_8 + " 3 0 '' .1.3.6.1.4.1.4242.21.1.8.7.0 s ab", 1,
         "gamma", "1.3.6.1.4.1.4242.18", "1.3.6.1.6.3.1.1.5.4", 3, 0},
    };
    for (const auto& c : cases)
        snmptrap(c.from, c.arguments);
    auto traps = received(cases.size());
    ASSERT_EQ(traps.size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].arguments);
        const auto& n = traps[i];
        EXPECT_EQ(n.version, cases[i].version);
        // The sender is kept in host byte order, while inet_addr gives network order.
        EXPECT_EQ(n.sender, ntohl(inet_addr(cases[i].from.c_str())));
        EXPECT_EQ(n.community, cases[i].community);
        EXPECT_EQ(to_string(n.enterprise), cases[i].enterprise);
        EXPECT_EQ(to_string(n.trap), cases[i].trap);
        EXPECT_EQ(n.generic, cases[i].generic);
        EXPECT_EQ(n.specific, cases[i].specific);
        // The v2c leading sysUpTime.0 and snmpTrapOID.0 are not passed on.
        ASSERT_EQ(n.bindings.size(), 1u);
        EXPECT_EQ(to_string(n.bindings[0].name), "1.3.6.1.4.1.4242.21.1.8.7.0");
        EXPECT_EQ(n.bindings[0].octets, "ab");
    }
}

TEST_F(TrapListener, other_datagrams_are_dropped_and_reception_goes_on) {
    int s = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = inet_addr(own_1.c_str());
    to.sin_port = htons(m_listener.port());
    for (std::string junk :
         {std::string("not a message"), std::string("\x30\x03\x02\x01\x01", 5), std::string()})
        ::sendto(s, junk.data(), junk.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    ::close(s);
    // A valid trap sent after the stray datagrams serves as the marker: once it arrives as the
    // only notification, the earlier ones were dropped and the listener is still receiving.
    snmptrap(own_9, "-v2c -c x DEST '' .1.3.6.1.4.1.4242.21.0.2");
    auto traps = received(1);
    ASSERT_EQ(traps.size(), 1u);
    EXPECT_EQ(traps[0].sender, ntohl(inet_addr(own_9.c_str())));
}

TEST_F(TrapListener, a_port_in_use_is_refused_with_its_reason) {
    trap_listener second;
    // The fixture's listener still holds this port, so open must return false, name the port in
    // its error and leave port() at 0.
    EXPECT_FALSE(second.open(m_listener.port(), [](const notification&) {}));
    EXPECT_NE(second.error().find(std::to_string(m_listener.port())), std::string::npos) << second.error();
    EXPECT_EQ(second.port(), 0);
}

TEST_F(TrapListener, close_returns_once_the_thread_has_ended) {
    m_listener.close();
    EXPECT_EQ(m_listener.port(), 0);
    // Closing twice, and reopening, are fine.
    m_listener.close();
    ASSERT_TRUE(m_listener.open(0, [](const notification&) {}));
}

// Tells whether the port can be bound at this moment. The zeroed address means all interfaces, so
// a socket holding the port on a single loopback address makes the bind fail too. The probe closes
// its own socket before returning, or it would occupy the port itself.
bool udp_port_free(std::uint16_t port) {
    int s = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    const bool bound = ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    ::close(s);
    return bound;
}

TEST_F(TrapListener, a_begun_close_frees_the_port_as_the_thread_ends_and_the_port_opens_again) {
    // Taken before closing, because port() is 0 once the listener is closed.
    const std::uint16_t port = m_listener.port();
    m_listener.begin_close();
    // Nobody waits for the thread: it gives the port up itself.
    EXPECT_TRUE(krx::testing::eventually([&] { return udp_port_free(port); }));
    // A close is still valid after begin_close, even when the thread has already given up the
    // port.
    m_listener.close();
    EXPECT_EQ(m_listener.port(), 0);

    // A begun close followed straight by an open: the open waits for the old thread and binds the port.
    ASSERT_TRUE(m_listener.open(port, [this](const notification& n) {
        std::lock_guard lock(m_mutex);
        m_received.push_back(n);
    })) << m_listener.error();
    // No wait comes between this and the next open, so the old thread may still hold the port when
    // open is called.
    m_listener.begin_close();
    ASSERT_TRUE(m_listener.open(port, [this](const notification& n) {
        std::lock_guard lock(m_mutex);
        m_received.push_back(n);
    })) << m_listener.error();
    snmptrap(own_9, "-v2c -c x DEST '' .1.3.6.1.4.1.4242.21.0.2");
    auto traps = received(1);
    ASSERT_EQ(traps.size(), 1u);
    EXPECT_EQ(traps[0].sender, ntohl(inet_addr(own_9.c_str())));
}

TEST(MapV2Trap, gives_the_v1_enterprise_generic_and_specific) {
    struct mapped {
        const char* trap;
        const char* trap_enterprise;
        const char* enterprise;
        long generic;
        long specific;
    };
    // A last number of 1 to 6 under 1.3.6.1.6.3.1.1.5 is a standard trap, and generic is one less:
    // 3 gives 2, with specific 0. The 7 lies outside that range, so it becomes generic 6 with
    // specific 7. The enterprise comes from the trap's own name unless one is passed in, as in the
    // fourth case.
    const std::vector<mapped> cases{
        {"1.3.6.1.4.1.9.21.0.2", nullptr, "1.3.6.1.4.1.9.21", 6, 2},
        {"1.3.6.1.4.1.9.21.1.7", nullptr, "1.3.6.1.4.1.9.21.1", 6, 7},
        {"1.3.6.1.6.3.1.1.5.1", nullptr, "1.3.6.1.6.3.1.1.5", 0, 0},
        {"1.3.6.1.6.3.1.1.5.3", "1.3.6.1.4.1.9.21", "1.3.6.1.4.1.9.21", 2, 0},
        {"1.3.6.1.6.3.1.1.5.7", nullptr, "1.3.6.1.6.3.1.1.5", 6, 7},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.trap);
        notification n;
        oid trap_enterprise = c.trap_enterprise ? parse_oid(c.trap_enterprise) : oid{};
        // A null pointer means that the trap carried no enterprise, which is why the empty oid is
        // not passed in its place.
        map_v2_trap(parse_oid(c.trap), c.trap_enterprise ? &trap_enterprise : nullptr, n);
        EXPECT_EQ(to_string(n.enterprise), c.enterprise);
        EXPECT_EQ(n.generic, c.generic);
        EXPECT_EQ(n.specific, c.specific);
    }
}

} // namespace
} // namespace krx::snmp
