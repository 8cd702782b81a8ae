/*
 * Checks decimal, a signed mantissa and a power of ten packed into 58 and 6 bits, from its text
 * form through construction to arithmetic and comparison. The mantissa is limited to 2^57 - 1 in
 * either direction and the exponent runs from -32 to 31. Most tests walk a table of exact results
 * and then provoke the "decimal overflow" error at the first value that no longer fits. Small
 * helpers turn values and errors into narrow strings, so that both can be compared and printed.
 */
#include <foundation/decimal.h>

#include <foundation/io/errors.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>

namespace {

using io::text::input;
using io::text::output_stream;

// Narrows unit by unit without any conversion, so it is correct for ASCII only. The texts in these
// tests keep to that.
std::string utf8(std::u16string_view text) {
    return std::string(text.begin(), text.end());
}

// "0." and then the digit d as the n-th fraction digit.
std::string fraction_digit(int n, char d) {
    return "0." + std::string(n - 1, '0') + d;
}
std::u16string wide(const std::string& text) {
    return std::u16string(text.begin(), text.end());
}

// The message of an error, as an operator reads it.
std::string message_of(const error& e) {
    WCHAR buffer[256];
    e.describe(buffer, 256);
    return utf8(buffer);
}

// The longest text written here has 35 characters, a sign, "0." and 32 digits, so the buffer never
// decides the result.
std::string text_of(const decimal& d) {
    WCHAR buffer[80];
    output_stream<WCHAR> out(buffer);
    out << d;
    return utf8(out.text());
}

// The generic_error text that f throws, or "" when it throws nothing.
std::string generic_error_of(const std::function<void()>& f) {
    try {
        f();
    } catch (const generic_error& e) {
        return message_of(e);
    }
    return "";
}

struct reading {
    std::u16string text;
    std::int64_t mantissa;
    int exponent;
    std::size_t consumed;
};

TEST(decimal_reader, reads_sign_digits_and_one_point) {
    // Values are stored normalised, with trailing zeros moved into the exponent: "70" is 7 with
    // exponent 1, and "1.500" is 15 with exponent -1. Reading stops at the first character that
    // cannot continue the number and leaves it for the next reader, so "70MHz" consumes 2.
    const reading cases[] = {
        {u"0", 0, 0, 1},
        {u"70", 7, 1, 2},
        {u"-10.5", -105, -1, 5},
        {u"+2.048", 2048, -3, 6},
        {u"0.000001", 1, -6, 8},
        {u"1.2.3", 12, -1, 3}, // the second point ends the number
        {u".", 0, 0, 1},       // a lone point is zero
        {u"5.", 5, 0, 2},
        {u".25", 25, -2, 3},
        {u"12ab", 12, 0, 2},
        {u"70MHz", 7, 1, 2},
        {u"1.500", 15, -1, 5}, // normalised
        {u"99999999999999999", 99999999999999999, 0, 17},
        {u"144115188075855871", decimal::max_mantissa, 0, 18}, // 2^57 - 1
        {wide(fraction_digit(32, '1')), 1, -32, 34},           // 32 fraction digits: the smallest step
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(utf8(c.text));
        input in(c.text.data(), c.text.data() + c.text.size());
        decimal d = io::text::read<decimal>(in);
        EXPECT_EQ(d.mantissa(), c.mantissa);
        // A zero has the same value with any exponent, so its exponent is left unchecked.
        if (c.mantissa != 0) {
            EXPECT_EQ(d.exponent(), c.exponent);
        }
        EXPECT_EQ(static_cast<std::size_t>(in.position() - in.begin()), c.consumed);
    }
}

TEST(decimal_reader, refuses_what_it_cannot_hold) {
    struct failure {
        std::u16string text;
        const char* message;
        std::size_t consumed; // what stays consumed after the failure
    };
    // A character that causes the refusal is not consumed. 2^57 has 18 digits and fails on the
    // last one, so 17 stay consumed. For the fraction limit, "0." and 32 digits make 34, and a
    // minus sign makes it 35. The last row is refused even though its value is zero, so the limit
    // is on digits read and not on the value.
    const failure cases[] = {
        {u"", "decimal expected", 0},
        {u"+", "decimal expected", 1},
        {u"-x", "decimal expected", 1},
        {u" 5", "decimal expected", 0}, // no white space skipped
        {u"--5", "decimal expected", 1},
        {u"144115188075855872", "decimal overflow", 17}, // 2^57, at its last digit
        {u"999999999999999999", "decimal overflow", 17},
        // A 33rd fraction digit would take the exponent out of its six bits.
        {wide(fraction_digit(33, '1')), "decimal overflow", 34},
        {wide("-" + fraction_digit(40, '9')), "decimal overflow", 35},
        {wide(fraction_digit(33, '0')), "decimal overflow", 34},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(utf8(c.text));
        input in(c.text.data(), c.text.data() + c.text.size());
        EXPECT_EQ(generic_error_of([&] { io::text::read<decimal>(in); }), c.message);
        EXPECT_EQ(static_cast<std::size_t>(in.position() - in.begin()), c.consumed);
    }
}

TEST(decimal_reader, narrow_text_reads_the_same) {
    const char* text = "-0.1 dBm";
    // The narrow reader moves the caller's pointer past the number, which is why text itself is
    // checked afterwards. The end of the input is the terminating zero, so an empty string counts
    // as a missing number.
    decimal d = io::text::reader<decimal>::read(text);
    EXPECT_EQ(d, decimal(-1, -1));
    EXPECT_STREQ(text, " dBm");

    const char* empty = "";
    EXPECT_EQ(generic_error_of([&] { io::text::reader<decimal>::read(empty); }), "decimal expected");
    std::string long_fraction = fraction_digit(33, '5');
    const char* cursor = long_fraction.c_str();
    EXPECT_EQ(generic_error_of([&] { io::text::reader<decimal>::read(cursor); }), "decimal overflow");
}

TEST(decimal_writer, places_the_point_by_the_exponent) {
    struct writing {
        std::int64_t mantissa;
        int exponent;
        const char* text;
    };
    // These two strings are named because the table keeps only their character pointers; they have
    // to live as long as it does.
    const std::string smallest = "-" + fraction_digit(32, '1');
    const std::string largest_exponent = "7" + std::string(31, '0');
    // Zero is written as "0" whatever its exponent. When the exponent moves the point beyond the
    // first digit, zeros are put in between: 5 with -3 gives "0.005".
    const writing cases[] = {
        {27182, -2, "271.82"},
        {5, -3, "0.005"},
        {5, -1, "0.5"},
        {5, 2, "500"},
        {-25, -1, "-2.5"},
        {0, 0, "0"},
        {0, -7, "0"},
        {123, 0, "123"},
        {-1, -32, smallest.c_str()},
        {decimal::max_mantissa, 0, "144115188075855871"},
        {-decimal::max_mantissa, -18, "-0.144115188075855871"},
        {7, 31, largest_exponent.c_str()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(text_of(decimal(c.mantissa, c.exponent)), c.text);
    }
}

TEST(decimal_writer, writes_a_rescaled_value_as_it_stands) {
    decimal d(5);
    // Rescaling to -2 turns 5 into 500 with exponent -2. The writer must not normalise this, so a
    // caller can ask for a fixed number of fraction digits.
    d.rescale(-2);
    EXPECT_EQ(text_of(d), "5.00");
}

TEST(decimal_writer, overflow_leaves_the_buffer_as_it_was) {
    WCHAR buffer[6];
    output_stream<WCHAR> out(buffer);
    out << "x";
    try {
        // The text "-123.45" needs 7 characters. Of the 6 places one holds the x and one is kept
        // for the terminator, which leaves 4. The length must be known before the first character
        // goes out, or a fragment would follow the x.
        out << decimal(-12345, -2);
        FAIL() << "no overflow";
    } catch (const io::overflow& e) {
        EXPECT_EQ(e.requested, 7u);
        EXPECT_EQ(e.available, 4u);
    }
    EXPECT_EQ(utf8(buffer), "x");
}

TEST(decimal_text, reading_what_was_written_gives_the_same_value) {
    // The values include both ends of the fraction range, zero, and large exponents whose text is
    // padded with zeros. -3 with exponent 4 is written as "-30000" and must normalise back to the
    // same value.
    const decimal values[] = {decimal(0),      decimal(1, -32),
                              decimal(-7, 12), decimal(decimal::max_mantissa, -5),
                              decimal(-3, 4),  decimal(271828, -5)};
    for (const decimal& d : values) {
        std::string text = text_of(d);
        SCOPED_TRACE(text);
        std::u16string w = wide(text);
        input in(w.data(), w.data() + w.size());
        EXPECT_EQ(io::text::read<decimal>(in), d);
        EXPECT_EQ(in.position(), in.end());
    }
}

TEST(decimal, construction_normalises_and_checks_the_range) {
    decimal from_int(1500);
    EXPECT_EQ(from_int.mantissa(), 15);
    EXPECT_EQ(from_int.exponent(), 2);
    EXPECT_EQ(decimal(std::int16_t{-32768}).mantissa(), -32768);
    EXPECT_EQ(decimal(std::uint32_t{4294967295u}).mantissa(), 4294967295);
    EXPECT_EQ(decimal(std::int64_t{decimal::max_mantissa}).mantissa(), decimal::max_mantissa);
    // Stripping the zero would need an exponent of 32, one above the largest, so the mantissa
    // stays 10.
    EXPECT_EQ(decimal(10, 31).mantissa(), 10); // no room left to strip the zero

    EXPECT_EQ(generic_error_of([] { decimal(std::int64_t{decimal::max_mantissa} + 1); }), "decimal overflow");
    // The unsigned value has to be checked before any conversion to signed, where these bits would
    // mean -1 and pass.
    EXPECT_EQ(generic_error_of([] { decimal(std::uint64_t{0xFFFFFFFFFFFFFFFF}); }), "decimal overflow");
    EXPECT_EQ(generic_error_of([] { decimal(1, 32); }), "decimal overflow");
    EXPECT_EQ(generic_error_of([] { decimal(1, -33); }), "decimal overflow");
}

TEST(decimal, set_keeps_the_low_58_bits) {
    decimal d;
    // Unlike the constructor, set does not refuse a wide mantissa but cuts it to 58 bits and then
    // normalises. 2^58 + 30 loses its top bit and leaves 30 with exponent -1, which becomes 3 with
    // exponent 0.
    d.set(std::int64_t{1} << 57, 0); // bit 57 is the sign
    EXPECT_EQ(d.mantissa(), -(std::int64_t{1} << 57));
    d.set((std::int64_t{1} << 58) + 30, -1);
    EXPECT_EQ(d.mantissa(), 3);
    EXPECT_EQ(d.exponent(), 0);
    d.set(-20, 3);
    EXPECT_EQ(d.mantissa(), -2);
    EXPECT_EQ(d.exponent(), 4);
}

TEST(decimal, maximize_fills_the_mantissa_without_changing_the_value) {
    decimal d(105, -1);
    // 105 is multiplied by 10^15 and the exponent drops by the same 15, from -1 to -16. One more
    // step would give 1.05 * 10^18, above the limit of about 1.44 * 10^17.
    d.maximize();
    EXPECT_EQ(d.mantissa(), 105000000000000000);
    EXPECT_EQ(d.exponent(), -16);
    EXPECT_EQ(d, decimal(105, -1));

    // Stops at the smallest exponent rather than wrap it.
    decimal tiny(3, -30);
    tiny.maximize();
    EXPECT_EQ(tiny.exponent(), decimal::min_exponent);
    EXPECT_EQ(tiny, decimal(3, -30));

    decimal zero;
    // Zero never fills the mantissa however often it is multiplied by ten, so it needs a case of
    // its own.
    zero.maximize();
    EXPECT_EQ(zero.mantissa(), 0);
}

TEST(decimal, rescale_multiplies_or_truncates) {
    decimal d(-15, -1);
    d.rescale(0);
    EXPECT_EQ(d.mantissa(), -1); // toward zero
    decimal e(1, 17);
    // 10^17 still fits below 2^57, while 10^18 in the next case does not.
    e.rescale(0);
    EXPECT_EQ(e.mantissa(), 100000000000000000);
    decimal f(1, 18);
    EXPECT_EQ(generic_error_of([&] { f.rescale(0); }), "decimal overflow");
}

// A row for the arithmetic tables. Results are compared by value, so expected may be written with
// any fitting mantissa and exponent.
struct operation {
    decimal a;
    decimal b;
    decimal expected;
};

TEST(decimal, addition_and_subtraction_are_exact) {
    const operation sums[] = {
        {decimal(70, 0), decimal(105, -1), decimal(805, -1)},
        {decimal(5, -1), decimal(-5, -1), decimal(0)},
        {decimal(1, 15), decimal(1, -2), decimal(100000000000000001, -2)},
        {decimal(-3), decimal(0), decimal(-3)},
    };
    for (const auto& c : sums) {
        EXPECT_EQ(c.a + c.b, c.expected);
        // Takes the second operand off again, which tests subtraction on the same rows.
        EXPECT_EQ(c.expected - c.b, c.a);
    }
    decimal sum = decimal(25, -1) + decimal(25, -1);
    EXPECT_EQ(sum.mantissa(), 5); // normalised
    EXPECT_EQ(sum.exponent(), 0);
}

TEST(decimal, addition_refuses_results_beyond_the_mantissa) {
    decimal big(decimal::max_mantissa);
    EXPECT_EQ(generic_error_of([&] { big + decimal(1); }), "decimal overflow");
    // The sum would be -2^57, which 58 signed bits could hold. It is refused all the same, because
    // the range is symmetric around zero.
    EXPECT_EQ(generic_error_of([&] { -big - decimal(1); }), "decimal overflow");
    EXPECT_EQ(big + decimal(-1), decimal(decimal::max_mantissa - 1));
    // Aligning 10^17 to an exponent of -1 needs a mantissa of 10^18.
    EXPECT_EQ(generic_error_of([] { decimal(1, 17) + decimal(1, -1); }), "decimal overflow");
}

TEST(decimal, multiplication) {
    // A product is judged after its exponent has been brought into range where possible. 10^20 *
    // 10^20 has exponent 40, so nine of the zeros go into the mantissa and 31 remains. 5 * 2 with
    // exponent -33 is 10, and stripping its zero gives 1 with exponent -32.
    const operation products[] = {
        {decimal(268435456), decimal(268435456), decimal(std::int64_t{1} << 56)},
        {decimal(105), decimal(-1, -1), decimal(-105, -1)},
        {decimal(-1050), decimal(1, -2), decimal(-105, -1)},
        {decimal(0), decimal(decimal::max_mantissa), decimal(0)},
        {decimal(1, 20), decimal(1, 20), decimal(1000000000, 31)},
        {decimal(5, -20), decimal(2, -13), decimal(1, -32)},
    };
    for (const auto& c : products)
        EXPECT_EQ(c.a * c.b, c.expected);
    decimal zero = decimal(0, -5) * decimal(3);
    EXPECT_EQ(zero.exponent(), 0);

    EXPECT_EQ(generic_error_of([] { decimal(536870912) * decimal(268435456); }), "decimal overflow"); // 2^57
    // Exponents that the six bits cannot hold.
    EXPECT_EQ(generic_error_of([] { decimal(1, 20) * decimal(1, 20) * decimal(1000000000); }),
              "decimal overflow");
    // A product too small to hold is an error, whereas a quotient below the smallest step becomes
    // zero.
    EXPECT_EQ(generic_error_of([] { decimal(1, -20) * decimal(1, -20); }), "decimal overflow");
}

TEST(decimal, division_drops_digits_beyond_the_dividend_precision) {
    // The digits kept depend on how far the dividend can be scaled up. 1 becomes 10^17 and 1/3
    // gets 17 digits; 2 only reaches 2 * 10^16, so -2/3 gets 16 digits and is cut toward zero, not
    // rounded to end in 7.
    const operation quotients[] = {
        {decimal(-105, -1), decimal(-1, -1), decimal(105)},
        {decimal(-1055, -2), decimal(-1, -1), decimal(1055, -1)},
        {decimal(1544000), decimal(1000000), decimal(1544, -3)},
        {decimal(90000), decimal(60000), decimal(15, -1)},
        {decimal(59999), decimal(1000), decimal(59999, -3)},
        {decimal(1), decimal(3), decimal(33333333333333333, -17)},
        {decimal(-2), decimal(3), decimal(-6666666666666666, -16)},
        {decimal(0), decimal(7), decimal(0)},
        {decimal(1, -30), decimal(1, 5), decimal(0)}, // below the smallest step: nothing left
        {decimal(5, -20), decimal(1, 10), decimal(5, -30)},
    };
    for (const auto& c : quotients)
        EXPECT_EQ(c.a / c.b, c.expected);
    EXPECT_EQ(generic_error_of([] { decimal(1) / decimal(0); }), "decimal overflow");
    EXPECT_EQ(generic_error_of([] { decimal(1, 30) / decimal(1, -30); }), "decimal overflow");
}

TEST(decimal, comparison_is_exact_and_never_fails) {
    // The list must stay strictly ascending, since the expected answer is just i < j. 999 before
    // 1000 matters because 1000 is stored as 1 with exponent 3, so comparing mantissas alone would
    // go wrong. The ends are too far apart to align in one mantissa, where addition would raise an
    // overflow.
    const decimal ascending[] = {decimal(-1, 31),    decimal(-5),     decimal(-1, -32),
                                 decimal(0),         decimal(1, -32), decimal(decimal::max_mantissa, -17),
                                 decimal(2),         decimal(999),    decimal(1000),
                                 decimal(10001, -1), decimal(1, 31)};
    const std::size_t n = std::size(ascending);
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t j = 0; j < n; ++j) {
            SCOPED_TRACE(text_of(ascending[i]) + " vs " + text_of(ascending[j]));
            EXPECT_EQ(decimal::less(ascending[i], ascending[j]), i < j);
        }
    EXPECT_EQ(decimal(0, 5), decimal(0, -5));
}

TEST(decimal, to_integer_truncates_toward_zero) {
    EXPECT_EQ(decimal(15, -1).to_integer(), 1);
    EXPECT_EQ(decimal(-15, -1).to_integer(), -1);
    // The result needs more than 32 bits. 5 * 10^20 in the failing case exceeds even 64 bits.
    EXPECT_EQ(decimal(5, 9).to_integer(), 5000000000);
    EXPECT_EQ(decimal(1, -32).to_integer(), 0);
    EXPECT_EQ(generic_error_of([] { decimal(5, 20).to_integer(); }), "decimal overflow");
}

TEST(decimal, errors_are_generic_errors_with_their_text) {
    // Caught through the root, as every COM boundary does.
    try {
        decimal(1) / decimal(0);
        FAIL();
    } catch (const error& e) {
        EXPECT_EQ(message_of(e), "decimal overflow");
        ASSERT_NE(e.clone(), nullptr);
    }
}

} // namespace
