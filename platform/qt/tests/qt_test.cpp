// The Qt backend drawing the `ui` layer's windows, offscreen: dialogs from templates, boxes, popup menus,
// text pop-ups, file choosers and the property-sheet host, worked through their widgets.
#include <krx/qt/metrics.h>
#include <krx/qt/testing/qt_test.h>
#include <krx/qt/window.h>
#include <krx/testing/scratch.h>
#include <krx/ui/dialog.h>
#include <krx/ui/testing/fake_security.h>
#include <win/aclui.h>
#include <win/commctrl.h>
#include <win/commdlg.h>
#include <win/htmlhelp.h>
#include <win/prsht.h>
#include <win/winuser.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDateTimeEdit>
#include <QDialog>
#include <QFileDialog>
#include <QFontMetrics>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QTabWidget>
#include <QTest>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <pwd.h>
#include <unistd.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

using krx::qt::testing::app;
using krx::qt::testing::control;
using krx::qt::testing::find;
using krx::qt::testing::when;
using krx::ui::control_kind;
using krx::ui::control_template;
using krx::ui::dialog_template;

namespace {

// A control's widget carries its id in decimal as its object name, so IDC_NAME is found as "101".
// The control() and find() lookups in these tests depend on that.
constexpr int IDC_NAME = 101;
constexpr int IDC_ENABLED = 102;
constexpr int IDC_KIND = 103;
constexpr int IDC_LABEL = 104;

// The innermost modal window, or null when none is open. Conditions given to when() use it to tell
// that a blocking call has put up its window.
QWidget* modal() {
    return QApplication::activeModalWidget();
}

// Null both when no modal window is open and when it is of another type, so it works as a
// condition and as a lookup.
template <typename T>
T* modal_as() {
    return qobject_cast<T*>(QApplication::activeModalWidget());
}

// ---- A dialog from its template ----

constexpr control_template form_controls[] = {
    {control_kind::label, IDC_LABEL, u"Name:", 0, 5, 5, 40, 10},
    {control_kind::edit, IDC_NAME, u"first", WS_TABSTOP, 50, 5, 100, 12},
    {control_kind::check_box, IDC_ENABLED, u"Enabled", WS_TABSTOP, 5, 22, 80, 10},
    {control_kind::combo_box, IDC_KIND, u"", CBS_DROPDOWNLIST, 5, 36, 80, 50},
    {control_kind::button, IDOK, u"OK", BS_DEFPUSHBUTTON, 60, 80, 40, 14},
    {control_kind::button, IDCANCEL, u"Cancel", 0, 105, 80, 40, 14},
};
constexpr dialog_template form_layout{u"Edit Server", 0, 0, 0, 160, 100, form_controls};

// What the procedure saw, kept outside the dialog because its controls are gone once dialog_box
// returns. kind_on_ok starts at -2 since CB_GETCURSEL itself answers -1 for no selection; -2 left
// over means that OK was never handled.
struct form_state {
    std::vector<std::string> log;
    std::u16string name_on_ok;
    UINT check_on_ok = 0;
    LRESULT kind_on_ok = -2;
    HWND window = nullptr;
};

// Keeps its form_state in the DWLP_USER slot, which is filled at WM_INITDIALOG from the creation
// parameter. Messages sent before that find a null state, so the pointer is used only once
// initialisation has set it.
INT_PTR CALLBACK form_procedure(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* state = reinterpret_cast<form_state*>(GetWindowLongPtrW(dialog, DWLP_USER));
    switch (message) {
    case WM_INITDIALOG:
        state = reinterpret_cast<form_state*>(lParam);
        state->window = dialog;
        SetWindowLongPtrW(dialog, DWLP_USER, lParam);
        // The combo box gets "Agent" at index 0 and "Hub" at index 1, and "Hub" is selected, so a
        // later change to 0 can be told from the starting state.
        SendDlgItemMessageW(dialog, IDC_KIND, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(u"Agent"));
        SendDlgItemMessageW(dialog, IDC_KIND, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(u"Hub"));
        SendDlgItemMessageW(dialog, IDC_KIND, CB_SETCURSEL, 1, 0);
        // Filling is not the user's change.
        SetDlgItemTextW(dialog, IDC_NAME, u"filled");
        return TRUE;
    case WM_COMMAND: {
        int id = LOWORD(wParam);
        WORD code = HIWORD(wParam);
        // An entry reads "id:code". A click on the check box gives "102:0", because BN_CLICKED is
        // 0, and a changed edit gives its id with EN_CHANGE. The order of the entries is the order
        // in which the commands came.
        state->log.push_back(std::to_string(id) + ":" + std::to_string(code));
        if (id == IDOK) {
            // The values are read before EndDialog, while the controls still exist. The buffer
            // holds 63 characters and the terminator.
            WCHAR text[64] = {};
            GetDlgItemTextW(dialog, IDC_NAME, text, 64);
            state->name_on_ok = text;
            state->check_on_ok =
                static_cast<UINT>(SendDlgItemMessageW(dialog, IDC_ENABLED, BM_GETCHECK, 0, 0));
            state->kind_on_ok = SendDlgItemMessageW(dialog, IDC_KIND, CB_GETCURSEL, 0, 0);
            EndDialog(dialog, IDOK);
        } else if (id == IDCANCEL) {
            EndDialog(dialog, IDCANCEL);
        }
        return TRUE;
    }
    default:
        return FALSE;
    }
}

// dialog_box blocks until EndDialog, so the user's part is registered with when() first and runs
// from inside the dialog's own event loop. Checks on the widgets belong in that play; checks on
// the recorded state follow the call.
TEST(qt_dialog, controls_drawn_by_kind_and_named_by_id_send_the_users_actions) {
    app();
    form_state state;
    std::string grab;
    // Waiting for the name field as well as for a modal window keeps the play from starting on a
    // dialog without its controls.
    when([] { return modal() && find<QLineEdit>(QString::number(IDC_NAME), modal()); },
         [&] {
             QWidget* d = modal();
             EXPECT_EQ(d->windowTitle(), QStringLiteral("Edit Server"));
             EXPECT_EQ(control<QLabel>(d, IDC_LABEL)->text(), QStringLiteral("Name:"));
             EXPECT_EQ(control<QComboBox>(d, IDC_KIND)->currentText(), QStringLiteral("Hub"));
             // Dialog units: a quarter of the base width, an eighth of the base height.
             const LONG units = GetDialogBaseUnits();
             const int cx = LOWORD(units), cy = HIWORD(units);
             // With base units of 8 by 16, for example, the template's 50, 5, 100, 12 become x =
             // 50*8/4 = 100, y = 5*16/8 = 10, width 200 and height 24. The template's numbers are
             // repeated here and have to change together with form_controls.
             EXPECT_EQ(control<QLineEdit>(d, IDC_NAME)->geometry(),
                       QRect(50 * cx / 4, 5 * cy / 8, 100 * cx / 4, 12 * cy / 8));
             auto* name = control<QLineEdit>(d, IDC_NAME);
             EXPECT_EQ(name->text(), QStringLiteral("filled"));
             // Selecting the text first makes the typing replace "filled". The first key then
             // counts as one change, which keeps the count of EN_CHANGE at five.
             name->selectAll();
             QTest::keyClicks(name, QStringLiteral("typed"));
             control<QCheckBox>(d, IDC_ENABLED)->click();
             auto* kind = control<QComboBox>(d, IDC_KIND);
             kind->setCurrentIndex(0);
             // QComboBox emits activated for a user's choice and not for setCurrentIndex(), so the
             // signal is sent by hand to stand for the user.
             emit kind->activated(0);
             grab = krx::qt::testing::save_grab(d, "form");
             QTest::mouseClick(control<QPushButton>(d, IDOK), Qt::LeftButton);
         });
    INT_PTR result =
        krx::ui::dialog_box(nullptr, form_layout, nullptr, form_procedure, reinterpret_cast<LPARAM>(&state));
    EXPECT_EQ(result, IDOK);
    EXPECT_EQ(state.name_on_ok, u"typed");
    EXPECT_EQ(state.check_on_ok, BST_CHECKED);
    EXPECT_EQ(state.kind_on_ok, 0);
    // Five typed characters, one EN_CHANGE each; the filling sent none.
    std::vector<std::string> expected(5, std::to_string(IDC_NAME) + ":" + std::to_string(EN_CHANGE));
    // The commands must come in the order of the play: typing, check box, combo box, OK. Comparing
    // the whole log also catches extra messages, such as one sent for the filling.
    expected.push_back(std::to_string(IDC_ENABLED) + ":0");
    expected.push_back(std::to_string(IDC_KIND) + ":" + std::to_string(CBN_SELCHANGE));
    expected.push_back(std::to_string(IDOK) + ":0");
    EXPECT_EQ(state.log, expected);
    EXPECT_FALSE(QImage(QString::fromStdString(grab)).isNull());
    EXPECT_EQ(krx::qt::widget_of(state.window), nullptr) << "the dialog's widget goes with its window";
}

// Labels: a mnemonic for the control that follows, a literal ampersand, and the alignment flags.
constexpr int IDC_COUNT = 201, IDC_COUNT_LABEL = 202, IDC_PAIR = 203, IDC_LITERAL = 204, IDC_CENTRED = 205,
              IDC_NOTICE = 206, IDC_SINGLE = 207;
// Order matters in this template. Two labels stand between the "&Alarm count:" label and the edit,
// so its mnemonic has to pass over them, and the last three labels have no control after them that
// could take a mnemonic.
constexpr control_template label_controls[] = {
    {control_kind::label, IDC_COUNT_LABEL, u"&Alarm count:", 0, 5, 5, 60, 8},
    // Wider than their boxes: the plain label wraps onto its second line, the one without word wrap
    // (SS_LEFTNOWORDWRAP) is cut.
    {control_kind::label, IDC_NOTICE, u"Restart the server to apply the new settings", 0, 5, 58, 60, 16},
    {control_kind::label, IDC_SINGLE, u"Restart the server to apply the new settings", 0xC, 5, 76, 60, 16},
    {control_kind::edit, IDC_COUNT, u"3", WS_TABSTOP, 70, 4, 40, 12},
    {control_kind::label, IDC_LITERAL, u"R&D only", 0x80, 5, 22, 110, 8},
    {control_kind::label, IDC_CENTRED, u"version 1.2", 0x1, 5, 34, 110, 8},
    {control_kind::label, IDC_PAIR, u"Tom && &Jerry", 0x2, 5, 46, 110, 8},
};
constexpr dialog_template label_layout{u"Labels", 0, 0, 0, 120, 96, label_controls};

TEST(qt_dialog, label_mnemonics_go_to_the_next_control_and_alignment_follows_the_style) {
    app();
    form_state state;
    // create_dialog returns at once, so this test works on the widgets directly and has to show
    // and destroy the dialog itself. The form's procedure is borrowed: the controls it fills are
    // not in this template, and the test reads nothing it records.
    HWND dialog = krx::ui::create_dialog(nullptr, label_layout, nullptr, form_procedure,
                                         reinterpret_cast<LPARAM>(&state));
    ASSERT_NE(dialog, nullptr);
    QWidget* d = krx::qt::widget_of(dialog);
    d->show();
    const QFontMetrics metrics(QApplication::font());
    const LONG units = GetDialogBaseUnits();
    EXPECT_EQ(HIWORD(units), metrics.height()) << "the base height is the font's line";
    EXPECT_EQ(d->size(), QSize(120 * LOWORD(units) / 4, 96 * HIWORD(units) / 8));

    // A label with a buddy keeps its ampersand in the widget's text, because QLabel then draws the
    // underline itself. Labels without a buddy must have the ampersands worked out beforehand, as
    // the cases below show.
    auto* count_label = control<QLabel>(d, IDC_COUNT_LABEL);
    EXPECT_EQ(count_label->buddy(), control(d, IDC_COUNT));
    EXPECT_EQ(count_label->text(), QStringLiteral("&Alarm count:")) << "drawn by the buddy's mnemonic";
    // drawn is what the QLabel holds and window_text is what the program reads back. They differ
    // for IDC_PAIR: "Tom && &Jerry" is drawn as "Tom & Jerry", while GetDlgItemTextW must return
    // the text as it was given.
    struct shown_case {
        int id;
        QString drawn;
        Qt::Alignment across;
        std::u16string window_text;
    };
    const shown_case cases[] = {
        {IDC_LITERAL, QStringLiteral("R&D only"), Qt::AlignLeft, u"R&D only"},
        {IDC_CENTRED, QStringLiteral("version 1.2"), Qt::AlignHCenter, u"version 1.2"},
        {IDC_PAIR, QStringLiteral("Tom & Jerry"), Qt::AlignRight, u"Tom && &Jerry"},
    };
    for (const auto& c : cases) {
        auto* label = control<QLabel>(d, c.id);
        EXPECT_EQ(label->buddy(), nullptr) << c.id;
        EXPECT_EQ(label->text(), c.drawn) << c.id;
        // The alignment also carries a vertical part, so it is masked down to the horizontal flag
        // before comparing.
        EXPECT_EQ(label->alignment() & Qt::AlignHorizontal_Mask, c.across) << c.id;
        WCHAR text[64] = {};
        GetDlgItemTextW(dialog, c.id, text, 64);
        EXPECT_EQ(std::u16string(text), c.window_text) << c.id;
    }
    auto* notice = control<QLabel>(d, IDC_NOTICE);
    EXPECT_TRUE(notice->wordWrap());
    // heightForWidth() gives the height the wrapped text needs at the label's width; more than one
    // font height means it broke onto another line.
    EXPECT_GT(notice->heightForWidth(notice->width()), metrics.height()) << "two lines";
    EXPECT_FALSE(control<QLabel>(d, IDC_SINGLE)->wordWrap());
    // A text set later keeps the same rules.
    SetDlgItemTextW(dialog, IDC_COUNT_LABEL, u"&Threshold:");
    EXPECT_EQ(count_label->text(), QStringLiteral("&Threshold:"));
    SetDlgItemTextW(dialog, IDC_PAIR, u"&Hub && agent");
    EXPECT_EQ(control<QLabel>(d, IDC_PAIR)->text(), QStringLiteral("Hub & agent"));
    EXPECT_FALSE(QImage(QString::fromStdString(krx::qt::testing::save_grab(d, "labels"))).isNull());
    DestroyWindow(dialog);
}

// A close request must reach the procedure as the command IDCANCEL. The log holds exactly that one
// entry, which also shows that the text set at initialisation was not reported as a change.
TEST(qt_dialog, closing_the_window_is_the_procedures_cancel) {
    app();
    form_state state;
    when([] { return modal() != nullptr; }, [] { modal()->close(); });
    INT_PTR result =
        krx::ui::dialog_box(nullptr, form_layout, nullptr, form_procedure, reinterpret_cast<LPARAM>(&state));
    EXPECT_EQ(result, IDCANCEL);
    EXPECT_EQ(state.log, std::vector<std::string>{std::to_string(IDCANCEL) + ":0"});
}

// ---- Message boxes ----

TEST(qt_box, caption_icon_text_and_the_button_chosen) {
    app();
    // One message box to try. press = 0 can stand for closing the window because none of the
    // button ids used here is 0.
    struct row {
        UINT type;
        QMessageBox::Icon icon;
        QStringList buttons; // object names: the ids
        int press;           // the id pressed; 0: the window is closed
        int answer;
    };
    // The names are the Win32 ids: 1 OK, 2 Cancel, 4 Retry, 6 Yes, 7 No. The third row closes a
    // box that has a Cancel button and expects IDCANCEL; the last gives no icon flag and expects
    // none.
    const row rows[] = {
        {MB_OK | MB_ICONINFORMATION, QMessageBox::Information, {"1"}, IDOK, IDOK},
        {MB_YESNO | MB_ICONQUESTION, QMessageBox::Question, {"6", "7"}, IDNO, IDNO},
        {MB_YESNOCANCEL | MB_ICONWARNING, QMessageBox::Warning, {"6", "7", "2"}, 0, IDCANCEL},
        {MB_OKCANCEL | MB_ICONERROR, QMessageBox::Critical, {"1", "2"}, IDOK, IDOK},
        {MB_RETRYCANCEL, QMessageBox::NoIcon, {"4", "2"}, IDRETRY, IDRETRY},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.type);
        QStringList seen;
        QString caption, text;
        QMessageBox::Icon icon{};
        // The box exists only while MessageBoxW runs, so the play copies what it shows into
        // locals, and the comparisons come after the call has returned.
        when([] { return modal_as<QMessageBox>() != nullptr; },
             [&] {
                 auto* box = modal_as<QMessageBox>();
                 caption = box->windowTitle();
                 text = box->text();
                 icon = box->icon();
                 for (QAbstractButton* b : box->buttons())
                     seen << b->objectName();
                 if (r.press)
                     box->findChild<QAbstractButton*>(QString::number(r.press))->click();
                 else
                     box->close();
             });
        EXPECT_EQ(MessageBoxW(nullptr, u"The server did not answer.", u"Servers", r.type), r.answer);
        EXPECT_EQ(caption, QStringLiteral("Servers"));
        EXPECT_EQ(text, QStringLiteral("The server did not answer."));
        EXPECT_EQ(icon, r.icon);
        // Qt may order the buttons by platform convention, so both lists are sorted and only the
        // set of buttons is compared.
        seen.sort();
        QStringList wanted = r.buttons;
        wanted.sort();
        EXPECT_EQ(seen, wanted);
    }
}

