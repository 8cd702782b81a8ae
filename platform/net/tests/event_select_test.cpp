/*
 * Checks on real loopback sockets which network events WSAEventSelect records, when an event is
 * signalled again, and what closing a selected socket leaves behind. A typical test selects events
 * for a socket, provokes one through a raw peer or a second socket, lets wait_events wait for the
 * record and clear it, and then uses signalled to see that nothing more is pending. Events are
 * owned by the fixture here and tracked sockets by its base class, so a test can stop at a failed
 * ASSERT without leaking them. Tests with long-running helper threads also declare a guard object
 * last, so that the threads are joined before what they use goes away.
 */
#include "raw_peer.h"
#include "socket_fixture.h"

#include <win/synch.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

namespace krx::net_test {
namespace {

// An upper limit for waits that should succeed, so a passing test pays just the real delay and a
// slow machine does not fail it. The short limit below is the opposite case: it passes in full
// whenever an event is expected to stay silent.
constexpr DWORD generous_ms = 60000;
constexpr DWORD short_ms = 50;

// Sockets with event selections, each with its own event; everything closed at the end.
class event_select : public socket_test {
protected:
    void TearDown() override {
        for (WSAEVENT e : m_events)
            WSACloseEvent(e);
        // The base part closes the tracked sockets and calls WSACleanup. Without this call the
        // library's start count would carry over into the next test.
        socket_test::TearDown();
    }

    // WSACreateEvent makes a manual-reset event, not signalled at first. It therefore stays
    // signalled across waits until WSAEnumNetworkEvents or WSAResetEvent resets it, and the tests
    // depend on that. EXPECT is used because ASSERT cannot return from a function that has a
    // result.
    WSAEVENT new_event() {
        WSAEVENT e = WSACreateEvent();
        EXPECT_NE(e, WSA_INVALID_EVENT);
        m_events.push_back(e);
        return e;
    }

    // Waits for the event, then hands out the recorded events.
    WSANETWORKEVENTS wait_events(SOCKET s, WSAEVENT e, DWORD ms = generous_ms) {
        WSANETWORKEVENTS ne{};
        EXPECT_EQ(WSAWaitForMultipleEvents(1, &e, FALSE, ms, FALSE), WSA_WAIT_EVENT_0);
        // Passing the event as well makes this call reset it together with clearing the socket's
        // record. After a timed-out wait the call still runs, so the caller gets whatever is
        // recorded, possibly nothing.
        EXPECT_EQ(WSAEnumNetworkEvents(s, e, &ne), 0) << WSAGetLastError();
        return ne;
    }

