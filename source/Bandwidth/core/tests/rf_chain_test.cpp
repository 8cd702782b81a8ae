// A modem's place in the RF chain: converter steps, satellite translation, visibility and the transmit
// power cap, each against tables of hand-worked cases.
#include <bandwidth/rf_chain.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace bandwidth::rf;

// Frequencies are whole hertz in 64 bits. The type matters, since 14 GHz doesn't fit in 32 bits
// and the products below take their width from these constants.
constexpr std::int64_t MHz = 1000000;
constexpr std::int64_t GHz = 1000 * MHz;

using ranges = std::vector<frequency_range>;

TEST(ConverterSteps, MapIfToRfAndBackExactly) {
    struct step_case {
        std::int32_t inversion;
        std::int64_t intermediate;
        std::int64_t radio;
    };
    // The offset from the IF reference is added to the RF reference, or subtracted when inverted.
    // 70.5 MHz is 0.5 MHz above the reference, giving 14000.5 MHz or 13999.5 MHz; 52 MHz inverted
    // is 14000 + 18 = 14018 MHz. At the reference itself inversion makes no difference.
    const step_case cases[] = {
        {0, 70500000, 14000500000}, {1, 70500000, 13999500000}, {0, 70 * MHz, 14 * GHz},
        {1, 70 * MHz, 14 * GHz},    {7, 52 * MHz, 14018 * MHz}, // any non-zero Inversion inverts
    };
    for (const step_case& c : cases) {
        const converter_steps converter{
            .inversion = c.inversion, .if_reference = 70 * MHz, .rf_reference = 14 * GHz};
        EXPECT_EQ(converter.if_to_rf(c.intermediate), c.radio) << c.inversion << " " << c.intermediate;
        // The same pair is checked in the other direction, so the two mappings must undo each
        // other to the hertz.
        EXPECT_EQ(converter.rf_to_if(c.radio), c.intermediate) << c.inversion << " " << c.radio;
    }
}

// Signed overflow is undefined in C++, so the converter has to wrap on purpose. One above the
// largest value becomes the smallest, and the way back returns 1.
TEST(ConverterSteps, WrapInsteadOfOverflowing) {
    const converter_steps converter{.if_reference = 0,
                                    .rf_reference = std::numeric_limits<std::int64_t>::max()};
    EXPECT_EQ(converter.if_to_rf(1), std::numeric_limits<std::int64_t>::min());
    EXPECT_EQ(converter.rf_to_if(std::numeric_limits<std::int64_t>::min()), 1);
}

TEST(ConverterSteps, IfWindowPutsTheOddHertzAtTheTop) {
    struct window_case {
        std::int64_t reference;
        std::int64_t bandwidth;
        frequency_range window;
    };
    // The base is the reference less the truncated half, and the top is the base plus the full
    // bandwidth. For width 3 the half is 1, giving -1 and +2 around the reference. For -3 the half
    // is -1, so the base is 1 and the top is 1 - 3 = -2.
    const window_case cases[] = {
        {70 * MHz, 40 * MHz, {50 * MHz, 90 * MHz}},
        {70 * MHz, 3, {70 * MHz - 1, 70 * MHz + 2}},
        {0, -3, {1, -2}}, // the halving truncates toward zero
    };
    for (const window_case& c : cases) {
        const converter_steps converter{.if_reference = c.reference, .bandwidth = c.bandwidth};
        EXPECT_EQ(converter.if_window(), c.window) << c.reference << " " << c.bandwidth;
    }
}

// Three transponders: the first borrows the satellite's translation, the third overlaps the second.
frequency_plan three_transponders() {
    frequency_plan plan;
    plan.translation = 2300 * MHz;
    // Each entry holds the transmit band, its translation and its gain. A translation of 0 means
    // the plan's own 2300 MHz is used. The order of the list matters, since the bands from 14050
    // to 14072 MHz lie in two transponders.
    plan.transponders = {
        {{14000 * MHz, 14036 * MHz}, 0, 10},
        {{14036 * MHz, 14072 * MHz}, 2000 * MHz, -20},
        {{14050 * MHz, 14100 * MHz}, 1500 * MHz, 30},
    };
    return plan;
}

