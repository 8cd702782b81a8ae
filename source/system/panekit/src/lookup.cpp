// Class and instance UI lookup: one cached UI per server object, aggregating the built-in parts and the
// parts of the plug-ins' class and category rows. UI thread only.
#include "lookup.h"

#include "parts.h"
#include "tables.h"

#include <panekit/panekit.h>

#include <Network/network_shared.h>
#include <krx/remoting/bound_thread.h>
#include <krx/remoting/remoting.h>
#include <modulekit/service_contract.h>
#include <system/krx.h>

#include <win/objidl.h>
#include <win/ocidl.h>

#include <cstdint>
#include <cstring>
#include <algorithm>
#include <iterator>
#include <memory>
#include <new>
#include <span>
#include <unordered_map>
#include <utility>
#include <vector>

namespace panekit {

namespace {

class cached_ui;

struct pointer_hash {
    std::size_t operator()(IUnknown* p) const noexcept {
        return static_cast<std::size_t>(reinterpret_cast<std::uintptr_t>(p) ^ 0xDEADBEEFu);
    }
};

// Identity pointer -> its cache, without a reference.
std::unordered_map<IUnknown*, cached_ui*, pointer_hash>& cache_index() {
    static auto* index = new std::unordered_map<IUnknown*, cached_ui*, pointer_hash>;
    return *index;
}

bool same(REFIID a, REFIID b) {
    return std::memcmp(&a, &b, sizeof(GUID)) == 0;
}

// One part or compound: its non-delegating unknown, and whether it offers connection points (the low bit
// of the pointer, which COM objects never use). Its container is asked for when needed: a container
// obtained through an aggregated part counts on the cache, and holding it would keep the cache for ever.
class slot {
public:
    IUnknown* inner() const noexcept { return reinterpret_cast<IUnknown*>(m_bits & ~std::uintptr_t{1}); }
    bool has_connection_points() const noexcept { return (m_bits & 1u) != 0; }
    void set(IUnknown* inner, bool has_connection_points) noexcept {
        m_bits = reinterpret_cast<std::uintptr_t>(inner) | (has_connection_points ? 1u : 0u);
    }

    void release() {
        if (IUnknown* p = inner()) {
            m_bits = 0;
            p->Release();
        }
    }
    HRESULT find_connection_point(REFIID riid, IConnectionPoint** point) const {
        IUnknown* const p = inner();
        if (!p || !has_connection_points())
            return CONNECT_E_NOCONNECTION;
        IConnectionPointContainer* container = nullptr;
        if (FAILED(p->QueryInterface(IID_IConnectionPointContainer, reinterpret_cast<void**>(&container))) ||
            !container)
            return CONNECT_E_NOCONNECTION;
        HRESULT hr = container->FindConnectionPoint(riid, point);
        container->Release();
        return hr;
    }

private:
    std::uintptr_t m_bits = 0;
};
static_assert(sizeof(slot) == sizeof(void*));

// The interfaces that compounds merge, in the order compounds are made.
const IID* const merged[] = {&ui::IID_IMenu2, &ui::IID_IUIObject, &ui::IID_IItemStatus,
                             &ui::IID_ICreateObjectProperties};
constexpr std::size_t merged_count = std::size(merged);

class cached_ui final : public IConnectionPointContainer {
public:
    explicit cached_ui(IUnknown* identity) : m_object(identity) { m_object->AddRef(); }
    cached_ui(const cached_ui&) = delete;
    cached_ui& operator=(const cached_ui&) = delete;

    ~cached_ui() {
        // Parts may touch their outer unknown while they go: keep the count off zero.
        m_references = 1u << 30;
        auto& index = cache_index();
        if (auto it = index.find(m_object); it != index.end() && it->second == this)
            index.erase(it);
        for (slot& s : m_compounds)
            s.release();
        m_class_part.release();
        for (slot& s : category_parts())
            s.release();
        delete[] m_category_parts;
        m_alarms_part.release();
        m_container_part.release();
        m_context_part.release();
        m_object->Release();
    }

    // Whether the cache answers a lookup now: once built, and while it builds only the lookups its own
    // build makes (a creator asking for the object's UI). A lookup that comes in one of the build's calls
    // (a call the UI thread serves meanwhile, what its wait hook runs) would find parts still missing.
    bool answers_now() const { return !m_building || krx::remoting::waits_in_progress() == m_build_waits; }

