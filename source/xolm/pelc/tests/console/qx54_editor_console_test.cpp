// The 5.4 editor in the real console: the 7.1 walk's fixture with unitsim answering version 5.4, so that
// Configure opens the 5.4 build's sheet of tabs from the install path's "bin" folder. Each tab is chosen by
// its name on the tab bar, checked in the probe's dump and saved as a PNG
// (build/screenshots/pelc_console_test/<test>/). Skipped where no namespace can be made.
#include "editor_console.h"

#include <tuneboard/qx54.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

namespace {

// A QX410L hub in Tarnwick addressing with IGMP, QoS, compression and encryption on: every tab shows. The
// burst map address is a multicast one, so that the TIDAL tab can be left.
const char* const qx54_text = "Param File\r\n"
                              "PARAM_MODEL_NUM#0 = 52:1:1:QX410L\r\n"
                              "TARNWICK_ENABLE#0 = Enabled\r\n"
                              "TARNWICK_ROLE#0 = Hub\r\n"
                              "TW_NETWORK_ID#0 = 7\r\n"
                              "ETHER_IP_SNET#0 = 10.0.0.1/24\r\n"
                              "IGMP_ENABLE#0 = Enabled\r\n"
                              "QOS_ENABLE#0 = Enabled\r\n"
                              "TX_HDR_COMPRESSION_ENABLE#0 = Per Route\r\n"
                              "TRANS_DES_ENABLE#0 = Per Route\r\n"
                              "TIDAL_MCAST_IP#0 = 225.0.0.9\r\n";

const std::string sheet = "sheet";

// The tabs the sheet shows for that text, in order, each with a control its page shows, what that control
// reads (any text where null) and whether it is checked (-1: not a check box or either).
const struct {
    const char* name;
    const char* control;
    const char* reads;
    int checked;
} tabs[] = {
    {"Access", "1331", "Access Enforcement", 0},
    {"Admin", "1254", "tekkgro", -1},
    {"Compression", "1299", "Enable Tx L3/L4/L5 Header Compression", -1},
    {"DES", "1343", "Tx1", -1},
    {"DPC", "1154", "-20 dBm", -1},
    {"Home", "1447", "BPSK", -1},
    {"IGMP", "1346", "Enable Internet Group Management Protocol", 1},
    {"Maintenance", "1501", "Base Modem Image", -1},
    {"Mngd Switch", "1508", "Ethernet", -1},
    {"Network", "1487", "Tarnwick Addressing", -1},
    {"QoS", "1296", "Enable Quality of Service", 1},
    {"Routing", "1011", "&Add...", -1},
    {"SMTP", "1406", nullptr, -1},
    {"SNMP", "1293", "Enable SNMP for Modem Config", -1},
    {"TIDAL", "1472", "Fixed", -1},
    {"Switching", "1462", "Type of Service", -1},
    {"Tarnwick", "1268", "7", -1},
    {"VLAN", "1007", nullptr, -1},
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

    // The tab of that name clicked on the tab bar.
    bool click_tab(const std::string& name) {
        click_options on_tab;
        on_tab.item = name;
        return probe().click(sheet + "/qt_tabwidget_tabbar", on_tab).ok;
    }

    // The tab of that name clicked; true once it is the current one.
    bool choose_tab(const std::string& name) {
        return click_tab(name) &&
               wait_for([&](const widget_tree& t) { return current_tab(t) == name; }, "the tab " + name);
    }

    // Once the run is over (the console takes the node's menu again), no flash question came and the unit
    // holds no stored file.
    void expect_nothing_stored(const std::string& after) {
        SCOPED_TRACE(after);
        ASSERT_TRUE(choose_configure(false));
        EXPECT_FALSE(probe().last_dump().window("Confirmation"));
        ASSERT_TRUE(probe().key("popup", "Escape"));
        EXPECT_EQ(stored_text(), "");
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
};

// Every tab of the sheet in turn, each page with a control and its value; a change applied by leaving its
// tab and Cancel, OK without a change, and Cancel to the question on leaving Tarnwick addressing store
// nothing.
// Then a latency below its range keeps the Network tab and a duplicate access client the Access tab, each
// with its refusal under the field; two remotes added in the remote list dialog, a QoS rule kept with
// "Proceed anyway?", a service added in the Type of Service dialog and cancelled there, a good latency and
// a new network id: OK and the flash question store the codec's text for exactly those changes.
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
        EXPECT_TRUE(wait_for(
            [&](const widget_tree& t) {
                const widget_node* field = shown_control(t, tab.control);
                return field && (!tab.reads || field->text() == tab.reads) &&
                       (tab.checked < 0 || field->checked() == (tab.checked == 1));
            },
            std::string(tab.name) + " showing " + tab.control));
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
    expect_nothing_stored("Cancel");

    // OK without a change stores nothing.
    ASSERT_TRUE(open_sheet());
    ASSERT_TRUE(press_and_close(sheet, "ok"));
    expect_nothing_stored("OK without a change");

    // Leaving Tarnwick addressing asks first; Cancel stores nothing.
    ASSERT_TRUE(open_sheet());
    ASSERT_TRUE(choose_tab("Network"));
    ASSERT_TRUE(walk({{act::key, "sheet", "1487", "Up"}}));
    ASSERT_TRUE(wait_for(
        [](const widget_tree& t) {
            const widget_node* mode = shown_control(t, "1487");
            return mode && !mode->text().empty() && mode->text() != "Tarnwick Addressing";
        },
        "another addressing mode"));
    ASSERT_TRUE(press_and_close(sheet, "ok"));
    ASSERT_TRUE(walk({
        {act::dialog, "", "", "Warning"},
        {act::reads, "Warning", "", "Are you sure you want to leave Tarnwick mode?"},
        {act::snap, "Warning", "", "leaving_tarnwick_question"},
        {act::press, "Warning", "2", ""},
        {act::closed, "", "", "Warning"},
    }));
    expect_nothing_stored("Cancel to leaving Tarnwick addressing");

    // A latency below its range keeps the Network tab with its refusal under the field.
    ASSERT_TRUE(open_sheet());
    ASSERT_TRUE(choose_tab("Network"));
    ASSERT_TRUE(type("1489", "0.1 sec"));
    ASSERT_TRUE(click_tab("Tarnwick"));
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

    // A duplicate access client keeps the Access tab, the refusal under the second client's address.
    ASSERT_TRUE(choose_tab("Access"));
    ASSERT_TRUE(walk({
        {act::address, "sheet", "1332", "10.1.2.0"},
        {act::type, "sheet", "1333", "24"},
        {act::address, "sheet", "1334", "10.1.2.0"},
        {act::type, "sheet", "1337", "24"},
    }));
    ASSERT_TRUE(click_tab("TIDAL"));
    ASSERT_TRUE(walk({{act::popup, "sheet", "1334", "Duplicate address 10.1.2.0"}}));
    EXPECT_EQ(current_tab(probe().last_dump()), "Access");
    ASSERT_TRUE(walk({{act::address, "sheet", "1334", "10.1.3.0"}}));
    ASSERT_TRUE(choose_tab("TIDAL"));

    // Two remotes added in the remote list dialog, kept by its OK.
    ASSERT_TRUE(walk({
        {act::press, "sheet", "1210", ""},
        {act::dialog, "", "", "TIDAL Remote List"},
    }));
    const char* const remotes[][2] = {{"North", "10.9.0.1"}, {"South", "10.9.0.2"}};
    for (const auto& remote : remotes)
        ASSERT_TRUE(walk({
            {act::press, "TIDAL Remote List", "1093", ""},
            {act::dialog, "", "", "Remote Entry"},
            {act::type, "Remote Entry", "1306", remote[0]},
            {act::address, "Remote Entry", "1041", remote[1]},
            {act::press, "Remote Entry", "1", ""},
            {act::closed, "", "", "Remote Entry"},
        })) << remote[0];
    ASSERT_TRUE(walk({
        {act::snap, "TIDAL Remote List", "", "remote_list_added"},
        {act::press, "TIDAL Remote List", "1", ""},
        {act::closed, "", "", "TIDAL Remote List"},
    }));

    // A rule whose minimum exceeds the home transmit rate: leaving QoS asks, OK leaves with it.
    ASSERT_TRUE(choose_tab("QoS"));
    ASSERT_TRUE(walk({
        {act::mark, "sheet", "1368", ""},
        {act::press, "sheet", "1011", ""},
        {act::dialog, "", "", "Add Quality of Service Rule #0"},
        {act::type, "Add Quality of Service Rule #0", "1397", "100 Kbps"},
        {act::type, "Add Quality of Service Rule #0", "1398", "200 Kbps"},
        {act::press, "Add Quality of Service Rule #0", "1", ""},
        {act::closed, "", "", "Add Quality of Service Rule #0"},
    }));
    ASSERT_TRUE(click_tab("Switching"));
    ASSERT_TRUE(walk({
        {act::dialog, "", "", "Warning"},
        {act::reads, "Warning", "",
         "Sum of minimum bandwidth values for all rules exceeds transmit data rate of 0 bps.  Proceed "
         "anyway?"},
        {act::snap, "Warning", "", "minimum_bandwidth_question"},
        {act::press, "Warning", "1", ""},
        {act::closed, "", "", "Warning"},
    }));
    ASSERT_TRUE(
        wait_for([](const widget_tree& t) { return current_tab(t) == "Switching"; }, "the tab Switching"));

    // A service added in the Type of Service dialog, dropped by its Cancel.
    ASSERT_TRUE(walk({
        {act::press, "sheet", "1462", ""},
        {act::dialog, "", "", "Type of Service Parameters"},
        {act::press, "Type of Service Parameters", "1011", ""},
        {act::dialog, "", "", "Type of Service Entry"},
        {act::key, "Type of Service Entry", "1464", "Down"},
        {act::type, "Type of Service Entry", "1306", "voice"},
        {act::type, "Type of Service Entry", "1476", "70"},
        {act::type, "Type of Service Entry", "1249", "32 Kbps"},
        {act::type, "Type of Service Entry", "1185", "9 seconds"},
        {act::press, "Type of Service Entry", "1", ""},
        {act::closed, "", "", "Type of Service Entry"},
        {act::snap, "Type of Service Parameters", "", "tos_added"},
        {act::press, "Type of Service Parameters", "2", ""},
        {act::closed, "", "", "Type of Service Parameters"},
    }));

    ASSERT_TRUE(choose_tab("Tarnwick"));
    ASSERT_TRUE(type("1268", "42"));
    save("tarnwick_edited", sheet);
    ASSERT_TRUE(stored_after_ok(sheet, "ok"));

    // The codec's text for the unit's with the edits' lines after it: the two remotes, the access clients,
    // the rule and its mode, none of the cancelled service.
    const std::string edits =
        "TW_NETWORK_ID#0 = 42\r\n"
        "DYNBUF_LATENCY#0 = 3000\r\n"
        "ACCESS_CLIENT#0 = 010.001.002.000/24\r\n"
        "ACCESS_CLIENT#1 = 010.001.003.000/24\r\n"
        "Remote#0 = North              10.9.0.1            0011 (U    B )\r\n"
        "Remote#1 = South              10.9.0.2            0011 (U    B )\r\n"
        "QOSMODE#0 = Rule-Min/Max Mode\r\n"
        "QOSC#0 =   ***/*              ***/*            UDP  0      0 0     0     200   "
        "100    8 N N\r\n"
        "QoS_SR#0 =   UDP            *****         0     0       0       0      0\r\n";
    tuneboard::configuration config(tuneboard::qx54::definition(), tuneboard::load_factory_settings());
    const auto failure = tuneboard::read_text(config, std::string(qx54_text) + edits);
    ASSERT_FALSE(failure) << failure->message;
    const std::string expected = tuneboard::write_text(config);
    const std::string text = stored_text();
    auto lines = lines_by_head(text);
    EXPECT_EQ(lines["TW_NETWORK_ID#0"], "42");
    EXPECT_EQ(lines["DYNBUF_LATENCY#0"], "3000");
    EXPECT_EQ(lines["ACCESS_CLIENT#1"], "010.001.003.000/24");
    EXPECT_EQ(lines["Remote#0"].substr(0, 5), "North");
    EXPECT_EQ(lines["Remote#1"].substr(0, 5), "South");
    EXPECT_NE(lines["QOSC#0"].find("UDP"), std::string::npos);
    EXPECT_EQ(text, expected);
}

// Skip leaves a line the editor does not know unedited: after a change of the System Location, OK and Yes
// store the text with that line at its end, as read.
TEST_F(qx54_editor_console, skip_keeps_a_line_the_editor_does_not_know_in_the_stored_text) {
    const std::string extra = "VENDOR_EXTRA#0 = keep me";
    std::ofstream(m_image, std::ios::binary | std::ios::trunc) << qx54_text << extra << "\r\n";
    ASSERT_TRUE(m_sim->write_line("offer " + unit + " config-active " + m_image));
    ASSERT_EQ(sim_line("ok offer"), "ok offer");
    ASSERT_TRUE(open_node_frame());
    ASSERT_TRUE(choose_configure());
    ASSERT_TRUE(walk({
        {act::dialog, "", "", "Reading Text File"},
        {act::reads, "Reading Text File", "1246",
         "VENDOR_EXTRA: Unrecognized option in Param File at line 12."},
        {act::selected, "Reading Text File", "1248", extra.c_str()},
        {act::reads, "Reading Text File", "1", "Skip"},
        {act::snap, "Reading Text File", "", "reading_stopped"},
        {act::press, "Reading Text File", "1", ""},
        {act::closed, "", "", "Reading Text File"},
    }));
    ASSERT_TRUE(wait_for(
        [](const widget_tree& t) {
            const widget_node* shown = t.window(sheet);
            return shown && shown->visible() && !current_tab(t).empty();
        },
        "the editor's sheet"));
    ASSERT_TRUE(choose_tab("SNMP"));
    ASSERT_TRUE(type("1413", "roof"));
    save("location_edited", sheet);
    ASSERT_TRUE(stored_after_ok(sheet, "ok"));

    tuneboard::configuration config(tuneboard::qx54::definition(), tuneboard::load_factory_settings());
    const auto failure =
        tuneboard::read_text(config, std::string(qx54_text) + "SNMP_SYSLOCATION#0 = roof\r\n");
    ASSERT_FALSE(failure) << failure->message;
    const std::string text = stored_text();
    EXPECT_EQ(lines_by_head(text)["SNMP_SYSLOCATION#0"], "roof");
    EXPECT_EQ(text, tuneboard::write_text(config) + extra + "\n");
}

} // namespace
