// A write cursor over a byte buffer the caller owns, the twin of io::binary::input: datagrams and
// redundancy messages are built with it and read back with the input range. Every write first checks that
// its bytes fit and otherwise throws io::overflow (requested, bytes left) without writing or moving.
// Multi-byte values are little-endian and need no alignment.
//
//     unsigned char datagram[512];
//     io::binary::output out(datagram, sizeof datagram);
//     out << std::uint32_t{sequence};
//     io::binary::write_string(out, name);
#pragma once

#include <foundation/io/errors.h>
#include <win/types.h>

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace io::binary {

class output {
public:
    output(void* data, std::size_t size) noexcept
        : m_begin(static_cast<unsigned char*>(data)), m_cursor(m_begin), m_end(m_begin + size) {}

    unsigned char* begin() const noexcept { return m_begin; }
    // The next byte to write; cursor() - begin() bytes are written.
    unsigned char* cursor() const noexcept { return m_cursor; }
    unsigned char* end() const noexcept { return m_end; }
    std::size_t remaining() const noexcept { return static_cast<std::size_t>(m_end - m_cursor); }

    // io::overflow(count, bytes left) when fewer than count bytes remain (an exact fit is allowed).
    void require(std::size_t count) const {
        if (remaining() < count)
            fail(count);
    }

    // Copies count bytes at the cursor and moves past them; nothing at all when they do not all fit.
    void write(const void* source, std::size_t count);

private:
    [[noreturn]] void fail(std::size_t count) const;

    unsigned char* m_begin;
    unsigned char* m_cursor;
    unsigned char* m_end;
};

// An integer of 1, 2, 4 or 8 bytes, little-endian.
template <class T>
requires std::integral<T> &&(!std::same_as<T, bool>)output& operator<<(output& out, T value) {
    using U = std::make_unsigned_t<T>;
    unsigned char bytes[sizeof(T)];
    for (std::size_t i = 0; i < sizeof(T); ++i)
        bytes[i] = static_cast<unsigned char>(static_cast<U>(value) >> (8 * i));
    out.write(bytes, sizeof bytes);
    return out;
}

// A counted string: a 16-bit character count, then that many UTF-16 code units, no terminator; null writes
// count 0. Fewer than 2 bytes left: io::overflow(2, bytes left) and nothing written; no room for the
// characters: io::overflow(bytes needed, bytes left) with the count already written. A string of more than
// 65,535 characters is refused with io::overflow(its length, 65535) before anything is written, since its
// count could not say where the next field begins.
void write_string(output& out, const WCHAR* text);

} // namespace io::binary
