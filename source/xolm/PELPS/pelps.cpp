// PELPS: the proxy/stub library of the equipment server's interfaces, with the equipment moniker class.
#include "xolm.h"
#include "pel_binder.h"
#include "pel_naming.h"
#include "unit_config.h"

#include <naming/pel_moniker.h>
#include <proxy/proxy_library.h>

#include <vector>

namespace {

// The interfaces that no interface file declares: their rows only.
constexpr krx::com::proxy_interface undeclared[] = {
    {u"AsyncIUnitConfigs", proxy::guid("470A5C50-F249-4DF7-BFA8-EB1107D8772A"), 15},
    {u"AsyncIXolmCommands", proxy::guid("27AAC686-4978-4CF1-99B9-C5DE16246BB9"), 19},
};

// The rows in the library's order (its first row's IID is the proxy/stub class id).
const std::vector<krx::com::proxy_interface> interfaces =
    proxy::join({pel_binder_proxy_table(), xolm_proxy_table(), unit_config_proxy_table(), undeclared,
                 pel_naming_proxy_table()});

constexpr krx::com::type_library_info type_library = {
    .libid = LIBID_Pel,
    .major_version = 1,
    .minor_version = 0,
    .name = u"TarnwickEquipmentServer",
    .help_string = u"Tarnwick Equipment Server 1.0",
};

constexpr proxy::progid_key prefix_keys[] = {
    {u"pel", u"Pel Moniker"},
};
constexpr proxy::progid_key progids[] = {
    {PelMoniker_class_keys.progid, PelMoniker_class_keys.description},
    {PelMoniker_class_keys.version_independent_progid, PelMoniker_class_keys.description},
};
constexpr proxy::class_script moniker_class = {
    .clsid = &CLSID_PelMoniker,
    .prefix_keys = prefix_keys,
    .cur_ver = PelMoniker_class_keys.progid,
    .progids = progids,
    .description = PelMoniker_class_keys.description,
    .progid = PelMoniker_class_keys.progid,
    .version_independent_progid = PelMoniker_class_keys.version_independent_progid,
    .threading_model = PelMoniker_class_keys.threading_model,
    .app_id_value = PelMoniker_class_keys.app_id,
    .type_library = &type_library.libid,
};

// The proxies and stubs of the interfaces the interface files describe.
void register_interfaces() {
    pel_binder_register_interfaces();
    xolm_register_interfaces();
    unit_config_register_interfaces();
    pel_naming_register_interfaces();
}

// The AppID keys name the Windows file "PELPS.DLL"; the file here is PELPS.so.
const proxy::library library = {
    .name = u"PELPS",
    .file_key = u"PELPS.DLL",
    .app_id = APPID_Pelps,
    .app_id_keys = true,
    .event_source = nullptr,
    .moniker_class = &moniker_class,
    .type_library = &type_library,
    .interfaces = interfaces,
    .describe = &register_interfaces,
};

const krx::com::class_entry classes[] = {
    krx::com::class_entry_of<CPelMoniker>(CLSID_PelMoniker),
};

} // namespace

KRX_PROXY_LIBRARY_ENTRY_POINTS(classes, library)
