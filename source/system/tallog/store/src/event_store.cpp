#include <tallog/event_store.h>

#include <tallog/systemtime_order.h>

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
    for (std::size_t i = first; i < names.size(); ++i) {
        try {
            m_segments.push_back(log_segment::open(m_folder + names[i].real));
        } catch (const ::error&) {
            // A segment that cannot be opened (in use, wrong header, a link, unreadable) is left out.
        }
    }
    if (m_segments.empty())
        m_segments.push_back(create_next_segment());
    m_instance = counted_instance();
    ++m_generation;
}

ULONG event_store::counted_instance() const {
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
        else
            trace_skipped(segment(at.segment), at.offset, instance, counted);
        at = after;
        instance = following;
    }
    return counted;
}

void event_store::close_store() noexcept {
    // Staged events are written out first: their callers are waiting, and their segments must be closed
    // before the same files can be opened again. They are on disk then, and a reopening scan finds them.
    drain();
    {
        std::lock_guard lock(m_commit_mutex);
        m_durable.clear();
    }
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
        wait_durable(staged);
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
    if (m_instance == 0xFFFFFFFF)
        win32::raise(ERROR_LOG_FILE_FULL);
    SYSTEMTIME time{};
    m_now(time);
    const ULONG instance = ++m_instance;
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
    m_staged.push_back({std::move(current), offset, length, instance, time, new_segment, state});
    return {instance, new_segment, std::move(state)};
}

void event_store::wait_durable(const staged_event& event) {
    std::unique_lock lock(m_commit_mutex);
    while (!event.state->done) {
        if (!m_flushing && (!m_staged.empty() || !m_prepared.empty()))
            flush_step(lock);
        else
            m_committed.wait(lock);
    }
    if (event.state->error)
        std::rethrow_exception(event.state->error);
}

void event_store::drain() noexcept {
    std::unique_lock lock(m_commit_mutex);
    while (m_flushing || !m_staged.empty() || !m_prepared.empty()) {
        if (!m_flushing)
            flush_step(lock);
        else
            m_committed.wait(lock);
    }
}

// Records are written as one record alone would be, body first and Instance last, but in batches, and
// the Instances of one batch go to disk in the same flush as the bodies of the next: each flush step
// writes the Instances of the records whose bodies an earlier step made durable, and the bodies and end
// marks of the records staged since, whose Instances stay 0 until a later step. Whatever part of a step
// reaches the disk before a crash, every record with its Instance on disk has its body there already, and
// the first record of the new batch is still ended by the end mark before it, made durable by an earlier
// step; a scan stops at the first zero Instance and so finds only whole records. A single writer pays two
// flushes per record, as the Instance cannot be flushed together with its own body: the file system may
// write the page holding an Instance before the page holding the rest of its record, and nothing else in a
// record tells a whole one from a torn one. Concurrent writers pay about one flush per batch.
void event_store::flush_step(std::unique_lock<std::mutex>& lock) {
    std::vector<pending> ready; // bodies on disk: their Instances go now
    ready.swap(m_prepared);
    std::vector<pending> bodies; // staged: their bodies go now
    bodies.swap(m_staged);
    m_flushing = true;
    lock.unlock();

    std::exception_ptr failure;
    try {
        // One flush per segment over the Instances of ready and the bodies of the staged records, which
        // lie back to back behind them. The Instances of a segment are put only once those of the segment
        // before are on disk: the power may fail between the two, and a record of the newer segment must
        // not outlive the older records it follows.
        const std::size_t count = ready.size() + bodies.size();
        const auto at = [&](std::size_t i) -> const pending& {
            return i < ready.size() ? ready[i] : bodies[i - ready.size()];
        };
        for (std::size_t first = 0; first < count;) {
            std::size_t last = first;
            while (last + 1 < count && at(last + 1).segment == at(first).segment)
                ++last;
            for (std::size_t i = first; i <= last && i < ready.size(); ++i)
                ready[i].segment->put_instance(ready[i].offset, ready[i].instance);
            const pending& from = at(first);
            const pending& to = at(last);
            from.segment->flush_span(
                first < ready.size() ? from.offset : from.offset + 4,
                last < ready.size() ? to.offset + 4 : to.offset + to.length + log_segment::end_mark_size);
            first = last + 1;
        }
    } catch (...) {
        failure = std::current_exception();
    }

    lock.lock();
    m_flushing = false;
    if (failure) {
        // These records and all staged behind them are given up: each segment's write position goes back
        // to its first record among them, where an end mark is written.
        std::vector<pending> failed = std::move(ready);
        for (std::vector<pending>* more : {&bodies, &m_staged})
            failed.insert(failed.end(), std::make_move_iterator(more->begin()),
                          std::make_move_iterator(more->end()));
        m_staged.clear();
        std::vector<const log_segment*> rewound;
        for (pending& record : failed) {
            if (std::find(rewound.begin(), rewound.end(), record.segment.get()) == rewound.end()) {
                rewound.push_back(record.segment.get());
                record.segment->rewind(record.offset);
            }
            record.state->error = failure;
            record.state->done = true;
        }
    } else {
        for (pending& record : ready) {
            record.state->done = true;
            m_durable.push_back(std::move(record));
        }
        m_prepared = std::move(bodies);
    }
    m_committed.notify_all();
}

std::vector<event_store::published_event> event_store::publish() {
    std::vector<pending> ready;
    {
        std::lock_guard lock(m_commit_mutex);
        ready.swap(m_durable);
    }
    std::vector<published_event> published;
    published.reserve(ready.size());
    for (const pending& record : ready) {
        record.segment->publish(record.offset, record.length, record.instance, record.time);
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
