// The slot allocator against a literal model of its rules (lists rebuilt by each step, a stable sort), on the
// cases that pin its choices and on random satellites.
#include <bandwidth/slot_allocator.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace bandwidth::allocation;

// Frequencies are whole hertz held in integers, so fractions are written in KHz: 12500 * KHz is
// 12.5 MHz exactly, with no rounding at the edges the tests compare.
constexpr std::int64_t MHz = 1000000;
constexpr std::int64_t KHz = 1000;

// The rules written out step by step, as slowly as they read.
namespace model {

// Builds a new list instead of editing in place, so the pieces keep their order and a split puts
// its low part before its high part. Callers compare lists element by element and break ties by
// position, so this order is part of the result.
std::vector<free_fragment> subtract(const std::vector<free_fragment>& list, const frequency_range& r) {
    std::vector<free_fragment> out;
    for (free_fragment p : list) {
        // The comparisons are strict, so a piece that merely touches r goes on to the later
        // branches. For a piece with width that changes nothing: [0, 10] less [10, 20] ends as [0,
        // 10]. A zero-width piece [10, 10] touched by [10, 20] counts as covered and is dropped.
        if (r.base > p.range.top || p.range.base > r.top) {
            out.push_back(p);
        } else if (r.base <= p.range.base && p.range.top <= r.top) {
        } else if (r.base < p.range.base) {
            // r starts below the piece and ends in it, so the part above r.top stays: [10, 30]
            // less [5, 20] leaves [20, 30].
            p.range.base = r.top;
            out.push_back(p);
        } else if (r.top <= p.range.top) {
            // Both halves are kept even when one has no width: [0, 100] less [0, 10] gives [0, 0]
            // and [10, 100]. These zero-width pieces matter, since a request with a minimum of
            // zero can land on them.
            out.push_back({{p.range.base, r.base}, p.pool});
            out.push_back({{r.top, p.range.top}, p.pool});
        } else {
            // r starts in the piece and runs past its top, so the part below r.base stays: [10,
            // 30] less [20, 40] leaves [10, 20].
            p.range.top = r.base;
            out.push_back(p);
        }
    }
    return out;
}

// Clips the pieces to the outer ends of the visibility list, then subtracts the gap between each
// pair of neighbours. The list is used in the order given, without sorting or merging, so an
// unsorted or inverted list still has one definite answer to compare.
std::vector<free_fragment> intersect(std::vector<free_fragment> list, const std::vector<frequency_range>& v) {
    // No visibility means no usable spectrum, and front() and back() below need at least one
    // entry.
    if (v.empty())
        return {};
    // These are the ends of the first and last entries, not the lowest and highest values in the
    // list. With [0, 50] followed by a nested [10, 20], hi is 20 and pieces are cut there.
    const std::int64_t lo = v.front().base, hi = v.back().top;
    std::vector<free_fragment> clipped;
    for (free_fragment p : list) {
        // A piece that just touches the edge passes this test and is clipped to zero width: [0,
        // 10] with lo at 10 becomes [10, 10].
        if (p.range.top < lo || p.range.base > hi)
            continue;
        if (p.range.top > hi)
            p.range.top = hi;
        if (p.range.base < lo)
            p.range.base = lo;
        clipped.push_back(p);
    }
    // Where two visibility ranges overlap, the gap is inverted and the subtraction splits the
    // piece into overlapping parts. With [0, 30] and [29, 60] the gap is {30, 29}, and a piece [0,
    // 60] turns into [0, 30] and [29, 60].
    for (std::size_t i = 1; i < v.size(); ++i)
        clipped = model::subtract(clipped, {v[i - 1].top, v[i].base});
    return clipped;
}

// Walks transponders, then their pools, in list order, so a piece's position tells which pool was
// found first. Overlapping pools each contribute their own pieces, so the same frequencies can
// appear more than once under different pool indexes.
std::vector<free_fragment> free_space(const allocation_space& space, const void* old_slot) {
    std::vector<free_fragment> candidates;
    for (std::size_t t = 0; t < space.transponders.size(); ++t)
        for (std::size_t p = 0; p < space.transponders[t].pools.size(); ++p) {
            const pool_space& pool = space.transponders[t].pools[p];
            // The start is the pool's own range, not clipped to the transponder, so a pool that
            // sticks out of its transponder offers that part too.
            std::vector<free_fragment> work{{pool.range, {t, p}}};
            // Slots are subtracted in list order whatever their state. The order decides which
            // zero-width pieces survive, so sorting the slots first could give another list. A
            // null old_slot skips no slot, not even one whose key is null.
            for (const slot_space& s : pool.slots)
                if (!(old_slot && s.key == old_slot))
                    work = model::subtract(work, s.range);
            candidates.insert(candidates.end(), work.begin(), work.end());
        }
    return candidates;
}

// Width is top less base, so it is negative for an inverted piece, which then sorts before the
// zero-width ones.
std::int64_t w(const free_fragment& f) {
    return width(f.range);
}

// Gathers the free pieces, keeps the visible ones that reach the minimum, and then either takes
// the widest whole or cuts the maximum from the low edge of a chosen one. The threshold and the
// minimum fragment size play a part just in the second case.
placement best_fit(const allocation_space& space, const best_fit_request& request,
                   const allocation_parameters& parameters) {
    std::vector<free_fragment> list = model::free_space(space, request.old_slot);
    list = model::intersect(list, {request.visibility.begin(), request.visibility.end()});
    // The comparison is strict, so a piece exactly as wide as the minimum stays. With a minimum of
    // zero the zero-width pieces stay too, and with a negative one slightly inverted pieces can.
    std::erase_if(list, [&](const free_fragment& f) { return w(f) < request.minimum; });
    if (list.empty())
        return {allocation_error::insufficient_bandwidth, {}, {}};
    // Stability carries the pool order into ties: among equal widths the front is the first found
    // and the back the last found. An unstable sort would leave the equal_pair cases below
    // undecided.
    std::stable_sort(list.begin(), list.end(), [](const auto& a, const auto& b) { return w(a) < w(b); });
    // The widest piece cannot hold the maximum, so it is taken whole. A request for 1 to 5 MHz
    // over pieces of 1 and 3 MHz gets all 3 MHz.
    if (w(list.back()) < request.maximum)
        return {allocation_error::none, list.back().pool, list.back().range};
    // The widest piece is known to reach the maximum here, so the list keeps at least one entry
    // and front() stays valid.
    std::erase_if(list, [&](const free_fragment& f) { return w(f) < request.maximum; });
    // The pointer refers into the list, which must not change from here until the return.
    const free_fragment* chosen = &list.front();
    // The sums are done in 128 bits so that extreme request or parameter values cannot overflow.
    // With pieces of 2.5 and 4 MHz, a maximum of 2 MHz and a threshold of 0, the narrowest leaves
    // 0.5 MHz, which exceeds the threshold and starts the search for a better piece.
    if (static_cast<__int128>(w(list.front())) - request.maximum > parameters.optimal_fit_threshold) {
        // Takes the narrowest piece whose remainder reaches the minimum fragment. With a fragment
        // of 1 MHz the piece must be at least 3 MHz wide, so 4 MHz is taken over 2.5. If none is
        // wide enough, the narrowest stays chosen.
        for (const free_fragment& f : list)
            if (static_cast<__int128>(w(f)) >=
                static_cast<__int128>(request.maximum) + parameters.minimum_fragment_size) {
                chosen = &f;
                break;
            }
    }
    // The slot sits on the low edge, so what is left over stays in one stretch above it.
    return {allocation_error::none, chosen->pool, {chosen->range.base, chosen->range.base + request.maximum}};
}

// Both ends may coincide. The two ends are tested separately, so an inverted range can pass: {13,
// 12} lies in [11, 15] because 11 <= 13 and 12 <= 15.
bool contains(const frequency_range& outer, const frequency_range& r) {
    return outer.base <= r.base && r.top <= outer.top;
}

// Reservation (force < 0), or specific allocation with the force flag.
placement specific(const allocation_space& space, const frequency_range& r, int force, const void* old_slot) {
    // The first transponder that contains the range settles the answer. If none of its pools holds
    // the range, the search ends there and does not move on to a later transponder that might.
    for (std::size_t t = 0; t < space.transponders.size(); ++t) {
        if (!contains(space.transponders[t].range, r))
            continue;
        // Likewise the first pool that contains the range decides, and a conflict in it is final
        // even if an overlapping pool further on has room.
        for (std::size_t p = 0; p < space.transponders[t].pools.size(); ++p) {
            const pool_space& pool = space.transponders[t].pools[p];
            if (!contains(pool.range, r))
                continue;
            for (const slot_space& s : pool.slots) {
                // A reservation is stopped by reserved slots alone, so it may lie over a committed
                // one.
                if (force < 0 && s.state == slot_state::reserved && overlaps(s.range, r))
                    return {allocation_error::conflicts_reserved, {t, p}, r};
                // An unforced allocation is stopped by a slot of any state except the one it
                // replaces. With force above zero neither test applies and the slots are ignored.
                if (force == 0 && !(old_slot && s.key == old_slot) && overlaps(s.range, r))
                    return {allocation_error::conflicts_allocated, {t, p}, r};
            }
            return {allocation_error::none, {t, p}, r};
        }
        return {allocation_error::outside_pools, {}, r};
    }
    return {allocation_error::outside_transponders, {}, r};
}

} // namespace model

