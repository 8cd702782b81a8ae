// The four entry points of a service module, defined at file scope over its class table:
//
//   const krx::com::class_entry module_classes[] = {
//       krx::com::class_entry_of<CSampleService>(CLSID_SampleService),
//   };
//   KRX_MODULE_ENTRY_POINTS(module_classes, u"Sample")
//
// The name, if given, is the module's (krx::registry::set_module_name), set when the module is loaded.
// A module with a type library names it too: KRX_MODULE_ENTRY_POINTS_WITH_TYPE_LIBRARY(classes, library
// [, name]), where library is a krx::com::type_library_info; it is registered after the classes and
// removed before them. The recipe krx_add_service_module exports these four and nothing else. A module
// whose classes draw windows with a toolkit names the function that installs their window makers:
//
//   void install_windows() noexcept { set_window_makers(&qt::make_list, &qt::make_tree, &qt::make_grid); }
//   KRX_MODULE_WINDOWS_ENTRY_POINTS(module_classes, &type_library, install_windows)
//
// It runs once, before the first class object is handed out, so before any of its classes makes a window.
#pragma once

#include <foundation/com/boundary.h>
#include <krx/com/type_library.h>
#include <krx/com/windows_installer.h>
#include <modulekit/module_path.h>
#include <krx/platform/this_module.h>
#include <win/atlfactory.h>
#include <win/library.h>

#include <span>

namespace krx::modulekit {

// DllRegisterServer: every class of the table, then the type library from the module's own file. The
// first failure ends the call.
inline HRESULT register_module(std::span<const krx::com::class_entry> classes,
                               const krx::com::type_library_info* type_library, HMODULE module) {
    if (HRESULT hr = krx::com::module_register_server(classes); FAILED(hr))
        return hr;
    if (!type_library)
        return S_OK;
    WCHAR path[4096];
    const DWORD length = GetModuleFileNameW(module, path, 4096);
    if (length == 0 || length >= 4096)
        return length ? HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER) : HRESULT_FROM_WIN32(GetLastError());
    return krx::com::register_type_library(*type_library, path, nullptr);
}

// Names the module when it is loaded. Without an install path yet the name is still kept (the data folder
// is built later), and nothing may leave a static initialiser: a failure is traced and dropped.
inline bool name_module(const WCHAR* name) noexcept {
    ::com::ignore_errors([&] { krx::registry::set_module_name(name); });
    return true;
}

// DllUnregisterServer: the type library, then every class of the table.
inline HRESULT unregister_module(std::span<const krx::com::class_entry> classes,
                                 const krx::com::type_library_info* type_library) {
    if (type_library) {
        if (HRESULT hr = krx::com::unregister_type_library(*type_library); FAILED(hr))
            return hr;
    }
    return krx::com::module_unregister_server(classes);
}

} // namespace krx::modulekit

#define KRX_MODULE_ENTRY_POINTS(CLASSES, ...)                                                                \
    KRX_MODULE_ENTRY_POINTS_WITH_TYPE_LIBRARY(CLASSES, nullptr __VA_OPT__(, ) __VA_ARGS__)

#define KRX_MODULE_ENTRY_POINTS_WITH_TYPE_LIBRARY(CLASSES, TYPE_LIBRARY, ...)                                \
    KRX_MODULE_WINDOWS_ENTRY_POINTS(CLASSES, TYPE_LIBRARY, krx::com::no_windows __VA_OPT__(, ) __VA_ARGS__)

#define KRX_MODULE_WINDOWS_ENTRY_POINTS(CLASSES, TYPE_LIBRARY, WINDOWS, ...)                                 \
    __VA_OPT__(namespace { const bool krx_module_named = krx::modulekit::name_module(__VA_ARGS__); })        \
    STDAPI DllGetClassObject(REFCLSID clsid, REFIID iid, void** object) {                                    \
        krx::com::install_windows_once<WINDOWS>();                                                           \
        return krx::com::module_get_class_object(CLASSES, clsid, iid, object);                               \
    }                                                                                                        \
    STDAPI DllCanUnloadNow() {                                                                               \
        return krx::com::module_can_unload_now();                                                            \
    }                                                                                                        \
    STDAPI DllRegisterServer() {                                                                             \
        return krx::modulekit::register_module(CLASSES, TYPE_LIBRARY, krx::platform::this_module());         \
    }                                                                                                        \
    STDAPI DllUnregisterServer() {                                                                           \
        return krx::modulekit::unregister_module(CLASSES, TYPE_LIBRARY);                                     \
    }
