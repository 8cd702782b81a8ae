// How presses become drags or clicks, without a window: a press that moves beyond the drag distance
// becomes a drag; for the right button a move more than a second after the press is a drag too (the
// operator held it still, then moved); a release before any drag is a click at the press point. Times are
// milliseconds from any steady origin (the view feeds a QElapsedTimer's).
#pragma once

#include <cstdint>

namespace tarnglobe {

enum class button { left, middle, right };

// The tools' key flags: Shift, Ctrl, then the left, middle and right buttons.
namespace key {
inline constexpr std::uint32_t shift = 1, control = 2, left = 4, middle = 8, right = 16;
}
std::uint32_t key_flags(bool shift, bool control, bool left, bool middle, bool right);

// A wheel message's delta as steps (120 a notch).
inline float wheel_steps(int delta) {
    return static_cast<float>(delta) / 120.0f;
}

struct point {
    float x = 0, y = 0;
};

class press_tracker {
public:
    static constexpr std::int64_t hold_ms = 1000;

    // drag_distance: pixels a pointer may stray before a press becomes a drag.
    explicit press_tracker(int drag_distance) : distance_(drag_distance) {}

    // A press no handler took; a press of another button while one is tracked replaces it.
    void press(button b, point at, std::int64_t now_ms);
    // A drag begins: true once per press, and then drag_point() is the press point.
    bool move(point at, std::int64_t now_ms);
    // The release of b: true when it is a click (at click_point()).
    bool release(button b);
    void cancel() { tracking_ = false; }

    bool tracking() const { return tracking_; }
    button tracked() const { return button_; }
    point press_point() const { return start_; }

private:
    int distance_;
    bool tracking_ = false;
    bool dragged_ = false;
    button button_ = button::left;
    point start_;
    std::int64_t pressed_at_ = 0;
};

} // namespace tarnglobe
