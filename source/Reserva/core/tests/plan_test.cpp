// The plan on the cases that pin its choices, and against a literal model of its rules on random
// satellites.
#include <reserva/plan.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace reserva;

// Frequencies are 64-bit counts of this unit, so products such as 11 * 1000 * MHz in the tests do
// not overflow.
constexpr std::int64_t MHz = 1000000;

frequency_range mhz(std::int64_t base, std::int64_t top) {
    return {base * MHz, top * MHz};
}

// One range from 0 to the largest 64-bit value, so visibility never clips a slot. An empty list
// means the opposite: nothing is visible and no slot can be found.
const range_list everywhere{{0, std::numeric_limits<std::int64_t>::max()}};

// The bandwidth is given in MHz but held as 32 bits of hertz, so cir_mhz has to stay below 4295;
// the largest used here is 3000.
remote make_remote(std::int32_t mode, std::int64_t cir_mhz, range_list visibility = everywhere) {
    return {mode, std::move(visibility), static_cast<std::uint32_t>(cir_mhz * MHz)};
}

// The rules as they read, one step at a time, on lists rebuilt by each step.
namespace model {

// Slots and restrictions hold one entry per remote, in remote order, and are unset where the rules
// give the remote none. The two sums stay 64-bit and uncapped, so a comparison with the plan's
// 32-bit sums has to go through cap.
struct answer {
    int error = 0; // 0, 1 CIR slot, 2 priority region
    std::vector<std::optional<frequency_range>> slots;
    std::vector<std::optional<range_list>> restrictions;
    range_list region;
    std::uint64_t cir = 0;
    std::uint64_t low = 0;
};

// Builds a new list with c removed from every range and the order kept. A range that merely
// touches c counts as meeting it but keeps its width: (100, 200) cut by (200, 300) takes the
// covers_high branch and comes back as (100, 200).
range_list cut(const range_list& list, frequency_range c) {
    range_list out;
    for (frequency_range r : list) {
        bool meets = !(c.top < r.base || r.top < c.base);
        if (!meets) {
            out.push_back(r);
            continue;
        }
        bool covers_low = c.base <= r.base;
        bool covers_high = r.top <= c.top;
        if (covers_low && covers_high)
            continue;
        if (covers_low)
            out.push_back({c.top, r.top});
        else if (covers_high)
            out.push_back({r.base, c.base});
        else {
            // When c lies strictly inside r, the lower piece goes first, so a list in Base order
            // stays in it. A zero-width c splits the range too: (100, 200) cut by (150, 150) gives
            // (100, 150) and (150, 200), and neither piece alone holds 100 any more.
            out.push_back({r.base, c.base});
            out.push_back({c.top, r.top});
        }
    }
    return out;
}

// Works in three stages on one shrinking free list: CIR slots in remote order, the priority region
// from what is left, then the restrictions and sums. A failure returns an answer holding the error
// code alone, with empty lists.
answer plan(const plan_input& in) {
    answer a;
    std::size_t n = in.remotes.size();
    a.slots.resize(n);
    a.restrictions.resize(n);
    range_list free = in.free;
    std::sort(free.begin(), free.end(),
              [](auto x, auto y) { return x.base < y.base || (x.base == y.base && x.top < y.top); });
    // Step 5.
    for (std::size_t i = 0; i < n; ++i) {
        const remote& e = in.remotes[i];
        if (e.mode != 2 && e.mode != 3)
            continue;
        // Stays empty when nothing is visible, so such a remote fails even with a CIR of 0.
        range_list copy;
        if (!e.visibility.empty()) {
            // Clips the free ranges to the span from the first visible Base to the last visible
            // Top. A range touching the span at one point passes both tests and becomes zero
            // width, which can hold only a zero CIR.
            for (frequency_range r : free) {
                if (r.top < e.visibility.front().base)
                    continue; // wholly below the first visible Base
                if (r.base > e.visibility.back().top)
                    continue; // wholly above the last visible Top
                copy.push_back(
                    {std::max(r.base, e.visibility.front().base), std::min(r.top, e.visibility.back().top)});
            }
            // Removes the invisible gaps inside the span. The strict comparison matters: cutting
            // at the join of touching ranges (100, 150) and (150, 200) would split the free range
            // at 150, and a CIR of 100 would no longer fit.
            for (std::size_t g = 1; g < e.visibility.size(); ++g)
                if (e.visibility[g - 1].top < e.visibility[g].base)
                    copy = cut(copy, {e.visibility[g - 1].top, e.visibility[g].base});
        }
        std::optional<frequency_range> slot;
        for (frequency_range r : copy)
            if (r.top - r.base >= static_cast<std::int64_t>(e.cir_bandwidth)) {
                slot = frequency_range{r.base, r.base + static_cast<std::int64_t>(e.cir_bandwidth)};
                break;
            }
        // One remote without a slot fails the whole plan, whatever the others were given.
        if (!slot)
            return answer{1, {}, {}, {}, 0, 0};
        a.slots[i] = slot;
        // The slot leaves the free list before the next remote is looked at, so two slots cannot
        // overlap and earlier remotes get the lower frequencies.
        free = cut(free, *slot);
    }
    // Step 6: narrowest first, equal widths by Base.
    std::sort(free.begin(), free.end(), [](auto x, auto y) {
        std::int64_t wx = x.top - x.base, wy = y.top - y.base;
        return wx < wy || (wx == wy && x.base < y.base);
    });
    // Zero or a negative reservation skips the loop and leaves the region empty and the free list
    // whole.
    std::int64_t need = in.pri_reserved;
    while (need >= 1) {
        std::optional<std::size_t> first;
        // With the list sorted by width, the first range that is wide enough is also the narrowest
        // such range, so an exact fit is found here if there is one.
        for (std::size_t k = 0; k < free.size(); ++k)
            if (free[k].top - free[k].base >= need) {
                first = k;
                break;
            }
        if (first && free[*first].top - free[*first].base == need) {
            a.region.push_back(free[*first]);
            free.erase(free.begin() + static_cast<std::ptrdiff_t>(*first));
            break;
        }
        if (first) {
            // Without an exact fit the cut comes from the widest range, not from the narrowest
            // that would do. With (100, 150) and (300, 500) free and a need of 30, the region is
            // (300, 330), or (470, 500) when fairness is 0.
            frequency_range& last = free.back();
            if (in.fairness != 0) {
                a.region.push_back({last.base, last.base + need});
                last.base = last.base + need;
            } else {
                a.region.push_back({last.top - need, last.top});
                last.top = last.top - need;
            }
            break;
        }
        if (free.empty())
            return answer{2, {}, {}, {}, 0, 0};
        // No single range is wide enough, so the widest goes in whole and the search repeats for
        // the rest. A need of 220 over widths 200 and 50 takes the 200, then looks for 20 in the
        // 50.
        a.region.push_back(free.back());
        need = need - (free.back().top - free.back().base);
        free.pop_back();
    }
    // Step 8.
    for (std::size_t i = 0; i < n; ++i) {
        const remote& e = in.remotes[i];
        // A remote of mode 0 gets no restriction list at all, which differs from an empty list.
        if (e.mode == 0)
            continue;
        if (e.mode == 2 || e.mode == 3)
            a.cir += static_cast<std::uint64_t>(a.slots[i]->top - a.slots[i]->base);
        // A remote is kept out of the slots of the others, never out of its own.
        range_list all;
        for (std::size_t j = 0; j < n; ++j)
            if (j != i && (in.remotes[j].mode == 2 || in.remotes[j].mode == 3))
                all.push_back(*a.slots[j]);
        // Mode 3 is the one restricted mode that may use the priority region.
        if (e.mode != 3)
            for (frequency_range r : a.region)
                all.push_back(r);
        // Joining relies on Base order: each range either meets the last joined one, touching
        // included, or starts a new one.
        std::sort(all.begin(), all.end(), [](auto x, auto y) { return x.base < y.base; });
        range_list joined;
        for (frequency_range r : all)
            if (!joined.empty() && r.base <= joined.back().top)
                joined.back().top = std::max(joined.back().top, r.top);
            else
                joined.push_back(r);
        a.restrictions[i] = joined;
    }
    for (frequency_range r : free)
        a.low += static_cast<std::uint64_t>(r.top - r.base);
    return a;
}

} // namespace model

