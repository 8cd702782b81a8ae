#include <tallog/event_store.h>

#include <tallog/systemtime_order.h>

#include <foundation/com/boundary.h>
#include <foundation/error.h>
#include <foundation/win32/error.h>
#include <win/debug.h>
#include <win/error.h>
#include <win/file.h>
#include <win/format.h>

#include <algorithm>
#include <iterator>
#include <optional>
#include <mutex>
#include <utility>

namespace tallog {

namespace {

constexpr std::u16string_view segment_suffix = u".tarnlog";
constexpr std::u16string_view journal_name = u"tallog.journal";
// A copy of a journal whose segment did not open: "<segment file name>.journal".
constexpr std::u16string_view saved_journal_suffix = u".journal";

// Segment numbers are tried this many times past names that already exist before creating gives up.
constexpr int create_attempts = 64;

struct listed_name {
    std::u16string lower; // the sort key
    std::u16string real;  // the name as on disk, which is what gets opened
};

std::u16string ascii_lower(std::u16string_view name) {
    std::u16string lower(name);
    for (char16_t& c : lower) {
        if (c >= u'A' && c <= u'Z')
            c = static_cast<char16_t>(c - u'A' + u'a');
    }
    return lower;
}

// The number a segment name stands for, when its stem is wholly hexadecimal.
std::optional<std::int64_t> segment_number_of(std::u16string_view lower) {
    std::u16string_view stem = lower.substr(0, lower.size() - segment_suffix.size());
    if (stem.empty() || stem.size() > 15)
        return std::nullopt;
    std::int64_t number = 0;
    for (char16_t c : stem) {
        int digit;
        if (c >= u'0' && c <= u'9')
            digit = c - u'0';
        else if (c >= u'a' && c <= u'f')
            digit = c - u'a' + 10;
        else
            return std::nullopt;
        number = number * 16 + digit;
    }
    return number;
}

// "%06X.tarnlog"
std::u16string segment_name(std::int64_t number) {
    std::u16string digits;
    do {
        digits.insert(digits.begin(), u"0123456789ABCDEF"[number % 16]);
        number /= 16;
    } while (number);
    if (digits.size() < 6)
        digits.insert(0, 6 - digits.size(), u'0');
    return digits + std::u16string(segment_suffix);
}

// Tells the operator which record the instance counter passed over, and why.
void trace_skipped(const log_segment& segment, DWORD offset, ULONG instance, ULONG counted) {
    WCHAR text[512];
    if (_snwprintf(text, std::size(text),
                   u"Tallog: the record at offset %u of %s has the Instance %u, out of order after %u; new "
                   u"events are numbered without it.\n",
                   offset, segment.path().c_str(), instance, counted) < 0)
        return;
    OutputDebugStringW(text);
}

void trace(const char16_t* what, const std::u16string& name) {
    WCHAR text[512];
    if (_snwprintf(text, std::size(text), u"Tallog: %s %s.\n", what, name.c_str()) < 0)
        return;
    OutputDebugStringW(text);
}

// The last component of a segment's path.
std::u16string file_name_of(const std::u16string& path) {
    const std::size_t separator = path.find_last_of(u"\\/");
    return separator == std::u16string::npos ? path : path.substr(separator + 1);
}

void default_clock(SYSTEMTIME& time) {
    GetSystemTime(&time);
}

std::vector<listed_name> list_segment_files(const std::u16string& folder) {
    std::vector<listed_name> names;
    WIN32_FIND_DATAW found;
    const std::u16string pattern = folder + u"*" + std::u16string(segment_suffix);
    HANDLE search = FindFirstFileW(pattern.c_str(), &found);
    if (search == INVALID_HANDLE_VALUE)
        return names;
    do {
        if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
            continue;
        std::u16string real(found.cFileName);
        names.push_back({ascii_lower(real), std::move(real)});
    } while (FindNextFileW(search, &found));
    FindClose(search);
    std::sort(names.begin(), names.end(),
              [](const listed_name& a, const listed_name& b) { return a.lower < b.lower; });
    return names;
}

} // namespace

event_store::event_store(clock now) : m_now(now ? std::move(now) : clock(default_clock)) {}

event_store::~event_store() {
    close_store();
}

void event_store::open_store(const std::u16string& folder) {
    close_store();
    m_instance = 0;
    m_folder = folder;
    if (!m_folder.empty() && m_folder.back() != u'\\' && m_folder.back() != u'/')
        m_folder += u'\\';

    std::vector<listed_name> names = list_segment_files(m_folder);
    m_number = -1;
    for (const listed_name& name : names) {
        if (auto number = segment_number_of(name.lower))
            m_number = std::max(m_number, *number);
    }
    // The 255 highest names are opened, leaving room for one new segment within the limit.
    const std::size_t keep = working_set_limit - 1;
    const std::size_t first = names.size() > keep ? names.size() - keep : 0;
    // The numbered segments listed behind the newest one that opened (other names are never the store's),
    // and those of them that may hold records.
    ULONG unopened_newest = 0;
    ULONG unopened_written = 0;
    for (std::size_t i = first; i < names.size(); ++i) {
        try {
            m_segments.push_back(log_segment::open(m_folder + names[i].real));
            unopened_newest = 0;
            unopened_written = 0;
        } catch (const ::error&) {
            // A segment that cannot be opened (in use, wrong header, a link, unreadable) is left out.
            if (segment_number_of(names[i].lower)) {
                ++unopened_newest;
                // A rollover killed before the new segment's header leaves a file of zeros: no Instance
                // to pass over.
                if (!log_segment::is_unwritten(m_folder + names[i].real))
                    ++unopened_written;
            }
        }
    }
    try {
        // Another store open on the folder holds the journal: this one opens nothing.
        m_journal = commit_journal::open(m_folder + std::u16string(journal_name));
        apply_saved_journals();
        recover();
        // New records never go to a segment older than one on disk: a later recovery could not tell the
        // newer one from a segment of its own epoch. When the newest ones did not open, a new segment
        // follows them, and the Instances go past all they may hold.
        if (m_segments.empty() || unopened_newest)
            m_segments.push_back(create_next_segment());
        constexpr ULONG segment_records = log_segment::file_size / log_segment::fixed_record_size;
        const ULONG counted = counted_instance(m_passed_over);
        const ULONG passed = std::min<ULONG>(unopened_written, working_set_limit) * segment_records;
        m_instance = counted > 0xFFFFFFFF - passed ? 0xFFFFFFFF : counted + passed;
        const std::shared_ptr<log_segment>& current = m_segments.back();
        checkpoint(current, current->append_position(), current->last_instance(), false);
    } catch (...) {
        m_journal.reset();
        m_journal_segment.reset();
        m_segments.clear();
        ++m_generation;
        throw;
    }
    ++m_generation;
}

std::size_t event_store::open_index_of(const std::u16string& name) const noexcept {
    std::size_t at = 0;
    while (at < m_segments.size() && file_name_of(m_segments[at]->path()) != name)
        ++at;
    return at;
}

bool event_store::write_back(const commit_journal& journal, const commit_journal::base& base,
                             log_segment& segment) {
    std::vector<log_segment::record_bytes> records;
    for (const commit_journal::entry& entry : journal.entries())
        records.push_back({entry.bytes, entry.length});
    if (segment.replace_tail(base.position, base.instance_before, records))
        return true;
    trace(u"the commit journal does not match the records of", base.name);
    return false;
}

void event_store::recover() {
    commit_journal::base base;
    if (!m_journal->stored_base(base) || base.clean)
        return;
    const std::size_t at = open_index_of(base.name);
    if (at < m_segments.size()) {
        if (!write_back(*m_journal, base, *m_segments[at]))
            return;
        // The journal moves to a new segment before any record of it is acknowledged: records in later
        // segments were never durable, and may be torn.
        for (std::size_t later = at + 1; later < m_segments.size(); ++later)
            m_segments[later]->replace_tail(m_segments[later]->first_record(), 0, {});
        return;
    }
    if (GetFileAttributesW((m_folder + base.name).c_str()) == INVALID_FILE_ATTRIBUTES) {
        trace(u"the commit journal's segment is not among the open ones; nothing written back for",
              base.name);
        return;
    }
    // The segment is there but did not open: its acknowledged records stay in a copy of the journal until
    // an opening finds it again. Without that copy the store does not open. Segments numbered above it
    // were made in the journal's epoch and hold no acknowledged record.
    m_journal->save_copy(m_folder + base.name + std::u16string(saved_journal_suffix));
    trace(u"the commit journal is kept until it can be written back to", base.name);
    const std::optional<std::int64_t> base_number = segment_number_of(ascii_lower(base.name));
    for (const std::shared_ptr<log_segment>& segment : m_segments) {
        const std::optional<std::int64_t> number =
            segment_number_of(ascii_lower(file_name_of(segment->path())));
        if (base_number && number && *number > *base_number)
            segment->replace_tail(segment->first_record(), 0, {});
    }
}

void event_store::apply_saved_journals() {
    WIN32_FIND_DATAW found;
    const std::u16string pattern =
        m_folder + u"*" + std::u16string(segment_suffix) + std::u16string(saved_journal_suffix);
    std::vector<std::u16string> saved;
    HANDLE search = FindFirstFileW(pattern.c_str(), &found);
    if (search == INVALID_HANDLE_VALUE)
        return;
    do {
        if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
            saved.emplace_back(found.cFileName);
    } while (FindNextFileW(search, &found));
    FindClose(search);

    for (const std::u16string& name : saved) {
        const std::u16string segment_name = name.substr(0, name.size() - saved_journal_suffix.size());
        const std::size_t at = open_index_of(segment_name);
        const std::u16string path = m_folder + name;
        if (at == m_segments.size() &&
            GetFileAttributesW((m_folder + segment_name).c_str()) != INVALID_FILE_ATTRIBUTES)
            continue; // its segment still does not open
        if (at < m_segments.size()) {
            // No record went to the segment since: newer ones were there.
            std::unique_ptr<commit_journal> journal = commit_journal::open(path);
            commit_journal::base base;
            if (journal->stored_base(base) && !base.clean && base.name == segment_name)
                write_back(*journal, base, *m_segments[at]);
        }
        if (!DeleteFileW(path.c_str()))
            win32::raise(GetLastError());
    }
}

void event_store::checkpoint(const std::shared_ptr<log_segment>& to, DWORD position, ULONG instance_before,
                             bool clean) {
    if (m_journal_segment && m_journal_end > m_journal_from)
        m_journal_segment->flush_span(m_journal_from, m_journal_end);
    m_journal->checkpoint({file_name_of(to->path()), position, instance_before, clean});
    m_journal_segment = to;
    m_journal_from = position;
    m_journal_end = position;
    m_journal_last = instance_before;
}

ULONG event_store::counted_instance(std::vector<ULONG>& passed_over) const {
    passed_over.clear();
    const auto within_gap = [](ULONG from, ULONG to) { return to > from && to - from <= instance_gap_limit; };
    const auto instance_at = [this](record_position at) {
        return at == end() ? 0 : segment(at.segment).read_header(at.offset).instance;
    };
    ULONG counted = 0;
    record_position at = begin();
    ULONG instance = instance_at(at);
    while (at != end()) {
        const record_position after = next(at);
        const ULONG following = instance_at(after);
        if (within_gap(counted, instance) || (instance > counted && within_gap(instance, following)))
            counted = instance;
        else {
            trace_skipped(segment(at.segment), at.offset, instance, counted);
            passed_over.push_back(instance);
        }
        at = after;
        instance = following;
    }
    std::erase_if(passed_over, [&](ULONG passed) { return passed <= counted; });
    std::sort(passed_over.begin(), passed_over.end(), std::greater<ULONG>());
    return counted;
}

ULONG event_store::next_instance() {
    for (;;) {
        if (m_instance == 0xFFFFFFFF)
            win32::raise(ERROR_LOG_FILE_FULL);
        const ULONG instance = ++m_instance;
        while (!m_passed_over.empty() && m_passed_over.back() < instance)
            m_passed_over.pop_back();
        if (m_passed_over.empty() || m_passed_over.back() != instance)
            return instance;
        // A readable record holds it: GetEvent would find that one.
    }
}

void event_store::close_store() noexcept {
    // Staged events are written out first: their callers are waiting, and their segments must be closed
    // before the same files can be opened again. They are on disk then, and a reopening scan finds them.
    drain();
    {
        // Durable, and visible once the store opens again: their callers need not wait for them.
        std::lock_guard lock(m_commit_mutex);
        for (const pending& record : m_durable)
            record.state->published.store(true, std::memory_order_release);
        m_durable.clear();
    }
    if (m_journal && m_journal_segment) {
        try {
            checkpoint(m_journal_segment, m_journal_end, m_journal_last, true);
        } catch (const ::error&) {
            // Left unmarked: the next opening writes the journal's records back.
        }
    }
    m_journal.reset();
    m_journal_segment.reset();
    if (m_segments.empty())
        return;
    m_segments.clear();
    ++m_generation;
}

std::shared_ptr<log_segment> event_store::create_next_segment() {
    std::int64_t number = m_number;
    for (int attempt = 0;; ++attempt) {
        ++number;
        try {
            auto segment = log_segment::create(m_folder + segment_name(number));
            m_number = number;
            return segment;
        } catch (const win32::error& e) {
            // A file of that name that the listing did not count (another spelling of the number, a
            // name it ordered lower) is kept and passed over, never replaced.
            if (e.code != ERROR_FILE_EXISTS || attempt + 1 >= create_attempts)
                throw;
        }
    }
}

event_store::append_result event_store::append_event(const GUID& kind, ULONG size, const BYTE* data,
                                                     LPCWSTR source, IMoniker* moniker, const SID* sid) {
    const staged_event staged = stage_event(kind, size, data, source, moniker, sid);
    std::exception_ptr failure;
    try {
        wait_durable(staged, true);
    } catch (...) {
        failure = std::current_exception();
    }
    // Published even on a failure: events staged before this one may be on disk.
    const std::vector<published_event> published = publish();
    if (failure)
        std::rethrow_exception(failure);
    for (const published_event& event : published) {
        if (event.instance == staged.instance)
            return {event.instance, event.position, staged.new_segment};
    }
    // On disk, but its segment has left the working set since.
    return {staged.instance, end(), staged.new_segment};
}

event_store::staged_event event_store::stage_event(const GUID& kind, ULONG size, const BYTE* data,
                                                   LPCWSTR source, IMoniker* moniker, const SID* sid) {
    if (m_segments.empty())
        throw not_expected();
    const ULONG instance = next_instance();
    SYSTEMTIME time{};
    m_now(time);
    auto state = std::make_shared<commit_state>();

    std::lock_guard lock(m_commit_mutex);
    std::shared_ptr<log_segment> current = m_segments.back();
    DWORD offset = current->write_position();
    DWORD length = current->stage(instance, kind, time, size, data, source, moniker, sid);
    bool new_segment = false;
    if (!length) {
        m_segments.push_back(create_next_segment());
        while (m_segments.size() > working_set_limit)
            m_segments.erase(m_segments.begin());
        ++m_generation;
        new_segment = true;
        current = m_segments.back();
        offset = current->write_position();
        length = current->stage(instance, kind, time, size, data, source, moniker, sid);
        // Every event within the field limits fits an empty segment.
        if (!length)
            throw not_expected();
    }
    // Whole in memory at once: the journal holds the bytes that make it durable.
    current->put_instance(offset, instance);
    m_staged.push_back({std::move(current), offset, length, instance, time, new_segment, state});
    // A gathering flush waits for as many records as the last batch held.
    if (m_gathering && m_staged.size() == m_last_batch)
        m_joined.notify_one();
    return {instance, new_segment, std::move(state)};
}

void event_store::wait_durable(const staged_event& event, bool owner_locked) {
    while (!event.state->done.load(std::memory_order_acquire)) {
        std::unique_lock lock(m_commit_mutex);
        if (event.state->done.load(std::memory_order_relaxed))
            break;
        if (!m_flushing && !m_gathering && !m_staged.empty()) {
            if (!owner_locked)
                gather(lock);
            flush_step(lock);
            continue;
        }
        const std::uint32_t round = m_flush_round.load(std::memory_order_relaxed);
        lock.unlock();
        m_flush_round.wait(round, std::memory_order_acquire);
    }
    if (event.state->error)
        std::rethrow_exception(event.state->error);
}

void event_store::drain() noexcept {
    std::unique_lock lock(m_commit_mutex);
    while (m_flushing || m_gathering || !m_staged.empty()) {
        if (!m_flushing && !m_gathering) {
            flush_step(lock);
            continue;
        }
        const std::uint32_t round = m_flush_round.load(std::memory_order_relaxed);
        lock.unlock();
        m_flush_round.wait(round, std::memory_order_acquire);
        lock.lock();
    }
}

// Group commit: a flush carries every record staged before it starts, and its writers, once released,
// stage their next records at about the same time. The first of them to flush would otherwise go alone and
// the others would make up the next batch, which halves the batches. So when the last batch held more than
// one record, the flush waits until as many are staged again, but at most as long as the last flush took
// (and never over max_gather): a lone writer never waits, and a writer that went away costs one wait.
void event_store::gather(std::unique_lock<std::mutex>& lock) {
    constexpr auto max_gather = std::chrono::milliseconds(1);
    const std::size_t expected = m_last_batch;
    if (expected < 2 || m_staged.size() >= expected)
        return;
    m_gathering = true;
    const auto deadline = std::chrono::steady_clock::now() +
                          std::min<std::chrono::steady_clock::duration>(m_last_flush, max_gather);
    m_joined.wait_until(lock, deadline, [&] { return m_staged.size() >= expected; });
    m_gathering = false;
}

// Each step copies the records staged since the last one into the journal, with their checksums, and
// writes them in one write-through write; a record is durable when its copy is. A record whose place in
// its segment lies beyond the journal's room, or in a newer segment, first needs a checkpoint, which
// flushes the segment's journaled records and then writes the journal's new header. Records of the batch
// before a checkpoint are durable with it even when the step's later write fails.
void event_store::flush_step(std::unique_lock<std::mutex>& lock) {
    std::vector<pending> batch;
    batch.swap(m_staged);
    m_flushing = true;
    lock.unlock();
    const auto started = std::chrono::steady_clock::now();

    std::exception_ptr failure;
    std::size_t durable = 0; // the first records of batch that a checkpoint made durable
    DWORD durable_end = m_journal_end;
    ULONG durable_last = m_journal_last;
    try {
        for (std::size_t i = 0; i < batch.size(); ++i) {
            const pending& record = batch[i];
            if (record.segment != m_journal_segment || !m_journal->fits(record.length)) {
                checkpoint(record.segment, record.offset,
                           record.segment == m_journal_segment ? m_journal_last : 0, false);
                durable = i;
                durable_end = m_journal_end;
                durable_last = m_journal_last;
            }
            m_journal->add(record.offset, record.segment->bytes_at(record.offset), record.length);
            m_journal_end = record.offset + record.length;
            m_journal_last = record.instance;
        }
        m_journal->flush_added();
        durable = batch.size();
    } catch (...) {
        failure = std::current_exception();
        m_journal->discard_added();
        m_journal_end = durable_end;
        m_journal_last = durable_last;
        // The failed write may have left whole entries on disk: a new epoch behind the durable records
        // makes sure they never come back. When this fails too, the next step starts with it.
        com::ignore_errors([&] { checkpoint(m_journal_segment, m_journal_end, m_journal_last, false); });
    }

    const auto took = std::chrono::steady_clock::now() - started;
    lock.lock();
    m_flushing = false;
    m_last_batch = batch.size();
    m_last_flush = took;
    for (std::size_t i = 0; i < durable; ++i) {
        batch[i].state->done.store(true, std::memory_order_release);
        m_durable.push_back(std::move(batch[i]));
    }
    if (failure) {
        // These records and all staged behind them are given up: each segment's write position goes back
        // to its first record among them, where an end mark is written.
        std::vector<pending> failed(std::make_move_iterator(batch.begin() + std::ptrdiff_t(durable)),
                                    std::make_move_iterator(batch.end()));
        failed.insert(failed.end(), std::make_move_iterator(m_staged.begin()),
                      std::make_move_iterator(m_staged.end()));
        m_staged.clear();
        std::vector<const log_segment*> rewound;
        for (pending& record : failed) {
            if (std::find(rewound.begin(), rewound.end(), record.segment.get()) == rewound.end()) {
                rewound.push_back(record.segment.get());
                record.segment->rewind(record.offset);
            }
            record.state->error = failure;
            record.state->done.store(true, std::memory_order_release);
        }
    }
    if (m_publisher && durable) {
        lock.unlock();
        m_publisher();
        lock.lock();
    }
    m_flush_round.fetch_add(1, std::memory_order_release);
    m_flush_round.notify_all();
}

std::vector<event_store::published_event> event_store::publish() {
    std::vector<pending> ready;
    std::vector<published_event> published;
    {
        std::lock_guard lock(m_commit_mutex);
        // Reserved first: records taken out of m_durable must all be published.
        published.reserve(m_durable.size());
        ready.swap(m_durable);
    }
    for (const pending& record : ready) {
        record.segment->publish(record.offset, record.length, record.instance, record.time);
        record.state->published.store(true, std::memory_order_release);
        // Its segment is the current one or close to it.
        for (std::size_t i = m_segments.size(); i-- > 0;) {
            if (m_segments[i] == record.segment) {
                published.push_back({record.instance, {i, record.offset}, record.new_segment});
                break;
            }
        }
    }
    return published;
}

bool event_store::get_event(ULONG instance, stored_event& event) const {
    for (const auto& segment : m_segments) {
        if (instance < segment->lowest_instance() || instance > segment->highest_instance())
            continue;
        for (DWORD position = segment->first_record(); position < segment->append_position();
             position = segment->skip_record(position)) {
            if (segment->read_header(position).instance == instance) {
                segment->read_record(position, event);
                return true;
            }
        }
    }
    return false;
}

record_position event_store::first_record_from(std::size_t from) const noexcept {
    for (std::size_t i = from; i < m_segments.size(); ++i) {
        const log_segment& segment = *m_segments[i];
        if (segment.first_record() < segment.append_position())
            return {i, segment.first_record()};
    }
    return end();
}

record_position event_store::begin() const noexcept {
    return first_record_from(0);
}

record_position event_store::start_position(const SYSTEMTIME& time) const {
    for (std::size_t i = 0; i < m_segments.size(); ++i) {
        const log_segment& segment = *m_segments[i];
        if (segment.record_count() == 0 || systemtime_less(segment.latest_time(), time))
            continue;
        const DWORD offset = segment.first_not_before(time);
        if (offset < segment.append_position())
            return {i, offset};
    }
    return end();
}

record_position event_store::next(record_position position) const {
    const log_segment& segment = *m_segments.at(position.segment);
    const DWORD offset = segment.skip_record(position.offset);
    if (offset < segment.append_position() && segment.is_complete(offset))
        return {position.segment, offset};
    return first_record_from(position.segment + 1);
}

} // namespace tallog
