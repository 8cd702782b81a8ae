/*
 * Drives event_store inside the test process against real segment files in a scratch folder: what
 * an opening picks up, which Instance and position an append gets, when staged events become
 * visible, and how rollover, walks and searches behave. Events go in through append_event, or
 * through stage_event, wait_durable and publish, and are read back with walk_instances or
 * get_event, in places after a close and a new opening. Several tests first lay out files with
 * make_segment or write_file, which must happen before open_store for the store to find them.
 * Files are numbered in hexadecimal, while record_position holds an index into the open segments.
 */
#include "store_test_support.h"

#include <tallog/event_store.h>

#include <krx/testing/scratch.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tallog {
namespace {

using namespace tallog::testing;

constexpr GUID kind_a = {0xA1, 0, 0, {1, 2, 3, 4, 5, 6, 7, 8}};

// Each test gets its own fixture and so its own folder. Stores are locals of the test body and are
// destroyed before the fixture, so the folder outlives them.
class event_store_test : public ::testing::Test {
protected:
    std::string file(const std::string& name) const { return m_dir.path() + "/" + name; }
    bool exists(const std::string& name) const { return std::filesystem::exists(file(name)); }
    std::u16string folder() const { return wide(m_dir.path()); }

    // A segment file holding one empty event per Instance.
    void make_segment(const std::string& name, std::initializer_list<ULONG> instances) {
        // The segment is a local, let go when the helper returns: a file still held open would be
        // left out by open_store. A failing ASSERT_TRUE leaves this helper alone, and the calling
        // test goes on.
        auto segment = log_segment::create(wide(file(name)));
        for (ULONG instance : instances)
            ASSERT_TRUE(
                segment->append(instance, kind_a, make_time(8, 0), 0, nullptr, nullptr, nullptr, nullptr));
    }

    // Appends the largest events until one of them starts a new segment; returns that append.
    static event_store::append_result append_until_new_segment(event_store& store) {
        const std::vector<BYTE> data(log_segment::field_limit, 0xEE);
        // The bound keeps a store that never rolls over from looping forever. After the failure
        // below, callers get a default result and go on.
        for (int i = 0; i < 10; ++i) {
            auto result =
                store.append_event(kind_a, ULONG(data.size()), data.data(), nullptr, nullptr, nullptr);
            if (result.new_segment)
                return result;
        }
        ADD_FAILURE() << "no new segment after ten full-size events";
        return {};
    }

    // Lists the Instances in walk order, reading record headers only. Damaged and passed-over
    // records show up too, so a comparison checks both what is stored and where.
    static std::vector<ULONG> walk_instances(const event_store& store) {
        std::vector<ULONG> instances;
        for (auto p = store.begin(); p != store.end(); p = store.next(p))
            instances.push_back(store.segment(p.segment).read_header(p.offset).instance);
        return instances;
    }

