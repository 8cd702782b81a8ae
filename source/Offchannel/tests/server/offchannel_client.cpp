// A client of the running server that calls the out-of-band manager through its proxies, as the console and
// the web service do.
//
//   offchannel_client NAME probe    prints one line per call: the HRESULT and what came back
//   offchannel_client NAME configure N BITRATE POWER [EXTRA]
//                                   configures modulator N of the test driver module, with the extra
//                                   block EXTRA (hex) when given; prints the HRESULT
//   offchannel_client NAME switch TYPE FLAGS FREQUENCY BITRATE[/EXTRA] N [D...]
//                                   switches modulator N towards demodulators D with a sink connected
//                                   (the settings' extra block EXTRA in hex when given); prints
//                                   the HRESULT and the error description, then "events" and the statuses
//                                   the sink received (waiting for two)
//   offchannel_client NAME revert N reverts modulator N; prints the HRESULT
//       (a modem given as "snmp" is the first of the SNMP modem driver's first unit instead, and one given
//       with a ':' the object of that moniker in the server)
//   offchannel_client NAME declare TYPE ADDRESS
//                                   declares an SNMP unit of the type at the dotted address in the modem
//                                   driver module; prints "mod NAME" and "demod NAME" for its modems
//   offchannel_client NAME place UP DOWN
//                                   inserts the "snmp" modulator and demodulator into the converters of
//                                   those names; prints "ok"
//   offchannel_client NAME events   prints "record <kind> <result> <sid|nosid>" for each event-log record of
//   the
//                                   manager, kind "switch" or "remote", result the payload's first 32 bits
//   offchannel_client NAME pool BASE TOP
//                                   adds a pool to the first transponder of the bandwidth module's first
//                                   satellite; prints the HRESULT
//
// A failed step prints "failed <step> <hr> <error description>" on standard error, status 1.
#include <client/ryn_client.h>
#include <Bandwidth/bandwidth.h>
#include <MibDevice/mib_device.h>
#include <MibDevice/mib_device_naming.h>
#include <MibDevice/mib_device_shared.h>
#include <Offchannel/offchannel.h>
#include <naming/bandwidth_moniker.h>
#include <modulekit/event_log_interface.h>
#include <system/object_service.h>

#include <krx/testing/com_client.h>
#include <krx/com/ptr.h>
#include <krx/testing/eventually.h>
#include <win/moniker.h>
#include <win/objbase.h>
#include <win/oleauto.h>
#include <win/servprov.h>
#include <win/text.h>

#include <win/atlcom.h>
#include <win/ocidl.h>

#include <algorithm>
#include <arpa/inet.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using krx::com::com_ptr;
using krx::testing::fail;

namespace {

// {2B7E4C19-5A3D-4E61-8F02-C4D9A1B3E706}: the test driver module.
constexpr CLSID CLSID_OffchannelTestDriver = {
    0x2B7E4C19, 0x5A3D, 0x4E61, {0x8F, 0x02, 0xC4, 0xD9, 0xA1, 0xB3, 0xE7, 0x06}};

class state_sink : public CComObjectRootEx<CComMultiThreadModel>, public IOffchannelManagerEvents {
public:
    BEGIN_COM_MAP(state_sink)
    COM_INTERFACE_ENTRY(IOffchannelManagerEvents)
    END_COM_MAP()

    HRESULT ChannelStateChanged(OBS_CHANNEL_STATE* state) override {
        std::lock_guard guard(lock);
        // The record is the caller's, its modulator reference too.
        statuses.push_back(state->Status);
        return S_OK;
    }

