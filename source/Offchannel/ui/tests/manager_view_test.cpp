// The out-of-band manager's view over a fake manager, with a list that records what the view asks of it
// and the fake backend playing the user: the fill (rows only for channels with a type or not idle, names
// asked every time, the first one kept), the events from another thread applied on the UI thread (row
// rewritten, removed with the later rows' indices right, appended with the cached name or "Unknown"),
// Revert and Reset with their requests and the failure's box, no menu outside the rows, the focus told to
// the site, the 28-byte stream, a refused enumeration that makes no window, and a modulator that cannot be
// named listed as "Unknown".
#include "offchannel_ui_fakes.h"

#include "manager_view_window.h"
#include "uis.h"

#include <panekit/panekit.h>

#include <krx/ui/testing/fake_backend.h>
#include <krx/ui/testing/pump.h>
#include <win/objidl.h>
#include <win/winuser.h>
#include <panekit/testing/ui_notimpl.h>

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace offchannel_console_testing;
using offchannel_console::manager_rows;
using offchannel_console::manager_view_request;
using offchannel_console::manager_view_window;
using panekit::testing::outer_object;

// The list the view made, as the fake maker records it.
struct recorded_list {
    // A copy of what the view passed to the maker. Its rows and events pointers lead back into the
    // view, so they are of use only while that view's window lives, and the next open() replaces
    // them.
    manager_view_request request{};
    // Only widths set outright are kept here. A column without an entry is answered by
    // column_width as 40 plus its index, so a test can tell a column never set from one set by
    // Load.
    std::map<int, int> widths;
    int made = 0;
    // True from the maker's call until the list's destructor, so a test can still see whether the
    // window went after the list itself is gone.
    bool alive = false;
};
// The maker is a plain function without a context argument, so it finds the running test's record
// here. There is one record and one alive flag, so only one list may exist at a time.
recorded_list* current = nullptr;

// Holds no state of its own: widths and lifetime go to the record, which belongs to the fixture
// and outlives the list. The destructor writes through current, so current must not be cleared
// while a list exists.
class fake_list final : public manager_view_window {
public:
    ~fake_list() override { current->alive = false; }
    void move(const RECT&) override {}
    int column_width(int column) const override {
        const auto found = current->widths.find(column);
        return found == current->widths.end() ? 40 + column : found->second;
    }
    void set_column_width(int column, int width) override { current->widths[column] = width; }
    void focus() override {}
};

std::unique_ptr<manager_view_window> make_fake_list(const manager_view_request& request) {
    current->request = request;
    ++current->made;
    current->alive = true;
    return std::make_unique<fake_list>();
}

// Answers only the calls the view's focus and notifications need, and leaves the rest of IViewSite
// to the notimpl base.
class fake_site : public CComObjectRootEx<CComSingleThreadModel>,
                  public krx::testing::notimpl<ui::IViewSite> {
public:
    BEGIN_COM_MAP(fake_site)
    COM_INTERFACE_ENTRY(ui::IViewSite)
    END_COM_MAP()

    HRESULT ViewGotFocus(IUnknown* view) override {
        // The pointer is kept without a reference, to be compared and never called.
        focus.push_back({true, view});
        return S_OK;
    }
    HRESULT ViewLostFocus(IUnknown* view) override {
        focus.push_back({false, view});
        return S_OK;
    }
    HRESULT Notify(UINT, UINT) override { return S_OK; }

    std::vector<std::pair<bool, IUnknown*>> focus;
};

// The defaults are the values behind the texts "70.14MHz" and "512Kbps" in the expected rows:
// 70140000 Hz and 512000 bit/s. Fields not set here are zero. No reference is added to the
// modulator here, so the caller keeps it alive for as long as the state is in use.
OBS_CHANNEL_STATE state_of(IKwsModulator* m, LONG type, LONG status, LONG bit_rate = 512000,
                           LONGLONG frequency = 70140000) {
    OBS_CHANNEL_STATE s{};
    s.Type = type;
    s.Status = status;
    s.BitRate = bit_rate;
    s.Modulator = m;
    s.Frequency = frequency;
    return s;
}

