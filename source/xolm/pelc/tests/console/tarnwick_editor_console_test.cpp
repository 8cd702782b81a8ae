// The 7.1 editor's TIDAL, home state and switching pages in the real console (the walk of
// editor_console.h): remotes added, disabled and removed on each allocation method's list page reach the
// unit's text after OK, the method swaps the list page in place, and the home state and load switching
// pages refuse and warn under their fields. Every window is saved as a PNG
// (build/screenshots/pelc_console_test/<test>/).
#include "editor_console.h"

#include <tuneboard/kinds.h>

#include <gtest/gtest.h>

#include <iterator>
#include <ostream>
#include <string>
#include <vector>

namespace {

// The unit's text with TIDAL on: a home receive rate R of 1000 kbit/s and an overhead O of (10 + 6) msec
// x R = 16 kbit/s, so that the GIR list's first remote is offered 984 kbit/s.
std::string tidal_text(const std::string& more = "") {
    return std::string(unit_text) +
           "TIDAL_ENABLE#0 = Enabled\r\n"
           "TIDAL_MCAST_IP#0 = 239.1.1.1\r\n"
           "TWHS_RX_DATA_RATE#0 = 1000\r\n"
           "TIDAL_PREAMBLE#0 = 10\r\n"
           "TIDAL_GUARDBAND#0 = 6\r\n"
           "TIDAL_MIN_SLOT#0 = 64\r\n" +
           more;
}

// A remote's line as the codec writes it (its flags word and letters as given).
std::string remote_line(int slot, const std::string& name, const std::string& address, const char* flags) {
    return tuneboard::line_prefix("Remote", slot) + tuneboard::pad_right(name, 16) + "   " +
           tuneboard::pad_right(address, 18) + "  " + flags;
}

std::string numbers_line(const char* head, int slot, const std::string& name, const std::string& first,
                         const char* gap, const std::string& second) {
    auto padded = [](const std::string& n) { return std::string(n.size() < 4 ? 4 - n.size() : 0, ' ') + n; };
    return tuneboard::line_prefix(head, slot) + tuneboard::pad_right(name, 16) + " " + padded(first) + gap +
           padded(second);
}

class tarnwick_editor_console : public editor_console {
protected:
    // The unit offers text instead of the fixture's.
    bool offer(const std::string& text) {
        std::ofstream(m_image, std::ios::binary | std::ios::trunc) << text;
        return m_sim->write_line("offer " + unit + " config-active " + m_image) &&
               sim_line("ok offer") == "ok offer";
    }

    std::vector<std::string> editor_tree() {
        std::vector<std::string> shown;
        wait_for(
            [&](const widget_tree& t) {
                shown = tree_paths(t.find(editor_window + "/1000"));
                return !shown.empty();
            },
            "the editor's tree");
        return shown;
    }

    // OK, Yes to the flash question, and the unit's stored text afterwards.
    std::string ok_and_stored_text() {
        if (!press_and_close(editor_window, "1") ||
            !wait_for([](const widget_tree& t) { return t.window("Confirmation") != nullptr; },
                      "the flash question") ||
            !press_and_close("Confirmation", "6"))
            return {};
        const std::string stored = sim_line("stored " + unit + " ");
        EXPECT_EQ(stored.rfind("stored " + unit + " config-both ", 0), 0u) << stored;
        const std::string saved = root() + "/saved.txt";
        if (!m_sim->write_line("save " + unit + " config-both " + saved) || sim_line("ok save") != "ok save")
            return {};
        return file_text(saved);
    }

