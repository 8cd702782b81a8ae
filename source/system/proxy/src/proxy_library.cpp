#include <proxy/proxy_library.h>

#include <modulekit/registry_program.h>
#include <modulekit/registry_virtual_machine.h>
#include <win/library.h>
#include <win/objbase.h>

#include <mutex>
#include <new>
#include <string>
#include <vector>

namespace proxy {

namespace {

using op = ATL::registry_opcode;

constexpr DWORD classes_root = 0;
constexpr DWORD local_machine = 2;

// Builds a registration program from the library's description. The engine takes a program as tables of
// instruction words and strings; the libraries' scripts differ only in their texts and in which parts they
// have, so they are put together here from the description instead of being written out seven times.
class script {
public:
    // The row of a text; equal texts share one. A missing text (a description without a field the script
    // needs) makes the run fail with E_INVALIDARG.
    DWORD text(const char16_t* value, bool expand = false) {
        if (!value) {
            m_missing_text = true;
            return 0;
        }
        for (std::size_t i = 0; i < m_texts.size(); ++i) {
            if (m_texts[i] == value && m_expand[i] == expand)
                return static_cast<DWORD>(i);
        }
        m_texts.emplace_back(value);
        m_expand.push_back(expand);
        return static_cast<DWORD>(m_texts.size() - 1);
    }

    void root(DWORD root) { emit(op::root, root); }
    // A key opened or created below the block's key; removed after its block on removal.
    void key(const char16_t* name, bool expand = false) { emit(op::key, text(name, expand)); }
    // A key that removal never deletes.
    void kept_key(const char16_t* name) {
        emit(op::keep, text(name));
        emit(op::key, text(name));
    }
    // A key deleted with everything below it before it is written.
    void replaced_key(const char16_t* name) {
        emit(op::replace, text(name));
        emit(op::key, text(name));
    }
    void default_value(const char16_t* value, bool expand = false) {
        emit(op::text_value, 0, text(value, expand));
    }
    // A named value of the key whose block is open.
    void value(const char16_t* name, const char16_t* value, bool expand = false) {
        emit(op::text_value, text(name), text(value, expand));
    }
    void begin() { emit(op::begin_block); }
    void end_block() { emit(op::end_block); }
    // An empty block after a key, so that removal deletes the key.
    void removable() {
        begin();
        end_block();
    }

    HRESULT run(ATL::CRegistryVirtualMachine& engine, BOOL do_register) {
        if (m_missing_text)
            return E_INVALIDARG;
        emit(op::end);
        // The rows point into the texts, which no longer change.
        std::vector<ATL::registry_string> rows;
        rows.reserve(m_texts.size());
        for (std::size_t i = 0; i < m_texts.size(); ++i)
            rows.push_back({m_texts[i].c_str(), m_expand[i] ? 1u : 0u});
        return engine.run(ATL::registry_program{m_code, rows}, do_register);
    }

private:
    void emit(op code, DWORD a = 0, DWORD b = 0) { m_code.push_back(ATL::registry_instruction(code, a, b)); }

    // Row 0 is the empty string.
    std::vector<std::u16string> m_texts{u""};
    std::vector<bool> m_expand{false};
    std::vector<DWORD> m_code;
    bool m_missing_text = false;
};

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
