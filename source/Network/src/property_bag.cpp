#include "property_bag.h"

#include "containers.h"

#include <foundation/com/error.h>
#include <foundation/error.h>
#include <modulekit/moniker.h>
#include <modulekit/registry_key.h>
#include <modulekit/stream_reader.h>
#include <modulekit/stream_writer.h>
#include <win/combaseapi.h>
#include <win/moniker.h>
#include <win/objbase.h>

#include <cstring>

namespace network {

std::u16string guid_text(const GUID& guid) {
    WCHAR text[40];
    StringFromGUID2(guid, text, 40);
    return text;
}

namespace {

// The site of one object property: its GUID and a reference to the owner.
class CPropertiesObjectSite : public CComObjectRootEx<CComSingleThreadModel>, public IPropertiesObjectSite {
public:
    BEGIN_COM_MAP(CPropertiesObjectSite)
    COM_INTERFACE_ENTRY(IPropertiesObjectSite)
    END_COM_MAP()

    HRESULT GetOwner(REFIID riid, void** ppv) override {
        if (!ppv)
            return E_POINTER;
        *ppv = nullptr;
        module_guard lock;
        if (!m_owner)
            return E_UNEXPECTED;
        return m_owner->identity()->QueryInterface(riid, ppv);
    }

    HRESULT GetKeyPath(WCHAR* buffer, int size) override {
        return com::guarded([&] {
            if (!buffer || size <= 0)
                throw bad_pointer();
            module_guard lock;
            if (!m_owner)
                com::raise(E_UNEXPECTED, nullptr);
            std::u16string path = std::u16string(module_key_path) + u"\\" + m_owner->key_path() +
                                  u"\\Properties\\" + guid_text(m_guid);
            if (path.size() >= static_cast<std::size_t>(size))
                throw generic_error(u"overflow");
            std::memcpy(buffer, path.c_str(), (path.size() + 1) * sizeof(WCHAR));
        });
    }

    GUID m_guid{};
    network_object* m_owner = nullptr;
    krx::com::com_ptr<IUnknown> m_owner_reference;
};

void check(HRESULT hr) {
    com::check(hr);
}

krx::com::com_ptr<IPropertiesObject> create_property_object(REFCLSID clsid) {
    krx::com::com_ptr<IPropertiesObject> object;
    check(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER,
                           IID_IPropertiesObject, object.put_void()));
    return object;
}

const property& find(const std::map<GUID, property, guid_less>& map, const GUID& guid, const WCHAR* absent) {
    auto it = map.find(guid);
    if (it == map.end())
        throw generic_error(absent);
    return it->second;
}

void write_value(HKEY key, const GUID& guid, DWORD type, const void* data, DWORD size) {
    std::u16string name = guid_text(guid);
    LSTATUS status = RegSetValueExW(key, name.c_str(), 0, type, static_cast<const BYTE*>(data), size);
    if (status != ERROR_SUCCESS)
        throw krx::registry::_key::_error(krx::registry::_key::_error::set_value, name.c_str(), status);
}

} // namespace

bool property_bag::has(const GUID& guid, std::uint32_t kind) const {
    auto it = m_properties.find(guid);
    return it != m_properties.end() && it->second.kind == kind;
}

ULONG property_bag::value_size(const GUID& guid) const {
    const property& entry = find(m_properties, guid, u"Property doesn't exist!");
    if (entry.kind != value_property)
        throw generic_error(u"The specified property is not a value property!");
    return static_cast<ULONG>(entry.value.size());
}

void property_bag::get_value(const GUID& guid, ULONG cb, BYTE* buffer) const {
    const property& entry = find(m_properties, guid, u"Property doesn't exist!");
    if (entry.kind != value_property)
        throw generic_error(u"Invalid property type!");
    if (cb != entry.value.size())
        throw generic_error(u"Wrong property size specified!");
    if (cb && !buffer)
        throw bad_pointer();
    if (cb)
        std::memcpy(buffer, entry.value.data(), cb);
}

std::vector<BYTE> property_bag::value_of(const GUID& guid) const {
    const property& entry = find(m_properties, guid, u"Property doesn't exist!");
    if (entry.kind != value_property)
        throw generic_error(u"Invalid property type!");
    return entry.value;
}

