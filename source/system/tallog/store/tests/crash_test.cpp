// Events written by another process, read back after it ended normally or was killed with SIGKILL in
// the middle of a burst.
#include "store_test_support.h"
#include "writer_payload.h"

#include <tallog/event_store.h>
#include <tallog/log_segment.h>

#include <krx/testing/scratch.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace tallog {
namespace {

using namespace tallog::testing;

struct writer_outcome {
    unsigned long acknowledged = 0;      // events the writer reported on disk
    std::vector<unsigned long> reported; // their numbers, as reported
    int status = -1;                     // as waitpid reports it
};

// Runs the writer on folder; once it has reported kill_after events (0: never) it is killed with SIGKILL.
// Everything it reported before it died counts. threads > 0 runs that many writers at once.
writer_outcome run_writer(const std::string& folder, unsigned long payload, unsigned long events,
                          unsigned long kill_after, unsigned long threads = 0) {
    writer_outcome outcome;
    int pipe_ends[2];
    if (::pipe(pipe_ends) != 0) {
        ADD_FAILURE() << "pipe";
        return outcome;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipe_ends[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipe_ends[0]);
    const std::string program = krx::testing::build_program("tallog_store_writer");
    const std::string payload_text = std::to_string(payload);
    const std::string events_text = std::to_string(events);
    const std::string threads_text = std::to_string(threads);
    std::vector<char*> argv = {const_cast<char*>(program.c_str()), const_cast<char*>(folder.c_str()),
                               const_cast<char*>(payload_text.c_str()),
                               const_cast<char*>(events_text.c_str())};
    if (threads) {
        argv.push_back(const_cast<char*>("threads"));
        argv.push_back(const_cast<char*>(threads_text.c_str()));
    }
    argv.push_back(nullptr);
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipe_ends[1]);
    if (spawned != 0) {
        ::close(pipe_ends[0]);
        ADD_FAILURE() << "cannot start " << program;
        return outcome;
    }
    char buffer[4096];
    bool killed = false;
    unsigned long number = 0;
    for (;;) {
        const ssize_t got = ::read(pipe_ends[0], buffer, sizeof buffer);
        if (got <= 0)
            break;
        for (ssize_t i = 0; i < got; ++i) {
            if (buffer[i] == '\n') {
                ++outcome.acknowledged;
                outcome.reported.push_back(number);
                number = 0;
            } else {
                number = number * 10 + static_cast<unsigned long>(buffer[i] - '0');
            }
        }
        if (!killed && kill_after && outcome.acknowledged >= kill_after) {
            ::kill(pid, SIGKILL);
            killed = true;
        }
    }
    ::close(pipe_ends[0]);
    ::waitpid(pid, &outcome.status, 0);
    return outcome;
}

// Opens the store and checks every record against what the writer wrote: readable, Instances 1, 2, ...
// in order, each with its own payload. Returns the number of records.
unsigned long check_store(event_store& store, const std::string& folder, unsigned long payload) {
    store.open_store(wide(folder));
    unsigned long count = 0;
    std::vector<BYTE> expected(payload);
    // The walk stops at the first wrong record, not at a failure of an earlier case of the same test.
    const ::testing::TestResult* result = ::testing::UnitTest::GetInstance()->current_test_info()->result();
    const int failures_before = result->total_part_count();
    for (auto p = store.begin(); p != store.end(); p = store.next(p)) {
        stored_event stored;
        store.segment(p.segment).read_record(p.offset, stored);
        const _EVENT& e = stored.event();
        fill_payload(count, expected);
        ++count;
        EXPECT_EQ(e.Instance, count);
        EXPECT_EQ(e.Kind, writer_kind);
        EXPECT_EQ(std::u16string(e.Source ? e.Source : u""), u"writer");
        EXPECT_EQ(std::vector<BYTE>(e.Data, e.Data + e.Size), expected) << "event " << count;
        if (result->total_part_count() != failures_before)
            break;
    }
    EXPECT_EQ(store.instance_counter(), count);
    return count;
}

TEST(store_crash_test, events_of_one_process_read_back_in_order_after_a_restart) {
    krx::testing::scratch_dir dir("tallog-restart");
    // About 248 events of 1,000 bytes fill a segment: the second run starts in the first run's segment
    // and ends in a new one.
    for (unsigned long total : {200ul, 300ul}) {
        const writer_outcome run = run_writer(dir.path(), 1000, total == 200 ? 200 : 100, 0);
        ASSERT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0);
        event_store store;
        EXPECT_EQ(check_store(store, dir.path(), 1000), total);
        EXPECT_EQ(store.segment_count(), total == 200 ? 1u : 2u);
    }
}

TEST(store_crash_test, a_writer_that_dies_inside_an_append_leaves_the_end_mark) {
    krx::testing::scratch_dir dir("tallog-fault");
    const auto run = krx::testing::run_program("tallog_store_writer", {dir.path(), "1000", "5", "fault"});
    ASSERT_NE(run.exit_code, 0);
    ASSERT_NE(run.exit_code, 3) << "no inaccessible page";

    event_store store;
    EXPECT_EQ(check_store(store, dir.path(), 1000), 5u);
    std::vector<BYTE> next(1000);
    fill_payload(5, next);
    EXPECT_EQ(store.append_event(writer_kind, 1000, next.data(), u"writer", nullptr, nullptr).instance, 6u);
    store.close_store();
    EXPECT_EQ(check_store(store, dir.path(), 1000), 6u);
}

