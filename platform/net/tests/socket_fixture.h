// What the socket tests share: a started library and sockets on free ports of a loopback address of this
// process's own.
#pragma once

#include <win/winsock2.h>
#include <win/ws2tcpip.h>

#include <krx/testing/loopback.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace krx::net_test {

// This process's loopback address, in network order.
inline std::uint32_t own_address() {
    return htonl(krx::testing::own_loopback_block().network() + 1);
}

inline sockaddr_in loopback_address(USHORT port_host_order) {
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(port_host_order);
    sa.sin_addr.s_addr = own_address();
    return sa;
}

inline USHORT local_port(SOCKET s) {
    sockaddr_in sa{};
    int len = sizeof sa;
    if (getsockname(s, reinterpret_cast<sockaddr*>(&sa), &len) != 0)
        return 0;
    return ntohs(sa.sin_port);
}

// Every test runs with the library started and closes what it opens through the fixture.
class socket_test : public ::testing::Test {
protected:
    void SetUp() override {
        WSADATA data;
        ASSERT_EQ(WSAStartup(MAKEWORD(2, 2), &data), 0);
    }
    void TearDown() override {
        for (SOCKET s : m_sockets)
            closesocket(s);
        EXPECT_EQ(WSACleanup(), 0);
    }

    SOCKET track(SOCKET s) {
        if (s != INVALID_SOCKET)
            m_sockets.push_back(s);
        return s;
    }

    // A socket bound to the own address and a free port.
    SOCKET bound(int type, USHORT* port = nullptr) {
        SOCKET s = track(socket(AF_INET, type, 0));
        EXPECT_NE(s, INVALID_SOCKET);
        sockaddr_in sa = loopback_address(0);
        EXPECT_EQ(bind(s, reinterpret_cast<sockaddr*>(&sa), sizeof sa), 0) << WSAGetLastError();
        if (port)
            *port = local_port(s);
        return s;
    }

    SOCKET listener(USHORT* port) {
        SOCKET s = bound(SOCK_STREAM, port);
        EXPECT_EQ(listen(s, 10), 0) << WSAGetLastError();
        return s;
    }

    // A connected pair: client and the server's accepted socket.
    void connected_pair(SOCKET& client, SOCKET& server) {
        USHORT port = 0;
        SOCKET l = listener(&port);
        client = track(socket(AF_INET, SOCK_STREAM, IPPROTO_TCP));
        sockaddr_in to = loopback_address(port);
        ASSERT_EQ(connect(client, reinterpret_cast<sockaddr*>(&to), sizeof to), 0) << WSAGetLastError();
        server = track(accept(l, nullptr, nullptr));
        ASSERT_NE(server, INVALID_SOCKET) << WSAGetLastError();
    }

    int send_to(SOCKET s, USHORT port, const std::string& bytes) {
        sockaddr_in to = loopback_address(port);
        return sendto(s, bytes.data(), static_cast<int>(bytes.size()), 0, reinterpret_cast<sockaddr*>(&to),
                      sizeof to);
    }

    // Waits (generously) until the socket is readable.
    static bool readable(SOCKET s, long seconds = 10) {
        fd_set set;
        FD_ZERO(&set);
        FD_SET(s, &set);
        timeval tv{seconds, 0};
        return select(0, &set, nullptr, nullptr, &tv) == 1;
    }

private:
    std::vector<SOCKET> m_sockets;
};

} // namespace krx::net_test
