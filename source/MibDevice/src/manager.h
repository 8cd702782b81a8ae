// The SNMP modem driver's manager: the module's singleton service object. It owns the four driver settings,
// the list of declared units and the one SNMP session every request of the driver goes through; it keeps
// them in the module key and in the server's backup stream, starts and stops the units, and is the face
// through which the console declares modems and the moniker binds them.
//
// Threading: free-threaded. Every step and method runs under the module-wide lock (CComObjectRootGlobalCS)
// that the unit objects share, except the slow work of Start and Stop (the scheduler, the trap thread, the
// drain wait), which takes it only around the walk over the units.
#pragma once

#include "manager_events.h"
#include "manager_hooks.h"
#include "snmp_unit.h"

#include <MibDevice/mib_device.h>
#include <MibDevice/mib_device_shared.h>
#include <krx/com/ptr.h>
#include <krx/snmp/session.h>
#include <modulekit/class_info.h>
#include <modulekit/key_tree.h>
#include <modulekit/service_impl.h>
#include <naming/mib_device_interfaces.h>
#include <system/krx.h>

#include <win/atlcom.h>
#include <win/atlfactory.h>
#include <win/objidl.h>

#include <cstdint>
#include <atomic>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace mibdevice {

// A change of what the driver's backup holds: what changed, its number, and the unit it concerns (for a
// removal, the unit's place in the list when it was removed).
struct backup_change {
    enum class kind : std::uint8_t { settings, unit, added, removed };
    kind what = kind::settings;
    std::uint64_t number = 0;
    cppISnmpUnit* unit = nullptr;
    std::size_t place = 0;
};

// The class, from its entry in idl/mib_device_naming.idl.
inline constexpr const CLSID& CLSID_Manager = CLSID_MibDeviceManager;

// The category that the managers of the service modules implement.
inline constexpr GUID CATID_ServiceManager = {
    0x06B6C582, 0x7950, 0x11D2, {0xBE, 0x43, 0x00, 0x10, 0x5A, 0x20, 0x28, 0x38}};

inline constexpr const WCHAR* module_name = u"QX520L";

// The settings, as the module key stores them.
struct manager_settings {
    std::int32_t guardband = 30;
    std::int32_t status_poll_interval = 540;
    std::int32_t full_poll_interval = 15;
    std::int32_t poll_timeout = 3;
};

