// Dialogs and their controls through the dialog face, boxes, menus and help pop-ups, with and without a
// backend (the fake one of krxui_testing).
#include <krx/ui/dialog.h>
#include <krx/ui/testing/fake_backend.h>
#include <krx/ui/testing/pump.h>
#include <win/commctrl.h>
#include <win/error.h>
#include <win/htmlhelp.h>
#include <win/winuser.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using krx::ui::control_kind;
using krx::ui::control_template;
using krx::ui::dialog_template;
using krx::ui::testing::fake_backend;

namespace {

constexpr int IDC_NAME = 101;
constexpr int IDC_KIND = 102;
constexpr int IDC_ENABLED = 103;
constexpr int IDC_ROWS = 104;
constexpr int IDC_WHEN = 105;

// Places and sizes are dialog units: x, y, width, height. The edit is the first control with
// WS_TABSTOP, and the focus test counts on that: a tab stop put ahead of it would take the focus
// instead.
constexpr control_template controls[] = {
    {control_kind::label, -1, u"Name:", 0, 4, 4, 40, 8},
    {control_kind::edit, IDC_NAME, u"", WS_TABSTOP, 50, 4, 100, 12},
    {control_kind::combo_box, IDC_KIND, u"", WS_TABSTOP | CBS_DROPDOWNLIST, 50, 20, 100, 60},
    {control_kind::check_box, IDC_ENABLED, u"Enabled", WS_TABSTOP, 50, 36, 100, 10},
    {control_kind::report_list, IDC_ROWS, u"", WS_TABSTOP | LVS_REPORT, 4, 50, 150, 60},
    {control_kind::date_time, IDC_WHEN, u"", DTS_TIMEFORMAT, 4, 112, 50, 12},
    {control_kind::button, IDOK, u"OK", WS_TABSTOP, 60, 120, 40, 14},
    {control_kind::button, IDCANCEL, u"Cancel", WS_TABSTOP, 110, 120, 40, 14},
};
// The style has no WS_VISIBLE, yet the modal test finds the dialog visible when its script runs,
// so showing it falls to dialog_box.
constexpr dialog_template layout{u"Settings", DS_MODALFRAME | WS_CAPTION, 0, 0, 160, 140, controls};

// What the dialog procedure saw.
struct seen {
    // Stays 0 when WM_INITDIALOG never came, which is how the test without a backend knows that no
    // dialog was made.
    LPARAM init_param = 0;
    std::vector<std::pair<int, WORD>> commands; // control id, notification
    // Codes in order of arrival, one for each WM_NOTIFY. The three vectors below keep the full
    // record for one code each.
    std::vector<UINT> notifications;
    std::vector<NMLISTVIEW> changes;     // LVN_ITEMCHANGED
    std::vector<NMITEMACTIVATE> clicks;  // NM_CLICK
    std::vector<NMDATETIMECHANGE> picks; // DTN_DATETIMECHANGE
    // Filled only when IDOK arrives, so it stays empty for a dialog that ends in another way.
    std::u16string name_at_ok;
    // An input, unlike the fields above: a test sets it before the dialog is made.
    bool end_at_init = false;
};

// The test's seen travels in as the creation parameter and is kept in DWLP_USER from WM_INITDIALOG
// on. Until then s is null, so a case for a message that can come earlier must not touch it.
INT_PTR CALLBACK procedure(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* s = reinterpret_cast<seen*>(GetWindowLongPtrW(dialog, DWLP_USER));
    switch (message) {
    case WM_INITDIALOG:
        // The slot was still empty when s was read above, so this first message takes the pointer
        // from lParam.
        s = reinterpret_cast<seen*>(lParam);
        SetWindowLongPtrW(dialog, DWLP_USER, lParam);
        s->init_param = lParam;
        // 42 differs from IDOK (1) and IDCANCEL (2), so the modal test can tell this ending from a
        // button's.
        if (s->end_at_init)
            EndDialog(dialog, 42);
        // TRUE leaves the first focus to the dialog manager; FALSE would mean that the procedure
        // had set it itself.
        return TRUE;
    case WM_COMMAND:
        s->commands.emplace_back(LOWORD(wParam), HIWORD(wParam));
        // OK alone ends the dialog here. Other commands, IDCANCEL among them, are just recorded.
        if (LOWORD(wParam) == IDOK) {
            WCHAR name[1024];
            // The text is copied while the edit still exists: once dialog_box has returned, the
            // dialog and its controls are gone.
            GetDlgItemTextW(dialog, IDC_NAME, name, 1024);
            s->name_at_ok = name;
            EndDialog(dialog, IDOK);
        }
        return TRUE;
    case WM_NOTIFY:
        s->notifications.push_back(reinterpret_cast<NMHDR*>(lParam)->code);
        // Every notification begins with an NMHDR, but the longer record behind it depends on the
        // code, so the code has to be checked before the cast. The record is copied because lParam
        // points to the sender's memory, good only while the message is handled.
        if (s->notifications.back() == LVN_ITEMCHANGED)
            s->changes.push_back(*reinterpret_cast<NMLISTVIEW*>(lParam));
        if (s->notifications.back() == NM_CLICK)
            s->clicks.push_back(*reinterpret_cast<NMITEMACTIVATE*>(lParam));
        if (s->notifications.back() == DTN_DATETIMECHANGE)
            s->picks.push_back(*reinterpret_cast<NMDATETIMECHANGE*>(lParam));
        // A dialog procedure's return value says only whether it handled the message, so the
        // answer to the sender goes in this slot. A 7 can't be mistaken for the TRUE returned
        // below or for a default 0.
        SetWindowLongPtrW(dialog, DWLP_MSGRESULT, 7);
        return TRUE;
    default:
        return FALSE;
    }
}

// Gives each test a fresh backend, record and open modeless dialog. TearDown runs before the
// members are destroyed, so the dialog goes while the backend and the record its procedure writes
// to are still alive.
class dialog_face : public ::testing::Test {
protected:
    void SetUp() override {
        dialog = krx::ui::create_dialog(nullptr, layout, nullptr, procedure, reinterpret_cast<LPARAM>(&s));
        ASSERT_NE(dialog, nullptr);
    }
    void TearDown() override {
        // The dialog may be gone already, destroyed by the test itself, or null because SetUp
        // failed: googletest calls TearDown in that case too.
        if (IsWindow(dialog))
            DestroyWindow(dialog);
    }
    fake_backend ui;
    seen s;
    HWND dialog = nullptr;
};

TEST_F(dialog_face, a_new_dialog_has_its_controls_by_id_and_the_focus_on_its_first_stop) {
    EXPECT_EQ(s.init_param, reinterpret_cast<LPARAM>(&s));
    HWND name = GetDlgItem(dialog, IDC_NAME);
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(GetDlgCtrlID(name), IDC_NAME);
    EXPECT_EQ(GetParent(name), dialog);
    // The focus is asked for twice, through the window call and through the backend, because the
    // two must agree.
    EXPECT_EQ(GetFocus(), name);
    EXPECT_EQ(ui.focus(), name);
    EXPECT_EQ(GetDlgItem(dialog, 999), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_CONTROL_ID_NOT_FOUND);
    WCHAR caption[32];
    // The count leaves out the terminator: "Settings" has 8 characters.
    EXPECT_EQ(GetWindowTextW(dialog, caption, 32), 8);
    EXPECT_EQ(std::u16string(caption), u"Settings");
    // Screen rectangles from the template's dialog units.
    RECT r{};
    ASSERT_TRUE(GetWindowRect(name, &r));
    // The template puts the edit at 50, 4 with size 100 by 12, and here a dialog unit is 2 pixels
    // each way: left 50 * 2 = 100, top 4 * 2 = 8, right (50 + 100) * 2 = 300, bottom (4 + 12) * 2
    // = 32. The origin is added because GetWindowRect answers in screen coordinates.
    EXPECT_EQ(r.left, ui.origin.x + 100);
    EXPECT_EQ(r.top, ui.origin.y + 8);
    EXPECT_EQ(r.right, ui.origin.x + 300);
    EXPECT_EQ(r.bottom, ui.origin.y + 32);
    // The same place through the base units: the edit is 100 dialog units wide and 12 high.
    LONG units = GetDialogBaseUnits();
    // A base unit's width is 4 horizontal dialog units and its height 8 vertical ones. With the
    // rectangle above this holds for base units of 8 by 16: 100 * 8 / 4 = 200 and 12 * 16 / 8 =
    // 24.
    EXPECT_EQ(r.right - r.left, 100 * LOWORD(static_cast<DWORD>(units)) / 4);
    EXPECT_EQ(r.bottom - r.top, 12 * HIWORD(static_cast<DWORD>(units)) / 8);
    EXPECT_TRUE(UpdateWindow(dialog));
    // Exactly one entry: UpdateWindow painted the dialog, and creating it had not.
    EXPECT_EQ(ui.painted, std::vector<HWND>{dialog});
}

TEST_F(dialog_face, texts_go_to_the_control_and_come_back_cut_to_the_buffer) {
    EXPECT_TRUE(SetDlgItemTextW(dialog, IDC_NAME, u"70MHz and more"));
    EXPECT_EQ(ui.text(dialog, IDC_NAME), u"70MHz and more");
    // max counts the terminator, the returned count doesn't. A buffer of 6 takes the 5 characters
    // of "70MHz", and a buffer of 1 has room for the terminator alone.
    struct {
        int max;
        UINT count;
        std::u16string text;
    } cases[] = {{1024, 14, u"70MHz and more"}, {6, 5, u"70MHz"}, {1, 0, u""}};
    for (const auto& c : cases) {
        // Starts non-empty, so a call that left the buffer untouched would fail the case that
        // expects an empty text.
        WCHAR buffer[1024] = u"x";
        EXPECT_EQ(GetDlgItemTextW(dialog, IDC_NAME, buffer, c.max), c.count) << c.max;
        EXPECT_EQ(std::u16string(buffer), c.text) << c.max;
    }
    WCHAR buffer[8] = u"x";
    EXPECT_EQ(GetDlgItemTextW(dialog, 999, buffer, 8), 0u);
    // An unknown control still empties the buffer, so a caller that ignores the count reads no
    // stale text.
    EXPECT_EQ(buffer[0], 0);
    EXPECT_FALSE(SetDlgItemTextW(dialog, 999, u"lost"));
}

TEST_F(dialog_face, combo_boxes_insert_select_and_read_as_the_standard_control) {
    auto send = [&](UINT message, WPARAM wParam, const WCHAR* text = nullptr) {
        return SendDlgItemMessageW(dialog, IDC_KIND, message, wParam, reinterpret_cast<LPARAM>(text));
    };
    EXPECT_EQ(send(CB_INSERTSTRING, 0, u"QPSK"), 0);
    EXPECT_EQ(send(CB_INSERTSTRING, 0, u"BPSK"), 0);
    // An index of -1 appends. BPSK went in at 0 and pushed QPSK to 1, so 8PSK lands at 2.
    EXPECT_EQ(send(CB_INSERTSTRING, static_cast<WPARAM>(-1), u"8PSK"), 2);
    // An index past the end is refused and adds nothing, unlike a report list, which appends such
    // a row.
    EXPECT_EQ(send(CB_INSERTSTRING, 9, u"past the end"), CB_ERR);
    EXPECT_EQ(ui.items(dialog, IDC_KIND), (std::vector<std::u16string>{u"BPSK", u"QPSK", u"8PSK"}));
    // Inserting strings selects none of them.
    EXPECT_EQ(send(CB_GETCURSEL, 0), CB_ERR);
    EXPECT_EQ(send(CB_SETCURSEL, 1), 1);
    EXPECT_EQ(send(CB_GETCURSEL, 0), 1);
    WCHAR text[16];
    EXPECT_EQ(GetDlgItemTextW(dialog, IDC_KIND, text, 16), 4u);
    EXPECT_EQ(std::u16string(text), u"QPSK");
    // -1 (or an index past the end) clears the selection.
    EXPECT_EQ(send(CB_SETCURSEL, static_cast<WPARAM>(-1)), CB_ERR);
    EXPECT_EQ(send(CB_GETCURSEL, 0), CB_ERR);
    // CB_SELECTSTRING matches the start of a string without regard to case, so "8p" finds "8PSK".
    // CB_FINDSTRINGEXACT also ignores case but needs the whole string. A start index of -1
    // searches from the top.
    EXPECT_EQ(send(CB_SELECTSTRING, static_cast<WPARAM>(-1), u"8p"), 2);
    EXPECT_EQ(send(CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1), u"bpsk"), 0);
    // The user's choice reaches the dialog as CBN_SELCHANGE.
    ui.choose(dialog, IDC_KIND, 0);
    EXPECT_EQ(send(CB_GETCURSEL, 0), 0);
    // back() on an empty vector is undefined, so the test has to stop here if no command came.
    ASSERT_FALSE(s.commands.empty());
    EXPECT_EQ(s.commands.back(), std::make_pair(IDC_KIND, CBN_SELCHANGE));
}

