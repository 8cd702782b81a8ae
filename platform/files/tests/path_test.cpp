/*
 * Tests the two steps from a Windows path to a Linux one: linux_path rewrites the text alone,
 * while resolve_path also matches names against the folders on disk.
 */
#include "files_test_util.h"

#include <krx/platform/path.h>

#include <gtest/gtest.h>

#include <filesystem>

using krx::platform::linux_path;
using krx::platform::resolve_path;

namespace {

// Only separators change: the drive prefix, a trailing slash and the parts . and .. stay, and the
// two leading backslashes of a server path become one slash.
TEST(path_rule, separators_become_slashes_and_runs_collapse) {
    struct {
        std::u16string input;
        std::string expected;
    } cases[] = {
        {u"C:\\krx\\data\\", "C:/krx/data/"},
        {u"/opt/krx\\data\\\\Tallog\\", "/opt/krx/data/Tallog/"},
        {u"a//b\\/c", "a/b/c"},
        {u"\\\\server\\share", "/server/share"},
        {u"..\\up\\.\\here", "../up/./here"},
        {u"", ""},
        {u"Gr\u00FC\u00DFe\\\u0436", "Gr\xC3\xBC\xC3\x9F"
                                     "e/\xD0\xB6"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(linux_path(c.input), c.expected) << krx::platform::to_utf8(c.input);
}

TEST(path_rule, missing_components_are_found_ignoring_case) {
    krx::testing::scratch_dir dir;
    std::filesystem::create_directories(dir.path() + "/Data/Tallog");
    krx::files_test::write_file(dir.path() + "/Data/Tallog/00001A.TARNLOG", "x");
    // Two names that differ only in case, so the scratch folder must be on a case-sensitive file
    // system. x.Txt equals neither exactly and matches both ignoring case, so it keeps its own
    // spelling.
    std::filesystem::create_directories(dir.path() + "/dup");
    krx::files_test::write_file(dir.path() + "/dup/x.txt", "lower");
    krx::files_test::write_file(dir.path() + "/dup/X.TXT", "upper");

    struct {
        std::u16string input;
        std::string expected;
    } cases[] = {
        {u"data\\tallog\\00001a.tarnlog", "/Data/Tallog/00001A.TARNLOG"},
        {u"DATA\\TALLOG\\", "/Data/Tallog/"},
        {u"data\\tallog\\new.tarnlog", "/Data/Tallog/new.tarnlog"}, // a new name keeps its spelling
        {u"data\\missing\\x", "/Data/missing/x"},
        {u"dup\\x.txt", "/dup/x.txt"}, // exact spelling wins
        {u"dup\\x.Txt", "/dup/x.Txt"}, // two candidates: none is taken
    };
    // The root is spelled exactly as on disk, which leaves only the part after it to the case
    // rule.
    std::u16string root = krx::files_test::windows_path(dir.path()) + u"\\";
    for (const auto& c : cases)
        EXPECT_EQ(resolve_path(root + c.input), dir.path() + c.expected) << krx::platform::to_utf8(c.input);
}

} // namespace
