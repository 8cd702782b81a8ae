#include <proxy/proxy_library.h>

#include <modulekit/registry_program.h>
#include <modulekit/registry_script.h>
#include <modulekit/registry_virtual_machine.h>
#include <win/library.h>
#include <win/objbase.h>

#include <mutex>
#include <new>
#include <string>
#include <vector>

namespace proxy {

namespace {

constexpr DWORD classes_root = 0;
constexpr DWORD local_machine = 2;

using script = krx::modulekit::registry_script;

std::u16string guid_text(REFGUID guid) {
    WCHAR text[39];
    StringFromGUID2(guid, text, 39);
    return text;
}

bool has_app_id_script(const library& description) {
    return description.app_id_keys || description.event_source;
}

// HKCR\AppID\{APPID} = name, HKCR\AppID\<name>.DLL with AppID = {APPID}; the event source key below the
// event log's Application key.
HRESULT run_app_id_script(ATL::CRegistryVirtualMachine& engine, const library& description,
                          BOOL do_register) {
    script s;
    s.root(classes_root);
    if (description.app_id_keys) {
        s.kept_key(u"AppID");
        s.begin();
        s.key(u"%APPID%", true);
        s.default_value(description.name);
        s.removable();
        s.key(description.file_key);
        s.begin();
        s.value(u"AppID", u"%APPID%", true);
        s.end_block();
        s.end_block();
    }
    if (description.event_source) {
        s.root(local_machine);
        const char16_t* const levels[] = {u"SYSTEM", u"CurrentControlSet", u"Services", u"Eventlog",
                                          u"Application"};
        for (const char16_t* level : levels) {
            s.kept_key(level);
            s.begin();
        }
        s.key(description.event_source);
        s.begin();
        s.value(u"EventMessageFile", u"%Module%", true);
        s.end_block();
        for (std::size_t i = 0; i < std::size(levels); ++i)
            s.end_block();
    }
    return s.run(engine, do_register);
}

HRESULT run_class_script(ATL::CRegistryVirtualMachine& engine, const class_script& c, BOOL do_register) {
    if (!c.clsid)
        return E_INVALIDARG;
    const std::u16string clsid = guid_text(*c.clsid);
    script s;
    s.root(classes_root);
    for (const progid_key& prefix : c.prefix_keys) {
        s.key(prefix.name);
        s.default_value(prefix.text);
        s.begin();
        s.key(u"CLSID");
        s.default_value(clsid.c_str());
        s.key(u"CurVer");
        s.default_value(c.cur_ver);
        s.end_block();
    }
    for (const progid_key& progid : c.progids) {
        s.key(progid.name);
        s.default_value(progid.text);
        s.begin();
        s.key(u"CLSID");
        s.default_value(clsid.c_str());
        s.end_block();
    }
    s.kept_key(u"CLSID");
    s.begin();
    s.replaced_key(clsid.c_str());
    s.default_value(c.description);
    s.begin();
    s.key(u"ProgID");
    s.default_value(c.progid);
    s.key(u"VersionIndependentProgID");
    s.default_value(c.version_independent_progid);
    s.key(u"InprocServer32");
    s.default_value(u"%MODULE%", true);
    s.begin();
    s.value(u"ThreadingModel", c.threading_model);
    s.end_block();
    if (c.app_id_value)
        s.value(u"AppID", u"%APPID%", true);
    const std::u16string type_library = c.type_library ? guid_text(*c.type_library) : std::u16string();
    if (c.type_library) {
        s.key(u"TypeLib");
        s.default_value(type_library.c_str());
    }
    s.end_block();
    s.end_block();
    return s.run(engine, do_register);
}

// The library's path, for "Module", "Module_Raw" and the type library.
HRESULT module_path(HMODULE module, std::u16string& path) {
    WCHAR buffer[MAX_PATH];
    const DWORD length = GetModuleFileNameW(module, buffer, MAX_PATH);
    if (length == 0) {
        const DWORD error = GetLastError();
        return error == ERROR_SUCCESS ? E_FAIL : HRESULT_FROM_WIN32(error);
    }
    if (length >= MAX_PATH)
        return STRSAFE_E_INSUFFICIENT_BUFFER;
    path.assign(buffer, length);
    return S_OK;
}

HRESULT add_replacements(ATL::CRegistryVirtualMachine& engine, const library& description,
                         const std::u16string& path) {
    const std::u16string app_id = guid_text(description.app_id);
    if (HRESULT hr = engine.AddReplacement(u"APPID", app_id.c_str()); FAILED(hr))
        return hr;
    if (HRESULT hr = engine.AddReplacement(u"Module", path.c_str()); FAILED(hr))
        return hr;
    return engine.AddReplacement(u"Module_Raw", path.c_str());
}

const CLSID* proxy_stub_class(const library& description) {
    return description.interfaces.empty() ? nullptr : &description.interfaces.front().iid;
}

HRESULT register_library(HMODULE module, const library& description) {
    std::u16string path;
    if (HRESULT hr = module_path(module, path); FAILED(hr))
        return hr;
    ATL::CRegistryVirtualMachine engine;
    if (HRESULT hr = add_replacements(engine, description, path); FAILED(hr))
        return hr;
    if (has_app_id_script(description)) {
        if (HRESULT hr = run_app_id_script(engine, description, TRUE); FAILED(hr))
            return hr;
    }
    if (description.moniker_class) {
        if (HRESULT hr = run_class_script(engine, *description.moniker_class, TRUE); FAILED(hr))
            return hr;
    }
    if (description.type_library) {
        if (HRESULT hr = krx::com::register_type_library(*description.type_library, path.c_str(), nullptr);
            FAILED(hr))
            return hr;
    }
    return NdrDllRegisterProxy(module, description.interfaces, proxy_stub_class(description));
}

HRESULT unregister_library(HMODULE module, const library& description) {
    std::u16string path;
    if (HRESULT hr = module_path(module, path); FAILED(hr))
        return hr;
    ATL::CRegistryVirtualMachine engine;
    if (HRESULT hr = add_replacements(engine, description, path); FAILED(hr))
        return hr;
    if (description.moniker_class) {
        if (HRESULT hr = run_class_script(engine, *description.moniker_class, FALSE); FAILED(hr))
            return hr;
    }
    if (description.type_library) {
        if (HRESULT hr = krx::com::unregister_type_library(*description.type_library); FAILED(hr))
            return hr;
    }
    if (has_app_id_script(description)) {
        if (HRESULT hr = run_app_id_script(engine, description, FALSE); FAILED(hr))
            return hr;
    }
    const CLSID* ps_class = proxy_stub_class(description);
    if (HRESULT hr = NdrDllRegisterProxy(module, description.interfaces, ps_class); FAILED(hr))
        return hr;
    return NdrDllUnregisterProxy(module, description.interfaces, ps_class);
}

} // namespace

std::vector<krx::com::proxy_interface> join(std::initializer_list<krx::com::proxy_table> tables) {
    std::vector<krx::com::proxy_interface> rows;
    for (krx::com::proxy_table table : tables)
        rows.insert(rows.end(), table.begin(), table.end());
    return rows;
}

void describe_when_asked(const library& description, REFCLSID clsid) {
    const CLSID* ps_class = proxy_stub_class(description);
    if (!description.describe || !ps_class || !IsEqualCLSID(clsid, *ps_class))
        return;
    // Each library links its own copy of this, so the flag is the library's.
    static std::once_flag once;
    std::call_once(once, description.describe);
}

HRESULT register_server(HMODULE module, const library& description) {
    try {
        return register_library(module, description);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

HRESULT unregister_server(HMODULE module, const library& description) {
    try {
        return unregister_library(module, description);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

} // namespace proxy