TEST_F(dialog_face, the_users_typing_and_clicks_arrive_as_commands_with_the_control) {
    ui.type(dialog, IDC_NAME, u"hub 1");
    ui.click(dialog, IDC_ENABLED);
    // The procedure only records BN_CLICKED and never sets the check, so the box turns by itself.
    EXPECT_EQ(IsDlgButtonChecked(dialog, IDC_ENABLED), BST_CHECKED);
    ui.click(dialog, IDC_ENABLED);
    EXPECT_EQ(IsDlgButtonChecked(dialog, IDC_ENABLED), BST_UNCHECKED);
    EXPECT_TRUE(CheckDlgButton(dialog, IDC_ENABLED, BST_CHECKED));
    EXPECT_EQ(ui.check(dialog, IDC_ENABLED), BST_CHECKED);
    // The whole typed text makes one EN_CHANGE, not one for each character. CheckDlgButton above
    // changed the box too, but adds no BN_CLICKED because no user clicked.
    EXPECT_EQ(s.commands, (std::vector<std::pair<int, WORD>>{
                              {IDC_NAME, EN_CHANGE}, {IDC_ENABLED, BN_CLICKED}, {IDC_ENABLED, BN_CLICKED}}));
    WCHAR name[16];
    GetDlgItemTextW(dialog, IDC_NAME, name, 16);
    EXPECT_EQ(std::u16string(name), u"hub 1");
}

