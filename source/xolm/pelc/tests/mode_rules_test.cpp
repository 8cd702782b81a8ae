#include "mode_rules.h"

#include <win/text.h>

#include <gtest/gtest.h>

#include <string>

namespace dt = tarnwick::datatypes;
using namespace pelc::modes;
using ui::config::field_id;

namespace {

// One direction's mode fields: modulation, FEC type, FEC rate, data rate.
constexpr tarnwick::parameters::field_layout mode_fields[] = {{0, 1, 1}, {1, 2, 1}, {2, 3, 1}, {3, 4, 4}};
constexpr tarnwick::parameters::section_layout mode_sections[] = {{u"::data", 0, 8, 1, mode_fields}};
constexpr tarnwick::parameters::record_layout mode_layout{8, mode_sections};
static_assert(tarnwick::parameters::layout_is_sound(mode_layout, 0));

constexpr field_id mod_field{0, 0}, type_field{0, 1}, rate_field{0, 2}, datarate_field{0, 3};

struct code_traits {
    static constexpr labels::option rows[] = {KRX_OPTION(0, "0"), KRX_OPTION(1, "1"), KRX_OPTION(2, "2"),
                                              KRX_OPTION(3, "3"), KRX_OPTION(4, "4"), KRX_OPTION(5, "5"),
                                              KRX_OPTION(6, "6"), KRX_OPTION(7, "7")};
    static constexpr labels::table options{rows};
};
using code = enumeration<code_traits>;
using rate_number = number<dt::QX410L::abs_datarate_traits>;

constexpr ui::config::row_description mode_rows[] = {
    {u"Tx Modulation",
     mod_field,
     true,
     ui::config::option_row<code, std::uint8_t, dt::QX410L::modulation_validator>,
     {type_field, rate_field},
     2},
    {u"Tx FEC Type",
     type_field,
     true,
     ui::config::option_row<code, std::uint8_t, dt::QX410L::fectype_validator>,
     {mod_field, rate_field},
     2},
    {u"Tx FEC Rate",
     rate_field,
     true,
     ui::config::option_row<code, std::uint8_t, dt::QX410L::fecrate_validator>,
     {mod_field, type_field},
     2},
    {u"Tx Data Rate",
     datarate_field,
     true,
     ui::config::text_row<rate_number, std::uint32_t, dt::QX410L::bitrate_validator>,
     {mod_field, type_field, rate_field},
     3},
};

// The four rows over a block of their own; what each row's Validate leaves ("" when valid).
struct mode_block {
    std::uint8_t edited[8] = {0x0F};
    std::uint8_t current[8] = {0x0F};
    ui::config::parameter_list rows;

    mode_block(std::uint8_t mod, std::uint8_t type, std::uint8_t rate, std::uint32_t datarate) {
        set(mod, type, rate, datarate);
        const ui::config::row_context context{mode_layout, edited, current};
        for (const auto& row : mode_rows)
            row.create(rows, context, row);
    }
    void set(std::uint8_t mod, std::uint8_t type, std::uint8_t rate, std::uint32_t datarate) {
        edited[1] = mod, edited[2] = type, edited[3] = rate;
        std::memcpy(edited + 4, &datarate, 4);
    }
    std::vector<std::string> validate() {
        std::vector<std::string> texts;
        for (ui::config::IParameter* row : rows.items()) {
            EXPECT_EQ(row->Validate(), S_OK);
            LONG flags = 0;
            row->GetFlags(&flags);
            WCHAR text[260];
            row->GetErrorText(text, 260);
            texts.push_back((flags & 0x10) ? krx::platform::to_utf8(text) : "");
        }
        return texts;
    }
};

const std::vector<std::string> all_valid = {"", "", "", ""};

} // namespace

TEST(mode_rules, table_rows_and_lookup) {
    EXPECT_EQ(table().size(), 37u);
    const mode_row* row = find(fec_type::turbo, modulation::psk8, fec_rate::r3_4);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row - table().data(), 29);
    EXPECT_EQ(row->minimum, 10800u);
    for (std::uint8_t rate = 0; rate < 8; ++rate)
        for (std::uint8_t mod = 0; mod < 6; ++mod) {
            EXPECT_EQ(find(fec_type::sequential, mod, rate), nullptr);
            EXPECT_EQ(find(fec_type::sequential_rs, mod, rate), nullptr);
        }
}

