// The plug-in's name dialog and the site's General page drawn by the Qt backend offscreen, each saved as
// PNG: "Create Site" typed and confirmed from the network's menu, and the page with a dynamic position, its
// latitude refused under the field.
#include "../network_fakes.h"

#include <panekit/testing/sheet.h>
#include <krx/qt/testing/qt_test.h>
#include <win/prsht.h>
#include <win/winuser.h>
#include <krx/testing/build_file.h>

#include <QApplication>
#include <QCheckBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

using namespace network_testing;
using krx::qt::testing::app;
using krx::qt::testing::control;
using krx::qt::testing::find;
using krx::qt::testing::when;

// These ids are how control() finds the fields in the plug-in's dialogs, so they have to match the
// ids the plug-in uses.
constexpr int IDC_NAME = 201, IDC_SITE_LATITUDE = 202, IDC_SITE_LONGITUDE = 203, IDC_SITE_DYNAMIC = 204,
              IDC_SITE_GPS_NAME = 205, IDC_SITE_GPS_CHOOSE = 206, IDC_SITE_HEADING = 207, IDC_SITE_ICON = 208;

class network_console_widgets : public ::testing::Test {
protected:
    void SetUp() override {
        // The Qt application has to exist before any widget is made, so this comes before
        // everything else.
        app();
        ASSERT_NE(plugin().module, nullptr) << KRX_NETWORK_CONSOLE;
    }
};

TEST_F(network_console_widgets, create_site_takes_the_typed_name) {
    auto network = make_object<fake_network>();
    part p(plugin(), CLSID_Network, static_cast<INetwork*>(network.get()));
    ASSERT_EQ(p.made, S_OK);
    QString preset;
    std::string grab;
    // Registered before the command, because ExecuteCommand does not return until its dialog is
    // closed. The first function looks for the dialog and gives null until it is shown; the second
    // then acts as the user.
    when(
        [] {
            QWidget* shown = QApplication::activeModalWidget();
            return shown && shown->windowTitle() == QStringLiteral("Create Site") ? shown : nullptr;
        },
        [&](QWidget* dialog) {
            auto* edit = control<QLineEdit>(dialog, IDC_NAME);
            // What is seen is stored and compared after the command has returned, when the dialog
            // is gone.
            preset = edit->text();
            edit->setText(QStringLiteral("Harbour"));
            // Saved before the click on OK, while the dialog still shows the typed name.
            grab = krx::qt::testing::save_grab(dialog, "create_site");
            QTest::mouseClick(control<QPushButton>(dialog, IDOK), Qt::LeftButton);
        });
    // Kind 0 with no owner window and no array behind the count: the create command must manage
    // without looking at the selection.
    MENUCONTEXT context{0, nullptr, 1, nullptr};
    EXPECT_EQ(p.as<ui::IMenu2>()->ExecuteCommand(&context, 1), S_OK);
    EXPECT_EQ(preset, QStringLiteral("unnamed"));
    EXPECT_EQ(network->sites_created, std::vector<std::u16string>{u"Harbour"});
    // The file is loaded back, so this fails if the picture was not written or cannot be read as
    // an image.
    EXPECT_FALSE(QImage(QString::fromStdString(grab)).isNull());
}