TEST_F(dialog_face, report_lists_hold_rows_and_tell_the_dialog_of_a_choice) {
    // The text is in arrays, not literals, because pszText in the list structures points to
    // non-const characters.
    WCHAR column_text[] = u"Name";
    LVCOLUMNW column{LVCF_TEXT | LVCF_WIDTH, LVCFMT_LEFT, 80, column_text, 0, 0};
    EXPECT_EQ(SendDlgItemMessageW(dialog, IDC_ROWS, LVM_INSERTCOLUMNW, 0, reinterpret_cast<LPARAM>(&column)),
              0);
    WCHAR first[] = u"first", second[] = u"second", cell[] = u"2";
    // The fields go by position: mask, row, subitem, state, state mask, text, text size, image,
    // lParam, indent. So 11 is the row's lParam, and LVIF_PARAM in the mask makes it count.
    LVITEMW item{LVIF_TEXT | LVIF_PARAM, 0, 0, 0, 0, first, 0, 0, 11, 0};
    EXPECT_EQ(SendDlgItemMessageW(dialog, IDC_ROWS, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item)), 0);
    item = LVITEMW{LVIF_TEXT | LVIF_PARAM, 1, 0, 0, 0, second, 0, 0, 22, 0};
    EXPECT_EQ(SendDlgItemMessageW(dialog, IDC_ROWS, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item)), 1);
    // Row 1, subitem 1. Only column 0 was inserted, yet the cell's text is kept, and row 0, which
    // never got one, stays one cell long.
    item = LVITEMW{LVIF_TEXT, 1, 1, 0, 0, cell, 0, 0, 0, 0};
    EXPECT_TRUE(SendDlgItemMessageW(dialog, IDC_ROWS, LVM_SETITEMW, 0, reinterpret_cast<LPARAM>(&item)));
    EXPECT_EQ(ui.rows(dialog, IDC_ROWS),
              (std::vector<std::vector<std::u16string>>{{u"first"}, {u"second", u"2"}}));
    EXPECT_EQ(SendDlgItemMessageW(dialog, IDC_ROWS, LVM_GETITEMCOUNT, 0, 0), 2);
    // A start of -1 begins the search before the first row, and an answer of -1 means that no row
    // matched.
    EXPECT_EQ(SendDlgItemMessageW(dialog, IDC_ROWS, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED),
              -1);

    ui.choose(dialog, IDC_ROWS, 1);
    EXPECT_EQ(SendDlgItemMessageW(dialog, IDC_ROWS, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED),
              1);
    // One entry for the user's choice; the rows and the cell set by message above left none.
    EXPECT_EQ(s.notifications, std::vector<UINT>{LVN_ITEMCHANGED});
    // The fifth field is the state mask: only the bits named there are reported, so read.state can
    // be compared with LVIS_SELECTED directly.
    LVITEMW read{LVIF_PARAM | LVIF_STATE, 1, 0, 0, LVIS_SELECTED, nullptr, 0, 0, 0, 0};
    EXPECT_TRUE(SendDlgItemMessageW(dialog, IDC_ROWS, LVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&read)));
    EXPECT_EQ(read.lParam, 22);
    EXPECT_EQ(read.state, LVIS_SELECTED);
    // A notification's answer is what the procedure left in DWLP_MSGRESULT.
    EXPECT_EQ(ui.notify(dialog, IDC_ROWS, NM_DBLCLK), 7);
}

