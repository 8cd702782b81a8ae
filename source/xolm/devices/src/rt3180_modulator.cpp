/*
 * Implements the transmitter side of an RT3180 unit as a COM object that answers clients, sites
 * and the switching code. The modem state is not kept here: state() builds it on demand from the
 * host's parameter cache and two flags taken from status messages, and both the getter and the
 * change event turn it into the KWS form through fill(). Public calls check their pointers first,
 * then take the object lock. create_modulator() must attach the host before the methods that ask
 * for it can work, and the modem site must be set before the search methods can answer.
 */
#include "rt3180_modulator.h"

#include <modulekit/pending_work.h>

#include <foundation/com/error.h>
#include <win/combaseapi.h>
#include <win/threadpool.h>

#include <cstring>
#include <limits>

namespace pel::rt3180 {

namespace {

// Written by set_home_request_call and read by send_home_request without the object lock, hence
// atomic. Null means that no call is installed, and home requests are then dropped.
std::atomic<home_request_call> installed_home_request{nullptr};

// The extra block of a calculation; the extra block's errors, bad_pointer for a block without its bytes.
extra_codes codes_of(const KWS_EXTRA* extra) {
    // The size is tested before the bytes, so a block with a wrong size gives the size error even
    // when its Data is null as well. A null block gives that same error.
    if (!extra || extra->Size != extra_size)
        throw generic_error(extra_size_text);
    if (!extra->Data)
        throw bad_pointer();
    return read_extra({extra->Data, extra->Size});
}

// The block comes from CoTaskMemAlloc, so whoever ends up with it frees it with CoTaskMemFree. Out
// of memory leaves by exception, never as a null result.
BYTE* extra_block(const extra_codes& codes) {
    auto* data = static_cast<BYTE*>(CoTaskMemAlloc(extra_size));
    if (!data)
        com::raise(E_OUTOFMEMORY, nullptr);
    const auto bytes = extra_bytes(codes);
    std::memcpy(data, bytes.data(), extra_size);
    return data;
}

// A plain cast of a large 64-bit value could come out negative. Here 3,000,000,000 becomes
// 2,147,483,647, while 64,000 passes unchanged.
INT clamped_int(std::uint64_t value) noexcept {
    constexpr auto most = static_cast<std::uint64_t>(std::numeric_limits<INT>::max());
    return static_cast<INT>(value > most ? most : value);
}

// A bit rate as the power step takes it: not positive counts as 0.
std::uint32_t positive(INT rate) noexcept {
    return rate > 0 ? static_cast<std::uint32_t>(rate) : 0;
}

// The queued home request: the site and the modulator held until the call has run.
struct home_request {
    krx::com::com_ptr<IUnknown> site;
    krx::com::com_ptr<IUnknown> modulator;
    LONG confirm;
    home_request_call call;
    krx::pending_work_item pending;

