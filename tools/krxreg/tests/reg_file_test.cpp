#include "reg_file.h"

#include <win/text.h>

#include <gtest/gtest.h>

#include <random>

using namespace krx::krxreg;

namespace {

using bytes = std::vector<BYTE>;

std::string file(const std::string& body) {
    return std::string(reg_header) + "\n" + body;
}

bytes utf16(std::u16string_view text, bool terminator = true) {
    bytes out;
    for (char16_t c : text) {
        out.push_back(static_cast<BYTE>(c & 0xFF));
        out.push_back(static_cast<BYTE>(c >> 8));
    }
    if (terminator)
        out.insert(out.end(), {0, 0});
    return out;
}

std::string key_text(const reg_key& key) {
    return krx::platform::to_utf8(key.full_name());
}

} // namespace

TEST(reg_file_parse, value_forms_give_their_exact_bytes) {
    struct case_t {
        const char* value_line;
        const char* name;
        DWORD type;
        bytes data;
    };
    const case_t cases[] = {
        {R"("s"="a\\b\"c")", "s", REG_SZ, utf16(u"a\\b\"c")},
        {R"(@="x")", "", REG_SZ, utf16(u"x")},
        {R"("empty"="")", "empty", REG_SZ, {0, 0}},
        {R"("a \"q\" \\ b"="")", "a \"q\" \\ b", REG_SZ, {0, 0}},
        {"\"\xC3\xBC\xE2\x82\xAC\xF0\x9D\x84\x9E\"=\"\xC3\xBC\"", "\xC3\xBC\xE2\x82\xAC\xF0\x9D\x84\x9E",
         REG_SZ, utf16(u"\u00FC")},
        {R"("spaced" = "v")", "spaced", REG_SZ, utf16(u"v")},
        {R"("d"=dword:0000002A)", "d", REG_DWORD, {0x2a, 0, 0, 0}},
        {R"("d"=dword:fffe0102)", "d", REG_DWORD, {0x02, 0x01, 0xfe, 0xff}},
        {R"("b"=hex:01,ff,00)", "b", REG_BINARY, {0x01, 0xff, 0x00}},
        {R"("b"=hex: 01 , FF )", "b", REG_BINARY, {0x01, 0xff}},
        {R"("b"=hex:)", "b", REG_BINARY, {}},
        {R"("n"=hex(0):)", "n", REG_NONE, {}},
        {R"("x"=hex(2):25,00,41,00,25,00,00,00)", "x", REG_EXPAND_SZ, utf16(u"%A%")},
        {R"("m"=hex(7):61,00,00,00,62,00,00,00,00,00)",
         "m",
         REG_MULTI_SZ,
         {0x61, 0, 0, 0, 0x62, 0, 0, 0, 0, 0}},
        {R"("q"=hex(b):01,00,00,00,00,00,00,80)", "q", REG_QWORD, {1, 0, 0, 0, 0, 0, 0, 0x80}},
        {R"("odd"=hex(1):41,00,42)", "odd", REG_SZ, {0x41, 0, 0x42}},
        {R"("t"=hex(FFFF0001):7f)", "t", 0xFFFF0001, {0x7f}},
        {"\"c\"=hex:01,02,\\\n   03,\\\n\t04", "c", REG_BINARY, {1, 2, 3, 4}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value_line);
        reg_parse_result r =
            parse_reg(file("[HKEY_LOCAL_MACHINE\\Software\\A]\n" + std::string(c.value_line) + "\n"));
        ASSERT_FALSE(r.error) << r.error->message;
        ASSERT_EQ(r.operations.size(), 2u);
        const reg_operation& op = r.operations[1];
        EXPECT_EQ(op.action, reg_action::set_value);
        EXPECT_EQ(op.line, 3u);
        EXPECT_EQ(key_text(op.key), "HKEY_LOCAL_MACHINE\\Software\\A");
        EXPECT_EQ(krx::platform::to_utf8(op.name), c.name);
        EXPECT_EQ(op.type, c.type);
        EXPECT_EQ(op.data, c.data);
    }
}