TEST_F(dialog_face, report_list_rows_are_read_changed_and_removed_as_the_standard_control) {
    auto send = [&](UINT message, WPARAM wParam, LPARAM lParam) {
        return SendDlgItemMessageW(dialog, IDC_ROWS, message, wParam, lParam);
    };
    WCHAR a[] = u"a", b[] = u"b", c[] = u"c", name[] = u"Name";
    LVCOLUMNW column{LVCF_TEXT | LVCF_WIDTH, LVCFMT_LEFT, 80, name, 0, 0};
    send(LVM_INSERTCOLUMNW, 0, reinterpret_cast<LPARAM>(&column));
    EXPECT_EQ(send(LVM_GETCOLUMNWIDTH, 0, 0), 80);
    EXPECT_TRUE(send(LVM_SETCOLUMNWIDTH, 0, 120));
    EXPECT_EQ(send(LVM_GETCOLUMNWIDTH, 0, 0), 120);
    EXPECT_EQ(ui.columns(dialog, IDC_ROWS), std::vector<std::u16string>{u"Name"});
    for (WCHAR* text : {a, b, c}) {
        LVITEMW item{LVIF_TEXT, 99, 0, 0, 0, text, 0, 0, 0, 0}; // past the end: appended
        send(LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item));
    }
    WCHAR read[4];
    // The mask may stay 0: LVM_GETITEMTEXTW takes the row from wParam and uses the subitem, buffer
    // and size given here. It answers the number of characters copied.
    LVITEMW cell{0, 0, 0, 0, 0, read, 4, 0, 0, 0};
    EXPECT_EQ(send(LVM_GETITEMTEXTW, 1, reinterpret_cast<LPARAM>(&cell)), 1);
    EXPECT_EQ(std::u16string(read), u"b");
    // Select all, then find each selected row in turn.
    LVITEMW state{0, 0, 0, LVIS_SELECTED, LVIS_SELECTED, nullptr, 0, 0, 0, 0};
    // A wParam of -1 applies the state to every row.
    EXPECT_TRUE(send(LVM_SETITEMSTATE, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(&state)));
    // The search starts after the given row, so from 0 it answers 1 although row 0 is selected
    // too. Starting from -1 would include row 0.
    EXPECT_EQ(send(LVM_GETNEXTITEM, 0, LVNI_SELECTED), 1);
    EXPECT_EQ(send(LVM_GETITEMSTATE, 2, LVIS_SELECTED), static_cast<LRESULT>(LVIS_SELECTED));
    EXPECT_TRUE(send(LVM_DELETEITEM, 1, 0));
    // Two rows are left, so 5 names none: a delete past the end fails, where an insert past the
    // end appends.
    EXPECT_FALSE(send(LVM_DELETEITEM, 5, 0));
    EXPECT_EQ(ui.rows(dialog, IDC_ROWS), (std::vector<std::vector<std::u16string>>{{u"a"}, {u"c"}}));
    EXPECT_TRUE(send(LVM_DELETEALLITEMS, 0, 0));
    EXPECT_EQ(send(LVM_GETITEMCOUNT, 0, 0), 0);
}

