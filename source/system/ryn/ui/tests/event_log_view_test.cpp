// The event log view over an in-process view of the log, with a list that records what the view asks of
// it: the start at local midnight, new events by the selection rules, the menus and commands, the status
// column, the stream; and the details of one event, stepped with Previous and Next.
#include "event_details.h"
#include "event_log_view.h"
#include "event_view_window.h"
#include "event_log_fakes.h"
#include "local_time.h"
#include "ryn_ui_resource_ids.h"

#include <win/objbase.h>
#include <win/prsht.h>
#include <krx/ui/backend.h>
#include <system/testing/krx_notimpl.h>
#include <panekit/testing/ui_notimpl.h>
#include <krx/testing/standard_notimpl.h>

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using namespace ryn_ui_testing;
using krx::com::com_ptr;

// The list the view shows its rows in: the count, top row, selection and widths it was given.
struct recorded_list {
    // Starts at -1, a value no row count can have, so a view that has not called set_count differs
    // from one that listed 0 rows.
    int count = -1;
    int top = 0;
    int selection = -1;
    int widths[ryn_ui::event_view_columns] = {};
    int repaints = 0;
    ryn_ui::event_view_events* events = nullptr;
    ryn_ui::event_cache* cache = nullptr;
    HWND handle = nullptr;
};
// The maker registered in SetUp is a plain function and cannot carry the fixture with it, so the
// fixture's list reaches it through this pointer. It must be set before a view is created.
recorded_list* current_list = nullptr;

// Holds a reference to the record and no state of its own, so the tests can still read and write
// the record when the view has dropped its list window. It corrects nothing: a row or count is
// stored as given, and setting the count does not move the top row or the selection. What a test
// reads is therefore what the view asked for.
class fake_list final : public ryn_ui::event_view_window {
public:
    explicit fake_list(recorded_list& r) : m(r) {}
    void move(const RECT&) override {}
    void set_count(int rows) override { m.count = rows; }
    int top_index() const override { return m.top; }
    void set_top_index(int row) override { m.top = row; }
    int selection() const override { return m.selection; }
    void set_selection(int row) override { m.selection = row; }
    void repaint() override { ++m.repaints; }
    int column_width(int column) const override { return m.widths[column]; }
    void set_column_width(int column, int width) override { m.widths[column] = width; }
    void focus() override {}

private:
    recorded_list& m;
};

// Keeps the request's callback and cache pointers, which lets a test act as the list itself:
// calling events->context_menu stands for a right click, and cache->row reads a row's text. The
// pointers are borrowed, not owned.
std::unique_ptr<ryn_ui::event_view_window> make_fake_list(const ryn_ui::event_view_request& request) {
    recorded_list& r = *current_list;
    r.events = request.events;
    r.cache = request.cache;
    r.handle = request.handle;
    for (int c = 0; c < ryn_ui::event_view_columns; ++c)
        r.widths[c] = request.widths[c];
    return std::make_unique<fake_list>(r);
}

// The event log object: each CreateView gives the one fake view.
class fake_log : public CComObjectRootEx<CComMultiThreadModel>,
                 public krx::testing::notimpl<IEventLogService2> {
public:
    // QueryInterface answers just the interfaces entered in the map, so the base interfaces need
    // entries of their own beside the most derived one.
    BEGIN_COM_MAP(fake_log)
    COM_INTERFACE_ENTRY(IEventLog)
    COM_INTERFACE_ENTRY(IEventLogService)
    COM_INTERFACE_ENTRY(IEventLogService2)
    END_COM_MAP()

    HRESULT CreateView(IEventLogView** view) override {
        // A refusal returns before the out pointer is written, so the caller's pointer keeps the
        // value it had.
        if (FAILED(create_answer))
            return create_answer;
        // QueryInterface adds the reference the caller will own, while made keeps its own.
        // Repeated calls hand out the same object, which is why the tests can inspect through the
        // fixture's pointer what the view under test wrote.
        return made->QueryInterface(IID_IEventLogView, reinterpret_cast<void**>(view));
    }

    com_ptr<fake_view> made;
    HRESULT create_answer = S_OK;
};

// Accepts the four calls below and leaves the rest of the interface to the not-implemented base.
// The filter test also uses one as a plain IUnknown in place of the object service.
class fake_site : public CComObjectRootEx<CComSingleThreadModel>,
                  public krx::testing::notimpl<ui::IViewSite> {
public:
    BEGIN_COM_MAP(fake_site)
    COM_INTERFACE_ENTRY(ui::IViewSite)
    END_COM_MAP()
    HRESULT ViewGotFocus(IUnknown*) override { return S_OK; }
    HRESULT ViewLostFocus(IUnknown*) override { return S_OK; }
    HRESULT Navigate(IUnknown*) override { return S_OK; }
    HRESULT Notify(UINT, UINT) override { return S_OK; }
};

// An owner window whose GetWindow answers as told.
class fake_owner : public CComObjectRootEx<CComSingleThreadModel>, public ui::IWindow {
public:
    BEGIN_COM_MAP(fake_owner)
    COM_INTERFACE_ENTRY(ui::IWindow)
    END_COM_MAP()
    HRESULT GetWindow(HWND* window) override {
        *window = nullptr;
        // The window is null even when the answer is S_OK, so success here means just that the
        // owner did not refuse.
        return answer;
    }
    HRESULT answer = S_OK;
};

