#include <xolm/unit/reply_reader.h>

#include <xolm/unit/datagram_writer.h>
#include <xolm/unit/errors.h>

namespace tarnwick::mcm {

reply_reader::reply_reader(std::span<const std::uint8_t> reply) : m_remaining(0) {
    if (reply.size() < 3 || reply[0] != 0x00 || reply[1] != unicast_reply)
        throw invalid_response();
    m_remaining = reply[2];
    m_rest = reply.subspan(3);
}

std::span<const std::uint8_t> reply_reader::next() {
    if (m_remaining == 0)
        return {};
    if (m_rest.size() < 2)
        throw invalid_response();
    const std::size_t length = load_u16(m_rest.data());
    if (m_rest.size() - 2 < length)
        throw invalid_response();
    const std::span<const std::uint8_t> item = m_rest.subspan(2, length);
    m_rest = m_rest.subspan(2 + length);
    --m_remaining;
    return item;
}

} // namespace tarnwick::mcm
