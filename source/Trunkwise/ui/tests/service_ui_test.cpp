// The circuit manager's UI and channel list over a fake service, with the fake backend playing the user
// and a list that records what the view asks of it: the name, views and menus of the service's UI; the
// fill (a refused read shown, the events still followed); the events from a server thread; the context
// menus on and below the rows with every command, its question and its refusal's box; the channel dialog's
// fields read and refused under their field; the plug-in's table as panekit loads it.
#include "trunkwise_ui_fakes.h"

#include "channel_view_window.h"
#include "uis.h"

#include <panekit/panekit.h>
#include <panekit/rows.h>
#include <panekit/testing/fake_objects.h>
#include <panekit/testing/outer_object.h>
#include <panekit/ui.h>
#include <panekit/testing/ui_notimpl.h>
#include <panekit/testing/view_site.h>
#include <Trunkwise/trunkwise.h>
#include <krx/testing/build_file.h>

#include <krx/com/ptr.h>
#include <krx/ui/testing/fake_backend.h>
#include <krx/ui/testing/pump.h>
#include <win/atlcom.h>
#include <win/combaseapi.h>
#include <win/commctrl.h>
#include <win/htmlhelp.h>
#include <win/library.h>
#include <win/ocidl.h>
#include <win/oleauto.h>
#include <win/text.h>
#include <win/winuser.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace trunkwise_console_testing;
using panekit::testing::outer_object;
using namespace trunkwise_console;

// Control ids of the channel dialog. The tests type into, read and look up the fields by these
// numbers, so they have to stay in step with the dialog's own.
constexpr int name_field = 201, id_field = 202, first_field = 203, second_field = 204, rate_field = 205,
              priority_field = 206, group_field = 207;

// Points at the running fixture's request. The maker is installed as a plain function pointer and
// can capture nothing, so it reaches the fixture through this. It is set in SetUp and cleared in
// TearDown, and a view may only be created in between.
channel_view_request* made = nullptr;

// Stands in for the list window and does nothing when moved or focused. The tests look at the row
// table and the events handler the view passes to the maker, not at a window.
class fake_list final : public channel_view_window {
public:
    void move(const RECT&) override {}
    void focus() override {}
};

// Copies the request before the list exists. The tests afterwards read the rows through that copy
// and call its events the way a real list would when the user clicks.
std::unique_ptr<channel_view_window> make_fake_list(const channel_view_request& request) {
    *made = request;
    return std::make_unique<fake_list>();
}

using fake_site = panekit::testing::null_view_site;

// Each test gets a fresh service holding two channels, but no view: that comes with open(), so a
// test can first set a refusal or change the table the fill will read.
class trunkwise_console_view : public ::testing::Test {
protected:
    void SetUp() override {
        // The static makes InitPanekit run once per process, while its result is still checked
        // before each test.
        static const HRESULT started = InitPanekit();
        ASSERT_EQ(started, S_OK);
        made = &request;
        set_channel_view_window_maker(&make_fake_list);
        // Addresses are 32-bit numbers with the first part on top: 0x0A000003 is shown as
        // 10.0.0.3. The two channels differ in status, address and rate, so a mixed-up row shows
        // in the texts.
        service->channels = {{1, u"Hub A", 1, 0x0A000001, 0x0A000002, 64000, 1, 1},
                             {2, u"Hub B", 3, 0x0A000003, 0x0A000004, 128000, 2, 1}};
    }
    // Destroy comes before the release because it is what takes the view off the service's events.
    // A test may have destroyed the view already, as rows_follow_the_services_events_only does, so
    // a second Destroy has to be harmless.
    void TearDown() override {
        if (view)
            view->Destroy();
        view.reset();
        viewable.reset();
        part.reset();
        // The maker goes before the pointer it writes through; in the other order a view made in
        // between would write through null.
        set_channel_view_window_maker(nullptr);
        made = nullptr;
    }

