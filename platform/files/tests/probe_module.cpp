// A module for the library tests: two exports, one of them giving an address inside the module.
extern "C" int krx_probe_answer() {
    return 42;
}

extern "C" const void* krx_probe_marker() {
    static const int marker = 0;
    return &marker;
}

// A small thread-local block: a loader without room left in static storage allocates it on first use.
extern "C" void* krx_probe_thread_slot() {
    thread_local long slot[2];
    return slot;
}
