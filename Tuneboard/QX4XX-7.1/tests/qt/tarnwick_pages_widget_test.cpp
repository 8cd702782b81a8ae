// The TIDAL, remote list, home state, power control and switching pages drawn by the Qt backend offscreen:
// edits through the pages and the Remote Entry dialog reach the stored text, warnings show their texts, and
// each window is saved as PNG.
#include <tuneboard/qx71.h>
#include <tuneboard/qx71_editor/tree_window.h>
#include <tuneboard/ui/editor_dialog.h>
#include <tuneboard/ui/testing/editor_window.h>

#include <krx/qt/testing/qt_test.h>
#include <krx/qt/window.h>

#include <win/commctrl.h>

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <functional>

namespace tuneboard {
namespace {

using krx::qt::testing::app;
using krx::qt::testing::control;
using krx::qt::testing::help_popup;
using krx::qt::testing::save_grab;
using krx::qt::testing::when;
using krx::qt::testing::when_modal;
using testing::editor_shown;
using testing::open_page;
using editor = testing::editor_window;

// Takes a vector so that both tests can start from the same hub_lines. Each call builds its own
// configuration, so edits in one test do not reach the other.
configuration read(const std::vector<std::string>& lines) {
    std::string text = "Param File\n";
    for (const std::string& line : lines)
        text += line + "\n";
    configuration config(qx71::definition());
    auto failure = read_text(config, text);
    EXPECT_FALSE(failure) << failure->message;
    return config;
}

QWidget* page_control(editor& e, int id) {
    for (QWidget* w : e.dialog->findChildren<QWidget*>(QString::number(id)))
        if (w != e.title && w->isVisibleTo(e.dialog))
            return w;
    return nullptr;
}

void type(QWidget* edit, const QString& text) {
    // The cast passes null through, so the check below catches a control that was not found as
    // well as one that is not an edit field.
    auto* line = qobject_cast<QLineEdit*>(edit);
    ASSERT_NE(line, nullptr);
    // The text is replaced as a whole and not typed key by key. The page reads it when it is
    // applied, which for the tests below means on OK or on opening another page.
    line->setText(text);
}

void set_address(QWidget* field, BYTE a, BYTE b, BYTE c, BYTE d) {
    ASSERT_NE(field, nullptr);
    SendMessageW(krx::qt::window_of(field), IPM_SETADDRESS, 0,
                 static_cast<LPARAM>(MAKEIPADDRESS(a, b, c, d)));
}

void click(QWidget* button) {
    ASSERT_NE(button, nullptr);
    QTest::mouseClick(button, Qt::LeftButton);
}

// On the mark, where a check box takes clicks.
void click_mark(QWidget* button) {
    ASSERT_NE(button, nullptr);
    QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(6, button->height() / 2));
}

QStringList rows_of(QWidget* list) {
    QStringList out;
    auto* view = qobject_cast<QTreeWidget*>(list);
    for (int i = 0; view && i < view->topLevelItemCount(); ++i) {
        QStringList cells;
        for (int c = 0; c < view->columnCount(); ++c)
            cells << view->topLevelItem(i)->text(c);
        out << cells.join('|');
    }
    return out;
}

// Works on the text the codec would store, so the tests compare what is written and not the bytes
// of the image. The lines come back in the order of the text, without their line ends.
std::vector<std::string> lines_starting(const configuration& config, const std::string& prefix) {
    const std::string text = write_text(config);
    std::vector<std::string> out;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find('\n', at);
        // A last line without a line end still counts: end becomes the size of the text, and at
        // then passes it and ends the loop.
        if (end == std::string::npos)
            end = text.size();
        // Compares at the start of a line only. Near the end of the text compare takes the
        // characters that are left, so a line shorter than the prefix simply does not match.
        // Callers include the # in the prefix, which keeps out longer names with the same
        // beginning.
        if (text.compare(at, prefix.size(), prefix) == 0)
            out.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    return out;
}

// A TIDAL hub of an L-band model: R = 1000 kbit/s, O = (10 + 6) msec x R = 16 kbit/s, M = 64 kbit/s.
const std::vector<std::string> hub_lines = {"PARAM_MODEL_NUM#0 = 55:1:1:QX410LB",
                                            "TARNWICK_ENABLE#0 = Enabled",
                                            "SYS_WORKING_STREAMLINE_MODE#0 = Tarnwick Router-Hub",
                                            "TARNWICK_ROLE#0 = Hub",
                                            "TIDAL_ENABLE#0 = Enabled",
                                            "TIDAL_MCAST_IP#0 = 239.1.1.1",
                                            "TWHS_RX_DATA_RATE#0 = 1000",
                                            "TIDAL_PREAMBLE#0 = 10",
                                            "TIDAL_GUARDBAND#0 = 6",
                                            "TIDAL_MIN_SLOT#0 = 64"};

// Two remotes are added, the first is disabled, and the method is then changed so that the same
// remotes appear in a list with rates. The checks at the end read the stored text, which has to
// hold the edits made under both methods.
TEST(TuneboardTarnwickPagesOnQt, RemoteListsFollowTheMethodAndReachTheText) {
    app();
    configuration config = read(hub_lines);
    qx71_editor::tree_window window(config);
    bool checked = false;
    when([] { return editor_shown().tree != nullptr; },
         [&] {
             editor e = editor_shown();
             open_page(e, "Tarnwick/TIDAL");
             ASSERT_EQ(e.title->text(), QStringLiteral("Selective TDMA, Hub"));
             save_grab(e.dialog, "page_tidal_hub");
             open_page(e, "Tarnwick/TIDAL/Remote List");
             ASSERT_EQ(e.title->text(), QStringLiteral("TIDAL Remote List"));

             // Add a remote through Remote Entry.
             when_modal(e.dialog, [&](QWidget* entry) {
                 EXPECT_EQ(entry->windowTitle(), QStringLiteral("Remote Entry"));
                 // The name and the address are the only fields filled in, so the flags in the
                 // stored line come from the dialog's defaults.
                 type(control(entry, 1306), "north");
                 set_address(control(entry, 1041), 10, 2, 0, 1);
                 save_grab(entry, "remote_entry");
                 click(control(entry, IDOK));
             });
             click(page_control(e, 1093));
             EXPECT_EQ(rows_of(page_control(e, 1206)), QStringList{"0|north|10.2.0.1"});
             // A second one, then the first disabled.
             when_modal(e.dialog, [&](QWidget* entry) {
                 type(control(entry, 1306), "south");
                 set_address(control(entry, 1041), 10, 3, 0, 1);
                 click(control(entry, IDOK));
             });
             click(page_control(e, 1093));
             auto* list = qobject_cast<QTreeWidget*>(page_control(e, 1206));
             ASSERT_NE(list, nullptr);
             ASSERT_EQ(list->topLevelItemCount(), 2);
             // Button 1492 works on the selected row, so the first remote is selected before it is
             // clicked.
             QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                               list->visualItemRect(list->topLevelItem(0)).center());
             click(page_control(e, 1492));
             save_grab(e.dialog, "page_tidal_remote_list");

             // The method swaps the list page in place.
             open_page(e, "Tarnwick/TIDAL");
             auto* method = qobject_cast<QComboBox*>(page_control(e, 1472));
             ASSERT_NE(method, nullptr);
             method->setCurrentIndex(3);
             // setCurrentIndex alone does not emit activated, which Qt keeps for a choice made by
             // the user. The signal is sent by hand so that the page reacts as it would to a real
             // choice.
             Q_EMIT method->activated(3);
             open_page(e, "Tarnwick/TIDAL/Remote List");
             EXPECT_EQ(e.title->text(), QStringLiteral("GIR Remote List"));
             // The remotes outlive the change of method. Their rows gain two rate columns, which
             // start at 0 bps because no rates were entered in the first list.
             EXPECT_EQ(rows_of(page_control(e, 1206)),
                       (QStringList{"0|north|10.2.0.1|0 bps|0 bps", "1|south|10.3.0.1|0 bps|0 bps"}));
             // The list is looked up again, since the pointer taken earlier belongs to the list
             // page of the former method.
             list = qobject_cast<QTreeWidget*>(page_control(e, 1206));
             QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                               list->visualItemRect(list->topLevelItem(1)).center());
             when_modal(e.dialog, [&](QWidget* entry) {
                 // The figure agrees with the values given at hub_lines, as R - 2 x O - M: 1000 -
                 // 2 x 16 - 64 = 904. A change to the rate, preamble, guard band or slot there
                 // changes this text.
                 EXPECT_EQ(control<QLabel>(entry, 1444)->text(),
                           QStringLiteral("904 Kbps available for this remote"));
                 type(control(entry, 1431), "256 Kbps");
                 type(control(entry, 1441), "512 Kbps");
                 save_grab(entry, "remote_entry_gir");
                 click(control(entry, IDOK));
             });
             // Opens the entry of the selected row, here the second remote, so the rates belong to
             // south. The handler above has to be waiting by then.
             click(page_control(e, 1010));
             save_grab(e.dialog, "page_gir_remote_list");
             checked = true;
             click(control(e.dialog, IDOK));
         });
    EXPECT_TRUE(ui::run_editor_dialog(nullptr, "QX410LB Configuration", window));
    EXPECT_TRUE(checked);
    const std::vector<std::string> remotes = lines_starting(config, "Remote#");
    // Fatal, because the lines are indexed right after it.
    ASSERT_EQ(remotes.size(), 2u);
    // The columns have fixed widths, 16 for the name and 18 for the address. The two remotes
    // differ in their flags by 0002, shown as the letter D, which is the effect of disabling the
    // first one.
    EXPECT_EQ(remotes[0], line_prefix("Remote", 0) + pad_right("north", 16) + "   " +
                              pad_right("10.2.0.1", 18) + "  0013 (UD   B  )");
    EXPECT_EQ(remotes[1], line_prefix("Remote", 1) + pad_right("south", 16) + "   " +
                              pad_right("10.3.0.1", 18) + "  0011 (U    B  )");
    const std::vector<std::string> policies = lines_starting(config, "TidalPolicies#");
    ASSERT_EQ(policies.size(), 2u);
    // The rates were typed with their unit, but the text holds bare numbers in kbit/s, 256 and
    // 512. The index is the same as that of the remote in the Remote lines.
    EXPECT_EQ(policies[1], line_prefix("TidalPolicies", 1) + pad_right("south", 16) + "  256      512");
}

