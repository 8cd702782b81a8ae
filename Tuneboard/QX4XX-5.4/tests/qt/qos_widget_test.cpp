// The 5.4 editor's QoS tab and its Type of Service dialog drawn by the Qt backend offscreen: the list
// following the mode clicked, the question on leaving the tab, the DiffServ class and default rule forms of
// the QoS entry dialog, and the Type of Service dialog over its copy of the image; windows saved as PNG.
#include <tuneboard/qx54.h>
#include <tuneboard/qx54_editor/pages.h>
#include <tuneboard/qx54_editor/qos.h>
#include <tuneboard/qx54_editor/run.h>

#include "sheet_driver.h"

#include <krx/qt/testing/qt_test.h>

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace tuneboard {
namespace {

using krx::qt::testing::app;
using krx::qt::testing::control;
using krx::qt::testing::save_grab;
using qx54_editor::tab;
using sheet_driver::act;
using sheet_driver::enabled;
using sheet_driver::help_popup;
using sheet_driver::hex;
using sheet_driver::modal_titled;
using sheet_driver::play;
using sheet_driver::when;
using sheet_driver::when_titled;

// Byte offsets into the image. The QoS mode is stored in the first byte of the area.
constexpr std::size_t area = qx54::at::qos_area;
// The default rule takes 38 bytes from area + 2, so the numbered rules start at 2 + 38 = 40.
constexpr std::size_t rules_at = area + 40;
// Ids of controls on the QoS tab. The Type of Service dialog uses the same ids for its list and
// for its insert, modify and clear buttons, so the helpers below work on both windows.
constexpr int enable_box = 1296, sar_box = 1514, list = 1007, insert = 1011, modify = 1010, remove = 1009,
              clear = 1012, up = 1116, down = 1117;
// The four mode radios. Clicking them stores 1, 2, 3 and 4 in the byte at area, in this order.
constexpr int rule_max_priority = 1367, rule_min_max = 1368, diff_serv = 1369, vlan = 1370;

// Answers every message box of the caption with the button, recording its texts, until stopped.
struct answerer {
    // Shared with the pending wait, which can outlive this object. Once it is true, the wait's
    // action returns before it touches self.
    std::shared_ptr<bool> stopped = std::make_shared<bool>(false);
    std::shared_ptr<std::vector<std::string>> asked = std::make_shared<std::vector<std::string>>();

    answerer(const QString& caption, QMessageBox::StandardButton button) { arm(caption, button); }
    ~answerer() { *stopped = true; }
    void arm(const QString& caption, QMessageBox::StandardButton button) {
        // The condition also holds once stopped, so a wait still pending at the end finishes
        // instead of looking for a box that never comes.
        when([caption, stopped = stopped] { return *stopped || modal_titled(caption); },
             [this_asked = asked, stopped = stopped, caption, button, self = this] {
                 if (*stopped)
                     return;
                 // The window with this caption must be a QMessageBox that has the given button.
                 auto* box = qobject_cast<QMessageBox*>(modal_titled(caption));
                 this_asked->push_back(box->text().toStdString());
                 // Armed again before the click, so a further box raised as a result of the click
                 // already has a wait in place. The text is read first, while the box is still
                 // open.
                 self->arm(caption, button);
                 box->button(button)->click();
             });
    }
};

// The refusal shown in window: its text and the id of the control it stands under ("" when none shows).
std::string refusal(QWidget* window) {
    QLabel* popup = help_popup();
    if (!popup)
        return "";
    // An id of 0 means the pop-up stands under no control. It becomes "?", so a misplaced pop-up
    // fails the comparison, where a placed one reads like "Operation cancelled @1296".
    const int under = sheet_driver::popup_field(window);
    return popup->text().toStdString() + " @" + (under ? std::to_string(under) : std::string("?"));
}

void play_all(QWidget* window, const std::vector<act>& acts) {
    for (const act& a : acts)
        play(window, a);
}

// When the button opens a modal dialog, this call returns after that dialog has closed. What is to
// be done in the dialog must therefore be queued with when_titled before the press.
void press(QWidget* window, int id) {
    auto* button = control<QPushButton>(window, id);
    // A fatal assertion leaves this helper only; the calling test carries on.
    ASSERT_NE(button, nullptr) << id;
    QTest::mouseClick(button, Qt::LeftButton);
}

void select_row(QWidget* window, int row) {
    auto* view = control<QTreeWidget>(window, list);
    ASSERT_NE(view, nullptr);
    QTreeWidgetItem* item = view->topLevelItem(row);
    ASSERT_NE(item, nullptr) << row;
    // In the first column: a row of many columns is wider than the view.
    const QRect r = view->visualItemRect(item);
    // The item's rectangle is in viewport coordinates, so the click goes to the viewport and not
    // to the tree itself.
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, QPoint(r.left() + 8, r.center().y()));
}

void click_heading(QWidget* window, int c) {
    QHeaderView* header = control<QTreeWidget>(window, list)->header();
    // The section's position already allows for horizontal scrolling. The click lands five pixels
    // inside the section's left edge.
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                      QPoint(header->sectionViewportPosition(c) + 5, header->height() / 2));
}

