/*
 * Keeps the COM objects for a satellite's carriers, antenna links and modem links in step with its
 * carrier book. carrier_set passes a site's change to the book, which answers with a list of
 * events; apply then creates, updates or removes the matching object and posts the notification.
 * Objects and book entries are matched by number, while sites and antennas are known to the book
 * by address. The objects answer under the module lock and refuse to give data or state once their
 * satellite or link pointer is cleared. Clients may hold them longer than the set does.
 */
#include "carriers.h"

#include "manager.h"
#include "satellite.h"

#include <bandwidth/value_texts.h>
#include <foundation/com/boundary.h>
#include <foundation/com/error.h>

#include <win/atlenum.h>

#include <algorithm>

namespace bandwidth {

namespace {

using krx::com::com_ptr;

HRESULT enumerate(const std::vector<IUnknown*>& items, IEnumUnknown** result) {
    return krx::com::create_enumerator(items, result);
}

// Null passes through, so an optional pointer can be handed out without a test at each call.
template <class I>
I* add_ref(I* object) {
    if (object)
        object->AddRef();
    return object;
}

// An IAntenna pointer kept as IUnknown, with a reference added for the caller.
IAntenna* antenna_interface(IUnknown* antenna) {
    // The cast converts nothing: the pointer must already be an IAntenna, as those that
    // CAntennaLink::init gets from QueryInterface are. Another IUnknown of the same object would
    // not do.
    return reinterpret_cast<IAntenna*>(add_ref(antenna));
}

// Used for messages, so it gives "(none)" instead of failing when there is no moniker, no bind
// context or no name.
std::u16string display_name(IMoniker* moniker) {
    if (!moniker)
        return u"(none)";
    com_ptr<IBindCtx> context;
    if (FAILED(CreateBindCtx(0, context.put())))
        return u"(none)";
    LPOLESTR name = nullptr;
    if (FAILED(moniker->GetDisplayName(context.get(), nullptr, &name)) || !name)
        return u"(none)";
    std::u16string text(name);
    // GetDisplayName allocates the name for its caller, so it is freed once copied.
    CoTaskMemFree(name);
    return text;
}

std::u16string antenna_name(IUnknown* antenna) {
    if (!antenna)
        return u"(null)";
    return antenna_text(antenna);
}

} // namespace

// Asks the antenna through its interface, so any IUnknown will do. A null pointer, an object that
// is no antenna and a failed read all give "(null)".
std::u16string antenna_text(IUnknown* antenna) {
    com_ptr<IAntenna> typed;
    ANTENNADATA data{};
    if (!antenna || FAILED(antenna->QueryInterface(IID_IAntenna, typed.put_void())) ||
        FAILED(typed->ReadData(&data)))
        return u"(null)";
    std::u16string name = data.Name ? data.Name : u"";
    // ReadData hands over the whole structure, not just the name. The two range arrays have to be
    // freed even when their counts are 0, as the antenna allocates a block for an empty list too.
    CoTaskMemFree(data.Name);
    CoTaskMemFree(data.Operator);
    CoTaskMemFree(data.Contact);
    CoTaskMemFree(data.Visibility.Items);
    CoTaskMemFree(data.BwRestriction.Items);
    return name;
}

std::u16string modem_name(const site_member* site) {
    if (!site)
        return u"(null)";
    return display_name(site->modem_moniker().get());
}

// CCarrier

void CCarrier::check_valid() const {
    // A carrier has no name of its own, so the message identifies it by its centre frequency.
    if (!m_satellite)
        throw invalid_object("Carrier", text::frequency_text(m_center));
}

CARRIERDATA CCarrier::data() const {
    return CARRIERDATA{m_center, m_figures.bandwidth, m_figures.min_ebno, m_figures.avg_ebno,
                       m_figures.max_ebno};
}

// Looks the modems up in the book on each call instead of keeping a list. The pointers carry no
// added reference, so they are for use under the module lock, and whoever passes them on must add
// one. Without a satellite, or with a number the book no longer has, the result is empty.
std::vector<IUnknown*> CCarrier::modems(site_kind kind) const {
    std::vector<IUnknown*> result;
    if (!m_satellite)
        return result;
    for (const auto& c : m_satellite->carriers().book().carriers()) {
        if (c->number != m_number)
            continue;
        for (carrier_book::id site : kind == site_kind::modulator ? c->modulators : c->demodulators)
            result.push_back(reinterpret_cast<site_member*>(site)->modem());
        break;
    }
    return result;
}

HRESULT CCarrier::GetParent(ISatellite** ppSatellite) {
    return com::guarded([&] {
        module_lock lock;
        check_valid();
        if (!ppSatellite)
            throw bad_pointer();
        *ppSatellite = add_ref(static_cast<ISatellite*>(m_satellite));
    });
}

HRESULT CCarrier::ReadData(CARRIERDATA* Data) {
    return com::guarded([&] {
        module_lock lock;
        check_valid();
        if (!Data)
            throw bad_pointer();
        *Data = data();
    });
}

namespace {

// Count is set at any depth, Items only when depth is above zero and there is something to list.
// Three modems at depth 0 give Count 3 and null Items, so a reader must test Items before walking
// the array.
template <class Array, class I>
void fill_modems(Array& array, const std::vector<IUnknown*>& modems, UINT depth) {
    array.Count = static_cast<UINT>(modems.size());
    array.Items = nullptr;
    if (!depth || modems.empty())
        return;
    array.Items = task_array<I*>(modems.size());
    for (std::size_t i = 0; i < modems.size(); ++i)
        array.Items[i] = add_ref(static_cast<I*>(modems[i]));
}

} // namespace

void CCarrier::read_state(UINT depth, CARRIERSTATE& state) const {
    CARRIERSTATE filled{};
    filled.Data = data();
    fill_modems<MODULATORARRAY, IKwsModulator>(filled.Modulators, modems(site_kind::modulator), depth);
    try {
        // Only the array allocation can fail in fill_modems, and it precedes the first reference
        // there. A failure here therefore leaves just the finished modulator array to undo.
        fill_modems<DEMODULATORARRAY, IKwsDemodulator>(filled.Demodulators, modems(site_kind::demodulator),
                                                       depth);
    } catch (...) {
        // Items is tested as well as the count, since at depth 0 the count can be above zero with
        // no array behind it.
        for (UINT i = 0; filled.Modulators.Items && i < filled.Modulators.Count; ++i)
            filled.Modulators.Items[i]->Release();
        CoTaskMemFree(filled.Modulators.Items);
        throw;
    }
    // The cast goes through ICarrier to choose one of the object's several IUnknown bases.
    // Constness is cast away because the caller gets an ordinary counted pointer.
    filled.Object = add_ref(static_cast<IUnknown*>(static_cast<ICarrier*>(const_cast<CCarrier*>(this))));
    state = filled;
}

HRESULT CCarrier::ReadState(UINT depth, CARRIERSTATE* State) {
    return com::guarded([&] {
        module_lock lock;
        check_valid();
        if (!State)
            throw bad_pointer();
        read_state(depth, *State);
    });
}

HRESULT CCarrier::EnumModulators(IEnumUnknown** enumeration) {
    return com::guarded([&] {
        module_lock lock;
        check_valid();
        if (!enumeration)
            throw bad_pointer();
        return enumerate(modems(site_kind::modulator), enumeration);
    });
}

HRESULT CCarrier::EnumDemodulators(IEnumUnknown** enumeration) {
    return com::guarded([&] {
        module_lock lock;
        check_valid();
        if (!enumeration)
            throw bad_pointer();
        return enumerate(modems(site_kind::demodulator), enumeration);
    });
}

// The answer is a constant, so neither the lock nor a valid carrier is needed.
HRESULT CCarrier::GetClassID(CLSID* clsid) {
    if (!clsid)
        return E_FAIL;
    *clsid = CLSID_carrier;
    return S_OK;
}

// Lists the modulators first, then the demodulators. There is no validity check: a carrier without
// a satellite gives an empty enumeration, because modems finds nothing for it.
HRESULT CCarrier::EnumContained(IEnumUnknown** ppenum) {
    return com::guarded([&] {
        module_lock lock;
        if (!ppenum)
            throw bad_pointer();
        std::vector<IUnknown*> items = modems(site_kind::modulator);
        const std::vector<IUnknown*> demodulators = modems(site_kind::demodulator);
        items.insert(items.end(), demodulators.begin(), demodulators.end());
        return enumerate(items, ppenum);
    });
}

// Counts what EnumContained lists: one modulator and two demodulators give 3, a detached carrier
// 0.
HRESULT CCarrier::ContainedCount(LONG* pCount) {
    return com::guarded([&] {
        module_lock lock;
        if (!pCount)
            throw bad_pointer();
        *pCount =
            static_cast<LONG>(modems(site_kind::modulator).size() + modems(site_kind::demodulator).size());
    });
}

// Called when the carrier leaves the set. From then on clear no longer reaches it to reset
// m_satellite, so a reference of its own keeps that pointer usable for clients still holding the
// carrier.
void CCarrier::keep_satellite() {
    m_kept = com_ptr<ISatellite>(static_cast<ISatellite*>(m_satellite));
}

// CModemLink

void CModemLink::init(CAntennaLink* link, site_member* modulator, site_member* demodulator,
                      std::int64_t center, std::int64_t bandwidth) {
    m_link = link;
    m_modulator_site = modulator;
    m_demodulator_site = demodulator;
    // The site pointers above are not counted; holding the sites' identities keeps them valid
    // until drop.
    m_held_sites[0] = com_ptr<IUnknown>(modulator->site_identity());
    m_held_sites[1] = com_ptr<IUnknown>(demodulator->site_identity());
    m_center = center;
    m_bandwidth = bandwidth;
    // Unchecked downcasts: the first site must be a modulator's and the second a demodulator's.
    m_modulator = com_ptr<IKwsModulator>(static_cast<IKwsModulator*>(modulator->modem()));
    m_demodulator = com_ptr<IKwsDemodulator>(static_cast<IKwsDemodulator*>(demodulator->modem()));
    m_monikers[0] = modulator->modem_moniker();
    m_monikers[1] = demodulator->modem_moniker();
}

// Cuts the link from its parent and lets the sites go, after which check_valid fails. The raw
// pointers are cleared along with the references that kept them valid. The modems, centre and
// bandwidth stay until the object itself is destroyed.
void CModemLink::drop() {
    m_link = nullptr;
    m_modulator_site = nullptr;
    m_demodulator_site = nullptr;
    m_held_sites[0].reset();
    m_held_sites[1].reset();
}

void CModemLink::check_valid() const {
    if (!m_link)
        throw invalid_object("ModemLink",
                             modem_name(m_modulator_site) + u" -> " + modem_name(m_demodulator_site));
}

// Adds a reference to each modem, which the receiver has to release. It makes no validity check,
// so CAntennaLink::read_state can call it directly for its own modem links.
void CModemLink::read_data(MODEMLINKDATA& data) const {
    data.Center = m_center;
    data.Bandwidth = m_bandwidth;
    data.Modulator = add_ref(m_modulator.get());
    data.Demodulator = add_ref(m_demodulator.get());
}

HRESULT CModemLink::GetParent(IAntennaLink** ppAntennaLink) {
    return com::guarded([&] {
        module_lock lock;
        check_valid();
        if (!ppAntennaLink)
            throw bad_pointer();
        *ppAntennaLink = add_ref(static_cast<IAntennaLink*>(m_link));
    });
}

HRESULT CModemLink::ReadData(MODEMLINKDATA* Data) {
    return com::guarded([&] {
        module_lock lock;
        check_valid();
        if (!Data)
            throw bad_pointer();
        read_data(*Data);
    });
}

// The depth is ignored, as a modem link has nothing below it to read.
HRESULT CModemLink::ReadState(UINT, MODEMLINKSTATE* State) {
    return com::guarded([&] {
        module_lock lock;
        check_valid();
        if (!State)
            throw bad_pointer();
        read_data(State->Data);
        State->Object = add_ref(static_cast<IUnknown*>(static_cast<IModemLink*>(this)));
    });
}

HRESULT CModemLink::GetClassID(CLSID* clsid) {
    if (!clsid)
        return E_FAIL;
    *clsid = CLSID_modemLink;
    return S_OK;
}

// CAntennaLink

void CAntennaLink::init(CSatellite* satellite, IUnknown* antenna0, IUnknown* antenna1) {
    m_satellite = satellite;
    // The ends are kept exactly as passed, for GetEndPoints. The IAntenna pointers are fetched
    // separately, and a missing end or a failed query leaves that one null.
    m_ends[0] = com_ptr<IUnknown>(antenna0);
    m_ends[1] = com_ptr<IUnknown>(antenna1);
    for (int i = 0; i < 2; ++i)
        if (m_ends[i])
            m_ends[i]->QueryInterface(IID_IAntenna, m_antennas[i].put_void());
}

void CAntennaLink::check_valid() const {
    if (!m_satellite)
        throw invalid_object("AntennaLink",
                             antenna_name(m_ends[0].get()) + u" -> " + antenna_name(m_ends[1].get()));
}

// Serves the same purpose as CCarrier::keep_satellite: a link taken out of the set is not reached
// by clear any more.
void CAntennaLink::keep_satellite() {
    m_kept = com_ptr<ISatellite>(static_cast<ISatellite*>(m_satellite));
}

HRESULT CAntennaLink::GetParent(ISatellite** ppSatellite) {
    return com::guarded([&] {
        module_lock lock;
        check_valid();
        if (!ppSatellite)
            throw bad_pointer();
        *ppSatellite = add_ref(static_cast<ISatellite*>(m_satellite));
    });
}

HRESULT CAntennaLink::ReadData(ANTENNALINKDATA* Data) {
    return com::guarded([&] {
        module_lock lock;
        check_valid();
        if (!Data)
            throw bad_pointer();
        // Either antenna may come back null, when init found no IAntenna for that end.
        Data->Antenna0 = antenna_interface(m_antennas[0].get());
        Data->Antenna1 = antenna_interface(m_antennas[1].get());
    });
}

void CAntennaLink::read_state(UINT depth, ANTENNALINKSTATE& state) const {
    ANTENNALINKSTATE filled{};
    filled.ModemLinks.Count = static_cast<UINT>(m_modem_links.size());
    if (depth && !m_modem_links.empty()) {
        // The only step here that can fail, and it comes before the first reference is added, so
        // no clean-up is needed. At depth 0 it is skipped and only the count is reported.
        filled.ModemLinks.Items = task_array<MODEMLINKSTATE>(m_modem_links.size());
        for (std::size_t i = 0; i < m_modem_links.size(); ++i) {
            m_modem_links[i]->read_data(filled.ModemLinks.Items[i].Data);
            filled.ModemLinks.Items[i].Object =
                add_ref(static_cast<IUnknown*>(static_cast<IModemLink*>(m_modem_links[i].get())));
        }
    }
    filled.Data.Antenna0 = antenna_interface(m_antennas[0].get());
    filled.Data.Antenna1 = antenna_interface(m_antennas[1].get());
    filled.Object =
        add_ref(static_cast<IUnknown*>(static_cast<IAntennaLink*>(const_cast<CAntennaLink*>(this))));
    state = filled;
}

HRESULT CAntennaLink::ReadState(UINT depth, ANTENNALINKSTATE* State) {
    return com::guarded([&] {
        module_lock lock;
        check_valid();
        if (!State)
            throw bad_pointer();
        read_state(depth, *State);
    });
}

HRESULT CAntennaLink::EnumModemLinks(IEnumUnknown** enumeration) {
    return com::guarded([&] {
        module_lock lock;
        check_valid();
        if (!enumeration)
            throw bad_pointer();
        // EnumContained takes the module lock again on the same thread, so that lock has to allow
        // nested entry. What this method adds is the validity check.
        return EnumContained(enumeration);
    });
}

HRESULT CAntennaLink::GetClassID(CLSID* clsid) {
    if (!clsid)
        return E_FAIL;
    *clsid = CLSID_antennaLink;
    return S_OK;
}

// Works without a satellite too: the list is the link's own, and clear empties it.
HRESULT CAntennaLink::EnumContained(IEnumUnknown** ppenum) {
    return com::guarded([&] {
        module_lock lock;
        if (!ppenum)
            throw bad_pointer();
        std::vector<IUnknown*> items;
        for (const auto& link : m_modem_links)
            items.push_back(static_cast<IModemLink*>(link.get()));
        return enumerate(items, ppenum);
    });
}

HRESULT CAntennaLink::ContainedCount(LONG* pCount) {
    return com::guarded([&] {
        module_lock lock;
        if (!pCount)
            throw bad_pointer();
        *pCount = static_cast<LONG>(m_modem_links.size());
    });
}

// Gives the ends as they were passed to init, with references added, and does so for a detached
// link as well. A missing end comes back as null.
HRESULT CAntennaLink::GetEndPoints(IUnknown** ppEnd1, IUnknown** ppEnd2) {
    return com::guarded([&] {
        module_lock lock;
        if (!ppEnd1 || !ppEnd2)
            throw bad_pointer();
        *ppEnd1 = add_ref(m_ends[0].get());
        *ppEnd2 = add_ref(m_ends[1].get());
    });
}

// carrier_set

namespace {

// CreateInstance returns an object with no references, so the pointer built here holds the first
// one and becomes the owner.
template <class T>
com_ptr<T> make() {
    CComObject<T>* made = nullptr;
    if (HRESULT hr = CComObject<T>::CreateInstance(&made); FAILED(hr))
        com::raise(hr, nullptr);
    return com_ptr<T>(made);
}

} // namespace

void carrier_set::update(site_member& site, IUnknown* antenna, std::int64_t tx_rf) {
    // The book tells antennas apart by address alone; no antenna gives the id 0.
    const auto antenna_id = reinterpret_cast<carrier_book::id>(antenna);
    // The reference keeps the address from being reused by another object while the book may still
    // know it as an id. It also has to be in place before apply, which turns ids back into
    // antennas when it creates a link. Entries stay until clear, even after the last site has
    // left.
    if (antenna)
        m_antennas.try_emplace(antenna_id, com_ptr<IUnknown>(antenna));
    std::vector<carrier_book::event> events;
    // The book is completely updated before the first event is applied, so apply can look up in it
    // whatever an event does not carry.
    m_book.update(site.book_id(), site.kind(), antenna_id, tx_rf, site.member(), events);
    apply(events);
}

// A site that leaves can end its carrier and links; the book reports this as events, handled in
// the same way as those of an update.
void carrier_set::leave(site_member& site) {
    std::vector<carrier_book::event> events;
    m_book.leave(site.book_id(), events);
    apply(events);
}

// Events are applied strictly in the order given, since later ones look up objects that earlier
// ones made. The handlers capture counted pointers only, so satellite, carriers and links live
// until the handlers have run.
void carrier_set::apply(const std::vector<carrier_book::event>& events) {
    using kind = carrier_book::event_kind;
    com_ptr<ISatellite> satellite(static_cast<ISatellite*>(m_satellite));
    for (const carrier_book::event& e : events) {
        switch (e.kind) {
        case kind::carrier_created: {
            com_ptr<CCarrier> made = make<CCarrier>();
            made->m_number = e.object;
            made->set_parent(m_satellite);
            // Only the centre is taken from the book here. The figures, bandwidth included, are
            // set by a carrier_changed event.
            for (const auto& c : m_book.carriers())
                if (c->number == e.object)
                    made->set_center(c->center);
            m_carriers[e.object] = made;
            com_ptr<ICarrier> carrier(made.get());
            post_up<ISatelliteEvents, &IID_ISatelliteEvents>(
                m_satellite, [satellite, carrier](ISatelliteEvents* s) {
                    return s->OnCarrierCreated(satellite.get(), carrier.get());
                });
            break;
        }
        case kind::carrier_changed: {
            CCarrier* c = m_carriers.at(e.object).get();
            // Set before the data is read, so that the notification carries the new figures.
            c->set_figures(e.figures);
            com_ptr<ICarrier> carrier(c);
            const CARRIERDATA data = c->data();
            post_up<ICarrierEvents, &IID_ICarrierEvents>(c, [carrier, data](ICarrierEvents* s) {
                // The sink's method takes a writable pointer, so each call gets a fresh copy and
                // one sink cannot alter what the next one sees.
                CARRIERDATA copy = data;
                return s->OnDataChanged(carrier.get(), &copy);
            });
            break;
        }
        case kind::carrier_destroyed: {
            const auto found = m_carriers.find(e.object);
            found->second->keep_satellite();
            // Taken before the erase, which drops the set's own reference and could otherwise
            // destroy the carrier before its notification.
            com_ptr<ICarrier> carrier(found->second.get());
            m_carriers.erase(found);
            post_up<ISatelliteEvents, &IID_ISatelliteEvents>(
                m_satellite, [satellite, carrier](ISatelliteEvents* s) {
                    return s->OnCarrierDestroyed(satellite.get(), carrier.get());
                });
            break;
        }
        case kind::antenna_link_created: {
            com_ptr<CAntennaLink> made = make<CAntennaLink>();
            made->m_number = e.object;
            // The book entry names its two antennas by id, and m_antennas turns these back into
            // the objects. An id without an entry, such as 0, gives a null end.
            for (const auto& l : m_book.antenna_links())
                if (l.number == e.object)
                    made->init(m_satellite, m_antennas[l.antenna0].get(), m_antennas[l.antenna1].get());
            m_links[e.object] = made;
            com_ptr<IAntennaLink> link(made.get());
            post_up<ISatelliteEvents, &IID_ISatelliteEvents>(
                m_satellite, [satellite, link](ISatelliteEvents* s) {
                    return s->OnAntennaLinkCreated(satellite.get(), link.get());
                });
            break;
        }
        case kind::com_link_created:
        case kind::com_link_destroyed: {
            com_ptr<IUnknown> container(static_cast<ISatellite*>(m_satellite));
            // A com link is the antenna link object seen through IComLink, not an object of its
            // own. It must be in m_links for both events: its creation has to follow
            // antenna_link_created and its destruction precede antenna_link_destroyed, or at
            // throws.
            com_ptr<IComLink> link(m_links.at(e.object).get());
            const bool created = e.kind == kind::com_link_created;
            static_cast<IConnectionPointImpl<CSatellite, &IID_IComLinkContainerEvents>*>(m_satellite)
                ->post<IComLinkContainerEvents>([container, link, created](IComLinkContainerEvents* s) {
                    return created ? s->OnComLinkCreated(container.get(), link.get())
                                   : s->OnComLinkDestroyed(container.get(), link.get());
                });
            break;
        }
        case kind::modem_link_created: {
            // For modem links e.object is the number of the antenna link, and e.modem_link that of
            // the modem link within it.
            CAntennaLink* link = m_links.at(e.object).get();
            com_ptr<CModemLink> made = make<CModemLink>();
            made->m_number = e.modem_link;
            for (const auto& l : m_book.antenna_links()) {
                if (l.number != e.object)
                    continue;
                for (const auto& m : l.modem_links)
                    if (m.number == e.modem_link)
                        made->init(link, reinterpret_cast<site_member*>(m.modulator),
                                   reinterpret_cast<site_member*>(m.demodulator), m.center, m.bandwidth);
            }
            // Joins the list before the event is posted, so a sink that enumerates the antenna
            // link finds the new modem link there.
            link->modem_links().push_back(made);
            com_ptr<IAntennaLink> parent(link);
            com_ptr<IModemLink> child(made.get());
            link->post<IAntennaLinkEvents>([parent, child](IAntennaLinkEvents* s) {
                return s->OnModemLinkCreated(parent.get(), child.get());
            });
            break;
        }
        case kind::modem_link_destroyed: {
            CAntennaLink* link = m_links.at(e.object).get();
            auto& list = link->modem_links();
            const auto found = std::find_if(list.begin(), list.end(), [&](const com_ptr<CModemLink>& m) {
                return m->m_number == e.modem_link;
            });
            // A modem link that is not in the list is passed over without a notification.
            if (found == list.end())
                break;
            com_ptr<IAntennaLink> parent(link);
            // A separate reference, because the list's own goes with the erase below while the
            // handler still needs the object.
            com_ptr<IModemLink> child(found->get());
            link->post<IAntennaLinkEvents>([parent, child](IAntennaLinkEvents* s) {
                return s->OnModemLinkDestroyed(parent.get(), child.get());
            });
            (*found)->drop();
            list.erase(found);
            break;
        }
        case kind::antenna_link_destroyed: {
            const auto found = m_links.find(e.object);
            // Follows the same steps as a destroyed carrier: keep the satellite, hold the link,
            // erase it, then announce.
            found->second->keep_satellite();
            com_ptr<IAntennaLink> link(found->second.get());
            m_links.erase(found);
            post_up<ISatelliteEvents, &IID_ISatelliteEvents>(
                m_satellite, [satellite, link](ISatelliteEvents* s) {
                    return s->OnAntennaLinkDestroyed(satellite.get(), link.get());
                });
            break;
        }
        }
    }
}

// Follows the book's order, not that of the map. Each number in the book must have its object in
// m_carriers, or at throws. The pointers are not counted.
std::vector<CCarrier*> carrier_set::carriers() const {
    std::vector<CCarrier*> result;
    result.reserve(m_book.carriers().size());
    for (const auto& c : m_book.carriers())
        result.push_back(m_carriers.at(c->number).get());
    return result;
}

std::vector<CAntennaLink*> carrier_set::antenna_links() const {
    std::vector<CAntennaLink*> result;
    result.reserve(m_book.antenna_links().size());
    for (const auto& l : m_book.antenna_links())
        result.push_back(m_links.at(l.number).get());
    return result;
}

// Returns the first match in the book's order, or null. Both ends of a span belong to it: a span
// from 100 to 200 covers 100 and 200 but not 201. Where two spans share an edge, the carrier
// listed earlier is returned.
CCarrier* carrier_set::find_covering(std::int64_t frequency) const {
    for (const auto& c : m_book.carriers()) {
        const allocation::frequency_range span = carrier_span(c->center, c->figures.bandwidth);
        if (span.base <= frequency && frequency <= span.top)
            return m_carriers.at(c->number).get();
    }
    return nullptr;
}

// Null for a site that the book has on no carrier.
CCarrier* carrier_set::carrier_of(const site_member& site) const {
    const carrier_book::carrier* c = m_book.carrier_of(site.book_id());
    return c ? m_carriers.at(c->number).get() : nullptr;
}

// Drops everything at once and posts no events. Clients may still hold these objects, so they are
// first cut off from the satellite, which makes their validity checks fail, and only then
// released.
void carrier_set::clear() {
    for (auto& [number, carrier] : m_carriers)
        carrier->set_parent(nullptr);
    for (auto& [number, link] : m_links) {
        // Each modem link is dropped individually, as emptying the list would leave one held by a
        // client pointing at its antenna link and sites.
        for (auto& modem_link : link->modem_links())
            modem_link->drop();
        link->modem_links().clear();
        link->forget_satellite();
    }
    m_carriers.clear();
    m_links.clear();
    m_antennas.clear();
    // A fresh book, since the addresses it used as ids are no longer backed by the references just
    // released.
    m_book = carrier_book();
}

} // namespace bandwidth
