/*
 * Feeds sites, links and alarm counts to a network_content and compares what it holds with what
 * its listener is told, then checks the network menu, the loading text and the batched reader. The
 * content fixture gives the model a counting number source, a trace collector and a recorder, and
 * uses the addresses of its own ints as identities. Events are compared as short text lines, so
 * their order is tested along with their content. A second listener, refusing, throws on demand to
 * show what the model keeps after a failure.
 */
#include "tarnglobe/network_content.h"
#include "tarnglobe/user_layer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using tarnglobe::colour;
using tarnglobe::identity;
using tarnglobe::network_content;

const colour red{1, 0, 0, 0}, green{0, 1, 0, 0}, grey{0.5f, 0.5f, 0.5f, 0};

// Writes down what the scene is told, one line an event, with the objects' names.
struct recorder : tarnglobe::content_listener {
    std::map<identity, std::string> names;
    std::vector<std::string> lines;
    void site_added(identity id, const tarnglobe::shown_site&) override {
        // Looking up an identity that has no entry inserts an empty name, so an event for an
        // unexpected object shows up as a line without a name.
        lines.push_back("+site " + names[id]);
    }
    void site_moved(identity id, const tarnglobe::shown_site&) override {
        lines.push_back("move " + names[id]);
    }
    void site_coloured(identity id, const tarnglobe::shown_site& s) override {
        // Whatever is neither red nor green is written as grey.
        lines.push_back("colour " + names[id] +
                        (s.ring == red     ? " red"
                         : s.ring == green ? " green"
                                           : " grey"));
    }
    void site_removed(identity id) override { lines.push_back("-site " + names[id]); }
    void link_added(identity id, const tarnglobe::shown_link&) override {
        lines.push_back("+link " + names[id]);
    }
    void link_removed(identity id) override { lines.push_back("-link " + names[id]); }
};

// Three sites a, b, c (identities are the addresses of ints) and links ab, bc.
struct content : ::testing::Test {
    int a = 0, b = 0, c = 0, ab = 0, bc = 0, other = 0;
    std::vector<std::string> traces;
    int draws = 0;
    // The numbers handed out are 0, 1000, 2000 and so on, and draws tells afterwards how many the
    // model asked for.
    network_content model{[this] { return draws++ * 1000; },
                          [this](const std::string& t) { traces.push_back(t); }};
    recorder heard;

    void SetUp() override {
        heard.names = {{&a, "a"}, {&b, "b"}, {&c, "c"}, {&ab, "ab"}, {&bc, "bc"}, {&other, "other"}};
        model.listener = &heard;
    }
    bool add(int& site, long alarm = 0, std::int32_t lat = 0, std::int32_t lon = 0) {
        const std::string name = heard.names[&site];
        const auto p = tarnglobe::encode_position(lat, lon, 0);
        return model.add_site(&site, &name, p.data(), p.size(), alarm);
    }
};

TEST_F(content, SitesTakeTheirPositionAndAlarmColour) {
    // Only the sign of the count matters: zero is green, above zero red, below zero grey.
    const struct {
        long alarm;
        colour want;
    } rows[] = {{0, green}, {2, red}, {-1, grey}};
    int sites[3];
    for (int i = 0; i < 3; ++i) {
        const std::string name = "s" + std::to_string(i);
        // Positions go in as micro-degrees, 10'000'000 being 10 degrees north, and are kept in
        // radians, which is why the checks below convert back.
        const auto p = tarnglobe::encode_position(10'000'000, -20'000'000, 0);
        ASSERT_TRUE(model.add_site(&sites[i], &name, p.data(), p.size(), rows[i].alarm));
        const auto* s = model.site(&sites[i]);
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->ring, rows[i].want) << rows[i].alarm;
        EXPECT_EQ(s->name, name);
        EXPECT_NEAR(s->position.latitude * 180 / 3.14159265, 10, 1e-4);
        EXPECT_NEAR(s->position.longitude * 180 / 3.14159265, -20, 1e-4);
    }
    // Each value decoded, so no place had to be made up.
    EXPECT_EQ(draws, 0);
}