TEST(store_crash_test, a_writer_killed_mid_burst_loses_at_most_the_event_being_written) {
    struct kill_case {
        unsigned long payload;
        unsigned long kill_after; // events reported before the kill
    };
    // About 248 events of 1,000 bytes fill a segment, so the later kills fall after rollovers; 8 events of
    // 30,000 bytes do, so that kill often falls inside one.
    for (const kill_case c :
         {kill_case{16, 1}, kill_case{1000, 260}, kill_case{1000, 520}, kill_case{30'000, 40}}) {
        SCOPED_TRACE(::testing::Message() << c.payload << " bytes, killed after " << c.kill_after);
        krx::testing::scratch_dir dir("tallog-kill");
        const writer_outcome run = run_writer(dir.path(), c.payload, 10'000'000, c.kill_after);
        ASSERT_TRUE(WIFSIGNALED(run.status) && WTERMSIG(run.status) == SIGKILL);
        ASSERT_GE(run.acknowledged, c.kill_after);

        event_store store;
        const unsigned long count = check_store(store, dir.path(), c.payload);
        EXPECT_GE(count, run.acknowledged);
        EXPECT_LE(count, run.acknowledged + 1);

        // The store goes on where the writer stopped, and what it adds reads back too.
        std::vector<BYTE> next(c.payload);
        fill_payload(count, next);
        EXPECT_EQ(
            store.append_event(writer_kind, c.payload, next.data(), u"writer", nullptr, nullptr).instance,
            count + 1);
        store.close_store();
        EXPECT_EQ(check_store(store, dir.path(), c.payload), count + 1);
    }
}

// A writer killed during a rollover, after it made the new segment's file and before it wrote its
// header, leaves an empty file or one of zeros: the store goes on with the next Instance. A file with
// anything in it may hold records, so the Instances it could hold are passed over.
TEST(store_crash_test, a_rollover_cut_off_before_the_new_segments_header_passes_over_no_instance) {
    constexpr unsigned long segment_records = log_segment::file_size / log_segment::fixed_record_size;
    struct left_file {
        const char* name;
        std::vector<BYTE> bytes;
        unsigned long passed_over;
    };
    std::vector<BYTE> one_byte(log_segment::file_size);
    one_byte[log_segment::file_size / 2] = 1;
    const left_file rows[] = {
        {"an empty file", {}, 0},
        {"a segment's size of zeros", std::vector<BYTE>(log_segment::file_size), 0},
        {"zeros but one byte", one_byte, segment_records},
    };
    for (const left_file& r : rows) {
        SCOPED_TRACE(r.name);
        krx::testing::scratch_dir dir("tallog-cut-rollover");
        // 300 events of 1,000 bytes: 000000 full, 000001 current; the cut-off rollover made 000002.
        const writer_outcome run = run_writer(dir.path(), 1000, 300, 0);
        ASSERT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0);
        write_file(dir.path() + "/000002.tarnlog", r.bytes);

        event_store store;
        store.open_store(wide(dir.path()));
        EXPECT_EQ(store.instance_counter(), 300 + r.passed_over);
        std::vector<BYTE> next(1000);
        fill_payload(300 + r.passed_over, next);
        EXPECT_EQ(store.append_event(writer_kind, 1000, next.data(), u"writer", nullptr, nullptr).instance,
                  301 + r.passed_over);
        store.close_store();
        if (!r.passed_over) {
            EXPECT_EQ(check_store(store, dir.path(), 1000), 301u);
        }
    }
}

TEST(store_crash_test, eight_writers_killed_mid_burst_keep_every_acknowledged_event_in_order) {
    // 128 bytes of data make 184-byte records, some 1,400 to a segment: the kills fall before and after
    // rollovers.
    for (const unsigned long kill_after : {50ul, 2000ul}) {
        SCOPED_TRACE(::testing::Message() << "killed after " << kill_after);
        krx::testing::scratch_dir dir("tallog-kill-8");
        const writer_outcome run = run_writer(dir.path(), 128, 10'000'000, kill_after, 8);
        ASSERT_TRUE(WIFSIGNALED(run.status) && WTERMSIG(run.status) == SIGKILL);
        ASSERT_GE(run.acknowledged, kill_after);

        // Records 1, 2, ... in Instance order, each whole and with its own payload.
        event_store store;
        const unsigned long count = check_store(store, dir.path(), 128);
        // Every acknowledged event is there; besides them, at most the one each writer had in flight.
        const unsigned long highest = *std::max_element(run.reported.begin(), run.reported.end());
        EXPECT_GT(count, highest);
        EXPECT_LE(count, run.acknowledged + 8);

        std::vector<BYTE> next(128);
        fill_payload(count, next);
        EXPECT_EQ(store.append_event(writer_kind, 128, next.data(), u"writer", nullptr, nullptr).instance,
                  count + 1);
        store.close_store();
        EXPECT_EQ(check_store(store, dir.path(), 128), count + 1);
    }
}

TEST(store_crash_test, eight_writers_store_every_event_once_in_instance_order) {
    krx::testing::scratch_dir dir("tallog-eight");
    const writer_outcome run = run_writer(dir.path(), 128, 250, 0, 8);
    ASSERT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0);
    std::vector<unsigned long> reported = run.reported;
    std::sort(reported.begin(), reported.end());
    ASSERT_EQ(reported.size(), 2000u);
    for (unsigned long i = 0; i < reported.size(); ++i)
        ASSERT_EQ(reported[i], i) << "each event is acknowledged once";
    event_store store;
    EXPECT_EQ(check_store(store, dir.path(), 128), 2000u);
    EXPECT_EQ(store.segment_count(), 2u);
}

} // namespace
} // namespace tallog