class CManager : public CComObjectRootGlobalCS,
                 public CComCoClass<CManager, &CLSID_Manager>,
                 public CKrxServiceImpl<CManager>,
                 public IPersist,
                 public IConnectionPointContainerImpl<CManager>,
                 public IContainerEventsPoint<CManager>,
                 public IIpHardwareModuleEventsPoint<CManager>,
                 public IIpHardwareModule,
                 public IMibDeviceBinder,
                 public IKwsObModule,
                 public ISnmpManager,
                 public IContainer,
                 public provide_class_info_impl {
public:
    DECLARE_CLASSFACTORY_SINGLETON(CManager)
    DECLARE_NOT_AGGREGATABLE(CManager)

    BEGIN_COM_MAP(CManager)
    COM_INTERFACE_ENTRY(IPersist)
    COM_INTERFACE_ENTRY(IConnectionPointContainer)
    COM_INTERFACE_ENTRY(IServiceDatabase)
    COM_INTERFACE_ENTRY(IServiceControl)
    COM_INTERFACE_ENTRY(IIpHardwareModule)
    COM_INTERFACE_ENTRY(IMonikerSource)
    COM_INTERFACE_ENTRY(IMibDeviceBinder)
    COM_INTERFACE_ENTRY(IKwsObModule)
    COM_INTERFACE_ENTRY2(IKwsModule, IKwsObModule)
    COM_INTERFACE_ENTRY(ISnmpManager)
    COM_INTERFACE_ENTRY(IContainer)
    COM_INTERFACE_ENTRY(IProvideClassInfo)
    END_COM_MAP()

    // The order EnumConnectionPoints lists them in.
    BEGIN_CONNECTION_POINT_MAP(CManager)
    CONNECTION_POINT_ENTRY(IID_IContainerEvents)
    CONNECTION_POINT_ENTRY(IID_IIpHardwareModuleEvents)
    END_CONNECTION_POINT_MAP()

    static HRESULT UpdateRegistry(BOOL do_register);

    CManager();
    ~CManager();

    // Registers the object as the process's manager; E_UNEXPECTED when there is one already.
    HRESULT FinalConstruct();
    void FinalRelease();

    // The live manager, or null.
    static CManager* instance() noexcept;
    // A change of what a backup holds, counted where it is made, under the module lock: the next backup's
    // record is the last one with the change written into it. backup_changed() for anything (the record is
    // built anew); the others for the settings, a persisted field of a unit or of one of its parts, a unit
    // added at the end of the list or the unit at a place in it removed.
    void backup_changed() noexcept;
    void backup_settings_changed() noexcept;
    void backup_unit_changed(cppISnmpUnit* unit) noexcept;
    void backup_unit_added(cppISnmpUnit* unit) noexcept;
    void backup_unit_removed(std::size_t place) noexcept;
    // After a change of a unit's fields (or its parts'), counted for that unit: saves the driver as Save().
    // A null unit (a part whose unit is gone) counts nothing.
    HRESULT save_unit(cppISnmpUnit* unit);

    // Replaces the scheduler and trap parts; before the server's first step.
    void set_hooks(std::unique_ptr<manager_hooks> hooks);
    manager_hooks& hooks() noexcept { return *m_hooks; }

    // The session every request of the driver goes through.
    krx::snmp::session& session() noexcept { return *m_session; }

    // Under the module lock.
    manager_settings settings() const noexcept { return m_settings; }
    const std::vector<krx::com::com_ptr<cppISnmpUnit>>& units() const noexcept { return m_units; }

    // The unit of a model at an address, with one reference; "unexpected unit type!" for a type of no model.
    static krx::com::com_ptr<cppISnmpUnit> create_unit(std::int32_t type, std::uint32_t address);
    // Under the module lock: removes a unit that is not being polled, after its shutdown.
    void delete_unit(cppISnmpUnit* unit);

    // IPersist
    HRESULT GetClassID(CLSID* pClassID) override;

    // IIpHardwareModule
    HRESULT EnumIpNodes(IEnumUnknown** ppenum) override;

    // IMibDeviceBinder
    HRESULT BindDevice(DWORD kind, DWORD address, REFIID iid, void** object) override;

    // IKwsModule: the units are not listed here (E_NOTIMPL).
    HRESULT EnumKwsUnits(IEnumUnknown** ppenum) override;
    // IKwsObModule: the out-of-band switch (ob_switch.cpp). It takes no lock itself: the SETs go out with
    // none held.
    HRESULT ApplyChannels(OBS_SWITCH_RECORD_ARRAY* Channels, OBS_SWITCH_RESULT_ARRAY* Results) override;

    // ISnmpManager
    HRESULT ReadSettings(SNMP_MANAGER_DATA* Data) override;
    HRESULT WriteSettings(SNMP_MANAGER_DATA* Data) override;
    HRESULT DeclareModem(LONG Type, ULONG Address, LONG Reserved, ISnmpUnit** ppUnit) override;
    HRESULT Save() override;

    // IContainer: the units.
    HRESULT EnumContained(IEnumUnknown** ppenum) override;
    HRESULT ContainedCount(LONG* pCount) override;
    HRESULT CanInsert(IUnknown* punk) override;
    HRESULT Insert(IUnknown* punk) override;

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
    // The backup taken into memory under the module lock, then written to the caller's stream with no lock
    // held: a caller's stream may need a pool thread, and pool threads may wait for the lock.
    HRESULT Backup(LONG System, IStream* stream) override;
    void on_restore(bool system, IStream* stream);
    void on_save();
    void on_unload() {}
    void on_activate(SERVICE_DEACTIVATE_REASON) {}
    void on_deactivate(SERVICE_DEACTIVATE_REASON) {}
    void on_apply_redundant_update(ULONG, BYTE*) {}

private:
    // The unit whose address is address, or null; under the module lock.
    cppISnmpUnit* find_unit(std::uint32_t address) const noexcept;
    void save_settings();
    // Shuts the units of the list down and takes units in their place.
    void replace_units(std::vector<krx::com::com_ptr<cppISnmpUnit>> units);

    struct kept_backup;
    // The record of the settings and the units, as on_backup writes it, with where each unit's part of it
    // starts; under the module lock.
    void write_backup(bool system, IStream* stream, std::vector<std::size_t>* unit_at);
    // Its settings and count, and one unit's part.
    void write_backup_header(com::record_writer& out);
    static void write_backup_part(bool system, cppISnmpUnit& unit, com::record_writer& out);
    // Makes kept the record of what the driver holds now: the changes counted since it was built are
    // written into it, or it is built anew; under the module lock.
    void bring_backup_current(kept_backup& kept, bool system);
    // Writes the changes into kept, or answers false when it must be built anew.
    bool patch_backup(kept_backup& kept, bool system, const std::vector<backup_change>& changes);
    // The kept record, when there is one and no backup holds it, brought up to date now: after the list was
    // replaced, while its units are fresh in memory, rather than at the next backup. Nothing is built for a
    // driver that was never backed up (its load adds no work). A failure leaves the next backup to build it.
    void refresh_kept_backup() noexcept;
    // Gives a record taken for a backup back to be kept, when it is worth more than the one kept.
    void give_back_backup(kept_backup& kept) noexcept;
    // The kept section that follows the record in a backup, of the parts the units do not write now
    // (m_kept_parts is pruned first); nothing when nothing is kept.
    void write_kept_section(std::vector<BYTE>& bytes);

    manager_settings m_settings;
    std::vector<krx::com::com_ptr<cppISnmpUnit>> m_units;
    // The entries of Modems that did not load (a name that is no address, a model of no unit, no Type, a
    // unit that refused its values), each with its values and sub-keys as stored: every save writes them
    // back and every backup carries them, so that a restore onto another store brings them back. Changed
    // only with the list (load, restore) or by a declaration that takes an entry's name, each a change of
    // the backup built anew.
    krx::registry::named_key_trees m_unloaded;
    // Of each unit's stored entry, by the unit's address, the values and sub-keys that its load found and
    // its save does not write (a sub-key the save writes holds only what the save does not write in it):
    // every save writes them into the unit's entry and every backup carries them in its kept section. A
    // part the unit comes to write is the unit's from then on; they go with their unit.
    std::unordered_map<std::uint32_t, krx::registry::key_tree> m_kept_parts;
    std::unique_ptr<krx::snmp::session> m_session;
    std::unique_ptr<manager_hooks> m_hooks;
    // The changes of what a backup holds, numbered from 1 in the order they were counted; every change after
    // number m_backup_log_from is in the log.
    std::mutex m_backup_log_lock;
    std::uint64_t m_backup_changes = 0;
    std::uint64_t m_backup_log_from = 0;
    std::vector<backup_change> m_backup_log;
    void log_backup_change(const backup_change& change) noexcept;
    // The record of the last backup, kept for the next one: its bytes are the next backup's while no change
    // was counted since they were built for the same kind of backup; else the changes are written into it.
    struct kept_backup {
        std::vector<BYTE> bytes;
        // Where each unit's part starts, and the last part's end last.
        std::vector<std::size_t> unit_at;
        // The bytes of the entries set aside, which follow the last unit's part.
        std::size_t unloaded_bytes = 0;
        bool built = false;
        bool system = false;
        std::uint64_t changes = 0;
    };
    std::mutex m_backup_spare_lock;
    kept_backup m_backup_spare;
};

} // namespace mibdevice
