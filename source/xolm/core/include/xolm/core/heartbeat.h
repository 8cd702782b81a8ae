// A node's heartbeat supervision: whether reports arrive ("alive") and whether the unit keeps reporting
// faults ("faulted"), the judging of one report, and the watcher that turns a change of either into the
// events to queue. The node owns the state and calls these under the model lock; it re-arms its heartbeat
// timer on every report and queues the events as global events.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>

namespace tarnwick::node {

// The judgement of one 'G' report, given from position 2 of the datagram (after 0x00 and 'G'). A report
// is faulty when its status byte (datagram byte 8) is not '0' or when one of its entries is faulty. A
// report whose entry count runs past its end is malformed: it is not read past and changes nothing.
enum class heartbeat_verdict { healthy, faulty, malformed };

heartbeat_verdict judge_heartbeat(std::span<const std::uint8_t> report) noexcept;

// The changes that the global heartbeat events announce.
enum class heartbeat_event { restored, lost, faulted, ok };

using heartbeat_queue = std::function<void(heartbeat_event)>;

struct heartbeat_state {
    bool HeartbeatEnabled = false;
    bool heartbeat_alive = false;
    bool heartbeat_faulted = false;
    std::uint32_t faulty_reports = 0;

    // A report arrived: judges it and updates the state, then queues the events of what changed (none
    // while HeartbeatEnabled is clear). False for a malformed report, which changes nothing and is traced;
    // the caller re-arms the heartbeat timer only for a report that was taken.
    bool on_report(std::span<const std::uint8_t> report, std::uint32_t debounce,
                   const heartbeat_queue& queue);

    // The heartbeat time-out expired: neither alive nor faulted any more.
    void on_timeout(const heartbeat_queue& queue);
};

// Copies the state at the start of a change; finish queues restored or lost when alive changed, then
// faulted or ok when faulted changed, and nothing while the node's HeartbeatEnabled is clear.
class heartbeat_watcher {
public:
    explicit heartbeat_watcher(const heartbeat_state& state) noexcept
        : m_state(state), m_alive(state.heartbeat_alive), m_faulted(state.heartbeat_faulted) {}

    void finish(const heartbeat_queue& queue) const;

private:
    const heartbeat_state& m_state;
    bool m_alive;
    bool m_faulted;
};

} // namespace tarnwick::node