class offchannel_console_manager_view : public ::testing::Test {
protected:
    void SetUp() override {
        // Static, so the library is started once for the process, while each test still checks the
        // result.
        static const HRESULT started = InitPanekit();
        ASSERT_EQ(started, S_OK);
        current = &list;
        offchannel_console::set_manager_view_window_maker(&make_fake_list);
    }
    void TearDown() override {
        // A test may have destroyed the window already, so Destroy has to bear a second call. The
        // view goes before current is cleared, because the list's destructor writes through
        // current.
        if (view)
            view->Destroy();
        view.reset();
        viewable.reset();
        part.reset();
        offchannel_console::set_manager_view_window_maker(nullptr);
        current = nullptr;
    }

    // The manager's UI, its view made and created on the site.
    HRESULT open() {
        // These interfaces belong to an object aggregated in the former outer, so they are
        // released before the assignment to outer below deletes it. This lets a test call open()
        // more than once.
        view.reset();
        viewable.reset();
        part.reset();
        outer = std::make_unique<outer_object>();
        IUnknown* inner = nullptr;
        EXPECT_EQ(offchannel_console::create_manager_ui(static_cast<IOffchannelManager*>(manager.get()),
                                                        outer.get(), &inner),
                  S_OK);
        // Takes over the reference that create_manager_ui returned instead of adding one, so that
        // part's release is the last one for the inner object.
        part = com_ptr<IUnknown>::attach(inner);
        outer->inner = inner;
        EXPECT_EQ(inner->QueryInterface(ui::IID_IViewable, viewable.put_void()), S_OK);
        EXPECT_EQ(viewable->CreateView(0, ui::IID_IView, view.put_void()), S_OK);
        RECT rect{0, 0, 400, 300};
        HWND window = nullptr;
        // Only this result reaches the caller, since the steps before it must succeed in every
        // test. A refused enumeration shows up here, with view already set and still to be
        // released.
        return view->Create(static_cast<ui::IViewSite*>(site.get()), nullptr, &rect, &window);
    }

    // The view's own rows, not a copy. The tests read them on the thread that pumps, which is also
    // the one that applies the events, so no lock is needed. There must have been a successful
    // open() first.
    manager_rows& rows() { return *list.request.rows; }
    std::vector<std::vector<std::u16string>> texts() {
        std::vector<std::vector<std::u16string>> all;
        for (int r = 0; r < rows().size(); ++r)
            all.emplace_back(rows().row(r).texts.begin(), rows().row(r).texts.end());
        return all;
    }

    // The marker: an event of a modulator of its own, posted after the state, shows up last.
    bool applied_marker() {
        // Compares the modulator's pointer and not the text, because the marker is not known at
        // the fill and its row reads "Unknown", as the row of any other such modulator does.
        for (int r = 0; r < rows().size(); ++r)
            if (rows().row(r).modulator.get() == marker.get())
                return true;
        return false;
    }
    // Some events leave the rows as they were, so there is no change to wait for; the marker's row
    // appearing proves that the state before it was handled. The second round takes the marker to
    // rest, so that on return the rows hold only what the tested state left.
    void fire_with_marker(const OBS_CHANNEL_STATE& state) {
        std::thread server([&] {
            manager->fire(state);
            manager->fire(state_of(marker.get(), 1, 1));
        });
        // Joined before the pump starts, so the sink must post the event and return. One that
        // waited for the UI thread would hang here.
        server.join();
        ASSERT_TRUE(krx::ui::testing::pump_until([&] { return applied_marker(); }));
        std::thread again([&] { manager->fire(state_of(marker.get(), 0, 0)); });
        again.join();
        ASSERT_TRUE(krx::ui::testing::pump_until([&] { return !applied_marker(); }));
    }

