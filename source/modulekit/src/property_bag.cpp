#include <modulekit/property_bag.h>

#include <foundation/com/boundary.h>
#include <foundation/com/error.h>
#include <foundation/error.h>
#include <foundation/io/errors.h>
#include <modulekit/moniker.h>
#include <win/atlcom.h>
#include <win/combaseapi.h>
#include <win/objbase.h>

namespace krx {

using krx::registry::_key;

std::u16string guid_text(const GUID& guid) {
    WCHAR text[40];
    StringFromGUID2(guid, text, 40);
    return text;
}

krx::com::com_ptr<IPropertiesObject> create_property_object(REFCLSID clsid) {
    krx::com::com_ptr<IPropertiesObject> object;
    ::com::check(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER,
                                  IID_IPropertiesObject, object.put_void()));
    return object;
}

namespace {

class module_lock {
public:
    module_lock() { EnterCriticalSection(&krx::com::module_critical_section); }
    ~module_lock() { LeaveCriticalSection(&krx::com::module_critical_section); }
    module_lock(const module_lock&) = delete;
    module_lock& operator=(const module_lock&) = delete;
};

// The text a link is stored with: the moniker's display name, "(none)" without one.
std::u16string link_text(IMoniker* moniker) {
    if (!moniker)
        return u"(none)";
    krx::com::com_ptr<IBindCtx> context;
    ::com::check(CreateBindCtx(0, context.put()));
    LPOLESTR name = nullptr;
    ::com::check(moniker->GetDisplayName(context.get(), nullptr, &name));
    std::u16string text = name ? name : u"";
    CoTaskMemFree(name);
    return text;
}

// The site of one object property: the owner (held) and the property's GUID. Detached when the bag lets
// the property go.
class CPropertiesObjectSite : public CComObjectRootEx<CComMultiThreadModel>, public IPropertiesObjectSite {
public:
    BEGIN_COM_MAP(CPropertiesObjectSite)
    COM_INTERFACE_ENTRY(IPropertiesObjectSite)
    END_COM_MAP()

    HRESULT GetOwner(REFIID riid, void** ppv) override {
        if (!ppv)
            return E_POINTER;
        *ppv = nullptr;
        module_lock lock;
        if (!m_identity)
            return E_UNEXPECTED;
        return m_identity->QueryInterface(riid, ppv);
    }

    HRESULT GetKeyPath(WCHAR* buffer, int length) override {
        return ::com::guarded([&] {
            if (!buffer)
                throw bad_pointer();
            module_lock lock;
            if (!m_owner)
                ::com::raise(E_UNEXPECTED, nullptr);
            const std::u16string path = m_owner->owner_module_key() + u"\\" + m_owner->owner_key_path() +
                                        u"\\Properties\\" + guid_text(m_guid);
            if (length <= 0 || path.size() >= static_cast<std::size_t>(length))
                throw io::overflow(static_cast<std::uint32_t>(path.size() + 1),
                                   static_cast<std::uint32_t>(length < 0 ? 0 : length));
            std::memcpy(buffer, path.c_str(), (path.size() + 1) * sizeof(WCHAR));
        });
    }

