// The editable list over a report list of a dialog, the fake backend holding the list and a recording
// editor standing for the toolkit's: the label-edit notifications in order with their records, the
// parent's answers, Tab's walk over the cells and the choice of the drop-down editor.
#include <panekit/custom_list_view.h>

#include <krx/ui/dialog.h>
#include <krx/ui/resources.h>
#include <krx/ui/testing/fake_backend.h>
#include <win/commctrl.h>
#include <win/winuser.h>

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

using krx::ui::control_kind;
using krx::ui::control_template;
using krx::ui::dialog_template;

constexpr int IDC_CELLS = 300;
constexpr control_template controls[] = {
    {control_kind::report_list, IDC_CELLS, u"", WS_TABSTOP | LVS_REPORT | LVS_SINGLESEL, 4, 4, 150, 80},
};
constexpr dialog_template layout{u"Types", DS_MODALFRAME | WS_CAPTION, 0, 0, 160, 100, controls};

// Narrows each UTF-16 unit to one char, which holds for ASCII; the texts used in these tests are
// all ASCII.
std::string utf8(std::u16string_view text) {
    return std::string(text.begin(), text.end());
}

// A toolkit's editor: what it was asked, and the text the user typed into it.
class recording_editor final : public panekit::cell_editor {
public:
    // Both editors and the parent write into one shared vector, so a test checks the order of
    // their steps against each other, not just within each.
    recording_editor(std::vector<std::string>& journal, std::string name)
        : m_journal(journal), m_name(name) {}

    // Overwrites typed with the cell's text. A test must therefore set typed after the edit has
    // begun; if it does not, the commit carries the old text.
    void begin(HWND, int row, int column, std::u16string_view text) override {
        typed = std::u16string(text);
        shown = true;
        m_journal.push_back(m_name + " over " + std::to_string(row) + "," + std::to_string(column) + " '" +
                            utf8(text) + "'");
    }
    // The capacity includes the terminating null, so 4 gives at most 3 units. It must be at least
    // 1, as 0 would wrap and return the whole text.
    std::u16string text(std::size_t capacity) const override { return typed.substr(0, capacity - 1); }
    // Leaves typed as it is, so the text can still be read after the editor is hidden. The refused
    // Tab test depends on this.
    void end() override {
        shown = false;
        m_journal.push_back(m_name + " hidden");
    }

    std::u16string typed;
    bool shown = false;

private:
    std::vector<std::string>& m_journal;
    std::string m_name;
};

// The parent: writes down each notification and answers as the test says.
struct parent_state {
    std::vector<std::string> journal;
    std::set<std::pair<int, int>> refused; // cells whose editing it refuses
    // Receives null for a cancelled edit. The result becomes the answer to the end notification,
    // where 0 refuses the text.
    std::function<LRESULT(const std::u16string*)> accept = [](const std::u16string*) { return 0; };
    // Runs once the begin is in the journal and before it is answered, so a hook can tell by the
    // journal's size which begin it is in.
    std::function<void()> on_begin;
    HWND list = nullptr;
    // Falls to false at the first malformed record and is not set again, so one check after many
    // edits covers them all.
    bool records_ok = true;
};

