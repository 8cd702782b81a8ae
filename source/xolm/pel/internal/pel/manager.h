// The equipment manager: the module's singleton service object. The server drives the whole module through
// its service steps; the model reaches it through tarnwick::manager and its changes through
// global_event_sink. Its announcement runs on a timer of the timer library, which the server stops at its
// exit. What later work fills in is behind manager_hooks.h.
//
// Threading: free-threaded. Every step runs under the module-wide lock (CComObjectRootGlobalCS) except the
// work of Start and Stop; the model lock is always taken inside the module-wide lock, never around it.
#pragma once

#include "manager_connection_points.h"
#include "manager_hooks.h"
#include "unit_lists.h"

#include <modulekit/service_impl.h>
#include <xolm/core/global_event.h>
#include <xolm/core/manager.h>
#include <xolm/core/settings_store.h>
#include <xolm/core/timer.h>
#include <krx/timer.h>
#include <xolm/core/unsolicited_receiver.h>

#include <MibDevice/mib_device_shared.h>
#include <naming/pel_interfaces.h>
#include <system/krx.h>

#include <win/atlcom.h>
#include <win/atlfactory.h>
#include <win/objidl.h>
#include <xolm/xolm.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace pel {

class network_units;

// The class, from its entry in xolm/idl/pel_naming.idl.
inline constexpr const CLSID& CLSID_Manager = CLSID_PelManager;

// The only redundant update the module applies: a MAC binding of 16 bytes.
inline constexpr std::uint32_t mac_binding_update = 101;
inline constexpr ULONG mac_binding_update_size = 16;

// How long Stop waits for the poller thread.
inline constexpr std::uint32_t poller_stop_wait_ms = 300000;
// The first announcement after Activate.
inline constexpr std::uint32_t first_announcement_ms = 10;

