// The shapes' geometry: vertex and step counts, positions and the link keys.
#include <tarn3d/geometry.h>
#include <tarn3d/texture.h>

#include <QImage>
#include <gtest/gtest.h>

#include <algorithm>
#include <clocale>
#include <cmath>
#include <numbers>

namespace {

constexpr float pi = std::numbers::pi_v<float>;
// Multiplying by this turns degrees into radians: 47 * degree is about 0.8203.
constexpr float degree = pi / 180;

// Compares each component on its own, so the tolerance is per axis and not a distance. The checks
// are non-fatal and report this helper's line, which is why the table tests add a SCOPED_TRACE
// naming the case.
void expect_near(tarn3d::vec3 got, tarn3d::vec3 want, float tolerance = 1e-5f) {
    EXPECT_NEAR(got.x, want.x, tolerance);
    EXPECT_NEAR(got.y, want.y, tolerance);
    EXPECT_NEAR(got.z, want.z, tolerance);
}

TEST(GlobeGeometry, EarthSphere) {
    tarn3d::earth_mesh m = tarn3d::make_earth();
    // 41 rows of 81 columns make 3321 vertices, and 40 strips of 2 · 81 indices make 6480. The
    // size checks are fatal because the lines below index into the vectors.
    ASSERT_EQ(m.vertices.size(), 3321u);
    EXPECT_EQ(m.vertices.size() * 44, 146124u);
    ASSERT_EQ(m.indices.size(), 6480u);
    ASSERT_EQ(m.commands.size(), 40u);
    // Row 0 is the north pole; column 0 is longitude −180° (−z), column 40 longitude 0 (+z) at u = 0.5.
    expect_near(m.vertices[0].position, {0, 1, 0});
    // Vertex (row, column) is at row · 81 + column. Rows and columns are both 4.5° apart, so row
    // 20 is the equator and column 20 is −180° + 90° = −90°.
    expect_near(m.vertices[20 * 81 + 0].position, {0, 0, -1});
    expect_near(m.vertices[20 * 81 + 40].position, {0, 0, 1});
    expect_near(m.vertices[20 * 81 + 20].position, {1, 0, 0}); // −90°: west is +x
    EXPECT_FLOAT_EQ(m.vertices[20 * 81 + 40].u, 0.5f);
    EXPECT_FLOAT_EQ(m.vertices[20 * 81 + 40].v, 0.5f);
    // Column 80 repeats column 0's position but has u = 1. Sharing column 0's vertices instead
    // would run the texture backwards from u = 79/80 to 0 across the last quads.
    expect_near(m.vertices[20 * 81 + 80].position, m.vertices[20 * 81].position);
    EXPECT_FLOAT_EQ(m.vertices[20 * 81 + 80].u, 1.0f);
    // The tangent points south along the meridian.
    expect_near(m.vertices[20 * 81 + 40].tangent, {0, -1, 0});
    expect_near(m.vertices[40 * 81 + 7].position, {0, -1, 0});
    // Strips: (s + 1)·81 + k, then s·81 + k.
    EXPECT_EQ(m.indices[0], 81);
    EXPECT_EQ(m.indices[1], 0);
    // This is the last index of all, 6479: strip 39 ends on row 39's last column, vertex 3239.
    EXPECT_EQ(m.indices[162 * 39 + 161], 39 * 81 + 80);
    const tarn3d::draw_command& c = m.commands[5];
    // A strip of 162 indices draws 162 − 2 = 160 triangles. Strip 5 joins rows 5 and 6, so it uses
    // the 162 vertices from 405 to 566.
    EXPECT_EQ(c.primitive_count, 160);
    EXPECT_EQ(c.lowest_vertex, 5 * 81);
    EXPECT_EQ(c.vertex_count, 162);
    EXPECT_EQ(c.first_index, 162 * 5);
}

TEST(GlobeGeometry, StarBand) {
    // Eleven top and bottom pairs form one strip of 22 − 2 = 20 triangles. The half height is
    // 10000 · π / 8; with four repeats around a circle of radius 10000, one repeat is about 15708
    // wide and 7854 high, two to one.
    auto v = tarn3d::make_stars();
    ASSERT_EQ(v.size(), 22u);
    // Neighbouring floats near 10000 are about 0.001 apart, so the default tolerance of 1e-5 would
    // ask for exact equality.
    expect_near(v[0].position, {0, 3926.9909668f, -10000}, 1e-2f);
    expect_near(v[1].position, {0, -3926.9909668f, -10000}, 1e-2f);
    EXPECT_FLOAT_EQ(v[0].v, 1.0f);
    EXPECT_FLOAT_EQ(v[1].v, 0.0f);
    expect_near(v[20].position, v[0].position, 1e-2f); // closed, with u = 4
    EXPECT_FLOAT_EQ(v[20].u, 4.0f);
    expect_near(v[10].position, {0, 3926.9909668f, 10000}, 1e-1f);
    EXPECT_EQ(tarn3d::stars_command().primitive_count, 20);
}

TEST(GlobeGeometry, Ring) {
    auto v = tarn3d::make_ring(0.5f, 1.0f, 32);
    // Inner and outer points alternate, and the first pair is repeated to close the ring: 2 · (32
    // + 1) = 66. Vertex 16 begins pair 8, a quarter of the 32 segments, and so lies on +y.
    ASSERT_EQ(v.size(), 66u);
    expect_near(v[0], {0.5f, 0, 0});
    expect_near(v[1], {1, 0, 0});
    expect_near(v[16], {0, 0.5f, 0});
    expect_near(v[64], v[0]);
    expect_near(v[65], v[1]);
}

// The expected counts fit one step for each full 5° of arc and at least one: 47° gives 9, 3° gives
// 1, and 179.9° gives 35 rather than 36.
TEST(GlobeGeometry, LinkStepsAndVertices) {
    struct {
        float lon_a, lat_a, lon_b, lat_b;
        int steps;
    } cases[] = {
        {0, 0, 47 * degree, 0, 9},
        {0, 0, 3 * degree, 0, 1},
        {0, 0, 180 * degree, 0, 1},  // antipodal: one step, no rotation
        {0.3f, 0.2f, 0.3f, 0.2f, 1}, // one point
        {0, -90 * degree, 0, 89.9f * degree, 35},
        {10 * degree, 0, 190 * degree - 0.02f, 0, 35},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.lon_a << "," << c.lat_a << "/" << c.lon_b << "," << c.lat_b);
        tarn3d::link_mesh m = tarn3d::make_link(c.lon_a, c.lat_a, c.lon_b, c.lat_b);
        EXPECT_EQ(m.steps, c.steps);
        // Each cross-section has three vertices, and each step joins two sections with two quads,
        // or 12 indices. Nine steps therefore need 30 vertices and 108 indices.
        EXPECT_EQ(m.vertices.size(), std::size_t(3 * (c.steps + 1)));
        EXPECT_EQ(m.indices.size(), std::size_t(12 * c.steps));
        for (const auto& v : m.vertices) {
            // With equal or antipodal ends the cross product that would give the great circle's
            // axis vanishes, and normalising it would divide by zero. The NaN check covers those
            // cases.
            EXPECT_FALSE(std::isnan(v.position.x) || std::isnan(v.normal.x));
            EXPECT_NEAR(tarn3d::length(v.normal), 1, 1e-5f);
        }
    }
    tarn3d::link_mesh m = tarn3d::make_link(0, 0, 47 * degree, 0);
    expect_near(m.vertices[0].position, {0, 0, 1});
    // East of longitude 0 is −x, so the end is (−sin 47°, 0, cos 47°). The first and last vertices
    // lie exactly on the end points; the normals, running south, outward, north, tell a section's
    // three vertices apart.
    expect_near(m.vertices.back().position, {-0.7313537f, 0, 0.6819984f});
    expect_near(m.vertices[0].normal, {0, -1, 0});
    expect_near(m.vertices[1].normal, {0, 0, 1});
    expect_near(m.vertices[2].normal, {0, 1, 0});
    // Sections 0, 1, 2 and 3, 4, 5 are joined by four triangles, all wound the same way.
    EXPECT_EQ(std::vector<std::uint16_t>(m.indices.begin(), m.indices.begin() + 12),
              (std::vector<std::uint16_t>{0, 1, 3, 1, 4, 3, 1, 2, 4, 2, 5, 4}));
}

