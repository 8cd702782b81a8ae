// The equipment manager: the module's singleton service object. The server drives the whole module through
// its service steps; the model reaches it through tarnwick::manager.
//
// Threading: free-threaded. Every step runs under the module-wide lock (CComObjectRootGlobalCS) except the
// work of Start and Stop; the model lock is always taken inside the module-wide lock, never around it.
#pragma once

#include <modulekit/service_impl.h>
#include <win/atlcom.h>
#include <win/atlfactory.h>
#include <win/objidl.h>

namespace pel {

// {C17921FF-7C61-4108-B818-8D8A830B133D}: also the CLSID of krx_add_service_module in CMakeLists.txt.
inline constexpr CLSID CLSID_Manager = {
    0xC17921FF, 0x7C61, 0x4108, {0xB8, 0x18, 0x8D, 0x8A, 0x83, 0x0B, 0x13, 0x3D}};

class CManager : public CComObjectRootGlobalCS,
                 public CComCoClass<CManager, &CLSID_Manager>,
                 public CKrxServiceImpl<CManager>,
                 public IPersist {
public:
    DECLARE_CLASSFACTORY_SINGLETON(CManager)
    DECLARE_AGGREGATABLE(CManager)

    BEGIN_COM_MAP(CManager)
    COM_INTERFACE_ENTRY(IPersist)
    COM_INTERFACE_ENTRY(IServiceControl)
    COM_INTERFACE_ENTRY(IServiceDatabase)
    COM_INTERFACE_ENTRY(IServiceRedundancy)
    COM_INTERFACE_ENTRY(IMonikerSource)
    END_COM_MAP()

    static HRESULT UpdateRegistry(BOOL do_register);

    // IPersist
    HRESULT GetClassID(CLSID* pClassID) override;

    void on_bind(IBindCtx* bind_context);
    void on_connect();
    void on_start();
    void on_update();
    void on_stop();
    void on_disconnect();
    void on_unbind();
    void on_load();
    void on_backup(bool system, IStream* stream);
    void on_restore(bool system, IStream* stream);
    void on_save();
    void on_unload();
    void on_activate(SERVICE_DEACTIVATE_REASON reason);
    void on_deactivate(SERVICE_DEACTIVATE_REASON reason);
    void on_apply_redundant_update(ULONG cb, BYTE* pb);
};

} // namespace pel