    // Does not reset the event, so a true result leaves it signalled for the next wait. A time of
    // 0 only polls.
    static bool signalled(WSAEVENT e, DWORD ms = short_ms) {
        return WSAWaitForMultipleEvents(1, &e, FALSE, ms, FALSE) == WSA_WAIT_EVENT_0;
    }

private:
    std::vector<WSAEVENT> m_events;
};

TEST_F(event_select, read_is_recorded_again_only_after_a_receive) {
    USHORT port = 0;
    SOCKET s = bound(SOCK_DGRAM, &port);
    WSAEVENT e = new_event();
    ASSERT_EQ(WSAEventSelect(s, e, FD_READ), 0);
    EXPECT_FALSE(signalled(e));

    ASSERT_TRUE(raw_send_datagram(port, "one"));
    // Both datagrams are queued before anything is read. FD_READ is one bit, not a count, so the
    // record tells that data is there and not how much.
    ASSERT_TRUE(raw_send_datagram(port, "two"));
    WSANETWORKEVENTS ne = wait_events(s, e);
    EXPECT_EQ(ne.lNetworkEvents, FD_READ);
    EXPECT_EQ(ne.iErrorCode[FD_READ_BIT], 0);
    EXPECT_FALSE(signalled(e)) << "enumerating reset the event, and nothing was received yet";

    char buffer[16];
    // The receive is what arms FD_READ again. With "two" still in the queue the event is signalled
    // at once, without a new datagram arriving; after the second receive the queue is empty and
    // the event stays silent.
    ASSERT_EQ(recv(s, buffer, sizeof buffer, 0), 3);
    ne = wait_events(s, e);
    EXPECT_EQ(ne.lNetworkEvents, FD_READ) << "a datagram is still queued";
    ASSERT_EQ(recv(s, buffer, sizeof buffer, 0), 3);
    EXPECT_FALSE(signalled(e));
    EXPECT_EQ(recv(s, buffer, sizeof buffer, 0), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAEWOULDBLOCK) << "a selection makes the socket non-blocking";
}

// More sockets ready at once than one wait of the monitor hands out: each is recorded, and each again
// after its receive.
TEST_F(event_select, every_socket_of_many_ready_at_once_is_recorded) {
    constexpr int count = 150;
    std::vector<SOCKET> sockets;
    std::vector<USHORT> ports;
    std::vector<WSAEVENT> events;
    for (int i = 0; i < count; ++i) {
        USHORT port = 0;
        sockets.push_back(bound(SOCK_DGRAM, &port));
        ports.push_back(port);
        events.push_back(new_event());
        ASSERT_EQ(WSAEventSelect(sockets.back(), events.back(), FD_READ), 0);
    }
    // Round 0 checks the first record of each socket. Round 1 passes only if the receive in round
    // 0 armed FD_READ again for that socket.
    for (int round = 0; round < 2; ++round) {
        // The whole batch is sent before the first wait, so up to 150 sockets are ready together
        // instead of one after the other.
        for (USHORT port : ports)
            ASSERT_TRUE(raw_send_datagram(port, "ready"));
        for (int i = 0; i < count; ++i) {
            WSANETWORKEVENTS ne = wait_events(sockets[i], events[i]);
            ASSERT_EQ(ne.lNetworkEvents, FD_READ) << "socket " << i << ", round " << round;
            char buffer[16];
            ASSERT_EQ(recv(sockets[i], buffer, sizeof buffer, 0), 5);
        }
    }
    // The receives have emptied the queues. A wait of 0 keeps this cheap: 150 waits of 50 ms would
    // add 7.5 seconds.
    for (int i = 0; i < count; ++i)
        EXPECT_FALSE(signalled(events[i], 0)) << "socket " << i;
}

TEST_F(event_select, a_datagram_socket_is_writable_at_once) {
    SOCKET s = bound(SOCK_DGRAM);
    WSAEVENT e = new_event();
    // FD_READ is selected too, so the exact comparison with FD_WRITE below also shows that an
    // empty queue records no read.
    ASSERT_EQ(WSAEventSelect(s, e, FD_READ | FD_WRITE), 0);
    WSANETWORKEVENTS ne = wait_events(s, e);
    EXPECT_EQ(ne.lNetworkEvents, FD_WRITE);
    EXPECT_FALSE(signalled(e)) << "FD_WRITE comes again only after a send that would block";
}

// The receiver loop the callers run: a socket event and a stop event, a receive per read event, receive
// errors counted and the loop going on.
struct receiver_loop {
    // The counters and the flag are written by the thread in run and read by the test's thread,
    // hence atomic.
    std::atomic<int> datagrams{0};
    std::atomic<int> oversize{0};
    std::atomic<bool> ended{false};
    // Auto-reset, so two signals with no wait between them merge into one. A waiter has to look at
    // the counters and not count wake-ups. The done event below is manual-reset and stays
    // signalled once the loop has ended.
    HANDLE received = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    HANDLE done = CreateEventW(nullptr, TRUE, FALSE, nullptr);

    // The handles may be closed only after the thread in run has been joined, since run sets both
    // of them.
    ~receiver_loop() {
        CloseHandle(received);
        CloseHandle(done);
    }

