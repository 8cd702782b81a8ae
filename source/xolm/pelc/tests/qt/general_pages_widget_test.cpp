// The General pages' templates of pelc drawn by the Qt backend offscreen, each saved as PNG: the icon each
// names is drawn at 32 x 32 in its static image, and the line under the name is an etched line.
#include "../plugin_fakes.h"

#include <krx/qt/testing/qt_test.h>
#include <krx/qt/window.h>
#include <krx/ui/resources.h>
#include <win/winuser.h>

#include <QFrame>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace pelc_testing;
using krx::qt::testing::app;
using krx::qt::testing::control;

constexpr int IDC_PAGE_ICON = 1851, IDC_PAGE_NAME = 1405;

INT_PTR CALLBACK page_procedure(HWND, UINT message, WPARAM, LPARAM) {
    return message == WM_INITDIALOG;
}

// The module's icon at 32 x 32, as the static image shows it.
QImage module_icon(UINT id) {
    auto* icon = static_cast<HICON>(
        LoadImageW(plugin::get().module, MAKEINTRESOURCEW(id), IMAGE_ICON, 32, 32, LR_SHARED));
    krx::ui::icon_image image{};
    if (!icon || !krx::ui::icon_of(icon, image))
        return {};
    QImage out;
    out.loadFromData(image.png.data(), static_cast<int>(image.png.size()), "PNG");
    return out.convertToFormat(QImage::Format_ARGB32);
}

// The etched lines of a dialog (plain frames drawn as a horizontal line), top to bottom.
std::vector<QFrame*> etched_lines(QWidget* dialog) {
    std::vector<QFrame*> lines;
    for (QFrame* frame : dialog->findChildren<QFrame*>())
        if (frame->metaObject() == &QFrame::staticMetaObject && frame->frameShape() == QFrame::HLine)
            lines.push_back(frame);
    std::sort(lines.begin(), lines.end(), [](QFrame* a, QFrame* b) { return a->y() < b->y(); });
    return lines;
}

TEST(pelc_general_pages_drawn, each_template_draws_its_icon_and_an_etched_line_under_the_name) {
    app();
    ASSERT_NE(plugin::get().module, nullptr) << KRX_PELC;
    const struct {
        const char* name;
        UINT layout;
        UINT icon;
        std::size_t lines;
    } cases[] = {
        {"xolm_general", 477, 450, 1},
        {"stored_configuration_general", 493, 482, 2},
        {"moka_general", 107, 506, 1},
        {"rt3180_unit_general", 1276, 506, 1},
        {"rt3180_modulator_general", 1277, 506, 1},
        {"rt3180_demodulator_general", 1278, 506, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HWND dialog =
            CreateDialogParamW(plugin::get().module, MAKEINTRESOURCEW(c.layout), nullptr, page_procedure, 0);
        ASSERT_NE(dialog, nullptr);
        QWidget* drawn = krx::qt::widget_of(dialog);
        ASSERT_NE(drawn, nullptr);
        drawn->show();
        const std::string path = krx::qt::testing::save_grab(drawn, c.name);
        EXPECT_FALSE(QImage(QString::fromStdString(path)).isNull()) << path;

        auto* icon = control<QLabel>(drawn, IDC_PAGE_ICON);
        ASSERT_NE(icon, nullptr);
        const QImage expected = module_icon(c.icon);
        ASSERT_FALSE(expected.isNull()) << c.icon;
        EXPECT_EQ(icon->pixmap().toImage().convertToFormat(QImage::Format_ARGB32), expected);

        auto* name = control<QLineEdit>(drawn, IDC_PAGE_NAME);
        ASSERT_NE(name, nullptr);
        const auto lines = etched_lines(drawn);
        ASSERT_EQ(lines.size(), c.lines);
        EXPECT_EQ(lines[0]->frameShadow(), QFrame::Sunken);
        EXPECT_GE(lines[0]->y(), name->geometry().bottom()) << "under the name";
        EXPECT_GE(lines[0]->height(), 2) << "its dark and its light pixel";
        EXPECT_GE(lines[0]->width(), name->geometry().right() - icon->x()) << "across the page";
        DestroyWindow(dialog);
    }
}

} // namespace
