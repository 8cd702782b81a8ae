// Where the info tip goes and how its texts sit, free of any toolkit. The tip goes below the object unless
// it would pass the work area's bottom (then above it, its tab at the bottom), left-aligned with the object
// unless it would pass the work area's right edge (then right-aligned); the object is first clipped to the
// work area. The tab on the side toward the object is as wide as the title.
#pragma once

namespace bandwidth_console::view {

struct screen_rect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    bool operator==(const screen_rect&) const = default;
};

// The measured title (width, height) and body.
struct tip_measure {
    double title_width = 0;
    double title_height = 0;
    double body_width = 0;
    double body_height = 0;
};

struct tip_layout {
    screen_rect window;
    bool above = false;
    bool right_aligned = false;
    int tab_width = 0;
    int tab_height = 0;
    // The tab takes the whole width: the outline is a rounded rectangle.
    bool whole_width_tab = false;
    double title_x = 0;
    double title_y = 0;
    double body_x = 0;
    double body_y = 0;
};

tip_layout place_tip(const tip_measure& m, const screen_rect& object, const screen_rect& work_area);

// The fade: the alpha starts at 31 and rises by 16 a tick until it reaches 255.
inline constexpr int fade_start = 31;
inline constexpr int fade_step = 16;
inline constexpr int fade_interval_ms = 10;

} // namespace bandwidth_console::view
