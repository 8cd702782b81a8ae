// One segment file of the event log, mapped whole: creating, opening and scanning it, appending records
// and reading them back.
//
// Threading: none of its own; the event store's owner serialises every call (the module's lock), and
// readers hold offsets into the view under that same lock. The flushing steps of a group commit are the
// exception (see stage).
//
// File layout, little-endian, nothing aligned: a 4-byte header (header size 4, format version 0x0100),
// then records back to back, ended by a u32 zero where the next Instance would stand or by the end of the
// view. A record:
//     u32 Instance (never 0), 16-byte Kind (u32, u16, u16, 8 bytes), 16-byte Time (eight u16 fields),
//     u16 n + n UTF-16 code units of source, u16 d + d data bytes, u16 m + m bytes of the saved moniker,
//     u16 s + s SID bytes.
//
// Failures are thrown: file, mapping and view failures as win32::error (0x8007xxxx at COM boundaries), a
// bad header or an over-long field as not_expected (E_UNEXPECTED), a record that runs past the end of the
// view as io::overflow, memory exhaustion as com::error(E_OUTOFMEMORY).
#pragma once

#include <tallog/stored_event.h>

#include <win/guid.h>
#include <win/handle.h>
#include <win/moniker.h>
#include <win/time.h>
#include <win/types.h>

#include <memory>
#include <string>
#include <vector>

struct SID;

namespace tallog {

// Instance, Kind and Time of a record, read without allocating anything.
struct record_header {
    ULONG instance;
    GUID kind;
    SYSTEMTIME time;
};

class log_segment {
public:
    static constexpr DWORD file_size = 0x40000;
    static constexpr WORD header_size = 4;
    static constexpr WORD current_version = 0x0100;
    // Fixed part of a record: Instance, Kind, Time and the four length fields.
    static constexpr DWORD fixed_record_size = 44;
    static constexpr DWORD end_mark_size = 4;
    // Largest data size (bytes), source length (code units) and SID size (bytes) a record may carry.
    static constexpr ULONG field_limit = 32767;
    // Largest saved moniker: what its 16-bit size field holds.
    static constexpr ULONG moniker_limit = 0xFFFF;

    // Makes a new empty segment file of file_size bytes at path. An existing file is never replaced: it
    // fails with ERROR_FILE_EXISTS.
    static std::unique_ptr<log_segment> create(const std::u16string& path);

    // Maps an existing segment file and scans its records. The file must be a regular file reached without
    // a symbolic link as its last component, and begin with the header; anything else is refused
    // (not_expected, or the open's Win32 error) before a byte of it changes. A segment shorter than
    // mapped_size then grows to it.
    static std::unique_ptr<log_segment> open(const std::u16string& path, DWORD mapped_size = file_size);

    // True when the file at path is no longer than a segment and holds only zero bytes: what a process
    // killed inside create leaves behind (the file is made and sized before its header is written). Such a
    // file never held a record. False as well when it cannot be read.
    static bool is_unwritten(const std::u16string& path) noexcept;

    // Unmaps the view and closes the handles; the file stays.
    ~log_segment();
    log_segment(const log_segment&) = delete;
    log_segment& operator=(const log_segment&) = delete;

    // Writes one record at the append position and returns true once it is on disk; false when the
    // segment cannot hold it (the segment is then zeroed from the append position to its end, so it keeps
    // its records and its end mark). The same as stage, then flush_span over its body and end mark,
    // put_instance, flush_span over its Instance and publish, for that one record.
    //
    // Refused before anything is written: a data size, SID size or source length above field_limit and a
    // saved moniker above moniker_limit (not_expected), Instance 0 (not_expected), data null with a
    // non-zero size (bad_pointer), an invalid SID (ERROR_INVALID_SID). On these and on every other failure
    // the first 20 bytes at the append position are zeroed and flushed, so a later scan ends there.
    bool append(ULONG instance, const GUID& kind, const SYSTEMTIME& time, ULONG size, const BYTE* data,
                LPCWSTR source, IMoniker* moniker, const SID* sid);

