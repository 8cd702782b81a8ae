#include <krx/qt/metrics.h>

#include <QApplication>
#include <QFontMetricsF>

#include <algorithm>
#include <cmath>

namespace krx::qt {

namespace {

// The average width of the 52 letters, as dialog base units are measured.
double letter_width() {
    if (!QApplication::instance())
        return reference_letter_width;
    const QFontMetricsF metrics(QApplication::font());
    return metrics.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz")) /
           52.0;
}

} // namespace

double layout_scale() {
    return std::max(0.5, letter_width() / reference_letter_width);
}

int scaled(int pixels) {
    return static_cast<int>(std::lround(pixels * layout_scale()));
}

int unscaled(int pixels) {
    return static_cast<int>(std::lround(pixels / layout_scale()));
}

base_units dialog_units() {
    if (!QApplication::instance())
        return {reference_letter_width, reference_line_height};
    const QFontMetrics metrics(QApplication::font());
    return {std::max(1, static_cast<int>(std::lround(letter_width()))), std::max(1, metrics.height())};
}

} // namespace krx::qt
