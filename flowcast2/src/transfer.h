// One whole transfer as the entry points run it: the engine built, its channel opened, run and closed on
// every path, and its failures turned into flowcast2::error. Tests call these with a clock of their own.
#pragma once

#include "timing.h"

#include <flowcast2/flowcast2.h>

namespace flow_cast {

void run_put(unsigned unit_address, unsigned rate, const char* remote_name, flowcast2::input& source,
             flowcast2::progress* observer, HANDLE cancel_event, timing& clock);
void run_get(unsigned unit_address, unsigned rate, const char* remote_name, flowcast2::output& sink,
             flowcast2::progress* observer, HANDLE cancel_event, timing& clock);

// The class of an engine failure's reason.
enum flowcast2::error::code translate(std::int32_t code);

} // namespace flow_cast
