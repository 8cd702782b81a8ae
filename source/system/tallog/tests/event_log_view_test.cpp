// Views, filters, enumerators and notifications: what a view counts and hands out, Skip with and without
// the skip index, enumerators after a new segment, and subscribers of a view.
#include "segment_writer.h"
#include "tallog_fixture.h"

#include <modulekit/pending_work.h>
#include <win/atlfactory.h>
#include <win/objbase.h>
#include <win/ocidl.h>
#include <win/oleauto.h>
#include <win/synch.h>
#include <system/testing/event_filter_notimpl.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <set>
#include <thread>

namespace tallog_test {
namespace {

// A subscriber that records the instances it is told of; it may fail every call.
class recording_sink : public CComObjectRootEx<CComMultiThreadModel>, public IEventLogViewEvents {
public:
    BEGIN_COM_MAP(recording_sink)
    COM_INTERFACE_ENTRY(IEventLogViewEvents)
    END_COM_MAP()

    HRESULT EventLogged(ULONG Instance) override {
        std::lock_guard lock(m_mutex);
        m_instances.insert(Instance);
        return m_result;
    }
    std::set<ULONG> instances() {
        std::lock_guard lock(m_mutex);
        return m_instances;
    }

    HRESULT m_result = S_OK;

private:
    std::mutex m_mutex;
    std::set<ULONG> m_instances;
};

DWORD advise(IEventLogView* view, IUnknown* sink) {
    com_ptr<IConnectionPointContainer> container;
    EXPECT_EQ(view->QueryInterface(IID_IConnectionPointContainer, container.put_void()), S_OK);
    com_ptr<IConnectionPoint> point;
    EXPECT_EQ(container->FindConnectionPoint(IID_IEventLogViewEvents, point.put()), S_OK);
    DWORD cookie = 0;
    EXPECT_EQ(point->Advise(sink, &cookie), S_OK);
    return cookie;
}

ULONG connection_count(IEventLogView* view) {
    com_ptr<IConnectionPointContainer> container;
    EXPECT_EQ(view->QueryInterface(IID_IConnectionPointContainer, container.put_void()), S_OK);
    com_ptr<IConnectionPoint> point;
    EXPECT_EQ(container->FindConnectionPoint(IID_IEventLogViewEvents, point.put()), S_OK);
    com_ptr<IEnumConnections> connections;
    EXPECT_EQ(point->EnumConnections(connections.put()), S_OK);
    ULONG count = 0;
    CONNECTDATA data{};
    while (connections->Next(1, &data, nullptr) == S_OK) {
        data.pUnk->Release();
        ++count;
    }
    return count;
}

bool deliveries_done() {
    return krx::pending_work_counter::wait_until_idle(60000);
}

void set_sources(IEventLogView* view, std::vector<IMoniker*> monikers, LONG invert) {
    _SOURCEFILTER filter{invert, {static_cast<ULONG>(monikers.size()), monikers.data()}};
    ASSERT_EQ(view->SetSourcesFilter(&filter), S_OK);
}

void set_types(IEventLogView* view, std::vector<GUID> kinds, LONG invert) {
    _TYPEFILTER filter{invert, {static_cast<ULONG>(kinds.size()), kinds.data()}};
    ASSERT_EQ(view->SetTypesFilter(&filter), S_OK);
}

class event_log_view : public service_fixture {
protected:
    com_ptr<IEventLogView> new_view() {
        com_ptr<IEventLogView> view;
        EXPECT_EQ(m_service->CreateView(view.put()), S_OK);
        return view;
    }
    std::vector<ULONG> view_instances(IEventLogView* view) {
        com_ptr<IEnumEvent> enumerator;
        EXPECT_EQ(view->EnumEvents(enumerator.put()), S_OK);
        return enumerator ? instances(enumerator.get()) : std::vector<ULONG>{};
    }
};

TEST_F(event_log_view, a_time_and_source_filter_sees_exactly_the_matching_events_and_a_live_view_is_told) {
    com_ptr<IMoniker> alpha = server_moniker(u"alpha");
    com_ptr<IMoniker> beta = server_moniker(u"beta");
    // Three periods, each with an event from alpha, from beta and from no source.
    std::vector<ULONG> period[3];
    SYSTEMTIME bounds[3];
    for (int p = 0; p < 3; ++p) {
        period[p].push_back(log(kind_a, {}, u"a", alpha.get()));
        period[p].push_back(log(kind_a, {}, u"b", beta.get()));
        period[p].push_back(log(kind_a, {}, u"none"));
        bounds[p] = get(period[p].back()).time;
        wait_past(bounds[p]);
    }
    SYSTEMTIME start = get(period[1].front()).time;

    com_ptr<IEventLogView> view = new_view();
    ASSERT_EQ(view->SetTimeFilter(&start, &bounds[1]), S_OK);
    set_sources(view.get(), {alpha.get()}, 0);
    LONG count = 0;
    ASSERT_EQ(view->CountEvents(&count), S_OK);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(view_instances(view.get()), std::vector<ULONG>{period[1][0]});

    // Inverted: every event with another source in the period, never one without a source.
    set_sources(view.get(), {alpha.get()}, 1);
    EXPECT_EQ(view_instances(view.get()), std::vector<ULONG>{period[1][1]});

    // Live: a view without an end time hears of new events from alpha only.
    com_ptr<IEventLogView> live = new_view();
    set_sources(live.get(), {alpha.get()}, 0);
    auto sink = make_object<recording_sink>();
    advise(live.get(), sink.get());
    ULONG from_alpha = log(kind_b, {}, u"a", alpha.get());
    log(kind_b, {}, u"b", beta.get());
    log(kind_b);
    ASSERT_TRUE(deliveries_done());
    EXPECT_EQ(sink->instances(), std::set<ULONG>{from_alpha});
    // The time-filtered view, whose period is over, was told of nothing and counts as before.
    ASSERT_EQ(view->CountEvents(&count), S_OK);
    EXPECT_EQ(count, 1);
}

TEST_F(event_log_view, type_and_source_filters_choose_events) {
    com_ptr<IMoniker> alpha = server_moniker(u"alpha");
    com_ptr<IMoniker> beta = server_moniker(u"beta");
    SYSTEMTIME from = now();
    ULONG a_alpha = log(kind_a, {}, nullptr, alpha.get());
    ULONG b_beta = log(kind_b, {}, nullptr, beta.get());
    ULONG c_none = log(kind_c);
    ULONG a_none = log(kind_a);

    struct row {
        const char* name;
        std::vector<GUID> kinds;
        LONG type_invert;
        std::vector<IMoniker*> sources;
        LONG source_invert;
        std::vector<ULONG> expected;
    } const rows[] = {
        {"no filter", {}, 0, {}, 0, {a_alpha, b_beta, c_none, a_none}},
        {"kind a", {kind_a}, 0, {}, 0, {a_alpha, a_none}},
        {"not kind a", {kind_a}, 1, {}, 0, {b_beta, c_none}},
        {"kinds b and c", {kind_b, kind_c}, 0, {}, 0, {b_beta, c_none}},
        {"source alpha", {}, 0, {alpha.get()}, 0, {a_alpha}},
        {"not source alpha", {}, 0, {alpha.get()}, 1, {b_beta}},
        {"not kind b, from alpha or beta", {kind_b}, 1, {alpha.get(), beta.get()}, 0, {a_alpha}},
    };
    com_ptr<IEventLogView> view = new_view();
    SYSTEMTIME end = tallog::latest_systemtime;
    ASSERT_EQ(view->SetTimeFilter(&from, &end), S_OK);
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        set_types(view.get(), r.kinds, r.type_invert);
        set_sources(view.get(), r.sources, r.source_invert);
        std::vector<ULONG> seen = view_instances(view.get());
        std::erase_if(seen, [&](ULONG i) { return i < a_alpha; });
        EXPECT_EQ(seen, r.expected);

        _TYPEFILTER types{};
        ASSERT_EQ(view->GetTypesFilter(&types), S_OK);
        EXPECT_EQ(types.Invert, r.type_invert);
        EXPECT_EQ(types.Guids.Count, r.kinds.size());
        CoTaskMemFree(types.Guids.Items);
        _SOURCEFILTER sources{};
        ASSERT_EQ(view->GetSourcesFilter(&sources), S_OK);
        ASSERT_EQ(sources.Monikers.Count, r.sources.size());
        for (ULONG i = 0; i < sources.Monikers.Count; ++i) {
            EXPECT_EQ(sources.Monikers.Items[i], r.sources[i]);
            sources.Monikers.Items[i]->Release();
        }
        CoTaskMemFree(sources.Monikers.Items);
    }
}

TEST_F(event_log_view, an_enumerator_stops_at_the_end_time) {
    ULONG first = log(kind_a);
    SYSTEMTIME end = get(first).time;
    wait_past(end);
    log(kind_a);
    // Matching again later does not matter: the walk ends at the first event past the end time.
    SYSTEMTIME start{};
    _ENUMEVENT selection{0, nullptr, start, end};
    com_ptr<IEnumEvent> enumerator;
    ASSERT_EQ(m_service->EnumerateEvents(&selection, enumerator.put()), S_OK);
    std::vector<ULONG> seen = instances(enumerator.get());
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.back(), first);
    EXPECT_EQ(enumerator->Reset(), E_NOTIMPL);
    com_ptr<IEnumEvent> clone;
    EXPECT_EQ(enumerator->Clone(clone.put()), E_NOTIMPL);
}

