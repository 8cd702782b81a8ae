/*
 * Keeps event records in a file mapped into memory: a small header, then records back to back,
 * ended by a zero where the next Instance would stand. Opening a file walks the records from the
 * header on and rebuilds the counters and positions from them. An append stages a record at
 * m_write with its Instance still zero, flushes it, then writes and flushes the Instance and
 * publishes the record, which moves m_append. Reading methods take a position, check the record
 * there against the end of the view and copy its fields out.
 */
#include <tallog/log_segment.h>

#include "little_endian.h"
#include <tallog/systemtime_order.h>

#include <foundation/com/error.h>
#include <foundation/error.h>
#include <foundation/io/errors.h>
#include <foundation/win32/error.h>
#include <krx/com/ptr.h>
#include <win/combaseapi.h>
#include <win/error.h>
#include <win/file.h>
#include <win/mapping.h>
#include <win/objidl.h>
#include <win/security.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>

namespace tallog {

namespace {

using namespace little_endian;

// Bytes zeroed at a record's start when an append fails, so that a later scan ends there.
constexpr DWORD failure_zero_bytes = 20;

BYTE* put_bytes(BYTE* p, const void* bytes, std::size_t count) noexcept {
    // data and sid may be null when their count is 0, and memcpy must not get a null pointer even
    // for zero bytes.
    if (count)
        std::memcpy(p, bytes, count);
    return p + count;
}

// Data1 to Data3 are numbers stored low byte first, so a Data1 of 0xC1 stands as C1 00 00 00;
// Data4 is a byte array and is copied unchanged.
GUID get_guid(const BYTE* p) noexcept {
    GUID g;
    g.Data1 = get32(p);
    g.Data2 = get16(p + 4);
    g.Data3 = get16(p + 6);
    std::memcpy(g.Data4, p + 8, 8);
    return g;
}

// Eight u16 fields in the member order of SYSTEMTIME, where the day of the week stands between
// month and day; put_time has to keep the same order.
SYSTEMTIME get_time(const BYTE* p) noexcept {
    return {get16(p),     get16(p + 2),  get16(p + 4),  get16(p + 6),
            get16(p + 8), get16(p + 10), get16(p + 12), get16(p + 14)};
}

BYTE* put_guid(BYTE* p, const GUID& g) noexcept {
    p = put32(p, g.Data1);
    p = put16(p, g.Data2);
    p = put16(p, g.Data3);
    return put_bytes(p, g.Data4, 8);
}

BYTE* put_time(BYTE* p, const SYSTEMTIME& t) noexcept {
    for (WORD field :
         {t.wYear, t.wMonth, t.wDayOfWeek, t.wDay, t.wHour, t.wMinute, t.wSecond, t.wMilliseconds})
        p = put16(p, field);
    return p;
}

[[noreturn]] void out_of_memory() {
    com::raise(E_OUTOFMEMORY, nullptr);
}

// Closes what a failing step opened and throws the Win32 error of that step.
[[noreturn]] void fail_closing(DWORD code, HANDLE mapping, HANDLE file) {
    // The code comes in as an argument, so callers have read GetLastError() before CloseHandle can
    // change it.
    if (mapping)
        CloseHandle(mapping);
    if (file != INVALID_HANDLE_VALUE)
        CloseHandle(file);
    win32::raise(code);
}

// The moniker in the form OleSaveToStream writes, on a memory stream.
class saved_moniker {
public:
    // A null moniker leaves the stream empty and the size 0, which the record then stores as a
    // zero length.
    explicit saved_moniker(IMoniker* moniker) {
        if (!moniker)
            return;
        com::check(CreateStreamOnHGlobal(nullptr, TRUE, m_stream.put()));
        com::check(OleSaveToStream(moniker, m_stream.get()));
        // The size is the stream's own, because the memory block behind it may be larger than what
        // was written.
        STATSTG stat{};
        com::check(m_stream->Stat(&stat, STATFLAG_NONAME));
        m_size = stat.cbSize.QuadPart;
    }
    saved_moniker(const saved_moniker&) = delete;
    saved_moniker& operator=(const saved_moniker&) = delete;

    std::uint64_t size() const noexcept { return m_size; }