    krx::ui::testing::fake_backend ui;
    // Declared before the view and the objects around it, so it is destroyed after them and the
    // list can still write to it.
    recorded_list list;
    com_ptr<fake_manager> manager = make_object<fake_manager>();
    com_ptr<fake_site> site = make_object<fake_site>();
    com_ptr<fake_modulator> a = make_modulator(u"Mod A");
    com_ptr<fake_modulator> b = make_modulator(u"Mod B");
    com_ptr<fake_modulator> c = make_modulator(u"Mod C");
    com_ptr<fake_modulator> idle = make_modulator(u"Idle one");
    // Not among the states at any fill, so the view never gets to ask its name.
    com_ptr<fake_modulator> stranger = make_modulator(u"Never listed");
    com_ptr<fake_modulator> marker = make_modulator(u"marker");
    std::unique_ptr<outer_object> outer;
    com_ptr<IUnknown> part;
    com_ptr<ui::IViewable> viewable;
    com_ptr<ui::IView> view;
};

TEST_F(offchannel_console_manager_view, fill_shows_only_channels_away_from_rest) {
    // Either field away from zero is enough for a row: b has type 0 but status 1, while the idle
    // one has both at zero. The third modulator's type 7 and status 9 have no name and read
    // "(invalid)", and its row stays. Its 1500 bit/s and 1.25e15 Hz try a fraction and the largest
    // prefix.
    manager->states = {state_of(a.get(), 1, 2), state_of(idle.get(), 0, 0), state_of(b.get(), 0, 1, 64000, 5),
                       state_of(c.get(), 7, 9, 1500, 1250000000000000)};
    ASSERT_EQ(open(), S_OK);
    EXPECT_EQ(manager->enum_flags, std::vector<LONG>{0});
    EXPECT_EQ(manager->listeners(), 1u);
    EXPECT_EQ(texts(), (std::vector<std::vector<std::u16string>>{
                           {u"Mod A", u"Switched", u"Manual", u"70.14MHz", u"512Kbps"},
                           {u"Mod B", u"Busy", u"None", u"5Hz", u"64Kbps"},
                           {u"Mod C", u"(invalid)", u"(invalid)", u"1.25PHz", u"1.5Kbps"},
                       }));
    view->Destroy();
    EXPECT_EQ(manager->listeners(), 0u) << "the sink disconnected with the window";
    EXPECT_FALSE(list.alive);
}

TEST_F(offchannel_console_manager_view, fill_batches_and_failures) {
    // More than one batch of 64.
    std::vector<com_ptr<fake_modulator>> many;
    // 130 makes two full batches and a last one of 2. The names repeat every ten, M0 to M9, so
    // rows must be told apart by modulator and not by name. The vector keeps the modulators alive
    // while the manager's states point to them.
    for (int i = 0; i < 130; ++i) {
        many.push_back(make_modulator(u"M" + std::u16string(1, static_cast<char16_t>(u'0' + i % 10))));
        manager->states.push_back(state_of(many.back().get(), 2, 1));
    }
    ASSERT_EQ(open(), S_OK);
    EXPECT_EQ(rows().size(), 130);
    view->Destroy();
    view.reset();

    // A refused enumeration makes no window.
    manager->states = {state_of(a.get(), 1, 1), state_of(b.get(), 1, 1)};
    manager->enum_answer = E_ACCESSDENIED;
    // Create does not pass on the enumeration's own E_ACCESSDENIED; whoever opens the view sees
    // E_UNEXPECTED.
    EXPECT_EQ(open(), E_UNEXPECTED);
    // No sink may stay connected after a failed Create, or the manager would go on calling a view
    // without a window.
    EXPECT_EQ(manager->listeners(), 0u);
    EXPECT_FALSE(list.alive);
    view.reset();

    // A modulator whose UI refuses its name is listed as "Unknown", the others as they are named, and the
    // view follows the events.
    manager->enum_answer = S_OK;
    b->name_answer = E_FAIL;
    ASSERT_EQ(open(), S_OK);
    EXPECT_EQ(texts(), (std::vector<std::vector<std::u16string>>{
                           {u"Mod A", u"Busy", u"Manual", u"70.14MHz", u"512Kbps"},
                           {u"Unknown", u"Busy", u"Manual", u"70.14MHz", u"512Kbps"},
                       }));
    // A name that cannot be had does not fail the fill: the sink is connected and the list stands
    // as after any other.
    EXPECT_EQ(manager->listeners(), 1u);
    EXPECT_TRUE(list.alive);
}

