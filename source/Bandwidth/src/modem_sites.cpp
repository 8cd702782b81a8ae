#include "modem_sites.h"

#include "satellite.h"

#include <foundation/com/boundary.h>
#include <foundation/com/error.h>
#include <modulekit/class_registration.h>
#include <krx/platform/this_module.h>

#include <win/atlenum.h>

#include <algorithm>
#include <cstring>

namespace bandwidth {

namespace {

using krx::com::com_ptr;

// The stored link text of a site's modem: "(none)" without a moniker that names it. named: whether the
// moniker gave its display name.
std::u16string name_of(IMoniker* moniker, bool* named = nullptr) {
    if (named)
        *named = false;
    if (!moniker)
        return u"(none)";
    com_ptr<IBindCtx> context;
    LPOLESTR name = nullptr;
    if (FAILED(CreateBindCtx(0, context.put())) ||
        FAILED(moniker->GetDisplayName(context.get(), nullptr, &name)) || !name)
        return u"(none)";
    std::u16string text(name);
    CoTaskMemFree(name);
    if (named)
        *named = true;
    return text;
}

// MODULEGUID of the module (as the manager's registration).
constexpr GUID module_guid = {0x78ACEEB5, 0x123A, 0x3CA9, {0x81, 0x5F, 0xCF, 0xCE, 0xC9, 0x17, 0xDC, 0x84}};

// The keys come from the class's entry in idl/bandwidth.idl.
HRESULT register_site_class(BOOL do_register, const krx::modulekit::class_keys& keys,
                            const char16_t* class_name) {
    const ATL::registration_module module{krx::platform::this_module(), module_guid};
    return krx::modulekit::update_class(module, class_name, keys, do_register);
}

[[noreturn]] void raise_chain(rf::chain_error error, const char16_t* outside) {
    if (error == rf::chain_error::no_chain)
        throw not_expected();
    throw text_error(outside);
}

constexpr const char16_t* translation_message =
    u"Cannot translate a frequency that does not fall within a transponder.";
constexpr const char16_t* fragment_message = u"fragment isn't part of a transponder!";
constexpr const char16_t* gain_message = u"No transponder exists at the specified frequency";

// The map gets the ranges: an arriving array is resized, an empty one made; no ranges free it.
void write_map(KWS_FREQ_MAP& map, const std::vector<rf::frequency_range>& ranges) {
    KWS_FREQ_RANGE* items = map.Count ? map.Items : nullptr;
    if (ranges.empty()) {
        CoTaskMemFree(items);
        map.Count = 0;
        map.Items = nullptr;
        return;
    }
    auto* grown =
        static_cast<KWS_FREQ_RANGE*>(CoTaskMemRealloc(items, ranges.size() * sizeof(KWS_FREQ_RANGE)));
    if (!grown)
        throw std::bad_alloc();
    for (std::size_t i = 0; i < ranges.size(); ++i)
        grown[i] = KWS_FREQ_RANGE{ranges[i].base, ranges[i].top};
    map.Count = static_cast<UINT>(ranges.size());
    map.Items = grown;
}

// Whether the modem's site is this one.
template <class Site>
bool names_site(IKwsModem* modem, Site* site) {
    com_ptr<IKwsModemSite> current;
    if (FAILED(modem->GetKwsModemSite(current.put())) || !current)
        return false;
    com_ptr<IUnknown> named;
    com_ptr<IUnknown> own;
    return SUCCEEDED(current->QueryInterface(IID_IUnknown, named.put_void())) &&
           SUCCEEDED(site->QueryInterface(IID_IUnknown, own.put_void())) && named == own;
}

std::shared_ptr<const site_view> required(std::shared_ptr<const site_view> view) {
    if (!view)
        throw not_expected();
    return view;
}

template <class Modem>
com_ptr<Modem> required(com_ptr<Modem> modem) {
    if (!modem)
        throw bad_pointer();
    return modem;
}

rf::frequency_range limits_of(IKwsModem* modem) {
    KWS_FREQ_LIMITS limits{};
    com::check(modem->GetKwsFreqLimits(&limits));
    return {limits.Base, limits.Top};
}

template <class State>
State without_extra(const State& state) {
    State copy = state;
    copy.Extra = {};
    return copy;
}

// Advises sink on the modem's point for iid; the cookie.
DWORD advise(IUnknown* modem, REFIID iid, IUnknown* sink) {
    com_ptr<IConnectionPointContainer> container;
    com::check(modem->QueryInterface(IID_IConnectionPointContainer, container.put_void()));
    com_ptr<IConnectionPoint> point;
    com::check(container->FindConnectionPoint(iid, point.put()));
    DWORD cookie = 0;
    com::check(point->Advise(sink, &cookie));
    return cookie;
}

void unadvise(IUnknown* modem, REFIID iid, DWORD cookie) {
    com_ptr<IConnectionPointContainer> container;
    com_ptr<IConnectionPoint> point;
    if (modem && SUCCEEDED(modem->QueryInterface(IID_IConnectionPointContainer, container.put_void())) &&
        SUCCEEDED(container->FindConnectionPoint(iid, point.put())))
        point->Unadvise(cookie);
}

HRESULT peers(CSatellite* satellite, const site_member& site, site_kind of, IEnumUnknown** result) {
    std::vector<IUnknown*> items;
    if (CCarrier* carrier = satellite->carriers().carrier_of(site))
        items = carrier->modems(of);
    return krx::com::create_enumerator(items, result);
}

} // namespace

// modem_site_base

template <class Modem, class State>
void modem_site_base<Modem, State>::set_modem(Modem* modem, IMoniker* moniker) {
    com_ptr<IMoniker> name(moniker);
    if (!name && modem) {
        com_ptr<IMonikerSource> source;
        if (SUCCEEDED(modem->QueryInterface(IID_IMonikerSource, source.put_void())))
            source->GetMoniker(name.put());
    }
    bool named = false;
    std::u16string link = name_of(name.get(), &named);
    std::lock_guard guard(m_modem_lock);
    m_modem = com_ptr<Modem>(modem);
    m_modem_raw = modem;
    m_moniker = name;
    m_link = std::move(link);
    m_link_fixed = named || !modem;
}

template <class Modem, class State>
com_ptr<Modem> modem_site_base<Modem, State>::modem_ref() const {
    std::lock_guard guard(m_modem_lock);
    return m_modem;
}

template <class Modem, class State>
com_ptr<IMoniker> modem_site_base<Modem, State>::modem_moniker() const {
    std::lock_guard guard(m_modem_lock);
    if (m_moniker || !m_modem)
        return m_moniker;
    com_ptr<IMonikerSource> source;
    com_ptr<IMoniker> name;
    if (SUCCEEDED(m_modem->QueryInterface(IID_IMonikerSource, source.put_void())))
        source->GetMoniker(name.put());
    return name;
}

template <class Modem, class State>
const std::u16string& modem_site_base<Modem, State>::link_text() const {
    // A modem that gave no moniker (or one without a display name) when it was set is asked again each
    // time.
    if (!m_link_fixed)
        m_link = name_of(modem_moniker().get());
    return m_link;
}

template <class Modem, class State>
void modem_site_base<Modem, State>::bind(IBindCtx* context) {
    com_ptr<IMoniker> name;
    {
        std::lock_guard guard(m_modem_lock);
        name = m_moniker;
        m_modem.reset();
        m_modem_raw = nullptr;
    }
    if (!name)
        throw not_expected();
    com_ptr<Modem> bound;
    com::check(name->BindToObject(context, nullptr, krx::com::uuid_of<Modem>(), bound.put_void()));
    std::lock_guard guard(m_modem_lock);
    m_modem = bound;
    m_modem_raw = bound.get();
}

template <class Modem, class State>
void modem_site_base<Modem, State>::update_moniker() {
    com_ptr<Modem> modem = modem_ref();
    com_ptr<IMoniker> name;
    if (modem) {
        com_ptr<IMonikerSource> source;
        com::check(modem->QueryInterface(IID_IMonikerSource, source.put_void()));
        com::check(source->GetMoniker(name.put()));
    }
    bool named = false;
    std::u16string link = name_of(name.get(), &named);
    std::lock_guard guard(m_modem_lock);
    m_moniker = name;
    m_link = std::move(link);
    m_link_fixed = named || !modem;
}

template <class Modem, class State>
void modem_site_base<Modem, State>::unbind() {
    std::lock_guard guard(m_modem_lock);
    m_modem.reset();
    m_modem_raw = nullptr;
}

template <class Modem, class State>
void modem_site_base<Modem, State>::unload() {
    if (m_cookie || m_on)
        throw not_expected();
    {
        std::lock_guard guard(m_modem_lock);
        m_modem.reset();
        m_modem_raw = nullptr;
        m_moniker.reset();
        m_link = u"(none)";
        m_link_fixed = true;
    }
    m_host = nullptr;
    m_view.store(nullptr);
}

template <class Modem, class State>
void modem_site_base<Modem, State>::update_carrier(bool placed) {
    CSatellite* target = nullptr;
    if (placed && m_tx_rf != 0) {
        target = m_host ? m_host->host_satellite() : nullptr;
        if (!target)
            throw not_expected();
    }
    if (m_on && m_on != target)
        leave_carrier();
    if (!target) {
        return;
    }
    // Held for the call: the satellite's events hold it, the carrier list does not.
    com_ptr<ISatellite> held(static_cast<ISatellite*>(target));
    target->carriers().update(*this, m_host->host_antenna(), m_tx_rf);
    m_on = target;
}

template <class Modem, class State>
void modem_site_base<Modem, State>::leave_carrier() {
    if (!m_on)
        return;
    CSatellite* on = m_on;
    m_on = nullptr;
    on->carriers().leave(*this);
}

template <class Modem, class State>
template <class Converter>
HRESULT modem_site_base<Modem, State>::get_converter(Converter** converter) const {
    return com::guarded([&] {
        module_lock lock;
        if (!m_host || !m_modem_raw.load())
            throw not_expected();
        if (!converter)
            throw bad_pointer();
        *converter = static_cast<Converter*>(m_host->host_interface());
    });
}

template <class Modem, class State>
HRESULT modem_site_base<Modem, State>::get_slot_provider(IKwsSlotProvider** provider) const {
    return com::guarded([&] {
        if (!provider)
            throw bad_pointer();
        *provider = nullptr;
        const auto current = required(view());
        if (!current->provider)
            throw not_expected();
        *provider = current->provider.get();
        (*provider)->AddRef();
    });
}

template <class Modem, class State>
HRESULT modem_site_base<Modem, State>::calc_visibility(KWS_FREQ_MAP* visibility,
                                                       visibility_map visible) const {
    return com::guarded([&] {
        if (!visibility)
            throw bad_pointer();
        const auto modem = required(modem_ref());
        const auto current = required(view());
        const rf::frequency_range limits = limits_of(modem.get());
        const auto result = visible(current->picture, limits);
        if (result.error != rf::chain_error::none)
            raise_chain(result.error, fragment_message);
        write_map(*visibility, result.value);
    });
}

template <class Modem, class State>
void modem_site_base<Modem, State>::detach_modem(REFIID events) {
    leave_carrier();
    const auto modem = modem_ref();
    if (m_cookie)
        unadvise(modem.get(), events, m_cookie);
    if (!modem)
        throw bad_pointer();
    modem->SetKwsModemSite(nullptr);
    m_cookie = 0;
}

template class modem_site_base<IKwsModulator, KWS_MOD_STATE>;
template class modem_site_base<IKwsDemodulator, KWS_DEMOD_STATE>;

// CModulatorSite

HRESULT CModulatorSite::UpdateRegistry(BOOL do_register) {
    return register_site_class(do_register, ModulatorSite_class_keys, u"CModulatorSite");
}

HRESULT CModulatorSite::GetParent(IUpConverter** ppConverter) {
    return get_converter(ppConverter);
}

HRESULT CModulatorSite::GetKwsSlotProvider(IKwsSlotProvider** Provider) {
    return get_slot_provider(Provider);
}

HRESULT CModulatorSite::CalcVisibility(KWS_FREQ_MAP* Visibility) {
    return calc_visibility(Visibility, rf::modulator_visibility);
}

HRESULT CModulatorSite::IfToTxRf(LONGLONG If, LONGLONG* pTxRf) {
    return com::guarded([&] {
        if (!pTxRf)
            throw bad_pointer();
        *pTxRf = required(view())->picture.converter.if_to_rf(If);
    });
}

HRESULT CModulatorSite::TxRfToIf(LONGLONG TxRf, LONGLONG* pIf) {
    return com::guarded([&] {
        if (!pIf)
            throw bad_pointer();
        *pIf = required(view())->picture.converter.rf_to_if(TxRf);
    });
}

HRESULT CModulatorSite::CalcTxPower(KWS_POWER_STATE* Old, SHORT OldPower, KWS_POWER_STATE* New,
                                    SHORT* NewPower) {
    return com::guarded([&] {
        if (!Old || !New || !NewPower)
            throw bad_pointer();
        const auto modem = required(modem_ref());
        SHORT adjustment = 0;
        com::check(modem->CalcPowerAdjustment(Old, New, &adjustment));
        const auto current = required(view());
        const auto power =
            rf::tx_power(current->picture, OldPower, adjustment, Old->Frequency, New->Frequency);
        if (power.error != rf::chain_error::none)
            raise_chain(power.error, gain_message);
        *NewPower = power.value;
    });
}

HRESULT CModulatorSite::EnumCarrierPeers(IEnumUnknown** ppenum) {
    return com::guarded([&] {
        module_lock lock;
        if (!ppenum)
            throw bad_pointer();
        CSatellite* satellite = m_host ? m_host->host_satellite() : nullptr;
        if (!satellite)
            throw not_expected();
        return peers(satellite, *this, site_kind::demodulator, ppenum);
    });
}

HRESULT CModulatorSite::OnKwsModStateChanged(KWS_MOD_STATE* pNewState) {
    com::guarded([&] {
        module_lock lock;
        // A call already under way when the site was detached changes nothing.
        if (!pNewState || !m_cookie)
            return;
        m_state = without_extra(*pNewState);
        update_tx_rf();
        update_carrier();
    });
    return S_OK;
}

void CModulatorSite::update_tx_rf() {
    const auto current = view();
    m_tx_rf = current ? rf::modulator_tx_rf(m_state, current->picture.converter) : 0;
}

void CModulatorSite::attach() {
    const auto modem = required(modem_ref());
    KWS_MOD_STATE read{};
    com::check(modem->GetKwsModState(&read));
    CoTaskMemFree(read.Extra.Data);
    m_state = without_extra(read);
    com::check(modem->SetKwsModemSite(static_cast<IKwsModulatorSite*>(this)));
    m_cookie = advise(modem.get(), IID_IKwsModulatorEvents, static_cast<IKwsModulatorEvents*>(this));
    update_tx_rf();
    update_carrier();
}

void CModulatorSite::detach() {
    detach_modem(IID_IKwsModulatorEvents);
}

void CModulatorSite::refresh() {
    const auto modem = required(modem_ref());
    modem->SetKwsModemSite(static_cast<IKwsModulatorSite*>(this));
    update_tx_rf();
    update_carrier();
}

void CModulatorSite::forget_state() {
    m_state.Validity = 0;
    m_tx_rf = 0;
    leave_carrier();
}

// CDemodulatorSite

HRESULT CDemodulatorSite::UpdateRegistry(BOOL do_register) {
    return register_site_class(do_register, DemodulatorSite_class_keys, u"CDemodulatorSite");
}

HRESULT CDemodulatorSite::GetParent(IDownConverter** ppConverter) {
    return get_converter(ppConverter);
}

HRESULT CDemodulatorSite::GetKwsSlotProvider(IKwsSlotProvider** Provider) {
    return get_slot_provider(Provider);
}

HRESULT CDemodulatorSite::CalcVisibility(KWS_FREQ_MAP* Visibility) {
    return calc_visibility(Visibility, rf::demodulator_visibility);
}

HRESULT CDemodulatorSite::IfToTxRf(LONGLONG If, LONGLONG* pTxRf) {
    return com::guarded([&] {
        if (!pTxRf)
            throw bad_pointer();
        const auto result = rf::demodulator_if_to_tx_rf(required(view())->picture, If);
        if (result.error != rf::chain_error::none)
            raise_chain(result.error, translation_message);
        *pTxRf = result.value;
    });
}

HRESULT CDemodulatorSite::TxRfToIf(LONGLONG TxRf, LONGLONG* pIf) {
    return com::guarded([&] {
        if (!pIf)
            throw bad_pointer();
        const auto result = rf::demodulator_tx_rf_to_if(required(view())->picture, TxRf);
        if (result.error != rf::chain_error::none)
            raise_chain(result.error, translation_message);
        *pIf = result.value;
    });
}

HRESULT CDemodulatorSite::GetRxGain(SHORT* pGain) {
    return com::guarded([&] {
        if (!pGain)
            throw bad_pointer();
        const auto gain = rf::rx_gain(required(view())->picture);
        if (gain.error != rf::chain_error::none)
            throw not_expected();
        *pGain = gain.value;
    });
}

HRESULT CDemodulatorSite::EnumCarrierPeers(IEnumUnknown** ppenum) {
    return com::guarded([&] {
        module_lock lock;
        if (ppenum)
            *ppenum = nullptr;
        if (!m_host)
            throw not_expected();
        throw not_implemented();
    });
}

HRESULT CDemodulatorSite::OnKwsDemodStateChanged(KWS_DEMOD_STATE* pNewState) {
    com::guarded([&] {
        module_lock lock;
        // A call already under way when the site was detached changes nothing.
        if (!pNewState || !m_cookie)
            return;
        m_state = without_extra(*pNewState);
        update_tx_rf();
        update_carrier();
    });
    return S_OK;
}

void CDemodulatorSite::update_tx_rf() {
    const auto current = view();
    if (!current)
        return;
    m_tx_rf =
        rf::demodulator_tx_rf(m_state, current->picture.converter, current->picture.plan.get(), m_tx_rf);
}

void CDemodulatorSite::attach() {
    const auto modem = required(modem_ref());
    KWS_DEMOD_STATE read{};
    com::check(modem->GetKwsDemodState(&read));
    CoTaskMemFree(read.Extra.Data);
    m_state = without_extra(read);
    com::check(modem->SetKwsModemSite(static_cast<IKwsDemodulatorSite*>(this)));
    m_cookie = advise(modem.get(), IID_IKwsDemodulatorEvents, static_cast<IKwsDemodulatorEvents*>(this));
    update_tx_rf();
    update_carrier();
}

void CDemodulatorSite::detach() {
    detach_modem(IID_IKwsDemodulatorEvents);
}

void CDemodulatorSite::refresh() {
    const auto modem = required(modem_ref());
    modem->SetKwsModemSite(static_cast<IKwsDemodulatorSite*>(this));
    update_tx_rf();
    update_carrier();
}

void CDemodulatorSite::forget_state() {
    m_state.Validity = 0;
    m_tx_rf = 0;
    leave_carrier();
}

} // namespace bandwidth

