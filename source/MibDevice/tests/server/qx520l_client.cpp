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
// A failed step prints "failed <step> <hr>" on standard error, status 1.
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

// The description of the calling thread's error information; empty without one.
std::string error_text() {
    com_ptr<IErrorInfo> info;
    if (GetErrorInfo(0, info.put()) != S_OK || !info)
        return {};
    BSTR text = nullptr;
    info->GetDescription(&text);
    std::string description = text ? krx::platform::to_utf8(text) : std::string();
    SysFreeString(text);
    return description;
}

std::string dotted(ULONG address) {
    return std::to_string(address >> 24) + "." + std::to_string(address >> 16 & 0xFF) + "." +
           std::to_string(address >> 8 & 0xFF) + "." + std::to_string(address & 0xFF);
}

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
        throw failure{"subnet", E_FAIL};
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
    std::printf("refused 0x%08X %s\n", static_cast<unsigned>(refused), error_text().c_str());
    com_ptr<IManagedSubnet> managed;
    check("QueryInterface IManagedSubnet", subnet->QueryInterface(IID_IManagedSubnet, managed.put_void()));
    check("Destroy subnet", managed->Destroy());
    if (subnet_of(*iface, true))
        throw failure{"left", E_FAIL};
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
    unsigned parts[4] = {};
    char end = 0;
    if (std::sscanf(argv[2], "%u.%u.%u.%u%c", &parts[0], &parts[1], &parts[2], &parts[3], &end) != 4) {
        std::fprintf(stderr, "mib_device_qx520l_client: bad address %s\n", argv[2]);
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
