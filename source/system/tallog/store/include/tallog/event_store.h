// The event log's store: the working set of open segments (oldest first, the last one current), the
// newest segment number and the instance counter, with the procedures that open, append to, search and
// close it and the primitives that views and enumerators walk it with.
//
// Threading: the owner (the event log service) makes every call under its module lock, and readers use
// positions only under that lock; wait_durable alone may be called without it. Appends commit in groups:
// stage_event copies a record into the current segment under the owner's lock, wait_durable makes the
// records staged so far durable together (one waiter flushes for all, the others wait for it), and publish
// makes the durable records visible to readers, in Instance order.
//
// Durability: a record is durable once its copy in the commit journal ("tallog.journal" in the folder,
// see commit_journal.h) is written through, one write for every record staged since the last one. The
// segment's pages are flushed at checkpoints: when the records move on to a new segment, when the journal is
// full and when the store closes. Opening writes the journal's records back over the current segment after a
// crash, so that it holds every acknowledged record and no torn one.
//
// Opening does not record anything: after open_store returns, the owner appends its own start event
// (event_log_started) with append_event.
#pragma once

#include <tallog/commit_journal.h>
#include <tallog/log_segment.h>
#include <tallog/record_position.h>
#include <tallog/stored_event.h>

#include <win/guid.h>
#include <win/moniker.h>
#include <win/time.h>
#include <win/types.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

struct SID;

namespace tallog {

class event_store {
public:
    // Segments open at most; a new segment beyond it closes the oldest (its file stays).
    static constexpr std::size_t working_set_limit = 256;

    // The time stamp of new events, UTC. Tests and benchmarks pass their own.
    using clock = std::function<void(SYSTEMTIME&)>;

    // The clock defaults to GetSystemTime.
    explicit event_store(clock now = {});
    ~event_store();
    event_store(const event_store&) = delete;
    event_store& operator=(const event_store&) = delete;

    // Opens the store in folder (with or without a final separator). The "*.tarnlog" files there are
    // sorted by their lower-case names; the 255 highest are opened under their names as on disk, oldest
    // first, skipping each that fails to open; the commit journal is opened (made when missing), kept
    // copies of earlier journals are written back to their segments once these open, and, when the store
    // was not closed, the journal's records are written back (recover); the instance counter comes from
    // the records in order (counted_instance).
    // The segment number is the highest of the listed names read as hexadecimal (names that are not
    // wholly hexadecimal do not count; -1 when none is). When no segment could be opened, or numbered
    // segments behind the newest opened one failed to open, a new one is created (new records never go to
    // a segment older than one on disk), and the instance counter then passes over as many Instances as
    // those segments may hold (none for a file of zeros, which a rollover killed before the new segment's
    // header leaves; log_segment::is_unwritten). A store that is already open is closed first, so Instances
    // stay unique. While another store holds the folder, opening fails with ERROR_SHARING_VIOLATION (the
    // journal's open) and nothing is open then.
    void open_store(const std::u16string& folder);

    // Empties the working set; every segment is unmapped and closed, the files stay. The segments' records
    // are flushed first and the journal marked clean.
    void close_store() noexcept;

    bool is_open() const noexcept { return !m_segments.empty(); }

    struct append_result {
        ULONG instance;           // the Instance the event was stored with
        record_position position; // where it was stored
        bool new_segment;         // a new segment was started: enumerators are invalid, view counts stale
    };

    // Stores one event with the next Instance and the clock's time (stage_event, wait_durable and publish);
    // returns once it is on disk. Events of others that it publishes along are not reported. When the
    // current segment is full a new one is started (closing the oldest beyond working_set_limit) and the
    // event becomes its first record. Fails with not_expected when the store is not open, and with
    // ERROR_LOG_FILE_FULL once the Instance 0xFFFFFFFF has been given out (0 marks the end of a segment and
    // is never an Instance). A failed append still uses up its Instance. Field limits: log_segment::append.
    append_result append_event(const GUID& kind, ULONG size, const BYTE* data, LPCWSTR source,
                               IMoniker* moniker, const SID* sid);

    // How the durable write of one staged event ended.
    struct commit_state {
        std::atomic<bool> done{false}; // set last, once error is
        std::exception_ptr error;      // set when it failed
        // Set by publish once the event is visible (or by close_store, which leaves it to the next
        // opening); read without a lock by a caller that need not publish again.
        std::atomic<bool> published{false};
    };

    struct staged_event {
        ULONG instance = 0;
        bool new_segment = false; // a new segment was started: enumerators are invalid, view counts stale
        std::shared_ptr<commit_state> state;
    };

    // Copies one event with the next Instance and the clock's time into the current segment (a new one
    // when it is full), where readers do not see it yet. Failures as for append_event; nothing is staged
    // then.
    staged_event stage_event(const GUID& kind, ULONG size, const BYTE* data, LPCWSTR source,
                             IMoniker* moniker, const SID* sid);

    // Returns once the staged event is on disk, or throws what made its write fail; a failure fails every
    // event staged after it as well. Needs no lock of the owner's: the caller flushes whatever is staged
    // when no other is flushing, and otherwise waits for that one. Callable again after it returned. A
    // caller that holds the owner's lock says so: no other record can be staged meanwhile, so its flush
    // does not wait for more.
    void wait_durable(const staged_event& event, bool owner_locked = false);

    struct published_event {
        ULONG instance;
        record_position position;
        bool new_segment;
    };

    // Called by the thread that made events durable, once they are marked done and before their waiters
    // wake, without the store's lock: the owner may publish them there, so that the waiters find their
    // events published. It must not block on the owner's lock (a waiter may hold it): it only tries it.
    void set_publisher(std::function<void()> publisher) { m_publisher = std::move(publisher); }

