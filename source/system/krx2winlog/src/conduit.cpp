#include "conduit.h"

#include "record.h"

#include <foundation/com/error.h>
#include <foundation/error.h>
#include <foundation/io/errors.h>
#include <modulekit/service_contract.h>
#include <panekit/panekit.h>

#include <win/eventlog.h>
#include <win/guid.h>
#include <win/moniker.h>
#include <win/objbase.h>
#include <win/ocidl.h>
#include <win/text.h>

#include <atomic>
#include <cstdio>
#include <ctime>

namespace krx2winlog {

using krx::com::com_ptr;
using krx::platform::to_utf8;

namespace {

constexpr const char16_t* event_log_class = CLSID_EventLogService_text;
constexpr std::size_t display_name_limit = 261;
constexpr DWORD record_event_id = 364;
constexpr ULONG render_room = 4096;
// A record's rendering is asked again in larger buffers up to this many characters.
constexpr ULONG largest_render_room = ULONG{1} << 20;

std::u16string guid_text(const GUID& guid) {
    WCHAR text[40] = {};
    StringFromGUID2(guid, text, 40);
    return text;
}

// The text of a failed HRESULT with the thread's error information, at most 259 characters.
std::u16string error_text(HRESULT hr) {
    IErrorInfo* info = nullptr;
    if (GetErrorInfo(0, &info) != S_OK)
        info = nullptr;
    com::error e(hr, info);
    if (info)
        info->Release();
    WCHAR text[260];
    e.describe(text, 260);
    std::u16string result(text);
    while (!result.empty() && (result.back() == u'\n' || result.back() == u'\r'))
        result.pop_back();
    return result;
}

// A rendering into a fresh buffer of 4,096 characters. A failure that kept a prefix ran out of room (a
// unit's first-poll record of every field is longer): asked again in buffers four times larger, so that no
// record is cut.
template <class F>
rendered render(F&& call) {
    rendered piece;
    std::u16string buffer(render_room, u'\0');
    piece.hr = call(buffer.data(), static_cast<ULONG>(buffer.size()));
    for (ULONG room = render_room * 4; FAILED(piece.hr) && buffer[0] && room <= largest_render_room;
         room *= 4) {
        buffer.assign(room, u'\0');
        piece.hr = call(buffer.data(), room);
    }
    if (FAILED(piece.hr)) {
        piece.text = error_text(piece.hr);
        return piece;
    }
    buffer.resize(std::char_traits<char16_t>::length(buffer.c_str()));
    piece.text = std::move(buffer);
    return piece;
}

rendered display_name(IMoniker* moniker) {
    rendered piece;
    com_ptr<IBindCtx> context;
    piece.hr = CreateBindCtx(0, context.put());
    LPOLESTR name = nullptr;
    if (SUCCEEDED(piece.hr))
        piece.hr = moniker->GetDisplayName(context.get(), nullptr, &name);
    if (FAILED(piece.hr)) {
        piece.text = error_text(piece.hr);
        return piece;
    }
    piece.text = name ? name : u"";
    CoTaskMemFree(name);
    return piece;
}

std::tm utc_tm(const SYSTEMTIME& time) {
    std::tm t{};
    t.tm_year = time.wYear - 1900;
    t.tm_mon = time.wMonth - 1;
    t.tm_mday = time.wDay;
    t.tm_hour = time.wHour;
    t.tm_min = time.wMinute;
    t.tm_sec = time.wSecond;
    return t;
}

std::tm local_tm(const SYSTEMTIME& time) {
    std::tm t = utc_tm(time);
    const std::time_t seconds = ::timegm(&t);
    std::tm local{};
    if (!::localtime_r(&seconds, &local))
        return t;
    return local;
}

void clear_event(_EVENT& event) {
    CoTaskMemFree(event.Source);
    CoTaskMemFree(event.Data);
    CoTaskMemFree(event.Sid);
    if (event.Moniker)
        event.Moniker->Release();
    event = {};
}

struct event_holder {
    _EVENT event{};
    ~event_holder() { clear_event(event); }
};

std::u16string two_digits(int value) {
    return {static_cast<char16_t>(u'0' + value / 10 % 10), static_cast<char16_t>(u'0' + value % 10)};
}

std::u16string decimal(long long value) {
    std::string digits = std::to_string(value);
    return std::u16string(digits.begin(), digits.end());
}

} // namespace

// The view's subscriber: forwards each notification to the conduit while one is set.
class event_sink final : public IEventLogViewEvents {
public:
    explicit event_sink(event_proxy* proxy) : m_proxy(proxy) {}