    void make_part() {
        // For a second open() in one test. Interfaces of an aggregated object count their
        // references on the outer object, so they have to be let go before the old outer is
        // replaced below.
        view.reset();
        viewable.reset();
        part.reset();
        outer = std::make_unique<outer_object>();
        IUnknown* inner = nullptr;
        ASSERT_EQ(create_service_ui(static_cast<ITrunkwiseService*>(service.get()), outer.get(), &inner),
                  S_OK);
        // The creation already returned a counted reference, so attach takes it over without
        // adding another. This is the inner object's own IUnknown, the one an aggregating outer
        // must hold.
        part = com_ptr<IUnknown>::attach(inner);
        outer->inner = inner;
        ASSERT_EQ(inner->QueryInterface(ui::IID_IViewable, viewable.put_void()), S_OK);
    }

    // Returns the result of Create for the test to judge. The check inside is an EXPECT because
    // gtest's ASSERT macros need a function returning void.
    HRESULT open() {
        make_part();
        EXPECT_EQ(viewable->CreateView(0, ui::IID_IView, view.put_void()), S_OK);
        RECT rect{0, 0, 400, 300};
        HWND window = nullptr;
        return view->Create(static_cast<ui::IViewSite*>(site.get()), nullptr, &rect, &window);
    }

    // Valid only after open(), since the request is filled when the view calls the maker.
    channel_rows& rows() { return *request.rows; }
    // Ids in the order of the rows, so a comparison checks the sorting as well as which channels
    // are there.
    std::vector<std::int32_t> ids() {
        std::vector<std::int32_t> all;
        for (int i = 0; i < rows().size(); ++i)
            all.push_back(rows().row(i).id);
        return all;
    }

    // Declared first and so destroyed last, after the view and the service's other users have
    // gone.
    krx::ui::testing::fake_backend ui;
    channel_view_request request{};
    com_ptr<fake_service> service = make_object<fake_service>();
    com_ptr<fake_site> site = make_object<fake_site>();
    std::unique_ptr<outer_object> outer;
    com_ptr<IUnknown> part;
    com_ptr<ui::IViewable> viewable;
    com_ptr<ui::IView> view;
};

