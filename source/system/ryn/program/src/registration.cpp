#include "registration.h"

#include "service_unit.h"

#include <modulekit/module_registration.h>
#include <modulekit/registry_program.h>
#include <win/library.h>
#include <win/registry.h>

#include <span>

namespace ryn::program {

namespace {

using op = ATL::registry_opcode;
constexpr DWORD instruction(op code, DWORD a = 0, DWORD b = 0) { return ATL::registry_instruction(code, a, b); }

// HKCR\AppID\{AppID} = name, and the program's file name mapped to it. Keys, not replaced: values that an
// administrator adds to the AppID stay across registrations.
namespace app_id {

enum : DWORD { s_empty, s_app_id_root, s_app_id_key, s_name, s_file_name, s_app_id_value, s_app_id };

constexpr ATL::registry_string strings[] = {
    {u"", 0},
    {u"AppID", 0},
    {u"%APPID%", 1},
    {u"Tarnwick Management Server", 0},
    {u"ryn", 0},
    {u"AppID", 0},
    {u"%APPID%", 1},
};

constexpr DWORD code[] = {
    instruction(op::root, 0),
    instruction(op::keep, s_app_id_root),
    instruction(op::key, s_app_id_root),
    instruction(op::begin_block),
    instruction(op::key, s_app_id_key),
    instruction(op::text_value, 0, s_name),
    // A key is removed on unregistering after its block: the AppID's is empty.
    instruction(op::begin_block),
    instruction(op::end_block),
    instruction(op::key, s_file_name),
    instruction(op::begin_block),
    instruction(op::text_value, s_app_id_value, s_app_id),
    instruction(op::end_block),
    instruction(op::end_block),
    instruction(op::end),
};

constexpr ATL::registry_program program{code, strings};

} // namespace app_id

// The object service class: its versioned and version-independent ProgIDs, and the class below CLSID
// (kept on removal).
namespace object_service {

enum : DWORD {
    s_empty,
    s_progid,
    s_friendly_name,
    s_clsid_key,
    s_clsid,
    s_vi_progid,
    s_cur_ver,
    s_progid_key,
    s_vi_progid_key,
    s_programmable,
    s_module_type,
    s_module,
    s_threading_model,
    s_free,
    s_app_id_name,
    s_app_id,
    s_type_lib,
    s_module_guid,
};

constexpr ATL::registry_string strings[] = {
    {u"", 0},
    {u"Tarnwick.Object.Server.1", 0},
    {u"%FriendlyName%", 1},
    {u"CLSID", 0},
    {u"{06B6C584-7950-11D2-BE43-00105A202838}", 0},
    {u"Tarnwick.Object.Server", 0},
    {u"CurVer", 0},
    {u"ProgID", 0},
    {u"VersionIndependentProgID", 0},
    {u"Programmable", 0},
    {u"%MODULETYPE%", 1},
    {u"%MODULE%", 1},
    {u"ThreadingModel", 0},
    {u"free", 0},
    {u"AppID", 0},
    {u"%APPID%", 1},
    {u"TypeLib", 0},
    {u"%MODULEGUID%", 1},
};

constexpr DWORD code[] = {
    instruction(op::root, 0),
    instruction(op::key, s_progid),
    instruction(op::text_value, 0, s_friendly_name),
    instruction(op::begin_block),
    instruction(op::key, s_clsid_key),
    instruction(op::text_value, 0, s_clsid),
    instruction(op::end_block),
    instruction(op::key, s_vi_progid),
    instruction(op::text_value, 0, s_friendly_name),
    instruction(op::begin_block),
    instruction(op::key, s_clsid_key),
    instruction(op::text_value, 0, s_clsid),
    instruction(op::key, s_cur_ver),
    instruction(op::text_value, 0, s_progid),
    instruction(op::end_block),
    instruction(op::keep, s_clsid_key),
    instruction(op::key, s_clsid_key),
    instruction(op::begin_block),
    instruction(op::replace, s_clsid),
    instruction(op::key, s_clsid),
    instruction(op::text_value, 0, s_friendly_name),
    instruction(op::begin_block),
    instruction(op::key, s_progid_key),
    instruction(op::text_value, 0, s_progid),
    instruction(op::key, s_vi_progid_key),
    instruction(op::text_value, 0, s_vi_progid),
    instruction(op::replace, s_programmable),
    instruction(op::key, s_programmable),
    instruction(op::key, s_module_type),
    instruction(op::text_value, 0, s_module),
    instruction(op::begin_block),
    instruction(op::text_value, s_threading_model, s_free),
    instruction(op::end_block),
    instruction(op::text_value, s_app_id_name, s_app_id),
    instruction(op::key, s_type_lib),
    instruction(op::text_value, 0, s_module_guid),
    instruction(op::end_block),
    instruction(op::end_block),
    instruction(op::end_block),
    instruction(op::end),
};

constexpr ATL::registry_program program{code, strings};

} // namespace object_service

HRESULT add_app_id(IRegistrarBase* registrar) {
    return registrar->AddReplacement(u"APPID", u"{C4553C05-DB34-4414-A12B-07CD4341AFED}");
}

// The program is the module; its GUID is the AppID's.
ATL::registration_module program_module() { return {GetModuleHandleW(nullptr), APPID_Ryn, &add_app_id}; }

HRESULT update_app_id(BOOL do_register, std::string& context) {
    HRESULT hr = ATL::update_class_registry(program_module(), u"RYN", app_id::program, do_register);
    if (FAILED(hr))
        context = do_register ? "cannot register the AppID" : "cannot remove the AppID";
    return hr;
}

HRESULT update_classes(BOOL do_register, std::string& context) {
    HRESULT hr = ATL::update_class_registry(program_module(), u"CObjectService", object_service::program,
                                            do_register);
    if (FAILED(hr))
        context = do_register ? "cannot register the class ObjectService" : "cannot remove the class ObjectService";
    return hr;
}

// Sets (a name) or deletes (null) LocalService under the AppID; deleting a missing value succeeds.
HRESULT set_local_service(const char16_t* name, std::string& context) {
    HKEY key = nullptr;
    LSTATUS rc = RegOpenKeyExW(HKEY_CLASSES_ROOT, app_id_key, 0, KEY_SET_VALUE, &key);
    if (rc == ERROR_SUCCESS) {
        if (name) {
            const auto bytes = static_cast<DWORD>((std::char_traits<char16_t>::length(name) + 1) * sizeof(WCHAR));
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
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, app_id_key, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS)
        return false;
    const bool present = RegQueryValueExW(key, u"LocalService", nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
    RegCloseKey(key);
    return present;
}

} // namespace ryn::program
