// The TIDAL hub's remote table, toolkit-neutral: 100 entries of 36 bytes whose used entries (first name
// byte not 0) stay at the front in table order; the edits of the list pages (insert, remove, clear, sort,
// moves), the duplicate check, the checks of a remote entry and the GIR bandwidth arithmetic. The builds'
// pages and dialogs use them over their own image offsets.
//
//     tidal::remote_table table(img.bytes(4368, tidal::table_bytes));
//     tidal::bandwidth b = tidal::bandwidth::from(rate_bps, preamble_ms, guard_ms, min_slot_ms);
//     bool add = b.can_add(table);
#pragma once

#include <tuneboard/image.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tuneboard::tidal {

inline constexpr std::size_t entry_size = 36;
inline constexpr std::size_t max_entries = 100;
inline constexpr std::size_t table_bytes = entry_size * max_entries;
inline constexpr std::size_t name_size = 15;
// The GIR page's row limit.
inline constexpr std::size_t max_gir_entries = 30;
// Rates of an entry, in kbit/s.
inline constexpr std::uint32_t max_rate_kbps = 10000;

using entry = std::array<std::uint8_t, entry_size>;

// Fields of an entry (rates big-endian kbit/s; flags byte 20 the low byte of the flags word).
std::string_view name(const entry& e) noexcept;         // the 15 bytes as stored, up to the first NUL
std::string_view trimmed_name(const entry& e) noexcept; // without trailing spaces
bool in_use(const entry& e) noexcept;
ipv4 address(const entry& e) noexcept;
std::uint32_t address_number(const entry& e) noexcept; // first octet most significant
bool disabled(const entry& e) noexcept;                // flags bit 1
std::uint32_t gir(const entry& e) noexcept;
std::uint32_t gir_switch_rate(const entry& e) noexcept;
std::uint32_t scpc_rate(const entry& e) noexcept;
std::uint8_t switch_type(const entry& e) noexcept;

// Raises string_length_error above 15 characters; otherwise NUL-padded.
void set_name(entry& e, std::string_view text);
void set_address(entry& e, const ipv4& a) noexcept;
void set_disabled(entry& e, bool on) noexcept;
// Flags bits 0 and 4 (the flag letters U and B), the other bits kept.
void mark_edited(entry& e) noexcept;
void set_gir(entry& e, std::uint32_t kbps) noexcept;
void set_gir_switch_rate(entry& e, std::uint32_t kbps) noexcept;
void set_scpc_rate(entry& e, std::uint32_t kbps) noexcept;
void set_switch_type(entry& e, std::uint8_t type) noexcept;

// Names compared as the dialogs and the list compare them: cut to 15 characters, trailing spaces
// removed, with case. Negative, zero or positive.
int compare_names(const entry& a, const entry& b) noexcept;

// The checks of a remote entry (generic_error with the dialogs' texts).
// "Illegal IP address." for 0.0.0.0 and a first octet of 1 to 9, 127 or 224 to 255.
void check_address(const ipv4& a);
// "Name cannot be empty." (an empty name would mark the entry unused and end the list).
void check_name(std::string_view text);
// "The Switch Type must be equal to 0 or within 64 and 254." for 1 to 63 and 255.
void check_switch_type(std::uint32_t type);
void check_scpc_rate(std::uint32_t kbps);
void check_gir_switch_rate(std::uint32_t kbps);
void check_gir_rate(std::uint32_t kbps);
// The GIR against the available bandwidth (signed whole kbit/s): above it "GIR excceeds available
// bandwidth." (Remote Entry) or "GIR exceeds available bandwidth." (several remotes); a GIR of 0 with the
// minimum allocation above it "Minimum allocation exceeds available bandwidth.".
void check_gir(std::uint32_t gir_kbps, std::int32_t available, std::int32_t minimum, bool several);

enum class sort_key : std::uint8_t { address, name };

class remote_table {
public:
    // The table's 3600 bytes.
    explicit remote_table(std::span<std::uint8_t> bytes);

    // The used entries: from index 0 up to the first entry not in use.
    std::size_t used() const noexcept;
    entry at(std::size_t index) const;
    void put(std::size_t index, const entry& e);

    // Entries at to used-1 move up one slot and e goes into slot at (at most used); false, nothing
    // written, when the table is full or at is past the used entries.
    bool insert(std::size_t at, const entry& e);
    // The entries of the indexes go, the remaining used entries move to the front in their order and the
    // freed slots at the end are zeroed.
    void remove(std::span<const std::size_t> indexes);
    // Every entry zeroed.
    void clear() noexcept;
    void exchange(std::size_t a, std::size_t b);
    // The used entries ascending by address or name: for each slot i, each later slot whose key is smaller
    // is swapped into it.
    void sort(sort_key key);
    // Each selected entry (from the top) swaps with the one above unless at index 0, or (from the bottom)
    // with the one below while that one is in use; a selected entry that stays holds its selected
    // neighbour in place, so a selected block keeps its order. The indexes of the selected entries then.
    std::vector<std::size_t> move_up(std::span<const std::size_t> selected);
    std::vector<std::size_t> move_down(std::span<const std::size_t> selected);

    // The first used entry other than `own` that duplicates the candidate, as the message the list pages
    // show: same name and address "This entry already exists at index %d", same name "The name %s is
    // already in the remote list at index %d", same address "The address %s is already in the remote list
    // at index %d".
    std::optional<std::string> duplicate(const entry& candidate, std::size_t own) const;

private:
    std::span<std::uint8_t> slot(std::size_t index) const;
    std::span<std::uint8_t> m_bytes;
};

// The GIR page's bandwidth figures in kbit/s, taken once from the image: the channel rate R (the home
// receive rate of demodulator 0 x 0.001), the burst overhead O = (preamble + guard band) ms x R x 0.001
// and the minimum allocation M = minimum slot ms x R x 0.001.
struct bandwidth {
    double rate = 0;
    double overhead = 0;
    double minimum = 0;

    static bandwidth from(std::uint32_t rate_bps, std::uint32_t preamble_ms, std::uint32_t guard_ms,
                          std::uint32_t min_slot_ms) noexcept;

    // An entry's allocation: its GIR when not 0, else M.
    double allocation(const entry& e) const noexcept;
    // U = (rows + 1) x O + the allocations of the used entries.
    double in_use(const remote_table& table) const;
    // Add: fewer than 30 rows and R > U.
    bool can_add(const remote_table& table) const;
    // What Add offers: R - U.
    std::int32_t available_for_new(const remote_table& table) const;
    // What Modify of one entry offers: R - (U - O - a), a the entry's allocation.
    std::int32_t available_for_one(const remote_table& table, std::size_t index) const;
    // What Modify of several offers each: (R - rows x O - the allocations of the others) / selected.
    std::int32_t available_for_each(const remote_table& table, std::span<const std::size_t> selected) const;
    std::int32_t minimum_whole() const noexcept;
};

// A bandwidth cut to whole kbit/s toward zero, held within the signed 32-bit range.
std::int32_t whole_kbps(double kbps) noexcept;

} // namespace tuneboard::tidal
