// The scene drawn with Mesa's software renderer: the planet under a fixed clock, sites with rings, a link,
// the star band and the coastline, checked by pixel samples; the resources' failures and sharing.
#include "gl_fixture.h"

#include <tarn3d/coastline.h>
#include <tarn3d/entities.h>
#include <tarn3d/layers.h>
#include <tarn3d/scene_view.h>
#include <tarn3d/view_state.h>

#include <krx/testing/eventually.h>

#include <QCoreApplication>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QOpenGLFunctions_3_3_Core>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <numbers>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

constexpr float pi = std::numbers::pi_v<float>;
constexpr float degree = pi / 180;
// pixel_of scales by these, so a frame has to be drawn at this size for its samples to land where
// expected.
constexpr int width = 800, height = 600;

// A small four-sided pyramid standing on its base: 5 vertices, one drawn part after a colour-only one.
std::string pyramid() {
    // The first part has a colour but no faces. The base is 0.4 wide at z 0 and the tip is at z
    // 0.3, which gives the mesh test its centre and radius.
    return "version 0\nbegin icon\n"
           "begin part\ndiffuse 1 0 0\nspecular 0 0 0\nend part\n"
           "vertex -0.2 -0.2 0 0 0 1\nvertex 0.2 -0.2 0 0 0 1\nvertex 0.2 0.2 0 0 0 1\nvertex -0.2 0.2 0 0 0 "
           "1\n"
           "vertex 0 0 0.3 0 0 1\n"
           "begin part\ndiffuse 1 1 1\nface 0 1 4\nface 1 2 4\nface 2 3 4\nface 3 0 4\nface 0 3 2 1\nend "
           "part\n"
           "end icon\n";
}

// The pixel a world point lands on.
QPoint pixel_of(tarn3d::vec3 p, const tarn3d::mat4& view_projection) {
    tarn3d::vec3 ndc = tarn3d::transform_coord(p, view_projection);
    // Image rows run downwards while y in clip space runs upwards, hence 1 - y. The origin (0, 0)
    // lands on (400, 300). A point outside the view gives a pixel outside the image.
    return {int(std::floor((ndc.x + 1) / 2 * width)), int(std::floor((1 - ndc.y) / 2 * height))};
}

// Clamps before scaling, as an 8-bit colour buffer does, so a sum above 1 becomes 255. 0.5 rounds
// to 128.
QColor colour_of(float r, float g, float b) {
    auto c = [](float v) { return int(std::lround(std::clamp(v, 0.0f, 1.0f) * 255)); };
    return QColor(c(r), c(g), c(b));
}

// Supplies the data folder, the registry and the expected colours. Tests draw, then compare single
// pixels with what these helpers compute on the CPU.
class GlobeScene : public GlTest {
protected:
    void SetUp() override {
        GlTest::SetUp();
        std::filesystem::create_directories(scratch() + "/data");
        std::filesystem::create_directories(scratch() + "/images");
        write_file("data/KRX3D_ANTENNA", pyramid());
        registry = std::make_unique<tarn3d::resource_registry>(scratch() + "/data");
    }
    void TearDown() override {
        // The registry goes first, the reverse of the order in SetUp. Handles local to a test have
        // been released by then.
        registry.reset();
        GlTest::TearDown();
    }
    // Uniform images for the earth's three sets and the stars, used in place of the built-in ones.
    void uniform_images() {
        // All three sizes get the same colours, so a sample does not depend on the detail level or
        // on texture coordinates.
        for (const char* size : {"2048", "4096", "8192"}) {
            write_image(std::string("images/TEX_") + size + "_EARTH_DAY.png", day);
            write_image(std::string("images/TEX_") + size + "_EARTH_NIGHT.png", night);
            write_image(std::string("images/TEX_") + size + "_EARTH_SPEC.png", QColor(0, 0, 0));
        }
        write_image("images/TEX_STARS_2500.png", QColor(255, 255, 255));
        registry->set_image_folder(scratch() + "/images");
    }
    // The earth's colour at a point of the globe, as its effect computes it.
    QColor earth_colour(tarn3d::vec3 p, tarn3d::vec3 light, tarn3d::vec3 eye) const {
        using namespace tarn3d;
        vec3 l = normalize(light), n = normalize(p), e = normalize(eye - p);
        // Cubing the unlit share keeps the day image strong almost to the terminator. With the sun
        // at 60 degrees from the normal, dot is 0.5, lit is 0.5 and w is 0.875, so red is 40 *
        // 0.875 + 10 * 0.125 = 36.25 before the highlight. At dot 0 or below, only the night image
        // is left.
        float lit = 1 - std::clamp(dot(n, l), 0.0f, 1.0f);
        float w = 1 - lit * lit * lit;
        // Scaled by w, so the highlight fades out with the daylight and cannot appear on the night
        // side. Its peak is 0.1875.
        float spec = w * 0.25f * 0.75f * std::pow(std::clamp(dot(n, normalize(e + l)), 0.0f, 1.0f), 16.0f);
        auto channel = [&](int d, int ni) { return (d / 255.0f) * w + (ni / 255.0f) * (1 - w) + spec; };
        return colour_of(channel(day.red(), night.red()), channel(day.green(), night.green()),
                         channel(day.blue(), night.blue()));
    }

