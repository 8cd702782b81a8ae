/*
 * Drives lighting_clock through keypad steps and timer ticks and checks the conversion from
 * radians to micro-degrees. Each keypad row gets a fresh clock, while the timer test takes one
 * clock through a sequence in which each expected text builds on the steps before it.
 */
#include "tarnglobe/clock.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using tarnglobe::clock_key;
using tarnglobe::lighting_clock;

TEST(LightingClock, KeypadSteps) {
    // A minute key moves five minutes and wraps within the day: 0:03 back gives 23:58 on the same
    // date. A month key wraps within the year, so January back gives December.
    const struct {
        int month, hour, minute;
        clock_key key;
        int want_month, want_hour, want_minute;
    } rows[] = {
        {6, 0, 3, clock_key::minutes_back, 6, 23, 58},    {6, 23, 57, clock_key::minutes_ahead, 6, 0, 2},
        {6, 12, 5, clock_key::minutes_back, 6, 12, 0},    {6, 12, 55, clock_key::minutes_ahead, 6, 13, 0},
        {6, 12, 54, clock_key::minutes_ahead, 6, 12, 59}, {1, 8, 0, clock_key::month_back, 12, 8, 0},
        {12, 8, 0, clock_key::month_ahead, 1, 8, 0},      {7, 8, 0, clock_key::month_back, 6, 8, 0},
    };
    for (const auto& r : rows) {
        lighting_clock clock;
        clock.time = {2026, r.month, 31, r.hour, r.minute, 17};
        ASSERT_TRUE(clock.step(r.key, true));
        EXPECT_EQ(clock.time.month, r.want_month) << r.month << " " << r.hour << ":" << r.minute;
        EXPECT_EQ(clock.time.hour, r.want_hour) << r.month << " " << r.hour << ":" << r.minute;
        EXPECT_EQ(clock.time.minute, r.want_minute) << r.month << " " << r.hour << ":" << r.minute;
        // The year, the day (not checked against the month) and the seconds never change.
        EXPECT_EQ(clock.time.year, 2026);
        EXPECT_EQ(clock.time.day, 31);
        EXPECT_EQ(clock.time.second, 17);
        // Without NumLock nothing moves.
        const auto before = clock.time;
        EXPECT_FALSE(clock.step(r.key, false));
        EXPECT_EQ(clock.status(), lighting_clock{before}.status());
    }
}

TEST(LightingClock, TimerAndModes) {
    lighting_clock clock;
    clock.time = {2026, 3, 4, 5, 6, 7};
    EXPECT_EQ(clock.status(), "3/4/2026 5:06:07");
    clock.step(clock_key::minutes_ahead, true);
    // Time of day: the tick reloads the system time, undoing the key.
    EXPECT_TRUE(clock.tick({2026, 12, 20, 9, 45, 0}));
    EXPECT_EQ(clock.status(), "12/20/2026 9:45:00");
    // View point: the key's time holds over ticks.
    clock.light_follows_view = true;
    // Starts from the 9:45 loaded by the last tick, hence 9:40 below.
    clock.step(clock_key::minutes_back, true);
    EXPECT_FALSE(clock.tick({2027, 1, 1, 0, 0, 0}));
    EXPECT_EQ(clock.status(), "12/20/2026 9:40:00");
    const auto now = tarnglobe::utc_now();
    EXPECT_GE(now.year, 2024);
    EXPECT_TRUE(now.month >= 1 && now.month <= 12);
}

TEST(ClickCoordinates, RadiansToMicroDegrees) {
    constexpr float rad = 3.14159265f / 180;
    // The tolerances follow the spacing of floats, which have 24 significant bits: near
    // 180,000,000 neighbours lie 16 apart. The two huge angles are held at the ends of the 32-bit
    // range. The lowest value is written as a subtraction because 2147483648 does not fit an int
    // literal.
    const struct {
        float radians;
        std::int32_t want, tolerance;
    } rows[] = {
        {45 * rad, 45'000'000, 8},    {-90 * rad, -90'000'000, 8},  {0, 0, 0},
        {180 * rad, 180'000'000, 16}, {-0.5e-6f * rad, 0, 0}, // truncated toward zero
        {1e30f, 2147483647, 0},       {-1e30f, -2147483647 - 1, 0},
    };
    for (const auto& r : rows)
        EXPECT_NEAR(tarnglobe::radians_to_micro_degrees(r.radians), r.want, r.tolerance) << r.radians;
}

} // namespace
