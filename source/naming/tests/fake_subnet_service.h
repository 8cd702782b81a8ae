// The subnet service's interfaces for fakes: every method records its name and answers E_NOTIMPL, except
// the one the monikers call, which the fake defines. A call through a wrong slot shows up as the name of
// the method in that slot.
#pragma once

#include <subnet/subnet.h>

#include <string>
#include <vector>

namespace naming_fakes {

struct call_recorder {
    std::vector<std::string> calls;
    HRESULT called(const char* method) {
        calls.emplace_back(method);
        return E_NOTIMPL;
    }
};

// All of IManagedSubnet but FindExtension.
class managed_subnet_stub : public IManagedSubnet, public call_recorder {
public:
    HRESULT GetAddress(FULL_IP_ADDRESS*) override { return called("GetAddress"); }
    HRESULT EnumNodes(IEnumUnknown**) override { return called("EnumNodes"); }
    HRESULT EnumSubnets(IEnumUnknown**) override { return called("EnumSubnets"); }
    HRESULT FindPath(IIpGateway*, ULONG, IEnumUnknown**) override { return called("FindPath"); }
    HRESULT GetManager(ISubnetManager**) override { return called("GetManager"); }
    HRESULT ReadData(SUBNETDATA*) override { return called("ReadData"); }
    HRESULT WriteData(SUBNETDATA*) override { return called("WriteData"); }
    HRESULT Destroy() override { return called("Destroy"); }
    HRESULT Ping(ULONG) override { return called("Ping"); }
    HRESULT RemoveNode(IIpNode*) override { return called("RemoveNode"); }
    HRESULT SearchNodes(IKrxSearchContext*, IKrxSearchResult**) override { return called("SearchNodes"); }
    HRESULT CreateExtension(REFCLSID, REFIID, void**) override { return called("CreateExtension"); }
    HRESULT DestroyExtension(REFCLSID) override { return called("DestroyExtension"); }
};

// All of ISubnetManager but FindSubnet.
class subnet_manager_stub : public ISubnetManager, public call_recorder {
public:
    HRESULT ReadData(MANAGERDATA*) override { return called("ReadData"); }
    HRESULT WriteData(MANAGERDATA*) override { return called("WriteData"); }
    HRESULT EnumSubnets(IEnumUnknown**) override { return called("EnumSubnets"); }
    HRESULT QuerySubnet(ULONG, IManagedSubnet**) override { return called("QuerySubnet"); }
    HRESULT CreateSubnet(SUBNETINIT*, IManagedSubnet**) override { return called("CreateSubnet"); }
    HRESULT FindNode(ULONG, REFIID, void**) override { return called("FindNode"); }
    HRESULT Populate() override { return called("Populate"); }
    HRESULT FindPath(ULONG, ULONG, IEnumUnknown**) override { return called("FindPath"); }
};

} // namespace naming_fakes