    // The link's colour at its ridge above a point of the globe.
    static QColor link_colour(tarn3d::vec3 p, float offset, tarn3d::vec3 light, tarn3d::vec3 eye) {
        using namespace tarn3d;
        // The eye direction is taken from the raised ridge, not from the globe's surface, while
        // the normal is that of the surface point below.
        vec3 n = normalize(p), e = normalize(eye - p * (1 + offset));
        // light is used as passed, without normalising as earth_colour does, so it must already
        // have unit length.
        float spec = std::pow(std::clamp(dot(n, normalize(e + light)), 0.0f, 1.0f), 4.0f);
        // The 0.2 keeps the link green on the night side, where the diffuse term is zero.
        float green = std::clamp(dot(light, n), 0.0f, 1.0f) + 0.2f;
        return colour_of(spec, spec + green, spec);
    }

    // The view's scene: star layer, main layer with the planet, two sites and the link between them.
    struct scene {
        explicit scene(tarn3d::resource_registry& r, float* symbol_size) {
            // Resources are only created here. The test calls restore_all afterwards, which gives
            // them their device objects.
            planet.set_up(r);
            stars.create(r);
            for (auto [lat, lon] : {std::pair{10 * degree, -25 * degree}, {10 * degree, 25 * degree}}) {
                auto site = std::make_unique<tarn3d::surface_entity>(r);
                site->latitude = lat;
                site->longitude = lon;
                site->ring_scale = 0.75f;
                // The address is stored, not the value, so a later change of the size reaches both
                // sites and the link. The float must outlive them.
                site->icon_size = symbol_size;
                sites.push_back(std::move(site));
            }
            // link_key takes longitude before latitude for both ends, the reverse of the pair
            // order used for the sites above.
            link = r.find_or_create<tarn3d::link_visual>(
                tarn3d::link_key(-25 * degree, 10 * degree, 25 * degree, 10 * degree));
            link->link_width = symbol_size;
            // The layer is handed plain addresses. The planet, the link and the sites stay owned
            // by this struct.
            main.add(&planet);
            main.add(link.get());
            for (auto& s : sites)
                main.add(s.get());
            main.resize(width, height);
            stars.resize(width, height);
            // The target lies half a radius above the globe's centre, so the globe sits low in the
            // picture and leaves room for the sky samples above it.
            view = tarn3d::look_at_lh(eye, {0, 0.5f, 0}, {0, 1, 0});
            main.set_view(view);
            stars.set_view(view);
        }
        void draw(tarn3d::device& dev) {
            auto& gl = dev.gl();
            gl.glClear(GL_DEPTH_BUFFER_BIT);
            stars.draw(dev);
            // Cleared again between the layers so that depth left by the stars cannot hide the
            // globe. The colour is kept, which leaves the stars as the background.
            gl.glClear(GL_DEPTH_BUFFER_BIT);
            main.draw(dev);
        }
        // Also passed to the colour helpers, whose highlights depend on it, so the view and the
        // expected colours use one eye.
        tarn3d::vec3 eye{0, 0, 3.5f};
        tarn3d::mat4 view;
        tarn3d::planet_visual planet;
        tarn3d::star_layer stars;
        tarn3d::main_layer main;
        hlmr::ref_ptr<tarn3d::link_visual> link;
        std::vector<std::unique_ptr<tarn3d::surface_entity>> sites;
    };

    std::unique_ptr<tarn3d::resource_registry> registry;
    // Used both to write the images and to compute the expected colours, so changing them here
    // keeps the two in step.
    QColor day{40, 60, 200}, night{10, 10, 60};
    // Shared by address with the scene. Changing it in a test resizes the symbols at their next
    // prepare.
    float symbol_size = 0.3f;
};

