// What the seven proxy/stub libraries share: the description of a library (its interface table, AppID,
// moniker class script and type library) and the registration and removal that DllRegisterServer and
// DllUnregisterServer run over it. Each library describes itself with constant data and defines its entry
// points with KRX_PROXY_LIBRARY_ENTRY_POINTS.
//
// The scripts run on the registration engine of the module support library, with three replacements:
// "APPID" (the library's AppID in braces), "Module" and "Module_Raw" (the library's full path).
#pragma once

#include <krx/com/type_library.h>
#include <krx/platform/this_module.h>
#include <win/atlfactory.h>
#include <win/guid.h>
#include <win/rpcproxy.h>
#include <win/types.h>

#include <initializer_list>
#include <span>
#include <vector>

namespace proxy {

// A GUID from its text without braces, "XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX", checked while compiling,
// so that the tables read as the interface definitions write them.
consteval GUID guid(const char (&text)[37]) {
    auto digit = [](char c) -> unsigned {
        if (c >= '0' && c <= '9')
            return static_cast<unsigned>(c - '0');
        if (c >= 'A' && c <= 'F')
            return static_cast<unsigned>(c - 'A' + 10);
        if (c >= 'a' && c <= 'f')
            return static_cast<unsigned>(c - 'a' + 10);
        throw "not a hexadecimal digit";
    };
    auto number = [&](int first, int count) {
        unsigned long value = 0;
        for (int i = first; i < first + count; ++i)
            value = value << 4 | digit(text[i]);
        return value;
    };
    if (text[8] != '-' || text[13] != '-' || text[18] != '-' || text[23] != '-')
        throw "a GUID is written XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX";
    GUID result{static_cast<DWORD>(number(0, 8)),
                static_cast<WORD>(number(9, 4)),
                static_cast<WORD>(number(14, 4)),
                {static_cast<BYTE>(number(19, 2)), static_cast<BYTE>(number(21, 2))}};
    for (int i = 0; i < 6; ++i)
        result.Data4[2 + i] = static_cast<BYTE>(number(24 + 2 * i, 2));
    return result;
}

// The rows of TABLES one after the other: a library's table from the tables of the files it carries.
std::vector<krx::com::proxy_interface> join(std::initializer_list<krx::com::proxy_table> tables);

// A key below HKEY_CLASSES_ROOT named like a ProgID, with its default value.
struct progid_key {
    const char16_t* name;
    const char16_t* text;
};

// The registration script of a library's moniker class: the prefix keys through which MkParseDisplayName
// finds the class, the other ProgIDs, and the class key (replaced on registration, removed with the ProgID
// keys on removal; the CLSID key above it is kept).
struct class_script {
    const CLSID* clsid;
    // Each gets the sub-keys CLSID (the class) and CurVer.
    std::span<const progid_key> prefix_keys;
    const char16_t* cur_ver;
    // Each gets the sub-key CLSID.
    std::span<const progid_key> progids;
    // The class key's default value, ProgID, VersionIndependentProgID and InprocServer32's ThreadingModel.
    const char16_t* description;
    const char16_t* progid;
    const char16_t* version_independent_progid;
    const char16_t* threading_model;
    // Whether the class key gets the value AppID = the library's AppID.
    bool app_id_value;
    // The class key's TypeLib sub-key; null for none.
    const GUID* type_library;
};

// One proxy/stub library.
struct library {
    // The name, the default value of its AppID key.
    const char16_t* name;
    // The key under AppID that names the library's file: the Windows file name "<name>.DLL", kept so that
    // stored registrations read the same on every platform (the file here is <name>.so).
    const char16_t* file_key;
    GUID app_id;
    // False when the library's AppID script is empty: no AppID keys (the APPID replacement still exists).
    bool app_id_keys;
    // The event source whose messages the library carries, registered below
    // HKEY_LOCAL_MACHINE\SYSTEM\CurrentControlSet\Services\Eventlog\Application with the AppID keys and
    // removed with them (every level of that path is kept); null for none.
    const char16_t* event_source;
    // The moniker class; null for none.
    const class_script* moniker_class;
    // The type library; null for none.
    const krx::com::type_library_info* type_library;
    // The interfaces the library marshals; the first one's IID is the proxy/stub class id.
    krx::com::proxy_table interfaces;
    // Registers the proxies and stubs the library carries with the process's remoting runtime; null when
    // it carries none.
    void (*describe)() = nullptr;
};

// Runs the library's describe once in the process when clsid is its proxy/stub class id: remoting asks the
// library for that class when it first meets one of the library's interfaces.
void describe_when_asked(const library& description, REFCLSID clsid);

// DllRegisterServer: the AppID script, the class script, the type library for the library's own path, then
// NdrDllRegisterProxy. The first failure ends the call with its HRESULT and keeps what the steps before it
// wrote, so a repeated registration overwrites them.
HRESULT register_server(HMODULE module, const library& description);

// DllUnregisterServer: the class script and the type library removed, the AppID script removed, then
// NdrDllRegisterProxy and NdrDllUnregisterProxy, so that the interface keys go whether or not they were
// there. The first failure ends the call with its HRESULT. Entries that are already gone count as removed.
HRESULT unregister_server(HMODULE module, const library& description);

} // namespace proxy

// Defines a library's four entry points, at file scope: DllGetClassObject over CLASSES (its class table),
// DllCanUnloadNow, and DllRegisterServer and DllUnregisterServer over DESCRIPTION (a proxy::library).
// The proxy/stub class id gives CLASS_E_CLASSNOTAVAILABLE like every id the table lacks (with *object set to
// null): remoting finds a library through that id in the registry and asks it for that class, which
// registers the library's proxies and stubs with the runtime, so no class object is needed. DllCanUnloadNow
// gives S_FALSE while a client holds a class object, a LockServer lock or an object of the library.
#define KRX_PROXY_LIBRARY_ENTRY_POINTS(CLASSES, DESCRIPTION)                                                 \
    STDAPI DllGetClassObject(REFCLSID clsid, REFIID iid, void** object) {                                    \
        proxy::describe_when_asked(DESCRIPTION, clsid);                                                      \
        return krx::com::module_get_class_object(CLASSES, clsid, iid, object);                               \
    }                                                                                                        \
    STDAPI DllCanUnloadNow() {                                                                               \
        return krx::com::module_can_unload_now();                                                            \
    }                                                                                                        \
    STDAPI DllRegisterServer() {                                                                             \
        return proxy::register_server(krx::platform::this_module(), DESCRIPTION);                            \
    }                                                                                                        \
    STDAPI DllUnregisterServer() {                                                                           \
        return proxy::unregister_server(krx::platform::this_module(), DESCRIPTION);                          \
    }
