#include <krx/com/ptr.h>
#include <win/atlcom.h>
#include <win/ocidl.h>
#include <win/synch.h>

#include <krx/testing/eventually.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

using krx::com::com_ptr;

namespace {

struct ITestEvents : IUnknown {
    virtual HRESULT Changed(LONG value) = 0;
    virtual HRESULT Renamed(LPCOLESTR name) = 0;
};
struct IOtherEvents : IUnknown {
    virtual HRESULT Ping() = 0;
};
inline constexpr IID IID_ITestEvents = krx::guid("5A0E3B10-7C21-4F0A-8E55-139D2B647001");
inline constexpr IID IID_IOtherEvents = krx::guid("5A0E3B10-7C21-4F0A-8E55-139D2B647002");

} // namespace

KRX_UUID(ITestEvents, IID_ITestEvents)
KRX_UUID(IOtherEvents, IID_IOtherEvents)

namespace {

constexpr DWORD generous_ms = 60000;

std::atomic<int> live_sources{0};
std::atomic<int> live_sinks{0};

// Queued deliveries in flight, so that a test can wait until every one has run.
struct test_deliveries {
    static inline std::mutex lock;
    static inline std::condition_variable idle;
    static inline int in_flight = 0;
    static inline int made = 0;

    static void begin() {
        std::lock_guard guard(lock);
        ++in_flight;
        ++made;
    }
    static void end() {
        std::lock_guard guard(lock);
        if (--in_flight == 0)
            idle.notify_all();
    }
    static bool wait_idle() {
        std::unique_lock guard(lock);
        return idle.wait_for(guard, std::chrono::milliseconds(generous_ms), [] { return in_flight == 0; });
    }
};

class CSource : public CComObjectRootEx<CComMultiThreadModel>,
                public IConnectionPointContainerImpl<CSource>,
                public IConnectionPointImpl<CSource, &IID_ITestEvents>,
                public IConnectionPointImpl<CSource, &IID_IOtherEvents> {
public:
    using test_point = IConnectionPointImpl<CSource, &IID_ITestEvents>;
    using other_point = IConnectionPointImpl<CSource, &IID_IOtherEvents>;

    CSource() { ++live_sources; }
    ~CSource() { --live_sources; }

    BEGIN_COM_MAP(CSource)
    COM_INTERFACE_ENTRY(IConnectionPointContainer)
    END_COM_MAP()

    BEGIN_CONNECTION_POINT_MAP(CSource)
    CONNECTION_POINT_ENTRY(IID_ITestEvents)
    CONNECTION_POINT_ENTRY(IID_IOtherEvents)
    END_CONNECTION_POINT_MAP()

    void fire_changed(LONG value) {
        test_point::fire<ITestEvents>([value](ITestEvents* sink) { return sink->Changed(value); });
    }
    HRESULT post_changed(LONG value) {
        return test_point::post<ITestEvents, test_deliveries>(
            [value](ITestEvents* sink) { return sink->Changed(value); });
    }
    // The event owns its copy of the text.
    HRESULT post_renamed(std::u16string name) {
        return test_point::post<ITestEvents, test_deliveries>(
            [name = std::move(name)](ITestEvents* sink) { return sink->Renamed(name.c_str()); });
    }

    IConnectionPoint* point() { return test_point::locate_connection_point(); }
};

com_ptr<IConnectionPointContainer> new_source(CComObject<CSource>** raw = nullptr) {
    CComObject<CSource>* source = nullptr;
    EXPECT_EQ(CComObject<CSource>::CreateInstance(&source), S_OK);
    if (raw)
        *raw = source;
    return com_ptr<IConnectionPointContainer>(source);
}

class CSink : public CComObjectRootEx<CComMultiThreadModel>, public ITestEvents {
public:
    CSink() { ++live_sinks; }
    ~CSink() { --live_sinks; }

    BEGIN_COM_MAP(CSink)
    COM_INTERFACE_ENTRY(ITestEvents)
    END_COM_MAP()

    HRESULT Changed(LONG value) override {
        wait_gate();
        {
            std::lock_guard guard(m_lock);
            m_values.push_back(value);
            m_threads.push_back(std::this_thread::get_id());
        }
        return react();
    }
    HRESULT Renamed(LPCOLESTR name) override {
        wait_gate();
        {
            std::lock_guard guard(m_lock);
            m_names.emplace_back(name);
            m_threads.push_back(std::this_thread::get_id());
        }
        return react();
    }

    // What the sink does on a call: signal that it was entered, wait for the gate (the test's), run a hook,
    // throw, fail.
    HANDLE m_entered = nullptr;
    HANDLE m_gate = nullptr;
    std::function<void()> m_on_call;
    std::atomic<bool> m_throw{false};
    std::atomic<HRESULT> m_result{S_OK};

