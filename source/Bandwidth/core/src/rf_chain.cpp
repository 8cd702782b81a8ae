#include <bandwidth/rf_chain.h>

#include <algorithm>
#include <utility>

namespace bandwidth::rf {

namespace {

std::int64_t wrapping_add(std::int64_t a, std::int64_t b) {
    return static_cast<std::int64_t>(static_cast<std::uint64_t>(a) + static_cast<std::uint64_t>(b));
}

std::int64_t wrapping_sub(std::int64_t a, std::int64_t b) {
    return static_cast<std::int64_t>(static_cast<std::uint64_t>(a) - static_cast<std::uint64_t>(b));
}

bool contains(const frequency_range& outer, const frequency_range& inner) {
    return outer.base <= inner.base && inner.top <= outer.top;
}

frequency_range shifted(const frequency_range& r, std::int64_t by) {
    return {wrapping_add(r.base, by), wrapping_add(r.top, by)};
}

// The translation of the first transponder whose range, shifted down by its translation when `receive`,
// holds the whole fragment (closed).
std::optional<std::int64_t> translation_holding(const frequency_plan& plan, const frequency_range& fragment,
                                                bool receive) {
    for (const frequency_plan::transponder& t : plan.transponders) {
        const std::int64_t translation = plan.effective_translation(t);
        if (contains(receive ? shifted(t.range, -translation) : t.range, fragment))
            return translation;
    }
    return std::nullopt;
}

// The modem's limits clipped to the converter's IF window and carried to its RF, each item Base <= Top.
std::vector<frequency_range> converter_fragments(const frequency_range& limits,
                                                 const converter_steps& converter) {
    std::vector<frequency_range> ranges{limits};
    const frequency_range window = converter.if_window();
    clip(ranges, window.base, window.top);
    for (frequency_range& r : ranges) {
        r = {converter.if_to_rf(r.base), converter.if_to_rf(r.top)};
        if (r.base > r.top)
            std::swap(r.base, r.top);
    }
    sort_by_base(ranges);
    return ranges;
}

std::vector<frequency_range> antenna_set(const antenna_ranges& antenna) {
    std::vector<frequency_range> visible(antenna.visibility.begin(), antenna.visibility.end());
    sort_by_base(visible);
    for (const frequency_range& cut : antenna.restrictions)
        subtract(visible, cut);
    return visible;
}

} // namespace

std::int64_t converter_steps::if_to_rf(std::int64_t intermediate) const {
    return inversion == 0 ? wrapping_add(rf_reference, wrapping_sub(intermediate, if_reference))
                          : wrapping_add(rf_reference, wrapping_sub(if_reference, intermediate));
}

std::int64_t converter_steps::rf_to_if(std::int64_t radio) const {
    return inversion == 0 ? wrapping_add(if_reference, wrapping_sub(radio, rf_reference))
                          : wrapping_add(if_reference, wrapping_sub(rf_reference, radio));
}

frequency_range converter_steps::if_window() const {
    const std::int64_t base = wrapping_sub(if_reference, bandwidth / 2);
    return {base, wrapping_add(base, bandwidth)};
}

std::int64_t frequency_plan::effective_translation(const transponder& t) const {
    return t.translation != 0 ? t.translation : translation;
}

std::optional<std::int64_t> transmit_to_receive(const frequency_plan& plan, std::int64_t transmit) {
    for (const frequency_plan::transponder& t : plan.transponders)
        if (t.range.base <= transmit && transmit < t.range.top)
            return wrapping_sub(transmit, plan.effective_translation(t));
    return std::nullopt;
}

std::optional<std::int64_t> receive_to_transmit(const frequency_plan& plan, std::int64_t receive) {
    for (const frequency_plan::transponder& t : plan.transponders) {
        const std::int64_t translation = plan.effective_translation(t);
        if (wrapping_sub(t.range.base, translation) <= receive &&
            receive < wrapping_sub(t.range.top, translation))
            return wrapping_add(receive, translation);
    }
    return std::nullopt;
}

std::optional<std::int16_t> gain_attenuation_at(const frequency_plan& plan, std::int64_t transmit) {
    for (const frequency_plan::transponder& t : plan.transponders)
        if (t.range.base <= transmit && transmit < t.range.top)
            return t.gain_attenuation;
    return std::nullopt;
}

void clip(std::vector<frequency_range>& ranges, std::int64_t lo, std::int64_t hi) {
    std::erase_if(ranges, [&](const frequency_range& r) { return r.top < lo || r.base > hi; });
    for (frequency_range& r : ranges) {
        r.base = std::max(r.base, lo);
        r.top = std::min(r.top, hi);
    }
}

void subtract(std::vector<frequency_range>& ranges, const frequency_range& cut) {
    std::vector<allocation::free_fragment> fragments;
    fragments.reserve(ranges.size());
    for (const frequency_range& r : ranges)
        fragments.push_back({r, {}});
    allocation::subtract(fragments, cut);
    ranges.clear();
    for (const allocation::free_fragment& f : fragments)
        ranges.push_back(f.range);
}

void sort_by_base(std::vector<frequency_range>& ranges) {
    std::stable_sort(ranges.begin(), ranges.end(),
                     [](const frequency_range& a, const frequency_range& b) { return a.base < b.base; });
}

visibility_result modulator_visibility(const frequency_range& limits, const converter_steps& converter,
                                       const frequency_plan& plan, const antenna_ranges& antenna) {
    std::vector<frequency_range> ranges = converter_fragments(limits, converter);
    std::vector<frequency_range> bands;
    bands.reserve(plan.transponders.size());
    for (const frequency_plan::transponder& t : plan.transponders)
        bands.push_back(t.range);
    sort_by_base(bands);
    ranges = allocation::intersect(ranges, bands);
    ranges = allocation::intersect(ranges, antenna_set(antenna));
    return {visibility_error::none, std::move(ranges)};
}

visibility_result demodulator_visibility(const frequency_range& limits, const converter_steps& converter,
                                         const frequency_plan& plan, const antenna_ranges& antenna) {
    std::vector<frequency_range> ranges = converter_fragments(limits, converter);
    std::vector<frequency_range> bands;
    bands.reserve(plan.transponders.size());
    for (const frequency_plan::transponder& t : plan.transponders) {
        const std::optional<std::int64_t> translation = translation_holding(plan, t.range, false);
        if (!translation)
            return {visibility_error::outside_transponders, {}};
        bands.push_back(shifted(t.range, -*translation));
    }
    sort_by_base(bands);
    ranges = allocation::intersect(ranges, bands);
    ranges = allocation::intersect(ranges, antenna_set(antenna));
    for (frequency_range& r : ranges) {
        const std::optional<std::int64_t> translation = translation_holding(plan, r, true);
        if (!translation)
            return {visibility_error::outside_transponders, {}};
        r = shifted(r, *translation);
    }
    sort_by_base(ranges);
    return {visibility_error::none, std::move(ranges)};
}

std::int16_t capped_tx_power(std::int16_t old_power, std::int16_t adjustment, std::int16_t gain_old,
                             std::int16_t gain_new, std::int16_t limit) {
    const auto sum = static_cast<std::uint16_t>(
        static_cast<std::uint16_t>(old_power) + static_cast<std::uint16_t>(adjustment) +
        static_cast<std::uint16_t>(gain_new) - static_cast<std::uint16_t>(gain_old));
    const auto power = static_cast<std::int16_t>(sum);
    return power > limit ? limit : power;
}

bool places(const KWS_MOD_STATE& state) {
    return (state.Validity & kws_validity::frequency) != 0 && state.Enable != 0;
}

bool places(const KWS_DEMOD_STATE& state) {
    return (state.Validity & kws_validity::frequency) != 0 && state.Parked == 0;
}

std::int64_t modulator_tx_rf(const KWS_MOD_STATE& state, const converter_steps& up) {
    return places(state) ? up.if_to_rf(state.Frequency) : 0;
}

std::int64_t demodulator_tx_rf(const KWS_DEMOD_STATE& state, const converter_steps& down,
                               const frequency_plan* plan, std::int64_t previous) {
    if (!places(state))
        return 0;
    if (plan == nullptr)
        return previous;
    return receive_to_transmit(*plan, down.if_to_rf(state.Frequency)).value_or(previous);
}

namespace {

bool chained(const site_picture& site) {
    return site.antenna && site.plan;
}

chain_result<std::vector<frequency_range>> from(visibility_result result) {
    if (result.error != visibility_error::none)
        return {chain_error::outside_transponders, {}};
    return {chain_error::none, std::move(result.ranges)};
}

} // namespace

chain_result<std::int64_t> demodulator_if_to_tx_rf(const site_picture& site, std::int64_t intermediate) {
    if (!chained(site))
        return {chain_error::no_chain, 0};
    const std::optional<std::int64_t> transmit =
        receive_to_transmit(*site.plan, site.converter.if_to_rf(intermediate));
    if (!transmit)
        return {chain_error::outside_transponders, 0};
    return {chain_error::none, *transmit};
}

chain_result<std::int64_t> demodulator_tx_rf_to_if(const site_picture& site, std::int64_t transmit) {
    if (!chained(site))
        return {chain_error::no_chain, 0};
    const std::optional<std::int64_t> receive = transmit_to_receive(*site.plan, transmit);
    if (!receive)
        return {chain_error::outside_transponders, 0};
    return {chain_error::none, site.converter.rf_to_if(*receive)};
}

chain_result<std::vector<frequency_range>> modulator_visibility(const site_picture& site,
                                                                const frequency_range& limits) {
    if (!chained(site))
        return {chain_error::no_chain, {}};
    return from(modulator_visibility(limits, site.converter, *site.plan,
                                     {site.antenna->visibility, site.antenna->restrictions}));
}

chain_result<std::vector<frequency_range>> demodulator_visibility(const site_picture& site,
                                                                  const frequency_range& limits) {
    if (!chained(site))
        return {chain_error::no_chain, {}};
    return from(demodulator_visibility(limits, site.converter, *site.plan,
                                       {site.antenna->visibility, site.antenna->restrictions}));
}

chain_result<std::int16_t> tx_power(const site_picture& site, std::int16_t old_power, std::int16_t adjustment,
                                    std::int64_t old_transmit, std::int64_t new_transmit) {
    if (!chained(site))
        return {chain_error::no_chain, 0};
    const std::optional<std::int16_t> gain_old = gain_attenuation_at(*site.plan, old_transmit);
    const std::optional<std::int16_t> gain_new = gain_attenuation_at(*site.plan, new_transmit);
    if (!gain_old || !gain_new)
        return {chain_error::outside_transponders, 0};
    return {chain_error::none,
            capped_tx_power(old_power, adjustment, *gain_old, *gain_new, site.power_limit)};
}

chain_result<std::int16_t> rx_gain(const site_picture& site) {
    if (!site.antenna)
        return {chain_error::no_chain, 0};
    return {chain_error::none, site.antenna->rx_gain};
}

} // namespace bandwidth::rf
