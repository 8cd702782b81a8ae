// What the network service's tests put into networks: items named by the monikers "item:<name>" (which
// bind back to the live item of that name), with an alarm count and a GPS source of their own; satellites
// that hold communication links between antennas; and sinks that record the events they receive.
#pragma once

#include "containers.h"
#include "manager.h"
#include "object_properties.h"

#include <gtest/gtest.h>
#include <krx/com/ptr.h>
#include <krx/testing/com_client.h>
#include <win/atlcom.h>
#include <win/moniker.h>
#include <win/ocidl.h>
#include <Network/testing/network_shared_notimpl.h>

#include <chrono>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace network_test {

using krx::com::com_ptr;

inline constexpr CLSID CLSID_ItemMoniker = {
    0x2B7D52A1, 0x66C0, 0x4E0B, {0x9A, 0x4E, 0x51, 0x0C, 0x7F, 0x31, 0x8E, 0x22}};

class fake_item : public CComObjectRootEx<CComMultiThreadModel>,
                  public IMonikerSource,
                  public krx::testing::notimpl<IAlarmStatus>,
                  public IGpsSource,
                  public IConnectionPointContainerImpl<fake_item>,
                  public network::event_point<fake_item, &IID_IAlarmStatusEvents>,
                  public network::event_point<fake_item, &IID_IGpsEvents> {
public:
    BEGIN_COM_MAP(fake_item)
    COM_INTERFACE_ENTRY(IMonikerSource)
    COM_INTERFACE_ENTRY(IAlarmStatus)
    COM_INTERFACE_ENTRY(IGpsSource)
    COM_INTERFACE_ENTRY(IConnectionPointContainer)
    END_COM_MAP()

    BEGIN_CONNECTION_POINT_MAP(fake_item)
    CONNECTION_POINT_ENTRY(IID_IAlarmStatusEvents)
    CONNECTION_POINT_ENTRY(IID_IGpsEvents)
    END_CONNECTION_POINT_MAP()

    // A live item under name, which its moniker binds to while it lives.
    static com_ptr<fake_item> make(const std::u16string& name, LONG alarms = 0);
    ~fake_item() override;

    HRESULT GetMoniker(IMoniker** moniker) override;
    HRESULT GetAlarmCount(LONG* count) override {
        *count = m_alarms;
        return S_OK;
    }
    HRESULT GetGpsData(GPS_DATA* data) override {
        if (!m_has_position)
            return S_FALSE;
        *data = m_position;
        return S_OK;
    }

    // Changes the count and tells the sinks (on pool threads).
    void raise_alarms(LONG count);
    // Sends a position report to the sinks.
    void report(const GPS_DATA& data);
    IUnknown* unknown() { return GetUnknown(); }

    std::u16string m_name;
    LONG m_alarms = 0;
    bool m_has_position = false;
    GPS_DATA m_position{};
};

class fake_link : public CComObjectRootEx<CComMultiThreadModel>, public IComLink {
public:
    BEGIN_COM_MAP(fake_link)
    COM_INTERFACE_ENTRY(IComLink)
    END_COM_MAP()

    HRESULT GetEndPoints(IUnknown** end1, IUnknown** end2) override {
        *end1 = m_end1.get();
        *end2 = m_end2.get();
        if (*end1)
            (*end1)->AddRef();
        if (*end2)
            (*end2)->AddRef();
        return S_OK;
    }
    com_ptr<IUnknown> m_end1;
    com_ptr<IUnknown> m_end2;
};

// A satellite: an item that holds communication links and announces new and removed ones.
class fake_satellite : public CComObjectRootEx<CComMultiThreadModel>,
                       public IMonikerSource,
                       public IComLinkContainer,
                       public IConnectionPointContainerImpl<fake_satellite>,
                       public network::event_point<fake_satellite, &IID_IComLinkContainerEvents> {
public:
    BEGIN_COM_MAP(fake_satellite)
    COM_INTERFACE_ENTRY(IMonikerSource)
    COM_INTERFACE_ENTRY(IComLinkContainer)
    COM_INTERFACE_ENTRY(IConnectionPointContainer)
    END_COM_MAP()

    BEGIN_CONNECTION_POINT_MAP(fake_satellite)
    CONNECTION_POINT_ENTRY(IID_IComLinkContainerEvents)
    END_CONNECTION_POINT_MAP()

    static com_ptr<fake_satellite> make(const std::u16string& name);
    ~fake_satellite() override;

    HRESULT GetMoniker(IMoniker** moniker) override;
    HRESULT EnumComLinks(IEnumUnknown** result) override;

    // A link between two antennas, announced to the sinks (synchronously: the test waits on nothing).
    com_ptr<fake_link> create_link(IUnknown* end1, IUnknown* end2);
    void destroy_link(fake_link* link);
    std::size_t sinks();

    std::u16string m_name;
    std::vector<com_ptr<fake_link>> m_links;
};

