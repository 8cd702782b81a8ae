// The module whose code asks: the shared object the calling file is linked into, or the program.
//
//   const ATL::registration_module module{krx::platform::this_module(), LIBID_Module};
//   LoadImageW(krx::platform::this_module(), MAKEINTRESOURCEW(IDI_OBJECT), IMAGE_ICON, cx, cy, LR_SHARED);
#pragma once

#include <krx/platform/library.h>
#include <win/types.h>

namespace krx::platform {

// Internal linkage: every file that includes this header has its own copy and its own anchor, so the
// answer is the module of the caller's code even where a library of default visibility is linked into
// several modules. Null, with the last error set, when the module cannot be found.
namespace {

inline HMODULE this_module() {
    static const char anchor = 0;
    return module_from_address(&anchor);
}

} // namespace

} // namespace krx::platform
