// Whether interfaces can pass between processes, asked in a process that describes none itself.
//
//   ryn_interface_probe IID...   prints "<IID> yes" or "<IID> no" for each
#include <krx/remoting/remoting.h>
#include <win/objbase.h>
#include <win/text.h>

#include <cstdio>

int main(int argc, char** argv) {
    if (FAILED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)))
        return 1;
    for (int i = 1; i < argc; ++i) {
        IID iid{};
        if (FAILED(CLSIDFromString(krx::platform::to_utf16(argv[i]).c_str(), &iid))) {
            std::fprintf(stderr, "not an IID: %s\n", argv[i]);
            return 2;
        }
        std::printf("%s %s\n", argv[i], krx::remoting::can_marshal(iid) ? "yes" : "no");
    }
    return 0;
}
