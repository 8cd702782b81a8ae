// Bridges events to poll(2) for code that waits on a file descriptor and an event at once (a socket
// receive that a stop event ends).
#pragma once

#include <win/types.h>

namespace krx::platform {

// A descriptor that polls readable while the event is signalled (for an auto-reset event: may be
// signalled; consume it with WaitForSingleObject(event, 0)). -1 with ERROR_INVALID_HANDLE when the handle
// is not an event, and with ERROR_NOT_SUPPORTED for a named event (its state lives outside the process).
// The descriptor belongs to the event and stays valid while the caller holds the handle.
int event_poll_fd(HANDLE event);

} // namespace krx::platform