    void run(SOCKET s, WSAEVENT socket_event, HANDLE stop) {
        HANDLE handles[2] = {socket_event, stop};
        for (;;) {
            // When both handles are signalled, the wait returns the lower index, so a pending read
            // is handled before the stop. A result other than WAIT_OBJECT_0, a failed wait
            // included, ends the loop.
            DWORD r = WaitForMultipleObjects(2, handles, FALSE, INFINITE);
            if (r != WAIT_OBJECT_0)
                break;
            WSANETWORKEVENTS ne{};
            // Enumerating comes before the receive. It resets the event, and the receive then
            // signals it again if more is queued; in the opposite order that new signal would be
            // wiped out and a datagram could lie unread.
            if (WSAEnumNetworkEvents(s, socket_event, &ne) != 0 || !(ne.lNetworkEvents & FD_READ))
                continue;
            char buffer[1536];
            // A datagram longer than 1536 bytes gives WSAEMSGSIZE and is still taken off the
            // queue, so the loop goes on with the next one. An empty datagram gives 0 and counts
            // as received.
            int n = recvfrom(s, buffer, sizeof buffer, 0, nullptr, nullptr);
            if (n >= 0)
                ++datagrams;
            else if (WSAGetLastError() == WSAEMSGSIZE)
                ++oversize;
            // Set after the counters, so a woken waiter finds the new count.
            SetEvent(received);
        }
        ended = true;
        SetEvent(done);
    }
};

TEST_F(event_select, a_stop_event_ends_the_wait_of_a_receiver_that_outlived_a_receive_error) {
    USHORT port = 0;
    SOCKET s = bound(SOCK_DGRAM, &port);
    WSAEVENT socket_event = new_event();
    HANDLE stop = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    ASSERT_NE(stop, nullptr);
    ASSERT_EQ(WSAEventSelect(s, socket_event, FD_READ), 0);

    // Declared before the thread and the guard, so it is destroyed after them, when nothing uses
    // its handles any more.
    receiver_loop loop;
    std::thread thread([&] { loop.run(s, socket_event, stop); });
    // Stops and joins the thread on each way out, also when an ASSERT returns early; destroying a
    // std::thread that is still joinable ends the process. The test sets the stop event itself
    // further down, and setting a manual-reset event twice does no harm.
    struct stopper {
        HANDLE stop;
        std::thread& thread;
        ~stopper() {
            SetEvent(stop);
            thread.join();
            CloseHandle(stop);
        }
    } stop_at_end{stop, thread};

    // 2000 bytes exceed the loop's buffer of 1536 and count as oversize; 1536 bytes fit exactly
    // and count as a datagram.
    ASSERT_TRUE(raw_send_datagram(port, std::string(2000, 'b')));
    ASSERT_TRUE(raw_send_datagram(port, std::string(1536, 'g')));
    // Checks the sum before each wait because the two signals may have merged. If both datagrams
    // are already handled, the loop does not wait at all.
    while (loop.oversize + loop.datagrams < 2)
        ASSERT_EQ(WaitForSingleObject(loop.received, generous_ms), WAIT_OBJECT_0);
    EXPECT_EQ(loop.oversize.load(), 1);
    EXPECT_EQ(loop.datagrams.load(), 1);
    EXPECT_FALSE(loop.ended.load());

    ASSERT_TRUE(SetEvent(stop));
    ASSERT_EQ(WaitForSingleObject(loop.done, generous_ms), WAIT_OBJECT_0) << "the stop event ends the wait";
}

TEST_F(event_select, accept_and_the_accepted_socket_takes_the_listeners_selection) {
    USHORT port = 0;
    SOCKET l = listener(&port);
    WSAEVENT e = new_event();
    // FD_READ is meant for the accepted socket: a listener has no data to read, but the socket it
    // accepts takes over the mask and the event.
    ASSERT_EQ(WSAEventSelect(l, e, FD_ACCEPT | FD_READ), 0);
    EXPECT_FALSE(signalled(e));

    SOCKET client = track(socket(AF_INET, SOCK_STREAM, 0));
    sockaddr_in to = loopback_address(port);
    ASSERT_EQ(connect(client, reinterpret_cast<sockaddr*>(&to), sizeof to), 0);
    WSANETWORKEVENTS ne = wait_events(l, e);
    EXPECT_EQ(ne.lNetworkEvents, FD_ACCEPT);
    SOCKET server = track(accept(l, nullptr, nullptr));
    ASSERT_NE(server, INVALID_SOCKET);

    char buffer[8];
    EXPECT_EQ(recv(server, buffer, sizeof buffer, 0), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAEWOULDBLOCK) << "non-blocking, as the listener";
    ULONG off = 0;
    EXPECT_EQ(ioctlsocket(server, FIONBIO, &off), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAEINVAL) << "blocking mode needs the selection ended first";

    ASSERT_EQ(send(client, "hi", 2, 0), 2);
    // The same event now speaks for two sockets, so the record has to be fetched through the
    // accepted one.
    ne = wait_events(server, e);
    EXPECT_EQ(ne.lNetworkEvents, FD_READ);

    // A null event with an empty mask ends the selection. The socket stays non-blocking after that
    // until FIONBIO switches it back. The two bytes are still there to receive, because recording
    // FD_READ takes nothing from the queue.
    ASSERT_EQ(WSAEventSelect(server, nullptr, 0), 0);
    ASSERT_EQ(ioctlsocket(server, FIONBIO, &off), 0);
    ASSERT_EQ(recv(server, buffer, sizeof buffer, 0), 2);
}

TEST_F(event_select, connect_reports_its_outcome) {
    USHORT open_port = 0, closed_port = 0;
    listener(&open_port);
    // Bound but not listening: connections to this port are refused, and holding the socket keeps
    // another program from taking the port during the test.
    bound(SOCK_STREAM, &closed_port);
    struct row {
        const char* what;
        USHORT port;
        int error;
    } rows[] = {{"accepted", open_port, 0}, {"refused", closed_port, WSAECONNREFUSED}};
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        SOCKET s = track(socket(AF_INET, SOCK_STREAM, 0));
        WSAEVENT e = new_event();
        ASSERT_EQ(WSAEventSelect(s, e, FD_CONNECT | FD_WRITE), 0);
        sockaddr_in to = loopback_address(r.port);
        // The selection has made the socket non-blocking, so connect has to answer WSAEWOULDBLOCK
        // even on loopback, and the real outcome comes with FD_CONNECT.
        int result = connect(s, reinterpret_cast<sockaddr*>(&to), sizeof to);
        ASSERT_EQ(result, SOCKET_ERROR);
        ASSERT_EQ(WSAGetLastError(), WSAEWOULDBLOCK);

        WSANETWORKEVENTS ne = wait_events(s, e);
        ASSERT_TRUE(ne.lNetworkEvents & FD_CONNECT);
        EXPECT_EQ(ne.iErrorCode[FD_CONNECT_BIT], r.error);
        if (r.error == 0) {
            // FD_CONNECT and FD_WRITE may come in one record or in two. A second wait is right
            // only when FD_WRITE is missing; otherwise nothing would be left to signal the event
            // and the wait would time out.
            if (!(ne.lNetworkEvents & FD_WRITE))
                ne = wait_events(s, e);
            EXPECT_TRUE(ne.lNetworkEvents & FD_WRITE) << "a connected socket can send";
        } else {
            // Reporting the error through FD_CONNECT must not use it up: SO_ERROR still has to
            // return it.
            DWORD so_error = 0;
            int len = sizeof so_error;
            ASSERT_EQ(getsockopt(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&so_error), &len), 0);
            EXPECT_EQ(so_error, static_cast<DWORD>(WSAECONNREFUSED));
        }
    }
}