INT_PTR CALLBACK parent_procedure(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* state = reinterpret_cast<parent_state*>(GetWindowLongPtrW(dialog, DWLP_USER));
    if (message == WM_INITDIALOG) {
        SetWindowLongPtrW(dialog, DWLP_USER, lParam);
        return TRUE;
    }
    // The state is null until WM_INITDIALOG has stored it, so earlier notifications are left
    // alone.
    if (message != WM_NOTIFY || !state)
        return FALSE;
    // Other notifications carry other structures. Their common start is the NMHDR, so nothing
    // beyond hdr may be read until the code has been checked.
    const auto* record = reinterpret_cast<const NMLVDISPINFOW*>(lParam);
    if (record->hdr.code != LVN_BEGINLABELEDITW && record->hdr.code != LVN_ENDLABELEDITW)
        return FALSE; // the list's own notifications (a row chosen)
    const LVITEMW& item = record->item;
    // The control id has to agree in wParam and in the header, and the mask has to declare both
    // the text and the row's data as valid.
    if (wParam != IDC_CELLS || record->hdr.idFrom != IDC_CELLS || record->hdr.hwndFrom != state->list ||
        (item.mask & (LVIF_TEXT | LVIF_PARAM)) != (LVIF_TEXT | LVIF_PARAM))
        state->records_ok = false;
    const std::string cell = std::to_string(item.iItem) + "," + std::to_string(item.iSubItem);
    const std::string data = " data=" + std::to_string(item.lParam);
    LRESULT answer = 0;
    if (record->hdr.code == LVN_BEGINLABELEDITW) {
        if (item.cchTextMax != 256)
            state->records_ok = false;
        state->journal.push_back("begin " + cell + " '" + utf8(item.pszText) + "'" + data);
        if (state->on_begin)
            state->on_begin();
        // The two notifications read their answers in opposite ways: here nonzero forbids the
        // edit, while for the end notification nonzero accepts the text.
        answer = state->refused.count({item.iItem, item.iSubItem}) ? 1 : 0;
    } else if (record->hdr.code == LVN_ENDLABELEDITW) {
        // A null text marks a cancelled edit, and its record must also give a text size of 0.
        if (item.pszText) {
            std::u16string text = item.pszText;
            state->journal.push_back("end " + cell + " '" + utf8(text) + "'" + data);
            answer = state->accept(&text);
        } else {
            if (item.cchTextMax != 0)
                state->records_ok = false;
            state->journal.push_back("end " + cell + " cancelled" + data);
            answer = state->accept(nullptr);
        }
    } else {
        return FALSE;
    }
    // A dialog procedure's return value says just that the message was handled; the answer itself
    // travels in DWLP_MSGRESULT. It is stored last because messages handled in between could
    // overwrite it.
    SetWindowLongPtrW(dialog, DWLP_MSGRESULT, answer);
    return TRUE;
}

// The fake backend is the first member, so it is built before the list wrapper and destroyed after
// it. TearDown destroys the dialog while the parent state and both editors still exist.
class panekit_custom_list_view : public ::testing::Test {
protected:
    void SetUp() override {
        dialog = krx::ui::create_dialog(nullptr, layout, nullptr, parent_procedure,
                                        reinterpret_cast<LPARAM>(&parent));
        ASSERT_NE(dialog, nullptr);
        list = GetDlgItem(dialog, IDC_CELLS);
        // Must be set before the first edit, as parent_procedure compares each record's sender
        // with it.
        parent.list = list;
        for (int c = 0; c < 2; ++c) {
            LVCOLUMNW column{};
            column.mask = LVCF_TEXT | LVCF_WIDTH;
            column.cx = 80;
            column.pszText = const_cast<LPWSTR>(c == 0 ? u"Type" : u"Label");
            SendMessageW(list, LVM_INSERTCOLUMNW, static_cast<WPARAM>(c), reinterpret_cast<LPARAM>(&column));
        }
        // Row r holds the texts a<r> and b<r> and the data 10 + r, so row 1 shows up in the
        // journal as 'a1' or 'b1' with data=11.
        for (int r = 0; r < 3; ++r) {
            std::u16string first = u"a" + std::u16string(1, static_cast<char16_t>(u'0' + r));
            std::u16string second = u"b" + std::u16string(1, static_cast<char16_t>(u'0' + r));
            LVITEMW item{};
            item.mask = LVIF_TEXT | LVIF_PARAM;
            item.iItem = r;
            item.pszText = first.data();
            item.lParam = 10 + r;
            SendMessageW(list, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item));
            // The data belongs to the row and was set on insertion, so the second column sends its
            // text alone.
            item.mask = LVIF_TEXT;
            item.iSubItem = 1;
            item.pszText = second.data();
            SendMessageW(list, LVM_SETITEMW, 0, reinterpret_cast<LPARAM>(&item));
        }
        cells.Attach(dialog, IDC_CELLS);
        // The first editor is the default; the second is used where the parent asks for it during
        // a begin.
        cells.set_editors(&text_editor, &combo_editor);
    }
    void TearDown() override {
        // The dialog is null if its creation failed, and TearDown runs even then.
        if (dialog)
            DestroyWindow(dialog);
    }

    void select(int row) { ui.choose(dialog, IDC_CELLS, row); }
    std::vector<std::vector<std::u16string>> rows() const { return ui.rows(dialog, IDC_CELLS); }

    krx::ui::testing::fake_backend ui;
    parent_state parent;
    std::vector<std::string>& journal = parent.journal;
    recording_editor text_editor{parent.journal, "text"};
    recording_editor combo_editor{parent.journal, "combo"};
    HWND dialog = nullptr;
    HWND list = nullptr;
    CCustomListViewCtrl cells;
};

