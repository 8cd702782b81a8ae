#include <redundancy/link_messages.h>

#include <cstring>

namespace ryn {

void put_u16(std::vector<std::byte>& out, std::uint16_t value) {
    out.push_back(static_cast<std::byte>(value));
    out.push_back(static_cast<std::byte>(value >> 8));
}

void put_u32(std::vector<std::byte>& out, std::uint32_t value) {
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<std::byte>(value >> (8 * i)));
}

void put_u64(std::vector<std::byte>& out, std::uint64_t value) {
    put_u32(out, static_cast<std::uint32_t>(value));
    put_u32(out, static_cast<std::uint32_t>(value >> 32));
}

void put_guid(std::vector<std::byte>& out, const GUID& value) {
    put_u32(out, value.Data1);
    put_u16(out, value.Data2);
    put_u16(out, value.Data3);
    for (unsigned char b : value.Data4)
        out.push_back(static_cast<std::byte>(b));
}

std::uint32_t get_u32(const std::byte* p) noexcept {
    std::uint32_t value = 0;
    for (int i = 3; i >= 0; --i)
        value = (value << 8) | std::to_integer<std::uint32_t>(p[i]);
    return value;
}

std::uint64_t get_u64(const std::byte* p) noexcept {
    return get_u32(p) | (static_cast<std::uint64_t>(get_u32(p + 4)) << 32);
}

namespace {

std::uint16_t get_u16(const std::byte* p) noexcept {
    return static_cast<std::uint16_t>(std::to_integer<std::uint16_t>(p[0]) |
                                      (std::to_integer<std::uint16_t>(p[1]) << 8));
}

GUID get_guid(const std::byte* p) noexcept {
    GUID value{};
    value.Data1 = get_u32(p);
    value.Data2 = get_u16(p + 4);
    value.Data3 = get_u16(p + 6);
    std::memcpy(value.Data4, p + 8, 8);
    return value;
}

} // namespace

std::vector<std::byte> make_status_message(std::span<const std::byte, status_payload_size> payload) {
    std::vector<std::byte> out;
    out.reserve(status_message_size);
    put_u32(out, status_message_type);
    put_u32(out, message_kind_word);
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
}

std::optional<std::uint32_t> message_type(std::span<const std::byte> datagram) noexcept {
    if (datagram.size() < message_header_size || get_u32(datagram.data() + 4) != message_kind_word)
        return std::nullopt;
    return get_u32(datagram.data());
}

std::optional<updates_message> parse_updates_message(std::span<const std::byte> datagram) {
    if (datagram.size() < updates_header_size || datagram.size() > max_updates_message_size)
        return std::nullopt;
    updates_message message;
    message.first = get_u64(datagram.data() + 8);
    const std::uint32_t count = get_u32(datagram.data() + 16);
    std::size_t at = updates_header_size;
    for (std::uint32_t i = 0; i < count; ++i) {
        if (datagram.size() - at < update_record_header_size)
            return std::nullopt;
        redundant_update record;
        record.module = get_guid(datagram.data() + at);
        const std::size_t length = get_u16(datagram.data() + at + 16);
        at += update_record_header_size;
        if (datagram.size() - at < length)
            return std::nullopt;
        record.data.assign(datagram.begin() + static_cast<std::ptrdiff_t>(at),
                           datagram.begin() + static_cast<std::ptrdiff_t>(at + length));
        at += length;
        message.records.push_back(std::move(record));
    }
    return message;
}

} // namespace ryn
