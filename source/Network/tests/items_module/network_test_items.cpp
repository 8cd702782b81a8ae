// A stand-in module that serves items for the network service in the real server (test tree only, never
// installed): the service object lists them through IContainer, in this order:
//   "unit"       an alarm count and a GPS source;
//   "antenna-a", "antenna-b", "antenna-c"   end points of communication links, with alarm counts;
//   "satellite"  a communication-link container;
//   "ring"       a communication-link container of 3,000 end points "ring-0" to "ring-2999" (listed by its
//                IContainer), each linked to the next and the last to the first (the globe's benchmark).
// Each item names itself "netitem:<name>", a moniker that binds back to it in the process that loaded the
// module. Clients steer them through interfaces the proxy libraries carry: an item's own
// IAlarmStatusEvents::AlarmCountChanged sets its count and tells its sinks; its IGpsEvents::OnGpsData
// takes a report and tells its sinks; the satellite's IContainer::Insert of two end points one after the
// other makes a link between them and announces it.
#include <Bandwidth/bandwidth_shared.h>
#include <Network/network_shared.h>
#include <Network/testing/network_shared_notimpl.h>
#include <modulekit/module_entry_points.h>
#include <modulekit/registry_script.h>
#include <modulekit/service_impl.h>
#include <system/krx.h>
#include <system/testing/krx_notimpl.h>

#include <krx/com/ptr.h>
#include <krx/testing/stand_in_moniker.h>
#include <modulekit/module_registration.h>
#include <modulekit/stand_in_module.h>
#include <krx/platform/this_module.h>
#include <win/atlcom.h>
#include <win/atlenum.h>
#include <win/atlfactory.h>
#include <win/combaseapi.h>
#include <win/moniker.h>
#include <win/ocidl.h>

#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace {

using krx::com::com_ptr;

// {5B0E3A72-8C19-4D2F-A6B3-9E7D1C4F2A81}: the service; {5B0E3A72-8C19-4D2F-A6B3-9E7D1C4F2A82}: the moniker.
constexpr CLSID CLSID_NetworkTestItems = {
    0x5B0E3A72, 0x8C19, 0x4D2F, {0xA6, 0xB3, 0x9E, 0x7D, 0x1C, 0x4F, 0x2A, 0x81}};
constexpr CLSID CLSID_NetworkTestItemMoniker = {
    0x5B0E3A72, 0x8C19, 0x4D2F, {0xA6, 0xB3, 0x9E, 0x7D, 0x1C, 0x4F, 0x2A, 0x82}};
// Both classes pass this identifier to update_stand_in_class next to their own CLSID, which ties
// them to one module.
constexpr GUID module_guid = {0x5B0E3A72, 0x8C19, 0x4D2F, {0xA6, 0xB3, 0x9E, 0x7D, 0x1C, 0x4F, 0x2A, 0x83}};

// A connection point for one event interface. An object with several of them derives from this
// template once per interface and picks the point to fire by naming the base, as test_item does
// with its two.
template <class T, const IID* piid>
class event_point : public IConnectionPointImpl<T, piid> {
public:
    template <class Sink, class Call>
    void post_event(Call&& call) {
        // The base depends on T, so the compiler needs both "this->" and "template" to find post
        // and to parse its argument list.
        this->template post<Sink>(std::forward<Call>(call));
    }
};

template <class T>
com_ptr<T> make() {
    // CreateInstance returns an object whose reference count is zero. The com_ptr takes the first
    // reference, so the object must not be used through a temporary pointer before that.
    CComObject<T>* object = nullptr;
    CComObject<T>::CreateInstance(&object);
    return com_ptr<T>(object);
}

// Declared early because the items return monikers while the moniker class binds through
// the_items, which needs the item classes complete.
HRESULT item_moniker(const std::u16string& name, IMoniker** result);

