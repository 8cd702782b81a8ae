/*
 * Checks how a log segment lays out, accepts, refuses and finds records, both through the object
 * and in the raw bytes of its file. Several tests append to a created segment, close it and open
 * the file again, so that counts and positions come from what the file holds and not from the
 * writer's memory. Closing first matters, because a segment that is still open makes a second open
 * fail with a sharing violation. Some tests patch bytes between closing and opening to set up
 * states that plain appends do not leave. Positions are byte offsets in the file: the first record
 * starts at 4, behind the header, and append_position() tells where the next one goes.
 */
#include "blob_moniker.h"
#include "store_test_support.h"

#include <tallog/log_segment.h>

#include <foundation/io/errors.h>
#include <krx/testing/scratch.h>
#include <win/combaseapi.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <sys/stat.h>

namespace tallog {
namespace {

using namespace tallog::testing;

// All sixteen bytes differ, so a swapped or shifted byte shows in the layout test. The first three
// parts are stored little-endian: 11223344 becomes 44 33 22 11.
constexpr GUID kind_a = krx::guid("11223344-5566-7788-99AA-BBCCDDEEFF00");
constexpr DWORD segment_bytes = log_segment::file_size;

// GoogleTest builds a new fixture for each test, so each one starts with its own scratch folder
// and can reuse names such as 000000.tarnlog.
class log_segment_test : public ::testing::Test {
protected:
    std::string file(const std::string& name) const { return m_dir.path() + "/" + name; }

    // Fails when the file already exists, so a test that needs an existing file again must go
    // through open().
    std::unique_ptr<log_segment> create(const std::string& name) {
        return log_segment::create(wide(file(name)));
    }
    std::unique_ptr<log_segment> open(const std::string& name) { return log_segment::open(wide(file(name))); }

    // Appends records without source, moniker or SID until room for at most one more large record is
    // left: seven records of 32,767 data bytes, 32,463 bytes left after them.
    static void fill(log_segment& segment) {
        // Each record takes 44 fixed bytes and 32,767 data bytes, 32,811 in all. Seven of them
        // behind the 4-byte header end at 229,681 of the file's 262,144 bytes.
        std::vector<BYTE> data(log_segment::field_limit, 0x5C);
        for (ULONG i = 1; i <= 7; ++i)
            ASSERT_TRUE(segment.append(i, kind_a, make_time(10, 0), ULONG(data.size()), data.data(), nullptr,
                                       nullptr, nullptr));
        // The sizes in the tests that call this are worked out from the 32,463 bytes left. A
        // change of the record layout or the file size stops here first. A failed ASSERT leaves
        // only this function, not the test that called it.
        ASSERT_EQ(segment_bytes - segment.append_position(), 32463u);
    }

