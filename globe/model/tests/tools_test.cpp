#include "tarnglobe/tools.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace {

using tarn3d::vec3;
using tarnglobe::point;

constexpr float pi_f = 3.14159265f;

// A camera at distance 3 on -z looking at the globe's centre, 45 degrees high, square.
tarn3d::view_state camera_at(float distance) {
    tarn3d::view_state v;
    v.view = tarn3d::look_at_lh({0, 0, -distance}, {0, 0, 0}, {0, 1, 0});
    v.projection = tarn3d::perspective_fov_lh(pi_f / 4, 1, 0.1f, 100);
    v.update_matrices();
    return v;
}

float eye_distance(const tarn3d::mat4& view) {
    tarn3d::mat4 inv;
    EXPECT_TRUE(tarn3d::inverse(view, inv));
    return tarn3d::length({inv.m[3][0], inv.m[3][1], inv.m[3][2]});
}

void expect_near(vec3 a, vec3 b, float eps, const char* what) {
    EXPECT_NEAR(a.x, b.x, eps) << what;
    EXPECT_NEAR(a.y, b.y, eps) << what;
    EXPECT_NEAR(a.z, b.z, eps) << what;
}

TEST(Tools, PickRaysAgainstTheGlobe) {
    const auto camera = camera_at(3);
    const struct {
        point at;
        bool hit;
        float t;
    } rows[] = {
        {{0, 0}, true, 2},          // the centre: the near side at distance 2
        {{0.3f, 0.2f}, true, -1},   // on the globe, t checked below
        {{0.99f, 0.99f}, false, 0}, // beside it
        {{-1, 0}, false, 0},
    };
    for (const auto& r : rows) {
        const auto ray = tarnglobe::pick_ray(camera, r.at);
        EXPECT_NEAR(tarn3d::length(ray.direction), 1, 1e-5);
        expect_near(ray.origin, {0, 0, -3}, 1e-5f, "origin is the eye");
        const auto h = tarnglobe::intersect_globe(ray);
        EXPECT_EQ(h.hit, r.hit) << r.at.x << "," << r.at.y;
        if (!h.hit) {
            expect_near(h.point, {0, 0, 0}, 0, "a miss");
            continue;
        }
        EXPECT_NEAR(tarn3d::length(h.point), 1, 1e-5);
        EXPECT_LT(h.point.z, 0) << "the near side, never the far one";
        if (r.t > 0) {
            EXPECT_NEAR(h.t, r.t, 1e-5);
        }
    }
}

TEST(Tools, SphereCrossingIsTheNearerOne) {
    // From inside the sphere the nearer crossing lies behind the origin.
    const auto h = tarnglobe::intersect_sphere({0, 0, 0}, 1, {{0, 0, 0}, {0, 0, 1}});
    EXPECT_TRUE(h.hit);
    EXPECT_NEAR(h.t, -1, 1e-6);
    const auto off = tarnglobe::intersect_sphere({5, 0, 0}, 2, {{0, 0, 0}, {1, 0, 0}});
    EXPECT_NEAR(off.t, 3, 1e-6);
    EXPECT_FALSE(tarnglobe::intersect_sphere({0, 5, 0}, 1, {{0, 0, 0}, {1, 0, 0}}).hit);
}

TEST(Tools, GlobeCoordinatesInvertGlobePoint) {
    const struct {
        float lat, lon; // degrees
    } rows[] = {{0, 0},     {0, 90},     {0, -90}, {45, -90},  {10, -20},
                {-60, 170}, {-30, -135}, {89, 45}, {0, 179.5f}};
    for (const auto& r : rows) {
        const auto p = tarn3d::globe_point(r.lat * pi_f / 180, r.lon * pi_f / 180);
        const auto c = tarnglobe::globe_coordinates(p);
        EXPECT_NEAR(c.y * 180 / pi_f, r.lat, 1e-3) << r.lat << "," << r.lon;
        EXPECT_NEAR(c.x * 180 / pi_f, r.lon, 1e-3) << r.lat << "," << r.lon;
    }
    // The poles and the 180th meridian are numbers too.
    const auto pole = tarnglobe::globe_coordinates({0, 1, 0});
    EXPECT_NEAR(pole.y, pi_f / 2, 1e-6);
    EXPECT_TRUE(std::isfinite(pole.x));
    EXPECT_NEAR(std::fabs(tarnglobe::globe_coordinates({0, 0, -1}).x), pi_f, 1e-6);
}