// ---- Popup menus ----

TEST(qt_menu, popup_returns_the_chosen_id_and_zero_when_dismissed) {
    app();
    // The ids 40, 41 and 42 are what TrackPopupMenu can return. None is 0, since 0 is its answer
    // for a dismissed menu.
    HMENU menu = CreatePopupMenu();
    AppendMenuW(menu, MF_STRING, 40, u"Open");
    AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    AppendMenuW(menu, MF_STRING | MF_GRAYED, 41, u"Delete");
    // A popup of eight items: its count in the state's high byte carries MF_SEPARATOR's bit.
    HMENU more = CreatePopupMenu();
    // The count matters: 8 in the high byte of a 16-bit state is 0x800, the value of MF_SEPARATOR.
    // Code that tests that bit without first looking for a popup would take this entry for a
    // separator; with seven items the bit would not be set.
    for (UINT i = 0; i < 8; ++i)
        AppendMenuW(more, MF_STRING, 50 + i, u"Item");
    AppendMenuW(menu, MF_POPUP, reinterpret_cast<UINT_PTR>(more), u"More");
    AppendMenuW(menu, MF_STRING, 42, u"Properties");
    for (bool choose : {true, false}) {
        QStringList texts;
        when([] { return qobject_cast<QMenu*>(QApplication::activePopupWidget()) != nullptr; },
             [&] {
                 auto* popup = qobject_cast<QMenu*>(QApplication::activePopupWidget());
                 // Encodes an entry as one string: "-" for a separator, "More>8" for a submenu
                 // with its item count, and "(grey)" after a disabled item. One list comparison
                 // then covers kind, text, state and order.
                 for (QAction* a : popup->actions())
                     texts << (a->isSeparator() ? QStringLiteral("-")
                               : a->menu() ? a->text() + ">" + QString::number(a->menu()->actions().size())
                                           : a->text() + (a->isEnabled() ? "" : "(grey)"));
                 if (choose) {
                     // The last action is "Properties" with id 42, and Return chooses the active
                     // action. The other round presses Escape and expects 0.
                     popup->setActiveAction(popup->actions().back());
                     QTest::keyClick(popup, Qt::Key_Return);
                 } else {
                     QTest::keyClick(popup, Qt::Key_Escape);
                 }
             });
        // TPM_RETURNCMD makes the call return the chosen id instead of sending a command, so no
        // owner window is needed. The call blocks until the menu closes, which is why the play is
        // registered before it.
        UINT chosen = TrackPopupMenu(menu, TPM_RETURNCMD, 30, 40, 0, nullptr, nullptr);
        EXPECT_EQ(chosen, choose ? 42u : 0u);
        EXPECT_EQ(texts, (QStringList{"Open", "-", "Delete(grey)", "More>8", "Properties"}));
    }
    // Destroying a menu also destroys the submenus attached to it, so more needs no call of its
    // own.
    DestroyMenu(menu);
}

// ---- The text pop-up ----

// Asked by the control, or by its dialog with the point under the field (as a field's error asks): either
// way under the field.
TEST(qt_help, text_popup_is_centred_four_pixels_under_the_control) {
    app();
    // Both ways of asking have to end at the same place, so the expectations below are shared and
    // the trace tells which round failed.
    for (const bool by_dialog : {false, true}) {
        SCOPED_TRACE(by_dialog ? "asked by the dialog" : "asked by the control");
        form_state state;
        HWND dialog = krx::ui::create_dialog(nullptr, form_layout, nullptr, form_procedure,
                                             reinterpret_cast<LPARAM>(&state));
        ASSERT_NE(dialog, nullptr);
        QWidget* d = krx::qt::widget_of(dialog);
        d->move(50, 60);
        d->show();
        QWidget* name = control(d, IDC_NAME);
        // The field's rectangle in screen coordinates, which is what the position of a top-level
        // pop-up has to be compared with.
        QRect field(name->mapToGlobal(QPoint(0, 0)), name->size());
        HH_POPUP popup{};
        popup.cbStruct = sizeof popup;
        popup.pszText = u"The server's name on the network.";
        // QRect::bottom() is the last line inside the rectangle, so 1 is added to get below it and
        // then the gap of 4. A field at y = 100 with height 24 has bottom 123 and puts the pop-up
        // at 128. When the control asks, its point is left at 0,0 and the place has to come from
        // the control.
        popup.pt = by_dialog ? POINT{field.center().x(), field.bottom() + 1 + 4} : POINT{0, 0};
        HtmlHelpW(by_dialog ? dialog : GetDlgItem(dialog, IDC_NAME), nullptr, HH_DISPLAY_TEXT_POPUP,
                  reinterpret_cast<DWORD_PTR>(&popup));
        QLabel* shown = nullptr;
        ASSERT_TRUE(krx::qt::testing::process_until([&] {
            shown = find<QLabel>(QStringLiteral("help_popup"));
            return shown != nullptr;
        }));
        EXPECT_EQ(shown->text(), QStringLiteral("The server's name on the network."));
        EXPECT_EQ(shown->pos().y(), field.bottom() + 1 + 4);
        // Halving the two widths rounds down, so the centres may differ by one pixel.
        EXPECT_LE(std::abs(shown->pos().x() + shown->width() / 2 - field.center().x()), 1);
        shown->close();
        // The next round looks the pop-up up by the same name, so the old one must be gone first
        // or it would be found again.
        krx::qt::testing::process_until([&] { return !find<QLabel>(QStringLiteral("help_popup")); });
        DestroyWindow(dialog);
    }
}

// ---- A resizable dialog ----

TEST(qt_dialog, a_resizable_dialog_moves_and_grows_its_anchored_controls_and_keeps_its_least_size) {
    app();
    using krx::ui::anchor_move_x;
    using krx::ui::anchor_move_y;
    using krx::ui::anchor_size_x;
    using krx::ui::anchor_size_y;
    // The last field says how a control follows the window: size flags stretch it, move flags
    // shift it, and none keeps it in place. The edit combines both, growing in width while it
    // moves down.
    static constexpr control_template controls[] = {
        {control_kind::label, IDC_LABEL, u"Look in:", 0, 5, 5, 40, 10},
        {control_kind::list_box, IDC_KIND, u"", WS_TABSTOP, 5, 20, 150, 50, anchor_size_x | anchor_size_y},
        {control_kind::edit, IDC_NAME, u"", WS_TABSTOP, 5, 75, 100, 12, anchor_size_x | anchor_move_y},
        {control_kind::button, IDCANCEL, u"Cancel", 0, 160, 80, 40, 14, anchor_move_x | anchor_move_y},
    };
    // WS_THICKFRAME is the style that asks for a resizable window. The other layouts in these
    // tests pass 0 here.
    static constexpr dialog_template layout{u"Select Object", WS_CAPTION | WS_THICKFRAME, 0, 0, 210, 100,
                                            controls};
    // Filled by the play and compared after dialog_box has returned, when the widgets no longer
    // exist.
    struct {
        QSize least, made;
        bool grip = false;
        std::map<int, QRect> before, after;
        QSize after_shrinking;
    } seen;
    const int ids[] = {IDC_LABEL, IDC_KIND, IDC_NAME, IDCANCEL};
    when([] { return modal_as<QDialog>() != nullptr; },
         [&] {
             auto* d = modal_as<QDialog>();
             seen.least = d->minimumSize();
             seen.made = d->size();
             seen.grip = d->isSizeGripEnabled();
             for (int id : ids)
                 seen.before[id] = control(d, id)->geometry();
             // The same 100 by 60 appears in the expected rectangles below and has to change
             // together with them.
             d->resize(d->size() + QSize(100, 60));
             for (int id : ids)
                 seen.after[id] = control(d, id)->geometry();
             // Far below the least size; Qt holds a resize to the widget's minimum size, so the
             // dialog has to come back to the size it was made with.
             d->resize(10, 10);
             seen.after_shrinking = d->size();
             QTest::mouseClick(control<QPushButton>(d, IDCANCEL), Qt::LeftButton);
         });
    // A local class cannot be a callback itself, but its static member function can. It ends the
    // dialog on Cancel and claims the initialisation and the commands as handled.
    struct cancel_only {
        static INT_PTR CALLBACK procedure(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
            if (message == WM_COMMAND && LOWORD(wParam) == IDCANCEL)
                EndDialog(dialog, IDCANCEL);
            return message == WM_INITDIALOG || message == WM_COMMAND;
        }
    };
    EXPECT_EQ(krx::ui::dialog_box(nullptr, layout, nullptr, cancel_only::procedure, 0), IDCANCEL);
    EXPECT_TRUE(seen.grip);
    EXPECT_EQ(seen.least, seen.made);
    EXPECT_EQ(seen.after_shrinking, seen.least);
    EXPECT_EQ(seen.after[IDC_LABEL], seen.before[IDC_LABEL]);
    // adjusted() adds to the left, top, right and bottom edges in turn. Here the right edge moves
    // by 100 and the bottom by 60, so the list box grows both ways.
    EXPECT_EQ(seen.after[IDC_KIND], seen.before[IDC_KIND].adjusted(0, 0, 100, 60));
    // Top and bottom both move by 60 and the right edge by 100: the edit goes down and gets wider,
    // and its height stays as it was.
    EXPECT_EQ(seen.after[IDC_NAME], seen.before[IDC_NAME].adjusted(0, 60, 100, 60));
    EXPECT_EQ(seen.after[IDCANCEL], seen.before[IDCANCEL].translated(100, 60));
}

// ---- Check boxes of a report list and the date-time pickers ----

