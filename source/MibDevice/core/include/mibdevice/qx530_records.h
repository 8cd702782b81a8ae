// The QX530 records' field tables (qx530_fields.h) checked for their walks. The unit's addresses use the
// address-aware walkers of qx410_records.h.
#pragma once

#include <mibdevice/qx410_records.h>
#include <mibdevice/qx530_fields.h>

#include <MibDevice/mib_device.h>

#include <array>
#include <cstddef>
#include <cstdint>

namespace mibdevice {

static_assert(walker_detail::full_ids_in_order<QX530_unit_variables>());
static_assert(walker_detail::full_ids_in_order<QX530_modulator_variables>());
static_assert(walker_detail::full_ids_in_order<QX530_demodulator_variables>());
static_assert(walker_detail::fields_tile_record<QX530_unit_variables>());
static_assert(walker_detail::fields_tile_record<QX530_modulator_variables>());
static_assert(walker_detail::fields_tile_record<QX530_demodulator_variables>());
static_assert(walk_size<QX530_unit_variables>(full_walk) == 37);
static_assert(walk_size<QX530_modulator_variables>(full_walk) == 16);
static_assert(walk_size<QX530_demodulator_variables>(full_walk) == 19);
static_assert(walk_size<QX530_unit_variables>(write_walk) == 28);
static_assert(walk_size<QX530_unit_variables>(status_walk) +
                  walk_size<QX530_modulator_variables>(status_walk) +
                  walk_size<QX530_demodulator_variables>(status_walk) ==
              21);

} // namespace mibdevice