TEST_F(trunkwise_console_view, service_ui_names_views_and_menus) {
    make_part();
    com_ptr<ui::IInformation> information;
    ASSERT_EQ(part->QueryInterface(ui::IID_IInformation, information.put_void()), S_OK);
    // Each kind with the answer expected for it: two kinds give the same name, two are known but
    // have none, and 3 stands for a kind outside the range.
    const std::pair<DWORD, HRESULT> kinds[] = {
        {0, S_OK}, {0x80000000, S_OK}, {1, E_NOTIMPL}, {2, E_NOTIMPL}, {3, E_UNEXPECTED}};
    for (const auto& [kind, answer] : kinds) {
        WCHAR name[260] = {};
        EXPECT_EQ(information->QueryName(kind, name, 260), answer) << kind;
        if (answer == S_OK) {
            EXPECT_EQ(std::u16string(name), u"Out of Band Circuit Manager");
        }
    }
    HICON icon = nullptr;
    EXPECT_EQ(information->QueryIcon(0, 16, 16, &icon), S_OK);
    EXPECT_EQ(information->QueryIcon(1, 16, 16, &icon), E_NOTIMPL);
    ULONG count = 0;
    EXPECT_EQ(viewable->GetViewCount(&count), S_OK);
    EXPECT_EQ(count, 1u);
    com_ptr<IUnknown> other;
    // Views are counted from 0 and there is one, so index 1 is the first that must be refused.
    EXPECT_EQ(viewable->CreateView(1, IID_IUnknown, other.put_void()), E_UNEXPECTED);
    com_ptr<IPersistStream> persist;
    // Asked for its persistence only, with no window created: the size and class id have to be
    // available from a view that was never shown. Both are pinned, so a change to either fails
    // here.
    ASSERT_EQ(viewable->CreateView(0, IID_IPersistStream, persist.put_void()), S_OK);
    ULARGE_INTEGER size{};
    EXPECT_EQ(persist->GetSizeMax(&size), S_OK);
    EXPECT_EQ(size.QuadPart, 108u);
    CLSID id{};
    persist->GetClassID(&id);
    EXPECT_TRUE(IsEqualGUID(id, krx::guid("66E185F0-70DF-443B-829B-5F969EA80149")));

    com_ptr<ui::IMenu2> menu;
    ASSERT_EQ(part->QueryInterface(ui::IID_IMenu2, menu.put_void()), S_OK);
    HMENU popup = CreatePopupMenu();
    for (DWORD kind : {0u, 1u, 4u, 5u, 6u, 2u, 3u, 7u}) {
        UINT position = 0;
        MENUCONTEXT context{kind, nullptr, 0, nullptr};
        // The kinds that are accepted still add nothing: QueryMenu succeeds, ExecuteCommand has no
        // command to run, and the popup is empty after all eight rounds.
        const bool offered = kind != 2 && kind != 3 && kind != 7;
        EXPECT_EQ(menu->QueryMenu(&context, popup, &position, 100, 200), offered ? S_OK : E_UNEXPECTED)
            << kind;
        EXPECT_EQ(menu->ExecuteCommand(&context, 0), offered ? E_NOTIMPL : E_UNEXPECTED) << kind;
    }
    EXPECT_EQ(GetMenuItemCount(popup), 0);
    DestroyMenu(popup);

    // No ITrunkwiseService: no UI, the object's answer.
    auto plain = panekit::testing::fake_object::make(CLSID_TrunkwiseService);
    outer_object another;
    IUnknown* inner = nullptr;
    EXPECT_EQ(create_service_ui(plain.get(), &another, &inner), E_NOINTERFACE);
    EXPECT_EQ(inner, nullptr);
}

TEST_F(trunkwise_console_view, rows_follow_the_services_events_only) {
    ASSERT_EQ(open(), S_OK);
    EXPECT_EQ(ids(), (std::vector<std::int32_t>{1, 2}));
    // Text 2 of a row is the status in words; Hub B was stored with status 3.
    EXPECT_EQ(rows().row(1).texts[2], u"Active");
    ASSERT_EQ(service->listeners(), 1u);

    // The service's table as the events leave it.
    service->channels = {{2, u"Hub B", TRUNKWISE_STATUS_TAKEDOWN_FAILED, 3, 4, 5, 6, 7},
                         {3, u"Hub C", TRUNKWISE_STATUS_IDLE, 1, 2, 1000, 1, 1}};
    // The events come from a thread other than the one that owns the view, so the sink has to hand
    // them over instead of touching the rows itself.
    std::thread server([&] {
        for (auto& sink : service->sinks()) {
            TRUNKWISE_CHANNEL created{3, const_cast<LPWSTR>(u"Hub C"), TRUNKWISE_STATUS_IDLE, 1, 2, 1000, 1,
                                      1};
            sink->ChannelCreated(&created);
            // A creation for an id that already has a row must not give a second row, and the name
            // it carries must not appear.
            TRUNKWISE_CHANNEL again{1, const_cast<LPWSTR>(u"dup"), TRUNKWISE_STATUS_IDLE, 1, 2, 1000, 1, 1};
            sink->ChannelCreated(&again);
            TRUNKWISE_CHANNEL changed{
                2, const_cast<LPWSTR>(u"Hub B"), TRUNKWISE_STATUS_TAKEDOWN_FAILED, 3, 4, 5, 6, 7};
            sink->ChannelUpdated(&changed);
            // Neither the rows nor the service know channel 9, so this update must not add it. The
            // deletion of 42 below is the same case for a missing row.
            TRUNKWISE_CHANNEL unknown{9, const_cast<LPWSTR>(u"x"), TRUNKWISE_STATUS_IDLE, 0, 0, 0, 0, 0};
            sink->ChannelUpdated(&unknown);
            sink->ChannelDeleted(1);
            sink->ChannelDeleted(42);
        }
    });
    server.join();
    // Joining the thread only proves that the calls were made. The rows change when this thread
    // pumps its messages, so they are compared after the pump.
    ASSERT_TRUE(krx::ui::testing::pump_until([&] { return rows().find(1) < 0; }));
    EXPECT_EQ(ids(), (std::vector<std::int32_t>{2, 3}));
    EXPECT_EQ(rows().row(0).texts[2], u"Takedown Failed");
    EXPECT_EQ(rows().row(1).texts[1], u"Hub C");

    // Destroy must end the subscription, or the service would go on calling a view that has no
    // rows to show.
    view->Destroy();
    EXPECT_EQ(service->listeners(), 0u);
}

