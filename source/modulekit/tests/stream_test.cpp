/*
 * Pins down the byte layout and the failure behaviour of the stream helpers, from single integers
 * up to whole registry trees. Most tests run over an in-memory stream that can be given a small
 * capacity or made to fail, and compare either the bytes it took or the exception the call threw.
 * Records are checked against a plain stream_writer given the same calls, trees by reading back
 * what was written. Error information belongs to the thread, so several tests plant an old one
 * before a call to see that it is not mistaken for the new failure's.
 */
#include <modulekit/key_tree.h>
#include <modulekit/key_tree_stream.h>
#include <modulekit/stream_reader.h>
#include <modulekit/stream_writer.h>

#include <foundation/com/error.h>
#include <foundation/error.h>
#include <foundation/io/errors.h>

#include <krx/com/ptr.h>
#include <win/error.h>
#include <win/objidl.h>
#include <win/oleauto.h>
#include <krx/testing/standard_notimpl.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

using bytes = std::vector<unsigned char>;
using krx::com::com_ptr;

namespace {

// Sets the thread's error information, as a failing method does.
void leave_error_info(const WCHAR* description) {
    // Plain pointers, released by hand below. SetErrorInfo keeps a reference of its own, so the
    // object stays alive for the thread after both are let go.
    ICreateErrorInfo* creator = nullptr;
    ASSERT_EQ(CreateErrorInfo(&creator), S_OK);
    creator->SetDescription(description);
    IErrorInfo* info = nullptr;
    creator->QueryInterface(IID_IErrorInfo, reinterpret_cast<void**>(&info));
    SetErrorInfo(0, info);
    info->Release();
    creator->Release();
}

// A stream over a byte vector that takes at most `capacity` bytes in all, and can be made to fail every
// call with an HRESULT and error information, as a broken medium does.
class test_stream final : public krx::testing::notimpl<IStream> {
public:
    // The initial content counts towards the capacity, and it must not exceed it: Write subtracts
    // the two as unsigned numbers. The default is 1048576 bytes.
    explicit test_stream(bytes content = {}, std::size_t capacity = 1 << 20)
        : m_data(std::move(content)), m_capacity(capacity) {}

    HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
    // The count is a constant because the tests keep these streams on the stack; a smart pointer
    // that releases one must not delete it.
    ULONG AddRef() override { return 1; }
    ULONG Release() override { return 1; }

    HRESULT Read(void* buffer, ULONG count, ULONG* read) override {
        // Counted before the failure check, so refused calls count too. A total of 0 thus means
        // that the stream was not touched at all.
        ++calls;
        if (FAILED(m_failure))
            return fail();
        // With 3 bytes left and 8 asked for, n is 3 and the result S_FALSE. That is a success
        // code, so a reader learns of the short read from the count and not from FAILED.
        ULONG n = static_cast<ULONG>(std::min<std::size_t>(count, m_data.size() - m_read));
        // An empty vector may give a null data pointer, which memcpy must not be handed even for
        // zero bytes.
        if (n != 0)
            std::memcpy(buffer, m_data.data() + m_read, n);
        m_read += n;
        *read = n;
        return n < count ? S_FALSE : S_OK;
    }
    HRESULT Write(const void* buffer, ULONG count, ULONG* written) override {
        ++calls;
        if (FAILED(m_failure))
            return fail();
        // A write beyond the capacity takes what fits and still returns S_OK: 8 bytes into room
        // for 5 set written to 5. The caller can notice the shortage only by that count.
        ULONG n = static_cast<ULONG>(std::min<std::size_t>(count, m_capacity - m_data.size()));
        auto* p = static_cast<const unsigned char*>(buffer);
        m_data.insert(m_data.end(), p, p + n);
        *written = n;
        return S_OK;
    }

    // S_OK, the initial value, means the stream works; a failing code makes every later Read and
    // Write return it.
    void fail_with(HRESULT hr) { m_failure = hr; }
    const bytes& data() const { return m_data; }

    int calls = 0;

private:
    // Sets the information first and then returns the code, the order in which a COM method
    // reports a failure.
    HRESULT fail() {
        leave_error_info(u"medium gone");
        return m_failure;
    }