void property_bag::set_value(const GUID& guid, ULONG cb, const BYTE* bytes) {
    auto it = m_properties.find(guid);
    if (it != m_properties.end() && it->second.kind != value_property)
        throw generic_error(u"Invalid property type!");
    property& entry = m_properties[guid];
    entry.kind = value_property;
    entry.value.assign(bytes, bytes + cb);
    save_one(guid, entry);
}

HRESULT property_bag::get_object(const GUID& guid, REFIID riid, void** result) const {
    const property& entry = find(m_properties, guid, u"The specified property doesn't exist!");
    if (entry.kind != object_property)
        throw generic_error(u"The specified property is not an object!");
    if (!entry.object)
        return E_POINTER;
    return entry.object->QueryInterface(riid, result);
}

krx::com::com_ptr<IPropertiesObjectSite> property_bag::make_site(const GUID& guid) {
    CComObject<CPropertiesObjectSite>* site = nullptr;
    check(CComObject<CPropertiesObjectSite>::CreateInstance(&site));
    krx::com::com_ptr<IPropertiesObjectSite> held(site);
    site->m_guid = guid;
    site->m_owner = m_owner;
    site->m_owner_reference = m_owner->identity();
    return held;
}

void property_bag::create_object(const GUID& guid, REFCLSID clsid) {
    krx::com::com_ptr<IPropertiesObjectSite> site = make_site(guid);
    if (m_properties.contains(guid))
        throw generic_error(u"The specified property already exists!");
    krx::com::com_ptr<IPropertiesObject> object = create_property_object(clsid);
    check(object->Initialize(site.get()));
    check(object->Bind(nullptr));
    check(object->Connect());
    check(object->Start());
    property entry;
    entry.kind = object_property;
    entry.site = site;
    entry.object = object;
    m_properties.emplace(guid, entry);
    save_one(guid, entry);
}

void property_bag::remove_property(const GUID& guid) {
    property entry = find(m_properties, guid, u"The specified property does not exist!");
    if (entry.kind != object_property)
        throw generic_error(u"The specified property is not an object!");
    m_properties.erase(guid);
    if (!entry.object)
        com::raise(E_POINTER, nullptr);
    check(entry.object->Remove());
    check(entry.object->Stop());
    check(entry.object->Disconnect());
    check(entry.object->Unbind());
    check(entry.object->Unload());
    check(entry.object->Terminate());
    std::u16string bag_path = std::u16string(module_key_path) + u"\\" + m_owner->key_path() + u"\\Properties";
    HKEY bag = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, bag_path.c_str(), 0, KEY_ALL_ACCESS, &bag) == ERROR_SUCCESS) {
        krx::registry::_key holder;
        holder.open(bag, nullptr, KEY_ALL_ACCESS);
        RegCloseKey(bag);
        std::u16string name = guid_text(guid);
        holder.delete_key(name.c_str(), false);
        holder.delete_value(name.c_str(), false);
    }
}

void property_bag::bind(IBindCtx* bind_context) {
    for (auto& [guid, entry] : m_properties) {
        if (entry.kind == link_property) {
            entry.link_object.reset();
            if (!entry.link_moniker)
                com::raise(E_UNEXPECTED, nullptr);
            check(entry.link_moniker->BindToObject(bind_context, nullptr, IID_IUnknown,
                                                   entry.link_object.put_void()));
        } else if (entry.kind == object_property) {
            if (!entry.object)
                com::raise(E_POINTER, nullptr);
            check(entry.object->Bind(bind_context));
        }
    }
}

void property_bag::connect() {
    for (auto& [guid, entry] : m_properties)
        if (entry.kind == object_property) {
            if (!entry.object)
                com::raise(E_POINTER, nullptr);
            check(entry.object->Connect());
        }
}

void property_bag::disconnect() {
    for (auto& [guid, entry] : m_properties)
        if (entry.kind == object_property) {
            if (!entry.object)
                com::raise(E_POINTER, nullptr);
            check(entry.object->Disconnect());
        }
}

void property_bag::unbind() {
    for (auto& [guid, entry] : m_properties)
        if (entry.kind == object_property) {
            if (!entry.object)
                com::raise(E_POINTER, nullptr);
            check(entry.object->Unbind());
        }
}

