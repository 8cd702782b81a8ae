#include <xolm/core/bit_rate.h>
#include <xolm/core/qos_rule.h>

#include "text_case.h"

#include <foundation/data/invalid_option.h>
#include <foundation/decimal.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

using tarnwick::node::qos_rule;
using xolm_test::read_back;
using xolm_test::written;

namespace {

const std::string expected_array = "Expected an array.";
const std::string expected_protocol = "Expected a enum tarnwick::node::qos_rule::protocol.";
const std::string no_unit = "expected a unit specifier";
const std::string overflow = "integer overflow";

// A rate read back as its number, or the error's message.
std::string rate_read(const std::string& text) {
    const std::u16string wide = krx::platform::to_utf16(text);
    io::text::input in(wide.data(), wide.data() + wide.size());
    try {
        return std::to_string(io::text::read_bit_rate64(in));
    } catch (const error& e) {
        return xolm_test::message_of(e);
    }
}

std::string rate_written(std::int64_t rate) {
    WCHAR buffer[64];
    io::text::output_stream<WCHAR> out(buffer);
    io::text::write_bit_rate64(out, rate);
    return krx::platform::to_utf8(out.text());
}

TEST(bit_rate, writes_in_the_largest_unit_and_reads_back) {
    struct {
        std::int64_t rate;
        std::string text;
    } cases[] = {
        {0, "0bps"},           {999, "999bps"},          {1000, "1Kbps"},
        {1500, "1.5Kbps"},     {64000, "64Kbps"},        {1544000, "1.544Mbps"},
        {2000000000, "2Gbps"}, {1000000000000, "1Tbps"}, {123456789012345678, "123456.789012345678Tbps"},
        {-1500, "-1.5Kbps"},   {-999, "-999bps"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(rate_written(c.rate), c.text);
        EXPECT_EQ(rate_read(c.text), std::to_string(c.rate)) << c.text;
    }
}

TEST(bit_rate, reads_texts) {
    struct {
        std::string text;
        std::string expected;
    } cases[] = {
        {"1.0005Kbps", "1000"},
        {"1.9bps", "1"},
        {"-1.9bps", "-1"},
        {"1kbps", "1000"},
        {"1KBPS", "1000"},
        {"1K", "1000"},
        {"1b", "1"},
        {"1M", "1000000"},
        {"1 Kbps", no_unit},
        {"64", no_unit},
        {"Kbps", "decimal expected"},
        {"200000Tbps", "decimal overflow"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(rate_read(c.text), c.expected) << c.text;
}

TEST(qos_rule_protocol, every_label_reads_back_as_itself) {
    for (const labels::option& row : tarnwick::node::protocol_labels) {
        const auto value = static_cast<qos_rule::protocol>(row.value);
        EXPECT_EQ(read_back<qos_rule::protocol>(written(value)), row.label);
    }
    EXPECT_EQ(written(static_cast<qos_rule::protocol>(20)), "(invalid)");
    EXPECT_EQ(written(static_cast<qos_rule::protocol>(-1)), "(invalid)");
}

TEST(qos_rule_protocol, reads_the_longest_match_in_any_case) {
    struct {
        std::string text;
        std::string label; // or the error's message
        std::size_t consumed;
    } cases[] = {
        {"udp", "UDP", 3},          {"T", "TCP", 1},   // TCP comes before Telnet
        {"Tel", "Telnet", 3},       {"All", "All", 3}, // the whole label wins over All IP and All non-IP
        {"all ip", "All IP", 6},    {"ALL NON-IP,", "All non-IP", 10},
        {"RTP", "RTP", 3},          {"RTP V", "RTP Voice", 5},
        {"RTP Vi", "RTP Video", 6}, {"rtp signalling", "RTP Signal", 10},
        {"Sx", "SMTP", 1},          {"(invalid)", expected_protocol, 0},
        {"", expected_protocol, 0}, {" UDP", expected_protocol, 0},
    };
    for (const auto& c : cases) {
        const std::u16string wide = krx::platform::to_utf16(c.text);
        io::text::input in(wide.data(), wide.data() + wide.size());
        std::string result;
        try {
            result = written(io::text::read<qos_rule::protocol>(in));
        } catch (const error& e) {
            result = xolm_test::message_of(e);
        }
        EXPECT_EQ(result, c.label) << c.text;
        if (result == c.label && result != expected_protocol) {
            EXPECT_EQ(static_cast<std::size_t>(in.position() - in.begin()), c.consumed) << c.text;
        }
    }
}

TEST(qos_rule_protocol, writing_a_position_outside_the_table_is_refused) {
    WCHAR buffer[32];
    io::text::output_stream<WCHAR> out(buffer);
    io::text::write_protocol_at(out, 19);
    EXPECT_EQ(krx::platform::to_utf8(out.text()), "All");
    try {
        io::text::write_protocol_at(out, 20);
        FAIL() << "position 20 was written";
    } catch (const data::invalid_option<qos_rule::protocol>& e) {
        EXPECT_EQ(e.index, 20);
    }
    EXPECT_THROW(io::text::write_protocol_at(out, -1), data::invalid_option<qos_rule::protocol>);
}

TEST(qos_rule, reads_texts) {
    const std::string example =
        "true, 10.0.0.0/8, 0/65535, 192.168.1.0/24, 5060/5061, RTP Voice, 3, 64Kbps/128Kbps, false, true";
    struct {
        std::string text;
        std::string expected; // the rule read, written back, or the error's message
    } cases[] = {
        {example, example},
        {"false, 1.2.3.4/255, 1/2, 5.6.7.8/33, 3/4, tcp, 255, 1.5kbps/2M, true, false",
         "false, 1.2.3.4/255, 1/2, 5.6.7.8/33, 3/4, TCP, 255, 1.5Kbps/2Mbps, true, false"},
        // No check that a minimum stays below its maximum.
        {"true, 0.0.0.0/0, 9/1, 0.0.0.0/0, 9/1, All, 0, 2bps/1bps, false, false",
         "true, 0.0.0.0/0, 9/1, 0.0.0.0/0, 9/1, All, 0, 2bps/1bps, false, false"},
        {example + " and more", example},
        // No short form.
        {"true, 10.0.0.0/8, 0/65535, 192.168.1.0/24, 5060/5061, RTP Voice, 3, 64Kbps/128Kbps, false",
         expected_array},
        {"10.0.0.0/8, 0/65535, 192.168.1.0/24, 5060/5061, RTP Voice, 3, 64Kbps/128Kbps, false, true",
         "Expected a _boolean<struct io::text::_bool__traits>."},
        // Separators are exact.
        {"true, 10.0.0.0/8,0/65535, 192.168.1.0/24, 5060/5061, RTP Voice, 3, 64Kbps/128Kbps, false, true",
         expected_array},
        {"true, 10.0.0.0 /8, 0/65535, 192.168.1.0/24, 5060/5061, RTP Voice, 3, 64Kbps/128Kbps, false, true",
         expected_array},
        {"true, 10.0.0.0/8, 0/ 65535, 192.168.1.0/24, 5060/5061, RTP Voice, 3, 64Kbps/128Kbps, false, true",
         "Expected a integer<unsigned short,10,0,struct default_tag>."},
        {"true, 10.0.0.0/8, 0/65535, 192.168.1.0/24, 5060/5061, RTP Voice, 3, 64Kbps /128Kbps, false, true",
         expected_array},
        {"true, 10.0.0.0/8, 0/65535, 192.168.1.0/24, 5060/5061, RTP Voice, 3, 64 Kbps/128Kbps, false, true",
         no_unit},
        {"true, 10.0.0.0/8, 0/65536, 192.168.1.0/24, 5060/5061, RTP Voice, 3, 64Kbps/128Kbps, false, true",
         overflow},
        {"true, 10.0.0.0/256, 0/65535, 192.168.1.0/24, 5060/5061, RTP Voice, 3, 64Kbps/128Kbps, false, true",
         overflow},
        {"true, 10.0.0.0/8, 0/65535, 192.168.1.0/24, 5060/5061, RTP Voice, 256, 64Kbps/128Kbps, false, true",
         overflow},
        {"true, 10.0.0.0/8, -1/65535, 192.168.1.0/24, 5060/5061, RTP Voice, 3, 64Kbps/128Kbps, false, true",
         "Encountered a char with an enexpected value of '-'."},
        {"true, 10.0.0.0/8, 0/65535, 192.168.1.0/24, 5060/5061, (invalid), 3, 64Kbps/128Kbps, false, true",
         expected_protocol},
        {"true, 10.0.0.0/8, 0/65535, 192.168.1.0/24, 5060/5061, RTP Voice, 3, 64Kbps/128, false, true",
         no_unit},
        {"true, 10.0.0.0/8, 0/65535, 192.168.1.0/24, 5060/5061, RTP Voice, 3, /128Kbps, false, true",
         "decimal expected"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(read_back<qos_rule>(c.text), c.expected) << c.text;
}

TEST(qos_rule, invalid_protocol_is_written_but_does_not_read_back) {
    qos_rule rule;
    rule.Protocol = static_cast<qos_rule::protocol>(25);
    const std::string text = written(rule);
    EXPECT_EQ(text, "false, 0.0.0.0/0, 0/0, 0.0.0.0/0, 0/0, (invalid), 0, 0bps/0bps, false, false");
    EXPECT_EQ(read_back<qos_rule>(text), expected_protocol);
}

TEST(qos_rule, the_longest_texts_fit_the_store_buffer) {
    qos_rule rule{false,
                  0xFFFFFFFF,
                  255,
                  65535,
                  65535,
                  0xFFFFFFFF,
                  255,
                  65535,
                  65535,
                  qos_rule::all_non_ip,
                  255,
                  -decimal::max_mantissa,
                  -decimal::max_mantissa,
                  false,
                  false};
    const std::string text = written(rule);
    EXPECT_LT(text.size(), 260u);
    EXPECT_EQ(read_back<qos_rule>(text), text);
}

TEST(qos_rule, key_match_ignores_prefixes_flags_priority_and_rates) {
    qos_rule stored{true, 0xC0A80100,    8, 10,  20,  0x0A000000, 24,   30,
                    40,   qos_rule::udp, 1, 100, 200, false,      false};
    qos_rule wanted = stored;
    wanted.Enabled = false;
    wanted.SourceMask = 1;
    wanted.DestinationMask = 2;
    wanted.Priority = 7;
    wanted.MinBW = 1;
    wanted.MaxBW = 2;
    wanted.Filter = true;
    wanted.WRED = true;
    EXPECT_TRUE(tarnwick::node::qos_rule_key_match{wanted}(stored));
    EXPECT_NE(wanted, stored);

    // Each key field on its own breaks the match.
    std::vector<qos_rule> others(7, stored);
    others[0].DestinationAddress ^= 1;
    others[1].SourceAddress ^= 1;
    others[2].SourcePortMin ^= 1;
    others[3].SourcePortMax ^= 1;
    others[4].DestinationPortMin ^= 1;
    others[5].DestinationPortMax ^= 1;
    others[6].Protocol = qos_rule::tcp;
    for (std::size_t i = 0; i < others.size(); ++i)
        EXPECT_FALSE(tarnwick::node::qos_rule_key_match{others[i]}(stored)) << "field " << i;
}

} // namespace
