// subnet-proxy: the proxy/stub library of the subnet service's interfaces, with the subnet moniker class.
#include "subnet.h"
#include "subnet_naming.h"
#include "subnet_objects.h"

#include <naming/subnet_moniker.h>
#include <proxy/proxy_library.h>

#include <vector>

namespace {

// The rows in the library's order (its first row's IID is the proxy/stub class id). IManagedSubnet's row
// names its base IIpSubnet, whose proxy and stub KRX.ps carries.
const std::vector<krx::com::proxy_interface> interfaces =
    proxy::join({subnet_naming_proxy_table(), subnet_proxy_table(), subnet_objects_proxy_table()});

constexpr krx::com::type_library_info type_library = {
    .libid = LIBID_Subnet,
    .major_version = 1,
    .minor_version = 0,
    .name = u"SubnetLib",
    .help_string = u"Subnet 1.0 Type Library",
};

constexpr proxy::progid_key prefix_keys[] = {
    {u"subnet", u"Subnet Moniker"},
};
constexpr proxy::progid_key progids[] = {
    {SubnetMoniker_class_keys.progid, SubnetMoniker_class_keys.description},
    {SubnetMoniker_class_keys.version_independent_progid, SubnetMoniker_class_keys.description},
};
constexpr proxy::class_script moniker_class = {
    .clsid = &CLSID_SubnetMoniker,
    .prefix_keys = prefix_keys,
    .cur_ver = u"Subnet.Moniker.1",
    .progids = progids,
    .description = SubnetMoniker_class_keys.description,
    .progid = SubnetMoniker_class_keys.progid,
    .version_independent_progid = SubnetMoniker_class_keys.version_independent_progid,
    .threading_model = SubnetMoniker_class_keys.threading_model,
    .app_id_value = SubnetMoniker_class_keys.app_id,
    .type_library = &type_library.libid,
};

// The interfaces the library marshals once a process asks it for its class: the service's, its moniker's
// and its extensions'.
void register_interfaces() {
    subnet_register_interfaces();
    subnet_naming_register_interfaces();
    subnet_objects_register_interfaces();
}

// The AppID keys name the Windows file "subnet-proxy.DLL"; the file here is subnet-proxy.so.
const proxy::library library = {
    .name = u"subnet-proxy",
    .file_key = u"subnet-proxy.DLL",
    .app_id = APPID_SubnetProxy,
    .app_id_keys = true,
    .event_source = nullptr,
    .moniker_class = &moniker_class,
    .type_library = &type_library,
    .interfaces = interfaces,
    .describe = &register_interfaces,
};

const krx::com::class_entry classes[] = {
    krx::com::class_entry_of<CSubnetMoniker>(CLSID_SubnetMoniker),
};

} // namespace

KRX_PROXY_LIBRARY_ENTRY_POINTS(classes, library)
