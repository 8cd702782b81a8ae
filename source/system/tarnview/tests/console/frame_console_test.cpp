// The real console, started by activation against the real server with UiTestTree and UiTestPlugin;
// frames opened through IFrame from the test, every step checked in the probe's dump and saved as a PNG
// (build/screenshots/tarnview_console_test/<test>/).
#include <tarnview/testing/console_harness.h>

namespace {

using namespace tarnview_testing;
using krx::qt::testing::click_options;
using krx::qt::testing::mouse_button;
using krx::qt::testing::point;

class console : public console_harness {};

// Points of the top bar's items (a top-level frame, 32-pixel icons): the frame's menu button first, the
// home object's item after Home, Back and Forward, Help at the right end.
constexpr point menu_button{24, 20};
constexpr point home_object_item{212, 20};
constexpr point help_item{768, 20};

bool shown(const widget_node* node) {
    return node && node->visible();
}

const widget_node* popup(const widget_tree& tree) {
    for (const auto& window : tree.windows)
        if (window.class_name == "QMenu")
            return &window;
    return nullptr;
}

int frames(const widget_tree& tree) {
    int count = 0;
    for (const auto& window : tree.windows)
        count += window.name() == "frame";
    return count;
}

click_options at(point where, mouse_button button = mouse_button::left) {
    click_options options;
    options.at = where;
    options.button = button;
    return options;
}

// A frame opened on an item (whose UI offers no view): the bars at their heights around the view pane,
// no tree; the home object's item gives its menu (the plug-in's command), Help the about box with the
// version line until Escape.
TEST_F(console, a_frame_on_an_item_shows_its_bars_the_objects_menu_and_the_about_box) {
    ASSERT_TRUE(open_frame(u"uitest:alpha", false));
    ASSERT_TRUE(wait_for(
        [](const widget_tree& t) {
            const auto* frame = t.window("frame");
            return frame && frame->title() == "TarnView" && shown(frame->find("view")) &&
                   frame->find("top-bar") && frame->find("top-bar")->geometry().height == 44 &&
                   frame->find("bottom-bar") && frame->find("bottom-bar")->geometry().height == 20 &&
                   !shown(frame->find("tree")) && !shown(frame->find("splitter"));
        },
        "the frame with its bars"));
    save("opened");

    ASSERT_TRUE(probe().click("frame/top-bar", at(home_object_item, mouse_button::right)));
    ASSERT_TRUE(wait_for(
        [](const widget_tree& t) {
            const auto* menu = popup(t);
            return menu && menu->entry("Refresh") && menu->entry("Refresh")->enabled;
        },
        "the home object's menu"));
    save("object-menu", "popup");
    ASSERT_TRUE(probe().choose("Refresh"));
    ASSERT_TRUE(wait_for([](const widget_tree& t) { return !popup(t); }, "the menu closed by its command"));

    ASSERT_TRUE(probe().click("frame/top-bar", at(help_item)));
    ASSERT_TRUE(
        wait_for([](const widget_tree& t) { return popup(t) && popup(t)->entry("About"); }, "the help menu"));
    ASSERT_TRUE(probe().choose("About"));
    const widget_node* box = nullptr;
    ASSERT_TRUE(wait_for(
        [&](const widget_tree& t) {
            for (const auto& window : t.windows)
                if (window.field("modal") == "1" && window.find("1007"))
                    return window.find("1007")->text() == "3.6.7.2345";
            return false;
        },
        "the about box with the version line"));
    for (const auto& window : probe().last_dump().windows)
        if (window.find("1007"))
            box = &window;
    ASSERT_TRUE(box);
    const std::string title = box->title();
    save("about-box", title);
    ASSERT_TRUE(probe().key(title, "Escape"));
    ASSERT_TRUE(
        wait_for([&](const widget_tree& t) { return !t.window(title) && shown(t.find("frame/view")); },
                 "the about box closed by Escape"));
    save("about-box-closed");
}

// Two frames, the test's references to them dropped: one closed by its window's close button, the other
// by its menu's Close; the console runs while one shows and ends once the last is closed.
TEST_F(console, the_console_ends_once_its_last_frame_is_closed) {
    auto first = open_frame(u"uitest:alpha", false);
    auto second = open_frame(u"uitest:beta", false);
    ASSERT_TRUE(first && second);
    ASSERT_TRUE(wait_for([](const widget_tree& t) { return frames(t) == 2; }, "two frames"));
    const int pid = console_pid();
    ASSERT_GT(pid, 0);
    save("two-frames");

    ASSERT_TRUE(probe().close("frame"));
    ASSERT_TRUE(wait_for([](const widget_tree& t) { return frames(t) == 1; }, "one frame left"));
    // The test's references gone, the frame still shown keeps the console: a dump answers.
    release_frame(first);
    release_frame(second);
    ASSERT_TRUE(probe().dump());
    EXPECT_EQ(console_pid(), pid);
    save("one-frame");

    ASSERT_TRUE(probe().click("frame/top-bar", at(menu_button)));
    ASSERT_TRUE(wait_for([](const widget_tree& t) { return popup(t) && popup(t)->entry("Close"); },
                         "the frame's menu"));
    save("frame-menu", "popup");
    ASSERT_TRUE(probe().choose("Close"));
    EXPECT_TRUE(wait_console_ended());
}

} // namespace
