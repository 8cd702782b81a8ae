// The RT3180A editor (firmware 8.1) in the real console: the real server with PEL and Tallog in a network
// namespace of the test's own, an RT3180 unit made through the manager and played by unitsim, which holds
// the unit's text and answers version 8.1. Configure on the unit's menu reads the text, opens the editor
// the harness linked into the install path's "bin" folder; the reading stops on a line whose table index
// is out of range, Skip goes on, and the editor window shows its tree; its pages and list pages are walked
// by control id (editor_console.h's steps) and OK stores the edits. Every window is checked in the probe's
// dump and saved as a PNG (build/screenshots/pelc_console_test/<test>/). Skipped where no namespace can be
// made.
#include "editor_console.h"

#include <tuneboard/rt3180a.h>

#include <win/servprov.h>
#include <xolm/pel_naming.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

const std::string rt3180a_window = "RT3180A Configuration";

// The group command as stored: two commands of 50 characters each, shown one a line.
const std::string command_line1 = "txf 1200000000 txr 512000 mod 1 fec 2 rate 2 pwr -1";
const std::string command_line2 = "rxf 0950000000 rxr 512000 mod 1 fec 2 rate 2 mode 0";

// An RT3180A hub with one modulator and one demodulator, an ARP line beyond its table, and the encryption
// setting the editor carries as read; then the lines its pages and lists show: the GIR method, two ARP
// entries, an assured class, a group command and OSPF on.
const std::string rt3180a_text = "Param File\n"
                                 "PARAM_MODEL_NUM#0 = 4:1:1:RT3180A\n"
                                 "ARP#150 = 10.0.0.1, 00:00:00:00:00:01\n"
                                 "SYS_WORKING_MODE#0 = Router Tarnwick Hub\n"
                                 "Encrypt_Enable#0 = 1\n"
                                 "TIDAL_TYPE#0 = GIR\n"
                                 "ARP#0 = 10.0.0.5, 00:1a:2b:3c:4d:5e\n"
                                 "ARP#1 = 10.0.0.9, aa:bb:cc:dd:ee:ff\n"
                                 "PHB#2 = 22, AF2x, 010010, 5000, 10, 20, 30, 4000,\n"
                                 "MGC#0 = " +
                                 command_line1.substr(0, 50) + command_line2.substr(0, 50) +
                                 "\n"
                                 "OSPF_ENABLE#0 = true\n";

bool selected_row(const widget_node* view, const std::string& text) {
    return view && std::any_of(view->rows.begin(), view->rows.end(), [&](const auto& r) {
               return r.selected && !r.texts.empty() && r.texts[0] == text;
           });
}

class rt3180a_editor_console : public editor_walk {
protected:
    rt3180a_editor_console() { m_editor = rt3180a_window; }

    void SetUp() override {
        console_harness::SetUp();
        if (HasFatalFailure())
            return;
        start_unit({"LocalAddress=127.0.0.1"}, {"--rt3180", unit}, "8.1", rt3180a_text);
    }

    // The unit made through the manager, as "Create Modem Router" makes it.
    com_ptr<IUnknown> make_unit() {
        com_ptr<IUnknown> service;
        std::string step;
        if (FAILED(krx::testing::bind_name(u"ryn:\\\\localhost", service, &step))) {
            ADD_FAILURE() << step;
            return {};
        }
        com_ptr<IServiceProvider> services;
        com_ptr<IManagerX> manager;
        EXPECT_EQ(service->QueryInterface(IID_IServiceProvider, services.put_void()), S_OK);
        EXPECT_EQ(services->QueryService(CLSID_PelManager, IID_IManagerX, manager.put_void()), S_OK);
        if (!manager)
            return {};
        std::u16string name = u"Gateway 7";
        RT3180_DATA data{name.data(), 0, 1, 0x7F000002, 0xFFFFFF00, 0, 90000};
        com_ptr<IRT3180Unit> made;
        EXPECT_EQ(manager->CreateRT3180(&data, made.put()), S_OK);
        com_ptr<IUnknown> unknown;
        if (made)
            made->QueryInterface(IID_IUnknown, unknown.put_void());
        return unknown;
    }

