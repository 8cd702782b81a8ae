// The Tallog module: its class table and the four entry points of an in-process server. Registering the
// module also registers its type library, TarnwickEventLogService 1.0.
#include "event_log_service.h"

#include <krx/com/type_library.h>
#include <krx/platform/library.h>
#include <win/atlfactory.h>
#include <win/library.h>

namespace {

const krx::com::class_entry module_classes[] = {
    krx::com::class_entry_of<tallog::CEventLogService>(CLSID_EventLogService),
};

const krx::com::type_library_info type_library = {LIBID_TarnwickEventLogService, 1, 0, u"TarnwickEventLogService",
                                                  u"Tarnwick Event Log Service 1.0"};

} // namespace

STDAPI DllGetClassObject(REFCLSID clsid, REFIID iid, void** object) {
    return krx::com::module_get_class_object(module_classes, clsid, iid, object);
}

STDAPI DllCanUnloadNow() { return krx::com::module_can_unload_now(); }

STDAPI DllRegisterServer() {
    if (HRESULT hr = krx::com::module_register_server(module_classes); FAILED(hr))
        return hr;
    static const int anchor = 0;
    WCHAR path[4096];
    DWORD length = GetModuleFileNameW(krx::platform::module_from_address(&anchor), path, 4096);
    if (length == 0 || length >= 4096)
        return length ? HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER) : HRESULT_FROM_WIN32(GetLastError());
    return krx::com::register_type_library(type_library, path, nullptr);
}

STDAPI DllUnregisterServer() {
    if (HRESULT hr = krx::com::unregister_type_library(type_library); FAILED(hr))
        return hr;
    return krx::com::module_unregister_server(module_classes);
}
