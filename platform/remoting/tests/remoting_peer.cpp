// The other process of the remoting tests.
//
//   krxremoting_peer server [every-user]
//                                      serves the test classes at its endpoint (open to every user when
//                                      asked), prints the endpoint path, and runs until its input ends
//   krxremoting_peer client ENDPOINT   takes objects of the server there and a sink of its own into the
//                                      server, prints "holding", and waits to be killed
//   krxremoting_peer activate          activates the test server as a local server, makes an object of
//                                      it, prints "activated <hr>", and holds both until its input ends
#include "test_objects.h"

#include <krx/com/ptr.h>
#include <krx/remoting/remoting.h>
#include <win/objbase.h>

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>

using krx::com::com_ptr;

namespace {

int serve(krx::remoting::peers who) {
    krx::remoting::testing::register_test_classes();
    HRESULT hr = krx::remoting::listen(who);
    if (FAILED(hr)) {
        std::fprintf(stderr, "listen failed: 0x%08X\n", static_cast<unsigned>(hr));
        return 1;
    }
    std::cout << krx::remoting::endpoint_path() << std::endl;
    char buffer[256];
    while (::read(0, buffer, sizeof buffer) > 0) {
    }
    return 0;
}

int hold(const std::string& endpoint) {
    test_interfaces_register_interfaces();
    com_ptr<IClassFactory> factory;
    com_ptr<ITestServer> server;
    HRESULT hr =
        krx::remoting::get_class_object(endpoint, CLSID_TestServer, IID_IClassFactory, factory.put_void());
    if (SUCCEEDED(hr))
        hr = factory->CreateInstance(nullptr, IID_ITestServer, server.put_void());
    com_ptr<ITestArgs> objects[3];
    for (auto& object : objects) {
        if (SUCCEEDED(hr))
            hr = server->NewObject(object.put());
    }
    com_ptr<ITestSink> sink = com_ptr<ITestSink>::attach(krx::remoting::testing::recording_sink::make());
    if (SUCCEEDED(hr))
        hr = server->Advise(sink.get());
    if (FAILED(hr)) {
        std::fprintf(stderr, "client failed: 0x%08X\n", static_cast<unsigned>(hr));
        return 1;
    }
    std::cout << "holding" << std::endl;
    for (;;)
        ::pause();
}

// Activates the test server as a local server (started on demand for this user), says how that went, and
// holds it until its input ends.
int activate() {
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    test_interfaces_register_interfaces();
    com_ptr<ITestServer> server;
    HRESULT hr =
        CoCreateInstance(CLSID_TestServer, nullptr, CLSCTX_LOCAL_SERVER, IID_ITestServer, server.put_void());
    com_ptr<ITestArgs> object;
    if (SUCCEEDED(hr))
        hr = server->NewObject(object.put());
    std::printf("activated 0x%08X\n", static_cast<unsigned>(hr));
    std::fflush(stdout);
    char buffer[256];
    while (::read(0, buffer, sizeof buffer) > 0) {
    }
    object.reset();
    server.reset();
    CoUninitialize();
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 2 && std::strcmp(argv[1], "server") == 0)
        return serve(krx::remoting::peers::own_user);
    if (argc == 3 && std::strcmp(argv[1], "server") == 0 && std::strcmp(argv[2], "every-user") == 0)
        return serve(krx::remoting::peers::every_user);
    if (argc == 3 && std::strcmp(argv[1], "client") == 0)
        return hold(argv[2]);
    if (argc == 2 && std::strcmp(argv[1], "activate") == 0)
        return activate();
    std::fprintf(stderr, "usage: krxremoting_peer server [every-user] | client ENDPOINT | activate\n");
    return 2;
}
