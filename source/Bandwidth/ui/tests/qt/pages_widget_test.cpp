// The plug-in's sheets drawn by the Qt backend offscreen, each saved as PNG: "Create Satellite" with the
// defaults, "Create Pool" at its preset, the up-converter's page on its L-band row and the satellite's
// Transponders page, the user's part played on the widgets.
#include "../ui_fakes.h"

#include <bandwidth/class_ids.h>
#include <panekit/testing/sheet.h>
#include <krx/testing/build_file.h>

#include <krx/qt/testing/qt_test.h>
#include <win/prsht.h>

#include <QApplication>
#include <QCheckBox>
#include <QImage>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

using namespace bandwidth_console_testing;
using krx::qt::testing::app;
using krx::qt::testing::control;
using krx::qt::testing::find;
using krx::qt::testing::when;
namespace ids = bandwidth::class_ids;

// Gives the active modal widget only if its object name is "sheet", and null when nothing modal is
// up or another dialog is. The wait conditions call it again and again, so null is the ordinary
// answer until the sheet opens.
QWidget* sheet_shown() {
    QWidget* modal = QApplication::activeModalWidget();
    return modal && modal->objectName() == QStringLiteral("sheet") ? modal : nullptr;
}

// The sheet's first page, once it is made.
QWidget* first_page(QWidget* sheet) {
    // Null comes back both when the tab widget is not found and when it has no page yet, since
    // widget(0) of an empty QTabWidget is null. The conditions test for it before they look up a
    // control.
    auto* tabs = find<QTabWidget>(QStringLiteral("tabs"), sheet);
    return tabs ? tabs->widget(0) : nullptr;
}

// Stores the new part in kept before the command runs, so the fixture frees it whatever the
// command answers. A second call in one test would overwrite the pointer, so each test makes one
// part at most. The commands used here open a modal sheet: the call returns once that sheet is
// closed, and what closes it has to be registered beforehand.
HRESULT run(IUnknown* object, const CLSID& clsid, UINT offset, part*& kept) {
    kept = new part(clsid, object);
    // EXPECT rather than ASSERT, because a fatal assertion can only stand in a function returning
    // void.
    EXPECT_EQ(kept->made, S_OK);
    MENUCONTEXT context{0, nullptr, 1, nullptr};
    return kept->as<ui::IMenu2>()->ExecuteCommand(&context, offset);
}

// Keeps the part beyond the test body, so it is deleted after the body's own pointers, such as the
// properties object, have been released.
class bandwidth_console_sheets : public ::testing::Test {
protected:
    // A failed ASSERT here skips the test body, while TearDown still runs and then deletes a null
    // pointer, which does nothing.
    void SetUp() override {
        app();
        ASSERT_NE(plugin::get().module, nullptr) << KRX_BANDWIDTH_CONSOLE;
    }
    void TearDown() override { delete ui_part; }

    part* ui_part = nullptr;
};

TEST_F(bandwidth_console_sheets, create_satellite_shows_the_defaults) {
    auto manager = make_object<fake_links>();
    // The texts are copied out while the sheet is open; by the time the expectations run, its
    // widgets are closed.
    struct {
        QString name, centre, translation, latitude;
        std::string grab;
    } seen;
    // Registered before run(), which blocks in the modal sheet. The condition also waits for one
    // control of the page, so the action does not start on a page still being filled.
    when(
        [] {
            return sheet_shown() && first_page(sheet_shown()) &&
                   control<QLineEdit>(first_page(sheet_shown()), 201);
        },
        [&] {
            QWidget* sheet = sheet_shown();
            QWidget* page = first_page(sheet);
            seen.name = control<QLineEdit>(page, 201)->text();
            seen.centre = control<QLineEdit>(page, 206)->text();
            seen.translation = control<QLineEdit>(page, 211)->text();
            seen.latitude = control<QLineEdit>(page, 204)->text();
            seen.grab = krx::qt::testing::save_grab(sheet, "create_satellite");
            // OK ends the modal loop and lets run() return, so everything to be read from the page
            // is read above it.
            QTest::mouseClick(find<QPushButton>(QStringLiteral("ok"), sheet), Qt::LeftButton);
        });
    EXPECT_EQ(run(static_cast<IBandwidthManager*>(manager.get()), ids::manager, 0, ui_part), S_OK);
    EXPECT_EQ(seen.name, QStringLiteral("unnamed"));
    EXPECT_EQ(seen.centre, QStringLiteral("14.25GHz"));
    EXPECT_EQ(seen.translation, QStringLiteral("2.3GHz"));
    EXPECT_EQ(seen.latitude, QStringLiteral("0:0'0\""));
    EXPECT_FALSE(QImage(QString::fromStdString(seen.grab)).isNull());
    ASSERT_EQ(manager->created.size(), 1u);
    // The centre shown as "14.25GHz" comes back as hertz: 14.25 * 10^9 = 14250000000.
    EXPECT_EQ(manager->created[0].TxRfCenter, 14250000000);
}

