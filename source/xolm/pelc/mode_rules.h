// The transmission modes of the QX modems: which combinations of FEC type, modulation and FEC rate a modem
// accepts, with the band of data rates of each, and the row validators that check the four fields of a mode
// against each other. One table; each model namespace instantiates the checks as its own types.
//
//     option_row<enumeration<modulation_type_traits>, std::uint8_t, QX410L::modulation_validator>
//     // row links: the FEC type, then the FEC rate field
#pragma once

#include <panekit/config/configuration.h>
#include <panekit/config/validators.h>

#include <foundation/error.h>
#include <foundation/model_numbers.h>

#include <cstdint>
#include <span>

namespace pelc::modes {

// Codes as the parameter block holds them.
namespace fec_type {
enum : std::uint8_t { none, viterbi, viterbi_rs, sequential, sequential_rs, tcm_rs, turbo };
}
namespace modulation {
enum : std::uint8_t { bpsk, qpsk, oqpsk, psk8, qam16, qam8 };
}
namespace fec_rate {
enum : std::uint8_t { r5_16, r21_44, r1_2, r2_3, r3_4, r7_8, r0_95, r1_1 };
}

struct mode_row {
    std::uint32_t fec_type;
    std::uint32_t modulation;
    std::uint32_t fec_rate;
    std::uint64_t minimum; // bit/s, inclusive
    std::uint64_t maximum;
};

std::span<const mode_row> table() noexcept;

// The first row of the combination, or null.
const mode_row* find(std::uint8_t fec_type, std::uint8_t modulation, std::uint8_t fec_rate) noexcept;

// Which field's check refused the combination.
enum class refused : std::int32_t { modulation = 0, fec_type = 1, fec_rate = 2 };

// "BPSK modulation is unsupported with Turbo, 3/4 Rate FEC", by the refusing field.
void write_mode_message(io::text::write_range& out, refused kind, std::uint64_t modulation,
                        std::uint64_t fec_type, std::uint64_t fec_rate) noexcept;

inline constexpr const WCHAR* unsupported_combination_text = u"unsupported combination of Modulation, & FEC";

// The refusal of a mode check, one type per model.
template <class Model>
struct mode_error : error_impl<mode_error<Model>> {
    mode_error(refused refusal, std::uint64_t mod, std::uint64_t type, std::uint64_t rate)
        : kind(refusal), modulation(mod), fec_type(type), fec_rate(rate) {}
    void write_message(io::text::write_range& out) const noexcept {
        write_mode_message(out, kind, modulation, fec_type, fec_rate);
    }
    refused kind;
    std::uint64_t modulation;
    std::uint64_t fec_type;
    std::uint64_t fec_rate;
};

namespace detail {

inline const std::uint8_t* linked_field(const ui::config::row_context& context,
                                        const ui::config::row_description& row, std::size_t index) {
    if (index >= row.link_count)
        throw generic_error(u"A mode row lacks a linked field.");
    return ui::config::field_address(context.layout, context.edited, row.links[index], 1);
}

} // namespace detail

// The check of the modulation, FEC type or FEC rate row: the new code with the two other fields of the same
// direction must be a row of the table. The row's links name those two fields in the order modulation,
// FEC type, FEC rate, leaving out the row's own.
template <class Model, refused Kind>
struct mode_validator {
    const std::uint8_t* first = nullptr;
    const std::uint8_t* second = nullptr;

    static mode_validator linked(const ui::config::row_context& context,
                                 const ui::config::row_description& row) {
        return {detail::linked_field(context, row, 0), detail::linked_field(context, row, 1)};
    }

    void check(std::uint8_t value) const {
        std::uint8_t mod = value, type = value, rate = value;
        if constexpr (Kind == refused::modulation)
            type = *first, rate = *second;
        else if constexpr (Kind == refused::fec_type)
            mod = *first, rate = *second;
        else
            mod = *first, type = *second;
        if (!find(type, mod, rate))
            throw mode_error<Model>(Kind, mod, type, rate);
    }
};

// The check of the data rate row: the block's mode must be a row of the table (else generic_error
// "unsupported combination of Modulation, & FEC") and the rate within its band (else the range error of the
// rate). Links: modulation, FEC type, FEC rate.
template <class Model, class RateTraits>
struct bitrate_validator {
    using rate_error = ui::config::range_error<number<RateTraits>, std::uint32_t>;