// Opening another page applies the one being left. The test uses this throughout: a value with an
// error keeps the page open, while one with a mere warning is accepted and marked by an icon on
// the next visit.
TEST(TuneboardTarnwickPagesOnQt, HomeStateSwitchingAndPowerPages) {
    app();
    configuration config = read(hub_lines);
    qx71_editor::tree_window window(config);
    bool checked = false;
    when([] { return editor_shown().tree != nullptr; },
         [&] {
             editor e = editor_shown();
             // A home frequency out of range is refused under its field.
             open_page(e, "Tarnwick/Home State/Modulator");
             ASSERT_EQ(e.title->text(), QStringLiteral("Modulator Home State"));
             click_mark(page_control(e, 1450));
             // 40 MHz is below the lower limit of 50 MHz and is not the permitted 0, so the page
             // must refuse it.
             type(page_control(e, 1371), "40 MHz");
             type(page_control(e, 1564), "64 Kbps");
             open_page(e, "Tarnwick/Home State");
             // The title shows that the move was stopped: the Modulator page is still the one on
             // view, although Home State was asked for.
             EXPECT_EQ(e.title->text(), QStringLiteral("Modulator Home State"));
             ASSERT_NE(help_popup(), nullptr);
             EXPECT_EQ(help_popup()->text(),
                       QStringLiteral("The TWHS_TX_FREQ must be equal to 0Hz or within 50MHz and 1.95GHz."));
             // The focus is put on the refused field, so the user can correct it straight away.
             EXPECT_EQ(e.dialog->focusWidget(), page_control(e, 1371));
             save_grab(e.dialog, "page_modulator_refused");
             // The L-band warning once the frequency is applied; its text on a click of the icon.
             type(page_control(e, 1371), "900 MHz");
             open_page(e, "Tarnwick/Home State");
             EXPECT_EQ(e.title->text(), QStringLiteral("Home State"));
             open_page(e, "Tarnwick/Home State/Modulator");
             QWidget* icon = page_control(e, 1549);
             ASSERT_NE(icon, nullptr);
             click(icon);
             ASSERT_NE(help_popup(), nullptr);
             EXPECT_EQ(help_popup()->text(), QStringLiteral("L-band frequency should be at least 950 MHz"));
             save_grab(e.dialog, "page_modulator_warning");

             // The hub's load switching warning after the apply that causes it.
             open_page(e, "Tarnwick/Switching/Load");
             ASSERT_EQ(e.title->text(), QStringLiteral("Hub Load Switching"));
             // The icon has to be absent before the edit. Otherwise finding it later would not
             // show that the edit caused it.
             EXPECT_EQ(page_control(e, 1550), nullptr);
             click_mark(page_control(e, 1224));
             type(page_control(e, 1226), "0 seconds");
             // Any other page would do to apply the delay. This one is opened so that its title
             // and picture are covered as well.
             open_page(e, "Tarnwick/Switching/Hitless");
             ASSERT_EQ(e.title->text(), QStringLiteral("Hitless Switching Calibration"));
             save_grab(e.dialog, "page_hitless");
             open_page(e, "Tarnwick/Switching/Load");
             // Looked up afresh, since the variable still points to the icon of the Modulator
             // page.
             icon = page_control(e, 1550);
             ASSERT_NE(icon, nullptr);
             click(icon);
             ASSERT_NE(help_popup(), nullptr);
             EXPECT_EQ(help_popup()->text(), QStringLiteral("Delay must be at least 1 sec."));
             save_grab(e.dialog, "page_hub_load");

             // One page to visit: its path in the tree, the title expected, and the id of one
             // control that must be visible there. The id matters because a title alone would not
             // show that the page's controls were drawn.
             struct row {
                 QString path, title;
                 int field;
             };
             const row rows[] = {
                 {"Tarnwick/TIDAL/Remote Removal", "Automatic TIDAL Remote Removal", 1184},
                 {"Tarnwick/Switching", "Automatic Switching", 1304},
                 {"Tarnwick/DPC", "Dynamic Power Control", 1146},
                 {"Tarnwick/Home State", "Home State", 1302},
                 {"Tarnwick/Home State/Demodulator", "Demodulator Home State", 1371},
             };
             for (const row& r : rows) {
                 open_page(e, r.path);
                 // The path is added to the message, as the line number is the same for every page
                 // of the loop.
                 EXPECT_EQ(e.title->text(), r.title) << r.path.toStdString();
                 EXPECT_NE(page_control(e, r.field), nullptr) << r.path.toStdString();
                 QString file = QStringLiteral("page_") + r.path;
                 // Spaces are replaced too, since some of these paths contain them: the first one
                 // is saved as page_Tarnwick_TIDAL_Remote_Removal.
                 file.replace('/', '_').replace(' ', '_');
                 save_grab(e.dialog, file.toStdString());
             }
             checked = true;
             click(control(e.dialog, IDOK));
         });
    EXPECT_TRUE(ui::run_editor_dialog(nullptr, "QX410LB Configuration", window));
    EXPECT_TRUE(checked);
    // The frequency is stored in units of 100 Hz: 900 MHz is 900000000 Hz, which gives 9000000. It
    // also shows that a value with a warning is stored all the same.
    EXPECT_EQ(config.working().u32(qx71::at::home_state), 9000000u);
    EXPECT_EQ(config.working().u16(4244), 0);
    EXPECT_TRUE(config.working().flag(4240, 2));
}

} // namespace
} // namespace tuneboard
