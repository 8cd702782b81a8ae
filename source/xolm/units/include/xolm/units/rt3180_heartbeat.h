// The heartbeat supervision of an RT3180 unit for device redundancy: each heartbeat (report element 4)
// counts the consecutive ones at which the unit's fault test held; the unit is faulted once the count reaches
// the debounce; the heartbeat timer's expiry clears all. Both steps tell whether the seen or the faulted flag
// changed, which the unit announces (OnFaultDetected while not seen or faulted, else OnDeviceStatusChanged).
// Read without the lock by GetHealth, so the flags are atomics.
#pragma once

#include <atomic>
#include <cstdint>

namespace pel::rt3180 {

struct heartbeat_supervision {
    std::uint32_t fault_count = 0;
    std::atomic<bool> faulted{false};
    std::atomic<bool> seen{false};

    // A heartbeat arrived; fault is the unit's any-alarm test. True when seen or faulted changed.
    bool heartbeat(bool fault, std::uint32_t debounce) noexcept {
        const bool was_seen = seen, was_faulted = faulted;
        fault_count = fault ? fault_count + 1 : 0;
        faulted = fault_count >= debounce;
        seen = true;
        return was_seen != seen || was_faulted != faulted;
    }

    // The heartbeat timer expired. True when seen or faulted changed.
    bool expired() noexcept {
        const bool was_seen = seen, was_faulted = faulted;
        seen = false;
        faulted = false;
        fault_count = 0;
        return was_seen || was_faulted;
    }

    // The event to announce after a change.
    bool fault_detected() const noexcept { return !seen || faulted; }

    // GetHealth: 0 with supervision off, 1 not seen or faulted, 2 healthy.
    std::uint32_t health(bool enabled) const noexcept {
        if (!enabled)
            return 0;
        return fault_detected() ? 1 : 2;
    }
};

} // namespace pel::rt3180
