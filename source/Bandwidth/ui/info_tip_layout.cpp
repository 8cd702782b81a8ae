/*
 * Turns measured text sizes and two rectangles into a complete tip layout by plain arithmetic
 * without state: the size first, then the side and alignment, then the text origins that depend on
 * both.
 */
#include "info_tip_layout.h"

#include <algorithm>

namespace bandwidth_console::view {

tip_layout place_tip(const tip_measure& m, const screen_rect& object, const screen_rect& work_area) {
    const double th = m.title_height;
    const double q = th / 4;
    const int w = std::max(static_cast<int>(m.body_width + th / 3), static_cast<int>(m.title_width + th / 3));
    const int h = static_cast<int>(th * 1.5 + m.body_height);
    tip_layout l;
    l.tab_width = static_cast<int>(m.title_width + th / 3);
    l.tab_height = static_cast<int>(th);
    l.whole_width_tab = l.tab_width + l.tab_height >= w;

    screen_rect r{std::max(object.left, work_area.left), std::max(object.top, work_area.top),
                  std::min(object.right, work_area.right), std::min(object.bottom, work_area.bottom)};
    // With a title 16 high and a body 40 high, h is 64; an object ending at 1000 in a work area
    // ending at 1040 would need 1064, so the tip goes above.
    l.above = r.bottom + h > work_area.bottom;
    l.right_aligned = r.left + w > work_area.right;
    const int x = l.right_aligned ? r.right - w : r.left;
    const int y = l.above ? r.top - h : r.bottom;
    l.window = {x, y, x + w, y + h};

    l.title_x = l.right_aligned ? q + m.body_width - m.title_width : q;
    if (l.above) {
        l.body_x = q;
        l.body_y = q;
        l.title_y = q + m.body_height;
    } else {
        l.title_y = 0;
        l.body_x = q;
        l.body_y = th + q;
    }
    return l;
}

} // namespace bandwidth_console::view