// Gives failure messages readable values. The error appears as its number, since the enumeration
// is cast to int.
std::string describe(const placement& p) {
    return "error " + std::to_string(static_cast<int>(p.error)) + " pool " +
           std::to_string(p.pool.transponder) + "/" + std::to_string(p.pool.pool) + " [" +
           std::to_string(p.range.base) + ", " + std::to_string(p.range.top) + "]";
}

// Uses non-fatal checks, so one wrong case does not hide the ones after it in a table.
void expect_same(const placement& got, const placement& want) {
    EXPECT_EQ(got.error, want.error) << describe(got) << " vs " << describe(want);
    // Pool and range are compared just when both sides succeeded. Table rows that expect an error
    // can therefore leave them empty.
    if (got.error == allocation_error::none && want.error == allocation_error::none) {
        EXPECT_EQ(got.pool, want.pool) << describe(got) << " vs " << describe(want);
        EXPECT_EQ(got.range, want.range) << describe(got) << " vs " << describe(want);
    }
}

// One transponder [0, 100 MHz] whose pools are the given free stretches, each its own pool.
allocation_space pools_of(std::vector<frequency_range> pools) {
    allocation_space space;
    space.transponders.push_back({{0, 100 * MHz}, {}});
    // Pools are added in the order given, so the n-th stretch is pool {0, n} in the expected
    // placements.
    for (const frequency_range& r : pools)
        space.transponders[0].pools.push_back({r, {}});
    return space;
}

