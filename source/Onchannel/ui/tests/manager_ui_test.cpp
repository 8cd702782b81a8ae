// The in-band manager's UI made by the loaded plug-in over a fake manager: its names and icon, its sheet of
// the global policy (Revert reads, OK without a change writes nothing, a refusal keeps it dirty), and the
// policy page's list edited in place on both sheets, with the fake backend playing the user.
#include "subnet_fakes.h"

#include <panekit/custom_list_view.h>
#include <panekit/panekit.h>
#include <panekit/testing/fake_objects.h>
#include <panekit/testing/sheet.h>

#include <Onchannel/onchannel.h>
#include <inband/inband.h>
#include <inband/testing/inband_notimpl.h>
#include <krx/ui/backend.h>
#include <krx/ui/testing/fake_backend.h>
#include <win/combaseapi.h>
#include <win/commctrl.h>
#include <win/prsht.h>
#include <win/winuser.h>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

using namespace onchannel_console_testing;

// The minimum and maximum ids serve twice: for the edit boxes on the policy page and for those in
// the Application Policy dialog, so the window passed along decides which one is meant.
constexpr int IDC_LOAD = 223, IDC_APPLICATIONS = 219, IDC_MODEM = 239, IDC_MINIMUM = 227, IDC_MAXIMUM = 229,
              IDC_APP_TYPE = 224;

// The toolkit is started once per process: the local static runs InitPanekit on the first call,
// and later calls hand back that same result, so each test can ask for it without depending on
// test order.
HRESULT start_panekit() {
    static const HRESULT started = InitPanekit();
    return started;
}

// Anything outside ASCII becomes one '?' per UTF-16 unit, so a surrogate pair gives two. The
// result can be compared with plain literals and is readable in a failure message.
std::string narrow(std::u16string_view text) {
    std::string out;
    for (char16_t c : text)
        out.push_back(c < 0x80 ? static_cast<char>(c) : '?');
    return out;
}

// The plug-in is asked through its exported enumerator, as a host would do it, and the manager's
// row is taken by position: it has to stay the third one listed. Asking for three rows and
// expecting S_OK means that all three must be delivered.
CLASSUI manager_row() {
    using enumerator = HRESULT (*)(IEnumCLASSUI**);
    auto enum_classes = reinterpret_cast<enumerator>(GetProcAddress(plugin::get().module, "UI_EnumCLASSUI"));
    com_ptr<IEnumCLASSUI> rows;
    EXPECT_EQ(enum_classes(rows.put()), S_OK);
    CLASSUI row[3] = {};
    ULONG fetched = 0;
    EXPECT_EQ(rows->Next(3, row, &fetched), S_OK);
    return row[2];
}

