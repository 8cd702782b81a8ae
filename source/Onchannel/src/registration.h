// The registration of the module's classes under HKEY_CLASSES_ROOT: the two ProgIDs and the class key with
// its threading model "free", its type library id and its AppID value.
#pragma once

#include <win/guid.h>
#include <win/types.h>

namespace onchannel {

struct class_registration {
    const char16_t* clsid; // in braces
    const char16_t* progid;
    const char16_t* version_independent_progid;
    const char16_t* class_name; // the description is class_name + " Object"
};

HRESULT update_class_registry(const class_registration& row, BOOL do_register);

// The library id the classes name; no type library is part of the module.
inline constexpr GUID LIBID_Onchannel = {
    0x2D118DD0, 0x1D45, 0x4001, {0xA2, 0xBC, 0xCC, 0x45, 0x96, 0x68, 0xA6, 0xB3}};

} // namespace onchannel