// Saturates at the largest 32-bit value, as the plan's sums are expected to.
std::uint32_t cap(std::uint64_t v) {
    return v > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<std::uint32_t>(v);
}

// The range at 100 comes first but is 100 wide, too narrow for 150, so the slot starts at 300.
// What is left is expected narrowest first: 50 wide, then 100.
TEST(ReservaPlan, CirSlotIsTheFirstFitInBaseOrderAndIsCutFromFree) {
    plan_input in{.free = {mhz(300, 500), mhz(100, 200)}, .remotes = {make_remote(2, 150)}};
    plan_result r = make_plan(in);
    ASSERT_EQ(r.error, plan_error::none);
    EXPECT_EQ(r.slots[0], mhz(300, 450));
    EXPECT_EQ(r.free_left, (range_list{mhz(450, 500), mhz(100, 200)}));
    EXPECT_EQ(r.cir_reserved, 150 * MHz);
    EXPECT_EQ(r.low_available, 150 * MHz);
    EXPECT_EQ(r.restrictions[0], range_list{}); // not kept out of its own slot
}

TEST(ReservaPlan, CirSlotStaysInsideTheVisibleRanges) {
    struct row {
        const char* name;
        range_list visibility;
        std::int64_t cir;
        std::optional<frequency_range> slot;
    };
    // In the row with the gap cut out, visibility leaves (100, 150), (160, 200) and (300, 400);
    // the first two are under 60 wide, so the slot starts at 300. Moving the gap to (180, 190)
    // leaves 80 below it, and the slot fits at 100.
    const row rows[] = {
        {"visible only over (100, 250)", {mhz(100, 250)}, 150, std::nullopt},
        {"nothing visible", {}, 1, std::nullopt},
        {"clipped to the span", {mhz(350, 600)}, 150, mhz(350, 500)},
        {"gap cut out", {mhz(100, 150), mhz(160, 400)}, 60, mhz(300, 360)},
        {"fits below the gap", {mhz(100, 180), mhz(190, 400)}, 60, mhz(100, 160)},
        {"touching visible ranges are one", {mhz(100, 150), mhz(150, 200)}, 100, mhz(100, 200)},
    };
    for (const row& c : rows) {
        SCOPED_TRACE(c.name);
        plan_input in{.free = {mhz(100, 200), mhz(300, 500)},
                      .remotes = {make_remote(3, c.cir, c.visibility)}};
        plan_result r = make_plan(in);
        if (!c.slot) {
            EXPECT_EQ(r.error, plan_error::cir_slot);
            EXPECT_EQ(std::u16string(plan_error_text(r.error)), u"insufficient bandwidth to assign CIR slot");
            EXPECT_TRUE(r.restrictions.empty()); // a failed plan restricts nobody
        } else {
            ASSERT_EQ(r.error, plan_error::none);
            EXPECT_EQ(r.slots[0], c.slot);
        }
    }
}

