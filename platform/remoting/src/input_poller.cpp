// One thread that waits for input on every connection that nobody reads.
#include "input_poller.h"

#include "runtime.h"

#include <win/debug.h>

#include <sys/epoll.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <thread>
#include <unordered_map>

namespace krx::remoting::input_poller {

namespace {

// Maps a numeric id to each watched connection and has one detached thread wait on an epoll set
// for all of them. watch() registers a socket under a new id, set() chooses what it reports next,
// and run() turns each event's id back into a connection and calls input_arrived(). One report
// disables a socket until set() is called again. The map is shared between callers and the thread
// under m_lock.
class poller {
public:
    poller() : m_epoll(::epoll_create1(EPOLL_CLOEXEC)) {
        if (m_epoll < 0)
            return;
        try {
            std::thread([this] { run(); }).detach();
            m_running = true;
        } catch (...) {
            // Nothing is watched then: every connection keeps its reading on the pool.
            OutputDebugStringW(
                u"remoting: no thread for the input poller; idle connections read on the pool\n");
        }
    }

    std::uint64_t watch(const std::shared_ptr<connection>& c, int fd) {
        if (!m_running)
            return 0;
        std::lock_guard guard(m_lock);
        const std::uint64_t id = m_next++;
        epoll_event event{};
        event.events = EPOLLONESHOT;
        event.data.u64 = id;
        // The lock spans this call and the insertion, so if the socket reports at once, run()
        // waits for the entry and does not miss it.
        if (::epoll_ctl(m_epoll, EPOLL_CTL_ADD, fd, &event) != 0)
            return 0;
        m_watched.emplace(id, c);
        return id;
    }

    bool set(int fd, std::uint64_t id, std::uint32_t events) {
        epoll_event event{};
        // Modifying replaces the whole registration, so the id and the one-shot flag must be given
        // again.
        event.events = events | EPOLLONESHOT;
        event.data.u64 = id;
        return ::epoll_ctl(m_epoll, EPOLL_CTL_MOD, fd, &event) == 0;
    }

    void unwatch(int fd, std::uint64_t id) {
        // Declared before the guard and so destroyed after it: a last reference dropped here runs
        // the destructor with m_lock free.
        std::shared_ptr<connection> gone; // released outside the lock
        std::lock_guard guard(m_lock);
        ::epoll_ctl(m_epoll, EPOLL_CTL_DEL, fd, nullptr);
        auto it = m_watched.find(id);
        if (it != m_watched.end()) {
            gone = std::move(it->second);
            m_watched.erase(it);
        }
    }

private:
    void run() {
        epoll_event events[64];
        for (;;) {
            const int n = ::epoll_wait(m_epoll, events, 64, -1);
            // An interrupted wait gives n = -1, which skips the loop below and waits again.
            if (n < 0 && errno != EINTR)
                return;
            for (int i = 0; i < n; ++i) {
                std::shared_ptr<connection> c;
                {
                    std::lock_guard guard(m_lock);
                    // Ids are not reused, so an event fetched before unwatch() finds nothing here,
                    // even if its descriptor number already belongs to another socket.
                    auto it = m_watched.find(events[i].data.u64);
                    if (it != m_watched.end())
                        c = it->second;
                }
                // Called without m_lock; the copy in c keeps the connection alive if it is
                // unwatched meanwhile.
                if (c)
                    c->input_arrived();
            }
        }
    }

    int m_epoll;
    bool m_running = false;
    std::mutex m_lock;
    // Starts at 1 because watch() returns 0 for failure.
    std::uint64_t m_next = 1;
    std::unordered_map<std::uint64_t, std::shared_ptr<connection>> m_watched;
};

poller& the_poller() {
    static auto* instance = new poller; // never destroyed: its thread runs while the process exits
    return *instance;
}

} // namespace

std::uint64_t watch(const std::shared_ptr<connection>& c, int fd) {
    return the_poller().watch(c, fd);
}

bool arm(int fd, std::uint64_t id) {
    return the_poller().set(fd, id, EPOLLIN | EPOLLRDHUP);
}

bool disarm(int fd, std::uint64_t id) {
    return the_poller().set(fd, id, 0);
}

void unwatch(int fd, std::uint64_t id) {
    the_poller().unwatch(fd, id);
}

} // namespace krx::remoting::input_poller
