// The manager's, containers', groups' and power strips' UIs as panekit gets them from the plug-in's class
// table, over fake redundancy objects, the fake backend playing the user: the table, names re-read at most
// once a second on the test clock, the strip's columns and its alarm count relayed from a server thread,
// the menus by kind, each command with its question, dialog and error box, and the strip's page.
#include "sparehold_fakes.h"

#include <panekit/panekit.h>
#include <panekit/testing/sheet.h>

#include <krx/platform/test_clock.h>
#include <krx/ui/backend.h>
#include <krx/ui/resources.h>
#include <krx/ui/testing/fake_backend.h>
#include <krx/ui/testing/pump.h>
#include <win/commctrl.h>
#include <win/prsht.h>
#include <win/registry.h>
#include <win/winuser.h>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace sparehold_testing;
using namespace std::chrono_literals;

constexpr int IDC_NAME = 201, IDC_READ_COMMUNITY = 202, IDC_ADDRESS = 203, IDC_WRITE_COMMUNITY = 204,
              IDC_TYPE = 205;

// A separator is written as {u"-", 0}, so an expected menu can be spelled out as a plain list.
struct item {
    std::u16string text;
    UINT id;
    bool checked = false;
    bool operator==(const item&) const = default;
};

std::vector<item> items_of(HMENU menu) {
    std::vector<item> all;
    for (int i = 0; i < GetMenuItemCount(menu); ++i) {
        WCHAR text[64] = {};
        // Items are addressed by position because a separator has no id of its own to be found by.
        GetMenuStringW(menu, static_cast<UINT>(i), text, 64, MF_BYPOSITION);
        const UINT state = GetMenuState(menu, static_cast<UINT>(i), MF_BYPOSITION);
        // Text and id of a separator are replaced by fixed values, so the comparison does not
        // depend on what the menu returns for them.
        all.push_back({(state & MF_SEPARATOR) ? u"-" : text,
                       (state & MF_SEPARATOR) ? 0u : GetMenuItemID(menu, i), (state & MF_CHECKED) != 0});
    }
    return all;
}

HRESULT start_panekit() {
    // The static runs InitPanekit once for the process. Every later test gets the first result
    // again, so a failed start fails them all.
    static const HRESULT started = InitPanekit();
    return started;
}

class sparehold_console_uis : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure in SetUp keeps the test body from running, so no test goes on with a
        // plug-in that did not load.
        ASSERT_NE(plugin().module, nullptr) << KRX_SPAREHOLD_CONSOLE;
        ASSERT_EQ(start_panekit(), S_OK);
    }

    std::unique_ptr<part> make(const CLSID& clsid, IUnknown* object) {
        auto made = std::make_unique<part>(plugin(), clsid, object);
        // An ASSERT is not possible in a function that returns a value, so a failed creation is
        // noted and the part is returned all the same.
        EXPECT_EQ(made->made, S_OK);
        return made;
    }
    std::unique_ptr<part> make_manager() {
        return make(CLSID_CManager, static_cast<IRedundancyManager*>(manager.get()));
    }
    std::unique_ptr<part> make_container() {
        // The cast names the interface because fake_container reaches IUnknown by two paths.
        return make(CLSID_CContainer, static_cast<IRedundancyContainer*>(container.get()));
    }
    std::unique_ptr<part> make_group() {
        return make(CLSID_CGroup, static_cast<IRedundancyGroup*>(group.get()));
    }
    std::unique_ptr<part> make_strip() {
        return make(CLSID_CStrip, static_cast<IRedundancyStrip*>(strip.get()));
    }

    // Returns only what the UI added to the menu. Ids are offered from 100 to 120, and expected is
    // the result QueryMenu should give for the kind.
    std::vector<item> menu(part& p, DWORD kind, std::vector<IUnknown*> selected, HRESULT expected = S_OK) {
        MENUCONTEXT context{kind, window.get(), static_cast<DWORD>(selected.size()), selected.data()};
        HMENU popup = CreatePopupMenu();
        // An item is already in the menu, so a UI that ignored the insert position would put its
        // own items ahead of it.
        InsertMenuW(popup, 0, MF_BYPOSITION, 7, u"Before");
        UINT position = 1;
        EXPECT_EQ(p.as<ui::IMenu2>()->QueryMenu(&context, popup, &position, 100, 120), expected) << kind;
        std::vector<item> all = items_of(popup);
        // The position must have moved by exactly the items inserted. Three added after "Before"
        // take it from 1 to 4, the size of the menu; a refused kind must leave it at 1.
        EXPECT_EQ(position, all.size());
        DestroyMenu(popup);
        all.erase(all.begin());
        return all;
    }

    // The offset is the item's id less 100. What it means depends on kind: for a manager, offset 0
    // is "Enabled" in kind 0 and "Delete" in kind 1.
    HRESULT run(part& p, DWORD kind, UINT offset, std::vector<IUnknown*> selected = {}) {
        MENUCONTEXT context{kind, window.get(), static_cast<DWORD>(selected.size()), selected.data()};
        return p.as<ui::IMenu2>()->ExecuteCommand(&context, offset);
    }

    // The user's part in the next name dialog: its caption and preset checked, name typed, then OK; or
    // Cancel without a name.
    void answer_name(const std::u16string& caption, const std::u16string& preset,
                     const std::u16string* name) {
        // Caption and preset are copied into the hook, but name is kept as a pointer, so the
        // string must live until the command has run. The hook stays in place until another
        // replaces it.
        ui.on_modal = [this, caption, preset, name](HWND dialog) {
            EXPECT_EQ(ui.text(dialog), caption);
            EXPECT_EQ(ui.text(dialog, IDC_NAME), preset);
            if (!name) {
                ui.click(dialog, IDCANCEL);
                return;
            }
            ui.type(dialog, IDC_NAME, *name);
            ui.click(dialog, IDOK);
        };
    }

    // Parts are locals of the tests and let go of the fakes first; the fixture's members then go
    // in reverse order, with the clock last.
    krx::platform::test_clock clock;
    krx::ui::testing::fake_backend ui;
    com_ptr<owner_window> window = make_object<owner_window>();
    com_ptr<fake_manager> manager = make_object<fake_manager>();
    com_ptr<fake_container> container = make_object<fake_container>();
    com_ptr<fake_group> group = make_object<fake_group>();
    com_ptr<fake_strip> strip = make_object<fake_strip>();
};

