// A reader's view of the event log: a filter set, a cached count of the events that pass it with a skip
// index (the position of every 256th match), enumerators made from it, and a connection point through
// which subscribers hear of new events that pass.
//
// Threading: every method runs under the module lock, except the notification deliveries, which run on the
// thread pool and take it only to drop a failed subscriber.
#pragma once

#include "filter_set.h"
#include "secure_object.h"

#include <system/event_log.h>
#include <tallog/event_store.h>

#include <win/atlcom.h>
#include <win/ocidl.h>
#include <win/servprov.h>

#include <memory>
#include <vector>

namespace tallog {

class CEventLogService;

class CEventLogView : public CComObjectRootGlobalCS,
                      public IEventLogView,
                      public IServiceProvider,
                      public IConnectionPointContainerImpl<CEventLogView>,
                      public IConnectionPointImpl<CEventLogView, &IID_IEventLogViewEvents> {
public:
    BEGIN_COM_MAP(CEventLogView)
    COM_INTERFACE_ENTRY(IEventLogView)
    COM_INTERFACE_ENTRY(IServiceProvider)
    COM_INTERFACE_ENTRY(IConnectionPointContainer)
    END_COM_MAP()

    BEGIN_CONNECTION_POINT_MAP(CEventLogView)
    CONNECTION_POINT_ENTRY(IID_IEventLogViewEvents)
    END_CONNECTION_POINT_MAP()

    // A new view of service, entered in its view list. Under the module lock.
    static HRESULT create(CEventLogService* service, IEventLogView** view);

    void FinalRelease();

    // IEventLogView
    HRESULT SetTimeFilter(SYSTEMTIME* pStartTime, SYSTEMTIME* pEndTime) override;
    HRESULT GetTimeFilter(SYSTEMTIME* pStartTime, SYSTEMTIME* pEndTime) override;
    HRESULT SetDisplay(LONG newVal) override;
    HRESULT GetDisplay(LONG* pVal) override;
    HRESULT SetInvertFilter(IUnknown* punk, LONG newVal) override;
    HRESULT GetInvertFilter(IUnknown* punk, LONG* pVal) override;
    HRESULT CreateFilter(REFCLSID rclsid, IUnknown** ppunk) override;
    HRESULT RemoveFilter(IUnknown*) override { return E_NOTIMPL; }
    HRESULT ResetFilters() override;
    HRESULT EnumFilters(IEnumUnknown** ppenum) override;
    HRESULT GetEvent(ULONG Instance, _EVENT* pevent) override;
    HRESULT CountEvents(LONG* ulCount) override;
    HRESULT EnumEvents(IEnumEvent** ppenum) override;
    HRESULT GetUserNameFromSid(BYTE* psid, ULONG sidlen, LPWSTR* lpp_name) override;
    HRESULT SetTypesFilter(_TYPEFILTER* pFilterType) override;
    HRESULT GetTypesFilter(_TYPEFILTER* pFilterType) override;
    HRESULT SetSourcesFilter(_SOURCEFILTER* pFilterSource) override;
    HRESULT GetSourcesFilter(_SOURCEFILTER* pFilterSource) override;

    // IServiceProvider: forwarded to the service object's, which the log does not have.
    HRESULT QueryService(REFGUID guidService, REFIID riid, void** ppvObject) override;

    // For the service, under the module lock.
    // The count and skip index must be made again before they are used.
    void mark_stale() noexcept { m_current = false; }
    // The service goes: the view answers E_UNEXPECTED from now on.
    void detach_service() noexcept { m_service = nullptr; }
    const filter_set& filters() const noexcept { return m_filters; }
    // A new event stored at position, at the store's end: whether it passes the filters, the start time
    // included; a current count takes it in.
    bool take_new_event(const event_store& store, record_position position) noexcept;
    // A reference for a notification, unless the view is already on its way out (its count reached 0).
    bool try_add_ref() noexcept;
    // Queues EventLogged(instance) for every subscriber.
    void fire_event_logged(ULONG instance) noexcept;

    // For enumerators made from the view.
    const std::vector<record_position>& skip_index() const noexcept { return m_skip_index; }

private:
    CEventLogService* require_service() const;
    // A plug-in filter's own settings may change without the view hearing of it: with plug-in filters the
    // count is made again each time.
    bool is_current() const noexcept { return m_current && m_filters.plugins.empty(); }
    void recount();

    CEventLogService* m_service = nullptr; // without a reference: the service lives as long as the module
    std::shared_ptr<secure_object> m_security;
    filter_set m_filters;
    LONG m_count = 0;
    bool m_current = false;
    std::vector<record_position> m_skip_index;
};

} // namespace tallog
