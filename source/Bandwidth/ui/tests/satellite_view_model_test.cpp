// The satellite view's model without a display: sorted lists and identities, the extent, the shown range
// and its guards, layout, hit tests on rectangles and trapezoids, zoom, pan, hover, event sequences, the
// stored state against short, foreign and hostile streams, and the tip texts.
#include "info_tip_layout.h"
#include "satellite_scene.h"
#include "satellite_view_model.h"

#include <panekit/testing/plugin_kit.h>

#include <Bandwidth/bandwidth.h>
#include <Bandwidth/bandwidth_shared.h>
#include <krx/com/ptr.h>
#include <win/atlcom.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <deque>
#include <limits>
#include <string>
#include <vector>

namespace {

namespace view = bandwidth_console::view;
using krx::com::com_ptr;
using namespace satellite_view_testing;

// Taken off the height of 416, it puts the plot's bottom at 400. The expected y values and the hit
// tests in the label strip (y 405 and 410) depend on that sum.
constexpr double label_height = 16;

// 800 x 416 pixels: the plot from y 2 to 400, so a level of v hundredths lies at 400 - 398 v / 1600.
void size(view::model& m) {
    // A model that has been given a size but no range keeps scale 1 and offset 0, so a pixel's x
    // equals its frequency and 0 to 800 is visible. Several tests below use this to write
    // frequencies directly.
    m.resize(800, 416, label_height);
}

// Builds the stored form by hand: the base in bytes 0 to 7, the top in bytes 8 to 15. Tests
// compare it with what save() returns and feed it, whole or cut, to load().
std::array<std::byte, 16> stream(std::int64_t base, std::int64_t top) {
    std::array<std::byte, 16> bytes{};
    std::memcpy(bytes.data(), &base, 8); // the build is little-endian, as the stream is
    std::memcpy(bytes.data() + 8, &top, 8);
    return bytes;
}

// The scale must be finite as well as positive, since infinity also passes "> 0". The offset may
// be zero or negative, so it is checked for being finite and nothing more.
bool sane(const view::model& m) {
    return std::isfinite(m.x_scale()) && m.x_scale() > 0 && std::isfinite(m.x_offset());
}

// A pool goes to the transponder added last, so both pools here belong to t_second. Their centres
// are 150 and 30, in the reverse of the expected order, which makes the sort visible.
TEST(satellite_view_model, lists_are_sorted_by_centre_with_equal_centres_in_arrival_order) {
    scene s;
    IUnknown* t_high = s.transponder(300, 500);
    IUnknown* t_first = s.transponder(0, 200);   // centre 100
    IUnknown* t_second = s.transponder(50, 150); // centre 100, after the first
    s.pool(120, 180);
    IUnknown* p_low = s.pool(20, 40);
    IUnknown* c_b = s.carrier(1000, 10, 500, 500, 500);
    IUnknown* c_a = s.carrier(-5, 10, 500, 500, 500);
    IUnknown* c_c = s.carrier(1000, 20, 500, 500, 500);
    view::model m;
    // Taken after the last addition to the scene: the state points into the scene's vectors, and a
    // later transponder, pool, slot or carrier could move their storage and leave those pointers
    // dangling.
    SATELLITESTATE state = s.state();
    m.build(state);

    // A reference to the model's own list, so the size of 4 checked after the late addition is
    // read through it without fetching the list again.
    const auto& ts = m.satellite()->transponders;
    ASSERT_EQ(ts.size(), 3u);
    EXPECT_EQ(ts[0]->identity.get(), t_first);
    EXPECT_EQ(ts[1]->identity.get(), t_second);
    EXPECT_EQ(ts[2]->identity.get(), t_high);
    ASSERT_EQ(ts[1]->pools.size(), 2u);
    EXPECT_EQ(ts[1]->pools[0]->identity.get(), p_low);
    const auto& cs = m.satellite()->carriers;
    ASSERT_EQ(cs.size(), 3u);
    EXPECT_EQ(cs[0]->identity.get(), c_a);
    EXPECT_EQ(cs[1]->identity.get(), c_b);
    EXPECT_EQ(cs[2]->identity.get(), c_c);

    // A created transponder of an equal centre goes after those there; one already shown is not added.
    TRANSPONDERSTATE again = s.transponders[1];
    // The record carries the object of t_first, which the model already shows. The refusal rests
    // on the object's identity, so an event that repeats an item from the first build adds no
    // second one.
    EXPECT_FALSE(m.add_transponder(again));
    TRANSPONDERSTATE late{};
    late.Object = s.fresh();
    late.Data.RANGE = {90, 110};
    // The range 90 to 110 has centre 100, equal to that of t_first and t_second, so the new item
    // goes behind both and before t_high with centre 400, at index 2.
    EXPECT_TRUE(m.add_transponder(late));
    ASSERT_EQ(ts.size(), 4u);
    EXPECT_EQ(ts[2]->identity.get(), late.Object);
    // The counts run satellite, transponders, pools, slots, carriers. The refused duplicate is not
    // among the 4 transponders.
    EXPECT_EQ((m.counts()), (std::array<std::size_t, 5>{1, 4, 2, 0, 3}));

    // Any interface of an object finds its item; a changed item keeps its place.
    auto* other_face = static_cast<IModulatorSite*>(static_cast<thing*>(static_cast<IKrxAllocator*>(c_a)));
    // other_face has a different address from c_a, because each interface base has its own place
    // in the object. Comparing the raw pointers would miss the item; both have to be reduced to
    // one COM identity first.
    EXPECT_EQ(m.find_carrier(other_face), cs[0]);
    // The centre moves from -5 to 5000, yet the item stays first, ahead of the two at 1000. After
    // a change the list may therefore be out of centre order, and code that searches it must not
    // count on sorting.
    EXPECT_TRUE(m.change_carrier(other_face, CARRIERDATA{5000, 10, 1, 2, 3}));
    EXPECT_EQ(cs[0]->identity.get(), c_a);
    EXPECT_EQ(cs[0]->center, 5000);
}

// Pools, slots and carriers count with their lower edge for both ends of the extent, so their
// upper edges never raise the highest value in these rows. A carrier's lower edge is its centre
// less half its bandwidth.
TEST(satellite_view_model, the_extent_takes_transponder_ranges_and_the_lower_edges_of_the_rest) {
    struct row {
        const char* what;
        std::function<void(scene&)> fill;
        std::int64_t lowest;
        std::int64_t highest;
    };
    // With no items the lowest stays at the largest 64-bit value and the highest at 0. Lowest
    // above highest is thus the mark of a satellite without extent, and code that subtracts the
    // two must test for it first.
    const row rows[] = {
        {"nothing", [](scene&) {}, std::numeric_limits<std::int64_t>::max(), 0},
        {"a transponder", [](scene& s) { s.transponder(100, 900); }, 100, 900},
        {"a carrier gives only its lower edge", [](scene& s) { s.carrier(1000, 200, 0, 0, 0); }, 900, 900},
        {"a pool beyond its transponder raises the highest by its base",
         [](scene& s) {
             // The pool raises the highest from 900 to 2000, its base, and not to its top of 3000.
             // The slot at 50 lowers the lowest although it lies outside both its pool and its
             // transponder: nothing is clipped to a parent.
             s.transponder(100, 900);
             s.pool(2000, 3000);
             s.slot(50, 60);
         },
         50, 2000},
        {"carriers on both sides",
         [](scene& s) {
             // The carriers' lower edges are 0 - 50 = -50 and 5000 - 50 = 4950. The first shows
             // that the extent may be negative, the second that it ends short of the carrier's
             // upper edge at 5050.
             s.transponder(100, 900);
             s.carrier(0, 100, 0, 0, 0);
             s.carrier(5000, 100, 0, 0, 0);
         },
         -50, 4950},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        scene s;
        r.fill(s);
        view::model m;
        SATELLITESTATE state = s.state();
        m.build(state);
        EXPECT_EQ(m.satellite()->lowest, r.lowest);
        EXPECT_EQ(m.satellite()->highest, r.highest);
    }
}

// Each row starts from a fresh model of scale 1 and offset 0, so the refused range must leave
// exactly that view, 0 to 800, behind.
TEST(satellite_view_model, a_shown_range_never_yields_a_broken_scale) {
    struct row {
        const char* what;
        std::function<void(view::model&)> act;
        std::int64_t left;
        std::int64_t right;
    };
    // The margin is the span divided by 40: 36000000 / 40 = 900000 on each side, giving 999100000
    // to 1036900000. A span of 0 would give a scale of 0, so it is widened by 500000 each way
    // instead.
    const row rows[] = {
        {"a margin of a fortieth on each side",
         [](view::model& m) { m.show_range(1000000000, 1036000000, true); }, 999100000, 1036900000},
        {"no margin", [](view::model& m) { m.show_range(1000, 9000, false); }, 1000, 9000},
        {"a reversed range is refused", [](view::model& m) { EXPECT_FALSE(m.show_range(9000, 1000, false)); },
         0, 800},
        {"a span of 0 widens around its point", [](view::model& m) { m.show_range(5000000, 5000000, false); },
         4500000, 5500000},
        {"a satellite without extent shows the default range", [](view::model& m) { m.show_extent(); },
         view::default_range.base - (view::default_range.top - view::default_range.base) / 40,
         view::default_range.top + (view::default_range.top - view::default_range.base) / 40},
        {"the whole 64-bit span",
         [](view::model& m) {
             // This span does not fit a signed 64-bit integer, and a margin would push both ends
             // past the type's limits. The expected range is therefore the limits themselves,
             // although a margin was asked for.
             m.show_range(std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::max(),
                          true);
         },
         std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::max()},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        scene s;
        view::model m;
        SATELLITESTATE state = s.state();
        m.build(state);
        size(m);
        r.act(m);
        EXPECT_TRUE(sane(m));
        const view::frequency_range shown = m.visible_range();
        // The tolerance grows with the value, since the visible range comes back through floating
        // point; the fixed 2 is there for ends at or near 0, where the relative part vanishes.
        EXPECT_NEAR(static_cast<double>(shown.base), static_cast<double>(r.left),
                    1e-6 * std::abs(double(r.left)) + 2);
        EXPECT_NEAR(static_cast<double>(shown.top), static_cast<double>(r.right),
                    1e-6 * std::abs(double(r.right)) + 2);
    }
}

// A range asked for before the window has a width is remembered with its margin and turned into
// scale and offset by the first resize with a width. Dropping it would open the window on the
// wrong range.
TEST(satellite_view_model, a_range_asked_for_at_width_zero_waits_for_a_width) {
    scene s;
    s.transponder(1000000000, 1036000000);
    view::model m;
    SATELLITESTATE state = s.state();
    m.build(state);
    m.resize(0, 300, label_height);
    m.show_extent();
    // With a width of 0 there is nothing to divide the span by, so the scale and offset keep their
    // starting values and stay usable.
    EXPECT_EQ(m.x_scale(), 1.0);
    EXPECT_EQ(m.x_offset(), 0.0);
    // While the range waits, visible_range() answers with it, margin included, and not with what
    // the scale and offset would give.
    EXPECT_EQ(m.visible_range(), (view::frequency_range{999100000, 1036900000}));
    // No key is down here: keys_held is also the answer when there is no width to zoom in. A zoom
    // would have altered a scale that the waiting range is about to replace.
    EXPECT_EQ(m.wheel(-120, 0, 0), view::wheel_result::keys_held);
    m.resize(800, 416, label_height);
    EXPECT_DOUBLE_EQ(m.visible_left(), 999100000);
    EXPECT_DOUBLE_EQ(m.visible_right(), 1036900000);
}

// The heights encode the kind of item: a pool reaches level 1200, y 101.5, and a slot level 1000,
// y 151.25, whatever their data. Only carriers take their heights from their levels.
TEST(satellite_view_model, layout_places_items_on_the_frequency_and_level_axes) {
    scene s;
    s.transponder(1000, 2000);
    s.pool(1100, 1500);
    s.slot(1200, 1300);
    s.carrier(3000, 600, 50, 800, 1600); // minimum raised to 1 dB
    view::model m;
    SATELLITESTATE state = s.state();
    m.build(state);
    size(m);
    auto y = [](double v) { return 400 - 398 * v / 1600; };
    EXPECT_DOUBLE_EQ(m.plot_bottom(), 400);
    const auto* t = m.satellite()->transponders[0];
    // The transponder begins at y 0, above the plot's own top at 2, so the two rows over the plot
    // still belong to it in hit tests.
    EXPECT_EQ((std::array{t->bounds.x, t->bounds.y, t->bounds.width, t->bounds.height}),
              (std::array<double, 4>{1000, 0, 1000, 400}));
    const auto* p = t->pools[0];
    EXPECT_EQ((std::array{p->bounds.x, p->bounds.y, p->bounds.width, p->bounds.height}),
              (std::array<double, 4>{1100, y(1200), 400, 400 - y(1200)}));
    const auto* sl = p->slot_items[0];
    EXPECT_EQ((std::array{sl->bounds.x, sl->bounds.y, sl->bounds.width}),
              (std::array<double, 3>{1200, y(1000), 100}));
    const auto* c = m.satellite()->carriers[0];
    // The carrier's minimum of 50 is placed as 100, y 375.125, so that its mark stays off the
    // bottom line. The raising concerns the layout; the tips show the stored level.
    EXPECT_DOUBLE_EQ(c->y_min, y(100));
    EXPECT_DOUBLE_EQ(c->y_avg, y(800));
    EXPECT_DOUBLE_EQ(c->y_max, y(1600));
    EXPECT_EQ((std::array{c->bounds.x, c->bounds.y, c->bounds.width}),
              (std::array<double, 3>{2700, y(1600), 600}));
    // The outline starts at the lower right and runs round to the lower left. Its top lies at the
    // average level, not the maximum, and is narrower by 100 on each side, a sixth of the
    // bandwidth of 600.
    const std::array<view::point, 4> outline{{{3300, 400}, {3200, y(800)}, {2800, y(800)}, {2700, 400}}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_DOUBLE_EQ(c->outline[i].x, outline[i].x) << i;
        EXPECT_DOUBLE_EQ(c->outline[i].y, outline[i].y) << i;
    }
    const auto* sat = m.satellite();
    // The satellite's rectangle follows its extent: from 1000 to the carrier's lower edge at 2700,
    // so 1700 wide. The carrier itself reaches to 3300, past the rectangle.
    EXPECT_EQ((std::array{sat->bounds.x, sat->bounds.y, sat->bounds.width}),
              (std::array<double, 3>{1000, 2, 1700}));
}

TEST(satellite_view_model, hit_tests_find_the_deepest_object_and_respect_the_trapezoid) {
    scene s;
    IUnknown* t = s.transponder(1000, 2000);
    IUnknown* p = s.pool(1100, 1500);
    IUnknown* sl = s.slot(1200, 1300);
    IUnknown* overlapping = s.carrier(1800, 600, 500, 800, 1600); // 1500..2100, over the transponder's edge
    IUnknown* t2 = s.transponder(2000, 2500);                     // touches the first
    view::model m;
    SATELLITESTATE state = s.state();
    m.build(state);
    // No range is shown because hit_test() takes a frequency and a y in pixels; the rows do not
    // depend on the scale.
    size(m);
    auto y = [](double v) { return 400 - 398 * v / 1600; };
    IUnknown* sat = unknown(s.satellite);
    IUnknown* none = nullptr;
    struct row {
        const char* what;
        view::point at;
        IUnknown* object;
    };
    // Rectangles include their left edge and exclude their right, so touching transponders never
    // both claim 2000. A carrier wins over a transponder, but only inside its outline: at 2099 the
    // right slope lies at y 398.01, so y 399 is inside, while the point at 2095 near the top is
    // within the rectangle alone and falls through to t2.
    const row rows[] = {
        {"a slot inside a pool", {1250, 390}, sl},
        {"a slot's left edge is in it", {1200, y(1000)}, sl},
        {"a slot's right edge is not", {1300, 390}, p},
        {"the pool above the slot's top", {1250, y(1000) - 1}, p},
        {"the transponder above the pool", {1250, y(1200) - 1}, t},
        {"the transponder's top row", {1001, 0}, t},
        {"where the carrier overlaps the transponder", {1800, 300}, overlapping},
        {"the carrier's outline at its centre", {1800, y(800) + 1}, overlapping},
        {"between the carrier's maximum and average", {1800, y(1200)}, t},
        {"above the carrier's left slope near its foot", {1510, 300}, t},
        {"inside the rectangle's upper right corner", {2095, y(1600) + 2}, t2},
        {"just inside the right foot", {2099, 399}, overlapping},
        {"the touching transponder's base belongs to it", {2000, 0}, t2},
        {"the first transponder's top is outside it", {1999.5, 0}, t},
        {"the touching transponder away from the carrier", {2300, 50}, t2},
        {"the plot outside every object is the satellite", {100, 200}, sat},
        {"the plot's bottom row is still the satellite", {100, 400}, sat},
        {"the label strip outside the satellite is nothing", {100, 405}, none},
        {"the label strip over the satellite's extent", {1700, 1.5}, t},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        const view::hit h = m.hit_test(r.at);
        EXPECT_EQ(h.identity.get(), r.object);
    }
    // A hit carries the whole chain of parents as well as the deepest item, so a caller can act on
    // the pool or transponder around a slot without searching again.
    const view::hit in_slot = m.hit_test({1250, 390});
    EXPECT_EQ(in_slot.satellite, m.satellite());
    EXPECT_EQ(in_slot.transponder->identity.get(), t);
    EXPECT_EQ(in_slot.pool->identity.get(), p);
    EXPECT_EQ(in_slot.deepest, in_slot.slot);
    // Over the bare satellite there is no deepest item, although the identity is set. Code must
    // therefore not take a null deepest for a miss.
    EXPECT_EQ(m.hit_test({100, 200}).deepest, nullptr);
}

// The corners are in the order the layout writes them, with y growing downwards. At y 10 the edges
// stand at x 9 and 51, so 2 and 58 are outside though within the bounding rectangle.
TEST(satellite_view_model, an_outline_contains_what_its_edges_enclose) {
    const std::array<view::point, 4> trapezoid{{{60, 100}, {50, 0}, {10, 0}, {0, 100}}};
    struct row {
        view::point at;
        bool inside;
    };
    // Points lying exactly on an edge or a corner count as outside, as {30, 100} and {10, 0} show.
    const row rows[] = {
        {{30, 50}, true},  {{30, 1}, true},    {{1, 99}, true},    {{59, 99}, true},  {{2, 10}, false},
        {{58, 10}, false}, {{30, -1}, false},  {{30, 101}, false}, {{-1, 50}, false}, {{10, 0}, false},
        {{0, 100}, false}, {{30, 100}, false}, {{31, 50}, true},
    };
    for (const row& r : rows)
        EXPECT_EQ(view::outline_contains(trapezoid, r.at), r.inside) << r.at.x << "," << r.at.y;
    // An outline whose points all coincide encloses nothing, not even that point.
    EXPECT_FALSE(view::outline_contains({}, {0, 0}));
}

TEST(satellite_view_model, the_wheel_zooms_around_the_mouse_and_keys_stop_it) {
    struct row {
        int delta;
        unsigned keys;
        view::wheel_result result;
        double factor;
    };
    // A negative delta narrows the visible span to 0.8 of itself and a positive one widens it by
    // 1.25, the inverse, so one step each way cancels out. A delta of 0 goes with the negative
    // ones. Bit 0x0008 alone gives rotation_text, but bit 0x0004 takes precedence when both are
    // set.
    const row rows[] = {
        {-120, 0, view::wheel_result::zoomed, 0.8},
        {120, 0, view::wheel_result::zoomed, 1.25},
        {0, 0, view::wheel_result::zoomed, 0.8},
        {-120, 0x0004, view::wheel_result::keys_held, 1},
        {-120, 0x0008, view::wheel_result::rotation_text, 1},
        {-120, 0x000C, view::wheel_result::keys_held, 1},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.delta);
        SCOPED_TRACE(r.keys);
        view::model m;
        scene s;
        SATELLITESTATE state = s.state();
        m.build(state);
        size(m);
        m.show_range(1000000, 1800000, false);
        // At 1000 Hz a pixel, pixel 200 is 1200000. After a zoom by 0.8 the scale is 800, so the
        // left edge has to move to 1200000 - 200 * 800 = 1040000 to keep that frequency in place.
        const double under = m.to_view(200, 10).x;
        EXPECT_EQ(m.wheel(r.delta, r.keys, 200), r.result);
        EXPECT_DOUBLE_EQ(m.visible_right() - m.visible_left(), 800000 * r.factor);
        EXPECT_NEAR(m.to_view(200, 10).x, under, 1e-6);
    }

