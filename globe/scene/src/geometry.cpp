/*
 * Generates the globe's geometry on the CPU: the earth sphere, star cylinder, rings, links, grid
 * and arcs, plus the matrix that places models on the surface. The functions share no state and
 * return plain arrays, some with a draw command whose counts must agree with the indices built
 * beside it. Link keys turn two positions into text and back.
 */
#include <tarn3d/geometry.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

namespace tarn3d {

namespace {
constexpr int triangle_strip = 0x0005, line_strip = 0x0003; // GL's values
}

// Rows run from pole to pole and columns once round. Column 80 repeats column 0 in place so that u
// can reach 1 at the seam. The largest index is 41 * 81 - 1 = 3320, which fits 16 bits.
earth_mesh make_earth() {
    earth_mesh m;
    const float step = 0.07853982f;
    m.vertices.reserve(41 * 81);
    for (int i = 0; i <= 40; ++i)
        for (int j = 0; j <= 80; ++j) {
            double t = double(float(i) * step), p = double(float(j) * step);
            earth_vertex v;
            v.position = {float(std::sin(t) * std::sin(p)), float(std::cos(t)),
                          float(-std::sin(t) * std::cos(p))};
            v.normal = v.position;
            // The derivative of the position by t, so it points along the meridian towards the
            // south pole.
            v.tangent = {float(std::cos(t) * std::sin(p)), float(-std::sin(t)),
                         float(-std::cos(t) * std::cos(p))};
            v.u = float(j) * 0.0125f;
            v.v = float(i) * 0.025f;
            m.vertices.push_back(v);
        }
    m.indices.reserve(40 * 162);
    for (int s = 0; s < 40; ++s) {
        // One strip for each band between two rows: 81 pairs make 162 indices and so 160
        // triangles, and strip s starts at index 162 * s.
        m.commands.push_back({triangle_strip, 160, 0, s * 81, 162, 162 * s});
        for (int k = 0; k <= 80; ++k) {
            m.indices.push_back(std::uint16_t((s + 1) * 81 + k));
            m.indices.push_back(std::uint16_t(s * 81 + k));
        }
    }
    return m;
}

std::vector<stars_vertex> make_stars() {
    const float h = 7853.98193359375f;
    std::vector<stars_vertex> v;
    for (int i = 0; i <= 10; ++i) {
        // i % 10 gives the last pair exactly the first pair's position, so the wall closes without
        // a gap while u runs on to 4. The farthest vertices are about 10743 away, inside
        // star_layer's far plane of 12000.
        double angle = double((i % 10) * 2 * 3.14159265358979323846 * 0.1);
        float x = float(10000 * std::sin(angle)), z = float(-10000 * std::cos(angle));
        v.push_back({{x, h / 2, z}, 0.4f * float(i), 1.0f});
        v.push_back({{x, -h / 2, z}, 0.4f * float(i), 0.0f});
    }
    return v;
}

draw_command stars_command() {
    return {triangle_strip, 20, 0, 0, 22, 0};
}

// Inner and outer points alternate for a triangle strip, and the extra pair at the end closes it.
// segments must be at least 1, as it is a divisor.
std::vector<vec3> make_ring(float inner, float outer, int segments) {
    std::vector<vec3> v;
    for (int i = 0; i <= segments; ++i) {
        float a = float(i) * 6.2831855f / float(segments);
        float c = float(std::cos(double(a))), s = float(std::sin(double(a)));
        v.push_back({inner * c, inner * s, 0});
        v.push_back({outer * c, outer * s, 0});
    }
    return v;
}

// Writes six decimals whatever the locale: 10.5, 45, -3.25, 51 become
// "10.500000,45.000000/-3.250000,51.000000". The buffer holds even the largest finite float in
// fixed form.
std::string link_key(float lon_a, float lat_a, float lon_b, float lat_b) {
    std::string out;
    const float values[4] = {lon_a, lat_a, lon_b, lat_b};
    const char separators[4] = {',', '/', ',', 0};
    for (int i = 0; i < 4; ++i) {
        char buffer[64];
        auto r =
            std::to_chars(buffer, buffer + sizeof buffer, double(values[i]), std::chars_format::fixed, 6);
        out.append(buffer, r.ptr);
        if (separators[i])
            out += separators[i];
    }
    return out;
}

// Skips blanks and a plus sign itself, because from_chars accepts neither. Text after the fourth
// number is ignored. On false, the numbers before the bad one have already been stored.
bool parse_link_key(const std::string& key, float& lon_a, float& lat_a, float& lon_b, float& lat_b) {
    float* out[4] = {&lon_a, &lat_a, &lon_b, &lat_b};
    const char separators[4] = {',', '/', ',', 0};
    const char* p = key.data();
    const char* end = p + key.size();
    for (int i = 0; i < 4; ++i) {
        while (p < end && (*p == ' ' || *p == '\t'))
            ++p;
        if (p < end && *p == '+')
            ++p;
        auto r = std::from_chars(p, end, *out[i]);
        if (r.ec != std::errc())
            return false;
        p = r.ptr;
        if (separators[i]) {
            if (p >= end || *p != separators[i])
                return false;
            ++p;
        }
    }
    return true;
}

link_mesh make_link(float lon_a, float lat_a, float lon_b, float lat_b) {
    link_mesh m;
    vec3 a = normalize(globe_point(lat_a, lon_a)), b = normalize(globe_point(lat_b, lon_b));
    // Rounding can push the dot product just past 1, where acos would give NaN.
    double d = std::clamp(double(dot(a, b)), -1.0, 1.0);
    double angle = std::acos(d);
    vec3 axis = cross(a, b);
    bool turns = length(axis) > 1e-6f;
    int steps = 1;
    if (turns) {
        axis = normalize(axis);
        // About one step for every 5 degrees: an angle of 1 radian gives 11.46, so 11 steps. Very
        // short links still get one.
        steps = std::clamp(int(std::floor(std::fabs(angle * 114.59155 * 0.1))), 1, 180);
    } else {
        // Identical or antipodal ends: no plane of their own; any perpendicular serves as the side.
        vec3 other = std::fabs(a.y) < 0.9f ? vec3{0, 1, 0} : vec3{1, 0, 0};
        axis = normalize(cross(a, other));
    }
    m.steps = steps;
    int prev = 0;
    for (int i = 0; i <= steps; ++i) {
        int base = int(m.vertices.size());
        vec3 p = a;
        if (turns)
            p = normalize(transform_coord(a, rotation_axis(axis, float(i * angle / steps))));
        // The three vertices share the point p and differ in direction: one side, outward, other
        // side. Each step joins two such rows with four triangles.
        m.vertices.push_back({p, axis});
        m.vertices.push_back({p, p});
        m.vertices.push_back({p, axis * -1.0f});
        if (i > 0)
            for (int k : {prev, prev + 1, base, prev + 1, base + 1, base, prev + 1, prev + 2, base + 1,
                          prev + 2, base + 2, base + 1})
                m.indices.push_back(std::uint16_t(k));
        prev = base;
    }
    return m;
}

// One line strip draws the whole grid: 251 circles of 500 points, then the meridians. With 125500
// vertices the indices need 32 bits.
grid_mesh make_grid() {
    grid_mesh g;
    g.vertices.reserve(125500);
    for (int i = 0; i <= 250; ++i) {
        double lat = double(1.5707964f - float(i) * 0.012566371f);
        for (int j = 0; j < 1000; j += 2) {
            double lon = double(float(j) * 0.0062831854f - 3.1415927f);
            g.vertices.push_back({float(std::sin(lon) * std::cos(lat)), float(std::sin(lat)),
                                  float(std::cos(lon) * std::cos(lat))});
        }
    }
    g.indices.reserve(250500);
    for (std::uint32_t r = 0; r <= 124500; r += 500) {
        for (std::uint32_t k = 0; k < 500; ++k)
            g.indices.push_back(r + k);
        // Closes the circle; the strip then steps down column 0 to the next one.
        g.indices.push_back(r);
    }
    // Each turn climbs column c + 250 from the south pole and comes down column c on the other
    // side. The points of a pole row coincide, so the change of column there draws no stray line.
    for (std::uint32_t c = 0; c < 250; ++c) {
        // Stops at 1 because an unsigned row would wrap below 0; the next loop supplies row 0.
        for (std::uint32_t row = 250; row >= 1; --row)
            g.indices.push_back(c + 250 + 500 * row);
        for (std::uint32_t row = 0; row <= 250; ++row)
            g.indices.push_back(c + 500 * row);
    }
    g.command = {line_strip, int(g.indices.size()) - 1, 0, 0, 125500, 0};
    return g;
}

std::vector<vec3> arc_points(float lon_a, float lat_a, float lon_b, float lat_b) {
    vec3 a = globe_point(lat_a, lon_a), b = globe_point(lat_b, lon_b);
    double angle = std::acos(std::clamp(double(dot(a, b)), -1.0, 1.0));
    vec3 axis = cross(a, b);
    // One segment for every 2 degrees: 1 radian gives 28 segments and 29 points. Closer ends, and
    // opposite ones that fix no plane, give just the two ends.
    int n = int(std::floor(std::fabs(angle * 28.647888)));
    if (n <= 0 || length(axis) < 1e-6f)
        return {a, b};
    std::vector<vec3> points;
    for (int i = 0; i <= n; ++i)
        points.push_back(transform_coord(a, rotation_axis(axis, float(i * angle / n))));
    return points;
}

// The order matters: heading turns the model about its own z axis before latitude and longitude
// tilt it, and the translation comes last so that it is neither scaled nor turned.
mat4 place_on_globe(float lat, float lon, float heading, float s) {
    mat4 m = multiply(identity(), scaling(s, s, s));
    m = multiply(m, rotation_z(heading));
    m = multiply(m, rotation_x(-lat));
    m = multiply(m, rotation_y(-lon));
    return multiply(m, translation(globe_point(lat, lon)));
}

} // namespace tarn3d
