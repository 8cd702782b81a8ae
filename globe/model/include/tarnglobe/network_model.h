// The globe's network model without the network service or a display: positions, alarm colours, the
// hover texts and the recent-server list as stored values.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarnglobe {

// A site's position in single-precision radians (north, east positive).
struct site_position {
    float latitude = 0;
    float longitude = 0;
    float heading = 0;
};

// Micro-degrees to radians as the scene takes them (pi / 180,000,000 in single precision).
float micro_degrees_to_radians(std::int32_t value);

// The stored position property: three little-endian signed 32-bit micro-degree values (latitude,
// longitude, heading). Any other size is no position.
inline constexpr std::size_t position_property_size = 12;
std::optional<site_position> decode_position(const void* data, std::size_t size);
std::array<std::uint8_t, position_property_size>
encode_position(std::int32_t latitude, std::int32_t longitude, std::int32_t heading);

// The made-up place of a site without a position: three draws of a 15-bit generator (0..32767), latitude
// within +-90 degrees, longitude within +-180, heading within 0..360.
site_position random_position(const std::function<int()>& rand15);

// The ring's colour from the alarm count: red when raised, green when clear, grey when unknown.
struct colour {
    float r, g, b, a;
    bool operator==(const colour&) const = default;
};
colour alarm_colour(long count);

// The upper line under the pointer: "N45°00'00\", E0°00'00\"" (truncated, never rounded), "N/A" beside
// the globe.
std::string hover_coordinates(bool hit, float latitude, float longitude);

// The recent-server list: most recent first, no two equal without regard to case.
class server_list {
public:
    // Longest stored text and longest server name that binds as typed.
    static constexpr std::size_t max_stored = 2047;
    static constexpr std::size_t max_name = 253;

    // Reads at most max_stored characters of the stored value; empty pieces are skipped.
    static server_list parse(std::string_view stored);
    // Joined by commas; when the text would not fit, the oldest names are dropped.
    std::string stored() const;

    // The chosen name moves to the front, replacing an entry equal to it without regard to case.
    void choose(const std::string& name);
    // What the dialog shows first: the most recent name, or empty.
    std::string first() const { return names_.empty() ? std::string() : names_.front(); }
    const std::vector<std::string>& names() const { return names_; }

    // A name the dialog accepts: at most max_name characters and no comma (the separator).
    static bool acceptable(std::string_view name);

private:
    std::vector<std::string> names_;
};

} // namespace tarnglobe
