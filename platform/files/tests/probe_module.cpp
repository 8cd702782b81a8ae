// A module for the library tests: its exports answer, give an address inside the module and its own handle.
#include <krx/platform/this_module.h>

extern "C" int krx_probe_answer() {
    return 42;
}

extern "C" const void* krx_probe_marker() {
    static const int marker = 0;
    return &marker;
}

extern "C" HMODULE krx_probe_own_module() {
    return krx::platform::this_module();
}

// A small thread-local block: a loader without room left in static storage allocates it on first use.
extern "C" void* krx_probe_thread_slot() {
    thread_local long slot[2];
    return slot;
}
