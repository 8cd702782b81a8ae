/*
 * Implements one slot of a pool: a frequency range held by an allocator, either reserved or
 * committed, and stored below the pool's key. Most entry points take the module lock and check
 * that the slot is still attached before they touch its state. Reallocation is handed up to the
 * satellite, and removal to the pool. A reserved slot becomes committed through commit, which
 * refuses while another slot overlaps; purge can be called before it to have other allocators free
 * their committed slots in the way. The allocator is saved as a moniker's text, and bind_allocator
 * turns the moniker back into a live pointer.
 */
#include "slot.h"

#include "inventory_store.h"
#include "manager.h"
#include "pool.h"
#include "satellite.h"
#include "transponder.h"
#include "value_text.h"

#include <modulekit/module_path.h>
#include <modulekit/registry_key.h>
#include <win/moniker.h>

#include <algorithm>

namespace bandwidth {

// Finds the object behind an interface pointer by asking for ISlotInternal, which only this
// module's slots are expected to answer. Null or a foreign object gives nullptr. The result is
// borrowed: it is valid only while the caller holds its own reference.
CSlot* CSlot::from(IUnknown* slot) {
    if (!slot)
        return nullptr;
    krx::com::com_ptr<ISlotInternal> internal;
    if (FAILED(slot->QueryInterface(IID_ISlotInternal, internal.put_void())) || !internal)
        return nullptr;
    CSlot* object = nullptr;
    internal->GetSlot(&object);
    if (object)
        static_cast<ISlot*>(object)->Release(); // kept alive by the caller's reference
    return object;
}

void CSlot::check_valid() const {
    if (!attached())
        throw invalid_object("Slot", range_text(m_range));
}

// Only fills the members; nothing reaches the registry until save_values runs.
void CSlot::set(const RANGE& range, IKrxAllocator* allocator, IMoniker* allocator_moniker,
                std::uint8_t state) {
    m_range = range;
    m_allocator = allocator;
    m_allocator_moniker = allocator_moniker;
    m_allocation = state;
}

HRESULT CSlot::GetMoniker(IMoniker** moniker) {
    return make_moniker(&ICreateBandwidthMoniker::CreateSlotMoniker, binding(), moniker);
}

HRESULT CSlot::GetParent(IPool** ppPool) {
    return get_parent(ppPool);
}

HRESULT CSlot::ReadData(SLOTDATA* Data) {
    return com::guarded([&] {
        module_lock lock;
        check_valid();
        if (!Data)
            throw bad_pointer();
        *Data = SLOTDATA{m_range, m_allocator.get(), m_allocation};
        // The structure carries a raw pointer, so the reference added here belongs to the caller,
        // who must release it.
        if (Data->Allocator)
            Data->Allocator->AddRef();
    });
}

// Takes no lock and makes no check of its own, so the caller does both first, as ReadState does.
// The caller ends up owning two references: the allocator's, if there is one, and the slot's.
void CSlot::read_state(SLOTSTATE& state) {
    state.Data = SLOTDATA{m_range, m_allocator.get(), m_allocation};
    if (state.Data.Allocator)
        state.Data.Allocator->AddRef();
    state.Object = static_cast<IMonikerSource*>(this);
    state.Object->AddRef();
}

// Writes exactly one state, whatever number is passed first.
HRESULT CSlot::ReadState(UINT, SLOTSTATE* State) {
    return com::guarded([&] {
        module_lock lock;
        check_valid();
        if (!State)
            throw bad_pointer();
        read_state(*State);
    });
}

// A fixed bandwidth is the variable case with equal limits: 500 is asked for as at least 500 and
// at most 500.
HRESULT CSlot::Reallocate(IKrxAllocator* Allocator, LONGLONG Bandwidth, RANGEARRAY* Visibility,
                          ISlot** ppSlot) {
    return ReallocateVariable(Allocator, Bandwidth, Bandwidth, Visibility, ppSlot);
}

HRESULT CSlot::ReallocateVariable(IKrxAllocator* Allocator, LONGLONG minBandwidth, LONGLONG maxBandwidth,
                                  RANGEARRAY* Visibility, ISlot** ppSlot) {
    return com::guarded([&] {
        module_lock lock;
        check_valid();
        // Null Items is accepted when Count is 0; the visibility list is then empty.
        if (!ppSlot || !Visibility || (Visibility->Count && !Visibility->Items))
            throw bad_pointer();
        *ppSlot = nullptr;
        std::vector<RANGE> visibility(Visibility->Items, Visibility->Items + Visibility->Count);
        // The way up runs from pool to transponder to satellite, so the new slot need not land in
        // the same pool. Passing this tells the satellite which slot is being reallocated.
        CSatellite* satellite = m_parent->parent()->parent();
        CSlot* made = satellite->allocate_best_fit(Allocator, minBandwidth, maxBandwidth, visibility, this);
        *ppSlot = made;
        (*ppSlot)->AddRef();
    });
}

HRESULT CSlot::ReallocateSpecific(IKrxAllocator* Allocator, RANGE* Range, ISlot** ppSlot) {
    return com::guarded([&] {
        module_lock lock;
        check_valid();
        if (!ppSlot || !Range)
            throw bad_pointer();
        *ppSlot = nullptr;
        CSatellite* satellite = m_parent->parent()->parent();
        CSlot* made = satellite->allocate_specific(Allocator, *Range, false, false, this);
        *ppSlot = made;
        (*ppSlot)->AddRef();
    });
}

HRESULT CSlot::commit(IKrxAllocator* allocator) {
    return com::guarded([&] {
        module_lock lock;
        check_valid();
        if (m_allocation != allocation_reserved)
            throw text_error(text::not_reserved_text);
        // Identity is decided by comparing interface pointers, so the allocator must pass the same
        // pointer the slot holds.
        if (allocator != m_allocator.get())
            throw text_error(text::only_original_allocator_text);
        // Any overlapping slot of the pool blocks the commit, whatever its state or allocator. So
        // a purge alone may not be enough: it leaves reserved slots and this allocator's own
        // committed ones in place.
        for (CSlot* other : m_parent->slots())
            if (other != this &&
                allocation::overlaps({other->range().Base, other->range().Top}, {m_range.Base, m_range.Top}))
                throw text_error(text::cannot_commit_now_text);
        m_allocation = allocation_committed;
        save_values();
    });
}

HRESULT CSlot::purge() {
    return com::guarded([&]() -> HRESULT {
        {
            module_lock lock;
            check_valid();
            m_parent->check_valid();
        }
        // Each round frees one slot and then searches from the start, because the pool's list may
        // have changed while the lock was released. With this slot at 100 to 200, a committed slot
        // of another allocator at 150 to 250 is picked; when no such slot is left, the result is
        // S_OK.
        for (;;) {
            // The owner is found under the module lock and called without it: its Free takes the locks of
            // its own module and may come back to this one from another thread.
            krx::com::com_ptr<IKrxAllocated> allocated;
            krx::com::com_ptr<IKrxAllocator> owner;
            CSlot* found = nullptr;
            {
                module_lock lock;
                if (!attached())
                    return S_OK; // freed meanwhile by an owner's Free
                for (CSlot* other : m_parent->slots()) {
                    // The allocator test also keeps this slot from finding itself.
                    if (other->state() == allocation_committed && other->allocator() != m_allocator.get() &&
                        allocation::overlaps({other->range().Base, other->range().Top},
                                             {m_range.Base, m_range.Top})) {
                        found = other;
                        break;
                    }
                }
                if (!found)
                    return S_OK;
                // This reference keeps the found slot alive once the lock is released, so the
                // pointer comparison after Free cannot meet a different object at the same
                // address.
                allocated = krx::com::com_ptr<IKrxAllocated>(found);
                com::check(allocated->GetAllocator(owner.put()));
                if (!owner)
                    return E_POINTER;
            }
            // A failure from the owner ends the purge; slots freed in earlier rounds stay freed.
            com::check(owner->Free(allocated.get()));
            // The owner promised to let it go; one that keeps it would be asked again for ever.
            module_lock lock;
            // attached is tested first because Free may have detached this slot too, and m_parent
            // is only used while it is attached.
            if (attached() && found->parent() == m_parent &&
                std::find(m_parent->slots().begin(), m_parent->slots().end(), found) !=
                    m_parent->slots().end())
                throw generic_error(u"The allocator reported the slot freed but kept it.");
        }
    });
}

HRESULT CSlot::free() {
    return com::guarded([&] {
        module_lock lock;
        check_valid();
        m_parent->remove_slot(this);
    });
}

// Gives the gain at from minus the gain at the slot's centre. For a slot of 100 to 200 the centre
// is 150; with 5 at from and 3 at 150 the result is 2.
HRESULT CSlot::CalcGainAttenuation(LONGLONG from, SHORT* pPower) {
    return com::guarded([&] {
        module_lock lock;
        check_valid();
        if (!pPower)
            throw bad_pointer();
        CTransponder* own = m_parent->parent();
        CSatellite* satellite = own ? own->parent() : nullptr;
        if (!satellite)
            m_parent->check_valid();
        auto gain = [&](std::int64_t f) -> std::int16_t {
            auto holds = [f](const CTransponder* t) {
                // The top is exclusive, so a frequency on the border of two adjoining transponders
                // belongs to the upper one.
                return t->data().range.Base <= f && f < t->data().range.Top;
            };
            // The slot's own transponder goes first, so it wins where ranges overlap; a frequency
            // that no transponder holds raises an error.
            if (holds(own))
                return own->data().gain_attenuation;
            for (const CTransponder* t : satellite->transponders())
                if (holds(t))
                    return t->data().gain_attenuation;
            throw text_error(text::no_transponder_text);
        };
        const std::int64_t centre = (m_range.Base + m_range.Top) / 2;
        *pPower = static_cast<SHORT>(gain(from) - gain(centre));
    });
}

// Reports centre and width instead of the two ends: 100 to 200 becomes 150 and 100. It does not
// require the slot to be attached.
HRESULT CSlot::GetKwsSlotState(KWS_SLOT_STATE* State) {
    return com::guarded([&] {
        module_lock lock;
        if (!State)
            throw bad_pointer();
        *State = KWS_SLOT_STATE{(m_range.Base + m_range.Top) / 2,
                                static_cast<INT>(m_range.Top - m_range.Base), m_allocator.get()};
        if (State->Allocator)
            State->Allocator->AddRef();
    });
}

// Both answers are success codes, so callers must compare with S_OK; a reserved slot gives
// S_FALSE.
HRESULT CSlot::IsAllocated() {
    module_lock lock;
    return m_allocation == allocation_committed ? S_OK : S_FALSE;
}

// S_OK can come with a null allocator, which is why purge tests the pointer as well as the result.
HRESULT CSlot::GetAllocator(IKrxAllocator** ppAllocator) {
    if (!ppAllocator)
        return E_POINTER;
    module_lock lock;
    *ppAllocator = m_allocator.get();
    if (*ppAllocator)
        (*ppAllocator)->AddRef();
    return S_OK;
}

HRESULT CSlot::GetClassID(CLSID* clsid) {
    if (!clsid)
        return E_FAIL;
    *clsid = CLSID_Slot;
    return S_OK;
}

HRESULT CSlot::GetSlot(CSlot** slot) {
    if (!slot)
        return E_POINTER;
    *slot = this;
    // Counted through ISlot, the same interface from uses for its matching Release.
    static_cast<ISlot*>(this)->AddRef();
    return S_OK;
}

// Binding 3 gives the pool's path followed by \Slots\3.
std::u16string CSlot::key_path() const {
    return m_parent->key_path() + u"\\Slots\\" + decimal_text(m_binding);
}

void CSlot::save_values() const {
    krx::registry::_key key;
    krx::registry::open_module_key(key, u"%s", key_path().c_str());
    key.set_value(u"Range", range_text(m_range).c_str());
    // A pointer means nothing after a restart, so the moniker's text is stored in its place.
    key.set_value(u"Allocator", link_text(m_allocator_moniker.get()).c_str());
    key.set_value(u"Allocation", allocation_text(m_allocation).c_str());
}

// Needs the moniker that set stored. Binding goes into a local first, so a failure leaves
// m_allocator as it was.
void CSlot::bind_allocator(IBindCtx* bind_context) {
    if (!m_allocator_moniker)
        com::raise(E_UNEXPECTED, nullptr);
    krx::com::com_ptr<IKrxAllocator> bound;
    com::check(m_allocator_moniker->BindToObject(bind_context, nullptr, IID_IKrxAllocator, bound.put_void()));
    m_allocator = bound;
}

} // namespace bandwidth
