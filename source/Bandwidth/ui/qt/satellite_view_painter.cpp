/*
 * Paints a satellite's spectrum from a view::model: grid and labels, then carrier traces, then
 * transponders with their pools and slots. paint sets up the clip and hands over to a painting
 * object that lives for that one call. Horizontal positions are in the model's units and go
 * through to_pixel, while vertical ones are already pixels. The walks over carriers and
 * transponders stop at the first item past the right edge, so both lists must be ordered by their
 * left edges.
 */
#include "satellite_view_painter.h"

#include <win/crt_rand.h>

#include <QFont>
#include <QFontMetricsF>
#include <QPainter>
#include <QPolygonF>
#include <QRect>
#include <QString>

#include <algorithm>
#include <cmath>
#include <utility>

namespace bandwidth_console::view {

namespace {

// Alpha 0x40 is about a quarter, so one paint leaves some three quarters of whatever the target
// already holds; earlier traces die away over repeated paints when the target keeps its picture.
constexpr QRgb fade = 0x40000000;
constexpr QRgb grid = 0xFF004000;
constexpr QRgb label = 0xFF008000;
constexpr QRgb bright = 0xFF00FF00;
constexpr QRgb weak = 0xFFFF0000;
constexpr QRgb level = 0xFF00C000;
constexpr QRgb shade = 0x10FFFFFF;
constexpr QRgb pool_fill = 0x1000FF00;
constexpr QRgb pool_edge = 0xFF00C000;
constexpr QRgb slot_fill = 0x180000FF;
constexpr QRgb slot_edge = 0xFF0000FF;

// fromRgba keeps the alpha byte, which the QColor constructor from a QRgb would drop; the
// translucent fills depend on it.
QColor colour(QRgb argb) {
    return QColor::fromRgba(argb);
}

QPen pen(QRgb argb, Qt::PenStyle style = Qt::SolidLine) {
    QPen p(colour(argb), 1.0, style);
    return p;
}

QString text(const std::u16string& s) {
    return QString::fromUtf16(s.data(), static_cast<qsizetype>(s.size()));
}

QString grid_label(int k) {
    return QStringLiteral("%1dB").arg(16 - 4 * k);
}

QString top_label_text() {
    return grid_label(0);
}

// Holds the painter, model and random source by reference, so it must not outlive the paint call
// that made it. lo_ and hi_ lie 4 pixels outside the client, so that cut ends of traces stay out
// of sight.
class painting {
public:
    painting(QPainter& painter, const model& m, const random_source& random)
        : p_(painter), m_(m), random_(random), small_(label_font(8)), large_(label_font(10)), lo_(-4),
          hi_(m.width() + 4.0) {}

    void grid_and_labels();
    void carriers();
    void transponders();

private:
    // A pixel column kept near the client, so that no far coordinate reaches the paint engine.
    double column(double x) const { return std::clamp(m_.to_pixel(x), lo_ - 12, hi_ + 12); }
    void jittered(point a, point b);
    void carrier(const carrier_item& c);
    void band(double from, double to);
    void fill(const QRectF& area, QRgb argb);
    void edges(const box& b, const QPen& edge);

