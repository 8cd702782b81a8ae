// MibDevice.ps: the proxy/stub library of the SNMP modem driver's interfaces, with the SNMP modem moniker
// class. It has no type library, its AppID script is empty and its class key names neither.
#include <naming/mib_device_moniker.h>
#include <proxy/proxy_library.h>

namespace {

// The interfaces that others build on.
namespace base {
constexpr IID ISnmpDevice = proxy::guid("337E4650-914B-4C70-8A0A-6C0BDE0E2947");
constexpr IID ISnmpUnit = proxy::guid("3E95763C-444D-47E5-87C6-10E695F6FBDA");
constexpr IID ISnmpUnitEvents = proxy::guid("666653B9-2B83-4A54-86EA-42D9E640BEF4");
} // namespace base

constexpr krx::com::proxy_interface interfaces[] = {
    {u"IQx410IUnit", proxy::guid("ACD05F42-9B9E-45A6-8C07-3C5815A2A16C"), 12, base::ISnmpUnit},
    {u"IQx410IUnitEvents", proxy::guid("4C2C485A-9743-4414-BF36-98EA2E4B1E56"), 5, base::ISnmpUnitEvents},
    {u"IQx410IDemodulator", proxy::guid("7F2FA280-A762-47A0-9DE5-D1E162F93A37"), 10, base::ISnmpDevice},
    {u"IQx410IModulator", proxy::guid("367584CC-781D-4F9A-B038-3D9D67E819DF"), 10, base::ISnmpDevice},
    {u"IQx410LUnit", proxy::guid("0D5DB978-B2AF-4F85-91D3-87219FFE0BA3"), 12, base::ISnmpUnit},
    {u"IQx410LDemodulator", proxy::guid("B1B26EA6-FA4D-49C3-AA69-F3A42BEAD6FB"), 10, base::ISnmpDevice},
    {u"IQx410LUnitEvents", proxy::guid("A7BC75B3-D947-4EFD-9CE6-31F480EF68F8"), 5, base::ISnmpUnitEvents},
    {u"IQx410LModulator", proxy::guid("9E8592F1-D549-4E48-88E0-F6B6D95E11CE"), 10, base::ISnmpDevice},
    {u"IQx520IModulator", proxy::guid("3CFDE457-769F-4662-8ED4-5601D7180EDF"), 10, base::ISnmpDevice},
    {u"IQx520IDemodulator", proxy::guid("5727A082-4639-4ABF-9EAB-D2F1611D53DB"), 10, base::ISnmpDevice},
    {u"IQx520IUnit", proxy::guid("866438FC-7E26-43ED-B69C-8EE4C456849B"), 11, base::ISnmpUnit},
    {u"IQx520LUnit", proxy::guid("7856AE1B-479E-402E-A92C-56A33902C808"), 11, base::ISnmpUnit},
    {u"IQx520LDownConverter", proxy::guid("A3F14052-9511-43CB-88D4-196FDDC3EAB1"), 10, base::ISnmpDevice},
    {u"IQx520LDemodulator", proxy::guid("6B8890B4-7055-4063-9E77-7DE53209A077"), 10, base::ISnmpDevice},
    {u"IQx520LModulator", proxy::guid("D64325D3-7653-4B0D-8863-E4B30F997EF0"), 10, base::ISnmpDevice},
    {u"IQx520LUpConverter", proxy::guid("06B292E2-58B5-4AD0-8300-F66E6AE129B4"), 10, base::ISnmpDevice},
    {u"IQx530Demodulator", proxy::guid("2B531187-F2B6-45A2-BA6F-59FE9298EB7B"), 10, base::ISnmpDevice},
    {u"IQx530Unit", proxy::guid("2230C68A-598A-4E53-95D2-284058AC9180"), 12, base::ISnmpUnit},
    {u"IQx530Modulator", proxy::guid("C9ECBAC4-F4AA-412A-996C-968E445E688A"), 10, base::ISnmpDevice},
    {u"IRt3180Modulator", proxy::guid("A9671832-BD3B-43A6-9E63-D463EB6EB19C"), 10, base::ISnmpDevice},
    {u"IRt3180Demodulator", proxy::guid("DF91CE39-7C2C-479F-A383-4E31CF87E646"), 10, base::ISnmpDevice},
    {u"IRt3180Unit", proxy::guid("45B49BB1-E73B-4955-880C-E3FE086FD776"), 11, base::ISnmpUnit},
    {u"IRt3180AUnit", proxy::guid("57BFA250-FABA-4B26-A655-9BB7802E364C"), 11, base::ISnmpUnit},
    {u"IRt3180AModulator", proxy::guid("7D0680A2-1D22-4B74-A618-F44034C80CE1"), 10, base::ISnmpDevice},
    {u"IRt3180ADemodulator", proxy::guid("221B48DE-D5CE-4EB0-BA30-D4719B33B8D6"), 10, base::ISnmpDevice},
    {u"ISnmpDeviceEvents", proxy::guid("4820631C-5282-465B-AF73-D894C80E485F"), 4},
    {u"ISnmpDemodulator", proxy::guid("475DAB24-CB06-4004-B935-612D00461DD0"), 4, base::ISnmpDevice},
    {u"ISnmpUnit", base::ISnmpUnit, 6},
    {u"ISnmpDevice", base::ISnmpDevice, 4},
    {u"IMibDeviceBinder", proxy::guid("965C3452-9FBF-4216-8B41-3CC39475BCE1"), 4},
    {u"ISnmpManager", proxy::guid("3DF2AD76-8117-42AC-BE17-3681F5480174"), 7},
    {u"IMibDeviceMoniker", proxy::guid("BBE3447A-5839-4597-8C6E-4A0B547A9A3D"), 4},
    {u"ISnmpModulator", proxy::guid("D081FA96-48DA-41A1-991A-242395D492AB"), 4, base::ISnmpDevice},
    {u"IMibDeviceMonikerFactory", proxy::guid("0770329D-4909-466A-BC65-B7513A7589B9"), 4},
    {u"ISnmpUnitEvents", base::ISnmpUnitEvents, 5},
};

constexpr proxy::progid_key prefix_keys[] = {
    {u"snmp_unit", u"Snmp Modem Moniker"},           {u"snmp_modulator", u"Snmp Modem Moniker"},
    {u"snmp_demodulator", u"Snmp Modem Moniker"},    {u"snmp_up_converter", u"Snmp Modem Moniker"},
    {u"snmp_down_converter", u"Snmp Modem Moniker"}, {u"QX520", u"Tarnwick Snmp Modem Moniker"},
    {u"QX520MOD", u"Tarnwick Snmp Modem Moniker"},   {u"QX520DEM", u"Tarnwick Snmo Modem Moniker"},
};
constexpr proxy::progid_key progids[] = {
    {u"Tarnwick.MibDevice.Moniker", u"Tarnwick Snmp Modem Moniker"},
    {u"Tarnwick.MibDevice.Moniker.1", u"Snmp Modem Moniker"},
};
constexpr proxy::class_script moniker_class = {
    .clsid = &CLSID_MibDeviceMoniker,
    .prefix_keys = prefix_keys,
    .cur_ver = u"Tarnwick.MibDevice.Moniker.1",
    .progids = progids,
    .description = u"Tarnwick Snmp Modem Moniker",
    .progid = u"Tarnwick.MibDevice.Moniker.1",
    .version_independent_progid = u"Tarnwick.MibDevice.Moniker",
    .threading_model = u"Free",
    .app_id_value = false,
    .type_library = nullptr,
};

// The AppID keys name the Windows file "MibDevice.ps.DLL"; the file here is MibDevice.ps.so.
constexpr proxy::library library = {
    .name = u"MibDevice.ps",
    .file_key = u"MibDevice.ps.DLL",
    .app_id = proxy::guid("86D16735-7F96-464E-8112-5AAE83E75ACE"),
    .app_id_keys = false,
    .event_source = nullptr,
    .moniker_class = &moniker_class,
    .type_library = nullptr,
    .interfaces = interfaces,
};

const krx::com::class_entry classes[] = {
    krx::com::class_entry_of<CMoniker>(CLSID_MibDeviceMoniker),
};

} // namespace

KRX_PROXY_LIBRARY_ENTRY_POINTS(classes, library)
