// Local times of the console and UTC. The zone is the process's (TZ), by its rules at the date converted,
// so a zone without daylight saving shifts by its one offset and one with it by the offset of that day.
#pragma once

#include <win/time.h>

namespace ryn_ui {

// The local time of a UTC time; the time itself when it is out of range.
SYSTEMTIME local_from_utc(const SYSTEMTIME& utc);
// The UTC time of a local time; a local time that a change of offset skips or repeats is taken as the C
// library's mktime takes it.
SYSTEMTIME utc_from_local(const SYSTEMTIME& local);
// The start of the current local day, as UTC.
SYSTEMTIME local_midnight_as_utc();

} // namespace ryn_ui
