// The frame's geometry without a toolkit: where the bars, the panes and the splitter go, the split kept
// between a sixth and five sixths of the client width, and the window placement of the frame's settings.
#pragma once

#include <win/winuser.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

namespace tarnview {

inline constexpr int splitter_width = 5;
inline constexpr int bottom_bar_height = 20;
// A top bar is its icon size + 12 high: 44 for a top-level frame's 32-pixel icons, 28 for a child's 16.
constexpr int top_bar_height(int icon_size) {
    return icon_size + 12;
}

struct split_position {
    int position = 196;
    int minimum = 0;
    int maximum = 0;
};

struct frame_parts {
    RECT top_bar{};
    RECT bottom_bar{};
    RECT tree_pane{};
    RECT splitter{};
    RECT view_pane{};
};

// Clamps the split to [w / 6, w * 5 / 6] of the client width w (the minimum first), then lays the parts
// out inside the client rectangle less 1 pixel on every side: the top bar, the bottom bar, and between them
// the tree pane, the splitter and the view pane, or the view pane alone without the tree.
frame_parts lay_out_frame(const RECT& client, split_position& split, int top_height, bool with_tree);

// Whether x lies on the splitter bar of the split: [position, position + 5).
constexpr bool on_splitter(const split_position& split, int x) {
    return x >= split.position && x < split.position + splitter_width;
}

// The 44-byte window placement record of the frame's settings, little-endian: length (44), flags, show
// command, minimised position, maximised position, normal rectangle.
inline constexpr std::size_t placement_size = 44;
inline constexpr UINT show_normal = 1;
inline constexpr UINT show_minimized = 2;
inline constexpr UINT show_maximized = 3;

struct window_placement {
    UINT flags = 0;
    UINT show = show_normal;
    POINT min_position{-1, -1};
    POINT max_position{-1, -1};
    RECT normal{};
};

std::array<std::uint8_t, placement_size> encode_placement(const window_placement& placement);
// Null when the record's length member is not 44 or the normal rectangle is empty or inverted: a damaged
// record, whose window keeps its own placement.
std::optional<window_placement> decode_placement(const std::uint8_t* bytes);

} // namespace tarnview
