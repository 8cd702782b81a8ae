// The field tables of the driver's parameter records, without the SNMP side: each record's fields in record
// order with their kind, width, offset, identifier position and the walks that list them. Header-only and
// fixed at compile time; the driver's walkers (record_walkers.h) and the console's event renderers read the
// same tables, so that what one writes the other reads field for field.
#pragma once

#include <cstdint>

namespace mibdevice {

// Each record of the modem objects that the modem backs. The QX410L and QX410I have the same lists and
// each its own objects.
enum class record : std::uint8_t {
    qx520l_unit,
    qx520l_modulator,
    qx520l_demodulator,
    qx520l_up_converter,
    qx520l_down_converter,
    qx520i_unit,
    qx520i_modulator,
    qx520i_demodulator,
    qx410l_unit,
    qx410l_modulator,
    qx410l_demodulator,
    qx410i_unit,
    qx410i_modulator,
    qx410i_demodulator,
    rt3180_unit,
    rt3180_modulator,
    rt3180_demodulator,
    rt3180a_unit,
    rt3180a_modulator,
    rt3180a_demodulator,
    qx530_unit,
    qx530_modulator,
    qx530_demodulator,
    count
};

// One field of a record as its walkers see it.
enum class field_kind : std::uint8_t { integer, text };

// The walkers a field is listed in.
enum walker : std::uint8_t {
    full_walk = 1,   // full request and decode
    status_walk = 2, // status request and decode
    write_walk = 4,  // compare and set, change entries
    alarm_walk = 8,  // alarm snapshot and alarm entries
};

struct field_desc {
    field_kind kind;
    std::uint8_t width;
    std::uint16_t offset;
    // Position in identifiers::of(record); -1 for a field no SNMP object backs.
    std::int8_t id;
    std::uint8_t walkers;
};

// Each record's field table in record order, and the identifier list its positions refer to.
template <class Record>
struct record_traits;

} // namespace mibdevice