TEST(SatelliteTranslation, FirstHalfOpenMatchWins) {
    struct translation_case {
        std::int64_t transmit;
        std::optional<std::int64_t> receive;
        std::optional<std::int16_t> gain;
    };
    // Receive is transmit less the translation: 14080 - 1500 = 12580 MHz. A band includes its base
    // but not its top, so 14036 MHz leaves the first transponder for the second, and 14100 MHz,
    // the top of the last, is in none.
    const translation_case cases[] = {
        {14000 * MHz, 11700 * MHz, 10},  // the satellite's translation
        {14036 * MHz, 12036 * MHz, -20}, // a Top belongs to the next transponder
        {14060 * MHz, 12060 * MHz, -20}, // in the overlap the earlier transponder decides
        {14080 * MHz, 12580 * MHz, 30},
        {14100 * MHz, std::nullopt, std::nullopt},
        {13999 * MHz, std::nullopt, std::nullopt},
    };
    const frequency_plan plan = three_transponders();
    for (const translation_case& c : cases) {
        EXPECT_EQ(transmit_to_receive(plan, c.transmit), c.receive) << c.transmit;
        // Translation and gain must come from the same transponder, so both are checked at the
        // same frequency and both are empty outside the bands.
        EXPECT_EQ(gain_attenuation_at(plan, c.transmit), c.gain) << c.transmit;
    }
}

TEST(SatelliteTranslation, ReceiveToTransmitSearchesTheShiftedBands) {
    struct translation_case {
        std::int64_t receive;
        std::optional<std::int64_t> transmit;
    };
    // The bands shifted to receive are 11700 to 11736, 12036 to 12072 and 12550 to 12600 MHz. They
    // don't overlap here although two of the transmit bands do. The translation is added back:
    // 12060 + 2000 = 14060 MHz. The tops stay outside, as for transmit.
    const translation_case cases[] = {
        {11700 * MHz, 14000 * MHz},  {11735 * MHz, 14035 * MHz},
        {11736 * MHz, std::nullopt}, // the first band's Top, and in no other band
        {12060 * MHz, 14060 * MHz},  {12580 * MHz, 14080 * MHz},
        {12600 * MHz, std::nullopt},
    };
    const frequency_plan plan = three_transponders();
    for (const translation_case& c : cases)
        EXPECT_EQ(receive_to_transmit(plan, c.receive), c.transmit) << c.receive;
}

TEST(RangeLists, ClipAndSubtractKeepTheirBoundaryPoints) {
    ranges clipped{{0, 10}, {10, 20}, {25, 30}, {31, 40}};
    // Ranges are closed here, so one that only meets a limit shrinks to a single point and is
    // kept: 0-10 becomes 10-10, and 31-40 becomes 31-31.
    clip(clipped, 10, 31);
    EXPECT_EQ(clipped, (ranges{{10, 10}, {10, 20}, {25, 30}, {31, 31}}));

    struct subtract_case {
        frequency_range item;
        frequency_range cut;
        ranges left;
    };
    // The ends of the cut stay in what is left: taking 10-20 out of 0-30 leaves 0-10 and 20-30,
    // with both 10 and 20 still present. That is also why a range that only touches the cut is
    // left as it was.
    const subtract_case cases[] = {
        {{0, 10}, {20, 30}, {{0, 10}}},           // apart
        {{12, 18}, {10, 20}, {}},                 // wholly inside
        {{0, 30}, {10, 20}, {{0, 10}, {20, 30}}}, // split
        {{0, 15}, {10, 20}, {{0, 10}}},           // overlaps at its top
        {{15, 30}, {10, 20}, {{20, 30}}},         // overlaps at its bottom
        {{0, 10}, {10, 20}, {{0, 10}}},           // touches: the point stays
    };
    for (const subtract_case& c : cases) {
        // The list starts with one range and is changed in place; a cut can leave none, one or
        // two.
        ranges list{c.item};
        subtract(list, c.cut);
        EXPECT_EQ(list, c.left) << c.item.base << "-" << c.item.top;
    }
}