// The service posts each event as a work item of its own, so they may come in no order: the rows show
// each channel as the service has it when its event is taken, whatever the event carried.
TEST_F(trunkwise_console_view, events_in_no_order_leave_the_rows_as_the_service_has_them) {
    ASSERT_EQ(open(), S_OK);
    // The table is in its final state before the first event: channel 2 idle, 4 active, 1 gone.
    // Events that carry something else, such as Busy for 2 or Idle for 4, must therefore leave no
    // trace in the rows.
    service->channels = {{2, u"Hub B", TRUNKWISE_STATUS_IDLE, 3, 4, 5, 6, 7},
                         {4, u"Hub D", TRUNKWISE_STATUS_ACTIVE, 1, 2, 1000, 1, 1}};
    std::thread server([&] {
        for (auto& sink : service->sinks()) {
            // A revert's Idle, then its Busy, which left the service before it.
            TRUNKWISE_CHANNEL idle{2, const_cast<LPWSTR>(u"Hub B"), TRUNKWISE_STATUS_IDLE, 3, 4, 5, 6, 7};
            sink->ChannelUpdated(&idle);
            TRUNKWISE_CHANNEL busy{2, const_cast<LPWSTR>(u"Hub B"), TRUNKWISE_STATUS_BUSY, 3, 4, 5, 6, 7};
            sink->ChannelUpdated(&busy);
            // An update before the creation it follows, and a creation after its deletion.
            TRUNKWISE_CHANNEL active{4, const_cast<LPWSTR>(u"Hub D"), TRUNKWISE_STATUS_ACTIVE, 1, 2, 1000, 1,
                                     1};
            sink->ChannelUpdated(&active);
            TRUNKWISE_CHANNEL created{4, const_cast<LPWSTR>(u"Hub D"), TRUNKWISE_STATUS_IDLE, 1, 2, 1000, 1,
                                      1};
            sink->ChannelCreated(&created);
            sink->ChannelDeleted(1);
            TRUNKWISE_CHANNEL late{1, const_cast<LPWSTR>(u"Hub A"), TRUNKWISE_STATUS_IDLE, 0, 0, 0, 0, 0};
            sink->ChannelCreated(&late);
        }
    });
    server.join();
    // This can already hold while the late creation of channel 1 is still waiting, and that is the
    // event which could wrongly bring the row back; hence the second wait. The fill does not
    // disturb its count, as the fake's GetChannels adds nothing to the calls.
    ASSERT_TRUE(krx::ui::testing::pump_until([&] { return rows().find(4) >= 0 && rows().find(1) < 0; }));
    // The last event is taken when the creation after the deletion has been read.
    ASSERT_TRUE(krx::ui::testing::pump_until(
        [&] { return std::count(service->calls.begin(), service->calls.end(), "GetChannel 1") == 1; }));
    EXPECT_EQ(ids(), (std::vector<std::int32_t>{2, 4}));
    EXPECT_EQ(rows().row(rows().find(2)).texts[2], u"Idle");
    EXPECT_EQ(rows().row(rows().find(4)).texts[2], u"Active");
}

