// The arithmetic of a modem's place in the RF chain: a converter's IF/RF steps, a satellite's translation
// between transmit and receive RF, the ranges a placed modulator or demodulator can reach, and the transmit
// power of a retune with its cap. Pure functions over immutable pictures of the converter, antenna and
// satellite, so the modem sites call them without the module lock.
//
//     const rf::converter_steps up{.inversion = 0, .if_reference = 70 * MHz, .rf_reference = 14 * GHz};
//     std::int64_t tx = up.if_to_rf(70500000);                   // 14.0005 GHz
//     std::optional<std::int64_t> rx = rf::transmit_to_receive(*plan, tx);
//
// Frequencies are signed 64-bit hertz; the steps wrap as 64-bit arithmetic does and raise no error.
#pragma once

#include <bandwidth/slot_allocator.h>
#include <Bandwidth/bandwidth_shared.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace bandwidth::rf {

using allocation::frequency_range;

// A converter's mapping between IF and its RF (transmit RF for an up-converter, receive RF for a
// down-converter).
struct converter_steps {
    std::int32_t inversion = 0;
    std::int64_t if_reference = 0;
    std::int64_t rf_reference = 0;
    std::int64_t bandwidth = 0;

    std::int64_t if_to_rf(std::int64_t intermediate) const;
    std::int64_t rf_to_if(std::int64_t radio) const;
    // [IfReference - Bandwidth/2, that + Bandwidth], the halving truncated toward zero.
    frequency_range if_window() const;
};

// What the modem sites read of a satellite: its transponders in list order and its own translation. Writers
// replace the whole picture under the module lock.
struct frequency_plan {
    struct transponder {
        frequency_range range;
        std::int64_t translation = 0;
        std::int16_t gain_attenuation = 0;
    };
    std::vector<transponder> transponders;
    std::int64_t translation = 0;

    // The transponder's own translation when non-zero, else the satellite's.
    std::int64_t effective_translation(const transponder& t) const;
};

// Half-open look-ups, the first transponder of the list that matches wins; none gives nullopt.
std::optional<std::int64_t> transmit_to_receive(const frequency_plan& plan, std::int64_t transmit);
std::optional<std::int64_t> receive_to_transmit(const frequency_plan& plan, std::int64_t receive);
std::optional<std::int16_t> gain_attenuation_at(const frequency_plan& plan, std::int64_t transmit);

// What an antenna lets through: its visibility ranges less its bandwidth restrictions.
struct antenna_ranges {
    std::span<const frequency_range> visibility;
    std::span<const frequency_range> restrictions;
};

// Clip to [lo, hi], closed: items touching an end at one point stay as zero-width items.
void clip(std::vector<frequency_range>& ranges, std::int64_t lo, std::int64_t hi);
// Subtract [lo, hi], closed: the boundary points stay in the result.
void subtract(std::vector<frequency_range>& ranges, const frequency_range& cut);
// Ascending by Base (signed), equal Bases kept in their order.
void sort_by_base(std::vector<frequency_range>& ranges);

enum class visibility_error {
    none,
    outside_transponders, // a fragment lies in no transponder's range (closed)
};

struct visibility_result {
    visibility_error error = visibility_error::none;
    std::vector<frequency_range> ranges; // transmit RF, ascending
};

// The transmit RF a modulator with these IF limits reaches on an up-converter of that antenna.
visibility_result modulator_visibility(const frequency_range& limits, const converter_steps& converter,
                                       const frequency_plan& plan, const antenna_ranges& antenna);
// The transmit RF whose carriers a demodulator with these IF limits receives on a down-converter; the
// antenna's ranges apply in receive RF.
visibility_result demodulator_visibility(const frequency_range& limits, const converter_steps& converter,
                                         const frequency_plan& plan, const antenna_ranges& antenna);

// OldPower + Adjustment + gNew - gOld in 16-bit arithmetic (wrapping), capped at the limit (signed compare).
// Powers in hundredths of a dBm, the others in hundredths of a dB.
std::int16_t capped_tx_power(std::int16_t old_power, std::int16_t adjustment, std::int16_t gain_old,
                             std::int16_t gain_new, std::int16_t limit);

// Where a modem's state places it. A state places its modem only when its Frequency is valid and it is on
// (modulator: Enable non-zero, demodulator: Parked 0), so a state that marks only Enable or Parked valid
// places nothing instead of a carrier at IF 0.
bool places(const KWS_MOD_STATE& state);
bool places(const KWS_DEMOD_STATE& state);

// The transmit RF of a modulator's carrier, 0 when its state places nothing.
std::int64_t modulator_tx_rf(const KWS_MOD_STATE& state, const converter_steps& up);
// The same for a demodulator, through its down-converter and the satellite's translation; a receive RF in no
// transponder, or no satellite (null plan), keeps the previous transmit RF.
std::int64_t demodulator_tx_rf(const KWS_DEMOD_STATE& state, const converter_steps& down,
                               const frequency_plan* plan, std::int64_t previous);

// What a site sees of its chain, read without the module lock: its converter's steps and power limit, the
// antenna's and the satellite's pictures. Writers build new pictures under the lock and replace the
// pointers; a reader keeps the ones it took for its whole call.
struct antenna_picture {
    std::int16_t rx_gain = 0;
    std::vector<frequency_range> visibility;
    std::vector<frequency_range> restrictions;
};

struct site_picture {
    converter_steps converter;
    std::int16_t power_limit = 0;                   // up-converters
    std::shared_ptr<const antenna_picture> antenna; // null: the converter has no antenna
    std::shared_ptr<const frequency_plan> plan;     // null: no antenna, or the antenna has no satellite
};

enum class chain_error {
    none,
    no_chain,             // no antenna or no satellite (E_UNEXPECTED)
    outside_transponders, // a frequency or fragment lies in no transponder
};

template <typename T>
struct chain_result {
    chain_error error = chain_error::none;
    T value{};
};

// A demodulator's IF to transmit RF (down-converter step, then receive to transmit) and back.
chain_result<std::int64_t> demodulator_if_to_tx_rf(const site_picture& site, std::int64_t intermediate);
chain_result<std::int64_t> demodulator_tx_rf_to_if(const site_picture& site, std::int64_t transmit);
// The visibility maps over the whole chain.
chain_result<std::vector<frequency_range>> modulator_visibility(const site_picture& site,
                                                                const frequency_range& limits);
chain_result<std::vector<frequency_range>> demodulator_visibility(const site_picture& site,
                                                                  const frequency_range& limits);
// A modulator's power for a retune from one transmit RF to another, with the modem's own adjustment, capped
// at the up-converter's limit; both frequencies must lie in a transponder.
chain_result<std::int16_t> tx_power(const site_picture& site, std::int16_t old_power, std::int16_t adjustment,
                                    std::int64_t old_transmit, std::int64_t new_transmit);
// The antenna's receive gain.
chain_result<std::int16_t> rx_gain(const site_picture& site);

} // namespace bandwidth::rf