TEST_F(content, BadSitesNeverStopTheLoad) {
    const std::string name = "x";
    const std::uint8_t short_value[8] = {};
    int nameless = 0, unplaced = 0, odd = 0;
    // A missing name and a null identity are each reason enough to refuse a site; a missing
    // position is not.
    EXPECT_FALSE(model.add_site(&nameless, nullptr, nullptr, 0, 0));
    EXPECT_FALSE(model.add_site(nullptr, &name, nullptr, 0, 0));
    EXPECT_EQ(model.site(&nameless), nullptr);
    // Without a position, or one of another size: a made-up place within the globe's ranges.
    EXPECT_TRUE(model.add_site(&unplaced, &name, nullptr, 0, 0));
    EXPECT_TRUE(model.add_site(&odd, &name, short_value, sizeof short_value, 0));
    // A made-up place takes three draws, so two sites take six.
    EXPECT_EQ(draws, 6);
    for (identity id : {identity(&unplaced), identity(&odd)}) {
        const auto& p = model.site(id)->position;
        EXPECT_LE(std::fabs(p.latitude), 3.14159265f / 2 + 1e-6f);
        EXPECT_LE(std::fabs(p.longitude), 3.14159265f + 1e-6f);
    }
    EXPECT_EQ(model.site_count(), 2u);
}

TEST_F(content, LinksNeedBothEndsShown) {
    ASSERT_TRUE(add(a));
    ASSERT_TRUE(add(b));
    // The rows run in order against one model: the second is refused only because the first has
    // already added ab.
    const struct {
        identity link, first, second;
        bool added;
    } rows[] = {
        {&ab, &a, &b, true},      {&ab, &a, &b, false}, // already shown
        {&bc, &b, &c, false},                           // c is not on the globe
        {&bc, &other, &a, false},                       // a site of another network
        {nullptr, &a, &b, false},
    };
    for (const auto& r : rows)
        EXPECT_EQ(model.add_link(r.link, r.first, r.second), r.added);
    EXPECT_EQ(model.link_count(), 1u);
    // Four rows are refused but only two of them leave a trace.
    ASSERT_EQ(traces.size(), 2u);
    EXPECT_NE(traces[0].find("left out"), std::string::npos);
    // The load goes on after a skipped link.
    ASSERT_TRUE(add(c));
    EXPECT_TRUE(model.add_link(&bc, &b, &c));
    EXPECT_EQ(model.link_count(), 2u);
}

TEST_F(content, EventsFollowTheService) {
    ASSERT_TRUE(add(a, 0));
    ASSERT_TRUE(add(b, -1));
    ASSERT_TRUE(add(c, 0));
    ASSERT_TRUE(model.add_link(&ab, &a, &b));
    ASSERT_TRUE(model.add_link(&bc, &b, &c));
    // Drops the lines from the setup, so that the list below holds only what follows.
    heard.lines.clear();

    model.set_alarm_count(&a, 2);
    const auto moved = tarnglobe::encode_position(45'000'000, 90'000'000, 0);
    model.move_site(&c, moved.data(), moved.size());
    model.move_site(&c, moved.data(), 16); // another size: nothing
    model.move_site(&other, moved.data(), moved.size());
    model.set_alarm_count(&other, 5);
    EXPECT_TRUE(model.remove_site(&b)); // its links go first
    EXPECT_FALSE(model.remove_site(&b));
    // Removing b took ab with it, so there is nothing left to remove.
    EXPECT_FALSE(model.remove_link(&ab));
    // The value of 16 bytes, the calls for a site never added and the repeated removals leave no
    // line at all.
    const std::vector<std::string> want = {"colour a red", "move c", "-link ab", "-link bc", "-site b"};
    EXPECT_EQ(heard.lines, want);
    EXPECT_NEAR(model.site(&c)->position.latitude, 3.14159265f / 4, 1e-6);
    EXPECT_EQ(model.link_count(), 0u);
}

TEST_F(content, ClearRemovesLinksBeforeSites) {
    ASSERT_TRUE(add(a));
    ASSERT_TRUE(add(b));
    ASSERT_TRUE(model.add_link(&ab, &a, &b));
    heard.lines.clear();
    model.clear();
    // One link and two sites. The order of the two sites is left open; only the link has to come
    // first.
    ASSERT_EQ(heard.lines.size(), 3u);
    EXPECT_EQ(heard.lines[0], "-link ab");
    EXPECT_EQ(model.site_count(), 0u);
    EXPECT_EQ(model.link_count(), 0u);
    // Reloading adds everything again.
    ASSERT_TRUE(add(a));
    EXPECT_EQ(model.site_count(), 1u);
}

