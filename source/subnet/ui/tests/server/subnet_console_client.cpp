// A program with no display that reaches the subnet service as the console's subnet UI does, through
// subnet-proxy: it removes a node from a subnet from its own process.
//
//   subnet_console_client NAME remove A M   activates the server, populates the subnets from the hardware,
//                                           prints the node count of the subnet A/M, removes its first node
//                                           with IManagedSubnet::RemoveNode (one entry a call), prints the
//                                           count again, then the service's refusal of one more removal
//
// A failed step prints "failed <step> <hr>" on standard error, status 1.
#include <subnet/subnet.h>
#include <subnet/subnet_naming.h>
#include <system/ip_model.h>
#include <system/object_service.h>

#include <krx/com/ptr.h>
#include <krx/testing/com_client.h>
#include <win/combaseapi.h>
#include <win/objbase.h>
#include <win/oleauto.h>
#include <win/servprov.h>
#include <win/text.h>

#include <cstdio>
#include <string>

namespace {

using krx::com::com_ptr;
using krx::testing::check;

ULONG parse(const char* dotted) {
    unsigned a = 0, b = 0, c = 0, d = 0;
    std::sscanf(dotted, "%u.%u.%u.%u", &a, &b, &c, &d);
    return a << 24 | b << 16 | c << 8 | d;
}

ULONG node_count(IManagedSubnet* subnet) {
    com_ptr<IEnumUnknown> nodes;
    check("EnumNodes", subnet->EnumNodes(nodes.put()));
    ULONG n = 0;
    for (;;) {
        com_ptr<IUnknown> one;
        ULONG fetched = 0;
        if (nodes->Next(1, one.put(), &fetched) != S_OK)
            return n;
        ++n;
    }
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 5 || std::string(argv[2]) != "remove")
        return 2;
    return krx::testing::run_steps([&] {
        check("CoInitializeEx", CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));
        com_ptr<IObjectService> service;
        std::string step;
        if (HRESULT hr = krx::testing::bind_name(krx::platform::to_utf16(argv[1]), service, &step);
            FAILED(hr))
            throw krx::testing::step_failure{step, hr};
        check("Activate", service->Activate(FALSE));
        com_ptr<IServiceProvider> services;
        check("QueryInterface IServiceProvider",
              service->QueryInterface(IID_IServiceProvider, services.put_void()));
        com_ptr<ISubnetManager> manager;
        check("QueryService",
              services->QueryService(CLSID_SubnetManager, IID_ISubnetManager, manager.put_void()));
        check("Populate", manager->Populate());
        com_ptr<IManagedSubnet> subnet;
        check("FindSubnet", manager->FindSubnet(parse(argv[3]), parse(argv[4]), subnet.put()));
        std::printf("nodes %lu\n", static_cast<unsigned long>(node_count(subnet.get())));
        com_ptr<IEnumUnknown> nodes;
        check("EnumNodes", subnet->EnumNodes(nodes.put()));
        com_ptr<IUnknown> first;
        ULONG fetched = 0;
        check("Next", nodes->Next(1, first.put(), &fetched));
        com_ptr<IIpNode> node;
        check("QueryInterface IIpNode", first->QueryInterface(IID_IIpNode, node.put_void()));
        // A node may hold more than one entry while the hardware's announcements and the population
        // overlap: each call takes one, until the node has left the subnet.
        ULONG left = 0;
        for (int call = 0; call < 8; ++call) {
            check("RemoveNode", subnet->RemoveNode(node.get()));
            left = node_count(subnet.get());
            if (left == 2)
                break;
        }
        std::printf("nodes %lu\n", static_cast<unsigned long>(left));
        // Once it has no entry left the service refuses, and its text crosses too.
        const HRESULT refused = subnet->RemoveNode(node.get());
        com_ptr<IErrorInfo> info;
        BSTR text = nullptr;
        if (FAILED(refused) && GetErrorInfo(0, info.put()) == S_OK && info)
            info->GetDescription(&text);
        std::printf("refused %s\n", text ? krx::platform::to_utf8(std::u16string(text)).c_str() : "-");
        SysFreeString(text);
    });
}
