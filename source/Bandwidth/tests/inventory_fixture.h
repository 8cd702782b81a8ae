// What the inventory's tests share: a manager on a fake site over the scratch store, a builder of
// satellites, transponders and pools, and sinks that keep the events they receive.
#pragma once

#include "manager.h"

#include <Bandwidth/bandwidth.h>
#include <krx/com/ptr.h>
#include <krx/testing/eventually.h>
#include <krx/testing/scratch.h>
#include <modulekit/module_path.h>
#include <modulekit/registry_key.h>
#include <modulekit/testing/module_testing.h>
#include <naming/bandwidth_moniker.h>
#include <win/objbase.h>
#include <win/ocidl.h>
#include <win/text.h>
#include <Bandwidth/testing/bandwidth_shared_notimpl.h>
#include <modulekit/testing/service_contract_notimpl.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace bandwidth_test {

using krx::com::com_ptr;

// One sink for the inventory's event interfaces; it keeps "<event> <source>" per call.
class event_sink : public CComObjectRootEx<CComMultiThreadModel>,
                   public ISatelliteEvents,
                   public ITransponderEvents,
                   public IPoolEvents,
                   public IContainerEvents {
public:
    BEGIN_COM_MAP(event_sink)
    COM_INTERFACE_ENTRY(ISatelliteEvents)
    COM_INTERFACE_ENTRY(ITransponderEvents)
    COM_INTERFACE_ENTRY(IPoolEvents)
    COM_INTERFACE_ENTRY(IContainerEvents)
    END_COM_MAP()

    HRESULT OnDataChanged(ISatellite* s, SATELLITEDATA*) override { return keep("satellite data", s); }
    HRESULT OnCarrierCreated(ISatellite* s, ICarrier*) override { return keep("carrier created", s); }
    HRESULT OnCarrierDestroyed(ISatellite* s, ICarrier*) override { return keep("carrier destroyed", s); }
    HRESULT OnAntennaCreated(ISatellite* s, IAntenna*) override { return keep("antenna created", s); }
    HRESULT OnAntennaDestroyed(ISatellite* s, IAntenna*) override { return keep("antenna destroyed", s); }
    HRESULT OnTransponderCreated(ISatellite* s, ITransponder*) override {
        return keep("transponder created", s);
    }
    HRESULT OnTransponderDestroyed(ISatellite* s, ITransponder*) override {
        return keep("transponder destroyed", s);
    }
    HRESULT OnAntennaLinkCreated(ISatellite* s, IAntennaLink*) override { return keep("link created", s); }
    HRESULT OnAntennaLinkDestroyed(ISatellite* s, IAntennaLink*) override {
        return keep("link destroyed", s);
    }
    HRESULT OnDataChanged(ITransponder* t, TRANSPONDERDATA*) override { return keep("transponder data", t); }
    HRESULT OnPoolCreated(ITransponder* t, IPool*) override { return keep("pool created", t); }
    HRESULT OnPoolDestroyed(ITransponder* t, IPool*) override { return keep("pool destroyed", t); }
    HRESULT OnDataChanged(IPool* p, POOLDATA* data) override {
        return keep("pool data " + std::to_string(data->RANGE.Base), p);
    }
    HRESULT OnSlotCreated(IPool* p, ISlot*) override { return keep("slot created", p); }
    HRESULT OnSlotDestroyed(IPool* p, ISlot*) override { return keep("slot destroyed", p); }
    HRESULT Inserted(IUnknown* c, IUnknown*) override { return keep("inserted", c); }
    HRESULT Removed(IUnknown* c, IUnknown*) override { return keep("removed", c); }

    std::vector<std::string> received() {
        std::lock_guard lock(m_lock);
        return m_received;
    }
    // Waits until count events came; false when they did not.
    bool wait_for(std::size_t count) {
        return krx::testing::eventually([&] { return received().size() >= count; });
    }

private:
    template <class I>
    HRESULT keep(const std::string& what, I* source) {
        com_ptr<IUnknown> identity;
        source->QueryInterface(IID_IUnknown, identity.put_void());
        std::lock_guard lock(m_lock);
        m_received.push_back(what + (identity.get() == expected_source ? "" : " (other source)"));
        return S_OK;
    }

    std::mutex m_lock;
    std::vector<std::string> m_received;

public:
    // The IUnknown the events should come from.
    IUnknown* expected_source = nullptr;
};

// Connects sink to object's point for iid; the cookie.
inline DWORD connect(IUnknown* object, IUnknown* sink, const IID& iid) {
    DWORD cookie = 0;
    EXPECT_EQ(AtlAdvise(object, sink, iid, &cookie), S_OK);
    return cookie;
}

inline com_ptr<IUnknown> identity(IUnknown* object) {
    com_ptr<IUnknown> unknown;
    object->QueryInterface(IID_IUnknown, unknown.put_void());
    return unknown;
}