    krx::testing::scratch_dir m_dir{"tallog-store"};
};

TEST_F(event_store_test, an_empty_folder_gets_segment_zero_and_instance_one) {
    event_store store;
    // A store that was never opened refuses the append; the same code is expected again after
    // close_store.
    EXPECT_EQ(hresult_of([&] { store.append_event(kind_a, 0, nullptr, nullptr, nullptr, nullptr); }),
              E_UNEXPECTED);

    store.open_store(folder());
    EXPECT_TRUE(exists("000000.tarnlog"));
    EXPECT_EQ(store.segment_number(), 0);
    EXPECT_EQ(store.segment_count(), 1u);
    const auto generation = store.generation();
    auto first = store.append_event(kind_a, 0, nullptr, u"Server", nullptr, nullptr);
    EXPECT_EQ(first.instance, 1u);
    // Index 0 in the working set, offset 4: the first record of a new segment goes there, after a
    // rollover as well.
    EXPECT_EQ(first.position, (record_position{0, 4}));
    EXPECT_FALSE(first.new_segment);
    store.append_event(kind_a, 0, nullptr, nullptr, nullptr, nullptr);
    // Appending within the same segment leaves the generation alone; opening again or starting a
    // new segment changes it.
    EXPECT_EQ(store.generation(), generation);

    // Opening an open store starts over from what is on disk, without reusing an Instance.
    store.open_store(folder());
    EXPECT_NE(store.generation(), generation);
    EXPECT_EQ(store.segment_count(), 1u);
    // Two events were appended before the second opening, so the counter is read back as 2 and the
    // next Instance is 3.
    EXPECT_EQ(store.append_event(kind_a, 0, nullptr, nullptr, nullptr, nullptr).instance, 3u);

    store.close_store();
    EXPECT_FALSE(store.is_open());
    EXPECT_EQ(hresult_of([&] { store.append_event(kind_a, 0, nullptr, nullptr, nullptr, nullptr); }),
              E_UNEXPECTED);
}

TEST_F(event_store_test, staged_events_are_seen_only_once_published_and_a_close_writes_them_out) {
    event_store store;
    store.open_store(folder());
    store.append_event(kind_a, 0, nullptr, nullptr, nullptr, nullptr);
    // Full-size events staged until one starts a new segment; none is waited for yet.
    const std::vector<BYTE> data(log_segment::field_limit, 0xEE);
    std::vector<event_store::staged_event> staged;
    // The size check inside the loop ends the test if no staged event ever starts a new segment.
    // The event that does is the last one in the list, which the index comparisons below rely on.
    while (staged.empty() || !staged.back().new_segment) {
        staged.push_back(
            store.stage_event(kind_a, ULONG(data.size()), data.data(), nullptr, nullptr, nullptr));
        ASSERT_LT(staged.size(), 10u);
    }
    // The new segment already counts here, while walks, record_count and get_event still stop at
    // the one published event.
    ASSERT_EQ(store.segment_count(), 2u);
    stored_event event;
    EXPECT_EQ(walk_instances(store), std::vector<ULONG>{1});
    EXPECT_EQ(store.segment(0).record_count(), 1u);
    EXPECT_FALSE(store.get_event(2, event));

    // Waiting for the newest staged event is enough: the ones staged before it must be done as
    // well, without a wait of their own.
    store.wait_durable(staged.back());
    for (const auto& e : staged)
        EXPECT_TRUE(e.state->done && !e.state->error);
    EXPECT_EQ(walk_instances(store), std::vector<ULONG>{1}) << "durable, not yet published";

    // Publishing hands the events back in the order they were staged, and each one once: the
    // second call below returns nothing.
    const std::vector<event_store::published_event> published = store.publish();
    std::vector<ULONG> expected{1};
    ASSERT_EQ(published.size(), staged.size());
    for (std::size_t i = 0; i < published.size(); ++i) {
        EXPECT_EQ(published[i].instance, staged[i].instance);
        EXPECT_EQ(published[i].new_segment, i + 1 == published.size());
        // All but the last event went to segment 0; the last one opened segment 1.
        EXPECT_EQ(published[i].position.segment, i + 1 == published.size() ? 1u : 0u);
        expected.push_back(staged[i].instance);
    }
    EXPECT_EQ(walk_instances(store), expected);
    EXPECT_TRUE(store.publish().empty());

    // Staged and never waited for: closing writes it out, and the next opening finds it.
    const auto last = store.stage_event(kind_a, 0, nullptr, nullptr, nullptr, nullptr);
    store.close_store();
    // The staged event's state can still be read after the close, which is how the write without a
    // wait is seen.
    EXPECT_TRUE(last.state->done && !last.state->error);
    store.open_store(folder());
    expected.push_back(last.instance);
    EXPECT_EQ(walk_instances(store), expected);
}

// A caller that stages while another one flushes waits for that flush; when the flushing caller is done
// and returns, the waiting event is still written although no other caller comes along. The second event
// is staged later each round, so that some rounds catch the first caller's flushes.
TEST_F(event_store_test, an_event_staged_during_another_callers_flush_is_written_when_that_caller_returns) {
    event_store store;
    store.open_store(folder());
    // Guards stage_event and publish, which the two threads must not run at the same time. The
    // waits run outside it; otherwise no event could be staged during another caller's flush.
    std::mutex owner_lock;
    const auto stage = [&] {
        std::lock_guard lock(owner_lock);
        return store.stage_event(kind_a, 0, nullptr, nullptr, nullptr, nullptr);
    };
    for (int round = 0; round < 40; ++round) {
        // The lock is released when stage() returns, before wait_durable starts.
        std::thread first([&] { store.wait_durable(stage()); });
        // The delay grows from 0 to 975 microseconds over the 40 rounds, so the second event lands
        // at different points of the first caller's work.
        std::this_thread::sleep_for(std::chrono::microseconds(25 * round));
        const event_store::staged_event second = stage();
        auto waited = std::async(std::launch::async, [&] { store.wait_durable(second); });
        first.join();
        if (waited.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
            ADD_FAILURE() << "round " << round << ": the second event was not written";
            // The close has to come before get() and the return: the future of std::async blocks
            // in its destructor until its task ends, so a stuck wait would hang the test instead
            // of failing it.
            store.close_store(); // writes it out, which ends the wait
            waited.get();
            return;
        }
        waited.get();
        std::lock_guard lock(owner_lock);
        store.publish();
    }
    // Two events in each of 40 rounds. Only the number is compared, because either thread may
    // stage first.
    EXPECT_EQ(walk_instances(store).size(), 80u);
}

TEST_F(event_store_test, names_sort_by_lower_case_and_open_as_spelled_on_disk) {
    make_segment("000009.tarnlog", {1});
    make_segment("00000A.tarnlog", {2});
    make_segment("00000b.tarnlog", {3});
    make_segment("000008.tarnlog", {4});
    write_file(file("notes.tarnlog"), {4, 0, 0, 7});             // a wrong header: left out
    std::filesystem::create_directory(file("00000C.tarnlog"));   // not listed, and never replaced
    // Keeps the file open until the end of the test, so it is in use during open_store.
    auto held = log_segment::open(wide(file("000008.tarnlog"))); // in use: left out

    event_store store;
    store.open_store(folder() + u"/");
    // Instance 4 is missing because 000008 is held open. The folder was given with a trailing
    // slash, which must not matter.
    EXPECT_EQ(walk_instances(store), (std::vector<ULONG>{1, 2, 3}));
    EXPECT_EQ(store.segment_number(), 0xB);
    EXPECT_EQ(store.instance_counter(), 3u);

    auto rolled = append_until_new_segment(store);
    // After 00000B comes 00000C, but a directory has that name, so the rollover takes the next
    // number. The new segment's index is still 3, after the three opened ones at 0 to 2.
    EXPECT_TRUE(std::filesystem::is_regular_file(file("00000D.tarnlog")));
    EXPECT_EQ(store.segment_number(), 0xD);
    EXPECT_EQ(rolled.position, (record_position{3, 4}));
}

TEST_F(event_store_test, a_refused_event_uses_up_its_instance_and_changes_nothing) {
    event_store store;
    store.open_store(folder());
    store.append_event(kind_a, 0, nullptr, nullptr, nullptr, nullptr);
    // Taken before the refused append, to show that no byte was added to the segment.
    const DWORD position = store.segment(0).append_position();
    const std::vector<BYTE> data(40000, 1);
    EXPECT_EQ(hresult_of([&] { store.append_event(kind_a, 40000, data.data(), nullptr, nullptr, nullptr); }),
              E_UNEXPECTED);
    EXPECT_EQ(store.segment(0).append_position(), position);
    EXPECT_EQ(store.segment_count(), 1u);
    // The first event had Instance 1 and the refused one used up 2, so this one gets 3 and
    // get_event finds nothing under 2.
    EXPECT_EQ(store.append_event(kind_a, 0, nullptr, nullptr, nullptr, nullptr).instance, 3u);
    stored_event stored;
    EXPECT_FALSE(store.get_event(2, stored));
}

TEST_F(event_store_test, the_instance_counter_stops_before_it_would_wrap_to_the_end_mark) {
    // Two records: a lone record this far above 0 would not be trusted.
    make_segment("000000.tarnlog", {0xFFFFFFFD, 0xFFFFFFFE});
    // The first opening starts at 0xFFFFFFFE and can give out one more Instance. The second finds
    // 0xFFFFFFFF on disk and must refuse at once; one more step would wrap to 0.
    for (int opening = 0; opening < 2; ++opening) {
        event_store store;
        store.open_store(folder());
        if (opening == 0) {
            EXPECT_EQ(store.append_event(kind_a, 0, nullptr, nullptr, nullptr, nullptr).instance,
                      0xFFFFFFFFu);
        }
        EXPECT_EQ(store.instance_counter(), 0xFFFFFFFFu);
        const DWORD position = store.segment(0).append_position();
        EXPECT_EQ(hresult_of([&] { store.append_event(kind_a, 0, nullptr, nullptr, nullptr, nullptr); }),
                  HRESULT_FROM_WIN32(ERROR_LOG_FILE_FULL));
        EXPECT_EQ(store.segment(0).append_position(), position);
    }
}

TEST_F(event_store_test, a_damaged_instance_is_passed_over_by_the_counter_and_appending_goes_on) {
    using segments = std::vector<std::vector<ULONG>>;
    constexpr ULONG damaged = 0xFFFFFFFF;
    // Counted from Instance 2, far + 3 is instance_gap_limit + 4, a jump two larger than the
    // limit.
    const ULONG far = 1 + event_store::instance_gap_limit;
    // Each inner list is one segment file, oldest first, and counter is what open_store must
    // arrive at. For {1, 2, damaged} that is 2: the next event gets 3, and the walk gives 1, 2,
    // 0xFFFFFFFF, 3.
    struct row {
        const char* name;
        segments files;
        ULONG counter;
    } const rows[] = {
        {"sound records", {{1, 2, 3}}, 3},
        {"a damaged Instance between sound ones", {{1, 2, damaged, 4}}, 4},
        {"the newest record damaged", {{1, 2, damaged}}, 2},
        {"the oldest record damaged", {{damaged, 6, 7}}, 7},
        {"a lone damaged record", {{damaged}}, 0},
        {"a damaged Instance below the one before", {{1, 2, 3, 1}}, 3},
        {"a segment of one damaged record between others", {{1, 2}, {damaged}, {4}}, 4},
        {"a jump within the gap limit", {{1, 2, 1000, 4}}, 1000},
        {"a jump past the limit that the next record confirms", {{1, 2, far + 3, far + 4}}, far + 4},
        {"a jump past the limit at the newest record", {{1, 2, far + 3}}, 2},
        {"high Instances that follow each other", {{0xF0000000, 0xF0000001}}, 0xF0000001},
    };
    int n = 0;
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        // A subfolder for each row keeps the files of one case out of the next one's working set.
        const std::string sub = "case" + std::to_string(n++);
        std::filesystem::create_directory(file(sub));
        std::vector<ULONG> all;
        for (std::size_t i = 0; i < r.files.size(); ++i) {
            // The segment goes out of scope at the end of each pass, so no file is in use when the
            // store opens the folder. The name holds six digits only while a row has at most ten
            // files.
            auto segment = log_segment::create(wide(file(sub + "/00000" + std::to_string(i) + ".tarnlog")));
            for (ULONG instance : r.files[i]) {
                ASSERT_TRUE(segment->append(instance, kind_a, make_time(8, 0), 0, nullptr, nullptr, nullptr,
                                            nullptr));
                all.push_back(instance);
            }
        }
        event_store store;
        store.open_store(wide(file(sub)));
        EXPECT_EQ(store.instance_counter(), r.counter);
        EXPECT_EQ(store.append_event(kind_a, 0, nullptr, nullptr, nullptr, nullptr).instance, r.counter + 1);
        // Every record stays where it was, the passed-over one included.
        all.push_back(r.counter + 1);
        EXPECT_EQ(walk_instances(store), all);
    }
}