TEST(Tools, PickingHonoursTheGlobe) {
    // The eye at (0, 0, -3) looking along +z through the globe's centre.
    const tarnglobe::ray r{{0, 0, -3}, {0, 0, 1}};
    const struct {
        const char* name;
        std::vector<tarnglobe::pick_sphere> spheres;
        int want;
    } rows[] = {
        {"near side", {{{0, 0, -1}, 0.05f}}, 0},
        {"far side hidden by the globe", {{{0, 0, 1}, 0.05f}}, -1},
        {"near wins over far", {{{0, 0, 1}, 0.05f}, {{0, 0, -1}, 0.05f}}, 1},
        {"nearer of two", {{{0, 0, -1}, 0.05f}, {{0, 0, -1.5f}, 0.05f}}, 1},
        {"equal distances keep the earlier", {{{0.01f, 0, -1}, 0.05f}, {{-0.01f, 0, -1}, 0.05f}}, 0},
        {"beside the ray", {{{0.5f, 0, -1}, 0.05f}}, -1},
        {"nothing", {}, -1},
    };
    for (const auto& row : rows)
        EXPECT_EQ(tarnglobe::pick_nearest(r, row.spheres.data(), row.spheres.size()), row.want) << row.name;
    // Beside the globe nothing hides: a sphere out there is picked.
    const tarnglobe::ray beside{{2, 0, -3}, {0, 0, 1}};
    const tarnglobe::pick_sphere out{{2, 0, 0}, 0.1f};
    EXPECT_EQ(tarnglobe::pick_nearest(beside, &out, 1), 0);
}

TEST(ArcBall, TheGrabbedPointFollowsThePointer) {
    auto camera = camera_at(3);
    tarnglobe::arc_ball ball;
    ball.view = &camera;
    int changes = 0;
    ball.changed = [&] { ++changes; };
    const point start{0.05f, 0.02f};
    ASSERT_TRUE(ball.begin(start));
    const vec3 grabbed = tarnglobe::intersect_globe(tarnglobe::pick_ray(camera, start)).point;
    for (point to : {point{0.2f, 0.1f}, point{-0.25f, 0.3f}, point{0.05f, -0.3f}}) {
        ASSERT_TRUE(ball.move(to));
        camera.update_matrices();
        const auto h = tarnglobe::intersect_globe(tarnglobe::pick_ray(camera, to));
        ASSERT_TRUE(h.hit);
        // The world point now under the pointer is the one grabbed.
        expect_near(h.point, grabbed, 2e-3f, "grabbed point under the pointer");
        EXPECT_NEAR(eye_distance(camera.view), 3, 1e-4);
    }
    EXPECT_EQ(changes, 3);
    // Beside the globe the last rotation stays.
    const auto before = camera.view;
    EXPECT_FALSE(ball.move({0.99f, 0.99f}));
    EXPECT_EQ(std::memcmp(&before, &camera.view, sizeof before), 0);
    ball.end();
    EXPECT_FALSE(ball.move({0, 0}));
}

TEST(ArcBall, WheelZoomsOrRolls) {
    const struct {
        float steps;
        std::uint32_t keys;
        float distance;
    } rows[] = {
        {1, 0, 3.3f},
        {3, 0, 3.3f},
        {-1, 0, 3 / 1.1f},
        {1, tarnglobe::key::shift, 3.03f},
        {-2, tarnglobe::key::shift, 3 / 1.01f},
        {0, 0, 3},
    };
    for (const auto& r : rows) {
        auto camera = camera_at(3);
        tarnglobe::arc_ball ball;
        ball.view = &camera;
        ball.wheel(r.steps, r.keys);
        EXPECT_NEAR(eye_distance(camera.view), r.distance, 1e-4) << r.steps << " " << r.keys;
    }
    // During a drag the wheel rolls about the grabbed point, 4 degrees a step, and the distance stays.
    auto camera = camera_at(3);
    tarnglobe::arc_ball ball;
    ball.view = &camera;
    ASSERT_TRUE(ball.begin({0, 0}));
    ball.wheel(3, 0);
    EXPECT_NEAR(eye_distance(camera.view), 3, 1e-4);
    // The up axis turned by 12 degrees about the line of sight.
    tarn3d::mat4 inv;
    ASSERT_TRUE(tarn3d::inverse(camera.view, inv));
    const float up_dot = inv.m[1][1];
    EXPECT_NEAR(std::acos(up_dot) * 180 / pi_f, 12, 1e-2);
    // A drag that misses the globe takes nothing: the wheel zooms.
    ball.end();
    auto other = camera_at(3);
    ball.view = &other;
    EXPECT_FALSE(ball.begin({0.99f, 0.99f}));
    ball.wheel(1, 0);
    EXPECT_NEAR(eye_distance(other.view), 3.3f, 1e-4);
}

} // namespace