TEST_F(GlobeScene, PlanetSitesLinkAndStarsAtNoonAndMidnight) {
    uniform_images();
    scene s(*registry, &symbol_size);
    // The fourth component is 0, yet the samples below expect the full colour: the ring is drawn
    // opaque whatever it holds.
    s.sites[0]->set_ring_colour({1, 0, 0, 0});
    s.sites[1]->set_ring_colour({0, 1, 0, 0});
    ASSERT_NO_THROW(registry->restore_all(&dev()));

    struct {
        const char* file;
        tarn3d::utc_time clock;
    } frames[] = {{"noon.png", {2005, 3, 20, 12, 0, 0}}, {"midnight.png", {2005, 3, 20, 0, 0, 0}}};
    for (const auto& f : frames) {
        SCOPED_TRACE(f.file);
        // The clock enters the frame through the light alone. Near the equinox the noon sun stands
        // over longitude 0, the side facing the camera, and at midnight it is behind the globe.
        s.main.light_direction = tarn3d::sun_light_direction(f.clock);
        begin_frame(width, height);
        s.draw(dev());
        QImage image = end_frame();
        save(image, f.file);
        // Read after the draw, so the samples are projected with the matrix the frame was drawn
        // with.
        const tarn3d::mat4& vp = s.main.pass.view_projection;

        // The globe where nothing stands: lit at noon, the night image at midnight.
        for (auto [lat, lon] :
             {std::pair{0.0f, 0.0f}, {-5 * degree, -10 * degree}, {25 * degree, 12 * degree}}) {
            tarn3d::vec3 p = tarn3d::globe_point(lat, lon);
            QPoint at = pixel_of(p, vp);
            // The expected colour is that of an exact sphere while the drawn globe is made of
            // facets, so a small difference is allowed.
            EXPECT_TRUE(near_colour(image.pixel(at), earth_colour(p, s.main.light_direction, s.eye), 10))
                << lat << "," << lon << " at " << at.x() << "," << at.y();
        }
        // The rings in their colours, between their inner and outer radius, north and south of the site (the
        // link leaves it east or west).
        for (std::size_t i = 0; i < 2; ++i) {
            const tarn3d::surface_entity& site = *s.sites[i];
            for (tarn3d::vec3 local : {tarn3d::vec3{0, 0.75f, 0}, {0, -0.75f, 0}}) {
                // ring_world follows from the site's prepare step, so it has meaning only once the
                // site has been prepared. The local y axis points north, and 0.75 lies within the
                // ring's band.
                QPoint at = pixel_of(tarn3d::transform_coord(local, site.ring_world), vp);
                EXPECT_TRUE(near_colour(image.pixel(at), i == 0 ? QColor(255, 0, 0) : QColor(0, 255, 0)))
                    << "site " << i << " at " << at.x() << "," << at.y();
            }
        }
        // The link at the middle of its arc, at its ridge, lit as its effect computes it.
        tarn3d::vec3 top = tarn3d::normalize(tarn3d::globe_point(10 * degree, -25 * degree) +
                                             tarn3d::globe_point(10 * degree, 25 * degree));
        // The normalised sum of two unit vectors is the middle of their great circle. Both ends
        // are at latitude 10, but the middle is at about 11 degrees, since the arc bends towards
        // the pole. Scaling by 1 + offset lifts it to the ridge.
        QPoint at = pixel_of(top * (1 + s.link->offset()), vp);
        EXPECT_TRUE(near_colour(image.pixel(at),
                                link_colour(top, s.link->offset(), s.main.light_direction, s.eye), 30))
            << at.x() << "," << at.y();
        // Stars: white within the band beside the globe, black above the band.
        for (auto [direction, colour] : {std::pair{tarn3d::vec3{0.4f, 0.1f, -0.91f}, QColor(255, 255, 255)},
                                         {tarn3d::vec3{-0.4f, 0.1f, -0.91f}, QColor(255, 255, 255)},
                                         {tarn3d::vec3{0, 0.45f, -0.89f}, QColor(0, 0, 0)}}) {
            // The stars have their own projection, so the main layer's matrix would give the wrong
            // pixel. At a distance of 8000 the eye's 3.5 units from the origin no longer shift the
            // direction noticeably.
            QPoint at = pixel_of(direction * 8000, s.stars.view_projection);
            EXPECT_TRUE(near_colour(image.pixel(at), colour)) << at.x() << "," << at.y();
        }
    }
}