// A stream in memory with two independent positions: Write appends at the end of bytes, Read goes
// on from at. A test can fill bytes directly and have it read from the start, or save into an
// empty stream and compare the whole vector.
class byte_stream : public CComObjectRootEx<CComSingleThreadModel>, public krx::testing::notimpl<IStream> {
public:
    BEGIN_COM_MAP(byte_stream)
    COM_INTERFACE_ENTRY(IStream)
    END_COM_MAP()
    HRESULT Read(void* data, ULONG count, ULONG* done) override {
        // Running out of bytes is still S_OK with a smaller count. Asked for 21 bytes when three
        // are held, this gives back 3, so the reader has to look at the count and not the result
        // alone.
        ULONG n = 0;
        for (; n < count && at < bytes.size(); ++n)
            static_cast<BYTE*>(data)[n] = bytes[at++];
        // IStream lets the caller pass null for the count, here and in Write.
        if (done)
            *done = n;
        return S_OK;
    }
    HRESULT Write(const void* data, ULONG count, ULONG* done) override {
        bytes.insert(bytes.end(), static_cast<const BYTE*>(data), static_cast<const BYTE*>(data) + count);
        if (done)
            *done = count;
        return S_OK;
    }
    std::vector<BYTE> bytes;
    std::size_t at = 0;
};

// ATL's CreateInstance returns an object with a reference count of zero, so the com_ptr must take
// the first reference at once. The check is an EXPECT because an ASSERT cannot be used in a
// function that returns a value.
template <class T>
com_ptr<T> make() {
    CComObject<T>* p = nullptr;
    EXPECT_EQ(CComObject<T>::CreateInstance(&p), S_OK);
    return com_ptr<T>(p);
}

// Ties the fakes to one view. A test fills view->events, calls create(), and then drives the
// result through execute(), the list's callbacks or announce_and_wait(). Events go in before
// create() where the first count matters, because the view counts them as it is created.
class ryn_ui_event_view : public ::testing::Test {
protected:
    void SetUp() override {
        // Copied into a string, since the setenv below may invalidate the pointer. had_zone tells
        // a variable that was unset from one that was empty, so that TearDown can restore either
        // state.
        const char* zone = std::getenv("TZ");
        had_zone = zone != nullptr;
        saved_zone = zone ? zone : "";
        ::setenv("TZ", "XST-1", 1); // an hour east of UTC, no daylight saving
        ::tzset();
        // A failed ASSERT in SetUp skips the test body but not TearDown. The time zone is saved
        // above these checks so that it is restored in that case too, and TearDown tests made for
        // null for the same reason.
        ASSERT_NE(plugin::get().module, nullptr);
        ASSERT_EQ(init_panekit_with_plugin(), S_OK);
        current_list = &list;
        ryn_ui::set_event_view_window_maker(&make_fake_list);
        log_object = make<fake_log>();
        log_object->made = make<fake_view>();
        view = log_object->made;
        site = make<fake_site>();
    }
    void TearDown() override {
        // Destroy comes before the last reference goes. The widths test destroys its view itself
        // and leaves made set, so for that view this is a second Destroy, whose result is not
        // looked at.
        if (made)
            made->Destroy();
        // Released here and not left to the fixture's destructor: ui is declared after made and
        // would be destroyed before it.
        made.reset();
        ryn_ui::set_event_view_window_maker(nullptr);
        current_list = nullptr;
        if (had_zone)
            ::setenv("TZ", saved_zone.c_str(), 1);
        else
            ::unsetenv("TZ");
        ::tzset();
    }

    // n events of today, local 00:01 onward a minute apart, and one of yesterday that midnight hides.
    void log_today(int n) {
        // File times count units of 100 nanoseconds, so the 864000000000 subtracted below is 24
        // hours. As the test zone has no daylight saving, now less 24 hours falls before today's
        // local midnight at any hour the test runs.
        SYSTEMTIME now{};
        GetSystemTime(&now);
        SYSTEMTIME yesterday = now;
        FILETIME ft{};
        SystemTimeToFileTime(&now, &ft);
        ft = krx::platform::filetime_from_ticks(krx::platform::filetime_ticks(ft) - 864000000000ULL);
        FileTimeToSystemTime(&ft, &yesterday);
        view->events.push_back({KIND_ServerDeactivated, yesterday, {}, false, u"Server", nullptr});
        SYSTEMTIME start = ryn_ui::local_midnight_as_utc();
        for (int i = 0; i < n; ++i) {
            // Each time is worked out afresh from the start: 600000000 units are one minute, so i
            // = 0 gives 00:01 local and i = 39 gives 00:40.
            SYSTEMTIME t = start;
            SystemTimeToFileTime(&t, &ft);
            ft = krx::platform::filetime_from_ticks(krx::platform::filetime_ticks(ft) +
                                                    600000000ULL * static_cast<ULONGLONG>(i + 1));
            FileTimeToSystemTime(&ft, &t);
            // Even rows are KIND_LogServiceStarted and odd rows KIND_ServerActivated. The tests
            // that pick a row for its kind rely on this alternation. The last member, the source
            // object, is null, which the Hide Source step relies on.
            view->events.push_back(
                {i % 2 ? KIND_ServerActivated : KIND_LogServiceStarted, t, {}, false, u"Server", nullptr});
        }
    }

    // Creates the view and its window under the fake site and stores it in made, through which
    // as(), execute() and TearDown reach it.
    com_ptr<ui::IView> create() {
        com_ptr<ui::IView> v;
        EXPECT_EQ(ryn_ui::create_event_log_view(log_object.get(), ui::IID_IView, v.put_void()), S_OK);
        const RECT rect{0, 0, 600, 300};
        HWND window = nullptr;
        EXPECT_EQ(v->Create(static_cast<ui::IViewSite*>(site.get()), nullptr, &rect, &window), S_OK);
        EXPECT_NE(window, nullptr);
        made = v;
        return v;
    }

