/*
 * Checks the Winsock calls on loopback for their results, their error codes and the state they
 * leave behind. The startup tests do without the fixture because they count starts and cleanups
 * themselves; the others run inside it, with the library started and tracked sockets closed at the
 * end. Peers are either a second socket of the library or the raw functions, which give input that
 * the library did not produce. Many checks come in pairs, a failing call and then WSAGetLastError,
 * and no other socket call may stand between the two. Tables of rows cover the cases that differ
 * only in arguments and expected error.
 */
#include "raw_peer.h"
#include "socket_fixture.h"

#include <atomic>
#include <cstring>
#include <functional>
#include <thread>

namespace krx::net_test {
namespace {

using sockets = socket_test;

// Relies on no start being counted on entry, which is why it is a plain TEST: the fixture's SetUp
// would already have started the library.
TEST(startup, calls_need_the_library_started_and_the_last_cleanup_closes_what_is_open) {
    EXPECT_EQ(socket(AF_INET, SOCK_DGRAM, 0), INVALID_SOCKET);
    EXPECT_EQ(WSAGetLastError(), WSANOTINITIALISED);
    EXPECT_EQ(WSACleanup(), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSANOTINITIALISED);

    WSADATA data;
    ASSERT_EQ(WSAStartup(MAKEWORD(2, 2), &data), 0);
    // The second start raises the count to 2. The first cleanup lowers it to 1 and leaves the
    // sockets usable; the next one lowers it to 0 and closes the socket opened in between.
    ASSERT_EQ(WSAStartup(MAKEWORD(2, 0), &data), 0);
    SOCKET s = socket(AF_INET, SOCK_DGRAM, 0);
    ASSERT_NE(s, INVALID_SOCKET);
    ASSERT_EQ(WSACleanup(), 0);
    EXPECT_EQ(closesocket(s), 0) << "one start is still counted";
    s = socket(AF_INET, SOCK_DGRAM, 0);
    ASSERT_NE(s, INVALID_SOCKET);
    ASSERT_EQ(WSACleanup(), 0);

    // Started again so that closesocket gets as far as looking for the socket. Without a start it
    // would fail with WSANOTINITIALISED and say nothing about the socket.
    ASSERT_EQ(WSAStartup(MAKEWORD(2, 2), &data), 0);
    EXPECT_EQ(closesocket(s), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAENOTSOCK) << "the last cleanup closed it";
    EXPECT_EQ(WSACleanup(), 0);
}

// MAKEWORD takes the major version first. A request above 2.2, such as 3.1, is granted as 2.2; a
// supported one is granted as asked; 1.0 and 0.9 are refused.
TEST(startup, versions) {
    struct row {
        WORD requested;
        int result;
        WORD granted;
    } rows[] = {
        {MAKEWORD(2, 2), 0, MAKEWORD(2, 2)},     {MAKEWORD(2, 0), 0, MAKEWORD(2, 0)},
        {MAKEWORD(3, 1), 0, MAKEWORD(2, 2)},     {MAKEWORD(1, 1), 0, MAKEWORD(1, 1)},
        {MAKEWORD(1, 0), WSAVERNOTSUPPORTED, 0}, {MAKEWORD(0, 9), WSAVERNOTSUPPORTED, 0},
    };
    for (const row& r : rows) {
        WSADATA data;
        ASSERT_EQ(WSAStartup(r.requested, &data), r.result) << std::hex << r.requested;
        // The highest version is filled in even when the request is refused, so a caller can see
        // what it could have asked for.
        EXPECT_EQ(data.wHighVersion, MAKEWORD(2, 2));
        // A refused start is not counted, so it must not be paired with a cleanup.
        if (r.result == 0) {
            EXPECT_EQ(data.wVersion, r.granted);
            EXPECT_EQ(WSACleanup(), 0);
        }
    }
    EXPECT_EQ(WSAStartup(MAKEWORD(2, 2), nullptr), WSAEFAULT);
}

TEST_F(sockets, udp_round_trip_reports_the_sender) {
    USHORT a_port = 0, b_port = 0;
    SOCKET a = bound(SOCK_DGRAM, &a_port);
    SOCKET b = bound(SOCK_DGRAM, &b_port);
    ASSERT_EQ(send_to(a, b_port, "ping"), 4);

    char buffer[64];
    sockaddr_in from{};
    // Goes in as the size of the address buffer and comes back as the size of the address written.
    int fromlen = sizeof from;
    ASSERT_EQ(recvfrom(b, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &fromlen), 4);
    EXPECT_EQ(std::string(buffer, 4), "ping");
    EXPECT_EQ(fromlen, static_cast<int>(sizeof from));
    EXPECT_EQ(from.sin_family, AF_INET);
    EXPECT_EQ(ntohs(from.sin_port), a_port);
    EXPECT_EQ(from.sin_addr.s_addr, own_address());
    EXPECT_EQ(from.sin_addr.S_un.S_un_b.s_b1, 127);

    // And back, through a connected socket.
    sockaddr_in to = loopback_address(a_port);
    // Connecting a datagram socket exchanges nothing; it fixes the destination, so that send works
    // without an address.
    ASSERT_EQ(connect(b, reinterpret_cast<sockaddr*>(&to), sizeof to), 0);
    ASSERT_EQ(send(b, "pong!", 5, 0), 5);
    ASSERT_EQ(recv(a, buffer, sizeof buffer, 0), 5);
    EXPECT_EQ(std::string(buffer, 5), "pong!");
}

TEST_F(sockets, an_oversize_datagram_is_reported_and_the_next_one_arrives_whole) {
    USHORT port = 0;
    SOCKET s = bound(SOCK_DGRAM, &port);
    // The byte pattern repeats only after 256 bytes, because 7 and 256 have no common factor. A
    // start that is shifted by a few bytes therefore fails the comparison below.
    std::string big(2000, '\0');
    for (std::size_t i = 0; i < big.size(); ++i)
        big[i] = static_cast<char>(i * 7);
    std::string next(1536, 'n');
    ASSERT_TRUE(raw_send_datagram(port, big));
    ASSERT_TRUE(raw_send_datagram(port, next));

    // 16 bytes more than the receive is told about, filled with 0x55 as a guard. The datagram's
    // byte 1536 is 1536 * 7 = 10752, a multiple of 256 and so 0, which means that writing one byte
    // too far would change the guard.
    char buffer[1536 + 16];
    std::memset(buffer, 0x55, sizeof buffer);
    sockaddr_in from{};
    int fromlen = sizeof from;
    // The call fails, and yet the start of the data and the sender's address have to be filled in.
    EXPECT_EQ(recvfrom(s, buffer, 1536, 0, reinterpret_cast<sockaddr*>(&from), &fromlen), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAEMSGSIZE);
    EXPECT_EQ(std::memcmp(buffer, big.data(), 1536), 0) << "the buffer holds the datagram's start";
    EXPECT_EQ(static_cast<unsigned char>(buffer[1536]), 0x55) << "nothing past the buffer";
    EXPECT_EQ(from.sin_addr.s_addr, own_address());

    std::memset(buffer, 0, sizeof buffer);
    // The 464 bytes that did not fit are gone, so this receive starts with the next datagram. That
    // one fills the length of 1536 exactly, which is not oversize.
    ASSERT_EQ(recvfrom(s, buffer, 1536, 0, nullptr, nullptr), 1536);
    EXPECT_EQ(std::string(buffer, 1536), next);
}

TEST_F(sockets, a_peeked_oversize_datagram_stays_queued) {
    USHORT port = 0;
    SOCKET s = bound(SOCK_DGRAM, &port);
    ASSERT_TRUE(raw_send_datagram(port, "0123456789"));
    char buffer[16];
    // 4 bytes of 10 give the same error as a real receive, but with MSG_PEEK the datagram has to
    // stay whole for the receive that follows.
    EXPECT_EQ(recv(s, buffer, 4, MSG_PEEK), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAEMSGSIZE);
    ASSERT_EQ(recv(s, buffer, sizeof buffer, 0), 10);
    EXPECT_EQ(std::string(buffer, 10), "0123456789");
}

// Each value is a 4-byte DWORD, also for options that a system keeps in one byte, and time-outs
// are in milliseconds. Buffer sizes have to come back exactly as set, 65536 as 65536, whatever
// figure the system uses internally.
TEST_F(sockets, options_read_back_what_was_set) {
    struct row {
        const char* what;
        int type, level, name;
        DWORD value;
    } rows[] = {
        {"SO_REUSEADDR", SOCK_DGRAM, SOL_SOCKET, SO_REUSEADDR, 1},
        {"SO_BROADCAST", SOCK_DGRAM, SOL_SOCKET, SO_BROADCAST, 1},
        {"SO_RCVBUF", SOCK_DGRAM, SOL_SOCKET, SO_RCVBUF, 65536},
        {"SO_SNDBUF", SOCK_STREAM, SOL_SOCKET, SO_SNDBUF, 32768},
        {"SO_RCVTIMEO", SOCK_DGRAM, SOL_SOCKET, SO_RCVTIMEO, 1500},
        {"SO_SNDTIMEO", SOCK_STREAM, SOL_SOCKET, SO_SNDTIMEO, 2500},
        {"IP_TOS", SOCK_DGRAM, IPPROTO_IP, IP_TOS, 0xB8},
        {"IP_TOS", SOCK_DGRAM, IPPROTO_IP, IP_TOS, 0x28},
        {"IP_TTL", SOCK_DGRAM, IPPROTO_IP, IP_TTL, 33},
        {"IP_MULTICAST_TTL", SOCK_DGRAM, IPPROTO_IP, IP_MULTICAST_TTL, 200},
        {"IP_MULTICAST_LOOP", SOCK_DGRAM, IPPROTO_IP, IP_MULTICAST_LOOP, 0},
        {"IP_MULTICAST_IF", SOCK_DGRAM, IPPROTO_IP, IP_MULTICAST_IF, htonl(INADDR_LOOPBACK)},
        {"TCP_NODELAY", SOCK_STREAM, IPPROTO_TCP, TCP_NODELAY, 1},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        SOCKET s = track(socket(AF_INET, r.type, 0));
        ASSERT_EQ(setsockopt(s, r.level, r.name, reinterpret_cast<const char*>(&r.value), sizeof r.value), 0)
            << WSAGetLastError();
        // Filled with a pattern so that a partial write shows. If only one byte were written for
        // IP_MULTICAST_LOOP, the result would be 0xDEADBE00 on a little-endian machine and not 0.
        DWORD read = 0xDEADBEEF;
        int len = sizeof read;
        ASSERT_EQ(getsockopt(s, r.level, r.name, reinterpret_cast<char*>(&read), &len), 0)
            << WSAGetLastError();
        EXPECT_EQ(len, 4);
        EXPECT_EQ(read, r.value);
    }
}

// An unknown name at a known level gives WSAENOPROTOOPT, while an unknown level gives WSAEINVAL. A
// length too short for the value is WSAEFAULT, both when setting and when reading.
TEST_F(sockets, option_errors) {
    SOCKET udp = track(socket(AF_INET, SOCK_DGRAM, 0));
    DWORD value = 1;
    const char* v = reinterpret_cast<const char*>(&value);
    struct row {
        const char* what;
        int level, name, len;
        int error;
    } rows[] = {
        {"unknown socket option", SOL_SOCKET, 0x7777, 4, WSAENOPROTOOPT},
        {"unknown IP option", IPPROTO_IP, 99, 4, WSAENOPROTOOPT},
        {"unknown level", 1234, SO_BROADCAST, 4, WSAEINVAL},
        {"short value", IPPROTO_IP, IP_TOS, 2, WSAEFAULT},
        {"TCP option on UDP", IPPROTO_TCP, TCP_NODELAY, 4, WSAENOPROTOOPT},
        {"SO_ERROR cannot be set", SOL_SOCKET, SO_ERROR, 4, WSAENOPROTOOPT},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        EXPECT_EQ(setsockopt(udp, r.level, r.name, v, r.len), SOCKET_ERROR);
        EXPECT_EQ(WSAGetLastError(), r.error);
    }
    // The length passed in is the size of the buffer, here 2 bytes for a 4-byte value.
    char small[2];
    int len = sizeof small;
    EXPECT_EQ(getsockopt(udp, IPPROTO_IP, IP_TOS, small, &len), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAEFAULT);
}

TEST_F(sockets, type_of_service_reaches_the_wire) {
    raw_udp_receiver receiver;
    // Not bound by the test; the first send gives the socket a port.
    SOCKET s = track(socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP));
    DWORD tos = 0xB8;
    ASSERT_EQ(setsockopt(s, IPPROTO_IP, IP_TOS, reinterpret_cast<const char*>(&tos), sizeof tos), 0);
    ASSERT_EQ(send_to(s, receiver.port(), "tos"), 3);
    auto got = receiver.receive(60000);
    // Has to be an ASSERT, since the lines below read the optional's content.
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(got->bytes, "tos");
    EXPECT_EQ(got->tos, 0xB8);
}

TEST_F(sockets, a_receive_time_out_is_wsaetimedout) {
    SOCKET s = bound(SOCK_DGRAM);
    // Winsock takes this time-out as a DWORD in milliseconds, not as a timeval.
    DWORD ms = 100;
    ASSERT_EQ(setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&ms), sizeof ms), 0);
    char buffer[8];
    EXPECT_EQ(recv(s, buffer, sizeof buffer, 0), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAETIMEDOUT);
}

