// The other process of the TLS tests.
//
//   krxremoting_tls_peer server CERT KEY CA [ADDRESS]   serves the test classes over TLS on ADDRESS
//                                             (127.0.0.2 without one) at a free port, prints the port, and
//                                             runs until its standard input ends
//   krxremoting_tls_peer client ENDPOINT      asks for a class object at ENDPOINT with this user's
//                                             settings and prints the HRESULT
#include "test_objects.h"

#include <krx/com/ptr.h>
#include <krx/remoting/remoting.h>
#include <krx/remoting/tls.h>

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>

namespace {

int serve(char** files, const char* address) {
    krx::remoting::testing::register_test_classes();
    krx::remoting::tls_settings settings{files[0], files[1], files[2], 0, address};
    std::string error;
    unsigned short port = 0;
    HRESULT hr = krx::remoting::listen_tls(settings, error, &port);
    if (FAILED(hr)) {
        std::fprintf(stderr, "listen_tls failed: 0x%08X %s\n", static_cast<unsigned>(hr), error.c_str());
        return 1;
    }
    std::cout << port << std::endl;
    char buffer[256];
    while (::read(0, buffer, sizeof buffer) > 0) {
    }
    return 0;
}

int ask(const std::string& endpoint) {
    test_interfaces_register_interfaces();
    krx::com::com_ptr<ITestArgs> args;
    HRESULT hr = krx::remoting::get_class_object(endpoint, CLSID_TestArgs, IID_ITestArgs, args.put_void());
    std::printf("0x%08X\n", static_cast<unsigned>(hr));
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if ((argc == 5 || argc == 6) && std::strcmp(argv[1], "server") == 0)
        return serve(argv + 2, argc == 6 ? argv[5] : "127.0.0.2");
    if (argc == 3 && std::strcmp(argv[1], "client") == 0)
        return ask(argv[2]);
    std::fprintf(stderr, "usage: krxremoting_tls_peer server CERT KEY CA [ADDRESS] | client ENDPOINT\n");
    return 2;
}