    // Asks the view for another of its interfaces, so create() must have run first. The caller
    // gets a reference of its own.
    template <class I>
    com_ptr<I> as(const IID& iid) {
        com_ptr<I> i;
        EXPECT_EQ(made->QueryInterface(iid, i.put_void()), S_OK);
        return i;
    }

    // Sends a command as the object menu does: the first member of the context, 0, is the kind of
    // menu. The command is an offset from the first id given to QueryMenu, so Clear, shown as 107
    // in a menu that starts at 100, is 7 here.
    HRESULT execute(UINT command, ui::IWindow* owner = nullptr) {
        MENUCONTEXT context{0, owner, 0, nullptr};
        return as<ui::IMenu2>(ui::IID_IMenu2)->ExecuteCommand(&context, command);
    }

    // A new event logged now, announced from another thread, and the view's answer to it.
    void announce_and_wait() {
        // Read before announcing, so that an answer that comes quickly is not missed. The messages
        // have to be pumped on this thread for the view to handle the news. The ASSERT leaves just
        // this helper, and a calling test runs on after a failure.
        const int before = list.count;
        view->announce({KIND_ServerActivated,
                        [] {
                            // The current UTC time puts the event after the view's start, whether
                            // that is local midnight or the moment of a Clear.
                            SYSTEMTIME now{};
                            GetSystemTime(&now);
                            return now;
                        }(),
                        {},
                        false,
                        u"Server",
                        nullptr});
        ASSERT_TRUE(krx::ui::testing::pump_until([&] { return list.count == before + 1; }));
    }

    recorded_list list;
    com_ptr<fake_log> log_object;
    // The same object as log_object->made: the tests set events and answers on it and read back
    // the filters, write counts and sinks.
    com_ptr<fake_view> view;
    com_ptr<fake_site> site;
    com_ptr<ui::IView> made;
    krx::ui::testing::fake_backend ui;
    std::string saved_zone;
    bool had_zone = false;
};

// Forty-one events are in the log and forty are listed. The list is asked to put row 39, the last
// one, at the top, and the fake keeps that number as it is.
TEST_F(ryn_ui_event_view, starts_at_local_midnight_and_follows_new_events_by_the_selection) {
    log_today(40);
    create();
    // The start of the local day an hour east of UTC is 23:00 UTC of the day before.
    SYSTEMTIME local_start = ryn_ui::local_from_utc(view->start);
    EXPECT_EQ(local_start.wHour, 0);
    EXPECT_EQ(local_start.wMinute, 0);
    EXPECT_EQ(view->start.wHour, 23);
    EXPECT_TRUE(no_end(view->end));
    EXPECT_EQ(list.count, 40) << "yesterday's event is not listed";
    EXPECT_EQ(list.top, 39);
    EXPECT_EQ(view->sinks(), 1u);

    // The rows run in order and share one list, so the counts carry over. The first event makes 41
    // rows, which makes row 40 the last one for the second rule; its event makes 42, and the
    // selection goes to row 41. Reordering the rules changes which row is last.
    const struct {
        int selection; // before the event
        int top;
        int selection_after;
        int top_after;
    } rules[] = {
        {-1, 10, -1, 11}, // no selection: the top moves down a row
        {40, 12, 41, 13}, // the last row selected: the selection follows to the new last row
        {3, 14, 3, 14},   // an earlier row: selection and top stay
    };
    for (const auto& rule : rules) {
        list.selection = rule.selection;
        list.top = rule.top;
        announce_and_wait();
        EXPECT_EQ(list.selection, rule.selection_after) << rule.selection;
        EXPECT_EQ(list.top, rule.top_after) << rule.selection;
    }
    EXPECT_EQ(list.count, 43);
    const ryn_ui::event_item* last = list.cache->row(42);
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(last->instance, 43u) << "the new event read as the last row";

    WCHAR text[16];
    EXPECT_EQ(as<ui::IItemStatus>(ui::IID_IItemStatus)->GetColumnText(0, text, 16), S_OK);
    EXPECT_EQ(std::u16string(text), u"43");

    // The fixture holds its own reference to the fake view of the log, so its sinks can still be
    // counted after the view under test is gone.
    made->Destroy();
    made.reset();
    EXPECT_EQ(view->sinks(), 0u) << "the window's connection goes with it";
}