constexpr int IDC_KINDS = 211, IDC_DAY = 212, IDC_CLOCK = 213;
// Two pickers are used so that the date and the time format are seen side by side; both get the
// same moment, and only the clock is changed by the user.
constexpr control_template pick_controls[] = {
    {control_kind::report_list, IDC_KINDS, nullptr, WS_TABSTOP | LVS_REPORT | LVS_SINGLESEL, 5, 5, 150, 60},
    {control_kind::date_time, IDC_DAY, nullptr, WS_TABSTOP | DTS_SHORTDATEFORMAT, 5, 70, 70, 12},
    {control_kind::date_time, IDC_CLOCK, nullptr, WS_TABSTOP | DTS_TIMEFORMAT | DTS_RIGHTALIGN, 85, 70, 70,
     12},
    {control_kind::button, IDOK, u"OK", BS_DEFPUSHBUTTON, 115, 90, 40, 14},
};
constexpr dialog_template pick_layout{u"Filters", 0, 0, 0, 160, 110, pick_controls};

// Records of the notifications, copied whole because the structures behind lParam are good only
// during the message. told mixes three kinds in one list, since the order between a box turning
// and its click is itself checked.
struct pick_state {
    std::vector<NMLISTVIEW> changes;
    std::vector<NMITEMACTIVATE> right_clicks;
    std::vector<NMITEMACTIVATE> double_clicks;
    std::vector<std::pair<UINT, int>> told; // the list's box turns, clicks and double clicks: code, row
    std::vector<NMDATETIMECHANGE> picks;
    SYSTEMTIME clock_on_ok{};
    LRESULT images_on_ok[2] = {};
};

// Fills the controls, records what they notify, and reads the final values when OK is pressed. The
// recording does no checking, so the test can judge the full sequence afterwards.
INT_PTR CALLBACK pick_procedure(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* state = reinterpret_cast<pick_state*>(GetWindowLongPtrW(dialog, DWLP_USER));
    switch (message) {
    case WM_INITDIALOG: {
        // The state is stored before the controls are filled. A notification wrongly sent for the
        // filling would therefore be recorded, and the counts in the test would show it.
        SetWindowLongPtrW(dialog, DWLP_USER, lParam);
        WCHAR type[] = u"Type", generic[] = u"Generic Event", status[] = u"Status Event";
        LVCOLUMNW column{LVCF_TEXT | LVCF_WIDTH, LVCFMT_LEFT, 270, type, 0, 0};
        SendDlgItemMessageW(dialog, IDC_KINDS, LVM_INSERTCOLUMNW, 0, reinterpret_cast<LPARAM>(&column));
        // The first value is the mask of styles to change and the second their new setting, so
        // other extended styles stay as they were.
        SendDlgItemMessageW(dialog, IDC_KINDS, LVM_SETEXTENDEDLISTVIEWSTYLE,
                            LVS_EX_CHECKBOXES | LVS_EX_FULLROWSELECT,
                            LVS_EX_CHECKBOXES | LVS_EX_FULLROWSELECT);
        // With LVS_EX_CHECKBOXES, state image 1 is an empty box and 2 a ticked one. The index sits
        // in bits 12 to 15, so this row is inserted ticked with 0x2000.
        LVITEMW row{
            LVIF_TEXT | LVIF_STATE, 0, 0, INDEXTOSTATEIMAGEMASK(2), LVIS_STATEIMAGEMASK, generic, 0, 0, 0, 0};
        SendDlgItemMessageW(dialog, IDC_KINDS, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&row));
        // This row gives no state and must come out with an empty box. Its 77 is the item's
        // lParam, which the change notification has to hand back.
        row = LVITEMW{LVIF_TEXT | LVIF_PARAM, 1, 0, 0, 0, status, 0, 0, 77, 0};
        SendDlgItemMessageW(dialog, IDC_KINDS, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&row));
        // SYSTEMTIME puts the day of the week before the day: this is Saturday (6), 14 March 2026,
        // 9:30:15.250.
        const SYSTEMTIME at{2026, 3, 6, 14, 9, 30, 15, 250};
        SendDlgItemMessageW(dialog, IDC_DAY, DTM_SETSYSTEMTIME, GDT_VALID, reinterpret_cast<LPARAM>(&at));
        SendDlgItemMessageW(dialog, IDC_CLOCK, DTM_SETSYSTEMTIME, GDT_VALID, reinterpret_cast<LPARAM>(&at));
        return TRUE;
    }
    case WM_NOTIFY: {
        const auto* header = reinterpret_cast<const NMHDR*>(lParam);
        // The header's code says which structure lParam points to, so it is tested before the cast
        // to NMLISTVIEW is used.
        if (header->code == LVN_ITEMCHANGED &&
            (reinterpret_cast<const NMLISTVIEW*>(lParam)->uChanged & LVIF_STATE)) {
            const auto& change = *reinterpret_cast<const NMLISTVIEW*>(lParam);
            state->changes.push_back(change);
            // The exclusive or leaves the bits that changed. Unticked to ticked is 0x1000 ^ 0x2000
            // = 0x3000, which is not zero; a pure selection change leaves the state image bits at
            // 0 and is not put into told.
            if ((change.uOldState ^ change.uNewState) & LVIS_STATEIMAGEMASK)
                state->told.emplace_back(LVN_ITEMCHANGED, change.iItem);
        }
        if (header->code == NM_CLICK || header->code == NM_DBLCLK)
            state->told.emplace_back(header->code, reinterpret_cast<const NMITEMACTIVATE*>(lParam)->iItem);
        if (header->code == NM_RCLICK)
            state->right_clicks.push_back(*reinterpret_cast<const NMITEMACTIVATE*>(lParam));
        if (header->code == NM_DBLCLK)
            state->double_clicks.push_back(*reinterpret_cast<const NMITEMACTIVATE*>(lParam));
        if (header->code == DTN_DATETIMECHANGE)
            state->picks.push_back(*reinterpret_cast<const NMDATETIMECHANGE*>(lParam));
        return TRUE;
    }
    case WM_COMMAND:
        if (LOWORD(wParam) == IDOK) {
            // Read in the OK handler, after the user's step and while the picker still exists.
            SendDlgItemMessageW(dialog, IDC_CLOCK, DTM_GETSYSTEMTIME, 0,
                                reinterpret_cast<LPARAM>(&state->clock_on_ok));
            for (int i = 0; i < 2; ++i)
                state->images_on_ok[i] = SendDlgItemMessageW(dialog, IDC_KINDS, LVM_GETITEMSTATE,
                                                             static_cast<WPARAM>(i), LVIS_STATEIMAGEMASK);
            EndDialog(dialog, IDOK);
        }
        return TRUE;
    default:
        return FALSE;
    }
}

// One play works through the list and the clock, because several expectations concern the order of
// the notifications. Adding or moving a click in the play changes the told list at the end.
TEST(qt_dialog, report_list_boxes_turn_by_a_click_and_pickers_tell_the_users_time) {
    app();
    pick_state state;
    std::string grab;
    QStringList shown;
    std::vector<std::pair<LRESULT, UINT>> hits; // row, flags
    std::vector<QPoint> right_clicked;          // in the list's client coordinates
    std::vector<QPoint> double_clicked;         // likewise
    // A RECT filled by the list and, beside it, the rectangle Qt reports for the same row.
    RECT cell{};
    QRect cell_shown;
    // Both start with the opposite of what is expected, so a play that did not run would fail the
    // test.
    LRESULT has_cell = FALSE, no_cell = TRUE;
    // The clock is the last picker in the template; waiting for it means that the controls used
    // below exist.
    when([] { return modal() && find<QDateTimeEdit>(QString::number(IDC_CLOCK), modal()); },
         [&] {
             QWidget* d = modal();
             auto* kinds = control<QTreeWidget>(d, IDC_KINDS);
             EXPECT_EQ(kinds->topLevelItem(0)->checkState(0), Qt::Checked);
             EXPECT_EQ(kinds->topLevelItem(1)->checkState(0), Qt::Unchecked) << "a new row's box is empty";
             shown << control<QDateTimeEdit>(d, IDC_DAY)->text()
                   << control<QDateTimeEdit>(d, IDC_CLOCK)->text();
             grab = krx::qt::testing::save_grab(d, "boxes_and_pickers");

             // The user clicks the second row's box.
             QTreeWidgetItem* second = kinds->topLevelItem(1);
             // The box is part of the item's drawing and not a widget, so its place is asked of
             // the style. The option describes the cell in column 0 and says that it has a check
             // indicator; without that feature the style would have no box to place.
             QStyleOptionViewItem option;
             option.initFrom(kinds->viewport());
             option.rect = kinds->visualItemRect(second);
             option.rect.setLeft(kinds->header()->sectionViewportPosition(0));
             option.rect.setWidth(kinds->columnWidth(0));
             option.features |= QStyleOptionViewItem::HasCheckIndicator;
             const QPoint box = kinds->style()
                                    ->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &option, kinds)
                                    .center();
             // Aimed at the centre of the box, this click should turn it exactly once, from empty
             // to ticked.
             QTest::mouseClick(kinds->viewport(), Qt::LeftButton, Qt::NoModifier, box);
             // Hit tests in the list's client coordinates: on the box, on the label, below the rows.
             const QPoint offset = kinds->viewport()->geometry().topLeft();
             // offset turns viewport coordinates into the list's own client coordinates, where the
             // header lies above the rows. The second point is 150 pixels to the right of the
             // row's left edge, on the label, and y = 110 is below the two rows.
             for (QPoint at : {box, QPoint(option.rect.left() + 150, box.y()), QPoint(box.x(), 110)}) {
                 at += offset;
                 LVHITTESTINFO hit{POINT{at.x(), at.y()}, 0, 0, 0, 0};
                 const LRESULT row =
                     SendMessageW(krx::qt::window_of(kinds), LVM_HITTEST, 0, reinterpret_cast<LPARAM>(&hit));
                 hits.emplace_back(row, hit.flags);
             }
             // The second row's cell as the list places it (a pop-up under it), and no cell past the rows.
             cell = RECT{0, 0, 0, 0};
             // The RECT is input as well as output: top names the column and left the part of the
             // cell wanted. It is zeroed before each call so that a former answer is not read as a
             // request. Row 2 does not exist, as the rows are 0 and 1.
             no_cell = SendMessageW(krx::qt::window_of(kinds), LVM_GETSUBITEMRECT, 2,
                                    reinterpret_cast<LPARAM>(&cell));
             cell = RECT{0, 0, 0, 0};
             has_cell = SendMessageW(krx::qt::window_of(kinds), LVM_GETSUBITEMRECT, 1,
                                     reinterpret_cast<LPARAM>(&cell));
             cell_shown = kinds->visualItemRect(second).translated(offset);
             // The user right-clicks the second row's label, then below the rows.
             for (QPoint at : {QPoint(option.rect.left() + 150, box.y()), QPoint(box.x(), 110)}) {
                 // A context menu event is sent to the viewport to stand for the right click; its
                 // position is in viewport coordinates. The place expected in the notification is
                 // kept with the offset added.
                 QContextMenuEvent menu(QContextMenuEvent::Mouse, at, kinds->viewport()->mapToGlobal(at));
                 QApplication::sendEvent(kinds->viewport(), &menu);
                 right_clicked.push_back(at + offset);
             }
             // A double click on the first row's label, below the rows, and one with the right button.
             for (QPoint at : {QPoint(option.rect.left() + 150,
                                      kinds->visualItemRect(kinds->topLevelItem(0)).center().y()),
                               QPoint(box.x(), 110)}) {
                 // The window system sends the first click, then the double click.
                 QTest::mouseClick(kinds->viewport(), Qt::LeftButton, Qt::NoModifier, at);
                 QTest::mouseDClick(kinds->viewport(), Qt::LeftButton, Qt::NoModifier, at);
                 double_clicked.push_back(at + offset);
             }
             // A double click with the right button adds nothing to the expectations: the lists
             // below still hold two double clicks and no further click.
             QTest::mouseDClick(kinds->viewport(), Qt::RightButton, Qt::NoModifier, QPoint(box.x(), 110));

             // The user steps the hour of the time picker up.
             auto* clock = control<QDateTimeEdit>(d, IDC_CLOCK);
             clock->setFocus();
             // Up steps the current section, so the hour section is chosen first; 9 becomes 10 and
             // the other fields stay.
             clock->setCurrentSection(QDateTimeEdit::HourSection);
             QTest::keyClick(clock, Qt::Key_Up);
             QTest::mouseClick(control<QPushButton>(d, IDOK), Qt::LeftButton);
         });
    ASSERT_EQ(
        krx::ui::dialog_box(nullptr, pick_layout, nullptr, pick_procedure, reinterpret_cast<LPARAM>(&state)),
        IDOK);
    // The texts follow the two formats asked for: a short date, and a time without a leading zero
    // in the hour.
    EXPECT_EQ(shown, (QStringList{QStringLiteral("3/14/2026"), QStringLiteral("9:30:15")}));
    EXPECT_FALSE(QImage(QString::fromStdString(grab)).isNull());

    // The clicks also select rows, and those changes are recorded too. Only the changes whose
    // state image differs are counted as turns.
    std::vector<NMLISTVIEW> turned;
    for (const NMLISTVIEW& c : state.changes)
        if ((c.uOldState ^ c.uNewState) & LVIS_STATEIMAGEMASK)
            turned.push_back(c);
    ASSERT_EQ(turned.size(), 1u) << "filling tells nobody; one click, one turn";
    EXPECT_EQ(turned[0].iItem, 1);
    EXPECT_EQ(turned[0].lParam, 77);
    // Going from image 1 to image 2 means from empty to ticked. With the first row inserted
    // ticked, both rows read image 2 when OK is pressed.
    EXPECT_EQ(turned[0].uOldState & LVIS_STATEIMAGEMASK, INDEXTOSTATEIMAGEMASK(1));
    EXPECT_EQ(turned[0].uNewState & LVIS_STATEIMAGEMASK, INDEXTOSTATEIMAGEMASK(2));
    EXPECT_EQ(state.images_on_ok[0], static_cast<LRESULT>(INDEXTOSTATEIMAGEMASK(2)));
    EXPECT_EQ(state.images_on_ok[1], static_cast<LRESULT>(INDEXTOSTATEIMAGEMASK(2)));
    EXPECT_EQ(hits, (std::vector<std::pair<LRESULT, UINT>>{
                        {1, LVHT_ONITEMSTATEICON}, {1, LVHT_ONITEMLABEL}, {-1, LVHT_NOWHERE}}));

    // Each right click tells the row under it (none below the rows) and where, as menus are placed.
    ASSERT_EQ(state.right_clicks.size(), 2u);
    ASSERT_EQ(right_clicked.size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(state.right_clicks[i].hdr.idFrom, static_cast<UINT_PTR>(IDC_KINDS));
        // iItem is -1 for the click below the rows, so a program can tell an empty area from row
        // 0.
        EXPECT_EQ(state.right_clicks[i].iItem, i == 0 ? 1 : -1);
        EXPECT_EQ(state.right_clicks[i].ptAction.x, right_clicked[i].x());
        EXPECT_EQ(state.right_clicks[i].ptAction.y, right_clicked[i].y());
    }
    // Each double click likewise, as a list opens its row; the right button's tells nothing.
    ASSERT_EQ(state.double_clicks.size(), 2u);
    ASSERT_EQ(double_clicked.size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(state.double_clicks[i].hdr.idFrom, static_cast<UINT_PTR>(IDC_KINDS));
        EXPECT_EQ(state.double_clicks[i].iItem, i == 0 ? 0 : -1);
        EXPECT_EQ(state.double_clicks[i].iSubItem, 0);
        EXPECT_EQ(state.double_clicks[i].ptAction.x, double_clicked[i].x());
        EXPECT_EQ(state.double_clicks[i].ptAction.y, double_clicked[i].y());
    }

    // A click tells the list's dialog once the box it turned has told its change; a double click tells one
    // click and the double click; right clicks and the right button's double click tell no click.
    EXPECT_EQ(state.told, (std::vector<std::pair<UINT, int>>{{LVN_ITEMCHANGED, 1},
                                                             {NM_CLICK, 1},
                                                             {NM_CLICK, 0},
                                                             {NM_DBLCLK, 0},
                                                             {NM_CLICK, -1},
                                                             {NM_DBLCLK, -1}}));

    EXPECT_EQ(has_cell, TRUE);
    EXPECT_EQ(no_cell, FALSE);
    // left and top come straight from the item's rectangle. The width is the 270 given to the
    // column at the layout's scale, and bottom is top plus height because a RECT's far edges lie
    // just outside.
    EXPECT_EQ(
        (std::array<LONG, 4>{cell.left, cell.top, cell.right, cell.bottom}),
        (std::array<LONG, 4>{cell_shown.left(), cell_shown.top(), cell_shown.left() + krx::qt::scaled(270),
                             cell_shown.top() + cell_shown.height()}))
        << "the row's line under the header, as wide as its column";

    // Both pickers were set once in code and neither may report that; the single record is the
    // step made with the key.
    ASSERT_EQ(state.picks.size(), 1u) << "setting tells nobody; one step, one change";
    EXPECT_EQ(state.picks[0].nmhdr.idFrom, static_cast<UINT_PTR>(IDC_CLOCK));
    EXPECT_EQ(state.picks[0].st.wHour, 10);
    // Only the hour differs from the moment that was set. The date, the weekday and even the 250
    // milliseconds have to survive an edit in a control that shows hours, minutes and seconds.
    const SYSTEMTIME& c = state.clock_on_ok;
    EXPECT_EQ((std::array<int, 8>{c.wYear, c.wMonth, c.wDay, c.wDayOfWeek, c.wHour, c.wMinute, c.wSecond,
                                  c.wMilliseconds}),
              (std::array<int, 8>{2026, 3, 14, 6, 10, 30, 15, 250}))
        << "the fields a time picker does not show are kept";
}

