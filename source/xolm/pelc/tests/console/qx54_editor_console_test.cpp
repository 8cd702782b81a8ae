// The 5.4 editor in the real console: the 7.1 walk's fixture with unitsim answering version 5.4, so that
// Configure opens the 5.4 build's sheet of tabs from the install path's "bin" folder. Each tab is chosen by
// its name on the tab bar, checked in the probe's dump and saved as a PNG
// (build/screenshots/pelc_console_test/<test>/). Skipped where no namespace can be made.
#include "editor_console.h"

#include <tuneboard/qx54.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

// A QX410L in Tarnwick addressing with IGMP on: the Tarnwick tabs, the switch's and IGMP's show.
const char* const qx54_text = "Param File\r\n"
                              "PARAM_MODEL_NUM#0 = 52:1:1:QX410L\r\n"
                              "TARNWICK_ENABLE#0 = Enabled\r\n"
                              "TW_NETWORK_ID#0 = 7\r\n"
                              "ETHER_IP_SNET#0 = 10.0.0.1/24\r\n"
                              "IGMP_ENABLE#0 = Enabled\r\n";

const std::string sheet = "sheet";

// The tabs the sheet shows for that text, in order, each with a control its page shows and what that
// control reads (none where the tab has no page of its own yet).
const struct {
    const char* name;
    const char* control;
    const char* reads;
} tabs[] = {
    {"Access", nullptr, nullptr},     {"Admin", nullptr, nullptr},
    {"DPC", nullptr, nullptr},        {"Home", nullptr, nullptr},
    {"IGMP", "1346", nullptr},        {"Maintenance", nullptr, nullptr},
    {"Mngd Switch", "1510", nullptr}, {"Network", "1487", "Tarnwick Addressing"},
    {"Routing", nullptr, nullptr},    {"SMTP", nullptr, nullptr},
    {"SNMP", nullptr, nullptr},       {"TIDAL", nullptr, nullptr},
    {"Switching", nullptr, nullptr},  {"Tarnwick", "1268", "7"},
    {"VLAN", "1007", nullptr},
};

// A shown control of the window by its name (a control's id): the first one shown, as pages made on
// their first visit may hold the same ids.
const widget_node* shown_control(const widget_node& at, const std::string& name) {
    if (at.name() == name && at.visible())
        return &at;
    if (!at.visible())
        return nullptr;
    for (const auto& child : at.children)
        if (const widget_node* found = shown_control(child, name))
            return found;
    return nullptr;
}

const widget_node* shown_control(const widget_tree& t, const std::string& name) {
    const widget_node* shown = t.window(sheet);
    return shown ? shown_control(*shown, name) : nullptr;
}

std::string current_tab(const widget_tree& t) {
    const widget_node* bar = t.find(sheet + "/tabs");
    return bar ? bar->text() : "";
}

class qx54_editor_console : public editor_console {
protected:
    std::string firmware() const override { return "5.4"; }
    std::string unit_configuration() const override { return qx54_text; }

    // Configure, and the sheet over its first tab.
    bool open_sheet() {
        return choose_configure() && wait_for(
                                         [](const widget_tree& t) {
                                             const widget_node* shown = t.window(sheet);
                                             return shown && shown->visible() &&
                                                    shown->field("modal") == "1" && !current_tab(t).empty();
                                         },
                                         "the editor's sheet");
    }

    // The tab of that name clicked on the tab bar; true once it is the current one.
    bool choose_tab(const std::string& name) {
        click_options on_tab;
        on_tab.item = name;
        return probe().click(sheet + "/qt_tabwidget_tabbar", on_tab).ok &&
               wait_for([&](const widget_tree& t) { return current_tab(t) == name; }, "the tab " + name);
    }

    // Text typed into a shown control of the sheet, read back.
    bool type(const std::string& control, const std::string& text) {
        const std::string path = sheet + "/" + control;
        return probe().key(path, "Ctrl+A") && probe().type(path, text) &&
               wait_for(
                   [&](const widget_tree& t) {
                       const widget_node* field = shown_control(t, control);
                       return field && field->text() == text;
                   },
                   path + " reading " + text);
    }

    // The unit's stored files: none, or the text stored as both files.
    std::string stored_text() {
        if (!m_sim->write_line("stored " + unit + " config-both"))
            return "no answer";
        const std::string stored = sim_line("stored ");
        if (stored.rfind("error no file", 0) == 0)
            return "";
        const std::string saved = root() + "/saved.txt";
        if (!m_sim->write_line("save " + unit + " config-both " + saved) || sim_line("ok save") != "ok save")
            return "not saved";
        return file_text(saved);
    }
};

