// bandwidth-proxy: the proxy/stub library of the bandwidth manager's interfaces, with the bandwidth moniker
// class. Its AppID script is empty, yet the class key names the AppID.
#include <naming/bandwidth_moniker.h>
#include <proxy/proxy_library.h>

namespace {

constexpr krx::com::proxy_interface interfaces[] = {
    {u"ICreateBandwidthMoniker", proxy::guid("C1C3152A-B131-48B3-9470-A925D5DD0CB8"), 10},
    {u"IUpConverterEvents", proxy::guid("3C12C42D-83FD-4370-8F66-21B56F0B4EF6"), 6},
    {u"IDownConverterEvents", proxy::guid("0EA0A942-F6F4-4876-945A-1AB0ADC06C8A"), 6},
    {u"IModemLink", proxy::guid("AC0DDC58-0341-4EAB-851D-821A39E590CB"), 6},
    {u"ISlot", proxy::guid("B0CE6D5D-47B2-4FF6-B439-73C5FD5D7255"), 13},
    {u"ITransponderEvents", proxy::guid("22932A5E-B877-4112-82BA-212FDE32100C"), 6},
    {u"IModulatorSite", proxy::guid("CC9A5D65-009D-4BA9-BDFD-76D2DA1C13F8"), 4},
    {u"ICarrierEvents", proxy::guid("DA8B9466-1538-407C-BF49-3A2860750F9A"), 8},
    {u"IBandwidthMoniker", proxy::guid("68D4F17A-B9BE-4242-8A35-39D208296266"), 4},
    {u"ISatellite", proxy::guid("9B2F6D7D-3695-44BD-A625-33BD549A877F"), 21},
    {u"ISatelliteEvents", proxy::guid("5FB98C84-3E8C-4248-BD49-CF3F9DA8F5F7"), 12},
    {u"IAntennaLink", proxy::guid("4BE9B287-6B75-4483-AE2B-32E6E9B35B87"), 7},
    {u"IPool", proxy::guid("D7472492-97C9-48DB-AED9-E2D35934E337"), 9},
    {u"ISlotEvents", proxy::guid("5A011895-9D52-45D0-96E2-8E29CCAC2C59"), 4},
    {u"IAntennaLinkEvents", proxy::guid("367D6A96-D634-45E4-87CF-DB004A243DE3"), 6},
    {u"IDemodulatorSite", proxy::guid("41FDE2A0-0A21-40B1-9CB1-917B18736EF5"), 4},
    {u"IAntenna", proxy::guid("C1EF42A8-62DB-484F-B4BB-93448CA45ED0"), 13},
    {u"IUpConverter", proxy::guid("FBF109AA-FC7E-411D-B6D7-0EB3967615E6"), 11},
    {u"ITransponder", proxy::guid("78E4CAB4-17EF-4A85-8501-D92DA6ADF16D"), 10},
    {u"IDownConverter", proxy::guid("8E4D2BC6-4800-49FC-8F5E-3572029C0618"), 11},
    {u"IBandwidthBinder", proxy::guid("3255AAC9-CE16-4BEB-9437-2FB4ECDA9B7A"), 10},
    {u"IPoolEvents", proxy::guid("CA4DABD2-B9AA-4B5E-9563-85332F49B345"), 6},
    {u"ICarrier", proxy::guid("D756E6DE-7D02-44FC-8D16-B8D62519DDBC"), 8},
    {u"IBandwidthManager", proxy::guid("21EA3CDF-A3BD-456D-BEA1-28081118623B"), 7},
    {u"IBandwidthManagerEvents", proxy::guid("D3D9FDE4-09D6-4561-BCEC-05F98E969CD2"), 5},
    {u"IAntennaEvents", proxy::guid("BD93EBE7-893D-4743-8423-409AD9C8EF56"), 8},
};

constexpr krx::com::type_library_info type_library = {
    .libid = proxy::guid("A65AA6DB-D6D7-469D-AAED-EB72E1132E50"),
    .major_version = 1,
    .minor_version = 0,
    .name = u"BandwidthLib",
    .help_string = u"Bandwidth 1.0 Type Library",
};

constexpr proxy::progid_key prefix_keys[] = {
    {u"bw", u"Tarnwick Bandwidth Moniker"},
};
constexpr proxy::progid_key progids[] = {
    {u"Tarnwick.Bandwidth.Moniker.1", u"Tarnwick Bandwidth Moniker"},
    {u"Tarnwick.Bandwidth.Moniker", u"Tarnwick Bandwidth Moniker"},
};
constexpr proxy::class_script moniker_class = {
    .clsid = &CLSID_BandwidthMoniker,
    .prefix_keys = prefix_keys,
    .cur_ver = u"Tarnwick.Bandwidth.Moniker.1",
    .progids = progids,
    .description = u"Tarnwick Bandwidth Moniker",
    .progid = u"Tarnwick.Bandwidth.Moniker.1",
    .version_independent_progid = u"Tarnwick.Bandwidth.Moniker",
    .threading_model = u"Both",
    .app_id_value = true,
    .type_library = &type_library.libid,
};

// The AppID keys name the Windows file "bandwidth-proxy.DLL"; the file here is bandwidth-proxy.so.
constexpr proxy::library library = {
    .name = u"bandwidth-proxy",
    .file_key = u"bandwidth-proxy.DLL",
    .app_id = proxy::guid("36800F93-30AD-45EA-8662-AAD86FB95175"),
    .app_id_keys = false,
    .event_source = nullptr,
    .moniker_class = &moniker_class,
    .type_library = &type_library,
    .interfaces = interfaces,
};

const krx::com::class_entry classes[] = {
    krx::com::class_entry_of<CBandwidthMoniker>(CLSID_BandwidthMoniker),
};

} // namespace

KRX_PROXY_LIBRARY_ENTRY_POINTS(classes, library)