TEST_F(event_select, close_reports_how_the_peer_ended) {
    struct row {
        const char* what;
        bool reset;
        int error;
    } rows[] = {{"graceful", false, 0}, {"reset", true, WSAECONNRESET}};
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        USHORT port = 0;
        SOCKET l = listener(&port);
        SOCKET client = INVALID_SOCKET;
        if (r.reset) {
            // The peer has connected, sent and reset before the accept below, so the connection
            // comes out of the backlog already broken. The graceful client closes only after the
            // selection is in place.
            ASSERT_TRUE(raw_connect_and_reset(port, "bytes"));
        } else {
            client = track(socket(AF_INET, SOCK_STREAM, 0));
            sockaddr_in to = loopback_address(port);
            ASSERT_EQ(connect(client, reinterpret_cast<sockaddr*>(&to), sizeof to), 0);
            ASSERT_EQ(send(client, "bytes", 5, 0), 5);
        }
        SOCKET server = track(accept(l, nullptr, nullptr));
        ASSERT_NE(server, INVALID_SOCKET);
        WSAEVENT e = new_event();
        ASSERT_EQ(WSAEventSelect(server, e, FD_READ | FD_CLOSE), 0);
        if (!r.reset) {
            ASSERT_EQ(closesocket(client), 0);
        }

        LONG seen = 0;
        // Neither 0 nor a Winsock error, so a missing FD_CLOSE cannot pass as a graceful end.
        int close_error = -1;
        // FD_READ and FD_CLOSE may arrive together or one by one, so the bits are gathered until
        // the close shows up. The bytes are never received here.
        while (!(seen & FD_CLOSE)) {
            WSANETWORKEVENTS ne = wait_events(server, e);
            // A timed-out wait leaves an empty record. Without this check the loop would go on
            // waiting.
            ASSERT_NE(ne.lNetworkEvents, 0);
            seen |= ne.lNetworkEvents;
            if (ne.lNetworkEvents & FD_CLOSE)
                close_error = ne.iErrorCode[FD_CLOSE_BIT];
        }
        EXPECT_EQ(close_error, r.error);
        EXPECT_FALSE(signalled(e)) << "FD_CLOSE comes once";
    }
}

