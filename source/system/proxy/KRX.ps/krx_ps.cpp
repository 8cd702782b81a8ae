// KRX.ps: the proxy/stub library of the interfaces that every module shares and of the switching family.
// It holds no class and no type library, and exports the system's bind context, CreateKrxBindCtx, which
// the naming library defines.
#include "bandwidth_shared.h"
#include "console_shared.h"
#include "inband_shared.h"
#include "ip_model.h"
#include "krx.h"
#include "mib_device_shared.h"
#include "network_shared.h"
#include "redundancy_shared.h"
#include "subnet_shared.h"
#include "uihost_shared.h"
#include "viewctl_shared.h"
#include "xolm_shared.h"
#include "service_contract.h"

#include <proxy/proxy_library.h>

#include <win/moniker.h>

#include <vector>

// Exported from here for the server, the modules and the operator programs.
extern "C" KRX_EXPORT HRESULT CreateKrxBindCtx(IUnknown* object, IBindCtx** bindContext);

namespace {

// The interfaces that no interface file declares: their rows only.
constexpr krx::com::proxy_interface undeclared[] = {
    {u"IContainedSite", proxy::guid("0788C100-949F-47DE-898F-A99D0C177A6A"), 7},
    {u"IExecutionContext", proxy::guid("6AFEC20D-9002-41F4-A5D1-3D09E50E5CD6"), 4},
    {u"ITask", proxy::guid("BF97E227-8ED4-4573-B966-CF99D0A28722"), 6},
    {u"IServiceSecurity", proxy::guid("E2191580-870C-4A9B-904B-69B6F935F63E"), 4},
    {u"IPropertyBagEvents", proxy::guid("09D4A694-5D3F-4A66-A833-0D23402CD24C"), 4},
    {u"ICompositeTransaction", proxy::guid("89EE6BB8-1BF5-46BD-8FB4-739771BC3CFC"), 5},
    {u"ITransaction", proxy::guid("618AA3D3-048B-4154-8AA4-3FFEF9689BFE"), 4},
    {u"ITaskEvents", proxy::guid("69BE84EC-75FC-4D55-B1BE-CEF4005D45BF"), 5},
};

// The rows in the library's order (its first row's IID is the proxy/stub class id). The rows of the
// system's own interfaces come last, the service-module contract's and the event log's among them: this
// library carries their proxies and stubs (and the IP model's), so their rows name its proxy/stub class.
krx::com::proxy_table interfaces() {
    static const std::vector<krx::com::proxy_interface> rows = proxy::join({
        bandwidth_shared_proxy_table(),
        xolm_shared_proxy_table(),
        inband_shared_proxy_table(),
        mib_device_shared_proxy_table(),
        undeclared,
        uihost_shared_proxy_table(),
        subnet_shared_proxy_table(),
        network_shared_proxy_table(),
        viewctl_shared_proxy_table(),
        console_shared_proxy_table(),
        ip_model_proxy_table(),
        redundancy_shared_proxy_table(),
        service_contract_proxy_table(),
        krx_ps_proxy_table(),
    });
    return rows;
}

void register_interfaces() {
    xolm_shared_register_interfaces();
    bandwidth_shared_register_interfaces();
    subnet_shared_register_interfaces();
    network_shared_register_interfaces();
    ip_model_register_interfaces();
    redundancy_shared_register_interfaces();
    mib_device_shared_register_interfaces();
    service_contract_register_interfaces();
    console_shared_register_interfaces();
    krx_ps_register_interfaces();
}

// The AppID keys name the Windows file "KRX.ps.DLL"; the file here is KRX.ps.so.
proxy::library description() {
    return {
        .name = u"KRX.ps",
        .file_key = u"KRX.ps.DLL",
        .app_id = proxy::guid("190B2360-1AA6-4E95-857E-50F4251608D0"),
        .app_id_keys = true,
        .event_source = nullptr,
        .moniker_class = nullptr,
        .type_library = nullptr,
        .interfaces = interfaces(),
        .describe = &register_interfaces,
    };
}

} // namespace

KRX_PROXY_LIBRARY_ENTRY_POINTS({}, description())
