#include <xolm/config/config_version.h>

#include <xolm/core/command_socket.h>
#include <xolm/unit/reply_reader.h>

#include <array>

namespace tarnwick::configuration {

std::uint32_t read_version_reply(std::span<const std::uint8_t> reply) {
    mcm::reply_reader reader(reply);
    if (reader.remaining() != 1)
        throw generic_error(u"Malformed response.");
    const std::span<const std::uint8_t> payload = reader.next();
    if (payload.size() != 5)
        throw unsupported_command_error();
    return std::uint32_t{payload[1]} * 65536 + payload[3];
}

std::uint32_t query_version(std::uint32_t unit_address) {
    // One 'C' datagram of one block: command 24, no payload.
    std::array<std::uint8_t, 128> buffer{0x00, 'C', 1, version_command, 0, 0};
    mcm::command_socket socket;
    socket.open(unit_address);
    const std::size_t length = socket.exchange(buffer.data(), 6, buffer.size());
    try {
        return read_version_reply(std::span(buffer.data(), length));
    } catch (const unsupported_command_error&) {
        return unknown_version;
    }
}

} // namespace tarnwick::configuration