// Goes through the plug-in's own enumerator, then tries each row's UI on an object of the wrong
// kind.
TEST_F(sparehold_console_uis, the_class_table_has_four_rows_and_refuses_objects_without_their_interface) {
    com_ptr<IEnumCLASSUI> rows;
    ASSERT_EQ(plugin().enum_classes(rows.put()), S_OK);
    CLASSUI row[5] = {};
    ULONG fetched = 0;
    // Five rows are asked for so that S_FALSE proves there is no fifth; asking for four would give
    // S_OK even if more followed.
    EXPECT_EQ(rows->Next(5, row, &fetched), S_FALSE);
    ASSERT_EQ(fetched, 4u);
    const CLSID order[] = {CLSID_CStrip, CLSID_CGroup, CLSID_CManager, CLSID_CContainer};
    for (ULONG i = 0; i < 4; ++i) {
        EXPECT_TRUE(IsEqualGUID(row[i].clsid, order[i])) << i;
        EXPECT_EQ(row[i].class_ui, nullptr) << i;
        ASSERT_NE(row[i].instance_ui, nullptr) << i;
        // A manager is none of the others' objects, a container not a manager.
        part refused;
        // Row 2 is the manager's and gets a container; the other three get a manager. Each row
        // thus sees an object that lacks the interface it needs.
        IUnknown* other = i == 2 ? static_cast<IUnknown*>(static_cast<IRedundancyContainer*>(container.get()))
                                 : static_cast<IUnknown*>(static_cast<IRedundancyManager*>(manager.get()));
        EXPECT_EQ(refused.make(row[i].instance_ui, other), E_NOINTERFACE) << i;
        EXPECT_FALSE(refused.inner) << i;
    }
    // A clone keeps its position.
    ASSERT_EQ(rows->Reset(), S_OK);
    ASSERT_EQ(rows->Skip(2), S_OK);
    // Two of four rows are left after the first Skip, so skipping three falls short and answers
    // S_FALSE.
    EXPECT_EQ(rows->Skip(3), S_FALSE);
    ASSERT_EQ(rows->Reset(), S_OK);
    ASSERT_EQ(rows->Skip(2), S_OK);
    com_ptr<IEnumCLASSUI> clone;
    ASSERT_EQ(rows->Clone(clone.put()), S_OK);
    CLASSUI third{};
    // Taken from the clone after two skipped rows, so the third row must come out. The fetched
    // count may be null because only one row is asked for.
    ASSERT_EQ(clone->Next(1, &third, nullptr), S_OK);
    EXPECT_TRUE(IsEqualGUID(third.clsid, CLSID_CManager));
}

TEST_F(sparehold_console_uis, names_are_read_at_most_once_a_second_and_at_once_on_refresh) {
    auto m = make_manager();
    // The fake manager's own name is "unnamed", so this text comes from the plug-in and not from
    // the service.
    EXPECT_EQ(name_of(m->information().get(), 0), u"Redundancy Manager");
    EXPECT_EQ(name_of(m->information().get(), 0x80000000u), u"Redundancy Manager");
    EXPECT_EQ(name_of(m->information().get(), 1), u"Manages N for N redundancy for supported devices.");
    EXPECT_EQ(name_of(m->information().get(), 2, E_NOTIMPL), u"");
    com_ptr<ui::IUIObject> none;
    // With a fixed name there is nothing to read again, and the manager's UI offers no Refresh.
    EXPECT_EQ(m->inner->QueryInterface(ui::IID_IUIObject, none.put_void()), E_NOINTERFACE);

    // Lets one loop serve three kinds. The read counter is a separate pointer because a strip's
    // name arrives with GetInfo, counted in info_reads, and the others' with GetName.
    struct subject {
        const char* what;
        CLSID clsid;
        IUnknown* object;
        named* state;
        const int* reads;
    } subjects[] = {
        {"container", CLSID_CContainer, static_cast<IRedundancyContainer*>(container.get()), container.get(),
         &container->name_reads},
        {"group", CLSID_CGroup, static_cast<IRedundancyGroup*>(group.get()), group.get(), &group->name_reads},
        {"strip", CLSID_CStrip, static_cast<IRedundancyStrip*>(strip.get()), strip.get(), &strip->info_reads},
    };
    for (const subject& s : subjects) {
        SCOPED_TRACE(s.what);
        s.state->name = u"Alpha";
        auto p = make(s.clsid, s.object);
        auto info = p->information();
        const int before = *s.reads;
        EXPECT_EQ(name_of(info.get(), 0), u"Alpha");
        EXPECT_EQ(*s.reads, before + 1);
        s.state->name = u"Beta";
        // The object is already called Beta, but no time has passed on the clock, so the kept name
        // is given and the counter stands still.
        EXPECT_EQ(name_of(info.get(), 0x80000000u), u"Alpha");
        EXPECT_EQ(*s.reads, before + 1);
        // One millisecond past the second, so the next name has to be read from the object.
        clock.advance(1001ms);
        EXPECT_EQ(name_of(info.get(), 0), u"Beta");
        EXPECT_EQ(*s.reads, before + 2);
        s.state->name = u"Gamma";
        // Refresh reads without regard to the clock, which has not moved since the last read.
        EXPECT_EQ(p->as<ui::IUIObject>()->Refresh(), S_OK);
        EXPECT_EQ(*s.reads, before + 3);
        // A buffer of 4 holds three characters and the terminator. The name is cut to "Gam" and
        // the call still succeeds.
        EXPECT_EQ(name_of(info.get(), 0, S_OK, 4), u"Gam");
        // A missing name, a refused read that the next name asks again.
        s.state->null_name = true;
        EXPECT_EQ(p->as<ui::IUIObject>()->Refresh(), S_OK);
        // A null name is no failure: the read succeeds and the UI shows a placeholder of its own.
        EXPECT_EQ(name_of(info.get(), 0), u"unnammed");
        s.state->name_answer = E_ACCESSDENIED;
        EXPECT_EQ(p->as<ui::IUIObject>()->Refresh(), E_ACCESSDENIED);
        // The name kept from before is not handed out after a refused read; the caller gets the
        // refusal.
        name_of(info.get(), 0, E_ACCESSDENIED);
        s.state->name_answer = S_OK;
        s.state->null_name = false;
        // The clock has not moved since the refusal, so this passes only if a failed read does not
        // count towards the one-second limit.
        EXPECT_EQ(name_of(info.get(), 0), u"Gamma") << "a failed read is not a fresh one";
        EXPECT_EQ(name_of(info.get(), 1), u"Manages N for N redundancy for supported devices.");
        EXPECT_EQ(name_of(info.get(), 2, E_NOTIMPL), u"");
        EXPECT_EQ(name_of(info.get(), 3, E_UNEXPECTED), u"");
    }

    // Every class has its icon at both sizes; flags bit 0 is not answered.
    for (auto* p : {m.get(), make_container().release(), make_group().release(), make_strip().release()}) {
        // The three new parts were released into bare pointers and are owned again here, so each
        // is freed at the end of its round. The manager's part still belongs to m, hence the null.
        std::unique_ptr<part> owned(p == m.get() ? nullptr : p);
        auto info = p->information();
        for (int size : {16, 32}) {
            HICON icon = nullptr;
            EXPECT_EQ(info->QueryIcon(0, size, size, &icon), S_OK);
            EXPECT_NE(icon, nullptr);
        }
        HICON icon = nullptr;
        EXPECT_EQ(info->QueryIcon(1, 16, 16, &icon), E_NOTIMPL);
    }
}

