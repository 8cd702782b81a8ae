// The layout's metrics. The widths and heights programs give in pixels and dialog units are meant for an
// 8-point dialog font whose letters average 6 pixels and whose lines are 13 (dialog base units 6 x 13);
// the application's font is larger. Every width a program gives in pixels is drawn scaled by the ratio of
// the application font's average letter (or digit, where wider) width to that font's, so that a layout
// keeps its proportions and its texts fit; dialog units follow the application's font itself, its average
// letter width rounded up.
#pragma once

namespace krx::qt {

// The reference font's average letter width and line height, in pixels.
inline constexpr int reference_letter_width = 6;
inline constexpr int reference_line_height = 13;

// The application font's average letter width, or digit width where that is wider, over the reference's
// letters (1 before the application exists).
double layout_scale();
// A program's width in pixels as drawn, and a drawn width as the program's (rounded to the nearest).
int scaled(int pixels);
int unscaled(int pixels);

// The dialog base units of the application's font: its average letter width rounded up and its line
// height.
struct base_units {
    int cx;
    int cy;
};
base_units dialog_units();

} // namespace krx::qt
