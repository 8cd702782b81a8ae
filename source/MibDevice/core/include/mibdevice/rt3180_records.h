// The RT3180 and RT3180A records' field tables (rt3180_fields.h) checked against the identifier lists the
// models build, for the walkers of record_walkers.h.
#pragma once

#include <mibdevice/identifiers.h>
#include <mibdevice/rt3180_fields.h>
#include <mibdevice/record_walkers.h>

#include <cstddef>

namespace mibdevice {

namespace rt3180_detail {

// Each walk of the record against the identifier list the model builds for it.
template <class Record>
constexpr bool lists_match(std::size_t identifiers, std::size_t full, std::size_t status,
                           std::size_t written) {
    return walker_detail::full_ids_in_order<Record>() && walker_detail::fields_tile_record<Record>() &&
           walk_size<Record>(full_walk) == full && full == identifiers &&
           walk_size<Record>(status_walk) == status && walk_size<Record>(write_walk) == written;
}

} // namespace rt3180_detail

static_assert(rt3180_detail::lists_match<RT3180_unit_variables>(rt3180_unit::count, 77, 23, 37));
static_assert(rt3180_detail::lists_match<RT3180_modulator_variables>(rt3180_modulator::count, 28, 15, 20));
static_assert(rt3180_detail::lists_match<RT3180_demodulator_variables>(rt3180_demodulator::count, 40, 23,
                                                                       22));
static_assert(rt3180_detail::lists_match<RT3180A_unit_variables>(rt3180a_unit::count, 82, 23, 43));
static_assert(rt3180_detail::lists_match<RT3180A_modulator_variables>(rt3180a_modulator::count, 28, 15, 20));
static_assert(rt3180_detail::lists_match<RT3180A_demodulator_variables>(rt3180a_demodulator::count, 42, 25,
                                                                        22));
static_assert(walk_size<RT3180_unit_variables>(alarm_walk) == 22);
static_assert(walk_size<RT3180A_unit_variables>(alarm_walk) == 22);

} // namespace mibdevice
