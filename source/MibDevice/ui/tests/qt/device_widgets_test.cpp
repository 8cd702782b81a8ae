// The parameter views of the QX520 family's and the RT3180's devices and their "General" pages drawn by
// the Qt backend offscreen, each saved as PNG: the real parameter view over each kind's configuration (its
// groups and row counts, a value of each), an RT3180 alarm row raised; the pages' controls as each kind
// has them.
#include "../device_fakes.h"
#include "qx520i/qx520i_ui.h"
#include "qx520l/device_uis.h"
#include "rt3180/rt3180_ui.h"

#include "devices/record_configuration.h"

#include <mibdevice/class_ids.h>
#include <krx-ctrls/testing/fake_ui.h>
#include <krx/qt/testing/qt_test.h>
#include <krx/qt/window.h>
#include <panekit/panekit.h>
#include <panekit/testing/sheet.h>
#include <krx-ctrls/testing/parameter_view.h>
#include <win/prsht.h>
#include <krx/testing/build_file.h>

#include <QAbstractButton>
#include <QApplication>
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
using qx520l_ui::devices::make_record_configuration;

// Finds the widget behind a window handle by comparing the handle of each live widget. The result
// is null if no widget has the handle, or if the one that has it is of another class, so callers
// must check it.
krx_ctrls::qt::parameter_view_widget* view_widget_of(HWND window) {
    for (QWidget* widget : QApplication::allWidgets())
        if (krx::qt::window_of(widget) == window)
            return dynamic_cast<krx_ctrls::qt::parameter_view_widget*>(widget);
    return nullptr;
}

// Builds a configuration over an in-process fake whose record holds the given variables. Events
// names the device's event interface, and is void for the two converters. The variables are set
// before the configuration is made, so it finds them whenever it reads.
template <class Model, class Fake, class Events>
com_ptr<ui::config::IConfiguration> configure(std::span<const qx520l_ui::devices::record_row> rows,
                                              const typename Fake::record& variables) {
    auto fake = make_object<Fake>();
    fake->variables = variables;
    auto made = make_record_configuration<Model, typename Fake::record, Events>(
        static_cast<Model*>(fake.get()), rows);
    return com_ptr<ui::config::IConfiguration>(made.get());
}

// What the view displayed, copied out so that it can be compared after the view is gone. titles
// and rows run in parallel: rows[i] is the number of rows under titles[i].
struct shown_view {
    std::vector<std::string> titles;
    std::vector<int> rows;
    std::string first_value; // the first group's first row's text
    std::string grab;
};

// The real parameter view over config, shown, read back and saved as name.
shown_view show(ui::config::IConfiguration* config, const char* name, int height) {
    shown_view shown;
    // CreateInstance returns an ATL object with a reference count of zero. The com_ptr below takes
    // the first reference, and releasing it is what ends the object.
    CComObject<krx_ctrls::CParameterView>* made = nullptr;
    EXPECT_EQ(CComObject<krx_ctrls::CParameterView>::CreateInstance(&made), S_OK);
    com_ptr<krx_ctrls::CParameterView> view(made);
    EXPECT_EQ(view->SetConfiguration(config), S_OK);
    auto site = krx_ctrls_testing::fake_site::make();
    const RECT place{0, 0, 460, height};
    HWND window = nullptr;
    EXPECT_EQ(view->Create(site->GetUnknown(), nullptr, &place, &window), S_OK);
    // A QPointer turns null by itself if the widget is deleted, where a plain pointer would
    // dangle.
    QPointer<krx_ctrls::qt::parameter_view_widget> widget = view_widget_of(window);
    if (!widget) {
        // Records the failure and returns what there is, so the test goes on to its next kind
        // instead of using a null widget.
        ADD_FAILURE() << "no view widget";
        return shown;
    }
    widget->show();
    // Showing takes effect through the event loop, so events are processed until the widget is
    // visible. Only then is there something to save.
    EXPECT_TRUE(krx::qt::testing::process_until([&] { return widget->isVisible(); }));
    const QAbstractItemModel& model = *widget->model();
    // The model has two levels: the groups are the top rows, and their parameters are the children
    // of each group's first column. A parameter's text is in column 1, so the first value is found
    // at row 0, column 1 below group 0.
    for (int g = 0; g < model.rowCount(); ++g) {
        shown.titles.push_back(model.index(g, 0).data().toString().toStdString());
        shown.rows.push_back(model.rowCount(model.index(g, 0)));
    }
    shown.first_value = model.index(0, 1, model.index(0, 0)).data().toString().toStdString();
    // Has to come before Destroy, which takes the window down.
    shown.grab = krx::qt::testing::save_grab(widget, name);
    EXPECT_EQ(view->Destroy(), S_OK);
    return shown;
}

