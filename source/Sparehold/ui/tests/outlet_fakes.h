// In-process outlets for the outlet list's tests: outlets that note their calls (backup and restore with
// the thread they ran on, and a gate that holds them), devices bound by monikers that name themselves, a
// manager whose bind context the list makes, a strip and a group with its outlet and container events.
#pragma once

#include <panekit/testing/plugin_kit.h>
#include <panekit/testing/ui_notimpl.h>

#include <Sparehold/sparehold.h>
#include <Sparehold/testing/sparehold_notimpl.h>
#include <xolm/xolm_shared.h>
#include <xolm/testing/xolm_shared_notimpl.h>

#include <krx/com/ptr.h>
#include <win/atlcom.h>
#include <win/combaseapi.h>
#include <win/moniker.h>
#include <win/ocidl.h>
#include <win/servprov.h>
#include <krx/testing/moniker_notimpl.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace sparehold_outlet_testing {

using krx::com::com_ptr;
using panekit::testing::make_object;
using panekit::testing::refuse;

// Holds backups and restores until opened.
struct gate {
    std::mutex lock;
    std::condition_variable changed;
    bool open = true;
    bool waiting = false;

    void pass() {
        std::unique_lock guard(lock);
        waiting = true;
        changed.notify_all();
        changed.wait(guard, [&] { return open; });
        waiting = false;
    }
    void set(bool value) {
        std::lock_guard guard(lock);
        open = value;
        changed.notify_all();
    }
    bool someone_waiting() {
        std::lock_guard guard(lock);
        return waiting;
    }
};

class fake_device : public CComObjectRootEx<CComMultiThreadModel>,
                    public krx::testing::notimpl<IRedundantDevice>,
                    public krx::testing::notimpl<ui::IInformation> {
public:
    BEGIN_COM_MAP(fake_device)
    COM_INTERFACE_ENTRY(IRedundantDevice)
    COM_INTERFACE_ENTRY(ui::IInformation)
    END_COM_MAP()

    HRESULT GetStatus(ULONG* status) override {
        *status = this->status;
        return status_answer;
    }
    HRESULT QueryName(DWORD, LPWSTR buffer, UINT length) override {
        const std::size_t n = std::min<std::size_t>(name.size(), length - 1);
        std::copy_n(name.data(), n, buffer);
        buffer[n] = 0;
        return S_OK;
    }

    std::u16string name = u"Unit 1";
    ULONG status = 2;
    HRESULT status_answer = S_OK;
};

// A moniker that binds to its device, or fails when it has none.
class fake_moniker : public CComObjectRootEx<CComMultiThreadModel>, public krx::testing::notimpl<IMoniker> {
public:
    BEGIN_COM_MAP(fake_moniker)
    COM_INTERFACE_ENTRY(IMoniker)
    END_COM_MAP()

    HRESULT BindToObject(IBindCtx* context, IMoniker*, REFIID riid, void** result) override {
        *result = nullptr;
        if (!context)
            return E_INVALIDARG;
        if (!device)
            return MK_E_NOOBJECT;
        return device->QueryInterface(riid, result);
    }
    HRESULT IsDirty() override { return S_FALSE; }
    HRESULT IsEqual(IMoniker* other) override { return other == this ? S_OK : S_FALSE; }

    com_ptr<fake_device> device;
};

class fake_outlet : public CComObjectRootEx<CComMultiThreadModel>,
                    public krx::testing::notimpl<IRedundancyOutlet> {
public:
    BEGIN_COM_MAP(fake_outlet)
    COM_INTERFACE_ENTRY(IRedundancyOutlet)
    END_COM_MAP()

    HRESULT GetInfo(REDUNDANCY_OUTLET_INFO* info) override {
        *info = {};
        info->Port = port;
        info->Settings.Role = static_cast<REDUNDANCY_OUTLET_ROLE>(role);
        info->Power = static_cast<REDUNDANCY_POWER_STATE>(power);
        info->Activity = static_cast<REDUNDANCY_OUTLET_ACTIVITY>(activity);
        if (device) {
            device->AddRef();
            info->Settings.Device = device.get();
        }
        return info_answer;
    }
    HRESULT SetRole(REDUNDANCY_OUTLET_ROLE r) override { return note(u"SetRole " + digit(r)); }
    HRESULT SetDevice(IRedundantDevice*) override { return note(u"SetDevice"); }
    HRESULT ClearDevice() override { return note(u"ClearDevice"); }
    HRESULT SetPower(BOOL on) override { return note(u"SetPower " + digit(on)); }
    HRESULT BackupConfiguration() override { return on_worker(u"BackupConfiguration"); }
    HRESULT RestoreConfiguration() override { return on_worker(u"RestoreConfiguration"); }

    LONG port = 0, role = 0, power = 1, activity = 0;
    com_ptr<fake_moniker> device;
    HRESULT info_answer = S_OK;
    HRESULT answer = S_OK;
    std::vector<std::u16string> calls;
    std::atomic<bool> off_ui_thread{false};
    gate* held = nullptr;
    std::thread::id ui_thread = std::this_thread::get_id();

private:
    static std::u16string digit(LONG v) { return std::u16string(1, static_cast<char16_t>(u'0' + v)); }
    HRESULT note(std::u16string call) {
        calls.push_back(std::move(call));
        return FAILED(answer) ? refuse(u"The strip refused the port.", answer) : S_OK;
    }
    HRESULT on_worker(std::u16string call) {
        off_ui_thread = std::this_thread::get_id() != ui_thread;
        if (held)
            held->pass();
        return note(std::move(call));
    }
};

