// What the client programs that drive the driver's units in the real server share: the manager's class, a
// sink that records a unit's events, connection to a unit's events, and its alarm count.
#pragma once

#include <MibDevice/mib_device.h>
#include <Network/network_shared.h>
#include <MibDevice/mib_device_naming.h>

#include <krx/com/ptr.h>
#include <krx/testing/com_client.h>
#include <krx/testing/eventually.h>
#include <win/ocidl.h>
#include <win/text.h>

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

namespace mib_device_client {

using krx::com::com_ptr;
using krx::testing::check;

inline constexpr CLSID manager_class = CLSID_MibDeviceManager;

// Hears a unit's events; lives as long as the process (made on the heap and never destroyed). A failing
// sink answers E_FAIL.
class sink final : public ISnmpUnitEvents, public IAlarmStatusEvents {
public:
    explicit sink(bool failing) : m_failing(failing) {}

    HRESULT QueryInterface(REFIID iid, void** object) override {
        if (!object)
            return E_POINTER;
        *object = nullptr;
        if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_ISnmpUnitEvents))
            *object = static_cast<ISnmpUnitEvents*>(this);
        else if (IsEqualIID(iid, IID_IAlarmStatusEvents))
            *object = static_cast<IAlarmStatusEvents*>(this);
        else
            return E_NOINTERFACE;
        return S_OK;
    }
    ULONG AddRef() override { return 2; }
    ULONG Release() override { return 1; }

    HRESULT OnRefreshed(IUnknown*) override { return heard("refreshed"); }
    HRESULT OnPollingEnabled(IUnknown*, LONG enabled) override {
        return heard("polling" + std::to_string(enabled));
    }
    HRESULT AlarmCountChanged(IUnknown*, LONG count) override {
        return heard("alarms" + std::to_string(count));
    }

    // The events heard so far, after waiting up to a minute for at least count of them.
    std::vector<std::string> wait_for(std::size_t count) {
        krx::testing::eventually([&] {
            std::lock_guard lock(m_lock);
            return m_events.size() >= count;
        });
        std::lock_guard lock(m_lock);
        return m_events;
    }

    // Whether event was heard within a minute.
    bool heard_event(const std::string& event) {
        return krx::testing::eventually([&] {
            std::lock_guard lock(m_lock);
            return std::find(m_events.begin(), m_events.end(), event) != m_events.end();
        });
    }

private:
    HRESULT heard(std::string event) {
        std::lock_guard lock(m_lock);
        m_events.push_back(std::move(event));
        return m_failing ? E_FAIL : S_OK;
    }
    bool m_failing;
    std::mutex m_lock;
    std::vector<std::string> m_events;
};

// Advises listener on the object's connection point for iid.
inline void advise(IUnknown* object, const IID& iid, IUnknown* listener) {
    com_ptr<IConnectionPointContainer> points;
    check("QueryInterface IConnectionPointContainer",
          object->QueryInterface(IID_IConnectionPointContainer, points.put_void()));
    com_ptr<IConnectionPoint> point;
    check("FindConnectionPoint", points->FindConnectionPoint(iid, point.put()));
    DWORD cookie = 0;
    check("Advise", point->Advise(listener, &cookie));
}

inline std::string narrow(const WCHAR* text) {
    return text ? krx::platform::to_utf8(text) : std::string();
}

inline LONG count_of(IUnknown* object) {
    com_ptr<IAlarmStatus> status;
    check("QueryInterface IAlarmStatus", object->QueryInterface(IID_IAlarmStatus, status.put_void()));
    LONG count = -2;
    check("GetAlarmCount", status->GetAlarmCount(&count));
    return count;
}

} // namespace mib_device_client
