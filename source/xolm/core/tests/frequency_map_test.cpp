/*
 * Checks how restrict_frequency_map cuts a frequency map down to the ranges of a restriction, once
 * with its default handling of gap ends and once with gap_ends::dropped. Both tests walk a table
 * of cases: make_map builds the COM arrays, the call rewrites the map in place, and items_of turns
 * the result back into pairs for comparison. The arrays are task memory owned by the test, which
 * frees them after each comparison or, for a shared restriction, at the end.
 */
#include <xolm/core/frequency_map.h>

#include <win/combaseapi.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace {

using ranges = std::vector<std::pair<std::int64_t, std::int64_t>>;

// A map in task memory, as a caller hands it in.
KWS_FREQ_MAP make_map(const ranges& items) {
    // An empty list gives Count 0 and null Items, with no allocation.
    KWS_FREQ_MAP map{static_cast<UINT>(items.size()), nullptr};
    if (!items.empty()) {
        map.Items = static_cast<KWS_FREQ_RANGE*>(CoTaskMemAlloc(sizeof(KWS_FREQ_RANGE) * items.size()));
        for (std::size_t i = 0; i < items.size(); ++i)
            map.Items[i] = {items[i].first, items[i].second};
    }
    return map;
}

// Copies the ranges into pairs, which compare by value, so one EXPECT_EQ checks count, order and
// both ends.
ranges items_of(const KWS_FREQ_MAP& map) {
    ranges out;
    for (UINT i = 0; i < map.Count; ++i)
        out.emplace_back(map.Items[i].Base, map.Items[i].Top);
    return out;
}

TEST(restrict_frequency_map_test, keeps_only_what_the_ranges_cover) {
    constexpr std::int64_t g = 1'000'000'000; // above 32 bits once multiplied
    // Ranges include both ends here: {100, 150} against {150, 300} leaves the single point {150,
    // 150}. Restriction ranges that touch act as one, so {100, 200} and {200, 300} cut {0, 1000}
    // to {100, 300}, not to two pieces.
    const struct {
        const char* name;
        ranges map;
        ranges restriction;
        ranges result;
    } cases[] = {
        {"clipped at both ends", {{100, 200}, {300, 400}}, {{150, 350}}, {{150, 200}, {300, 350}}},
        {"split at a gap", {{100, 400}}, {{100, 150}, {250, 400}}, {{100, 150}, {250, 400}}},
        {"inside a gap", {{160, 240}}, {{100, 150}, {250, 400}}, {}},
        {"touching the low end", {{100, 150}}, {{150, 300}}, {{150, 150}}},
        {"touching the high end", {{300, 500}}, {{100, 300}}, {{300, 300}}},
        {"touching a gap's ends",
         {{100, 150}, {250, 260}},
         {{100, 150}, {250, 400}},
         {{100, 150}, {250, 260}}},
        {"reaching into a gap from each side",
         {{120, 200}, {200, 300}},
         {{100, 150}, {250, 400}},
         {{120, 150}, {250, 300}}},
        {"starting at a gap's start", {{150, 200}}, {{100, 150}, {250, 400}}, {{150, 150}}},
        {"wholly outside", {{10, 20}, {500, 600}}, {{100, 400}}, {}},
        {"two gaps in one range",
         {{0, 1000}},
         {{100, 200}, {300, 400}, {500, 600}},
         {{100, 200}, {300, 400}, {500, 600}}},
        {"touching restriction ranges", {{0, 1000}}, {{100, 200}, {200, 300}}, {{100, 300}}},
        {"64-bit frequencies",
         {{5 * g, 7 * g}},
         {{4 * g, 5 * g + 1}, {6 * g + 5, 8 * g}},
         {{5 * g, 5 * g + 1}, {6 * g + 5, 7 * g}}},
        {"empty restriction", {{100, 200}}, {}, {}},
        {"empty map", {}, {{100, 200}}, {}},
    };
    for (const auto& c : cases) {
        KWS_FREQ_MAP restriction = make_map(c.restriction);
        KWS_FREQ_MAP map = make_map(c.map);
        // The result can hold more ranges than went in, as when {0, 1000} becomes three, so Items
        // has to be read again after the call and not kept from before it.
        tarnwick::restrict_frequency_map(restriction, map);
        EXPECT_EQ(items_of(map), c.result) << c.name;
        // A map with nothing left must also have null Items, whether it came in empty or lost its
        // ranges. Freeing null below does nothing.
        if (map.Count == 0) {
            EXPECT_EQ(map.Items, nullptr) << c.name;
        }
        CoTaskMemFree(map.Items);
        CoTaskMemFree(restriction.Items);
    }
}

// In this mode a piece that meets the restriction just at a gap's end disappears: {150, 200}
// leaves nothing, where the default leaves {150, 150}. Even the point {150, 150} goes. The
// outermost ends are not gap ends, so {50, 100} still leaves {100, 100}.
TEST(restrict_frequency_map_test, the_search_drops_what_lies_in_a_gap_and_touches_its_ends) {
    // Shared by all the cases, with one gap from 150 to 250, and therefore freed after the loop.
    const KWS_FREQ_MAP restriction = make_map({{100, 150}, {250, 400}});
    const struct {
        const char* name;
        ranges map;
        ranges result;
    } cases[] = {
        {"starting at a gap's start", {{150, 200}}, {}},
        {"ending at a gap's end", {{200, 250}}, {}},
        {"a point at a gap's start", {{150, 150}}, {}},
        {"from a gap's start across it", {{150, 300}}, {{250, 300}}},
        {"across the gap to its end", {{120, 250}}, {{120, 150}}},
        {"reaching into the gap", {{120, 200}}, {{120, 150}}},
        {"spanning the gap", {{100, 400}}, {{100, 150}, {250, 400}}},
        {"touching the low end from below", {{50, 100}}, {{100, 100}}},
        {"touching the high end from above", {{400, 500}}, {{400, 400}}},
    };
    for (const auto& c : cases) {
        KWS_FREQ_MAP map = make_map(c.map);
        tarnwick::restrict_frequency_map(restriction, map, tarnwick::gap_ends::dropped);
        EXPECT_EQ(items_of(map), c.result) << c.name;
        CoTaskMemFree(map.Items);
    }
    CoTaskMemFree(restriction.Items);
}

} // namespace
