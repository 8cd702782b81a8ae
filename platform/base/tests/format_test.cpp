/*
 * Pins what the printf-style calls on 16-bit text produce: the growing krx::platform::format, the
 * bounded _snwprintf and StringCchPrintfW, and the StringCch helpers for copying, appending and
 * measuring. Most format tests go through expect_format, which compares the growing form and
 * _snwprintf with one expected UTF-8 text. Tests of exact limits call the bounded functions
 * directly on small buffers. Malformed formats have their own test because the three forms report
 * them differently: by a return value of -1, by an HRESULT or by an exception.
 */
#include <win/error.h>
#include <win/format.h>
#include <win/text.h>

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string>

namespace {

using krx::platform::to_utf8;

std::string narrow(std::u16string_view s) {
    return to_utf8(s);
}

// Checks one format through the growing and the bounded forms.
template <class... Args>
void expect_format(std::string_view want, const WCHAR* format, Args... args) {
    SCOPED_TRACE(narrow(format));
    EXPECT_EQ(narrow(krx::platform::format(format, args...)), want);
    // The expected text must stay below 512 units. At 512 or more _snwprintf returns -1 and the
    // bounded check compares an empty text.
    WCHAR buffer[512];
    int n = _snwprintf(buffer, 512, format, args...);
    EXPECT_EQ(narrow(std::u16string_view(buffer, n < 0 ? 0 : static_cast<size_t>(n))), want);
    // The returned length leaves out the terminator, so the null sits at index n.
    EXPECT_EQ(buffer[n < 0 ? 0 : n], u'\0');
}

TEST(format, text_and_characters) {
    expect_format("[wide]", u"[%s]", u"wide");
    expect_format("[wide]", u"[%ls]", u"wide");
    // Narrow text is widened through code page 1252, where byte 0x80 is the euro sign.
    expect_format("[n\u20ACrrow]", u"[%hs]", "n\x80rrow");
    expect_format("[n\u00E9]", u"[%S]", "n\xE9");
    // The byte '\x80' reaches the call promoted to int, negative where char is signed, and must
    // still be widened as byte 0x80.
    expect_format("[\u4E2D|Z|\u20AC|A]", u"[%c|%lc|%hc|%C]", u'\u4E2D', u'Z', '\x80', 'A');
    // A null pointer prints as "(null)", and a precision cuts that text like any other: %.3s
    // leaves "(nu".
    expect_format("[(null)|(null)|(nu]", u"[%s|%hs|%.3s]", static_cast<const WCHAR*>(nullptr),
                  static_cast<const char*>(nullptr), static_cast<const WCHAR*>(nullptr));
    // Precision cuts before width pads: %4.2hs keeps "ab" of "abc" and then adds two spaces.
    expect_format("[  abc|abc  |ab|  ab]", u"[%5s|%-5s|%.2s|%4.2hs]", u"abc", u"abc", u"abc", "abc");
    expect_format("[   x|x   ]", u"[%4c|%-4c]", u'x', u'x');
    expect_format("100% sure %", u"100%% sure %%");
    // A precision stops reading: the text need not be terminated.
    const WCHAR unterminated[3] = {u'a', u'b', u'c'};
    expect_format("ab", u"%.2s", unterminated);
}

TEST(format, integers_and_sizes) {
    expect_format("-42|42|4294967295", u"%d|%i|%u", -42, 42, 4294967295u);
    expect_format("ff|FF|17|0", u"%x|%X|%o|%u", 255, 255, 15, 0);
    // The h prefix keeps the low 16 bits of the promoted int: 0xFFFF reads as -1 when signed, -1
    // as 65535 when unsigned, and 70000 - 65536 gives 4464.
    expect_format("-1|65535|4464|0ABC", u"%hd|%hu|%hu|%04hX", 0xFFFF, -1, 70000, 0xABC);
    // The l prefix reads a 32-bit value, whatever the width of the compiler's own long; 64-bit
    // values need ll or I64.
    expect_format("-2147483648|2147483647", u"%ld|%lu", INT32_MIN, 2147483647u);
    expect_format("-9223372036854775808|18446744073709551615", u"%lld|%llu", LLONG_MIN, ULLONG_MAX);
    expect_format("ffffffffffffffff|-5", u"%I64x|%I64d", ULLONG_MAX, -5LL);
    expect_format("18446744073709551615|-3|12", u"%zu|%zd|%Iu", SIZE_MAX, std::ptrdiff_t{-3}, size_t{12});
}

TEST(format, flags_width_precision) {
    // The sign counts toward the width and zeros go after it, so -42 in five places is -0042.
    expect_format("[   42|42   |00042|-0042]", u"[%5d|%-5d|%05d|%05d]", 42, 42, 42, -42);
    expect_format("[+5|-5| 5|+0]", u"[%+d|%+d|% d|%+i]", 5, -5, 5, 0);
    // The # flag adds nothing to a zero value, so both of the last two conversions print a bare 0.
    expect_format("[0xff|0XFF|010|0|0]", u"[%#x|%#X|%#o|%#x|%#o]", 255, 255, 8, 0, 0);
    // Precision is the least number of digits, and a zero value with precision 0 prints no digits
    // at all. In %-05d the minus overrides the zero flag, so the padding is spaces on the right.
    expect_format("[007|||  007|5    ]", u"[%.3d|%.0d|%.0x|%5.3d|%-05d]", 7, 0, 0, 7, 5);
    // A given precision switches the zero flag off, so 005 is padded with spaces. In %#06x the
    // prefix counts toward the width: 0x and 00ff make six.
    expect_format("[     005|0x00ff]", u"[%08.3d|%#06x]", 5, 255);
    // A negative width passed for the star means left alignment, so -5 acts as %-5d.
    expect_format("[   42|42   |42   ]", u"[%*d|%-*d|%*d]", 5, 42, 5, 42, -5, 42);
    // A negative precision passed for the star counts as no precision, so -1 prints the whole
    // text.
    expect_format("[ab|abcdef|007]", u"[%.*s|%.*s|%.*d]", 2, u"abcdef", -1, u"abcdef", 3, 7);
    expect_format("2806-042| 123456789abcdef", u"%0.2d%0.2d-%0.3d|%16I64x", 28, 6, 42, 0x123456789ABCDEFULL);
}

TEST(format, pointers) {
    expect_format("0000000000001234", u"%p", reinterpret_cast<void*>(0x1234));
    expect_format("0000000000000000", u"%p", static_cast<void*>(nullptr));
    // A pointer has 16 digits whatever its value, so a width of 20 adds four spaces outside them.
    expect_format("[    00000000DEADBEEF|00000000DEADBEEF    ]", u"[%20p|%-20p]",
                  reinterpret_cast<void*>(0xDEADBEEF), reinterpret_cast<void*>(0xDEADBEEF));
}

TEST(format, floating_point) {
    expect_format("3.141590|3.14|3|3.", u"%f|%.2f|%.0f|%#.0f", 3.14159, 3.14159, 3.14159, 3.0);
    expect_format("1.234568e+04|1.234568E+04|1.2e-300", u"%e|%E|%.1e", 12345.678, 12345.678, 1.2e-300);
    // %g changes to exponent form when the exponent is below -4 or reaches the precision, 6 by
    // default: 100000 has exponent 5 and stays plain, 1e6 does not.
    expect_format("0.0001|1e-05|1.23457e+08|100000|1e+06|1E-10|0", u"%g|%g|%g|%g|%g|%G|%g", 0.0001, 0.00001,
                  123456789.0, 100000.0, 1e6, 1e-10, 0.0);
    // With # the trailing zeros of %g stay, and a precision of 0 is taken as 1.
    expect_format("1.00000|1.5|2|0.1", u"%#g|%g|%.0g|%.1g", 1.0, 1.5, 2.0, 0.1);
    expect_format("-0.0|+1.5| 1.5|-000003.14|-3.14     ", u"%.1f|%+.1f|% .1f|%010.2f|%-10.2f", -0.0, 1.5, 1.5,
                  -3.14159, -3.14159);
    // Twenty decimals reach past the shortest text for 0.1 and show the binary value that is
    // really stored.
    expect_format("0.10000000000000000555|1.500000", u"%.20f|%lf", 0.1, 1.5);
    const double inf = std::numeric_limits<double>::infinity();
    // The zero flag does not apply to nan or infinity: %05f pads nan with spaces.
    expect_format("inf|-inf|INF|  nan|NAN", u"%f|%e|%G|%05f|%E", inf, -inf, inf, std::nan(""), std::nan(""));
    expect_format(
        "179769313486231570814527423731704356798070567525844996598917476803157260780028538760589558632766878"
        "171540458953514382464234321326889464182768467546703537516986049910576551282076245490090389328944075"
        "868508455133942304583236903222948165808559332123348274797826204144723168738177180919299881250404026"
        "184124858368.000000",
        u"%f", std::numeric_limits<double>::max());
    // Precisions beyond what a double holds are zeros.
    std::u16string wide = krx::platform::format(u"%.1500f|%.1500e", 1.0, 1.0);
    EXPECT_EQ(narrow(wide), "1." + std::string(1500, '0') + "|1." + std::string(1500, '0') + "e+00");
}

TEST(format, growing_form_takes_any_length) {
    std::u16string long_text(100000, u'x');
    EXPECT_EQ(krx::platform::format(u"<%s>", long_text.c_str()).size(), long_text.size() + 2);
    EXPECT_EQ(krx::platform::format(u"%70000d", 1).size(), 70000u);
}

// Formats "abcde" (five characters) into count characters of a guarded buffer.
struct bounded_result {
    int n;
    HRESULT hr;
    std::u16string text_n;  // what _snwprintf left
    std::u16string text_hr; // what StringCchPrintfW left
    // True when the units from index count onward still hold '#' in both buffers.
    bool guard_kept;
};

// The count must not exceed 16, the real size of both arrays, since it is passed on as the buffer
// size.
bounded_result format_abcde(size_t count) {
    bounded_result r{};
    WCHAR a[16], b[16];
    std::char_traits<char16_t>::assign(a, 16, u'#');
    std::char_traits<char16_t>::assign(b, 16, u'#');
    r.n = _snwprintf(a, count, u"%s%c", u"abcd", u'e');
    r.hr = StringCchPrintfW(b, count, u"%s%c", u"abcd", u'e');
    // With a count of 0 nothing is written, not even a terminator, so the arrays cannot be read as
    // strings.
    r.text_n = count ? std::u16string(a) : std::u16string();
    r.text_hr = count ? std::u16string(b) : std::u16string();
    r.guard_kept = true;
    for (size_t i = count; i < 16; ++i)
        r.guard_kept = r.guard_kept && a[i] == u'#' && b[i] == u'#';
    return r;
}

TEST(format, bounded_at_exact_boundaries) {
    struct row {
        size_t count;
        int n;
        HRESULT hr;
        std::string_view text;
    };
    // Five characters need a count of 6 for the null. At 5 both calls keep four characters,
    // terminate them and report the cut; at 0 there is no room for a null, which StringCchPrintfW
    // reports as a bad parameter instead of a short buffer.
    const row rows[] = {
        {7, 5, S_OK, "abcde"},
        {6, 5, S_OK, "abcde"},
        {5, -1, STRSAFE_E_INSUFFICIENT_BUFFER, "abcd"},
        {2, -1, STRSAFE_E_INSUFFICIENT_BUFFER, "a"},
        {1, -1, STRSAFE_E_INSUFFICIENT_BUFFER, ""},
        {0, -1, STRSAFE_E_INVALID_PARAMETER, ""},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.count);
        bounded_result got = format_abcde(r.count);
        EXPECT_EQ(got.n, r.n);
        EXPECT_EQ(got.hr, r.hr);
        EXPECT_EQ(narrow(got.text_n), r.text);
        EXPECT_EQ(narrow(got.text_hr), r.text);
        EXPECT_TRUE(got.guard_kept);
    }
    // Padding and long conversions are cut as well.
    WCHAR buffer[8];
    // The full text is nine spaces and a 1; four units keep three of the spaces and the null.
    EXPECT_EQ(_snwprintf(buffer, 4, u"%10d", 1), -1);
    EXPECT_EQ(narrow(buffer), "   ");
    EXPECT_EQ(_snwprintf(buffer, 8, u"%.100000f", 1.0), -1);
    EXPECT_EQ(narrow(buffer), "1.00000");
    EXPECT_EQ(StringCchPrintfW(buffer, STRSAFE_MAX_CCH + 1, u"x"), STRSAFE_E_INVALID_PARAMETER);
}

