// The equipment manager's windows drawn by the Qt backend offscreen over an in-process manager, each saved
// as PNG: the settings sheet's three pages (a refused TOS value with its pop-up, a network added on the
// Registration page through "Add Network ID", "Change Network Mode"), and the "Create Modem Router" and
// "Create MOKA" dialogs, one refused declaration and one of each made.
#include "../plugin_fakes.h"

#include <panekit/testing/sheet.h>
#include <krx/qt/testing/qt_test.h>
#include <krx/qt/window.h>
#include <win/commctrl.h>
#include <win/prsht.h>
#include <win/winuser.h>
#include <krx/testing/build_file.h>
#include <xolm/pel_naming.h>

#include <QApplication>
#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTest>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace pelc_testing;
using krx::qt::testing::app;
using krx::qt::testing::control;
using krx::qt::testing::help_popup;
using krx::qt::testing::modal;
using krx::qt::testing::when;

// Control ids are unique only within one dialog: 1938 is the transmit rate on the General page and
// the mode control of the network dialogs. A lookup must therefore start from the right page or
// dialog.
constexpr int IDC_TX_DATARATE = 1938, IDC_TOS_VALUE = 1912, IDC_FAILURE_THRESHOLD = 1777;
constexpr int IDC_NETWORK_LIST = 1907, IDC_ADD_NETWORK = 1931, IDC_MODIFY_NETWORK = 10000,
              IDC_NETWORK_ID = 1933, IDC_MODE_CONTROL = 1938;
constexpr int IDC_TYPE_QX404 = 1944, IDC_L_BAND = 1947, IDC_DECLARE_NETWORK = 1207, IDC_NAME = 1405,
              IDC_DECLARE_ADDRESS = 1408;
constexpr int IDC_MOKA_ADDRESS = 1961, IDC_MOKA_NETWORK = 1960;
// Offsets of the commands in the manager's menu, as ExecuteCommand takes them.
constexpr UINT create_modem_router = 2, create_moka = 3;

// Each test gets a new fake_manager, so the calls, written settings and creations it records start
// empty. The manager is declared before the part built on it and is therefore released after it.
class pelc_manager_drawn : public ::testing::Test {
protected:
    // The Qt application has to exist before any widget does, so app() runs first. The part is
    // made through the creator found in the plug-in's own class table, with the in-process manager
    // as its object.
    void SetUp() override {
        app();
        ASSERT_NE(plugin::get().module, nullptr) << KRX_PELC;
        ASSERT_EQ(manager_part.make(class_row(CLSID_PelManager).instance_ui,
                                    static_cast<IManagerX*>(manager.get())),
                  S_OK);
        window->handle = nullptr; // the dialogs' owner: none
    }

    // Loads the saved picture again, because a missing or unreadable file gives a null QImage. The
    // check covers the saving, not what the picture shows.
    void grab(QWidget* w, const char* name) {
        const std::string path = krx::qt::testing::save_grab(w, name);
        EXPECT_FALSE(QImage(QString::fromStdString(path)).isNull()) << path;
    }
    // Replaces the field's text by key presses, as a user would. Selecting everything first
    // matters: without it, typing 46 after 256 would add to the old text. A failed assertion
    // leaves only this helper, and the caller goes on.
    static void type(QWidget* dialog, int id, const QString& text) {
        auto* edit = control<QLineEdit>(dialog, id);
        ASSERT_NE(edit, nullptr) << id;
        edit->setFocus();
        edit->selectAll();
        QTest::keyClicks(edit, text);
    }
    static void click(QWidget* dialog, int id) {
        auto* button = control<QAbstractButton>(dialog, id);
        ASSERT_NE(button, nullptr) << id;
        button->click(); // a press on a radio's label, which is narrower than its control
    }
    // The address is packed with its first octet in the highest byte, so 0x0A000005 is 10.0.0.5.
    static void set_address(QWidget* dialog, int id, DWORD address) {
        SendDlgItemMessageW(krx::qt::window_of(dialog), id, IPM_SETADDRESS, 0, static_cast<LPARAM>(address));
    }
    // Runs a command of the manager's menu.
    void run(UINT offset) {
        // The command opens a modal dialog and returns once it is closed, so the when() that
        // drives the dialog must be registered before run() is called.
        MENUCONTEXT context{MENU_KIND_OBJECT, window.get(), 1, nullptr};
        EXPECT_EQ(manager_part.as<ui::IMenu2>()->ExecuteCommand(&context, offset), S_OK);
    }

    com_ptr<fake_manager> manager = make_object<fake_manager>();
    com_ptr<owner_window> window = make_object<owner_window>();
    part manager_part;
};

// Reads the first column of the top-level rows; a null list gives an empty result, which then
// fails the caller's comparison.
QStringList rows_of(QTreeWidget* list) {
    QStringList rows;
    for (int i = 0; list && i < list->topLevelItemCount(); ++i)
        rows << list->topLevelItem(i)->text(0);
    return rows;
}