TEST_F(sockets, select_times_out_then_reports_only_the_ready_socket) {
    USHORT port = 0;
    SOCKET quiet = bound(SOCK_DGRAM);
    SOCKET busy = bound(SOCK_DGRAM, &port);

    fd_set set;
    FD_ZERO(&set);
    FD_SET(quiet, &set);
    FD_SET(busy, &set);
    FD_SET(busy, &set); // once only
    EXPECT_EQ(set.fd_count, 2u);
    timeval tv{0, 50000};
    // A select that times out empties the set it was given. That is why the set is built again
    // before the next call.
    EXPECT_EQ(select(0, &set, nullptr, nullptr, &tv), 0);
    EXPECT_EQ(set.fd_count, 0u);

    ASSERT_TRUE(raw_send_datagram(port, "x"));
    FD_ZERO(&set);
    FD_SET(quiet, &set);
    FD_SET(busy, &set);
    // The quiet socket is put into the write set as well, so one call has a ready socket in each
    // of two sets.
    fd_set writable;
    FD_ZERO(&writable);
    FD_SET(quiet, &writable);
    timeval generous{10, 0};
    // The result counts ready entries over both sets: busy as readable and quiet as writable make
    // 2.
    EXPECT_EQ(select(0, &set, &writable, nullptr, &generous), 2);
    EXPECT_EQ(set.fd_count, 1u);
    EXPECT_TRUE(FD_ISSET(busy, &set));
    EXPECT_FALSE(FD_ISSET(quiet, &set));
    EXPECT_TRUE(FD_ISSET(quiet, &writable)) << "a datagram socket can always send";

    FD_CLR(busy, &set);
    EXPECT_EQ(set.fd_count, 0u);
}

