// The subnet manager's and subnets' UIs as panekit gets them from the plug-in's class table, over fake
// subnet objects, the fake backend playing the user: the table, names and the address text, icons, the
// menus by kind and selection, each command with its question, "New Subnet" and its error box, the
// "Address" column and the alarm count relayed from a server thread while the console listens.
#include "ui_fakes.h"

#include <panekit/panekit.h>

#include <krx/platform/test_clock.h>
#include <krx/ui/testing/fake_backend.h>
#include <krx/ui/testing/pump.h>
#include <win/commctrl.h>
#include <win/winuser.h>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace subnet_console_testing;
using namespace std::chrono_literals;

// Compared character for character with the box's text, so it must match the plug-in's wording
// exactly, line break included.
constexpr const char16_t* delete_question =
    u"You are about to delete a subnet, this change cannot be undone.\nAre your sure?";
constexpr const char16_t* remove_question =
    u"You are about to remove a node from its subnet.\nAre your sure?";
// Expected as the description of the thread's error object, not in a box.
constexpr const char16_t* one_only = u"one and only one object must be selected to execute this command";

// panekit started once a process, for its work items.
HRESULT start_panekit() {
    // The static runs InitPanekit at the first call only; later calls get the same result, a
    // failure included.
    static const HRESULT started = InitPanekit();
    return started;
}

// Text and command id together, so that one comparison checks a whole menu: its order, wording and
// ids.
struct item {
    std::u16string text;
    UINT id;
    bool operator==(const item&) const = default;
};

// GetErrorInfo takes the error object off the calling thread, so this works once per failure and
// has to come right after the failing call. Without an error object the result is empty.
std::u16string error_text() {
    com_ptr<IErrorInfo> info;
    BSTR text = nullptr;
    if (GetErrorInfo(0, info.put()) == S_OK && info)
        info->GetDescription(&text);
    std::u16string out = text ? text : u"";
    // SysFreeString accepts null, so the case without a description needs no branch.
    SysFreeString(text);
    return out;
}

// Each test gets its own clock, backend, window, manager and subnet, so counters start at zero and
// a refusal set in one test cannot reach another.
class subnet_console_uis : public ::testing::Test {
protected:
    // A fatal failure here skips the test body, which would otherwise work on a plug-in that did
    // not load.
    void SetUp() override { ASSERT_NE(plugin().module, nullptr) << KRX_SUBNET_CONSOLE; }

    std::unique_ptr<part> manager_ui() {
        auto made = std::make_unique<part>(plugin(), CLSID_SubnetManager,
                                           static_cast<ISubnetManager*>(manager.get()));
        // A non-fatal check, because a function that returns a value cannot use ASSERT; the part
        // is returned even when making it failed.
        EXPECT_EQ(made->made, S_OK);
        return made;
    }
    std::unique_ptr<part> subnet_ui(fake_subnet* s) {
        auto made = std::make_unique<part>(plugin(), CLSID_ManagedSubnet, static_cast<IManagedSubnet*>(s));
        EXPECT_EQ(made->made, S_OK);
        return made;
    }

    // The items of a menu kind with the selection, after an item of the host's; its answer in expected.
    std::vector<item> menu(part& p, DWORD kind, std::vector<IUnknown*> selected, HRESULT expected = S_OK) {
        MENUCONTEXT context{kind, window.get(), static_cast<DWORD>(selected.size()), selected.data()};
        HMENU popup = CreatePopupMenu();
        // The host's own item, with an id outside 100 to 120, sits at position 0. The plug-in
        // therefore has to insert at the position it is given, not at the front.
        InsertMenuW(popup, 0, MF_BYPOSITION, 7, u"Before");
        UINT position = 1;
        // 100 is the first id the plug-in may use and 120 the last. An item's id less 100 is the
        // offset that run() takes.
        EXPECT_EQ(p.as<ui::IMenu2>()->QueryMenu(&context, popup, &position, 100, 120), expected) << kind;
        std::vector<item> all;
        for (int i = 0; i < GetMenuItemCount(popup); ++i) {
            WCHAR text[64] = {};
            GetMenuStringW(popup, static_cast<UINT>(i), text, 64, MF_BYPOSITION);
            all.push_back({text, GetMenuItemID(popup, i)});
        }
        // Two items added after the host's move the position from 1 to 3, the size of the menu.
        // When nothing is added it stays at 1, also where the call fails.
        EXPECT_EQ(position, all.size()) << "advanced by every item";
        DestroyMenu(popup);
        // Drops the host's item, so callers compare the plug-in's items alone. Had the plug-in
        // inserted before it, the wrong item would go and the comparison would fail.
        all.erase(all.begin());
        return all;
    }
    // Takes the offset from the first id, not the id itself: "Populate Subnets" is 101 in the menu
    // and 1 here.
    HRESULT run(part& p, DWORD kind, UINT offset, std::vector<IUnknown*> selected) {
        MENUCONTEXT context{kind, window.get(), static_cast<DWORD>(selected.size()), selected.data()};
        return p.as<ui::IMenu2>()->ExecuteCommand(&context, offset);
    }

