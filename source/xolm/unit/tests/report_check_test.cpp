#include <xolm/unit/report_check.h>

#include <gtest/gtest.h>

#include <vector>

namespace {

using bytes = std::vector<std::uint8_t>;

// A report from 10.1.2.3 of a QX410L with the items given.
bytes report(std::uint8_t count, const bytes& items) {
    bytes r = items;
    const bytes header = {10, 1, 2, 3, 7, 0, 0, '4', count};
    r.insert(r.begin(), header.begin(), header.end());
    return r;
}

TEST(report_is_valid, only_a_word_0xFFFF_in_the_unit_item_or_a_cut_report_refuses_it) {
    const struct {
        const char* why;
        bytes report;
        bool valid;
    } rows[] = {
        {"no items", report(0, {}), true},
        {"unit item with ordinary words", report(1, {1, 0, 0, 8, 0x12, 0x34, 0xFF, 0xFE}), true},
        {"unit item with 0xFFFF", report(1, {1, 0, 0, 8, 0x12, 0x34, 0xFF, 0xFF}), false},
        {"0xFFFF in the second word", report(1, {1, 0, 0, 10, 0x00, 0x00, 0x00, 0x00, 0xFF, 0xFF}), false},
        {"0xFFFF across two words", report(1, {1, 0, 0, 8, 0x00, 0xFF, 0xFF, 0x00}), true},
        {"odd last byte not a word", report(1, {1, 0, 0, 7, 0x00, 0x00, 0xFF}), true},
        {"0xFFFF in a device item", report(1, {1, 0, 1, 6, 0xFF, 0xFF}), true},
        {"0xFFFF in another kind", report(1, {2, 0, 0, 6, 0xFF, 0xFF}), true},
        {"unit item after another item", report(2, {2, 0, 1, 0, 1, 0, 0, 6, 0xFF, 0xFF}), false},
        {"header cut", bytes{10, 1, 2, 3, 7, 0, 0, '4'}, false},
        {"item runs past the end", report(1, {1, 0, 0, 8, 0x00, 0x00}), false},
        {"more items counted than sent", report(2, {1, 0, 0, 6, 0x00, 0x00}), false},
        {"item shorter than its header", report(1, {1, 0, 0, 3, 0x00}), false},
    };
    for (const auto& row : rows)
        EXPECT_EQ(tarnwick::report_is_valid(row.report), row.valid) << row.why;
}

} // namespace
