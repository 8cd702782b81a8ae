// A bounded byte output range: appends raw bytes between a position and a limit and never writes past it.
#pragma once

#include <foundation/io/errors.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace io {

struct buffer {
    buffer(std::uint8_t* begin, std::uint8_t* end) : position(begin), limit(end) {}

    // Copies count bytes and advances; when fewer remain, throws io::overflow and copies nothing.
    void write(std::size_t count, const void* source) {
        const auto room = static_cast<std::size_t>(limit - position);
        if (count > room)
            throw overflow(static_cast<std::uint32_t>(count), static_cast<std::uint32_t>(room));
        if (count != 0)
            std::memcpy(position, source, count);
        position += count;
    }

    std::uint8_t* position;
    std::uint8_t* limit;
};

} // namespace io
