// The modulator (device address 1) and demodulator (device address 2) of an RT3180 unit, as the unit object
// holds and drives them. The unit creates both with itself, gives each its half of the parameter cache
// through device_host, feeds them its report elements and refreshes, recounts their alarms, saves and loads
// their registry sub-keys, and releases them when it goes. Every call below is made under the module-wide
// lock unless its comment says otherwise.
//
//     auto modulator = pel::rt3180::create_modulator(host, pel::rt3180::new_modulator_name);
//     modulator->set_alive(true);
//     modulator->status_element(payload_of_element_69);
#pragma once

#include <xolm/core/rt3180_records.h>

#include <krx/com/ptr.h>
#include <win/registry.h>
#include <win/unknwn.h>

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>

struct IBindCtx;
struct IMoniker;

namespace pel::rt3180 {

inline constexpr std::uint32_t modulator_address = 1;
inline constexpr std::uint32_t demodulator_address = 2;

inline constexpr const char16_t* new_modulator_name = u"Modulator";
inline constexpr const char16_t* new_demodulator_name = u"Demodulator";

// Report elements the devices take.
inline constexpr std::uint8_t modulator_status_element = 69;
inline constexpr std::uint8_t demodulator_status_element = 70;

// What a device asks of the unit that owns it. The unit outlives every call a device makes on it: a device
// stops calling once released.
class device_host {
public:
    // The unit's COM identity; GetKwsUnit queries it for IKwsUnit.
    virtual IUnknown* unit_identity() noexcept = 0;
    // Host order.
    virtual std::uint32_t address() const noexcept = 0;
    virtual std::uint32_t network_id() const noexcept = 0;
    virtual std::uint32_t fips_rate() const noexcept = 0;
    virtual std::u16string unit_name() const = 0;
    // The unit's parameter cache, where the devices' records live.
    virtual tarnwick::parameters::RT3180::parameter_cache& parameters() noexcept = 0;
    // The unit's key below the module key ("rt3180\10.1.2.3"); a device saves itself into its sub-key.
    virtual std::u16string key_path() const = 0;

    // SetNodeReachable of the switch faces: the unit's alive flag, true also re-arms its offline timer.
    virtual void set_reachable(bool reachable) = 0;
    // Command 20 alone, with 0x0F when masked, else 0x00. Leaves the lock for the exchange and takes it
    // again, also on failure. Errors of the error hierarchy ("timeout error" of a silent unit).
    virtual void send_unlock_alarm_mask(bool masked) = 0;

    // IDeviceParameterAccess of a device (address 1 or 2) carried out by the unit: its refresh, its
    // exchange, its change records. Called with the lock held; HRESULTs with error info.
    virtual HRESULT get_parameters(std::uint32_t device, BYTE* data, ULONG size) = 0;
    virtual HRESULT read_parameters(std::uint32_t device, BYTE* data, ULONG size) = 0;
    virtual HRESULT write_parameters(std::uint32_t device, const BYTE* data, ULONG size) = 0;

protected:
    ~device_host() = default;
};

// The fields of a device's registry record and backup sub-record. Links are the display names of the
// allocators' monikers, empty for none.
struct device_record {
    std::u16string name;
    std::u16string allocated_to;
    std::u16string reserved_for;
    bool allocatable = false;
    std::uint32_t failure_count = 0;
    // Demodulator only.
    bool burst_controller = false;
    bool unlock_alarm_mask = false;
};

// One device as its unit drives it. The COM object behind it carries the references (identity()).
class device {
public:
    // The device's COM identity, not add-referenced.
    virtual IUnknown* identity() noexcept = 0;
    virtual std::uint32_t device_address() const noexcept = 0;

    // Alive follows the unit.
    virtual void set_alive(bool alive) = 0;
    virtual bool alive() const noexcept = 0;