    std::mutex lock;
    std::vector<LONG> statuses;
};

// The modems of the test driver module's unit.
template <class T>
std::vector<com_ptr<T>> driver_modems(IServiceProvider& services, bool modulators) {
    std::vector<com_ptr<T>> found;
    com_ptr<IKwsModule> module;
    if (FAILED(services.QueryService(CLSID_OffchannelTestDriver, IID_IKwsModule, module.put_void())))
        return found;
    com_ptr<IEnumUnknown> units;
    if (FAILED(module->EnumKwsUnits(units.put())))
        return found;
    com_ptr<IUnknown> item;
    if (units->Next(1, item.put(), nullptr) != S_OK)
        return found;
    com_ptr<IKwsUnit> unit;
    item->QueryInterface(IID_IKwsUnit, unit.put_void());
    com_ptr<IEnumUnknown> modems;
    if (!unit ||
        FAILED(modulators ? unit->EnumModulators(modems.put()) : unit->EnumDemodulators(modems.put())))
        return found;
    for (;;) {
        com_ptr<IUnknown> modem;
        if (modems->Next(1, modem.put(), nullptr) != S_OK)
            break;
        com_ptr<T> typed;
        modem->QueryInterface(krx::com::uuid_of<T>(), typed.put_void());
        found.push_back(typed);
    }
    return found;
}

// The SNMP modem driver module.
constexpr const CLSID& CLSID_SnmpModemDriver = CLSID_MibDeviceManager;

// The first modem of the kind of the SNMP modem driver's first unit; null without one.
template <class T>
com_ptr<T> snmp_modem(IServiceProvider& services, bool modulator) {
    com_ptr<IIpHardwareModule> driver;
    com_ptr<IEnumUnknown> nodes;
    com_ptr<IUnknown> node;
    com_ptr<IKwsUnit> unit;
    com_ptr<IEnumUnknown> modems;
    com_ptr<IUnknown> modem;
    com_ptr<T> typed;
    if (FAILED(services.QueryService(CLSID_SnmpModemDriver, IID_IIpHardwareModule, driver.put_void())) ||
        FAILED(driver->EnumIpNodes(nodes.put())) || nodes->Next(1, node.put(), nullptr) != S_OK ||
        FAILED(node->QueryInterface(IID_IKwsUnit, unit.put_void())) ||
        FAILED(modulator ? unit->EnumModulators(modems.put()) : unit->EnumDemodulators(modems.put())) ||
        modems->Next(1, modem.put(), nullptr) != S_OK)
        return typed;
    modem->QueryInterface(krx::com::uuid_of<T>(), typed.put_void());
    return typed;
}

// The object of a moniker's display name inside the server.
template <class T>
com_ptr<T> bind_in_server(const std::u16string& server, const char* name) {
    com_ptr<T> object;
    krx::testing::bind_name(server + u"\\" + krx::platform::to_utf16(name), object);
    return object;
}

// The display name of an object's moniker; empty without one.
std::string display_name(IUnknown* object) {
    com_ptr<IMonikerSource> source;
    com_ptr<IMoniker> moniker;
    std::string name;
    if (object && SUCCEEDED(object->QueryInterface(IID_IMonikerSource, source.put_void())) &&
        SUCCEEDED(source->GetMoniker(moniker.put())))
        krx::testing::display_name(moniker.get(), name);
    return name;
}

std::string description() {
    com_ptr<IErrorInfo> info;
    if (GetErrorInfo(0, info.put()) != S_OK || !info)
        return "(none)";
    BSTR text = nullptr;
    info->GetDescription(&text);
    std::string result = text ? krx::platform::to_utf8(text) : "";
    SysFreeString(text);
    return result;
}

// The bytes of a hex text; empty when it is not one.
std::vector<BYTE> bytes_of_hex(const char* text) {
    return krx::testing::from_hex(text).value_or(std::vector<BYTE>());
}

} // namespace