TEST(GlobeGeometry, LinkKeysIgnoreTheLocale) {
    const char* old = std::setlocale(LC_ALL, nullptr);
    // A later setlocale call may overwrite the string that the query returned, so it is copied
    // before the locale changes.
    std::string saved = old ? old : "C";
    std::setlocale(LC_ALL, "de_DE.UTF-8");
    std::string key = tarn3d::link_key(0.5f, -0.25f, 1, 2.125f);
    float a = 0, b = 0, c = 0, d = 0;
    bool ok = tarn3d::parse_link_key("0.100000,0.200000/-0.300000,0.400000", a, b, c, d);
    // The old locale returns before any check, since a failed ASSERT leaves the test at once.
    // German writes a decimal comma, which in a key would be confused with the separator.
    std::setlocale(LC_ALL, saved.c_str());
    EXPECT_EQ(key, "0.500000,-0.250000/1.000000,2.125000");
    ASSERT_TRUE(ok);
    EXPECT_FLOAT_EQ(c, -0.3f);
    EXPECT_FLOAT_EQ(d, 0.4f);
    for (const char* bad : {"0.1,0.2", "0.1,0.2/0.3", "x,0.2/0.3,0.4", "0.1;0.2/0.3,0.4", ""})
        EXPECT_FALSE(tarn3d::parse_link_key(bad, a, b, c, d)) << bad;
}

