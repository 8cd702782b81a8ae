/*
 * Tracks one press at a time and decides, from distance and time, whether it turns into a drag or
 * ends as a click.
 */
#include "tarnglobe/pointer_input.h"

#include <cmath>

namespace tarnglobe {

std::uint32_t key_flags(bool shift, bool control, bool left, bool middle, bool right) {
    return (shift ? key::shift : 0) | (control ? key::control : 0) | (left ? key::left : 0) |
           (middle ? key::middle : 0) | (right ? key::right : 0);
}

void press_tracker::press(button b, point at, std::int64_t now_ms) {
    tracking_ = true;
    dragged_ = false;
    button_ = b;
    start_ = at;
    pressed_at_ = now_ms;
}

bool press_tracker::move(point at, std::int64_t now_ms) {
    if (!tracking_ || dragged_)
        return false;
    // Each axis is tested alone and must exceed the distance: with 4, a move of (4, 4) has not
    // strayed.
    const bool strayed = std::fabs(at.x - start_.x) > distance_ || std::fabs(at.y - start_.y) > distance_;
    const bool held = button_ == button::right && now_ms - pressed_at_ > hold_ms;
    if (!strayed && !held)
        return false;
    dragged_ = true;
    return true;
}

bool press_tracker::release(button b) {
    // Releasing another button leaves the tracked press running.
    if (!tracking_ || b != button_)
        return false;
    tracking_ = false;
    return !dragged_;
}

} // namespace tarnglobe