class fake_manager : public CComObjectRootEx<CComMultiThreadModel>,
                     public krx::testing::notimpl<IOnchannelManager> {
public:
    BEGIN_COM_MAP(fake_manager)
    COM_INTERFACE_ENTRY(IOnchannelManager)
    END_COM_MAP()

    HRESULT GetPolicy(IBS_POLICY* p) override {
        // Each call is logged by name, in order, so a test can tell a sheet that only read from
        // one that also tried to write.
        calls.push_back("GetPolicy");
        *p = IBS_POLICY{};
        p->Excess = 32000;
        p->Minimum = 64000;
        p->Maximum = 1024000;
        p->EnableLoad = 1;
        p->EnablePelp = 0;
        p->EnableManual = 1;
        p->EnableScheduled = 1;
        p->ApplicationCount = 2;
        // The array comes from the COM task allocator because the caller takes it over and frees
        // it, as is usual for memory returned through an out parameter. Each call hands out a
        // fresh one.
        p->Applications =
            static_cast<IBS_APPLICATION_POLICY*>(CoTaskMemAlloc(2 * sizeof(IBS_APPLICATION_POLICY)));
        // Type, enable, minimum and maximum, with the rates in bits per second: 8000 is shown as
        // 8Kbps. Type 4 deliberately precedes type 2, so the order shown (4, 2) differs from the
        // order written (2, 4).
        p->Applications[0] = {4, 1, 8000, 64000};
        p->Applications[1] = {2, 0, 16000, 32000};
        return S_OK;
    }
    HRESULT SetPolicy(IBS_POLICY* p) override {
        calls.push_back("SetPolicy");
        // The check sits between the two records: a refused call appears in calls but never in
        // written, which therefore counts accepted policies only.
        if (refusal)
            return refuse(refusal);
        // The applications are copied into vectors of the fake's own, since the array belongs to
        // the caller and need not outlive the call.
        std::vector<std::vector<LONG>> applications;
        for (ULONG i = 0; i < p->ApplicationCount; ++i)
            applications.push_back({p->Applications[i].Type, p->Applications[i].Enable,
                                    p->Applications[i].Minimum, p->Applications[i].Maximum});
        written.push_back(
            {{p->EnableLoad, p->EnablePelp, p->EnableManual, p->EnableScheduled}, applications});
        return S_OK;
    }

    struct policy {
        // In the order load, PELP, manual, scheduled. The policy's Excess, Minimum and Maximum are
        // not recorded, so a test cannot check them through written.
        std::vector<LONG> enables;
        std::vector<std::vector<LONG>> applications;
    };
    std::vector<std::string> calls;
    std::vector<policy> written;
    // Null accepts each write; any text makes SetPolicy refuse with it until the field is cleared.
    const char16_t* refusal = nullptr;
};

// The toolkit's text editor as a test plays it: the text it shows, then what the user typed.
class typed_editor final : public panekit::cell_editor {
public:
    // The typed text starts as the shown one, so committing without typing gives the cell its own
    // text back. It also means that a test must set typed after the edit has begun, or it is
    // overwritten here.
    void begin(HWND, int row, int column, std::u16string_view text) override {
        began.push_back({row, column});
        shown = text;
        typed = text;
    }
    std::u16string text(std::size_t) const override { return typed; }
    void end() override {}

    std::vector<std::pair<int, int>> began;
    std::u16string shown, typed;
};

// One manager UI object aggregated in a test outer, with its own fake manager and fake backend, so
// nothing recorded in one case leaks into the next.
struct manager_case {
    com_ptr<fake_manager> manager = make_object<fake_manager>();
    krx::ui::testing::fake_backend ui;
    panekit::testing::outer_object outer;
    com_ptr<IUnknown> inner;

    manager_case() {
        EXPECT_EQ(start_panekit(), S_OK);
        EXPECT_EQ(
            manager_row().instance_ui(static_cast<IOnchannelManager*>(manager.get()), &outer, inner.put()),
            S_OK);
        // The outer keeps a plain pointer, while the reference is held by the inner member of this
        // struct.
        outer.inner = inner.get();
    }
    ~manager_case() {
        // The plain pointer is cleared before the reference is dropped, so the outer never points
        // at an object that is already gone.
        outer.inner = nullptr;
        inner.reset();
    }

    template <class I>
    com_ptr<I> as() {
        com_ptr<I> face;
        // The query goes to the inner object's own IUnknown rather than to the outer one. The
        // returned pointer holds its own reference, and is null-checked only through this
        // expectation.
        EXPECT_EQ(inner->QueryInterface(krx::com::uuid_of<I>(), face.put_void()), S_OK);
        return face;
    }

    com_ptr<ui::IObjectProperties> properties() {
        com_ptr<ui::IObjectProperties> p;
        EXPECT_EQ(as<ui::ICreateObjectProperties>()->CreateObjectProperties(nullptr, nullptr, p.put()), S_OK);
        return p;
    }

