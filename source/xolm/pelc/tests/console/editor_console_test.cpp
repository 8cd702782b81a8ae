// The 7.1 configuration editor in the real console: the real server with PEL and Tallog in a network
// namespace of the test's own, a QX410L node declared through the manager and played by unitsim, which
// holds the node's configuration text and answers version 7.1. Configure on the node's menu reads the text,
// opens the editor that the harness linked into the install path's "bin" folder, and the probe walks its
// pages and dialogs; OK writes the edited text to the unit. Every window is checked in the probe's dump and
// saved as a PNG (build/screenshots/pelc_console_test/<test>/). Skipped where no namespace can be made.
#include "editor_console.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <csignal>
#include <chrono>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

// The rows the editor's tree shows for the unit's text, each with its page's title and a field the page
// shows (none where the page draws nothing of its own yet).
const struct {
    const char* path;
    const char* title;
    const char* field;
} page_rows[] = {
    {"Working Mode", "Working Mode", "1085"},
    {"Network", "Network", "1275"},
    {"Network/Routing", "Static Routes", "1007"},
    {"Network/QoS", "Quality of Service", "1296"},
    {"Network/QoS/QoS Rules", "Quality of Service Rules", "1007"},
    {"Tarnwick", "Tarnwick", "1268"},
    {"Tarnwick/TIDAL", "Selective TDMA, Hub", nullptr},
    {"Tarnwick/TIDAL/Remote List", "TIDAL Remote List", nullptr},
    {"Tarnwick/TIDAL/Remote Removal", "Automatic TIDAL Remote Removal", nullptr},
    {"Tarnwick/Switching", "Automatic Switching", nullptr},
    {"Tarnwick/Switching/Load", "Hub Load Switching", nullptr},
    {"Tarnwick/Switching/Hitless", "Hitless Switching Calibration", nullptr},
    {"Tarnwick/DPC", "Dynamic Power Control", nullptr},
    {"Tarnwick/DPC/Calibration", "Dynamic Power Control Calibration", nullptr},
    {"Tarnwick/Home State", "Home State", nullptr},
    {"Tarnwick/Home State/Modulator", "Modulator Home State", nullptr},
    {"Tarnwick/Home State/Demodulator", "Demodulator Home State", nullptr},
    {"Admin", "Administration", "1254"},
    {"Admin/Access", "Access Control", "1332"},
    {"Admin/SNMP", "Network Management", "1293"},
    {"Admin/SMTP", "Mail Transfer", "1406"},
    {"Admin/Compression", "Compression", "1299"},
    {"Admin/Triple DES", "Encryption", "1007"},
    {"Maintenance", "Maintenance", "1271"},
};

