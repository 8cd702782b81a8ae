// The service site a benchmark gives a module's service object: it offers nothing.
#pragma once

#include <modulekit/service_contract.h>
#include <win/atlcom.h>

namespace bench_support {

class bench_site : public CComObjectRootEx<CComMultiThreadModel>, public IServiceSite {
public:
    BEGIN_COM_MAP(bench_site)
    COM_INTERFACE_ENTRY(IServiceSite)
    END_COM_MAP()

    HRESULT GetMoniker(IMoniker**) override { return E_NOTIMPL; }
    HRESULT GetObjectService(REFIID, void**) override { return E_UNEXPECTED; }
    HRESULT SendRedundantUpdate(ULONG, BYTE*) override { return E_NOTIMPL; }
};

} // namespace bench_support
