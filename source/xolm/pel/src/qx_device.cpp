#include "qx_device.h"

#include "activity_record.h"
#include "pel_monikers.h"
#include "xolm_node.h"

#include <xolm/core/demodulator_store.h>
#include <xolm/core/model_access.h>

#include <foundation/com/boundary.h>
#include <foundation/com/error.h>
#include <modulekit/log.h>
#include <win/combaseapi.h>

#include <cstring>

namespace pel {

namespace {

namespace model = tarnwick::device;

// The change records of the modem flags.
constexpr const activity_type& device_properties_changed = activity::device_configuration_saved;
constexpr const activity_type& allocatable_changed = activity::modem_flag_toggled;

// The longest node name a device-properties record carries as its source.
constexpr std::size_t source_name_length = 259;

// The allocatable flag's number in its change record.
constexpr std::uint32_t allocatable_flag_number = 4;

LPWSTR task_copy(const std::u16string& text) {
    const std::size_t bytes = (text.size() + 1) * sizeof(WCHAR);
    auto* copy = static_cast<WCHAR*>(CoTaskMemAlloc(bytes));
    if (!copy)
        com::raise(E_OUTOFMEMORY, nullptr);
    std::memcpy(copy, text.c_str(), bytes);
    return copy;
}

void put_u16(std::vector<std::uint8_t>& out, std::uint16_t value) {
    out.push_back(static_cast<std::uint8_t>(value));
    out.push_back(static_cast<std::uint8_t>(value >> 8));
}

void put_u32(std::vector<std::uint8_t>& out, std::uint32_t value) {
    put_u16(out, static_cast<std::uint16_t>(value));
    put_u16(out, static_cast<std::uint16_t>(value >> 16));
}

// Posts a change record with the object as source; io::overflow past the record buffer.
void post_record(const activity_type& type, IUnknown* source, const std::u16string& text,
                 const std::vector<std::uint8_t>& record) {
    if (record.size() > tarnwick::change_record::buffer_size)
        throw io::overflow(static_cast<std::uint32_t>(record.size()),
                           static_cast<std::uint32_t>(tarnwick::change_record::buffer_size));
    krx::log::post_event(type.kind, record.data(), record.size(), type.with_caller, source, text.c_str());
}

} // namespace

std::vector<std::uint8_t> device_properties_record(const std::u16string& name, ULONG flags) {
    std::vector<std::uint8_t> out;
    put_u16(out, static_cast<std::uint16_t>(name.size()));
    for (char16_t c : name)
        put_u16(out, static_cast<std::uint16_t>(c));
    put_u32(out, flags);
    put_u32(out, 0);
    return out;
}

std::vector<std::uint8_t> allocatable_record(LONG allocatable) {
    std::vector<std::uint8_t> out;
    put_u32(out, allocatable_flag_number);
    put_u32(out, static_cast<std::uint32_t>(allocatable));
    put_u32(out, 0);
    return out;
}

// qx_device_root

tarnwick::device_key qx_device_root::key() {
    if (!m_node.load())
        com::raise(E_UNEXPECTED, nullptr);
    return {m_node_key, m_type, m_address};
}

void qx_device_root::check_access(ACCESS_MASK right) {
    CXolm* node = m_node.load();
    if (!node)
        com::raise(E_UNEXPECTED, nullptr);
    node->check_device_access(right);
}

std::u16string qx_device_root::node_name() {
    CXolm* node = m_node.load();
    return node ? node->node_name().substr(0, source_name_length) : std::u16string();
}

std::u16string qx_device_root::device_name() {
    try {
        return model::name({m_node_key, m_type, m_address});
    } catch (...) {
        return {};
    }
}

void qx_device_root::status_update(std::int32_t status) {
    m_status = status;
    com::ignore_errors([&] { fire_status_changed(status); });
}

void qx_device_root::log_parameters(const std::uint8_t* record, std::size_t length) {
    const std::u16string name = device_name();
    krx::log::post_event(tarnwick::change_record::event_kind, record, length, true, GetUnknown(),
                         name.c_str());
}

HRESULT qx_device_root::GetXolm(IXolmX** ppXolm) {
    if (!ppXolm)
        return E_POINTER;
    *ppXolm = nullptr;
    CXolm* node = m_node.load();
    if (!node)
        return E_UNEXPECTED;
    return node->GetUnknown()->QueryInterface(IID_IXolmX, reinterpret_cast<void**>(ppXolm));
}

HRESULT qx_device_root::ReadProps(DEVICEPROPS* pData) {
    if (!pData)
        return E_POINTER;
    pData->Name = nullptr;
    return com::guarded([&] {
        ObjectLock lock(this);
        check_access(device_read_right);
        pData->Name = task_copy(model::name(key()));
    });
}

HRESULT qx_device_root::WriteProps(DEVICEPROPS* pData) {
    if (!pData || !pData->Name)
        return E_POINTER;
    return com::guarded([&] {
        check_access(device_change_right);
        const std::u16string name(pData->Name);
        if (model::set_name(key(), name))
            fire_name_changed(name);
    });
}

HRESULT qx_device_root::ReadStatus(DEVICESTATUS* pInfo) {
    if (!pInfo)
        return E_POINTER;
    std::memset(pInfo, 0, sizeof *pInfo);
    const HRESULT hr = com::guarded([&] {
        ObjectLock lock(this);
        check_access(device_read_right);
        pInfo->Props.Name = task_copy(model::name(key()));
        pInfo->Type = m_type;
        pInfo->Status = m_status;
        pInfo->Address = m_address;
    });
    if (FAILED(hr)) {
        CoTaskMemFree(pInfo->Props.Name);
        std::memset(pInfo, 0, sizeof *pInfo);
    }
    return hr;
}

HRESULT qx_device_root::Attach(CXolm* node, ULONG address, BYTE type) {
    if (!node)
        return E_POINTER;
    return com::guarded([&] {
        m_node_key = node->key();
        m_type = type;
        m_address = address;
        const tarnwick::device_key device{m_node_key, type, address};
        m_status = model::alarm_count(device);
        model::set_binding(device, this);
        try {
            advise(device);
        } catch (...) {
            model::set_binding(device, nullptr);
            throw;
        }
        // Made now, so that the parameters record logged under the model lock finds it cached.
        krx::com::com_ptr<IMoniker> moniker;
        if (SUCCEEDED(create_device_moniker(m_node_key, type, address, moniker.put()))) {
            std::lock_guard<std::mutex> lock(m_moniker_lock);
            m_moniker = std::move(moniker);
        }
        m_node = node;
    });
}

HRESULT qx_device_root::Detach() {
    if (!m_node.exchange(nullptr))
        return S_OK;
    return com::guarded([&] {
        const tarnwick::device_key device{m_node_key, m_type, m_address};
        // The model may hold another object by now: only this one's binding is dropped.
        if (model::binding* bound = model::get_binding(device)) {
            const bool own = bound == static_cast<model::binding*>(this);
            bound->release();
            if (own)
                model::set_binding(device, nullptr);
        }
        unadvise(device);
    });
}

HRESULT qx_device_root::GetType(BYTE* type) {
    if (!type)
        return E_POINTER;
    *type = m_type;
    return S_OK;
}

HRESULT qx_device_root::GetClassID(CLSID* pClassID) {
    if (!pClassID)
        return E_POINTER;
    *pClassID = class_id();
    return S_OK;
}

HRESULT qx_device_root::GetAlarmCount(LONG* pCount) {
    if (!pCount)
        return E_POINTER;
    ObjectLock lock(this);
    *pCount = m_status;
    return S_OK;
}

HRESULT qx_device_root::GetAlarm(LONG, REFIID, void** ppv) {
    if (ppv)
        *ppv = nullptr;
    return E_NOTIMPL;
}

HRESULT qx_device_root::GetMoniker(IMoniker** ppmk) {
    if (!ppmk)
        return E_POINTER;
    *ppmk = nullptr;
    std::lock_guard<std::mutex> lock(m_moniker_lock);
    if (!m_moniker) {
        if (!m_node.load())
            return E_UNEXPECTED;
        const HRESULT hr = create_device_moniker(m_node_key, m_type, m_address, m_moniker.put());
        if (FAILED(hr)) {
            m_moniker.reset();
            return hr;
        }
    }
    *ppmk = krx::com::com_ptr<IMoniker>(m_moniker).detach();
    return S_OK;
}

// qx_modem_root

HRESULT qx_modem_root::GetDeviceParameters(BYTE* Data, ULONG Size) {
    if (!Data && Size)
        return E_POINTER;
    return com::guarded([&] {
        ObjectLock lock(this);
        check_access(device_read_right);
        model::read_device_record(key(), Data, Size, false);
    });
}

HRESULT qx_modem_root::ReadDeviceParameters(BYTE* Data, ULONG Size) {
    if (!Data && Size)
        return E_POINTER;
    // The unit exchange runs without the object lock, so one silent unit stalls no other object.
    return com::guarded([&] {
        tarnwick::device_key device;
        {
            ObjectLock lock(this);
            check_access(device_read_right);
            device = key();
        }
        model::read_device_record(device, Data, Size, true);
        ObjectLock lock(this);
        key();
    });
}

HRESULT qx_modem_root::WriteDeviceParameters(BYTE* Data, ULONG Size) {
    if (!Data && Size)
        return E_POINTER;
    return com::guarded([&] {
        tarnwick::device_key device;
        {
            ObjectLock lock(this);
            check_access(device_parameters_right);
            device = key();
        }
        model::write_device_record(device, {Data, Size});
    });
}

HRESULT qx_modem_root::GetFrequency(LONGLONG* pFrequency) {
    if (!pFrequency)
        return E_POINTER;
    return com::guarded([&] {
        ObjectLock lock(this);
        check_access(device_read_right);
        *pFrequency = model::current_frequency(key());
    });
}

HRESULT qx_modem_root::ReadProps(MODEMPROPS* pProps) {
    if (!pProps)
        return E_POINTER;
    std::memset(pProps, 0, sizeof *pProps);
    const HRESULT hr = com::guarded([&] {
        ObjectLock lock(this);
        check_access(device_read_right);
        const tarnwick::device_key device = key();
        ULONG flags = carrier_field(model::channel(device));
        if (model::onchannel(device))
            flags |= modem_inband_flag;
        if (model::allocatable(device))
            flags |= modem_allocatable_flag;
        pProps->Flags = flags;
        pProps->Available = model::below_failure_threshold(device) ? 1 : 0;
        pProps->Allocator = allocator(device);
    });
    if (FAILED(hr)) {
        if (pProps->Allocator)
            pProps->Allocator->Release();
        std::memset(pProps, 0, sizeof *pProps);
    }
    return hr;
}

HRESULT qx_modem_root::WriteProps(MODEMPROPS* pProps) {
    if (!pProps)
        return E_POINTER;
    return com::guarded([&] {
        ObjectLock lock(this);
        check_access(device_change_right);
        const tarnwick::device_key device = key();
        model::set_onchannel(device, (pProps->Flags & modem_inband_flag) != 0);
        model::set_allocatable(device, (pProps->Flags & modem_allocatable_flag) != 0);
        if (const int mode = carrier_mode(pProps->Flags); mode >= 0)
            model::set_channel(device, static_cast<std::uint32_t>(mode));
        post_record(device_properties_changed, GetUnknown(), node_name(),
                    device_properties_record(model::name(device), pProps->Flags));
        fire_allocation_changed();
    });
}

HRESULT qx_modem_root::MakeAvailable() {
    return com::guarded([&] {
        ObjectLock lock(this);
        check_access(device_change_right);
        model::clear_failures(key());
        fire_allocation_changed();
    });
}

HRESULT qx_modem_root::SetAllocatable(LONG bAllocatable) {
    return com::guarded([&] {
        ObjectLock lock(this);
        check_access(device_change_right);
        const tarnwick::device_key device = key();
        model::set_allocatable(device, bAllocatable != 0);
        fire_allocation_changed();
        post_record(allocatable_changed, GetUnknown(), model::name(device), allocatable_record(bAllocatable));
    });
}

// The objects' sinks and events

void CQxModulator::fire_status_changed(LONG status) {
    fire_StatusChanged(status);
    fire_AlarmCountChanged(status);
}

void CQxModulator::advise(const tarnwick::device_key& key) {
    model::add_modulator_site(key, this);
}

void CQxModulator::unadvise(const tarnwick::device_key& key) {
    model::remove_modulator_sink(key, this);
}

void CQxDemodulator::fire_status_changed(LONG status) {
    fire_StatusChanged(status);
    fire_AlarmCountChanged(status);
}

void CQxDemodulator::advise(const tarnwick::device_key& key) {
    model::add_demodulator_site(key, this);
}

void CQxDemodulator::unadvise(const tarnwick::device_key& key) {
    model::remove_demodulator_sink(key, this);
}

IKrxAllocator* CQxDemodulator::allocator(const tarnwick::device_key& key) {
    krx::com::com_ptr<IUnknown> owner = tarnwick::demodulator_allocations::committed_owner(key);
    if (!owner)
        owner = tarnwick::demodulator_allocations::reserved_owner(key);
    if (!owner)
        return nullptr;
    IKrxAllocator* allocator = nullptr;
    com::check(owner->QueryInterface(IID_IKrxAllocator, reinterpret_cast<void**>(&allocator)));
    return allocator;
}

void CQxDevice::fire_status_changed(LONG status) {
    fire_StatusChanged(status);
    fire_AlarmCountChanged(status);
}

void CQxDevice::advise(const tarnwick::device_key& key) {
    model::add_sink(key, this);
}

void CQxDevice::unadvise(const tarnwick::device_key& key) {
    model::remove_sink(key, this);
}

// qx_device_factory

namespace {

template <class T>
krx::com::com_ptr<IUnknown> attached(CXolm& node, std::uint8_t address, std::uint8_t device_type) {
    CComObject<T>* made = nullptr;
    com::check(CComObject<T>::CreateInstance(&made));
    krx::com::com_ptr<IUnknown> held(made->GetUnknown());
    com::check(made->Attach(&node, address, device_type));
    return held;
}

} // namespace

krx::com::com_ptr<IUnknown> qx_device_factory::create(CXolm& node, std::uint8_t address,
                                                      std::uint8_t device_type) {
    if (tarnwick::device::is_modulator_type(device_type))
        return attached<CQxModulator>(node, address, device_type);
    if (tarnwick::device::is_demodulator_type(device_type))
        return attached<CQxDemodulator>(node, address, device_type);
    return attached<CQxDevice>(node, address, device_type);
}

qx_device_factory& qx_devices() noexcept {
    static qx_device_factory factory;
    return factory;
}

void qx_device_factory::node_destroyed(IUnknown* device) noexcept {
    if (!device)
        return;
    com::ignore_errors([&] {
        krx::com::com_ptr<IModulatorInternal> modulator;
        if (SUCCEEDED(device->QueryInterface(IID_IModulatorInternal, modulator.put_void()))) {
            CQxModulator* object = nullptr;
            if (SUCCEEDED(modulator->GetImplementation(reinterpret_cast<void**>(&object)))) {
                object->fire_OnKwsModDestroyed();
                object->GetUnknown()->Release();
            }
            return;
        }
        krx::com::com_ptr<IDemodulatorInternal> demodulator;
        if (SUCCEEDED(device->QueryInterface(IID_IDemodulatorInternal, demodulator.put_void()))) {
            CQxDemodulator* object = nullptr;
            if (SUCCEEDED(demodulator->GetImplementation(reinterpret_cast<void**>(&object)))) {
                object->fire_OnKwsDemodDestroyed();
                object->GetUnknown()->Release();
            }
        }
    });
}

void qx_device_factory::detach(IUnknown* device) noexcept {
    krx::com::com_ptr<IBasicDevice> basic;
    if (device && SUCCEEDED(device->QueryInterface(IID_IBasicDevice, basic.put_void())))
        basic->Detach();
}

} // namespace pel
