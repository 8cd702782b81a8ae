// The allocation links of an RT3180 modem (AllocatedTo, ReservedFor) and the allocation state machine over
// them: free -> reserved (reserve) -> allocated (allocate_reserved), free -> allocated (allocate),
// allocated -> free (free). "This allocator" compares COM identities, so a link bound again after a restart
// matches another pointer of the same object. A link holds the allocator's IKrxAllocator pointer as an
// IUnknown; the faces that hand it out query it again.
#pragma once

#include <krx/com/ptr.h>
#include <win/moniker.h>
#include <win/unknwn.h>

#include <string>
#include <string_view>

namespace pel::rt3180 {

class allocation_link {
public:
    // Neither an allocator nor a moniker.
    bool empty() const noexcept { return !m_object && !m_moniker; }
    // True when the live allocator is the same COM object as allocator.
    bool holds(IUnknown* allocator) const noexcept;
    IUnknown* allocator() const noexcept { return m_object.get(); }

    // Holds the allocator and drops the cached moniker.
    void set(IUnknown* allocator) noexcept;
    void clear() noexcept;

    // The display name of the moniker, asked from the allocator's IMonikerSource the first time and cached;
    // empty when there is neither.
    std::u16string display_name();
    // A stored display name: the moniker alone, no allocator; empty text for none. A text that does not
    // parse is traced and leaves the link empty.
    void load(std::u16string_view text);

    // The manager's Bind: with a moniker, the allocator it binds to (IKrxAllocator). A moniker that does not
    // bind stays, without an allocator, and the failure is traced; false then.
    bool bind(IBindCtx* context) noexcept;
    // The manager's Unbind: with a moniker, releases the allocator.
    void unbind() noexcept;

private:
    krx::com::com_ptr<IUnknown> m_object;
    krx::com::com_ptr<IMoniker> m_moniker;
};

// The two links. Each operation checks its precondition first and throws not_expected, changing nothing,
// when it fails.
struct allocation_links {
    allocation_link allocated_to;
    allocation_link reserved_for;

    // Allocatable, nothing reserved, and not allocated or allocated to this allocator.
    bool can_allocate(IUnknown* allocator, bool allocatable) const noexcept;
    void allocate(IUnknown* allocator);
    void reserve(IUnknown* allocator);
    void allocate_reserved(IUnknown* allocator);
    void free(IUnknown* allocator);
};

} // namespace pel::rt3180
