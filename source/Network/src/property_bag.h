// The property bag of a network, group or site: properties named by a GUID, each a value (bytes), a link
// (a moniker and the object it binds to) or an object (a COM object created by class id that follows its
// owner's life cycle through IPropertiesObject). The bag keeps them in the registry below its owner's key
// (kind word in the bag's key, bytes and links in its "Data" sub-key, objects in a sub-key of their own)
// and in backups. Every call runs under the module-wide lock.
#pragma once

#include <krx/com/ptr.h>
#include <network/properties_object.h>
#include <win/moniker.h>
#include <win/objidl.h>

#include <compare>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace network {

class network_object;

struct guid_less {
    bool operator()(const GUID& a, const GUID& b) const noexcept { return std::memcmp(&a, &b, sizeof a) < 0; }
};

enum property_kind : std::uint32_t {
    value_property = 1,
    link_property = 2,
    object_property = 3,
};

struct property {
    std::uint32_t kind = value_property;
    std::vector<BYTE> value;
    krx::com::com_ptr<IUnknown> link_object;
    krx::com::com_ptr<IMoniker> link_moniker;
    krx::com::com_ptr<IPropertiesObjectSite> site;
    krx::com::com_ptr<IPropertiesObject> object;
};

// "{XXXXXXXX-XXXX-...}", upper case.
std::u16string guid_text(const GUID& guid);

class property_bag {
public:
    explicit property_bag(network_object* owner) : m_owner(owner) {}

    std::map<GUID, property, guid_less>& properties() { return m_properties; }
    const std::map<GUID, property, guid_less>& properties() const { return m_properties; }

    // IProperties, without the lock and without events (the owner adds both).
    bool has(const GUID& guid, std::uint32_t kind) const;
    ULONG value_size(const GUID& guid) const;
    void get_value(const GUID& guid, ULONG cb, BYTE* buffer) const;
    std::vector<BYTE> value_of(const GUID& guid) const;
    void set_value(const GUID& guid, ULONG cb, const BYTE* bytes);
    HRESULT get_object(const GUID& guid, REFIID riid, void** result) const;
    void create_object(const GUID& guid, REFCLSID clsid);
    void remove_property(const GUID& guid);

    // The owner's life-cycle steps, in key order.
    void bind(IBindCtx* bind_context);
    void connect();
    void disconnect();
    void unbind();
    // Unload and terminate every object property, then drop every entry.
    void clear();

    // The whole bag into the owner's key ("Properties" below it), and back.
    void save(HKEY owner_key);
    void load(HKEY owner_key);
    void backup(IStream* stream, bool system);
    void restore(IStream* stream, bool system);

private:
    void save_one(const GUID& guid, const property& entry);
    void save_one(HKEY bag_key, HKEY data_key, const GUID& guid, const property& entry);
    krx::com::com_ptr<IPropertiesObjectSite> make_site(const GUID& guid);

    network_object* m_owner;
    std::map<GUID, property, guid_less> m_properties;
};

} // namespace network
