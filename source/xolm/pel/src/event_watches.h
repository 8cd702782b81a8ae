// Watches that unit objects wrap around a step that may change what they report, and that fire the
// matching event when the step has changed it.
//
// The heartbeat watch of a unit whose heartbeat the manager supervises:
//
//     std::unique_lock lock(m_lock);             // the unit's lock
//     heartbeat_watch watch(m_heartbeat);
//     m_heartbeat.heartbeat_received(reports_fault, settings.heartbeat_debounce);
//     watch.commit(lock, manager_point, [&](IMoniker** moniker) { return
//     redundant_device->GetMoniker(moniker); });
//
// The commit leaves the unit's lock before it asks for the moniker and fires: the moniker's maker and the
// point (which reads its sinks under the manager's module-wide lock) are never reached with it held.
//
// The alarm-count watch of a unit that counts its alarms:
//
//     alarm_count_watch watch(unit.alarm_count());   // -1 while the unit's status is unknown
//     ... process the datagram ...
//     watch.commit(unit.alarm_count(), [&](long count) { unit.fire_AlarmCountChanged(count); });
#pragma once

#include <krx/com/ptr.h>
#include <win/moniker.h>

#include <cstdint>
#include <mutex>

namespace pel {

// What a unit's heartbeat says: whether the unit responds, whether it reports a fault for long enough to
// count as faulted, and the run of consecutive heartbeats that reported one.
struct heartbeat_state {
    bool responding = false;
    bool faulted = false;
    std::uint32_t faulted_count = 0;

    // A heartbeat came: a fault report extends the run, a clean one ends it; faulted once the run reaches
    // debounce.
    void heartbeat_received(bool reports_fault, std::uint32_t debounce) noexcept {
        faulted_count = reports_fault ? faulted_count + 1 : 0;
        faulted = faulted_count >= debounce;
        responding = true;
    }
    // No heartbeat within the time-out.
    void timed_out() noexcept {
        responding = false;
        faulted = false;
        faulted_count = 0;
    }
};

class heartbeat_watch {
public:
    explicit heartbeat_watch(const heartbeat_state& state) noexcept
        : m_state(state), m_responding(state.responding), m_faulted(state.faulted) {}

    // Reads the state under held, the unit's lock that guards it, then leaves that lock. Nothing when
    // responding and faulted are as captured. Otherwise fires OnDeviceStatusChanged on point (a manager's
    // IRedundantHardwareEventsCP) when the unit responds without fault, else OnFaultDetected, with the
    // moniker that get_moniker(IMoniker**) -> HRESULT gives; nothing when it gives none.
    template <class Lock, class Point, class GetMoniker>
    void commit(std::unique_lock<Lock>& held, Point& point, GetMoniker&& get_moniker) {
        const bool changed = m_state.responding != m_responding || m_state.faulted != m_faulted;
        const bool healthy = m_state.responding && !m_state.faulted;
        if (held.owns_lock())
            held.unlock();
        if (!changed)
            return;
        krx::com::com_ptr<IMoniker> moniker;
        if (FAILED(get_moniker(moniker.put())) || !moniker)
            return;
        if (healthy)
            point.fire_OnDeviceStatusChanged(moniker.get());
        else
            point.fire_OnFaultDetected(moniker.get());
    }

private:
    const heartbeat_state& m_state;
    bool m_responding;
    bool m_faulted;
};

class alarm_count_watch {
public:
    // count: the unit's alarm count, or -1 while its status is unknown.
    explicit alarm_count_watch(long count) noexcept : m_count(count) {}

    // Calls fire(count) when count differs from the snapshot.
    template <class Fire>
    void commit(long count, Fire&& fire) {
        if (count != m_count)
            fire(count);
    }

private:
    long m_count;
};

} // namespace pel
