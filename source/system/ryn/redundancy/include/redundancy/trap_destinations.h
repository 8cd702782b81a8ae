// The SNMP trap destinations of the server: their registry form (subkey `Traps` of the server key, one
// REG_SZ value "a.b.c.d:port, community" per destination, named by its index), their records in a backup
// stream, the list the object service keeps, and the conversion from the wide records of its interface.
#pragma once

#include <foundation/error.h>
#include <foundation/io/text/write_range.h>
#include <modulekit/key_tree.h>
#include <system/object_service.h>
#include <win/objidl.h>
#include <win/registry.h>
#include <win/types.h>

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace ryn {

struct trap_destination {
    std::uint32_t address = 0; // IPv4, first octet in the most significant byte
    std::uint16_t port = 0;
    std::string community; // ANSI (Windows-1252)
    // What the stored text holds after the community (from the blank, tab or comma that ends it): no part
    // of the destination, written back as it was read.
    std::u16string tail;

    friend bool operator==(const trap_destination&, const trap_destination&) = default;
};

// Longest registry text of one destination, without its terminator.
inline constexpr std::size_t max_trap_text = 259;

// One destination's registry text.
std::u16string format_trap_destination(const trap_destination& destination);
// Parses one registry text: dotted address, ":", decimal port (optional "+", at most 65535), ", ", then the
// community up to the first NUL, tab, blank or comma; the rest is the tail. Throws the reader's error
// (io::expected_value, text::integer_overflow, io::unexpected_value for "-", io::expected_type when digits
// are missing).
trap_destination parse_trap_destination(const WCHAR* text);

// The list under server_key\Traps in index order; no subkey means no destinations. Registry failures throw
// krx::registry::_key::_error; a value that does not parse throws its parse error.
std::vector<trap_destination> read_trap_destinations(HKEY server_key);
// Deletes server_key\Traps (a missing one is fine), creates it and writes one value per destination; the
// sub-keys an operator put below the old one are written again below the new one. A destination whose text
// would not fit a value is refused with io::overflow before the subkey is touched.
// The sub-keys of a backup (restored) are written after those, over them where the names meet.
void write_trap_destinations(HKEY server_key, const std::vector<trap_destination>& destinations,
                             const krx::registry::named_key_trees& restored_sub_keys = {});
// The sub-keys below server_key\Traps, whole; none when there is no such key.
krx::registry::named_key_trees read_trap_sub_keys(HKEY server_key);

// Backup-stream form: u32 count, then per destination u32 address, u16 community length, the community's
// bytes, u16 port; all little-endian. When a destination has a tail, a marked section of the tails follows
// (u32 count, then u32 index, u16 length and the UTF-16 characters of each); the reader takes it when it is
// there and leaves the stream where the records end when it is not. When sub-keys are given, a marked
// section of them follows alike (the key tree list of <modulekit/key_tree_stream.h>); read_trap_records
// takes it when it is there, into sub_keys when given. A short write throws com::error STG_E_MEDIUMFULL, a
// short read STG_E_INCOMPLETE. A community above 65535 bytes is refused with io::overflow before anything
// is written.
void write_trap_records(IStream* stream, const std::vector<trap_destination>& destinations,
                        const krx::registry::named_key_trees& sub_keys = {});
std::vector<trap_destination> read_trap_records(IStream* stream,
                                                krx::registry::named_key_trees* sub_keys = nullptr);

// A destination given through the object service's interface that the server cannot keep as given.
struct invalid_trap_destination : error_impl<invalid_trap_destination> {
    enum : int {
        port_out_of_range = 0,   // above 65535
        community_separator = 1, // holds a NUL, tab, blank or comma, which would cut it when read back
        community_not_ansi = 2,  // holds a character without a Windows-1252 byte
        text_too_long = 3,       // its registry text passes max_trap_text characters
    };

    invalid_trap_destination(int what, std::uint32_t destination_index, std::uint32_t port_given = 0)
        : reason(what), index(destination_index), port(port_given) {}

    void write_message(io::text::write_range& out) const noexcept;

    int reason;
    std::uint32_t index;
    std::uint32_t port;
};

// The destinations of the interface's wide records, checked as a whole: invalid_trap_destination for the
// first that cannot be kept; bad_pointer for Items null with a count above 0. A null community is the empty
// one.
std::vector<trap_destination> trap_destinations_from(const SNMP_TRAP_DATA& data);

// The destinations the object service keeps: replaced as a whole, read as a copy. A destination given
// without a tail takes the tail of a held one with the same address, port and community.
class trap_list {
public:
    void replace(std::vector<trap_destination> destinations);
    std::vector<trap_destination> snapshot() const;

private:
    mutable std::mutex m_lock;
    std::vector<trap_destination> m_destinations;
};

} // namespace ryn