TEST_F(trunkwise_console_view, a_refused_read_is_shown_and_events_still_come) {
    service->read_refusal = u"The channel table cannot be read.";
    // A failed fill does not fail the view: Create still succeeds, the table is empty and the
    // subscription is in place, so channels can still arrive by events.
    ASSERT_EQ(open(), S_OK);
    ASSERT_EQ(ui.boxes.size(), 1u);
    EXPECT_EQ(ui.boxes[0].caption, u"Failed to read from server");
    EXPECT_EQ(ui.boxes[0].text, u"The channel table cannot be read.");
    EXPECT_EQ(ui.boxes[0].type, static_cast<UINT>(MB_ICONERROR));
    EXPECT_EQ(rows().size(), 0);
    EXPECT_EQ(service->listeners(), 1u);

    // A name too long stops the fill at its row.
    service->read_refusal = nullptr;
    // Put last on purpose: channels 1 and 2 have been added by the time the fill stops, and they
    // stay beside the error box.
    service->channels.push_back({3, std::u16string(260, u'n'), 1, 0, 0, 0, 0, 0});
    ui.boxes.clear();
    // open() only releases the old view, so it has to be destroyed first to close its list and its
    // subscription.
    view->Destroy();
    ASSERT_EQ(open(), S_OK);
    EXPECT_EQ(ids(), (std::vector<std::int32_t>{1, 2}));
    ASSERT_EQ(ui.boxes.size(), 1u);
    EXPECT_EQ(ui.boxes[0].caption, u"Failed to read from server");
}

