// RT3180_unit: the COM object of one RT3180 unit. It keeps the unit's parameter cache (its own record and
// those of its modulator and demodulator), decides when the unit is alive from its datagrams, registers it
// (pushes the heartbeat, auto-home and alarm-mask settings, learns its MAC address and name), rolls up the
// alarm counts of the three objects, supervises its heartbeat for device redundancy, asks the modulator for
// the home state when the unit stays away, and stores its settings under rt3180\<address> of the module key.
//
// Threading: the module-wide lock guards every field; it is left for each exchange with the unit and taken
// again on every path out. GetHealth reads atomics without it. Events are queued, never called under it.
#pragma once

#include "unit_impl.h"
#include "unit_list_store.h"

#include <pel/binding.h>

#include <xolm/class_ids.h>
#include <xolm/config/unit_configs.h>

#include <xolm/core/rt3180_records.h>
#include <xolm/devices/demod_search_context.h>
#include <xolm/devices/rt3180_devices.h>
#include <xolm/units/device_parameter_access.h>
#include <xolm/units/rt3180_alarms.h>
#include <xolm/units/rt3180_heartbeat.h>
#include <xolm/units/rt3180_report.h>
#include <xolm/xolm_shared.h>

#include <Bandwidth/bandwidth_shared.h>

#include <functional>
#include <string>

namespace pel {

// The unit object behind an interface pointer of this module; never marshalled.
struct RT3180_unit_IInternal : object_internal<RT3180_unit_IInternal> {};
inline constexpr IID IID_RT3180_unit_IInternal = {
    0xFCC59517, 0x5671, 0x4973, {0x93, 0xCF, 0x15, 0x19, 0xAC, 0x12, 0xCC, 0xFF}};

} // namespace pel

KRX_UUID(pel::RT3180_unit_IInternal, pel::IID_RT3180_unit_IInternal)

