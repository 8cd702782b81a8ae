#include <modulekit/binary_output.h>

#include <bit>
#include <cstring>
#include <limits>

namespace io::binary {

namespace {

constexpr std::size_t max_string_count = 0xFFFF;

std::uint32_t clamp32(std::size_t count) noexcept {
    return count > std::numeric_limits<std::uint32_t>::max() ? std::numeric_limits<std::uint32_t>::max()
                                                             : static_cast<std::uint32_t>(count);
}

} // namespace

void output::fail(std::size_t count) const {
    throw overflow(clamp32(count), clamp32(remaining()));
}

void output::write(const void* source, std::size_t count) {
    require(count);
    if (count != 0)
        std::memcpy(m_cursor, source, count);
    m_cursor += count;
}

void write_string(output& out, const WCHAR* text) {
    std::size_t length = 0;
    if (text)
        while (text[length])
            ++length;
    if (length > max_string_count)
        throw overflow(clamp32(length), max_string_count);

    out << static_cast<std::uint16_t>(length);
    if constexpr (std::endian::native == std::endian::little) {
        out.write(text, 2 * length);
    } else {
        out.require(2 * length);
        for (std::size_t i = 0; i < length; ++i)
            out << static_cast<std::uint16_t>(text[i]);
    }
}

} // namespace io::binary