TEST_F(event_log_view, skip_lands_on_the_same_match_with_and_without_the_skip_index) {
    // A store written from the file format: 3,000 matches with a non-match after every third.
    constexpr int matches = 3000;
    std::vector<record_spec> records;
    std::vector<ULONG> of_kind_a;
    std::vector<ULONG> all;
    for (int i = 0; i < matches; ++i) {
        records.push_back({static_cast<ULONG>(records.size() + 1),
                           kind_a,
                           time_of_step(records.size()),
                           {static_cast<BYTE>(i)}});
        of_kind_a.push_back(records.back().instance);
        all.push_back(records.back().instance);
        if (i % 3 == 0) {
            records.push_back(
                {static_cast<ULONG>(records.size() + 1), kind_b, time_of_step(records.size()), {}});
            all.push_back(records.back().instance);
        }
    }
    ASSERT_EQ(m_service.as<IServiceDatabase>()->Unload(), S_OK);
    std::filesystem::remove_all(data_folder());
    std::filesystem::create_directories(data_folder());
    write_segments(data_folder(), records);
    load(m_service.get());
    SYSTEMTIME from = records.front().time;
    SYSTEMTIME end = tallog::latest_systemtime;
    com_ptr<IEventLogView> view = new_view();
    ASSERT_EQ(view->SetTimeFilter(&from, &end), S_OK);
    set_types(view.get(), {kind_a}, 0);
    LONG count = 0;
    ASSERT_EQ(view->CountEvents(&count), S_OK);
    ASSERT_EQ(count, matches);

    struct step {
        ULONG skip;
        HRESULT expected;
        int next_match; // the match that Next returns afterwards; -1: none
    };
    const std::vector<step> long_steps = {
        {1000, S_OK, 1000}, {300, S_OK, 1301}, {257, S_OK, 1559}, {5000, S_FALSE, -1}};
    struct row {
        const char* name;
        bool from_view; // from the view (with its skip index), else from EnumerateEvents (none, all kinds)
        const std::vector<ULONG>& sequence;
        std::vector<step> steps;
    } const rows[] = {
        {"a view, by its skip index", true, of_kind_a, long_steps},
        {"a selection, record by record", false, all, long_steps},
        {"a view, short skips", true, of_kind_a, {{0, S_OK, 0}, {1, S_OK, 2}, {256, S_OK, 259}}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        com_ptr<IEnumEvent> enumerator;
        _ENUMEVENT selection{0, nullptr, from, end};
        ASSERT_EQ(r.from_view ? view->EnumEvents(enumerator.put())
                              : m_service->EnumerateEvents(&selection, enumerator.put()),
                  S_OK);
        for (const step& s : r.steps) {
            EXPECT_EQ(enumerator->Skip(s.skip), s.expected);
            _EVENT event{};
            ULONG fetched = 0;
            HRESULT hr = enumerator->Next(1, &event, &fetched);
            if (s.next_match < 0) {
                EXPECT_EQ(hr, S_FALSE);
                EXPECT_EQ(fetched, 0u);
            } else {
                ASSERT_EQ(hr, S_OK);
                EXPECT_EQ(take(event).instance, r.sequence[s.next_match]);
            }
        }
    }
}

TEST_F(event_log_view, enumerators_are_invalid_after_a_new_segment) {
    com_ptr<IEventLogView> view = new_view();
    set_types(view.get(), {kind_a}, 0);
    log(kind_a, {1});
    com_ptr<IEnumEvent> old;
    ASSERT_EQ(view->EnumEvents(old.put()), S_OK);
    _ENUMEVENT everything{0, nullptr, {}, tallog::latest_systemtime};
    com_ptr<IEnumEvent> selected;
    ASSERT_EQ(m_service->EnumerateEvents(&everything, selected.put()), S_OK);

    // Large events fill the segment until the store starts the next one.
    auto* object = static_cast<tallog::CEventLogService*>(m_service.get());
    auto segments = [&] {
        tallog::CEventLogService::ObjectLock lock(object);
        return object->store().segment_count();
    };
    std::vector<BYTE> big(30000, 0x5A);
    ULONG last = 0;
    for (int i = 0; i < 20 && segments() == 1; ++i)
        last = log(kind_a, big);
    ASSERT_EQ(segments(), 2u);

    for (IEnumEvent* enumerator : {old.get(), selected.get()}) {
        _EVENT records[2] = {};
        SetErrorInfo(0, nullptr);
        EXPECT_EQ(enumerator->Next(2, records, nullptr), DISP_E_EXCEPTION);
        EXPECT_EQ(records[0].Data, nullptr);
        com_ptr<IErrorInfo> info;
        ASSERT_EQ(GetErrorInfo(0, info.put()), S_OK);
        BSTR text = nullptr;
        info->GetDescription(&text);
        EXPECT_EQ(std::u16string(text), u"The event index is no longer valid.");
        SysFreeString(text);
        EXPECT_EQ(enumerator->Skip(1), DISP_E_EXCEPTION);
    }
    // A new enumerator from the same view works, and the view counts again.
    std::vector<ULONG> seen = view_instances(view.get());
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.back(), last);
}