std::vector<std::string> headings(QWidget* window) {
    auto* view = control<QTreeWidget>(window, list);
    std::vector<std::string> out;
    for (int c = 0; c < view->columnCount(); ++c)
        out.push_back(view->headerItem()->text(c).toStdString());
    return out;
}

// Reads the rows in the order shown, so the "#" column tells how the list is sorted.
std::vector<std::string> column(QWidget* window, int c) {
    auto* view = control<QTreeWidget>(window, list);
    std::vector<std::string> out;
    for (int r = 0; r < view->topLevelItemCount(); ++r)
        out.push_back(view->topLevelItem(r)->text(c).toStdString());
    return out;
}

// A model-53 unit in QoS mode `mode` with QoS on, a first-modulator home transmit rate of 1 Mbit/s, and
// rules in use with the minimum bandwidths given (kbit/s; maximum 99999).
struct unit {
    // The rate is in bit/s while the minimums are in kbit/s: the default of 1000000 is reached by
    // minimums adding up to 1000.
    unit(std::uint8_t mode_ = 2, std::vector<std::uint32_t> rules = {},
         std::vector<std::uint32_t> classes = {}, std::uint32_t rate_ = 1000000,
         std::vector<std::size_t> free = {})
        : mode(mode_), rule_minimums(std::move(rules)), class_minimums(std::move(classes)), rate(rate_),
          free_slots(std::move(free)) {}
    std::uint8_t mode;
    // Element i goes to rule slot i.
    std::vector<std::uint32_t> rule_minimums;
    // Element i goes to DiffServ class i. Classes beyond the end of the vector keep their factory
    // values.
    std::vector<std::uint32_t> class_minimums;
    std::uint32_t rate;
    std::vector<std::size_t> free_slots; // rules given whose slot is then marked free
};

// A rule record is 38 bytes long: slot 0 is at area + 40, slot 1 at area + 78.
constexpr std::size_t rule_at(std::size_t slot) {
    return rules_at + 38 * slot;
}
// A class record is two 32-bit values, the minimum and then the maximum in kbit/s. Class 2 is at
// diffserv + 16.
constexpr std::size_t class_at(std::size_t index) {
    return qx54::at::diffserv + 8 * index;
}

