// The alarm roll-up of the QX410L, QX410I and QX530 (one alarm code field per object) and the payload of
// their status scope: the unit's status fields unitStatus and unitAlarm before and after a poll.
#pragma once

#include "event_records.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

namespace mibdevice {

// Own counts after a decode; the unit's is its fault with the modem's counts merged once.
struct qx_alarm_counts {
    std::int32_t modulator;
    std::int32_t demodulator;
    std::int32_t unit;
};

// A non-zero code counts one alarm. With mask_unlock set, a cached rxAlarm of 1 ("Demodulator unlocked")
// becomes 0 first.
qx_alarm_counts qx_roll_up(std::int32_t unit_alarm, std::int32_t tx_alarm, std::int32_t& rx_alarm,
                           bool mask_unlock);

// unitStatus and unitAlarm, as the status scope snapshots them.
using qx_status_fields = std::array<std::int32_t, 2>;

inline constexpr std::size_t qx_alarm_payload_max = 512;

// The "SNMP Modem Alarm Status Changed" payload of a status scope: device index 0, the model code, the count
// before and after, then per status field a presence byte and the new value when it changed. Its size, or
// nothing when neither the count nor a field changed (no record is written then).
std::optional<std::size_t> qx_alarm_payload(std::uint8_t (&buffer)[qx_alarm_payload_max], UNIT_TYPE type,
                                            std::int32_t old_count, std::int32_t new_count,
                                            const qx_status_fields& before, const qx_status_fields& now);

} // namespace mibdevice