TEST(GlobeGeometry, Grid) {
    tarn3d::grid_mesh g = tarn3d::make_grid();
    // 251 rows of 500 columns, both 0.72° apart. No column is repeated for the seam, as lines need
    // no texture coordinates; the indices close the circles. 125500 vertices are beyond 16-bit
    // indices, hence four bytes each.
    ASSERT_EQ(g.vertices.size(), 125500u);
    ASSERT_EQ(g.indices.size(), 250500u);
    EXPECT_EQ(g.vertices.size() * 12, 1506000u);
    EXPECT_EQ(g.indices.size() * 4, 1002000u);
    // Everything is one line strip, so 250500 indices draw one line fewer.
    EXPECT_EQ(g.command.primitive_count, 250499);
    expect_near(g.vertices[0], {0, 1, 0});
    expect_near(g.vertices[499], {0, 1, 0});
    expect_near(g.vertices[125000], {0, -1, 0});
    expect_near(g.vertices[125 * 500], {0, 0, -1}); // the equator at −180°
    expect_near(g.vertices[125 * 500 + 250], {0, 0, 1});
    // Each parallel closes on itself; the meridians follow.
    EXPECT_EQ(g.indices[500], 0u);
    EXPECT_EQ(g.indices[501], 500u);
    // A meridian is a full circle of 501 indices: up column 250 from the south pole (250 · 500 +
    // 250 = 125250) to row 1 (750), then over the north pole at vertex 0 and down column 0. The
    // last circle comes down column 249.
    EXPECT_EQ(g.indices[250 * 501], 125250u);
    EXPECT_EQ(g.indices[250 * 501 + 249], 750u);
    EXPECT_EQ(g.indices[250 * 501 + 250], 0u);
    EXPECT_EQ(g.indices.back(), 249u + 125000u);
}

TEST(GlobeGeometry, ArcPoints) {
    struct {
        float degrees;
        std::size_t points;
    } cases[] = {// 90° gives 44 segments: 28.647888 is a little under 90 / π
                 {1, 2},
                 {31, 16},
                 {2.5f, 2},
                 {90, 45},
                 {0, 2}};
    for (const auto& c : cases) {
        auto p = tarn3d::arc_points(0, 0, c.degrees * degree, 0);
        // Roughly one segment per full 2°, at least one, and one point more than segments: 31°
        // gives 15 segments and 16 points, while 0° still gives both ends.
        EXPECT_EQ(p.size(), c.points) << c.degrees;
        expect_near(p.front(), {0, 0, 1});
        // globe_point takes latitude first, arc_points longitude first. The end must be exact even
        // where the angle is no multiple of 2°.
        expect_near(p.back(), tarn3d::globe_point(0, c.degrees * degree));
    }
}