// Starts from the factory settings and overwrites just the fields the tests depend on, so bytes
// not set here hold factory values.
configuration unit_config(const unit& u) {
    configuration config(qx54::definition(), load_factory_settings());
    image& img = config.working();
    img.set_u16(qx54::at::model, 53);
    // 2 is the state with QoS on; clicking the enable box turns the byte into 1.
    img.set_u8(229, 2);
    img.set_u8(area, u.mode);
    img.set_u32(qx54::definition().specs[qx71::TWHS_TX_DATA_RATE].offset, u.rate);
    for (std::size_t i = 0; i < u.rule_minimums.size(); ++i) {
        img.set_u8(rule_at(i) + 26, 1);
        img.set_u8(rule_at(i) + 30, 1);
        // Within a rule record the minimum is at +18 and the maximum at +22. Bit 0 of the byte at
        // +30 marks the slot as in use.
        img.set_u32(rule_at(i) + 18, u.rule_minimums[i]);
        img.set_u32(rule_at(i) + 22, 99999);
        img.set_u8(rule_at(i) + 28, static_cast<std::uint8_t>(i + 1));
    }
    // Must follow the loop above, which marks each given slot as used. A freed slot keeps its
    // minimum, so a sum that wrongly read on would still find a number there.
    for (std::size_t slot : u.free_slots)
        img.set_u8(rule_at(slot) + 30, 0);
    for (std::size_t i = 0; i < u.class_minimums.size(); ++i)
        img.set_u32(class_at(i), u.class_minimums[i]);
    return config;
}

// The QoS tab first, a blank one behind it; act runs on the sheet once it shows, then the sheet is
// cancelled if still open. True when the sheet ended with OK.
bool on_qos_tab(configuration& config, const std::function<void(QWidget*)>& act) {
    // Qt needs its application object before the first widget is made.
    app();
    qx54_editor::sheet_site site(config);
    const tab tabs[] = {tab::qos, tab::access};
    // Queued before run_sheet, which does not return until the sheet has closed. The captured
    // references stay valid for that time.
    when(
        [] {
            return QApplication::activeModalWidget() &&
                   QApplication::activeModalWidget()->objectName() == QStringLiteral("sheet");
        },
        [&] {
            QWidget* sheet = QApplication::activeModalWidget();
            act(sheet);
            // act may already have closed the sheet with OK. If it is still open it has to be
            // closed here, or run_sheet would not return.
            if (sheet->isVisible())
                sheet_driver::press(sheet, "cancel");
        });
    return qx54_editor::run_sheet(nullptr, "C", tabs, [&](tab t) { return qx54_editor::make_page(t, site); });
}

// The "1 Mbps" is the unit's transmit rate, so a row with another rate would need another text.
const std::string question = "Sum of minimum bandwidth values for all rules exceeds transmit data rate of "
                             "1 Mbps.  Proceed anyway?";

// One run: acts are played on the tab, then OK is pressed and a possible warning gets the given
// answer.
struct leave_row {
    const char* name;
    unit u;
    std::vector<act> acts;
    QMessageBox::StandardButton answer = QMessageBox::Ok;
    bool asked;
    std::string refusal; // "" when the sheet ended with OK
    // Offsets with the one byte expected there afterwards, in hexadecimal. They are checked
    // whether or not the sheet was accepted.
    std::vector<std::pair<std::size_t, const char*>> stored;
};

