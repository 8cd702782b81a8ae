// What a module adds to a registration, and the registration of one class by its compiled program.
//
// A class of a module registers through its UpdateRegistry (see win/atlfactory.h):
//
//   static HRESULT UpdateRegistry(BOOL do_register) {
//       const ATL::registration_module module{krx::platform::this_module(), LIBID_Module,
//                                             &add_module_replacements};
//       return ATL::update_class_registry(module, u"CObjectService", object_service_program, do_register);
//   }
#pragma once

#include <modulekit/registrar_base.h>
#include <modulekit/registry_program.h>
#include <win/error.h>
#include <win/guid.h>
#include <win/types.h>

namespace ATL {

struct registration_module {
    // The module whose file is registered: a library's own handle, or GetModuleHandleW(nullptr) for the
    // program.
    HMODULE instance;
    // "MODULEGUID".
    GUID guid;
    // The module's own replacements (a service module adds "APPID"), or null.
    HRESULT (*add_replacements)(IRegistrarBase* registrar) = nullptr;
};

// Adds, in this order: "Module" (the module's path, in double quotes when the module is the program),
// "Module_Raw" (the path), "MODULEGUID" (the GUID in braces), "MODULETYPE" ("LocalServer32" when the
// file is an executable program, "InprocServer32" otherwise, decided from the file's contents), then the
// module's own replacements. The first failure ends the call and is returned: that of GetModuleFileNameW,
// STRSAFE_E_INSUFFICIENT_BUFFER for a path of 260 characters or more, that of reading the file, that of
// AddReplacement or of the module's own step. E_INVALIDARG for a null registrar or module handle.
HRESULT AddModuleReplacements(IRegistrarBase* registrar, const registration_module& module);

// Writes (TRUE) or removes (FALSE) one class's registry entries: runs its program with the module's
// replacements and "FriendlyName" = the class name followed by " Object". Returns the first failure.
HRESULT update_class_registry(const registration_module& module, LPCOLESTR class_name,
                              const registry_program& program, BOOL do_register);

} // namespace ATL