TEST_F(offchannel_console_manager_view, events_follow_the_rows_on_the_ui_thread) {
    // The idle one gets no row but is seen by the fill, so its name is cached. That is why it
    // later comes as "Idle one", although it is renamed below before its first row.
    manager->states = {state_of(a.get(), 1, 2), state_of(idle.get(), 0, 0), state_of(b.get(), 2, 1),
                       state_of(c.get(), 3, 2)};
    ASSERT_EQ(open(), S_OK);
    // The name first seen stays, whatever the modulator says later.
    a->name = u"Renamed";
    idle->name = u"Renamed too";

    struct event_case {
        const char* what;
        OBS_CHANNEL_STATE state;
        std::vector<std::vector<std::u16string>> rows; // columns 0 to 2
    };
    // The cases build on each other, each starting from the rows the one before it left, so their
    // order matters. With a gone, c moves from index 2 to 1; when c goes in turn, the stranger
    // moves from 3 to 2, and the last case fails if the view still looks for it at 3.
    const event_case cases[] = {
        {"a listed row rewritten",
         state_of(b.get(), 1, 2),
         {{u"Mod A", u"Switched", u"Manual"},
          {u"Mod B", u"Switched", u"Manual"},
          {u"Mod C", u"Switched", u"Scheduled"}}},
        {"a row back at rest goes",
         state_of(a.get(), 0, 0),
         {{u"Mod B", u"Switched", u"Manual"}, {u"Mod C", u"Switched", u"Scheduled"}}},
        {"a later row still found at its new index",
         state_of(c.get(), 2, 1),
         {{u"Mod B", u"Switched", u"Manual"}, {u"Mod C", u"Busy", u"Automatic"}}},
        {"an idle one seen at the fill comes with its cached name",
         state_of(idle.get(), 1, 1),
         {{u"Mod B", u"Switched", u"Manual"},
          {u"Mod C", u"Busy", u"Automatic"},
          {u"Idle one", u"Busy", u"Manual"}}},
        {"one never listed is Unknown",
         state_of(stranger.get(), 2, 2),
         {{u"Mod B", u"Switched", u"Manual"},
          {u"Mod C", u"Busy", u"Automatic"},
          {u"Idle one", u"Busy", u"Manual"},
          {u"Unknown", u"Switched", u"Automatic"}}},
        {"at rest and not listed: nothing",
         state_of(a.get(), 0, 0),
         {{u"Mod B", u"Switched", u"Manual"},
          {u"Mod C", u"Busy", u"Automatic"},
          {u"Idle one", u"Busy", u"Manual"},
          {u"Unknown", u"Switched", u"Automatic"}}},
        {"the middle row goes, the last keeps its index",
         state_of(c.get(), 0, 0),
         {{u"Mod B", u"Switched", u"Manual"},
          {u"Idle one", u"Busy", u"Manual"},
          {u"Unknown", u"Switched", u"Automatic"}}},
        {"the last one is still found",
         state_of(stranger.get(), 1, 1),
         {{u"Mod B", u"Switched", u"Manual"},
          {u"Idle one", u"Busy", u"Manual"},
          {u"Unknown", u"Busy", u"Manual"}}},
    };
    for (const event_case& e : cases) {
        SCOPED_TRACE(e.what);
        fire_with_marker(e.state);
        std::vector<std::vector<std::u16string>> shown;
        // Frequency and bit rate are left out because every state here has the defaults of
        // state_of.
        for (const auto& row : texts())
            shown.push_back({row[0], row[1], row[2]});
        EXPECT_EQ(shown, e.rows);
    }
    // Each row holds its modulator.
    EXPECT_EQ(rows().row(0).modulator.get(), b.get());

    // An event after the window went changes nothing and is refused.
    view->Destroy();
    EXPECT_EQ(manager->listeners(), 0u);
}