void property_bag::clear() {
    std::map<GUID, property, guid_less> entries;
    entries.swap(m_properties);
    for (auto& [guid, entry] : entries) {
        if (entry.kind == object_property && entry.object) {
            entry.object->Unload();
            entry.object->Terminate();
        }
        if (auto* site = static_cast<CPropertiesObjectSite*>(entry.site.get())) {
            site->m_owner = nullptr;
            site->m_owner_reference.reset();
        }
    }
}

void property_bag::save_one(HKEY bag_key, HKEY data_key, const GUID& guid, const property& entry) {
    std::u16string name = guid_text(guid);
    krx::registry::_key bag;
    bag.open(bag_key, nullptr, KEY_ALL_ACCESS);
    switch (entry.kind) {
    case value_property: {
        bag.set_value(name.c_str(), u"value");
        write_value(data_key, guid, REG_BINARY, entry.value.data(), static_cast<DWORD>(entry.value.size()));
        break;
    }
    case link_property: {
        bag.set_value(name.c_str(), u"link");
        krx::com::com_ptr<IMoniker> moniker = entry.link_moniker;
        if (!moniker && entry.link_object)
            com::check(krx::get_moniker(entry.link_object.get(), moniker.put()));
        std::u16string text = moniker ? display_name(moniker.get()) : std::u16string(u"(none)");
        write_value(data_key, guid, REG_SZ, text.c_str(),
                    static_cast<DWORD>((text.size() + 1) * sizeof(WCHAR)));
        break;
    }
    case object_property: {
        if (!entry.object)
            com::raise(E_POINTER, nullptr);
        krx::com::com_ptr<IPersist> persist;
        check(entry.object->QueryInterface(IID_IPersist, persist.put_void()));
        CLSID clsid{};
        check(persist->GetClassID(&clsid));
        std::u16string kind = u"object:" + guid_text(clsid);
        bag.set_value(name.c_str(), kind.c_str());
        krx::registry::_key own;
        own.create(bag_key, name.c_str());
        check(entry.object->Save(own));
        break;
    }
    default:
        break;
    }
}

void property_bag::save_one(const GUID& guid, const property& entry) {
    std::u16string path = std::u16string(module_key_path) + u"\\" + m_owner->key_path() + u"\\Properties";
    krx::registry::_key bag;
    bag.create(HKEY_LOCAL_MACHINE, path.c_str());
    krx::registry::_key data;
    data.create(bag, u"Data");
    save_one(bag, data, guid, entry);
}

void property_bag::save(HKEY owner_key) {
    krx::registry::_key bag;
    bag.create(owner_key, u"Properties");
    krx::registry::_key data;
    data.create(bag, u"Data");
    for (const auto& [guid, entry] : m_properties)
        save_one(bag, data, guid, entry);
}

