// The COM classes of networks, groups, sites and site links. They are made only by the service: networks
// by the manager, groups and sites by their parents, site links by their network.
#pragma once

#include "network_objects.h"

#include <win/atlenum.h>

#include <utility>

namespace network {

// A connection point whose events are queued: each sink gets its own in order, on pool threads.
template <class T, const IID* piid>
class event_point : public IConnectionPointImpl<T, piid> {
public:
    template <class Sink, class Call>
    void post_event(Call&& call) {
        this->template post<Sink>(std::forward<Call>(call));
    }
};

// The fan-out every container shares: property, alarm and container events on its own points.
template <class T>
class container_points : public IConnectionPointContainerImpl<T>,
                         public event_point<T, &IID_IAlarmStatusEvents>,
                         public event_point<T, &IID_IPropertiesEvents>,
                         public event_point<T, &IID_IContainerEvents> {
public:
    template <const IID* piid>
    event_point<T, piid>& point() {
        return *this;
    }
    void post_property_modified_to_sinks(IUnknown* source, const GUID& guid) {
        point<&IID_IPropertiesEvents>().template post_event<IPropertiesEvents>(
            [source = krx::com::com_ptr<IUnknown>(source), guid](IPropertiesEvents* sink) {
                return sink->PropertyModified(source.get(), guid);
            });
    }
    void post_alarm_to_sinks(IUnknown* source, LONG count) {
        point<&IID_IAlarmStatusEvents>().template post_event<IAlarmStatusEvents>(
            [source = krx::com::com_ptr<IUnknown>(source), count](IAlarmStatusEvents* sink) {
                return sink->AlarmCountChanged(source.get(), count);
            });
    }
    void post_container_to_sinks(bool inserted, IUnknown* item) {
        point<&IID_IContainerEvents>().template post_event<IContainerEvents>(
            [inserted, container = krx::com::com_ptr<IUnknown>(static_cast<T*>(this)->identity()),
             item = krx::com::com_ptr<IUnknown>(item)](IContainerEvents* sink) {
                return inserted ? sink->Inserted(container.get(), item.get())
                                : sink->Removed(container.get(), item.get());
            });
    }
};

class CSite : public CComObjectRootGlobalCS,
              public network_object,
              public container_points<CSite>,
              public IMonikerSource,
              public ISiteInternal,
              public IContainer,
              public ISite {
public:
    static constexpr const char* class_name = "CSite";

    BEGIN_COM_MAP(CSite)
    COM_INTERFACE_ENTRY(IMonikerSource)
    COM_INTERFACE_ENTRY(ISiteInternal)
    COM_INTERFACE_ENTRY(IConnectionPointContainer)
    COM_INTERFACE_ENTRY(IAlarmStatus)
    COM_INTERFACE_ENTRY(IProperties)
    COM_INTERFACE_ENTRY(IPersist)
    COM_INTERFACE_ENTRY(IAlarmStatusEvents)
    COM_INTERFACE_ENTRY(IContainer)
    COM_INTERFACE_ENTRY(ISite)
    END_COM_MAP()

    BEGIN_CONNECTION_POINT_MAP(CSite)
    CONNECTION_POINT_ENTRY(IID_IAlarmStatusEvents)
    CONNECTION_POINT_ENTRY(IID_IPropertiesEvents)
    CONNECTION_POINT_ENTRY(IID_IContainerEvents)
    END_CONNECTION_POINT_MAP()

    ~CSite() override;

    // network_object.
    IUnknown* identity() override { return GetUnknown(); }
    std::u16string key_path() override;
    CNetwork* network() override { return m_network; }
    network_object* parent_object() override;
    LONG alarm_total() override { return own_alarm_total(); }
    void post_property_modified(IUnknown* source, const GUID& guid) override {
        post_property_modified_to_sinks(source, guid);
    }
    void post_alarm_count_changed(IUnknown* source, LONG count) override {
        post_alarm_to_sinks(source, count);
    }
    void post_container_event(bool inserted, IUnknown* item) override {
        post_container_to_sinks(inserted, item);
    }

    HRESULT GetClassID(CLSID* clsid) override;
    HRESULT GetMoniker(IMoniker** moniker) override;
    HRESULT GetObject(void** object) override;
    using network_object::GetObject;

    // IContainer.
    HRESULT EnumContained(IEnumUnknown** result) override;
    HRESULT ContainedCount(LONG* count) override;
    HRESULT CanInsert(IUnknown* object) override;
    HRESULT Insert(IUnknown* object) override { return AddItem(object); }

    // ISite.
    HRESULT GetParent(IUnknown** parent) override;
    HRESULT GetNetwork(INetwork** network) override;
    HRESULT GetGroup(IGroup** group) override;
    HRESULT GetName(LPWSTR* name) override;
    HRESULT SetName(LPWSTR name) override;
    HRESULT AddItem(IUnknown* item) override;
    HRESULT RemoveItem(IUnknown* item) override;
    HRESULT ResetItems() override { return E_NOTIMPL; }
    HRESULT EnumItems(IEnumUnknown** result) override { return enum_items(result); }
    HRESULT Destroy() override;

    // The walks on the site.
    void bind(IBindCtx* bind_context) { bind_own(bind_context); }
    void connect() { connect_own(); }
    void disconnect() { disconnect_own(); }
    void unbind() { unbind_own(); }
    // Empties the site and releases its number; its parents stay until detach().
    void clear();
    void detach();
    void save_full() {
        save_own();
        save_kept();
    }

    // Moves the site into group (null: directly into its network).
    void move_to(CGroup* group);

    CNetwork* m_network = nullptr; // one reference each while attached
    CGroup* m_group = nullptr;
    std::uint32_t m_binding = 0;
};

class CGroup : public CComObjectRootGlobalCS,
               public network_object,
               public container_points<CGroup>,
               public event_point<CGroup, &IID_IGroupEvents>,
               public IGroupInternal,
               public IMonikerSource,
               public IContainer,
               public IGroup {
public:
    static constexpr const char* class_name = "CGroup";

    BEGIN_COM_MAP(CGroup)
    COM_INTERFACE_ENTRY(IGroupInternal)
    COM_INTERFACE_ENTRY(IConnectionPointContainer)
    COM_INTERFACE_ENTRY(IAlarmStatus)
    COM_INTERFACE_ENTRY(IProperties)
    COM_INTERFACE_ENTRY(IPersist)
    COM_INTERFACE_ENTRY(IAlarmStatusEvents)
    COM_INTERFACE_ENTRY(IMonikerSource)
    COM_INTERFACE_ENTRY(IContainer)
    COM_INTERFACE_ENTRY(IGroup)
    END_COM_MAP()

    BEGIN_CONNECTION_POINT_MAP(CGroup)
    CONNECTION_POINT_ENTRY(IID_IAlarmStatusEvents)
    CONNECTION_POINT_ENTRY(IID_IPropertiesEvents)
    CONNECTION_POINT_ENTRY(IID_IContainerEvents)
    CONNECTION_POINT_ENTRY(IID_IGroupEvents)
    END_CONNECTION_POINT_MAP()

    ~CGroup() override;

    IUnknown* identity() override { return GetUnknown(); }
    std::u16string key_path() override;
    CNetwork* network() override { return m_network; }
    network_object* parent_object() override;
    LONG alarm_total() override;
    void post_property_modified(IUnknown* source, const GUID& guid) override {
        post_property_modified_to_sinks(source, guid);
    }
    void post_alarm_count_changed(IUnknown* source, LONG count) override {
        post_alarm_to_sinks(source, count);
    }
    void post_container_event(bool inserted, IUnknown* item) override {
        post_container_to_sinks(inserted, item);
    }
    void post_site_event(bool created, CSite* site);

    HRESULT GetClassID(CLSID* clsid) override;
    HRESULT GetMoniker(IMoniker** moniker) override;
    HRESULT GetObject(void** object) override;
    using network_object::GetObject;

    HRESULT EnumContained(IEnumUnknown** result) override;
    HRESULT ContainedCount(LONG* count) override;
    HRESULT CanInsert(IUnknown* object) override;
    HRESULT Insert(IUnknown* object) override;

    HRESULT GetParent(INetwork** network) override;
    HRESULT GetName(LPWSTR* name) override;
    HRESULT SetName(LPWSTR name) override;
    HRESULT AddItem(IUnknown* item) override;
    HRESULT RemoveItem(IUnknown* item) override;
    HRESULT ResetItems() override { return E_NOTIMPL; }
    HRESULT EnumItems(IEnumUnknown** result) override { return enum_items(result); }
    HRESULT CreateSite(LPWSTR name, ISite** site) override;
    HRESULT EnumSites(IEnumUnknown** result) override;
    HRESULT Destroy() override;

    void bind(IBindCtx* bind_context);
    void connect();
    void disconnect();
    void unbind();
    void clear();
    void save_full();
    std::vector<std::u16string> held_child_paths() override;
    void destroy_site(CSite* site);

    CNetwork* m_network = nullptr; // one reference while attached
    std::vector<krx::com::com_ptr<CSite>> m_sites;
    std::uint32_t m_binding = 0;
};

class CSiteLink : public CComObjectRootGlobalCS, public ISiteLink {
public:
    BEGIN_COM_MAP(CSiteLink)
    COM_INTERFACE_ENTRY(ISiteLink)
    END_COM_MAP()