TEST(TuneboardQx54Qos, LeavingTheTabAsksAboutMinimumBandwidths) {
    // 1500 + 500 = 2000 kbit/s against a rate of 1000, so mode 2 has to ask.
    const unit over{2, {1500, 500}};
    // Starts in mode 1, which does not ask. After the switch to mode 3 the classes add up to 600 +
    // 0 + 500 = 1100, above 1000.
    unit classes_over{1, {}, {600, 0, 500}};
    // The limit itself is allowed: 600 + 400 = 1000 raises no question. In the row with the gap
    // the sum stops at 900; counting the rule behind it would give 1800 and a question.
    const std::vector<leave_row> rows = {
        {"mode 2 over the rate, OK",
         over,
         {{sar_box}},
         QMessageBox::Ok,
         true,
         "",
         {{229, "02"}, {area, "02"}}},
        {"mode 2 over the rate, Cancel keeps the tab",
         over,
         {},
         QMessageBox::Cancel,
         true,
         "Operation cancelled @1296",
         {{229, "02"}}},
        {"mode 2 at the rate", {2, {600, 400}}, {}, QMessageBox::Ok, false, "", {}},
        {"QoS off never asks", over, {{enable_box}}, QMessageBox::Ok, false, "", {{229, "01"}}},
        {"mode 4 never asks", {4, {1500, 500}}, {}, QMessageBox::Ok, false, "", {{area, "04"}}},
        {"mode 1 sums nothing", {1, {1500, 500}}, {}, QMessageBox::Ok, false, "", {}},
        // The radio click stores the mode; the classes' minimums then count.
        {"Diff Serv clicked over the rate",
         classes_over,
         {{diff_serv}},
         QMessageBox::Cancel,
         true,
         "Operation cancelled @1296",
         {{area, "03"}}},
        // A gap ends the mode-2 sum: the rule behind it does not count.
        {"mode 2 counts up to the first free slot",
         {2, {900, 0, 900}, {}, 1000000, {1}},
         {},
         QMessageBox::Ok,
         false,
         "",
         {}},
    };
    for (const leave_row& r : rows) {
        configuration config = unit_config(r.u);
        const std::uint8_t sar_before = config.working().u8(261);
        // Stays in place if the sheet never shows, so the row fails instead of matching the "" of
        // an accepted sheet.
        std::string shown = "(not run)";
        std::vector<std::string> asked;
        const bool ok = on_qos_tab(config, [&](QWidget* sheet) {
            play_all(sheet, r.acts);
            // Lives until the end of this lambda, so it answers the warning raised by OK but
            // nothing that follows when the sheet is cancelled.
            answerer warnings(QStringLiteral("Warning"), r.answer);
            sheet_driver::press(sheet, "ok");
            // Copied out because the answerer is gone once the lambda returns.
            asked = *warnings.asked;
            shown = sheet->isVisible() ? refusal(sheet) : "";
            // Keeps a sheet that stayed open without a pop-up apart from one that closed, since
            // refusal gives "" for the former too.
            if (sheet->isVisible() && shown.empty())
                shown = "(kept without a refusal)";
        });
        EXPECT_EQ(shown, r.refusal) << r.name;
        EXPECT_EQ(ok, r.refusal.empty()) << r.name;
        // Compares the whole list, so a question asked twice fails as well.
        EXPECT_EQ(asked, r.asked ? std::vector<std::string>{question} : std::vector<std::string>{}) << r.name;
        // After a refusal the sheet has been cancelled by now. The "Diff Serv clicked" row still
        // expects 03, because a mode stored by the click outlives that Cancel.
        for (const auto& [at, bytes] : r.stored)
            EXPECT_EQ(hex(config.working().bytes(at, 1)), bytes) << r.name << " at " << at;
        if (!r.acts.empty() && r.acts[0].id == sar_box) {
            // The box toggles bit 0 of byte 261. The starting bit comes from the factory settings,
            // hence a comparison with the earlier value and not with a fixed one.
            EXPECT_NE(config.working().u8(261) & 1, sar_before & 1) << r.name;
        }
    }
}

