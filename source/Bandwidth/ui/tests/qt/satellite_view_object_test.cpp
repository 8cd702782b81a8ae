// The satellite view's object over a fake satellite, its window drawn by Qt offscreen: made on a site, it
// advises the satellite's four event interfaces, shows the state read with depth 3 and follows events fired
// from another thread on the UI thread in their order; it unadvises with its window and a late event is
// refused. The 16-byte stream (short, inverted and good ones), the dirty flag, "Zoom To" on the menu of a
// context object, the anchor frequency, a refused state read, and the satellite UI of the loaded plug-in
// making the view. The window saved as PNG.
#include "view_fakes.h"

#include "satellite_view.h"
#include "satellite_view_window.h"
#include "satellite_view_window_qt.h"

#include <panekit/panekit.h>
#include <panekit/rows.h>
#include <panekit/testing/plugin_kit.h>
#include <panekit/ui.h>

#include <krx/com/ptr.h>
#include <krx/testing/build_file.h>
#include <krx/qt/testing/qt_test.h>
#include <krx/qt/window.h>
#include <win/atlcom.h>
#include <win/combaseapi.h>
#include <win/objidl.h>
#include <win/ocidl.h>
#include <win/oleauto.h>
#include <Bandwidth/testing/bandwidth_notimpl.h>

#include <QApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace view = bandwidth_console::view;
using bandwidth_view_testing::fake_site;
using bandwidth_view_testing::task_text;
using krx::com::com_ptr;
using krx::qt::testing::app;
using krx::qt::testing::process_until;
using panekit::testing::make_object;

// Copies the records bit by bit into task memory. The references and strings inside move with the
// bits: the vector holds plain records and releases nothing when it goes, so whoever receives the
// array owns them. An empty list gives null, to go with a count of 0.
template <class T>
T* task_array(const std::vector<T>& items) {
    if (items.empty())
        return nullptr;
    auto* copy = static_cast<T*>(CoTaskMemAlloc(sizeof(T) * items.size()));
    std::memcpy(static_cast<void*>(copy), items.data(), sizeof(T) * items.size());
    return copy;
}

// Adds the reference that the state record will own and returns the object as IUnknown. Callers
// cast to one interface first, which settles the base through which a class with several
// interfaces is converted.
template <class I>
IUnknown* held(I* object) {
    object->AddRef();
    return object;
}

// The leaf of the fake tree: its state is a counted reference to itself and its range. The depth
// argument is ignored, here and in the pool, transponder and carrier fakes.
class fake_slot : public CComObjectRootEx<CComMultiThreadModel>, public krx::testing::notimpl<ISlot> {
public:
    BEGIN_COM_MAP(fake_slot)
    COM_INTERFACE_ENTRY(ISlot)
    END_COM_MAP()
    HRESULT ReadState(UINT, SLOTSTATE* state) override {
        *state = SLOTSTATE{};
        state->Object = held(static_cast<ISlot*>(this));
        state->Data.RANGE = range;
        return S_OK;
    }
    RANGE range{};
};

// Builds its state from its slots' own ReadState, so a test changes the tree by changing the
// objects and not a prepared record.
class fake_pool : public CComObjectRootEx<CComMultiThreadModel>, public krx::testing::notimpl<IPool> {
public:
    BEGIN_COM_MAP(fake_pool)
    COM_INTERFACE_ENTRY(IPool)
    END_COM_MAP()
    HRESULT ReadState(UINT, POOLSTATE* state) override {
        *state = POOLSTATE{};
        state->Object = held(static_cast<IPool*>(this));
        state->Data.RANGE = range;
        std::vector<SLOTSTATE> items;
        for (auto& s : slot_objects) {
            // The record is added first and filled in place. The pointer to it is used only during
            // this call, so a later reallocation of the vector does no harm.
            items.emplace_back();
            s->ReadState(0, &items.back());
        }
        state->Slots = {static_cast<UINT>(items.size()), task_array(items)};
        return S_OK;
    }
    RANGE range{};
    std::vector<com_ptr<fake_slot>> slot_objects;
};

// Works like the pool, one level up, and can also refuse to be read through read_answer.
class fake_transponder : public CComObjectRootEx<CComMultiThreadModel>,
                         public krx::testing::notimpl<ITransponder> {
public:
    BEGIN_COM_MAP(fake_transponder)
    COM_INTERFACE_ENTRY(ITransponder)
    END_COM_MAP()
    HRESULT ReadState(UINT, TRANSPONDERSTATE* state) override {
        *state = TRANSPONDERSTATE{};
        // The record was zeroed above, so a refused read hands out no reference and no memory that
        // would have to be freed.
        if (FAILED(read_answer))
            return read_answer;
        state->Object = held(static_cast<ITransponder*>(this));
        state->Data = TRANSPONDERDATA{task_text(name), range, 0, 0};
        std::vector<POOLSTATE> items;
        for (auto& p : pools) {
            items.emplace_back();
            p->ReadState(0, &items.back());
        }
        state->Pools = {static_cast<UINT>(items.size()), task_array(items)};
        return S_OK;
    }
    std::u16string name = u"T";
    RANGE range{};
    std::vector<com_ptr<fake_pool>> pools;
    HRESULT read_answer = S_OK;
};

