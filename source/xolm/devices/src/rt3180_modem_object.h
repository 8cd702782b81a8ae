// What the RT3180 modulator and demodulator objects share: the device's fields (name, alive, alarm count,
// allocation links, Allocatable and FailureCount as atomics for the readers without the lock), the unit
// that owns it (device_host, null once released), its registry record and backup fields, its moniker, its
// alarm status, its allocation status, and the queued connection point of its alarm events.
//
// Threading: free-threaded; the module-wide lock (CComObjectRootGlobalCS, re-entrant) guards every field
// but the atomics. Events are queued to the thread pool, never called under the lock.
#pragma once

#include <pel/xolm_events.h>

#include <xolm/devices/allocation_link.h>
#include <xolm/devices/rt3180_devices.h>

#include <Bandwidth/bandwidth_shared.h>
#include <Network/network_shared.h>
#include <modulekit/service_contract.h>
#include <xolm/xolm.h>

#include <foundation/com/boundary.h>
#include <foundation/error.h>
#include <krx/com/ptr.h>
#include <win/atlcom.h>
#include <win/ocidl.h>

#include <atomic>
#include <cstdint>
#include <string>

namespace pel::rt3180 {

// The count GetAlarmCount gives: -1 while not alive, negative counts as -1.
constexpr int reported_alarm_count(bool alive, int count) noexcept {
    return !alive || count < 0 ? -1 : count;
}

// The device's registry record into the open key and back. Missing values load as flags false, failure
// count 0, links empty; a missing name keeps the one given.
void save_record(HKEY key, const device_record& record, bool demodulator);
void load_record(HKEY key, device_record& record, bool demodulator);
// Creates or opens the device's sub-key of the unit's key below the module key and saves into it.
void save_record(const std::u16string& unit_key_path, const device_record& record, bool demodulator);

// The device moniker: node type ':', the unit's address, device type 0, the device address.
HRESULT device_moniker(std::uint32_t unit_address, std::uint32_t device_address, IMoniker** moniker);

// A task-memory copy; com::error E_OUTOFMEMORY.
LPWSTR task_copy(const std::u16string& text);

// The link's allocator queried for IKrxAllocator, with a reference; null for none.
IKrxAllocator* allocator_of(const allocation_link& link) noexcept;

// The node type and device type of the switch faces' device key.
inline constexpr std::uint8_t rt3180_node_type = ':';

template <class T>
class rt3180_modem : public CComObjectRootGlobalCS,
                     public device,
                     public IPersist,
                     public IDeviceParameterAccess,
                     public IKrxAllocated,
                     public IMonikerSource,
                     public IAlarmStatus,
                     public IConnectionPointContainerImpl<T>,
                     public IAlarmStatusEventsCP<T> {
public:
    explicit rt3180_modem(std::uint32_t device_address) noexcept : m_device_address(device_address) {}

    void attach(device_host& host, std::u16string_view name) {
        m_host = &host;
        m_name = name;
    }

    // device
    IUnknown* identity() noexcept override { return static_cast<T*>(this)->GetUnknown(); }
    std::uint32_t device_address() const noexcept override { return m_device_address; }
    void set_alive(bool alive) override {
        ObjectLock lock(static_cast<T*>(this));
        m_alive = alive;
    }
    bool alive() const noexcept override { return m_alive; }
    void set_alarm_count(int count) override {
        ObjectLock lock(static_cast<T*>(this));
        m_alarm_count = count;
    }
    int alarm_count() const noexcept override { return reported_alarm_count(m_alive, m_alarm_count); }
    void post_alarm_count_changed(int count) override { this->fire_AlarmCountChanged(count); }
    void load(HKEY key) override {
        device_record loaded = record();
        load_record(key, loaded, T::is_demodulator);
        restore(loaded);
    }
    void save(HKEY key) const override { save_record(key, current_record(), T::is_demodulator); }
    void save() const override {
        device_host* host = m_host;
        if (host)
            save_record(host->key_path(), current_record(), T::is_demodulator);
    }
    device_record record() const override { return current_record(); }
    void restore(const device_record& record) override {
        ObjectLock lock(static_cast<T*>(this));
        m_name = record.name;
        m_links.allocated_to.load(record.allocated_to);
        m_links.reserved_for.load(record.reserved_for);
        m_allocatable = record.allocatable;
        m_failure_count = record.failure_count;
        static_cast<T*>(this)->restore_own(record);
    }
    void bind_links(IBindCtx* context) noexcept override {
        ObjectLock lock(static_cast<T*>(this));
        m_links.allocated_to.bind(context);
        m_links.reserved_for.bind(context);
    }
    void unbind_links() noexcept override {
        ObjectLock lock(static_cast<T*>(this));
        m_links.allocated_to.unbind();
        m_links.reserved_for.unbind();
    }
    bool searchable() const noexcept override { return m_allocatable && available(); }
    void clear_name() override {
        ObjectLock lock(static_cast<T*>(this));
        m_name.clear();
    }
    void release() noexcept override {
        ObjectLock lock(static_cast<T*>(this));
        m_host = nullptr;
        m_links.allocated_to.clear();
        m_links.reserved_for.clear();
        static_cast<T*>(this)->release_sites();
    }

    // IPersist
    HRESULT GetClassID(CLSID* pClassID) override {
        if (!pClassID)
            return E_POINTER;
        *pClassID = T::class_id();
        return S_OK;
    }

    // IDeviceParameterAccess, carried out by the unit.
    HRESULT GetDeviceParameters(BYTE* Data, ULONG Size) override {
        return with_host(
            [&](device_host& host) { return host.get_parameters(m_device_address, Data, Size); });
    }
    HRESULT ReadDeviceParameters(BYTE* Data, ULONG Size) override {
        return with_host(
            [&](device_host& host) { return host.read_parameters(m_device_address, Data, Size); });
    }
    HRESULT WriteDeviceParameters(BYTE* Data, ULONG Size) override {
        return with_host(
            [&](device_host& host) { return host.write_parameters(m_device_address, Data, Size); });
    }

    // IKrxAllocated: allocated only while AllocatedTo holds an allocator.
    HRESULT IsAllocated() override {
        ObjectLock lock(static_cast<T*>(this));
        return m_links.allocated_to.allocator() ? S_OK : S_FALSE;
    }
    HRESULT GetAllocator(IKrxAllocator** ppAllocator) override {
        if (!ppAllocator)
            return E_POINTER;
        ObjectLock lock(static_cast<T*>(this));
        *ppAllocator = allocator_of(m_links.allocated_to);
        return S_OK;
    }

    // IMonikerSource
    HRESULT GetMoniker(IMoniker** ppmk) override {
        if (!ppmk)
            return E_POINTER;
        std::uint32_t address;
        {
            ObjectLock lock(static_cast<T*>(this));
            if (!m_host)
                return E_UNEXPECTED;
            address = m_host->address();
        }
        return device_moniker(address, m_device_address, ppmk);
    }

    // IAlarmStatus
    HRESULT GetAlarmCount(LONG* pCount) override {
        if (!pCount)
            return E_POINTER;
        ObjectLock lock(static_cast<T*>(this));
        *pCount = reported_alarm_count(m_alive, m_alarm_count);
        return S_OK;
    }
    HRESULT GetAlarm(LONG, REFIID, void** ppv) override {
        if (ppv)
            *ppv = nullptr;
        return E_NOTIMPL;
    }

protected:
    // Below ModemFailureThreshold.
    bool available() const noexcept;

    device_record current_record() const {
        ObjectLock lock(const_cast<T*>(static_cast<const T*>(this)));
        device_record r;
        r.name = m_name;
        r.allocated_to = const_cast<allocation_link&>(m_links.allocated_to).display_name();
        r.reserved_for = const_cast<allocation_link&>(m_links.reserved_for).display_name();
        r.allocatable = m_allocatable;
        r.failure_count = m_failure_count;
        static_cast<const T*>(this)->record_own(r);
        return r;
    }

    // The unit, or E_UNEXPECTED once released; under the lock.
    template <class Call>
    HRESULT with_host(Call&& call) {
        ObjectLock lock(static_cast<T*>(this));
        if (!m_host)
            return E_UNEXPECTED;
        return call(*m_host);
    }
    device_host& host() const {
        if (!m_host)
            throw not_expected();
        return *m_host;
    }

    device_host* m_host = nullptr;
    const std::uint32_t m_device_address;
    std::u16string m_name;
    bool m_alive = false;
    int m_alarm_count = -1;
    std::atomic<bool> m_allocatable{false};
    std::atomic<std::uint32_t> m_failure_count{0};
    allocation_links m_links;
};

bool below_failure_threshold(std::uint32_t failures) noexcept;

template <class T>
bool rt3180_modem<T>::available() const noexcept {
    return below_failure_threshold(m_failure_count);
}

} // namespace pel::rt3180
