// The sinks a device UI and a configuration advise on a driver object: its refresh events (a unit's
// ISnmpUnitEvents, a device's ISnmpDeviceEvents), and for an instance UI in the same sink its alarm count
// (IAlarmStatusEvents). Each call only
// posts a work item onto the UI thread (CNotifySinkImpl) and answers S_OK; E_UNEXPECTED once detached.
// The owner T supplies on_refreshed(), and for units on_polling_enabled(LONG), for alarms
// on_alarm_count(LONG).
#pragma once

#include <MibDevice/mib_device.h>
#include <Network/network_shared.h>
#include <panekit/templates.h>

#include <krx/com/ptr.h>
#include <win/atlcom.h>

namespace qx520l_ui::devices {

template <class T, class Events>
class object_sink;

template <class T>
class object_sink<T, ISnmpUnitEvents> : public CNotifySinkImpl<T, ISnmpUnitEvents> {
public:
    BEGIN_COM_MAP(object_sink)
    COM_INTERFACE_ENTRY(ISnmpUnitEvents)
    END_COM_MAP()

    HRESULT OnRefreshed(IUnknown*) override { return this->post(&T::on_refreshed); }
    HRESULT OnPollingEnabled(IUnknown*, LONG enabled) override {
        return this->post(&T::on_polling_enabled, enabled);
    }
};

template <class T>
class object_sink<T, ISnmpDeviceEvents> : public CNotifySinkImpl<T, ISnmpDeviceEvents> {
public:
    BEGIN_COM_MAP(object_sink)
    COM_INTERFACE_ENTRY(ISnmpDeviceEvents)
    END_COM_MAP()

    HRESULT OnRefreshed(IUnknown*) override { return this->post(&T::on_refreshed); }
};

// The one sink of a unit's or device's instance UI on its driver object: the alarm count
// (IAlarmStatusEvents, shared with the alarm status part of the same instance UI: AdviseAlarmEvents) and
// then the object's refresh events, each subscribed in that order.
template <class T, class Events>
class instance_sink;

template <class T>
class instance_sink<T, ISnmpUnitEvents> : public CNotifySinkImpl<T, IAlarmStatusEvents, ISnmpUnitEvents> {
public:
    BEGIN_COM_MAP(instance_sink)
    COM_INTERFACE_ENTRY(IAlarmStatusEvents)
    COM_INTERFACE_ENTRY(ISnmpUnitEvents)
    END_COM_MAP()

    instance_sink() { this->share_alarm_events(); }

    HRESULT AlarmCountChanged(IUnknown* source, LONG count) override {
        return this->forward_alarm_count(source, count, this->post(&T::on_alarm_count, count));
    }
    HRESULT OnRefreshed(IUnknown*) override { return this->post(&T::on_refreshed); }
    HRESULT OnPollingEnabled(IUnknown*, LONG enabled) override {
        return this->post(&T::on_polling_enabled, enabled);
    }
};

template <class T>
class instance_sink<T, ISnmpDeviceEvents> : public CNotifySinkImpl<T, IAlarmStatusEvents, ISnmpDeviceEvents> {
public:
    BEGIN_COM_MAP(instance_sink)
    COM_INTERFACE_ENTRY(IAlarmStatusEvents)
    COM_INTERFACE_ENTRY(ISnmpDeviceEvents)
    END_COM_MAP()

    instance_sink() { this->share_alarm_events(); }

    HRESULT AlarmCountChanged(IUnknown* source, LONG count) override {
        return this->forward_alarm_count(source, count, this->post(&T::on_alarm_count, count));
    }
    HRESULT OnRefreshed(IUnknown*) override { return this->post(&T::on_refreshed); }
};

// The sink of a configuration over an object that offers no events (the QX520L's converters): nothing
// is advised.
class no_sink {
public:
    template <class T>
    void advise(T*) noexcept {}
    void unadvise() noexcept {}
    bool held() const noexcept { return false; }
};

// One sink held while advised: made and attached by advise (nothing when already held), detached and
// dropped by unadvise. A failed advise on the driver object leaves the sink held and unconnected.
template <class Sink>
class held_sink {
public:
    held_sink() = default;
    held_sink(const held_sink&) = delete;
    held_sink& operator=(const held_sink&) = delete;
    ~held_sink() { unadvise(); }

    template <class T>
    void advise(T* owner) {
        if (m_sink)
            return;
        CComObject<Sink>* made = nullptr;
        if (FAILED(CComObject<Sink>::CreateInstance(&made)) || !made)
            throw std::bad_alloc();
        krx::com::com_ptr<IUnknown> hold(made->GetUnknown());
        made->attach(owner);
        m_sink = made;
        m_hold = std::move(hold);
    }
    void unadvise() noexcept {
        if (!m_sink)
            return;
        m_sink->detach();
        m_sink = nullptr;
        m_hold.reset();
    }
    bool held() const noexcept { return m_sink != nullptr; }
    Sink* get() const noexcept { return m_sink; }

private:
    Sink* m_sink = nullptr;
    krx::com::com_ptr<IUnknown> m_hold;
};

} // namespace qx520l_ui::devices