    // Builds the parts; the class part's failure is answered (the parts made before it stay). Entered in
    // the index meanwhile; a cache built in a call of another's build stands in for that one while it
    // builds and then gives the entry back.
    HRESULT build() {
        cached_ui* still_building = nullptr;
        {
            cached_ui*& entry = cache_index()[m_object];
            still_building = entry;
            entry = this;
        }
        m_building = true;
        m_build_waits = krx::remoting::waits_in_progress();
        const HRESULT hr = build_parts();
        m_building = false;
        if (still_building)
            if (auto it = cache_index().find(m_object); it != cache_index().end() && it->second == this)
                it->second = still_building;
        return hr;
    }

    IUnknown* outer() { return static_cast<IConnectionPointContainer*>(this); }

    HRESULT QueryInterface(REFIID riid, void** result) override {
        if (!result)
            return E_POINTER;
        *result = nullptr;
        if (same(riid, IID_IUnknown) || same(riid, IID_IConnectionPointContainer)) {
            *result = static_cast<IConnectionPointContainer*>(this);
            AddRef();
            return S_OK;
        }
        for (std::size_t k = 0; k < merged_count; ++k)
            if (same(riid, *merged[k]) && m_compounds[k].inner())
                return m_compounds[k].inner()->QueryInterface(riid, result);
        if (ask(m_class_part, riid, result))
            return S_OK;
        for (const slot& s : category_parts())
            if (ask(s, riid, result))
                return S_OK;
        if (ask(m_alarms_part, riid, result) || ask(m_container_part, riid, result) ||
            ask(m_context_part, riid, result))
            return S_OK;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return ++m_references; }
    ULONG Release() override {
        ULONG count = --m_references;
        if (count == 0)
            delete this;
        return count;
    }

    HRESULT EnumConnectionPoints(IEnumConnectionPoints**) override { return E_NOTIMPL; }
    HRESULT FindConnectionPoint(REFIID riid, IConnectionPoint** point) override {
        if (!point)
            return E_POINTER;
        *point = nullptr;
        if (same(riid, ui::IID_IItemStatusEvents))
            if (SUCCEEDED(m_compounds[2].find_connection_point(riid, point)) && *point)
                return S_OK;
        for (const slot* s : {&m_class_part, &m_alarms_part, &m_container_part, &m_context_part}) {
            if (SUCCEEDED(s->find_connection_point(riid, point)) && *point)
                return S_OK;
            *point = nullptr;
        }
        return CONNECT_E_NOCONNECTION;
    }

private:
    static bool offers(IUnknown* inner, REFIID riid) {
        IUnknown* p = nullptr;
        if (FAILED(inner->QueryInterface(riid, reinterpret_cast<void**>(&p))) || !p)
            return false;
        p->Release(); // counted on the cache (aggregated) or on the part: released again at once
        return true;
    }
    static bool ask(const slot& s, REFIID riid, void** result) {
        return s.inner() && SUCCEEDED(s.inner()->QueryInterface(riid, result)) && *result;
    }

    template <class Creator>
    HRESULT make_part(Creator creator, slot& into, std::vector<IUnknown*> (&answering)[merged_count]) {
        IUnknown* inner = nullptr;
        HRESULT hr = creator(m_object, outer(), &inner);
        if (FAILED(hr))
            return hr;
        if (!inner)
            return E_POINTER;
        into.set(inner, offers(inner, IID_IConnectionPointContainer));
        for (std::size_t k = 0; k < merged_count; ++k)
            if (offers(inner, *merged[k]))
                answering[k].push_back(inner);
        return S_OK;
    }
    std::span<slot> category_parts() const noexcept { return {m_category_parts, m_category_count}; }
    void make_category_part(UI_INSTANCE_CREATOR creator, std::vector<IUnknown*> (&answering)[merged_count]) {
        // A failing category part is left out; the array is grown first, so a part is never lost.
        auto grown = std::make_unique<slot[]>(m_category_count + 1);
        std::copy_n(m_category_parts, m_category_count, grown.get());
        if (FAILED(make_part(creator, grown[m_category_count], answering)))
            return;
        delete[] std::exchange(m_category_parts, grown.release());
        ++m_category_count;
    }

