// A client of the running server that binds the system's names as the console does: through the moniker
// classes and the proxies of the registered proxy libraries, loading nothing of its own.
//
//   naming_client SERVER setup      through the server SERVER (such as ryn:\\localhost): declares a QX520L
//                                   modem at 10.0.0.1 and creates the satellite "bird"; prints
//                                   "satellite NAME" with the satellite's display name
//   naming_client SERVER binders    asks the server's object service for the binders of the network manager
//                                   and of the SNMP modem driver's manager; prints "binder network" and
//                                   "binder snmp"
//   naming_client SERVER bind NAME...
//                                   binds SERVER\NAME for each NAME to the interface of its kind and calls
//                                   it: prints "NAME network N" with a network's name, "NAME unit A" with a
//                                   unit's address, "NAME modulator|demodulator of A" with the address of the
//                                   device's unit, "NAME satellite N" with a satellite's name, "NAME subnet
//                                   A:M" with a subnet's address and mask
//
// A failed step prints "failed <step> <hr> <error description>" on standard error, status 1.
#include <Bandwidth/bandwidth.h>
#include <MibDevice/mib_device.h>
#include <MibDevice/mib_device_naming.h>
#include <Network/network.h>
#include <Network/network_naming.h>
#include <system/ip_model.h>
#include <modulekit/service_contract.h>
#include <system/object_service.h>
#include <Bandwidth/bandwidth_naming.h>

#include <krx/com/ptr.h>
#include <win/moniker.h>
#include <win/objbase.h>
#include <win/oleauto.h>
#include <win/servprov.h>
#include <win/text.h>

#include <cstdio>
#include <cstring>
#include <string>

using krx::com::com_ptr;

namespace {

// The managers' classes: the service ids of their modules in the server's object service.
constexpr CLSID network_manager = CLSID_NetworkManager;
constexpr CLSID snmp_manager = CLSID_MibDeviceManager;
constexpr CLSID bandwidth_manager = CLSID_bandwidthManager;
constexpr ULONG unit_address = 0x0A000001; // 10.0.0.1

struct failure {
    std::string step;
    HRESULT hr;
};

void check(const std::string& step, HRESULT hr) {
    if (FAILED(hr))
        throw failure{step, hr};
}

std::string dotted(ULONG address) {
    return std::to_string(address >> 24) + "." + std::to_string(address >> 16 & 0xFF) + "." +
           std::to_string(address >> 8 & 0xFF) + "." + std::to_string(address & 0xFF);
}

std::string text_of(LPWSTR text) {
    std::string out = text ? krx::platform::to_utf8(text) : "";
    CoTaskMemFree(text);
    return out;
}

template <typename T>
com_ptr<T> bind(const std::u16string& name, REFIID iid) {
    com_ptr<IBindCtx> context;
    check("CreateBindCtx", CreateBindCtx(0, context.put()));
    com_ptr<IMoniker> moniker;
    ULONG eaten = 0;
    const std::string shown = krx::platform::to_utf8(name);
    check("MkParseDisplayName " + shown,
          MkParseDisplayName(context.get(), name.c_str(), &eaten, moniker.put()));
    com_ptr<T> object;
    check("BindToObject " + shown, moniker->BindToObject(context.get(), nullptr, iid, object.put_void()));
    return object;
}

std::string unit_of(IQx520LUnit& unit, const std::string& step) {
    QX520L_unit_info info{};
    check(step, unit.ReadInfo(&info));
    text_of(info.Name);
    text_of(info.ReadCommunity);
    text_of(info.WriteCommunity);
    return dotted(info.Address);
}

// Binds SERVER\NAME to the interface of its kind and calls one method of it.
std::string bind_and_call(const std::u16string& server, const std::string& name) {
    const std::u16string full = server + u"\\" + krx::platform::to_utf16(name);
    if (name.rfind("network:", 0) == 0) {
        auto network = bind<INetwork>(full, IID_INetwork);
        LPWSTR shown = nullptr;
        check("GetName", network->GetName(&shown));
        return "network " + text_of(shown);
    }
    if (name.rfind("snmp_unit:", 0) == 0) {
        auto unit = bind<IQx520LUnit>(full, IID_IQx520LUnit);
        return "unit " + unit_of(*unit, "ReadInfo");
    }
    if (name.rfind("bw:", 0) == 0) {
        auto satellite = bind<ISatellite>(full, IID_ISatellite);
        SATELLITEDATA data{};
        check("ReadData", satellite->ReadData(&data));
        text_of(data.Operator);
        text_of(data.Contact);
        return "satellite " + text_of(data.Name);
    }
    if (name.rfind("subnet:", 0) == 0) {
        auto subnet = bind<IIpSubnet>(full, IID_IIpSubnet);
        FULL_IP_ADDRESS address{};
        check("GetAddress", subnet->GetAddress(&address));
        return "subnet " + dotted(address.Address) + ":" + dotted(address.Mask);
    }
    com_ptr<IQx520LUnit> unit;
    if (name.rfind("snmp_modulator:", 0) == 0) {
        auto device = bind<IQx520LModulator>(full, IID_IQx520LModulator);
        check("GetUnit", device->GetUnit(unit.put()));
        return "modulator of " + unit_of(*unit, "ReadInfo of the unit");
    }
    if (name.rfind("snmp_demodulator:", 0) == 0) {
        auto device = bind<IQx520LDemodulator>(full, IID_IQx520LDemodulator);
        check("GetUnit", device->GetUnit(unit.put()));
        return "demodulator of " + unit_of(*unit, "ReadInfo of the unit");
    }
    throw failure{"kind of " + name, E_INVALIDARG};
}

com_ptr<IServiceProvider> services_of(const std::u16string& server) {
    auto service = bind<IObjectService>(server, IID_IObjectService);
    com_ptr<IServiceProvider> services;
    check("QueryInterface IServiceProvider",
          service->QueryInterface(IID_IServiceProvider, services.put_void()));
    return services;
}

} // namespace

