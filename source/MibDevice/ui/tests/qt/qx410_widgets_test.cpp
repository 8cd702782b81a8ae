// The QX410L's and QX410I's parameter views (unit, modulator, demodulator) and their three kinds of
// "General" page drawn by the Qt backend offscreen, each saved as PNG: the real parameter view over each
// configuration with its groups and rows; the unit's page without "Enable Radio Devices", the modulator's
// with its allocation flags greyed, the demodulator's with "Mask Unlock Alarm".
#include "../qx410_fakes.h"
#include "qx410/qx410_ui.h"

#include <mibdevice/class_ids.h>
#include <krx-ctrls/testing/fake_ui.h>
#include <krx/qt/testing/qt_test.h>
#include <krx/qt/window.h>
#include <panekit/panekit.h>
#include <panekit/testing/sheet.h>
#include <krx-ctrls/testing/parameter_view.h>
#include <win/prsht.h>
#include <krx/testing/build_file.h>

#include <QApplication>
#include <QCheckBox>
#include <QImage>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

using namespace qx520l_ui_testing;
using krx::qt::testing::app;
using krx::qt::testing::control;
using krx::qt::testing::find;
using krx::qt::testing::when;

// Checks the QX410 screens against fake devices in two ways. The first test puts a real parameter
// view over each configuration and reads group titles, row counts and one formatted value from the
// widget's model; this function gets from the window handle that the view returns to that widget,
// and gives null if no widget has the handle or it is of another class. The second test opens each
// property sheet through show_page, which waits for the page, lets the test look at it and
// cancels. Each window is also saved as a picture that must load again.
krx_ctrls::qt::parameter_view_widget* view_widget_of(HWND window) {
    for (QWidget* widget : QApplication::allWidgets())
        if (krx::qt::window_of(widget) == window)
            return dynamic_cast<krx_ctrls::qt::parameter_view_widget*>(widget);
    return nullptr;
}

