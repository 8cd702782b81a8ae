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

// Factory values of every field (the image is cleared first by configuration::reset).
void reset(image& img, const factory_settings& settings);

// Full feature set, Tarnwick working mode, expansion working mode.
bool full_features(const image& img);
bool tarnwick_mode(const image& img);
bool expansion_mode(const image& img);

} // namespace tuneboard::qx71
