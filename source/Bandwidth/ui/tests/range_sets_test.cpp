// The range-set operations on sorted, non-touching sets, and the "Frequency Range" dialog's values: the two
// modes and their inverse, and the range it starts from for the selected rows.
#include "range_sets.h"

#include <foundation/text/errors.h>

#include <gtest/gtest.h>

#include <limits>
#include <vector>

namespace {

using bandwidth_console::add_range;
using bandwidth_console::fields_of;
using bandwidth_console::initial_range;
using bandwidth_console::range_fields;
using bandwidth_console::range_from;
using bandwidth_console::subtract_range;
using set = std::vector<RANGE>;

// Compares the members position by position, so a result holding the right ranges in the wrong
// order fails as well.
bool operator_eq(const set& a, const set& b) {
    // The loop indexes b with a's bound, so unequal sizes have to be answered before it.
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i].Base != b[i].Base || a[i].Top != b[i].Top)
            return false;
    return true;
}

// Writes a set for the failure messages without a separator between members: two members appear as
// {[10,20][30,40]} and an empty set as {}.
std::string text(const set& s) {
    std::string t = "{";
    for (const RANGE& r : s)
        t += "[" + std::to_string(r.Base) + "," + std::to_string(r.Top) + "]";
    return t + "}";
}

// One step on a set: what the operation is given, the range it applies and the whole set expected
// afterwards. Both sets are listed sorted and with a gap between neighbours.
struct set_case {
    const char* what;
    set before;
    RANGE range;
    set after;
};

TEST(range_sets, adding_merges_overlapping_and_touching_members) {
    // Ranges touch when they share an end point: [10,20] and [20,30] merge, while [21,30] stays
    // apart. A merged member takes the lowest base and the highest top of all it reaches, so
    // [15,55] over [10,20], [30,40] and [50,60] gives [10,60].
    const set_case cases[] = {
        {"into an empty set", {}, {10, 20}, {{10, 20}}},
        {"touching at the top merges", {{10, 20}}, {20, 30}, {{10, 30}}},
        {"one hertz apart stays apart", {{10, 20}}, {21, 30}, {{10, 20}, {21, 30}}},
        {"touching at the base merges", {{10, 20}}, {0, 10}, {{0, 20}}},
        {"below every member goes first", {{10, 20}}, {0, 5}, {{0, 5}, {10, 20}}},
        {"contained changes nothing", {{10, 20}, {30, 40}}, {12, 18}, {{10, 20}, {30, 40}}},
        {"equal to a member changes nothing", {{10, 20}}, {10, 20}, {{10, 20}}},
        {"swallowing members up to the last it reaches",
         {{10, 20}, {30, 40}, {110, 120}},
         {5, 100},
         {{5, 100}, {110, 120}}},
        {"ending inside a later member takes its top", {{10, 20}, {30, 40}, {50, 60}}, {15, 55}, {{10, 60}}},
        {"the gap between two fills it", {{10, 20}, {30, 40}}, {20, 30}, {{10, 40}}},
        {"between members goes between", {{10, 20}, {50, 60}}, {30, 40}, {{10, 20}, {30, 40}, {50, 60}}},
        {"above every member is appended", {{10, 20}}, {30, 40}, {{10, 20}, {30, 40}}},
        {"extending a member's base only", {{10, 20}, {30, 40}}, {25, 35}, {{10, 20}, {25, 40}}},
        {"the 64-bit ends",
         {{0, 1}},
         {std::numeric_limits<LONGLONG>::min(), std::numeric_limits<LONGLONG>::max()},
         {{std::numeric_limits<LONGLONG>::min(), std::numeric_limits<LONGLONG>::max()}}},
    };
    for (const set_case& c : cases) {
        // add_range changes its argument in place, so it works on a copy and the table keeps the
        // original.
        set s = c.before;
        add_range(s, c.range);
        EXPECT_TRUE(operator_eq(s, c.after)) << c.what << ": " << text(s);
    }
}

