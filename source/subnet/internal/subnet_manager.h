// The subnet service's objects: the manager (the module's one service object), the managed subnets it
// arranges in a tree by containment, and the result of a node search.
//
// Threading: free-threaded. Every object of the module shares one re-entrant lock, the module-wide lock of
// CComObjectRootGlobalCS; the address registry has its own lock, taken inside it. Events are queued to
// thread-pool work items and never delivered under a lock.
#pragma once

#include "subnet_address.h"

#include <krx/com/ptr.h>
#include <modulekit/class_info.h>
#include <modulekit/key_tree.h>
#include <modulekit/service_impl.h>

#include <MibDevice/mib_device_shared.h>
#include <Network/network_shared.h>
#include <subnet/subnet.h>
#include <subnet/subnet_naming.h>
#include <subnet/subnet_objects.h>
#include <subnet/subnet_shared.h>
#include <system/krx.h>
#include <xolm/xolm_shared.h>

#include <win/atlcom.h>
#include <win/atlfactory.h>
#include <win/registry.h>
#include <win/ocidl.h>
#include <win/servprov.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace subnet {

// The class, from its entry in idl/subnet_naming.idl.
using ::CLSID_SubnetManager;
// The managed subnet's class: no class object, subnets come from the manager.
using ::CLSID_ManagedSubnet;
// The module's library GUID, version 1.0.
inline constexpr GUID LIBID_SubnetLib = {
    0x47FDAC42, 0xA1EF, 0x4DA7, {0xA9, 0x8F, 0xA1, 0x96, 0x43, 0xCA, 0x28, 0x46}};

// Event-log kinds.
using ::EVENT_ExtensionCreated;
using ::EVENT_ExtensionDestroyed;
using ::EVENT_SubnetPropertiesChanged;

// The module key below HKEY_LOCAL_MACHINE.
inline constexpr const WCHAR* module_key_path = u"Software\\Tarnwick\\KRX\\3.0\\Subnet";

// The trap of a subnet's alarm count change, below 1.3.6.1.4.1.<enterprise>.
inline constexpr ULONG alarm_trap_arc = 31102;

class CSubnetManager;
class CSubnet;

// The CLSID order: the 16 bytes in memory layout, compared as unsigned bytes.
struct clsid_less {
    bool operator()(const CLSID& a, const CLSID& b) const noexcept {
        return std::memcmp(&a, &b, sizeof a) < 0;
    }
};

template <class T>
class IContainerEventsPoint : public IConnectionPointImpl<T, &IID_IContainerEvents> {
public:
    void fire_inserted(IUnknown* item) { fire(&IContainerEvents::Inserted, item); }
    void fire_removed(IUnknown* item) { fire(&IContainerEvents::Removed, item); }

private:
    void fire(HRESULT (IContainerEvents::*method)(IUnknown*, IUnknown*), IUnknown* item) {
        this->template post<IContainerEvents>(
            [method, container = krx::com::com_ptr<IUnknown>(static_cast<T*>(this)->GetUnknown()),
             held = krx::com::com_ptr<IUnknown>(item)](IContainerEvents* sink) {
                return (sink->*method)(container.get(), held.get());
            });
    }
};

template <class T>
class IAlarmStatusEventsPoint : public IConnectionPointImpl<T, &IID_IAlarmStatusEvents> {
public:
    void fire_alarm_count(LONG count) {
        this->template post<IAlarmStatusEvents>(
            [count, source = krx::com::com_ptr<IUnknown>(static_cast<T*>(this)->GetUnknown())](
                IAlarmStatusEvents* sink) { return sink->AlarmCountChanged(source.get(), count); });
    }
};

// One member IP interface of a subnet.
struct node_entry {
    krx::com::com_ptr<IUnknown> node; // the node's identity, while attached
    krx::com::com_ptr<IIpInterface> iface;
    krx::com::com_ptr<IMoniker> moniker;
    LONG alarm_count = 0;
    DWORD cookie = 0;
    ULONG address = 0;
};

using subnet_list = std::vector<krx::com::com_ptr<CSubnet>>;

using krx::registry::key_tree;

