// A carrier's bandwidth and Eb/No figures and its span, against hand-worked member lists.
#include <bandwidth/carrier_figures.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

using bandwidth::carrier_figures;

TEST(CarrierFigures, SummariseTheMembers) {
    struct figures_case {
        const char* name;
        std::vector<std::int32_t> bandwidths;
        std::vector<std::int16_t> ebno;
        carrier_figures expected;
    };
    // The mean truncates toward zero: 20 and 41 give 61 / 2 = 30, and -3 and -4 give -7 / 2 = -3.
    // The highest figure doesn't fall below 0, so that last pair yields 0 there. A value of -1 is
    // unmeasured and is left out of all three.
    const figures_case cases[] = {
        {"no members", {}, {}, {}},
        {"modulator alone", {2000000}, {}, {2000000, 0, 0, 0}},
        {"widest member wins", {1000000, 3000000, 2000000}, {500, 500}, {3000000, 500, 500, 500}},
        {"negative bandwidth counts as none", {-5}, {}, {0, 0, 0, 0}},
        {"no measurement at all", {100, 100}, {-1, -1}, {100, 0, 0, 0}},
        {"10, 11 and 12", {1, 1, 1}, {10, 11, 12}, {1, 10, 11, 12}},
        {"negative values truncate toward zero", {1, 1}, {-3, -4}, {1, -4, -3, 0}},
        {"unmeasured ones left out", {1, 1, 1}, {-1, 20, 41}, {1, 20, 30, 41}},
    };
    for (const figures_case& c : cases)
        EXPECT_EQ(bandwidth::figures_of(c.bandwidths, c.ebno), c.expected) << c.name;
}

// Half of 2000001 truncates to 1000000 and is applied on both sides, so the odd hertz is dropped.
// A width of 0 leaves a single point, as both ends belong to the span.
TEST(CarrierFigures, SpanIsClosedAndTruncatesTheHalf) {
    EXPECT_EQ(bandwidth::carrier_span(14000000000, 2000001),
              (bandwidth::allocation::frequency_range{13999000000, 14001000000}));
    EXPECT_EQ(bandwidth::carrier_span(10, 0), (bandwidth::allocation::frequency_range{10, 10}));
}

} // namespace