TEST_F(event_log_view, subscribers_hear_of_the_events_their_view_passes) {
    com_ptr<IEventLogView> of_a = new_view();
    com_ptr<IEventLogView> of_b = new_view();
    set_types(of_a.get(), {kind_a}, 0);
    set_types(of_b.get(), {kind_b}, 0);
    auto hears_a = make_object<recording_sink>();
    auto hears_b = make_object<recording_sink>();
    auto fails = make_object<recording_sink>();
    fails->m_result = E_FAIL;
    advise(of_a.get(), hears_a.get());
    advise(of_b.get(), hears_b.get());
    advise(of_a.get(), fails.get());
    ASSERT_EQ(connection_count(of_a.get()), 2u);

    ULONG a1 = log(kind_a);
    ASSERT_TRUE(deliveries_done());
    ULONG b1 = log(kind_b);
    ULONG a2 = log(kind_a);
    ASSERT_TRUE(deliveries_done());
    // Changing a filter later does not change who was told.
    set_types(of_b.get(), {kind_a}, 0);
    ASSERT_TRUE(deliveries_done());

    EXPECT_EQ(hears_a->instances(), (std::set<ULONG>{a1, a2}));
    EXPECT_EQ(hears_b->instances(), std::set<ULONG>{b1});
    // The failing subscriber had its first notification and was dropped.
    EXPECT_EQ(fails->instances(), std::set<ULONG>{a1});
    EXPECT_EQ(connection_count(of_a.get()), 1u);

    // Connection point details.
    com_ptr<IConnectionPointContainer> container;
    ASSERT_EQ(of_a->QueryInterface(IID_IConnectionPointContainer, container.put_void()), S_OK);
    com_ptr<IConnectionPoint> point;
    EXPECT_EQ(container->FindConnectionPoint(IID_IEventLog, point.put()), CONNECT_E_NOCONNECTION);
    ASSERT_EQ(container->FindConnectionPoint(IID_IEventLogViewEvents, point.put()), S_OK);
    DWORD cookie = 0;
    EXPECT_EQ(point->Advise(static_cast<IEventLogView*>(of_b.get()), &cookie), CONNECT_E_CANNOTCONNECT);
    EXPECT_EQ(point->Unadvise(77), CONNECT_E_NOCONNECTION);
}

