// The 5.4 editor's sheet drawn by the Qt backend offscreen: the tabs of a Tarnwick unit in their order,
// no Apply button, a tab chosen by the mouse (saved as PNG); a page that raises.
#include <tuneboard/qx54.h>
#include <tuneboard/qx54_editor/run.h>
#include <tuneboard/ui/page.h>

#include <krx/qt/testing/qt_test.h>

#include <QApplication>
#include <QImage>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <stdexcept>

namespace tuneboard {
namespace {

using krx::qt::testing::app;
using krx::qt::testing::find;
using krx::qt::testing::when;

// Runs act once the sheet is the modal window, polled from its loop.
void when_sheet_shown(std::function<void(QWidget*)> act) {
    when(
        []() -> QWidget* {
            QWidget* modal = QApplication::activeModalWidget();
            return modal && modal->objectName() == QStringLiteral("sheet") ? modal : nullptr;
        },
        std::move(act));
}

TEST(TuneboardQx54SheetWidget, ShowsTheTabsOfATarnwickUnitWithoutApply) {
    app();
    configuration config(qx54::definition(), load_factory_settings());
    for (const char* line :
         {"PARAM_MODEL_NUM#0 = 53:1:2:QX4XX", "TARNWICK_ENABLE#0 = Enabled", "IGMP_ENABLE#0 = Enabled"})
        read_line(config, line);

    QStringList titles;
    QString caption;
    bool apply_button = true;
    int chosen = -1;
    std::string saved;
    when_sheet_shown([&](QWidget* sheet) {
        caption = sheet->windowTitle();
        auto* tabs = find<QTabWidget>(QStringLiteral("tabs"), sheet);
        if (!tabs) {
            ADD_FAILURE() << "no tabs";
            QTest::mouseClick(find<QPushButton>(QStringLiteral("cancel"), sheet), Qt::LeftButton);
            return;
        }
        for (int i = 0; i < tabs->count(); ++i)
            titles << tabs->tabText(i);
        apply_button = find<QPushButton>(QStringLiteral("apply"), sheet) != nullptr;
        QTabBar* bar = tabs->tabBar();
        QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(tabs->count() - 1).center());
        chosen = tabs->currentIndex();
        saved = krx::qt::testing::save_grab(sheet, "qx54_editor_sheet");
        QTest::mouseClick(find<QPushButton>(QStringLiteral("ok"), sheet), Qt::LeftButton);
    });
    EXPECT_TRUE(qx54_editor::edit(nullptr, "QX4XX Configuration", config));
    EXPECT_EQ(caption, QStringLiteral("QX4XX Configuration"));
    EXPECT_EQ(titles,
              (QStringList{"Access", "Admin", "DPC", "Home", "IGMP", "Maintenance", "Mngd Switch", "Network",
                           "Routing", "SMTP", "SNMP", "TIDAL", "Switching", "Tarnwick", "VLAN"}));
    EXPECT_FALSE(apply_button);
    EXPECT_EQ(chosen, 14);
    EXPECT_FALSE(QImage(QString::fromStdString(saved)).isNull()) << saved;
}

// A page that raises when its tab is chosen: the sheet closes by itself and the failure comes out.
TEST(TuneboardQx54SheetWidget, APageThatRaisesClosesTheSheet) {
    app();
    struct raising_page final : ui::page {
        bool raises = false;
        HWND create(HWND, const RECT&) override { return nullptr; }
        bool apply() override { return true; }
        void fill() override {
            if (raises)
                throw std::runtime_error("page broken");
        }
    };
    when_sheet_shown([](QWidget* sheet) {
        QTabBar* bar = find<QTabWidget>(QStringLiteral("tabs"), sheet)->tabBar();
        QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(1).center());
    });
    // Only if the sheet stayed open: closes it after a generous while, so the test ends either way.
    bool closed_by_test = false;
    QTimer fallback;
    fallback.setSingleShot(true);
    QObject::connect(&fallback, &QTimer::timeout, [&] {
        if (QWidget* modal = QApplication::activeModalWidget()) {
            closed_by_test = true;
            QTest::mouseClick(find<QPushButton>(QStringLiteral("cancel"), modal), Qt::LeftButton);
        }
    });
    fallback.start(60000);
    const qx54_editor::tab tabs[] = {qx54_editor::tab::access, qx54_editor::tab::admin};
    auto make = [](qx54_editor::tab t) {
        auto page = std::make_unique<raising_page>();
        page->raises = t == qx54_editor::tab::admin;
        return page;
    };
    EXPECT_THROW(qx54_editor::run_sheet(nullptr, "C", tabs, make), std::runtime_error);
    EXPECT_FALSE(closed_by_test);
}

} // namespace
} // namespace tuneboard