// An owner of slots. Its Free does what the owner is set to: let the slot go through IKwsSlot::Free on the
// same thread, fail, or answer success and keep it. Its moniker is a bw: moniker of its own number.
class test_allocator : public CComObjectRootEx<CComMultiThreadModel>,
                       public krx::testing::notimpl<IKrxAllocator>,
                       public krx::testing::notimpl<IMonikerSource> {
public:
    BEGIN_COM_MAP(test_allocator)
    COM_INTERFACE_ENTRY(IKrxAllocator)
    COM_INTERFACE_ENTRY(IMonikerSource)
    END_COM_MAP()

    // lets_go_from_its_thread: frees the slot on a thread of its own and waits for it, as an owner in
    // another module does that frees through its own worker; RPC_E_TIMEOUT when that free never ends.
    enum class on_free { lets_go, fails, keeps, lets_go_from_its_thread };

    HRESULT Free(IKrxAllocated* allocated) override {
        ++free_calls;
        if (behaviour == on_free::fails)
            return E_ACCESSDENIED;
        if (behaviour == on_free::keeps)
            return S_OK;
        com_ptr<IKwsSlot> slot;
        if (HRESULT hr = allocated->QueryInterface(IID_IKwsSlot, slot.put_void()); FAILED(hr))
            return hr;
        if (behaviour != on_free::lets_go_from_its_thread)
            return slot->Free(this);
        auto freed = std::make_shared<std::promise<HRESULT>>();
        std::future<HRESULT> answer = freed->get_future();
        std::thread([slot, self = com_ptr<IKrxAllocator>(this), freed] {
            freed->set_value(slot->Free(self.get()));
        }).detach();
        if (answer.wait_for(std::chrono::minutes(1)) != std::future_status::ready)
            return RPC_E_TIMEOUT;
        return answer.get();
    }
    HRESULT GetMoniker(IMoniker** moniker) override {
        if (!named)
            return E_FAIL;
        com_ptr<ICreateBandwidthMoniker> factory;
        HRESULT hr = CoGetClassObject(CLSID_BandwidthMoniker, CLSCTX_ALL, nullptr,
                                      IID_ICreateBandwidthMoniker, factory.put_void());
        return FAILED(hr) ? hr : factory->CreatePoolMoniker(number, moniker);
    }

    on_free behaviour = on_free::lets_go;
    bool named = true;
    std::uint32_t number = 40000;
    int free_calls = 0;
};

// A manager on a fake site, with the scratch store as install path.
class inventory : public ::testing::Test {
protected:
    void SetUp() override {
        const char* root = std::getenv("KRX_ROOT");
        ASSERT_NE(root, nullptr);
        const std::u16string path = krx::platform::to_utf16(std::string(root) + "/");
        krx::registry::_key key;
        key.create(HKEY_LOCAL_MACHINE, krx::registry::system_key_path);
        key.set_value(krx::registry::install_path_value, path.c_str());
        krx::registry::set_module_name(u"Bandwidth");
        // The bw: moniker class, which the objects' GetMoniker use.
        auto registered = krx::testing::run_program("krxregsvr", {"bandwidth-proxy.dll"});
        ASSERT_EQ(registered.exit_code, 0) << registered.err;
        manager = krx::modulekit::testing::make_object<bandwidth::CBandwidthManager>();
        ASSERT_EQ(manager->Initialize(site.get()), S_OK);
    }
    void TearDown() override {
        if (manager) {
            EXPECT_EQ(manager->Unload(), S_OK);
            EXPECT_EQ(manager->Terminate(), S_OK);
        }
    }

    com_ptr<ISatellite> make_satellite(const char16_t* name) {
        SATELLITEDATA data{};
        data.Name = const_cast<LPWSTR>(name);
        data.Operator = const_cast<LPWSTR>(u"operator");
        data.Contact = const_cast<LPWSTR>(u"contact");
        data.TxRfCenter = 14250000000;
        data.Translation = 2300000000;
        com_ptr<ISatellite> satellite;
        EXPECT_EQ(manager->CreateSatellite(&data, satellite.put()), S_OK);
        return satellite;
    }
    com_ptr<ITransponder> make_transponder(ISatellite* satellite, RANGE range) {
        TRANSPONDERDATA data{const_cast<LPWSTR>(u"t1"), range, 0, -350};
        com_ptr<ITransponder> transponder;
        EXPECT_EQ(satellite->CreateTransponder(&data, transponder.put()), S_OK);
        return transponder;
    }
    com_ptr<IPool> make_pool(ITransponder* transponder, RANGE range) {
        POOLDATA data{range};
        com_ptr<IPool> pool;
        EXPECT_EQ(transponder->CreatePool(&data, pool.put()), S_OK);
        return pool;
    }

    com_ptr<krx::modulekit::testing::fake_site> site =
        krx::modulekit::testing::make_object<krx::modulekit::testing::fake_site>();
    com_ptr<bandwidth::CBandwidthManager> manager;
};

} // namespace bandwidth_test
