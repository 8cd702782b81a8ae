// A client of the running server that drives a satellite's guaranteed-bandwidth property as the console
// does, over the proxies of Reserva.ps and bandwidth-proxy.
//
//   reserva_client NAME plan   creates a satellite "Reserva bird" with a transponder [14 GHz, 14.5 GHz),
//   pools
//                              [14, 14.1) and [14.2, 14.5) GHz and an antenna, adds the property, and prints
//                              a line a step: "satellite <moniker>", "values <fairness> <pri> <cir> <low>"
//                              after creation, after SetParameters(0, 30 MHz) and after SetParameters(1, 401
//                              MHz) (refused), "<step> 0x<hr> <description>" for each refused call and "mode
//                              <n>" for the antenna's mode
//   reserva_client NAME values prints the values of the first satellite's property, "values ..." as above
//   reserva_client NAME remove removes the property of the first satellite; prints "removed"
//
// A failed step prints "failed <step> <hr> <error description>" on standard error, status 1.
#include <Bandwidth/bandwidth.h>
#include <Reserva/reserva.h>
#include <modulekit/service_contract.h>
#include <naming/bandwidth_moniker.h>
#include <system/object_service.h>

#include <krx/com/ptr.h>
#include <win/moniker.h>
#include <win/objbase.h>
#include <win/oleauto.h>
#include <win/servprov.h>
#include <win/text.h>

#include <cstdio>
#include <string>

using krx::com::com_ptr;

