/*
 * Draws the star background and the main scene, each with its own projection. main_layer::draw
 * culls and sorts the visuals, then fits the depth planes to what is left; it works on pass, a
 * copy, so camera keeps its own planes.
 */
#include <tarn3d/layers.h>

#include <algorithm>
#include <numbers>

namespace tarn3d {

void star_layer::create(resource_registry& registry) {
    stars_ = registry.find_or_create<stars>("stars");
}

void star_layer::resize(int width, int height) {
    projection = perspective_fov_lh(std::numbers::pi_v<float> / 4, float(width) / float(height), 5000, 12000);
    view_projection = multiply(view_, projection);
}

void star_layer::set_view(const mat4& view) {
    view_ = view;
    // Without the translation the stars turn with the camera but never come nearer.
    view_.m[3][0] = view_.m[3][1] = view_.m[3][2] = 0;
    view_projection = multiply(view_, projection);
}

void star_layer::draw(device& dev) {
    stars_->draw(dev, view_projection);
}

main_layer::main_layer() {
    light_direction = normalize({1, 1, 10});
    camera.update_matrices();
}

void main_layer::resize(int width, int height) {
    camera.projection = perspective_fov_lh(std::numbers::pi_v<float> / 4, float(width) / float(height), 1, 2);
    camera.update_matrices();
}

void main_layer::set_view(const mat4& view) {
    camera.view = view;
    camera.update_matrices();
}

// The list holds raw pointers that draw follows, so a visual must be removed before it is
// destroyed.
void main_layer::remove(visual* v) {
    visuals.erase(std::remove(visuals.begin(), visuals.end(), v), visuals.end());
}

// Maps near to 0 and far to 1 after the divide by z. For 2 and 6 the cells are 1.5 and -3: z = 2
// gives 0, z = 6 gives 6 / 6 = 1.
void fit_depth(mat4& p, float near_depth, float far_depth) {
    float f = far_depth, n = near_depth;
    if (n < 0)
        n = f / 1024;
    if (!(f > n) || !(f > 0))
        return; // an empty range keeps the planes it had
    p.m[2][2] = f / (f - n);
    p.m[3][2] = -n * f / (f - n);
}

void main_layer::draw(device& dev) {
    pass = camera;
    pass.update_frustum();
    drawn.clear();
    for (visual* v : visuals)
        if (v->prepare(0.0f, pass))
            drawn.push_back(v);
    // Farthest first; equal depths keep the order they were added in.
    std::stable_sort(drawn.begin(), drawn.end(),
                     [](visual* a, visual* b) { return a->far_depth > b->far_depth; });
    if (drawn.empty())
        return;
    float far = drawn.front()->far_depth, near = drawn.front()->near_depth;
    // Sorting by far depth does not order the near ones: of spans 1..10 and 4..6 the first holds
    // both limits.
    for (visual* v : drawn)
        near = std::min(near, v->near_depth);
    fit_depth(pass.projection, near, far);
    pass.view_projection = multiply(pass.view, pass.projection);
    inverse(pass.projection, pass.inverse_projection);
    inverse(pass.view_projection, pass.inverse_view_projection);
    for (visual* v : drawn)
        v->draw(dev, light_direction, pass);
}

} // namespace tarn3d
