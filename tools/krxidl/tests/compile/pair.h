// A struct of a hand-written header that interface files map records onto.
#pragma once

#include <win/types.h>

namespace krxidl_compile {

struct pair {
    ULONG first;
    LONGLONG second;
};

} // namespace krxidl_compile