    static DWORD run(LPVOID context) {
        // Takes over the pointer that send_home_request let go, so the request, its two references
        // and its pending item end here, after the call, even if the call throws.
        std::unique_ptr<home_request> request(static_cast<home_request*>(context));
        request->call(request->site.get(), request->modulator.get(), request->confirm);
        return 0;
    }
};

} // namespace

void set_home_request_call(home_request_call call) noexcept {
    installed_home_request = call;
}

// Clears out without freeing anything, so a block that out already owned must be released first.
// When the extra bit is missing from validity, Extra stays null with size 0, which CoTaskMemFree
// accepts.
void fill(KWS_MOD_STATE& out, const modem_state& state) {
    out = {};
    out.Validity = static_cast<INT>(state.validity);
    out.Frequency = static_cast<LONGLONG>(state.frequency);
    out.Bandwidth = clamped_int(state.bandwidth);
    out.BitRate = static_cast<INT>(state.bit_rate);
    out.Power = static_cast<SHORT>(state.power);
    out.Enable = static_cast<INT>(state.enable);
    out.Shared = static_cast<LONG>(state.shared);
    if (state.validity & state_bits::extra) {
        out.Extra.Data = extra_block(state.extra);
        out.Extra.Size = extra_size;
    }
}

// Follows the modulator's form, with EbN0 and Parked in place of Power and Enable. The same rule
// holds for Extra: the caller owns a block if the extra bit is set, and has null otherwise.
void fill(KWS_DEMOD_STATE& out, const modem_state& state) {
    out = {};
    out.Validity = static_cast<INT>(state.validity);
    out.Frequency = static_cast<LONGLONG>(state.frequency);
    out.Bandwidth = clamped_int(state.bandwidth);
    out.BitRate = static_cast<INT>(state.bit_rate);
    out.EbN0 = static_cast<SHORT>(state.eb_n0);
    out.Parked = static_cast<INT>(state.parked);
    out.Shared = static_cast<LONG>(state.shared);
    if (state.validity & state_bits::extra) {
        out.Extra.Data = extra_block(state.extra);
        out.Extra.Size = extra_size;
    }
}

// device

void CRT3180Modulator::status_element(std::span<const std::uint8_t> payload) {
    ObjectLock lock(this);
    m_fips_override = read_modulator_status(host().parameters().modulator, payload);
    // Both members must be stored before state() runs, because it passes them on to
    // modulator_state. The event goes out without a comparison with the state before it.
    m_status_seen = true;
    fire_OnKwsModStateChanged(state());
}

void CRT3180Modulator::parameters_refreshed() {
    ObjectLock lock(this);
    fire_OnKwsModStateChanged(state());
}

void CRT3180Modulator::unit_name_changed() {
    ObjectLock lock(this);
    RT3180_MOD_STATUS status{};
    read_status(status);
    // read_status hands over a reference and a task memory string. Both get an owner before the
    // event is fired, so they are released even if firing throws.
    const auto allocator = krx::com::com_ptr<IKrxAllocator>::attach(status.Allocator);
    std::unique_ptr<WCHAR, decltype(&CoTaskMemFree)> unit_name(status.UnitName, &CoTaskMemFree);
    fire_OnStatusChanged(status);
}

void CRT3180Modulator::fire_data_changed() {
    ObjectLock lock(this);
    fire_OnDataChanged({m_name.data(), m_allocatable ? 1 : 0});
}

void CRT3180Modulator::send_home_request(bool confirm) {
    // Read once into a local, so that the call tested for null below is the one that gets queued,
    // even if another thread installs a different one meanwhile.
    const home_request_call call = installed_home_request;
    auto request = std::make_unique<home_request>();
    {
        // The lock covers just the site's test and copy. The request was made before it and is
        // destroyed after it, so an early return frees the request with the lock already released.
        ObjectLock lock(this);
        if (!m_inband_site || !call)
            return;
        request->site = m_inband_site;
    }
    request->modulator = static_cast<IKwsIbModulator*>(this);
    request->confirm = confirm ? 1 : 0;
    request->call = call;
    // Once queued, the request belongs to run(). If queueing fails, the unique_ptr keeps it and
    // frees it on return, and the home request is lost without an error.
    if (QueueUserWorkItem(&home_request::run, request.get(), WT_EXECUTEDEFAULT))
        request.release();
}

void CRT3180Modulator::release_sites() noexcept {
    m_modem_site.reset();
    m_inband_site.reset();
}

// Reads the host's record afresh at each call, so there is no copy to bring up to date. Its
// callers hold the object lock, which keeps the two flags consistent with each other.
modem_state CRT3180Modulator::state() const {
    device_host& unit = host();
    return modulator_state(unit.parameters().modulator, unit.fips_rate(), m_fips_override, m_status_seen);
}

std::uint32_t CRT3180Modulator::fips_rate() const {
    return host().fips_rate();
}

// Expects the lock to be held. It fills status in place and gives the caller two things to
// release: UnitName, in task memory, and the reference in Allocator, which may be absent.
void CRT3180Modulator::read_status(RT3180_MOD_STATUS& status) {
    const std::u16string unit_name = host().unit_name();
    status.Alarms = reported_alarm_count(m_alive, m_alarm_count);
    status.Available = available() ? 1 : 0;
    status.UnitName = task_copy(unit_name);
    status.Allocator = allocator_of(m_links.allocated_to);
}

// IRT3180Modulator

HRESULT CRT3180Modulator::ReadData(RT3180_MOD_DATA* pData) {
    if (!pData)
        return E_POINTER;
    return com::guarded([&] {
        ObjectLock lock(this);
        pData->Name = task_copy(m_name);
        pData->Allocatable = m_allocatable ? 1 : 0;
    });
}

HRESULT CRT3180Modulator::WriteData(RT3180_MOD_DATA* pData) {
    if (!pData || !pData->Name)
        return E_POINTER;
    return com::guarded([&] {
        ObjectLock lock(this);
        m_name = pData->Name;
        // Any value but 0 counts as true and is normalised: writing 5 makes ReadData return 1.
        m_allocatable = pData->Allocatable != 0;
        fire_OnDataChanged({m_name.data(), m_allocatable ? 1 : 0});
        save();
    });
}

HRESULT CRT3180Modulator::ReadStatus(RT3180_MOD_STATUS* pStatus) {
    if (!pStatus)
        return E_POINTER;
    return com::guarded([&] {
        ObjectLock lock(this);
        read_status(*pStatus);
    });
}

HRESULT CRT3180Modulator::ReadDataAndStatus(RT3180_MOD_DATA* pData, RT3180_MOD_STATUS* pStatus) {
    if (!pData || !pStatus)
        return E_POINTER;
    return com::guarded([&] {
        ObjectLock lock(this);
        // The name copy waits in a local until the status is read. If read_status throws, the copy
        // is freed and pData stays untouched. The single lock makes data and status belong to the
        // same moment.
        RT3180_MOD_DATA data{task_copy(m_name), m_allocatable ? 1 : 0};
        try {
            read_status(*pStatus);
        } catch (...) {
            CoTaskMemFree(data.Name);
            throw;
        }
        *pData = data;
    });
}

// IKwsModem

HRESULT CRT3180Modulator::GetKwsUnit(IKwsUnit** ppUnit) {
    if (!ppUnit)
        return E_POINTER;
    *ppUnit = nullptr;
    // The interface is asked of the unit's own identity, so the caller receives the unit and not
    // this modem.
    return with_host([&](device_host& unit) {
        return unit.unit_identity()->QueryInterface(IID_IKwsUnit, reinterpret_cast<void**>(ppUnit));
    });
}

HRESULT CRT3180Modulator::GetKwsModule(IKwsModule** ppModule) {
    if (!ppModule)
        return E_POINTER;
    *ppModule = nullptr;
    krx::com::com_ptr<IKwsUnit> unit;
    const HRESULT hr = GetKwsUnit(unit.put());
    return FAILED(hr) ? hr : unit->GetKwsModule(ppModule);
}

HRESULT CRT3180Modulator::SetKwsModemSite(IKwsModemSite* pModemSite) {
    ObjectLock lock(this);
    // The old site goes first, whatever follows. A new site that lacks IKwsModulatorSite therefore
    // returns its QueryInterface failure and leaves the modulator without a site, as a null
    // argument does with S_OK.
    m_modem_site.reset();
    if (!pModemSite)
        return S_OK;
    return pModemSite->QueryInterface(IID_IKwsModulatorSite, m_modem_site.put_void());
}

HRESULT CRT3180Modulator::GetKwsModemSite(IKwsModemSite** ppModemSite) {
    if (!ppModemSite)
        return E_POINTER;
    // No site is not an error: the result is then null with S_OK. Otherwise the caller gets a
    // reference of its own to release.
    ObjectLock lock(this);
    *ppModemSite = m_modem_site.get();
    if (*ppModemSite)
        (*ppModemSite)->AddRef();
    return S_OK;
}

HRESULT CRT3180Modulator::GetKwsFreqLimits(KWS_FREQ_LIMITS* Limits) {
    if (!Limits)
        return E_POINTER;
    *Limits = {base_frequency, top_frequency, reference_frequency};
    return S_OK;
}

// IKwsModulator

HRESULT CRT3180Modulator::GetKwsModState(KWS_MOD_STATE* pState) {
    if (!pState)
        return E_POINTER;
    return com::guarded([&] {
        ObjectLock lock(this);
        // Filled as a local first, so an exception from state() or fill() leaves pState as it was.
        // On success the extra block passes to the caller.
        KWS_MOD_STATE filled;
        fill(filled, state());
        *pState = filled;
    });
}

HRESULT CRT3180Modulator::CalcBandwidthFromBitrate(INT BitRate, ULONG Flags, KWS_EXTRA* Extra,
                                                   INT* Bandwidth) {
    if (!Bandwidth)
        return E_POINTER;
    return com::guarded([&] {
        // A bad extra block is refused before the lock is taken.
        const extra_codes codes = codes_of(Extra);
        ObjectLock lock(this);
        // Just bit 0 of Flags matters, so 3 works like 1 and 2 like 0. The overhead depends on the
        // unit's current FIPS rate, so the same bit rate can give another bandwidth later.
        const std::uint32_t overhead = fips_overhead(fips_rate(), (Flags & 1) != 0);
        *Bandwidth =
            clamped_int(bandwidth_from_bit_rate(static_cast<std::uint32_t>(BitRate), codes, overhead));
    });
}

HRESULT CRT3180Modulator::CalcBitrateFromBandwidth(INT Bandwidth, ULONG Flags, KWS_EXTRA* Extra,
                                                   INT* BitRate) {
    if (!BitRate)
        return E_POINTER;
    return com::guarded([&] {
        const extra_codes codes = codes_of(Extra);
        ObjectLock lock(this);
        // Worked out exactly as in CalcBandwidthFromBitrate, so both directions count the same
        // overhead for the same flags.
        const std::uint32_t overhead = fips_overhead(fips_rate(), (Flags & 1) != 0);
        *BitRate =
            clamped_int(bit_rate_from_bandwidth(static_cast<std::uint32_t>(Bandwidth), codes, overhead));
    });
}

HRESULT CRT3180Modulator::CalcPowerAdjustment(KWS_POWER_STATE* Old, KWS_POWER_STATE* New, SHORT* Adjustment) {
    if (!Old || !New || !Adjustment)
        return E_POINTER;
    return com::guarded([&] {
        // Uses its arguments alone and no member, so it takes no lock. Old is checked before New,
        // which decides the error when both blocks are bad.
        const extra_codes old_codes = codes_of(&Old->Extra);
        const extra_codes new_codes = codes_of(&New->Extra);
        *Adjustment = power_adjustment(positive(Old->BitRate), old_codes, positive(New->BitRate), new_codes);
    });
}

// IKwsIbModulator

HRESULT CRT3180Modulator::SetKwsIbModulatorSite(IKwsIbModulatorSite* pSite) {
    return com::guarded([&] {
        // The site's IUnknown is its first slots.
        IUnknown* site = reinterpret_cast<IUnknown*>(pSite);
        ObjectLock lock(this);
        // A site is never replaced directly: the old one must be cleared with null first. Setting
        // the same site twice is refused too, and so is clearing when none is set.
        if (site && m_inband_site)
            throw generic_error(onchannel_site_set_text);
        if (!site && !m_inband_site)
            throw generic_error(onchannel_site_not_set_text);
        m_inband_site = site;
    });
}

HRESULT CRT3180Modulator::GetKwsIbModulatorSite(IKwsIbModulatorSite** ppSite) {
    if (!ppSite)
        return E_POINTER;
    ObjectLock lock(this);
    // The pointer is stored as it was given, without QueryInterface, so the cast back below yields
    // the very pointer that was set.
    IUnknown* site = m_inband_site.get();
    if (site)
        site->AddRef();
    *ppSite = reinterpret_cast<IKwsIbModulatorSite*>(site);
    return S_OK;
}

// ISwitchableMod

HRESULT CRT3180Modulator::GetDeviceKey(BYTE* unit_type, ULONG* unit_address, BYTE* device_type,
                                       ULONG* device_address) {
    if (!unit_type || !unit_address || !device_type || !device_address)
        return E_POINTER;
    return with_host([&](device_host& unit) {
        *unit_type = rt3180_node_type;
        *unit_address = unit.address();
        *device_type = rt3180_node_type;
        *device_address = m_device_address;
        return S_OK;
    });
}

HRESULT CRT3180Modulator::ApplySettings(ULONG, const tarnwick::switching::carrier_settings*, BOOL) {
    return S_OK;
}

HRESULT CRT3180Modulator::Notify(BOOL replied) {
    return com::guarded([&] {
        ObjectLock lock(this);
        host().set_reachable(replied != FALSE);
    });
}

HRESULT CRT3180Modulator::SetPower(SHORT) {
    return S_OK;
}

// IModemSearch

BYTE CRT3180Modulator::GetNetworkId() {
    // Narrowed to the low byte: network 263 is reported as 7, just like network 7, so this value
    // alone cannot tell the two apart.
    return static_cast<BYTE>(host().network_id() & 0xFF);
}

void CRT3180Modulator::GetKwsSlotProvider(IKwsSlotProvider** provider) {
    // Unlike the interface methods above, this one reports failure by exception, both for a
    // missing site and for a site that returns an error.
    if (!m_modem_site)
        throw generic_error(not_onchannel_modulator_text);
    com::check(m_modem_site->GetKwsSlotProvider(provider));
}

void CRT3180Modulator::CalcVisibility(KWS_FREQ_MAP* visibility) {
    if (!m_modem_site)
        throw generic_error(not_onchannel_modulator_text);
    com::check(m_modem_site->CalcVisibility(visibility));
}

device_ref create_modulator(device_host& host, std::u16string_view name) {
    CComObject<CRT3180Modulator>* made = nullptr;
    com::check(CComObject<CRT3180Modulator>::CreateInstance(&made));
    // A fresh CComObject has a reference count of 0. Holding it before attach() keeps a passing
    // AddRef and Release from destroying it, and frees it if attach() throws. The raw pointer in
    // the result is good while the held reference lives.
    krx::com::com_ptr<IUnknown> held(made->GetUnknown());
    made->attach(host, name);
    return {std::move(held), made};
}

} // namespace pel::rt3180