// Keys by name, as a subnet keeps those it could not load: extension keys of classes it could not host,
// child subnet keys that did not load.
using kept_key_list = krx::registry::named_key_trees;
// Values kept as they are stored: route values of "External" and node values of "Nodes" that did not
// load, values of a subnet key but "Name".
using kept_value_list = std::vector<krx::registry::key_tree::value>;
// What a subnet kept of the store.
struct kept_subnet_keys {
    kept_key_list extensions;
    kept_key_list subnets;
    kept_value_list routes;
    kept_value_list nodes;
    // The values and the sub-keys of the subnet's key that the service does not read.
    kept_value_list values;
    kept_key_list others;
    bool empty() const {
        return extensions.empty() && subnets.empty() && routes.empty() && nodes.empty() && values.empty() &&
               others.empty();
    }
};
// Kept keys by subnet pair (address in the high half, mask in the low one).
using kept_keys_by_pair = std::map<std::uint64_t, kept_subnet_keys>;

class CSubnet : public CComObjectRootGlobalCS,
                public IConnectionPointContainerImpl<CSubnet>,
                public IContainerEventsPoint<CSubnet>,
                public IAlarmStatusEventsPoint<CSubnet>,
                public IPersist,
                public IAlarmStatusEvents,
                public IServiceProvider,
                public IMonikerSource,
                public IManagedSubnet,
                public IAlarmStatus,
                public IContainer {
public:
    DECLARE_NOT_AGGREGATABLE(CSubnet)

    BEGIN_COM_MAP(CSubnet)
    COM_INTERFACE_ENTRY(IConnectionPointContainer)
    COM_INTERFACE_ENTRY(IPersist)
    COM_INTERFACE_ENTRY(IAlarmStatusEvents)
    COM_INTERFACE_ENTRY(IServiceProvider)
    COM_INTERFACE_ENTRY(IMonikerSource)
    COM_INTERFACE_ENTRY(IManagedSubnet)
    COM_INTERFACE_ENTRY(IIpSubnet)
    COM_INTERFACE_ENTRY(IAlarmStatus)
    COM_INTERFACE_ENTRY(IContainer)
    END_COM_MAP()

    BEGIN_CONNECTION_POINT_MAP(CSubnet)
    CONNECTION_POINT_ENTRY(IID_IContainerEvents)
    CONNECTION_POINT_ENTRY(IID_IAlarmStatusEvents)
    END_CONNECTION_POINT_MAP()

    ~CSubnet();

    // A new subnet with one reference, linked to manager and parent, its pair registered (binding in use
    // or the registry's limit otherwise).
    static krx::com::com_ptr<CSubnet> create(CSubnetManager* manager, CSubnet* parent, address_pair pair);

    // IPersist
    HRESULT GetClassID(CLSID* pClassID) override;
    // IAlarmStatusEvents: from the subnet's nodes and children.
    HRESULT AlarmCountChanged(IUnknown* Source, LONG Count) override;
    // IServiceProvider: the manager site's.
    HRESULT QueryService(REFGUID service, REFIID riid, void** ppv) override;
    // IMonikerSource: "subnet:" with address and mask.
    HRESULT GetMoniker(IMoniker** ppmk) override;
    // IIpSubnet
    HRESULT GetAddress(FULL_IP_ADDRESS* pAddress) override;
    HRESULT EnumNodes(IEnumUnknown** ppenum) override;
    HRESULT EnumSubnets(IEnumUnknown** ppenum) override;
    HRESULT FindPath(IIpGateway* pExclude, ULONG dwAddress, IEnumUnknown** ppenum) override;
    // IManagedSubnet
    HRESULT GetManager(ISubnetManager** ppManager) override;
    HRESULT ReadData(SUBNETDATA* pData) override;
    HRESULT WriteData(SUBNETDATA* pData) override;
    HRESULT Destroy() override;
    HRESULT Ping(ULONG Address) override;
    HRESULT RemoveNode(IIpNode* pNode) override;
    HRESULT SearchNodes(IKrxSearchContext* Context, IKrxSearchResult** Result) override;
    HRESULT FindExtension(REFCLSID rclsid, REFIID riid, void** ppv) override;
    HRESULT CreateExtension(REFCLSID rclsid, REFIID riid, void** ppv) override;
    HRESULT DestroyExtension(REFCLSID rclsid) override;
    // IAlarmStatus
    HRESULT GetAlarmCount(LONG* pCount) override;
    HRESULT GetAlarm(LONG nIndex, REFIID riid, void** ppv) override;
    // IContainer
    HRESULT EnumContained(IEnumUnknown** ppenum) override;
    HRESULT ContainedCount(LONG* pCount) override;
    HRESULT CanInsert(IUnknown* punk) override;
    HRESULT Insert(IUnknown* punk) override;

    // The tree, under the module lock.
    address_pair pair() const noexcept { return m_pair; }
    const std::vector<address_pair>& routes() const noexcept { return m_routes; }
    const subnet_list& children() const noexcept { return m_children; }
    subnet_list& children() noexcept { return m_children; }
    CSubnet* parent() const noexcept { return m_parent; }
    CSubnetManager* manager() const noexcept { return m_manager; }
    LONG alarm_count() const noexcept { return m_alarm_count; }
    const std::u16string& name() const noexcept { return m_name; }
    std::size_t node_count() const noexcept { return m_nodes.size(); }
    // The number of entries whose interface is one of these (identities).
    std::size_t entries_of(const std::vector<krx::com::com_ptr<IUnknown>>& interfaces) const;
    std::size_t extension_count() const noexcept { return m_extensions.size(); }

    // The key path below the module key: "a:m", or the parent's path, "\Subnets\" and "a:m".
    std::u16string key_path() const;
    // The name, or the key name when the name is empty.
    std::u16string source_text() const;
    void set_parent(CSubnet* parent) noexcept { m_parent = parent; }

    // The life-cycle fan-out: node entries, extensions, then children (life_cycle.cpp).
    void bind_step(IBindCtx* bind_context);
    void connect_step();
    void update_step();
    void disconnect_step() noexcept;
    void unbind_step() noexcept;
    // Releases everything, unloads the children, leaves the tree and the address registry.
    void unload_step();
    // The roll-up of the children's and the entries' counts, stored without an event.
    void recompute_alarm_count() noexcept;

    // Places the interface with address h here (membership.cpp); throws on failure.
    void attach_interface(IIpInterface* iface, ULONG host);
    // The entry with this address, or null.
    node_entry* entry_at(ULONG address) noexcept;

    // Persistence (subnet_store.cpp).
    void load_contents(HKEY key);
    void write_contents(HKEY key);
    void write_name_and_routes();
    void write_nodes();
    // Deletes the key tree and writes the whole tree at the current path.
    void move_key(const std::u16string& old_path);
    void backup(IStream* stream, LONG system);
    void restore_contents(IStream* stream, LONG system);
    // The extension keys of classes that could not be hosted at Load, the child subnet keys and the route
    // and node values that did not load, and the values and sub-keys of its key that the service does not
    // read, written back with the subnet.
    std::size_t kept_extension_count() const noexcept { return m_kept_extensions.size(); }
    // Adds the kept keys of this subnet and of its children to kept, an entry for every pair held.
    void collect_kept_keys(kept_keys_by_pair& kept) const;
    // Takes the kept keys of its pair and its children's from kept, but for a class it hosts now, a child
    // key one of its children writes now and a key or value of a name it keeps already.
    void adopt_kept_keys(const kept_keys_by_pair& kept);

    // Extensions (subnet_extensions.cpp).
    std::u16string extension_path(const CLSID& clsid) const;
    void load_extension(HKEY extensions, const WCHAR* name);
    void keep_extension_key(HKEY extensions, const WCHAR* name) noexcept;
    void restore_extension(IStream* stream, LONG system);
    void save_extensions(HKEY key);
    void backup_extensions(IStream* stream, LONG system);
    void predestroy_extensions();

private:
    friend class CSubnetManager;

    void check_in_tree() const;
    HRESULT remove_node(IIpNode* node);
    void report_alarm_change(LONG total);

    address_pair m_pair;
    bool m_registered = false;
    subnet_list m_children;
    CSubnetManager* m_manager = nullptr;
    CSubnet* m_parent = nullptr;
    std::vector<node_entry> m_nodes;
    std::map<CLSID, krx::com::com_ptr<ISubnetExtension>, clsid_less> m_extensions;
    kept_key_list m_kept_extensions;
    kept_key_list m_kept_subnets;
    kept_value_list m_kept_routes;
    kept_value_list m_kept_nodes;
    kept_value_list m_kept_values;
    kept_key_list m_kept_others;
    std::vector<address_pair> m_routes;
    LONG m_alarm_count = 0;
    std::u16string m_name;
};

