// The QX520L unit's parameter view and its "General" page drawn by the Qt backend offscreen, each saved as
// PNG: the real parameter view over the unit's configuration (six groups, the time-slot rows opening into
// 24), an edit typed and applied as one write of the changed field; the page's communities hidden and its
// address greyed.
#include "../unit_fakes.h"
#include "qx520l/unit_ui.h"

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
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

namespace {

using namespace qx520l_ui_testing;
using krx::qt::testing::app;
using krx::qt::testing::control;
using krx::qt::testing::find;
using krx::qt::testing::when;

// Tests the unit's two screens over a fake unit, one by editing and one by looking only. In the
// first test a change goes from the cell editor into the view's model, and reaches the fake only
// when the view's own command 0 applies it; the record written is then compared byte for byte with
// the sample. The second opens the property page in a modal sheet, so its action is registered
// beforehand and closes the sheet with cancel. Both look at the widgets while they are live and
// check the saved picture afterwards.
constexpr GUID unit_class = mibdevice::CLSID_Qx520LUnit;

// Finds the widget behind a handle by asking each widget for its window. Null means that none
// matches or that the match is not a parameter view; the caller checks for this before use.
krx_ctrls::qt::parameter_view_widget* parameter_widget_of(HWND window) {
    for (QWidget* widget : QApplication::allWidgets())
        if (krx::qt::window_of(widget) == window)
            return dynamic_cast<krx_ctrls::qt::parameter_view_widget*>(widget);
    return nullptr;
}

// The owner passed along with the view's command. Its handle is a fixed non-null number and not
// taken from a window, so it serves only where nothing draws on it or asks it anything.
class windowed_owner : public CComObjectRootEx<CComSingleThreadModel>, public ui::IWindow {
public:
    BEGIN_COM_MAP(windowed_owner)
    COM_INTERFACE_ENTRY(ui::IWindow)
    END_COM_MAP()
    HRESULT GetWindow(HWND* window) override {
        *window = reinterpret_cast<HWND>(0x42);
        return S_OK;
    }
};

TEST(qx520l_unit_widgets, parameter_view_shows_the_groups_and_applies_one_edit) {
    app();
    krx_ctrls::qt::install_view_windows();
    ASSERT_EQ(InitPanekit(), S_OK);
    auto unit = make_object<fake_qx_unit>();
    // The same sample is built again at the end as the base of the expected record, so a change to
    // it needs no change there, only in the texts compared here.
    unit->variables = sample_record();
    com_ptr<ui::config::IConfiguration> config;
    ASSERT_EQ(qx520l_ui::qx520l::create_unit_configuration(unit.get(), config.put()), S_OK);

    CComObject<krx_ctrls::CParameterView>* made = nullptr;
    ASSERT_EQ(CComObject<krx_ctrls::CParameterView>::CreateInstance(&made), S_OK);
    com_ptr<krx_ctrls::CParameterView> view(made);
    ASSERT_EQ(view->SetConfiguration(config.get()), S_OK);
    auto site = krx_ctrls_testing::fake_site::make();
    const RECT place{0, 0, 460, 640};
    HWND window = nullptr;
    ASSERT_EQ(view->Create(site->GetUnknown(), nullptr, &place, &window), S_OK);
    QPointer<krx_ctrls::qt::parameter_view_widget> widget = parameter_widget_of(window);
    ASSERT_NE(widget, nullptr);
    widget->show();
    ASSERT_TRUE(krx::qt::testing::process_until([&] { return widget->isVisible(); }));

    const QAbstractItemModel& model = *widget->model();
    // Fatal, since the loop and the indexes below count on six groups.
    ASSERT_EQ(model.rowCount(), 6);
    const int rows[] = {9, 2, 5, 3, 2, 2};
    const char* titles[] = {"System Information", "Interface Parameters", "Drop & Insert",
                            "Utility Parameters", "AUPC Parameters",      "Status Parameters"};
    for (int g = 0; g < 6; ++g) {
        EXPECT_EQ(model.index(g, 0).data().toString().toStdString(), titles[g]);
        EXPECT_EQ(model.rowCount(model.index(g, 0)), rows[g]) << titles[g];
    }
    // Qt's model indexes hold only while the model keeps its layout. These are used again after
    // the row is opened and the cell edited, neither of which may rebuild the model.
    const QModelIndex system = model.index(0, 0), dni = model.index(2, 0);
    const auto value = [&](const QModelIndex& group, int row) {
        return model.index(row, 1, group).data().toString().toStdString();
    };
    EXPECT_EQ(value(system, 1), "QX520L");
    EXPECT_EQ(value(system, 6), "LINK-1");
    EXPECT_EQ(value(system, 8), "41c");
    // Row 1 of the group is itself a parent: its value sums up the slots, and its 24 children sit
    // one level deeper. Their titles count from 0, so the last is "23".
    const QModelIndex drop_info = model.index(1, 0, dni);
    EXPECT_EQ(drop_info.data().toString().toStdString(), "Drop Info");
    EXPECT_EQ(value(dni, 1), "0 used timeslots");
    ASSERT_EQ(model.rowCount(drop_info), 24);
    EXPECT_EQ(model.index(23, 0, drop_info).data().toString().toStdString(), "23");
    // Opened by its expander box, left of the name.
    const QRect drop_row = widget->visualRect(drop_info);
    // visualRect and the click both use viewport coordinates. The point lies 5 from the left edge
    // and 7 below the top of the row, so it depends on the view's row height and indent.
    QTest::mouseClick(widget->viewport(), Qt::LeftButton, {}, QPoint(5, drop_row.top() + 7));

    // "Circuit ID" typed in place, then Apply from the view's command: one write, that field changed.
    const QRect cell = widget->visualRect(model.index(6, 1, system));
    // A click on the value cell opens the editor in place; the wait below is for that editor to
    // appear.
    QTest::mouseClick(widget->viewport(), Qt::LeftButton, {}, cell.center());
    QLineEdit* edit = widget->text_edit();
    ASSERT_TRUE(krx::qt::testing::process_until([&] { return edit->isVisible(); }));
    // Replaces the old text; typing alone would leave "LINK-1" in the field as well.
    edit->selectAll();
    QTest::keyClicks(edit, QStringLiteral("SAT-9"));
    // Return commits the text to the model, which shows it at once. Nothing is applied to the unit
    // until the command below.
    QTest::keyClick(edit, Qt::Key_Return);
    EXPECT_EQ(value(system, 6), "SAT-9");
    const std::string grab = krx::qt::testing::save_grab(widget, "qx520l_unit_parameters");
    EXPECT_FALSE(QImage(QString::fromStdString(grab)).isNull());

    auto owner = make_object<windowed_owner>();
    const MENUCONTEXT object{MENU_KIND_OBJECT, owner.get(), 1, nullptr};
    // Command 0 is the view's Apply. One edited field must give one write, not one for each field
    // or group.
    ASSERT_EQ(view->ExecuteCommand(&object, 0), S_OK);
    ASSERT_EQ(unit->written.size(), 1u);
    R expected = sample_record();
    // The whole field is cleared first because the new text is shorter: "SAT-9" copied over
    // "LINK-1" would leave the sixth character and give "SAT-91".
    std::memset(expected.circuitID, 0, sizeof expected.circuitID);
    std::memcpy(expected.circuitID, "SAT-9", 5);
    // Compares all bytes of the record, so a change to any field other than the circuit ID fails
    // as well.
    EXPECT_EQ(std::memcmp(&unit->written[0], &expected, sizeof(R)), 0);

    ASSERT_EQ(view->Destroy(), S_OK);
}

TEST(qx520l_unit_widgets, general_page_hides_the_communities_and_greys_the_address) {
    app();
    ASSERT_NE(plugin::get().module, nullptr) << KRX_QX520L_UI;
    auto unit = make_object<fake_qx_unit>();
    part unit_part;
    ASSERT_EQ(unit_part.make(class_row(unit_class).instance_ui, static_cast<IQx520LUnit*>(unit.get())), S_OK);
    com_ptr<ui::IObjectProperties> p;
    ASSERT_EQ(unit_part.as<ui::ICreateObjectProperties>()->CreateObjectProperties(nullptr, nullptr, p.put()),
              S_OK);
    ASSERT_EQ(p->Revert(), S_OK);
    // The starting values are all wrong answers: not hidden, address enabled, and a default QSize,
    // which is invalid and differs from 32 by 32. An action that never ran therefore cannot pass.
    struct {
        QString name;
        bool hidden[2] = {};
        bool address_enabled = true;
        QSize icon;
        std::string grab;
    } seen;
    // Registered before show_sheet blocks. It waits for 206, the first of the two community
    // fields, on the sheet's first tab.
    when(
        [] {
            QWidget* modal = QApplication::activeModalWidget();
            if (!modal || modal->objectName() != QStringLiteral("sheet"))
                return static_cast<QWidget*>(nullptr);
            auto* tabs = find<QTabWidget>(QStringLiteral("tabs"), modal);
            QWidget* page = tabs ? tabs->widget(0) : nullptr;
            return page && control<QLineEdit>(page, 206) ? page : nullptr;
        },
        [&](QWidget* page) {
            seen.name = control<QLineEdit>(page, 202)->text();
            // Hidden means that the field is there but echoes its text as a password.
            seen.hidden[0] = control<QLineEdit>(page, 206)->echoMode() == QLineEdit::Password;
            seen.hidden[1] = control<QLineEdit>(page, 209)->echoMode() == QLineEdit::Password;
            seen.address_enabled = control<QWidget>(page, 201)->isEnabled();
            // The unit icon, 203, in the page's static image (a control of IDC_STATIC, as its labels).
            for (auto* label : page->findChildren<QLabel*>(QStringLiteral("-1")))
                if (!label->pixmap().isNull())
                    seen.icon = label->pixmap().size();
            seen.grab = krx::qt::testing::save_grab(QApplication::activeModalWidget(), "qx520l_unit_general");
            // Must come last: it closes the sheet, which lets show_sheet return, and the page is
            // not to be touched after that.
            QTest::mouseClick(find<QPushButton>(QStringLiteral("cancel"), QApplication::activeModalWidget()),
                              Qt::LeftButton);
        });
    panekit::testing::show_sheet(p.get(), 1, u"Unit 7");
    // The name is read from the page's own field; the equal text given to show_sheet is only the
    // caption.
    EXPECT_EQ(seen.name, QStringLiteral("Unit 7"));
    EXPECT_TRUE(seen.hidden[0]);
    EXPECT_TRUE(seen.hidden[1]);
    EXPECT_FALSE(seen.address_enabled);
    EXPECT_EQ(seen.icon, QSize(32, 32));
    EXPECT_FALSE(QImage(QString::fromStdString(seen.grab)).isNull());
    // Opening, reading and cancelling the page must leave the unit's settings unwritten.
    EXPECT_TRUE(unit->settings.empty());
}

} // namespace
