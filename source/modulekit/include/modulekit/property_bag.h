// The property bag of a module's object: properties named by a GUID, each a value (bytes), a link (a
// moniker and the object it binds to) or an object (an in-process COM object created by class id that
// follows its owner's life cycle through IPropertiesObject). Kept in GUID byte order. The bag stores itself
// below its owner's key: the kind word of each property in the bag's key ("Properties"), bytes and links
// in its "Data" sub-key, objects in a sub-key of their own. Every call runs under the module lock
// (krx::com::module_critical_section), which the sites take too.
#pragma once

#include <krx/com/ptr.h>
#include <modulekit/properties_object.h>
#include <modulekit/registry_key.h>
#include <win/moniker.h>
#include <win/objidl.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace krx {

struct guid_less {
    bool operator()(const GUID& a, const GUID& b) const noexcept { return std::memcmp(&a, &b, sizeof a) < 0; }
};

enum property_kind : std::uint8_t {
    value_property = 1,
    link_property = 2,
    object_property = 3,
};

// One property, of any kind; the fields of the other kinds stay empty.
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
    // The module key below HKEY_LOCAL_MACHINE.
    virtual std::u16string owner_module_key() = 0;
    // The owner's key below the module key.
    virtual std::u16string owner_key_path() = 0;

protected:
    ~property_owner() = default;
};

// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}", upper case.
std::u16string guid_text(const GUID& guid);
// An in-process object property of that class.
krx::com::com_ptr<IPropertiesObject> create_property_object(REFCLSID clsid);
// The moniker a link entry is stored with: its own, else its bound object's current one, else none.
krx::com::com_ptr<IMoniker> stored_moniker(const property& entry);

// How the life-cycle walks treat the object properties' own results.
enum class object_results {
    // Skipped without an object; a failing call does not end the walk.
    ignored,
    // A missing object fails the walk with E_POINTER, and so does the first failing call.
    raised,
};

class property_bag {
public:
    explicit property_bag(property_owner& owner, object_results results = object_results::ignored)
        : m_owner(owner), m_results(results) {}
    property_bag(const property_bag&) = delete;
    property_bag& operator=(const property_bag&) = delete;
    // Detaches the sites, so an object property that outlives its owner finds no owner.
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
    // Created, initialised, bound, connected and started, then stored; nothing enters when a step before
    // the store fails (the entry stays when the store fails).
    void create_object(const GUID& guid, REFCLSID clsid);
    // Taken out, then Remove, Stop, Disconnect, Unbind, Unload and Terminate (the first failure ends it),
    // then the stored property deleted.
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

    // The life-cycle walks, in key order. bind raises when a link does not bind; update when a bound
    // link's object has no moniker. The objects' results count as the bag's object_results say.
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
    // The bag stored below the owner's key; a property that does not read is skipped, and its value name
    // in the bag's key added to skipped when given.
    void load(HKEY owner_key, std::vector<std::u16string>* skipped = nullptr);

private:
    static void check_result(HRESULT hr);
    static void detach_site(IPropertiesObjectSite* site);
    // Calls step on one object property's object, or on every one's, as m_results says.
    template <class Step>
    void call_object(property& entry, Step step) const;
    template <class Step>
    void each_object(Step step);
    void save_entry(krx::registry::_key& bag, const krx::registry::_key& data, const GUID& guid,
                    const property& entry) const;
    void save_one(const GUID& guid, const property& entry) const;
    void delete_stored(const GUID& guid) const;
    // The bag's key below HKEY_LOCAL_MACHINE.
    std::u16string bag_path() const;

    property_owner& m_owner;
    object_results m_results;
    property_map m_entries;
};

} // namespace krx
