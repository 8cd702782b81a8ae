// A client of the running server that drives an RT3180A unit and its modems through the object service:
//
//   mib_device_rt3180a_client NAME ADDRESS
//
// declares an RT3180A at the dotted address, advises sinks on the alarm events of the unit and its
// demodulator, refreshes the unit and the demodulator, reads the counts, writes the unit's settings and
// circuit ID, reads the modulator's state and sets the demodulator's MaskUnlockAlarm. Prints one line per
// step:
//   count UNIT DEMODULATOR / props NAME READ WRITE / written / modulator NAME on UNIT CARRIER /
//   masked UNIT DEMODULATOR / heard alarms0|nothing / destroyed
// A failed step prints "failed <step> <hr> <error description>" on standard error, status 1.
#include "unit_client.h"

#include <MibDevice/mib_device.h>
#include <Network/network_shared.h>
#include <system/krx.h>
#include <system/object_service.h>

#include <krx/com/ptr.h>
#include <krx/testing/eventually.h>
#include <win/combaseapi.h>
#include <win/moniker.h>
#include <win/objbase.h>
#include <win/ocidl.h>
#include <win/servprov.h>
#include <win/text.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using krx::com::com_ptr;
using namespace mib_device_client;

namespace {

void run(IServiceProvider& services, ULONG address) {
    com_ptr<ISnmpManager> manager;
    check("QueryService ISnmpManager",
          services.QueryService(manager_class, IID_ISnmpManager, manager.put_void()));
    com_ptr<ISnmpUnit> declared;
    check("DeclareModem", manager->DeclareModem(5, address, 0, declared.put()));
    com_ptr<IRt3180AUnit> unit;
    check("QueryInterface IRt3180AUnit", declared->QueryInterface(IID_IRt3180AUnit, unit.put_void()));

    com_ptr<IContainer> container;
    check("QueryInterface IContainer", unit->QueryInterface(IID_IContainer, container.put_void()));
    com_ptr<IEnumUnknown> children;
    check("EnumContained", container->EnumContained(children.put()));
    com_ptr<IUnknown> first, second;
    ULONG fetched = 0;
    check("Next", children->Next(1, first.put(), &fetched));
    check("Next", children->Next(1, second.put(), &fetched));
    com_ptr<IRt3180AModulator> modulator;
    check("QueryInterface IRt3180AModulator",
          first->QueryInterface(IID_IRt3180AModulator, modulator.put_void()));
    com_ptr<IRt3180ADemodulator> demodulator;
    check("QueryInterface IRt3180ADemodulator",
          second->QueryInterface(IID_IRt3180ADemodulator, demodulator.put_void()));

    // Never destroyed: the server's last release of a sink may arrive after main returns.
    static sink& unit_heard = *new sink(false);
    static sink& demodulator_heard = *new sink(false);
    advise(unit.get(), IID_IAlarmStatusEvents, static_cast<ISnmpUnitEvents*>(&unit_heard));
    advise(demodulator.get(), IID_IAlarmStatusEvents, static_cast<ISnmpUnitEvents*>(&demodulator_heard));

    check("Refresh", unit->Refresh());
    check("Refresh", demodulator->Refresh());
    std::printf("count %d %d\n", static_cast<int>(count_of(unit.get())),
                static_cast<int>(count_of(demodulator.get())));

    RT3180_unit_props props{const_cast<LPWSTR>(u"Hub west"), 0, const_cast<LPWSTR>(u"tundra"),
                            const_cast<LPWSTR>(u"harvest")};
    check("WriteProps", unit->WriteProps(&props));
    RT3180_unit_props read{};
    check("ReadProps", unit->ReadProps(&read));
    std::printf("props %s %s %s\n", narrow(read.Name).c_str(), narrow(read.ReadCommunity).c_str(),
                narrow(read.WriteCommunity).c_str());
    CoTaskMemFree(read.Name);
    CoTaskMemFree(read.ReadCommunity);
    CoTaskMemFree(read.WriteCommunity);

    RT3180A_unit_variables variables{};
    check("ReadVariables", unit->ReadVariables(&variables));
    std::memcpy(variables.unitCircuitID, "LINK", 4);
    check("WriteVariables", unit->WriteVariables(&variables));
    std::printf("written\n");

    RT3180_modulator_info info{};
    check("ReadInfo", modulator->ReadInfo(&info));
    std::printf("modulator %s on %s %d\n", narrow(info.Name).c_str(), narrow(info.UnitName).c_str(),
                static_cast<int>(info.txCarrierState));
    CoTaskMemFree(info.Name);
    CoTaskMemFree(info.UnitName);

    RT3180_demodulator_props mask{const_cast<LPWSTR>(u"Demodulator"), 1};
    check("WriteProps", demodulator->WriteProps(&mask));
    std::printf("masked %d %d\n", static_cast<int>(count_of(unit.get())),
                static_cast<int>(count_of(demodulator.get())));
    std::printf("heard %s\n", demodulator_heard.heard_event("alarms0") && unit_heard.heard_event("alarms1")
                                  ? "alarms0"
                                  : "nothing");

    check("Destroy", unit->Destroy());
    std::printf("destroyed\n");
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: mib_device_rt3180a_client NAME ADDRESS\n");
        return 2;
    }
    const auto address = krx::testing::address_of(argv[2]);
    if (!address) {
        std::fprintf(stderr, "mib_device_rt3180a_client: bad address %s\n", argv[2]);
        return 2;
    }
    return krx::testing::run_steps([&] {
        check("CoInitializeEx", CoInitializeEx(nullptr, COINIT_MULTITHREADED));
        run(*krx::testing::services_of(krx::platform::to_utf16(argv[1])), *address);
    });
}
