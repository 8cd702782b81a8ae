// A read cursor over bytes the caller owns, such as an event payload, which come from outside and are not
// trusted. Every read first checks that its bytes are there and otherwise throws io::underflow (requested,
// available) without moving the cursor, so a short payload ends the decoding instead of a read past it.
// Multi-byte values are little-endian and need no alignment.
//
//     io::binary::input in(payload, size);
//     std::uint32_t count;
//     in >> count;
#pragma once

#include <foundation/data/node_identity.h>
#include <foundation/io/errors.h>
#include <win/types.h>

#include <bit>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <type_traits>

namespace io::binary {

class input {
public:
    input(const void* data, std::size_t size) noexcept
        : m_begin(static_cast<const unsigned char*>(data)), m_cursor(m_begin), m_end(m_begin + size) {}

    const unsigned char* begin() const noexcept { return m_begin; }
    const unsigned char* cursor() const noexcept { return m_cursor; }
    const unsigned char* end() const noexcept { return m_end; }
    std::size_t remaining() const noexcept { return static_cast<std::size_t>(m_end - m_cursor); }

    // io::underflow(count, bytes left) when fewer than count bytes remain.
    void require(std::size_t count) const {
        if (remaining() < count)
            fail(count);
    }

    // Copies count bytes to destination and consumes them; nothing at all when they are not all there.
    void read(void* destination, std::size_t count) {
        require(count);
        if (count != 0)
            std::memcpy(destination, m_cursor, count);
        m_cursor += count;
    }

    // A counted string (16-bit count, then that many UTF-16 code units) into a buffer of 260 characters,
    // terminated after its characters. A count of 260 or more is refused after it has been consumed, with
    // io::overflow whose requested count is the stored count sign-extended from 16 bits (0xFFFF reads
    // 4294967295) and whose available count is 261.
    void read_string(WCHAR (&buffer)[260]);

private:
    [[noreturn]] void fail(std::size_t count) const;

    const unsigned char* m_begin;
    const unsigned char* m_cursor;
    const unsigned char* m_end;
};

// A flag stored inverted: the byte 0 means true.
struct inverted_flag {
    bool value;
};

// An integer of 1, 2, 4 or 8 bytes, little-endian.
template <class T>
requires std::integral<T> &&(!std::same_as<T, bool>)input& operator>>(input& in, T& value) {
    unsigned char bytes[sizeof(T)];
    in.read(bytes, sizeof(T));
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(&value, bytes, sizeof(T));
    } else {
        std::make_unsigned_t<T> v = 0;
        for (std::size_t i = sizeof(T); i-- > 0;)
            v = static_cast<std::make_unsigned_t<T>>((v << 8) | bytes[i]);
        value = static_cast<T>(v);
    }
    return in;
}

inline input& operator>>(input& in, inverted_flag& flag) {
    unsigned char byte;
    in >> byte;
    flag.value = byte == 0;
    return in;
}

// Five bytes: the unit type code, then the 32-bit address. Nothing is consumed when they are not all there.
input& operator>>(input& in, data::node_identity& node);

// A counted string of any length into a growable string, resized to exactly its characters. The count is
// consumed first; when its characters are not all there, io::underflow leaves the string as it was.
input& operator>>(input& in, std::u16string& text);

} // namespace io::binary
