/*
 * Plays presses, moves and releases through press_tracker to check when a press ends as a click
 * and when it becomes a drag, then checks the packing of key flags and the scaling of the wheel.
 * Times are passed in as milliseconds, so no test has to wait.
 */
#include "tarnglobe/pointer_input.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using tarnglobe::button;
using tarnglobe::press_tracker;

TEST(PressTracker, DragsAndClicks) {
    // Steps: 'p' press, 'm' move, 'r' release, each at a point and a time; the outcome is what the view
    // would deliver: "drag" at a move that starts one, "click" at a release before any drag.
    struct step {
        char what;
        float x, y;
        std::int64_t ms;
    };
    const struct {
        const char* name;
        button b;
        std::vector<step> steps;
        std::vector<std::string> want;
    } rows[] = {
        {"quick right press", button::right, {{'p', 100, 100, 0}, {'r', 100, 100, 200}}, {"click"}},
        {"right press jitters",
         button::right,
         {{'p', 100, 100, 0}, {'m', 102, 98, 100}, {'r', 0, 0, 300}},
         {"click"}},
        {"right press moved away",
         button::right,
         {{'p', 100, 100, 0}, {'m', 110, 100, 100}, {'m', 150, 100, 120}, {'r', 0, 0, 200}},
         {"drag"}},
        {"right held a second then moved",
         button::right,
         {{'p', 100, 100, 0}, {'m', 100, 101, 1001}, {'r', 0, 0, 1500}},
         {"drag"}},
        {"right held still and released",
         button::right,
         {{'p', 100, 100, 0}, {'r', 100, 100, 5000}},
         {"click"}},
        {"right at exactly a second",
         button::right,
         {{'p', 100, 100, 0}, {'m', 100, 101, 1000}, {'r', 0, 0, 1000}},
         {"click"}},
        {"left held a second then moved",
         button::left,
         {{'p', 100, 100, 0}, {'m', 101, 101, 3000}, {'r', 0, 0, 3100}},
         {"click"}},
        {"left moved away",
         button::left,
         {{'p', 100, 100, 0}, {'m', 100, 105, 50}, {'r', 0, 0, 60}},
         {"drag"}},
        {"middle moved away",
         button::middle,
         {{'p', 100, 100, 0}, {'m', 95, 100, 50}, {'m', 40, 100, 60}, {'r', 0, 0, 70}},
         {"drag"}},
    };
    // Only the right button turns a long hold into a drag, and only at a move more than 1000 ms
    // after the press: 1001 ms with one pixel drags, exactly 1000 ms does not, and the left button
    // still clicks after 3000 ms.
    for (const auto& r : rows) {
        // Movement within 4 is jitter: from (100, 100), a move to (102, 98) still clicks, while
        // (100, 105) starts a drag.
        press_tracker tracker(4);
        std::vector<std::string> got;
        for (const auto& s : r.steps) {
            if (s.what == 'p')
                tracker.press(r.b, {s.x, s.y}, s.ms);
            else if (s.what == 'm' && tracker.move({s.x, s.y}, s.ms))
                got.push_back("drag");
            else if (s.what == 'r' && tracker.release(r.b))
                got.push_back("click");
        }
        EXPECT_EQ(got, r.want) << r.name;
        EXPECT_FALSE(tracker.tracking()) << r.name;
    }
}

TEST(PressTracker, PressPointAndOtherButtons) {
    press_tracker tracker(4);
    tracker.press(button::right, {10, 20}, 0);
    EXPECT_FALSE(tracker.release(button::left)); // not the tracked button
    EXPECT_TRUE(tracker.tracking());
    EXPECT_TRUE(tracker.move({50, 20}, 10));
    // The press point stays where the button went down, even after the drag has begun 40 away from
    // it.
    EXPECT_EQ(tracker.press_point().x, 10);
    EXPECT_EQ(tracker.press_point().y, 20);
    EXPECT_FALSE(tracker.move({90, 20}, 20)); // one drag a press
    EXPECT_FALSE(tracker.release(button::right));
    EXPECT_FALSE(tracker.move({200, 20}, 30)); // nothing tracked
    tracker.press(button::left, {0, 0}, 0);
    tracker.cancel();
    // A cancelled press gives no click at its release.
    EXPECT_FALSE(tracker.release(button::left));
}

TEST(KeyFlags, PackedAsTheToolsReadThem) {
    // Each input has its own bit, from shift as 1 up to right as 16, so sums are unambiguous: 17
    // is shift with the right button.
    const struct {
        bool shift, control, left, middle, right;
        std::uint32_t want;
    } rows[] = {
        {false, false, false, false, false, 0}, {true, false, false, false, false, 1},
        {false, true, false, false, false, 2},  {false, false, true, false, false, 4},
        {false, false, false, true, false, 8},  {false, false, false, false, true, 16},
        {true, true, true, true, true, 31},     {true, false, false, false, true, 17},
    };
    for (const auto& r : rows)
        EXPECT_EQ(tarnglobe::key_flags(r.shift, r.control, r.left, r.middle, r.right), r.want) << r.want;
    EXPECT_FLOAT_EQ(tarnglobe::wheel_steps(120), 1);
    EXPECT_FLOAT_EQ(tarnglobe::wheel_steps(-240), -2);
    // Part of a notch is kept as a fraction and not rounded away.
    EXPECT_FLOAT_EQ(tarnglobe::wheel_steps(60), 0.5f);
}

} // namespace
