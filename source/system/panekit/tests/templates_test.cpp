// The templates of UI objects: argument checks before hooks, hooks of counting points on 0 to 1 and 1 to
// 0 only, dispatch by menu kind and text kind, the menu builder's range, the once-a-second re-read, work
// items of event sinks, properties and views.
#include "part_fakes.h"

#include <panekit/panekit.h>
#include <panekit/templates.h>

#include <krx/platform/test_clock.h>
#include <krx/ui/testing/fake_backend.h>
#include <krx/ui/testing/pump.h>
#include <panekit/testing/ui_notimpl.h>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <span>
#include <string>

namespace {

using namespace part_fakes;
using namespace std::chrono_literals;

// One object made of most templates, whose hooks write down that they ran.
class probe : public CComObjectRootEx<CComSingleThreadModel>,
              public refresh_timer<probe, 1>,
              public ProxyIConnectionPointBase<probe>,
              public IConnectionPointContainerImpl<probe>,
              public CProxyItemStatusEvents<probe, CComDynamicUnkArray>,
              public CProxyNodeEvents2<probe, CComDynamicUnkArray>,
              public IItemStatusImpl<probe>,
              public IMenu2Impl<probe>,
              public IInformationImpl<probe>,
              public IViewableImpl<probe>,
              public IUIObjectImpl<probe> {
public:
    // The event interfaces are deliberately absent from this map although their connection points
    // exist below. A probe offered as a sink therefore gets CONNECT_E_CANNOTCONNECT, which the
    // counting test relies on.
    BEGIN_COM_MAP(probe)
    COM_INTERFACE_ENTRY(IConnectionPointContainer)
    COM_INTERFACE_ENTRY(ui::IItemStatus)
    COM_INTERFACE_ENTRY(ui::IMenu2)
    COM_INTERFACE_ENTRY(ui::IInformation)
    COM_INTERFACE_ENTRY(ui::IViewable)
    COM_INTERFACE_ENTRY(ui::IUIObject)
    END_COM_MAP()

    BEGIN_CONNECTION_POINT_MAP(probe)
    CONNECTION_POINT_ENTRY(ui::IID_IItemStatusEvents)
    CONNECTION_POINT_ENTRY(ui::IID_INodeEvents2)
    END_CONNECTION_POINT_MAP()

    static com_ptr<probe> make() {
        // CreateInstance gives back an object whose reference count is still zero, so the com_ptr
        // returned below takes the first reference and is what keeps the probe alive.
        CComObject<probe>* object = nullptr;
        CComObject<probe>::CreateInstance(&object);
        return com_ptr<probe>(object);
    }

    // Counting points.
    void on_first_connection() { log.push_back("first(" + std::to_string(connection_count()) + ")"); }
    // Both hooks log the count as it stands when they run, and both read 0: the first hook runs
    // before its client is counted, the last one after the leaving client has been taken off.
    void on_last_connection() { log.push_back("last(" + std::to_string(connection_count()) + ")"); }

    // Status.
    bool get_status(LONG* status) {
        // The value is written even when has_status is false. It is the returned bool that decides
        // between S_OK and S_FALSE, not the number.
        log.push_back("get_status");
        *status = 5;
        return has_status;
    }
    // Columns 0 and 1 are valid. Index 2 is the first one refused, with E_INVALIDARG, and neither
    // column hook runs for it.
    ULONG column_count() { return 2; }
    // "Second" has six characters, so a caller's buffer of 3 cannot hold it. The hook has already
    // logged itself by then, which is why that case expects both DISP_E_EXCEPTION and a journal
    // entry.
    void column_name(ULONG column, io::text::output_stream<WCHAR>& out) {
        log.push_back("column_name");
        out << (column == 0 ? u"First" : u"Second");
    }
    // There is a value hook but no text hook in this class, so GetColumnText answers E_NOTIMPL
    // while GetColumnValue works.
    bool column_value(ULONG, LONG* value) {
        log.push_back("column_value");
        *value = 1;
        return true;
    }

    // Menus: kind k adds one item at offset k.
    void menu_items_0(const MENUCONTEXT*, menu_builder&) { log.push_back("items_0"); }
    // Kinds 2, 3 and 7 have no hook because the dispatch refuses them with E_UNEXPECTED before it
    // would need one.
    void menu_items_1(const MENUCONTEXT*, menu_builder& b) { add_items(b, 1); }
    void menu_items_4(const MENUCONTEXT*, menu_builder& b) { add_items(b, 4); }
    void menu_items_5(const MENUCONTEXT*, menu_builder& b) { add_items(b, 5); }
    void menu_items_6(const MENUCONTEXT*, menu_builder& b) { add_items(b, 6); }
    // Only kinds 1 and 6 define a command hook. A command of kind 0 is a valid kind without a hook
    // and answers E_NOTIMPL, whereas kind 2 is not a valid kind and answers E_UNEXPECTED.
    void run_command_1(const MENUCONTEXT*, UINT offset) {
        log.push_back("run_1(" + std::to_string(offset) + ")");
    }
    void run_command_6(const MENUCONTEXT*, UINT offset) {
        log.push_back("run_6(" + std::to_string(offset) + ")");
    }

    // Names.
    void query_name(bool alternative, WCHAR* buffer, UINT) {
        // The two wordings log differently, so the journal shows whether the top bit of the text
        // kind (0x80000000) reached the hook as the alternative flag.
        log.push_back(alternative ? "name(alternative)" : "name");
        buffer[0] = 0;
    }
    void query_description(bool, WCHAR* buffer, UINT) {
        log.push_back("description");
        buffer[0] = 0;
    }
    // A null icon from this hook is no failure: the case with hints still expects S_OK. Requests
    // with bit 0 of the flags set are answered E_NOTIMPL earlier and never get here.
    HICON query_icon(DWORD hints, int cx, int cy) {
        log.push_back("icon(" + std::to_string(hints) + "," + std::to_string(cx) + "x" + std::to_string(cy) +
                      ")");
        return nullptr;
    }

    // Views.
    ULONG view_count() { return 1; }
    // The view pointer is left untouched, since the tests look only at the index and the result.
    // With a view count of 1, index 0 is the only one that arrives.
    HRESULT create_view(ULONG index, REFIID, void**) {
        log.push_back("create_view(" + std::to_string(index) + ")");
        return S_OK;
    }

    // Re-reading.
    void refresh() {
        // The entry is written before the failure is raised, so a refresh that fails still shows
        // in the journal as having been tried.
        log.push_back("refresh");
        // A failing answer leaves as an exception. com::guarded turns it back into the same
        // HRESULT for the caller, as the E_ACCESSDENIED case shows.
        if (FAILED(refresh_answer))
            com::raise(refresh_answer, nullptr);
    }
    // While this answers true, an unforced check does not call refresh, however much time has
    // passed.
    bool is_live() { return live; }

    // Every hook that matters to a test appends here, in the order it ran. run_cases empties it
    // before each call.
    journal log;
    bool has_status = true;
    bool live = false;
    HRESULT refresh_answer = S_OK;

private:
    // Whatever the kind, the item is added at offset 0, so with a range starting at 100 its id is
    // 100. The kind is visible only in the journal entry.
    void add_items(menu_builder& b, UINT kind) {
        log.push_back("items_" + std::to_string(kind));
        b.add(u"item", 0);
    }
};

// Gives a borrowed pointer that is valid only as long as the com_ptr passed in keeps the probe
// alive. The interface must be listed in the probe's COM map, because the result is released
// without a null check.
template <class I>
I* face(const com_ptr<probe>& p) {
    I* result = nullptr;
    p->QueryInterface(krx::com::uuid_of<I>(), reinterpret_cast<void**>(&result));
    result->Release(); // the probe is held by the test
    return result;
}

// One row of a table test: a call, the HRESULT it must give, and the exact journal it must leave.
// An empty journal states that the call was answered without running a logging hook.
struct call_case {
    const char* what;
    std::function<HRESULT()> call;
    HRESULT hr;
    journal hooks; // the hooks that ran
};

// The rows run in order on one object, so state set in one row carries over to the next and
// reordering them can change results. EXPECT is used rather than ASSERT so that one wrong row does
// not hide those after it.
void run_cases(probe& p, const std::vector<call_case>& cases) {
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        p.log.clear();
        EXPECT_EQ(c.call(), c.hr);
        EXPECT_EQ(p.log, c.hooks);
    }
}

