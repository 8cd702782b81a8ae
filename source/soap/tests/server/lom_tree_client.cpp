// A client of the running server that builds the tree the web service's two-peer test lists, through the
// modules' proxies as a console would:
//
//   lom_tree_client NAME build   the satellite "Bird" with the transponder [14 GHz, 14.036 GHz), its pool
//                                [14.01 GHz, 14.03 GHz], the antenna "Dish" with an up- and a
//                                down-converter and the antenna "Spare" in no site; the managed
//                                subnet 10.1.2.0/24 with its in-band extension; the network "West" with the
//                                satellite as an item, the hub site "Gateway" (hub byte 1, position 48.5
//                                N 2.25 W in micro-degrees) and the group "Field" with the remote site
//                                "Outpost" holding the subnet and the antenna; prints "up <moniker>" and
//                                "down <moniker>" of the converters, where the test places the modems, then
//                                "<label> <moniker>" of the satellite, transponder, pool, antenna, subnet,
//                                group ("field"), network, hub
//                                ("gateway"), remote ("outpost") and the spare antenna
//   lom_tree_client NAME configure MODULATOR
//                                the modulator of that id, parsed here and bound through the system's bind
//                                context over the server, configured for out-of-band switching (enabled,
//                                64 kbps, -10 dBm at home); prints "ok"
//   lom_tree_client NAME network LABEL
//                                the network LABEL with the hub site "Harbour"; prints "network <moniker>"
//
// A failed step prints "failed <step> <hr> <error description>" on standard error, status 1.
#include <Bandwidth/bandwidth.h>
#include <Bandwidth/bandwidth_naming.h>
#include <Bandwidth/bandwidth_shared.h>
#include <Network/network.h>
#include <Network/network_naming.h>
#include <Network/network_shared.h>
#include <Offchannel/offchannel.h>
#include <Onchannel/onchannel.h>
#include <modulekit/bind_context.h>
#include <modulekit/service_contract.h>
#include <inband/inband_subnet.h>
#include <subnet/subnet.h>
#include <subnet/subnet_naming.h>

#include <krx/com/ptr.h>
#include <krx/testing/com_client.h>
#include <win/moniker.h>
#include <win/objbase.h>
#include <win/servprov.h>
#include <win/text.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>

using krx::com::com_ptr;
using krx::testing::check;

