/*
 * Mirrors a fixed-size journal file in memory: two header slots used in turn, then a run of
 * entries stamped with the current epoch. A checkpoint writes the slot not in use and raises the
 * epoch, which voids the older entries without erasing them. Records are then added to the memory
 * image and written together by a flush, or taken back if not flushed. Reading back works on the
 * image too, from the base in the current slot through the entries that follow on from it.
 */
#include <tallog/commit_journal.h>

#include "little_endian.h"

#include <foundation/io/crc32.h>
#include <foundation/win32/error.h>
#include <win/error.h>
#include <win/file.h>

#include <algorithm>
#include <cstring>
#include <new>

namespace tallog {

namespace {

using namespace little_endian;

constexpr DWORD journal_magic = 0x4A474C54; // "TLGJ"
constexpr WORD journal_version = 1;
constexpr WORD flag_clean = 1;
// Magic, version, flags, epoch, position, Instance before, name length.
constexpr DWORD slot_fixed_size = 22;

// Passing an earlier result as crc continues it, so one value can cover two separate pieces.
std::uint32_t checksum(const BYTE* bytes, std::size_t length, std::uint32_t crc = 0) noexcept {
    return io::crc32({bytes, length}, crc);
}

// The code arrives by value, so closing the handle cannot change the error that is raised.
[[noreturn]] void fail_closing(DWORD code, HANDLE file) {
    CloseHandle(file);
    win32::raise(code);
}

} // namespace

commit_journal::commit_journal(HANDLE file) : m_file(file), m_bytes(file_size, BYTE(0)) {}

commit_journal::~commit_journal() {
    CloseHandle(m_file);
}

std::unique_ptr<commit_journal> commit_journal::open(const std::u16string& path) {
    // Share mode 0 keeps a second open out for as long as this handle lives.
    HANDLE file =
        CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS,
                    FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_WRITE_THROUGH, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        win32::raise(GetLastError());
    std::unique_ptr<commit_journal> journal;
    // Until the constructor finishes, nothing owns the handle; afterwards each throw below closes
    // it through the destructor.
    try {
        journal.reset(new commit_journal(file));
    } catch (const std::bad_alloc&) {
        fail_closing(ERROR_NOT_ENOUGH_MEMORY, file);
    }
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(file, &size))
        win32::raise(GetLastError());
    const bool short_file = size.QuadPart < file_size;
    DWORD read = 0;
    if (!ReadFile(file, journal->m_bytes.data(), file_size, &read, nullptr))
        win32::raise(GetLastError());
    if (short_file) {
        // A new or short file grows to its size with zeros (a hole), and the size goes to disk before any
        // write relies on it.
        LARGE_INTEGER end{};
        end.QuadPart = file_size;
        if (!SetFilePointerEx(file, end, nullptr, FILE_BEGIN) || !SetEndOfFile(file) ||
            !FlushFileBuffers(file))
            win32::raise(GetLastError());
        std::memset(journal->m_bytes.data() + read, 0, file_size - read);
    }

    base found;
    ULONG epochs[2] = {0, 0};
    const bool valid[2] = {journal->read_slot(0, found, epochs[0]), journal->read_slot(1, found, epochs[1])};
    if (valid[0] || valid[1]) {
        // The higher epoch wins. With epochs 7 and 8 both valid, slot 1 is current and slot 0 is
        // written next, so a torn header write can only damage the older one.
        const DWORD current = !valid[1] || (valid[0] && epochs[0] > epochs[1]) ? 0 : 1;
        journal->m_epoch = epochs[current];
        journal->m_next_slot = 1 - current;
    } else if (std::any_of(journal->m_bytes.begin(), journal->m_bytes.end(), [](BYTE b) { return b != 0; })) {
        // Entries without a header (damaged from outside): they must never count under a new epoch.
        std::fill(journal->m_bytes.begin(), journal->m_bytes.end(), BYTE(0));
        journal->write(0, file_size);
    }
    return journal;
}

// Writes the image's bytes from `from` up to but not including `to` at the same file offsets; an
// empty range does nothing.
void commit_journal::write(DWORD from, DWORD to) {
    LARGE_INTEGER at{};
    at.QuadPart = from;
    DWORD written = 0;
    if (to > from && (!SetFilePointerEx(m_file, at, nullptr, FILE_BEGIN) ||
                      !WriteFile(m_file, m_bytes.data() + from, to - from, &written, nullptr)))
        win32::raise(GetLastError());
}

