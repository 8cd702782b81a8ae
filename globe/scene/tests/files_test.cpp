// The mesh text format and the coastline reader on files the tests write.
#include <tarn3d/coastline.h>
#include <tarn3d/mesh.h>

#include <krx/testing/scratch.h>

#include <gtest/gtest.h>

#include <clocale>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>

namespace {

// Gives the parser's error text, or an empty string if the text is accepted. Triangles are not
// flipped.
std::string parse_error(const std::string& text) {
    try {
        tarn3d::parse_mesh(text, false);
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return {};
}

// The shortest start the parser accepts. Cases append to it, so the line they add is the one that
// decides the outcome.
const std::string head = "version 0\nbegin icon\n";
// The corners of a unit square with their normals along z, which faces refer to as 0 to 3.
const std::string four = "vertex 0 0 0 0 0 1\nvertex 1 0 0 0 0 1\nvertex 1 1 0 0 0 1\nvertex 0 1 0 0 0 1\n";

// The table goes through the header, the vertices, the colours and the faces, with one fault to a
// text. Its last text is complete and must be accepted, which shows that the shared beginnings are
// not what the others are refused for.
TEST(GlobeMeshFormat, RefusesWhatItCannotRead) {
    struct {
        std::string text, error;
    } cases[] = {
        {"", "unexpected file version"},
        {"version 1\nbegin icon\n", "unexpected file version"},
        {"version 0\n", "expected a mesh as only content of icon file!"},
        {"version 0\nbegin part\n", "expected a mesh as only content of icon file!"},
        {head + "vertex 1 2 3 4 5\n", "invalid vertex format!"},
        {head + four + "begin part\ndiffuse 1 0\n", "unexpected format of color"},
        {head + four + "begin part\nspecular x\n", "unexpected format of color"},
        {head + four + "begin part\nface 0 1\n", "unexpected index count in face"},
        {head + four + "begin part\nface\n", "unexpected index count in face"},
        // Faces must name vertices the model has.
        {head + four + "begin part\nface 0 1 4\n", "face refers to vertex 4 of 4"},
        {head + four + "begin part\nface 0 -1 2\n", "face refers to vertex -1 of 4"},
        {head + four + "begin part\nface 0 1 2\nend part\nend icon\n", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(parse_error(c.text), c.error) << c.text;
}

// Sixteen-bit indices run from 0 to 65535 and so reach 65536 vertices. The text first has one
// vertex more than that.
TEST(GlobeMeshFormat, RefusesMoreVerticesThanSixteenBitIndicesReach) {
    std::string text = head;
    for (int i = 0; i < 65537; ++i)
        text += "vertex 0 0 0 0 0 1\n";
    EXPECT_EQ(parse_error(text), "too many vertices");
    // Each vertex line is 19 characters with its line end, so this removes exactly one and leaves
    // 65536, the largest count accepted.
    text.resize(text.size() - 19);
    EXPECT_EQ(parse_error(text), "");
}

TEST(GlobeMeshFormat, PartsFacesAndTheLooseRules) {
    // CR, LF, CR LF and LF CR line ends; comments, blanks, any case; five numbers in a face; no end line.
    std::string text =
        "VERSION 0\r\n; a comment\n\n  Begin ICON\n\t" + four +
        "vertex 5 5 5 0 0 1\n"
        "face 0 1 2\n" // outside a part: ignored
        "begin part\ndiffuse 1 0 0\nspecular 0 0 0\nend\n"
        "begin PART\r\rdiffuse 0.5 0.25 1\n\rface 0 1 2 3 9\nvertex 9 9 9 9 9 9\nface 1 2 3\nend part\n"
        "begin part\nspecular 1 1 1\nface 4 3 2";
    tarn3d::mesh_data m = tarn3d::parse_mesh(text, false);
    // Four from the square and the one at 5, 5, 5. The vertex line inside the second part is
    // ignored.
    ASSERT_EQ(m.vertices.size(), 5u);
    ASSERT_EQ(m.parts.size(), 2u); // the colour-only part is not drawn
    const tarn3d::mesh_part& a = m.parts[0];
    // The face with five numbers is read as the quad 0 1 2 3, its fifth number dropped, and split
    // into 0 1 2 and 0 2 3. With the face 1 2 3 that makes three triangles.
    EXPECT_EQ(a.command.primitive_count, 3);
    EXPECT_EQ(a.command.first_index, 0);
    EXPECT_EQ(a.command.lowest_vertex, 0);
    EXPECT_EQ(a.command.vertex_count, 4);
    EXPECT_FLOAT_EQ(a.diffuse.y, 0.25f);
    // The file gives three colour numbers; the fourth component is filled in as 1.
    EXPECT_FLOAT_EQ(a.diffuse.w, 1.0f);
    const tarn3d::mesh_part& b = m.parts[1];
    // Counted in indices, not triangles: the three triangles of the part before take 0 to 8.
    EXPECT_EQ(b.command.first_index, 9);
    // The face 4 3 2 uses vertices 2 to 4, so the range starts at 2 and spans 3. The indices
    // themselves stay absolute.
    EXPECT_EQ(b.command.lowest_vertex, 2);
    EXPECT_EQ(b.command.vertex_count, 3);
    EXPECT_FLOAT_EQ(b.diffuse.x, 0.5f); // colours carry over
    EXPECT_FLOAT_EQ(b.specular.x, 1.0f);
    EXPECT_EQ(m.indices, (std::vector<std::uint16_t>{0, 1, 2, 0, 2, 3, 1, 2, 3, 4, 3, 2}));
    // From the vertex at 5, 5, 5. The ignored vertex line would have made it 9.
    EXPECT_FLOAT_EQ(m.box_max.x, 5);
    // Flipped: every triangle's winding reversed.
    tarn3d::mesh_data f = tarn3d::parse_mesh(text, true);
    // The second and third index of each triangle change places, and the first stays: 0 1 2
    // becomes 0 2 1.
    EXPECT_EQ(f.indices, (std::vector<std::uint16_t>{0, 2, 1, 0, 3, 2, 1, 3, 2, 4, 2, 3}));
}

TEST(GlobeMeshFormat, NumbersIgnoreTheLocale) {
    const char* old = std::setlocale(LC_ALL, nullptr);
    // The string is copied because the next setlocale call may overwrite the one returned here.
    std::string saved = old ? old : "C";
    // German writes a decimal comma. A parser that followed the locale would stop at the point and
    // read 0.5 as 0.
    std::setlocale(LC_ALL, "de_DE.UTF-8");
    tarn3d::mesh_data m = tarn3d::parse_mesh(head + "vertex 0.5 -1.25 2 0 0 1\n", false);
    std::setlocale(LC_ALL, saved.c_str());
    EXPECT_FLOAT_EQ(m.vertices[0].position.x, 0.5f);
    EXPECT_FLOAT_EQ(m.vertices[0].position.y, -1.25f);
}

// Letters before the colon are flags, and the source is what follows it. The letters x and q set
// none but are still cut off with the colon; a name without a colon is taken whole.
TEST(GlobeMeshFormat, Names) {
    struct {
        const char* name;
        const char* source;
        bool r, n, f;
    } cases[] = {
        {"r:KRX3D_ANTENNA", "KRX3D_ANTENNA", true, false, false},
        {"nfr:KRX3D_NETWORK", "KRX3D_NETWORK", true, true, true},
        {"xq:model.txt", "model.txt", false, false, false},
        {"model.txt", "model.txt", false, false, false},
    };
    for (const auto& c : cases) {
        tarn3d::mesh_name n = tarn3d::parse_mesh_name(c.name);
        EXPECT_EQ(n.source, c.source);
        EXPECT_EQ(n.from_resource, c.r) << c.name;
        EXPECT_EQ(n.normalize, c.n) << c.name;
        EXPECT_EQ(n.flip, c.f) << c.name;
    }
}

// The models the build makes have the counts the viewer expects.
TEST(GlobeMeshFormat, BuiltModels) {
    // The data folder is found from the running program's own path, two levels up, so the working
    // directory does not matter.
    std::filesystem::path data =
        std::filesystem::read_symlink("/proc/self/exe").parent_path().parent_path() / "data" / "TarnGlobe";
    struct {
        const char* name;
        std::size_t vertices, parts;
    } cases[] = {{"KRX3D_ANTENNA", 208, 4}, {"KRX3D_NETWORK", 231, 2}, {"KRX3D_PANEL", 160, 1}};
    for (const auto& c : cases) {
        std::ifstream in(data / c.name, std::ios::binary);
        ASSERT_TRUE(in) << c.name;
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        tarn3d::mesh_data m = tarn3d::parse_mesh(text, false);
        EXPECT_EQ(m.vertices.size(), c.vertices) << c.name;
        EXPECT_EQ(m.parts.size(), c.parts) << c.name;
    }
}

// A polygon file: 40-byte big-endian headers, each followed by its points.
struct polygon_file {
    std::string bytes;
    // Writes the highest byte first, whatever the machine's byte order. The cast to unsigned makes
    // the bytes of negative values well defined: -1 becomes four bytes of ff.
    void be32(std::int32_t v) {
        for (int s = 24; s >= 0; s -= 8)
            bytes += char((std::uint32_t(v) >> s) & 0xff);
    }
    void be16(std::int16_t v) {
        bytes += char((std::uint16_t(v) >> 8) & 0xff);
        bytes += char(std::uint16_t(v) & 0xff);
    }
    // The optional n replaces only the count written in the header, not the points that follow, so
    // that a test can make the two disagree.
    void polygon(std::int32_t id, std::int32_t level, std::int32_t east,
                 std::vector<std::pair<std::int32_t, std::int32_t>> points,
                 std::optional<std::int32_t> n = {}) {
        be32(id);
        be32(n ? *n : std::int32_t(points.size()));
        be32(level);
        // The header takes 12 bytes before these six values, 24 for them and 4 for the two short
        // ones after, 40 in all. The order matters, as the reader goes by position.
        for (std::int32_t v : {0, east, -10000000, 10000000, 1234, 7})
            be32(v);
        be16(1);
        be16(0);
        for (auto [x, y] : points) {
            be32(x);
            be32(y);
        }
    }
    // The temporary stream is closed at the end of the statement, so the file is complete before
    // it is read back.
    void write(const std::string& path) const { std::ofstream(path, std::ios::binary) << bytes; }
};

class GlobeCoastline : public ::testing::Test {
protected:
    // Must be declared before path, whose initializer uses it: members are initialized in the
    // order of their declaration.
    krx::testing::scratch_dir scratch{"coastline"};
    std::string path = scratch.path() + "/shore.b";
};

TEST_F(GlobeCoastline, ReadsEveryLevelAndMovesPointsPastTheEastBound) {
    polygon_file f;
    // Coordinates are in millionths of a degree. The east bound is 10°, and the points lie below
    // it, on it and one unit beyond; the last becomes 10000001 - 360000000 = -349999999.
    f.polygon(1, 1, 10000000, {{5000000, 1000000}, {10000000, 2000000}, {10000001, 3000000}});
    f.polygon(2, 2, 360000000, {{1, 1}});
    f.polygon(3, 3, 360000000, {{2, 2}});
    f.polygon(4, 4, 360000000, {{3, 3}, {4, 4}});
    f.polygon(5, 1, 360000000, {{350000000, -5}});
    f.write(path);
    auto map = tarn3d::load_coastline(path);
    ASSERT_EQ(map.size(), 5u);
    EXPECT_EQ(map[0].id, 1);
    EXPECT_EQ(map[0].n, 3);
    EXPECT_EQ(map[0].east, 10000000);
    EXPECT_EQ(map[0].south, -10000000);
    EXPECT_EQ(map[0].area, 1234);
    EXPECT_EQ(map[0].version, 7);
    EXPECT_EQ(map[0].greenwich, 1);
    // At the bound kept, beyond it moved by −360°.
    EXPECT_EQ(map[0].points,
              (std::vector<std::int32_t>{5000000, 1000000, 10000000, 2000000, -349999999, 3000000}));
    for (int level = 1; level <= 4; ++level)
        EXPECT_EQ(map[std::size_t(level - 1)].level, level);
    // A large longitude alone does not move a point: 350° is within this polygon's bound of 360°
    // and stays as it is.
    EXPECT_EQ(map[4].points[0], 350000000);
}

TEST_F(GlobeCoastline, ATrailingPartialHeaderEndsTheLoadQuietly) {
    polygon_file f;
    f.polygon(1, 1, 360000000, {{0, 0}, {1000000, 0}});
    f.polygon(2, 1, 360000000, {{0, 0}});
    // From no extra bytes, the ordinary end of a file, to 39, one short of a full header. Both
    // polygons read before must be kept.
    for (std::size_t extra : {0u, 20u, 39u}) {
        // Each round starts from a fresh copy, so the extra bytes do not add up to a full header.
        polygon_file g = f;
        g.bytes.append(extra, '\x7f');
        g.write(path);
        EXPECT_EQ(tarn3d::load_coastline(path).size(), 2u) << extra;
    }
}

// Negative counts and counts larger than the rest of the file must both be refused. At 8 bytes a
// point the largest one exceeds 32 bits, so a size computed in 32 bits would wrap.
TEST_F(GlobeCoastline, BadCountsEndTheLoadWithAnError) {
    struct {
        std::int32_t n;
        std::size_t points;
        const char* error;
    } cases[] = {
        {-1, 0, "bad point count -1 in polygon 9"},
        {-2147483647, 0, "bad point count -2147483647 in polygon 9"},
        {3, 2, "bad point count 3 in polygon 9"}, // points run past the end
        {2147483647, 1, "bad point count 2147483647 in polygon 9"},
    };
    for (const auto& c : cases) {
        polygon_file f;
        // A good polygon comes first: the error must name the bad one, and the load throws instead
        // of returning what it has read.
        f.polygon(1, 1, 360000000, {{0, 0}});
        std::vector<std::pair<std::int32_t, std::int32_t>> points(c.points, {1, 1});
        f.polygon(9, 1, 360000000, points, c.n);
        f.write(path);
        try {
            tarn3d::load_coastline(path);
            // Unlike FAIL, this does not leave the test, so the remaining cases still run.
            ADD_FAILURE() << c.n;
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), c.error);
        }
    }
}

TEST_F(GlobeCoastline, AMissingFileCannotBeOpened) {
    try {
        tarn3d::load_coastline(scratch.path() + "/none.b");
        FAIL();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "unable to open file");
    }
}

// Fixes the axes: 0, 0 lies on +z, north is +y and 90° east is -x. Both signs of longitude are
// tried, because a mirrored globe would pass with 0 and 180° alone.
TEST_F(GlobeCoastline, PointsLieOnTheGlobe) {
    struct {
        std::int32_t x, y;
        tarn3d::vec3 want;
    } cases[] = {
        {0, 0, {0, 0, 1}},        {90000000, 0, {-1, 0, 0}},  {-90000000, 0, {1, 0, 0}},
        {0, 90000000, {0, 1, 0}}, {180000000, 0, {0, 0, -1}},
    };
    for (const auto& c : cases) {
        tarn3d::vec3 p = tarn3d::coastline_point(c.x, c.y);
        // A tolerance is needed because the sine and cosine of a rounded angle do not come out as
        // exactly 0.
        EXPECT_NEAR(p.x, c.want.x, 1e-6f) << c.x << "," << c.y;
        EXPECT_NEAR(p.y, c.want.y, 1e-6f);
        EXPECT_NEAR(p.z, c.want.z, 1e-6f);
    }
}

} // namespace
