/*
 * Ties a device to the allocators that use it or have reserved it. A link is a moniker, a live
 * object or both: load gives the moniker alone, bind adds the object, and set stores an object
 * whose moniker display_name makes on demand. Each transition of the two links checks its
 * condition before it changes either of them, so a refused one throws not_expected and leaves both
 * as they were.
 */
#include <xolm/devices/allocation_link.h>

#include <Bandwidth/bandwidth_shared.h>
#include <modulekit/moniker.h>

#include <foundation/com/boundary.h>
#include <foundation/error.h>
#include <win/debug.h>
#include <win/objbase.h>

namespace pel::rt3180 {

namespace {

// Interface pointers to one COM object may differ; only those queried for IID_IUnknown are sure to
// compare equal. Null for a null object or a failed query.
krx::com::com_ptr<IUnknown> identity_of(IUnknown* object) noexcept {
    krx::com::com_ptr<IUnknown> identity;
    if (object && FAILED(object->QueryInterface(IID_IUnknown, identity.put_void())))
        identity.reset();
    return identity;
}

void trace(std::u16string_view what, std::u16string_view name) {
    std::u16string text(u"rt3180 allocation link ");
    text += what;
    text += u": ";
    text += name;
    OutputDebugStringW(text.c_str());
}

} // namespace

// A link that has only its moniker holds nobody, so its own allocator gets false until bind
// succeeds.
bool allocation_link::holds(IUnknown* allocator) const noexcept {
    if (!m_object || !allocator)
        return false;
    const auto held = identity_of(m_object.get());
    return held && held == identity_of(allocator);
}

// The old moniker must go too, or display_name would go on naming the previous allocator.
void allocation_link::set(IUnknown* allocator) noexcept {
    m_object = allocator;
    m_moniker.reset();
}

void allocation_link::clear() noexcept {
    m_object.reset();
    m_moniker.reset();
}

std::u16string allocation_link::display_name() {
    if (!m_moniker && m_object && FAILED(krx::get_moniker(m_object.get(), m_moniker.put())))
        m_moniker.reset();
    std::u16string text;
    krx::com::com_ptr<IBindCtx> context;
    LPOLESTR name = nullptr;
    if (m_moniker && SUCCEEDED(CreateBindCtx(0, context.put())) &&
        SUCCEEDED(m_moniker->GetDisplayName(context.get(), nullptr, &name)) && name) {
        text = name;
        CoTaskMemFree(name);
    }
    return text;
}

void allocation_link::load(std::u16string_view text) {
    clear();
    if (text.empty())
        return;
    const std::u16string name(text);
    try {
        com::parse_moniker(name.c_str(), m_moniker.put());
    } catch (const error&) {
        m_moniker.reset();
        trace(u"not read", name);
    }
}

// Nothing to bind counts as success. After a failure the moniker stays, so the name can still be
// saved and bind tried again.
bool allocation_link::bind(IBindCtx* context) noexcept {
    if (!m_moniker)
        return true;
    m_object.reset();
    const HRESULT hr = m_moniker->BindToObject(context, nullptr, IID_IKrxAllocator, m_object.put_void());
    if (SUCCEEDED(hr) && m_object)
        return true;
    m_object.reset();
    com::ignore_errors([&] { trace(u"not bound", display_name()); });
    return false;
}

// An object without a moniker is kept, since dropping it would lose the link.
void allocation_link::unbind() noexcept {
    if (m_moniker)
        m_object.reset();
}

bool allocation_links::can_allocate(IUnknown* allocator, bool allocatable) const noexcept {
    return allocatable && reserved_for.empty() && (allocated_to.empty() || allocated_to.holds(allocator));
}

void allocation_links::allocate(IUnknown* allocator) {
    if (!reserved_for.empty() || !(allocated_to.empty() || allocated_to.holds(allocator)))
        throw not_expected();
    allocated_to.set(allocator);
}

// Does not look at allocated_to: B can reserve while A still holds the device, and
// allocate_reserved lets B in once A has called free.
void allocation_links::reserve(IUnknown* allocator) {
    if (!(reserved_for.empty() || reserved_for.holds(allocator)))
        throw not_expected();
    reserved_for.set(allocator);
}

void allocation_links::allocate_reserved(IUnknown* allocator) {
    if (!allocated_to.empty() || !reserved_for.holds(allocator))
        throw not_expected();
    reserved_for.clear();
    allocated_to.set(allocator);
}

void allocation_links::free(IUnknown* allocator) {
    if (!allocated_to.holds(allocator))
        throw not_expected();
    allocated_to.clear();
}

} // namespace pel::rt3180