// Each row runs through the allocator and through the model against the same hand-written answer.
// This pins the model itself, on which the random tests rely.
TEST(slot_allocator, best_fit_cases_land_on_the_expected_frequencies) {
    const std::vector<frequency_range> everywhere{{0, 100 * MHz}};
    // Widths of 2.5 and 4 MHz: a 2 MHz slot leaves 0.5 MHz in the first and 2 MHz in the second,
    // so a minimum fragment of 1 MHz tells them apart.
    const allocation_space two_five_and_four = pools_of({{10 * MHz, 12500 * KHz}, {20 * MHz, 24 * MHz}});
    // Widths of 2.5 and 2.8 MHz: 2 MHz plus a fragment of 1 MHz needs 3 MHz, which neither has.
    const allocation_space two_five_and_two_eight =
        pools_of({{10 * MHz, 12500 * KHz}, {20 * MHz, 22800 * KHz}});
    const allocation_space three_and_one = pools_of({{10 * MHz, 11 * MHz}, {20 * MHz, 23 * MHz}});
    // The widths are 6, 4 and 7 MHz, out of order. For a 5 MHz maximum the 4 MHz pool is too
    // narrow and 6 is the tightest that holds it.
    const allocation_space six_four_seven =
        pools_of({{10 * MHz, 16 * MHz}, {20 * MHz, 24 * MHz}, {30 * MHz, 37 * MHz}});
    const allocation_space equal_pair = pools_of({{10 * MHz, 13 * MHz}, {20 * MHz, 23 * MHz}});

    // A committed 1 MHz slot in the middle of [40, 50] MHz, and one of two that touch it.
    allocation_space with_slots = pools_of({{40 * MHz, 50 * MHz}});
    // The free pieces come out as [40, 42], [43, 43] and [49, 50] MHz, the middle one with no
    // width where the slots touch. The second slot's state is free, yet it takes its range like
    // the other. The key is just a distinct non-null address.
    with_slots.transponders[0].pools[0].slots = {{{42 * MHz, 43 * MHz}, slot_state::committed, &with_slots},
                                                 {{43 * MHz, 49 * MHz}, slot_state::free, nullptr}};
    int old_marker = 0;
    allocation_space with_old = pools_of({{40 * MHz, 42 * MHz}});
    // The slot covers the whole pool, so nothing is free unless the search is given &old_marker as
    // the old slot.
    with_old.transponders[0].pools[0].slots = {{{40 * MHz, 42 * MHz}, slot_state::committed, &old_marker}};

    // The windows leave a gap from 10.5 to 20.5 MHz. Of [10, 12.5] there remains 0.5 MHz, and of
    // [20, 24] there remains [20.5, 24], so a 2 MHz slot starts at 20.5.
    const std::vector<frequency_range> two_windows{{10 * MHz, 10500 * KHz}, {20500 * KHz, 30 * MHz}};
    struct test_case {
        const char* name;
        const allocation_space* space;
        std::int64_t minimum, maximum, threshold, fragment;
        std::vector<frequency_range> visibility;
        const void* old_slot;
        placement want;
    };
    // The values in a row follow the field order: minimum, maximum, threshold, fragment. In the
    // row with a threshold of 1 MHz, the 0.5 MHz left over in the 2.5 MHz pool is within it, so
    // the 5 MHz fragment size is not consulted.
    const test_case cases[] = {
        {"defaults take the low edge of the narrowest that fits",
         &two_five_and_four,
         2 * MHz,
         2 * MHz,
         0,
         0,
         everywhere,
         nullptr,
         {allocation_error::none, {0, 0}, {10 * MHz, 12 * MHz}}},
        {"a remainder below the minimum fragment goes elsewhere",
         &two_five_and_four,
         2 * MHz,
         2 * MHz,
         0,
         MHz,
         everywhere,
         nullptr,
         {allocation_error::none, {0, 1}, {20 * MHz, 22 * MHz}}},
        {"no fragment is wide enough for the remainder: the narrowest",
         &two_five_and_two_eight,
         2 * MHz,
         2 * MHz,
         0,
         MHz,
         everywhere,
         nullptr,
         {allocation_error::none, {0, 0}, {10 * MHz, 12 * MHz}}},
        {"a leftover within the threshold is taken whatever the fragment size",
         &two_five_and_four,
         2 * MHz,
         2 * MHz,
         MHz,
         5 * MHz,
         everywhere,
         nullptr,
         {allocation_error::none, {0, 0}, {10 * MHz, 12 * MHz}}},
        {"a fixed request as wide as a fragment takes it whole",
         &three_and_one,
         MHz,
         MHz,
         0,
         0,
         everywhere,
         nullptr,
         {allocation_error::none, {0, 0}, {10 * MHz, 11 * MHz}}},
        {"a variable request takes the widest whole when it is below the maximum",
         &three_and_one,
         MHz,
         5 * MHz,
         0,
         0,
         everywhere,
         nullptr,
         {allocation_error::none, {0, 1}, {20 * MHz, 23 * MHz}}},
        {"a variable request cuts the maximum from the narrowest that holds it",
         &six_four_seven,
         MHz,
         5 * MHz,
         0,
         0,
         everywhere,
         nullptr,
         {allocation_error::none, {0, 0}, {10 * MHz, 15 * MHz}}},
        {"equal fragments that fit: the first found",
         &equal_pair,
         2 * MHz,
         2 * MHz,
         0,
         0,
         everywhere,
         nullptr,
         {allocation_error::none, {0, 0}, {10 * MHz, 12 * MHz}}},
        {"equal fragments below a variable maximum: the last found whole",
         &equal_pair,
         MHz,
         5 * MHz,
         0,
         0,
         everywhere,
         nullptr,
         {allocation_error::none, {0, 1}, {20 * MHz, 23 * MHz}}},
        {"an empty visibility list leaves nothing",
         &two_five_and_four,
         1,
         1,
         0,
         0,
         {},
         nullptr,
         {allocation_error::insufficient_bandwidth, {}, {}}},
        {"a gap between visibility ranges is taken away",
         &two_five_and_four,
         2 * MHz,
         2 * MHz,
         0,
         0,
         two_windows,
         nullptr,
         {allocation_error::none, {0, 1}, {20500 * KHz, 22500 * KHz}}},
        {"a slot may begin where another ends",
         &with_slots,
         MHz,
         MHz,
         0,
         0,
         everywhere,
         nullptr,
         {allocation_error::none, {0, 0}, {49 * MHz, 50 * MHz}}},
        {"slots of every state take their range",
         &with_slots,
         2 * MHz,
         2 * MHz,
         0,
         0,
         everywhere,
         nullptr,
         {allocation_error::none, {0, 0}, {40 * MHz, 42 * MHz}}},
        {"nothing wide enough",
         &with_slots,
         3 * MHz,
         3 * MHz,
         0,
         0,
         everywhere,
         nullptr,
         {allocation_error::insufficient_bandwidth, {}, {}}},
        {"the old slot's range counts as free",
         &with_old,
         2 * MHz,
         2 * MHz,
         0,
         0,
         everywhere,
         &old_marker,
         {allocation_error::none, {0, 0}, {40 * MHz, 42 * MHz}}},
        {"without the old slot the pool is full",
         &with_old,
         MHz,
         MHz,
         0,
         0,
         everywhere,
         nullptr,
         {allocation_error::insufficient_bandwidth, {}, {}}},
        {"a zero-width request takes the zero-width piece left between touching slots",
         &with_slots,
         0,
         0,
         0,
         0,
         everywhere,
         nullptr,
         {allocation_error::none, {0, 0}, {43 * MHz, 43 * MHz}}},
    };
    for (const test_case& c : cases) {
        // Adds the row's name to a failure message, since the checks inside expect_same are shared
        // by all rows.
        SCOPED_TRACE(c.name);
        best_fit_request request{c.minimum, c.maximum, c.visibility, c.old_slot};
        allocation_parameters parameters{c.threshold, c.fragment};
        expect_same(best_fit(*c.space, request, parameters), c.want);
        expect_same(model::best_fit(*c.space, request, parameters), c.want);
    }
}

