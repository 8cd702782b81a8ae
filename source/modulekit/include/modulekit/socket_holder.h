// A socket together with the module's use of the socket library. The module counts the open holders: the
// first one to open starts the library (version 2.0), the last one to close stops it. A holder without a
// socket just keeps the library started.
//
// Holders may open and close on any threads at once; one holder is used by one thread at a time.
#pragma once

#include <win/types.h>
#include <win/winsock2.h>

namespace krx {

class socket_holder {
public:
    socket_holder() = default;
    // Closes.
    ~socket_holder();
    socket_holder(const socket_holder&) = delete;
    socket_holder& operator=(const socket_holder&) = delete;

    // Becomes one of the module's users of the library, starting it for the first user. Throws
    // win32::error with the library's code when it cannot start; nothing when the holder is open already.
    void open();

    // Closes the socket when one is held, then gives back the holder's use of the library, stopping the
    // library when it was the last. Nothing when closed already.
    void close();

    // Takes over a socket made while the holder is open; the socket held before is closed.
    void reset(SOCKET socket);
    SOCKET get() const { return m_socket; }
    bool is_open() const { return m_open; }

    // The module's open holders.
    static LONG users();

private:
    SOCKET m_socket = INVALID_SOCKET;
    bool m_open = false;
};

} // namespace krx
