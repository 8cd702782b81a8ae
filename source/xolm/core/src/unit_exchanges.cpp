#include <xolm/core/unit_exchanges.h>

#include <xolm/core/command_socket.h>
#include <xolm/unit/datagram_writer.h>
#include <xolm/unit/errors.h>

#include <foundation/error.h>

#include <algorithm>

namespace tarnwick {

namespace mcm {

void transact(std::uint32_t unit, datagram& request) {
    command_socket socket;
    socket.open(unit);
    // The socket reports a reply longer than the room as buffer_overflow and closes when it goes.
    socket.exchange(request);
}

} // namespace mcm

namespace {

constexpr std::uint8_t read_parameter_group = 8;

// Takes count bytes from the front of rest; buffer_overflow when they are not there.
std::span<const std::uint8_t> take(std::span<const std::uint8_t>& rest, std::size_t count) {
    if (rest.size() < count)
        throw mcm::buffer_overflow();
    const auto taken = rest.first(count);
    rest = rest.subspan(count);
    return taken;
}

void query(std::uint32_t unit, std::uint8_t selector, std::span<const std::uint8_t> ids,
           const group_decoder& decode) {
    mcm::datagram request(mcm::buffer_pool::process().acquire());
    {
        mcm::datagram_writer writer(request, mcm::unicast_request);
        for (const std::uint8_t id : ids) {
            mcm::block_writer block(writer, read_parameter_group);
            block.write_u8(selector);
            block.write_u8(id);
        }
        writer.finish();
    }
    mcm::transact(unit, request);

    std::span<const std::uint8_t> rest = request.bytes();
    if (take(rest, 1)[0] != 0x00)
        throw generic_error(u"unexpected reserved byte");
    if (take(rest, 1)[0] != 'D')
        throw generic_error(u"unexpected packet type");
    const std::uint8_t count = take(rest, 1)[0];
    for (std::uint8_t i = 0; i < count; ++i) {
        const auto length = take(rest, 2);
        decode(take(rest, mcm::load_u16(length.data())));
    }
}

} // namespace

void query_parameter_groups(std::uint32_t unit, std::uint8_t selector, const std::array<std::uint8_t, 5>& ids,
                            const group_decoder& decode) {
    query(unit, selector, ids, decode);
}

void query_parameter_groups(std::uint32_t unit, std::uint8_t selector, const std::array<std::uint8_t, 4>& ids,
                            const group_decoder& decode) {
    query(unit, selector, ids, decode);
}

void query_parameter_groups(std::uint32_t unit, std::uint8_t selector, std::span<const std::uint8_t> ids,
                            const group_decoder& decode) {
    query(unit, selector, ids, decode);
}

void decode_reported_group(std::size_t filler, std::uint8_t group, std::span<const std::uint8_t> report,
                           const group_decoder& decode) {
    std::array<std::uint8_t, mcm::buffer_pool::default_block_size - mcm::buffer_pool::block_header> record;
    const std::size_t size = 3 + filler + report.size();
    if (size > record.size())
        throw mcm::buffer_overflow();
    record[0] = group;
    record[1] = 0x00;
    record[2] = 0x00;
    std::fill_n(record.begin() + 3, filler, 0xFF);
    std::copy(report.begin(), report.end(), record.begin() + 3 + static_cast<std::ptrdiff_t>(filler));
    decode(std::span<const std::uint8_t>(record.data(), size));
}

void expect_reply_block(reply_count& count, std::span<const std::uint8_t>& reply) {
    if (!count.expected)
        return;
    if (count.remaining <= 0)
        throw generic_error(u"unexpected response count processing registration");
    --count.remaining;
    const auto length = take(reply, 2);
    take(reply, mcm::load_u16(length.data()));
}

void check_registration_reply(std::span<const std::uint8_t> reply, bool registration_asked) {
    if (take(reply, 1)[0] != 0x00)
        throw generic_error(u"unexpected reserved data");
    if (take(reply, 1)[0] != 'D')
        throw generic_error(u"unexpected response type");
    reply_count count{take(reply, 1)[0], registration_asked};
    expect_reply_block(count, reply);
}

} // namespace tarnwick