    // As the host: Revert, the pages, the user, then Apply only when the sheet closed by OK and is dirty.
    HRESULT show(ui::IObjectProperties* p, const std::function<void(HWND page)>& play) {
        // Every showing starts by reading the policy again, so edits left over from an earlier
        // showing of the same object are not carried into this one.
        EXPECT_EQ(p->Revert(), S_OK);
        HRESULT applied = S_OK;
        // S_FALSE marks a sheet run that did not succeed, apart from any result of Apply. An OK
        // without a change leaves applied at S_OK.
        if (!panekit::testing::run_sheet(ui, p, play, {.pages = 2, .select_first = false}, &applied))
            return S_FALSE;
        return applied;
    }
};

// When a failure is expected, the buffer is not looked at and an empty string is returned, so such
// callers just drop the result.
std::u16string name_of(ui::IInformation* information, DWORD kind, HRESULT expected = S_OK) {
    WCHAR buffer[260] = {};
    EXPECT_EQ(information->QueryName(kind, buffer, 260), expected) << kind;
    return expected == S_OK ? std::u16string(buffer) : std::u16string();
}

TEST(onchannel_console_manager, names_and_icon) {
    manager_case c;
    auto information = c.as<ui::IInformation>();
    EXPECT_EQ(name_of(information.get(), 0), u"Onchannel Manager");
    EXPECT_EQ(name_of(information.get(), 0x80000000), u"Tarnwick Onchannel Management Service");
    EXPECT_EQ(name_of(information.get(), 1), u"Allows subnet's satellite links to be dynamically resized.");
    name_of(information.get(), 2, E_NOTIMPL);
    name_of(information.get(), 7, E_UNEXPECTED);
    HICON icon = nullptr;
    EXPECT_EQ(information->QueryIcon(0, 16, 16, &icon), S_OK);
    EXPECT_NE(icon, nullptr);
    EXPECT_EQ(information->QueryIcon(1, 16, 16, &icon), E_NOTIMPL);
    EXPECT_EQ(c.as<ui::IUIObject>()->Refresh(), S_OK);
    // Names, icon and Refresh must all be answered without a call to the manager.
    EXPECT_TRUE(c.manager->calls.empty());
}

// One properties object goes through three showings, so the fake's calls and written lists add up
// over the whole test.
TEST(onchannel_console_manager, the_sheet_writes_only_a_change_and_keeps_a_refused_one_dirty) {
    manager_case c;
    auto p = c.properties();
    // OK without a change: no SetPolicy.
    EXPECT_EQ(c.show(p.get(),
                     [&](HWND page) {
                         EXPECT_FALSE(c.ui.visible(GetDlgItem(page, IDC_MODEM)));
                         EXPECT_EQ(c.ui.check(page, IDC_LOAD), 1u);
                         EXPECT_EQ(c.ui.rows(page, IDC_APPLICATIONS),
                                   (std::vector<std::vector<std::u16string>>{{u"4", u"8Kbps", u"64Kbps"},
                                                                             {u"2", u"16Kbps", u"32Kbps"}}));
                     }),
              S_OK);
    EXPECT_EQ(c.manager->calls, std::vector<std::string>{"GetPolicy"});

    // Two states: two clicks bring a box back; one more click changes it.
    EXPECT_EQ(c.show(p.get(),
                     [&](HWND page) {
                         c.ui.click(page, IDC_LOAD);
                         EXPECT_EQ(c.ui.check(page, IDC_LOAD), 0u);
                         c.ui.click(page, IDC_LOAD);
                         EXPECT_EQ(c.ui.check(page, IDC_LOAD), 1u);
                         // The box goes 1, 0, 1, 0: this third click leaves it different from what
                         // was read, and the sheet has something to write.
                         c.ui.click(page, IDC_LOAD);
                     }),
              S_OK);
    // An assertion rather than an expectation, because the next lines index the first element.
    ASSERT_EQ(c.manager->written.size(), 1u);
    EXPECT_EQ(c.manager->written[0].enables, (std::vector<LONG>{0, 0, 1, 1})) << "manual passed through";
    EXPECT_EQ(c.manager->written[0].applications,
              (std::vector<std::vector<LONG>>{{2, 0, 16000, 32000}, {4, 1, 8000, 64000}}))
        << "by type";
    // S_FALSE is itself a success code, so the exact value is compared and not just success.
    EXPECT_EQ(p->IsDirty(), S_FALSE);

    c.manager->refusal = u"Minimum bitrate must be greater than zero.";
    // The page lets 0bps through; the refusal comes from the manager when the change is applied,
    // and reaches the host as E_FAIL.
    EXPECT_EQ(c.show(p.get(), [&](HWND page) { c.ui.type(page, IDC_MINIMUM, u"0bps"); }), E_FAIL);
    EXPECT_EQ(p->IsDirty(), S_OK) << "a refused change stays to be applied";

    HPROPSHEETPAGE none[1] = {};
    // The sheet has two pages, so room for one is too little and the call must fail.
    UINT small = 1;
    EXPECT_EQ(p->GetPages(&small, none), E_UNEXPECTED);
}

