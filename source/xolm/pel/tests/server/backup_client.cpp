// A client of the running server that backs up and restores the equipment manager through the object
// service, as the console does.
//
//   pel_backup_client NAME backup           prints the bytes of BackupService for the manager in hex
//   pel_backup_client NAME restore HEX      RestoreService for the manager from the bytes; prints "ok"
//   pel_backup_client NAME backup-all       prints the bytes of BackupServices in hex
//   pel_backup_client NAME restore-all HEX  RestoreServices from the bytes; prints "ok"
//   pel_backup_client NAME activate         activates the server (IObjectService::Activate); prints "ok"
//   pel_backup_client NAME deactivate       deactivates the server; prints "ok"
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

namespace {

// {C17921FF-7C61-4108-B818-8D8A830B133D}: the equipment manager, a service of the server.
constexpr CLSID manager_class = {
    0xC17921FF, 0x7C61, 0x4108, {0xB8, 0x18, 0x8D, 0x8A, 0x83, 0x0B, 0x13, 0x3D}};

} // namespace

int main(int argc, char** argv) {
    const bool with_bytes =
        argc == 4 && (std::strcmp(argv[2], "restore") == 0 || std::strcmp(argv[2], "restore-all") == 0);
    const bool without =
        argc == 3 && (std::strcmp(argv[2], "backup") == 0 || std::strcmp(argv[2], "backup-all") == 0);
    const bool switching =
        argc == 3 && (std::strcmp(argv[2], "activate") == 0 || std::strcmp(argv[2], "deactivate") == 0);
    if (!with_bytes && !without && !switching) {
        std::fprintf(stderr, "usage: pel_backup_client NAME backup|backup-all|restore HEX|restore-all HEX|"
                             "activate|deactivate\n");
        return 2;
    }
    if (HRESULT hr = CoInitializeEx(nullptr, COINIT_MULTITHREADED); FAILED(hr))
        return fail("CoInitializeEx", hr);
    const std::u16string name = krx::platform::to_utf16(argv[1]);
    com_ptr<IObjectService> service;
    std::string step;
    if (HRESULT hr = krx::testing::bind_name(name, service, &step); FAILED(hr))
        return fail(step, hr);
    const std::string command = argv[2];
    if (switching) {
        if (HRESULT hr = command == "activate" ? service->Activate(FALSE) : service->Deactivate(); FAILED(hr))
            return fail(command.c_str(), hr);
        std::printf("ok\n");
        return 0;
    }
    com_ptr<IServiceProvider> services;
    if (HRESULT hr = service->QueryInterface(IID_IServiceProvider, services.put_void()); FAILED(hr))
        return fail("QueryInterface", hr);
    com_ptr<IUnknown> manager;
    if (HRESULT hr = services->QueryService(manager_class, IID_IUnknown, manager.put_void()); FAILED(hr))
        return fail("QueryService", hr);

    com_ptr<IStream> stream;
    if (with_bytes) {
        if (!stream_of_hex(argv[3], stream))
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
