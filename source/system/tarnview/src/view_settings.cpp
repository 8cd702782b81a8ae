/*
 * Keeps a view's persisted state in the user's registry, in a key chosen by the view's class and a
 * value chosen by the object shown. Save writes the state twice, under the object's moniker name
 * and under its class name. Open tries these names in the same order, and Load passes the stream
 * it finds to the view. Both sides build the names with the same helpers, since a difference in
 * naming or cutting would hide what was stored.
 */
#include "view_settings.h"

#include <panekit/panekit.h>
#include <registry_stream/registry_stream.h>
#include <tarnview/item_text.h>

#include <krx/com/ptr.h>
#include <win/guid.h>
#include <win/objbase.h>
#include <win/moniker.h>
#include <win/registry.h>

namespace tarnview::view_settings {

namespace {

using krx::registry_stream;
using krx::com::com_ptr;

constexpr std::size_t path_limit = 259;
constexpr char16_t cache_key[] = u"SOFTWARE\\Tarnwick\\KRX\\3.0\\ViewSettingsCache\\";

struct view_of {
    com_ptr<IPersistStream> persist;
    CLSID clsid{};
};

HRESULT persist_of(IUnknown* view, view_of& out) {
    if (!view)
        return E_POINTER;
    if (HRESULT hr = view->QueryInterface(IID_IPersistStream, out.persist.put_void()); FAILED(hr))
        return hr;
    return out.persist->GetClassID(&out.clsid);
}

// The object's entry: its moniker's display name, with a fresh bind context and no left moniker.
HRESULT object_entry(IUnknown* object, std::u16string& name) {
    com_ptr<IMoniker> moniker;
    if (HRESULT hr = QueryMoniker(object, moniker.put()); FAILED(hr))
        return hr;
    if (!moniker)
        return E_FAIL;
    com_ptr<IBindCtx> context;
    if (HRESULT hr = CreateBindCtx(0, context.put()); FAILED(hr))
        return hr;
    LPOLESTR display = nullptr;
    if (HRESULT hr = moniker->GetDisplayName(context.get(), nullptr, &display); FAILED(hr))
        return hr;
    // The name is copied before its buffer is freed, which is the caller's duty for a string from
    // GetDisplayName.
    name = cut_text(display ? display : u"", path_limit);
    CoTaskMemFree(display);
    return S_OK;
}

HRESULT class_entry(IUnknown* object, std::u16string& name) {
    CLSID clsid{};
    if (HRESULT hr = QueryClassId(object, &clsid); FAILED(hr))
        return hr;
    name = cut_text(class_name(clsid), path_limit);
    return S_OK;
}

// A stream that can't be opened is passed over without a report, so Save still returns S_OK then.
void store(const std::u16string& key, const std::u16string& value, IPersistStream* persist) {
    com_ptr<IStream> stream;
    if (FAILED(registry_stream::open(HKEY_CURRENT_USER, key, value.c_str(), registry_stream::mode::read_write,
                                     stream.put())))
        return;
    persist->Save(stream.get(), TRUE);
}

} // namespace

std::u16string class_name(REFCLSID clsid) {
    std::u16string name;
    LPOLESTR progid = nullptr;
    if (SUCCEEDED(ProgIDFromCLSID(clsid, &progid)) && progid) {
        name = progid;
        CoTaskMemFree(progid);
        return name;
    }
    // A braced id has 38 characters, and StringFromGUID2 counts the terminator too, hence 39.
    OLECHAR braced[39] = {};
    if (StringFromGUID2(clsid, braced, 39) == 39)
        name = braced;
    return name;
}

std::u16string key_path(REFCLSID view_class) {
    // The fixed part is 44 characters long, so with a braced id the path has 82.
    return cut_text(std::u16string(cache_key) + class_name(view_class), path_limit);
}

HRESULT Save(IUnknown* object, IUnknown* view) {
    view_of v;
    if (HRESULT hr = persist_of(view, v); FAILED(hr))
        return hr;
    const std::u16string key = key_path(v.clsid);
    std::u16string name;
    // The two entries are independent: an object without a moniker still updates its class entry,
    // which thus holds the state last saved for any object of that class.
    if (SUCCEEDED(object_entry(object, name)))
        store(key, name, v.persist.get());
    if (SUCCEEDED(class_entry(object, name)))
        store(key, name, v.persist.get());
    return S_OK;
}

HRESULT Open(IUnknown* object, IUnknown* view, IStream** stream) {
    if (!stream)
        return E_POINTER;
    *stream = nullptr;
    view_of v;
    if (HRESULT hr = persist_of(view, v); FAILED(hr))
        return hr;
    const std::u16string key = key_path(v.clsid);
    std::u16string name;
    // A missing moniker and a missing value lead alike to the class entry; what is returned after
    // that is the result of the second lookup.
    HRESULT hr = object_entry(object, name);
    if (SUCCEEDED(hr)) {
        hr = registry_stream::open(HKEY_CURRENT_USER, key, name.c_str(), registry_stream::mode::read, stream);
        if (SUCCEEDED(hr))
            return hr;
    }
    hr = class_entry(object, name);
    if (FAILED(hr))
        return hr;
    return registry_stream::open(HKEY_CURRENT_USER, key, name.c_str(), registry_stream::mode::read, stream);
}

HRESULT Load(IUnknown* object, IUnknown* view) {
    com_ptr<IStream> stream;
    // Open has already refused a null view with E_POINTER, so view can be used below.
    if (HRESULT hr = Open(object, view, stream.put()); FAILED(hr))
        return hr;
    com_ptr<IPersistStream> persist;
    if (HRESULT hr = view->QueryInterface(IID_IPersistStream, persist.put_void()); FAILED(hr))
        return hr;
    return persist->Load(stream.get());
}

} // namespace tarnview::view_settings