class CSubnetManager : public CComObjectRootGlobalCS,
                       public CComCoClass<CSubnetManager, &CLSID_SubnetManager>,
                       public CKrxServiceImpl<CSubnetManager>,
                       public IConnectionPointContainerImpl<CSubnetManager>,
                       public IContainerEventsPoint<CSubnetManager>,
                       public IAlarmStatusEventsPoint<CSubnetManager>,
                       public IPersist,
                       public IIpHardwareModuleEvents,
                       public IAlarmStatusEvents,
                       public ISubnetManager,
                       public IAlarmStatus,
                       public IContainer,
                       public provide_class_info_impl {
public:
    DECLARE_CLASSFACTORY_SINGLETON(CSubnetManager)
    DECLARE_NOT_AGGREGATABLE(CSubnetManager)

    BEGIN_COM_MAP(CSubnetManager)
    COM_INTERFACE_ENTRY(IConnectionPointContainer)
    COM_INTERFACE_ENTRY(IServiceControl)
    COM_INTERFACE_ENTRY(IServiceDatabase)
    COM_INTERFACE_ENTRY(IServiceRedundancy)
    COM_INTERFACE_ENTRY(IMonikerSource)
    COM_INTERFACE_ENTRY(IPersist)
    COM_INTERFACE_ENTRY(IIpHardwareModuleEvents)
    COM_INTERFACE_ENTRY(IAlarmStatusEvents)
    COM_INTERFACE_ENTRY(ISubnetManager)
    COM_INTERFACE_ENTRY(IAlarmStatus)
    COM_INTERFACE_ENTRY(IContainer)
    COM_INTERFACE_ENTRY(IProvideClassInfo)
    END_COM_MAP()

    BEGIN_CONNECTION_POINT_MAP(CSubnetManager)
    CONNECTION_POINT_ENTRY(IID_IContainerEvents)
    CONNECTION_POINT_ENTRY(IID_IAlarmStatusEvents)
    END_CONNECTION_POINT_MAP()

    static HRESULT UpdateRegistry(BOOL do_register);

    // A second manager in the process: E_UNEXPECTED.
    HRESULT FinalConstruct();
    void FinalRelease();

    // The live manager, or null.
    static CSubnetManager* instance() noexcept;

    // IPersist
    HRESULT GetClassID(CLSID* pClassID) override;
    // IIpHardwareModuleEvents
    HRESULT IpNodeCreated(IIpNode* pNode) override;
    HRESULT IpNodeDestroyed(IIpNode* pNode) override;
    HRESULT IpInterfaceChanged(IIpInterface* pInterface) override;
    // IAlarmStatusEvents: from the top-level subnets.
    HRESULT AlarmCountChanged(IUnknown* Source, LONG Count) override;
    // ISubnetManager
    HRESULT ReadData(MANAGERDATA* pData) override;
    HRESULT WriteData(MANAGERDATA* pData) override;
    HRESULT EnumSubnets(IEnumUnknown** ppenum) override;
    HRESULT QuerySubnet(ULONG Address, IManagedSubnet** ppSubnet) override;
    HRESULT FindSubnet(ULONG Address, ULONG Mask, IManagedSubnet** ppSubnet) override;
    HRESULT CreateSubnet(SUBNETINIT* pInit, IManagedSubnet** ppSubnet) override;
    HRESULT FindNode(ULONG Address, REFIID riid, void** ppv) override;
    HRESULT Populate() override;
    HRESULT FindPath(ULONG dwSource, ULONG dwDestination, IEnumUnknown** ppenum) override;
    // IAlarmStatus
    HRESULT GetAlarmCount(LONG* pCount) override;
    HRESULT GetAlarm(LONG nIndex, REFIID riid, void** ppv) override;
    // IContainer
    HRESULT EnumContained(IEnumUnknown** ppenum) override;
    HRESULT ContainedCount(LONG* pCount) override;
    HRESULT CanInsert(IUnknown* punk) override;
    HRESULT Insert(IUnknown* punk) override;

    // Service steps (CKrxServiceImpl).
    void on_bind(IBindCtx* bind_context);
    void on_connect();
    void on_start() {}
    void on_update();
    void on_stop() {}
    void on_disconnect();
    void on_unbind();
    void on_load();
    void on_backup(bool system, IStream* stream);
    void on_restore(bool system, IStream* stream);
    void on_save();
    void on_unload();
    void on_activate(SERVICE_DEACTIVATE_REASON) {}
    void on_deactivate(SERVICE_DEACTIVATE_REASON) {}
    void on_apply_redundant_update(ULONG, BYTE*) {}

    subnet_list& subnets() noexcept { return m_subnets; }
    // The top-level keys that did not load.
    kept_key_list& kept_subnets() noexcept { return m_kept_subnets; }
    LONG alarm_total() const noexcept { return m_alarm_total; }
    std::size_t subscription_count() const noexcept { return m_subscriptions.size(); }

    // The pair's subnet, made (with adoption) when there is none; throws "Subnet already exists" when
    // exact_fails is set and it exists.
    krx::com::com_ptr<CSubnet> create_subnet(address_pair pair, bool exact_fails);
    // Places every interface of the node.
    void node_arrival(IIpNode* node);
    // Removes every entry of the node's interfaces from every subnet of the tree.
    void node_departure(IIpNode* node);
    // Sends the alarm trap of a subnet; the failure as HRESULT.
    HRESULT send_alarm_trap(const std::u16string& text, LONG count) noexcept;
    // The service provider of the site's object service.
    krx::com::com_ptr<IServiceProvider> site_services();

private:
    // What the subnets of the tree keep, with the kept keys of the pairs it lacks.
    kept_keys_by_pair all_kept_keys() const;

    subnet_list m_subnets;
    // The subnets' kept keys from the last unload, read anew by a load: they are part of the store, not
    // of the loaded tree, so the restore that follows the unload gives them back to its subnets of the
    // same pairs and the save after it keeps them. A pair the restored tree lacks keeps its keys here for
    // a restore that brings it back (a rollback).
    kept_keys_by_pair m_kept_keys;
    // The top-level keys that did not load, kept the same way until a load reads the store anew.
    kept_key_list m_kept_subnets;
    krx::com::com_ptr<ISnmpTrapService> m_trap_service;
    std::vector<std::pair<krx::com::com_ptr<IIpHardwareModule>, DWORD>> m_subscriptions;
    LONG m_alarm_total = 0;
    bool m_constructed = false;
};

