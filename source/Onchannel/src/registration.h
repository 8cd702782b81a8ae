// The registration of the module's classes under HKEY_CLASSES_ROOT, with the module's library id
// (MODULEGUID) and its empty AppID.
#pragma once

#include <modulekit/class_keys.h>
#include <win/guid.h>
#include <win/types.h>

namespace onchannel {

// The keys come from the class's entry in idl/onchannel.idl; the description is class_name + " Object".
HRESULT update_class_registry(const krx::modulekit::class_keys& keys, const char16_t* class_name,
                              BOOL do_register);

// The library id the classes name; no type library is part of the module.
inline constexpr GUID LIBID_Onchannel = {
    0x2D118DD0, 0x1D45, 0x4001, {0xA2, 0xBC, 0xCC, 0x45, 0x96, 0x68, 0xA6, 0xB3}};

} // namespace onchannel
