/*
 * Derives the inverse matrices, the view volume's corners and its six planes from a view and a
 * projection, and tests spheres against them. update_matrices must run before update_frustum,
 * which reads its inverses, and sphere_visible reads the planes that update_frustum leaves.
 */
#include <tarn3d/view_state.h>

namespace tarn3d {

void view_state::update_matrices() {
    inverse(view, inverse_view);
    view_projection = multiply(view, projection);
    inverse(projection, inverse_projection);
    inverse(view_projection, inverse_view_projection);
}

void view_state::update_frustum() {
    near_center = transform_coord({0, 0, 0}, inverse_view_projection);
    eye = transform_coord({0, 0, 0}, inverse_view);
    world_z_in_view = transform_normal({0, 0, 1}, view);
    static constexpr float clip[8][3] = {{-1, -1, 0}, {1, -1, 0}, {-1, 1, 0}, {1, 1, 0},
                                         {-1, -1, 1}, {1, -1, 1}, {-1, 1, 1}, {1, 1, 1}};
    for (int i = 0; i < 8; ++i)
        corners[i] = transform_coord({clip[i][0], clip[i][1], clip[i][2]}, inverse_view_projection);
    static constexpr int points[6][3] = {{0, 1, 2}, {6, 7, 5}, {2, 6, 4}, {7, 3, 5}, {2, 3, 6}, {1, 0, 4}};
    for (int i = 0; i < 6; ++i)
        planes[i] = plane_from_points(corners[points[i][0]], corners[points[i][1]], corners[points[i][2]]);
}

bool sphere_visible(const view_state& v, vec3 c, float r) {
    // Planes 0 and 1 are built from the corners at depth 0 and depth 1. They are skipped, so a
    // sphere nearer or farther than the volume still counts as visible.
    for (int i = 2; i < 6; ++i)
        if (plane_dot_coord(v.planes[i], c) < -r)
            return false;
    return true;
}

} // namespace tarn3d