// Each row starts from widths 50 and 200, 250 in total, with one mode-1 remote that takes no slot,
// so the region is cut from untouched ranges.
TEST(ReservaPlan, PriorityRegionTable) {
    struct row {
        const char* name;
        std::int32_t need_mhz;
        std::int32_t fairness;
        plan_error error;
        range_list region;
        range_list free_left;
    };
    const row rows[] = {
        {"equal width taken whole", 50, 1, plan_error::none, {mhz(100, 150)}, {mhz(300, 500)}},
        {"cut from the low end", 30, 1, plan_error::none, {mhz(300, 330)}, {mhz(100, 150), mhz(330, 500)}},
        {"cut from the high end", 30, 0, plan_error::none, {mhz(470, 500)}, {mhz(100, 150), mhz(300, 470)}},
        {"widest whole then the rest",
         220,
         1,
         plan_error::none,
         {mhz(300, 500), mhz(100, 120)},
         {mhz(120, 150)}},
        {"widest whole then the rest from the top",
         220,
         0,
         plan_error::none,
         {mhz(300, 500), mhz(130, 150)},
         {mhz(100, 130)}},
        {"everything", 250, 1, plan_error::none, {mhz(300, 500), mhz(100, 150)}, {}},
        {"more than there is", 260, 1, plan_error::priority_region, {}, {}},
        {"none", 0, 1, plan_error::none, {}, {mhz(100, 150), mhz(300, 500)}},
        {"negative is none", -5, 1, plan_error::none, {}, {mhz(100, 150), mhz(300, 500)}},
    };
    for (const row& c : rows) {
        SCOPED_TRACE(c.name);
        plan_input in{.free = {mhz(300, 500), mhz(100, 150)},
                      .remotes = {make_remote(1, 0)},
                      .pri_reserved = static_cast<std::int32_t>(c.need_mhz * MHz),
                      .fairness = c.fairness};
        plan_result r = make_plan(in);
        EXPECT_EQ(r.error, c.error);
        if (c.error != plan_error::none) {
            EXPECT_EQ(std::u16string(plan_error_text(r.error)),
                      u"insufficient bandwidth to assign priority region");
            continue;
        }
        // The region is listed in the order it was taken, widest first, while the restriction made
        // from it is in Base order. That is why the later check goes through merged.
        EXPECT_EQ(r.region, c.region);
        EXPECT_EQ(r.free_left, c.free_left);
        EXPECT_EQ(r.restrictions[0], merged(c.region)); // a mode-1 remote is kept out of the region
    }
}

