// Traits of the numeric parameters of each modem model, for number<Traits>: the stored type, the scale
// (1, or 0.1 for tenths), the offset (always 0) and the unit table. As with the label traits
// (labels/models.h), each model has its own types, one per parameter, even where two models agree.
//
//     out << number<tarnwick::datatypes::QX410L::ebno_alarm_pt_traits>{105};   // "10.5dB"
#pragma once

#include <foundation/decimal.h>
#include <foundation/number.h>
#include <foundation/text/narrow.h>
#include <foundation/unit.h>

#include <cstdint>
#include <limits>

namespace units::model {

// The tables of the modem parameters. The frequency table stops at THz (a 64-bit frequency of 5 x 10^15 Hz
// is 5000THz); a table of one row shows every value in that unit.
inline constexpr unit frequency[] = {
    {"Hz", u"Hz", decimal(1)},         {"KHz", u"KHz", decimal(1000)},
    {"MHz", u"MHz", decimal(1000000)}, {"GHz", u"GHz", decimal(1000000000)},
    {"THz", u"THz", decimal(1, 12)},
};
inline constexpr unit bitrate[] = {
    {"bps", u"bps", decimal(1)},         {"Kbps", u"Kbps", decimal(1000)},
    {"Mbps", u"Mbps", decimal(1000000)}, {"Gbps", u"Gbps", decimal(1000000000)},
    {"Tbps", u"Tbps", decimal(1, 12)},
};
inline constexpr unit power[] = {{"W", u"W", decimal(1)}, {"KW", u"KW", decimal(1000)}};
inline constexpr unit dB[] = {{"dB", u"dB", decimal(1)}};
inline constexpr unit dBm[] = {{"dBm", u"dBm", decimal(1)}};
inline constexpr unit volt[] = {{"V", u"V", decimal(1)}};
inline constexpr unit second[] = {{"s", u"s", decimal(1)}};
inline constexpr unit milliampere[] = {{"mA", u"mA", decimal(1)}};
inline constexpr unit megahertz[] = {{"MHz", u"MHz", decimal(1)}};

} // namespace units::model

namespace model_numbers_detail {

// Checked narrowing of a value read into the stored type; a 64-bit field takes any non-negative value.
template <class T>
T narrow(std::int64_t value) {
    if constexpr (sizeof(T) == 8) {
        if (value < 0)
            throw text::integer_overflow{};
        return static_cast<T>(value);
    } else {
        return text::narrow<T>(value);
    }
}

inline constexpr decimal one = decimal(1);
inline constexpr decimal tenth = decimal(1, -1);

} // namespace model_numbers_detail

#define KRX_NUMBER_TRAITS(name, type, scale, rows)                                                           \
    struct name {                                                                                            \
        using value_type = type;                                                                             \
        static constexpr decimal factor = ::model_numbers_detail::scale;                                     \
        static constexpr decimal offset = decimal();                                                         \
        static constexpr unit_table table = ::units::model::rows;                                            \
        static value_type narrow(std::int64_t value) {                                                       \
            return ::model_numbers_detail::narrow<value_type>(value);                                        \
        }                                                                                                    \
    }

// The parameters every model has.
#define KRX_COMMON_NUMBER_TRAITS                                                                             \
    KRX_NUMBER_TRAITS(abs_datarate_traits, std::uint32_t, one, bitrate);                                     \
    KRX_NUMBER_TRAITS(freq_offset_traits, std::int32_t, one, frequency);                                     \
    KRX_NUMBER_TRAITS(sweep_range_traits, std::uint32_t, one, frequency);                                    \
    KRX_NUMBER_TRAITS(ebno_alarm_pt_traits, std::uint8_t, tenth, dB);                                        \
    KRX_NUMBER_TRAITS(rx_ebno_traits, std::uint8_t, tenth, dB)

namespace tarnwick::datatypes {

namespace QX404L {
KRX_COMMON_NUMBER_TRAITS;
KRX_NUMBER_TRAITS(abs_frequency_traits, std::uint64_t, one, frequency);
KRX_NUMBER_TRAITS(tx_pwr_level_traits, std::int8_t, tenth, dBm);
KRX_NUMBER_TRAITS(log_ebno_traits, std::uint8_t, one, dB);
KRX_NUMBER_TRAITS(current_limit_traits, std::uint16_t, one, milliampere);
KRX_NUMBER_TRAITS(lo_frequency_traits, std::int16_t, one, megahertz);
} // namespace QX404L

namespace QX404I {
KRX_COMMON_NUMBER_TRAITS;
KRX_NUMBER_TRAITS(abs_frequency_traits, std::uint64_t, one, frequency);
KRX_NUMBER_TRAITS(tx_pwr_level_traits, std::int8_t, tenth, dBm);
KRX_NUMBER_TRAITS(current_limit_traits, std::uint16_t, one, milliampere);
KRX_NUMBER_TRAITS(lo_frequency_traits, std::int16_t, one, megahertz);
} // namespace QX404I

// The QX410I list is the QX410L list without the LNB and BUC supplies and the carrier delay.
#define KRX_QX410_NUMBER_TRAITS                                                                              \
    KRX_COMMON_NUMBER_TRAITS;                                                                                \
    KRX_NUMBER_TRAITS(abs_frequency_traits, std::uint64_t, one, frequency);                                  \
    KRX_NUMBER_TRAITS(tx_pwr_level_traits, std::int16_t, tenth, dBm);                                        \
    KRX_NUMBER_TRAITS(rx_rsl_traits, std::int8_t, one, dBm);                                                 \
    KRX_NUMBER_TRAITS(target_ebno_traits, std::int8_t, tenth, dB);                                           \
    KRX_NUMBER_TRAITS(log_ebno_traits, std::uint8_t, one, dB);                                               \
    KRX_NUMBER_TRAITS(remote_ebno_traits, std::uint8_t, tenth, dB);                                          \
    KRX_NUMBER_TRAITS(pwr_level_increase_traits, std::uint8_t, tenth, dB)

namespace QX410L {
KRX_QX410_NUMBER_TRAITS;
KRX_NUMBER_TRAITS(current_limit_traits, std::uint16_t, one, milliampere);
KRX_NUMBER_TRAITS(lo_frequency_traits, std::int16_t, one, megahertz);
KRX_NUMBER_TRAITS(buc_power_traits, std::uint8_t, tenth, power);
KRX_NUMBER_TRAITS(voltage_traits, std::uint16_t, tenth, volt);
KRX_NUMBER_TRAITS(carrier_delay_traits, std::uint16_t, one, second);
} // namespace QX410L

namespace QX410I {
KRX_QX410_NUMBER_TRAITS;
} // namespace QX410I

namespace RT3180 {
KRX_COMMON_NUMBER_TRAITS;
KRX_NUMBER_TRAITS(abs_frequency_traits, std::uint32_t, one, frequency);
KRX_NUMBER_TRAITS(tx_pwr_level_traits, std::int16_t, tenth, dBm);
KRX_NUMBER_TRAITS(rx_rsl_traits, std::int8_t, one, dBm);
KRX_NUMBER_TRAITS(log_ebno_traits, std::uint8_t, one, dB);
KRX_NUMBER_TRAITS(reacq_time_traits, std::int16_t, one, second);
} // namespace RT3180

} // namespace tarnwick::datatypes

#undef KRX_QX410_NUMBER_TRAITS
#undef KRX_COMMON_NUMBER_TRAITS
#undef KRX_NUMBER_TRAITS
