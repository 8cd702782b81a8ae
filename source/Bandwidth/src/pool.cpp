/*
 * Keeps one band and the ordered list of slots placed in it, with one counted reference per slot.
 * New slots come in through create_slot and leave through remove_slot, which keep the list, the
 * registry and the listeners in step; neither takes the module lock, so the caller must hold it.
 * The free ranges are a cache over the band and the list, and its entries go by list position, so
 * a change to either must adjust the cache or mark it stale.
 */
#include "pool.h"

#include "manager.h"
#include "satellite.h"
#include "slot.h"
#include "transponder.h"
#include "value_text.h"

#include <bandwidth/database_record.h>
#include <modulekit/module_path.h>
#include <modulekit/moniker.h>
#include <modulekit/registry_key.h>

#include <algorithm>

namespace bandwidth {

// The slots lose their parent under the lock, so none is left pointing at the dying pool. The
// releases wait until the lock is gone, because a last release runs the slot's own teardown.
void CPool::FinalRelease() {
    std::vector<CSlot*> left;
    {
        module_lock lock;
        left.swap(m_slots);
        m_free_current = false;
        for (CSlot* slot : left)
            slot->set_parent(nullptr);
    }
    for (CSlot* slot : left)
        static_cast<ISlot*>(slot)->Release();
}

void CPool::check_valid() const {
    if (!attached())
        throw invalid_object("Pool", range_text(m_range));
}

HRESULT CPool::GetMoniker(IMoniker** moniker) {
    return make_moniker(&ICreateBandwidthMoniker::CreatePoolMoniker, binding(), moniker);
}

HRESULT CPool::GetParent(ITransponder** ppTransponder) {
    return get_parent(ppTransponder);
}

HRESULT CPool::ReadData(POOLDATA* Data) {
    return com::guarded([&] {
        module_lock lock;
        check_valid();
        if (!Data)
            throw bad_pointer();
        Data->RANGE = m_range;
    });
}

HRESULT CPool::WriteData(POOLDATA* Data) {
    return com::guarded([&] {
        module_lock lock;
        check_valid();
        if (!Data)
            throw bad_pointer();
        // The change record needs both states, so the earlier range is copied before the
        // assignment.
        const POOLDATA before{m_range};
        m_range = Data->RANGE;
        m_free_current = false;
        bandwidth::post(changed_record(before, POOLDATA{m_range}), static_cast<IPool*>(this), nullptr);
        save_values();
        krx::com::com_ptr<IPool> self(this);
        // The event holds its own reference and a copy of the data, so it does not depend on the
        // caller's buffer. Each sink gets a fresh copy, because OnDataChanged takes a pointer it
        // could write through.
        post_up<IPoolEvents, &IID_IPoolEvents>(this, [self, data = *Data](IPoolEvents* sink) {
            POOLDATA copy = data;
            return sink->OnDataChanged(self.get(), &copy);
        });
    });
}

// The count is filled at any depth, the items only when depth is not zero: with three slots, depth
// 0 gives Count 3 and null Items. The result is assigned last, so a throw leaves the caller's
// state as it was.
void CPool::read_state(UINT depth, POOLSTATE& state) {
    POOLSTATE filled{};
    filled.Data.RANGE = m_range;
    filled.Slots.Count = static_cast<UINT>(m_slots.size());
    if (depth && !m_slots.empty()) {
        filled.Slots.Items = task_array<SLOTSTATE>(m_slots.size());
        for (std::size_t i = 0; i < m_slots.size(); ++i)
            m_slots[i]->read_state(filled.Slots.Items[i]);
    }
    filled.Object = static_cast<IPool*>(this);
    filled.Object->AddRef();
    state = filled;
}

HRESULT CPool::ReadState(UINT depth, POOLSTATE* State) {
    return read_state_to(depth, State);
}

HRESULT CPool::EnumSlots(IEnumUnknown** enumeration) {
    return com::guarded([&] {
        module_lock lock;
        check_valid();
        if (!enumeration)
            throw bad_pointer();
        return enumerate_as<ISlot>(m_slots, enumeration);
    });
}

HRESULT CPool::Destroy() {
    return com::guarded([&] {
        module_lock lock;
        check_valid();
        m_parent->remove_pool(this);
    });
}

HRESULT CPool::GetClassID(CLSID* clsid) {
    if (!clsid)
        return E_FAIL;
    *clsid = CLSID_pool;
    return S_OK;
}

// Goes through the parent, so the path has to be taken before the pool is detached.
std::u16string CPool::key_path() const {
    return m_parent->key_path() + u"\\Pools\\" + decimal_text(m_binding);
}

void CPool::save_values() const {
    krx::registry::_key key;
    krx::registry::open_module_key(key, u"%s", key_path().c_str());
    key.set_value(u"Range", range_text(m_range).c_str());
}

void CPool::unload_children() {
    bag().unload();
    std::vector<CSlot*> slots;
    slots.swap(m_slots);
    m_free_current = false;
    for (CSlot* slot : slots) {
        slot->unbind();
        slot->set_parent(nullptr);
        static_cast<ISlot*>(slot)->Release();
    }
}

// Both ends must lie within the pool, touching allowed: in a pool from 100 to 200, a slot from 150
// to 200 passes and one from 150 to 210 is refused. Overlap with other slots is not tested here;
// the satellite asks the allocator for a place first. The returned pointer carries no reference
// for the caller.
CSlot* CPool::create_slot(IKrxAllocator* allocator, std::uint8_t state, const RANGE& range) {
    if (range.Top < range.Base)
        throw text_error(text::invalid_range_text({range.Base, range.Top}));
    if (range.Base < m_range.Base || range.Top > m_range.Top)
        throw text_error(text::outside_pool_text({range.Base, range.Top}, {m_range.Base, m_range.Top}));
    // The owner's moniker first, so that a failure leaves nothing behind.
    krx::com::com_ptr<IMoniker> allocator_moniker;
    if (allocator) {
        if (HRESULT hr = krx::get_moniker(allocator, allocator_moniker.put()); FAILED(hr))
            com::raise(hr, nullptr);
    }
    CComObject<CSlot>* made = nullptr;
    if (HRESULT hr = CComObject<CSlot>::CreateInstance(&made); FAILED(hr))
        com::raise(hr, nullptr);
    // CreateInstance hands the object over with a count of zero, so this takes the first reference
    // and frees the object on an early exit.
    krx::com::com_ptr<ISlot> held(made);
    made->set_parent(this);
    try {
        made->bind_new();
    } catch (...) {
        made->set_parent(nullptr);
        throw;
    }
    made->set(range, allocator, allocator_moniker.get(), state);
    m_slots.push_back(made);
    held.get()->AddRef(); // the list's
    try {
        made->save_values();
    } catch (...) {
        m_slots.pop_back();
        made->unbind();
        made->set_parent(nullptr);
        static_cast<ISlot*>(made)->Release();
        try {
            krx::registry::_key key;
            // The path starts from the pool's own, as the slot has lost its parent by now. An
            // error in this clean-up is swallowed so that the failed save is what the caller hears
            // of.
            krx::registry::open_module_key(key);
            key.delete_key((key_path() + u"\\Slots\\" + decimal_text(made->binding())).c_str(), false);
        } catch (const error&) {
        }
        throw;
    }
    // The cache learns of the slot only after the save, so the rollback above need not touch it.
    if (m_free_current)
        m_free.append({range.Base, range.Top});
    krx::com::com_ptr<IPool> self(this);
    post_up<IPoolEvents, &IID_IPoolEvents>(
        this, [self, held](IPoolEvents* sink) { return sink->OnSlotCreated(self.get(), held.get()); });
    return made;
}

void CPool::remove_slot(CSlot* slot) {
    auto it = std::find(m_slots.begin(), m_slots.end(), slot);
    if (it == m_slots.end())
        com::raise(E_UNEXPECTED, nullptr);
    krx::com::com_ptr<IPool> self(this);
    krx::com::com_ptr<ISlot> held(slot);
    post_up<IPoolEvents, &IID_IPoolEvents>(
        this, [self, held](IPoolEvents* sink) { return sink->OnSlotDestroyed(self.get(), held.get()); });
    // The key goes while the slot still has its parent and binding.
    krx::registry::_key key;
    krx::registry::open_module_key(key);
    key.delete_key(slot->key_path().c_str(), false);
    slot->unbind();
    slot->set_parent(nullptr);
    const auto place = std::find(m_slots.begin(), m_slots.end(), slot);
    // The position is worked out before the list closes the gap, since the erase invalidates the
    // iterator.
    if (m_free_current)
        m_free.erase(static_cast<std::size_t>(place - m_slots.begin()));
    m_slots.erase(place);
    static_cast<ISlot*>(slot)->Release(); // the list's
}

void CPool::bind_slots(IBindCtx* bind_context) {
    // The index moves on only after a success. If the second of three slots fails at i = 1,
    // erasing it brings the third to index 1, and the next pass binds that one.
    for (std::size_t i = 0; i < m_slots.size();) {
        CSlot* slot = m_slots[i];
        try {
            slot->bind_allocator(bind_context);
            ++i;
        } catch (const error&) {
            // Kept aside, unreachable, so that a save writes it back.
            CBandwidthManager::instance()->keep_aside(static_cast<ISlot*>(slot), static_cast<IPool*>(this));
            m_slots.erase(m_slots.begin() + static_cast<std::ptrdiff_t>(i));
            if (m_free_current)
                m_free.erase(i);
            static_cast<ISlot*>(slot)->Release();
        }
    }
}

const allocation::pool_free_ranges& CPool::free_ranges() const {
    if (!m_free_current) {
        // Handed over in list order, which the later append and erase by position rely on.
        std::vector<allocation::frequency_range> slots;
        slots.reserve(m_slots.size());
        for (const CSlot* slot : m_slots)
            slots.push_back({slot->range().Base, slot->range().Top});
        m_free.assign({m_range.Base, m_range.Top}, slots);
        m_free_current = true;
    }
    return m_free;
}

void CPool::unbind_slots() {
    for (CSlot* slot : m_slots)
        slot->unbind_allocator();
}

} // namespace bandwidth
