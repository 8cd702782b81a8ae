/*
 * Converts stored values into what the globe shows: position bytes into radians, alarm counts into
 * ring colours, angles into hover text and comma-separated text into the recent-server list.
 * Positions, stored or made up, go through micro_degrees_to_radians, so both kinds share one
 * scale. The server list is one vector with the newest name in front; choose reorders it, and
 * stored cuts its text from the old end.
 */
#include "tarnglobe/network_model.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace tarnglobe {

float micro_degrees_to_radians(std::int32_t value) {
    return static_cast<float>(value) * 3.1415927f * 5.5555556e-9f;
}

namespace {

std::int32_t read_le32(const std::uint8_t* p) {
    // Each byte is widened before its shift: as a plain int, a top byte of 0x80 or more shifted by
    // 24 would not fit. Bytes FF FF FF FF come out as -1.
    const std::uint32_t u = std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
                            std::uint32_t(p[3]) << 24;
    return static_cast<std::int32_t>(u);
}

void write_le32(std::uint8_t* p, std::int32_t value) {
    const auto u = static_cast<std::uint32_t>(value);
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<std::uint8_t>(u >> (8 * i));
}

char lower(char c) {
    // Folds ASCII letters only, whatever the locale.
    return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
}

bool equal_without_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (lower(a[i]) != lower(b[i]))
            return false;
    return true;
}

// Expects a value of 0 or more, as the letter carries the sign. 45.53125 leaves 31.875 minutes,
// and 0.875 of a minute is 52.5 seconds, so 45, 31 and 52 are printed.
void append_angle(std::string& out, char letter, float value) {
    const int degrees = static_cast<int>(std::floor(value));
    const float r = (value - static_cast<float>(degrees)) * 60.0f;
    const int minutes = static_cast<int>(std::floor(r));
    const int seconds = static_cast<int>(std::floor((r - static_cast<float>(minutes)) * 60.0f));
    char text[48];
    std::snprintf(text, sizeof text, "%c%d\xC2\xB0%02d'%02d\"", letter, degrees, minutes, seconds);
    out += text;
}

} // namespace

std::optional<site_position> decode_position(const void* data, std::size_t size) {
    if (data == nullptr || size != position_property_size)
        return std::nullopt;
    const auto* p = static_cast<const std::uint8_t*>(data);
    return site_position{micro_degrees_to_radians(read_le32(p)), micro_degrees_to_radians(read_le32(p + 4)),
                         micro_degrees_to_radians(read_le32(p + 8))};
}

std::array<std::uint8_t, position_property_size>
encode_position(std::int32_t latitude, std::int32_t longitude, std::int32_t heading) {
    std::array<std::uint8_t, position_property_size> out{};
    write_le32(out.data(), latitude);
    write_le32(out.data() + 4, longitude);
    write_le32(out.data() + 8, heading);
    return out;
}

site_position random_position(const std::function<int()>& rand15) {
    // 32767 x 10986 stays below 2^31.
    auto draw = [&](std::int32_t range) { return ((rand15() & 0x7FFF) * 10986) % range; };
    // A draw of 20000 gives 219,720,000, or 39,720,000 after the remainder, so the latitude is
    // -50,280,000 micro-degrees, about 50.28 degrees south.
    const std::int32_t latitude = draw(180'000'000) - 90'000'000;
    const std::int32_t longitude = draw(360'000'000) - 180'000'000;
    const std::int32_t heading = draw(360'000'000);
    return {micro_degrees_to_radians(latitude), micro_degrees_to_radians(longitude),
            micro_degrees_to_radians(heading)};
}

colour alarm_colour(long count) {
    if (count >= 1)
        return {1, 0, 0, 0};
    if (count == 0)
        return {0, 1, 0, 0};
    return {0.5f, 0.5f, 0.5f, 0};
}

std::string hover_coordinates(bool hit, float latitude, float longitude) {
    if (!hit)
        return "N/A";
    const float lat = latitude * 57.295776f;
    const float lon = longitude * 57.295776f;
    std::string out;
    append_angle(out, lat < 0 ? 'S' : 'N', std::fabs(lat));
    out += ", ";
    append_angle(out, lon < 0 ? 'W' : 'E', std::fabs(lon));
    return out;
}

server_list server_list::parse(std::string_view stored) {
    server_list list;
    // The cap comes before the split, so a name that crosses it is kept in part.
    stored = stored.substr(0, std::min(stored.size(), max_stored));
    while (!stored.empty()) {
        const auto comma = stored.find(',');
        const auto piece = stored.substr(0, comma);
        if (!piece.empty())
            list.names_.emplace_back(piece);
        // Without this exit, npos + 1 would wrap to 0, remove nothing and loop for ever.
        if (comma == std::string_view::npos)
            break;
        stored.remove_prefix(comma + 1);
    }
    return list;
}

std::string server_list::stored() const {
    std::string out;
    for (const auto& name : names_) {
        // Counts the comma too: 2040 characters plus a name of 7 make 2048, one over the limit.
        const std::size_t grown = out.size() + (out.empty() ? 0 : 1) + name.size();
        if (grown > max_stored)
            break; // this and every older name is dropped
        if (!out.empty())
            out += ',';
        out += name;
    }
    return out;
}

void server_list::choose(const std::string& name) {
    // Erasing invalidates the iterator, so the loop must stop at the match. Choosing "ALPHA" over
    // a stored "alpha" leaves the new spelling, in front.
    for (auto it = names_.begin(); it != names_.end(); ++it)
        if (equal_without_case(*it, name)) {
            names_.erase(it);
            break;
        }
    names_.insert(names_.begin(), name);
}

bool server_list::acceptable(std::string_view name) {
    return name.size() <= max_name && name.find(',') == std::string_view::npos;
}

} // namespace tarnglobe
