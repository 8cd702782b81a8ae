// sparehold-proxy: the proxy/stub library of the redundancy tree's interfaces and the outlet events.
#include "sparehold.h"

#include <proxy/proxy_library.h>

#include <vector>

namespace {

// The rows in the library's order (its first row's IID is the proxy/stub class id).
const std::vector<krx::com::proxy_interface> interfaces = proxy::join({sparehold_proxy_table()});

// The AppID keys name the Windows file "sparehold-proxy.DLL"; the file here is sparehold-proxy.so.
const proxy::library library = {
    .name = u"sparehold-proxy",
    .file_key = u"sparehold-proxy.DLL",
    .app_id = proxy::guid("7D2E4A91-5C3B-4F68-A0E1-9B84C6D21F57"),
    .app_id_keys = true,
    .event_source = nullptr,
    .moniker_class = nullptr,
    .type_library = nullptr,
    .interfaces = interfaces,
    .describe = &sparehold_register_interfaces,
};

} // namespace

KRX_PROXY_LIBRARY_ENTRY_POINTS({}, library)