// One object plays both sides of its events: it implements IAlarmStatusEvents and IGpsEvents as
// input from a client and offers connection points for the same two interfaces as output. What
// IAlarmStatus has beyond the count comes from notimpl.
class test_item : public CComObjectRootEx<CComMultiThreadModel>,
                  public IMonikerSource,
                  public krx::testing::notimpl<IAlarmStatus>,
                  public IAlarmStatusEvents,
                  public IGpsSource,
                  public IGpsEvents,
                  public IConnectionPointContainerImpl<test_item>,
                  public event_point<test_item, &IID_IAlarmStatusEvents>,
                  public event_point<test_item, &IID_IGpsEvents> {
public:
    BEGIN_COM_MAP(test_item)
    COM_INTERFACE_ENTRY(IMonikerSource)
    COM_INTERFACE_ENTRY(IAlarmStatus)
    COM_INTERFACE_ENTRY(IAlarmStatusEvents)
    COM_INTERFACE_ENTRY(IGpsSource)
    COM_INTERFACE_ENTRY(IGpsEvents)
    COM_INTERFACE_ENTRY(IConnectionPointContainer)
    END_COM_MAP()

    BEGIN_CONNECTION_POINT_MAP(test_item)
    CONNECTION_POINT_ENTRY(IID_IAlarmStatusEvents)
    CONNECTION_POINT_ENTRY(IID_IGpsEvents)
    END_CONNECTION_POINT_MAP()

    HRESULT GetMoniker(IMoniker** moniker) override { return item_moniker(m_name, moniker); }
    HRESULT GetAlarmCount(LONG* count) override {
        if (!count)
            return E_POINTER;
        *count = m_alarms;
        return S_OK;
    }
    // Steering: the new count, told to the sinks with this item as source.
    HRESULT AlarmCountChanged(IUnknown*, LONG count) override {
        // The count is stored before the event is posted, so a sink that calls GetAlarmCount from
        // its handler does not read the value from before this change. The caller's source
        // argument is ignored.
        m_alarms = count;
        // The base is named in full because the class has two event points. The lambda holds a
        // counted reference to this item, which keeps the source alive until the call to the sinks
        // has run.
        event_point<test_item, &IID_IAlarmStatusEvents>::post_event<IAlarmStatusEvents>(
            [source = com_ptr<IUnknown>(GetUnknown()), count](IAlarmStatusEvents* sink) {
                return sink->AlarmCountChanged(source.get(), count);
            });
        return S_OK;
    }
    // S_FALSE means that no report has come in yet; the caller's structure is then left as it was.
    HRESULT GetGpsData(GPS_DATA* data) override {
        if (!m_has_position)
            return S_FALSE;
        *data = m_position;
        return S_OK;
    }
    // Steering: a report, told to the sinks.
    HRESULT OnGpsData(IUnknown*, GPS_DATA* data) override {
        if (!data)
            return E_POINTER;
        m_position = *data;
        m_has_position = true;
        // The report is captured by value, since the caller's pointer need not stay valid once
        // OnGpsData has returned.
        event_point<test_item, &IID_IGpsEvents>::post_event<IGpsEvents>(
            [source = com_ptr<IUnknown>(GetUnknown()), report = *data](IGpsEvents* sink) {
                // The sink's method takes a pointer it may write through, so it gets a fresh copy
                // and cannot alter what the next sink sees.
                GPS_DATA copy = report;
                return sink->OnGpsData(source.get(), &copy);
            });
        return S_OK;
    }

    // The bare name, without "netitem:", as item_set::find compares it.
    std::u16string m_name;
    LONG m_alarms = 0;
    bool m_has_position = false;
    GPS_DATA m_position{};
};

class test_link : public CComObjectRootEx<CComMultiThreadModel>, public IComLink {
public:
    BEGIN_COM_MAP(test_link)
    COM_INTERFACE_ENTRY(IComLink)
    END_COM_MAP()

    HRESULT GetEndPoints(IUnknown** end1, IUnknown** end2) override {
        if (!end1 || !end2)
            return E_POINTER;
        *end1 = m_end1.get();
        *end2 = m_end2.get();
        (*end1)->AddRef();
        (*end2)->AddRef();
        return S_OK;
    }
    // Both ends must be set before the link is handed out, because GetEndPoints uses them without
    // a check. Insert and build fill them before the link enters a list.
    com_ptr<IUnknown> m_end1;
    com_ptr<IUnknown> m_end2;
};

