// A client of the running server that backs up and restores one service through the object service, as the
// console does.
//
//   onchannel_server_client NAME CLASS backup           prints BackupService of the class's service in hex
//   onchannel_server_client NAME CLASS restore HEX      RestoreService from the bytes; prints "ok"
//   onchannel_server_client NAME CLASS restore-all HEX  RestoreServices from the bytes; prints "ok"
//   onchannel_server_client NAME CLASS backup-all       prints BackupServices in hex
//
// A failed step prints "failed <step> <hr> <error description>" on standard error, status 1.
#include <system/object_service.h>

#include <krx/testing/com_client.h>
#include <krx/com/ptr.h>
#include <win/moniker.h>
#include <win/objbase.h>
#include <win/oleauto.h>
#include <win/servprov.h>
#include <win/text.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

using krx::com::com_ptr;
using krx::testing::fail;
using krx::testing::print_stream;
using krx::testing::stream_of_hex;

int main(int argc, char** argv) {
    const std::string command = argc > 3 ? argv[3] : "";
    const bool with_bytes = argc == 5 && (command == "restore" || command == "restore-all");
    const bool without = argc == 4 && (command == "backup" || command == "backup-all");
    CLSID service_class{};
    if ((!with_bytes && !without) ||
        FAILED(CLSIDFromString(krx::platform::to_utf16(argv[2]).c_str(), &service_class))) {
        std::fprintf(stderr, "usage: onchannel_server_client NAME CLASS backup|backup-all|restore HEX|"
                             "restore-all HEX\n");
        return 2;
    }
    if (HRESULT hr = CoInitializeEx(nullptr, COINIT_MULTITHREADED); FAILED(hr))
        return fail("CoInitializeEx", hr);
    const std::u16string name = krx::platform::to_utf16(argv[1]);
    com_ptr<IObjectService> service;
    std::string step;
    if (HRESULT hr = krx::testing::bind_name(name, service, &step); FAILED(hr))
        return fail(step, hr);
    com_ptr<IServiceProvider> services;
    if (HRESULT hr = service->QueryInterface(IID_IServiceProvider, services.put_void()); FAILED(hr))
        return fail("QueryInterface", hr);
    com_ptr<IUnknown> manager;
    if (HRESULT hr = services->QueryService(service_class, IID_IUnknown, manager.put_void()); FAILED(hr))
        return fail("QueryService", hr);

    com_ptr<IStream> stream;
    if (with_bytes) {
        if (!stream_of_hex(argv[4], stream))
            return fail("stream", E_INVALIDARG);
        HRESULT hr = command == "restore" ? service->RestoreService(manager.get(), stream.get())
                                          : service->RestoreServices(stream.get());
        if (FAILED(hr))
            return fail(command.c_str(), hr);
        std::printf("ok\n");
        return 0;
    }
    if (HRESULT hr = CreateStreamOnHGlobal(nullptr, TRUE, stream.put()); FAILED(hr))
        return fail("CreateStreamOnHGlobal", hr);
    HRESULT hr = command == "backup" ? service->BackupService(manager.get(), stream.get())
                                     : service->BackupServices(stream.get());
    if (FAILED(hr))
        return fail(command.c_str(), hr);
    return print_stream(stream.get());
}