namespace {

constexpr CLSID CLSID_ReservaProperty = {
    0x43731826, 0xD8EC, 0x415E, {0x99, 0x10, 0x17, 0x06, 0x1D, 0x3E, 0x1E, 0xE6}};
constexpr long long MHz = 1000000;

struct failure {
    std::string step;
    HRESULT hr;
};

void check(HRESULT hr, const char* step) {
    if (FAILED(hr))
        throw failure{step, hr};
}

std::string description() {
    com_ptr<IErrorInfo> info;
    if (GetErrorInfo(0, info.put()) != S_OK || !info)
        return {};
    BSTR text = nullptr;
    info->GetDescription(&text);
    std::string result = text ? krx::platform::to_utf8(text) : std::string();
    SysFreeString(text);
    return result;
}

// A call that should be refused: "<step> 0x<hr> <description>".
void refused(HRESULT hr, const char* step) {
    std::printf("%s 0x%08X %s\n", step, static_cast<unsigned>(hr),
                SUCCEEDED(hr) ? "" : description().c_str());
}

std::string display_name(IUnknown* object) {
    com_ptr<IMonikerSource> source;
    com_ptr<IMoniker> moniker;
    com_ptr<IBindCtx> context;
    LPOLESTR name = nullptr;
    check(object->QueryInterface(IID_IMonikerSource, source.put_void()), "QueryInterface IMonikerSource");
    check(source->GetMoniker(moniker.put()), "GetMoniker");
    check(CreateBindCtx(0, context.put()), "CreateBindCtx");
    check(moniker->GetDisplayName(context.get(), nullptr, &name), "GetDisplayName");
    std::string text = krx::platform::to_utf8(name ? name : u"");
    CoTaskMemFree(name);
    return text;
}

void print_values(IReservaProperty* property) {
    RESERVA_VALUE_PAIR parameters{}, results{};
    check(property->GetValues(&parameters, &results), "GetValues");
    std::printf("values %ld %ld %ld %ld\n", static_cast<long>(parameters.First),
                static_cast<long>(parameters.Second), static_cast<long>(results.First),
                static_cast<long>(results.Second));
}

com_ptr<IBandwidthManager> manager_of(IServiceProvider& services) {
    com_ptr<IUnknown> module;
    check(services.QueryService(CLSID_bandwidthManager, IID_IUnknown, module.put_void()), "QueryService");
    com_ptr<IBandwidthManager> manager;
    check(module->QueryInterface(IID_IBandwidthManager, manager.put_void()), "QueryInterface manager");
    return manager;
}

void plan(IServiceProvider& services) {
    com_ptr<IBandwidthManager> manager = manager_of(services);
    std::u16string name = u"Reserva bird";
    std::u16string nobody = u"not specified";
    SATELLITEDATA satellite_data{};
    satellite_data.Name = name.data();
    satellite_data.Operator = nobody.data();
    satellite_data.Contact = nobody.data();
    satellite_data.TxRfCenter = 14250000000;
    satellite_data.Translation = 2300000000;
    com_ptr<ISatellite> satellite;
    check(manager->CreateSatellite(&satellite_data, satellite.put()), "CreateSatellite");
    std::printf("satellite %s\n", display_name(satellite.get()).c_str());
    std::u16string transponder_name = u"Ku 1";
    TRANSPONDERDATA transponder_data{transponder_name.data(), RANGE{14000 * MHz, 14500 * MHz}, 0, -350};
    com_ptr<ITransponder> transponder;
    check(satellite->CreateTransponder(&transponder_data, transponder.put()), "CreateTransponder");
    for (RANGE range : {RANGE{14000 * MHz, 14100 * MHz}, RANGE{14200 * MHz, 14500 * MHz}}) {
        POOLDATA pool_data{range};
        com_ptr<IPool> pool;
        check(transponder->CreatePool(&pool_data, pool.put()), "CreatePool");
    }
    std::u16string antenna_name = u"Remote";
    ANTENNADATA antenna_data{antenna_name.data(),    nobody.data(),         nobody.data(), 0,
                             RANGEARRAY{0, nullptr}, RANGEARRAY{0, nullptr}};
    com_ptr<IAntenna> antenna;
    check(satellite->CreateAntenna(&antenna_data, antenna.put()), "CreateAntenna");

    com_ptr<IProperties> bag;
    check(satellite->QueryInterface(IID_IProperties, bag.put_void()), "QueryInterface IProperties");
    check(bag->CreateObject(CLSID_ReservaProperty, CLSID_ReservaProperty), "CreateObject");
    com_ptr<IReservaProperty> property;
    check(bag->GetObject(CLSID_ReservaProperty, IID_IReservaProperty, property.put_void()), "GetObject");
    print_values(property.get());
    RESERVA_VALUE_PAIR thirty{0, static_cast<LONG>(30 * MHz)};
    check(property->SetParameters(&thirty), "SetParameters");
    print_values(property.get());
    RESERVA_VALUE_PAIR too_wide{1, static_cast<LONG>(401 * MHz)};
    refused(property->SetParameters(&too_wide), "SetParameters");
    print_values(property.get());
    refused(property->SetRemoteMode(antenna.get(), 4), "SetRemoteMode");
    refused(property->SetRemoteMode(antenna.get(), 2), "SetRemoteMode");
    LONG mode = -1;
    check(property->GetRemoteMode(antenna.get(), &mode), "GetRemoteMode");
    std::printf("mode %ld\n", static_cast<long>(mode));
}

com_ptr<IProperties> first_bag(IServiceProvider& services) {
    com_ptr<IBandwidthManager> manager = manager_of(services);
    com_ptr<IEnumUnknown> satellites;
    check(manager->EnumSatellites(satellites.put()), "EnumSatellites");
    com_ptr<IUnknown> first;
    ULONG fetched = 0;
    check(satellites->Next(1, first.put(), &fetched), "Next");
    if (!fetched)
        throw failure{"no satellite", E_FAIL};
    com_ptr<IProperties> bag;
    check(first->QueryInterface(IID_IProperties, bag.put_void()), "QueryInterface IProperties");
    return bag;
}

void show_values(IServiceProvider& services) {
    com_ptr<IReservaProperty> property;
    check(first_bag(services)->GetObject(CLSID_ReservaProperty, IID_IReservaProperty, property.put_void()),
          "GetObject");
    print_values(property.get());
}

void remove(IServiceProvider& services) {
    check(first_bag(services)->RemoveProperty(CLSID_ReservaProperty), "RemoveProperty");
    std::printf("removed\n");
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 2 && (std::string(argv[1]) == "--help" || std::string(argv[1]) == "-h")) {
        std::printf("usage: reserva_client NAME plan|values|remove\n");
        return 0;
    }
    if (argc != 3) {
        std::fprintf(stderr, "usage: reserva_client NAME plan|values|remove\n");
        return 2;
    }
    try {
        check(CoInitializeEx(nullptr, COINIT_MULTITHREADED), "CoInitializeEx");
        const std::u16string server = krx::platform::to_utf16(argv[1]);
        com_ptr<IBindCtx> context;
        com_ptr<IMoniker> moniker;
        com_ptr<IObjectService> service;
        com_ptr<IServiceProvider> services;
        ULONG eaten = 0;
        check(CreateBindCtx(0, context.put()), "CreateBindCtx");
        check(MkParseDisplayName(context.get(), server.c_str(), &eaten, moniker.put()), "MkParseDisplayName");
        check(moniker->BindToObject(context.get(), nullptr, IID_IObjectService, service.put_void()),
              "BindToObject");
        check(service->QueryInterface(IID_IServiceProvider, services.put_void()), "QueryInterface");
        const std::string command = argv[2];
        if (command == "plan")
            plan(*services);
        else if (command == "values")
            show_values(*services);
        else if (command == "remove")
            remove(*services);
        else {
            std::fprintf(stderr, "bad arguments\n");
            return 2;
        }
    } catch (const failure& f) {
        std::fprintf(stderr, "failed %s 0x%08X %s\n", f.step.c_str(), static_cast<unsigned>(f.hr),
                     description().c_str());
        return 1;
    }
    std::fflush(stdout);
    return 0;
}