// The three fakes are filled first and then shown in turn by one loop. Of the values set, only the
// one named in each case is compared as text; for the others the test checks no more than that
// their rows are counted.
TEST(qx410_widgets, parameter_views_of_the_three_kinds_show_their_groups) {
    app();
    krx_ctrls::qt::install_view_windows();
    ASSERT_EQ(InitPanekit(), S_OK);
    auto unit = make_object<fake_qx410l_unit>();
    std::memcpy(unit->variables.circuitId, "LINK-1", 6);
    std::memcpy(unit->variables.firmwareRevision, "2.1.7", 5);
    unit->variables.unitTemperature = 35;
    unit->variables.unitIPAddress.Address = 0x0A010203;
    unit->variables.qx410LSystemTestMode = 1;
    auto modulator = make_object<fake_qx410l_modulator>();
    modulator->variables.txFrequency = 70000000;
    modulator->variables.txDataRate = 2048000;
    // Held in tenths: -125 is shown as "-12.5dBm", as the demodulator's 85 below is shown as
    // "8.5dB".
    modulator->variables.txPowerLevel = -125;
    modulator->variables.txCarrierState = 1;
    auto demodulator = make_object<fake_qx410i_demodulator>();
    demodulator->variables.rxFrequency = 1250000000;
    demodulator->variables.rxEbNo = 85;
    demodulator->variables.rxSignalLevel = -45;
    demodulator->variables.rxAlarm = 1;

    // One entry for each view. groups and rows run in parallel, one row count for each title, so
    // an entry added to one needs its partner in the other. The make functions capture the fakes
    // by reference, so the fakes must outlive the loop.
    const struct {
        const char* grab;
        std::function<HRESULT(ui::config::IConfiguration**)> make;
        std::vector<std::string> groups;
        std::vector<int> rows;
        int group, row;
        const char* text; // the value shown at (group, row)
    } cases[] = {
        {"qx410l_unit_parameters",
         [&](ui::config::IConfiguration** c) {
             // The cast names the interface, and with it the overload of create_configuration that
             // is called; the fake's own type is not passed.
             return qx520l_ui::qx410::create_configuration(static_cast<IQx410LUnit*>(unit.get()), c);
         },
         {"System Information", "Modem Parameters", "Interface Parameters", "Utility Parameters",
          "Configuration Parameters", "Unit Alarm"},
         {12, 8, 5, 1, 2, 1},
         0,
         6,
         "35c"},
        {"qx410l_modulator_parameters",
         [&](ui::config::IConfiguration** c) {
             return qx520l_ui::qx410::create_configuration(static_cast<IQx410LModulator*>(modulator.get()),
                                                           c);
         },
         {"Basic Parameters", "Link Parameters", "Alarms"},
         {5, 7, 1},
         1,
         2,
         "-12.5dBm"},
        {"qx410i_demodulator_parameters",
         [&](ui::config::IConfiguration** c) {
             return qx520l_ui::qx410::create_configuration(
                 static_cast<IQx410IDemodulator*>(demodulator.get()), c);
         },
         {"Basic Parameters", "Link Parameters", "Alarms", "Status"},
         {4, 7, 1, 2},
         3,
         0,
         "8.5dB"},
    };
    for (const auto& c : cases) {
        // Names the case in the failure message, as the assertions below are shared by all three.
        SCOPED_TRACE(c.grab);
        com_ptr<ui::config::IConfiguration> config;
        ASSERT_EQ(c.make(config.put()), S_OK);
        CComObject<krx_ctrls::CParameterView>* made = nullptr;
        ASSERT_EQ(CComObject<krx_ctrls::CParameterView>::CreateInstance(&made), S_OK);
        // ATL's CreateInstance hands back an object with a reference count of zero, so it is put
        // in a com_ptr at once, before any call that might take and release a reference.
        com_ptr<krx_ctrls::CParameterView> view(made);
        ASSERT_EQ(view->SetConfiguration(config.get()), S_OK);
        auto site = krx_ctrls_testing::fake_site::make();
        const RECT place{0, 0, 460, 640};
        HWND window = nullptr;
        ASSERT_EQ(view->Create(site->GetUnknown(), nullptr, &place, &window), S_OK);
        // A QPointer turns null by itself if the widget is deleted, where a plain pointer would
        // dangle.
        QPointer<krx_ctrls::qt::parameter_view_widget> widget = view_widget_of(window);
        ASSERT_NE(widget, nullptr);
        widget->show();
        // Showing is finished by the event loop, so events are processed until the widget reports
        // itself visible.
        ASSERT_TRUE(krx::qt::testing::process_until([&] { return widget->isVisible(); }));
        const QAbstractItemModel& model = *widget->model();
        // Fatal, because the loop below uses the model's row number as an index into groups and
        // rows.
        ASSERT_EQ(model.rowCount(), static_cast<int>(c.groups.size()));
        for (int g = 0; g < model.rowCount(); ++g) {
            EXPECT_EQ(model.index(g, 0).data().toString().toStdString(), c.groups[g]);
            EXPECT_EQ(model.rowCount(model.index(g, 0)), c.rows[g]) << c.groups[g];
        }
        // Column 0 holds the name and column 1 the value. For the unit, group 0 and row 6 give the
        // temperature, 35 shown as "35c".
        EXPECT_EQ(model.index(c.row, 1, model.index(c.group, 0)).data().toString().toStdString(), c.text);
        const std::string grab = krx::qt::testing::save_grab(widget, c.grab);
        EXPECT_FALSE(QImage(QString::fromStdString(grab)).isNull());
        // Closed by hand while the site and the configuration are still held, so each case starts
        // without the last one's window.
        ASSERT_EQ(view->Destroy(), S_OK);
    }
}

// The sheet of properties shown modally; see runs on its first page once control id is there.
void show_page(ui::IObjectProperties* properties, int id, const std::function<void(QWidget*)>& see) {
    // Registered before show_sheet, which blocks until the sheet is closed. The condition gives
    // null while the sheet, its first tab or the control is not there yet.
    when(
        [id] {
            QWidget* modal = QApplication::activeModalWidget();
            if (!modal || modal->objectName() != QStringLiteral("sheet"))
                return static_cast<QWidget*>(nullptr);
            auto* tabs = find<QTabWidget>(QStringLiteral("tabs"), modal);
            QWidget* page = tabs ? tabs->widget(0) : nullptr;
            return page && control<QWidget>(page, id) ? page : nullptr;
        },
        [see](QWidget* page) {
            see(page);
            QTest::mouseClick(find<QPushButton>(QStringLiteral("cancel"), QApplication::activeModalWidget()),
                              Qt::LeftButton);
        });
    panekit::testing::show_sheet(properties, 1, u"Properties");
}

// Creates the object and calls Revert before anything shows it, the same order for all three
// kinds.
com_ptr<ui::IObjectProperties> properties_of(part& p) {
    com_ptr<ui::IObjectProperties> made;
    EXPECT_EQ(p.as<ui::ICreateObjectProperties>()->CreateObjectProperties(nullptr, nullptr, made.put()),
              S_OK);
    EXPECT_EQ(made->Revert(), S_OK);
    return made;
}

