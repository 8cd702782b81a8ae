// The commit journal on its own (header slots, entries and what ends them) and the store's recovery from
// it. A copy of a folder taken while its store is open is what a crash leaves: the page cache as it is.
#include "store_test_support.h"

#include <tallog/commit_journal.h>
#include <tallog/event_store.h>

#include <krx/testing/scratch.h>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace tallog {
namespace {

using namespace tallog::testing;

constexpr GUID kind_a = {0xC1, 0, 0, {1, 2, 3, 4, 5, 6, 7, 8}};

// A record of the segment layout with this Instance, n data bytes of value fill and no other field.
std::vector<BYTE> record_of(ULONG instance, std::size_t n, BYTE fill) {
    std::vector<BYTE> bytes(log_segment::fixed_record_size + n, 0);
    for (int i = 0; i < 4; ++i)
        bytes[i] = static_cast<BYTE>(instance >> (8 * i));
    bytes[38] = static_cast<BYTE>(n);
    bytes[39] = static_cast<BYTE>(n >> 8);
    std::memset(bytes.data() + 40, fill, n);
    return bytes;
}

class commit_journal_test : public ::testing::Test {
protected:
    std::string path() const { return m_dir.path() + "/tallog.journal"; }

    std::unique_ptr<commit_journal> open() { return commit_journal::open(wide(path())); }

    // Starts base A (position 100 of "00000A.tarnlog", behind Instance 7) and journals and flushes the
    // records 8 and 9 there.
    void write_two(commit_journal& journal) {
        journal.checkpoint(base_a);
        journal.add(100, first.data(), DWORD(first.size()));
        journal.add(100 + DWORD(first.size()), second.data(), DWORD(second.size()));
        journal.flush_added();
    }

    std::vector<std::vector<BYTE>> entries(const commit_journal& journal) const {
        std::vector<std::vector<BYTE>> found;
        for (const commit_journal::entry& e : journal.entries())
            found.emplace_back(e.bytes, e.bytes + e.length);
        return found;
    }