    // Zooming stops short of a scale of zero or infinity.
    view::model m;
    // The model has had no build() here: sizing, showing a range and zooming need no satellite.
    size(m);
    m.show_range(0, 800, false);
    // Unlimited, 2000 steps of 0.8 would divide the scale by about 10^194, and the 4000 steps of
    // 1.25 below multiply by about 10^387, more than a double can hold. The limits have to be
    // applied at every step, not once at the end.
    for (int i = 0; i < 2000; ++i)
        m.wheel(-120, 0, 400);
    EXPECT_GE(m.x_scale(), view::min_scale);
    for (int i = 0; i < 4000; ++i)
        m.wheel(120, 0, 400);
    EXPECT_LE(m.x_scale(), view::max_scale);
    EXPECT_TRUE(sane(m));
}

// The press at pixel 100 grabs frequency 1000. Each move sets the left edge to 1000 less 10 times
// the mouse's x, so at 150 it is -500; working from the grabbed frequency keeps errors from adding
// up over many moves.
TEST(satellite_view_model, the_middle_button_pans_keeping_the_grabbed_frequency_under_the_mouse) {
    view::model m;
    size(m);
    m.show_range(0, 8000, false); // 10 Hz a pixel
    EXPECT_TRUE(m.press(view::button::middle, 100, 50));
    EXPECT_FALSE(m.press(view::button::left, 100, 50)); // another drag is in progress
    EXPECT_EQ(m.drag_mode(), 3);
    m.move(150, 80);
    EXPECT_DOUBLE_EQ(m.to_view(150, 0).x, 1000);
    EXPECT_DOUBLE_EQ(m.visible_left(), -500);
    m.move(120, 10);
    EXPECT_DOUBLE_EQ(m.to_view(120, 0).x, 1000);
    // Releasing a button that did not start the drag returns no hit and leaves the drag running;
    // mode 3 stands for the middle button, 2 for the right and 0 for none.
    EXPECT_FALSE(m.release(view::button::left, 0, 0).has_value());
    EXPECT_EQ(m.drag_mode(), 3);
    // The release pans to its own position before ending the drag: no move to 90 came before it,
    // yet 1000 is under pixel 90 afterwards.
    m.release(view::button::middle, 90, 0);
    EXPECT_DOUBLE_EQ(m.to_view(90, 0).x, 1000);
    EXPECT_EQ(m.drag_mode(), 0);
    EXPECT_EQ(m.anchor_frequency(), 1000);
}