bool commit_journal::read_slot(DWORD slot, base& found, ULONG& epoch) const {
    const BYTE* p = m_bytes.data() + slot * slot_size;
    if (get32(p) != journal_magic || get16(p + 4) != journal_version)
        return false;
    // The length is checked before it places the checksum, or a damaged one would lead the read
    // out of the slot. A 14-character name ends at 22 + 28 = 50, where the checksum lies.
    const WORD length = get16(p + 20);
    if (length > name_limit)
        return false;
    const DWORD end = slot_fixed_size + 2 * DWORD(length);
    if (checksum(p, end) != get32(p + end))
        return false;
    epoch = get32(p + 8);
    found.clean = (get16(p + 6) & flag_clean) != 0;
    found.position = get32(p + 12);
    found.instance_before = get32(p + 16);
    found.name.resize(length);
    for (WORD i = 0; i < length; ++i)
        found.name[i] = static_cast<char16_t>(get16(p + slot_fixed_size + 2 * i));
    return true;
}

bool commit_journal::stored_base(base& found) const {
    if (!m_epoch)
        return false;
    ULONG epoch = 0;
    return read_slot(1 - m_next_slot, found, epoch);
}

// The returned entries point into the image, so they hold only while the journal lives and is not
// changed.
std::vector<commit_journal::entry> commit_journal::entries() const {
    std::vector<entry> found;
    base at;
    if (!stored_base(at))
        return found;
    DWORD position = at.position;
    ULONG instance = at.instance_before;
    for (DWORD offset = entries_start; offset + entry_header_size <= file_size;) {
        const BYTE* p = m_bytes.data() + offset;
        const DWORD length = get32(p + 8);
        // Leftovers of an earlier epoch end the run, as does a gap: after a record at 64 of length
        // 100, the next must be at 164. The first four record bytes are its Instance, hence the
        // minimum length.
        if (get32(p) != m_epoch || get32(p + 4) != position || length < 4 ||
            length > file_size - offset - entry_header_size)
            break;
        const BYTE* bytes = p + entry_header_size;
        if (checksum(bytes, length, checksum(p, 12)) != get32(p + 12) || get32(bytes) <= instance)
            break;
        found.push_back({position, length, bytes});
        instance = get32(bytes);
        position += length;
        offset += entry_header_size + length;
    }
    return found;
}

void commit_journal::checkpoint(const base& at) {
    if (at.name.size() > name_limit)
        win32::raise(ERROR_FILENAME_EXCED_RANGE);
    BYTE* slot = m_bytes.data() + m_next_slot * slot_size;
    BYTE* p = put32(slot, journal_magic);
    p = put16(p, journal_version);
    p = put16(p, at.clean ? flag_clean : 0);
    p = put32(p, m_epoch + 1);
    p = put32(p, at.position);
    p = put32(p, at.instance_before);
    p = put16(p, static_cast<WORD>(at.name.size()));
    for (char16_t c : at.name)
        p = put16(p, static_cast<WORD>(c));
    put32(p, checksum(slot, static_cast<std::size_t>(p - slot)));
    const auto from = static_cast<DWORD>(slot - m_bytes.data());
    write(from, from + static_cast<DWORD>(p + 4 - slot));
    // Changed only after the write succeeds; when it throws, the previous slot stays current.
    ++m_epoch;
    m_next_slot = 1 - m_next_slot;
    m_write = entries_start;
    m_flushed = entries_start;
    m_torn = false;
}

// After a failed flush nothing fits until a checkpoint starts a new epoch.
bool commit_journal::fits(DWORD length) const noexcept {
    return !m_torn && std::uint64_t(m_write) + entry_header_size + length <= file_size;
}

// Checks no bounds, so fits must have agreed to this length first. The header's first 12 bytes are
// filled before the checksum that covers them.
void commit_journal::add(DWORD position, const BYTE* record, DWORD length) noexcept {
    BYTE* p = m_bytes.data() + m_write;
    put32(p, m_epoch);
    put32(p + 4, position);
    put32(p + 8, length);
    std::memcpy(p + entry_header_size, record, length);
    put32(p + 12, checksum(p + entry_header_size, length, checksum(p, 12)));
    m_write += entry_header_size + length;
}

void commit_journal::flush_added() {
    try {
        write(m_flushed, m_write);
    } catch (...) {
        // Part of it may have landed: whole entries that the caller takes as failed.
        m_torn = true;
        throw;
    }
    m_flushed = m_write;
}

// Copies slots and entries alike, so open can read the copy as a journal; an existing copy is
// replaced.
void commit_journal::save_copy(const std::u16string& path) const {
    HANDLE file =
        CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                    FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_WRITE_THROUGH, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        win32::raise(GetLastError());
    DWORD written = 0;
    if (!WriteFile(file, m_bytes.data(), file_size, &written, nullptr) || !FlushFileBuffers(file))
        fail_closing(GetLastError(), file);
    CloseHandle(file);
}

// Clears the image only. What a failed flush left on disk is voided by the next checkpoint's
// epoch.
void commit_journal::discard_added() noexcept {
    std::memset(m_bytes.data() + m_flushed, 0, m_write - m_flushed);
    m_write = m_flushed;
}

} // namespace tallog