// ---- A list of labels: no column, opened by a double click ----

constexpr int IDC_LABELS = 217;
constexpr control_template labels_controls[] = {
    {control_kind::report_list, IDC_LABELS, nullptr, WS_TABSTOP | 0x3 | LVS_SINGLESEL, 5, 5, 150, 60},
    {control_kind::button, IDCANCEL, u"Cancel", BS_PUSHBUTTON, 115, 90, 40, 14},
};
constexpr dialog_template labels_layout{u"Look In", 0, 0, 0, 160, 110, labels_controls};

// Rows inserted without a column; a double click on a row "opens" it: the list refilled with its children.
void fill_labels(HWND dialog, std::initializer_list<const char16_t*> labels) {
    // Clearing first lets the same function serve the first filling and the refill. The row index
    // then starts at 0 again, and each label is added after the one before.
    SendDlgItemMessageW(dialog, IDC_LABELS, LVM_DELETEALLITEMS, 0, 0);
    int at = 0;
    for (const char16_t* label : labels) {
        LVITEMW row{};
        row.mask = LVIF_TEXT;
        row.iItem = at++;
        row.pszText = const_cast<WCHAR*>(label);
        SendDlgItemMessageW(dialog, IDC_LABELS, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&row));
    }
}

// The DWLP_USER slot points at the test's vector of opened rows. It is set before the first
// filling, so it is ready for the notifications that can follow.
INT_PTR CALLBACK labels_procedure(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* opened = reinterpret_cast<std::vector<int>*>(GetWindowLongPtrW(dialog, DWLP_USER));
    switch (message) {
    case WM_INITDIALOG:
        SetWindowLongPtrW(dialog, DWLP_USER, lParam);
        fill_labels(dialog, {u"Services", u"Satellites"});
        return TRUE;
    case WM_NOTIFY: {
        const auto* click = reinterpret_cast<const NMITEMACTIVATE*>(lParam);
        if (click->hdr.code == NM_DBLCLK) {
            opened->push_back(click->iItem);
            // The refill happens while the list is still reporting the double click, so the
            // clicked row is deleted in the middle of its own event. The list must not touch the
            // old row afterwards.
            fill_labels(dialog, {u"Home bird", u"Far bird", u"Spare bird"});
        }
        return TRUE;
    }
    case WM_COMMAND:
        if (LOWORD(wParam) == IDCANCEL)
            EndDialog(dialog, IDCANCEL);
        return TRUE;
    default:
        return FALSE;
    }
}

// Checks the list before and after a row is opened. The same widget is used for both readings,
// since opening changes its rows and not the control.
TEST(qt_dialog, a_list_without_columns_shows_its_labels_and_opens_a_row_by_a_double_click) {
    app();
    std::vector<int> opened;
    QStringList before, after;
    bool header_hidden = false;
    qsizetype chosen_after = -1;
    when([] { return modal() && find<QTreeWidget>(QString::number(IDC_LABELS), modal()); },
         [&] {
             auto* labels = control<QTreeWidget>(modal(), IDC_LABELS);
             for (int i = 0; i < labels->topLevelItemCount(); ++i)
                 before << labels->topLevelItem(i)->text(0);
             header_hidden = labels->isHeaderHidden();
             // The second row's rectangle is taken before the click. Its centre will lie over a
             // new row after the refill, so a selection applied late would show up as a chosen
             // row.
             const QRect second = labels->visualItemRect(labels->topLevelItem(1));
             QTest::mouseDClick(labels->viewport(), Qt::LeftButton, Qt::NoModifier, second.center());
             chosen_after = labels->selectedItems().size();
             // Joins a label with its drawn height, as in "Far bird@17". A row that is not laid
             // out would end in "@0", and the check below rejects that.
             for (int i = 0; i < labels->topLevelItemCount(); ++i)
                 after << labels->topLevelItem(i)->text(0) + "@" +
                              QString::number(labels->visualItemRect(labels->topLevelItem(i)).height());
             QTest::mouseClick(control<QPushButton>(modal(), IDCANCEL), Qt::LeftButton);
         });
    ASSERT_EQ(krx::ui::dialog_box(nullptr, labels_layout, nullptr, labels_procedure,
                                  reinterpret_cast<LPARAM>(&opened)),
              IDCANCEL);
    EXPECT_EQ(before, (QStringList{QStringLiteral("Services"), QStringLiteral("Satellites")}));
    EXPECT_TRUE(header_hidden) << "a list of labels has no header";
    // Exactly one double click was told, for row 1, which was "Satellites" at that moment.
    EXPECT_EQ(opened, std::vector<int>{1});
    EXPECT_EQ(chosen_after, 0) << "the rows of what was opened are not chosen by the click that opened it";
    ASSERT_EQ(after.size(), 3);
    for (const QString& row : after)
        EXPECT_FALSE(row.endsWith(QStringLiteral("@0"))) << row.toStdString() << ": the row is drawn";
}

// ---- Selection of a report list: several rows unless LVS_SINGLESEL ----

constexpr int IDC_SEVERAL = 215, IDC_ONE = 216;
// Two lists side by side, alike but for the selection styles, so the same clicks can be compared.
// The columns test reuses this layout with another procedure.
constexpr control_template selection_controls[] = {
    {control_kind::report_list, IDC_SEVERAL, nullptr, WS_TABSTOP | LVS_REPORT | LVS_SHOWSELALWAYS, 5, 5, 70,
     80},
    {control_kind::report_list, IDC_ONE, nullptr, WS_TABSTOP | LVS_REPORT | LVS_SINGLESEL, 85, 5, 70, 80},
    {control_kind::button, IDOK, u"OK", BS_DEFPUSHBUTTON, 115, 90, 40, 14},
};
constexpr dialog_template selection_layout{u"Rows", 0, 0, 0, 160, 110, selection_controls};

// changes keeps the order of the notifications across both lists; on_ok is the state the program
// itself reads at the end.
struct selection_state {
    std::vector<std::array<int, 3>> changes; // list, row, selected now
    std::map<int, std::vector<int>> on_ok;   // each list's selected rows (LVM_GETNEXTITEM)
};

INT_PTR CALLBACK selection_procedure(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* state = reinterpret_cast<selection_state*>(GetWindowLongPtrW(dialog, DWLP_USER));
    // LVM_GETNEXTITEM searches after the given row, so -1 starts at the top and a negative answer
    // ends the loop. With rows 1 and 2 selected the answers run 1, 2, -1.
    auto selected = [dialog](int list) {
        std::vector<int> rows;
        for (LRESULT at = -1; (at = SendDlgItemMessageW(dialog, list, LVM_GETNEXTITEM,
                                                        static_cast<WPARAM>(at), LVNI_SELECTED)) >= 0;)
            rows.push_back(static_cast<int>(at));
        return rows;
    };
    switch (message) {
    case WM_INITDIALOG: {
        SetWindowLongPtrW(dialog, DWLP_USER, lParam);
        for (int list : {IDC_SEVERAL, IDC_ONE}) {
            WCHAR name[] = u"Remote";
            LVCOLUMNW column{LVCF_TEXT | LVCF_WIDTH, LVCFMT_LEFT, 100, name, 0, 0};
            SendDlgItemMessageW(dialog, list, LVM_INSERTCOLUMNW, 0, reinterpret_cast<LPARAM>(&column));
            for (int r = 0; r < 5; ++r) {
                // The text is built in a local string, which stays alive until the insert message
                // has been handled. Row 3 becomes "row 3".
                std::u16string text = u"row " + std::u16string(1, static_cast<char16_t>(u'0' + r));
                LVITEMW row{LVIF_TEXT, r, 0, 0, 0, text.data(), 0, 0, 0, 0};
                SendDlgItemMessageW(dialog, list, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&row));
            }
            // Selecting two rows in code: both stay in a list of several rows, the last in the other.
            LVITEMW on{0, 0, 0, LVIS_SELECTED, LVIS_SELECTED, nullptr, 0, 0, 0, 0};
            // Rows 3 and 4 are selected one after the other. In the list for a single row the
            // second selection has to replace the first, so only row 4 remains there.
            for (WPARAM r : {3, 4})
                SendDlgItemMessageW(dialog, list, LVM_SETITEMSTATE, r, reinterpret_cast<LPARAM>(&on));
        }
        return TRUE;
    }
    case WM_NOTIFY: {
        const auto* change = reinterpret_cast<const NMLISTVIEW*>(lParam);
        // Other state changes, such as the focus, arrive under the same code. The exclusive or
        // passes only those where the selected bit flipped, and the last field then tells which
        // way.
        if (change->hdr.code == LVN_ITEMCHANGED && (change->uChanged & LVIF_STATE) &&
            ((change->uOldState ^ change->uNewState) & LVIS_SELECTED))
            state->changes.push_back({static_cast<int>(change->hdr.idFrom), change->iItem,
                                      (change->uNewState & LVIS_SELECTED) ? 1 : 0});
        return TRUE;
    }
    case WM_COMMAND:
        if (LOWORD(wParam) == IDOK) {
            for (int list : {IDC_SEVERAL, IDC_ONE})
                state->on_ok[list] = selected(list);
            EndDialog(dialog, IDOK);
        }
        return TRUE;
    default:
        return FALSE;
    }
}