TEST_F(sockets, select_argument_errors) {
    fd_set empty;
    FD_ZERO(&empty);
    timeval tv{0, 0};
    // Winsock refuses a select without a single socket, so it cannot serve as a plain sleep.
    EXPECT_EQ(select(0, &empty, nullptr, nullptr, &tv), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAEINVAL);

    fd_set unknown;
    FD_ZERO(&unknown);
    // A Winsock fd_set is an array of handles with a count, not a bit field, so a large handle
    // value can be stored without running past its end.
    FD_SET(static_cast<SOCKET>(12345), &unknown);
    EXPECT_EQ(select(0, &unknown, nullptr, nullptr, &tv), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAENOTSOCK);
}

// Linux poll reports a hang-up for a stream socket that was never connected. That state must not
// come out as readable or writable here.
TEST_F(sockets, an_unconnected_stream_is_not_ready) {
    SOCKET s = track(socket(AF_INET, SOCK_STREAM, 0));
    fd_set readable_set, writable_set;
    FD_ZERO(&readable_set);
    FD_ZERO(&writable_set);
    FD_SET(s, &readable_set);
    FD_SET(s, &writable_set);
    timeval tv{0, 50000};
    EXPECT_EQ(select(0, &readable_set, &writable_set, nullptr, &tv), 0);
}