// Each refused call pairs its error code with an empty journal, which proves that the check came
// before the hook. The rows with a hook listed are the counterparts showing that valid arguments
// do get through.
TEST(ui_templates, check_arguments_before_any_hook_runs) {
    auto p = probe::make();
    auto* status = face<ui::IItemStatus>(p);
    auto* info = face<ui::IInformation>(p);
    auto* viewable = face<ui::IViewable>(p);
    WCHAR text[16];
    LONG value = 0;
    ULONG count = 0;
    HICON icon = nullptr;
    void* view = nullptr;
    // Index 9 together with a null buffer must give E_POINTER, not E_INVALIDARG, which fixes the
    // order of the two checks. The null view count is the exception among the null pointers here
    // and gives E_NOTIMPL. In the icon row, 0x31 without bit 0 is 0x30, logged in decimal as 48.
    run_cases(
        *p,
        {
            {"status", [&] { return status->GetStatus(&value); }, S_OK, {"get_status"}},
            {"no status",
             [&] {
                 // This stays false for the remaining rows. None of them needs a valid status, so
                 // a new row that does must set it back first.
                 p->has_status = false;
                 return status->GetStatus(&value);
             },
             S_FALSE,
             {"get_status"}},
            {"a null status", [&] { return status->GetStatus(nullptr); }, E_POINTER, {}},
            {"a null count", [&] { return status->GetColumnCount(nullptr); }, E_POINTER, {}},
            {"a column name", [&] { return status->GetColumnName(1, text, 16); }, S_OK, {"column_name"}},
            {"a null buffer before the index",
             [&] { return status->GetColumnName(9, nullptr, 16); },
             E_POINTER,
             {}},
            {"a column past the count", [&] { return status->GetColumnName(2, text, 16); }, E_INVALIDARG, {}},
            {"a name past the buffer",
             [&] { return status->GetColumnName(1, text, 3); },
             DISP_E_EXCEPTION,
             {"column_name"}},
            {"a text without its hook", [&] { return status->GetColumnText(0, text, 16); }, E_NOTIMPL, {}},
            {"a value past the count", [&] { return status->GetColumnValue(2, &value); }, E_INVALIDARG, {}},
            {"a value", [&] { return status->GetColumnValue(0, &value); }, S_OK, {"column_value"}},
            {"the display name", [&] { return info->QueryName(0, text, 16); }, S_OK, {"name"}},
            {"its alternative wording",
             [&] { return info->QueryName(0x80000000, text, 16); },
             S_OK,
             {"name(alternative)"}},
            {"a description", [&] { return info->QueryName(1, text, 16); }, S_OK, {"description"}},
            {"no programmatic name", [&] { return info->QueryName(2, text, 16); }, E_NOTIMPL, {}},
            {"text kind 3", [&] { return info->QueryName(3, text, 16); }, E_UNEXPECTED, {}},
            {"a null name buffer", [&] { return info->QueryName(0, nullptr, 16); }, E_POINTER, {}},
            {"an icon with hints",
             [&] { return info->QueryIcon(0x31 & ~1u, 16, 24, &icon); },
             S_OK,
             {"icon(48,16x24)"}},
            {"icon flag bit 0", [&] { return info->QueryIcon(1, 16, 16, &icon); }, E_NOTIMPL, {}},
            {"a null view count", [&] { return viewable->GetViewCount(nullptr); }, E_NOTIMPL, {}},
            {"view count", [&] { return viewable->GetViewCount(&count); }, S_OK, {}},
            {"a null view", [&] { return viewable->CreateView(0, ui::IID_IView, nullptr); }, E_POINTER, {}},
            {"a view past the count",
             [&] { return viewable->CreateView(1, ui::IID_IView, &view); },
             E_UNEXPECTED,
             {}},
            {"view 0",
             [&] { return viewable->CreateView(0, ui::IID_IView, &view); },
             S_OK,
             {"create_view(0)"}},
            {"view information", [&] { return viewable->GetViewInfo(0, 0, &view); }, E_NOTIMPL, {}},
        });
}