TEST_F(network_console_widgets, the_general_page_shows_the_position_and_refuses_a_latitude_without_letter) {
    auto site = make_object<fake_site>();
    site->name = u"Mobile 7";
    // Latitude, longitude and heading in millionths of a degree; the page must show them rounded
    // to one decimal, so -33'856'000 appears as 33.9°S.
    site->place(-33'856'000, 151'215'000, 90'000'000);
    // Having a dynamic position is what must tick the check box and enable the source's name field
    // and its choose button.
    site->dynamic = make_object<fake_dynamic_position>();
    part p(plugin(), CLSID_Site, static_cast<ISite*>(site.get()));
    ASSERT_EQ(p.made, S_OK);
    com_ptr<ui::IObjectProperties> properties;
    ASSERT_EQ(p.as<ui::ICreateObjectProperties>()->CreateObjectProperties(nullptr, nullptr, properties.put()),
              S_OK);
    ASSERT_EQ(properties->Revert(), S_OK);
    // The flags start as false and the texts empty, so if the handler never runs, the checks after
    // the sheet fail and do not pass by accident.
    struct {
        QString latitude, longitude, heading;
        bool dynamic = false, source_enabled = false;
        bool stayed = false;
        QSize icon;
        std::string grab, refused_grab;
    } seen;
    when(
        [] {
            QWidget* modal = QApplication::activeModalWidget();
            // Other modal windows are passed over by their object name. The cast gives both return
            // statements the type QWidget*, which the lambda needs to deduce its result.
            if (!modal || modal->objectName() != QStringLiteral("sheet"))
                return static_cast<QWidget*>(nullptr);
            auto* tabs = find<QTabWidget>(QStringLiteral("tabs"), modal);
            QWidget* page = tabs ? tabs->widget(0) : nullptr;
            // The sheet alone is not enough: the handler has to wait until the first tab's page
            // holds its latitude field, or the lookups in it would find nothing.
            return page && control<QLineEdit>(page, IDC_SITE_LATITUDE) ? page : nullptr;
        },
        [&](QWidget* page) {
            QWidget* sheet = QApplication::activeModalWidget();
            seen.latitude = control<QLineEdit>(page, IDC_SITE_LATITUDE)->text();
            seen.longitude = control<QLineEdit>(page, IDC_SITE_LONGITUDE)->text();
            seen.heading = control<QLineEdit>(page, IDC_SITE_HEADING)->text();
            seen.dynamic = control<QCheckBox>(page, IDC_SITE_DYNAMIC)->isChecked();
            seen.source_enabled = control<QWidget>(page, IDC_SITE_GPS_NAME)->isEnabled() &&
                                  control<QWidget>(page, IDC_SITE_GPS_CHOOSE)->isEnabled();
            seen.icon = control<QLabel>(page, IDC_SITE_ICON)->pixmap().size();
            seen.grab = krx::qt::testing::save_grab(sheet, "site_general");
            // A latitude without its letter keeps the sheet open on the page.
            auto* latitude = control<QLineEdit>(page, IDC_SITE_LATITUDE);
            latitude->setFocus();
            // End and Backspace remove the last character, turning 33.9°S into 33.9°, a good
            // number without its letter.
            QTest::keyClick(latitude, Qt::Key_End);
            QTest::keyClick(latitude, Qt::Key_Backspace);
            QTest::mouseClick(find<QPushButton>(QStringLiteral("ok"), sheet), Qt::LeftButton);
            // Read straight after the click on OK: the sheet must still be the active modal
            // window, since the page refused the field.
            seen.stayed = QApplication::activeModalWidget() == sheet;
            seen.refused_grab = krx::qt::testing::save_grab(sheet, "site_general_refused");
            // Cancel is needed to end the modal sheet; until it closes, show_sheet does not return
            // and the checks below are not reached.
            QTest::mouseClick(find<QPushButton>(QStringLiteral("cancel"), sheet), Qt::LeftButton);
        });
    // Blocks while the sheet is open; the handler registered above runs during this call and fills
    // seen.
    panekit::testing::show_sheet(properties.get(), 1, u"Mobile 7");
    EXPECT_EQ(seen.latitude, QString::fromUtf8("33.9°S"));
    EXPECT_EQ(seen.longitude, QString::fromUtf8("151.2°E"));
    EXPECT_EQ(seen.heading, QString::fromUtf8("90.0°"));
    EXPECT_TRUE(seen.dynamic);
    EXPECT_TRUE(seen.source_enabled);
    EXPECT_TRUE(seen.stayed) << "the sheet stays on a field that does not read";
    EXPECT_EQ(seen.icon, QSize(32, 32)) << "the site icon, 102";
    EXPECT_FALSE(QImage(QString::fromStdString(seen.grab)).isNull());
    EXPECT_FALSE(QImage(QString::fromStdString(seen.refused_grab)).isNull());
    // Covers both ways out: neither the refused OK nor the Cancel after it may write the position,
    // although the longitude and heading were readable.
    EXPECT_EQ(site->position_writes, 0) << "cancelled: nothing written";
}

} // namespace