TEST(device_widgets, each_kinds_parameter_view_shows_its_groups) {
    app();
    krx_ctrls::qt::install_view_windows();
    ASSERT_EQ(InitPanekit(), S_OK);

    // Each record starts as all zeros and gets only a few fields, so every other row shows its
    // text for zero. Numbers are in the record's raw units: 12000000 steps of 100 Hz are 1200 MHz,
    // inside the QX520L's band. Text fields receive their characters without a terminator.
    QX520L_demodulator_variables qd{};
    qd.rxFrequency = 12000000;
    qd.rxDataRate = 2048000;
    qd.rxEbno = 85;
    qd.rxAcqSweepRange = 16;
    std::memcpy(qd.rxBER, "27183", 5);
    QX520I_modulator_variables qm{};
    qm.txFrequency = 700000;
    qm.txPowerLevel = 105;
    qm.txCarrierState = 1;
    QX520L_up_converter_variables up{};
    up.oduCommEnable = 1;
    std::memcpy(up.oduCarrierOutputDelay, "00010", 5);
    up.oduPhaseLockLoop = '0';
    QX520L_down_converter_variables down{};
    down.lnbPower = 1;
    down.lnbVoltage = 1;
    QX520I_unit_variables qu{};
    std::memcpy(qu.equipmentID, "QX520I", 6);
    qu.ifImpedance = 7;
    // Fills the field with the character '0' and not with zero bytes. The phase lock loop field
    // above is a character as well.
    std::memset(qu.dropAndInsert, '0', sizeof qu.dropAndInsert);
    RT3180_unit_variables ru{};
    std::memcpy(ru.unitSerialNumber, "RT0042", 6);
    ru.unitTemperature = 41;
    ru.unitAlarmCoolingFan = 1;
    RT3180_modulator_variables rm{};
    rm.txOverheadType = 1;
    rm.txFrequency = 70000000;
    rm.txPowerLevel = -75;
    rm.txAlarmNoIQActivity = 1;
    RT3180_demodulator_variables rd{};
    rd.rxFrequency = 70000000;
    rd.rxEbNo = 123;
    rd.rxAlarmIntfBufferFault = 1;

    const struct {
        const char* grab;
        // Builds the configuration only when its case runs. The lambdas capture the records above
        // by reference, so these must live as long as the table.
        std::function<com_ptr<ui::config::IConfiguration>()> make;
        std::vector<std::string> titles;
        // Row counts in the order of the titles. Adding a parameter to a device's table means
        // raising the matching number here.
        std::vector<int> rows;
        // Shows that values from the record reach the view: for the RT3180 unit it is RT0042, the
        // serial number copied in above.
        std::string first_value;
        // Height of the view in the saved picture, chosen by the number of rows: 200 for the
        // down-converter's 5, 1400 for the RT3180 unit's 75.
        int height;
    } cases[] = {
        {"qx520l_demodulator_parameters",
         [&] {
             return configure<IQx520LDemodulator, fake_qx520l_demodulator, ISnmpDeviceEvents>(
                 qx520l_ui::qx520l::demodulator_parameter_rows(), qd);
         },
         {"Basic Parameters", "Advanced Parameters", "Interface Parameters"},
         {9, 7, 7},
         "OK",
         640},
        {"qx520i_modulator_parameters",
         [&] {
             return configure<IQx520IModulator, fake_qx520i_modulator, ISnmpDeviceEvents>(
                 qx520l_ui::qx520i::modulator_parameter_rows(), qm);
         },
         {"Basic Parameters", "Advanced Parameters", "Interface Parameters", "AUPC Settings"},
         {7, 5, 6, 1},
         "OK",
         600},
        {"qx520l_up_converter_parameters",
         [&] {
             return configure<IQx520LUpConverter, fake_qx520l_up_converter, void>(
                 qx520l_ui::qx520l::up_converter_parameter_rows(), up);
         },
         {"Basic Parameters", "Status Parameters"},
         {9, 8},
         "Enabled",
         520},
        {"qx520l_down_converter_parameters",
         [&] {
             return configure<IQx520LDownConverter, fake_qx520l_down_converter, void>(
                 qx520l_ui::qx520l::down_converter_parameter_rows(), down);
         },
         {"Basic Parameters"},
         {5},
         "On",
         200},
        {"qx520i_unit_parameters",
         [&] {
             return configure<IQx520IUnit, fake_qx520i_unit, ISnmpUnitEvents>(
                 qx520l_ui::qx520i::unit_parameter_rows(), qu);
         },
         {"System Information", "Interface Parameters", "Drop & Insert", "Utility Parameters",
          "AUPC Parameters", "Status Parameters"},
         {9, 3, 5, 3, 2, 2},
         "OK",
         680},
        {"rt3180_unit_parameters",
         [&] {
             return configure<IRt3180Unit, fake_rt3180_unit, ISnmpUnitEvents>(
                 qx520l_ui::rt3180_ui::unit_parameter_rows(), ru);
         },
         {"System Information", "Modem Parameters", "Interface Parameters", "AUPC Parameters",
          "Utility Parameters", "Unit Alarms"},
         {15, 10, 7, 11, 11, 21},
         "RT0042",
         1400},
        {"rt3180_modulator_parameters",
         [&] {
             return configure<IRt3180Modulator, fake_rt3180_modulator, ISnmpDeviceEvents>(
                 qx520l_ui::rt3180_ui::modulator_parameter_rows(), rm);
         },
         {"Basic Parameters", "Link Parameters", "Alarms"},
         {12, 8, 8},
         "IBS",
         620},
        {"rt3180_demodulator_parameters",
         [&] {
             return configure<IRt3180Demodulator, fake_rt3180_demodulator, ISnmpDeviceEvents>(
                 qx520l_ui::rt3180_ui::demodulator_parameter_rows(), rd);
         },
         {"Basic Parameters", "Link Parameters", "Alarms", "Status"},
         {16, 6, 13, 5},
         "Unframed",
         860},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.grab);
        auto config = c.make();
        const shown_view shown = show(config.get(), c.grab, c.height);
        EXPECT_EQ(shown.titles, c.titles);
        EXPECT_EQ(shown.rows, c.rows);
        EXPECT_EQ(shown.first_value, c.first_value);
        // Loads the saved picture again. A null image means that the file is missing or cannot be
        // read.
        EXPECT_FALSE(QImage(QString::fromStdString(shown.grab)).isNull());
    }
}

