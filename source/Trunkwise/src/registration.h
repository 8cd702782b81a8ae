// The registration of the module's classes under HKEY_CLASSES_ROOT, with the module's type library id
// (MODULEGUID) and its empty AppID.
#pragma once

#include <modulekit/class_keys.h>
#include <win/guid.h>
#include <win/types.h>

namespace trunkwise {

// The keys come from the class's entry in the module's interface file; the description is class_name +
// " Object".
HRESULT update_class_registry(const krx::modulekit::class_keys& keys, const char16_t* class_name,
                              BOOL do_register);

// The module's type library id, which the class key names; the type library itself is Trunkwise.ps's.
inline constexpr GUID LIBID_Trunkwise = {
    0x5B0E7C3A, 0x9D21, 0x4E86, {0xA4, 0xF3, 0x1C, 0x7B, 0x2E, 0x90, 0xD6, 0x45}};

} // namespace trunkwise