// Hands out its data as a whole, or refuses with read_answer; the event test uses the refusal for
// a carrier that is announced but cannot be read.
class fake_carrier : public CComObjectRootEx<CComMultiThreadModel>, public krx::testing::notimpl<ICarrier> {
public:
    BEGIN_COM_MAP(fake_carrier)
    COM_INTERFACE_ENTRY(ICarrier)
    END_COM_MAP()
    HRESULT ReadState(UINT, CARRIERSTATE* state) override {
        *state = CARRIERSTATE{};
        if (FAILED(read_answer))
            return read_answer;
        state->Object = held(static_cast<ICarrier*>(this));
        state->Data = data;
        return S_OK;
    }
    CARRIERDATA data{};
    HRESULT read_answer = S_OK;
};

// The satellite: its state written into task memory with references, as a proxy hands it out, and the
// four connection points the view advises.
class fake_satellite : public CComObjectRootEx<CComMultiThreadModel>,
                       public krx::testing::notimpl<ISatellite>,
                       public IConnectionPointContainerImpl<fake_satellite>,
                       public IConnectionPointImpl<fake_satellite, &IID_ICarrierEvents>,
                       public IConnectionPointImpl<fake_satellite, &IID_ISatelliteEvents>,
                       public IConnectionPointImpl<fake_satellite, &IID_ITransponderEvents>,
                       public IConnectionPointImpl<fake_satellite, &IID_IPoolEvents> {
public:
    BEGIN_COM_MAP(fake_satellite)
    COM_INTERFACE_ENTRY(ISatellite)
    COM_INTERFACE_ENTRY(IConnectionPointContainer)
    END_COM_MAP()

    BEGIN_CONNECTION_POINT_MAP(fake_satellite)
    CONNECTION_POINT_ENTRY(IID_ICarrierEvents)
    CONNECTION_POINT_ENTRY(IID_ISatelliteEvents)
    CONNECTION_POINT_ENTRY(IID_ITransponderEvents)
    CONNECTION_POINT_ENTRY(IID_IPoolEvents)
    END_CONNECTION_POINT_MAP()

    HRESULT ReadState(UINT depth, SATELLITESTATE* state) override {
        // Noted before the refusal below, so refused reads count too. Comparing the list with {3}
        // proves both the depth and that there was a single read.
        depths.push_back(depth);
        *state = SATELLITESTATE{};
        // The reference and the name are in the record before read_answer is looked at, so a
        // caller has something to release even when the read fails.
        state->Object = held(static_cast<ISatellite*>(this));
        state->Data.Name = task_text(u"Sat");
        if (FAILED(read_answer))
            return read_answer; // the record partly filled, as a failing server leaves it
        std::vector<TRANSPONDERSTATE> ts;
        for (auto& t : transponders) {
            ts.emplace_back();
            // The children's answers are not looked at: a child that refuses still takes its place
            // in the array, as an empty record.
            t->ReadState(0, &ts.back());
        }
        std::vector<CARRIERSTATE> cs;
        for (auto& c : carriers) {
            cs.emplace_back();
            c->ReadState(0, &cs.back());
        }
        state->Transponders = {static_cast<UINT>(ts.size()), task_array(ts)};
        state->Carriers = {static_cast<UINT>(cs.size()), task_array(cs)};
        return S_OK;
    }

    // The sinks connected to the point of I now.
    template <class I, const IID* iid>
    std::vector<com_ptr<I>> sinks() {
        // A snapshot of the sinks connected at this moment, each held by its own reference, so a
        // sink taken here can still be called after it was unadvised.
        return bandwidth_view_testing::advised_sinks<I, iid>(*this);
    }
    // The sum over the four connection points: 4 while a view's window exists, 0 before it is
    // created and after it is destroyed.
    std::size_t listeners() {
        return sinks<ICarrierEvents, &IID_ICarrierEvents>().size() +
               sinks<ISatelliteEvents, &IID_ISatelliteEvents>().size() +
               sinks<ITransponderEvents, &IID_ITransponderEvents>().size() +
               sinks<IPoolEvents, &IID_IPoolEvents>().size();
    }

    std::vector<com_ptr<fake_transponder>> transponders;
    std::vector<com_ptr<fake_carrier>> carriers;
    std::vector<UINT> depths;
    HRESULT read_answer = S_OK;
};

// The Qt window maker, the model it was given noted.
view::model* made_model = nullptr;
// Notes the model pointer and then makes the real Qt window. The maker is set as a plain function,
// hence the global. The pointer is borrowed: the test does not own the model and uses it only
// while the view is there.
std::unique_ptr<bandwidth_console::satellite_view_window>
noting_maker(const bandwidth_console::satellite_view_request& request) {
    made_model = request.model;
    return bandwidth_console::qt::make_satellite_view_window(request);
}

// Reads the calling thread's COM error object as text. GetErrorInfo hands the object over and
// clears it, so a second call finds nothing and answers the placeholder. Characters outside ASCII
// become '?', and a null description gives an empty string.
std::string error_text() {
    IErrorInfo* info = nullptr;
    if (GetErrorInfo(0, &info) != S_OK || !info)
        return "<no error information>";
    BSTR description = nullptr;
    info->GetDescription(&description);
    std::string text;
    for (const WCHAR* p = description; p && *p; ++p)
        text.push_back(*p < 0x80 ? static_cast<char>(*p) : '?');
    SysFreeString(description);
    info->Release();
    return text;
}