// The play first notes the selection made in code, then repeats the same three clicks on each
// list. Because the lists are worked one after the other, the expected notifications can simply be
// joined.
TEST(qt_dialog, a_report_list_selects_several_rows_unless_its_style_asks_for_one) {
    app();
    selection_state state;
    std::map<int, std::vector<int>> in_code;
    std::string grab;
    when([] { return modal() && find<QTreeWidget>(QString::number(IDC_ONE), modal()); },
         [&] {
             QWidget* d = modal();
             for (int list : {IDC_SEVERAL, IDC_ONE}) {
                 auto* view = control<QTreeWidget>(d, list);
                 // Read before the first click, so it shows the effect of the selection made in
                 // code.
                 for (int r = 0; r < view->topLevelItemCount(); ++r)
                     if (view->topLevelItem(r)->isSelected())
                         in_code[list].push_back(r);
                 // Works out a row's centre at the moment of the click, from the current layout.
                 auto at = [view](int r) { return view->visualItemRect(view->topLevelItem(r)).center(); };
                 // A click, Ctrl and a click, Shift and a click; then deleting a selected row in code.
                 QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, at(0));
                 QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::ControlModifier, at(2));
                 QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::ShiftModifier, at(3));
                 if (list == IDC_SEVERAL) {
                     grab = krx::qt::testing::save_grab(d, "several_rows_selected");
                     // Deleting row 0 shifts the others up, so the selected rows 2 and 3 become 1
                     // and 2 in the final reading.
                     SendMessageW(krx::qt::window_of(view), LVM_DELETEITEM, 0, 0);
                 }
             }
             QTest::mouseClick(control<QPushButton>(d, IDOK), Qt::LeftButton);
         });
    ASSERT_EQ(krx::ui::dialog_box(nullptr, selection_layout, nullptr, selection_procedure,
                                  reinterpret_cast<LPARAM>(&state)),
              IDOK);
    EXPECT_FALSE(QImage(QString::fromStdString(grab)).isNull());
    EXPECT_EQ(in_code[IDC_SEVERAL], (std::vector<int>{3, 4})) << "selecting in code tells nobody";
    EXPECT_EQ(in_code[IDC_ONE], (std::vector<int>{4}));
    // The several rows' list: the click takes row 0 alone, Ctrl adds row 2, Shift adds row 3; deleting row 0
    // tells nothing and leaves the rows after it selected. The other list holds one row at a time.
    EXPECT_EQ(state.on_ok[IDC_SEVERAL], (std::vector<int>{1, 2}));
    // Ctrl and Shift have no lasting effect in this list: each click takes the place of the former
    // selection, and row 3 was clicked last.
    EXPECT_EQ(state.on_ok[IDC_ONE], (std::vector<int>{3}));
    const std::vector<std::array<int, 3>> several_told{{IDC_SEVERAL, 3, 0},
                                                       {IDC_SEVERAL, 4, 0},
                                                       {IDC_SEVERAL, 0, 1},
                                                       {IDC_SEVERAL, 2, 1},
                                                       {IDC_SEVERAL, 3, 1}};
    // A replaced selection gives two entries, and the new row is told before the old one is let
    // go: row 2 selected, then row 0 cleared.
    const std::vector<std::array<int, 3>> one_told{
        {IDC_ONE, 0, 1}, {IDC_ONE, 0, 0}, {IDC_ONE, 2, 1}, {IDC_ONE, 2, 0}, {IDC_ONE, 3, 1}};
    std::vector<std::array<int, 3>> told = several_told;
    told.insert(told.end(), one_told.begin(), one_told.end());
    EXPECT_EQ(state.changes, told);
}

// ---- Columns of a report list: a deleted one takes its texts, the later ones move left; a click on a
// heading is told as LVN_COLUMNCLICK ----

INT_PTR CALLBACK columns_procedure(HWND dialog, UINT message, WPARAM, LPARAM lParam) {
    // The OK button is the one control in this layout that the play presses to send a command, so
    // the procedure ends the dialog without looking at the id.
    if (message == WM_COMMAND) {
        EndDialog(dialog, IDOK);
        return TRUE;
    }
    if (message == WM_NOTIFY) {
        const auto* click = reinterpret_cast<const NMLISTVIEW*>(lParam);
        // Adding 100 keeps a clicked column apart from the other numbers in the same vector:
        // column 1 is recorded as 101, which no width or TRUE in the list equals.
        if (click->hdr.code == LVN_COLUMNCLICK && click->hdr.idFrom == IDC_ONE)
            reinterpret_cast<std::vector<LRESULT>*>(GetWindowLongPtrW(dialog, DWLP_USER))
                ->push_back(100 + click->iSubItem);
        return TRUE;
    }
    if (message != WM_INITDIALOG)
        return FALSE;
    SetWindowLongPtrW(dialog, DWLP_USER, lParam);
    auto* answers = reinterpret_cast<std::vector<LRESULT>*>(lParam);
    HWND list = GetDlgItem(dialog, IDC_ONE);
    std::u16string headings[] = {u"A", u"B", u"C", u"D"}, texts[] = {u"a", u"b", u"c", u"d"};
    // The columns A to D get the widths 30, 40, 50 and 60. They all differ, so a width read after
    // a deletion tells which column it belongs to.
    for (int c = 0; c < 4; ++c) {
        LVCOLUMNW column{LVCF_TEXT | LVCF_WIDTH, LVCFMT_LEFT, 30 + 10 * c, headings[c].data(), 0, c};
        SendMessageW(list, LVM_INSERTCOLUMNW, static_cast<WPARAM>(c), reinterpret_cast<LPARAM>(&column));
    }
    LVITEMW row{LVIF_TEXT, 0, 0, 0, 0, texts[0].data(), 0, 0, 0, 0};
    SendMessageW(list, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&row));
    for (int c = 1; c < 4; ++c) {
        LVITEMW cell{0, 0, c, 0, 0, texts[c].data(), 0, 0, 0, 0};
        SendMessageW(list, LVM_SETITEMTEXTW, 0, reinterpret_cast<LPARAM>(&cell));
    }
    // Column 1 is "B". Once it is gone, C and D move to the positions 1 and 2, and their texts
    // have to move with them.
    answers->push_back(SendMessageW(list, LVM_DELETECOLUMN, 1, 0));
    // Index 3 was "D" before the deletion and lies past the end now, so the answer must be FALSE.
    answers->push_back(SendMessageW(list, LVM_DELETECOLUMN, 3, 0));
    // The program reads back the widths it gave, whatever the font draws.
    answers->push_back(SendMessageW(list, LVM_GETCOLUMNWIDTH, 1, 0));
    // Column 0 goes from 30 to 45, and the value read back must be the same 45 and not a scaled
    // one.
    SendMessageW(list, LVM_SETCOLUMNWIDTH, 0, 45);
    answers->push_back(SendMessageW(list, LVM_GETCOLUMNWIDTH, 0, 0));
    return TRUE;
}

// The procedure does its work while the dialog is initialised; the play then reads the result from
// the widget and clicks a heading. The last answer is therefore added after the others.
TEST(qt_dialog, a_report_lists_columns_delete_with_their_texts_and_tell_a_click_on_a_heading) {
    app();
    std::vector<LRESULT> answers;
    QStringList shown;
    when([] { return modal() && find<QTreeWidget>(QString::number(IDC_ONE), modal()); },
         [&] {
             auto* view = control<QTreeWidget>(modal(), IDC_ONE);
             // Joins heading, cell and width into strings such as "A/a/45" before scaling, which
             // ties a column's text to its heading. The width of the last column is left out.
             for (int c = 0; c < view->columnCount(); ++c)
                 // The last column stretches to the view's edge.
                 shown << view->headerItem()->text(c) + "/" + view->topLevelItem(0)->text(c) +
                              (c + 1 < view->columnCount() ? "/" + QString::number(view->columnWidth(c))
                                                           : "");
             QHeaderView* header = view->header();
             // Five pixels inside the second visible section, which is column C after the
             // deletion; the heading is told by its present position, 1.
             QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                               QPoint(header->sectionViewportPosition(1) + 5, header->height() / 2));
             QTest::mouseClick(control<QPushButton>(modal(), IDOK), Qt::LeftButton);
         });
    krx::ui::dialog_box(nullptr, selection_layout, nullptr, columns_procedure,
                        reinterpret_cast<LPARAM>(&answers));
    EXPECT_EQ(answers, (std::vector<LRESULT>{TRUE, FALSE, 50, 45, 101}))
        << "a column past the last is refused";
    // The widths the program gave, drawn at the font's scale (the offscreen font's letters are wider than
    // the reference's).
    EXPECT_GT(krx::qt::layout_scale(), 1.0);
    EXPECT_EQ(shown, (QStringList{QStringLiteral("A/a/%1").arg(krx::qt::scaled(45)),
                                  QStringLiteral("C/c/%1").arg(krx::qt::scaled(50)), QStringLiteral("D/d")}));
}

// ---- The progress bar ----

constexpr int IDC_BAR = 221, IDC_BAR_STATUS = 222;
// The label above the bar is not looked at by the test; the procedure sends its messages to
// IDC_BAR alone.
constexpr control_template bar_controls[] = {
    {control_kind::label, IDC_BAR_STATUS, u"", 0, 7, 7, 172, 8},
    {control_kind::progress_bar, IDC_BAR, nullptr, 0, 7, 20, 120, 12},
    {control_kind::button, IDCANCEL, u"Cancel", 0, 132, 19, 47, 14},
};
constexpr dialog_template bar_layout{u"", 0, 0, 0, 186, 39, bar_controls};

// What the program reads back, and what the bar shows, after each step.
struct bar_state {
    std::vector<std::array<LRESULT, 3>> read; // low, high, position
    std::vector<std::array<int, 3>> shown;    // minimum, maximum, value
    std::vector<LRESULT> answers;             // each step's answer
};

// Runs all the steps at WM_INITDIALOG and records after each one, so the widget must already exist
// at that point. Other messages are left to the caller.
INT_PTR CALLBACK bar_procedure(HWND dialog, UINT message, WPARAM, LPARAM lParam) {
    if (message != WM_INITDIALOG)
        return FALSE;
    auto* state = reinterpret_cast<bar_state*>(lParam);
    auto* bar = qobject_cast<QProgressBar*>(krx::qt::widget_of(GetDlgItem(dialog, IDC_BAR)));
    // Without a progress bar widget nothing is recorded, and the empty vectors then fail the
    // comparisons in the test.
    if (!bar)
        return FALSE;
    // A step is message, wParam, lParam. PBM_SETRANGE packs both ends into lParam at 16 bits each,
    // while PBM_SETRANGE32 takes the low end in wParam and the high end in lParam, so it can hold
    // 100000.
    const std::array<std::array<LPARAM, 3>, 8> steps{{
        {PBM_SETPOS, 40, 0},                   // within the first range
        {PBM_SETRANGE, 0, MAKELPARAM(10, 20)}, // the position follows into the range
        {PBM_SETPOS, 5, 0},                    // below it: the low end
        {PBM_SETRANGE32, 0, 100000},           // a range past 16 bits
        {PBM_SETPOS, 70000, 0},
        {PBM_SETPOS, 200000, 0}, // above it: the high end
        {PBM_SETRANGE32, 7, 7},  // an empty range: an empty bar
        {PBM_SETPOS, 9, 0},
    }};
    for (const auto& step : steps) {
        state->answers.push_back(SendDlgItemMessageW(dialog, IDC_BAR, static_cast<UINT>(step[0]),
                                                     static_cast<WPARAM>(step[1]), step[2]));
        PBRANGE range{};
        // TRUE asks for the low end as the return value, and the structure receives both ends. low
        // and range.iHigh thus check the two ways of reading.
        const LRESULT low =
            SendDlgItemMessageW(dialog, IDC_BAR, PBM_GETRANGE, TRUE, reinterpret_cast<LPARAM>(&range));
        state->read.push_back({low, range.iHigh, SendDlgItemMessageW(dialog, IDC_BAR, PBM_GETPOS, 0, 0)});
        state->shown.push_back({bar->minimum(), bar->maximum(), bar->value()});
    }
    return TRUE;
}

TEST(qt_progress, the_bar_keeps_its_range_and_a_clamped_position_and_shows_them) {
    app();
    bar_state state;
    std::string grab;
    when([] { return modal_as<QDialog>() != nullptr; },
         [&] {
             QWidget* d = modal();
             grab = krx::qt::testing::save_grab(d, "progress");
             QTest::mouseClick(control<QPushButton>(d, IDCANCEL), Qt::LeftButton);
         });
    // Adds the closing command to bar_procedure, which handles nothing but the initialisation. It
    // captures nothing, so it converts to a plain callback pointer.
    auto procedure = [](HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) -> INT_PTR {
        if (message == WM_COMMAND && LOWORD(wParam) == IDCANCEL) {
            EndDialog(dialog, IDCANCEL);
            return TRUE;
        }
        return bar_procedure(dialog, message, wParam, lParam);
    };
    EXPECT_EQ(krx::ui::dialog_box(nullptr, bar_layout, nullptr, procedure, reinterpret_cast<LPARAM>(&state)),
              IDCANCEL);
    // The answers are the old values: a position step returns the previous position, a range step
    // the previous range packed into 32 bits. The high end 100000 does not fit 16 bits, so its low
    // half is expected, 100000 - 65536 = 34464.
    EXPECT_EQ(state.answers, (std::vector<LRESULT>{0, MAKELPARAM(0, 100), 20, MAKELPARAM(10, 20), 10, 70000,
                                                   MAKELPARAM(0, 100000 & 0xFFFF), 7}));
    // The position follows the range. 40 becomes 20 when the range shrinks to 10..20, 5 is raised
    // to 10, 200000 is cut to 100000, and in the range 7..7 nothing but 7 is possible.
    EXPECT_EQ(state.read, (std::vector<std::array<LRESULT, 3>>{{0, 100, 40},
                                                               {10, 20, 20},
                                                               {10, 20, 10},
                                                               {0, 100000, 10},
                                                               {0, 100000, 70000},
                                                               {0, 100000, 100000},
                                                               {7, 7, 7},
                                                               {7, 7, 7}}));
    // Qt draws a range whose ends are equal as busy: the empty range is shown as one with nothing done.
    EXPECT_EQ(state.shown, (std::vector<std::array<int, 3>>{{0, 100, 40},
                                                            {10, 20, 20},
                                                            {10, 20, 10},
                                                            {0, 100000, 10},
                                                            {0, 100000, 70000},
                                                            {0, 100000, 100000},
                                                            {0, 1, 0},
                                                            {0, 1, 0}}));
    EXPECT_FALSE(QImage(QString::fromStdString(grab)).isNull());
}

