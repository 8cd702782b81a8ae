// Models in the mesh text format, drawn part by part through the shared lit effect "r:FX_KRX3D".
#pragma once

#include <tarn3d/effect.h>
#include <tarn3d/geometry.h>
#include <tarn3d/resource.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace tarn3d {

struct view_state;
class gl_mesh;

struct mesh_part {
    vec4 diffuse, specular;
    draw_command command; // triangle list
};

struct mesh_data {
    std::vector<link_vertex> vertices; // position, normal
    std::vector<std::uint16_t> indices;
    std::vector<mesh_part> parts;
    vec3 box_min, box_max;
};

// Parses the text format; raises its errors ("unexpected file version", "invalid vertex format!",
// "unexpected index count in face", "face refers to vertex N of M", "too many vertices", ...).
mesh_data parse_mesh(const std::string& text, bool flip);

// "[flags:]source", the flags r (from the data folder), n (normalise), f (flip).
struct mesh_name {
    std::string source;
    bool from_resource = false, normalize = false, flip = false;
};
mesh_name parse_mesh_name(const std::string& name);

class mesh : public resource {
public:
    class effect : public effect_ex {
    public:
        explicit effect(resource_registry& registry) : effect_ex(registry, "r:FX_KRX3D") {}
        bool bind_parameter(device* dev, handle h, const parameter_desc& desc) override;
        handle diffuse, specular, selected, light_dir;
    };

    mesh(resource_registry& registry, const std::string& name);
    ~mesh() override;

    void restore(device* dev) override;
    void invalidate(device* dev) override;
    void draw(vec3 light, device& dev, const view_state& v, const mat4* first, const mat4* end,
              bool selected);

    const mesh_name& name() const { return name_; }
    vec3 center() const { return center_; }
    float radius() const { return radius_; }
    const std::vector<mesh_part>& parts() const { return parts_; }
    std::size_t vertex_count() const { return vertex_count_; }
    hlmr::ref_ptr<effect> shader() const { return effect_; }

private:
    mesh_name name_;
    vec3 center_;
    float radius_ = 0;
    std::vector<mesh_part> parts_;
    std::size_t vertex_count_ = 0;
    hlmr::ref_ptr<effect> effect_;
    std::unique_ptr<gl_mesh> buffers_;
};

} // namespace tarn3d