    bytes m_data;
    // Moves with reads only. Writes append to the end of m_data, so the two do not share a
    // position as they do in a real stream.
    std::size_t m_read = 0;
    std::size_t m_capacity;
    HRESULT m_failure = S_OK;
};

// The com::error a call throws, or a failure when it throws none.
com::error com_error_of(const std::function<void()>& call) {
    // Only com::error is caught. An exception of another type passes through and fails the test in
    // the framework.
    try {
        call();
    } catch (const com::error& e) {
        return e;
    }
    ADD_FAILURE() << "no com::error";
    // The test has already failed at this point; the S_OK error merely lets the caller's
    // comparisons go on.
    return com::error(S_OK, nullptr);
}

std::u16string text_of(const com::error& e) {
    WCHAR buffer[256];
    e.describe(buffer, 256);
    return buffer;
}

// ---- encodings ---------------------------------------------------------------------------------------

TEST(com_stream, items_are_written_little_endian_and_strings_counted) {
    test_stream stream;
    com::stream_writer out(&stream);
    out.write_u8(0x81);
    out.write_u16(0x1234);
    out.write_u32(0xA1B2C3D4);
    out.write_u64(0x0102030405060708);
    out.write_string(u"Hello");
    out.write_string(nullptr);
    out.write_string(u"");
    // 0x1234 comes out as 34 12. "Hello" is the 16-bit count 5 followed by five two-byte
    // characters and no terminator. The null and the empty string are each a count of zero, the
    // last four bytes, so a reader cannot tell them apart.
    const bytes expected = {0x81, 0x34, 0x12, 0xD4, 0xC3, 0xB2, 0xA1, 0x08, 0x07, 0x06, 0x05,
                            0x04, 0x03, 0x02, 0x01, 0x05, 0x00, 'H',  0,    'e',  0,    'l',
                            0,    'l',  0,    'o',  0,    0x00, 0x00, 0x00, 0x00};
    EXPECT_EQ(stream.data(), expected);
}

TEST(com_stream, round_trip_through_a_memory_stream) {
    IStream* raw = nullptr;
    ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, &raw), S_OK);
    // attach takes over the reference that the creating call gave, without adding another.
    auto stream = com_ptr<IStream>::attach(raw);

    // With its terminator this fills the 260 characters of the buffer below exactly, the longest
    // text read_string can return there.
    const std::u16string longest(259, u'\u00e9');
    com::stream_writer out(stream);
    out.write_u8(200);
    out.write_string(longest.c_str());
    out.write_u16(65535);
    out.write_string(u"\u4e2d\u6587");
    out.write_u32(4000000000u);
    // 2^64 - 2 needs all eight bytes, so a value cut to 32 bits on the way would show.
    out.write_u64(~std::uint64_t{0} - 1);
    out.write_string(nullptr);

    LARGE_INTEGER start{};
    // Writing has left the position at the end, and reading starts from the same position.
    ASSERT_EQ(stream->Seek(start, STREAM_SEEK_SET, nullptr), S_OK);
    com::stream_reader in(stream);
    WCHAR text[260];
    EXPECT_EQ(in.read_u8(), 200);
    in.read_string(text);
    EXPECT_EQ(std::u16string(text), longest);
    EXPECT_EQ(in.read_u16(), 65535);
    in.read_string(text);
    EXPECT_EQ(std::u16string(text), u"\u4e2d\u6587");
    EXPECT_EQ(in.read_u32(), 4000000000u);
    EXPECT_EQ(in.read_u64(), ~std::uint64_t{0} - 1);
    in.read_string(text);
    EXPECT_EQ(std::u16string(text), u"");
    // Everything written has been consumed, so even one more byte is missing.
    EXPECT_EQ(com_error_of([&] { in.read_u8(); }).hr, STG_E_INCOMPLETE);
}

// ---- short transfers ---------------------------------------------------------------------------------