// Reads the header when name is true and the cell otherwise. The buffer starts zeroed, so a
// failing call that writes nothing gives an empty string.
std::u16string column(ui::IItemStatus* status, ULONG index, bool name = false, HRESULT expected = S_OK) {
    WCHAR text[64] = {};
    EXPECT_EQ(name ? status->GetColumnName(index, text, 64) : status->GetColumnText(index, text, 64),
              expected);
    return text;
}

TEST_F(sparehold_console_uis, a_strip_shows_its_outlets_and_communities_with_the_write_community_masked) {
    // Different numbers for outlets and alarms, so a mix-up of the first column with the status
    // would show.
    strip->count = 24;
    strip->alarm_count = 1;
    auto p = make_strip();
    auto status = p->as<ui::IItemStatus>();
    ULONG count = 0;
    EXPECT_EQ(status->GetColumnCount(&count), S_OK);
    EXPECT_EQ(count, 3u);
    EXPECT_EQ(column(status.get(), 0, true), u"Ports");
    EXPECT_EQ(column(status.get(), 1, true), u"Read Community");
    EXPECT_EQ(column(status.get(), 2, true), u"Write Community");
    // Nothing read yet: no re-read for the columns.
    EXPECT_EQ(column(status.get(), 0), u"0");
    EXPECT_EQ(column(status.get(), 1), u"");
    EXPECT_EQ(column(status.get(), 2), u"");
    // Asking for names and texts alone must not reach the strip; the values appear only after a
    // Refresh.
    EXPECT_EQ(strip->info_reads, 0);

    EXPECT_EQ(p->as<ui::IUIObject>()->Refresh(), S_OK);
    EXPECT_EQ(column(status.get(), 0), u"24");
    EXPECT_EQ(column(status.get(), 1), u"public");
    // Eight marks for the seven letters of "private", so the mask does not follow the length of
    // the community.
    EXPECT_EQ(column(status.get(), 2), u"********");
    LONG value = 0;
    EXPECT_EQ(status->GetStatus(&value), S_OK);
    // The status of a strip is its alarm count, here the 1 that GetInfo reported.
    EXPECT_EQ(value, 1);
    // A valid column without a numeric value answers S_FALSE, while index 3, past the last of
    // three columns, is an invalid argument.
    EXPECT_EQ(status->GetColumnValue(0, &value), S_FALSE);
    EXPECT_EQ(status->GetColumnValue(3, &value), E_INVALIDARG);
    column(status.get(), 3, false, E_INVALIDARG);
    column(status.get(), 3, true, E_INVALIDARG);
    EXPECT_EQ(status->GetColumnText(0, nullptr, 4), E_POINTER);

    // An empty write community shows nothing; a strip that lists no outlets fails the read and is zeroed.
    strip->settings.write = u"";
    EXPECT_EQ(p->as<ui::IUIObject>()->Refresh(), S_OK);
    // The mask stands only for a community that is set, so a user can tell an empty one from a
    // hidden one.
    EXPECT_EQ(column(status.get(), 2), u"");
    strip->list_answer = E_ACCESSDENIED;
    EXPECT_EQ(p->as<ui::IUIObject>()->Refresh(), E_ACCESSDENIED);
    // The count falls back from 24 to 0: after a failed read the old values are not left showing
    // as if they were current.
    EXPECT_EQ(column(status.get(), 0), u"0");
}