enum class modem { modulator, demodulator };

// The limits are in IF. The antenna's visibility and restrictions are in the RF on the antenna's
// side, transmit for a modulator and receive for a demodulator, while the expected ranges are in
// transmit RF for both.
struct visibility_case {
    std::string name;
    modem kind;
    frequency_range limits;
    converter_steps converter;
    frequency_plan plan;
    ranges visibility;
    ranges restrictions;
    visibility_error error;
    ranges expected;
};

// Up: IF window [50, 90] MHz onto transmit [13.98, 14.02] GHz. Down: the same window onto receive [11.68,
// 11.72] GHz.
constexpr converter_steps up{.if_reference = 70 * MHz, .rf_reference = 14 * GHz, .bandwidth = 40 * MHz};
// The same window, but mirrored about the reference: the IF top maps to the RF base.
constexpr converter_steps up_inverted{
    .inversion = 1, .if_reference = 70 * MHz, .rf_reference = 14 * GHz, .bandwidth = 40 * MHz};
// Its RF reference is 14 GHz less the 2300 MHz translation, so 70 MHz corresponds to a transmit
// frequency of 14 GHz here as well.
constexpr converter_steps down{.if_reference = 70 * MHz, .rf_reference = 11700 * MHz, .bandwidth = 40 * MHz};
constexpr frequency_range window{50 * MHz, 90 * MHz};
// Wide enough to hold each transmit and receive band used below, so the antenna doesn't narrow the
// result.
const ranges everywhere{{0, 30 * GHz}};

// Left at its default of 0, the translation falls back to the plan's 2300 MHz.
frequency_plan one_transponder(frequency_range band, std::int64_t translation = 0) {
    frequency_plan plan;
    plan.translation = 2300 * MHz;
    plan.transponders = {{band, translation, 0}};
    return plan;
}

frequency_plan two_transponders(frequency_range a, frequency_range b) {
    frequency_plan plan;
    plan.translation = 2300 * MHz;
    plan.transponders = {{b, 0, 0}, {a, 0, 0}}; // listed out of order: the bands are sorted
    return plan;
}