// Checks three separate outcomes: a kind with a hook reaches that hook, a known kind without a
// command hook gives E_NOTIMPL, and an unknown kind gives E_UNEXPECTED.
TEST(ui_templates, dispatch_menus_by_kind) {
    auto p = probe::make();
    auto* menu2 = face<ui::IMenu2>(p);
    HMENU menu = CreatePopupMenu();
    ASSERT_NE(menu, nullptr);
    UINT position = 0;
    auto context = [](DWORD kind) { return MENUCONTEXT{kind, nullptr, 1, nullptr}; };
    // The rows below capture these contexts by reference and pass their addresses, so they have to
    // be locals that live until run_cases returns.
    MENUCONTEXT k0 = context(0), k1 = context(1), k2 = context(2), k3 = context(3), k4 = context(4),
                k5 = context(5), k6 = context(6), k7 = context(7);
    // All rows share one menu and one position. The refused calls and kind 0 must leave both
    // alone, otherwise the totals checked after the table would not be 4.
    run_cases(
        *p,
        {
            {"kind 0 adds nothing",
             [&] { return menu2->QueryMenu(&k0, menu, &position, 100, 110); },
             S_OK,
             {"items_0"}},
            {"kind 1", [&] { return menu2->QueryMenu(&k1, menu, &position, 100, 110); }, S_OK, {"items_1"}},
            {"kind 4", [&] { return menu2->QueryMenu(&k4, menu, &position, 100, 110); }, S_OK, {"items_4"}},
            {"kind 5", [&] { return menu2->QueryMenu(&k5, menu, &position, 100, 110); }, S_OK, {"items_5"}},
            {"kind 6", [&] { return menu2->QueryMenu(&k6, menu, &position, 100, 110); }, S_OK, {"items_6"}},
            {"kind 2", [&] { return menu2->QueryMenu(&k2, menu, &position, 100, 110); }, E_UNEXPECTED, {}},
            {"kind 3", [&] { return menu2->QueryMenu(&k3, menu, &position, 100, 110); }, E_UNEXPECTED, {}},
            {"kind 7", [&] { return menu2->QueryMenu(&k7, menu, &position, 100, 110); }, E_UNEXPECTED, {}},
            {"a null context",
             [&] { return menu2->QueryMenu(nullptr, menu, &position, 100, 110); },
             E_POINTER,
             {}},
            {"a null menu",
             [&] { return menu2->QueryMenu(&k1, nullptr, &position, 100, 110); },
             E_POINTER,
             {}},
            {"a null position",
             [&] { return menu2->QueryMenu(&k1, menu, nullptr, 100, 110); },
             E_POINTER,
             {}},
            {"command of kind 1", [&] { return menu2->ExecuteCommand(&k1, 3); }, S_OK, {"run_1(3)"}},
            {"command of kind 6", [&] { return menu2->ExecuteCommand(&k6, 0); }, S_OK, {"run_6(0)"}},
            {"command without a hook", [&] { return menu2->ExecuteCommand(&k0, 0); }, E_NOTIMPL, {}},
            {"command of kind 2", [&] { return menu2->ExecuteCommand(&k2, 0); }, E_UNEXPECTED, {}},
            {"command without context", [&] { return menu2->ExecuteCommand(nullptr, 0); }, E_POINTER, {}},
        });
    EXPECT_EQ(position, 4u); // one item for each of kinds 1, 4, 5 and 6
    EXPECT_EQ(GetMenuItemCount(menu), 4);
    DestroyMenu(menu);
}

