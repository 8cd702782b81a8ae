// A module for the library tests: two exports, one of them giving an address inside the module.
extern "C" int krx_probe_answer() { return 42; }

extern "C" const void* krx_probe_marker() {
    static const int marker = 0;
    return &marker;
}
