// The camera record every visual receives.
#pragma once

#include <tarn3d/math.h>

namespace tarn3d {

struct view_state {
    mat4 view, inverse_view, projection, inverse_projection, view_projection, inverse_view_projection;
    vec3 near_center, eye, world_z_in_view;
    vec3 corners[8];
    // near, far, left, right, top, bottom
    plane planes[6];

    // inverse_view, view_projection, inverse_projection and inverse_view_projection from view and projection.
    void update_matrices();
    // near_center, eye, world_z_in_view, the corners and the planes from the matrices.
    void update_frustum();
};

// False when the sphere lies wholly outside the left, right, top or bottom plane.
bool sphere_visible(const view_state& v, vec3 centre, float radius);

} // namespace tarn3d
