// Trunkwise.ps: the proxy/stub library of the circuit manager's interfaces, with its type library
// TrunkwiseLib.
#include "trunkwise.h"

#include <proxy/proxy_library.h>

#include <vector>

namespace {

// The rows in the library's order (its first row's IID is the proxy/stub class id).
const std::vector<krx::com::proxy_interface> interfaces = proxy::join({trunkwise_proxy_table()});

constexpr krx::com::type_library_info type_library = {
    .libid = proxy::guid("5B0E7C3A-9D21-4E86-A4F3-1C7B2E90D645"),
    .major_version = 1,
    .minor_version = 0,
    .name = u"TrunkwiseLib",
    .help_string = u"Trunkwise 1.0 Type Library",
};

// The AppID keys name the Windows file "Trunkwise.ps.DLL"; the file here is Trunkwise.ps.so.
const proxy::library library = {
    .name = u"Trunkwise.ps",
    .file_key = u"Trunkwise.ps.DLL",
    .app_id = proxy::guid("8C2F41D7-6A3E-4B95-9E07-D3A5F18B2C64"),
    .app_id_keys = true,
    .event_source = nullptr,
    .moniker_class = nullptr,
    .type_library = &type_library,
    .interfaces = interfaces,
    .describe = &trunkwise_register_interfaces,
};

} // namespace

KRX_PROXY_LIBRARY_ENTRY_POINTS({}, library)
