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
// A failed step prints "failed <step> <hr>" on standard error, status 1.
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

// Hears a unit's events; made on the heap and never destroyed. A failing sink answers E_FAIL.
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
    unsigned parts[4] = {};
    char end = 0;
    if (std::sscanf(argv[2], "%u.%u.%u.%u%c", &parts[0], &parts[1], &parts[2], &parts[3], &end) != 4) {
        std::fprintf(stderr, "mib_device_rt3180a_client: bad address %s\n", argv[2]);
        return 2;
    }
    const ULONG address = parts[0] << 24 | parts[1] << 16 | parts[2] << 8 | parts[3];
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
        run(*services, address);
    } catch (const failure& f) {
        std::fprintf(stderr, "failed %s 0x%08X\n", f.step.c_str(), static_cast<unsigned>(f.hr));
        return 1;
    }
    return 0;
}
