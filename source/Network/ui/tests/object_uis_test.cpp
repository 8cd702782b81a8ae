// The manager's, networks', groups' and sites' UIs as panekit gets them from the plug-in's class table,
// over fake network objects, the fake backend playing the user: the table, names re-read at most once a
// second on the test clock, icons, the menus by kind and selection, and each command with its question,
// its name dialog and its error box.
#include "network_fakes.h"

#include <krx/platform/test_clock.h>
#include <krx/ui/testing/fake_backend.h>
#include <win/winuser.h>
#include <krx/testing/build_file.h>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace network_testing;
using namespace std::chrono_literals;

// The id of the edit field in the name dialog, through which answer_name checks the preset and
// types the name.
constexpr int IDC_NAME = 201;

// One menu row as the tests compare it. The defaulted equality lets EXPECT_EQ compare whole
// vectors of rows, so a wrong text, id, count or order fails in a single check.
struct item {
    std::u16string text;
    UINT id;
    bool operator==(const item&) const = default;
};

// Reads the menu back in display order, one entry for each position. At most 63 characters of a
// text are kept, the 64th place being the terminator.
std::vector<item> items_of(HMENU menu) {
    std::vector<item> all;
    for (int i = 0; i < GetMenuItemCount(menu); ++i) {
        // Zeroed for each row, so a row without text reads as an empty string and not as the text
        // of the row before.
        WCHAR text[64] = {};
        // MF_BYPOSITION is needed because i counts positions; without it the number would be taken
        // as a command id.
        GetMenuStringW(menu, static_cast<UINT>(i), text, 64, MF_BYPOSITION);
        all.push_back({text, GetMenuItemID(menu, i)});
    }
    return all;
}

// Googletest builds a new fixture for each test, so the read counters, creation lists and recorded
// boxes of the fakes start afresh and no test depends on another. Within one test they add up,
// which the table of deletions has to allow for.
class network_console_uis : public ::testing::Test {
protected:
    // A fatal failure here keeps the test body from running, so the tests may use plugin() without
    // checking it again. The message names the module that did not load.
    void SetUp() override { ASSERT_NE(plugin().module, nullptr) << KRX_NETWORK_CONSOLE; }

    // The part of the class's row over object.
    std::unique_ptr<part> make(const CLSID& clsid, IUnknown* object) {
        // Held by pointer so that the part keeps its address when it is returned; the case tables
        // store raw part pointers. A failed creation is recorded but does not stop the test, and
        // the part comes back all the same.
        auto made = std::make_unique<part>(plugin(), clsid, object);
        EXPECT_EQ(made->made, S_OK);
        return made;
    }

    // The menu of kind with the selection, after an item of the host's; its answer in hr.
    std::vector<item> menu(part& p, DWORD kind, std::vector<IUnknown*> selected, HRESULT expected = S_OK) {
        // The context only points into selected, which is this call's own copy and outlives the
        // query. An empty selection gives a count of 0.
        MENUCONTEXT context{kind, window.get(), static_cast<DWORD>(selected.size()), selected.data()};
        HMENU popup = CreatePopupMenu();
        // The host's row has id 7, outside the plug-in's range of 100 to 120, and sits at position
        // 0, so insertion has to begin at 1.
        InsertMenuW(popup, 0, MF_BYPOSITION, 7, u"Before");
        UINT position = 1;
        // Ids are handed out from 100, so the id of a row less 100 is the offset that run() takes:
        // "Create Site" with id 101 in a network's menu is run as offset 1.
        EXPECT_EQ(p.as<ui::IMenu2>()->QueryMenu(&context, popup, &position, 100, 120), expected) << kind;
        std::vector<item> all = items_of(popup);
        // The position has to move on by the number of rows added: a network's two create rows
        // take it from 1 to 3. A query that fails or adds nothing must leave it at 1, beside the
        // host's row alone.
        EXPECT_EQ(position, all.size());
        DestroyMenu(popup);
        // The host's row is dropped so that the expected lists name the plug-in's rows only.
        all.erase(all.begin());
        return all;
    }

