// onchannel-proxy: the proxy/stub library of the in-band subnet's interface and its events, and of the
// in-band manager's interface, which the manager's console UI calls.
#include "inband.h"
#include "inband_subnet.h"

#include <proxy/proxy_library.h>

#include <vector>

namespace {

// The rows in the library's order (its first row's IID is the proxy/stub class id).
const std::vector<krx::com::proxy_interface> interfaces =
    proxy::join({inband_subnet_proxy_table(), inband_proxy_table()});

void register_interfaces() {
    inband_subnet_register_interfaces();
    inband_register_interfaces();
}

// The AppID keys name the Windows file "onchannel-proxy.DLL"; the file here is onchannel-proxy.so.
const proxy::library library = {
    .name = u"onchannel-proxy",
    .file_key = u"onchannel-proxy.DLL",
    .app_id = proxy::guid("5C0E2B7A-3F61-4D8E-9A27-6B1D40E8C913"),
    .app_id_keys = true,
    .event_source = nullptr,
    .moniker_class = nullptr,
    .type_library = nullptr,
    .interfaces = interfaces,
    .describe = &register_interfaces,
};

} // namespace

KRX_PROXY_LIBRARY_ENTRY_POINTS({}, library)
