#include <krx/com/detail/registry_key.h>

#include <win/error.h>
#include <win/library.h>
#include <win/rpcproxy.h>

#include <new>
#include <string>

using krx::com::detail::guid_text;
using krx::com::detail::registry_key;

namespace {

HRESULT from_status(LSTATUS status) {
    return status == ERROR_SUCCESS ? S_OK : HRESULT_FROM_WIN32(status);
}

// Creates the key at path below HKEY_CLASSES_ROOT and sets its default value.
HRESULT write_key(const std::u16string& path, const std::u16string& text, registry_key& key) {
    if (LSTATUS status = key.create(HKEY_CLASSES_ROOT, path); status != ERROR_SUCCESS)
        return from_status(status);
    return from_status(krx::com::detail::write_text_value(key.get(), nullptr, text));
}

HRESULT write_key(const std::u16string& path, const std::u16string& text) {
    registry_key key;
    return write_key(path, text, key);
}

HRESULT check_table(krx::com::proxy_table interfaces) {
    if (interfaces.empty())
        return E_INVALIDARG;
    for (const krx::com::proxy_interface& row : interfaces) {
        if (!row.name)
            return E_INVALIDARG;
    }
    return S_OK;
}

const CLSID& proxy_stub_class(krx::com::proxy_table interfaces, const CLSID* psclsid) {
    return psclsid ? *psclsid : interfaces.front().iid;
}

HRESULT register_proxy(HMODULE module, krx::com::proxy_table interfaces, const CLSID* psclsid) {
    if (HRESULT hr = check_table(interfaces); FAILED(hr))
        return hr;
    WCHAR path[MAX_PATH];
    const DWORD length = GetModuleFileNameW(module, path, MAX_PATH);
    if (length == 0) {
        const DWORD error = GetLastError();
        return error == ERROR_SUCCESS ? E_FAIL : HRESULT_FROM_WIN32(error);
    }
    if (length >= MAX_PATH)
        return HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER);

    const std::u16string class_id = guid_text(proxy_stub_class(interfaces, psclsid));
    for (const krx::com::proxy_interface& row : interfaces) {
        const std::u16string key = u"Interface\\" + guid_text(row.iid);
        if (HRESULT hr = write_key(key, row.name); FAILED(hr))
            return hr;
        const std::string count = std::to_string(row.method_count);
        if (HRESULT hr = write_key(key + u"\\NumMethods", std::u16string(count.begin(), count.end()));
            FAILED(hr))
            return hr;
        if (HRESULT hr = write_key(key + u"\\ProxyStubClsid32", class_id); FAILED(hr))
            return hr;
    }
    const std::u16string class_key = u"CLSID\\" + class_id;
    if (HRESULT hr = write_key(class_key, u"PSFactoryBuffer"); FAILED(hr))
        return hr;
    registry_key server;
    if (HRESULT hr = write_key(class_key + u"\\InprocServer32", std::u16string(path, length), server);
        FAILED(hr))
        return hr;
    return from_status(krx::com::detail::write_text_value(server.get(), u"ThreadingModel", u"Both"));
}

HRESULT unregister_proxy(krx::com::proxy_table interfaces, const CLSID* psclsid) {
    if (interfaces.empty())
        return E_INVALIDARG;
    for (const krx::com::proxy_interface& row : interfaces) {
        if (HRESULT hr = from_status(
                krx::com::detail::delete_key_tree(HKEY_CLASSES_ROOT, u"Interface\\" + guid_text(row.iid)));
            FAILED(hr))
            return hr;
    }
    return from_status(krx::com::detail::delete_key_tree(
        HKEY_CLASSES_ROOT, u"CLSID\\" + guid_text(proxy_stub_class(interfaces, psclsid))));
}

} // namespace

HRESULT NdrDllRegisterProxy(HMODULE module, krx::com::proxy_table interfaces, const CLSID* psclsid) {
    try {
        return register_proxy(module, interfaces, psclsid);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

HRESULT NdrDllUnregisterProxy(HMODULE, krx::com::proxy_table interfaces, const CLSID* psclsid) {
    try {
        return unregister_proxy(interfaces, psclsid);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}
