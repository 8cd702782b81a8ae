/*
 * Pins how text moves between bytes and 16-bit units, for code page 1252 and UTF-8, and how the
 * lstr helpers and case folding treat wide strings. The conversion tests cover the mapped values,
 * the sizes returned and the handling of ill-formed input, which is an error under a strict flag
 * and a replacement character without it. A failed conversion returns 0 and leaves its reason in
 * GetLastError, so the last error is cleared before each call whose code is checked.
 */
#include <win/error.h>
#include <win/text.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

using krx::platform::to_utf8;

// Ill-formed units come out as U+FFFD, so texts with a lone surrogate can be traced too.
std::string narrow(std::u16string_view s) {
    return to_utf8(s);
}

TEST(code_page_1252, every_byte_has_its_character_and_comes_back) {
    struct row {
        unsigned char byte;
        char16_t wide;
    };
    // Bytes 0x80 to 0x9F are where the page departs from Latin-1, as with 0x80 for the euro sign.
    // Positions without a character, such as 0x81 and 0x8D, map to the control code of the same
    // value and pass even with MB_ERR_INVALID_CHARS.
    const row rows[] = {
        {0x41, u'A'},   {0x80, 0x20AC}, {0x81, 0x0081}, {0x8A, 0x0160}, {0x8D, 0x008D},
        {0x8F, 0x008F}, {0x90, 0x0090}, {0x99, 0x2122}, {0x9D, 0x009D}, {0x9F, 0x0178},
        {0xA0, 0x00A0}, {0xE9, 0x00E9}, {0xFF, 0x00FF}, {0x00, 0x0000},
    };
    // The four page values must all behave as 1252.
    for (UINT page : {CP_ACP, CP_OEMCP, CP_THREAD_ACP, CP_1252}) {
        for (const auto& r : rows) {
            SCOPED_TRACE(testing::Message() << page << " byte " << int(r.byte));
            char in = static_cast<char>(r.byte);
            WCHAR wide = 0;
            // An explicit length of 1 makes the zero byte ordinary data, not a terminator.
            ASSERT_EQ(MultiByteToWideChar(page, MB_ERR_INVALID_CHARS, &in, 1, &wide, 1), 1);
            EXPECT_EQ(wide, r.wide);
        }
    }
    for (int b = 0; b < 256; ++b) {
        SCOPED_TRACE(b);
        char in = static_cast<char>(b), back = 0;
        WCHAR wide = 0;
        // Starts as TRUE so that the FALSE checked below must have been written by the call.
        BOOL used = TRUE;
        ASSERT_EQ(MultiByteToWideChar(CP_ACP, 0, &in, 1, &wide, 1), 1);
        ASSERT_EQ(WideCharToMultiByte(CP_ACP, 0, &wide, 1, &back, 1, nullptr, &used), 1);
        EXPECT_EQ(back, in);
        EXPECT_FALSE(used);
    }
}

TEST(code_page_1252, unmappable_characters_take_the_default) {
    struct row {
        std::u16string_view in;
        // Null selects the default '?'.
        const char* default_char;
        std::string_view want;
        bool used;
    };
    const row rows[] = {
        {u"plain \u00E9\u20AC", nullptr, "plain \xE9\x80", false},
        {u"\u0100x", nullptr, "?x", true},
        {u"\u0080", nullptr, "?", true},         // a C1 control the code page gives to 0x80's euro
        {u"a\U0001F600b", nullptr, "a?b", true}, // one character, one default
        {u"\u4E2D", "#*", "#", true},            // the default character's first byte
        {u"\xD800", nullptr, "?", true},         // a lone surrogate
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(narrow(r.in));
        char out[16] = {};
        // 7 is neither TRUE nor FALSE, so either result proves that the flag was written.
        BOOL used = 7;
        int n = WideCharToMultiByte(CP_ACP, 0, r.in.data(), static_cast<int>(r.in.size()), out, sizeof(out),
                                    r.default_char, &used);
        EXPECT_EQ(std::string_view(out, static_cast<size_t>(n)), r.want);
        EXPECT_EQ(used, r.used ? TRUE : FALSE);
        // to_ansi has no parameter for a default character, so the row that sets one is left out.
        if (!r.default_char) {
            EXPECT_EQ(krx::platform::to_ansi(r.in), r.want);
        }
    }
    EXPECT_EQ(narrow(krx::platform::from_ansi("\x80\x81 \xFF")), "\u20AC\u0081 \u00FF");
}