    blob_moniker_class m_monikers;
    krx::testing::scratch_dir m_dir{"tallog-segment"};
};

TEST_F(log_segment_test, record_bytes_follow_the_file_layout) {
    const SYSTEMTIME time = {2026, 12, 4, 17, 9, 30, 15, 250};
    const BYTE data[] = {0xDE, 0xAD, 0xBE};
    // One byte of blob makes a saved moniker of 16 bytes CLSID, 4 bytes length and 1 byte data,
    // the 21 (0x15) in the expected bytes.
    auto moniker = blob_moniker::make({0x42});
    {
        // The inner block closes the segment before the file is opened again below.
        auto segment = create("000000.tarnlog");
        ASSERT_TRUE(segment->append(0x01020304, kind_a, time, 3, data, u"Ab", moniker.get(),
                                    reinterpret_cast<const SID*>(administrators_sid.data())));
    }
    // The source length counts UTF-16 code units, so 2 stands before four bytes, while the lengths
    // of data, moniker and SID count bytes. Nothing is padded: the 3 data bytes leave the fields
    // after them at odd offsets.
    const std::vector<BYTE> expected = {
        0x04, 0x00, 0x00, 0x01,                         // header size, version
        0x04, 0x03, 0x02, 0x01,                         // Instance
        0x44, 0x33, 0x22, 0x11, 0x66, 0x55, 0x88, 0x77, // Kind
        0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF, 0x00, 0xEA, 0x07, 0x0C, 0x00, 0x04,
        0x00, 0x11, 0x00,                                                             // 2026-12, Thu, 17
        0x09, 0x00, 0x1E, 0x00, 0x0F, 0x00, 0xFA, 0x00,                               // 09:30:15.250
        0x02, 0x00, 0x41, 0x00, 0x62, 0x00,                                           // source "Ab"
        0x03, 0x00, 0xDE, 0xAD, 0xBE,                                                 // data
        0x15, 0x00,                                                                   // moniker, 21 bytes:
        0xE1, 0xFE, 0x0F, 0x7C, 0xA2, 0x51, 0x3C, 0x4B,                               //   its CLSID
        0x9D, 0x4E, 0x5F, 0x60, 0x71, 0x82, 0x93, 0xA4, 0x01, 0x00, 0x00, 0x00, 0x42, //   its own data
        0x10, 0x00, 0x01, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x05,                   // SID S-1-5-32-544
        0x20, 0x00, 0x00, 0x00, 0x20, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,       // end mark
    };
    const std::vector<BYTE> bytes = read_file(file("000000.tarnlog"));
    ASSERT_EQ(bytes.size(), segment_bytes);
    EXPECT_EQ(std::vector<BYTE>(bytes.begin(), bytes.begin() + expected.size()), expected);
    // The rest of a new file is zero, so the scan meets an end mark right behind the last record.
    EXPECT_TRUE(std::all_of(bytes.begin() + expected.size(), bytes.end(), [](BYTE b) { return b == 0; }));

    auto reopened = open("000000.tarnlog");
    EXPECT_EQ(reopened->record_count(), 1u);
    EXPECT_EQ(reopened->lowest_instance(), 0x01020304u);
    EXPECT_EQ(reopened->highest_instance(), 0x01020304u);
    // The header takes 4 bytes and the record 88: 44 fixed, 4 of source, 3 of data, 21 of moniker
    // and 16 of SID. The end mark is not counted, since the next record overwrites it.
    EXPECT_EQ(reopened->append_position(), 4u + 88u);
    // The two version bytes 00 01 read as a little-endian word.
    EXPECT_EQ(reopened->format_version(), 0x0100);
    // Compares all of SYSTEMTIME, so the day of the week must survive as well, though searches by
    // time ignore it.
    EXPECT_EQ(std::memcmp(&reopened->earliest_time(), &time, sizeof time), 0);
    EXPECT_EQ(std::memcmp(&reopened->latest_time(), &time, sizeof time), 0);
}

TEST_F(log_segment_test, records_read_back_as_written) {
    struct event_case {
        const char* name;
        std::vector<BYTE> data;
        const WCHAR* source;
        std::vector<BYTE> moniker_blob; // empty: no moniker
        std::vector<BYTE> sid;
    };
    const event_case cases[] = {
        {"every field", {1, 2, 3, 4, 5}, u"Server", {7, 8, 9}, administrators_sid},
        {"no source, moniker or SID, no data", {}, nullptr, {}, {}},
        {"empty source text is no source", {0}, u"", {}, {}},
    };
    auto segment = create("000000.tarnlog");
    // Taken before each append, because records differ in length. Here they start at 4, 104 and
    // 148: the first has 44 + 12 + 5 + 23 + 16 = 100 bytes, the second only the fixed 44.
    std::vector<DWORD> positions;
    ULONG instance = 0;
    for (const auto& c : cases) {
        positions.push_back(segment->append_position());
        auto moniker =
            c.moniker_blob.empty() ? krx::com::com_ptr<IMoniker>() : blob_moniker::make(c.moniker_blob);
        ASSERT_TRUE(segment->append(++instance, kind_a, make_time(12, 0), ULONG(c.data.size()), c.data.data(),
                                    c.source, moniker.get(),
                                    c.sid.empty() ? nullptr : reinterpret_cast<const SID*>(c.sid.data())));
    }
    segment.reset();
    segment = open("000000.tarnlog");
    ASSERT_EQ(segment->record_count(), std::size(cases));

    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const event_case& c = cases[i];
        SCOPED_TRACE(c.name);
        stored_event stored;
        segment->read_record(positions[i], stored);
        EXPECT_EQ(stored.has_moniker(), !c.moniker_blob.empty());
        _EVENT e{};
        // After hand_out the caller owns what the event points to, which is why the loop ends by
        // freeing three blocks and releasing the moniker.
        stored.hand_out(e);
        EXPECT_EQ(e.Instance, i + 1);
        EXPECT_EQ(e.Kind, kind_a);
        // Data is not null even for the case with no data bytes, whereas a missing source, SID or
        // moniker comes back as null.
        ASSERT_NE(e.Data, nullptr);
        EXPECT_EQ(std::vector<BYTE>(e.Data, e.Data + e.Size), c.data);
        // An empty source is stored with length 0, the same as none, so it reads back as null and
        // not as an empty string.
        if (c.source && *c.source)
            EXPECT_EQ(std::u16string(e.Source), c.source);
        else
            EXPECT_EQ(e.Source, nullptr);
        EXPECT_EQ(e.SidSize, c.sid.size());
        if (c.sid.empty())
            EXPECT_EQ(e.Sid, nullptr);
        else
            EXPECT_EQ(
                std::vector<BYTE>(reinterpret_cast<BYTE*>(e.Sid), reinterpret_cast<BYTE*>(e.Sid) + e.SidSize),
                c.sid);
        if (c.moniker_blob.empty()) {
            EXPECT_EQ(e.Moniker, nullptr);
        } else {
            ASSERT_NE(e.Moniker, nullptr);
            auto expected = blob_moniker::make(c.moniker_blob);
            // The moniker read back is a new object, so it is compared by IsEqual and not by
            // address.
            EXPECT_EQ(e.Moniker->IsEqual(expected.get()), S_OK);
            e.Moniker->Release();
        }
        CoTaskMemFree(e.Data);
        // CoTaskMemFree accepts null, so the cases without source or SID need no check.
        CoTaskMemFree(e.Source);
        CoTaskMemFree(e.Sid);
    }
}

TEST_F(log_segment_test, refused_fields_leave_the_segment_unchanged) {
    const std::vector<BYTE> big(40000, 0x11);
    const std::u16string long_source(log_segment::field_limit + 1, u'x');
    const std::u16string longest_source(log_segment::field_limit, u'x');
    // A blob of b bytes saves as 16 + 4 + b bytes.
    auto too_large_moniker = blob_moniker::make(std::vector<BYTE>(0x10000 - 20, 0x33));
    // The moniker's length field has 16 bits and takes up to 65,535, twice the limit of data and
    // source: 65,515 + 20 bytes just fit, one more does not.
    auto largest_moniker = blob_moniker::make(std::vector<BYTE>(0xFFFF - 20, 0x33));
    struct limit_case {
        const char* name;
        ULONG instance;
        ULONG size;
        const BYTE* data;
        const WCHAR* source;
        IMoniker* moniker;
        HRESULT expected;
    };
    // Each limit is tried on both sides. The accepted cases append Instance 1 after Instance 7, so
    // a segment does not ask for rising Instances.
    const limit_case cases[] = {
        {"40,000 data bytes", 1, 40000, big.data(), nullptr, nullptr, E_UNEXPECTED},
        {"32,768 data bytes", 1, 32768, big.data(), nullptr, nullptr, E_UNEXPECTED},
        {"32,767 data bytes", 1, 32767, big.data(), nullptr, nullptr, S_OK},
        {"source of 32,768 code units", 1, 0, nullptr, long_source.c_str(), nullptr, E_UNEXPECTED},
        {"source of 32,767 code units", 1, 0, nullptr, longest_source.c_str(), nullptr, S_OK},
        {"moniker saved in 65,536 bytes", 1, 0, nullptr, nullptr, too_large_moniker.get(), E_UNEXPECTED},
        {"moniker saved in 65,535 bytes", 1, 0, nullptr, nullptr, largest_moniker.get(), S_OK},
        {"Instance 0, the end mark", 0, 0, nullptr, nullptr, nullptr, E_UNEXPECTED},
        {"data missing", 1, 5, nullptr, nullptr, nullptr, E_POINTER},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string name = "case" + std::to_string(n++) + ".tarnlog";
        auto segment = create(name);
        const BYTE first[] = {1};
        // One record goes in first, so that a refusal has a record, a count and a position it
        // could spoil.
        ASSERT_TRUE(segment->append(7, kind_a, make_time(1, 0), 1, first, nullptr, nullptr, nullptr));
        const DWORD before_position = segment->append_position();
        const std::vector<BYTE> before = read_file(file(name));

        // append has two ways to say no: it throws for a field it refuses and returns false when
        // the record has no room. S_OK alone would not tell a written record from one without
        // room.
        bool written = false;
        EXPECT_EQ(hresult_of([&] {
                      written = segment->append(c.instance, kind_a, make_time(1, 1), c.size, c.data, c.source,
                                                c.moniker, nullptr);
                  }),
                  c.expected);
        if (FAILED(c.expected)) {
            EXPECT_EQ(segment->append_position(), before_position);
            EXPECT_EQ(segment->record_count(), 1u);
            // Compares the whole file, so a field written before the refusal would show even
            // behind the append position.
            EXPECT_EQ(read_file(file(name)), before);
        } else {
            EXPECT_TRUE(written);
            EXPECT_EQ(segment->record_count(), 2u);
        }
        // The segment takes the next event either way.
        EXPECT_TRUE(segment->append(9, kind_a, make_time(1, 2), 1, first, nullptr, nullptr, nullptr));
        segment.reset();
        // Counted again from the file: the first and the last record, and the one between them if
        // it was accepted.
        EXPECT_EQ(open(name)->record_count(), FAILED(c.expected) ? 2u : 3u);
    }
}

TEST_F(log_segment_test, a_record_that_does_not_fit_zeroes_the_tail) {
    struct fit_case {
        ULONG data_size; // a record of 44 + data_size bytes
        bool fits;
    };
    // 32,463 bytes are left: a record of 32,459 bytes fits with its end mark, one byte more does not.
    for (const fit_case c : {fit_case{32415, true}, fit_case{32416, false}}) {
        SCOPED_TRACE(c.data_size);
        const std::string name = std::to_string(c.data_size) + ".tarnlog";
        DWORD end_of_records;
        {
            auto segment = create(name);
            fill(*segment);
            end_of_records = segment->append_position();
        }
        // Leftovers behind the end mark must not survive a refused record.
        patch_file(file(name), end_of_records + 4,
                   std::vector<BYTE>(segment_bytes - end_of_records - 4, 0xAB));
        // The patch began 4 bytes behind the last record and spared the end mark, so the scan
        // still stops after seven records and never reads the 0xAB bytes.
        auto segment = open(name);
        ASSERT_EQ(segment->record_count(), 7u);
        const std::vector<BYTE> data(c.data_size, 0x77);
        EXPECT_EQ(
            segment->append(8, kind_a, make_time(11, 0), c.data_size, data.data(), nullptr, nullptr, nullptr),
            c.fits);
        EXPECT_EQ(segment->record_count(), c.fits ? 8u : 7u);
        // 229,681 + 32,459 = 262,140, which leaves exactly the 4 bytes of the end mark.
        EXPECT_EQ(segment->append_position(), c.fits ? segment_bytes - 4 : end_of_records);
        segment.reset();

        const std::vector<BYTE> bytes = read_file(file(name));
        if (c.fits) {
            // These four bytes held 0xAB before the append, so zeros here prove that it wrote the
            // end mark itself.
            EXPECT_EQ(std::vector<BYTE>(bytes.end() - 4, bytes.end()), std::vector<BYTE>(4, 0));
        } else {
            EXPECT_TRUE(
                std::all_of(bytes.begin() + end_of_records, bytes.end(), [](BYTE b) { return b == 0; }));
        }
        EXPECT_EQ(open(name)->record_count(), c.fits ? 8u : 7u);
    }
}

TEST_F(log_segment_test, a_record_cut_off_at_the_end_ends_the_scan_and_is_overwritten) {
    DWORD cut_off;
    {
        auto segment = create("000000.tarnlog");
        fill(*segment);
        cut_off = segment->append_position();
    }
    // What a crashed writer could leave: an Instance and a data size that runs past the end of the view.
    patch_file(file("000000.tarnlog"), cut_off, {0x09, 0, 0, 0});
    // With a source length of 0 at offset 36, the data size follows at 38. It claims 65,535 bytes
    // where only 32,463 are left.
    patch_file(file("000000.tarnlog"), cut_off + 36, {0, 0, 0xFF, 0xFF});
    auto segment = open("000000.tarnlog");
    EXPECT_EQ(segment->record_count(), 7u);
    // The broken record's Instance 9 must not count, or the range of Instances would name an event
    // that cannot be read.
    EXPECT_EQ(segment->highest_instance(), 7u);
    EXPECT_EQ(segment->append_position(), cut_off);
    EXPECT_FALSE(segment->is_complete(cut_off));
    stored_event stored;
    EXPECT_THROW(segment->read_record(cut_off, stored), io::overflow);
    EXPECT_THROW(segment->skip_record(cut_off), io::overflow);

    const BYTE data[] = {0x31, 0x32};
    ASSERT_TRUE(segment->append(8, kind_a, make_time(11, 0), 2, data, nullptr, nullptr, nullptr));
    segment.reset();
    segment = open("000000.tarnlog");
    EXPECT_EQ(segment->record_count(), 8u);
    // 44 fixed bytes and 2 of data. The new record covers the false data size at offset 38, and
    // the scan ends right behind it.
    EXPECT_EQ(segment->append_position(), cut_off + 46);
    segment->read_record(cut_off, stored);
    EXPECT_EQ(stored.event().Instance, 8u);
    EXPECT_EQ(std::vector<BYTE>(stored.event().Data, stored.event().Data + stored.event().Size),
              std::vector<BYTE>(data, data + 2));
}

TEST_F(log_segment_test, opening_and_creating_fail_as_win32_errors) {
    write_file(file("version2.tarnlog"), {4, 0, 0, 2});
    write_file(file("header8.tarnlog"), {8, 0, 0, 1});
    write_file(file("short.tarnlog"), {4, 0, 0, 1});
    // Stays open through the loop below, which is what makes the second open of this file fail.
    auto held = create("held.tarnlog");
    struct open_case {
        const char* name;
        HRESULT expected;
    };
    for (const open_case& c :
         {open_case{"missing.tarnlog", HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)},
          open_case{"version2.tarnlog", E_UNEXPECTED}, open_case{"header8.tarnlog", E_UNEXPECTED},
          open_case{"held.tarnlog", HRESULT_FROM_WIN32(ERROR_SHARING_VIOLATION)},
          open_case{"short.tarnlog", S_OK}}) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(hresult_of([&] { open(c.name); }), c.expected);
    }
    // A short file grows to a whole segment; an existing file is never replaced by a new segment.
    EXPECT_EQ(read_file(file("short.tarnlog")).size(), segment_bytes);
    // The file is a valid segment by now, so the refusal comes from its existence and not from its
    // content.
    EXPECT_EQ(hresult_of([&] { create("short.tarnlog"); }), HRESULT_FROM_WIN32(ERROR_FILE_EXISTS));
    EXPECT_EQ(hresult_of([&] { create("missing-folder/000000.tarnlog"); }),
              HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND));
}