TEST(TuneboardQx54Qos, TheListFollowsTheModeClicked) {
    configuration config = unit_config({1, {100, 200}, {7}});
    image& img = config.working();
    // The maximums 500 and 400 run against the minimums 100 and 200, so sorting by one key gives
    // the opposite order to sorting by the other.
    img.set_u32(rule_at(0) + 22, 500);
    img.set_u32(rule_at(1) + 22, 400);
    const std::vector<std::string> class_headings = {"#", "Minimum Bandwidth", "Maximum Bandwidth"};
    on_qos_tab(config, [&](QWidget* sheet) {
        EXPECT_TRUE(control<QAbstractButton>(sheet, rule_max_priority)->isChecked());
        EXPECT_EQ(headings(sheet).size(), 13u);
        EXPECT_EQ(column(sheet, 0), (std::vector<std::string>{"Default", " 0", " 1"}));
        // Mode 1 shows no minimum.
        EXPECT_EQ(column(sheet, 2)[1], "0 ~ 500");
        // In mode 1 "Bandwidth" sorts by the maximum alone.
        click_heading(sheet, 2);
        // Rule 1 with 400 comes before rule 0 with 500, while the default rule keeps its place at
        // the top.
        EXPECT_EQ(column(sheet, 0), (std::vector<std::string>{"Default", " 1", " 0"}));
        EXPECT_TRUE(enabled(sheet, up));
        save_grab(sheet, "qx54_qos_rules");

        play(sheet, {diff_serv});
        // img refers to the working image of config, so a change can be seen while the sheet is
        // still open.
        EXPECT_EQ(img.u8(area), 3) << "stored at the click";
        EXPECT_EQ(headings(sheet), class_headings);
        const std::vector<std::string> numbers = column(sheet, 0);
        // Fatal, because front and back below need a non-empty list. It leaves just the lambda,
        // and on_qos_tab then cancels the sheet.
        ASSERT_EQ(numbers.size(), 12u);
        // Numbers are padded to two characters, which gives " 0" but "11".
        EXPECT_EQ(numbers.front(), " 0");
        EXPECT_EQ(numbers.back(), "11");
        EXPECT_EQ(column(sheet, 1)[0], "7 Kbps");
        EXPECT_FALSE(enabled(sheet, insert));
        EXPECT_FALSE(enabled(sheet, remove));
        EXPECT_TRUE(enabled(sheet, clear));
        // Remove is disabled until a class is selected; Clear is enabled even without a selection.
        select_row(sheet, 0);
        EXPECT_TRUE(enabled(sheet, remove));
        EXPECT_TRUE(enabled(sheet, modify));
        EXPECT_TRUE(enabled(sheet, up) && enabled(sheet, down));
        // Remove on the first class resets it.
        img.set_u32(class_at(0) + 4, 800);
        EXPECT_EQ(hex(img.bytes(class_at(0), 8)), "0000000700000320");
        press(sheet, remove);
        EXPECT_EQ(hex(img.bytes(class_at(0), 8)), "000000000001869F");
        // The down arrow exchanges the class records of the two rows.
        img.set_u32(class_at(0), 5);
        img.set_u32(class_at(1), 6);
        press(sheet, down);
        EXPECT_EQ(hex(img.bytes(class_at(0), 16)), "0000000600000000000000050001869F");
        save_grab(sheet, "qx54_qos_diffserv");

        play(sheet, {vlan});
        EXPECT_EQ(img.u8(area), 4);
        EXPECT_EQ(headings(sheet), (std::vector<std::string>{"#", "Priority", "Maximum Bandwidth", "WRED"}));
        EXPECT_EQ(control<QPushButton>(sheet, insert)->text(), QStringLiteral("&Add..."));
        EXPECT_TRUE(enabled(sheet, insert));
        for (int id : {remove, clear, up, down})
            EXPECT_FALSE(enabled(sheet, id)) << id;
        save_grab(sheet, "qx54_qos_vlan");

        play(sheet, {rule_min_max});
        EXPECT_EQ(img.u8(area), 2);
        EXPECT_EQ(headings(sheet).size(), 13u);
        // The same rule read "0 ~ 500" in mode 1; its stored minimum of 100 was kept through the
        // changes of mode.
        EXPECT_EQ(column(sheet, 2)[1], "100 ~ 500");
        click_heading(sheet, 2);
        // By the minimum, 100 comes before 200, the reverse of the order in mode 1.
        EXPECT_EQ(column(sheet, 0), (std::vector<std::string>{"Default", " 0", " 1"}))
            << "by the minimum first";
        EXPECT_TRUE(enabled(sheet, up));
    });
}

TEST(TuneboardQx54Qos, AStoredModeOutsideTheRadiosChecksTheFirst) {
    // Mode 0 matches none of the radios. One rule is stored, so the empty list below comes from
    // the mode and not from a lack of rules.
    configuration config = unit_config({0, {100}});
    on_qos_tab(config, [&](QWidget* sheet) {
        EXPECT_TRUE(control<QAbstractButton>(sheet, rule_max_priority)->isChecked());
        EXPECT_EQ(headings(sheet), std::vector<std::string>{"#"});
        EXPECT_TRUE(column(sheet, 0).empty());
    });
    // Checking the first radio for display must not write its mode to the image.
    EXPECT_EQ(config.working().u8(area), 0);
}

