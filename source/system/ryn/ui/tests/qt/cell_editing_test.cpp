// The editable list's editors drawn by Qt over a dialog's report list: a press on a cell of the selected
// row opens the text editor there; Enter ends the edit and the cell changes only when the dialog takes the
// text, so a list whose dialog answers no label-edit notification keeps every label.
#include "qt/cell_editing.h"

#include <krx/qt/testing/qt_test.h>
#include <krx/qt/window.h>
#include <krx/ui/dialog.h>
#include <win/commctrl.h>

#include <QHeaderView>
#include <QLineEdit>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QTest>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using krx::ui::control_kind;
using krx::ui::control_template;
using krx::ui::dialog_template;

constexpr int IDC_ROWS = 401;
// The style leaves out LVS_EDITLABELS, so the list isn't asked for label editing of its own; the
// editor in these tests comes from give_cell_editing.
constexpr control_template rows_controls[] = {
    {control_kind::report_list, IDC_ROWS, u"", WS_CHILD | WS_VISIBLE | LVS_REPORT | LVS_SINGLESEL, 5, 5, 190,
     70},
};
constexpr dialog_template rows_layout{u"Rows", 0, 0, 0, 200, 80, rows_controls};

// Each test keeps one on its stack and hands its address to create_dialog, so it must outlive the
// dialog: it is declared first, and the dialog is destroyed before it goes out of scope.
struct answers {
    bool take = false;                 // the answer to LVN_ENDLABELEDITW
    std::vector<std::u16string> ended; // the texts the end notifications carried
    int begun = 0;
};

// Returning TRUE only says that the message was handled. The answer to a notification goes through
// DWLP_MSGRESULT, which has to be set before the return.
INT_PTR CALLBACK parent(HWND dialog, UINT message, WPARAM, LPARAM lParam) {
    if (message == WM_INITDIALOG) {
        SetWindowLongPtrW(dialog, DWLP_USER, lParam);
        return TRUE;
    }
    auto* a = reinterpret_cast<answers*>(GetWindowLongPtrW(dialog, DWLP_USER));
    // A message that arrives before WM_INITDIALOG finds DWLP_USER still zero, so it is left to the
    // default handling.
    if (message != WM_NOTIFY || !a)
        return FALSE;
    // Other notifications carry other structures, but each begins with an NMHDR, so hdr.code may
    // be read first and item only once the code has matched.
    const auto* record = reinterpret_cast<const NMLVDISPINFOW*>(lParam);
    if (record->hdr.code == LVN_BEGINLABELEDITW) {
        ++a->begun;
        // Zero lets the edit begin; a non-zero answer would refuse it.
        SetWindowLongPtrW(dialog, DWLP_MSGRESULT, 0);
        return TRUE;
    }
    if (record->hdr.code == LVN_ENDLABELEDITW) {
        // A list view sends a null text for a cancelled edit. A string can't be built from null,
        // so a marker is kept, which would then differ from the typed text.
        a->ended.push_back(record->item.pszText ? record->item.pszText : u"(null)");
        SetWindowLongPtrW(dialog, DWLP_MSGRESULT, a->take ? TRUE : FALSE);
        return TRUE;
    }
    return FALSE;
}