// The list's cells edited in place as the toolkit drives the page's list: the row selected, a click on
// the cell, the typed text committed with Enter (or dropped with Escape).
struct cell_edit {
    // Column 0 is the type, 1 the minimum and 2 the maximum.
    int row, column;
    std::u16string typed;
    bool escape;
    std::string shown_after; // the cell's text afterwards
    std::string refusal;     // the box's text, empty when taken
};

// The assertions here return from this helper only; the caller goes on with its own checks after a
// failure.
void edit_cells(manager_case& c, HWND page, const cell_edit& e) {
    CCustomListViewCtrl list;
    typed_editor editor;
    list.Attach(page, IDC_APPLICATIONS);
    list.set_editors(&editor, nullptr);
    c.ui.choose(page, IDC_APPLICATIONS, e.row);
    ASSERT_TRUE(list.click(e.row, e.column));
    ASSERT_TRUE(list.editing()) << "the cell is editable";
    // Set only now, because beginning the edit has just filled typed with the cell's current text.
    editor.typed = e.typed;
    list.key_down(e.escape ? CCustomListViewCtrl::key::escape : CCustomListViewCtrl::key::enter);
}

TEST(onchannel_console_manager, list_cells_edited_in_place_with_their_refusals) {
    // Row 0 starts as 4, 8Kbps, 64Kbps and row 1 as 2, 16Kbps, 32Kbps. So 128Kbps is refused as a
    // minimum against 64Kbps, and 4Kbps as a maximum against 8Kbps, while 24000bps fits between
    // 16Kbps and 32Kbps and is shown again as 24Kbps.
    const cell_edit edits[] = {
        {0, 0, u"+7", false, "7", ""},
        {0, 0, u"300", false, "4", "integer overflow"},
        {0, 0, u"x", false, "4", "decimal expected"},
        {0, 1, u"128Kbps", false, "8Kbps",
         "Cannot set application minimum to a value greater than the maximum."},
        {0, 2, u"4Kbps", false, "64Kbps", "Cannot set application maximum to a value less than the minimum."},
        {1, 2, u"1024", false, "32Kbps", "expected a unit specifier"},
        {1, 1, u"24000bps", false, "24Kbps", ""},
        {1, 1, u"1Kbps", true, "16Kbps", ""},
    };
    for (const cell_edit& e : edits) {
        SCOPED_TRACE(narrow(e.typed));
        // A new case for each edit keeps the message boxes and written policies of one from being
        // counted in another.
        manager_case c;
        auto p = c.properties();
        const HRESULT applied = c.show(p.get(), [&](HWND page) {
            edit_cells(c, page, e);
            const auto rows = c.ui.rows(page, IDC_APPLICATIONS);
            EXPECT_EQ(narrow(rows.at(static_cast<std::size_t>(e.row)).at(static_cast<std::size_t>(e.column))),
                      e.shown_after);
            if (e.refusal.empty()) {
                EXPECT_TRUE(c.ui.boxes.empty());
            } else {
                ASSERT_EQ(c.ui.boxes.size(), 1u);
                EXPECT_EQ(narrow(c.ui.boxes[0].text), e.refusal);
                EXPECT_EQ(narrow(c.ui.boxes[0].caption), "Edit Field Failed");
                EXPECT_EQ(c.ui.boxes[0].type & MB_ICONERROR, static_cast<UINT>(MB_ICONERROR));
            }
        });
        // Refused and dropped edits end in S_OK too: the cell has its old text back, so closing
        // with OK finds nothing to apply.
        EXPECT_EQ(applied, S_OK);
        const bool changed = e.refusal.empty() && !e.escape;
        EXPECT_EQ(c.manager->written.size(), changed ? 1u : 0u)
            << "a refused or dropped edit changes nothing";
    }
}