TEST_F(GlobeScene, WithTheBuiltInImagesAndTheGrid) {
    scene s(*registry, &symbol_size);
    s.sites[0]->set_ring_colour({1, 0, 0, 0});
    s.sites[1]->set_ring_colour({0.5f, 0.5f, 0.5f, 0});
    s.main.light_direction = tarn3d::sun_light_direction({2005, 6, 21, 10, 30, 0});
    ASSERT_NO_THROW(registry->restore_all(&dev()));
    begin_frame(width, height);
    s.draw(dev());
    QImage image = end_frame();
    save(image, "built_in.png"); // for a person to look at
    // The built-in images have no single known colour, so the check is only that the point facing
    // the camera is not black.
    EXPECT_FALSE(
        near_colour(image.pixel(pixel_of({0, 0, 1}, s.main.pass.view_projection)), QColor(0, 0, 0), 20));

    // The grid's grey lines cross the globe around the point facing the camera.
    s.planet.grid_shown = true;
    begin_frame(width, height);
    s.draw(dev());
    image = end_frame();
    save(image, "grid.png");
    int grey = 0;
    QPoint c = pixel_of({0, 0, 1}, s.main.pass.view_projection);
    for (int y = c.y() - 20; y <= c.y() + 20; ++y)
        for (int x = c.x() - 20; x <= c.x() + 20; ++x)
            grey += near_colour(image.pixel(x, y), QColor(128, 128, 128), 2) ? 1 : 0;
    // The window is 41 by 41 pixels. One unbroken line straight across it gives 41 grey pixels,
    // just above the limit.
    EXPECT_GT(grey, 40);
}

TEST_F(GlobeScene, CoastlineInYellowWhenSwitchedOn) {
    uniform_images();
    // A square around latitude 0, longitude 0, and a lake inside it that is not drawn.
    std::string bytes;
    // Writes the high byte first: 15000000 becomes 00 E4 E1 C0. The cast to unsigned makes a
    // negative coordinate shift as its plain bit pattern.
    auto be32 = [&](std::int32_t v) {
        for (int sh = 24; sh >= 0; sh -= 8)
            bytes += char((std::uint32_t(v) >> sh) & 0xff);
    };
    // Writes a header of ten integers and four zero bytes, 44 bytes in all, with the point count
    // second and the level third. The x and y pairs follow at 8 bytes each, so the count must
    // match the points.
    auto polygon = [&](std::int32_t level, std::vector<std::pair<std::int32_t, std::int32_t>> points) {
        be32(1);
        be32(std::int32_t(points.size()));
        be32(level);
        for (std::int32_t v : {0, 360000000, 0, 0, 0, 0})
            be32(v);
        bytes += std::string(4, '\0');
        for (auto [x, y] : points) {
            be32(x);
            be32(y);
        }
    };
    // Points a degree apart, as a shoreline's are close: the chords stay above the earth's facets.
    const std::int32_t d = 15000000, step = 1000000;
    std::vector<std::pair<std::int32_t, std::int32_t>> square;
    // Coordinates are in millionths of a degree, so d is 15 degrees. The first three sides stop
    // short of their last corner, which the next side supplies, giving 30 points each.
    for (std::int32_t t = -d; t < d; t += step)
        square.push_back({t, -d});
    for (std::int32_t t = -d; t < d; t += step)
        square.push_back({d, t});
    for (std::int32_t t = d; t > -d; t -= step)
        square.push_back({t, d});
    // This side includes its end, so the ring closes on its first point: 3 * 30 + 31 = 121 points.
    for (std::int32_t t = d; t >= -d; t -= step)
        square.push_back({-d, t});
    polygon(1, square);
    // The lake is a line straight through the centre, so if level 2 were drawn the last check
    // below would find yellow there.
    polygon(2, {{-d / 2, 0}, {d / 2, 0}});
    std::filesystem::create_directories(scratch() + "/coastline");
    write_file("coastline/gshhs_c.b", bytes);

    tarn3d::planet_visual planet;
    // Set before set_up, which is expected to have made coastline_ by the time it returns.
    planet.coastline_shown = true;
    planet.set_up(*registry);
    ASSERT_TRUE(planet.coastline_);
    // The name keeps its backslash although the file was written with a forward slash. Restore has
    // to find the file all the same, and error messages show this spelling.
    EXPECT_EQ(planet.coastline_->path(), "coastline\\gshhs_c.b");
    ASSERT_NO_THROW(registry->restore_all(&dev()));
    // One entry per polygon drawn: the square's 121 points and nothing for the lake.
    EXPECT_EQ(planet.coastline_->drawn(), (std::vector<int>{int(square.size())}));

    tarn3d::main_layer main;
    main.resize(width, height);
    main.set_view(tarn3d::look_at_lh({0, 0, 3}, {0, 0, 0}, {0, 1, 0}));
    // The light comes from the camera's side, so the coastline is seen against the blue day image,
    // far from yellow.
    main.light_direction = {0, 0, 1};
    main.add(&planet);
    begin_frame(width, height);
    main.draw(dev());
    QImage image = end_frame();
    save(image, "coastline.png");
    // Each side's middle is yellow within a pixel; the lake's middle is not.
    auto yellow_near = [&](tarn3d::vec3 p) {
        QPoint at = pixel_of(p, main.pass.view_projection);
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx)
                if (near_colour(image.pixel(at.x() + dx, at.y() + dy), QColor(255, 255, 0), 40))
                    return true;
        return false;
    };
    // x is longitude and y is latitude, so these are the middles of the south, east, north and
    // west sides. Each is a vertex of the square, because the steps pass through 0.
    for (auto [x, y] : {std::pair{0, -d}, {d, 0}, {0, d}, {-d, 0}})
        EXPECT_TRUE(yellow_near(tarn3d::coastline_point(x, y))) << x << "," << y;
    EXPECT_FALSE(yellow_near(tarn3d::coastline_point(0, 0)));
}