    HRESULT QueryInterface(REFIID iid, void** object) override {
        if (!object)
            return E_POINTER;
        *object = nullptr;
        if (!IsEqualIID(iid, IID_IUnknown) && !IsEqualIID(iid, IID_IEventLogViewEvents))
            return E_NOINTERFACE;
        *object = static_cast<IEventLogViewEvents*>(this);
        AddRef();
        return S_OK;
    }
    ULONG AddRef() override { return ++m_references; }
    ULONG Release() override {
        const ULONG left = --m_references;
        if (left == 0)
            delete this;
        return left;
    }
    HRESULT EventLogged(ULONG instance) override {
        if (event_proxy* proxy = m_proxy.load())
            proxy->event_logged(instance);
        return S_OK;
    }

    void drop_proxy() { m_proxy.store(nullptr); }
    DWORD cookie = 0;

private:
    std::atomic<ULONG> m_references{1};
    std::atomic<event_proxy*> m_proxy;
};

void conduit::connect(const std::u16string& server) {
    const std::u16string name =
        u"ryn:\\\\" + (server.empty() ? std::u16string(u"localhost") : server) + u"," + event_log_class;
    if (name.size() > display_name_limit)
        throw io::overflow(static_cast<std::uint32_t>(name.size()), display_name_limit);

    com_ptr<IBindCtx> context;
    com::check(CreateBindCtx(0, context.put()));
    com_ptr<IMoniker> moniker;
    ULONG eaten = 0;
    com::check(MkParseDisplayName(context.get(), name.c_str(), &eaten, moniker.put()));
    com_ptr<IEventLogService2> log;
    com::check(moniker ? moniker->BindToObject(context.get(), nullptr, IID_IEventLogService2, log.put_void())
                       : E_UNEXPECTED);
    if (!log)
        com::raise(E_POINTER, nullptr);
    com_ptr<IEventLogView> view;
    com::check(log->QueryConduitView(view.put()));

    disconnect();
    auto* sink = new event_sink(this);
    {
        std::lock_guard lock(m_lock);
        m_moniker = std::move(moniker);
        m_log = std::move(log);
        m_view = view;
        m_sink = sink;
        m_source = RegisterEventSourceW(nullptr, u"KRX");
    }
    com::check(AtlAdvise(view.get(), sink, IID_IEventLogViewEvents, &sink->cookie));
}

void conduit::disconnect() {
    event_sink* sink = nullptr;
    com_ptr<IEventLogView> view;
    com_ptr<IEventLogService2> log;
    com_ptr<IMoniker> moniker;
    HANDLE source = nullptr;
    {
        std::lock_guard lock(m_lock);
        sink = std::exchange(m_sink, nullptr);
        view = std::move(m_view);
        log = std::move(m_log);
        moniker = std::move(m_moniker);
        source = std::exchange(m_source, nullptr);
    }
    if (source)
        DeregisterEventSource(source);
    if (!sink)
        return;
    sink->drop_proxy();
    const DWORD cookie = std::exchange(sink->cookie, 0);
    sink->Release();
    if (cookie && view)
        com::check(AtlUnadvise(view.get(), IID_IEventLogViewEvents, cookie));
}

com_ptr<IEventLogService2> conduit::current_log(HANDLE& source) {
    std::lock_guard lock(m_lock);
    source = m_source;
    return m_log;
}

HRESULT conduit::check_view() {
    com_ptr<IEventLogView> view;
    {
        std::lock_guard lock(m_lock);
        view = m_view;
    }
    if (!view)
        return E_POINTER;
    LONG count = 0;
    return view->CountEvents(&count);
}

void conduit::event_logged(ULONG instance) {
    try {
        HANDLE source = nullptr;
        com_ptr<IEventLogService2> log = current_log(source);
        if (!log)
            return;
        event_holder held;
        _EVENT& event = held.event;
        if (HRESULT hr = log->GetEvent(instance, &event); FAILED(hr)) {
            std::fprintf(stderr, "Event %u could not be read: %s (0x%08X)\n", static_cast<unsigned>(instance),
                         to_utf8(error_text(hr)).c_str(), static_cast<unsigned>(hr));
            return;
        }

        record_parts parts;
        parts.kind = guid_text(event.Kind);
        parts.label = render([&](WCHAR* buffer, ULONG room) {
            return QueryEventLabel(event.Kind, buffer, static_cast<int>(room));
        });
        const std::tm local = local_tm(event.Time);
        parts.month = local.tm_mon + 1;
        parts.day = local.tm_mday;
        parts.year = local.tm_year + 1900;
        parts.hour = local.tm_hour;
        parts.minute = local.tm_min;
        parts.second = local.tm_sec;
        if (event.Moniker) {
            parts.has_source = true;
            parts.source = display_name(event.Moniker);
        }
        if (event.Size > 0) {
            parts.has_payload = true;
            parts.description = render([&](WCHAR* buffer, ULONG room) {
                return RenderEventAsText(event.Kind, event.Size, event.Data, buffer, room);
            });
            parts.xml = render([&](WCHAR* buffer, ULONG room) {
                return RenderEventAsXml(event.Kind, event.Size, event.Data, buffer, room);
            });
            // Without an XML renderer of its own the kind answers with its text.
            parts.xml_is_markup = FAILED(parts.description.hr) || parts.xml.text != parts.description.text;
        }
        const record r = make_record(parts);
        LPCWSTR strings[] = {r.text.c_str()};
        if (source)
            ReportEventW(source, r.type, 0, record_event_id, event.Sid, 1, 0, strings, nullptr);
        std::fprintf(stderr, "Event received: %u\n", static_cast<unsigned>(instance));
    } catch (const error& e) {
        WCHAR text[260];
        e.describe(text, 260);
        std::fprintf(stderr, "Event %u could not be forwarded: %s\n", static_cast<unsigned>(instance),
                     to_utf8(text).c_str());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "Event %u could not be forwarded: %s\n", static_cast<unsigned>(instance),
                     e.what());
    }
}

