// A client of the running server's event log that loads nothing of its own: every interface it passes is
// found through the registrations.
//
//   ryn_event_log_client NAME   binds NAME (such as ryn:\\localhost), gets the event log through
//                               QueryService and through QueryInterface from IEventLog, logs an event,
//                               opens a view with an advised sink, logs a second event with no data
//                               and prints "event <source> <size> <block|null>" for each event of the
//                               view whose source is this program's, then "notified" once the sink was
//                               called; "failed <step> <hr> <error description>" on standard error and status
//                               1 when a step fails
#include <modulekit/event_log_interface.h>
#include <system/event_log.h>

#include <krx/testing/com_client.h>
#include <krx/com/ptr.h>
#include <win/moniker.h>
#include <win/objbase.h>
#include <win/ocidl.h>
#include <win/servprov.h>
#include <win/text.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

using krx::com::com_ptr;
using krx::testing::fail;

namespace {

class counting_sink final : public IEventLogViewEvents {
public:
    HRESULT QueryInterface(REFIID iid, void** object) override {
        if (!object)
            return E_POINTER;
        *object = nullptr;
        if (!IsEqualIID(iid, IID_IUnknown) && !IsEqualIID(iid, IID_IEventLogViewEvents))
            return E_NOINTERFACE;
        *object = static_cast<IEventLogViewEvents*>(this);
        return S_OK;
    }
    // Lives as long as the process.
    ULONG AddRef() override { return 2; }
    ULONG Release() override { return 1; }
    HRESULT EventLogged(ULONG) override {
        ++m_calls;
        return S_OK;
    }
    int calls() const { return m_calls.load(); }

private:
    std::atomic<int> m_calls{0};
};

void clear(_EVENT& event) {
    CoTaskMemFree(event.Data);
    CoTaskMemFree(event.Source);
    CoTaskMemFree(event.Sid);
    if (event.Moniker)
        event.Moniker->Release();
    event = {};
}

constexpr GUID test_kind = {0x3C1E5F20, 0x6A7B, 0x4C8D, {0x9E, 0xAF, 0xB0, 0xC1, 0xD2, 0xE3, 0xF4, 0x05}};

} // namespace

int main(int argc, char** argv) {
    if (argc != 2 || std::strcmp(argv[1], "--help") == 0) {
        std::fprintf(argc == 2 ? stdout : stderr, "usage: ryn_event_log_client NAME\n");
        return argc == 2 ? 0 : 2;
    }
    if (HRESULT hr = CoInitializeEx(nullptr, COINIT_MULTITHREADED); FAILED(hr))
        return fail("CoInitializeEx", hr);
    const std::u16string name = krx::platform::to_utf16(argv[1]);
    com_ptr<IServiceProvider> services;
    std::string step;
    if (HRESULT hr = krx::testing::bind_name(name, services, &step); FAILED(hr))
        return fail(step, hr);

    com_ptr<IEventLogService2> log;
    if (HRESULT hr = services->QueryService(CLSID_EventLogService, IID_IEventLogService2, log.put_void());
        FAILED(hr))
        return fail("QueryService", hr);
    com_ptr<IEventLog> plain;
    if (HRESULT hr = services->QueryService(CLSID_EventLogService, IID_IEventLog, plain.put_void());
        FAILED(hr))
        return fail("QueryService IEventLog", hr);
    com_ptr<IEventLogService> service;
    if (HRESULT hr = plain->QueryInterface(IID_IEventLogService, service.put_void()); FAILED(hr))
        return fail("QueryInterface IEventLogService", hr);

    WCHAR source[] = u"fresh client";
    BYTE data[] = {7};
    if (HRESULT hr = plain->LogEvent(test_kind, sizeof data, data, source, nullptr, nullptr); FAILED(hr))
        return fail("LogEvent", hr);

    com_ptr<IEventLogView> view;
    if (HRESULT hr = log->CreateView(view.put()); FAILED(hr))
        return fail("CreateView", hr);
    com_ptr<IConnectionPointContainer> container;
    if (HRESULT hr = view->QueryInterface(IID_IConnectionPointContainer, container.put_void()); FAILED(hr))
        return fail("QueryInterface IConnectionPointContainer", hr);
    com_ptr<IConnectionPoint> point;
    if (HRESULT hr = container->FindConnectionPoint(IID_IEventLogViewEvents, point.put()); FAILED(hr))
        return fail("FindConnectionPoint", hr);
    // Never destroyed: the server's last release of a sink may arrive after main returns.
    static counting_sink& sink = *new counting_sink;
    DWORD cookie = 0;
    if (HRESULT hr = point->Advise(&sink, &cookie); FAILED(hr))
        return fail("Advise", hr);
    if (HRESULT hr = service->LogEvent(test_kind, 0, data, source, nullptr, nullptr); FAILED(hr))
        return fail("LogEvent through IEventLogService", hr);

    com_ptr<IEnumEvent> events;
    if (HRESULT hr = view->EnumEvents(events.put()); FAILED(hr))
        return fail("EnumEvents", hr);
    for (;;) {
        _EVENT event{};
        ULONG fetched = 0;
        HRESULT hr = events->Next(1, &event, &fetched);
        if (FAILED(hr))
            return fail("Next", hr);
        if (fetched == 0)
            break;
        if (IsEqualGUID(event.Kind, test_kind))
            std::printf("event %s %u %s\n", krx::platform::to_utf8(event.Source ? event.Source : u"").c_str(),
                        static_cast<unsigned>(event.Size), event.Data ? "block" : "null");
        clear(event);
    }
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (sink.calls() == 0 && std::chrono::steady_clock::now() < limit)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (sink.calls() > 0)
        std::printf("notified\n");
    point->Unadvise(cookie);
    std::fflush(stdout);
    return 0;
}