    HRESULT GetEndPoints(ISite** site1, ISite** site2) override;
    HRESULT EnumComLinks(IEnumUnknown** result) override;

    bool joins(CSite* a, CSite* b) const {
        return (m_site1.get() == a && m_site2.get() == b) || (m_site1.get() == b && m_site2.get() == a);
    }

    std::vector<com_link_record> m_records;
    krx::com::com_ptr<CSite> m_site1;
    krx::com::com_ptr<CSite> m_site2;
};

class CNetwork : public CComObjectRootGlobalCS,
                 public network_object,
                 public container_points<CNetwork>,
                 public event_point<CNetwork, &IID_INetworkEvents>,
                 public IComLinkContainerEvents,
                 public IMonikerSource,
                 public INetwork,
                 public IContainer {
public:
    static constexpr const char* class_name = "CNetwork";

    BEGIN_COM_MAP(CNetwork)
    COM_INTERFACE_ENTRY(IConnectionPointContainer)
    COM_INTERFACE_ENTRY(IAlarmStatus)
    COM_INTERFACE_ENTRY(IProperties)
    COM_INTERFACE_ENTRY(IPersist)
    COM_INTERFACE_ENTRY(IComLinkContainerEvents)
    COM_INTERFACE_ENTRY(IAlarmStatusEvents)
    COM_INTERFACE_ENTRY(IMonikerSource)
    COM_INTERFACE_ENTRY(INetwork)
    COM_INTERFACE_ENTRY(IContainer)
    END_COM_MAP()

    BEGIN_CONNECTION_POINT_MAP(CNetwork)
    CONNECTION_POINT_ENTRY(IID_IAlarmStatusEvents)
    CONNECTION_POINT_ENTRY(IID_IPropertiesEvents)
    CONNECTION_POINT_ENTRY(IID_IContainerEvents)
    CONNECTION_POINT_ENTRY(IID_INetworkEvents)
    END_CONNECTION_POINT_MAP()

    ~CNetwork() override;

    IUnknown* identity() override { return GetUnknown(); }
    std::u16string key_path() override;
    CNetwork* network() override { return this; }
    network_object* parent_object() override { return nullptr; }
    LONG alarm_total() override;
    void post_property_modified(IUnknown* source, const GUID& guid) override {
        post_property_modified_to_sinks(source, guid);
    }
    void post_alarm_count_changed(IUnknown* source, LONG count) override {
        post_alarm_to_sinks(source, count);
    }
    void post_container_event(bool inserted, IUnknown* item) override {
        post_container_to_sinks(inserted, item);
    }
    // SiteCreated, SiteDestroyed, GroupCreated, GroupDestroyed, SiteLinkCreated, SiteLinkDestroyed.
    enum class network_event {
        site_created,
        site_destroyed,
        group_created,
        group_destroyed,
        link_created,
        link_destroyed
    };
    void post_network_event(network_event kind, IUnknown* object);

    HRESULT GetClassID(CLSID* clsid) override;
    HRESULT GetMoniker(IMoniker** moniker) override;

    // IComLinkContainerEvents.
    HRESULT OnComLinkCreated(IUnknown* container, IComLink* link) override;
    HRESULT OnComLinkDestroyed(IUnknown* container, IComLink* link) override;

    HRESULT EnumContained(IEnumUnknown** result) override;
    HRESULT ContainedCount(LONG* count) override;
    HRESULT CanInsert(IUnknown* object) override;
    HRESULT Insert(IUnknown* object) override;

    HRESULT GetParent(INetworkManager** manager) override;
    HRESULT GetName(LPWSTR* name) override;
    HRESULT SetName(LPWSTR name) override;
    HRESULT AddItem(IUnknown* item) override;
    HRESULT RemoveItem(IUnknown* item) override;
    HRESULT ResetItems() override { return E_NOTIMPL; }
    HRESULT EnumItems(IEnumUnknown** result) override { return enum_items(result); }
    HRESULT CreateSite(LPWSTR name, ISite** site) override;
    HRESULT CreateGroup(LPWSTR name, IGroup** group) override;
    HRESULT EnumSites(IEnumUnknown** result) override;
    HRESULT EnumGroups(IEnumUnknown** result) override;
    HRESULT EnumLinks(IEnumUnknown** result) override;
    HRESULT Destroy() override;

    // The walks of the module's life cycle.
    void bind(IBindCtx* bind_context);
    void connect();
    void disconnect();
    void unbind();
    void clear();
    void save_full();
    std::vector<std::u16string> held_child_paths() override;
    void load(HKEY key);
    void backup(IStream* stream, bool system);
    void restore(IStream* stream, bool system);

    // Every container of the network in walk order: the network, its own sites, then each group followed
    // by its sites.
    std::vector<network_object*> containers();
    // The insertion rule of the whole network (all its containers' items).
    bool contains_item(IUnknown* identity);
    bool insertable(IUnknown* object);

    void destroy_site(CSite* site);
    void destroy_group(CGroup* group);

    // Site links.
    CSite* site_holding(IUnknown* end_point);
    void offer(const com_link_record& record);
    void subscribe(IComLinkContainer* container);
    void take_over_links(IComLinkContainer* container);
    void drop_container(IComLinkContainer* container);
    void drop_link(IComLink* link);
    void return_end_point(IUnknown* end_point);
    void assign_pooled(IUnknown* end_point);
    void drop_site_links(CSite* site);
    void remove_link_at(std::size_t index);

    CNetworkManager* m_manager = nullptr; // one reference while attached
    std::vector<krx::com::com_ptr<CSite>> m_sites;
    std::vector<krx::com::com_ptr<CGroup>> m_groups;
    std::vector<krx::com::com_ptr<CSiteLink>> m_links;
    std::vector<com_link_record> m_pool;
    std::vector<com_link_subscription> m_subscriptions;
    std::uint32_t m_binding = 0;
};

// A new object of class T with one reference.
template <class T>
krx::com::com_ptr<T> make_object() {
    CComObject<T>* object = nullptr;
    com::check(CComObject<T>::CreateInstance(&object));
    krx::com::com_ptr<T> held(object);
    return held;
}

// The moniker of a network object through the network moniker class.
HRESULT make_network_moniker(NETWORK_OBJECT_TYPE type, std::uint32_t number, IMoniker** moniker);

// A site made and attached to its group (or network), numbered, listed, named, connected and saved.
krx::com::com_ptr<CSite> create_site(CNetwork* network, CGroup* group, const WCHAR* name);

} // namespace network
