// Reserva.ps: the proxy/stub library of the guaranteed-bandwidth property's interface.
#include "reserva.h"

#include <proxy/proxy_library.h>

#include <vector>

namespace {

// The rows in the library's order (its first row's IID is the proxy/stub class id).
const std::vector<krx::com::proxy_interface> interfaces = proxy::join({reserva_proxy_table()});

// The AppID keys name the Windows file "Reserva.ps.DLL"; the file here is Reserva.ps.so.
const proxy::library library = {
    .name = u"Reserva.ps",
    .file_key = u"Reserva.ps.DLL",
    .app_id = proxy::guid("36A596FC-C83D-4F19-8BE9-C7AE4A5970F5"),
    .app_id_keys = true,
    .event_source = nullptr,
    .moniker_class = nullptr,
    .type_library = nullptr,
    .interfaces = interfaces,
    .describe = &reserva_register_interfaces,
};

} // namespace

KRX_PROXY_LIBRARY_ENTRY_POINTS({}, library)
