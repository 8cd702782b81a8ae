#include "object_properties.h"

#include "network_objects.h"

#include <foundation/com/error.h>
#include <foundation/error.h>
#include <modulekit/moniker.h>
#include <modulekit/registry_key.h>
#include <modulekit/stream_reader.h>
#include <modulekit/stream_writer.h>
#include <win/combaseapi.h>
#include <win/text.h>

#include <cstring>

namespace network {

std::u16string properties_object_base::key_path() {
    if (!m_site)
        throw bad_pointer();
    WCHAR path[2048];
    com::check(m_site->GetKeyPath(path, 2048));
    return path;
}

// ---- CDynamicPositionProperty

namespace {

// The counted text of a moniker's display name; count 0 for none.
void write_moniker(IStream* stream, IMoniker* moniker) {
    com::stream_write_string(stream, display_name(moniker).c_str());
}

bool names_none(const WCHAR* text) {
    return !text[0] || std::u16string_view(text).starts_with(u"(none)");
}

krx::com::com_ptr<IMoniker> moniker_of(IUnknown* object) {
    krx::com::com_ptr<IMonikerSource> source;
    com::check(object->QueryInterface(IID_IMonikerSource, source.put_void()));
    if (!source)
        com::raise(E_UNEXPECTED, nullptr);
    krx::com::com_ptr<IMoniker> moniker;
    com::check(source->GetMoniker(moniker.put()));
    return moniker;
}

} // namespace

HRESULT CDynamicPositionProperty::GetClassID(CLSID* clsid) {
    if (!clsid)
        return E_POINTER;
    *clsid = CLSID_DynamicPositionProperty;
    return S_OK;
}

HRESULT CDynamicPositionProperty::Load(HKEY key_handle) {
    return com::guarded([&] {
        WCHAR text[260];
        DWORD type = 0;
        DWORD size = sizeof text;
        if (RegQueryValueExW(key_handle, u"GpsSource", nullptr, &type, reinterpret_cast<BYTE*>(text),
                             &size) != ERROR_SUCCESS ||
            type != REG_SZ)
            return;
        text[259] = 0;
        ObjectLock lock(this);
        m_moniker.reset();
        if (!names_none(text))
            com::parse_moniker(text, m_moniker.put());
    });
}

HRESULT CDynamicPositionProperty::Bind(IBindCtx* bind_context) {
    ObjectLock lock(this);
    if (!m_moniker)
        return S_OK;
    m_source.reset();
    return m_moniker->BindToObject(bind_context, nullptr, IID_IGpsSource, m_source.put_void());
}

void CDynamicPositionProperty::subscribe() {
    DWORD cookie = 0;
    if (SUCCEEDED(AtlAdvise(m_source.get(), static_cast<IGpsEvents*>(this), IID_IGpsEvents, &cookie)))
        m_cookie = cookie;
}

void CDynamicPositionProperty::unsubscribe() {
    if (m_cookie && m_source)
        AtlUnadvise(m_source.get(), IID_IGpsEvents, m_cookie);
    m_cookie = 0;
}

HRESULT CDynamicPositionProperty::Connect() {
    ObjectLock lock(this);
    if (m_source && !m_cookie)
        subscribe();
    return S_OK;
}

HRESULT CDynamicPositionProperty::Save(HKEY key_handle) {
    return com::guarded([&] {
        ObjectLock lock(this);
        if (m_moniker) {
            std::u16string text = display_name(m_moniker.get());
            LSTATUS status = RegSetValueExW(key_handle, u"GpsSource", 0, REG_SZ,
                                            reinterpret_cast<const BYTE*>(text.c_str()),
                                            static_cast<DWORD>((text.size() + 1) * sizeof(WCHAR)));
            if (status != ERROR_SUCCESS)
                throw krx::registry::_key::_error(krx::registry::_key::_error::set_value, u"GpsSource",
                                                  status);
        } else {
            LSTATUS status = RegDeleteValueW(key_handle, u"GpsSource");
            if (status != ERROR_SUCCESS && status != ERROR_FILE_NOT_FOUND)
                throw krx::registry::_key::_error(krx::registry::_key::_error::delete_value, u"GpsSource",
                                                  status);
        }
    });
}

HRESULT CDynamicPositionProperty::Update() {
    return com::guarded([&] {
        ObjectLock lock(this);
        if (!m_source) {
            m_moniker.reset();
            return;
        }
        m_moniker = moniker_of(m_source.get());
    });
}

HRESULT CDynamicPositionProperty::Disconnect() {
    ObjectLock lock(this);
    unsubscribe();
    return S_OK;
}

HRESULT CDynamicPositionProperty::Unbind() {
    ObjectLock lock(this);
    m_source.reset();
    return S_OK;
}

HRESULT CDynamicPositionProperty::Unload() {
    ObjectLock lock(this);
    unsubscribe();
    m_source.reset();
    m_moniker.reset();
    return S_OK;
}

HRESULT CDynamicPositionProperty::Backup(BOOL, IStream* stream) {
    return com::guarded([&] {
        ObjectLock lock(this);
        krx::com::com_ptr<IMoniker> moniker = m_moniker;
        if (!moniker && m_source)
            moniker = moniker_of(m_source.get());
        write_moniker(stream, moniker.get());
    });
}

HRESULT CDynamicPositionProperty::Restore(BOOL, IStream* stream) {
    return com::guarded([&] {
        WCHAR text[260];
        com::stream_read_string(stream, text);
        ObjectLock lock(this);
        m_moniker.reset();
        if (!names_none(text))
            com::parse_moniker(text, m_moniker.put());
    });
}

HRESULT CDynamicPositionProperty::OnGpsData(IUnknown*, GPS_DATA* data) {
    com::ignore_errors([&] {
        if (!data)
            return;
        krx::com::com_ptr<IPropertiesObjectSite> site;
        {
            ObjectLock lock(this);
            site = m_site;
        }
        if (!site)
            return;
        krx::com::com_ptr<IProperties> owner;
        if (FAILED(site->GetOwner(IID_IProperties, owner.put_void())) || !owner)
            return;
        BYTE value[12];
        const LONG fields[3] = {data->Latitude, data->Longitude, data->Heading};
        for (int i = 0; i < 3; ++i) {
            auto v = static_cast<std::uint32_t>(fields[i]);
            for (int b = 0; b < 4; ++b)
                value[i * 4 + b] = static_cast<BYTE>(v >> (8 * b));
        }
        owner->SetValue(position_property_id, sizeof value, value);
    });
    return S_OK;
}

HRESULT CDynamicPositionProperty::SetGpsSource(IGpsSource* source) {
    return com::guarded([&] {
        // The module's lock first, as the bag's steps take it before this object's: the registry write
        // below may wait for the module's save, which waits for this object.
        module_guard module;
        ObjectLock lock(this);
        if (source == m_source.get())
            return;
        unsubscribe();
        m_source = source;
        m_moniker.reset();
        if (source)
            m_moniker = moniker_of(source);
        krx::registry::_key key;
        key.open(HKEY_LOCAL_MACHINE, key_path().c_str(), KEY_READ | KEY_WRITE);
        com::check(Save(key));
        if (!source)
            return;
        if (m_started) {
            GPS_DATA data{};
            if (source->GetGpsData(&data) == S_OK)
                OnGpsData(source, &data);
        }
        subscribe();
    });
}

HRESULT CDynamicPositionProperty::GetGpsSource(IGpsSource** source) {
    if (!source)
        return E_POINTER;
    ObjectLock lock(this);
    *source = m_source.get();
    if (*source)
        (*source)->AddRef();
    return S_OK;
}

// ---- CStringTableProperty

bool CStringTableProperty::name_less::operator()(const std::u16string& a,
                                                 const std::u16string& b) const noexcept {
    std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        char16_t x = krx::platform::fold_case(a[i]);
        char16_t y = krx::platform::fold_case(b[i]);
        if (x != y)
            return x < y;
    }
    return a.size() < b.size();
}

