/*
 * Runs directory searches through FindFirstFileW, FindNextFileW and FindClose on a scratch folder
 * that is filled before each test. The helper list() takes one search from its first match to its
 * end and returns the names in the order they came, so comparing its result checks the order as
 * well as the matching. The other tests look at the entry data, at the error of a search that
 * finds nothing, and at whether a listed name can be opened in another case.
 */
#include "files_test_util.h"

#include <win/error.h>
#include <win/file.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <vector>

using krx::files_test::windows_path;
using krx::files_test::write_file;
using krx::platform::to_utf16;

namespace {

class listing : public ::testing::Test {
protected:
    void SetUp() override {
        // The names cover mixed case, a name without a dot and one with two dots. Each file holds
        // five bytes, which the size check on listed entries relies on.
        for (const char* name : {"000001.tarnlog", "00000A.TARNLOG", "notes.txt", "abc", "a.b.c"})
            write_file(m_dir.path() + "/" + name, "12345");
        // A folder whose name fits *.tarnlog, so the same pattern has to return folders along with
        // files.
        std::filesystem::create_directory(m_dir.path() + "/Sub.tarnlog");
    }
    std::u16string folder() const { return windows_path(m_dir.path()) + u"\\"; }

    // The names FindFirstFileW/FindNextFileW give for the pattern, or the error of the first call.
    std::vector<std::u16string> list(const std::u16string& pattern, DWORD* error = nullptr) const {
        std::vector<std::u16string> names;
        WIN32_FIND_DATAW data;
        HANDLE search = FindFirstFileW(pattern.c_str(), &data);
        // A failed search leaves no handle to close. The error is stored only on this path, so a
        // caller's variable keeps its value when something matches.
        if (search == INVALID_HANDLE_VALUE) {
            if (error)
                *error = GetLastError();
            return names;
        }
        // The first call has already filled `data` with a match, so the name is recorded before
        // the search moves on.
        do
            names.push_back(data.cFileName);
        while (FindNextFileW(search, &data));
        EXPECT_EQ(GetLastError(), ERROR_NO_MORE_FILES);
        EXPECT_TRUE(FindClose(search));
        return names;
    }

    krx::testing::scratch_dir m_dir;
};

TEST_F(listing, patterns_match_ignoring_case) {
    // The expected order ignores case: "Sub.tarnlog" comes after "notes.txt", although a capital S
    // has a lower code than n. "a.b.c" precedes "abc" because the dot sorts before b. "*.*" has to
    // return "abc" too, which has no dot.
    struct {
        std::u16string pattern;
        std::vector<std::u16string> names;
    } cases[] = {
        {u"*.tarnlog", {u"000001.tarnlog", u"00000A.TARNLOG", u"Sub.tarnlog"}},
        {u"*.TARNLOG", {u"000001.tarnlog", u"00000A.TARNLOG", u"Sub.tarnlog"}},
        {u"00000?.tarnlog", {u"000001.tarnlog", u"00000A.TARNLOG"}},
        {u"a*", {u"a.b.c", u"abc"}},
        {u"*.c", {u"a.b.c"}},
        {u"ABC", {u"abc"}},
        {u"*", {u"000001.tarnlog", u"00000A.TARNLOG", u"a.b.c", u"abc", u"notes.txt", u"Sub.tarnlog"}},
        {u"*.*", {u"000001.tarnlog", u"00000A.TARNLOG", u"a.b.c", u"abc", u"notes.txt", u"Sub.tarnlog"}},
        {u"*t*x*", {u"notes.txt"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(list(folder() + c.pattern), c.names) << krx::platform::to_utf8(c.pattern);
}

TEST_F(listing, entries_describe_files_and_folders) {
    WIN32_FIND_DATAW data;
    HANDLE search = FindFirstFileW((folder() + u"*.tarnlog").c_str(), &data);
    ASSERT_NE(search, INVALID_HANDLE_VALUE);
    EXPECT_EQ(data.dwFileAttributes, FILE_ATTRIBUTE_NORMAL);
    EXPECT_EQ(data.nFileSizeLow, 5u);
    EXPECT_EQ(data.nFileSizeHigh, 0u);
    // File times count 100-nanosecond steps from 1601, so a present-day time has a non-zero high
    // half.
    EXPECT_NE(data.ftLastWriteTime.dwHighDateTime, 0u);
    ASSERT_TRUE(FindNextFileW(search, &data));
    // Three entries match, in the order checked above: the second file is stepped over to reach
    // the folder.
    ASSERT_TRUE(FindNextFileW(search, &data));
    EXPECT_EQ(std::u16string(data.cFileName), u"Sub.tarnlog");
    EXPECT_EQ(data.dwFileAttributes, FILE_ATTRIBUTE_DIRECTORY);
    EXPECT_FALSE(FindNextFileW(search, &data));
    EXPECT_EQ(GetLastError(), ERROR_NO_MORE_FILES);
    EXPECT_TRUE(FindClose(search));
    // The first close ended the search, so the same handle value must now be refused.
    EXPECT_FALSE(FindClose(search));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

// A missing folder, or a file used as one, gives ERROR_PATH_NOT_FOUND. The empty pattern leaves a
// path that ends in a separator and names no entry, which is ERROR_FILE_NOT_FOUND.
TEST_F(listing, nothing_found_says_what_is_missing) {
    struct {
        std::u16string pattern;
        DWORD error;
    } cases[] = {
        {u"*.none", ERROR_FILE_NOT_FOUND},
        {u"none\\*.tarnlog", ERROR_PATH_NOT_FOUND},
        {u"notes.txt\\*", ERROR_PATH_NOT_FOUND},
        {u"", ERROR_FILE_NOT_FOUND},
    };
    for (const auto& c : cases) {
        DWORD error = 0;
        EXPECT_TRUE(list(folder() + c.pattern, &error).empty());
        EXPECT_EQ(error, c.error) << krx::platform::to_utf8(c.pattern);
    }
}

TEST_F(listing, listed_names_open_in_lower_case) {
    // Segment files are listed, their names lower-cased, then opened: the open finds the file on disk.
    std::filesystem::create_directories(m_dir.path() + "/Data/Tallog");
    write_file(m_dir.path() + "/Data/Tallog/00001A.TARNLOG", "segment");
    std::u16string data_folder = folder() + u"data\\tallog\\";
    auto names = list(data_folder + u"*.tarnlog");
    ASSERT_EQ(names, std::vector<std::u16string>{u"00001A.TARNLOG"});
    std::u16string lower = names[0];
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c; });

    // Sharing nothing makes this open exclusive, which is what the refusal below depends on.
    HANDLE h = CreateFileW((data_folder + lower).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                           OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    char buffer[16];
    DWORD done = 0;
    ASSERT_TRUE(ReadFile(h, buffer, sizeof buffer, &done, nullptr));
    EXPECT_EQ(std::string(buffer, done), "segment");
    // The second open of the same segment, by either spelling, is refused.
    EXPECT_EQ(CreateFileW((data_folder + names[0]).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                          OPEN_EXISTING, 0, nullptr),
              INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
    CloseHandle(h);

    // With two names that differ only in case, neither is guessed.
    write_file(m_dir.path() + "/Data/Tallog/00001a.tarnlog", "twin");
    // This spelling equals neither "00001A.TARNLOG" nor "00001a.tarnlog", so an exact match cannot
    // settle the choice.
    h = CreateFileW((data_folder + u"00001A.tarnlog").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                    OPEN_EXISTING, 0, nullptr);
    EXPECT_EQ(h, INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}

} // namespace
