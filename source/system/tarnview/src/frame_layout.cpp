/*
 * Divides a frame's client area into bars and panes, and converts a window placement to and from a
 * byte record. Both conversions go through put and get, which move a cursor along the bytes, so
 * the fields must be written and read in the same order.
 */
#include <tarnview/frame_layout.h>

#include <cstring>

namespace tarnview {

namespace {

// Writes the lowest byte first whatever the machine's own order, and moves at on by four: 258
// becomes 02 01 00 00.
void put(std::uint8_t*& at, std::int32_t value) {
    const auto bits = static_cast<std::uint32_t>(value);
    for (int i = 0; i < 4; ++i)
        *at++ = static_cast<std::uint8_t>(bits >> (8 * i));
}

std::int32_t get(const std::uint8_t*& at) {
    std::uint32_t bits = 0;
    for (int i = 0; i < 4; ++i)
        bits |= static_cast<std::uint32_t>(*at++) << (8 * i);
    return static_cast<std::int32_t>(bits);
}

} // namespace

frame_parts lay_out_frame(const RECT& client, split_position& split, int top_height, bool with_tree) {
    const int width = client.right - client.left;
    // The clamped position goes back to the caller through split. For a client area from 0 to 600
    // the range is 100 to 500, so a position of 50 becomes 100.
    split.minimum = width / 6;
    split.maximum = width * 5 / 6;
    if (split.position < split.minimum)
        split.position = split.minimum;
    if (split.position > split.maximum)
        split.position = split.maximum;

    const RECT inner{client.left + 1, client.top + 1, client.right - 1, client.bottom - 1};
    frame_parts parts;
    parts.top_bar = {inner.left, inner.top, inner.right, inner.top + top_height};
    parts.bottom_bar = {inner.left, inner.bottom - bottom_bar_height, inner.right, inner.bottom};
    const LONG top = parts.top_bar.bottom;
    const LONG bottom = parts.bottom_bar.top;
    // The panes fill the height between the two bars. Without a tree the view takes the full inner
    // width, and tree_pane and splitter are left as frame_parts initialises them.
    if (with_tree) {
        parts.tree_pane = {inner.left, top, split.position, bottom};
        parts.splitter = {split.position, top, split.position + splitter_width, bottom};
        parts.view_pane = {split.position + splitter_width, top, inner.right, bottom};
    } else {
        parts.view_pane = {inner.left, top, inner.right, bottom};
    }
    return parts;
}

std::array<std::uint8_t, placement_size> encode_placement(const window_placement& p) {
    std::array<std::uint8_t, placement_size> bytes{};
    std::uint8_t* at = bytes.data();
    put(at, static_cast<std::int32_t>(placement_size));
    put(at, static_cast<std::int32_t>(p.flags));
    put(at, static_cast<std::int32_t>(p.show));
    put(at, p.min_position.x);
    put(at, p.min_position.y);
    put(at, p.max_position.x);
    put(at, p.max_position.y);
    put(at, p.normal.left);
    put(at, p.normal.top);
    put(at, p.normal.right);
    put(at, p.normal.bottom);
    return bytes;
}

std::optional<window_placement> decode_placement(const std::uint8_t* bytes) {
    const std::uint8_t* at = bytes;
    // No length is passed, so bytes must hold a whole record; its first field has to equal
    // placement_size.
    if (get(at) != static_cast<std::int32_t>(placement_size))
        return std::nullopt;
    window_placement p;
    p.flags = static_cast<UINT>(get(at));
    p.show = static_cast<UINT>(get(at));
    p.min_position.x = get(at);
    p.min_position.y = get(at);
    p.max_position.x = get(at);
    p.max_position.y = get(at);
    p.normal.left = get(at);
    p.normal.top = get(at);
    p.normal.right = get(at);
    p.normal.bottom = get(at);
    // An empty or inverted normal rectangle makes the whole record invalid.
    if (p.normal.right <= p.normal.left || p.normal.bottom <= p.normal.top)
        return std::nullopt;
    return p;
}

} // namespace tarnview