namespace {

const WCHAR no_such_name[] = u"named value doesn't exist";

// The longest text that the registry and stream forms read back.
constexpr std::size_t max_text = 259;

} // namespace

HRESULT CStringTableProperty::GetClassID(CLSID* clsid) {
    if (!clsid)
        return E_POINTER;
    *clsid = CLSID_StringTableProperty;
    return S_OK;
}

HRESULT CStringTableProperty::HasString(LPWSTR name) {
    if (!name)
        return E_POINTER;
    ObjectLock lock(this);
    return m_table.contains(name) ? S_OK : S_FALSE;
}

HRESULT CStringTableProperty::SetString(LPWSTR name, LPWSTR value) {
    return com::guarded([&] {
        if (!name || !value)
            throw bad_pointer();
        std::u16string key(name), text(value);
        if (key.size() > max_text || text.size() > max_text)
            throw generic_error(u"The name or the text is longer than 259 characters.");
        // The module's lock first, in the bag's order: the module's save holds it while it saves the table.
        module_guard module;
        ObjectLock lock(this);
        krx::registry::_key own;
        own.open(HKEY_LOCAL_MACHINE, key_path().c_str(), KEY_READ | KEY_WRITE);
        // One entry per name whatever its case: the registry keeps one value for them.
        m_table.erase(key);
        m_table.emplace(key, text);
        own.set_value(name, value);
    });
}