    // Copies the saved bytes to target (size() bytes).
    void copy_to(BYTE* target) const {
        if (!m_size)
            return;
        HGLOBAL block = nullptr;
        com::check(GetHGlobalFromStream(m_stream.get(), &block));
        const void* bytes = GlobalLock(block);
        if (!bytes)
            win32::raise(GetLastError());
        std::memcpy(target, bytes, static_cast<std::size_t>(m_size));
        GlobalUnlock(block);
    }

private:
    krx::com::com_ptr<IStream> m_stream;
    std::uint64_t m_size = 0;
};

} // namespace

log_segment::log_segment(HANDLE file, HANDLE mapping, BYTE* view, DWORD size) noexcept
    : m_file(file), m_mapping(mapping), m_view(view), m_size(size) {
    reset_counters();
}

// Owns the file handle from the call on: each failing path closes it, so callers must not close it
// again. Mapping with a size beyond the file's end extends the file; of a longer file only the
// first size bytes are seen.
std::unique_ptr<log_segment> log_segment::map_file(HANDLE file, DWORD size) {
    HANDLE mapping = CreateFileMappingW(file, nullptr, PAGE_READWRITE | SEC_COMMIT, 0, size, nullptr);
    if (!mapping)
        fail_closing(GetLastError(), nullptr, file);
    void* view = MapViewOfFile(mapping, FILE_MAP_WRITE, 0, 0, size);
    if (!view)
        fail_closing(GetLastError(), mapping, file);
    auto* segment = new (std::nothrow) log_segment(file, mapping, static_cast<BYTE*>(view), size);
    if (!segment) {
        UnmapViewOfFile(view);
        CloseHandle(mapping);
        CloseHandle(file);
        out_of_memory();
    }
    return std::unique_ptr<log_segment>(segment);
}

log_segment::~log_segment() {
    UnmapViewOfFile(m_view);
    CloseHandle(m_mapping);
    CloseHandle(m_file);
}

// CREATE_NEW fails on an existing file before the try block is entered, so the cleanup can only
// delete a file made here. No scan is needed: the constructor has set the counters of an empty
// segment.
std::unique_ptr<log_segment> log_segment::create(const std::u16string& path) {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        win32::raise(GetLastError());
    std::unique_ptr<log_segment> segment;
    try {
        segment = map_file(file, file_size);
        segment->m_path = path;
        put16(put16(segment->m_view, header_size), current_version);
        segment->flush(0, header_size);
        // The new file's name too: records flushed into it later must not vanish with its folder entry.
        if (!FlushFileBuffers(segment->m_file))
            win32::raise(GetLastError());
    } catch (...) {
        // A file this call made and could not set up is no segment; leaving it would only make the next
        // opening skip it.
        segment.reset();
        // The file was opened without sharing, so its handle has to be closed before this, by the
        // reset above or by map_file when that failed.
        DeleteFileW(path.c_str());
        throw;
    }
    return segment;
}

// The sharing mode of 0 keeps the file to this object until it is destroyed; opening it again
// meanwhile fails with the Win32 error of CreateFileW.
std::unique_ptr<log_segment> log_segment::open(const std::u16string& path, DWORD mapped_size) {
    if (mapped_size < header_size)
        throw not_expected();
    // A link could lead anywhere the service may write; only the folder's own files are segments.
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        win32::raise(GetLastError());
    // The header is read before mapping, which grows a short file: a file that is no segment stays as
    // it was. A file that is not a regular one (a pipe, a device) shows no size and ends here too.
    LARGE_INTEGER size{};
    BYTE header[header_size];
    DWORD read = 0;
    if (!GetFileSizeEx(file, &size) || size.QuadPart < header_size ||
        !ReadFile(file, header, header_size, &read, nullptr) || read != header_size ||
        get16(header) != header_size || get16(header + 2) != current_version) {
        CloseHandle(file);
        throw not_expected();
    }
    auto segment = map_file(file, mapped_size);
    segment->m_path = path;
    segment->m_version = get16(segment->m_view + 2);
    segment->scan();
    return segment;
}

// True for a file of at most file_size bytes that are all zero, an empty file included. Doubt
// gives false: a file that does not open (a live log_segment holds it, say), a failed read or one
// that ends early. A file of 10000 bytes is read in steps of 4096, 4096 and 1808.
bool log_segment::is_unwritten(const std::u16string& path) noexcept {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    LARGE_INTEGER size{};
    bool zeros = GetFileSizeEx(file, &size) && size.QuadPart <= file_size;
    BYTE block[4096];
    for (LONGLONG left = size.QuadPart; zeros && left > 0;) {
        DWORD read = 0;
        if (!ReadFile(file, block, static_cast<DWORD>(std::min<LONGLONG>(left, sizeof block)), &read,
                      nullptr) ||
            !read)
            zeros = false;
        else {
            zeros = std::all_of(block, block + read, [](BYTE b) { return b == 0; });
            left -= read;
        }
    }
    CloseHandle(file);
    return zeros;
}

// The starting values lose against the first record in take_in: the lowest Instance and earliest
// time start at their maximum, the highest and latest at zero.
void log_segment::reset_counters() noexcept {
    m_count = 0;
    m_lowest = 0xFFFFFFFF;
    m_highest = 0;
    m_last = 0;
    m_earliest = {0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF};
    m_latest = {};
    m_first = header_size;
    m_append = header_size;
    m_write = header_size;
}

void log_segment::take_in(ULONG instance, const SYSTEMTIME& time) noexcept {
    ++m_count;
    m_lowest = std::min(m_lowest, instance);
    m_highest = std::max(m_highest, instance);
    m_last = instance;
    if (systemtime_less(time, m_earliest))
        m_earliest = time;
    if (systemtime_greater(time, m_latest))
        m_latest = time;
}

// Stops at a zero Instance or at a record whose lengths run past the end. What lies behind is
// ignored even if it is readable, and the next append overwrites it.
void log_segment::scan() noexcept {
    reset_counters();
    DWORD position = m_first;
    // Four bytes must be left for the Instance; the sum is made in 64 bits so that it cannot wrap.
    while (std::uint64_t(position) + 4 <= m_size) {
        ULONG instance = get32(m_view + position);
        if (instance == 0 || !is_complete(position))
            break;
        take_in(instance, get_time(m_view + position + 20));
        position += record_length(position);
    }
    m_append = position;
    m_write = position;
}

// Adds up the length fields and returns 0 when the record would leave the view. With 10 data bytes
// and the other fields empty the sum goes 36, 38, 50, 52, 54; an empty record has 44 bytes.
DWORD log_segment::record_length(DWORD position) const noexcept {
    if (position >= m_size)
        return 0;
    const std::uint64_t available = m_size - position;
    // Source, data, moniker and SID: each a u16 length, then its bytes (the source counts code units).
    std::uint64_t length = 36;
    for (int field = 0; field < 4; ++field) {
        // The length field itself must lie inside the view before it is read, since a damaged
        // earlier length can point anywhere.
        if (length + 2 > available)
            return 0;
        const WORD count = get16(m_view + position + length);
        length += 2 + (field == 0 ? 2 * std::uint64_t(count) : count);
    }
    return length <= available ? static_cast<DWORD>(length) : 0;
}

bool log_segment::is_complete(DWORD position) const noexcept {
    return record_length(position) != 0;
}

// For callers that need a complete record: the 0 of record_length becomes an exception whose first
// number is larger than the bytes available.
DWORD log_segment::checked_length(DWORD position) const {
    DWORD length = record_length(position);
    if (!length) {
        const DWORD available = position < m_size ? m_size - position : 0;
        throw io::overflow(std::max<DWORD>(available + 1, fixed_record_size), available);
    }
    return length;
}

// Moves forward whenever it returns, since a complete record is never empty; damage throws and so
// cannot leave a caller looping on one position.
DWORD log_segment::skip_record(DWORD position) const {
    return position + checked_length(position);
}

record_header log_segment::read_header(DWORD position) const {
    checked_length(position);
    const BYTE* r = m_view + position;
    return {get32(r), get_guid(r + 4), get_time(r + 20)};
}

void log_segment::read_data(DWORD position, std::vector<BYTE>& data) const {
    checked_length(position);
    const BYTE* p = m_view + position + 36;
    p += 2 + 2 * std::size_t(get16(p));
    const WORD d = get16(p);
    data.assign(p + 2, p + 2 + d);
}

// Walks in file order and assumes no order of times: records behind the one returned may be
// earlier than time. Without a match the result is the append position.
DWORD log_segment::first_not_before(const SYSTEMTIME& time) const {
    for (DWORD position = m_first; position < m_append; position = skip_record(position)) {
        if (!systemtime_less(get_time(m_view + position + 20), time))
            return position;
    }
    return m_append;
}

// The result is built aside and moved over at the end, so a failure midway frees the parts made so
// far and leaves event empty. A bad position throws before event is touched.
void log_segment::read_record(DWORD position, stored_event& event) const {
    checked_length(position);
    event.clear();
    stored_event result;
    _EVENT& e = result.m_event;
    const BYTE* p = m_view + position;
    e.Instance = get32(p);
    e.Kind = get_guid(p + 4);
    e.Time = get_time(p + 20);
    p += 36;

    const WORD n = get16(p);
    p += 2;
    if (n) {
        auto* text = static_cast<WCHAR*>(CoTaskMemAlloc((std::size_t(n) + 1) * sizeof(WCHAR)));
        if (!text)
            out_of_memory();
        for (WORD i = 0; i < n; ++i)
            text[i] = static_cast<WCHAR>(get16(p + 2 * i));
        text[n] = 0;
        e.Source = text;
        p += 2 * std::size_t(n);
    }

    const WORD d = get16(p);
    p += 2;
    // Allocated even for d == 0, so Data is not null for an event without data, whereas Source and
    // Sid stay null when empty.
    e.Data = static_cast<BYTE*>(CoTaskMemAlloc(d));
    if (!e.Data)
        out_of_memory();
    put_bytes(e.Data, p, d);
    e.Size = d;
    p += d;

    const WORD m = get16(p);
    p += 2;
    if (m) {
        HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, m);
        if (!block)
            out_of_memory();
        void* bytes = GlobalLock(block);
        if (!bytes) {
            GlobalFree(block);
            out_of_memory();
        }
        std::memcpy(bytes, p, m);
        GlobalUnlock(block);
        // TRUE makes the stream the owner of the block; only when the call fails does the block
        // still have to be freed here.
        HRESULT hr = CreateStreamOnHGlobal(block, TRUE, result.m_moniker.put());
        if (FAILED(hr)) {
            GlobalFree(block);
            com::raise(hr, nullptr);
        }
        p += m;
    }

