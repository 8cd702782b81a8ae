#include "registration.h"

#include "service_unit.h"

#include <modulekit/class_registration.h>
#include <modulekit/module_registration.h>
#include <modulekit/registry_script.h>
#include <system/ryn_server.h>
#include <win/library.h>
#include <win/registry.h>

#include <span>

namespace ryn::program {

namespace {

using script = krx::modulekit::registry_script;

// HKCR\AppID\{AppID} = name, and the program's file name mapped to it. Keys, not replaced: values that an
// administrator adds to the AppID stay across registrations.
void app_id_script(script& s) {
    s.root(script::classes_root);
    s.kept_key(u"AppID");
    s.begin();
    s.key(u"%APPID%", true);
    s.default_value(u"Tarnwick Management Server");
    // A key is removed on unregistering after its block: the AppID's is empty.
    s.removable();
    s.key(u"ryn");
    s.begin();
    s.value(u"AppID", u"%APPID%", true);
    s.end_block();
    s.end_block();
}

// The object service class: its versioned and version-independent ProgIDs, and the class below CLSID
// (kept on removal), from its entry in system/idl/ryn_server.idl.
void object_service_script(script& s) {
    krx::modulekit::add_class(s, ObjectService_class_keys);
}

HRESULT add_app_id(IRegistrarBase* registrar) {
    return registrar->AddReplacement(u"APPID", APPID_Ryn_text);
}

// The program is the module; its GUID is the AppID's.
ATL::registration_module program_module() {
    return {GetModuleHandleW(nullptr), APPID_Ryn, &add_app_id};
}

HRESULT update_app_id(BOOL do_register, std::string& context) {
    script s;
    app_id_script(s);
    HRESULT hr = ATL::update_class_registry(program_module(), u"RYN", s.program(), do_register);
    if (FAILED(hr))
        context = do_register ? "cannot register the AppID" : "cannot remove the AppID";
    return hr;
}

HRESULT update_classes(BOOL do_register, std::string& context) {
    script s;
    object_service_script(s);
    HRESULT hr = ATL::update_class_registry(program_module(), u"CObjectService", s.program(), do_register);
    if (FAILED(hr))
        context =
            do_register ? "cannot register the class ObjectService" : "cannot remove the class ObjectService";
    return hr;
}

// Sets (a name) or deletes (null) LocalService under the AppID; deleting a missing value succeeds.
HRESULT set_local_service(const char16_t* name, std::string& context) {
    HKEY key = nullptr;
    LSTATUS rc = RegOpenKeyExW(HKEY_CLASSES_ROOT, app_id_key.c_str(), 0, KEY_SET_VALUE, &key);
    if (rc == ERROR_SUCCESS) {
        if (name) {
            const auto bytes =
                static_cast<DWORD>((std::char_traits<char16_t>::length(name) + 1) * sizeof(WCHAR));
            rc = RegSetValueExW(key, u"LocalService", 0, REG_SZ, reinterpret_cast<const BYTE*>(name), bytes);
        } else {
            rc = RegDeleteValueW(key, u"LocalService");
            if (rc == ERROR_FILE_NOT_FOUND)
                rc = ERROR_SUCCESS;
        }
        RegCloseKey(key);
    } else if (!name && rc == ERROR_FILE_NOT_FOUND) {
        rc = ERROR_SUCCESS;
    }
    if (rc != ERROR_SUCCESS) {
        context = name ? "cannot set LocalService" : "cannot remove LocalService";
        return HRESULT_FROM_WIN32(static_cast<DWORD>(rc));
    }
    return S_OK;
}

} // namespace

HRESULT register_server(std::string& context) {
    HRESULT hr = remove_unit(context);
    if (SUCCEEDED(hr))
        hr = update_app_id(TRUE, context);
    if (SUCCEEDED(hr))
        hr = set_local_service(nullptr, context);
    if (SUCCEEDED(hr))
        hr = update_classes(TRUE, context);
    return FAILED(hr) ? hr : S_OK;
}

HRESULT register_service(std::string& context) {
    HRESULT hr = update_app_id(TRUE, context);
    if (SUCCEEDED(hr))
        hr = update_classes(TRUE, context);
    // The unit first: LocalService without a unit would leave a service that nothing can start.
    if (SUCCEEDED(hr))
        hr = install_unit(context);
    if (SUCCEEDED(hr))
        hr = set_local_service(service_name, context);
    return FAILED(hr) ? hr : S_OK;
}

HRESULT unregister_server(std::string& context) {
    HRESULT hr = update_classes(FALSE, context);
    if (SUCCEEDED(hr))
        hr = remove_unit(context);
    if (SUCCEEDED(hr))
        hr = set_local_service(nullptr, context);
    if (SUCCEEDED(hr))
        hr = update_app_id(FALSE, context);
    return FAILED(hr) ? hr : S_OK;
}

bool runs_as_service() {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, app_id_key.c_str(), 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS)
        return false;
    const bool present =
        RegQueryValueExW(key, u"LocalService", nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
    RegCloseKey(key);
    return present;
}

} // namespace ryn::program
