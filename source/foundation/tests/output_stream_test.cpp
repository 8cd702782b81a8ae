#include <foundation/io/errors.h>
#include <foundation/io/text/indented/output_stream.h>
#include <foundation/io/text/output_stream.h>
#include <foundation/io/text/write_range.h>

#include <win/text.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

using io::text::output_stream;
using krx::platform::to_utf8;

namespace {

using stream = output_stream<WCHAR>;

// The requested and available counts of the overflow that f throws, or {0, 0} when it throws none.
template <class F>
std::pair<std::uint32_t, std::uint32_t> overflow_of(F f) {
    try {
        f();
    } catch (const io::overflow& e) {
        return {e.requested, e.available};
    }
    ADD_FAILURE() << "no io::overflow";
    return {0, 0};
}

TEST(output_stream, a_write_fits_only_beside_the_terminator) {
    WCHAR buffer[6] = u"#####";
    stream out(5, buffer);
    EXPECT_EQ(buffer[0], 0);
    out.write(u"abcd", 4);
    EXPECT_EQ(to_utf8(buffer), "abcd");

    stream again(5, buffer);
    auto failure = overflow_of([&] { again.write("abcde", 5); });
    EXPECT_EQ(failure, std::make_pair(5u, 4u));
    EXPECT_EQ(buffer[0], 0) << "nothing of a failed write is stored";
    EXPECT_EQ(buffer[1], u'b');

    again << "ab";
    EXPECT_EQ(overflow_of([&] { again << u"cde"; }), std::make_pair(3u, 2u));
    again << "" << u"" << static_cast<const char*>(nullptr);
    again.write(u"cd", 2);
    EXPECT_EQ(again.text(), u"abcd");
    EXPECT_EQ(again.cursor(), buffer + 4);
    EXPECT_EQ(overflow_of([&] { again << 'x'; }), std::make_pair(1u, 0u));
    EXPECT_EQ(to_utf8(buffer), "abcd");
}

TEST(output_stream, narrow_text_is_read_in_the_ansi_code_page) {
    WCHAR buffer[32];
    stream out(buffer);
    out << "caf\xE9 " << '\x80';
    out.write("a\0b", 3); // every byte counts, zeros included
    EXPECT_EQ(std::u16string(buffer, 9), std::u16string(u"caf\u00E9 \u20ACa\0b", 9));
    EXPECT_EQ(out.cursor() - out.begin(), 9);
}

template <class T, int R, int W>
std::string text_of(typename integer<T, R, W>::value_type value) {
    WCHAR buffer[64];
    stream out(buffer);
    out << integer<T, R, W>{value};
    return to_utf8(buffer);
}

TEST(output_stream, integers) {
    struct {
        std::string written;
        const char* expected;
    } cases[] = {
        {text_of<unsigned long, 16, 0>(31), "1F"},
        {text_of<unsigned long, 16, 0>(0), "0"},
        {text_of<unsigned long, 16, 0>(0xFFFFFFFF), "FFFFFFFF"},
        {text_of<unsigned char, 16, 2>(10), "0A"},
        {text_of<unsigned char, 16, 2>(0), "00"},
        {text_of<unsigned char, 16, 2>(255), "FF"},
        {text_of<char, 10, 0>(-128), "-128"},
        {text_of<char, 10, 0>(127), "127"},
        {text_of<char, 10, 0>(0), "0"},
        {text_of<unsigned char, 10, 0>(255), "255"},
        {text_of<unsigned short, 10, 0>(65535), "65535"},
        {text_of<int, 10, 0>(-2147483647 - 1), "-2147483648"},
        {text_of<int, 10, 0>(-5), "-5"},
        {text_of<unsigned long, 10, 0>(4294967295u), "4294967295"},
        {text_of<int, 10, 4>(-7), "-0007"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.written, c.expected);
}

TEST(output_stream, an_integer_that_does_not_fit_keeps_what_fitted) {
    WCHAR buffer[4];
    stream out(buffer);
    out << "a";
    EXPECT_EQ(overflow_of([&] { out << integer<int>{-123}; }), std::make_pair(1u, 0u));
    EXPECT_EQ(to_utf8(buffer), "a-1");
}

TEST(output_stream, dotted_quad_starts_with_the_highest_byte) {
    WCHAR buffer[16];
    stream out(buffer);
    io::text::write_dotted_quad(out, 0x0A000102);
    EXPECT_EQ(to_utf8(buffer), "10.0.1.2");
    stream full(buffer);
    io::text::write_dotted_quad(full, 0xFFFFFFFF);
    EXPECT_EQ(to_utf8(buffer), "255.255.255.255");
}

TEST(write_range, cuts_every_write_at_the_room_left) {
    struct step {
        enum { narrow, wide, character, number } kind;
        const char* text;
        std::uint32_t value;
    };
    struct {
        std::size_t size;
        std::vector<step> steps;
        const char* expected;
    } cases[] = {
        {1, {{step::narrow, "abcdef", 0}}, ""},
        {4, {{step::narrow, "abcdef", 0}}, "abc"},
        {7, {{step::narrow, "abcdef", 0}}, "abcdef"},
        {5, {{step::narrow, "ab", 0}, {step::wide, "cdef", 0}}, "abcd"},
        {4, {{step::narrow, "abc", 0}, {step::character, "x", 0}, {step::narrow, "d", 0}}, "abc"},
        {13,
         {{step::number, nullptr, 0}, {step::character, ",", 0}, {step::number, nullptr, 4294967295u}},
         "0,4294967295"},
        {5, {{step::number, nullptr, 4294967295u}}, "4294"},
        {2, {{step::narrow, "", 0}, {step::narrow, "\xE9", 0}}, "\xC3\xA9"},
    };
    for (const auto& c : cases) {
        std::vector<WCHAR> buffer(c.size + 1, u'#');
        io::text::write_range out(buffer.data(), c.size);
        for (const auto& s : c.steps) {
            switch (s.kind) {
            case step::narrow:
                out.write(s.text);
                break;
            case step::wide: {
                std::u16string wide = krx::platform::to_utf16(s.text);
                out.write(wide.data(), wide.size());
                break;
            }
            case step::character:
                out.write(s.text[0]);
                break;
            case step::number:
                out.write(s.value);
                break;
            }
        }
        EXPECT_EQ(to_utf8(buffer.data()), c.expected) << "size " << c.size;
        EXPECT_EQ(buffer[c.size], u'#') << "size " << c.size;
        EXPECT_EQ(out.cursor(), buffer.data() + std::char_traits<char16_t>::length(buffer.data()));
    }
}

TEST(write_range, size_zero_touches_nothing) {
    WCHAR c = u'#';
    io::text::write_range out(&c, 0);
    out.write("abc");
    out.write(42u);
    EXPECT_EQ(c, u'#');
}

TEST(indented_output_stream, indents_each_line_when_its_first_character_is_written) {
    using indented = io::text::indented::output_stream<WCHAR, 32, stream>;
    struct write {
        int indent; // set before the write
        const char* text;
    };
    struct {
        const char* name;
        std::vector<write> writes;
        const char* expected;
    } cases[] = {
        {"a line feed inside", {{4, "a\nb"}}, "    a\n    b"},
        {"no indent", {{0, "a\nb\n"}}, "a\nb\n"},
        {"a final line feed leaves the indentation pending", {{2, "a\n"}, {3, "b"}}, "  a\n   b"},
        {"the indent of a line is the one in force at its first character",
         {{1, "a"}, {5, "b\nc"}},
         " ab\n     c"},
        {"an empty write indents nothing", {{2, ""}, {0, "x"}}, "x"},
        {"empty lines are indented too", {{1, "\n\n"}}, " \n \n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WCHAR buffer[64];
        indented out(buffer);
        EXPECT_TRUE(out.at_line_start());
        for (const auto& w : c.writes) {
            out.set_indent(w.indent);
            out.write(w.text, std::char_traits<char>::length(w.text));
        }
        EXPECT_EQ(to_utf8(buffer), c.expected);
    }

    // Wide text follows the same rule.
    WCHAR buffer[16];
    indented out(buffer);
    out.set_indent(1);
    out.write(u"a\nb", 3);
    EXPECT_EQ(to_utf8(buffer), " a\n b");
}

TEST(indented_output_stream, overflow_in_the_indentation_is_a_one_character_write) {
    using indented = io::text::indented::output_stream<WCHAR, 32, stream>;
    WCHAR buffer[4];
    indented out(buffer);
    out.set_indent(5);
    EXPECT_EQ(overflow_of([&] { out.write("a", 1); }), std::make_pair(1u, 0u));
    EXPECT_EQ(to_utf8(buffer), "   ");
}

} // namespace
