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

#include <xolm/core/device.h>
#include <xolm/core/model_access.h>
#include <modulekit/service_contract.h>
#include <Network/network_shared.h>
#include <xolm/xolm.h>

#include <krx/com/ptr.h>
#include <win/atlcom.h>
#include <win/ocidl.h>

#include <atomic>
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

// {8EF75881-2206-4C78-A2DE-C24781E0DB62}
inline constexpr CLSID CLSID_Modulator = {
    0x8EF75881, 0x2206, 0x4C78, {0xA2, 0xDE, 0xC2, 0x47, 0x81, 0xE0, 0xDB, 0x62}};
// {25CA9746-9437-4BAC-9828-2933A3C24459}
inline constexpr CLSID CLSID_Demodulator = {
    0x25CA9746, 0x9437, 0x4BAC, {0x98, 0x28, 0x29, 0x33, 0xA3, 0xC2, 0x44, 0x59}};
// {06B6C5A3-7950-11D2-BE43-00105A202838}
inline constexpr CLSID CLSID_Device = {
    0x06B6C5A3, 0x7950, 0x11D2, {0xBE, 0x43, 0x00, 0x10, 0x5A, 0x20, 0x28, 0x38}};

// Rights of the device objects.
inline constexpr ACCESS_MASK device_read_right = 0x0001;
inline constexpr ACCESS_MASK device_change_right = 0x0004;
inline constexpr ACCESS_MASK device_parameters_right = 0x0800;

// MODEMPROPS.Flags.
inline constexpr ULONG modem_inband_flag = 0x01;
inline constexpr ULONG modem_allocatable_flag = 0x04;
inline constexpr ULONG modem_carrier_field = 0xF0;

// The carrier field of MODEMPROPS.Flags for a carrier mode (2 SCPC 0x10, 4 TIDAL 0x20, others 0), and the
// mode of a field (0x00, 0x10, 0x20), or -1 for a field that sets none.
constexpr ULONG carrier_field(std::uint32_t mode) noexcept {
    return mode == 2 ? 0x10 : mode == 4 ? 0x20 : 0;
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
class qx_modem_root : public qx_device_root, public IQxModem, public IModemX {
public:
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
                     public tarnwick::device::modem::modulator::event_sink {
public:
    BEGIN_COM_MAP(CQxModulator)
    COM_INTERFACE_ENTRY(IDeviceX)
    COM_INTERFACE_ENTRY(IPersist)
    COM_INTERFACE_ENTRY(IBasicDevice)
    COM_INTERFACE_ENTRY(IAlarmStatus)
    COM_INTERFACE_ENTRY(IMonikerSource)
    COM_INTERFACE_ENTRY(IModulatorInternal)
    COM_INTERFACE_ENTRY(IConnectionPointContainer)
    COM_INTERFACE_ENTRY(IModemX)
    COM_INTERFACE_ENTRY(IQxModem)
    END_COM_MAP()

    BEGIN_CONNECTION_POINT_MAP(CQxModulator)
    CONNECTION_POINT_ENTRY(IID_IAlarmStatusEvents)
    CONNECTION_POINT_ENTRY(IID_IDeviceEvents)
    END_CONNECTION_POINT_MAP()

    void add_ref() override { qx_device_root::add_ref(); }
    void release() override { qx_device_root::release(); }

    void status_changed(std::int32_t status) override { status_update(status); }
    void device_status_changed(const std::uint8_t* record, std::size_t length) override {
        log_parameters(record, length);
    }

protected:
    const CLSID& class_id() const noexcept override { return CLSID_Modulator; }
    void fire_name_changed(const std::u16string& name) override { fire_NameChanged(name); }
    void fire_status_changed(LONG status) override;
    void fire_allocation_changed() override { fire_AllocationChanged(); }
    void advise(const tarnwick::device_key& key) override;
    void unadvise(const tarnwick::device_key& key) override;
    IKrxAllocator* allocator(const tarnwick::device_key&) override { return nullptr; }
};

class CQxDemodulator : public qx_modem_root,
                       public CComCoClass<CQxDemodulator, &CLSID_Demodulator>,
                       public object_internal_impl<CQxDemodulator, IDemodulatorInternal>,
                       public IConnectionPointContainerImpl<CQxDemodulator>,
                       public IAlarmStatusEventsCP<CQxDemodulator>,
                       public device_events_cp<CQxDemodulator>,
                       public tarnwick::device::modem::demodulator::event_sink {
public:
    BEGIN_COM_MAP(CQxDemodulator)
    COM_INTERFACE_ENTRY(IDeviceX)
    COM_INTERFACE_ENTRY(IPersist)
    COM_INTERFACE_ENTRY(IBasicDevice)
    COM_INTERFACE_ENTRY(IAlarmStatus)
    COM_INTERFACE_ENTRY(IMonikerSource)
    COM_INTERFACE_ENTRY(IDemodulatorInternal)
    COM_INTERFACE_ENTRY(IConnectionPointContainer)
    COM_INTERFACE_ENTRY(IModemX)
    COM_INTERFACE_ENTRY(IQxModem)
    END_COM_MAP()

    BEGIN_CONNECTION_POINT_MAP(CQxDemodulator)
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

protected:
    const CLSID& class_id() const noexcept override { return CLSID_Demodulator; }
    void fire_name_changed(const std::u16string& name) override { fire_NameChanged(name); }
    void fire_status_changed(LONG status) override;
    void fire_allocation_changed() override { fire_AllocationChanged(); }
    void advise(const tarnwick::device_key& key) override;
    void unadvise(const tarnwick::device_key& key) override;
    IKrxAllocator* allocator(const tarnwick::device_key& key) override;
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
};
// The module's one factory of them, which the manager installs while it lives.
qx_device_factory& qx_devices() noexcept;

} // namespace pel