TEST_F(trunkwise_console_view, context_menus_and_their_commands) {
    ASSERT_EQ(open(), S_OK);
    // The handler a list calls on a right click. The call returns after the menu, the question and
    // the command are done, so the results can be checked straight after it.
    auto* events = request.events;

    // One right click and all that follows from it. The row is an index, not an id, with -1 for
    // the space below the rows; chosen is the command id picked from the menu, with 0 for a menu
    // dismissed.
    struct command_case {
        const char* what;
        int row;
        UINT chosen;
        std::vector<int> answers; // boxes answered, in order
        const char16_t* refusal;
        std::vector<std::u16string> items;
        std::vector<std::string> calls;
        const char16_t* caption; // of the error box, null for none
        const char16_t* question;
    };
    const std::vector<std::u16string> on_row = {u"Setup", u"Revert", u"-", u"Edit", u"Delete"};
    const std::vector<std::u16string> below = {u"Create Channel", u"-", u"Refresh"};
    // Row 1 holds channel 2, so "SetupChannel 2" also proves that the row's id is sent and not its
    // index. Row 2 is one past the last of two rows and must give the same menu as -1. An answer
    // of No leaves the list of calls empty.
    const command_case cases[] = {
        {"setup without a question", 1, 3, {}, nullptr, on_row, {"SetupChannel 2"}, nullptr, nullptr},
        {"setup refused",
         1,
         3,
         {},
         u"Cannot set up this channel.",
         on_row,
         {"SetupChannel 2"},
         u"Setup Channel Failed",
         nullptr},
        {"revert, No",
         0,
         4,
         {IDNO},
         nullptr,
         on_row,
         {},
         nullptr,
         u"You are about to revert a channel.\nAre you sure?"},
        {"revert, Yes",
         0,
         4,
         {IDYES},
         nullptr,
         on_row,
         {"RevertChannel 1"},
         nullptr,
         u"You are about to revert a channel.\nAre you sure?"},
        {"revert refused",
         0,
         4,
         {IDYES},
         u"Busy.",
         on_row,
         {"RevertChannel 1"},
         u"Revert Channel Failed",
         u"You are about to revert a channel.\nAre you sure?"},
        {"delete, No",
         1,
         6,
         {IDNO},
         nullptr,
         on_row,
         {},
         nullptr,
         u"You are about to delete a channel, this change cannot be undone.\nAre you sure?"},
        {"delete refused",
         1,
         6,
         {IDYES},
         u"Cannot delete an active channel.",
         on_row,
         {"DeleteChannel 2"},
         u"Delete Channel Failed",
         u"You are about to delete a channel, this change cannot be undone.\nAre you sure?"},
        {"dismissed", 1, 0, {}, nullptr, on_row, {}, nullptr, nullptr},
        {"below the rows", -1, 0, {}, nullptr, below, {}, nullptr, nullptr},
        {"past the rows", 2, 0, {}, nullptr, below, {}, nullptr, nullptr},
    };
    for (const command_case& c : cases) {
        SCOPED_TRACE(c.what);
        service->calls.clear();
        service->refusal = c.refusal;
        ui.boxes.clear();
        ui.menus.clear();
        // Replaces the answers instead of adding to them, so one left over from an earlier case
        // cannot answer this one's question.
        ui.box_answers.assign(c.answers.begin(), c.answers.end());
        ui.menu_answers.push_back(c.chosen);
        events->context_menu(c.row, POINT{5, 5});
        ASSERT_EQ(ui.menus.size(), 1u);
        EXPECT_EQ(ui.menus[0].items, c.items);
        EXPECT_EQ(service->calls, c.calls);
        // Index of the error box. A question takes place 0 and moves it to 1: "revert refused" has
        // Confirmation at 0 and "Revert Channel Failed" at 1, while "setup refused" has its error
        // at 0.
        std::size_t box = 0;
        if (c.question) {
            ASSERT_GT(ui.boxes.size(), 0u);
            EXPECT_EQ(ui.boxes[0].caption, u"Confirmation");
            EXPECT_EQ(ui.boxes[0].text, c.question);
            EXPECT_EQ(ui.boxes[0].type, static_cast<UINT>(MB_YESNO | MB_ICONQUESTION));
            box = 1;
        }
        if (c.caption) {
            ASSERT_EQ(ui.boxes.size(), box + 1);
            EXPECT_EQ(ui.boxes[box].caption, c.caption);
            EXPECT_EQ(ui.boxes[box].text, c.refusal);
        } else {
            EXPECT_EQ(ui.boxes.size(), box);
        }
        EXPECT_EQ(ids(), (std::vector<std::int32_t>{1, 2})) << "rows change only through events";
    }

    // Refresh reads again and sorts by the keys.
    rows().column_clicked(0);
    // Two clicks leave column 0 sorted downwards. The service lists 1, 2, 5, so the 5, 2, 1
    // expected below shows that the refresh kept the sorting.
    rows().column_clicked(0);
    service->channels.push_back({5, u"Hub E", 2, 0, 0, 0, 0, 0});
    ui.menu_answers.push_back(2);
    events->context_menu(-1, POINT{1, 1});
    EXPECT_EQ(ids(), (std::vector<std::int32_t>{5, 2, 1}));

    // Create: the dialog on zeros, the record sent on OK; Cancel sends nothing.
    service->calls.clear();
    service->refusal = nullptr;
    std::vector<std::u16string> shown;
    // Runs while the dialog is open, inside the context_menu call, and plays the user. It must be
    // set before that call and must end the dialog through a button.
    ui.on_modal = [&](HWND dialog) {
        for (int id : {name_field, id_field, rate_field, priority_field, group_field})
            shown.push_back(ui.text(dialog, id));
        ui.type(dialog, name_field, u"New link");
        ui.type(dialog, id_field, u"12");
        ui.type(dialog, first_field, u"10.1.2.3");
        ui.type(dialog, rate_field, u"512K");
        ui.click(dialog, IDOK);
    };
    ui.menu_answers.push_back(1);
    events->context_menu(-1, POINT{1, 1});
    EXPECT_EQ(shown, (std::vector<std::u16string>{u"", u"0", u"0bps", u"0", u"0"}));
    // The address is sent as one number: 10 * 16777216 + 1 * 65536 + 2 * 256 + 3 = 167838211. In
    // the rate, K counts as 1000 and "bps" may be left out, so 512K gives 512000.
    EXPECT_EQ(service->calls, (std::vector<std::string>{"CreateChannel 12 New link 167838211 512000"}));
    EXPECT_EQ(ids(), (std::vector<std::int32_t>{5, 2, 1})) << "the new channel comes through its event";

    // Edit: read, shown, sent under the row's Id; a refusal with the service's text.
    service->calls.clear();
    // The fake's GetChannel does not look at this refusal, so the dialog still opens with the
    // channel's data and the refusal meets ModifyChannel alone.
    service->refusal = u"Cannot modify a channel that not idle";
    shown.clear();
    ui.boxes.clear();
    ui.on_modal = [&](HWND dialog) {
        shown.push_back(ui.text(dialog, name_field));
        shown.push_back(ui.text(dialog, rate_field));
        shown.push_back(ui.text(dialog, first_field));
        ui.type(dialog, priority_field, u"+9");
        ui.click(dialog, IDOK);
    };
    ui.menu_answers.push_back(5);
    // After the refresh the order is 5, 2, 1, so row 1 is still channel 2.
    events->context_menu(1, POINT{1, 1});
    EXPECT_EQ(shown, (std::vector<std::u16string>{u"Hub B", u"128Kbps", u"10.0.0.3"}));
    // The channel is read from the service again before the dialog opens, not taken from the row.
    // The typed "+9" arrives as 9.
    EXPECT_EQ(service->calls, (std::vector<std::string>{"GetChannel 2", "ModifyChannel 2 Hub B 9"}));
    ASSERT_EQ(ui.boxes.size(), 1u);
    EXPECT_EQ(ui.boxes[0].caption, u"Edit Channel Failed");
    EXPECT_EQ(ui.boxes[0].text, u"Cannot modify a channel that not idle");
}

