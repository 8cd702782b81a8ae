// A client of the running server that drives a QX410L and a QX530 unit through the object service:
//
//   mib_device_qx_client NAME QX410L-ADDRESS QX530-ADDRESS
//
// advises a sink on the manager's IP node events, declares a QX410L at the first dotted address, hears its
// unit's events, refreshes it, writes and reads its BSTR settings with three masks in turn (the IP node is
// created, changed and destroyed), writes its circuit ID, reads its modulator's state, masks its
// demodulator's unlock alarm and reboots it; then declares a QX530 at the second address, writes and reads
// its settings, writes its Gigabit Ethernet address and reboots it. Prints one line per step:
//   count UNIT / heard alarms1 refreshed / props NAME READ WRITE MASK / info NAME ADDRESS POLLING /
//   nodes created changed destroyed / written / modulator NAME on UNIT MODE / demodulator NAME MASK /
//   rebooted / qx530 NAME READ WRITE / qx530 written / qx530 rebooted / destroyed
// A failed step prints "failed <step> <hr> <error description>" on standard error, status 1.
#include "unit_client.h"

#include <MibDevice/mib_device.h>
#include <MibDevice/mib_device_qx.h>
#include <Network/network_shared.h>
#include <system/krx.h>
#include <system/object_service.h>
#include <xolm/xolm_shared.h>

#include <krx/com/bstr.h>
#include <krx/com/ptr.h>
#include <krx/testing/eventually.h>
#include <win/combaseapi.h>
#include <win/moniker.h>
#include <win/objbase.h>
#include <win/ocidl.h>
#include <win/oleauto.h>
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

// Hears the manager's IP node events, in the order they arrive.
class node_sink final : public IIpHardwareModuleEvents {
public:
    HRESULT QueryInterface(REFIID iid, void** object) override {
        if (!object)
            return E_POINTER;
        *object = nullptr;
        if (!IsEqualIID(iid, IID_IUnknown) && !IsEqualIID(iid, IID_IIpHardwareModuleEvents))
            return E_NOINTERFACE;
        *object = static_cast<IIpHardwareModuleEvents*>(this);
        return S_OK;
    }
    ULONG AddRef() override { return 2; }
    ULONG Release() override { return 1; }
    HRESULT IpNodeCreated(IIpNode*) override { return heard("created"); }
    HRESULT IpNodeDestroyed(IIpNode*) override { return heard("destroyed"); }
    HRESULT IpInterfaceChanged(IIpInterface*) override { return heard("changed"); }

    // Waits up to a minute for the next event.
    std::string next() {
        std::string e = "nothing";
        krx::testing::eventually([&] {
            std::lock_guard lock(m_lock);
            if (m_events.empty())
                return false;
            e = m_events.front();
            m_events.erase(m_events.begin());
            return true;
        });
        return e;
    }

private:
    HRESULT heard(std::string event) {
        std::lock_guard lock(m_lock);
        m_events.push_back(std::move(event));
        return S_OK;
    }
    std::mutex m_lock;
    std::vector<std::string> m_events;
};

std::string text_of(BSTR text) {
    return narrow(krx::com::bstr::attach(text).get());
}

template <class Modulator, class Demodulator>
void children(IUnknown* unit, com_ptr<Modulator>& modulator, const IID& modulator_iid,
              com_ptr<Demodulator>& demodulator, const IID& demodulator_iid) {
    com_ptr<IContainer> container;
    check("QueryInterface IContainer", unit->QueryInterface(IID_IContainer, container.put_void()));
    com_ptr<IEnumUnknown> all;
    check("EnumContained", container->EnumContained(all.put()));
    com_ptr<IUnknown> first, second;
    ULONG fetched = 0;
    check("Next", all->Next(1, first.put(), &fetched));
    check("Next", all->Next(1, second.put(), &fetched));
    check("QueryInterface modulator", first->QueryInterface(modulator_iid, modulator.put_void()));
    check("QueryInterface demodulator", second->QueryInterface(demodulator_iid, demodulator.put_void()));
}

