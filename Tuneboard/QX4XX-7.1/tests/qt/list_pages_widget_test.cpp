// The route, QoS, Admin, Triple DES and Maintenance pages and their dialogs drawn by the Qt backend
// offscreen: an edit through each dialog reaches the image, each window saved as PNG.
#include <tuneboard/qx71.h>
#include <tuneboard/qx71_editor/tree_window.h>
#include <tuneboard/ui/editor_dialog.h>
#include <tuneboard/ui/testing/editor_window.h>

#include <krx/qt/testing/qt_test.h>
#include <krx/qt/window.h>

#include <win/commctrl.h>

#include <QApplication>
#include <QLabel>
#include <QAbstractButton>
#include <QLineEdit>
#include <QRadioButton>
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
using testing::item_named;
using testing::open_page;
using editor = testing::editor_window;

// Puts the Param File heading before the lines, so callers pass settings only. A line that cannot
// be read is reported as a non-fatal failure and the configuration is still returned, because the
// fatal ASSERT macros cannot be used in a function that returns a value.
configuration read(std::initializer_list<const char*> lines) {
    std::string text = "Param File\n";
    for (const char* line : lines)
        text += std::string(line) + "\n";
    configuration config(qx71::definition());
    auto failure = read_text(config, text);
    EXPECT_FALSE(failure) << failure->message;
    return config;
}

// A control of the page shown now (the window's title has an id of the pages' range too).
QWidget* page_control(editor& e, int id) {
    // Null means that no visible control has the id, which covers both a control of another page
    // and a hidden one. Callers rely on that to test whether a warning icon shows.
    for (QWidget* w : e.dialog->findChildren<QWidget*>(QString::number(id)))
        if (w != e.title && w->isVisibleTo(e.dialog))
            return w;
    return nullptr;
}

void set_text(QWidget* dialog, int id, const QString& text) {
    auto* edit = control<QLineEdit>(dialog, id);
    // In these helpers a failed ASSERT leaves the helper alone. The caller goes on with its next
    // line, though the test is already marked as failed.
    ASSERT_NE(edit, nullptr) << id;
    edit->setText(text);
}

void set_address(QWidget* dialog, int id, BYTE a, BYTE b, BYTE c, BYTE d) {
    QWidget* field = control(dialog, id);
    ASSERT_NE(field, nullptr) << id;
    SendMessageW(krx::qt::window_of(field), IPM_SETADDRESS, 0,
                 static_cast<LPARAM>(MAKEIPADDRESS(a, b, c, d)));
}

// On the button's mark, where a radio button or check box takes clicks.
void click_mark(QWidget* button) {
    ASSERT_NE(button, nullptr);
    QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(6, button->height() / 2));
}

void click(QWidget* dialog, int id) {
    QWidget* button = control(dialog, id);
    ASSERT_NE(button, nullptr) << id;
    QTest::mouseClick(button, Qt::LeftButton);
}

// A button of the page shown now (other pages may have controls of the same id).
void click_page(editor& e, int id) {
    QWidget* button = page_control(e, id);
    ASSERT_NE(button, nullptr) << id;
    // A disabled button ignores the click without an error, so this is checked here, where the id
    // can still be named, and not left to show up as a missing dialog later.
    ASSERT_TRUE(button->isEnabled()) << id;
    QTest::mouseClick(button, Qt::LeftButton);
}

// A click on a row of the page's list.
void select_row(editor& e, int row) {
    auto* list = qobject_cast<QTreeWidget*>(page_control(e, 1007));
    ASSERT_NE(list, nullptr);
    QTreeWidgetItem* item = list->topLevelItem(row);
    ASSERT_NE(item, nullptr);
    // visualItemRect is in the coordinates of the viewport, so the click must go to the viewport
    // and not to the list widget around it.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(item).center());
}

// Gives the trimmed first column from top to bottom. If the page shown has no list, the result is
// empty and the comparison in the test fails, with no null access.
QStringList first_cells(editor& e) {
    QStringList out;
    auto* list = qobject_cast<QTreeWidget*>(page_control(e, 1007));
    for (int i = 0; list && i < list->topLevelItemCount(); ++i)
        out << list->topLevelItem(i)->text(0).trimmed();
    return out;
}

// Builds a unit on which the pages under test are all reachable: text lines set the model and the
// Tarnwick mode, then bytes of the working image are set directly, past the codec.
configuration full_unit() {
    configuration config =
        read({"PARAM_MODEL_NUM#0 = 52:1:1:QX410L", "TARNWICK_ENABLE#0 = Enabled",
              "SYS_WORKING_STREAMLINE_MODE#0 = Tarnwick Router-Hub", "TARNWICK_ROLE#0 = Hub"});
    image& img = config.working();
    img.set_u8(229, 2);  // QoS enabled
    img.set_u8(8270, 1); // Rule Max/Priority
    img.set_u8(8270 + 1671, 1);
    img.set_bits(127, 2, 2, 1); // header compression per route
    // The position of this option is taken from the definition, so it follows the definition if
    // that moves, unlike the plain offsets around it.
    const key_spec& des = qx71::definition().specs[qx71::TRANS_DES_ENABLE];
    img.set_bits(des.offset, des.shift, des.width, 1);
    img.fill(15868, 280 * 28, 0);
    img.fill(8270 + 40, 33 * 38, 0);
    return config;
}

