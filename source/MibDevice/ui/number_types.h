// The numeric parameters of the SNMP modem models, on the foundation's number<Traits>: each traits type
// gives the raw 32-bit integer's scale (offset 0 throughout) and its unit table or fixed unit, one
// namespace per model family as the enumerations. Shown as raw x scale in the largest unit not above the
// magnitude ("70MHz", "-10.5dBm"); read with a table's unit required (a leading part of its name is
// enough, any letter case) or a fixed unit optional, the result cut toward zero and narrowed to 32 bits.
//
// And the QX520 family's three values of their own: a frequency offset, the bit error rate and the
// received signal level as the device reports them, with their words for values not available; and the
// range check of the two limited parameters with its error text.
#pragma once

#include <foundation/com/boundary.h>
#include <foundation/decimal.h>
#include <foundation/error.h>
#include <foundation/io/text/output_stream.h>
#include <foundation/io/text/read.h>
#include <foundation/number.h>
#include <foundation/text/narrow.h>
#include <foundation/unit.h>

#include <win/types.h>

#include <cstdint>
#include <memory>

namespace qx520l_ui {

// The unit tables, by growing scale.
inline constexpr unit size_units[] = {
    {"B", u"B", decimal(1)},
    {"KB", u"KB", decimal(1024)},
    {"MB", u"MB", decimal(1048576)},
    {"GB", u"GB", decimal(1073741824)},
    {"TB", u"TB", decimal(std::int64_t{1099511627776}, 0)},
};
inline constexpr unit rate_units[] = {
    {"bps", u"bps", decimal(1)},         {"Kbps", u"Kbps", decimal(1000)},
    {"Mbps", u"Mbps", decimal(1000000)}, {"Gbps", u"Gbps", decimal(1000000000)},
    {"Tbps", u"Tbps", decimal(1, 12)},
};
inline constexpr unit frequency_units[] = {
    {"Hz", u"Hz", decimal(1)},         {"KHz", u"KHz", decimal(1000)},
    {"MHz", u"MHz", decimal(1000000)}, {"GHz", u"GHz", decimal(1000000000)},
    {"THz", u"THz", decimal(1, 12)},
};
inline constexpr unit frequency_units_phz[] = {
    {"Hz", u"Hz", decimal(1)},         {"KHz", u"KHz", decimal(1000)},
    {"MHz", u"MHz", decimal(1000000)}, {"GHz", u"GHz", decimal(1000000000)},
    {"THz", u"THz", decimal(1, 12)},   {"PHz", u"PHz", decimal(1, 15)},
};

// A raw signed 32-bit value of scale Mantissa x 10^Exponent in a unit table.
template <std::int64_t Mantissa, int Exponent, const auto& Table>
struct table_traits {
    using value_type = std::int32_t;
    static constexpr decimal factor = decimal(Mantissa, Exponent);
    static constexpr decimal offset = decimal();
    static constexpr unit_table table = unit_table(Table);
    static value_type narrow(std::int64_t value) { return text::narrow<std::int32_t>(value); }
};
// The same with one fixed unit, optional when typed.
template <std::int64_t Mantissa, int Exponent, const WCHAR* Unit>
struct fixed_traits {
    using value_type = std::int32_t;
    static constexpr decimal factor = decimal(Mantissa, Exponent);
    static constexpr decimal offset = decimal();
    static constexpr const WCHAR* fixed_unit = Unit;
    static value_type narrow(std::int64_t value) { return text::narrow<std::int32_t>(value); }
};

inline constexpr WCHAR unit_db[] = u"dB";
inline constexpr WCHAR unit_dbm[] = u"dBm";
inline constexpr WCHAR unit_celsius[] = u"c";
inline constexpr WCHAR unit_percent[] = u"%";

namespace qx {
struct frequency_traits : table_traits<100, 0, frequency_units> {};
struct frequency_khz_traits : table_traits<1000, 0, frequency_units_phz> {};
struct data_rate_traits : table_traits<1, 0, rate_units> {};
struct buffer_size_traits : table_traits<1, 0, size_units> {};
struct buffer_fill_state_traits : fixed_traits<1, 0, unit_percent> {};
// Raw 999: the device has no value ("N/A").
struct ebn0_traits : fixed_traits<1, -1, unit_db> {};
struct remote_ebn0_traits : fixed_traits<1, -1, unit_db> {};
struct temperature_traits : fixed_traits<1, 0, unit_celsius> {};
// Tenths of a dB below 0 dBm: the one negative scale (raw 105 is -10.5dBm).
struct tx_power_traits : fixed_traits<-1, -1, unit_dbm> {};
} // namespace qx

// The other models: Hz, bit/s, tenths of a dB, whole dBm (tenths on the QX530) and degrees.
#define KRX_QX520L_UI_MODEL_NUMBERS(ns, rx_power_mantissa, rx_power_exponent)                                \
    namespace ns {                                                                                           \
    struct frequency_traits : table_traits<1, 0, frequency_units> {};                                        \
    struct data_rate_traits : table_traits<1, 0, rate_units> {};                                             \
    struct ebn0_traits : fixed_traits<1, -1, unit_db> {};                                                    \
    struct tx_power_traits : fixed_traits<1, -1, unit_dbm> {};                                               \
    struct rx_power_traits : fixed_traits<rx_power_mantissa, rx_power_exponent, unit_dbm> {};                \
    }
KRX_QX520L_UI_MODEL_NUMBERS(qx410L, 1, 0)
KRX_QX520L_UI_MODEL_NUMBERS(qx410I, 1, 0)
KRX_QX520L_UI_MODEL_NUMBERS(qx530, 1, -1)
KRX_QX520L_UI_MODEL_NUMBERS(rt3180, 1, 0)
KRX_QX520L_UI_MODEL_NUMBERS(rt3180A, 1, 0)
#undef KRX_QX520L_UI_MODEL_NUMBERS
namespace qx410L {
struct temperature_traits : fixed_traits<1, 0, unit_celsius> {};
} // namespace qx410L
namespace qx410I {
struct temperature_traits : fixed_traits<1, 0, unit_celsius> {};
} // namespace qx410I
namespace rt3180 {
struct temperature_traits : fixed_traits<1, 0, unit_celsius> {};
} // namespace rt3180
namespace rt3180A {
struct temperature_traits : fixed_traits<1, 0, unit_celsius> {};
} // namespace rt3180A

namespace qx {

// A frequency offset in units of 100 Hz; raw 99999: not available ("N/A", which cannot be typed).
struct frequency_offset {
    std::int32_t value;
};
// The bit error rate as the device reports it: up to five decimal digits n meaning n x 10^-10; empty or
// 9999: not available. Read-only: a parse changes nothing.
struct ber {
    char chars[5];
};
// The received signal level in dBm as the device's text: "LT" before it means below, "GT" above.
// Read-only: a parse changes nothing.
struct rx_signal_level {
    char chars[5];
};

// The special words replace the number wherever the value is shown.
io::text::output_stream<WCHAR>& operator<<(io::text::output_stream<WCHAR>& out,
                                           const number<ebn0_traits>& value);
io::text::output_stream<WCHAR>& operator<<(io::text::output_stream<WCHAR>& out, frequency_offset value);
io::text::output_stream<WCHAR>& operator<<(io::text::output_stream<WCHAR>& out, const ber& value);
io::text::output_stream<WCHAR>& operator<<(io::text::output_stream<WCHAR>& out, const rx_signal_level& value);

io::text::input& operator>>(io::text::input& in, frequency_offset& value);
// Report success and leave the value as it was.
inline io::text::input& operator>>(io::text::input& in, ber&) {
    return in;
}
inline io::text::input& operator>>(io::text::input& in, rx_signal_level&) {
    return in;
}

} // namespace qx

// A number outside the limits of its parameter: "The value V is greater|less than the limit of L.".
template <class Traits>
struct range_error : error {
    range_error(int direction_, number<Traits> value_, number<Traits> limit_)
        : direction(direction_), value(value_), limit(limit_) {}

