#include "qx_alarms.h"

#include "snmp_object.h"

#include <cstring>

namespace mibdevice {

qx_alarm_counts qx_roll_up(std::int32_t unit_alarm, std::int32_t tx_alarm, std::int32_t& rx_alarm,
                           bool mask_unlock) {
    if (mask_unlock && rx_alarm == 1)
        rx_alarm = 0;
    qx_alarm_counts counts{tx_alarm != 0 ? 1 : 0, rx_alarm != 0 ? 1 : 0, unit_alarm != 0 ? 1 : 0};
    LONG unit = counts.unit;
    merge_alarm_count(unit, counts.modulator);
    merge_alarm_count(unit, counts.demodulator);
    counts.unit = unit;
    return counts;
}

namespace {

void put(std::uint8_t*& at, std::int32_t value) {
    std::memcpy(at, &value, 4);
    at += 4;
}

} // namespace

std::optional<std::size_t> qx_alarm_payload(std::uint8_t (&buffer)[qx_alarm_payload_max], UNIT_TYPE type,
                                            std::int32_t old_count, std::int32_t new_count,
                                            const qx_status_fields& before, const qx_status_fields& now) {
    std::uint8_t* at = buffer;
    put(at, 0);
    put(at, static_cast<std::int32_t>(type));
    put(at, old_count);
    put(at, new_count);
    bool changed = old_count != new_count;
    for (std::size_t i = 0; i < now.size(); ++i) {
        if (before[i] == now[i]) {
            *at++ = 0;
            continue;
        }
        *at++ = 1;
        put(at, now[i]);
        changed = true;
    }
    if (!changed)
        return std::nullopt;
    return static_cast<std::size_t>(at - buffer);
}

} // namespace mibdevice