    // Staged appends, for a caller that makes records durable by other means (the event store's commit
    // journal) and flushes the segment later:
    //   stage        copies a record behind the staged ones (the write position), its Instance left 0;
    //   put_instance fills in a staged record's Instance;
    //   flush_span   flushes a range of the view;
    //   publish      makes a durable record visible: counters and the append position take it in.
    // Readers see only published records. flush_span and put_instance may run on any thread, without the
    // owner's lock, while stage goes on behind the records they cover; every other call is serialised by
    // the owner.
    //
    // stage returns the record's length, or 0 when the segment cannot hold it (zeroed from the write
    // position to its end, as by append). Refusals and failures as for append, at the write position.
    DWORD stage(ULONG instance, const GUID& kind, const SYSTEMTIME& time, ULONG size, const BYTE* data,
                LPCWSTR source, IMoniker* moniker, const SID* sid);
    // The bytes from `from` up to `to`.
    void flush_span(DWORD from, DWORD to) const;
    void put_instance(DWORD position, ULONG instance) const noexcept;
    // The staged record at position (of length bytes), now durable, becomes the last visible record.
    void publish(DWORD position, DWORD length, ULONG instance, const SYSTEMTIME& time) noexcept;
    // Gives up the staged records from position on: the write position moves back there and an end mark
    // is written and flushed at it.
    void rewind(DWORD position) noexcept;
    // The end of the staged records, where the next one goes.
    DWORD write_position() const noexcept { return m_write; }
    // The bytes of the view from position on.
    const BYTE* bytes_at(DWORD position) const noexcept { return m_view + position; }

    // Crash recovery: the records from position on become those given, whole records one after another,
    // followed by an end mark, all flushed, and the segment is scanned again. Only when the records before
    // position end exactly there, the last of them with Instance instance_before (0: position is the first
    // record's) and the records fit the view; otherwise nothing changes and it returns false.
    struct record_bytes {
        const BYTE* bytes;
        DWORD length;
    };
    bool replace_tail(DWORD position, ULONG instance_before, const std::vector<record_bytes>& records);

    // Reads the record at position into event (whose previous contents are freed).
    void read_record(DWORD position, stored_event& event) const;
    // Instance, Kind and Time of the record at position.
    record_header read_header(DWORD position) const;
    // The data bytes of the record at position, copied into data (its previous contents replaced).
    void read_data(DWORD position, std::vector<BYTE>& data) const;
    // The position right behind the record at position.
    DWORD skip_record(DWORD position) const;
    // True when the whole record at position lies inside the view.
    bool is_complete(DWORD position) const noexcept;
    // The first record whose Time is not earlier than time, or the append position.
    DWORD first_not_before(const SYSTEMTIME& time) const;

    ULONG record_count() const noexcept { return m_count; }
    // The Instance of the last visible record, 0 while there is none.
    ULONG last_instance() const noexcept { return m_last; }
    // 0xFFFFFFFF and 0 while the segment holds no record.
    ULONG lowest_instance() const noexcept { return m_lowest; }
    ULONG highest_instance() const noexcept { return m_highest; }
    // Every field 0xFFFF and every field 0 while the segment holds no record.
    const SYSTEMTIME& earliest_time() const noexcept { return m_earliest; }
    const SYSTEMTIME& latest_time() const noexcept { return m_latest; }
    DWORD first_record() const noexcept { return m_first; }
    // The end of the last good record, where the end mark stands.
    DWORD append_position() const noexcept { return m_append; }
    DWORD view_size() const noexcept { return m_size; }
    WORD format_version() const noexcept { return m_version; }
    // The path the segment was created or opened with.
    const std::u16string& path() const noexcept { return m_path; }

private:
    log_segment(HANDLE file, HANDLE mapping, BYTE* view, DWORD size) noexcept;
    // Maps file whole; closes it when that fails.
    static std::unique_ptr<log_segment> map_file(HANDLE file, DWORD size);
    void reset_counters() noexcept;
    void scan() noexcept;
    void take_in(ULONG instance, const SYSTEMTIME& time) noexcept;
    // Length of the record at position, or 0 when it does not lie wholly inside the view.
    DWORD record_length(DWORD position) const noexcept;
    DWORD checked_length(DWORD position) const;
    void flush(DWORD offset, DWORD bytes) const;
    void zero_and_flush(DWORD offset, DWORD bytes) const noexcept;
    DWORD stage_record(ULONG instance, const GUID& kind, const SYSTEMTIME& time, ULONG size, const BYTE* data,
                       LPCWSTR source, IMoniker* moniker, const SID* sid);

    HANDLE m_file;
    HANDLE m_mapping;
    BYTE* m_view;
    DWORD m_size;
    ULONG m_count = 0;
    ULONG m_lowest = 0xFFFFFFFF;
    ULONG m_highest = 0;
    ULONG m_last = 0;
    SYSTEMTIME m_earliest{};
    SYSTEMTIME m_latest{};
    DWORD m_first = header_size;
    DWORD m_append = header_size;
    DWORD m_write = header_size;
    WORD m_version = current_version;
    std::u16string m_path;
};

} // namespace tallog