using journal_t = std::vector<std::string>;
using key = CCustomListViewCtrl::key;

TEST_F(panekit_custom_list_view, a_click_on_a_selected_rows_cell_edits_it_and_the_parents_answer_decides) {
    // The first click on a row is the list's: it selects the row.
    EXPECT_FALSE(cells.click(1, 1));
    // Row -1 stands for no row. Neither this click nor the one before may send a notification.
    EXPECT_FALSE(cells.click(-1, 0));
    EXPECT_TRUE(journal.empty());
    select(1);

    // The cases form a chain: each begins with the text the previous one left in the cell, from b1
    // to typed to again. Reordering them would break the expected journals.
    const struct {
        const char* name;
        key ended_by; // tab stands for a loss of focus here
        LRESULT answer;
        journal_t expected;
        const char16_t* cell; // the cell (1, 1) afterwards
    } cases[] = {
        {"enter refused",
         key::enter,
         0,
         {"begin 1,1 'b1' data=11", "text over 1,1 'b1'", "end 1,1 'typed' data=11", "text hidden"},
         u"b1"},
        {"enter taken",
         key::enter,
         1,
         {"begin 1,1 'b1' data=11", "text over 1,1 'b1'", "end 1,1 'typed' data=11", "text hidden"},
         u"typed"},
        {"escape",
         key::escape,
         1,
         {"begin 1,1 'typed' data=11", "text over 1,1 'typed'", "end 1,1 cancelled data=11", "text hidden"},
         u"typed"},
        {"focus lost commits",
         key::tab,
         1,
         {"begin 1,1 'typed' data=11", "text over 1,1 'typed'", "end 1,1 'again' data=11", "text hidden"},
         u"again"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        journal.clear();
        parent.accept = [&](const std::u16string*) { return c.answer; };
        ASSERT_TRUE(cells.click(1, 1));
        EXPECT_TRUE(cells.editing());
        EXPECT_TRUE(text_editor.shown);
        // Comes after the click, since begin has just filled typed with the cell's text. For
        // Escape the new text must be dropped even though the parent would accept it.
        text_editor.typed = c.ended_by == key::tab ? u"again" : u"typed";
        if (c.ended_by == key::tab)
            cells.focus_lost();
        else
            EXPECT_TRUE(cells.key_down(c.ended_by)) << "Enter and Escape are not passed on";
        EXPECT_FALSE(cells.editing());
        EXPECT_FALSE(text_editor.shown);
        EXPECT_EQ(journal, c.expected);
        EXPECT_EQ(rows()[1][1], c.cell);
    }
    EXPECT_TRUE(parent.records_ok);

    // A click while editing ends the edit as a commit.
    journal.clear();
    ASSERT_TRUE(cells.click(1, 0));
    text_editor.typed = u"clicked away";
    // The second click is taken but opens nothing: the journal ends with the hidden editor and has
    // no begin for cell 1,1.
    EXPECT_TRUE(cells.click(1, 1));
    EXPECT_FALSE(cells.editing());
    EXPECT_EQ(journal, (journal_t{"begin 1,0 'a1' data=11", "text over 1,0 'a1'",
                                  "end 1,0 'clicked away' data=11", "text hidden"}));
}

TEST_F(panekit_custom_list_view, a_parent_that_answers_nothing_lets_every_cell_open_and_keeps_every_text) {
    parent.accept = [](const std::u16string*) { return 0; };
    const auto before = rows();
    for (int r = 0; r < 3; ++r) {
        select(r);
        for (int c = 0; c < 2; ++c) {
            ASSERT_TRUE(cells.click(r, c));
            EXPECT_TRUE(text_editor.shown) << r << "," << c;
            text_editor.typed = u"changed";
            // Ends the edit before the next click; a click during an open edit would commit it
            // instead of opening the next cell.
            cells.key_down(key::enter);
        }
    }
    EXPECT_EQ(rows(), before);
}

TEST_F(panekit_custom_list_view, tab_walks_the_row_then_the_next_wrapping_and_passes_over_refused_cells) {
    parent.accept = [](const std::u16string*) { return 1; };
    select(2);
    ASSERT_TRUE(cells.click(2, 1));
    // Unlike Enter and Escape, Tab is reported as not consumed, although it has already moved the
    // edit.
    EXPECT_FALSE(cells.key_down(key::tab)) << "Tab goes on to the editor";
    EXPECT_EQ(cells.row(), 0) << "the last column of the last row goes on at row 0";
    EXPECT_EQ(cells.column(), 0);

    // From 0,0 Tab asks for 0,1 and 1,0, is refused twice and opens 1,1. A refused cell leaves a
    // begin without an end, and the untouched text of 0,0 is still sent as a commit.
    parent.refused = {{0, 1}, {1, 0}};
    journal.clear();
    cells.key_down(key::tab);
    EXPECT_EQ(cells.row(), 1);
    EXPECT_EQ(cells.column(), 1);
    EXPECT_EQ(journal, (journal_t{"end 0,0 'a0' data=10", "text hidden", "begin 0,1 'b0' data=10",
                                  "begin 1,0 'a1' data=11", "begin 1,1 'b1' data=11", "text over 1,1 'b1'"}));

    // Every cell refused: Tab passes over one round of them and the edit ends.
    parent.refused = {{0, 0}, {0, 1}, {1, 0}, {1, 1}, {2, 0}, {2, 1}};
    journal.clear();
    // Starting at 1,1 the round is 2,0, 2,1, 0,0, 0,1, 1,0 and finally 1,1 itself. Stopping after
    // that one round keeps Tab from looping for ever.
    cells.key_down(key::tab);
    EXPECT_FALSE(cells.editing());
    EXPECT_EQ(journal.size(), 2u + 6u) << "the end, the hide and six refused begins";
}

TEST_F(panekit_custom_list_view,
       a_text_refused_on_tab_leaves_the_editor_hidden_and_is_asked_again_when_the_focus_goes) {
    int asked = 0;
    // Refuses the first text and accepts the second, so asked also counts how often the parent was
    // consulted.
    parent.accept = [&](const std::u16string*) { return ++asked == 1 ? 0 : 1; };
    select(0);
    ASSERT_TRUE(cells.click(0, 0));
    text_editor.typed = u"first";
    cells.key_down(key::tab);
    // The edit stays open on the same cell although the editor is hidden; losing the focus then
    // offers the same text again.
    EXPECT_TRUE(cells.editing());
    EXPECT_FALSE(text_editor.shown);
    EXPECT_EQ(cells.row(), 0);
    EXPECT_EQ(cells.column(), 0);
    cells.focus_lost();
    EXPECT_EQ(asked, 2);
    EXPECT_EQ(rows()[0][0], u"first");
}

TEST_F(panekit_custom_list_view,
       the_parent_may_choose_the_drop_down_for_a_cell_and_the_choice_does_not_stay) {
    parent.accept = [](const std::u16string* text) { return text ? 1 : 0; };
    // The journal has one entry in the first begin alone. By the time Tab sends the begin for 1,0
    // it has five, so the choice is not repeated and the text editor must return.
    parent.on_begin = [&] {
        if (journal.size() == 1)
            cells.use_combo_editor();
    };
    select(0);
    ASSERT_TRUE(cells.click(0, 1));
    EXPECT_TRUE(combo_editor.shown);
    EXPECT_FALSE(text_editor.shown);
    combo_editor.typed = u"Warning";
    cells.key_down(key::tab);
    EXPECT_EQ(journal,
              (journal_t{"begin 0,1 'b0' data=10", "combo over 0,1 'b0'", "end 0,1 'Warning' data=10",
                         "combo hidden", "begin 1,0 'a1' data=11", "text over 1,0 'a1'"}));
    EXPECT_EQ(rows()[0][1], u"Warning");
    // Tab left an edit open at 1,0; it is cancelled before the dialog is destroyed.
    cells.key_down(key::escape);
}

} // namespace
