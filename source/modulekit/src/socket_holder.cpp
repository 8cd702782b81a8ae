#include <modulekit/socket_holder.h>

#include <foundation/win32/error.h>
#include <win/synch.h>

namespace {

struct state {
    state() { InitializeCriticalSection(&lock); }

    // Held across each change of the count and the start or stop of the library that goes with it, so a
    // user that finds the library started cannot see it stopped by another user leaving at that moment.
    CRITICAL_SECTION lock;
    LONG users = 0;
};

// Never destroyed: holders of static storage may close while the process exits.
state& the_state() {
    static state* s = new state;
    return *s;
}

class locked {
public:
    explicit locked(CRITICAL_SECTION& section) : m_section(section) { EnterCriticalSection(&m_section); }
    ~locked() { LeaveCriticalSection(&m_section); }
    locked(const locked&) = delete;
    locked& operator=(const locked&) = delete;

private:
    CRITICAL_SECTION& m_section;
};

} // namespace

namespace krx {

socket_holder::~socket_holder() {
    close();
}

void socket_holder::open() {
    if (m_open)
        return;
    state& s = the_state();
    locked guard(s.lock);
    if (s.users == 0) {
        WSADATA data;
        if (int code = WSAStartup(MAKEWORD(2, 0), &data))
            win32::raise(static_cast<DWORD>(code));
    }
    ++s.users;
    m_open = true;
}

void socket_holder::close() {
    reset(INVALID_SOCKET);
    if (!m_open)
        return;
    m_open = false;
    state& s = the_state();
    locked guard(s.lock);
    if (--s.users == 0)
        WSACleanup();
}

void socket_holder::reset(SOCKET socket) {
    SOCKET held = m_socket;
    m_socket = socket;
    if (held != INVALID_SOCKET && held != socket)
        closesocket(held);
}

LONG socket_holder::users() {
    state& s = the_state();
    locked guard(s.lock);
    return s.users;
}

} // namespace krx
