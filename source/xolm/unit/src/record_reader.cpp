#include <xolm/unit/record_reader.h>

namespace tarnwick::mcm {

namespace {

constexpr std::size_t header_size = 3;

std::span<const std::uint8_t> checked_header(std::span<const std::uint8_t> reply) {
    if (reply.size() < header_size || reply[0] != 0x00 || reply[1] != multicast_reply)
        throw invalid_response();
    return reply;
}

} // namespace

record_reader::record_reader(std::span<const std::uint8_t> reply)
    : m_cursor(checked_header(reply).subspan(header_size)), m_records(reply[2]) {
    if (m_records > 0)
        open_record();
}

void record_reader::open_record() {
    m_items = m_cursor.read_u8();
    --m_records;
}

std::span<const std::uint8_t> record_reader::next() {
    while (m_items == 0) {
        if (m_records == 0)
            return {};
        open_record();
    }
    const std::uint16_t length = m_cursor.read_u16();
    const std::span<const std::uint8_t> item = m_cursor.take(length);
    --m_items;
    return item;
}

} // namespace tarnwick::mcm