TEST_F(GlobeScene, RestoreFailuresNameTheResource) {
    struct {
        // The resources are put into held because the registry keeps no reference. One that nobody
        // holds would be gone before restore_all could fail on it.
        std::function<void(tarn3d::resource_registry&, std::vector<hlmr::ref_ptr<tarn3d::resource>>&)> take;
        std::string error;
    } cases[] = {
        {[](auto& r, auto& held) { held.push_back(r.template find_or_create<tarn3d::mesh>("absent.txt")); },
         "Restore of 'absent.txt' failed.\nThe system cannot find the file specified."},
        {[](auto& r, auto& held) { held.push_back(r.template find_or_create<tarn3d::mesh>("r:KRX3D_NONE")); },
         "Restore of 'r:KRX3D_NONE' failed.\nfailed to locate resource!"},
        {[](auto& r, auto& held) {
             // The planet dies with this lambda, so the resources it made are copied into held to
             // survive until the restore.
             auto p = std::make_unique<tarn3d::planet_visual>();
             p->coastline_shown = true;
             p->set_up(r);
             held.push_back(p->coastline_);
             held.push_back(p->earth_);
             held.push_back(p->grid_);
             held.push_back(p->lines_);
         },
         "Restore of 'coastline\\gshhs_c.b' failed.\nunable to open file"},
        {[](auto& r, auto& held) {
             held.push_back(r.template find_or_create<tarn3d::texture>("r:TEX_NONE"));
         },
         "Restore of 'r:TEX_NONE' failed.\nFile 'r:TEX_NONE' not found."},
    };
    for (const auto& c : cases) {
        // A fresh registry for each case, so an entry that failed cannot affect the next one. It
        // is declared before held, so the handles go first.
        tarn3d::resource_registry r(scratch() + "/data");
        std::vector<hlmr::ref_ptr<tarn3d::resource>> held;
        c.take(r, held);
        try {
            r.restore_all(&dev());
            ADD_FAILURE() << c.error;
        } catch (const std::runtime_error& e) {
            // The message is the registry's line with the resource's name, followed by the
            // resource's own error text.
            EXPECT_EQ(e.what(), c.error);
        }
    }
}

