// COnchannelSubnet: the in-band extension of one managed subnet, created by the subnet service for every
// subnet that lists it and driven through ISubnetExtension. It keeps the remote's modulator, the home and
// current carrier, the demodulators and sessions it holds, its own policy and its domain extras
// (subnet_state), and is what the consoles reach through IOnchannelSubnet.
//
// Locks: the object lock guards every field; the switch mutex (a Windows mutex, so its owner may take it
// again) serialises the switches of the subnet and is always taken before the object lock. Events go to
// the sinks on pool threads.
#pragma once

#include "subnet_state.h"

#include <foundation/io/binary/input.h>

#include <Onchannel/onchannel.h>
#include <inband/inband_shared.h>
#include <inband/inband_subnet.h>
#include <krx/com/ptr.h>
#include <krx/timer.h>
#include <modulekit/server_interfaces.h>
#include <subnet/subnet.h>
#include <subnet/subnet_objects.h>

#include <win/atlcom.h>
#include <win/ocidl.h>
#include <win/objidl.h>
#include <win/servprov.h>

#include <functional>
#include <mutex>

namespace onchannel {

// The class, from its entry in idl/onchannel.idl.
using ::CLSID_OnchannelSubnet;

// The event of a change of a subnet's data.
inline constexpr GUID subnet_data_event = EVENT_OnchannelSubnetData;

class COnchannelSubnet : public CComObjectRootEx<CComMultiThreadModel>,
                         public CComCoClass<COnchannelSubnet, &CLSID_OnchannelSubnet>,
                         public IConnectionPointContainerImpl<COnchannelSubnet>,
                         public IConnectionPointImpl<COnchannelSubnet, &IID_IOnchannelSubnetEvents>,
                         public IOnchannelSubnet,
                         public IKwsModulatorEvents,
                         public IKwsIbModulatorSite,
                         public ISubnetExtension,
                         public IKrxAllocator,
                         public IPersist,
                         public IServiceProvider,
                         public IMonikerSource,
                         public IKrxTimerCallback {
public:
    DECLARE_NOT_AGGREGATABLE(COnchannelSubnet)

    BEGIN_COM_MAP(COnchannelSubnet)
    COM_INTERFACE_ENTRY(IConnectionPointContainer)
    COM_INTERFACE_ENTRY(IOnchannelSubnet)
    COM_INTERFACE_ENTRY(IKwsModulatorEvents)
    COM_INTERFACE_ENTRY(IKwsIbModulatorSite)
    COM_INTERFACE_ENTRY(ISubnetExtension)
    COM_INTERFACE_ENTRY(IKrxAllocator)
    COM_INTERFACE_ENTRY(IPersist)
    COM_INTERFACE_ENTRY(IServiceProvider)
    COM_INTERFACE_ENTRY(IMonikerSource)
    END_COM_MAP()

    BEGIN_CONNECTION_POINT_MAP(COnchannelSubnet)
    CONNECTION_POINT_ENTRY(IID_IOnchannelSubnetEvents)
    END_CONNECTION_POINT_MAP()

    static HRESULT UpdateRegistry(BOOL do_register);

    // Lists the subnet among the module's in-band subnets and creates its switch mutex.
    HRESULT FinalConstruct();
    void FinalRelease();

    // How many in-band subnets the process holds.
    static std::size_t listed();
    // The in-band subnet of this process whose identity is the object (which the caller holds); null when
    // none.
    static COnchannelSubnet* lookup(IUnknown* identity);
    // Every in-band subnet of this process, each with a reference.
    static std::vector<krx::com::com_ptr<IUnknown>> all();

    // For the switch engine, in this process.
    HANDLE switch_mutex() const noexcept { return m_switch_mutex; }
    // Runs f on the state under the object lock.
    void with_state(const std::function<void(subnet_state&)>& f);
    // Saves the current values when the key is open; under the object lock.
    void save_current();
    // Fires OnStateChanged with the current state; under the object lock.
    void fire_state_changed();
    // Reads the modulator's state again and evaluates the drift watch; under the object lock. The timer
    // follows when the caller calls follow_drift_watch after leaving the lock.
    void refresh_modulator_state();
    void follow_drift_watch();
    bool drift_watch_armed();

    // On a standby server: the switch engine's transition update named the subnet (status Busy), and the
    // subnet's current-state block of its finish update, which takes the slot and demodulators it names.
    // A failed apply keeps what it changed before the failure.
    void apply_transition();
    void apply_current_block(io::binary::input& in);
    // The home-change record after its subnet name: releases what the subnet holds, moves routes and
    // satellite as the record's home asks, and takes the record's home as home and current state.
    void apply_home_change(io::binary::input& in);

    // IKrxTimerCallback: the drift watch's timer; a carrier that stayed away resets the uplink.
    HRESULT OnTimer(ULONG id) override;

    // IOnchannelSubnet
    HRESULT GetPolicy(IBS_SUBNET_DATA* Data) override;
    HRESULT SetPolicy(IBS_SUBNET_DATA* Data) override;
    HRESULT GetState(IBS_SUBNET_STATE* State) override;
    HRESULT RevertUplink() override;
    HRESULT ResetUplink() override;
    HRESULT ResizeUplink(LONG BitRate, KWS_EXTRA* Extra) override;
    HRESULT ClearFailure() override;

    // IKwsModulatorEvents: the state is kept.
    HRESULT OnKwsModStateChanged(KWS_MOD_STATE* pNewState) override;
    HRESULT OnKwsModDestroyed() override { return S_OK; }

    // IKwsIbModulatorSite: errors are swallowed.
    HRESULT RequestHome(IKwsIbModulator* Modulator, LONG Confirm) override;
    HRESULT RequestSwitch(IKwsIbModulator* Modulator, KWS_IB_SWITCH_REQUEST* Request) override;

    // ISubnetExtension
    HRESULT InitExtension(IManagedSubnet* pSubnet) override;
    HRESULT LoadExtension(LPWSTR pszRegistryPath) override;
    HRESULT BindExtension(IBindCtx* pbc) override;
    HRESULT ConnectExtension() override;
    HRESULT StartExtension() override;
    HRESULT UpdateExtension() override;
    HRESULT SetRegistryPath(LPWSTR pszRegistryPath) override;
    HRESULT PreDestroy() override;
    HRESULT StopExtension() override;
    HRESULT DisconnectExtension() override;
    HRESULT UnbindExtension() override;
    HRESULT UnloadExtension() override;
    HRESULT TermExtension() override;
    HRESULT BackupExtension(LONG System, IStream* Stream) override;
    HRESULT RestoreExtension(LONG System, IStream* Stream) override;
    HRESULT GetSubnet(IManagedSubnet** ppSubnet) override;

    // IKrxAllocator: an item the subnet does not use is freed or released at once.
    HRESULT Free(IKrxAllocated* pAllocated) override;
    HRESULT EnumAllocations(IEnumUnknown**) override { return E_NOTIMPL; }

    // IPersist
    HRESULT GetClassID(CLSID* pClassID) override;
    // IServiceProvider: the module's.
    HRESULT QueryService(REFGUID service, REFIID riid, void** ppv) override;
    // IMonikerSource: the subnet's moniker composed with this extension's item.
    HRESULT GetMoniker(IMoniker** ppmk) override;

private:
    // Runs body under the object lock with the subnet required; errors become the HRESULT.
    template <class Body>
    HRESULT with_subnet(Body&& body);
    void connect_modulator();
    void disconnect_modulator();
    void read_modulator_state();
    void clear_modulator_state() noexcept;
    bool drifted();
    void evaluate_drift_watch();
    void save_home_and_policy();
    krx::com::com_ptr<IKwsIbModule> modulator_module();
    void reconcile(krx::object_ref<IKwsDemodulator>& held, bool& allocated, IKwsDemodulator* next,
                   bool next_allocated);
    void log_data_changed();
    // The home carrier put back by the hardware module alone, then what the subnet holds released; the
    // caller holds the switch mutex, not the object lock.
    void return_home_directly(bool forced, bool keep_carrier);
    void change_home(const KWS_IB_SWITCH_REQUEST& request);
    void fill_data(IBS_SUBNET_DATA& data);

    krx::com::com_ptr<IManagedSubnet> m_subnet;
    krx::registry::_key m_key;
    subnet_state m_state;
    HANDLE m_switch_mutex = nullptr;
    KWS_MOD_STATE m_modulator_state{};
    bool m_modulator_advised = false;
    DWORD m_advise_cookie = 0;
    bool m_drift_armed = false;
    // The armed flag changed and the timer has not followed yet.
    bool m_timer_pending = false;
    // Serialises the timer's arming and clearing, done outside the object lock (a clear waits for a firing
    // under way, which takes the object lock).
    std::mutex m_timer_lock;
};

// Frees what GetPolicy, GetState or an event put into a record and zeroes it.
void free_record(IBS_HOME_STATE& record) noexcept;
void free_record(IBS_CURRENT_STATE& record) noexcept;
void free_record(IBS_SUBNET_STATE& record) noexcept;
void free_record(IBS_SUBNET_DATA& record) noexcept;

} // namespace onchannel