// The objects a node search selected.
class CKrxSearchResult : public CComObjectRootGlobalCS, public IKrxSearchResult {
public:
    BEGIN_COM_MAP(CKrxSearchResult)
    COM_INTERFACE_ENTRY(IKrxSearchResult)
    END_COM_MAP()

    HRESULT Add(IUnknown* punk) override;
    HRESULT Enum(IEnumUnknown** ppenum) override;

private:
    std::vector<krx::com::com_ptr<IUnknown>> m_items;
};

// Holds the module lock for a scope.
class module_lock {
public:
    module_lock() { EnterCriticalSection(&::krx::com::module_critical_section); }
    ~module_lock() { LeaveCriticalSection(&::krx::com::module_critical_section); }
    module_lock(const module_lock&) = delete;
    module_lock& operator=(const module_lock&) = delete;
};

// Leaves the module lock wholly, for calls out that may come back on other threads; gives the depth.
inline LONG leave_module_lock() {
    LONG depth = ::krx::com::module_critical_section.RecursionCount;
    for (LONG i = 0; i < depth; ++i)
        LeaveCriticalSection(&::krx::com::module_critical_section);
    return depth;
}

inline void enter_module_lock(LONG depth) {
    for (LONG i = 0; i < depth; ++i)
        EnterCriticalSection(&::krx::com::module_critical_section);
}