// m_links and m_pending change while clients enumerate, so the methods that touch them take the
// object's lock.
class test_satellite : public CComObjectRootEx<CComMultiThreadModel>,
                       public IMonikerSource,
                       public IComLinkContainer,
                       public IContainer,
                       public IConnectionPointContainerImpl<test_satellite>,
                       public event_point<test_satellite, &IID_IComLinkContainerEvents> {
public:
    BEGIN_COM_MAP(test_satellite)
    COM_INTERFACE_ENTRY(IMonikerSource)
    COM_INTERFACE_ENTRY(IComLinkContainer)
    COM_INTERFACE_ENTRY(IContainer)
    COM_INTERFACE_ENTRY(IConnectionPointContainer)
    END_COM_MAP()

    BEGIN_CONNECTION_POINT_MAP(test_satellite)
    CONNECTION_POINT_ENTRY(IID_IComLinkContainerEvents)
    END_CONNECTION_POINT_MAP()

    HRESULT GetMoniker(IMoniker** moniker) override { return item_moniker(u"satellite", moniker); }
    HRESULT EnumComLinks(IEnumUnknown** result) override {
        ObjectLock lock(this);
        // The list holds plain pointers that are kept alive by m_links, so the lock stays until
        // the enumerator has been made from them.
        std::vector<IUnknown*> links;
        for (const auto& link : m_links)
            links.push_back(static_cast<IComLink*>(link.get()));
        return krx::com::create_enumerator(links, result);
    }
    // What the satellite contains is its links, not the end points that were inserted. After
    // Insert of two end points ContainedCount is 1.
    HRESULT EnumContained(IEnumUnknown** result) override { return EnumComLinks(result); }
    HRESULT ContainedCount(LONG* count) override {
        if (!count)
            return E_POINTER;
        ObjectLock lock(this);
        *count = static_cast<LONG>(m_links.size());
        return S_OK;
    }
    HRESULT CanInsert(IUnknown*) override { return S_OK; }
    // Steering: every second end point closes a link with the one before it.
    HRESULT Insert(IUnknown* end_point) override {
        if (!end_point)
            return E_POINTER;
        com_ptr<IUnknown> identity;
        // Asking for IUnknown yields the object's COM identity, so a link stores the same pointer
        // whichever interface the client passed.
        end_point->QueryInterface(IID_IUnknown, identity.put_void());
        com_ptr<test_link> link;
        {
            ObjectLock lock(this);
            if (!m_pending) {
                m_pending = identity;
                return S_OK;
            }
            link = make<test_link>();
            // The exchange empties m_pending in the same step, so the next Insert opens a new
            // pair.
            link->m_end1 = std::exchange(m_pending, nullptr);
            link->m_end2 = identity;
            m_links.push_back(link);
        }
        // Posted after the lock has been released, so that a sink calling back into EnumComLinks
        // does not meet a lock held by this call. The lambda holds references to the satellite and
        // to the link.
        event_point<test_satellite, &IID_IComLinkContainerEvents>::post_event<IComLinkContainerEvents>(
            [source = com_ptr<IUnknown>(GetUnknown()), link = com_ptr<IComLink>(link.get())](
                IComLinkContainerEvents* sink) { return sink->OnComLinkCreated(source.get(), link.get()); });
        return S_OK;
    }

    std::vector<com_ptr<test_link>> m_links;
    com_ptr<IUnknown> m_pending;
};

// IContainer over T's contained() list, which takes nothing in.
template <class T>
class listing_container : public krx::testing::notimpl<IContainer> {
public:
    // T derives from listing_container<T>, so the cast reaches T's own contained(). T supplies a
    // const contained() returning a list of IUnknown pointers; they carry no reference of their
    // own, so T must keep the objects alive.
    HRESULT EnumContained(IEnumUnknown** result) override {
        return krx::com::create_enumerator(static_cast<const T*>(this)->contained(), result);
    }
    HRESULT ContainedCount(LONG* count) override {
        if (!count)
            return E_POINTER;
        *count = static_cast<LONG>(static_cast<const T*>(this)->contained().size());
        return S_OK;
    }
    // S_FALSE refuses politely, without an error. Insert itself is left to notimpl.
    HRESULT CanInsert(IUnknown*) override { return S_FALSE; }
};

