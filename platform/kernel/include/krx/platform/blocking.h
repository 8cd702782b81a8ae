// Tells the thread pool that the calling thread may block, so that queued items do not wait behind it.
#pragma once

namespace krx::platform {

// Marks a stretch in which the calling thread may block outside the waits of this layer (a socket, a pipe,
// a process). On a thread-pool thread the pool may start another thread for queued items meanwhile;
// elsewhere it does nothing. Nests; only the outermost region counts.
class blocking_region {
public:
    blocking_region();
    ~blocking_region();
    blocking_region(const blocking_region&) = delete;
    blocking_region& operator=(const blocking_region&) = delete;
};

} // namespace krx::platform