    std::vector<LONG> values() {
        std::lock_guard guard(m_lock);
        return m_values;
    }
    std::vector<std::u16string> names() {
        std::lock_guard guard(m_lock);
        return m_names;
    }
    std::vector<std::thread::id> threads() {
        std::lock_guard guard(m_lock);
        return m_threads;
    }

private:
    void wait_gate() {
        if (m_entered)
            SetEvent(m_entered);
        if (m_gate) {
            EXPECT_EQ(WaitForSingleObject(m_gate, generous_ms), WAIT_OBJECT_0);
        }
    }
    HRESULT react() {
        if (m_on_call)
            m_on_call();
        if (m_throw)
            throw std::runtime_error("sink failure");
        return m_result;
    }

    std::mutex m_lock;
    std::vector<LONG> m_values;
    std::vector<std::u16string> m_names;
    std::vector<std::thread::id> m_threads;
};

// A sink object without the event interface.
class CDeaf : public CComObjectRootEx<CComSingleThreadModel>, public IUnknown {
public:
    BEGIN_COM_MAP(CDeaf)
    COM_INTERFACE_ENTRY(IUnknown)
    END_COM_MAP()
};

// A manual-reset event, closed when the test ends.
struct event_handle {
    HANDLE handle = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    event_handle() { EXPECT_NE(handle, nullptr); }
    ~event_handle() { CloseHandle(handle); }
    event_handle(const event_handle&) = delete;
    event_handle& operator=(const event_handle&) = delete;
    operator HANDLE() const { return handle; }
};

struct sink_ref {
    CComObject<CSink>* raw = nullptr;
    com_ptr<IUnknown> unknown;
    CComObject<CSink>* operator->() const { return raw; }
};

sink_ref new_sink(HRESULT result = S_OK) {
    sink_ref s;
    EXPECT_EQ(CComObject<CSink>::CreateInstance(&s.raw), S_OK);
    s.unknown = s.raw->GetUnknown();
    s.raw->m_result = result;
    return s;
}

com_ptr<IConnectionPoint> find_point(IConnectionPointContainer* container, REFIID iid) {
    com_ptr<IConnectionPoint> point;
    EXPECT_EQ(container->FindConnectionPoint(iid, point.put()), S_OK);
    return point;
}

// The cookies of the connections, in the order EnumConnections gives them.
std::vector<DWORD> cookies(IConnectionPoint* point) {
    com_ptr<IEnumConnections> e;
    EXPECT_EQ(point->EnumConnections(e.put()), S_OK);
    std::vector<DWORD> result;
    CONNECTDATA data[8];
    ULONG fetched = 0;
    e->Next(8, data, &fetched);
    for (ULONG i = 0; i < fetched; ++i) {
        result.push_back(data[i].dwCookie);
        data[i].pUnk->Release();
    }
    return result;
}

// Every test ends with no source and no sink alive, and no delivery pending.
class connection_points : public ::testing::Test {
protected:
    void TearDown() override {
        EXPECT_TRUE(test_deliveries::wait_idle());
        EXPECT_EQ(live_sources, 0);
        EXPECT_EQ(live_sinks, 0);
    }
};

TEST_F(connection_points, advise_gives_cookies_and_reuses_free_ones) {
    com_ptr<IConnectionPointContainer> source = new_source();
    com_ptr<IConnectionPoint> point = find_point(source, IID_ITestEvents);
    sink_ref sinks[4] = {new_sink(), new_sink(), new_sink(), new_sink()};

    DWORD cookie = 77;
    EXPECT_EQ(point->Advise(nullptr, &cookie), E_POINTER);
    EXPECT_EQ(cookie, 0u);
    EXPECT_EQ(point->Advise(sinks[0].unknown, nullptr), E_POINTER);
    CComObject<CDeaf>* deaf = nullptr;
    ASSERT_EQ(CComObject<CDeaf>::CreateInstance(&deaf), S_OK);
    com_ptr<IUnknown> deaf_ref(deaf->GetUnknown());
    cookie = 77;
    EXPECT_EQ(point->Advise(deaf_ref, &cookie), CONNECT_E_CANNOTCONNECT);
    EXPECT_EQ(cookie, 0u);

    DWORD given[4] = {};
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(point->Advise(sinks[i].unknown, &given[i]), S_OK);
    EXPECT_EQ(given[0], 1u);
    EXPECT_EQ(given[1], 2u);
    EXPECT_EQ(given[2], 3u);
    ASSERT_EQ(point->Unadvise(2), S_OK);
    ASSERT_EQ(point->Advise(sinks[3].unknown, &given[3]), S_OK);
    EXPECT_EQ(given[3], 2u);
    EXPECT_EQ(cookies(point), (std::vector<DWORD>{1, 2, 3}));

    for (DWORD bad : {0u, 4u, 100u})
        EXPECT_EQ(point->Unadvise(bad), CONNECT_E_NOCONNECTION) << bad;
    ASSERT_EQ(point->Unadvise(3), S_OK);
    EXPECT_EQ(point->Unadvise(3), CONNECT_E_NOCONNECTION);

    // The unadvised sink was released by the point: ours was its last reference.
    sinks[1].unknown.reset();
    EXPECT_EQ(live_sinks, 3);

    // The other outgoing interface has its own cookies.
    com_ptr<IConnectionPoint> other = find_point(source, IID_IOtherEvents);
    EXPECT_EQ(other->Advise(sinks[0].unknown, &cookie), CONNECT_E_CANNOTCONNECT);
    EXPECT_TRUE(cookies(other).empty());
    // Sinks still connected when the source goes are released with it.
}

TEST_F(connection_points, container_finds_and_lists_its_points) {
    CComObject<CSource>* raw = nullptr;
    com_ptr<IConnectionPointContainer> source = new_source(&raw);

    com_ptr<IConnectionPoint> point;
    EXPECT_EQ(source->FindConnectionPoint(IID_IStream, point.put()), CONNECT_E_NOCONNECTION);
    EXPECT_FALSE(point);
    EXPECT_EQ(source->FindConnectionPoint(IID_ITestEvents, nullptr), E_POINTER);
    EXPECT_EQ(source->EnumConnectionPoints(nullptr), E_POINTER);

    com_ptr<IEnumConnectionPoints> e;
    ASSERT_EQ(source->EnumConnectionPoints(e.put()), S_OK);
    IConnectionPoint* points[3] = {};
    ULONG fetched = 0;
    EXPECT_EQ(e->Next(3, points, &fetched), S_FALSE);
    ASSERT_EQ(fetched, 2u);
    const IID* order[] = {&IID_ITestEvents, &IID_IOtherEvents};
    for (ULONG i = 0; i < fetched; ++i) {
        IID iid;
        ASSERT_EQ(points[i]->GetConnectionInterface(&iid), S_OK);
        EXPECT_EQ(iid, *order[i]);
        com_ptr<IConnectionPoint> found = find_point(source, iid);
        EXPECT_EQ(found.get(), points[i]);
    }
    EXPECT_EQ(points[0], raw->point());

    // A point answers IConnectionPoint and IUnknown with itself, nothing else; its container is the source.
    com_ptr<IUnknown> unknown;
    EXPECT_EQ(points[0]->QueryInterface(IID_IUnknown, unknown.put_void()), S_OK);
    EXPECT_EQ(unknown.get(), static_cast<IUnknown*>(points[0]));
    com_ptr<IConnectionPointContainer> no;
    EXPECT_EQ(points[0]->QueryInterface(IID_IConnectionPointContainer, no.put_void()), E_NOINTERFACE);
    EXPECT_FALSE(no);
    com_ptr<IConnectionPointContainer> back;
    ASSERT_EQ(points[0]->GetConnectionPointContainer(back.put()), S_OK);
    EXPECT_EQ(back.get(), source.get());
    EXPECT_EQ(points[0]->GetConnectionInterface(nullptr), E_POINTER);
    for (IConnectionPoint* p : points)
        if (p)
            p->Release();

    // The enumerator's references are the container's: it keeps the source alive.
    source.reset();
    back.reset();
    unknown.reset();
    EXPECT_EQ(live_sources, 1);
    e.reset();
    EXPECT_EQ(live_sources, 0);
}

TEST_F(connection_points, connections_are_listed_as_a_snapshot_with_references) {
    com_ptr<IConnectionPointContainer> source = new_source();
    com_ptr<IConnectionPoint> point = find_point(source, IID_ITestEvents);
    sink_ref a = new_sink(), b = new_sink();
    DWORD ca = 0, cb = 0;
    ASSERT_EQ(point->Advise(a.unknown, &ca), S_OK);
    ASSERT_EQ(point->Advise(b.unknown, &cb), S_OK);
    EXPECT_EQ(point->EnumConnections(nullptr), E_POINTER);

    com_ptr<IEnumConnections> e;
    ASSERT_EQ(point->EnumConnections(e.put()), S_OK);
    ASSERT_EQ(point->Unadvise(ca), S_OK);
    ASSERT_EQ(point->Unadvise(cb), S_OK);
    a.unknown.reset();
    b.unknown.reset();
    EXPECT_EQ(live_sinks, 2); // held by the snapshot

    CONNECTDATA data[2] = {};
    ULONG fetched = 0;
    ASSERT_EQ(e->Next(2, data, &fetched), S_OK);
    EXPECT_EQ(data[0].dwCookie, ca);
    EXPECT_EQ(data[1].dwCookie, cb);
    com_ptr<ITestEvents> as_events;
    EXPECT_EQ(data[0].pUnk->QueryInterface(IID_ITestEvents, as_events.put_void()), S_OK);
    as_events.reset();
    for (CONNECTDATA& d : data)
        d.pUnk->Release();
    e.reset();
    EXPECT_EQ(live_sinks, 0);
}

TEST_F(connection_points, atl_advise_and_unadvise) {
    com_ptr<IConnectionPointContainer> source = new_source();
    sink_ref sink = new_sink();
    DWORD cookie = 0;
    ASSERT_EQ(AtlAdvise(source, sink.unknown, IID_ITestEvents, &cookie), S_OK);
    EXPECT_EQ(cookie, 1u);
    EXPECT_EQ(AtlAdvise(source, sink.unknown, IID_IStream, &cookie), CONNECT_E_NOCONNECTION);
    EXPECT_EQ(AtlAdvise(nullptr, sink.unknown, IID_ITestEvents, &cookie), E_INVALIDARG);
    EXPECT_EQ(AtlAdvise(sink.unknown, sink.unknown, IID_ITestEvents, &cookie), E_NOINTERFACE);
    EXPECT_EQ(AtlUnadvise(source, IID_ITestEvents, 1), S_OK);
    EXPECT_EQ(AtlUnadvise(source, IID_ITestEvents, 1), CONNECT_E_NOCONNECTION);
    EXPECT_EQ(AtlUnadvise(nullptr, IID_ITestEvents, 1), E_INVALIDARG);
}

// A sink that notes, when asked for its events, the advise this thread is in.
class CNotingSink : public CComObjectRootEx<CComMultiThreadModel>, public IOtherEvents, public ITestEvents {
public:
    BEGIN_COM_MAP(CNotingSink)
    COM_INTERFACE_ENTRY(IOtherEvents)
    COM_INTERFACE_ENTRY_FUNC(IID_ITestEvents, 0, note)
    END_COM_MAP()