TEST_F(trunkwise_console_view, channel_dialog_fields_read_and_refused) {
    ASSERT_EQ(open(), S_OK);
    struct field_case {
        int field;
        const char16_t* text;
        bool accepted;
        const char16_t* error; // exact when given
        std::string sent;      // the CreateChannel line's tail when accepted
    };
    // The limits are tried from both sides. 4294967295 is the largest unsigned 32-bit value and
    // one more overflows; -2147483649 is one below the smallest signed one. 1.0005Kbps is 1000.5
    // and is cut to 1000. 4.294967295Gbps just fits, and reads as -1 because the record's rate is
    // signed. A space before the unit is refused, and so is a number without one. Priority and
    // group are not in the recorded call, so their rows prove acceptance only, with "0 0" for the
    // untouched address and rate.
    const field_case cases[] = {
        {priority_field, u"+5", true, nullptr, "0 0"},
        {group_field, u"12abc", true, nullptr, "0 0"},
        {group_field, u"4294967295", true, nullptr, "0 0"},
        {group_field, u"4294967296", false, u"integer overflow", ""},
        {priority_field, u"-5", false, nullptr, ""},
        {priority_field, u"", false, nullptr, ""},
        {id_field, u"", false, nullptr, ""},
        {id_field, u"-2147483649", false, u"integer overflow", ""},
        {rate_field, u"512Kbps", true, nullptr, "0 512000"},
        {rate_field, u"512kbps", true, nullptr, "0 512000"},
        {rate_field, u"1.0005Kbps", true, nullptr, "0 1000"},
        {rate_field, u"4.294967295Gbps", true, nullptr, "0 -1"},
        {rate_field, u"512 Kbps", false, u"expected a unit specifier", ""},
        {rate_field, u"512", false, u"expected a unit specifier", ""},
        {rate_field, u"5Gbps", false, u"integer overflow", ""},
        {rate_field, u"-1bps", false, u"unexpected negative", ""},
    };
    for (const field_case& c : cases) {
        SCOPED_TRACE(narrow(c.text));
        service->calls.clear();
        ui.help.clear();
        // Both flags are taken inside the hook, since the dialog and its controls are gone once
        // context_menu returns.
        bool stayed = false;
        bool focus_there = false;
        ui.on_modal = [&](HWND dialog) {
            ui.type(dialog, c.field, c.text);
            ui.click(dialog, IDOK);
            // A refusal shows under its field and keeps the dialog; the backend cancels a dialog left open.
            stayed = !ui.help.empty();
            focus_there = ui.focus() == GetDlgItem(dialog, c.field);
        };
        ui.menu_answers.push_back(1);
        request.events->context_menu(-1, POINT{1, 1});
        EXPECT_EQ(stayed, !c.accepted) << (ui.help.empty() ? std::string() : narrow(ui.help.back().text));
        if (c.accepted) {
            ASSERT_EQ(service->calls.size(), 1u);
            // Compares only the end of the recorded line, the address and the rate, so the id and
            // name before them do not matter.
            EXPECT_EQ(service->calls[0].substr(service->calls[0].size() - c.sent.size()), c.sent);
        } else {
            // A refused field must stop the dialog before anything is sent, even though the
            // backend cancels it afterwards.
            EXPECT_TRUE(service->calls.empty());
            EXPECT_TRUE(focus_there);
            ASSERT_FALSE(ui.help.empty());
            EXPECT_EQ(ui.help.back().command, static_cast<UINT>(HH_DISPLAY_TEXT_POPUP));
            if (c.error) {
                EXPECT_EQ(ui.help.back().text, c.error);
            }
        }
    }
}