    const std::uint8_t* modulation = nullptr;
    const std::uint8_t* fec_type = nullptr;
    const std::uint8_t* fec_rate = nullptr;

    static bitrate_validator linked(const ui::config::row_context& context,
                                    const ui::config::row_description& row) {
        return {detail::linked_field(context, row, 0), detail::linked_field(context, row, 1),
                detail::linked_field(context, row, 2)};
    }

    void check(std::uint32_t rate) const {
        const mode_row* row = find(*fec_type, *modulation, *fec_rate);
        if (!row)
            throw generic_error(unsupported_combination_text);
        constexpr std::uint64_t widest = 0xFFFFFFFFu;
        if (row->minimum > rate)
            throw rate_error(ui::config::base_range_error::less, rate,
                             static_cast<std::uint32_t>(row->minimum > widest ? widest : row->minimum));
        if (row->maximum <= widest && row->maximum < rate)
            throw rate_error(ui::config::base_range_error::greater, rate,
                             static_cast<std::uint32_t>(row->maximum));
    }
};

} // namespace pelc::modes

// Each model's own instances of the checks and its range limits.
#define KRX_PELC_MODE_VALIDATORS(model)                                                                      \
    namespace tarnwick::datatypes::model {                                                                   \
    struct mode_model {};                                                                                    \
    using mod_fec_error = ::pelc::modes::mode_error<mode_model>;                                             \
    using modulation_validator =                                                                             \
        ::pelc::modes::mode_validator<mode_model, ::pelc::modes::refused::modulation>;                       \
    using fectype_validator = ::pelc::modes::mode_validator<mode_model, ::pelc::modes::refused::fec_type>;   \
    using fecrate_validator = ::pelc::modes::mode_validator<mode_model, ::pelc::modes::refused::fec_rate>;   \
    using bitrate_validator = ::pelc::modes::bitrate_validator<mode_model, abs_datarate_traits>;             \
    }

KRX_PELC_MODE_VALIDATORS(QX410L)
KRX_PELC_MODE_VALIDATORS(QX410I)
KRX_PELC_MODE_VALIDATORS(QX404L)
KRX_PELC_MODE_VALIDATORS(QX404I)
#undef KRX_PELC_MODE_VALIDATORS

namespace pelc::limits {

template <class Traits, class Storage, auto Low, auto High>
using range = ui::config::range_validator<number<Traits>, Storage, Low, High>;

namespace dt = tarnwick::datatypes;

// The L-band models tune 950 MHz to 1.95 GHz, the 70 MHz ones 50 to 180 MHz; the QX410 sweep range is 1 kHz
// to 32 MHz (the QX404 models take any).
using qx410l_frequency = range<dt::QX410L::abs_frequency_traits, std::uint64_t, 950000000ull, 1950000000ull>;
using qx410i_frequency = range<dt::QX410I::abs_frequency_traits, std::uint64_t, 50000000ull, 180000000ull>;
using qx404l_frequency = range<dt::QX404L::abs_frequency_traits, std::uint64_t, 950000000ull, 1950000000ull>;
using qx404i_frequency = range<dt::QX404I::abs_frequency_traits, std::uint64_t, 50000000ull, 180000000ull>;
using qx410l_power = range<dt::QX410L::tx_pwr_level_traits, std::int16_t, -400, 0>;
using qx410i_power = range<dt::QX410I::tx_pwr_level_traits, std::int16_t, -250, 0>;
using qx410l_sweep = range<dt::QX410L::sweep_range_traits, std::uint32_t, 1000u, 32000000u>;
using qx410i_sweep = range<dt::QX410I::sweep_range_traits, std::uint32_t, 1000u, 32000000u>;

} // namespace pelc::limits
