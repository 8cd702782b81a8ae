#include <modulekit/module_registration.h>

#include "executable_file.h"

#include <modulekit/registry_virtual_machine.h>
#include <win/library.h>

#include <new>
#include <string>

namespace ATL {

namespace {

HRESULT last_error_hresult() {
    const DWORD code = GetLastError();
    return code == ERROR_SUCCESS ? E_FAIL : HRESULT_FROM_WIN32(code);
}

} // namespace

HRESULT AddModuleReplacements(IRegistrarBase* registrar, const registration_module& module) {
    if (!registrar || !module.instance)
        return E_INVALIDARG;
    try {
        WCHAR path[MAX_PATH];
        const DWORD length = GetModuleFileNameW(module.instance, path, MAX_PATH);
        if (length == 0)
            return last_error_hresult();
        if (length >= MAX_PATH)
            return STRSAFE_E_INSUFFICIENT_BUFFER;

        const bool program = module.instance == GetModuleHandleW(nullptr);
        const std::u16string quoted =
            program ? u"\"" + std::u16string(path, length) + u"\"" : std::u16string(path, length);
        if (HRESULT hr = registrar->AddReplacement(u"Module", quoted.c_str()); FAILED(hr))
            return hr;
        if (HRESULT hr = registrar->AddReplacement(u"Module_Raw", path); FAILED(hr))
            return hr;

        WCHAR guid[39];
        StringFromGUID2(module.guid, guid, 39);
        if (HRESULT hr = registrar->AddReplacement(u"MODULEGUID", guid); FAILED(hr))
            return hr;

        bool executable = false;
        if (HRESULT hr = krx::registration::is_executable_file(path, executable); FAILED(hr))
            return hr;
        if (HRESULT hr =
                registrar->AddReplacement(u"MODULETYPE", executable ? u"LocalServer32" : u"InprocServer32");
            FAILED(hr))
            return hr;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    return module.add_replacements ? module.add_replacements(registrar) : S_OK;
}

HRESULT update_class_registry(const registration_module& module, LPCOLESTR class_name,
                              const registry_program& program, BOOL do_register) {
    if (!class_name)
        return E_INVALIDARG;
    CRegistryVirtualMachine engine;
    HRESULT hr = AddModuleReplacements(&engine, module);
    if (SUCCEEDED(hr)) {
        try {
            hr = engine.AddReplacement(u"FriendlyName", (std::u16string(class_name) + u" Object").c_str());
        } catch (const std::bad_alloc&) {
            hr = E_OUTOFMEMORY;
        }
    }
    if (SUCCEEDED(hr))
        hr = engine.run(program, do_register);
    engine.ClearReplacements();
    return hr;
}

} // namespace ATL