// The ProgID registered for the class, else its registry string form.
std::u16string extension_key_name(const CLSID& clsid);
// Whether one of the subnets writes the key of that name.
bool writes_child(const subnet_list& subnets, const std::u16string& name);
// Keeps parent\name whole in kept, traced with its path below the module key (parent_path\name) and why;
// a key that cannot be read is not kept.
void keep_key(kept_key_list& kept, HKEY parent, const std::u16string& parent_path, const std::u16string& name,
              const char16_t* why = u"did not load") noexcept;
// Writes the kept keys below key, but those that a subnet of the list writes.
void write_kept_subnets(HKEY key, const kept_key_list& kept, const subnet_list& subnets);

// The marked section that follows the subnet list in the backup stream when something is kept: the
// top-level keys that did not load, then per subnet pair (address, mask) its kept extension and child
// keys and its kept route and node values.
void write_kept_section(IStream* stream, const kept_key_list& top, const kept_keys_by_pair& kept);
// Reads the section when the stream holds one at its position; false, and the stream where it was, when
// not. A damaged section throws.
bool read_kept_section(IStream* stream, kept_key_list& top, kept_keys_by_pair& kept);
// Makes into what over keeps with what into keeps of names over lacks.
void merge_kept(kept_key_list& into, const kept_key_list& over);
void merge_kept(kept_subnet_keys& into, const kept_subnet_keys& over);

// The identity IUnknown of an object, with a reference; null for null.
krx::com::com_ptr<IUnknown> identity(IUnknown* object);

} // namespace subnet
