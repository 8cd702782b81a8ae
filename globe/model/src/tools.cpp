/*
 * Turns a screen point into a world ray, meets that ray with spheres and the unit globe, and lets
 * arc_ball change the view matrix from such hits. Matrices hold their axes in rows 0 to 2 and the
 * translation in row 3. A drag starts with begin, which saves the view; move and wheel then update
 * the turn and roll angles, and apply rebuilds the view from the saved one, so turns do not pile
 * up. Only view->view is written, not the camera's inverse_view.
 */
#include "tarnglobe/tools.h"

#include <cmath>

namespace tarnglobe {

using tarn3d::vec3;

namespace {

vec3 row(const tarn3d::mat4& m, int i) {
    return {m.m[i][0], m.m[i][1], m.m[i][2]};
}

} // namespace

ray pick_ray(const tarn3d::mat4& inverse_view, const tarn3d::mat4& projection, point at) {
    // Dividing by the projection's scales undoes them at depth 1 along row 2; the point (0, 0)
    // gives row 2 itself.
    const vec3 d = row(inverse_view, 0) * (at.x / projection.m[0][0]) +
                   row(inverse_view, 1) * (at.y / projection.m[1][1]) + row(inverse_view, 2);
    return {row(inverse_view, 3), tarn3d::normalize(d)};
}

sphere_hit intersect_sphere(vec3 centre, float radius, const ray& r) {
    const vec3 o = r.origin;
    const float b = 2 * tarn3d::dot(r.direction, o - centre);
    const float c =
        tarn3d::dot(o, o) + tarn3d::dot(centre, centre) - 2 * tarn3d::dot(o, centre) - radius * radius;
    // The unit direction makes the squared term's factor 1. From (0, 0, -3) along +z to the unit
    // globe, b is -6, c is 8 and disc is 4, giving crossings at 2 and 4. A tangent ray (disc 0)
    // still hits.
    const float disc = b * b - 4 * c;
    if (disc < 0)
        return {};
    const float root = std::sqrt(disc);
    return {true, std::fmin((-b - root) / 2, (root - b) / 2)};
}

globe_hit intersect_globe(const ray& r) {
    const auto h = intersect_sphere({0, 0, 0}, 1.0f, r);
    if (!h.hit)
        return {};
    return {true, r.origin + r.direction * h.t, h.t};
}

tarn3d::vec2 globe_coordinates(vec3 p) {
    // The quadrant from both signs, so the poles and the 180th meridian are no special cases.
    const float lambda = std::atan2(p.x, p.z);
    // Rounding can put y just past 1, where asin would give NaN.
    return {-lambda, std::asin(std::fmax(-1.0f, std::fmin(1.0f, p.y)))};
}

int pick_nearest(const ray& r, const pick_sphere* spheres, std::size_t count) {
    const auto globe = intersect_globe(r);
    int best = -1;
    float best_t = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const auto h = intersect_sphere(spheres[i].centre, spheres[i].radius, r);
        if (!h.hit)
            continue;
        // A globe entry behind the origin, as from inside the globe, hides nothing.
        if (globe.hit && globe.t >= 0 && h.t > globe.t)
            continue;
        if (best < 0 || best_t > h.t) {
            best = static_cast<int>(i);
            best_t = h.t;
        }
    }
    return best;
}

bool arc_ball::begin(point at) {
    if (!view)
        return false;
    saved_view_ = view->view;
    if (!tarn3d::inverse(saved_view_, saved_inverse_))
        return false;
    const auto h = intersect_globe(pick_ray(saved_inverse_, view->projection, at));
    if (!h.hit)
        return false;
    start_ = h.point;
    drag_axis_ = roll_axis_ = h.point;
    drag_angle_ = roll_angle_ = 0;
    dragging_ = true;
    return true;
}

bool arc_ball::move(point at) {
    if (!dragging_ || !view)
        return false;
    // The current view already holds part of the turn, so the saved inverse is used to keep this
    // point in the frame of start_.
    const auto h = intersect_globe(pick_ray(saved_inverse_, view->projection, at));
    if (!h.hit)
        return false;
    drag_axis_ = tarn3d::cross(start_, h.point);
    drag_angle_ = std::acos(tarn3d::dot(start_, h.point));
    // Rounding can push the dot product past 1, where acos gives NaN, and equal points give no
    // axis; both count as no turn.
    if (!std::isfinite(drag_angle_) || tarn3d::length(drag_axis_) == 0) {
        drag_angle_ = 0;
        drag_axis_ = start_;
    }
    apply();
    return true;
}

void arc_ball::apply() {
    const auto unit = [](vec3 v) { return tarn3d::length(v) > 0 ? tarn3d::normalize(v) : vec3{1, 0, 0}; };
    const auto r1 = tarn3d::rotation_axis(unit(drag_axis_), drag_angle_);
    const auto r2 = tarn3d::rotation_axis(unit(roll_axis_), roll_angle_);
    view->view = tarn3d::multiply(tarn3d::multiply(r2, r1), saved_view_);
    if (changed)
        changed();
}

void arc_ball::wheel(float steps, std::uint32_t keys) {
    if (!view)
        return;
    if (dragging_) {
        roll_angle_ += steps * roll_per_step;
        apply();
        return;
    }
    // Scale 1, the rotation kept, the translation scaled: only the sign of the steps counts.
    auto& m = view->view.m;
    for (int i = 0; i < 3; ++i) {
        const float len = std::sqrt(m[i][0] * m[i][0] + m[i][1] * m[i][1] + m[i][2] * m[i][2]);
        if (len > 0)
            for (int j = 0; j < 3; ++j)
                m[i][j] /= len;
    }
    // A positive step moves the globe away: a distance of 5 becomes 5.5, and a negative step makes
    // it about 4.55.
    const float factor = (keys & key::shift) ? 1.01f : 1.1f;
    for (int j = 0; j < 3; ++j) {
        if (steps < 0)
            m[3][j] /= factor;
        else if (steps > 0)
            m[3][j] *= factor;
    }
    if (changed)
        changed();
}

} // namespace tarnglobe
