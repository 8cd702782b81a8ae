/*
 * Tests IStream over global memory and over files, the global memory calls themselves, and saving
 * and loading objects through both kinds of stream. Small helpers seek, measure and read back, so
 * operations are judged by their effect on position, size and bytes. CStreamTestPoint is the
 * object being persisted; persist_fixture registers its class factory in this process, which
 * OleLoadFromStream needs in order to create an object from the class id at the head of a stream.
 * The shared counter live_points shows whether a test or a failed load left an object behind.
 */
#include <krx/com/file_stream_base.h>
#include <krx/com/ptr.h>
#include <krx/testing/scratch.h>
#include <win/atlfactory.h>
#include <win/file.h>
#include <win/objbase.h>
#include <win/objidl.h>
#include <win/text.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <vector>

using krx::com::com_ptr;

namespace {

inline constexpr CLSID CLSID_StreamTestPoint = krx::guid("3D1F7A60-52C4-4B8E-910E-6A2744D0135B");
inline constexpr IID IID_IStreamTestPoint = krx::guid("3D1F7A61-52C4-4B8E-910E-6A2744D0135B");

struct IStreamTestPoint : IUnknown {
    virtual HRESULT Get(LONG* x, LONG* y) = 0;
    virtual HRESULT Set(LONG x, LONG y) = 0;
};

} // namespace

// The unnamed namespace is closed around this line so that the macro expands at global scope.
KRX_UUID(IStreamTestPoint, IID_IStreamTestPoint)

namespace {

// Rises and falls with the constructor and destructor, so it also counts objects that the Ole
// calls create and that a test never sees.
std::atomic<int> live_points{0};

// A small persistable object: two 32-bit numbers.
class CStreamTestPoint : public CComObjectRootEx<CComMultiThreadModel>,
                         public CComCoClass<CStreamTestPoint, &CLSID_StreamTestPoint>,
                         public IStreamTestPoint,
                         public IPersistStream {
public:
    CStreamTestPoint() { ++live_points; }
    ~CStreamTestPoint() { --live_points; }

    // IPersist is a base of IPersistStream and has no entry of its own to cast to, so its entry
    // names IPersistStream as the way to reach it.
    BEGIN_COM_MAP(CStreamTestPoint)
    COM_INTERFACE_ENTRY(IStreamTestPoint)
    COM_INTERFACE_ENTRY(IPersistStream)
    COM_INTERFACE_ENTRY2(IPersist, IPersistStream)
    END_COM_MAP()

    HRESULT Get(LONG* x, LONG* y) override {
        *x = m_x;
        *y = m_y;
        return S_OK;
    }
    // Marks the point dirty even when the new numbers equal the old ones.
    HRESULT Set(LONG x, LONG y) override {
        m_x = x;
        m_y = y;
        m_dirty = true;
        return S_OK;
    }

    HRESULT GetClassID(CLSID* clsid) override {
        *clsid = CLSID_StreamTestPoint;
        return S_OK;
    }
    // S_FALSE is a success code too, so callers must compare with S_OK; SUCCEEDED would be true
    // for both answers.
    HRESULT IsDirty() override { return m_dirty ? S_OK : S_FALSE; }
    // Reads into a local array first, so that a failed or short read leaves the old coordinates
    // untouched.
    HRESULT Load(IStream* stream) override {
        LONG values[2];
        ULONG read = 0;
        HRESULT hr = stream->Read(values, sizeof values, &read);
        if (FAILED(hr))
            return hr;
        // A stream reports a short read as success, so the count has to be checked: with 3 bytes
        // left, Read returns S_OK and sets read to 3, not 8.
        if (read != sizeof values)
            return STG_E_READFAULT;
        m_x = values[0];
        m_y = values[1];
        return S_OK;
    }
    // Writes x and then y as 8 raw bytes, the layout Load expects. The dirty flag falls only when
    // the write succeeded and the caller asked for it, so a failed save still counts as unsaved.
    HRESULT Save(IStream* stream, BOOL clear_dirty) override {
        LONG values[2] = {m_x, m_y};
        HRESULT hr = stream->Write(values, sizeof values, nullptr);
        if (SUCCEEDED(hr) && clear_dirty)
            m_dirty = false;
        return hr;
    }
    HRESULT GetSizeMax(ULARGE_INTEGER* size) override {
        // Two LONGs of 4 bytes each. The 16 bytes of class id are not included, since
        // OleSaveToStream writes them and Save does not.
        size->QuadPart = 8;
        return S_OK;
    }

private:
    LONG m_x = 0;
    LONG m_y = 0;
    // A new object has never been saved, so it starts dirty.
    bool m_dirty = true;
};

LARGE_INTEGER move(LONGLONG n) {
    LARGE_INTEGER li;
    li.QuadPart = n;
    return li;
}

ULARGE_INTEGER size_of(ULONGLONG n) {
    ULARGE_INTEGER li;
    li.QuadPart = n;
    return li;
}

// A seek by zero from the current position reports where the stream is without moving it, so the
// check can stand between steps.
ULONGLONG position_of(IStream* stream) {
    ULARGE_INTEGER position{};
    EXPECT_EQ(stream->Seek(move(0), STREAM_SEEK_CUR, &position), S_OK);
    return position.QuadPart;
}

ULONGLONG stat_size(IStream* stream) {
    STATSTG stat{};
    // STATFLAG_NONAME asks for no name, so there is no string for the caller to free.
    EXPECT_EQ(stream->Stat(&stat, STATFLAG_NONAME), S_OK);
    return stat.cbSize.QuadPart;
}

// Rewinds first and leaves the position after the last byte read, so a write that follows appends
// to a short stream. At most 4096 bytes are returned.
std::string read_all(IStream* stream) {
    EXPECT_EQ(stream->Seek(move(0), STREAM_SEEK_SET, nullptr), S_OK);
    std::string text(4096, '\0');
    ULONG read = 0;
    EXPECT_EQ(stream->Read(text.data(), static_cast<ULONG>(text.size()), &read), S_OK);
    text.resize(read);
    return text;
}

com_ptr<IStream> new_memory_stream() {
    com_ptr<IStream> stream;
    // With a null handle the stream allocates its own block, and TRUE makes it free that block on
    // the last release.
    EXPECT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, stream.put()), S_OK);
    return stream;
}