// The sheet of part's properties shown until its first page has control first, played, saved and closed.
void run_sheet(part& made, int first, const char* grab, const std::function<void(QWidget*)>& play) {
    // A failed assertion here leaves only this function, and the calling test goes on. Callers
    // therefore preset their variables so that a page never played fails their checks.
    com_ptr<ui::IObjectProperties> p;
    ASSERT_EQ(made.as<ui::ICreateObjectProperties>()->CreateObjectProperties(nullptr, nullptr, p.put()),
              S_OK);
    ASSERT_EQ(p->Revert(), S_OK);
    std::string saved;
    // Has to be set up before the sheet is shown, because show_sheet returns only once the sheet
    // is closed. The first function is asked until it gives a page, and the second then works on
    // that page.
    when(
        [first] {
            // Gives null, meaning not yet, until the active modal window is the sheet, its tabs
            // exist and the first page holds the awaited control. Without the last condition, play
            // could look for controls that are not there yet.
            QWidget* modal = QApplication::activeModalWidget();
            if (!modal || modal->objectName() != QStringLiteral("sheet"))
                return static_cast<QWidget*>(nullptr);
            auto* tabs = find<QTabWidget>(QStringLiteral("tabs"), modal);
            QWidget* page = tabs ? tabs->widget(0) : nullptr;
            return page && control<QWidget>(page, first) ? page : nullptr;
        },
        [&](QWidget* page) {
            // The order matters: play reads the page, the picture is taken while the sheet is
            // still open, and the click on Cancel closes it, which lets show_sheet return.
            play(page);
            saved = krx::qt::testing::save_grab(QApplication::activeModalWidget(), grab);
            QTest::mouseClick(find<QPushButton>(QStringLiteral("cancel"), QApplication::activeModalWidget()),
                              Qt::LeftButton);
        });
    panekit::testing::show_sheet(p.get(), 1, u"Properties");
    // If the page never came up, saved is still empty and the image is null, so the run fails
    // here.
    EXPECT_FALSE(QImage(QString::fromStdString(saved)).isNull());
}