TEST_F(log_segment_test, files_that_are_no_segment_are_refused_before_they_change) {
    // The target of the link lies outside the folder, and looks like a segment.
    krx::testing::scratch_dir outside{"tallog-outside"};
    const std::string target = outside.path() + "/elsewhere";
    // A bare valid header, the same four bytes that open() accepts and grows to a full segment in
    // the test above. Had the link been followed, the target's size would show it.
    write_file(target, {4, 0, 0, 1});
    std::filesystem::create_symlink(target, file("link.tarnlog"));
    // Nobody opens the other end. Under POSIX a plain open for reading waits for a writer, so code
    // that did this would hang here instead of returning an error.
    ASSERT_EQ(::mkfifo(file("pipe.tarnlog").c_str(), 0600), 0);
    write_file(file("empty.tarnlog"), {});
    write_file(file("half.tarnlog"), {4, 0});
    write_file(file("foreign.tarnlog"), {'n', 'o', 't', 'e', 's', '\n'});
    struct open_case {
        const char* name;
        HRESULT expected;
    };
    for (const open_case& c :
         {open_case{"link.tarnlog", HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED)},
          open_case{"pipe.tarnlog", E_UNEXPECTED}, open_case{"empty.tarnlog", E_UNEXPECTED},
          open_case{"half.tarnlog", E_UNEXPECTED}, open_case{"foreign.tarnlog", E_UNEXPECTED}}) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(hresult_of([&] { open(c.name); }), c.expected);
    }
    EXPECT_EQ(read_file(target), (std::vector<BYTE>{4, 0, 0, 1}));
    EXPECT_TRUE(std::filesystem::is_symlink(file("link.tarnlog")));
    // Growing to full size must come after the header check, otherwise a refused file would
    // already have changed.
    EXPECT_EQ(read_file(file("empty.tarnlog")).size(), 0u);
    EXPECT_EQ(read_file(file("half.tarnlog")), (std::vector<BYTE>{4, 0}));
    EXPECT_EQ(read_file(file("foreign.tarnlog")).size(), 6u);
}

