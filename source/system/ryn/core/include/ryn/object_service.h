// The server's root object: it owns the list of loaded modules and drives them through their life cycle,
// activates and deactivates the server, backs up and restores the modules' data, and is what consoles,
// tools and modules reach the server through (IObjectService, its events, IServiceProvider).
//
// One per process: a second one cannot be made (E_UNEXPECTED). Its class object is a singleton, so every
// creation through COM answers the same object.
//
// Locks: the module list has its own lock, held to read or change the list (and for QueryService's
// interface query on the module it finds), never around a life-cycle step. Activation, deactivation,
// backup and restore, and so both directions of a full synchronisation, hold the activation mutex for their
// whole run, so no two of them interleave (the mutex is recursive: a synchronisation's restore takes it
// before the restore flow takes it again). The redundancy data is read and written under the redundancy
// link's lock; the link calls back into the object service (its module_host) without that lock.
#pragma once

#include <ryn/module_steps.h>
#include <ryn/service_object_site.h>

#include <krx/com/ptr.h>
#include <krx/timer.h>
#include <modulekit/server_interfaces.h>
#include <redundancy/redundancy_link.h>
#include <redundancy/trap_destinations.h>
#include <traps/trap_service.h>
#include <system/krx.h>
#include <system/object_service.h>
#include <win/atlcom.h>
#include <win/atlfactory.h>
#include <win/ocidl.h>
#include <win/servprov.h>
#include <win/time.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <mutex>
#include <string>
#include <vector>

namespace ryn {

// The oldest configuration version that needs no Update after Connect, and the newest this server reads.
inline constexpr DWORD version_without_update = 0x03020000;
inline constexpr DWORD newest_known_version = 0x03050000;
inline constexpr DWORD default_version = 0x03000000;

// The timer of the daily synchronisation.
inline constexpr ULONG daily_synchronisation_timer = 1;

// The event that is set while no event delivery of the object service is outstanding in this process.
HANDLE event_work_done_event();

} // namespace ryn

