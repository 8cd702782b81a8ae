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

// The average width of the ten digits; the reference font's are as wide as its letters.
double digit_width() {
    if (!QApplication::instance())
        return reference_letter_width;
    return QFontMetricsF(QApplication::font()).horizontalAdvance(QStringLiteral("0123456789")) / 10.0;
}

} // namespace

double layout_scale() {
    // Times, dates and addresses are mostly digits: a font whose digits are wider than its letters
    // scales by them.
    return std::max(0.5, std::max(letter_width(), digit_width()) / reference_letter_width);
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
    // Rounded up: a text that fills its control in the reference font keeps its room.
    return {std::max(1, static_cast<int>(std::ceil(letter_width()))), std::max(1, metrics.height())};
}

} // namespace krx::qt
