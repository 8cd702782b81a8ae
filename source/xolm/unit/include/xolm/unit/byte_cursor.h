// Bounded reads over datagram bytes. A reply cursor throws invalid_response, a cursor over a datagram the
// server built itself throws buffer_overflow, instead of reading past the end.
#pragma once

#include <xolm/unit/errors.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

namespace tarnwick::mcm {

template <class Error>
class byte_cursor {
public:
    explicit byte_cursor(std::span<const std::uint8_t> bytes) noexcept : m_rest(bytes) {}

    std::uint8_t read_u8() { return *take(1).data(); }
    // Network order.
    std::uint16_t read_u16() {
        const std::uint8_t* at = take(2).data();
        return static_cast<std::uint16_t>(at[0] << 8 | at[1]);
    }
    std::uint32_t read_u32() {
        const std::uint32_t high = read_u16();
        return high << 16 | read_u16();
    }
    // As stored in memory.
    std::uint16_t read_u16_as_stored() {
        std::uint16_t value;
        std::memcpy(&value, take(2).data(), 2);
        return value;
    }
    std::uint32_t read_u32_as_stored() {
        std::uint32_t value;
        std::memcpy(&value, take(4).data(), 4);
        return value;
    }
    // The next count bytes.
    std::span<const std::uint8_t> take(std::size_t count) {
        if (count > m_rest.size())
            throw Error();
        const std::span<const std::uint8_t> taken = m_rest.first(count);
        m_rest = m_rest.subspan(count);
        return taken;
    }

    std::span<const std::uint8_t> rest() const noexcept { return m_rest; }

private:
    std::span<const std::uint8_t> m_rest;
};

using reply_cursor = byte_cursor<invalid_response>;
using request_cursor = byte_cursor<buffer_overflow>;

} // namespace tarnwick::mcm
