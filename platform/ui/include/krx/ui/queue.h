// What a main loop needs of the calling thread's message queue (win/winuser.h), beyond the Win32 calls.
#pragma once

#include <win/types.h>

#include <cstddef>

namespace krx::ui {

// The calling thread's queue event (the queue is made if the thread has none yet): a manual-reset event,
// signalled while messages, posted or sent, wait in the queue. A loop waits on it (or on
// krx::platform::event_poll_fd of it) and then runs the queue with run_queue(). Owned by the queue: valid
// until the thread ends; never close, set or reset it.
HANDLE queue_event();

// Runs what waits in the calling thread's queue now: the sent messages, then the posted ones, dispatching
// each to its window. Messages that arrive while it runs wait for the next call, so a window that posts to
// itself does not hold the loop here. Thread messages (WM_QUIT among them) are taken and dropped: a loop
// that stops on WM_QUIT uses GetMessageW. The number of messages run.
std::size_t run_queue();

} // namespace krx::ui
