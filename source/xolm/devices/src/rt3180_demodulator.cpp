/*
 * Puts one demodulator of a unit behind its COM and switching interfaces. The modem state is not
 * cached: it is computed from the unit's parameter record whenever a caller or an event needs it.
 * Settings, links and the failure count are the device's own; they change under the object lock,
 * are saved to the registry and are announced by events. Link and failure changes are saved before
 * their event, so a save that throws suppresses it, while WriteData announces first.
 */
#include "rt3180_demodulator.h"

#include <foundation/com/error.h>
#include <win/combaseapi.h>

namespace pel::rt3180 {

// device

void CRT3180Demodulator::status_element(std::span<const std::uint8_t> payload) {
    ObjectLock lock(this);
    // Must come before state(), which reads the same record. If the element ends early this
    // throws, so no event is fired although the fields already stored stay.
    read_demodulator_status(host().parameters().demodulator, payload);
    fire_OnKwsDemodStateChanged(state());
}

void CRT3180Demodulator::parameters_refreshed() {
    ObjectLock lock(this);
    fire_OnKwsDemodStateChanged(state());
}

void CRT3180Demodulator::unit_name_changed() {
    ObjectLock lock(this);
    fire_status();
}

void CRT3180Demodulator::fire_data_changed() {
    ObjectLock lock(this);
    fire_data();
}

// Combines the unit's record and FipsRate with this device's own burst controller setting, so
// callers hold the lock to get a consistent set.
modem_state CRT3180Demodulator::state() const {
    device_host& unit = host();
    return demodulator_state(unit.parameters().demodulator, unit.fips_rate(), m_burst_controller);
}

// The caller ends up owning what is filled in: UnitName is task memory and Allocator carries a
// reference. The allocator is fetched last, so a throw while the name is copied leaves no
// reference behind.
void CRT3180Demodulator::read_status(RT3180_DEMOD_STATUS& status) {
    const std::u16string unit_name = host().unit_name();
    status.Alarms = reported_alarm_count(m_alive, m_alarm_count);
    status.Available = available() ? 1 : 0;
    status.UnitName = task_copy(unit_name);
    status.Allocator = allocator_of(m_links.allocated_to);
}

// Name stays null here because its ownership differs by use: the read methods put in a task copy,
// fire_data lends the member's own buffer.
RT3180_DEMOD_DATA CRT3180Demodulator::data() const {
    return {nullptr, m_allocatable ? 1 : 0, m_burst_controller ? 1 : 0, m_unlock_alarm_mask ? 1 : 0};
}

void CRT3180Demodulator::fire_status() {
    // attach takes over the reference that allocator_of returns, so it is dropped when the event
    // is done. The sinks are lent the allocator and the name for the call only.
    const auto allocator = krx::com::com_ptr<IKrxAllocator>::attach(allocator_of(m_links.allocated_to));
    // Tests m_host itself instead of going through host(), so the status can be fired without a
    // unit, with an empty name.
    std::u16string unit_name = m_host ? m_host->unit_name() : std::u16string();
    fire_OnStatusChanged({reported_alarm_count(m_alive, m_alarm_count), available() ? 1 : 0, allocator.get(),
                          unit_name.data()});
}

void CRT3180Demodulator::fire_data() {
    RT3180_DEMOD_DATA record = data();
    record.Name = m_name.data();
    fire_OnDataChanged(record);
}

void CRT3180Demodulator::links_changed() {
    save();
    fire_status();
}

// The caller takes was_available before it touches the count. Every change is saved, but the event
// is fired only when availability really flips.
void CRT3180Demodulator::failures_changed(bool was_available) {
    save();
    if (available() != was_available)
        fire_status();
}

// IRT3180Demodulator

HRESULT CRT3180Demodulator::ReadData(RT3180_DEMOD_DATA* pData) {
    if (!pData)
        return E_POINTER;
    return com::guarded([&] {
        ObjectLock lock(this);
        // Built in a local and copied out at the end, so a throw leaves the caller's structure
        // untouched.
        RT3180_DEMOD_DATA read = data();
        read.Name = task_copy(m_name);
        *pData = read;
    });
}

HRESULT CRT3180Demodulator::WriteData(RT3180_DEMOD_DATA* pData) {
    if (!pData || !pData->Name)
        return E_POINTER;
    return com::guarded([&] {
        ObjectLock lock(this);
        const bool mask = pData->UnlockAlarmMask != 0;
        // Compared before the member is overwritten below; afterwards the two would always be
        // equal and the command would never be sent.
        const bool mask_changed = mask != m_unlock_alarm_mask;
        m_name = pData->Name;
        m_allocatable = pData->Allocatable != 0;
        m_burst_controller = pData->BurstController != 0;
        m_unlock_alarm_mask = mask;
        fire_data();
        // The store first: a unit that does not answer leaves memory and store alike.
        save();
        // Last, because the host leaves the lock during the exchange and other calls may then see
        // or change this device. If the exchange fails, the caller gets the error but the new
        // settings stay in force.
        if (mask_changed)
            host().send_unlock_alarm_mask(mask);
    });
}

HRESULT CRT3180Demodulator::ReadStatus(RT3180_DEMOD_STATUS* pStatus) {
    if (!pStatus)
        return E_POINTER;
    return com::guarded([&] {
        ObjectLock lock(this);
        read_status(*pStatus);
    });
}

HRESULT CRT3180Demodulator::ReadDataAndStatus(RT3180_DEMOD_DATA* pData, RT3180_DEMOD_STATUS* pStatus) {
    if (!pData || !pStatus)
        return E_POINTER;
    return com::guarded([&] {
        ObjectLock lock(this);
        RT3180_DEMOD_DATA read = data();
        read.Name = task_copy(m_name);
        // The name is already allocated and not yet handed over, so it has to be freed here if the
        // status fails.
        try {
            read_status(*pStatus);
        } catch (...) {
            CoTaskMemFree(read.Name);
            throw;
        }
        *pData = read;
    });
}

// Clears the failure count and nothing else; a device whose Allocatable is off stays that way.
HRESULT CRT3180Demodulator::MakeAvailable() {
    return Confirm();
}

HRESULT CRT3180Demodulator::SetAllocatable(LONG Allocatable) {
    const bool value = Allocatable != 0;
    ObjectLock lock(this);
    // Compared as a bool, so 1 and -1 are the same setting. An unchanged value costs no registry
    // write and no event.
    if (value == m_allocatable)
        return S_OK;
    return com::guarded([&] {
        m_allocatable = value;
        save();
        fire_data();
    });
}

// IKwsModem

HRESULT CRT3180Demodulator::GetKwsUnit(IKwsUnit** ppUnit) {
    if (!ppUnit)
        return E_POINTER;
    *ppUnit = nullptr;
    return with_host([&](device_host& unit) {
        return unit.unit_identity()->QueryInterface(IID_IKwsUnit, reinterpret_cast<void**>(ppUnit));
    });
}

HRESULT CRT3180Demodulator::GetKwsModule(IKwsModule** ppModule) {
    if (!ppModule)
        return E_POINTER;
    *ppModule = nullptr;
    // The unit is held only for this call; the module pointer handed out has its own reference.
    krx::com::com_ptr<IKwsUnit> unit;
    const HRESULT hr = GetKwsUnit(unit.put());
    return FAILED(hr) ? hr : unit->GetKwsModule(ppModule);
}

HRESULT CRT3180Demodulator::SetKwsModemSite(IKwsModemSite* pModemSite) {
    ObjectLock lock(this);
    // The old site goes first. A new site that lacks IKwsDemodulatorSite therefore leaves the
    // device with none, and the failed query is returned.
    m_modem_site.reset();
    if (!pModemSite)
        return S_OK;
    return pModemSite->QueryInterface(IID_IKwsDemodulatorSite, m_modem_site.put_void());
}

HRESULT CRT3180Demodulator::GetKwsModemSite(IKwsModemSite** ppModemSite) {
    if (!ppModemSite)
        return E_POINTER;
    ObjectLock lock(this);
    *ppModemSite = m_modem_site.get();
    // No site is a valid answer: S_OK with null. The reference is added under the lock, before
    // SetKwsModemSite can release the site.
    if (*ppModemSite)
        (*ppModemSite)->AddRef();
    return S_OK;
}

HRESULT CRT3180Demodulator::GetKwsFreqLimits(KWS_FREQ_LIMITS* Limits) {
    if (!Limits)
        return E_POINTER;
    *Limits = {base_frequency, top_frequency, reference_frequency};
    return S_OK;
}

// IKwsDemodulator

HRESULT CRT3180Demodulator::GetKwsDemodState(KWS_DEMOD_STATE* pState) {
    if (!pState)
        return E_POINTER;
    return com::guarded([&] {
        ObjectLock lock(this);
        KWS_DEMOD_STATE filled;
        fill(filled, state());
        *pState = filled;
    });
}

// IModemSearch

BYTE CRT3180Demodulator::GetNetworkId() {
    // Keeps the low byte only: network id 300 (0x12C) is reported as 44 (0x2C).
    return static_cast<BYTE>(host().network_id() & 0xFF);
}

// Answered by the attached site alone. Failure is thrown here, not returned, unlike in the HRESULT
// methods above.
void CRT3180Demodulator::GetKwsSlotProvider(IKwsSlotProvider** provider) {
    if (!m_modem_site)
        throw generic_error(not_onchannel_demodulator_text);
    com::check(m_modem_site->GetKwsSlotProvider(provider));
}

void CRT3180Demodulator::CalcVisibility(KWS_FREQ_MAP* visibility) {
    if (!m_modem_site)
        throw generic_error(not_onchannel_demodulator_text);
    com::check(m_modem_site->CalcVisibility(visibility));
}

// ISwitchableDemod

HRESULT CRT3180Demodulator::GetDeviceKey(BYTE* unit_type, ULONG* unit_address, BYTE* device_type,
                                         ULONG* device_address) {
    if (!unit_type || !unit_address || !device_type || !device_address)
        return E_POINTER;
    // Unit and device get the same type code, so the device address is what tells this demodulator
    // from the modulator of the same unit.
    return with_host([&](device_host& unit) {
        *unit_type = rt3180_node_type;
        *unit_address = unit.address();
        *device_type = rt3180_node_type;
        *device_address = m_device_address;
        return S_OK;
    });
}

HRESULT CRT3180Demodulator::ApplySettings(ULONG, const tarnwick::switching::carrier_settings*, BOOL) {
    return S_OK;
}

HRESULT CRT3180Demodulator::Notify(BOOL replied) {
    return com::guarded([&] {
        ObjectLock lock(this);
        // Marks the whole unit, not just this device; a reply also re-arms the unit's offline
        // timer.
        host().set_reachable(replied != FALSE);
    });
}

HRESULT CRT3180Demodulator::GetSwitchKind(ULONG* kind) {
    if (!kind)
        return E_POINTER;
    ObjectLock lock(this);
    *kind = m_burst_controller ? burst_role : scpc_role;
    return S_OK;
}

// Counts one more failure. Three calls in a row leave 3, and a single Confirm takes that back to
// 0, not to 2.
HRESULT CRT3180Demodulator::Withdraw() {
    return com::guarded([&] {
        ObjectLock lock(this);
        const bool was = available();
        ++m_failure_count;
        failures_changed(was);
    });
}

HRESULT CRT3180Demodulator::Confirm() {
    return com::guarded([&] {
        ObjectLock lock(this);
        const bool was = available();
        m_failure_count = 0;
        failures_changed(was);
    });
}

// IAllocatableDemodulator

bool CRT3180Demodulator::is_available(IKrxAllocator* owner) {
    ObjectLock lock(this);
    return m_links.can_allocate(owner, m_allocatable);
}

unsigned CRT3180Demodulator::failure_count() {
    return m_failure_count;
}

// A refused transition throws out of m_links before links_changed, so nothing is saved or fired.
// The same holds for reserve, commit and release.
void CRT3180Demodulator::allocate(IKrxAllocator* owner) {
    ObjectLock lock(this);
    m_links.allocate(owner);
    links_changed();
}

void CRT3180Demodulator::reserve(IKrxAllocator* owner) {
    ObjectLock lock(this);
    m_links.reserve(owner);
    links_changed();
}

// Turns the owner's reservation into the allocation. It is refused while anyone still holds the
// device, even the owner itself.
void CRT3180Demodulator::commit(IKrxAllocator* owner) {
    ObjectLock lock(this);
    m_links.allocate_reserved(owner);
    links_changed();
}

// Ends the allocation only; a reservation made meanwhile stays and can then be committed.
void CRT3180Demodulator::release(IKrxAllocator* owner) {
    ObjectLock lock(this);
    m_links.free(owner);
    links_changed();
}

device_ref create_demodulator(device_host& host, std::u16string_view name) {
    CComObject<CRT3180Demodulator>* made = nullptr;
    com::check(CComObject<CRT3180Demodulator>::CreateInstance(&made));
    // The new object starts with no references. This one keeps it alive through attach, destroys
    // it if attach throws, and then moves into the returned device_ref.
    krx::com::com_ptr<IUnknown> held(made->GetUnknown());
    made->attach(host, name);
    return {std::move(held), made};
}

device_ref create_device(device_host& host, std::u16string_view name, std::uint32_t device_address) {
    if (device_address == modulator_address)
        return create_modulator(host, name);
    if (device_address == demodulator_address)
        return create_demodulator(host, name);
    throw not_expected();
}

} // namespace pel::rt3180
