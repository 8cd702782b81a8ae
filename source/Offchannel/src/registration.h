// The registration of the module's classes under HKEY_CLASSES_ROOT, with the module's type library id
// (MODULEGUID) and its empty AppID.
#pragma once

#include <modulekit/class_keys.h>
#include <win/guid.h>
#include <win/types.h>

namespace offchannel {

// The keys come from the class's entry in the module's interface file; the description is class_name +
// " Object".
HRESULT update_class_registry(const krx::modulekit::class_keys& keys, const char16_t* class_name,
                              BOOL do_register);

// The module's type library id, which the class key names; the type library itself is Offchannel.ps's.
inline constexpr GUID LIBID_Offchannel = {
    0x57E60B20, 0x89F1, 0x4635, {0xBE, 0x2A, 0x65, 0xFF, 0x51, 0x05, 0x79, 0xFD}};

} // namespace offchannel