TEST_F(GlobeScene, MeshesFromTheDataFolderAndFiles) {
    write_file("model.txt", pyramid());
    // The extents are 4, 2 and 0.5. Divided by the largest they become 1, 0.5 and 0.125, and half
    // that box's diagonal is the 0.5625 expected below.
    write_file("data/KRX3D_NETWORK", "version 0\nbegin icon\nvertex -2 -1 0 0 0 1\nvertex 2 -1 0 0 0 1\n"
                                     "vertex 2 1 0.5 0 0 1\nbegin part\nface 0 1 2\nend part\nend icon\n");
    auto file = registry->find_or_create<tarn3d::mesh>("model.txt");
    auto network = registry->find_or_create<tarn3d::mesh>("nfr:KRX3D_NETWORK");
    ASSERT_NO_THROW(registry->restore_all(&dev()));
    EXPECT_EQ(file->vertex_count(), 5u);
    // The part without faces is not kept.
    EXPECT_EQ(file->parts().size(), 1u);
    // The centre is the middle of the bounding box, halfway between 0 and 0.3. The mean of the
    // five vertices would give 0.06.
    EXPECT_NEAR(file->center().z, 0.15f, 1e-6f);
    // The distance from the centre to a base corner: 0.2, 0.2 and 0.15 squared and summed make
    // 0.1025, a radius of about 0.32.
    EXPECT_NEAR(file->radius(), std::sqrt(0.08f + 0.0225f), 1e-5f);
    // Normalised: centred, the largest extent 1, z mirrored.
    EXPECT_NEAR(network->center().x, 0, 1e-6f);
    EXPECT_NEAR(network->radius(), 0.5625f, 1e-5f); // (0.5, 0.25, 0.0625) from the centre
    // The mesh effect binds its semantics.
    tarn3d::mesh::effect& e = *file->shader();
    EXPECT_TRUE(e.light_dir && e.diffuse && e.selected);
    // The model text gives a specular colour, but the mesh effect has no such parameter, so its
    // handle stays empty.
    EXPECT_FALSE(e.specular);
    EXPECT_TRUE(e.bound(tarn3d::effect_ex::world) && e.bound(tarn3d::effect_ex::world_view_projection));
    // One effect for every mesh.
    EXPECT_EQ(file->shader().get(), network->shader().get());
}

TEST_F(GlobeScene, SitesFollowTheSymbolSizeAndShowTheirRingOnceColoured) {
    uniform_images();
    scene s(*registry, &symbol_size);
    ASSERT_NO_THROW(registry->restore_all(&dev()));
    tarn3d::surface_entity& site = *s.sites[0];
    // Every icon shares one mesh and one ring.
    EXPECT_EQ(site.mesh_.get(), s.sites[1]->mesh_.get());
    EXPECT_EQ(site.ring_.get(), s.sites[1]->ring_.get());
    // One reference from each of the two sites; the registry adds none.
    EXPECT_EQ(site.mesh_->count(), 2);
    EXPECT_FALSE(site.ring_shown);

    begin_frame(width, height);
    s.draw(dev());
    QImage before = end_frame();
    // The ring's placement is computed even while the ring is hidden, so the spot where it would
    // be can be sampled.
    tarn3d::vec3 ring_point = tarn3d::transform_coord({0.75f, 0, 0}, site.ring_world);
    QPoint at = pixel_of(ring_point, s.main.pass.view_projection);
    EXPECT_FALSE(near_colour(before.pixel(at), QColor(255, 0, 0), 60)); // no ring before its colour

    float scale = site.scale;
    symbol_size *= 2;
    // prepare reads the size through the pointer again. Without this call the site would keep its
    // old scale until the next frame.
    site.prepare(0, s.main.pass);
    EXPECT_FLOAT_EQ(site.scale, 2 * scale);
    // The length of the transformed x axis is the ring's scale: 0.75 * 0.6 = 0.45.
    EXPECT_NEAR(tarn3d::length(tarn3d::transform_normal({1, 0, 0}, site.ring_world)), 0.75f * symbol_size,
                1e-6f);
    // Without a size to follow, the site falls back to a scale of 1.
    site.icon_size = nullptr;
    site.prepare(0, s.main.pass);
    EXPECT_FLOAT_EQ(site.scale, 1);
}

TEST_F(GlobeScene, EarthDetailLevels) {
    uniform_images();
    auto earth = registry->find_or_create<tarn3d::old_earth>("6");
    ASSERT_NO_THROW(registry->restore_all(&dev()));
    EXPECT_EQ(earth->commands().size(), 40u);
    // This handle keeps the low day image in the registry after the earth has let go of it, which
    // explains the extra entry counted below.
    auto low_day = earth->day();
    EXPECT_EQ(low_day->source(), "TEX_2048_EARTH_DAY");
    // Counted with the low set loaded, as the baseline for the later sizes.
    std::size_t entries = registry->size();
    earth->set_detail(0); // the current level: nothing changes
    EXPECT_EQ(earth->day().get(), low_day.get());
    earth->set_detail(2);
    EXPECT_EQ(earth->day()->source(), "TEX_8192_EARTH_DAY");
    EXPECT_NE(earth->day()->get(), 0u); // restored at once
    // The new set replaced the old; the low day image is still held here.
    EXPECT_EQ(registry->size(), entries + 1);
    // Dropping the last handle removes the old image's entry, so only the new set is left.
    low_day = nullptr;
    EXPECT_EQ(registry->size(), entries);
    earth->set_detail(0);
    EXPECT_EQ(earth->day()->source(), "TEX_2048_EARTH_DAY");
    EXPECT_EQ(registry->size(), entries);
    // Restored again with no invalidate between: the commands must be rebuilt, not appended, or
    // there would be 80.
    earth->restore(&dev());
    EXPECT_EQ(earth->commands().size(), 40u);
}

