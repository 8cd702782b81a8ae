// A pool: a band of a transponder inside which the allocator places slots.
#pragma once

#include "inventory.h"
#include "properties_impl.h"

#include <bandwidth/slot_allocator.h>
#include <modulekit/server_interfaces.h>

#include <vector>

namespace bandwidth {

class CPool : public CComObjectRootGlobalCS,
              public tree_node<CPool, CTransponder>,
              public IConnectionPointContainerImpl<CPool>,
              public IConnectionPointImpl<CPool, &IID_IPoolEvents>,
              public IConnectionPointImpl<CPool, &IID_IPropertiesEvents>,
              public IConnectionPointImpl<CPool, &IID_ISlotEvents>,
              public IMonikerSource,
              public IPool,
              public IPersist,
              public forwarded_services,
              public properties_impl<CPool> {
public:
    BEGIN_COM_MAP(CPool)
    COM_INTERFACE_ENTRY(IMonikerSource)
    COM_INTERFACE_ENTRY(IConnectionPointContainer)
    COM_INTERFACE_ENTRY(IPool)
    COM_INTERFACE_ENTRY(IPersist)
    COM_INTERFACE_ENTRY(IProperties)
    COM_INTERFACE_ENTRY(IServiceProvider)
    END_COM_MAP()

    BEGIN_CONNECTION_POINT_MAP(CPool)
    CONNECTION_POINT_ENTRY(IID_IPoolEvents)
    CONNECTION_POINT_ENTRY(IID_IPropertiesEvents)
    CONNECTION_POINT_ENTRY(IID_ISlotEvents)
    END_CONNECTION_POINT_MAP()

    void FinalRelease();

    HRESULT GetMoniker(IMoniker** moniker) override;

    // IPool
    HRESULT GetParent(ITransponder** ppTransponder) override;
    HRESULT ReadData(POOLDATA* Data) override;
    HRESULT WriteData(POOLDATA* Data) override;
    HRESULT ReadState(UINT depth, POOLSTATE* State) override;
    HRESULT EnumSlots(IEnumUnknown** enumeration) override;
    HRESULT Destroy() override;

    HRESULT GetClassID(CLSID* clsid) override;

    void check_valid() const;
    const RANGE& range() const { return m_range; }
    void set_range(const RANGE& range) {
        m_range = range;
        m_free_current = false;
    }
    const std::vector<CSlot*>& slots() const { return m_slots; }
    // Loaded slots, appended in order; the list takes the references passed.
    void adopt(std::vector<CSlot*> slots) {
        m_slots.insert(m_slots.end(), slots.begin(), slots.end());
        m_free_current = false;
    }
    // The free ranges of the pool's range and list, kept as slots are created and removed and made again
    // after any other change; under the module lock.
    const allocation::pool_free_ranges& free_ranges() const;
    bool holds_slots() const { return !m_slots.empty(); }
    void save_values() const;
    std::u16string key_path() const;
    // Empties the own property bag, then lets the subtree go.
    void unload_children();
    void read_state(UINT depth, POOLSTATE& state);
    // A new slot at the end of the list (which holds its reference), bound, saved and announced. Nothing is
    // left of it when a step fails.
    CSlot* create_slot(IKrxAllocator* allocator, std::uint8_t state, const RANGE& range);
    // Takes a slot out (its Free): announced, key deleted, unbound, unlinked, released by the list.
    void remove_slot(CSlot* slot);
    // The slots whose allocator does not bind again, taken out of the list and kept aside.
    void bind_slots(IBindCtx* bind_context);
    void unbind_slots();

private:
    RANGE m_range{0, 0};
    std::vector<CSlot*> m_slots; // one reference each
    mutable allocation::pool_free_ranges m_free;
    mutable bool m_free_current = false; // m_free follows m_range and m_slots
};

} // namespace bandwidth