TEST(onchannel_console_manager, insert_asks_the_application_policy_and_remove_asks_first) {
    manager_case c;
    auto p = c.properties();
    std::string refused;
    // Plays the user in the insert dialog. The first OK is refused, as 256Kbps exceeds the preset
    // maximum of 128Kbps, and the dialog stays open; 96Kbps then passes. The refusal text is kept
    // in a variable outside and checked after the sheet has closed.
    c.ui.on_modal = [&](HWND dialog) {
        EXPECT_EQ(narrow(c.ui.text(dialog)), "Application Policy");
        EXPECT_EQ(narrow(c.ui.text(dialog, IDC_MINIMUM)), "8Kbps");
        EXPECT_EQ(narrow(c.ui.text(dialog, IDC_MAXIMUM)), "128Kbps");
        c.ui.type(dialog, IDC_APP_TYPE, u"9");
        c.ui.type(dialog, IDC_MINIMUM, u"256Kbps");
        c.ui.click(dialog, IDOK);
        refused = c.ui.help.empty() ? "" : narrow(c.ui.help.back().text);
        c.ui.type(dialog, IDC_MINIMUM, u"96Kbps");
        c.ui.click(dialog, IDOK);
    };
    // Sends the list's right-click notification straight to the page, with -1 for a click that
    // hits no row. SendMessageW returns only when the page has handled it, so the menu, dialog and
    // box answers must be queued beforehand, and the results can be checked right after.
    const auto right_click = [&](HWND page, int row) {
        NMITEMACTIVATE click{};
        click.hdr = NMHDR{GetDlgItem(page, IDC_APPLICATIONS), IDC_APPLICATIONS, NM_RCLICK};
        click.iItem = row;
        SendMessageW(page, WM_NOTIFY, IDC_APPLICATIONS, reinterpret_cast<LPARAM>(&click));
    };
    EXPECT_EQ(
        c.show(p.get(),
               [&](HWND page) {
                   // Answer 1 picks Insert and 2 picks Remove.
                   c.ui.menu_answers.push_back(1);
                   right_click(page, -1);
                   ASSERT_EQ(c.ui.menus.size(), 1u);
                   EXPECT_EQ(c.ui.menus[0].items, std::vector<std::u16string>{u"Insert"}) << "no row hit";
                   EXPECT_EQ(c.ui.rows(page, IDC_APPLICATIONS).size(), 3u);
                   c.ui.box_answers.push_back(IDNO);
                   c.ui.menu_answers.push_back(2);
                   right_click(page, 0);
                   EXPECT_EQ(c.ui.menus.at(1).items, (std::vector<std::u16string>{u"Insert", u"Remove"}));
                   EXPECT_EQ(c.ui.rows(page, IDC_APPLICATIONS).size(), 3u) << "No keeps the row";
                   // No box answer is queued this time, unlike the IDNO before, and the row is
                   // removed.
                   c.ui.menu_answers.push_back(2);
                   right_click(page, 0);
                   ASSERT_EQ(c.ui.boxes.size(), 2u);
                   EXPECT_EQ(narrow(c.ui.boxes[1].text), "Remove Application Policy");
                   EXPECT_EQ(narrow(c.ui.boxes[1].caption), "Are you sure?");
                   EXPECT_EQ(c.ui.rows(page, IDC_APPLICATIONS).size(), 2u);
               }),
        S_OK);
    EXPECT_EQ(refused, "Policy minimum must smaller or equal to policy maximum.");
    // The insertion and the removal reach the manager together, in a single write when the sheet
    // is applied. Type 4 was row 0 and is gone; type 9 arrives enabled although the dialog's user
    // never touched that.
    ASSERT_EQ(c.manager->written.size(), 1u);
    EXPECT_EQ(c.manager->written[0].applications,
              (std::vector<std::vector<LONG>>{{2, 0, 16000, 32000}, {9, 1, 96000, 128000}}));
}

