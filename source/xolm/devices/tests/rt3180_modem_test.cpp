/*
 * Checks the RT3180 modem arithmetic, the step from record to state and the parsing of status
 * elements, with no unit or network involved. Records are byte arrays whose presence bytes say
 * which fields count, so the helpers write them by offset, and the state tests show how a missing
 * or unusable field clears its validity bit. Bandwidth depends on a process-wide guard band, so
 * the tests that need it share a fixture that first sets it to 35 per cent. The element tests take
 * the other end of the path: they parse big-endian bytes and compare the record that results.
 */
#include <xolm/devices/rt3180_modem.h>

#include <xolm/core/settings.h>

#include <foundation/com/error.h>
#include <foundation/error.h>
#include <foundation/io/errors.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace rt3180 = pel::rt3180;
namespace bits = pel::rt3180::state_bits;
using rt3180::extra_codes;
using tarnwick::parameters::RT3180::demodulator;
using tarnwick::parameters::RT3180::modulator;

namespace {

std::u16string message_of(const error& e) {
    WCHAR text[256];
    e.describe(text, std::size(text));
    return text;
}

// The guard band is a process-wide setting, so a value left behind by one test would change the
// bandwidths of the next. Setting 35 both before and after keeps the tests independent of their
// order, even though one of them changes it midway.
class guardband : public ::testing::Test {
protected:
    void SetUp() override { tarnwick::settings::set_guardband(35); }
    void TearDown() override { tarnwick::settings::set_guardband(35); }
};

template <class R>
void put(R& record, std::size_t offset, std::vector<std::uint8_t> bytes) {
    std::memcpy(record.bytes + offset, bytes.data(), bytes.size());
}

// A modulator record written by offsets: presence bytes 12 (carrier, frequency, power) and 21 (rate,
// modulation, FEC type, FEC rate).
modulator tx_record(std::uint32_t rate, std::uint8_t modulation, std::uint8_t code_rate, std::int16_t power) {
    modulator r;
    r.bytes[12] = 0x07;
    r.bytes[13] = 1;
    const std::uint32_t frequency = 1'000'000'000;
    // Copied bytewise because offset 14 is not aligned for a 32-bit value. The record holds its
    // numbers in host byte order, unlike the big-endian status elements.
    std::memcpy(r.bytes + 14, &frequency, 4);
    std::memcpy(r.bytes + 18, &power, 2);
    r.bytes[21] = 0x0F;
    std::memcpy(r.bytes + 23, &rate, 4);
    r.bytes[27] = modulation;
    r.bytes[28] = 1;
    // The record has the FEC type before the FEC rate, whereas extra_codes and the status elements
    // put the code rate first.
    r.bytes[29] = code_rate;
    return r;
}

// A demodulator record: presence bytes 0 (Eb/N0, bit 5), 29 (frequency) and 42 (rate, modulation, FEC type,
// FEC rate at bits 1 to 4).
demodulator rx_record(std::uint32_t rate, std::uint8_t eb_n0) {
    demodulator r;
    r.bytes[0] = 0x20;
    r.bytes[10] = eb_n0;
    r.bytes[29] = 0x01;
    const std::uint32_t frequency = 950'000'000;
    std::memcpy(r.bytes + 30, &frequency, 4);
    r.bytes[42] = 0x1E;
    std::memcpy(r.bytes + 45, &rate, 4);
    r.bytes[49] = 1;
    r.bytes[50] = 2;
    r.bytes[51] = 2;
    return r;
}

} // namespace

using rt3180_calculations = guardband;