    // The parts and compounds, in the order the lookup makes them.
    HRESULT build_parts() {
        // An object of another process answers at once what the parts and the plug-ins ask of it.
        static const IID asked[] = {IID_IPersist, IID_IAlarmStatus, IID_IContainer,
                                    IID_IConnectionPointContainer, IID_IMonikerSource};
        krx::remoting::prefetch_interfaces(m_object, asked, std::size(asked));
        GUID class_id{};
        IPersist* persist = nullptr;
        if (SUCCEEDED(m_object->QueryInterface(IID_IPersist, reinterpret_cast<void**>(&persist))) &&
            persist) {
            if (FAILED(persist->GetClassID(&class_id)))
                class_id = GUID{};
            persist->Release();
        }
        std::vector<IUnknown*> answering[merged_count];
        make_part(create_alarm_status_part, m_alarms_part, answering);
        static const GUID zero{};
        if (std::memcmp(&class_id, &zero, sizeof zero) != 0) {
            if (const class_entry* entry = find_class(class_id); entry && entry->instance_ui) {
                HRESULT hr = make_part(entry->instance_ui, m_class_part, answering);
                if (FAILED(hr))
                    return hr;
                if (auto* creators = find_category(class_id))
                    for (UI_INSTANCE_CREATOR creator : *creators)
                        make_category_part(creator, answering);
                for (const GUID& category : entry->categories)
                    if (auto* creators = find_category(category))
                        for (UI_INSTANCE_CREATOR creator : *creators)
                            make_category_part(creator, answering);
            }
        }
        make_part(create_container_part, m_container_part, answering);
        make_part(create_context_part, m_context_part, answering);
        for (std::size_t k = 0; k < merged_count; ++k) {
            if (answering[k].size() < 2)
                continue;
            slot compound;
            IUnknown* inner = nullptr;
            if (SUCCEEDED(
                    create_compound(*merged[k], outer(), answering[k].data(), answering[k].size(), &inner)) &&
                inner) {
                compound.set(inner, offers(inner, IID_IConnectionPointContainer));
            }
            m_compounds[k] = compound;
        }
        return S_OK;
    }

    ULONG m_references = 0;
    unsigned m_build_waits = 0; // the thread's waits when the build began
    IUnknown* m_object;
    slot m_class_part;
    slot* m_category_parts = nullptr; // m_category_count of them, in the order made
    std::uint32_t m_category_count = 0;
    bool m_building = false;
    slot m_compounds[merged_count];
    slot m_alarms_part, m_container_part, m_context_part;
};

HRESULT identity_of(IUnknown* object, IUnknown** identity) {
    *identity = nullptr;
    HRESULT hr = object->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(identity));
    if (SUCCEEDED(hr) && !*identity)
        hr = E_NOINTERFACE;
    return hr;
}

} // namespace

HRESULT instance_ui(IUnknown* object, REFIID riid, void** result) {
    if (!result)
        return E_POINTER;
    *result = nullptr;
    IUnknown* identity = nullptr;
    HRESULT hr = identity_of(object, &identity);
    if (FAILED(hr))
        return hr;
    auto& index = cache_index();
    if (auto it = index.find(identity); it != index.end() && it->second->answers_now()) {
        identity->Release();
        return it->second->QueryInterface(riid, result);
    }
    cached_ui* cache = nullptr;
    try {
        cache = new cached_ui(identity);
    } catch (const std::bad_alloc&) {
        identity->Release();
        return E_OUTOFMEMORY;
    }
    identity->Release();
    cache->AddRef();
    hr = cache->build();
    if (SUCCEEDED(hr))
        hr = cache->QueryInterface(riid, result);
    cache->Release();
    return hr;
}

} // namespace panekit

KRX_PANEKIT_API HRESULT QueryInstanceUI(IUnknown* object, REFIID riid, void** result) {
    if (!result)
        return E_POINTER;
    *result = nullptr;
    if (!object)
        return E_POINTER;
    if (panekit::same(riid, IID_IUnknown))
        return E_UNEXPECTED;
    if (SUCCEEDED(object->QueryInterface(riid, result)) && *result)
        return S_OK;
    *result = nullptr;
    return panekit::instance_ui(object, riid, result);
}

