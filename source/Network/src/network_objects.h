// Networks, groups and sites: the containers of the network service. Each holds items (server objects of
// other modules, kept with their monikers), a property bag and an alarm count rolled up from its items;
// a network also holds its sites, groups and the site links derived from its satellites' communication
// links, a group its sites. All of them, and the manager, share the module-wide lock.
#pragma once

#include "binding.h"
#include "property_bag.h"

#include <Bandwidth/bandwidth_shared.h>
#include <Network/network.h>
#include <Network/network_shared.h>
#include <krx/com/ptr.h>
#include <modulekit/key_tree.h>
#include <modulekit/registry_key.h>
#include <modulekit/server_interfaces.h>
#include <naming/network_moniker.h>
#include <system/krx.h>
#include <win/atlcom.h>
#include <win/ocidl.h>
#include <xolm/xolm_shared.h>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace network {

class CNetworkManager;
class CNetwork;
class CGroup;
class CSite;
class CSiteLink;

using ::CLSID_Group;
using ::CLSID_Network;
using ::CLSID_Site;
inline constexpr CLSID CLSID_SiteLink = {
    0x03F64210, 0x8FFF, 0x4775, {0xAD, 0x7B, 0x2A, 0x25, 0x3E, 0xA9, 0xE6, 0x5B}};
// The position value of a site: latitude, longitude, heading, each 32-bit little-endian micro-degrees.
inline constexpr GUID position_property_id = PROPERTY_SitePosition;

inline constexpr IID IID_IGroupInternal = {
    0x421C1470, 0x0168, 0x47F8, {0x8A, 0xDF, 0x0C, 0x31, 0x89, 0x61, 0xD9, 0x56}};
inline constexpr IID IID_ISiteInternal = {
    0xB50E8C38, 0x97EF, 0x41E5, {0x91, 0x1B, 0x8E, 0x28, 0xBA, 0x11, 0x54, 0xB7}};

// The way from an IGroup or ISite pointer back to the module's own object; other objects and proxies do
// not answer them.
struct IGroupInternal : IUnknown {
    virtual HRESULT GetObject(void** object) = 0;

protected:
    ~IGroupInternal() = default;
};
struct ISiteInternal : IUnknown {
    virtual HRESULT GetObject(void** object) = 0;

protected:
    ~ISiteInternal() = default;
};

} // namespace network

KRX_UUID(network::IGroupInternal, network::IID_IGroupInternal)
KRX_UUID(network::ISiteInternal, network::IID_ISiteInternal)