TEST_F(sockets, tcp_connect_accept_send_receive_and_close) {
    USHORT port = 0;
    SOCKET l = listener(&port);
    SOCKET client = track(socket(AF_INET, SOCK_STREAM, IPPROTO_TCP));
    sockaddr_in to = loopback_address(port);
    // The system completes the connection into the listener's backlog, so a blocking connect
    // returns before accept is called and one thread is enough for both ends.
    ASSERT_EQ(connect(client, reinterpret_cast<sockaddr*>(&to), sizeof to), 0) << WSAGetLastError();

    ASSERT_TRUE(readable(l)) << "a pending connection makes the listener readable";
    sockaddr_in peer{};
    int peerlen = sizeof peer;
    SOCKET server = track(accept(l, reinterpret_cast<sockaddr*>(&peer), &peerlen));
    ASSERT_NE(server, INVALID_SOCKET) << WSAGetLastError();
    // The address that accept returns has to be the client's own local end, which is checked from
    // the client's side.
    EXPECT_EQ(ntohs(peer.sin_port), local_port(client));
    sockaddr_in client_at{};
    int client_length = sizeof client_at;
    ASSERT_EQ(getsockname(client, reinterpret_cast<sockaddr*>(&client_at), &client_length), 0);
    EXPECT_EQ(peer.sin_addr.s_addr, client_at.sin_addr.s_addr);
    EXPECT_EQ(peer.sin_addr.S_un.S_un_b.s_b1, 127);

    sockaddr_in named{};
    int namedlen = sizeof named;
    ASSERT_EQ(getpeername(client, reinterpret_cast<sockaddr*>(&named), &namedlen), 0);
    EXPECT_EQ(ntohs(named.sin_port), port);

    std::string message(100000, 'm');
    // Nobody receives yet, and this thread does so only later, so the socket buffers have to take
    // the 100000 bytes. A blocking send reports the full length.
    ASSERT_EQ(send(client, message.data(), static_cast<int>(message.size()), 0),
              static_cast<int>(message.size()));
    // Ends the sending direction only. The server sees that as a receive of 0 after the last byte,
    // which ends the loop below.
    ASSERT_EQ(shutdown(client, SD_SEND), 0);
    std::string got;
    char buffer[4096];
    // A stream keeps no message borders, so the pieces are joined until the end. With 4096 bytes
    // at a time at least 25 receives are needed.
    for (;;) {
        int n = recv(server, buffer, sizeof buffer, 0);
        ASSERT_GE(n, 0) << WSAGetLastError();
        if (n == 0)
            break;
        got.append(buffer, static_cast<std::size_t>(n));
    }
    EXPECT_EQ(got, message);
    EXPECT_EQ(send(client, "late", 4, 0), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAESHUTDOWN);
}