struct class_row {
    const char* name;
    std::uint32_t minimum, maximum; // the class as stored
    std::vector<act> acts;
    std::string refusal; // "" for OK accepted
    // Minimum and maximum in hexadecimal, four bytes each. For a refused entry these are the
    // values from before the dialog.
    const char* stored;  // the 8 bytes after the dialog
};

// Dialog 250 in its DiffServ class form, opened by Modify on class 2.
TEST(TuneboardQx54Qos, DiffServClassForm) {
    // all is the box that stands for the full range of 0 to 99999. While it is checked, both edits
    // are disabled.
    constexpr int minimum = 1397, maximum = 1398, all = 1409;
    // A class of 0 to 99999 opens with the box checked, so clicking all first opens the edits; for
    // 10 to 20 the same click checks it. "2 Mbps" is stored as 2000 (hex 7D0). "100 Mbps" is
    // 100000 kbit/s, one above the limit.
    const std::vector<class_row> rows = {
        {"both typed", 0, 99999, {{all}, {minimum, "100 Kbps"}, {maximum, "2 Mbps"}}, "", "00000064000007D0"},
        {"all checked", 10, 20, {{all}}, "", "000000000001869F"},
        {"maximum below minimum",
         0,
         99999,
         {{all}, {minimum, "300 Kbps"}, {maximum, "200 Kbps"}},
         "Maximum bandwidth 200 Kbps is less than minimum bandwidth 300 Kbps. @1398",
         "000000000001869F"},
        {"minimum too high",
         10,
         20,
         {{minimum, "100 Mbps"}},
         "The Minimum Bandwidth must be less than or equal to 99.999Mbps. @1397",
         "0000000A00000014"},
        {"maximum too high",
         10,
         20,
         {{maximum, "100 Mbps"}},
         "The Maximum Bandwidth must be less than or equal to 99.999Mbps. @1398",
         "0000000A00000014"},
    };
    for (const class_row& r : rows) {
        configuration config = unit_config({3});
        image& img = config.working();
        img.set_u32(class_at(2), r.minimum);
        img.set_u32(class_at(2) + 4, r.maximum);
        std::string shown = "(not run)";
        on_qos_tab(config, [&](QWidget* sheet) {
            select_row(sheet, 2);
            // Queued before Modify is pressed below, because that press does not return until the
            // dialog has closed.
            when_titled(QStringLiteral("Modify DiffServ Rule #2"), [&](QWidget* dialog) {
                const bool all_on = r.minimum == 0 && r.maximum == 99999;
                EXPECT_EQ(control<QAbstractButton>(dialog, all)->isChecked(), all_on) << r.name;
                EXPECT_EQ(enabled(dialog, minimum), !all_on) << r.name;
                EXPECT_EQ(enabled(dialog, maximum), !all_on) << r.name;
                // These other controls of the dialog stay disabled for a class, whichever state
                // the box is in.
                for (int id : {1401, 1403, 1399, 1400, 1389, 1393, 1496})
                    EXPECT_FALSE(enabled(dialog, id)) << r.name << " " << id;
                if (all_on)
                    save_grab(dialog, "qx54_qos_diffserv_class");
                play_all(dialog, r.acts);
                press(dialog, IDOK);
                shown = dialog->isVisible() ? refusal(dialog) : "";
                // A refused dialog is still open and would hold up the press on Modify.
                if (dialog->isVisible())
                    press(dialog, IDCANCEL);
            });
            press(sheet, modify);
        });
        EXPECT_EQ(shown, r.refusal) << r.name;
        EXPECT_EQ(hex(img.bytes(class_at(2), 8)), r.stored) << r.name;
    }
}

