#include <modulekit/stream_writer.h>

#include <foundation/com/error.h>
#include <foundation/error.h>
#include <foundation/io/errors.h>
#include <win/error.h>

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstring>
#include <limits>
#include <vector>

namespace com {

namespace {

template <class T>
void write_number(ISequentialStream* stream, T value) {
    unsigned char bytes[sizeof(T)];
    for (std::size_t i = 0; i < sizeof bytes; ++i)
        bytes[i] = static_cast<unsigned char>(value >> (8 * i));
    stream_write_exact(stream, bytes, sizeof bytes);
}

std::uint32_t clamp32(std::size_t count) noexcept {
    return count > std::numeric_limits<std::uint32_t>::max() ? std::numeric_limits<std::uint32_t>::max()
                                                             : static_cast<std::uint32_t>(count);
}

} // namespace

ULONG stream_write(ISequentialStream* stream, const void* buffer, ULONG count) {
    if (!stream)
        throw bad_pointer();
    ULONG written = 0;
    check(stream->Write(buffer, count, &written));
    return written;
}

void stream_write_exact(ISequentialStream* stream, const void* buffer, ULONG count) {
    if (stream_write(stream, buffer, count) < count)
        raise(STG_E_MEDIUMFULL, nullptr);
}

void stream_write_u8(ISequentialStream* stream, std::uint8_t value) {
    write_number(stream, value);
}

void stream_write_u16(ISequentialStream* stream, std::uint16_t value) {
    write_number(stream, value);
}

void stream_write_u32(ISequentialStream* stream, std::uint32_t value) {
    write_number(stream, value);
}

void stream_write_u64(ISequentialStream* stream, std::uint64_t value) {
    write_number(stream, value);
}

void stream_write_string(ISequentialStream* stream, const WCHAR* text) {
    if (!stream)
        throw bad_pointer();
    std::size_t length = 0;
    if (text)
        while (text[length])
            ++length;
    if (length > max_counted_string)
        throw io::overflow(clamp32(length), max_counted_string);

    stream_write_u16(stream, static_cast<std::uint16_t>(length));
    if (length == 0)
        return;
    ULONG bytes = static_cast<ULONG>(2 * length);
    if constexpr (std::endian::native == std::endian::little) {
        stream_write_exact(stream, text, bytes);
    } else {
        std::vector<unsigned char> encoded(bytes);
        for (std::size_t i = 0; i < length; ++i) {
            encoded[2 * i] = static_cast<unsigned char>(text[i]);
            encoded[2 * i + 1] = static_cast<unsigned char>(text[i] >> 8);
        }
        stream_write_exact(stream, encoded.data(), bytes);
    }
}

void record_writer::write_string(const WCHAR* text) {
    std::size_t length = 0;
    if (text)
        while (text[length])
            ++length;
    write_counted(text, length);
}

void record_writer::refuse_length(std::size_t length) {
    throw io::overflow(clamp32(length), max_counted_string);
}

void record_writer::grow(std::size_t count) {
    constexpr std::size_t least_room = 256;
    m_bytes.resize(std::max({least_room, 2 * m_bytes.size(), m_used + count}));
}

void record_writer::flush() {
    // What is held goes, the room stays for the next record.
    struct emptied {
        std::size_t& used;
        ~emptied() { used = 0; }
    } leaving{m_used};
    if (!m_stream)
        throw bad_pointer();
    constexpr std::size_t largest_write = 1u << 30;
    for (std::size_t done = 0; done < m_used;) {
        const std::size_t size = std::min(largest_write, m_used - done);
        stream_write_exact(m_stream, m_bytes.data() + done, static_cast<ULONG>(size));
        done += size;
    }
}

} // namespace com