TEST_F(dialog_face, report_list_check_boxes_turn_by_the_users_click_and_tell_the_dialog) {
    auto send = [&](UINT message, WPARAM wParam, LPARAM lParam) {
        return SendDlgItemMessageW(dialog, IDC_ROWS, message, wParam, lParam);
    };
    WCHAR a[] = u"a", b[] = u"b", name[] = u"Name";
    LVCOLUMNW column{LVCF_TEXT | LVCF_WIDTH, LVCFMT_LEFT, 80, name, 0, 0};
    send(LVM_INSERTCOLUMNW, 0, reinterpret_cast<LPARAM>(&column));
    LVITEMW first{LVIF_TEXT | LVIF_PARAM, 0, 0, 0, 0, a, 0, 0, 5, 0};
    send(LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&first));
    // Turning the style on gives every row an unchecked box; a row inserted checked stays so.
    send(LVM_SETEXTENDEDLISTVIEWSTYLE, LVS_EX_CHECKBOXES, LVS_EX_CHECKBOXES);
    // State image 1 is the empty box and 2 the checked one; the macro shifts the index into bits
    // 12 to 15, so 2 becomes 0x2000. This row goes in after the style is on, so its own state is
    // what decides its box.
    LVITEMW second{
        LVIF_TEXT | LVIF_STATE, 1, 0, INDEXTOSTATEIMAGEMASK(2), LVIS_STATEIMAGEMASK, b, 0, 0, 0, 0};
    send(LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&second));
    EXPECT_EQ(ui.state_image(dialog, IDC_ROWS, 0), 1u);
    EXPECT_EQ(ui.state_image(dialog, IDC_ROWS, 1), 2u);
    EXPECT_TRUE(s.notifications.empty()) << "state set by message tells nobody";

    ui.click_box(dialog, IDC_ROWS, 0);
    ui.click_box(dialog, IDC_ROWS, 1);
    // The change comes before the click, so a dialog that reads the row's state on NM_CLICK
    // already sees the box turned. Row 0 goes from 1 to 2 and row 1 from 2 to 1.
    EXPECT_EQ(s.notifications, (std::vector<UINT>{LVN_ITEMCHANGED, NM_CLICK, LVN_ITEMCHANGED, NM_CLICK}));
    ASSERT_EQ(s.changes.size(), 2u);
    EXPECT_EQ(s.changes[0].iItem, 0);
    // The row's lParam travels with the change, so a dialog can find its own data without reading
    // the row back.
    EXPECT_EQ(s.changes[0].lParam, 5);
    EXPECT_EQ(s.changes[0].uChanged, LVIF_STATE);
    // The state also carries bits such as selection and focus, so the box is compared under its
    // mask.
    EXPECT_EQ(s.changes[0].uOldState & LVIS_STATEIMAGEMASK, INDEXTOSTATEIMAGEMASK(1));
    EXPECT_EQ(s.changes[0].uNewState & LVIS_STATEIMAGEMASK, INDEXTOSTATEIMAGEMASK(2));
    EXPECT_EQ(s.changes[1].uNewState & LVIS_STATEIMAGEMASK, INDEXTOSTATEIMAGEMASK(1));
    EXPECT_EQ(send(LVM_GETITEMSTATE, 0, LVIS_STATEIMAGEMASK), static_cast<LRESULT>(INDEXTOSTATEIMAGEMASK(2)));
    EXPECT_EQ(send(LVM_GETITEMSTATE, 1, LVIS_STATEIMAGEMASK), static_cast<LRESULT>(INDEXTOSTATEIMAGEMASK(1)));

    // The click's point hit-tests as the row's box; the label beside it and below the rows are not.
    ASSERT_EQ(s.clicks.size(), 2u);
    EXPECT_EQ(s.clicks[1].iItem, 1);
    // The second point keeps the row's y but moves right, off the box. The third stays near the
    // left edge but lies below both rows.
    const struct {
        POINT at;
        int row;
        UINT flags;
    } hits[] = {
        {s.clicks[1].ptAction, 1, LVHT_ONITEMSTATEICON},
        {POINT{40, s.clicks[1].ptAction.y}, 1, LVHT_ONITEMLABEL},
        {POINT{8, 100}, -1, LVHT_NOWHERE},
    };
    for (const auto& h : hits) {
        // Only the point is input. The row starts at 0, which none of the cases expects, so the
        // check on iItem fails if the message doesn't write it.
        LVHITTESTINFO hit{h.at, 0, 0, 0, 0};
        EXPECT_EQ(send(LVM_HITTEST, 0, reinterpret_cast<LPARAM>(&hit)), h.row) << h.at.x << "," << h.at.y;
        EXPECT_EQ(hit.iItem, h.row);
        EXPECT_EQ(hit.flags, h.flags) << h.at.x << "," << h.at.y;
    }

    // Without the style a click on a row's left edge turns nothing: only NM_CLICK comes.
    send(LVM_SETEXTENDEDLISTVIEWSTYLE, LVS_EX_CHECKBOXES, 0);
    // Drops the four earlier codes, so the next check sees this click alone.
    s.notifications.clear();
    ui.click_box(dialog, IDC_ROWS, 0);
    EXPECT_EQ(s.notifications, std::vector<UINT>{NM_CLICK});
    // Still 2 from the first click: taking the style away keeps the row's state image.
    EXPECT_EQ(ui.state_image(dialog, IDC_ROWS, 0), 2u);
}