TEST_F(event_select, write_comes_back_after_a_send_that_would_block) {
    SOCKET client = INVALID_SOCKET, server = INVALID_SOCKET;
    connected_pair(client, server);
    WSAEVENT e = new_event();
    ASSERT_EQ(WSAEventSelect(client, e, FD_WRITE), 0);
    // Takes the FD_WRITE that a connected socket gets at once, so the one awaited later can only
    // come from the blocked send.
    EXPECT_EQ(wait_events(client, e).lNetworkEvents, FD_WRITE);

    std::string chunk(65536, 'w');
    long long sent = 0;
    // The server does not read yet, so the buffers on both sides fill up until a send would block.
    // The limit of 256 MiB, 4096 full chunks, ends the test if that never happens.
    for (;;) {
        int n = send(client, chunk.data(), static_cast<int>(chunk.size()), 0);
        if (n == SOCKET_ERROR)
            break;
        sent += n;
        ASSERT_LT(sent, 256LL << 20);
    }
    ASSERT_EQ(WSAGetLastError(), WSAEWOULDBLOCK);

    // Reading makes room again, and that is what brings FD_WRITE back. The thread stops after the
    // number of bytes that were sent, so it ends without the client closing.
    std::thread drain([&] {
        char buffer[65536];
        long long received = 0;
        while (received < sent) {
            int n = recv(server, buffer, sizeof buffer, 0);
            if (n <= 0)
                break;
            received += n;
        }
    });
    WSANETWORKEVENTS ne = wait_events(client, e);
    // Reached in any case, since wait_events uses EXPECT and cannot leave the test while the
    // thread is joinable.
    drain.join();
    EXPECT_EQ(ne.lNetworkEvents, FD_WRITE);
}

TEST_F(event_select, argument_errors) {
    SOCKET s = bound(SOCK_DGRAM);
    // A null event is accepted only with an empty mask, where it ends a selection.
    EXPECT_EQ(WSAEventSelect(s, nullptr, FD_READ), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAEINVAL);
    EXPECT_EQ(WSAEventSelect(static_cast<SOCKET>(99), new_event(), FD_READ), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAENOTSOCK);
    EXPECT_EQ(WSAEnumNetworkEvents(s, nullptr, nullptr), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAEFAULT);
    WSAEVENT e = new_event();
    EXPECT_EQ(WSAWaitForMultipleEvents(0, &e, FALSE, 0, FALSE), WSA_WAIT_FAILED);
    EXPECT_EQ(WSAGetLastError(), WSA_INVALID_PARAMETER);
    // From here one event goes through its states: new and not signalled, set, then reset. The
    // successful wait in between does not reset it, so the explicit reset is needed for the last
    // time-out.
    EXPECT_EQ(WSAWaitForMultipleEvents(1, &e, FALSE, 0, FALSE), WSA_WAIT_TIMEOUT);
    ASSERT_TRUE(WSASetEvent(e));
    EXPECT_EQ(WSAWaitForMultipleEvents(1, &e, FALSE, 0, FALSE), WSA_WAIT_EVENT_0);
    ASSERT_TRUE(WSAResetEvent(e));
    EXPECT_EQ(WSAWaitForMultipleEvents(1, &e, FALSE, 0, FALSE), WSA_WAIT_TIMEOUT);
}

