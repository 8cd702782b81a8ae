/*
 * Exercises the calls that open, read, write, seek, move, delete and describe files, each test in
 * a scratch folder. Calls under test get Windows paths built on folder(), while at() gives the
 * Linux path of the same place, so that set-up and checks look at the disk directly. Several tests
 * walk a table of cases and rebuild or reread the state they need for each one. Last errors are
 * compared right after the call that should have set them, as a later call may replace them.
 */
#include "files_test_util.h"

#include <win/error.h>
#include <win/file.h>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <climits>
#include <cstdlib>
#include <filesystem>

using krx::files_test::read_file;
using krx::files_test::windows_path;
using krx::files_test::write_file;

namespace {

// Put into the last error before a call, so that the value read afterwards must come from that
// call. It differs from the codes expected here, ERROR_SUCCESS included.
constexpr DWORD untouched = 0xDEAD;

class file_calls : public ::testing::Test {
protected:
    // The scratch folder as the system's code names it: backslashes and a trailing separator.
    std::u16string folder() const { return windows_path(m_dir.path()) + u"\\"; }
    std::string at(const std::string& name) const { return m_dir.path() + "/" + name; }

    krx::testing::scratch_dir m_dir;
};

TEST_F(file_calls, dispositions_open_create_and_truncate_as_asked) {
    // `content_after` tells three outcomes apart: no value means the file does not exist, an empty
    // string means it was created or emptied, and "old" means it was left alone. The valid
    // dispositions run from 1 to 5, so 0 and 6 probe both sides of the range, and neither may
    // touch the file.
    struct {
        const char* name;
        DWORD disposition;
        bool exists;
        bool opens;
        DWORD error;
        std::optional<std::string> content_after;
    } cases[] = {
        {"create new, absent", CREATE_NEW, false, true, ERROR_SUCCESS, ""},
        {"create new, present", CREATE_NEW, true, false, ERROR_FILE_EXISTS, "old"},
        {"create always, absent", CREATE_ALWAYS, false, true, ERROR_SUCCESS, ""},
        {"create always, present", CREATE_ALWAYS, true, true, ERROR_ALREADY_EXISTS, ""},
        {"open existing, absent", OPEN_EXISTING, false, false, ERROR_FILE_NOT_FOUND, std::nullopt},
        {"open existing, present", OPEN_EXISTING, true, true, ERROR_SUCCESS, "old"},
        {"open always, absent", OPEN_ALWAYS, false, true, ERROR_SUCCESS, ""},
        {"open always, present", OPEN_ALWAYS, true, true, ERROR_ALREADY_EXISTS, "old"},
        {"truncate existing, absent", TRUNCATE_EXISTING, false, false, ERROR_FILE_NOT_FOUND, std::nullopt},
        {"truncate existing, present", TRUNCATE_EXISTING, true, true, ERROR_SUCCESS, ""},
        {"disposition 0", 0, true, false, ERROR_INVALID_PARAMETER, "old"},
        {"disposition 6", 6, true, false, ERROR_INVALID_PARAMETER, "old"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts each case from a known state; removing a file that is not there is no error.
        std::filesystem::remove(at("f.bin"));
        if (c.exists)
            write_file(at("f.bin"), "old");
        SetLastError(untouched);
        HANDLE h = CreateFileW((folder() + u"f.bin").c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                               c.disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
        // Checked for opens that succeed as well: CREATE_ALWAYS and OPEN_ALWAYS report
        // ERROR_ALREADY_EXISTS along with a valid handle when the file was there, and the other
        // successes reset the value to ERROR_SUCCESS.
        EXPECT_EQ(GetLastError(), c.error);
        EXPECT_EQ(h != INVALID_HANDLE_VALUE, c.opens);
        if (h != INVALID_HANDLE_VALUE) {
            EXPECT_TRUE(CloseHandle(h));
        }
        EXPECT_EQ(read_file(at("f.bin")), c.content_after);
    }
}

TEST_F(file_calls, refusals_name_their_cause) {
    std::filesystem::create_directory(at("sub"));
    write_file(at("data.bin"), "abc");
    struct {
        const char* name;
        std::u16string path;
        DWORD access;
        DWORD disposition;
        DWORD error;
    } cases[] = {
        {"missing folder", u"nowhere\\f.bin", GENERIC_WRITE, CREATE_ALWAYS, ERROR_PATH_NOT_FOUND},
        {"a folder", u"sub", GENERIC_READ, OPEN_EXISTING, ERROR_ACCESS_DENIED},
        {"a folder for writing", u"sub\\", GENERIC_WRITE, OPEN_EXISTING, ERROR_ACCESS_DENIED},
        {"truncate without write access", u"data.bin", GENERIC_READ, TRUNCATE_EXISTING,
         ERROR_INVALID_PARAMETER},
        {"empty name", u"", GENERIC_READ, OPEN_EXISTING, ERROR_PATH_NOT_FOUND},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The empty case has to stay empty: with the folder put in front it would name the scratch
        // folder instead.
        std::u16string path = c.path.empty() ? u"" : folder() + c.path;
        SetLastError(untouched);
        EXPECT_EQ(CreateFileW(path.c_str(), c.access, 0, nullptr, c.disposition, 0, nullptr),
                  INVALID_HANDLE_VALUE);
        EXPECT_EQ(GetLastError(), c.error);
    }
    // The refused truncation must not have emptied the file before its access was checked.
    EXPECT_EQ(read_file(at("data.bin")), "abc");

    char buffer[4];
    // Starts at 1 so that the check for 0 shows the refused write resetting the count.
    DWORD done = 1;
    // Both handles share reading and writing, so they can be open together, and the refusals below
    // come from the access each one asked for.
    HANDLE reader = CreateFileW((folder() + u"data.bin").c_str(), GENERIC_READ,
                                FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    HANDLE writer = CreateFileW((folder() + u"data.bin").c_str(), GENERIC_WRITE,
                                FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(reader, INVALID_HANDLE_VALUE);
    ASSERT_NE(writer, INVALID_HANDLE_VALUE);
    EXPECT_FALSE(WriteFile(reader, "x", 1, &done, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    EXPECT_EQ(done, 0u);
    EXPECT_FALSE(ReadFile(writer, buffer, sizeof buffer, &done, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    // Flushing needs write access, so the read-only handle is refused.
    EXPECT_FALSE(FlushFileBuffers(reader));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    CloseHandle(reader);
    CloseHandle(writer);
    // Nothing is opened after the close, so the old value cannot stand for a newer handle.
    EXPECT_FALSE(ReadFile(reader, buffer, sizeof buffer, &done, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

TEST_F(file_calls, a_link_as_last_component_is_not_followed_when_asked) {
    std::filesystem::create_directory(at("sub"));
    write_file(at("sub/target.bin"), "abc");
    std::filesystem::create_symlink(at("sub/target.bin"), at("link.bin"));
    std::filesystem::create_directory_symlink(at("sub"), at("folder-link"));

    HANDLE followed = CreateFileW((folder() + u"link.bin").c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                  OPEN_EXISTING, 0, nullptr);
    EXPECT_NE(followed, INVALID_HANDLE_VALUE);
    // Closed before the next open, because this handle shares nothing and could itself be the
    // reason for a refusal.
    CloseHandle(followed);
    SetLastError(untouched);
    // With this flag the open fails outright: it neither follows the link nor returns a handle to
    // the link itself.
    EXPECT_EQ(CreateFileW((folder() + u"link.bin").c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                          OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr),
              INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    // Only the last component: a linked folder on the way is the caller's choice.
    HANDLE through_folder = CreateFileW((folder() + u"folder-link\\target.bin").c_str(), GENERIC_READ, 0,
                                        nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    EXPECT_NE(through_folder, INVALID_HANDLE_VALUE);
    CloseHandle(through_folder);
    EXPECT_EQ(read_file(at("sub/target.bin")), "abc");
}

TEST_F(file_calls, reads_and_writes_follow_the_file_pointer) {
    HANDLE h = CreateFileW((folder() + u"rw.bin").c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                           CREATE_NEW, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    DWORD done = 0;
    ASSERT_TRUE(WriteFile(h, "hello world", 11, &done, nullptr));
    EXPECT_EQ(done, 11u);
    // The write left the pointer at 11. From 6, the 32-byte read finds only the five bytes of
    // "world" and succeeds with that shorter count.
    EXPECT_EQ(SetFilePointer(h, 6, nullptr, FILE_BEGIN), 6u);
    char buffer[32] = {};
    ASSERT_TRUE(ReadFile(h, buffer, sizeof buffer, &done, nullptr));
    EXPECT_EQ(std::string(buffer, done), "world");
    ASSERT_TRUE(ReadFile(h, buffer, sizeof buffer, &done, nullptr)); // at the end: success with nothing
    EXPECT_EQ(done, 0u);
    EXPECT_TRUE(FlushFileBuffers(h));
    // SetEndOfFile cuts at the pointer, so moving to 5 first is what leaves "hello" of the 11
    // bytes.
    EXPECT_EQ(SetFilePointer(h, 5, nullptr, FILE_BEGIN), 5u);
    EXPECT_TRUE(SetEndOfFile(h));
    EXPECT_EQ(GetFileSize(h, nullptr), 5u);
    CloseHandle(h);
    EXPECT_EQ(read_file(at("rw.bin")), "hello");
}

TEST_F(file_calls, seeks_and_sizes_take_64_bits) {
    // 5 GiB is 0x1'4000'0000: high half 1, low half 0x40000000. The halves checked further down
    // come from this.
    constexpr LONGLONG five_gib = 5LL << 30;
    HANDLE h = CreateFileW((folder() + u"big.bin").c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                           CREATE_NEW, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    DWORD done = 0;
    ASSERT_TRUE(WriteFile(h, "0123456789", 10, &done, nullptr));

    // The steps build on each other, each starting where the last one ended. Seeking to 5 GiB does
    // not lengthen the file, so FILE_END still gives 10. From there -11 would land at -1,
    // LLONG_MAX would overflow when added to 10, and 7 is no valid method; these three must leave
    // the pointer at 10.
    struct {
        DWORD method;
        LONGLONG distance;
        bool moves;
        LONGLONG position; // after the call, read back with FILE_CURRENT
        DWORD error;
    } steps[] = {
        {FILE_BEGIN, five_gib, true, five_gib, 0},
        {FILE_CURRENT, -1, true, five_gib - 1, 0},
        {FILE_END, 0, true, 10, 0},
        {FILE_END, -11, false, 10, ERROR_NEGATIVE_SEEK},
        {FILE_CURRENT, LLONG_MAX, false, 10, ERROR_INVALID_PARAMETER},
        {7, 0, false, 10, ERROR_INVALID_PARAMETER},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.distance);
        LARGE_INTEGER distance, position;
        distance.QuadPart = s.distance;
        // No step expects -5, so a successful call that did not store the position would be
        // noticed.
        position.QuadPart = -5;
        EXPECT_EQ(SetFilePointerEx(h, distance, &position, s.method), s.moves ? TRUE : FALSE);
        if (s.moves)
            EXPECT_EQ(position.QuadPart, s.position);
        else
            EXPECT_EQ(GetLastError(), s.error);
        // Moving by zero from the current position reads the pointer back without changing it,
        // which also shows that a failed seek moved nothing.
        distance.QuadPart = 0;
        ASSERT_TRUE(SetFilePointerEx(h, distance, &position, FILE_CURRENT));
        EXPECT_EQ(position.QuadPart, s.position);
    }

    // A byte past 4 GiB: the size's high half is reported.
    LARGE_INTEGER far;
    far.QuadPart = five_gib;
    ASSERT_TRUE(SetFilePointerEx(h, far, nullptr, FILE_BEGIN));
    // One byte written at offset 5 GiB makes the size 5 GiB + 1, so its low half becomes
    // 0x40000001 with a high half of 1.
    ASSERT_TRUE(WriteFile(h, "x", 1, &done, nullptr));
    LARGE_INTEGER size;
    ASSERT_TRUE(GetFileSizeEx(h, &size));
    EXPECT_EQ(size.QuadPart, five_gib + 1);
    DWORD high = 0;
    EXPECT_EQ(GetFileSize(h, &high), 0x40000001u);
    EXPECT_EQ(high, 1u);

    // SetFilePointer: the high half in and out; without it a position past 32 bits is refused.
    LONG move_high = 1;
    // The two halves combine to 0x1'4000'0000, the offset of the byte just written, and reading
    // 'x' there confirms it.
    EXPECT_EQ(SetFilePointer(h, 0x40000000, &move_high, FILE_BEGIN), 0x40000000u);
    EXPECT_EQ(move_high, 1);
    char byte = 0;
    ASSERT_TRUE(ReadFile(h, &byte, 1, &done, nullptr));
    EXPECT_EQ(byte, 'x');
    // The end is at 5 GiB + 1, which does not fit the 32-bit result when there is no place for a
    // high half.
    EXPECT_EQ(SetFilePointer(h, 0, nullptr, FILE_END), INVALID_SET_FILE_POINTER);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    move_high = 0;
    SetLastError(untouched);
    // With a high half given, the low half counts as unsigned, so -1 means position 4294967295 and
    // not a step back. That result equals INVALID_SET_FILE_POINTER, and only the last error tells
    // it from a failure, so the call has to set ERROR_SUCCESS.
    EXPECT_EQ(SetFilePointer(h, -1, &move_high, FILE_BEGIN),
              INVALID_SET_FILE_POINTER); // 0xFFFFFFFF, a success
    EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
    EXPECT_EQ(move_high, 0);
    CloseHandle(h);
}

TEST_F(file_calls, move_never_replaces_a_target) {
    // In the last case a lookup that ignores case finds the source under the target's name, and
    // that must not count as an existing target.
    struct {
        const char* name;
        const char* from;
        const char* to;
        bool target_exists;
        DWORD error; // 0: moves
    } cases[] = {
        {"free target", "a.cfg", "b.cfg", false, 0},
        {"existing target", "a.cfg", "b.cfg", true, ERROR_ALREADY_EXISTS},
        {"missing source", "none.cfg", "b.cfg", false, ERROR_FILE_NOT_FOUND},
        {"missing target folder", "a.cfg", "nowhere\\b.cfg", false, ERROR_PATH_NOT_FOUND},
        {"only the case changes", "a.cfg", "A.CFG", false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears what the previous case left, such as the b.cfg of a successful move, which would
        // block the next one.
        for (const auto& entry : std::filesystem::directory_iterator(m_dir.path()))
            std::filesystem::remove(entry.path());
        write_file(at("a.cfg"), "source");
        if (c.target_exists)
            write_file(at("b.cfg"), "target");
        std::u16string from = folder() + krx::platform::to_utf16(c.from);
        std::u16string to = folder() + krx::platform::to_utf16(c.to);
        EXPECT_EQ(MoveFileW(from.c_str(), to.c_str()), c.error == 0 ? TRUE : FALSE);
        if (c.error != 0) {
            EXPECT_EQ(GetLastError(), c.error);
            // a.cfg is written for every case, even the one that moves none.cfg, so after any
            // failure it must still hold its text.
            EXPECT_EQ(read_file(at("a.cfg")), "source");
            EXPECT_EQ(read_file(at("b.cfg")),
                      c.target_exists ? std::optional<std::string>("target") : std::nullopt);
        } else {
            EXPECT_EQ(read_file(at(c.to)), "source");
            // For the change of case this also shows that the old spelling is gone from the disk
            // and not just joined by a new one.
            EXPECT_FALSE(std::filesystem::exists(at("a.cfg")));
        }
    }
}

TEST_F(file_calls, folders_and_attributes) {
    std::u16string sub = folder() + u"sub";
    EXPECT_TRUE(CreateDirectoryW(sub.c_str(), nullptr));
    // The name is compared ignoring case, so "SUB" collides with the "sub" just made.
    EXPECT_FALSE(CreateDirectoryW((folder() + u"SUB").c_str(), nullptr));
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
    EXPECT_FALSE(CreateDirectoryW((folder() + u"none\\sub").c_str(), nullptr));
    EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
    write_file(at("sub/f.txt"), "x");
    write_file(at("ro.txt"), "x");
    ::chmod(at("ro.txt").c_str(), 0444);

    // The paths also cover a trailing separator on a folder and a file asked for in another case.
    // An `error` of 0 means that the last error is not looked at.
    struct {
        const char* name;
        std::u16string path;
        DWORD attributes;
        DWORD error;
    } cases[] = {
        {"folder", u"sub\\", FILE_ATTRIBUTE_DIRECTORY, 0},
        {"file", u"sub\\F.TXT", FILE_ATTRIBUTE_NORMAL, 0},
        {"read-only file", u"ro.txt", FILE_ATTRIBUTE_READONLY, 0},
        {"missing file", u"sub\\none.txt", INVALID_FILE_ATTRIBUTES, ERROR_FILE_NOT_FOUND},
        {"missing folder", u"none\\none.txt", INVALID_FILE_ATTRIBUTES, ERROR_PATH_NOT_FOUND},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(GetFileAttributesW((folder() + c.path).c_str()), c.attributes);
        if (c.error) {
            EXPECT_EQ(GetLastError(), c.error);
        }
    }

    // The order matters from here on: the folder must still hold f.txt for this refusal and be
    // empty for the removal at the end. In between, each call is tried on the wrong kind of entry,
    // and neither may remove it.
    EXPECT_FALSE(RemoveDirectoryW(sub.c_str()));
    EXPECT_EQ(GetLastError(), ERROR_DIR_NOT_EMPTY);
    EXPECT_FALSE(RemoveDirectoryW((sub + u"\\f.txt").c_str()));
    EXPECT_EQ(GetLastError(), ERROR_DIRECTORY);
    EXPECT_FALSE(DeleteFileW(sub.c_str()));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    EXPECT_TRUE(DeleteFileW((sub + u"\\f.txt").c_str()));
    EXPECT_FALSE(DeleteFileW((sub + u"\\f.txt").c_str()));
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    EXPECT_TRUE(RemoveDirectoryW(sub.c_str()));
    EXPECT_FALSE(std::filesystem::exists(at("sub")));
}

TEST_F(file_calls, temporary_files) {
    const char* saved = std::getenv("TMPDIR");
    // Copied because setenv may overwrite the text that getenv points to. The pointer itself still
    // tells an unset variable from an empty one when the value is put back.
    std::string saved_value = saved ? saved : "";
    ::setenv("TMPDIR", m_dir.path().c_str(), 1);

    WCHAR small[4];
    std::u16string expected = krx::platform::to_utf16(m_dir.path()) + u"/";
    // A buffer that is too small yields the size needed, terminator included; one that is large
    // enough yields the length without it.
    EXPECT_EQ(GetTempPathW(4, small), expected.size() + 1);
    WCHAR temp[MAX_PATH];
    EXPECT_EQ(GetTempPathW(MAX_PATH, temp), expected.size());
    EXPECT_EQ(std::u16string(temp), expected);
    // Put back before the first ASSERT, which would leave the test early and skip it.
    if (saved)
        ::setenv("TMPDIR", saved_value.c_str(), 1);
    else
        ::unsetenv("TMPDIR");

    WCHAR first[MAX_PATH], second[MAX_PATH];
    // The number 0 asks the call to pick one and create the file, so two calls with equal
    // arguments must give different names.
    UINT a = GetTempFileNameW(temp, u"dbtx", 0, first);
    UINT b = GetTempFileNameW(temp, u"dbtx", 0, second);
    ASSERT_NE(a, 0u);
    ASSERT_NE(b, 0u);
    EXPECT_NE(a, b);
    for (const WCHAR* name : {first, second}) {
        std::u16string text(name);
        // Searching backwards from position 0 can match only at the start, so this checks how the
        // name begins.
        EXPECT_EQ(text.rfind(expected + u"dbt", 0), 0u);
        EXPECT_EQ(text.substr(text.size() - 4), u".tmp");
        EXPECT_EQ(read_file(krx::platform::to_utf8(text)), "") << "created empty";
        struct stat info {};
        ASSERT_EQ(::stat(krx::platform::to_utf8(text).c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0600u) << "private to its owner";
    }

    WCHAR named[MAX_PATH];
    // The given number comes back unchanged and appears in the name as hexadecimal digits, 0x1A2B
    // as "1A2B".
    EXPECT_EQ(GetTempFileNameW(temp, u"inc", 0x1A2B, named), 0x1A2Bu);
    EXPECT_EQ(std::u16string(named), expected + u"inc1A2B.tmp");
    // The result is tested for presence, not for content, so even an empty file would fail this
    // check.
    EXPECT_FALSE(read_file(krx::platform::to_utf8(named))) << "a given number creates nothing";

    // A temporary file that goes when its handle is closed.
    HANDLE h = CreateFileW(first, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           CREATE_ALWAYS, FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    DWORD done = 0;
    EXPECT_TRUE(WriteFile(h, "data", 4, &done, nullptr));
    EXPECT_TRUE(read_file(krx::platform::to_utf8(first)));
    CloseHandle(h);
    EXPECT_FALSE(read_file(krx::platform::to_utf8(first)));
}

} // namespace