// The expected answers depend on list order as well as on the ranges, so reordering the
// transponders, pools or slots below would change them.
TEST(slot_allocator, specific_allocation_and_reservation_find_their_pool_and_conflicts) {
    int reserved = 0, committed = 0;
    allocation_space space;
    // The second transponder also contains [12, 13] MHz, but the first in the list wins; its second pool
    // holds the range.
    space.transponders.push_back({{10 * MHz, 20 * MHz}, {}});
    // This one contains the first transponder entirely. It is reached just for ranges the first
    // does not contain, such as [25, 26] MHz.
    space.transponders.push_back({{0, 30 * MHz}, {}});
    // The two pools meet at 11 MHz without being joined, so [10.5, 11.5] MHz is inside the
    // transponder but in neither pool.
    space.transponders[0].pools.push_back({{10 * MHz, 11 * MHz}, {}});
    // The gap from 13 to 14 MHz between the slots lets a row touch both of them without
    // overlapping either.
    space.transponders[0].pools.push_back({{11 * MHz, 15 * MHz},
                                           {{{12 * MHz, 13 * MHz}, slot_state::committed, &committed},
                                            {{14 * MHz, 15 * MHz}, slot_state::reserved, &reserved}}});
    space.transponders[1].pools.push_back({{0, 30 * MHz}, {}});

    struct test_case {
        const char* name;
        frequency_range range;
        int force; // -1 reservation
        const void* old_slot;
        // Its range is left empty in the rows and filled in by the loop.
        placement want;
    };
    // Ranges that touch do not conflict, so [13, 14] MHz fits between the slots, but a zero-width
    // range at 15 MHz does conflict with the reserved slot [14, 15]. The inverted {13, 12} passes
    // containment and overlaps neither slot. [29, 31] fails because the wider transponder ends at
    // 30.
    const test_case cases[] = {
        {"reservation over a committed slot",
         {12 * MHz, 13 * MHz},
         -1,
         nullptr,
         {allocation_error::none, {0, 1}, {}}},
        {"reservation over a reserved slot",
         {14500 * KHz, 15 * MHz},
         -1,
         nullptr,
         {allocation_error::conflicts_reserved, {}, {}}},
        {"reservation touching a reserved slot",
         {13 * MHz, 14 * MHz},
         -1,
         nullptr,
         {allocation_error::none, {0, 1}, {}}},
        {"zero-width reservation at a reserved slot's end",
         {15 * MHz, 15 * MHz},
         -1,
         nullptr,
         {allocation_error::conflicts_reserved, {}, {}}},
        {"unforced allocation over a committed slot",
         {12500 * KHz, 13500 * KHz},
         0,
         nullptr,
         {allocation_error::conflicts_allocated, {}, {}}},
        {"unforced allocation over its old slot",
         {12 * MHz, 13 * MHz},
         0,
         &committed,
         {allocation_error::none, {0, 1}, {}}},
        {"forced allocation over slots",
         {12 * MHz, 15 * MHz},
         1,
         nullptr,
         {allocation_error::none, {0, 1}, {}}},
        {"unforced allocation between slots",
         {13 * MHz, 14 * MHz},
         0,
         nullptr,
         {allocation_error::none, {0, 1}, {}}},
        {"closed containment: the pool's whole range",
         {10 * MHz, 11 * MHz},
         0,
         nullptr,
         {allocation_error::none, {0, 0}, {}}},
        {"in the transponder, across two pools",
         {10500 * KHz, 11500 * KHz},
         0,
         nullptr,
         {allocation_error::outside_pools, {}, {}}},
        {"in the first transponder, outside its pools",
         {16 * MHz, 17 * MHz},
         0,
         nullptr,
         {allocation_error::outside_pools, {}, {}}},
        {"in the second transponder only",
         {25 * MHz, 26 * MHz},
         0,
         nullptr,
         {allocation_error::none, {1, 0}, {}}},
        {"outside every transponder",
         {29 * MHz, 31 * MHz},
         -1,
         nullptr,
         {allocation_error::outside_transponders, {}, {}}},
        {"top below base passes containment",
         {13 * MHz, 12 * MHz},
         0,
         nullptr,
         {allocation_error::none, {0, 1}, {}}},
    };
    for (const test_case& c : cases) {
        SCOPED_TRACE(c.name);
        placement want = c.want;
        // A specific request gets back the range it asked for, so the expected range is the row's
        // own.
        want.range = c.range;
        // The two entry points are chosen by the same number that the model takes directly:
        // negative reserves, zero allocates unforced, positive forces.
        placement got = c.force < 0 ? reserve_specific(space, c.range)
                                    : allocate_specific(space, c.range, c.force != 0, c.old_slot);
        expect_same(got, want);
        expect_same(model::specific(space, c.range, c.force, c.old_slot), want);
    }
}

