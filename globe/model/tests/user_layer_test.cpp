/*
 * Drives a user layer directly with pointer positions, without a window, and checks its answers,
 * the recorded clicks, the button flags and the status texts. The fixture builds the column of
 * network buttons anew for each test, and its two callbacks write into a change counter and a
 * click list that the tests compare. Points are written in layer pixels and pass through small
 * converters into the -1..1 range the layer takes. Several tests are tables whose rows run one
 * after another on the same layer, so state left by one row reaches the next.
 */
#include "tarnglobe/user_layer.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

namespace {

using tarnglobe::pointer_result;
using tarnglobe::user_button;
using tarnglobe::user_layer;
using tarnglobe::user_menu;

// An 800 x 600 layer with the network column of three buttons (ids 1000..1002) as the frame sets it up.
struct network_column : ::testing::Test {
    user_layer layer;
    user_menu* menu = nullptr;
    // Counts the layer's change notices. Setup may already have raised it, so a test that compares
    // it sets it to 0 first.
    int changes = 0;
    std::vector<int> clicks;

    void SetUp() override {
        layer.resize(800, 600);
        layer.changed = [this] { ++changes; };
        menu = &layer.add_menu();
        menu->cell = 32;
        menu->horizontal = false;
        menu->visible = true;
        menu->click = [this](int id) { clicks.push_back(id); };
        for (int i = 0; i < 3; ++i)
            menu->add_button(1000 + i).caption = "net" + std::to_string(i);
        tarnglobe::place_network_menu(*menu, 3);
    }
    // Layer pixels to the normalised device coordinates the handlers take.
    float nx(float px) const { return px / 400.0f - 1; }
    // Both converters divide by half the layer's size, so they hold only at 800 x 600 and a test
    // that resizes must not use them afterwards. Y is not flipped because layer pixels already
    // count upward: 504 becomes 504 / 300 - 1 = 0.68.
    float ny(float py) const { return py / 300.0f - 1; }
    user_button* hit(float px, float py) { return layer.hit(nx(px), ny(py)); }
};

TEST_F(network_column, LayoutGrowsUpwardFromTheLowestId) {
    menu->layout();
    EXPECT_FALSE(menu->layout_needed);
    // Three cells of 32 pixels reach 96 below the top edge, so the lowest id starts at 600 - 96 =
    // 504 and the next ones lie 32 higher each.
    const float want_y[] = {504, 536, 568};
    for (int i = 0; i < 3; ++i) {
        const auto& b = menu->button_at(i);
        EXPECT_EQ(b.id, 1000 + i);
        EXPECT_FLOAT_EQ(b.x, 672);
        EXPECT_FLOAT_EQ(b.y, want_y[i]);
        EXPECT_FLOAT_EQ(b.size, 32);
    }
    // The column follows a resize: negative positions count from the far edges.
    layer.resize(1000, 700);
    menu->layout();
    // 1000 - 128 = 872 and 700 - 96 = 604: the distances to the right and top edges are those the
    // column had at 800 x 600.
    EXPECT_FLOAT_EQ(menu->button_at(0).x, 872);
    EXPECT_FLOAT_EQ(menu->button_at(0).y, 604);
}

// A cell includes its left and lower edges and excludes its right and upper ones: x runs from 672
// up to but not including 704. Neighbouring cells therefore never both claim a point, and y = 536
// belongs to 1001, not 1000.
TEST_F(network_column, HitTests) {
    const struct {
        float px, py;
        int want; // 0: no hit
    } rows[] = {
        {680, 580, 1002},       {700, 600, 0}, {672, 504, 1000}, {671, 504, 0}, {672, 503, 0},
        {703.5f, 535.9f, 1000}, {704, 520, 0}, {690, 536, 1001}, {6, 6, 0},     {400, 300, 0},
    };
    for (const auto& r : rows) {
        auto* b = hit(r.px, r.py);
        EXPECT_EQ(b ? b->id : 0, r.want) << r.px << "," << r.py;
    }
    // The same point hit 1002 in the first row, so the null now comes from the visibility alone.
    menu->visible = false;
    EXPECT_EQ(hit(680, 580), nullptr);
}

// The root menu, left at its defaults, runs to the right from 6 in cells of 48: the first covers x
// from 6 up to 54, the second from 54 up to 102. The row's height also spans 6 up to 54, with the
// upper edge excluded.
TEST_F(network_column, HorizontalMenusHitByColumn) {
    auto& root = layer.root();
    for (int i = 0; i < 2; ++i)
        root.add_button(i + 1);
    const struct {
        float px, py;
        int want;
    } rows[] = {{6, 6, 1}, {53.9f, 53.9f, 1}, {54, 6, 2}, {101.9f, 6, 2}, {102, 6, 0}, {6, 54, 0}, {5, 6, 0}};
    for (const auto& r : rows) {
        auto* b = hit(r.px, r.py);
        EXPECT_EQ(b ? b->id : 0, r.want) << r.px << "," << r.py;
    }
}

// Once a button takes a press, moves are handled even over empty space until the release; without
// a press the same events are ignored. A click needs the release on the pressed button, and
// leaving it and returning in between does not cancel the click.
TEST_F(network_column, ClickSequences) {
    // Each step: the action at a layer point, the answer, and the clicks so far.
    enum op { move, down, up };
    const struct {
        const char* name;
        std::vector<std::tuple<op, float, float, pointer_result>> steps;
        std::vector<int> clicks;
    } rows[] = {
        {"down and up on one button",
         {{down, 680, 510, pointer_result::capture}, {up, 680, 510, pointer_result::release}},
         {1000}},
        {"off and back on",
         {{down, 680, 540, pointer_result::capture},
          {move, 400, 300, pointer_result::handled},
          {move, 680, 540, pointer_result::handled},
          {up, 680, 540, pointer_result::release}},
         {1001}},
        {"up on another button",
         {{down, 680, 510, pointer_result::capture}, {up, 680, 580, pointer_result::release}},
         {}},
        {"down beside the buttons",
         {{down, 400, 300, pointer_result::ignored}, {up, 680, 510, pointer_result::ignored}},
         {}},
        {"move over empty space", {{move, 10, 10, pointer_result::ignored}}, {}},
    };
    for (const auto& r : rows) {
        clicks.clear();
        for (const auto& [what, px, py, want] : r.steps) {
            const pointer_result got = what == move   ? layer.mouse_move(nx(px), ny(py))
                                       : what == down ? layer.left_down(nx(px), ny(py))
                                                      : layer.left_up(nx(px), ny(py));
            EXPECT_EQ(got, want) << r.name;
        }
        EXPECT_EQ(clicks, r.clicks) << r.name;
        // The next row starts on this same layer, so a press still held here would change its
        // answers.
        EXPECT_EQ(layer.pressed(), nullptr) << r.name;
    }
}

TEST_F(network_column, PressedLookAndHotButton) {
    layer.left_down(nx(680), ny(540));
    auto& b = menu->button(1001);
    // Compared whole, not masked: the press alone must set both flags, without a move before it,
    // and no others.
    EXPECT_EQ(b.flags, user_button::pressed_look | user_button::hot);
    layer.mouse_move(nx(400), ny(300));
    EXPECT_EQ(b.flags & user_button::pressed_look, 0);
    layer.mouse_move(nx(680), ny(540));
    EXPECT_EQ(b.flags & user_button::pressed_look, 0) << "not restored when the pointer comes back";
    // Released over another button: that one becomes hot, no click.
    layer.left_up(nx(680), ny(580));
    EXPECT_EQ(layer.hot(), &menu->button(1002));
    // Zero shows that the hot flag moved to 1002 and did not stay behind on the pressed button.
    EXPECT_EQ(b.flags, 0);
    EXPECT_EQ(menu->button(1002).flags, user_button::hot);
    EXPECT_TRUE(clicks.empty());
}

// Leaving the button clears the hot state, but the layer does not blank the text it put in the
// upper line.
TEST_F(network_column, TooltipGoesToTheUpperLineAndStays) {
    layer.mouse_move(nx(680), ny(510));
    EXPECT_EQ(layer.upper_text(), "Click to display highlighted network");
    EXPECT_EQ(layer.hot(), &menu->button(1000));
    layer.mouse_move(nx(10), ny(10));
    EXPECT_EQ(layer.upper_text(), "Click to display highlighted network");
    EXPECT_EQ(layer.hot(), nullptr);
    EXPECT_EQ(menu->button(1000).flags, 0);
}

// The rows build on each other's selection. Going from 1001 to 1002 alters two buttons yet reports
// one change, repeating a selection reports none, and an id without a button, such as 5, clears
// the selection.
TEST_F(network_column, SelectMarksOneButton) {
    const struct {
        int id;
        std::vector<int> selected;
        int changes;
    } rows[] = {
        {1001, {1001}, 1}, {1001, {1001}, 0}, {1002, {1002}, 1}, {5, {}, 1}, {5, {}, 0},
    };
    for (const auto& r : rows) {
        changes = 0;
        menu->select(r.id);
        std::vector<int> got;
        for (std::size_t i = 0; i < menu->size(); ++i)
            if (menu->button_at(i).flags & user_button::selected)
                got.push_back(menu->button_at(i).id);
        EXPECT_EQ(got, r.selected) << r.id;
        EXPECT_EQ(changes, r.changes) << r.id;
    }
}

// Setting a line to the text it already shows must not report a change, so these four calls give
// two.
TEST_F(network_column, StatusLines) {
    changes = 0;
    layer.set_upper_text("N45");
    layer.set_upper_text("N45");
    layer.set_lower_text("Site 1");
    layer.set_lower_text("Site 1");
    EXPECT_EQ(changes, 2);
    // Long text is cut to 255 bytes without splitting a character.
    std::string wide;
    for (int i = 0; i < 200; ++i)
        wide += "\xC2\xB0";
    layer.set_lower_text(wide);
    // 200 two-byte characters are 400 bytes. A cut at 255 would fall inside the 128th, so 127
    // whole ones remain: 127 * 2 = 254.
    EXPECT_EQ(layer.lower_text().size(), 254u);
    layer.set_upper_text(std::string(300, 'a'));
    EXPECT_EQ(layer.upper_text(), std::string(255, 'a'));
}

TEST_F(network_column, ClickThatRefreshesTheMenu) {
    // The frame's handler clears and refills the column (a network created meanwhile).
    menu->click = [this](int id) {
        clicks.push_back(id);
        menu->clear();
        for (int i = 0; i < 4; ++i)
            menu->add_button(1000 + i);
        menu->select(id);
    };
    // The move makes the button hot before the press, so the layer refers to it as both hot and
    // pressed when the handler clears the menu.
    layer.mouse_move(nx(680), ny(510));
    layer.left_down(nx(680), ny(510));
    EXPECT_EQ(layer.left_up(nx(680), ny(510)), pointer_result::release);
    EXPECT_EQ(clicks, std::vector<int>{1000});
    // The new 1000 is another button under the same id. The layer must drop its reference to the
    // old one, and the new one does not become hot until the pointer moves again, though the
    // pointer rests on it.
    EXPECT_EQ(layer.hot(), nullptr);
    EXPECT_EQ(menu->button(1000).flags, user_button::selected);
    EXPECT_EQ(menu->size(), 4u);
}

TEST_F(network_column, SubMenus) {
    auto& b = menu->button(1000);
    auto& sub = b.create_menu(24);
    // A button holds one sub-menu; a second request throws instead of replacing the first, which
    // sub still refers to.
    EXPECT_THROW(b.create_menu(24), std::runtime_error);
    sub.add_button(7);
    EXPECT_FALSE(sub.visible);
    // A click toggles the sub-menu instead of firing the click.
    for (bool want : {true, false, true}) {
        layer.left_down(nx(680), ny(510));
        layer.left_up(nx(680), ny(510));
        EXPECT_EQ(sub.visible, want);
    }
    // Three toggles, an odd number, leave the sub-menu open for the layout and hit checks below.
    EXPECT_TRUE(clicks.empty());
    // Laid out above its button, and hit first.
    menu->layout();
    EXPECT_FLOAT_EQ(sub.button_at(0).x, 672);
    EXPECT_FLOAT_EQ(sub.button_at(0).y, 536);
    // Button 1000 ends at y = 504 + 32 = 536, where its sub-menu starts, over the cell of 1001.
    // The point lies in both, and the open sub-menu wins.
    EXPECT_EQ(hit(680, 540)->id, 7);
}

// Lookups by id and by index both throw on a miss, while a hit test answers null. With three
// buttons the last index is 2, so 3 is the first past the end.
TEST_F(network_column, MissingButtons) {
    EXPECT_THROW(menu->button(999), std::runtime_error);
    EXPECT_THROW(menu->button_at(3), std::runtime_error);
    menu->clear();
    EXPECT_THROW(menu->button_at(0), std::runtime_error);
    EXPECT_EQ(hit(680, 510), nullptr);
}

} // namespace
