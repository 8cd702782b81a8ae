// The redundancy tree: outlets, power strips, groups and containers. All of them and the manager share the
// module lock (the module-wide critical section of CComObjectRootGlobalCS), which every method holds for
// its body except around the slow calls of switching, configuration transfer and failover; the activity of
// an outlet keeps two long operations off one outlet meanwhile.
#pragma once

#include "binding.h"

#include <Network/network_shared.h>
#include <Sparehold/sparehold.h>
#include <foundation/com/error.h>
#include <krx/com/ptr.h>
#include <modulekit/registry_key.h>
#include <redundancy/redundancy_shared.h>
#include <system/krx.h>
#include <win/atlcom.h>
#include <win/atlfactory.h>
#include <win/ocidl.h>
#include <win/oleauto.h>
#include <xolm/xolm_shared.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace sparehold {

class CManager;
class CContainer;
class CStrip;
class CGroup;
class COutlet;
class power_strip;

// The classes, from their entries in idl/sparehold.idl.
using ::CLSID_CContainer;
using ::CLSID_CGroup;
using ::CLSID_CManager;
using ::CLSID_COutlet;
using ::CLSID_CStrip;

inline constexpr IID IID_IOutletInternal = krx::guid("582EF19F-2766-4F51-9849-747773574E29");
inline constexpr IID IID_IGroupInternal = krx::guid("A4EC5358-EBAC-4C4D-8079-08F0D3204E33");
inline constexpr IID IID_IContainerInternal = krx::guid("A5AFC758-BD3F-4DFA-BC71-A705C0398DF9");

// The way from an interface pointer back to the module's own object; other objects and proxies do not
// answer them.
struct IOutletInternal : IUnknown {
    virtual HRESULT GetObject(void** object) = 0;

protected:
    ~IOutletInternal() = default;
};
struct IGroupInternal : IUnknown {
    virtual HRESULT GetObject(void** object) = 0;

protected:
    ~IGroupInternal() = default;
};
struct IContainerInternal : IUnknown {
    virtual HRESULT GetObject(void** object) = 0;

protected:
    ~IContainerInternal() = default;
};
// The module carries no type library: the objects' IProvideClassInfo::GetClassInfo answers E_NOTIMPL.

} // namespace sparehold

KRX_UUID(sparehold::IOutletInternal, sparehold::IID_IOutletInternal)
KRX_UUID(sparehold::IGroupInternal, sparehold::IID_IGroupInternal)
KRX_UUID(sparehold::IContainerInternal, sparehold::IID_IContainerInternal)