// The view answers several kinds of menu context. Kind 0 gets the object menu, kinds 1, 4, 5 and 6
// get an empty success, and kind 2 is refused.
TEST_F(ryn_ui_event_view, answers_its_menu_status_and_information_as_a_view) {
    log_today(3);
    create();
    auto menus = as<ui::IMenu2>(ui::IID_IMenu2);
    HMENU menu = CreatePopupMenu();
    UINT position = 0;
    MENUCONTEXT object{0, nullptr, 1, nullptr};
    ASSERT_EQ(menus->QueryMenu(&object, menu, &position, 100, 200), S_OK);
    // The position is passed in and out: it starts at 0 and moves past what was inserted, six
    // commands and three separators.
    EXPECT_EQ(position, 9u);
    // The ids are the first id, 100, plus the command number. Separators read back as empty text
    // and id 0.
    const struct {
        const char16_t* text;
        UINT id;
    } items[] = {{u"Clear", 107},      {u"Reset Filters", 109}, {u"", 0}, {u"Twelve Hour", 103}, {u"", 0},
                 {u"Filters...", 102}, {u"Export...", 104},     {u"", 0}, {u"Refresh", 106}};
    for (int i = 0; i < 9; ++i) {
        WCHAR text[64] = {};
        GetMenuStringW(menu, static_cast<UINT>(i), text, 64, MF_BYPOSITION);
        EXPECT_EQ(std::u16string(text), items[i].text) << i;
        EXPECT_EQ(GetMenuItemID(menu, i), items[i].id) << i;
    }
    EXPECT_TRUE(GetMenuState(menu, 3, MF_BYPOSITION) & MF_CHECKED) << "12-hour times at first";
    DestroyMenu(menu);
    // For these kinds QueryMenu succeeds and leaves the position at 0, while a command is refused
    // with E_NOTIMPL, even 7, which kind 0 accepts.
    for (DWORD kind : {1u, 4u, 5u, 6u}) {
        HMENU other = CreatePopupMenu();
        UINT at = 0;
        MENUCONTEXT context{kind, nullptr, 1, nullptr};
        EXPECT_EQ(menus->QueryMenu(&context, other, &at, 100, 200), S_OK) << kind;
        EXPECT_EQ(at, 0u) << kind;
        EXPECT_EQ(menus->ExecuteCommand(&context, 7), E_NOTIMPL) << kind;
        DestroyMenu(other);
    }
    MENUCONTEXT unknown{2, nullptr, 1, nullptr};
    HMENU other = CreatePopupMenu();
    EXPECT_EQ(menus->QueryMenu(&unknown, other, &position, 100, 200), E_UNEXPECTED);
    DestroyMenu(other);

    // A command whose owner cannot give its window does not run; the list's own commands are not the
    // object menu's.
    auto owner = make<fake_owner>();
    owner->answer = E_ACCESSDENIED;
    // Clear moves the start of the time window, so an unchanged count of time writes shows that it
    // did not run.
    const int written = view->time_written;
    EXPECT_EQ(execute(7, owner.get()), E_ACCESSDENIED);
    EXPECT_EQ(view->time_written, written) << "Clear did not run";
    // The owner would still refuse, yet the answer is E_UNEXPECTED: the command number is checked
    // before the owner is asked for its window.
    EXPECT_EQ(execute(8, owner.get()), E_UNEXPECTED);
    EXPECT_EQ(execute(14), E_UNEXPECTED);

    auto status = as<ui::IItemStatus>(ui::IID_IItemStatus);
    // Preset to a value other than 0, so that the check below proves GetStatus wrote it.
    LONG value = 7;
    EXPECT_EQ(status->GetStatus(&value), S_FALSE);
    EXPECT_EQ(value, 0);
    ULONG columns = 0;
    EXPECT_EQ(status->GetColumnCount(&columns), S_OK);
    EXPECT_EQ(columns, 1u);
    WCHAR text[64];
    EXPECT_EQ(status->GetColumnName(0, text, 64), S_OK);
    EXPECT_EQ(std::u16string(text), u"Total");
    // The same column out of range gives E_INVALIDARG for its name and E_UNEXPECTED for its text,
    // so the two cannot share one check.
    EXPECT_EQ(status->GetColumnName(1, text, 64), E_INVALIDARG);
    EXPECT_EQ(status->GetColumnText(1, text, 64), E_UNEXPECTED);
    EXPECT_EQ(status->GetColumnValue(2, &value), S_FALSE);
    EXPECT_EQ(status->GetColumnValue(3, &value), E_INVALIDARG);

    auto information = as<ui::IInformation>(ui::IID_IInformation);
    EXPECT_EQ(information->QueryName(0x80000000u, text, 64), S_OK);
    EXPECT_EQ(std::u16string(text), u"Event View");
    EXPECT_EQ(information->QueryName(1, text, 64), S_OK);
    EXPECT_EQ(std::u16string(text), u"Displayes a filtered list of events from the servers event log.");
    EXPECT_EQ(information->QueryName(2, text, 64), E_NOTIMPL);
    EXPECT_EQ(information->QueryName(3, text, 64), E_UNEXPECTED);
}

