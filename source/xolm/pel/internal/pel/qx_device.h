// The device objects of a legacy node's slots: the modulator (types 200, 202), the demodulator (201, 203,
// 205, 207) and the generic device (any other type). They hold no configuration: every value lives in the
// model, reached by the device key (node type, node address, device type, slot) each time. The node makes
// them through qx_device_factory, attaches them to its slot and detaches them when they leave it; a detached
// object answers E_UNEXPECTED wherever it needs its node.
//
// Access: rights 0x0001 (read), 0x0004 (change) and 0x0800 (write device parameters) against the node's
// descriptor.
//
// Threading: free-threaded. The module-wide lock (CComObjectRootGlobalCS) guards the node pointer and the
// sites; the model lock is taken inside it by the model's accessors, never the other way round. The
// model's sinks arrive on thread-pool threads without the object lock, except the parameters-changed
// record, which comes with the model lock held and is logged without taking the object lock.
#pragma once

#include "binding.h"
#include "queued_connection_point.h"
#include "xolm_events.h"
#include "xolm_node.h"

#include <xolm/class_ids.h>
#include <xolm/core/device.h>
#include <xolm/core/range_set.h>
#include <xolm/core/switch_records.h>
#include <MibDevice/mib_device_shared.h>
#include <xolm/xolm_shared.h>
#include <xolm/core/model_access.h>
#include <modulekit/service_contract.h>
#include <Network/network_shared.h>
#include <xolm/xolm.h>

#include <krx/com/ptr.h>
#include <win/atlcom.h>
#include <win/ocidl.h>

#include <atomic>
#include <memory>
#include <cstdint>
#include <mutex>
#include <string>

namespace pel {

class CXolm;

// What the node asks of its device objects, inside the module only.
// {F0BEEEBF-2C5A-475A-895E-BD74E0D91652}
struct IBasicDevice : IUnknown {
    // Binds the object to the model's device of (node, address, type) and registers its sink there.
    virtual HRESULT Attach(CXolm* node, ULONG address, BYTE type) = 0;
    // Unregisters the sink and forgets the node.
    virtual HRESULT Detach() = 0;
    virtual HRESULT GetType(BYTE* type) = 0;
    virtual HRESULT Reserved() = 0;
};
inline constexpr IID IID_IBasicDevice = {
    0xF0BEEEBF, 0x2C5A, 0x475A, {0x89, 0x5E, 0xBD, 0x74, 0xE0, 0xD9, 0x16, 0x52}};

struct IModulatorInternal : object_internal<IModulatorInternal> {};
inline constexpr IID IID_IModulatorInternal = {
    0xCADC4E8B, 0x944D, 0x43DA, {0xA7, 0x6C, 0x39, 0x13, 0x19, 0xF2, 0xD7, 0x7C}};
struct IDemodulatorInternal : object_internal<IDemodulatorInternal> {};
inline constexpr IID IID_IDemodulatorInternal = {
    0xAE24712E, 0x944D, 0x4174, {0xB0, 0x36, 0x47, 0x64, 0x39, 0x17, 0x7D, 0xF4}};

} // namespace pel

KRX_UUID(pel::IBasicDevice, pel::IID_IBasicDevice)
KRX_UUID(pel::IModulatorInternal, pel::IID_IModulatorInternal)
KRX_UUID(pel::IDemodulatorInternal, pel::IID_IDemodulatorInternal)