TEST_F(bandwidth_console_sheets, create_pool_at_its_preset_and_moved_by_the_user) {
    auto transponder = make_object<fake_transponder>();
    struct {
        QString centre, bandwidth;
        std::string grab;
    } seen;
    when(
        [] {
            return sheet_shown() && first_page(sheet_shown()) &&
                   control<QLineEdit>(first_page(sheet_shown()), 206);
        },
        [&] {
            QWidget* sheet = sheet_shown();
            QWidget* page = first_page(sheet);
            seen.centre = control<QLineEdit>(page, 206)->text();
            seen.bandwidth = control<QLineEdit>(page, 210)->text();
            seen.grab = krx::qt::testing::save_grab(sheet, "create_pool");
            auto* centre = control<QLineEdit>(page, 206);
            // Cleared first, because keyClicks adds to the text in the field: "12.5GHz" would
            // otherwise be typed into the preset "0Hz".
            centre->clear();
            QTest::keyClicks(centre, QStringLiteral("12.5GHz"));
            QTest::mouseClick(find<QPushButton>(QStringLiteral("ok"), sheet), Qt::LeftButton);
        });
    EXPECT_EQ(run(static_cast<ITransponder*>(transponder.get()), ids::transponder, 0, ui_part), S_OK);
    EXPECT_EQ(seen.centre, QStringLiteral("0Hz"));
    EXPECT_EQ(seen.bandwidth, QStringLiteral("1MHz"));
    EXPECT_FALSE(QImage(QString::fromStdString(seen.grab)).isNull());
    ASSERT_EQ(transponder->created_pools.size(), 1u);
    // The pool is written as edges, not as centre and width: 12.5 GHz with the preset 1 MHz gives
    // 12500000000 - 500000 and 12500000000 + 500000.
    EXPECT_EQ(transponder->created_pools[0].Base, 12499500000);
    EXPECT_EQ(transponder->created_pools[0].Top, 12500500000);
}

