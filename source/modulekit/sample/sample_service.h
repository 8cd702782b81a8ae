// The sample service: the smallest module the server loads. Its one step, Connect, writes a trace line.
#pragma once

#include <modulekit/service_impl.h>
#include <win/atlcom.h>

// {48F64E1A-926A-4CC0-9FBE-DADD03D9BD36}: also the CLSID of krx_add_service_module in CMakeLists.txt.
inline constexpr CLSID CLSID_SampleService = {
    0x48F64E1A, 0x926A, 0x4CC0, {0x9F, 0xBE, 0xDA, 0xDD, 0x03, 0xD9, 0xBD, 0x36}};

class CSampleService : public CComObjectRootGlobalCS,
                       public CComCoClass<CSampleService, &CLSID_SampleService>,
                       public CKrxServiceImpl<CSampleService> {
public:
    DECLARE_NOT_AGGREGATABLE(CSampleService)

    BEGIN_COM_MAP(CSampleService)
    COM_INTERFACE_ENTRY(IServiceControl)
    COM_INTERFACE_ENTRY(IServiceDatabase)
    COM_INTERFACE_ENTRY(IServiceRedundancy)
    COM_INTERFACE_ENTRY(IMonikerSource)
    END_COM_MAP()

    // The class's ProgIDs and class key (modulekit/class_keys.h), threading model Both.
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