TEST(slot_allocator, range_rules) {
    struct overlap_case {
        frequency_range r, s;
        bool want;
    };
    // Ranges with width that only share an end do not overlap: [0, 10] and [10, 20]. A zero-width
    // range overlaps one with width when it lies inside it or on either end, but two zero-width
    // ranges at the same point do not.
    const overlap_case overlap_cases[] = {
        {{0, 10}, {10, 20}, false}, {{0, 10}, {9, 20}, true}, {{0, 10}, {0, 0}, true},
        {{0, 10}, {10, 10}, true},  {{0, 10}, {5, 5}, true},  {{5, 5}, {5, 5}, false},
        {{0, 10}, {2, 3}, true},    {{2, 3}, {0, 10}, true},  {{0, 10}, {-5, 0}, false},
        {{0, 10}, {-5, 1}, true},
    };
    for (const overlap_case& c : overlap_cases)
        EXPECT_EQ(overlaps(c.r, c.s), c.want)
            << c.r.base << " " << c.r.top << " / " << c.s.base << " " << c.s.top;

    struct centre_case {
        std::int64_t frequency, bandwidth;
        frequency_range want;
    };
    // Half the bandwidth is rounded toward zero and the full bandwidth is added to the base, so
    // odd widths stay exact: 100 with 11 gives base 100 - 5 = 95 and top 95 + 11 = 106. A negative
    // bandwidth gives an inverted range in the same way, with base 105 and top 94.
    const centre_case centre_cases[] = {
        {100, 10, {95, 105}},  {100, 11, {95, 106}},   {100, 0, {100, 100}},
        {100, -11, {105, 94}}, {-100, 3, {-101, -98}},
    };
    for (const centre_case& c : centre_cases)
        EXPECT_EQ(range_of_slot(c.frequency, c.bandwidth), c.want) << c.frequency << " " << c.bandwidth;

    // The first range holding the frequency wins, so 19 gives 0 though it is in both. The top is
    // excluded: 20 falls to the second range, and 30 is in none, since a zero-width range holds
    // nothing.
    const frequency_range transponders[] = {{10, 20}, {15, 30}, {30, 30}};
    EXPECT_EQ(range_at(transponders, 10), 0u);
    EXPECT_EQ(range_at(transponders, 19), 0u);
    EXPECT_EQ(range_at(transponders, 20), 1u);
    EXPECT_EQ(range_at(transponders, 30), std::nullopt);
    EXPECT_EQ(range_at(transponders, 9), std::nullopt);

    allocation_space space = pools_of({{10, 20}, {20, 30}, {25, 40}});
    // The slot fills the first pool, yet the expected results still list [10, 20]: this query
    // looks at the pools and not at their slots.
    space.transponders[0].pools[0].slots = {{{10, 20}, slot_state::committed, nullptr}};
    // The first pool touches the asked range at 20 alone and adds nothing. The other two are
    // clipped to it and listed separately, though they overlap from 25 to 28.
    EXPECT_EQ(allocatable_bandwidth(space, {20, 28}), (std::vector<frequency_range>{{20, 28}, {25, 28}}));
    EXPECT_EQ(allocatable_bandwidth(space, {0, 100}),
              (std::vector<frequency_range>{{10, 20}, {20, 30}, {25, 40}}));

    const frequency_range modulator[] = {{0, 100}};
    const frequency_range demodulator[] = {{10, 20}, {30, 40}};
    EXPECT_EQ(intersect(modulator, demodulator), (std::vector<frequency_range>{{10, 20}, {30, 40}}));
    EXPECT_TRUE(intersect(modulator, {}).empty());
}

// Random satellites: overlapping transponders and pools, pools partly outside their transponder, slots of
// every state in and out of their pool, zero-width ones, slots sharing ends; visibility lists that overlap,
// touch, nest, and now and then come unsorted or inverted.
class random_satellite {
public:
    // The seed fixes the whole sequence of draws, so a failing round can be repeated from the
    // number in its trace. The distribution's algorithm is left to the standard library, so
    // another library may build another satellite from the same seed.
    explicit random_satellite(std::uint32_t seed) : m_random(seed) {}

    // Both ends are included, so pick(0, 3) == 0 holds one time in four. Each call advances the
    // generator, and adding or moving one changes what follows it for the same seed.
    std::int64_t pick(std::int64_t lo, std::int64_t hi) {
        return std::uniform_int_distribution<std::int64_t>(lo, hi)(m_random);
    }

    frequency_range range(std::int64_t lo, std::int64_t hi, std::int64_t widest) {
        std::int64_t base = pick(lo, hi);
        // One draw in five forces a zero width, which the uniform draw alone would seldom give,
        // because zero-width ranges are where the rules are most delicate.
        std::int64_t w = pick(0, 4) == 0 ? 0 : pick(0, widest);
        if (pick(0, 40) == 0)
            w = -pick(1, 5); // top below base
        return {base, base + w};
    }

    // Counts start at zero at each level, so satellites without transponders, transponders without
    // pools and pools without slots all occur.
    allocation_space space() {
        allocation_space s;
        const int transponders = static_cast<int>(pick(0, 3));
        for (int t = 0; t < transponders; ++t) {
            transponder_space transponder{range(0, 60, 60), {}};
            const int pools = static_cast<int>(pick(0, 3));
            for (int p = 0; p < pools; ++p) {
                // The pool may begin up to 5 below its transponder or 40 above its base, so it can
                // stick out at either side or lie outside altogether.
                pool_space pool{range(transponder.range.base - 5, transponder.range.base + 40, 40), {}};
                const int slots = static_cast<int>(pick(0, 12));
                for (int k = 0; k < slots; ++k) {
                    slot_space slot;
                    // A quarter of the slots after the first reuse an end of an earlier slot.
                    // Independent draws would rarely make slots touch exactly, and that is what
                    // leaves zero-width pieces.
                    if (!pool.slots.empty() && pick(0, 3) == 0) {
                        // Touching or repeating an earlier slot's end.
                        const slot_space& other =
                            pool.slots[static_cast<std::size_t>(pick(0, int(pool.slots.size()) - 1))];
                        std::int64_t at = pick(0, 1) ? other.range.top : other.range.base;
                        // The new slot either starts or ends at the shared point, and its width of
                        // 0 to 6 may make it a bare point there.
                        slot.range = pick(0, 1) ? frequency_range{at, at + pick(0, 6)}
                                                : frequency_range{at - pick(0, 6), at};
                    } else {
                        // The margin of 8 lets slots hang over the pool's ends or miss it. It also
                        // keeps the bounds in order for an inverted pool, whose top is at most 5
                        // below its base.
                        slot.range = range(pool.range.base - 8, pool.range.top + 8, 12);
                    }
                    slot.state = static_cast<slot_state>(pick(0, 3));
                    // The keys go round 24 addresses, while a satellite can hold up to 3 * 3 * 12
                    // = 108 slots. Keys then repeat, and one old slot can free several ranges at
                    // once.
                    slot.key = &m_keys[m_next_key++ % std::size(m_keys)];
                    pool.slots.push_back(slot);
                }
                transponder.pools.push_back(pool);
            }
            s.transponders.push_back(transponder);
        }
        return s;
    }

    std::vector<frequency_range> visibility() {
        std::vector<frequency_range> v;
        const int n = static_cast<int>(pick(0, 5));
        std::int64_t at = pick(-5, 40);
        for (int k = 0; k < n; ++k) {
            std::int64_t base = at + pick(-6, 12);
            v.push_back({base, base + pick(0, 25)});
            // The next base is measured from this base and not from the top, so the following
            // range can overlap this one, nest in it or leave a gap.
            at = base;
        }
        // The list is sorted first and disturbed afterwards. In the other order the sort would
        // undo the shuffle.
        std::stable_sort(v.begin(), v.end(), [](auto& a, auto& b) { return a.base < b.base; });
        if (pick(0, 15) == 0)
            std::shuffle(v.begin(), v.end(), m_random);
        // Inverts the first range, whose base is the lower clipping bound, about once in sixteen
        // lists.
        if (!v.empty() && pick(0, 15) == 0)
            std::swap(v[0].base, v[0].top);
        return v;
    }