TEST_F(GlobeScene, LinkKeysAndGeometry) {
    try {
        // The name has one coordinate pair and no slash. The constructor raises, and no entry must
        // remain for the name.
        registry->find_or_create<tarn3d::link_visual>("0.1,0.2");
        FAIL();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "invalid format for link_visual!");
    }
    EXPECT_EQ(registry->size(), 0u);
    // The key is text with six decimals: 47 degrees is 0.8203047 radians, written as 0.820305.
    // Links whose ends agree to that precision share one object.
    auto link = registry->find_or_create<tarn3d::link_visual>(tarn3d::link_key(0, 0, 47 * degree, 0));
    auto same = registry->find_or_create<tarn3d::link_visual>("0.000000,0.000000/0.820305,0.000000");
    EXPECT_EQ(link.get(), same.get());
    ASSERT_NO_THROW(registry->restore_all(&dev()));
    EXPECT_EQ(link->vertex_count(), 30);
    EXPECT_EQ(link->triangle_count(), 36);
    // The offset used while no width has been given.
    EXPECT_FLOAT_EQ(link->offset(), 0.25f);
    float size = 0.08f;
    link->link_width = &size;
    // The offset is worked out from the pointed-to width when asked for, so it changes without a
    // restore: 0.08 gives 0.01.
    EXPECT_FLOAT_EQ(link->offset(), 0.01f);
    auto ring = registry->find_or_create<tarn3d::ring>("ring");
    EXPECT_EQ(ring->primitive_count(), 64);
    EXPECT_TRUE(ring->shader()->diffuse);
}

} // namespace

namespace {

// The widget: its context is the device; resources come with it and go before it.
TEST_F(GlobeScene, ViewRestoresWithItsContextAndDropsResourcesBeforeItGoes) {
    uniform_images();
    // The view has a registry of its own, so the image folder must be set on that one; the
    // fixture's is not used for drawing here.
    auto view = std::make_unique<tarn3d::scene_view>(scratch() + "/data");
    view->registry().set_image_folder(scratch() + "/images");
    tarn3d::star_layer stars;
    tarn3d::main_layer main;
    tarn3d::planet_visual planet;
    planet.set_up(view->registry());
    main.add(&planet);
    main.set_view(tarn3d::look_at_lh({0, 0, 3}, {0, 0, 0}, {0, 1, 0}));
    main.light_direction = {0, 0, 1};
    stars.set_view(main.camera.view);
    // Layers are passed by address and stay owned by the test. They must exist until the view is
    // gone, which the reset below ensures.
    view->add_layer(&stars);
    view->add_layer(&main);
    // An extra handle, so the texture object can still be asked for its name after the view has
    // been destroyed.
    auto day = planet.earth_->day();
    EXPECT_EQ(day->get(), 0u);
    view->resize(width, height);
    view->show();
    // The context is made and painted from the event loop, so events must be processed inside the
    // wait or restored() would never turn true.
    ASSERT_TRUE(krx::testing::eventually([&] {
        QCoreApplication::processEvents();
        return view->restored();
    })) << view->last_error();
    EXPECT_NE(day->get(), 0u);
    // This format carries no alpha, which is why the alpha check below reads the framebuffer
    // directly.
    QImage image = view->grabFramebuffer().convertToFormat(QImage::Format_RGB32);
    // The view's picture is opaque where the earth is, whose effect writes alpha 0: the window blends the
    // picture by it (a grab does not show it).
    view->makeCurrent();
    unsigned char centre[4] = {};
    view->context()->functions()->glReadPixels(width / 2, height / 2, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE,
                                               centre);
    view->doneCurrent();
    EXPECT_EQ(int(centre[3]), 255);
    save(image, "view.png");
    EXPECT_EQ(view->last_error(), "");
    EXPECT_TRUE(near_colour(image.pixel(width / 2, height / 2),
                            earth_colour({0, 0, 1}, main.light_direction, {0, 0, 3}), 10));
    EXPECT_TRUE(near_colour(image.pixel(5, height / 2), QColor(255, 255, 255))); // the band beside the globe
    view.reset();
    // The context went: the textures were dropped with it.
    EXPECT_EQ(day->get(), 0u);
    // The planet lets go of its earth only now, after the registry, so this release must work on
    // detached resources.
    planet.earth_ = nullptr;
}

} // namespace