TEST(range_sets, subtracting_keeps_the_cut_end_points) {
    // A cut leaves its own end points in what remains: [12,15] out of [10,20] gives [10,12] and
    // [15,20]. It leaves no member of zero width, so [10,15] out of [10,20] gives [15,20] alone,
    // without a [10,10]. A range that merely touches a member takes nothing from it.
    const set_case cases[] = {
        {"from the base", {{10, 20}}, {10, 15}, {{15, 20}}},
        {"from the middle splits", {{10, 20}}, {12, 15}, {{10, 12}, {15, 20}}},
        {"touching at the top keeps the member", {{10, 20}}, {20, 30}, {{10, 20}}},
        {"touching at the base keeps the member", {{10, 20}}, {0, 10}, {{10, 20}}},
        {"covering removes", {{10, 20}, {30, 40}}, {5, 45}, {}},
        {"exactly a member removes it", {{10, 20}, {30, 40}}, {10, 20}, {{30, 40}}},
        {"over several members", {{10, 20}, {30, 40}, {50, 60}}, {15, 55}, {{10, 15}, {55, 60}}},
        {"to the top", {{10, 20}}, {15, 20}, {{10, 15}}},
        {"between members changes nothing", {{10, 20}, {30, 40}}, {22, 28}, {{10, 20}, {30, 40}}},
        {"from an empty set", {}, {1, 2}, {}},
    };
    for (const set_case& c : cases) {
        set s = c.before;
        subtract_range(s, c.range);
        EXPECT_TRUE(operator_eq(s, c.after)) << c.what << ": " << text(s);
    }
}

TEST(range_sets, the_dialog_shows_and_reads_both_modes) {
    struct row {
        const char* what;
        RANGE range;
        range_fields centre_bandwidth;
    };
    // The expected centre is the base plus half the width, the half rounded toward zero: [99,102]
    // has width 3, so its centre is 99 + 1 = 100. For 12 to 8 the width is -4 and the centre 12 -
    // 2 = 10.
    const row rows[] = {
        {"10 MHz to 20 MHz", {10000000, 20000000}, {15000000, 10000000}},
        {"an odd width puts the extra hertz at the top", {99, 102}, {100, 3}},
        {"negative", {-30, -10}, {-20, 20}},
        {"a bandwidth of zero", {7, 7}, {7, 0}},
        {"a top below the base, as entered", {12, 8}, {10, -4}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        // The flag picks the mode: false gives centre and bandwidth, true gives base and top
        // unchanged.
        EXPECT_EQ(fields_of(r.range, false), r.centre_bandwidth);
        EXPECT_EQ(fields_of(r.range, true), (range_fields{r.range.Base, r.range.Top}));
        // The way back must round the half alike, or odd widths would shift: 100 - 1 = 99 for the
        // base, then 99 + 3 = 102 for the top.
        const RANGE back = range_from(r.centre_bandwidth, false);
        EXPECT_EQ(back.Base, r.range.Base);
        EXPECT_EQ(back.Top, r.range.Top);
        const RANGE same = range_from({r.range.Base, r.range.Top}, true);
        EXPECT_EQ(same.Base, r.range.Base);
        EXPECT_EQ(same.Top, r.range.Top);
    }
    // A width beyond 64 bits is the reader's overflow, not a wrap.
    EXPECT_THROW(
        fields_of({std::numeric_limits<LONGLONG>::min(), std::numeric_limits<LONGLONG>::max()}, false),
        ::text::integer_overflow);
}

TEST(range_sets, the_dialog_starts_from_the_selected_rows) {
    struct row {
        const char* what;
        set selected;
        std::optional<RANGE> initial;
    };
    // The rows come in the order of selection, which need not be sorted. Two rows give the space
    // between them, from the lower row's top to the upper row's base; three give the span over all
    // of them.
    const row rows[] = {
        {"none", {}, std::nullopt},
        {"one", {{10, 20}}, RANGE{10, 20}},
        {"two: the gap", {{10, 20}, {30, 40}}, RANGE{20, 30}},
        {"two in the other order: the gap", {{30, 40}, {10, 20}}, RANGE{20, 30}},
        {"three: lowest base to highest top", {{30, 40}, {10, 20}, {50, 60}}, RANGE{10, 60}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        const auto got = initial_range(r.selected);
        // A mismatch has to end the test here, because the comparisons below dereference both
        // optionals on the strength of one check.
        ASSERT_EQ(got.has_value(), r.initial.has_value());
        if (got) {
            EXPECT_EQ(got->Base, r.initial->Base);
            EXPECT_EQ(got->Top, r.initial->Top);
        }
    }
    // Two selected rows offer the gap; adding it merges all three.
    set s{{10000000, 20000000}, {30000000, 40000000}};
    // The gap, 20 MHz to 30 MHz, is worked out before add_range starts to change s. It shares an
    // end point with both members, which is why one range remains.
    add_range(s, *initial_range(s));
    EXPECT_TRUE(operator_eq(s, {{10000000, 40000000}})) << text(s);
}

} // namespace
