#include "event_select.h"

#include <win/synch.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

namespace krx::platform::net {

namespace {

// The thread that watches every socket with a selection, in an epoll set. The calls that change a
// selection change the set themselves, so none of them wakes the thread. The set holds no reference to
// the sockets' files and the thread touches its sockets under the lock only, so a socket is let go when
// unwatch returns, and a closed socket's descriptor (and its port) is released before closesocket returns.
class event_monitor {
public:
    static event_monitor& instance() {
        static event_monitor monitor;
        return monitor;
    }

    ~event_monitor() {
        {
            std::lock_guard guard(m_lock);
            m_stopping = true;
        }
        m_wake.signal();
        if (m_thread.joinable())
            m_thread.join();
    }

    bool watch(const socket_ptr& entry) {
        std::lock_guard guard(m_lock);
        // Past the monitor's end (the process exits) no thread is made again.
        if (m_stopping || !m_wake.valid() || !m_set.valid())
            return false;
        if (!m_thread.joinable()) {
            if (m_set.add(m_wake.fd(), posix::ready_in, wake_key) != 0)
                return false;
            try {
                m_thread = std::thread([this] { run(); });
            } catch (...) {
                m_set.remove(m_wake.fd());
                return false;
            }
        }
        // A socket closed by another thread meanwhile stays out: its close has already left the watch.
        if (entry->closed.load())
            return true;
        if (entry->watch_id == 0) {
            const std::uint32_t id = next_id();
            try {
                m_watched.emplace(id, watched{entry, id});
            } catch (...) {
                return false;
            }
            entry->watch_id = id;
        }
        auto it = m_watched.find(entry->watch_id);
        if (it != m_watched.end())
            update(it->second);
        return true;
    }

    // Returns once the monitor holds the socket no more. Without the entry's lock.
    void unwatch(const socket_ptr& entry) {
        std::lock_guard guard(m_lock);
        if (entry->watch_id == 0)
            return;
        auto it = m_watched.find(entry->watch_id);
        if (it != m_watched.end()) {
            if (it->second.registered != 0)
                m_set.remove(entry->descriptor());
            m_watched.erase(it);
        }
        entry->watch_id = 0;
    }

    // The socket's selection or state changed: its place in the set follows. Without the entry's lock.
    void changed(const socket_ptr& entry) {
        std::lock_guard guard(m_lock);
        auto it = entry->watch_id == 0 ? m_watched.end() : m_watched.find(entry->watch_id);
        if (it != m_watched.end())
            update(it->second);
    }

private:
    struct watched {
        socket_ptr entry;
        std::uint32_t id = 0;
        short registered = 0;    // the readiness it is in the set for; 0 when it is not in it
        unsigned generation = 0; // the selection's generation its key carries
    };

    // The key of the wake descriptor; a socket's key is its id (from 1) and its selection's generation,
    // so that readiness seen before a change of the selection is dropped, as the change may have
    // consumed it.
    static constexpr std::uint64_t wake_key = 0;

    event_monitor() = default;

    std::uint32_t next_id() {
        do
            ++m_last_id;
        while (m_last_id == 0 || m_watched.count(m_last_id) != 0);
        return m_last_id;
    }

    // Puts the socket in the set, takes it out or changes what it is watched for, as its state asks.
    // Under m_lock; takes the entry's lock.
    void update(watched& w) {
        short wanted;
        unsigned generation;
        {
            std::lock_guard guard(w.entry->lock);
            wanted = w.entry->closed.load() ? 0 : wanted_readiness(*w.entry);
            generation = w.entry->selection.generation;
        }
        const int fd = w.entry->descriptor();
        const std::uint64_t key = (std::uint64_t{w.id} << 32) | generation;
        int error = 0;
        if (wanted == 0) {
            if (w.registered != 0)
                m_set.remove(fd);
            w.registered = 0;
        } else if (w.registered == 0) {
            error = m_set.add(fd, wanted, key);
            if (error == 0)
                w.registered = wanted;
        } else if (wanted != w.registered || generation != w.generation) {
            error = m_set.modify(fd, wanted, key);
            if (error == 0)
                w.registered = wanted;
        }
        if (error == 0) {
            w.generation = generation;
        } else if (!m_retry) {
            // Out of resources: the thread tries again shortly.
            m_retry = true;
            m_wake.signal();
        }
    }