// The service posts every event as a work item of its own, so a switch's end can come before its start:
// the rows follow the manager's states, read once for all the events that came before the read.
TEST_F(offchannel_console_manager_view, events_in_any_order_leave_the_rows_at_the_managers_states) {
    manager->states = {state_of(a.get(), 1, 2), state_of(b.get(), 2, 2)};
    ASSERT_EQ(open(), S_OK);
    // All five events are sent before the UI thread pumps, which is what lets a single read serve
    // them all.
    std::thread server([&] {
        // a reset home, its busy event late; b switched again at 128Kbps, its busy event late.
        manager->fire(state_of(a.get(), 0, 0));
        // Taken at its word, this event would bring a back as "Busy". The manager's state, already
        // at rest, has to win, so a is missing from the expected rows.
        manager->deliver(state_of(a.get(), 1, 1));
        manager->fire(state_of(b.get(), 2, 2, 128000));
        // Likewise this one carries status 1 and the default 512000 bit/s; applied as it stands, b
        // would read "Busy" at 512Kbps instead of "Switched" at 128Kbps.
        manager->deliver(state_of(b.get(), 2, 1));
        manager->fire(state_of(marker.get(), 1, 1));
    });
    server.join();
    ASSERT_TRUE(krx::ui::testing::pump_until([&] { return applied_marker(); }));
    // Empties the queue, so that a second read still pending would have run and be counted in
    // enum_flags below.
    while (krx::ui::testing::pump() != 0) {
    }
    // The marker's row comes from the later read, which gives no name: only the fill asks for
    // names, so it stays "Unknown" although its modulator has one.
    EXPECT_EQ(texts(), (std::vector<std::vector<std::u16string>>{
                           {u"Mod B", u"Switched", u"Automatic", u"70.14MHz", u"128Kbps"},
                           {u"Unknown", u"Busy", u"Manual", u"70.14MHz", u"512Kbps"},
                       }));
    EXPECT_EQ(manager->enum_flags, (std::vector<LONG>{0, 0})) << "the fill, then one read for five events";

    // A channel the manager no longer lists takes its event's state; so do all when the read fails.
    manager->states.clear();
    std::thread unlisted([&] { manager->deliver(state_of(b.get(), 0, 0)); });
    unlisted.join();
    ASSERT_TRUE(krx::ui::testing::pump_until([&] { return rows().size() == 1; }));
    // With the read failing, the marker's own event, at rest, is all the view has to go by, and it
    // empties the list.
    manager->enum_answer = E_FAIL;
    std::thread refused([&] { manager->deliver(state_of(marker.get(), 0, 0)); });
    refused.join();
    ASSERT_TRUE(krx::ui::testing::pump_until([&] { return rows().size() == 0; }));
}