    void describe(WCHAR* buffer, std::size_t size) const override {
        io::text::output_stream<WCHAR> out(size, buffer);
        com::ignore_errors([&] {
            out << "The value " << value << " is " << (direction == 0 ? "greater" : "less")
                << " than the limit of " << limit << ".";
        });
    }
    std::unique_ptr<error> clone() const override { return clone_of(*this); }

    int direction; // 0: greater than the upper limit; 1: less than the lower one
    number<Traits> value;
    number<Traits> limit;
};

// The limits in display order (first the lower, second the upper), so that a negative scale gives a first
// limit of larger raw value; a value on a limit passes.
template <class Traits>
void check_range(number<Traits> value, number<Traits> first, number<Traits> second) {
    const auto v = value.value, a = first.value, b = second.value;
    if (a < b) {
        if (v < a)
            throw range_error<Traits>(1, value, first);
        if (v > b)
            throw range_error<Traits>(0, value, second);
    } else {
        if (v < b)
            throw range_error<Traits>(0, value, second);
        if (v > a)
            throw range_error<Traits>(1, value, first);
    }
}

// A limit constant from its narrow text ("-40dBm", "32k"), read as the parameter reads typed text.
template <class Traits>
number<Traits> number_of(const char* text) {
    WCHAR wide[64] = {};
    for (std::size_t i = 0; i < 63 && text[i]; ++i)
        wide[i] = static_cast<unsigned char>(text[i]);
    io::text::input in(wide);
    return io::text::read<number<Traits>>(in);
}

} // namespace qx520l_ui