    const WORD s = get16(p);
    p += 2;
    e.SidSize = s;
    if (s) {
        e.Sid = static_cast<SID*>(CoTaskMemAlloc(s));
        if (!e.Sid)
            out_of_memory();
        std::memcpy(e.Sid, p, s);
    }
    event = std::move(result);
}

// Writes only if position is a record boundary reached through complete records, the last of them
// has Instance instance_before (0 if there is none) and the new tail fits with its end mark.
// Otherwise it returns false and changes nothing. With a record of 54 bytes at 4, position 58 is a
// boundary and 60 is not.
bool log_segment::replace_tail(DWORD position, ULONG instance_before,
                               const std::vector<record_bytes>& records) {
    DWORD at = m_first;
    ULONG before = 0;
    while (at < position) {
        const DWORD length = record_length(at);
        const ULONG instance = get32(m_view + at);
        if (!length || !instance)
            return false;
        before = instance;
        at += length;
    }
    std::uint64_t end = position;
    for (const record_bytes& record : records)
        end += record.length;
    if (at != position || before != instance_before || end + end_mark_size > m_size)
        return false;
    BYTE* p = m_view + position;
    for (const record_bytes& record : records)
        p = put_bytes(p, record.bytes, record.length);
    // Cuts off older records behind the new tail; with an empty list the cut is at position
    // itself.
    put32(p, 0);
    flush(position, static_cast<DWORD>(end + end_mark_size - position));
    scan();
    return true;
}