TEST(GlobeGeometry, PlaceOnGlobe) {
    struct {
        float lat, lon, heading, scale;
        tarn3d::vec3 origin, z, y;
    } cases[] = {
        {0, 0, 0, 1, {0, 0, 1}, {0, 0, 1}, {0, 1, 0}},
        {0, 90 * degree, 0, 1, {-1, 0, 0}, {-1, 0, 0}, {0, 1, 0}},
        {90 * degree, 0.7f, 0, 1, {0, 1, 0}, {0, 1, 0}, {0, 0, 0}},
        {0, 0, 0, 2, {0, 0, 1}, {0, 0, 2}, {0, 2, 0}},
        // A quarter turn of heading about the outward normal turns north to the west (+x at longitude 0).
        {0, 0, 90 * degree, 1, {0, 0, 1}, {0, 0, 1}, {-1, 0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.lat << "," << c.lon << "," << c.heading << "," << c.scale);
        tarn3d::mat4 m = tarn3d::place_on_globe(c.lat, c.lon, c.heading, c.scale);
        expect_near(tarn3d::transform_coord({0, 0, 0}, m), c.origin);
        // transform_normal leaves out the translation, so scale 2 gives (0, 0, 2) and not (0, 0,
        // 3). The origin stays on the unit sphere at either scale.
        expect_near(tarn3d::transform_normal({0, 0, 1}, m), c.z);
        // North is compared on the equator only; the zeros in the pole's row are never used.
        if (c.lat == 0)
            expect_near(tarn3d::transform_normal({0, 1, 0}, m), c.y);
    }
}

// The texture coordinates that the sphere's mesh gives a point of the unit sphere (the inverse of its rows
// and columns), checked against the mesh's own vertices.
std::pair<float, float> texture_point(tarn3d::vec3 p) {
    // Rounding can push p.y just past ±1, where acos gives NaN, hence the clamp. The angle q is 0
    // at −z and grows through +x, so −90° gives u = 0.25.
    float t = std::acos(std::clamp(p.y, -1.0f, 1.0f)), q = std::atan2(p.x, -p.z);
    // atan2 returns −π to π; the eastern half comes out negative and is moved up. At 90° east,
    // −π/2 becomes 3π/2 and u = 0.75.
    if (q < 0)
        q += 2 * pi;
    return {q / (2 * pi), t / pi};
}

TEST(GlobeGeometry, BuiltInEarthImagesShowTheRealEarthWhereTheSitesArePlaced) {
    tarn3d::earth_mesh m = tarn3d::make_earth();
    // The pole rows are left out because longitude is lost there, and column 80 because its
    // position gives u = 0 while the mesh has 1.
    for (int i = 1; i < 40; ++i)
        for (int j = 0; j < 80; ++j) {
            const tarn3d::earth_vertex& v = m.vertices[std::size_t(i * 81 + j)];
            auto [u, w] = texture_point(v.position);
            EXPECT_NEAR(u, v.u, 1e-4f) << i << "," << j;
            EXPECT_NEAR(w, v.v, 1e-4f) << i << "," << j;
        }
    tarn3d::register_builtin_images();
    struct {
        float lat, lon;
        bool sea;
    } places[] = {{23, 10, false}, {40, 100, false}, {0, -160, true}, {-30, -15, true}};
    for (const char* size : {"2048", "4096", "8192"}) {
        QString prefix = QStringLiteral(":/tarn3d/textures/TEX_%1_EARTH_").arg(size);
        QImage day(prefix + "DAY.png"), spec(prefix + "SPEC.png");
        ASSERT_FALSE(day.isNull()) << size;
        ASSERT_EQ(spec.size(), day.size());
        EXPECT_EQ(day.width(), 2 * day.height());
        EXPECT_EQ(QImage(prefix + "NIGHT.png").size(), day.size());
        for (const auto& c : places) {
            SCOPED_TRACE(testing::Message() << size << ": " << c.lat << "," << c.lon);
            tarn3d::vec3 site = tarn3d::transform_coord(
                {0, 0, 0}, tarn3d::place_on_globe(c.lat * degree, c.lon * degree, 0, 1));
            auto [u, v] = texture_point(site);
            // A coordinate of exactly 1 would fall one pixel outside, so it is held to the last
            // one. For 23° N, 10° E, u = 190/360 and v = 67/180, which in a 2048 × 1024 image is
            // pixel (1080, 381).
            QPoint at(std::min(int(u * float(day.width())), day.width() - 1),
                      std::min(int(v * float(day.height())), day.height() - 1));
            QRgb colour = day.pixel(at);
            // The specular mask is white on the sea; the day image's sea is blue.
            EXPECT_EQ(qGray(spec.pixel(at)) > 128, c.sea);
            // The equality works both ways: land must fail the blue test just as sea must pass it.
            EXPECT_EQ(qBlue(colour) > qRed(colour) + 24, c.sea)
                << qRed(colour) << " " << qGreen(colour) << " " << qBlue(colour);
        }
    }
}

} // namespace
