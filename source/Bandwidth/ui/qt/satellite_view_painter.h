// The satellite view's painting with QPainter: one paint darkens what the last paints left and draws the
// dB grid and its labels, the frequency labels, the carriers as jittered traces (green above 2 dB, red at or
// below) joined by the jittered noise floor, the shading outside transponders, the transponders, pools and
// slots. Only what lies in the visible span is walked.
#pragma once

#include "satellite_view_model.h"

#include <functional>

class QFont;
class QPainter;
class QRect;

namespace bandwidth_console::view {

// A random number as the C runtime's rand gives one (0 or more); a jitter is its remainder by 6 minus 3.
using random_source = std::function<int()>;

// The platform's rand.
random_source platform_random();

// The font of labels and transponder names (8 points) and of frequency labels (10 points).
QFont label_font(double points);

// The strip below the plot: the height of "M" in font, plus 3 pixels.
double label_height(const QFont& font);

// Paints the damaged rectangle of the back buffer that painter draws on.
void paint(QPainter& painter, const model& m, const QRect& damaged, const random_source& random);

} // namespace bandwidth_console::view