TEST(conversion, lengths_sizes_and_short_buffers) {
    // -1 counts the terminator; a size of 0 asks for the size; an exact buffer fits, one less does not.
    for (UINT page : {CP_ACP, CP_UTF8}) {
        SCOPED_TRACE(page);
        EXPECT_EQ(MultiByteToWideChar(page, 0, "abc", -1, nullptr, 0), 4);
        // An explicit length converts just those two bytes and adds no terminator to the count.
        EXPECT_EQ(MultiByteToWideChar(page, 0, "abc", 2, nullptr, 0), 2);
        WCHAR wide[4] = {u'#', u'#', u'#', u'#'};
        EXPECT_EQ(MultiByteToWideChar(page, 0, "abc", -1, wide, 4), 4);
        // Building the view from a bare pointer also relies on the terminator having been
        // converted.
        EXPECT_EQ(std::u16string_view(wide), u"abc");
        SetLastError(0);
        EXPECT_EQ(MultiByteToWideChar(page, 0, "abc", -1, wide, 3), 0);
        EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);

        EXPECT_EQ(WideCharToMultiByte(page, 0, u"abc", -1, nullptr, 0, nullptr, nullptr), 4);
        char bytes[4];
        EXPECT_EQ(WideCharToMultiByte(page, 0, u"abc", -1, bytes, 4, nullptr, nullptr), 4);
        EXPECT_STREQ(bytes, "abc");
        SetLastError(0);
        EXPECT_EQ(WideCharToMultiByte(page, 0, u"abc", -1, bytes, 3, nullptr, nullptr), 0);
        EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    }
    // UTF-8 sizes count code units on both sides.
    EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "\xF0\x9F\x98\x80", 4, nullptr, 0), 2);
    // One unit becomes three bytes here, while the four bytes above become two units, a surrogate
    // pair.
    EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, u"\u20AC", 1, nullptr, 0, nullptr, nullptr), 3);
}

TEST(conversion, utf8_both_ways) {
    // The characters take 1, 2, 3 and 4 bytes, ten in all, and 1 + 1 + 1 + 2 = 5 units in UTF-16.
    const std::string_view utf8 = "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80";
    const std::u16string_view utf16 = u"a\u00E9\u20AC\U0001F600";
    WCHAR wide[8];
    int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), static_cast<int>(utf8.size()),
                                wide, 8);
    EXPECT_EQ(std::u16string_view(wide, static_cast<size_t>(n)), utf16);
    char bytes[16];
    n = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, utf16.data(), static_cast<int>(utf16.size()),
                            bytes, 16, nullptr, nullptr);
    EXPECT_EQ(std::string_view(bytes, static_cast<size_t>(n)), utf8);
}

TEST(conversion, ill_formed_utf8) {
    const std::string_view inputs[] = {
        "\x80",             // a continuation byte alone
        "\xC0\xAF",         // overlong
        "\xE2\x82",         // cut short
        "\xED\xA0\x80",     // an encoded surrogate
        "\xF4\x90\x80\x80", // beyond U+10FFFF
        "\xFF",
    };
    for (auto in : inputs) {
        SCOPED_TRACE(testing::Message() << int(static_cast<unsigned char>(in[0])) << " len " << in.size());
        // The good character in front shows that strict mode fails the whole call, while the
        // lenient call keeps it and replaces what follows.
        std::string text = "x" + std::string(in);
        WCHAR wide[16];
        SetLastError(0);
        EXPECT_EQ(MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(),
                                      static_cast<int>(text.size()), wide, 16),
                  0);
        EXPECT_EQ(GetLastError(), ERROR_NO_UNICODE_TRANSLATION);
        int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide, 16);
        // How many U+FFFD stand for one bad sequence is left open, so at least one is required.
        // The assertion also guards the two reads below.
        ASSERT_GE(n, 2);
        EXPECT_EQ(wide[0], u'x');
        EXPECT_EQ(wide[1], 0xFFFD);
    }
}