TEST(NetworkMenu, ButtonsPerNetwork) {
    // The column's y is -32 for each listed name, so three names give -96 and none give 0. A
    // negative position counts from the layer's right or bottom edge.
    const struct {
        std::vector<std::string> names;
        int current;
        int selected; // id, 0: none
        float y;      // the column's position
    } rows[] = {
        {{"west", "east", "north"}, -1, 0, -96},
        {{"west", "east", "north"}, 1, 1001, -96},
        {{"west"}, 0, 1000, -32},
        {{}, -1, 0, 0},
        {{"west"}, 4, 0, -32}, // a current network no longer listed
    };
    for (const auto& r : rows) {
        tarnglobe::user_layer layer;
        auto& menu = layer.add_menu();
        menu.add_button(7); // an old list is replaced
        tarnglobe::fill_network_menu(menu, r.names, r.current);
        ASSERT_EQ(menu.size(), r.names.size());
        int selected = 0;
        for (std::size_t i = 0; i < menu.size(); ++i) {
            // An id is 1000 plus the index in the list, so current network 1 selects button 1001.
            // An index of -1 or one past the list selects nothing.
            EXPECT_EQ(menu.button_at(i).id, 1000 + int(i));
            EXPECT_EQ(menu.button_at(i).caption, r.names[i]);
            if (menu.button_at(i).flags & tarnglobe::user_button::selected)
                selected = menu.button_at(i).id;
        }
        EXPECT_EQ(selected, r.selected);
        EXPECT_FLOAT_EQ(menu.x, -128);
        EXPECT_FLOAT_EQ(menu.y, r.y);
    }
}

TEST(NetworkMenu, LoadingStatus) {
    EXPECT_EQ(tarnglobe::loading_status(0), "Loading network: 0 sites");
    EXPECT_EQ(tarnglobe::loading_status(1500), "Loading network: 1500 sites");
}

TEST(Enumerations, ReadThirtyTwoAtATime) {
    for (std::size_t total : {0u, 1u, 31u, 32u, 33u, 64u, 100u}) {
        std::size_t handed = 0;
        std::vector<std::size_t> asked;
        std::vector<std::size_t> seen;
        // The first callable fills up to count items, sets how many it got and returns whether to
        // go on; the second receives the items one by one.
        tarnglobe::read_in_batches<std::size_t>(
            [&](std::size_t count, std::size_t* out, std::size_t& got) {
                asked.push_back(count);
                got = 0;
                while (got < count && handed < total)
                    out[got++] = handed++;
                return got == count; // a short batch is the last
            },
            [&](std::size_t item) { seen.push_back(item); });
        ASSERT_EQ(seen.size(), total);
        for (std::size_t i = 0; i < total; ++i)
            EXPECT_EQ(seen[i], i);
        // A full batch does not tell whether more follows, so a multiple of 32 costs one extra,
        // empty read: 33 items take 2 reads, 64 take 3 and 0 take 1.
        EXPECT_EQ(asked.size(), total / 32 + 1) << total;
        for (auto n : asked)
            EXPECT_EQ(n, 32u);
    }
}

} // namespace

// A scene that cannot make a site (its model missing) raises: the site is not kept, nothing more is told
// of it, and a link to it is left out; the next try adds it once the scene can.
struct refusing : recorder {
    bool refuse = true;
    void site_added(identity id, const tarnglobe::shown_site& s) override {
        // Thrown before the recorder is reached, so a refused site leaves no line.
        if (refuse)
            throw std::runtime_error("failed to locate resource!");
        recorder::site_added(id, s);
    }
};

TEST_F(content, ASiteTheSceneCannotMakeIsLeftOutAndTheFailureRaised) {
    refusing scene;
    scene.names = heard.names;
    model.listener = &scene;
    // The listener's exception comes out through add_site, and the checks after it show that the
    // model has taken the site back out.
    EXPECT_THROW(add(a), std::runtime_error);
    EXPECT_EQ(model.site(&a), nullptr);
    EXPECT_EQ(model.site_count(), 0u);
    EXPECT_TRUE(scene.lines.empty());
    scene.refuse = false;
    ASSERT_TRUE(add(b));
    // The failed site counts as not shown, so the link lacks an end. Its identity stays free, and
    // the same add succeeds below.
    EXPECT_FALSE(model.add_link(&ab, &a, &b));
    ASSERT_TRUE(add(a));
    EXPECT_TRUE(model.add_link(&ab, &a, &b));
    // Each site is announced and then coloured. Site a appears once, after b, because its first
    // try recorded nothing.
    EXPECT_EQ(scene.lines, (std::vector<std::string>{"+site b", "colour b green", "+site a", "colour a green",
                                                     "+link ab"}));
}