    // Fails with the lines that differ unless text is the codec's text for expected_input.
    void expect_codec_text(const std::string& text, const std::string& expected_input) {
        const std::string expected = codec_text(expected_input);
        if (text == expected)
            return;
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
};

// One allocation method's list page: the keys that choose the method on the TIDAL page (from Fixed), the
// page's title, the Remote Entry fields each remote fills beyond its name and address, and the lines of the
// method's own table the two remotes left reach.
struct method_case {
    const char* name;
    const char* keys;
    const char* method;
    const char* list_title;
    // Per remote (north, south, east): field id and text, twice; empty for the plain TIDAL entry.
    const char* extras[3][4];
    const char* first_note; // what Remote Entry's note (1444) tells for the first remote, if anything
    std::vector<std::string> (*table_lines)();
};

const method_case methods[] = {
    {"dynamic_slot",
     "Down",
     "Dynamic Slot",
     "TIDAL Remote List",
     {},
     nullptr,
     [] { return std::vector<std::string>{}; }},
    {"gir",
     "End Up",
     "GIR",
     "GIR Remote List",
     {{"1441", "512 Kbps", "1431", "256 Kbps"},
      {"1441", "384 Kbps", "1431", "128 Kbps"},
      {"1441", "0 Kbps", "1431", "64 Kbps"}},
     "984 Kbps available for this remote",
     [] {
         return std::vector<std::string>{numbers_line("TidalPolicies", 0, "south", "128", "     ", "384"),
                                         numbers_line("TidalPolicies", 1, "east", "64", "     ", "0")};
     }},
    {"entry_channel",
     "End",
     "Entry Channel",
     "Entry Channel Remote List",
     {{"1441", "256 Kbps", "1431", "64"},
      {"1441", "512 Kbps", "1431", "100"},
      {"1441", "1024 Kbps", "1431", "0"}},
     nullptr,
     [] {
         return std::vector<std::string>{
             numbers_line("EntryChnlSwitchRates", 0, "south", "512", "        ", "100"),
             numbers_line("EntryChnlSwitchRates", 1, "east", "1024", "        ", "0")};
     }},
};

void PrintTo(const method_case& m, std::ostream* out) {
    *out << m.name;
}

class remote_lists : public tarnwick_editor_console, public ::testing::WithParamInterface<method_case> {};

// The method chosen on the TIDAL page swaps the list page under the same tree row; three remotes entered
// through Remote Entry, the second disabled and the first removed (after the question), leave the second and
// third packed at the front, and OK stores them as the codec writes them: their Remote lines and, for GIR
// and Entry Channel, the method's own lines.
TEST_P(remote_lists, added_disabled_and_removed_remotes_reach_the_units_text) {
    const method_case& m = GetParam();
    ASSERT_TRUE(offer(tidal_text()));
    ASSERT_TRUE(open_node_frame());
    ASSERT_TRUE(configure());
    const std::vector<std::string> tree = editor_tree();
    ASSERT_TRUE(walk({
        {act::open, "", "Tarnwick/TIDAL/Remote List", "TIDAL Remote List"},
        {act::open, "", "Tarnwick/TIDAL", "Selective TDMA, Hub"},
        {act::reads, "", "1472", "Fixed"},
        {act::key, "", "1472", m.keys},
        {act::reads, "", "1472", m.method},
        {act::snap, "", "", "tidal_method_chosen"},
        {act::open, "", "Tarnwick/TIDAL/Remote List", m.list_title},
    }));
    EXPECT_EQ(joined(editor_tree()), joined(tree)) << "the list page swapped in place";

    const char* const names[] = {"north", "south", "east"};
    const char* const addresses[] = {"10.2.0.1", "10.3.0.1", "10.4.0.1"};
    for (int r = 0; r < 3; ++r) {
        std::vector<step> entry = {
            {act::press, "", "1093", ""},
            {act::dialog, "", "", "Remote Entry"},
            {act::type, "Remote Entry", "1306", names[r]},
            {act::address, "Remote Entry", "1041", addresses[r]},
        };
        for (int f = 0; f < 4 && m.extras[r][f]; f += 2)
            entry.push_back({act::type, "Remote Entry", m.extras[r][f], m.extras[r][f + 1]});
        if (r == 0 && m.first_note)
            entry.push_back({act::reads, "Remote Entry", "1444", m.first_note});
        if (r == 0)
            entry.push_back({act::snap, "Remote Entry", "", "remote_entry_filled"});
        entry.push_back({act::press, "Remote Entry", "1", ""});
        entry.push_back({act::closed, "", "", "Remote Entry"});
        ASSERT_TRUE(walk(entry)) << names[r];
    }
    ASSERT_TRUE(walk({
        {act::rows, "", "1206", "0|1|2"},
        {act::row, "", "1206", "1"},
        {act::press, "", "1492", ""},
        {act::row, "", "1206", "0"},
        {act::press, "", "1009", ""},
        {act::dialog, "", "", "Confirmation"},
        {act::press, "Confirmation", "6", ""},
        {act::closed, "", "", "Confirmation"},
        {act::rows, "", "1206", "0|1"},
        {act::snap, "", "", "remote_list_edited"},
    }));

    const std::string text = ok_and_stored_text();
    ASSERT_FALSE(text.empty());
    std::string edited = tidal_text(std::string("TIDAL_TYPE#0 = ") + m.method + "\r\n");
    std::vector<std::string> lines = {remote_line(0, "south", "10.3.0.1", "0013 (UD   B  )"),
                                      remote_line(1, "east", "10.4.0.1", "0011 (U    B  )")};
    for (const std::string& line : m.table_lines())
        lines.push_back(line);
    for (const std::string& line : lines) {
        edited += line + "\r\n";
        EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
    }
    expect_codec_text(text, edited);
}

INSTANTIATE_TEST_SUITE_P(methods, remote_lists, ::testing::ValuesIn(methods),
                         [](const auto& info) { return std::string(info.param.name); });

// The home state: a transmit frequency out of range keeps the page with the range under its field; an
// applied L-band frequency below 950 MHz marks the field, and its icon tells why. The hub's load switching
// delay of 0 is marked only after the apply that stores it.
TEST_F(tarnwick_editor_console, home_state_refusal_and_warnings_show_under_their_fields) {
    ASSERT_TRUE(open_node_frame());
    ASSERT_TRUE(configure());
    ASSERT_TRUE(walk({
        {act::open, "", "Tarnwick/Home State/Modulator", "Modulator Home State"},
        {act::absent, "", "1549", ""},
        {act::mark, "", "1450", ""},
        {act::type, "", "1371", "40 MHz"},
        {act::type, "", "1564", "64 Kbps"},
        {act::refused, "", "Tarnwick/Home State",
         "The TWHS_TX_FREQ must be equal to 0Hz or within 50MHz and 1.95GHz."},
        {act::popup, "", "1371", "The TWHS_TX_FREQ must be equal to 0Hz or within 50MHz and 1.95GHz."},
        {act::type, "", "1371", "900 MHz"},
        {act::open, "", "Tarnwick/Home State", "Home State"},
        {act::open, "", "Tarnwick/Home State/Modulator", "Modulator Home State"},
        {act::press, "", "1549", ""},
        {act::popup, "", "1371", "L-band frequency should be at least 950 MHz"},

        {act::open, "", "Tarnwick/Switching/Load", "Hub Load Switching"},
        {act::absent, "", "1550", ""},
        {act::mark, "", "1224", ""},
        {act::type, "", "1226", "0 seconds"},
        {act::absent, "", "1550", ""},
        {act::open, "", "Tarnwick/Switching/Hitless", "Hitless Switching Calibration"},
        {act::open, "", "Tarnwick/Switching/Load", "Hub Load Switching"},
        {act::press, "", "1550", ""},
        {act::popup, "", "1226", "Delay must be at least 1 sec."},
    }));
    ASSERT_TRUE(press_and_close(editor_window, "2"));
}

// A remote's load switching: a step-up delay above the step-down delay marks both delays once applied, each
// icon telling the rule under itself.
TEST_F(tarnwick_editor_console, step_up_and_step_down_warning_follows_the_apply_that_causes_it) {
    std::string remote = unit_text;
    remote += "SYS_WORKING_STREAMLINE_MODE#0 = Tarnwick Router-Remote\r\nTARNWICK_ROLE#0 = Remote\r\n";
    ASSERT_TRUE(offer(remote));
    ASSERT_TRUE(open_node_frame());
    ASSERT_TRUE(configure());
    const char* const rule = "Step Up Delay must be less than or equal to Step Down Delay";
    ASSERT_TRUE(walk({
        {act::open, "", "Tarnwick/Switching/Load", "Remote Load Switching"},
        {act::mark, "", "1224", ""},
        {act::type, "", "1558", "5 seconds"},
        {act::type, "", "1228", "2 seconds"},
        {act::absent, "", "1561", ""},
        {act::absent, "", "1551", ""},
        {act::snap, "", "", "remote_load_typed"},
        {act::open, "", "Tarnwick/Switching", "Automatic Switching"},
        {act::open, "", "Tarnwick/Switching/Load", "Remote Load Switching"},
        {act::press, "", "1561", ""},
        {act::popup, "", "1561", rule},
        {act::press, "", "1551", ""},
        {act::popup, "", "1551", rule},
        // A step-down delay as long as the step-up one clears both after the next apply.
        {act::type, "", "1228", "5 seconds"},
        {act::open, "", "Tarnwick/Switching", "Automatic Switching"},
        {act::open, "", "Tarnwick/Switching/Load", "Remote Load Switching"},
        {act::absent, "", "1561", ""},
        {act::absent, "", "1551", ""},
    }));
    const std::string text = ok_and_stored_text();
    ASSERT_FALSE(text.empty());
    expect_codec_text(text, remote + "LOAD_SWITCH_ENABLE#0 = Enabled\r\nLS_SWITCH_DELAY#0 = 5 seconds\r\n"
                                     "LS_STEPDOWN_DELAY#0 = 5 seconds\r\n");
}

} // namespace