// On the subnet's page the type is not edited and a row's level steps through Inherit on its state icon.
TEST(onchannel_console_manager, the_subnet_page_keeps_the_type_and_steps_levels_through_inherit) {
    EXPECT_EQ(start_panekit(), S_OK);
    com_ptr<fake_subnet> subnet = make_object<fake_subnet>();
    subnet->extension = make_object<fake_extension>();
    subnet->extension->give_policy = [](IBS_SUBNET_DATA& d) {
        d.Policy.ApplicationCount = 1;
        d.Policy.Applications =
            static_cast<IBS_APPLICATION_POLICY*>(CoTaskMemAlloc(sizeof(IBS_APPLICATION_POLICY)));
        d.Policy.Applications[0] = {6, 1, 8000, 64000};
    };
    // The variable shares its name with the ui namespace, but a name before :: is never looked up
    // among variables, so ui::IObjectProperties below still works.
    krx::ui::testing::fake_backend ui;
    part made(static_cast<IManagedSubnet*>(subnet.get()));
    com_ptr<ui::IObjectProperties> p;
    ASSERT_EQ(made.as<ui::ICreateObjectProperties>()->CreateObjectProperties(nullptr, nullptr, p.put()),
              S_OK);
    ASSERT_EQ(p->Revert(), S_OK);
    std::vector<UINT> images;
    ui.on_sheet = [&](HWND sheet) {
        // A property sheet creates a page when it is first selected, so the second page is
        // selected before its window is used.
        ASSERT_TRUE(krx::ui::select_page(sheet, 1));
        HWND page = krx::ui::sheet_page(sheet, 1);
        CCustomListViewCtrl list;
        typed_editor editor;
        list.Attach(page, IDC_APPLICATIONS);
        list.set_editors(&editor, nullptr);
        ui.choose(page, IDC_APPLICATIONS, 0);
        EXPECT_TRUE(list.click(0, 0));
        EXPECT_FALSE(list.editing()) << "the type is not edited";
        EXPECT_TRUE(list.click(0, 1));
        EXPECT_TRUE(list.editing());
        // The edit is dropped before the icon is clicked, so the rates stay as read and only the
        // level can change.
        list.key_down(CCustomListViewCtrl::key::escape);
        for (int i = 0; i < 3; ++i) {
            ui.click_box(page, IDC_APPLICATIONS, 0);
            images.push_back(ui.state_image(page, IDC_APPLICATIONS, 0));
        }
        // Three clicks bring the level back to where it began, which would leave nothing changed.
        // The fourth moves it on to image 3 again, which is written as level 2.
        ui.click_box(page, IDC_APPLICATIONS, 0);
        krx::ui::press_button(sheet, PSBTN_OK);
    };
    panekit::testing::show_sheet(p.get(), 0);
    EXPECT_EQ(images, (std::vector<UINT>{3, 1, 2}));
    // The test applies the change itself here, since it does not go through the show helper of the
    // manager's case.
    ASSERT_EQ(p->Apply(), S_OK);
    ASSERT_EQ(subnet->extension->written_policies.size(), 1u);
    EXPECT_EQ(subnet->extension->written_policies[0].applications,
              (std::vector<std::vector<LONG>>{{6, 2, 8000, 64000}}));
}

} // namespace
