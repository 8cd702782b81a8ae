#include <xolm/unit/udp_socket.h>

#include <foundation/win32/error.h>

#include <gtest/gtest.h>

#include <array>
#include <vector>

using tarnwick::mcm::ipv4_address;
using tarnwick::mcm::udp_socket;

namespace {

using bytes = std::vector<std::uint8_t>;

// Two sockets on loopback, the second bound to its own port.
class udp_socket_test : public ::testing::Test {
protected:
    void SetUp() override {
        m_sender.open();
        m_sender.bind(ipv4_address(INADDR_LOOPBACK, 0));
        m_receiver.open();
        m_receiver.bind(ipv4_address(INADDR_LOOPBACK, 0));
        m_sender.set_destination(m_receiver.local_address());
    }

    udp_socket m_sender;
    udp_socket m_receiver;
};

TEST_F(udp_socket_test, a_datagram_arrives_whole_with_its_sender) {
    const bytes sent = {0x00, 'G', 0x01, 0x02};
    m_sender.send_to(sent);
    ASSERT_TRUE(m_receiver.wait_readable(2000));
    std::array<std::uint8_t, 16> room{};
    const auto got = m_receiver.receive_from(room.data(), room.size());
    EXPECT_EQ(bytes(room.begin(), room.begin() + static_cast<std::ptrdiff_t>(got.length)), sent);
    EXPECT_EQ(got.sender.sin_port, m_sender.local_address().sin_port);
    EXPECT_EQ(ntohl(got.sender.sin_addr.s_addr), INADDR_LOOPBACK);
}

TEST_F(udp_socket_test, an_oversize_datagram_fails_alone_and_the_next_arrives_whole) {
    const bytes large(1537, 0x41);
    const bytes small = {0x00, 'E'};
    m_sender.send_to(large);
    m_sender.send_to(small);
    std::array<std::uint8_t, 1536> room{};
    ASSERT_TRUE(m_receiver.wait_readable(2000));
    try {
        m_receiver.receive_from(room.data(), room.size());
        ADD_FAILURE() << "an oversize datagram was taken";
    } catch (const win32::error& e) {
        EXPECT_EQ(e.code, static_cast<DWORD>(WSAEMSGSIZE));
    }
    ASSERT_TRUE(m_receiver.wait_readable(2000));
    EXPECT_EQ(m_receiver.receive_from(room.data(), room.size()).length, 2u);
}

TEST_F(udp_socket_test, nothing_waiting_is_a_short_wait_and_an_empty_receive) {
    EXPECT_FALSE(m_receiver.wait_readable(0));
    EXPECT_FALSE(m_receiver.wait_readable(20));
    ULONG non_blocking = 1;
    ASSERT_EQ(ioctlsocket(m_receiver.handle(), FIONBIO, &non_blocking), 0);
    std::array<std::uint8_t, 8> room{};
    EXPECT_FALSE(m_receiver.receive_from(room.data(), room.size()).taken);
    m_sender.send_to({});
    ASSERT_TRUE(m_receiver.wait_readable(2000));
    const auto empty = m_receiver.receive_from(room.data(), room.size());
    EXPECT_TRUE(empty.taken);
    EXPECT_EQ(empty.length, 0u);
}

TEST(udp_socket, each_open_socket_holds_one_use_of_the_library) {
    const LONG before = krx::socket_holder::users();
    {
        udp_socket a;
        a.open();
        udp_socket b;
        b.open();
        EXPECT_EQ(krx::socket_holder::users(), before + 2);
        a.close();
        a.close();
        EXPECT_EQ(krx::socket_holder::users(), before + 1);
    }
    EXPECT_EQ(krx::socket_holder::users(), before);
}

} // namespace
