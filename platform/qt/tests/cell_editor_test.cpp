// The cell editors laid over a report list of a dialog, offscreen: over the cell asked for with its text,
// the keys and the loss of focus told to their owner, a drop-down choosing the entry the text begins.
#include <krx/qt/cell_editor.h>
#include <krx/qt/testing/qt_test.h>
#include <krx/qt/window.h>
#include <krx/ui/dialog.h>
#include <win/commctrl.h>
#include <win/winuser.h>

#include <QApplication>
#include <QComboBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QTest>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using krx::qt::cell_editor;
using krx::ui::control_kind;
using krx::ui::control_template;
using krx::ui::dialog_template;

constexpr int IDC_CELLS = 301;
constexpr int IDC_OTHER = 302;
// The fields are kind, id, text, style, and then position and size in dialog units. The edit is
// there to take the focus away from a cell editor.
constexpr control_template cells_controls[] = {
    {control_kind::report_list, IDC_CELLS, u"", WS_CHILD | WS_VISIBLE | LVS_REPORT, 5, 5, 190, 70},
    {control_kind::edit, IDC_OTHER, u"", WS_CHILD | WS_VISIBLE | WS_TABSTOP, 5, 80, 80, 12},
};
constexpr dialog_template cells_layout{u"Cells", 0, 0, 0, 200, 100, cells_controls};

// TRUE for WM_INITDIALOG accepts the default focus, and FALSE leaves other messages to the default
// handling.
INT_PTR CALLBACK quiet(HWND, UINT message, WPARAM, LPARAM) {
    return message == WM_INITDIALOG ? TRUE : FALSE;
}

// mask names the fields that are filled in. The cast drops const because the structure's text
// pointer is shared with reading calls; inserting does not write through it.
void insert_column(HWND list, int at, const char16_t* name, int width) {
    LVCOLUMNW column{};
    column.mask = LVCF_TEXT | LVCF_WIDTH;
    column.cx = width;
    column.pszText = const_cast<LPWSTR>(name);
    SendMessageW(list, LVM_INSERTCOLUMNW, static_cast<WPARAM>(at), reinterpret_cast<LPARAM>(&column));
}

// Inserting a row sets the text of column 0. The second cell needs a message of its own, which
// takes the row in wParam and the column from iSubItem.
void insert_row(HWND list, int at, const char16_t* first, const char16_t* second) {
    LVITEMW item{};
    item.mask = LVIF_TEXT;
    item.iItem = at;
    item.pszText = const_cast<LPWSTR>(first);
    SendMessageW(list, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item));
    item.iSubItem = 1;
    item.pszText = const_cast<LPWSTR>(second);
    SendMessageW(list, LVM_SETITEMTEXTW, static_cast<WPARAM>(at), reinterpret_cast<LPARAM>(&item));
}

// Owns a shown dialog whose list has two rows and two columns. app() comes first because widgets
// need a running QApplication. The tests declare their editor after this object, so the editor is
// destroyed before the list it lies on.
struct dialog_with_cells {
    dialog_with_cells() {
        krx::qt::testing::app();
        dialog = krx::ui::create_dialog(nullptr, cells_layout, nullptr, quiet, 0);
        list = GetDlgItem(dialog, IDC_CELLS);
        insert_column(list, 0, u"Address", 120);
        insert_column(list, 1, u"Mode", 120);
        insert_row(list, 0, u"10.0.0.1", u"Static");
        insert_row(list, 1, u"10.0.0.2", u"Dynamic");
        krx::qt::widget_of(dialog)->show();
        // The cast gives null if the list is not drawn as a QTreeWidget.
        report = qobject_cast<QTreeWidget*>(krx::qt::widget_of(list));
    }
    ~dialog_with_cells() { DestroyWindow(dialog); }
    HWND dialog = nullptr;
    HWND list = nullptr;
    QTreeWidget* report = nullptr;
};