// A record passed over by the counter keeps its Instance: the events that reach it go past it, so that
// GetEvent finds each of them and not the old record.
TEST_F(event_store_test, the_instance_of_a_passed_over_record_is_never_given_out) {
    const ULONG far = 1 + event_store::instance_gap_limit;
    // The jump from 2 to far + 2 is instance_gap_limit + 1, the smallest one past the limit.
    make_segment("000000.tarnlog", {1, 2, far + 2}); // the newest one past the limit: passed over
    // Newer segments that do not open (a wrong header) take the counter past what they may hold.
    constexpr ULONG unopened = event_store::working_set_limit - 2;
    char name[32];
    for (ULONG n = 1; n <= unopened; ++n) {
        std::snprintf(name, sizeof name, "%06X.tarnlog", n);
        write_file(file(name), {4, 0, 0, 7});
    }
    event_store store;
    store.open_store(folder());
    // Each unopened file is taken to hold as many records as fit at the smallest record size, on
    // top of the 2 counted from segment 0.
    const ULONG counted = 2 + unopened * (log_segment::file_size / log_segment::fixed_record_size);
    ASSERT_EQ(store.instance_counter(), counted);
    // The counter must still be below the old record's Instance, or the loop would not bring it
    // right up to that number.
    ASSERT_LT(counted, far + 1);
    // Refused events use up Instances without writing anything: the counter comes up to the record's.
    const BYTE* none = nullptr;
    // Size 1 with a null data pointer is refused with E_POINTER, and each refusal raises the
    // counter by one. It stops at far + 1, so the next Instance in line is far + 2, the one the
    // old record holds.
    while (store.instance_counter() < far + 1)
        EXPECT_EQ(hresult_of([&] { store.append_event(kind_a, 1, none, nullptr, nullptr, nullptr); }),
                  E_POINTER);
    const BYTE data[3] = {9, 9, 9};
    const ULONG next = store.append_event(kind_a, 3, data, nullptr, nullptr, nullptr).instance;
    EXPECT_EQ(next, far + 3);
    stored_event found;
    ASSERT_TRUE(store.get_event(next, found));
    // The old record has no data, so the size of 3 tells the two apart even if they shared an
    // Instance.
    EXPECT_EQ(found.event().Size, 3u) << "GetEvent found another record with the new event's Instance";
    EXPECT_EQ(walk_instances(store), (std::vector<ULONG>{1, 2, far + 2, far + 3}));
}

