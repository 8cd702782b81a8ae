#include <xolm/devices/rt3180_modem.h>

#include <xolm/core/settings.h>

#include <foundation/com/error.h>
#include <foundation/error.h>
#include <foundation/io/errors.h>

#include <cmath>
#include <cstring>
#include <type_traits>

namespace pel::rt3180 {

namespace params = tarnwick::parameters;
namespace section = tarnwick::parameters::rt3180_section;

namespace {

// Fields of the device records (section, presence bit).
constexpr params::field_id tx_carrier_state{section::device_if, 0};
constexpr params::field_id tx_frequency{section::device_if, 1};
constexpr params::field_id tx_power_level{section::device_if, 2};
constexpr params::field_id tx_datarate{section::device_data, 0};
constexpr params::field_id tx_modulation{section::device_data, 1};
constexpr params::field_id tx_fec_type{section::device_data, 2};
constexpr params::field_id tx_fec_rate{section::device_data, 3};

constexpr params::field_id rx_eb_no{section::device_status, 5};
constexpr params::field_id rx_frequency{section::device_if, 0};
constexpr params::field_id rx_datarate{section::device_data, 1};
constexpr params::field_id rx_modulation{section::device_data, 2};
constexpr params::field_id rx_fec_type{section::device_data, 3};
constexpr params::field_id rx_fec_rate{section::device_data, 4};

// Record fields are kept in machine order.
template <class T, class R>
T get(const R& record, params::field_id field) {
    T value;
    std::memcpy(&value, params::field_bytes(record, field), sizeof value);
    return value;
}

template <class T, class R>
void put(R& record, params::field_id field, T value) {
    std::memcpy(params::field_bytes(record, field), &value, sizeof value);
    params::set_present(record, field, true);
}

template <class R>
bool present(const R& record, params::field_id field) {
    return params::is_present(record, field);
}

// Big-endian reads that throw io::underflow with what was asked and what was left.
class element_reader {
public:
    explicit element_reader(std::span<const std::uint8_t> bytes) noexcept : m_rest(bytes) {}

    std::uint32_t u32() {
        const auto* at = take(4);
        return std::uint32_t{at[0]} << 24 | std::uint32_t{at[1]} << 16 | std::uint32_t{at[2]} << 8 | at[3];
    }
    std::int16_t s16() {
        const auto* at = take(2);
        return static_cast<std::int16_t>(at[0] << 8 | at[1]);
    }
    std::uint8_t u8() { return *take(1); }
    void skip(std::size_t count) { take(count); }

private:
    const std::uint8_t* take(std::size_t count) {
        if (count > m_rest.size())
            throw io::underflow(static_cast<std::uint32_t>(count), static_cast<std::uint32_t>(m_rest.size()));
        const std::uint8_t* at = m_rest.data();
        m_rest = m_rest.subspan(count);
        return at;
    }