TEST_F(sparehold_console_uis, the_alarm_count_reaches_every_listener_on_this_thread_while_somebody_listens) {
    auto p = make_strip();
    // The UI exists but has not subscribed; it does so only with its own first listener.
    EXPECT_EQ(strip->listeners(), 0u) << "no server sink while nobody listens";
    com_ptr<IConnectionPoint> point;
    ASSERT_EQ(p->as<IConnectionPointContainer>()->FindConnectionPoint(ui::IID_IItemStatusEvents, point.put()),
              S_OK);
    auto first = make_object<status_sink>();
    auto second = make_object<status_sink>();
    DWORD a = 0, b = 0;
    ASSERT_EQ(point->Advise(static_cast<ui::IItemStatusEvents*>(first.get()), &a), S_OK);
    EXPECT_EQ(strip->listeners(), 1u);
    ASSERT_EQ(point->Advise(static_cast<ui::IItemStatusEvents*>(second.get()), &b), S_OK);
    EXPECT_EQ(strip->listeners(), 1u) << "one server sink for every console sink";
    auto not_a_sink = make_object<owner_window>();
    DWORD c = 0;
    // The object offers no IItemStatusEvents, so it is turned away, and no cookie is there to be
    // given back.
    EXPECT_EQ(point->Advise(static_cast<ui::IWindow*>(not_a_sink.get()), &c), CONNECT_E_CANNOTCONNECT);

    const std::thread::id ui_thread = std::this_thread::get_id();
    // The alarm is raised and the thread joined before anything is checked, so the test never
    // reads the sinks while the server thread is running.
    std::thread server([&] { strip->alarm(3); });
    server.join();
    EXPECT_TRUE(first->statuses.empty()) << "events reach the console only on its own thread";
    // The relayed event waits until this thread pumps messages. The loop waits for the second
    // sink, and the first is then checked to have had the same single event.
    ASSERT_TRUE(krx::ui::testing::pump_until([&] { return second->statuses.size() == 1; }));
    EXPECT_EQ(std::this_thread::get_id(), ui_thread);
    EXPECT_EQ(first->statuses, std::vector<LONG>{3});
    // The source is the service's strip and not the UI object. The pointer is compared through the
    // same interface the fake passes.
    EXPECT_EQ(first->sources.front(), static_cast<IUnknown*>(static_cast<IRedundancyStrip*>(strip.get())));
    LONG value = 0;
    EXPECT_EQ(p->as<ui::IItemStatus>()->GetStatus(&value), S_OK);
    // The fake's alarm_count is still 0, so the 3 can only have come from the event.
    EXPECT_EQ(value, 3);
    EXPECT_EQ(strip->info_reads, 0) << "no re-read for an alarm";

    EXPECT_EQ(point->Unadvise(a), S_OK);
    EXPECT_EQ(strip->listeners(), 1u);
    EXPECT_EQ(point->Unadvise(b), S_OK);
    // The subscription at the strip lasts from the first listener to the last: with two sinks it
    // survives one Unadvise and ends with the second.
    EXPECT_EQ(strip->listeners(), 0u) << "the last client takes the server sink away";
    // The cookie was used up by the call before, so using it again must fail and not disturb the
    // count of listeners.
    EXPECT_EQ(point->Unadvise(b), CONNECT_E_NOCONNECTION);
}

// Runs the same checks on both kinds, since their views are expected to behave alike, and ends
// with a container, which has none.
TEST_F(sparehold_console_uis, groups_and_strips_have_one_view_their_outlet_list) {
    auto g = make_group();
    auto s = make_strip();
    for (part* p : {g.get(), s.get()}) {
        auto viewable = p->as<ui::IViewable>();
        ULONG count = 0;
        EXPECT_EQ(viewable->GetViewCount(&count), S_OK);
        EXPECT_EQ(count, 1u);
        EXPECT_EQ(viewable->GetViewCount(nullptr), E_NOTIMPL);
        com_ptr<ui::IView> view;
        // Index 0 is the only view. The out pointer must stay null after the refusal, because the
        // same variable receives the real view below.
        EXPECT_EQ(viewable->CreateView(1, ui::IID_IView, view.put_void()), E_UNEXPECTED);
        EXPECT_FALSE(view);
        EXPECT_EQ(viewable->CreateView(0, ui::IID_IView, nullptr), E_POINTER);
        ASSERT_EQ(viewable->CreateView(0, ui::IID_IView, view.put_void()), S_OK);
        com_ptr<IPersistStream> persist;
        EXPECT_EQ(view->QueryInterface(IID_IPersistStream, persist.put_void()), S_OK);
        void* info = nullptr;
        EXPECT_EQ(viewable->GetViewInfo(0, 1, &info), E_UNEXPECTED);
        EXPECT_EQ(viewable->GetViewInfo(0, 0, &info), E_NOTIMPL);
    }
    com_ptr<ui::IViewable> none;
    auto c = make_container();
    EXPECT_EQ(c->inner->QueryInterface(ui::IID_IViewable, none.put_void()), E_NOINTERFACE);
}

