// The frame's geometry, its placement record and the items' texts, without a display.
#include <tarnview/frame_layout.h>
#include <tarnview/item_text.h>

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace tarnview;

// The four edges must match exactly, so an empty rectangle at another position does not equal
// RECT{}.
bool same(const RECT& a, const RECT& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

// lay_out_frame writes the allowed range into the split it is given and clamps the position to it.
// Both ends belong to the range: at width 600 the positions 100 and 500 stay as they are.
TEST(frame_layout, the_split_stays_between_a_sixth_and_five_sixths_of_the_width) {
    struct row {
        int width;
        int position;
        int expected;
    };
    const row rows[] = {
        {600, 196, 196},
        {600, 50, 100},
        {600, 900, 500},
        {600, 100, 100},
        {600, 500, 500},
        // Shrinking the window pulls the bar back into range.
        {300, 196, 196},
        {240, 196, 196},
        {200, 196, 166},
        {7, 196, 5},
    };
    for (const row& r : rows) {
        // A fresh split for each row keeps a position clamped at one width from carrying into the
        // next.
        split_position split;
        split.position = r.position;
        lay_out_frame(RECT{0, 0, r.width, 400}, split, top_bar_height(32), true);
        EXPECT_EQ(split.position, r.expected) << r.width << " " << r.position;
        EXPECT_EQ(split.minimum, r.width / 6);
        // The product comes before the division: width 200 gives 1000 / 6 = 166, where 200 / 6 * 5
        // would give 165.
        EXPECT_EQ(split.maximum, r.width * 5 / 6);
    }
}

TEST(frame_layout, bars_panes_and_splitter_fill_the_client_area_less_its_edge) {
    EXPECT_EQ(top_bar_height(32), 44);
    EXPECT_EQ(top_bar_height(16), 28);
    split_position split;
    const RECT client{0, 0, 600, 400};
    // With a one-unit edge, the top bar runs from 1 to 1 + 44 = 45, the bottom bar takes the 20
    // units up to 399, and the panes get what lies between.
    frame_parts with = lay_out_frame(client, split, top_bar_height(32), true);
    EXPECT_TRUE(same(with.top_bar, RECT{1, 1, 599, 45}));
    EXPECT_TRUE(same(with.bottom_bar, RECT{1, 379, 599, 399}));
    EXPECT_TRUE(same(with.tree_pane, RECT{1, 45, 196, 379}));
    EXPECT_TRUE(same(with.splitter, RECT{196, 45, 201, 379}));
    EXPECT_TRUE(same(with.view_pane, RECT{201, 45, 599, 379}));
    // The hit test reads the split as the layout left it. The right edge is exclusive: a splitter
    // from 196 to 201 covers 196 to 200.
    EXPECT_TRUE(on_splitter(split, 196));
    EXPECT_TRUE(on_splitter(split, 200));
    EXPECT_FALSE(on_splitter(split, 201));
    EXPECT_FALSE(on_splitter(split, 195));

    // Without a tree the view pane spans the whole inner width, and the two unused parts come back
    // as zero rectangles.
    frame_parts without = lay_out_frame(client, split, top_bar_height(16), false);
    EXPECT_TRUE(same(without.top_bar, RECT{1, 1, 599, 29}));
    EXPECT_TRUE(same(without.view_pane, RECT{1, 29, 599, 379}));
    EXPECT_TRUE(same(without.tree_pane, RECT{}));
    EXPECT_TRUE(same(without.splitter, RECT{}));
}

TEST(frame_layout, the_placement_record_is_44_bytes_and_a_damaged_one_is_refused) {
    window_placement placement;
    placement.flags = 2;
    placement.show = show_maximized;
    placement.min_position = {-1, -1};
    placement.max_position = {-4, -4};
    placement.normal = {10, 20, 810, 620};
    const auto bytes = encode_placement(placement);
    ASSERT_EQ(bytes.size(), 44u);
    EXPECT_EQ(bytes[0], 44);
    // The length is stored low byte first, so 44 leaves the three bytes after it zero.
    EXPECT_EQ(bytes[1] | bytes[2] | bytes[3], 0);
    EXPECT_EQ(bytes[8], 3);   // the show command
    EXPECT_EQ(bytes[28], 10); // the normal rectangle's left
    EXPECT_EQ(bytes[43], 0);
    const auto back = decode_placement(bytes.data());
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->flags, 2u);
    EXPECT_EQ(back->show, show_maximized);
    EXPECT_EQ(back->max_position.x, -4);
    EXPECT_TRUE(same(back->normal, placement.normal));

    auto damaged = bytes;
    damaged[0] = 40;
    // The decoder gets a pointer and no size, so the length in the record itself must reveal the
    // damage.
    EXPECT_FALSE(decode_placement(damaged.data()).has_value());
    window_placement inverted = placement;
    // Left 810 lies beyond right 10 while top and bottom stay in order: one reversed axis is
    // enough for refusal.
    inverted.normal = {810, 20, 10, 620};
    EXPECT_FALSE(decode_placement(encode_placement(inverted).data()).has_value());
}

TEST(item_text, texts_are_cut_at_259_units_never_inside_a_character) {
    const std::u16string long_name(300, u'n');
    EXPECT_EQ(cut_text(long_name).size(), 259u);
    EXPECT_EQ(cut_text(u"short"), u"short");
    // A pair of surrogates across the limit goes whole.
    std::u16string pair_across(258, u'a');
    // The pair takes units 258 and 259; a cut at 259 would keep its first half alone, so 258 units
    // remain.
    pair_across += u"\U0001F6F0tail";
    EXPECT_EQ(cut_text(pair_across), std::u16string(258, u'a'));
    std::u16string pair_inside(257, u'a');
    // One unit earlier the pair ends exactly at the limit and stays, while the tail goes.
    pair_inside += u"\U0001F6F0tail";
    EXPECT_EQ(cut_text(pair_inside).size(), 259u);
    EXPECT_EQ(cut_text(pair_inside).substr(257), u"\U0001F6F0");

    EXPECT_EQ(status_text(u"Alarms", u"3"), u"Alarms: 3");
    // The limit covers the joined text: the six units of "Name: " leave room for 253 of the 400.
    const std::u16string cut = status_text(u"Name", std::u16string(400, u'x'));
    EXPECT_EQ(cut.size(), 259u);
    EXPECT_EQ(cut.substr(0, 6), u"Name: ");
}

} // namespace