namespace sparehold {

inline constexpr const WCHAR* module_name = u"Sparehold";
inline constexpr const WCHAR* module_key_path = u"Software\\Tarnwick\\KRX\\3.0\\Sparehold";

// Holds the module lock for a scope.
class module_guard {
public:
    module_guard() { EnterCriticalSection(&krx::com::module_critical_section); }
    ~module_guard() { LeaveCriticalSection(&krx::com::module_critical_section); }
    module_guard(const module_guard&) = delete;
    module_guard& operator=(const module_guard&) = delete;
};

// Leaves the module lock, held once by the caller, for a scope, and takes it again at its end.
class module_unlock {
public:
    module_unlock() { LeaveCriticalSection(&krx::com::module_critical_section); }
    ~module_unlock() { EnterCriticalSection(&krx::com::module_critical_section); }
    module_unlock(const module_unlock&) = delete;
    module_unlock& operator=(const module_unlock&) = delete;
};

// Runs work on a pool thread; false when it cannot be queued (the work is dropped).
bool queue_work(std::function<void()> work, bool long_item);
// Waits until every work item queued so far, and those they queue, has ended. Not with the module lock
// held: the items take it.
void wait_for_work();

// A new object of class T with one reference.
template <class T>
krx::com::com_ptr<T> make_object() {
    CComObject<T>* object = nullptr;
    com::check(CComObject<T>::CreateInstance(&object));
    return krx::com::com_ptr<T>(object);
}

// A copy of text in task memory (E_OUTOFMEMORY as com::error).
LPWSTR task_string(const std::u16string& text);
// The text of a wide argument; null reads as empty.
std::u16string text_of(const WCHAR* text);
// Windows-1252 and back.
std::string to_ansi(const std::u16string& text);
std::u16string from_ansi(const std::string& text);

// The display name of a moniker (empty for none), read with a fresh bind context.
std::u16string display_name(IMoniker* moniker);

// Labels of the enumerations.
const char16_t* role_text(LONG role);          // "None", "Primary", "Backup"; "(invalid)"
const char16_t* type_text(LONG type);          // "Unknown", "Sentry3", "APC"; "(invalid)"
const char16_t* activity_label(LONG activity); // "Idle", "Backup", "Restore", "Restoration", "Enabling Power"

// An activity asked of an outlet that runs another.
struct activity_conflict : error_impl<activity_conflict> {
    activity_conflict(LONG requested, LONG current) : requested(requested), current(current) {}
    void write_message(io::text::write_range& out) const noexcept;
    LONG requested;
    LONG current;
};

// "CGroup was not found found inside CContainer" and a line feed.
struct object_not_found : error_impl<object_not_found> {
    object_not_found(const char* object_class, const char* parent_class)
        : object_class(object_class), parent_class(parent_class) {}
    void write_message(io::text::write_range& out) const noexcept;
    const char* object_class;
    const char* parent_class;
};

// A connection point whose events are queued: each sink gets its own in order, on pool threads.
template <class T, const IID* piid>
class event_point : public IConnectionPointImpl<T, piid> {};

class COutlet : public CComObjectRootGlobalCS,
                public CComCoClass<COutlet, &CLSID_COutlet>,
                public IConnectionPointContainerImpl<COutlet>,
                public event_point<COutlet, &IID_IRedundancyOutletEvents>,
                public IRedundancyOutlet,
                public IPersist,
                public IOutletInternal,
                public IProvideClassInfo {
public:
    DECLARE_AGGREGATABLE(COutlet)

    BEGIN_COM_MAP(COutlet)
    COM_INTERFACE_ENTRY(IConnectionPointContainer)
    COM_INTERFACE_ENTRY(IRedundancyOutlet)
    COM_INTERFACE_ENTRY(IPersist)
    COM_INTERFACE_ENTRY(IOutletInternal)
    COM_INTERFACE_ENTRY(IProvideClassInfo)
    END_COM_MAP()

    BEGIN_CONNECTION_POINT_MAP(COutlet)
    CONNECTION_POINT_ENTRY(IID_IRedundancyOutletEvents)
    END_CONNECTION_POINT_MAP()

    static constexpr const char* class_name = "COutlet";
    static HRESULT UpdateRegistry(BOOL do_register);

    HRESULT GetClassID(CLSID* clsid) override;
    HRESULT GetObject(void** object) override;
    HRESULT GetClassInfo(ITypeInfo** info) override;

    // IRedundancyOutlet.
    HRESULT GetInfo(REDUNDANCY_OUTLET_INFO* info) override;
    HRESULT GetSettings(REDUNDANCY_OUTLET_SETTINGS* settings) override;
    HRESULT Reserved(void*) override { return E_NOTIMPL; }
    HRESULT SetRole(REDUNDANCY_OUTLET_ROLE role) override;
    HRESULT SetGroup(IUnknown* group) override;
    HRESULT SetDevice(IRedundantDevice* device) override;
    HRESULT ClearDevice() override;
    HRESULT SetPower(BOOL on) override;
    HRESULT BackupConfiguration() override;
    HRESULT RestoreConfiguration() override;

    // The operations, under the module lock.
    void set_role(LONG role);
    void join_group(CGroup* group);
    void leave_group();
    // Takes the outlet out of its group's list (firing Removed); "Outlet not part of group!" when the list
    // does not hold it.
    void take_out_of_group();
    void bind_device(IMoniker* moniker);
    void clear_device();
    void fire(int kind, LONG value, IMoniker* moniker = nullptr);
    void fire_role(LONG role) { fire(3, role); }
    void fire_activity(LONG activity) { fire(5, activity); }

    // Key below the module key; save writes Role, Port, Device and Group.
    std::u16string key_path() const;
    void save();
    void load(krx::registry::_key& key);
    // The configuration file: the data folder, the address, "#" and the port.
    std::u16string configuration_path() const;
    bool has_configuration() const;
    // Moves this outlet's file and the spare's past each other; undone when a move fails.
    void swap_configuration(COutlet* spare);
    std::uint32_t address() const;

    void begin_activity(LONG activity);
    void end_activity();
    void transfer_configuration(bool backup);
    // The failover of this outlet, entered with the module lock held once.
    void failover();

    LONG m_port = -1;
    CStrip* m_strip = nullptr;
    krx::com::com_ptr<CGroup> m_group;
    std::uint32_t m_group_binding = 0;
    krx::com::com_ptr<IMoniker> m_device;
    LONG m_role = REDUNDANCY_OUTLET_ROLE_NONE;
    LONG m_power = REDUNDANCY_POWER_UNKNOWN;
    LONG m_activity = REDUNDANCY_ACTIVITY_IDLE;
};

// Runs an activity on an outlet for a scope: refused with activity_conflict when another runs.
class activity_scope {
public:
    activity_scope(COutlet* outlet, LONG activity) : m_outlet(outlet) { outlet->begin_activity(activity); }
    ~activity_scope() { m_outlet->end_activity(); }
    activity_scope(const activity_scope&) = delete;
    activity_scope& operator=(const activity_scope&) = delete;

private:
    krx::com::com_ptr<COutlet> m_outlet;
};

class CStrip : public CComObjectRootGlobalCS,
               public CComCoClass<CStrip, &CLSID_CStrip>,
               public IConnectionPointContainerImpl<CStrip>,
               public event_point<CStrip, &IID_IRedundancyOutletEvents>,
               public event_point<CStrip, &IID_IAlarmStatusEvents>,
               public IAlarmStatus,
               public IRedundancyOutletContainer,
               public IRedundancyStrip,
               public IPersist,
               public IProvideClassInfo {
public:
    DECLARE_AGGREGATABLE(CStrip)

    BEGIN_COM_MAP(CStrip)
    COM_INTERFACE_ENTRY(IConnectionPointContainer)
    COM_INTERFACE_ENTRY(IAlarmStatus)
    COM_INTERFACE_ENTRY(IRedundancyOutletContainer)
    COM_INTERFACE_ENTRY(IRedundancyStrip)
    COM_INTERFACE_ENTRY(IPersist)
    COM_INTERFACE_ENTRY(IProvideClassInfo)
    END_COM_MAP()

    BEGIN_CONNECTION_POINT_MAP(CStrip)
    CONNECTION_POINT_ENTRY(IID_IRedundancyOutletEvents)
    CONNECTION_POINT_ENTRY(IID_IAlarmStatusEvents)
    END_CONNECTION_POINT_MAP()

    static constexpr const char* class_name = "CStrip";
    static std::u16string value_text(std::uint32_t value) { return address_text(value); }
    static HRESULT UpdateRegistry(BOOL do_register);

    CStrip();
    ~CStrip() override;
    void FinalRelease();

    HRESULT GetClassID(CLSID* clsid) override;
    HRESULT GetClassInfo(ITypeInfo**) override { return E_NOTIMPL; }

    // IAlarmStatus.
    HRESULT GetAlarmCount(LONG* count) override;
    HRESULT GetAlarm(LONG, REFIID, void**) override { return E_NOTIMPL; }

    // IRedundancyOutletContainer.
    HRESULT GetManager(IRedundancyManager** manager) override;
    HRESULT GetOutlets(REDUNDANCY_OUTLET_LIST* list) override;

    // IRedundancyStrip.
    HRESULT GetInfo(REDUNDANCY_STRIP_INFO* info) override;
    HRESULT GetSettings(REDUNDANCY_STRIP_SETTINGS* settings) override;
    HRESULT SetSettings(REDUNDANCY_STRIP_SETTINGS* settings) override;
    HRESULT Destroy() override;

    CManager* manager() const;
    std::u16string key_path() const;
    void save_own();
    void save_full(krx::registry::_key& key);
    void load(krx::registry::_key& key);
    // A new outlet at the next port, attached to this strip.
    krx::com::com_ptr<COutlet> add_outlet();

    // Drivers, switching and polling.
    void make_driver();
    void queue_poll();
    void poll();
    void switch_outlet(LONG port, bool on);
    void read_back(LONG port);
    std::shared_ptr<power_strip> driver() const;

    CContainer* m_parent = nullptr;
    std::u16string m_name;
    LONG m_type = POWER_STRIP_TYPE_UNKNOWN;
    LONG m_alarm_count = -1;
    std::vector<krx::com::com_ptr<COutlet>> m_outlets;
    std::string m_read_community;
    std::string m_write_community;
    std::uint32_t m_binding = 0; // the address
    bool m_bound = false;
    std::shared_ptr<power_strip> m_driver;
};

class CGroup : public CComObjectRootGlobalCS,
               public CComCoClass<CGroup, &CLSID_CGroup>,
               public IConnectionPointContainerImpl<CGroup>,
               public event_point<CGroup, &IID_IRedundancyOutletEvents>,
               public event_point<CGroup, &IID_IContainerEvents>,
               public IRedundancyOutletContainer,
               public IRedundancyGroup,
               public INamedObject,
               public IContainer,
               public IPersist,
               public IGroupInternal,
               public IProvideClassInfo {
public:
    DECLARE_AGGREGATABLE(CGroup)

    BEGIN_COM_MAP(CGroup)
    COM_INTERFACE_ENTRY(IConnectionPointContainer)
    COM_INTERFACE_ENTRY(IRedundancyOutletContainer)
    COM_INTERFACE_ENTRY(IRedundancyGroup)
    COM_INTERFACE_ENTRY(INamedObject)
    COM_INTERFACE_ENTRY(IContainer)
    COM_INTERFACE_ENTRY(IPersist)
    COM_INTERFACE_ENTRY(IGroupInternal)
    COM_INTERFACE_ENTRY(IProvideClassInfo)
    END_COM_MAP()

    BEGIN_CONNECTION_POINT_MAP(CGroup)
    CONNECTION_POINT_ENTRY(IID_IRedundancyOutletEvents)
    CONNECTION_POINT_ENTRY(IID_IContainerEvents)
    END_CONNECTION_POINT_MAP()

    static constexpr const char* class_name = "CGroup";
    static std::u16string value_text(std::uint32_t value) { return number_text(value); }
    static HRESULT UpdateRegistry(BOOL do_register);

    void FinalRelease();

    HRESULT GetClassID(CLSID* clsid) override;
    HRESULT GetObject(void** object) override;
    HRESULT GetClassInfo(ITypeInfo**) override { return E_NOTIMPL; }

    // IRedundancyOutletContainer.
    HRESULT GetManager(IRedundancyManager** manager) override;
    HRESULT GetOutlets(REDUNDANCY_OUTLET_LIST* list) override;

    // IRedundancyGroup (GetName serves INamedObject too).
    HRESULT GetInfo(REDUNDANCY_GROUP_INFO* info) override;
    HRESULT GetName(LPWSTR* name) override;
    HRESULT SetSettings(REDUNDANCY_GROUP_SETTINGS* settings) override;
    HRESULT InsertOutlet(IUnknown* outlet) override;
    HRESULT RemoveOutlet(IUnknown* outlet) override;
    HRESULT Destroy() override;

    // INamedObject.
    HRESULT SetName(LPWSTR name) override;
    HRESULT Reserved() override { return S_OK; }

    // IContainer: a group enumerates nothing.
    HRESULT EnumContained(IEnumUnknown** result) override;
    HRESULT ContainedCount(LONG* count) override;
    HRESULT CanInsert(IUnknown* object) override;
    HRESULT Insert(IUnknown* object) override { return InsertOutlet(object); }

    CManager* manager() const;
    std::u16string key_path() const;
    void save_own();
    void sort_outlets();
    void fire_container(bool inserted, IUnknown* item);
    // A spare for the failed device: the first Backup outlet in list order that binds, is Ok, is
    // compatible and is idle.
    COutlet* find_spare(IBindCtx* context, IRedundantDevice* failed,
                        krx::com::com_ptr<IRedundantDevice>& spare);

    CContainer* m_parent = nullptr;
    std::u16string m_name;
    std::vector<krx::com::com_ptr<COutlet>> m_outlets;
    std::uint32_t m_binding = 0;
    bool m_bound = false;
};

class CContainer : public CComObjectRootGlobalCS,
                   public CComCoClass<CContainer, &CLSID_CContainer>,
                   public IConnectionPointContainerImpl<CContainer>,
                   public event_point<CContainer, &IID_IContainerEvents>,
                   public IRedundancyContainer,
                   public INamedObject,
                   public IContainer,
                   public IPersist,
                   public IContainerInternal,
                   public IProvideClassInfo {
public:
    DECLARE_AGGREGATABLE(CContainer)

    BEGIN_COM_MAP(CContainer)
    COM_INTERFACE_ENTRY(IConnectionPointContainer)
    COM_INTERFACE_ENTRY(IRedundancyContainer)
    COM_INTERFACE_ENTRY(INamedObject)
    COM_INTERFACE_ENTRY(IContainer)
    COM_INTERFACE_ENTRY(IPersist)
    COM_INTERFACE_ENTRY(IContainerInternal)
    COM_INTERFACE_ENTRY(IProvideClassInfo)
    END_COM_MAP()

    BEGIN_CONNECTION_POINT_MAP(CContainer)
    CONNECTION_POINT_ENTRY(IID_IContainerEvents)
    END_CONNECTION_POINT_MAP()

    static constexpr const char* class_name = "CContainer";
    static std::u16string value_text(std::uint32_t value) { return number_text(value); }
    static HRESULT UpdateRegistry(BOOL do_register);

    void FinalRelease();

    HRESULT GetClassID(CLSID* clsid) override;
    HRESULT GetObject(void** object) override;
    HRESULT GetClassInfo(ITypeInfo**) override { return E_NOTIMPL; }

    // IRedundancyContainer (GetName serves INamedObject too).
    HRESULT GetInfo(REDUNDANCY_CONTAINER_INFO* info) override;
    HRESULT GetName(LPWSTR* name) override;
    HRESULT SetSettings(REDUNDANCY_CONTAINER_SETTINGS* settings) override;
    HRESULT CreateContainer(REDUNDANCY_CONTAINER_SETTINGS* settings,
                            IRedundancyContainer** container) override;
    HRESULT CreateStrip(REDUNDANCY_STRIP_DATA* data, IRedundancyStrip** strip) override;
    HRESULT CreateGroup(REDUNDANCY_GROUP_SETTINGS* settings, IRedundancyGroup** group) override;
    HRESULT Destroy() override;

    // INamedObject.
    HRESULT SetName(LPWSTR name) override;
    HRESULT Reserved() override { return S_OK; }

    // IContainer.
    HRESULT EnumContained(IEnumUnknown** result) override;
    HRESULT ContainedCount(LONG* count) override;
    HRESULT CanInsert(IUnknown*) override { return S_FALSE; }
    HRESULT Insert(IUnknown*) override { return E_UNEXPECTED; }

    std::u16string key_path() const;
    void save_own();
    void save_full(krx::registry::_key& key);
    void load(krx::registry::_key& key);
    void fire_container(bool inserted, IUnknown* item);

    // The walks of the service steps over this container's lists (and its children's).
    void bind_walk();
    void connect_walk();
    void update_walk();
    void disconnect_walk();
    void unbind_walk();
    void start_walk();
    // Empties the subtree: values out of their tables, devices out of the device table, links dropped.
    void clear();

    krx::com::com_ptr<CContainer> new_container(std::uint32_t binding);
    krx::com::com_ptr<CStrip> new_strip(std::uint32_t address);
    krx::com::com_ptr<CGroup> new_group(std::uint32_t binding);

    CManager* m_manager = nullptr;
    CContainer* m_parent = nullptr;
    std::u16string m_name;
    std::vector<krx::com::com_ptr<CStrip>> m_strips;
    std::vector<krx::com::com_ptr<CGroup>> m_groups;
    std::vector<krx::com::com_ptr<CContainer>> m_containers;
    std::uint32_t m_binding = 0;
    bool m_bound = false;
};

// Links a strip's outlets to the device table and to their groups; an outlet whose link fails stays,
// without its group (saved so), and the trace tells why.
void link_outlets(CStrip* strip);

// One line of the module's trace (standard error through OutputDebugStringW).
void trace(const std::u16string& line);

// The description of an error (up to 1,023 characters).
std::u16string describe(const error& e);

} // namespace sparehold