    void attach(property_owner* owner, const GUID& guid) {
        m_owner = owner;
        m_identity = owner->owner_identity();
        m_guid = guid;
    }
    void detach() {
        m_owner = nullptr;
        m_identity.reset();
    }

private:
    property_owner* m_owner = nullptr;
    krx::com::com_ptr<IUnknown> m_identity;
    GUID m_guid{};
};

const property& find(const property_map& entries, const GUID& guid, const WCHAR* absent) {
    auto it = entries.find(guid);
    if (it == entries.end())
        throw generic_error(absent);
    return it->second;
}

void set_raw(const _key& key, const std::u16string& name, DWORD type, const void* data, DWORD size) {
    const LSTATUS status = RegSetValueExW(key, name.c_str(), 0, type, static_cast<const BYTE*>(data), size);
    if (status != ERROR_SUCCESS)
        throw _key::_error(_key::_error::set_value, name.c_str(), status);
}

// A GUID at the start of a text: "{", up to and including the first "}" (at most 64 characters).
GUID read_guid(std::u16string_view text) {
    const std::size_t close = text.find(u'}');
    if (text.empty() || text[0] != u'{' || close == std::u16string_view::npos || close >= 64)
        throw generic_error(u"A GUID expected");
    const std::u16string braced(text.substr(0, close + 1));
    GUID guid{};
    if (FAILED(CLSIDFromString(braced.c_str(), &guid)))
        throw generic_error(u"A GUID expected");
    return guid;
}

// A value's bytes at their stored size; REG_BINARY only.
std::vector<BYTE> read_binary(const _key& key, const std::u16string& name) {
    DWORD type = 0;
    DWORD size = 0;
    LSTATUS status = RegQueryValueExW(key, name.c_str(), nullptr, &type, nullptr, &size);
    if (status != ERROR_SUCCESS)
        throw _key::_error(_key::_error::query_value, name.c_str(), status);
    if (type != REG_BINARY)
        throw _key::_error(_key::_error::bad_value_type, name.c_str(), 0);
    std::vector<BYTE> bytes(size);
    status = RegQueryValueExW(key, name.c_str(), nullptr, &type, bytes.data(), &size);
    if (status != ERROR_SUCCESS)
        throw _key::_error(_key::_error::query_value, name.c_str(), status);
    bytes.resize(size);
    return bytes;
}

bool has_value(const _key& key, const std::u16string& name) {
    return RegQueryValueExW(key, name.c_str(), nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
}

} // namespace

krx::com::com_ptr<IMoniker> stored_moniker(const property& entry) {
    krx::com::com_ptr<IMoniker> moniker = entry.link_moniker;
    if (!moniker && entry.link_object) {
        ::com::check(krx::get_moniker(entry.link_object.get(), moniker.put()));
    }
    return moniker;
}

void property_bag::check_result(HRESULT hr) {
    ::com::check(hr);
}

void property_bag::detach_site(IPropertiesObjectSite* site) {
    if (site)
        static_cast<CPropertiesObjectSite*>(site)->detach();
}

void property_bag::put(const GUID& guid, property entry) {
    if (auto it = m_entries.find(guid); it != m_entries.end())
        detach_site(it->second.site.get());
    m_entries[guid] = std::move(entry);
}

void property_bag::drop_entries() {
    property_map entries;
    entries.swap(m_entries);
    for (auto& [guid, entry] : entries)
        detach_site(entry.site.get());
}

property_bag::~property_bag() {
    for (auto& [guid, entry] : m_entries)
        if (auto* site = static_cast<CPropertiesObjectSite*>(entry.site.get()))
            site->detach();
}

bool property_bag::has(const GUID& guid, std::uint8_t kind) const {
    auto it = m_entries.find(guid);
    return it != m_entries.end() && it->second.kind == kind;
}

ULONG property_bag::value_size(const GUID& guid) const {
    const property& entry = find(m_entries, guid, u"Property doesn't exist!");
    if (entry.kind != value_property)
        throw generic_error(u"The specified property is not a value property!");
    return static_cast<ULONG>(entry.bytes.size());
}

void property_bag::get_value(const GUID& guid, ULONG size, BYTE* buffer) const {
    const std::vector<BYTE>& bytes = value_of(guid);
    if (size != bytes.size())
        throw generic_error(u"Wrong property size specified!");
    if (size && !buffer)
        throw bad_pointer();
    if (size)
        std::memcpy(buffer, bytes.data(), size);
}

const std::vector<BYTE>& property_bag::value_of(const GUID& guid) const {
    const property& entry = find(m_entries, guid, u"Property doesn't exist!");
    if (entry.kind != value_property)
        throw generic_error(u"Invalid property type!");
    return entry.bytes;
}

void property_bag::set_value(const GUID& guid, ULONG size, const BYTE* bytes) {
    if (size && !bytes)
        throw bad_pointer();
    auto it = m_entries.find(guid);
    if (it != m_entries.end() && it->second.kind != value_property)
        throw generic_error(u"Invalid property type!");
    std::vector<BYTE> copy(bytes, bytes + size);
    property& entry = m_entries[guid];
    entry.kind = value_property;
    entry.bytes = std::move(copy);
    save_one(guid, entry);
}

HRESULT property_bag::get_object(const GUID& guid, REFIID riid, void** result) const {
    const property& entry = find(m_entries, guid, u"The specified property doesn't exist!");
    if (entry.kind != object_property)
        throw generic_error(u"The specified property is not an object!");
    if (!result)
        return E_POINTER;
    *result = nullptr;
    if (!entry.object)
        return E_POINTER;
    return entry.object->QueryInterface(riid, result);
}

krx::com::com_ptr<IPropertiesObjectSite> property_bag::make_site(const GUID& guid) {
    CComObject<CPropertiesObjectSite>* site = nullptr;
    ::com::check(CComObject<CPropertiesObjectSite>::CreateInstance(&site));
    krx::com::com_ptr<IPropertiesObjectSite> held(site);
    site->attach(&m_owner, guid);
    return held;
}

void property_bag::create_object(const GUID& guid, REFCLSID clsid) {
    krx::com::com_ptr<IPropertiesObjectSite> site = make_site(guid);
    auto detach = [&site] { static_cast<CPropertiesObjectSite*>(site.get())->detach(); };
    if (m_entries.contains(guid)) {
        detach();
        throw generic_error(u"The specified property already exists!");
    }
    try {
        krx::com::com_ptr<IPropertiesObject> object = create_property_object(clsid);
        ::com::check(object->Initialize(site.get()));
        ::com::check(object->Bind(nullptr));
        ::com::check(object->Connect());
        ::com::check(object->Start());
        property entry;
        entry.kind = object_property;
        entry.site = site;
        entry.object = object;
        save_one(guid, m_entries.emplace(guid, std::move(entry)).first->second);
    } catch (...) {
        if (!m_entries.contains(guid))
            detach();
        throw;
    }
}

void property_bag::remove_property(const GUID& guid) {
    const property& found = find(m_entries, guid, u"The specified property does not exist!");
    if (found.kind != object_property)
        throw generic_error(u"The specified property is not an object!");
    property entry = std::move(m_entries.extract(guid).mapped());
    struct detach_site {
        IPropertiesObjectSite* site;
        ~detach_site() {
            if (site)
                static_cast<CPropertiesObjectSite*>(site)->detach();
        }
    } detach{entry.site.get()};
    if (!entry.object)
        ::com::raise(E_POINTER, nullptr);
    ::com::check(entry.object->Remove());
    ::com::check(entry.object->Stop());
    ::com::check(entry.object->Disconnect());
    ::com::check(entry.object->Unbind());
    ::com::check(entry.object->Unload());
    ::com::check(entry.object->Terminate());
    delete_stored(guid);
}

template <class Step>
void property_bag::call_object(property& entry, Step step) const {
    if (m_results == object_results::ignored) {
        if (entry.object)
            step(entry.object.get());
        return;
    }
    if (!entry.object)
        ::com::raise(E_POINTER, nullptr);
    ::com::check(step(entry.object.get()));
}

template <class Step>
void property_bag::each_object(Step step) {
    for (auto& [guid, entry] : m_entries)
        if (entry.kind == object_property)
            call_object(entry, step);
}

void property_bag::bind(IBindCtx* bind_context) {
    for (auto& [guid, entry] : m_entries) {
        if (entry.kind == link_property) {
            entry.link_object.reset();
            if (!entry.link_moniker)
                ::com::raise(E_UNEXPECTED, nullptr);
            ::com::check(entry.link_moniker->BindToObject(bind_context, nullptr, IID_IUnknown,
                                                          entry.link_object.put_void()));
        } else if (entry.kind == object_property) {
            call_object(entry,
                        [bind_context](IPropertiesObject* object) { return object->Bind(bind_context); });
        }
    }
}

void property_bag::connect() {
    each_object([](IPropertiesObject* object) { return object->Connect(); });
}

void property_bag::update() {
    for (auto& [guid, entry] : m_entries) {
        if (entry.kind == link_property) {
            if (entry.link_object) {
                krx::com::com_ptr<IMoniker> moniker;
                ::com::check(krx::get_moniker(entry.link_object.get(), moniker.put()));
                entry.link_moniker = moniker;
            } else {
                entry.link_moniker.reset();
            }
        } else if (entry.kind == object_property) {
            call_object(entry, [](IPropertiesObject* object) { return object->Update(); });
        }
    }
}

void property_bag::disconnect() {
    each_object([](IPropertiesObject* object) { return object->Disconnect(); });
}

void property_bag::unbind() {
    each_object([](IPropertiesObject* object) { return object->Unbind(); });
}

void property_bag::collect_objects(std::vector<krx::com::com_ptr<IPropertiesObject>>& objects) const {
    for (const auto& [guid, entry] : m_entries)
        if (entry.kind == object_property && entry.object)
            objects.push_back(entry.object);
}

void property_bag::unload() {
    property_map entries;
    entries.swap(m_entries);
    for (auto& [guid, entry] : entries) {
        if (entry.kind == object_property && entry.object) {
            entry.object->Unload();
            entry.object->Terminate();
        }
        if (auto* site = static_cast<CPropertiesObjectSite*>(entry.site.get()))
            site->detach();
    }
}

void property_bag::save_entry(_key& bag, const _key& data, const GUID& guid, const property& entry) const {
    const std::u16string name = guid_text(guid);
    switch (entry.kind) {
    case value_property:
        bag.set_value(name.c_str(), u"value");
        set_raw(data, name, REG_BINARY, entry.bytes.data(), static_cast<DWORD>(entry.bytes.size()));
        break;
    case link_property: {
        const std::u16string text = link_text(stored_moniker(entry).get());
        bag.set_value(name.c_str(), u"link");
        set_raw(data, name, REG_SZ, text.c_str(), static_cast<DWORD>((text.size() + 1) * sizeof(WCHAR)));
        break;
    }
    case object_property: {
        if (!entry.object)
            ::com::raise(E_POINTER, nullptr);
        krx::com::com_ptr<IPersist> persist;
        ::com::check(entry.object->QueryInterface(IID_IPersist, persist.put_void()));
        CLSID clsid{};
        ::com::check(persist->GetClassID(&clsid));
        bag.set_value(name.c_str(), (u"object:" + guid_text(clsid)).c_str());
        _key own;
        own.create(bag, name.c_str(), REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS);
        ::com::check(entry.object->Save(own));
        break;
    }
    default:
        throw generic_error(u"not expected");
    }
}

std::u16string property_bag::bag_path() const {
    return m_owner.owner_module_key() + u"\\" + m_owner.owner_key_path() + u"\\Properties";
}

void property_bag::save_one(const GUID& guid, const property& entry) const {
    _key bag;
    bag.create(HKEY_LOCAL_MACHINE, bag_path().c_str(), REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS);
    _key data;
    data.create(bag, u"Data", REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS);
    save_entry(bag, data, guid, entry);
}

void property_bag::delete_stored(const GUID& guid) const {
    _key bag;
    try {
        bag.open(HKEY_LOCAL_MACHINE, bag_path().c_str(), KEY_ALL_ACCESS);
    } catch (const error&) {
        return;
    }
    const std::u16string name = guid_text(guid);
    bag.delete_key(name.c_str(), false);
    bag.delete_value(name.c_str(), false);
}

void property_bag::save(HKEY owner_key) const {
    _key bag;
    bag.create(owner_key, u"Properties", REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS);
    _key data;
    data.create(bag, u"Data", REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS);
    for (const auto& [guid, entry] : m_entries)
        save_entry(bag, data, guid, entry);
}

void property_bag::load(HKEY owner_key, std::vector<std::u16string>* skipped) {
    _key bag;
    _key data;
    try {
        bag.open(owner_key, u"Properties", KEY_READ);
    } catch (const error&) {
        return;
    }
    bool has_data = true;
    try {
        data.open(bag, u"Data", KEY_READ);
    } catch (const error&) {
        has_data = false;
    }
    for (DWORD index = 0;; ++index) {
        WCHAR name[MAX_PATH];
        if (!bag.enum_value_name(index, name, MAX_PATH))
            break;
        if (!has_data) {
            if (skipped)
                skipped->emplace_back(name);
            continue;
        }
        const std::u16string value_name = name;
        try {
            const GUID guid = read_guid(value_name);
            std::u16string word;
            bag.query_value(name, word);
            GUID clsid{};
            if (const std::size_t colon = word.find(u':'); colon != std::u16string::npos) {
                clsid = read_guid(std::u16string_view(word).substr(colon + 1));
                word.resize(colon);
            }
            property entry;
            if (word == u"value") {
                entry.kind = value_property;
                entry.bytes = read_binary(data, value_name);
            } else if (word == u"link") {
                entry.kind = link_property;
                if (has_value(data, value_name)) {
                    std::u16string text;
                    data.query_value(name, text);
                    ::com::parse_moniker(text.c_str(), entry.link_moniker.put());
                }
            } else if (word == u"object") {
                entry = make_object_entry(guid, clsid, [&](IPropertiesObject* object) {
                    _key own;
                    own.open(bag, name, KEY_READ);
                    ::com::check(object->Load(own));
                });
            } else {
                throw generic_error(u"unexpected property type");
            }
            put(guid, std::move(entry));
        } catch (const error&) {
            // A property that does not read is left out; the others load.
            if (skipped)
                skipped->push_back(value_name);
        }
    }
}

} // namespace krx
