/*
 * Tests file mappings made with the Windows calls: which bytes reach the file, how long a view
 * lasts, and which requests fail with which error. The tests build a chain in a scratch folder,
 * from file handle to section to view, then look at the file by another route, such as a new
 * handle or a plain stream. The first test maps in a forked child that reports over a pipe, since
 * a failed check there would return into the child's copy of the test runner. The last keeps one
 * view mapped while its table of refusals runs, because several rows depend on it.
 */
#include "files_test_util.h"

#include <win/error.h>
#include <win/file.h>
#include <win/mapping.h>

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <functional>

using krx::files_test::read_file;
using krx::files_test::windows_path;
using krx::files_test::write_file;

namespace {

// 0x40000 is 262144 bytes, or 64 pages of 4096; the file must reach this size although six bytes
// are stored.
constexpr DWORD segment_size = 0x40000;

class mapping : public ::testing::Test {
protected:
    std::u16string path(const char* name) const {
        return windows_path(m_dir.path()) + u"\\" + krx::platform::to_utf16(name);
    }
    // A failed open gives INVALID_HANDLE_VALUE, whereas a failed CreateFileMappingW gives null, so
    // the two are checked differently. The caller closes the handle.
    HANDLE open(const char* name, DWORD access, DWORD share, DWORD disposition) const {
        return CreateFileW(path(name).c_str(), access, share, nullptr, disposition, 0, nullptr);
    }

    krx::testing::scratch_dir m_dir;
};

TEST_F(mapping, flushed_range_survives_a_killed_writer) {
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    pid_t writer = ::fork();
    ASSERT_GE(writer, 0);
    if (writer == 0) {
        // The writer: create a segment, map it whole, store a record, flush its range, report, wait to die.
        HANDLE file = open("000000.tarnlog", GENERIC_READ | GENERIC_WRITE, 0, CREATE_ALWAYS);
        HANDLE section =
            CreateFileMappingW(file, nullptr, SEC_COMMIT | PAGE_READWRITE, 0, segment_size, nullptr);
        auto* view = static_cast<char*>(MapViewOfFile(section, FILE_MAP_WRITE, 0, 0, segment_size));
        char result = 'n';
        if (view) {
            // 4100 is 4096 + 4: the record starts four bytes into the second page, so the flush
            // gets an address that is not page-aligned.
            std::memcpy(view + 4100, "record", 6);
            if (FlushViewOfFile(view + 4100, 6))
                result = 'y';
        }
        (void)!::write(ready[1], &result, 1);
        // The child must still hold its handles and view when the kill comes, and must not run on
        // into the parent's checks. pause returns after a handled signal, hence the loop.
        for (;;)
            ::pause();
    }
    ::close(ready[1]);
    char result = 'n';
    // This read blocks until the flush has been tried. The parent closed its own writing end
    // first, so a child that dies early gives 0 here instead of a hang.
    ASSERT_EQ(::read(ready[0], &result, 1), 1);
    ::close(ready[0]);
    ::kill(writer, SIGKILL);
    int status = 0;
    ::waitpid(writer, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status));
    // Checked after the kill and the wait, so that a failed flush does not leave a paused child
    // behind.
    ASSERT_EQ(result, 'y');

    // The killed writer's no-sharing open is gone; the file has the mapping's size and the flushed bytes.
    HANDLE file = open("000000.tarnlog", GENERIC_READ | GENERIC_WRITE, 0, OPEN_EXISTING);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetFileSize(file, nullptr), segment_size);
    ASSERT_EQ(SetFilePointer(file, 4100, nullptr, FILE_BEGIN), 4100u);
    char bytes[6];
    DWORD done = 0;
    ASSERT_TRUE(ReadFile(file, bytes, sizeof bytes, &done, nullptr));
    EXPECT_EQ(std::string(bytes, done), "record");
    CloseHandle(file);
}

