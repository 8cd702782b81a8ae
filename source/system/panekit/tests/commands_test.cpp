// Merged menus and property sheets over objects that answer their UI interfaces themselves, shown by the
// fake backend: which group is asked with what, where the separators go, which object a chosen id reaches,
// and what a sheet applies.
#include <panekit/panekit.h>
#include <panekit/uihost_shared.h>

#include <krx/com/ptr.h>
#include <krx/ui/backend.h>
#include <krx/ui/testing/fake_backend.h>
#include <krx/ui/testing/fake_security.h>
#include <win/aclui.h>
#include <win/error.h>
#include <win/prsht.h>
#include <win/winuser.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using krx::com::com_ptr;
using krx::ui::testing::fake_backend;

// A window owner whose window is a fixed handle (or whose GetWindow fails).
class owner_window final : public ui::IWindow {
public:
    // The handle is written even when answer is a failure, so owner_window{nullptr, E_FAIL} plays
    // an owner whose window can't be had.
    explicit owner_window(HWND window, HRESULT answer = S_OK) : m_window(window), m_answer(answer) {}
    HRESULT QueryInterface(REFIID iid, void** result) override {
        *result = nullptr;
        if (IsEqualGUID(iid, IID_IUnknown) || IsEqualGUID(iid, ui::IID_IWindow)) {
            *result = static_cast<ui::IWindow*>(this);
            return S_OK;
        }
        return E_NOINTERFACE;
    }
    // The counts are fixed because an owner lives on the stack or in the fixture: no Release can
    // destroy it, and the balance of references isn't checked through it.
    ULONG AddRef() override { return 2; }
    ULONG Release() override { return 1; }
    HRESULT GetWindow(HWND* window) override {
        *window = m_window;
        return m_answer;
    }

private:
    HWND m_window;
    HRESULT m_answer;
};

// What a test object's menu saw.
struct menu_call {
    // The object pointer is kept for comparing identities and holds no reference. first and last
    // are the id range given to QueryMenu; in the records of ExecuteCommand both are 0, since that
    // call gets an offset instead of a range.
    DWORD kind;
    IUnknown* object; // objects[0]
    DWORD count;
    UINT first;
    UINT last;
};

// A test object's property page: a dialog with one edit; the sheet's release of it is counted.
constexpr int IDC_VALUE = 401;
constexpr krx::ui::control_template page_controls[] = {
    {krx::ui::control_kind::edit, IDC_VALUE, u"", WS_TABSTOP, 5, 5, 80, 12}};
// Pages point to this template through pResource, so it has static storage and outlives make_page
// and its local record.
constexpr krx::ui::dialog_template page_layout{u"General", 0, 0, 0, 100, 60, page_controls};

// A change in the edit is passed to the sheet, the page's parent, as PSM_CHANGED, which tells the
// sheet that there is something to apply. The nonzero answer to WM_INITDIALOG leaves the first
// focus to the dialog.
INT_PTR CALLBACK page_procedure(HWND page, UINT message, WPARAM wParam, LPARAM) {
    if (message == WM_COMMAND && HIWORD(wParam) == EN_CHANGE)
        SendMessageW(GetParent(page), PSM_CHANGED, reinterpret_cast<WPARAM>(page), 0);
    return message == WM_INITDIALOG;
}

int g_pages_released = 0;
// PSPCB_RELEASE comes when a page is destroyed, so the counter shows a page that was never freed
// or was freed twice. The result matters for PSPCB_CREATE, where 0 would keep the page from being
// created.
UINT CALLBACK page_callback(HWND, UINT message, PROPSHEETPAGEW*) {
    if (message == PSPCB_RELEASE)
        ++g_pages_released;
    return 1;
}

HPROPSHEETPAGE make_page() {
    PROPSHEETPAGEW record{};
    record.dwSize = sizeof record;
    // Without PSP_USECALLBACK the callback would be ignored and no release counted;
    // PSP_DLGINDIRECT has pResource read as a template in memory rather than a resource id.
    record.dwFlags = PSP_DLGINDIRECT | PSP_USECALLBACK;
    record.pResource = &page_layout;
    record.pfnDlgProc = page_procedure;
    record.pfnCallback = page_callback;
    return CreatePropertySheetPageW(&record);
}