void property_bag::load(HKEY owner_key) {
    HKEY bag_handle = nullptr;
    if (RegOpenKeyExW(owner_key, u"Properties", 0, KEY_READ, &bag_handle) != ERROR_SUCCESS)
        return;
    krx::registry::_key bag;
    bag.open(bag_handle, nullptr, KEY_READ);
    RegCloseKey(bag_handle);
    HKEY data_handle = nullptr;
    if (RegOpenKeyExW(bag, u"Data", 0, KEY_READ, &data_handle) != ERROR_SUCCESS)
        return;
    krx::registry::_key data;
    data.open(data_handle, nullptr, KEY_READ);
    RegCloseKey(data_handle);
    for (DWORD index = 0;; ++index) {
        WCHAR name[261];
        if (!bag.enum_value_name(index, name, 261))
            break;
        try {
            GUID guid{};
            check(CLSIDFromString(name, &guid));
            WCHAR kind[MAX_PATH];
            bag.query_string(name, kind, MAX_PATH);
            std::u16string word(kind);
            std::u16string after;
            if (auto colon = word.find(u':'); colon != std::u16string::npos) {
                after = word.substr(colon + 1);
                word.resize(colon);
            }
            property entry;
            if (word == u"value") {
                entry.kind = value_property;
                DWORD type = 0, size = 0;
                LSTATUS status = RegQueryValueExW(data, name, nullptr, &type, nullptr, &size);
                if (status != ERROR_SUCCESS)
                    throw krx::registry::_key::_error(krx::registry::_key::_error::query_value, name, status);
                if (type != REG_BINARY)
                    throw krx::registry::_key::_error(krx::registry::_key::_error::bad_value_type, name, 0);
                entry.value.resize(size);
                status = RegQueryValueExW(data, name, nullptr, &type, entry.value.data(), &size);
                if (status != ERROR_SUCCESS)
                    throw krx::registry::_key::_error(krx::registry::_key::_error::query_value, name, status);
                entry.value.resize(size);
            } else if (word == u"link") {
                entry.kind = link_property;
                WCHAR text[MAX_PATH];
                try {
                    data.query_string(name, text, MAX_PATH);
                    com::parse_moniker(text, entry.link_moniker.put());
                } catch (const krx::registry::_key::_error& e) {
                    if (e.code != ERROR_FILE_NOT_FOUND)
                        throw;
                }
            } else if (word == u"object") {
                entry.kind = object_property;
                CLSID clsid{};
                check(CLSIDFromString(after.c_str(), &clsid));
                entry.object = create_property_object(clsid);
                entry.site = make_site(guid);
                check(entry.object->Initialize(entry.site.get()));
                krx::registry::_key own;
                own.open(bag, name, KEY_READ);
                check(entry.object->Load(own));
            } else {
                throw generic_error(u"unexpected property type");
            }
            m_properties[guid] = entry;
        } catch (const error&) {
            // A property that cannot be read is left out; the others load.
        }
    }
}

void property_bag::backup(IStream* stream, bool system) {
    com::stream_writer out(stream);
    out.write_u32(static_cast<std::uint32_t>(m_properties.size()));
    for (const auto& [guid, entry] : m_properties) {
        out.write_exact(&guid, sizeof guid);
        out.write_u8(static_cast<std::uint8_t>(entry.kind));
        switch (entry.kind) {
        case value_property:
            out.write_u32(static_cast<std::uint32_t>(entry.value.size()));
            if (!entry.value.empty())
                out.write_exact(entry.value.data(), static_cast<ULONG>(entry.value.size()));
            break;
        case link_property: {
            krx::com::com_ptr<IMoniker> moniker = entry.link_moniker;
            if (!moniker && entry.link_object)
                com::check(krx::get_moniker(entry.link_object.get(), moniker.put()));
            out.write_string(display_name(moniker.get()).c_str());
            break;
        }
        case object_property: {
            if (!entry.object)
                com::raise(E_POINTER, nullptr);
            krx::com::com_ptr<IPersist> persist;
            check(entry.object->QueryInterface(IID_IPersist, persist.put_void()));
            CLSID clsid{};
            check(persist->GetClassID(&clsid));
            out.write_exact(&clsid, sizeof clsid);
            check(entry.object->Backup(system ? TRUE : FALSE, stream));
            break;
        }
        default:
            break;
        }
    }
}

void property_bag::restore(IStream* stream, bool system) {
    com::stream_reader in(stream);
    std::uint32_t count = in.read_u32();
    for (std::uint32_t i = 0; i < count; ++i) {
        GUID guid{};
        in.read_exact(&guid, sizeof guid);
        property entry;
        entry.kind = in.read_u8();
        switch (entry.kind) {
        case value_property: {
            std::uint32_t size = in.read_u32();
            entry.value.resize(size);
            if (size)
                in.read_exact(entry.value.data(), size);
            break;
        }
        case link_property: {
            WCHAR text[260];
            in.read_string(text);
            if (text[0])
                com::parse_moniker(text, entry.link_moniker.put());
            break;
        }
        case object_property: {
            CLSID clsid{};
            in.read_exact(&clsid, sizeof clsid);
            entry.object = create_property_object(clsid);
            entry.site = make_site(guid);
            check(entry.object->Initialize(entry.site.get()));
            check(entry.object->Restore(system ? TRUE : FALSE, stream));
            break;
        }
        default:
            throw generic_error(u"unexpected property type");
        }
        m_properties[guid] = entry;
    }
}

} // namespace network
