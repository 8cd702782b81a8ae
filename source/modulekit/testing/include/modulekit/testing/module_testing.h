// What the tests of a service module share: a site that stands in for the server, object creation, the
// thread's error text, and a fixture that drives a module's manager object through its life cycle.
#pragma once

#include <krx/com/ptr.h>
#include <modulekit/event_log_interface.h>
#include <modulekit/server_interfaces.h>
#include <win/atlcom.h>
#include <win/oleauto.h>
#include <win/servprov.h>

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace krx::modulekit::testing {

// The server's side of a module. What it answers is the test's to set: by default no moniker (E_NOTIMPL),
// no object service (E_UNEXPECTED, *object left unwritten) and no redundant updates (E_NOTIMPL). It keeps
// what it was asked and sent, also when the module's threads ask at once (the test reads it once they are
// done).
class fake_site : public CComObjectRootEx<CComMultiThreadModel>, public IServiceSite {
public:
    BEGIN_COM_MAP(fake_site)
    COM_INTERFACE_ENTRY(IServiceSite)
    END_COM_MAP()

    HRESULT GetMoniker(IMoniker** moniker) override {
        moniker_asked_with = moniker;
        return moniker_answer;
    }
    HRESULT GetObjectService(REFIID iid, void** object) override {
        {
            std::lock_guard hold(m_recording);
            object_service_asked.push_back(iid);
        }
        if (!object_service)
            return E_UNEXPECTED;
        return object_service->QueryInterface(iid, object);
    }
    HRESULT SendRedundantUpdate(ULONG cb, BYTE* pb) override {
        std::lock_guard hold(m_recording);
        updates.emplace_back(pb, pb + (pb ? cb : 0));
        return update_answer;
    }

    LONG references() const { return m_dwRef; }

    HRESULT moniker_answer = E_NOTIMPL;
    HRESULT update_answer = E_NOTIMPL;
    // The server's object service (an IServiceProvider such as fake_object_service), or none.
    krx::com::com_ptr<IUnknown> object_service;

    IMoniker** moniker_asked_with = nullptr;
    std::vector<GUID> object_service_asked;
    std::vector<std::vector<BYTE>> updates;

private:
    std::mutex m_recording; // object_service_asked, updates
};

// The server's object service: hands out the event log under CLSID_EventLogService when it has one, each
// object added under its service id, itself under self_service, and else not_found (E_NOINTERFACE, as the
// server does without the module).
class fake_object_service : public CComObjectRootEx<CComMultiThreadModel>, public IServiceProvider {
public:
    BEGIN_COM_MAP(fake_object_service)
    COM_INTERFACE_ENTRY(IServiceProvider)
    END_COM_MAP()

    HRESULT QueryService(REFGUID service, REFIID iid, void** object) override {
        if (!object)
            return E_POINTER;
        *object = nullptr;
        {
            std::lock_guard hold(m_recording);
            asked.push_back({service, iid});
        }
        if (event_log && IsEqualGUID(service, CLSID_EventLogService))
            return event_log->QueryInterface(iid, object);
        if (IsEqualGUID(service, self_service) && !IsEqualGUID(service, GUID_NULL))
            return QueryInterface(iid, object);
        for (const auto& [id, found] : m_services) {
            if (IsEqualGUID(service, id))
                return found->QueryInterface(iid, object);
        }
        return not_found;
    }

    // Hands out object under service; a later add for the same id wins.
    void add(const GUID& service, IUnknown* object) {
        m_services.insert(m_services.begin(), {service, krx::com::com_ptr<IUnknown>(object)});
    }

    krx::com::com_ptr<IUnknown> event_log;
    GUID self_service = GUID_NULL;
    HRESULT not_found = E_NOINTERFACE;
    std::vector<std::pair<GUID, GUID>> asked;

private:
    std::vector<std::pair<GUID, krx::com::com_ptr<IUnknown>>> m_services;
    std::mutex m_recording; // asked
};

// An event log that keeps the kind and data of every event.
class fake_event_log : public CComObjectRootEx<CComMultiThreadModel>, public IEventLog {
public:
    BEGIN_COM_MAP(fake_event_log)
    COM_INTERFACE_ENTRY(IEventLog)
    END_COM_MAP()

    struct event {
        GUID kind;
        std::vector<BYTE> data;
    };

    HRESULT LogEvent(REFGUID kind, ULONG size, BYTE* data, LPWSTR, IMoniker*, SID*) override {
        events.push_back({kind, std::vector<BYTE>(data, data + (data ? size : 0))});
        return S_OK;
    }

    std::vector<event> events;
};

// A new CComObject<T> with one reference.
template <class T>
krx::com::com_ptr<T> make_object() {
    CComObject<T>* raw = nullptr;
    EXPECT_EQ(CComObject<T>::CreateInstance(&raw), S_OK);
    return krx::com::com_ptr<T>(raw);
}

// The description of the thread's error information, taken ("(none)" when there is none).
inline std::u16string error_description() {
    krx::com::com_ptr<IErrorInfo> info;
    if (GetErrorInfo(0, info.put()) != S_OK || !info)
        return u"(none)";
    BSTR text = nullptr;
    info->GetDescription(&text);
    std::u16string result = text ? std::u16string(text) : std::u16string();
    SysFreeString(text);
    return result;
}

// Drives T, a module's manager object, forward through Initialize, Load, Bind, Connect and Start, and back
// through Stop, Disconnect, Unbind, Unload and Terminate. Each call answers what the module's slot
// returned; a test checks what it needs after each.
template <class T>
class module_life_cycle : public ::testing::Test {
protected:
    HRESULT start() {
        for (auto step : {&module_life_cycle::initialize, &module_life_cycle::load, &module_life_cycle::bind,
                          &module_life_cycle::connect, &module_life_cycle::run}) {
            if (HRESULT hr = (this->*step)(); FAILED(hr))
                return hr;
        }
        return S_OK;
    }
    HRESULT stop() {
        HRESULT first = S_OK;
        for (HRESULT hr : {module->Stop(), module->Disconnect(), module->Unbind(), module->Unload(),
                           module->Terminate()}) {
            if (FAILED(hr) && SUCCEEDED(first))
                first = hr;
        }
        return first;
    }

    HRESULT initialize() { return module->Initialize(site.get()); }
    HRESULT load() { return module->Load(); }
    HRESULT bind() { return module->Bind(nullptr); }
    HRESULT connect() { return module->Connect(); }
    HRESULT run() { return module->Start(); }

    krx::com::com_ptr<fake_site> site = make_object<fake_site>();
    krx::com::com_ptr<T> module = make_object<T>();
};

} // namespace krx::modulekit::testing