TEST(com_stream, short_reads_are_incomplete_without_error_information) {
    struct read_case {
        const char* what;
        bytes content;
        std::function<void(ISequentialStream*)> read;
    };
    // Each row holds too little for its read. In the last one the count promises 5 characters, 10
    // bytes, and only 6 follow, so the count is read well and the text is what falls short.
    const read_case cases[] = {
        {"u8 of nothing", {}, [](ISequentialStream* s) { com::stream_read_u8(s); }},
        {"u16 of 1", {1}, [](ISequentialStream* s) { com::stream_read_u16(s); }},
        {"u32 of 3", {1, 2, 3}, [](ISequentialStream* s) { com::stream_read_u32(s); }},
        {"u64 of 7", {1, 2, 3, 4, 5, 6, 7}, [](ISequentialStream* s) { com::stream_read_u64(s); }},
        {"exact 5 of 4",
         {1, 2, 3, 4},
         [](ISequentialStream* s) {
             char b[5];
             com::stream_read_exact(s, b, 5);
         }},
        {"string count of 1",
         {3},
         [](ISequentialStream* s) {
             WCHAR b[260];
             com::stream_read_string(s, b);
         }},
        {"string of 3 announcing 5",
         {5, 0, 'a', 0, 'b', 0, 'c', 0},
         [](ISequentialStream* s) {
             WCHAR b[260];
             com::stream_read_string(s, b);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Information left by an earlier call must not be taken for this failure's.
        leave_error_info(u"stale");
        test_stream stream(c.content);
        com::error e = com_error_of([&] { c.read(&stream); });
        EXPECT_EQ(e.hr, STG_E_INCOMPLETE);
        EXPECT_EQ(e.info(), nullptr);
    }
    // The last row may leave its planted information on the thread; it is cleared so that later
    // tests start without one.
    SetErrorInfo(0, nullptr);

    // The plain read is not exact: it gives what came.
    test_stream stream(bytes{1, 2, 3});
    char buffer[8];
    EXPECT_EQ(com::stream_read(&stream, buffer, 8), 3u);
}

TEST(com_stream, short_writes_are_medium_full_without_error_information) {
    struct write_case {
        const char* what;
        std::size_t capacity;
        std::function<void(ISequentialStream*)> write;
        // Bytes the stream holds after the failed write: a short write is reported but not taken
        // back.
        std::size_t taken;
    };
    // "abc" takes 2 bytes of count and 6 of text. Room for 1 breaks off within the count, room for
    // 7 within the last character.
    const write_case cases[] = {
        {"u8 into 0", 0, [](ISequentialStream* s) { com::stream_write_u8(s, 1); }, 0},
        {"u16 into 1", 1, [](ISequentialStream* s) { com::stream_write_u16(s, 1); }, 1},
        {"u32 into 3", 3, [](ISequentialStream* s) { com::stream_write_u32(s, 1); }, 3},
        {"u64 into 7", 7, [](ISequentialStream* s) { com::stream_write_u64(s, 1); }, 7},
        {"string count into 1", 1, [](ISequentialStream* s) { com::stream_write_string(s, u"abc"); }, 1},
        {"string characters into 7", 7, [](ISequentialStream* s) { com::stream_write_string(s, u"abc"); }, 7},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        leave_error_info(u"stale");
        test_stream stream({}, c.capacity);
        com::error e = com_error_of([&] { c.write(&stream); });
        EXPECT_EQ(e.hr, STG_E_MEDIUMFULL);
        EXPECT_EQ(e.info(), nullptr);
        EXPECT_EQ(stream.data().size(), c.taken);
    }
    SetErrorInfo(0, nullptr);

    // Exact fits are not short.
    test_stream exact({}, 8);
    // 2 + 2 * 3 is exactly the capacity of 8, the other side of the limit from the row with 7.
    com::stream_write_string(&exact, u"abc");
    EXPECT_EQ(exact.data().size(), 8u);
}

// ---- refused and failing ---------------------------------------------------------------------------

TEST(com_stream, string_counts_of_260_or_more_are_refused) {
    struct count_case {
        std::uint16_t count;
        std::uint32_t requested; // 0: accepted
    };
    // 259 is the last count that leaves room for the terminator in 260 characters. From 0x8000 on
    // the reported number is the count widened with its sign: 0x8000 becomes 0xFFFF8000, which is
    // 4294934528, and 0xFFFF becomes 4294967295.
    const count_case cases[] = {
        {259, 0}, {260, 260}, {0x7FFF, 0x7FFF}, {0x8000, 4294934528u}, {0xFFFF, 4294967295u}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.count);
        // The low byte goes first: 260, or 0x0104, is laid down as 04 01.
        bytes content = {static_cast<unsigned char>(c.count), static_cast<unsigned char>(c.count >> 8)};
        // Room for the longest accepted text. Two bytes of 'x', 0x78 each, read as the one
        // character U+7878 expected below.
        content.resize(2 + 2 * std::size_t{259}, 'x');
        test_stream stream(content);
        WCHAR buffer[260];
        // Filled with a visible character, so the zero checked after a refusal must have been
        // written by the reader: a refused string leaves an empty text, not an untouched buffer.
        std::fill(std::begin(buffer), std::end(buffer), u'#');
        if (c.requested == 0) {
            com::stream_read_string(&stream, buffer);
            EXPECT_EQ(std::u16string(buffer), std::u16string(259, u'\u7878'));
        } else {
            try {
                com::stream_read_string(&stream, buffer);
                ADD_FAILURE() << "count accepted";
            } catch (const io::overflow& e) {
                EXPECT_EQ(e.requested, c.requested);
                EXPECT_EQ(e.available, 261u);
            }
            EXPECT_EQ(buffer[0], 0);
        }
    }
}

TEST(com_stream, strings_too_long_for_their_count_are_refused_before_writing) {
    test_stream stream;
    // One more than a 16-bit count can hold; cut to 16 bits it would be 0 and the text would read
    // back as empty.
    std::u16string too_long(65536, u'a');
    try {
        com::stream_write_string(&stream, too_long.c_str());
        ADD_FAILURE() << "a cut count was written";
    } catch (const io::overflow& e) {
        EXPECT_EQ(e.requested, 65536u);
        EXPECT_EQ(e.available, 65535u);
    }
    // The length is checked before the count goes out, so the refusal leaves no half-written item
    // in the stream.
    EXPECT_EQ(stream.calls, 0);

    std::u16string longest(65535, u'a');
    com::stream_write_string(&stream, longest.c_str());
    // The longest text has the count FF FF and takes 2 + 131070 bytes.
    ASSERT_EQ(stream.data().size(), 2u + 2 * 65535);
    EXPECT_EQ(stream.data()[0], 0xFF);
    EXPECT_EQ(stream.data()[1], 0xFF);
}

TEST(com_stream, a_failing_stream_raises_its_result_with_its_information) {
    for (bool reading : {true, false}) {
        SCOPED_TRACE(reading ? "read" : "write");
        // Eight bytes are there to be read, so the error can come only from the failure set below
        // and not from a short read.
        test_stream stream(bytes(8, 0));
        stream.fail_with(STG_E_READFAULT);
        com::error e = com_error_of([&] {
            if (reading)
                com::stream_read_u32(&stream);
            else
                com::stream_write_u32(&stream, 1);
        });
        // The stream's own code comes through unchanged, in place of the incomplete or medium-full
        // code of a short transfer.
        EXPECT_EQ(e.hr, STG_E_READFAULT);
        EXPECT_NE(e.info(), nullptr);
        EXPECT_EQ(text_of(e), u"medium gone");
    }
}

TEST(com_stream, no_stream_is_a_bad_pointer_for_every_operation) {
    // Built without a stream; the missing pointer is noticed when an operation is called, not at
    // construction.
    com::stream_reader in;
    com::stream_writer out;
    WCHAR text[260] = {u'#'};
    char buffer[4];
    // The null string is listed as well as a real one, since it also has a count to write and so
    // needs a stream.
    const std::function<void()> calls[] = {
        [&] { in.read(buffer, 4); },
        [&] { in.read_exact(buffer, 4); },
        [&] { in.read_u8(); },
        [&] { in.read_u16(); },
        [&] { in.read_u32(); },
        [&] { in.read_u64(); },
        [&] { in.read_string(text); },
        [&] { out.write(buffer, 4); },
        [&] { out.write_exact(buffer, 4); },
        [&] { out.write_u8(1); },
        [&] { out.write_u16(1); },
        [&] { out.write_u32(1); },
        [&] { out.write_u64(1); },
        [&] { out.write_string(u"a"); },
        [&] { out.write_string(nullptr); },
    };
    for (const auto& call : calls)
        EXPECT_THROW(call(), bad_pointer);

    try {
        // Thrown once more to be caught as the base error, which shows that the message can be had
        // without knowing the exact type.
        out.write_u8(1);
    } catch (const error& e) {
        WCHAR message[32];
        e.describe(message, 32);
        EXPECT_EQ(std::u16string(message), u"Bad pointer");
    }
}

// ---- records gathered in memory --------------------------------------------------------------------

// The same calls on a record_writer and on a stream_writer leave the same bytes; the record reaches its
// stream in one Write at flush() and none before.
TEST(com_record, a_record_is_the_stream_writers_bytes_in_one_write) {
    const std::u16string long_text(300, u'\u20AC');
    const unsigned char raw[] = {9, 8, 7};
    // A generic lambda, so the same calls compile for both writers without a base class in common.
    auto write_all = [&](auto& out) {
        out.write_u8(0x81);
        out.write_u16(0x1234);
        out.write_u32(0xA1B2C3D4);
        out.write_u64(0x0102030405060708);
        out.write_string(u"Hello");
        out.write_string(nullptr);
        out.write_string(u"");
        out.write_string(long_text.c_str());
        out.write_exact(raw, sizeof raw);
        // A write of no bytes must add nothing to either form.
        out.write_exact(raw, 0);
    };
    test_stream direct;
    com::stream_writer plain(&direct);
    write_all(plain);

    test_stream gathered;
    com::record_writer record(&gathered);
    write_all(record);
    EXPECT_EQ(gathered.calls, 0);
    // held() counts bytes, not items; for the calls above that is 636, of which the long text
    // takes 602.
    EXPECT_EQ(record.held(), direct.data().size());
    record.flush();
    EXPECT_EQ(gathered.calls, 1);
    EXPECT_EQ(gathered.data(), direct.data());
    EXPECT_EQ(record.held(), 0u);

    // The next record follows the first; an empty flush writes nothing.
    record.flush();
    EXPECT_EQ(gathered.calls, 1);
    record.write_u32(0x01020304);
    record.flush();
    EXPECT_EQ(gathered.calls, 2);
    // The second record has to follow the first directly. 0x01020304 adds 04 03 02 01, low byte
    // first.
    bytes expected = direct.data();
    expected.insert(expected.end(), {4, 3, 2, 1});
    EXPECT_EQ(gathered.data(), expected);
}

// A record that outgrows its room many times, and the records after a flush that reuse it, keep the bytes
// the stream writer leaves.
TEST(com_record, records_that_outgrow_their_room_keep_the_stream_writers_bytes) {
    const std::u16string name(200, u'n');
    // The writes below start at most 2 bytes in and take at most 67, so they stay within the 70.
    unsigned char raw[70];
    for (std::size_t i = 0; i < sizeof raw; ++i)
        raw[i] = static_cast<unsigned char>(i + 1);
    // The lengths change with i: texts of 0 to 199 characters and raw runs of 0 to 67 bytes. Items
    // thus end at many different offsets, and the room runs out in the middle of different kinds
    // of item.
    auto write_unit = [&](auto& out, std::uint32_t i) {
        out.write_u32(i);
        out.write_u8(static_cast<std::uint8_t>(i));
        out.write_string(name.substr(0, i % 200).c_str());
        out.write_exact(raw + i % 3, i % 68);
        out.write_u16(static_cast<std::uint16_t>(i * 3));
        out.write_u64(0x1122334455667788ull ^ i);
    };
    test_stream direct;
    com::stream_writer plain(&direct);
    test_stream gathered;
    com::record_writer record(&gathered);
    // The units come to about 750000 bytes, which still fits the default capacity of the test
    // streams.
    for (std::uint32_t i = 0; i < 3000; ++i) {
        write_unit(plain, i);
        write_unit(record, i);
        // Flushing after 1000 and again after 1001 makes a large record, then one of a single
        // unit, then a large one again. With the flush after the loop that is the three writes
        // expected below.
        if (i == 1000 || i == 1001)
            record.flush();
    }
    record.flush();
    EXPECT_EQ(gathered.calls, 3);
    EXPECT_EQ(gathered.data(), direct.data());
}

// A string given whole is written as its text up to the first NUL, wherever that NUL lies (or none).
TEST(com_record, a_whole_string_is_written_to_its_first_nul) {
    for (std::size_t size = 0; size <= 11; ++size) {
        // A position equal to size stands for no NUL at all, so the last round of each size checks
        // the whole text.
        for (std::size_t nul = 0; nul <= size; ++nul) {
            std::u16string text(size, u'\u0141');
            if (nul < size)
                text[nul] = u'\0';
            SCOPED_TRACE(testing::Message() << "size " << size << ", NUL at " << nul);
            test_stream whole_stream, pointer_stream;
            com::record_writer whole(&whole_stream), pointer(&pointer_stream);
            whole.write_string(text);
            // c_str() is read up to its first NUL, so this writer gives the bytes that the
            // overload for whole strings has to match.
            pointer.write_string(text.c_str());
            whole.flush();
            pointer.flush();
            EXPECT_EQ(whole_stream.data(), pointer_stream.data());
            // Two bytes of count and two for each character before the NUL: with size 11 and the
            // NUL at 4 that is 10.
            ASSERT_EQ(whole_stream.data().size(), 2 + 2 * nul);
        }
    }
    const std::u16string too_long(65536, u'a');
    test_stream stream;
    com::record_writer out(&stream);
    EXPECT_THROW(out.write_string(too_long), io::overflow);
    EXPECT_EQ(out.held(), 0u);
}

TEST(com_record, refusals_and_failures_are_the_stream_writers) {
    // A string too long for its count is refused before any of it is held.
    {
        test_stream stream;
        com::record_writer out(&stream);
        out.write_u8(1);
        const std::u16string too_long(65536, u'a');
        EXPECT_THROW(out.write_string(too_long.c_str()), io::overflow);
        // The byte written before the refused string is still held, so a refusal does not spoil
        // the record begun.
        EXPECT_EQ(out.held(), 1u);
    }
    // A failing stream raises its result with its information, a short one medium full without; the
    // record is dropped either way.
    struct failing_case {
        const char* what;
        HRESULT failure;
        std::size_t capacity;
        HRESULT expected;
        bool information;
    };
    // The second row has a working stream with room for 5 of the 8 bytes that write_u64 gathers,
    // so its flush is cut short rather than refused.
    const failing_case cases[] = {
        {"failing", STG_E_WRITEFAULT, 1 << 20, STG_E_WRITEFAULT, true},
        {"short", S_OK, 5, STG_E_MEDIUMFULL, false},
    };
    for (const failing_case& c : cases) {
        SCOPED_TRACE(c.what);
        leave_error_info(u"stale");
        test_stream stream({}, c.capacity);
        if (FAILED(c.failure))
            stream.fail_with(c.failure);
        com::record_writer out(&stream);
        out.write_u64(7);
        com::error e = com_error_of([&] { out.flush(); });
        EXPECT_EQ(e.hr, c.expected);
        EXPECT_EQ(e.info() != nullptr, c.information);
        // Nothing stays held after a failed flush, so a second flush would not send the same bytes
        // again.
        EXPECT_EQ(out.held(), 0u);
    }
    SetErrorInfo(0, nullptr);
    // Without a stream the flush is a bad pointer, held bytes or not.
    com::record_writer none(nullptr);
    EXPECT_THROW(none.flush(), bad_pointer);
    // Gathering needs no stream and succeeds; only the flush notices that there is none.
    none.write_u32(1);
    EXPECT_THROW(none.flush(), bad_pointer);
    EXPECT_EQ(none.held(), 0u);
}

// The section tests move around in their stream and ask for its position, which test_stream does
// not offer: it implements Read and Write only.
com_ptr<IStream> hglobal_stream() {
    com_ptr<IStream> stream;
    EXPECT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, stream.put()), S_OK);
    return stream;
}

