// The firmware 5.4 build: the 7.1 build's catalogue cut at TW_NODE_ID, its image laid out anew from
// offset 3212 on, the value kinds only this build has, its factory values and writing order, given to
// the shared configuration text engine.
//
//     tuneboard::configuration config(tuneboard::qx54::definition());
//     if (auto failure = tuneboard::read_text(config, text)) show(failure->message);
#pragma once

#include <tuneboard/config_text.h>
#include <tuneboard/qx71_keys.h>

#include <cstddef>

namespace tuneboard::qx54 {

// The keys are the 7.1 build's first ones, with the same indices.
inline constexpr std::size_t key_count = qx71::TW_NODE_ID + 1;

// Image offsets the pages and tests address directly.
namespace at {
inline constexpr std::size_t network_id = 124;
inline constexpr std::size_t base_boot_image = 133;
// The HDLC addressing mode, this build's only working mode (4 is Tarnwick addressing).
inline constexpr std::size_t addressing_mode = 154;
inline constexpr std::size_t hdlc_addresses = 164; // 32 of 16 bits
inline constexpr std::size_t cts = 251;
inline constexpr std::size_t gateway = 256;
inline constexpr std::size_t gateway_interface = 260;
inline constexpr std::size_t system_location = 926;
inline constexpr std::size_t model = 3062;
inline constexpr std::size_t dynamic_buffer = 3212;
inline constexpr std::size_t igmp = 3232;
inline constexpr std::size_t switching = 3240;
inline constexpr std::size_t hitless = 3304;
inline constexpr std::size_t tidal = 3328;
inline constexpr std::size_t remotes = 3368;
inline constexpr std::size_t dpc = 6968;
inline constexpr std::size_t qos_area = 7016;
inline constexpr std::size_t diffserv = 8310; // 12 records of 8 bytes
inline constexpr std::size_t qos_vlan_rules = 8406;
inline constexpr std::size_t home_state = 8662;      // 8 transmit records of 20 bytes
inline constexpr std::size_t receive_records = 8822; // 8 of 14 bytes
inline constexpr std::size_t tidal_state = 8934;
inline constexpr std::size_t transmit_keys_read = 8936; // 16 bits, 1 once a TWHS_TX_ key was stored
inline constexpr std::size_t receive_keys_read = 8938;  // 16 bits, 1 or the records TWHS_SAVE_PARAMS read
inline constexpr std::size_t transmit_key_markers = 8940;
inline constexpr std::size_t receive_key_markers = 8972;
inline constexpr std::size_t transmit_keys = 9004;
inline constexpr std::size_t receive_keys = 9772;
inline constexpr std::size_t vlans = 10540;
inline constexpr std::size_t tos_table = 11308;
inline constexpr std::size_t routes = 12844; // 280 of 28 bytes, to 20684
// The gain tables have storage of their own behind the route table, so that the system location
// (926, 128 bytes) and gain table 0 never share bytes.
inline constexpr std::size_t modulator_gains = 20684;
inline constexpr std::size_t demodulator_gains = modulator_gains + 4 * 256;
} // namespace at

inline constexpr std::size_t image_size = at::demodulator_gains + 4 * 256;
inline constexpr std::size_t home_state_records = 8;
inline constexpr std::size_t receive_record_size = 14;

const build& definition();

// Factory values of every field (the image is cleared first by configuration::reset).
void reset(image& img, const factory_settings& settings);

// Model code 52 or 53; HDLC addressing mode 4.
bool full_features(const image& img);
bool tarnwick_addressing(const image& img);

} // namespace tuneboard::qx54
