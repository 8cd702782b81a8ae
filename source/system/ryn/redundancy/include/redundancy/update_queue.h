// The redundant updates a server keeps: the updates numbered first(), first() + 1, ... in order, and the
// position of the next one to apply. On the active server every queued update counts as applied (its
// modules made it); on a standby the updates from the position on wait for the applier.
//
// Not thread-safe: the redundancy link's lock guards it. A std::deque stands in for a linked list in a
// heap of its own; the lock serialises it either way.
#pragma once

#include <redundancy/link_messages.h>

#include <cstddef>
#include <cstdint>
#include <deque>

namespace ryn {

// The most updates a queue holds. A standby whose queue holds this many updates not yet applied (its
// applier waits at a reset marker, or is slower than what arrives) takes no more until the applier has
// made room, so that a flood of updates messages cannot grow the server without bound.
inline constexpr std::size_t max_queued_updates = 2048;

class update_queue {
public:
    std::uint64_t first() const noexcept { return m_first; }
    // The number the next appended update gets.
    std::uint64_t end() const noexcept { return m_first + m_nodes.size(); }
    std::size_t size() const noexcept { return m_nodes.size(); }
    bool empty() const noexcept { return m_nodes.empty(); }

    // Whether every queued update was applied (the position is at the end).
    bool all_applied() const noexcept { return m_next == m_nodes.size(); }
    std::uint64_t next_number() const noexcept { return m_first + m_next; }
    // The update at the position; only when !all_applied().
    const redundant_update& next() const noexcept { return m_nodes[m_next]; }
    void advance() noexcept {
        if (m_next < m_nodes.size())
            ++m_next;
    }

    // The update numbered `number`, first() <= number < end().
    const redundant_update& at(std::uint64_t number) const noexcept {
        return m_nodes[static_cast<std::size_t>(number - m_first)];
    }
    const redundant_update& front() const noexcept { return m_nodes.front(); }

    // Appends at the end; the position stays where it is (at the new update when all were applied).
    void push(redundant_update update) { m_nodes.push_back(std::move(update)); }
    // Appends an update the server made itself: the position moves past it.
    void push_applied(redundant_update update) {
        m_nodes.push_back(std::move(update));
        m_next = m_nodes.size();
    }

    // Empties the queue; the next update appended is numbered `first`.
    void clear(std::uint64_t first) noexcept {
        m_nodes.clear();
        m_next = 0;
        m_first = first;
    }

    // Frees applied updates from the head while more than `limit` are queued. Updates not yet applied
    // are never dropped: that would lose them silently.
    void trim(std::size_t limit) noexcept {
        while (m_nodes.size() > limit && m_next > 0)
            pop_front();
    }

    // Frees the applied updates numbered below `number`.
    void free_before(std::uint64_t number) noexcept {
        while (!m_nodes.empty() && m_first < number && m_next > 0)
            pop_front();
    }

private:
    void pop_front() noexcept {
        m_nodes.pop_front();
        ++m_first;
        --m_next;
    }

    std::deque<redundant_update> m_nodes;
    std::uint64_t m_first = 0;
    std::size_t m_next = 0;
};

} // namespace ryn