    // Has to be called before run(), because the dialog is modal and is answered while the command
    // is still running.
    void answer_subnet(const char16_t* preset_address, const char16_t* preset_mask, const char16_t* address,
                       const char16_t* mask) {
        ui.on_modal = answer_new_subnet(ui, preset_address, preset_mask, address, mask, &dialogs);
    }

    // Time moves only when a test advances it, which makes the one-second limit on reading names
    // exact.
    krx::platform::test_clock clock;
    krx::ui::testing::fake_backend ui;
    int dialogs = 0;
    com_ptr<owner_window> window = make_object<owner_window>();
    com_ptr<fake_manager> manager = make_object<fake_manager>();
    com_ptr<fake_subnet> subnet = make_object<fake_subnet>();
};

TEST_F(subnet_console_uis, the_class_table_binds_the_manager_and_subnets_and_refuses_other_objects) {
    com_ptr<IEnumCLASSUI> rows;
    ASSERT_EQ(plugin().enum_classes(rows.put()), S_OK);
    CLASSUI row[3] = {};
    ULONG fetched = 0;
    // Three rows are asked for where the table has two, so S_FALSE together with a count of 2
    // proves that there is no third.
    EXPECT_EQ(rows->Next(3, row, &fetched), S_FALSE);
    ASSERT_EQ(fetched, 2u);
    EXPECT_TRUE(IsEqualGUID(row[0].clsid, CLSID_SubnetManager));
    EXPECT_TRUE(IsEqualGUID(row[1].clsid, CLSID_ManagedSubnet));
    auto node = make_object<fake_node>();
    // The node implements neither the manager's nor the subnet's interface, so both rows have to
    // turn it down and leave no inner object behind.
    for (const CLASSUI& r : {row[0], row[1]}) {
        EXPECT_EQ(r.class_ui, nullptr);
        part refused;
        EXPECT_EQ(refused.make(r.instance_ui, static_cast<IIpNode*>(node.get())), E_NOINTERFACE);
        EXPECT_FALSE(refused.inner);
    }
    // A subnet whose address cannot be read gets no UI.
    subnet->address_answer = E_ACCESSDENIED;
    part unread;
    // The address is read while the UI is being made, so the code from GetAddress comes back from
    // make unchanged.
    EXPECT_EQ(unread.make(row[1].instance_ui, static_cast<IManagedSubnet*>(subnet.get())), E_ACCESSDENIED);
    EXPECT_FALSE(unread.inner);
    // No categories; the events stay.
    com_ptr<IEnumCATEGORYUI> categories;
    ASSERT_EQ(plugin().enum_categories(categories.put()), S_OK);
    CATEGORYUI category{};
    // S_FALSE at the first request for a single row means that the list is empty.
    EXPECT_EQ(categories->Next(1, &category, nullptr), S_FALSE);
}

