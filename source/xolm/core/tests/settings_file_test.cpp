#include <xolm/core/qos_rule.h>
#include <xolm/core/settings_file.h>

#include "text_case.h"

#include <krx/testing/scratch.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

using tarnwick::node::settings_file;
using xolm_test::message_of;

namespace {

std::string raw(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void write_raw(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

template <class F>
std::string failure(F&& call) {
    try {
        call();
    } catch (const error& e) {
        return message_of(e);
    }
    return "";
}

} // namespace

TEST(settings_file, written_in_the_ansi_code_page_with_crlf) {
    krx::testing::scratch_dir dir;
    const std::string path = dir.path() + "/rules.txt";
    settings_file out;
    out.open(path, "w");
    out.put('a');
    out.put("\nb\n");
    out.put_wide(u"\u00e9\u20ac\u4e2d\n");
    out.close();
    EXPECT_EQ(raw(path), "a\r\nb\r\n\xe9\x80?\r\n");
}

TEST(settings_file, read_with_crlf_or_lf) {
    krx::testing::scratch_dir dir;
    const struct {
        std::string bytes;
        std::u16string text;
    } cases[] = {
        {"x\r\ny\nz", u"x\ny\nz"},
        {"x\r\r\n", u"x\r\n"},
        {"end\r", u"end\r"},
        {"\xe9\x80", u"\u00e9\u20ac"},
        {"", u""},
    };
    for (const auto& c : cases) {
        const std::string path = dir.path() + "/in.txt";
        write_raw(path, c.bytes);
        EXPECT_EQ(settings_file::read_all(path), c.text) << c.bytes;
    }
}

TEST(settings_file, failures_and_their_texts) {
    krx::testing::scratch_dir dir;
    const std::string path = dir.path() + "/f.txt";
    const std::string missing = dir.path() + "/none/f.txt";
    settings_file file;
    EXPECT_EQ(failure([&] { file.close(); }), "File not open!");
    EXPECT_EQ(failure([&] { file.put('x'); }), "File not open!");
    EXPECT_EQ(failure([&] { file.open(missing, "w"); }), "unable to open file!");
    EXPECT_EQ(failure([&] { file.open(missing, "r"); }), "unable to open file!");
    EXPECT_EQ(failure([&] { file.open(path, "a"); }), "unable to open file!");
    EXPECT_EQ(failure([&] { settings_file::read_all(missing); }), "unable to open file!");
    EXPECT_EQ(failure([&] { settings_file::read_all(dir.path()); }), "unable to open file!");
    file.open(path, "w");
    EXPECT_EQ(failure([&] { file.open(path, "w"); }), "file already open!");
    file.close();
    EXPECT_FALSE(file.is_open());
    if (std::filesystem::exists("/dev/full")) {
        settings_file full;
        full.open("/dev/full", "w");
        EXPECT_EQ(failure([&] { full.put(std::string(1 << 20, 'x')); }), "write failure!");
    }
}

// A rule written as the export writes it reads back the same, through the file.
TEST(settings_file, a_rule_through_the_file) {
    krx::testing::scratch_dir dir;
    const std::string path = dir.path() + "/rules.txt";
    const std::string line =
        "true, 10.0.0.0/8, 0/65535, 192.168.1.0/24, 5060/5061, RTP Voice, 3, 64Kbps/128Kbps, false, true";
    {
        settings_file out;
        out.open(path, "w");
        out.put_wide(krx::platform::to_utf16(line + "\n"));
    }
    const std::u16string text = settings_file::read_all(path);
    io::text::input in(text.data(), text.data() + text.size());
    const auto rule = io::text::read<tarnwick::node::qos_rule>(in);
    EXPECT_EQ(xolm_test::written(rule), line);
    EXPECT_EQ(in.peek(), u'\n');
}
