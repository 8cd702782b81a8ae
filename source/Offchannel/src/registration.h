// The registration of the module's classes under HKEY_CLASSES_ROOT: the two ProgIDs and the class key with
// its threading model "free", its type library id and its AppID value.
#pragma once

#include <win/guid.h>
#include <win/types.h>

namespace offchannel {

struct class_registration {
    const char16_t* clsid; // in braces
    const char16_t* progid;
    const char16_t* version_independent_progid;
    const char16_t* class_name; // the description is class_name + " Object"
};

HRESULT update_class_registry(const class_registration& row, BOOL do_register);

// The module's type library id, which the class key names; the type library itself is Offchannel.ps's.
inline constexpr GUID LIBID_Offchannel = {
    0x57E60B20, 0x89F1, 0x4635, {0xBE, 0x2A, 0x65, 0xFF, 0x51, 0x05, 0x79, 0xFD}};

} // namespace offchannel