TEST_F(sockets, peer_reset_is_wsaeconnreset) {
    USHORT port = 0;
    SOCKET l = listener(&port);
    // The raw peer is already gone when accept runs; the connection still has to come out of the
    // backlog for its reset to be seen.
    ASSERT_TRUE(raw_connect_and_reset(port, "abc"));
    SOCKET server = track(accept(l, nullptr, nullptr));
    ASSERT_NE(server, INVALID_SOCKET) << WSAGetLastError();
    // Bytes that came before the reset may still be read; the connection then ends in the reset, never in
    // a graceful end.
    std::string got;
    char buffer[16];
    int n = 0;
    while ((n = recv(server, buffer, sizeof buffer, 0)) > 0)
        got.append(buffer, static_cast<std::size_t>(n));
    EXPECT_EQ(n, SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAECONNRESET);
    // Accepts any beginning of "abc", from nothing to all three bytes, but no other bytes.
    EXPECT_EQ(std::string("abc").substr(0, got.size()), got);
}

TEST_F(sockets, a_port_in_use_is_wsaeaddrinuse) {
    for (int type : {SOCK_DGRAM, SOCK_STREAM}) {
        SCOPED_TRACE(type == SOCK_DGRAM ? "datagram" : "stream");
        USHORT port = 0;
        // Stays open through the check, since the fixture closes it only at the end of the test.
        // The stream socket also listens, so its port is in full use.
        SOCKET first = bound(type, &port);
        if (type == SOCK_STREAM) {
            ASSERT_EQ(listen(first, 5), 0);
        }
        SOCKET second = track(socket(AF_INET, type, 0));
        sockaddr_in sa = loopback_address(port);
        EXPECT_EQ(bind(second, reinterpret_cast<sockaddr*>(&sa), sizeof sa), SOCKET_ERROR);
        EXPECT_EQ(WSAGetLastError(), WSAEADDRINUSE);
    }
}