TEST(Visibility, MatchesTheWorkedCases) {
    // In the inverted case, 60-100 MHz is first clipped to 60-90. The ends then swap: 90 MHz maps
    // to 14000 - 20 = 13980 MHz and 60 MHz to 14000 + 10 = 14010 MHz. Ranges from different
    // transponders come out separately and are not merged, even when they touch or overlap. An
    // empty result is no error.
    const std::vector<visibility_case> cases = {
        {"inside one transponder",
         modem::modulator,
         window,
         up,
         one_transponder({13990 * MHz, 14010 * MHz}),
         everywhere,
         {},
         visibility_error::none,
         {{13990 * MHz, 14010 * MHz}}},
        {"limits outside the IF window",
         modem::modulator,
         {100 * MHz, 120 * MHz},
         up,
         one_transponder({13 * GHz, 15 * GHz}),
         everywhere,
         {},
         visibility_error::none,
         {}},
        {"clipped to the window, inverted",
         modem::modulator,
         {60 * MHz, 100 * MHz},
         up_inverted,
         one_transponder({13 * GHz, 15 * GHz}),
         everywhere,
         {},
         visibility_error::none,
         {{13980 * MHz, 14010 * MHz}}},
        {"restriction splits the antenna",
         modem::modulator,
         window,
         up,
         one_transponder({13 * GHz, 15 * GHz}),
         {{13980 * MHz, 14020 * MHz}},
         {{13990 * MHz, 14000 * MHz}},
         visibility_error::none,
         {{13980 * MHz, 13990 * MHz}, {14000 * MHz, 14020 * MHz}}},
        {"no transponders",
         modem::modulator,
         window,
         up,
         frequency_plan{},
         everywhere,
         {},
         visibility_error::none,
         {}},
        {"antenna sees nothing",
         modem::modulator,
         window,
         up,
         one_transponder({13 * GHz, 15 * GHz}),
         {},
         {},
         visibility_error::none,
         {}},
        {"touching transponders",
         modem::modulator,
         window,
         up,
         two_transponders({13980 * MHz, 14000 * MHz}, {14000 * MHz, 14020 * MHz}),
         everywhere,
         {},
         visibility_error::none,
         {{13980 * MHz, 14000 * MHz}, {14000 * MHz, 14020 * MHz}}},
        {"overlapping transponders",
         modem::modulator,
         window,
         up,
         two_transponders({13980 * MHz, 14005 * MHz}, {13995 * MHz, 14020 * MHz}),
         everywhere,
         {},
         visibility_error::none,
         {{13980 * MHz, 14005 * MHz}, {13995 * MHz, 14020 * MHz}}},
        {"demodulator in receive RF",
         modem::demodulator,
         window,
         down,
         one_transponder({14000 * MHz, 14036 * MHz}),
         {{11 * GHz, 12 * GHz}},
         {},
         visibility_error::none,
         {{14000 * MHz, 14020 * MHz}}},
        {"demodulator antenna in transmit RF sees nothing",
         modem::demodulator,
         window,
         down,
         one_transponder({14000 * MHz, 14036 * MHz}),
         {{14 * GHz, 15 * GHz}},
         {},
         visibility_error::none,
         {}},
        {"demodulator restriction in receive RF",
         modem::demodulator,
         window,
         down,
         one_transponder({14000 * MHz, 14036 * MHz}),
         {{11 * GHz, 12 * GHz}},
         {{11710 * MHz, 11715 * MHz}},
         visibility_error::none,
         {{14000 * MHz, 14010 * MHz}, {14015 * MHz, 14020 * MHz}}},
        {"demodulator, transponder's own translation",
         modem::demodulator,
         window,
         down,
         one_transponder({13700 * MHz, 13800 * MHz}, 2000 * MHz),
         everywhere,
         {},
         visibility_error::none,
         {{13700 * MHz, 13720 * MHz}}},
    };
    for (const visibility_case& c : cases) {
        const antenna_ranges antenna{c.visibility, c.restrictions};
        // For a demodulator the work is in receive RF and the result is moved back to transmit.
        // The window gives 11680-11720 MHz and the shifted band starts at 11700, which leaves
        // 11700-11720. Cutting 11710-11715 and adding 2300 MHz gives 14000-14010 and 14015-14020.
        const visibility_result result = c.kind == modem::modulator
                                             ? modulator_visibility(c.limits, c.converter, c.plan, antenna)
                                             : demodulator_visibility(c.limits, c.converter, c.plan, antenna);
        EXPECT_EQ(result.error, c.error) << c.name;
        EXPECT_EQ(result.ranges, c.expected) << c.name;
    }
}

TEST(TxPower, AddsInSixteenBitsAndCapsAtTheLimit) {
    struct power_case {
        std::int16_t old_power, adjustment, gain_old, gain_new, limit, expected;
    };
    // The new power is the old one plus the adjustment plus the new gain less the old: 1000 + 200
    // + 30 - 10 = 1220. The cap comes after the 16-bit wrap. 33000 wraps to -32536 and passes
    // under the limit, whereas -33000 wraps to 32536 and is cut to 100.
    const power_case cases[] = {
        {1000, 200, 10, 30, 2000, 1220},    {1000, 200, 10, 30, 1100, 1100}, // capped
        {1000, 0, 0, 0, 1000, 1000},                                         // at the limit
        {-3000, -100, 0, 0, 500, -3100},                                     // below the limit, negative
        {32000, 1000, 0, 0, 32767, -32536},                                  // wraps, then compares signed
        {-32000, -1000, 0, 0, 100, 100},                                     // wraps upward to 32536, capped
    };
    for (const power_case& c : cases)
        EXPECT_EQ(capped_tx_power(c.old_power, c.adjustment, c.gain_old, c.gain_new, c.limit), c.expected)
            << c.old_power << " " << c.adjustment;
}

} // namespace