TEST_F(offchannel_console_manager_view, revert_and_reset_from_a_rows_menu) {
    manager->states = {state_of(a.get(), 1, 2), state_of(b.get(), 2, 2)};
    ASSERT_EQ(open(), S_OK);
    auto* events = list.request.events;

    struct command_case {
        const char* what;
        int row;
        UINT chosen;
        // Null lets the switch succeed. Otherwise the manager fails it with this text, which the
        // box must show unchanged.
        const char16_t* refusal;
        bool sent;
        LONG flags;
        IKwsModulator* modulator;
    };
    // Both commands send the same request but for Flags, 0 for Revert and 0x80 for Reset. A choice
    // of 0 is what TrackPopupMenu returns under TPM_RETURNCMD for a menu closed without a choice,
    // and must send nothing.
    const command_case cases[] = {
        {"Revert", 1, 100, nullptr, true, 0, b.get()},
        {"Reset", 0, 101, nullptr, true, 0x80, a.get()},
        {"dismissed", 0, 0, nullptr, false, 0, nullptr},
        {"refused Reset", 1, 101, u"The driver failed a modem.", true, 0x80, b.get()},
        {"refused Revert", 0, 100, u"No slot.", true, 0, a.get()},
    };
    for (const command_case& c : cases) {
        SCOPED_TRACE(c.what);
        manager->switches.clear();
        manager->switch_refusal = c.refusal;
        ui.boxes.clear();
        ui.menus.clear();
        // Queued before the call, because context_menu shows the menu and acts on the answer
        // before it returns.
        ui.menu_answers.push_back(c.chosen);
        events->context_menu(c.row, POINT{10, 20});
        ASSERT_EQ(ui.menus.size(), 1u);
        ASSERT_EQ(manager->switches.size(), c.sent ? 1u : 0u);
        if (c.sent) {
            const OBS_CHANNEL& sent = manager->switches[0];
            // Beyond Flags and Modulator the request is empty: type 0 and no bandwidth, frequency,
            // extra data, visibility or demodulators. A value left over from the row's current
            // state would fail here.
            EXPECT_EQ(sent.Type, 0);
            EXPECT_EQ(sent.Flags, c.flags);
            EXPECT_EQ(sent.Modulator, c.modulator);
            EXPECT_EQ(sent.Bandwidth, 0);
            EXPECT_EQ(sent.Settings.Frequency, 0);
            EXPECT_EQ(sent.Settings.Extra.Size, 0u);
            EXPECT_EQ(sent.Settings.Extra.Data, nullptr);
            EXPECT_EQ(sent.Visibility.Count, 0u);
            EXPECT_EQ(sent.Demodulators.Count, 0u);
        }
        if (c.refusal) {
            ASSERT_EQ(ui.boxes.size(), 1u);
            // The caption is the same whichever command was refused; only the text differs.
            EXPECT_EQ(ui.boxes[0].caption, u"Revert Failed");
            EXPECT_EQ(ui.boxes[0].text, c.refusal);
            EXPECT_EQ(ui.boxes[0].type, static_cast<UINT>(MB_ICONERROR));
        } else {
            EXPECT_TRUE(ui.boxes.empty());
        }
        EXPECT_EQ(rows().size(), 2) << "rows change only through events";
    }
    // The menu's entries.
    ui.menus.clear();
    events->context_menu(0, POINT{1, 1});
    ASSERT_EQ(ui.menus.size(), 1u);
    EXPECT_EQ(ui.menus[0].items, (std::vector<std::u16string>{u"Revert", u"Reset"}));
    EXPECT_EQ(ui.menus[0].at.x, 1);
    EXPECT_TRUE(ui.menus[0].flags & TPM_RETURNCMD);

    // Outside the rows: no menu, nothing sent.
    ui.menus.clear();
    manager->switches.clear();
    // With two rows the valid indices are 0 and 1, so -1 and 2 try the nearest values on both
    // sides.
    events->context_menu(-1, POINT{1, 1});
    events->context_menu(2, POINT{1, 1});
    EXPECT_TRUE(ui.menus.empty());
    EXPECT_TRUE(manager->switches.empty());
}