TEST(format, malformed_formats_are_errors) {
    // These are cut short, name a refused conversion, pair a prefix with a conversion it does not
    // fit, or, in the last one, give a width too large for an int.
    const std::u16string_view formats[] = {
        u"%",  u"abc%", u"%q", u"%n", u"%hhd", u"%I32d", u"%lls", u"%zc", u"%lp",  u"%Lf",
        u"%5", u"%.",   u"%-", u"%w", u"%hf",  u"%llc",  u"%zs",  u"%5%", u"%Id%", u"%99999999999d",
    };
    for (auto f : formats) {
        SCOPED_TRACE(narrow(f));
        std::u16string format(f);
        WCHAR buffer[32] = u"untouched";
        EXPECT_EQ(_snwprintf(buffer, 32, format.c_str(), 1, 2), -1);
        // The good text before the fault is dropped as well: "abc%" leaves an empty buffer, not
        // "abc".
        EXPECT_EQ(buffer[0], u'\0');
        EXPECT_EQ(StringCchPrintfW(buffer, 32, format.c_str(), 1, 2), STRSAFE_E_INVALID_PARAMETER);
        EXPECT_EQ(buffer[0], u'\0');
        EXPECT_THROW(krx::platform::format(format.c_str(), 1, 2), std::invalid_argument);
    }
}

