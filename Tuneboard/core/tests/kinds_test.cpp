#include <tuneboard/config_text.h>
#include <tuneboard/error.h>
#include <tuneboard/image.h>
#include <tuneboard/kinds.h>
#include <tuneboard/qx71.h>

#include "tuneboard_testing.h"

#include <gtest/gtest.h>

namespace tuneboard {
namespace {

using tuneboard_test::error_of;
using tuneboard_test::hex;

TEST(TuneboardImage, BigEndianFieldsAndIndependentBits) {
    image img(64);
    img.set_u16(0, 0xC000);
    img.set_u32(2, 0x01020304);
    img.set_s32(6, -1);
    EXPECT_EQ(hex(img.bytes(0, 10)), "C00001020304FFFFFFFF");
    EXPECT_EQ(img.u16(0), 0xC000);
    EXPECT_EQ(img.u32(2), 0x01020304u);
    EXPECT_EQ(img.s32(6), -1);

    img.set_u8(20, 0xF0);
    img.set_bits(20, 0, 2, 3);
    EXPECT_EQ(img.u8(20), 0xF3) << "a two-bit choice keeps bits 2..7";
    img.set_flag(20, 7, false);
    EXPECT_EQ(img.u8(20), 0x73);
    EXPECT_EQ(img.bits(20, 4, 3), 7u);

    img.set_text(30, 4, "abcd");
    EXPECT_EQ(img.text(30, 4), "abcd");
    EXPECT_EQ(error_of([&] { img.set_text(30, 4, "abcde"); }),
              "Text string exceeds maximum field width by 1 character(s).");
    EXPECT_EQ(img.text(30, 4), "abcd");

    EXPECT_THROW(img.u32(62), std::out_of_range);
    EXPECT_THROW(img.bytes(65, 0), std::out_of_range);
}

TEST(TuneboardCatalogue, FindsNamesAndLaysOutLineHeads) {
    const auto names = qx71::definition().names;
    ASSERT_EQ(names.size(), 206u);
    EXPECT_EQ(find_key(names, "admin_pwd"), qx71::ADMIN_PWD);
    EXPECT_EQ(find_key(names, "logging level"), qx71::LOGGING_LEVEL);
    EXPECT_EQ(find_key(names, "QOSC"), qx71::QOSC);
    EXPECT_EQ(error_of([&] { find_key(names, "ADMIN_PWD "); }), "ADMIN_PWD : Unrecognized option.");
    EXPECT_EQ(error_of([&] { find_key(names, "QOSCD"); }), "QOSCD: Unrecognized option.");
    EXPECT_EQ(key_name(names, 205), "QOSASFMAXDATADIFFSERV");
    EXPECT_EQ(key_name(names, 206), "INVALID KEY TYPE");

    EXPECT_EQ(line_prefix("ADMIN_PWD", 0), "ADMIN_PWD#0          = ");
    EXPECT_EQ(line_prefix("AUTO_WAN_SCALING_DATA_RATE_OPTION", 279),
              "AUTO_WAN_SCALING_DATA_RATE_OPTION#279 = ");
    EXPECT_EQ(line_prefix("Rt", -1), "Rt#-1                = ");
}

TEST(TuneboardKinds, OptionsReadAndWrite) {
    static constexpr option flag_options[] = {{"Disabled", 0}, {"Enabled", 1}};
    static constexpr option role_options[] = {{"Hub", 0}, {"Remote", 1}};
    const option_list flag{flag_options, 0, ""};
    const option_list role{role_options, 1};
    EXPECT_EQ(read_option(flag, "enabled"), 1);
    EXPECT_EQ(read_option(flag, "DISABLED"), 0);
    EXPECT_EQ(error_of([&] { read_option(flag, "Enable"); }), "Enable: Unrecognized option.");
    EXPECT_EQ(error_of([&] { read_option(flag, "Enabled "); }), "Enabled : Unrecognized option.");
    EXPECT_STREQ(write_option(flag, 7), "Disabled");
    EXPECT_STREQ(write_option(role, 7), "Remote");
    EXPECT_STREQ(option_text_at(flag, 2), "");
    EXPECT_STREQ(option_text_at(role, 2), "UNDEFINED");
}

TEST(TuneboardKinds, Addresses) {
    struct row {
        std::string text;
        std::string error;
        std::string address;
    };
    const row rows[] = {
        {"300.1.1.1", "", "44.1.1.1"},
        {"010.001.002.003", "", "10.1.2.3"},
        {"10.1.2.3 and more", "", "10.1.2.3"},
        {"NOT-DEFINED", "", "NOT-DEFINED"},
        {"not-defined", "Invalid IP address format.", ""},
        {"10.1.2", "Invalid IP address format.", ""},
        {"10.1.2.x", "Invalid IP address format.", ""},
        {" 10.1.2.3", "Invalid IP address format.", ""},
        {"", "Invalid IP address format.", ""},
    };
    for (const row& r : rows) {
        std::string out;
        EXPECT_EQ(error_of([&] { out = write_address(read_address(r.text)); }), r.error) << r.text;
        EXPECT_EQ(out, r.address) << r.text;
    }

    struct bits_row {
        std::string text;
        std::string error;
        std::string address;
        int bits;
    };
    const bits_row bit_rows[] = {
        {"10.1.2.0/24", "", "10.1.2.0", 24},
        {"10.1.2.0 /24", "", "10.1.2.0", 24},
        {"not-defined/na", "", "0.0.0.0", 0},
        {"***/*", "", "0.0.0.0", 0},
        {"10.1.2.0-24", "Address not immediately followed by slash.", "", 0},
        {"10.1.2.0/7", "The Subnet Bits must be equal to 0 or within 8 and 30 or equal to 32.", "", 0},
        {"10.1.2.0/31", "The Subnet Bits must be equal to 0 or within 8 and 30 or equal to 32.", "", 0},
        {"10.1.2.0/32", "", "10.1.2.0", 32},
        {"10.1.2.0/", "integer expected", "", 0},
        {"NOT-DEFINED/", "Invalid IP address format.", "", 0},
    };
    for (const bits_row& r : bit_rows) {
        address_bits a;
        EXPECT_EQ(error_of([&] { a = read_address_bits(r.text); }), r.error) << r.text;
        if (r.error.empty()) {
            EXPECT_EQ(dotted(a.address), r.address) << r.text;
            EXPECT_EQ(a.bits, r.bits) << r.text;
        }
    }
}

TEST(TuneboardKinds, MacAndHexKey) {
    EXPECT_EQ(write_mac(read_mac("00-1a-2B-3c-4D-5e")), "00-1A-2B-3C-4D-5E");
    EXPECT_EQ(error_of([] { read_mac("00-1A-2B-3C-4D-5E "); }),
              "Invalid MAC address format.\nPlease use xx-xx-xx-xx-xx-xx format.");
    EXPECT_EQ(error_of([] { read_mac("00:1A:2B:3C:4D:5E"); }), "Invalid MAC address format");
    EXPECT_EQ(error_of([] { read_mac("00-1A-2B-3C-4D-ZZ"); }), "Invalid MAC address format");

    const std::string written = "0123456789ABCDEF FEDCBA9876543210 00112233445566AA";
    auto key = read_hex_key(" " + written);
    EXPECT_EQ(write_hex_key(key), written);
    EXPECT_EQ(hex(key), "0123456789ABCDEFFEDCBA987654321000112233445566AA");
    std::string digits47 = "0123456789ABCDEF0123456789ABCDEF0123456789ABCDE";
    EXPECT_EQ(error_of([&] { read_hex_key(digits47); }), "Error parsing hex string.");
    EXPECT_EQ(error_of([] { read_hex_key("01 2X"); }), "Error parsing hex digits.");
    EXPECT_EQ(error_of([] { read_hex_key("0"); }), "Error parsing hex string.");
    EXPECT_EQ(error_of([] { read_hex_key(""); }), "Error parsing hex string.");
}

TEST(TuneboardKinds, UserNamesAndPasswords) {
    struct row {
        std::string text;
        std::string error;
        std::string name;
        std::string password;
    };
    const row rows[] = {
        {"admin/secret", "", "admin", "secret"},
        {"admin/any", "", "admin", ""},
        {"admin/ANY", "", "admin", ""},
        {"admin/ two words", "", "admin", "two"},
        {"NONE", "", "", ""},
        {"none/", "", "", ""},
        {"admin", "Parse error looking for two fields separated by slash.", "", ""},
        {"/secret", "Parse error looking for two fields separated by slash.", "", ""},
        {"twelve_chars/x", "Text string exceeds maximum field width by 1 character(s).", "", ""},
        {"admin/twelve_chars", "Text string exceeds maximum field width by 1 character(s).", "", ""},
    };
    for (const row& r : rows) {
        std::uint8_t name[11];
        std::uint8_t password[11];
        std::fill(std::begin(name), std::end(name), 'x');
        std::fill(std::begin(password), std::end(password), 'x');
        EXPECT_EQ(error_of([&] { read_user_password(r.text, name, password); }), r.error) << r.text;
        EXPECT_EQ(std::string(fixed_text(name)), r.name) << r.text;
        EXPECT_EQ(std::string(fixed_text(password)), r.password) << r.text;
    }
    EXPECT_EQ(write_user_password("", "x"), "NONE");
    EXPECT_EQ(write_user_password("admin", ""), "admin/ANY");
    EXPECT_EQ(write_user_password("admin", "pw"), "admin/pw");
}

TEST(TuneboardKinds, ModelRecord) {
    model_record m = read_model("52:1:2:QX");
    EXPECT_EQ(m.code, 52);
    EXPECT_EQ(m.modulators, 1);
    EXPECT_EQ(m.demodulators, 2);
    EXPECT_EQ(m.name, "QX");
    EXPECT_EQ(read_model("65589:0:3:QX4 trailing").code, 53) << "kept to the low 16 bits";
    EXPECT_EQ(read_model("0:0:0:").name, "");
    EXPECT_EQ(error_of([] { read_model("52:1:2"); }), "Parse error");
    EXPECT_EQ(error_of([] { read_model("52:x:2:QX"); }), "Parse error");
}

TEST(TuneboardKinds, FixedNumberForms) {
    struct row {
        std::string text;
        std::string expected;
    };
    const row rows[] = {
        {write_ms_bytes(50, 256000), "  50 mSec ( 1600 bytes)"},
        {write_ms_bytes(1000, 9980000), "1000 mSec (1247500 bytes)"},
        {write_port(5000), "5000 [0x1388]"},
        {write_port(49152), "49152 [0xC000]"},
        {write_mhz(9500000), "0950.0000"},
        {write_mhz(19500001), "1950.0001"},
        {write_kbps(512000), "0512.000"},
        {write_kbps(9980000), "9980.000"},
        {write_tenths(100), "10.0"},
        {write_tenths(50), " 5.0"},
        {write_negated_tenths(-105), "10.5"},
        {write_negated_tenths(0), "00.0"},
        {write_negated_tenths(-5), "00.5"},
    };
    for (const row& r : rows)
        EXPECT_EQ(r.text, r.expected);
}

} // namespace
} // namespace tuneboard