TEST_F(log_segment_test, first_not_before_finds_the_first_record_at_or_after_a_time) {
    auto segment = create("000000.tarnlog");
    std::vector<DWORD> positions;
    ULONG instance = 0;
    // The two records at minute 5 show that a search lands on the first of equal times. Without
    // data each record has 44 bytes, so they start at 4, 48, 92 and 136.
    for (WORD minute : {0, 5, 5, 10}) {
        positions.push_back(segment->append_position());
        ASSERT_TRUE(segment->append(++instance, kind_a, make_time(10, minute), 0, nullptr, nullptr, nullptr,
                                    nullptr));
    }
    struct query_case {
        SYSTEMTIME time;
        DWORD expected;
    };
    // A time between records gives the next later one: 10:05:01 skips both records at 10:05 and
    // gives offset 136. A time after the last record gives the append position, 180, where no
    // record starts yet.
    const query_case cases[] = {
        {make_time(9, 0), positions[0]},
        {make_time(10, 0), positions[0]},
        {make_time(10, 5), positions[1]},
        {make_time(10, 5, 0, 6), positions[1]}, // the day of the week takes no part
        {make_time(10, 5, 1), positions[3]},
        {make_time(10, 10), positions[3]},
        {make_time(10, 10, 1), segment->append_position()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.time.wMinute) + ":" +
                     ::testing::PrintToString(c.time.wSecond));
        EXPECT_EQ(segment->first_not_before(c.time), c.expected);
    }
    EXPECT_EQ(segment->earliest_time().wMinute, 0);
    EXPECT_EQ(segment->latest_time().wMinute, 10);
}

} // namespace
} // namespace tallog