    krx::testing::scratch_dir m_dir{"tallog-journal"};
    const commit_journal::base base_a{u"00000A.tarnlog", 100, 7, false};
    const std::vector<BYTE> first = record_of(8, 10, 0x11);
    const std::vector<BYTE> second = record_of(9, 20, 0x22);
};

TEST_F(commit_journal_test, a_new_journal_has_no_base_and_keeps_what_was_flushed) {
    {
        auto journal = open();
        commit_journal::base found;
        EXPECT_FALSE(journal->stored_base(found));
        EXPECT_TRUE(journal->entries().empty());
        write_two(*journal);
    }
    EXPECT_EQ(std::filesystem::file_size(path()), commit_journal::file_size);
    auto journal = open();
    commit_journal::base found;
    ASSERT_TRUE(journal->stored_base(found));
    EXPECT_EQ(found.name, base_a.name);
    EXPECT_EQ(found.position, 100u);
    EXPECT_EQ(found.instance_before, 7u);
    EXPECT_FALSE(found.clean);
    EXPECT_EQ(entries(*journal), (std::vector<std::vector<BYTE>>{first, second}));
}

// Damage of every kind ends the entries at the damaged one; a torn newer header leaves the older one.
TEST_F(commit_journal_test, damage_ends_the_entries_and_a_torn_header_falls_back_to_the_other_slot) {
    const DWORD second_entry =
        commit_journal::entries_start + commit_journal::entry_header_size + DWORD(first.size());
    struct row {
        const char* name;
        std::size_t offset; // of the byte flipped
        std::size_t entries_left;
    } const rows[] = {
        {"a byte of the second record", second_entry + commit_journal::entry_header_size + 30, 1},
        {"the second entry's position", second_entry + 4, 1},
        {"the second entry's epoch", second_entry, 1},
        {"the first entry's checksum", commit_journal::entries_start + 12, 0},
        {"the first entry's length", commit_journal::entries_start + 8, 0},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        std::filesystem::remove(path());
        write_two(*open());
        std::vector<BYTE> bytes = read_file(path());
        bytes[r.offset] ^= 0x40;
        write_file(path(), bytes);
        EXPECT_EQ(open()->entries().size(), r.entries_left);
    }

    // A second record whose Instance does not rise is not one.
    std::filesystem::remove(path());
    {
        auto journal = open();
        journal->checkpoint(base_a);
        journal->add(100, first.data(), DWORD(first.size()));
        const std::vector<BYTE> again = record_of(8, 10, 0x33);
        journal->add(100 + DWORD(first.size()), again.data(), DWORD(again.size()));
        journal->flush_added();
    }
    EXPECT_EQ(open()->entries().size(), 1u);

    // A checkpoint whose header did not reach the disk whole: the earlier base and its entries hold.
    std::filesystem::remove(path());
    {
        auto journal = open();
        write_two(*journal);
        journal->checkpoint({u"00000B.tarnlog", 4, 0, false});
    }
    std::vector<BYTE> bytes = read_file(path());
    bytes[commit_journal::slot_size + 10] ^= 1; // the second slot's position
    write_file(path(), bytes);
    auto journal = open();
    commit_journal::base found;
    ASSERT_TRUE(journal->stored_base(found));
    EXPECT_EQ(found.name, base_a.name);
    EXPECT_EQ(entries(*journal), (std::vector<std::vector<BYTE>>{first, second}));

    // Once a newer header stands, the entries of the earlier epoch no longer count.
    journal->checkpoint({u"00000B.tarnlog", 4, 0, false});
    journal.reset();
    journal = open();
    ASSERT_TRUE(journal->stored_base(found));
    EXPECT_EQ(found.name, u"00000B.tarnlog");
    EXPECT_TRUE(journal->entries().empty());
}

TEST_F(commit_journal_test, entries_added_but_not_flushed_are_discarded) {
    auto journal = open();
    journal->checkpoint(base_a);
    journal->add(100, first.data(), DWORD(first.size()));
    journal->discard_added();
    EXPECT_TRUE(journal->entries().empty());
    journal->add(100, second.data(), DWORD(second.size()));
    journal->flush_added();
    EXPECT_EQ(entries(*journal), (std::vector<std::vector<BYTE>>{second}));
    EXPECT_TRUE(journal->fits(commit_journal::file_size - commit_journal::entries_start -
                              2 * commit_journal::entry_header_size - DWORD(second.size())));
    EXPECT_FALSE(journal->fits(commit_journal::file_size));
}

class store_recovery_test : public ::testing::Test {
protected:
    std::u16string live() const { return wide(m_live.path()); }
    std::string copy_path() const { return m_copy.path() + "/crash"; }

    // The folder as a crash would leave it, with every page of the store's files as in memory.
    void crash_copy() {
        std::filesystem::remove_all(copy_path());
        std::filesystem::copy(m_live.path(), copy_path());
    }

    // Event i + 1 carries 50 + i bytes of value i.
    void append(event_store& store, ULONG count) {
        for (ULONG n = 0; n < count; ++n) {
            const ULONG i = store.instance_counter();
            const std::vector<BYTE> data(50 + i, static_cast<BYTE>(i));
            store.append_event(kind_a, ULONG(data.size()), data.data(), u"test", nullptr, nullptr);
        }
    }

    // The Instances of the store's records, each checked against the data append gave it (counting from
    // first_of_run).
    static std::vector<ULONG> instances_of(const event_store& store, ULONG first_of_run = 1) {
        std::vector<ULONG> instances;
        for (auto p = store.begin(); p != store.end(); p = store.next(p)) {
            stored_event event;
            store.segment(p.segment).read_record(p.offset, event);
            const ULONG i = event.event().Instance - first_of_run;
            if (event.event().Size != 50 + i || event.event().Data[0] != static_cast<BYTE>(i))
                ADD_FAILURE() << "record " << event.event().Instance << " is not what was stored";
            instances.push_back(event.event().Instance);
        }
        return instances;
    }

    std::string copied(const std::string& name) const { return copy_path() + "/" + name; }

    // The journal's base position in the copy.
    DWORD copied_base() const {
        auto journal = commit_journal::open(wide(copied("tallog.journal")));
        commit_journal::base base;
        EXPECT_TRUE(journal->stored_base(base));
        return base.position;
    }

