// Shorelines from a polygon file of 40-byte big-endian headers, drawn as yellow line strips on the globe.
#pragma once

#include <tarn3d/math.h>
#include <tarn3d/resource.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace tarn3d {

class inline_shaders;

struct coastline_polygon {
    std::int32_t id = 0, n = 0, level = 0, west = 0, east = 0, south = 0, north = 0, area = 0, version = 0;
    std::int16_t greenwich = 0, source = 0;
    // x (longitude, micro-degrees east), y (latitude), in turn; x beyond east moved by −360°.
    std::vector<std::int32_t> points;
};

// Reads every polygon; a trailing partial header ends the load quietly. Raises "unable to open file", and
// "bad point count N in polygon I" for a negative count or one whose points run past the end of the file.
std::vector<coastline_polygon> load_coastline(const std::string& path);

// The point of a polygon on the unit globe.
vec3 coastline_point(std::int32_t x, std::int32_t y);

class coastline_visual : public resource {
public:
    coastline_visual(resource_registry& registry, const std::string& path);
    ~coastline_visual() override;
    void restore(device* dev) override;
    void invalidate(device* dev) override;
    void draw(device& dev, const mat4& view_projection);

    const std::string& path() const { return path_; }
    // The point counts of the drawn (land) polygons.
    std::vector<int> drawn() const;

private:
    struct strip {
        int n = 0;
        unsigned vao = 0, vbo = 0;
    };
    void drop_strips();

    std::string path_;
    device* dev_ = nullptr;
    std::unique_ptr<inline_shaders> shaders_;
    std::vector<strip> strips_;
};

} // namespace tarn3d
