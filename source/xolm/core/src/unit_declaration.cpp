#include <xolm/core/manager.h>
#include <xolm/core/model_lock.h>
#include <xolm/core/transponder.h>
#include <xolm/core/unit_declaration.h>

#include "item_walk.h"

#include <foundation/data/node_identity.h>
#include <foundation/io/text/output_stream.h>

#include <algorithm>
#include <cstddef>

namespace tarnwick {

namespace {

enum item_type : std::uint8_t { address_item = 1, network_item = 3 };

constexpr std::size_t address_item_size = 8;
constexpr std::size_t network_item_size = 2;

std::u16string dotted(std::uint32_t address) {
    WCHAR text[16];
    io::text::output_stream<WCHAR> out(text);
    out << data::ipv4_address{address};
    return std::u16string(out.begin(), out.cursor());
}

} // namespace

std::optional<unit_declaration> read_unit_declaration(std::span<const std::uint8_t> datagram) {
    detail::item_walk::require(datagram, 2);
    if (datagram[0] != 0x00 || datagram[1] != 'I')
        return std::nullopt;
    detail::item_walk items(datagram.subspan(2));
    unit_declaration unit;
    unit.code = items.code();
    bool have_address = false;
    bool have_network = false;
    for (unsigned i = 0; i < items.count(); ++i) {
        const detail::item_walk::item item = items.next();
        if (item.type == address_item) {
            detail::item_walk::require(item.value, address_item_size);
            unit.address = detail::big_endian_32(item.value.data());
            unit.subnet_mask = detail::big_endian_32(item.value.data() + 4);
            have_address = true;
        } else if (item.type == network_item) {
            detail::item_walk::require(item.value, network_item_size);
            unit.network_id = static_cast<std::uint16_t>(item.value[0] << 8 | item.value[1]);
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