void rewind(IStream* stream) {
    LARGE_INTEGER start{};
    stream->Seek(start, STREAM_SEEK_SET, nullptr);
}

ULONGLONG position_of(IStream* stream) {
    LARGE_INTEGER zero{};
    ULARGE_INTEGER here{};
    // Moving by zero from the current place changes nothing and reports where the stream stands.
    stream->Seek(zero, STREAM_SEEK_CUR, &here);
    return here.QuadPart;
}

// Two key trees alike to the byte: names, types, data and sub-keys in order.
bool same_tree(const krx::registry::key_tree& a, const krx::registry::key_tree& b) {
    // The sizes are compared first, so the loops can index b by a's count. Entries are matched by
    // position: the same values in another order make a different tree.
    if (a.values.size() != b.values.size() || a.keys.size() != b.keys.size())
        return false;
    for (std::size_t i = 0; i < a.values.size(); ++i)
        if (a.values[i].name != b.values[i].name || a.values[i].type != b.values[i].type ||
            a.values[i].data != b.values[i].data)
            return false;
    for (std::size_t i = 0; i < a.keys.size(); ++i)
        if (a.keys[i].first != b.keys[i].first || !same_tree(a.keys[i].second, b.keys[i].second))
            return false;
    return true;
}

// What a module kept goes through its stream form whole: names, types, binary data with NULs and nested
// keys; the mark is found where it stands and otherwise leaves the stream where it was.
TEST(kept_section, trees_and_values_come_back_whole_behind_their_mark) {
    using krx::registry::key_tree;
    const GUID mark = {0x11223344, 0x5566, 0x7788, {1, 2, 3, 4, 5, 6, 7, 8}};
    key_tree inner;
    inner.values.push_back({u"Deep", REG_SZ, {'k', 0, 0, 0}});
    key_tree outer;
    outer.values.push_back({u"Bytes", REG_BINARY, {0, 255, 0}});
    // The edge case of a value: no name and no data, yet a type that has to come back.
    outer.values.push_back({u"", REG_DWORD, {}});
    outer.keys.emplace_back(u"Extra", inner);
    const krx::registry::named_key_trees trees = {{u"Notes", outer}, {u"Empty", key_tree{}}};

    com_ptr<IStream> stream = hglobal_stream();
    com::stream_write_u32(stream.get(), 7); // the record before
    krx::registry::write_section_mark(stream.get(), mark);
    krx::registry::write_key_trees(stream.get(), trees);
    krx::registry::write_values(stream.get(), outer.values);
    com::stream_write_u32(stream.get(), 9); // what follows
    rewind(stream.get());
    // Not at its place: the record's bytes are no mark and stay to be read.
    EXPECT_FALSE(krx::registry::read_section_mark(stream.get(), mark));
    // A failed look for the mark puts the position back, so the number 7 can still be read as the
    // record it is.
    EXPECT_EQ(position_of(stream.get()), 0u);
    EXPECT_EQ(com::stream_read_u32(stream.get()), 7u);
    ASSERT_TRUE(krx::registry::read_section_mark(stream.get(), mark));
    const krx::registry::named_key_trees read = krx::registry::read_key_trees(stream.get());
    ASSERT_EQ(read.size(), trees.size());
    for (std::size_t i = 0; i < trees.size(); ++i) {
        EXPECT_EQ(read[i].first, trees[i].first);
        EXPECT_TRUE(same_tree(read[i].second, trees[i].second)) << i;
    }
    key_tree values;
    // A list of values is written without a tree around it; it is put into one here only so that
    // same_tree can compare it.
    values.values = krx::registry::read_values(stream.get());
    EXPECT_TRUE(same_tree(values, key_tree{outer.values, {}}));
    // Finding the 9 shows that each reader took exactly its own bytes, none too few or too many.
    EXPECT_EQ(com::stream_read_u32(stream.get()), 9u);
    // At the end of the stream: no mark, nothing taken.
    const ULONGLONG end = position_of(stream.get());
    EXPECT_FALSE(krx::registry::read_section_mark(stream.get(), mark));
    EXPECT_EQ(position_of(stream.get()), end);
}