// One operation on a memory stream and what it leaves.
struct stream_step {
    const char* what;
    enum { write, read, seek, set_size } op;
    LONGLONG amount;  // seek distance, bytes to read, new size
    DWORD origin;     // for seek
    std::string data; // written, or expected from a read
    // Expected result of the operation itself; position and size are checked after failures as
    // well.
    HRESULT hr;
    ULONGLONG position; // after the step
    ULONGLONG size;     // after the step
};

// The steps run in order on one stream, and each starts from the position and size the one before
// it left, so a row inserted in the middle changes what later rows must expect. For example, with
// 6 bytes held, seeking 3 past the end gives position 9 and size 6; writing "x" there makes the
// size 10 and bytes 6 to 8 zero.
TEST(memory_stream, steps) {
    using std::string_literals::operator""s;
    // Expected data with zero bytes carries the s suffix, because a plain literal converted to
    // std::string would end at its first zero.
    const stream_step steps[] = {
        {"write grows the stream", stream_step::write, 0, 0, "hello", S_OK, 5, 5},
        {"seek to the start", stream_step::seek, 0, STREAM_SEEK_SET, "", S_OK, 0, 5},
        {"read part", stream_step::read, 3, 0, "hel", S_OK, 3, 5},
        {"short read is no failure", stream_step::read, 10, 0, "lo", S_OK, 5, 5},
        {"read at the end gives nothing", stream_step::read, 4, 0, "", S_OK, 5, 5},
        {"seek before the start", stream_step::seek, -6, STREAM_SEEK_CUR, "", STG_E_INVALIDFUNCTION, 5, 5},
        {"seek back from the end", stream_step::seek, -2, STREAM_SEEK_END, "", S_OK, 3, 5},
        {"overwrite inside", stream_step::write, 0, 0, "LO!", S_OK, 6, 6},
        {"seek past the end does not grow", stream_step::seek, 3, STREAM_SEEK_END, "", S_OK, 9, 6},
        {"write past the end fills with zeros", stream_step::write, 0, 0, "x", S_OK, 10, 10},
        {"unknown origin", stream_step::seek, 0, 3, "", STG_E_INVALIDFUNCTION, 10, 10},
        {"seek to the start again", stream_step::seek, 0, STREAM_SEEK_SET, "", S_OK, 0, 10},
        {"read across the gap", stream_step::read, 20, 0, "helLO!\0\0\0x"s, S_OK, 10, 10},
        {"shrink keeps the position", stream_step::set_size, 4, 0, "", S_OK, 10, 4},
        {"read beyond a shrunk end", stream_step::read, 4, 0, "", S_OK, 10, 4},
        {"grow with zeros", stream_step::set_size, 6, 0, "", S_OK, 10, 6},
        {"seek to one before the end", stream_step::seek, -1, STREAM_SEEK_END, "", S_OK, 5, 6},
        {"grown part reads as zero", stream_step::read, 8, 0, "\0"s, S_OK, 6, 6},
    };
    com_ptr<IStream> stream = new_memory_stream();
    for (const stream_step& s : steps) {
        SCOPED_TRACE(s.what);
        switch (s.op) {
        case stream_step::write: {
            ULONG written = 0;
            EXPECT_EQ(stream->Write(s.data.data(), static_cast<ULONG>(s.data.size()), &written), s.hr);
            EXPECT_EQ(written, s.data.size());
            break;
        }
        case stream_step::read: {
            // Filled with '?' so that bytes the stream counts as read but never stores show up as
            // a mismatch.
            std::string got(static_cast<std::size_t>(s.amount), '?');
            // Starts at a wrong count, so a read at the end of the data must set it to 0 to pass.
            ULONG read = 99;
            EXPECT_EQ(stream->Read(got.data(), static_cast<ULONG>(s.amount), &read), s.hr);
            got.resize(read);
            EXPECT_EQ(got, s.data);
            break;
        }
        case stream_step::seek: {
            ULARGE_INTEGER position{};
            position.QuadPart = 12345;
            EXPECT_EQ(stream->Seek(move(s.amount), s.origin, &position), s.hr);
            // The reported position is checked only after success; for a refused seek, the check
            // after the switch shows that the stream did not move.
            if (SUCCEEDED(s.hr)) {
                EXPECT_EQ(position.QuadPart, s.position);
            }
            break;
        }
        case stream_step::set_size:
            EXPECT_EQ(stream->SetSize(size_of(static_cast<ULONGLONG>(s.amount))), s.hr);
            break;
        }
        EXPECT_EQ(position_of(stream), s.position);
        EXPECT_EQ(stat_size(stream), s.size);
    }
}