// One run visits every page of the tree, each with its title and field; the QoS mode swaps the rule page in
// the tree; Cancel, and then OK without a change, write nothing to the unit.
TEST_F(editor_console, configure_walks_every_page_and_cancel_writes_nothing) {
    ASSERT_TRUE(open_node_frame());
    ASSERT_TRUE(configure());
    save("editor", editor_window);
    std::vector<std::string> shown;
    ASSERT_TRUE(wait_for(
        [&](const widget_tree& t) {
            shown = tree_paths(t.find(editor_window + "/1000"));
            return !shown.empty();
        },
        "the editor's tree"));
    std::vector<std::string> expected;
    for (const auto& r : page_rows)
        expected.push_back(r.path);
    EXPECT_EQ(joined(shown), joined(expected));
    for (const auto& r : page_rows) {
        step visit{act::open, "", r.path, r.title};
        ASSERT_TRUE(run(visit, 0));
        if (r.field) {
            const std::string path = editor_window + "/1001/" + r.field;
            EXPECT_TRUE(wait_for(
                [&](const widget_tree& t) {
                    const widget_node* field = t.find(path);
                    return field && field->visible();
                },
                std::string(r.path) + " showing " + r.field));
        }
    }

    const step qos_mode[] = {
        {act::open, "", "Network/QoS", "Quality of Service"},
        {act::mark, "", "1369", ""},
        {act::tree_lacks, "", "Network/QoS/QoS Rules", ""},
        {act::tree_has, "", "Network/QoS/DiffServ Rules", ""},
        {act::open, "", "Network/QoS/DiffServ Rules", "DiffServ Rules"},
    };
    for (std::size_t i = 0; i < std::size(qos_mode); ++i)
        ASSERT_TRUE(run(qos_mode[i], static_cast<int>(i)));

    ASSERT_TRUE(press_and_close(editor_window, "2"));
    // The console's own loop takes the node's menu again only once the command is over: no question, no
    // write came before it. OK without a change is the same.
    ASSERT_TRUE(configure());
    ASSERT_TRUE(press_and_close(editor_window, "1"));
    ASSERT_TRUE(choose_configure(false));
    EXPECT_FALSE(probe().last_dump().window("Confirmation"));
    ASSERT_TRUE(probe().key("popup", "Escape"));
    ASSERT_TRUE(m_sim->write_line("stored " + unit + " config-both"));
    EXPECT_EQ(sim_line("stored "), "error no file config-both on " + unit);
    const std::string saved = root() + "/saved.txt";
    ASSERT_TRUE(m_sim->write_line("save " + unit + " config-active " + saved));
    ASSERT_EQ(sim_line("ok save"), "ok save");
    EXPECT_EQ(file_text(saved), unit_text);
    EXPECT_TRUE(std::none_of(m_skipped.begin(), m_skipped.end(),
                             [](const std::string& line) { return line.rfind("stored ", 0) == 0; }));
}