    void run() {
        std::vector<posix::readiness_set::ready> ready(64);
        for (;;) {
            int timeout = -1;
            {
                std::lock_guard guard(m_lock);
                if (m_stopping)
                    return;
                if (m_retry)
                    timeout = 10;
            }
            int count = 0;
            if (m_set.wait(ready.data(), static_cast<int>(ready.size()), timeout, count) != 0) {
                // Out of resources: try again shortly rather than spin.
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
                continue;
            }
            std::lock_guard guard(m_lock);
            if (m_stopping)
                return;
            if (m_retry) {
                m_retry = false;
                for (auto& item : m_watched)
                    update(item.second);
            }
            for (int i = 0; i < count; ++i) {
                const std::uint64_t key = ready[static_cast<std::size_t>(i)].key;
                if (key == wake_key) {
                    m_wake.drain();
                    continue;
                }
                auto it = m_watched.find(static_cast<std::uint32_t>(key >> 32));
                if (it == m_watched.end())
                    continue;
                observe(*it->second.entry, ready[static_cast<std::size_t>(i)].got,
                        static_cast<unsigned>(key & 0xffffffffu));
                update(it->second);
            }
        }
    }

    // What to watch for, from the armed events and the socket's state. Entry lock held.
    static short wanted_readiness(const socket_entry& entry) {
        const event_selection& sel = entry.selection;
        if (sel.mask == 0 || sel.stalled)
            return 0;
        LONG armed = sel.armed & sel.mask;
        short wanted = 0;
        if (!entry.stream) {
            if (armed & FD_READ)
                wanted |= posix::ready_in;
            if (armed & FD_WRITE)
                wanted |= posix::ready_out;
        } else if (entry.listening) {
            if (armed & FD_ACCEPT)
                wanted |= posix::ready_in;
        } else if (entry.connecting) {
            // Watched whatever is selected: its end makes the socket connected, which other events wait for.
            wanted |= posix::ready_out;
        } else if (entry.connected) {
            if ((armed & FD_READ) && !sel.end_of_stream)
                wanted |= posix::ready_in | posix::ready_read_hangup;
            if (armed & FD_WRITE)
                wanted |= posix::ready_out;
            if (armed & FD_CLOSE)
                wanted |= posix::ready_read_hangup;
        }
        return wanted;
    }

    static void record(event_selection& sel, int bit, int error) {
        sel.recorded |= 1 << bit;
        sel.errors[bit] = error;
        sel.armed &= ~(1 << bit);
    }

    static void observe(socket_entry& entry, short got, unsigned generation) {
        std::lock_guard guard(entry.lock);
        event_selection& sel = entry.selection;
        if (entry.closed.load() || sel.mask == 0 || sel.generation != generation)
            return;
        const short ended = posix::ready_error | posix::ready_hangup | posix::ready_read_hangup;
        LONG armed = sel.armed & sel.mask;
        LONG before = sel.recorded;
        bool changed = false;
        int fd = entry.descriptor();

        if (!entry.stream) {
            // An error (an ICMP report) is read through the next receive, so it counts as FD_READ.
            if ((got & (posix::ready_in | posix::ready_error)) && (armed & FD_READ))
                record(sel, FD_READ_BIT, 0);
            if ((got & posix::ready_out) && (armed & FD_WRITE))
                record(sel, FD_WRITE_BIT, 0);
        } else if (entry.listening) {
            if ((got & posix::ready_in) && (armed & FD_ACCEPT))
                record(sel, FD_ACCEPT_BIT, 0);
        } else if (entry.connecting) {
            std::uint32_t err = 0;
            posix::get_option(fd, posix::option::pending_error, err);
            entry.connecting = false;
            entry.connected = err == 0;
            if (err != 0)
                entry.connect_error = static_cast<int>(err);
            if (armed & FD_CONNECT)
                record(sel, FD_CONNECT_BIT, err == 0 ? 0 : wsa_from_errno(static_cast<int>(err)));
            changed = true;
        } else if (entry.connected) {
            if ((got & (posix::ready_in | ended)) && (armed & FD_READ) && !sel.end_of_stream) {
                std::uint32_t pending = 0;
                posix::readable_bytes(fd, pending);
                if (pending > 0) {
                    record(sel, FD_READ_BIT, 0);
                } else if (got & ended) {
                    sel.end_of_stream = true;
                    changed = true;
                }
            }
            if ((got & posix::ready_out) && (armed & FD_WRITE))
                record(sel, FD_WRITE_BIT, 0);
            if ((got & ended) && (armed & FD_CLOSE))
                record(sel, FD_CLOSE_BIT, (got & posix::ready_error) ? WSAECONNRESET : 0);
        }

        if (sel.recorded != before) {
            SetEvent(sel.event);
            changed = true;
        }
        // A condition that no armed event takes (an error while FD_READ waits for its receive) would
        // wake the wait at once again: leave the socket alone until a call changes something.
        if (!changed)
            sel.stalled = true;
    }

