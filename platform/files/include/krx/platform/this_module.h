// The module whose code asks: the shared object the calling file is linked into, or the program.
//
//   const ATL::registration_module module{krx::platform::this_module(), LIBID_Module};
//   LoadImageW(krx::platform::this_module(), MAKEINTRESOURCEW(IDI_OBJECT), IMAGE_ICON, cx, cy, LR_SHARED);
#pragma once

#include <krx/platform/library.h>
#include <win/types.h>

#include <atomic>

namespace krx::platform {

// Internal linkage: every file that includes this header has its own copy and its own anchor, so the
// answer is the module of the caller's code even where a library of default visibility is linked into
// several modules. Null, with the last error set, when the module cannot be found. The answer is kept: the
// module cannot go while its own code runs, and the handle needs no FreeLibrary.
namespace {

inline HMODULE this_module() {
    static const char anchor = 0;
    static std::atomic<HMODULE> found{nullptr};
    HMODULE module = found.load(std::memory_order_acquire);
    if (!module) {
        module = module_from_address(&anchor);
        if (module)
            found.store(module, std::memory_order_release);
    }
    return module;
}

} // namespace

} // namespace krx::platform
