// Errors the server hands back through HRESULTs with a text of its own.
#pragma once

#include <win/types.h>

namespace ryn {

// Sets the thread's error information to text and returns hr.
HRESULT fail_with(HRESULT hr, const WCHAR* text);

} // namespace ryn
