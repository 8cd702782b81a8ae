/*
 * Steps the lighting time by key, replaces it with the current UTC time on a tick and formats it
 * for display; a saturating angle conversion sits beside it.
 */
#include "tarnglobe/clock.h"

#include <cmath>
#include <cstdio>
#include <ctime>
#include <limits>

namespace tarnglobe {

bool lighting_clock::step(clock_key key, bool num_lock) {
    if (!num_lock)
        return false;
    auto& t = time;
    switch (key) {
    case clock_key::month_back:
        t.month = t.month <= 1 ? 12 : t.month - 1;
        break;
    case clock_key::month_ahead:
        t.month = t.month >= 12 ? 1 : t.month + 1;
        break;
    case clock_key::minutes_back:
        // Borrows an hour when the minute is below 5: 0:03 becomes minute 63 of hour 23, then
        // 23:58. The day is left alone.
        if (t.minute < 5) {
            t.minute += 60;
            t.hour = t.hour == 0 ? 23 : t.hour - 1;
        }
        t.minute -= 5;
        break;
    case clock_key::minutes_ahead:
        t.minute += 5;
        if (t.minute >= 60) {
            t.minute -= 60;
            t.hour = t.hour + 1 >= 24 ? 0 : t.hour + 1;
        }
        break;
    }
    return true;
}

bool lighting_clock::tick(const tarn3d::utc_time& now) {
    // While the light follows the view the time stays as it was, and false tells the caller so.
    if (light_follows_view)
        return false;
    time = now;
    return true;
}

std::string lighting_clock::status() const {
    char text[64];
    std::snprintf(text, sizeof text, "%d/%d/%d %d:%02d:%02d", time.month, time.day, time.year, time.hour,
                  time.minute, time.second);
    return text;
}

tarn3d::utc_time utc_now() {
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    gmtime_r(&now, &tm);
    return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
}

std::int32_t radians_to_micro_degrees(float radians) {
    const float v = radians * 57.295776f * 1000000.0f;
    if (!std::isfinite(v))
        return 0;
    // As a float this limit is 2^31, the first value the cast could not hold, so the comparison
    // must include equality.
    if (v >= 2147483647.0f)
        return std::numeric_limits<std::int32_t>::max();
    if (v <= -2147483648.0f)
        return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(v);
}

} // namespace tarnglobe