// From (Viterbi, QPSK, 1/2) to (Turbo, 8PSK, 3/4) one field at a time: every step valid in the order rate,
// FEC type, modulation; the modulation first leaves no row.
TEST(mode_rules, a_walk_through_the_table_in_one_order_only) {
    mode_block b(modulation::qpsk, fec_type::viterbi, fec_rate::r1_2, 10800);
    EXPECT_EQ(b.validate(), all_valid);
    b.edited[3] = fec_rate::r3_4;
    EXPECT_EQ(b.validate(), all_valid);
    b.edited[2] = fec_type::turbo;
    EXPECT_EQ(b.validate(), all_valid);
    b.edited[1] = modulation::psk8;
    EXPECT_EQ(b.validate(), all_valid);

    mode_block other(modulation::qpsk, fec_type::viterbi, fec_rate::r1_2, 10800);
    other.edited[1] = modulation::psk8;
    EXPECT_EQ(other.validate(), (std::vector<std::string>{
                                    "8PSK modulation is unsupported with Viterbi, 1/2 Rate FEC",
                                    "Viterbi FEC is not supported at 1/2 Rate with 8PSK modulation",
                                    "1/2 Rate is not supported with Viterbi FEC and 8PSK modulation",
                                    "unsupported combination of Modulation, & FEC",
                                }));
    // Stored as entered: a refusal changes no field.
    EXPECT_EQ(other.edited[1], modulation::psk8);
}