    std::span<const std::uint8_t> m_rest;
};

using wide = unsigned __int128;

wide guardband_percent() noexcept {
    return 100 + static_cast<wide>(tarnwick::settings::guardband());
}

std::uint64_t clamped(wide value) noexcept {
    constexpr auto most = static_cast<wide>(UINT64_MAX);
    return static_cast<std::uint64_t>(value > most ? most : value);
}

// Tenths of dB by FEC type, modulation and code rate; 0xFFFF where unsupported.
constexpr std::uint16_t no = 0xFFFF;
constexpr std::uint16_t thresholds[4][5][9] = {
    {{no, no, no, no, no, no, no, no, no},
     {no, no, no, no, no, no, no, no, no},
     {no, no, no, no, no, no, no, no, no},
     {no, no, no, no, no, no, no, no, no},
     {no, no, no, no, no, no, no, no, no}},
    {{130, 71, 83, 95, no, no, no, no, no},
     {130, 71, 83, 95, no, no, no, no, no},
     {130, 71, 83, 95, no, no, no, no, no},
     {no, no, no, no, no, no, no, no, no},
     {no, no, no, no, no, no, no, no, no}},
    {{no, no, no, no, no, no, 35, 31, no},
     {no, no, 43, 45, no, no, 35, no, 74},
     {no, no, 43, 45, no, no, 35, no, 74},
     {no, no, 72, 73, no, no, no, no, 112},
     {no, no, 84, 85, no, no, no, no, no}},
    {{no, no, no, no, no, no, no, no, no},
     {no, no, no, no, no, no, no, no, no},
     {no, no, no, no, no, no, no, no, no},
     {no, no, no, no, no, no, no, no, no},
     {no, no, no, no, no, no, no, no, no}},
};

// The bandwidth of a record whose rate and codes are present; false when a code has no ratio.
bool record_bandwidth(std::uint32_t bit_rate, extra_codes codes, std::uint32_t overhead, std::uint64_t& out) {
    try {
        out = bandwidth_from_bit_rate(bit_rate, codes, overhead);
        return true;
    } catch (const not_expected&) {
        return false;
    }
}

} // namespace

extra_codes read_extra(std::span<const std::uint8_t> extra) {
    if (extra.size() != extra_size)
        throw generic_error(extra_size_text);
    if (extra[0] != extra_type)
        throw generic_error(extra_type_text);
    return {extra[1], extra[2], extra[3]};
}

std::array<std::uint8_t, extra_size> extra_bytes(extra_codes codes) noexcept {
    return {extra_type, codes.modulation, codes.code_rate, codes.fec_type};
}

tarnwick::ratio modulation_ratio(std::uint8_t modulation) {
    static constexpr std::uint8_t bits[] = {1, 2, 2, 3, 4};
    if (modulation >= std::size(bits))
        throw not_expected();
    return {1, bits[modulation]};
}

tarnwick::ratio code_rate_ratio(std::uint8_t code_rate) {
    static constexpr tarnwick::ratio rates[] = {{1, 1}, {1, 2},   {3, 4},  {7, 8},  {2, 3},
                                                {5, 6}, {21, 44}, {5, 16}, {17, 18}};
    if (code_rate >= std::size(rates))
        throw not_expected();
    return rates[code_rate];
}

std::uint64_t bandwidth_from_bit_rate(std::uint32_t bit_rate, extra_codes codes, std::uint32_t overhead) {
    const tarnwick::ratio m = modulation_ratio(codes.modulation);
    const tarnwick::ratio c = code_rate_ratio(codes.code_rate);
    wide dividend = static_cast<wide>(bit_rate) * m.numerator * c.denominator * guardband_percent();
    wide divisor = static_cast<wide>(100) * m.denominator * c.numerator;
    if (overhead != 0) {
        dividend *= 16 * static_cast<wide>(overhead) + 3;
        divisor *= 16 * static_cast<wide>(overhead);
    }
    return clamped(dividend / divisor);
}

std::uint64_t bit_rate_from_bandwidth(std::uint32_t bandwidth, extra_codes codes, std::uint32_t overhead) {
    const tarnwick::ratio m = modulation_ratio(codes.modulation);
    const tarnwick::ratio c = code_rate_ratio(codes.code_rate);
    wide dividend = static_cast<wide>(bandwidth) * 100 * m.denominator * c.numerator;
    wide divisor = guardband_percent() * m.numerator * c.denominator;
    if (overhead != 0) {
        dividend *= 16 * static_cast<wide>(overhead);
        divisor *= 16 * static_cast<wide>(overhead) + 3;
    }
    return clamped(dividend / divisor);
}

int eb_n0_threshold(extra_codes codes) {
    if (codes.fec_type >= std::size(thresholds) || codes.modulation >= std::size(thresholds[0]) ||
        codes.code_rate >= std::size(thresholds[0][0]))
        throw generic_error(unsupported_combination_text);
    const std::uint16_t value = thresholds[codes.fec_type][codes.modulation][codes.code_rate];
    if (value == no)
        throw generic_error(unsupported_combination_text);
    return value;
}

std::int16_t power_adjustment(std::uint32_t old_rate, extra_codes old_codes, std::uint32_t new_rate,
                              extra_codes new_codes) {
    const int old_threshold = eb_n0_threshold(old_codes) * 10;
    const int new_threshold = eb_n0_threshold(new_codes) * 10;
    if (old_rate == 0 || new_rate == 0)
        throw com::error(E_INVALIDARG, nullptr);
    const long double step = 1000.0L * std::log10(static_cast<long double>(new_rate) / old_rate);
    const auto rounded = static_cast<int>(new_rate > old_rate ? step + 0.5L : step - 0.5L);
    return static_cast<std::int16_t>(rounded + new_threshold - old_threshold);
}

modem_state modulator_state(const params::RT3180::modulator& record, std::uint32_t fips_rate,
                            bool fips_override, bool status_seen) {
    modem_state state;
    if (present(record, tx_frequency)) {
        state.frequency = get<std::uint32_t>(record, tx_frequency);
        state.validity |= state_bits::frequency;
    }
    const bool has_rate = present(record, tx_datarate);
    const bool has_codes = present(record, tx_modulation) && present(record, tx_fec_rate);
    if (has_rate)
        state.bit_rate = get<std::uint32_t>(record, tx_datarate), state.validity |= state_bits::bit_rate;
    if (has_rate && has_codes && (fips_rate == 0 || status_seen)) {
        const extra_codes codes{get<std::uint8_t>(record, tx_modulation),
                                get<std::uint8_t>(record, tx_fec_rate), 0};
        if (record_bandwidth(state.bit_rate, codes, fips_overhead(fips_rate, fips_override), state.bandwidth))
            state.validity |= state_bits::bandwidth;
    }
    if (present(record, tx_power_level)) {
        const auto power = get<std::int16_t>(record, tx_power_level);
        if (power >= -1000 && power <= 1000) {
            state.power = power * 10;
            state.validity |= state_bits::power;
        }
    }
    if (present(record, tx_carrier_state)) {
        state.enable = get<std::uint8_t>(record, tx_carrier_state);
        state.validity |= state_bits::enable;
    }
    state.validity |= state_bits::shared;
    if (has_codes && present(record, tx_fec_type)) {
        state.extra = {get<std::uint8_t>(record, tx_modulation), get<std::uint8_t>(record, tx_fec_rate),
                       get<std::uint8_t>(record, tx_fec_type)};
        state.validity |= state_bits::extra;
    }
    return state;
}

modem_state demodulator_state(const params::RT3180::demodulator& record, std::uint32_t fips_rate,
                              bool burst_controller) {
    modem_state state;
    if (present(record, rx_frequency)) {
        state.frequency = get<std::uint32_t>(record, rx_frequency);
        state.validity |= state_bits::frequency;
    }
    const bool has_rate = present(record, rx_datarate);
    const bool has_codes = present(record, rx_modulation) && present(record, rx_fec_rate);
    if (has_rate) {
        state.bit_rate = get<std::uint32_t>(record, rx_datarate);
        state.parked = state.bit_rate == parked_bit_rate ? 1 : 0;
        state.validity |= state_bits::bit_rate | state_bits::parked;
    }
    if (has_rate && has_codes) {
        const extra_codes codes{get<std::uint8_t>(record, rx_modulation),
                                get<std::uint8_t>(record, rx_fec_rate), 0};
        if (record_bandwidth(state.bit_rate, codes, fips_rate, state.bandwidth))
            state.validity |= state_bits::bandwidth;
    }
    if (present(record, rx_eb_no)) {
        const std::uint8_t eb_n0 = get<std::uint8_t>(record, rx_eb_no);
        state.eb_n0 = eb_n0 == 255 ? -1 : eb_n0 * 10;
        state.validity |= state_bits::eb_n0;
    }
    state.shared = burst_controller ? 1 : 0;
    state.validity |= state_bits::shared;
    if (has_codes && present(record, rx_fec_type)) {
        state.extra = {get<std::uint8_t>(record, rx_modulation), get<std::uint8_t>(record, rx_fec_rate),
                       get<std::uint8_t>(record, rx_fec_type)};
        state.validity |= state_bits::extra;
    }
    return state;
}

bool read_modulator_status(params::RT3180::modulator& record, std::span<const std::uint8_t> bytes) {
    element_reader in(bytes);
    put(record, tx_datarate, in.u32());
    const std::uint8_t status = in.u8();
    put(record, tx_frequency, in.u32());
    put(record, tx_power_level, in.s16());
    put(record, tx_modulation, in.u8());
    put(record, tx_fec_rate, in.u8());
    in.skip(1);
    put(record, tx_fec_type, in.u8());
    put(record, tx_carrier_state, static_cast<std::uint8_t>(status & 3));
    return (status & 4) != 0;
}

void read_demodulator_status(params::RT3180::demodulator& record, std::span<const std::uint8_t> bytes) {
    element_reader in(bytes);
    put(record, rx_datarate, in.u32());
    in.skip(1);
    put(record, rx_frequency, in.u32());
    in.skip(1);
    put(record, rx_eb_no, in.u8());
    put(record, rx_modulation, in.u8());
    put(record, rx_fec_rate, in.u8());
    in.skip(1);
    put(record, rx_fec_type, in.u8());
}

} // namespace pel::rt3180