    // Null about one time in three. Otherwise the key may match no slot, when the satellite used
    // fewer than 24 keys.
    const void* some_key() { return pick(0, 2) ? &m_keys[pick(0, int(std::size(m_keys)) - 1)] : nullptr; }

private:
    std::mt19937 m_random;
    // Just the addresses matter, and the values are not read. Slots hold pointers into this array,
    // so the object has to outlive the satellite's use.
    int m_keys[24] = {};
    std::size_t m_next_key = 0;
};

// Checks the stages one after another, free pieces, then visibility, then the placement, so a
// failure shows the earliest stage that differs.
TEST(slot_allocator, agrees_with_the_literal_rules_on_random_satellites) {
    constexpr int rounds = 20000;
    for (int round = 0; round < rounds; ++round) {
        random_satellite random(static_cast<std::uint32_t>(round));
        const allocation_space space = random.space();
        const std::vector<frequency_range> visibility = random.visibility();
        const void* old_slot = random.some_key();
        SCOPED_TRACE("seed " + std::to_string(round));

        const std::vector<free_fragment> fragments = free_space(space, old_slot);
        ASSERT_EQ(fragments, model::free_space(space, old_slot));
        // The allocator's intersect edits its argument, so it works on a copy and the model still
        // gets the unclipped pieces.
        std::vector<free_fragment> seen = fragments;
        intersect(seen, visibility);
        ASSERT_EQ(seen, model::intersect(fragments, visibility));

        for (int k = 0; k < 4; ++k) {
            std::int64_t minimum = random.pick(-2, 20);
            // Three times in four the maximum is at or above the minimum. Otherwise it is drawn on
            // its own and may be lower, which the two sides must treat alike.
            std::int64_t maximum = random.pick(0, 3) ? minimum + random.pick(0, 15) : random.pick(-2, 20);
            best_fit_request request{minimum, maximum, visibility, old_slot};
            // Each parameter is zero two times in three, and the rest run from -2 to 8, small
            // enough to tip the choice among widths of this size.
            allocation_parameters parameters{random.pick(0, 2) ? 0 : random.pick(-2, 8),
                                             random.pick(0, 2) ? 0 : random.pick(-2, 8)};
            placement want = model::best_fit(space, request, parameters);
            placement got = best_fit(space, request, parameters);
            ASSERT_EQ(got.error, want.error) << describe(got) << " vs " << describe(want);
            // Compared even when both report an error, which is stricter than expect_same: a
            // failed placement must carry the same pool and range too.
            ASSERT_EQ(got.pool, want.pool) << describe(got) << " vs " << describe(want);
            ASSERT_EQ(got.range, want.range) << describe(got) << " vs " << describe(want);

            frequency_range specific = random.range(-5, 70, 12);
            const int force = static_cast<int>(random.pick(-1, 1));
            want = model::specific(space, specific, force, old_slot);
            got = force < 0 ? reserve_specific(space, specific)
                            : allocate_specific(space, specific, force, old_slot);
            ASSERT_EQ(got.error, want.error) << describe(got) << " vs " << describe(want);
            // The pool is compared on success alone, so the two sides may name different pools for
            // a conflict.
            if (want.error == allocation_error::none) {
                ASSERT_EQ(got.pool, want.pool);
            }
        }
    }
}

// Crowded pools: hundreds of slots in random list order, touching, repeating ends, zero-width, overlapping.
TEST(slot_allocator, agrees_with_the_literal_rules_on_crowded_pools) {
    // Fewer seeds than the small satellites get, since the model rebuilds its list once per slot
    // and the cost grows with both slots and pieces.
    for (std::uint32_t seed = 0; seed < 40; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::mt19937 random(seed);
        auto pick = [&](std::int64_t lo, std::int64_t hi) {
            return std::uniform_int_distribution<std::int64_t>(lo, hi)(random);
        };
        allocation_space space;
        space.transponders.push_back({{0, 100000}, {}});
        pool_space pool{{1000, 90000}, {}};
        // Starts 500 below the pool, so the first slots can lie outside it or hang over its base.
        std::int64_t at = pool.range.base - 500;
        const int slots = static_cast<int>(pick(100, 600));
        for (int k = 0; k < slots; ++k) {
            const std::int64_t width = pick(0, 3) == 0 ? 0 : pick(1, 300);
            // The step is measured from the previous slot's top: a negative one overlaps it, zero
            // touches it and a positive one leaves a gap. On average it moves up by 25.
            at += pick(-150, 200);
            pool.slots.push_back({{at, at + width}, static_cast<slot_state>(pick(0, 3)), nullptr});
            at += width;
        }
        // The slots were made in roughly rising order. Shuffling makes the result depend on list
        // order, which an allocator that sorts its slots has to reproduce.
        std::shuffle(pool.slots.begin(), pool.slots.end(), random);
        space.transponders[0].pools.push_back(pool);
        const std::vector<free_fragment> fragments = free_space(space);
        ASSERT_EQ(fragments, model::free_space(space, nullptr));
        // The first two ranges overlap by 1000, the third has no width, and the last runs past the
        // pool's top at 90000.
        const std::vector<frequency_range> visibility{
            {5000, 30000}, {29000, 60000}, {61000, 61000}, {62000, 95000}};
        for (std::int64_t want : {0, 1, 50, 200}) {
            best_fit_request request{want, want + pick(0, 100), visibility, nullptr};
            allocation_parameters parameters{pick(0, 50), pick(0, 50)};
            placement got = best_fit(space, request, parameters);
            placement expected = model::best_fit(space, request, parameters);
            ASSERT_EQ(got.error, expected.error);
            ASSERT_EQ(got.range, expected.range) << describe(got) << " vs " << describe(expected);
        }
    }
}

// Kept free ranges: the pieces and best fits of a satellite that keeps each pool's free ranges from step to
// step, against the rebuild from its lists (free_space, best_fit over the space) and the literal rules.

std::vector<free_fragment> kept_fragments(const std::vector<std::vector<pool_free_ranges>>& kept) {
    // Visits the pools in the same order as free_space, so the two lists can be compared element
    // by element.
    std::vector<free_fragment> out;
    for (std::size_t t = 0; t < kept.size(); ++t)
        for (std::size_t p = 0; p < kept[t].size(); ++p)
            kept[t][p].append_to(out, {t, p});
    return out;
}

