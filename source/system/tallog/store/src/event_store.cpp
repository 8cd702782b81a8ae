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
    if (m_segments.empty())
        return;
    m_segments.clear();
    ++m_generation;
}

std::unique_ptr<log_segment> event_store::create_next_segment() {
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
    if (m_segments.empty())
        throw not_expected();
    if (m_instance == 0xFFFFFFFF)
        win32::raise(ERROR_LOG_FILE_FULL);
    SYSTEMTIME time{};
    m_now(time);
    const ULONG instance = ++m_instance;

    log_segment* current = m_segments.back().get();
    DWORD offset = current->append_position();
    if (current->append(instance, kind, time, size, data, source, moniker, sid))
        return {instance, {m_segments.size() - 1, offset}, false};

    m_segments.push_back(create_next_segment());
    while (m_segments.size() > working_set_limit)
        m_segments.erase(m_segments.begin());
    ++m_generation;
    current = m_segments.back().get();
    offset = current->append_position();
    // Every event within the field limits fits an empty segment.
    if (!current->append(instance, kind, time, size, data, source, moniker, sid))
        throw not_expected();
    return {instance, {m_segments.size() - 1, offset}, true};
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
