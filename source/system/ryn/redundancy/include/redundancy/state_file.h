// The server's redundancy state file: 2112 bytes, mapped whole, holding the redundancy settings, the local
// state, the sequence number of redundant updates and the table of up to 32 peers. All integers are
// little-endian.
//
//     offset  size  field
//          0     4  format word 0x01000001
//          4     4  length of the rest: 2104
//          8     1  Enabled            9  1  AutoActivate     10  1  AutoSynchronize    11  1  reserved
//         12     4  SyncHour          16  4  SyncMinute       20  4  RetryDelay (ms)    24  4  RetryCount
//         28     4  reserved
//         32    24  status payload: u64 sequence, u32 Priority, u32 status word (bits 0-1 local state),
//                   u32 flags word (bit 0 was-active), u32 reserved
//         56     4  peer count in bits 0-25
//         60  2048  32 peer entries of 64 bytes (peer_entry)
//       2108     4  reserved
//
// Not thread-safe: the redundancy link's lock guards it. Setters change the mapped bytes only; flush()
// writes the whole view back.
#pragma once

#include <win/types.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>

namespace ryn {

inline constexpr std::size_t state_file_size = 2112;
inline constexpr std::uint32_t state_format_word = 0x01000001;
inline constexpr std::uint32_t state_length_word = 2104;
inline constexpr std::size_t status_payload_offset = 32;
inline constexpr std::size_t status_payload_size = 24;
inline constexpr std::size_t peer_table_offset = 60;
inline constexpr std::size_t peer_entry_size = 64;
inline constexpr std::size_t max_peers = 32;
inline constexpr std::uint32_t peer_count_mask = 0x03FFFFFF;
inline constexpr std::uint32_t state_bits_mask = 0x3;
inline constexpr std::uint32_t was_active_bit = 0x1;

// Values of the two state bits of a status word.
inline constexpr std::uint32_t state_bits_active = 0;
inline constexpr std::uint32_t state_bits_standby = 1;
inline constexpr std::uint32_t state_bits_contention = 2;

// One 64-byte peer entry inside the mapped file. The first 24 bytes are the last status payload received
// from the peer.
//
//     0  8  sequence      8  4  Priority      12  4  status word     16  4  flags word    20  4  reserved
//    24  4  missed count  28  4  reserved     32  8  deadline (performance-counter ticks)
//    40  4  address (first octet in the most significant byte)       44  1  connected     45  3  reserved
//    48  4  awaiting answer                   52  4  reserved        56  8  next sequence to send
class peer_entry {
public:
    explicit peer_entry(std::byte* bytes) noexcept : m_bytes(bytes) {}

    std::span<std::byte, status_payload_size> payload() const noexcept {
        return std::span<std::byte, status_payload_size>(m_bytes, status_payload_size);
    }
    void set_payload(std::span<const std::byte, status_payload_size> payload) const noexcept;

    std::uint64_t sequence() const noexcept;
    void set_sequence(std::uint64_t value) const noexcept;
    std::uint32_t priority() const noexcept;
    void set_priority(std::uint32_t value) const noexcept;
    std::uint32_t status_word() const noexcept;
    void set_status_word(std::uint32_t value) const noexcept;
    // Bits 0-1 of the status word; set_state leaves the other bits as they are.
    std::uint32_t state() const noexcept;
    void set_state(std::uint32_t bits) const noexcept;
    std::uint32_t flags_word() const noexcept;
    void set_flags_word(std::uint32_t value) const noexcept;
    bool was_active() const noexcept;
    std::uint32_t missed() const noexcept;
    void set_missed(std::uint32_t value) const noexcept;
    std::int64_t deadline() const noexcept;
    void set_deadline(std::int64_t ticks) const noexcept;
    std::uint32_t address() const noexcept;
    void set_address(std::uint32_t value) const noexcept;
    bool connected() const noexcept;
    void set_connected(bool value) const noexcept;
    bool awaiting() const noexcept;
    void set_awaiting(bool value) const noexcept;
    std::uint64_t next_to_send() const noexcept;
    void set_next_to_send(std::uint64_t value) const noexcept;