TEST_F(sparehold_console_uis, menus_by_kind) {
    auto m = make_manager();
    auto c = make_container();
    auto g = make_group();
    IUnknown* other = static_cast<IRedundancyContainer*>(container.get());
    manager->enabled = true;
    // The separator uses up no id, so "Create Container" follows "Enabled" with 101.
    EXPECT_EQ(menu(*m, 0, {}),
              (std::vector<item>{{u"Enabled", 100, true}, {u"-", 0}, {u"Create Container", 101}}));
    manager->enabled = false;
    EXPECT_EQ(menu(*m, 0, {})[0], (item{u"Enabled", 100, true})) << "read at most once a second";
    // Two menus have been built and the service asked once; the second showed the old check mark
    // although the flag had changed.
    EXPECT_EQ(manager->enabled_reads, 1);
    clock.advance(1001ms);
    EXPECT_EQ(menu(*m, 0, {})[0], (item{u"Enabled", 100, false}));
    // Kind 1 is the menu for a selected child. "Delete" has id 100 here, the id "Enabled" has in
    // kind 0, so a command means nothing without its kind.
    EXPECT_EQ(menu(*m, 1, {other}), (std::vector<item>{{u"Delete", 100}}));
    // The ids do not follow the order on screen: "Rename" comes last but is offset 0, and the
    // creating commands are offsets 1 to 3.
    EXPECT_EQ(menu(*c, 0, {}), (std::vector<item>{{u"Create Group", 101},
                                                  {u"Create Strip", 102},
                                                  {u"Create Container", 103},
                                                  {u"-", 0},
                                                  {u"Rename", 100}}));
    EXPECT_EQ(menu(*c, 1, {other}), (std::vector<item>{{u"Delete", 100}}));
    EXPECT_EQ(menu(*g, 0, {}), (std::vector<item>{{u"Rename", 100}}));
    // A group has nothing to offer for a selected child: the menu is empty yet succeeds, and
    // running a command there is not implemented.
    EXPECT_EQ(menu(*g, 1, {other}), std::vector<item>{});
    EXPECT_EQ(run(*g, 1, 0, {other}), E_NOTIMPL);
    for (part* p : {m.get(), c.get(), g.get()}) {
        // These kinds are known but unused, so the menu stays empty without an error. The kinds in
        // the next loop are refused outright, for the menu and for the command.
        for (DWORD kind : {4u, 5u, 6u}) {
            EXPECT_EQ(menu(*p, kind, {}), std::vector<item>{}) << kind;
            EXPECT_EQ(run(*p, kind, 0), E_NOTIMPL) << kind;
        }
        for (DWORD kind : {2u, 3u, 7u}) {
            menu(*p, kind, {}, E_UNEXPECTED);
            EXPECT_EQ(run(*p, kind, 0), E_UNEXPECTED) << kind;
        }
        EXPECT_EQ(p->as<ui::IMenu2>()->ExecuteCommand(nullptr, 0), E_POINTER);
        // An id without a command does nothing.
        EXPECT_EQ(run(*p, 0, 9), S_OK);
    }
    com_ptr<ui::IMenu2> no_menu;
    auto s = make_strip();
    // A strip brings no menu of its own; it is deleted through its container's kind 1 menu.
    EXPECT_EQ(s->inner->QueryInterface(ui::IID_IMenu2, no_menu.put_void()), E_NOINTERFACE);
    // Covers all the calls above: neither building menus nor the refused commands may bother the
    // user.
    EXPECT_TRUE(ui.boxes.empty());
    EXPECT_TRUE(ui.dialogs().empty());
}

TEST_F(sparehold_console_uis, switching_the_service_off_asks_first_and_on_does_not) {
    auto m = make_manager();
    manager->enabled = true;
    // Building the menu makes the UI read the flag, so the command that follows knows the service
    // is on.
    menu(*m, 0, {});
    ui.box_answers = {IDNO};
    EXPECT_EQ(run(*m, 0, 0), S_OK);
    ASSERT_EQ(ui.boxes.size(), 1u);
    EXPECT_EQ(ui.boxes[0].text, u"Are you sure you want to disable the Device Redundancy Service?");
    EXPECT_EQ(ui.boxes[0].caption, u"Confirm");
    EXPECT_EQ(ui.boxes[0].type, static_cast<UINT>(MB_ICONQUESTION | MB_YESNO));
    EXPECT_TRUE(manager->set.empty()) << "No calls nothing";
    ui.box_answers = {IDYES};
    // Only now does the service get a call, and the request is false since the flag was on.
    EXPECT_EQ(run(*m, 0, 0), S_OK);
    EXPECT_EQ(manager->set, std::vector<bool>{false});
    // No menu was built and no time passed in between, so the UI must have updated its own flag
    // after the accepted call. It now asks for true.
    EXPECT_EQ(run(*m, 0, 0), S_OK);
    EXPECT_EQ(manager->set, (std::vector<bool>{false, true}));
    EXPECT_EQ(ui.boxes.size(), 2u) << "switching on asks nothing";
    // A refusal shows under its caption and leaves the flag.
    manager->answer = E_FAIL;
    ui.box_answers = {IDYES};
    // The command still answers S_OK when the service refuses, because the user has been told by
    // the box.
    EXPECT_EQ(run(*m, 0, 0), S_OK);
    // One question answered No, one answered Yes, then the third question and its error box, which
    // has index 3.
    ASSERT_EQ(ui.boxes.size(), 4u);
    EXPECT_EQ(ui.boxes[3].caption, u"Global Enable Failed");
    EXPECT_EQ(ui.boxes[3].text, u"The service refused.");
    EXPECT_EQ(ui.boxes[3].type, static_cast<UINT>(MB_ICONERROR));
    EXPECT_EQ(ui.boxes[3].owner, window->handle);
    ui.box_answers = {IDYES};
    // Seeing the question again proves the flag: had the refused call turned it off, this would be
    // a switch-on and ask nothing.
    EXPECT_EQ(run(*m, 0, 0), S_OK);
    EXPECT_EQ(ui.boxes[4].caption, u"Confirm") << "the flag stayed on";
}

