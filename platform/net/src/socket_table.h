// The open sockets of the process, by SOCKET value, and the count of library starts.
#pragma once

#include "socket_entry.h"

#include <win/winsock2.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

namespace krx::platform::net {

// Process-wide; every member is safe for several threads.
class socket_table {
public:
    static socket_table& instance();

    // Counted start and stop. The last stop hands back every socket still open.
    void start();
    bool stop(std::vector<socket_ptr>& still_open);
    bool started() const { return m_starts.load() > 0; }

    SOCKET insert(socket_ptr entry);
    socket_ptr find(SOCKET s) const;
    socket_ptr remove(SOCKET s);

private:
    mutable std::mutex m_lock;
    std::atomic<int> m_starts{0};
    SOCKET m_next = 0x100;
    std::vector<std::pair<SOCKET, socket_ptr>> m_sockets; // sorted by SOCKET value
};

// The Winsock code of an errno value from a socket call.
int wsa_from_errno(int err);

// Looks the socket up for a call; null with WSANOTINITIALISED or WSAENOTSOCK set when it cannot be used.
socket_ptr socket_for_call(SOCKET s);

// Ends a socket: it leaves its event selection, and a call blocked on it in another thread is woken (and
// fails with WSAEINTR). The descriptor closes when the last call using it returns.
void close_entry(const socket_ptr& entry);

} // namespace krx::platform::net