TEST(memory_stream, stat_names_nothing_and_checks_pointers) {
    com_ptr<IStream> stream = new_memory_stream();
    ASSERT_EQ(stream->Write("abc", 3, nullptr), S_OK);
    // A memory stream has no name, so both flags must give a null pwcsName; the default flag
    // leaves nothing to free either.
    for (DWORD flag : {STATFLAG_DEFAULT, STATFLAG_NONAME}) {
        STATSTG stat;
        // A field that Stat fails to fill keeps this pattern and cannot pass for a null name or a
        // size of 3.
        std::memset(&stat, 0xCC, sizeof stat);
        ASSERT_EQ(stream->Stat(&stat, flag), S_OK);
        EXPECT_EQ(stat.pwcsName, nullptr);
        EXPECT_EQ(stat.type, STGTY_STREAM);
        EXPECT_EQ(stat.cbSize.QuadPart, 3u);
    }
    EXPECT_EQ(stream->Stat(nullptr, STATFLAG_NONAME), STG_E_INVALIDPOINTER);
    EXPECT_EQ(stream->Read(nullptr, 1, nullptr), STG_E_INVALIDPOINTER);
    EXPECT_EQ(stream->Write(nullptr, 1, nullptr), STG_E_INVALIDPOINTER);
    EXPECT_EQ(stream->Clone(nullptr), STG_E_INVALIDPOINTER);

    com_ptr<ISequentialStream> sequential;
    EXPECT_EQ(stream->QueryInterface(IID_ISequentialStream, sequential.put_void()), S_OK);
    // The narrower interface must belong to the same COM object, not to a wrapper with a position
    // of its own.
    EXPECT_TRUE(stream.is_same_object(sequential.get()));
}

// A remote caller's empty buffer may reach the stream as a null pointer; writing nothing succeeds with any.
TEST(memory_stream, a_zero_byte_write_succeeds_with_any_pointer_and_writes_nothing) {
    com_ptr<IStream> stream = new_memory_stream();
    ASSERT_EQ(stream->Write("abc", 3, nullptr), S_OK);
    // Standing at 1 of 3 bytes, a write that moved the position or changed the size would be
    // noticed.
    ASSERT_EQ(stream->Seek(move(1), STREAM_SEEK_SET, nullptr), S_OK);
    for (const void* pointer : {static_cast<const void*>(nullptr), static_cast<const void*>("x")}) {
        // The count must be set to 0 even though nothing is written.
        ULONG written = 7;
        EXPECT_EQ(stream->Write(pointer, 0, &written), S_OK);
        EXPECT_EQ(written, 0u);
        EXPECT_EQ(stream->Write(pointer, 0, nullptr), S_OK);
        EXPECT_EQ(position_of(stream), 1u);
        EXPECT_EQ(stat_size(stream), 3u);
    }
    EXPECT_EQ(read_all(stream), "abc");
}