TEST(reg_file_parse, keys_deletions_comments_and_line_numbers) {
    reg_parse_result r = parse_reg(file("; a comment\n"
                                        "\n"
                                        "[HKEY_LOCAL_MACHINE\\Software\\A]\n"
                                        "  ; indented comment\n"
                                        "\"gone\"=-\n"
                                        "[-HKEY_CURRENT_USER\\X\\Y]\n"
                                        "[hkey_classes_root\\.txt]\n"
                                        "[HKEY_USERS]\n"
                                        "@=-\n"));
    ASSERT_FALSE(r.error) << r.error->message;
    struct expected {
        reg_action action;
        size_t line;
        HKEY root;
        std::u16string path;
    };
    const expected want[] = {
        {reg_action::create_key, 4, HKEY_LOCAL_MACHINE, u"Software\\A"},
        {reg_action::delete_value, 6, HKEY_LOCAL_MACHINE, u"Software\\A"},
        {reg_action::delete_key, 7, HKEY_CURRENT_USER, u"X\\Y"},
        {reg_action::create_key, 8, HKEY_CLASSES_ROOT, u".txt"},
        {reg_action::create_key, 9, HKEY_USERS, u""},
        {reg_action::delete_value, 10, HKEY_USERS, u""},
    };
    ASSERT_EQ(r.operations.size(), std::size(want));
    for (size_t i = 0; i < std::size(want); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(r.operations[i].action, want[i].action);
        EXPECT_EQ(r.operations[i].line, want[i].line);
        EXPECT_EQ(r.operations[i].key.root, want[i].root);
        EXPECT_EQ(r.operations[i].key.path, want[i].path);
    }
    EXPECT_EQ(r.operations[1].name, u"gone");
    EXPECT_EQ(r.operations[5].name, u"");
}

TEST(reg_file_parse, encodings_and_line_ends_read_the_same) {
    const std::string body = "[HKEY_CURRENT_USER\\Gr\xC3\xBC\xC3\x9F\xF0\x9D\x84\x9E]\n"
                             "\"k\"=\"\xE2\x82\xAC\"\n"
                             "\"h\"=hex:01,\\\n  02\n";
    auto to_crlf = [](const std::string& s) {
        std::string out;
        for (char c : s) {
            if (c == '\n')
                out += '\r';
            out += c;
        }
        return out;
    };
    auto to_utf16le = [](const std::string& s) {
        std::string out = "\xFF\xFE";
        for (char16_t c : krx::platform::to_utf16(s)) {
            out += static_cast<char>(c & 0xFF);
            out += static_cast<char>(c >> 8);
        }
        return out;
    };
    const std::string plain = file(body);
    const std::string variants[] = {plain, "\xEF\xBB\xBF" + plain, to_crlf(plain), to_utf16le(plain),
                                    to_utf16le(to_crlf(plain))};
    reg_parse_result want = parse_reg(plain);
    ASSERT_FALSE(want.error);
    ASSERT_EQ(want.operations.size(), 3u);
    EXPECT_EQ(want.operations[0].key.path, u"Gr\u00FC\u00DF\U0001D11E");
    EXPECT_EQ(want.operations[1].data, utf16(u"\u20AC"));
    for (const auto& v : variants) {
        reg_parse_result r = parse_reg(v);
        ASSERT_FALSE(r.error) << r.error->message;
        ASSERT_EQ(r.operations.size(), want.operations.size());
        for (size_t i = 0; i < r.operations.size(); ++i) {
            EXPECT_EQ(r.operations[i].line, want.operations[i].line);
            EXPECT_EQ(r.operations[i].key.path, want.operations[i].key.path);
            EXPECT_EQ(r.operations[i].name, want.operations[i].name);
            EXPECT_EQ(r.operations[i].data, want.operations[i].data);
        }
    }
}

