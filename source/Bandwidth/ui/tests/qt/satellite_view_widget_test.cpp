// The satellite view's window offscreen over a fixed scene: it paints on its repaint timer, the wheel zooms
// around the mouse (not with shift or control), the middle button pans and restores the repaint budget,
// resting on a carrier, a slot and a pool brings up the tip with its texts (none on a transponder), the
// right button hands its hit to the context menu, a double-click zooms; the window saved as PNG.
#include "../satellite_scene.h"

#include "satellite_view_model.h"
#include "satellite_view_widget.h"

#include <krx/qt/testing/qt_test.h>

#include <QApplication>
#include <QTest>
#include <QWheelEvent>

#include <gtest/gtest.h>

namespace {

namespace view = bandwidth_console::view;
using krx::qt::testing::app;
using krx::qt::testing::process_until;
using satellite_view_testing::scene;

void wheel(QWidget& w, QPoint at, int delta, Qt::KeyboardModifiers keys = Qt::NoModifier) {
    QWheelEvent event(at, w.mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton, keys,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(&w, &event);
}

TEST(satellite_view_widget, the_mouse_drives_the_view_and_rests_bring_up_tips) {
    app();
    scene s;
    IUnknown* t = s.transponder(1000000000, 1010000000, u"T1");
    IUnknown* pool = s.pool(1002000000, 1008000000);
    IUnknown* slot = s.slot(1004000000, 1006000000);
    IUnknown* carrier = s.carrier(1020000000, 4000000, 800, 1000, 1200);
    view::model m;
    SATELLITESTATE state = s.state();
    m.build(state);
    view::satellite_view_widget w(m, nullptr, [] { return 3; });
    w.resize(800, 430);
    w.show();
    ASSERT_TRUE(process_until([&] { return m.width() == 800; }));
    m.show_range(995000000, 1035000000, false); // 50 kHz a pixel
    // A paint lands in the back buffer: the grid's top row turns green.
    ASSERT_TRUE(process_until([&] { return w.grab().toImage().pixelColor(60, 2).green() > 20; }));
    EXPECT_TRUE(w.repainting());

    struct turn {
        int delta;
        Qt::KeyboardModifiers keys;
        double span;
    };
    const turn turns[] = {{-120, Qt::NoModifier, 32000000},
                          {120, Qt::NoModifier, 40000000},
                          {-120, Qt::ShiftModifier, 40000000},
                          {-120, Qt::ControlModifier, 40000000}};
    for (const turn& r : turns) {
        const double under = m.to_view(300, 0).x;
        wheel(w, QPoint(300, 100), r.delta, r.keys);
        EXPECT_NEAR(m.visible_right() - m.visible_left(), r.span, 1) << r.delta;
        EXPECT_NEAR(m.to_view(300, 0).x, under, 1e-3);
        EXPECT_EQ(w.budget(), view::satellite_view_widget::full_budget);
    }

    // The middle button pans: the frequency grabbed stays under the mouse.
    const double grabbed = m.to_view(400, 0).x;
    QTest::mousePress(&w, Qt::MiddleButton, {}, QPoint(400, 200));
    QTest::mouseMove(&w, QPoint(450, 210));
    EXPECT_NEAR(m.to_view(450, 0).x, grabbed, 1e-3);
    QTest::mouseRelease(&w, Qt::MiddleButton, {}, QPoint(460, 210));
    EXPECT_NEAR(m.to_view(460, 0).x, grabbed, 1e-3);
    EXPECT_EQ(m.drag_mode(), 0);
    m.show_range(995000000, 1035000000, false);

    // Resting on an object brings up its tip after the hover timer; a transponder has none.
    w.name_allocator = [](IKrxAllocator*) { return std::optional<std::u16string>(u"modem"); };
    auto y = [&](int v) { return static_cast<int>(m.level_y(v)); };
    struct rest {
        const char* what;
        double hz;
        int py;
        IUnknown* object;
        QString title;
    };
    const rest rests[] = {
        {"carrier", 1020000000, y(900), carrier, QStringLiteral("carrier@1.02GHz")},
        {"slot", 1005000000, y(500), slot, QStringLiteral("slot@1.005GHz")},
        {"pool", 1003000000, y(500), pool, QStringLiteral("pool@1.005GHz")},
    };
    for (const rest& r : rests) {
        SCOPED_TRACE(r.what);
        w.tip().hide_tip();
        QTest::mouseMove(&w, QPoint(static_cast<int>(m.to_pixel(r.hz)), r.py));
        EXPECT_EQ(m.hover().identity.get(), r.object);
        ASSERT_TRUE(process_until([&] { return w.tip().isVisible(); }));
        EXPECT_EQ(w.tip().title(), r.title);
    }
    EXPECT_TRUE(w.tip().body().contains(QStringLiteral("Available:\t")));
    krx::qt::testing::save_grab(&w.tip(), "satellite_view_pool_tip");
    QTest::mouseMove(&w, QPoint(static_cast<int>(m.to_pixel(1001000000)), 20));
    EXPECT_EQ(m.hover().identity.get(), t);
    // Its timer finds no tip for the transponder and hides the pool's.
    EXPECT_TRUE(process_until([&] { return !w.tip().isVisible(); }));

    // The right button's release gives its hit to the context menu.
    std::vector<IUnknown*> menus;
    w.on_context_menu = [&](const view::hit& h, QPoint) { menus.push_back(h.identity.get()); };
    QTest::mouseClick(&w, Qt::RightButton, {}, QPoint(static_cast<int>(m.to_pixel(1020000000)), y(900)));
    EXPECT_EQ(menus, std::vector<IUnknown*>{carrier});

    // A double-click on the slot shows it with its margin.
    QTest::mouseDClick(&w, Qt::LeftButton, {}, QPoint(static_cast<int>(m.to_pixel(1005000000)), y(500)));
    EXPECT_EQ(m.visible_range().base, 1003950000);
    ASSERT_TRUE(process_until([&] { return w.grab().toImage().pixelColor(400, y(500)).blue() > 10; }));
    m.show_range(995000000, 1035000000, false);
    w.update();
    ASSERT_TRUE(process_until([&] { return w.grab().toImage().pixelColor(60, 2).green() > 20; }));
    krx::qt::testing::save_grab(&w, "satellite_view_window");
}

} // namespace
