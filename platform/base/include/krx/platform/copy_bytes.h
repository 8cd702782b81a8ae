// Copies of many kilobytes, in pieces that the C library copies with vector instructions. From about two
// kilobytes on it copies with a string instruction instead, which some processors run an order of
// magnitude slower when the source and the target are not aligned alike (a 400 KB copy: 11 us or 140 us,
// depending on the two addresses alone).
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstring>

namespace krx::platform {

// Largest piece handed to memcpy at once.
inline constexpr std::size_t copy_piece_bytes = 2048;

// As memcpy: the two ranges do not overlap.
inline void copy_bytes(void* to, const void* from, std::size_t size) noexcept {
    auto* target = static_cast<unsigned char*>(to);
    const auto* source = static_cast<const unsigned char*>(from);
    while (size > copy_piece_bytes) {
        std::memcpy(target, source, copy_piece_bytes);
        target += copy_piece_bytes;
        source += copy_piece_bytes;
        size -= copy_piece_bytes;
    }
    if (size)
        std::memcpy(target, source, size);
}

// As bytes.insert(bytes.end(), from, from + size) for a vector of bytes that does not hold `from`; grows
// as insert does (and throws as it does, before anything is appended).
template <class Bytes>
void append_bytes(Bytes& bytes, const void* from, std::size_t size) {
    using byte = typename Bytes::value_type;
    static_assert(sizeof(byte) == 1);
    const auto* source = static_cast<const byte*>(from);
    if (size > copy_piece_bytes && bytes.capacity() - bytes.size() < size)
        bytes.reserve(std::max(bytes.size() + size, 2 * bytes.capacity()));
    while (size > copy_piece_bytes) {
        bytes.insert(bytes.end(), source, source + copy_piece_bytes);
        source += copy_piece_bytes;
        size -= copy_piece_bytes;
    }
    bytes.insert(bytes.end(), source, source + size);
}

} // namespace krx::platform
