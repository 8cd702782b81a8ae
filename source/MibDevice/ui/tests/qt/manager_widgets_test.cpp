// The manager's "New Snmp Modem" dialog and its "General" page drawn by the Qt backend offscreen, each
// saved as PNG, the user's part played on the widgets.
#include "../plugin_fakes.h"

#include <panekit/testing/sheet.h>
#include <MibDevice/mib_device_naming.h>
#include <krx/qt/testing/qt_test.h>
#include <win/prsht.h>
#include <krx/testing/build_file.h>

#include <QApplication>
#include <QComboBox>
#include <QImage>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

using namespace qx520l_ui_testing;
using krx::qt::testing::app;
using krx::qt::testing::control;
using krx::qt::testing::find;
using krx::qt::testing::when;

// Drives the manager's user interface from both ends: a fake manager sits behind the part made
// from the loaded plugin, and the widgets are worked as a user would work them. Each test
// registers its action with when() before the call that opens the modal window, because that call
// returns only after the window has closed. The action copies what it sees into a local record,
// makes its edits and clicks ok last; the assertions then run on that record and on what the fake
// has logged.
constexpr GUID manager_class = CLSID_MibDeviceManager;
constexpr int IDC_UNIT_TYPE = 216, IDC_MODEM_ADDRESS = 201, IDC_STATUS_POLL_INTERVAL = 206,
              IDC_GUARDBAND = 213;

QWidget* new_modem_dialog() {
    QWidget* modal = QApplication::activeModalWidget();
    return modal && control<QComboBox>(modal, IDC_UNIT_TYPE) ? modal : nullptr;
}

// Null until the first tab of the open sheet holds the guardband field, so an action waiting on it
// does not start on another modal window.
QWidget* general_page() {
    QWidget* modal = QApplication::activeModalWidget();
    if (!modal || modal->objectName() != QStringLiteral("sheet"))
        return nullptr;
    auto* tabs = find<QTabWidget>(QStringLiteral("tabs"), modal);
    QWidget* page = tabs ? tabs->widget(0) : nullptr;
    return page && control<QLineEdit>(page, IDC_GUARDBAND) ? page : nullptr;
}

class qx520l_ui_widgets : public ::testing::Test {
protected:
    // The assertions are fatal on purpose of order: googletest skips the test body after a fatal
    // failure in SetUp, so no test runs with manager_part unmade.
    void SetUp() override {
        app();
        ASSERT_NE(plugin::get().module, nullptr) << KRX_QX520L_UI;
        ASSERT_EQ(manager_part.make(class_row(manager_class).instance_ui,
                                    static_cast<ISnmpManager*>(manager.get())),
                  S_OK);
    }

    // Declared before manager_part and so destroyed after it, since members go in reverse order.
    com_ptr<fake_manager> manager = make_object<fake_manager>();
    part manager_part;
};

TEST_F(qx520l_ui_widgets, new_snmp_modem_in_table_order_and_declared_as_chosen) {
    struct {
        QStringList items;
        int chosen = -1;
        QString caption;
        std::string grab;
    } seen;
    when(new_modem_dialog, [&](QWidget* dialog) {
        auto* list = control<QComboBox>(dialog, IDC_UNIT_TYPE);
        for (int i = 0; i < list->count(); ++i)
            seen.items << list->itemText(i);
        seen.chosen = list->currentIndex();
        seen.caption = dialog->windowTitle();
        seen.grab = krx::qt::testing::save_grab(dialog, "new_snmp_modem");
        // Index 6 is QX410I and is logged as type 7, one more than its place in the list.
        list->setCurrentIndex(6);
        QWidget* address = control<QWidget>(dialog, IDC_MODEM_ADDRESS);
        const char* octets[] = {"10", "1", "2", "3"};
        for (int i = 0; i < 4; ++i) {
            auto* octet = find<QLineEdit>(QStringLiteral("octet%1").arg(i), address);
            octet->setFocus();
            QTest::keyClicks(octet, QString::fromLatin1(octets[i]));
        }
        QTest::mouseClick(control<QPushButton>(dialog, IDOK), Qt::LeftButton);
    });
    MENUCONTEXT context{0, nullptr, 1, nullptr};
    EXPECT_EQ(manager_part.as<ui::IMenu2>()->ExecuteCommand(&context, 0), S_OK);
    EXPECT_EQ(seen.items,
              (QStringList{QStringLiteral("QX520"), QStringLiteral("QX520L"), QStringLiteral("RT3180"),
                           QStringLiteral("QX530"), QStringLiteral("RT3180A"), QStringLiteral("QX410L"),
                           QStringLiteral("QX410I")}));
    EXPECT_EQ(seen.chosen, 1);
    EXPECT_EQ(seen.caption, QStringLiteral("New Snmp Modem"));
    EXPECT_FALSE(QImage(QString::fromStdString(seen.grab)).isNull());
    // The whole log is compared, so an extra call, or Save ahead of DeclareModem, fails too.
    EXPECT_EQ(*manager->log, (call_log{"DeclareModem 7 167838211 0", "Save"}));
}

TEST_F(qx520l_ui_widgets, general_page_shows_and_takes_the_settings) {
    com_ptr<ui::IObjectProperties> p;
    ASSERT_EQ(
        manager_part.as<ui::ICreateObjectProperties>()->CreateObjectProperties(nullptr, nullptr, p.put()),
        S_OK);
    ASSERT_EQ(p->Revert(), S_OK);
    struct {
        QString interval, guardband;
        std::string grab;
    } seen;
    when(general_page, [&](QWidget* page) {
        seen.interval = control<QLineEdit>(page, IDC_STATUS_POLL_INTERVAL)->text();
        seen.guardband = control<QLineEdit>(page, IDC_GUARDBAND)->text();
        seen.grab = krx::qt::testing::save_grab(QApplication::activeModalWidget(), "manager_general");
        auto* interval = control<QLineEdit>(page, IDC_STATUS_POLL_INTERVAL);
        // Without the selection the typed text would be added to the "60s" already there.
        interval->selectAll();
        // A fraction and a space before the unit: 45 is expected below, so the fraction is cut off
        // and not rounded up to 46.
        QTest::keyClicks(interval, QStringLiteral("45.9 s"));
        QTest::mouseClick(find<QPushButton>(QStringLiteral("ok"), QApplication::activeModalWidget()),
                          Qt::LeftButton);
    });
    EXPECT_EQ(panekit::testing::show_sheet(p.get(), 1, u"Snmp Modem Manager"), 1);
    EXPECT_EQ(seen.interval, QStringLiteral("60s"));
    EXPECT_EQ(seen.guardband, QStringLiteral("10%"));
    EXPECT_FALSE(QImage(QString::fromStdString(seen.grab)).isNull());
    // The ok button leaves the change pending: the object is still dirty here, and a single write
    // is counted after Apply. The untouched guardband goes along in the same record as 10.
    ASSERT_EQ(p->IsDirty(), S_OK);
    ASSERT_EQ(p->Apply(), S_OK);
    ASSERT_EQ(manager->written.size(), 1u);
    EXPECT_EQ(manager->written[0].StatusPollInterval, 45);
    EXPECT_EQ(manager->written[0].Guardband, 10);
}

} // namespace
