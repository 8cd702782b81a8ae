/*
 * Answers a view's COM calls, running those that touch its state through locked, which holds the
 * module lock and turns exceptions into HRESULTs. Filter setters change m_filters and clear
 * m_current; CountEvents and EnumEvents then call recount before the count or skip index is used.
 * A newly stored event comes in through take_new_event, which extends a current count instead of
 * scanning the store again, and fire_event_logged passes the news to subscribers. Replaced filters
 * and monikers are released only after the lock is left.
 */
#include "event_log_view.h"

#include "enum_event.h"
#include "event_log_service.h"

#include <foundation/com/boundary.h>
#include <foundation/com/error.h>
#include <modulekit/pending_work.h>
#include <tallog/systemtime_order.h>
#include <win/atlenum.h>
#include <win/combaseapi.h>
#include <win/objbase.h>

#include <cstring>
#include <new>
#include <utility>

namespace tallog {

namespace {

// Runs body under the module lock and returns S_OK, or the HRESULT of what it threw.
template <class Body>
HRESULT locked(CEventLogView* view, Body&& body) noexcept {
    try {
        // The lock lives inside the try block, so unwinding gives it up before the handler runs.
        // Since the function is noexcept, an exception that got past the handler would end the
        // process.
        CEventLogView::ObjectLock lock(view);
        body();
        return S_OK;
    } catch (...) {
        return com::hresult_of_current_exception();
    }
}

// Counts the notifications on their way, so that a module (or a test) can wait until they are delivered.
struct delivery_count {
    static void begin() { krx::pending_work_counter::increment(); }
    static void end() { krx::pending_work_counter::decrement(); }
};

// COM guarantees that asking one object for IUnknown yields the same pointer each time, so these
// pointers can be compared to tell whether two interfaces belong to one object. A null object
// gives a null identity, and the QueryInterface result is not looked at, so callers test the
// pointer.
krx::com::com_ptr<IUnknown> identity_of(IUnknown* object) {
    krx::com::com_ptr<IUnknown> identity;
    if (object)
        object->QueryInterface(IID_IUnknown, identity.put_void());
    return identity;
}

} // namespace

HRESULT CEventLogView::create(CEventLogService* service, IEventLogView** view) {
    CComObject<CEventLogView>* object = nullptr;
    if (HRESULT hr = CComObject<CEventLogView>::CreateInstance(&object); FAILED(hr))
        return hr;
    // CreateInstance hands the object over with a reference count of zero; held keeps it alive
    // during setup and lets it go if a later step throws.
    krx::com::com_ptr<IEventLogView> held(object);
    object->m_security = service->shared_security();
    service->enter_view(object);
    // Set only after enter_view has returned: if that call throws, FinalRelease finds m_service
    // null and does not try to leave a list the view never entered.
    object->m_service = service;
    *view = held.detach();
    return S_OK;
}

// Runs once the reference count has reached zero. Until leave_view returns, the service can still
// come across the view in its list, which is why try_add_ref must refuse a count of zero.
void CEventLogView::FinalRelease() {
    ObjectLock lock(this);
    if (m_service)
        m_service->leave_view(this);
    m_service = nullptr;
}

// Raises the count only from a positive value. A plain increment could take 0 to 1 and revive an
// object that is already being destroyed.
bool CEventLogView::try_add_ref() noexcept {
    LONG count = __atomic_load_n(&m_dwRef, __ATOMIC_SEQ_CST);
    while (count > 0) {
        // A failed exchange reloads count with the present value, so the loop tests it for zero
        // again: if another thread drops it from 1 to 0 in between, the result is false.
        if (__atomic_compare_exchange_n(&m_dwRef, &count, count + 1, false, __ATOMIC_SEQ_CST,
                                        __ATOMIC_SEQ_CST))
            return true;
    }
    return false;
}

// The lambda captures instance by value because it runs later on another thread, when this call's
// parameter is gone.
void CEventLogView::fire_event_logged(ULONG instance) noexcept {
    // One thread-pool work item per subscriber; the caller of LogEvent does not wait for any of them.
    post<IEventLogViewEvents, delivery_count>(
        [instance](IEventLogViewEvents* sink) { return sink->EventLogged(instance); });
}

// Raises E_UNEXPECTED once the service has detached itself, so call it only inside locked, which
// turns the exception into the returned HRESULT.
CEventLogService* CEventLogView::require_service() const {
    if (!m_service)
        com::raise(E_UNEXPECTED, nullptr);
    return m_service;
}

// Scans the store from the filter's start time and rebuilds the count and skip index. Needs the
// lock and a non-null m_service, which callers ensure by calling require_service first. The work
// is done in locals, so a throw halfway leaves the previous members as they were.
void CEventLogView::recount() {
    const event_store& store = m_service->store();
    std::vector<record_position> index;
    LONG count = 0;
    for (record_position position = store.start_position(m_filters.start); position != store.end();
         position = store.next(position)) {
        if (!m_filters.matches(store, position))
            continue;
        // Tested before the increment, so matches 0, 256, 512 and so on are recorded: 600 matches
        // give three entries, and entry i is the position of match i * 256.
        if (count % 256 == 0)
            index.push_back(position);
        ++count;
    }
    m_skip_index = std::move(index);
    m_count = count;
    m_current = true;
}

bool CEventLogView::take_new_event(const event_store& store, record_position position) noexcept {
    try {
        // matches tests the end time but not the start, which recount covers by choosing where its
        // scan begins. A single new event needs the explicit test; one stamped exactly at the
        // start time passes.
        if (!m_filters.matches(store, position) ||
            systemtime_greater(m_filters.start,
                               store.segment(position.segment).read_header(position.offset).time))
            return false;
    } catch (...) {
        // A record that cannot be read for this view is simply not shown to it.
        return false;
    }
    if (m_current) {
        // As a recount would have it: the index holds every 256th match from the first.
        try {
            // The push comes before the increment so that a failed allocation leaves the count
            // unchanged. With m_count at 256, this event is match 256 and becomes the second index
            // entry.
            if (m_count % 256 == 0)
                m_skip_index.push_back(position);
            ++m_count;
        } catch (const std::bad_alloc&) {
            // Out of memory costs only the cache: the next use recounts, and the event is still
            // reported as passing.
            m_current = false;
        }
    }
    return true;
}

HRESULT CEventLogView::SetTimeFilter(SYSTEMTIME* pStartTime, SYSTEMTIME* pEndTime) {
    if (!pStartTime || !pEndTime)
        return E_POINTER;
    return locked(this, [&] {
        m_filters.start = *pStartTime;
        m_filters.end = *pEndTime;
        m_current = false;
    });
}

HRESULT CEventLogView::GetTimeFilter(SYSTEMTIME* pStartTime, SYSTEMTIME* pEndTime) {
    if (!pStartTime || !pEndTime)
        return E_POINTER;
    return locked(this, [&] {
        *pStartTime = m_filters.start;
        *pEndTime = m_filters.end;
    });
}

HRESULT CEventLogView::SetDisplay(LONG newVal) {
    return locked(this, [&] {
        // Any nonzero value becomes true, so a 5 set here is read back as 1.
        m_filters.display = newVal != 0;
        m_current = false;
    });
}

HRESULT CEventLogView::GetDisplay(LONG* pVal) {
    if (!pVal)
        return E_POINTER;
    return locked(this, [&] { *pVal = m_filters.display ? 1 : 0; });
}

// Finds the filter by COM identity, so punk may be any interface of the object. A null punk, or
// one that is not in the list, gives E_FAIL.
HRESULT CEventLogView::SetInvertFilter(IUnknown* punk, LONG newVal) {
    krx::com::com_ptr<IUnknown> identity = identity_of(punk);
    HRESULT result = E_FAIL;
    HRESULT hr = locked(this, [&] {
        for (plugin_filter& plugin : m_filters.plugins) {
            if (identity && plugin.identity.get() == identity.get()) {
                plugin.invert = newVal;
                m_current = false;
                result = S_OK;
                return;
            }
        }
    });
    // hr carries only what locked caught; result tells whether the filter was found. The return
    // inside the lambda leaves just the lambda.
    return FAILED(hr) ? hr : result;
}

HRESULT CEventLogView::GetInvertFilter(IUnknown* punk, LONG* pVal) {
    if (!pVal)
        return E_POINTER;
    krx::com::com_ptr<IUnknown> identity = identity_of(punk);
    HRESULT result = E_FAIL;
    HRESULT hr = locked(this, [&] {
        for (const plugin_filter& plugin : m_filters.plugins) {
            if (identity && plugin.identity.get() == identity.get()) {
                *pVal = plugin.invert;
                result = S_OK;
                return;
            }
        }
    });
    return FAILED(hr) ? hr : result;
}

// Creates a plug-in filter and adds it to the view. ppunk may be null when the caller does not
// want the new filter's identity.
HRESULT CEventLogView::CreateFilter(REFCLSID rclsid, IUnknown** ppunk) {
    if (ppunk)
        *ppunk = nullptr;
    // Made outside the lock: creating a filter may load its module.
    plugin_filter plugin;
    HRESULT hr = CoCreateInstance(rclsid, nullptr, CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER,
                                  IID_IEventFilter, plugin.filter.put_void());
    if (FAILED(hr))
        return hr;
    plugin.identity = identity_of(plugin.filter.get());
    if (!plugin.identity)
        return E_NOINTERFACE;
    // A second reference is taken here because the move below empties plugin, and the caller's
    // pointer is handed out only once the filter is in the list.
    krx::com::com_ptr<IUnknown> identity = plugin.identity;
    hr = locked(this, [&] {
        m_filters.plugins.push_back(std::move(plugin));
        m_current = false;
    });
    if (SUCCEEDED(hr) && ppunk)
        *ppunk = identity.detach();
    return hr;
}

HRESULT CEventLogView::ResetFilters() {
    std::vector<plugin_filter> removed;
    HRESULT hr = locked(this, [&] {
        // Swapping takes the whole list out without allocating or releasing anything under the
        // lock.
        removed.swap(m_filters.plugins);
        m_current = false;
    });
    removed.clear(); // the filters are released without the lock
    return hr;
}

HRESULT CEventLogView::EnumFilters(IEnumUnknown** ppenum) {
    if (!ppenum)
        return E_POINTER;
    *ppenum = nullptr;
    return locked(this, [&] {
        // These are borrowed pointers: m_filters keeps the filters alive while the lock is held.
        std::vector<IUnknown*> filters;
        for (const plugin_filter& plugin : m_filters.plugins)
            filters.push_back(plugin.identity.get());
        com::check(krx::com::create_enumerator(filters, ppenum));
    });
}

HRESULT CEventLogView::GetEvent(ULONG Instance, _EVENT* pevent) {
    HRESULT result = E_UNEXPECTED;
    // The lock is re-entrant: the service takes it again and checks the caller's right itself.
    HRESULT hr = locked(this, [&] { result = require_service()->GetEvent(Instance, pevent); });
    return FAILED(hr) ? hr : result;
}

HRESULT CEventLogView::CountEvents(LONG* ulCount) {
    if (!ulCount)
        return E_POINTER;
    return locked(this, [&] {
        // Must come before recount, which uses m_service unchecked. The access check also precedes
        // the scan, so a refused caller does not cause one.
        require_service();
        m_security->check_access(EVENTLOG_READ_EVENTS | EVENTLOG_GET_EVENT | READ_CONTROL);
        if (!is_current())
            recount();
        *ulCount = m_count;
    });
}

HRESULT CEventLogView::EnumEvents(IEnumEvent** ppenum) {
    if (!ppenum)
        return E_POINTER;
    *ppenum = nullptr;
    return locked(this, [&] {
        CEventLogService* service = require_service();
        m_security->check_access(EVENTLOG_READ_EVENTS);
        // Brings the skip index up to date before the enumerator is made from this view.
        if (!is_current())
            recount();
        com::check(CEnumEvent::from_view(service, *this, ppenum));
    });
}

// Uses no view state and so takes no lock. The caller frees the returned name with CoTaskMemFree;
// the domain is looked up but not returned.
HRESULT CEventLogView::GetUserNameFromSid(BYTE* psid, ULONG sidlen, LPWSTR* lpp_name) {
    if (!lpp_name)
        return E_POINTER;
    *lpp_name = nullptr;
    // The SID comes with its length; nothing beyond it is read.
    if (!psid || sidlen < 8 || sidlen < 8 + 4u * psid[1] || !IsValidSid(psid))
        return E_INVALIDARG;
    WCHAR name[260];
    WCHAR domain[260];
    DWORD name_chars = 260;
    DWORD domain_chars = 260;
    SID_NAME_USE use;
    if (!LookupAccountSidW(nullptr, psid, name, &name_chars, domain, &domain_chars, &use))
        return HRESULT_FROM_WIN32(GetLastError());
    // On success name_chars leaves out the terminator, hence the extra character: a five-letter
    // name takes 12 bytes.
    std::size_t bytes = (static_cast<std::size_t>(name_chars) + 1) * sizeof(WCHAR);
    auto* copy = static_cast<LPWSTR>(CoTaskMemAlloc(bytes));
    if (!copy)
        return E_OUTOFMEMORY;
    std::memcpy(copy, name, name_chars * sizeof(WCHAR));
    copy[name_chars] = 0;
    *lpp_name = copy;
    return S_OK;
}

HRESULT CEventLogView::SetTypesFilter(_TYPEFILTER* pFilterType) {
    if (!pFilterType || (pFilterType->Guids.Count && !pFilterType->Guids.Items))
        return E_POINTER;
    return locked(this, [&] {
        // Copied before any member changes, so a failed allocation leaves the old filter whole. A
        // count of zero empties the list, and filter_set::matches then skips the type test
        // whatever the invert flag says.
        std::vector<GUID> types(pFilterType->Guids.Items,
                                pFilterType->Guids.Items + pFilterType->Guids.Count);
        m_filters.type_invert = pFilterType->Invert != 0;
        m_filters.types = std::move(types);
        m_current = false;
    });
}

HRESULT CEventLogView::GetTypesFilter(_TYPEFILTER* pFilterType) {
    if (!pFilterType)
        return E_POINTER;
    return locked(this, [&] {
        const std::vector<GUID>& types = m_filters.types;
        GUID* items = nullptr;
        // An empty list is returned as a null Items with Count 0. Otherwise the caller owns the
        // array and frees it with CoTaskMemFree. The output is written only after the allocation
        // has succeeded.
        if (!types.empty()) {
            items = static_cast<GUID*>(CoTaskMemAlloc(types.size() * sizeof(GUID)));
            if (!items)
                com::raise(E_OUTOFMEMORY, nullptr);
            std::memcpy(items, types.data(), types.size() * sizeof(GUID));
        }
        pFilterType->Invert = m_filters.type_invert ? 1 : 0;
        pFilterType->Guids.Count = static_cast<ULONG>(types.size());
        pFilterType->Guids.Items = items;
    });
}

HRESULT CEventLogView::SetSourcesFilter(_SOURCEFILTER* pFilterSource) {
    if (!pFilterSource || (pFilterSource->Monikers.Count && !pFilterSource->Monikers.Items))
        return E_POINTER;
    std::vector<krx::com::com_ptr<IMoniker>> replaced;
    HRESULT hr = locked(this, [&] {
        std::vector<krx::com::com_ptr<IMoniker>> sources(
            pFilterSource->Monikers.Items, pFilterSource->Monikers.Items + pFilterSource->Monikers.Count);
        m_filters.source_invert = pFilterSource->Invert != 0;
        // Parks the old monikers in replaced, so that assigning the new list releases nothing
        // under the lock.
        replaced.swap(m_filters.sources);
        m_filters.sources = std::move(sources);
        m_current = false;
    });
    replaced.clear(); // the old monikers are released without the lock
    return hr;
}

HRESULT CEventLogView::GetSourcesFilter(_SOURCEFILTER* pFilterSource) {
    if (!pFilterSource)
        return E_POINTER;
    return locked(this, [&] {
        const auto& sources = m_filters.sources;
        IMoniker** items = nullptr;
        if (!sources.empty()) {
            items = static_cast<IMoniker**>(CoTaskMemAlloc(sources.size() * sizeof(IMoniker*)));
            if (!items)
                com::raise(E_OUTOFMEMORY, nullptr);
            for (std::size_t i = 0; i < sources.size(); ++i) {
                // Each non-null moniker gets a reference of its own, which the caller must release
                // besides freeing the array.
                items[i] = sources[i].get();
                if (items[i])
                    items[i]->AddRef();
            }
        }
        pFilterSource->Invert = m_filters.source_invert ? 1 : 0;
        pFilterSource->Monikers.Count = static_cast<ULONG>(sources.size());
        pFilterSource->Monikers.Items = items;
    });
}

HRESULT CEventLogView::QueryService(REFGUID guidService, REFIID riid, void** ppvObject) {
    if (!ppvObject)
        return E_POINTER;
    *ppvObject = nullptr;
    krx::com::com_ptr<IServiceProvider> provider;
    HRESULT hr = locked(this, [&] {
        com::check(
            require_service()->GetUnknown()->QueryInterface(IID_IServiceProvider, provider.put_void()));
    });
    if (FAILED(hr))
        return hr;
    // Called without the lock, since the provider may run any code; the reference in provider
    // keeps it alive meanwhile.
    return provider->QueryService(guidService, riid, ppvObject);
}

} // namespace tallog