TEST_F(sparehold_console_uis, create_commands_take_the_typed_name_and_cancel_creates_nothing) {
    auto m = make_manager();
    auto c = make_container();
    const std::u16string typed = u"Rack A";
    // Longer than the dialog's result may be; the request logged below is cut to 259 characters.
    const std::u16string long_name(300, u'x');
    const std::u16string title = u"Create New Redundancy Group";

    answer_name(title, u"", &typed);
    EXPECT_EQ(run(*m, 0, 1), S_OK);
    answer_name(title, u"", nullptr);
    // Cancel is an ordinary end of the command, so the answer is S_OK and no box appears.
    EXPECT_EQ(run(*m, 0, 1), S_OK);
    answer_name(title, u"", &long_name);
    EXPECT_EQ(run(*m, 0, 1), S_OK);
    // Three commands and two entries: the cancelled one in the middle has reached nobody.
    EXPECT_EQ(manager->containers, (std::vector<std::u16string>{typed, std::u16string(259, u'x')}));

    answer_name(title, u"", &typed);
    EXPECT_EQ(run(*c, 0, 1), S_OK);
    answer_name(title, u"", nullptr);
    EXPECT_EQ(run(*c, 0, 1), S_OK);
    EXPECT_EQ(container->groups, std::vector<std::u16string>{typed});
    answer_name(title, u"", &typed);
    EXPECT_EQ(run(*c, 0, 3), S_OK);
    EXPECT_EQ(container->containers, std::vector<std::u16string>{typed})
        << "a container, under the group's title";
    EXPECT_TRUE(ui.boxes.empty());

    const struct {
        part* p;
        UINT offset;
        const char16_t* caption;
    } failing[] = {{m.get(), 1, u"Create Container Failed"},
                   {c.get(), 1, u"Create Group Failed"},
                   {c.get(), 3, u"Create Container Failed"}};
    // Both fakes refuse from here on, so each row of the table ends in exactly one error box under
    // its own caption.
    manager->answer = container->answer = E_FAIL;
    for (const auto& f : failing) {
        answer_name(title, u"", &typed);
        // The backend keeps adding to its list of boxes, so it is emptied to let index 0 be this
        // command's box.
        ui.boxes.clear();
        EXPECT_EQ(run(*f.p, 0, f.offset), S_OK);
        ASSERT_EQ(ui.boxes.size(), 1u);
        EXPECT_EQ(ui.boxes[0].caption, f.caption);
        EXPECT_EQ(ui.boxes[0].text, u"The service refused.");
    }
}

// The plug-in's settings of new strips; none when a value is null.
void set_default_communities(const char16_t* read, const char16_t* write) {
    HKEY key = nullptr;
    // Creates the key or opens the existing one, so the helper works whether or not it has run
    // before.
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Tarnwick\\KRX\\3.0\\Sparehold.ui", 0, nullptr,
                              0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    const std::pair<const char16_t*, const char16_t*> values[] = {{u"NewStripReadCommunity", read},
                                                                  {u"NewStripWriteCommunity", write}};
    for (const auto& [name, value] : values) {
        if (!value) {
            // Deletes the value and does not write an empty one, which is how a test gets the case
            // of no setting at all.
            RegDeleteValueW(key, name);
            continue;
        }
        const std::u16string text(value);
        // The size is in bytes and includes the terminator: "watch" is passed as 12 bytes.
        RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                       static_cast<DWORD>((text.size() + 1) * sizeof(WCHAR)));
    }
    RegCloseKey(key);
}

TEST_F(sparehold_console_uis, a_new_strip_opens_with_the_defaults_and_takes_what_was_typed) {
    auto c = make_container();
    struct shown {
        std::u16string caption, name, address, read, write;
        int type;
        std::vector<std::u16string> types;
    };
    // The controls can be read only while the dialog is open, so the hook copies everything out
    // and the checks follow after the command.
    std::vector<shown> seen;
    auto look = [&](HWND dialog) {
        seen.push_back({ui.text(dialog), ui.text(dialog, IDC_NAME), ui.text(dialog, IDC_ADDRESS),
                        ui.text(dialog, IDC_READ_COMMUNITY), ui.text(dialog, IDC_WRITE_COMMUNITY),
                        ui.selection(dialog, IDC_TYPE), ui.items(dialog, IDC_TYPE)});
    };

    // Registry values outlive a fixture, so they are removed before the first look and again once
    // the second case is done.
    set_default_communities(nullptr, nullptr);
    ui.on_modal = [&](HWND dialog) {
        look(dialog);
        ui.click(dialog, IDCANCEL);
    };
    EXPECT_EQ(run(*c, 0, 2), S_OK);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].caption, u"New Power Strip");
    // With no settings stored, name, address and type come from the plug-in and both communities
    // start empty.
    EXPECT_EQ(seen[0].name, u"unnamed");
    EXPECT_EQ(seen[0].address, u"0.0.0.0");
    EXPECT_EQ(seen[0].type, 0);
    EXPECT_EQ(seen[0].types, (std::vector<std::u16string>{u"Unknown", u"Sentry3", u"APC"}));
    EXPECT_EQ(seen[0].read, u"");
    EXPECT_EQ(seen[0].write, u"");
    EXPECT_TRUE(container->strips.empty());

    set_default_communities(u"watch", u"switch");
    // The read community is left alone, so the stored "watch" has to arrive in the request, while
    // the typed "secret" replaces the stored "switch".
    ui.on_modal = [&](HWND dialog) {
        look(dialog);
        ui.type(dialog, IDC_NAME, u"Strip 7");
        ui.choose(dialog, IDC_TYPE, 2);
        ui.type(dialog, IDC_ADDRESS, u"10.1.2.3");
        ui.type(dialog, IDC_WRITE_COMMUNITY, u"secret");
        ui.click(dialog, IDOK);
    };
    EXPECT_EQ(run(*c, 0, 2), S_OK);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[1].read, u"watch");
    EXPECT_EQ(seen[1].write, u"switch");
    EXPECT_EQ(container->strips,
              (std::vector<fake_container::strip_made>{{2, u"Strip 7", u"watch", u"secret", 0x0A010203}}));
    set_default_communities(nullptr, nullptr);

    // A failed creation shows under the group's caption, as the service's refusal.
    container->answer = E_FAIL;
    // OK without any typing: the dialog's own defaults are enough for the request to reach the
    // service and be refused.
    ui.on_modal = [&](HWND dialog) { ui.click(dialog, IDOK); };
    EXPECT_EQ(run(*c, 0, 2), S_OK);
    ASSERT_EQ(ui.boxes.size(), 1u);
    EXPECT_EQ(ui.boxes[0].caption, u"Create Group Failed");
    EXPECT_EQ(ui.boxes[0].text, u"The service refused.");
}