// Every tab of the sheet in turn, the built pages with their controls; a change applied by leaving its tab
// and Cancel store nothing.
// Then a latency below its range keeps the Network tab with its refusal under the field; a good one and a
// new network id on the Tarnwick tab, OK and the flash question store the codec's text for exactly those
// changes.
TEST_F(qx54_editor_console, configure_walks_every_tab_and_stores_the_edits_after_ok) {
    ASSERT_TRUE(open_node_frame());
    ASSERT_TRUE(open_sheet());
    EXPECT_EQ(probe().last_dump().window(sheet)->title(), "QX410L Configuration");
    EXPECT_FALSE(probe().last_dump().find(sheet + "/apply")) << "the sheet has no Apply";
    // The tabs in their order, each with its page, from the first one to the last by the keyboard.
    for (std::size_t i = 0; i < std::size(tabs); ++i) {
        const auto& tab = tabs[i];
        if (i > 0) {
            ASSERT_TRUE(probe().key(sheet + "/tabs", "Ctrl+Tab"));
        }
        ASSERT_TRUE(wait_for([&](const widget_tree& t) { return current_tab(t) == tab.name; },
                             std::string("the tab ") + tab.name));
        if (tab.control) {
            EXPECT_TRUE(wait_for(
                [&](const widget_tree& t) {
                    const widget_node* field = shown_control(t, tab.control);
                    return field && (!tab.reads || field->text() == tab.reads);
                },
                std::string(tab.name) + " showing " + tab.control));
        }
        save("tab_" + file_safe(tab.name), sheet);
    }
    // Past the last, the first again: no other tab.
    ASSERT_TRUE(probe().key(sheet + "/tabs", "Ctrl+Tab"));
    ASSERT_TRUE(
        wait_for([](const widget_tree& t) { return current_tab(t) == tabs[0].name; }, "the first tab"));

    // The edit applied by leaving its tab, then Cancel.
    ASSERT_TRUE(choose_tab("Network"));
    ASSERT_TRUE(type("1489", "3 sec"));
    ASSERT_TRUE(choose_tab("Tarnwick"));
    ASSERT_TRUE(press_and_close(sheet, "cancel"));
    // The console takes the node's menu again once the command is over: nothing was stored.
    ASSERT_TRUE(choose_configure(false));
    EXPECT_FALSE(probe().last_dump().window("Confirmation"));
    ASSERT_TRUE(probe().key("popup", "Escape"));
    EXPECT_EQ(stored_text(), "");

    ASSERT_TRUE(open_sheet());
    ASSERT_TRUE(choose_tab("Network"));
    ASSERT_TRUE(type("1489", "0.1 sec"));
    click_options on_tab;
    on_tab.item = "Tarnwick";
    ASSERT_TRUE(probe().click(sheet + "/qt_tabwidget_tabbar", on_tab));
    ASSERT_TRUE(wait_for(
        [](const widget_tree& t) {
            const widget_node* popup = help_popup(t);
            const widget_node* field = shown_control(t, "1489");
            return popup && popup->text() == "The DYNBUF_LATENCY must be within 0.200secs and 5.000secs." &&
                   current_tab(t) == "Network" && field && field->focused() && shown_under(*popup, *field);
        },
        "the latency refused under its field, the tab kept"));
    save("network_refused", sheet);
    save("network_refused_text", "help_popup");
    ASSERT_TRUE(type("1489", "3 sec"));
    ASSERT_TRUE(choose_tab("Tarnwick"));
    ASSERT_TRUE(type("1268", "42"));
    save("tarnwick_edited", sheet);
    ASSERT_TRUE(stored_after_ok(sheet, "ok"));

    // The codec's text for the unit's with the two lines after it.
    tuneboard::configuration config(tuneboard::qx54::definition(), tuneboard::load_factory_settings());
    const auto failure = tuneboard::read_text(
        config, std::string(qx54_text) + "TW_NETWORK_ID#0 = 42\r\nDYNBUF_LATENCY#0 = 3000\r\n");
    ASSERT_FALSE(failure) << failure->message;
    const std::string expected = tuneboard::write_text(config);
    const std::string text = stored_text();
    auto lines = lines_by_head(text);
    EXPECT_EQ(lines["TW_NETWORK_ID#0"], "42");
    EXPECT_EQ(lines["DYNBUF_LATENCY#0"], "3000");
    EXPECT_EQ(text, expected);
}

} // namespace