// Edits through the pages and their entry dialogs (a refused field, a route, a QoS rule inserted in the
// middle, a DES key, a wrong admin password, the SMTP domain, a warning's text), each refusal shown under
// its field; OK and the flash question
// write them, and the unit's text afterwards is the codec's with exactly those changes.
TEST_F(editor_console, edits_on_the_pages_reach_the_units_text_after_ok) {
    ASSERT_TRUE(open_node_frame());
    ASSERT_TRUE(configure());
    const step walk[] = {
        // Network: a latency below its range keeps the page, then a good one is taken.
        {act::open, "", "Network", "Network"},
        {act::type, "", "1489", "0.1 sec"},
        {act::refused, "", "Admin", "The DYNBUF_LATENCY must be within 0.200secs and 5.000secs."},
        {act::type, "", "1489", "3 sec"},
        // Routing: a satellite route added through Route Entry.
        {act::open, "", "Network/Routing", "Static Routes"},
        {act::press, "", "1011", ""},
        {act::dialog, "", "", "Add Route #1"},
        {act::address, "Add Route #1", "1249", "50.0.0.0"},
        {act::type, "Add Route #1", "1263", "8"},
        {act::mark, "Add Route #1", "1311", ""},
        {act::press, "Add Route #1", "1", ""}, // the name copied from the route selected
        {act::popup, "Add Route #1", "1306", "Route name route1 already used."},
        {act::type, "Add Route #1", "1306", "wan"},
        {act::snap, "Add Route #1", "", "route_entry_filled"},
        {act::press, "Add Route #1", "1", ""},
        {act::closed, "", "", "Add Route #1"},
        {act::rows, "", "1007", "0|1"},
        // QoS Rules: a rule inserted after the first, before the second.
        {act::open, "", "Network/QoS/QoS Rules", "Quality of Service Rules"},
        {act::rows, "", "1007", "Default|0|1"},
        {act::row, "", "1007", " 0"}, // the slot as "%2d"
        {act::press, "", "1011", ""},
        {act::dialog, "", "", "Add Quality of Service Rule #1"},
        {act::type, "Add Quality of Service Rule #1", "1397", "128 Kbps"},
        {act::snap, "Add Quality of Service Rule #1", "", "qos_rule_entry_filled"},
        {act::press, "Add Quality of Service Rule #1", "1", ""},
        {act::closed, "", "", "Add Quality of Service Rule #1"},
        {act::rows, "", "1007", "Default|0|1|2"},
        // Admin: the password in the wrong case keeps the credentials read-only.
        {act::open, "", "Admin", "Administration"},
        {act::press, "", "1010", ""},
        {act::dialog, "", "", "Authentication"},
        {act::type, "Authentication", "1255", "Bramble"},
        {act::press, "Authentication", "1", ""},
        {act::popup, "Authentication", "", "Entry does not match the Admin password."},
        {act::press, "Authentication", "2", ""},
        {act::closed, "", "", "Authentication"},
        {act::disabled, "", "1254", ""},
        {act::snap, "", "", "page_admin_locked"},
        // Triple DES: the third transmit key changed.
        {act::open, "", "Admin/Triple DES", "Encryption"},
        {act::row, "", "1007", "Key3"},
        {act::press, "", "1010", ""},
        {act::dialog, "", "", "Modify Tx1 Key3"},
        {act::type, "Modify Tx1 Key3", "1345", "0123456789ABCDEF"},
        {act::type, "Modify Tx1 Key3", "1346", "0123456789ABCDEF"},
        {act::type, "Modify Tx1 Key3", "1347", "2222222222222222"},
        {act::press, "Modify Tx1 Key3", "1", ""},
        {act::popup, "Modify Tx1 Key3", "1346", "Each segment must be unique."},
        {act::type, "Modify Tx1 Key3", "1346", "1111111111111111"},
        {act::snap, "Modify Tx1 Key3", "", "des_key_entry_filled"},
        {act::press, "Modify Tx1 Key3", "1", ""},
        {act::closed, "", "", "Modify Tx1 Key3"},
        // SMTP: the domain.
        {act::open, "", "Admin/SMTP", "Mail Transfer"},
        {act::type, "", "1406", "hub.example"},
        {act::snap, "", "", "page_smtp_edited"},
        // Maintenance: the warning icon tells its text under the field it is about, the Imagebeam address.
        {act::open, "", "Maintenance", "Maintenance"},
        {act::press, "", "1549", ""},
        {act::popup, "", "1271", "Not a valid multicast address."},
    };
    for (std::size_t i = 0; i < std::size(walk); ++i)
        ASSERT_TRUE(run(walk[i], static_cast<int>(i))) << probe().last_dump().text;

    ASSERT_TRUE(stored_after_ok(editor_window, "1"));
    const std::string saved = root() + "/saved.txt";
    ASSERT_TRUE(m_sim->write_line("save " + unit + " config-both " + saved));
    ASSERT_EQ(sim_line("ok save"), "ok save");
    const std::string text = file_text(saved);

    // The text is the codec's for the unit's text with the edits' lines after it: the route and its
    // satellite lines in the free slot, the new rule in slot 1 and the second rule moved to slot 2, the key,
    // the domain and the latency; nothing else changed.
    std::string edited = unit_text;
    for (const char* line : {
             "DYNBUF_LATENCY#0 = 3000",
             "Rt#1 = wan           50.0.0.0/8         WAN             N/A       toSat", // name: 14 columns
             "QOSC#1 = 10.1.0.0/16 ***/* UDP 0 65535 0 65535 512 128 8 N Y",
             "QOSC#2 = 10.1.0.0/16 10.2.0.0/24 TCP 1000 2000 80 80 512 64 8 Y N",
             "ENCRYPT_KEY#2 = 0123456789ABCDEF 1111111111111111 2222222222222222",
             "SMTP_DOMAIN#0 = hub.example",
         })
        edited += std::string(line) + "\r\n";
    const std::string expected = codec_text(edited);
    if (text != expected) {
        const auto want = lines_by_head(expected);
        const auto got = lines_by_head(text);
        std::string differences;
        for (const auto& [head, value] : got)
            if (auto it = want.find(head); it == want.end() || it->second != value)
                differences += "stored " + head + " = " + value + "\n";
        for (const auto& [head, value] : want)
            if (auto it = got.find(head); it == got.end() || it->second != value)
                differences += "expected " + head + " = " + value + "\n";
        ADD_FAILURE() << "the unit's text differs from the codec's:\n" << differences;
    }
    EXPECT_NE(text.find("SMTP_DOMAIN#0"), std::string::npos) << text;
    EXPECT_NE(text.find("ROUTE_HDLC_ADDR_SAVE#1"), std::string::npos) << text;
    EXPECT_NE(text.find("BW#1"), std::string::npos) << text;
}