// The style of a control of one of the plug-in's templates.
DWORD style_of(UINT dialog, int id) {
    // Looks in the loaded plug-in's dialog templates, so a style can be checked without opening a
    // dialog.
    const krx::ui::module_resources* resources = krx::ui::resources_of(plugin().module);
    if (!resources)
        return 0;
    for (const auto& d : resources->dialogs)
        if (d.id == dialog)
            for (const auto& c : d.dialog.controls)
                if (c.id == id)
                    return c.style;
    // A missing control is reported as a failure here, since the 0 that follows would otherwise
    // pass for a control without the style.
    ADD_FAILURE() << "no control " << id << " in dialog " << dialog;
    return 0;
}

TEST_F(sparehold_console_uis, the_write_community_is_typed_unseen_and_the_read_community_is_not) {
    // Two templates of the plug-in hold the pair of community fields, and each must hide the one
    // and show the other.
    for (UINT dialog : {205u, 107u}) {
        EXPECT_NE(style_of(dialog, IDC_WRITE_COMMUNITY) & ES_PASSWORD, 0u) << dialog;
        EXPECT_EQ(style_of(dialog, IDC_READ_COMMUNITY) & ES_PASSWORD, 0u) << dialog;
    }
}

TEST_F(sparehold_console_uis, delete_asks_by_what_is_selected_and_acts_on_the_one_object) {
    auto m = make_manager();
    auto c = make_container();
    // The objects to delete are separate from the fixture's container and manager, whose UIs run
    // the command, so a destroyed count on the wrong object cannot go unnoticed.
    auto doomed_group = make_object<fake_group>();
    auto doomed_strip = make_object<fake_strip>();
    auto doomed_container = make_object<fake_container>();
    IUnknown* a_group = static_cast<IRedundancyGroup*>(doomed_group.get());
    IUnknown* a_strip = static_cast<IRedundancyStrip*>(doomed_strip.get());
    IUnknown* a_container = static_cast<IRedundancyContainer*>(doomed_container.get());
    IUnknown* a_manager = static_cast<IRedundancyManager*>(manager.get());
    const std::u16string one_only = u"one and only one object must be selected to execute this command";
    const struct {
        const char* what;
        part* p;
        std::vector<IUnknown*> selected;
        std::u16string question, caption; // empty: none asked
        // Null marks a case that must end in an error box without a question; the error fields are
        // read only then.
        named* target;
        std::u16string error_caption, error;
    } cases[] = {
        {"manager, a container",
         m.get(),
         {a_container},
         u"You are about to delete a redundancy container.\nAre you sure?",
         u"Delete Container",
         doomed_container.get(),
         u"",
         u""},
        {"manager, two",
         m.get(),
         {a_container, a_group},
         u"",
         u"",
         nullptr,
         u"Destroy Container Failed",
         one_only},
        {"manager, not a container",
         m.get(),
         {a_group},
         u"",
         u"",
         nullptr,
         u"Destroy Container Failed",
         u"No such interface supported"},
        {"container, a group",
         c.get(),
         {a_group},
         u"You are about to delete a redundancy group.\nAre you sure?",
         u"Delete Group",
         doomed_group.get(),
         u"",
         u""},
        {"container, a strip",
         c.get(),
         {a_strip},
         u"You are about to delete a redundancy strip.\nAre you sure?",
         u"Delete Strip",
         doomed_strip.get(),
         u"",
         u""},
        {"container, a container",
         c.get(),
         {a_container},
         u"You are about to delete a redundancy container.\nAre you sure?",
         u"Delete Container",
         doomed_container.get(),
         u"",
         u""},
        {"container, two", c.get(), {a_group, a_strip}, u"", u"", nullptr, u"Delete Failed", one_only},
        {"container, none", c.get(), {}, u"", u"", nullptr, u"Delete Failed", one_only},
        {"container, a manager",
         c.get(),
         {a_manager},
         u"",
         u"",
         nullptr,
         u"Delete Failed",
         u"No such interface supported"},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        // Each case runs with both answers. Where an error is expected no question comes up, so
        // both rounds must end the same way.
        for (int answer : {IDNO, IDYES}) {
            ui.boxes.clear();
            ui.box_answers = {answer};
            // The same container is deleted in two cases, so its counter is compared with its
            // value before the command and not with 1.
            const int before = k.target ? k.target->destroyed : 0;
            EXPECT_EQ(run(*k.p, 1, 0, k.selected), S_OK);
            if (k.target) {
                ASSERT_EQ(ui.boxes.size(), 1u);
                EXPECT_EQ(ui.boxes[0].text, k.question);
                EXPECT_EQ(ui.boxes[0].caption, k.caption);
                EXPECT_EQ(ui.boxes[0].type, static_cast<UINT>(MB_ICONQUESTION | MB_YESNO));
                EXPECT_EQ(k.target->destroyed, before + (answer == IDYES ? 1 : 0));
            } else {
                // A single box means that the selection was judged before the user was asked
                // anything.
                ASSERT_EQ(ui.boxes.size(), 1u);
                EXPECT_EQ(ui.boxes[0].caption, k.error_caption);
                // Only the beginning is compared, so the box may carry more text after the
                // message.
                EXPECT_EQ(ui.boxes[0].text.substr(0, k.error.size()), k.error);
            }
        }
    }
    // A refused destruction shows the service's text.
    doomed_group->answer = E_FAIL;
    ui.boxes.clear();
    ui.box_answers = {IDYES};
    EXPECT_EQ(run(*c, 1, 0, {a_group}), S_OK);
    // The question comes first and the refusal second, so the error box has index 1.
    ASSERT_EQ(ui.boxes.size(), 2u);
    EXPECT_EQ(ui.boxes[1].caption, u"Delete Failed");
    EXPECT_EQ(ui.boxes[1].text, u"The object is in use.");
}

