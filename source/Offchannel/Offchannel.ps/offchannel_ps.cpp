// Offchannel.ps: the proxy/stub library of the out-of-band manager's interfaces, with its type library
// OffchannelLib.
#include "offchannel.h"

#include <proxy/proxy_library.h>

#include <vector>

namespace {

// The rows in the library's order (its first row's IID is the proxy/stub class id).
const std::vector<krx::com::proxy_interface> interfaces = proxy::join({offchannel_proxy_table()});

constexpr krx::com::type_library_info type_library = {
    .libid = proxy::guid("0331F8E1-F225-4198-A050-EEC1BB9AA7A8"),
    .major_version = 1,
    .minor_version = 0,
    .name = u"OffchannelLib",
    .help_string = u"Offchannel 1.0 Type Library",
};

// The AppID keys name the Windows file "Offchannel.ps.DLL"; the file here is Offchannel.ps.so.
const proxy::library library = {
    .name = u"Offchannel.ps",
    .file_key = u"Offchannel.ps.DLL",
    .app_id = proxy::guid("6E4B2D91-3C7A-4F05-8B1E-92D4A7C3E5F0"),
    .app_id_keys = true,
    .event_source = nullptr,
    .moniker_class = nullptr,
    .type_library = &type_library,
    .interfaces = interfaces,
    .describe = &offchannel_register_interfaces,
};

} // namespace

KRX_PROXY_LIBRARY_ENTRY_POINTS({}, library)