    // Alarm status: the own count that the unit's recount gives (stored as is), the count as the unit and
    // GetAlarmCount see it (-1 while not alive, negative counts as -1), and the queued AlarmCountChanged.
    virtual void set_alarm_count(int count) = 0;
    virtual int alarm_count() const noexcept = 0;
    virtual void post_alarm_count_changed(int count) = 0;

    // Report element 69 (modulator) or 70 (demodulator): stores into the record and queues the state-
    // changed event. io::underflow when it ends early; what was stored before stays.
    virtual void status_element(std::span<const std::uint8_t> payload) = 0;
    // After a full parameter refresh of the unit: queues the state-changed event.
    virtual void parameters_refreshed() = 0;
    // The unit's name changed: fires OnStatusChanged (the status carries it).
    virtual void unit_name_changed() = 0;
    // Fires OnDataChanged with the device's data (a unit made by CreateRT3180 does it for both).
    virtual void fire_data_changed() = 0;

    // Modulator: queues RequestHome(confirm) on the in-band site when one is attached, else nothing.
    // Demodulator: nothing. Needs no lock.
    virtual void send_home_request(bool confirm) = 0;

    // Registry sub-key ("modulator" or "demodulator", opened by the caller) and backup sub-record. load and
    // restore take the links as monikers only; bind_links makes them live.
    virtual void load(HKEY key) = 0;
    virtual void save(HKEY key) const = 0;
    // Saves into the sub-key of the unit's key, creating it (a single save).
    virtual void save() const = 0;
    virtual device_record record() const = 0;
    virtual void restore(const device_record& record) = 0;

    // The manager's Bind and Unbind: AllocatedTo then ReservedFor. A link that does not bind stays a
    // moniker and is traced; the walk goes on. Unbind keeps only the monikers.
    virtual void bind_links(IBindCtx* context) noexcept = 0;
    virtual void unbind_links() noexcept = 0;

    // The search of the unit's allocatable-demodulator container: Allocatable and below the failure
    // threshold. Reads atomics, needs no lock.
    virtual bool searchable() const noexcept = 0;

    // Unload clears the name.
    virtual void clear_name() = 0;
    // The unit goes: sites, links and sinks are released and the host is never called again. Afterwards
    // the object answers its interfaces' calls that need the unit with E_UNEXPECTED.
    virtual void release() noexcept = 0;

protected:
    ~device() = default;
};

// A device with one reference on its COM object.
class device_ref {
public:
    device_ref() = default;
    device_ref(krx::com::com_ptr<IUnknown> object, device* face)
        : m_object(std::move(object)), m_face(face) {}

    device* operator->() const noexcept { return m_face; }
    device& operator*() const noexcept { return *m_face; }
    device* get() const noexcept { return m_face; }
    explicit operator bool() const noexcept { return m_face != nullptr; }

private:
    krx::com::com_ptr<IUnknown> m_object;
    device* m_face = nullptr;
};

// RequestHome(modulator, confirm) of an in-band site (IKwsIbModulatorSite); installed by the code that
// declares the site's calls. Without one a home request does nothing.
using home_request_call = HRESULT (*)(IUnknown* site, IUnknown* modulator, LONG confirm);
void set_home_request_call(home_request_call call) noexcept;

// The unit's devices, with a name (new_modulator_name and new_demodulator_name for a new unit). Not alive,
// alarm count -1, no sites, empty links. Errors of the error hierarchy.
device_ref create_modulator(device_host& host, std::u16string_view name);
device_ref create_demodulator(device_host& host, std::u16string_view name);
// The device of that address: the modulator (1) or the demodulator (2); not_expected for another.
device_ref create_device(device_host& host, std::u16string_view name, std::uint32_t device_address);

// Whether the device's registry record (its "modulator" or "demodulator" sub-key) writes a value of
// that name; the unit list keeps the others as stored.
bool record_writes_value(std::u16string_view name, bool demodulator) noexcept;

} // namespace pel::rt3180