TEST(strsafe, copy_cat_length) {
    WCHAR buffer[6];
    EXPECT_EQ(StringCchCopyW(buffer, 6, u"abcde"), S_OK);
    EXPECT_EQ(narrow(buffer), "abcde");
    // A copy that does not fit is cut, not refused: the first five characters and the null are
    // still written.
    EXPECT_EQ(StringCchCopyW(buffer, 6, u"abcdef"), STRSAFE_E_INSUFFICIENT_BUFFER);
    EXPECT_EQ(narrow(buffer), "abcde");
    EXPECT_EQ(StringCchCopyW(buffer, 0, u"a"), STRSAFE_E_INVALID_PARAMETER);

    EXPECT_EQ(StringCchCopyW(buffer, 6, u"ab"), S_OK);
    EXPECT_EQ(StringCchCatW(buffer, 6, u"cde"), S_OK);
    EXPECT_EQ(narrow(buffer), "abcde");
    EXPECT_EQ(StringCchCopyW(buffer, 6, u"ab"), S_OK);
    EXPECT_EQ(StringCchCatW(buffer, 6, u"cdefg"), STRSAFE_E_INSUFFICIENT_BUFFER);
    EXPECT_EQ(narrow(buffer), "abcde");
    std::char_traits<char16_t>::assign(buffer, 6, u'x'); // not terminated within its size
    EXPECT_EQ(StringCchCatW(buffer, 6, u"a"), STRSAFE_E_INVALID_PARAMETER);

    size_t length = 99;
    EXPECT_EQ(StringCchLengthW(u"abc", 4, &length), S_OK);
    EXPECT_EQ(length, 3u);
    // The limit includes the terminator, so "abc" needs 4. With 3 no null is found in range, and
    // the length goes back to 0 instead of staying at 3.
    EXPECT_EQ(StringCchLengthW(u"abc", 3, &length), STRSAFE_E_INVALID_PARAMETER);
    EXPECT_EQ(length, 0u);
    EXPECT_EQ(StringCchLengthW(nullptr, 3, &length), STRSAFE_E_INVALID_PARAMETER);
    EXPECT_EQ(StringCchLengthW(u"", 1, nullptr), S_OK);
}

} // namespace