namespace {

// Validity is a set of bits saying which of the other fields count. In the cases below 0x001 marks
// the frequency and 0x010 the enable field.
KWS_MOD_STATE modulator_state(int validity, std::int64_t frequency, int enable) {
    KWS_MOD_STATE state{};
    state.Validity = validity;
    state.Frequency = frequency;
    state.Enable = enable;
    return state;
}

// Here the bit for Parked is 0x040, unlike the modulator's enable bit; 0x001 marks the frequency
// for both.
KWS_DEMOD_STATE demodulator_state(int validity, std::int64_t frequency, int parked) {
    KWS_DEMOD_STATE state{};
    state.Validity = validity;
    state.Frequency = frequency;
    state.Parked = parked;
    return state;
}

TEST(Placement, ModulatorNeedsAValidFrequencyAndEnable) {
    struct placement_case {
        const char* name;
        KWS_MOD_STATE state;
        std::int64_t transmit;
    };
    // A result of 0 means the modulator has no place. The frequency bit is required: without it
    // the answer is 0 even when the state holds 70.5 MHz and is enabled. With the frequency valid,
    // the enable bit may be clear.
    const placement_case cases[] = {
        {"frequency and enable valid", modulator_state(0x011, 70500000, 1), 14000500000},
        {"frequency valid alone", modulator_state(0x001, 70500000, 1), 14000500000},
        {"only enable valid", modulator_state(0x010, 0, 1), 0},
        {"disabled", modulator_state(0x011, 70500000, 0), 0},
        {"nothing valid", modulator_state(0, 70500000, 1), 0},
    };
    for (const placement_case& c : cases)
        EXPECT_EQ(modulator_tx_rf(c.state, up), c.transmit) << c.name;
}

TEST(Placement, DemodulatorTranslatesOrKeepsItsPreviousPlace) {
    const frequency_plan plan = one_transponder({14000 * MHz, 14036 * MHz});
    // Differs from each frequency the cases can compute, so a result equal to it can only be the
    // fallback.
    constexpr std::int64_t previous = 14010 * MHz;
    struct placement_case {
        const char* name;
        KWS_DEMOD_STATE state;
        // A pointer, because null is how a missing satellite is passed.
        const frequency_plan* plan;
        std::int64_t transmit;
    };
    // 70.5 MHz becomes 11700.5 MHz receive and, with 2300 MHz added, 14000.5 MHz transmit. 50 MHz
    // becomes 11680 MHz, below the shifted band, so the previous place is kept. Being parked or
    // having no valid frequency gives 0 and not the previous place.
    const placement_case cases[] = {
        {"in the transponder", demodulator_state(0x041, 70500000, 0), &plan, 14000500000},
        {"parked", demodulator_state(0x041, 70500000, 1), &plan, 0},
        {"only parked valid", demodulator_state(0x040, 0, 0), &plan, 0},
        {"in no transponder", demodulator_state(0x041, 50 * MHz, 0), &plan, previous},
        {"no satellite", demodulator_state(0x041, 70500000, 0), nullptr, previous},
    };
    for (const placement_case& c : cases)
        EXPECT_EQ(demodulator_tx_rf(c.state, down, c.plan, previous), c.transmit) << c.name;
}

} // namespace