namespace bandwidth {

namespace {} // namespace

std::shared_ptr<const site_view> make_site_view(const rf::site_picture& picture, CSatellite* satellite) {
    auto view = std::make_shared<site_view>();
    view->picture = picture;
    if (satellite)
        view->provider = com_ptr<IKwsSlotProvider>(static_cast<IKwsSlotProvider*>(satellite));
    return view;
}

template <class Site, class Modem>
Site* site_list<Site, Modem>::insert(site_host* host, Modem* modem, std::shared_ptr<const site_view> view) {
    ++m_changes;
    CComObject<Site>* made = nullptr;
    if (HRESULT hr = CComObject<Site>::CreateInstance(&made); FAILED(hr))
        com::raise(hr, nullptr);
    made->AddRef();
    made->set_host(host);
    made->set_view(std::move(view));
    m_sites.push_back(made);
    made->set_modem(modem, nullptr);
    try {
        made->attach();
    } catch (const error&) {
        // A modem that cannot be attached is refused and no site kept; undone as far as it goes while the
        // modem names this site (a modem that failed before that keeps the site it had).
        try {
            if (names_site(modem, made))
                made->detach();
        } catch (const error&) {
        }
        m_sites.erase(std::find(m_sites.begin(), m_sites.end(), made));
        made->set_modem(nullptr, nullptr);
        made->Release();
        throw;
    }
    return made;
}

template <class Site, class Modem>
void site_list<Site, Modem>::add_loaded(site_host* host, IMoniker* moniker,
                                        std::shared_ptr<const site_view> view) {
    ++m_changes;
    CComObject<Site>* made = nullptr;
    if (HRESULT hr = CComObject<Site>::CreateInstance(&made); FAILED(hr))
        com::raise(hr, nullptr);
    made->AddRef();
    made->set_host(host);
    made->set_view(std::move(view));
    made->set_modem(nullptr, moniker);
    m_sites.push_back(made);
}

template <class Site, class Modem>
com_ptr<Site> site_list<Site, Modem>::take(IUnknown* modem) {
    ++m_changes;
    for (auto it = m_sites.begin(); modem && it != m_sites.end(); ++it) {
        if ((*it)->modem() != modem)
            continue;
        com_ptr<Site> site(*it);
        (*it)->Release();
        m_sites.erase(it);
        return site;
    }
    return {};
}

template <class Site, class Modem>
void site_list<Site, Modem>::publish(const std::shared_ptr<const site_view>& view) {
    ++m_changes;
    for (Site* site : m_sites)
        site->set_view(view);
}

template <class Site, class Modem>
void site_list<Site, Modem>::refresh() {
    ++m_changes;
    for (Site* site : m_sites)
        site->refresh();
}

template <class Site, class Modem>
void site_list<Site, Modem>::invalidate() {
    ++m_changes;
    for (Site* site : m_sites)
        site->forget_state();
}

template <class Site, class Modem>
std::vector<std::u16string> site_list<Site, Modem>::links() const {
    std::vector<std::u16string> result;
    result.reserve(m_sites.size() + m_set_aside.size());
    for (const Site* site : m_sites)
        result.push_back(site->link_text());
    for (const auto& [moniker, link] : m_set_aside)
        result.push_back(link);
    return result;
}

template <class Site, class Modem>
bool site_list<Site, Modem>::plain() const {
    return m_set_aside.empty() &&
           std::all_of(m_sites.begin(), m_sites.end(), [](const Site* site) { return site->link_fixed(); });
}

template <class Site, class Modem>
void site_list<Site, Modem>::link_views(std::vector<std::u16string_view>& out) const {
    for (const Site* site : m_sites)
        out.push_back(site->link_text());
    for (const auto& [moniker, link] : m_set_aside)
        out.push_back(link);
}

template <class Site, class Modem>
std::vector<IUnknown*> site_list<Site, Modem>::modems() const {
    std::vector<IUnknown*> result;
    for (const Site* site : m_sites)
        result.push_back(site->modem());
    return result;
}

template <class Site, class Modem>
void site_list<Site, Modem>::set_aside(std::size_t index) {
    ++m_changes;
    Site* site = m_sites[index];
    if (com_ptr<IMoniker> moniker = site->modem_moniker())
        m_set_aside.push_back({moniker, name_of(moniker.get())});
    m_sites.erase(m_sites.begin() + static_cast<std::ptrdiff_t>(index));
    site->Release();
}

template <class Site, class Modem>
void site_list<Site, Modem>::bind(IBindCtx* context) {
    ++m_changes;
    for (std::size_t i = 0; i < m_sites.size();) {
        try {
            m_sites[i]->bind(context);
            ++i;
        } catch (const error&) {
            set_aside(i);
        }
    }
}

template <class Site, class Modem>
void site_list<Site, Modem>::attach_all() {
    ++m_changes;
    for (std::size_t i = 0; i < m_sites.size();) {
        try {
            m_sites[i]->attach();
            ++i;
        } catch (const error&) {
            // Taken out: undone as far as it goes, so that no carrier or modem keeps a site whose
            // converter may go.
            try {
                m_sites[i]->detach();
            } catch (const error&) {
            }
            m_sites[i]->forget_state();
            set_aside(i);
        }
    }
}

template <class Site, class Modem>
void site_list<Site, Modem>::detach_all() {
    ++m_changes;
    for (Site* site : m_sites) {
        try {
            site->detach();
        } catch (const error&) {
        }
    }
}

template <class Site, class Modem>
void site_list<Site, Modem>::update() {
    ++m_changes;
    for (std::size_t i = 0; i < m_sites.size();) {
        try {
            m_sites[i]->update_moniker();
            ++i;
        } catch (const error&) {
            set_aside(i);
        }
    }
}

template <class Site, class Modem>
void site_list<Site, Modem>::unbind() {
    ++m_changes;
    for (Site* site : m_sites)
        site->unbind();
}

template <class Site, class Modem>
void site_list<Site, Modem>::release() {
    ++m_changes;
    std::vector<Site*> sites;
    sites.swap(m_sites);
    for (Site* site : sites) {
        try {
            if (site->cookie() || site->placed_on())
                site->detach();
        } catch (const error&) {
        }
        site->forget_state();
        try {
            site->unload();
        } catch (const error&) {
        }
        site->Release();
    }
    m_set_aside.clear();
}

template class site_list<CModulatorSite, IKwsModulator>;
template class site_list<CDemodulatorSite, IKwsDemodulator>;

} // namespace bandwidth