// A server object with its own UI: a menu of `items` commands (named "<name>.<k>", ids first + k), and
// optionally a properties creator, itself a properties object, or an alias of another object.
class test_object final : public ui::IMenu2,
                          public ui::ICreateObjectProperties,
                          public ui::IObjectProperties,
                          public ui::IAlias {
public:
    std::string name;
    bool has_menu = true;
    int items = 0;
    // Returned after the items have been inserted, so a failure here plays a menu that breaks off
    // with its items already in place.
    HRESULT query_menu_answer = S_OK;
    bool creates_properties = false; // answers ui::ICreateObjectProperties
    bool is_properties = false;      // answers ui::IObjectProperties itself
    // A number above the room the caller offers makes GetPages fail.
    UINT pages = 1;
    // S_OK means dirty, S_FALSE clean. Both are success codes, so a caller has to compare with
    // S_OK; SUCCEEDED would take a clean object for a dirty one.
    HRESULT dirty = S_OK;
    HRESULT apply_answer = S_OK;
    // The answer to a query for IRelated. Anything but S_OK is returned unchanged with a null
    // result, so a case can tell "not supported" from a real failure.
    HRESULT related_answer = E_NOINTERFACE;
    IUnknown* alias_of = nullptr; // answers ui::IAlias with this target
    bool alias_fails = false;
    // Not owned: what it points to has to outlive the use of this object.
    ISecurityInformation* security = nullptr; // answered as the UI's permissions

    std::vector<menu_call> queried;
    std::vector<std::pair<menu_call, UINT>> executed; // the context and the offset
    int reverted = 0;
    int applied = 0;

    explicit test_object(std::string n) : name(std::move(n)) {}

    // The fields above decide which interfaces are answered, so one class can play a plain object,
    // an alias or a properties object. IUnknown is the IMenu2 base, the same pointer that
    // unknown() gives; the tests' comparisons of object pointers depend on this.
    HRESULT QueryInterface(REFIID iid, void** result) override {
        *result = nullptr;
        if (IsEqualGUID(iid, IID_IUnknown))
            *result = static_cast<ui::IMenu2*>(this);
        else if (IsEqualGUID(iid, ui::IID_IMenu2) && has_menu)
            *result = static_cast<ui::IMenu2*>(this);
        else if (IsEqualGUID(iid, ui::IID_ICreateObjectProperties) && creates_properties)
            *result = static_cast<ui::ICreateObjectProperties*>(this);
        else if (IsEqualGUID(iid, ui::IID_IObjectProperties) && is_properties)
            *result = static_cast<ui::IObjectProperties*>(this);
        else if (IsEqualGUID(iid, ui::IID_IAlias) && (alias_of || alias_fails))
            *result = static_cast<ui::IAlias*>(this);
        else if (IsEqualGUID(iid, IID_ISecurityInformation) && security)
            return security->QueryInterface(iid, result);
        else if (IsEqualGUID(iid, IID_IRelated))
            return related_answer == S_OK ? (*result = static_cast<ui::IMenu2*>(this), S_OK) : related_answer;
        return *result ? S_OK : E_NOINTERFACE;
    }
    ULONG AddRef() override { return 2; }
    ULONG Release() override { return 1; }

    // Inserts at *position and moves it on by one for each item, so the next group follows behind.
    // With items 2 and first 1000, "object.0" gets id 1000 and "object.1" gets 1001. The number in
    // the name is a single digit, so items should stay at 10 or below.
    HRESULT QueryMenu(const MENUCONTEXT* context, HMENU menu, UINT* position, UINT first,
                      UINT last) override {
        queried.push_back({context->kind, context->objects[0], context->count, first, last});
        for (int k = 0; k < items; ++k) {
            std::u16string text(name.begin(), name.end());
            text += u"." + std::u16string(1, static_cast<char16_t>(u'0' + k));
            InsertMenuW(menu, (*position)++, MF_BYPOSITION | MF_STRING, first + static_cast<UINT>(k),
                        text.c_str());
        }
        return query_menu_answer;
    }
    // The offset counts from the start of the group's range: id 1001 in a range that begins at
    // 1000 arrives here as 1.
    HRESULT ExecuteCommand(const MENUCONTEXT* context, UINT offset) override {
        executed.push_back({{context->kind, context->objects[0], context->count, 0, 0}, offset});
        return S_OK;
    }

    // Hands out the object itself, so what the sheet does with the properties ends up in the
    // applied and reverted counters that the test reads.
    HRESULT CreateObjectProperties(IUnknown*, IUnknown*, ui::IObjectProperties** properties) override {
        *properties = this;
        return S_OK;
    }
    HRESULT Apply() override {
        ++applied;
        return apply_answer;
    }
    HRESULT Revert() override {
        ++reverted;
        return S_OK;
    }
    HRESULT IsDirty() override { return dirty; }
    // count comes in as the room in made and goes out as the number of pages. Too little room
    // fails before the first page is made, so nothing is left to free.
    HRESULT GetPages(UINT* count, HPROPSHEETPAGE* made) override {
        if (*count < pages)
            return E_UNEXPECTED;
        for (UINT i = 0; i < pages; ++i)
            made[i] = make_page();
        *count = pages;
        return S_OK;
    }
    // The failure is checked first because alias_of may be null when alias_fails is set.
    HRESULT GetTarget(REFIID iid, void** target) override {
        if (alias_fails)
            return E_FAIL;
        return alias_of->QueryInterface(iid, target);
    }

    // The class has four COM bases, each with an IUnknown of its own, so the cast has to name one
    // of them, and it has to be the one QueryInterface uses.
    IUnknown* unknown() { return static_cast<ui::IMenu2*>(this); }
};

