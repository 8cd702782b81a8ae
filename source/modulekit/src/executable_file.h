// Whether a module's file is a program or a shared object, from the file itself.
#pragma once

#include <win/error.h>
#include <win/types.h>

namespace krx::registration {

// True for an ELF program: a fixed-address executable, or a position-independent one (which carries a
// program interpreter; a shared object has none). False for a shared object and for anything that is not
// an ELF file of this machine's byte order. The HRESULT of the failure when the file cannot be opened or
// read.
HRESULT is_executable_file(LPCWSTR path, bool& executable);

} // namespace krx::registration
