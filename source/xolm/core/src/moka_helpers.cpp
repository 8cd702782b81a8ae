#include <xolm/core/moka_helpers.h>

#include "item_walk.h"

#include <foundation/error.h>

namespace tarnwick {

namespace {

enum item_type : std::uint8_t { presence_item = 0, network_item = 3, position_item = 66 };

std::int32_t value_at(std::span<const std::uint8_t> value, std::size_t index) {
    const std::size_t at = 4 * index;
    if (value.size() < at + 4)
        throw io::underflow(4, static_cast<std::uint32_t>(value.size() > at ? value.size() - at : 0));
    return static_cast<std::int32_t>(detail::big_endian_32(value.data() + at));
}

} // namespace

bool moka_report_items(moka_fields& unit, std::span<const std::uint8_t> datagram, moka_sink& events) {
    detail::item_walk::require(datagram, 2);
    detail::item_walk items(datagram.subspan(2));
    bool present = false;
    bool moved = false;
    for (unsigned i = 0; i < items.count(); ++i) {
        const detail::item_walk::item item = items.next();
        switch (item.type) {
        case presence_item:
            present = true;
            break;
        case network_item:
            detail::item_walk::require(item.value, 2);
            unit.network_id = static_cast<std::uint32_t>(item.value[0] << 8 | item.value[1]);
            break;
        case position_item: {
            const std::int32_t longitude = value_at(item.value, 0);
            const std::int32_t latitude = value_at(item.value, 1);
            const std::int32_t heading = value_at(item.value, 2);
            const std::int32_t speed = value_at(item.value, 3);
            if (longitude != unit.longitude || latitude != unit.latitude || heading != unit.heading ||
                speed != unit.speed) {
                unit.longitude = longitude;
                unit.latitude = latitude;
                unit.heading = heading;
                unit.speed = speed;
                moved = true;
            }
            break;
        }
        default:
            break;
        }
    }
    if (moved) {
        events.gps_data({unit.latitude, unit.longitude, unit.heading, unit.speed});
        events.status_changed(moka_status(unit));
    }
    return present;
}

MOKA_STATUS moka_status(const moka_fields& unit) noexcept {
    const LONG alarms = !unit.contact || unit.alarm_count < 0 ? -1 : unit.alarm_count;
    return {alarms, unit.latitude, unit.longitude, unit.heading, unit.speed};
}

void moka_write_data(const MOKA_DATA& data, moka_fields& unit, moka_sink& events) {
    if (data.IpAddress != unit.address)
        throw generic_error(u"cannot change ip address!");
    unit.name = data.Name ? std::u16string(data.Name) : std::u16string();
    unit.network_id = data.NetworkId;
    unit.subnet_mask = data.SubnetMask;
    events.data_changed(data);
    events.save();
}

} // namespace tarnwick
