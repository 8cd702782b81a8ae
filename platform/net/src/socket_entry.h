// One open socket as the Winsock calls see it: its descriptor, mode and event selection.
#pragma once

#include "posix_socket.h"

#include <win/winsock2.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

namespace krx::platform::net {

// What WSAEventSelect keeps for one socket.
struct event_selection {
    WSAEVENT event = nullptr;
    LONG mask = 0;     // the selected events
    LONG armed = 0;    // selected events that may be recorded now
    LONG recorded = 0; // recorded and not yet handed out by WSAEnumNetworkEvents
    int errors[FD_MAX_EVENTS] = {};
    bool end_of_stream = false; // the stream's peer has closed and no byte is left: no more FD_READ
    bool stalled = false;       // an error or hang-up that no armed event takes: not watched until a change
    unsigned generation = 0;    // counts changes, so the monitor drops what it saw before one
};

// One open socket. The descriptor and kind are fixed; everything else is guarded by lock. The object lives
// while a call uses it, so a socket that one thread closes stays valid for another thread's call.
struct socket_entry {
    socket_entry(posix::unique_fd descriptor, bool is_stream)
        : fd(std::move(descriptor)), stream(is_stream) {}

    int descriptor() const { return fd.get(); }

    const posix::unique_fd fd;
    const bool stream;
    std::atomic<bool> closed{false};
    std::atomic<int> blocked{0}; // threads inside a blocking call on this socket

    std::mutex lock;
    bool nonblocking = false;
    bool listening = false;
    bool connecting = false; // a non-blocking connect is under way
    bool connected = false;
    bool bound = false; // known to have a local address (checked by a datagram receive)
    bool send_shut = false;
    bool reuse_address = false; // as the caller set it
    int connect_error = 0;      // errno of a non-blocking connect that failed, until SO_ERROR reads it
    DWORD receive_timeout = 0;
    DWORD send_timeout = 0;
    event_selection selection;
    // The event monitor's key while it watches the socket; under the monitor's lock.
    std::uint32_t watch_id = 0;
};

using socket_ptr = std::shared_ptr<socket_entry>;

} // namespace krx::platform::net