namespace pel {

using xolm::CLSID_Demodulator;
using xolm::CLSID_Device;
using xolm::CLSID_Modulator;

// Rights of the device objects.
inline constexpr ACCESS_MASK device_read_right = 0x0001;
inline constexpr ACCESS_MASK device_change_right = 0x0004;
inline constexpr ACCESS_MASK device_parameters_right = 0x0800;

// The carrier field of MODEMPROPS.Flags (modem_carrier_field, of the interface file) for a carrier mode
// (2 SCPC 0x10, 4 TIDAL 0x20, others 0), and the mode of a field (0x00, 0x10, 0x20), or -1 for a field that
// sets none.
constexpr ULONG carrier_field(std::uint32_t mode) noexcept {
    return mode == 2 ? modem_carrier_scpc : mode == 4 ? modem_carrier_tidal : 0;
}
constexpr int carrier_mode(ULONG flags) noexcept {
    switch (flags & modem_carrier_field) {
    case 0x00:
        return 0;
    case 0x10:
        return 2;
    case 0x20:
        return 4;
    default:
        return -1;
    }
}

// The device-properties and allocatable-flag change records, as logged: the name's length and characters,
// the flags and a 0; the flag number 4, the caller's value and a 0.
std::vector<std::uint8_t> device_properties_record(const std::u16string& name, ULONG flags);
std::vector<std::uint8_t> allocatable_record(LONG allocatable);

// The IDeviceEvents point: queued per sink.
template <class T>
class device_events_cp : public queued_connection_point<T, &IID_IDeviceEvents> {
public:
    void fire_NameChanged(const std::u16string& name) {
        this->template post<IDeviceEvents>(
            [name](IDeviceEvents* sink) { return sink->NameChanged(const_cast<WCHAR*>(name.c_str())); });
    }
    void fire_StatusChanged(LONG status) {
        this->template post<IDeviceEvents>(
            [status](IDeviceEvents* sink) { return sink->StatusChanged(status); });
    }
    void fire_AllocationChanged() {
        this->template post<IDeviceEvents>([](IDeviceEvents* sink) { return sink->AllocationChanged(); });
    }
};

// The KWS state points: each state record is built once, as the state getter gives it, and shared by the
// deliveries, which own its Extra block.
template <class T>
class kws_modulator_events_cp : public queued_connection_point<T, &IID_IKwsModulatorEvents> {
public:
    void fire_OnKwsModStateChanged(std::shared_ptr<KWS_MOD_STATE> state) {
        this->template post<IKwsModulatorEvents>(
            [state](IKwsModulatorEvents* sink) { return sink->OnKwsModStateChanged(state.get()); });
    }
    void fire_OnKwsModDestroyed() {
        this->template post<IKwsModulatorEvents>(
            [](IKwsModulatorEvents* sink) { return sink->OnKwsModDestroyed(); });
    }
};
template <class T>
class kws_demodulator_events_cp : public queued_connection_point<T, &IID_IKwsDemodulatorEvents> {
public:
    void fire_OnKwsDemodStateChanged(std::shared_ptr<KWS_DEMOD_STATE> state) {
        this->template post<IKwsDemodulatorEvents>(
            [state](IKwsDemodulatorEvents* sink) { return sink->OnKwsDemodStateChanged(state.get()); });
    }
    void fire_OnKwsDemodDestroyed() {
        this->template post<IKwsDemodulatorEvents>(
            [](IKwsDemodulatorEvents* sink) { return sink->OnKwsDemodDestroyed(); });
    }
};

// What the three objects share: the device key's fields, the node, the status, the moniker, the access
// checks, IDeviceX, IBasicDevice, IPersist, IAlarmStatus and IMonikerSource. Sink is the model's sink
// interface that T registers.
class qx_device_root : public CComObjectRootGlobalCS,
                       public IDeviceX,
                       public IBasicDevice,
                       public IPersist,
                       public IAlarmStatus,
                       public IMonikerSource,
                       public tarnwick::device::binding {
public:
    // IDeviceX
    HRESULT GetXolm(IXolmX** ppXolm) override;
    HRESULT ReadProps(DEVICEPROPS* pData) override;
    HRESULT WriteProps(DEVICEPROPS* pData) override;
    HRESULT ReadStatus(DEVICESTATUS* pInfo) override;

    // IBasicDevice
    HRESULT Attach(CXolm* node, ULONG address, BYTE type) override;
    HRESULT Detach() override;
    HRESULT GetType(BYTE* type) override;
    HRESULT Reserved() override { return S_OK; }

    // IPersist
    HRESULT GetClassID(CLSID* pClassID) override;

    // IAlarmStatus
    HRESULT GetAlarmCount(LONG* pCount) override;
    HRESULT GetAlarm(LONG, REFIID, void** ppv) override;

    // IMonikerSource
    HRESULT GetMoniker(IMoniker** ppmk) override;

    // binding and the model's sinks: the object's own count.
    void add_ref() override { GetUnknown()->AddRef(); }
    void release() override { GetUnknown()->Release(); }

    std::uint8_t device_type() const noexcept { return m_type; }

protected:
    qx_device_root() = default;
    ~qx_device_root() = default;

    // The identity, from the class's interface map.
    virtual IUnknown* GetUnknown() = 0;
    virtual const CLSID& class_id() const noexcept = 0;
    virtual void fire_name_changed(const std::u16string& name) = 0;
    virtual void fire_status_changed(LONG status) = 0;
    // Registers and unregisters the object's sink with the model's device.
    virtual void advise(const tarnwick::device_key& key) = 0;
    virtual void unadvise(const tarnwick::device_key& key) = 0;

    // The device key; E_UNEXPECTED after Detach. Under the object lock.
    tarnwick::device_key key();
    // The node's access check for right; E_UNEXPECTED after Detach.
    void check_access(ACCESS_MASK right);
    // The node's name and the device's, for the records' sources; empty when they are gone.
    std::u16string node_name();
    std::u16string device_name();
    // Stores the status, then fires StatusChanged and AlarmCountChanged.
    void status_update(std::int32_t status);
    // Logs the model's change record of the device's parameters.
    void log_parameters(const std::uint8_t* record, std::size_t length);
    // The node's alive flag set or cleared inside a status snapshot of the node, whose events follow.
    void set_node_reachable(bool reachable);
    // The switch faces' device key.
    HRESULT device_key_of(BYTE* unit_type, ULONG* unit_address, BYTE* device_type, ULONG* device_address);
    // The node's IKwsUnit and the manager's IKwsModule.
    HRESULT kws_unit(IKwsUnit** ppUnit);
    HRESULT kws_module(IKwsModule** ppModule);
    HRESULT kws_freq_limits(KWS_FREQ_LIMITS* Limits);

    // Null after Detach.
    std::atomic<CXolm*> m_node{nullptr};
    std::uint8_t m_type = 0;
    std::uint32_t m_address = 0;
    tarnwick::node_key m_node_key;
    std::atomic<std::int32_t> m_status{-1};

private:
    // Guards the cached moniker alone, so the parameters record can be logged under the model lock.
    std::mutex m_moniker_lock;
    krx::com::com_ptr<IMoniker> m_moniker;
};

// The modulator's and the demodulator's IQxModem and IModemX.
class qx_modem_root : public qx_device_root, public IQxModem, public IModemX, public IKwsObModem {
public:
    // IKwsObModem: the node's serial interface for QX410L and QX410I units ('4', '5'), E_FAIL for the
    // others; E_UNEXPECTED after Detach.
    HRESULT GetSerialInterface(IKwsSerialInterface** ppInterface) override;