TEST_F(sparehold_console_uis, rename_shows_the_cached_name_and_sets_the_typed_one) {
    auto c = make_container();
    auto g = make_group();
    container->name = u"Rack A";
    group->name = u"Pair 1";
    // Asks for the name so that the UI holds it before the dialog opens; the group below is
    // renamed without this step.
    name_of(c->information().get(), 0);
    const std::u16string typed = u"Rack B";
    answer_name(u"Rename Item", u"Rack A", &typed);
    EXPECT_EQ(run(*c, 0, 0), S_OK);
    EXPECT_EQ(container->renamed, std::vector<std::u16string>{typed});
    // A group whose name was never asked shows it all the same; Cancel renames nothing.
    answer_name(u"Rename Item", u"Pair 1", nullptr);
    // Nobody has asked for this group's name, so the command has to read it for the dialog.
    EXPECT_EQ(run(*g, 0, 0), S_OK);
    EXPECT_TRUE(group->renamed.empty());
    // A name that cannot be read leaves the field empty; a refused name shows the service's text.
    group->name_answer = E_ACCESSDENIED;
    // Without this step the "Pair 1" read a moment ago would still fill the field, and the refused
    // read would not happen.
    clock.advance(1001ms);
    group->answer = E_FAIL;
    answer_name(u"Rename Item", u"", &typed);
    EXPECT_EQ(run(*g, 0, 0), S_OK);
    // Two things fail, the reading and the renaming, but only the renaming is shown; the failed
    // read gives an empty field and nothing more.
    ASSERT_EQ(ui.boxes.size(), 1u);
    EXPECT_EQ(ui.boxes[0].caption, u"Rename Failed");
    EXPECT_EQ(ui.boxes[0].text, u"The name is taken.");
}

TEST_F(sparehold_console_uis, the_strip_page_shows_what_revert_read_and_apply_writes_what_was_chosen) {
    strip->name = u"Strip 7";
    strip->settings.type = 2;
    auto p = make_strip();
    com_ptr<ui::IObjectProperties> properties;
    ASSERT_EQ(
        p->as<ui::ICreateObjectProperties>()->CreateObjectProperties(nullptr, nullptr, properties.put()),
        S_OK);
    // Reads the strip's settings into the properties object; the page is filled from there.
    ASSERT_EQ(properties->Revert(), S_OK);
    EXPECT_EQ(properties->IsDirty(), S_FALSE);
    HPROPSHEETPAGE none[1] = {};
    UINT room = 0;
    // With room for no page at all, GetPages must refuse and leave the array alone.
    EXPECT_EQ(properties->GetPages(&room, none), E_UNEXPECTED);

    // Plays the user on the page and then does the host's part: Apply is called only if the sheet
    // ended well and something changed. S_FALSE therefore means that nothing was applied.
    auto show = [&](const std::function<void(HWND page)>& play) {
        const bool ok = panekit::testing::run_sheet(ui, properties.get(), play,
                                                    {.caption = u"Strip 7 Properties", .apply = false});
        return ok && properties->IsDirty() == S_OK ? properties->Apply() : S_FALSE;
    };

    EXPECT_EQ(show([&](HWND page) {
                  EXPECT_EQ(ui.text(page), u"General");
                  EXPECT_EQ(ui.text(page, IDC_NAME), u"Strip 7");
                  EXPECT_EQ(ui.selection(page, IDC_TYPE), 2);
                  EXPECT_EQ(ui.items(page, IDC_TYPE),
                            (std::vector<std::u16string>{u"Unknown", u"Sentry3", u"APC"}));
                  EXPECT_EQ(ui.text(page, IDC_READ_COMMUNITY), u"public");
                  EXPECT_EQ(ui.text(page, IDC_WRITE_COMMUNITY), u"private");
              }),
              S_FALSE);
    // Setting a control from code can raise the same change notices as typing, so filling the page
    // must not mark it as changed.
    EXPECT_EQ(properties->IsDirty(), S_FALSE) << "filling the page changes nothing";
    EXPECT_EQ(strip->settings.writes, 0);

    EXPECT_EQ(show([&](HWND page) {
                  ui.choose(page, IDC_TYPE, 1);
                  // The mark is set by the first change while the sheet is still open, not only
                  // when it closes.
                  EXPECT_EQ(properties->IsDirty(), S_OK);
                  ui.type(page, IDC_WRITE_COMMUNITY, u"newer");
              }),
              S_OK);
    EXPECT_EQ(strip->settings.writes, 1);
    EXPECT_EQ(strip->settings.type, 1);
    EXPECT_EQ(strip->settings.write, u"newer");
    // SetSettings replaces all the fields at once, so the untouched name has to be sent back as it
    // was read or it would be lost.
    EXPECT_EQ(strip->name, u"Strip 7");
    // A successful Apply clears the mark, so the next sheet starts unchanged.
    EXPECT_EQ(properties->IsDirty(), S_FALSE);

    // A refused write is Apply's answer.
    strip->settings.answer = E_FAIL;
    // The page was changed, so Apply does run, and the strip's E_FAIL reaches the host unaltered.
    EXPECT_EQ(show([&](HWND page) { ui.type(page, IDC_NAME, u"Strip 8"); }), E_FAIL);
}

} // namespace