TEST_F(subnet_console_uis, names_icons_and_the_address_text) {
    auto m = manager_ui();
    EXPECT_EQ(name_of(m->information().get(), 0), u"Subnet Manager");
    // The top bit of the index makes no difference to the name.
    EXPECT_EQ(name_of(m->information().get(), 0x80000000u), u"Subnet Manager");
    // A buffer of 7 characters holds 6 and the terminator, so "Subnet Manager" is cut to "Subnet"
    // and the call still succeeds.
    EXPECT_EQ(name_of(m->information().get(), 0, S_OK, 7), u"Subnet");
    // Index 1 is known but has no name, whereas 3 is out of range, hence the two different codes.
    EXPECT_EQ(name_of(m->information().get(), 1, E_NOTIMPL), u"");
    EXPECT_EQ(name_of(m->information().get(), 3, E_UNEXPECTED), u"");

    // Without a name a subnet is its address with the prefix from the mask's lowest set bit.
    const struct {
        ULONG address, mask;
        const char16_t* text;
    } cases[] = {
        {ip(10, 1, 2, 0), ip(255, 255, 255, 0), u"10.1.2.0/24"},
        {ip(10, 1, 2, 7), ip(255, 255, 255, 255), u"10.1.2.7/32"},
        {0, 0, u"0.0.0.0/0"},
        {ip(192, 168, 0, 0), ip(255, 0, 255, 0), u"192.168.0.0/24"},
        {ip(255, 255, 255, 255), ip(128, 0, 0, 0), u"255.255.255.255/1"},
    };
    for (const auto& c : cases) {
        auto s = make_object<fake_subnet>();
        // Set before the UI is made, since that is when the address is read. The name stays null,
        // so the address text is what shows.
        s->address = {c.address, c.mask};
        auto p = subnet_ui(s.get());
        EXPECT_EQ(name_of(p->information().get(), 0), c.text);
        WCHAR column[32] = {};
        // Column 0 must give the same text as the name of a subnet without one.
        EXPECT_EQ(p->as<ui::IItemStatus>()->GetColumnText(0, column, 32), S_OK);
        EXPECT_EQ(std::u16string(column), c.text);
    }

    // 0 stands for the manager and 1 for a subnet; both must have an icon in each size, and only
    // at index 0.
    for (UINT id : {0u, 1u}) {
        auto p = id == 0 ? manager_ui() : subnet_ui(subnet.get());
        for (int size : {16, 32}) {
            HICON icon = nullptr;
            EXPECT_EQ(p->information()->QueryIcon(0, size, size, &icon), S_OK);
            EXPECT_NE(icon, nullptr);
        }
        HICON icon = nullptr;
        EXPECT_EQ(p->information()->QueryIcon(1, 16, 16, &icon), E_NOTIMPL);
    }
}

TEST_F(subnet_console_uis, a_subnets_name_is_read_at_most_once_a_second_and_at_once_on_refresh) {
    subnet->null_name = false;
    subnet->name = u"Alpha";
    auto p = subnet_ui(subnet.get());
    EXPECT_EQ(subnet->reads, 0) << "nothing read before it is asked";
    auto info = p->information();
    EXPECT_EQ(name_of(info.get(), 0), u"Alpha");
    subnet->name = u"Beta";
    // The clock has not moved, so the old name must come from what was kept, with no second read.
    EXPECT_EQ(name_of(info.get(), 0), u"Alpha");
    EXPECT_EQ(subnet->reads, 1);
    // Just past the limit of one second, so the next request reads again.
    clock.advance(1001ms);
    // Room for 3 characters, so "Beta" is cut to "Be"; the cut applies to what is returned and
    // does not save the read.
    EXPECT_EQ(name_of(info.get(), 0, S_OK, 3), u"Be");
    EXPECT_EQ(subnet->reads, 2);
    subnet->name = u"";
    // The clock stands still here, so the third read can only come from Refresh itself.
    EXPECT_EQ(p->as<ui::IUIObject>()->Refresh(), S_OK);
    EXPECT_EQ(subnet->reads, 3);
    EXPECT_EQ(name_of(info.get(), 0), u"10.1.2.0/24") << "an empty name shows the address";
    subnet->read_refusal = u"The subnet is gone.";
    // The subnet's failure is the answer of Refresh, and its text has to survive as the error
    // description for the host to show.
    EXPECT_EQ(p->as<ui::IUIObject>()->Refresh(), E_FAIL);
    EXPECT_EQ(error_text(), u"The subnet is gone.");
    // With reads still refused, these indexes give their usual codes, so they do not depend on the
    // name being readable.
    EXPECT_EQ(name_of(info.get(), 1, E_NOTIMPL), u"");
    EXPECT_EQ(name_of(info.get(), 2, E_NOTIMPL), u"");
    EXPECT_EQ(name_of(info.get(), 3, E_UNEXPECTED), u"");
}