TEST(device_widgets, general_pages_show_the_controls_each_kind_has) {
    app();
    // Stops the test without the plug-in, since each part below is made by a creator from its
    // class table.
    ASSERT_NE(plugin::get().module, nullptr) << KRX_QX520L_UI;

    auto demodulator = make_object<fake_qx520l_demodulator>();
    // Set before the part is made, and expected to appear as the checked box 212.
    demodulator->information.MaskUnlockAlarm = 1;
    part demodulator_part;
    ASSERT_EQ(demodulator_part.make(class_row(mibdevice::CLSID_Qx520LDemodulator).instance_ui,
                                    static_cast<IQx520LDemodulator*>(demodulator.get())),
              S_OK);
    QString name;
    bool checked = false;
    run_sheet(demodulator_part, 212, "qx520l_demodulator_general", [&](QWidget* page) {
        name = control<QLineEdit>(page, 202)->text();
        checked = control<QAbstractButton>(page, 212)->isChecked();
    });
    EXPECT_EQ(name, QStringLiteral("Demod 1"));
    EXPECT_TRUE(checked);

    auto modulator = make_object<fake_rt3180_modulator>();
    modulator->name = u"Mod 1";
    part modulator_part;
    ASSERT_EQ(modulator_part.make(class_row(mibdevice::CLSID_Rt3180Modulator).instance_ui,
                                  static_cast<IRt3180Modulator*>(modulator.get())),
              S_OK);
    // Both start as true, the opposite of what is expected, so the checks pass only if the page
    // was really read. For this modulator, the controls 204 and 205 are present but disabled.
    bool flags_enabled[2] = {true, true};
    run_sheet(modulator_part, 205, "rt3180_modulator_general", [&](QWidget* page) {
        name = control<QLineEdit>(page, 202)->text();
        flags_enabled[0] = control<QWidget>(page, 204)->isEnabled();
        flags_enabled[1] = control<QWidget>(page, 205)->isEnabled();
    });
    EXPECT_EQ(name, QStringLiteral("Mod 1"));
    EXPECT_FALSE(flags_enabled[0]);
    EXPECT_FALSE(flags_enabled[1]);

    auto unit = make_object<fake_qx520i_unit>();
    part unit_part;
    ASSERT_EQ(unit_part.make(class_row(mibdevice::CLSID_Qx520IUnit).instance_ui,
                             static_cast<IQx520IUnit*>(unit.get())),
              S_OK);
    // Starts as true for the same reason. On this unit's page, control 211 exists but is hidden,
    // so it can be looked up and asked.
    bool radio_visible = true;
    run_sheet(unit_part, 206, "qx520i_unit_general", [&](QWidget* page) {
        name = control<QLineEdit>(page, 202)->text();
        radio_visible = control<QWidget>(page, 211)->isVisible();
    });
    EXPECT_EQ(name, QStringLiteral("Unit 9"));
    EXPECT_FALSE(radio_visible);
    // Opening the page and leaving it with Cancel must not store any settings in the unit.
    EXPECT_TRUE(unit->settings.empty());
}

} // namespace