    // Runs a command directly, without building its menu first; the offset is therefore not
    // checked against what a menu would have offered for this selection.
    HRESULT run(part& p, DWORD kind, UINT offset, std::vector<IUnknown*> selected) {
        MENUCONTEXT context{kind, window.get(), static_cast<DWORD>(selected.size()), selected.data()};
        return p.as<ui::IMenu2>()->ExecuteCommand(&context, offset);
    }

    // The user's part in the next name dialog: its caption and preset checked, name typed, then OK; or
    // Cancel without a name.
    void answer_name(const std::u16string& caption, const std::u16string* name) {
        // The handler runs later, inside the command, when the dialog opens. It copies the caption
        // but keeps only the pointer to the name, so the string must live until run() returns; the
        // tests use named locals for that.
        ui.on_modal = [this, caption, name](HWND dialog) {
            EXPECT_EQ(ui.text(dialog), caption);
            EXPECT_EQ(ui.text(dialog, IDC_NAME), u"unnamed");
            // A null pointer means Cancel, while a pointer to an empty string means an empty name
            // confirmed with OK. The two lead to different results, so they must not be merged.
            if (!name) {
                ui.click(dialog, IDCANCEL);
                return;
            }
            ui.type(dialog, IDC_NAME, *name);
            ui.click(dialog, IDOK);
        };
    }

    // Time moves only when a test calls advance, so the one-second limit on name reads is tested
    // without waiting.
    krx::platform::test_clock clock;
    krx::ui::testing::fake_backend ui;
    // The owner window given in each menu context. Its handle must turn up as the owner of the
    // error box, and its answer can be set to a failure to stop a command early.
    com_ptr<owner_window> window = make_object<owner_window>();
    com_ptr<fake_manager> manager = make_object<fake_manager>();
    com_ptr<fake_network> network = make_object<fake_network>();
    com_ptr<fake_group> group = make_object<fake_group>();
    com_ptr<fake_site> site = make_object<fake_site>();
};

TEST_F(network_console_uis, the_class_table_has_four_rows_and_refuses_objects_without_their_interface) {
    com_ptr<IEnumCLASSUI> rows;
    ASSERT_EQ(plugin().enum_classes(rows.put()), S_OK);
    // One place more than there are rows: asking for five and getting S_FALSE with four fetched
    // proves that the table ends there.
    CLASSUI row[5] = {};
    ULONG fetched = 0;
    EXPECT_EQ(rows->Next(5, row, &fetched), S_FALSE);
    ASSERT_EQ(fetched, 4u);
    const CLSID order[] = {CLSID_NetworkManager, CLSID_Network, CLSID_Group, CLSID_Site};
    for (ULONG i = 0; i < 4; ++i) {
        EXPECT_TRUE(IsEqualGUID(row[i].clsid, order[i])) << i;
        // The rows offer a UI for instances only; there is none for the class itself.
        EXPECT_EQ(row[i].class_ui, nullptr) << i;
        ASSERT_NE(row[i].instance_ui, nullptr) << i;
        // Each creator needs its own interface: the group is none of the others' objects.
        part refused;
        // Row 2 is the group's, so it gets the site as its wrong object and the other three get
        // the group. Both arms are cast to IUnknown because the conditional needs one common type.
        IUnknown* other = i == 2 ? static_cast<IUnknown*>(static_cast<ISite*>(site.get()))
                                 : static_cast<IUnknown*>(static_cast<IGroup*>(group.get()));
        EXPECT_EQ(refused.make(row[i].instance_ui, other), E_NOINTERFACE) << i;
        // A refused creation must leave no object behind, besides returning its error.
        EXPECT_FALSE(refused.inner) << i;
    }
    // A clone keeps its position.
    ASSERT_EQ(rows->Reset(), S_OK);
    // Reset is needed first, as the read of five above ran to the end. Skipping two rows then puts
    // the manager and the network behind, so the clone's first row must be the third, the group's.
    ASSERT_EQ(rows->Skip(2), S_OK);
    com_ptr<IEnumCLASSUI> clone;
    ASSERT_EQ(rows->Clone(clone.put()), S_OK);
    CLASSUI third{};
    // The count may be null here because just one element is asked for.
    ASSERT_EQ(clone->Next(1, &third, nullptr), S_OK);
    EXPECT_TRUE(IsEqualGUID(third.clsid, CLSID_Group));

    com_ptr<IEnumCATEGORYUI> categories;
    ASSERT_EQ(plugin().enum_categories(categories.put()), S_OK);
    CATEGORYUI category{};
    // The plug-in has no categories and, below, no events, yet it returns working enumerators that
    // are empty from the start and not an error.
    EXPECT_EQ(categories->Next(1, &category, nullptr), S_FALSE);
    com_ptr<IEnumEVENTUI> events;
    ASSERT_EQ(plugin().enum_events(events.put()), S_OK);
    EVENTUI event{};
    EXPECT_EQ(events->Next(1, &event, nullptr), S_FALSE);
}