// One recorded event: its name, its source, and its argument (an object or a count).
struct event_record {
    std::string name;
    IUnknown* source = nullptr;
    IUnknown* object = nullptr;
    LONG count = 0;
    GUID guid{};
};

// Records every event of the interfaces the services fire. Calls come from pool threads.
class event_sink : public CComObjectRootEx<CComMultiThreadModel>,
                   public IAlarmStatusEvents,
                   public IPropertiesEvents,
                   public IContainerEvents,
                   public INetworkEvents,
                   public IGroupEvents,
                   public INetworkManagerEvents {
public:
    BEGIN_COM_MAP(event_sink)
    COM_INTERFACE_ENTRY(IAlarmStatusEvents)
    COM_INTERFACE_ENTRY(IPropertiesEvents)
    COM_INTERFACE_ENTRY(IContainerEvents)
    COM_INTERFACE_ENTRY(INetworkEvents)
    COM_INTERFACE_ENTRY(IGroupEvents)
    COM_INTERFACE_ENTRY(INetworkManagerEvents)
    END_COM_MAP()

    HRESULT AlarmCountChanged(IUnknown* source, LONG count) override;
    HRESULT PropertyAdded(IUnknown*, REFGUID) override { return S_OK; }
    HRESULT PropertyModified(IUnknown* source, REFGUID guid) override;
    HRESULT PropertyRemoved(IUnknown*, REFGUID) override { return S_OK; }
    HRESULT Inserted(IUnknown* container, IUnknown* item) override {
        return record("Inserted", container, item);
    }
    HRESULT Removed(IUnknown* container, IUnknown* item) override {
        return record("Removed", container, item);
    }
    HRESULT NameChanged(IUnknown* source) override { return record("NameChanged", source, nullptr); }
    HRESULT ItemAdded(IUnknown* source, IUnknown* item) override { return record("ItemAdded", source, item); }
    HRESULT ItemRemoved(IUnknown* source, IUnknown* item) override {
        return record("ItemRemoved", source, item);
    }
    HRESULT SiteCreated(IUnknown* source, ISite* site) override {
        return record("SiteCreated", source, site);
    }
    HRESULT SiteDestroyed(IUnknown* source, ISite* site) override {
        return record("SiteDestroyed", source, site);
    }
    HRESULT SiteMoved(IUnknown* source, ISite* site) override { return record("SiteMoved", source, site); }
    HRESULT GroupCreated(IUnknown* source, IGroup* group) override {
        return record("GroupCreated", source, group);
    }
    HRESULT GroupDestroyed(IUnknown* source, IGroup* group) override {
        return record("GroupDestroyed", source, group);
    }
    HRESULT SiteLinkCreated(IUnknown* source, ISiteLink* link) override {
        return record("SiteLinkCreated", source, link);
    }
    HRESULT SiteLinkDestroyed(IUnknown* source, ISiteLink* link) override {
        return record("SiteLinkDestroyed", source, link);
    }
    HRESULT NetworkCreated(IUnknown* source, INetwork* network) override {
        return record("NetworkCreated", source, network);
    }
    HRESULT NetworkDestroyed(IUnknown* source, INetwork* network) override {
        return record("NetworkDestroyed", source, network);
    }

    // Waits until at least count events came (timeout at most, by default a minute), then a little longer for
    // strays; the events.
    std::vector<event_record> wait_for(std::size_t count,
                                       std::chrono::milliseconds timeout = std::chrono::seconds(60));
    // The names of the events, in the order they came, once count came.
    std::vector<std::string> names(std::size_t count);

    // Advises this sink on object's connection point for iid; the cookie.
    DWORD advise(IUnknown* object, const IID& iid);

private:
    HRESULT record(const char* name, IUnknown* source, IUnknown* object);

    std::mutex m_mutex;
    std::vector<event_record> m_events;
};

// The identity of an object.
IUnknown* identity(IUnknown* object);

// A memory stream and its bytes.
com_ptr<IStream> new_stream();
using krx::testing::stream_bytes;
com_ptr<IStream> stream_of(const std::vector<BYTE>& bytes);

// The in-process world of the tests: the item moniker's ProgID and class object, the network moniker's and
// the two property classes' class objects, and a manager driven through its life cycle with a fake site.
class network_fixture : public ::testing::Test {
protected:
    static void SetUpTestSuite();
    void SetUp() override;
    void TearDown() override;

    // Drives the manager through Initialize, Load, Bind and Connect.
    void start();
    // Disconnect, Unbind, Unload and Terminate.
    void stop();
    // Save, stop, and a new start: what a restart of the server does.
    void restart();

    com_ptr<INetwork> create_network(const WCHAR* name);
    com_ptr<ISite> create_site(INetwork* network, const WCHAR* name);
    com_ptr<IGroup> create_group(INetwork* network, const WCHAR* name);

    com_ptr<network::CNetworkManager> manager;
    std::vector<DWORD> m_class_cookies;
};

} // namespace network_test
