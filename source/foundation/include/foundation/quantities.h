// The quantities that operators see with units, for number<Traits>. The console and the service modules
// store bit rates and power levels differently and refuse a negative value with different errors, so
// each has its own set of traits:
//
//   console::   frequency (64-bit Hz), bit rate (64-bit bit/s), power (16-bit tenths of a dB with the sign
//               turned: 105 shows as -10.5dBm), time settings (32-bit ms). A negative value read for
//               frequency, bit rate or time is text::unexpected_negative.
//   service::   frequency (64-bit Hz), bit rate (signed 32-bit bit/s), power (16-bit hundredths of a dBm).
//               Every value out of range, negative ones included, is text::integer_overflow.
//
// Frequencies, bit rates and times read as text lie in 0..4294967295; a service module's bit rate, held
// in a signed 32-bit field, in 0..2147483647. Power levels lie in -32768..32767.
#pragma once

#include <foundation/decimal.h>
#include <foundation/number.h>
#include <foundation/text/errors.h>
#include <foundation/text/narrow.h>
#include <foundation/unit.h>

#include <win/types.h>

#include <cstdint>

namespace console {

struct frequency_traits {
    using value_type = std::int64_t;
    static constexpr decimal factor = decimal(1);
    static constexpr decimal offset = decimal();
    static constexpr unit_table table = units::frequency;
    static value_type narrow(std::int64_t value) {
        return text::narrow<std::uint32_t>(value, text::negative_error::unexpected_negative);
    }
};

struct bitrate_traits {
    using value_type = std::int64_t;
    static constexpr decimal factor = decimal(1);
    static constexpr decimal offset = decimal();
    static constexpr unit_table table = units::bitrate;
    static value_type narrow(std::int64_t value) {
        return text::narrow<std::uint32_t>(value, text::negative_error::unexpected_negative);
    }
};

struct power_traits {
    using value_type = std::int16_t;
    static constexpr decimal factor = decimal(-1, -1);
    static constexpr decimal offset = decimal();
    static constexpr const WCHAR* fixed_unit = u"dBm";
    static value_type narrow(std::int64_t value) { return text::narrow<std::int16_t>(value); }
};

// The heartbeat interval and time-out, the retry time-out and the announcement period.
struct time_traits {
    using value_type = std::uint32_t;
    static constexpr decimal factor = decimal(1);
    static constexpr decimal offset = decimal();
    static constexpr unit_table table = units::time;
    static value_type narrow(std::int64_t value) {
        return text::narrow<std::uint32_t>(value, text::negative_error::unexpected_negative);
    }
};

} // namespace console

namespace service {

struct frequency_traits {
    using value_type = std::int64_t;
    static constexpr decimal factor = decimal(1);
    static constexpr decimal offset = decimal();
    static constexpr unit_table table = units::frequency;
    static value_type narrow(std::int64_t value) { return text::narrow<std::uint32_t>(value); }
};

struct bitrate_traits {
    using value_type = std::int32_t;
    static constexpr decimal factor = decimal(1);
    static constexpr decimal offset = decimal();
    static constexpr unit_table table = units::bitrate;
    // Only what the signed field holds: a rate above 2147483647 must not come back negative.
    static value_type narrow(std::int64_t value) {
        if (value < 0)
            throw text::integer_overflow{};
        return text::narrow<std::int32_t>(value);
    }
};

struct power_traits {
    using value_type = std::int16_t;
    static constexpr decimal factor = decimal(1, -2);
    static constexpr decimal offset = decimal();
    static constexpr const WCHAR* fixed_unit = u"dBm";
    static value_type narrow(std::int64_t value) { return text::narrow<std::int16_t>(value); }
};

} // namespace service
