// The registry entries of one creatable class under HKEY_CLASSES_ROOT, as a row of texts that an interface
// file's class entry generates (or a module writes by hand); modulekit/class_registration.h writes them:
//
//   ProgID = description { CLSID = {class} }
//   VersionIndependentProgID = description { CLSID = {class}, CurVer = ProgID }
//   CLSID (kept) { {class} (replaced) = description { ProgID, VersionIndependentProgID, Programmable,
//                  %MODULETYPE% = %MODULE% { ThreadingModel }, [AppID = %APPID%], [TypeLib] } }
//
// Plain texts only, so that generated headers include it without the registration code.
#pragma once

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

} // namespace krx::modulekit