    static HRESULT note(void* self, REFIID, void** object, DWORD_PTR) {
        auto* sink = static_cast<CNotingSink*>(self);
        if (const krx::com::advising* advising = krx::com::advising::current())
            sink->noted.emplace_back(advising->sink(), advising->events());
        *object = static_cast<ITestEvents*>(sink);
        sink->AddRef();
        return S_OK;
    }
    HRESULT Changed(LONG) override { return S_OK; }
    HRESULT Renamed(LPCOLESTR) override { return S_OK; }
    HRESULT Ping() override { return S_OK; }

    std::vector<std::pair<IUnknown*, IID>> noted;
};

TEST_F(connection_points, atl_advise_names_the_sink_and_its_events_while_the_point_asks_the_sink) {
    com_ptr<IConnectionPointContainer> source = new_source();
    CComObject<CNotingSink>* raw = nullptr;
    ASSERT_EQ(CComObject<CNotingSink>::CreateInstance(&raw), S_OK);
    com_ptr<IUnknown> sink(raw->GetUnknown());
    DWORD cookie = 0;
    ASSERT_EQ(AtlAdvise(source, sink.get(), IID_ITestEvents, &cookie), S_OK);
    ASSERT_EQ(raw->noted.size(), 1u);
    EXPECT_EQ(raw->noted[0].first, sink.get());
    EXPECT_TRUE(IsEqualIID(raw->noted[0].second, IID_ITestEvents));
    EXPECT_EQ(krx::com::advising::current(), nullptr);
    // A point's own Advise outside AtlAdvise names nothing.
    com_ptr<IConnectionPoint> point = find_point(source, IID_ITestEvents);
    DWORD second = 0;
    ASSERT_EQ(point->Advise(sink.get(), &second), S_OK);
    EXPECT_EQ(raw->noted.size(), 1u);
    EXPECT_EQ(AtlUnadvise(source, IID_ITestEvents, cookie), S_OK);
    EXPECT_EQ(point->Unadvise(second), S_OK);
}

TEST_F(connection_points, plain_firing_calls_on_this_thread_and_drops_a_failing_sink) {
    CComObject<CSource>* raw = nullptr;
    com_ptr<IConnectionPointContainer> source = new_source(&raw);
    com_ptr<IConnectionPoint> point = find_point(source, IID_ITestEvents);
    sink_ref sinks[3] = {new_sink(), new_sink(E_FAIL), new_sink()};
    for (sink_ref& s : sinks) {
        DWORD cookie = 0;
        ASSERT_EQ(point->Advise(s.unknown, &cookie), S_OK);
    }
    raw->fire_changed(1);
    raw->fire_changed(2);
    EXPECT_EQ(sinks[0]->values(), (std::vector<LONG>{1, 2}));
    EXPECT_EQ(sinks[1]->values(), (std::vector<LONG>{1}));
    EXPECT_EQ(sinks[2]->values(), (std::vector<LONG>{1, 2}));
    EXPECT_EQ(sinks[0]->threads()[0], std::this_thread::get_id());
    EXPECT_EQ(cookies(point), (std::vector<DWORD>{1, 3}));
}

TEST_F(connection_points, sinks_may_unadvise_during_plain_firing) {
    CComObject<CSource>* raw = nullptr;
    com_ptr<IConnectionPointContainer> source = new_source(&raw);
    com_ptr<IConnectionPoint> point = find_point(source, IID_ITestEvents);
    sink_ref first = new_sink(E_FAIL), second = new_sink();
    DWORD c1 = 0, c2 = 0;
    ASSERT_EQ(point->Advise(first.unknown, &c1), S_OK);
    ASSERT_EQ(point->Advise(second.unknown, &c2), S_OK);

    // The first sink ends its connection and the second's, advises itself again under the cookie it had,
    // then fails: the failure belongs to the ended connection, so the new one stays.
    IConnectionPoint* p = point.get();
    IUnknown* again = first.unknown.get();
    first->m_on_call = [p, again, c1, c2] {
        EXPECT_EQ(p->Unadvise(c1), S_OK);
        EXPECT_EQ(p->Unadvise(c2), S_OK);
        DWORD cookie = 0;
        EXPECT_EQ(p->Advise(again, &cookie), S_OK);
        EXPECT_EQ(cookie, c1);
    };
    raw->fire_changed(5);
    first->m_on_call = nullptr;
    // The second was in the snapshot, so it still got this event, and nothing after.
    EXPECT_EQ(second->values(), (std::vector<LONG>{5}));
    EXPECT_EQ(cookies(point), (std::vector<DWORD>{c1}));
    first->m_result = S_OK;
    raw->fire_changed(6);
    EXPECT_EQ(first->values(), (std::vector<LONG>{5, 6}));
    EXPECT_EQ(second->values(), (std::vector<LONG>{5}));
}

TEST_F(connection_points, queued_delivery_drops_the_failing_sink_and_the_others_still_receive) {
    CComObject<CSource>* raw = nullptr;
    com_ptr<IConnectionPointContainer> source = new_source(&raw);
    com_ptr<IConnectionPoint> point = find_point(source, IID_ITestEvents);
    sink_ref sinks[3] = {new_sink(), new_sink(E_FAIL), new_sink()};
    for (sink_ref& s : sinks) {
        DWORD cookie = 0;
        ASSERT_EQ(point->Advise(s.unknown, &cookie), S_OK);
    }

    ASSERT_EQ(raw->post_changed(1), S_OK);
    ASSERT_TRUE(test_deliveries::wait_idle());
    EXPECT_EQ(cookies(point), (std::vector<DWORD>{1, 3}));

    for (LONG v = 2; v <= 5; ++v)
        ASSERT_EQ(raw->post_changed(v), S_OK);
    {
        std::u16string name = u"renamed";
        ASSERT_EQ(raw->post_renamed(name), S_OK);
    }
    ASSERT_TRUE(test_deliveries::wait_idle());

    // Each working sink got every event, in some order, on pool threads.
    for (int i : {0, 2}) {
        std::vector<LONG> got = sinks[i]->values();
        std::sort(got.begin(), got.end());
        EXPECT_EQ(got, (std::vector<LONG>{1, 2, 3, 4, 5})) << i;
        EXPECT_EQ(sinks[i]->names(), (std::vector<std::u16string>{u"renamed"})) << i;
        for (std::thread::id t : sinks[i]->threads())
            EXPECT_NE(t, std::this_thread::get_id());
    }
    EXPECT_EQ(sinks[1]->values(), (std::vector<LONG>{1}));
    EXPECT_TRUE(sinks[1]->names().empty());
}

TEST_F(connection_points, a_failed_delivery_drops_only_the_connection_it_was_made_for) {
    CComObject<CSource>* raw = nullptr;
    com_ptr<IConnectionPointContainer> source = new_source(&raw);
    com_ptr<IConnectionPoint> point = find_point(source, IID_ITestEvents);
    event_handle gate;
    sink_ref a = new_sink(E_FAIL), b = new_sink(E_FAIL), c = new_sink();
    a->m_gate = gate;
    b->m_gate = gate;
    DWORD ca = 0, cb = 0;
    ASSERT_EQ(point->Advise(a.unknown, &ca), S_OK);
    ASSERT_EQ(point->Advise(b.unknown, &cb), S_OK);

    ASSERT_EQ(raw->post_changed(1), S_OK);
    // While both deliveries are held at the gate: a's cookie goes to c, b is advised again under its own.
    ASSERT_EQ(point->Unadvise(ca), S_OK);
    DWORD cc = 0;
    ASSERT_EQ(point->Advise(c.unknown, &cc), S_OK);
    EXPECT_EQ(cc, ca);
    ASSERT_EQ(point->Unadvise(cb), S_OK);
    DWORD cb_again = 0;
    ASSERT_EQ(point->Advise(b.unknown, &cb_again), S_OK);
    EXPECT_EQ(cb_again, cb);

    ASSERT_TRUE(SetEvent(gate));
    ASSERT_TRUE(test_deliveries::wait_idle());
    EXPECT_EQ(a->values(), (std::vector<LONG>{1}));
    EXPECT_EQ(b->values(), (std::vector<LONG>{1}));
    EXPECT_TRUE(c->values().empty()); // connected after the event
    EXPECT_EQ(cookies(point), (std::vector<DWORD>{cc, cb_again}));

    // A failure of the current connection still drops it.
    ASSERT_EQ(raw->post_changed(2), S_OK);
    ASSERT_TRUE(test_deliveries::wait_idle());
    EXPECT_EQ(cookies(point), (std::vector<DWORD>{cc}));
    EXPECT_EQ(c->values(), (std::vector<LONG>{2}));
}

TEST_F(connection_points, queued_event_keeps_its_source_and_needs_no_sinks) {
    // Without sinks no delivery is made and the call goes with the post.
    {
        CComObject<CSource>* raw = nullptr;
        com_ptr<IConnectionPointContainer> source = new_source(&raw);
        int made = test_deliveries::made;
        auto alive = std::make_shared<int>(0);
        std::weak_ptr<int> watch = alive;
        auto call = [alive = std::move(alive)](ITestEvents*) { return S_OK; };
        HRESULT hr = raw->test_point::post<ITestEvents, test_deliveries>(std::move(call));
        EXPECT_EQ(hr, S_OK);
        EXPECT_TRUE(watch.expired());
        EXPECT_EQ(test_deliveries::made, made);
    }

    // A pending delivery holds the source after its last client reference has gone.
    CComObject<CSource>* raw = nullptr;
    com_ptr<IConnectionPointContainer> source = new_source(&raw);
    event_handle gate;
    sink_ref sink = new_sink();
    sink->m_gate = gate;
    DWORD cookie = 0;
    ASSERT_EQ(AtlAdvise(source, sink.unknown, IID_ITestEvents, &cookie), S_OK);
    ASSERT_EQ(raw->post_changed(9), S_OK);
    ASSERT_EQ(AtlUnadvise(source, IID_ITestEvents, cookie), S_OK);
    source.reset();
    EXPECT_EQ(live_sources, 1);
    ASSERT_TRUE(SetEvent(gate));
    ASSERT_TRUE(test_deliveries::wait_idle());
    EXPECT_EQ(live_sources, 0);
    EXPECT_EQ(sink->values(), (std::vector<LONG>{9}));
}

TEST_F(connection_points, a_throwing_sink_is_not_dropped) {
    CComObject<CSource>* raw = nullptr;
    com_ptr<IConnectionPointContainer> source = new_source(&raw);
    com_ptr<IConnectionPoint> point = find_point(source, IID_ITestEvents);
    sink_ref sink = new_sink();
    sink->m_throw = true;
    DWORD cookie = 0;
    ASSERT_EQ(point->Advise(sink.unknown, &cookie), S_OK);
    ASSERT_EQ(raw->post_changed(3), S_OK);
    ASSERT_TRUE(test_deliveries::wait_idle());
    EXPECT_EQ(sink->values(), (std::vector<LONG>{3}));
    EXPECT_EQ(cookies(point), (std::vector<DWORD>{cookie}));
}

// The queue bounds for one test; the defaults again after it.
class scoped_sink_limits {
public:
    explicit scoped_sink_limits(const krx::com::sink_limits& limits)
        : m_before(krx::com::set_sink_limits(limits)) {}
    ~scoped_sink_limits() { krx::com::set_sink_limits(m_before); }
    scoped_sink_limits(const scoped_sink_limits&) = delete;
    scoped_sink_limits& operator=(const scoped_sink_limits&) = delete;

private:
    krx::com::sink_limits m_before;
};

using krx::testing::eventually;

std::vector<LONG> one_to(LONG last) {
    std::vector<LONG> values;
    for (LONG v = 1; v <= last; ++v)
        values.push_back(v);
    return values;
}

// While one sink is held in its first call, the other gets every event at once and in order; the held one
// then gets its own, in order too: one call at a time (calls held together at the gate would end in any
// order).
TEST_F(connection_points, each_sink_gets_its_events_in_order_and_a_held_sink_holds_up_only_its_own) {
    CComObject<CSource>* raw = nullptr;
    com_ptr<IConnectionPointContainer> source = new_source(&raw);
    com_ptr<IConnectionPoint> point = find_point(source, IID_ITestEvents);
    event_handle gate;
    sink_ref held = new_sink(), prompt = new_sink();
    held->m_gate = gate;
    DWORD cookie = 0;
    ASSERT_EQ(point->Advise(held.unknown, &cookie), S_OK);
    ASSERT_EQ(point->Advise(prompt.unknown, &cookie), S_OK);

    constexpr LONG count = 200;
    for (LONG v = 1; v <= count; ++v)
        ASSERT_EQ(raw->post_changed(v), S_OK);
    EXPECT_TRUE(eventually([&] { return prompt->values().size() == count; }));
    EXPECT_EQ(prompt->values(), one_to(count));
    EXPECT_TRUE(held->values().empty());

    ASSERT_TRUE(SetEvent(gate));
    ASSERT_TRUE(test_deliveries::wait_idle());
    EXPECT_EQ(held->values(), one_to(count));
    EXPECT_EQ(cookies(point), (std::vector<DWORD>{1, 2}));
}

// What a delivery releases after the call may post again, to the same sink too: the release runs with no
// queue locked, and the new event goes behind.
TEST_F(connection_points, an_event_released_after_its_delivery_may_post_again) {
    CComObject<CSource>* raw = nullptr;
    com_ptr<IConnectionPointContainer> source = new_source(&raw);
    com_ptr<IConnectionPoint> point = find_point(source, IID_ITestEvents);
    event_handle gate;
    sink_ref sink = new_sink();
    sink->m_gate = gate;
    DWORD cookie = 0;
    ASSERT_EQ(point->Advise(sink.unknown, &cookie), S_OK);

    // The call's last holder is the delivery: the sink is held at the gate until the post has returned.
    std::shared_ptr<int> posts_again(new int(0), [raw](int* p) {
        delete p;
        raw->post_changed(2);
    });
    ASSERT_EQ((raw->test_point::post<ITestEvents, test_deliveries>(
                  [again = std::move(posts_again)](ITestEvents* s) { return s->Changed(1); })),
              S_OK);
    ASSERT_TRUE(SetEvent(gate));
    EXPECT_TRUE(eventually([&] { return sink->values().size() == 2; }));
    ASSERT_TRUE(test_deliveries::wait_idle());
    EXPECT_EQ(sink->values(), (std::vector<LONG>{1, 2}));
}

// A sink with as many events waiting as the bound allows loses its connection at the next one, and the
// waiting events with it; the call it is in still ends as usual. The other sink misses nothing.
TEST_F(connection_points, a_sink_that_falls_behind_the_bound_is_dropped_with_its_backlog) {
    const scoped_sink_limits limits({3, krx::com::sink_answer_time});
    CComObject<CSource>* raw = nullptr;
    com_ptr<IConnectionPointContainer> source = new_source(&raw);
    com_ptr<IConnectionPoint> point = find_point(source, IID_ITestEvents);
    event_handle gate, entered;
    sink_ref held = new_sink(), prompt = new_sink();
    held->m_entered = entered;
    held->m_gate = gate;
    DWORD held_cookie = 0, prompt_cookie = 0;
    ASSERT_EQ(point->Advise(held.unknown, &held_cookie), S_OK);
    ASSERT_EQ(point->Advise(prompt.unknown, &prompt_cookie), S_OK);

    // 1 is in the held call, 2 to 4 wait: within the bound. The prompt sink takes each event before the
    // next comes, so that its own queue stays short.
    for (LONG v = 1; v <= 4; ++v) {
        ASSERT_EQ(raw->post_changed(v), S_OK);
        ASSERT_TRUE(eventually([&] { return prompt->values().size() == static_cast<std::size_t>(v); }));
        if (v == 1)
            ASSERT_EQ(WaitForSingleObject(entered, generous_ms), WAIT_OBJECT_0);
    }
    EXPECT_EQ(cookies(point), (std::vector<DWORD>{held_cookie, prompt_cookie}));
    ASSERT_EQ(raw->post_changed(5), S_OK);
    EXPECT_EQ(cookies(point), (std::vector<DWORD>{prompt_cookie}));
    // Only the held call is left of the held sink's deliveries.
    EXPECT_TRUE(eventually([&] {
        std::lock_guard guard(test_deliveries::lock);
        return test_deliveries::in_flight == 1;
    }));

    ASSERT_TRUE(SetEvent(gate));
    ASSERT_EQ(raw->post_changed(6), S_OK);
    ASSERT_TRUE(test_deliveries::wait_idle());
    EXPECT_EQ(held->values(), (std::vector<LONG>{1}));
    EXPECT_EQ(prompt->values(), one_to(6));
}

// A sink whose call does not return within the answer time is dropped while it is still in the call, with
// what waits for it; later events do not reach it.
TEST_F(connection_points, a_sink_that_does_not_answer_in_time_is_dropped_with_its_backlog) {
    const scoped_sink_limits limits({krx::com::sink_backlog_limit, std::chrono::milliseconds(200)});
    CComObject<CSource>* raw = nullptr;
    com_ptr<IConnectionPointContainer> source = new_source(&raw);
    com_ptr<IConnectionPoint> point = find_point(source, IID_ITestEvents);
    event_handle gate;
    sink_ref held = new_sink();
    held->m_gate = gate;
    DWORD cookie = 0;
    ASSERT_EQ(point->Advise(held.unknown, &cookie), S_OK);

    for (LONG v = 1; v <= 3; ++v)
        ASSERT_EQ(raw->post_changed(v), S_OK);
    EXPECT_TRUE(eventually([&] { return cookies(point).empty(); }));
    EXPECT_TRUE(eventually([&] {
        std::lock_guard guard(test_deliveries::lock);
        return test_deliveries::in_flight == 1;
    }));
    ASSERT_EQ(raw->post_changed(4), S_OK);

    ASSERT_TRUE(SetEvent(gate));
    ASSERT_TRUE(test_deliveries::wait_idle());
    EXPECT_EQ(held->values(), (std::vector<LONG>{1}));
}

} // namespace