// Runs the builder directly, without an object around it, to pin down how offsets become ids and
// when an entry is dropped.
TEST(ui_templates, the_menu_builder_keeps_within_its_range) {
    struct range_case {
        const char* what;
        UINT first, last;
        std::vector<UINT> offsets; // items to add; a separator after each
        std::vector<UINT> ids;     // what the menu holds afterwards, separators as 0
    };
    // An id is first plus offset and must stay below last. In the second row offsets 0 and 1 give
    // 10 and 11, while 2 gives 12 and 7 gives 17, so both are dropped. Their separators still go
    // in, hence the three zeros at the end. In the third row the range is empty, and then even
    // separators are left out.
    const range_case cases[] = {
        {"all within", 10, 13, {0, 2}, {10, 0, 12, 0}},
        {"an id that would reach idLast is left out", 10, 12, {0, 1, 2, 7}, {10, 0, 11, 0, 0, 0}},
        {"a share of 0 adds nothing", 20, 20, {0, 1}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        HMENU menu = CreatePopupMenu();
        // The builder advances this through the pointer for each entry it really inserts,
        // separators included, so it must end equal to the number of ids expected.
        UINT position = 0;
        menu_builder builder(menu, &position, c.first, c.last);
        for (UINT offset : c.offsets) {
            builder.add(u"x", offset);
            builder.add_separator();
        }
        // This has to be an ASSERT, because the loop below indexes the menu by the expected number
        // of entries.
        ASSERT_EQ(GetMenuItemCount(menu), static_cast<int>(c.ids.size()));
        EXPECT_EQ(position, c.ids.size());
        for (std::size_t i = 0; i < c.ids.size(); ++i)
            EXPECT_EQ(GetMenuItemID(menu, static_cast<int>(i)), c.ids[i]) << i;
        DestroyMenu(menu);
    }
}

// The count is shared by the two connection points of the object. The clients go 1, 2, 3 and then
// back 2, 1, 0 across both points, so only the very first Advise and the very last Unadvise may
// run a hook.
TEST(ui_templates, counting_points_run_their_hooks_on_0_to_1_and_1_to_0_only) {
    auto p = probe::make();
    auto client = event_client::make();
    auto* container = face<IConnectionPointContainer>(p);
    com_ptr<IConnectionPoint> status_point, node_point;
    ASSERT_EQ(container->FindConnectionPoint(ui::IID_IItemStatusEvents, status_point.put()), S_OK);
    ASSERT_EQ(container->FindConnectionPoint(ui::IID_INodeEvents2, node_point.put()), S_OK);
    auto refusing = probe::make(); // answers neither event interface
    // The refused cookie starts at 7 so that finding 0 at the end proves the failed Advise calls
    // cleared it rather than left it alone.
    DWORD a = 0, b = 0, c = 0, refused = 7;
    // The refused sinks and the unknown cookie 99 must not change the count. If they did, the
    // later departures would reach zero too early or not at all. The last row shows that the
    // first-connection hook runs again after the count has been back to zero.
    run_cases(*p,
              {
                  {"the first client",
                   [&] { return status_point->Advise(client->GetUnknown(), &a); },
                   S_OK,
                   {"first(0)"}},
                  {"a second one", [&] { return status_point->Advise(client->GetUnknown(), &b); }, S_OK, {}},
                  {"a client of the other point",
                   [&] { return node_point->Advise(client->GetUnknown(), &c); },
                   S_OK,
                   {}},
                  {"a sink without the interface",
                   [&] { return status_point->Advise(refusing->GetUnknown(), &refused); },
                   CONNECT_E_CANNOTCONNECT,
                   {}},
                  {"a null sink", [&] { return status_point->Advise(nullptr, &refused); }, E_POINTER, {}},
                  {"a cookie no client has",
                   [&] { return status_point->Unadvise(99); },
                   CONNECT_E_NOCONNECTION,
                   {}},
                  {"one client leaves", [&] { return status_point->Unadvise(a); }, S_OK, {}},
                  {"another", [&] { return node_point->Unadvise(c); }, S_OK, {}},
                  {"the last one", [&] { return status_point->Unadvise(b); }, S_OK, {"last(0)"}},
                  {"a client again",
                   [&] { return node_point->Advise(client->GetUnknown(), &c); },
                   S_OK,
                   {"first(0)"}},
              });
    EXPECT_EQ(refused, 0u);
    EXPECT_EQ(p->connection_count(), 1);
    // Takes off the client added by the last row, so no subscription is left when the probe and
    // the client are released.
    node_point->Unadvise(c);
}

// Time moves only where a row advances the test clock, so the rows depend on each other and on
// their order. The checks are wrapped in com::guarded because they report failure by exception,
// while Refresh is an interface method and returns an HRESULT.
TEST(ui_templates, the_refresh_timer_rereads_at_most_once_a_second_unless_forced) {
    krx::platform::test_clock clock;
    auto p = probe::make();
    auto* ui_object = face<ui::IUIObject>(p);
    run_cases(
        *p,
        {
            {"the first check", [&] { return com::guarded([&] { p->check(false); }); }, S_OK, {"refresh"}},
            {"within the second", [&] { return com::guarded([&] { p->check(false); }); }, S_OK, {}},
            {"forced", [&] { return com::guarded([&] { p->check(true); }); }, S_OK, {"refresh"}},
            {"Refresh forces", [&] { return ui_object->Refresh(); }, S_OK, {"refresh"}},
            {"still within the second",
             [&] {
                 // Exactly one second after the last re-read is still too early: the limit has to
                 // be exceeded, not just reached.
                 clock.advance(1s);
                 return com::guarded([&] { p->check(false); });
             },
             S_OK,
             {}},
            {"past it",
             [&] {
                 // One more millisecond makes 1001 ms since the last re-read, which is enough for
                 // the hook to run.
                 clock.advance(1ms);
                 return com::guarded([&] { p->check(false); });
             },
             S_OK,
             {"refresh"}},
            {"live: never",
             [&] {
                 // Five seconds would be ample for a re-read, so the empty journal can only come
                 // from the live flag.
                 clock.advance(5s);
                 p->live = true;
                 return com::guarded([&] { p->check(false); });
             },
             S_OK,
             {}},
            {"a failing refresh notes no time",
             [&] {
                 // Live is switched off again so that the check gets as far as the hook, where
                 // more than five seconds have passed since the last successful re-read.
                 p->live = false;
                 p->refresh_answer = E_ACCESSDENIED;
                 return com::guarded([&] { p->check(false); });
             },
             E_ACCESSDENIED,
             {"refresh"}},
            {"so the next check tries again",
             [&] {
                 // The clock has not moved since the failed attempt. The hook still runs, which
                 // shows that only a successful refresh starts a new waiting period.
                 p->refresh_answer = S_OK;
                 return com::guarded([&] { p->check(false); });
             },
             S_OK,
             {"refresh"}},
        });
}

// An owner of a notification sink: its object is the server object, its handler writes down its
// arguments.
class sink_owner : public CComObjectRootEx<CComSingleThreadModel>,
                   public CInstanceUI<sink_owner, IAlarmStatus>,
                   public ui::IUIObject {
public:
    // The owner is reached by its sinks through its C++ type, not through QueryInterface, so the
    // map needs nothing for them.
    BEGIN_COM_MAP(sink_owner)
    COM_INTERFACE_ENTRY(ui::IUIObject)
    END_COM_MAP()

    HRESULT Refresh() override { return S_OK; }

    // Runs when the posted work item is carried out, not during the server's call. A null source
    // is marked in the text, so a plain "3" also proves that the source reached the handler.
    void counted(IUnknown* source, LONG count) {
        calls.push_back(std::to_string(count) + (source ? "" : " without source"));
    }
    journal calls;
};

// Binds one event interface to a handler of the owner. The base class keeps the owner, the
// subscription and its cookie between attach and detach.
class alarm_sink : public CNotifySinkImpl<sink_owner, IAlarmStatusEvents> {
public:
    BEGIN_COM_MAP(alarm_sink)
    COM_INTERFACE_ENTRY(IAlarmStatusEvents)
    END_COM_MAP()

    HRESULT AlarmCountChanged(IUnknown* source, LONG count) override {
        // Only queues the handler, so the server's call does not wait for it. It answers
        // E_UNEXPECTED while no owner is attached, and S_OK even if the item could not be posted.
        return post(&sink_owner::counted, source, count);
    }
};

// Follows one sink through its whole life: not attached, attached without a working queue,
// attached with one, and detached. Reference counts are compared at each stage, because a leaked
// hold would otherwise go unnoticed.
TEST(ui_templates, a_sink_posts_a_work_item_and_deletes_one_it_cannot_post) {
    // Declared before the inner pointer so that it is destroyed after it, as the aggregated object
    // hands its references on to this one.
    outer_object outer;
    auto server = server_object::make();
    com_ptr<IUnknown> inner;
    using owner_ui = CInstanceUI<sink_owner, IAlarmStatus>;
    ASSERT_EQ(owner_ui::create(server->identity(), &outer, inner.put()), S_OK);
    // The aggregate is the inner unknown and the real owner is its contained member. References
    // taken on the contained object are counted by the outer one, which is why outer.refs measures
    // whether the sink holds its owner.
    auto& owner = static_cast<CComAggObject<sink_owner>*>(inner.get())->m_contained;
    CComObject<alarm_sink>* sink = nullptr;
    ASSERT_EQ(CComObject<alarm_sink>::CreateInstance(&sink), S_OK);
    // Takes the first reference on the sink, so that subscribing and unsubscribing cannot delete
    // it while the test still uses the raw pointer.
    com_ptr<IAlarmStatusEvents> hold(sink);

    EXPECT_EQ(sink->AlarmCountChanged(nullptr, 1), E_UNEXPECTED); // not attached
    const ULONG detached_refs = outer.refs;
    sink->attach(&owner);
    EXPECT_EQ(outer.refs, detached_refs + 1); // the owner is held while attached
    EXPECT_NE(sink->cookie(), 0u);
    EXPECT_EQ(server->alarm_sinks(), 1u);

    // Before InitPanekit the post fails: the item is deleted with the references it took.
    auto source = server_object::make(false, false);
    const ULONG outer_refs = outer.refs;
    // Release returns the count that remains, so an AddRef and Release pair reads the current
    // count without changing it. The same pair is repeated after the failed post for comparison.
    source->AddRef();
    const ULONG source_refs = source->Release();
    // The failed post is not reported to the server: the answer is S_OK and the event is simply
    // lost. Neither the source nor the owner may have gained a reference from it.
    EXPECT_EQ(sink->AlarmCountChanged(source->identity(), 2), S_OK);
    source->AddRef();
    EXPECT_EQ(source->Release(), source_refs);
    EXPECT_EQ(outer.refs, outer_refs);

    ASSERT_EQ(InitPanekit(), S_OK);
    server->fire_count(source->identity(), 3); // from another thread, as a server calls
    // The handler runs only while this thread pumps its messages. The journal then holds just "3",
    // so the earlier count of 2 was dropped and not kept for later.
    ASSERT_TRUE(krx::ui::testing::pump_until([&] { return owner.calls.size() == 1; }));
    EXPECT_EQ(owner.calls, journal{"3"});

    // Detaching unsubscribes, clears the cookie and lets go of the owner, which brings the outer
    // count back to the value from before attach. A later event is refused as it was at the start.
    sink->detach();
    EXPECT_EQ(sink->cookie(), 0u);
    EXPECT_EQ(server->alarm_sinks(), 0u);
    EXPECT_EQ(sink->AlarmCountChanged(nullptr, 4), E_UNEXPECTED);
    EXPECT_EQ(outer.refs, detached_refs);
}

// One sink object for two event interfaces of the owner's object: one identity subscribed to both, in order.
class alarm_and_container_sink : public CNotifySinkImpl<sink_owner, IAlarmStatusEvents, IContainerEvents> {
public:
    // Both event interfaces must be listed, since the server's connection points ask the sink for
    // their own interface when it subscribes.
    BEGIN_COM_MAP(alarm_and_container_sink)
    COM_INTERFACE_ENTRY(IAlarmStatusEvents)
    COM_INTERFACE_ENTRY(IContainerEvents)
    END_COM_MAP()

    HRESULT AlarmCountChanged(IUnknown* source, LONG count) override {
        return post(&sink_owner::counted, source, count);
    }
    // The numbers 100 and 200 only tell the two container events apart in the shared journal. The
    // child is passed as the source, so it would show as "without source" if it got lost.
    HRESULT Inserted(IUnknown*, IUnknown* child) override { return post(&sink_owner::counted, child, 100); }
    HRESULT Removed(IUnknown*, IUnknown* child) override { return post(&sink_owner::counted, child, 200); }
};

// Checks that a sink over two interfaces makes two subscriptions with a cookie each, but takes a
// single hold on its owner, and that one detach undoes it all.
TEST(ui_templates, one_sink_of_two_interfaces_is_advised_on_both_and_detached_from_both) {
    // Done before any event is fired, because a post made earlier would fail and its event would
    // be dropped.
    ASSERT_EQ(InitPanekit(), S_OK);
    outer_object outer;
    auto server = server_object::make();
    com_ptr<IUnknown> inner;
    using owner_ui = CInstanceUI<sink_owner, IAlarmStatus>;
    ASSERT_EQ(owner_ui::create(server->identity(), &outer, inner.put()), S_OK);
    auto& owner = static_cast<CComAggObject<sink_owner>*>(inner.get())->m_contained;
    CComObject<alarm_and_container_sink>* sink = nullptr;
    ASSERT_EQ(CComObject<alarm_and_container_sink>::CreateInstance(&sink), S_OK);
    // Asks for the sink's IUnknown rather than an event interface, because COM guarantees only
    // that pointer to be the same for one object. It is compared with the advised sink further
    // down.
    com_ptr<IUnknown> hold(sink->GetUnknown());

    const ULONG detached_refs = outer.refs;
    sink->attach(&owner);
    EXPECT_EQ(outer.refs, detached_refs + 1); // one hold for both subscriptions
    EXPECT_NE(sink->cookie(0), 0u);
    EXPECT_NE(sink->cookie(1), 0u);
    EXPECT_EQ(sink->cookie(), sink->cookie(0));
    EXPECT_EQ(server->alarm_sinks(), 1u);
    EXPECT_EQ(server->container_sinks(), 1u);
    // The alarm point holds the sink object itself, which also answers the container events.
    auto advised = server->alarm_sink();
    ASSERT_TRUE(advised);
    com_ptr<IUnknown> advised_identity;
    advised->QueryInterface(IID_IUnknown, advised_identity.put_void());
    EXPECT_EQ(advised_identity.get(), hold.get());

    auto child = server_object::make(false, false);
    // The three events must arrive in the order they were fired, although they come from two
    // different interfaces.
    server->fire_count(server->identity(), 3);
    server->fire_inserted(server->identity(), child->identity());
    server->fire_removed(server->identity(), child->identity());
    ASSERT_TRUE(krx::ui::testing::pump_until([&] { return owner.calls.size() == 3; }));
    EXPECT_EQ(owner.calls, (journal{"3", "100", "200"}));

    sink->detach();
    EXPECT_EQ(sink->cookie(0), 0u);
    EXPECT_EQ(sink->cookie(1), 0u);
    EXPECT_EQ(server->alarm_sinks(), 0u);
    EXPECT_EQ(server->container_sinks(), 0u);
    EXPECT_EQ(sink->AlarmCountChanged(nullptr, 4), E_UNEXPECTED);
    // Null arguments are enough here, since a detached sink refuses the event before the handler
    // could look at them.
    EXPECT_EQ(sink->Inserted(nullptr, nullptr), E_UNEXPECTED);
    EXPECT_EQ(outer.refs, detached_refs);
}

// A properties object over the alarm interface with three pages, and the instance UI that makes it.
class probe_properties : public CComObjectRootEx<CComSingleThreadModel>,
                         public CBaseProperties<probe_properties, IAlarmStatus> {
public:
    BEGIN_COM_MAP(probe_properties)
    COM_INTERFACE_ENTRY(ui::IObjectProperties)
    END_COM_MAP()

    void load() { com::check(server()->GetAlarmCount(&count)); }
    // Counts calls instead of writing to the server. Apply must reach it exactly once and then
    // clear the dirty flag.
    void save() { ++saved; }
    UINT page_count() { return 3; }
    // The handles are made-up numbers, offset by one so that page 0 is not mistaken for a failure.
    // They must not be passed to a real property sheet. The attempt is counted even when the page
    // fails.
    HPROPSHEETPAGE create_page(UINT i) {
        ++created;
        return i == fail_at ? nullptr : reinterpret_cast<HPROPSHEETPAGE>(static_cast<std::uintptr_t>(i + 1));
    }

    LONG count = 0;
    int saved = 0;
    int created = 0;
    // With page_count at 3 the indexes are 0 to 2, so 99 means that no page fails.
    UINT fail_at = 99;
};

class properties_maker : public CComObjectRootEx<CComSingleThreadModel>,
                         public CInstanceUI<properties_maker, IAlarmStatus>,
                         public ICreateObjectPropertiesImpl<properties_maker, probe_properties> {
public:
    BEGIN_COM_MAP(properties_maker)
    COM_INTERFACE_ENTRY(ui::ICreateObjectProperties)
    END_COM_MAP()
};

// Covers the whole path: the maker is aggregated over the server object, and the properties it
// creates read from that same server, here an alarm count of 6.
TEST(ui_templates, properties_are_made_over_the_object_and_make_their_pages_when_there_is_room) {
    outer_object outer;
    auto server = server_object::make();
    server->alarm_count = 6;
    com_ptr<IUnknown> inner;
    using maker_ui = CInstanceUI<properties_maker, IAlarmStatus>;
    ASSERT_EQ(maker_ui::create(server->identity(), &outer, inner.put()), S_OK);
    com_ptr<ui::ICreateObjectProperties> maker;
    ASSERT_EQ(inner->QueryInterface(ui::IID_ICreateObjectProperties, maker.put_void()), S_OK);
    com_ptr<ui::IObjectProperties> properties;
    ASSERT_EQ(maker->CreateObjectProperties(nullptr, nullptr, properties.put()), S_OK);
    EXPECT_EQ(maker->CreateObjectProperties(nullptr, nullptr, nullptr), E_POINTER);
    // The interface pointer is known to come from a probe_properties, so the cast gives access to
    // its counters. It borrows the reference held by the com_ptr.
    auto* impl = static_cast<probe_properties*>(properties.get());

    EXPECT_EQ(properties->IsDirty(), S_FALSE);
    EXPECT_EQ(properties->Revert(), S_OK);
    EXPECT_EQ(impl->count, 6);
    // Dirtiness is set by the object itself, as a page would do after an edit. S_OK means dirty
    // and S_FALSE means unchanged, so FAILED or SUCCEEDED cannot tell the two apart.
    impl->set_dirty();
    EXPECT_EQ(properties->IsDirty(), S_OK);
    EXPECT_EQ(properties->Apply(), S_OK);
    EXPECT_EQ(impl->saved, 1);
    EXPECT_EQ(properties->IsDirty(), S_FALSE);

    HPROPSHEETPAGE pages[4] = {};
    struct pages_case {
        const char* what;
        UINT capacity;
        UINT fail_at;
        HRESULT hr;
        UINT count; // *count afterwards
        int created;
    };
    // In the second row 2 is less than 3, so nothing is created and the count stays at the
    // caller's 2. In the third row page 0 succeeds and page 1 fails, so two attempts are made,
    // page 2 is never tried, and the count has already become 3.
    const pages_case cases[] = {
        {"room for all", 4, 99, S_OK, 3, 3},
        {"too little room: no page made", 2, 99, E_UNEXPECTED, 2, 0},
        {"a page that cannot be made", 3, 1, E_FAIL /* the failure of that page */, 3, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        impl->created = 0;
        impl->fail_at = c.fail_at;
        UINT count = c.capacity;
        const HRESULT hr = properties->GetPages(&count, pages);
        // The HRESULT of a row is compared only when no page was made to fail. For the failing row
        // any error is accepted, so the value written in the table is not checked.
        if (c.fail_at == 99)
            EXPECT_EQ(hr, c.hr);
        else
            EXPECT_TRUE(FAILED(hr)); // the win32 error of the failed page
        EXPECT_EQ(count, c.count);
        EXPECT_EQ(impl->created, c.created);
    }

    // The server's own error has to come back through load and Revert unchanged.
    server->count_answer = E_ACCESSDENIED;
    EXPECT_EQ(properties->Revert(), E_ACCESSDENIED);
}

// A view whose window comes from its toolkit part's hook.
class probe_view : public CComObjectRootEx<CComSingleThreadModel>, public IViewImpl<probe_view> {
public:
    BEGIN_COM_MAP(probe_view)
    COM_INTERFACE_ENTRY(ui::IView)
    END_COM_MAP()

    DWORD window_style() { return WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN; }
    // Returns whatever handle the test has put in place and records the style it was asked for. A
    // null handle stands for a part that cannot make its window.
    HWND create_window(HWND, const RECT&, DWORD style) {
        asked_style = style;
        return made;
    }

    DWORD asked_style = 0;
    HWND made = nullptr;
};

// The notimpl base supplies the rest of the interface, so only the notifications the view may send
// need an answer here.
class probe_site : public CComObjectRootEx<CComSingleThreadModel>,
                   public krx::testing::notimpl<ui::IViewSite> {
public:
    BEGIN_COM_MAP(probe_site)
    COM_INTERFACE_ENTRY(ui::IViewSite)
    END_COM_MAP()

    HRESULT ViewGotFocus(IUnknown*) override { return S_OK; }
    HRESULT ViewLostFocus(IUnknown*) override { return S_OK; }
    HRESULT Navigate(IUnknown*) override { return S_OK; }
    HRESULT Notify(UINT, UINT) override { return S_OK; }
};

// Goes through the argument checks, a failed creation and then a successful one on the same view,
// which shows that a failure leaves the view usable.
TEST(ui_templates, a_view_gets_its_window_hidden_from_its_toolkit_part_and_keeps_the_site_meanwhile) {
    CComObject<probe_view>* view = nullptr;
    ASSERT_EQ(CComObject<probe_view>::CreateInstance(&view), S_OK);
    com_ptr<ui::IView> hold(view);
    CComObject<probe_site>* site = nullptr;
    ASSERT_EQ(CComObject<probe_site>::CreateInstance(&site), S_OK);
    com_ptr<ui::IViewSite> site_hold(site);
    const RECT place{0, 0, 100, 50};
    // Starts as a non-null dummy so that the failed Create can be seen to set it to null.
    HWND window = reinterpret_cast<HWND>(1);

    EXPECT_EQ(view->Create(nullptr, nullptr, &place, &window), E_POINTER);
    EXPECT_EQ(view->Create(site, nullptr, nullptr, &window), E_POINTER);
    EXPECT_EQ(view->Create(site, nullptr, &place, nullptr), E_POINTER);
    // The toolkit part cannot make the window: E_UNEXPECTED, and the site is let go.
    EXPECT_EQ(view->Create(site, nullptr, &place, &window), E_UNEXPECTED);
    EXPECT_EQ(window, nullptr);
    EXPECT_EQ(view->site(), nullptr);
    // window_style asks for WS_VISIBLE, yet the hook must not be given it: the view is created
    // hidden.
    EXPECT_EQ(view->asked_style, static_cast<DWORD>(WS_CHILD | WS_CLIPCHILDREN)); // never WS_VISIBLE

    WNDCLASSW window_class{};
    window_class.lpfnWndProc = DefWindowProcW;
    window_class.lpszClassName = u"probe view";
    ASSERT_NE(RegisterClassW(&window_class), 0);
    // A real window is needed because Destroy is later checked with IsWindow. As a message-only
    // window it never appears on a display.
    HWND real =
        CreateWindowExW(0, u"probe view", nullptr, 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
    ASSERT_NE(real, nullptr);
    view->made = real;
    ASSERT_EQ(view->Create(site, nullptr, &place, &window), S_OK);
    EXPECT_EQ(window, real);
    EXPECT_EQ(view->site(), site);
    HWND asked = nullptr;
    EXPECT_EQ(view->GetWindow(&asked), S_OK);
    EXPECT_EQ(asked, real);
    EXPECT_EQ(view->Destroy(), S_OK);
    EXPECT_FALSE(IsWindow(real));
    EXPECT_EQ(view->site(), nullptr);
    // Asking for the window after Destroy is not an error. It answers S_OK with a null handle.
    EXPECT_EQ(view->GetWindow(&asked), S_OK);
    EXPECT_EQ(asked, nullptr);
}

// A control with two commands, the second failing.
class commands : public CComObjectRootEx<CComSingleThreadModel>, public ui::ICommandableImpl<commands> {
public:
    BEGIN_COM_MAP(commands)
    COM_INTERFACE_ENTRY(ui::command::IInterface)
    END_COM_MAP()

    static std::span<const ui::command_row<commands>> command_table() {
        // The rows are static because the span returned only points at them. The first column is
        // the id given to Execute, the text also becomes the caption of a failure box, and the
        // 0x8001 and 0x8003 values are what QueryState and QueryText select by.
        static const ui::command_row<commands> rows[] = {
            {7, 100, u"Open", 0x8001, &commands::open},
            {9, 101, u"Apply", 0x8003, &commands::apply},
        };
        return rows;
    }

    void open(ui::IWindow*, ULONG count, IUnknown**) { ran.push_back("open(" + std::to_string(count) + ")"); }
    // Logs before throwing, so the journal proves that the command was started and that the
    // failure came from inside it.
    void apply(ui::IWindow*, ULONG, IUnknown**) {
        ran.push_back("apply");
        throw generic_error(u"the unit refused it");
    }

    journal ran;
};

// An owner window, or none.
class owner_window : public CComObjectRootEx<CComSingleThreadModel>, public ui::IWindow {
public:
    BEGIN_COM_MAP(owner_window)
    COM_INTERFACE_ENTRY(ui::IWindow)
    END_COM_MAP()

    HRESULT GetWindow(HWND* window) override {
        *window = handle;
        return S_OK;
    }
    HWND handle = nullptr;
};

// The fake backend collects message boxes and beeps instead of showing them, so that the way a
// failure is reported can be checked without a display.
TEST(ui_templates, commands_come_from_the_table_and_a_failing_one_is_shown_not_answered) {
    krx::ui::testing::fake_backend backend;
    CComObject<commands>* control = nullptr;
    ASSERT_EQ(CComObject<commands>::CreateInstance(&control), S_OK);
    com_ptr<ui::command::IInterface> hold(control);
    CComObject<owner_window>* owner = nullptr;
    ASSERT_EQ(CComObject<owner_window>::CreateInstance(&owner), S_OK);
    com_ptr<ui::IWindow> owner_hold(owner);
    // The number is never used as a real window. It is only passed on and compared with the owner
    // of the recorded box.
    owner->handle = reinterpret_cast<HWND>(0x42);

    ULONG count = 0;
    EXPECT_EQ(control->QueryState(0x8001, &count), S_OK);
    EXPECT_EQ(count, 2u);
    // Only 0x8003 contains bit 0x2, so one row remains where 0x8001 matched both.
    EXPECT_EQ(control->QueryState(0x2, &count), S_OK);
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(control->QueryState(0, nullptr), E_POINTER);
    ui::command::descriptor d[2] = {};
    d[0].reserved = 0x55;
    // Two rows match but there is room for one, so only the first in table order, id 7, is
    // written. The count stays what the caller passed in.
    count = 1;
    EXPECT_EQ(control->QueryText(0x8001, &count, d), S_OK);
    EXPECT_EQ(count, 1u); // the capacity
    EXPECT_EQ(d[0].id, 7u);
    EXPECT_EQ(d[0].flags, 0x8001u);
    EXPECT_EQ(d[0].reserved, 0x55u); // left as the caller set it
    EXPECT_EQ(control->QueryText(0x8001, nullptr, d), E_POINTER);

    IUnknown* none[1] = {nullptr};
    IUnknown* items[1] = {owner->GetUnknown()};
    struct execute_case {
        const char* what;
        ui::IWindow* owner;
        UINT id;
        ULONG count;
        IUnknown** items;
        HRESULT hr;
        journal ran;
        std::size_t boxes;
    };
    // A null item array is accepted as long as the count is 0. The failing command must stay the
    // last row, because its box is examined after the loop.
    const execute_case cases[] = {
        {"a command", owner, 7, 1, items, S_OK, {"open(1)"}, 0},
        {"no owner", nullptr, 7, 0, nullptr, E_POINTER, {}, 0},
        {"a count without items", owner, 7, 1, nullptr, E_POINTER, {}, 0},
        {"a null item", owner, 7, 1, none, E_POINTER, {}, 0},
        {"an id no row has", owner, 8, 0, nullptr, E_UNEXPECTED, {}, 0},
        {"a failing command is shown", owner, 9, 0, nullptr, S_OK, {"apply"}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        control->ran.clear();
        // Cleared for every row, so each expected number of boxes is for that call alone.
        backend.boxes.clear();
        EXPECT_EQ(control->Execute(c.owner, c.id, c.count, c.items), c.hr);
        EXPECT_EQ(control->ran, c.ran);
        ASSERT_EQ(backend.boxes.size(), c.boxes);
    }
    ASSERT_EQ(backend.boxes.size(), 1u);
    // The caption is built from the text of the row, and the message is the one carried by the
    // exception.
    EXPECT_EQ(backend.boxes[0].caption, u"Apply Failed!");
    EXPECT_EQ(backend.boxes[0].text, u"the unit refused it");
    EXPECT_EQ(backend.boxes[0].owner, reinterpret_cast<HWND>(0x42));
    EXPECT_EQ(backend.boxes[0].type & MB_ICONERROR, MB_ICONERROR);

    EXPECT_TRUE(backend.beeps.empty());

    // Without a window there is no box either: a warning beep, and still S_OK.
    owner->handle = nullptr;
    backend.boxes.clear();
    EXPECT_EQ(control->Execute(owner, 9, 0, nullptr), S_OK);
    EXPECT_TRUE(backend.boxes.empty());
    EXPECT_EQ(backend.beeps, (std::vector<UINT>{MB_ICONWARNING}));
}

// Names and icons from the resources of the deliverable that compiles the templates.
class resource_names : public CComObjectRootEx<CComSingleThreadModel>,
                       public IInformationImpl<resource_names> {
public:
    BEGIN_COM_MAP(resource_names)
    COM_INTERFACE_ENTRY(ui::IInformation)
    END_COM_MAP()

    void query_name(bool alternative, WCHAR* buffer, UINT length) {
        // Writes straight into the caller's buffer. A string that is missing is reported as an
        // error by load_string, so there is no result to test here.
        load_string(alternative ? 2 : 1, buffer, length);
    }
    void query_description(bool, WCHAR* buffer, UINT length) { load_string(3, buffer, length); }
    HICON query_icon(DWORD, int cx, int cy) { return load_icon(100, cx, cy); }
};

// The test depends on what the resources lack as well as on what they hold: strings 1 and 2 must
// exist, while string 3 and icon 100 must not. Adding either of those would break the last two
// checks.
TEST(ui_templates, names_and_icons_come_from_the_deliverables_own_resources) {
    CComObject<resource_names>* names = nullptr;
    ASSERT_EQ(CComObject<resource_names>::CreateInstance(&names), S_OK);
    com_ptr<ui::IInformation> hold(names);
    WCHAR text[64];
    ASSERT_EQ(names->QueryName(0, text, 64), S_OK);
    EXPECT_EQ(std::u16string(text), u"Probe");
    ASSERT_EQ(names->QueryName(0x80000000, text, 64), S_OK);
    EXPECT_EQ(std::u16string(text), u"Probe, the other wording");
    // A string or an icon the module does not have: its Win32 error.
    EXPECT_EQ(names->QueryName(1, text, 64), HRESULT_FROM_WIN32(ERROR_RESOURCE_NAME_NOT_FOUND));
    HICON icon = nullptr;
    EXPECT_EQ(names->QueryIcon(0, 16, 16, &icon), HRESULT_FROM_WIN32(ERROR_RESOURCE_NAME_NOT_FOUND));
}

} // namespace