// Modify on the default row: the whole default rule shown, only "Enable Filtering" open and stored.
TEST(TuneboardQx54Qos, DefaultRuleChangesOnlyFiltering) {
    configuration config = unit_config({2, {100}});
    image& img = config.working();
    // The default rule has the same 38-byte layout as the numbered ones and ends just before slot
    // 0.
    const std::size_t default_at = area + 2;
    img.set_u32(default_at + 18, 64);
    img.set_u32(default_at + 22, 512);
    // Bits 0 and 1 start set and bit 2 clear, so the tick made in the dialog shows as a change
    // from 03 to 07.
    img.set_u8(default_at + 30, 0x03);
    // A copy of the bytes, not a view, so that it keeps the state from before the dialog.
    std::vector<std::uint8_t> before(img.bytes(default_at, 38).begin(), img.bytes(default_at, 38).end());
    on_qos_tab(config, [&](QWidget* sheet) {
        select_row(sheet, 0);
        ASSERT_TRUE(enabled(sheet, modify));
        when_titled(QStringLiteral("Modify Quality of Service Default Rule"), [&](QWidget* dialog) {
            EXPECT_EQ(control<QLineEdit>(dialog, 1397)->text(), QStringLiteral("64 Kbps"));
            EXPECT_EQ(control<QLineEdit>(dialog, 1398)->text(), QStringLiteral("512 Kbps"));
            EXPECT_TRUE(control<QAbstractButton>(dialog, 1399)->isChecked());
            int open = 0;
            for (QWidget* w : dialog->findChildren<QWidget*>()) {
                const int id = w->objectName().toInt();
                // Skips OK and Cancel, whose ids are 1 and 2, and widgets whose object name is not
                // a number, which convert to 0. Labels do not count as controls to open.
                if (id > 2 && w->isEnabled() && !qobject_cast<QLabel*>(w)) {
                    EXPECT_EQ(id, 1400);
                    ++open;
                }
            }
            EXPECT_EQ(open, 1);
            save_grab(dialog, "qx54_qos_default_rule");
            play(dialog, {1400});
            press(dialog, IDOK);
        });
        press(sheet, modify);
        // The list shows the change as soon as the dialog has closed, with the sheet still open.
        EXPECT_EQ(column(sheet, 9)[0], "Y");
    });
    before[30] |= 0x04;
    // Comparing the whole record proves that no other bit moved. The sheet was cancelled, yet the
    // change stays: the rule dialog's OK writes directly to the image.
    EXPECT_EQ(hex(img.bytes(default_at, 38)), hex(before));
}

// ---- Type of Service Parameters ----

constexpr std::size_t tos_at = qx54::at::tos_table;
const QString tos_title = QStringLiteral("Type of Service Parameters");
const QString entry_title = QStringLiteral("Type of Service Entry");

// An entry is 24 bytes: the name at 0, the type at 16, a 16-bit number at 18 and a 32-bit one at
// 20. The name is not padded or checked for length, so it must fit in 16 bytes and the slot must
// be zero beforehand.
void store_service(image& img, std::size_t slot, const char* name, std::uint8_t type) {
    const std::size_t at = tos_at + 24 * slot;
    for (std::size_t i = 0; name[i]; ++i)
        img.set_u8(at + i, static_cast<std::uint8_t>(name[i]));
    img.set_u8(at + 16, type);
    img.set_u16(at + 18, 5);
    img.set_u32(at + 20, 64);
}

// What is done in the dialog before OK or Cancel.
enum class tos_step { add, modify_first, clear };

struct tos_row {
    const char* name;
    std::vector<tos_step> steps;
    int close; // IDOK or IDCANCEL
    // nullptr: the whole image as before; else the table's first two slots after OK.
    const char* first_slots;
};

void add_service(QWidget* dialog) {
    when_titled(entry_title, [](QWidget* entry) {
        // These values produce the voice record expected below: 70 is hex 46, 9 seconds is 0009
        // and 32 Kbps is hex 20.
        play_all(entry,
                 {{1464, "#0"}, {1476, "70"}, {1306, "voice"}, {1249, "32 Kbps"}, {1185, "9 seconds"}});
        press(entry, IDOK);
    });
    press(dialog, insert);
}

