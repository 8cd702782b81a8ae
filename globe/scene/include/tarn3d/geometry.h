// The geometry of the scene's shapes, computed without a GL context: the earth's sphere, the star band,
// rings, links, the grid, great-circle arcs and the placing of site objects.
#pragma once

#include <tarn3d/math.h>

#include <cstdint>
#include <string>
#include <vector>

namespace tarn3d {

// One indexed draw.
struct draw_command {
    int primitive; // GL_TRIANGLE_STRIP, GL_LINE_STRIP, ...
    int primitive_count, base_vertex, lowest_vertex, vertex_count, first_index;
};

// position, normal, tangent, u, v: 11 floats.
struct earth_vertex {
    vec3 position, normal, tangent;
    float u, v;
};
struct earth_mesh {
    std::vector<earth_vertex> vertices; // 41 rows × 81 columns
    std::vector<std::uint16_t> indices; // 40 strips of 162
    std::vector<draw_command> commands; // one strip each
};
earth_mesh make_earth();

struct stars_vertex {
    vec3 position;
    float u, v;
};
// 22 vertices of the band (radius 10000, height 2500π) and its indices 0..21.
std::vector<stars_vertex> make_stars();
draw_command stars_command();

// 2 × (segments + 1) points in the XY plane, inner and outer in turn.
std::vector<vec3> make_ring(float inner, float outer, int segments);

// "%f,%f/%f,%f" of lon_a, lat_a, lon_b, lat_b, without the locale.
std::string link_key(float lon_a, float lat_a, float lon_b, float lat_b);
// False when the text does not hold four numbers in that form.
bool parse_link_key(const std::string& key, float& lon_a, float& lat_a, float& lon_b, float& lat_b);

struct link_vertex {
    vec3 position, normal;
};
struct link_mesh {
    std::vector<link_vertex> vertices;
    std::vector<std::uint16_t> indices;
    int steps = 0;
};
// The ribbon along the great circle; identical or antipodal ends give one step without rotation.
link_mesh make_link(float lon_a, float lat_a, float lon_b, float lat_b);

struct grid_mesh {
    std::vector<vec3> vertices;         // 251 rows of 500
    std::vector<std::uint32_t> indices; // one line strip
    draw_command command;
};
grid_mesh make_grid();

// The points of the line strip of a great-circle arc: one segment per 2° (at least one).
std::vector<vec3> arc_points(float lon_a, float lat_a, float lon_b, float lat_b);

// The world matrix of an object standing on the globe: scaled, turned by the heading about its +z, +z out of
// the globe, +y north, its origin on the surface.
mat4 place_on_globe(float latitude, float longitude, float heading, float scale);

} // namespace tarn3d