TEST_F(ryn_ui_event_view, commands_set_the_filters_and_recount) {
    log_today(6);
    create();
    EXPECT_EQ(list.count, 6);

    // Refresh counts again for the status column; the list keeps its rows.
    log_today(2);
    // The events above were added to the log without an announcement, so nothing told the view of
    // them until this command. The second event of yesterday stays out of the total: 6 and 2 make
    // 8.
    ASSERT_EQ(execute(6), S_OK);
    EXPECT_EQ(list.count, 6);
    WCHAR text[16];
    as<ui::IItemStatus>(ui::IID_IItemStatus)->GetColumnText(0, text, 16);
    EXPECT_EQ(std::u16string(text), u"8");

    // Twelve Hour: the rows read again in 24-hour times.
    const std::u16string twelve = list.cache->row(0)->time;
    // Row 0 is the event of 00:01 local. The text was copied before the switch because the cache
    // reads its rows again afterwards.
    EXPECT_EQ(twelve, u"12:01:00 AM");
    ASSERT_EQ(execute(3), S_OK);
    EXPECT_EQ(list.cache->row(0)->time, u"0:01:00");

    // The list's commands: a selection needed; Show Type then Hide Type on the other kind.
    ui.menu_answers.push_back(10);
    // The fake menu answers with the next number queued in menu_answers, so the answer is pushed
    // before the call. The menu opens with no row selected, and the command itself then puts up
    // the message box.
    list.events->context_menu(POINT{5, 5});
    ASSERT_EQ(ui.menus.size(), 1u);
    EXPECT_EQ(ui.menus[0].items,
              (std::vector<std::u16string>{u"Open...", u"Details...", u"-", u"Clear", u"Reset Filters", u"-",
                                           u"Show Type", u"Hide Type", u"Show Source", u"Hide Source"}));
    ASSERT_EQ(ui.boxes.size(), 1u);
    EXPECT_EQ(ui.boxes[0].caption, u"Error Occured");
    EXPECT_EQ(ui.boxes[0].text, u"An event must be selected to use this command");

    list.selection = 1; // a Server Activated row
    ui.menu_answers.push_back(10);
    list.events->context_menu(POINT{5, 5});
    // Show Type sets the filter to list the named kinds, Hide Type to leave them out. The fake
    // records the kinds without filtering its rows by them, so row 0 is still a
    // KIND_LogServiceStarted for the next step.
    EXPECT_EQ(view->types_invert, 0);
    EXPECT_EQ(view->types, std::vector<GUID>{KIND_ServerActivated});
    list.selection = 0;
    ui.menu_answers.push_back(11);
    list.events->context_menu(POINT{5, 5});
    // Changing from showing to hiding keeps the kind already named and adds the new one after it.
    EXPECT_EQ(view->types_invert, 1);
    EXPECT_EQ(view->types, (std::vector<GUID>{KIND_ServerActivated, KIND_LogServiceStarted}));
    ui.menu_answers.push_back(11);
    list.events->context_menu(POINT{5, 5});
    EXPECT_EQ(view->types.size(), 2u) << "a listed kind is not listed twice";

    // Hide Source on a row without a source object leaves the filter alone.
    ui.menu_answers.push_back(13);
    list.events->context_menu(POINT{5, 5});
    EXPECT_EQ(view->sources_written, 0);

    // Reset Filters empties both lists and keeps the time window; Clear starts the view at the present.
    const SYSTEMTIME midnight = view->start;
    ASSERT_EQ(execute(9), S_OK);
    EXPECT_TRUE(view->types.empty());
    // The empty source list is written too, although no source was ever filtered.
    EXPECT_EQ(view->sources_written, 1);
    EXPECT_EQ(std::memcmp(&view->start, &midnight, sizeof midnight), 0);
    // Still the one box from the command without a selection: neither Hide Source without a source
    // nor Reset Filters put up another.
    EXPECT_EQ(ui.boxes.size(), 1u);
    ASSERT_EQ(execute(7), S_OK);
    EXPECT_EQ(list.count, 0);
    EXPECT_TRUE(no_end(view->end));
    announce_and_wait();
    EXPECT_EQ(list.count, 1) << "a new event after Clear";
}

// The saved form is five column widths of four bytes, low byte first, and one byte for the time
// format: 5 * 4 + 1 = 21.
TEST_F(ryn_ui_event_view, keeps_its_widths_and_the_twelve_hour_choice_in_21_bytes) {
    log_today(1);
    create();
    auto persist = as<IPersistStream>(IID_IPersistStream);
    CLSID clsid{};
    EXPECT_EQ(persist->GetClassID(&clsid), S_OK);
    EXPECT_TRUE(IsEqualGUID(clsid, ryn_ui::CLSID_EventLogView));
    ULARGE_INTEGER size{};
    EXPECT_EQ(persist->GetSizeMax(&size), S_OK);
    EXPECT_EQ(size.QuadPart, 21u);
    // A new view counts as dirty before anything is changed. Save with TRUE is what clears that.
    EXPECT_EQ(persist->IsDirty(), S_OK);

    ASSERT_EQ(execute(3), S_OK); // 24-hour times
    // Changed in the list without telling the view, so Save has to ask the list for its widths to
    // write 40.
    list.widths[0] = 40;         // the Date column dragged
    auto out = make<byte_stream>();
    ASSERT_EQ(persist->Save(out.get(), TRUE), S_OK);
    // The other four columns still have their first widths: 64, 120, 48 and 512, the last stored
    // as 0, 2, 0, 0. The final 0xFF is the 24-hour choice.
    EXPECT_EQ(out->bytes,
              (std::vector<BYTE>{40, 0, 0, 0, 64, 0, 0, 0, 120, 0, 0, 0, 48, 0, 0, 0, 0, 2, 0, 0, 0xFF}));
    EXPECT_EQ(persist->IsDirty(), S_FALSE);

    // Zero means 12-hour times and any other value tried here 24-hour times. The values alternate,
    // starting from a view in 24-hour times, so that each Load has to change the setting and none
    // passes by leaving it alone.
    const struct {
        BYTE last;
        bool twelve_hour;
    } loads[] = {{0x00, true}, {0x01, false}, {0x00, true}, {0xFF, false}};
    for (const auto& l : loads) {
        auto in = make<byte_stream>();
        in->bytes = {10, 0, 0, 0, 20, 0, 0, 0, 30, 0, 0, 0, 40, 0, 0, 0, 50, 0, 0, 0, l.last};
        ASSERT_EQ(persist->Load(in.get()), S_OK);
        EXPECT_EQ(list.widths[4], 50);
        EXPECT_EQ(list.cache->twelve_hour, l.twelve_hour) << int{l.last};
    }
    auto short_stream = make<byte_stream>();
    // Three bytes are too few for even one width. The widths from the last full Load have to
    // survive this, as the save at the end of the test shows.
    short_stream->bytes = {1, 2, 3};
    EXPECT_EQ(persist->Load(short_stream.get()), STG_E_INCOMPLETE);
    EXPECT_EQ(persist->Load(nullptr), E_POINTER);

    // Without a window the held widths are written.
    made->Destroy();
    auto again = make<byte_stream>();
    // With the list window gone, the widths come from the view's own copy, which still begins with
    // the 10 that was loaded.
    ASSERT_EQ(persist->Save(again.get(), FALSE), S_OK);
    EXPECT_EQ(std::vector<BYTE>(again->bytes.begin(), again->bytes.begin() + 4),
              (std::vector<BYTE>{10, 0, 0, 0}));
}