TEST(TuneboardQx54Qos, TypeOfServiceDialogWorksOnACopy) {
    const char* voice = "766F6963650000000000000000000000"
                        "46000009"
                        "00000020";
    const char* video = "766964656F0000000000000000000000"
                        "40000005"
                        "00000040";
    const char* empty = "000000000000000000000000000000000000000000000000";
    const std::vector<tos_row> rows = {
        {"add, Cancel", {tos_step::add}, IDCANCEL, nullptr},
        {"modify, Cancel", {tos_step::modify_first}, IDCANCEL, nullptr},
        {"clear, Cancel", {tos_step::clear}, IDCANCEL, nullptr},
        {"add, OK", {tos_step::add}, IDOK, nullptr},
        {"clear, OK", {tos_step::clear}, IDOK, nullptr},
    };
    // The new entry is expected in slot 1. Slot 0 stays empty and the existing entry keeps slot 2.
    const std::string added = std::string(empty) + voice;
    for (const tos_row& r : rows) {
        app();
        configuration config = unit_config({2});
        store_service(config.working(), 2, "video", 64);
        const configuration before = config;
        qx54_editor::sheet_site site(config);
        when_titled(tos_title, [&](QWidget* dialog) {
            // Free slots are not listed, so the entry in slot 2 is row 0 here.
            EXPECT_EQ(column(dialog, 1), std::vector<std::string>{"video"});
            for (tos_step step : r.steps) {
                if (step == tos_step::add) {
                    add_service(dialog);
                    EXPECT_EQ(column(dialog, 1).size(), 2u) << r.name;
                    save_grab(dialog, "qx54_tos_dialog");
                } else if (step == tos_step::modify_first) {
                    select_row(dialog, 0);
                    when_titled(entry_title, [](QWidget* entry) {
                        play_all(entry, {{1306, "audio"}, {1476, "99"}});
                        press(entry, IDOK);
                    });
                    press(dialog, modify);
                    EXPECT_EQ(column(dialog, 1), std::vector<std::string>{"audio"}) << r.name;
                } else {
                    // Clear asks for confirmation before it empties the list. The answerer has to
                    // exist before the press and ends with this branch.
                    answerer yes(QStringLiteral("Confirmation"), QMessageBox::Yes);
                    press(dialog, clear);
                    EXPECT_TRUE(column(dialog, 1).empty()) << r.name;
                }
            }
            // The list already shows the edits at this point, which proves that they are held
            // apart from the image until OK.
            EXPECT_EQ(config.working(), before.working())
                << r.name << ": the image changed before the dialog closed";
            press(dialog, r.close);
        });
        const bool ok = qx54_editor::edit_type_of_service(nullptr, site);
        EXPECT_EQ(ok, r.close == IDOK) << r.name;
        if (r.close == IDCANCEL) {
            EXPECT_TRUE(config == before) << r.name;
            continue;
        }
        // 64 slots of 24 bytes. In the text each slot takes 48 digits, so slot 2 starts at digit
        // 96.
        const std::string table = hex(config.working().bytes(tos_at, 24 * 64));
        // A row closed with OK needs at least one step, and the other branch expects that step to
        // be an add.
        if (r.steps[0] == tos_step::clear) {
            EXPECT_EQ(table, std::string(24 * 64 * 2, '0')) << r.name;
        } else {
            EXPECT_EQ(table.substr(0, 2 * 48), added) << r.name;
            EXPECT_EQ(table.substr(2 * 48, 48), video) << r.name;
        }
        // Nothing outside the table changed.
        image outside = config.working();
        // The table is blanked in copies of both images, so a difference that remains must lie
        // elsewhere.
        outside.fill(tos_at, 24 * 64, 0);
        image expected = before.working();
        expected.fill(tos_at, 24 * 64, 0);
        EXPECT_EQ(outside, expected) << r.name;
    }
}

} // namespace
} // namespace tuneboard