    QPainter& p_;
    const model& m_;
    const random_source& random_;
    QFont small_;
    QFont large_;
    double lo_;
    double hi_;
};

void painting::grid_and_labels() {
    const double top = plot_top;
    const double bottom = m_.plot_bottom();
    const double step = (bottom - top) / 4;
    p_.setFont(small_);
    // Five lines cut the plot into four equal bands: a plot 200 pixels high has them 50 apart. The
    // last lies on the bottom and gets no label.
    for (int k = 0; k <= 4; ++k) {
        const double y = top + k * step;
        p_.setPen(pen(grid));
        p_.drawLine(QPointF(0, y), QPointF(m_.width(), y));
        if (k < 4) {
            p_.setPen(colour(label));
            p_.drawText(QRectF(4.0, y, 0, 0), Qt::AlignLeft | Qt::AlignTop | Qt::TextDontClip, grid_label(k));
        }
    }
    p_.setFont(large_);
    p_.setPen(colour(bright));
    const QRectF client(0, 0, m_.width(), m_.height());
    p_.drawText(client, Qt::AlignLeft | Qt::AlignBottom, text(frequency_label(m_.visible_left())));
    p_.drawText(client, Qt::AlignHCenter | Qt::AlignBottom, text(frequency_label(m_.current().x)));
    p_.drawText(client, Qt::AlignRight | Qt::AlignBottom, text(frequency_label(m_.visible_right())));
}

// Draws a noisy line between two points, of which only x is converted to pixels.
void painting::jittered(point a, point b) {
    QPointF p1(m_.to_pixel(a.x), a.y);
    QPointF p2(m_.to_pixel(b.x), b.y);
    // One infinite or NaN coordinate would spoil the cutting below, so such a line is dropped.
    if (!std::isfinite(p1.x()) || !std::isfinite(p2.x()) || !std::isfinite(p1.y()) || !std::isfinite(p2.y()))
        return;
    if (p1.x() > p2.x())
        std::swap(p1, p2);
    if (p2.x() < lo_ || p1.x() > hi_)
        return;
    // Cut to the client's columns: a trace many screens wide costs no more than one across the client.
    auto along = [&](double x) {
        const double t = (x - p1.x()) / (p2.x() - p1.x());
        return QPointF(x, p1.y() + t * (p2.y() - p1.y()));
    };
    const QPointF from = p1.x() < lo_ ? along(lo_) : p1;
    const QPointF to = p2.x() > hi_ ? along(hi_) : p2;
    const double dx = to.x() - from.x();
    const double dy = to.y() - from.y();
    // Also takes vertical lines, for which 3 / dx would divide by zero.
    if (dx <= 3) {
        p_.drawLine(from, to);
        return;
    }
    // The share of the line covered by 3 pixels. With dx 12 it is 0.25, giving inner points at 3,
    // 6 and 9; the ends are not displaced, so that neighbouring lines meet.
    const double s = 3 / dx;
    QPolygonF line;
    line.reserve(static_cast<qsizetype>(dx / 3) + 2);
    line << from;
    for (int k = 1; k * s < 1; ++k) {
        const double t = k * s;
        // Folds any int, negative ones included, into -3 to 2: a random -1 gives -1, then 5, then
        // 2.
        const int j = (random_() % 6 + 6) % 6 - 3;
        line << QPointF(from.x() + t * dx, from.y() + t * dy + j);
    }
    line << to;
    p_.drawPolyline(line);
}

// The outline is traced from point 3 to point 0; points 2 and 1 bound the level lines.
void painting::carrier(const carrier_item& c) {
    p_.setPen(pen(c.max_ebno > 200 ? bright : weak));
    jittered(c.outline[3], c.outline[2]);
    jittered(c.outline[2], c.outline[1]);
    jittered(c.outline[1], c.outline[0]);
    const double left = column(c.outline[2].x);
    const double right = column(c.outline[1].x);
    p_.setPen(pen(level));
    // Pixel y grows downward, so the maximum lies above the average. A level line within 3 pixels
    // of the average is left out.
    if (c.y_avg - c.y_max > 3)
        p_.drawLine(QPointF(left, c.y_max), QPointF(right, c.y_max));
    if (c.y_min - c.y_avg > 3)
        p_.drawLine(QPointF(left, c.y_min), QPointF(right, c.y_min));
}

void painting::carriers() {
    const satellite_item* satellite = m_.satellite();
    if (!satellite)
        return;
    const double left = m_.visible_left();
    const double right = m_.visible_right();
    const double bottom = m_.plot_bottom();
    // How far the trace has come. With 100 to 200 visible and carriers at 120 to 140 and 150 to
    // 170, the baseline fills 100 to 120, 140 to 150 and 170 to 200.
    point at{left, bottom};
    for (const carrier_item* c : satellite->carriers) {
        const double l = c->bounds.x;
        const double r = l + c->bounds.width;
        if (r < left)
            continue;
        if (l > right)
            break;
        if (l > at.x) {
            p_.setPen(pen(bright));
            jittered(at, {l, bottom});
        }
        carrier(*c);
        at = {r, bottom};
    }
    if (at.x < right) {
        p_.setPen(pen(bright));
        jittered(at, {right, bottom});
    }
}

// Axis-aligned, so without antialiasing, and in strips of at most 64 rows: the raster engine hands a taller
// fill to its thread pool, and waking the pool for each of thousands of slots costs far more than the fill.
void painting::fill(const QRectF& area, QRgb argb) {
    const QColor c = colour(argb);
    p_.setRenderHint(QPainter::Antialiasing, false);
    const double bottom = area.bottom();
    for (double top = area.top(); top < bottom;) {
        // After the first strip the cuts fall on whole rows: from 10.5 they are at 74 and 138.
        // Translucent strips therefore neither overlap nor leave a seam.
        const double next = std::min(bottom, std::floor(top) + 64);
        p_.fillRect(QRectF(area.left(), top, area.width(), next - top), c);
        top = next;
    }
    p_.setRenderHint(QPainter::Antialiasing, true);
}

// Shades a stretch without a transponder. column holds positions within 16 pixels of the client,
// so a stretch wholly beyond one side may shrink to nothing and is skipped.
void painting::band(double from, double to) {
    const double x1 = column(from);
    const double x2 = column(to);
    if (x2 > x1)
        fill(QRectF(x1, plot_top, x2 - x1, m_.plot_bottom() - plot_top), shade);
}

// Vertical, so without antialiasing: a slot's two edges cost a column each.
void painting::edges(const box& b, const QPen& edge) {
    p_.setRenderHint(QPainter::Antialiasing, false);
    p_.setPen(edge);
    const double x1 = column(b.x);
    const double x2 = column(b.x + b.width);
    p_.drawLine(QPointF(x1, b.y), QPointF(x1, b.y + b.height));
    p_.drawLine(QPointF(x2, b.y), QPointF(x2, b.y + b.height));
    p_.setRenderHint(QPainter::Antialiasing, true);
}

void painting::transponders() {
    const satellite_item* satellite = m_.satellite();
    if (!satellite)
        return;
    const double left = m_.visible_left();
    const double right = m_.visible_right();
    // The right end of the last transponder drawn; a gap from here to the next one, or to the
    // right edge, is shaded.
    double at = left;
    p_.setFont(small_);
    for (const transponder_item* t : satellite->transponders) {
        const double l = t->bounds.x;
        const double r = l + t->bounds.width;
        if (r < left)
            continue;
        if (l > right)
            break;
        if (l > left && l > at)
            band(at, l);
        // Set for each transponder, because edges leaves its own pen on the painter.
        p_.setPen(colour(label));
        // A name that starts under the top grid label is drawn past it, not over it.
        const QString name = text(t->name);
        const QFontMetricsF metrics(small_);
        // Must match where grid_and_labels puts its first label. If that label ends at 40 and an
        // average character is 6 wide, a name that would touch it starts at 46.
        const QRectF top_label(QPointF(4.0, plot_top), metrics.size(0, top_label_text()));
        double x = column(l);
        if (QRectF(QPointF(x, t->bounds.y), metrics.size(0, name)).intersects(top_label))
            x = top_label.right() + metrics.averageCharWidth();
        p_.drawText(QRectF(x, t->bounds.y, 0, 0), Qt::AlignLeft | Qt::AlignTop | Qt::TextDontClip, name);
        edges(t->bounds, pen(label, Qt::DotLine));
        for (const pool_item* pool : t->pools) {
            auto fill_box = [&](const box& b, QRgb argb) {
                const double x1 = column(b.x);
                const double x2 = column(b.x + b.width);
                if (x2 > x1)
                    fill(QRectF(x1, b.y, x2 - x1, b.height), argb);
            };
            // The pool goes first and its slots over it, as the translucent fills add up.
            fill_box(pool->bounds, pool_fill);
            edges(pool->bounds, pen(pool_edge));
            for (const slot_item* s : pool->slot_items) {
                fill_box(s->bounds, slot_fill);
                edges(s->bounds, pen(slot_edge));
            }
        }
        at = r;
    }
    if (at < right)
        band(at, right);
}

} // namespace

// The numbers may have any range or sign, since jittered reduces them itself.
random_source platform_random() {
    return [] { return crt::rand(); };
}

QFont label_font(double points) {
    QFont font(QStringLiteral("MS Sans Serif"));
    font.setStyleHint(QFont::SansSerif);
    font.setPointSizeF(points);
    return font;
}

double label_height(const QFont& font) {
    return QFontMetricsF(font).height() + 3;
}

// save and restore keep the clip, pens, fonts and hints from leaking to the caller. The fade comes
// first, to dim only the earlier picture and not the new one.
void paint(QPainter& painter, const model& m, const QRect& damaged, const random_source& random) {
    painter.save();
    painter.setClipRect(damaged);
    painter.fillRect(damaged, colour(fade));
    // Antialiasing is on for the whole scene; fill and edges switch it off and must switch it on
    // again for the traces and text that follow.
    painter.setRenderHint(QPainter::Antialiasing, true);
    painting scene(painter, m, random);
    scene.grid_and_labels();
    scene.carriers();
    scene.transponders();
    painter.restore();
}

} // namespace bandwidth_console::view
