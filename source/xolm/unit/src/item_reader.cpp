#include <xolm/unit/item_reader.h>

#include <foundation/io/errors.h>

namespace tarnwick::mcm {

namespace {

constexpr std::uint8_t long_length = 0x80;

} // namespace

item_reader::item_reader(std::span<const std::uint8_t> payload) : m_rest(payload) {
    const std::span<const std::uint8_t> header = take(4);
    m_code = static_cast<std::uint16_t>(header[0] << 8 | header[1]);
    m_header_byte = header[2];
    m_item_count = header[3];
}

std::span<const std::uint8_t> item_reader::take(std::size_t count) {
    if (count > m_rest.size())
        throw io::underflow(static_cast<std::uint32_t>(count), static_cast<std::uint32_t>(m_rest.size()));
    const std::span<const std::uint8_t> taken = m_rest.first(count);
    m_rest = m_rest.subspan(count);
    return taken;
}

identity_item item_reader::next() {
    identity_item item;
    item.type = take(1)[0];
    std::size_t length = take(1)[0];
    if (length & long_length)
        length = (length & ~std::size_t{long_length}) << 8 | take(1)[0];
    item.value = take(length);
    return item;
}

} // namespace tarnwick::mcm
