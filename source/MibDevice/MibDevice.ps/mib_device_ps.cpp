// MibDevice.ps: the proxy/stub library of the SNMP modem driver's interfaces, with the SNMP modem moniker
// class. It has no type library, its AppID script is empty and its class key names neither.
#include "mib_device.h"
#include "mib_device_qx.h"
#include "mib_device_naming.h"

#include <naming/mib_device_moniker.h>
#include <proxy/proxy_library.h>

#include <vector>

namespace {

// The interfaces that no interface file declares: their rows only.
constexpr krx::com::proxy_interface undeclared[] = {
    {u"ISnmpDemodulator", proxy::guid("475DAB24-CB06-4004-B935-612D00461DD0"), 4, IID_ISnmpDevice},
    {u"ISnmpModulator", proxy::guid("D081FA96-48DA-41A1-991A-242395D492AB"), 4, IID_ISnmpDevice},
};

// The rows in the library's order (its first row's IID is the proxy/stub class id).
const std::vector<krx::com::proxy_interface> interfaces = proxy::join(
    {mib_device_qx_proxy_table(), mib_device_proxy_table(), undeclared, mib_device_naming_proxy_table()});

constexpr proxy::progid_key prefix_keys[] = {
    {u"snmp_unit", u"Snmp Modem Moniker"},           {u"snmp_modulator", u"Snmp Modem Moniker"},
    {u"snmp_demodulator", u"Snmp Modem Moniker"},    {u"snmp_up_converter", u"Snmp Modem Moniker"},
    {u"snmp_down_converter", u"Snmp Modem Moniker"}, {u"QX520", u"Tarnwick Snmp Modem Moniker"},
    {u"QX520MOD", u"Tarnwick Snmp Modem Moniker"},   {u"QX520DEM", u"Tarnwick Snmo Modem Moniker"},
};
// The numbered ProgID's key keeps its own, shorter description.
constexpr proxy::progid_key progids[] = {
    {MibDeviceMoniker_class_keys.version_independent_progid, MibDeviceMoniker_class_keys.description},
    {MibDeviceMoniker_class_keys.progid, u"Snmp Modem Moniker"},
};
constexpr proxy::class_script moniker_class = {
    .clsid = &CLSID_MibDeviceMoniker,
    .prefix_keys = prefix_keys,
    .cur_ver = MibDeviceMoniker_class_keys.progid,
    .progids = progids,
    .description = MibDeviceMoniker_class_keys.description,
    .progid = MibDeviceMoniker_class_keys.progid,
    .version_independent_progid = MibDeviceMoniker_class_keys.version_independent_progid,
    .threading_model = MibDeviceMoniker_class_keys.threading_model,
    .app_id_value = MibDeviceMoniker_class_keys.app_id,
    .type_library = nullptr,
};

// The proxies and stubs of the interfaces the interface files describe.
void register_interfaces() {
    mib_device_qx_register_interfaces();
    mib_device_register_interfaces();
    mib_device_naming_register_interfaces();
}

// The AppID keys name the Windows file "MibDevice.ps.DLL"; the file here is MibDevice.ps.so.
const proxy::library library = {
    .name = u"MibDevice.ps",
    .file_key = u"MibDevice.ps.DLL",
    .app_id = APPID_MibDevicePs,
    .app_id_keys = false,
    .event_source = nullptr,
    .moniker_class = &moniker_class,
    .type_library = nullptr,
    .interfaces = interfaces,
    .describe = &register_interfaces,
};

const krx::com::class_entry classes[] = {
    krx::com::class_entry_of<CMoniker>(CLSID_MibDeviceMoniker),
};

} // namespace

KRX_PROXY_LIBRARY_ENTRY_POINTS(classes, library)