TEST_F(subnet_console_uis, the_managers_menus_by_kind) {
    auto m = manager_ui();
    // The ids follow the order of the rows: offset 0 declares and offset 1 populates.
    EXPECT_EQ(menu(*m, 0, {manager.get()}),
              (std::vector<item>{{u"Declare Subnet", 100}, {u"Populate Subnets", 101}}));
    EXPECT_EQ(menu(*m, 1, {unk(subnet)}), (std::vector<item>{{u"Delete", 100}}));
    // These kinds are accepted with an empty menu, yet a command sent to them is answered as not
    // implemented.
    for (DWORD kind : {4u, 5u, 6u}) {
        EXPECT_TRUE(menu(*m, kind, {manager.get()}).empty()) << kind;
        EXPECT_EQ(run(*m, kind, 0, {manager.get()}), E_NOTIMPL) << kind;
    }
    // These kinds are refused by both calls, unlike the empty ones above.
    for (DWORD kind : {2u, 3u, 7u}) {
        EXPECT_TRUE(menu(*m, kind, {manager.get()}, E_UNEXPECTED).empty()) << kind;
        EXPECT_EQ(run(*m, kind, 0, {manager.get()}), E_UNEXPECTED) << kind;
    }
    HMENU popup = CreatePopupMenu();
    UINT position = 0;
    // The context is checked before use, in the query and in the execution alike.
    EXPECT_EQ(m->as<ui::IMenu2>()->QueryMenu(nullptr, popup, &position, 100, 120), E_POINTER);
    DestroyMenu(popup);
    EXPECT_EQ(m->as<ui::IMenu2>()->ExecuteCommand(nullptr, 0), E_POINTER);
    // Offsets of no row do nothing.
    EXPECT_EQ(run(*m, 0, 2, {manager.get()}), S_OK);
    // The menu of kind 1 has one row, so 1 is the first offset past its end.
    EXPECT_EQ(run(*m, 1, 1, {unk(subnet)}), S_OK);
    EXPECT_TRUE(ui.boxes.empty());
    EXPECT_EQ(dialogs, 0);
}

// The commands of kind 0 report a refusal by the service in a box and still answer S_OK; only a
// failure to get the owner's window becomes the command's own answer.
TEST_F(subnet_console_uis, declare_passes_what_new_subnet_gives_and_shows_the_services_refusal) {
    auto m = manager_ui();
    // Left at 0.0.0.0 / 0.0.0.0: passed unchanged; the plug-in checks nothing.
    answer_subnet(u"0.0.0.0", u"0.0.0.0", u"0.0.0.0", u"0.0.0.0");
    EXPECT_EQ(run(*m, 0, 0, {manager.get()}), S_OK);
    answer_subnet(u"0.0.0.0", u"0.0.0.0", u"10.9.0.0", u"255.255.0.0");
    EXPECT_EQ(run(*m, 0, 0, {manager.get()}), S_OK);
    // One record for each dialog closed with OK. The first holds zeros, which shows that the
    // plug-in leaves judging the values to the service.
    ASSERT_EQ(manager->creations.size(), 2u);
    EXPECT_EQ(manager->creations[0].address, 0u);
    EXPECT_EQ(manager->creations[0].mask, 0u);
    EXPECT_EQ(manager->creations[1].address, ip(10, 9, 0, 0));
    EXPECT_EQ(manager->creations[1].mask, ip(255, 255, 0, 0));
    // The dialog asks for address and mask only, so the name and the routes must arrive as null,
    // with a count of 0.
    for (const auto& c : manager->creations) {
        EXPECT_TRUE(c.name_null);
        EXPECT_EQ(c.count, 0u);
        EXPECT_TRUE(c.routes_null);
    }
    // Cancelled: nothing made, nothing shown.
    answer_subnet(u"0.0.0.0", u"0.0.0.0", nullptr, nullptr);
    EXPECT_EQ(run(*m, 0, 0, {manager.get()}), S_OK);
    // Still the two from before: cancelling must end the command before CreateSubnet is called.
    EXPECT_EQ(manager->creations.size(), 2u);
    EXPECT_TRUE(ui.boxes.empty());
    // The service's refusal in a box; the command counts as done.
    manager->create_refusal = u"Subnet already exists";
    answer_subnet(u"0.0.0.0", u"0.0.0.0", u"10.9.0.0", u"255.255.0.0");
    EXPECT_EQ(run(*m, 0, 0, {manager.get()}), S_OK);
    ASSERT_EQ(ui.boxes.size(), 1u);
    EXPECT_EQ(ui.boxes[0].caption, u"Declare Subnet Failed");
    EXPECT_EQ(ui.boxes[0].text, u"Subnet already exists");
    // The whole value is compared, so any further flag on the box would fail here.
    EXPECT_EQ(ui.boxes[0].type, static_cast<UINT>(MB_ICONERROR));
    EXPECT_EQ(ui.boxes[0].owner, window->handle);
    // Populate asks nothing; its refusal shows under its caption.
    EXPECT_EQ(run(*m, 0, 1, {manager.get()}), S_OK);
    manager->populate_refusal = u"The hardware is not ready.";
    EXPECT_EQ(run(*m, 0, 1, {manager.get()}), S_OK);
    // The fake counts refused calls too: one that succeeded and one that did not.
    EXPECT_EQ(manager->populations, 2);
    ASSERT_EQ(ui.boxes.size(), 2u);
    EXPECT_EQ(ui.boxes[1].caption, u"Populate Subnets Failed");
    EXPECT_EQ(ui.boxes[1].text, u"The hardware is not ready.");
    // Without the owner's window the command fails before anything runs.
    window->answer = E_ACCESSDENIED;
    EXPECT_EQ(run(*m, 0, 1, {manager.get()}), E_ACCESSDENIED);
    // Unchanged at 2, so the window is asked for before the service is called.
    EXPECT_EQ(manager->populations, 2);
}

