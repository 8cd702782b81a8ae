// Each page's fill and apply, played through the fake backend inside the real window logic: texts typed
// into controls, then either the image bytes stored or the refusal's pop-up text and control.
#include "page_run.h"

#include <tuneboard/qx71.h>
#include <tuneboard/qx71_editor/tree_window.h>

#include <krx/ui/testing/fake_backend.h>
#include <win/commctrl.h>
#include <win/text.h>

#include <gtest/gtest.h>

#include <functional>

namespace tuneboard {
namespace {

using namespace testing;

const std::string tarnwick_on = "TARNWICK_ENABLE#0 = Enabled";
std::string mode(const char* name) {
    return std::string("SYS_WORKING_STREAMLINE_MODE#0 = ") + name;
}

constexpr std::size_t tarnwick_row = 17;

TEST(TuneboardTarnwickPage, AppliesItsFieldsInOrder) {
    const std::vector<std::string> hub = {tarnwick_on, mode("Tarnwick Router-Hub"), "TARNWICK_ROLE#0 = Hub"};
    auto with = [&](std::initializer_list<std::string> more) {
        std::vector<std::string> lines = hub;
        lines.insert(lines.end(), more);
        return lines;
    };
    run_table(
        tarnwick_row,
        {
            {"255 seconds", hub, {{1426, nullptr}, {1427, u"255 sec"}}, "", {{162, 2, "00FF"}}},
            {"256 seconds",
             hub,
             {{1426, nullptr}, {1427, u"256sec"}},
             "1427: The CARRIER_INHIBIT_TIME must be less than or equal to 255secs.",
             {}},
            {"a bare number", hub, {{1426, nullptr}, {1427, u"20"}}, "1427: expected a unit specifier", {}},
            {"network id and node name",
             hub,
             {{1268, u"200"}, {1267, u"node 1"}, {1271, u"239.1.2.3"}},
             "",
             {{124, 1, "C8"}, {100, 7, "6E6F6465203100"}, {4, 4, "EF010203"}}},
            {"network id 256", hub, {{1268, u"256"}}, "1268: integer overflow", {}},
            {"negative network id", hub, {{1268, u"-1"}}, "1268: negative not allowed", {}},
            {"24 characters have no terminator",
             hub,
             {{1267, u"ABCDEFGHIJKLMNOPQRSTUVWX"}},
             "",
             {{100, 24, "4142434445464748494A4B4C4D4E4F505152535455565758"}}},
            {"25 characters: the earlier fields stay stored",
             hub,
             {{1268, u"7"}, {1267, u"ABCDEFGHIJKLMNOPQRSTUVWXY"}, {1271, u"239.9.9.9"}},
             "1267: Text string exceeds maximum field width by 1 character(s).",
             {{124, 1, "07"}, {4, 4, "00000000"}}},
            {"bytes outside ASCII come back unchanged",
             hub,
             {{1267, u"caf\u00E9\u20AC"}},
             "",
             {{100, 6, "636166E98000"}}},
            {"Tarnwick File Streamer",
             with({"TFS_ENABLE#0 = Enabled"}),
             {{1477, nullptr}},
             "",
             {{250, 1, "01"}}},
            {"hub sets Satellite On The Move bit", hub, {{1545, nullptr}}, "", {{278, 1, "01"}}},
        });
}

TEST(TuneboardTarnwickPage, FillAndEnableRuleFollowTheMode) {
    struct row {
        const char* name;
        std::vector<std::string> lines;
        bool inhibit_checked;
        std::string inhibit_text;
        bool inhibit_enabled;
        bool box_enabled;
        bool heart_beat_checked;
        bool heart_beat_enabled;
        bool streamer_enabled;
        bool on_the_move_checked;
        bool on_the_move_enabled;
        std::vector<byte_check> after_apply;
    };
    const row rows[] = {
        {"no carrier inhibit time",
         {tarnwick_on, mode("Tarnwick Router-Hub"), "CARRIER_INHIBIT_TIME#0 = 0",
          "TW_HEARTBEAT_ENABLE#0 = Enabled"},
         false,
         "0sec",
         false,
         true,
         true,
         true,
         false,
         false,
         true,
         {{162, 2, "0000"}, {126, 1, "07"}}},
        {"hub with an inhibit time",
         {tarnwick_on, mode("Tarnwick Router-Hub"), "CARRIER_INHIBIT_TIME#0 = 30"},
         true,
         "30 sec",
         true,
         true,
         false,
         true,
         false,
         false,
         true,
         {{162, 2, "001E"}}},
        {"hub expansion: no inhibit time",
         {tarnwick_on, mode("Tarnwick Router-Hub Exp"), "CARRIER_INHIBIT_TIME#0 = 30"},
         false,
         "0sec",
         false,
         false,
         false,
         true,
         false,
         false,
         false,
         {{162, 2, "0000"}}},
        {"remote: no heart beat",
         {tarnwick_on, mode("Tarnwick Router-Remote"), "TARNWICK_ROLE#0 = Remote",
          "TW_HEARTBEAT_ENABLE#0 = Enabled", "CARRIER_INHIBIT_TIME#0 = 10"},
         true,
         "10 sec",
         true,
         true,
         false,
         false,
         false,
         false,
         false,
         {{126, 1, "06"}}},
    };
    for (const row& r : rows) {
        page_run run(r.lines, tarnwick_row);
        EXPECT_EQ(run.checked(1426), r.inhibit_checked) << r.name;
        EXPECT_EQ(run.text(1427), r.inhibit_text) << r.name;
        EXPECT_EQ(run.enabled(1427), r.inhibit_enabled) << r.name;
        EXPECT_EQ(run.enabled(1426), r.box_enabled) << r.name;
        EXPECT_EQ(run.checked(1490), r.heart_beat_checked) << r.name;
        EXPECT_EQ(run.enabled(1490), r.heart_beat_enabled) << r.name;
        EXPECT_EQ(run.enabled(1477), r.streamer_enabled) << r.name;
        EXPECT_EQ(run.checked(1545), r.on_the_move_checked) << r.name;
        EXPECT_EQ(run.enabled(1545), r.on_the_move_enabled) << r.name;
        EXPECT_EQ(run.apply(), "") << r.name;
        for (const byte_check& b : r.after_apply)
            EXPECT_EQ(run.bytes(b.offset, b.length), b.bytes) << r.name;
    }
}

TEST(TuneboardTarnwickPage, SatelliteOnTheMoveOfARemote) {
    const std::vector<std::string> remote = {tarnwick_on, mode("Tarnwick Router-Remote"),
                                             "TARNWICK_ROLE#0 = Remote"};
    {
        page_run run(remote, tarnwick_row);
        EXPECT_FALSE(run.checked(1545));
        EXPECT_FALSE(run.enabled(1545));
    }
    page_run run(remote, tarnwick_row, [](image& img) { img.set_u32(274, 77); });
    EXPECT_TRUE(run.checked(1545));
    EXPECT_TRUE(run.enabled(1545));
    run.play({{1545, nullptr}});
    EXPECT_EQ(run.apply(), "");
    EXPECT_EQ(run.bytes(274, 4), "00000000");
}

TEST(TuneboardTarnwickPage, WarningIconsFollowTheWarningsPass) {
    struct row {
        const char16_t* multicast;
        const char16_t* inhibit;
        bool multicast_icon;
        bool inhibit_icon;
    };
    const row rows[] = {{u"239.255.255.255", u"5 sec", false, false},
                        {u"240.0.0.1", u"5 sec", true, false},
                        {u"0.0.0.0", u"4 sec", true, true},
                        {u"224.0.0.0", u"1 sec", false, true}};
    for (const row& r : rows) {
        page_run run({tarnwick_on, mode("Tarnwick Router-Remote"), "TARNWICK_ROLE#0 = Remote"}, tarnwick_row);
        run.play({{1271, r.multicast}, {1426, nullptr}, {1427, r.inhibit}});
        ASSERT_EQ(run.apply(), "");
        // Shown at the next fill.
        run.window.switch_to(run.window.node_of(35));
        run.window.switch_to(run.window.node_of(tarnwick_row));
        EXPECT_EQ(run.visible(1550), r.multicast_icon) << run.text(1271);
        EXPECT_EQ(run.visible(1551), r.inhibit_icon) << run.text(1427);
        const bool marked = run.window.tree().at(run.window.node_of(tarnwick_row)).warning;
        EXPECT_EQ(marked, r.multicast_icon || r.inhibit_icon);
        // A click on an icon pops its text up under its field; an empty one does nothing.
        std::size_t before = run.ui.help.size();
        run.ui.click(run.page, 1551);
        if (r.inhibit_icon) {
            ASSERT_EQ(run.ui.help.size(), before + 1);
            EXPECT_EQ(run.ui.help.back().text, u"For remotes, carrier inhibit time should be at least 5.");
            RECT field{};
            GetWindowRect(GetDlgItem(run.page, 1427), &field);
            EXPECT_EQ(run.ui.help.back().popup.pt.x, (field.left + field.right) / 2);
            EXPECT_EQ(run.ui.help.back().popup.pt.y, field.bottom + 4);
        } else {
            EXPECT_EQ(run.ui.help.size(), before);
        }
    }
}

TEST(TuneboardPages, F1ShowsNothing) {
    for (std::size_t row : {4, 5, 12, 13, 14, 15, 16, 17}) {
        page_run run(
            {tarnwick_on, mode("Managed Switch"), "PARAM_MODEL_NUM#0 = 52:1:1:A", "IGMP_ENABLE#0 = Enabled"},
            row == 4 ? 1 : row);
        HELPINFO info{sizeof(HELPINFO), HELPINFO_WINDOW, 0, nullptr, 0, {0, 0}};
        SendMessageW(run.page, WM_HELP, 0, reinterpret_cast<LPARAM>(&info));
        EXPECT_TRUE(run.ui.help.empty()) << row;
    }
}

constexpr std::size_t network_row = 5;

TEST(TuneboardNetworkPage, AppliesItsFieldsInOrder) {
    const std::vector<std::string> base = {"PARAM_MODEL_NUM#0 = 52:1:1:A"};
    std::vector<apply_row> rows;
    struct bits_row {
        const char16_t* text;
        const char* refusal;
    };
    for (bits_row b :
         {bits_row{u"0", ""}, bits_row{u"8", ""}, bits_row{u"30", ""}, bits_row{u"32", ""},
          bits_row{u"7", "1276: The Subnet Bits must be equal to 0 or within 8 and 30 or equal to 32."},
          bits_row{u"31", "1276: The Subnet Bits must be equal to 0 or within 8 and 30 or equal to 32."},
          bits_row{u"33", "1276: The Subnet Bits must be equal to 0 or within 8 and 30 or equal to 32."},
          bits_row{u"256", "1276: integer overflow"}, bits_row{u"x", "1276: integer expected"}})
        rows.push_back({"subnet bits", base, {{1276, b.text}}, b.refusal, {}});
    struct latency_row {
        const char16_t* text;
        const char* refusal;
        const char* stored;
    };
    for (latency_row l :
         {latency_row{u"0.2 sec", "", "00C8"}, latency_row{u"5 sec", "", "1388"},
          latency_row{u"200msec", "", "00C8"},
          latency_row{u"0.199 sec", "1489: The DYNBUF_LATENCY must be within 0.200secs and 5.000secs.",
                      nullptr},
          latency_row{u"5.001 sec", "1489: The DYNBUF_LATENCY must be within 0.200secs and 5.000secs.",
                      nullptr},
          latency_row{u"300", "1489: expected a unit specifier", nullptr}}) {
        apply_row r{"latency", base, {{1489, l.text}}, l.refusal, {}};
        if (l.stored)
            r.stored.push_back({4212, 2, l.stored});
        rows.push_back(r);
    }
    rows.push_back(
        {"MAC digits of either case", base, {{1274, u"0a-1B-2c-3D-4e-5F"}}, "", {{86, 6, "0A1B2C3D4E5F"}}});
    rows.push_back(
        {"MAC with colons", base, {{1274, u"0a:1B:2c:3D:4e:5F"}}, "1274: Invalid MAC address format", {}});
    rows.push_back({"MAC of 16 characters",
                    base,
                    {{1274, u"a-1B-2c-3D-4e-5F"}},
                    "1274: Invalid MAC address format.\nPlease use xx-xx-xx-xx-xx-xx format.",
                    {}});
    rows.push_back({"fields before a refusal stay stored",
                    base,
                    {{1298, nullptr}, {1425, u"10.9.8.7"}, {1275, u"192.168.4.5"}, {1276, u"31"}},
                    "1276: The Subnet Bits must be equal to 0 or within 8 and 30 or equal to 32.",
                    {{158, 4, "0A090807"}, {94, 4, "C0A80405"}, {126, 1, "16"}}});
    rows.push_back({"next hop MAC", base, {{1554, u"01-02-03-04-05-06"}}, "", {{3212, 6, "010203040506"}}});
    rows.push_back({"next hop refused last",
                    base,
                    {{1554, u"01-02-03-04-05"}},
                    "1554: Invalid MAC address format.\nPlease use xx-xx-xx-xx-xx-xx format.",
                    {}});
    run_table(network_row, rows);
}

TEST(TuneboardNetworkPage, FillRules) {
    {
        // No demodulator: the multicast box shows unchecked, and the apply clears the bit.
        page_run run({"PARAM_MODEL_NUM#0 = 52:1:0:A", "GENERIC_DOWNLINK_MCAST#0 = Enabled"}, network_row);
        EXPECT_FALSE(run.checked(1298));
        EXPECT_EQ(run.apply(), "");
        EXPECT_EQ(run.bytes(126, 1), "06");
    }
    {
        // A speed/mode of 7 shows Auto and stores 0.
        page_run run({"PARAM_MODEL_NUM#0 = 52:1:1:A"}, network_row, [](image& img) { img.set_u8(99, 7); });
        EXPECT_EQ(run.ui.selection(run.page, 1282), 0);
        EXPECT_EQ(run.ui.items(run.page, 1282).size(), 5u);
        EXPECT_EQ(run.apply(), "");
        EXPECT_EQ(run.bytes(99, 1), "00");
    }
    struct row {
        std::vector<std::string> lines;
        bool brouter;
        bool compression;
    };
    const row rows[] = {
        {{"PARAM_MODEL_NUM#0 = 52:1:1:A", mode("Managed Switch"), "TX_HDR_COMPRESSION_ENABLE#0 = Enabled"},
         true,
         true},
        {{"PARAM_MODEL_NUM#0 = 40:1:1:A", mode("Managed Switch"), "TX_HDR_COMPRESSION_ENABLE#0 = Enabled"},
         true,
         false},
        {{"PARAM_MODEL_NUM#0 = 52:1:1:A", mode("Router"), "TX_HDR_COMPRESSION_ENABLE#0 = Enabled"},
         false,
         false},
        {{"PARAM_MODEL_NUM#0 = 52:1:1:A", mode("Managed Switch"),
          "TX_HDR_COMPRESSION_ENABLE#0 = Unavailable"},
         false,
         false},
    };
    for (const row& r : rows) {
        page_run run(r.lines, network_row, [](image& img) { img.set_u8(3218, 3); });
        EXPECT_EQ(run.enabled(1553), r.brouter) << r.lines[1];
        EXPECT_EQ(run.enabled(1554), r.brouter) << r.lines[1];
        EXPECT_EQ(run.enabled(1556), r.compression) << r.lines[1];
        // Disabled controls are still written back unchanged.
        EXPECT_EQ(run.apply(), "");
        EXPECT_EQ(run.bytes(3218, 1), "03");
    }
}

TEST(TuneboardManagedSwitchPage, LearningShownOnlyForFullFeatures) {
    struct row {
        const char* model;
        bool shown;
    };
    for (row r : {row{"PARAM_MODEL_NUM#0 = 52:1:1:A", true}, row{"PARAM_MODEL_NUM#0 = 55:1:1:A", false}}) {
        page_run run({r.model, mode("Managed Switch"), "MANAGED_SWITCH_MAC_LEARNING#0 = Enabled"}, 15);
        EXPECT_EQ(run.visible(1511), r.shown) << r.model;
        run.play({{1289, nullptr}, {1510, u"10.0.0.254"}});
        EXPECT_EQ(run.apply(), "");
        EXPECT_EQ(run.bytes(8, 1), "01");
        EXPECT_EQ(run.bytes(279, 1), "01");
        EXPECT_EQ(run.bytes(256, 4), "0A0000FE");
    }
}

TEST(TuneboardIgmpPages, ServerAndClientApplies) {
    const std::vector<std::string> base = {"PARAM_MODEL_NUM#0 = 52:1:1:A", "IGMP_ENABLE#0 = Enabled"};
    run_table(13, {
                      {"600 and 598",
                       base,
                       {{1347, u"600 sec"}, {1348, u"598 sec"}, {1349, u"30"}},
                       "",
                       {{4234, 2, "0258"}, {4236, 2, "0256"}, {4232, 1, "1E"}}},
                      {"10 and 9: both stored",
                       base,
                       {{1347, u"10 sec"}, {1348, u"9 sec"}, {1349, u"1"}},
                       "1348: Response Time must be two seconds less than Query Period",
                       {{4234, 2, "000A"}, {4236, 2, "0009"}}},
                      {"601 before the response time",
                       base,
                       {{1347, u"601 sec"}, {1348, u"junk"}},
                       "1347: The IGMP_QRYP must be within 1secs and 600secs.",
                       {}},
                      {"0 seconds",
                       base,
                       {{1347, u"0 sec"}},
                       "1347: The IGMP_QRYP must be within 1secs and 600secs.",
                       {}},
                      {"599 response",
                       base,
                       {{1347, u"600 sec"}, {1348, u"599 sec"}},
                       "1348: The IGMP_MXRT must be within 1secs and 598secs.",
                       {}},
                      {"missed 0",
                       base,
                       {{1347, u"600 sec"}, {1348, u"10 sec"}, {1349, u"0"}},
                       "1349: The IGMP_MRP must be within 1 and 30.",
                       {}},
                      {"missed 31",
                       base,
                       {{1347, u"600 sec"}, {1348, u"10 sec"}, {1349, u"31"}},
                       "1349: The IGMP_MRP must be within 1 and 30.",
                       {}},
                  });
    run_table(
        14,
        {
            {"0 s", base, {{1354, u"0 sec"}}, "", {{4238, 2, "0000"}}},
            {"25 s", base, {{1354, u"25 sec"}}, "", {{4238, 2, "0019"}}},
            {"26 s", base, {{1354, u"26 sec"}}, "1354: The IGMP_URI must be within 0secs and 25secs.", {}},
            {"V2 sets bit 1 and checks router alert",
             base,
             {{1352, nullptr}, {1350, nullptr}},
             "",
             {{4233, 1, "07"}}},
        });
    run_table(12, {
                      {"disable", base, {{1346, nullptr}}, "", {{228, 1, "01"}}},
                      {"keep enabled", base, {}, "", {{228, 1, "02"}}},
                  });
}

TEST(TuneboardIgmpPages, ClientVersionRule) {
    // V2, router alert clear, an unrelated bit set.
    page_run run({"PARAM_MODEL_NUM#0 = 52:1:1:A", "IGMP_ENABLE#0 = Enabled"}, 14,
                 [](image& img) { img.set_u8(4233, 0x02 | 0x08); });
    EXPECT_TRUE(run.checked(1352));
    EXPECT_FALSE(run.checked(1351));
    EXPECT_FALSE(run.enabled(1353));
    EXPECT_FALSE(run.checked(1353));
    run.play({{1352, nullptr}});
    EXPECT_TRUE(run.checked(1353));
    EXPECT_EQ(run.apply(), "");
    EXPECT_EQ(run.bytes(4233, 1), "0E");
    run.play({{1351, nullptr}});
    EXPECT_TRUE(run.enabled(1353));
    // Neither version selected.
    run.ui.click(run.page, 1351);
    CheckDlgButton(run.page, 1351, BST_UNCHECKED);
    EXPECT_EQ(run.apply(), "1352: You must select one of the options.");
}

TEST(TuneboardWorkingModePages, ClicksStoreTheModeAndMoveTheTree) {
    {
        page_run run(
            {"PARAM_MODEL_NUM#0 = 52:1:1:A", "TARNWICK_ENABLE#0 = Unavailable", mode("Managed Switch")}, 3);
        EXPECT_TRUE(run.window.tree().at(run.window.node_of(15)).in_tree);
        run.play({{1083, nullptr}});
        EXPECT_EQ(run.bytes(3219, 1), "03");
        EXPECT_FALSE(run.window.tree().at(run.window.node_of(15)).in_tree);
        EXPECT_FALSE(run.window.tree().at(run.window.node_of(16)).in_tree);
        EXPECT_EQ(run.apply(), "");
    }
    struct row {
        std::size_t variant;
        const char* model;
        const char* tarnwick;
        std::string stored;
        std::vector<int> checked;
        int click;
        const char* after;
    };
    const row rows[] = {
        {4,
         "PARAM_MODEL_NUM#0 = 40:1:1:A",
         "TARNWICK_ENABLE#0 = Unavailable",
         "Router-Hub",
         {1082},
         1082,
         "01"},
        {4, "PARAM_MODEL_NUM#0 = 40:1:1:A", "TARNWICK_ENABLE#0 = Unavailable", "Router", {1082}, 1081, "00"},
        {1, "PARAM_MODEL_NUM#0 = 52:1:1:A", "TARNWICK_ENABLE#0 = Enabled", "Router", {}, 1088, "08"},
        {1,
         "PARAM_MODEL_NUM#0 = 52:1:1:A",
         "TARNWICK_ENABLE#0 = Enabled",
         "Tarnwick Router-Hub",
         {1085},
         1085,
         "05"},
        {2,
         "PARAM_MODEL_NUM#0 = 40:1:1:A",
         "TARNWICK_ENABLE#0 = Enabled",
         "Tarnwick Router-Hub Exp",
         {1086},
         1082,
         "02"},
    };
    for (const row& r : rows) {
        page_run run({r.model, r.tarnwick, mode(r.stored.c_str())}, r.variant);
        for (int id = 1081; id <= 1088; ++id) {
            const bool expected = std::find(r.checked.begin(), r.checked.end(), id) != r.checked.end();
            if (GetDlgItem(run.page, id)) {
                EXPECT_EQ(run.checked(id), expected) << r.stored << " " << id;
            }
        }
        run.play({{r.click, nullptr}});
        EXPECT_EQ(run.bytes(3219, 1), r.after) << r.stored;
    }
}

// The VLAN page's rows as "ident/priority/tag/name".
std::vector<std::string> vlan_rows(page_run& run) {
    std::vector<std::string> out;
    for (const auto& cells : run.ui.rows(run.page, 1007)) {
        std::string row;
        for (const auto& cell : cells)
            row += (row.empty() ? "" : "/") + krx::platform::to_ansi(cell);
        out.push_back(row);
    }
    return out;
}

constexpr std::size_t vlan_row = 16;

// A VLAN row of the configuration text: identifier, name, tag type, priority in their columns.
std::string vlan_line(int slot, int id, const char* name, const char* tag, const char* priority) {
    return "VLAN#" + std::to_string(slot) + " = " + pad_left(std::to_string(id), 4) + " " +
           pad_right(name, 20) + " " + pad_right(tag, 10) + " " + pad_left(priority, 8);
}

const std::vector<std::string> vlans = {
    mode("Managed Switch"),
    vlan_line(0, 1, "lan", "native", "3"),
    vlan_line(1, 2, "mgmt", "management", "N/A"),
    vlan_line(2, 10, "ten", "tagged", "N/A"),
    vlan_line(3, 20, "twenty", "untagged", "N/A"),
};

TEST(TuneboardVlanPage, RowsFromTheImageAndTheirButtons) {
    page_run run(vlans, vlan_row);
    EXPECT_EQ(run.ui.columns(run.page, 1007),
              (std::vector<std::u16string>{u"Ident", u"Priority", u"Tag", u"Name"}));
    EXPECT_EQ(run.text(1011), "&Add...");
    ASSERT_EQ(vlan_rows(run).size(), 4u) << "the VLAN rows of the text did not read";
    EXPECT_TRUE(run.enabled(1011));
    EXPECT_FALSE(run.enabled(1010));
    EXPECT_FALSE(run.enabled(1009));
    EXPECT_TRUE(run.enabled(1012));
    run.ui.choose(run.page, 1007, 1);
    EXPECT_TRUE(run.enabled(1010));
    EXPECT_FALSE(run.enabled(1009));
    run.ui.choose(run.page, 1007, 2);
    EXPECT_TRUE(run.enabled(1009));
    // Columns fitted to the longest text or the header, two characters more (8 pixels each here).
    auto width = [&](int column) {
        return SendDlgItemMessageW(run.page, 1007, LVM_GETCOLUMNWIDTH, static_cast<WPARAM>(column), 0);
    };
    EXPECT_EQ(width(0), (5 + 2) * 8);  // "Ident"
    EXPECT_EQ(width(1), (8 + 2) * 8);  // "Priority"
    EXPECT_EQ(width(2), (10 + 2) * 8); // "management"
    EXPECT_EQ(width(3), (6 + 2) * 8);  // "twenty"
}

TEST(TuneboardVlanPage, AddModifyAndTheirDialogs) {
    page_run run(vlans, vlan_row);
    ASSERT_EQ(vlan_rows(run), (std::vector<std::string>{"1/3/native/lan", "2/N/A/management/mgmt",
                                                        "10/N/A/tagged/ten", "20/N/A/untagged/twenty"}));
    struct row {
        const char* name;
        int select; // -1: Add
        std::vector<act> acts;
        std::string refusal; // the dialog's refusal "<control>: <text>", "" when it ends with OK
        std::vector<std::string> rows_after;
    };
    const row rows[] = {
        {"add a tagged entry",
         -1,
         {{1525, u"30"}, {1526, u"thirty"}, {1527, nullptr}},
         "",
         {"1/3/native/lan", "2/N/A/management/mgmt", "10/N/A/tagged/ten", "20/N/A/untagged/twenty",
          "30/N/A/tagged/thirty"}},
        {"blanks become underscores",
         -1,
         {{1525, u"31"}, {1526, u"a b c"}},
         "",
         {"1/3/native/lan", "2/N/A/management/mgmt", "10/N/A/tagged/ten", "20/N/A/untagged/twenty",
          "31/N/A/untagged/a_b_c"}},
        {"an identifier of a later row replaces it",
         -1,
         {{1525, u"10"}, {1526, u"new"}},
         "",
         {"1/3/native/lan", "2/N/A/management/mgmt", "20/N/A/untagged/twenty", "10/N/A/untagged/new"}},
        {"an identifier of the first rows keeps them",
         -1,
         {{1525, u"1"}, {1526, u"again"}},
         "",
         {"1/3/native/lan", "2/N/A/management/mgmt", "10/N/A/tagged/ten", "20/N/A/untagged/twenty",
          "1/N/A/untagged/again"}},
        {"identifier 0",
         -1,
         {{1525, u"0"}, {1526, u"x"}},
         "1525: The Identifier must be within 1 and 4094.",
         {}},
        {"identifier 4095",
         -1,
         {{1525, u"4095"}, {1526, u"x"}},
         "1525: The Identifier must be within 1 and 4094.",
         {}},
        {"identifier 65536", -1, {{1525, u"65536"}}, "1525: integer overflow", {}},
        {"an empty name", -1, {{1525, u"5"}}, "1526: Name cannot be empty.", {}},
        {"a name of 21 characters",
         -1,
         {{1525, u"5"}, {1526, u"abcdefghijklmnopqrstu"}},
         "1526: Text string exceeds maximum field width by 1 character(s).",
         {}},
        {"untagging a tagged row",
         2,
         {{1527, nullptr}},
         "",
         {"1/3/native/lan", "2/N/A/management/mgmt", "10/N/A/untagged/ten", "20/N/A/untagged/twenty"}},
        {"a native row's priority",
         0,
         {},
         "",
         {"1/3/native/lan", "2/N/A/management/mgmt", "10/N/A/tagged/ten", "20/N/A/untagged/twenty"}},
        {"a management row without a priority keeps it",
         1,
         {{1526, u"admin"}},
         "",
         {"1/3/native/lan", "2/N/A/management/admin", "10/N/A/tagged/ten", "20/N/A/untagged/twenty"}},
    };
    for (const row& r : rows) {
        page_run fresh(vlans, vlan_row);
        std::string refusal;
        std::vector<std::u16string> shown;
        fresh.ui.on_modal = [&](HWND dialog) {
            shown.push_back(fresh.ui.text(dialog));
            // The variant's controls.
            if (r.select == 2) {
                EXPECT_EQ(fresh.ui.check(dialog, 1527), static_cast<UINT>(BST_CHECKED));
                EXPECT_FALSE(fresh.ui.visible(GetDlgItem(dialog, 1530)));
            }
            if (r.select == 0) {
                EXPECT_FALSE(fresh.ui.visible(GetDlgItem(dialog, 1527)));
                EXPECT_EQ(fresh.ui.selection(dialog, 1530), 2);
                fresh.ui.choose(dialog, 1530, 2);
            }
            if (r.select == 1) {
                EXPECT_EQ(fresh.ui.selection(dialog, 1530), -1);
            }
            if (r.select == -1) {
                EXPECT_EQ(fresh.ui.text(dialog, 1525), u"");
                EXPECT_FALSE(fresh.ui.visible(GetDlgItem(dialog, 1530)));
            }
            for (const act& a : r.acts) {
                if (a.text)
                    fresh.ui.type(dialog, a.id, a.text);
                else
                    fresh.ui.click(dialog, a.id);
            }
            std::size_t before = fresh.ui.help.size();
            fresh.ui.click(dialog, IDOK);
            if (fresh.ui.help.size() > before) {
                refusal = std::to_string(GetDlgCtrlID(fresh.ui.focus())) + ": " +
                          krx::platform::to_ansi(fresh.ui.help.back().text);
                fresh.ui.click(dialog, IDCANCEL);
            }
        };
        const std::vector<std::string> before = vlan_rows(fresh);
        if (r.select >= 0)
            fresh.ui.choose(fresh.page, 1007, r.select);
        fresh.ui.click(fresh.page, r.select >= 0 ? 1010 : 1011);
        EXPECT_EQ(shown, (std::vector<std::u16string>{u"VLAN Entry"})) << r.name;
        EXPECT_EQ(refusal, r.refusal) << r.name;
        EXPECT_EQ(vlan_rows(fresh), r.refusal.empty() ? r.rows_after : before) << r.name;
    }
}

TEST(TuneboardVlanPage, RemoveClearMoveSortAndApply) {
    page_run run(vlans, vlan_row);
    // Moves: the third row cannot go up, the last cannot go down.
    run.ui.choose(run.page, 1007, 2);
    run.ui.click(run.page, 1116);
    EXPECT_EQ(vlan_rows(run)[2], "10/N/A/tagged/ten");
    run.ui.click(run.page, 1117);
    EXPECT_EQ(vlan_rows(run)[3], "10/N/A/tagged/ten");
    EXPECT_EQ(run.ui.rows(run.page, 1007).size(), 4u);
    run.ui.click(run.page, 1117);
    EXPECT_EQ(vlan_rows(run)[3], "10/N/A/tagged/ten");
    // The first two rows never move.
    run.ui.choose(run.page, 1007, 1);
    run.ui.click(run.page, 1117);
    EXPECT_EQ(vlan_rows(run)[1], "2/N/A/management/mgmt");

    // Sorting: the fill leaves the sort on Ident ascending, so a click on Ident turns it descending, a
    // click on another column sorts that one ascending.
    auto column_click = [&](int column) {
        NMLISTVIEW click{};
        click.hdr = NMHDR{GetDlgItem(run.page, 1007), 1007, LVN_COLUMNCLICK};
        click.iItem = -1;
        click.iSubItem = column;
        SendMessageW(run.page, WM_NOTIFY, 1007, reinterpret_cast<LPARAM>(&click));
    };
    column_click(3);
    EXPECT_EQ(vlan_rows(run), (std::vector<std::string>{"1/3/native/lan", "2/N/A/management/mgmt",
                                                        "10/N/A/tagged/ten", "20/N/A/untagged/twenty"}));
    column_click(0);
    column_click(0);
    EXPECT_EQ(vlan_rows(run), (std::vector<std::string>{"20/N/A/untagged/twenty", "10/N/A/tagged/ten",
                                                        "2/N/A/management/mgmt", "1/3/native/lan"}));
    // The apply sorts by tag type and writes the rows in that order.
    EXPECT_EQ(run.apply(), "");
    EXPECT_EQ(vlan_rows(run), (std::vector<std::string>{"1/3/native/lan", "2/N/A/management/mgmt",
                                                        "10/N/A/tagged/ten", "20/N/A/untagged/twenty"}));
    EXPECT_EQ(run.bytes(12540, 24), "00016C616E0000000000000000000000000000000000"
                                    "0003");
    EXPECT_EQ(run.bytes(12540 + 3 * 24, 2), "0014");
    EXPECT_EQ(run.bytes(12540 + 4 * 24, 24), std::string(48, '0'));

    // Remove the third row; Clear keeps the first two, after a Yes.
    run.ui.choose(run.page, 1007, 2);
    run.ui.click(run.page, 1009);
    EXPECT_EQ(vlan_rows(run).size(), 3u);
    run.ui.box_answers.push_back(IDNO);
    run.ui.click(run.page, 1012);
    EXPECT_EQ(vlan_rows(run).size(), 3u);
    run.ui.box_answers.push_back(IDYES);
    run.ui.click(run.page, 1012);
    EXPECT_EQ(vlan_rows(run).size(), 2u);
    EXPECT_EQ(run.ui.boxes.back().text, u"Are you sure you want to delete all entries?");
    EXPECT_EQ(run.ui.boxes.back().caption, u"Confirmation");
    EXPECT_FALSE(run.enabled(1012));
}

TEST(TuneboardVlanPage, AFullTableDisablesAdd) {
    std::vector<std::string> lines = {mode("Managed Switch")};
    for (int i = 0; i < 32; ++i)
        lines.push_back(
            vlan_line(i, 100 + i, ("v" + std::to_string(i)).c_str(), i == 0 ? "native" : "tagged", "N/A"));
    page_run run(lines, vlan_row);
    EXPECT_EQ(vlan_rows(run).size(), 32u);
    EXPECT_FALSE(run.enabled(1011));
    run.ui.choose(run.page, 1007, 5);
    run.ui.click(run.page, 1009);
    EXPECT_TRUE(run.enabled(1011));
    answer_entry(run, {{1525, u"4000"}, {1526, u"fresh"}});
    run.ui.click(run.page, 1011);
    EXPECT_EQ(vlan_rows(run).size(), 32u);
    EXPECT_EQ(vlan_rows(run).back(), "4000/N/A/untagged/fresh");
    EXPECT_EQ(run.apply(), "");
    EXPECT_EQ(run.bytes(12540 + 31 * 24, 2), "0FA0");
}

} // namespace
} // namespace tuneboard