namespace pel {

using xolm::CLSID_RT3180;

struct RT3180_unit_base : platform2_unit_base {
    bool ModEnabled = true;
    std::uint32_t FipsRate = 0;
};

// IRedundantDevice's GetMoniker is the MAC moniker; IMonikerSource's (unit_impl) the node moniker.
class mac_moniker_face : public IRedundantDevice {
public:
    HRESULT GetMoniker(IMoniker** ppmk) final { return GetMacMoniker(ppmk); }
    virtual HRESULT GetMacMoniker(IMoniker** ppmk) = 0;

protected:
    ~mac_moniker_face() = default;
};

class RT3180_unit : public unit_impl<RT3180_unit, rt3180_unit_type, RT3180_unit_base>,
                    public IRT3180UnitEventsCP<RT3180_unit>,
                    public IRT3180Unit,
                    public object_internal_impl<RT3180_unit, RT3180_unit_IInternal>,
                    public IKwsUnit,
                    public device_parameter_access<RT3180_unit, tarnwick::parameters::RT3180::unit>,
                    public mac_moniker_face,
                    public IPersist,
                    public IUnitConfigs,
                    public rt3180::device_host,
                    public ITarnwickAllocatableDemodulatorContainer,
                    public listed_unit {
public:
    BEGIN_COM_MAP(RT3180_unit)
    COM_INTERFACE_ENTRY(IPersist)
    COM_INTERFACE_ENTRY(IUnitConfigs)
    COM_INTERFACE_ENTRY(IRT3180Unit)
    COM_INTERFACE_ENTRY(IDeviceParameterAccess)
    COM_INTERFACE_ENTRY(RT3180_unit_IInternal)
    COM_INTERFACE_ENTRY(IKwsUnit)
    COM_INTERFACE_ENTRY(IRedundantDevice)
    COM_INTERFACE_ENTRY_IID(IID_ITarnwickAllocatableDemodulatorContainer,
                            ITarnwickAllocatableDemodulatorContainer)
    COM_INTERFACE_ENTRY(IContainer)
    COM_INTERFACE_ENTRY(IIpNode)
    COM_INTERFACE_ENTRY(IIpInterface)
    COM_INTERFACE_ENTRY(IMonikerSource)
    COM_INTERFACE_ENTRY(IAlarmStatus)
    COM_INTERFACE_ENTRY(IConnectionPointContainer)
    END_COM_MAP()

    BEGIN_CONNECTION_POINT_MAP(RT3180_unit)
    CONNECTION_POINT_ENTRY(IID_IRT3180UnitEvents)
    CONNECTION_POINT_ENTRY(IID_IAlarmStatusEvents)
    END_CONNECTION_POINT_MAP()

    // Makes a device of the unit; by default the modulator and demodulator objects.
    using device_maker = std::function<rt3180::device_ref(rt3180::device_host&, std::u16string_view name,
                                                          std::uint32_t device_address)>;
    // Where the redundancy events go (fault: OnFaultDetected, else OnDeviceStatusChanged); by default the
    // manager's connection point.
    using redundancy_events = std::function<void(bool fault, IMoniker* device)>;
    static void set_device_maker(device_maker maker);
    static void set_redundancy_events(redundancy_events events);

    ~RT3180_unit();

    // A unit of the address with unnamed devices, not yet read; one reference for the caller.
    static RT3180_unit* create(std::uint32_t address);

    // A unit of the record (IpAddress in host order), with its modulator and demodulator of those names;
    // not alive, not connected, not saved.
    void initialise(const RT3180_DATA& data, bool mod_enabled, std::u16string_view modulator_name,
                    std::u16string_view demodulator_name);

    // OnDataChanged of both devices (a unit made by CreateRT3180).
    void fire_devices_data_changed() {
        m_modulator->fire_data_changed();
        m_demodulator->fire_data_changed();
    }

    // The datagram handler's and the timers' entries.
    void receive(std::uint32_t, std::uint16_t, tarnwick::datagram_buffer& datagram) override;
    void receive(tarnwick::datagram_buffer& datagram) override;
    void on_timer(std::uint32_t id) override;
    // One datagram from the unit; its errors end its handling and propagate.
    void on_datagram(tarnwick::datagram_buffer& datagram);
    void stop_timers() noexcept;
    // Leaving the manager: timers 1 and 2 go too, so that no armed timer keeps the unit.
    void withdraw() noexcept override;

    // What unit_impl asks of the unit. Its datagrams take their own road (on_datagram above), so
    // report_items and acknowledge are never reached.
    bool report_items(std::span<const std::uint8_t>) { return false; }
    void acknowledge(bool) {}
    void alive_changed(bool alive);
    std::vector<IUnknown*> contained();
    void withdraw_record() noexcept;
    unit_device modulator() noexcept override;
    unit_device demodulator() noexcept override;

    // listed_unit: the record in its registry key (values as text; the "modulator" sub-key only with a
    // modulator, the "demodulator" sub-key always, whose absence fails the load) and in the backup stream.
    void load_record(const krx::registry::_key& key) override;
    void save_record(krx::registry::_key& key) override;
    bool writes_sub_key(std::u16string_view name) const noexcept override;
    bool writes_value(std::u16string_view sub_key, std::u16string_view name) const noexcept override;
    void backup_record(com::stream_writer& out) override;
    void restore_record(com::stream_reader& in) override;
    // Into its own key rt3180\a.b.c.d of the module key.
    void save() override;
    void connect_handler() override { connect(); }
    void disconnect_handler() override { tarnwick::handler_table::remove(ip_address); }
    void stop_unit_timers() noexcept override { stop_timers(); }
    void bind_sites(IBindCtx* bind_context) override;
    void release_sites() noexcept override;
    void clear_names() noexcept override;

    // The alarm value GetAlarmCount reports: the roll-up of the unit and its devices.
    std::int32_t alarm_value() const noexcept;
    HRESULT GetAlarmCount(LONG* pCount) override;
    bool mod_enabled() const noexcept { return ModEnabled; }
    const tarnwick::parameters::RT3180::parameter_cache& cache() const noexcept { return m_cache; }

    // IRT3180Unit
    HRESULT ReadData(RT3180_DATA* pData) override;
    HRESULT WriteData(RT3180_DATA* pData) override;
    HRESULT ReadStatus(RT3180_STATUS* pStatus) override;
    HRESULT ReadDataAndStatus(RT3180_DATA* pData, RT3180_STATUS* pStatus) override;
    HRESULT ResetDevice(INT Type) override;
    HRESULT SaveToFlash() override;
    HRESULT ForceRegistration() override;
    HRESULT Destroy() override;

    // IKwsUnit: the manager's IKwsModule (no lock; E_UNEXPECTED without a manager), the modulator (only
    // with one) and the demodulator.
    HRESULT GetKwsModule(IKwsModule** ppModule) override;
    HRESULT EnumModulators(IEnumUnknown** ppenum) override;
    HRESULT EnumDemodulators(IEnumUnknown** ppenum) override;

    // IRedundantDevice
    HRESULT GetMacMoniker(IMoniker** ppmk) override;
    HRESULT GetStatus(ULONG* pStatus) override;
    HRESULT SaveConfiguration(IStream* pStream) override;
    HRESULT LoadConfiguration(IStream* pStream) override;
    HRESULT Replace(IRedundantDevice* pFailed) override;
    HRESULT IsCompatible(IRedundantDevice* pOther) override;
    HRESULT ReleaseBinding() override;

    // IPersist
    HRESULT GetClassID(CLSID* pClassID) override;

    // IUnitConfigs: the stored configurations of the unit's node identity.
    HRESULT GetConfigurations(ULONG* pCount, UNITCONFIG_INFO** ppItems) override;
    HRESULT OpenConfiguration(LPCWSTR pszName, IUnitConfig** ppConfig) override;
    HRESULT CreateConfiguration(LPCWSTR pszName, IUnitConfig** ppConfig) override;
    HRESULT RenameConfiguration(LPCWSTR pszFrom, LPCWSTR pszTo) override;
    HRESULT DeleteConfiguration(LPCWSTR pszName) override;
    HRESULT EnumConfigurations(IUnknown** ppEnum) override;

    // device_parameter_access
    tarnwick::parameters::RT3180::unit& parameter_record() noexcept { return m_cache.unit; }
    void refresh_parameters();
    std::uint32_t unit_address() const noexcept { return ip_address; }
    std::uint8_t device_address() const noexcept { return 0; }
    std::u16string change_source_text() { return name; }

    // device_host
    IUnknown* unit_identity() noexcept override { return GetUnknown(); }
    std::uint32_t address() const noexcept override { return ip_address; }
    std::uint32_t network_id() const noexcept override { return unit_base::network_id; }

    // ITarnwickAllocatableDemodulatorContainer: the unit's demodulator when it matches the search.
    void SearchDemodulators(const demod_search_criterion& criterion, IKrxSearchResult* result) override {
        std::uint32_t network = 0;
        {
            object_lock<RT3180_unit> lock(*this);
            if (!m_demodulator)
                return;
            network = unit_base::network_id;
        }
        search_unit_demodulator(network, *m_demodulator, criterion, result);
    }
    std::uint32_t fips_rate() const noexcept override { return FipsRate; }
    std::u16string unit_name() const override { return name; }
    tarnwick::parameters::RT3180::parameter_cache& parameters() noexcept override { return m_cache; }
    std::u16string key_path() const override;
    void set_reachable(bool reachable) override;
    void send_unlock_alarm_mask(bool masked) override;
    HRESULT get_parameters(std::uint32_t device, BYTE* data, ULONG size) override;
    HRESULT read_parameters(std::uint32_t device, BYTE* data, ULONG size) override;
    HRESULT write_parameters(std::uint32_t device, const BYTE* data, ULONG size) override;

private:
    struct snapshot {
        std::int32_t unit = -1;
        std::int32_t modulator = -1;
        std::int32_t demodulator = -1;
        bool mod_enabled = false;
    };
    snapshot take_snapshot() const noexcept;
    void compare(const snapshot& before);
    void recount() noexcept;
    // Alive on the unit and its devices, then the consequences of the change.
    void set_alive_all(bool alive);
    std::size_t masks(std::uint8_t (&record)[rt3180::alarm_state_size]) const noexcept;
    void report_alarm_state(const std::uint8_t* before, std::size_t length);
    void heartbeat_step();
    void announce_heartbeat();
    // The exchange with the lock left; the lock is held again on every path out.
    void exchange(object_lock<RT3180_unit>& lock, tarnwick::mcm::datagram& request);
    void register_unit(object_lock<RT3180_unit>& lock, bool acknowledge);
    // The RT3180 unit of this module behind another device, with a reference; null for any other.
    static krx::com::com_ptr<RT3180_unit> internal_of(IUnknown* other);
    void send_single(object_lock<RT3180_unit>& lock, std::uint8_t command,
                     std::span<const std::uint8_t> payload, bool await_reply);
    RT3180_DATA data_record() const;
    tarnwick::configuration::unit_configs configurations();

    tarnwick::parameters::RT3180::parameter_cache m_cache;
    rt3180::device_ref m_modulator;
    rt3180::device_ref m_demodulator;
    rt3180::heartbeat_supervision m_heartbeat;
    // The first alive change after creation sends no home request.
    bool m_home_suppressed = true;
    std::atomic<bool> m_heartbeat_enabled{false};
};

} // namespace pel

namespace pel {

// A unit made by CreateRT3180: devices named "Modulator" and "Demodulator", their data announced, the record
// saved, the datagram handler registered. One reference for the caller. Errors of the error hierarchy.
declared_unit* create_rt3180_unit(const RT3180_DATA& data);

} // namespace pel