TEST(kept_section, damaged_and_short_sections_are_refused) {
    struct damaged_case {
        const char* what;
        // Written one after another as 32-bit numbers, the unit in which counts, lengths, types
        // and sizes stand in this form.
        std::vector<std::uint32_t> words;
        HRESULT hr; // S_OK: refused as beyond a registry's
    };
    // The first row is one tree whose name claims 16384 characters. In the second the word 'K'
    // supplies the 2 characters of the name; then come one value, an empty value name, its type
    // and a size one byte above 1 MiB. The third announces three trees and ends.
    const damaged_case cases[] = {
        {"a name beyond the registry's", {1, 16384}, S_OK},
        {"data beyond the registry's", {1, 2, 'K', 1, 0, REG_BINARY, (1u << 20) + 1}, S_OK},
        {"a count with nothing behind it", {3}, STG_E_INCOMPLETE},
    };
    for (const damaged_case& c : cases) {
        SCOPED_TRACE(c.what);
        com_ptr<IStream> stream = hglobal_stream();
        for (std::uint32_t word : c.words)
            com::stream_write_u32(stream.get(), word);
        rewind(stream.get());
        if (c.hr == S_OK) {
            EXPECT_THROW(krx::registry::read_key_trees(stream.get()), io::overflow);
        } else {
            com::error e = com_error_of([&] { krx::registry::read_key_trees(stream.get()); });
            EXPECT_EQ(e.hr, c.hr);
        }
    }
}