// The port of a closed socket with a selection is free when closesocket returns, even while the monitor
// is busy with other sockets: a program that closes and binds again at once must not get WSAEADDRINUSE.
TEST_F(event_select, closing_a_selected_socket_frees_its_port_at_once) {
    // Sockets that keep the monitor waking: each sends to itself and takes what arrives, and changes its
    // selection now and then.
    constexpr int busy_count = 3;
    SOCKET busy[busy_count];
    USHORT busy_ports[busy_count];
    WSAEVENT busy_events[busy_count];
    for (int i = 0; i < busy_count; ++i) {
        busy[i] = bound(SOCK_DGRAM, &busy_ports[i]);
        busy_events[i] = new_event();
    }
    std::atomic<bool> stop{false};
    std::vector<std::thread> threads;
    for (int i = 0; i < busy_count; ++i) {
        // The index is captured by value because the loop changes it. The rest is captured by
        // reference and outlives the threads thanks to the guard below.
        threads.emplace_back([&, i] {
            char buffer[16];
            for (unsigned n = 0; !stop.load(); ++n) {
                // For n = 0, 8, 16 and so on FD_WRITE is selected, which an idle datagram socket
                // reports at once; in the other seven rounds of eight the datagram sent to itself
                // gives FD_READ. The selection also makes the socket non-blocking, which ends the
                // receive loop below when the queue is empty.
                WSAEventSelect(busy[i], busy_events[i], (n % 8 == 0) ? FD_WRITE : FD_READ);
                send_to(busy[i], busy_ports[i], "busy");
                WSAWaitForMultipleEvents(1, &busy_events[i], FALSE, 100, FALSE);
                WSANETWORKEVENTS ne{};
                WSAEnumNetworkEvents(busy[i], busy_events[i], &ne);
                while (recv(busy[i], buffer, sizeof buffer, 0) > 0) {
                }
            }
        });
    }
    // Declared after the flag and the threads, so it is destroyed before them, and also when an
    // ASSERT or FAIL leaves the test early.
    struct join_at_end {
        std::atomic<bool>& stop;
        std::vector<std::thread>& threads;
        ~join_at_end() {
            stop.store(true);
            for (std::thread& t : threads)
                t.join();
        }
    } joiner{stop, threads};

    struct kind {
        const char* name;
        int type;
        LONG events;
    };
    for (const kind& k : {kind{"listener", SOCK_STREAM, FD_ACCEPT}, kind{"datagram", SOCK_DGRAM, FD_READ}}) {
        SCOPED_TRACE(k.name);
        WSAEVENT e = new_event();
        USHORT port = 0;
        // Round 0 binds port 0 and remembers the port the system chose. Rounds 1 to 299 bind that
        // same port right after the close, so a close that lets go of it late shows up as a failed
        // bind.
        for (int round = 0; round < 300; ++round) {
            SOCKET s = socket(AF_INET, k.type, 0);
            ASSERT_NE(s, INVALID_SOCKET) << WSAGetLastError();
            sockaddr_in sa = loopback_address(port);
            if (bind(s, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
                // Saved first, because closesocket may change the last error. The socket is not
                // tracked by the fixture, so it is closed here.
                int err = WSAGetLastError();
                closesocket(s);
                FAIL() << "round " << round << ": bind to port " << port << " failed with " << err;
            }
            if (port == 0)
                port = local_port(s);
            if (k.type == SOCK_STREAM) {
                ASSERT_EQ(listen(s, 5), 0) << WSAGetLastError();
            }
            ASSERT_EQ(WSAEventSelect(s, e, k.events), 0) << WSAGetLastError();
            ASSERT_EQ(closesocket(s), 0);
        }
    }
}

} // namespace
} // namespace krx::net_test