class panekit_commands : public ::testing::Test {
protected:
    // The counter is a global and would otherwise carry the releases of one test into the next.
    void SetUp() override { g_pages_released = 0; }

    // The items of the popup the backend showed last, "-" for a separator.
    std::vector<std::u16string> last_popup() const {
        // "(none)" tells a popup that was never shown from one shown without items, which gives an
        // empty list.
        return ui.menus.empty() ? std::vector<std::u16string>{u"(none)"} : ui.menus.back().items;
    }

    fake_backend ui;
    // Declared before owner, whose initialiser reads it: members are initialised in the order of
    // their declaration. The value is only a marker to recognise in what the backend recorded.
    HWND const owner_handle = reinterpret_cast<HWND>(0x1234);
    owner_window owner{owner_handle};
};

// ---- Menus ----

TEST_F(panekit_commands, popup_groups_in_asking_order_with_properties_last_and_each_id_reaching_its_group) {
    test_object object("object"), context("context"), extra1("extra1"), extra2("extra2"), extra3("extra3");
    object.items = 2;
    object.creates_properties = true;
    context.items = 1;
    extra1.items = 1;
    extra2.items = 1;
    extra3.items = 1;
    POINT at{40, 50};

    // No menu answer is queued yet, so this popup ends without a choice and nothing is executed;
    // the execution counts further down rely on that.
    ASSERT_EQ(ContextMenuEx(&owner, object.unknown(), context.unknown(), extra1.unknown(), extra2.unknown(),
                            extra3.unknown(), &at),
              S_OK);
    ASSERT_EQ(ui.menus.size(), 1u);
    EXPECT_EQ(ui.menus[0].owner, owner_handle);
    EXPECT_EQ(ui.menus[0].at.x, 40);
    EXPECT_EQ(ui.menus[0].at.y, 50);
    // TPM_RETURNCMD makes the chosen id the result of the popup call instead of a WM_COMMAND to
    // the owner, and TPM_NONOTIFY keeps the owner from getting notifications.
    EXPECT_EQ(ui.menus[0].flags & (TPM_RETURNCMD | TPM_NONOTIFY), TPM_RETURNCMD | TPM_NONOTIFY);
    // The order on screen isn't the order of the ids: extra2 and extra1 stand in front of the
    // object's items, though their ranges below come after those of object and context.
    EXPECT_EQ(last_popup(),
              (std::vector<std::u16string>{u"extra2.0", u"-", u"extra1.0", u"-", u"object.0", u"object.1",
                                           u"-", u"context.0", u"-", u"extra3.0", u"-", u"Properties"}));

    // Each group's range and kind; every group acts on the selected object.
    struct expected_group {
        test_object* group;
        DWORD kind;
        UINT first;
        UINT last;
    };
    // Each group has 332 ids, and last is exclusive, as it is also the first id of the next group:
    // 1000 + 332 = 1332, and the fifth range ends at 1000 + 5 * 332 = 2660. The ranges don't
    // shrink for groups with few items.
    const expected_group groups[] = {{&object, 0, 1000, 1332},
                                     {&context, 1, 1332, 1664},
                                     {&extra1, 4, 1664, 1996},
                                     {&extra2, 5, 1996, 2328},
                                     {&extra3, 6, 2328, 2660}};
    for (const auto& g : groups) {
        SCOPED_TRACE(g.group->name);
        ASSERT_EQ(g.group->queried.size(), 1u);
        EXPECT_EQ(g.group->queried[0].kind, g.kind);
        EXPECT_EQ(g.group->queried[0].object, object.unknown());
        EXPECT_EQ(g.group->queried[0].count, 1u);
        EXPECT_EQ(g.group->queried[0].first, g.first);
        EXPECT_EQ(g.group->queried[0].last, g.last);
    }

    // Choosing each id of the popup: the group whose range holds it gets its offset.
    struct choice {
        UINT id;
        test_object* group;
        UINT offset;
    };
    // The offset is the id less the start of its group's range: 1001 - 1000 = 1 for the object's
    // second item, 2328 - 2328 = 0 for extra3.
    const choice choices[] = {{1996, &extra2, 0}, {1664, &extra1, 0},  {1000, &object, 0},
                              {1001, &object, 1}, {1332, &context, 0}, {2328, &extra3, 0}};
    for (const auto& c : choices) {
        SCOPED_TRACE(c.id);
        // The objects live through the whole loop, so a choice is checked as one execution more
        // than before.
        const std::size_t before = c.group->executed.size();
        ui.menu_answers.push_back(c.id);
        ASSERT_EQ(ContextMenuEx(&owner, object.unknown(), context.unknown(), extra1.unknown(),
                                extra2.unknown(), extra3.unknown(), &at),
                  S_OK);
        ASSERT_EQ(c.group->executed.size(), before + 1);
        EXPECT_EQ(c.group->executed.back().second, c.offset);
        EXPECT_EQ(c.group->executed.back().first.object, object.unknown());
    }
    // The object was chosen twice, by 1000 and 1001, and the others once. An id that also reached
    // a second group would show up here as a count too high.
    for (test_object* g : {&object, &context, &extra1, &extra2, &extra3})
        EXPECT_EQ(g->executed.size(), g == &object ? 2u : 1u) << g->name;

    // "Properties" (2999) opens the sheet of the selected object.
    ui.menu_answers.push_back(2999);
    // Leaving out the three extra groups doesn't move "Properties": its id is tied to the end of
    // the range, not to the number of groups.
    ASSERT_EQ(ContextMenuEx(&owner, object.unknown(), context.unknown(), nullptr, nullptr, nullptr, &at),
              S_OK);
    EXPECT_EQ(ui.sheets.size(), 1u);
}