TEST_F(sockets, connecting_to_a_closed_port_is_refused) {
    USHORT port = 0;
    bound(SOCK_STREAM, &port); // bound, not listening: the port refuses connections
    SOCKET client = track(socket(AF_INET, SOCK_STREAM, 0));
    sockaddr_in to = loopback_address(port);
    EXPECT_EQ(connect(client, reinterpret_cast<sockaddr*>(&to), sizeof to), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAECONNREFUSED);
}

TEST_F(sockets, port_unreachable_on_udp_is_a_reset_and_the_socket_goes_on) {
    SOCKET s = bound(SOCK_DGRAM);
    USHORT port = 0;
    // Bound and closed again just to learn a port that nobody is expected to hold. The fixture
    // closes this handle once more at the end and ignores the result.
    SOCKET gone = bound(SOCK_DGRAM, &port);
    ASSERT_EQ(closesocket(gone), 0);

    sockaddr_in to = loopback_address(port);
    // The ICMP report is delivered as an error only to a connected datagram socket, so connect is
    // needed before the send.
    ASSERT_EQ(connect(s, reinterpret_cast<sockaddr*>(&to), sizeof to), 0);
    ASSERT_EQ(send(s, "1", 1, 0), 1);
    ASSERT_TRUE(readable(s)) << "the ICMP report makes the socket readable";
    char buffer[8];
    // Takes the pending report and clears it, so the socket can be used again afterwards.
    EXPECT_EQ(recv(s, buffer, sizeof buffer, 0), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAECONNRESET);

    // A report that no receive took does not stop the next send.
    ASSERT_EQ(send(s, "2", 1, 0), 1);
    ASSERT_TRUE(readable(s));
    // The report on "2" is still pending here. The system would hand it to the next call on the
    // socket, but a Winsock send must not fail because of it.
    EXPECT_EQ(send(s, "3", 1, 0), 1) << WSAGetLastError();
}

