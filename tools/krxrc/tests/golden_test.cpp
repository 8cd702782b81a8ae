// krxrc's output for a script of every statement, against the golden file beside it, and its refusals of
// faulty scripts, each with the line and the reason.
#include "compiler.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

// KRX_RC_GOLDEN_DIR has to come from the build as a string literal. It names the directory with
// the sample script, its pictures and the expected outputs, so the tests don't depend on the
// working directory.
const std::filesystem::path golden = KRX_RC_GOLDEN_DIR;

// Binary mode keeps line ends as they are, so the comparisons below are byte for byte. A file that
// cannot be opened reads as an empty text, and a missing golden file therefore shows up as a
// difference and not as an error of its own.
std::string read(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Compiles first and touches the golden files after that, so a script that fails to compile can
// never overwrite them.
TEST(krxrc, a_script_of_every_statement_gives_the_golden_source) {
    krxrc::result r = krxrc::compile(read(golden / "sample.krc"), golden / "sample.krc");
    ASSERT_TRUE(r.ok) << r.error;
    const auto expected_source = golden / "sample_resources.cpp.expected";
    const auto expected_header = golden / "sample_resource_ids.h.expected";
    // Setting the variable to any value, even an empty one, rewrites the golden files in place.
    // GTEST_SKIP then leaves the test, so a rewriting run counts as skipped and not as a passed
    // comparison.
    if (std::getenv("KRXRC_UPDATE_GOLDEN")) {
        std::ofstream(expected_source, std::ios::binary | std::ios::trunc) << r.source;
        std::ofstream(expected_header, std::ios::binary | std::ios::trunc) << r.header;
        GTEST_SKIP() << "rewrote the golden files";
    }
    EXPECT_EQ(r.source, read(expected_source));
    EXPECT_EQ(r.header, read(expected_header));
    // The count is asserted because the lines below index the vector. The third input is covered
    // by the count alone.
    ASSERT_EQ(r.inputs.size(), 3u);
    EXPECT_EQ(r.inputs[0], golden / "server16.png");
    EXPECT_EQ(r.inputs[1], golden / "server32.png");
}

TEST(krxrc, faulty_scripts_are_refused_with_their_line_and_reason) {
    struct {
        const char* script;
        // The start of the expected message; what follows it may depend on the machine, as the
        // path after "cannot read " does.
        const char* error;
    } cases[] = {
        {"strin 1 \"x\"", "t.krc:1: unknown statement \"strin\""},
        {"string 1 x", "t.krc:1: expected a text in quotes, found \"x\""},
        {"string 1 \"open", "t.krc:1: a text has no closing quote"},
        {"string 1 \"a\\q\"", "t.krc:1: unknown escape \\q"},
        {"string 1 \"\xff\"", "t.krc:1: a text is not UTF-8"},
        {"string 1 \"\xed\xa0\x80\"", "t.krc:1: a text is not UTF-8"},
        {"string 70000 \"x\"", "t.krc:1: an id lies in 0..65535"},
        {"string 1 \"a\"\nstring 1 \"b\"", "t.krc:2: string 1 is given twice"},
        {"string IDS_X \"a\"", "t.krc:1: \"IDS_X\" is no number and no defined name"},
        {"define A 1\ndefine A 2", "t.krc:2: \"A\" is defined twice"},
        {"define 2A 1", "t.krc:1: \"2A\" is no name (letters, digits and _, not first a digit)"},
        {"define A-B 1", "t.krc:1: \"A-B\" is no name (letters, digits and _, not first a digit)"},
        {"string 1", "t.krc:1: string takes 2 values, not 1"},
        {"icon 5 \"missing.png\"", "t.krc:1: cannot read "},
        {"icon 5 \"sample.krc\"", "t.krc:1: sample.krc is not a PNG image"},
        {"icon 5 \"wide.png\"", "t.krc:1: wide.png is 32 x 16: an icon is square, at most 1024 pixels"},
        {"icon 5 \"server16.png\"\nicon 5 \"server16.png\"", "t.krc:2: icon 5 has two images of 16 pixels"},
        {"bitmap 5 wide.png", "t.krc:1: bitmap takes a file name in quotes"},
        {"bitmap 5 \"sample.krc\"", "t.krc:1: sample.krc is not a PNG image"},
        {"bitmap 5 \"wide.png\"\nbitmap 5 \"server16.png\"", "t.krc:2: bitmap 5 is given twice"},
        {"menu 1\n  item 2 \"a\" bold\nend", "t.krc:2: an item's flags are grayed and checked"},
        {"menu 1\n  popup \"a\"\n  end", "t.krc:3: menu 1 has no end"},
        {"menu 1\n  dialog 2\nend", "t.krc:2: a menu holds popup, item, separator and end, not \"dialog\""},
        {"dialog 1 \"d\" 0 0 10", "t.krc:1: dialog takes: id \"caption\" x y cx cy [styles]"},
        {"dialog 1 \"d\" 0 0 10 40000\nend", "t.krc:1: a place in dialog units lies in -32768..32767"},
        {"dialog 1 \"d\" 0 0 10 10 WS_FANCY\nend", "t.krc:1: \"WS_FANCY\" is no number and no defined name"},
        {"dialog 1 \"d\" 0 0 10 10\n  slider 5 \"\" 0 0 1 1\nend",
         "t.krc:2: unknown control kind \"slider\""},
        {"dialog 1 \"d\" 0 0 10 10\n  edit 5 \"\" 0 0 1 1\n  edit 5 \"\" 0 0 1 1\nend",
         "t.krc:3: dialog 1 has two controls 5"},
        {"dialog 1 \"d\" 0 0 10 10\n  edit 5 \"\" 0 0 1 1", "t.krc:2: dialog 1 has no end"},
        {"dialog 1 \"d\" 0 0 10 10\n  edit 5 \"\" 0 0 1 1 follow:move_x|sideways\nend",
         "t.krc:2: follow: takes move_x, move_y, size_x and size_y, not \"sideways\""},
    };
    for (const auto& c : cases) {
        krxrc::result r = krxrc::compile(c.script, golden / "t.krc");
        EXPECT_FALSE(r.ok) << c.script;
        // Cuts the message to the length of the expected start. A shorter message is compared
        // whole and fails; substr from 0 cannot throw, even on an empty error.
        EXPECT_EQ(r.error.substr(0, std::string(c.error).size()), c.error) << c.script;
    }
}

} // namespace