TEST(satellite_view_model, the_right_button_gives_the_hit_for_the_menu_and_double_clicks_zoom) {
    scene s;
    IUnknown* t = s.transponder(1000000000, 1036000000);
    s.pool(1010000000, 1020000000);
    IUnknown* c = s.carrier(1030000000, 2000000, 500, 600, 700);
    view::model m;
    SATELLITESTATE state = s.state();
    m.build(state);
    size(m);
    m.show_extent();
    const double x_t = m.to_pixel(1005000000);
    m.press(view::button::right, x_t, 100);
    EXPECT_EQ(m.drag_mode(), 2);
    // The hit is worked out at the release and returned for the caller's menu. 1005000000 lies
    // outside the pool, which begins at 1010000000, so it is the transponder.
    std::optional<view::hit> h = m.release(view::button::right, x_t, 100);
    ASSERT_TRUE(h.has_value());
    EXPECT_EQ(h->identity.get(), t);
    // The anchor is the frequency under the mouse cut to a whole number, not rounded.
    EXPECT_EQ(m.anchor_frequency(), static_cast<std::int64_t>(m.to_view(x_t, 0).x));

    struct row {
        const char* what;
        double frequency;
        double y;
        view::frequency_range shown;
    };
    // Each item is shown with its fortieth of margin: the carrier spans 1029000000 to 1031000000
    // and 2000000 / 40 = 50000. The label strip shows the satellite's extent, which here equals
    // the transponder's range, hence the same numbers.
    const row rows[] = {
        {"a carrier", 1030000000, 390, {1028950000, 1031050000}},
        {"a pool", 1015000000, 390, {1009750000, 1020250000}},
        {"a transponder", 1005000000, 10, {999100000, 1036900000}},
        {"the label strip", 1015000000, 410, {999100000, 1036900000}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        m.show_range(0, 100, false);
        m.show_range(1000000000, 1040000000, false);
        m.double_click(view::button::left, m.to_pixel(r.frequency), r.y);
        EXPECT_EQ(m.visible_range().base, r.shown.base);
        EXPECT_NEAR(double(m.visible_range().top), double(r.shown.top), 1);
    }
    // "Zoom To" by identity, through another interface of the object.
    auto* face = static_cast<IModulatorSite*>(static_cast<thing*>(static_cast<IKrxAllocator*>(c)));
    EXPECT_TRUE(m.zoom_to(face));
    EXPECT_EQ(m.visible_range().base, 1028950000);
    // An object the model does not hold is refused, and the view stays on the carrier.
    EXPECT_FALSE(m.zoom_to(s.fresh()));
    EXPECT_EQ(m.visible_range().base, 1028950000);
}

TEST(satellite_view_model, hover_sets_the_timer_on_a_new_object_and_hides_over_nothing) {
    scene s;
    IUnknown* c = s.carrier(4000, 1000, 500, 800, 1200);
    view::model m;
    SATELLITESTATE state = s.state();
    m.build(state);
    size(m);
    m.show_range(0, 8000, false); // 10 Hz a pixel
    struct step {
        double px;
        double py;
        view::hover_action action;
        IUnknown* hovered;
    };
    IUnknown* sat = unknown(s.satellite);
    // The timer is set when the object under the mouse changes, not on each move, so moving within
    // the carrier does not restart it. The label strip clears the record, which is why coming back
    // to the same carrier sets the timer anew.
    const step steps[] = {
        {400, 390, view::hover_action::set_timer, c},   {401, 385, view::hover_action::none, c},
        {100, 200, view::hover_action::set_timer, sat}, {100, 410, view::hover_action::hide, nullptr},
        {400, 390, view::hover_action::set_timer, c},
    };
    for (const step& st : steps) {
        EXPECT_EQ(m.move(st.px, st.py), st.action) << st.px;
        EXPECT_EQ(m.hover().identity.get(), st.hovered) << st.px;
    }
    // Moves without a button also update the anchor: pixel 400 at 10 Hz each is 4000.
    EXPECT_EQ(m.anchor_frequency(), 4000);
    EXPECT_TRUE(m.hover_elapsed());
    // The carrier goes: the hover record lets go of it, and a later timer shows nothing.
    EXPECT_TRUE(m.remove_carrier(c));
    EXPECT_FALSE(m.hover().any());
    EXPECT_FALSE(m.hover_elapsed());
}

TEST(satellite_view_model, the_items_under_a_destroyed_transponder_or_pool_go_with_it) {
    scene s;
    IUnknown* t = s.transponder(1000, 2000);
    IUnknown* p1 = s.pool(1100, 1500);
    IUnknown* sl1 = s.slot(1200, 1300);
    IUnknown* p2 = s.pool(1600, 1900);
    IUnknown* sl2 = s.slot(1700, 1800);
    IUnknown* other = s.transponder(3000, 4000);
    view::model m;
    SATELLITESTATE state = s.state();
    m.build(state);
    size(m);
    EXPECT_EQ((m.counts()), (std::array<std::size_t, 5>{1, 2, 2, 2, 0}));

    EXPECT_TRUE(m.remove_pool(p2));
    EXPECT_EQ(m.find_slot(sl2), nullptr);
    SLOTSTATE late{};
    late.Object = s.fresh();
    late.Data.RANGE = {1650, 1660};
    // A late event may name a pool that is already gone. It is refused by the lookup, and nothing
    // of the slot is kept, so the same record can be added under another pool below.
    EXPECT_FALSE(m.add_slot(p2, late));
    EXPECT_FALSE(m.remove_slot(sl2));

    m.move(m.to_pixel(1250), 390); // hovering the slot under the transponder
    ASSERT_NE(m.hover().slot, nullptr);
    // The hovered slot is two levels below the transponder being removed. The hover record holds
    // pointers to the items of its chain, so the removal has to clear it for them not to dangle.
    EXPECT_TRUE(m.remove_transponder(t));
    EXPECT_FALSE(m.hover().any());
    EXPECT_EQ((m.counts()), (std::array<std::size_t, 5>{1, 1, 0, 0, 0}));
    EXPECT_FALSE(m.change_pool(p1, POOLDATA{{0, 1}}));
    EXPECT_FALSE(m.remove_slot(sl1));
    EXPECT_FALSE(m.add_slot(p1, late));
    POOLSTATE pool{};
    pool.Object = s.fresh();
    EXPECT_FALSE(m.add_pool(t, pool));
    // Under a live transponder the same records are accepted, which shows that the refusals above
    // came from the missing parent and not from the records.
    EXPECT_TRUE(m.add_pool(other, pool));
    EXPECT_TRUE(m.add_slot(pool.Object, late));
    EXPECT_EQ((m.counts()), (std::array<std::size_t, 5>{1, 1, 1, 1, 0}));
    // An object of another satellite changes nothing.
    EXPECT_FALSE(m.change_carrier(s.fresh(), CARRIERDATA{}));
    EXPECT_FALSE(m.change_transponder(s.fresh(), TRANSPONDERDATA{}));
    EXPECT_FALSE(m.remove_carrier(s.fresh()));
}

TEST(satellite_view_model, an_event_sequence_keeps_the_model_in_step) {
    scene s;
    view::model m;
    SATELLITESTATE state = s.state();
    m.build(state);
    size(m);
    TRANSPONDERSTATE t{};
    t.Object = s.fresh();
    std::u16string name = u"new";
    t.Data = {name.data(), {1000, 2000}, 0, 0};
    ASSERT_TRUE(m.add_transponder(t));
    EXPECT_EQ(m.satellite()->lowest, 1000);
    TRANSPONDERDATA moved{nullptr, {500, 2500}, 0, 0};
    ASSERT_TRUE(m.change_transponder(t.Object, moved));
    // A null name is stored as an empty string, replacing the earlier "new", so readers of the
    // name need no null check.
    EXPECT_EQ(m.find_transponder(t.Object)->name, u"");
    EXPECT_EQ(m.satellite()->lowest, 500);
    CARRIERSTATE c{};
    c.Object = s.fresh();
    c.Data = {3000, 400, 100, 200, 300};
    ASSERT_TRUE(m.add_carrier(c));
    EXPECT_FALSE(m.add_carrier(c));
    // The carrier spans 2800 to 3200, and its lower edge passes the transponder's top of 2500.
    EXPECT_EQ(m.satellite()->highest, 2800);
    ASSERT_TRUE(m.change_carrier(c.Object, CARRIERDATA{4000, 400, 100, 200, 1600}));
    EXPECT_EQ(m.satellite()->highest, 3800);
    EXPECT_DOUBLE_EQ(m.find_carrier(c.Object)->bounds.y, 2);
    ASSERT_TRUE(m.remove_carrier(c.Object));
    // The extent shrinks back to 2500 when the carrier goes. It has to be worked out again from
    // the items left; merely widening it on each event would leave it at 3800.
    EXPECT_EQ(m.satellite()->highest, 2500);
    ASSERT_TRUE(m.remove_transponder(t.Object));
    // The last item's removal brings back the inverted extent of an empty satellite, and
    // show_extent() below must cope with it as it does for one built empty.
    EXPECT_GT(m.satellite()->lowest, m.satellite()->highest);
    m.show_extent();
    EXPECT_TRUE(sane(m));
}

TEST(satellite_view_model, the_stored_state_is_16_bytes_and_a_broken_stream_keeps_the_range) {
    view::model m;
    size(m);
    m.show_range(1000000, 1800000, false);
    const auto saved = m.save();
    EXPECT_EQ(saved, stream(1000000, 1800000));

    struct row {
        const char* what;
        std::vector<std::byte> bytes;
        view::load_result result;
        view::frequency_range shown;
    };
    auto bytes_of = [](std::int64_t a, std::int64_t b) {
        auto s = stream(a, b);
        return std::vector<std::byte>(s.begin(), s.end());
    };
    // The pair 5 and 10 would be a valid range, so the length alone causes the refusal. At 10
    // bytes the base is complete and the top is not; neither may be taken over.
    auto cut = [&](std::size_t n) {
        auto b = bytes_of(5, 10);
        b.resize(n);
        return b;
    };
    constexpr auto lo = std::numeric_limits<std::int64_t>::min();
    constexpr auto hi = std::numeric_limits<std::int64_t>::max();
    // A short stream gives incomplete, a full one whose top is not above its base gives refused,
    // and both keep the current range. Bytes after the sixteenth are ignored, here four of 0x7F.
    const row rows[] = {
        {"empty", {}, view::load_result::incomplete, {1000000, 1800000}},
        {"10 bytes", cut(10), view::load_result::incomplete, {1000000, 1800000}},
        {"15 bytes", cut(15), view::load_result::incomplete, {1000000, 1800000}},
        {"top below base", bytes_of(2000, 1000), view::load_result::refused, {1000000, 1800000}},
        {"top equal to base", bytes_of(2000, 2000), view::load_result::refused, {1000000, 1800000}},
        {"a 20-byte stream of the other view uses its first 16",
         [&] {
             auto b = bytes_of(0, 8000);
             b.resize(20, std::byte{0x7F});
             return b;
         }(),
         view::load_result::shown,
         {0, 8000}},
        {"the whole 64-bit range", bytes_of(lo, hi), view::load_result::shown, {lo, hi}},
        {"a range narrower than a pixel", bytes_of(7, 8), view::load_result::shown, {7, 8}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        // Sets a known range before each row; without it a refused stream would be judged against
        // whatever the row before had loaded.
        m.show_range(1000000, 1800000, false);
        EXPECT_EQ(m.load(r.bytes), r.result);
        EXPECT_TRUE(sane(m));
        EXPECT_NEAR(double(m.visible_range().base), double(r.shown.base),
                    1e-9 * std::abs(double(r.shown.base)));
        EXPECT_NEAR(double(m.visible_range().top), double(r.shown.top),
                    1e-9 * std::abs(double(r.shown.top)) + 1);
    }

    // Loaded before the window has a width, the range waits and is shown exactly, without margin.
    view::model early;
    const auto s = stream(1000, 9000);
    EXPECT_EQ(early.load(s), view::load_result::shown);
    // Saving while the range still waits returns it unchanged, so closing a window that never got
    // a width does not lose the stored range.
    EXPECT_EQ(early.save(), s);
    size(early);
    EXPECT_DOUBLE_EQ(early.visible_left(), 1000);
    EXPECT_DOUBLE_EQ(early.visible_right(), 9000);
}

TEST(satellite_view_model, tips_name_carriers_slots_and_pools_within_their_buffers) {
    auto allocator = make_thing();
    scene s;
    s.transponder(1000000000, 1036000000);
    IUnknown* p = s.pool(1010000000, 1020000000);
    IUnknown* named = s.slot(1011000000, 1012000000, allocator.get());
    IUnknown* unnamed = s.slot(1013000000, 1015000000, allocator.get());
    IUnknown* c = s.carrier(1030000000, 2000000, -20, 450, 1275);
    view::model m;
    SATELLITESTATE state = s.state();
    m.build(state);
    size(m);
    m.show_extent();

    std::u16string name = u"modem 7";
    // The namer reads name by reference, so each row can change the answer without a new callback.
    // An empty name becomes no value, which the tip shows as "unknown".
    view::allocator_namer namer = [&](IKrxAllocator* a) -> std::optional<std::u16string> {
        EXPECT_EQ(a, allocator.get());
        if (name.empty())
            return std::nullopt;
        return name;
    };
    auto tip = [&](IUnknown* object) {
        view::hit h;
        h.identity = object;
        h.carrier = m.find_carrier(object);
        h.slot = m.find_slot(object);
        // A slot's hit has its pool filled in too, as a real one would, so tip_for() must look at
        // the slot before the pool or it would describe the pool.
        h.pool = h.slot ? h.slot->parent : m.find_pool(object);
        return view::model::tip_for(h, namer);
    };
    struct row {
        IUnknown* object;
        std::u16string unnamed_as;
        std::u16string title;
        std::u16string body;
    };
    // Levels are hundredths of a dB: 1275 reads 12.75 and -20 reads -0.2, with trailing zeros
    // dropped. The number in a title is the centre, (1011 + 1012) / 2 = 1011.5 MHz for the first
    // slot. The pool has 10 MHz less slots of 1 and 2 MHz, so 7 available.
    const row rows[] = {
        {c, u"modem 7", u"carrier@1.03GHz",
         u"Bandwidth:\t2MHz\nMax-EbN0:\t12.75dB\nAvg-EbN0:\t4.5dB\nMin-EbN0:\t-0.2dB\n"},
        {named, u"modem 7", u"slot@1.0115GHz", u"Bandwidth:\t1MHz\nAllocator:\tmodem 7\n"},
        {unnamed, u"", u"slot@1.014GHz", u"Bandwidth:\t2MHz\nAllocator:\tunknown\n"},
        {p, u"modem 7", u"pool@1.015GHz", u"Bandwidth:\t10MHz\nAvailable:\t7MHz\n"},
    };
    for (const row& r : rows) {
        name = r.unnamed_as;
        const auto text = tip(r.object);
        ASSERT_TRUE(text.has_value());
        EXPECT_EQ(text->title, r.title);
        EXPECT_EQ(text->body, r.body);
    }
    view::hit transponder = m.hit_test({1001000000, 10});
    ASSERT_NE(transponder.transponder, nullptr);
    // Transponders have no tip, and neither has a hit on nothing; callers have to handle the
    // missing value.
    EXPECT_FALSE(view::model::tip_for(transponder, namer).has_value());
    EXPECT_FALSE(view::model::tip_for(view::hit{}, namer).has_value());

    // A long name is cut to the body's buffer, never past it, and a pair of surrogates is not split.
    name = std::u16string(300, u'x');
    auto cut = tip(named);
    EXPECT_EQ(cut->body.size(), view::body_capacity);
    EXPECT_EQ(cut->body.substr(0, 25), u"Bandwidth:\t1MHz\nAllocator");
    // The text before the name takes 27 units, so 231 letters end at 258 and the last character
    // needs units 259 and 260. The cut would fall between its two halves; both are dropped and the
    // body ends one unit short of its capacity.
    name = std::u16string(231, u'x') + u"\U0001F600";
    cut = tip(named);
    EXPECT_EQ(cut->body.size(), view::body_capacity - 1);
}

} // namespace

namespace {

TEST(info_tip_layout, the_tip_goes_below_or_above_and_left_or_right_within_the_work_area) {
    namespace view = bandwidth_console::view;
    // Title 50 x 20, body 120 x 60: the tip 126 x 90, its tab 56 x 20, q = 5.
    const view::tip_measure measure{50, 20, 120, 60};
    const view::screen_rect work{0, 0, 800, 600};
    struct row {
        const char* what;
        view::screen_rect object;
        view::screen_rect window;
        bool above;
        bool right;
        double title_x, title_y, body_x, body_y;
    };
    // The tip starts at the object's bottom edge if its 90 pixels fit: 510 + 90 = 600 still does,
    // 580 + 90 does not and it moves to 540 - 90 = 450. Likewise 750 + 126 passes 800, so its
    // right edge meets the object's at 790. The last object is first clipped to {0, 100, 30, 600},
    // which puts the tip at x 0.
    const row rows[] = {
        {"below and left", {100, 100, 200, 150}, {100, 150, 226, 240}, false, false, 5, 0, 5, 25},
        {"near the bottom: above, the title under the body",
         {100, 540, 200, 580},
         {100, 450, 226, 540},
         true,
         false,
         5,
         65,
         5,
         5},
        {"just fits below", {100, 400, 200, 510}, {100, 510, 226, 600}, false, false, 5, 0, 5, 25},
        {"near the right edge: right-aligned",
         {750, 100, 790, 150},
         {664, 150, 790, 240},
         false,
         true,
         75,
         0,
         5,
         25},
        {"both", {750, 540, 790, 580}, {664, 450, 790, 540}, true, true, 75, 65, 5, 5},
        {"an object beyond the work area is clipped first",
         {-50, 100, 30, 700},
         {0, 10, 126, 100},
         true,
         false,
         5,
         65,
         5,
         5},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        const view::tip_layout l = view::place_tip(measure, r.object, work);
        EXPECT_EQ(l.window, r.window);
        EXPECT_EQ(l.above, r.above);
        EXPECT_EQ(l.right_aligned, r.right);
        // Right-aligned, the title starts at 126 - 56 + 5 = 75. Above the object the tab is at the
        // tip's lower end, so the title is at 90 - 20 - 5 = 65 and the body moves up to 5.
        EXPECT_EQ((std::array{l.title_x, l.title_y, l.body_x, l.body_y}),
                  (std::array{r.title_x, r.title_y, r.body_x, r.body_y}));
        EXPECT_EQ(l.tab_width, 56);
        EXPECT_EQ(l.tab_height, 20);
        EXPECT_FALSE(l.whole_width_tab);
    }
    // A title as wide as the tip: the tab takes the whole width.
    EXPECT_TRUE(view::place_tip({110, 20, 100, 60}, {0, 0, 10, 10}, work).whole_width_tab);
}

} // namespace