TEST_F(sockets, a_full_send_buffer_makes_a_non_blocking_send_wsaewouldblock) {
    SOCKET client = INVALID_SOCKET, server = INVALID_SOCKET;
    connected_pair(client, server);
    // Small buffers let the send side fill up after little data. The results are not checked,
    // since the test also works with larger buffers.
    DWORD small = 4096;
    setsockopt(client, SOL_SOCKET, SO_SNDBUF, reinterpret_cast<const char*>(&small), sizeof small);
    setsockopt(server, SOL_SOCKET, SO_RCVBUF, reinterpret_cast<const char*>(&small), sizeof small);
    ULONG on = 1;
    ASSERT_EQ(ioctlsocket(client, FIONBIO, &on), 0);

    std::string chunk(65536, 'f');
    long long sent = 0;
    int result = 0;
    // At most 64 MiB, 1024 full chunks, so the loop ends even if a send never blocks; the check of
    // the result then fails.
    while (sent < (64LL << 20)) {
        result = send(client, chunk.data(), static_cast<int>(chunk.size()), 0);
        if (result == SOCKET_ERROR)
            break;
        // A non-blocking send may take only a part of the chunk, so the returned count is added
        // and not the chunk's size.
        sent += result;
    }
    ASSERT_EQ(result, SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAEWOULDBLOCK);
    EXPECT_GT(sent, 0);

    // Nothing was lost: the receiver gets every byte that send counted.
    long long received = 0;
    char buffer[65536];
    while (received < sent) {
        // The server socket is still blocking. Waiting here first turns missing bytes into a
        // failed test instead of a receive that hangs.
        ASSERT_TRUE(readable(server));
        int n = recv(server, buffer, sizeof buffer, 0);
        ASSERT_GT(n, 0) << WSAGetLastError();
        received += n;
    }
    EXPECT_EQ(received, sent);
}

TEST_F(sockets, non_blocking_calls_that_would_wait) {
    USHORT port = 0;
    SOCKET l = listener(&port);
    SOCKET u = bound(SOCK_DGRAM);
    ULONG on = 1;
    ASSERT_EQ(ioctlsocket(l, FIONBIO, &on), 0);
    ASSERT_EQ(ioctlsocket(u, FIONBIO, &on), 0);
    EXPECT_EQ(accept(l, nullptr, nullptr), INVALID_SOCKET);
    EXPECT_EQ(WSAGetLastError(), WSAEWOULDBLOCK);
    char buffer[8];
    EXPECT_EQ(recv(u, buffer, sizeof buffer, 0), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAEWOULDBLOCK);

    // Starts at 99 so that the 0 below has to come from the call.
    ULONG pending = 99;
    ASSERT_EQ(ioctlsocket(u, FIONREAD, &pending), 0);
    EXPECT_EQ(pending, 0u);
    ASSERT_TRUE(raw_send_datagram(local_port(u), "12345"));
    // Waits for the datagram before asking for its size, so the answer of 5 does not depend on
    // timing.
    ASSERT_TRUE(readable(u));
    ASSERT_EQ(ioctlsocket(u, FIONREAD, &pending), 0);
    EXPECT_EQ(pending, 5u);
}

