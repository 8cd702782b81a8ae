// Thread priorities as Linux nice values, relative to the nice value the process started with.
#pragma once

#include <win/types.h>

namespace krx::platform::kernel {

// The nice value for a THREAD_PRIORITY_* value; false for any other value.
bool nice_for_priority(int priority, int& nice);
// Sets the nice value of a thread of this process; 0 or an errno value.
int set_thread_nice(DWORD thread_id, int nice);
// New threads inherit their creator's nice value; threads of this layer start at normal priority instead.
void reset_inherited_priority();

} // namespace krx::platform::kernel
