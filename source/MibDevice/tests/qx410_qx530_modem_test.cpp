// The switching arithmetic of the QX410L, QX410I and QX530: code-rate and modulation tables with their gaps,
// conversions, limits and power limits per model and band, state records and out-of-band bindings; the
// alarm roll-up and the status scope's payload.
#include <qx410_qx530_modem.h>
#include <qx_alarms.h>

#include <foundation/error.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace mibdevice {
namespace {

using krx::snmp::binding;

// The literal in e() spells the same number. The code under test builds its names from this
// constant through identifiers, so changing only one of the two fails every expected binding of
// the switch test.
constexpr std::uint32_t enterprise = 4242;

// The argument may carry a value after the arcs: e("24.1.2.2.11.0=1") gives the whole "OID=value"
// word that written() produces.
std::string e(const char* arcs) {
    return "1.3.6.1.4.1.4242." + std::string(arcs);
}

// "OID=value" per binding.
std::vector<std::string> written(const std::vector<binding>& bindings) {
    // Only the number of a binding is printed, so this helper suits integer bindings; the octets
    // of a text or an address would not show.
    std::vector<std::string> out;
    for (const auto& b : bindings)
        out.push_back(krx::snmp::to_string(b.name) + "=" + std::to_string(b.number));
    return out;
}

TEST(QxModem, code_rate_and_modulation_tables_with_their_gaps) {
    // One row per family and code. The same code means different rates in the two families: code 1
    // is 21/44 on the QX410 and 3/4 on the QX530.
    struct code_case {
        qx_family family;
        std::int32_t code;
        std::int32_t n, d; // 0/0: unsupported
    };
    // The rows step just past both ends of each table: -1 and 8 for the QX410, 0 and 13 for the
    // QX530, whose codes start at 1.
    const std::vector<code_case> rates{
        {qx_family::qx410, -1, 0, 0}, {qx_family::qx410, 0, 5, 16},  {qx_family::qx410, 1, 21, 44},
        {qx_family::qx410, 2, 1, 2},  {qx_family::qx410, 3, 2, 3},   {qx_family::qx410, 4, 3, 4},
        {qx_family::qx410, 5, 7, 8},  {qx_family::qx410, 6, 19, 20}, {qx_family::qx410, 7, 1, 1},
        {qx_family::qx410, 8, 0, 0},  {qx_family::qx530, 0, 0, 0},   {qx_family::qx530, 1, 3, 4},
        {qx_family::qx530, 2, 7, 8},  {qx_family::qx530, 3, 19, 20}, {qx_family::qx530, 4, 1, 1},
        {qx_family::qx530, 5, 6, 7},  {qx_family::qx530, 6, 3, 5},   {qx_family::qx530, 7, 4, 5},
        {qx_family::qx530, 8, 5, 6},  {qx_family::qx530, 9, 8, 9},   {qx_family::qx530, 10, 9, 10},
        {qx_family::qx530, 11, 2, 3}, {qx_family::qx530, 12, 1, 2},  {qx_family::qx530, 13, 0, 0},
        {qx_family::qx530, -5, 0, 0},
    };
    for (const auto& c : rates) {
        SCOPED_TRACE(std::to_string(static_cast<int>(c.family)) + " code " + std::to_string(c.code));
        if (c.d == 0) {
            // The message is checked as well as the type, which EXPECT_THROW alone would not do.
            // ADD_FAILURE doesn't leave the test, so the remaining rows still run.
            try {
                qx_code_rate(c.family, c.code);
                ADD_FAILURE() << "no error";
            } catch (const generic_error& error) {
                EXPECT_EQ(std::u16string(error.message), u"Unsupported FEC Code Rate");
            }
            continue;
        }
        const ratio r = qx_code_rate(c.family, c.code);
        EXPECT_EQ(r.numerator, c.n);
        EXPECT_EQ(r.denominator, c.d);
    }
    // Pairs of code and bits per symbol, 0 meaning that the code must throw. Different codes may
    // share a count: QX410 codes 1 and 2 both carry 2 bits, 3 and 5 both carry 3.
    const std::vector<std::pair<std::int32_t, std::int32_t>> qx410_bits{{-1, 0}, {0, 1}, {1, 2}, {2, 2},
                                                                        {3, 3},  {4, 4}, {5, 3}, {6, 0}};
    // The QX530 has a hole inside its range: code 3 is refused although 2 and 4 are valid, so a
    // plain range check on the code would not do.
    const std::vector<std::pair<std::int32_t, std::int32_t>> qx530_bits{{-1, 0}, {0, 2}, {1, 3}, {2, 4},
                                                                        {3, 0},  {4, 6}, {5, 0}};
    for (auto [family, table] :
         {std::pair{qx_family::qx410, qx410_bits}, std::pair{qx_family::qx530, qx530_bits}}) {
        for (auto [code, bits] : table) {
            SCOPED_TRACE(code);
            if (bits)
                EXPECT_EQ(qx_bits_per_symbol(family, code), bits);
            else
                EXPECT_THROW(qx_bits_per_symbol(family, code), generic_error);
        }
    }
}

TEST(QxModem, conversions_truncate_and_look_the_code_rate_up_first) {
    // Modulation 1 carries 2 bits and code 4 is 3/4, so a symbol holds 1.5 bits: 1,000,000 / 1.5 ×
    // 1.35 = 900,000 with the guard band of 35 percent.
    EXPECT_EQ(qx_bandwidth_from_bitrate(qx_family::qx410, 1'000'000, 1, 4, 35), 900'000);
    // The way back is not an exact inverse. 900,000 / 1.35 cut to 666,666 symbols, times 1.5 bits,
    // gives 999,999, one less than the rate that led to this bandwidth.
    EXPECT_EQ(qx_bitrate_from_bandwidth(qx_family::qx410, 900'000, 1, 4, 35), 999'999);
    // QX530 16QAM (4 bits), 7/8, no guard band: 1000000 × 8 / 28.
    EXPECT_EQ(qx_bandwidth_from_bitrate(qx_family::qx530, 1'000'000, 2, 2, 0), 285'714);
    // A bit rate above 2^31 is taken unsigned.
    EXPECT_EQ(qx_bandwidth_from_bitrate(qx_family::qx530, -2, 0, 4, 0), 2'147'483'647);
    try {
        // Modulation 3 and code rate 0 are both gaps of the QX530, so either lookup could fail
        // here. The message tells which one ran first.
        qx_bandwidth_from_bitrate(qx_family::qx530, 64000, 3, 0, 30);
        ADD_FAILURE() << "no error";
    } catch (const generic_error& error) {
        EXPECT_EQ(std::u16string(error.message), u"Unsupported FEC Code Rate");
    }
}

TEST(QxModem, limits_and_power_limits_per_model_and_band) {
    struct limits_case {
        const char* what;
        qx_limits limits;
        std::int64_t base, top, ref;
        std::int16_t low, high;
        std::int32_t park;
    };
    // The park frequency need not lie within the limits: band 1 of the QX530 ends at 176 MHz and
    // still parks at 950 MHz, the same value as band 2.
    const std::vector<limits_case> cases{
        {"QX410L", qx410l_limits, 950'000'000, 2'000'000'000, 1'200'000'000, -4000, 0, 950'000'000},
        {"QX410I", qx410i_limits, 52'000'000, 88'000'000, 70'000'000, -2500, 0, 52'000'000},
        {"QX530 band 1", qx530_limits(1), 52'000'000, 176'000'000, 70'000'000, -2000, 0, 950'000'000},
        {"QX530 band 2", qx530_limits(2), 950'000'000, 2'000'000'000, 1'200'000'000, -2500, -500,
         950'000'000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.limits.base, c.base);
        EXPECT_EQ(c.limits.top, c.top);
        EXPECT_EQ(c.limits.ref, c.ref);
        EXPECT_EQ(c.limits.park_frequency, c.park);
        // Each limit is tried from one step outside and exactly on it, plus the ends of the 16-bit
        // range. For band 2 of the QX530, -499 becomes -500 and -2501 becomes -2500.
        for (auto [in, out] : {std::pair<std::int16_t, std::int16_t>{-32768, c.low},
                               {static_cast<std::int16_t>(c.low - 1), c.low},
                               {c.low, c.low},
                               {c.high, c.high},
                               {static_cast<std::int16_t>(c.high + 1), c.high},
                               {32767, c.high}}) {
            // qx_clamp_power changes its argument in place, so the input is copied into a variable
            // first.
            std::int16_t power = in;
            qx_clamp_power(power, c.limits);
            EXPECT_EQ(power, out);
        }
    }
    // Bands 1 and 2 are accepted by the rows above; their neighbours, a larger number and a
    // negative one must throw instead of falling back to either band.
    for (std::int32_t band : {0, 3, 16, -1})
        EXPECT_THROW(qx530_limits(band), not_expected) << band;
}

TEST(QxModem, state_records_per_model) {
    struct mod_case {
        qx_family family;
        qx_modulator_fields fields;
        DWORD validity;
        std::int32_t bandwidth;
        SHORT power;
        BOOL enable;
    };
    // Validity follows the values. Zero frequency and data rate leave 0x18; both present with a
    // valid modulation and code give 0x1f; an unsupported modulation takes away only 0x02, the
    // bandwidth's bit, leaving 0x1d. The state's power is ten times the field, so -125 becomes
    // -1250, and 3277 × 10 = 32,770 wraps to -32,766 in a SHORT.
    const std::vector<mod_case> mods{
        {qx_family::qx410, {0, 0, 0, 0, -125, 0}, 0x18, 0, -1250, 0},
        {qx_family::qx410, {70'000'000, 1'000'000, 1, 4, -30, 1}, 0x1f, 900'000, -300, 1},
        {qx_family::qx410, {70'000'000, 1'000'000, 6, 4, 0, 5}, 0x1d, 0, 0, 1},  // no modulation 6
        {qx_family::qx530, {950'000'000, 1'000'000, 3, 1, 0, 1}, 0x1d, 0, 0, 0}, // 1 is "Off", no modulation
                                                                                 // 3
        {qx_family::qx530, {950'000'000, 1'000'000, 0, 4, 0, 2}, 0x1f, 675'000, 0, 1},
        {qx_family::qx530, {0, 0, 0, 0, 3277, 3}, 0x18, 0, static_cast<SHORT>(32770), 1}, // low 16 bits
    };
    for (std::size_t i = 0; i < mods.size(); ++i) {
        SCOPED_TRACE(i);
        const auto s = qx_modulator_state(mods[i].family, mods[i].fields, 35);
        EXPECT_EQ(s.Validity, mods[i].validity);
        EXPECT_EQ(s.Frequency, mods[i].fields.frequency);
        // Frequency and bit rate are passed through even in the rows whose bandwidth can't be
        // computed, so one bad code doesn't cost the other values.
        EXPECT_EQ(s.BitRate, mods[i].fields.data_rate);
        EXPECT_EQ(s.Bandwidth, mods[i].bandwidth);
        EXPECT_EQ(s.Power, mods[i].power);
        EXPECT_EQ(s.Enable, mods[i].enable);
        EXPECT_EQ(s.Shared, 0u);
        EXPECT_EQ(s.Extra.Size, 0u);
    }
    struct demod_case {
        qx_family family;
        qx_demodulator_fields fields;
        std::int32_t park;
        DWORD validity;
        SHORT ebno;
        BOOL parked;
    };
    // An Eb/N0 of 999 becomes -1 while other readings are multiplied by ten, 87 giving 870. Parked
    // means that the frequency equals the park frequency passed in: 52 MHz is parked for the
    // QX410I but not for the QX410L. With frequency 0 the bits 0x01 and 0x40 go away and only 0x20
    // stays.
    const std::vector<demod_case> demods{
        {qx_family::qx410, {950'000'000, 0, 0, 0, 999}, qx410l_limits.park_frequency, 0x61, -1, 1},
        {qx_family::qx410, {52'000'000, 0, 0, 0, 87}, qx410l_limits.park_frequency, 0x61, 870, 0},
        {qx_family::qx410, {52'000'000, 0, 0, 0, 0}, qx410i_limits.park_frequency, 0x61, 0, 1},
        {qx_family::qx530, {950'000'000, 64'000, 0, 12, 10}, qx530_park_frequency, 0x67, 100, 1},
        {qx_family::qx530, {0, 0, 0, 0, 999}, qx530_park_frequency, 0x20, -1, 0},
    };
    for (std::size_t i = 0; i < demods.size(); ++i) {
        SCOPED_TRACE(i);
        const auto s = qx_demodulator_state(demods[i].family, demods[i].fields, demods[i].park, 0);
        EXPECT_EQ(s.Validity, demods[i].validity);
        EXPECT_EQ(s.EbN0, demods[i].ebno);
        EXPECT_EQ(s.Parked, demods[i].parked);
    }
}

TEST(QxModem, switch_bindings_per_model_in_order) {
    const identifiers ids(enterprise);
    ob_settings on{true, 0, 2'048'000, -1234};
    const ob_settings off{false, 0, 2'048'000, -1234};
    // The odd 99 Hz at the end shows the cut to whole hundreds: 1,150,000,099 goes out as
    // 1,150,000,000.
    const std::int64_t intermediate = 1'150'000'099;
    struct switch_case {
        const char* what;
        std::vector<binding> bindings;
        std::vector<std::string> expected;
    };
    // The vector gets its full size up front because each switch call below writes straight into
    // the bindings of its own element.
    std::vector<switch_case> cases(8);
    qx410_modulator_switch(record::qx410l_modulator, on, intermediate, cases[0].bindings, ids);
    // The element is rebuilt from its own bindings. The braces copy them into a temporary before
    // the assignment replaces the element, so the call above must come first. The power -1234 is
    // divided by ten and truncated to -123, and the transmitter goes on last, after its settings.
    cases[0] = {"QX410L modulator on",
                cases[0].bindings,
                {e("24.1.2.2.1.0=1150000000"), e("24.1.2.2.2.0=2048000"), e("24.1.2.2.10.0=-123"),
                 e("24.1.2.2.11.0=1")}};
    qx410_modulator_switch(record::qx410i_modulator, off, intermediate, cases[1].bindings, ids);
    cases[1] = {"QX410I modulator off", cases[1].bindings, {e("24.1.2.2.11.0=0")}};
    qx410_demodulator_switch(record::qx410l_demodulator, on, intermediate, qx410l_limits.park_frequency,
                             cases[2].bindings, ids);
    cases[2] = {"QX410L demodulator on",
                cases[2].bindings,
                {e("24.1.2.3.1.0=1150000000"), e("24.1.2.3.2.0=2048000")}};
    // A demodulator has no off value here: switching it off tunes it to the park frequency passed
    // in and sends nothing else.
    qx410_demodulator_switch(record::qx410i_demodulator, off, intermediate, qx410i_limits.park_frequency,
                             cases[3].bindings, ids);
    cases[3] = {"QX410I demodulator off", cases[3].bindings, {e("24.1.2.3.1.0=52000000")}};
    // The QX530 writes 2 for on and 1 for off, where the QX410 writes 1 and 0. Two of its objects
    // are table cells, hence the row number 1 at the end instead of 0.
    qx530_modulator_switch(on, 70'000'150, cases[4].bindings, ids);
    cases[4] = {"QX530 modulator on",
                cases[4].bindings,
                {e("32.1.4.5.1.1.4.1=2"), e("32.1.4.5.1.1.5.1=2048000"), e("32.1.2.12.0=-123"),
                 e("32.1.2.7.0=70000100"), e("32.1.2.11.0=2")}};
    qx530_modulator_switch(off, 70'000'150, cases[5].bindings, ids);
    cases[5] = {"QX530 modulator off", cases[5].bindings, {e("32.1.2.11.0=1")}};
    qx530_demodulator_switch(on, 70'000'150, cases[6].bindings, ids);
    cases[6] = {"QX530 demodulator on",
                cases[6].bindings,
                {e("32.1.4.5.1.1.7.1=2048000"), e("32.1.3.7.0=70000100"), e("32.1.4.5.1.1.6.1=2")}};
    qx530_demodulator_switch(off, 70'000'150, cases[7].bindings, ids);
    cases[7] = {"QX530 demodulator off", cases[7].bindings, {e("32.1.3.7.0=950000000")}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Comparing the whole list checks count, order and values together, so an extra or moved
        // binding fails too.
        EXPECT_EQ(written(c.bindings), c.expected);
    }
    // The IF: hundreds of hertz by a truncating remainder, low 32 bits.
    EXPECT_EQ(qx_switch_if(-150), -100);
    EXPECT_EQ(qx_switch_if(4'294'967'396), 4); // 4294967300 = 2^32 + 4
}

TEST(QxAlarms, roll_up_with_the_unlock_mask_on_and_off) {
    struct roll_case {
        std::int32_t unit_alarm, tx_alarm, rx_alarm;
        bool mask;
        std::int32_t rx_after, modulator, demodulator, unit;
    };
    // The mask clears a receive alarm of exactly 1; with the mask on, 3 and -1 still count. A
    // non-zero value adds one whatever its size: 6, 9 and 3 make a unit count of 3, not 18.
    const std::vector<roll_case> cases{
        {0, 0, 0, false, 0, 0, 0, 0}, {0, 2, 0, false, 0, 1, 0, 1},  {6, 0, 0, false, 0, 0, 0, 1},
        {6, 9, 3, false, 3, 1, 1, 3}, {0, 0, 1, false, 1, 0, 1, 1},  {0, 0, 1, true, 0, 0, 0, 0},
        {0, 0, 3, true, 3, 0, 1, 1},  {0, 0, -1, true, -1, 0, 1, 1},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(i);
        const auto& c = cases[i];
        // qx_roll_up may change the receive alarm through its argument, so the row's value is
        // copied and the copy is checked afterwards.
        std::int32_t rx = c.rx_alarm;
        const auto counts = qx_roll_up(c.unit_alarm, c.tx_alarm, rx, c.mask);
        EXPECT_EQ(rx, c.rx_after);
        EXPECT_EQ(counts.modulator, c.modulator);
        EXPECT_EQ(counts.demodulator, c.demodulator);
        EXPECT_EQ(counts.unit, c.unit);
    }
}

TEST(QxAlarms, status_scope_payloads) {
    std::uint8_t buffer[qx_alarm_payload_max];
    using bytes = std::vector<std::uint8_t>;
    // unitAlarm 0 -> 6, count 0 -> 1: 22 bytes.
    auto size = qx_alarm_payload(buffer, unit_qx410l, 0, 1, {0, 0}, {0, 6});
    ASSERT_TRUE(size);
    EXPECT_EQ(bytes(buffer, buffer + *size),
              (bytes{0, 0, 0, 0, 6, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 6, 0, 0, 0}));
    // A poll that changes only unitAlarm (the count stays 1): still a record.
    size = qx_alarm_payload(buffer, unit_qx530, 1, 1, {0, 6}, {0, 2});
    ASSERT_TRUE(size);
    EXPECT_EQ(bytes(buffer, buffer + *size),
              (bytes{0, 0, 0, 0, 4, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0, 1, 2, 0, 0, 0}));
    // A time-out after known counts: the count becomes -1, the fields keep their values.
    size = qx_alarm_payload(buffer, unit_qx410i, 2, -1, {0, 6}, {0, 6});
    ASSERT_TRUE(size);
    EXPECT_EQ(bytes(buffer, buffer + *size),
              (bytes{0, 0, 0, 0, 7, 0, 0, 0, 2, 0, 0, 0, 0xff, 0xff, 0xff, 0xff, 0, 0}));
    // Nothing changed: no record.
    EXPECT_FALSE(qx_alarm_payload(buffer, unit_qx410i, -1, -1, {0, 6}, {0, 6}));
    // Both fields changed: 26 bytes.
    size = qx_alarm_payload(buffer, unit_qx410i, 0, 0, {0, 0}, {3, 1});
    // Two changed entries of five bytes each after the 16 fixed ones. An empty result would fail
    // this comparison as well.
    EXPECT_EQ(size, 26u);
}

} // namespace
} // namespace mibdevice