namespace {

// A resource that counts its restores.
struct counted_resource final : tarn3d::resource {
    using resource::resource;
    // Counts rebuilds of the registry: one restore_all adds one.
    int restores = 0;
    void invalidate(tarn3d::device*) override {}
    void restore(tarn3d::device*) override { ++restores; }
};

// A layer whose draw raises while failures remain.
struct failing_layer final : tarn3d::layer {
    // The number of coming draws that raise. It counts down by itself, after which drawing
    // succeeds again.
    int failures = 0;
    int draws = 0;
    void create(tarn3d::resource_registry&) override {}
    void resize(int, int) override {}
    void draw(tarn3d::device&) override {
        // Counted before the throw, so a test waiting for a frame also sees the ones that fail.
        ++draws;
        if (failures > 0) {
            --failures;
            throw std::runtime_error("draw failed");
        }
    }
};

// A frame that raises is told once, however often it repeats, and the frame after it rebuilds the
// resources and draws again.
TEST_F(GlobeScene, ViewTellsAFailedFrameOnceAndRebuildsAtTheNext) {
    uniform_images();
    auto view = std::make_unique<tarn3d::scene_view>(scratch() + "/data");
    view->registry().set_image_folder(scratch() + "/images");
    tarn3d::main_layer main;
    tarn3d::planet_visual planet;
    planet.set_up(view->registry());
    main.add(&planet);
    main.set_view(tarn3d::look_at_lh({0, 0, 3}, {0, 0, 0}, {0, 1, 0}));
    failing_layer failing;
    view->add_layer(&main);
    view->add_layer(&failing);
    // Held here, since the registry alone would not keep it alive to be counted.
    auto counted = view->registry().find_or_create<counted_resource>("counted");
    std::vector<std::string> told;
    // The callback refers to told, so the view has to be destroyed while told still exists.
    view->painting_failed = [&](const std::string& text) { told.push_back(text); };
    view->resize(width, height);
    view->show();
    ASSERT_TRUE(krx::testing::eventually([&] {
        QCoreApplication::processEvents();
        // Waits for a draw as well as the restore, so the first good frame is over before failures
        // are set.
        return view->restored() && failing.draws > 0;
    })) << view->last_error();
    EXPECT_EQ(counted->restores, 1);
    EXPECT_TRUE(told.empty());

    // Three failing frames: one word.
    failing.failures = 3;
    for (int frame = 0; frame < 3; ++frame) {
        // Waits for one frame at a time, because Qt may merge several update() calls into a single
        // paint and the failures would then not be used up.
        const int before = failing.draws;
        view->update();
        ASSERT_TRUE(krx::testing::eventually([&] {
            QCoreApplication::processEvents();
            return failing.draws > before;
        }));
    }
    ASSERT_EQ(told, std::vector<std::string>{"draw failed"});
    EXPECT_EQ(view->last_error(), "draw failed");
    // Each frame after a failed one rebuilt the resources before it drew.
    EXPECT_EQ(counted->restores, 3);
    const int before = failing.draws;
    view->update();
    ASSERT_TRUE(krx::testing::eventually([&] {
        QCoreApplication::processEvents();
        return failing.draws > before;
    }));
    EXPECT_TRUE(view->restored());
    // The third failure makes this frame rebuild too, and this time the draw succeeds.
    EXPECT_EQ(counted->restores, 4);
    EXPECT_NE(planet.earth_->day()->get(), 0u);
    EXPECT_EQ(failing.failures, 0);
    // A failure after a good frame is told again.
    failing.failures = 1;
    const int again = failing.draws;
    view->update();
    ASSERT_TRUE(krx::testing::eventually([&] {
        QCoreApplication::processEvents();
        return failing.draws > again;
    }));
    // The text is the same as before, so it is the good frame in between that lets it be told
    // again.
    EXPECT_EQ(told.size(), 2u);
    // Released while the view's registry still exists; the planet's earth is released after it.
    counted = nullptr;
    view.reset();
    planet.earth_ = nullptr;
}

} // namespace
