// The satellite view painted offscreen over a fixed scene with the jitter fixed: pixels sampled at points
// computed from the model's geometry (grid rows, shaded bands, pool and slot fills, a strong carrier's green
// trace and a weak one's red trace, the noise floor), the image saved as PNG.
#include "../satellite_scene.h"

#include "satellite_view_model.h"
#include "satellite_view_painter.h"

#include <krx/qt/testing/qt_test.h>

#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPixmap>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace {

namespace view = bandwidth_console::view;
using krx::qt::testing::app;
using satellite_view_testing::scene;

constexpr int width = 800;
constexpr int height = 430;

// 995 MHz to 1035 MHz over 800 pixels: 50 kHz a pixel, so 1 GHz is column 100.
struct painted {
    scene s;
    view::model m;
    QImage image{width, height, QImage::Format_RGB32};

    explicit painted(int jitter_draw) {
        app();
        s.transponder(1000000000, 1010000000, u"T1");
        s.pool(1002000000, 1008000000);
        s.slot(1004000000, 1006000000);
        s.transponder(1020000000, 1030000000, u"T2");
        s.carrier(1025000000, 4000000, 800, 1000, 1200); // strong: columns 580 to 660
        s.carrier(1012500000, 2000000, 150, 150, 150);   // weak, in the gap: columns 330 to 370
        SATELLITESTATE state = s.state();
        m.build(state);
        m.resize(width, height, view::label_height(QApplication::font()));
        m.show_range(995000000, 1035000000, false);
        image.fill(Qt::black);
        QPainter painter(&image);
        view::paint(painter, m, image.rect(), [jitter_draw] { return jitter_draw; });
    }

    int x(double hz) const { return static_cast<int>(std::floor(m.to_pixel(hz))); }
    QColor at(int px, double y) const { return image.pixelColor(px, static_cast<int>(std::floor(y))); }
    // The brightest of channel over the rows around y, where an antialiased line of 1 pixel falls.
    int strongest(int px, double y, int (QColor::*channel)() const) const {
        int best = 0;
        for (int row = static_cast<int>(std::floor(y)) - 1; row <= static_cast<int>(std::floor(y)) + 1; ++row)
            if (row >= 0 && row < height)
                best = std::max(best, (image.pixelColor(px, row).*channel)());
        return best;
    }
};

TEST(satellite_view_paint, a_fixed_scene_paints_its_grid_bands_fills_and_traces) {
    painted p(3); // 3 % 6 - 3: no jitter
    const view::model& m = p.m;
    auto y = [&](int v) { return m.level_y(v); };
    const QColor background = p.at(p.x(1025000000), y(1400)); // inside T2, above the carrier
    EXPECT_EQ(background, QColor(Qt::black));

    // Grid rows at 16, 12, 8, 4 and 0 dB, in a shaded band away from labels and objects.
    for (int k = 0; k <= 4; ++k) {
        SCOPED_TRACE(k);
        const double row = view::plot_top + k * (m.plot_bottom() - view::plot_top) / 4;
        EXPECT_GT(p.strongest(60, row, &QColor::green) - p.at(60, row).red(), 15);
        EXPECT_LT(p.at(60, row).blue(), 30);
    }
    const double between = (y(1000) + y(1100)) / 2;

    // Frequencies outside transponders are lightened over the plot's height, those inside are not.
    struct band {
        const char* what;
        double hz;
        bool shaded;
    };
    const band bands[] = {
        {"left of T1", 997000000, true},   {"inside T1, left of its pool", 1001000000, false},
        {"the gap", 1016000000, true},     {"inside T2, left of the carrier", 1021000000, false},
        {"right of T2", 1033000000, true},
    };
    for (const band& b : bands) {
        SCOPED_TRACE(b.what);
        const QColor c = p.at(p.x(b.hz), between);
        if (b.shaded) {
            EXPECT_GE(c.red(), 10);
            EXPECT_LE(c.red(), 24);
            EXPECT_EQ(c.red(), c.green());
            EXPECT_EQ(c.red(), c.blue());
        } else {
            EXPECT_EQ(c, QColor(Qt::black));
        }
    }

    // The pool's green fill above the slot, the slot's blue over it.
    const QColor pool = p.at(p.x(1003000000), between);
    EXPECT_EQ(pool.red(), 0);
    EXPECT_GE(pool.green(), 10);
    EXPECT_EQ(pool.blue(), 0);
    const QColor slot = p.at(p.x(1005000000), (y(600) + y(700)) / 2);
    EXPECT_EQ(slot.red(), 0);
    EXPECT_GE(slot.blue(), 18);
    EXPECT_GT(slot.blue(), slot.green());
    EXPECT_GT(slot.green(), 0);
    EXPECT_EQ(p.at(p.x(1005000000), y(1100)), pool) << "above the slot's top only the pool";

    // The strong carrier's shoulder in green with its maximum line; the weak one's in red.
    const view::carrier_item* strong = m.satellite()->carriers[1];
    const view::carrier_item* weak = m.satellite()->carriers[0];
    ASSERT_EQ(strong->max_ebno, 1200);
    const int strong_mid = p.x(1025000000);
    EXPECT_GT(p.strongest(strong_mid, strong->y_avg, &QColor::green), 100);
    EXPECT_LT(p.strongest(strong_mid, strong->y_avg, &QColor::red), 30);
    EXPECT_GT(p.strongest(strong_mid, strong->y_max, &QColor::green), 80);
    EXPECT_GT(p.strongest(strong_mid, strong->y_min, &QColor::green), 80);
    const int weak_mid = p.x(1012500000);
    EXPECT_GT(p.strongest(weak_mid, weak->y_avg, &QColor::red), 100);
    EXPECT_LT(p.at(weak_mid, weak->y_avg).green(), 60);
    EXPECT_EQ(p.at(weak_mid, (weak->y_avg + y(1000)) / 2).red(), p.at(weak_mid, between).red())
        << "no level lines on a carrier whose levels are equal";

    // The noise floor along the plot's bottom between carriers.
    EXPECT_GT(p.strongest(p.x(1016000000), m.plot_bottom(), &QColor::green), 100);
    EXPECT_GT(p.strongest(p.x(1032000000), m.plot_bottom(), &QColor::green), 100);

    QLabel shown;
    shown.setPixmap(QPixmap::fromImage(p.image));
    shown.resize(width, height);
    krx::qt::testing::save_grab(&shown, "satellite_view_scene");
}

