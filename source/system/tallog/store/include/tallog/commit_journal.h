// The event store's commit journal: a file beside the segments that holds a copy of every record
// appended to the current segment since its last checkpoint, each copy with a checksum. A record is
// durable once its copy is written, in one write-through write for any number of records; the segment's
// own pages reach the disk later, at the next checkpoint. The journal is written, not mapped: a flush of a
// mapped page stops every thread of the process that may hold it, and costs more the more threads run.
// Reopening after a crash or a power loss writes the journal's whole records back over the segment and ends
// the segment's records behind them, so the segment holds every acknowledged record and no torn one.
//
// Threading: none of its own; one thread at a time (the store's flushing thread, or its owner while
// nothing is being flushed).
//
// File layout, little-endian: two header slots (offsets 0 and slot_size), each
//     u32 magic, u16 version, u16 flags (1: clean), u32 epoch, u32 base position, u32 Instance before the
//     base (0 when none), u16 name length + that many UTF-16 code units of the base segment's file name,
//     u32 CRC-32 of everything before it in the slot;
// the valid slot with the higher epoch holds. Entries follow from entries_start, back to back:
//     u32 epoch, u32 position in the segment, u32 length, u32 CRC-32 of these three and the record's bytes,
//     then the record's bytes.
// The entries that count are those of the slot's epoch, each starting where the one before ended in the
// segment (the first at the base position), with Instances rising; the first other one ends them.
#pragma once

#include <win/handle.h>
#include <win/types.h>

#include <memory>
#include <string>
#include <vector>

namespace tallog {

class commit_journal {
public:
    // Room for the entries of a full segment of the smallest records.
    static constexpr DWORD file_size = 0x60000;
    static constexpr DWORD slot_size = 1024;
    static constexpr DWORD entries_start = 2 * slot_size;
    static constexpr DWORD entry_header_size = 16;
    // The longest file name a slot holds, in code units (a Linux file name has at most 255 bytes).
    static constexpr DWORD name_limit = 255;

    // Where the records of the journal go in the segments: the record at position in the segment of that
    // file name, which follows the record with Instance instance_before (0: none, or none known).
    struct base {
        std::u16string name;
        DWORD position = 0;
        ULONG instance_before = 0;
        // Written by a close: the segment held every record, nothing is to be written back.
        bool clean = false;
    };

    // One journaled record: its place in the base segment and its bytes (in the journal's copy).
    struct entry {
        DWORD position;
        DWORD length;
        const BYTE* bytes;
    };

    // Opens the journal at path, creating it when it is missing: a regular file reached without a
    // symbolic link as its last component, not shared, opened write-through. It is read whole into
    // memory; a new or short file grows to file_size with zeros, and its size is flushed. Failures as
    // win32::error.
    static std::unique_ptr<commit_journal> open(const std::u16string& path);

    ~commit_journal();
    commit_journal(const commit_journal&) = delete;
    commit_journal& operator=(const commit_journal&) = delete;

    // The base of the valid slot with the higher epoch; false when neither slot is valid.
    bool stored_base(base& found) const;
    // The entries that count under the stored base, in order; none without one.
    std::vector<entry> entries() const;

    // Starts a new epoch at the given base: its header goes to the other slot, on disk when it returns;
    // entries are then added from entries_start again.
    void checkpoint(const base& at);
    // True when a record of length bytes fits behind the entries added so far. False after a failed
    // flush_added until the next checkpoint: whole entries of that write may be on disk, and only a new
    // epoch makes sure that they never count.
    bool fits(DWORD length) const noexcept;
    // Copies a record behind the entries added so far (in memory); it must fit.
    void add(DWORD position, const BYTE* record, DWORD length) noexcept;
    // Writes the entries added since the last flush to disk.
    void flush_added();
    // Writes the journal's bytes as they are to a new file at path (replacing one there), on disk when it
    // returns; a later open of that file reads this journal. Failures as win32::error.
    void save_copy(const std::u16string& path) const;
    // Gives up the entries added since the last flush; their bytes are zeroed in memory.
    void discard_added() noexcept;

private:
    explicit commit_journal(HANDLE file);
    // The slot's base and epoch when it is valid.
    bool read_slot(DWORD slot, base& found, ULONG& epoch) const;
    // Writes [from, to) of the copy to the file; on disk when it returns.
    void write(DWORD from, DWORD to);

    HANDLE m_file;             // opened write-through: each write is on disk when it returns
    std::vector<BYTE> m_bytes; // the file's bytes
    ULONG m_epoch = 0;
    DWORD m_next_slot = 0;
    DWORD m_write = entries_start;   // where the next entry goes
    DWORD m_flushed = entries_start; // the entries before it are on disk
    bool m_torn = false;             // a flush failed: no entry may be added before a checkpoint
};

} // namespace tallog
