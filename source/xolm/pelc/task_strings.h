// Wide strings in COM task memory for out-parameters and LPWSTR members, and the getter of an interface
// that turns a failing HRESULT into an error. Allocation failures are raised as com::error E_OUTOFMEMORY,
// never answered as null.
#pragma once

#include <foundation/com/error.h>

#include <win/types.h>

#include <cstddef>
#include <string_view>

namespace pelc {

// count wide characters (2 x count bytes), zero-filled when asked.
WCHAR* alloc_task_string(std::size_t count, bool zeroed);

// buffer (null or task memory) reallocated to count characters; null for 0 (the buffer freed).
WCHAR* realloc_task_string(WCHAR* buffer, std::size_t count);

// member reallocated to the text and its terminator; on failure it keeps its old buffer.
void assign_task_string(LPWSTR& member, std::u16string_view text);

// The value the held interface's getter (Get(T*)) writes; its failure raised with com::check.
template <class Interface, class T>
T get_or_raise(Interface* held, HRESULT (Interface::*getter)(T*)) {
    T value{};
    com::check((held->*getter)(&value));
    return value;
}

} // namespace pelc