    krx::testing::scratch_dir m_live{"tallog-recovery-live"};
    krx::testing::scratch_dir m_copy{"tallog-recovery-copy"};
};

// The segment's pages after the last checkpoint never reached the disk: the journal brings every
// acknowledged record back, and a record torn behind them is cut off.
TEST_F(store_recovery_test, acknowledged_records_come_back_from_the_journal_and_a_torn_one_is_cut) {
    event_store store;
    store.open_store(live());
    append(store, 5);
    crash_copy();
    const DWORD base = copied_base();
    const DWORD end = store.segment(0).append_position();
    std::vector<BYTE> segment = read_file(copied("000000.tarnlog"));
    std::memset(segment.data() + base, 0, segment.size() - base);
    write_file(copied("000000.tarnlog"), segment);

    {
        event_store recovered;
        recovered.open_store(wide(copy_path()));
        EXPECT_EQ(instances_of(recovered), (std::vector<ULONG>{1, 2, 3, 4, 5}));
    }

    // A sixth record's first bytes reached the segment, its journal entry did not.
    crash_copy();
    patch_file(copied("000000.tarnlog"), end, record_of(6, 70, 0x66));
    patch_file(copied("000000.tarnlog"), end + 30, {0xFF, 0xFF, 0xFF, 0xFF});
    event_store recovered;
    recovered.open_store(wide(copy_path()));
    EXPECT_EQ(instances_of(recovered), (std::vector<ULONG>{1, 2, 3, 4, 5}));
    EXPECT_EQ(recovered.segment(0).append_position(), end);
    EXPECT_EQ(recovered.append_event(kind_a, 0, nullptr, nullptr, nullptr, nullptr).instance, 6u);
}

// A journal that does not belong to the segments found is left alone: the segment it names is missing,
// or its records before the journal's first one are not those the journal follows.
TEST_F(store_recovery_test, a_journal_that_does_not_fit_the_segments_changes_nothing) {
    {
        event_store store;
        store.open_store(live());
        append(store, 3);
    }
    event_store store;
    store.open_store(live());
    append(store, 2); // journaled behind record 3

    crash_copy();
    std::filesystem::rename(copied("000000.tarnlog"), copied("000001.tarnlog"));
    {
        event_store recovered;
        recovered.open_store(wide(copy_path()));
        EXPECT_EQ(instances_of(recovered), (std::vector<ULONG>{1, 2, 3, 4, 5}));
    }

    crash_copy();
    std::filesystem::remove(copied("000000.tarnlog"));
    {
        auto other = log_segment::create(wide(copied("000000.tarnlog")));
        for (ULONG instance : {10u, 11u, 12u, 13u}) {
            const std::vector<BYTE> data(50 + instance - 10, static_cast<BYTE>(instance - 10));
            ASSERT_TRUE(other->append(instance, kind_a, make_time(9, 0), ULONG(data.size()), data.data(),
                                      u"test", nullptr, nullptr));
        }
    }
    event_store recovered;
    recovered.open_store(wide(copy_path()));
    EXPECT_EQ(instances_of(recovered, 10), (std::vector<ULONG>{10, 11, 12, 13}));
}

// A store closed as it should be leaves nothing to write back: records appended behind the journal's back
// afterwards stay.
TEST_F(store_recovery_test, after_a_close_nothing_is_written_back) {
    {
        event_store store;
        store.open_store(live());
        append(store, 2);
    }
    {
        auto segment = log_segment::open(wide(m_live.path() + "/000000.tarnlog"));
        const std::vector<BYTE> data(52, 2);
        ASSERT_TRUE(segment->append(3, kind_a, make_time(9, 0), ULONG(data.size()), data.data(), u"test",
                                    nullptr, nullptr));
    }
    event_store store;
    store.open_store(live());
    EXPECT_EQ(instances_of(store), (std::vector<ULONG>{1, 2, 3}));
}

// The journal moves to a new segment before any record of it is acknowledged: a crash before that leaves
// the new segment empty, whatever its pages hold.
TEST_F(store_recovery_test, records_of_a_newer_segment_than_the_journal_are_dropped) {
    event_store store;
    store.open_store(live());
    append(store, 2);
    crash_copy();
    {
        auto newer = log_segment::create(wide(copied("000001.tarnlog")));
        const std::vector<BYTE> data(52, 2);
        ASSERT_TRUE(newer->append(3, kind_a, make_time(9, 0), ULONG(data.size()), data.data(), u"test",
                                  nullptr, nullptr));
    }
    event_store recovered;
    recovered.open_store(wide(copy_path()));
    EXPECT_EQ(instances_of(recovered), (std::vector<ULONG>{1, 2}));
    EXPECT_EQ(recovered.segment_count(), 2u);
    EXPECT_EQ(recovered.append_event(kind_a, 0, nullptr, nullptr, nullptr, nullptr).instance, 3u);
}

// A start at which the newest segment does not open leaves it alone: new records go to a segment of their
// own, numbered past it, with Instances past any it may hold, so a crash later empties nothing of it.
TEST_F(store_recovery_test, a_newest_segment_that_did_not_open_at_a_start_in_between_keeps_its_records) {
    {
        event_store store;
        store.open_store(live());
        append(store, 3);
    }
    {
        auto newer = log_segment::create(wide(m_live.path() + "/000001.tarnlog"));
        for (ULONG instance : {4u, 5u}) {
            const std::vector<BYTE> data(50 + instance - 1, static_cast<BYTE>(instance - 1));
            ASSERT_TRUE(newer->append(instance, kind_a, make_time(9, 0), ULONG(data.size()), data.data(),
                                      u"test", nullptr, nullptr));
        }
    }
    std::vector<ULONG> expected = {1, 2, 3, 4, 5};
    {
        auto held = log_segment::open(wide(m_live.path() + "/000001.tarnlog")); // in use: it does not open
        event_store store;
        store.open_store(live());
        EXPECT_EQ(store.segment_number(), 2);
        ASSERT_GT(store.instance_counter(), 5u);
        expected.push_back(store.instance_counter() + 1);
        expected.push_back(store.instance_counter() + 2);
        append(store, 2);
        crash_copy();
    }
    event_store recovered;
    recovered.open_store(wide(copy_path()));
    EXPECT_EQ(instances_of(recovered), expected);
}

// The journal's own segment does not open after a crash: the journal is kept beside it and written back
// once it opens, so its acknowledged records come back and a record behind them that was never
// acknowledged stays unreadable.
TEST_F(store_recovery_test, a_journal_whose_segment_did_not_open_is_written_back_when_it_opens) {
    event_store store;
    store.open_store(live());
    append(store, 3);
    const DWORD end = store.segment(0).append_position();
    crash_copy();
    const DWORD base = copied_base();
    const std::string segment = copied("000000.tarnlog");
    std::vector<BYTE> bytes = read_file(segment);
    std::memset(bytes.data() + base, 0, bytes.size() - base);
    write_file(segment, bytes);
    patch_file(segment, end, record_of(4, 53, 3)); // whole in its pages, never journaled

    ULONG later = 0;
    {
        auto held = log_segment::open(wide(segment));
        event_store in_between;
        in_between.open_store(wide(copy_path()));
        EXPECT_TRUE(std::filesystem::exists(segment + ".journal"));
        later = in_between.instance_counter() + 1;
        append(in_between, 1);
    }
    event_store recovered;
    recovered.open_store(wide(copy_path()));
    EXPECT_EQ(instances_of(recovered), (std::vector<ULONG>{1, 2, 3, later}));
    EXPECT_FALSE(std::filesystem::exists(segment + ".journal"));
    recovered.close_store();

    // Written back once: a further opening finds the same records.
    event_store again;
    again.open_store(wide(copy_path()));
    EXPECT_EQ(instances_of(again), (std::vector<ULONG>{1, 2, 3, later}));
}

TEST_F(store_recovery_test, a_second_store_on_an_open_folder_opens_nothing) {
    event_store store;
    store.open_store(live());
    event_store second;
    EXPECT_EQ(hresult_of([&] { second.open_store(live()); }), HRESULT_FROM_WIN32(ERROR_SHARING_VIOLATION));
    EXPECT_FALSE(second.is_open());
    EXPECT_FALSE(std::filesystem::exists(m_live.path() + "/000001.tarnlog"));
    append(store, 1);
}

} // namespace
} // namespace tallog