    // Makes the events that are on disk and not yet visible visible, in Instance order, and returns them;
    // each one's commit_state::published is set.
    std::vector<published_event> publish();

    // Searches the working set oldest first for the record with this Instance (only segments whose
    // lowest..highest range holds it); false when there is none.
    bool get_event(ULONG instance, stored_event& event) const;

    // Walk. Positions are valid until the working set changes other than by an append to the current
    // segment; generation() tells: it changes with every new segment, every open and every close.
    std::size_t segment_count() const noexcept { return m_segments.size(); }
    const log_segment& segment(std::size_t index) const { return *m_segments.at(index); }
    // The first record of the working set, or end().
    record_position begin() const noexcept;
    record_position end() const noexcept { return {m_segments.size(), 0}; }
    // The first record not earlier than time in the first segment whose latest Time is not earlier than
    // time; end() when there is none.
    record_position start_position(const SYSTEMTIME& time) const;
    // The record after the one at position (which must be a record of the working set), or end().
    record_position next(record_position position) const;
    std::uint64_t generation() const noexcept { return m_generation; }

    // The last Instance given out.
    ULONG instance_counter() const noexcept { return m_instance; }
    // The number of the newest segment file, -1 when the folder held none.
    std::int64_t segment_number() const noexcept { return m_number; }

    // Gaps between the Instances of neighbouring records larger than this are not taken on trust: the most
    // records a full working set holds. A larger gap needs that many refused events in a row.
    static constexpr ULONG instance_gap_limit =
        working_set_limit * (log_segment::file_size / log_segment::fixed_record_size);

private:
    // The instance counter from the records of the working set, oldest first. Instances rise from record
    // to record; a record counts when its Instance is above the last counted one and either at most
    // instance_gap_limit above it (above 0 for the first) or followed by a record at most that far above
    // it. Records that do not count (a damaged Instance) are traced and stay readable; the Instances of
    // those above the counter go to passed_over, in descending order.
    ULONG counted_instance(std::vector<ULONG>& passed_over) const;
    // The next Instance to give out: past the counter and past every Instance a passed-over record holds.
    // ERROR_LOG_FILE_FULL when none is left.
    ULONG next_instance();
    // The first record at or after segment index `from`, skipping segments without records.
    record_position first_record_from(std::size_t from) const noexcept;
    std::shared_ptr<log_segment> create_next_segment();

    // A staged event on its way to disk.
    struct pending {
        std::shared_ptr<log_segment> segment;
        DWORD offset;
        DWORD length;
        ULONG instance;
        SYSTEMTIME time;
        bool new_segment;
        std::shared_ptr<commit_state> state;
    };
    // One flush step: the staged events go into the journal in one write; lock is held on entry and on
    // return, not during the disk waits.
    void flush_step(std::unique_lock<std::mutex>& lock);
    // Before a flush: gives the writers of the last batch a moment to stage again (see the source); lock
    // is held on entry and on return.
    void gather(std::unique_lock<std::mutex>& lock);
    // Waits until nothing is staged or being flushed.
    void drain() noexcept;
    // Makes the journaled records durable in their segment and starts a new journal epoch whose records
    // go to segment `to` from position on.
    void checkpoint(const std::shared_ptr<log_segment>& to, DWORD position, ULONG instance_before,
                    bool clean);
    // After a crash: the journal's records written back over its segment; later segments emptied. When
    // its segment is there but did not open, the journal is kept in a copy beside it for a later opening.
    void recover();
    // Writes back the copies of journals whose segments are open now, and removes them (also those whose
    // segment is gone).
    void apply_saved_journals();
    // The journal's records over the segment from base on; false (traced) when they do not fit it.
    static bool write_back(const commit_journal& journal, const commit_journal::base& base,
                           log_segment& segment);
    // The working-set index of the segment with this file name, or segment_count().
    std::size_t open_index_of(const std::u16string& name) const noexcept;

    clock m_now;
    std::function<void()> m_publisher;
    std::u16string m_folder;
    // Shared with the events being flushed, which a close or a rollover does not wait for.
    std::vector<std::shared_ptr<log_segment>> m_segments;
    std::int64_t m_number = -1;
    ULONG m_instance = 0;
    // Instances above m_instance that passed-over records hold, descending: never given out.
    std::vector<ULONG> m_passed_over;
    std::uint64_t m_generation = 0;

    // Guards the segments' write positions and the lists below; taken after the owner's lock.
    std::mutex m_commit_mutex;
    // Counts the ends of flush steps; waiters wait on it without the mutex, so that a flush's writers
    // wake at once instead of queueing for the mutex.
    std::atomic<std::uint32_t> m_flush_round{0};
    std::condition_variable m_joined; // a record was staged while a flush gathers
    std::vector<pending> m_staged;    // in memory, in Instance order
    std::vector<pending> m_durable;   // on disk, not yet published
    bool m_flushing = false;
    bool m_gathering = false;
    std::size_t m_last_batch = 0;                       // records of the last flush step
    std::chrono::steady_clock::duration m_last_flush{}; // and how long it took

    // The flushing thread's (or the owner's while nothing is flushed): the journal, the segment its
    // records go to, where they start there (the records before are flushed) and end, and the Instance
    // of the last of them.
    std::unique_ptr<commit_journal> m_journal;
    std::shared_ptr<log_segment> m_journal_segment;
    DWORD m_journal_from = 0;
    DWORD m_journal_end = 0;
    ULONG m_journal_last = 0;
};

} // namespace tallog
