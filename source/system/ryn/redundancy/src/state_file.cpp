#include <redundancy/state_file.h>

#include <foundation/win32/error.h>
#include <win/error.h>
#include <win/file.h>
#include <win/mapping.h>
#include <win/synch.h>

#include <cstring>

namespace ryn {

namespace {

// Field offsets of the file.
constexpr std::size_t format_offset = 0;
constexpr std::size_t length_offset = 4;
constexpr std::size_t enabled_offset = 8;
constexpr std::size_t auto_activate_offset = 9;
constexpr std::size_t auto_synchronize_offset = 10;
constexpr std::size_t sync_hour_offset = 12;
constexpr std::size_t sync_minute_offset = 16;
constexpr std::size_t retry_delay_offset = 20;
constexpr std::size_t retry_count_offset = 24;
constexpr std::size_t sequence_offset = 32;
constexpr std::size_t priority_offset = 40;
constexpr std::size_t status_offset = 44;
constexpr std::size_t flags_offset = 48;
constexpr std::size_t peer_count_offset = 56;

// Field offsets of a peer entry.
constexpr std::size_t peer_sequence = 0;
constexpr std::size_t peer_priority = 8;
constexpr std::size_t peer_status = 12;
constexpr std::size_t peer_flags = 16;
constexpr std::size_t peer_missed = 24;
constexpr std::size_t peer_deadline = 32;
constexpr std::size_t peer_address = 40;
constexpr std::size_t peer_connected = 44;
constexpr std::size_t peer_awaiting = 48;
constexpr std::size_t peer_next_to_send = 56;

constexpr std::uint32_t default_retry_delay = 1000;
constexpr std::uint32_t default_retry_count = 5;
constexpr std::uint32_t default_priority = 0xFFFFFFFF;

std::uint32_t load32(const std::byte* p) noexcept {
    std::uint32_t value = 0;
    for (int i = 3; i >= 0; --i)
        value = (value << 8) | std::to_integer<std::uint32_t>(p[i]);
    return value;
}

void store32(std::byte* p, std::uint32_t value) noexcept {
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<std::byte>(value >> (8 * i));
}

std::uint64_t load64(const std::byte* p) noexcept {
    return load32(p) | (static_cast<std::uint64_t>(load32(p + 4)) << 32);
}

void store64(std::byte* p, std::uint64_t value) noexcept {
    store32(p, static_cast<std::uint32_t>(value));
    store32(p + 4, static_cast<std::uint32_t>(value >> 32));
}

// The header (offsets 0-59) of a new file.
void write_default_header(std::byte* view) noexcept {
    std::memset(view, 0, peer_table_offset);
    store32(view + format_offset, state_format_word);
    store32(view + length_offset, state_length_word);
    store32(view + retry_delay_offset, default_retry_delay);
    store32(view + retry_count_offset, default_retry_count);
    store32(view + priority_offset, default_priority);
    store32(view + status_offset, state_bits_standby);
}

} // namespace

std::int64_t performance_counter_now() noexcept {
    LARGE_INTEGER now{};
    QueryPerformanceCounter(&now);
    return now.QuadPart;
}

// ---- peer_entry

void peer_entry::set_payload(std::span<const std::byte, status_payload_size> payload) const noexcept {
    std::memcpy(m_bytes, payload.data(), status_payload_size);
}

std::uint64_t peer_entry::sequence() const noexcept {
    return load64(m_bytes + peer_sequence);
}
void peer_entry::set_sequence(std::uint64_t value) const noexcept {
    store64(m_bytes + peer_sequence, value);
}
std::uint32_t peer_entry::priority() const noexcept {
    return load32(m_bytes + peer_priority);
}
void peer_entry::set_priority(std::uint32_t value) const noexcept {
    store32(m_bytes + peer_priority, value);
}
std::uint32_t peer_entry::status_word() const noexcept {
    return load32(m_bytes + peer_status);
}
void peer_entry::set_status_word(std::uint32_t value) const noexcept {
    store32(m_bytes + peer_status, value);
}
std::uint32_t peer_entry::state() const noexcept {
    return status_word() & state_bits_mask;
}
void peer_entry::set_state(std::uint32_t bits) const noexcept {
    set_status_word((status_word() & ~state_bits_mask) | (bits & state_bits_mask));
}
std::uint32_t peer_entry::flags_word() const noexcept {
    return load32(m_bytes + peer_flags);
}
void peer_entry::set_flags_word(std::uint32_t value) const noexcept {
    store32(m_bytes + peer_flags, value);
}
bool peer_entry::was_active() const noexcept {
    return (flags_word() & was_active_bit) != 0;
}
std::uint32_t peer_entry::missed() const noexcept {
    return load32(m_bytes + peer_missed);
}
void peer_entry::set_missed(std::uint32_t value) const noexcept {
    store32(m_bytes + peer_missed, value);
}
std::int64_t peer_entry::deadline() const noexcept {
    return static_cast<std::int64_t>(load64(m_bytes + peer_deadline));
}
void peer_entry::set_deadline(std::int64_t ticks) const noexcept {
    store64(m_bytes + peer_deadline, static_cast<std::uint64_t>(ticks));
}
std::uint32_t peer_entry::address() const noexcept {
    return load32(m_bytes + peer_address);
}
void peer_entry::set_address(std::uint32_t value) const noexcept {
    store32(m_bytes + peer_address, value);
}
bool peer_entry::connected() const noexcept {
    return m_bytes[peer_connected] != std::byte{0};
}
void peer_entry::set_connected(bool value) const noexcept {
    m_bytes[peer_connected] = static_cast<std::byte>(value ? 1 : 0);
}
bool peer_entry::awaiting() const noexcept {
    return load32(m_bytes + peer_awaiting) != 0;
}
void peer_entry::set_awaiting(bool value) const noexcept {
    store32(m_bytes + peer_awaiting, value ? 1 : 0);
}
std::uint64_t peer_entry::next_to_send() const noexcept {
    return load64(m_bytes + peer_next_to_send);
}
void peer_entry::set_next_to_send(std::uint64_t value) const noexcept {
    store64(m_bytes + peer_next_to_send, value);
}

void peer_entry::reset(std::int64_t now) const noexcept {
    set_state(state_bits_standby);
    set_missed(0);
    set_deadline(now);
    set_connected(false);
    set_awaiting(false);
    set_next_to_send(0);
}

// ---- state_file

state_file::~state_file() {
    close();
}

void state_file::open(const std::filesystem::path& file) {
    close();
    // Undoes a half-done open and reports the first failure's code.
    auto fail = [this](DWORD code) {
        close();
        throw win32::error(code);
    };

    const std::u16string name = file.u16string();
    m_file = CreateFileW(reinterpret_cast<LPCWSTR>(name.c_str()), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                         OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (m_file == INVALID_HANDLE_VALUE) {
        m_file = nullptr;
        fail(GetLastError());
    }
    LARGE_INTEGER found{};
    if (!GetFileSizeEx(m_file, &found))
        fail(GetLastError());

    // A read-write mapping of the full size grows a short file with zeros.
    m_mapping =
        CreateFileMappingW(m_file, nullptr, PAGE_READWRITE, 0, static_cast<DWORD>(state_file_size), nullptr);
    if (!m_mapping)
        fail(GetLastError());
    void* view = MapViewOfFile(m_mapping, FILE_MAP_ALL_ACCESS, 0, 0, state_file_size);
    if (!view)
        fail(GetLastError());
    m_view = static_cast<std::byte*>(view);

    if (found.QuadPart < static_cast<LONGLONG>(state_file_size) ||
        load32(at(format_offset)) != state_format_word || load32(at(length_offset)) != state_length_word)
        write_default_header(m_view);

    const std::int64_t now = performance_counter_now();
    for (std::size_t i = 0, count = peer_count(); i < count; ++i)
        peer(i).reset(now);
    set_local_state(state_bits_standby);

    if (!FlushViewOfFile(m_view, 0))
        fail(GetLastError());
}

void state_file::close() noexcept {
    if (m_view)
        UnmapViewOfFile(m_view);
    if (m_mapping)
        CloseHandle(m_mapping);
    if (m_file)
        CloseHandle(m_file);
    m_view = nullptr;
    m_mapping = nullptr;
    m_file = nullptr;
}

void state_file::flush() const {
    if (!m_view)
        throw win32::error(ERROR_INVALID_HANDLE);
    if (!FlushViewOfFile(m_view, 0))
        throw win32::error(GetLastError());
}

std::span<std::byte, state_file_size> state_file::bytes() const noexcept {
    return std::span<std::byte, state_file_size>(m_view, state_file_size);
}

std::byte* state_file::at(std::size_t offset) const noexcept {
    return m_view + offset;
}

bool state_file::enabled() const noexcept {
    return *at(enabled_offset) != std::byte{0};
}
void state_file::set_enabled(bool value) noexcept {
    *at(enabled_offset) = static_cast<std::byte>(value ? 1 : 0);
}
bool state_file::auto_activate() const noexcept {
    return *at(auto_activate_offset) != std::byte{0};
}
void state_file::set_auto_activate(bool value) noexcept {
    *at(auto_activate_offset) = static_cast<std::byte>(value ? 1 : 0);
}
bool state_file::auto_synchronize() const noexcept {
    return *at(auto_synchronize_offset) != std::byte{0};
}
void state_file::set_auto_synchronize(bool value) noexcept {
    *at(auto_synchronize_offset) = static_cast<std::byte>(value ? 1 : 0);
}
std::uint32_t state_file::sync_hour() const noexcept {
    return load32(at(sync_hour_offset));
}
void state_file::set_sync_hour(std::uint32_t value) noexcept {
    store32(at(sync_hour_offset), value);
}
std::uint32_t state_file::sync_minute() const noexcept {
    return load32(at(sync_minute_offset));
}
void state_file::set_sync_minute(std::uint32_t value) noexcept {
    store32(at(sync_minute_offset), value);
}
std::uint32_t state_file::retry_delay() const noexcept {
    return load32(at(retry_delay_offset));
}
void state_file::set_retry_delay(std::uint32_t milliseconds) noexcept {
    store32(at(retry_delay_offset), milliseconds);
}
std::uint32_t state_file::retry_count() const noexcept {
    return load32(at(retry_count_offset));
}
void state_file::set_retry_count(std::uint32_t value) noexcept {
    store32(at(retry_count_offset), value);
}

std::uint64_t state_file::sequence() const noexcept {
    return load64(at(sequence_offset));
}
void state_file::set_sequence(std::uint64_t value) noexcept {
    store64(at(sequence_offset), value);
}
std::uint32_t state_file::priority() const noexcept {
    return load32(at(priority_offset));
}
void state_file::set_priority(std::uint32_t value) noexcept {
    store32(at(priority_offset), value);
}
std::uint32_t state_file::status_word() const noexcept {
    return load32(at(status_offset));
}
std::uint32_t state_file::local_state() const noexcept {
    return status_word() & state_bits_mask;
}
void state_file::set_local_state(std::uint32_t bits) noexcept {
    store32(at(status_offset), (status_word() & ~state_bits_mask) | (bits & state_bits_mask));
}
std::uint32_t state_file::flags_word() const noexcept {
    return load32(at(flags_offset));
}
bool state_file::was_active() const noexcept {
    return (flags_word() & was_active_bit) != 0;
}
void state_file::set_was_active(bool value) noexcept {
    store32(at(flags_offset), value ? flags_word() | was_active_bit : flags_word() & ~was_active_bit);
}

std::span<const std::byte, status_payload_size> state_file::status_payload() const noexcept {
    return std::span<const std::byte, status_payload_size>(at(status_payload_offset), status_payload_size);
}

std::size_t state_file::peer_count() const noexcept {
    const std::size_t count = load32(at(peer_count_offset)) & peer_count_mask;
    // A count past the table (a damaged file) must not lead anyone beyond the mapped view.
    return count < max_peers ? count : max_peers;
}

void state_file::set_peer_count(std::size_t count) noexcept {
    const std::uint32_t word = load32(at(peer_count_offset));
    store32(at(peer_count_offset), (word & ~peer_count_mask) | static_cast<std::uint32_t>(count));
}

peer_entry state_file::peer(std::size_t index) const noexcept {
    return peer_entry(at(peer_table_offset + peer_entry_size * index));
}

std::ptrdiff_t state_file::find_peer(std::uint32_t address) const noexcept {
    for (std::size_t i = 0, count = peer_count(); i < count; ++i)
        if (peer(i).address() == address)
            return static_cast<std::ptrdiff_t>(i);
    return -1;
}

void state_file::remove_peer(std::size_t index) noexcept {
    const std::size_t count = peer_count();
    if (index >= count)
        return;
    std::byte* entry = peer(index).bytes();
    std::memmove(entry, entry + peer_entry_size, peer_entry_size * (count - 1 - index));
    std::memset(peer(count - 1).bytes(), 0, peer_entry_size);
    set_peer_count(count - 1);
}

bool state_file::append_peer(std::uint32_t address, std::int64_t now) noexcept {
    const std::size_t count = peer_count();
    if (count >= max_peers)
        return false;
    peer_entry entry = peer(count);
    std::memset(entry.bytes(), 0, peer_entry_size);
    entry.set_priority(default_priority);
    entry.set_address(address);
    entry.reset(now);
    set_peer_count(count + 1);
    return true;
}

} // namespace ryn