TEST(connection_point_array, sinks_keep_their_cookies_and_serials_as_the_array_grows_past_its_first) {
    // Stand-in sinks: the array only stores the pointers.
    IUnknown* const sink[5] = {reinterpret_cast<IUnknown*>(0x10), reinterpret_cast<IUnknown*>(0x20),
                               reinterpret_cast<IUnknown*>(0x30), reinterpret_cast<IUnknown*>(0x40),
                               reinterpret_cast<IUnknown*>(0x50)};
    CComDynamicUnkArray array;
    EXPECT_EQ(array.GetSize(), 0);
    EXPECT_EQ(array.begin(), array.end());
    EXPECT_EQ(array.GetUnknown(1), nullptr);

    // The one in place, emptied and taken again: the same cookie, a new serial.
    ASSERT_EQ(array.Add(sink[0]), 1u);
    const ULONGLONG first = array.connection_id(1);
    EXPECT_NE(first, 0u);
    EXPECT_TRUE(array.Remove(1));
    EXPECT_FALSE(array.Remove(1));
    EXPECT_EQ(array.connection_id(1), 0u);
    ASSERT_EQ(array.Add(sink[0]), 1u);
    EXPECT_NE(array.connection_id(1), first);

    // Past the first: every sink keeps its cookie, every connection its own serial.
    for (DWORD k = 1; k < 5; ++k)
        ASSERT_EQ(array.Add(sink[k]), k + 1);
    std::vector<ULONGLONG> serials;
    for (DWORD cookie = 1; cookie <= 5; ++cookie) {
        EXPECT_EQ(array.GetUnknown(cookie), sink[cookie - 1]) << cookie;
        EXPECT_EQ(array.GetAt(static_cast<int>(cookie - 1)), sink[cookie - 1]) << cookie;
        serials.push_back(array.connection_id(cookie));
    }
    std::sort(serials.begin(), serials.end());
    EXPECT_EQ(std::adjacent_find(serials.begin(), serials.end()), serials.end());
    EXPECT_EQ(serials.front(), first + 1);

    // An emptied entry in the middle is the next one taken; the walk shows it empty meanwhile.
    EXPECT_TRUE(array.Remove(3));
    EXPECT_EQ(std::vector<IUnknown*>(array.begin(), array.end()),
              (std::vector<IUnknown*>{sink[0], sink[1], nullptr, sink[3], sink[4]}));
    EXPECT_EQ(array.Add(sink[2]), 3u);
    for (int bad : {-1, 5, 100})
        EXPECT_EQ(array.GetAt(bad), nullptr) << bad;
    for (DWORD bad : {0u, 6u, 100u}) {
        EXPECT_EQ(array.GetUnknown(bad), nullptr) << bad;
        EXPECT_FALSE(array.Remove(bad)) << bad;
    }

    // Cleared, it starts again at the first cookie.
    array.clear();
    EXPECT_EQ(array.GetSize(), 0);
    EXPECT_EQ(array.Add(sink[4]), 1u);
    EXPECT_EQ(array.GetUnknown(1), sink[4]);
}