TEST(memory_stream, clones_share_the_bytes_and_keep_their_own_position) {
    com_ptr<IStream> clone;
    {
        com_ptr<IStream> stream = new_memory_stream();
        ASSERT_EQ(stream->Write("abcdef", 6, nullptr), S_OK);
        ASSERT_EQ(stream->Seek(move(2), STREAM_SEEK_SET, nullptr), S_OK);
        ASSERT_EQ(stream->Clone(clone.put()), S_OK);
        // The clone starts where the original stood, at 2, so "XY" replaces "cd" and moves only
        // the clone to 4.
        EXPECT_EQ(position_of(clone), 2u);

        ASSERT_EQ(clone->Write("XY", 2, nullptr), S_OK);
        EXPECT_EQ(position_of(clone), 4u);
        EXPECT_EQ(position_of(stream), 2u);
        EXPECT_EQ(read_all(stream), "abXYef");
        // The original goes first; the block lives on with the clone.
    }
    // read_all moved the original and not the clone, which is still at 4, so "gh" replaces "ef".
    ASSERT_EQ(clone->Write("gh", 2, nullptr), S_OK);
    EXPECT_EQ(read_all(clone), "abXYgh");
}

TEST(memory_stream, copy_to_another_stream_and_to_its_own_clone) {
    com_ptr<IStream> source = new_memory_stream();
    std::string big(40000, '\0');
    for (std::size_t i = 0; i < big.size(); ++i)
        big[i] = static_cast<char>('a' + i % 26);
    ASSERT_EQ(source->Write(big.data(), static_cast<ULONG>(big.size()), nullptr), S_OK);
    ASSERT_EQ(source->Seek(move(10), STREAM_SEEK_SET, nullptr), S_OK);

    com_ptr<IStream> target = new_memory_stream();
    ULARGE_INTEGER read{}, written{};
    // More is asked for than is left: from position 10 of 40000 bytes the copy moves 39990 and
    // still returns S_OK, with both counts telling the true amount.
    ASSERT_EQ(source->CopyTo(target, size_of(100000), &read, &written), S_OK);
    EXPECT_EQ(read.QuadPart, big.size() - 10);
    EXPECT_EQ(written.QuadPart, big.size() - 10);
    EXPECT_EQ(position_of(source), big.size());
    // The content is longer than the 4096 bytes read_all returns, so the target is read here with
    // a buffer of its own.
    std::string copied(big.size(), '\0');
    ULONG n = 0;
    ASSERT_EQ(target->Seek(move(0), STREAM_SEEK_SET, nullptr), S_OK);
    ASSERT_EQ(target->Read(copied.data(), static_cast<ULONG>(copied.size()), &n), S_OK);
    copied.resize(n);
    EXPECT_EQ(copied, big.substr(10));

    // A clone as the target shares the block: the copy appends the first bytes at the end.
    com_ptr<IStream> clone;
    // The order matters. The source stands at its end when cloned, so the clone writes from 40000
    // on; rewinding the source afterwards moves only the source. Bytes 0 to 2 are then appended
    // and the size becomes 40003. A clone made after the rewind would write those bytes onto
    // themselves and the size would not grow.
    ASSERT_EQ(source->Clone(clone.put()), S_OK);
    ASSERT_EQ(source->Seek(move(0), STREAM_SEEK_SET, nullptr), S_OK);
    ASSERT_EQ(source->CopyTo(clone, size_of(3), &read, &written), S_OK);
    EXPECT_EQ(read.QuadPart, 3u);
    EXPECT_EQ(written.QuadPart, 3u);
    EXPECT_EQ(stat_size(source), big.size() + 3);
    EXPECT_EQ(source->CopyTo(nullptr, size_of(1), nullptr, nullptr), STG_E_INVALIDPOINTER);
}