namespace {

constexpr GUID hub_property = PROPERTY_SiteHub;
constexpr GUID position_property = PROPERTY_SitePosition;

WCHAR* text(const char16_t* value) {
    return const_cast<WCHAR*>(value);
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

void build(const std::u16string& server) {
    com_ptr<IServiceProvider> services = krx::testing::services_of(server);

    com_ptr<IUnknown> bandwidth_module;
    check("QueryService bandwidth",
          services->QueryService(CLSID_bandwidthManager, IID_IUnknown, bandwidth_module.put_void()));
    com_ptr<IBandwidthManager> bandwidth;
    check("QueryInterface IBandwidthManager",
          bandwidth_module->QueryInterface(IID_IBandwidthManager, bandwidth.put_void()));
    SATELLITEDATA satellite_data{};
    satellite_data.Name = text(u"Bird");
    satellite_data.Operator = text(u"not specified");
    satellite_data.Contact = text(u"not specified");
    satellite_data.TxRfCenter = 14250000000;
    satellite_data.Translation = 2300000000;
    com_ptr<ISatellite> satellite;
    check("CreateSatellite", bandwidth->CreateSatellite(&satellite_data, satellite.put()));
    TRANSPONDERDATA transponder_data{text(u"Ku 1"), RANGE{14000000000, 14036000000}, 0, 0};
    com_ptr<ITransponder> transponder;
    check("CreateTransponder", satellite->CreateTransponder(&transponder_data, transponder.put()));
    POOLDATA pool_data{RANGE{14010000000, 14030000000}};
    com_ptr<IPool> pool;
    check("CreatePool", transponder->CreatePool(&pool_data, pool.put()));
    RANGE visible{11000000000, 15000000000};
    ANTENNADATA antenna_data{text(u"Dish"),           text(u"not specified"), text(u"not specified"), 0,
                             RANGEARRAY{1, &visible}, RANGEARRAY{0, nullptr}};
    com_ptr<IAntenna> antenna;
    check("CreateAntenna", satellite->CreateAntenna(&antenna_data, antenna.put()));
    UPCONVERTERDATA up_data{text(u"Up"), 0, 70000000, 14000000000, 72000000, 500};
    com_ptr<IUpConverter> up;
    check("CreateUpConverter", antenna->CreateUpConverter(&up_data, up.put()));
    DOWNCONVERTERDATA down_data{text(u"Down"), 0, 70000000, 11700000000, 72000000};
    com_ptr<IDownConverter> down;
    check("CreateDownConverter", antenna->CreateDownConverter(&down_data, down.put()));
    ANTENNADATA spare_data = antenna_data;
    spare_data.Name = text(u"Spare");
    com_ptr<IAntenna> spare;
    check("CreateAntenna spare", satellite->CreateAntenna(&spare_data, spare.put()));
    const std::string up_name = display_name(up.get());
    const std::string down_name = display_name(down.get());

    com_ptr<ISubnetManager> subnets;
    check("QueryService subnet",
          services->QueryService(CLSID_SubnetManager, IID_ISubnetManager, subnets.put_void()));
    SUBNETINIT init{};
    init.Address = {0x0A010200u, 0xFFFFFF00u};
    com_ptr<IManagedSubnet> subnet;
    check("CreateSubnet", subnets->CreateSubnet(&init, subnet.put()));
    com_ptr<IOnchannelSubnet> extension;
    check("CreateExtension",
          subnet->CreateExtension(CLSID_OnchannelSubnet, IID_IOnchannelSubnet, extension.put_void()));

    com_ptr<INetworkManager> networks;
    check("QueryService network",
          services->QueryService(CLSID_NetworkManager, IID_INetworkManager, networks.put_void()));
    com_ptr<INetwork> network;
    check("CreateNetwork", networks->CreateNetwork(text(u"West"), network.put()));
    check("AddItem satellite", network->AddItem(satellite.get()));
    com_ptr<ISite> hub;
    check("CreateSite hub", network->CreateSite(text(u"Gateway"), hub.put()));
    com_ptr<IProperties> hub_properties;
    check("QueryInterface IProperties", hub->QueryInterface(IID_IProperties, hub_properties.put_void()));
    BYTE flag = 1;
    check("SetValue hub", hub_properties->SetValue(hub_property, 1, &flag));
    const std::int32_t position[3] = {48500000, -2250000, 0};
    BYTE bytes[12];
    std::memcpy(bytes, position, sizeof bytes);
    check("SetValue position", hub_properties->SetValue(position_property, 12, bytes));
    com_ptr<IGroup> group;
    check("CreateGroup", network->CreateGroup(text(u"Field"), group.put()));
    com_ptr<ISite> remote;
    check("CreateSite remote", group->CreateSite(text(u"Outpost"), remote.put()));
    check("AddItem subnet", remote->AddItem(subnet.get()));
    check("AddItem antenna", remote->AddItem(antenna.get()));
    std::printf("up %s\ndown %s\n", up_name.c_str(), down_name.c_str());
    const std::pair<const char*, IUnknown*> built[] = {
        {"satellite", satellite.get()}, {"transponder", transponder.get()},
        {"pool", pool.get()},           {"antenna", antenna.get()},
        {"subnet", subnet.get()},       {"field", group.get()},
        {"network", network.get()},     {"gateway", hub.get()},
        {"outpost", remote.get()},      {"spare", spare.get()}};
    for (const auto& [label, object] : built)
        std::printf("%s %s\n", label, display_name(object).c_str());
}

// Another network with a hub site of its own, on nothing of the first.
void other_network(const std::u16string& server, const std::u16string& name) {
    com_ptr<IServiceProvider> services = krx::testing::services_of(server);
    com_ptr<INetworkManager> networks;
    check("QueryService network",
          services->QueryService(CLSID_NetworkManager, IID_INetworkManager, networks.put_void()));
    com_ptr<INetwork> network;
    check("CreateNetwork", networks->CreateNetwork(const_cast<WCHAR*>(name.c_str()), network.put()));
    com_ptr<ISite> hub;
    check("CreateSite hub", network->CreateSite(text(u"Harbour"), hub.put()));
    com_ptr<IProperties> hub_properties;
    check("QueryInterface IProperties", hub->QueryInterface(IID_IProperties, hub_properties.put_void()));
    BYTE flag = 1;
    check("SetValue hub", hub_properties->SetValue(hub_property, 1, &flag));
    std::printf("network %s\n", display_name(network.get()).c_str());
}

void configure(const std::u16string& server, const std::u16string& id) {
    com_ptr<IServiceProvider> services = krx::testing::services_of(server);
    com_ptr<IBindCtx> context;
    check("CreateKrxBindCtx", CreateKrxBindCtx(services.get(), context.put()));
    com_ptr<IMoniker> moniker;
    ULONG eaten = 0;
    check("MkParseDisplayName", MkParseDisplayName(context.get(), id.c_str(), &eaten, moniker.put()));
    com_ptr<IKwsModulator> modulator;
    check("BindToObject",
          moniker->BindToObject(context.get(), nullptr, IID_IKwsModulator, modulator.put_void()));
    com_ptr<IOffchannelManager> manager;
    check("QueryService offchannel",
          services->QueryService(CLSID_OffchannelManager, IID_IOffchannelManager, manager.put_void()));
    OBS_CHANNEL_CONFIG config{1, modulator.get(), 64000, -1000, {0, nullptr}};
    check("SetModulatorConfig", manager->SetModulatorConfig(&config));
    std::printf("ok\n");
}

} // namespace

int main(int argc, char** argv) {
    const std::string command = argc > 2 ? argv[2] : "";
    if (!((argc == 3 && command == "build") ||
          (argc == 4 && (command == "configure" || command == "network")))) {
        std::fprintf(stderr,
                     "usage: lom_tree_client NAME build | NAME configure MODULATOR | NAME network NAME\n");
        return 2;
    }
    if (HRESULT hr = CoInitializeEx(nullptr, COINIT_MULTITHREADED); FAILED(hr))
        return krx::testing::fail("CoInitializeEx", hr);
    const std::u16string server = krx::platform::to_utf16(argv[1]);
    if (command == "configure")
        return krx::testing::run_steps([&] { configure(server, krx::platform::to_utf16(argv[3])); });
    if (command == "network")
        return krx::testing::run_steps([&] { other_network(server, krx::platform::to_utf16(argv[3])); });
    return krx::testing::run_steps([&] { build(server); });
}