TEST(reg_file_parse, malformed_files_name_the_line_and_give_no_operations) {
    struct case_t {
        std::string text;
        size_t line;
        const char* message_part;
    };
    const std::string key = "[HKEY_LOCAL_MACHINE\\A]\n";
    const case_t cases[] = {
        {"", 1, "does not start with"},
        {"REGEDIT4\n[HKEY_LOCAL_MACHINE\\A]\n", 1, "does not start with"},
        {"\n" + file(key), 1, "does not start with"},
        {file("[HKEY_NOWHERE\\A]\n"), 2, "unknown root key 'HKEY_NOWHERE'"},
        {file("[HKLM\\A]\n"), 2, "unknown root key 'HKLM'"},
        {file("[HKEY_LOCAL_MACHINE\\A\n"), 2, "key line"},
        {file("[HKEY_LOCAL_MACHINE\\A\\\\B]\n"), 2, "empty key name"},
        {file("[HKEY_LOCAL_MACHINE\\A\\]\n"), 2, "empty key name"},
        {file("[-HKEY_LOCAL_MACHINE]\n"), 2, "root key cannot be deleted"},
        {file("\"a\"=\"b\"\n"), 2, "before the first key"},
        {file("[-HKEY_LOCAL_MACHINE\\A]\n\"a\"=\"b\"\n"), 3, "under a deleted key"},
        {file(key + "\"a\"=dword:123\n"), 3, "exactly 8 hex digits"},
        {file(key + "\"a\"=dword:000000012\n"), 3, "exactly 8 hex digits"},
        {file(key + "\"a\"=dword:0000000g\n"), 3, "exactly 8 hex digits"},
        {file(key + "\"a\"=hex:0g\n"), 3, "bad hex byte '0g'"},
        {file(key + "\"a\"=hex:1,02\n"), 3, "bad hex byte '1'"},
        {file(key + "\"a\"=hex:01,,02\n"), 3, "bad hex byte ''"},
        {file(key + "\"a\"=hex:01,02,\n"), 3, "bad hex byte ''"},
        {file(key + "\"a\"=hex:0102\n"), 3, "bad hex byte '0102'"},
        {file(key + "\"a\"=hex(x):01\n"), 3, "bad value type"},
        {file(key + "\"a\"=hex(1)01\n"), 3, "bad value type"},
        {file(key + "\"a\"=hex():01\n"), 3, "bad value type"},
        {file(key + "\"a\"=hex(100000000):01\n"), 3, "bad value type"},
        {file(key + "\"a\"=\"unterminated\n"), 3, "unterminated string"},
        {file(key + "\"a\"=\"x\\n\"\n"), 3, "unknown escape '\\n'"},
        {file(key + "\"a\"=\"x\" y\n"), 3, "after the string"},
        {file(key + "\"a\n"), 3, "unterminated string"},
        {file(key + "\"a\"\n"), 3, "'=' expected"},
        {file(key + "@\"x\"\n"), 3, "'=' expected"},
        {file(key + "\"a\"=word:1\n"), 3, "unrecognised value data"},
        {file(key + "\"a\"=\n"), 3, "unrecognised value data"},
        {file(key + "garbage\n"), 3, "unrecognised line"},
        {file(key + "\"a\"=hex:01,\\"), 3, "past the end of the file"},
        {file(key + "\"a\"=hex:01,\\\n  02,\\\n  zz\n\"b\"=\"c\"\n"), 5, "bad hex byte 'zz'"},
        {file(key + "\"a\"=hex:01,\\\n\n\"b\"=\"c\"\n"), 4, "bad hex byte ''"},
        {file(key + "\"ok\"=\"\xC3\xBC\"\n\"bad\"=\"\xC3\x28\"\n"), 4, "not valid UTF-8"},
        {std::string("\xFF\xFE", 2) + std::string("W\0x\0\n\0y", 7), 2, "half a character"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        reg_parse_result r = parse_reg(c.text);
        ASSERT_TRUE(r.error);
        EXPECT_EQ(r.error->line, c.line);
        EXPECT_NE(r.error->message.find(c.message_part), std::string::npos) << r.error->message;
        EXPECT_TRUE(r.operations.empty());
    }
}

TEST(reg_file_write, values_take_their_canonical_form) {
    struct case_t {
        reg_value value;
        const char* text;
    };
    const case_t cases[] = {
        {{u"s", REG_SZ, utf16(u"a\"b\\c")}, R"("s"="a\"b\\c")"},
        {{u"", REG_SZ, utf16(u"")}, R"(@="")"},
        {{u"q\"\\", REG_SZ, utf16(u"\u00FC")}, "\"q\\\"\\\\\"=\"\xC3\xBC\""},
        {{u"noterm", REG_SZ, utf16(u"ab", false)}, R"("noterm"=hex(1):61,00,62,00)"},
        {{u"nul", REG_SZ, utf16(std::u16string(u"a\0b", 3))}, R"("nul"=hex(1):61,00,00,00,62,00,00,00)"},
        {{u"lf", REG_SZ, utf16(u"a\n")}, R"("lf"=hex(1):61,00,0a,00,00,00)"},
        {{u"lone", REG_SZ, utf16(u"\xD800")}, R"("lone"=hex(1):00,d8,00,00)"},
        {{u"odd", REG_SZ, {0x41, 0, 0}}, R"("odd"=hex(1):41,00,00)"},
        {{u"none", REG_SZ, {}}, R"("none"=hex(1):)"},
        {{u"d", REG_DWORD, {0x2a, 0, 0, 0xf0}}, R"("d"=dword:f000002a)"},
        {{u"d3", REG_DWORD, {1, 2, 3}}, R"("d3"=hex(4):01,02,03)"},
        {{u"b", REG_BINARY, {0, 0xab}}, R"("b"=hex:00,ab)"},
        {{u"b0", REG_BINARY, {}}, R"("b0"=hex:)"},
        {{u"n", REG_NONE, {}}, R"("n"=hex(0):)"},
        {{u"x", REG_EXPAND_SZ, utf16(u"%A%")}, R"("x"=hex(2):25,00,41,00,25,00,00,00)"},
        {{u"q", REG_QWORD, {1, 2, 3, 4, 5, 6, 7, 8}}, R"("q"=hex(b):01,02,03,04,05,06,07,08)"},
        {{u"t", 0x1234abcd, {0xff}}, R"("t"=hex(1234abcd):ff)"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(format_reg_value(c.value), std::string(c.text) + "\n");
    }
    EXPECT_EQ(format_reg_key({HKEY_CURRENT_USER, u"A\\B"}, {{u"a", REG_DWORD, {1, 0, 0, 0}}}),
              "[HKEY_CURRENT_USER\\A\\B]\n\"a\"=dword:00000001\n\n");
    EXPECT_EQ(format_reg_key({HKEY_USERS, u""}, {}), "[HKEY_USERS]\n\n");
}

// Long hex lists wrap with a trailing backslash and a two-space indent, every line within 80 columns
// and no line broken earlier than it must be.
TEST(reg_file_write, hex_lists_wrap_within_80_columns) {
    for (std::u16string name : {u"b", u"a-longer-value-name", u"\u00FC\u00FC\u00FC\u00FC\u00FC"}) {
        for (size_t size = 0; size <= 120; ++size) {
            reg_value value{name, REG_BINARY, {}};
            for (size_t i = 0; i < size; ++i)
                value.data.push_back(static_cast<BYTE>(i * 37));
            std::string text = format_reg_value(value);
            std::vector<std::string> lines;
            for (size_t start = 0; start < text.size();) {
                size_t end = text.find('\n', start);
                lines.push_back(text.substr(start, end - start));
                start = end + 1;
            }
            for (size_t i = 0; i < lines.size(); ++i) {
                SCOPED_TRACE(lines[i]);
                size_t cols = krx::platform::to_utf16(lines[i]).size();
                EXPECT_LE(cols, 80u);
                if (i > 0) {
                    EXPECT_EQ(lines[i].substr(0, 2), "  ");
                }
                if (i + 1 < lines.size()) {
                    EXPECT_EQ(lines[i].back(), '\\');
                    EXPECT_GE(cols, 78u);
                } else {
                    EXPECT_NE(lines[i].back(), '\\');
                }
            }
            reg_parse_result r = parse_reg(file("[HKEY_USERS\\K]\n" + text));
            ASSERT_FALSE(r.error) << r.error->message;
            EXPECT_EQ(r.operations.back().data, value.data);
        }
    }
}

// Writing any value and reading it back gives the same name, type and bytes.
TEST(reg_file_round_trip, written_values_parse_back_exactly) {
    std::mt19937 gen(20240611);
    std::vector<reg_value> values = {
        {u"", REG_SZ, utf16(u"default")},
        {u"quote\"back\\slash", REG_SZ, utf16(u"C:\\Program Files\\\"x\"")},
        {u"\u00FC\u20AC\U0001D11E", REG_SZ, utf16(u"\U0001D11E")},
        {u"crlf", REG_SZ, utf16(u"a\r\nb")},
        {u"lone", REG_SZ, utf16(u"\xDC00x")},
        {u"notext", REG_SZ, {0xff}},
        {u"ex", REG_EXPAND_SZ, utf16(u"%PATH%")},
        {u"multi", REG_MULTI_SZ, utf16(std::u16string(u"a\0bc\0", 5))},
        {u"dw", REG_DWORD, {0xff, 0xff, 0xff, 0xff}},
        {u"dw5", REG_DWORD, {1, 2, 3, 4, 5}},
        {u"none", REG_NONE, {}},
        {u"big", 0xFFFFFFFF, {1}},
    };
    for (int i = 0; i < 40; ++i) {
        reg_value v{
            u"random" + krx::platform::to_utf16(std::to_string(i)), static_cast<DWORD>(gen() % 12), {}};
        size_t size = gen() % 300;
        for (size_t k = 0; k < size; ++k)
            v.data.push_back(static_cast<BYTE>(gen()));
        values.push_back(std::move(v));
    }
    std::string text = format_reg_header() + format_reg_key({HKEY_LOCAL_MACHINE, u"Software\\R"}, values);
    reg_parse_result r = parse_reg(text);
    ASSERT_FALSE(r.error) << r.error->line << ": " << r.error->message;
    ASSERT_EQ(r.operations.size(), values.size() + 1);
    for (size_t i = 0; i < values.size(); ++i) {
        SCOPED_TRACE(krx::platform::to_utf8(values[i].name));
        const reg_operation& op = r.operations[i + 1];
        EXPECT_EQ(op.action, reg_action::set_value);
        EXPECT_EQ(op.name, values[i].name);
        EXPECT_EQ(op.type, values[i].type);
        EXPECT_EQ(op.data, values[i].data);
    }
}

// A file in canonical form parses and writes back to the same text.
TEST(reg_file_round_trip, canonical_file_writes_back_unchanged) {
    const std::string canonical =
        "Windows Registry Editor Version 5.00\n"
        "\n"
        "[HKEY_LOCAL_MACHINE\\Software\\Tarnwick]\n"
        "@=\"top\"\n"
        "\"Path\"=\"C:\\\\KRX \\\"3\\\"\"\n"
        "\"EnterpriseNumber\"=dword:00007ed9\n"
        "\n"
        "[HKEY_LOCAL_MACHINE\\Software\\Tarnwick\\Empty]\n"
        "\n"
        "[HKEY_LOCAL_MACHINE\\Software\\Tarnwick\\Types]\n"
        "\"None\"=hex(0):\n"
        "\"Expand\"=hex(2):25,00,41,00,25,00,00,00\n"
        "\"Binary\"=hex:00,01,02,03,04,05,06,07,08,09,0a,0b,0c,0d,0e,0f,10,11,12,13,14,15,\\\n"
        "  16,17,18,19,1a,1b,1c,1d,1e,1f,20,21,22,23,24,25,26,27,28,29,2a,2b,2c,2d,2e,\\\n"
        "  2f,30,31\n"
        "\"Multi\"=hex(7):61,00,00,00,62,00,00,00,00,00\n"
        "\"Qword\"=hex(b):01,00,00,00,00,00,00,00\n"
        "\"Raw\"=hex(1):41,00\n"
        "\"Short\"=hex(4):01,02\n"
        "\"\xC3\xBC\"=\"\xE2\x82\xAC\"\n"
        "\n"
        "[HKEY_CURRENT_USER\\Software\\Other]\n"
        "\"x\"=hex:\n"
        "\n";
    reg_parse_result r = parse_reg(canonical);
    ASSERT_FALSE(r.error) << r.error->line << ": " << r.error->message;
    std::string written = format_reg_header();
    for (size_t i = 0; i < r.operations.size();) {
        ASSERT_EQ(r.operations[i].action, reg_action::create_key);
        std::vector<reg_value> values;
        size_t k = i + 1;
        for (; k < r.operations.size() && r.operations[k].action == reg_action::set_value; ++k)
            values.push_back({r.operations[k].name, r.operations[k].type, r.operations[k].data});
        written += format_reg_key(r.operations[i].key, values);
        i = k;
    }
    EXPECT_EQ(written, canonical);
}

TEST(reg_file_keys, command_line_key_names) {
    struct case_t {
        const char* text;
        bool allow_short;
        HKEY root; // null when refused
        std::u16string path;
    };
    const case_t cases[] = {
        {"HKLM\\Software\\X", true, HKEY_LOCAL_MACHINE, u"Software\\X"},
        {"hkcu", true, HKEY_CURRENT_USER, u""},
        {"HKCR\\.txt", true, HKEY_CLASSES_ROOT, u".txt"},
        {"HKU\\S-1-22-1-0", true, HKEY_USERS, u"S-1-22-1-0"},
        {"HKEY_USERS\\A", true, HKEY_USERS, u"A"},
        {"HKLM\\A", false, nullptr, u""},
        {"HKEY_LOCAL_MACHINEX\\A", true, nullptr, u""},
        {"HKLM\\A\\", true, nullptr, u""},
        {"\\A", true, nullptr, u""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        std::string why;
        auto key = parse_key_name(krx::platform::to_utf16(c.text), c.allow_short, &why);
        if (!c.root) {
            EXPECT_FALSE(key);
            EXPECT_FALSE(why.empty());
            continue;
        }
        ASSERT_TRUE(key) << why;
        EXPECT_EQ(key->root, c.root);
        EXPECT_EQ(key->path, c.path);
    }
}