TEST_F(dialog_face, a_date_time_picker_keeps_a_valid_time_and_tells_the_users_pick) {
    auto send = [&](UINT message, WPARAM wParam, LPARAM lParam) {
        return SendDlgItemMessageW(dialog, IDC_WHEN, message, wParam, lParam);
    };
    // The third field is the day of the week, with Sunday as 0, so the day of the month is the
    // fourth: 14.
    const SYSTEMTIME set{2026, 3, 6, 14, 9, 30, 15, 250};
    EXPECT_TRUE(send(DTM_SETSYSTEMTIME, GDT_VALID, reinterpret_cast<LPARAM>(&set)));
    SYSTEMTIME read{};
    EXPECT_EQ(send(DTM_GETSYSTEMTIME, 0, reinterpret_cast<LPARAM>(&read)), static_cast<LRESULT>(GDT_VALID));
    // Comparing bytes works because SYSTEMTIME is eight WORDs with no padding between them.
    EXPECT_EQ(std::memcmp(&read, &set, sizeof set), 0) << "every field kept, milliseconds too";
    // What no calendar holds, and "none" without DTS_SHOWNONE, are refused and leave the time.
    const SYSTEMTIME bad{2026, 2, 0, 30, 9, 0, 0, 0};
    EXPECT_FALSE(send(DTM_SETSYSTEMTIME, GDT_VALID, reinterpret_cast<LPARAM>(&bad)));
    EXPECT_FALSE(send(DTM_SETSYSTEMTIME, GDT_NONE, 0));
    EXPECT_EQ(send(DTM_GETSYSTEMTIME, 0, reinterpret_cast<LPARAM>(&read)), static_cast<LRESULT>(GDT_VALID));
    EXPECT_EQ(read.wDay, 14);
    // Neither the accepted time nor the refused ones were reported: like the list's state, a time
    // set by message tells nobody.
    EXPECT_TRUE(s.notifications.empty());

    const SYSTEMTIME picked{2026, 3, 6, 14, 17, 5, 0, 0};
    ui.pick(dialog, IDC_WHEN, picked);
    EXPECT_EQ(s.notifications, std::vector<UINT>{DTN_DATETIMECHANGE});
    ASSERT_EQ(s.picks.size(), 1u);
    EXPECT_EQ(s.picks[0].dwFlags, GDT_VALID);
    EXPECT_EQ(s.picks[0].st.wHour, 17);
    EXPECT_EQ(s.picks[0].nmhdr.idFrom, static_cast<UINT_PTR>(IDC_WHEN));
    // The notification carries the new time, and the control holds it too: the minute is now 5,
    // not the 9 set before.
    EXPECT_EQ(send(DTM_GETSYSTEMTIME, 0, reinterpret_cast<LPARAM>(&read)), static_cast<LRESULT>(GDT_VALID));
    EXPECT_EQ(read.wMinute, 5);
}

TEST_F(dialog_face, destroying_the_dialog_takes_its_controls) {
    // Taken before the dialog goes, because afterwards there is no dialog to look the control up
    // in.
    HWND name = GetDlgItem(dialog, IDC_NAME);
    ASSERT_TRUE(DestroyWindow(dialog));
    EXPECT_FALSE(IsWindow(dialog));
    EXPECT_FALSE(IsWindow(name));
    EXPECT_TRUE(ui.dialogs().empty());
    // The edit had the focus, so this also shows that the focus doesn't stay on a destroyed
    // window.
    EXPECT_EQ(GetFocus(), nullptr);
}

TEST(modal_dialog, runs_the_users_script_and_answers_what_ends_it) {
    fake_backend ui;
    // A script that leaves the dialog open must not hang the test: dialog_box then answers
    // IDCANCEL. In the last case EndDialog comes during WM_INITDIALOG, so the script gets no turn
    // and 42 comes back.
    struct {
        const char* name;
        bool end_at_init;
        bool press_ok;
        INT_PTR result;
        bool script_ran;
    } cases[] = {
        {"ended by OK", false, true, IDOK, true},
        {"left open: cancelled", false, false, IDCANCEL, true},
        {"ended at WM_INITDIALOG: never run", true, false, 42, false},
    };
    for (const auto& c : cases) {
        seen s;
        s.end_at_init = c.end_at_init;
        bool ran = false;
        // Plays the user while dialog_box is running. It captures this round's locals by
        // reference, so it has to be set anew in each round before the dialog opens.
        ui.on_modal = [&](HWND dialog) {
            ran = true;
            EXPECT_TRUE(IsWindowVisible(dialog));
            ui.type(dialog, IDC_NAME, u"typed");
            if (c.press_ok)
                ui.click(dialog, IDOK);
        };
        EXPECT_EQ(krx::ui::dialog_box(nullptr, layout, nullptr, procedure, reinterpret_cast<LPARAM>(&s)),
                  c.result)
            << c.name;
        EXPECT_EQ(ran, c.script_ran) << c.name;
        // Text is typed in the cancelled case too, but the procedure reads it only on OK, so there
        // the name stays empty.
        EXPECT_EQ(s.name_at_ok, c.press_ok ? u"typed" : u"") << c.name;
        EXPECT_TRUE(ui.dialogs().empty()) << c.name;
    }
}