// Unlike the delete in a subnet's own menu, this one takes exactly one object and returns failures
// to the host without a box of its own.
TEST_F(subnet_console_uis, the_managers_delete_takes_one_subnet_after_its_question) {
    auto m = manager_ui();
    auto other = make_object<fake_subnet>();
    // Two selected: refused before any question.
    EXPECT_EQ(run(*m, 1, 0, {unk(subnet), unk(other)}), DISP_E_EXCEPTION);
    // Read at once, while the error object of the refused command is still on this thread.
    EXPECT_EQ(error_text(), one_only);
    EXPECT_TRUE(ui.boxes.empty());
    // No: the subnet stays.
    ui.box_answers = {IDNO};
    EXPECT_EQ(run(*m, 1, 0, {unk(subnet)}), S_OK);
    ASSERT_EQ(ui.boxes.size(), 1u);
    EXPECT_EQ(ui.boxes[0].caption, u"Delete Subnet");
    EXPECT_EQ(ui.boxes[0].text, delete_question);
    EXPECT_EQ(ui.boxes[0].type, static_cast<UINT>(MB_YESNO | MB_ICONQUESTION));
    EXPECT_EQ(subnet->destroyed, 0);
    // The only prepared answer was used up by the question before; the backend's own answer lets
    // the delete go ahead.
    EXPECT_EQ(run(*m, 1, 0, {unk(subnet)}), S_OK);
    EXPECT_EQ(subnet->destroyed, 1);
    // Its failures are its answer, with no box.
    subnet->destroy_refusal = u"The subnet is in use.";
    // Destroy is called and its code passed on, with the text left in the error object.
    EXPECT_EQ(run(*m, 1, 0, {unk(subnet)}), E_FAIL);
    EXPECT_EQ(error_text(), u"The subnet is in use.");
    auto node = make_object<fake_node>();
    // The node is found unfit only after the question has been put, so this run adds a box as
    // well.
    EXPECT_EQ(run(*m, 1, 0, {static_cast<IIpNode*>(node.get())}), E_NOINTERFACE);
    // One each for the No, the delete that worked, the refused one and the node. The run with two
    // subnets asked nothing.
    EXPECT_EQ(ui.boxes.size(), 4u) << "questions only";
}

