// A place in the working set of the event store: the index of a segment in the working set and the byte
// offset of a record in it. The end of the working set is {segment count, 0}.
#pragma once

#include <win/types.h>

#include <cstddef>

namespace tallog {

struct record_position {
    std::size_t segment = 0;
    DWORD offset = 0;

    friend bool operator==(const record_position&, const record_position&) = default;
};

} // namespace tallog