class CManager : public CComObjectRootGlobalCS,
                 public CComCoClass<CManager, &CLSID_Manager>,
                 public CKrxServiceImpl<CManager>,
                 public IPersist,
                 public IConnectionPointContainerImpl<CManager>,
                 public IContainerEventsCP<CManager>,
                 public IIpHardwareModuleEventsCP<CManager>,
                 public IRedundantHardwareEventsCP<CManager>,
                 public IMokaInfoEventsCP<CManager>,
                 public IContainer,
                 public IPelBinder,
                 public IIpHardwareModule,
                 public IManagerX,
                 public IKwsIbModule,
                 public IKwsObModule,
                 public tarnwick::global_event_sink,
                 public tarnwick::manager {
public:
    DECLARE_CLASSFACTORY_SINGLETON(CManager)
    DECLARE_AGGREGATABLE(CManager)

    BEGIN_COM_MAP(CManager)
    COM_INTERFACE_ENTRY(IPersist)
    COM_INTERFACE_ENTRY(IManagerX)
    COM_INTERFACE_ENTRY(IKwsIbModule)
    COM_INTERFACE_ENTRY2(IKwsModule, IKwsObModule)
    COM_INTERFACE_ENTRY(IKwsObModule)
    COM_INTERFACE_ENTRY(IServiceControl)
    COM_INTERFACE_ENTRY(IServiceDatabase)
    COM_INTERFACE_ENTRY(IServiceRedundancy)
    COM_INTERFACE_ENTRY(IMonikerSource)
    COM_INTERFACE_ENTRY(IConnectionPointContainer)
    COM_INTERFACE_ENTRY(IContainer)
    COM_INTERFACE_ENTRY(IPelBinder)
    COM_INTERFACE_ENTRY(IIpHardwareModule)
    END_COM_MAP()

    // The order EnumConnectionPoints lists them in.
    BEGIN_CONNECTION_POINT_MAP(CManager)
    CONNECTION_POINT_ENTRY(IID_IContainerEvents)
    CONNECTION_POINT_ENTRY(IID_IIpHardwareModuleEvents)
    CONNECTION_POINT_ENTRY(IID_IRedundantHardwareEvents)
    CONNECTION_POINT_ENTRY(IID_IMokaInfoEvents)
    END_CONNECTION_POINT_MAP()

    static HRESULT UpdateRegistry(BOOL do_register);

    CManager();
    ~CManager();

    // Takes the model's shared services (the timer thread, the datagram buffer pool) and installs the
    // manager; FinalRelease gives them back.
    HRESULT FinalConstruct();
    void FinalRelease();

    // The live manager, or null.
    static CManager* instance() noexcept;

    // Replaces the later parts; before the server's first step.
    void set_hooks(std::unique_ptr<manager_hooks> hooks);
    manager_hooks& hooks() noexcept { return *m_hooks; }

    // IPersist
    HRESULT GetClassID(CLSID* pClassID) override;
    // The model's teardown under the lock, then the wait for the events it queued, with no lock held.
    HRESULT Unload() override;
    // A restore that fails leaves an empty model, as an Unload does.
    HRESULT Restore(LONG System, IStream* pStream) override;

    // IContainer: the networks' components (manager_binding.cpp).
    HRESULT EnumContained(IEnumUnknown** ppenum) override;
    HRESULT ContainedCount(LONG* pCount) override;
    HRESULT CanInsert(IUnknown* punk) override;
    HRESULT Insert(IUnknown* punk) override;

    // IPelBinder: the equipment moniker's binding to a unit, node, device or network (manager_binding.cpp).
    HRESULT BindMac(const BYTE* mac, REFIID iid, void** object) override;
    HRESULT BindNode(DWORD node_type, DWORD node_address, REFIID iid, void** object) override;
    HRESULT BindDevice(DWORD node_type, DWORD node_address, DWORD device_type, DWORD device_address,
                       REFIID iid, void** object) override;
    HRESULT BindTransponder(DWORD transponder, REFIID iid, void** object) override;

    // IIpHardwareModule: the nodes with an IP configuration, then the MOKA and RT3180 units
    // (manager_binding.cpp).
    HRESULT EnumIpNodes(IEnumUnknown** ppenum) override;

    // Service steps (CKrxServiceImpl).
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

    // True between Start and Stop.
    bool model_running() const noexcept { return m_model_running.load(); }
    tarnwick::settings::heartbeat_settings heartbeat() const noexcept { return m_heartbeat; }
    const tarnwick::unsolicited_receiver& receiver() const noexcept { return *m_receiver; }

    // The two component walks of Load and Restore, under the model lock; an error for one object skips it.
    void create_node_components();
    void create_transponder_components();

    // The announcement timer (id 1): armed once for `milliseconds`, or disarmed, waiting for a firing
    // under way. Its firing announces and, while the manager is active, arms the next one period on.
    void arm_announcement(std::uint32_t milliseconds);
    void disarm_announcement();

    // tarnwick::manager
    // A unit's identity answers: the node declared (created when absent, its mask stored when given), the
    // unit's MAC address bound to it, its name, version fields and network taken from the unit. Each under
    // the model lock.
    void declare_identified_node(tarnwick::node_key node, std::uint8_t network_id,
                                 std::uint32_t mask) override;
    void bind_mac_address(const std::array<std::uint8_t, 6>& mac, tarnwick::node_key node) override;
    void update_node_identity(tarnwick::node_key node, const std::u16string& name, std::uint8_t version_1,
                              std::uint8_t version_2, std::uint8_t network_id) override;
    void restart_receiver(std::uint16_t base_port) override;
    // The receiver's buffer sized for the nodes and units there are now; takes the module-wide lock, then
    // the model lock.
    void size_receiver();
    bool read_configuration(tarnwick::node_key node, bool read_16, bool notify, bool hold) override;
    std::uint32_t heartbeat_interval() const override { return m_heartbeat.interval; }
    std::uint32_t heartbeat_timeout() const override { return m_heartbeat.timeout; }
    std::uint32_t heartbeat_debounce() const override { return m_heartbeat.debounce; }
    void save_settings() override;

    // The demodulator allocation store and the legacy poller (manager_allocations.cpp).
    void save_allocations() override;
    void save_mac_bindings() override;
    std::vector<tarnwick::demodulator_allocation> allocations() const override;
    void restore_allocations(std::vector<tarnwick::demodulator_allocation> restored) override;
    void poll(tarnwick::node_key node) override;
    // The record encoded under its set name and sent to the unit, waiting for the reply.
    void write_device_parameters(tarnwick::node_key node, std::uint32_t device_number, std::string_view path,
                                 std::span<const std::uint8_t> record) override;

    // global_event_sink: the manager's handlers of model changes (manager_events.cpp).
    void add_ref() noexcept override { AddRef(); }
    void release() noexcept override { Release(); }
    void global_multicast_port_failed(std::uint32_t value) override;
    void global_node_added(tarnwick::node_key key, std::uint8_t network_id) override;
    void global_node_removed(tarnwick::node_key key, std::uint8_t network_id) override;
    void global_node_heartbeat_ok(tarnwick::node_key key) override;
    void global_node_heartbeat_lost(tarnwick::node_key key) override;
    void global_node_heartbeat_faulted(tarnwick::node_key key) override;
    void global_node_heartbeat_restored(tarnwick::node_key key) override;
    void global_node_subnet_changed(tarnwick::node_key key) override;
    void global_mac_binding_changed(const tarnwick::mac_address& mac, tarnwick::node_key key) override;
    void global_transponder_added(std::uint8_t network_id) override;
    void global_transponder_removed(std::uint8_t network_id) override;
    void global_unsolicited_receive(tarnwick::datagram_buffer& datagram, std::uint32_t address,
                                    std::uint16_t port) override;

    // IManagerX (manager_x.cpp).
    HRESULT ReadData(_MANAGERDATA* pData) override;
    HRESULT WriteData(_MANAGERDATA* pData, LONG ForceRestartComm) override;
    HRESULT LocalReset(UCHAR Type, FULL_IP_ADDRESS* pAddress) override;
    HRESULT LocalRegister(FULL_IP_ADDRESS* pAddress) override;
    HRESULT GlobalReinit() override;
    HRESULT CreateMoka(MOKA_DATA* Data, IMoka** ppMoka) override;
    HRESULT CreateRT3180(RT3180_DATA* Data, IRT3180Unit** ppUnit) override;
    HRESULT DeclareXolm(UINT Type, ULONG Address, ULONG Mask, UINT NetworkId, LPWSTR Name) override;
    HRESULT EnumTransponders(IEnumUnknown** ppenum) override;
    HRESULT ScanNetworkConfiguration() override;
    // E_NOTIMPL; also IKwsIbModule's seventh method.
    HRESULT Reserved() override;

    // IKwsIbModule: switches and the demodulators lent to the switching services (manager_ib_module.cpp).
    HRESULT ExecuteSwitch(KWS_SWITCH_PLAN* pPlan, KWS_SWITCH_TARGETS* pTargets) override;
    HRESULT AllocateFreeDemodulator(IEnumUnknown* pCandidates, IKrxAllocator* pOwner,
                                    IKwsDemodulator** ppDemodulator) override;
    HRESULT ReleaseDemodulator(IKrxAllocator* pOwner, IKwsDemodulator* pDemodulator) override;
    HRESULT CommitDemodulator(IKrxAllocator* pOwner, IKwsDemodulator* pDemodulator) override;
    HRESULT ReserveDemodulator(IKrxAllocator* pOwner, IKwsDemodulator* pDemodulator) override;
    HRESULT AllocateDemodulator(IKrxAllocator* pOwner, IKwsDemodulator* pDemodulator) override;
    HRESULT TransferRoutes(IKwsModulator* pOld, IKwsModulator* pNew, ULONG Count, ULONG* pNetworks,
                           LONG Wait) override;
    HRESULT CreateDemodSearchContext(IKwsModulator* pModulator, IKrxSearchContext** ppContext) override;
    // IKwsModule and IKwsObModule (manager_ob_module.cpp): no unit enumeration (E_NOTIMPL); the out-of-band
    // switch of carriers through the modems' switch faces in one multicast round, reverted when a unit fails
    // or stays silent. Takes no lock: nothing is held while the units answer.
    HRESULT EnumKwsUnits(IEnumUnknown** ppenum) override;
    HRESULT ApplyChannels(OBS_SWITCH_RECORD_ARRAY* Channels, OBS_SWITCH_RESULT_ARRAY* Results) override;

    // The device key of a legacy modem object; E_NOINTERFACE for another object.
    tarnwick::device_key legacy_key_of(IUnknown* modem);

    // The unit lists (manager_x.cpp). The finders lock the module-wide lock when lock is set; the rest
    // run under it.
    void set_unit_factory(std::unique_ptr<unit_factory> factory);
    void set_network_scan(std::unique_ptr<network_scan> scan);
    // A scan under way hands over no more answers (Unload, before the model is emptied).
    void end_scans();
    declared_unit* declare_moka_unit(const MOKA_DATA& data);
    declared_unit* declare_rt3180_unit(const RT3180_DATA& data);
    HRESULT find_moka_unit(bool lock, std::uint32_t address, REFIID riid, void** ppv);
    HRESULT find_rt3180_unit(bool lock, std::uint32_t address, REFIID riid, void** ppv);
    HRESULT find_rt3180_device(bool lock, std::uint32_t node_address, std::uint32_t device_address,
                               REFIID riid, void** ppv);
    HRESULT find_unit_by_mac(const tarnwick::mac_address& mac, REFIID riid, void** ppv);
    void remove_moka_unit(declared_unit* unit);
    void remove_rt3180_unit(declared_unit* unit);
    void declare_unit(const tarnwick::unit_declaration& unit, tarnwick::datagram_buffer& datagram) override;
    void start_registration(tarnwick::node_key node) override;

private:
    void load_heartbeat_and_units();
    void save_heartbeat_and_units(bool with_units);

    // The announcement timer's callback: its references are the manager's.
    // The MOKA and RT3180 units a network component lists with its nodes (manager.cpp).
    class units_by_network;

    class announcement_timer final : public IKrxTimerCallback {
    public:
        explicit announcement_timer(CManager& owner) noexcept : m_owner(owner) {}
        HRESULT QueryInterface(REFIID riid, void** ppv) override;
        ULONG AddRef() override { return m_owner.GetUnknown()->AddRef(); }
        ULONG Release() override { return m_owner.GetUnknown()->Release(); }
        HRESULT OnTimer(ULONG id) override;

    private:
        CManager& m_owner;
    };

    std::unique_ptr<manager_hooks> m_hooks;
    announcement_timer m_announcement_timer{*this};
    std::unique_ptr<tarnwick::unsolicited_receiver> m_receiver;
    tarnwick::settings::heartbeat_settings m_heartbeat;
    std::atomic<bool> m_model_running{false};
    bool m_connected = false;
    bool m_shared_services = false;

    unit_list m_moka_units;
    unit_list m_rt3180_units;
    std::unique_ptr<unit_factory> m_unit_factory;
    std::unique_ptr<network_scan> m_network_scan;
    std::unique_ptr<units_by_network> m_units_by_network;
};

} // namespace pel
