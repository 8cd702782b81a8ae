// A client of the running server that drives the SNMP modem driver's manager through the object service,
// as the console does.
//
//   mib_device_server_client NAME backup           prints BackupService of the manager in hex
//   mib_device_server_client NAME restore HEX      RestoreService from the bytes; prints "ok"
//   mib_device_server_client NAME backup-all       prints BackupServices (every module) in hex
//   mib_device_server_client NAME restore-all HEX  RestoreServices from the bytes; prints "ok"
//   mib_device_server_client NAME save             ISnmpManager::Save; prints "ok"
//   mib_device_server_client NAME declare ADDRESS  ISnmpManager::DeclareModem of a QX520L at the dotted
//                                                  address, then the unit's Refresh; prints "ok"
//   mib_device_server_client NAME activate         IObjectService::Activate (forced); prints "ok"
//   mib_device_server_client NAME records          prints the driver's event records, one a line:
//                                                  "parameters|alarm HEX SOURCE sid|nosid"
//
// A failed step prints "failed <step> <hr> <error description>" on standard error, status 1.
#include <client/ryn_client.h>
#include <MibDevice/mib_device.h>
#include <naming/mib_device_interfaces.h>
#include <system/object_service.h>

#include <krx/testing/com_client.h>
#include <krx/com/ptr.h>
#include <win/moniker.h>
#include <win/objbase.h>
#include <win/oleauto.h>
#include <win/servprov.h>
#include <win/text.h>

#include <cstdio>
#include <string>
#include <vector>

using krx::com::com_ptr;
using krx::testing::fail;

namespace {

using mibdevice::alarm_status_changed_event;
using mibdevice::parameters_changed_event;

int records(IServiceProvider& services) {
    return ryn_client::for_each_event(services, [&](const _EVENT& event) {
        const bool parameters = IsEqualGUID(event.Kind, parameters_changed_event);
        if (parameters || IsEqualGUID(event.Kind, alarm_status_changed_event)) {
            std::printf("%s %s %s %s\n", parameters ? "parameters" : "alarm",
                        krx::testing::to_hex(event.Data, event.Size).c_str(),
                        event.Source && *event.Source ? krx::platform::to_utf8(event.Source).c_str() : "-",
                        event.Sid && event.SidSize ? "sid" : "nosid");
        }
    });
}

} // namespace

int main(int argc, char** argv) {
    const std::string command = argc > 2 ? argv[2] : "";
    const bool restoring = command == "restore" || command == "restore-all";
    const bool with_argument = argc == 4 && (restoring || command == "declare");
    const bool without = argc == 3 && (command == "backup" || command == "backup-all" || command == "save" ||
                                       command == "records" || command == "activate" ||
                                       command == "deactivate" || command == "settings");
    if (!with_argument && !without) {
        std::fprintf(stderr, "usage: mib_device_server_client NAME backup|backup-all|save|records|activate|"
                             "deactivate|settings|restore HEX|restore-all HEX|declare ADDRESS\n");
        return 2;
    }
    const std::u16string name = krx::platform::to_utf16(argv[1]);
    com_ptr<IObjectService> service;
    com_ptr<IServiceProvider> services;
    if (const int failed = ryn_client::connect(name, service, services))
        return failed;
    if (command == "records")
        return records(*services);
    if (command == "activate") {
        if (HRESULT hr = service->Activate(TRUE); FAILED(hr))
            return fail("Activate", hr);
        std::printf("ok\n");
        return 0;
    }
    if (command == "deactivate") {
        if (HRESULT hr = service->Deactivate(); FAILED(hr))
            return fail("Deactivate", hr);
        std::printf("ok\n");
        return 0;
    }
    if (command == "settings") {
        com_ptr<ISnmpManager> manager;
        if (HRESULT hr = services->QueryService(CLSID_MibDeviceManager, IID_ISnmpManager, manager.put_void());
            FAILED(hr))
            return fail("QueryService ISnmpManager", hr);
        SNMP_MANAGER_DATA data{};
        if (HRESULT hr = manager->ReadSettings(&data); FAILED(hr))
            return fail("ReadSettings", hr);
        CoTaskMemFree(data.Text1);
        CoTaskMemFree(data.Text2);
        std::printf("%ld\n", static_cast<long>(data.StatusPollInterval));
        return 0;
    }
    if (command == "save") {
        com_ptr<ISnmpManager> manager;
        if (HRESULT hr = services->QueryService(CLSID_MibDeviceManager, IID_ISnmpManager, manager.put_void());
            FAILED(hr))
            return fail("QueryService ISnmpManager", hr);
        if (HRESULT hr = manager->Save(); FAILED(hr))
            return fail("Save", hr);
        std::printf("ok\n");
        return 0;
    }
    if (command == "declare") {
        const auto address = krx::testing::address_of(argv[3]);
        if (!address)
            return fail("address", E_INVALIDARG);
        com_ptr<ISnmpManager> snmp;
        if (HRESULT hr = services->QueryService(CLSID_MibDeviceManager, IID_ISnmpManager, snmp.put_void());
            FAILED(hr))
            return fail("QueryService ISnmpManager", hr);
        com_ptr<ISnmpUnit> unit;
        if (HRESULT hr = snmp->DeclareModem(2, *address, 0, unit.put()); FAILED(hr))
            return fail("DeclareModem", hr);
        if (HRESULT hr = unit->Refresh(); FAILED(hr))
            return fail("Refresh", hr);
        std::printf("ok\n");
        return 0;
    }
    com_ptr<IUnknown> manager;
    if (HRESULT hr = services->QueryService(CLSID_MibDeviceManager, IID_IUnknown, manager.put_void());
        FAILED(hr))
        return fail("QueryService", hr);
    return ryn_client::backup_command(*service, manager.get(), command, restoring ? argv[3] : "");
}