// The entries point into kept, so it must outlive the result and not be resized while that is in
// use. The order matches the space's, which keeps ties between equal pieces the same.
std::vector<kept_pool> kept_pools(const std::vector<std::vector<pool_free_ranges>>& kept) {
    std::vector<kept_pool> pools;
    for (std::size_t t = 0; t < kept.size(); ++t)
        for (std::size_t p = 0; p < kept[t].size(); ++p)
            pools.push_back({{t, p}, &kept[t][p]});
    return pools;
}

// Slots whose key is old_slot are left out when the pool is built, so its range is already free in
// what is kept.
std::vector<std::vector<pool_free_ranges>> keep(const allocation_space& space, const void* old_slot) {
    std::vector<std::vector<pool_free_ranges>> kept;
    for (const transponder_space& t : space.transponders) {
        // A transponder without pools still gets an empty entry. Without it the later indexes
        // would no longer match those of the space.
        kept.emplace_back();
        for (const pool_space& p : t.pools)
            kept.back().emplace_back(p, old_slot);
    }
    return kept;
}

// A pool's steps and the pieces they leave: list order decides which zero-width pieces stay, equal ones
// count, taking the last slot off again restores what it split, an inverted slot makes the plain
// step-by-step list.
TEST(kept_free_ranges, steps_leave_the_pieces_of_the_list) {
    using piece = pool_free_ranges::piece;
    struct step {
        bool append;
        frequency_range slot; // appended
        // Counts the slots still present, in the order they were appended, so take(0) twice
        // removes the first two.
        std::size_t index;    // erased
    };
    auto add = [](std::int64_t base, std::int64_t top) { return step{true, {base, top}, 0}; };
    auto take = [](std::size_t index) { return step{false, {}, index}; };
    struct sequence {
        const char* what;
        frequency_range pool;
        std::vector<step> steps;
        std::vector<piece> pieces;
    };
    // Each piece is a range and how often it occurs. For three slots at 10, the third removes both
    // [10, 10] pieces and splits a new one off each neighbour, leaving two again. For the inverted
    // slot {60, 50}, the piece [20, 100] becomes [20, 60] and [50, 100], which overlap.
    const std::vector<sequence> cases{
        {"a slot at the pool's base leaves a zero-width piece there",
         {0, 100},
         {add(0, 10)},
         {{{0, 0}, 1}, {{10, 100}, 1}}},
        {"a later slot over that point takes it", {0, 100}, {add(0, 10), add(-5, 0)}, {{{10, 100}, 1}}},
        {"an earlier one does not", {0, 100}, {add(-5, 0), add(0, 10)}, {{{0, 0}, 1}, {{10, 100}, 1}}},
        {"touching slots leave their shared end",
         {0, 100},
         {add(10, 20), add(20, 30)},
         {{{0, 10}, 1}, {{20, 20}, 1}, {{30, 100}, 1}}},
        {"the last slot taken off again",
         {0, 100},
         {add(10, 20), add(20, 30), take(1)},
         {{{0, 10}, 1}, {{20, 100}, 1}}},
        {"a slot in the middle taken off",
         {0, 100},
         {add(10, 20), add(40, 50), add(20, 40), take(0)},
         {{{0, 20}, 1}, {{40, 40}, 1}, {{50, 100}, 1}}},
        {"the first slot taken off twice over",
         {0, 100},
         {add(10, 20), add(30, 40), take(0), take(0)},
         {{{0, 100}, 1}}},
        {"two zero-width slots at one point",
         {0, 100},
         {add(10, 10), add(10, 10)},
         {{{0, 10}, 1}, {{10, 10}, 2}, {{10, 100}, 1}}},
        {"a third takes both and leaves two again",
         {0, 100},
         {add(10, 10), add(10, 10), add(10, 10)},
         {{{0, 10}, 1}, {{10, 10}, 2}, {{10, 100}, 1}}},
        {"a slot over the whole pool", {0, 100}, {add(0, 100)}, {}},
        {"an inverted slot",
         {0, 100},
         {add(10, 20), add(60, 50)},
         {{{0, 10}, 1}, {{20, 60}, 1}, {{50, 100}, 1}}},
        {"the inverted slot taken off",
         {0, 100},
         {add(10, 20), add(60, 50), take(1)},
         {{{0, 10}, 1}, {{20, 100}, 1}}},
        {"an inverted pool is kept whole by a slot between its ends",
         {50, 10},
         {add(20, 30)},
         {{{50, 10}, 1}}},
        {"and taken by one over them", {50, 10}, {add(20, 30), add(0, 60)}, {}},
    };
    for (const sequence& c : cases) {
        SCOPED_TRACE(c.what);
        pool_free_ranges kept;
        // Starts from the pool without slots, so the pieces come from the steps alone.
        kept.assign(c.pool, {});
        pool_space pool{c.pool, {}};
        for (const step& s : c.steps) {
            // The kept ranges and the plain slot list take each step together, since the rebuild
            // below has to see the same slots in the same order.
            if (s.append) {
                kept.append(s.slot);
                pool.slots.push_back({s.slot, slot_state::committed, nullptr});
            } else {
                kept.erase(s.index);
                pool.slots.erase(pool.slots.begin() + static_cast<std::ptrdiff_t>(s.index));
            }
        }
        const std::span<const piece> got = kept.pieces();
        EXPECT_EQ(std::vector<piece>(got.begin(), got.end()), c.pieces);
        EXPECT_EQ(kept.slot_count(), pool.slots.size());
        allocation_space space;
        // The model works on a whole satellite, so the pool is wrapped in one. Its index is then
        // {0, 0}, which matches the empty pool index passed to append_to.
        space.transponders.push_back({{-1000, 1000}, {pool}});
        std::vector<free_fragment> fragments;
        // Writes a piece out as often as its count says, so two [10, 10] pieces become two
        // fragments, as in the model's list.
        kept.append_to(fragments, {});
        EXPECT_EQ(fragments, model::free_space(space, nullptr));
    }
}