TEST(TuneboardListPagesOnQt, RouteEntryAddsARoute) {
    app();
    configuration config = full_unit();
    qx71_editor::tree_window window(config);
    bool checked = false;
    // Registered before run_editor_dialog, which blocks until the editor closes. The callback
    // therefore runs inside the dialog's own loop and has to end with a click on OK.
    when([] { return editor_shown().tree != nullptr; },
         [&] {
             editor e = editor_shown();
             open_page(e, "Network/Routing");
             ASSERT_EQ(e.title->text(), QStringLiteral("Static Routes"));
             auto* insert = qobject_cast<QAbstractButton*>(page_control(e, 1011));
             ASSERT_NE(insert, nullptr);
             EXPECT_EQ(insert->text(), QStringLiteral("&Add..."));
             // The handler must be set before the click on Add, since that click opens a modal
             // dialog and comes back only when it is closed. The new row can be checked right
             // after it for the same reason.
             when_modal(e.dialog, [&](QWidget* entry) {
                 EXPECT_EQ(entry->windowTitle(), QStringLiteral("Add Route #0"));
                 set_text(entry, 1306, "wan");
                 set_address(entry, 1249, 50, 0, 0, 0);
                 set_text(entry, 1263, "8");
                 click_mark(control(entry, 1311));
                 save_grab(entry, "route_entry");
                 click(entry, IDOK);
             });
             click_page(e, 1011);
             EXPECT_EQ(first_cells(e), QStringList{"0"});
             save_grab(e.dialog, "page_routes");
             // Set at the end, so a callback that never ran or stopped early at an ASSERT leaves
             // it false.
             checked = true;
             click(e.dialog, IDOK);
         });
    EXPECT_TRUE(ui::run_editor_dialog(nullptr, "QX410L Configuration", window));
    EXPECT_TRUE(checked);
    // Route #0 starts at the beginning of the cleared area: the name at 15868, the low two bits
    // set by button 1311 at 15881, and the 8 typed into field 1263 at 15886.
    EXPECT_EQ(std::string(config.working().text(15868, 13)), "wan");
    EXPECT_EQ(config.working().u8(15868 + 13) & 3, 1);
    EXPECT_EQ(config.working().u8(15868 + 18), 8);
}

TEST(TuneboardListPagesOnQt, QosModeSwapsTheRulePageAndARuleIsInserted) {
    app();
    configuration config = full_unit();
    qx71_editor::tree_window window(config);
    bool checked = false;
    when([] { return editor_shown().tree != nullptr; },
         [&] {
             editor e = editor_shown();
             open_page(e, "Network/QoS");
             ASSERT_EQ(e.title->text(), QStringLiteral("Quality of Service"));
             EXPECT_NE(item_named(e.tree, "Network/QoS/QoS Rules"), nullptr);
             click_mark(page_control(e, 1369));
             // Changing the mode takes one rule page out of the tree and puts the other in, while
             // the QoS page stays open.
             EXPECT_EQ(item_named(e.tree, "Network/QoS/QoS Rules"), nullptr);
             EXPECT_NE(item_named(e.tree, "Network/QoS/DiffServ Rules"), nullptr);
             auto* rate = qobject_cast<QRadioButton*>(page_control(e, 1564));
             ASSERT_NE(rate, nullptr) << "the DiffServ options show in the DiffServ mode";
             // Both radio buttons are checked at once, which is possible only if the mode and the
             // type are separate groups. In one shared group the click on 1369 would have cleared
             // 1564.
             EXPECT_TRUE(rate->isChecked()) << "the type's group keeps its choice";
             EXPECT_TRUE(qobject_cast<QRadioButton*>(page_control(e, 1369))->isChecked());
             save_grab(e.dialog, "page_qos_diffserv");
             open_page(e, "Network/QoS/DiffServ Rules");
             EXPECT_EQ(first_cells(e).size(), 12);
             save_grab(e.dialog, "page_diffserv");
             open_page(e, "Network/QoS");
             // The mode has to go back first, because the QoS Rules item is not in the tree during
             // the DiffServ mode and could not be opened.
             click_mark(page_control(e, 1367));
             open_page(e, "Network/QoS/QoS Rules");
             ASSERT_EQ(e.title->text(), QStringLiteral("Quality of Service Rules"));
             when_modal(e.dialog, [&](QWidget* entry) {
                 EXPECT_EQ(entry->windowTitle(), QStringLiteral("Add Quality of Service Rule #0"));
                 set_text(entry, 1403, "7");
                 save_grab(entry, "qos_rule_entry");
                 click(entry, IDOK);
             });
             click_page(e, 1011);
             // The Default row stands in the list without having been added, so the first added
             // rule is the second row, though its number is 0.
             EXPECT_EQ(first_cells(e), (QStringList{"Default", "0"}));
             save_grab(e.dialog, "page_qos_rules");
             checked = true;
             click(e.dialog, IDOK);
         });
    EXPECT_TRUE(ui::run_editor_dialog(nullptr, "QX410L Configuration", window));
    EXPECT_TRUE(checked);
    // The mode went to DiffServ and back, so the byte again holds the 1 that full_unit put there.
    EXPECT_EQ(config.working().u8(8270), 1);
    // Rule #0 starts at 8270 + 40 = 8310, so the 7 typed in the dialog is at 8338, and the bit
    // checked next is in the byte at 8340.
    EXPECT_EQ(config.working().u8(8270 + 40 + 28), 7);
    EXPECT_EQ(config.working().u8(8270 + 40 + 30) & 1, 1);
}

