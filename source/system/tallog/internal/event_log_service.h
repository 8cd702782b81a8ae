// The event log service object: the module's one creatable class. Modules log events through IEventLog;
// readers get events one by one, through enumerators over a time range or through views; administrators
// change its security through ISecureObject2. It owns the event store and the lists of its live views and
// enumerators, and shares its security with them.
//
// Threading: free-threaded. Everything that touches the store, the lists or the security runs under the
// module lock (CComObjectRootGlobalCS); view notifications run on the thread pool without it. LogEvent
// waits for the disk without it (group commit, see event_store).
#pragma once

#include "secure_object.h"

#include <modulekit/service_impl.h>
#include <system/event_log.h>
#include <system/secure_object2_impl.h>
#include <tallog/event_store.h>

#include <win/atlcom.h>
#include <win/objidl.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

namespace tallog {

class CEventLogView;
class CEnumEvent;

// The source name of the events the log records about itself.
inline constexpr const WCHAR* own_event_source = u"Server";

class CEventLogService : public CComObjectRootGlobalCS,
                         public CComCoClass<CEventLogService, &CLSID_EventLogService>,
                         public CKrxServiceImpl<CEventLogService>,
                         public krx::ISecureObject2Impl<CEventLogService>,
                         public IPersist,
                         public IEventLogService2 {
public:
    BEGIN_COM_MAP(CEventLogService)
    COM_INTERFACE_ENTRY(IPersist)
    COM_INTERFACE_ENTRY2(IEventLog, IEventLogService2)
    COM_INTERFACE_ENTRY(IServiceControl)
    COM_INTERFACE_ENTRY(IServiceDatabase)
    COM_INTERFACE_ENTRY(IServiceRedundancy)
    COM_INTERFACE_ENTRY(IMonikerSource)
    COM_INTERFACE_ENTRY2(IEventLogService, IEventLogService2)
    COM_INTERFACE_ENTRY(IEventLogService2)
    COM_INTERFACE_ENTRY(ISecureObject2)
    END_COM_MAP()

    static HRESULT UpdateRegistry(BOOL do_register);

    CEventLogService();
    ~CEventLogService();

    // Loads the security; a failure fails the creation.
    HRESULT FinalConstruct();
    void FinalRelease();

    // IEventLog
    HRESULT LogEvent(REFGUID Kind, ULONG Size, BYTE* Data, LPWSTR Source, IMoniker* Moniker,
                     SID* Sid) override;

    // IEventLogService
    HRESULT ClearEvents(ULONG, GUID*) override { return E_NOTIMPL; }
    HRESULT ClearEventsBefore(ULONG, GUID*, SYSTEMTIME*) override { return E_NOTIMPL; }
    HRESULT CompactEvent(ULONG) override { return E_NOTIMPL; }
    HRESULT CountEvents(_ENUMEVENT*, ULONG*) override { return E_NOTIMPL; }
    HRESULT GetEvent(ULONG Instance, _EVENT* pevent) override;
    HRESULT EnumerateEvents(_ENUMEVENT* lpEnumEvent, IEnumEvent** ppenum) override;

    // IEventLogService2
    HRESULT CreateView(IEventLogView** ppView) override;
    HRESULT QueryConduitView(IEventLogView** ppView) override { return CreateView(ppView); }

    // IPersist
    HRESULT GetClassID(CLSID* pClassID) override;

    // IMonikerSource: the site's moniker of this module. The call to the site runs without the lock, as
    // the server may call back into modules while it answers.
    HRESULT GetMoniker(IMoniker** ppmk) override;

    // Module steps (CKrxServiceImpl).
    void on_bind(IBindCtx*) {}
    void on_connect() {}
    void on_start() {}
    void on_update() {}
    void on_stop() { set_active(false); }
    void on_disconnect() {}
    void on_unbind() {}
    void on_load() { open_store(); }
    void on_backup(bool, IStream*) {}
    void on_restore(bool, IStream*) { open_store(); }
    void on_save() {}
    void on_unload();
    void on_activate(SERVICE_DEACTIVATE_REASON reason);
    void on_deactivate(SERVICE_DEACTIVATE_REASON reason);
    void on_apply_redundant_update(ULONG cb, BYTE* pb);

    // ISecureObject2Impl
    secure_object& security() { return *m_security; }
    void save_security() noexcept;

    // For views and enumerators, under the module lock.
    const event_store& store() const { return m_store; }
    const std::shared_ptr<secure_object>& shared_security() const { return m_security; }
    void enter_view(CEventLogView* view);
    void leave_view(CEventLogView* view) noexcept;
    void enter_enumerator(CEnumEvent* enumerator);
    void leave_enumerator(CEnumEvent* enumerator) noexcept;

private:
    // Opens the store in the module's data folder and records event_log_started.
    void open_store();
    // Stores one event without an access check, then tells the views whose filters it passes.
    ULONG append_event(const GUID& kind, ULONG size, const BYTE* data, LPCWSTR source, IMoniker* moniker,
                       const SID* sid);
    // Under the lock: copies the event into the store, not yet visible.
    event_store::staged_event stage_event(const GUID& kind, ULONG size, const BYTE* data, LPCWSTR source,
                                          IMoniker* moniker, const SID* sid);
    // Returns once the staged event is on disk and published, or throws the failure of its write. Called
    // with the lock held (locked) or without it.
    void commit_event(const event_store::staged_event& staged, bool locked);
    // Under the lock: makes the durable events visible and tells the views of them, in Instance order.
    void publish_events();
    void invalidate_positions() noexcept;
    void notify_views(record_position position, ULONG instance) noexcept;
    void load_security();

    event_store m_store;
    std::shared_ptr<secure_object> m_security;
    std::vector<CEventLogView*> m_views;    // without references: a view leaves when it is destroyed
    std::vector<CEnumEvent*> m_enumerators; // likewise
    // Callers without the lock whose events are durable publish one at a time: the others wait for the
    // publisher's round to end instead of queueing for the lock.
    std::atomic<bool> m_publishing{false};
    std::atomic<std::uint32_t> m_publish_round{0};
};

} // namespace tallog