KRX_PANEKIT_API HRESULT QueryClassUI(REFCLSID clsid, REFIID riid, void** result) {
    if (!result)
        return E_POINTER;
    *result = nullptr;
    const panekit::class_entry* entry = panekit::find_class(clsid);
    if (!entry || !entry->class_ui)
        return E_NOINTERFACE;
    return entry->class_ui(riid, result);
}

KRX_PANEKIT_API HRESULT QueryClassId(IUnknown* object, CLSID* clsid) {
    if (!object || !clsid)
        return E_POINTER;
    IPersist* persist = nullptr;
    HRESULT hr = object->QueryInterface(IID_IPersist, reinterpret_cast<void**>(&persist));
    if (FAILED(hr))
        return hr;
    hr = persist->GetClassID(clsid);
    persist->Release();
    return hr;
}

KRX_PANEKIT_API HRESULT QueryMoniker(IUnknown* object, IMoniker** moniker) {
    if (!object || !moniker)
        return E_POINTER;
    IMonikerSource* source = nullptr;
    HRESULT hr = object->QueryInterface(IID_IMonikerSource, reinterpret_cast<void**>(&source));
    if (FAILED(hr))
        return hr;
    hr = source->GetMoniker(moniker);
    source->Release();
    return hr;
}

KRX_PANEKIT_API HRESULT QueryName(IUnknown* object, BOOL alternative, WCHAR* buffer, UINT length) {
    ui::IInformation* information = nullptr;
    HRESULT hr = QueryInstanceUI(object, ui::IID_IInformation, reinterpret_cast<void**>(&information));
    if (FAILED(hr))
        return hr;
    hr = information->QueryName(alternative ? 0x80000000u : 0u, buffer, length);
    information->Release();
    return hr;
}

KRX_PANEKIT_API HRESULT QueryIcon(IUnknown* object, int size, HICON* icon) {
    ui::IInformation* information = nullptr;
    HRESULT hr = QueryInstanceUI(object, ui::IID_IInformation, reinterpret_cast<void**>(&information));
    if (FAILED(hr))
        return hr;
    hr = information->QueryIcon(0, size, size, icon);
    information->Release();
    return hr;
}

namespace {

// Whether object's own connection points may take a sink for events: not those of an object in another
// process when events cannot pass between processes, as it could never call the sink.
bool own_points_for(IUnknown* object, REFIID events) {
    return !krx::remoting::is_proxy(object) || krx::remoting::can_marshal(events);
}

// The object's own connection point for events, else its instance UI's (the cache asked directly).
template <class Action>
HRESULT on_connection_point(IUnknown* object, REFIID events, Action action) {
    HRESULT hr = E_FAIL;
    IConnectionPointContainer* container = nullptr;
    if (own_points_for(object, events))
        hr = object->QueryInterface(IID_IConnectionPointContainer, reinterpret_cast<void**>(&container));
    if (SUCCEEDED(hr) && container) {
        IConnectionPoint* point = nullptr;
        hr = container->FindConnectionPoint(events, &point);
        container->Release();
        if (SUCCEEDED(hr) && point) {
            hr = action(point);
            point->Release();
            if (SUCCEEDED(hr))
                return hr;
        }
    }
    container = nullptr;
    hr = panekit::instance_ui(object, IID_IConnectionPointContainer, reinterpret_cast<void**>(&container));
    if (FAILED(hr))
        return hr;
    IConnectionPoint* point = nullptr;
    hr = container->FindConnectionPoint(events, &point);
    if (SUCCEEDED(hr) && point) {
        hr = action(point);
        point->Release();
    }
    container->Release();
    return hr;
}

} // namespace

KRX_PANEKIT_API HRESULT AdviseUI(IUnknown* object, IUnknown* sink, REFIID events, DWORD* cookie) {
    if (!object || !cookie)
        return E_POINTER;
    *cookie = 0;
    return on_connection_point(object, events, [&](IConnectionPoint* point) {
        krx::com::advising scope(sink, events);
        return point->Advise(sink, cookie);
    });
}

KRX_PANEKIT_API HRESULT UnadviseUI(IUnknown* object, REFIID events, DWORD cookie) {
    if (!object)
        return E_POINTER;
    return on_connection_point(object, events,
                               [&](IConnectionPoint* point) { return point->Unadvise(cookie); });
}
