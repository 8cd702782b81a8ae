// The 7.1 editor's remote lists with several rows selected in the real console (the walk of
// editor_console.h): a Ctrl click adds a row, Modify opens the dialog for several remotes, whose values reach
// every selected remote and the unit's text after OK; No to the Remove and Clear questions keeps the rows.
// The dynamic power control and hitless pages are walked to the unit's text too. Every window is saved as a
// PNG (build/screenshots/pelc_console_test/<test>/).
#include "editor_console.h"

#include <tuneboard/kinds.h>

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace {

// A QX410L hub with TIDAL on (home receive rate 1000 kbit/s, overhead (10 + 6) msec x 1000 kbit/s = 16
// kbit/s), the allocation method given and three remotes.
std::string remotes_text(const std::string& method, const std::string& table) {
    auto remote = [](int slot, const char* name, const char* address) {
        return tuneboard::line_prefix("Remote", slot) + tuneboard::pad_right(name, 16) + "   " +
               tuneboard::pad_right(address, 18) + "  0011 (U    B  )\r\n";
    };
    return std::string(unit_text) +
           "TIDAL_ENABLE#0 = Enabled\r\nTIDAL_MCAST_IP#0 = 239.1.1.1\r\n"
           "TWHS_RX_DATA_RATE#0 = 1000\r\nTIDAL_PREAMBLE#0 = 10\r\n"
           "TIDAL_GUARDBAND#0 = 6\r\nTIDAL_MIN_SLOT#0 = 64\r\nTIDAL_TYPE#0 = " +
           method + "\r\n" + remote(0, "north", "10.2.0.1") + remote(1, "south", "10.3.0.1") +
           remote(2, "east", "10.4.0.1") + table;
}

// A line of a method's own table: the remote's name and its two numbers, right-aligned in four columns.
std::string numbers_line(const char* head, int slot, const char* name, const char* gap, int first,
                         int second) {
    auto padded = [](int n) {
        const std::string text = std::to_string(n);
        return std::string(text.size() < 4 ? 4 - text.size() : 0, ' ') + text;
    };
    return tuneboard::line_prefix(head, slot) + tuneboard::pad_right(name, 16) + " " + padded(first) + gap +
           padded(second) + "\r\n";
}

// The method's table for the three remotes, each with its (first, second) numbers as the text keeps them:
// GIR and switch rate for GIR, SCPC rate and switch type for Entry Channel.
std::string table_text(bool gir, const int (&numbers)[3][2]) {
    const char* const names[] = {"north", "south", "east"};
    std::string out;
    for (int r = 0; r < 3; ++r)
        out +=
            gir ? numbers_line("TidalPolicies", r, names[r], "     ", numbers[r][0], numbers[r][1])
                : numbers_line("EntryChnlSwitchRates", r, names[r], "        ", numbers[r][0], numbers[r][1]);
    return out;
}

class several_remotes_console : public editor_console {
protected:
    // The unit offers text instead of the fixture's.
    bool offer(const std::string& text) {
        std::ofstream(m_image, std::ios::binary | std::ios::trunc) << text;
        return m_sim->write_line("offer " + unit + " config-active " + m_image) &&
               sim_line("ok offer") == "ok offer";
    }

    // A Ctrl click on the row of the page's list that reads row in its first column.
    bool add_row(const char* list, const char* row) {
        click_options on_row;
        on_row.item = row;
        on_row.modifiers = "ctrl";
        return probe().click(editor_window + "/1001/" + list, on_row).ok ||
               fail(std::string("the row ") + row);
    }

    // The first columns of the list's selected rows, "|" between them, once they read selected.
    bool selected_rows(const char* list, const std::string& expected) {
        std::string shown;
        return wait_for(
            [&](const widget_tree& t) {
                const widget_node* view = t.find(editor_window + "/1001/" + list);
                shown.clear();
                if (view)
                    for (const auto& r : view->rows)
                        if (r.selected && !r.texts.empty())
                            shown += (shown.empty() ? "" : "|") + r.texts[0];
                return shown == expected;
            },
            std::string(list) + " selecting " + expected);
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

// One method's list page and its dialog for several remotes: the numbers each remote starts with and ends
// with once north and east were changed, a value the dialog refuses under its field, the values typed.
struct several_case {
    const char* name;
    const char* method;
    const char* list_title;
    const char* dialog_title;
    bool gir;
    int before[3][2];
    int after[3][2];
    const char* note; // the dialog's note (1444), if any
    const char* refused_field;
    const char* refused_text;
    const char* refusal;
    const char* first;  // 1441
    const char* second; // 1431
    const char* rows;   // the list's rows after OK, the changed columns of each ("|" between rows)
};

const several_case several_cases[] = {
    {"gir",
     "GIR",
     "GIR Remote List",
     "Modify Multiple GIR Remotes",
     true,
     {{128, 512}, {256, 384}, {64, 0}},
     {{100, 256}, {256, 384}, {100, 256}},
     // 1000 kbit/s less 16 of overhead per remote and south's 256, shared by the two selected remotes.
     "348 Kbps available for each remote",
     "1431",
     "349 Kbps",
     "GIR exceeds available bandwidth.",
     "256 Kbps",
     "100 Kbps",
     "256 Kbps 100 Kbps|384 Kbps 256 Kbps|256 Kbps 100 Kbps"},
    {"entry_channel",
     "Entry Channel",
     "Entry Channel Remote List",
     "Modify Multiple ECM Remotes",
     false,
     {{256, 64}, {512, 100}, {1024, 0}},
     {{2048, 70}, {512, 100}, {2048, 70}},
     nullptr,
     "1431",
     "63",
     "The Switch Type must be equal to 0 or within 64 and 254.",
     "2048 Kbps",
     "70",
     "2.048 Mbps 70|512 Kbps 100|2.048 Mbps 70"},
};

void PrintTo(const several_case& c, std::ostream* out) {
    *out << c.name;
}

class several_remotes : public several_remotes_console, public ::testing::WithParamInterface<several_case> {
protected:
    // The list's rows as "c3 c4" of each.
    std::string changed_columns() {
        std::string out;
        const widget_node* list = probe().last_dump().find(editor_window + "/1001/1206");
        if (list)
            for (const auto& r : list->rows)
                out += (out.empty() ? "" : "|") + (r.texts.size() > 4 ? r.texts[3] + " " + r.texts[4] : "");
        return out;
    }
};

// North and east selected (a click and a Ctrl click): Modify opens the dialog for several remotes, which
// refuses an out-of-range value under its field while open; its values reach both rows and, after OK, both
// remotes' lines of the method's table, south's kept. No to Remove and to Clear keeps the three rows.
TEST_P(several_remotes, reach_every_selected_remote_and_no_keeps_the_rows) {
    const several_case& c = GetParam();
    const std::string offered = remotes_text(c.method, table_text(c.gir, c.before));
    ASSERT_TRUE(offer(offered));
    ASSERT_TRUE(open_node_frame());
    ASSERT_TRUE(configure());
    ASSERT_TRUE(walk({
        {act::open, "", "Tarnwick/TIDAL/Remote List", c.list_title},
        {act::rows, "", "1206", "0|1|2"},
        {act::row, "", "1206", "0"},
    }));
    ASSERT_TRUE(add_row("1206", "2"));
    ASSERT_TRUE(selected_rows("1206", "0|2"));
    std::vector<step> dialog = {
        {act::snap, "", "", "two_remotes_selected"},
        {act::press, "", "1010", ""},
        {act::dialog, "", "", c.dialog_title},
    };
    if (c.note)
        dialog.push_back({act::reads, c.dialog_title, "1444", c.note});
    const std::vector<step> edits = {
        {act::type, c.dialog_title, c.refused_field, c.refused_text},
        {act::press, c.dialog_title, "1", ""},
        {act::popup, c.dialog_title, c.refused_field, c.refusal},
        {act::type, c.dialog_title, "1441", c.first},
        {act::type, c.dialog_title, "1431", c.second},
        {act::snap, c.dialog_title, "", "several_filled"},
        {act::press, c.dialog_title, "1", ""},
        {act::closed, "", "", c.dialog_title},
    };
    dialog.insert(dialog.end(), edits.begin(), edits.end());
    ASSERT_TRUE(walk(dialog));
    ASSERT_TRUE(wait_for([&](const widget_tree&) { return changed_columns() == c.rows; },
                         std::string("the rows reading ") + c.rows))
        << changed_columns();
    ASSERT_TRUE(selected_rows("1206", "0|2")) << "the rows stay selected";
    ASSERT_TRUE(walk({
        {act::snap, "", "", "several_modified"},
        {act::press, "", "1009", ""},
        {act::dialog, "", "", "Confirmation"},
        {act::reads, "Confirmation", "", "Remove 2 remotes?"},
        {act::press, "Confirmation", "7", ""},
        {act::closed, "", "", "Confirmation"},
        {act::press, "", "1012", ""},
        {act::dialog, "", "", "Confirmation"},
        {act::reads, "Confirmation", "", "Remove all remotes?"},
        {act::press, "Confirmation", "7", ""},
        {act::closed, "", "", "Confirmation"},
        {act::rows, "", "1206", "0|1|2"},
    }));
    ASSERT_TRUE(selected_rows("1206", "0|2"));

    const std::string text = ok_and_stored_text();
    ASSERT_FALSE(text.empty());
    const std::string edited = table_text(c.gir, c.after);
    for (std::size_t from = 0; from < edited.size();) {
        const std::size_t end = edited.find("\r\n", from);
        EXPECT_NE(text.find(edited.substr(from, end - from)), std::string::npos)
            << edited.substr(from, end - from) << "\n"
            << text;
        from = end + 2;
    }
    expect_codec_text(text, remotes_text(c.method, edited));
}

INSTANTIATE_TEST_SUITE_P(methods, several_remotes, ::testing::ValuesIn(several_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// The DPC page refuses a target above 15 dB under its field and stores the target, speed-up range and
// address typed; the Hitless page refuses a 64 kbps lock time above 2 seconds, "Defaults" checks the lock
// times and leaves the delays, and an unchecked lock time stores -1.
TEST_F(several_remotes_console, dpc_and_hitless_pages_reach_the_units_text) {
    ASSERT_TRUE(open_node_frame());
    ASSERT_TRUE(configure());
    ASSERT_TRUE(walk({
        {act::open, "", "Tarnwick/DPC", "Dynamic Power Control"},
        {act::reads, "", "1146", "10 dB"},
        {act::absent, "", "1334", ""},
        {act::mark, "", "1153", ""},
        {act::type, "", "1146", "15.1 dB"},
        {act::refused, "", "Tarnwick/Switching/Hitless",
         "The TW_DPC_TARGET_EBN0_ID must be less than or equal to 15.0dB."},
        {act::popup, "", "1146", "The TW_DPC_TARGET_EBN0_ID must be less than or equal to 15.0dB."},
        {act::type, "", "1146", "12.5 dB"},
        {act::type, "", "1160", "2.5 dB"},
        {act::address, "", "1332", "10.9.0.1"},
        {act::snap, "", "", "dpc_typed"},

        {act::open, "", "Tarnwick/Switching/Hitless", "Hitless Switching Calibration"},
        {act::disabled, "", "1539", ""},
        {act::reads, "", "1539", "-1 msec"},
        {act::type, "", "1519", "20 msec"},
        {act::type, "", "1520", "30 msec"},
        {act::press, "", "1543", ""},
        {act::reads, "", "1539", "300 msec"},
        {act::reads, "", "1542", "40 msec"},
        {act::reads, "", "1519", "20 msec"},
        {act::reads, "", "1520", "30 msec"},
        {act::type, "", "1539", "2001 msec"},
        {act::refused, "", "Tarnwick/DPC", "The HITLESS_64k_LOCK must be within -0.001secs and 2.000secs."},
        {act::popup, "", "1539", "The HITLESS_64k_LOCK must be within -0.001secs and 2.000secs."},
        {act::type, "", "1539", "1500 msec"},
        {act::press, "", "1536", ""},
        {act::reads, "", "1540", "-1 msec"},
        {act::disabled, "", "1540", ""},
        {act::snap, "", "", "hitless_typed"},
        {act::open, "", "Tarnwick/DPC", "Dynamic Power Control"},
        {act::reads, "", "1146", "12.5 dB"},
    }));
    const std::string text = ok_and_stored_text();
    ASSERT_FALSE(text.empty());
    expect_codec_text(text, std::string(unit_text) + "TW_DPC_ENABLE_ID#0 = Enabled\r\n"
                                                     "TW_DPC_TARGET_EBN0_ID#0 = 12.5\r\n"
                                                     "TW_DPC_SPEEDUP_EBN0_ID#0 = 2.5\r\n"
                                                     "DPC_IP_ADDR1#0 = 10.9.0.1\r\n"
                                                     "HITLESS_MOD_DELAY#0 = 20\r\n"
                                                     "HITLESS_DEMOD_DELAY#0 = 30\r\n"
                                                     "HITLESS_64k_LOCK#0 = 1500\r\n"
                                                     "HITLESS_128k_LOCK#0 = -1\r\n"
                                                     "HITLESS_256k_LOCK#0 = 80\r\n"
                                                     "HITLESS_512k_LOCK#0 = 40\r\n");
}

} // namespace
