// The info tip as a window offscreen: placed within the screen's available geometry (above an object near
// the bottom, right-aligned near the right edge), its outline the window's mask, the fade from 31 to 255 in
// 14 ticks of its timer, hidden again; saved as PNG.
#include "info_tip.h"

#include <krx/qt/testing/qt_test.h>

#include <QGuiApplication>
#include <QImage>
#include <QScreen>

#include <gtest/gtest.h>

namespace {

namespace view = bandwidth_console::view;
using krx::qt::testing::app;

const view::tip_text text{u"pool@1.015GHz", u"Bandwidth:\t10MHz\nAvailable:\t7MHz\n"};

TEST(info_tip, it_fades_in_placed_within_the_available_geometry) {
    app();
    QWidget owner;
    owner.resize(200, 100);
    view::info_tip tip(&owner);
    const QRect work = QGuiApplication::primaryScreen()->availableGeometry();

    struct row {
        const char* what;
        QRect object;
        bool above;
        bool right;
    };
    const row rows[] = {
        {"in the middle", QRect(work.center(), QSize(40, 30)), false, false},
        {"near the bottom", QRect(work.left() + 50, work.bottom() - 40, 40, 30), true, false},
        {"near the right edge", QRect(work.right() - 45, work.top() + 50, 40, 30), false, true},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        tip.show_tip(r.object.center(), r.object, text);
        EXPECT_EQ(tip.alpha(), view::fade_start);
        EXPECT_TRUE(tip.isVisible());
        EXPECT_EQ(tip.layout().above, r.above);
        EXPECT_EQ(tip.layout().right_aligned, r.right);
        EXPECT_TRUE(work.contains(tip.geometry())) << tip.geometry().x() << "," << tip.geometry().y();
        if (r.above)
            EXPECT_EQ(tip.geometry().top() + tip.geometry().height(), r.object.top());
        else
            EXPECT_EQ(tip.geometry().top(), r.object.top() + r.object.height());
        // The mask follows the outline: the tab's far corner is cut away where the tab is narrower.
        const QRect mask = tip.mask().boundingRect();
        EXPECT_EQ(mask.size(), tip.size());
        const int far_x = r.right ? 1 : tip.width() - 2;
        const int tab_y = r.above ? tip.height() - 2 : 1;
        EXPECT_FALSE(tip.mask().contains(QPoint(far_x, tab_y)));
        const int near_x = r.right ? tip.width() - tip.layout().tab_width / 2 : tip.layout().tab_width / 2;
        EXPECT_TRUE(tip.mask().contains(QPoint(near_x, tab_y)));
    }

    // The timer brings the alpha to 255 and stops; 14 steps of 16 from 31.
    ASSERT_TRUE(krx::qt::testing::process_until([&] { return !tip.fading(); }));
    EXPECT_EQ(tip.alpha(), 255);
    tip.show_tip(work.center(), QRect(work.center(), QSize(40, 30)), text);
    tip.hide_tip();
    int ticks = 0;
    tip.show_tip(work.center(), QRect(work.center(), QSize(40, 30)), text);
    while (tip.fading() && ticks < 100) {
        tip.tick();
        ++ticks;
    }
    EXPECT_EQ(ticks, 14);
    EXPECT_EQ(tip.alpha(), 255);
    krx::qt::testing::save_grab(&tip, "info_tip");
    tip.hide_tip();
    EXPECT_FALSE(tip.isVisible());
}

} // namespace