std::u16string conduit::event_line(ULONG instance) {
    HANDLE source = nullptr;
    com_ptr<IEventLogService2> log = current_log(source);
    if (!log)
        com::raise(E_POINTER, nullptr);
    event_holder held;
    _EVENT& event = held.event;
    com::check(log->GetEvent(instance, &event));
    std::u16string text(260, u'\0');
    if (FAILED(RenderEventAsText(event.Kind, event.Size, event.Data, text.data(), 260)))
        text[0] = 0;
    text.resize(std::char_traits<char16_t>::length(text.c_str()));
    const SYSTEMTIME& t = event.Time;
    return u"[" + decimal(instance) + u"]," + decimal(t.wMonth) + u"\\" + decimal(t.wDay) + u"\\" +
           decimal(t.wYear) + u"," + two_digits(t.wHour) + u":" + two_digits(t.wMinute) + u":" +
           two_digits(t.wSecond) + u"," + (event.Source ? event.Source : u"") + u",\"" + text + u"\"";
}

ULONG conduit::load_event_types() {
    com_ptr<IEnumGUID> kinds;
    com::check(EnumEventGuids(kinds.put()));
    if (!kinds)
        throw bad_pointer();
    ULONG total = 0;
    for (;;) {
        GUID fetched[32];
        ULONG count = 0;
        const HRESULT hr = com::check(kinds->Next(32, fetched, &count));
        for (ULONG i = 0; i < count; ++i) {
            WCHAR label[260] = {};
            com::check(QueryEventLabel(fetched[i], label, 260));
            auto placed = m_event_types.emplace(fetched[i], label).first;
            std::u16string name;
            LPOLESTR prog_id = nullptr;
            if (SUCCEEDED(ProgIDFromCLSID(fetched[i], &prog_id)) && prog_id) {
                name = prog_id;
                CoTaskMemFree(prog_id);
            } else {
                name = guid_text(fetched[i]);
            }
            std::printf("%s\t%s\n", to_utf8(name).c_str(), to_utf8(placed->second).c_str());
        }
        total += count;
        if (hr != S_OK)
            break;
    }
    std::fflush(stdout);
    return total;
}

} // namespace krx2winlog
