// bandwidth-proxy: the proxy/stub library of the bandwidth manager's interfaces, with the bandwidth moniker
// class. Its AppID script is empty, yet the class key names the AppID.
#include "bandwidth.h"
#include "bandwidth_binder.h"
#include "bandwidth_naming.h"

#include <naming/bandwidth_moniker.h>
#include <proxy/proxy_library.h>

#include <vector>

namespace {

// The rows in the library's order (its first row's IID is the proxy/stub class id).
const std::vector<krx::com::proxy_interface> interfaces =
    proxy::join({bandwidth_naming_proxy_table(), bandwidth_proxy_table(), bandwidth_binder_proxy_table()});

constexpr krx::com::type_library_info type_library = {
    .libid = LIBID_Bandwidth,
    .major_version = 1,
    .minor_version = 0,
    .name = u"BandwidthLib",
    .help_string = u"Bandwidth 1.0 Type Library",
};

constexpr proxy::progid_key prefix_keys[] = {
    {u"bw", u"Tarnwick Bandwidth Moniker"},
};
constexpr proxy::progid_key progids[] = {
    {BandwidthMoniker_class_keys.progid, BandwidthMoniker_class_keys.description},
    {BandwidthMoniker_class_keys.version_independent_progid, BandwidthMoniker_class_keys.description},
};
constexpr proxy::class_script moniker_class = {
    .clsid = &CLSID_BandwidthMoniker,
    .prefix_keys = prefix_keys,
    .cur_ver = BandwidthMoniker_class_keys.progid,
    .progids = progids,
    .description = BandwidthMoniker_class_keys.description,
    .progid = BandwidthMoniker_class_keys.progid,
    .version_independent_progid = BandwidthMoniker_class_keys.version_independent_progid,
    .threading_model = BandwidthMoniker_class_keys.threading_model,
    .app_id_value = BandwidthMoniker_class_keys.app_id,
    .type_library = &type_library.libid,
};

// The proxies and stubs of the interfaces the interface files describe.
void register_interfaces() {
    bandwidth_register_interfaces();
    bandwidth_naming_register_interfaces();
    bandwidth_binder_register_interfaces();
}

// The AppID keys name the Windows file "bandwidth-proxy.DLL"; the file here is bandwidth-proxy.so.
const proxy::library library = {
    .name = u"bandwidth-proxy",
    .file_key = u"bandwidth-proxy.DLL",
    .app_id = APPID_BandwidthProxy,
    .app_id_keys = false,
    .event_source = nullptr,
    .moniker_class = &moniker_class,
    .type_library = &type_library,
    .interfaces = interfaces,
    .describe = &register_interfaces,
};

const krx::com::class_entry classes[] = {
    krx::com::class_entry_of<CBandwidthMoniker>(CLSID_BandwidthMoniker),
};

} // namespace

KRX_PROXY_LIBRARY_ENTRY_POINTS(classes, library)
