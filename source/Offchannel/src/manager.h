// The out-of-band manager: the module's one service object. It answers IOffchannelManager over the channel
// store, fires IOffchannelManagerEvents on pool threads, owns the frequency slots it takes from the
// bandwidth manager (IKrxAllocator) and runs the switches (switch.cpp).
//
// Threading: free-threaded. The service steps run under the module-wide lock (CComObjectRootGlobalCS);
// IOffchannelManager methods never take it, so a switch can run beside a step. Unload waits until no switch
// runs.
#pragma once

#include "channel_store.h"
#include "pelp_listener.h"

#include <Offchannel/offchannel.h>
#include <krx/com/ptr.h>
#include <modulekit/class_info.h>
#include <modulekit/service_impl.h>
#include <subnet/subnet.h>

#include <win/atlcom.h>
#include <win/atlfactory.h>
#include <win/objidl.h>
#include <win/ocidl.h>

#include <condition_variable>
#include <memory>
#include <mutex>

namespace offchannel {

// The class, from its entry in idl/offchannel.idl.
using ::CLSID_OffchannelManager;

// The source text of the manager's event records.
inline constexpr const WCHAR* event_source = u"Out of Band Manager";

// The most bytes a redundant update carries.
inline constexpr std::size_t max_update = 65536;

class COffchannelManager : public CComObjectRootGlobalCS,
                           public CComCoClass<COffchannelManager, &CLSID_OffchannelManager>,
                           public CKrxServiceImpl<COffchannelManager>,
                           public IPersist,
                           public IOffchannelManager,
                           public IKrxAllocator,
                           public IConnectionPointContainerImpl<COffchannelManager>,
                           public IConnectionPointImpl<COffchannelManager, &IID_IOffchannelManagerEvents>,
                           public provide_class_info_impl {
public:
    DECLARE_CLASSFACTORY_SINGLETON(COffchannelManager)
    DECLARE_NOT_AGGREGATABLE(COffchannelManager)

    BEGIN_COM_MAP(COffchannelManager)
    COM_INTERFACE_ENTRY(IPersist)
    COM_INTERFACE_ENTRY(IServiceControl)
    COM_INTERFACE_ENTRY(IServiceDatabase)
    COM_INTERFACE_ENTRY(IServiceRedundancy)
    COM_INTERFACE_ENTRY(IConnectionPointContainer)
    COM_INTERFACE_ENTRY(IOffchannelManager)
    COM_INTERFACE_ENTRY(IMonikerSource)
    COM_INTERFACE_ENTRY(IKrxAllocator)
    COM_INTERFACE_ENTRY(IProvideClassInfo)
    END_COM_MAP()

    BEGIN_CONNECTION_POINT_MAP(COffchannelManager)
    CONNECTION_POINT_ENTRY(IID_IOffchannelManagerEvents)
    END_CONNECTION_POINT_MAP()

    static HRESULT UpdateRegistry(BOOL do_register);

    // Registers the object as the process's manager; E_UNEXPECTED when there is one already.
    HRESULT FinalConstruct();
    void FinalRelease();

    static COffchannelManager* instance() noexcept;

    // IPersist
    HRESULT GetClassID(CLSID* pClassID) override;

    // IServiceDatabase::Unload: waits, without the module lock that switches take to reach the site,
    // until no switch runs, then clears the store under the lock.
    HRESULT Unload() override;

    // IOffchannelManager
    HRESULT IsManaged(IKwsModulator* pModulator) override;
    HRESULT EnumChannelState(LONG bActive, IEnumObsChannelState** ppenum) override;
    HRESULT GetChannelSlot(IKwsModulator* pModulator, IKwsSlot** ppSlot) override;
    HRESULT SetModulatorConfig(OBS_CHANNEL_CONFIG* Config) override;
    HRESULT SetModulatorConfigs(OBS_CHANNEL_CONFIG_ARRAY* Configs) override;
    HRESULT GetModulatorConfigs(KWS_MODULATOR_ARRAY* Modulators, OBS_CHANNEL_CONFIG_ARRAY* Configs) override;
    HRESULT ExecuteSwitch(OBS_CHANNEL_ARRAY* lpObsSwitch) override;

    // IKrxAllocator
    HRESULT Free(IKrxAllocated* pAllocated) override;
    HRESULT EnumAllocations(IEnumUnknown** ppenum) override;

    // Fires ChannelStateChanged with the record's state, queued to each sink behind its earlier events.
    void fire_state_changed(const channel& record);
    // The site, referenced; null without one.
    krx::com::com_ptr<IServiceSite> current_site();
    // The subnet manager held between Bind and Unbind.
    krx::com::com_ptr<ISubnetManager> subnet_manager();

    // Service steps (CKrxServiceImpl).
    void on_bind(IBindCtx* bind_context);
    void on_connect() {}
    void on_start();
    void on_update();
    void on_stop();
    void on_disconnect() {}
    void on_unbind();
    void on_load();
    void on_backup(bool system, IStream* stream);
    void on_restore(bool system, IStream* stream);
    void on_save();
    void on_unload();
    void on_activate(SERVICE_DEACTIVATE_REASON) {}
    void on_deactivate(SERVICE_DEACTIVATE_REASON) {}
    void on_apply_redundant_update(ULONG cb, BYTE* pb);

    // The switch-request listener's settings for the next Start (a test seam; the port and the answer wait).
    static void set_listener_options(const pelp::options& settings);
    // The listener between Start and Stop; null otherwise.
    pelp::listener* requests() noexcept { return m_requests.get(); }

    // Switches under way: Unload waits for none.
    void switch_entered();
    void switch_left();

private:
    void wait_no_switch();

    krx::com::com_ptr<ISubnetManager> m_subnets;
    std::unique_ptr<pelp::listener> m_requests;
    std::mutex m_running_lock;
    std::condition_variable m_running_done;
    int m_running = 0;
};

} // namespace offchannel