TEST(mode_rules, refusal_cases) {
    const struct {
        std::uint8_t mod, type, rate;
        std::uint32_t datarate;
        std::vector<std::string> texts;
    } cases[] = {
        {modulation::bpsk,
         fec_type::turbo,
         fec_rate::r3_4,
         10800,
         {"BPSK modulation is unsupported with Turbo, 3/4 Rate FEC",
          "Turbo FEC is not supported at 3/4 Rate with BPSK modulation",
          "3/4 Rate is not supported with Turbo FEC and BPSK modulation",
          "unsupported combination of Modulation, & FEC"}},
        {modulation::qpsk,
         fec_type::viterbi,
         fec_rate::r0_95,
         9600,
         {"QPSK modulation is unsupported with Viterbi, .95 Rate FEC",
          "Viterbi FEC is not supported at .95 Rate with QPSK modulation",
          ".95 Rate is not supported with Viterbi FEC and QPSK modulation",
          "unsupported combination of Modulation, & FEC"}},
        {modulation::qam8,
         fec_type::viterbi_rs,
         fec_rate::r1_2,
         9600,
         {"8-QAM modulation is unsupported with Viterbi + RS, 1/2 Rate FEC",
          "Viterbi + RS FEC is not supported at 1/2 Rate with 8-QAM modulation",
          "1/2 Rate is not supported with Viterbi + RS FEC and 8-QAM modulation",
          "unsupported combination of Modulation, & FEC"}},
        {9,
         7,
         8,
         9600,
         {"unknown-modulation-type modulation is unsupported with unknown-fec-type, unknown-fec-rate FEC",
          "unknown-fec-type FEC is not supported at unknown-fec-rate with unknown-modulation-type modulation",
          "unknown-fec-rate is not supported with unknown-fec-type FEC and unknown-modulation-type "
          "modulation",
          "unsupported combination of Modulation, & FEC"}},
        {modulation::qam16, fec_type::viterbi_rs, fec_rate::r7_8, 9980000, all_valid},
        {modulation::qam16,
         fec_type::viterbi_rs,
         fec_rate::r7_8,
         9980001,
         {"", "", "", "The value 9.980001Mbps is greater than the limit of 9.98Mbps."}},
        {modulation::qam16,
         fec_type::viterbi_rs,
         fec_rate::r7_8,
         16799,
         {"", "", "", "The value 16.799Kbps is less than the limit of 16.8Kbps."}},
        {modulation::qpsk, fec_type::none, fec_rate::r1_1, 9600, all_valid},
        {modulation::qpsk, fec_type::none, fec_rate::r1_1, 6000000, all_valid},
        {modulation::qpsk,
         fec_type::none,
         fec_rate::r1_1,
         9599,
         {"", "", "", "The value 9.599Kbps is less than the limit of 9.6Kbps."}},
        {modulation::qpsk,
         fec_type::none,
         fec_rate::r1_1,
         6000001,
         {"", "", "", "The value 6.000001Mbps is greater than the limit of 6Mbps."}},
        {modulation::qpsk,
         fec_type::sequential,
         fec_rate::r1_2,
         9600,
         {"QPSK modulation is unsupported with Sequential, 1/2 Rate FEC",
          "Sequential FEC is not supported at 1/2 Rate with QPSK modulation",
          "1/2 Rate is not supported with Sequential FEC and QPSK modulation",
          "unsupported combination of Modulation, & FEC"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.datarate);
        mode_block b(c.mod, c.type, c.rate, c.datarate);
        EXPECT_EQ(b.validate(), c.texts);
    }
}

// A row whose links are missing cannot be built: the binding that makes it fails.
TEST(mode_rules, a_mode_row_needs_its_links) {
    std::uint8_t edited[8] = {}, current[8] = {};
    ui::config::parameter_list rows;
    const ui::config::row_context context{mode_layout, edited, current};
    ui::config::row_description row = mode_rows[0];
    row.link_count = 1;
    EXPECT_THROW(row.create(rows, context, row), generic_error);
    EXPECT_TRUE(rows.items().empty());
}

namespace {

template <class Validator, class Storage>
std::string refusal(Storage value) {
    try {
        Validator{}.check(value);
        return "";
    } catch (const error& e) {
        WCHAR text[260];
        e.describe(text, 260);
        return krx::platform::to_utf8(text);
    }
}

} // namespace

TEST(mode_rules, range_limits_of_the_models) {
    using namespace pelc::limits;
    const struct {
        const char* name;
        std::string result;
        std::string expected;
    } cases[] = {
        {"L-band lowest", refusal<qx410l_frequency>(std::uint64_t{950000000}), ""},
        {"L-band highest", refusal<qx410l_frequency>(std::uint64_t{1950000000}), ""},
        {"L-band below", refusal<qx410l_frequency>(std::uint64_t{949999999}),
         "The value 949.999999MHz is less than the limit of 950MHz."},
        {"L-band above", refusal<qx410l_frequency>(std::uint64_t{2000000000}),
         "The value 2GHz is greater than the limit of 1.95GHz."},
        {"70 MHz on an L-band", refusal<qx404l_frequency>(std::uint64_t{70000000}),
         "The value 70MHz is less than the limit of 950MHz."},
        {"70 MHz", refusal<qx410i_frequency>(std::uint64_t{70000000}), ""},
        {"70 MHz above", refusal<qx404i_frequency>(std::uint64_t{180000001}),
         "The value 180.000001MHz is greater than the limit of 180MHz."},
        {"power lowest", refusal<qx410l_power>(std::int16_t{-400}), ""},
        {"power highest", refusal<qx410l_power>(std::int16_t{0}), ""},
        {"power below", refusal<qx410l_power>(std::int16_t{-401}),
         "The value -40.1dBm is less than the limit of -40dBm."},
        {"power above", refusal<qx410l_power>(std::int16_t{1}),
         "The value 0.1dBm is greater than the limit of 0dBm."},
        {"70 MHz power below", refusal<qx410i_power>(std::int16_t{-251}),
         "The value -25.1dBm is less than the limit of -25dBm."},
        {"sweep lowest", refusal<qx410l_sweep>(std::uint32_t{1000}), ""},
        {"sweep below", refusal<qx410i_sweep>(std::uint32_t{999}),
         "The value 999Hz is less than the limit of 1KHz."},
        {"sweep above", refusal<qx410l_sweep>(std::uint32_t{32000001}),
         "The value 32.000001MHz is greater than the limit of 32MHz."},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.result, c.expected) << c.name;
    try {
        qx410l_power{}.check(-401);
        ADD_FAILURE();
    } catch (const ui::config::base_range_error& e) {
        EXPECT_EQ(e.kind, ui::config::base_range_error::less);
        const auto& typed = dynamic_cast<
            const ui::config::range_error<number<dt::QX410L::tx_pwr_level_traits>, std::int16_t>&>(e);
        EXPECT_EQ(typed.limit, -400);
        EXPECT_EQ(typed.value, -401);
        EXPECT_NE(e.clone(), nullptr);
    }
}
