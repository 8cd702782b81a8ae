// The 7.1 editor window drawn by the Qt backend offscreen: the page tree, page switching by mouse and
// keyboard with a page that refuses its field, each window saved as PNG.
#include <tuneboard/qx71.h>
#include <tuneboard/qx71_editor/tree_window.h>
#include <tuneboard/ui/editor_dialog.h>
#include <tuneboard/ui/testing/editor_window.h>

#include <krx/qt/testing/qt_test.h>
#include <krx/qt/window.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace tuneboard {
namespace {

using krx::qt::testing::app;
using krx::qt::testing::control;
using krx::qt::testing::help_popup;
using krx::qt::testing::when;
using testing::editor_shown;
using testing::expect_every_page_whole;
using testing::item_named;
using testing::open_page;
using state = testing::editor_window;

// Builds a configuration from parameter lines given without line ends: the header line goes first
// and each entry gets its own newline. A text that read_text rejects is reported as a non-fatal
// failure, so the caller still gets a configuration and the test runs on with whatever was read.
configuration read(std::initializer_list<const char*> lines) {
    std::string text = "Param File\n";
    for (const char* line : lines)
        text += std::string(line) + "\n";
    configuration config(qx71::definition());
    // The result is true only on failure; the message is streamed only when the expectation fails,
    // so it is never read from an empty result.
    auto failure = read_text(config, text);
    EXPECT_FALSE(failure) << failure->message;
    return config;
}

// Lists the tree depth first, a parent before its children, with two spaces per level: a child of
// Network comes out as "  Routing", a grandchild would get four spaces. It walks the items
// themselves, so rows under a collapsed parent are listed too.
QStringList shown_rows(QTreeWidget* tree) {
    QStringList rows;
    // A std::function, because the lambda has to call itself by name; it captures itself by
    // reference and is already assigned when first called.
    std::function<void(QTreeWidgetItem*, int)> walk = [&](QTreeWidgetItem* item, int depth) {
        for (int i = 0; i < item->childCount(); ++i) {
            rows << QString(2 * depth, ' ') + item->child(i)->text(0);
            walk(item->child(i), depth + 1);
        }
    };
    // The invisible root is not listed itself; its children are the top-level rows and start at
    // depth 0, hence without indent.
    walk(tree->invisibleRootItem(), 0);
    return rows;
}

TEST(TuneboardEditorWindow, ShowsTheTreeAndSwitchesPagesByMouseAndKeyboard) {
    app();
    configuration config =
        read({"PARAM_MODEL_NUM#0 = 52:1:1:QX410L", "TARNWICK_ENABLE#0 = Enabled",
              "SYS_WORKING_STREAMLINE_MODE#0 = Tarnwick Router-Hub", "TARNWICK_ROLE#0 = Hub"});
    // The window works on this configuration rather than on a copy, as later tests read the edits
    // back from config.working(), so config has to be declared first and outlive it.
    qx71_editor::tree_window window(config);
    // Set as the last step before the closing click. It shows that the callback ran to its end,
    // which the dialog's result alone would not.
    bool checked = false;
    // Registered before the dialog is run, because run_editor_dialog returns only once the dialog
    // has closed. The callback uses this test's locals by reference, which stay alive during that
    // call.
    when([] { return editor_shown().tree != nullptr; },
         [&] {
             state s = editor_shown();
             EXPECT_EQ(s.dialog->windowTitle(), QStringLiteral("QX410L Configuration"));
             // Only the first four rows are compared, so pages further down can change without
             // touching this test. Routing's indent proves that it sits under Network.
             EXPECT_EQ(shown_rows(s.tree).mid(0, 4),
                       (QStringList{"Working Mode", "Network", "  Routing", "Tarnwick"}));
             EXPECT_EQ(s.title->text(), QStringLiteral("Working Mode"));
             EXPECT_EQ(s.tree->currentItem()->text(0), QStringLiteral("Working Mode"));
             krx::qt::testing::save_grab(s.dialog, "editor_window");

             open_page(s, "Admin");
             // The heading and the tree label are separate strings, "Administration" against
             // "Admin", so both are checked to show that the page and the selected row moved
             // together.
             EXPECT_EQ(s.title->text(), QStringLiteral("Administration"));
             EXPECT_EQ(s.tree->currentItem()->text(0), QStringLiteral("Admin"));
             open_page(s, "Tarnwick/TIDAL");
             EXPECT_EQ(s.title->text(), QStringLiteral("Selective TDMA, Hub"));

             // Keyboard: Down moves to the next row at once.
             s.tree->setFocus();
             QTest::keyClick(s.tree, Qt::Key_Down);
             EXPECT_EQ(s.title->text(), QStringLiteral("TIDAL Remote List"));
             krx::qt::testing::save_grab(s.dialog, "editor_window_remote_list");
             checked = true;
             QTest::mouseClick(control<QWidget>(s.dialog, IDOK), Qt::LeftButton);
         });
    EXPECT_TRUE(ui::run_editor_dialog(nullptr, "QX410L Configuration", window));
    EXPECT_TRUE(checked);
}

// Finds a control by its number, which is the Qt object name in decimal. Being visible relative to
// the dialog excludes controls on the pages not shown, so the right page must be opened first;
// null means that the current page does not show such a control.
QWidget* page_control(state& s, int id) {
    // The current page's control: the pages are children of the page area, only one is shown.
    for (QWidget* w : s.dialog->findChildren<QWidget*>(QString::number(id)))
        if (w->isVisibleTo(s.dialog))
            return w;
    return nullptr;
}

TEST(TuneboardEditorWindow, ARefusedFieldKeepsThePageForMouseKeyboardAndOk) {
    app();
    configuration config =
        read({"PARAM_MODEL_NUM#0 = 52:1:1:QX410L", "TARNWICK_ENABLE#0 = Enabled",
              "SYS_WORKING_STREAMLINE_MODE#0 = Tarnwick Router-Hub", "TARNWICK_ROLE#0 = Hub"});
    qx71_editor::tree_window window(config);
    bool checked = false;
    when([] { return editor_shown().tree != nullptr; },
         [&] {
             state s = editor_shown();
             open_page(s, "Tarnwick");
             // An ASSERT returns from the callback only, not from the test around it; it also
             // needs the callback to return void.
             ASSERT_EQ(s.title->text(), QStringLiteral("Tarnwick"));
             auto* name = qobject_cast<QLineEdit*>(page_control(s, 1267));
             ASSERT_NE(name, nullptr);
             // 25 letters, A to Y, against a field of 24: just one too many, which gives the "1
             // character(s)" in the message below.
             name->setText(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXY"));
             auto* network_id = qobject_cast<QLineEdit*>(page_control(s, 1268));
             network_id->setText(QStringLiteral("42"));

             // Mouse: the choice waits for the release, then the apply refuses it.
             open_page(s, "Admin");
             // Heading and current row are both checked, since a refusal must also put the tree's
             // selection back on the page that stays open.
             EXPECT_EQ(s.title->text(), QStringLiteral("Tarnwick"));
             EXPECT_EQ(s.tree->currentItem()->text(0), QStringLiteral("Tarnwick"));
             QLabel* popup = help_popup();
             ASSERT_NE(popup, nullptr);
             EXPECT_EQ(popup->text(),
                       QStringLiteral("Text string exceeds maximum field width by 1 character(s)."));
             // The focus moved to the field (the window's focus, whether or not it is active now).
             EXPECT_EQ(s.dialog->focusWidget(), name);
             // The focus as the window layer sees it must agree with Qt's own focus widget.
             EXPECT_EQ(GetFocus(), krx::qt::window_of(name));
             // A refusal does not roll the page back: 42 is in the working data although the name
             // on the same page was turned down. Byte 124 directly follows the name's 24 bytes at
             // 100.
             EXPECT_EQ(config.working().u8(124), 42); // stored before the refused field
             krx::qt::testing::save_grab(s.dialog, "editor_refused_field");

             // Keyboard: refused at once.
             s.tree->setFocus();
             // The refusal before this moved the focus into the name field, so the tree is given
             // it back before the key is sent.
             QTest::keyClick(s.tree, Qt::Key_Down);
             EXPECT_EQ(s.title->text(), QStringLiteral("Tarnwick"));
             EXPECT_EQ(s.tree->currentItem()->text(0), QStringLiteral("Tarnwick"));

             // OK: refused too.
             QTest::mouseClick(control<QWidget>(s.dialog, IDOK), Qt::LeftButton);
             // OK applies the current page as well, so the bad name keeps the dialog open and the
             // test can go on using it.
             EXPECT_TRUE(s.dialog->isVisible());

             name->setText(QStringLiteral("node"));
             open_page(s, "Admin");
             EXPECT_EQ(s.title->text(), QStringLiteral("Administration"));
             // The name is in the working data while the dialog is still open: a page is stored
             // when it is left, not when OK is clicked.
             EXPECT_EQ(std::string(config.working().text(100, 24)), "node");
             checked = true;
             QTest::mouseClick(control<QWidget>(s.dialog, IDCANCEL), Qt::LeftButton);
         });
    // False because the dialog was closed with Cancel; the tests that end with OK expect true.
    EXPECT_FALSE(ui::run_editor_dialog(nullptr, "QX410L Configuration", window));
    EXPECT_TRUE(checked);
}

// Every page of a hub's, a remote's and a managed switch's tree shows its texts whole.
TEST(TuneboardEditorWindow, EveryPageShowsItsTextsWhole) {
    app();
    // Each role gets its own configuration and window, so the switch to another working mode at
    // the end of one pass does not carry over into the next.
    for (const char* role : {"Hub", "Remote"}) {
        const std::string role_line = std::string("TARNWICK_ROLE#0 = ") + role;
        configuration config = read({"PARAM_MODEL_NUM#0 = 52:1:1:QX410L", "TARNWICK_ENABLE#0 = Enabled",
                                     "SYS_WORKING_STREAMLINE_MODE#0 = Tarnwick Router-Hub", role_line.c_str(),
                                     "IGMP_ENABLE#0 = Enabled"});
        qx71_editor::tree_window window(config);
        bool checked = false;
        when([] { return editor_shown().tree != nullptr; },
             [&] {
                 state s = editor_shown();
                 expect_every_page_whole(s, role);
                 open_page(s, "Maintenance");
                 krx::qt::testing::save_grab(s.dialog, std::string("page_Maintenance_") + role);
                 open_page(s, "Working Mode");
                 // Control 1081 is on the Working Mode page, so that page is opened just before;
                 // on another page the lookup would not find it.
                 QWidget* managed_switch = page_control(s, 1081);
                 ASSERT_NE(managed_switch, nullptr);
                 // Without a given point QTest clicks the middle of the widget; here the click
                 // goes 6 pixels in from the left edge, at half height.
                 QTest::mouseClick(managed_switch, Qt::LeftButton, {},
                                   QPoint(6, managed_switch->height() / 2));
                 // The choice changes which pages the tree holds, so the whole check runs again,
                 // with a label that tells the two passes apart.
                 expect_every_page_whole(s, std::string(role) + ", managed switch");
                 checked = true;
                 QTest::mouseClick(control<QWidget>(s.dialog, IDOK), Qt::LeftButton);
             });
        EXPECT_TRUE(ui::run_editor_dialog(nullptr, "QX410L Configuration", window));
        EXPECT_TRUE(checked);
    }
}

TEST(TuneboardEditorWindow, EveryPageOfTheTreeShowsItsTitleAndFields) {
    app();
    configuration config =
        read({"PARAM_MODEL_NUM#0 = 52:1:1:QX410L", "TARNWICK_ENABLE#0 = Enabled",
              "SYS_WORKING_STREAMLINE_MODE#0 = Tarnwick Router-Hub", "TARNWICK_ROLE#0 = Hub",
              "IGMP_ENABLE#0 = Enabled", "MCAST_KRX_MGMT_IP_ADDR#0 = 10.0.0.1"});
    qx71_editor::tree_window window(config);
    struct row {
        QString path;
        QString title;
        int field; // a control the page shows, 0 for a page not edited yet
    };
    // Paths are tree labels joined by slashes. Opening a row also leaves the page before it, so a
    // page that refused its loaded values would fail the next row's title check.
    const row rows[] = {
        {"Working Mode", "Working Mode", 1085},
        {"Network", "Network", 1275},
        {"Network/IGMP", "Internet Group Management Protocol", 1346},
        {"Network/IGMP/Server", "Modem as IGMP Server", 1347},
        {"Network/IGMP/Client", "Modem as IGMP Client", 1352},
        {"Tarnwick", "Tarnwick", 1267},
        {"Tarnwick/TIDAL", "Selective TDMA, Hub", 1472},
        {"Network/Routing", "Static Routes", 1007},
        {"Admin", "Administration", 1254},
        {"Admin/Access", "Access Control", 1332},
        {"Admin/SNMP", "Network Management", 1293},
        {"Admin/SMTP", "Mail Transfer", 1041},
        {"Maintenance", "Maintenance", 1418},
    };
    bool checked = false;
    when([] { return editor_shown().tree != nullptr; },
         [&] {
             state s = editor_shown();
             for (const row& r : rows) {
                 open_page(s, r.path);
                 EXPECT_EQ(s.title->text(), r.title) << r.path.toStdString();
                 // 0 has to be skipped, as the lookup would search for a control named "0" and
                 // return null.
                 if (r.field) {
                     EXPECT_NE(page_control(s, r.field), nullptr) << r.path.toStdString();
                 }
                 // Slashes and spaces become underscores so that the path gives one plain file
                 // name: "Network/IGMP/Server" is saved as page_Network_IGMP_Server.
                 QString file = QStringLiteral("page_") + r.path;
                 file.replace('/', '_').replace(' ', '_');
                 krx::qt::testing::save_grab(s.dialog, file.toStdString());
             }
             // The Tarnwick page's multicast warning: its icon shown, its text under the address on a click.
             open_page(s, "Tarnwick");
             QWidget* icon = page_control(s, 1550);
             // The lookup returns visible controls only, so a non-null result also proves that the
             // icon is shown.
             ASSERT_NE(icon, nullptr);
             QTest::mouseClick(icon, Qt::LeftButton);
             ASSERT_NE(help_popup(), nullptr);
             EXPECT_EQ(help_popup()->text(), QStringLiteral("Not a valid multicast address."));
             // The page's row in the tree carries an icon as well while the warning stands.
             EXPECT_EQ(s.tree->currentItem()->icon(0).isNull(), false);
             krx::qt::testing::save_grab(s.dialog, "page_Tarnwick_warning");

             // The working mode changes the tree at once.
             open_page(s, "Working Mode");
             QWidget* managed_switch = page_control(s, 1081);
             ASSERT_NE(managed_switch, nullptr);
             // On the button's mark, where a radio button takes clicks.
             QTest::mouseClick(managed_switch, Qt::LeftButton, {}, QPoint(6, managed_switch->height() / 2));
             // The rows change within the same tree widget, so the state taken when the dialog
             // opened can still be used here.
             EXPECT_EQ(item_named(s.tree, "Tarnwick"), nullptr);
             EXPECT_NE(item_named(s.tree, "Network/Managed Switch"), nullptr);
             EXPECT_NE(item_named(s.tree, "Network/VLAN"), nullptr);
             open_page(s, "Network/VLAN");
             EXPECT_EQ(s.title->text(), QStringLiteral("Virtual Local Area Network"));
             krx::qt::testing::save_grab(s.dialog, "page_VLAN");
             checked = true;
             QTest::mouseClick(control<QWidget>(s.dialog, IDOK), Qt::LeftButton);
         });
    EXPECT_TRUE(ui::run_editor_dialog(nullptr, "QX410L Configuration", window));
    EXPECT_TRUE(checked);
    // Read after OK has closed the dialog: the byte holds the mode chosen by the click, no longer
    // the one loaded from the text.
    EXPECT_EQ(config.working().u8(qx71::at::working_mode), 0);
}

} // namespace
} // namespace tuneboard
