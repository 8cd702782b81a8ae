#include <xolm/units/rt3180_registration.h>

#include <xolm/unit/datagram_writer.h>
#include <xolm/unit/errors.h>

#include <foundation/error.h>
#include <win/text.h>

#include <string_view>

namespace pel::rt3180 {

namespace {

enum : std::uint8_t {
    acknowledge_command = 16,
    mac_command = 28,
    heartbeat_command = 27,
    auto_home_command = 31,
    alarm_mask_command = 20,
    identity_command = 11,
};

constexpr std::size_t name_block_size = 28;
constexpr std::size_t name_size = 24;
constexpr std::size_t max_name_characters = 25;

// The next reply block's payload; the reply moves past it.
std::span<const std::uint8_t> next_block(std::span<const std::uint8_t>& reply, std::int32_t& remaining) {
    if (remaining <= 0)
        throw generic_error(u"unexpected response count processing registration");
    --remaining;
    if (reply.size() < 2)
        throw tarnwick::mcm::buffer_overflow();
    const std::size_t length = tarnwick::mcm::load_u16(reply.data());
    if (reply.size() - 2 < length)
        throw tarnwick::mcm::buffer_overflow();
    const auto block = reply.subspan(2, length);
    reply = reply.subspan(2 + length);
    return block;
}

} // namespace

void write_registration_request(tarnwick::mcm::datagram& request, const registration_settings& settings) {
    tarnwick::mcm::datagram_writer writer(request, tarnwick::mcm::unicast_request);
    if (settings.acknowledge)
        tarnwick::mcm::block_writer(writer, acknowledge_command);
    tarnwick::mcm::block_writer(writer, mac_command);
    {
        tarnwick::mcm::block_writer block(writer, heartbeat_command);
        block.write_u8(static_cast<std::uint8_t>(settings.heartbeat_interval_ms / 250));
    }
    {
        tarnwick::mcm::block_writer block(writer, auto_home_command);
        block.write_u32(settings.auto_home_timeout_ms / 1000);
    }
    {
        tarnwick::mcm::block_writer block(writer, alarm_mask_command);
        block.write_u8(0x00);
        block.write_u8(settings.unlock_alarm_mask ? 0x0F : 0x00);
    }
    tarnwick::mcm::block_writer(writer, identity_command);
    writer.finish();
}

std::u16string read_registration_reply(std::span<const std::uint8_t> reply, bool acknowledge,
                                       registration_reply_handler& handler) {
    if (reply.size() < 3)
        throw tarnwick::mcm::buffer_overflow();
    if (reply[0] != 0x00)
        throw generic_error(u"unexpected reserved data");
    if (reply[1] != 'D')
        throw generic_error(u"unexpected response type");
    std::int32_t remaining = reply[2];
    reply = reply.subspan(3);

    if (acknowledge)
        next_block(reply, remaining);
    const auto mac = next_block(reply, remaining);
    if (mac.size() == 6)
        handler.mac_address(mac.first<6>());
    next_block(reply, remaining);
    handler.heartbeat_set();
    next_block(reply, remaining);
    next_block(reply, remaining);
    const auto name = next_block(reply, remaining);
    if (name.size() < name_block_size)
        throw tarnwick::mcm::buffer_overflow();
    return reported_name(name.first<name_size>());
}

std::u16string reported_name(std::span<const std::uint8_t, 24> bytes) {
    std::size_t length = bytes.size();
    while (length > 0 && (bytes[length - 1] == ' ' || bytes[length - 1] == 0))
        --length;
    std::u16string name =
        krx::platform::to_utf16(std::string_view(reinterpret_cast<const char*>(bytes.data()), length));
    if (name.size() > max_name_characters)
        name.resize(max_name_characters);
    return name;
}

} // namespace pel::rt3180