// ---- The IPv4 field ----

constexpr int IDC_ADDRESS = 201;
constexpr control_template address_controls[] = {
    {control_kind::ip_address, IDC_ADDRESS, nullptr, WS_TABSTOP, 5, 5, 100, 12},
    {control_kind::button, IDOK, u"OK", BS_DEFPUSHBUTTON, 60, 30, 40, 14},
};
constexpr dialog_template address_layout{u"Trap Destination", 0, 0, 0, 120, 50, address_controls};

// filled starts at -1, which no count of octets can be, so a handler that did not run is noticed.
struct address_state {
    std::vector<std::string> log; // "change", "field:<i>=<value>"
    DWORD address = 0;
    LRESULT filled = -1;
    std::u16string text;
    bool blank_after_clear = false;
};

// Sets the address and the limits at the start, logs what the field tells, and takes its readings
// when OK is pressed. The state pointer is stored before the address is set, so a report caused by
// setting it would stand in the log.
INT_PTR CALLBACK address_procedure(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* state = reinterpret_cast<address_state*>(GetWindowLongPtrW(dialog, DWLP_USER));
    switch (message) {
    case WM_INITDIALOG:
        SetWindowLongPtrW(dialog, DWLP_USER, lParam);
        SendDlgItemMessageW(dialog, IDC_ADDRESS, IPM_SETADDRESS, 0, MAKEIPADDRESS(10, 1, 0, 7));
        // The range is for octet 0 alone and allows 1 to 223; the others keep their full range.
        SendDlgItemMessageW(dialog, IDC_ADDRESS, IPM_SETRANGE, 0, MAKEIPRANGE(1, 223));
        return TRUE;
    case WM_COMMAND:
        if (LOWORD(wParam) == IDC_ADDRESS && HIWORD(wParam) == EN_CHANGE)
            state->log.push_back("change");
        if (LOWORD(wParam) == IDOK) {
            // The return value counts the octets that are filled, while the address itself comes
            // back through the pointer. A blank octet counts as 0 in the address, so the count is
            // the way to tell blank from zero.
            state->filled = SendDlgItemMessageW(dialog, IDC_ADDRESS, IPM_GETADDRESS, 0,
                                                reinterpret_cast<LPARAM>(&state->address));
            WCHAR text[32] = {};
            GetDlgItemTextW(dialog, IDC_ADDRESS, text, 32);
            state->text = text;
            // Clearing comes after the readings, since it wipes the address, the text and the
            // count taken above.
            SendDlgItemMessageW(dialog, IDC_ADDRESS, IPM_CLEARADDRESS, 0, 0);
            state->blank_after_clear = SendDlgItemMessageW(dialog, IDC_ADDRESS, IPM_ISBLANK, 0, 0) != 0;
            EndDialog(dialog, IDOK);
        }
        return TRUE;
    case WM_NOTIFY: {
        // iField counts the octets from 0, and iValue is -1 for an octet that was left blank.
        auto* change = reinterpret_cast<NMIPADDRESS*>(lParam);
        if (change->hdr.code == IPN_FIELDCHANGED)
            state->log.push_back("field:" + std::to_string(change->iField) + "=" +
                                 std::to_string(change->iValue));
        return TRUE;
    }
    default:
        return FALSE;
    }
}

// The play drives two octets: the first gets a value beyond its limit, the third is emptied. The
// other two keep the 1 and the 7 they were given.
TEST(qt_address, four_octets_a_blank_one_reads_zero_and_a_left_octet_keeps_its_range) {
    app();
    address_state state;
    QStringList shown;
    when([] { return modal_as<QDialog>() != nullptr; },
         [&] {
             QWidget* d = modal();
             QWidget* field = control(d, IDC_ADDRESS);
             // The four edits are found by the names octet0 to octet3 inside the field.
             for (int i = 0; i < 4; ++i)
                 shown << find<QLineEdit>(QStringLiteral("octet%1").arg(i), field)->text();
             // Octets are left by moving the focus (Return would press the dialog's default button).
             QApplication::setActiveWindow(d);
             auto* first = find<QLineEdit>(QStringLiteral("octet0"), field);
             first->setFocus();
             first->selectAll();
             QTest::keyClicks(first, QStringLiteral("250")); // three digits move on
             auto* third = find<QLineEdit>(QStringLiteral("octet2"), field);
             third->setFocus();
             third->selectAll();
             QTest::keyClick(third, Qt::Key_Backspace);
             // Moving the focus away is what makes the emptied third octet report itself, so this
             // has to happen before OK is pressed.
             find<QLineEdit>(QStringLiteral("octet3"), field)->setFocus();
             krx::qt::testing::save_grab(d, "address");
             QTest::mouseClick(control<QPushButton>(d, IDOK), Qt::LeftButton);
         });
    EXPECT_EQ(krx::ui::dialog_box(nullptr, address_layout, nullptr, address_procedure,
                                  reinterpret_cast<LPARAM>(&state)),
              IDOK);
    EXPECT_EQ(shown, (QStringList{"10", "1", "0", "7"}));
    // 250 is past the first octet's range: it is kept at 223 when left.
    EXPECT_EQ(state.address, MAKEIPADDRESS(223, 1, 0, 7));
    // Three of the four octets are filled. The text shows the blank one as nothing between two
    // dots.
    EXPECT_EQ(state.filled, 3);
    EXPECT_EQ(state.text, u"223.1..7");
    EXPECT_TRUE(state.blank_after_clear);
    // Three changes for the digits 2, 5 and 0, then the first octet left with its limited value,
    // one change for the backspace, and the third octet left blank. The limiting itself is not
    // told as a change.
    EXPECT_EQ(state.log, (std::vector<std::string>{"change", "change", "change", "field:0=223", "change",
                                                   "field:2=-1"}));
}

// ---- File choosers ----

TEST(qt_file, save_adds_the_default_extension_and_the_first_filter) {
    app();
    krx::testing::scratch_dir folder;
    std::ofstream(folder.path() + "/present.cfg") << "x";
    // The buffer is read as well as written: a first character of 0 means that no name is
    // suggested. 260 characters leave ample room for the path checked below.
    std::vector<WCHAR> file(260, 0);
    const std::u16string dir = std::filesystem::path(folder.path()).u16string();

    OPENFILENAMEW save{};
    save.lStructSize = sizeof save;
    // Pairs of label and pattern, each ended by a null, with an extra null to close the list. The
    // literal's own terminator supplies that last one.
    save.lpstrFilter = u"Settings\0*.cfg\0All files\0*\0";
    save.lpstrFile = file.data();
    save.nMaxFile = static_cast<DWORD>(file.size());
    // Given without a dot; the chooser has to add the dot when the typed name has no extension.
    save.lpstrDefExt = u"cfg";
    save.lpstrInitialDir = dir.c_str();
    save.Flags = OFN_OVERWRITEPROMPT;
    QString filter;
    // GetSaveFileNameW blocks, so the chooser is worked from a play. Each path through the play
    // has to close it, or the test would wait without end.
    when([] { return modal_as<QFileDialog>() != nullptr; },
         [&] {
             auto* chooser = modal_as<QFileDialog>();
             filter = chooser->selectedNameFilter();
             EXPECT_TRUE(chooser->testOption(QFileDialog::DontUseNativeDialog));
             // Typed as the user types it. selectFile() would leave the name alone once the chooser's
             // window is active, as its name field then has the focus.
             QApplication::setActiveWindow(chooser);
             auto* name = chooser->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
             if (name) {
                 name->setFocus();
                 name->clear();
                 QTest::keyClicks(name, QStringLiteral("fresh"));
                 // accept() is protected in QFileDialog, so it is called by name. The direct
                 // connection runs it before the next line, and isVisible() then tells whether the
                 // name was taken.
                 QMetaObject::invokeMethod(chooser, "accept", Qt::DirectConnection);
             }
             // A chooser that did not take the name fails the test rather than holding it.
             if (chooser->isVisible()) {
                 ADD_FAILURE() << "the chooser stayed open with \""
                               << (name ? name->text() : QString()).toStdString() << "\"";
                 chooser->reject();
             }
         });
    ASSERT_TRUE(GetSaveFileNameW(&save));
    // "fresh" was typed without an extension and comes back as a full path with ".cfg" added.
    EXPECT_EQ(std::u16string(file.data()), dir + u"/fresh.cfg");
    EXPECT_EQ(filter, QStringLiteral("Settings (*.cfg)"));
}

// ---- The property-sheet host ----

constexpr int IDC_VALUE = 401;
constexpr control_template page_controls[] = {{control_kind::edit, IDC_VALUE, u"", WS_TABSTOP, 5, 5, 80, 12}};
constexpr dialog_template page_layout{u"Page", 0, 0, 0, 120, 60, page_controls};

// One page of a sheet, found again through the record's lParam. The pages of a test share one log,
// so the order between them can be checked; window stays null until the page is really made.
struct page_object {
    std::string name;
    std::vector<std::string>* log;
    HWND window = nullptr;
};

// Logs the notifications of a page and refuses to leave it while its field holds "abc". The sheet
// tests compare the resulting log as a whole, so a new entry here changes several expectations.
INT_PTR CALLBACK page_procedure(HWND page, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* self = reinterpret_cast<page_object*>(GetWindowLongPtrW(page, DWLP_USER));
    switch (message) {
    case WM_INITDIALOG:
        // A page gets its PROPSHEETPAGEW as the creation parameter and not the object itself; the
        // object is in that record's own lParam.
        self = reinterpret_cast<page_object*>(reinterpret_cast<PROPSHEETPAGEW*>(lParam)->lParam);
        self->window = page;
        SetWindowLongPtrW(page, DWLP_USER, reinterpret_cast<LONG_PTR>(self));
        self->log->push_back("init:" + self->name);
        return TRUE;
    case WM_COMMAND:
        // An edit tells the sheet that something is unsaved, and the sheet answers by enabling
        // Apply.
        if (HIWORD(wParam) == EN_CHANGE)
            SendMessageW(GetParent(page), PSM_CHANGED, reinterpret_cast<WPARAM>(page), 0);
        return TRUE;
    case WM_NOTIFY: {
        auto* n = reinterpret_cast<PSHNOTIFY*>(lParam);
        LRESULT answer = 0;
        WCHAR value[16] = {};
        GetDlgItemTextW(page, IDC_VALUE, value, 16);
        if (n->hdr.code == PSN_KILLACTIVE) {
            // A value that does not read keeps the page.
            answer = std::u16string(value) == u"abc";
            self->log->push_back("leave:" + self->name + (answer ? "(refused)" : ""));
        } else if (n->hdr.code == PSN_APPLY) {
            self->log->push_back("apply:" + self->name + "=" + QString::fromUtf16(value).toStdString());
        } else if (n->hdr.code == PSN_WIZFINISH) {
            self->log->push_back("finish:" + self->name);
        } else if (n->hdr.code == PSN_RESET) {
            self->log->push_back("reset:" + self->name);
        }
        // A dialog procedure's return value only says that the message was handled. The answer the
        // sheet reads has to be stored in DWLP_MSGRESULT, and that is done for each notification
        // so that an old refusal does not linger.
        SetWindowLongPtrW(page, DWLP_MSGRESULT, answer);
        return TRUE;
    }
    default:
        return FALSE;
    }
}

// Covers the life of a sheet with two pages: made on first display, refused, mended, changed and
// applied with OK. The play records, and the checks follow once the sheet has closed.
TEST(qt_sheet, tabs_pages_made_when_shown_vetoed_tab_change_apply_enabled_by_a_change) {
    app();
    std::vector<std::string> log;
    page_object first{"first", &log}, second{"second", &log};
    // The records, the page objects and the log must outlive PropertySheetW, since the header and
    // the pages refer to them by pointer.
    std::vector<PROPSHEETPAGEW> records;
    for (auto* p : {&first, &second}) {
        PROPSHEETPAGEW record{};
        record.dwSize = sizeof record;
        // PSP_DLGINDIRECT says that pResource points to a template in memory instead of naming a
        // resource, and PSP_USETITLE takes the tab's text from pszTitle.
        record.dwFlags = PSP_DLGINDIRECT | PSP_USETITLE;
        record.pResource = &page_layout;
        record.pszTitle = p == &first ? u"General" : u"Advanced";
        record.pfnDlgProc = page_procedure;
        record.lParam = reinterpret_cast<LPARAM>(p);
        records.push_back(record);
    }
    PROPSHEETHEADERW header{};
    header.dwSize = sizeof header;
    header.dwFlags = PSH_PROPSHEETPAGE;
    header.pszCaption = u"Server Properties";
    header.nPages = 2;
    header.ppsp = records.data();

    // The starting values are the reverse of the expected ones, so a play that never ran cannot
    // pass.
    struct seen_state {
        QStringList tabs;
        bool apply_at_start = true, apply_after_typing = false, second_made_at_start = true;
        int tab_after_refusal = -1, tab_after_fix = -1;
        std::string grab;
    } seen;
    // The host names its window "sheet"; the buttons and the tab widget are found by name in the
    // same way.
    when([] { return modal() && modal()->objectName() == QStringLiteral("sheet"); },
         [&] {
             QWidget* sheet = modal();
             auto* tabs = find<QTabWidget>(QStringLiteral("tabs"), sheet);
             for (int i = 0; i < tabs->count(); ++i)
                 seen.tabs << tabs->tabText(i);
             auto* apply = find<QPushButton>(QStringLiteral("apply"), sheet);
             seen.apply_at_start = apply->isEnabled();
             // Only the first page has been shown so far, so the second object must not have
             // received its window.
             seen.second_made_at_start = second.window != nullptr;
             auto* value = control<QLineEdit>(tabs->widget(0), IDC_VALUE);
             QTest::keyClicks(value, QStringLiteral("abc"));
             seen.apply_after_typing = apply->isEnabled();
             // The page refuses because of "abc", and the current index read next must be back at
             // 0. The same call after typing "12" succeeds.
             tabs->setCurrentIndex(1);
             seen.tab_after_refusal = tabs->currentIndex();
             value->clear();
             QTest::keyClicks(value, QStringLiteral("12"));
             tabs->setCurrentIndex(1);
             seen.tab_after_fix = tabs->currentIndex();
             seen.grab = krx::qt::testing::save_grab(sheet, "sheet");
             // OK asks the page on display whether it may be left and then applies to both pages,
             // in their order.
             QTest::mouseClick(find<QPushButton>(QStringLiteral("ok"), sheet), Qt::LeftButton);
         });
    INT_PTR result = PropertySheetW(&header);
    EXPECT_EQ(result, 1);
    EXPECT_EQ(seen.tabs, (QStringList{"General", "Advanced"}));
    EXPECT_FALSE(seen.apply_at_start);
    EXPECT_TRUE(seen.apply_after_typing);
    EXPECT_FALSE(seen.second_made_at_start) << "a page is made when first shown";
    EXPECT_EQ(seen.tab_after_refusal, 0);
    EXPECT_EQ(seen.tab_after_fix, 1);
    // The first page is asked twice, refused and then allowed. The second is made between that and
    // its own leave, and both are applied at the end; its field was not touched, so nothing
    // follows "apply:second=".
    EXPECT_EQ(log,
              (std::vector<std::string>{"init:first", "leave:first(refused)", "leave:first", "init:second",
                                        "leave:second", "apply:first=12", "apply:second="}));
    EXPECT_FALSE(QImage(QString::fromStdString(seen.grab)).isNull());
}