namespace {

// A down-converter on an antenna (gain 42.5 dB) of a satellite with the three transponders above.
site_picture down_site(bool antenna, bool satellite) {
    site_picture site;
    site.converter = down;
    site.power_limit = 1500;
    if (antenna)
        site.antenna =
            std::make_shared<const antenna_picture>(antenna_picture{4250, {{11 * GHz, 13 * GHz}}, {}});
    if (antenna && satellite)
        site.plan = std::make_shared<const frequency_plan>(three_transponders());
    return site;
}

TEST(SitePicture, NeedsTheWholeChain) {
    struct chain_case {
        const char* name;
        site_picture site;
        chain_error translation;
        chain_error gain;
    };
    // The receive gain needs only the antenna, so it already succeeds in the second case. The
    // other functions also need the satellite's plan and report no_chain until it is there.
    const chain_case cases[] = {
        {"no antenna", down_site(false, false), chain_error::no_chain, chain_error::no_chain},
        {"antenna without satellite", down_site(true, false), chain_error::no_chain, chain_error::none},
        {"whole chain", down_site(true, true), chain_error::none, chain_error::none},
    };
    for (const chain_case& c : cases) {
        // The frequencies in these calls lie inside the first transponder, so with a whole chain
        // nothing but a missing link could cause an error.
        EXPECT_EQ(demodulator_if_to_tx_rf(c.site, 70 * MHz).error, c.translation) << c.name;
        EXPECT_EQ(demodulator_tx_rf_to_if(c.site, 14000 * MHz).error, c.translation) << c.name;
        EXPECT_EQ(demodulator_visibility(c.site, window).error, c.translation) << c.name;
        EXPECT_EQ(modulator_visibility(c.site, window).error, c.translation) << c.name;
        EXPECT_EQ(tx_power(c.site, 0, 0, 14000 * MHz, 14000 * MHz).error, c.translation) << c.name;
        EXPECT_EQ(rx_gain(c.site).error, c.gain) << c.name;
    }
}

TEST(SitePicture, DemodulatorTranslatesThroughConverterAndSatellite) {
    const site_picture site = down_site(true, true);
    struct translation_case {
        std::int64_t intermediate;
        chain_error error;
        std::int64_t transmit;
    };
    // 90 MHz is 20 above the IF reference, so it gives 11720 MHz receive and 14020 MHz transmit.
    // 69 MHz gives 11699 MHz, one megahertz below the lowest shifted band.
    const translation_case cases[] = {
        {70 * MHz, chain_error::none, 14000 * MHz}, // receive 11.7 GHz, the satellite's translation
        {90 * MHz, chain_error::none, 14020 * MHz},
        {69 * MHz, chain_error::outside_transponders, 0}, // receive 11.699 GHz
    };
    for (const translation_case& c : cases) {
        const chain_result<std::int64_t> there = demodulator_if_to_tx_rf(site, c.intermediate);
        EXPECT_EQ(there.error, c.error) << c.intermediate;
        // A failed translation has no transmit frequency to take back, so its value is not
        // compared either.
        if (c.error != chain_error::none)
            continue;
        EXPECT_EQ(there.value, c.transmit) << c.intermediate;
        // The way back must return the starting IF exactly, through the same transponder and
        // converter.
        const chain_result<std::int64_t> back = demodulator_tx_rf_to_if(site, c.transmit);
        EXPECT_EQ(back.error, chain_error::none);
        EXPECT_EQ(back.value, c.intermediate);
    }
    EXPECT_EQ(rx_gain(site).value, 4250);
}

TEST(SitePicture, TxPowerAddsTheGainsOfBothFrequenciesAndCaps) {
    const site_picture site = down_site(true, true); // gains 10, -20, 30; limit 1500
    struct power_case {
        std::int16_t old_power, adjustment;
        std::int64_t from, to;
        chain_error error;
        std::int16_t power;
    };
    // Each frequency selects the gain of its transponder, and the old gain is subtracted from the
    // new. The capped row is 1450 + 100 + 30 - 10 = 1570, cut to 1500. The last two rows have one
    // end each outside the bands, and either end is enough to fail.
    const power_case cases[] = {
        {1000, 100, 14000 * MHz, 14040 * MHz, chain_error::none, 1070}, // 1000 + 100 - 20 - 10
        {1000, 100, 14040 * MHz, 14080 * MHz, chain_error::none, 1150}, // + 30 + 20
        {1450, 100, 14000 * MHz, 14080 * MHz, chain_error::none, 1500}, // capped
        {1000, 0, 14000 * MHz, 14100 * MHz, chain_error::outside_transponders, 0},
        {1000, 0, 13999 * MHz, 14000 * MHz, chain_error::outside_transponders, 0},
    };
    for (const power_case& c : cases) {
        const chain_result<std::int16_t> result = tx_power(site, c.old_power, c.adjustment, c.from, c.to);
        EXPECT_EQ(result.error, c.error) << c.from << "->" << c.to;
        // Compared on failure too, so a failed result has to carry a power of 0.
        EXPECT_EQ(result.value, c.power) << c.from << "->" << c.to;
    }
}

} // namespace