// Edges in hertz, as in the pool and slot helpers below; 1000000000 to 1036000000 is a transponder
// 36 MHz wide.
com_ptr<fake_transponder> transponder(std::int64_t base, std::int64_t top, std::u16string name) {
    auto t = make_object<fake_transponder>();
    t->range = {base, top};
    t->name = std::move(name);
    return t;
}
com_ptr<fake_pool> pool(std::int64_t base, std::int64_t top) {
    auto p = make_object<fake_pool>();
    p->range = {base, top};
    return p;
}
com_ptr<fake_slot> slot(std::int64_t base, std::int64_t top) {
    auto s = make_object<fake_slot>();
    s->range = {base, top};
    return s;
}
// Takes a centre and a bandwidth instead of edges. The level is spread by 100 to both sides, so
// 1000 gives 900, 1000 and 1100; the casts are needed because SHORT arithmetic yields int, which
// braces refuse to narrow.
com_ptr<fake_carrier> carrier(std::int64_t center, std::int64_t bandwidth, SHORT level) {
    auto c = make_object<fake_carrier>();
    c->data = {center, bandwidth, static_cast<SHORT>(level - 100), level, static_cast<SHORT>(level + 100)};
    return c;
}

// Every test starts from the same small tree: a transponder at 1000..1036 MHz, in it a pool at
// 1002..1010 MHz with a slot at 1004..1006 MHz, and a carrier 4 MHz wide around 1020 MHz. The
// expected ranges and counts below follow from these numbers. SetUp makes no view; a test calls
// open() or creates one itself.
class satellite_view_object : public ::testing::Test {
protected:
    void SetUp() override {
        app();
        // A static local, so the start-up runs once for all tests of this fixture and later tests
        // check the same answer again.
        static const HRESULT started = InitPanekit();
        ASSERT_EQ(started, S_OK);
        bandwidth_console::set_satellite_view_window_maker(&noting_maker);
        // Cleared so that open() cannot take the model of an earlier test's view for its own.
        made_model = nullptr;
        t1 = transponder(1000000000, 1036000000, u"T1");
        p1 = pool(1002000000, 1010000000);
        p1->slot_objects.push_back(slot(1004000000, 1006000000));
        t1->pools.push_back(p1);
        c1 = carrier(1020000000, 4000000, 1000);
        satellite->transponders.push_back(t1);
        satellite->carriers.push_back(c1);
    }
    // Destroys the window before letting go of the view. A test that closed its view but kept the
    // pointer causes a second Destroy here, which the view has to bear.
    void TearDown() override {
        if (view)
            view->Destroy();
        view.reset();
        bandwidth_console::set_satellite_view_window_maker(nullptr);
    }

    // Makes the view and its window, then runs the event loop until the model has the requested
    // width. Without that wait a test could compute pixels from a scale for another width. It
    // answers E_FAIL if the width does not arrive, and any earlier failure as it is.
    HRESULT open(int width = 800, int height = 430) {
        view.reset();
        HRESULT hr =
            bandwidth_console::create_satellite_view(satellite.get(), ui::IID_IView, view.put_void());
        if (FAILED(hr))
            return hr;
        RECT rect{0, 0, width, height};
        hr = view->Create(static_cast<ui::IViewSite*>(site.get()), nullptr, &rect, &window);
        if (SUCCEEDED(hr)) {
            if (QWidget* w = krx::qt::widget_of(window))
                w->show();
            if (!process_until([&] { return made_model && made_model->width() == width; }))
                return E_FAIL;
        }
        return hr;
    }
    // Valid only after open() succeeded, since made_model is null until the window maker has run.
    view::model& model() { return *made_model; }
    QWidget* widget() { return krx::qt::widget_of(window); }

    // Asks the view for another of its interfaces. The result is empty if the view lacks it, so
    // callers assert on the pointer before using it.
    template <class I>
    com_ptr<I> as() {
        com_ptr<I> out;
        view->QueryInterface(krx::com::uuid_of<I>(), out.put_void());
        return out;
    }

    com_ptr<fake_satellite> satellite = make_object<fake_satellite>();
    com_ptr<fake_site> site = make_object<fake_site>();
    com_ptr<fake_transponder> t1;
    com_ptr<fake_pool> p1;
    com_ptr<fake_carrier> c1;
    com_ptr<ui::IView> view;
    HWND window = nullptr;
};