// Zero bytes must not reach FlushViewOfFile, which takes 0 as everything up to the end of the
// mapping.
void log_segment::flush(DWORD offset, DWORD bytes) const {
    if (bytes && !FlushViewOfFile(m_view + offset, bytes))
        win32::raise(GetLastError());
}

// Used while an exception is being handled, so it must not throw: the caller is to get the first
// error.
void log_segment::zero_and_flush(DWORD offset, DWORD bytes) const noexcept {
    if (!bytes)
        return;
    std::memset(m_view + offset, 0, bytes);
    FlushViewOfFile(m_view + offset, bytes);
}

// False means that the record did not fit, and nothing was added; other failures throw after the
// place has been zeroed again.
bool log_segment::append(ULONG instance, const GUID& kind, const SYSTEMTIME& time, ULONG size,
                         const BYTE* data, LPCWSTR source, IMoniker* moniker, const SID* sid) {
    const DWORD at = m_write;
    const DWORD length = stage(instance, kind, time, size, data, source, moniker, sid);
    if (!length)
        return false;
    try {
        // The body and end mark go to disk before the Instance. In a single flush a crash could
        // leave a nonzero Instance in front of bytes that never arrived.
        flush_span(at + 4, at + length + end_mark_size);
        put_instance(at, instance);
        flush_span(at, at + 4);
    } catch (...) {
        rewind(at);
        throw;
    }
    publish(at, length, instance, time);
    return true;
}

