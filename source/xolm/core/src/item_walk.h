// The items of an 'I' datagram, read within the datagram: after 0x00 'I' a big-endian u16 code, a header
// byte and an item count, then items of [type][length][value]. A length byte with its top bit set is the
// high byte (its low 7 bits) of a two-byte length. io::underflow when bytes are missing.
#pragma once

#include <foundation/io/errors.h>

#include <cstddef>
#include <cstdint>
#include <span>

namespace tarnwick::detail {

class item_walk {
public:
    struct item {
        std::uint8_t type = 0;
        std::span<const std::uint8_t> value;
    };

    // From the datagram's code (after its two header bytes).
    explicit item_walk(std::span<const std::uint8_t> payload) : m_rest(payload) {
        const std::span<const std::uint8_t> header = take(4);
        m_code = static_cast<std::uint16_t>(header[0] << 8 | header[1]);
        m_count = header[3];
    }

    std::uint16_t code() const noexcept { return m_code; }
    std::uint8_t count() const noexcept { return m_count; }

    // The next item; the caller counts the items.
    item next() {
        item out;
        out.type = take(1)[0];
        std::size_t length = take(1)[0];
        if (length & 0x80)
            length = (length & 0x7F) << 8 | take(1)[0];
        out.value = take(length);
        return out;
    }

    static void require(std::span<const std::uint8_t> value, std::size_t size) {
        if (value.size() < size)
            throw io::underflow(static_cast<std::uint32_t>(size), static_cast<std::uint32_t>(value.size()));
    }

private:
    std::span<const std::uint8_t> take(std::size_t count) {
        require(m_rest, count);
        const std::span<const std::uint8_t> taken = m_rest.first(count);
        m_rest = m_rest.subspan(count);
        return taken;
    }

    std::span<const std::uint8_t> m_rest;
    std::uint16_t m_code = 0;
    std::uint8_t m_count = 0;
};

inline std::uint32_t big_endian_32(const std::uint8_t* at) noexcept {
    return std::uint32_t{at[0]} << 24 | std::uint32_t{at[1]} << 16 | std::uint32_t{at[2]} << 8 | at[3];
}

} // namespace tarnwick::detail