void qx410l(ISnmpManager& manager, ULONG address, node_sink& nodes) {
    com_ptr<ISnmpUnit> declared;
    check("DeclareModem", manager.DeclareModem(6, address, 0, declared.put()));
    com_ptr<IQx410LUnit> unit;
    check("QueryInterface IQx410LUnit", declared->QueryInterface(IID_IQx410LUnit, unit.put_void()));
    com_ptr<IQx410LModulator> modulator;
    com_ptr<IQx410LDemodulator> demodulator;
    children(unit.get(), modulator, IID_IQx410LModulator, demodulator, IID_IQx410LDemodulator);

    static sink unit_heard(false);
    advise(unit.get(), IID_IAlarmStatusEvents, static_cast<ISnmpUnitEvents*>(&unit_heard));
    advise(unit.get(), IID_ISnmpUnitEvents, static_cast<ISnmpUnitEvents*>(&unit_heard));
    check("Refresh", unit->Refresh());
    std::printf("count %d\n", static_cast<int>(count_of(unit.get())));
    std::printf("heard %s %s\n", unit_heard.heard_event("alarms1") ? "alarms1" : "nothing",
                unit_heard.heard_event("refreshed") ? "refreshed" : "nothing");

    std::string seen;
    for (ULONG mask : {0xFFFFFF00u, 0xFFFF0000u, 0u}) {
        krx::com::bstr name(u"Hub west"), read(u"tundra"), write(u"harvest");
        QX_unit_props props{name.get(), mask, read.get(), write.get()};
        check("WriteProps", unit->WriteProps(&props));
        seen += " " + nodes.next();
        if (mask == 0xFFFFFF00u) {
            QX_unit_props back{};
            check("ReadProps", unit->ReadProps(&back));
            const std::string n = text_of(back.Name), r = text_of(back.ReadCommunity),
                              w = text_of(back.WriteCommunity);
            std::printf("props %s %s %s %08X\n", n.c_str(), r.c_str(), w.c_str(),
                        static_cast<unsigned>(back.Mask));
            QX_unit_info info{};
            check("ReadInfo", unit->ReadInfo(&info));
            const std::string in = text_of(info.Name);
            text_of(info.ReadCommunity);
            text_of(info.WriteCommunity);
            std::printf("info %s %08X %d\n", in.c_str(), static_cast<unsigned>(info.Address),
                        static_cast<int>(info.PollingEnabled));
        }
    }
    std::printf("nodes%s\n", seen.c_str());

    QX410L_unit_variables variables{};
    check("ReadVariables", unit->ReadVariables(&variables));
    std::memcpy(variables.circuitId, "LINK", 4);
    check("WriteVariables", unit->WriteVariables(&variables));
    std::printf("written\n");

    QX410_modulator_info info{};
    check("ReadInfo", modulator->ReadInfo(&info));
    const std::string name = text_of(info.Name), unit_name = text_of(info.UnitName);
    std::printf("modulator %s on %s %d\n", name.c_str(), unit_name.c_str(),
                static_cast<int>(info.txTransmitterMode));

    krx::com::bstr rx(u"Rx west");
    QX_demodulator_props mask{rx.get(), 1};
    check("WriteProps", demodulator->WriteProps(&mask));
    QX_demodulator_props back{};
    check("ReadProps", demodulator->ReadProps(&back));
    const std::string rx_name = text_of(back.Name);
    std::printf("demodulator %s %d\n", rx_name.c_str(), static_cast<int>(back.MaskUnlockAlarm));

    check("Reboot", unit->Reboot());
    std::printf("rebooted\n");
    check("Destroy", unit->Destroy());
}

void qx530(ISnmpManager& manager, ULONG address) {
    com_ptr<ISnmpUnit> declared;
    check("DeclareModem", manager.DeclareModem(4, address, 0, declared.put()));
    com_ptr<IQx530Unit> unit;
    check("QueryInterface IQx530Unit", declared->QueryInterface(IID_IQx530Unit, unit.put_void()));
    krx::com::bstr name(u"Ku east"), read(u"rd"), write(u"wr");
    QX_unit_props props{name.get(), 0, read.get(), write.get()};
    check("WriteProps", unit->WriteProps(&props));
    QX_unit_props back{};
    check("ReadProps", unit->ReadProps(&back));
    const std::string n = text_of(back.Name), r = text_of(back.ReadCommunity),
                      w = text_of(back.WriteCommunity);
    std::printf("qx530 %s %s %s\n", n.c_str(), r.c_str(), w.c_str());
    // Back to the modem's communities.
    krx::com::bstr tundra(u"tundra"), harvest(u"harvest");
    QX_unit_props modem{name.get(), 0, tundra.get(), harvest.get()};
    check("WriteProps", unit->WriteProps(&modem));
    QX530_unit_variables variables{};
    check("ReadVariables", unit->ReadVariables(&variables));
    variables.gigEIpAddress.Address = 0xC0A80A01;
    check("WriteVariables", unit->WriteVariables(&variables));
    std::printf("qx530 written\n");
    check("Reboot", unit->Reboot());
    std::printf("qx530 rebooted\n");
    check("Destroy", unit->Destroy());
    std::printf("destroyed\n");
}

void run(IServiceProvider& services, ULONG qx410l_address, ULONG qx530_address) {
    com_ptr<ISnmpManager> manager;
    check("QueryService ISnmpManager",
          services.QueryService(manager_class, IID_ISnmpManager, manager.put_void()));
    static node_sink nodes;
    advise(manager.get(), IID_IIpHardwareModuleEvents, static_cast<IIpHardwareModuleEvents*>(&nodes));
    qx410l(*manager, qx410l_address, nodes);
    qx530(*manager, qx530_address);
}

} // namespace

int main(int argc, char** argv) {
    const auto qx410l_address = argc == 4 ? krx::testing::address_of(argv[2]) : std::nullopt;
    const auto qx530_address = argc == 4 ? krx::testing::address_of(argv[3]) : std::nullopt;
    if (!qx410l_address || !qx530_address) {
        std::fprintf(stderr, "usage: mib_device_qx_client NAME QX410L-ADDRESS QX530-ADDRESS\n");
        return 2;
    }
    return krx::testing::run_steps([&] {
        check("CoInitializeEx", CoInitializeEx(nullptr, COINIT_MULTITHREADED));
        run(*krx::testing::services_of(krx::platform::to_utf16(argv[1])), *qx410l_address, *qx530_address);
    });
}