// Afterwards m_write is past the record but m_append is not, and a scan still ends before it. If
// this throws, m_write has not moved, because stage_record moves it last.
DWORD log_segment::stage(ULONG instance, const GUID& kind, const SYSTEMTIME& time, ULONG size,
                         const BYTE* data, LPCWSTR source, IMoniker* moniker, const SID* sid) {
    const DWORD at = m_write;
    try {
        return stage_record(instance, kind, time, size, data, source, moniker, sid);
    } catch (...) {
        zero_and_flush(at, std::min(failure_zero_bytes, m_size - at));
        throw;
    }
}

void log_segment::flush_span(DWORD from, DWORD to) const {
    flush(from, to - from);
}

void log_segment::put_instance(DWORD position, ULONG instance) const noexcept {
    put32(m_view + position, instance);
}

// Sets m_append without comparing, so staged records have to be published in the order they were
// staged.
void log_segment::publish(DWORD position, DWORD length, ULONG instance, const SYSTEMTIME& time) noexcept {
    take_in(instance, time);
    m_append = position + length;
}

// Gives up the records staged behind position too, since a scan cannot get past the zeroed
// Instance.
void log_segment::rewind(DWORD position) noexcept {
    m_write = position;
    zero_and_flush(position, std::min(failure_zero_bytes, m_size - position));
}

DWORD log_segment::stage_record(ULONG instance, const GUID& kind, const SYSTEMTIME& time, ULONG size,
                                const BYTE* data, LPCWSTR source, IMoniker* moniker, const SID* sid) {
    std::size_t n = 0;
    if (source) {
        // Counting stops one past field_limit, enough to refuse the source without running through
        // all of it.
        while (source[n] && n <= field_limit)
            ++n;
    }
    // A zero Instance is the end mark: a record carrying it would hide itself and those behind it.
    if (n > field_limit || size > field_limit || instance == 0)
        throw not_expected();
    if (size && !data)
        throw bad_pointer();
    DWORD s = 0;
    if (sid) {
        s = GetLengthSid(const_cast<SID*>(sid));
        if (!s)
            win32::raise(ERROR_INVALID_SID);
        if (s > field_limit)
            throw not_expected();
    }
    const saved_moniker saved(moniker);
    // The size field has 16 bits: a longer saved form is refused, never cut.
    if (saved.size() > moniker_limit)
        throw not_expected();
    const auto m = static_cast<DWORD>(saved.size());

    const DWORD at = m_write;
    const DWORD total = fixed_record_size + 2 * static_cast<DWORD>(n) + size + m + s;
    // The end mark has to fit as well. If not, the rest is zeroed so that a scan ends here, and
    // m_write stays.
    if (std::uint64_t(at) + total + end_mark_size > m_size) {
        std::memset(m_view + at, 0, m_size - at);
        flush(at, m_size - at);
        return 0;
    }

    BYTE* record = m_view + at;
    // A record cut off by a crash may stand here; its Instance goes first so that no mix of its bytes and
    // the new ones can ever read as a record.
    if (get32(record) != 0) {
        put32(record, 0);
        flush(at, 4);
    }
    BYTE* p = put_guid(record + 4, kind);
    p = put_time(p, time);
    p = put16(p, static_cast<WORD>(n));
    for (std::size_t i = 0; i < n; ++i)
        p = put16(p, static_cast<WORD>(source[i]));
    p = put16(p, static_cast<WORD>(size));
    p = put_bytes(p, data, size);
    p = put16(p, static_cast<WORD>(m));
    saved.copy_to(p);
    p += m;
    p = put16(p, static_cast<WORD>(s));
    p = put_bytes(p, sid, s);
    // Older bytes may stand behind the record; without this zero they could be read as the next
    // one once the Instance is set.
    put32(p, 0);
    m_write = at + total;
    return total;
}

} // namespace tallog
