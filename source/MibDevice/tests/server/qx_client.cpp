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
// A failed step prints "failed <step> <hr>" on standard error, status 1.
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

namespace {

constexpr CLSID manager_class = {
    0x168117BE, 0x6F58, 0x462E, {0x88, 0xBE, 0xDE, 0x2F, 0x69, 0x39, 0x8C, 0xAB}};

struct failure {
    std::string step;
    HRESULT hr;
};

void check(const char* step, HRESULT hr) {
    if (FAILED(hr))
        throw failure{step, hr};
}

// Hears a unit's events; lives as long as the process. A failing sink answers E_FAIL.
class sink final : public ISnmpUnitEvents, public IAlarmStatusEvents {
public:
    explicit sink(bool failing) : m_failing(failing) {}

    HRESULT QueryInterface(REFIID iid, void** object) override {
        if (!object)
            return E_POINTER;
        *object = nullptr;
        if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_ISnmpUnitEvents))
            *object = static_cast<ISnmpUnitEvents*>(this);
        else if (IsEqualIID(iid, IID_IAlarmStatusEvents))
            *object = static_cast<IAlarmStatusEvents*>(this);
        else
            return E_NOINTERFACE;
        return S_OK;
    }
    ULONG AddRef() override { return 2; }
    ULONG Release() override { return 1; }

    HRESULT OnRefreshed(IUnknown*) override { return heard("refreshed"); }
    HRESULT OnPollingEnabled(IUnknown*, LONG enabled) override {
        return heard("polling" + std::to_string(enabled));
    }
    HRESULT AlarmCountChanged(IUnknown*, LONG count) override {
        return heard("alarms" + std::to_string(count));
    }

    // The events heard so far, after waiting up to a minute for at least count of them.
    std::vector<std::string> wait_for(std::size_t count) {
        krx::testing::eventually([&] {
            std::lock_guard lock(m_lock);
            return m_events.size() >= count;
        });
        std::lock_guard lock(m_lock);
        return m_events;
    }

    // Whether event was heard within a minute.
    bool heard_event(const std::string& event) {
        return krx::testing::eventually([&] {
            std::lock_guard lock(m_lock);
            return std::find(m_events.begin(), m_events.end(), event) != m_events.end();
        });
    }

private:
    HRESULT heard(std::string event) {
        std::lock_guard lock(m_lock);
        m_events.push_back(std::move(event));
        return m_failing ? E_FAIL : S_OK;
    }
    bool m_failing;
    std::mutex m_lock;
    std::vector<std::string> m_events;
};

void advise(IUnknown* object, const IID& iid, IUnknown* listener) {
    com_ptr<IConnectionPointContainer> points;
    check("QueryInterface IConnectionPointContainer",
          object->QueryInterface(IID_IConnectionPointContainer, points.put_void()));
    com_ptr<IConnectionPoint> point;
    check("FindConnectionPoint", points->FindConnectionPoint(iid, point.put()));
    DWORD cookie = 0;
    check("Advise", point->Advise(listener, &cookie));
}

std::string narrow(const WCHAR* text) {
    return text ? krx::platform::to_utf8(text) : std::string();
}

LONG count_of(IUnknown* object) {
    com_ptr<IAlarmStatus> status;
    check("QueryInterface IAlarmStatus", object->QueryInterface(IID_IAlarmStatus, status.put_void()));
    LONG count = -2;
    check("GetAlarmCount", status->GetAlarmCount(&count));
    return count;
}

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

bool parse_address(const char* text, ULONG& address) {
    unsigned parts[4] = {};
    char end = 0;
    if (std::sscanf(text, "%u.%u.%u.%u%c", &parts[0], &parts[1], &parts[2], &parts[3], &end) != 4)
        return false;
    address = parts[0] << 24 | parts[1] << 16 | parts[2] << 8 | parts[3];
    return true;
}

} // namespace

int main(int argc, char** argv) {
    ULONG qx410l_address = 0, qx530_address = 0;
    if (argc != 4 || !parse_address(argv[2], qx410l_address) || !parse_address(argv[3], qx530_address)) {
        std::fprintf(stderr, "usage: mib_device_qx_client NAME QX410L-ADDRESS QX530-ADDRESS\n");
        return 2;
    }
    try {
        check("CoInitializeEx", CoInitializeEx(nullptr, COINIT_MULTITHREADED));
        const std::u16string name = krx::platform::to_utf16(argv[1]);
        com_ptr<IBindCtx> context;
        com_ptr<IMoniker> moniker;
        com_ptr<IObjectService> service;
        ULONG eaten = 0;
        check("CreateBindCtx", CreateBindCtx(0, context.put()));
        check("MkParseDisplayName", MkParseDisplayName(context.get(), name.c_str(), &eaten, moniker.put()));
        check("BindToObject",
              moniker->BindToObject(context.get(), nullptr, IID_IObjectService, service.put_void()));
        com_ptr<IServiceProvider> services;
        check("QueryInterface IServiceProvider",
              service->QueryInterface(IID_IServiceProvider, services.put_void()));
        run(*services, qx410l_address, qx530_address);
    } catch (const failure& f) {
        std::fprintf(stderr, "failed %s 0x%08X\n", f.step.c_str(), static_cast<unsigned>(f.hr));
        return 1;
    }
    return 0;
}