// The dialogs are driven from nested when() handlers while show_sheet runs. The handlers store
// what they see, and most of it is compared after the sheet has closed, followed by Apply and a
// look at what reached the manager.
TEST_F(pelc_manager_drawn, the_sheets_pages_a_refused_value_and_the_registration_dialogs) {
    com_ptr<ui::IObjectProperties> properties;
    ASSERT_EQ(manager_part.as<ui::ICreateObjectProperties>()->CreateObjectProperties(nullptr, nullptr,
                                                                                     properties.put()),
              S_OK);
    ASSERT_EQ(properties->Revert(), S_OK);

    // Captured by reference and filled while the sheet is open. An assertion that fails inside the
    // handler leaves only the handler, so these values stay empty or false and the comparisons
    // below fail as well.
    QStringList tabs, before, after;
    QString tx, threshold, preset, popup;
    bool kept_open = false, focus_on_tos = false;
    // Registered before show_sheet, which does not return until the sheet closes. The handler must
    // therefore end by closing the sheet.
    when([] { return modal(QStringLiteral("Tarnwick Manager Properties")) != nullptr; },
         [&] {
             QWidget* sheet = modal(QStringLiteral("Tarnwick Manager Properties"));
             auto* tab = sheet->findChild<QTabWidget*>();
             ASSERT_NE(tab, nullptr);
             for (int i = 0; i < tab->count(); ++i)
                 tabs << tab->tabText(i);
             QWidget* general = tab->widget(0);
             if (auto* edit = control<QLineEdit>(general, IDC_TX_DATARATE))
                 tx = edit->text();
             grab(sheet, "manager_general_page");

             // A TOS value past a byte: OK keeps the sheet, the pop-up under the field, the focus there.
             type(general, IDC_TOS_VALUE, QStringLiteral("256"));
             QTest::mouseClick(sheet->findChild<QPushButton*>(QStringLiteral("ok")), Qt::LeftButton);
             krx::qt::testing::process_until([] { return help_popup() != nullptr; });
             // Compares the widget itself, not just the title: the sheet still open must be the
             // same one, not a new one with the same name.
             kept_open = modal(QStringLiteral("Tarnwick Manager Properties")) == sheet;
             if (QLabel* shown = help_popup()) {
                 popup = shown->text();
                 grab(shown, "manager_refused_tos_popup");
             }
             // Polled, because the focus may reach the field only after further events have been
             // processed.
             focus_on_tos = krx::qt::testing::process_until(
                 [&] { return QApplication::focusWidget() == control<QLineEdit>(general, IDC_TOS_VALUE); });
             grab(sheet, "manager_refused_tos");
             // 46 fits in a byte and replaces the refused 256, so the OK at the end of the handler
             // can be accepted.
             type(general, IDC_TOS_VALUE, QStringLiteral("46"));

             tab->setCurrentIndex(1);
             // Lets the page change take effect before its field is read and the sheet is drawn.
             QApplication::processEvents();
             if (auto* edit = control<QLineEdit>(tab->widget(1), IDC_FAILURE_THRESHOLD))
                 threshold = edit->text();
             grab(sheet, "manager_timeouts_page");

             tab->setCurrentIndex(2);
             QApplication::processEvents();
             QWidget* registration = tab->widget(2);
             auto* list = control<QTreeWidget>(registration, IDC_NETWORK_LIST);
             ASSERT_NE(list, nullptr);
             before = rows_of(list);
             grab(sheet, "manager_registration_page");

             // Set up before the click on the add button, since that click does not return until
             // the dialog has closed. For the same reason the list can be read again straight
             // after it.
             when([] { return modal(QStringLiteral("Add Network ID")) != nullptr; },
                  [&] {
                      QWidget* dialog = modal(QStringLiteral("Add Network ID"));
                      if (auto* edit = control<QLineEdit>(dialog, IDC_NETWORK_ID))
                          preset = edit->text();
                      // Replaces the preset 0. With the mode control clicked as well, the new
                      // network is listed as 9:M&C and written with Mode 1.
                      type(dialog, IDC_NETWORK_ID, QStringLiteral("9"));
                      click(dialog, IDC_MODE_CONTROL);
                      grab(dialog, "manager_add_network_id");
                      click(dialog, IDOK);
                  });
             click(registration, IDC_ADD_NETWORK);
             after = rows_of(list);

             // This dialog is drawn and then cancelled, so it must leave the list as it was.
             when([] { return modal(QStringLiteral("Change Network Mode")) != nullptr; },
                  [&] {
                      QWidget* dialog = modal(QStringLiteral("Change Network Mode"));
                      grab(dialog, "manager_change_network_mode");
                      click(dialog, IDCANCEL);
                  });
             // Selects the first network by a real click at the middle of its row, so that the
             // mode command has a row to work on.
             if (QTreeWidgetItem* first = list->topLevelItem(0))
                 QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                                   list->visualItemRect(first).center());
             click(registration, IDC_MODIFY_NETWORK);
             // The second OK, now with a valid TOS value, closes the sheet and lets show_sheet
             // return.
             QTest::mouseClick(sheet->findChild<QPushButton*>(QStringLiteral("ok")), Qt::LeftButton);
         });
    panekit::testing::show_sheet(properties.get(), 3, u"Tarnwick Manager Properties");
    EXPECT_EQ(tabs, (QStringList{QStringLiteral("General"), QStringLiteral("Timeouts"),
                                 QStringLiteral("Registration")}));
    // Comes from TxFlowcastDatarate, 512 in the fake's default settings; the page adds the unit.
    EXPECT_EQ(tx, QStringLiteral("512Kbps"));
    EXPECT_TRUE(kept_open) << "a refused value keeps the sheet";
    EXPECT_EQ(popup, QStringLiteral("integer overflow"));
    EXPECT_TRUE(focus_on_tos);
    EXPECT_EQ(threshold, QStringLiteral("3"));
    // The fake's networks are {1, 0} and {7, 1}: mode 0 is shown as M and mode 1 as M&C.
    EXPECT_EQ(before, (QStringList{QStringLiteral("1:M"), QStringLiteral("7:M&C")}));
    EXPECT_EQ(preset, QStringLiteral("0"));
    EXPECT_EQ(after, (QStringList{QStringLiteral("1:M"), QStringLiteral("7:M&C"), QStringLiteral("9:M&C")}));
    // Closing the sheet leaves the changes pending in the properties object. Apply sends them, and
    // the single record shows that WriteData succeeded once in all.
    ASSERT_EQ(properties->IsDirty(), S_OK);
    ASSERT_EQ(properties->Apply(), S_OK);
    ASSERT_EQ(manager->written.size(), 1u);
    EXPECT_EQ(manager->written[0].data.McmTosValue, 46);
    // The two networks read at the start and the added 9, which comes last.
    ASSERT_EQ(manager->written[0].networks.size(), 3u);
    EXPECT_EQ(manager->written[0].networks[2].Identifier, 9u);
    EXPECT_EQ(manager->written[0].networks[2].Mode, 1u);
}

