// The sample service: the smallest module the server loads. Its one step, Connect, writes a trace line.
#pragma once

#include <Sample/sample.h>
#include <modulekit/service_impl.h>
#include <win/atlcom.h>

class CSampleService : public CComObjectRootGlobalCS,
                       public CComCoClass<CSampleService, &CLSID_SampleService>,
                       public CKrxServiceImpl<CSampleService>,
                       public IPersist {
public:
    DECLARE_NOT_AGGREGATABLE(CSampleService)

    BEGIN_COM_MAP(CSampleService)
    COM_INTERFACE_ENTRY(IServiceControl)
    COM_INTERFACE_ENTRY(IServiceDatabase)
    COM_INTERFACE_ENTRY(IServiceRedundancy)
    COM_INTERFACE_ENTRY(IMonikerSource)
    COM_INTERFACE_ENTRY(IPersist)
    END_COM_MAP()

    // The class id, by which a console finds the class's UI (Sample.ui).
    HRESULT GetClassID(CLSID* clsid) override {
        if (!clsid)
            return E_POINTER;
        *clsid = CLSID_SampleService;
        return S_OK;
    }

    // The class's ProgIDs and class key, from its entry in idl/sample.idl.
    static HRESULT UpdateRegistry(BOOL do_register);

    void on_connect();

    void on_bind(IBindCtx*) {}
    void on_start() {}
    void on_update() {}
    void on_stop() {}
    void on_disconnect() {}
    void on_unbind() {}
    void on_load() {}
    void on_backup(bool, IStream*) {}
    void on_restore(bool, IStream*) {}
    void on_save() {}
    void on_unload() {}
    void on_activate(SERVICE_DEACTIVATE_REASON) {}
    void on_deactivate(SERVICE_DEACTIVATE_REASON) {}
    void on_apply_redundant_update(ULONG, BYTE*) {}
};
