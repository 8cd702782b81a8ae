// Reading the primitive encodings of saved state from a COM stream: little-endian integers of 1, 2, 4 and
// 8 bytes and counted wide strings (a 16-bit character count, then that many UTF-16 code units).
//
// A stream that fails throws com::error with its HRESULT and the thread's error information; a stream that
// ends before a fixed-size item is complete throws com::error STG_E_INCOMPLETE without information; no
// stream at all throws bad_pointer. The position after a failure is wherever the stream left it, so
// callers abandon the whole record.
//
//     com::stream_reader in(stream);
//     std::uint32_t version = in.read_u32();
//     WCHAR name[260];
//     in.read_string(name);
#pragma once

#include <win/objidl.h>
#include <win/types.h>

#include <cstdint>

namespace com {

// One Read call for count bytes; the count that came.
ULONG stream_read(ISequentialStream* stream, void* buffer, ULONG count);
// One Read call that must bring all count bytes.
void stream_read_exact(ISequentialStream* stream, void* buffer, ULONG count);

std::uint8_t stream_read_u8(ISequentialStream* stream);
std::uint16_t stream_read_u16(ISequentialStream* stream);
std::uint32_t stream_read_u32(ISequentialStream* stream);
std::uint64_t stream_read_u64(ISequentialStream* stream);

// A counted string into a buffer of 260 characters, terminated after its characters. A count of 260 or
// more is refused once it has been read, with io::overflow (the count sign-extended from 16 bits, 261),
// as io::binary::input::read_string does; the buffer then holds an empty text.
void stream_read_string(ISequentialStream* stream, WCHAR (&buffer)[260]);

// The functions above over one stream that it does not own.
class stream_reader {
public:
    stream_reader() noexcept = default;
    explicit stream_reader(ISequentialStream* stream) noexcept : m_stream(stream) {}

    ISequentialStream* stream() const noexcept { return m_stream; }

    ULONG read(void* buffer, ULONG count) { return stream_read(m_stream, buffer, count); }
    void read_exact(void* buffer, ULONG count) { stream_read_exact(m_stream, buffer, count); }
    std::uint8_t read_u8() { return stream_read_u8(m_stream); }
    std::uint16_t read_u16() { return stream_read_u16(m_stream); }
    std::uint32_t read_u32() { return stream_read_u32(m_stream); }
    std::uint64_t read_u64() { return stream_read_u64(m_stream); }
    void read_string(WCHAR (&buffer)[260]) { stream_read_string(m_stream, buffer); }

private:
    ISequentialStream* m_stream = nullptr;
};

} // namespace com
