// Linked into every program of the sanitizer build.
//
// The leak checker that runs at exit scans each dynamic thread-local block of a loaded module. To size a
// block that did not come from its own allocator, the runtime of this compiler guesses from the block's
// address: a block that starts 16 bytes past a page boundary is taken to be preceded by a header of an old
// C library, and the 16 bytes before it are read as a start and a size. Blocks of 48 bytes or less come
// from the sanitizer's own heap with a 16-byte chunk header in front of them, so one such block in 64 sits
// at that address, and the checker then scans from a nonsense start and crashes after the program has
// passed. Blocks allocated by the dynamic loader are roots for the checker anyway, so it loses nothing by
// not tracking them.
extern "C" const char* __asan_default_options() {
    return "intercept_tls_get_addr=0";
}