    // The unit's menu, opened again until it offers Configure; Configure chosen unless choose is false.
    bool choose_configure(bool choose = true) {
        click_options right;
        right.button = mouse_button::right;
        right.at = point{270, 20};
        const bool offered = ryn_test::wait_until([&] {
            if (!probe().click("frame/top-bar", right).ok ||
                !probe().wait_for([](const widget_tree& t) { return popup(t) != nullptr; }))
                return false;
            const widget_node* menu = popup(probe().last_dump());
            if (menu && menu->entry("Configure") && menu->entry("Configure")->enabled)
                return true;
            probe().key("popup", "Escape");
            probe().wait_for([](const widget_tree& t) { return popup(t) == nullptr; });
            return false;
        });
        EXPECT_TRUE(offered) << "the unit's menu with Configure; the last dump:\n"
                             << probe().last_dump().text;
        return offered && (!choose || probe().choose("Configure").ok);
    }

    // A row of the editor's tree clicked by its path, and the page of that title shown with the row selected.
    bool open_page(const std::string& path, const std::string& title) {
        click_options on_row;
        on_row.item = path;
        if (!probe().click(rt3180a_window + "/1000", on_row).ok)
            return false;
        const std::string row = path.substr(path.rfind('/') + 1);
        return wait_for(
            [&](const widget_tree& t) {
                const widget_node* label = t.find(rt3180a_window + "/1010");
                return label && label->text() == title && selected_row(t.find(rt3180a_window + "/1000"), row);
            },
            "the page " + title);
    }
};

