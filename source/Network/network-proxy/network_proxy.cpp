// network-proxy: the proxy/stub library of the network service's interfaces, with the network moniker class.
#include <naming/network_moniker.h>
#include <proxy/proxy_library.h>

namespace {

constexpr krx::com::proxy_interface interfaces[] = {
    {u"IDynamicPositionProperty", proxy::guid("63A30314-C2FE-4BA2-88ED-3C17C7C41DF1"), 5},
    {u"IGroup", proxy::guid("09155822-51C0-457F-8717-8A285BE977DD"), 13},
    {u"INetworkMoniker", proxy::guid("241AEC24-328D-4AA9-878F-7C31072DD546"), 4},
    {u"INetwork", proxy::guid("DDB3852C-6FA3-4BFB-BA58-61B07298819D"), 16},
    {u"INetworkBinder", proxy::guid("D721914A-19A3-4230-BE1C-BD88C963F2EE"), 4},
    {u"INetworkManagerEvents", proxy::guid("0C39DE60-4D95-422E-8C5F-4D2DD49A1674"), 5},
    {u"INetworkEvents", proxy::guid("17C48067-66CA-45FC-A0BE-27AB684F18D5"), 13},
    {u"ISite", proxy::guid("AE4F908C-CAD8-4609-BF62-DDFA397447CC"), 13},
    {u"ISiteEvents", proxy::guid("97B86796-18B1-464B-91D0-882CC5BA243B"), 6},
    {u"IGroupEvents", proxy::guid("04B54BA5-CB96-4432-A29B-B660D444C57D"), 8},
    {u"INetworkManager", proxy::guid("F7D934B0-EFEF-407D-804F-6AAC11DD9CDD"), 5},
    {u"ISiteLink", proxy::guid("C215FFB7-6CFC-4622-9E4E-15C4CC0D5C70"), 5},
    {u"ICreateNetworkMoniker", proxy::guid("A5CAE8FF-02C7-4AD7-B012-C10914877B77"), 4},
};

constexpr krx::com::type_library_info type_library = {
    .libid = proxy::guid("0296ABCE-0B9B-4627-9295-1AA4835DAF73"),
    .major_version = 1,
    .minor_version = 0,
    .name = u"NetworkLib",
    .help_string = u"Network 1.0 Type Library",
};

constexpr proxy::progid_key prefix_keys[] = {
    {u"network", u"Tarnwick Network Moniker"},
};
constexpr proxy::progid_key progids[] = {
    {u"Tarnwick.Network.Moniker.1", u"Tarnwick Network Moniker"},
    {u"Tarnwick.Network.Moniker", u"Tarnwick Network Moniker"},
};
constexpr proxy::class_script moniker_class = {
    .clsid = &CLSID_NetworkMoniker,
    .prefix_keys = prefix_keys,
    .cur_ver = u"Network.Moniker.1",
    .progids = progids,
    .description = u"Tarnwick Network Moniker",
    .progid = u"Tarnwick.Network.Moniker.1",
    .version_independent_progid = u"Tarnwick.Network.Moniker",
    .threading_model = u"Both",
    .app_id_value = true,
    .type_library = &type_library.libid,
};

// The AppID keys name the Windows file "network-proxy.DLL"; the file here is network-proxy.so.
constexpr proxy::library library = {
    .name = u"network-proxy",
    .file_key = u"network-proxy.DLL",
    .app_id = proxy::guid("0E69B3C6-D27A-4B92-9BC3-0BBE7277353E"),
    .app_id_keys = true,
    .event_source = nullptr,
    .moniker_class = &moniker_class,
    .type_library = &type_library,
    .interfaces = interfaces,
};

const krx::com::class_entry classes[] = {
    krx::com::class_entry_of<CNetworkMoniker>(CLSID_NetworkMoniker),
};

} // namespace

KRX_PROXY_LIBRARY_ENTRY_POINTS(classes, library)
