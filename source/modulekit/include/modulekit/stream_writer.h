// Writing the primitive encodings of saved state to a COM stream: little-endian integers of 1, 2, 4 and 8
// bytes and counted wide strings (a 16-bit character count, then that many UTF-16 code units, no
// terminator; a null string is count 0).
//
// A stream that fails throws com::error with its HRESULT and the thread's error information; a stream that
// takes fewer bytes than an item needs throws com::error STG_E_MEDIUMFULL without information; no stream
// at all throws bad_pointer before anything is written.
//
//     com::stream_writer out(stream);
//     out.write_u32(version);
//     out.write_string(name);
#pragma once

#include <krx/platform/copy_bytes.h>
#include <win/objidl.h>
#include <win/types.h>

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace com {

// Longest string a 16-bit count can announce.
inline constexpr std::uint32_t max_counted_string = 0xFFFF;

// One Write call for count bytes; the count taken.
ULONG stream_write(ISequentialStream* stream, const void* buffer, ULONG count);
// One Write call that must take all count bytes.
void stream_write_exact(ISequentialStream* stream, const void* buffer, ULONG count);

void stream_write_u8(ISequentialStream* stream, std::uint8_t value);
void stream_write_u16(ISequentialStream* stream, std::uint16_t value);
void stream_write_u32(ISequentialStream* stream, std::uint32_t value);
void stream_write_u64(ISequentialStream* stream, std::uint64_t value);

// The count, then the characters. A string longer than max_counted_string is refused with io::overflow
// (its length, max_counted_string) before anything is written: a cut count would make every later field
// of the record be read from the wrong place.
void stream_write_string(ISequentialStream* stream, const WCHAR* text);

// The functions above over one stream that it does not own.
class stream_writer {
public:
    stream_writer() noexcept = default;
    explicit stream_writer(IStream* stream) noexcept : m_stream(stream) {}

    IStream* stream() const noexcept { return m_stream; }

    ULONG write(const void* buffer, ULONG count) { return stream_write(m_stream, buffer, count); }
    void write_exact(const void* buffer, ULONG count) { stream_write_exact(m_stream, buffer, count); }
    void write_u8(std::uint8_t value) { stream_write_u8(m_stream, value); }
    void write_u16(std::uint16_t value) { stream_write_u16(m_stream, value); }
    void write_u32(std::uint32_t value) { stream_write_u32(m_stream, value); }
    void write_u64(std::uint64_t value) { stream_write_u64(m_stream, value); }
    void write_string(const WCHAR* text) { stream_write_string(m_stream, text); }

private:
    IStream* m_stream = nullptr;
};

// The encodings of stream_writer gathered in memory and handed to the stream in one Write by flush(), so
// that the fields of a record cost no call on the stream each: the stream receives byte for byte what the
// same stream_writer calls would have written. A string too long for its count is refused as there,
// before any of it is held. flush() fails as stream_write_exact does (and as bad_pointer without a
// stream); what was held is dropped either way. Nothing is written when the object goes.
class record_writer {
public:
    explicit record_writer(ISequentialStream* stream) noexcept : m_stream(stream) {}
    record_writer(const record_writer&) = delete;
    record_writer& operator=(const record_writer&) = delete;

    void write_exact(const void* buffer, ULONG count) { copy_short(room(count), buffer, count); }
    void write_u8(std::uint8_t value) { *room(1) = value; }
    void write_u16(std::uint16_t value) { put(value); }
    void write_u32(std::uint32_t value) { put(value); }
    void write_u64(std::uint64_t value) { put(value); }
    void write_string(const WCHAR* text);
    // As write_string(text.c_str()): the characters before the first NUL.
    void write_string(const std::u16string& text) {
        // The first NUL is looked for four characters at a time within the known length.
        const char16_t* units = text.data();
        const std::size_t size = text.size();
        std::size_t length = 0;
        for (; length + 4 <= size; length += 4) {
            std::uint64_t word;
            std::memcpy(&word, units + length, sizeof word);
            if ((word - 0x0001000100010001ull) & ~word & 0x8000800080008000ull)
                break;
        }
        while (length < size && units[length])
            ++length;
        write_counted(units, length);
    }

    // Bytes held since the last flush().
    std::size_t held() const noexcept { return m_used; }
    void flush();

private:
    // count bytes at the end of what is held, counted in it; the room grows (and may throw) before any.
    unsigned char* room(std::size_t count) {
        if (m_bytes.size() - m_used < count)
            grow(count);
        unsigned char* at = m_bytes.data() + m_used;
        m_used += count;
        return at;
    }
    void grow(std::size_t count);
    [[noreturn]] static void refuse_length(std::size_t length);

    void write_counted(const WCHAR* text, std::size_t length) {
        if (length > max_counted_string)
            refuse_length(length);
        unsigned char* to = room(2 + 2 * length);
        store(to, static_cast<std::uint16_t>(length));
        if constexpr (std::endian::native == std::endian::little) {
            copy_short(to + 2, text, 2 * length);
        } else {
            for (std::size_t i = 0; i < length; ++i)
                store(to + 2 + 2 * i, static_cast<std::uint16_t>(text[i]));
        }
    }

    // A copy of a few bytes without a call: two overlapping moves of the size class's width.
    static void copy_short(unsigned char* to, const void* data, std::size_t count) noexcept {
        const auto* from = static_cast<const unsigned char*>(data);
        if (count >= 16) {
            if (count > 32) {
                krx::platform::copy_bytes(to, from, count);
                return;
            }
            std::memcpy(to, from, 16);
            std::memcpy(to + count - 16, from + count - 16, 16);
        } else if (count >= 8) {
            std::memcpy(to, from, 8);
            std::memcpy(to + count - 8, from + count - 8, 8);
        } else if (count >= 4) {
            std::memcpy(to, from, 4);
            std::memcpy(to + count - 4, from + count - 4, 4);
        } else if (count) {
            to[0] = from[0];
            to[count / 2] = from[count / 2];
            to[count - 1] = from[count - 1];
        }
    }

    template <class T>
    static void store(unsigned char* to, T value) noexcept {
        if constexpr (std::endian::native == std::endian::little) {
            std::memcpy(to, &value, sizeof(T));
        } else {
            for (std::size_t i = 0; i < sizeof(T); ++i)
                to[i] = static_cast<unsigned char>(value >> (8 * i));
        }
    }

    template <class T>
    void put(T value) {
        store(room(sizeof(T)), value);
    }

    ISequentialStream* m_stream;
    std::vector<unsigned char> m_bytes; // the room; the first m_used bytes are held
    std::size_t m_used = 0;
};

} // namespace com
