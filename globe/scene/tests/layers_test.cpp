// The main layer: culling, far-to-near order and the depth range fitted to what is drawn.
#include <tarn3d/layers.h>

#include <gtest/gtest.h>

#include <numbers>
#include <string>
#include <vector>

namespace {

struct fake_visual : tarn3d::visual {
    fake_visual(std::vector<std::string>* log, std::string name, float near, float far, bool shown = true)
        : log(log), name(std::move(name)), shown(shown) {
        near_depth = near;
        far_depth = far;
    }
    bool prepare(float, const tarn3d::view_state&) override { return shown; }
    void draw(tarn3d::device&, tarn3d::vec3, const tarn3d::view_state& v) override {
        log->push_back(name);
        projection = v.projection;
    }
    std::vector<std::string>* log;
    std::string name;
    bool shown;
    tarn3d::mat4 projection;
};

TEST(GlobeMainLayer, DrawsFarthestFirstWithTheDepthRangeFitted) {
    struct {
        std::vector<std::tuple<const char*, float, float, bool>> visuals;
        std::vector<std::string> order;
        float near, far;
    } cases[] = {
        {{{"planet", 4, 4.8f, true}, {"link", 3.75f, 6.25f, true}, {"icon", 3.9f, 4.1f, true}},
         {"link", "planet", "icon"},
         3.75f,
         6.25f},
        // Equal far depths keep their order; a culled visual is left out of the range.
        {{{"a", 2, 5, true}, {"b", 1, 5, true}, {"hidden", 0.1f, 50, false}}, {"a", "b"}, 1, 5},
        // A negative near depth (the camera inside) makes the near plane far / 1024.
        {{{"inside", -1, 8, true}}, {"inside"}, 8.0f / 1024, 8},
        {{}, {}, 0, 0},
    };
    for (const auto& c : cases) {
        std::vector<std::string> log;
        std::vector<std::unique_ptr<fake_visual>> owned;
        tarn3d::main_layer layer;
        layer.resize(800, 600);
        layer.set_view(tarn3d::look_at_lh({0, 0, -5}, {0, 0, 0}, {0, 1, 0}));
        for (auto [name, n, f, shown] : c.visuals) {
            owned.push_back(std::make_unique<fake_visual>(&log, name, n, f, shown));
            layer.add(owned.back().get());
        }
        tarn3d::device* none = nullptr;
        layer.draw(*none);
        EXPECT_EQ(log, c.order);
        if (c.order.empty())
            continue;
        tarn3d::mat4 p = owned.front()->projection;
        // The fitted projection maps the near depth to 0 and the far depth to 1.
        EXPECT_NEAR(tarn3d::transform_coord({0, 0, c.near}, p).z, 0, 1e-4f);
        EXPECT_NEAR(tarn3d::transform_coord({0, 0, c.far}, p).z, 1, 1e-4f);
        // The camera's own projection keeps its placeholder planes.
        EXPECT_FLOAT_EQ(layer.camera.projection.m[2][2], 2.0f);
    }
}

TEST(GlobeMainLayer, AnEmptyDepthRangeKeepsThePlanes) {
    for (auto [near, far] : {std::pair{2.0f, 2.0f}, {3.0f, 2.0f}, {-1.0f, -0.5f}}) {
        tarn3d::mat4 p = tarn3d::perspective_fov_lh(1, 1, 1, 2), before = p;
        tarn3d::fit_depth(p, near, far);
        EXPECT_EQ(p.m[2][2], before.m[2][2]) << near << "," << far;
        EXPECT_EQ(p.m[3][2], before.m[3][2]);
    }
}

TEST(GlobeStarLayer, ProjectionAndBand) {
    tarn3d::star_layer stars;
    stars.resize(800, 600);
    EXPECT_FLOAT_EQ(stars.projection.m[1][1] / stars.projection.m[0][0], 4.0f / 3.0f);
    EXPECT_NEAR(tarn3d::transform_coord({0, 0, 5000}, stars.projection).z, 0, 1e-5f);
    EXPECT_NEAR(tarn3d::transform_coord({0, 0, 12000}, stars.projection).z, 1, 1e-5f);
    // The band turns with the view but does not move with the eye.
    stars.set_view(tarn3d::look_at_lh({0, 0, -5}, {0, 0, 0}, {0, 1, 0}));
    EXPECT_NEAR(tarn3d::transform_coord({0, 0, 10000}, stars.view_projection).z,
                tarn3d::transform_coord({0, 0, 10000}, stars.projection).z, 1e-6f);
}

} // namespace