TEST(memory_stream, over_a_caller_block) {
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, 4);
    ASSERT_NE(block, nullptr);
    auto* bytes = static_cast<BYTE*>(GlobalLock(block));
    ASSERT_NE(bytes, nullptr);
    // The flags do not ask for zeroed memory, yet the test holds GlobalAlloc to giving it.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(bytes), 4), std::string(4, '\0'));
    std::memcpy(bytes, "wxyz", 4);
    // FALSE here means that the lock count reached zero, not that the call failed; only the last
    // error, ERROR_SUCCESS, tells the two apart.
    EXPECT_FALSE(GlobalUnlock(block));
    EXPECT_EQ(GetLastError(), ERROR_SUCCESS);

    {
        com_ptr<IStream> stream;
        // FALSE leaves the block with the caller, so it must outlive the stream and be freed by
        // the test.
        ASSERT_EQ(CreateStreamOnHGlobal(block, FALSE, stream.put()), S_OK);
        EXPECT_EQ(read_all(stream), "wxyz");
        // read_all left the position at 4, so this write appends and makes the 4-byte block grow
        // to 6.
        ASSERT_EQ(stream->Write("!!", 2, nullptr), S_OK);
        HGLOBAL under = nullptr;
        ASSERT_EQ(GetHGlobalFromStream(stream, &under), S_OK);
        // Growing must keep the handle, because the caller still holds it and frees the block
        // through it.
        EXPECT_EQ(under, block);
    }
    // Not the stream's to free: the block keeps what the stream wrote.
    ASSERT_EQ(GlobalSize(block), 6u);
    // Locked anew because growing may have moved the memory, which would leave the earlier pointer
    // stale.
    bytes = static_cast<BYTE*>(GlobalLock(block));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(bytes), 6), "wxyz!!");
    GlobalUnlock(block);
    // GlobalFree returns null on success and the handle itself on failure.
    EXPECT_EQ(GlobalFree(block), nullptr);

    // A freed or foreign handle is refused, not followed.
    EXPECT_EQ(GlobalFree(block), block);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_EQ(GlobalSize(block), 0u);
    EXPECT_EQ(GlobalLock(block), nullptr);
    com_ptr<IStream> refused;
    EXPECT_EQ(CreateStreamOnHGlobal(block, TRUE, refused.put()), E_INVALIDARG);
    EXPECT_FALSE(refused);
    EXPECT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, nullptr), E_INVALIDARG);
}

