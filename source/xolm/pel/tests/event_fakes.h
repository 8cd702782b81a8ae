// What the event tests share: a source with the manager's four connection points, sinks that record what
// they receive, and stand-ins for the events' arguments.
#pragma once

#include <manager_connection_points.h>

#include <krx/testing/stub_moniker.h>
#include <krx/com/ptr.h>
#include <win/atlcom.h>
#include <system/testing/ip_model_notimpl.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

namespace pel_test {

using krx::com::com_ptr;

template <class T>
com_ptr<T> make_object() {
    CComObject<T>* raw = nullptr;
    CComObject<T>::CreateInstance(&raw);
    return com_ptr<T>(raw);
}

// A source of the manager's events, on the module-wide lock like the manager.
class event_source : public CComObjectRootGlobalCS,
                     public IConnectionPointContainerImpl<event_source>,
                     public pel::IContainerEventsCP<event_source>,
                     public pel::IIpHardwareModuleEventsCP<event_source>,
                     public pel::IRedundantHardwareEventsCP<event_source>,
                     public pel::IMokaInfoEventsCP<event_source> {
public:
    BEGIN_COM_MAP(event_source)
    COM_INTERFACE_ENTRY(IConnectionPointContainer)
    END_COM_MAP()

    BEGIN_CONNECTION_POINT_MAP(event_source)
    CONNECTION_POINT_ENTRY(IID_IContainerEvents)
    CONNECTION_POINT_ENTRY(IID_IIpHardwareModuleEvents)
    CONNECTION_POINT_ENTRY(IID_IRedundantHardwareEvents)
    CONNECTION_POINT_ENTRY(IID_IMokaInfoEvents)
    END_CONNECTION_POINT_MAP()
};

// One call a sink received: the method and its arguments, in order.
struct call {
    std::string method;
    std::vector<IUnknown*> arguments;
    friend bool operator==(const call&, const call&) = default;
};

// A sink of all four interfaces. Each call is recorded and answered with result; while the gate is
// closed calls wait at it.
class recording_sink : public CComObjectRootEx<CComMultiThreadModel>,
                       public IContainerEvents,
                       public IIpHardwareModuleEvents,
                       public IRedundantHardwareEvents,
                       public IMokaInfoEvents {
public:
    BEGIN_COM_MAP(recording_sink)
    COM_INTERFACE_ENTRY(IContainerEvents)
    COM_INTERFACE_ENTRY(IIpHardwareModuleEvents)
    COM_INTERFACE_ENTRY(IRedundantHardwareEvents)
    COM_INTERFACE_ENTRY(IMokaInfoEvents)
    END_COM_MAP()

    HRESULT Inserted(IUnknown* container, IUnknown* item) override {
        return record("Inserted", {container, item});
    }
    HRESULT Removed(IUnknown* container, IUnknown* item) override {
        return record("Removed", {container, item});
    }
    HRESULT IpNodeCreated(IIpNode* node) override { return record("IpNodeCreated", {node}); }
    HRESULT IpNodeDestroyed(IIpNode* node) override { return record("IpNodeDestroyed", {node}); }
    HRESULT IpInterfaceChanged(IIpInterface* changed) override {
        return record("IpInterfaceChanged", {changed});
    }
    HRESULT OnFaultDetected(IUnknown* source, IMoniker* device) override {
        return record("OnFaultDetected", {source, device});
    }
    HRESULT OnBoundDeviceChanged(IUnknown* source, IMoniker* device) override {
        return record("OnBoundDeviceChanged", {source, device});
    }
    HRESULT OnDeviceStatusChanged(IUnknown* source, IMoniker* device) override {
        return record("OnDeviceStatusChanged", {source, device});
    }
    HRESULT OnMokaMoved(MOKA_INFO*) override { return record("OnMokaMoved", {}); }

    std::vector<call> calls() {
        std::lock_guard hold(m_lock);
        return m_calls;
    }
    void set_gate(bool open) {
        std::lock_guard hold(m_lock);
        m_open = open;
        m_changed.notify_all();
    }
    // Waits until count calls have arrived at the sink (waiting at the gate or done).
    bool wait_for_arrivals(std::size_t count) {
        std::unique_lock hold(m_lock);
        return m_changed.wait_for(hold, std::chrono::seconds(60), [&] { return m_arrived >= count; });
    }

    HRESULT result = S_OK;

private:
    HRESULT record(const char* method, std::vector<IUnknown*> arguments) {
        std::unique_lock hold(m_lock);
        ++m_arrived;
        m_changed.notify_all();
        m_changed.wait(hold, [&] { return m_open; });
        m_calls.push_back(call{method, std::move(arguments)});
        return result;
    }

    std::mutex m_lock;
    std::condition_variable m_changed;
    bool m_open = true;
    std::size_t m_arrived = 0;
    std::vector<call> m_calls;
};

// Stands in for an event's argument: an IP node, an IP interface and a device moniker; answers nothing.
class argument : public CComObjectRootEx<CComMultiThreadModel>,
                 public krx::testing::notimpl<IIpNode>,
                 public krx::testing::notimpl<IIpInterface>,
                 public krx::testing::stub_moniker<> {
public:
    BEGIN_COM_MAP(argument)
    COM_INTERFACE_ENTRY(IIpNode)
    COM_INTERFACE_ENTRY(IIpInterface)
    COM_INTERFACE_ENTRY(IMoniker)
    END_COM_MAP()

    IIpNode* node() { return this; }
    IIpInterface* ip_interface() { return this; }
    IMoniker* moniker() { return this; }
};

} // namespace pel_test