TEST_F(subnet_console_uis, a_subnets_menu_offers_delete_for_a_nested_subnet_and_remove_for_a_node) {
    auto p = subnet_ui(subnet.get());
    auto nested = make_object<fake_subnet>();
    auto node = make_object<fake_node>();
    EXPECT_EQ(menu(*p, 1, {unk(nested)}), (std::vector<item>{{u"Delete", 100}}));
    // Remove keeps id 101 although it stands alone in the menu, so offset 1 means Remove whether
    // or not Delete is shown.
    EXPECT_EQ(menu(*p, 1, {static_cast<IIpNode*>(node.get())}), (std::vector<item>{{u"Remove", 101}}));
    // A selection of two fails as a whole and adds no item, even though each object alone would
    // have one.
    EXPECT_TRUE(menu(*p, 1, {unk(nested), node.get()}, DISP_E_EXCEPTION).empty());
    EXPECT_EQ(error_text(), one_only);
    for (DWORD kind : {0u, 4u, 5u, 6u})
        EXPECT_TRUE(menu(*p, kind, {unk(subnet)}).empty()) << kind;
    for (DWORD kind : {2u, 3u, 7u})
        EXPECT_TRUE(menu(*p, kind, {unk(subnet)}, E_UNEXPECTED).empty()) << kind;
    // Kind 0 gives an empty menu without error, but running a command in it is unexpected, where
    // kinds 4 to 6 answer not implemented.
    EXPECT_EQ(run(*p, 0, 0, {unk(subnet)}), E_UNEXPECTED);
    for (DWORD kind : {4u, 5u, 6u})
        EXPECT_EQ(run(*p, kind, 0, {unk(subnet)}), E_NOTIMPL) << kind;
    for (DWORD kind : {2u, 3u, 7u})
        EXPECT_EQ(run(*p, kind, 0, {unk(subnet)}), E_UNEXPECTED) << kind;
    EXPECT_EQ(p->as<ui::IMenu2>()->ExecuteCommand(nullptr, 1), E_POINTER);
    // An offset of no command fails when the first object comes up, and not without one.
    EXPECT_EQ(run(*p, 1, 2, {node.get()}), E_UNEXPECTED);
    // Commands are carried out object by object, so with an empty selection the offset is never
    // looked at and the call succeeds.
    EXPECT_EQ(run(*p, 1, 2, {}), S_OK);
    EXPECT_TRUE(ui.boxes.empty());
}

