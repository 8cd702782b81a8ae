// When a demodulator is parked, by the one rule the driver's state builders and the console's "Lock Status"
// both follow. A QX520 demodulator is parked while tuned outside its model's band; an RT3180 or RT3180A
// demodulator while its data rate is the parking rate.
#pragma once

#include <cstdint>

namespace mibdevice {

// A QX520 model's band in Hz: above base up to top.
struct qx520_band {
    std::int64_t base;
    std::int64_t top;
};

inline constexpr qx520_band qx520l_band{950'000'000, 1'950'000'000};
inline constexpr qx520_band qx520i_band{52'000'000, 176'000'000};

// The record's rxFrequency is in 100 Hz; 0 is no reading and never parked.
constexpr bool qx520_parked(std::int32_t frequency, const qx520_band& band) noexcept {
    const std::int64_t hz = std::int64_t{frequency} * 100;
    return frequency != 0 && (hz <= band.base || hz > band.top);
}

// The rxDataRate that parks a disabled RT3180 or RT3180A demodulator.
inline constexpr std::int32_t rt3180_parking_data_rate = 279'620;

constexpr bool rt3180_parked(std::int32_t data_rate) noexcept {
    return data_rate == rt3180_parking_data_rate;
}

} // namespace mibdevice
