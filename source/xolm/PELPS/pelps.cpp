// PELPS: the proxy/stub library of the equipment server's interfaces, with the equipment moniker class.
#include <naming/pel_moniker.h>
#include <proxy/proxy_library.h>

namespace {

// The interfaces that others build on.
namespace base {
constexpr IID IDeviceParameterAccess = proxy::guid("34457063-06B2-4E53-9A68-6D51DCE47D42");
} // namespace base

constexpr krx::com::proxy_interface interfaces[] = {
    {u"IPelBinder", proxy::guid("371E1311-86E6-4A7E-888E-C5DA1D069943"), 7},
    {u"IUnitConfigEx", proxy::guid("62299815-5819-4AF7-9839-5BB16CE1E8B1"), 18},
    {u"IFaultStatusFilter", proxy::guid("81C6B722-C5A4-4AF7-B01E-776913486906"), 3},
    {u"IRT3180ModulatorEvents", proxy::guid("6F985925-5555-4DA1-8ED0-B4F55E8F9D69"), 5},
    {u"ICreatePelMoniker", proxy::guid("FC34D42E-01FE-4982-B085-0E9D6EFD6380"), 7},
    {u"IMokaEvents", proxy::guid("285A9F47-B165-46F4-B90A-983A133E684A"), 5},
    {u"IUnitConfigs", proxy::guid("EC2A394B-5B42-41A6-BEC9-94EDBD5E8223"), 9},
    {u"ICallProgress", proxy::guid("EE8A3350-799C-428D-89B9-F76B420B15BC"), 5},
    {u"AsyncIUnitConfigs", proxy::guid("470A5C50-F249-4DF7-BFA8-EB1107D8772A"), 15},
    {u"IMoka", proxy::guid("8259D858-3BC7-451E-A507-F31DF35E62F6"), 8},
    {u"IDeviceParameterAccess", base::IDeviceParameterAccess, 6},
    {u"ITransponderX", proxy::guid("FB3B7074-6991-4F15-8733-AA6E4C9434E6"), 8},
    {u"IQxModem", proxy::guid("8388E874-79A0-4EBA-9BA8-94CDFA8077DD"), 7},
    {u"IRT3180Modulator", proxy::guid("07881E7B-F5C0-45B8-B228-B797C91B99F8"), 7},
    {u"IRT3180Unit", proxy::guid("FE1FC77C-42F4-4353-86F5-21DDCA5BCB36"), 11},
    {u"AsyncIXolmCommands", proxy::guid("27AAC686-4978-4CF1-99B9-C5DE16246BB9"), 19},
    {u"IModemX", proxy::guid("E14C628A-FDE9-46F1-A575-345D964FCE96"), 7},
    {u"IPelMoniker", proxy::guid("B4083890-FF23-43B8-A879-EA85DC4E6256"), 8},
    {u"ITask2", proxy::guid("49103694-ACFA-4526-A30A-7DA4399062EE"), 5},
    {u"IQxUnit", proxy::guid("4B990895-BBA4-4056-9D4A-8B243F0285D4"), 6, base::IDeviceParameterAccess},
    {u"IAddressFilter", proxy::guid("B166179B-F55C-495B-BBAD-391E5DF2FA7A"), 6},
    {u"IUnitConfig", proxy::guid("E4751FA7-69BB-41AD-A592-21C87B3699D3"), 14},
    {u"IMokaInfoEvents", proxy::guid("4AF0F0B4-AF21-4C91-BCF4-C0CD8352B1CB"), 4},
    {u"IRT3180UnitEvents", proxy::guid("945E5AB5-E016-4937-9B6E-DE047B3D115F"), 5},
    {u"IDeviceX", proxy::guid("558541B8-C51F-40EA-BB05-2B9852A9D7DD"), 7},
    {u"IXolmPropertyEvents", proxy::guid("06B6C5C0-7950-11D2-BE43-00105A202838"), 6},
    {u"IXolmActivityEvents", proxy::guid("06B6C5C1-7950-11D2-BE43-00105A202838"), 7},
    {u"IDeviceEvents", proxy::guid("06B6C5C2-7950-11D2-BE43-00105A202838"), 7},
    {u"IManagerX", proxy::guid("AA21ECCB-4D85-4C66-AD64-049EE41B4B3F"), 14},
    {u"IXolmCommands", proxy::guid("6A1442E2-B966-42CD-8F2D-94B079870815"), 11},
    {u"IXolmX", proxy::guid("A18DCDE3-2747-44F4-971A-21E37E243ECD"), 9},
    {u"IRT3180DemodulatorEvents", proxy::guid("D544FBEF-1073-4601-A512-791FE6DED864"), 5},
    {u"IRT3180Demodulator", proxy::guid("23E44FF9-5F6D-4C12-A6F8-FB8679749022"), 9},
    {u"IMokaInfo", proxy::guid("C7C18DFD-5CD0-4818-899E-D3184BF61DA8"), 4},
};

constexpr krx::com::type_library_info type_library = {
    .libid = proxy::guid("06B6C5A0-7950-11D2-BE43-00105A202838"),
    .major_version = 1,
    .minor_version = 0,
    .name = u"TarnwickEquipmentServer",
    .help_string = u"Tarnwick Equipment Server 1.0",
};

constexpr proxy::progid_key prefix_keys[] = {
    {u"pel", u"Pel Moniker"},
};
constexpr proxy::progid_key progids[] = {
    {u"Tarnwick.Xolm.Moniker.1", u"Tarnwick Xolm Moniker"},
    {u"Tarnwick.Xolm.Moniker", u"Tarnwick Xolm Moniker"},
};
constexpr proxy::class_script moniker_class = {
    .clsid = &CLSID_PelMoniker,
    .prefix_keys = prefix_keys,
    .cur_ver = u"Tarnwick.Xolm.Moniker.1",
    .progids = progids,
    .description = u"Tarnwick Xolm Moniker",
    .progid = u"Tarnwick.Xolm.Moniker.1",
    .version_independent_progid = u"Tarnwick.Xolm.Moniker",
    .threading_model = u"both",
    .app_id_value = true,
    .type_library = &type_library.libid,
};

// The AppID keys name the Windows file "PELPS.DLL"; the file here is PELPS.so.
constexpr proxy::library library = {
    .name = u"PELPS",
    .file_key = u"PELPS.DLL",
    .app_id = proxy::guid("E5693989-AC7B-424D-B28F-89CB8FA28587"),
    .app_id_keys = true,
    .event_source = nullptr,
    .moniker_class = &moniker_class,
    .type_library = &type_library,
    .interfaces = interfaces,
};

const krx::com::class_entry classes[] = {
    krx::com::class_entry_of<CPelMoniker>(CLSID_PelMoniker),
};

} // namespace

KRX_PROXY_LIBRARY_ENTRY_POINTS(classes, library)