constexpr std::size_t ring_size = 3000;

// build fills both lists before the ring is handed out and the other methods just read them, which
// is why this class, unlike the satellite, takes no lock. A method that changed the lists later
// would need one.
class test_ring : public CComObjectRootEx<CComMultiThreadModel>,
                  public IMonikerSource,
                  public IComLinkContainer,
                  public listing_container<test_ring>,
                  public IConnectionPointContainerImpl<test_ring>,
                  public event_point<test_ring, &IID_IComLinkContainerEvents> {
public:
    BEGIN_COM_MAP(test_ring)
    COM_INTERFACE_ENTRY(IMonikerSource)
    COM_INTERFACE_ENTRY(IComLinkContainer)
    COM_INTERFACE_ENTRY(IContainer)
    COM_INTERFACE_ENTRY(IConnectionPointContainer)
    END_COM_MAP()

    BEGIN_CONNECTION_POINT_MAP(test_ring)
    CONNECTION_POINT_ENTRY(IID_IComLinkContainerEvents)
    END_CONNECTION_POINT_MAP()

    // End point i is linked to i + 1, the last to the first.
    void build(std::vector<std::pair<std::u16string, IUnknown*>>& named) {
        for (std::size_t i = 0; i < ring_size; ++i) {
            com_ptr<test_item> end = make<test_item>();
            const std::string digits = std::to_string(i);
            end->m_name = u"ring-";
            // std::to_string yields narrow characters; the digits are plain ASCII, so appending
            // them one by one widens them correctly.
            end->m_name.append(digits.begin(), digits.end());
            // The pointer in the name list is not counted. m_ends owns the end point, so the list
            // is valid as long as the ring lives.
            named.emplace_back(end->m_name, end->GetUnknown());
            m_ends.push_back(end);
        }
        // A second pass, because link i needs end point i + 1 to exist already.
        for (std::size_t i = 0; i < ring_size; ++i) {
            com_ptr<test_link> link = make<test_link>();
            link->m_end1 = m_ends[i]->GetUnknown();
            // For i = 2999 the index is 3000 % 3000 = 0, which closes the ring; there are as many
            // links as end points.
            link->m_end2 = m_ends[(i + 1) % ring_size]->GetUnknown();
            m_links.push_back(link);
        }
    }

    HRESULT GetMoniker(IMoniker** moniker) override { return item_moniker(u"ring", moniker); }
    HRESULT EnumComLinks(IEnumUnknown** result) override {
        std::vector<IUnknown*> links;
        for (const auto& link : m_links)
            links.push_back(static_cast<IComLink*>(link.get()));
        return krx::com::create_enumerator(links, result);
    }
    std::vector<IUnknown*> contained() const {
        std::vector<IUnknown*> ends;
        for (const auto& end : m_ends)
            ends.push_back(end->GetUnknown());
        return ends;
    }

    std::vector<com_ptr<test_item>> m_ends;
    std::vector<com_ptr<test_link>> m_links;
};

// The items, made once and kept as long as the process.
struct item_set {
    // Plain pointers, with the reference detached from each com_ptr standing behind them. Nothing
    // gives those references back. The order here is the order in which the service lists the
    // items.
    std::vector<std::pair<std::u16string, IUnknown*>> items;
    // The ring's end points by name.
    std::vector<std::pair<std::u16string, IUnknown*>> ring_ends;

