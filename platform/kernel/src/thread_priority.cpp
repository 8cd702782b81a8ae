/*
 * Translates thread priorities into nice values and applies them to single threads, which works
 * because Linux keeps a nice value per thread. Everything is relative to one base, read once while
 * the process loads, so later changes to a thread's nice value do not shift the mapping.
 */
#include "thread_priority.h"

#include <win/thread.h>

#include <algorithm>
#include <cerrno>

#include <sys/resource.h>
#include <unistd.h>

namespace krx::platform::kernel {

namespace {

int process_nice() {
    static const int nice = [] {
        // -1 is a valid nice value, so only errno tells a failure, which then counts as 0.
        errno = 0;
        int value = ::getpriority(PRIO_PROCESS, static_cast<id_t>(::getpid()));
        return errno == 0 ? value : 0;
    }();
    return nice;
}

// Read at load, before any thread of the process changes its own.
[[maybe_unused]] const int process_nice_at_load = process_nice();

} // namespace

bool nice_for_priority(int priority, int& nice) {
    int offset;
    switch (priority) {
    case THREAD_PRIORITY_IDLE:
        offset = 19;
        break;
    case THREAD_PRIORITY_LOWEST:
        offset = 10;
        break;
    case THREAD_PRIORITY_BELOW_NORMAL:
        offset = 5;
        break;
    case THREAD_PRIORITY_NORMAL:
        offset = 0;
        break;
    case THREAD_PRIORITY_ABOVE_NORMAL:
        offset = -5;
        break;
    case THREAD_PRIORITY_HIGHEST:
        offset = -10;
        break;
    case THREAD_PRIORITY_TIME_CRITICAL:
        offset = -20;
        break;
    default:
        return false;
    }
    // With a base of 5, THREAD_PRIORITY_HIGHEST gives -5; with a base of 10, THREAD_PRIORITY_IDLE
    // gives 29, clamped to 19.
    nice = std::clamp(process_nice() + offset, -20, 19);
    return true;
}

int set_thread_nice(DWORD thread_id, int nice) {
    return ::setpriority(PRIO_PROCESS, static_cast<id_t>(thread_id), nice) == 0 ? 0 : errno;
}

void reset_inherited_priority() {
    errno = 0;
    // An id of 0 means the calling thread, so this must run on the new thread itself.
    int nice = ::getpriority(PRIO_PROCESS, 0);
    if (errno == 0 && nice != process_nice())
        ::setpriority(PRIO_PROCESS, 0, process_nice());
}

} // namespace krx::platform::kernel