TEST(ryn_ui_cell_editing, a_press_on_the_selected_rows_label_edits_it_and_only_a_taken_text_stays) {
    krx::qt::testing::app();
    for (const bool take : {false, true}) {
        answers a;
        a.take = take;
        HWND dialog =
            krx::ui::create_dialog(nullptr, rows_layout, nullptr, parent, reinterpret_cast<LPARAM>(&a));
        ASSERT_NE(dialog, nullptr);
        HWND list = GetDlgItem(dialog, IDC_ROWS);
        LVCOLUMNW column{};
        column.mask = LVCF_TEXT | LVCF_WIDTH;
        column.cx = 270;
        column.pszText = const_cast<LPWSTR>(u"Type");
        SendMessageW(list, LVM_INSERTCOLUMNW, 0, reinterpret_cast<LPARAM>(&column));
        for (const char16_t* label : {u"Generic Event", u"Status Event"}) {
            LVITEMW item{};
            item.mask = LVIF_TEXT;
            // Index 9 is past the end both times, so each row is appended: Generic Event becomes
            // row 0 and Status Event row 1, the row pressed below.
            item.iItem = 9;
            item.pszText = const_cast<LPWSTR>(label);
            SendMessageW(list, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item));
        }
        panekit::CCustomListViewCtrl cells;
        cells.Attach(dialog, IDC_ROWS);
        ryn_ui::qt::give_cell_editing(cells);
        krx::qt::widget_of(dialog)->show();
        auto* report = qobject_cast<QTreeWidget*>(krx::qt::widget_of(list));
        ASSERT_NE(report, nullptr);
        const QPoint label = report->visualItemRect(report->topLevelItem(1)).center();

        // A press on a row not yet selected selects it and opens nothing.
        QTest::mouseClick(report->viewport(), Qt::LeftButton, {}, label);
        EXPECT_EQ(report->currentItem(), report->topLevelItem(1));
        EXPECT_FALSE(cells.editing());
        // A press on the selected row's label opens the text editor over it.
        QTest::mouseClick(report->viewport(), Qt::LeftButton, {}, label);
        ASSERT_TRUE(cells.editing());
        EXPECT_EQ(a.begun, 1);
        auto* editor = report->viewport()->findChild<QLineEdit*>("cell_text");
        ASSERT_NE(editor, nullptr);
        EXPECT_TRUE(editor->isVisible());
        QTest::keyClicks(editor, "Renamed");
        QTest::keyClick(editor, Qt::Key_Return);
        EXPECT_FALSE(cells.editing());
        // The pointer is used after the edit has ended, so the editor has to be hidden by then but
        // not yet deleted.
        EXPECT_FALSE(editor->isVisible());
        // Exactly the typed text, not Status EventRenamed: typing replaces the old label.
        EXPECT_EQ(a.ended, std::vector<std::u16string>{u"Renamed"});
        EXPECT_EQ(report->topLevelItem(1)->text(0), take ? "Renamed" : "Status Event") << take;
        DestroyWindow(dialog);
    }
}

TEST(ryn_ui_cell_editing, a_press_on_the_selected_rows_check_box_turns_it_and_opens_no_editor) {
    krx::qt::testing::app();
    answers a;
    HWND dialog = krx::ui::create_dialog(nullptr, rows_layout, nullptr, parent, reinterpret_cast<LPARAM>(&a));
    ASSERT_NE(dialog, nullptr);
    HWND list = GetDlgItem(dialog, IDC_ROWS);
    LVCOLUMNW column{};
    column.mask = LVCF_TEXT | LVCF_WIDTH;
    column.cx = 270;
    column.pszText = const_cast<LPWSTR>(u"Type");
    SendMessageW(list, LVM_INSERTCOLUMNW, 0, reinterpret_cast<LPARAM>(&column));
    SendMessageW(list, LVM_SETEXTENDEDLISTVIEWSTYLE, LVS_EX_CHECKBOXES, LVS_EX_CHECKBOXES);
    LVITEMW item{};
    // The row is inserted already selected, so a single press meets the condition that opens an
    // editor on a label; only the place of the press differs.
    item.mask = LVIF_TEXT | LVIF_STATE;
    item.pszText = const_cast<LPWSTR>(u"Generic Event");
    item.state = LVIS_SELECTED | LVIS_FOCUSED;
    item.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
    SendMessageW(list, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item));
    panekit::CCustomListViewCtrl cells;
    cells.Attach(dialog, IDC_ROWS);
    ryn_ui::qt::give_cell_editing(cells);
    krx::qt::widget_of(dialog)->show();
    auto* report = qobject_cast<QTreeWidget*>(krx::qt::widget_of(list));
    ASSERT_NE(report, nullptr);
    QStyleOptionViewItem option;
    option.initFrom(report->viewport());
    option.rect = report->visualItemRect(report->topLevelItem(0));
    option.rect.setWidth(report->columnWidth(0));
    // The style works out a place for the check box only when this feature is set, and within the
    // rectangle given, here the first column's width.
    option.features |= QStyleOptionViewItem::HasCheckIndicator;
    const QPoint box =
        report->style()->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &option, report).center();

    QTest::mouseClick(report->viewport(), Qt::LeftButton, {}, box);
    EXPECT_FALSE(cells.editing());
    EXPECT_EQ(a.begun, 0);
    // State image 1 is an unchecked box and 2 a checked one, held from bit 12 up, so a turned box
    // reads 2 << 12, or 0x2000.
    EXPECT_EQ(SendMessageW(list, LVM_GETITEMSTATE, 0, LVIS_STATEIMAGEMASK),
              static_cast<LRESULT>(INDEXTOSTATEIMAGEMASK(2)));
    DestroyWindow(dialog);
}

} // namespace