TEST_F(offchannel_console_manager_view, focus_and_the_stored_widths) {
    ASSERT_EQ(open(), S_OK);
    list.request.events->focus_changed(true);
    list.request.events->focus_changed(false);
    ASSERT_EQ(site->focus.size(), 2u);
    EXPECT_TRUE(site->focus[0].first);
    EXPECT_FALSE(site->focus[1].first);
    // The address compared is that of the view's IView interface, so the view has to pass that one
    // to the site and not another of its interfaces.
    EXPECT_EQ(site->focus[0].second, static_cast<IUnknown*>(view.get()));

    com_ptr<IPersistStream> persist;
    ASSERT_EQ(view->QueryInterface(IID_IPersistStream, persist.put_void()), S_OK);
    com_ptr<IStream> stream;
    ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, stream.put()), S_OK);
    // Columns 1, 2 and 4 are left to the list's answer of 40 plus the index, hence 41, 42 and 44
    // in the stream. 0x12345 does not fit 16 bits and shows that saving writes the full width,
    // while loading would keep only 0x2345.
    list.widths = {{0, 120}, {3, 0x12345}};
    EXPECT_EQ(persist->IsDirty(), S_OK);
    // Saving without the clear-dirty argument must leave the view dirty; only the second save,
    // with TRUE, makes IsDirty answer S_FALSE.
    ASSERT_EQ(persist->Save(stream.get(), FALSE), S_OK);
    EXPECT_EQ(persist->IsDirty(), S_OK);
    ASSERT_EQ(persist->Save(stream.get(), TRUE), S_OK);
    EXPECT_EQ(persist->IsDirty(), S_FALSE);
    STATSTG stat{};
    ASSERT_EQ(stream->Stat(&stat, STATFLAG_NONAME), S_OK);
    EXPECT_EQ(stat.cbSize.QuadPart, 56u) << "28 bytes a save";
    LARGE_INTEGER start{};
    // Two saves leave the position at 56, so it goes back to the start and the first save is read.
    stream->Seek(start, STREAM_SEEK_SET, nullptr);
    BYTE bytes[28] = {};
    ULONG read = 0;
    ASSERT_EQ(stream->Read(bytes, 28, &read), S_OK);
    // Seven little-endian values of four bytes: the five column widths, then two zeros.
    const std::uint32_t expected[7] = {120, 41, 42, 0x12345, 44, 0, 0};
    for (int i = 0; i < 7; ++i) {
        // The top byte is made unsigned before its shift, since a byte of 0x80 or more shifted by
        // 24 as an int would reach the sign bit.
        const std::uint32_t v = bytes[4 * i] | bytes[4 * i + 1] << 8 | bytes[4 * i + 2] << 16 |
                                static_cast<std::uint32_t>(bytes[4 * i + 3]) << 24;
        EXPECT_EQ(v, expected[i]) << i;
    }

    // Loading: the low 16 bits applied; a short stream applies what it held, then STG_E_INCOMPLETE.
    struct load_case {
        std::size_t bytes;
        HRESULT answer;
        int applied; // columns set
    };
    // 10 bytes hold two whole values and half of the third. The half is dropped, so two columns
    // are set before the error is returned. The full 28 bytes hold seven values but set only the
    // five columns.
    const load_case loads[] = {{28, S_OK, 5}, {10, STG_E_INCOMPLETE, 2}, {0, STG_E_INCOMPLETE, 0}};
    for (const load_case& l : loads) {
        SCOPED_TRACE(l.bytes);
        com_ptr<IStream> in;
        ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, in.put()), S_OK);
        BYTE data[28] = {};
        for (int i = 0; i < 7; ++i) {
            // The high half, 3, has to be dropped on loading: column 0 is stored as 0x3000A and
            // must come out as 10, column 4 as 0x30032 and must come out as 50.
            const std::uint32_t v = 0x30000 + 10 * (i + 1);
            for (int k = 0; k < 4; ++k)
                data[4 * i + k] = static_cast<BYTE>(v >> (8 * k));
        }
        ULONG written = 0;
        in->Write(data, static_cast<ULONG>(l.bytes), &written);
        in->Seek(start, STREAM_SEEK_SET, nullptr);
        // Emptied so that the count below covers only the columns this Load set, not those of the
        // case before.
        list.widths.clear();
        EXPECT_EQ(persist->Load(in.get()), l.answer);
        EXPECT_EQ(static_cast<int>(list.widths.size()), l.applied);
        for (const auto& [column, width] : list.widths)
            EXPECT_EQ(width, 10 * (column + 1));
    }
}

} // namespace