// A line the editor does not know stops the reading in the transfer dialog, and Skip goes on, the line kept;
// leaving Tarnwick mode asks first; No to the flash question writes the unit's active file only.
TEST_F(editor_console, a_bad_line_stops_the_reading_and_leaving_tarnwick_mode_asks_first) {
    const std::string bad = std::string(unit_text) + "BOGUS#0 = 1\r\n";
    std::ofstream(m_image, std::ios::binary | std::ios::trunc) << bad;
    ASSERT_TRUE(m_sim->write_line("offer " + unit + " config-active " + m_image));
    ASSERT_EQ(sim_line("ok offer"), "ok offer");
    ASSERT_TRUE(open_node_frame());
    ASSERT_TRUE(choose_configure());
    const step reading[] = {
        {act::dialog, "", "", "Reading Text File"},
        {act::reads, "Reading Text File", "1246", "BOGUS: Unrecognized option in Param File at line 14."},
        {act::selected, "Reading Text File", "1248", "BOGUS#0 = 1"},
        {act::reads, "Reading Text File", "1", "Skip"},
        {act::press, "Reading Text File", "1", ""},
        {act::closed, "", "", "Reading Text File"},
    };
    for (std::size_t i = 0; i < std::size(reading); ++i)
        ASSERT_TRUE(run(reading[i], static_cast<int>(i)));
    ASSERT_TRUE(editor_shown());
    const step leaving[] = {
        {act::open, "", "Working Mode", "Working Mode"},
        {act::mark, "", "1082", ""},
        {act::tree_lacks, "", "Tarnwick", ""},
        {act::snap, "", "", "router_hub"},
    };
    for (std::size_t i = 0; i < std::size(leaving); ++i)
        ASSERT_TRUE(run(leaving[i], static_cast<int>(i)));
    ASSERT_TRUE(press_and_close(editor_window, "1"));
    const step questions[] = {
        {act::dialog, "", "", "Warning"},
        {act::reads, "Warning", "", "Are you sure you want to leave Tarnwick mode?"},
        {act::press, "Warning", "1", ""},
        {act::closed, "", "", "Warning"},
        {act::dialog, "", "", "Confirmation"},
        {act::press, "Confirmation", "7", ""},
        {act::closed, "", "", "Confirmation"},
    };
    for (std::size_t i = 0; i < std::size(questions); ++i)
        ASSERT_TRUE(run(questions[i], static_cast<int>(i)));

    const std::string stored = sim_line("stored " + unit + " ");
    ASSERT_EQ(stored.rfind("stored " + unit + " config-active ", 0), 0u) << stored;
    const std::string saved = root() + "/saved.txt";
    ASSERT_TRUE(m_sim->write_line("save " + unit + " config-active " + saved));
    ASSERT_EQ(sim_line("ok save"), "ok save");
    // The skipped line is written back after the others, as read.
    EXPECT_EQ(file_text(saved),
              codec_text(std::string(unit_text) + "SYS_WORKING_STREAMLINE_MODE#0 = Router-Hub\r\n") +
                  "BOGUS#0 = 1\n");
    ASSERT_TRUE(m_sim->write_line("stored " + unit + " config-both"));
    EXPECT_EQ(sim_line("stored "), "error no file config-both on " + unit);
}

