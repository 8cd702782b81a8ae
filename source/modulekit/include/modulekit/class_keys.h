// The registry entries of one creatable class, written under HKEY_CLASSES_ROOT by its UpdateRegistry:
//
//   ProgID = description { CLSID = {class} }
//   VersionIndependentProgID = description { CLSID = {class}, CurVer = ProgID }
//   CLSID (kept) { {class} (replaced) = description { ProgID, VersionIndependentProgID, Programmable,
//                  %MODULETYPE% = %MODULE% { ThreadingModel }, [AppID = %APPID%], [TypeLib] } }
//
//   static const krx::modulekit::class_keys keys{.clsid = u"{...}", .progid = u"Maker.Widget.1", ...};
//   return krx::modulekit::update_class(module, u"CWidget", keys, do_register);
#pragma once

#include <modulekit/module_registration.h>
#include <modulekit/registry_script.h>

namespace krx::modulekit {

struct class_keys {
    const char16_t* clsid; // in braces
    const char16_t* progid;
    const char16_t* version_independent_progid;
    const char16_t* threading_model;
    // The text of the ProgIDs and the class key; null: %FriendlyName% (the class name and " Object").
    const char16_t* description = nullptr;
    // The class key's AppID value, %APPID% (the module's replacement).
    bool app_id = false;
    // The class key's TypeLib: a library id in braces, or %MODULEGUID% for the module's; null: none.
    const char16_t* type_library = nullptr;
    // False: the class key is opened instead of replaced, so that what else lies below it stays.
    bool replace_class_key = true;
};

// Appends the class's entries to the script, from its root HKEY_CLASSES_ROOT.
void add_class(registry_script& s, const class_keys& keys);

// Writes (TRUE) or removes (FALSE) the class's entries with the module's replacements; see
// ATL::update_class_registry.
HRESULT update_class(const ATL::registration_module& module, const char16_t* class_name,
                     const class_keys& keys, BOOL do_register);

} // namespace krx::modulekit
