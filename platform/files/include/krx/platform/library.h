// Our own additions to the dynamic-library calls of win/library.h.
//
// Module names: a name that ends in ".dll" (any case) stands for the shared object of the same name ending
// in ".so"; a last component with no extension gets ".so"; any other name is taken as it is. A name with a
// folder is looked for in that folder (through the path rule of krx/platform/path.h); a bare name first
// beside the platform's own libraries (bin/../lib of the build tree or the installation), then by the
// dynamic loader's search. Libraries are never unloaded; FreeLibrary only counts.
#pragma once

#include <win/types.h>

#include <string>
#include <string_view>

namespace krx::platform {

// The shared object that a module name stands for, in Linux form (rule above, without searching).
std::string shared_object_name(std::u16string_view module);

// The loader's text for the calling thread's last failed LoadLibraryW, GetModuleHandleW or GetProcAddress
// (it names the file or the symbol); empty when none failed.
std::u16string last_load_error();

// The module holding a code or data address: what a library uses as its own instance handle. Null (with
// ERROR_MOD_NOT_FOUND) for an address in no loaded module.
HMODULE module_from_address(const void* address);

} // namespace krx::platform