TEST_F(satellite_view_object, shows_the_state_and_follows_events_from_another_thread_in_order) {
    ASSERT_EQ(open(), S_OK);
    EXPECT_EQ(satellite->depths, std::vector<UINT>{3});
    EXPECT_EQ(satellite->listeners(), 4u) << "one sink on each of the four points";
    // The second number counts the transponders and the last one the carriers; the cases below use
    // them singly.
    EXPECT_EQ(model().counts(), (std::array<std::size_t, 5>{1, 1, 1, 1, 1}));
    // The extent, 1000..1036 MHz with its 1/40 margin.
    EXPECT_EQ(model().visible_range(), (view::frequency_range{999100000, 1036900000}));

    auto c2 = carrier(1030000000, 2000000, 300);
    auto t2 = transponder(1040000000, 1076000000, u"T2");
    auto p2 = pool(1041000000, 1043000000);
    auto s2 = slot(1007000000, 1008000000);
    // The stranger is never announced to the view; the unreadable carrier is announced but refuses
    // its state.
    auto stranger = carrier(1, 1, 1);
    auto unreadable = carrier(1025000000, 1000000, 500);
    unreadable->read_answer = E_ACCESSDENIED;

    // One step of the story: fire runs on a thread of its own, applied is polled on the UI thread
    // until the model shows the result.
    struct event_case {
        const char* what;
        std::function<void()> fire; // on another thread
        std::function<bool()> applied;
    };
    // The sinks are looked up when an event is fired, not when the table is built; at(0) throws if
    // none is connected.
    auto carrier_sink = [&] { return satellite->sinks<ICarrierEvents, &IID_ICarrierEvents>().at(0); };
    auto satellite_sink = [&] { return satellite->sinks<ISatelliteEvents, &IID_ISatelliteEvents>().at(0); };
    auto transponder_sink = [&] {
        return satellite->sinks<ITransponderEvents, &IID_ITransponderEvents>().at(0);
    };
    auto pool_sink = [&] { return satellite->sinks<IPoolEvents, &IID_IPoolEvents>().at(0); };
    ISatellite* sat = satellite.get();
    // The cases build on each other and cannot be reordered: c2, t2, p2 and s2 are added in the
    // first half and removed again in the second, so the last case finds the counts of the start.
    const event_case cases[] = {
        {"a carrier changes",
         [&] {
             // The data lives on the firing thread's stack and is gone before the UI thread
             // applies the change, so the sink has to copy it during the call.
             CARRIERDATA d{1021000000, 6000000, 100, 200, 300};
             EXPECT_EQ(carrier_sink()->OnDataChanged(c1.get(), &d), S_OK);
         },
         [&] {
             const auto* c = model().find_carrier(c1.get());
             return c && c->center == 1021000000 && c->bandwidth == 6000000 && c->avg_ebno == 200;
         }},
        {"a carrier whose state cannot be read, then one that can: only the second shows",
         [&] {
             // The sink answers S_OK even though the state will be refused. Since events are
             // applied in order, seeing c2 means the unreadable carrier has had its turn and was
             // left out.
             EXPECT_EQ(satellite_sink()->OnCarrierCreated(sat, unreadable.get()), S_OK);
             EXPECT_EQ(satellite_sink()->OnCarrierCreated(sat, c2.get()), S_OK);
         },
         [&] { return model().find_carrier(c2.get()) && !model().find_carrier(unreadable.get()); }},
        {"a transponder already shown adds nothing; a new one comes",
         [&] {
             // The known transponder goes first for the same reason: once t2 is there the
             // duplicate has been handled, and a count of 2 instead of 3 shows it was dropped.
             EXPECT_EQ(satellite_sink()->OnTransponderCreated(sat, t1.get()), S_OK);
             EXPECT_EQ(satellite_sink()->OnTransponderCreated(sat, t2.get()), S_OK);
         },
         [&] { return model().find_transponder(t2.get()) && model().counts()[1] == 2; }},
        {"a renamed transponder, a pool under it, a slot under the first pool",
         [&] {
             // The cast is there because the record's name field is a pointer to non-const text.
             // The top moves from 1076 to 1070 MHz, so the name and the range can both be checked.
             TRANSPONDERDATA d{const_cast<LPWSTR>(u"T2 renamed"), {1040000000, 1070000000}, 0, 0};
             EXPECT_EQ(transponder_sink()->OnDataChanged(t2.get(), &d), S_OK);
             EXPECT_EQ(transponder_sink()->OnPoolCreated(t2.get(), p2.get()), S_OK);
             EXPECT_EQ(pool_sink()->OnSlotCreated(p1.get(), s2.get()), S_OK);
         },
         [&] {
             const auto* t = model().find_transponder(t2.get());
             const auto* s = model().find_slot(s2.get());
             return t && t->name == u"T2 renamed" && t->top == 1070000000 && t->pools.size() == 1 && s &&
                    s->parent == model().find_pool(p1.get());
         }},
        {"a pool resized, a slot destroyed, a carrier destroyed, an unknown carrier changed",
         [&] {
             POOLDATA d{{1001000000, 1011000000}};
             EXPECT_EQ(pool_sink()->OnDataChanged(p1.get(), &d), S_OK);
             EXPECT_EQ(pool_sink()->OnSlotDestroyed(p1.get(), s2.get()), S_OK);
             EXPECT_EQ(satellite_sink()->OnCarrierDestroyed(sat, c2.get()), S_OK);
             // A change for a carrier the model does not know must not create one: the carrier
             // count has to stay at 1, for c1.
             CARRIERDATA other{5, 5, 5, 5, 5};
             EXPECT_EQ(carrier_sink()->OnDataChanged(stranger.get(), &other), S_OK);
         },
         [&] {
             const auto* p = model().find_pool(p1.get());
             return p && p->base == 1001000000 && !model().find_slot(s2.get()) &&
                    !model().find_carrier(c2.get()) && model().counts()[4] == 1;
         }},
        {"a destroyed transponder takes its pool with it",
         [&] { EXPECT_EQ(satellite_sink()->OnTransponderDestroyed(sat, t2.get()), S_OK); },
         [&] { return !model().find_transponder(t2.get()) && !model().find_pool(p2.get()); }},
        {"the events that change nothing answer S_OK",
         [&] {
             // The objects these events would bring are null, so the sinks have to answer without
             // touching them.
             EXPECT_EQ(carrier_sink()->OnModulatorInserted(c1.get(), nullptr), S_OK);
             EXPECT_EQ(satellite_sink()->OnAntennaCreated(sat, nullptr), S_OK);
             EXPECT_EQ(satellite_sink()->OnDataChanged(sat, nullptr), S_OK);
         },
         [&] {
             return model().counts() == (std::array<std::size_t, 5>{1, 1, 1, 1, 1});
         }},
    };
    for (const event_case& e : cases) {
        SCOPED_TRACE(e.what);
        std::thread server(e.fire);
        // Joined before the event loop runs. The UI thread stands still here, so a sink that
        // waited for it would hang the test: it has to queue the change and return.
        server.join();
        EXPECT_TRUE(process_until(e.applied));
    }
    EXPECT_EQ(model().find_transponder(t1.get())->name, u"T1");
    // Painting comes later than the model's change, so the picture is polled at one pixel until
    // something has been drawn there, and only then saved.
    ASSERT_TRUE(process_until([&] { return widget()->grab().toImage().pixelColor(60, 2).green() > 20; }));
    krx::qt::testing::save_grab(widget(), "satellite_view_object");

    // The window goes: the sinks are unadvised, a sink still held refuses later events.
    com_ptr<ICarrierEvents> kept = carrier_sink();
    // The sink above had to be fetched before this call; afterwards the connection points list
    // none.
    EXPECT_EQ(view->Destroy(), S_OK);
    EXPECT_EQ(satellite->listeners(), 0u);
    CARRIERDATA late{1, 1, 1, 1, 1};
    EXPECT_EQ(kept->OnDataChanged(c1.get(), &late), E_UNEXPECTED);
    EXPECT_EQ(kept->OnModulatorRemoved(c1.get(), nullptr), E_UNEXPECTED);
}