// The two failures come at different stages. Without a maker the object is created and its Create
// fails, with no window and no sink left behind. When the log refuses a view,
// create_event_log_view itself fails with the log's own code. made stays null, so TearDown has
// nothing to destroy.
TEST_F(ryn_ui_event_view, creation_fails_without_a_list_or_a_view_of_the_log) {
    ryn_ui::set_event_view_window_maker(nullptr);
    com_ptr<ui::IView> v;
    ASSERT_EQ(ryn_ui::create_event_log_view(log_object.get(), ui::IID_IView, v.put_void()), S_OK);
    const RECT rect{0, 0, 10, 10};
    HWND window = nullptr;
    EXPECT_EQ(v->Create(static_cast<ui::IViewSite*>(site.get()), nullptr, &rect, &window), E_UNEXPECTED);
    EXPECT_EQ(window, nullptr);
    EXPECT_EQ(v->Create(nullptr, nullptr, &rect, &window), E_POINTER);
    EXPECT_EQ(view->sinks(), 0u);

    log_object->create_answer = E_ACCESSDENIED;
    com_ptr<ui::IView> refused;
    EXPECT_EQ(ryn_ui::create_event_log_view(log_object.get(), ui::IID_IView, refused.put_void()),
              E_ACCESSDENIED);
    EXPECT_EQ(refused.get(), nullptr);
}

TEST_F(ryn_ui_event_view, details_step_through_the_view_and_move_the_selection) {
    const BYTE reason[4] = {4, 0, 0, 0};
    // Three events that differ in what they lack: the first has a label, a source name and a user;
    // the second has a kind without a label and a source given as a moniker; the third has neither
    // source nor user.
    view->events = {
        {KIND_ServerActivated,
         utc(2007, 3, 2, 23, 5, 9),
         {reason, reason + 4},
         true,
         u"Server",
         nullptr,
         sid_of(3)},
        {KIND_Unlabelled,
         utc(2007, 3, 3, 12, 0, 0),
         {},
         false,
         u"",
         com_ptr<IMoniker>(make<named_source>().get()),
         sid_of(0)},
        {KIND_ServerDeactivated, utc(2007, 3, 3, 13, 0, 0), {}, false, nullptr, nullptr},
    };
    create();
    // The view set its start to today's midnight, which leaves out events of 2007. The fake is
    // opened up directly, and since nothing recounts after that, the list's count is set by hand
    // as well.
    view->start = SYSTEMTIME{}; // the whole log
    list.count = 3;
    list.selection = 0;
    std::vector<std::vector<std::u16string>> seen;
    std::vector<int> selections;
    // Runs while the details dialog is up and plays the user, so it has to end the dialog itself
    // with IDCANCEL.
    ui.on_modal = [&](HWND dialog) {
        // Takes the four fields and the list's selection at the same moment, so that entry i of
        // seen and entry i of selections belong to the same step.
        auto fields = [&] {
            seen.push_back({ui.text(dialog, IDC_DETAILS_TYPE), ui.text(dialog, IDC_DETAILS_SOURCE),
                            ui.text(dialog, IDC_DETAILS_TIMESTAMP), ui.text(dialog, IDC_DETAILS_USER)});
            selections.push_back(list.selection);
        };
        fields();
        ui.click(dialog, IDC_DETAILS_PREVIOUS); // before the first: nothing changes
        fields();
        ui.click(dialog, IDC_DETAILS_NEXT);
        fields();
        ui.click(dialog, IDC_DETAILS_NEXT);
        fields();
        ui.click(dialog, IDC_DETAILS_NEXT); // after the last: nothing changes
        fields();
        ui.click(dialog, IDCANCEL);
    };
    ui.menu_answers.push_back(8);
    list.events->context_menu(POINT{1, 1});
    ASSERT_EQ(seen.size(), 5u);
    // 23:05:09 UTC on 2 March is 00:05:09 on 3 March an hour east, so the day changes along with
    // the hour.
    const std::vector<std::u16string> first = {u"Server Activated", u"Server", u"3\\3\\2007 - 12:05:09am",
                                               u"user3"};
    const std::vector<std::u16string> second = {u"Unknown", u"ryn:\\\\host\\<Redundancy & Peers>",
                                                u"3\\3\\2007 - 1:00:00pm", u"Error"};
    // An event without a user leaves the field empty, unlike the second event, whose user is given
    // but shows as Error.
    const std::vector<std::u16string> third = {u"Server Deactivated", u"", u"3\\3\\2007 - 2:00:00pm", u""};
    EXPECT_EQ(seen[0], first);
    EXPECT_EQ(seen[1], first);
    EXPECT_EQ(seen[2], second) << "the whole display name of the source";
    EXPECT_EQ(seen[3], third);
    EXPECT_EQ(seen[4], third);
    EXPECT_EQ(selections, (std::vector<int>{0, 0, 1, 2, 2}));
    EXPECT_TRUE(ui.boxes.empty());

    // The first event cannot be shown: the box, and the dialog ends.
    view->enum_answer = E_FAIL;
    bool ran = false;
    ui.on_modal = [&](HWND) { ran = true; };
    ASSERT_EQ(execute(8), E_UNEXPECTED) << "not a command of the object menu";
    list.selection = 1;
    ui.menu_answers.push_back(8);
    list.events->context_menu(POINT{1, 1});
    ASSERT_EQ(ui.boxes.size(), 1u);
    EXPECT_EQ(ui.boxes[0].caption, u"View Previous Failed");
    // The first event is read before the dialog runs, so its failure leaves the modal hook
    // uncalled.
    EXPECT_FALSE(ran);
}

