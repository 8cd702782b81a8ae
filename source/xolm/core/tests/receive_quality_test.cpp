#include <xolm/core/receive_quality.h>

#include "text_case.h"

#include <gtest/gtest.h>

using tarnwick::datatypes::est_ber;
using tarnwick::datatypes::rx_ebno;
using xolm_test::read_back;
using xolm_test::written;

namespace {

struct shown_case {
    unsigned value;
    const char* text;
};

struct read_case {
    const char* text;
    const char* result; // the value written back, or the error's message
    std::size_t consumed;
};

} // namespace

TEST(receive_quality, ebno_written) {
    const shown_case cases[] = {
        {255, "N/A"}, {160, ">16dB"}, {159, "15.9dB"}, {161, "16.1dB"}, {0, "0dB"},
        {1, "0.1dB"}, {100, "10dB"},  {254, "25.4dB"}, {123, "12.3dB"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(written(rx_ebno{static_cast<std::uint8_t>(c.value)}), c.text) << c.value;
}

TEST(receive_quality, ebno_read) {
    const read_case cases[] = {
        {"12.3dB", "12.3dB", 6},
        {"12.3", "12.3dB", 4},
        {"12.35dB", "12.3dB", 7},
        {"+7dB", "7dB", 4},
        {"-0.05", "0dB", 5},
        {"12.3dBm", "12.3dB", 6},
        {"12.3db", "12.3dB", 4},
        {"12.3 dB", "12.3dB", 4},
        {"25.5", "N/A", 4},
        {"16", ">16dB", 2},
        {"-0.1", "unexpected negative", 0},
        {"25.6", "integer overflow", 0},
        {"dB", "decimal expected", 0},
        {"N/A", "decimal expected", 0},
        {">16dB", "decimal expected", 0},
        {"", "decimal expected", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(read_back<rx_ebno>(c.text), c.result);
        const std::u16string wide = krx::platform::to_utf16(c.text);
        io::text::input in(wide.data(), wide.data() + wide.size());
        try {
            io::text::read<rx_ebno>(in);
            EXPECT_EQ(static_cast<std::size_t>(in.position() - in.begin()), c.consumed);
        } catch (const error&) {
        }
    }
}

TEST(receive_quality, bit_error_rate_written_never_read) {
    const shown_case cases[] = {
        {0, "N/A"},         {0x1EFA, "3.0E-6"}, {0x0AF7, "1.0E-9"},
        {0xFF00, "25.5E0"}, {0x0001, "0.0E1"},  {0x0080, "0.0E-128"},
        {0x0A00, "1.0E0"},  {0x0005, "0.0E5"},  {0xFF81, "25.5E-127"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(written(est_ber{static_cast<std::uint16_t>(c.value)}), c.text) << c.value;
    const std::u16string wide = u"3.0E-6";
    io::text::input in(wide.data(), wide.data() + wide.size());
    EXPECT_THROW(io::text::read<est_ber>(in), not_implemented);
    EXPECT_EQ(in.position(), in.begin());
}

// The longest text, "25.5E-128", fits nine characters and the terminator; with one less the write fails
// and what was written before it stays, terminated.
TEST(receive_quality, longest_text_and_overflow) {
    WCHAR buffer[10];
    io::text::output_stream<WCHAR> out(buffer);
    out << est_ber{0xFF80};
    EXPECT_EQ(krx::platform::to_utf8(out.text()), "25.5E-128");
    WCHAR short_buffer[9];
    io::text::output_stream<WCHAR> short_out(short_buffer);
    EXPECT_THROW(short_out << est_ber{0xFF80}, io::overflow);
    const std::string kept = krx::platform::to_utf8(short_buffer);
    EXPECT_TRUE(kept.starts_with("25.5E") && std::string("25.5E-128").starts_with(kept)) << kept;
}