// A seeded random run on a satellite of a few pools: slots appended (by best fit, at random, touching or
// repeating others' ends, zero-width, inverted), taken off last or anywhere, pools made again; after every
// step the kept pieces equal free_space and the literal rules, and best fits over them the rebuild's.
TEST(kept_free_ranges, follow_placements_and_frees_as_the_rebuild_does) {
    for (std::uint32_t seed = 0; seed < 60; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        // The offset keeps these seeds apart from the 0 to 19999 used by the random satellite
        // tests.
        random_satellite random(seed + 100000);
        allocation_space space;
        space.transponders.push_back({{0, 200}, {}});
        space.transponders.push_back({{150, 400}, {}});
        for (transponder_space& t : space.transponders)
            for (int p = 0; p < 3; ++p)
                t.pools.push_back({random.pick(0, 30) ? random.range(t.range.base, t.range.base + 120, 80)
                                                      : frequency_range{t.range.base + 60, t.range.base + 20},
                                   {}});
        std::vector<std::vector<pool_free_ranges>> kept = keep(space, nullptr);
        // Fixed ranges that hold a gap, a zero-width range at 95 and an overlap from 255 to 260,
        // so that case is met in each run.
        const std::vector<frequency_range> visibility{{0, 90}, {95, 95}, {100, 260}, {255, 400}};
        for (int step = 0; step < 400; ++step) {
            SCOPED_TRACE("step " + std::to_string(step));
            const auto t = static_cast<std::size_t>(random.pick(0, 1));
            const auto p = static_cast<std::size_t>(random.pick(0, 2));
            pool_space& pool = space.transponders[t].pools[p];
            pool_free_ranges& free = kept[t][p];
            const std::int64_t action = random.pick(0, 19);
            // An empty pool takes this branch whatever was drawn, so the branches below can rely
            // on a slot to take off.
            if (action < 9 || pool.slots.empty()) {
                frequency_range slot = random.range(pool.range.base - 10, pool.range.top + 10, 15);
                if (action < 4 && !pool.slots.empty()) {
                    const slot_space& other =
                        pool.slots[static_cast<std::size_t>(random.pick(0, int(pool.slots.size()) - 1))];
                    const std::int64_t at = random.pick(0, 1) ? other.range.top : other.range.base;
                    slot = random.pick(0, 1) ? frequency_range{at, at + random.pick(0, 6)}
                                             : frequency_range{at - random.pick(0, 6), at};
                }
                // The slot goes to the end of both lists. They have to stay in step, because erase
                // names a slot by its index in this one.
                pool.slots.push_back({slot, slot_state::committed, nullptr});
                free.append(slot);
            } else if (action < 12) {
                // A best fit's slot placed where the kept pools say, then often taken off again.
                const std::int64_t minimum = random.pick(0, 8);
                const best_fit_request request{minimum, minimum + random.pick(0, 10), visibility, nullptr};
                // The placement may name any of the six pools, so the code below uses where.pool
                // and not the pool drawn above.
                const placement where = best_fit(kept_pools(kept), request, {random.pick(0, 4), 2});
                if (where.error == allocation_error::none) {
                    kept[where.pool.transponder][where.pool.pool].append(where.range);
                    auto& slots = space.transponders[where.pool.transponder].pools[where.pool.pool].slots;
                    slots.push_back({where.range, slot_state::committed, nullptr});
                    if (random.pick(0, 1)) {
                        // The index is taken while the new slot is still in the list, so this has
                        // to come before pop_back.
                        kept[where.pool.transponder][where.pool.pool].erase(slots.size() - 1);
                        slots.pop_back();
                    }
                }
            } else if (action < 15) {
                free.erase(pool.slots.size() - 1);
                pool.slots.pop_back();
            } else if (action < 19) {
                const auto index = static_cast<std::size_t>(random.pick(0, int(pool.slots.size()) - 1));
                free.erase(index);
                pool.slots.erase(pool.slots.begin() + static_cast<std::ptrdiff_t>(index));
            } else {
                // Builds the pool anew from its slots, which checks that steps taken afterwards
                // work from a rebuilt state as well as from a grown one.
                free = pool_free_ranges(pool);
            }

            const std::vector<free_fragment> rebuilt = free_space(space);
            // Checked after each step, so a fault is reported at the step that made it and not
            // hundreds of steps later.
            ASSERT_EQ(kept_fragments(kept), rebuilt);
            ASSERT_EQ(rebuilt, model::free_space(space, nullptr));
            // Three requests per step, with minimums from -1 to 12, so both zero-width and
            // inverted pieces can be asked for while the pools change.
            for (int k = 0; k < 3; ++k) {
                const std::int64_t minimum = random.pick(-1, 12);
                const best_fit_request request{
                    minimum, random.pick(0, 3) ? minimum + random.pick(0, 12) : random.pick(-1, 12),
                    visibility, nullptr};
                const allocation_parameters parameters{random.pick(0, 1) ? 0 : random.pick(-1, 6),
                                                       random.pick(0, 1) ? 0 : random.pick(-1, 6)};
                ASSERT_NO_FATAL_FAILURE(expect_same(best_fit(kept_pools(kept), request, parameters),
                                                    best_fit(space, request, parameters)));
            }
        }
    }
}

// On the random satellites (overlapping pools, inverted ranges, unsorted or inverted visibility, an old
// slot whose range counts as free): pools kept without the old slot answer as the rebuild.
TEST(kept_free_ranges, answer_as_the_rebuild_on_random_satellites) {
    for (int round = 0; round < 20000; ++round) {
        // Seeds and draws follow the same order as the earlier random test, so a given round
        // number has the same satellite, visibility and old slot in both.
        random_satellite random(static_cast<std::uint32_t>(round));
        const allocation_space space = random.space();
        const std::vector<frequency_range> visibility = random.visibility();
        const void* old_slot = random.some_key();
        SCOPED_TRACE("seed " + std::to_string(round));
        const std::vector<std::vector<pool_free_ranges>> kept = keep(space, old_slot);
        ASSERT_EQ(kept_fragments(kept), free_space(space, old_slot));
        for (int k = 0; k < 4; ++k) {
            const std::int64_t minimum = random.pick(-2, 20);
            const std::int64_t maximum =
                random.pick(0, 3) ? minimum + random.pick(0, 15) : random.pick(-2, 20);
            // The old slot is passed here as well because the rebuild needs it to leave that slot
            // out. The kept pools were already built without it.
            const best_fit_request request{minimum, maximum, visibility, old_slot};
            const allocation_parameters parameters{random.pick(0, 2) ? 0 : random.pick(-2, 8),
                                                   random.pick(0, 2) ? 0 : random.pick(-2, 8)};
            ASSERT_NO_FATAL_FAILURE(expect_same(best_fit(kept_pools(kept), request, parameters),
                                                best_fit(space, request, parameters)));
        }
    }
}

} // namespace
