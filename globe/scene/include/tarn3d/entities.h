// Objects standing on the globe: a mesh with a world matrix, and a site's icon with its coloured ring.
#pragma once

#include <tarn3d/mesh.h>
#include <tarn3d/scene.h>
#include <tarn3d/visual.h>

#include <string>

namespace tarn3d {

class icon_entity : public entity {
public:
    bool prepare(float unused, const view_state& v) override;
    void draw(device& dev, vec3 light, const view_state& v) override;
    virtual void set_mesh(resource_registry& registry, const std::string& name);

    hlmr::ref_ptr<mesh> mesh_;
    float scale = 1;
    mat4 world;
    bool selected = false;
};

class surface_entity : public icon_entity {
public:
    // Takes "r:KRX3D_ANTENNA" and "ring" from the registry.
    explicit surface_entity(resource_registry& registry);
    ~surface_entity() override;
    bool prepare(float unused, const view_state& v) override;
    void draw(device& dev, vec3 light, const view_state& v) override;
    void set_mesh(resource_registry& registry, const std::string& name) override;
    // Sets the ring's colour and shows it.
    void set_ring_colour(vec4 colour);

    void* key = nullptr; // the site, not counted
    std::wstring name;
    float heading = 0, longitude = 0, latitude = 0;
    hlmr::ref_ptr<ring> ring_;
    float ring_scale = 1;
    vec4 ring_colour;
    bool ring_shown = false;
    mat4 ring_world;
    float scale_factor = 1;
    float* icon_size = nullptr; // the view's symbol size, not owned
};

} // namespace tarn3d
