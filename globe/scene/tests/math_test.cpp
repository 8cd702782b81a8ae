// The scene's mathematics: globe points, the sun's direction, projections and frustum culling.
#include <tarn3d/math.h>
#include <tarn3d/view_state.h>

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace {

constexpr float pi = std::numbers::pi_v<float>;

void expect_near(tarn3d::vec3 got, tarn3d::vec3 want, float tolerance = 1e-6f) {
    EXPECT_NEAR(got.x, want.x, tolerance);
    EXPECT_NEAR(got.y, want.y, tolerance);
    EXPECT_NEAR(got.z, want.z, tolerance);
}

TEST(GlobeMath, GlobePoints) {
    struct {
        float lat, lon;
        tarn3d::vec3 want;
    } cases[] = {
        {0, 0, {0, 0, 1}},
        {0, pi / 2, {-1, 0, 0}},
        {0, -pi / 2, {1, 0, 0}},
        {pi / 2, 1.0f, {0, 1, 0}},
        {-pi / 2, 0, {0, -1, 0}},
        {0, pi, {0, 0, -1}},
        {pi / 4, 0, {0, 0.70710677f, 0.70710677f}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.lat << "," << c.lon);
        expect_near(tarn3d::globe_point(c.lat, c.lon), c.want);
    }
}

TEST(GlobeMath, SunDirection) {
    struct {
        tarn3d::utc_time t;
        tarn3d::vec3 want;
        float tolerance;
    } cases[] = {
        // The March equinox of 2005: noon over longitude 0, midnight over 180°.
        {{2005, 3, 20, 12, 0, 0}, {0, 0, 1}, 1e-6f},
        {{2005, 3, 20, 0, 0, 0}, {0, 0, -1}, 1e-6f},
        // Six in the morning UTC: the sun over 90° east.
        {{2005, 3, 20, 6, 0, 0}, {-1, 0, 0}, 1e-6f},
        // The June solstice: the sun about 23.4° north.
        {{2005, 6, 21, 12, 0, 0}, {0, 0.3979f, 0.9174f}, 2e-3f},
        // The December solstice: as far south.
        {{2005, 12, 21, 12, 0, 0}, {0, -0.3979f, 0.9174f}, 2e-3f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.t.year << "-" << c.t.month << "-" << c.t.day << " " << c.t.hour);
        expect_near(tarn3d::sun_light_direction(c.t), c.want, c.tolerance);
    }
    EXPECT_EQ(tarn3d::julian_day(3, 2005, 20), 2453450);
    EXPECT_EQ(tarn3d::julian_day(1, 2000, 1), 2451545);
}

TEST(GlobeMath, PerspectiveMapsNearAndFarToDepthZeroAndOne) {
    tarn3d::mat4 p = tarn3d::perspective_fov_lh(pi / 4, 800.0f / 600.0f, 5000, 12000);
    EXPECT_FLOAT_EQ(p.m[0][0] * 800.0f / 600.0f, p.m[1][1]);
    EXPECT_FLOAT_EQ(p.m[2][2], 12000.0f / 7000.0f);
    EXPECT_FLOAT_EQ(p.m[3][2], -5000.0f * 12000.0f / 7000.0f);
    expect_near(tarn3d::transform_coord({0, 0, 5000}, p), {0, 0, 0}, 1e-5f);
    expect_near(tarn3d::transform_coord({0, 0, 12000}, p), {0, 0, 1}, 1e-5f);
}

tarn3d::view_state camera_at(tarn3d::vec3 eye) {
    tarn3d::view_state v;
    v.view = tarn3d::look_at_lh(eye, {0, 0, 0}, {0, 1, 0});
    v.projection = tarn3d::perspective_fov_lh(pi / 4, 1, 1, 10);
    v.update_matrices();
    v.update_frustum();
    return v;
}

// The user layer's camera: pixels with y up (view moved by half the size), depth -256..256 onto 0..1.
TEST(GlobeMath, OrthographicMapsTheLayersPixelsOntoTheView) {
    const tarn3d::mat4 vp =
        tarn3d::multiply(tarn3d::translation(-400, -300, 0), tarn3d::orthographic_lh(800, 600, -256, 256));
    struct {
        tarn3d::vec3 pixel, want;
    } cases[] = {
        {{0, 0, -256}, {-1, -1, 0}},
        {{800, 600, 256}, {1, 1, 1}},
        {{400, 300, 0}, {0, 0, 0.5f}},
        {{672, 504, 40}, {0.68f, 0.68f, 0.578125f}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.pixel.x << "," << c.pixel.y << "," << c.pixel.z);
        expect_near(tarn3d::transform_coord(c.pixel, vp), c.want, 1e-6f);
    }
    // Scaled, turned a half turn about y, moved: (1, 1, 0) of the model lands left of the centre.
    const tarn3d::mat4 w = tarn3d::affine(16, tarn3d::rotation_y(pi), {100, 50, 40});
    expect_near(tarn3d::transform_coord({1, 1, 0}, w), {84, 66, 40}, 1e-4f);
    expect_near(tarn3d::transform_normal({0, 0, 1}, w), {0, 0, -16}, 1e-4f);
}

TEST(GlobeMath, FrustumCornersPlanesAndCulling) {
    tarn3d::view_state v = camera_at({0, 0, -5});
    expect_near(v.eye, {0, 0, -5}, 1e-5f);
    expect_near(v.near_center, {0, 0, -4}, 1e-5f);
    // Corner 0 is the near plane's bottom left; corner 7 the far plane's top right.
    float half = std::tan(pi / 8);
    expect_near(v.corners[0], {-half, -half, -4}, 1e-4f);
    expect_near(v.corners[7], {10 * half, 10 * half, 5}, 1e-3f);
    // Every plane has the frustum's inside on its positive side.
    for (int i = 0; i < 6; ++i)
        EXPECT_GT(tarn3d::plane_dot_coord(v.planes[i], {0, 0, 0}), 0) << "plane " << i;

    struct {
        tarn3d::vec3 centre;
        float radius;
        bool visible;
    } cases[] = {
        {{0, 0, 0}, 1, true},     {{-20, 0, 0}, 1, false}, // wholly to the left
        {{20, 0, 0}, 1, false},   {{0, 20, 0}, 1, false},
        {{0, -20, 0}, 1, false},  {{-3.5f, 0, 0}, 1.5f, true}, // straddles the left plane
        {{0, 0, -5}, 0.5f, true}, // straddles the near plane: depth is not tested
        {{0, 0, 50}, 1, true},    // beyond the far plane, inside the side planes
    };
    for (const auto& c : cases)
        EXPECT_EQ(tarn3d::sphere_visible(v, c.centre, c.radius), c.visible)
            << c.centre.x << "," << c.centre.y << "," << c.centre.z;
}

TEST(GlobeMath, RotationsAreLeftHandedRowVectorOnes) {
    // A quarter turn about +y takes +z to +x, about +x takes +y to +z, about +z takes +x to +y.
    expect_near(tarn3d::transform_normal({0, 0, 1}, tarn3d::rotation_y(pi / 2)), {1, 0, 0});
    expect_near(tarn3d::transform_normal({0, 1, 0}, tarn3d::rotation_x(pi / 2)), {0, 0, 1});
    expect_near(tarn3d::transform_normal({1, 0, 0}, tarn3d::rotation_z(pi / 2)), {0, 1, 0});
    tarn3d::mat4 axis = tarn3d::rotation_axis({0, 1, 0}, pi / 2);
    expect_near(tarn3d::transform_normal({0, 0, 1}, axis), {1, 0, 0});
    // Products apply in the written order: scale, then move.
    tarn3d::mat4 m = tarn3d::multiply(tarn3d::scaling(2, 2, 2), tarn3d::translation(1, 0, 0));
    expect_near(tarn3d::transform_coord({1, 0, 0}, m), {3, 0, 0});
    tarn3d::mat4 inv;
    ASSERT_TRUE(tarn3d::inverse(m, inv));
    expect_near(tarn3d::transform_coord({3, 0, 0}, inv), {1, 0, 0});
    EXPECT_FALSE(tarn3d::inverse(tarn3d::scaling(0, 1, 1), inv));
}

} // namespace
