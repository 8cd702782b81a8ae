// The registration of the module's classes under HKEY_CLASSES_ROOT: the two ProgIDs and the class key with
// its threading model "free", its type library id and its AppID value.
#pragma once

#include <win/guid.h>
#include <win/types.h>

namespace trunkwise {

struct class_registration {
    const char16_t* clsid; // in braces
    const char16_t* progid;
    const char16_t* version_independent_progid;
    const char16_t* class_name; // the description is class_name + " Object"
};

HRESULT update_class_registry(const class_registration& row, BOOL do_register);

// The module's type library id, which the class key names; the type library itself is Trunkwise.ps's.
inline constexpr GUID LIBID_Trunkwise = {
    0x5B0E7C3A, 0x9D21, 0x4E86, {0xA4, 0xF3, 0x1C, 0x7B, 0x2E, 0x90, 0xD6, 0x45}};

} // namespace trunkwise
