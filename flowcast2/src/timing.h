// The timing transfers run on: the system's, or the one a test installed.
#pragma once

#include <flowcast2/timing.h>

namespace flow_cast {

using flowcast2::timing;

// The performance counter and the platform's waits.
timing& system_timing();
// The installed timing, or the system's.
timing& current_timing();

} // namespace flow_cast