TEST_F(network_console_uis, names_are_read_at_most_once_a_second_and_at_once_on_refresh) {
    // The manager's name is fixed text and not read from the object, so it has nothing to refresh,
    // and the part offers no IUIObject.
    auto fixed = make(CLSID_NetworkManager, static_cast<INetworkManager*>(manager.get()));
    EXPECT_EQ(name_of(fixed->information().get(), 0), u"Network Manager");
    EXPECT_EQ(name_of(fixed->information().get(), 0x80000000u), u"Network Manager");
    // A buffer of 8 holds seven characters and the terminator, so "Network Manager" is cut to
    // "Network" and the call still succeeds.
    EXPECT_EQ(name_of(fixed->information().get(), 0, S_OK, 8), u"Network");
    EXPECT_EQ(name_of(fixed->information().get(), 1, E_NOTIMPL), u"");
    com_ptr<ui::IUIObject> none;
    EXPECT_EQ(fixed->inner->QueryInterface(ui::IID_IUIObject, none.put_void()), E_NOINTERFACE);

    // Ties the interface pointer given to the plug-in to the test's side of the same fake, so one
    // loop can change the name and count the reads for all three classes.
    struct subject {
        const char* what;
        CLSID clsid;
        IUnknown* object;
        named* state;
    } subjects[] = {
        {"network", CLSID_Network, static_cast<INetwork*>(network.get()), network.get()},
        {"group", CLSID_Group, static_cast<IGroup*>(group.get()), group.get()},
        {"site", CLSID_Site, static_cast<ISite*>(site.get()), site.get()},
    };
    for (const subject& s : subjects) {
        SCOPED_TRACE(s.what);
        s.state->name = u"Alpha";
        auto p = make(s.clsid, s.object);
        auto info = p->information();
        EXPECT_EQ(name_of(info.get(), 0), u"Alpha");
        // Making the part and asking for the name the first time cost one read together.
        EXPECT_EQ(s.state->name_reads, 1);
        s.state->name = u"Beta";
        // The clock has not moved since the first read, so the old name must come back although
        // the object already says Beta, and the read count must stay at 1. The high flag bit does
        // not get round the limit.
        EXPECT_EQ(name_of(info.get(), 0x80000000u), u"Alpha");
        EXPECT_EQ(s.state->name_reads, 1);
        // One millisecond past the second, so the next query has to read again.
        clock.advance(1001ms);
        EXPECT_EQ(name_of(info.get(), 0), u"Beta");
        EXPECT_EQ(s.state->name_reads, 2);
        s.state->name = u"Gamma";
        // Refresh reads at once although the clock stands still: the count goes from 2 to 3. The
        // next query then gives the new name, cut to three characters by its buffer of 4.
        EXPECT_EQ(p->as<ui::IUIObject>()->Refresh(), S_OK);
        EXPECT_EQ(s.state->name_reads, 3);
        EXPECT_EQ(name_of(info.get(), 0, S_OK, 4), u"Gam");
        // A missing name, a refused read.
        s.state->null_name = true;
        // A null name is no failure: Refresh succeeds and the query answers with a placeholder
        // text. A refused read, below, is passed on as the error it is.
        EXPECT_EQ(p->as<ui::IUIObject>()->Refresh(), S_OK);
        EXPECT_EQ(name_of(info.get(), 0), u"unnammed");
        s.state->name_answer = E_ACCESSDENIED;
        EXPECT_EQ(p->as<ui::IUIObject>()->Refresh(), E_ACCESSDENIED);
        // Past the second once more, so that the query has to read for itself and meets the
        // refusal too.
        clock.advance(1001ms);
        name_of(info.get(), 0, E_ACCESSDENIED);
        s.state->name_answer = S_OK;
        s.state->null_name = false;
        // Of the values passed here only 0 has a name behind it: 1 and 2 are answered as not
        // implemented, 3 as unexpected.
        EXPECT_EQ(name_of(info.get(), 1, E_NOTIMPL), u"");
        EXPECT_EQ(name_of(info.get(), 2, E_NOTIMPL), u"");
        EXPECT_EQ(name_of(info.get(), 3, E_UNEXPECTED), u"");
    }

    // Every class has its icon at both sizes; flags bit 0 is not answered.
    for (const auto& [clsid, object] :
         {std::pair{CLSID_NetworkManager, subjects[0].object}, std::pair{CLSID_Network, subjects[0].object},
          std::pair{CLSID_Group, subjects[1].object}, std::pair{CLSID_Site, subjects[2].object}}) {
        // The manager has no entry in subjects, so its row in the list above carries the network
        // as a filler, which is replaced here by the real manager.
        IUnknown* o = IsEqualGUID(clsid, CLSID_NetworkManager)
                          ? static_cast<IUnknown*>(static_cast<INetworkManager*>(manager.get()))
                          : object;
        auto p = make(clsid, o);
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

TEST_F(network_console_uis, menus_by_kind_and_by_what_is_selected) {
    auto m = make(CLSID_NetworkManager, static_cast<INetworkManager*>(manager.get()));
    auto n = make(CLSID_Network, static_cast<INetwork*>(network.get()));
    auto g = make(CLSID_Group, static_cast<IGroup*>(group.get()));
    auto s = make(CLSID_Site, static_cast<ISite*>(site.get()));
    IUnknown* a_site = static_cast<ISite*>(site.get());
    IUnknown* a_group = static_cast<IGroup*>(group.get());
    IUnknown* other = static_cast<INetwork*>(network.get());
    // The expected id tells which command a row will run. For a network's child the label is
    // "Delete" for both a site and a group, but the ids differ, 101 and 102, and "Remove" is 100;
    // the offset alone then selects the command. Two objects or none selected give an error and no
    // row at all.
    const struct {
        const char* what;
        part* p;
        DWORD kind;
        std::vector<IUnknown*> selected;
        std::vector<item> items;
        HRESULT answer;
    } cases[] = {
        {"manager 0", m.get(), 0, {}, {{u"Create Network", 100}}, S_OK},
        {"manager 1", m.get(), 1, {other}, {{u"Delete", 100}}, S_OK},
        {"network 0", n.get(), 0, {}, {{u"Create Group", 100}, {u"Create Site", 101}}, S_OK},
        {"network 1, a site", n.get(), 1, {a_site}, {{u"Delete", 101}}, S_OK},
        {"network 1, a group", n.get(), 1, {a_group}, {{u"Delete", 102}}, S_OK},
        {"network 1, anything else", n.get(), 1, {other}, {{u"Remove", 100}}, S_OK},
        {"network 1, two", n.get(), 1, {a_site, a_group}, {}, DISP_E_EXCEPTION},
        {"network 1, none", n.get(), 1, {}, {}, DISP_E_EXCEPTION},
        {"group 0", g.get(), 0, {}, {{u"Create Site", 100}}, S_OK},
        {"group 1", g.get(), 1, {a_site}, {{u"Delete", 100}}, S_OK},
        {"site 0", s.get(), 0, {}, {}, S_OK},
        {"site 1", s.get(), 1, {other}, {{u"Remove", 101}}, S_OK},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The menu helper checks the answer and the insert position, the comparison here the rows.
        // An empty list is expected both for the failing selections and for the site's kind 0,
        // which succeeds with nothing to offer.
        EXPECT_EQ(menu(*c.p, c.kind, c.selected, c.answer), c.items);
    }
    // Kinds 4 to 6 add nothing and run nothing; 2, 3 and 7 are unexpected.
    for (part* p : {m.get(), n.get(), g.get(), s.get()}) {
        for (DWORD kind : {4u, 5u, 6u}) {
            EXPECT_EQ(menu(*p, kind, {}), std::vector<item>{}) << kind;
            EXPECT_EQ(run(*p, kind, 0, {}), E_NOTIMPL) << kind;
        }
        for (DWORD kind : {2u, 3u, 7u}) {
            // The returned rows are not compared; the helper has already checked the answer and
            // that the position matches the menu's size.
            menu(*p, kind, {}, E_UNEXPECTED);
            EXPECT_EQ(run(*p, kind, 0, {}), E_UNEXPECTED) << kind;
        }
        // A null context is refused with its own error for every class.
        EXPECT_EQ(p->as<ui::IMenu2>()->ExecuteCommand(nullptr, 0), E_POINTER);
    }
    // The site's kind 0 menu is empty but succeeds, while running a command of that kind is not
    // implemented.
    EXPECT_EQ(run(*s, 0, 0, {}), E_NOTIMPL);
    // Offsets of no row: unexpected but for the network, which does nothing.
    EXPECT_EQ(run(*m, 0, 1, {}), E_UNEXPECTED);
    EXPECT_EQ(run(*m, 1, 1, {other}), E_UNEXPECTED);
    EXPECT_EQ(run(*g, 0, 1, {}), E_UNEXPECTED);
    EXPECT_EQ(run(*g, 1, 1, {a_site}), E_UNEXPECTED);
    // The site's only command, Remove, has offset 1, so here it is offset 0 that belongs to no
    // row.
    EXPECT_EQ(run(*s, 1, 0, {other}), E_UNEXPECTED);
    // The first offsets past the network's rows: kind 0 uses 0 and 1, kind 1 uses 0 to 2. These
    // succeed without effect where the other classes give an error.
    EXPECT_EQ(run(*n, 0, 2, {}), S_OK);
    EXPECT_EQ(run(*n, 1, 3, {other}), S_OK);
    // None of the refused or ignored commands above may have reached the user, neither by a
    // question or error box nor by a dialog.
    EXPECT_TRUE(ui.boxes.empty());
    EXPECT_TRUE(ui.dialogs().empty());
}

TEST_F(network_console_uis, create_commands_take_the_typed_name_and_cancel_creates_nothing) {
    auto m = make(CLSID_NetworkManager, static_cast<INetworkManager*>(manager.get()));
    auto n = make(CLSID_Network, static_cast<INetwork*>(network.get()));
    auto g = make(CLSID_Group, static_cast<IGroup*>(group.get()));
    const std::u16string typed = u"Atlantic";
    const std::u16string empty;
    // Longer than a name may be: of the 300 characters typed, 259 must arrive.
    const std::u16string long_name(300, u'x');

    // The answer has to be set before the command runs, because the dialog opens and closes inside
    // run().
    answer_name(u"Network Properties", &typed);
    EXPECT_EQ(run(*m, 0, 0, {}), S_OK);
    answer_name(u"Network Properties", nullptr);
    EXPECT_EQ(run(*m, 0, 0, {}), S_OK);
    answer_name(u"Network Properties", &long_name);
    EXPECT_EQ(run(*m, 0, 0, {}), S_OK);
    // Three runs leave two entries, since the cancelled one in the middle creates nothing. Cancel
    // still returns S_OK, so this list is what tells it from a creation.
    EXPECT_EQ(manager->created, (std::vector<std::u16string>{typed, std::u16string(259, u'x')}));

    answer_name(u"Create Group", &empty);
    EXPECT_EQ(run(*n, 0, 0, {}), S_OK);
    answer_name(u"Create Group", nullptr);
    EXPECT_EQ(run(*n, 0, 0, {}), S_OK);
    // An empty name that was confirmed is passed on as it is; only Cancel stops the creation.
    EXPECT_EQ(network->groups_created, std::vector<std::u16string>{u""});

    answer_name(u"Create Site", &typed);
    EXPECT_EQ(run(*g, 0, 0, {}), S_OK);
    answer_name(u"Create Site", nullptr);
    EXPECT_EQ(run(*g, 0, 0, {}), S_OK);
    EXPECT_EQ(group->sites_created, std::vector<std::u16string>{typed});
    EXPECT_EQ(group->last_site->position_writes, 0) << "a group's site gets no position";

    // A refusal shows under the command's caption, with the owner's window.
    manager->create_answer = E_FAIL;
    answer_name(u"Network Properties", &typed);
    // The command itself still succeeds: the refusal has been shown to the user and is not
    // reported to the host a second time.
    EXPECT_EQ(run(*m, 0, 0, {}), S_OK);
    ASSERT_EQ(ui.boxes.size(), 1u);
    EXPECT_EQ(ui.boxes[0].caption, u"Create Network Failed");
    EXPECT_EQ(ui.boxes[0].text, u"A network of that name exists.");
    EXPECT_EQ(ui.boxes[0].type, static_cast<UINT>(MB_ICONERROR));
    EXPECT_EQ(ui.boxes[0].owner, window->handle);
}

TEST_F(network_console_uis, a_site_created_after_a_click_point_holds_it_with_heading_zero) {
    auto n = make(CLSID_Network, static_cast<INetwork*>(network.get()));
    const std::u16string first = u"Before", second = u"Clicked", third = u"Later";
    answer_name(u"Create Site", &first);
    // Asserted and not just expected, because the lines below index into the list of created
    // sites.
    ASSERT_EQ(run(*n, 0, 1, {}), S_OK);
    ASSERT_EQ(network->sites.size(), 1u);
    // No point has been set yet, so the site's position is left alone and not written as zeros.
    EXPECT_EQ(network->sites[0]->position_writes, 0);

    // The point is kept by the part and not by the network object, so it must be set on the same
    // part that later runs the command.
    EXPECT_EQ(n->as<ISetClickCoordinates>()->SetClickCoordinates(-12'345'678, 98'765'432), S_OK);
    answer_name(u"Create Site", &second);
    ASSERT_EQ(run(*n, 0, 1, {}), S_OK);
    answer_name(u"Create Site", &third);
    ASSERT_EQ(run(*n, 0, 1, {}), S_OK);
    ASSERT_EQ(network->sites.size(), 3u);
    // Both later sites get the point: a creation does not use it up, and it holds for the part
    // until another is set.
    for (int i : {1, 2}) {
        EXPECT_EQ(network->sites[i]->position_writes, 1) << i;
        // The two values arrive in the order they were given and unrounded, with the heading of 0
        // last.
        EXPECT_EQ(network->sites[i]->values(), (std::vector<LONG>{-12'345'678, 98'765'432, 0})) << i;
    }
    EXPECT_EQ(network->sites_created, (std::vector<std::u16string>{first, second, third}));
    EXPECT_TRUE(ui.boxes.empty());
}

TEST_F(network_console_uis, delete_and_remove_ask_first_and_act_on_the_one_selected_object) {
    auto m = make(CLSID_NetworkManager, static_cast<INetworkManager*>(manager.get()));
    auto n = make(CLSID_Network, static_cast<INetwork*>(network.get()));
    auto g = make(CLSID_Group, static_cast<IGroup*>(group.get()));
    auto s = make(CLSID_Site, static_cast<ISite*>(site.get()));
    // A network of its own for the manager to delete, so that the fixture's network stays in use
    // for the other rows.
    auto doomed = make_object<fake_network>();
    IUnknown* a_network = static_cast<INetwork*>(doomed.get());
    IUnknown* a_site = static_cast<ISite*>(site.get());
    IUnknown* a_group = static_cast<IGroup*>(group.get());
    const std::u16string one_only = u"one and only one object must be selected to execute this command";
    // The rows must stay in this order, because the fakes' counters run on from one to the next
    // and each row subtracts what earlier rows did. The site has been destroyed once by the
    // network's row, so the group's row takes off 1 and the one after it takes off 2.
    const struct {
        const char* what;
        part* p;
        UINT offset;
        std::vector<IUnknown*> selected;
        int answer;                // the question's answer, 0 without a question
        std::u16string question;   // empty: none asked
        std::u16string caption;    // the question's
        // A function and not a number, because the counter must be read after the command has run.
        std::function<int()> acts; // how often it acted
        std::u16string error_caption, error;
    } cases[] = {
        {"delete network",
         m.get(),
         0,
         {a_network},
         IDYES,
         u"You are about to delete a Network. This operation cannot be undone.\nAre you sure?",
         u"Delete Network",
         [&] { return doomed->destroyed; },
         u"",
         u""},
        {"delete network, no",
         m.get(),
         0,
         {a_network},
         IDNO,
         u"You are about to delete a Network. This operation cannot be undone.\nAre you sure?",
         u"Delete Network",
         [&] { return doomed->destroyed - 1; },
         u"",
         u""},
        {"delete network, two selected",
         m.get(),
         0,
         {a_network, a_network},
         IDYES,
         u"You are about to delete a Network. This operation cannot be undone.\nAre you sure?",
         u"Delete Network",
         [&] { return doomed->destroyed - 1; },
         u"Delete Network Failed",
         one_only},
        {"delete site of a network",
         n.get(),
         1,
         {a_site},
         IDYES,
         u"You are about to delete a site. This operation cannot be undone.\nAre you sure?",
         u"Delete Site",
         [&] { return site->destroyed; },
         u"",
         u""},
        {"delete group",
         n.get(),
         2,
         {a_group},
         IDYES,
         u"You are about to delete a group. This operation cannot be undone.\nAre you sure?",
         u"Delete Group",
         [&] { return group->destroyed; },
         u"",
         u""},
        {"delete site of a group",
         g.get(),
         0,
         {a_site},
         IDYES,
         u"You are about to delete a Site. This operation cannot be undone.\nAre you sure?",
         u"Delete Site",
         [&] { return site->destroyed - 1; },
         u"",
         u""},
        {"delete site of a group, two selected",
         g.get(),
         0,
         {a_site, a_site},
         IDYES,
         u"You are about to delete a Site. This operation cannot be undone.\nAre you sure?",
         u"Delete Site",
         [&] { return site->destroyed - 2; },
         u"Delete Site Failed",
         one_only},
        {"remove from a network",
         n.get(),
         0,
         {a_site},
         IDYES,
         u"Are you sure you want to remove this item?'",
         u"Remove Item",
         [&] { return static_cast<int>(network->removed.size()); },
         u"",
         u""},
        {"remove from a site",
         s.get(),
         1,
         {a_group},
         0,
         u"",
         u"",
         [&] { return static_cast<int>(site->removed.size()); },
         u"",
         u""},
        {"remove from a site, two selected",
         s.get(),
         1,
         {a_group, a_group},
         0,
         u"",
         u"",
         [&] { return static_cast<int>(site->removed.size()) - 1; },
         u"Remove Item Failed",
         one_only},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Cleared for each row so that index 0 is this row's own question or, without a question,
        // its error.
        ui.boxes.clear();
        // An answer is queued only for the rows that ask; removing from a site goes ahead without
        // a question.
        if (c.answer)
            ui.box_answers.push_back(c.answer);
        // Declining and selecting two objects both return S_OK in these rows: the first is the
        // user's choice and the second has been shown in a box.
        EXPECT_EQ(run(*c.p, 1, c.offset, c.selected), S_OK);
        // The conditional covers the whole "or": 0 is expected after No or when an error text is
        // given, 1 otherwise.
        EXPECT_EQ(c.acts(), c.answer == IDNO || !c.error.empty() ? 0 : 1);
        // The index where an error box would stand: 0 without a question, 1 after one. With two
        // selected objects the question still comes first, and the selection is refused only after
        // Yes.
        size_t at = 0;
        if (!c.question.empty()) {
            ASSERT_GE(ui.boxes.size(), 1u);
            EXPECT_EQ(ui.boxes[0].text, c.question);
            EXPECT_EQ(ui.boxes[0].caption, c.caption);
            EXPECT_EQ(ui.boxes[0].type, static_cast<UINT>(MB_YESNO | MB_ICONQUESTION));
            at = 1;
        }
        if (c.error.empty()) {
            EXPECT_EQ(ui.boxes.size(), at);
        } else {
            ASSERT_EQ(ui.boxes.size(), at + 1);
            EXPECT_EQ(ui.boxes[at].caption, c.error_caption);
            EXPECT_EQ(ui.boxes[at].text, c.error);
        }
    }
    // The removed items are the selected ones.
    ASSERT_EQ(network->removed.size(), 1u);
    EXPECT_EQ(network->removed[0].get(), a_site);
    ASSERT_EQ(site->removed.size(), 1u);
    EXPECT_EQ(site->removed[0].get(), a_group);

    // A refused destruction shows the service's text; a refused removal from a network is the answer.
    ui.boxes.clear();
    site->destroy_answer = E_FAIL;
    // Nothing is queued in box_answers from here on, and the second box expected below shows that
    // the command still gets past its question.
    EXPECT_EQ(run(*n, 1, 1, {a_site}), S_OK);
    ASSERT_EQ(ui.boxes.size(), 2u);
    EXPECT_EQ(ui.boxes[1].caption, u"Delete Site Failed");
    EXPECT_EQ(ui.boxes[1].text, u"The object is in use.");
    ui.boxes.clear();
    network->remove_answer = E_ACCESSDENIED;
    // Unlike the deletions, this command hands its failure to the host as the result and shows no
    // box, so the question is the only one recorded.
    EXPECT_EQ(run(*n, 1, 0, {a_site}), E_ACCESSDENIED);
    EXPECT_EQ(ui.boxes.size(), 1u) << "the question only";
    // The selection of a removal is checked after its question.
    ui.boxes.clear();
    // Two objects give the same error as the network's menu does for them, but here the user has
    // already been asked.
    EXPECT_EQ(run(*n, 1, 0, {a_site, a_group}), DISP_E_EXCEPTION);
    EXPECT_EQ(ui.boxes.size(), 1u);
    // A failing owner window ends the command before anything.
    window->answer = E_ACCESSDENIED;
    ui.boxes.clear();
    // The error of the owner window becomes the command's result, and not even the question is
    // shown.
    EXPECT_EQ(run(*m, 1, 0, {a_network}), E_ACCESSDENIED);
    EXPECT_TRUE(ui.boxes.empty());
}

} // namespace
