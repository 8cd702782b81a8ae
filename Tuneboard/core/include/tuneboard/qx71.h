// The firmware 7.1 build: its catalogue, image layout, field descriptors, option lists, factory values
// and writing order, given to the shared configuration text engine.
#pragma once

#include <tuneboard/config_text.h>
#include <tuneboard/qx71_keys.h>

#include <cstddef>

namespace tuneboard::qx71 {

// Image offsets the pages and tests address directly.
namespace at {
inline constexpr std::size_t legacy_working_mode = 154;
inline constexpr std::size_t model = 3062;
inline constexpr std::size_t working_mode = 3219;
inline constexpr std::size_t system_location = 926;
// The gain tables have storage of their own behind the route table, so that the system location
// (926, 128 bytes) and gain table 0 never share bytes.
inline constexpr std::size_t modulator_gains = 23708;
inline constexpr std::size_t demodulator_gains = modulator_gains + 4 * 256;
inline constexpr std::size_t home_state = 10662;
inline constexpr std::size_t receive_records = home_state + 80;
inline constexpr std::size_t transmit_key_markers = 10940;
inline constexpr std::size_t receive_key_markers = 10972;
inline constexpr std::size_t transmit_keys = 11004;
inline constexpr std::size_t receive_keys = 11772;
inline constexpr std::size_t qos_default = 8270 + 2;
inline constexpr std::size_t qos_rules = 8270 + 40;
inline constexpr std::size_t diffserv = 8270 + 1294;
inline constexpr std::size_t qos_vlan_rules = 8270 + 1414;
} // namespace at

inline constexpr std::size_t image_size = at::demodulator_gains + 4 * 256;
inline constexpr std::size_t home_state_records = 4;
inline constexpr std::size_t per_demodulator_elements = 8;

const build& definition();

// Where the hooks of this build find the tables and records they read and write, so that a build of the
// same family with another layout (5.4) uses them over its own image.
struct layout {
    std::size_t routes;
    std::size_t qos_area; // the QoS mode byte; the default rule at +2, the rule table at +40
    std::size_t diffserv;
    std::size_t diffserv_record;
    bool diffserv_percentage; // a third column, the maximum percentage, behind the two bandwidths
    std::size_t qos_vlan_rules;
    std::size_t vlans;
    std::size_t remotes;
    std::size_t remote_letters; // the flag letters of a remote row, "UDSCFBRH" cut to this many
    std::size_t tos_table;
    std::size_t tidal_type;
    std::size_t transmit_key_markers;
    std::size_t receive_key_markers;
    std::size_t transmit_keys;
    std::size_t receive_keys;
    // The receive records of the home state and the fields TWHS_SAVE_PARAMS reads and writes.
    std::size_t receive_records;
    std::size_t receive_record_size;
    std::size_t home_state_records;
    std::size_t fec_field;
    std::size_t code_rate_field;
    std::size_t modulation_field;
    const option_list* fec;
    const option_list* code_rate;
    const option_list* modulation;
    std::size_t receive_count; // 16-bit count of the records TWHS_SAVE_PARAMS read; 0 for none
    // A route's next hop when the working mode names it ("WAN", "POINT-TO-POINT"); nullptr for the
    // HDLC address.
    const char* (*route_next_hop)(const image&);
};
const layout& own_layout();

// The build's hooks over a layout: the table rows, keys, DiffServ classes, home-state records, access
// clients, gain tables and per-demodulator elements.
bool apply_in(const layout& l, configuration& config, std::uint8_t key, std::int32_t element,
              std::string_view value);
bool write_in(const layout& l, const configuration& config, const write_step& step,
              std::vector<std::string>& lines);
// Elements below 0 in a program name groups the hooks write: per_demodulator writes elements 0..n-1 of
// the key (n the demodulator count, at most the table's size).
inline constexpr std::int32_t per_demodulator = -1;

// Factory values of every field (the image is cleared first by configuration::reset).
void reset(image& img, const factory_settings& settings);

// Full feature set, Tarnwick working mode, expansion working mode.
bool full_features(const image& img);
bool tarnwick_mode(const image& img);
bool expansion_mode(const image& img);

} // namespace tuneboard::qx71