// The thread is joined and the view closed without the event loop running in between, so the
// carrier's work item is still queued when the test drops its last references. From then on only
// the item can keep the view alive.
TEST_F(satellite_view_object, a_work_item_keeps_the_view_alive_after_it_was_closed) {
    ASSERT_EQ(open(), S_OK);
    com_ptr<ISatelliteEvents> sink = satellite->sinks<ISatelliteEvents, &IID_ISatelliteEvents>().at(0);
    auto c2 = carrier(1030000000, 2000000, 300);
    std::thread server([&] { EXPECT_EQ(sink->OnCarrierCreated(satellite.get(), c2.get()), S_OK); });
    server.join();
    // Closed and released before the item ran.
    view->Destroy();
    view.reset();
    sink.reset();
    // The item runs on a view without a window: nothing is read, nothing breaks.
    bool ran = false;
    struct flag {
        bool* ran;
    };
    // A work item of the test's own, posted behind the view's. With the queue served in order, its
    // flag shows that the view's item has run as well.
    auto* item = new flag{&ran};
    ASSERT_EQ(PostUserWorkItem(
                  [](void* context) -> HRESULT {
                      // Takes ownership of the context, so it is freed when the item has run.
                      std::unique_ptr<flag> f(static_cast<flag*>(context));
                      *f->ran = true;
                      return S_OK;
                  },
                  item),
              S_OK);
    EXPECT_TRUE(process_until([&] { return ran; }));
    EXPECT_EQ(satellite->listeners(), 0u);
}