// ---- key trees ---------------------------------------------------------------------------------------

// A tree read back is the tree written, names and data byte for byte; a stream cut anywhere, or a count or
// size it does not hold, ends as incomplete (the size read in pieces, nothing allocated for what is not
// there); a name longer than a registry's is refused.
TEST(key_tree_stream, a_tree_reads_back_whole_and_a_cut_or_oversized_one_is_refused) {
    using krx::registry::key_tree;
    key_tree deeper;
    deeper.values.push_back({u"", REG_BINARY, {0x00, 0xFF, 0x10}});
    key_tree tree;
    tree.values.push_back({u"Name", REG_SZ, {'a', 0, 0, 0}});
    tree.values.push_back({u"Empty", REG_DWORD, {}});
    tree.keys.emplace_back(u"Notes", key_tree{});
    tree.keys.emplace_back(u"\u00e9t\u00e9", deeper);
    std::vector<std::uint8_t> form;
    // The append functions build the form in a byte vector, so the test can cut it at any place
    // before it is read.
    krx::registry::append_named_key_tree(form, u"not-an-address", tree);
    test_stream whole(bytes(form.begin(), form.end()));
    const auto [name, read] = krx::registry::read_named_key_tree(&whole);
    EXPECT_EQ(name, u"not-an-address");
    EXPECT_TRUE(same_tree(read, tree));

    // Every shorter beginning is tried, from nothing at all to all but the last byte, so a cut
    // falls within each count, name and piece of data in turn.
    for (std::size_t cut = 0; cut < form.size(); ++cut) {
        SCOPED_TRACE(cut);
        test_stream stream(bytes(form.begin(), form.begin() + static_cast<std::ptrdiff_t>(cut)));
        EXPECT_EQ(com_error_of([&] { krx::registry::read_named_key_tree(&stream); }).hr, STG_E_INCOMPLETE);
    }
    const bytes unheld[] = {
        {0xFF, 0xFF, 0xFF, 0xFF},                                     // 2^32 - 1 values
        {1, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0x00, 0x00, 0x10, 0x00}, // a 1 MiB value of no name
    };
    for (const bytes& content : unheld) {
        test_stream stream(content);
        EXPECT_EQ(com_error_of([&] { krx::registry::read_key_tree(&stream); }).hr, STG_E_INCOMPLETE);
    }
    // The length is 0x4000, or 16384, and no characters follow. Overflow instead of incomplete
    // shows that the length is refused before the text is looked for.
    test_stream long_name(bytes{0x00, 0x40, 0, 0});
    EXPECT_THROW(krx::registry::read_named_key_tree(&long_name), io::overflow);
    // One value with no name, type 1, and a size of 2^32 - 1. The 1 MiB size above is accepted and
    // merely found missing, whereas this one is refused for itself.
    test_stream huge_value(bytes{1, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF});
    EXPECT_THROW(krx::registry::read_key_tree(&huge_value), io::overflow);
    // A key name that is a path, or none, would be written elsewhere than below its key.
    for (const bytes& name : {bytes{3, 0, 0, 0, '.', 0, '\\', 0, 'x', 0}, bytes{0, 0, 0, 0}}) {
        bytes content = name;
        // Eight zero bytes are the two counts of an otherwise valid empty tree, so the name is the
        // only thing left to refuse.
        content.insert(content.end(), 8, 0); // no values, no sub-keys
        test_stream stream(content);
        EXPECT_THROW(krx::registry::read_named_key_tree(&stream), error);
    }
    // In a list by texts (a path below the key, a value name), the path reads; in a list by key names not.
    bytes listed = {1, 0, 0, 0, 3, 0, 0, 0, 'a', 0, '\\', 0, 'b', 0};
    listed.insert(listed.end(), 8, 0);
    test_stream by_text(listed);
    EXPECT_EQ(krx::registry::read_key_trees_by_text(&by_text).at(0).first, u"a\\b");
    test_stream by_key(listed);
    EXPECT_THROW(krx::registry::read_key_trees(&by_key), generic_error);
    // What would not read back is not written.
    std::vector<std::uint8_t> refused;
    // The same 16384 characters that the reader refuses, so the limit agrees in both directions.
    EXPECT_THROW(krx::registry::append_text(refused, std::u16string(16384, u'n')), io::overflow);
    key_tree big;
    // One byte more than 1 MiB, the size that the reader refuses too.
    big.values.push_back({u"Big", REG_BINARY, std::vector<BYTE>((1u << 20) + 1)});
    EXPECT_THROW(krx::registry::append_key_tree(refused, big), io::overflow);
}

} // namespace