TEST_F(panekit_commands, separators_only_between_groups_that_added_items) {
    struct layout {
        const char* name;
        int object_items;
        int context_items;
        int extra3_items;
        bool properties;
        std::vector<std::u16string> expected;
    };
    // A separator needs items on both sides: with one item each in object and extra3 and none in
    // context between them, one is expected, not two. In the first case the popup is still shown,
    // but empty.
    const layout cases[] = {
        {"nothing at all", 0, 0, 0, false, {}},
        {"properties alone", 0, 0, 0, true, {u"Properties"}},
        {"empty group between two", 1, 0, 1, false, {u"object.0", u"-", u"extra3.0"}},
        {"empty groups before the first", 0, 0, 2, false, {u"extra3.0", u"extra3.1"}},
        {"empty groups after the last", 1, 0, 0, false, {u"object.0"}},
        {"empty last group", 1, 1, 0, true, {u"object.0", u"-", u"context.0", u"-", u"Properties"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test_object object("object"), context("context"), extra3("extra3");
        object.items = c.object_items;
        object.creates_properties = c.properties;
        context.items = c.context_items;
        extra3.items = c.extra3_items;
        // Cleared so that last_popup can't answer with the popup of the case before.
        ui.menus.clear();
        EXPECT_EQ(ContextMenuEx(&owner, object.unknown(), context.unknown(), nullptr, nullptr,
                                extra3.unknown(), nullptr),
                  S_OK);
        EXPECT_EQ(last_popup(), c.expected);
    }
}

TEST_F(panekit_commands, items_go_in_front_of_what_the_callers_menu_holds) {
    test_object object("object");
    object.items = 1;
    object.creates_properties = true;
    HMENU menu = CreatePopupMenu();
    AppendMenuW(menu, MF_STRING, 7, u"Caller's");
    // The result is object.0 with id 100, a separator, "Properties" with 400 - 1 = 399, and then
    // the caller's item, pushed from position 0 to 3. No separator is put in front of the caller's
    // item.
    ASSERT_EQ(QueryMenu(&owner, object.unknown(), nullptr, menu, 100, 400), S_OK);
    ASSERT_EQ(GetMenuItemCount(menu), 4);
    EXPECT_EQ(GetMenuItemID(menu, 0), 100u);
    EXPECT_EQ(GetMenuState(menu, 1, MF_BYPOSITION) & MF_SEPARATOR, static_cast<UINT>(MF_SEPARATOR));
    EXPECT_EQ(GetMenuItemID(menu, 2), 399u);
    EXPECT_EQ(GetMenuItemID(menu, 3), 7u);
    DestroyMenu(menu);
}

TEST_F(panekit_commands, an_alias_is_acted_on_through_its_target) {
    test_object target("target"), alias("alias"), context("context");
    target.creates_properties = true;
    alias.alias_of = target.unknown();
    context.items = 1;
    ASSERT_EQ(ContextMenuEx(&owner, alias.unknown(), context.unknown(), nullptr, nullptr, nullptr, nullptr),
              S_OK);
    // The alias's own menu is asked, about the target; the target's pages give "Properties".
    ASSERT_EQ(alias.queried.size(), 1u);
    EXPECT_EQ(alias.queried[0].object, target.unknown());
    ASSERT_EQ(context.queried.size(), 1u);
    EXPECT_EQ(context.queried[0].kind, 1u);
    EXPECT_EQ(context.queried[0].object, target.unknown());
    // The target would answer IMenu2 too, as has_menu is true by default, but its menu isn't
    // asked: the alias's menu takes that place.
    EXPECT_EQ(target.queried.size(), 0u);
    EXPECT_EQ(last_popup(), (std::vector<std::u16string>{u"context.0", u"-", u"Properties"}));
}

TEST_F(panekit_commands, a_failing_alias_leaves_no_object_and_no_properties) {
    test_object alias("alias"), context("context");
    alias.alias_fails = true;
    // Set so that the test can tell whether the alias is used in place of the target it failed to
    // give: it could create properties, yet no "Properties" item is expected.
    alias.creates_properties = true;
    context.items = 1;
    ASSERT_EQ(ContextMenuEx(&owner, alias.unknown(), context.unknown(), nullptr, nullptr, nullptr, nullptr),
              S_OK);
    ASSERT_EQ(context.queried.size(), 1u);
    // The context's menu is still asked, but with a null object, so a menu that answers such a
    // call has to allow for objects[0] being null.
    EXPECT_EQ(context.queried[0].object, nullptr);
    EXPECT_EQ(last_popup(), (std::vector<std::u16string>{u"context.0"}));
    // Its properties id does nothing without an object.
    EXPECT_EQ(ExecuteCommand(&owner, alias.unknown(), context.unknown(), 2999, 1000, 3000), S_OK);
    EXPECT_TRUE(ui.sheets.empty());
}

TEST_F(panekit_commands, a_range_under_twelve_ids_asks_no_group_and_keeps_properties) {
    test_object object("object");
    object.items = 1;
    object.creates_properties = true;
    HMENU menu = CreatePopupMenu();
    // "Properties" still gets the last id of the range, 11 - 1 = 10. The object has a menu with
    // one item, but isn't asked for it.
    ASSERT_EQ(QueryMenu(&owner, object.unknown(), nullptr, menu, 0, 11), S_OK);
    EXPECT_TRUE(object.queried.empty());
    ASSERT_EQ(GetMenuItemCount(menu), 1);
    EXPECT_EQ(GetMenuItemID(menu, 0), 10u);
    DestroyMenu(menu);
    // These ids lie in the range but belong to no group, so executing them succeeds without
    // reaching the object or opening a sheet.
    for (UINT id : {0u, 5u, 9u})
        EXPECT_EQ(ExecuteCommand(&owner, object.unknown(), nullptr, id, 0, 11), S_OK);
    EXPECT_TRUE(object.executed.empty());
    EXPECT_TRUE(ui.sheets.empty());
    EXPECT_EQ(ExecuteCommand(&owner, object.unknown(), nullptr, 10, 0, 11), S_OK);
    EXPECT_EQ(ui.sheets.size(), 1u);
}

TEST_F(panekit_commands, ids_outside_every_group_and_properties_without_an_object_do_nothing) {
    test_object context("context");
    context.items = 1;
    context.creates_properties = true;
    // The ids sit at the edges: 999 is just below the first group, 2660 just past the fifth, 2998
    // the last one before "Properties". For 2999 the sheet would have to come from the selected
    // object, which is null; that the context can create properties doesn't count.
    for (UINT id : {0u, 999u, 2660u, 2998u, 2999u})
        EXPECT_EQ(ExecuteCommand(&owner, nullptr, context.unknown(), id, 1000, 3000), S_OK) << id;
    EXPECT_TRUE(context.executed.empty());
    EXPECT_TRUE(ui.sheets.empty());
}

TEST_F(panekit_commands, a_failing_plugin_menu_ends_the_call_and_keeps_its_items) {
    test_object object("object"), context("context");
    object.items = 1;
    object.query_menu_answer = E_ACCESSDENIED;
    context.items = 1;
    HMENU menu = CreatePopupMenu();
    EXPECT_EQ(QueryMenu(&owner, object.unknown(), context.unknown(), menu, 1000, 3000), E_ACCESSDENIED);
    // The failure doesn't undo what was inserted, so a caller gets its menu back changed along
    // with the error. The first failing group also ends the asking, which is why context has seen
    // no query.
    EXPECT_EQ(GetMenuItemCount(menu), 1);
    EXPECT_TRUE(context.queried.empty());
    DestroyMenu(menu);
    // The popup of ContextMenuEx is shown by no one and answered the same way.
    EXPECT_EQ(ContextMenuEx(&owner, object.unknown(), nullptr, nullptr, nullptr, nullptr, nullptr),
              E_ACCESSDENIED);
    EXPECT_TRUE(ui.menus.empty());
}

TEST_F(panekit_commands, a_context_menu_needs_an_owner_window) {
    test_object object("object");
    object.items = 1;
    owner_window broken{nullptr, E_FAIL};
    // A null owner gives E_POINTER, while a failing GetWindow has its own error passed on; in both
    // cases no popup appears.
    EXPECT_EQ(ContextMenuEx(nullptr, object.unknown(), nullptr, nullptr, nullptr, nullptr, nullptr),
              E_POINTER);
    EXPECT_EQ(ContextMenuEx(&broken, object.unknown(), nullptr, nullptr, nullptr, nullptr, nullptr), E_FAIL);
    EXPECT_TRUE(ui.menus.empty());
}

// ---- Property sheets ----

TEST_F(panekit_commands, a_sheet_applies_only_a_dirty_properties_object_on_ok_and_apply) {
    struct run {
        const char* name;
        HRESULT dirty;
        std::vector<int> buttons;
        int applied;
    };
    // "apply then ok" expects 2 because the test object never becomes clean: IsDirty keeps
    // returning the same field, so OK finds it dirty again after Apply.
    const run cases[] = {
        {"ok, dirty", S_OK, {PSBTN_OK}, 1},
        {"ok, clean", S_FALSE, {PSBTN_OK}, 0},
        {"apply then ok, dirty", S_OK, {PSBTN_APPLYNOW, PSBTN_OK}, 2},
        {"cancel, dirty", S_OK, {PSBTN_CANCEL}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test_object object("object");
        object.creates_properties = true;
        object.pages = 2;
        object.dirty = c.dirty;
        // The callback plays the user while the sheet is open. It captures the current case by
        // reference, so it is set anew in each round.
        ui.on_sheet = [&](HWND sheet) {
            for (int button : c.buttons)
                krx::ui::press_button(sheet, button);
        };
        g_pages_released = 0;
        EXPECT_EQ(ObjectPropertySheet(&owner, object.unknown()), S_OK);
        EXPECT_EQ(object.applied, c.applied);
        // Revert is expected once however the sheet ends, after OK as well as after Cancel, so a
        // properties object can't take it as a sign that the user cancelled.
        EXPECT_EQ(object.reverted, 1);
        EXPECT_EQ(g_pages_released, 2);
    }
}

TEST_F(panekit_commands, a_failed_apply_shows_its_box_and_ok_still_closes) {
    test_object object("object");
    object.creates_properties = true;
    object.apply_answer = E_ACCESSDENIED;
    bool still_open_after_ok = false;
    ui.on_sheet = [&](HWND sheet) {
        krx::ui::press_button(sheet, PSBTN_OK);
        // A closed sheet reports no pages, so the second press isn't tried and the flag stays
        // false. Were the sheet still open, Cancel would close it and the flag would record that
        // OK had not.
        still_open_after_ok = krx::ui::page_count(sheet) != 0 && krx::ui::press_button(sheet, PSBTN_CANCEL);
    };
    EXPECT_EQ(ObjectPropertySheet(&owner, object.unknown()), S_OK);
    EXPECT_EQ(object.applied, 1);
    EXPECT_FALSE(still_open_after_ok);
    ASSERT_EQ(ui.boxes.size(), 1u);
    EXPECT_EQ(ui.boxes[0].caption, u"Apply Failed");
    EXPECT_EQ(ui.boxes[0].type & MB_ICONERROR, MB_ICONERROR);
    EXPECT_FALSE(ui.boxes[0].text.empty());
}

TEST_F(panekit_commands, a_ui_with_permissions_adds_the_security_page_last_or_alone) {
    krx::ui::testing::fake_security permissions;
    PSID everyone = nullptr;
    // ConvertStringSidToSidW allocates the SID; the LocalFree at the end of the test belongs to
    // it.
    ASSERT_TRUE(ConvertStringSidToSidW(u"S-1-1-0", &everyone));
    for (bool with_pages : {true, false}) {
        SCOPED_TRACE(with_pages ? "after the properties' pages" : "alone");
        // Granted again in each round, since the round before ended with the entry removed and the
        // page needs one to remove.
        permissions.grant(everyone, 0x1);
        test_object object("object");
        object.creates_properties = with_pages;
        object.pages = 1;
        object.security = &permissions;
        // Page indexes count from 0: behind the object's single page the security page is 1, alone
        // it is 0. The number of pages is therefore security_index + 1 in both rounds.
        const int security_index = with_pages ? 1 : 0;
        ui.on_sheet = [&](HWND sheet) {
            // A failing ASSERT leaves only this callback, not the test, so the checks after the
            // sheet still run.
            ASSERT_EQ(krx::ui::page_count(sheet), security_index + 1);
            EXPECT_EQ(krx::ui::page_title(sheet, security_index), u"Security");
            ASSERT_TRUE(krx::ui::select_page(sheet, security_index));
            HWND page = krx::ui::sheet_page(sheet, security_index);
            ui.click(page, krx::ui::security_page::remove);
            EXPECT_TRUE(krx::ui::sheet_changed(sheet));
            EXPECT_TRUE(krx::ui::press_button(sheet, PSBTN_OK));
        };
        // permissions lives through both rounds, so the writes are measured from here: the removal
        // and OK together should come to exactly one.
        const int writes = permissions.set_calls;
        EXPECT_EQ(ObjectPropertySheet(&owner, object.unknown()), S_OK);
        EXPECT_EQ(permissions.set_calls, writes + 1);
        EXPECT_TRUE(permissions.entries().empty());
        // One reference is left, so the sheet has given back those it got when the object passed
        // the query for ISecurityInformation on to permissions.
        EXPECT_EQ(permissions.references, 1u);
    }
    LocalFree(everyone);
}

TEST_F(panekit_commands, a_sheet_answers_each_gathering_failure) {
    struct gathering {
        const char* name;
        bool creates;
        bool is_properties;
        UINT pages;
        HRESULT related;
        HRESULT expected;
        int reverted;
        bool shown;
    };
    // The sheet has room for 32 pages, so 33 makes GetPages fail. When the query for IRelated
    // fails, E_OUTOFMEMORY is passed on and E_FAIL becomes E_UNEXPECTED, while E_NOINTERFACE
    // doesn't stop the sheet, as the last case shows. Revert is expected for properties that came
    // from CreateObjectProperties, even if no sheet was shown, but not when the selected object is
    // its own properties object.
    const gathering cases[] = {
        {"no properties at all", false, false, 0, E_NOINTERFACE, E_NOINTERFACE, 0, false},
        {"no pages", true, false, 0, E_NOINTERFACE, E_NOINTERFACE, 1, false},
        {"more pages than room", true, false, 33, E_NOINTERFACE, E_UNEXPECTED, 1, false},
        {"related fails", true, false, 2, E_FAIL, E_UNEXPECTED, 1, false},
        {"related out of memory", true, false, 2, E_OUTOFMEMORY, E_OUTOFMEMORY, 1, false},
        {"related answers", true, false, 1, S_OK, S_OK, 1, true},
        {"its own properties, no revert", false, true, 1, E_NOINTERFACE, S_OK, 0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test_object object("object");
        object.creates_properties = c.creates;
        object.is_properties = c.is_properties;
        object.pages = c.pages;
        object.related_answer = c.related;
        ui.sheets.clear();
        g_pages_released = 0;
        EXPECT_EQ(ObjectPropertySheet(&owner, object.unknown()), c.expected);
        EXPECT_EQ(object.reverted, c.reverted);
        EXPECT_EQ(ui.sheets.size(), c.shown ? 1u : 0u);
        // Every page made is freed once, shown or not.
        EXPECT_EQ(g_pages_released, static_cast<int>(c.pages <= 32 ? c.pages : 0));
    }
    owner_window broken{nullptr, E_FAIL};
    test_object object("object");
    object.creates_properties = true;
    // The owner's E_FAIL comes back as E_UNEXPECTED here, whereas ContextMenuEx passes the same
    // failure on unchanged.
    EXPECT_EQ(ObjectPropertySheet(&broken, object.unknown()), E_UNEXPECTED);
    EXPECT_EQ(ObjectPropertySheet(nullptr, object.unknown()), E_POINTER);
    EXPECT_EQ(ObjectPropertySheet(&owner, nullptr), E_POINTER);
}

} // namespace