int main(int argc, char** argv) {
    const std::string command = argc > 2 ? argv[2] : "";
    if (argc < 3 ||
        (command != "probe" && command != "configure" && command != "switch" && command != "revert" &&
         command != "pool" && command != "events" && command != "declare" && command != "place")) {
        std::fprintf(
            stderr,
            "usage: offchannel_client NAME probe|configure|switch|revert|pool|events|declare|place ...\n");
        return 2;
    }
    const std::u16string name = krx::platform::to_utf16(argv[1]);
    com_ptr<IObjectService> service;
    com_ptr<IServiceProvider> services;
    if (const int failed = ryn_client::connect(name, service, services))
        return failed;
    com_ptr<IOffchannelManager> manager;
    if (HRESULT hr =
            services->QueryService(CLSID_OffchannelManager, IID_IOffchannelManager, manager.put_void());
        FAILED(hr))
        return fail("QueryService", hr);

    if (command == "events") {
        constexpr GUID remote_kind = EVENT_OffchannelRemoteSwitch;
        return ryn_client::for_each_event(*services, [&](const _EVENT& event) {
            const std::u16string source = event.Source ? event.Source : u"";
            if (source == u"Out of Band Manager") {
                unsigned result = 0;
                if (event.Size >= 4 && event.Data)
                    result = event.Data[0] | event.Data[1] << 8 | event.Data[2] << 16 |
                             unsigned(event.Data[3]) << 24;
                std::printf("record %s 0x%08X %s\n",
                            IsEqualGUID(event.Kind, remote_kind) ? "remote" : "switch", result,
                            event.SidSize ? "sid" : "nosid");
            }
        });
    }
    if (command == "pool" && argc == 5) {
        com_ptr<IBandwidthManager> bandwidth;
        if (HRESULT hr =
                services->QueryService(CLSID_bandwidthManager, IID_IBandwidthManager, bandwidth.put_void());
            FAILED(hr))
            return fail("QueryService bandwidth", hr);
        com_ptr<IEnumUnknown> satellites;
        com_ptr<IUnknown> item;
        com_ptr<ISatellite> satellite;
        if (FAILED(bandwidth->EnumSatellites(satellites.put())) ||
            satellites->Next(1, item.put(), nullptr) != S_OK ||
            FAILED(item->QueryInterface(IID_ISatellite, satellite.put_void())))
            return fail("satellite", E_FAIL);
        com_ptr<IEnumUnknown> transponders;
        com_ptr<IUnknown> element;
        com_ptr<ITransponder> transponder;
        if (FAILED(satellite->EnumTransponders(transponders.put())) ||
            transponders->Next(1, element.put(), nullptr) != S_OK ||
            FAILED(element->QueryInterface(IID_ITransponder, transponder.put_void())))
            return fail("transponder", E_FAIL);
        POOLDATA pool_data{RANGE{std::atoll(argv[3]), std::atoll(argv[4])}};
        com_ptr<IPool> pool;
        std::printf("0x%08X\n", static_cast<unsigned>(transponder->CreatePool(&pool_data, pool.put())));
        return 0;
    }
    if (command == "declare" && argc == 5) {
        com_ptr<ISnmpManager> driver;
        if (HRESULT hr = services->QueryService(CLSID_SnmpModemDriver, IID_ISnmpManager, driver.put_void());
            FAILED(hr))
            return fail("QueryService modem driver", hr);
        in_addr address{};
        if (inet_pton(AF_INET, argv[4], &address) != 1)
            return fail("address", E_INVALIDARG);
        com_ptr<ISnmpUnit> declared;
        if (HRESULT hr = driver->DeclareModem(std::atoi(argv[3]), ntohl(address.s_addr), 0, declared.put());
            FAILED(hr))
            return fail("DeclareModem", hr);
        com_ptr<IKwsUnit> unit;
        if (HRESULT hr = declared->QueryInterface(IID_IKwsUnit, unit.put_void()); FAILED(hr))
            return fail("QueryInterface IKwsUnit", hr);
        for (const bool modulators : {true, false}) {
            com_ptr<IEnumUnknown> modems;
            if (FAILED(modulators ? unit->EnumModulators(modems.put())
                                  : unit->EnumDemodulators(modems.put())))
                return fail("EnumModems", E_FAIL);
            com_ptr<IUnknown> modem;
            if (modems->Next(1, modem.put(), nullptr) != S_OK)
                return fail("Next", E_FAIL);
            std::printf("%s %s\n", modulators ? "mod" : "demod", display_name(modem.get()).c_str());
        }
        return 0;
    }
    if (command == "place" && argc == 5) {
        auto up = bind_in_server<IUpConverter>(name, argv[3]);
        auto down = bind_in_server<IDownConverter>(name, argv[4]);
        auto modulator = snmp_modem<IKwsModulator>(*services, true);
        auto demodulator = snmp_modem<IKwsDemodulator>(*services, false);
        if (!up || !down || !modulator || !demodulator)
            return fail("bind", E_FAIL);
        if (HRESULT hr = up->InsertModulator(modulator.get()); FAILED(hr))
            return fail("InsertModulator", hr);
        if (HRESULT hr = down->InsertDemodulator(demodulator.get()); FAILED(hr))
            return fail("InsertDemodulator", hr);
        std::printf("ok\n");
        return 0;
    }
    if (command != "probe") {
        const auto modulators = driver_modems<IKwsModulator>(*services, true);
        const auto demodulators = driver_modems<IKwsDemodulator>(*services, false);
        std::vector<com_ptr<IUnknown>> named;
        const auto modulator = [&](const char* text) -> IKwsModulator* {
            if (std::strcmp(text, "snmp") == 0 || std::strchr(text, ':')) {
                auto bound = std::strchr(text, ':') ? bind_in_server<IKwsModulator>(name, text)
                                                    : snmp_modem<IKwsModulator>(*services, true);
                named.emplace_back(bound.get());
                return bound.get();
            }
            const std::size_t n = std::strtoul(text, nullptr, 10);
            return n >= 1 && n <= modulators.size() ? modulators[n - 1].get() : nullptr;
        };
        if (command == "configure" && (argc == 6 || argc == 7)) {
            std::vector<BYTE> extra = argc == 7 ? bytes_of_hex(argv[6]) : std::vector<BYTE>();
            OBS_CHANNEL_CONFIG config{
                1,
                modulator(argv[3]),
                std::atoi(argv[4]),
                static_cast<SHORT>(std::atoi(argv[5])),
                {static_cast<ULONG>(extra.size()), extra.empty() ? nullptr : extra.data()}};
            std::printf("0x%08X\n", static_cast<unsigned>(manager->SetModulatorConfig(&config)));
            return 0;
        }
        if (command == "revert" && argc == 4) {
            OBS_CHANNEL channel{};
            channel.Modulator = modulator(argv[3]);
            OBS_CHANNEL_ARRAY request{1, &channel};
            std::printf("0x%08X\n", static_cast<unsigned>(manager->ExecuteSwitch(&request)));
            return 0;
        }
        if (command != "switch" || argc < 8)
            return fail("arguments", E_INVALIDARG);
        std::vector<IKwsDemodulator*> receivers;
        for (int i = 8; i < argc; ++i) {
            if (std::strcmp(argv[i], "snmp") == 0 || std::strchr(argv[i], ':')) {
                auto bound = std::strchr(argv[i], ':') ? bind_in_server<IKwsDemodulator>(name, argv[i])
                                                       : snmp_modem<IKwsDemodulator>(*services, false);
                named.emplace_back(bound.get());
                receivers.push_back(bound.get());
                continue;
            }
            const std::size_t n = std::strtoul(argv[i], nullptr, 10);
            receivers.push_back(n >= 1 && n <= demodulators.size() ? demodulators[n - 1].get() : nullptr);
        }
        CComObject<state_sink>* sink = nullptr;
        CComObject<state_sink>::CreateInstance(&sink);
        com_ptr<IUnknown> held(static_cast<IOffchannelManagerEvents*>(sink));
        com_ptr<IConnectionPointContainer> container;
        com_ptr<IConnectionPoint> point;
        DWORD cookie = 0;
        if (FAILED(manager->QueryInterface(IID_IConnectionPointContainer, container.put_void())) ||
            FAILED(container->FindConnectionPoint(IID_IOffchannelManagerEvents, point.put())) ||
            FAILED(point->Advise(held.get(), &cookie)))
            return fail("Advise", E_FAIL);
        OBS_CHANNEL channel{};
        channel.Type = std::atoi(argv[3]);
        channel.Flags = std::atoi(argv[4]);
        channel.Settings.Frequency = std::atoll(argv[5]);
        channel.Settings.BitRate = std::atoi(argv[6]);
        const char* slash = std::strchr(argv[6], '/');
        std::vector<BYTE> extra = slash ? bytes_of_hex(slash + 1) : std::vector<BYTE>();
        channel.Settings.Extra = {static_cast<ULONG>(extra.size()), extra.empty() ? nullptr : extra.data()};
        channel.Modulator = modulator(argv[7]);
        channel.Demodulators = {static_cast<UINT>(receivers.size()), receivers.data()};
        OBS_CHANNEL_ARRAY request{1, &channel};
        const HRESULT switched = manager->ExecuteSwitch(&request);
        std::printf("0x%08X %s\n", static_cast<unsigned>(switched),
                    FAILED(switched) ? description().c_str() : "");
        // The events of a switch come on pool threads of the server; two per channel. A refused switch
        // has none to wait for.
        if (SUCCEEDED(switched))
            krx::testing::eventually([&] {
                std::lock_guard guard(sink->lock);
                return sink->statuses.size() >= 2;
            });
        point->Unadvise(cookie);
        std::lock_guard guard(sink->lock);
        std::vector<LONG> seen = sink->statuses;
        std::sort(seen.begin(), seen.end());
        std::printf("events");
        for (LONG status : seen)
            std::printf(" %ld", static_cast<long>(status));
        std::printf("\n");
        return 0;
    }

    std::printf("IsManaged 0x%08X\n", static_cast<unsigned>(manager->IsManaged(nullptr)));
    com_ptr<IEnumObsChannelState> states;
    HRESULT hr = manager->EnumChannelState(0, states.put());
    std::printf("EnumChannelState 0x%08X\n", static_cast<unsigned>(hr));
    if (states) {
        OBS_CHANNEL_STATE state{};
        ULONG fetched = 9;
        hr = states->Next(1, &state, &fetched);
        std::printf("Next 0x%08X %lu\n", static_cast<unsigned>(hr), static_cast<unsigned long>(fetched));
    }
    KWS_MODULATOR_ARRAY none{0, nullptr};
    OBS_CHANNEL_CONFIG_ARRAY configs{};
    hr = manager->GetModulatorConfigs(&none, &configs);
    std::printf("GetModulatorConfigs 0x%08X %lu\n", static_cast<unsigned>(hr),
                static_cast<unsigned long>(configs.Count));
    CoTaskMemFree(configs.Items);
    OBS_CHANNEL_CONFIG unnamed{1, nullptr, 64000, 0, {}};
    std::printf("SetModulatorConfig 0x%08X\n", static_cast<unsigned>(manager->SetModulatorConfig(&unnamed)));
    OBS_CHANNEL_ARRAY empty{0, nullptr};
    std::printf("ExecuteSwitch 0x%08X\n", static_cast<unsigned>(manager->ExecuteSwitch(&empty)));
    OBS_CHANNEL channel{};
    channel.Flags = 3;
    OBS_CHANNEL_ARRAY unnamed_switch{1, &channel};
    hr = manager->ExecuteSwitch(&unnamed_switch);
    std::printf("ExecuteSwitch 0x%08X %s\n", static_cast<unsigned>(hr), description().c_str());
    return 0;
}