TEST(ReservaPlan, RestrictionsFollowTheModes) {
    // Remotes: mode 1, mode 2 (40), mode 3 (30), mode 0, mode 2 (20); region 15 from the widest, low end.
    plan_input in{.free = {mhz(100, 200), mhz(400, 420)},
                  .remotes = {make_remote(1, 5), make_remote(2, 40), make_remote(3, 30), make_remote(0, 0),
                              make_remote(2, 20)},
                  .pri_reserved = static_cast<std::int32_t>(15 * MHz),
                  .fairness = 1};
    plan_result r = make_plan(in);
    ASSERT_EQ(r.error, plan_error::none);
    EXPECT_EQ(r.slots[1], mhz(100, 140));
    EXPECT_EQ(r.slots[2], mhz(140, 170));
    EXPECT_EQ(r.slots[4], mhz(170, 190));
    EXPECT_FALSE(r.slots[0]);
    EXPECT_FALSE(r.slots[3]);
    // Free left: (190, 200) and (400, 420); the region is cut from the widest, (400, 420), at its low end.
    EXPECT_EQ(r.region, range_list{mhz(400, 415)});
    // Touching slots join into one range.
    EXPECT_EQ(r.restrictions[0], (range_list{mhz(100, 190), mhz(400, 415)}));
    EXPECT_EQ(r.restrictions[1], (range_list{mhz(140, 190), mhz(400, 415)}));
    EXPECT_EQ(r.restrictions[2], (range_list{mhz(100, 140), mhz(170, 190)})); // mode 3: not the region
    EXPECT_FALSE(r.restrictions[3]);                                          // mode 0: untouched
    EXPECT_EQ(r.restrictions[4], (range_list{mhz(100, 170), mhz(400, 415)}));
    EXPECT_EQ(r.cir_reserved, 90 * MHz);
    // The 10 left at (190, 200) and the 5 left at (415, 420).
    EXPECT_EQ(r.low_available, 15 * MHz);
}

TEST(ReservaPlan, EqualWidthsAreTakenInBaseOrder) {
    for (std::int32_t fairness : {0, 1}) {
        plan_input in{.free = {mhz(500, 600), mhz(100, 200), mhz(300, 400)},
                      .remotes = {},
                      .pri_reserved = static_cast<std::int32_t>(150 * MHz),
                      .fairness = fairness};
        plan_result r = make_plan(in);
        ASSERT_EQ(r.error, plan_error::none);
        // The last of the equal widths in Base order is the widest: (500, 600) whole, then 50 from (300,
        // 400).
        EXPECT_EQ(r.region.front(), mhz(500, 600));
        EXPECT_EQ(r.region.back(), fairness ? mhz(300, 350) : mhz(350, 400));
    }
}

