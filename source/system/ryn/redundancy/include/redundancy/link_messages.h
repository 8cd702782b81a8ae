// The datagrams of the ping socket: the status message and the updates message. Both start with a type
// word and the kind word; integers are little-endian.
//
//     status:   u32 type 0x28375629, u32 kind 0x89271243, 24-byte status payload               (32 bytes)
//     updates:  u32 type 0x56298332, u32 kind 0x89271243, u64 first number, u32 count, u32 reserved,
//               then count records: CLSID (16 bytes, in its in-memory field order), u16 length, data
#pragma once

#include <redundancy/state_file.h>

#include <win/guid.h>
#include <win/types.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace ryn {

inline constexpr std::uint32_t status_message_type = 0x28375629;
inline constexpr std::uint32_t updates_message_type = 0x56298332;
inline constexpr std::uint32_t message_kind_word = 0x89271243;
inline constexpr std::size_t message_header_size = 8;
inline constexpr std::size_t status_message_size = message_header_size + status_payload_size;
inline constexpr std::size_t updates_header_size = 24;
inline constexpr std::size_t update_record_header_size = 18;
inline constexpr std::size_t max_updates_message_size = 1400;
// The most data one record can carry: a message with that one record alone fills the 1400 bytes.
inline constexpr std::size_t max_update_data =
    max_updates_message_size - updates_header_size - update_record_header_size;

// One update: the module's CLSID and its data. GUID_NULL without data is the reset marker.
struct redundant_update {
    CLSID module = GUID_NULL;
    std::vector<std::byte> data;

    bool is_reset_marker() const noexcept { return module == GUID_NULL && data.empty(); }
};

std::vector<std::byte> make_status_message(std::span<const std::byte, status_payload_size> payload);

// The message type of a datagram whose first 8 bytes carry a type and the kind word; nothing otherwise.
std::optional<std::uint32_t> message_type(std::span<const std::byte> datagram) noexcept;

// Builds an updates message from `first` on, taking records from `next(i)` (i = 0, 1, ...; null when there
// are no more) while the whole message stays within max_updates_message_size. `carried` gets the number of
// records taken.
template <class Next>
std::vector<std::byte> make_updates_message(std::uint64_t first, Next&& next, std::uint32_t& carried);

struct updates_message {
    std::uint64_t first = 0;
    std::vector<redundant_update> records;
};

// Parses an updates message; nothing when it is shorter than its header, longer than
// max_updates_message_size or its records run past its end. The count word is trusted only as far as the
// bytes go.
std::optional<updates_message> parse_updates_message(std::span<const std::byte> datagram);

// Little-endian helpers shared by the wire code.
void put_u16(std::vector<std::byte>& out, std::uint16_t value);
void put_u32(std::vector<std::byte>& out, std::uint32_t value);
void put_u64(std::vector<std::byte>& out, std::uint64_t value);
void put_guid(std::vector<std::byte>& out, const GUID& value);
std::uint32_t get_u32(const std::byte* p) noexcept;
std::uint64_t get_u64(const std::byte* p) noexcept;

template <class Next>
std::vector<std::byte> make_updates_message(std::uint64_t first, Next&& next, std::uint32_t& carried) {
    std::vector<std::byte> out;
    out.reserve(max_updates_message_size);
    put_u32(out, updates_message_type);
    put_u32(out, message_kind_word);
    put_u64(out, first);
    put_u32(out, 0); // count, written below
    put_u32(out, 0);
    carried = 0;
    while (const redundant_update* update = next(carried)) {
        if (out.size() + update_record_header_size + update->data.size() > max_updates_message_size)
            break;
        put_guid(out, update->module);
        put_u16(out, static_cast<std::uint16_t>(update->data.size()));
        out.insert(out.end(), update->data.begin(), update->data.end());
        ++carried;
    }
    for (int i = 0; i < 4; ++i)
        out[16 + i] = static_cast<std::byte>(carried >> (8 * i));
    return out;
}

} // namespace ryn
