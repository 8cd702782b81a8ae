// What every SNMP driver object shares: its event points (each delivery queued on the thread pool and
// counted as the module's pending work, so it may be fired with the module lock held), the alarm count
// rule, the request target of a unit and the SNMP exchange, which runs with no lock held.
#pragma once

#include "errors.h"
#include "manager.h"
#include "manager_events.h"
#include "snmp_unit.h"

#include <Bandwidth/bandwidth_shared.h>
#include <MibDevice/mib_device.h>
#include <Network/network_shared.h>
#include <krx/com/ptr.h>
#include <krx/snmp/session.h>
#include <win/ocidl.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace mibdevice {

// Alarm counts: -1 unknown, 0 no alarm, n alarms. A positive value adds (a total of -1 becomes it); a
// negative one makes a total of 0 unknown and leaves a positive total.
inline void merge_alarm_count(LONG& total, LONG value) {
    if (value > 0)
        total = total < 0 ? value : total + value;
    else if (value < 0 && total == 0)
        total = -1;
}

// Where the driver's requests go and how they are retried; tests point them at a simulated agent.
struct request_tuning {
    std::uint16_t port = 161;
    int retries = 3;
    std::chrono::milliseconds timeout{5000};
};
void set_request_tuning(const request_tuning& tuning);
krx::snmp::target unit_target(const CUnitBase& unit);

// One GET or SET through the manager's session; the status checked (snmp_error, snmp_timeout_error). Call
// with no lock held.
std::vector<krx::snmp::binding> snmp_get(const krx::snmp::target& to,
                                         const std::vector<krx::snmp::binding>& request);
void snmp_set(const krx::snmp::target& to, const std::vector<krx::snmp::binding>& request);

// A copy of text in task memory, for the caller of a Read method.
LPWSTR task_string(const std::u16string& text);

template <class T>
class IAlarmStatusEventsPoint : public IConnectionPointImpl<T, &IID_IAlarmStatusEvents> {
public:
    void fire_alarm_count_changed(IUnknown* source, LONG count) {
        this->template post<IAlarmStatusEvents, pending_delivery_count>(
            [held = krx::com::com_ptr<IUnknown>(source), count](IAlarmStatusEvents* sink) {
                return sink->AlarmCountChanged(held.get(), count);
            });
    }
};

template <class T>
class ISnmpUnitEventsPoint : public IConnectionPointImpl<T, &IID_ISnmpUnitEvents> {
public:
    void fire_unit_refreshed(IUnknown* source) {
        this->template post<ISnmpUnitEvents, pending_delivery_count>(
            [held = krx::com::com_ptr<IUnknown>(source)](ISnmpUnitEvents* sink) {
                return sink->OnRefreshed(held.get());
            });
    }
    void fire_polling_enabled(IUnknown* source, LONG enabled) {
        this->template post<ISnmpUnitEvents, pending_delivery_count>(
            [held = krx::com::com_ptr<IUnknown>(source), enabled](ISnmpUnitEvents* sink) {
                return sink->OnPollingEnabled(held.get(), enabled);
            });
    }
};

template <class T>
class ISnmpDeviceEventsPoint : public IConnectionPointImpl<T, &IID_ISnmpDeviceEvents> {
public:
    void fire_device_refreshed(IUnknown* source) {
        this->template post<ISnmpDeviceEvents, pending_delivery_count>(
            [held = krx::com::com_ptr<IUnknown>(source)](ISnmpDeviceEvents* sink) {
                return sink->OnRefreshed(held.get());
            });
    }
};

template <class T>
class IUnitContainerEventsPoint : public IConnectionPointImpl<T, &IID_IContainerEvents> {
public:
    // Inserted (true) or Removed of item in container.
    void fire_container_event(bool inserted, IUnknown* container, IUnknown* item) {
        this->template post<IContainerEvents, pending_delivery_count>(
            [inserted, held = krx::com::com_ptr<IUnknown>(container),
             child = krx::com::com_ptr<IUnknown>(item)](IContainerEvents* sink) {
                return inserted ? sink->Inserted(held.get(), child.get())
                                : sink->Removed(held.get(), child.get());
            });
    }
};

// The state records carry no Extra here, so a copy is a deep copy.
template <class T>
class IKwsModulatorEventsPoint : public IConnectionPointImpl<T, &IID_IKwsModulatorEvents> {
public:
    void fire_state_changed(const KWS_MOD_STATE& state) {
        this->template post<IKwsModulatorEvents, pending_delivery_count>([state](IKwsModulatorEvents* sink) {
            KWS_MOD_STATE copy = state;
            return sink->OnKwsModStateChanged(&copy);
        });
    }
};

template <class T>
class IKwsDemodulatorEventsPoint : public IConnectionPointImpl<T, &IID_IKwsDemodulatorEvents> {
public:
    void fire_state_changed(const KWS_DEMOD_STATE& state) {
        this->template post<IKwsDemodulatorEvents, pending_delivery_count>(
            [state](IKwsDemodulatorEvents* sink) {
                KWS_DEMOD_STATE copy = state;
                return sink->OnKwsDemodStateChanged(&copy);
            });
    }
};

// The moniker of an object of a unit: kind 0 the unit, 1 and 2 its modems, 3 and 4 its converters.
HRESULT device_moniker(DWORD kind, std::uint32_t address, IMoniker** moniker);

} // namespace mibdevice
