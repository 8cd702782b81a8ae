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
#include <xolm/pel_naming.h>
#include <client/ryn_client.h>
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

namespace {

// The equipment manager, a service of the server.
constexpr const CLSID& manager_class = CLSID_PelManager;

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
    com_ptr<IUnknown> manager;
    if (const int failed = ryn_client::service_of(*service, manager_class, manager))
        return failed;
    return ryn_client::backup_command(*service, manager.get(), command, with_bytes ? argv[3] : "");
}