// The page above that also says why it refuses, in a text pop-up under the field.
INT_PTR CALLBACK explaining_page_procedure(HWND page, UINT message, WPARAM wParam, LPARAM lParam) {
    // The page's own procedure runs first because it stores the refusal in DWLP_MSGRESULT, which
    // is read just below. Asked in the other order, the result of an earlier notification would be
    // read.
    INT_PTR handled = page_procedure(page, message, wParam, lParam);
    if (message == WM_NOTIFY && reinterpret_cast<PSHNOTIFY*>(lParam)->hdr.code == PSN_KILLACTIVE &&
        GetWindowLongPtrW(page, DWLP_MSGRESULT)) {
        HH_POPUP popup{};
        popup.cbStruct = sizeof popup;
        popup.pszText = u"Expected a number.";
        HtmlHelpW(GetDlgItem(page, IDC_VALUE), nullptr, HH_DISPLAY_TEXT_POPUP,
                  reinterpret_cast<DWORD_PTR>(&popup));
    }
    return handled;
}

// Follows one page through two refusals and one passed apply. After each action the pop-up and the
// Apply button are read at once, since both change again with the next step.
TEST(qt_sheet, the_refusals_popup_goes_with_an_edit_or_an_apply_and_a_passed_apply_disables_apply) {
    app();
    std::vector<std::string> log;
    page_object only{"only", &log};
    PROPSHEETPAGEW record{};
    record.dwSize = sizeof record;
    record.dwFlags = PSP_DLGINDIRECT;
    record.pResource = &page_layout;
    record.pfnDlgProc = explaining_page_procedure;
    record.lParam = reinterpret_cast<LPARAM>(&only);
    PROPSHEETHEADERW header{};
    header.dwSize = sizeof header;
    header.dwFlags = PSH_PROPSHEETPAGE;
    header.pszCaption = u"Server Properties";
    header.nPages = 1;
    header.ppsp = &record;
    struct {
        bool popup_on_refusal = false, popup_after_edit = true, popup_after_apply = true;
        bool apply_after_refusal = false, apply_after_apply = true, apply_after_next_edit = false;
        std::string grab;
    } seen;
    // The pop-up may be hidden before it is deleted, so it counts as shown only if it exists and
    // is visible.
    auto popup_shown = [] {
        auto* popup = find<QLabel>(QStringLiteral("help_popup"));
        return popup && popup->isVisible();
    };
    when([] { return modal() && modal()->objectName() == QStringLiteral("sheet"); },
         [&] {
             QWidget* sheet = modal();
             auto* apply = find<QPushButton>(QStringLiteral("apply"), sheet);
             auto* value = control<QLineEdit>(sheet, IDC_VALUE);
             QTest::keyClicks(value, QStringLiteral("abc"));
             // Apply asks the page whether it can be left. "abc" is refused, so nothing is
             // applied, the pop-up appears and Apply has to stay enabled.
             QTest::mouseClick(apply, Qt::LeftButton);
             seen.popup_on_refusal = popup_shown();
             seen.apply_after_refusal = apply->isEnabled();
             seen.grab = krx::qt::testing::save_grab(sheet, "sheet_refusal");
             // One key, leaving "ab", must be enough to take the pop-up away.
             QTest::keyClick(value, Qt::Key_Backspace);
             seen.popup_after_edit = popup_shown();
             // Refused again, then mended without an edit the pop-up would see: the apply takes it away.
             QTest::keyClicks(value, QStringLiteral("c"));
             QTest::mouseClick(apply, Qt::LeftButton);
             // setText() changes the field without emitting textEdited, so this does not pass for
             // typing. The pop-up is still there until the apply below goes through.
             value->setText(QStringLiteral("12"));
             QTest::mouseClick(apply, Qt::LeftButton);
             seen.popup_after_apply = popup_shown();
             seen.apply_after_apply = apply->isEnabled();
             // The field becomes "123", and this edit after a passed apply has to enable the
             // button again.
             QTest::keyClicks(value, QStringLiteral("3"));
             seen.apply_after_next_edit = apply->isEnabled();
             QTest::mouseClick(find<QPushButton>(QStringLiteral("cancel"), sheet), Qt::LeftButton);
         });
    PropertySheetW(&header);
    EXPECT_TRUE(seen.popup_on_refusal);
    EXPECT_TRUE(seen.apply_after_refusal);
    EXPECT_FALSE(seen.popup_after_edit);
    EXPECT_FALSE(seen.popup_after_apply);
    EXPECT_FALSE(seen.apply_after_apply) << "a passed apply leaves nothing to apply";
    EXPECT_TRUE(seen.apply_after_next_edit);
    // Two refused applies, then one that is allowed and applied as 12. The last edit was not
    // applied, and Cancel ends with a reset.
    EXPECT_EQ(log, (std::vector<std::string>{"init:only", "leave:only(refused)", "leave:only(refused)",
                                             "leave:only", "apply:only=12", "reset:only"}));
    EXPECT_FALSE(QImage(QString::fromStdString(seen.grab)).isNull());
}

// A typed value must be dropped on Cancel: the page is neither asked whether it may be left nor
// told to apply. PropertySheetW answers 0 here, against 1 for OK.
TEST(qt_sheet, cancel_resets_and_applies_nothing) {
    app();
    std::vector<std::string> log;
    page_object only{"only", &log};
    PROPSHEETPAGEW record{};
    record.dwSize = sizeof record;
    record.dwFlags = PSP_DLGINDIRECT;
    record.pResource = &page_layout;
    record.pfnDlgProc = page_procedure;
    record.lParam = reinterpret_cast<LPARAM>(&only);
    PROPSHEETHEADERW header{};
    header.dwSize = sizeof header;
    // PSH_NOAPPLYNOW asks for a sheet without an Apply button; has_apply starts true so that the
    // check means something.
    header.dwFlags = PSH_PROPSHEETPAGE | PSH_NOAPPLYNOW;
    header.pszCaption = u"Server Properties";
    header.nPages = 1;
    header.ppsp = &record;
    bool has_apply = true;
    when([] { return modal() && modal()->objectName() == QStringLiteral("sheet"); },
         [&] {
             QWidget* sheet = modal();
             has_apply = find<QPushButton>(QStringLiteral("apply"), sheet) != nullptr;
             QTest::keyClicks(control<QLineEdit>(sheet, IDC_VALUE), QStringLiteral("7"));
             QTest::mouseClick(find<QPushButton>(QStringLiteral("cancel"), sheet), Qt::LeftButton);
         });
    EXPECT_EQ(PropertySheetW(&header), 0);
    EXPECT_FALSE(has_apply);
    EXPECT_EQ(log, (std::vector<std::string>{"init:only", "reset:only"}));
}

// The same single page shown as a wizard. The caption comes from the header, and the finish button
// takes the place of OK.
TEST(qt_sheet, one_page_wizard_has_no_tabs_and_finishes) {
    app();
    std::vector<std::string> log;
    page_object only{"only", &log};
    PROPSHEETPAGEW record{};
    record.dwSize = sizeof record;
    record.dwFlags = PSP_DLGINDIRECT;
    record.pResource = &page_layout;
    record.pfnDlgProc = page_procedure;
    record.lParam = reinterpret_cast<LPARAM>(&only);
    PROPSHEETHEADERW header{};
    header.dwSize = sizeof header;
    header.dwFlags = PSH_PROPSHEETPAGE | PSH_WIZARD;
    header.pszCaption = u"New Server";
    header.nPages = 1;
    header.ppsp = &record;
    struct {
        bool tabs_shown = true, finish_shown = false, ok_present = true;
        QString caption;
    } seen;
    when([] { return modal() && modal()->objectName() == QStringLiteral("sheet"); },
         [&] {
             QWidget* sheet = modal();
             seen.caption = sheet->windowTitle();
             // The tab widget still holds the page, so it is the tab bar that has to be hidden. It
             // is looked at while the sheet is open, since isVisible() is false for a closed
             // window.
             seen.tabs_shown = find<QTabWidget>(QStringLiteral("tabs"), sheet)->tabBar()->isVisible();
             auto* finish = find<QPushButton>(QStringLiteral("finish"), sheet);
             seen.finish_shown = finish->isVisible() && finish->isEnabled();
             seen.ok_present = find<QPushButton>(QStringLiteral("ok"), sheet) != nullptr;
             QTest::mouseClick(finish, Qt::LeftButton);
         });
    EXPECT_EQ(PropertySheetW(&header), 1);
    EXPECT_EQ(seen.caption, QStringLiteral("New Server"));
    EXPECT_FALSE(seen.tabs_shown);
    EXPECT_TRUE(seen.finish_shown);
    EXPECT_FALSE(seen.ok_present);
    // Finishing tells the page PSN_WIZFINISH alone; there is no question about leaving and no
    // apply.
    EXPECT_EQ(log, (std::vector<std::string>{"init:only", "finish:only"}));
}

// ---- The permissions editor ----

// An object offering three rights whose DACL grants Everyone Read, and the user running the test.
struct qt_security : ::testing::Test {
    // Stands for the secured object: it supplies the rights and the descriptor and records what
    // the editor writes back.
    krx::ui::testing::fake_security object;
    QString user;

    void SetUp() override {
        app();
        constexpr DWORD inherit = OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE;
        // A row is a GUID, an access mask, a name and flags. The masks overlap, since 0xFFFFF
        // contains both others, so allowing Full Control also allows Read and Write Clock.
        object.rows = {{nullptr, 0xFFFFF, u"Full Control", SI_ACCESS_GENERAL | inherit},
                       {nullptr, 0x20403, u"Read", SI_ACCESS_GENERAL | inherit},
                       {nullptr, 0x8, u"Write Clock", SI_ACCESS_SPECIFIC | inherit}};
        // Row 1 is Read, the right a newly added principal starts with.
        object.default_row = 1;
        PSID everyone = nullptr;
        // S-1-1-0 is the well-known SID of Everyone. The conversion allocates it, so it is
        // released with LocalFree after the grant.
        ASSERT_TRUE(ConvertStringSidToSidW(u"S-1-1-0", &everyone));
        object.grant(everyone, 0x20403);
        LocalFree(everyone);
        // Looks up the account of the effective user id, a name sure to exist on the machine that
        // runs the test. The fatal check keeps a missing entry from being dereferenced.
        const passwd* pw = getpwuid(geteuid());
        ASSERT_NE(pw, nullptr);
        user = QString::fromUtf8(pw->pw_name);
    }

    // A report list's rows, each its cells joined by '|'.
    static QStringList cells(QTreeWidget* list) {
        QStringList out;
        // A right that is allowed and not denied comes out as "Read|Yes|": name, allow column,
        // deny column. The separator stays for an empty cell, so columns cannot be confused.
        for (int i = 0; i < list->topLevelItemCount(); ++i) {
            QStringList row;
            for (int c = 0; c < list->columnCount(); ++c)
                row << list->topLevelItem(i)->text(c);
            out << row.join(QLatin1Char('|'));
        }
        return out;
    }
};

