#include "event_log_service.h"

#include "enum_event.h"
#include "event_log_view.h"
#include "registry_stream.h"

#include <foundation/com/boundary.h>
#include <foundation/com/error.h>
#include <foundation/io/binary/input.h>
#include <foundation/win32/error.h>
#include <modulekit/bind_context.h>
#include <modulekit/module_path.h>
#include <modulekit/moniker.h>
#include <win/file.h>

#include <algorithm>
#include <cstring>
#include <exception>
#include <new>
#include <type_traits>

namespace tallog {

namespace {

// The module's name, which also names its data folder.
constexpr const WCHAR* module_name = u"Tallog";
constexpr const WCHAR* settings_value = u"Settings";

// The u32 reason as little-endian bytes, as the activation events carry it.
void reason_bytes(SERVICE_DEACTIVATE_REASON reason, BYTE (&bytes)[4]) {
    auto value = static_cast<DWORD>(reason);
    for (int i = 0; i < 4; ++i)
        bytes[i] = static_cast<BYTE>(value >> (8 * i));
}

// Makes the folder and the folders above it that are missing. A fresh installation has no data folder for
// the log yet; a folder that cannot be made is the failure of the load.
void create_folder(const std::u16string& folder) {
    for (std::size_t i = 1; i < folder.size(); ++i) {
        if (folder[i] == u'\\' || folder[i] == u'/')
            CreateDirectoryW(folder.substr(0, i).c_str(), nullptr);
    }
    if (CreateDirectoryW(folder.c_str(), nullptr))
        return;
    if (DWORD code = GetLastError(); code != ERROR_ALREADY_EXISTS)
        win32::raise(code);
}

} // namespace

CEventLogService::CEventLogService() {
    // The flushing thread publishes what it made durable when the lock is free, so that the other waiters
    // wake to published events. The lock is the module's section (CComObjectRootGlobalCS).
    static_assert(std::is_same_v<_CritSec, krx::com::module_object_lock>);
    m_store.set_publisher([this] {
        if (!TryEnterCriticalSection(&krx::com::module_critical_section))
            return;
        try {
            publish_events();
        } catch (...) {
            // Left to the waiters, which publish themselves.
        }
        LeaveCriticalSection(&krx::com::module_critical_section);
    });
}
CEventLogService::~CEventLogService() {
    // The members it publishes into go before the store.
    m_store.set_publisher({});
}

HRESULT CEventLogService::FinalConstruct() {
    try {
        m_security = std::make_shared<secure_object>(event_log_generic_mapping);
        load_security();
        return S_OK;
    } catch (...) {
        return com::hresult_of_current_exception();
    }
}

void CEventLogService::FinalRelease() {
    ObjectLock lock(this);
    // Views may outlive the service object; they answer E_UNEXPECTED from now on. Enumerators hold a
    // reference, so none is left.
    for (CEventLogView* view : m_views)
        view->detach_service();
    m_views.clear();
    m_store.close_store();
}

void CEventLogService::load_security() {
    krx::com::com_ptr<IStream> stream;
    HRESULT hr = registry_stream::open(CLSID_EventLogService, nullptr, settings_value,
                                       registry_stream::mode::read, stream.put());
    if (hr == HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)) {
        // No stored settings: the default, made with the caller's token (the server's own) and not stored.
        apply_default_security(*m_security);
        return;
    }
    // Settings that are there but cannot be read are not taken for missing ones.
    com::check(hr);
    std::vector<BYTE> bytes;
    BYTE chunk[1024];
    for (;;) {
        ULONG read = 0;
        com::check(stream->Read(chunk, sizeof chunk, &read));
        bytes.insert(bytes.end(), chunk, chunk + read);
        if (read < sizeof chunk)
            break;
    }
    m_security->adopt(read_settings(bytes.data(), bytes.size()));
}

void CEventLogService::save_security() noexcept {
    // A failure leaves the stored value as it was; the changed descriptor holds until the module unloads.
    com::ignore_errors([&] {
        krx::com::com_ptr<IStream> stream;
        if (FAILED(registry_stream::open(CLSID_EventLogService, nullptr, settings_value,
                                         registry_stream::mode::read_write, stream.put())))
            return;
        std::vector<BYTE> bytes = settings_bytes(m_security->descriptor());
        LARGE_INTEGER start{};
        if (FAILED(stream->Seek(start, STREAM_SEEK_SET, nullptr)))
            return;
        stream->Write(bytes.data(), static_cast<ULONG>(bytes.size()), nullptr);
    });
}

