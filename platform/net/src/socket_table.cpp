/*
 * Maps SOCKET values to shared entries under one lock and counts library starts. Calls reach a
 * socket through socket_for_call, whose shared_ptr keeps the entry alive even after another thread
 * takes it out of the table. Removing and ending are separate steps: remove or stop yields the
 * entry, and close_entry ends it.
 */
#include "socket_table.h"

#include "event_select.h"

#include <algorithm>
#include <cerrno>

namespace krx::platform::net {

socket_table& socket_table::instance() {
    // Never destroyed: threads of loaded modules may still open and close sockets while the process exits.
    static auto* table = new socket_table;
    return *table;
}

void socket_table::start() {
    std::lock_guard guard(m_lock);
    m_starts.fetch_add(1);
}

bool socket_table::stop(std::vector<socket_ptr>& still_open) {
    std::lock_guard guard(m_lock);
    if (m_starts.load() == 0)
        return false;
    // After two starts, the first stop only lowers the count to 1; the second moves the entries to
    // still_open, for the caller to close once m_lock is released.
    if (m_starts.fetch_sub(1) == 1) {
        for (auto& [value, entry] : m_sockets)
            still_open.push_back(std::move(entry));
        m_sockets.clear();
    }
    return true;
}

SOCKET socket_table::insert(socket_ptr entry) {
    std::lock_guard guard(m_lock);
    // Values step by 4 as handles do and are never handed out twice.
    SOCKET value = m_next;
    m_next += 4;
    // Appending keeps the vector sorted because values only grow (0x100, 0x104, 0x108); the binary
    // searches in find and remove depend on that.
    m_sockets.emplace_back(value, std::move(entry));
    return value;
}

socket_ptr socket_table::find(SOCKET s) const {
    std::lock_guard guard(m_lock);
    auto it = std::lower_bound(m_sockets.begin(), m_sockets.end(), s,
                               [](const auto& item, SOCKET v) { return item.first < v; });
    return it != m_sockets.end() && it->first == s ? it->second : nullptr;
}

socket_ptr socket_table::remove(SOCKET s) {
    std::lock_guard guard(m_lock);
    auto it = std::lower_bound(m_sockets.begin(), m_sockets.end(), s,
                               [](const auto& item, SOCKET v) { return item.first < v; });
    // When two threads remove the same value, one gets the entry and the other null.
    if (it == m_sockets.end() || it->first != s)
        return nullptr;
    socket_ptr entry = std::move(it->second);
    m_sockets.erase(it);
    return entry;
}

int wsa_from_errno(int err) {
    switch (err) {
    case EBADF:
    case ENOTSOCK:
        return WSAENOTSOCK;
    case EINVAL:
        return WSAEINVAL;
    case EACCES:
    case EPERM:
        return WSAEACCES;
    case EFAULT:
        return WSAEFAULT;
    case EMFILE:
    case ENFILE:
        return WSAEMFILE;
    case ENOMEM:
    case ENOBUFS:
        return WSAENOBUFS;
    case EOPNOTSUPP:
        return WSAEOPNOTSUPP;
    case EPIPE:
        return WSAECONNRESET;
    default:
        return static_cast<int>(win32_from_errno(err));
    }
}

socket_ptr socket_for_call(SOCKET s) {
    socket_table& table = socket_table::instance();
    if (!table.started()) {
        WSASetLastError(WSANOTINITIALISED);
        return nullptr;
    }
    socket_ptr entry = table.find(s);
    if (!entry)
        WSASetLastError(WSAENOTSOCK);
    return entry;
}

void close_entry(const socket_ptr& entry) {
    // Set before the shutdown, so that a call woken by it already finds the flag. The caller must
    // not hold the entry's lock, because forget_selection is called here.
    entry->closed.store(true);
    forget_selection(entry);
    // A blocked receive, accept or connect does not notice a close; a shutdown wakes it.
    if (entry->blocked.load() > 0)
        posix::shutdown_socket(entry->descriptor(), posix::shutdown_how::both);
}

} // namespace krx::platform::net