// Skip All leaves the lines the editor does not know unedited: after a change of the System Location, OK
// and Yes store the text with the unknown line at its end, as read, and the text's own header line.
TEST_F(editor_console, skip_all_keeps_the_lines_the_editor_does_not_know_in_the_stored_text) {
    const std::string extra = "VENDOR_EXTRA#0 = keep me";
    std::ofstream(m_image, std::ios::binary | std::ios::trunc) << unit_text << extra << "\r\n";
    ASSERT_TRUE(m_sim->write_line("offer " + unit + " config-active " + m_image));
    ASSERT_EQ(sim_line("ok offer"), "ok offer");
    ASSERT_TRUE(open_node_frame());
    ASSERT_TRUE(choose_configure());
    ASSERT_TRUE(walk({
        {act::dialog, "", "", "Reading Text File"},
        {act::reads, "Reading Text File", "1246",
         "VENDOR_EXTRA: Unrecognized option in Param File at line 14."},
        {act::selected, "Reading Text File", "1248", extra.c_str()},
        {act::snap, "Reading Text File", "", "reading_stopped"},
        {act::press, "Reading Text File", "1316", ""},
        {act::closed, "", "", "Reading Text File"},
    }));
    ASSERT_TRUE(editor_shown());
    ASSERT_TRUE(walk({
        {act::open, "", "Admin/SNMP", "Network Management"},
        {act::type, "", "1413", "roof"},
        {act::snap, "", "", "location_edited"},
    }));
    ASSERT_TRUE(stored_after_ok(editor_window, "1"));
    const std::string text = stored_text();
    EXPECT_EQ(lines_by_head(text)["SNMP_SYSLOCATION#0"], "roof");
    EXPECT_TRUE(text.ends_with("\n" + extra + "\n")) << text;
    // Skip All takes the text's header line, with its CR.
    const std::string codec = codec_text(std::string(unit_text) + "SNMP_SYSLOCATION#0 = roof\r\n");
    EXPECT_EQ(text, "Param File\r\n\n" + codec.substr(std::string("Param File\n\n").size()) + extra + "\n");
}

// The progress dialog of pelc's transfers (its window has no title): the window that holds its status text.
const widget_node* progress_dialog(const widget_tree& t) {
    for (const auto& window : t.windows)
        if (window.visible() && window.find("1904"))
            return &window;
    return nullptr;
}

