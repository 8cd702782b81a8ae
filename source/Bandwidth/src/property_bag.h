// The property bag of a satellite, antenna, converter, transponder or pool: properties named by a GUID,
// each a value (bytes), a link (a moniker and the object it binds to) or an object (an in-process COM
// object created by class id that follows its owner's life cycle through IPropertiesObject). Kept in
// GUID byte order. Everything here runs under the module lock.
#pragma once

#include <krx/com/ptr.h>
#include <modulekit/registry_key.h>
#include <network/properties_object.h>
#include <win/moniker.h>
#include <win/objidl.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace bandwidth {

struct guid_less {
    bool operator()(const GUID& a, const GUID& b) const noexcept { return std::memcmp(&a, &b, sizeof a) < 0; }
};

enum property_kind : std::uint8_t {
    value_property = 1,
    link_property = 2,
    object_property = 3,
};

struct property {
    std::uint8_t kind = value_property;
    std::vector<BYTE> bytes;
    krx::com::com_ptr<IUnknown> link_object;
    krx::com::com_ptr<IMoniker> link_moniker;
    krx::com::com_ptr<IPropertiesObjectSite> site;
    krx::com::com_ptr<IPropertiesObject> object;
};

using property_map = std::map<GUID, property, guid_less>;

// What a bag needs of the object that carries it.
class property_owner {
public:
    // The owner's identity, which sites hold and answer GetOwner with.
    virtual IUnknown* owner_identity() = 0;
    // The owner's key below the module key.
    virtual std::u16string owner_key_path() const = 0;

protected:
    ~property_owner() = default;
};

// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}", upper case.
std::u16string guid_text(const GUID& guid);
// An in-process object property of that class.
krx::com::com_ptr<IPropertiesObject> create_property_object(REFCLSID clsid);
// The moniker a link entry is stored with: its own, else its bound object's current one, else none.
krx::com::com_ptr<IMoniker> stored_moniker(const property& entry);

class property_bag {
public:
    explicit property_bag(property_owner& owner) : m_owner(owner) {}
    property_bag(const property_bag&) = delete;
    property_bag& operator=(const property_bag&) = delete;
    ~property_bag();

    const property_map& entries() const { return m_entries; }
    bool empty() const { return m_entries.empty(); }

    // The IProperties work; generic errors with the bag's texts.
    bool has(const GUID& guid, std::uint8_t kind) const;
    ULONG value_size(const GUID& guid) const;
    void get_value(const GUID& guid, ULONG size, BYTE* buffer) const;
    const std::vector<BYTE>& value_of(const GUID& guid) const;
    // Replaces the bytes and stores the entry (the bytes stay when the store fails).
    void set_value(const GUID& guid, ULONG size, const BYTE* bytes);
    HRESULT get_object(const GUID& guid, REFIID riid, void** result) const;
    void create_object(const GUID& guid, REFCLSID clsid);
    void remove_property(const GUID& guid);

    // Lets every entry go without a call to the properties: sites let their owners go and links their
    // targets, so a tree that goes without Unload is freed.
    void drop_entries();
    // A site for one property of the owner.
    krx::com::com_ptr<IPropertiesObjectSite> make_site(const GUID& guid);
    // A loaded or restored entry, replacing one of the same GUID.
    void put(const GUID& guid, property entry);
    // An object entry of that class for a loaded or restored property: created, given its site, then
    // read_state lets it read its own state. Nothing of it stays when a step fails.
    template <class ReadState>
    property make_object_entry(const GUID& guid, REFCLSID clsid, ReadState read_state) {
        property entry;
        entry.kind = object_property;
        entry.object = create_property_object(clsid);
        entry.site = make_site(guid);
        try {
            check_result(entry.object->Initialize(entry.site.get()));
            read_state(entry.object.get());
        } catch (...) {
            detach_site(entry.site.get());
            throw;
        }
        return entry;
    }

    // The life-cycle work, in key order. bind raises when a link does not bind; update when a bound link's
    // object has no moniker. The others ignore the objects' results.
    void bind(IBindCtx* bind_context);
    void connect();
    void update();
    void disconnect();
    void unbind();
    // The object properties, for the start and stop walks that run outside the module lock.
    void collect_objects(std::vector<krx::com::com_ptr<IPropertiesObject>>& objects) const;
    // Bytes cleared, links released, objects unloaded and terminated, every entry erased, sites detached.
    void unload();

    // The whole bag below the owner's key ("Properties" and "Data", also when empty).
    void save(HKEY owner_key) const;
    // The bag stored below the owner's key; a property that does not read is skipped.
    void load(HKEY owner_key);

private:
    static void check_result(HRESULT hr);
    static void detach_site(IPropertiesObjectSite* site);
    void save_entry(krx::registry::_key& bag, const krx::registry::_key& data, const GUID& guid,
                    const property& entry) const;
    void save_one(const GUID& guid, const property& entry) const;
    void delete_stored(const GUID& guid) const;
    std::u16string bag_path() const;

    property_owner& m_owner;
    property_map m_entries;
};

} // namespace bandwidth
