// The RT3180A build's catalogue and stores: 132 keys, the 30,000-byte configuration image that the pages
// edit and compare, the 20,000-byte string area that carries text keys through unchanged, and the value
// codecs of every key type, records included.
//
//     tuneboard::rt3180a::stores s;
//     tuneboard::rt3180a::store_value(s, tuneboard::rt3180a::key_from_name("dpc_enable"), 0, "true");
//     std::string line;
//     if (tuneboard::rt3180a::write_entry(s, key, index, line)) emit(line);
#pragma once

#include <tuneboard/image.h>

#include <cstdint>
#include <string>
#include <optional>
#include <string_view>
#include <vector>

namespace tuneboard::rt3180a {

inline constexpr std::size_t image_size = 30000;
inline constexpr std::size_t string_area_size = 20000;
inline constexpr std::uint8_t key_count = 132; // also the id a failed look-up would give

enum class type : std::uint8_t {
    none, // accepted, neither checked nor kept
    flag,
    enabled_flag,
    int32,
    uint32,
    uint16,
    uint8,
    ipv4,
    ipv4_prefix,
    netmask, // uint16 holding a prefix length
    text24,
    text200,
    text100,      // string area, 100-character slot
    text200_area, // string area, 200-character slot
    working_mode,
    tidal_type,
    time_zone,
    address_mode,
    severity,
    remote_record,
    route_record,
    arp_record,
    tos_rule_record,
    qos_class_record,
    model_record,
};

struct key_info {
    const char* name;
    type kind;
    std::uint16_t offset; // in the image, or in the string area for the text types
    std::uint16_t count;  // table entries; 1 for a key that ignores the index
    std::uint16_t stride; // bytes between entries
    bool written;         // false: read into its store, never emitted
};

// The catalogue entry of a key id below key_count.
const key_info& key(std::uint8_t id);
// The name, "INVALID KEY TYPE" from key_count on.
std::string_view key_name(unsigned id) noexcept;
// Stored bytes back to a key id: ids stay, everything else is 0.
constexpr std::uint8_t key_id_from_byte(std::uint8_t b) noexcept {
    return b < key_count ? b : 0;
}
// Names compared without regard to case (A to Z); "<text>: Unrecognized option." when none is equal.
std::uint8_t key_from_name(std::string_view text);

// The labels of the enumerations and flags; the text of a value outside each table as the writers and
// pages show it ("UNDEFINED", "INVALID" or empty).
std::string_view working_mode_label(std::uint32_t value) noexcept;
std::string_view tidal_type_label(std::uint32_t value) noexcept;
std::string_view time_zone_label(std::uint32_t value) noexcept;
std::string_view severity_label(std::uint32_t value) noexcept;
std::string_view address_mode_label(std::uint32_t value) noexcept;
std::string_view flag_label(std::uint32_t value) noexcept;         // 0 "true", 1 "false"
std::string_view enabled_flag_label(std::uint32_t value) noexcept; // 0 "Enabled", 1 "Disabled"

// The two stores of one edit. Only the image takes part in the comparison before and after editing.
struct stores {
    image config{image_size};
    image strings{string_area_size};
    friend bool operator==(const stores&, const stores&) = default;
};

// The IP address parser: "NOT-DEFINED" in any case is 0.0.0.0; else blanks, then four dotted numbers, each
// taken modulo 256; the cursor moves behind the fourth number's digits. False when it does not scan.
bool parse_address(const char*& cursor, ipv4& address);

// Reads one value of a key for a table index and stores it; nothing changes when it raises. Keys that
// ignore the index take any; a table index outside the table is "Index out of range.".
void store_value(stores& s, std::uint8_t id, std::int32_t index, std::string_view value);

// The line of one entry, "%s#%d = " and the value text; false when the entry writes no line (not in use,
// an empty 200-character text, or a key that is never written).
bool write_entry(const stores& s, std::uint8_t id, std::int32_t index, std::string& line);

// The factory state: the image of defaults, every table entry unused, the string area empty. The NTP
// server defaults to 0.0.0.0, so no outside address is built in.
void apply_factory_defaults(stores& s);

// One edit's configuration: the stores, the header line and the lines kept as read because the writer has
// no entry for them (keys without a store, DEBUG_LEVEL and the IGMP_ keys) or the operator skipped them.
struct configuration {
    stores values;
    std::string header = "Param File";
    std::vector<std::string> kept;
};

// The text's lines: each ended by a line feed, a carriage return before it dropped except on the first
// line; bytes after the last line feed form no line.
std::vector<std::string> split_lines(std::string_view text);

// One configuration line: "%40[^#]#%4d = %256[^\0]"; lines under 4 characters change nothing.
void apply_line(configuration& config, std::string_view line);

struct read_failure {
    std::size_t line; // 1-based, the header being line 1
    std::string message;
};
// A pass over the lines from the factory defaults: the first line is the header, every later one is
// applied; the first refused line ends the pass with its message, completed by " in file <header> at line
// <n>." and cut to 259 characters. Lines over 300 characters are "Maximum record length exceeded.".
std::optional<read_failure> read_lines(configuration& config, const std::vector<std::string>& lines);
// The same pass that passes over every refused line; then the lines skipped before it (deleted from lines)
// and the refused ones are kept, after the lines kept as read, as keep_refused_line keeps them.
void read_lines_skipping_refused(configuration& config, const std::vector<std::string>& lines,
                                 const std::vector<std::string>& skipped = {});
// A refused or skipped line is kept to be written back as read unless the editor holds its entry (its
// key, at an index inside the key's table, however long the line), which the writer emits itself; lines
// under 4 characters carry nothing.
void keep_refused_line(configuration& config, std::string_view line);

// The header, the entries in the writer's order, then the kept lines, each ended by a line feed.
std::string write_text(const configuration& config);
// The entries alone; returns the characters they take, one line feed each.
std::size_t write_lines(const configuration& config, std::vector<std::string>& lines);

} // namespace tuneboard::rt3180a