TEST_F(satellite_view_object, the_stream_holds_the_visible_range_and_refuses_what_would_break_it) {
    ASSERT_EQ(open(), S_OK);
    com_ptr<IPersistStream> persist = as<IPersistStream>();
    ASSERT_TRUE(persist);
    CLSID clsid{};
    EXPECT_EQ(persist->GetClassID(&clsid), S_OK);
    EXPECT_TRUE(IsEqualGUID(clsid, bandwidth_console::CLSID_SatelliteView));
    ULARGE_INTEGER size{};
    EXPECT_EQ(persist->GetSizeMax(&size), S_OK);
    // An upper bound only; one Save writes 16 bytes, as the read at the end shows.
    EXPECT_EQ(size.QuadPart, 256u);
    EXPECT_EQ(persist->IsDirty(), S_OK) << "a new view is dirty";
    EXPECT_EQ(persist->Load(nullptr), E_POINTER);

    // The stream's layout: base, then top, each as eight bytes with the lowest first. 1000000000
    // is 0x3B9ACA00 and becomes 00 CA 9A 3B 00 00 00 00. The cast to unsigned keeps the shift to
    // plain bits for a negative edge such as INT64_MIN.
    auto bytes_of = [](std::int64_t base, std::int64_t top) {
        std::vector<BYTE> b(16);
        for (int i = 0; i < 8; ++i) {
            b[i] = static_cast<BYTE>(static_cast<std::uint64_t>(base) >> (8 * i));
            b[8 + i] = static_cast<BYTE>(static_cast<std::uint64_t>(top) >> (8 * i));
        }
        return b;
    };
    struct load_case {
        const char* what;
        std::vector<BYTE> bytes;
        HRESULT answer;
        view::frequency_range shown;
    };
    // The good range is loaded first, because the refused rows after it expect the view to go on
    // showing it. The 64-bit span comes last, since it is accepted and moves the view away.
    const view::frequency_range good{1000000000, 1008000000};
    std::vector<BYTE> ten = bytes_of(1, 2);
    // Cut to the whole base and two bytes of the top, so reading the first number succeeds and the
    // second falls short.
    ten.resize(10);
    const load_case loads[] = {
        {"a range shown exactly, no margin", bytes_of(good.base, good.top), S_OK, good},
        {"ten bytes", ten, STG_E_INCOMPLETE, good},
        {"nothing", {}, STG_E_INCOMPLETE, good},
        {"top below base", bytes_of(1008000000, 1000000000), E_INVALIDARG, good},
        {"top at base", bytes_of(1000000000, 1000000000), E_INVALIDARG, good},
        {"the whole 64-bit span", bytes_of(INT64_MIN, INT64_MAX), S_OK, model().visible_range()},
    };
    for (const load_case& l : loads) {
        SCOPED_TRACE(l.what);
        com_ptr<IStream> in;
        ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, in.put()), S_OK);
        ULONG written = 0;
        if (!l.bytes.empty())
            in->Write(l.bytes.data(), static_cast<ULONG>(l.bytes.size()), &written);
        LARGE_INTEGER start{};
        // Writing left the position at the end; without going back, each Load would find nothing
        // to read.
        in->Seek(start, STREAM_SEEK_SET, nullptr);
        EXPECT_EQ(persist->Load(in.get()), l.answer);
        // The 64-bit row fits neither branch, so its shown value is not compared; what counts for
        // it is the scale check below.
        if (l.answer == S_OK && l.bytes == bytes_of(good.base, good.top)) {
            EXPECT_EQ(model().visible_range(), l.shown);
        } else if (l.answer != S_OK) {
            EXPECT_EQ(model().visible_range(), good);
        }
        // INT64_MAX - INT64_MIN does not fit a signed 64-bit number. A width that overflowed could
        // turn the scale negative or useless, which this check would show.
        EXPECT_TRUE(std::isfinite(model().x_scale()) && model().x_scale() > 0);
    }

    // Save writes the client's edges; clearing makes it clean, zooming does not make it dirty again.
    com_ptr<IStream> out;
    ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, out.put()), S_OK);
    // Loads the good range again, because the table ended on the 64-bit span. The stream is a
    // temporary that lives to the end of the whole statement, long enough for Load.
    ASSERT_EQ(persist->Load([&] {
        com_ptr<IStream> in;
        CreateStreamOnHGlobal(nullptr, TRUE, in.put());
        const auto b = bytes_of(good.base, good.top);
        ULONG w = 0;
        in->Write(b.data(), 16, &w);
        LARGE_INTEGER start{};
        in->Seek(start, STREAM_SEEK_SET, nullptr);
        return in;
    }()
                                .get()),
              S_OK);
    // A successful Load makes the view clean, where a new one was dirty.
    EXPECT_EQ(persist->IsDirty(), S_FALSE);
    // Saves without clearing the flag; the wheel then changes the range, and a second Save appends
    // to the same stream.
    EXPECT_EQ(persist->Save(out.get(), FALSE), S_OK);
    model().wheel(-120, 0, 400);
    EXPECT_EQ(persist->Save(out.get(), TRUE), S_OK);
    EXPECT_EQ(persist->IsDirty(), S_FALSE);
    model().wheel(120, 0, 100);
    EXPECT_EQ(persist->IsDirty(), S_FALSE);
    LARGE_INTEGER start{};
    out->Seek(start, STREAM_SEEK_SET, nullptr);
    BYTE saved[32] = {};
    ULONG read = 0;
    ASSERT_EQ(out->Read(saved, 32, &read), S_OK);
    // Two saves of 16 bytes each. Only the first half is compared with the loaded range, since the
    // wheel had moved the view before the second.
    ASSERT_EQ(read, 32u);
    EXPECT_EQ(std::vector<BYTE>(saved, saved + 16), bytes_of(good.base, good.top));
}