// The unit refuses the transfer that reads its text before the editor opens, or the one that writes the
// edited text after OK: pelc's progress dialog shows the unit's refusal, its button turns to Close, and the
// command ends without the editor (reading) or with nothing stored (writing). A get's refusal comes in a
// reply of the length of its acceptance, so its text is at most four characters.
TEST_F(editor_console, a_transfer_the_unit_refuses_shows_its_text_in_pelc) {
    const struct {
        const char* name;
        bool on_reading;
        const char* refusal; // unitsim's status and text
        const char* logged;  // unitsim's log of it
        const char* shown;   // the progress dialog's text
    } cases[] = {
        {"reading", true, "6 full", "refused get config-active 6 full", "server error full"},
        {"writing", false, "6 disk full", "refused put config-both 6 disk full", "server error disk full"},
    };
    ASSERT_TRUE(open_node_frame());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string refuse = "refuse " + unit + " " + c.refusal;
        if (c.on_reading) {
            ASSERT_TRUE(m_sim->write_line(refuse));
            ASSERT_EQ(sim_line("ok refuse"), "ok refuse");
        }
        ASSERT_TRUE(choose_configure());
        if (!c.on_reading) {
            ASSERT_TRUE(editor_shown());
            const step edit[] = {
                {act::open, "", "Admin/SMTP", "Mail Transfer"},
                {act::type, "", "1406", "hub.example"},
            };
            for (std::size_t i = 0; i < std::size(edit); ++i)
                ASSERT_TRUE(run(edit[i], static_cast<int>(i)));
            ASSERT_TRUE(m_sim->write_line(refuse));
            ASSERT_EQ(sim_line("ok refuse"), "ok refuse");
            ASSERT_TRUE(press_and_close(editor_window, "1"));
            ASSERT_TRUE(wait_for([](const widget_tree& t) { return t.window("Confirmation") != nullptr; },
                                 "the flash question"));
            ASSERT_TRUE(press_and_close("Confirmation", "6"));
        }
        ASSERT_TRUE(wait_for(
            [&](const widget_tree& t) {
                const widget_node* dialog = progress_dialog(t);
                return dialog && dialog->find("1904")->text() == c.shown && dialog->find("2") &&
                       dialog->find("2")->text() == "Close";
            },
            "the progress dialog telling the refusal"));
        save(std::string("refused_") + c.name, "1904"); // the dialog has neither name nor title
        EXPECT_FALSE(probe().last_dump().window(editor_window));
        const std::string logged = sim_line("flowcast " + unit + " refused");
        EXPECT_NE(logged.find(c.logged), std::string::npos) << logged;
        // Close ends the command: the node's menu opens again, and nothing was stored.
        ASSERT_TRUE(probe().key("", "Escape").ok);
        ASSERT_TRUE(wait_for([](const widget_tree& t) { return !progress_dialog(t); }, "the dialog closed"));
        ASSERT_TRUE(choose_configure(false));
        ASSERT_TRUE(probe().key("popup", "Escape").ok);
        ASSERT_TRUE(wait_for([](const widget_tree& t) { return !t.window("popup"); }, "the menu closed"));
        ASSERT_TRUE(m_sim->write_line("stored " + unit + " config-both"));
        EXPECT_EQ(sim_line("stored "), "error no file config-both on " + unit);
        ASSERT_TRUE(m_sim->write_line("refuse " + unit + " off"));
        ASSERT_EQ(sim_line("ok refuse"), "ok refuse");
    }
}

// The server goes while the editor is open: the editor's PutFile on OK fails, and pelc tells its HRESULT's
// text; the flash question is not asked and the unit is not written.
TEST_F(editor_console, a_put_file_that_fails_shows_its_text_in_pelc) {
    ASSERT_TRUE(open_node_frame());
    ASSERT_TRUE(configure());
    const step edit[] = {
        {act::open, "", "Admin/SMTP", "Mail Transfer"},
        {act::type, "", "1406", "hub.example"},
    };
    for (std::size_t i = 0; i < std::size(edit); ++i)
        ASSERT_TRUE(run(edit[i], static_cast<int>(i)));
    server().signal(SIGTERM);
    ASSERT_EQ(server().wait_exit(), 0) << server().err();
    ASSERT_TRUE(press_and_close(editor_window, "1"));
    const std::string box = "Command Execution Failed";
    ASSERT_TRUE(wait_for(
        [&](const widget_tree& t) {
            const widget_node* shown = t.window(box);
            const widget_node* text = t.find(box + "/qt_msgbox_label");
            return shown && shown->field("modal") == "1" && text &&
                   text->text() == "The RPC server is unavailable.";
        },
        "pelc telling the failed PutFile"));
    save("put_file_failed", box);
    EXPECT_FALSE(probe().last_dump().window("Confirmation"));
    ASSERT_TRUE(probe().key(box, "Return").ok);
    ASSERT_TRUE(wait_for([&](const widget_tree& t) { return !t.window(box); }, "the box closed"));
    ASSERT_TRUE(m_sim->write_line("stored " + unit + " config-both"));
    EXPECT_EQ(sim_line("stored "), "error no file config-both on " + unit);
    ASSERT_TRUE(m_sim->write_line("stored " + unit + " config-active"));
    const std::string active = sim_line("stored " + unit + " config-active");
    EXPECT_NE(active.find(" " + std::to_string(std::string(unit_text).size()) + " "), std::string::npos)
        << active;
}

} // namespace