TEST(trunkwise_console_plugin, the_loaded_table) {
    HMODULE module = LoadLibraryW(krx::platform::to_utf16(KRX_TRUNKWISE_UI).c_str());
    ASSERT_NE(module, nullptr);
    EXPECT_EQ(GetProcAddress(module, "DllGetClassObject"), nullptr) << "no class registered or made";
    EXPECT_EQ(GetProcAddress(module, "DllRegisterServer"), nullptr);
    // The exports are found by name and cast by hand, so the compiler cannot notice a changed
    // signature; it has to be kept equal to the plug-in's.
    auto enum_classes =
        reinterpret_cast<HRESULT (*)(IEnumCLASSUI**)>(GetProcAddress(module, "UI_EnumCLASSUI"));
    auto can_unload = reinterpret_cast<HRESULT (*)()>(GetProcAddress(module, "DllCanUnloadNow"));
    ASSERT_NE(enum_classes, nullptr);
    ASSERT_NE(can_unload, nullptr);
    {
        // Lives in a block of its own because the enumerator keeps the module in use:
        // DllCanUnloadNow says S_FALSE while it is held and S_OK once the block has released it.
        com_ptr<IEnumCLASSUI> classes;
        ASSERT_EQ(enum_classes(classes.put()), S_OK);
        CLASSUI rows[2] = {};
        ULONG fetched = 0;
        // Asking for two when there is one gives S_FALSE with one fetched, which proves that the
        // table has no second entry.
        EXPECT_EQ(classes->Next(2, rows, &fetched), S_FALSE);
        ASSERT_EQ(fetched, 1u);
        EXPECT_TRUE(IsEqualGUID(rows[0].clsid, CLSID_TrunkwiseService));
        EXPECT_EQ(rows[0].class_ui, nullptr);
        EXPECT_NE(rows[0].instance_ui, nullptr);
        EXPECT_EQ(rows[0].category_count, 0u);
        EXPECT_EQ(can_unload(), S_FALSE);
    }
    EXPECT_EQ(can_unload(), S_OK);
}

} // namespace