HRESULT CStringTableProperty::GetString(LPWSTR name, LPWSTR* value) {
    return com::guarded([&]() -> HRESULT {
        if (!name || !value)
            throw bad_pointer();
        ObjectLock lock(this);
        auto it = m_table.find(name);
        if (it == m_table.end())
            throw generic_error(no_such_name);
        auto* copy = static_cast<LPWSTR>(CoTaskMemAlloc((it->second.size() + 1) * sizeof(WCHAR)));
        if (!copy)
            return E_OUTOFMEMORY;
        std::memcpy(copy, it->second.c_str(), (it->second.size() + 1) * sizeof(WCHAR));
        *value = copy;
        return S_OK;
    });
}

HRESULT CStringTableProperty::RemoveString(LPWSTR name) {
    return com::guarded([&] {
        if (!name)
            throw bad_pointer();
        module_guard module;
        ObjectLock lock(this);
        auto it = m_table.find(name);
        if (it == m_table.end())
            throw generic_error(no_such_name);
        m_table.erase(it);
        krx::registry::_key own;
        own.open(HKEY_LOCAL_MACHINE, key_path().c_str(), KEY_READ | KEY_WRITE);
        own.delete_value(name, false);
    });
}

HRESULT CStringTableProperty::Load(HKEY key_handle) {
    return com::guarded([&] {
        ObjectLock lock(this);
        krx::registry::_key key;
        key.open(key_handle, nullptr, KEY_READ);
        for (DWORD index = 0;; ++index) {
            WCHAR name[260];
            if (!key.enum_value_name(index, name, 260))
                break;
            WCHAR text[260];
            key.query_string(name, text, 260);
            m_table.erase(name);
            m_table.emplace(name, text);
        }
    });
}

HRESULT CStringTableProperty::Save(HKEY key_handle) {
    return com::guarded([&] {
        ObjectLock lock(this);
        krx::registry::_key key;
        key.open(key_handle, nullptr, KEY_ALL_ACCESS);
        key.delete_all_values();
        for (const auto& [name, text] : m_table)
            key.set_value(name.c_str(), text.c_str());
    });
}

HRESULT CStringTableProperty::Unload() {
    ObjectLock lock(this);
    m_table.clear();
    return S_OK;
}

HRESULT CStringTableProperty::Backup(BOOL, IStream* stream) {
    return com::guarded([&] {
        ObjectLock lock(this);
        com::stream_writer out(stream);
        out.write_u32(static_cast<std::uint32_t>(m_table.size()));
        for (const auto& [name, text] : m_table) {
            out.write_string(name.c_str());
            out.write_string(text.c_str());
        }
    });
}

HRESULT CStringTableProperty::Restore(BOOL, IStream* stream) {
    return com::guarded([&] {
        ObjectLock lock(this);
        com::stream_reader in(stream);
        std::uint32_t count = in.read_u32();
        for (std::uint32_t i = 0; i < count; ++i) {
            WCHAR name[260];
            WCHAR text[260];
            in.read_string(name);
            in.read_string(text);
            m_table.erase(name);
            m_table.emplace(name, text);
        }
    });
}

} // namespace network