TEST(boxes, answer_from_the_script_or_their_first_button) {
    fake_backend ui;
    // One answer for the first box; the boxes after it find the list used up and answer their
    // first button.
    ui.box_answers = {IDNO};
    EXPECT_EQ(MessageBoxW(nullptr, u"Delete?", u"Confirm", MB_YESNO | MB_ICONQUESTION), IDNO);
    struct {
        UINT type;
        int answer;
    } cases[] = {{MB_OK, IDOK},
                 {MB_OKCANCEL, IDOK},
                 {MB_YESNO, IDYES},
                 {MB_YESNOCANCEL, IDYES},
                 {MB_ABORTRETRYIGNORE, IDABORT},
                 {MB_RETRYCANCEL, IDRETRY}};
    // The icon flag is mixed in to show that the answer depends on the button bits of the type
    // alone.
    for (const auto& c : cases)
        EXPECT_EQ(MessageBoxW(nullptr, u"text", u"caption", c.type | MB_ICONERROR), c.answer) << c.type;
    // The scripted box and the six from the table, recorded in order.
    ASSERT_EQ(ui.boxes.size(), 7u);
    EXPECT_EQ(ui.boxes[0].text, u"Delete?");
    EXPECT_EQ(ui.boxes[0].caption, u"Confirm");
    EXPECT_EQ(ui.boxes[0].type, MB_YESNO | MB_ICONQUESTION);
}

TEST(without_a_backend, boxes_go_to_the_trace_and_nothing_is_shown) {
    // Holds only while no fake_backend is alive, so one that outlived its test would be caught
    // here.
    ASSERT_EQ(krx::ui::current_backend(), nullptr);
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(MessageBoxW(nullptr, u"The server did not answer.", u"Refresh Failed", MB_ICONERROR), 0);
    // Ends the capture, so what the calls below write to stderr isn't part of this trace.
    std::string trace = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(trace.find("Refresh Failed"), std::string::npos) << trace;
    EXPECT_NE(trace.find("The server did not answer."), std::string::npos) << trace;

    HMENU menu = CreatePopupMenu();
    AppendMenuW(menu, MF_STRING, 5, u"Refresh");
    // With TPM_RETURNCMD the result is the chosen command, and 0 means that nothing was chosen.
    EXPECT_EQ(TrackPopupMenu(menu, TPM_RETURNCMD, 0, 0, 0, nullptr, nullptr), 0);
    DestroyMenu(menu);
    HH_POPUP popup{static_cast<int>(sizeof(HH_POPUP)),
                   nullptr,
                   0,
                   u"text",
                   {0, 0},
                   0xFFFFFFFF,
                   0xFFFFFFFF,
                   {-1, -1, -1, -1},
                   nullptr};
    EXPECT_EQ(HtmlHelpW(nullptr, nullptr, HH_DISPLAY_TEXT_POPUP, reinterpret_cast<DWORD_PTR>(&popup)),
              nullptr);
    seen s;
    // The two report failure differently: dialog_box with -1, which no button id uses, and
    // create_dialog with a null window.
    EXPECT_EQ(krx::ui::dialog_box(nullptr, layout, nullptr, procedure, reinterpret_cast<LPARAM>(&s)), -1);
    EXPECT_EQ(krx::ui::create_dialog(nullptr, layout, nullptr, procedure, reinterpret_cast<LPARAM>(&s)),
              nullptr);
    EXPECT_EQ(s.init_param, 0);
}

TEST(menus, items_insert_by_position_and_command_and_read_back) {
    HMENU menu = CreatePopupMenu();
    HMENU sub = CreatePopupMenu();
    ASSERT_TRUE(AppendMenuW(menu, MF_STRING, 10, u"Open"));
    ASSERT_TRUE(AppendMenuW(menu, MF_SEPARATOR, 0, nullptr));
    ASSERT_TRUE(AppendMenuW(menu, MF_STRING | MF_GRAYED, 30, u"Delete"));
    ASSERT_TRUE(InsertMenuW(menu, 0, MF_BYPOSITION | MF_STRING, 5, u"Refresh"));
    // By command, 30 names the item to insert before, not a position: Rename goes in ahead of
    // Delete. The order is then Refresh, Open, separator, Rename, Delete, and More is appended as
    // the sixth.
    ASSERT_TRUE(InsertMenuW(menu, 30, MF_BYCOMMAND | MF_STRING, 20, u"Rename"));
    ASSERT_TRUE(AppendMenuW(menu, MF_POPUP, reinterpret_cast<UINT_PTR>(sub), u"More"));
    ASSERT_TRUE(AppendMenuW(sub, MF_STRING, 40, u"Properties"));
    EXPECT_EQ(GetMenuItemCount(menu), 6);
    // A separator has id 0 and no text. An item that opens a popup has no command id, so
    // GetMenuItemID answers -1 for it.
    struct {
        UINT id;
        const char16_t* text;
    } expected[] = {{5, u"Refresh"}, {10, u"Open"},   {0, u""},
                    {20, u"Rename"}, {30, u"Delete"}, {UINT(-1), u"More"}};
    for (int i = 0; i < 6; ++i) {
        WCHAR text[32];
        GetMenuStringW(menu, static_cast<UINT>(i), text, 32, MF_BYPOSITION);
        EXPECT_EQ(GetMenuItemID(menu, i), expected[i].id) << i;
        EXPECT_EQ(std::u16string(text), expected[i].text) << i;
    }
    EXPECT_EQ(GetSubMenu(menu, 5), sub);
    EXPECT_EQ(GetMenuState(menu, 30, MF_BYCOMMAND), MF_GRAYED);
    EXPECT_EQ(GetMenuState(menu, 2, MF_BYPOSITION), MF_SEPARATOR);
    // A popup's state has its flags in the low byte and the count above them, so comparing the
    // whole value with one flag would fail.
    EXPECT_EQ(GetMenuState(menu, 5, MF_BYPOSITION) >> 8, 1u); // a popup's item count
    // The result is the state before the call, not the new one; CheckMenuItem below answers in the
    // same way.
    EXPECT_EQ(EnableMenuItem(menu, 30, MF_ENABLED), static_cast<BOOL>(MF_GRAYED));
    EXPECT_EQ(CheckMenuItem(menu, 10, MF_CHECKED), MF_UNCHECKED);
    EXPECT_EQ(GetMenuState(menu, 10, MF_BYCOMMAND), MF_CHECKED);
    EXPECT_EQ(GetMenuState(menu, 99, MF_BYCOMMAND), UINT(-1));

    // RemoveMenu leaves the popup, DeleteMenu destroys it.
    ASSERT_TRUE(RemoveMenu(menu, 5, MF_BYPOSITION));
    EXPECT_TRUE(IsMenu(sub));
    // Removing More left five items, 0 to 4, so the popup comes back at position 5.
    ASSERT_TRUE(AppendMenuW(menu, MF_POPUP, reinterpret_cast<UINT_PTR>(sub), u"More"));
    ASSERT_TRUE(DeleteMenu(menu, 5, MF_BYPOSITION));
    EXPECT_FALSE(IsMenu(sub));
    // Takes the items still in the menu with it. The popup went with DeleteMenu above and needs no
    // call of its own.
    ASSERT_TRUE(DestroyMenu(menu));
    EXPECT_FALSE(IsMenu(menu));
    EXPECT_EQ(GetMenuItemCount(menu), -1);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_MENU_HANDLE);
}

