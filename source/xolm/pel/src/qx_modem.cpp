#include "qx_modem.h"

#include <xolm/core/model_access.h>
#include <xolm/core/qx_records.h>
#include <xolm/core/unit_exchanges.h>
#include <xolm/unit/buffer_pool.h>

#include <foundation/com/error.h>
#include <foundation/error.h>
#include <win/combaseapi.h>

#include <array>
#include <cmath>
#include <cstring>

namespace pel::qx {

namespace {

namespace validity = tarnwick::device::modem::validity;

constexpr std::size_t fec_types = 7;
constexpr std::size_t modulations = 6;
constexpr std::size_t code_rates = 8;

struct threshold_entry {
    std::uint8_t fec_type;
    std::uint8_t modulation;
    std::uint8_t code_rate;
    std::int16_t threshold;
};
// Every other combination has none.
constexpr threshold_entry thresholds[] = {
    {1, 1, 2, 680}, {1, 1, 4, 840}, {1, 1, 5, 930},  {6, 0, 0, 270},  {6, 0, 1, 330}, {6, 1, 1, 330},
    {6, 1, 4, 440}, {6, 1, 5, 450}, {6, 1, 6, 690},  {6, 2, 1, 330},  {6, 2, 4, 440}, {6, 2, 5, 450},
    {6, 2, 6, 690}, {6, 3, 4, 680}, {6, 3, 5, 720},  {6, 3, 6, 1030}, {6, 4, 4, 820}, {6, 4, 5, 830},
    {6, 5, 4, 720}, {6, 5, 5, 680}, {6, 5, 6, 1060},
};

// Codes of an empty Extra: 2 bits per symbol, rate 3/4.
constexpr std::uint8_t default_modulation = 1;
constexpr std::uint8_t default_code_rate = 4;

std::array<std::uint8_t, extra_size> extra_of(const tarnwick::device::modem::state& state,
                                              std::uint8_t device_type) noexcept {
    return {device_type,
            (state.validity & validity::modulation) ? static_cast<std::uint8_t>(state.modulation)
                                                    : unknown_code,
            (state.validity & validity::fec_rate) ? static_cast<std::uint8_t>(state.fec_rate) : unknown_code,
            (state.validity & validity::fec_type) ? static_cast<std::uint8_t>(state.fec_type) : unknown_code};
}

// The block in task memory when any code is known.
void fill_extra(KWS_EXTRA& out, INT& flags, const tarnwick::device::modem::state& state,
                std::uint8_t device_type) {
    if (!(state.validity & (validity::modulation | validity::fec_rate | validity::fec_type)))
        return;
    const auto block = extra_of(state, device_type);
    auto* data = static_cast<BYTE*>(CoTaskMemAlloc(block.size()));
    if (!data)
        com::raise(E_OUTOFMEMORY, nullptr);
    std::memcpy(data, block.data(), block.size());
    out.Size = static_cast<ULONG>(block.size());
    out.Data = data;
    flags |= kws_validity::extra;
}

void fill_common(INT& flags, LONGLONG& frequency, INT& bandwidth, INT& bit_rate,
                 const tarnwick::device::modem::state& state) {
    if (state.validity & validity::frequency) {
        frequency = static_cast<LONGLONG>(state.frequency);
        flags |= kws_validity::frequency;
    }
    if (state.validity & validity::bandwidth) {
        bandwidth = static_cast<INT>(state.bandwidth);
        flags |= kws_validity::bandwidth;
    }
    if (state.validity & validity::bit_rate) {
        bit_rate = static_cast<INT>(state.bit_rate);
        flags |= kws_validity::bit_rate;
    }
}

struct codes {
    std::uint8_t device_type;
    std::uint8_t modulation;
    std::uint8_t code_rate;
};

codes codes_of(std::uint8_t device_type, const KWS_EXTRA& extra) {
    if (extra.Size == 0)
        return {device_type, default_modulation, default_code_rate};
    if (extra.Size != extra_size || !extra.Data)
        com::raise(E_INVALIDARG, nullptr);
    return {extra.Data[0], extra.Data[1], extra.Data[2]};
}

} // namespace

std::optional<KWS_FREQ_LIMITS> freq_limits(std::uint8_t device_type) noexcept {
    switch (device_type) {
    case 200:
    case 201:
    case 205:
        return KWS_FREQ_LIMITS{50'000'000, 180'000'000, 70'000'000};
    case 202:
    case 203:
    case 207:
        return KWS_FREQ_LIMITS{950'000'000, 1'950'000'000, 1'200'000'000};
    default:
        return std::nullopt;
    }
}

void fill(KWS_MOD_STATE& out, const tarnwick::device::modem::modulator_state& state, std::uint8_t device_type,
          std::uint32_t carrier_mode) {
    std::memset(&out, 0, sizeof out);
    INT flags = 0;
    fill_common(flags, out.Frequency, out.Bandwidth, out.BitRate, state);
    if (state.validity & validity::power_or_ebn0) {
        out.Power = static_cast<SHORT>(state.power * 10);
        flags |= kws_validity::power;
    }
    if (state.validity & validity::enable_or_parked) {
        out.Enable = state.enable;
        flags |= kws_validity::enable;
    }
    if (carrier_mode != 0) {
        out.Shared = carrier_mode == 1 ? 1 : 0;
        flags |= kws_validity::shared;
    }
    fill_extra(out.Extra, flags, state, device_type);
    out.Validity = flags;
}

void fill(KWS_DEMOD_STATE& out, const tarnwick::device::modem::demodulator_state& state,
          std::uint8_t device_type, std::uint32_t carrier_mode) {
    std::memset(&out, 0, sizeof out);
    INT flags = 0;
    fill_common(flags, out.Frequency, out.Bandwidth, out.BitRate, state);
    if (state.validity & validity::enable_or_parked) {
        out.Parked = state.parked;
        flags |= kws_validity::parked;
    }
    if (state.ebn0 == -1) {
        out.EbN0 = -1;
    } else if (state.validity & validity::power_or_ebn0) {
        out.EbN0 = static_cast<SHORT>(state.ebn0 * 10);
        flags |= kws_validity::ebn0;
    }
    if (carrier_mode != 0) {
        out.Shared = carrier_mode >= 3 ? 1 : 0;
        flags |= kws_validity::shared;
    }
    fill_extra(out.Extra, flags, state, device_type);
    out.Validity = flags;
}

std::int64_t bandwidth_from_bit_rate(std::uint8_t device_type, std::uint32_t bit_rate,
                                     const KWS_EXTRA& extra) {
    const codes c = codes_of(device_type, extra);
    return tarnwick::bit_rate_to_bandwidth(bit_rate, tarnwick::modulation_ratio(c.device_type, c.modulation),
                                           tarnwick::code_rate_ratio(c.device_type, c.code_rate));
}

std::int64_t bit_rate_from_bandwidth(std::uint8_t device_type, std::uint32_t bandwidth,
                                     const KWS_EXTRA& extra) {
    const codes c = codes_of(device_type, extra);
    return tarnwick::bandwidth_to_bit_rate(bandwidth, tarnwick::modulation_ratio(c.device_type, c.modulation),
                                           tarnwick::code_rate_ratio(c.device_type, c.code_rate));
}

std::int16_t ebn0_threshold(std::span<const std::uint8_t, extra_size> extra) noexcept {
    const std::uint8_t type = extra[0];
    if (type < 200 || type > 203)
        return -1;
    const std::uint8_t modulation = extra[1];
    const std::uint8_t code_rate = extra[2];
    const std::uint8_t fec_type = extra[3];
    if (fec_type >= fec_types || modulation >= modulations || code_rate >= code_rates)
        return -1;
    for (const threshold_entry& e : thresholds) {
        if (e.fec_type == fec_type && e.modulation == modulation && e.code_rate == code_rate)
            return e.threshold;
    }
    return -1;
}

std::int16_t power_adjustment(std::span<const std::uint8_t, extra_size> old_extra, std::uint32_t old_rate,
                              std::span<const std::uint8_t, extra_size> new_extra, std::uint32_t new_rate) {
    if (old_rate == 0 || new_rate == 0)
        com::raise(E_INVALIDARG, nullptr);
    const std::int16_t old_threshold = ebn0_threshold(old_extra);
    const std::int16_t new_threshold = ebn0_threshold(new_extra);
    if (old_threshold == -1 || new_threshold == -1)
        throw generic_error(unsupported_combination_text);
    const double step = std::round(1000.0 * std::log10(static_cast<double>(new_rate) / old_rate));
    return static_cast<std::int16_t>(new_threshold - old_threshold + static_cast<int>(step));
}

void send_device_record(tarnwick::node_key node, std::uint32_t device_number, std::string_view path,
                        std::span<const std::uint8_t> record) {
    namespace sets = tarnwick::parameters;
    using encoder =
        void (*)(tarnwick::mcm::datagram&, std::u16string_view, std::size_t, std::uint8_t, const void*);
    const struct {
        std::string_view model;
        encoder encode;
    } models[] = {
        {"QX410L::", sets::QX410L::encode},
        {"QX410I::", sets::QX410I::encode},
        {"QX404L::", sets::QX404L::encode},
        {"QX404I::", sets::QX404I::encode},
    };
    const std::u16string name(path.begin(), path.end());
    const std::uint8_t address = sets::qx_address_byte(static_cast<char>(node.type), device_number);
    for (const auto& m : models) {
        if (!path.starts_with(m.model))
            continue;
        tarnwick::mcm::datagram request(tarnwick::mcm::buffer_pool::process().acquire());
        m.encode(request, name, record.size(), address, record.data());
        tarnwick::mcm::transact(node.address, request);
        return;
    }
    throw generic_error(sets::invalid_data_text);
}

std::int16_t limit_tx_power(std::uint8_t device_type, std::int16_t power) noexcept {
    std::int16_t floor;
    if (device_type == 200)
        floor = -250;
    else if (device_type == 202)
        floor = -400;
    else
        return power;
    return power < floor ? floor : power > 0 ? std::int16_t{0} : power;
}

} // namespace pel::qx