int main(int argc, char** argv) {
    const std::string command = argc > 2 ? argv[2] : "";
    if (argc < 3 || (command != "setup" && command != "binders" && (command != "bind" || argc < 4))) {
        std::fprintf(stderr, "usage: naming_client SERVER setup|binders|bind NAME...\n");
        return 2;
    }
    const std::u16string server = krx::platform::to_utf16(argv[1]);
    try {
        check("CoInitializeEx", CoInitializeEx(nullptr, COINIT_MULTITHREADED));
        if (command == "setup") {
            auto services = services_of(server);
            com_ptr<ISnmpManager> modems;
            check("QueryService ISnmpManager",
                  services->QueryService(snmp_manager, IID_ISnmpManager, modems.put_void()));
            com_ptr<ISnmpUnit> unit;
            check("DeclareModem", modems->DeclareModem(2, unit_address, 0, unit.put()));

            com_ptr<IUnknown> module;
            check("QueryService bandwidth",
                  services->QueryService(bandwidth_manager, IID_IUnknown, module.put_void()));
            com_ptr<IBandwidthManager> satellites;
            check("IBandwidthManager", module->QueryInterface(IID_IBandwidthManager, satellites.put_void()));
            std::u16string name = u"bird";
            std::u16string nobody = u"not specified";
            SATELLITEDATA data{};
            data.Name = name.data();
            data.Operator = nobody.data();
            data.Contact = nobody.data();
            data.TxRfCenter = 14250000000;
            data.Translation = 2300000000;
            com_ptr<ISatellite> satellite;
            check("CreateSatellite", satellites->CreateSatellite(&data, satellite.put()));
            com_ptr<IMonikerSource> source;
            check("IMonikerSource", satellite->QueryInterface(IID_IMonikerSource, source.put_void()));
            com_ptr<IMoniker> moniker;
            check("GetMoniker", source->GetMoniker(moniker.put()));
            com_ptr<IBindCtx> context;
            check("CreateBindCtx", CreateBindCtx(0, context.put()));
            LPOLESTR shown = nullptr;
            check("GetDisplayName", moniker->GetDisplayName(context.get(), nullptr, &shown));
            std::printf("satellite %s\n", text_of(shown).c_str());
        } else if (command == "binders") {
            auto services = services_of(server);
            com_ptr<INetworkBinder> network;
            check("QueryService INetworkBinder",
                  services->QueryService(network_manager, IID_INetworkBinder, network.put_void()));
            std::printf("binder network\n");
            com_ptr<IMibDeviceBinder> snmp;
            check("QueryService IMibDeviceBinder",
                  services->QueryService(snmp_manager, IID_IMibDeviceBinder, snmp.put_void()));
            std::printf("binder snmp\n");
        } else {
            for (int i = 3; i < argc; ++i)
                std::printf("%s %s\n", argv[i], bind_and_call(server, argv[i]).c_str());
        }
    } catch (const failure& f) {
        std::string description;
        com_ptr<IErrorInfo> info;
        if (GetErrorInfo(0, info.put()) == S_OK && info) {
            BSTR text = nullptr;
            info->GetDescription(&text);
            if (text)
                description = " " + krx::platform::to_utf8(text);
            SysFreeString(text);
        }
        std::fflush(stdout);
        std::fprintf(stderr, "failed %s 0x%08X%s\n", f.step.c_str(), static_cast<unsigned>(f.hr),
                     description.c_str());
        return 1;
    }
    std::fflush(stdout);
    return 0;
}
