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
//   reserva_client NAME antenna-mode
//                              adds the property to the first satellite, whose first antenna is in an in-band
//                              subnet; gives the priority region all the free bandwidth, then asks mode 2
//                              (refused: no room for its CIR slot beside the region), frees the region and
//                              asks mode 2 again; prints "values ..." after each SetParameters and after the
//                              mode set, "SetRemoteMode ..." for the refusal and "mode <n>" before the first
//                              mode and after each
//   reserva_client NAME remove removes the property of the first satellite; prints "removed"
//
// A failed step prints "failed <step> <hr> <error description>" on standard error, status 1.
#include <Bandwidth/bandwidth.h>
#include <Reserva/reserva.h>
#include <modulekit/service_contract.h>
#include <naming/bandwidth_moniker.h>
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

using krx::com::com_ptr;
using krx::testing::check;
using krx::testing::error_description;
using krx::testing::step_failure;

namespace {

constexpr long long MHz = 1000000;

// A call that should be refused: "<step> 0x<hr> <description>".
void refused(HRESULT hr, const char* step) {
    std::printf("%s 0x%08X %s\n", step, static_cast<unsigned>(hr),
                SUCCEEDED(hr) ? "" : error_description().c_str());
}

std::string display_name(IUnknown* object) {
    com_ptr<IMonikerSource> source;
    check("QueryInterface IMonikerSource", object->QueryInterface(IID_IMonikerSource, source.put_void()));
    com_ptr<IMoniker> moniker;
    check("GetMoniker", source->GetMoniker(moniker.put()));
    std::string text;
    check("GetDisplayName", krx::testing::display_name(moniker.get(), text));
    return text;
}

void print_values(IReservaProperty* property) {
    RESERVA_VALUE_PAIR parameters{}, results{};
    check("GetValues", property->GetValues(&parameters, &results));
    std::printf("values %ld %ld %ld %ld\n", static_cast<long>(parameters.First),
                static_cast<long>(parameters.Second), static_cast<long>(results.First),
                static_cast<long>(results.Second));
}

com_ptr<IBandwidthManager> manager_of(IServiceProvider& services) {
    com_ptr<IUnknown> module;
    check("QueryService", services.QueryService(CLSID_bandwidthManager, IID_IUnknown, module.put_void()));
    com_ptr<IBandwidthManager> manager;
    check("QueryInterface manager", module->QueryInterface(IID_IBandwidthManager, manager.put_void()));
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
    check("CreateSatellite", manager->CreateSatellite(&satellite_data, satellite.put()));
    std::printf("satellite %s\n", display_name(satellite.get()).c_str());
    std::u16string transponder_name = u"Ku 1";
    TRANSPONDERDATA transponder_data{transponder_name.data(), RANGE{14000 * MHz, 14500 * MHz}, 0, -350};
    com_ptr<ITransponder> transponder;
    check("CreateTransponder", satellite->CreateTransponder(&transponder_data, transponder.put()));
    for (RANGE range : {RANGE{14000 * MHz, 14100 * MHz}, RANGE{14200 * MHz, 14500 * MHz}}) {
        POOLDATA pool_data{range};
        com_ptr<IPool> pool;
        check("CreatePool", transponder->CreatePool(&pool_data, pool.put()));
    }
    std::u16string antenna_name = u"Remote";
    ANTENNADATA antenna_data{antenna_name.data(),    nobody.data(),         nobody.data(), 0,
                             RANGEARRAY{0, nullptr}, RANGEARRAY{0, nullptr}};
    com_ptr<IAntenna> antenna;
    check("CreateAntenna", satellite->CreateAntenna(&antenna_data, antenna.put()));

    com_ptr<IProperties> bag;
    check("QueryInterface IProperties", satellite->QueryInterface(IID_IProperties, bag.put_void()));
    check("CreateObject", bag->CreateObject(CLSID_ReservaProperty, CLSID_ReservaProperty));
    com_ptr<IReservaProperty> property;
    check("GetObject", bag->GetObject(CLSID_ReservaProperty, IID_IReservaProperty, property.put_void()));
    print_values(property.get());
    RESERVA_VALUE_PAIR thirty{0, static_cast<LONG>(30 * MHz)};
    check("SetParameters", property->SetParameters(&thirty));
    print_values(property.get());
    RESERVA_VALUE_PAIR too_wide{1, static_cast<LONG>(401 * MHz)};
    refused(property->SetParameters(&too_wide), "SetParameters");
    print_values(property.get());
    refused(property->SetRemoteMode(antenna.get(), 4), "SetRemoteMode");
    refused(property->SetRemoteMode(antenna.get(), 2), "SetRemoteMode");
    LONG mode = -1;
    check("GetRemoteMode", property->GetRemoteMode(antenna.get(), &mode));
    std::printf("mode %ld\n", static_cast<long>(mode));
}

// The first object an enumeration gives; a step failure named none when it gives nothing.
com_ptr<IUnknown> first_of(IEnumUnknown* items, const char* none) {
    com_ptr<IUnknown> first;
    ULONG fetched = 0;
    check("Next", items->Next(1, first.put(), &fetched));
    if (!fetched)
        throw step_failure{none, E_FAIL};
    return first;
}

com_ptr<IProperties> first_bag(IServiceProvider& services) {
    com_ptr<IBandwidthManager> manager = manager_of(services);
    com_ptr<IEnumUnknown> satellites;
    check("EnumSatellites", manager->EnumSatellites(satellites.put()));
    com_ptr<IUnknown> first = first_of(satellites.get(), "no satellite");
    com_ptr<IProperties> bag;
    check("QueryInterface IProperties", first->QueryInterface(IID_IProperties, bag.put_void()));
    return bag;
}

void antenna_mode(IServiceProvider& services) {
    com_ptr<IProperties> bag = first_bag(services);
    check("CreateObject", bag->CreateObject(CLSID_ReservaProperty, CLSID_ReservaProperty));
    com_ptr<IReservaProperty> property;
    check("GetObject", bag->GetObject(CLSID_ReservaProperty, IID_IReservaProperty, property.put_void()));
    com_ptr<ISatellite> satellite;
    check("QueryInterface ISatellite", bag->QueryInterface(IID_ISatellite, satellite.put_void()));
    com_ptr<IEnumUnknown> antennas;
    check("EnumAntennas", satellite->EnumAntennas(antennas.put()));
    com_ptr<IUnknown> first = first_of(antennas.get(), "no antenna");
    com_ptr<IAntenna> antenna;
    check("QueryInterface IAntenna", first->QueryInterface(IID_IAntenna, antenna.put_void()));
    auto mode = [&] {
        LONG now = -1;
        check("GetRemoteMode", property->GetRemoteMode(antenna.get(), &now));
        std::printf("mode %ld\n", static_cast<long>(now));
    };

    RESERVA_VALUE_PAIR none{0, 0};
    check("SetParameters", property->SetParameters(&none));
    print_values(property.get());
    mode();
    RESERVA_VALUE_PAIR parameters{}, results{};
    check("GetValues", property->GetValues(&parameters, &results));
    RESERVA_VALUE_PAIR all_free{0, results.Second};
    check("SetParameters", property->SetParameters(&all_free));
    print_values(property.get());
    refused(property->SetRemoteMode(antenna.get(), 2), "SetRemoteMode");
    mode();
    check("SetParameters", property->SetParameters(&none));
    check("SetRemoteMode", property->SetRemoteMode(antenna.get(), 2));
    print_values(property.get());
    mode();
}

void show_values(IServiceProvider& services) {
    com_ptr<IReservaProperty> property;
    check("GetObject",
          first_bag(services)->GetObject(CLSID_ReservaProperty, IID_IReservaProperty, property.put_void()));
    print_values(property.get());
}

void remove(IServiceProvider& services) {
    check("RemoveProperty", first_bag(services)->RemoveProperty(CLSID_ReservaProperty));
    std::printf("removed\n");
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 2 && (std::string(argv[1]) == "--help" || std::string(argv[1]) == "-h")) {
        std::printf("usage: reserva_client NAME plan|values|remove|antenna-mode\n");
        return 0;
    }
    if (argc != 3) {
        std::fprintf(stderr, "usage: reserva_client NAME plan|values|remove|antenna-mode\n");
        return 2;
    }
    try {
        check("CoInitializeEx", CoInitializeEx(nullptr, COINIT_MULTITHREADED));
        const std::u16string server = krx::platform::to_utf16(argv[1]);
        com_ptr<IObjectService> service;
        com_ptr<IServiceProvider> services;
        std::string step;
        if (HRESULT hr = krx::testing::bind_name(server, service, &step); FAILED(hr))
            throw step_failure{step, hr};
        check("QueryInterface", service->QueryInterface(IID_IServiceProvider, services.put_void()));
        const std::string command = argv[2];
        if (command == "plan")
            plan(*services);
        else if (command == "values")
            show_values(*services);
        else if (command == "antenna-mode")
            antenna_mode(*services);
        else if (command == "remove")
            remove(*services);
        else {
            std::fprintf(stderr, "bad arguments\n");
            return 2;
        }
    } catch (const step_failure& f) {
        return krx::testing::fail(f.step, f.hr);
    }
    std::fflush(stdout);
    return 0;
}