// A transponder whose name starts at the left edge, under the top grid label: the label's pixels are the
// same as with no name, and the name is drawn past it.
TEST(satellite_view_paint, a_name_at_the_left_edge_is_drawn_past_the_top_grid_label) {
    app();
    auto paint = [](const std::u16string& name) {
        scene s;
        s.transponder(995000000, 1010000000, name);
        view::model m;
        SATELLITESTATE state = s.state();
        m.build(state);
        m.resize(width, height, view::label_height(QApplication::font()));
        m.show_range(995000000, 1035000000, false);
        QImage image(width, height, QImage::Format_RGB32);
        image.fill(Qt::black);
        QPainter painter(&image);
        view::paint(painter, m, image.rect(), [] { return 3; });
        return image;
    };
    const QImage named = paint(u"Transponder 7");
    const QImage unnamed = paint(u"");
    const QFontMetrics metrics(view::label_font(8));
    const int label_right = 4 + metrics.horizontalAdvance(QStringLiteral("16dB"));
    const int rows = metrics.height() + static_cast<int>(view::plot_top);
    for (int y = 0; y < rows; ++y)
        for (int x = 1; x < label_right; ++x)
            ASSERT_EQ(named.pixel(x, y), unnamed.pixel(x, y)) << "at " << x << "," << y;
    bool drawn = false;
    for (int y = 0; y < rows && !drawn; ++y)
        for (int x = label_right; x < width / 2 && !drawn; ++x)
            drawn = named.pixel(x, y) != unnamed.pixel(x, y);
    EXPECT_TRUE(drawn) << "the name drawn past the label";
    QLabel shown;
    shown.setPixmap(QPixmap::fromImage(named));
    shown.resize(width, height);
    krx::qt::testing::save_grab(&shown, "name_past_the_top_label");
}

TEST(satellite_view_paint, the_jitter_comes_from_the_injected_source) {
    struct row {
        int draw;
        int offset;
    };
    const row rows[] = {{0, -3}, {5, 2}, {9, 0}, {32767, -2}};
    for (const row& r : rows) {
        SCOPED_TRACE(r.draw);
        painted p(r.draw);
        const view::carrier_item* strong = p.m.satellite()->carriers[1];
        const int mid = p.x(1025000000);
        // Every point inside the shoulder moves by the jitter; the trace sits there, not on the outline.
        EXPECT_GT(p.strongest(mid, strong->y_avg + r.offset, &QColor::green), 100);
        if (r.offset != 0) {
            EXPECT_LT(p.at(mid, strong->y_avg - r.offset).green(), 20);
        }
    }
}

TEST(satellite_view_paint, a_trace_far_wider_than_the_view_is_cut_to_the_client) {
    app();
    scene s;
    s.carrier(0, 4000000000000000000, 300, 800, 1500);
    view::model m;
    SATELLITESTATE state = s.state();
    m.build(state);
    m.resize(width, height, 16);
    m.show_range(-400, 400, false); // one hertz a pixel: the trace's feet lie 2e18 pixels away
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::black);
    int draws = 0;
    QPainter painter(&image);
    view::paint(painter, m, image.rect(), [&draws] { return ++draws; });
    EXPECT_LT(draws, 2 * width);
}

} // namespace