// A view that has counted goes on counting: each new event it passes is counted and listed as a recount
// would, and a view whose start lies after a new event's stamp neither counts it nor is told of it.
TEST_F(event_log_view, a_counted_view_counts_the_new_events_it_passes_from_its_start_on) {
    ULONG before = log(kind_a);
    com_ptr<IEventLogView> of_a = new_view();
    set_types(of_a.get(), {kind_a}, 0);
    com_ptr<IEventLogView> later = new_view();
    SYSTEMTIME start = now();
    start.wYear += 1;
    SYSTEMTIME open_end;
    std::memset(&open_end, 0xFF, sizeof open_end);
    ASSERT_EQ(later->SetTimeFilter(&start, &open_end), S_OK);
    auto hears_later = make_object<recording_sink>();
    advise(later.get(), hears_later.get());
    LONG count = -1;
    ASSERT_EQ(of_a->CountEvents(&count), S_OK);
    EXPECT_EQ(count, 1);
    ASSERT_EQ(later->CountEvents(&count), S_OK);
    EXPECT_EQ(count, 0);

    struct step {
        const GUID* kind;
        LONG counted; // by of_a afterwards
    } steps[] = {{&kind_a, 2}, {&kind_b, 2}, {&kind_a, 3}};
    std::vector<ULONG> listed{before};
    for (const step& s : steps) {
        const ULONG instance = log(*s.kind);
        if (IsEqualGUID(*s.kind, kind_a))
            listed.push_back(instance);
        ASSERT_EQ(of_a->CountEvents(&count), S_OK);
        EXPECT_EQ(count, s.counted);
        EXPECT_EQ(view_instances(of_a.get()), listed);
        ASSERT_EQ(later->CountEvents(&count), S_OK);
        EXPECT_EQ(count, 0);
    }
    ASSERT_TRUE(deliveries_done());
    EXPECT_TRUE(hears_later->instances().empty());
}

