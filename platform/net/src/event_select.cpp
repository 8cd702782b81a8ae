#include "event_select.h"

#include <win/synch.h>

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <thread>

namespace krx::platform::net {

namespace {

// The thread that watches every socket with a selection. It holds the sockets it polls for one round; a
// socket that leaves the watch waits for the end of that round, so that a closed socket's descriptor (and
// its port) is released before closesocket returns.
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
        m_round_ended.notify_all();
        if (m_thread.joinable())
            m_thread.join();
    }

    bool watch(const socket_ptr& entry) {
        std::lock_guard guard(m_lock);
        if (!m_wake.valid())
            return false;
        if (!m_thread.joinable()) {
            try {
                m_thread = std::thread([this] { run(); });
            } catch (...) {
                return false;
            }
        }
        // A socket closed by another thread meanwhile stays out: its close has already left the watch.
        if (entry->closed.load())
            return true;
        if (std::find(m_watched.begin(), m_watched.end(), entry) == m_watched.end())
            m_watched.push_back(entry);
        m_wake.signal();
        return true;
    }

    // Returns once the monitor holds the socket no more. The monitor calls nothing that could come back
    // here, so the wait ends with its round; the caller must not hold the entry's lock, which the round
    // may take.
    void unwatch(const socket_ptr& entry) {
        std::unique_lock guard(m_lock);
        auto it = std::find(m_watched.begin(), m_watched.end(), entry);
        if (it == m_watched.end())
            return;
        m_watched.erase(it);
        m_wake.signal();
        if (!m_in_round || std::this_thread::get_id() == m_thread.get_id())
            return;
        // The next round copies the watch without this socket; the current one may hold it.
        const std::uint64_t round = m_round;
        m_round_ended.wait(guard, [&] { return m_round != round || m_stopping; });
    }

    void wake() { m_wake.signal(); }

private:
    event_monitor() = default;

    void run() {
        std::vector<posix::poll_entry> polls;
        std::vector<socket_ptr> polled;
        std::vector<unsigned> generations;
        for (;;) {
            std::vector<socket_ptr> watched;
            {
                std::lock_guard guard(m_lock);
                if (m_in_round) {
                    m_in_round = false;
                    ++m_round;
                    m_round_ended.notify_all();
                }
                if (m_stopping)
                    return;
                watched = m_watched;
                m_in_round = true;
            }
            polls.assign(1, posix::poll_entry{m_wake.fd(), posix::ready_in, 0});
            for (const socket_ptr& entry : watched) {
                std::lock_guard guard(entry->lock);
                short wanted = entry->closed.load() ? 0 : wanted_readiness(*entry);
                if (wanted == 0)
                    continue;
                polls.push_back(posix::poll_entry{entry->descriptor(), wanted, 0});
                polled.push_back(entry);
                generations.push_back(entry->selection.generation);
            }
            watched.clear();

            int ready = 0;
            if (posix::wait_ready(polls.data(), polls.size(), -1, ready) != 0) {
                // Out of resources: try again shortly rather than spin.
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            } else {
                if (polls[0].got)
                    m_wake.drain();
                for (std::size_t i = 0; i < polled.size(); ++i)
                    if (polls[i + 1].got)
                        observe(*polled[i], polls[i + 1].got, generations[i]);
            }
            polled.clear();
            generations.clear();
        }
    }

    // What to poll for, from the armed events and the socket's state. Entry lock held.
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
        // wake the poll at once again: leave the socket alone until a call changes something.
        if (!changed)
            sel.stalled = true;
    }

    std::mutex m_lock;
    std::condition_variable m_round_ended;
    std::uint64_t m_round = 0; // rounds ended; guarded by m_lock
    bool m_in_round = false;   // the thread holds sockets of a round; guarded by m_lock
    std::vector<socket_ptr> m_watched;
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
    event_monitor::instance().wake();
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