TEST_F(sockets, argument_errors) {
    SOCKET udp = track(socket(AF_INET, SOCK_DGRAM, 0));
    sockaddr_in any = loopback_address(0);
    sockaddr_in nowhere{};
    nowhere.sin_family = AF_INET;
    nowhere.sin_port = htons(9);
    auto as_addr = [](sockaddr_in& sa) { return reinterpret_cast<sockaddr*>(&sa); };

    EXPECT_EQ(socket(23, SOCK_DGRAM, 0), INVALID_SOCKET);
    EXPECT_EQ(WSAGetLastError(), WSAEAFNOSUPPORT);
    EXPECT_EQ(socket(AF_INET, SOCK_STREAM, IPPROTO_UDP), INVALID_SOCKET);
    EXPECT_EQ(WSAGetLastError(), WSAEPROTOTYPE);
    EXPECT_EQ(socket(AF_INET, 7, 0), INVALID_SOCKET);
    EXPECT_EQ(WSAGetLastError(), WSAESOCKTNOSUPPORT);

    SOCKET stream = track(socket(AF_INET, SOCK_STREAM, 0));
    struct row {
        const char* what;
        // Kept as a function so that the call runs inside the loop, right between clearing and
        // reading the last error. For accept, INVALID_SOCKET has all bits set and becomes -1 as an
        // int, the same as SOCKET_ERROR.
        std::function<int()> call;
        int error;
    } rows[] = {
        {"short address", [&] { return bind(udp, as_addr(any), 8); }, WSAEFAULT},
        {"unknown socket", [&] { return bind(static_cast<SOCKET>(77), as_addr(any), sizeof any); },
         WSAENOTSOCK},
        {"name of an unbound socket",
         [&] {
             // The rows share their sockets and rely on them staying unbound and unconnected. A
             // refused call in one row must therefore not bind a socket as a side effect, or a
             // later row would see a different error.
             int n = sizeof any;
             return getsockname(udp, as_addr(any), &n);
         },
         WSAEINVAL},
        {"peer of an unconnected socket",
         [&] {
             int n = sizeof any;
             return getpeername(udp, as_addr(any), &n);
         },
         WSAENOTCONN},
        {"send to any address", [&] { return sendto(udp, "x", 1, 0, as_addr(nowhere), sizeof nowhere); },
         WSAEADDRNOTAVAIL},
        {"connect to any address", [&] { return connect(stream, as_addr(nowhere), sizeof nowhere); },
         WSAEADDRNOTAVAIL},
        {"receive on an unbound datagram socket",
         [&] {
             char b[4];
             return recv(udp, b, sizeof b, 0);
         },
         WSAEINVAL},
        {"listen on a datagram socket", [&] { return listen(udp, 1); }, WSAEOPNOTSUPP},
        {"listen before bind", [&] { return listen(stream, 1); }, WSAEINVAL},
        {"accept without listen", [&] { return static_cast<int>(accept(stream, nullptr, nullptr)); },
         WSAEINVAL},
        {"unknown shutdown", [&] { return shutdown(udp, 7); }, WSAEINVAL},
        {"unknown ioctl",
         [&] {
             ULONG v = 0;
             return ioctlsocket(udp, 0x1234, &v);
         },
         WSAEINVAL},
        {"closing twice",
         [&] {
             SOCKET s = socket(AF_INET, SOCK_DGRAM, 0);
             closesocket(s);
             return closesocket(s);
         },
         WSAENOTSOCK},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        // Cleared first, so an error left over from the row before cannot pass for this row's.
        WSASetLastError(0);
        EXPECT_EQ(r.call(), SOCKET_ERROR);
        EXPECT_EQ(WSAGetLastError(), r.error);
    }
}

TEST_F(sockets, closing_a_socket_wakes_a_receive_blocked_in_another_thread) {
    SOCKET s = bound(SOCK_DGRAM);
    // Stays 0 if the receive returns without an error, and the check at the end then fails.
    std::atomic<int> error{0};
    std::thread receiver([&] {
        char buffer[8];
        if (recv(s, buffer, sizeof buffer, 0) == SOCKET_ERROR)
            error = WSAGetLastError();
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(100)); // most likely inside recv by now
    EXPECT_EQ(closesocket(s), 0);
    // Returns only if the close really woke the receive. It also makes sure that the error is
    // stored before it is read.
    receiver.join();
    // WSAEINTR when the receive was already waiting, WSAENOTSOCK when the close came before it.
    // The sleep makes the first likely but cannot guarantee it.
    EXPECT_TRUE(error == WSAEINTR || error == WSAENOTSOCK) << error;
}

} // namespace
} // namespace krx::net_test