// The first editor changes the object and the second has to show the same state from what was
// stored, so the two parts depend on each other. The object's counters run on from one to the
// other.
TEST_F(qt_security, a_principal_added_with_allow_and_deny_is_written_and_shown_by_the_next_editor) {
    namespace ids = krx::ui::security_page;
    struct {
        QString caption, tab;
        QStringList principals, rights;
        bool apply_enabled = false;
        std::string grab;
    } seen;
    when([] { return modal() && modal()->objectName() == QStringLiteral("sheet"); },
         [&] {
             QWidget* sheet = modal();
             seen.caption = sheet->windowTitle();
             seen.tab = find<QTabWidget>(QStringLiteral("tabs"), sheet)->tabText(0);
             // The name is typed without a domain; the list is then expected to show it as a
             // domain or machine, a backslash and the name.
             QTest::keyClicks(control<QLineEdit>(sheet, ids::name), user);
             QTest::mouseClick(control<QPushButton>(sheet, ids::add), Qt::LeftButton);
             auto* rights = control<QTreeWidget>(sheet, ids::rights);
             // The two check boxes act on the right that is current in the list, so the row is
             // chosen before each click.
             rights->setCurrentItem(rights->topLevelItem(0));
             control<QCheckBox>(sheet, ids::allow)->click();
             rights->setCurrentItem(rights->topLevelItem(2));
             control<QCheckBox>(sheet, ids::deny)->click();
             seen.principals = cells(control<QTreeWidget>(sheet, ids::principals));
             seen.rights = cells(rights);
             seen.apply_enabled = find<QPushButton>(QStringLiteral("apply"), sheet)->isEnabled();
             seen.grab = krx::qt::testing::save_grab(sheet, "security");
             QTest::mouseClick(find<QPushButton>(QStringLiteral("ok"), sheet), Qt::LeftButton);
         });
    ASSERT_TRUE(EditSecurity(nullptr, &object));
    EXPECT_EQ(seen.caption, QStringLiteral("Permissions for unit 7"));
    EXPECT_EQ(seen.tab, QStringLiteral("Security"));
    ASSERT_EQ(seen.principals.size(), 2);
    EXPECT_EQ(seen.principals[0], QStringLiteral("Everyone"));
    EXPECT_TRUE(seen.principals[1].endsWith(QLatin1Char('\\') + user)) << seen.principals[1].toStdString();
    // Allowing Full Control covers all three rights, and denying Write Clock then takes bit 0x8
    // out of the allowed mask. Full Control is no longer complete and shows nothing, while Read is
    // still allowed in full.
    EXPECT_EQ(seen.rights, (QStringList{"Full Control||", "Read|Yes|", "Write Clock||Yes"}));
    EXPECT_TRUE(seen.apply_enabled);
    EXPECT_FALSE(QImage(QString::fromStdString(seen.grab)).isNull());
    EXPECT_EQ(object.set_calls, 1);
    const auto entries = object.entries();
    // One entry was there for Everyone; the user adds two, a deny and an allow.
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].type, ACCESS_DENIED_ACE_TYPE);
    EXPECT_EQ(entries[0].mask, 0x8u);
    // 0xFFFFF without 0x8 is 0xFFFF7. The deny entry stands first, and the first and last entries
    // must name the same principal.
    EXPECT_EQ(entries[2].mask, 0xFFFFFu & ~0x8u);
    EXPECT_EQ(entries[0].sid, entries[2].sid);

    // The next editor reads the descriptor back; Cancel writes nothing.
    seen.principals.clear();
    when([] { return modal() && modal()->objectName() == QStringLiteral("sheet"); },
         [&] {
             QWidget* sheet = modal();
             auto* principals = control<QTreeWidget>(sheet, ids::principals);
             seen.principals = cells(principals);
             // The user is now at the top, because the deny entry comes first in the stored list.
             principals->setCurrentItem(principals->topLevelItem(0));
             seen.rights = cells(control<QTreeWidget>(sheet, ids::rights));
             // The removal is made in the editor and then cancelled; set_calls staying at 1 shows
             // that it did not reach the object.
             QTest::mouseClick(control<QPushButton>(sheet, ids::remove), Qt::LeftButton);
             QTest::mouseClick(find<QPushButton>(QStringLiteral("cancel"), sheet), Qt::LeftButton);
         });
    ASSERT_TRUE(EditSecurity(nullptr, &object));
    ASSERT_EQ(seen.principals.size(), 2);
    EXPECT_TRUE(seen.principals[0].endsWith(QLatin1Char('\\') + user));
    EXPECT_EQ(seen.rights, (QStringList{"Full Control||", "Read|Yes|", "Write Clock||Yes"}));
    EXPECT_EQ(object.set_calls, 1);
    // One reference is the test's own. Any other count would mean that an editor kept or
    // over-released the object.
    EXPECT_EQ(object.references, 1u);
}

// Inherited entries show on the security page; its Advanced button opens the sheet of every entry, the
// auditing page and the owner page, and those write their own parts while the security page is cancelled.
TEST_F(qt_security, the_advanced_sheet_shows_inherited_entries_and_writes_audits_and_the_owner) {
    namespace ids = krx::ui::security_page;
    // These flags ask for the owner, the auditing and the advanced parts; without them the editor
    // has no reason to offer the Advanced button used below.
    object.flags = SI_EDIT_PERMS | SI_EDIT_OWNER | SI_EDIT_AUDITS | SI_ADVANCED;
    PSID admins = nullptr;
    ASSERT_TRUE(ConvertStringSidToSidW(u"S-1-5-32-544", &admins));
    // INHERITED_ACE marks the entry as coming from a parent. The editor has to show it as
    // "Inherited" and leave it in place.
    object.add_entry(DACL_SECURITY_INFORMATION, ACCESS_ALLOWED_ACE_TYPE, INHERITED_ACE, 0xFFFFF, admins);
    object.set_owner(admins);
    LocalFree(admins);

    struct {
        QStringList rights, tabs, entries, audits;
        QString owner, owner_after;
        bool advanced_shown = false, apply_enabled = false;
        std::vector<std::string> grabs;
    } seen;
    const QString advanced_title = QStringLiteral("Advanced Security Settings for unit 7");
    // Two sheets will be open at once, so each play waits for its window by title; the object name
    // "sheet" would fit both.
    when([] { return modal() && modal()->windowTitle() == QStringLiteral("Permissions for unit 7"); },
         [&] {
             QWidget* sheet = modal();
             auto* principals = control<QTreeWidget>(sheet, ids::principals);
             // Row 1 is the Administrators entry added above; row 0 is Everyone from SetUp.
             principals->setCurrentItem(principals->topLevelItem(1));
             seen.rights = cells(control<QTreeWidget>(sheet, ids::rights));
             auto* advanced = control<QPushButton>(sheet, ids::advanced);
             seen.advanced_shown = advanced->isVisible();
             seen.grabs.push_back(krx::qt::testing::save_grab(sheet, "security_inherited"));
             // Registered before the click on Advanced, because that click opens the second sheet
             // modally and returns only after it has closed.
             when([&] { return krx::qt::testing::modal(advanced_title) != nullptr; },
                  [&] {
                      QWidget* adv = krx::qt::testing::modal(advanced_title);
                      auto* tabs = find<QTabWidget>(QStringLiteral("tabs"), adv);
                      for (int i = 0; i < tabs->count(); ++i)
                          seen.tabs << tabs->tabText(i);
                      seen.entries = cells(control<QTreeWidget>(adv, krx::ui::advanced_page::entries));
                      seen.grabs.push_back(krx::qt::testing::save_grab(adv, "advanced_permissions"));
                      // The auditing page is made when first shown, so its controls can be looked
                      // up only after this switch. The rights and the name field have the same ids
                      // as on the security page.
                      tabs->setCurrentIndex(1);
                      QTest::keyClicks(control<QLineEdit>(adv, ids::name), user);
                      QTest::mouseClick(control<QPushButton>(adv, ids::add), Qt::LeftButton);
                      auto* rights = control<QTreeWidget>(adv, ids::rights);
                      // Row 2 is Write Clock. On this page the box ids::allow fills the first
                      // column of the audit, which gives "Write Clock|Yes|".
                      rights->setCurrentItem(rights->topLevelItem(2));
                      control<QCheckBox>(adv, ids::allow)->click();
                      seen.audits = cells(rights);
                      seen.grabs.push_back(krx::qt::testing::save_grab(adv, "advanced_auditing"));
                      tabs->setCurrentIndex(2);
                      // Read before the new name is typed, so that the old and the new owner can
                      // be compared.
                      seen.owner = control<QLabel>(adv, krx::ui::owner_page::current)->text();
                      QTest::keyClicks(control<QLineEdit>(adv, krx::ui::owner_page::name), user);
                      seen.apply_enabled = find<QPushButton>(QStringLiteral("apply"), adv)->isEnabled();
                      // Apply writes the audit entry and the owner while the sheet stays open, so
                      // the owner label can be read again to see that it was refreshed.
                      QTest::mouseClick(find<QPushButton>(QStringLiteral("apply"), adv), Qt::LeftButton);
                      seen.owner_after = control<QLabel>(adv, krx::ui::owner_page::current)->text();
                      seen.grabs.push_back(krx::qt::testing::save_grab(adv, "advanced_owner"));
                      // Everything has been applied by now, so OK must write nothing more;
                      // set_whats below would show a repeated write.
                      QTest::mouseClick(find<QPushButton>(QStringLiteral("ok"), adv), Qt::LeftButton);
                  });
             QTest::mouseClick(advanced, Qt::LeftButton);
             // The outer sheet is cancelled after the inner one has written. The changes made in
             // the advanced sheet stay, and the security page adds none.
             QTest::mouseClick(find<QPushButton>(QStringLiteral("cancel"), sheet), Qt::LeftButton);
         });
    ASSERT_TRUE(EditSecurity(nullptr, &object));
    EXPECT_TRUE(seen.advanced_shown);
    // Full Control from the parent covers the other rights as well, so the three rows read
    // "Inherited".
    EXPECT_EQ(seen.rights,
              (QStringList{"Full Control|Inherited|", "Read|Inherited|", "Write Clock|Inherited|"}));
    EXPECT_EQ(seen.tabs, (QStringList{"Permissions", "Auditing", "Owner"}));
    // The columns are kind, principal, right and origin. The origin tells the object's own entry
    // from the one that came from the parent.
    EXPECT_EQ(seen.entries, (QStringList{"Allow|Everyone|Read|<not inherited>",
                                         "Allow|BUILTIN\\Administrators|Full Control|Parent Object"}));
    ASSERT_EQ(seen.audits.size(), 3);
    EXPECT_EQ(seen.audits[2], QStringLiteral("Write Clock|Yes|"));
    EXPECT_EQ(seen.owner, QStringLiteral("BUILTIN\\Administrators"));
    EXPECT_TRUE(seen.apply_enabled);
    EXPECT_TRUE(seen.owner_after.endsWith(QLatin1Char('\\') + user)) << seen.owner_after.toStdString();
    for (const auto& grab : seen.grabs)
        EXPECT_FALSE(QImage(QString::fromStdString(grab)).isNull()) << grab;
    // Two writes, the auditing part first and then the owner; the access list is not among them.
    EXPECT_EQ(object.set_whats,
              (std::vector<SECURITY_INFORMATION>{SACL_SECURITY_INFORMATION, OWNER_SECURITY_INFORMATION}));
    EXPECT_EQ(object.entries(SACL_SECURITY_INFORMATION).size(), 1u);
    // The access list still has its two entries, Everyone's and the inherited one.
    EXPECT_EQ(object.entries().size(), 2u);
    EXPECT_EQ(object.references, 1u);
}

// The kit's plays: a widget's play gets the widget found, a modal play passes over the window below, a
// play's timer goes once it ran and deleting it before calls the play off.
TEST(qt_test_kit, plays_get_their_widget_pass_over_the_window_below_and_go_with_their_timer) {
    // The dialogs are shown with show() and not run with exec(), so the test keeps control and
    // turns the event loop itself through process_until.
    app();
    QDialog outer;
    QDialog inner;
    outer.setWindowTitle(QStringLiteral("Outer"));
    // An application-modal window becomes the active modal widget as soon as it is shown, without
    // a nested event loop.
    for (QDialog* d : {&outer, &inner})
        d->setWindowModality(Qt::ApplicationModal);
    outer.show();
    ASSERT_EQ(QApplication::activeModalWidget(), &outer);
    EXPECT_EQ(krx::qt::testing::modal(QStringLiteral("Outer")), &outer);
    EXPECT_EQ(krx::qt::testing::modal(QStringLiteral("Inner")), nullptr);

    QWidget* above = nullptr;
    // outer is the window to pass over. The play must wait while outer is the modal window and run
    // once another one lies above it.
    krx::qt::testing::when_modal(&outer, [&](QWidget* w) { above = w; });
    bool go = false;
    bool called_off_ran = false;
    // QPointer becomes null by itself when its timer is deleted, so it tells safely whether a play
    // is still pending.
    QPointer<QTimer> called_off = when([&] { return go; }, [&] { called_off_ran = true; });
    ASSERT_FALSE(called_off.isNull());
    delete called_off.data();
    // The condition becomes true only after the timer is gone. If the play still ran,
    // called_off_ran would show it.
    go = true;
    // Started after the modal play, so that one polls while only outer shows, before inner opens.
    int polls = 0;
    QWidget* found = nullptr;
    // A condition that returns a widget hands that widget to its play. It gives null for the first
    // five polls and inner from the sixth on, so the wait is really exercised.
    when([&]() -> QWidget* { return ++polls > 5 ? &inner : nullptr; },
         [&](QWidget* w) {
             found = w;
             inner.show();
         });
    ASSERT_TRUE(krx::qt::testing::process_until([&] { return above != nullptr; }));
    EXPECT_EQ(found, &inner);
    EXPECT_EQ(above, &inner);
    EXPECT_FALSE(called_off_ran);

    // The condition holds at once, so the play runs on an early poll and the timer has to delete
    // itself afterwards.
    QPointer<QTimer> ran = when([] { return true; }, [] {});
    EXPECT_TRUE(krx::qt::testing::process_until([&] { return ran.isNull(); }));
    // The dialogs are hidden in the reverse order of opening, so that no modal window is left for
    // the tests that follow.
    inner.hide();
    outer.hide();
}

} // namespace