class CObjectService : public CComObjectRootEx<CComMultiThreadModel>,
                       public CComCoClass<CObjectService, &CLSID_ObjectService>,
                       public IObjectService,
                       public IPersist,
                       public IContainer,
                       public IServiceProvider,
                       public IRemoteCreateInstance,
                       public IMonikerSource,
                       public IConnectionPointContainerImpl<CObjectService>,
                       public IConnectionPointImpl<CObjectService, &IID_IObjectServiceEvents>,
                       public IKrxTimerCallback,
                       public ryn::module_host {
public:
    DECLARE_NOT_AGGREGATABLE(CObjectService)
    DECLARE_CLASSFACTORY_SINGLETON(CObjectService)

    BEGIN_COM_MAP(CObjectService)
    COM_INTERFACE_ENTRY(IObjectService)
    COM_INTERFACE_ENTRY(IPersist)
    COM_INTERFACE_ENTRY(IContainer)
    COM_INTERFACE_ENTRY(IServiceProvider)
    COM_INTERFACE_ENTRY(IRemoteCreateInstance)
    COM_INTERFACE_ENTRY(IMonikerSource)
    COM_INTERFACE_ENTRY(IConnectionPointContainer)
    COM_INTERFACE_ENTRY_IID(IID_IKrxTimerCallback, IKrxTimerCallback)
    END_COM_MAP()

    BEGIN_CONNECTION_POINT_MAP(CObjectService)
    CONNECTION_POINT_ENTRY(IID_IObjectServiceEvents)
    END_CONNECTION_POINT_MAP()

    using site_ptr = krx::com::com_ptr<CServiceObjectSite>;

    HRESULT FinalConstruct();
    void FinalRelease();

    // The object service of this process, without a reference; null when there is none.
    static CObjectService* instance() noexcept;
    // Where the link of an object service made from now on listens: production keeps the defaults, tests
    // give an address and ports of their own.
    static void set_link_options(const ryn::link_options& options);

    // --- Start-up -------------------------------------------------------------------------------------

    // The start-up sequence after the object's creation: server key and Version, state file, trap
    // destinations, version check, modules and their start-up steps, redundancy link, traces. Throws the
    // error of a failing step (modules that fail a step are reported and dropped, not thrown).
    void start_up();
    // Maps the state file (start-up; tests map one of their own).
    void map_state_file(const std::filesystem::path& file);
    // The modules listed under Services, in enumeration order.
    void load_registered_modules();
    // Creates the module of clsid and appends its site; the creation's failure (nothing listed) otherwise.
    HRESULT load_module(const std::u16string& name, const CLSID& clsid);

    // The end of the process: stops the redundancy link and its threads and the daily synchronisation,
    // waits for an activation, deactivation, backup or restore under way, saves every module (once the
    // start-up has run; a failing save is reported, the others go on) and releases the sites and with them
    // the modules without any further life-cycle step.
    void shut_down();

    // --- Step sequences over all modules (list order) ------------------------------------------------
    //
    // Forward steps report and drop a failing module after its undo steps; update and save report only.
    // Backward steps report, give the modules before the failing one the opposite step again (nearest
    // first) and throw the module's error.
    void initialize_all();
    void load_all();
    void bind_all();
    void connect_all();
    void update_all();
    void start_all();
    void activate_all(SERVICE_DEACTIVATE_REASON reason);
    void deactivate_all(SERVICE_DEACTIVATE_REASON reason);
    void stop_all();
    void save_all();
    // The save of shut_down: save_all once the start-up has run; nothing escapes.
    void save_before_exit() noexcept;
    void disconnect_all();
    void unbind_all();
    void unload_all();

    // --- The server as a whole ------------------------------------------------------------------------
    void activate_server(SERVICE_DEACTIVATE_REASON reason);
    void deactivate_server(SERVICE_DEACTIVATE_REASON reason);

    // Backup and restore of all modules (the stream format of the server's backups) and of one module.
    void backup_all(LONG system, IStream* stream);
    void restore_all(IStream* stream);
    void backup_one(IUnknown* service, IStream* stream);
    void restore_one(IUnknown* service, IStream* stream);

    // A module's redundant update (its site's SendRedundantUpdate): appended through the link; throws
    // the link's refusal (not active, out of sync, too large) and queues nothing then.
    void send_redundant_update(const CLSID& module, ULONG cb, const BYTE* pb);

    // A snapshot of the module list.
    std::vector<site_ptr> modules() const;
    // The site of the module with that CLSID, or null.
    site_ptr find_module(const CLSID& clsid) const;

    ryn::redundancy_link& link() noexcept { return m_link; }
    // The trap destinations, which the trap service sends to.
    ryn::trap_list& traps() noexcept { return m_trap_service->destinations(); }

    // Fires OnStatusChanged with the status as it is now.
    void fire_status_changed();
    // Fires OnSendSyncFailed (outgoing) or OnRecvSyncFailed with the peer's address and the error text.
    void fire_sync_failed(bool outgoing, ULONG address, std::u16string error);

    // IPersist
    HRESULT GetClassID(CLSID* clsid) override;

    // IContainer
    HRESULT EnumContained(IEnumUnknown** ppenum) override;
    HRESULT ContainedCount(LONG* pCount) override;
    HRESULT CanInsert(IUnknown* punk) override;
    HRESULT Insert(IUnknown* punk) override;

    // IObjectService
    HRESULT GetMachineName(LPWSTR* name) override;
    HRESULT EnumServices(IEnumUnknown** ppenum) override;
    HRESULT BackupServices(IStream* stream) override;
    HRESULT RestoreServices(IStream* stream) override;
    HRESULT BackupService(IUnknown* service, IStream* stream) override;
    HRESULT RestoreService(IUnknown* service, IStream* stream) override;
    HRESULT ReadStatus(RYN_STATUS* status) override;
    HRESULT ReadData(RYN_DATA* data) override;
    HRESULT WriteData(RYN_DATA* data) override;
    HRESULT Activate(LONG bForce) override;
    HRESULT Deactivate() override;
    HRESULT Synchronize() override;
    HRESULT ClearContention() override;
    HRESULT GetSystemUpTime(unsigned int* sysUpTime) override;

    // IServiceProvider
    HRESULT QueryService(REFGUID guidService, REFIID riid, void** ppv) override;

    // IRemoteCreateInstance
    HRESULT CreateInstance(REFCLSID clsid, REFIID riid, void** ppv) override;
    HRESULT GetClassObject(REFCLSID clsid, REFIID riid, void** ppv) override;

    // IMonikerSource
    HRESULT GetMoniker(IMoniker** ppmk) override;

    // IKrxTimerCallback
    HRESULT OnTimer(ULONG id) override;

    // ryn::module_host, for the redundancy link
    void apply_redundant_update(const CLSID& module, std::span<const std::byte> data) noexcept override;
    void write_synchronisation(IStream* stream, const std::function<void(std::uint64_t)>& written) override;
    void restore_synchronisation(IStream* stream) override;
    void synchronisation_failed(ryn::sync_direction direction, const std::u16string& address,
                                const std::u16string& error) noexcept override;

private:
    struct status_snapshot;

    static ryn::link_options new_link_options();

    // One step on one module; S_OK for a step of an interface the module does not have.
    HRESULT call_step(CServiceObjectSite* site, ryn::module_step step, IBindCtx* context,
                      SERVICE_DEACTIVATE_REASON reason);
    // `after_each` learns the place in the list of each module whose step has run.
    void run_forward(ryn::module_step step, IBindCtx* context, SERVICE_DEACTIVATE_REASON reason,
                     const std::function<void(std::size_t)>& after_each = {});
    void run_backward(ryn::module_step step, IBindCtx* context, SERVICE_DEACTIVATE_REASON reason);
    void report_step_failure(CServiceObjectSite* site, ryn::module_step step, const error& failure);
    void remove_module(CServiceObjectSite* site);
    // Detaches and releases every site, and detaches the trap service.
    void release_modules();
    krx::com::com_ptr<IBindCtx> new_bind_context();

    bool is_active() const;
    status_snapshot read_status() const;
    void arm_daily_synchronisation();
    void daily_synchronise();

    // The flows behind backup_all and restore_all. With written set, the backup is a synchronisation
    // stream: the sequence number first, then written(number) before the modules come back. With
    // synchronising set, the restore reads that number first, drops a stale stream and realigns the link.
    void backup_flow(LONG system, IStream* stream, const std::function<void(std::uint64_t)>* written);
    void restore_flow(IStream* stream, bool synchronising);

    void queue_activation(SERVICE_DEACTIVATE_REASON reason, bool activate);

    // The stream of all modules (after the optional sequence number) and its reading.
    void write_backup_stream(LONG system, IStream* stream);
    // The sub-keys of the server's Traps key that the stream carries go to trap_keys when given.
    void read_backup_stream(IStream* stream, std::vector<site_ptr>& touched,
                            krx::registry::named_key_trees* trap_keys = nullptr);
    // Brings the modules back after a failed restore of all modules, from the safety copy.
    void roll_back_restore(IStream* safety_copy, const std::vector<site_ptr>& touched, bool was_active);
    void start_and_activate_again();
    // Writes the server's settings to its key; restored_trap_keys go below its Traps key, over what is there.
    void persist_server_settings(const krx::registry::named_key_trees& restored_trap_keys = {});
    // The synchronisation listener runs while redundancy is enabled, from the modules' start-up steps on; a
    // disabled server takes no synchronisation and holds no port.
    void follow_sync_listener();

    mutable std::mutex m_list_lock;
    std::vector<site_ptr> m_modules;

    HANDLE m_activation_mutex = nullptr;
    // The storage of the backups' write buffers, kept from one backup to the next; used under the
    // activation mutex.
    std::vector<BYTE> m_backup_room;
    bool m_winsock_started = false;
    bool m_registered = false;
    DWORD m_start_tick = 0;
    std::atomic<bool> m_state_mapped{false};
    // Set for the length of one synchronisation flow.
    std::atomic<bool> m_synchronising{false};
    // Set once the modules' start-up steps have run (the synchronisation listener may run from then on).
    std::atomic<bool> m_started{false};

    ryn::redundancy_link m_link{new_link_options()};
    // Created with the object service; modules reach it through QueryService.
    krx::com::com_ptr<CComObject<snmp::CTrapService>> m_trap_service;
};
