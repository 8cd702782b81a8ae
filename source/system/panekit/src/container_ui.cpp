/*
 * Gives a container object its UI: one list view, its parent, its children and the events of
 * children coming and going. bind fills the pointers that the other methods work from, so it has
 * to succeed first. The first listener brings up a sink, and the last one leaving or the final
 * release takes it down; child_inserted and child_removed fire only for the bound container. The
 * context part forwards name and icon queries to global functions.
 */
#include "container_ui.h"

#include <panekit/panekit.h>

#include <krx-ctrls/krx_ctrls.h>

#include <win/atlenum.h>
#include <win/objbase.h>

#include <vector>

namespace panekit {

namespace {

// The children enumerator's answers: the count to fill is optional and a clone starts at the first child.
struct children_answers {
    static constexpr HRESULT null_items = E_POINTER;
    static constexpr bool fetched_required = false;
    static constexpr bool clone_keeps_position = false;
};

// Bits of the flags of EnumChildren. With both set, children are taken without asking for their
// view; with neither, the result is empty.
constexpr DWORD with_view = 2;
constexpr DWORD without_view = 1;

} // namespace

HRESULT CContainerUI::bind(IUnknown* object) {
    HRESULT hr = object->QueryInterface(IID_IContainer, m_object.put_void());
    if (FAILED(hr))
        return hr;
    // Optional: an object that is not itself contained still binds, and only GetContainer then
    // answers E_UNEXPECTED.
    if (FAILED(object->QueryInterface(IID_IContained, m_contained.put_void())))
        m_contained.reset();
    // Kept as passed in, not queried for IID_IUnknown, which is why is_bound_object does not stop
    // at comparing pointers.
    m_identity = object;
    return S_OK;
}

void CContainerUI::FinalRelease() {
    on_last_connection();
    m_contained.reset();
    m_object.reset();
    m_identity.reset();
}

HRESULT CContainerUI::GetViewCount(ULONG* count) {
    if (!count)
        return E_POINTER;
    *count = 1;
    return S_OK;
}

HRESULT CContainerUI::CreateView(ULONG index, REFIID riid, void** view) {
    if (!view)
        return E_POINTER;
    *view = nullptr;
    // Matches the single view that GetViewCount reports.
    if (index != 0)
        return E_INVALIDARG;
    return com::guarded([&]() -> HRESULT {
        CLSID clsid{};
        HRESULT hr = CLSIDFromProgID(u"Tarnwick.List.View.1", &clsid);
        if (FAILED(hr))
            return hr;
        krx::com::com_ptr<ICreateInstanceFromUnknown> factory;
        // Asks the class object for ICreateInstanceFromUnknown in place of the usual class
        // factory, so that the view is created for the bound object in one step.
        hr = CoGetClassObject(clsid, CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER, nullptr,
                              IID_ICreateInstanceFromUnknown, factory.put_void());
        if (FAILED(hr))
            return hr;
        return factory->CreateInstanceFromUnknown(m_identity.get(), riid, view);
    });
}

HRESULT CContainerUI::GetViewInfo(ULONG index, DWORD, void** result) {
    if (!result)
        return E_POINTER;
    if (index != 0)
        return E_INVALIDARG;
    return E_NOINTERFACE;
}

HRESULT CContainerUI::GetContainer(IUnknown** container) {
    if (!container)
        return E_POINTER;
    *container = nullptr;
    if (!m_contained)
        return E_UNEXPECTED;
    return m_contained->GetContainer(IID_IUnknown, reinterpret_cast<void**>(container));
}

// The flags are not looked at: the count covers all contained objects and can exceed what
// EnumChildren yields for a single flag.
HRESULT CContainerUI::GetChildCount(DWORD, LONG* count) {
    if (!count)
        return E_POINTER;
    return com::guarded([&] { return object()->ContainedCount(count); });
}

// Collects the matching children first and enumerates that list, so the container's own enumerator
// is finished with before the caller sees the result.
HRESULT CContainerUI::EnumChildren(DWORD flags, IEnumUnknown** children) {
    if (!children)
        return E_POINTER;
    *children = nullptr;
    return com::guarded([&]() -> HRESULT {
        krx::com::com_ptr<IEnumUnknown> contained;
        HRESULT hr = object()->EnumContained(contained.put());
        if (FAILED(hr))
            return hr;
        if (!contained)
            return E_UNEXPECTED;
        const bool take_with = (flags & with_view) != 0;
        const bool take_without = (flags & without_view) != 0;
        std::vector<krx::com::com_ptr<IUnknown>> taken;
        // In batches: over a connection each Next is a round trip.
        constexpr ULONG batch = 32;
        for (HRESULT next = S_OK; next == S_OK;) {
            IUnknown* objects[batch] = {};
            ULONG fetched = 0;
            next = contained->Next(batch, objects, &fetched);
            // A failed Next or an impossible count is treated as an empty batch. That ends the
            // loop, and the children collected so far are still returned.
            if (FAILED(next) || fetched > batch)
                fetched = 0;
            // Without this, an enumerator answering S_OK with no items would keep the loop running
            // for ever. Normally S_FALSE ends it: 40 children arrive as 32 with S_OK, then 8 with
            // S_FALSE.
            if (fetched == 0)
                next = S_FALSE;
            // Covers the whole array and not just the fetched items, so that each pointer left in
            // a slot is owned by child and released.
            for (ULONG i = 0; i < batch; ++i) {
                krx::com::com_ptr<IUnknown> child = krx::com::com_ptr<IUnknown>::attach(objects[i]);
                if (i >= fetched || !child)
                    continue;
                bool take = take_with && take_without;
                if (!take) {
                    krx::com::com_ptr<ui::IViewable> viewable;
                    // Only S_OK with a pointer counts as having a view; a failed query puts the
                    // child among those without.
                    const bool has_view =
                        QueryInstanceUI(child.get(), ui::IID_IViewable, viewable.put_void()) == S_OK &&
                        viewable;
                    take = has_view ? take_with : take_without;
                }
                if (take)
                    taken.push_back(std::move(child));
            }
        }
        // items only borrows the pointers; taken holds the references and must outlive the
        // creation of the enumerator.
        std::vector<IUnknown*> items;
        items.reserve(taken.size());
        for (const auto& child : taken)
            items.push_back(child.get());
        return krx::com::create_enumerator_answering<IEnumUnknown, children_answers>(items.begin(),
                                                                                     items.end(), children);
    });
}

void CContainerUI::on_first_connection() {
    if (m_sink)
        return;
    CComObject<CContainerEventSink>* sink = nullptr;
    com::check(CComObject<CContainerEventSink>::CreateInstance(&sink));
    // The UI's own reference, given back in on_last_connection. m_sink is set before attach, so
    // the sink can be found and released even if attach does not complete.
    sink->AddRef();
    m_sink = sink;
    sink->attach(this);
}

void CContainerUI::on_last_connection() {
    // m_sink is emptied before the sink is touched, so a second call, such as the one from
    // FinalRelease, finds nothing to do.
    if (CComObject<CContainerEventSink>* sink = std::exchange(m_sink, nullptr)) {
        sink->detach();
        sink->Release();
    }
}

bool CContainerUI::is_bound_object(IUnknown* container) const {
    if (!container)
        return false;
    // The cheap comparison settles the common case; two different pointers can still belong to one
    // COM object, which is_same_object decides.
    if (container == m_identity.get())
        return true;
    return m_identity.is_same_object(container);
}

// The event carries the child alone, so listeners could not tell another container's child from
// one of ours.
void CContainerUI::child_inserted(IUnknown* container, IUnknown* child) {
    if (is_bound_object(container))
        fire_Inserted(child);
}

void CContainerUI::child_removed(IUnknown* container, IUnknown* child) {
    if (is_bound_object(container))
        fire_Removed(child);
}

HRESULT CContextInfoUI::QueryName(IUnknown* object, WCHAR* buffer, UINT length) {
    return ::QueryName(object, FALSE, buffer, length);
}

// The :: is essential: the member has the same parameters, and an unqualified call would recurse
// into itself.
HRESULT CContextInfoUI::QueryIcon(IUnknown* object, int size, HICON* icon) {
    return ::QueryIcon(object, size, icon);
}

HRESULT create_container_part(IUnknown* object, IUnknown* outer, IUnknown** inner) {
    return CInstanceUI<CContainerUI, IContainer>::create(object, outer, inner);
}

// Binds through IUnknown, which every COM object has, whereas the container part needs an
// IContainer.
HRESULT create_context_part(IUnknown* object, IUnknown* outer, IUnknown** inner) {
    return CInstanceUI<CContextInfoUI, IUnknown>::create(object, outer, inner);
}

} // namespace panekit