// Covers a declaration refused by the dialog's own check, then a valid one from the same dialog,
// then a MOKA made by a second command on the same manager.
TEST_F(pelc_manager_drawn, create_modem_router_refuses_then_declares_and_create_moka_creates) {
    QString refusal;
    QStringList networks;
    when([] { return modal(QStringLiteral("Declare Modem Router")) != nullptr; },
         [&] {
             QWidget* dialog = modal(QStringLiteral("Declare Modem Router"));
             if (auto* combo = control<QComboBox>(dialog, IDC_DECLARE_NETWORK))
                 for (int i = 0; i < combo->count(); ++i)
                     networks << combo->itemText(i);
             grab(dialog, "manager_create_modem_router");

             // No address yet: the check's box, the dialog kept.
             when([] { return modal(QStringLiteral("Cannot Procceed")) != nullptr; },
                  [&] {
                      QWidget* box = modal(QStringLiteral("Cannot Procceed"));
                      // Qt gives the text label of a message box this object name, which sets it
                      // apart from the label holding the icon.
                      if (auto* text = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label")))
                          refusal = text->text();
                      grab(box, "manager_cannot_procceed");
                      QTest::mouseClick(box->findChild<QPushButton*>(), Qt::LeftButton);
                  });
             // Index 1 is the second network, 7:M&C, so 7 is the id expected in the creation.
             if (auto* combo = control<QComboBox>(dialog, IDC_DECLARE_NETWORK))
                 combo->setCurrentIndex(1);
             // Pressed with no address set. The click returns after the box has been dismissed,
             // with the dialog still open for the fields filled in below.
             click(dialog, IDOK);

             click(dialog, IDC_TYPE_QX404);
             click(dialog, IDC_L_BAND);
             type(dialog, IDC_NAME, QStringLiteral("Hub A"));
             set_address(dialog, IDC_DECLARE_ADDRESS, 0x0A000005);
             grab(dialog, "manager_create_modem_router_filled");
             click(dialog, IDOK);
         });
    run(create_modem_router);
    EXPECT_EQ(networks, (QStringList{QStringLiteral("1:M"), QStringLiteral("7:M&C")}));
    EXPECT_EQ(refusal, QStringLiteral("You must enter a valid IP Address!"));

    // Registered after the first command has finished; the same name field id, 1405, serves in
    // both dialogs.
    when([] { return modal(QStringLiteral("Create MOKA")) != nullptr; },
         [&] {
             QWidget* dialog = modal(QStringLiteral("Create MOKA"));
             type(dialog, IDC_NAME, QStringLiteral("Truck 12"));
             set_address(dialog, IDC_MOKA_ADDRESS, 0x0A090806);
             if (auto* combo = control<QComboBox>(dialog, IDC_MOKA_NETWORK))
                 combo->setCurrentIndex(1);
             grab(dialog, "manager_create_moka");
             click(dialog, IDOK);
         });
    run(create_moka);
    EXPECT_EQ(manager->creations, (std::vector<fake_manager::created>{{'6', 0x0A000005, 0, 7, u"Hub A"},
                                                                      {0, 0x0A090806, 0, 7, u"Truck 12"}}));
}

} // namespace