// Here the selection may hold several objects. A No or a refusal ends the work on one object only,
// and the command as a whole still answers S_OK.
TEST_F(subnet_console_uis, remove_and_delete_ask_and_act_per_selected_object) {
    auto p = subnet_ui(subnet.get());
    auto first = make_object<fake_node>();
    auto second = make_object<fake_node>();
    // No to the first still asks for the second.
    ui.box_answers = {IDNO, IDYES};
    // The answers are used up in the order of the questions: No for the first node, Yes for the
    // second.
    EXPECT_EQ(run(*p, 1, 1, {static_cast<IIpNode*>(first.get()), static_cast<IIpNode*>(second.get())}), S_OK);
    ASSERT_EQ(ui.boxes.size(), 2u);
    for (const auto& box : ui.boxes) {
        EXPECT_EQ(box.caption, u"Remove Node");
        EXPECT_EQ(box.text, remove_question);
        EXPECT_EQ(box.type, static_cast<UINT>(MB_YESNO | MB_ICONQUESTION));
    }
    ASSERT_EQ(subnet->removed.size(), 1u);
    // Of the two nodes it must be the second, which shows that the No was matched to the right
    // object.
    EXPECT_EQ(subnet->removed[0].get(), static_cast<IUnknown*>(static_cast<IIpNode*>(second.get())));
    // A refusal shows and the next object follows.
    subnet->remove_refusal = u"Cannot find specified node in this subnet.";
    // Cleared so that the indexes below count from this step.
    ui.boxes.clear();
    EXPECT_EQ(run(*p, 1, 1, {static_cast<IIpNode*>(first.get()), static_cast<IIpNode*>(second.get())}), S_OK);
    // One from the first run and two from this one, as the fake records a node before refusing it.
    EXPECT_EQ(subnet->removed.size(), 3u);
    // Question and error alternate, so the errors are at 1 and 3. Had the first refusal stopped
    // the command, there would be two boxes.
    ASSERT_EQ(ui.boxes.size(), 4u);
    EXPECT_EQ(ui.boxes[1].caption, u"Remove Node Failed");
    EXPECT_EQ(ui.boxes[1].text, u"Cannot find specified node in this subnet.");
    EXPECT_EQ(ui.boxes[1].type, static_cast<UINT>(MB_ICONERROR));
    EXPECT_EQ(ui.boxes[3].caption, u"Remove Node Failed");

    // Delete of two nested subnets, the first refusing.
    auto a = make_object<fake_subnet>();
    auto b = make_object<fake_subnet>();
    a->destroy_refusal = u"The subnet is in use.";
    ui.boxes.clear();
    EXPECT_EQ(run(*p, 1, 0, {unk(a), unk(b)}), S_OK);
    EXPECT_EQ(a->destroyed, 1);
    EXPECT_EQ(b->destroyed, 1);
    // The question for a, its error, then the question for b, which succeeds without a further
    // box.
    ASSERT_EQ(ui.boxes.size(), 3u);
    EXPECT_EQ(ui.boxes[0].caption, u"Delete Subnet");
    EXPECT_EQ(ui.boxes[0].text, delete_question);
    EXPECT_EQ(ui.boxes[1].caption, u"Delete Subnet Failed");
    EXPECT_EQ(ui.boxes[1].text, u"The subnet is in use.");
    EXPECT_EQ(ui.boxes[2].caption, u"Delete Subnet");
    // A node given to Delete fails in its box; the owner's failure is the command's answer.
    auto node = make_object<fake_node>();
    ui.boxes.clear();
    EXPECT_EQ(run(*p, 1, 0, {static_cast<IIpNode*>(node.get())}), S_OK);
    // The question comes first, then the error, since a node has no subnet interface to delete
    // through. The same case in the manager's menu returns E_NOINTERFACE instead.
    ASSERT_EQ(ui.boxes.size(), 2u);
    EXPECT_EQ(ui.boxes[1].caption, u"Delete Subnet Failed");
    // From here the owner window refuses to give its handle, which no box could report.
    window->answer = E_ACCESSDENIED;
    EXPECT_EQ(run(*p, 1, 1, {static_cast<IIpNode*>(node.get())}), E_ACCESSDENIED);
    // Still 3, so the failed command has not reached RemoveNode.
    EXPECT_EQ(subnet->removed.size(), 3u);
}

// Subscribes the way a console does, through the UI's connection point. The cookie stays 0 when
// the point is missing or Advise fails, and the checks here have then already reported it.
DWORD advise(part& p, status_sink* sink) {
    com_ptr<IConnectionPoint> point;
    EXPECT_EQ(p.as<IConnectionPointContainer>()->FindConnectionPoint(ui::IID_IItemStatusEvents, point.put()),
              S_OK);
    DWORD cookie = 0;
    if (point) {
        EXPECT_EQ(point->Advise(static_cast<ui::IItemStatusEvents*>(sink), &cookie), S_OK);
    }
    return cookie;
}
// Returns the code unchecked, so a test can also look at what a cookie used twice gives.
HRESULT unadvise(part& p, DWORD cookie) {
    com_ptr<IConnectionPoint> point;
    EXPECT_EQ(p.as<IConnectionPointContainer>()->FindConnectionPoint(ui::IID_IItemStatusEvents, point.put()),
              S_OK);
    return point ? point->Unadvise(cookie) : E_FAIL;
}
// An alarm count announced by a server thread, answered there.
HRESULT announce(IAlarmStatusEvents* sink, IUnknown* source, LONG count) {
    HRESULT answered = E_FAIL;
    // The calling thread waits in join without pumping messages, so the sink has to queue the
    // change and return. One that waited for this thread would hang the test. The join also makes
    // the result complete before it is read.
    std::thread server([&] { answered = sink->AlarmCountChanged(source, count); });
    server.join();
    return answered;
}

