// The in-band channel switch of a checked plan: the switch marks set on the demodulators, up to three '@'
// datagrams (the switch, the clearing of the old carrier's side, the revert of what failed), each unit's
// answer settling the entries' devices, the results into the targets, and the marks cleared again.
//
//     tarnwick::switching::run_channel_operation(*plan, *targets);
#pragma once

#include <xolm/core/model_access.h>
#include <xolm/core/switch_records.h>

namespace tarnwick::switching {

// Writes the switch mark of a demodulator (device::set_switch_value).
using switch_value_function = bool (*)(const device_key& key, std::uint8_t value) noexcept;

// The plan (checked with check_switch_request) run to its end: the entries built first (a missing switch
// face ends it before anything is sent), then every present demodulator marked 1, the phases exchanged and
// settled, the targets filled, and the marks set back to 0 also when an error ends it. Errors of the
// exchange, the records and the faces pass.
void run_channel_operation(const switch_plan& plan, switch_targets& targets, if_function if_of = rf_to_if,
                           switch_value_function mark = device::set_switch_value);

} // namespace tarnwick::switching
