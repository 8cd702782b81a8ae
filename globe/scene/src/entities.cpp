/*
 * Places meshes on the globe and reports their bounds for culling and depth sorting. In each frame
 * prepare must run before draw: surface_entity::prepare builds the matrices, then
 * icon_entity::prepare derives the view-space sphere from them, and draw reuses both.
 */
#include <tarn3d/entities.h>
#include <tarn3d/view_state.h>

namespace tarn3d {

bool icon_entity::prepare(float, const view_state& v) {
    vec3 c = transform_coord(mesh_->center(), world);
    float r = mesh_->radius() * scale;
    centre = transform_coord(c, v.view);
    radius = r;
    // Depth grows away from the eye: centre 5 and radius 1 span 4 to 6. An eye inside the sphere
    // gives a negative near_depth, which fit_depth handles.
    near_depth = centre.z - r;
    far_depth = centre.z + r;
    return sphere_visible(v, c, r);
}

void icon_entity::draw(device& dev, vec3 light, const view_state& v) {
    mesh_->draw(light, dev, v, &world, &world + 1, selected);
}

void icon_entity::set_mesh(resource_registry& registry, const std::string& name) {
    mesh_ = registry.find_or_create<mesh>(name);
}

surface_entity::surface_entity(resource_registry& registry) {
    set_mesh(registry, "r:KRX3D_ANTENNA");
}

surface_entity::~surface_entity() {
    ring_ = nullptr;
    name.clear();
    mesh_ = nullptr;
}

void surface_entity::set_mesh(resource_registry& registry, const std::string& mesh_name) {
    icon_entity::set_mesh(registry, mesh_name);
    ring_ = registry.find_or_create<ring>("ring");
}

void surface_entity::set_ring_colour(vec4 colour) {
    ring_colour = colour;
    ring_shown = true;
}

bool surface_entity::prepare(float unused, const view_state& v) {
    // Without an icon size the factor is 1. It scales mesh and ring alike, while scale_factor
    // touches the mesh alone.
    float b = icon_size ? *icon_size : 1;
    scale = scale_factor * b;
    world = place_on_globe(latitude, longitude, heading, scale);
    ring_world = place_on_globe(latitude, longitude, heading, ring_scale * b);
    return icon_entity::prepare(unused, v);
}

void surface_entity::draw(device& dev, vec3 light, const view_state& v) {
    icon_entity::draw(dev, light, v);
    if (ring_shown)
        draw_rings(*ring_, dev, v.view_projection, &ring_world, &ring_world + 1, ring_colour);
}

} // namespace tarn3d