TEST(conversion, lone_surrogates_to_utf8) {
    // A high surrogate at the end, a low one without its high, and a high one followed by a
    // letter. The last literal is split because b is a hexadecimal digit and would otherwise
    // become part of the escape.
    for (std::u16string_view in : {u"\xD800", u"a\xDC00",
                                   u"\xDBFF"
                                   u"b"}) {
        SCOPED_TRACE(in.size());
        char bytes[16];
        SetLastError(0);
        EXPECT_EQ(WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, in.data(), static_cast<int>(in.size()),
                                      bytes, 16, nullptr, nullptr),
                  0);
        EXPECT_EQ(GetLastError(), ERROR_NO_UNICODE_TRANSLATION);
        int n = WideCharToMultiByte(CP_UTF8, 0, in.data(), static_cast<int>(in.size()), bytes, 16, nullptr,
                                    nullptr);
        // EF BF BD is U+FFFD in UTF-8.
        EXPECT_NE(std::string_view(bytes, static_cast<size_t>(n)).find("\xEF\xBF\xBD"),
                  std::string_view::npos);
    }
    // The wrappers convert in the lenient way: ill-formed input gives a replacement character, not
    // a failure.
    EXPECT_EQ(krx::platform::to_utf8(u"a\xD800"), "a\xEF\xBF\xBD");
    EXPECT_EQ(krx::platform::to_utf16("a\xFF"), u"a\uFFFD");
}

TEST(conversion, rejected_arguments) {
    char bytes[8];
    WCHAR wide[8];
    BOOL used = FALSE;
    struct row {
        const char* what;
        // The call is stored and made later, after the last error is cleared. The lambdas refer to
        // the locals above, so the table must not outlive them.
        std::function<int()> call;
        DWORD error;
    };
    const row rows[] = {
        {"utf8 default char",
         [&] { return WideCharToMultiByte(CP_UTF8, 0, u"a", 1, bytes, 8, "?", nullptr); },
         ERROR_INVALID_PARAMETER},
        {"utf8 used flag", [&] { return WideCharToMultiByte(CP_UTF8, 0, u"a", 1, bytes, 8, nullptr, &used); },
         ERROR_INVALID_PARAMETER},
        {"zero length", [&] { return MultiByteToWideChar(CP_ACP, 0, "a", 0, wide, 8); },
         ERROR_INVALID_PARAMETER},
        {"null source", [&] { return MultiByteToWideChar(CP_ACP, 0, nullptr, -1, wide, 8); },
         ERROR_INVALID_PARAMETER},
        {"length below -1",
         [&] { return WideCharToMultiByte(CP_ACP, 0, u"a", -2, bytes, 8, nullptr, nullptr); },
         ERROR_INVALID_PARAMETER},
        {"null output with size", [&] { return MultiByteToWideChar(CP_UTF8, 0, "a", 1, nullptr, 8); },
         ERROR_INVALID_PARAMETER},
        {"unknown page", [&] { return MultiByteToWideChar(437, 0, "a", 1, wide, 8); },
         ERROR_INVALID_PARAMETER},
        {"strict flag on 1252",
         [&] {
             // The flag is valid for UTF-8 but refused for 1252, with an error code that differs
             // from that of a bad argument.
             return WideCharToMultiByte(CP_ACP, WC_ERR_INVALID_CHARS, u"a", 1, bytes, 8, nullptr, nullptr);
         },
         ERROR_INVALID_FLAGS},
        {"unknown flag", [&] { return MultiByteToWideChar(CP_UTF8, 0x100, "a", 1, wide, 8); },
         ERROR_INVALID_FLAGS},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        SetLastError(0);
        EXPECT_EQ(r.call(), 0);
        EXPECT_EQ(GetLastError(), r.error);
    }
}

