#include <xolm/core/manager.h>
#include <xolm/core/model_lock.h>
#include <xolm/core/transponder.h>
#include <xolm/core/unit_declaration.h>

#include <foundation/data/node_identity.h>
#include <foundation/io/errors.h>
#include <foundation/io/text/output_stream.h>

#include <algorithm>
#include <cstddef>

namespace tarnwick {

namespace {

enum item_type : std::uint8_t { address_item = 1, network_item = 3 };

constexpr std::size_t address_item_size = 8;
constexpr std::size_t network_item_size = 2;

std::uint32_t big_endian_32(const std::uint8_t* at) noexcept {
    return std::uint32_t{at[0]} << 24 | std::uint32_t{at[1]} << 16 | std::uint32_t{at[2]} << 8 | at[3];
}

// The next count bytes of the datagram, or io::underflow.
class cursor {
public:
    explicit cursor(std::span<const std::uint8_t> bytes) noexcept : m_rest(bytes) {}

    std::span<const std::uint8_t> take(std::size_t count) {
        if (m_rest.size() < count)
            throw io::underflow(static_cast<std::uint32_t>(count), static_cast<std::uint32_t>(m_rest.size()));
        const std::span<const std::uint8_t> taken = m_rest.first(count);
        m_rest = m_rest.subspan(count);
        return taken;
    }
    std::uint8_t byte() { return take(1)[0]; }

private:
    std::span<const std::uint8_t> m_rest;
};

void require_size(std::span<const std::uint8_t> value, std::size_t size) {
    if (value.size() < size)
        throw io::underflow(static_cast<std::uint32_t>(size), static_cast<std::uint32_t>(value.size()));
}

std::u16string dotted(std::uint32_t address) {
    WCHAR text[16];
    io::text::output_stream<WCHAR> out(text);
    out << data::ipv4_address{address};
    return std::u16string(out.begin(), out.cursor());
}

} // namespace

std::optional<unit_declaration> read_unit_declaration(std::span<const std::uint8_t> datagram) {
    cursor in(datagram);
    const std::span<const std::uint8_t> header = in.take(2);
    if (header[0] != 0x00 || header[1] != 'I')
        return std::nullopt;
    unit_declaration unit;
    const std::span<const std::uint8_t> code = in.take(2);
    unit.code = static_cast<std::uint16_t>(code[0] << 8 | code[1]);
    in.byte(); // header byte, not used
    const std::uint8_t items = in.byte();
    bool have_address = false;
    bool have_network = false;
    for (unsigned i = 0; i < items; ++i) {
        const std::uint8_t type = in.byte();
        std::size_t length = in.byte();
        // A top bit marks the two-byte form: its low 7 bits are the high byte.
        if (length & 0x80)
            length = (length & 0x7F) << 8 | in.byte();
        const std::span<const std::uint8_t> value = in.take(length);
        if (type == address_item) {
            require_size(value, address_item_size);
            unit.address = big_endian_32(value.data());
            unit.subnet_mask = big_endian_32(value.data() + 4);
            have_address = true;
        } else if (type == network_item) {
            require_size(value, network_item_size);
            unit.network_id = static_cast<std::uint16_t>(value[0] << 8 | value[1]);
            have_network = true;
        }
    }
    if (!have_address || !have_network)
        return std::nullopt;
    unit.name = dotted(unit.address);
    return unit;
}

void on_unit_report(datagram_buffer& datagram) {
    const std::optional<unit_declaration> unit =
        read_unit_declaration(std::span(datagram.data(), datagram.size()));
    if (!unit || (unit->code != rt3180_unit_code && unit->code != moka_unit_code))
        return;
    {
        model_guard lock;
        const auto& networks = transponder::configured_networks();
        if (std::none_of(networks.begin(), networks.end(),
                         [&](const network_entry& e) { return e.id == unit->network_id; }))
            return;
    }
    if (manager* installed = current_manager())
        installed->declare_unit(*unit, datagram);
}

} // namespace tarnwick