    // The run-time part as after a restart: state standby, missed 0, deadline `now`, not connected, not
    // awaiting, next-to-send 0. The rest of the status payload and the address stay.
    void reset(std::int64_t now) const noexcept;

    std::byte* bytes() const noexcept { return m_bytes; }

private:
    std::byte* m_bytes;
};

class state_file {
public:
    state_file() noexcept = default;
    state_file(const state_file&) = delete;
    state_file& operator=(const state_file&) = delete;
    ~state_file();

    // Opens (creating when absent) the file for reading and writing without sharing, maps it whole, mends a
    // short or damaged header (defaults, peer count 0, peer entries left as found), resets every peer entry
    // and the local state to standby, and flushes. win32::error on failure; nothing stays open then. A file
    // already open is closed first.
    void open(const std::filesystem::path& file);
    void close() noexcept;
    bool is_open() const noexcept { return m_view != nullptr; }

    // Writes the whole view to disk; win32::error when that fails.
    void flush() const;

    // The whole mapped file (state_file_size bytes).
    std::span<std::byte, state_file_size> bytes() const noexcept;

    bool enabled() const noexcept;
    void set_enabled(bool value) noexcept;
    bool auto_activate() const noexcept;
    void set_auto_activate(bool value) noexcept;
    bool auto_synchronize() const noexcept;
    void set_auto_synchronize(bool value) noexcept;
    std::uint32_t sync_hour() const noexcept;
    void set_sync_hour(std::uint32_t value) noexcept;
    std::uint32_t sync_minute() const noexcept;
    void set_sync_minute(std::uint32_t value) noexcept;
    std::uint32_t retry_delay() const noexcept;
    void set_retry_delay(std::uint32_t milliseconds) noexcept;
    std::uint32_t retry_count() const noexcept;
    void set_retry_count(std::uint32_t value) noexcept;

    std::uint64_t sequence() const noexcept;
    void set_sequence(std::uint64_t value) noexcept;
    // Compared as a signed value by the rules; stored as written.
    std::uint32_t priority() const noexcept;
    void set_priority(std::uint32_t value) noexcept;
    std::uint32_t status_word() const noexcept;
    // Bits 0-1 of the status word; set_local_state leaves the other bits as they are.
    std::uint32_t local_state() const noexcept;
    void set_local_state(std::uint32_t bits) noexcept;
    std::uint32_t flags_word() const noexcept;
    // Bit 0 of the flags word; set_was_active leaves the other bits as they are.
    bool was_active() const noexcept;
    void set_was_active(bool value) noexcept;

    // The 24 bytes from offset 32, sent as the status message's payload.
    std::span<const std::byte, status_payload_size> status_payload() const noexcept;

    // Bits 0-25 of the count word, at most max_peers (a larger stored count reads as max_peers).
    std::size_t peer_count() const noexcept;
    // The entry at index (< max_peers; entries past peer_count() are unused but addressable).
    peer_entry peer(std::size_t index) const noexcept;
    // The index of the peer with that address among the first peer_count() entries, or -1.
    std::ptrdiff_t find_peer(std::uint32_t address) const noexcept;
    // Removes the entry at index < peer_count(); later entries move down and the freed last one is zeroed.
    void remove_peer(std::size_t index) noexcept;
    // Appends a fresh entry (sequence 0, Priority 0xFFFFFFFF, state standby, flags clear, missed 0,
    // deadline `now`, not connected, not awaiting, next-to-send 0). Refused (false) when the table is full.
    bool append_peer(std::uint32_t address, std::int64_t now) noexcept;

private:
    void set_peer_count(std::size_t count) noexcept;
    std::byte* at(std::size_t offset) const noexcept;

    HANDLE m_file = nullptr;
    HANDLE m_mapping = nullptr;
    std::byte* m_view = nullptr;
};

// The performance counter now, in its ticks.
std::int64_t performance_counter_now() noexcept;

} // namespace ryn