TEST(qt_cell_editor, a_text_editor_lies_over_its_cell_and_tells_its_keys_and_the_loss_of_focus) {
    dialog_with_cells d;
    ASSERT_NE(d.report, nullptr);
    cell_editor editor(cell_editor::kind::text);
    std::vector<cell_editor::key> keys;
    int focus_lost = 0;
    // Collects the keys in the order told.
    editor.on_key = [&](cell_editor::key k) {
        keys.push_back(k);
        return true; // used: the focus stays in the editor
    };
    editor.on_focus_lost = [&] { ++focus_lost; };
    EXPECT_FALSE(editor.shown());
    // Rows and columns count from 0 and there are two of each, so index 2 is the first one past
    // the end.
    EXPECT_FALSE(editor.begin(d.list, 2, 0, u"none")) << "no such row";
    EXPECT_FALSE(editor.begin(d.list, 0, 2, u"none")) << "no such column";

    ASSERT_TRUE(editor.begin(d.list, 1, 1, u"Dynamic"));
    // The editor's widget is found by object name beneath the viewport, so its geometry can be
    // compared with cell positions in viewport coordinates.
    auto* line = d.report->viewport()->findChild<QLineEdit*>("cell_text");
    ASSERT_NE(line, nullptr);
    EXPECT_TRUE(editor.shown());
    // The header gives the cell's left edge and width; the item's rectangle gives its top and
    // height.
    const QRect cell(d.report->header()->sectionViewportPosition(1),
                     d.report->visualItemRect(d.report->topLevelItem(1)).top(),
                     d.report->header()->sectionSize(1),
                     d.report->visualItemRect(d.report->topLevelItem(1)).height());
    EXPECT_EQ(line->geometry(), cell);
    // The whole text starts selected, so the typing below replaces "Dynamic" instead of adding to
    // it.
    EXPECT_EQ(line->selectedText(), "Dynamic");
    QTest::keyClicks(line, "Fixed");
    EXPECT_EQ(editor.text(256), u"Fixed");
    EXPECT_EQ(editor.text(4), u"Fix") << "at most capacity - 1 characters";

    const struct {
        Qt::Key key;
        cell_editor::key told;
    } presses[] = {{Qt::Key_Return, cell_editor::key::enter},
                   {Qt::Key_Escape, cell_editor::key::escape},
                   {Qt::Key_Tab, cell_editor::key::tab}};
    for (const auto& p : presses)
        QTest::keyClick(line, p.key);
    EXPECT_EQ(keys, (std::vector<cell_editor::key>{cell_editor::key::enter, cell_editor::key::escape,
                                                   cell_editor::key::tab}));

    // Qt gives a widget the focus only in the active window, so the dialog is activated before
    // setFocus().
    QApplication::setActiveWindow(krx::qt::widget_of(d.dialog));
    line->setFocus();
    ASSERT_TRUE(krx::qt::testing::process_until([&] { return line->hasFocus(); }));
    // Neither the keys nor gaining the focus may count as losing it; the count has to rise only
    // after the other control takes over.
    EXPECT_EQ(focus_lost, 0);
    krx::qt::widget_of(GetDlgItem(d.dialog, IDC_OTHER))->setFocus();
    EXPECT_TRUE(krx::qt::testing::process_until([&] { return focus_lost > 0; }));

    EXPECT_FALSE(krx::qt::testing::save_grab(krx::qt::widget_of(d.dialog), "cell_editor_text").empty());
    editor.end();
    EXPECT_FALSE(editor.shown());
}

TEST(qt_cell_editor, a_drop_down_chooses_the_entry_its_text_begins) {
    dialog_with_cells d;
    cell_editor editor(cell_editor::kind::drop_down);
    editor.set_entries({u"Static", u"Dynamic", u"Disabled"});
    // "dy" picks "Dynamic" although the case differs, and "none", which begins no entry, falls
    // back to the first one.
    const struct {
        const char16_t* text;
        const char16_t* chosen;
    } cases[] = {{u"dy", u"Dynamic"}, {u"Dis", u"Disabled"}, {u"none", u"Static"}, {u"", u"Static"}};
    for (const auto& c : cases) {
        ASSERT_TRUE(editor.begin(d.list, 0, 1, c.text));
        EXPECT_EQ(editor.text(256), c.chosen)
            << std::string(c.text, c.text + std::char_traits<char16_t>::length(c.text));
        // The editor is ended in each round so that begin() opens it afresh on the same cell.
        editor.end();
    }
    ASSERT_TRUE(editor.begin(d.list, 0, 1, u"Static"));
    auto* combo = d.report->viewport()->findChild<QComboBox*>("cell_drop_down");
    ASSERT_NE(combo, nullptr);
    EXPECT_EQ(combo->count(), 3);
    // Index 2 is "Disabled". The text must now follow the user's choice and no longer the "Static"
    // given to begin().
    combo->setCurrentIndex(2);
    EXPECT_EQ(editor.text(256), u"Disabled");
    editor.end();
    EXPECT_FALSE(editor.shown());
}

// A text that is an entry chooses that entry, in any case, before a longer one it begins.
TEST(qt_cell_editor, a_drop_down_chooses_the_entry_its_text_is_before_one_it_begins) {
    dialog_with_cells d;
    cell_editor editor(cell_editor::kind::drop_down);
    // "All" stands last on purpose of the cases: a search that took the first entry with a
    // matching beginning would answer "All IP" for it.
    editor.set_entries({u"All IP", u"All Non-IP", u"All"});
    const struct {
        const char16_t* text;
        const char16_t* chosen;
    } cases[] = {{u"All", u"All"},
                 {u"aLL", u"All"},
                 {u"Al", u"All IP"},
                 {u"all non", u"All Non-IP"},
                 {u"all ip", u"All IP"}};
    for (const auto& c : cases) {
        ASSERT_TRUE(editor.begin(d.list, 0, 1, c.text));
        EXPECT_EQ(editor.text(256), c.chosen)
            << std::string(c.text, c.text + std::char_traits<char16_t>::length(c.text));
        editor.end();
    }
}

} // namespace
