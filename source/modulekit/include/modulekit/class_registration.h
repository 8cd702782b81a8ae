// The registration of a class from its keys (modulekit/class_keys.h):
//
//   static const krx::modulekit::class_keys keys{.clsid = u"{...}", .progid = u"Maker.Widget.1", ...};
//   const ATL::registration_module module{krx::platform::this_module(), LIBID_Widget};
//   return krx::modulekit::update_class(module, u"CWidget", keys, do_register);
#pragma once

#include <modulekit/class_keys.h>
#include <modulekit/module_registration.h>
#include <modulekit/registry_script.h>

namespace krx::modulekit {

// Appends the class's entries to the script, from its root HKEY_CLASSES_ROOT.
void add_class(registry_script& s, const class_keys& keys);

// The replacement "APPID" of a service module whose classes name no AppID of their own: empty. For
// ATL::registration_module::add_replacements.
HRESULT add_empty_app_id(IRegistrarBase* registrar);

// Writes (TRUE) or removes (FALSE) the class's entries with the module's replacements; see
// ATL::update_class_registry.
HRESULT update_class(const ATL::registration_module& module, const char16_t* class_name,
                     const class_keys& keys, BOOL do_register);

} // namespace krx::modulekit
