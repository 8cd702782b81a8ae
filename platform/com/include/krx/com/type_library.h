// Type-library registration without binary type libraries. A library that carries a type library describes
// it with a small static descriptor, and these calls stand in for RegisterTypeLib and UnRegisterTypeLib
// (which take an ITypeLib this layer does not have). They write and remove only the library's own rows,
// not rows for the interfaces it declares:
//
//   HKEY_CLASSES_ROOT\TypeLib\{LIBID}\<major>.<minor>            default = the help string
//   HKEY_CLASSES_ROOT\TypeLib\{LIBID}\<major>.<minor>\0\linux    default = the library's path
//   HKEY_CLASSES_ROOT\TypeLib\{LIBID}\<major>.<minor>\FLAGS      default = "0"
//   HKEY_CLASSES_ROOT\TypeLib\{LIBID}\<major>.<minor>\HELPDIR    default = the help folder
//
// The version is written in hexadecimal ("1.0", "1.a"), "0" is the neutral locale and "linux" the platform.
#pragma once

#include <win/error.h>
#include <win/guid.h>
#include <win/types.h>

namespace krx::com {

struct type_library_info {
    GUID libid;
    WORD major_version;
    WORD minor_version;
    const char16_t* name;
    // The default value of the version key; null or empty: the name.
    const char16_t* help_string;
};

// In place of RegisterTypeLib(library, path, help_dir): writes the rows above for the library file at path;
// a null help_dir stands for the folder of path (the text before its last '/'). Existing values are
// overwritten. E_INVALIDARG for a null path or a descriptor without name; HRESULT_FROM_WIN32 of a failing
// registry call, which ends the call and keeps what was written before it.
HRESULT register_type_library(const type_library_info& library, LPCOLESTR path, LPCOLESTR help_dir);

// In place of UnRegisterTypeLib(libid, major, minor, ...): removes the version key with everything below
// it, then the LIBID key when it holds no other key and no value. A version that is not registered counts
// as removed. HRESULT_FROM_WIN32 of a failing registry call.
HRESULT unregister_type_library(const type_library_info& library);

} // namespace krx::com
