// A frequency slot: a range of one pool held by one allocator, with its allocation state. ISlot and IKwsSlot
// share method names with different rules for a null allocator, so each is answered by its own face.
#pragma once

#include "inventory.h"

#include <modulekit/server_interfaces.h>

namespace bandwidth {

// {5BFB4891-A3FC-484D-A752-B7AF50F40D5E}: hands out the slot object behind a slot interface of this module.
inline constexpr IID IID_ISlotInternal = {
    0x5BFB4891, 0xA3FC, 0x484D, {0xA7, 0x52, 0xB7, 0xAF, 0x50, 0xF4, 0x0D, 0x5E}};
struct ISlotInternal : IUnknown {
    virtual HRESULT GetSlot(CSlot** slot) = 0;

protected:
    ~ISlotInternal() = default;
};

// The allocation states.
enum allocation_state : std::uint8_t {
    allocation_free = 0,
    allocation_reserved = 1,
    allocation_committed = 2
};

} // namespace bandwidth

KRX_UUID(bandwidth::ISlotInternal, bandwidth::IID_ISlotInternal)

namespace bandwidth {

namespace detail {

class slot_face : public ISlot {
public:
    HRESULT Commit(IKrxAllocator* Allocator) final { return commit(Allocator); }
    HRESULT Purge() final { return purge(); }
    HRESULT Free(IKrxAllocator*) final { return free(); }

    virtual HRESULT commit(IKrxAllocator* allocator) = 0;
    virtual HRESULT purge() = 0;
    virtual HRESULT free() = 0;

protected:
    ~slot_face() = default;
};

class kws_slot_face : public IKwsSlot {
public:
    HRESULT Commit(IKrxAllocator* pAllocator) final {
        return pAllocator ? as_slot()->commit(pAllocator) : E_POINTER;
    }
    HRESULT Purge() final { return as_slot()->purge(); }
    HRESULT Free(IKrxAllocator* pAllocator) final { return pAllocator ? as_slot()->free() : E_POINTER; }

    virtual slot_face* as_slot() = 0;

protected:
    ~kws_slot_face() = default;
};

} // namespace detail

class CSlot : public CComObjectRootGlobalCS,
              public tree_node<CSlot, CPool>,
              public IMonikerSource,
              public IConnectionPointContainerImpl<CSlot>,
              public IConnectionPointImpl<CSlot, &IID_ISlotEvents>,
              public detail::slot_face,
              public IPersist,
              public forwarded_services,
              public ISlotInternal,
              public detail::kws_slot_face,
              public IKrxAllocated {
public:
    BEGIN_COM_MAP(CSlot)
    COM_INTERFACE_ENTRY(IMonikerSource)
    COM_INTERFACE_ENTRY(IConnectionPointContainer)
    COM_INTERFACE_ENTRY(ISlot)
    COM_INTERFACE_ENTRY(IPersist)
    COM_INTERFACE_ENTRY(IServiceProvider)
    COM_INTERFACE_ENTRY(ISlotInternal)
    COM_INTERFACE_ENTRY(IKwsSlot)
    COM_INTERFACE_ENTRY(IKrxAllocated)
    END_COM_MAP()

    BEGIN_CONNECTION_POINT_MAP(CSlot)
    CONNECTION_POINT_ENTRY(IID_ISlotEvents)
    END_CONNECTION_POINT_MAP()

    HRESULT GetMoniker(IMoniker** moniker) override;

    // ISlot
    HRESULT GetParent(IPool** ppPool) override;
    HRESULT ReadData(SLOTDATA* Data) override;
    HRESULT ReadState(UINT depth, SLOTSTATE* State) override;
    HRESULT Reallocate(IKrxAllocator* Allocator, LONGLONG Bandwidth, RANGEARRAY* Visibility,
                       ISlot** ppSlot) override;
    HRESULT ReallocateVariable(IKrxAllocator* Allocator, LONGLONG minBandwidth, LONGLONG maxBandwidth,
                               RANGEARRAY* Visibility, ISlot** ppSlot) override;
    HRESULT ReallocateSpecific(IKrxAllocator* Allocator, RANGE* Range, ISlot** ppSlot) override;
    HRESULT CalcGainAttenuation(LONGLONG from, SHORT* pPower) override;

    // IKwsSlot
    HRESULT GetKwsSlotState(KWS_SLOT_STATE* State) override;

    // IKrxAllocated
    HRESULT IsAllocated() override;
    HRESULT GetAllocator(IKrxAllocator** ppAllocator) override;

    HRESULT GetClassID(CLSID* clsid) override;
    HRESULT GetSlot(CSlot** slot) override;

    HRESULT commit(IKrxAllocator* allocator) override;
    HRESULT purge() override;
    HRESULT free() override;
    detail::slot_face* as_slot() override { return this; }

    // The slot object behind a slot interface of this module, or null.
    static CSlot* from(IUnknown* slot);

    void check_valid() const;
    const RANGE& range() const { return m_range; }
    std::uint8_t state() const { return m_allocation; }
    IKrxAllocator* allocator() const { return m_allocator.get(); }
    IMoniker* allocator_moniker() const { return m_allocator_moniker.get(); }
    void set(const RANGE& range, IKrxAllocator* allocator, IMoniker* allocator_moniker, std::uint8_t state);
    // Pools\<pool>\Slots\<binding>
    std::u16string key_path() const;
    void save_values() const;
    // Binds the allocator again from its moniker; an error when it has none or it does not bind.
    void bind_allocator(IBindCtx* bind_context);
    // Releases the allocator; the moniker stays.
    void unbind_allocator() { m_allocator = nullptr; }
    void read_state(SLOTSTATE& state);

private:
    RANGE m_range{0, 0};
    krx::com::com_ptr<IKrxAllocator> m_allocator;
    krx::com::com_ptr<IMoniker> m_allocator_moniker;
    std::uint8_t m_allocation = allocation_free;
};

} // namespace bandwidth
