#include <modulekit/stream_reader.h>

#include <foundation/com/error.h>
#include <foundation/error.h>
#include <foundation/io/errors.h>
#include <win/error.h>

#include <cstddef>

namespace com {

namespace {

// Little-endian bytes into a number of N bytes.
template <class T>
T read_number(ISequentialStream* stream) {
    unsigned char bytes[sizeof(T)];
    stream_read_exact(stream, bytes, sizeof bytes);
    T value = 0;
    for (std::size_t i = sizeof bytes; i-- > 0;)
        value = static_cast<T>((value << 8) | bytes[i]);
    return value;
}

} // namespace

ULONG stream_read(ISequentialStream* stream, void* buffer, ULONG count) {
    if (!stream)
        throw bad_pointer();
    ULONG read = 0;
    check(stream->Read(buffer, count, &read));
    return read;
}

void stream_read_exact(ISequentialStream* stream, void* buffer, ULONG count) {
    // Nothing to read asks nothing of the stream: a remote stream's stub has no buffer to pass for it.
    if (count == 0 && stream)
        return;
    if (stream_read(stream, buffer, count) < count)
        raise(STG_E_INCOMPLETE, nullptr);
}

std::uint8_t stream_read_u8(ISequentialStream* stream) {
    return read_number<std::uint8_t>(stream);
}

std::uint16_t stream_read_u16(ISequentialStream* stream) {
    return read_number<std::uint16_t>(stream);
}

std::uint32_t stream_read_u32(ISequentialStream* stream) {
    return read_number<std::uint32_t>(stream);
}

std::uint64_t stream_read_u64(ISequentialStream* stream) {
    return read_number<std::uint64_t>(stream);
}

void stream_read_string(ISequentialStream* stream, WCHAR (&buffer)[260]) {
    buffer[0] = 0;
    std::uint16_t count = stream_read_u16(stream);
    if (count >= 260) {
        // Reported as the binary input range reports it: the count widened as a signed 16-bit number.
        throw io::overflow(
            static_cast<std::uint32_t>(static_cast<std::int32_t>(static_cast<std::int16_t>(count))), 261);
    }
    // Read aside, so a short stream leaves no partial text in the caller's buffer.
    unsigned char bytes[2 * 259];
    stream_read_exact(stream, bytes, 2 * ULONG{count});
    for (std::size_t i = 0; i < count; ++i)
        buffer[i] = static_cast<WCHAR>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
    buffer[count] = 0;
}

} // namespace com
