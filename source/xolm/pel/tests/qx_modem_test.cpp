// What the legacy modems compute without an object, as tables: bands, power steps and limits, the
// bandwidth conversions with their Extra blocks, and the KWS state records.
#include <qx_modem.h>

#include <xolm/core/settings.h>

#include <foundation/com/error.h>
#include <foundation/error.h>
#include <win/combaseapi.h>

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

namespace {

namespace validity = tarnwick::device::modem::validity;
namespace kws = pel::qx::kws_validity;
using block = std::array<std::uint8_t, pel::qx::extra_size>;

// Types 200, 201 and 205 share one band and reference, and 202, 203 and 207 share another. 204 and
// 206 must give an empty optional rather than a zeroed band, so a caller has to test the result
// before reading it.
TEST(qx_modem, bands_by_device_type) {
    const struct {
        std::uint8_t type;
        bool known;
        LONGLONG base, top, ref;
    } cases[] = {
        {200, true, 50'000'000, 180'000'000, 70'000'000},
        {201, true, 50'000'000, 180'000'000, 70'000'000},
        {205, true, 50'000'000, 180'000'000, 70'000'000},
        {202, true, 950'000'000, 1'950'000'000, 1'200'000'000},
        {203, true, 950'000'000, 1'950'000'000, 1'200'000'000},
        {207, true, 950'000'000, 1'950'000'000, 1'200'000'000},
        {204, false, 0, 0, 0},
        {206, false, 0, 0, 0},
    };
    for (const auto& c : cases) {
        const auto limits = pel::qx::freq_limits(c.type);
        // This is an assert because the lines below dereference the optional. The cast to int
        // makes gtest print the type as a number instead of a character.
        ASSERT_EQ(limits.has_value(), c.known) << int(c.type);
        if (!c.known)
            continue;
        EXPECT_EQ(limits->Base, c.base) << int(c.type);
        EXPECT_EQ(limits->Top, c.top) << int(c.type);
        EXPECT_EQ(limits->Ref, c.ref) << int(c.type);
    }
}

// A step is the difference between the two blocks' thresholds plus 1000 x log10(new rate / old
// rate) rounded to an integer, which is in hundredths of a dB. From QPSK to 8PSK with the rate
// doubled, 240 + 301 = 541.
TEST(qx_modem, power_steps_add_the_threshold_change_to_the_rounded_rate_step) {
    // The bytes are device type, modulation code, FEC rate code and FEC type code, the order that
    // the state records below also use in Extra.
    const block qpsk_3_4{202, 1, 4, 6};
    const block psk8_3_4{202, 3, 4, 6};
    const block viterbi_1_2{200, 1, 2, 1};
    const block viterbi_7_8{201, 1, 5, 1};
    const struct {
        block old_extra;
        std::uint32_t old_rate;
        block new_extra;
        std::uint32_t new_rate;
        std::int16_t step;
    } cases[] = {
        {qpsk_3_4, 64000, psk8_3_4, 64000, 240},
        {qpsk_3_4, 64000, psk8_3_4, 128000, 541},  // 301.03 rounds down
        {psk8_3_4, 128000, qpsk_3_4, 64000, -541}, // the way back, its negative
        {viterbi_1_2, 1000, viterbi_7_8, 1000, 250},
        {viterbi_1_2, 2000, viterbi_1_2, 1000, -301},
        {qpsk_3_4, 1000, qpsk_3_4, 3162, 500}, // 499.99 rounds up
    };
    for (const auto& c : cases)
        EXPECT_EQ(pel::qx::power_adjustment(c.old_extra, c.old_rate, c.new_extra, c.new_rate), c.step)
            << c.old_rate << " -> " << c.new_rate;

    // The rates are equal and nonzero and the new block is a valid one, so only the old block can
    // cause the refusal.
    const struct {
        const char* name;
        block old_extra;
        std::uint32_t old_rate;
        std::uint32_t new_rate;
    } refused[] = {
        {"QX404 type", {205, 1, 4, 6}, 64000, 64000},
        {"no threshold", {202, 0, 4, 6}, 64000, 64000},
        {"unknown codes", {202, 255, 255, 255}, 64000, 64000},
    };
    for (const auto& r : refused) {
        try {
            pel::qx::power_adjustment(r.old_extra, r.old_rate, qpsk_3_4, r.new_rate);
            // Reached only if nothing was thrown. It records the failure without leaving the test,
            // so the remaining cases still run.
            ADD_FAILURE() << r.name;
        } catch (const generic_error_t<WCHAR>& e) {
            EXPECT_EQ(std::u16string(e.message), pel::qx::unsupported_combination_text) << r.name;
        }
    }
    // A bit rate of 0 is refused before any logarithm is taken.
    for (auto [old_rate, new_rate] : {std::pair{0u, 64000u}, std::pair{64000u, 0u}}) {
        // Both blocks are the same valid one, so the zero rate alone is at fault. It is reported
        // as a com::error, not with the unsupported combination text.
        try {
            pel::qx::power_adjustment(qpsk_3_4, old_rate, qpsk_3_4, new_rate);
            ADD_FAILURE() << old_rate << " -> " << new_rate;
        } catch (const com::error& e) {
            EXPECT_EQ(e.hr, E_INVALIDARG);
        }
    }
}

// Type 200 is held to -250..0 and type 202 to -400..0, while type 203 passes values through
// unchanged on both sides.
TEST(qx_modem, transmit_power_is_limited_by_modulator_type) {
    const struct {
        std::uint8_t type;
        std::int16_t power;
        std::int16_t limited;
    } cases[] = {
        {200, -300, -250}, {202, -300, -300}, {200, 50, 0},      {202, 50, 0},
        {202, -401, -400}, {200, -250, -250}, {203, -900, -900}, {203, 50, 50},
    };
    for (const auto& c : cases)
        EXPECT_EQ(pel::qx::limit_tx_power(c.type, c.power), c.limited) << int(c.type) << " " << c.power;
}

TEST(qx_modem, bandwidth_and_bit_rate_take_their_codes_from_extra_or_the_defaults) {
    // The expected numbers depend on this setting: 35 makes the bandwidth factor 1.35, so it has
    // to be set before the conversions run.
    tarnwick::settings::set_guardband(35);
    BYTE psk8_7_8[] = {202, 3, 5, 6};
    BYTE three[] = {202, 1, 4};
    const KWS_EXTRA empty{0, nullptr};
    // With an empty Extra, type 202 falls back to codes worth 1.5 bits per symbol: 1.35 x
    // 1,000,000 / 1.5 = 900,000. The next line checks the inverse.
    EXPECT_EQ(pel::qx::bandwidth_from_bit_rate(202, 1'000'000, empty), 900'000);
    EXPECT_EQ(pel::qx::bit_rate_from_bandwidth(202, 900'000, empty), 1'000'000);
    // 1.35 x 8 x 1,000,000 / (3 x 7), truncated.
    EXPECT_EQ(pel::qx::bandwidth_from_bit_rate(200, 1'000'000, KWS_EXTRA{4, psk8_7_8}), 514'285);
    try {
        // Only a size of 0 selects the defaults. A block one byte short is refused, not padded or
        // ignored.
        pel::qx::bit_rate_from_bandwidth(202, 900'000, KWS_EXTRA{3, three});
        ADD_FAILURE();
    } catch (const com::error& e) {
        EXPECT_EQ(e.hr, E_INVALIDARG);
    }
}

TEST(qx_modem, state_records_carry_what_is_known_with_its_validity_bits) {
    tarnwick::device::modem::modulator_state mod;
    // The modulation bit is left out on purpose of the case: its byte in Extra must then read 255
    // while both FEC codes are carried over.
    mod.validity = validity::frequency | validity::bit_rate | validity::fec_rate | validity::fec_type |
                   validity::power_or_ebn0 | validity::enable_or_parked;
    mod.frequency = 1'100'000'000;
    mod.bit_rate = 64000;
    mod.fec_rate = 4;
    mod.fec_type = 6;
    mod.power = -123;
    mod.enable = 1;

    // Mode 0 leaves the shared bit clear, so Shared means nothing there. Modes 1 to 4 set the bit,
    // but only mode 1 makes a modulator shared.
    const struct {
        std::uint32_t carrier_mode;
        LONG shared;
        bool with_bit;
    } modes[] = {{0, 0, false}, {1, 1, true}, {2, 0, true}, {3, 0, true}, {4, 0, true}};
    for (const auto& m : modes) {
        // A fresh zeroed record for each mode keeps bits or values of the previous pass from
        // satisfying the checks.
        KWS_MOD_STATE out{};
        pel::qx::fill(out, mod, 202, m.carrier_mode);
        EXPECT_EQ(out.Validity, kws::frequency | kws::bit_rate | kws::power | kws::enable | kws::extra |
                                    (m.with_bit ? kws::shared : 0))
            << m.carrier_mode;
        EXPECT_EQ(out.Shared, m.shared) << m.carrier_mode;
        EXPECT_EQ(out.Frequency, 1'100'000'000);
        EXPECT_EQ(out.BitRate, 64000);
        // Power is scaled by ten on the way out, -123 to -1230.
        EXPECT_EQ(out.Power, -1230);
        EXPECT_EQ(out.Enable, 1);
        // Asserted first because the next line reads four bytes through Data.
        ASSERT_EQ(out.Extra.Size, 4u);
        EXPECT_EQ(std::vector<BYTE>(out.Extra.Data, out.Extra.Data + 4), (std::vector<BYTE>{202, 255, 4, 6}));
        // The caller owns the Extra block that fill allocates and must release it with the COM
        // allocator, once per filled record.
        CoTaskMemFree(out.Extra.Data);
    }

    tarnwick::device::modem::demodulator_state demod;
    demod.validity = validity::frequency | validity::enable_or_parked | validity::power_or_ebn0;
    demod.frequency = 50'000'000;
    demod.parked = 1;
    demod.ebn0 = 87;
    const struct {
        std::uint32_t carrier_mode;
        LONG shared;
        bool with_bit;
    } demod_modes[] = {{0, 0, false}, {1, 0, true}, {2, 0, true}, {3, 1, true}, {4, 1, true}};
    // For a demodulator modes 3 and 4 count as shared, and mode 1 does not. The same source bits
    // now map to parked and ebn0 instead of enable and power.
    for (const auto& m : demod_modes) {
        KWS_DEMOD_STATE out{};
        pel::qx::fill(out, demod, 201, m.carrier_mode);
        EXPECT_EQ(out.Validity, kws::frequency | kws::parked | kws::ebn0 | (m.with_bit ? kws::shared : 0));
        EXPECT_EQ(out.Shared, m.shared) << m.carrier_mode;
        EXPECT_EQ(out.Parked, 1);
        EXPECT_EQ(out.EbN0, 870);
        // With no bit rate or FEC bits in the source, no Extra block is allocated, so this loop
        // has nothing to free.
        EXPECT_EQ(out.Extra.Data, nullptr);
    }
    // No reading: -1 without its bit.
    demod.ebn0 = -1;
    KWS_DEMOD_STATE out{};
    pel::qx::fill(out, demod, 201, 0);
    // The source validity still has its power_or_ebn0 bit, so the value -1 itself must suppress
    // the output bit. It is also passed on unscaled, not as -10.
    EXPECT_EQ(out.EbN0, -1);
    EXPECT_EQ(out.Validity & kws::ebn0, 0);
}

} // namespace
