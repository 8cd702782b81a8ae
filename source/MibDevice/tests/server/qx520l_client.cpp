// A client of the running server that drives a QX520L unit through the object service, as the console does:
//
//   mib_device_qx520l_client NAME ADDRESS
//
// declares a QX520L at the dotted address, advises two sinks on the unit's ISnmpUnitEvents (the second fails
// every call) and one on its IAlarmStatusEvents, refreshes it twice, writes and reads its settings, writes
// its circuit ID, holds its modulator, gives the unit a mask so that it becomes a node of its subnet, tries
// to destroy it there, destroys the subnet, destroys the unit and asks the modulator for its unit. Prints one
// line per step:
//   faults TEXT / count N / props NAME READ WRITE RADIO / written / modulator NAME on UNIT /
//   failing dropped|called / subnet ADDRESS/MASK nodes N / refused 0xHR TEXT / left / destroyed /
//   unit 0xHR / refreshed N / alarms EVENT...
// A failed step prints "failed <step> <hr> <error description>" on standard error, status 1.
#include "unit_client.h"

#include <MibDevice/mib_device.h>
#include <Network/network_shared.h>
#include <subnet/subnet.h>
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

#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using krx::com::com_ptr;
using namespace mib_device_client;
using krx::testing::dotted;

namespace {

// The subnet of the unit's interface once it has one (or none after a minute); with want_none, null once it
// has none.
com_ptr<IIpSubnet> subnet_of(IIpInterface& iface, bool want_none) {
    com_ptr<IIpSubnet> subnet;
    krx::testing::eventually([&] {
        subnet.reset();
        check("GetSubnet", iface.GetSubnet(subnet.put()));
        return static_cast<bool>(subnet) != want_none;
    });
    return subnet;
}

void run(IServiceProvider& services, ULONG address) {
    com_ptr<ISnmpManager> manager;
    check("QueryService ISnmpManager",
          services.QueryService(manager_class, IID_ISnmpManager, manager.put_void()));
    com_ptr<ISnmpUnit> declared;
    check("DeclareModem", manager->DeclareModem(2, address, 0, declared.put()));
    com_ptr<IQx520LUnit> unit;
    check("QueryInterface IQx520LUnit", declared->QueryInterface(IID_IQx520LUnit, unit.put_void()));

    // Never destroyed: the server's last release of a sink may arrive after main returns.
    static sink& heard = *new sink(false);
    static sink& failing = *new sink(true);
    advise(unit.get(), IID_ISnmpUnitEvents, static_cast<ISnmpUnitEvents*>(&heard));
    advise(unit.get(), IID_IAlarmStatusEvents, static_cast<ISnmpUnitEvents*>(&heard));
    advise(unit.get(), IID_ISnmpUnitEvents, static_cast<ISnmpUnitEvents*>(&failing));

    check("Refresh", unit->Refresh());
    heard.wait_for(1);
    check("Refresh", unit->Refresh());
    QX520L_unit_variables variables{};
    check("ReadVariables", unit->ReadVariables(&variables));
    std::printf("faults %s\n", std::string(variables.unitFaults, strnlen(variables.unitFaults, 5)).c_str());
    com_ptr<IAlarmStatus> status;
    check("QueryInterface IAlarmStatus", unit->QueryInterface(IID_IAlarmStatus, status.put_void()));
    LONG count = 0;
    check("GetAlarmCount", status->GetAlarmCount(&count));
    std::printf("count %d\n", static_cast<int>(count));

    QX520L_unit_props props{const_cast<LPWSTR>(u"Hub east"), 0, const_cast<LPWSTR>(u"tundra"),
                            const_cast<LPWSTR>(u"harvest"), 0};
    check("WriteProps", unit->WriteProps(&props));
    QX520L_unit_props read{};
    check("ReadProps", unit->ReadProps(&read));
    std::printf("props %s %s %s %d\n", narrow(read.Name).c_str(), narrow(read.ReadCommunity).c_str(),
                narrow(read.WriteCommunity).c_str(), static_cast<int>(read.EnableRadio));
    CoTaskMemFree(read.Name);
    CoTaskMemFree(read.ReadCommunity);
    CoTaskMemFree(read.WriteCommunity);

    std::memcpy(variables.circuitID, "LINK", 4);
    check("WriteVariables", unit->WriteVariables(&variables));
    std::printf("written\n");

    com_ptr<IContainer> container;
    check("QueryInterface IContainer", unit->QueryInterface(IID_IContainer, container.put_void()));
    com_ptr<IEnumUnknown> children;
    check("EnumContained", container->EnumContained(children.put()));
    com_ptr<IUnknown> first;
    ULONG fetched = 0;
    check("Next", children->Next(1, first.put(), &fetched));
    com_ptr<IQx520LModulator> modulator;
    check("QueryInterface IQx520LModulator",
          first->QueryInterface(IID_IQx520LModulator, modulator.put_void()));
    QX520L_modulator_info info{};
    check("ReadInfo", modulator->ReadInfo(&info));
    std::printf("modulator %s on %s\n", narrow(info.Name).c_str(), narrow(info.UnitName).c_str());
    CoTaskMemFree(info.Name);
    CoTaskMemFree(info.UnitName);

    // The failing sink heard the first events and then no more: a later refresh reaches only the other.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const std::size_t failing_before = failing.wait_for(0).size();
    const std::size_t heard_before = heard.wait_for(0).size();
    check("Refresh", unit->Refresh());
    heard.wait_for(heard_before + 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    std::printf("failing %s\n",
                failing_before >= 1 && failing.wait_for(0).size() == failing_before ? "dropped" : "called");

    // Given a mask, the unit becomes a node of its subnet, which the subnet service makes for it; while it is
    // one, Destroy is refused. The subnet's own Destroy lets it go.
    props.Mask = 0xFF000000;
    check("WriteProps", unit->WriteProps(&props));
    com_ptr<IIpInterface> iface;
    check("QueryInterface IIpInterface", unit->QueryInterface(IID_IIpInterface, iface.put_void()));
    const com_ptr<IIpSubnet> subnet = subnet_of(*iface, false);
    if (!subnet)
        check("subnet", E_FAIL);
    FULL_IP_ADDRESS range{};
    check("GetAddress", subnet->GetAddress(&range));
    com_ptr<IEnumUnknown> nodes;
    check("EnumNodes", subnet->EnumNodes(nodes.put()));
    std::size_t node_count = 0;
    for (;;) {
        com_ptr<IUnknown> node;
        if (nodes->Next(1, node.put(), nullptr) != S_OK)
            break;
        com_ptr<IUnknown> identity;
        check("QueryInterface IUnknown", node->QueryInterface(IID_IUnknown, identity.put_void()));
        com_ptr<IUnknown> own;
        check("QueryInterface IUnknown", unit->QueryInterface(IID_IUnknown, own.put_void()));
        if (identity.get() == own.get())
            ++node_count;
    }
    std::printf("subnet %s/%s nodes %zu\n", dotted(range.Address).c_str(), dotted(range.Mask).c_str(),
                node_count);
    const HRESULT refused = unit->Destroy();
    std::printf("refused 0x%08X %s\n", static_cast<unsigned>(refused),
                krx::testing::error_description().c_str());
    com_ptr<IManagedSubnet> managed;
    check("QueryInterface IManagedSubnet", subnet->QueryInterface(IID_IManagedSubnet, managed.put_void()));
    check("Destroy subnet", managed->Destroy());
    if (subnet_of(*iface, true))
        check("left", E_FAIL);
    std::printf("left\n");

    check("Destroy", unit->Destroy());
    std::printf("destroyed\n");
    com_ptr<IQx520LUnit> back;
    std::printf("unit 0x%08X\n", static_cast<unsigned>(modulator->GetUnit(back.put())));

    // The refreshes (the start's status poll, three Refresh calls, the write) and the distinct count changes
    // (a status poll and a Refresh that overlap may both announce the first one).
    std::size_t refreshed = 0;
    std::string alarms;
    for (const auto& event : heard.wait_for(0)) {
        if (event == "refreshed")
            ++refreshed;
        else if (alarms.find(" " + event) == std::string::npos)
            alarms += " " + event;
    }
    std::printf("refreshed %s\nalarms%s\n", refreshed >= 4 ? "4 or more" : std::to_string(refreshed).c_str(),
                alarms.c_str());
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: mib_device_qx520l_client NAME ADDRESS\n");
        return 2;
    }
    const auto address = krx::testing::address_of(argv[2]);
    if (!address) {
        std::fprintf(stderr, "mib_device_qx520l_client: bad address %s\n", argv[2]);
        return 2;
    }
    return krx::testing::run_steps([&] {
        check("CoInitializeEx", CoInitializeEx(nullptr, COINIT_MULTITHREADED));
        run(*krx::testing::services_of(krx::platform::to_utf16(argv[1])), *address);
    });
}
