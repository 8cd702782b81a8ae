// network-proxy: the proxy/stub library of the network service's interfaces, with the network moniker class.
#include "network.h"
#include "network_naming.h"

#include <naming/network_moniker.h>
#include <proxy/proxy_library.h>

#include <vector>

namespace {

// The interfaces that no interface file declares: their rows only.
constexpr krx::com::proxy_interface undeclared[] = {
    {u"ISiteEvents", proxy::guid("97B86796-18B1-464B-91D0-882CC5BA243B"), 6},
};

// The rows in the library's order (its first row's IID is the proxy/stub class id).
const std::vector<krx::com::proxy_interface> interfaces =
    proxy::join({network_proxy_table(), network_naming_proxy_table(), undeclared});

constexpr krx::com::type_library_info type_library = {
    .libid = LIBID_Network,
    .major_version = 1,
    .minor_version = 0,
    .name = u"NetworkLib",
    .help_string = u"Network 1.0 Type Library",
};

constexpr proxy::progid_key prefix_keys[] = {
    {u"network", u"Tarnwick Network Moniker"},
};
constexpr proxy::progid_key progids[] = {
    {NetworkMoniker_class_keys.progid, NetworkMoniker_class_keys.description},
    {NetworkMoniker_class_keys.version_independent_progid, NetworkMoniker_class_keys.description},
};
constexpr proxy::class_script moniker_class = {
    .clsid = &CLSID_NetworkMoniker,
    .prefix_keys = prefix_keys,
    .cur_ver = u"Network.Moniker.1",
    .progids = progids,
    .description = NetworkMoniker_class_keys.description,
    .progid = NetworkMoniker_class_keys.progid,
    .version_independent_progid = NetworkMoniker_class_keys.version_independent_progid,
    .threading_model = NetworkMoniker_class_keys.threading_model,
    .app_id_value = NetworkMoniker_class_keys.app_id,
    .type_library = &type_library.libid,
};

// The proxies and stubs of the interfaces the interface files describe: the service's and its moniker's.
void register_interfaces() {
    network_register_interfaces();
    network_naming_register_interfaces();
}

// The AppID keys name the Windows file "network-proxy.DLL"; the file here is network-proxy.so.
const proxy::library library = {
    .name = u"network-proxy",
    .file_key = u"network-proxy.DLL",
    .app_id = APPID_NetworkProxy,
    .app_id_keys = true,
    .event_source = nullptr,
    .moniker_class = &moniker_class,
    .type_library = &type_library,
    .interfaces = interfaces,
    .describe = &register_interfaces,
};

const krx::com::class_entry classes[] = {
    krx::com::class_entry_of<CNetworkMoniker>(CLSID_NetworkMoniker),
};

} // namespace

KRX_PROXY_LIBRARY_ENTRY_POINTS(classes, library)