TEST_F(ryn_ui_event_view, the_filter_pages_edit_copies_that_ok_writes_types_sources_then_dates) {
    log_today(4);
    view->object_service = com_ptr<IUnknown>(make<fake_site>().get());
    auto listed = make<named_source>();
    listed->text = u"ryn:\\\\host\\a";
    view->sources = {com_ptr<IMoniker>(listed.get())};
    // One kind that a plug-in labels and one that none does. The second cannot appear on the types
    // page, so it tests what OK does with a kind the user never saw.
    view->types = {KIND_ServerActivated, KIND_Unlabelled};
    create();
    const SYSTEMTIME midnight = view->start;

    // Cancel after changes on every page leaves every filter as it was.
    SYSTEMTIME shown_date{}, shown_time{};
    // The hook runs inside execute(2), with the sheet open. An ASSERT in it returns from the hook
    // alone, which is why what the pickers showed is kept outside and compared afterwards.
    ui.on_sheet = [&](HWND sheet) {
        HWND dates = krx::ui::sheet_page(sheet, 0);
        ASSERT_NE(dates, nullptr);
        shown_date = ui.picked(dates, IDC_START_DATE);
        shown_time = ui.picked(dates, IDC_START_TIME);
        EXPECT_EQ(SendDlgItemMessageW(dates, IDC_START_ENABLE, BM_GETCHECK, 0, 0), BST_CHECKED);
        EXPECT_EQ(SendDlgItemMessageW(dates, IDC_END_ENABLE, BM_GETCHECK, 0, 0), BST_UNCHECKED);
        EXPECT_FALSE(ui.enabled(GetDlgItem(dates, IDC_END_DATE)));
        ui.click(dates, IDC_START_ENABLE);
        // A property sheet creates a page when it is first shown, so the page is selected before
        // its window is asked for.
        EXPECT_TRUE(krx::ui::select_page(sheet, 1));
        HWND sources = krx::ui::sheet_page(sheet, 1);
        EXPECT_EQ(ui.items(sources, IDC_SOURCES_LIST), std::vector<std::u16string>{u"ryn:\\\\host\\a"})
            << "a source that cannot be bound shows its display name";
        ui.click(sources, IDC_RESET_SOURCES);
        EXPECT_TRUE(krx::ui::select_page(sheet, 2));
        HWND types = krx::ui::sheet_page(sheet, 2);
        ui.click(types, IDC_HIDE_SELECTED);
        krx::ui::press_button(sheet, PSBTN_CANCEL);
    };
    ASSERT_EQ(execute(2), S_OK);
    ASSERT_EQ(ui.sheets.size(), 1u);
    EXPECT_EQ(ui.sheets[0].caption, u"Event Log View");
    EXPECT_TRUE(ui.sheets[0].flags & PSH_NOAPPLYNOW);
    SYSTEMTIME today{};
    GetLocalTime(&today);
    EXPECT_EQ((std::array<int, 6>{shown_date.wYear, shown_date.wMonth, shown_date.wDay, shown_time.wHour,
                                  shown_time.wMinute, shown_time.wSecond}),
              (std::array<int, 6>{today.wYear, today.wMonth, today.wDay, 0, 0, 0}))
        << "a new view starts today at local midnight";
    ASSERT_EQ(ui.boxes.size(), 1u) << "no tree view class is registered here";
    EXPECT_EQ(ui.boxes[0].caption, u"Source Filter property page failed to initialize");
    // Both are counts, so a sum of 0 means that neither filter was written.
    EXPECT_EQ(view->types_written + view->sources_written, 0);
    EXPECT_EQ(std::memcmp(&view->start, &midnight, sizeof midnight), 0);

    // OK: a start of 10:00 local written as 09:00 UTC, the end open; the sources emptied and hidden; two
    // kinds checked out of the rendered ones, hidden.
    ui.on_sheet = [&](HWND sheet) {
        HWND dates = krx::ui::sheet_page(sheet, 0);
        // The date from one picker, the time of day from the other.
        ui.pick(dates, IDC_START_DATE, SYSTEMTIME{2026, 3, 6, 14, 23, 59, 0, 0});
        // Each picker carries a full date and time, and the half that must be ignored is given a
        // misleading value: 23:59 in the date picker, 31 December 2025 in the time picker.
        // Combined properly they make 14 March 2026, 10:00 local, which is 09:00 UTC.
        ui.pick(dates, IDC_START_TIME, SYSTEMTIME{2025, 12, 3, 31, 10, 0, 0, 0});
        EXPECT_TRUE(krx::ui::select_page(sheet, 1));
        HWND sources = krx::ui::sheet_page(sheet, 1);
        ui.choose(sources, IDC_SOURCES_LIST, 0);
        EXPECT_TRUE(ui.enabled(GetDlgItem(sources, IDC_REMOVE_SOURCE)));
        ui.click(sources, IDC_REMOVE_SOURCE);
        EXPECT_TRUE(ui.items(sources, IDC_SOURCES_LIST).empty());
        // Removing the chosen source leaves nothing selected, so the button has to go back to
        // disabled.
        EXPECT_FALSE(ui.enabled(GetDlgItem(sources, IDC_REMOVE_SOURCE)));
        ui.click(sources, IDC_HIDE_SELECTED);
        EXPECT_TRUE(krx::ui::select_page(sheet, 2));
        HWND types = krx::ui::sheet_page(sheet, 2);
        const auto rows = ui.rows(types, IDC_TYPES_LIST);
        ASSERT_GE(rows.size(), 4u);
        // The rows are sorted by label and other kinds may be among them, so the two are looked up
        // by text and not by a fixed row.
        int activated = -1, deactivated = -1;
        for (std::size_t i = 0; i < rows.size(); ++i) {
            if (rows[i][0] == u"Server Activated")
                activated = static_cast<int>(i);
            if (rows[i][0] == u"Server Deactivated")
                deactivated = static_cast<int>(i);
            if (i > 0) {
                EXPECT_LT(rows[i - 1][0], rows[i][0]) << "sorted by label";
            }
        }
        ASSERT_GE(activated, 0);
        ASSERT_GE(deactivated, 0);
        // The list view keeps the check box as a state image in bits 12 to 15: image 1, 0x1000, is
        // unchecked and image 2, 0x2000, is checked.
        EXPECT_EQ(SendDlgItemMessageW(types, IDC_TYPES_LIST, LVM_GETITEMSTATE, static_cast<WPARAM>(activated),
                                      0xF000),
                  0x2000)
            << "a kind the filter names is checked";
        ui.click_box(types, IDC_TYPES_LIST, activated);   // unchecked
        ui.click_box(types, IDC_TYPES_LIST, deactivated); // checked
        EXPECT_EQ(ui.state_image(types, IDC_TYPES_LIST, activated), 1u);
        EXPECT_EQ(ui.state_image(types, IDC_TYPES_LIST, deactivated), 2u);
        ui.click(types, IDC_HIDE_SELECTED);
        // Emptied just before OK, so that the journal holds the writes of OK and no earlier ones.
        view->journal.clear();
        krx::ui::press_button(sheet, PSBTN_OK);
    };
    // Taken as a base because the time window has been written before this; OK must add exactly
    // one write.
    const int times = view->time_written;
    ASSERT_EQ(execute(2), S_OK);
    EXPECT_EQ(view->types_written, 1);
    EXPECT_EQ(view->types_invert, 1);
    EXPECT_EQ(view->types, (std::vector<GUID>{KIND_ServerDeactivated, KIND_Unlabelled}))
        << "the checked kinds in label order, the one no plug-in renders kept";
    EXPECT_EQ(view->sources_written, 1);
    EXPECT_EQ(view->sources_invert, 1);
    EXPECT_TRUE(view->sources.empty());
    EXPECT_EQ(view->time_written, times + 1);
    EXPECT_EQ(view->start.wYear, 2026);
    EXPECT_EQ(view->start.wMonth, 3);
    EXPECT_EQ(view->start.wDay, 14);
    EXPECT_EQ(view->start.wHour, 9);
    EXPECT_EQ(view->start.wMinute, 0) << "the time of day from the time picker";
    EXPECT_TRUE(no_end(view->end));
    EXPECT_EQ(view->journal, "TSD");

    // A view without a service provider's object service (as a log in the server is): the page has no
    // tree and the sheet works all the same.
    view->object_service.reset();
    ui.boxes.clear();
    // Opening the sources page is enough to bring up its message, and Cancel then closes the sheet
    // as usual.
    ui.on_sheet = [&](HWND sheet) {
        EXPECT_TRUE(krx::ui::select_page(sheet, 1));
        krx::ui::press_button(sheet, PSBTN_CANCEL);
    };
    EXPECT_EQ(execute(2), S_OK);
    ASSERT_EQ(ui.boxes.size(), 1u);
    EXPECT_EQ(ui.boxes[0].text, u"The server's object service cannot be reached.");
    // The fake counts by the time window alone: yesterday's event is a KIND_ServerDeactivated,
    // which the filter now hides, and it is still one of the five.
    EXPECT_EQ(list.count, 5) << "recounted after OK: a window from March on takes yesterday's event in";
}

