// The switching faces of the legacy modems: the KWS modem interfaces, the allocation face, the switch and
// search faces, and their state events.
#include "manager.h"
#include "qx_device.h"
#include "qx_modem.h"

#include <xolm/core/demodulator_store.h>
#include <xolm/core/global_list.h>
#include <xolm/core/model_access.h>
#include <xolm/core/model_lock.h>
#include <xolm/core/node.h>

#include <foundation/com/boundary.h>
#include <foundation/com/error.h>
#include <foundation/error.h>

#include <cstring>

namespace pel {

namespace {

namespace model = tarnwick::device;
using node_list = tarnwick::global_list<tarnwick::node::object, tarnwick::node::traits>;

inline constexpr const char16_t* ib_site_set_text =
    u"Attempt to set ib modulator site when it is already set!";
inline constexpr const char16_t* ib_site_clear_text =
    u"Attempt to clear ib modulator site when it is already clear!";
inline constexpr const char16_t* not_onchannel_modulator_text = u"This device is not an onchannel modulator!";
inline constexpr const char16_t* not_onchannel_demodulator_text =
    u"This device is not an onchannel demodulator!";

// The block passes only at its exact size and with data present, so the fixed-size span never
// views fewer bytes than it claims. Anything else raises E_INVALIDARG. The span borrows the memory
// of extra and must not outlive it.
std::span<const std::uint8_t, qx::extra_size> extra_block(const KWS_EXTRA& extra) {
    if (extra.Size != qx::extra_size || !extra.Data)
        com::raise(E_INVALIDARG, nullptr);
    return std::span<const std::uint8_t, qx::extra_size>(extra.Data, qx::extra_size);
}

// Serves the modulator and the demodulator alike, whose sites are of different types. A null site
// means that no modem site is attached, and the caller's own text is thrown. A failing HRESULT of
// the site is raised as an error too, so the callers need no result of their own.
template <class Site>
void slot_provider_of(Site* site, const char16_t* missing, IKwsSlotProvider** provider) {
    if (!site)
        throw generic_error(missing);
    com::check(site->GetKwsSlotProvider(provider));
}

// The same contract as slot_provider_of: the missing text for a null site, an error for a failing
// site.
template <class Site>
void visibility_of(Site* site, const char16_t* missing, KWS_FREQ_MAP* visibility) {
    if (!site)
        throw generic_error(missing);
    com::check(site->CalcVisibility(visibility));
}

} // namespace

// qx_device_root

void qx_device_root::set_node_reachable(bool reachable) {
    const tarnwick::device_key device = key();
    // The snapshot has to be taken before the node is marked, otherwise there is no earlier status
    // to compare with. The inner scope then ends the model guard before compare() runs, so the
    // work that follows from a changed status happens outside this guard.
    tarnwick::node::status_snapshot snapshot(device.node);
    {
        tarnwick::model_guard lock;
        tarnwick::node::object& node = *node_list::get(device.node);
        if (reachable)
            node.mark_online();
        else
            node.mark_offline();
    }
    snapshot.compare();
}

HRESULT qx_device_root::device_key_of(BYTE* unit_type, ULONG* unit_address, BYTE* device_type,
                                      ULONG* device_address) {
    if (!unit_type || !unit_address || !device_type || !device_address)
        return E_POINTER;
    return com::guarded([&] {
        // One read of the key feeds all four outputs, so they describe the same device. The
        // outputs are written only once key() has returned, and keep their old contents when it
        // throws.
        const tarnwick::device_key device = key();
        *unit_type = device.node.type;
        *unit_address = device.node.address;
        *device_type = device.device_type;
        *device_address = device.device_number;
    });
}

HRESULT qx_device_root::kws_unit(IKwsUnit** ppUnit) {
    if (!ppUnit)
        return E_POINTER;
    *ppUnit = nullptr;
    // Loaded once into a local, so that the null test and the query use the same pointer even if
    // m_node changes in between.
    CXolm* node = m_node.load();
    if (!node)
        return E_UNEXPECTED;
    return node->GetUnknown()->QueryInterface(IID_IKwsUnit, reinterpret_cast<void**>(ppUnit));
}

HRESULT qx_device_root::kws_module(IKwsModule** ppModule) {
    if (!ppModule)
        return E_POINTER;
    *ppModule = nullptr;
    CManager* manager = CManager::instance();
    if (!manager)
        return E_UNEXPECTED;
    return manager->GetUnknown()->QueryInterface(IID_IKwsModule, reinterpret_cast<void**>(ppModule));
}

// qx_modem_root

HRESULT qx_modem_root::GetSerialInterface(IKwsSerialInterface** ppInterface) {
    if (!ppInterface)
        return E_POINTER;
    *ppInterface = nullptr;
    CXolm* node = m_node.load();
    if (!node)
        return E_UNEXPECTED;
    // The node types are characters, not numbers: '4' is 0x34, so a type byte of plain 4 is
    // refused with E_FAIL. A device without a node has already left with E_UNEXPECTED.
    if (m_node_key.type != '4' && m_node_key.type != '5')
        return E_FAIL;
    return node->GetUnknown()->QueryInterface(IID_IKwsSerialInterface, reinterpret_cast<void**>(ppInterface));
}

HRESULT qx_device_root::kws_freq_limits(KWS_FREQ_LIMITS* Limits) {
    if (!Limits)
        return E_POINTER;
    const auto limits = qx::freq_limits(m_type);
    // A device type for which there are no limits gives E_UNEXPECTED, and *Limits is left as it
    // was.
    if (!limits)
        return E_UNEXPECTED;
    *Limits = *limits;
    return S_OK;
}

// CQxModulator

void CQxModulator::FinalRelease() {
    // Gives up what SetKwsModemSite and SetKwsIbModulatorSite stored, for clients that never
    // cleared the sites themselves.
    m_modem_site.reset();
    m_inband_site.reset();
}

// Reads the present state from the model and fires it as a record of its own. Errors are swallowed
// because the method is noexcept: when the model can't be read, no event is fired.
void CQxModulator::state_changed() noexcept {
    com::ignore_errors([&] {
        const tarnwick::device_key device = key();
        model::modem::modulator_state state;
        model::read_modulator_state(device, state);
        // The record starts zeroed, so Extra.Data is null until fill sets it, and the deleter
        // works even when fill throws first, as CoTaskMemFree accepts null. Whoever drops the last
        // shared reference frees both the block and the record, so the block must come from the
        // COM task allocator.
        auto record = std::shared_ptr<KWS_MOD_STATE>(new KWS_MOD_STATE{}, [](KWS_MOD_STATE* s) {
            CoTaskMemFree(s->Extra.Data);
            delete s;
        });
        qx::fill(*record, state, m_type, model::channel(device));
        fire_OnKwsModStateChanged(std::move(record));
    });
}

HRESULT CQxModulator::SetKwsModemSite(IKwsModemSite* pModemSite) {
    ObjectLock lock(this);
    // The old site goes before the new one is queried, so a site without the modulator interface
    // leaves the modulator with none. The error of that query is returned as it is. Passing null
    // detaches and succeeds.
    m_modem_site.reset();
    if (!pModemSite)
        return S_OK;
    return pModemSite->QueryInterface(IID_IKwsModulatorSite, m_modem_site.put_void());
}

// With no site attached the caller gets null and S_OK, so success alone doesn't promise a site.
// The detached reference belongs to the caller.
HRESULT CQxModulator::GetKwsModemSite(IKwsModemSite** ppModemSite) {
    if (!ppModemSite)
        return E_POINTER;
    ObjectLock lock(this);
    *ppModemSite = krx::com::com_ptr<IKwsModemSite>(m_modem_site.get()).detach();
    return S_OK;
}

HRESULT CQxModulator::GetKwsModState(KWS_MOD_STATE* pState) {
    if (!pState)
        return E_POINTER;
    // Cleared before anything can fail, so that Extra.Data is null if the model read throws. The
    // old contents are overwritten, not freed: a caller that uses the structure again frees its
    // Extra.Data first.
    std::memset(pState, 0, sizeof *pState);
    return com::guarded([&] {
        const tarnwick::device_key device = key();
        model::modem::modulator_state state;
        model::read_modulator_state(device, state);
        qx::fill(*pState, state, m_type, model::channel(device));
    });
}

// The result depends on the device type, the bit rate and the Extra block. The unnamed ULONG takes
// no part in it. CalcBitrateFromBandwidth follows the same pattern in the other direction.
HRESULT CQxModulator::CalcBandwidthFromBitrate(INT BitRate, ULONG, KWS_EXTRA* Extra, INT* Bandwidth) {
    if (!Extra || !Bandwidth)
        return E_POINTER;
    return com::guarded([&] {
        *Bandwidth = static_cast<INT>(
            qx::bandwidth_from_bit_rate(m_type, static_cast<std::uint32_t>(BitRate), *Extra));
    });
}

HRESULT CQxModulator::CalcBitrateFromBandwidth(INT Bandwidth, ULONG, KWS_EXTRA* Extra, INT* BitRate) {
    if (!Extra || !BitRate)
        return E_POINTER;
    return com::guarded([&] {
        *BitRate = static_cast<INT>(
            qx::bit_rate_from_bandwidth(m_type, static_cast<std::uint32_t>(Bandwidth), *Extra));
    });
}

// Works from the two Extra blocks and bit rates alone, without the device type that the bandwidth
// conversions use. Both blocks have to pass extra_block, so one of the wrong size fails the call
// and *Adjustment keeps its value.
HRESULT CQxModulator::CalcPowerAdjustment(KWS_POWER_STATE* Old, KWS_POWER_STATE* New, SHORT* Adjustment) {
    if (!Old || !New || !Adjustment)
        return E_POINTER;
    return com::guarded([&] {
        *Adjustment = qx::power_adjustment(extra_block(Old->Extra), static_cast<std::uint32_t>(Old->BitRate),
                                           extra_block(New->Extra), static_cast<std::uint32_t>(New->BitRate));
    });
}

HRESULT CQxModulator::SetKwsIbModulatorSite(IKwsIbModulatorSite* pSite) {
    // The site is kept as a plain IUnknown, and only IUnknown's methods are called on it here.
    // GetKwsIbModulatorSite casts the same pointer back.
    IUnknown* site = reinterpret_cast<IUnknown*>(pSite);
    return com::guarded([&] {
        ObjectLock lock(this);
        // Setting and clearing must alternate. To replace a site, the caller first passes null and
        // then the new site; a second set or a second clear throws and leaves the stored site
        // alone.
        if (site && m_inband_site)
            throw generic_error(ib_site_set_text);
        if (!site && !m_inband_site)
            throw generic_error(ib_site_clear_text);
        m_inband_site = krx::com::com_ptr<IUnknown>(site);
    });
}

HRESULT CQxModulator::GetKwsIbModulatorSite(IKwsIbModulatorSite** ppSite) {
    if (!ppSite)
        return E_POINTER;
    ObjectLock lock(this);
    IUnknown* site = m_inband_site.get();
    // The reference for the caller is added by hand, under the lock, so the site can't be cleared
    // between the read and the AddRef. An empty slot returns null with S_OK.
    if (site)
        site->AddRef();
    *ppSite = reinterpret_cast<IKwsIbModulatorSite*>(site);
    return S_OK;
}

HRESULT CQxModulator::ApplySettings(ULONG if_frequency, const tarnwick::switching::carrier_settings* settings,
                                    BOOL active) {
    if (!settings)
        return E_POINTER;
    return com::guarded([&] {
        // The power is narrowed to a signed 16-bit value here. Comparing with FALSE makes each
        // nonzero BOOL count as active, 2 as well as TRUE.
        model::tune_modulator(key(), if_frequency, settings->bit_rate,
                              static_cast<std::int16_t>(settings->power), active != FALSE);
    });
}

HRESULT CQxModulator::Notify(BOOL replied) {
    // The answer of this one device decides for its whole node: a reply marks the node online, a
    // missing reply marks it offline.
    return com::guarded([&] { set_node_reachable(replied != FALSE); });
}

BYTE CQxModulator::GetNetworkId() {
    return model::network_id(key());
}

// Reports by exception, as there is no HRESULT to return. The site is copied under the object lock
// and called after the lock is released: the copy keeps it alive if SetKwsModemSite replaces it
// meanwhile, and the site may call back without finding the lock held.
void CQxModulator::GetKwsSlotProvider(IKwsSlotProvider** provider) {
    krx::com::com_ptr<IKwsModulatorSite> site;
    {
        ObjectLock lock(this);
        site = m_modem_site;
    }
    slot_provider_of(site.get(), not_onchannel_modulator_text, provider);
}

// Copies the site under the lock and calls it outside, for the same reasons as GetKwsSlotProvider.
void CQxModulator::CalcVisibility(KWS_FREQ_MAP* visibility) {
    krx::com::com_ptr<IKwsModulatorSite> site;
    {
        ObjectLock lock(this);
        site = m_modem_site;
    }
    visibility_of(site.get(), not_onchannel_modulator_text, visibility);
}

// CQxDemodulator

void CQxDemodulator::FinalRelease() {
    m_modem_site.reset();
}

// Takes the same path as the modulator's method, with the demodulator's state and event. A failure
// at any step means that no event is fired.
void CQxDemodulator::state_changed() noexcept {
    com::ignore_errors([&] {
        const tarnwick::device_key device = key();
        model::modem::demodulator_state state;
        model::read_demodulator_state(device, state);
        auto record = std::shared_ptr<KWS_DEMOD_STATE>(new KWS_DEMOD_STATE{}, [](KWS_DEMOD_STATE* s) {
            CoTaskMemFree(s->Extra.Data);
            delete s;
        });
        qx::fill(*record, state, m_type, model::channel(device));
        fire_OnKwsDemodStateChanged(std::move(record));
    });
}

HRESULT CQxDemodulator::SetKwsModemSite(IKwsModemSite* pModemSite) {
    ObjectLock lock(this);
    m_modem_site.reset();
    if (!pModemSite)
        return S_OK;
    // Unlike the modulator, the demodulator doesn't pass on the error of the query: each failure
    // comes back as E_UNEXPECTED, with no site attached.
    if (FAILED(pModemSite->QueryInterface(IID_IKwsDemodulatorSite, m_modem_site.put_void()))) {
        m_modem_site.reset();
        return E_UNEXPECTED;
    }
    return S_OK;
}

HRESULT CQxDemodulator::GetKwsModemSite(IKwsModemSite** ppModemSite) {
    if (!ppModemSite)
        return E_POINTER;
    ObjectLock lock(this);
    *ppModemSite = krx::com::com_ptr<IKwsModemSite>(m_modem_site.get()).detach();
    return S_OK;
}

HRESULT CQxDemodulator::GetKwsDemodState(KWS_DEMOD_STATE* pState) {
    if (!pState)
        return E_POINTER;
    // As with the modulator's state, this clears Extra.Data without freeing it, and a failed read
    // leaves the caller with zeros.
    std::memset(pState, 0, sizeof *pState);
    return com::guarded([&] {
        const tarnwick::device_key device = key();
        model::modem::demodulator_state state;
        model::read_demodulator_state(device, state);
        qx::fill(*pState, state, m_type, model::channel(device));
    });
}

// S_OK means allocated and S_FALSE means free. Both are success codes, so a caller must compare
// with S_OK; SUCCEEDED is true in either case. A failed lookup returns its own error instead of an
// answer.
HRESULT CQxDemodulator::IsAllocated() {
    bool free = true;
    const HRESULT hr = com::guarded([&] { free = tarnwick::demodulator_allocations::is_free(key()); });
    return FAILED(hr) ? hr : free ? S_FALSE : S_OK;
}

HRESULT CQxDemodulator::GetAllocator(IKrxAllocator** ppAllocator) {
    if (!ppAllocator)
        return E_POINTER;
    *ppAllocator = nullptr;
    return com::guarded([&] { *ppAllocator = allocator(key()); });
}

HRESULT CQxDemodulator::ApplySettings(ULONG if_frequency,
                                      const tarnwick::switching::carrier_settings* settings, BOOL active) {
    if (!settings)
        return E_POINTER;
    // Only the bit rate of the settings is used; the power has no part in tuning a demodulator.
    return com::guarded([&] { model::tune_modem(key(), active != FALSE, if_frequency, settings->bit_rate); });
}

HRESULT CQxDemodulator::Notify(BOOL replied) {
    return com::guarded([&] { set_node_reachable(replied != FALSE); });
}

HRESULT CQxDemodulator::GetSwitchKind(ULONG* kind) {
    if (!kind)
        return E_POINTER;
    // Yields the same channel value that GetKwsDemodState and state_changed put into their
    // records.
    return com::guarded([&] { *kind = model::channel(key()); });
}

// Adds a failure for this device in the model, and Confirm clears the device's failures again.
// Neither touches the tuning or the site.
HRESULT CQxDemodulator::Withdraw() {
    return com::guarded([&] { model::count_failure(key()); });
}

HRESULT CQxDemodulator::Confirm() {
    return com::guarded([&] { model::clear_failures(key()); });
}

// Returns a counted reference taken under the lock, so the site stays valid for the caller even if
// it is detached right afterwards. The result is null when no site is attached.
krx::com::com_ptr<IKwsDemodulatorSite> CQxDemodulator::attached_site() {
    ObjectLock lock(this);
    return m_modem_site;
}

BYTE CQxDemodulator::GetNetworkId() {
    return model::network_id(key());
}

// Throws the demodulator's text when no site is attached. The site is called outside the object
// lock, on a reference of its own.
void CQxDemodulator::GetKwsSlotProvider(IKwsSlotProvider** provider) {
    krx::com::com_ptr<IKwsDemodulatorSite> site;
    {
        ObjectLock lock(this);
        site = m_modem_site;
    }
    slot_provider_of(site.get(), not_onchannel_demodulator_text, provider);
}

void CQxDemodulator::CalcVisibility(KWS_FREQ_MAP* visibility) {
    krx::com::com_ptr<IKwsDemodulatorSite> site;
    {
        ObjectLock lock(this);
        site = m_modem_site;
    }
    visibility_of(site.get(), not_onchannel_demodulator_text, visibility);
}

} // namespace pel