HRESULT CEventLogService::LogEvent(REFGUID Kind, ULONG Size, BYTE* Data, LPWSTR Source, IMoniker* Moniker,
                                   SID* Sid) {
    if (Size > 0xFFFE)
        return E_INVALIDARG;
    try {
        // Checked before the lock, which writers at once take in turn: it is held for the copy alone.
        m_security->check_access(EVENTLOG_LOG_EVENT);
        event_store::staged_event staged;
        {
            ObjectLock lock(this);
            staged = stage_event(Kind, Size, Data, Source, Moniker, Sid);
        }
        // The disk waits run without the lock, so that the events of other callers join the same flush.
        commit_event(staged, false);
        return S_OK;
    } catch (...) {
        return com::hresult_of_current_exception();
    }
}

HRESULT CEventLogService::GetEvent(ULONG Instance, _EVENT* pevent) {
    if (!pevent)
        return E_POINTER;
    try {
        ObjectLock lock(this);
        m_security->check_access(EVENTLOG_GET_EVENT);
        stored_event event;
        if (!m_store.get_event(Instance, event))
            return E_FAIL;
        event.hand_out(*pevent);
        return S_OK;
    } catch (...) {
        return com::hresult_of_current_exception();
    }
}

HRESULT CEventLogService::EnumerateEvents(_ENUMEVENT* lpEnumEvent, IEnumEvent** ppenum) {
    if (ppenum)
        *ppenum = nullptr;
    if (!lpEnumEvent || !ppenum)
        return E_POINTER;
    try {
        ObjectLock lock(this);
        m_security->check_access(EVENTLOG_READ_EVENTS);
        return CEnumEvent::from_selection(this, *lpEnumEvent, ppenum);
    } catch (...) {
        return com::hresult_of_current_exception();
    }
}

HRESULT CEventLogService::CreateView(IEventLogView** ppView) {
    if (!ppView)
        return E_POINTER;
    *ppView = nullptr;
    try {
        ObjectLock lock(this);
        return CEventLogView::create(this, ppView);
    } catch (...) {
        return com::hresult_of_current_exception();
    }
}

HRESULT CEventLogService::GetClassID(CLSID* pClassID) {
    if (!pClassID)
        return E_FAIL;
    *pClassID = CLSID_EventLogService;
    return S_OK;
}

HRESULT CEventLogService::GetMoniker(IMoniker** ppmk) {
    if (!ppmk)
        return E_POINTER;
    *ppmk = nullptr;
    krx::com::com_ptr<IServiceSite> current;
    {
        ObjectLock lock(this);
        current = site();
    }
    if (!current)
        return E_POINTER;
    return current->GetMoniker(ppmk);
}

void CEventLogService::on_activate(SERVICE_DEACTIVATE_REASON reason) {
    BYTE data[4];
    reason_bytes(reason, data);
    append_event(EVENTID_server_activated, sizeof data, data, own_event_source, nullptr, nullptr);
}

void CEventLogService::on_deactivate(SERVICE_DEACTIVATE_REASON reason) {
    BYTE data[4];
    reason_bytes(reason, data);
    append_event(EVENTID_server_deactivated, sizeof data, data, own_event_source, nullptr, nullptr);
}

void CEventLogService::on_apply_redundant_update(ULONG cb, BYTE* pb) {
    if (!pb && cb)
        throw bad_pointer();
    // The update is applied on behalf of this module: without its bind context nothing is applied.
    krx::com::com_ptr<IBindCtx> context;
    com::check(CreateKrxBindCtx(GetControllingUnknown(), context.put()));

    io::binary::input in(pb, cb);
    GUID kind;
    in.read(&kind, sizeof kind);
    WCHAR moniker_text[260];
    in.read_string(moniker_text);
    std::u16string source;
    in >> source;
    DWORD sid_size = 0;
    in >> sid_size;
    in.require(sid_size);
    std::vector<BYTE> sid(in.cursor(), in.cursor() + sid_size);
    in.read(sid.data(), sid_size);
    DWORD data_size = 0;
    in >> data_size;
    in.require(data_size);
    std::vector<BYTE> data(in.cursor(), in.cursor() + data_size);
    in.read(data.data(), data_size);

    krx::com::com_ptr<IMoniker> moniker;
    if (moniker_text[0] != 0)
        com::parse_moniker(moniker_text, moniker.put()); // "(none)" gives no moniker
    if (sid_size && (!IsValidSid(sid.data()) || GetLengthSid(sid.data()) != sid_size))
        win32::raise(ERROR_INVALID_SID);

    append_event(kind, data_size, data.data(), source.empty() ? nullptr : source.c_str(), moniker.get(),
                 sid_size ? reinterpret_cast<const SID*>(sid.data()) : nullptr);
}

