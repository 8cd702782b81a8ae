// A client of the running server that backs up and restores one service through the object service, as the
// console does.
//
//   onchannel_server_client NAME CLASS backup           prints BackupService of the class's service in hex
//   onchannel_server_client NAME CLASS restore HEX      RestoreService from the bytes; prints "ok"
//   onchannel_server_client NAME CLASS restore-all HEX  RestoreServices from the bytes; prints "ok"
//   onchannel_server_client NAME CLASS backup-all       prints BackupServices in hex
//
// A failed step prints "failed <step> <hr> <error description>" on standard error, status 1.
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
    com_ptr<IUnknown> manager;
    if (const int failed = ryn_client::service_of(*service, service_class, manager))
        return failed;
    return ryn_client::backup_command(*service, manager.get(), command, with_bytes ? argv[4] : "");
}