TEST(wide_strings, lstr_helpers) {
    EXPECT_EQ(lstrlenW(nullptr), 0);
    EXPECT_EQ(lstrlenW(u""), 0);
    EXPECT_EQ(lstrlenW(u"abc"), 3);

    struct row {
        const WCHAR* a;
        const WCHAR* b;
        // The expected lstrcmpW(a, b), exactly -1, 0 or 1.
        int exact;
        int no_case;
    };
    // Exact comparison goes by code unit, so 'a' (0x61) sorts after 'A' (0x41). A null string
    // sorts before an empty one and equals another null.
    const row rows[] = {
        {u"abc", u"abc", 0, 0},
        {u"abc", u"ABC", 1, 0},
        {u"abc", u"abd", -1, -1},
        {u"ab", u"abc", -1, -1},
        {u"\u00E9t\u00E9", u"\u00C9T\u00C9", 1, 0},
        {u"\u0434\u0430", u"\u0414\u0410", 1, 0},
        {u"\uFFFF", u"a", 1, 1}, // code units compare unsigned
        {nullptr, u"", -1, -1},
        {nullptr, nullptr, 0, 0},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.a ? narrow(r.a) : "null");
        EXPECT_EQ(lstrcmpW(r.a, r.b), r.exact);
        // Swapping the arguments must turn the sign around, which covers the opposite order of
        // each row.
        EXPECT_EQ(lstrcmpW(r.b, r.a), -r.exact);
        EXPECT_EQ(lstrcmpiW(r.a, r.b), r.no_case);
    }

    WCHAR out[8];
    std::char_traits<char16_t>::assign(out, 8, u'#');
    EXPECT_EQ(lstrcpynW(out, u"abcdef", 4), out);
    // The size of 4 includes the null, so three letters are copied. The five-unit view also takes
    // in the '#' after the null, which must be untouched.
    EXPECT_EQ(std::u16string_view(out, 5), std::u16string_view(u"abc\0#", 5));
    EXPECT_EQ(narrow(lstrcpynW(out, u"ab", 8)), "ab");
    EXPECT_EQ(lstrcpynW(out, u"xyz", 1), out);
    EXPECT_EQ(out[0], u'\0');
    out[0] = u'#';
    // A size of 0 leaves no room even for the null: nothing is written, yet the result is still
    // the output pointer.
    EXPECT_EQ(lstrcpynW(out, u"xyz", 0), out);
    EXPECT_EQ(out[0], u'#');
    // A null source is reported by a null result.
    EXPECT_EQ(lstrcpynW(out, nullptr, 8), nullptr);
}

TEST(wide_strings, fold_case) {
    struct row {
        char16_t in;
        char16_t up;
    };
    // Folding goes to upper case, one unit for one unit, so sharp s (0x00DF), whose usual capital
    // form is two letters, stays as it is. Neighbouring pairs do not all run the same way: 0x0101
    // folds down to an even value, but 0x013A and 0x017E are even and fold to an odd one. The
    // final sigma 0x03C2 joins the ordinary capital 0x03A3, and 0x00FF leaves the Latin-1 range
    // for 0x0178.
    const row rows[] = {
        {u'a', u'A'},     {u'Z', u'Z'},     {u'1', u'1'},     {0x00E9, 0x00C9}, {0x00F7, 0x00F7},
        {0x00FF, 0x0178}, {0x0101, 0x0100}, {0x0131, u'I'},   {0x0130, 0x0130}, {0x013A, 0x0139},
        {0x017E, 0x017D}, {0x03C2, 0x03A3}, {0x03AC, 0x0386}, {0x03CE, 0x038F}, {0x0451, 0x0401},
        {0x044F, 0x042F}, {0x00DF, 0x00DF}, {0x4E2D, 0x4E2D},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(int(r.in));
        EXPECT_EQ(krx::platform::fold_case(r.in), r.up);
    }
    EXPECT_EQ(krx::platform::compare_no_case(u"Software\\Classes", u"SOFTWARE\\classes"), 0);
}

} // namespace
