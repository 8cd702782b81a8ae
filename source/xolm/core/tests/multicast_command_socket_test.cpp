#include <xolm/core/multicast_command_socket.h>

#include <xolm/core/settings.h>

#include <foundation/win32/error.h>
#include <win/ws2tcpip.h>

#include <gtest/gtest.h>

using tarnwick::mcm::multicast_command_socket;

namespace {

std::uint32_t option(const multicast_command_socket& s, int name) {
    std::uint32_t value = 0;
    int size = sizeof value;
    EXPECT_EQ(getsockopt(s.handle(), IPPROTO_IP, name, reinterpret_cast<char*>(&value), &size), 0);
    return value;
}

class multicast_command_socket_test : public ::testing::Test {
protected:
    void SetUp() override {
        tarnwick::settings::set_base_port(49152);
        tarnwick::settings::set_tx_multicast_address(0xEF040506); // 239.4.5.6
        tarnwick::settings::set_local_address(INADDR_LOOPBACK);
    }
    void TearDown() override {
        tarnwick::settings::set_mcm_tos_value(0);
        tarnwick::settings::set_local_address(0);
    }
};

TEST_F(multicast_command_socket_test, sends_to_the_group_at_base_port_plus_2_with_its_options) {
    const struct { std::uint8_t tos; } rows[] = {{0}, {0x28}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.tos);
        tarnwick::settings::set_mcm_tos_value(row.tos);
        multicast_command_socket s;
        s.open();
        EXPECT_EQ(ntohl(s.destination().sin_addr.s_addr), 0xEF040506u);
        EXPECT_EQ(ntohs(s.destination().sin_port), 49154);
        EXPECT_EQ(option(s, IP_MULTICAST_TTL), 200u);
        EXPECT_EQ(ntohl(option(s, IP_MULTICAST_IF)), INADDR_LOOPBACK);
        EXPECT_EQ(option(s, IP_TOS), row.tos);
        EXPECT_NE(s.local_address().sin_port, 0) << "bound to an ephemeral port for the replies";
    }
}

TEST_F(multicast_command_socket_test, a_failing_option_closes_the_socket_and_gives_back_its_use) {
    // An interface address that no interface of the machine has.
    tarnwick::settings::set_local_address(0xC0000201); // 192.0.2.1
    const LONG before = krx::socket_holder::users();
    multicast_command_socket s;
    EXPECT_THROW(s.open(), win32::error);
    EXPECT_FALSE(s.is_open());
    EXPECT_EQ(krx::socket_holder::users(), before);
}

} // namespace
