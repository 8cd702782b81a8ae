/*
 * Runs one satellite: it keeps the lists of antennas and transponders, one reference each, and
 * turns slot requests into slots in the pools below its transponders. Both families of allocation
 * calls end in allocate_best_fit or allocate_specific, which describe the pools to the allocator,
 * get back a pair of indexes and let the pool found there create the slot. A change to the
 * satellite's data or its transponders is followed by refresh_plan, which stores a new frequency
 * plan and has the antennas refresh their pictures. The internal helpers take no lock and expect
 * the caller to hold the module lock; CalcVisibility works without it.
 */
#include "satellite.h"

#include "antenna.h"
#include "manager.h"
#include "pool.h"
#include "slot.h"
#include "transponder.h"
#include "value_text.h"

#include <bandwidth/database_record.h>
#include <modulekit/module_path.h>
#include <modulekit/registry_key.h>

#include <algorithm>
#include <deque>

namespace bandwidth {

// The carrier set and the parent links are cleared under the lock, so no child can reach the
// satellite once it is gone. The children are released after the lock is let go, because a last
// release runs the child's own teardown.
void CSatellite::FinalRelease() {
    std::vector<CTransponder*> left;
    std::vector<CAntenna*> antennas;
    {
        module_lock lock;
        m_carrier_set.clear();
        left.swap(m_transponders);
        antennas.swap(m_antennas);
        for (CTransponder* transponder : left)
            transponder->set_parent(nullptr);
        for (CAntenna* antenna : antennas)
            antenna->set_parent(nullptr);
    }
    for (CTransponder* transponder : left)
        static_cast<ITransponder*>(transponder)->Release();
    for (CAntenna* antenna : antennas)
        static_cast<IAntenna*>(antenna)->Release();
}

HRESULT CSatellite::GetSatellite(CSatellite** satellite) {
    if (!satellite)
        return E_POINTER;
    *satellite = this;
    static_cast<ISatellite*>(this)->AddRef();
    return S_OK;
}

// Gets from an interface pointer to the C++ object by way of an internal interface, and raises
// when the object does not support it. GetSatellite adds a reference that is given back at once,
// so the result is good only as long as the caller keeps its own reference.
CSatellite* CSatellite::from(IUnknown* satellite) {
    krx::com::com_ptr<ISatelliteInternal> internal;
    if (HRESULT hr = satellite->QueryInterface(IID_CSatelliteInternal, internal.put_void()); FAILED(hr))
        com::raise(hr, nullptr);
    CSatellite* object = nullptr;
    internal->GetSatellite(&object);
    static_cast<ISatellite*>(object)->Release(); // kept alive by the caller's reference
    return object;
}

void CSatellite::check_valid() const {
    if (!attached())
        throw invalid_object("Satellite", m_data.name);
}

HRESULT CSatellite::GetMoniker(IMoniker** moniker) {
    return make_moniker(&ICreateBandwidthMoniker::CreateSatelliteMoniker, binding(), moniker);
}

HRESULT CSatellite::GetParent(IBandwidthManager** ppManager) {
    return get_parent(ppManager);
}

HRESULT CSatellite::ReadData(SATELLITEDATA* Data) {
    return read_data(Data);
}

HRESULT CSatellite::WriteData(SATELLITEDATA* Data) {
    return com::guarded([&] {
        module_lock lock;
        check_valid();
        if (!Data)
            throw bad_pointer();
        // The copy serves the change record, which compares the data before and after.
        const satellite_data before = m_data;
        m_data = satellite_data::from(*Data);
        // Has to follow the assignment, since the plan takes its translation from m_data.
        refresh_plan();
        bandwidth::post(changed_record(before.view(), m_data.view()), static_cast<ISatellite*>(this),
                        m_data.name.c_str());
        save_values();
        post_data_changed<ISatelliteEvents, &IID_ISatelliteEvents, ISatellite>(this, m_data);
    });
}

// Each level down gets depth - 1. With depth 0 only the satellite's data and the four counts are
// filled and the item arrays stay null; with depth 1 the children are listed too, each read with
// depth 0. The caller's state is assigned last, so it is untouched when something throws.
void CSatellite::read_state(UINT depth, SATELLITESTATE& state) {
    SATELLITESTATE filled{};
    filled.Transponders.Count = static_cast<UINT>(m_transponders.size());
    const std::vector<CCarrier*> carriers = m_carrier_set.carriers();
    const std::vector<CAntennaLink*> links = m_carrier_set.antenna_links();
    filled.Carriers.Count = static_cast<UINT>(carriers.size());
    filled.AntennaLinks.Count = static_cast<UINT>(links.size());
    filled.Antennas.Count = static_cast<UINT>(m_antennas.size());
    try {
        m_data.copy_to(filled.Data);
        if (depth && !m_antennas.empty()) {
            filled.Antennas.Items = task_array<ANTENNASTATE>(m_antennas.size());
            for (std::size_t i = 0; i < m_antennas.size(); ++i)
                m_antennas[i]->read_state(depth - 1, filled.Antennas.Items[i]);
        }
        if (depth && !m_transponders.empty()) {
            filled.Transponders.Items = task_array<TRANSPONDERSTATE>(m_transponders.size());
            for (std::size_t i = 0; i < m_transponders.size(); ++i)
                m_transponders[i]->read_state(depth - 1, filled.Transponders.Items[i]);
        }
        if (depth && !carriers.empty()) {
            filled.Carriers.Items = task_array<CARRIERSTATE>(carriers.size());
            for (std::size_t i = 0; i < carriers.size(); ++i)
                carriers[i]->read_state(depth - 1, filled.Carriers.Items[i]);
        }
        if (depth && !links.empty()) {
            filled.AntennaLinks.Items = task_array<ANTENNALINKSTATE>(links.size());
            for (std::size_t i = 0; i < links.size(); ++i)
                links[i]->read_state(depth - 1, filled.AntennaLinks.Items[i]);
        }
    } catch (...) {
        // Zero-initialised above, so a string that was not reached yet is null, which
        // CoTaskMemFree accepts.
        CoTaskMemFree(filled.Data.Name);
        CoTaskMemFree(filled.Data.Operator);
        CoTaskMemFree(filled.Data.Contact);
        throw;
    }
    filled.Object = static_cast<ISatellite*>(this);
    // The state carries a counted reference, which its receiver has to release.
    filled.Object->AddRef();
    state = filled;
}

HRESULT CSatellite::ReadState(UINT depth, SATELLITESTATE* State) {
    return read_state_to(depth, State);
}

HRESULT CSatellite::EnumCarriers(IEnumUnknown** enumeration) {
    return com::guarded([&] {
        module_lock lock;
        check_valid();
        if (!enumeration)
            throw bad_pointer();
        return enumerate_as<ICarrier>(m_carrier_set.carriers(), enumeration);
    });
}

HRESULT CSatellite::EnumAntennas(IEnumUnknown** enumeration) {
    return com::guarded([&] {
        module_lock lock;
        check_valid();
        if (!enumeration)
            throw bad_pointer();
        return enumerate_as<IAntenna>(m_antennas, enumeration);
    });
}

HRESULT CSatellite::EnumTransponders(IEnumUnknown** enumeration) {
    return com::guarded([&] {
        module_lock lock;
        check_valid();
        if (!enumeration)
            throw bad_pointer();
        return enumerate_as<ITransponder>(m_transponders, enumeration);
    });
}

HRESULT CSatellite::EnumAntennaLinks(IEnumUnknown** enumeration) {
    return com::guarded([&] {
        module_lock lock;
        check_valid();
        if (!enumeration)
            throw bad_pointer();
        return enumerate_as<IAntennaLink>(m_carrier_set.antenna_links(), enumeration);
    });
}

// Lists the same links as EnumAntennaLinks but without the attachment test, so a detached
// satellite answers with what its carrier set holds instead of an error.
HRESULT CSatellite::EnumComLinks(IEnumUnknown** ppEnum) {
    return com::guarded([&] {
        if (!ppEnum)
            throw bad_pointer();
        module_lock lock;
        return enumerate_as<IAntennaLink>(m_carrier_set.antenna_links(), ppEnum);
    });
}

HRESULT CSatellite::CreateAntenna(ANTENNADATA* antenna, IAntenna** ppAntenna) {
    return com::guarded([&] {
        module_lock lock;
        check_valid();
        // An array may be null only when its count is zero. This is tested before
        // antenna_data::from reads the arrays.
        if (!antenna || !ppAntenna || (antenna->Visibility.Count && !antenna->Visibility.Items) ||
            (antenna->BwRestriction.Count && !antenna->BwRestriction.Items))
            throw bad_pointer();
        *ppAntenna = nullptr;
        CComObject<CAntenna>* made = nullptr;
        if (HRESULT hr = CComObject<CAntenna>::CreateInstance(&made); FAILED(hr))
            com::raise(hr, nullptr);
        // CreateInstance leaves the count at zero; this is the first reference. It frees the
        // antenna when binding fails and is handed to the caller by detach at the end.
        krx::com::com_ptr<IAntenna> held(made);
        made->set_parent(this);
        try {
            made->bind_new();
        } catch (...) {
            made->set_parent(nullptr);
            throw;
        }
        made->set_data(antenna_data::from(*antenna));
        m_antennas.push_back(made);
        held.get()->AddRef(); // the list's
        made->save(false);
        krx::com::com_ptr<ISatellite> self(this);
        // The class reaches IUnknown through several bases, so a direct conversion would be
        // ambiguous; the cast names the path to take.
        krx::com::com_ptr<IUnknown> self_unknown(static_cast<ISatellite*>(this));
        krx::com::com_ptr<IUnknown> item(static_cast<IAntenna*>(made));
        // Several connection point bases each bring a post of their own; the cast picks the
        // container events. Listeners for contained objects hear of antennas here, in line with
        // EnumContained.
        static_cast<IConnectionPointImpl<CSatellite, &IID_IContainerEvents>*>(this)->post<IContainerEvents>(
            [self_unknown, item](IContainerEvents* sink) {
                return sink->Inserted(self_unknown.get(), item.get());
            });
        post_up<ISatelliteEvents, &IID_ISatelliteEvents>(this, [self, held](ISatelliteEvents* sink) {
            return sink->OnAntennaCreated(self.get(), held.get());
        });
        bandwidth::post(created_record(made->binding(), *antenna), self.get(), nullptr);
        *ppAntenna = held.detach();
    });
}

HRESULT CSatellite::CreateTransponder(TRANSPONDERDATA* transponder, ITransponder** ppTransponder) {
    return com::guarded([&] {
        module_lock lock;
        check_valid();
        if (!transponder || !ppTransponder)
            throw bad_pointer();
        *ppTransponder = nullptr;
        CComObject<CTransponder>* made = nullptr;
        if (HRESULT hr = CComObject<CTransponder>::CreateInstance(&made); FAILED(hr))
            com::raise(hr, nullptr);
        krx::com::com_ptr<ITransponder> held(made);
        made->set_parent(this);
        try {
            made->bind_new();
        } catch (...) {
            made->set_parent(nullptr);
            throw;
        }
        // The data is set before the transponder joins the list and the plan is made again,
        // because refresh_plan reads range, translation and attenuation from each listed
        // transponder.
        made->set_data(transponder_data::from(*transponder));
        m_transponders.push_back(made);
        refresh_plan();
        held.get()->AddRef(); // the list's
        made->save_values();
        krx::com::com_ptr<ISatellite> self(this);
        post_up<ISatelliteEvents, &IID_ISatelliteEvents>(this, [self, held](ISatelliteEvents* sink) {
            return sink->OnTransponderCreated(self.get(), held.get());
        });
        bandwidth::post(created_record(made->binding(), *transponder), self.get(), nullptr);
        *ppTransponder = held.detach();
    });
}

// The arguments are not looked at. A detached satellite reports that it is invalid, an attached
// one that the call is not implemented.
HRESULT CSatellite::QueryVisibility(MODULATORARRAY*, DEMODULATORARRAY*, RANGEARRAY*) {
    return com::guarded([&] {
        module_lock lock;
        check_valid();
        throw not_implemented();
    });
}

// Returns the parts of the pools that fall into the range; slots already placed there are not
// subtracted. For a range from 150 to 260 and pools 100 to 200 and 200 to 300, the answer is 150
// to 200 and 200 to 260. Both comparisons are strict, so a pool that only touches the range, such
// as 260 to 300, adds nothing.
HRESULT CSatellite::QueryAllocatableBandwidth(RANGE* Range, RANGEARRAY* Allocatable) {
    return com::guarded([&] {
        module_lock lock;
        check_valid();
        if (!Range || !Allocatable)
            throw bad_pointer();
        std::vector<RANGE> found;
        for (CTransponder* transponder : m_transponders) {
            for (CPool* pool : transponder->pools()) {
                const RANGE& p = pool->range();
                if (p.Base < Range->Top && Range->Base < p.Top)
                    found.push_back(RANGE{std::max(p.Base, Range->Base), std::min(p.Top, Range->Top)});
            }
        }
        // Without a match the answer is a count of zero with null items, and the call still
        // succeeds.
        RANGEARRAY result{static_cast<UINT>(found.size()), nullptr};
        if (!found.empty()) {
            result.Items = task_array<RANGE>(found.size());
            std::copy(found.begin(), found.end(), result.Items);
        }
        *Allocatable = result;
    });
}

HRESULT CSatellite::FindCarrier(LONGLONG Frequency, ICarrier** ppCarrier) {
    return com::guarded([&]() -> HRESULT {
        module_lock lock;
        check_valid();
        if (!ppCarrier)
            throw bad_pointer();
        *ppCarrier = m_carrier_set.find_covering(Frequency);
        // Finding no carrier is an ordinary outcome: the result is null and E_FAIL is returned
        // without a throw.
        if (!*ppCarrier)
            return E_FAIL;
        (*ppCarrier)->AddRef();
        return S_OK;
    });
}

namespace {

allocation::frequency_range range_of(const RANGE& range) {
    return allocation::frequency_range{range.Base, range.Top};
}

// The satellite's transponders, pools and slots as the allocator reads them; a slot is named by its object.
allocation::allocation_space space_of(const std::vector<CTransponder*>& transponders) {
    // Everything is copied in list order and nothing is left out, so an index in the space is also
    // the index in the satellite's and transponder's own lists. pool_of relies on this when it
    // turns a placement back into a pool. The slot's address goes along so that the allocator can
    // recognise the old slot.
    allocation::allocation_space space;
    space.transponders.reserve(transponders.size());
    for (const CTransponder* t : transponders) {
        allocation::transponder_space ts{range_of(t->data().range), {}};
        ts.pools.reserve(t->pools().size());
        for (const CPool* p : t->pools()) {
            allocation::pool_space ps{range_of(p->range()), {}};
            ps.slots.reserve(p->slots().size());
            for (const CSlot* slot : p->slots())
                ps.slots.push_back(allocation::slot_space{
                    range_of(slot->range()), static_cast<allocation::slot_state>(slot->state()), slot});
            ts.pools.push_back(std::move(ps));
        }
        space.transponders.push_back(std::move(ts));
    }
    return space;
}

// The pool the allocator chose, or its refusal.
CPool* pool_of(const std::vector<CTransponder*>& transponders, const allocation::placement& chosen) {
    // A refusal has to be ruled out first, since the indexes are used without a bounds check.
    if (chosen.error != allocation::allocation_error::none)
        throw text_error(text::allocation_error_text(chosen.error));
    return transponders[chosen.pool.transponder]->pools()[chosen.pool.pool];
}

RANGE range_of(const KWS_SLOT_STATE& state) {
    allocation::frequency_range r = allocation::range_of_slot(state.Frequency, state.Bandwidth);
    return RANGE{r.base, r.top};
}

// Works for ISlot and IKwsSlot alike through the implicit conversion to the base. create_slot
// returns a pointer that only the pool's list holds, so the caller's reference is added here.
template <class I>
void hand_out(CSlot* slot, I** out) {
    *out = slot;
    (*out)->AddRef();
}

} // namespace

// Passes the allocator each pool's cached free ranges, so the slots need not be walked again for
// every request. An old slot only affects the choice: its range counts as free, but the slot
// itself stays in its pool and is not removed here. The pool and transponder lists must not change
// between the loop and the end of the call, as pointers and indexes into them are in use.
CSlot* CSatellite::allocate_best_fit(IKrxAllocator* allocator, std::int64_t minimum, std::int64_t maximum,
                                     const std::vector<RANGE>& visibility, const CSlot* old_slot) {
    std::vector<allocation::frequency_range> ranges;
    ranges.reserve(visibility.size());
    for (const RANGE& r : visibility)
        ranges.push_back(range_of(r));
    // Each pool's kept free ranges; the old slot's pool made without it, its range free for this request.
    std::vector<allocation::kept_pool> pools;
    // A deque, because pools keeps pointers to these elements: emplace_back on a deque leaves
    // existing elements where they are, while a vector could move them.
    std::deque<allocation::pool_free_ranges> without_old;
    for (std::size_t t = 0; t < m_transponders.size(); ++t) {
        const std::vector<CPool*>& list = m_transponders[t]->pools();
        for (std::size_t p = 0; p < list.size(); ++p) {
            const CPool* pool = list[p];
            const allocation::pool_free_ranges* free = &pool->free_ranges();
            if (old_slot &&
                std::find(pool->slots().begin(), pool->slots().end(), old_slot) != pool->slots().end()) {
                // The kept cache includes the old slot, so a separate one is made from the other
                // slots. In a pool from 0 to 100 with the old slot at 0 to 40 and another at 40 to
                // 60, the cache has 60 to 100 free, and this one has 0 to 40 as well.
                std::vector<allocation::frequency_range> slots;
                slots.reserve(pool->slots().size());
                for (const CSlot* slot : pool->slots())
                    if (slot != old_slot)
                        slots.push_back(range_of(slot->range()));
                free = &without_old.emplace_back();
                without_old.back().assign(range_of(pool->range()), slots);
            }
            pools.push_back({{t, p}, free});
        }
    }
    allocation::placement chosen =
        allocation::best_fit(pools, {minimum, maximum, ranges, old_slot},
                             {m_data.optimal_fit_threshold, m_data.minimum_fragment_size});
    return pool_of(m_transponders, chosen)
        ->create_slot(allocator, allocation_committed, RANGE{chosen.range.base, chosen.range.top});
}

// The caller names the exact range and the allocator decides whether it may be had and in which
// pool. Unlike the best fit this needs each slot with its state, so a full description of the
// lists is built. For a reservation, force and old_slot are not passed on and have no effect.
CSlot* CSatellite::allocate_specific(IKrxAllocator* allocator, const RANGE& range, bool reservation,
                                     bool force, const CSlot* old_slot) {
    allocation::allocation_space space = space_of(m_transponders);
    allocation::placement chosen =
        reservation ? allocation::reserve_specific(space, range_of(range))
                    : allocation::allocate_specific(space, range_of(range), force, old_slot);
    // The slot gets the range asked for; only the pool is taken from the placement. create_slot
    // tests the range against the pool's ends once more.
    return pool_of(m_transponders, chosen)
        ->create_slot(allocator, reservation ? allocation_reserved : allocation_committed, range);
}

HRESULT CSatellite::ReserveSpecificSlot(IKrxAllocator* Allocator, RANGE* Range, ISlot** ppSlot) {
    return com::guarded([&] {
        module_lock lock;
        check_valid();
        if (!Range || !ppSlot)
            throw bad_pointer();
        *ppSlot = nullptr;
        hand_out(allocate_specific(Allocator, *Range, true, false, nullptr), ppSlot);
    });
}

HRESULT CSatellite::AllocateSlot(IKrxAllocator* Allocator, LONGLONG Bandwidth, RANGEARRAY* Visibility,
                                 ISlot** ppSlot) {
    // A fixed bandwidth is a variable one whose minimum equals its maximum. Lock, attachment and
    // pointer tests are left to the call below.
    return AllocateVariableSlot(Allocator, Bandwidth, Bandwidth, Visibility, ppSlot);
}

HRESULT CSatellite::AllocateVariableSlot(IKrxAllocator* Allocator, LONGLONG minBandwidth,
                                         LONGLONG maxBandwidth, RANGEARRAY* Visibility, ISlot** ppSlot) {
    return com::guarded([&] {
        module_lock lock;
        check_valid();
        if (!Visibility || !ppSlot || (Visibility->Count && !Visibility->Items))
            throw bad_pointer();
        *ppSlot = nullptr;
        // With a count of zero the items may be null; adding zero to a null pointer is allowed in
        // C++ and yields an empty vector.
        std::vector<RANGE> visibility(Visibility->Items, Visibility->Items + Visibility->Count);
        hand_out(allocate_best_fit(Allocator, minBandwidth, maxBandwidth, visibility, nullptr), ppSlot);
    });
}

HRESULT CSatellite::AllocateSpecificSlot(IKrxAllocator* Allocator, RANGE* Range, LONG Force, ISlot** ppSlot) {
    return com::guarded([&] {
        module_lock lock;
        check_valid();
        if (!Range || !ppSlot)
            throw bad_pointer();
        *ppSlot = nullptr;
        hand_out(allocate_specific(Allocator, *Range, false, Force != 0, nullptr), ppSlot);
    });
}

// Starts with the modulator's map and narrows it by each demodulator's in turn, leaving the ranges
// common to all. If the modulator gives 0 to 100, a first demodulator 50 to 150 and a second 60 to
// 80, the map goes from 0 to 100 over 50 to 100 to 60 to 80. The resulting items are task memory
// that passes to the caller.
HRESULT CSatellite::CalcVisibility(IKwsModulator* Modulator, KWS_DEMODULATOR_ARRAY* Demodulators,
                                   KWS_FREQ_MAP* Visibility) {
    if (!Modulator || !Demodulators || !Visibility || (Demodulators->Count && !Demodulators->Items))
        return E_POINTER;
    // The sites answer without the module lock, so none is taken here either.
    krx::com::com_ptr<IKwsModemSite> site;
    if (HRESULT hr = Modulator->GetKwsModemSite(site.put()); FAILED(hr))
        return hr;
    if (!site)
        return E_UNEXPECTED;
    if (HRESULT hr = site->CalcVisibility(Visibility); FAILED(hr))
        return hr;
    for (UINT i = 0; i < Demodulators->Count; ++i) {
        krx::com::com_ptr<IKwsModemSite> other;
        if (!Demodulators->Items[i])
            return E_POINTER;
        if (HRESULT hr = Demodulators->Items[i]->GetKwsModemSite(other.put()); FAILED(hr))
            return hr;
        if (!other)
            return E_UNEXPECTED;
        KWS_FREQ_MAP heard{};
        if (HRESULT hr = other->CalcVisibility(&heard); FAILED(hr))
            return hr;
        std::vector<allocation::frequency_range> mine, theirs;
        for (UINT k = 0; k < Visibility->Count; ++k)
            mine.push_back({Visibility->Items[k].Base, Visibility->Items[k].Top});
        for (UINT k = 0; k < heard.Count; ++k)
            theirs.push_back({heard.Items[k].Base, heard.Items[k].Top});
        // The ranges were copied into theirs, so the site's array can go before the map is
        // rebuilt.
        CoTaskMemFree(heard.Items);
        const std::vector<allocation::frequency_range> common = allocation::intersect(mine, theirs);
        CoTaskMemFree(Visibility->Count ? Visibility->Items : nullptr);
        // Emptied before the allocation, so that running out of memory leaves an empty map and no
        // pointer to freed items.
        Visibility->Count = 0;
        Visibility->Items = nullptr;
        // No common range is not an error. The loop goes on, so the remaining demodulators are
        // still asked and a failure among them is still returned.
        if (common.empty())
            continue;
        Visibility->Items =
            static_cast<KWS_FREQ_RANGE*>(CoTaskMemAlloc(common.size() * sizeof(KWS_FREQ_RANGE)));
        if (!Visibility->Items)
            return E_OUTOFMEMORY;
        for (std::size_t k = 0; k < common.size(); ++k)
            Visibility->Items[k] = KWS_FREQ_RANGE{common[k].base, common[k].top};
        Visibility->Count = static_cast<UINT>(common.size());
    }
    return S_OK;
}

// The request's own range type is converted and the work left to allocate_best_fit. Old marks the
// slot whose range may be used again; freeing it is a separate step that does not happen here.
HRESULT CSatellite::AllocateSlot(KWS_SLOT_REQUEST* Request, IKwsSlot* Old, IKwsSlot** ppSlot) {
    if (!Request || !ppSlot || (Request->Visibility.Count && !Request->Visibility.Items))
        return E_POINTER;
    *ppSlot = nullptr;
    return com::guarded([&] {
        module_lock lock;
        check_valid();
        std::vector<RANGE> visibility;
        visibility.reserve(Request->Visibility.Count);
        for (UINT i = 0; i < Request->Visibility.Count; ++i)
            visibility.push_back(RANGE{Request->Visibility.Items[i].Base, Request->Visibility.Items[i].Top});
        hand_out(allocate_best_fit(Request->Allocator, Request->Minimum, Request->Maximum, visibility,
                                   CSlot::from(Old)),
                 ppSlot);
    });
}

HRESULT CSatellite::ReserveSpecificSlot(KWS_SLOT_STATE* State, IKwsSlot** ppSlot) {
    if (!State || !ppSlot)
        return E_POINTER;
    *ppSlot = nullptr;
    return com::guarded([&] {
        module_lock lock;
        check_valid();
        hand_out(allocate_specific(State->Allocator, range_of(*State), true, false, nullptr), ppSlot);
    });
}

HRESULT CSatellite::AllocateSpecificSlot(KWS_SLOT_STATE* State, LONG Force, IKwsSlot* Old,
                                         IKwsSlot** ppSlot) {
    if (!State || !ppSlot)
        return E_POINTER;
    *ppSlot = nullptr;
    return com::guarded([&] {
        module_lock lock;
        check_valid();
        // The state names its place by frequency and bandwidth, which range_of turns into the two
        // ends that allocate_specific works with.
        hand_out(allocate_specific(State->Allocator, range_of(*State), false, Force != 0, CSlot::from(Old)),
                 ppSlot);
    });
}

// Frees the slots that belong to this allocator in all pools, except the one passed in. Slots
// without an allocator are passed over.
HRESULT CSatellite::FreeAdditionalSlots(IKrxAllocator* Allocator, IKwsSlot* Slot) {
    if (!Allocator)
        return E_POINTER;
    return com::guarded([&] {
        module_lock lock;
        check_valid();
        const CSlot* kept = CSlot::from(Slot);
        // COM promises equal pointers for the same object only for its IUnknown, so owners are
        // compared by identity and not by interface pointer.
        const krx::com::com_ptr<IUnknown> owner = identity_of(Allocator);
        // Collected first and removed afterwards, because remove_slot erases from the very lists
        // these loops walk. The references keep the slots alive until the second loop is done.
        std::vector<krx::com::com_ptr<ISlot>> doomed;
        for (CTransponder* t : m_transponders)
            for (CPool* p : t->pools())
                for (CSlot* slot : p->slots())
                    if (slot != kept && slot->allocator() &&
                        identity_of(slot->allocator()).get() == owner.get())
                        doomed.emplace_back(static_cast<ISlot*>(slot));
        for (auto& slot : doomed) {
            CSlot* object = CSlot::from(slot.get());
            object->parent()->remove_slot(object);
        }
    });
}

HRESULT CSatellite::Destroy() {
    return com::guarded([&] {
        module_lock lock;
        check_valid();
        m_parent->remove_satellite(this);
    });
}

HRESULT CSatellite::GetClassID(CLSID* clsid) {
    if (!clsid)
        return E_FAIL;
    *clsid = CLSID_satellite;
    return S_OK;
}

// Contained objects are the antennas; transponders are not among them. No attachment test is made,
// here or in ContainedCount.
HRESULT CSatellite::EnumContained(IEnumUnknown** ppenum) {
    if (!ppenum)
        return E_POINTER;
    return com::guarded([&] {
        module_lock lock;
        return enumerate_as<IAntenna>(m_antennas, ppenum);
    });
}

HRESULT CSatellite::ContainedCount(LONG* pCount) {
    if (!pCount)
        return E_POINTER;
    module_lock lock;
    *pCount = static_cast<LONG>(m_antennas.size());
    return S_OK;
}

// The list takes over the references passed in, without adding its own. Only the new antennas need
// their pictures refreshed, as the plan itself does not change.
void CSatellite::adopt_antennas(std::vector<CAntenna*> antennas) {
    m_antennas.insert(m_antennas.end(), antennas.begin(), antennas.end());
    for (CAntenna* antenna : antennas)
        antenna->refresh_pictures();
}

// First half of a move between satellites. The antenna leaves the list without a Release, so the
// list's reference passes to the caller, who hands it on to take_antenna or has to release it.
void CSatellite::release_antenna(CAntenna* antenna) {
    auto it = std::find(m_antennas.begin(), m_antennas.end(), antenna);
    if (it == m_antennas.end())
        throw object_not_found("CSatellite", "CAntenna");
    m_antennas.erase(it);
}

// Second half of the move: the reference that release_antenna left with the caller becomes this
// list's, so none is added.
void CSatellite::take_antenna(CAntenna* antenna) {
    m_antennas.push_back(antenna);
    antenna->move_to(this);
}

void CSatellite::remove_antenna(CAntenna* antenna) {
    // Copied now, since the destroyed record is posted after the antenna has been taken apart.
    const antenna_data before = antenna->data();
    auto it = std::find(m_antennas.begin(), m_antennas.end(), antenna);
    if (it == m_antennas.end())
        throw object_not_found("CSatellite", "CAntenna");
    krx::com::com_ptr<ISatellite> self(this);
    // Keeps the antenna alive beyond the list's release below; the event holds a reference of its
    // own as well.
    krx::com::com_ptr<IAntenna> held(antenna);
    krx::com::com_ptr<IUnknown> self_unknown(static_cast<ISatellite*>(this));
    krx::com::com_ptr<IUnknown> item(static_cast<IAntenna*>(antenna));
    static_cast<IConnectionPointImpl<CSatellite, &IID_IContainerEvents>*>(this)->post<IContainerEvents>(
        [self_unknown, item](IContainerEvents* sink) {
            return sink->Removed(self_unknown.get(), item.get());
        });
    post_up<ISatelliteEvents, &IID_ISatelliteEvents>(this, [self, held](ISatelliteEvents* sink) {
        return sink->OnAntennaDestroyed(self.get(), held.get());
    });
    // The order matters: the stored key goes while the antenna still has its parent and binding,
    // its children are unloaded next, and only then is it unbound and detached.
    antenna->delete_key();
    antenna->unload_children();
    antenna->unbind();
    antenna->set_parent(nullptr);
    m_antennas.erase(std::find(m_antennas.begin(), m_antennas.end(), antenna));
    static_cast<IAntenna*>(antenna)->Release(); // the list's
    bandwidth::post(destroyed_record(before.view()), self.get(), nullptr);
}

bool CSatellite::holds_slots() const {
    return std::any_of(m_transponders.begin(), m_transponders.end(),
                       [](const CTransponder* t) { return t->holds_slots(); });
}

// The paths of the objects below are built on this one. Binding 3 gives Satellites\3 below the
// module key.
std::u16string CSatellite::key_path() const {
    return u"Satellites\\" + decimal_text(m_binding);
}

// Writes the satellite's own values only; antennas and transponders save themselves when they are
// created. Frequencies and the location are stored as text.
void CSatellite::save_values() const {
    krx::registry::_key key;
    krx::registry::open_module_key(key, u"%s", key_path().c_str());
    key.set_string(u"Name", m_data.name);
    key.set_string(u"Operator", m_data.operator_name);
    key.set_string(u"Contact", m_data.contact);
    key.set_value(u"TxRfCenter", text::frequency_text(m_data.tx_rf_center).c_str());
    key.set_value(u"Translation", text::frequency_text(m_data.translation).c_str());
    key.set_value(u"OptimalFitThreshold", text::frequency_text(m_data.optimal_fit_threshold).c_str());
    key.set_value(u"MinimumFragmentSize", text::frequency_text(m_data.minimum_fragment_size).c_str());
    key.set_value(u"Location", coordinates_text(m_data.location).c_str());
}

void CSatellite::remove_transponder(CTransponder* transponder) {
    auto it = std::find(m_transponders.begin(), m_transponders.end(), transponder);
    if (it == m_transponders.end())
        throw object_not_found("CSatellite", "CTransponder");
    // Tested before anything is announced or deleted, so a refused removal leaves the transponder,
    // its key and its listeners as they were.
    if (transponder->holds_slots())
        raise_active_slots();
    const transponder_data before = transponder->data();
    krx::com::com_ptr<ISatellite> self(this);
    krx::com::com_ptr<ITransponder> held(transponder);
    post_up<ISatelliteEvents, &IID_ISatelliteEvents>(this, [self, held](ISatelliteEvents* sink) {
        return sink->OnTransponderDestroyed(self.get(), held.get());
    });
    krx::registry::_key key;
    krx::registry::open_module_key(key);
    key.delete_key(transponder->key_path().c_str(), false);
    transponder->unload_children();
    transponder->unbind();
    transponder->set_parent(nullptr);
    m_transponders.erase(std::find(m_transponders.begin(), m_transponders.end(), transponder));
    // Runs after the erase so that the new plan no longer has the transponder.
    refresh_plan();
    static_cast<ITransponder*>(transponder)->Release(); // the list's
    bandwidth::post(destroyed_record(before.view()), self.get(), nullptr);
}

// To be called after any change to the satellite's translation, the transponder list or a
// transponder's range, translation or attenuation. The plan is built in full and then put in place
// by a single store, so a holder of the earlier plan keeps an unchanged one. The antennas follow
// after the store, so that pictures made from the plan get the new one.
void CSatellite::refresh_plan() {
    auto plan = std::make_shared<frequency_plan>();
    plan->translation = m_data.translation;
    plan->transponders.reserve(m_transponders.size());
    for (const CTransponder* t : m_transponders)
        plan->transponders.push_back(
            {{t->data().range.Base, t->data().range.Top}, t->data().translation, t->data().gain_attenuation});
    m_plan.store(std::move(plan));
    for (CAntenna* antenna : m_antennas)
        antenna->refresh_pictures();
}

// Takes the tree down from the leaves: each child unloads its own children before it is unbound,
// detached and released. In contrast to the remove methods, nothing is announced here and no
// stored key is deleted.
void CSatellite::unload_children() {
    bag().unload();
    std::vector<CAntenna*> antennas;
    antennas.swap(m_antennas);
    for (CAntenna* antenna : antennas) {
        antenna->unload_children();
        antenna->unbind();
        antenna->set_parent(nullptr);
        static_cast<IAntenna*>(antenna)->Release();
    }
    std::vector<CTransponder*> transponders;
    transponders.swap(m_transponders);
    // Both lists are empty by now, so this stores a plan without transponders and has no antenna
    // left to refresh.
    refresh_plan();
    for (CTransponder* transponder : transponders) {
        transponder->unload_children();
        transponder->unbind();
        transponder->set_parent(nullptr);
        static_cast<ITransponder*>(transponder)->Release();
    }
}

} // namespace bandwidth
