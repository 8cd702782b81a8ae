// The globe's mouse tools' geometry and the camera's arc-ball: pick rays, the ray against the globe, the
// globe coordinates of a point, and turning, rolling and zooming the view matrix.
#pragma once

#include "tarnglobe/pointer_input.h"

#include <tarn3d/math.h>
#include <tarn3d/view_state.h>

#include <cstddef>
#include <functional>
#include <utility>

namespace tarnglobe {

struct ray {
    tarn3d::vec3 origin, direction; // direction of unit length
};

// The ray through a point in -1..1 (x right, y up) from the camera of that inverse view and projection.
ray pick_ray(const tarn3d::mat4& inverse_view, const tarn3d::mat4& projection, point at);
inline ray pick_ray(const tarn3d::view_state& camera, point at) {
    return pick_ray(camera.inverse_view, camera.projection, at);
}

// The nearer crossing of a unit-direction ray with a sphere (t may be negative: behind the origin).
struct sphere_hit {
    bool hit = false;
    float t = 0;
};
sphere_hit intersect_sphere(tarn3d::vec3 centre, float radius, const ray& r);

// The unit globe at the origin: the nearer crossing's point, or a miss at (0, 0, 0).
struct globe_hit {
    bool hit = false;
    tarn3d::vec3 point;
    float t = 0;
};
globe_hit intersect_globe(const ray& r);

// Longitude (x) and latitude (y) in radians of a point on the globe.
tarn3d::vec2 globe_coordinates(tarn3d::vec3 p);

// A pickable object's sphere (centre and radius in world space).
struct pick_sphere {
    tarn3d::vec3 centre;
    float radius = 0;
};
// The index of the nearest sphere the ray meets (the earlier one on equal distances), or -1. A sphere met
// farther than the ray's entry into the globe is hidden by the globe: a site on the far side is never
// picked.
int pick_nearest(const ray& r, const pick_sphere* spheres, std::size_t count);

// Turns the globe under a grabbed point, rolls it about that point with the wheel during a drag (4
// degrees a notch) and zooms with the wheel otherwise (1.1 a message, 1.01 with Shift).
class arc_ball {
public:
    static constexpr float roll_per_step = 0.06981317f;

    tarn3d::view_state* view = nullptr;
    std::function<void()> changed;

    // Grabs the globe under the point; false (and no drag) when the point misses it.
    bool begin(point at);
    // Turns while dragging; false when not dragging or the point misses the globe.
    bool move(point at);
    void end() { dragging_ = false; }
    void wheel(float steps, std::uint32_t keys);
    bool dragging() const { return dragging_; }

private:
    void apply();

    tarn3d::vec3 start_{};
    tarn3d::mat4 saved_view_, saved_inverse_;
    bool dragging_ = false;
    tarn3d::vec3 drag_axis_{1, 0, 0};
    float drag_angle_ = 0;
    float roll_angle_ = 0;
    tarn3d::vec3 roll_axis_{1, 0, 0};
};

} // namespace tarnglobe