// Configure stops on the bad line, Skip shows the editor window; OK without a change stores nothing. Then
// the second Configure walks the home state, WAN, Diff Serv, LAN, OSPF and static route pages and the ARP,
// GIR, TIDAL and ToS lists through their dialogs, with a refusal kept at its field on a page and one in a
// dialog; OK and the flash question store the codec's text for the unit's with exactly those edits.
TEST_F(rt3180a_editor_console, configure_skips_a_bad_line_walks_the_pages_and_lists_and_stores_the_edits) {
    com_ptr<IUnknown> object = make_unit();
    ASSERT_TRUE(object);
    com_ptr<IFrame> frame = create_frame();
    ASSERT_TRUE(frame);
    ASSERT_EQ(frame->Open(object.get()), S_OK);
    ASSERT_EQ(frame->ShowTree(TRUE), S_OK);
    ASSERT_EQ(frame->Show(TRUE), S_OK);
    ASSERT_TRUE(choose_configure());

    // The reading stops on the ARP line: its message names the text's header line and the line.
    ASSERT_TRUE(wait_for(
        [](const widget_tree& t) {
            const widget_node* dialog = t.window("Reading Text File");
            const widget_node* status = t.find("Reading Text File/1246");
            const widget_node* skip = t.find("Reading Text File/1");
            return dialog && dialog->visible() && dialog->field("modal") == "1" && status &&
                   status->text() == "Index out of range in file Param File at line 3." && skip &&
                   skip->text() == "Skip" &&
                   selected_row(t.find("Reading Text File/1248"), "ARP#150 = 10.0.0.1, 00:00:00:00:00:01");
        },
        "the transfer dialog stopped on the ARP line"));
    save("reading_stopped", "Reading Text File");
    ASSERT_TRUE(probe().click("Reading Text File/1").ok);

    // The editor window: its caption from the model name, the tree for a hub with both devices.
    std::vector<std::string> shown;
    ASSERT_TRUE(wait_for(
        [&](const widget_tree& t) {
            const widget_node* editor = t.window(rt3180a_window);
            const widget_node* title = t.find(rt3180a_window + "/1010");
            shown = tree_paths(t.find(rt3180a_window + "/1000"));
            return !t.window("Reading Text File") && editor && editor->visible() &&
                   editor->field("modal") == "1" && title && title->text() == "Working Mode" &&
                   !shown.empty();
        },
        "the editor's window over its first page"));
    const std::vector<std::string> expected{"Working Mode",
                                            "Tarnwick",
                                            "Tarnwick/TIDAL",
                                            "Tarnwick/TIDAL/Remote List",
                                            "Tarnwick/TIDAL/Remote Removal",
                                            "Tarnwick/Switching",
                                            "Tarnwick/DPC",
                                            "Tarnwick/DPC/Calibration",
                                            "Tarnwick/Home State",
                                            "Tarnwick/Home State/Mod",
                                            "Tarnwick/Home State/Demod",
                                            "Routing",
                                            "Routing/OSPF",
                                            "LAN",
                                            "LAN/ARP",
                                            "WAN",
                                            "WAN/Diff Serv",
                                            "NTP",
                                            "Event Log",
                                            "Identification"};
    EXPECT_EQ(shown, expected);
    save("editor", rt3180a_window);
    ASSERT_TRUE(open_page("Identification", "Identification"));
    ASSERT_TRUE(open_page("Tarnwick/Home State", "Home State"));
    save("editor_home_state", rt3180a_window);

    // OK without a change stores nothing: the console takes the unit's menu again once the command is
    // over, with no flash question before it, and the unit received no file.
    ASSERT_TRUE(probe().click(rt3180a_window + "/1").ok);
    ASSERT_TRUE(
        wait_for([](const widget_tree& t) { return !t.window(rt3180a_window); }, "the editor closed"));
    ASSERT_TRUE(choose_configure(false));
    EXPECT_FALSE(probe().last_dump().window("Confirmation"));
    ASSERT_TRUE(probe().key("popup", "Escape"));
    ASSERT_TRUE(m_sim->write_line("stored " + unit + " config-both"));
    EXPECT_EQ(sim_line("stored "), "error no file config-both on " + unit);
    const std::string saved = root() + "/saved.txt";
    ASSERT_TRUE(m_sim->write_line("save " + unit + " config-active " + saved));
    ASSERT_EQ(sim_line("ok save"), "ok save");
    std::ifstream in(saved, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()),
              rt3180a_text);
    EXPECT_TRUE(std::none_of(m_skipped.begin(), m_skipped.end(),
                             [](const std::string& line) { return line.rfind("stored ", 0) == 0; }));

    ASSERT_TRUE(choose_configure());
    ASSERT_TRUE(walk({
        {act::dialog, "", "", "Reading Text File"},
        {act::press, "Reading Text File", "1", ""},
        {act::closed, "", "", "Reading Text File"},
    }));
    ASSERT_TRUE(wait_for([](const widget_tree& t) { return t.window(rt3180a_window) != nullptr; },
                         "the editor's window again"));

    // The home state pages: the group command one command a line; the enable box, a frequency with its
    // unit, a power in tenths of a dBm and a coding rate chosen.
    const std::string command_shown = command_line1.substr(0, 50) + "\n" + command_line2.substr(0, 50);
    ASSERT_TRUE(walk({
        {act::open, "", "Tarnwick/Home State", "Home State"},
        {act::reads, "", "1035", command_shown.c_str()},
        {act::checked, "", "1007", "1"},
        {act::press, "", "1007", ""},
        {act::checked, "", "1007", "0"},
        {act::open, "", "Tarnwick/Home State/Mod", "Modulator Home State"},
        {act::reads, "", "1447", "QPSK"},
        {act::reads, "", "1371", "960 MHz"},
        {act::type, "", "1371", "1.2 GHz"},
        {act::type, "", "1377", "-12.5 dBm"},
        {act::open, "", "Tarnwick/Home State/Demod", "Demodulator Home State"},
        {act::reads, "", "1449", "3/4"},
        {act::key, "", "1449", "Up"},
        {act::reads, "", "1449", "1/2"},
    }));
    // WAN and Diff Serv: the internal multicast address; the assured class's medium drop.
    ASSERT_TRUE(walk({
        {act::open, "", "WAN", "Wide Area Network"},
        {act::checked, "", "1016", "0"},
        {act::address, "", "1102", "239.9.8.7"},
        {act::open, "", "WAN/Diff Serv", "Differentiated Services"},
        {act::checked, "", "1100", "1"},
        {act::mark, "", "1103", ""},
        {act::reads, "", "1096", "AF2x"},
        {act::reads, "", "1058", "20"},
        {act::type, "", "1058", "45"},
    }));
    // The coding rate the check does not support marks the Demod row alone, once its page was applied.
    EXPECT_TRUE(wait_for(
        [](const widget_tree& t) {
            const widget_node* tree = t.find(rt3180a_window + "/1000");
            auto marked = [&](const char* row) {
                const auto* r = tree ? tree->row(row) : nullptr;
                return r && !r->decorations.empty() && r->decorations[0];
            };
            return tree && marked("Demod") && !marked("Mod") && !marked("Home State");
        },
        "the Demod row marked"));
    // LAN: Secure Shell goes with the security feature turned off; the port base. OSPF: a cost beyond 16 bits
    // keeps the page with its refusal under the field; a key typed with no kind is a digest key,
    // Authentication cuts it to 8 characters.
    ASSERT_TRUE(walk({
        {act::open, "", "LAN", "Local Area Network"},
        {act::checked, "", "1588", "1"},
        {act::checked, "", "1083", "0"},
        {act::key, "", "1083", "Space"},
        {act::checked, "", "1083", "1"},
        {act::key, "", "1083", "Space"},
        {act::checked, "", "1083", "0"},
        {act::checked, "", "1588", "0"},
        {act::type, "", "1098", "5000"},
        {act::open, "", "Routing/OSPF", "Open Shortest Path First"},
        {act::checked, "", "1016", "1"},
        {act::type, "", "1572", "70000"},
        {act::refused, "", "NTP", "integer overflow"},
        {act::type, "", "1572", "20"},
        {act::type, "", "1584", "abcdefghijk"},
        {act::checked, "", "1583", "1"},
        {act::mark, "", "1582", ""},
        {act::reads, "", "1584", "abcdefgh"},
    }));
    // Static routes: a WAN route and a LAN route added in one loop of the dialog, the second moved up.
    ASSERT_TRUE(walk({
        {act::open, "", "Routing", "Static Routes"},
        {act::rows, "", "1206", ""},
        {act::press, "", "1093", ""},
        {act::dialog, "", "", "Add Static Route"},
        {act::address, "Add Static Route", "1081", "10.2.0.0"},
        {act::type, "Add Static Route", "1045", "16"},
        {act::type, "Add Static Route", "1047", "to the WAN"},
        {act::mark, "Add Static Route", "1050", ""},
        {act::press, "Add Static Route", "1", ""},
        {act::dialog, "", "", "Add Static Route"},
        {act::address, "Add Static Route", "1081", "10.3.0.0"},
        {act::type, "Add Static Route", "1047", "to the LAN"},
        {act::mark, "Add Static Route", "1049", ""},
        {act::address, "Add Static Route", "1025", "10.0.0.1"},
        {act::press, "Add Static Route", "1", ""},
        {act::dialog, "", "", "Add Static Route"},
        {act::press, "Add Static Route", "2", ""},
        {act::closed, "", "", "Add Static Route"},
        {act::rows, "", "1206", "10.2.0.0/16|10.3.0.0/16"},
        {act::row, "", "1206", "10.3.0.0\\/16"},
        {act::press, "", "1116", ""},
        {act::rows, "", "1206", "10.3.0.0/16|10.2.0.0/16"},
        {act::snap, "", "", "routes_moved"},
    }));
    // ARP: an entry replaced in place by its key, 0.0.0.0 refused in the add loop, the first row removed.
    ASSERT_TRUE(walk({
        {act::open, "", "LAN/ARP", "Address Resolution Protocol"},
        {act::rows, "", "1206", "10.0.0.5|10.0.0.9"},
        {act::press, "", "1093", ""},
        {act::dialog, "", "", "Add Static ARP"},
        {act::address, "Add Static ARP", "1024", "10.0.0.9"},
        {act::type, "Add Static ARP", "1052", "01:02:03:04:05:0A"},
        {act::press, "Add Static ARP", "1", ""},
        {act::dialog, "", "", "Add Static ARP"},
        {act::address, "Add Static ARP", "1024", "0.0.0.0"},
        {act::type, "Add Static ARP", "1052", "00:11:22:33:44:55"},
        {act::press, "Add Static ARP", "1", ""},
        {act::popup, "Add Static ARP", "", "Illegal IP address."},
        {act::press, "Add Static ARP", "2", ""},
        {act::closed, "", "", "Add Static ARP"},
        {act::rows, "", "1206", "10.0.0.5|10.0.0.9"},
        {act::row, "", "1206", "10.0.0.5"},
        {act::press, "", "1009", ""},
        {act::dialog, "", "", "Confirmation"},
        {act::reads, "Confirmation", "", "Remove 1 entry?"},
        {act::press, "Confirmation", "6", ""},
        {act::closed, "", "", "Confirmation"},
        {act::rows, "", "1206", "10.0.0.9"},
    }));
    // A GIR remote added; the TIDAL method shows it in the TIDAL list, and GIR again keeps its rates.
    ASSERT_TRUE(walk({
        {act::open, "", "Tarnwick/TIDAL/Remote List", "GIR Remote List"},
        {act::press, "", "1093", ""},
        {act::dialog, "", "", "Add GIR Remote"},
        {act::address, "Add GIR Remote", "1024", "10.0.0.7"},
        {act::type, "Add GIR Remote", "1019", "far"},
        {act::type, "Add GIR Remote", "1020", "256"},
        {act::type, "Add GIR Remote", "1021", "128"},
        {act::press, "Add GIR Remote", "1", ""},
        {act::dialog, "", "", "Add GIR Remote"},
        {act::press, "Add GIR Remote", "2", ""},
        {act::closed, "", "", "Add GIR Remote"},
        {act::rows, "", "1206", "10.0.0.7"},
        {act::open, "", "Tarnwick/TIDAL", "TIDAL: Hub"},
        {act::reads, "", "1472", "GIR"},
        {act::key, "", "1472", "Home"},
        {act::reads, "", "1472", "Fixed"},
        {act::open, "", "Tarnwick/TIDAL/Remote List", "TIDAL Remote List"},
        {act::rows, "", "1206", "10.0.0.7"},
        {act::snap, "", "", "tidal_remote_list"},
        {act::open, "", "Tarnwick/TIDAL", "TIDAL: Hub"},
        {act::key, "", "1472", "Down Down Down"},
        {act::reads, "", "1472", "GIR"},
        {act::open, "", "Tarnwick/TIDAL/Remote List", "GIR Remote List"},
        {act::rows, "", "1206", "10.0.0.7"},
    }));
    // A remote's ToS rules: a rate beyond 32 bits refused at its field in the add dialog, then taken.
    ASSERT_TRUE(walk({
        {act::open, "", "Working Mode", "Working Mode"},
        {act::mark, "", "1083", ""},
        {act::tree_has, "", "Tarnwick/Switching/TOS", ""},
        {act::open, "", "Tarnwick/Switching/TOS", "Type of Service Switch Rules"},
        {act::press, "", "1093", ""},
        {act::dialog, "", "", "Add Type of Service Rule"},
        {act::type, "Add Type of Service Rule", "1032", "voice"},
        {act::type, "Add Type of Service Rule", "1030", "46"},
        {act::type, "Add Type of Service Rule", "1023", "1"},
        {act::type, "Add Type of Service Rule", "1020", "4294967296"},
        {act::type, "Add Type of Service Rule", "1031", "30"},
        {act::press, "Add Type of Service Rule", "1", ""},
        {act::popup, "Add Type of Service Rule", "1020", "integer overflow"},
        {act::type, "Add Type of Service Rule", "1020", "64000"},
        {act::press, "Add Type of Service Rule", "1", ""},
        {act::dialog, "", "", "Add Type of Service Rule"},
        {act::press, "Add Type of Service Rule", "2", ""},
        {act::closed, "", "", "Add Type of Service Rule"},
        {act::rows, "", "1206", "46"},
    }));
    ASSERT_TRUE(stored_after_ok(rt3180a_window, "1"));

    // The codec's text for the unit's (its bad line passed over) with the edits' lines applied after it.
    const std::string edits = "TWHS_ENABLE#0 = false\n"
                              "TWHS_TX_FREQ#0 = 1200000000\n"
                              "TWHS_TX_POWER_LEVEL#0 = -125\n"
                              "TWHS_RX_CODE_RATE#0 = 1\n"
                              "WAN2WAN_INTERNAL_MCAST_IP#0 = 239.9.8.7\n"
                              "PHB#2 = 22, AF2x, 010010, 5000, 10, 45, 30, 4000,\n"
                              "SSHD_ENABLE#0 = Disabled\n"
                              "MGMT_PORT_BASE#0 = 5000\n"
                              "OSPF_COST#0 = 20\n"
                              "OSPF_AUTHENTICATION_KEY#0 = abcdefgh\n"
                              "Rt#0 = to the LAN, 10.3.0.0/16, toLAN, 10.0.0.1\n"
                              "Rt#1 = to the WAN, 10.2.0.0/16, toWAN, 0\n"
                              "ARP#0 = 10.0.0.9, 01:02:03:04:05:0a\n"
                              "ARP#1 = 0.0.0.0, 00:00:00:00:00:00\n"
                              "REMOTE#0 = far              10.0.0.7 411 128 256 0\n"
                              "SYS_WORKING_MODE#0 = Router Tarnwick Remote\n"
                              "TOS_TABLE#0 = voice            46 1 64000 30\n";
    tuneboard::rt3180a::configuration config;
    tuneboard::rt3180a::read_lines_skipping_refused(config, tuneboard::rt3180a::split_lines(rt3180a_text));
    for (const std::string& line : tuneboard::rt3180a::split_lines(edits))
        EXPECT_NO_THROW(tuneboard::rt3180a::apply_line(config, line)) << line;
    const std::string text = stored_text();
    auto lines = lines_by_head(text);
    EXPECT_EQ(lines["TWHS_TX_FREQ#0"], "1200000000");
    EXPECT_EQ(lines["OSPF_AUTHENTICATION_KEY#0"], "abcdefgh");
    EXPECT_NE(lines["REMOTE#0"].find("10.0.0.7"), std::string::npos);
    EXPECT_NE(lines["TOS_TABLE#0"].find("64000"), std::string::npos);
    EXPECT_EQ(text, tuneboard::rt3180a::write_text(config));
}