    item_set() {
        for (const char16_t* name : {u"unit", u"antenna-a", u"antenna-b", u"antenna-c"}) {
            com_ptr<test_item> item = make<test_item>();
            item->m_name = name;
            items.emplace_back(name, item.detach()->GetUnknown());
        }
        items.emplace_back(u"satellite", make<test_satellite>().detach()->GetUnknown());
        com_ptr<test_ring> ring = make<test_ring>();
        // The end points go into ring_ends and not into items, so they can be bound by name
        // without being listed by the service.
        ring->build(ring_ends);
        items.emplace_back(u"ring", ring.detach()->GetUnknown());
    }
    // Looks through the six items first and then the ring's end points: "ring" is found in the
    // first list, "ring-7" in the second. The pointer returned carries no new reference, and an
    // unknown name gives null.
    IUnknown* find(const std::u16string& name) const {
        for (const auto* list : {&items, &ring_ends})
            for (const auto& [key, item] : *list)
                if (key == name)
                    return item;
        return nullptr;
    }
};

const item_set& the_items() {
    // Made at first use, with the initialisation guarded by the language against concurrent
    // callers. It is allocated and not destroyed, so no item is released during process shutdown.
    static const item_set* items = new item_set;
    return *items;
}

// "netitem:" and the item's name.
struct item_names {
    static constexpr const char16_t* prefix = u"netitem:";
    static constexpr CLSID class_id = CLSID_NetworkTestItemMoniker;
    // The name arrives without the prefix: "netitem:antenna-a" looks for "antenna-a".
    // QueryInterface adds the caller's reference, and a name no item has ends in MK_E_NOOBJECT.
    static HRESULT bind(const std::u16string& name, REFIID iid, void** result) {
        IUnknown* item = the_items().find(name);
        return item ? item->QueryInterface(iid, result) : MK_E_NOOBJECT;
    }
    // The ProgID "netitem" and the moniker's in-process class.
    static HRESULT update_registry(BOOL do_register) {
        // The CLSID text here must stay equal to CLSID_NetworkTestItemMoniker, under which the
        // class table serves the moniker.
        return krx::modulekit::update_stand_in_class(
            krx::platform::this_module(), module_guid, u"NetworkTestItemMoniker",
            {.clsid = u"{5B0E3A72-8C19-4D2F-A6B3-9E7D1C4F2A82}", .progid = u"netitem"}, do_register);
    }
};
using test_item_moniker = krx::testing::stand_in_moniker<item_names>;

HRESULT item_moniker(const std::u16string& name, IMoniker** result) {
    return test_item_moniker::make(name, result);
}

class CNetworkTestItems : public krx::modulekit::stand_in_service<CNetworkTestItems, &CLSID_NetworkTestItems>,
                          public listing_container<CNetworkTestItems> {
public:
    BEGIN_COM_MAP(CNetworkTestItems)
    COM_INTERFACE_ENTRY(IServiceControl)
    COM_INTERFACE_ENTRY(IServiceDatabase)
    COM_INTERFACE_ENTRY(IServiceRedundancy)
    COM_INTERFACE_ENTRY(IMonikerSource)
    COM_INTERFACE_ENTRY(IContainer)
    END_COM_MAP()

    static HRESULT UpdateRegistry(BOOL do_register) {
        return krx::modulekit::update_stand_in_class(
            krx::platform::this_module(), module_guid, u"CNetworkTestItems",
            {.clsid = u"{5B0E3A72-8C19-4D2F-A6B3-9E7D1C4F2A81}"}, do_register);
    }

    // Lists the six items and leaves out the ring's 3,000 end points, which are reached through
    // the ring's own IContainer or by moniker.
    std::vector<IUnknown*> contained() const {
        std::vector<IUnknown*> items;
        for (const auto& entry : the_items().items)
            items.push_back(entry.second);
        return items;
    }
};

// A class of this module that is to be created by CLSID needs a row here, since the entry points
// below are built from this table.
const krx::com::class_entry module_classes[] = {
    krx::com::class_entry_of<CNetworkTestItems>(CLSID_NetworkTestItems),
    krx::com::class_entry_of<test_item_moniker>(CLSID_NetworkTestItemMoniker),
};

} // namespace

KRX_MODULE_ENTRY_POINTS(module_classes)