TEST_F(event_store_test, the_255_highest_of_300_segments_open_and_rollover_keeps_256) {
    char name[32];
    for (ULONG i = 0; i < 300; ++i) {
        std::snprintf(name, sizeof name, "%06X.tarnlog", i);
        // File number i holds Instance i + 1, so the lowest Instance of a segment shows which file
        // it came from.
        make_segment(name, {i + 1});
    }
    event_store store;
    store.open_store(folder());
    ASSERT_EQ(store.segment_count(), 255u);
    // Files 0 to 299 exist, and the highest 255 begin at 45, which is 0x2D; its one event has
    // Instance 46.
    EXPECT_EQ(store.segment(0).lowest_instance(), 0x2Du + 1);
    EXPECT_EQ(store.segment_number(), 0x12B);
    EXPECT_EQ(store.instance_counter(), 300u);

    // Appending goes on in the newest segment until it is full.
    auto appended = store.append_event(kind_a, 0, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(appended.instance, 301u);
    EXPECT_EQ(appended.position.segment, 254u);

    auto generation = store.generation();
    auto rolled = append_until_new_segment(store);
    EXPECT_NE(store.generation(), generation);
    // 0x12B is 299, so the rollover makes file 300, 0x12C. The 255 opened segments plus this one
    // fill all 256 places and nothing is closed yet.
    EXPECT_TRUE(exists("00012C.tarnlog"));
    EXPECT_EQ(store.segment_count(), 256u);
    EXPECT_EQ(rolled.position, (record_position{255, 4}));
    stored_event stored;
    ASSERT_TRUE(store.get_event(rolled.instance, stored));
    EXPECT_EQ(stored.event().Size, log_segment::field_limit);
    // The full segment reads as zeros from its end mark on.
    const DWORD full_end = store.segment(254).append_position();
    const std::vector<BYTE> bytes = read_file(file("00012B.tarnlog"));
    EXPECT_TRUE(std::all_of(bytes.begin() + full_end, bytes.end(), [](BYTE b) { return b == 0; }));

    // The 257th segment closes the oldest; its file stays.
    append_until_new_segment(store);
    EXPECT_EQ(store.segment_count(), 256u);
    EXPECT_EQ(store.segment(0).lowest_instance(), 0x2Eu + 1);
    EXPECT_TRUE(exists("00002D.tarnlog"));
    // The event is still on disk, but get_event searches only the open segments.
    EXPECT_FALSE(store.get_event(0x2Du + 1, stored));

    store.close_store();
    store.open_store(folder());
    // An opening takes 255 segments, one fewer than were open before the close. Files now run up
    // to 0x12D, so the lowest one opened moves from 0x2E to 0x2F.
    EXPECT_EQ(store.segment_count(), 255u);
    EXPECT_EQ(store.segment(0).lowest_instance(), 0x2Fu + 1);
    EXPECT_EQ(store.segment_number(), 0x12D);
}

TEST_F(event_store_test, walks_and_searches_cross_segments_in_order) {
    make_segment("000000.tarnlog", {1, 2});
    // An empty segment between two others: walks and searches have to step over it to reach
    // Instance 3.
    make_segment("000001.tarnlog", {});
    make_segment("000002.tarnlog", {3});
    WORD minute = 0;
    // The store takes its event times from this function. Each append moves it on by one minute,
    // so Instance 4 gets 09:00 and Instance 15 gets 09:11.
    event_store store([&](SYSTEMTIME& t) { t = make_time(9, minute++); });
    store.open_store(folder());
    ASSERT_EQ(store.segment_count(), 3u);
    std::vector<ULONG> expected = {1, 2, 3};
    for (ULONG i = 0; i < 12; ++i) {
        const std::vector<BYTE> data(log_segment::field_limit, BYTE(i));
        expected.push_back(
            store.append_event(kind_a, ULONG(data.size()), data.data(), nullptr, nullptr, nullptr).instance);
    }
    ASSERT_GT(store.segment_count(), 3u);
    EXPECT_EQ(walk_instances(store), expected);

    // Both ends of the set, the event behind the empty segment, and the first appended one; 0 and
    // 16 below lie just outside.
    for (ULONG instance : {1u, 3u, 4u, 12u, 15u}) {
        SCOPED_TRACE(instance);
        stored_event stored;
        ASSERT_TRUE(store.get_event(instance, stored));
        EXPECT_EQ(stored.event().Instance, instance);
    }
    stored_event stored;
    EXPECT_FALSE(store.get_event(0, stored));
    EXPECT_FALSE(store.get_event(16, stored));

    // The stored events 4.. carry 09:00, 09:01, ...; the opened ones 08:00.
    struct start_case {
        SYSTEMTIME time;
        ULONG first; // 0: the end of the working set
    };
    // start_position gives the first event at or after the time. 08:01 falls after the opened
    // events and gives 4; 09:05 gives 4 + 5 = 9; 09:12 is later than the last event and gives
    // end(). At 08:00 three events tie, and the oldest wins.
    for (const start_case& c : {start_case{make_time(7, 0), 1}, start_case{make_time(8, 0), 1},
                                start_case{make_time(8, 1), 4}, start_case{make_time(9, 5), 9},
                                start_case{make_time(9, 11), 15}, start_case{make_time(9, 12), 0}}) {
        SCOPED_TRACE(::testing::PrintToString(c.time.wHour) + ":" + ::testing::PrintToString(c.time.wMinute));
        const record_position p = store.start_position(c.time);
        if (c.first == 0) {
            EXPECT_EQ(p, store.end());
        } else {
            ASSERT_NE(p, store.end()) << "expected Instance " << c.first;
            EXPECT_EQ(store.segment(p.segment).read_header(p.offset).instance, c.first);
        }
    }
}

} // namespace
} // namespace tallog