// Skip and Skip All leave the lines the editor holds no entry for unedited: Skip on the ARP line past its
// table, Skip All on a line of a key the editor does not know; after a change of the home state, OK and
// Yes store the text with both lines at its end, as read.
TEST_F(rt3180a_editor_console, skipped_lines_the_editor_holds_no_entry_for_stay_in_the_stored_text) {
    const std::string extra = "VENDOR_EXTRA#0 = keep me";
    std::ofstream(m_image, std::ios::binary | std::ios::trunc) << rt3180a_text << extra << "\n";
    ASSERT_TRUE(m_sim->write_line("offer " + unit + " config-active " + m_image));
    ASSERT_EQ(sim_line("ok offer"), "ok offer");
    com_ptr<IUnknown> object = make_unit();
    ASSERT_TRUE(object);
    com_ptr<IFrame> frame = create_frame();
    ASSERT_TRUE(frame);
    ASSERT_EQ(frame->Open(object.get()), S_OK);
    ASSERT_EQ(frame->ShowTree(TRUE), S_OK);
    ASSERT_EQ(frame->Show(TRUE), S_OK);
    ASSERT_TRUE(choose_configure());
    ASSERT_TRUE(walk({
        {act::dialog, "", "", "Reading Text File"},
        {act::reads, "Reading Text File", "1246", "Index out of range in file Param File at line 3."},
        {act::press, "Reading Text File", "1", ""},
        {act::reads, "Reading Text File", "1246",
         "VENDOR_EXTRA: Unrecognized option in file Param File at line 11."},
        {act::selected, "Reading Text File", "1248", extra.c_str()},
        {act::snap, "Reading Text File", "", "reading_stopped_again"},
        {act::press, "Reading Text File", "1316", ""},
        {act::closed, "", "", "Reading Text File"},
    }));
    ASSERT_TRUE(open_page("Tarnwick/Home State", "Home State"));
    ASSERT_TRUE(walk({
        {act::checked, "", "1007", "1"},
        {act::press, "", "1007", ""},
        {act::checked, "", "1007", "0"},
        {act::snap, "", "", "home_state_edited"},
    }));
    ASSERT_TRUE(stored_after_ok(rt3180a_window, "1"));

    tuneboard::rt3180a::configuration config;
    tuneboard::rt3180a::read_lines_skipping_refused(
        config, tuneboard::rt3180a::split_lines(rt3180a_text + extra + "\n"));
    tuneboard::rt3180a::apply_line(config, "TWHS_ENABLE#0 = false");
    const std::string text = stored_text();
    EXPECT_EQ(lines_by_head(text)["TWHS_ENABLE#0"], "false");
    EXPECT_TRUE(text.ends_with("\nARP#150 = 10.0.0.1, 00:00:00:00:00:01\n" + extra + "\n")) << text;
    EXPECT_EQ(text, tuneboard::rt3180a::write_text(config));
}

} // namespace
