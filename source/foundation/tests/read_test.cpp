#include <foundation/io/text/read.h>
#include <foundation/io/text/read_option.h>
#include <foundation/text/match_prefix_nocase.h>
#include <foundation/text/narrow.h>

#include <win/text.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>

using io::text::input;
using krx::platform::to_utf16;
using krx::platform::to_utf8;

namespace {

// The outcome of a reader on a text: the value read or the message of the error thrown, and how many
// characters were consumed either way.
struct outcome {
    std::string result;
    std::size_t consumed;
    bool operator==(const outcome&) const = default;
};

std::ostream& operator<<(std::ostream& os, const outcome& o) {
    return os << "{\"" << o.result << "\", " << o.consumed << "}";
}

outcome run(const std::u16string& text, const std::function<std::string(input&)>& reader) {
    input in(text.data(), text.data() + text.size());
    std::string result;
    try {
        result = reader(in);
    } catch (const error& e) {
        WCHAR message[256];
        e.describe(message, 256);
        result = to_utf8(message);
    }
    return {result, static_cast<std::size_t>(in.position() - in.begin())};
}

template <class T>
std::function<std::string(input&)> integer_reader() {
    return [](input& in) { return std::to_string(io::text::read<integer<T>>(in).value); };
}

TEST(read, integers) {
    const std::string overflow = "integer overflow";
    const std::string minus = "Encountered a char with an enexpected value of '-'.";
    struct {
        std::function<std::string(input&)> reader;
        std::u16string text;
        outcome expected;
    } cases[] = {
        {integer_reader<unsigned char>(), u"255", {"255", 3}},
        {integer_reader<unsigned char>(), u"256", {overflow, 2}},
        {integer_reader<unsigned char>(), u"-1", {minus, 0}},
        {integer_reader<unsigned char>(),
         u"+",
         {"Expected a integer<unsigned char,10,0,struct default_tag>.", 1}},
        {integer_reader<unsigned char>(),
         u"",
         {"Expected a integer<unsigned char,10,0,struct default_tag>.", 0}},
        {integer_reader<unsigned char>(), u"12ab", {"12", 2}},
        {integer_reader<unsigned char>(), u"+007 ", {"7", 4}},
        {integer_reader<unsigned char>(),
         u" 1",
         {"Expected a integer<unsigned char,10,0,struct default_tag>.", 0}},
        // The whole 16-bit character is compared: U+0131 is no digit although its low byte is "1".
        {integer_reader<unsigned char>(), u"1\u0131", {"1", 1}},
        {integer_reader<char>(), u"-128", {"-128", 4}},
        {integer_reader<char>(), u"-129", {overflow, 3}},
        {integer_reader<char>(), u"127", {"127", 3}},
        {integer_reader<char>(), u"128", {overflow, 2}},
        {integer_reader<char>(), u"-", {"Expected a integer<char,10,0,struct default_tag>.", 1}},
        {integer_reader<signed char>(), u"-0", {"0", 2}},
        {integer_reader<unsigned short>(), u"65535", {"65535", 5}},
        {integer_reader<unsigned short>(), u"65536", {overflow, 4}},
        {integer_reader<int>(), u"-2147483648", {"-2147483648", 11}},
        {integer_reader<int>(), u"2147483648", {overflow, 9}},
        {integer_reader<int>(), u"-2147483649", {overflow, 10}},
        {integer_reader<unsigned int>(), u"4294967295", {"4294967295", 10}},
        {integer_reader<unsigned int>(), u"-0", {minus, 0}},
        {integer_reader<unsigned long>(), u"4294967296", {overflow, 9}},
        {integer_reader<unsigned long>(), u"4294967295x", {"4294967295", 10}},
        // At most 1,000 digits make one number.
        {integer_reader<int>(), std::u16string(1000, u'0') + u"5", {"0", 1000}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(run(c.text, c.reader), c.expected) << to_utf8(c.text);
}

TEST(read, boolean_words_are_exact) {
    auto reader = [](input& in) {
        return std::to_string(io::text::read<_boolean<io::text::_bool__traits>>(in).value);
    };
    const std::string expected_boolean = "Expected a _boolean<struct io::text::_bool__traits>.";
    struct {
        std::u16string text;
        outcome expected;
    } cases[] = {
        {u"true", {"1", 4}},
        {u"false,", {"0", 5}},
        {u"TRUE", {expected_boolean, 0}},
        {u"tru", {expected_boolean, 0}},
        {u"", {expected_boolean, 0}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(run(c.text, reader), c.expected) << to_utf8(c.text);

    // The same reader through operator>>.
    input in(u"false");
    _boolean<io::text::_bool__traits> flag{7};
    in >> flag;
    EXPECT_EQ(flag.value, 0);
}

TEST(read, dotted_quad) {
    auto reader = [](input& in) {
        char hex[16];
        std::snprintf(hex, sizeof hex, "%08X", io::text::read_dotted_quad(in));
        return std::string(hex);
    };
    struct {
        std::u16string text;
        outcome expected;
    } cases[] = {
        {u"10.1.2.3", {"0A010203", 8}},
        {u"255.255.255.255:", {"FFFFFFFF", 15}},
        {u"10.1.2", {"Expected a char with a value of '.'.", 6}},
        {u"10,1.2.3", {"Expected a char with a value of '.'.", 2}},
        {u"10.256.1.1", {"integer overflow", 5}},
        {u"1.2.3.", {"Expected a integer<unsigned char,10,0,struct default_tag>.", 6}},
        {u"1.-2.3.4", {"Encountered a char with an enexpected value of '-'.", 2}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(run(c.text, reader), c.expected) << to_utf8(c.text);
}

TEST(read, separators) {
    auto comma = [](input& in) {
        io::text::require(in, ", ");
        return std::string("ok");
    };
    auto colon = [](input& in) {
        io::text::require(in, ':');
        return std::string("ok");
    };
    EXPECT_EQ(run(u", x", comma), (outcome{"ok", 2}));
    EXPECT_EQ(run(u",x", comma), (outcome{"Expected an array.", 0}));
    EXPECT_EQ(run(u":", colon), (outcome{"ok", 1}));
    EXPECT_EQ(run(u"", colon), (outcome{"Expected a char with a value of ':'.", 0}));
}

TEST(stream, reads_zero_past_the_end_and_matches_whole_literals_only) {
    const std::u16string text = u"abc";
    input in(text.data(), text.data() + 2); // "ab" of "abc"
    EXPECT_EQ(in.peek(1), u'b');
    EXPECT_EQ(in.peek(2), 0);
    EXPECT_FALSE(in.match(u"abc"));
    EXPECT_FALSE(in.match("abc"));
    EXPECT_FALSE(in.match(u"aB"));
    EXPECT_EQ(in.position(), in.begin());
    EXPECT_TRUE(in.match("a"));
    EXPECT_TRUE(in.match(u""));
    EXPECT_EQ(in.get(), u'b');
    EXPECT_EQ(in.get(), 0);
    EXPECT_EQ(in.position(), in.end());

    // A narrow literal is read in the ANSI code page.
    input euro(u"\u20AC5");
    EXPECT_TRUE(euro.match("\x80"));
    EXPECT_EQ(euro.peek(), u'5');

    // A mutable buffer gives a stream that the readers take.
    WCHAR buffer[] = u"42";
    io::text::stream<WCHAR, WCHAR*> mutable_in(buffer);
    EXPECT_EQ(io::text::read<integer<int>>(mutable_in).value, 42);
    EXPECT_EQ(mutable_in.position(), buffer + 2);
}

TEST(read, hex_digit_values) {
    const char16_t digits[] = u"0123456789ABCDEFabcdef";
    const int values[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 10, 11, 12, 13, 14, 15};
    for (std::size_t i = 0; i < std::size(values); ++i)
        EXPECT_EQ(io::text::hex_digit_value(digits[i]), values[i]) << i;
}

TEST(text, match_prefix_nocase_stops_at_mismatch_terminator_end_and_length) {
    struct {
        std::u16string input;
        std::size_t visible; // characters of input inside the range
        const char16_t* literal;
        std::size_t length;
        std::size_t expected;
    } cases[] = {
        {u"mhz", 3, u"MHz", 3, 3},
        {u"MHZ!", 4, u"MHz", 3, 3},
        {u"Mbps", 4, u"MHz", 3, 1},
        {u"MH", 2, u"MHz", 3, 2},
        {u"MHz", 2, u"MHz", 3, 2},
        {u"MHz", 3, u"MHz", 2, 2},
        {std::u16string(u"M\0z", 3), 3, u"MHz", 3, 1},
        {u"x", 1, u"MHz", 3, 0},
        // Only ASCII letters fold.
        {u"\u00E9", 1, u"\u00C9", 1, 0},
        {u"[", 1, u"{", 1, 0},
    };
    for (const auto& c : cases) {
        input in(c.input.data(), c.input.data() + c.visible);
        EXPECT_EQ(text::match_prefix_nocase(in, c.literal, c.length), c.expected) << to_utf8(c.input);
        EXPECT_EQ(in.position(), in.begin());
    }
}

struct unit_row {
    const char* label;
    const WCHAR* wide_label;
    long long scale;
};

const unit_row frequency_units[] = {
    {"Hz", u"Hz", 1},
    {"KHz", u"KHz", 1000},
    {"MHz", u"MHz", 1000000},
    {"GHz", u"GHz", 1000000000},
    {"THz", u"THz", 1000000000000},
    {"PHz", u"PHz", 1000000000000000},
};

const unit_row time_units[] = {{"ms", u"ms", 1}, {"sec", u"sec", 1000}, {"min", u"min", 60000}};

// An undefined slot in the middle, as the sparse label tables have them.
const unit_row sparse[] = {{"none", u"none", 0}, {nullptr, nullptr, 0}, {"next", u"next", 2}};

TEST(read_option, takes_the_label_with_the_fewest_unmatched_characters) {
    struct {
        const unit_row* first;
        const unit_row* last;
        std::u16string text;
        const char* label; // null: no row
        std::size_t count;
    } cases[] = {
        {std::begin(frequency_units), std::end(frequency_units), u"mhz", "MHz", 3},
        {std::begin(frequency_units), std::end(frequency_units), u"MHz5", "MHz", 3},
        {std::begin(frequency_units), std::end(frequency_units), u"x", nullptr, 0},
        {std::begin(frequency_units), std::end(frequency_units), u"", nullptr, 0},
        {std::begin(frequency_units), std::end(frequency_units), u"K", "KHz", 1},
        {std::begin(frequency_units), std::end(frequency_units), u"hz", "Hz", 2},
        // "ms" leaves one character unmatched, "min" two.
        {std::begin(time_units), std::end(time_units), u"m", "ms", 1},
        // A tie goes to the earlier row, though "min" matched more.
        {std::begin(time_units), std::end(time_units), u"mi", "ms", 1},
        {std::begin(time_units), std::end(time_units), u"min", "min", 3},
        {std::begin(time_units), std::end(time_units), u"SECONDS", "sec", 3},
        {std::begin(sparse), std::end(sparse), u"ne", "next", 2},
        {std::begin(sparse), std::end(sparse), u"n", "none", 1},
    };
    for (const auto& c : cases) {
        input in(c.text.data(), c.text.data() + c.text.size());
        auto match = io::text::read_option(in, c.first, c.last);
        EXPECT_EQ(in.position(), in.begin()) << "read_option consumes nothing";
        if (!c.label) {
            EXPECT_FALSE(match) << to_utf8(c.text);
            continue;
        }
        ASSERT_TRUE(match) << to_utf8(c.text);
        EXPECT_STREQ(match.row->label, c.label) << to_utf8(c.text);
        EXPECT_EQ(match.count, c.count) << to_utf8(c.text);
    }

    // Whole tables by reference, and the end of the range bounds the match.
    const std::u16string text = u"MHz";
    input in(text.data(), text.data() + 2);
    auto match = io::text::read_option(in, frequency_units);
    ASSERT_TRUE(match);
    EXPECT_STREQ(match.row->label, "MHz");
    EXPECT_EQ(match.count, 2u);
}

TEST(text, narrow_checks_the_range_of_the_target) {
    using text::negative_error;
    auto outcome_of = [](auto f) -> std::string {
        try {
            return std::to_string(f());
        } catch (const error& e) {
            WCHAR message[64];
            e.describe(message, 64);
            return to_utf8(message);
        }
    };
    const std::string overflow = "integer overflow";
    const std::string negative = "unexpected negative";
    struct {
        std::string result;
        std::string expected;
    } cases[] = {
        {outcome_of([] { return text::narrow<std::int32_t>(-2147483648LL); }), "-2147483648"},
        {outcome_of([] { return text::narrow<std::int32_t>(-2147483649LL); }), overflow},
        {outcome_of([] { return text::narrow<std::int32_t>(2147483648LL); }), overflow},
        {outcome_of([] { return text::narrow<std::uint32_t>(4294967295LL); }), "4294967295"},
        {outcome_of([] { return text::narrow<std::uint32_t>(4294967296LL); }), overflow},
        {outcome_of([] { return text::narrow<std::uint32_t>(-1); }), overflow},
        {outcome_of([] { return text::narrow<std::uint32_t>(-1, negative_error::unexpected_negative); }),
         negative},
        {outcome_of(
             [] { return text::narrow<std::uint32_t>(1LL << 40, negative_error::unexpected_negative); }),
         overflow},
        {outcome_of([] { return text::narrow<std::int16_t>(-32768); }), "-32768"},
        {outcome_of([] { return text::narrow<std::int16_t>(32768); }), overflow},
        {outcome_of([] { return text::narrow<std::int16_t>(-32769); }), overflow},
        {outcome_of([] { return text::narrow<std::uint8_t>(255); }), "255"},
        {outcome_of([] { return text::narrow<std::uint8_t>(256, negative_error::unexpected_negative); }),
         overflow},
        {outcome_of([] { return text::narrow<std::uint8_t>(-5, negative_error::unexpected_negative); }),
         negative},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.result, c.expected);
}

} // namespace