TEST_F(bandwidth_console_sheets, up_converter_page_on_its_l_band_row) {
    auto converters = make_object<fake_converters>();
    // Made by hand instead of through run(), since the test needs the properties object itself, to
    // show it and later to apply it.
    ui_part = new part(ids::up_converter, static_cast<IUpConverter*>(converters.get()));
    ASSERT_EQ(ui_part->made, S_OK);
    com_ptr<ui::IObjectProperties> p;
    ASSERT_EQ(ui_part->as<ui::ICreateObjectProperties>()->CreateObjectProperties(nullptr, nullptr, p.put()),
              S_OK);
    ASSERT_EQ(p->Revert(), S_OK);
    // The flags start at the opposite of what is expected, so the test fails if the action did not
    // run.
    struct {
        QString oscillator, rf_after;
        bool oscillator_enabled = false, custom_enabled = true, custom_checked = false;
        std::string grab;
    } seen;
    when(
        [] {
            return sheet_shown() && first_page(sheet_shown()) &&
                   control<QLineEdit>(first_page(sheet_shown()), 1009);
        },
        [&] {
            QWidget* sheet = sheet_shown();
            QWidget* page = first_page(sheet);
            seen.oscillator = control<QLineEdit>(page, 1009)->text();
            seen.oscillator_enabled = control<QLineEdit>(page, 1009)->isEnabled();
            seen.custom_enabled = control<QLineEdit>(page, 216)->isEnabled();
            seen.grab = krx::qt::testing::save_grab(sheet, "up_converter_general");
            // The order matters: the enabled states and the picture above belong to the untouched
            // page, while field 216 and box 218 are read after this click has changed them.
            QTest::mouseClick(control<QCheckBox>(page, 221), Qt::LeftButton);
            seen.rf_after = control<QLineEdit>(page, 216)->text();
            seen.custom_checked = control<QCheckBox>(page, 218)->isChecked();
            QTest::mouseClick(find<QPushButton>(QStringLiteral("ok"), sheet), Qt::LeftButton);
        });
    EXPECT_EQ(panekit::testing::show_sheet(p.get(), 1, u"Up Converter"), 1);
    EXPECT_EQ(seen.oscillator, QStringLiteral("13.05GHz"));
    EXPECT_TRUE(seen.oscillator_enabled);
    EXPECT_FALSE(seen.custom_enabled);
    EXPECT_EQ(seen.rf_after, QStringLiteral("11.85GHz"));
    EXPECT_TRUE(seen.custom_checked);
    EXPECT_FALSE(QImage(QString::fromStdString(seen.grab)).isNull());
    // OK on the sheet leaves the edits in the properties object, which is now dirty; the converter
    // is written by Apply, once.
    ASSERT_EQ(p->IsDirty(), S_OK);
    ASSERT_EQ(p->Apply(), S_OK);
    ASSERT_EQ(converters->up_written.size(), 1u);
    EXPECT_EQ(converters->up_written[0].RfReference, 11850000000);
    EXPECT_EQ(converters->up_written[0].Inversion, 1);
}

TEST_F(bandwidth_console_sheets, satellite_sheet_lists_its_transponders) {
    auto satellite = make_object<fake_satellite>();
    // Two transponders 36 MHz wide, the first from 11.7 to 11.736 GHz and the second from 11.74 to
    // 11.776 GHz.
    for (auto [name, base] :
         {std::pair{u"Transponder 1A", 11700000000}, std::pair{u"Transponder 2B", 11740000000}}) {
        auto t = make_object<fake_transponder>();
        t->name = name;
        t->range = {base, base + 36000000};
        t->gain_attenuation = -1250;
        satellite->transponders.push_back(t);
    }
    ui_part = new part(ids::satellite, static_cast<ISatellite*>(satellite.get()));
    ASSERT_EQ(ui_part->made, S_OK);
    com_ptr<ui::IObjectProperties> p;
    ASSERT_EQ(ui_part->as<ui::ICreateObjectProperties>()->CreateObjectProperties(nullptr, nullptr, p.put()),
              S_OK);
    ASSERT_EQ(p->Revert(), S_OK);
    std::string grab;
    when(
        [] {
            auto* tabs = sheet_shown() ? find<QTabWidget>(QStringLiteral("tabs"), sheet_shown()) : nullptr;
            return tabs && tabs->count() == 2;
        },
        [&] {
            QWidget* sheet = sheet_shown();
            auto* tabs = find<QTabWidget>(QStringLiteral("tabs"), sheet);
            tabs->setCurrentIndex(1);
            // A second wait, nested because the Transponders page is looked at only after the
            // switch to it. Its action runs when the outer one may have returned, so it finds the
            // sheet again instead of using the outer locals; grab belongs to the test body and
            // lives until show_sheet returns.
            when(
                [] {
                    return sheet_shown() &&
                           control(find<QTabWidget>(QStringLiteral("tabs"), sheet_shown())->widget(1), 213);
                },
                [&] {
                    QWidget* shown = sheet_shown();
                    grab = krx::qt::testing::save_grab(shown, "satellite_transponders");
                    QTest::mouseClick(find<QPushButton>(QStringLiteral("cancel"), shown), Qt::LeftButton);
                });
        });
    panekit::testing::show_sheet(p.get(), 2, u"Sat 1");
    EXPECT_FALSE(QImage(QString::fromStdString(grab)).isNull());
}

} // namespace