TEST_F(event_log_view, events_logged_at_once_by_many_callers_are_all_told_and_listed_in_instance_order) {
    com_ptr<IEventLogView> view = new_view();
    set_types(view.get(), {kind_a}, 0);
    auto sink = make_object<recording_sink>();
    advise(view.get(), sink.get());
    const ULONG first = log(kind_b) + 1;

    constexpr int callers = 8;
    constexpr int each = 40;
    std::vector<std::thread> threads;
    std::atomic<int> failures{0};
    for (int t = 0; t < callers; ++t) {
        threads.emplace_back([&, t] {
            std::vector<BYTE> data(128, static_cast<BYTE>(t));
            for (int i = 0; i < each; ++i) {
                if (m_service->LogEvent(kind_a, ULONG(data.size()), data.data(), nullptr, nullptr, nullptr) !=
                    S_OK)
                    ++failures;
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    ASSERT_EQ(failures, 0);
    ASSERT_TRUE(deliveries_done());

    std::set<ULONG> expected;
    for (ULONG i = first; i < first + callers * each; ++i)
        expected.insert(i);
    EXPECT_EQ(sink->instances(), expected);
    const std::vector<ULONG> listed = view_instances(view.get());
    EXPECT_EQ(listed, std::vector<ULONG>(expected.begin(), expected.end()));
}

// A plug-in filter class that the views create by its class id.
const CLSID CLSID_test_filter = krx::guid("5E1F0A11-7A2B-4C3D-9E0F-112233445566");

class test_filter : public CComObjectRootEx<CComMultiThreadModel>,
                    public CComCoClass<test_filter, &CLSID_test_filter>,
                    public krx::testing::notimpl<IEventFilter> {
public:
    BEGIN_COM_MAP(test_filter)
    COM_INTERFACE_ENTRY(IEventFilter)
    END_COM_MAP()

    HRESULT FilterEvent(REFGUID, UINT, BYTE*) override { return E_FAIL; }
};

TEST_F(event_log_view, plug_in_filters_are_kept_inverted_listed_and_reset) {
    com_ptr<IUnknown> factory;
    ASSERT_EQ(krx::com::class_object_of<test_filter>(IID_IUnknown, factory.put_void()), S_OK);
    DWORD registration = 0;
    ASSERT_EQ(CoRegisterClassObject(CLSID_test_filter, factory.get(), CLSCTX_INPROC_SERVER,
                                    REGCLS_MULTIPLEUSE, &registration),
              S_OK);
    com_ptr<IEventLogView> view = new_view();
    com_ptr<IUnknown> first;
    com_ptr<IUnknown> second;
    ASSERT_EQ(view->CreateFilter(CLSID_test_filter, first.put()), S_OK);
    ASSERT_EQ(view->CreateFilter(CLSID_test_filter, second.put()), S_OK);
    const CLSID unknown = {0x0BADF00D, 0, 0, {0, 0, 0, 0, 0, 0, 0, 1}};
    com_ptr<IUnknown> none;
    EXPECT_TRUE(FAILED(view->CreateFilter(unknown, none.put())));

    // A filter is named by its identity, whichever of its interfaces the caller holds.
    com_ptr<IEventFilter> second_as_filter = second.as<IEventFilter>();
    ASSERT_EQ(view->SetInvertFilter(second_as_filter.get(), 1), S_OK);
    struct row {
        IUnknown* filter;
        HRESULT expected;
        LONG invert;
    } const rows[] = {
        {first.get(), S_OK, 0},
        {second.get(), S_OK, 1},
        {static_cast<IEventLogView*>(view.get()), E_FAIL, 0},
    };
    for (const row& r : rows) {
        LONG invert = -1;
        EXPECT_EQ(view->GetInvertFilter(r.filter, &invert), r.expected);
        if (r.expected == S_OK) {
            EXPECT_EQ(invert, r.invert);
        }
    }
    EXPECT_EQ(view->SetInvertFilter(static_cast<IEventLogView*>(view.get()), 1), E_FAIL);
    EXPECT_EQ(view->RemoveFilter(first.get()), E_NOTIMPL);

    auto listed = [&] {
        com_ptr<IEnumUnknown> filters;
        EXPECT_EQ(view->EnumFilters(filters.put()), S_OK);
        std::vector<IUnknown*> items;
        IUnknown* item = nullptr;
        while (filters && filters->Next(1, &item, nullptr) == S_OK) {
            items.push_back(item);
            item->Release();
        }
        return items;
    };
    EXPECT_EQ(listed(), (std::vector<IUnknown*>{first.get(), second.get()}));
    EXPECT_EQ(view->ResetFilters(), S_OK);
    EXPECT_TRUE(listed().empty());
    EXPECT_EQ(CoRevokeClassObject(registration), S_OK);

    LONG display = 0;
    ASSERT_EQ(view->SetDisplay(0), S_OK);
    ASSERT_EQ(view->GetDisplay(&display), S_OK);
    EXPECT_EQ(display, 0);
    com_ptr<IServiceProvider> provider;
    ASSERT_EQ(view->QueryInterface(IID_IServiceProvider, provider.put_void()), S_OK);
    com_ptr<IUnknown> service;
    EXPECT_EQ(provider->QueryService(CLSID_EventLogService, IID_IUnknown, service.put_void()), E_NOINTERFACE);
}

// A plug-in filter that answers by one byte of the event's data: 0 S_OK, 1 S_FALSE, 2 E_FAIL, any other
// E_UNEXPECTED; S_FALSE when the data is shorter. Which byte is its setting, kept by its duplicates.
const CLSID CLSID_byte_filter = krx::guid("5E1F0A12-7A2B-4C3D-9E0F-112233445566");

class byte_filter : public CComObjectRootEx<CComMultiThreadModel>,
                    public CComCoClass<byte_filter, &CLSID_byte_filter>,
                    public krx::testing::notimpl<IEventFilter> {
public:
    BEGIN_COM_MAP(byte_filter)
    COM_INTERFACE_ENTRY(IEventFilter)
    END_COM_MAP()

    HRESULT FilterEvent(REFGUID, UINT uSize, BYTE* pbData) override {
        const UINT at = m_byte;
        if (!pbData || uSize <= at)
            return S_FALSE;
        pbData[at] ^= 0xFF; // a filter that writes into its data changes nothing stored
        const HRESULT answers[] = {S_OK, S_FALSE, E_FAIL};
        const BYTE value = pbData[at] ^ 0xFF;
        return value < 3 ? answers[value] : E_UNEXPECTED;
    }
    HRESULT Duplicate(REFIID riid, void** ppvObject) override {
        CComObject<byte_filter>* copy = nullptr;
        if (HRESULT hr = CComObject<byte_filter>::CreateInstance(&copy); FAILED(hr))
            return hr;
        copy->m_byte = m_byte.load();
        copy->AddRef();
        HRESULT hr = copy->QueryInterface(riid, ppvObject);
        copy->Release();
        return hr;
    }

    std::atomic<UINT> m_byte{0};
};

class plug_in_filters : public event_log_view {
protected:
    void SetUp() override {
        event_log_view::SetUp();
        ASSERT_EQ(krx::com::class_object_of<byte_filter>(IID_IUnknown, m_factory.put_void()), S_OK);
        ASSERT_EQ(CoRegisterClassObject(CLSID_byte_filter, m_factory.get(), CLSCTX_INPROC_SERVER,
                                        REGCLS_MULTIPLEUSE, &m_registration),
                  S_OK);
    }
    void TearDown() override {
        EXPECT_EQ(CoRevokeClassObject(m_registration), S_OK);
        m_factory.reset();
        event_log_view::TearDown();
    }
    // A new byte filter of view reading data byte `byte`, with its invert value.
    com_ptr<IUnknown> add_filter(IEventLogView* view, UINT byte, LONG invert) {
        com_ptr<IUnknown> filter;
        EXPECT_EQ(view->CreateFilter(CLSID_byte_filter, filter.put()), S_OK);
        if (!filter)
            return filter;
        set_byte(filter.get(), byte);
        EXPECT_EQ(view->SetInvertFilter(filter.get(), invert), S_OK);
        return filter;
    }
    static void set_byte(IUnknown* filter, UINT byte) {
        com_ptr<IEventFilter> as_filter;
        ASSERT_EQ(filter->QueryInterface(IID_IEventFilter, as_filter.put_void()), S_OK);
        static_cast<byte_filter*>(as_filter.get())->m_byte = byte;
    }
    LONG count(IEventLogView* view) {
        LONG counted = -1;
        EXPECT_EQ(view->CountEvents(&counted), S_OK);
        return counted;
    }

    com_ptr<IUnknown> m_factory;
    DWORD m_registration = 0;
};

TEST_F(plug_in_filters, an_event_passes_a_view_when_every_filter_answers_s_ok_unless_inverted) {
    const std::vector<std::vector<BYTE>> data = {{0, 0}, {1, 0}, {2, 0}, {0, 1}, {}, {3, 0}};
    std::vector<ULONG> logged;
    for (const std::vector<BYTE>& bytes : data)
        logged.push_back(log(kind_a, bytes));
    auto picked = [&](std::initializer_list<int> which) {
        std::vector<ULONG> instances;
        for (int i : which)
            instances.push_back(logged[i]);
        return instances;
    };
    struct filter {
        UINT byte;
        LONG invert;
    };
    struct row {
        const char* name;
        std::vector<filter> filters;
        std::vector<ULONG> expected;
    } const rows[] = {
        {"none", {}, picked({0, 1, 2, 3, 4, 5})},
        {"byte 0", {{0, 0}}, picked({0, 3})},
        {"byte 0 inverted", {{0, 1}}, picked({1, 2, 4, 5})},
        {"byte 0 inverted by any non-zero value", {{0, -7}}, picked({1, 2, 4, 5})},
        {"byte 0 and byte 1", {{0, 0}, {1, 0}}, picked({0})},
        {"byte 0, byte 1 inverted", {{0, 0}, {1, 1}}, picked({3})},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        com_ptr<IEventLogView> view = new_view();
        set_types(view.get(), {kind_a}, 0); // not the log's own start event
        for (const filter& f : r.filters)
            add_filter(view.get(), f.byte, f.invert);
        EXPECT_EQ(count(view.get()), LONG(r.expected.size()));
        EXPECT_EQ(view_instances(view.get()), r.expected);
    }
    // What a filter wrote into its copy of the data is not stored.
    EXPECT_EQ(get(logged[0]).data, data[0]);

    // A live view is told only of the new events that pass its filters.
    com_ptr<IEventLogView> view = new_view();
    add_filter(view.get(), 0, 0);
    auto sink = make_object<recording_sink>();
    advise(view.get(), sink.get());
    const ULONG passing = log(kind_b, {0});
    log(kind_b, {1});
    const ULONG last = log(kind_b, {0, 9});
    ASSERT_TRUE(deliveries_done());
    EXPECT_EQ(sink->instances(), (std::set<ULONG>{passing, last}));

    // Filters reset, the view counts every event again (Instances 1 to last).
    EXPECT_EQ(view->ResetFilters(), S_OK);
    EXPECT_EQ(count(view.get()), LONG(last));
}

TEST_F(plug_in_filters, a_changed_filter_setting_changes_the_count_and_not_an_enumerator_made_before) {
    const ULONG first = log(kind_a, {0, 1});
    const ULONG second = log(kind_a, {1, 0});
    const ULONG third = log(kind_a, {0, 0});
    com_ptr<IEventLogView> view = new_view();
    com_ptr<IUnknown> filter = add_filter(view.get(), 0, 0);
    ASSERT_TRUE(filter);
    EXPECT_EQ(count(view.get()), 2);
    com_ptr<IEnumEvent> before;
    ASSERT_EQ(view->EnumEvents(before.put()), S_OK);

    // The view hears nothing of the filter's own setting; the count follows it all the same.
    set_byte(filter.get(), 1);
    EXPECT_EQ(count(view.get()), 2);
    EXPECT_EQ(view_instances(view.get()), (std::vector<ULONG>{second, third}));
    EXPECT_EQ(instances(before.get()), (std::vector<ULONG>{first, third}));
}

TEST_F(event_log_view, a_view_that_outlives_its_service_answers_unexpected) {
    com_ptr<IEventLogView> view = new_view();
    ASSERT_EQ(m_service.as<IServiceDatabase>()->Unload(), S_OK);
    m_service.reset();
    LONG count = 0;
    com_ptr<IEnumEvent> enumerator;
    _EVENT event{};
    EXPECT_EQ(view->CountEvents(&count), E_UNEXPECTED);
    EXPECT_EQ(view->EnumEvents(enumerator.put()), E_UNEXPECTED);
    EXPECT_EQ(view->GetEvent(1, &event), E_UNEXPECTED);
}

TEST_F(event_log_view, names_the_account_of_a_sid) {
    com_ptr<IEventLogView> view = new_view();
    PSID administrators = nullptr;
    ASSERT_TRUE(ConvertStringSidToSidW(u"S-1-5-32-544", &administrators));
    LPWSTR name = nullptr;
    ASSERT_EQ(
        view->GetUserNameFromSid(static_cast<BYTE*>(administrators), GetLengthSid(administrators), &name),
        S_OK);
    EXPECT_EQ(std::u16string(name), u"Administrators");
    CoTaskMemFree(name);
    BYTE not_a_sid[12] = {9, 1};
    EXPECT_EQ(view->GetUserNameFromSid(not_a_sid, sizeof not_a_sid, &name), E_INVALIDARG);
    EXPECT_EQ(view->GetUserNameFromSid(static_cast<BYTE*>(administrators), 8, &name), E_INVALIDARG);
    EXPECT_EQ(view->GetUserNameFromSid(nullptr, 0, &name), E_INVALIDARG);
    LocalFree(administrators);
}

} // namespace
} // namespace tallog_test