TEST_F(satellite_view_object, zoom_to_on_a_context_menu_and_the_anchor) {
    ASSERT_EQ(open(), S_OK);
    com_ptr<ui::IMenu2> menu = as<ui::IMenu2>();
    ASSERT_TRUE(menu);

    struct menu_case {
        DWORD kind;
        HRESULT query;
        int items;
        HRESULT execute;
    };
    // Kind 4 is the one that gets the item. Kinds 2, 3 and 7 are refused by both calls, and the
    // others accept the query, add nothing and have no command to execute.
    const menu_case kinds[] = {{0, S_OK, 0, E_NOTIMPL},
                               {1, S_OK, 0, E_NOTIMPL},
                               {2, E_UNEXPECTED, 0, E_UNEXPECTED},
                               {3, E_UNEXPECTED, 0, E_UNEXPECTED},
                               {4, S_OK, 1, S_OK},
                               {5, S_OK, 0, E_NOTIMPL},
                               {6, S_OK, 0, E_NOTIMPL},
                               {7, E_UNEXPECTED, 0, E_UNEXPECTED}};
    IUnknown* selected[1] = {static_cast<ITransponder*>(t1.get())};
    for (const menu_case& k : kinds) {
        SCOPED_TRACE(k.kind);
        HMENU popup = CreatePopupMenu();
        UINT position = 0;
        MENUCONTEXT context{k.kind, nullptr, 1, selected};
        // Ids from 100 to 110 are on offer and the item takes 101, the first id plus its command
        // offset 1. ExecuteCommand is given the offset alone, hence the 1 below.
        EXPECT_EQ(menu->QueryMenu(&context, popup, &position, 100, 110), k.query);
        EXPECT_EQ(static_cast<int>(position), k.items);
        EXPECT_EQ(GetMenuItemCount(popup), k.items);
        if (k.items == 1) {
            WCHAR text[32] = {};
            GetMenuStringW(popup, 0, text, 32, MF_BYPOSITION);
            EXPECT_EQ(std::u16string(text), u"Zoom To");
            EXPECT_EQ(GetMenuItemID(popup, 0), 101u);
        }
        DestroyMenu(popup);
        EXPECT_EQ(menu->ExecuteCommand(&context, 1), k.execute);
    }
    EXPECT_EQ(menu->QueryMenu(nullptr, nullptr, nullptr, 0, 0), E_POINTER);
    EXPECT_EQ(menu->ExecuteCommand(nullptr, 1), E_POINTER);

    // Zoom To with the transponder (asked through another interface of it, found by identity): its range
    // with the margin. A pool, a carrier; an unknown object and another id change nothing.
    struct zoom_case {
        const char* what;
        IUnknown* object;
        UINT id;
        view::frequency_range shown;
    };
    auto stranger = carrier(1, 1, 1);
    // The margin is 1/40 of the width on each side: the pool's 8 MHz add 0.2 MHz, so 1002..1010
    // becomes 1001.8..1010.2. The carrier covers 1018..1022 and adds 0.1 MHz. The last two rows
    // expect the carrier's range because the view must stay where the row before left it, so the
    // order counts.
    const zoom_case zooms[] = {
        {"transponder", static_cast<ITransponder*>(t1.get()), 1, {999100000, 1036900000}},
        {"pool", static_cast<IPool*>(p1.get()), 1, {1001800000, 1010200000}},
        {"carrier", static_cast<ICarrier*>(c1.get()), 1, {1017900000, 1022100000}},
        {"unknown", static_cast<ICarrier*>(stranger.get()), 1, {1017900000, 1022100000}},
        {"another id", static_cast<IPool*>(p1.get()), 7, {1017900000, 1022100000}},
    };
    for (const zoom_case& z : zooms) {
        SCOPED_TRACE(z.what);
        IUnknown* objects[1] = {z.object};
        MENUCONTEXT context{4, nullptr, 1, objects};
        EXPECT_EQ(menu->ExecuteCommand(&context, z.id), S_OK);
        EXPECT_EQ(model().visible_range(), z.shown);
    }
    IUnknown* two[2] = {static_cast<ICarrier*>(c1.get()), static_cast<IPool*>(p1.get())};
    MENUCONTEXT both{4, nullptr, 2, two};
    // Both objects are known to the view, so it is their number that is refused. The error text is
    // read straight away, before another call can replace the thread's error object.
    EXPECT_TRUE(FAILED(menu->ExecuteCommand(&both, 1)));
    EXPECT_EQ(error_text(), "one and only one object must be selected to execute this command");

    // The anchor: where the left button last went down, in whole hertz.
    com_ptr<bandwidth_console::IBandwidthView> anchor = as<bandwidth_console::IBandwidthView>();
    ASSERT_TRUE(anchor);
    EXPECT_EQ(anchor->GetAnchorFrequency(nullptr), E_POINTER);
    model().press(view::button::left, 200, 100);
    // Pressed and released on the same spot, so no drag moves the range and to_view below works
    // with the scale the press had.
    model().release(view::button::left, 200, 100);
    LONGLONG f = 0;
    EXPECT_EQ(anchor->GetAnchorFrequency(&f), S_OK);
    // The cast drops the fraction of a hertz.
    EXPECT_EQ(f, static_cast<LONGLONG>(model().to_view(200, 100).x));
}

// The menu the view pops up once it shows; null before.
QMenu* popup() {
    // A menu that was closed may still be among the top-level widgets, so the visible state is
    // tested along with the name.
    for (QWidget* top : QApplication::topLevelWidgets())
        if (top->isVisible() && top->objectName() == QStringLiteral("popup"))
            if (auto* menu = qobject_cast<QMenu*>(top))
                return menu;
    return nullptr;
}

TEST_F(satellite_view_object, a_right_click_on_a_pool_offers_zoom_to_and_zooms_to_it) {
    ASSERT_EQ(open(), S_OK);
    const view::pool_item* p = model().find_pool(p1.get());
    ASSERT_NE(p, nullptr);
    // An eighth of the pool's 8 MHz from its left edge is 1003 MHz, left of the slot that begins
    // at 1004 MHz; vertically the point lies 4 pixels above the pool's lower edge.
    const QPoint at(static_cast<int>(model().to_pixel(p->bounds.x + p->bounds.width / 8)),
                    static_cast<int>(p->bounds.y + p->bounds.height - 4));
    // Checks the chosen point before it is clicked: if the layout changes, the test stops here and
    // not at a puzzling menu.
    const view::hit under = model().hit_test(model().to_view(at.x(), at.y()));
    ASSERT_EQ(under.pool, p);
    ASSERT_EQ(under.slot, nullptr) << "the point is on the pool, beside its slot";
    QStringList offered;
    // Set up before the click, as the menu may hold the thread in its own loop until it is closed.
    krx::qt::testing::when([] { return popup() != nullptr; },
                           [&] {
                               QMenu* menu = popup();
                               for (QAction* action : menu->actions())
                                   offered << action->text();
                               for (QAction* action : menu->actions())
                                   if (action->text() == QStringLiteral("Zoom To")) {
                                       // The entry is made active and Return sent to the menu,
                                       // which triggers it and closes the menu, so there is
                                       // nothing left to close.
                                       menu->setActiveAction(action);
                                       QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
                                       QApplication::sendEvent(menu, &press);
                                       return;
                                   }
                               // Reached if "Zoom To" is not offered: the menu is closed so that
                               // the test goes on and fails on the list of entries instead of
                               // hanging.
                               menu->close();
                           });
    QTest::mousePress(widget(), Qt::RightButton, Qt::NoModifier, at);
    QTest::mouseRelease(widget(), Qt::RightButton, Qt::NoModifier, at);
    EXPECT_TRUE(offered.contains(QStringLiteral("Zoom To"))) << offered.join(u',').toStdString();
    // Polled, because the zoom may come after the mouse events have returned; the range is the
    // pool's 1002..1010 MHz with 0.2 MHz on each side.
    EXPECT_TRUE(process_until([&] {
        return model().visible_range() == view::frequency_range{1001800000, 1010200000};
    })) << model().visible_range().base
        << " " << model().visible_range().top << " " << offered.join(u',').toStdString();
}