// Bandwidth is bit rate / (bits per symbol x code rate) x (1 + guard band / 100), so QPSK 3/4
// gives 1,000,000 / 1.5 x 1.35 = 900,000. A non-zero overhead f multiplies this by (16f + 3) /
// 16f; an overhead of 0 leaves it unchanged.
TEST_F(rt3180_calculations, bandwidth_and_bit_rate_are_exact_integer_ratios_truncated) {
    struct row {
        std::uint32_t bit_rate;
        extra_codes codes;
        std::uint32_t overhead;
        double guardband;
        std::uint64_t bandwidth;
    };
    // The fraction may be cut only once, at the end. In the last row 4,294,967,295 x 44/21 x 1.35
    // is 12,148,621,777.29; cutting it before the guard band is applied would give 12,148,621,776.
    const row rows[] = {
        {1'000'000, {1, 2, 0}, 0, 35, 900'000},         // QPSK 3/4
        {1'000'000, {1, 2, 0}, 1, 35, 1'068'750},       // with the FIPS overhead of 1: x 19/16
        {1'000'000, {0, 0, 0}, 0, 0, 1'000'000},        // BPSK 1/1 without a guard band
        {1'000'000, {3, 3, 0}, 0, 35, 514'285},         // 8PSK 7/8: 514,285.71
        {1'000'000, {4, 6, 0}, 0, 35, 707'142},         // 16QAM 21/44: 707,142.86
        {1'000'000, {2, 7, 0}, 10, 35, 2'200'500},      // 5/16, f = 10: x 163/160
        {1, {1, 2, 0}, 0, 35, 0},                       // 0.9 truncates
        {0xFFFFFFFF, {0, 6, 0}, 0, 35, 12'148'621'777}, // beyond 32 bits
    };
    for (const row& r : rows) {
        tarnwick::settings::set_guardband(r.guardband);
        SCOPED_TRACE(r.bit_rate);
        EXPECT_EQ(rt3180::bandwidth_from_bit_rate(r.bit_rate, r.codes, r.overhead), r.bandwidth);
    }
    tarnwick::settings::set_guardband(35);
    EXPECT_EQ(rt3180::bit_rate_from_bandwidth(900'000, {1, 2, 0}, 0), 1'000'000u);
    EXPECT_EQ(rt3180::bit_rate_from_bandwidth(1'068'750, {1, 2, 0}, 1), 1'000'000u);
    // The way back truncates as well: 514,285 x 21/8 / 1.35 is 999,998.6, so a bit rate need not
    // survive the round trip.
    EXPECT_EQ(rt3180::bit_rate_from_bandwidth(514'285, {3, 3, 0}, 0), 999'998u);
    // 5 and 9 are the first codes past the two tables. The conversions throw on them, while
    // modulator_state answers such a code by clearing the bandwidth bit.
    EXPECT_THROW(rt3180::bandwidth_from_bit_rate(1000, {5, 0, 0}, 0), not_expected);
    EXPECT_THROW(rt3180::bit_rate_from_bandwidth(1000, {0, 9, 0}, 0), not_expected);
}

TEST_F(rt3180_calculations, modulation_and_code_rate_tables) {
    const std::uint8_t bits_per_symbol[] = {1, 2, 2, 3, 4};
    for (std::uint8_t m = 0; m < 5; ++m)
        EXPECT_EQ(rt3180::modulation_ratio(m).denominator, bits_per_symbol[m]);
    // Numerator and denominator are compared separately, so an equal fraction such as 6/8 for 3/4
    // would fail.
    const tarnwick::ratio rates[] = {{1, 1}, {1, 2},   {3, 4},  {7, 8},  {2, 3},
                                     {5, 6}, {21, 44}, {5, 16}, {17, 18}};
    for (std::uint8_t c = 0; c < 9; ++c) {
        EXPECT_EQ(rt3180::code_rate_ratio(c).numerator, rates[c].numerator);
        EXPECT_EQ(rt3180::code_rate_ratio(c).denominator, rates[c].denominator);
    }
    EXPECT_THROW(rt3180::modulation_ratio(5), not_expected);
    EXPECT_THROW(rt3180::code_rate_ratio(9), not_expected);
}

TEST_F(rt3180_calculations, extra_blocks_are_checked_for_size_then_type) {
    const std::uint8_t good[] = {':', 1, 2, 3};
    EXPECT_EQ(rt3180::read_extra(good), (extra_codes{1, 2, 3}));
    const auto bytes = rt3180::extra_bytes({4, 5, 2});
    EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin(), bytes.end()),
              (std::vector<std::uint8_t>{':', 4, 5, 2}));

    // Each bad block has a single defect: this one has the right marker but only three bytes, the
    // next has four bytes but another marker. The error text therefore tells which check refused
    // it.
    const std::uint8_t short_block[] = {':', 1, 2};
    const std::uint8_t foreign[] = {202, 1, 2, 3};
    try {
        rt3180::read_extra(short_block);
        FAIL();
    } catch (const generic_error& e) {
        EXPECT_EQ(message_of(e), rt3180::extra_size_text);
    }
    try {
        rt3180::read_extra(foreign);
        FAIL();
    } catch (const generic_error& e) {
        EXPECT_EQ(message_of(e), rt3180::extra_type_text);
    }
}

// Thresholds are in tenths of a decibel and depend on the whole combination: QPSK 3/4 has 43 with
// FEC type 2, but 83 with type 1, the value used in the power adjustment test.
TEST_F(rt3180_calculations, eb_n0_thresholds) {
    struct row {
        extra_codes codes; // modulation, code rate, FEC type
        int threshold;     // -1: unsupported
    };
    // The refused rows cover QPSK 1/2 under FEC types 0, 3 and 4, pairs that a type does not
    // offer, such as 8PSK 1/2 with type 1, and codes past the tables (modulation 5, code rate 9).
    // They must all end in the same error text.
    const row rows[] = {
        {{0, 0, 1}, 130}, {{1, 1, 1}, 71}, {{2, 2, 1}, 83},  {{1, 3, 1}, 95}, {{0, 6, 2}, 35},
        {{0, 7, 2}, 31},  {{1, 2, 2}, 43}, {{2, 3, 2}, 45},  {{1, 6, 2}, 35}, {{2, 8, 2}, 74},
        {{3, 2, 2}, 72},  {{3, 3, 2}, 73}, {{3, 8, 2}, 112}, {{4, 2, 2}, 84}, {{4, 3, 2}, 85},
        {{1, 1, 0}, -1},  {{1, 1, 3}, -1}, {{3, 1, 1}, -1},  {{1, 4, 1}, -1}, {{0, 2, 2}, -1},
        {{1, 7, 2}, -1},  {{4, 8, 2}, -1}, {{1, 1, 4}, -1},  {{5, 1, 1}, -1}, {{1, 9, 1}, -1},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(testing::Message() << int(r.codes.fec_type) << "/" << int(r.codes.modulation) << "/"
                                        << int(r.codes.code_rate));
        if (r.threshold >= 0) {
            EXPECT_EQ(rt3180::eb_n0_threshold(r.codes), r.threshold);
            continue;
        }
        try {
            rt3180::eb_n0_threshold(r.codes);
            // Unlike FAIL, this lets the loop go on to the remaining rows.
            ADD_FAILURE();
        } catch (const generic_error& e) {
            EXPECT_EQ(message_of(e), rt3180::unsupported_combination_text);
        }
    }
}

// The adjustment is in hundredths of a decibel: 1000 x log10(new rate / old rate) plus ten times
// the difference of the thresholds, rounded. Tripling the rate while going from 3/4 to 1/2 gives
// 477.12 + (71 - 83) x 10 = 357.12, so 357.
TEST_F(rt3180_calculations, power_adjustment) {
    const extra_codes qpsk_half{1, 1, 1};
    const extra_codes qpsk_three_quarters{1, 2, 1};
    struct row {
        std::uint32_t old_rate;
        extra_codes old_codes;
        std::uint32_t new_rate;
        extra_codes new_codes;
        std::int16_t adjustment;
    };
    const row rows[] = {
        {1'000'000, qpsk_half, 1'000'000, qpsk_half, 0},
        {1'000'000, qpsk_half, 2'000'000, qpsk_half, 301},           // 301.03
        {2'000'000, qpsk_half, 1'000'000, qpsk_half, -301},          // halves away from zero both ways
        {1'000'000, qpsk_half, 1'000'000, qpsk_three_quarters, 120}, // (83 - 71) x 10
        {1'000'000, qpsk_three_quarters, 3'000'000, qpsk_half, 357}, // 477.12 - 120
        {1'000, {0, 0, 1}, 1'000'000, {4, 3, 2}, 3000 + 850 - 1300}, // 10^3 and two thresholds
    };
    for (const row& r : rows)
        EXPECT_EQ(rt3180::power_adjustment(r.old_rate, r.old_codes, r.new_rate, r.new_codes), r.adjustment);

    for (const auto& [old_rate, new_rate] : {std::pair{0u, 1000u}, {1000u, 0u}, {0u, 0u}}) {
        try {
            rt3180::power_adjustment(old_rate, qpsk_half, new_rate, qpsk_half);
            ADD_FAILURE() << old_rate << " -> " << new_rate;
        } catch (const com::error& e) {
            EXPECT_EQ(e.hr, E_INVALIDARG);
        }
    }
    // With equal, non-zero rates the unsupported old combination is the one reason left to throw.
    EXPECT_THROW(rt3180::power_adjustment(1000, {1, 1, 0}, 1000, qpsk_half), generic_error);
}

TEST(rt3180_power_limit, limits_to_minus_400_to_100) {
    const std::pair<std::int16_t, std::int16_t> rows[] = {
        {-500, -400}, {-401, -400}, {-400, -400}, {-100, -100},      {0, 0},
        {100, 100},   {101, 100},   {150, 100},   {INT16_MIN, -400}, {INT16_MAX, 100},
    };
    for (const auto& [in, out] : rows)
        EXPECT_EQ(rt3180::limit_tx_power(in), out) << in;
}

using rt3180_states = guardband;

// A validity bit needs a field that is present and a value that can be used. Power is held in
// tenths of a dBm and reported in hundredths, so -123 becomes -1230.
TEST_F(rt3180_states, modulator_state_bits) {
    struct row {
        const char* name;
        modulator record;
        std::uint32_t fips_rate;
        bool fips_override;
        bool status_seen;
        std::uint32_t validity;
        std::uint64_t bandwidth;
        std::int32_t power;
    };
    constexpr std::uint32_t all = bits::frequency | bits::bandwidth | bits::bit_rate | bits::power |
                                  bits::enable | bits::shared | bits::extra;
    // A non-zero FIPS rate leaves the bandwidth invalid until a status element has been seen,
    // since that element carries the override. With the override on, rate 10 counts as an overhead
    // of 1: 900,000 x 19/16 = 1,068,750 instead of 900,000 x 163/160 = 916,875. A power of -1000
    // is still accepted, 1001 is not. Modulation 7 costs only the bandwidth; the extra block stays
    // valid.
    const row rows[] = {
        {"plain", tx_record(1'000'000, 1, 2, -123), 0, false, false, all, 900'000, -1230},
        {"power 1001", tx_record(1'000'000, 1, 2, 1001), 0, false, false, all & ~bits::power, 900'000, 0},
        {"power -1000", tx_record(1'000'000, 1, 2, -1000), 0, false, false, all, 900'000, -10000},
        {"fips without status", tx_record(1'000'000, 1, 2, 0), 1, false, false, all & ~bits::bandwidth, 0, 0},
        {"fips 1 seen", tx_record(1'000'000, 1, 2, 0), 1, false, true, all, 1'068'750, 0},
        {"fips 10 overridden", tx_record(1'000'000, 1, 2, 0), 10, true, true, all, 1'068'750, 0},
        {"fips 10", tx_record(1'000'000, 1, 2, 0), 10, false, true, all, 916'875, 0},
        {"modulation outside the table", tx_record(1'000'000, 7, 2, 0), 0, false, false,
         all & ~bits::bandwidth, 0, 0},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        const auto state = rt3180::modulator_state(r.record, r.fips_rate, r.fips_override, r.status_seen);
        EXPECT_EQ(state.validity, r.validity);
        EXPECT_EQ(state.frequency, 1'000'000'000u);
        EXPECT_EQ(state.bit_rate, 1'000'000u);
        EXPECT_EQ(state.enable, 1u);
        EXPECT_EQ(state.shared, 0u);
        if (r.validity & bits::bandwidth) {
            EXPECT_EQ(state.bandwidth, r.bandwidth);
        }
        if (r.validity & bits::power) {
            EXPECT_EQ(state.power, r.power);
        }
    }

    // Without the FEC type no extra block; without the code rate neither bandwidth nor extra block.
    modulator no_fec_type = tx_record(1'000'000, 1, 2, 0);
    // 0x0B clears bit 2, the FEC type, and 0x07 below clears bit 3, the FEC rate. Bandwidth does
    // not depend on the FEC type, but the extra block needs both.
    no_fec_type.bytes[21] = 0x0B;
    EXPECT_EQ(rt3180::modulator_state(no_fec_type, 0, false, false).validity, all & ~bits::extra);
    modulator no_code_rate = tx_record(1'000'000, 1, 2, 0);
    no_code_rate.bytes[21] = 0x07;
    EXPECT_EQ(rt3180::modulator_state(no_code_rate, 0, false, false).validity,
              all & ~(bits::extra | bits::bandwidth));
    // Shared does not depend on the record, so its bit is set even for an empty one.
    EXPECT_EQ(rt3180::modulator_state(modulator{}, 0, false, true).validity, bits::shared);
}

// Parked follows from the bit rate: 123,456 gives 1 and 123,457 gives 0. Eb/N0 goes from tenths to
// hundredths of a decibel, 87 to 870, except that 255 becomes -1 with its validity bit still set.
TEST_F(rt3180_states, demodulator_parked_eb_n0_and_shared) {
    constexpr std::uint32_t all = bits::frequency | bits::bandwidth | bits::bit_rate | bits::eb_n0 |
                                  bits::parked | bits::shared | bits::extra;
    struct row {
        std::uint32_t rate;
        std::uint8_t eb_n0;
        bool burst_controller;
        std::uint32_t parked;
        std::int32_t eb_n0_out;
    };
    const row rows[] = {
        {123'456, 87, false, 1, 870},
        {123'457, 255, true, 0, -1},
        {1'000'000, 0, false, 0, 0},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.rate);
        const auto state = rt3180::demodulator_state(rx_record(r.rate, r.eb_n0), 0, r.burst_controller);
        EXPECT_EQ(state.validity, all);
        EXPECT_EQ(state.parked, r.parked);
        EXPECT_EQ(state.eb_n0, r.eb_n0_out);
        EXPECT_EQ(state.shared, r.burst_controller ? 1u : 0u);
        EXPECT_EQ(state.frequency, 950'000'000u);
        EXPECT_EQ(state.extra, (extra_codes{1, 2, 2}));
    }
    // The overhead is the FipsRate itself, with no status element needed.
    EXPECT_EQ(rt3180::demodulator_state(rx_record(1'000'000, 0), 1, false).bandwidth, 1'068'750u);
    EXPECT_EQ(rt3180::demodulator_state(demodulator{}, 0, false).validity, bits::shared);
}

// Multi-byte values are reversed on the way into the record: 00 0F 42 40 becomes 40 42 0F 00. The
// codes change places too, from code rate before FEC type to the opposite. The return value is the
// FIPS override, which modulator_state takes as a separate argument.
TEST(rt3180_status_elements, modulator_element_69_fills_the_record) {
    const std::vector<std::uint8_t> element = {
        0x00, 0x0F, 0x42, 0x40, // data rate 1,000,000
        0x05,                   // status: carrier 1, FIPS override
        0x3B, 0x9A, 0xCA, 0x00, // frequency 1,000,000,000
        0xFF, 0x85,             // power -123
        0x01, 0x02,             // QPSK, 3/4
        0xEE, 0x01,             // skipped, FEC type 1
    };
    modulator record;
    EXPECT_TRUE(rt3180::read_modulator_status(record, element));
    EXPECT_EQ(record.bytes[12], 0x07);
    EXPECT_EQ(record.bytes[13], 1);
    EXPECT_EQ(std::vector<std::uint8_t>(record.bytes + 14, record.bytes + 20),
              (std::vector<std::uint8_t>{0x00, 0xCA, 0x9A, 0x3B, 0x85, 0xFF}));
    EXPECT_EQ(record.bytes[21], 0x0F);
    EXPECT_EQ(std::vector<std::uint8_t>(record.bytes + 23, record.bytes + 30),
              (std::vector<std::uint8_t>{0x40, 0x42, 0x0F, 0x00, 0x01, 0x01, 0x02}));

    std::vector<std::uint8_t> plain = element;
    // 0x05 was carrier 1 plus the override bit 0x04. 0x02 has that bit clear and yields carrier 2,
    // so the carrier is a number rather than a flag.
    plain[4] = 0x02;
    modulator second;
    EXPECT_FALSE(rt3180::read_modulator_status(second, plain));
    EXPECT_EQ(second.bytes[13], 2);
}

TEST(rt3180_status_elements, demodulator_element_70_fills_the_record) {
    const std::vector<std::uint8_t> element = {
        0x00, 0x01, 0xE2, 0x40, // data rate 123,456
        0x77,                   // skipped
        0x38, 0x9F, 0xD9, 0x80, // frequency 950,000,000
        0x99, 0x57,             // ignored, Eb/N0 87
        0x02, 0x06,             // modulation 2, code rate 21/44
        0x66, 0x02,             // skipped, FEC type 2
    };
    demodulator record;
    rt3180::read_demodulator_status(record, element);
    EXPECT_EQ(record.bytes[0], 0x20);
    EXPECT_EQ(record.bytes[10], 87);
    EXPECT_EQ(record.bytes[29], 0x01);
    EXPECT_EQ(std::vector<std::uint8_t>(record.bytes + 30, record.bytes + 34),
              (std::vector<std::uint8_t>{0x80, 0xD9, 0x9F, 0x38}));
    EXPECT_EQ(record.bytes[42], 0x1E);
    EXPECT_EQ(std::vector<std::uint8_t>(record.bytes + 45, record.bytes + 52),
              (std::vector<std::uint8_t>{0x40, 0xE2, 0x01, 0x00, 0x02, 0x02, 0x06}));
}

// Fields are stored as they are read, without a check of the total length first. After the rate
// and the status byte, one byte is left of the four that the frequency needs. A caller that
// catches the underflow holds a partly filled record.
TEST(rt3180_status_elements, a_short_element_underflows_and_keeps_what_came_before) {
    const std::vector<std::uint8_t> element = {0x00, 0x0F, 0x42, 0x40, 0x05, 0x3B};
    modulator record;
    try {
        rt3180::read_modulator_status(record, element);
        FAIL();
    } catch (const io::underflow& e) {
        EXPECT_EQ(e.requested, 4u);
        EXPECT_EQ(e.available, 1u);
    }
    EXPECT_EQ(record.bytes[21], 0x01); // the data rate only
    // The status byte had been read by then, yet the carrier is not marked as present. Presence
    // bits, not the bytes beside them, tell which fields can be used.
    EXPECT_EQ(record.bytes[12], 0x00);

    demodulator rx;
    EXPECT_THROW(rt3180::read_demodulator_status(rx, {}), io::underflow);
    EXPECT_EQ(rx.bytes[42], 0x00);
}