TEST(TuneboardListPagesOnQt, AdminPasswordDesKeyAndMaintenanceWarning) {
    app();
    configuration config = full_unit();
    // This differs from the entry typed below only in the case of its first letter, so the refusal
    // also shows that the comparison is case-sensitive.
    config.working().set_text(23, 11, "Secret");
    qx71_editor::tree_window window(config);
    bool checked = false;
    when([] { return editor_shown().tree != nullptr; },
         [&] {
             editor e = editor_shown();
             open_page(e, "Admin");
             when_modal(e.dialog, [&](QWidget* entry) {
                 EXPECT_EQ(entry->windowTitle(), QStringLiteral("Authentication"));
                 set_text(entry, 1255, "secret");
                 click(entry, IDOK);
                 ASSERT_NE(help_popup(), nullptr);
                 EXPECT_EQ(help_popup()->text(), QStringLiteral("Entry does not match the Admin password."));
                 save_grab(entry, "authentication_refused");
                 // A refused entry leaves the dialog open under its popup. Without Cancel the
                 // click on button 1010 below would not return.
                 click(entry, IDCANCEL);
             });
             click_page(e, 1010);
             EXPECT_FALSE(page_control(e, 1254)->isEnabled())
                 << "a wrong password keeps the credentials locked";
             save_grab(e.dialog, "page_admin");

             open_page(e, "Admin/Triple DES");
             ASSERT_EQ(e.title->text(), QStringLiteral("Encryption"));
             // Rows count from 0, so row 2 is the third key, as the title of the dialog confirms.
             // The Modify button acts on the selected row, so the selection comes first.
             select_row(e, 2);
             when_modal(e.dialog, [&](QWidget* entry) {
                 EXPECT_EQ(entry->windowTitle(), QStringLiteral("Modify Tx1 Key3"));
                 // Each of the three fields takes 16 hex digits, which is 8 bytes, so a whole key
                 // is 24 bytes.
                 set_text(entry, 1345, "0123456789ABCDEF");
                 set_text(entry, 1346, "1111111111111111");
                 set_text(entry, 1347, "2222222222222222");
                 save_grab(entry, "des_key_entry");
                 click(entry, IDOK);
             });
             click_page(e, 1010);
             save_grab(e.dialog, "page_des");

             open_page(e, "Maintenance");
             QWidget* icon = page_control(e, 1549);
             ASSERT_NE(icon, nullptr) << "a factory Imagebeam address is no multicast address";
             QTest::mouseClick(icon, Qt::LeftButton);
             ASSERT_NE(help_popup(), nullptr);
             EXPECT_EQ(help_popup()->text(), QStringLiteral("Not a valid multicast address."));
             save_grab(e.dialog, "page_maintenance_warning");
             for (const char* path : {"Admin/Access", "Admin/SNMP", "Admin/SMTP", "Admin/Compression"}) {
                 open_page(e, path);
                 // The slashes become underscores, since the file name would otherwise point into
                 // a directory: Admin/SNMP is saved as page_Admin_SNMP.
                 QString file = QStringLiteral("page_") + path;
                 save_grab(e.dialog, file.replace('/', '_').toStdString());
             }
             checked = true;
             click(e.dialog, IDOK);
         });
    EXPECT_TRUE(ui::run_editor_dialog(nullptr, "QX410L Configuration", window));
    EXPECT_TRUE(checked);
    // The two keys before the third take 2 x 24 = 48 bytes, so its first part starts there.
    // Checking the first and last of its 8 bytes shows that the digits are stored in the order
    // typed.
    const auto key = config.working().bytes(qx71::at::transmit_keys + 48, 8);
    EXPECT_EQ(key[0], 0x01);
    EXPECT_EQ(key[7], 0xEF);
}

} // namespace
} // namespace tuneboard
