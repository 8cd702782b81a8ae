// What the console walks over a parameter view against PEL and unitsim share: the view's own menu
// commands, unitsim's lines, and PEL's change records as pelc renders them. File-local, for the walks of
// tests/console.
#pragma once

#include <tarnview/testing/console_harness.h>

#include <krx/testing/peer_process.h>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <map>
#include <string>

namespace {

// The menu the probe shows, or null.
[[maybe_unused]] const tarnview_testing::widget_node* shown_menu(const tarnview_testing::widget_tree& tree) {
    for (const auto& window : tree.windows)
        if (window.class_name == "QMenu")
            return &window;
    return nullptr;
}

// The text of the message box with the title, "" while there is none.
[[maybe_unused]] std::string box_text(const tarnview_testing::widget_tree& tree, const std::string& title) {
    const auto* box = tree.window(title);
    const auto* label = box ? box->find("qt_msgbox_label") : nullptr;
    return label ? label->text() : "";
}

// The parameter view's own menu (its item of the frame's top bar), opened again until it offers the command
// enabled, then the command chosen and the menu gone.
[[maybe_unused]] bool choose_view_command(tarnview_testing::probe_client& probe, const std::string& command) {
    using tarnview_testing::widget_tree;
    krx::qt::testing::click_options on_view;
    on_view.item = "Parameter View";
    const bool shown = ryn_test::wait_until([&] {
        if (!probe.click("frame/top-bar", on_view).ok ||
            !probe.wait_for([](const widget_tree& t) { return shown_menu(t) != nullptr; }))
            return false;
        const auto* menu = shown_menu(probe.last_dump());
        if (menu && menu->entry(command) && menu->entry(command)->enabled)
            return true;
        probe.key("popup", "Escape");
        probe.wait_for([](const widget_tree& t) { return shown_menu(t) == nullptr; });
        return false;
    });
    EXPECT_TRUE(shown) << "the view's menu with " << command << "; the last dump:\n"
                       << probe.last_dump().text;
    return shown && probe.choose(command).ok &&
           probe.wait_for([](const widget_tree& t) { return shown_menu(t) == nullptr; });
}

// unitsim's next line that starts with prefix (a generous while at most), or "".
[[maybe_unused]] std::string unitsim_line(krx::testing::peer_process& sim, const std::string& prefix) {
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    while (std::chrono::steady_clock::now() < give_up) {
        const std::string shown = sim.read_line();
        if (shown.rfind(prefix, 0) == 0)
            return shown;
    }
    return {};
}

// Whether pelc_change_records_client, with no display, lists a text line of PEL's event log that matches
// (a generous while at most).
[[maybe_unused]] bool pel_logged(std::map<std::string, std::string> environment, const std::string& wanted,
                                 const std::function<bool(const std::string&)>& matches) {
    environment["DISPLAY"] = "";
    environment["WAYLAND_DISPLAY"] = "";
    std::string shown;
    const bool found = ryn_test::wait_until([&] {
        const auto listed = krx::testing::run_program("pelc_change_records_client",
                                                      {"ryn:\\\\localhost", "records"}, {}, environment);
        shown = listed.out + listed.err;
        for (const std::string& line : ryn_test::lines_of(listed.out))
            if (line.rfind("text ", 0) == 0 && matches(line))
                return true;
        return false;
    });
    EXPECT_TRUE(found) << "no record " << wanted << "; the records:\n" << shown;
    return found;
}

} // namespace