TEST_F(satellite_view_object, a_refused_state_read_makes_no_view_and_no_maker_no_window) {
    satellite->read_answer = E_ACCESSDENIED;
    com_ptr<ui::IView> refused;
    EXPECT_EQ(bandwidth_console::create_satellite_view(satellite.get(), ui::IID_IView, refused.put_void()),
              E_ACCESSDENIED);
    EXPECT_FALSE(refused);
    // The state can be read again, so the next failure comes from the interface asked for and not
    // from the satellite.
    satellite->read_answer = S_OK;
    EXPECT_EQ(
        bandwidth_console::create_satellite_view(satellite.get(), ui::IID_IViewable, refused.put_void()),
        E_NOINTERFACE);

    // Without a window maker the view itself can still be made; the lack shows at Create, which
    // must leave no sink connected behind it.
    bandwidth_console::set_satellite_view_window_maker(nullptr);
    ASSERT_EQ(bandwidth_console::create_satellite_view(satellite.get(), ui::IID_IView, view.put_void()),
              S_OK);
    RECT rect{0, 0, 100, 100};
    EXPECT_EQ(view->Create(static_cast<ui::IViewSite*>(site.get()), nullptr, &rect, &window), E_UNEXPECTED);
    EXPECT_EQ(satellite->listeners(), 0u);
}

// Goes the whole way through the loaded module: class list, satellite UI, view, window. The test
// sets no window maker and has no model to look into, so it judges by what the fake satellite sees
// and by the drawn widget.
TEST(satellite_view_plugin, the_loaded_plugins_satellite_ui_makes_the_drawn_view) {
    app();
    static const HRESULT started = InitPanekit();
    ASSERT_EQ(started, S_OK);
    const auto& plugin = panekit::testing::ui_plugin::load(KRX_BANDWIDTH_CONSOLE);
    ASSERT_NE(plugin.module, nullptr);
    com_ptr<IEnumCLASSUI> classes;
    ASSERT_EQ(plugin.enum_classes(classes.put()), S_OK);
    CLASSUI rows[3] = {};
    ULONG fetched = 0;
    // Next answers S_OK only if all three rows were fetched, which makes rows[2] below valid.
    ASSERT_EQ(classes->Next(3, rows, &fetched), S_OK);
    auto satellite = make_object<fake_satellite>();
    satellite->transponders.push_back(transponder(1000000000, 1036000000, u"T1"));
    panekit::testing::outer_object outer;
    IUnknown* raw = nullptr;
    ASSERT_EQ(rows[2].instance_ui(static_cast<ISatellite*>(satellite.get()), &outer, &raw), S_OK);
    // Takes over the reference that instance_ui returned, without adding another.
    com_ptr<IUnknown> part = com_ptr<IUnknown>::attach(raw);
    // The outer object has to know its inner one before interfaces are asked for. It is declared
    // before the part and so destroyed after it.
    outer.inner = raw;
    com_ptr<ui::IViewable> viewable;
    ASSERT_EQ(part->QueryInterface(ui::IID_IViewable, viewable.put_void()), S_OK);
    ULONG count = 0;
    EXPECT_EQ(viewable->GetViewCount(&count), S_OK);
    EXPECT_EQ(count, 1u);
    com_ptr<ui::IView> made;
    ASSERT_EQ(viewable->CreateView(0, ui::IID_IView, made.put_void()), S_OK);
    // The state was read while the view was being made; the window does not exist yet.
    EXPECT_EQ(satellite->depths, std::vector<UINT>{3});
    auto site = make_object<fake_site>();
    RECT rect{0, 0, 640, 300};
    HWND window = nullptr;
    ASSERT_EQ(made->Create(static_cast<ui::IViewSite*>(site.get()), nullptr, &rect, &window), S_OK);
    QWidget* w = krx::qt::widget_of(window);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->objectName(), QStringLiteral("satellite_view"));
    w->show();
    // The sinks are connected by Create and gone after Destroy, as with a view made directly.
    EXPECT_EQ(satellite->listeners(), 4u);
    ASSERT_TRUE(process_until([&] { return w->grab().toImage().pixelColor(60, 2).green() > 20; }));
    krx::qt::testing::save_grab(w, "satellite_view_from_the_plugin");
    EXPECT_EQ(made->Destroy(), S_OK);
    EXPECT_EQ(satellite->listeners(), 0u);
}

} // namespace