class fake_manager : public CComObjectRootEx<CComMultiThreadModel>,
                     public krx::testing::notimpl<IRedundancyManager>,
                     public IServiceProvider {
public:
    BEGIN_COM_MAP(fake_manager)
    COM_INTERFACE_ENTRY(IRedundancyManager)
    COM_INTERFACE_ENTRY(IServiceProvider)
    END_COM_MAP()
    HRESULT QueryService(REFGUID, REFIID, void** result) override {
        *result = nullptr;
        return E_NOINTERFACE;
    }
};

// The outlets of a strip or group, listed in order.
struct outlet_holder {
    std::vector<com_ptr<fake_outlet>> outlets;
    com_ptr<fake_manager> manager = make_object<fake_manager>();
    int lists = 0;
    HRESULT list_answer = S_OK;

    HRESULT manager_of(IRedundancyManager** result) {
        manager->AddRef();
        *result = manager.get();
        return S_OK;
    }
    HRESULT list(REDUNDANCY_OUTLET_LIST* list) {
        ++lists;
        *list = {};
        if (FAILED(list_answer))
            return refuse(u"The strip does not answer.", list_answer);
        list->Count = static_cast<ULONG>(outlets.size());
        list->Items = static_cast<REDUNDANCY_OUTLET_ITEM*>(
            CoTaskMemAlloc(sizeof(REDUNDANCY_OUTLET_ITEM) * (outlets.size() + 1)));
        for (std::size_t i = 0; i < outlets.size(); ++i) {
            REDUNDANCY_OUTLET_ITEM& item = list->Items[i];
            item = {};
            outlets[i]->AddRef();
            item.Outlet = outlets[i].get();
            outlets[i]->GetInfo(&item.Info);
        }
        return S_OK;
    }
    com_ptr<fake_outlet> add(LONG port, LONG role = 0, com_ptr<fake_moniker> device = {}) {
        auto outlet = make_object<fake_outlet>();
        outlet->port = port;
        outlet->role = role;
        outlet->device = device;
        outlets.push_back(outlet);
        return outlet;
    }
};

class fake_strip : public CComObjectRootEx<CComMultiThreadModel>,
                   public krx::testing::notimpl<IRedundancyStrip>,
                   public krx::testing::notimpl<IRedundancyOutletContainer>,
                   public outlet_holder {
public:
    BEGIN_COM_MAP(fake_strip)
    COM_INTERFACE_ENTRY(IRedundancyStrip)
    COM_INTERFACE_ENTRY(IRedundancyOutletContainer)
    END_COM_MAP()
    HRESULT GetInfo(REDUNDANCY_STRIP_INFO* info) override {
        *info = {};
        return E_NOTIMPL;
    }
    HRESULT GetSettings(REDUNDANCY_STRIP_SETTINGS* settings) override {
        *settings = {};
        return E_NOTIMPL;
    }
    HRESULT GetManager(IRedundancyManager** m) override { return manager_of(m); }
    HRESULT GetOutlets(REDUNDANCY_OUTLET_LIST* l) override { return list(l); }
};

class fake_group : public CComObjectRootEx<CComMultiThreadModel>,
                   public krx::testing::notimpl<IRedundancyGroup>,
                   public krx::testing::notimpl<IRedundancyOutletContainer>,
                   public IConnectionPointContainerImpl<fake_group>,
                   public IConnectionPointImpl<fake_group, &IID_IRedundancyOutletEvents>,
                   public IConnectionPointImpl<fake_group, &IID_IContainerEvents>,
                   public outlet_holder {
public:
    BEGIN_COM_MAP(fake_group)
    COM_INTERFACE_ENTRY(IRedundancyGroup)
    COM_INTERFACE_ENTRY(IRedundancyOutletContainer)
    COM_INTERFACE_ENTRY(IConnectionPointContainer)
    END_COM_MAP()
    BEGIN_CONNECTION_POINT_MAP(fake_group)
    CONNECTION_POINT_ENTRY(IID_IRedundancyOutletEvents)
    CONNECTION_POINT_ENTRY(IID_IContainerEvents)
    END_CONNECTION_POINT_MAP()
    using outlet_point = IConnectionPointImpl<fake_group, &IID_IRedundancyOutletEvents>;
    using container_point = IConnectionPointImpl<fake_group, &IID_IContainerEvents>;

    HRESULT RemoveOutlet(IUnknown* outlet) override {
        removed.emplace_back(outlet);
        return S_OK;
    }
    HRESULT GetManager(IRedundancyManager** m) override { return manager_of(m); }
    HRESULT GetOutlets(REDUNDANCY_OUTLET_LIST* l) override { return list(l); }

    std::size_t listeners() {
        return outlet_point::connections().size() + container_point::connections().size();
    }

    // An event to every outlet sink, from a server thread.
    template <class Call>
    void outlet_event(Call&& call) {
        std::thread server([&] {
            for (auto& c : outlet_point::connections()) {
                com_ptr<IRedundancyOutletEvents> sink;
                if (SUCCEEDED(c.sink->QueryInterface(IID_IRedundancyOutletEvents, sink.put_void())))
                    call(sink.get());
            }
        });
        server.join();
    }
    void container_event(bool inserted, IUnknown* item) {
        std::thread server([&] {
            for (auto& c : container_point::connections()) {
                com_ptr<IContainerEvents> sink;
                if (SUCCEEDED(c.sink->QueryInterface(IID_IContainerEvents, sink.put_void())))
                    inserted ? sink->Inserted(static_cast<IRedundancyGroup*>(this), item)
                             : sink->Removed(static_cast<IRedundancyGroup*>(this), item);
            }
        });
        server.join();
    }

    std::vector<com_ptr<IUnknown>> removed;
};

inline com_ptr<fake_moniker> moniker_of(com_ptr<fake_device> device) {
    auto moniker = make_object<fake_moniker>();
    moniker->device = device;
    return moniker;
}

} // namespace sparehold_outlet_testing
