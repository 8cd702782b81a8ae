// The layers of the earth view: the star band behind, then the main layer with the camera and every visual.
#pragma once

#include <tarn3d/scene.h>
#include <tarn3d/view_state.h>
#include <tarn3d/visual.h>

#include <vector>

namespace tarn3d {

class layer {
public:
    virtual ~layer() = default;
    virtual void create(resource_registry& registry) = 0;
    virtual void resize(int width, int height) = 0;
    virtual void draw(device& dev) = 0;
};

class star_layer : public layer {
public:
    void create(resource_registry& registry) override;
    void resize(int width, int height) override;
    void draw(device& dev) override;
    // The band turns with the view; its position stays at the origin.
    void set_view(const mat4& view);

    hlmr::ref_ptr<stars> stars_;
    mat4 projection, view_projection;

private:
    mat4 view_;
};

class main_layer : public layer {
public:
    main_layer();
    void create(resource_registry&) override {}
    void resize(int width, int height) override;
    void draw(device& dev) override;

    // Writes the camera's view and its derived matrices.
    void set_view(const mat4& view);
    void add(visual* v) { visuals.push_back(v); }
    void remove(visual* v);

    view_state camera;
    view_state pass;              // the last frame's, with its fitted projection
    std::vector<visual*> visuals; // not owned
    std::vector<visual*> drawn;   // the last frame's, farthest first
    vec3 light_direction;
};

// The near and far planes fitted to the visuals' depth ranges: far the largest far depth, near the smallest
// near depth (far / 1024 when that is negative); the projection's depth elements rewritten. An empty range
// (far not beyond near, or nothing in front of the camera) keeps the planes it had.
void fit_depth(mat4& projection, float near_depth, float far_depth);

} // namespace tarn3d
