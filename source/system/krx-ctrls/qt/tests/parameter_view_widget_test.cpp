// The parameter view in its window offscreen, over a small fake configuration: the rows its item model
// shows, a value edited by typing into the floating edit and pressing Enter, a text that does not read
// ("Bad Input", the value kept), an option chosen from the pop-up list, a group collapsed by its marker.
// A grab of the painted rows is saved.
#include "../parameter_view_widget.h"
#include "../view_windows.h"
#include "views.h"

#include <krx-ctrls/testing/fake_configuration.h>
#include <krx-ctrls/testing/fake_ui.h>
#include <krx/qt/metrics.h>
#include <krx/qt/testing/qt_test.h>
#include <krx/qt/window.h>
#include <krx/ui/testing/fake_backend.h>

#include <gtest/gtest.h>

#include <QApplication>
#include <QFontMetrics>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QTest>

namespace {

using krx::com::com_ptr;
using krx_ctrls::CParameterView;
using krx_ctrls::qt::modified_role;
using krx_ctrls::qt::parameter_view_widget;
using krx_ctrls_testing::fake_configuration;
using krx_ctrls_testing::fake_group;
using krx_ctrls_testing::fake_parameter;

parameter_view_widget* parameter_widget_of(HWND window) {
    for (QWidget* widget : QApplication::allWidgets())
        if (krx::qt::window_of(widget) == window)
            return dynamic_cast<parameter_view_widget*>(widget);
    return nullptr;
}

TEST(parameter_view_widget, editing_values_in_place) {
    krx::qt::testing::app();
    krx_ctrls::qt::install_view_windows();
    auto configuration = fake_configuration::make();
    auto radio = fake_group::make(u"Radio");
    auto frequency = fake_parameter::make(&configuration->calls, u"Frequency", 70);
    auto mode = fake_parameter::make(&configuration->calls, u"Mode", 1, {u"Off", u"On", u"Test"});
    radio->parameters = {frequency, mode};
    auto state = fake_group::make(u"State");
    auto alarm = fake_parameter::make(&configuration->calls, u"Alarm", 1);
    alarm->has_status = true;
    state->parameters = {alarm};
    configuration->groups = {radio, state};

    CComObject<CParameterView>* made = nullptr;
    ASSERT_EQ(CComObject<CParameterView>::CreateInstance(&made), S_OK);
    com_ptr<CParameterView> view(made);
    ASSERT_EQ(view->SetConfiguration(static_cast<ui::config::IConfiguration*>(configuration.get())), S_OK);
    auto site = krx_ctrls_testing::fake_site::make();
    const RECT place{0, 0, 420, 200};
    HWND window = nullptr;
    ASSERT_EQ(view->Create(site->GetUnknown(), nullptr, &place, &window), S_OK);
    QPointer<parameter_view_widget> widget = parameter_widget_of(window);
    ASSERT_NE(widget, nullptr);
    widget->show();
    const QAbstractItemModel& model = *widget->model();
    ASSERT_EQ(model.rowCount(), 2);
    const QModelIndex group = model.index(0, 0);
    EXPECT_EQ(group.data().toString(), "Radio");
    ASSERT_EQ(model.rowCount(group), 2);
    EXPECT_EQ(model.index(0, 1, group).data().toString(), "70");
    EXPECT_EQ(widget->indexAt(QPoint(250, 17 + 8)), model.index(0, 1, group));

    // A press on Frequency's value opens the edit with its text; typing and Enter commit it.
    QWidget* viewport = widget->viewport();
    QTest::mouseClick(viewport, Qt::LeftButton, {}, QPoint(250, 17 + 8));
    QLineEdit* edit = widget->text_edit();
    ASSERT_TRUE(edit->isVisible());
    EXPECT_EQ(edit->text(), "70");
    EXPECT_EQ(edit->selectedText(), "70");
    QTest::keyClicks(edit, "85");
    QTest::keyClick(edit, Qt::Key_Return);
    EXPECT_FALSE(edit->isVisible());
    EXPECT_EQ(frequency->edited, 85);
    EXPECT_EQ(model.index(0, 1, model.index(0, 0)).data().toString(), "85");
    EXPECT_TRUE(model.index(0, 1, model.index(0, 0)).data(modified_role).toBool());

    // A text that does not read: the box, and the value stays.
    krx::ui::backend* drawn = krx::ui::current_backend();
    {
        krx::ui::testing::fake_backend boxes;
        QTest::mouseClick(viewport, Qt::LeftButton, {}, QPoint(250, 17 + 8));
        ASSERT_TRUE(edit->isVisible());
        QTest::keyClicks(edit, "abc");
        QTest::keyClick(edit, Qt::Key_Return);
        ASSERT_EQ(boxes.boxes.size(), 1u);
        EXPECT_EQ(boxes.boxes[0].caption, u"Bad Input");
        EXPECT_EQ(boxes.boxes[0].owner, window);
    }
    krx::ui::set_backend(drawn);
    EXPECT_EQ(frequency->edited, 85);
    EXPECT_EQ(model.index(0, 1, model.index(0, 0)).data().toString(), "85");

    // An option: the pop-up list with the selection highlighted; a click on another commits it.
    QTest::mouseClick(viewport, Qt::LeftButton, {}, QPoint(250, 2 * 17 + 8));
    QListWidget* options = widget->option_list();
    ASSERT_TRUE(krx::qt::testing::process_until([&] { return options->isVisible(); }));
    ASSERT_EQ(options->count(), 3);
    EXPECT_EQ(options->currentRow(), 1);
    const QRect test_item = options->visualItemRect(options->item(2));
    QTest::mouseClick(options->viewport(), Qt::LeftButton, {}, test_item.center());
    EXPECT_FALSE(options->isVisible());
    EXPECT_EQ(mode->edited, 2);
    EXPECT_EQ(model.index(1, 1, model.index(0, 0)).data().toString(), "Test");

    ASSERT_TRUE(krx::qt::testing::process_until([&] { return widget->isVisible(); }));
    const std::string grab = krx::qt::testing::save_grab(widget, "parameter_view");
    const QImage painted = viewport->grab().toImage();
    // Alarm's status is alarmed: a red value cell.
    EXPECT_EQ(painted.pixelColor(QPoint(300, 4 * 17 + 2)), QColor(255, 0, 0)) << grab;
    // The group's markers are the module's icons: the expanded one points down.
    const QColor marker(64, 64, 64);
    EXPECT_EQ(painted.pixelColor(QPoint(3, 6)), marker) << grab;
    EXPECT_NE(painted.pixelColor(QPoint(4, 4)), marker) << grab;

    // The group's marker collapses it; the site hears of the smaller content.
    QTest::mouseClick(viewport, Qt::LeftButton, {}, QPoint(5, 8));
    EXPECT_FALSE(view->rows().groups()[0]->expanded);
    ASSERT_FALSE(site->sizes.empty());
    EXPECT_EQ(site->sizes.back().second, 3u * 17);
    ASSERT_TRUE(krx::qt::testing::process_until([&] {
        const QImage collapsed = viewport->grab().toImage();
        return collapsed.pixelColor(QPoint(4, 4)) == marker && collapsed.pixelColor(QPoint(3, 6)) != marker;
    })); // the collapsed one points right

    EXPECT_EQ(view->Destroy(), S_OK);
    EXPECT_TRUE(widget.isNull());
}

// The columns' widths the program gives (192 each at first, then IParameterView's) are drawn at the font's
// scale, so that a label that fits its column in the reference dialog font fits it here whole.
TEST(parameter_view_widget, the_programs_widths_are_drawn_at_the_fonts_scale) {
    krx::qt::testing::app();
    krx_ctrls::qt::install_view_windows();
    auto configuration = fake_configuration::make();
    auto unit = fake_group::make(u"Unit Status");
    const std::u16string label = u"Unit Software Version Number";
    auto version = fake_parameter::make(&configuration->calls, label.c_str(), 3);
    unit->parameters = {version};
    configuration->groups = {unit};
    CComObject<CParameterView>* made = nullptr;
    ASSERT_EQ(CComObject<CParameterView>::CreateInstance(&made), S_OK);
    com_ptr<CParameterView> view(made);
    ASSERT_EQ(view->SetConfiguration(static_cast<ui::config::IConfiguration*>(configuration.get())), S_OK);
    auto site = krx_ctrls_testing::fake_site::make();
    const RECT place{0, 0, 596, 200};
    HWND window = nullptr;
    ASSERT_EQ(view->Create(site->GetUnknown(), nullptr, &place, &window), S_OK);
    QPointer<parameter_view_widget> widget = parameter_widget_of(window);
    ASSERT_NE(widget, nullptr);
    widget->show();
    ASSERT_GT(krx::qt::layout_scale(), 1.0) << "the offscreen font's letters are wider than the reference's";
    EXPECT_EQ(view->rows().name_width(), krx::qt::scaled(192));
    EXPECT_EQ(view->rows().value_width(), krx::qt::scaled(192));
    // The label's room: its column less the margin and the row's indent.
    const auto& row = *view->rows().groups()[0]->rows[0];
    const int needs = QFontMetrics(widget->font()).horizontalAdvance(QString::fromStdU16String(label));
    // Fits at the reference font: 6 pixels a letter on average.
    ASSERT_LE(static_cast<int>(label.size()) * 6, 192 - krx_ctrls::parameter_model::margin - row.indent);
    EXPECT_LE(needs, view->rows().name_width() - krx_ctrls::parameter_model::margin - row.indent);
    const std::string grab = krx::qt::testing::save_grab(widget, "parameter_view_scaled");

    com_ptr<IParameterView> widths;
    ASSERT_EQ(view->QueryInterface(IID_IParameterView, widths.put_void()), S_OK);
    ASSERT_EQ(widths->SetColumnWidths(100, 150), S_OK);
    EXPECT_EQ(view->rows().name_width(), krx::qt::scaled(100));
    EXPECT_EQ(view->rows().value_width(), krx::qt::scaled(150));
    EXPECT_EQ(view->Destroy(), S_OK);
}

} // namespace