    std::mutex m_lock;
    std::unordered_map<std::uint32_t, watched> m_watched; // by id; guarded by m_lock
    std::uint32_t m_last_id = 0;                          // guarded by m_lock
    bool m_retry = false; // a change of the set failed: made again at the next turn; guarded by m_lock
    posix::readiness_set m_set;
    posix::wake_fd m_wake;
    std::thread m_thread;
    bool m_stopping = false;
};

} // namespace

int select_events(const socket_ptr& entry, WSAEVENT event, LONG mask) {
    mask &= FD_ALL_EVENTS;
    if (mask != 0 && event == nullptr)
        return WSAEINVAL;
    {
        std::lock_guard guard(entry->lock);
        event_selection& sel = entry->selection;
        sel.event = mask != 0 ? event : nullptr;
        sel.mask = mask;
        sel.armed = mask;
        sel.recorded = 0;
        std::memset(sel.errors, 0, sizeof sel.errors);
        sel.end_of_stream = false;
        sel.stalled = false;
        ++sel.generation;
        if (mask != 0 && !entry->nonblocking) {
            if (int err = posix::set_nonblocking(entry->descriptor(), true))
                return wsa_from_errno(err);
            entry->nonblocking = true;
        }
    }
    event_monitor& monitor = event_monitor::instance();
    if (mask == 0) {
        monitor.unwatch(entry);
        return 0;
    }
    if (!monitor.watch(entry)) {
        std::lock_guard guard(entry->lock);
        entry->selection = event_selection{};
        return WSAENOBUFS;
    }
    return 0;
}

void take_events(const socket_ptr& entry, WSAEVENT reset, WSANETWORKEVENTS& out) {
    // Under the entry's lock, so that an event the monitor records meanwhile sets the event again after
    // this reset rather than before it.
    std::lock_guard guard(entry->lock);
    if (reset)
        ResetEvent(reset);
    event_selection& sel = entry->selection;
    out.lNetworkEvents = sel.recorded;
    std::memcpy(out.iErrorCode, sel.errors, sizeof out.iErrorCode);
    sel.recorded = 0;
    std::memset(sel.errors, 0, sizeof sel.errors);
}

void rearm(const socket_ptr& entry, LONG events) {
    {
        std::lock_guard guard(entry->lock);
        event_selection& sel = entry->selection;
        if (sel.mask == 0)
            return;
        sel.armed |= events & sel.mask;
        sel.stalled = false;
        ++sel.generation;
    }
    event_monitor::instance().changed(entry);
}

void inherit_selection(const socket_ptr& listener, const socket_ptr& accepted) {
    WSAEVENT event = nullptr;
    LONG mask = 0;
    {
        std::lock_guard guard(listener->lock);
        event = listener->selection.event;
        mask = listener->selection.mask;
    }
    if (mask != 0)
        select_events(accepted, event, mask);
}

void forget_selection(const socket_ptr& entry) {
    bool selected = false;
    {
        std::lock_guard guard(entry->lock);
        selected = entry->selection.mask != 0;
        entry->selection = event_selection{};
    }
    if (selected)
        event_monitor::instance().unwatch(entry);
}

} // namespace krx::platform::net
