// The clock that lights the globe: stepped by the keypad (month and five minutes either way, only with
// NumLock on), reloaded from UTC by the five-minute timer while the light follows the time of day, and
// shown in the lower status line.
#pragma once

#include <tarn3d/math.h>

#include <cstdint>
#include <string>

namespace tarnglobe {

enum class clock_key { month_back, month_ahead, minutes_back, minutes_ahead };

class lighting_clock {
public:
    static constexpr int timer_ms = 300000;

    tarn3d::utc_time time;
    bool light_follows_view = false;

    // A keypad key: false (nothing changed) when NumLock is off. Year and day never change.
    bool step(clock_key key, bool num_lock);
    // The timer's tick: reloads the time in time-of-day mode (true), leaves it alone otherwise.
    bool tick(const tarn3d::utc_time& now);

    // "month/day/year hour:minute:second".
    std::string status() const;
};

// The current UTC time.
tarn3d::utc_time utc_now();

// Radians to the network service's micro-degrees, in single precision, truncated toward zero.
std::int32_t radians_to_micro_degrees(float radians);

} // namespace tarnglobe
