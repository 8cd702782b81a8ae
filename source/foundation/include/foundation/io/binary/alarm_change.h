// The payload of an alarm change event: the unit's type, its old and new alarm state and the alarm flags
// before and after, up to 64 of each.
#pragma once

#include <foundation/io/binary/input.h>
#include <foundation/labels/enumeration.h>
#include <foundation/labels/general.h>

#include <cstddef>
#include <cstdint>

namespace io::binary {

struct alarm_change {
    static constexpr std::size_t max_flags = 64;

    enumeration<unit_type_base_traits> unit_type;
    std::int32_t old_state; // a render::alarm_state value, as stored; the payload does not vouch for it
    std::int32_t new_state;
    std::uint32_t flag_count;
    std::uint8_t old_flags[max_flags];
    std::uint8_t new_flags[max_flags];
};

// Reads the fields in payload order, each checked on its own: a short field raises io::underflow and
// leaves the fields before it read. A flag count above 64 raises io::overflow (count, 64) before any flag
// is copied, since the record has room for 64 of each.
input& operator>>(input& in, alarm_change& record);

} // namespace io::binary