    // IQxModem
    HRESULT GetDeviceParameters(BYTE* Data, ULONG Size) override;
    HRESULT ReadDeviceParameters(BYTE* Data, ULONG Size) override;
    HRESULT WriteDeviceParameters(BYTE* Data, ULONG Size) override;
    HRESULT GetFrequency(LONGLONG* pFrequency) override;

    // IModemX
    HRESULT ReadProps(MODEMPROPS* pProps) override;
    HRESULT WriteProps(MODEMPROPS* pProps) override;
    HRESULT MakeAvailable() override;
    HRESULT SetAllocatable(LONG bAllocatable) override;

    using qx_device_root::ReadProps;
    using qx_device_root::WriteProps;

protected:
    virtual void fire_allocation_changed() = 0;
    // The demodulator's allocator from the allocation store; none for a modulator.
    virtual IKrxAllocator* allocator(const tarnwick::device_key& key) = 0;
};

class CQxModulator : public qx_modem_root,
                     public CComCoClass<CQxModulator, &CLSID_Modulator>,
                     public object_internal_impl<CQxModulator, IModulatorInternal>,
                     public IConnectionPointContainerImpl<CQxModulator>,
                     public IAlarmStatusEventsCP<CQxModulator>,
                     public device_events_cp<CQxModulator>,
                     public kws_modulator_events_cp<CQxModulator>,
                     public IKwsIbModulator,
                     public tarnwick::switching::ISwitchableMod,
                     public tarnwick::switching::IModemSearch,
                     public tarnwick::device::modem::modulator::event_sink {
public:
    BEGIN_COM_MAP(CQxModulator)
    COM_INTERFACE_ENTRY(IDeviceX)
    COM_INTERFACE_ENTRY(IPersist)
    COM_INTERFACE_ENTRY(IBasicDevice)
    COM_INTERFACE_ENTRY(IAlarmStatus)
    COM_INTERFACE_ENTRY(IMonikerSource)
    COM_INTERFACE_ENTRY(IKwsObModem)
    COM_INTERFACE_ENTRY_IID(tarnwick::switching::IID_IModemSearch, tarnwick::switching::IModemSearch)
    COM_INTERFACE_ENTRY2(IKwsModulator, IKwsIbModulator)
    COM_INTERFACE_ENTRY(IKwsIbModulator)
    COM_INTERFACE_ENTRY_IID(tarnwick::switching::IID_ISwitchableMod, tarnwick::switching::ISwitchableMod)
    COM_INTERFACE_ENTRY(IModulatorInternal)
    COM_INTERFACE_ENTRY(IConnectionPointContainer)
    COM_INTERFACE_ENTRY2(IKwsModem, IKwsIbModulator)
    COM_INTERFACE_ENTRY(IModemX)
    COM_INTERFACE_ENTRY(IQxModem)
    END_COM_MAP()

    BEGIN_CONNECTION_POINT_MAP(CQxModulator)
    CONNECTION_POINT_ENTRY(IID_IKwsModulatorEvents)
    CONNECTION_POINT_ENTRY(IID_IAlarmStatusEvents)
    CONNECTION_POINT_ENTRY(IID_IDeviceEvents)
    END_CONNECTION_POINT_MAP()

    void add_ref() override { qx_device_root::add_ref(); }
    void release() override { qx_device_root::release(); }

    void status_changed(std::int32_t status) override { status_update(status); }
    void device_status_changed(const std::uint8_t* record, std::size_t length) override {
        log_parameters(record, length);
    }
    void frequency_changed(std::uint64_t) override { state_changed(); }
    void bit_rate_changed(std::uint32_t) override { state_changed(); }
    void fec_rate_changed(std::int32_t) override { state_changed(); }
    void fec_type_changed(std::int32_t) override { state_changed(); }
    void modulation_changed(std::int32_t) override { state_changed(); }
    void power_changed(std::int16_t) override { state_changed(); }
    void enabled_changed(std::uint8_t) override { state_changed(); }

    // IKwsModem
    HRESULT GetKwsUnit(IKwsUnit** ppUnit) override { return kws_unit(ppUnit); }
    HRESULT GetKwsModule(IKwsModule** ppModule) override { return kws_module(ppModule); }
    HRESULT SetKwsModemSite(IKwsModemSite* pModemSite) override;
    HRESULT GetKwsModemSite(IKwsModemSite** ppModemSite) override;
    HRESULT GetKwsFreqLimits(KWS_FREQ_LIMITS* Limits) override { return kws_freq_limits(Limits); }

    // IKwsModulator
    HRESULT GetKwsModState(KWS_MOD_STATE* pState) override;
    HRESULT CalcBandwidthFromBitrate(INT BitRate, ULONG Flags, KWS_EXTRA* Extra, INT* Bandwidth) override;
    HRESULT CalcBitrateFromBandwidth(INT Bandwidth, ULONG Flags, KWS_EXTRA* Extra, INT* BitRate) override;
    HRESULT CalcPowerAdjustment(KWS_POWER_STATE* Old, KWS_POWER_STATE* New, SHORT* Adjustment) override;

    // IKwsIbModulator, under the object lock.
    HRESULT SetKwsIbModulatorSite(IKwsIbModulatorSite* pSite) override;
    HRESULT GetKwsIbModulatorSite(IKwsIbModulatorSite** ppSite) override;

    // ISwitchableMod
    HRESULT GetDeviceKey(BYTE* unit_type, ULONG* unit_address, BYTE* device_type,
                         ULONG* device_address) override {
        return device_key_of(unit_type, unit_address, device_type, device_address);
    }
    // Frequency, bit rate, power and the transmit enable (active) into the model.
    HRESULT ApplySettings(ULONG if_frequency, const tarnwick::switching::carrier_settings* settings,
                          BOOL active) override;
    HRESULT Notify(BOOL replied) override;
    // The power goes with ApplySettings.
    HRESULT SetPower(SHORT) override { return S_OK; }

    // IModemSearch
    BYTE GetNetworkId() override;
    void GetKwsSlotProvider(IKwsSlotProvider** provider) override;
    void CalcVisibility(KWS_FREQ_MAP* visibility) override;

    void FinalRelease();

protected:
    const CLSID& class_id() const noexcept override { return CLSID_Modulator; }
    void fire_name_changed(const std::u16string& name) override { fire_NameChanged(name); }
    void fire_status_changed(LONG status) override;
    void fire_allocation_changed() override { fire_AllocationChanged(); }
    void advise(const tarnwick::device_key& key) override;
    void unadvise(const tarnwick::device_key& key) override;
    IKrxAllocator* allocator(const tarnwick::device_key&) override { return nullptr; }

private:
    // Fires the state as GetKwsModState gives it now; nothing when it cannot be built.
    void state_changed() noexcept;

    krx::com::com_ptr<IKwsModulatorSite> m_modem_site;
    // The in-band site's IUnknown face (its first slots).
    krx::com::com_ptr<IUnknown> m_inband_site;
};

class CQxDemodulator : public qx_modem_root,
                       public CComCoClass<CQxDemodulator, &CLSID_Demodulator>,
                       public object_internal_impl<CQxDemodulator, IDemodulatorInternal>,
                       public IConnectionPointContainerImpl<CQxDemodulator>,
                       public IAlarmStatusEventsCP<CQxDemodulator>,
                       public device_events_cp<CQxDemodulator>,
                       public kws_demodulator_events_cp<CQxDemodulator>,
                       public IKwsDemodulator,
                       public IKrxAllocated,
                       public tarnwick::switching::ISwitchableDemod,
                       public tarnwick::switching::IModemSearch,
                       public tarnwick::device::modem::demodulator::event_sink {
public:
    BEGIN_COM_MAP(CQxDemodulator)
    COM_INTERFACE_ENTRY(IDeviceX)
    COM_INTERFACE_ENTRY(IPersist)
    COM_INTERFACE_ENTRY(IBasicDevice)
    COM_INTERFACE_ENTRY(IAlarmStatus)
    COM_INTERFACE_ENTRY(IMonikerSource)
    COM_INTERFACE_ENTRY(IKwsObModem)
    COM_INTERFACE_ENTRY_IID(tarnwick::switching::IID_IModemSearch, tarnwick::switching::IModemSearch)
    COM_INTERFACE_ENTRY(IKrxAllocated)
    COM_INTERFACE_ENTRY(IKwsDemodulator)
    COM_INTERFACE_ENTRY_IID(tarnwick::switching::IID_ISwitchableDemod, tarnwick::switching::ISwitchableDemod)
    COM_INTERFACE_ENTRY(IDemodulatorInternal)
    COM_INTERFACE_ENTRY(IConnectionPointContainer)
    COM_INTERFACE_ENTRY2(IKwsModem, IKwsDemodulator)
    COM_INTERFACE_ENTRY(IModemX)
    COM_INTERFACE_ENTRY(IQxModem)
    END_COM_MAP()

    BEGIN_CONNECTION_POINT_MAP(CQxDemodulator)
    CONNECTION_POINT_ENTRY(IID_IKwsDemodulatorEvents)
    CONNECTION_POINT_ENTRY(IID_IAlarmStatusEvents)
    CONNECTION_POINT_ENTRY(IID_IDeviceEvents)
    END_CONNECTION_POINT_MAP()

    void add_ref() override { qx_device_root::add_ref(); }
    void release() override { qx_device_root::release(); }

    void status_changed(std::int32_t status) override { status_update(status); }
    void device_status_changed(const std::uint8_t* record, std::size_t length) override {
        log_parameters(record, length);
    }
    void allocation_changed() override { fire_AllocationChanged(); }
    void frequency_changed(std::uint64_t) override { state_changed(); }
    void bit_rate_changed(std::uint32_t) override { state_changed(); }
    void fec_rate_changed(std::int32_t) override { state_changed(); }
    void fec_type_changed(std::int32_t) override { state_changed(); }
    void modulation_changed(std::int32_t) override { state_changed(); }
    void ebn0_changed(std::int32_t) override { state_changed(); }
    void locked_changed(std::int32_t) override { state_changed(); }

    // IKwsModem
    HRESULT GetKwsUnit(IKwsUnit** ppUnit) override { return kws_unit(ppUnit); }
    HRESULT GetKwsModule(IKwsModule** ppModule) override { return kws_module(ppModule); }
    HRESULT SetKwsModemSite(IKwsModemSite* pModemSite) override;
    HRESULT GetKwsModemSite(IKwsModemSite** ppModemSite) override;
    HRESULT GetKwsFreqLimits(KWS_FREQ_LIMITS* Limits) override { return kws_freq_limits(Limits); }

    // IKwsDemodulator
    HRESULT GetKwsDemodState(KWS_DEMOD_STATE* pState) override;

    // IKrxAllocated: an entry of the allocation store, reserved or committed.
    HRESULT IsAllocated() override;
    HRESULT GetAllocator(IKrxAllocator** ppAllocator) override;

    // ISwitchableDemod
    HRESULT GetDeviceKey(BYTE* unit_type, ULONG* unit_address, BYTE* device_type,
                         ULONG* device_address) override {
        return device_key_of(unit_type, unit_address, device_type, device_address);
    }
    // With active, the frequency and bit rate into the model; without, only the modem check.
    HRESULT ApplySettings(ULONG if_frequency, const tarnwick::switching::carrier_settings* settings,
                          BOOL active) override;
    HRESULT Notify(BOOL replied) override;
    // The carrier mode.
    HRESULT GetSwitchKind(ULONG* kind) override;
    // Records a failure; clears the failures.
    HRESULT Withdraw() override;
    HRESULT Confirm() override;

    // IModemSearch
    BYTE GetNetworkId() override;
    void GetKwsSlotProvider(IKwsSlotProvider** provider) override;
    void CalcVisibility(KWS_FREQ_MAP* visibility) override;

    void FinalRelease();

    // What the demodulator search reads: the device key (E_UNEXPECTED after Detach) and the attached site,
    // null without one.
    tarnwick::device_key search_key() { return key(); }
    krx::com::com_ptr<IKwsDemodulatorSite> attached_site();

protected:
    const CLSID& class_id() const noexcept override { return CLSID_Demodulator; }
    void fire_name_changed(const std::u16string& name) override { fire_NameChanged(name); }
    void fire_status_changed(LONG status) override;
    void fire_allocation_changed() override { fire_AllocationChanged(); }
    void advise(const tarnwick::device_key& key) override;
    void unadvise(const tarnwick::device_key& key) override;
    IKrxAllocator* allocator(const tarnwick::device_key& key) override;

private:
    void state_changed() noexcept;

    krx::com::com_ptr<IKwsDemodulatorSite> m_modem_site;
};

class CQxDevice : public qx_device_root,
                  public CComCoClass<CQxDevice, &CLSID_Device>,
                  public IConnectionPointContainerImpl<CQxDevice>,
                  public IAlarmStatusEventsCP<CQxDevice>,
                  public device_events_cp<CQxDevice>,
                  public tarnwick::device::event_sink {
public:
    BEGIN_COM_MAP(CQxDevice)
    COM_INTERFACE_ENTRY(IDeviceX)
    COM_INTERFACE_ENTRY(IPersist)
    COM_INTERFACE_ENTRY(IBasicDevice)
    COM_INTERFACE_ENTRY(IAlarmStatus)
    COM_INTERFACE_ENTRY(IMonikerSource)
    COM_INTERFACE_ENTRY(IConnectionPointContainer)
    END_COM_MAP()

    BEGIN_CONNECTION_POINT_MAP(CQxDevice)
    CONNECTION_POINT_ENTRY(IID_IAlarmStatusEvents)
    CONNECTION_POINT_ENTRY(IID_IDeviceEvents)
    END_CONNECTION_POINT_MAP()

    void add_ref() override { qx_device_root::add_ref(); }
    void release() override { qx_device_root::release(); }

    void status_changed(std::int32_t status) override { status_update(status); }

protected:
    const CLSID& class_id() const noexcept override { return CLSID_Device; }
    void fire_name_changed(const std::u16string& name) override { fire_NameChanged(name); }
    void fire_status_changed(LONG status) override;
    void advise(const tarnwick::device_key& key) override;
    void unadvise(const tarnwick::device_key& key) override;
};

// The node's device factory of the legacy objects: a modulator, demodulator or generic device by type,
// attached to the node's slot; detach tells the object that it left its slot.
class qx_device_factory : public device_factory {
public:
    krx::com::com_ptr<IUnknown> create(CXolm& node, std::uint8_t address, std::uint8_t device_type) override;
    void detach(IUnknown* device) noexcept override;
    // OnKwsModDestroyed or OnKwsDemodDestroyed of a legacy modem.
    void node_destroyed(IUnknown* device) noexcept override;
};
// The module's one factory of them, which the manager installs while it lives.
qx_device_factory& qx_devices() noexcept;

} // namespace pel
