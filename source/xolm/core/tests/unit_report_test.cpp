#include <xolm/core/unit_report.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

using tarnwick::node::report_item;
using tarnwick::node::unit_report;

namespace {

using bytes = std::vector<std::uint8_t>;

// A QX410L report from 10.1.2.3 on network 7, unit alarm count 2, alarm state 1, with the items given.
bytes report(std::uint8_t count, const bytes& items) {
    bytes r = {10, 1, 2, 3, 7, 2, 1, '4', count};
    r.insert(r.end(), items.begin(), items.end());
    return r;
}

// The unit item with its two leading bytes and three alarm words.
const bytes unit_item = {1, 0, 0, 12, 0xAA, 0xBB, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06};

TEST(unit_report, reads_the_header_and_the_items) {
    const bytes device_item = {2, 9, 1, 6, 0x11, 0x22};
    const bytes empty_item = {3, 8, 2, 0}; // length 0 means 4
    const bytes second_of_index_1 = {4, 7, 1, 4};
    bytes items = unit_item;
    for (const bytes* b : {&device_item, &empty_item, &second_of_index_1})
        items.insert(items.end(), b->begin(), b->end());
    const bytes data = report(4, items);

    const auto r = unit_report::read(data);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->address(), 0x0A010203u);
    EXPECT_EQ(r->network_id(), 7);
    EXPECT_EQ(r->unit_alarm_count(), 2);
    EXPECT_EQ(r->alarm_state(), 1);
    EXPECT_EQ(r->unit_type(), '4');
    EXPECT_EQ(r->alarm_data().size(), 6u);
    EXPECT_EQ(r->alarm_data()[0], 0x01);
    EXPECT_EQ(r->alarm_data()[5], 0x06);

    std::vector<std::uint8_t> kinds;
    r->for_each_item([&](const report_item& item) { kinds.push_back(item.kind); });
    EXPECT_EQ(kinds, (bytes{1, 2, 3, 4}));

    const auto first = r->first_item(1);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->value, 9);
    EXPECT_EQ(bytes(first->data.begin(), first->data.end()), (bytes{0x11, 0x22}));
    EXPECT_EQ(first->bytes.size(), 6u);
    ASSERT_TRUE(r->first_item(2));
    EXPECT_TRUE(r->first_item(2)->data.empty());
    EXPECT_FALSE(r->first_item(3));
}

TEST(unit_report, a_report_that_runs_past_its_end_is_dropped_whole) {
    struct {
        const char* what;
        bytes data;
    } cases[] = {
        {"header cut", bytes{10, 1, 2, 3, 7, 2, 1, '4'}},
        {"one item counted, none there", report(1, {})},
        {"item header cut", report(1, {2, 9, 1})},
        {"item length past the end", report(1, {2, 9, 1, 8, 0, 0})},
        {"second item past the end", report(2, {2, 9, 1, 4, 2, 9, 2, 5})},
        {"item length below its header", report(1, {2, 9, 1, 3})},
        {"unit item without its alarm words", report(1, {1, 0, 0, 10, 0xAA, 0xBB, 1, 2, 3, 4})},
        {"count 255", report(255, unit_item)},
    };
    for (const auto& c : cases)
        EXPECT_FALSE(unit_report::read(c.data)) << c.what;

    // Without a unit item there are no alarm words; bytes after the last item are not read.
    bytes trailing = report(1, {2, 9, 1, 4});
    trailing.push_back(0xEE);
    const auto r = unit_report::read(trailing);
    ASSERT_TRUE(r);
    EXPECT_TRUE(r->alarm_data().empty());
    EXPECT_FALSE(r->unit_item());
}

} // namespace
