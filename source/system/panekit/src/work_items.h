// The notify window through which any thread has a work item run on the UI thread.
#pragma once

namespace panekit {

// Creates the notify window on the calling thread (once); a failure is not reported: work items then fail.
void create_notify_window();

} // namespace panekit