namespace network {

// The module key below HKEY_LOCAL_MACHINE.
inline constexpr const WCHAR* module_key_path = u"Software\\Tarnwick\\KRX\\3.0\\Network";
// The longest item text the registry form holds.
inline constexpr std::size_t max_item_text = 259;

// Holds the module-wide lock for a scope.
class module_guard {
public:
    module_guard() { EnterCriticalSection(&krx::com::module_critical_section); }
    ~module_guard() { LeaveCriticalSection(&krx::com::module_critical_section); }
    module_guard(const module_guard&) = delete;
    module_guard& operator=(const module_guard&) = delete;
};

struct item_entry {
    krx::com::com_ptr<IUnknown> object; // the item's identity; null while unbound
    krx::com::com_ptr<IMoniker> moniker;
};

struct alarm_source {
    LONG count = 0;
    DWORD cookie = 0;
    krx::com::com_ptr<IAlarmStatus> status;
    krx::com::com_ptr<IUnknown> identity;
};

// A count combined with another: the sum of the positive ones, else -1 when any is unknown, else 0.
LONG combine_alarms(LONG total, LONG count);

// Refuses a name that the registry and stream forms could not hold (more than 259 characters), before
// anything changes.
void check_name(const WCHAR* name);

// A number in decimal without leading zeros.
std::u16string number_text(std::uint32_t number);
// Reads a key name as an unsigned decimal: an optional "+", then digits up to the first other character.
// False for a "-", no digit or a value beyond 32 bits.
bool parse_number(const WCHAR* text, std::uint32_t& number);

// The display name of a moniker (an empty text for none).
std::u16string display_name(IMoniker* moniker);

// What the load could not read below an object's key, kept whole for the saves.
struct kept_store {
    // Child keys by their path below the object's key ("Sites\34"), and the sub-keys the object does not
    // know by their names ("Notes").
    krx::registry::named_key_trees keys;
    // Properties by their value name in "Properties", each as what it stores below "Properties": its
    // value there, its "Data" value, its own key.
    krx::registry::named_key_trees properties;
    // The values of the object's key but "Name".
    std::vector<krx::registry::key_tree::value> values;
    bool empty() const { return keys.empty() && properties.empty() && values.empty(); }
};

// Makes into what over keeps with what into keeps of names over lacks.
void merge_kept(krx::registry::named_key_trees& into, const krx::registry::named_key_trees& over);
void merge_kept(kept_store& into, const kept_store& over);

// What networks, groups and sites share: items, alarm sources, the bag and the events passed up.
class network_object : public IProperties,
                       public IAlarmStatus,
                       public IAlarmStatusEvents,
                       public IPersist,
                       public krx::property_owner {
public:
    network_object() : m_bag(*this) {}
    virtual ~network_object() = default;

    // krx::property_owner
    IUnknown* owner_identity() override { return identity(); }
    std::u16string owner_module_key() override { return module_key_path; }
    std::u16string owner_key_path() override { return key_path(); }

    virtual IUnknown* identity() = 0;
    // The object's key below the module key; empty when it has no parent any more.
    virtual std::u16string key_path() = 0;
    virtual CNetwork* network() = 0;
    // The container that events are passed up to, or null.
    virtual network_object* parent_object() = 0;

    // IProperties.
    HRESULT IsValueProperty(REFGUID guid) override;
    HRESULT GetValueSize(REFGUID guid, ULONG* size) override;
    HRESULT GetValue(REFGUID guid, ULONG cb, BYTE* buffer) override;
    HRESULT GetValueBlob(REFGUID guid, BLOB* blob) override;
    HRESULT SetValue(REFGUID guid, ULONG cb, BYTE* bytes) override;
    HRESULT RemoveValue(REFGUID) override { return E_NOTIMPL; }
    HRESULT IsLinkProperty(REFGUID guid) override;
    HRESULT GetLink(REFGUID, REFIID, void**) override { return E_NOTIMPL; }
    HRESULT SetLink(REFGUID, IUnknown*) override { return E_NOTIMPL; }
    HRESULT RemoveLink(REFGUID) override { return E_NOTIMPL; }
    HRESULT IsObjectProperty(REFGUID guid) override;
    HRESULT GetObject(REFGUID guid, REFIID riid, void** ppv) override;
    HRESULT CreateObject(REFGUID guid, REFCLSID clsid) override;
    HRESULT RemoveProperty(REFGUID guid) override;

    // IAlarmStatus.
    HRESULT GetAlarmCount(LONG* count) override;
    HRESULT GetAlarm(LONG, REFIID, void**) override { return E_NOTIMPL; }

    // IAlarmStatusEvents, from the items.
    HRESULT AlarmCountChanged(IUnknown* source, LONG count) override;

    // The rolled-up count of this container.
    virtual LONG alarm_total() = 0;
    LONG own_alarm_total() const;

    // Fires on this object's own point, then passes the event up with the same source.
    void fire_property_modified(IUnknown* source, const GUID& guid);
    void fire_alarm_count_changed(IUnknown* source, LONG count);
    virtual void post_property_modified(IUnknown* source, const GUID& guid) = 0;
    virtual void post_alarm_count_changed(IUnknown* source, LONG count) = 0;
    virtual void post_container_event(bool inserted, IUnknown* item) = 0;

    // Items.
    bool holds_item(IUnknown* identity) const;
    void add_entry(IUnknown* item, bool connected);
    void remove_entry(IUnknown* item);
    void check_insertable(IUnknown* item);
    HRESULT enum_items(IEnumUnknown** result);

    // The steps on this object's own items and bag.
    void bind_own(IBindCtx* bind_context);
    void connect_own();
    void disconnect_own();
    void unbind_own();
    void clear_own();

    // Registry: Name, Items and Properties at the object's key (created), and the reading of them.
    void save_own();
    void load_own(krx::registry::_key& key);
    void delete_key();
    // Keeps container\name, a child key that did not load (why says why), as word\name.
    void keep_child_key(HKEY container, const WCHAR* word, const WCHAR* name, const error& why) noexcept;
    // After load_own, once the object is in its place: traces the properties the load kept, with their
    // paths, and keeps the values of the object's key but "Name" and the sub-keys whose names are not
    // among known, each whole by its name and traced the same way.
    void keep_unknown_keys(HKEY key, std::initializer_list<std::u16string_view> known) noexcept;
    // The keys below its own that the object's full save writes for its children ("Sites\7").
    virtual std::vector<std::u16string> held_child_paths() { return {}; }
    // Writes back at the object's key what the load kept, but a child key the object writes itself now
    // and a property its bag holds now.
    void save_kept();
    // Takes what another object of the same kind and number kept (the one before an unload), but what it
    // keeps already, writes itself or holds in its bag.
    void adopt_kept(const kept_store& kept);
    // A kept key or property that an object of the tree now stands for goes: its place is that object's.
    void forget_kept_key(const std::u16string& path);
    void forget_kept_property(const GUID& guid);
    // Backup: name, items, properties.
    void backup_own(IStream* stream, bool system);
    void restore_own(IStream* stream, bool system);

    property_bag& bag() { return m_bag; }
    std::u16string m_name;
    std::vector<item_entry> m_items;
    std::vector<alarm_source> m_alarms;
    // What the load kept of the store below the key, until the object is cleared.
    kept_store m_kept;

protected:
    property_bag m_bag;
};

// The change walk of a network's alarm counts: the counts of every container before a change; fire()
// compares them with the counts after it and fires the ones that differ, children before their parents.
class alarm_snapshot {
public:
    explicit alarm_snapshot(CNetwork* network);
    void fire();

private:
    CNetwork* m_network;
    std::vector<LONG> m_counts;
};

// A com-link record: the link, the container that announced it and its two end points.
struct com_link_record {
    krx::com::com_ptr<IComLink> link;
    krx::com::com_ptr<IComLinkContainer> container;
    krx::com::com_ptr<IUnknown> end1;
    krx::com::com_ptr<IUnknown> end2;
};

struct com_link_subscription {
    krx::com::com_ptr<IComLinkContainer> container;
    DWORD cookie = 0;
};

} // namespace network
