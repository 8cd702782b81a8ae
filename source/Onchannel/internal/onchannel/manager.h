// The in-band manager: the module's singleton service object, owner of the global in-band policy (with its
// distribution list) and of MaxRetryCount. The server drives it through the service steps; the planner
// modules call IOnchannelManager inside the server.
//
// Threading: free-threaded. The steps, GetPolicy and SetPolicy run under the module-wide lock
// (CComObjectRootGlobalCS); Start and Stop release it first, ExecuteSwitch never takes it. Start starts the
// switch-request listener and Stop ends it; Start and Stop are never called at once.
#pragma once

#include "distribution.h"
#include "pelp_server.h"
#include "policy.h"
#include "switch_engine.h"

#include <Onchannel/onchannel.h>
#include <inband/inband.h>
#include <krx/com/ptr.h>
#include <modulekit/service_impl.h>
#include <subnet/subnet.h>

#include <win/atlcom.h>
#include <win/atlfactory.h>
#include <win/objidl.h>
#include <win/servprov.h>

#include <memory>

namespace onchannel {

// The class, from its entry in idl/onchannel.idl.
using ::CLSID_OnchannelManager;

// The event of a policy change.
inline constexpr GUID policy_changed_event = EVENT_OnchannelPolicyChanged;

// The source text of the manager's events.
inline constexpr const WCHAR* event_source = u"Onchannel Manager";

class COnchannelManager : public CComObjectRootGlobalCS,
                          public CComCoClass<COnchannelManager, &CLSID_OnchannelManager>,
                          public CKrxServiceImpl<COnchannelManager>,
                          public IPersist,
                          public IOnchannelManager,
                          public IServiceProvider {
public:
    DECLARE_CLASSFACTORY_SINGLETON(COnchannelManager)
    DECLARE_NOT_AGGREGATABLE(COnchannelManager)

    BEGIN_COM_MAP(COnchannelManager)
    COM_INTERFACE_ENTRY(IPersist)
    COM_INTERFACE_ENTRY(IServiceControl)
    COM_INTERFACE_ENTRY(IServiceDatabase)
    COM_INTERFACE_ENTRY(IServiceRedundancy)
    COM_INTERFACE_ENTRY(IOnchannelManager)
    COM_INTERFACE_ENTRY(IMonikerSource)
    COM_INTERFACE_ENTRY(IServiceProvider)
    END_COM_MAP()

    static HRESULT UpdateRegistry(BOOL do_register);

    // Registers the object as the process's manager; E_UNEXPECTED when there is one already.
    HRESULT FinalConstruct();
    void FinalRelease();

    // The live manager, or null.
    static COnchannelManager* instance() noexcept;

    // A copy of the live manager's policy, taken under its lock, for the subnets' effective policy;
    // not_expected when there is no manager.
    static policy::settings policy_snapshot();
    // distribution::find_members on the live manager's list, under its lock; not_expected when there is no
    // manager.
    static bool manager_members(std::uint32_t address, IBindCtx* context, distribution::subnet_set& found);

    // The subnet service's manager, held between Bind and Unbind; null otherwise.
    krx::com::com_ptr<ISubnetManager> subnet_manager();

    // IPersist
    HRESULT GetClassID(CLSID* pClassID) override;

    // IOnchannelManager
    HRESULT GetPolicy(IBS_POLICY* Policy) override;
    HRESULT SetPolicy(IBS_POLICY* Policy) override;
    HRESULT ExecuteSwitch(IBS_SWITCH_REQUEST* Request) override;

    // IServiceProvider: the server's object service, through the site.
    HRESULT QueryService(REFGUID service, REFIID riid, void** ppv) override;

    // Service steps (CKrxServiceImpl).
    void on_bind(IBindCtx* bind_context);
    void on_connect() {}
    void on_start();
    void on_update() {}
    void on_stop();
    void on_disconnect() {}
    void on_unbind();
    void on_load();
    void on_backup(bool system, IStream* stream);
    void on_restore(bool system, IStream* stream);
    void on_save();
    void on_unload() {}
    void on_activate(SERVICE_DEACTIVATE_REASON reason);
    void on_deactivate(SERVICE_DEACTIVATE_REASON reason);
    void on_apply_redundant_update(ULONG size, BYTE* bytes);

    // The switch engine of the module.
    engine& switches() noexcept { return *m_engine; }
    // Sends a redundant update through the site; a failure is an error.
    static HRESULT send_update(std::span<const std::uint8_t> bytes);

private:
    void save_policy();

    policy::settings m_policy;
    krx::com::com_ptr<ISubnetManager> m_subnets;
    std::unique_ptr<engine> m_engine;
    // The switch-request listener, between Start and Stop.
    std::unique_ptr<pelp::server> m_requests;
};

} // namespace onchannel