// Writes the command id through the WORD pointer in the window's user data. The pointer must be
// set before the first WM_COMMAND and stay valid for as long as the window lives.
LRESULT CALLBACK command_sink(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_COMMAND)
        *reinterpret_cast<WORD*>(GetWindowLongPtrW(window, GWLP_USERDATA)) = LOWORD(wParam);
    return DefWindowProcW(window, message, wParam, lParam);
}

TEST(menus, a_popup_answers_the_choice_or_posts_it_to_its_owner) {
    fake_backend ui;
    HMENU menu = CreatePopupMenu();
    AppendMenuW(menu, MF_STRING, 5, u"Refresh");
    AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    AppendMenuW(menu, MF_STRING, 6, u"Delete");
    // Used up in order: the first popup answers 6, the second 5.
    ui.menu_answers = {6, 5};
    EXPECT_EQ(TrackPopupMenu(menu, TPM_RETURNCMD | TPM_NONOTIFY, 30, 40, 0, nullptr, nullptr), 6);
    ASSERT_EQ(ui.menus.size(), 1u);
    EXPECT_EQ(ui.menus[0].items, (std::vector<std::u16string>{u"Refresh", u"-", u"Delete"}));
    EXPECT_EQ(ui.menus[0].at.x, 30);
    EXPECT_EQ(ui.menus[0].at.y, 40);

    WNDCLASSW c{};
    c.lpfnWndProc = command_sink;
    c.lpszClassName = u"krxui-command-sink";
    RegisterClassW(&c);
    // A message-only window: it can own the menu and receive posted commands without being shown.
    HWND owner =
        CreateWindowExW(0, c.lpszClassName, nullptr, 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
    WORD command = 0;
    SetWindowLongPtrW(owner, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&command));
    // Without TPM_RETURNCMD the result says only that the call worked. The choice is posted to the
    // owner as WM_COMMAND, so command is still 0 here and changes only when the messages are
    // pumped.
    EXPECT_TRUE(TrackPopupMenu(menu, 0, 0, 0, 0, owner, nullptr));
    EXPECT_TRUE(krx::ui::testing::pump_until([&] { return command == 5; }));
    // The window goes first: it holds the address of command, and a class can't be unregistered
    // while one of its windows exists.
    DestroyWindow(owner);
    UnregisterClassW(c.lpszClassName, nullptr);
    DestroyMenu(menu);
}

TEST(help, a_text_pop_up_reaches_the_backend_with_its_record) {
    fake_backend ui;
    // The first field is the record's own size. Colours of 0xFFFFFFFF, margins of -1 and a null
    // font ask for the defaults, which leaves the text and the point as the values to check.
    HH_POPUP popup{static_cast<int>(sizeof(HH_POPUP)),
                   nullptr,
                   0,
                   u"Too large.",
                   {120, 244},
                   0xFFFFFFFF,
                   0xFFFFFFFF,
                   {-1, -1, -1, -1},
                   nullptr};
    HtmlHelpW(nullptr, nullptr, HH_DISPLAY_TEXT_POPUP, reinterpret_cast<DWORD_PTR>(&popup));
    ASSERT_EQ(ui.help.size(), 1u);
    EXPECT_EQ(ui.help[0].command, HH_DISPLAY_TEXT_POPUP);
    EXPECT_EQ(ui.help[0].text, u"Too large.");
    EXPECT_EQ(ui.help[0].popup.pt.x, 120);
    EXPECT_EQ(ui.help[0].popup.pt.y, 244);
}

} // namespace