TEST_F(mapping, views_outlive_their_handles_and_write_the_file) {
    HANDLE file = open("state", GENERIC_READ | GENERIC_WRITE, 0, OPEN_ALWAYS);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    HANDLE section = CreateFileMappingW(file, nullptr, PAGE_READWRITE, 0, 2112, nullptr);
    ASSERT_NE(section, nullptr);
    // The section must keep the file usable without its handle, and the view must do the same once
    // the section's handle is closed below.
    CloseHandle(file);
    auto* view = static_cast<unsigned char*>(MapViewOfFile(section, FILE_MAP_ALL_ACCESS, 0, 0, 0));
    ASSERT_NE(view, nullptr);
    CloseHandle(section);
    // 2108 + 4 = 2112: the record fills the last four bytes of the mapping, which was made on an
    // empty file and so had to grow it.
    std::memcpy(view + 2108, "tail", 4);
    EXPECT_TRUE(FlushViewOfFile(view, 0));
    EXPECT_TRUE(UnmapViewOfFile(view));
    auto content = read_file(m_dir.path() + "/state");
    ASSERT_TRUE(content);
    EXPECT_EQ(content->size(), 2112u);
    EXPECT_EQ(content->substr(2108), "tail");

    // A second mapping of the existing file with size 0 takes the file's size.
    file = open("state", GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
    section = CreateFileMappingW(file, nullptr, PAGE_READONLY, 0, 0, nullptr);
    ASSERT_NE(section, nullptr);
    auto* read_view = static_cast<const char*>(MapViewOfFile(section, FILE_MAP_READ, 0, 0, 0));
    ASSERT_NE(read_view, nullptr);
    EXPECT_EQ(std::string(read_view + 2108, 4), "tail");
    EXPECT_TRUE(UnmapViewOfFile(read_view));
    CloseHandle(section);
    CloseHandle(file);
}

TEST_F(mapping, refusals) {
    write_file(m_dir.path() + "/empty", "");
    write_file(m_dir.path() + "/small", "0123456789");
    HANDLE empty =
        open("empty", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING);
    HANDLE reader = open("small", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING);
    HANDLE writer =
        open("small", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING);
    ASSERT_NE(empty, INVALID_HANDLE_VALUE);
    ASSERT_NE(reader, INVALID_HANDLE_VALUE);
    ASSERT_NE(writer, INVALID_HANDLE_VALUE);
    HANDLE read_only = CreateFileMappingW(reader, nullptr, PAGE_READONLY, 0, 0, nullptr);
    // Grows the file from 10 to 8192 bytes. The table counts from that size: 9000 lies beyond the
    // file, 8193 is one byte more than the mapping, and a flush at 8000 of 200 bytes would end at
    // 8200.
    HANDLE read_write = CreateFileMappingW(writer, nullptr, PAGE_READWRITE, 0, 8192, nullptr);
    ASSERT_NE(read_only, nullptr);
    ASSERT_NE(read_write, nullptr);
    void* view = MapViewOfFile(read_write, FILE_MAP_WRITE, 0, 0, 0);
    ASSERT_NE(view, nullptr);
    int outside = 0;

    struct {
        const char* name;
        // Returns true when the request was granted, so each row expects false. The lambdas
        // capture the handles by reference and need them open until the loop ends.
        std::function<bool()> call;
        DWORD error;
    } cases[] = {
        {"an empty file at its size",
         [&] { return CreateFileMappingW(empty, nullptr, PAGE_READWRITE, 0, 0, nullptr) != nullptr; },
         ERROR_FILE_INVALID},
        {"read-write on a read-only handle",
         [&] { return CreateFileMappingW(reader, nullptr, PAGE_READWRITE, 0, 0, nullptr) != nullptr; },
         ERROR_ACCESS_DENIED},
        {"read-only beyond the end",
         [&] { return CreateFileMappingW(reader, nullptr, PAGE_READONLY, 0, 9000, nullptr) != nullptr; },
         ERROR_ACCESS_DENIED},
        {"a named mapping",
         [&] { return CreateFileMappingW(writer, nullptr, PAGE_READWRITE, 0, 0, u"name") != nullptr; },
         ERROR_NOT_SUPPORTED},
        {"a file handle as mapping", [&] { return MapViewOfFile(writer, FILE_MAP_READ, 0, 0, 0) != nullptr; },
         ERROR_INVALID_HANDLE},
        {"a writable view of a read-only mapping",
         [&] { return MapViewOfFile(read_only, FILE_MAP_WRITE, 0, 0, 0) != nullptr; }, ERROR_ACCESS_DENIED},
        {"a view beyond the mapping",
         [&] { return MapViewOfFile(read_write, FILE_MAP_READ, 0, 0, 8193) != nullptr; },
         ERROR_ACCESS_DENIED},
        {"an unaligned offset",
         [&] { return MapViewOfFile(read_write, FILE_MAP_READ, 0, 100, 0) != nullptr; },
         ERROR_MAPPED_ALIGNMENT},
        {"a flush outside every view", [&] { return FlushViewOfFile(&outside, 1) != FALSE; },
         ERROR_INVALID_ADDRESS},
        {"a flush past the view",
         [&] { return FlushViewOfFile(static_cast<char*>(view) + 8000, 200) != FALSE; },
         ERROR_INVALID_PARAMETER},
        {"an unmap inside a view", [&] { return UnmapViewOfFile(static_cast<char*>(view) + 1) != FALSE; },
         ERROR_INVALID_ADDRESS},
        // A mapped file is never shortened under its views.
        {"shortening a mapped file",
         [&] { return SetFilePointer(writer, 5, nullptr, FILE_BEGIN) == 5 && SetEndOfFile(writer); },
         ERROR_USER_MAPPED_FILE},
        {"recreating a mapped file",
         [&] {
             // CREATE_ALWAYS would cut the file to nothing, which the live view must prevent even
             // though the sharing flags allow the open.
             HANDLE h = open("small", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, CREATE_ALWAYS);
             return h != INVALID_HANDLE_VALUE && CloseHandle(h);
         },
         ERROR_USER_MAPPED_FILE},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared so that an error left by the row before cannot pass for this one's.
        SetLastError(0);
        EXPECT_FALSE(c.call());
        EXPECT_EQ(GetLastError(), c.error);
    }

    EXPECT_TRUE(UnmapViewOfFile(view));
    // The address stopped being a view with the first call, so repeating it must fail.
    EXPECT_FALSE(UnmapViewOfFile(view));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_ADDRESS);
    CloseHandle(read_write);
    CloseHandle(read_only);
    // Without mappings the file may be shortened again.
    EXPECT_EQ(SetFilePointer(writer, 5, nullptr, FILE_BEGIN), 5u);
    // Cuts at the file pointer, set to 5 just above: 8192 bytes become 5.
    EXPECT_TRUE(SetEndOfFile(writer));
    EXPECT_EQ(GetFileSize(writer, nullptr), 5u);
    for (HANDLE h : {empty, reader, writer})
        CloseHandle(h);
}

} // namespace