// Both sums exceed 4294967295. Wrapping would turn 6000000000 into 1705032704, a believable but
// wrong figure.
TEST(ReservaPlan, SumsAreCappedInsteadOfWrapping) {
    const std::int64_t G = 1000 * MHz;
    plan_input in{.free = {{0, 11 * G}},
                  .remotes = {make_remote(2, 3000), make_remote(2, 3000), make_remote(1, 0)}};
    plan_result r = make_plan(in);
    ASSERT_EQ(r.error, plan_error::none);
    EXPECT_EQ(r.cir_reserved, 0xFFFFFFFFu);  // 6 GHz
    EXPECT_EQ(r.low_available, 0xFFFFFFFFu); // 5 GHz
}

// The calls edit one list in place, so each expectation builds on the result of the cut before it.
TEST(ReservaPlan, CutOutTreatsTouchingRangesAsMeeting) {
    range_list list{mhz(100, 200), mhz(300, 400), mhz(500, 600)};
    cut_out(list, mhz(200, 300)); // touches both ends: nothing changes in width
    EXPECT_EQ(list, (range_list{mhz(100, 200), mhz(300, 400), mhz(500, 600)}));
    cut_out(list, mhz(350, 550));
    EXPECT_EQ(list, (range_list{mhz(100, 200), mhz(300, 350), mhz(550, 600)}));
    cut_out(list, mhz(120, 130));
    EXPECT_EQ(list, (range_list{mhz(100, 120), mhz(130, 200), mhz(300, 350), mhz(550, 600)}));
    cut_out(list, mhz(0, 1000));
    EXPECT_TRUE(list.empty());
}

// Returns up to most ranges, possibly none. Sorting the points and dropping duplicates before
// pairing them makes the ranges ascending, disjoint, never touching and never of zero width; an
// odd point left over is ignored.
range_list random_ranges(std::mt19937& rng, int most, std::int64_t span) {
    std::uniform_int_distribution<int> count(0, most);
    std::uniform_int_distribution<std::int64_t> point(0, span);
    std::vector<std::int64_t> points;
    int n = count(rng);
    for (int i = 0; i < 2 * n; ++i)
        points.push_back(point(rng));
    std::sort(points.begin(), points.end());
    points.erase(std::unique(points.begin(), points.end()), points.end());
    range_list out;
    for (std::size_t i = 0; i + 1 < points.size(); i += 2)
        out.push_back({points[i], points[i + 1]});
    return out;
}

TEST(ReservaPlan, MatchesTheLiteralModelOnRandomSatellites) {
    std::mt19937 rng(38);
    // Counts the rounds that reached the full comparison, because failed plans are compared by
    // error code alone.
    int planned = 0;
    for (int round = 0; round < 4000; ++round) {
        const std::int64_t span = 1000;
        plan_input in;
        in.free = random_ranges(rng, 8, span);
        // The plan has to do its own sorting; input already in order would hide a dependence on
        // it.
        std::shuffle(in.free.begin(), in.free.end(), rng);
        int remotes = std::uniform_int_distribution<int>(0, 6)(rng);
        for (int i = 0; i < remotes; ++i) {
            remote e;
            e.mode = std::uniform_int_distribution<int>(0, 3)(rng);
            e.cir_bandwidth = static_cast<std::uint32_t>(std::uniform_int_distribution<int>(0, 120)(rng));
            // One remote in four sees everything. The others get up to three ranges, and an empty
            // list among them exercises the failure path.
            e.visibility =
                std::uniform_int_distribution<int>(0, 3)(rng) ? random_ranges(rng, 3, span) : everywhere;
            in.remotes.push_back(e);
        }
        in.pri_reserved = std::uniform_int_distribution<std::int32_t>(-20, 400)(rng);
        in.fairness = std::uniform_int_distribution<std::int32_t>(0, 1)(rng);
        SCOPED_TRACE(round);

        model::answer want = model::plan(in);
        plan_result got = make_plan(in);
        // The cast ties the order of plan_error to the model's codes 0, 1 and 2.
        ASSERT_EQ(static_cast<int>(got.error), want.error);
        if (want.error)
            continue;
        ++planned;
        EXPECT_EQ(got.slots, want.slots);
        EXPECT_EQ(got.region, want.region);
        EXPECT_EQ(got.restrictions, want.restrictions);
        EXPECT_EQ(got.cir_reserved, cap(want.cir));
        EXPECT_EQ(got.low_available, cap(want.low));
    }
    EXPECT_GT(planned, 1000); // the comparison covered successful plans, not only failures
}

} // namespace
