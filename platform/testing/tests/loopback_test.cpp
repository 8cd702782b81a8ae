#include <krx/testing/loopback.h>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <set>
#include <stdexcept>
#include <string>

namespace {

// A child that claims its block and holds it until the returned pipe closes: fork before this process
// claims one, as the claim is inherited. A later holder inherits the earlier ones' pipes: end them in
// reverse.
struct holder {
    pid_t pid = -1;
    int release = -1;
    std::string address;
};

holder start_holder() {
    int out[2], in[2];
    EXPECT_EQ(::pipe(out), 0);
    EXPECT_EQ(::pipe(in), 0);
    holder h;
    h.pid = ::fork();
    if (h.pid == 0) {
        ::close(in[1]);
        std::string address = krx::testing::loopback_address(1);
        (void)!::write(out[1], address.data(), address.size());
        ::close(out[1]);
        char c;
        (void)!::read(in[0], &c, 1);
        ::_exit(0);
    }
    ::close(out[1]);
    ::close(in[0]);
    char text[32] = {};
    ssize_t n = ::read(out[0], text, sizeof text - 1);
    ::close(out[0]);
    h.release = in[1];
    h.address.assign(text, n > 0 ? n : 0);
    return h;
}

void end_holder(const holder& h) {
    ::close(h.release);
    ::waitpid(h.pid, nullptr, 0);
}

TEST(loopback, processes_running_at_once_hold_blocks_of_their_own_that_they_can_bind) {
    holder a = start_holder(), b = start_holder();
    ASSERT_EQ(a.address.rfind("127.", 0), 0u) << a.address;
    EXPECT_NE(a.address, b.address);
    std::string mine = krx::testing::loopback_address(1);
    EXPECT_NE(mine, a.address);
    EXPECT_NE(mine, b.address);
    end_holder(b);
    end_holder(a);
    EXPECT_EQ(krx::testing::loopback_address(1), mine) << "the block is the process's for its life";
    EXPECT_EQ(krx::testing::loopback_address(254).substr(0, mine.size() - 1),
              mine.substr(0, mine.size() - 1));

    int s = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    ASSERT_EQ(::inet_pton(AF_INET, krx::testing::loopback_address(254).c_str(), &addr.sin_addr), 1);
    EXPECT_EQ(::bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ::close(s);
}

TEST(loopback, host_numbers_outside_the_block_are_refused) {
    for (int host : {0, 255, -1})
        EXPECT_THROW(krx::testing::loopback_address(host), std::invalid_argument) << host;
}

// Ports below the dynamic range, never the same one twice in a process, and bindable on an own address.
TEST(loopback, free_udp_ports_lie_below_the_dynamic_range_and_differ) {
    unsigned first_dynamic = 32768;
    std::ifstream("/proc/sys/net/ipv4/ip_local_port_range") >> first_dynamic;
    std::set<std::uint16_t> ports;
    for (int i = 0; i < 50; ++i) {
        const std::uint16_t port = krx::testing::free_udp_port();
        EXPECT_GE(port, 1024u);
        EXPECT_LT(port, first_dynamic);
        EXPECT_TRUE(ports.insert(port).second) << port;
    }
    int s = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(*ports.begin());
    ASSERT_EQ(::inet_pton(AF_INET, krx::testing::loopback_address(3).c_str(), &addr.sin_addr), 1);
    EXPECT_EQ(::bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ::close(s);
}

// Two processes running at once never get the same port, even though each checks only that no socket holds
// it: a port one binds on every address would keep the other from binding it on its own block.
TEST(loopback, processes_running_at_once_are_given_ports_of_their_own) {
    constexpr int count = 500; // random picks of this many would meet several times
    int out[2], in[2];
    ASSERT_EQ(::pipe(out), 0);
    ASSERT_EQ(::pipe(in), 0);
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(in[1]);
        std::uint16_t ports[count];
        for (auto& port : ports)
            port = krx::testing::free_udp_port();
        (void)!::write(out[1], ports, sizeof ports);
        ::close(out[1]);
        char c;
        (void)!::read(in[0], &c, 1); // held until the parent has taken its own
        ::_exit(0);
    }
    ::close(out[1]);
    ::close(in[0]);
    std::uint16_t theirs[count] = {};
    std::size_t got = 0;
    while (got < sizeof theirs) {
        const ssize_t n = ::read(out[0], reinterpret_cast<char*>(theirs) + got, sizeof theirs - got);
        if (n <= 0)
            break;
        got += static_cast<std::size_t>(n);
    }
    ::close(out[0]);
    ASSERT_EQ(got, sizeof theirs);
    const std::set<std::uint16_t> child_ports(std::begin(theirs), std::end(theirs));
    int shared = 0;
    for (int i = 0; i < count; ++i)
        shared += child_ports.count(krx::testing::free_udp_port()) ? 1 : 0;
    ::close(in[1]);
    ::waitpid(child, nullptr, 0);
    EXPECT_EQ(shared, 0);
}

} // namespace