TEST(ryn_ui_event_details, reshapes_the_rendering_for_its_edit) {
    // The white space that leads the first line is taken off the lines after it as far as they
    // have it, and line ends become CR LF without doubling one that is there. In the fourth case
    // one tab is removed: the second line has none to lose, and the third keeps one of its two.
    const struct {
        std::u16string rendered;
        // The size of the buffer with its terminator, so 4 leaves room for three characters. In
        // the last case "ab" leaves room for one more, too little for CR LF; the pair is not
        // split, and the text ends after "ab".
        std::size_t length;
        std::u16string shown;
    } cases[] = {
        {u"\t\t<a>\n\t\t\t<b/>\n", 100, u"<a>\r\n\t<b/>\r\n"},
        {u"  <a>\r\n  <b/>", 100, u"<a>\r\n<b/>"},
        {u"<a>\n\t<b/>", 100, u"<a>\r\n\t<b/>"},
        {u"\t<a>\n<b/>\n\t\t<c/>", 100, u"<a>\r\n<b/>\r\n\t<c/>"},
        {u"abcdef", 4, u"abc"},
        {u"ab\ncd", 4, u"ab"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ryn_ui::details_text(c.rendered, c.length), c.shown)
            << std::string(c.rendered.begin(), c.rendered.end());
}

} // namespace