void CEventLogService::open_store() {
    if (!*krx::registry::data_folder())
        krx::registry::set_module_name(module_name);
    invalidate_positions();
    create_folder(krx::registry::data_folder());
    m_store.open_store(krx::registry::data_folder());
    append_event(EVENTID_event_log_started, 0, nullptr, own_event_source, nullptr, nullptr);
}

void CEventLogService::on_unload() {
    invalidate_positions();
    m_store.close_store();
}

ULONG CEventLogService::append_event(const GUID& kind, ULONG size, const BYTE* data, LPCWSTR source,
                                     IMoniker* moniker, const SID* sid) {
    ObjectLock lock(this);
    const event_store::staged_event staged = stage_event(kind, size, data, source, moniker, sid);
    commit_event(staged, true);
    return staged.instance;
}

event_store::staged_event CEventLogService::stage_event(const GUID& kind, ULONG size, const BYTE* data,
                                                        LPCWSTR source, IMoniker* moniker, const SID* sid) {
    event_store::staged_event staged = m_store.stage_event(kind, size, data, source, moniker, sid);
    if (staged.new_segment)
        invalidate_positions();
    return staged;
}

void CEventLogService::commit_event(const event_store::staged_event& staged, bool locked) {
    std::exception_ptr failure;
    try {
        m_store.wait_durable(staged, locked);
    } catch (...) {
        failure = std::current_exception();
    }
    // Whoever comes first publishes every durable event, so views and notifications get them in Instance
    // order; also after a failure, as events staged before this one may be on disk.
    if (locked || failure) {
        ObjectLock lock(this);
        publish_events();
        if (failure)
            std::rethrow_exception(failure);
        return;
    }
    // Without the lock, one caller at a time publishes; the others wait for its round to end rather than
    // queue for the lock, and look again: the round may have begun before their event was durable.
    while (!staged.state->published.load(std::memory_order_acquire)) {
        const std::uint32_t round = m_publish_round.load(std::memory_order_acquire);
        if (!m_publishing.exchange(true, std::memory_order_acq_rel)) {
            // The round ends also when publishing throws, so that the others look again.
            struct round_end {
                CEventLogService* service;
                ~round_end() {
                    service->m_publishing.store(false, std::memory_order_release);
                    service->m_publish_round.fetch_add(1, std::memory_order_acq_rel);
                    service->m_publish_round.notify_all();
                }
            } end{this};
            ObjectLock lock(this);
            publish_events();
        } else if (!staged.state->published.load(std::memory_order_acquire)) {
            m_publish_round.wait(round, std::memory_order_acquire);
        }
    }
}

void CEventLogService::publish_events() {
    const std::vector<event_store::published_event> published = m_store.publish();
    for (const event_store::published_event& event : published) {
        // A new segment started while the event waited for the disk: positions taken since are stale.
        if (event.new_segment) {
            invalidate_positions();
            break;
        }
    }
    for (const event_store::published_event& event : published)
        notify_views(event.position, event.instance);
}

void CEventLogService::invalidate_positions() noexcept {
    for (CEnumEvent* enumerator : m_enumerators)
        enumerator->invalidate();
    for (CEventLogView* view : m_views)
        view->mark_stale();
}

void CEventLogService::notify_views(record_position position, ULONG instance) noexcept {
    // The views are chosen first and told afterwards, each with a reference of its own, so that what a
    // notification does cannot change the list being walked.
    std::vector<CEventLogView*> chosen;
    try {
        chosen.reserve(m_views.size());
        for (CEventLogView* view : m_views)
            if (view->take_new_event(m_store, position) && view->try_add_ref())
                chosen.push_back(view);
    } catch (const std::bad_alloc&) {
        // Notifications are given up, never the stored event.
    }
    for (CEventLogView* view : chosen) {
        view->fire_event_logged(instance);
        view->GetUnknown()->Release();
    }
}

void CEventLogService::enter_view(CEventLogView* view) {
    m_views.push_back(view);
}

void CEventLogService::leave_view(CEventLogView* view) noexcept {
    std::erase(m_views, view);
}

void CEventLogService::enter_enumerator(CEnumEvent* enumerator) {
    m_enumerators.push_back(enumerator);
}

void CEventLogService::leave_enumerator(CEnumEvent* enumerator) noexcept {
    std::erase(m_enumerators, enumerator);
}

} // namespace tallog