TEST_F(subnet_console_uis, the_status_is_the_alarm_count_and_its_changes_reach_the_listeners_on_this_thread) {
    // The relay from the server thread depends on panekit's work items, so without a started
    // panekit the waits below would not end well.
    ASSERT_EQ(start_panekit(), S_OK);
    auto p = subnet_ui(subnet.get());
    auto status = p.get()->as<ui::IItemStatus>();
    // The count itself is the host's alarm part's, which the merged status adds to the others.
    subnet->alarm_count = 3;
    LONG value = 0;
    // S_FALSE although the subnet has 3 alarms: this part has no status of its own to add, so the
    // count is not reported twice.
    EXPECT_EQ(status->GetStatus(&value), S_FALSE);
    ULONG columns = 0;
    EXPECT_EQ(status->GetColumnCount(&columns), S_OK);
    EXPECT_EQ(columns, 1u);
    EXPECT_EQ(status->GetColumnCount(nullptr), E_POINTER);
    WCHAR text[32] = {};
    EXPECT_EQ(status->GetColumnName(0, text, 32), S_OK);
    EXPECT_EQ(std::u16string(text), u"Address");
    // The column holds text only, so asking for its number is no error but yields none.
    EXPECT_EQ(status->GetColumnValue(0, &value), S_FALSE);
    EXPECT_EQ(status->GetColumnText(0, nullptr, 32), E_POINTER);
    // There is one column, so 1 is the first index out of range, and the three calls must agree on
    // that.
    EXPECT_EQ(status->GetColumnName(1, text, 32), E_UNEXPECTED);
    EXPECT_EQ(status->GetColumnText(1, text, 32), E_UNEXPECTED);
    EXPECT_EQ(status->GetColumnValue(1, &value), E_UNEXPECTED);

    // One alarm sink for two listeners, advised at the first and unadvised at the last.
    EXPECT_EQ(subnet->listeners(), 0u);
    auto a = make_object<status_sink>();
    auto b = make_object<status_sink>();
    const DWORD first = advise(*p, a.get());
    // The UI subscribes to the subnet with its own sink when the first console listens; the second
    // advise must leave this at 1.
    EXPECT_EQ(subnet->listeners(), 1u);
    const DWORD second = advise(*p, b.get());
    EXPECT_EQ(subnet->listeners(), 1u);
    // Kept in a pointer of its own so that an event can still be sent through it after the UI has
    // unsubscribed.
    auto sink = subnet->sinks().at(0);
    EXPECT_EQ(announce(sink.get(), subnet->GetUnknown(), 5), S_OK);
    // The change reaches the listeners only while this thread pumps messages. The wait is on b
    // alone, so a must have been told by then as well, or the comparison below fails.
    ASSERT_TRUE(krx::ui::testing::pump_until([&] { return !b->statuses.empty(); }));
    EXPECT_EQ(a->statuses, (std::vector<LONG>{5}));
    EXPECT_EQ(b->statuses, (std::vector<LONG>{5}));
    EXPECT_EQ(a->sources.at(0), static_cast<IUnknown*>(static_cast<IManagedSubnet*>(subnet.get())))
        << "the subnet object is the source";
    EXPECT_EQ(unadvise(*p, first), S_OK);
    EXPECT_EQ(subnet->listeners(), 1u) << "kept for the second listener";
    // The cookie was used up by the call before, and giving it again must not disturb the
    // subscription kept for b.
    EXPECT_EQ(unadvise(*p, first), CONNECT_E_NOCONNECTION);
    // A negative count is passed on as it is, without being clamped to zero.
    EXPECT_EQ(announce(sink.get(), subnet->GetUnknown(), -1), S_OK);
    ASSERT_TRUE(krx::ui::testing::pump_until([&] { return b->statuses.size() == 2; }));
    EXPECT_EQ(b->statuses.back(), -1);
    // Still only the 5: the listener that left must not receive the second change.
    EXPECT_EQ(a->statuses.size(), 1u);
    EXPECT_EQ(unadvise(*p, second), S_OK);
    EXPECT_EQ(subnet->listeners(), 0u) << "unadvised with the last listener";
    EXPECT_EQ(announce(sink.get(), subnet->GetUnknown(), 7), E_UNEXPECTED) << "a late event reaches nothing";

    // A subnet without an alarm count has no status.
    subnet->has_alarms = false;
    // The flag was changed after the UI was made, so GetStatus has to find the alarm interface
    // gone at this call and pass on the code of the failed query.
    EXPECT_EQ(status->GetStatus(&value), E_NOINTERFACE);
}

} // namespace