// Takes the QX410I modulator and the QX410L demodulator, the reverse of the views' test, so that
// between them the two tests meet both models of each.
TEST(qx410_widgets, general_pages_of_the_three_kinds) {
    app();
    ASSERT_NE(plugin::get().module, nullptr) << KRX_QX520L_UI;
    ASSERT_EQ(InitPanekit(), S_OK);
    const GUID unit_class = mibdevice::CLSID_Qx410LUnit;
    const GUID modulator_class = mibdevice::CLSID_Qx410IModulator;
    const GUID demodulator_class = mibdevice::CLSID_Qx410LDemodulator;

    auto unit = make_object<fake_qx410l_unit>();
    part unit_part;
    ASSERT_EQ(unit_part.make(class_row(unit_class).instance_ui, static_cast<IQx410LUnit*>(unit.get())), S_OK);
    struct {
        QString name;
        // Starts as true, the opposite of what is expected, so the test fails if the action never
        // runs. The flags and the check box below start the same way.
        bool radio_visible = true;
        std::string grab;
    } seen_unit;
    // The com_ptr from properties_of is a temporary that lives to the end of this statement, and
    // so for as long as the sheet is open.
    show_page(properties_of(unit_part).get(), 206, [&](QWidget* page) {
        seen_unit.name = control<QLineEdit>(page, 202)->text();
        // The control is looked up and then asked if it is visible: it exists on the page but is
        // hidden.
        seen_unit.radio_visible = control<QWidget>(page, 211)->isVisible();
        seen_unit.grab =
            krx::qt::testing::save_grab(QApplication::activeModalWidget(), "qx410l_unit_general");
    });
    // The name comes from the fake's own data, as this test sets none for the unit; the same goes
    // for "Rx1" below.
    EXPECT_EQ(seen_unit.name, QStringLiteral("Hub A"));
    EXPECT_FALSE(seen_unit.radio_visible);
    EXPECT_FALSE(QImage(QString::fromStdString(seen_unit.grab)).isNull());

    auto modulator = make_object<fake_qx410i_modulator>();
    modulator->name = u"Tx1";
    part modulator_part;
    ASSERT_EQ(modulator_part.make(class_row(modulator_class).instance_ui,
                                  static_cast<IQx410IModulator*>(modulator.get())),
              S_OK);
    struct {
        QString name;
        bool flags_enabled[2] = {true, true};
        std::string grab;
    } seen_modulator;
    // Waits for 205, the second of the two flags, and reads both while the page is still open.
    show_page(properties_of(modulator_part).get(), 205, [&](QWidget* page) {
        seen_modulator.name = control<QLineEdit>(page, 202)->text();
        seen_modulator.flags_enabled[0] = control<QWidget>(page, 204)->isEnabled();
        seen_modulator.flags_enabled[1] = control<QWidget>(page, 205)->isEnabled();
        seen_modulator.grab =
            krx::qt::testing::save_grab(QApplication::activeModalWidget(), "qx410i_modulator_general");
    });
    EXPECT_EQ(seen_modulator.name, QStringLiteral("Tx1"));
    EXPECT_FALSE(seen_modulator.flags_enabled[0]);
    EXPECT_FALSE(seen_modulator.flags_enabled[1]);
    EXPECT_FALSE(QImage(QString::fromStdString(seen_modulator.grab)).isNull());

    auto demodulator = make_object<fake_qx410l_demodulator>();
    demodulator->info.MaskUnlockAlarm = 1;
    part demodulator_part;
    ASSERT_EQ(demodulator_part.make(class_row(demodulator_class).instance_ui,
                                    static_cast<IQx410LDemodulator*>(demodulator.get())),
              S_OK);
    struct {
        QString name;
        bool checked = false;
        std::string grab;
    } seen_demodulator;
    show_page(properties_of(demodulator_part).get(), 212, [&](QWidget* page) {
        seen_demodulator.name = control<QLineEdit>(page, 202)->text();
        auto* box = control<QCheckBox>(page, 212);
        // A missing box counts as unchecked and fails the expectation below instead of ending the
        // program.
        seen_demodulator.checked = box && box->isChecked();
        seen_demodulator.grab =
            krx::qt::testing::save_grab(QApplication::activeModalWidget(), "qx410l_demodulator_general");
    });
    EXPECT_EQ(seen_demodulator.name, QStringLiteral("Rx1"));
    EXPECT_TRUE(seen_demodulator.checked);
    EXPECT_FALSE(QImage(QString::fromStdString(seen_demodulator.grab)).isNull());
    // Every sheet was cancelled, so no fake may have recorded a change of settings.
    EXPECT_TRUE(unit->settings.empty() && modulator->settings.empty() && demodulator->settings.empty());
}

} // namespace