// Two locks need two unlocks: the first returns TRUE with one lock left, the second FALSE with
// ERROR_SUCCESS as the count reaches zero, and the third FALSE with ERROR_NOT_LOCKED. A block of
// size 0 still has a handle and can be locked.
TEST(global_memory, lock_counts) {
    HGLOBAL block = GlobalAlloc(GHND, 0);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(GlobalSize(block), 0u);
    EXPECT_NE(GlobalLock(block), nullptr);
    EXPECT_NE(GlobalLock(block), nullptr);
    EXPECT_TRUE(GlobalUnlock(block));
    EXPECT_FALSE(GlobalUnlock(block));
    EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
    EXPECT_FALSE(GlobalUnlock(block));
    EXPECT_EQ(GetLastError(), ERROR_NOT_LOCKED);
    EXPECT_EQ(GlobalFree(block), nullptr);
    EXPECT_EQ(GlobalAlloc(0x8000, 1), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

TEST(memory_stream, block_of_another_stream_is_refused) {
    com_ptr<IStream> stream = new_memory_stream();
    HGLOBAL block = nullptr;
    EXPECT_EQ(GetHGlobalFromStream(stream, nullptr), E_INVALIDARG);
    ASSERT_EQ(GetHGlobalFromStream(stream, &block), S_OK);
    // A stream nobody has written to already has a block, with size 0.
    EXPECT_EQ(GlobalSize(block), 0u);

    com_ptr<IStream> other(new krx::com::file_stream_base);
    // A file stream implements IStream but has no global block behind it, so the call must tell
    // the two kinds apart instead of assuming its own.
    EXPECT_EQ(GetHGlobalFromStream(other, &block), E_INVALIDARG);
}

TEST(class_stream, layout_and_short_stream) {
    const CLSID clsid = krx::guid("01020304-0506-0708-090A-0B0C0D0E0F10");
    com_ptr<IStream> stream = new_memory_stream();
    ASSERT_EQ(WriteClassStm(stream, clsid), S_OK);
    // The first three fields of a GUID are stored with the low byte first, so 01020304 becomes 4,
    // 3, 2, 1 and 0506 becomes 6, 5; the last eight bytes keep their order.
    const BYTE expected[16] = {4, 3, 2, 1, 6, 5, 8, 7, 9, 10, 11, 12, 13, 14, 15, 16};
    EXPECT_EQ(read_all(stream), std::string(reinterpret_cast<const char*>(expected), 16));

    ASSERT_EQ(stream->Seek(move(0), STREAM_SEEK_SET, nullptr), S_OK);
    CLSID back{};
    ASSERT_EQ(ReadClassStm(stream, &back), S_OK);
    EXPECT_EQ(back, clsid);
    // From offset 1 only 15 of the 16 bytes needed are left, which must fail and not give a partly
    // filled id.
    ASSERT_EQ(stream->Seek(move(1), STREAM_SEEK_SET, nullptr), S_OK);
    EXPECT_EQ(ReadClassStm(stream, &back), STG_E_READFAULT);
    EXPECT_EQ(ReadClassStm(nullptr, &back), E_INVALIDARG);
    EXPECT_EQ(WriteClassStm(nullptr, clsid), E_INVALIDARG);
}

// The test class registered as a class object of this process for the fixture's life.
class persist_fixture : public ::testing::Test {
protected:
    void SetUp() override {
        CComObject<CComClassFactory>* factory = nullptr;
        ASSERT_EQ(CComObject<CComClassFactory>::CreateInstance(&factory), S_OK);
        // The factory must know its creator function before it is registered, since a class object
        // can be asked for instances from then on.
        factory->SetVoid(reinterpret_cast<void*>(&CStreamTestPoint::_CreatorClass::CreateInstance));
        // Keeps the factory alive during registration; afterwards COM's own reference holds it
        // until the cookie is revoked.
        com_ptr<IUnknown> hold(factory->GetUnknown());
        ASSERT_EQ(CoRegisterClassObject(CLSID_StreamTestPoint, hold, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE,
                                        &m_cookie),
                  S_OK);
    }
    void TearDown() override {
        EXPECT_EQ(CoRevokeClassObject(m_cookie), S_OK);
        // Runs after the test body has returned and its smart pointers are gone, so a point still
        // alive here was leaked.
        EXPECT_EQ(live_points, 0);
    }

    // Creates the point through CoCreateInstance and not with new, so the registration made in
    // SetUp is exercised too. Set leaves the point dirty.
    static com_ptr<IStreamTestPoint> make_point(LONG x, LONG y) {
        com_ptr<IStreamTestPoint> point;
        EXPECT_EQ(CoCreateInstance(CLSID_StreamTestPoint, nullptr, CLSCTX_INPROC_SERVER, IID_IStreamTestPoint,
                                   point.put_void()),
                  S_OK);
        EXPECT_EQ(point->Set(x, y), S_OK);
        return point;
    }

    DWORD m_cookie = 0;
};

TEST_F(persist_fixture, save_and_load_through_a_memory_stream) {
    com_ptr<IStreamTestPoint> point = make_point(7, -3);
    com_ptr<IPersistStream> persist = point.as<IPersistStream>();
    ASSERT_TRUE(persist);
    EXPECT_EQ(persist->IsDirty(), S_OK);

    com_ptr<IStream> stream = new_memory_stream();
    ASSERT_EQ(OleSaveToStream(persist, stream), S_OK);
    EXPECT_EQ(persist->IsDirty(), S_FALSE);
    // The class id takes 16 bytes, and the two numbers that CStreamTestPoint::Save writes take 8.
    EXPECT_EQ(stat_size(stream), 16u + 8u);

    // Loaded from a copy of the bytes in a block of its own, as records carry them.
    HGLOBAL saved = nullptr;
    ASSERT_EQ(GetHGlobalFromStream(stream, &saved), S_OK);
    HGLOBAL copy = GlobalAlloc(GMEM_MOVEABLE, GlobalSize(saved));
    std::memcpy(GlobalLock(copy), GlobalLock(saved), GlobalSize(saved));
    GlobalUnlock(copy);
    GlobalUnlock(saved);
    com_ptr<IStream> reader;
    // TRUE passes the copy to the reader, which frees it; the saved block stays with the first
    // stream. A new stream starts at position 0, so no seek is needed before loading.
    ASSERT_EQ(CreateStreamOnHGlobal(copy, TRUE, reader.put()), S_OK);

    com_ptr<IStreamTestPoint> loaded;
    ASSERT_EQ(OleLoadFromStream(reader, IID_IStreamTestPoint, loaded.put_void()), S_OK);
    LONG x = 0, y = 0;
    ASSERT_EQ(loaded->Get(&x, &y), S_OK);
    EXPECT_EQ(x, 7);
    EXPECT_EQ(y, -3);
    EXPECT_FALSE(loaded.is_same_object(point.get()));
    // The original and the loaded point exist side by side, which shows that loading made a new
    // object.
    EXPECT_EQ(live_points, 2);
}

TEST_F(persist_fixture, load_failures_leave_no_object) {
    struct load_case {
        const char* what;
        std::string bytes;
        IID iid;
        HRESULT hr;
    };
    BYTE unknown_class[16] = {0xEE, 0xEE};
    BYTE known_class[16];
    {
        // The known class id is taken from what WriteClassStm produces, so the cases below use the
        // real stream layout and not the memory layout of a CLSID.
        com_ptr<IStream> s = new_memory_stream();
        ASSERT_EQ(WriteClassStm(s, CLSID_StreamTestPoint), S_OK);
        std::string b = read_all(s);
        std::memcpy(known_class, b.data(), 16);
    }
    auto bytes = [](const BYTE* p, std::size_t n) {
        return std::string(reinterpret_cast<const char*>(p), n);
    };
    // The rows fail at different points: reading the class id, finding the class, loading the data
    // and asking for the interface. In the third, 3 bytes follow the id, so CStreamTestPoint::Load
    // reads 3 of 8 and returns STG_E_READFAULT.
    const load_case cases[] = {
        {"class id cut short", bytes(known_class, 10), IID_IUnknown, STG_E_READFAULT},
        {"class not registered", bytes(unknown_class, 16), IID_IUnknown, REGDB_E_CLASSNOTREG},
        {"object data cut short", bytes(known_class, 16) + "abc", IID_IUnknown, STG_E_READFAULT},
        {"interface not offered", bytes(known_class, 16) + std::string(8, '\0'), IID_IStream, E_NOINTERFACE},
    };
    for (const load_case& c : cases) {
        SCOPED_TRACE(c.what);
        com_ptr<IStream> stream = new_memory_stream();
        ASSERT_EQ(stream->Write(c.bytes.data(), static_cast<ULONG>(c.bytes.size()), nullptr), S_OK);
        ASSERT_EQ(stream->Seek(move(0), STREAM_SEEK_SET, nullptr), S_OK);
        // Starts non-null, so the test sees whether a failed load clears the caller's pointer.
        void* object = reinterpret_cast<void*>(1);
        EXPECT_EQ(OleLoadFromStream(stream, c.iid, &object), c.hr);
        EXPECT_EQ(object, nullptr);
        // When the object's own data is cut short, the object already exists as Load fails, and it
        // must be released before the call returns.
        EXPECT_EQ(live_points, 0);
    }
    EXPECT_EQ(OleLoadFromStream(nullptr, IID_IUnknown, nullptr), E_POINTER);
    EXPECT_EQ(OleSaveToStream(nullptr, nullptr), E_INVALIDARG);
}

class file_stream_fixture : public ::testing::Test {
protected:
    std::u16string path(const char* name) const {
        return krx::platform::to_utf16(m_dir.path()) + u"/" + krx::platform::to_utf16(name);
    }
    static HRESULT open(const std::u16string& name, DWORD access, DWORD share, DWORD disposition,
                        com_ptr<IStream>& stream) {
        return krx::com::file_stream_base::open(name.c_str(), access, share, nullptr, disposition,
                                                FILE_ATTRIBUTE_NORMAL, nullptr, stream.put());
    }

    // Google Test builds a new fixture for each test, so the tests do not share this directory
    // object.
    krx::testing::scratch_dir m_dir;
};

TEST_F(file_stream_fixture, reads_writes_and_seeks_a_real_file) {
    const std::u16string name = path("data.bin");
    com_ptr<IStream> stream;
    // Share mode 0 keeps the file exclusive while the stream lives; the reopening at the end of
    // the test relies on that.
    ASSERT_EQ(open(name, GENERIC_READ | GENERIC_WRITE, 0, CREATE_ALWAYS, stream), S_OK);
    ULONG written = 0;
    ASSERT_EQ(stream->Write("0123456789", 10, &written), S_OK);
    EXPECT_EQ(written, 10u);

    // The size the way its users learn it: seek to the end.
    ULARGE_INTEGER position{};
    ASSERT_EQ(stream->Seek(move(0), STREAM_SEEK_END, &position), S_OK);
    EXPECT_EQ(position.QuadPart, 10u);
    ASSERT_EQ(stream->Seek(move(-4), STREAM_SEEK_CUR, &position), S_OK);
    EXPECT_EQ(position.QuadPart, 6u);
    // A file stream answers an unknown origin with E_INVALIDARG where the memory stream gives
    // STG_E_INVALIDFUNCTION. Neither moves.
    EXPECT_EQ(stream->Seek(move(0), 3, &position), E_INVALIDARG);
    EXPECT_EQ(position_of(stream), 6u);

    char buffer[8] = {};
    ULONG read = 0;
    // From position 6 of 10, a request for 8 bytes gives the 4 that are left and still returns
    // S_OK; the next one gives 0.
    ASSERT_EQ(stream->Read(buffer, sizeof buffer, &read), S_OK);
    EXPECT_EQ(std::string(buffer, read), "6789");
    ASSERT_EQ(stream->Read(buffer, sizeof buffer, &read), S_OK);
    EXPECT_EQ(read, 0u);

    EXPECT_EQ(stream->Seek(move(-1), STREAM_SEEK_SET, nullptr),
              static_cast<HRESULT>(0x80070000u | ERROR_NEGATIVE_SEEK));

    com_ptr<ISequentialStream> sequential;
    // The memory stream does answer for this interface, so code meant for both kinds has to ask
    // for IStream.
    EXPECT_EQ(stream->QueryInterface(IID_ISequentialStream, sequential.put_void()), E_NOINTERFACE);
    EXPECT_FALSE(sequential);

    STATSTG stat{};
    com_ptr<IStream> clone;
    ULARGE_INTEGER none{};
    // Stat is among these, so stat_size cannot be used on a file stream, while position_of can
    // because it only seeks.
    const HRESULT not_offered[] = {
        stream->SetSize(none),
        stream->CopyTo(clone, none, nullptr, nullptr),
        stream->Commit(STGC_DEFAULT),
        stream->Revert(),
        stream->LockRegion(none, none, LOCK_WRITE),
        stream->UnlockRegion(none, none, LOCK_WRITE),
        stream->Stat(&stat, STATFLAG_NONAME),
        stream->Clone(clone.put()),
    };
    for (HRESULT hr : not_offered)
        EXPECT_EQ(hr, E_NOTIMPL);

    // The last release closes the file: an open without sharing succeeds again.
    stream.reset();
    ASSERT_EQ(open(name, GENERIC_READ, 0, OPEN_EXISTING, stream), S_OK);
}

TEST_F(file_stream_fixture, missing_file_and_no_file) {
    com_ptr<IStream> stream;
    // Cleared first, so the value checked below must have been set by the failed open.
    SetLastError(0);
    EXPECT_EQ(open(path("missing.bin"), GENERIC_READ, 0, OPEN_EXISTING, stream),
              static_cast<HRESULT>(0x80070000u | ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    EXPECT_FALSE(stream);

    // Made without open, so there is no file behind it; reading and writing must report that
    // instead of using an invalid handle.
    com_ptr<IStream> empty(new krx::com::file_stream_base);
    char c;
    EXPECT_EQ(empty->Read(&c, 1, nullptr), E_UNEXPECTED);
    EXPECT_EQ(empty->Write(&c, 1, nullptr), E_UNEXPECTED);
}

// Inherits the class registration and the check for leaked points, and adds a directory for the
// file.
class file_persist_fixture : public persist_fixture {
protected:
    krx::testing::scratch_dir m_dir;
};

TEST_F(file_persist_fixture, save_to_a_file_and_load_back) {
    const std::u16string name = krx::platform::to_utf16(m_dir.path()) + u"/point.bin";
    {
        // The inner scope matters: the file is opened without sharing and must be closed before it
        // can be opened again below. The saved point goes with it, so the loaded one cannot be the
        // same object.
        com_ptr<IStream> file;
        ASSERT_EQ(krx::com::file_stream_base::open(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                                   FILE_ATTRIBUTE_NORMAL, nullptr, file.put()),
                  S_OK);
        com_ptr<IStreamTestPoint> point = make_point(1000, 2000);
        ASSERT_EQ(OleSaveToStream(point.as<IPersistStream>(), file), S_OK);
    }
    com_ptr<IStream> file;
    ASSERT_EQ(krx::com::file_stream_base::open(name.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                               FILE_ATTRIBUTE_NORMAL, nullptr, file.put()),
              S_OK);
    com_ptr<IStreamTestPoint> loaded;
    // The reopened file stands at its start, where the class id is, so no seek comes first.
    ASSERT_EQ(OleLoadFromStream(file, IID_IStreamTestPoint, loaded.put_void()), S_OK);
    LONG x = 0, y = 0;
    ASSERT_EQ(loaded->Get(&x, &y), S_OK);
    EXPECT_EQ(x, 1000);
    EXPECT_EQ(y, 2000);
}

} // namespace
