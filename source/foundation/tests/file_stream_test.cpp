/*
 * These tests drive the IStream that file_stream::create returns over real files in a per-test
 * scratch directory. The fixture's open helper turns a thrown win32::error into a null pointer
 * plus a code, so a test can check success and failure the same way. Its seek helper checks the
 * HRESULT and hands back the reported position. The tests share no file: each opens its own name
 * under the fixture's directory.
 */
#include <foundation/file_stream.h>
#include <foundation/win32/error.h>

#include <krx/com/ptr.h>
#include <krx/testing/scratch.h>
#include <win/file.h>
#include <win/text.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using krx::com::com_ptr;

namespace {

class file_stream_test : public ::testing::Test {
protected:
    std::u16string path(const char* name) const { return krx::platform::to_utf16(m_dir.path() + "/" + name); }

    // Opens name as a stream; a failure comes back as the error's Win32 code.
    com_ptr<IStream> open(const std::u16string& name, DWORD disposition, DWORD share = 0,
                          DWORD* code = nullptr) {
        // Starts as a non-null dummy so that the check in the catch block proves create itself
        // wrote null before throwing.
        IStream* stream = reinterpret_cast<IStream*>(1);
        try {
            file_stream::create(name.c_str(), GENERIC_READ | GENERIC_WRITE, share, nullptr, disposition, 0,
                                nullptr, &stream);
        } catch (const win32::error& e) {
            EXPECT_EQ(stream, nullptr) << "a failed create leaves no stream";
            if (code)
                *code = e.code;
            return nullptr;
        }
        // Takes over the reference create handed out. An extra one here would keep the file open
        // after first.reset() in the last-release test.
        return com_ptr<IStream>::attach(stream);
    }

    // The position starts at 12345, so a successful Seek that failed to write it would show up in
    // the caller's comparison. When a failure is expected, the returned number means nothing.
    static ULONGLONG seek(IStream* stream, LONGLONG distance, DWORD origin, HRESULT expected = S_OK) {
        LARGE_INTEGER move;
        move.QuadPart = distance;
        ULARGE_INTEGER position;
        position.QuadPart = 12345;
        EXPECT_EQ(stream->Seek(move, origin, &position), expected);
        return position.QuadPart;
    }

private:
    krx::testing::scratch_dir m_dir;
};

TEST_F(file_stream_test, a_missing_file_is_a_win32_error) {
    DWORD code = 0;
    // The share argument is spelled out only to reach the code pointer behind it.
    EXPECT_EQ(open(path("missing.bin"), OPEN_EXISTING, 0, &code), nullptr);
    EXPECT_EQ(code, ERROR_FILE_NOT_FOUND);
}

TEST_F(file_stream_test, writes_seeks_and_reads_sequentially) {
    com_ptr<IStream> stream = open(path("data.bin"), CREATE_ALWAYS);
    ASSERT_TRUE(stream);

    ULONG done = 0;
    EXPECT_EQ(stream->Write("0123456789", 10, &done), S_OK);
    EXPECT_EQ(done, 10u);
    // The count pointer may be null. These two bytes bring the file to 10 + 2 = 12.
    EXPECT_EQ(stream->Write("ab", 2, nullptr), S_OK);

    // Seeking to the end gives the size, which Stat does not.
    EXPECT_EQ(seek(stream.get(), 0, STREAM_SEEK_END), 12u);
    STATSTG stat{};
    EXPECT_EQ(stream->Stat(&stat, 0), E_NOTIMPL);

    EXPECT_EQ(seek(stream.get(), 3, STREAM_SEEK_SET), 3u);
    // Relative to the 3 just set, so 3 + 2 = 5; reading four bytes from there gives "5678" and
    // leaves the position at 9.
    EXPECT_EQ(seek(stream.get(), 2, STREAM_SEEK_CUR), 5u);
    char buffer[16] = {};
    EXPECT_EQ(stream->Read(buffer, 4, &done), S_OK);
    EXPECT_EQ(done, 4u);
    EXPECT_EQ(std::string(buffer, 4), "5678");

    // An unknown origin changes nothing.
    seek(stream.get(), 0, 3, E_INVALIDARG);
    EXPECT_EQ(seek(stream.get(), 0, STREAM_SEEK_CUR), 9u);

    // Reading at the end is no failure.
    EXPECT_EQ(seek(stream.get(), -1, STREAM_SEEK_END), 11u);
    // One byte is left at 11, so a request for 16 returns S_OK with a count of 1, and the next
    // returns S_OK with 0. Callers must detect the end by the count, not the result.
    EXPECT_EQ(stream->Read(buffer, 16, &done), S_OK);
    EXPECT_EQ(done, 1u);
    EXPECT_EQ(stream->Read(buffer, 16, &done), S_OK);
    EXPECT_EQ(done, 0u);
}

TEST_F(file_stream_test, answers_iunknown_and_istream_only) {
    com_ptr<IStream> stream = open(path("qi.bin"), CREATE_ALWAYS);
    ASSERT_TRUE(stream);
    void* object = nullptr;
    EXPECT_EQ(stream->QueryInterface(IID_IUnknown, &object), S_OK);
    EXPECT_EQ(object, static_cast<void*>(stream.get()));
    // A successful QueryInterface added a reference, which has to be given back or the file stays
    // open.
    static_cast<IUnknown*>(object)->Release();
    EXPECT_EQ(stream->QueryInterface(IID_IStream, &object), S_OK);
    static_cast<IUnknown*>(object)->Release();
    // A non-null start value shows that a refused interface also clears the output pointer.
    object = reinterpret_cast<void*>(1);
    EXPECT_EQ(stream->QueryInterface(IID_IPersistStream, &object), E_NOINTERFACE);
    EXPECT_EQ(object, nullptr);

    ULARGE_INTEGER size{};
    EXPECT_EQ(stream->SetSize(size), E_NOTIMPL);
    EXPECT_EQ(stream->Commit(0), E_NOTIMPL);
    IStream* clone = nullptr;
    EXPECT_EQ(stream->Clone(&clone), E_NOTIMPL);
}

TEST_F(file_stream_test, the_last_release_closes_the_file) {
    const std::u16string name = path("exclusive.bin");
    com_ptr<IStream> first = open(name, CREATE_ALWAYS);
    ASSERT_TRUE(first);
    DWORD code = 0;
    // Both opens use share mode 0, so the second is refused for as long as the first stream holds
    // its handle.
    EXPECT_EQ(open(name, OPEN_EXISTING, 0, &code), nullptr);
    EXPECT_EQ(code, ERROR_SHARING_VIOLATION);

    first.reset();
    EXPECT_TRUE(open(name, OPEN_EXISTING));
}

} // namespace
