// The TIDAL hub, remote, expansion and remote removal pages through the fake backend, and the TIDAL rules
// of the warnings pass.
#include "page_run.h"

namespace tuneboard {
namespace {

using namespace testing;

// Exercises the pages over one block of the image that starts at 4328, and the warnings derived
// from it. A page is opened on an image made from parameter lines, changed through its controls
// and applied, after which the bytes or the refusal are compared. The method chosen on the hub
// page steers much of the rest: which fields are enabled and stored, which list page is visible
// and which slot warnings can occur. Warnings never block an apply; they are computed from the
// stored image, so an edit has to be applied before its icon can change.
constexpr std::size_t hub_row = 18, remote_row = 19, expansion_row = 20, removal_row = 24;
const std::vector<std::string> hub = {"PARAM_MODEL_NUM#0 = 52:1:1:QX410L", "TARNWICK_ENABLE#0 = Enabled",
                                      "SYS_WORKING_STREAMLINE_MODE#0 = Tarnwick Router-Hub",
                                      "TARNWICK_ROLE#0 = Hub"};
// Works on a copy, so the shared base list stays the same for the tests that follow.
std::vector<std::string> hub_with(std::initializer_list<std::string> more) {
    std::vector<std::string> lines = hub;
    lines.insert(lines.end(), more);
    return lines;
}

// The 14 bytes from 4328 hold the method and cycles as single bytes, then 16-bit group, statistics
// window, guard band, preamble, slot and minimum slot. The factory image thus reads Fixed, 5
// cycles, group 1, 10 seconds, 50, 300, 150 and 50 ms. Fields that the method disables are skipped
// altogether: under Fixed a minimum slot of 1001 msec is neither refused nor stored. The same
// holds for the slot under GIR and the preamble with fast acquisition.
TEST(TuneboardTidalHubPage, AppliesItsFields) {
    // Seven cycles differ from the factory 5 and from the 3 typed below, so the expected 07 can
    // only be the value kept from the parameters.
    const auto dynamic_cycle = hub_with({"TIDAL_TYPE#0 = Dynamic Cycle", "TIDAL_CYCLES_PER_MAP#0 = 7"});
    // The "every field" row uses Dynamic Slot because that method has slot, minimum slot and
    // cycles all enabled. Its 0.2 SEC becomes 200 ms, 00C8, and times are accepted in seconds or
    // milliseconds with or without a space. Refusals keep what was written earlier: group 9 is
    // stored although the preamble of 301 msec is turned down.
    run_table(
        hub_row,
        {
            {"the factory image", hub, {}, "", {{4328, 14, "00050001000A0032012C00960032"}}},
            {"every field",
             hub_with({"TIDAL_TYPE#0 = Dynamic Slot"}),
             {{1302, nullptr},
              {1283, u"600"},
              {1192, u"0.2 SEC"},
              {1193, u"25 ms"},
              {1249, u"20 cycles"},
              {1189, u"30msec"},
              {1191, u"60 seconds"},
              {1194, u"3 msec"},
              {1041, u"239.1.2.3"},
              {1475, u"10.0.0.9"}},
             "",
             {{230, 1, "01"}, {4328, 14, "01140258003C0019001E00C80003"}, {4346, 8, "EF0102030A000009"}}},
            {"group 0", hub, {{1283, u"0"}}, "1283: The TIDAL_GROUP_ID must be within 1 and 600.", {}},
            {"group 601", hub, {{1283, u"601"}}, "1283: The TIDAL_GROUP_ID must be within 1 and 600.", {}},
            {"a slot without its unit", hub, {{1192, u"100"}}, "1192: expected a unit specifier", {}},
            {"a slot of 100 msec", hub, {{1192, u"100 msec"}}, "", {{4338, 2, "0064"}}},
            {"a slot of 0.1 sec", hub, {{1192, u"0.1 sec"}}, "", {{4338, 2, "0064"}}},
            {"a slot of 2 msec",
             hub,
             {{1192, u"2 msec"}},
             "1192: The TIDAL_SLOT must be within 0.003secs and 1.000secs.",
             {}},
            {"guard band 251 msec",
             hub,
             {{1193, u"251 msec"}},
             "1193: The TIDAL_GUARDBAND must be within 0secs and 0.250secs.",
             {}},
            {"21 cycles",
             hub,
             {{1249, u"21 cycles"}},
             "1249: The TIDAL_CYCLES_PER_MAP must be within 2 and 20.",
             {}},
            {"preamble 301 msec, the group stored before",
             hub,
             {{1283, u"9"}, {1189, u"301 msec"}},
             "1189: The TIDAL_PREAMBLE must be within 0secs and 0.300secs.",
             {{4330, 2, "0009"}}},
            {"statistics 61 sec",
             hub,
             {{1191, u"61 sec"}},
             "1191: The TIDAL_STATS_ACC_WINDOW must be within 1secs and 60secs.",
             {}},
            {"statistics of 1.9 sec store whole seconds", hub, {{1191, u"1.9 sec"}}, "", {{4332, 2, "0001"}}},
            {"minimum slot 1001 msec (Dynamic Slot)",
             hub_with({"TIDAL_TYPE#0 = Dynamic Slot"}),
             {{1194, u"1001 msec"}},
             "1194: The TIDAL_MIN_SLOT must be within 0.003secs and 1.000secs.",
             {}},
            {"Fixed keeps the minimum slot", hub, {{1194, u"1001 msec"}}, "", {{4340, 2, "0032"}}},
            {"Dynamic Cycle keeps the cycles", dynamic_cycle, {{1249, u"3 cycles"}}, "", {{4329, 1, "07"}}},
            {"GIR keeps the slot",
             hub_with({"TIDAL_TYPE#0 = GIR"}),
             {{1192, u"9 sec"}},
             "",
             {{4338, 2, "0096"}}},
            {"fast acquisition keeps the preamble",
             hub_with({"TIDAL_ENABLE#0 = Enabled", "TIDAL_BFAT_ENABLE#0 = Enabled"}),
             {{1189, u"9 sec"}},
             "",
             {{4336, 2, "012C"}, {4354, 1, "01"}}},
            {"no check on the addresses",
             hub,
             {{1041, u"1.2.3.4"}, {1475, u"224.0.0.1"}},
             "",
             {{4346, 8, "01020304E0000001"}}},
        });
}

// Only one of the three list pages is visible at a time: 23 for GIR, 22 for Entry Channel and 21
// for the other methods. Where cycles do not apply the field reads 1 cycle, but that is display
// only, as the stored count survives an apply.
TEST(TuneboardTidalHubPage, TheMethodSetsLabelsFieldsAndTheListPage) {
    struct row {
        int item;
        const char* label;
        bool slot, min_slot, cycles;
        const char* cycles_text;
        std::size_t list_row;
    };
    const row rows[] = {
        {0, "Slot Length:", true, false, true, "5 cycles", 21},
        {1, "Slot Nominal:", true, true, true, "5 cycles", 21},
        {2, "Slot Maximum:", true, true, false, "1 cycle", 21},
        {3, "Slot Length:", false, true, false, "1 cycle", 23},
        {4, "Slot Maximum:", true, true, true, "5 cycles", 22},
    };
    for (const row& r : rows) {
        // A new page for each method keeps the rows independent, since an earlier choice may
        // already have changed texts and the visibility of the list pages.
        page_run run(hub, hub_row);
        run.ui.choose(run.page, 1472, r.item);
        EXPECT_EQ(run.text(1199), r.label) << r.item;
        EXPECT_EQ(run.enabled(1192), r.slot) << r.item;
        EXPECT_EQ(run.enabled(1199), r.slot) << r.item;
        EXPECT_EQ(run.enabled(1194), r.min_slot) << r.item;
        EXPECT_EQ(run.enabled(1433), r.min_slot) << r.item;
        EXPECT_EQ(run.enabled(1249), r.cycles) << r.item;
        EXPECT_EQ(run.text(1249), r.cycles_text) << r.item;
        for (std::size_t list : {21, 22, 23})
            EXPECT_EQ(run.window.tree().at(run.window.node_of(list)).visible, list == r.list_row) << r.item;
        EXPECT_EQ(run.apply(), "");
        // The list position is the stored method here, with no offset: Entry Channel is item 4 and
        // stores 04.
        EXPECT_EQ(run.bytes(4328, 1), "0" + std::to_string(r.item));
    }
    // A stored method outside 1 to 4 shows "Fixed"; apply stores 0.
    page_run odd(hub, hub_row, [](image& img) { img.set_u8(4328, 7); });
    EXPECT_EQ(odd.ui.selection(odd.page, 1472), 0);
    EXPECT_EQ(
        odd.ui.items(odd.page, 1472),
        (std::vector<std::u16string>{u"Fixed", u"Dynamic Slot", u"Dynamic Cycle", u"GIR", u"Entry Channel"}));
    EXPECT_EQ(odd.apply(), "");
    EXPECT_EQ(odd.bytes(4328, 1), "00");
}

// The order of the steps matters, because one control change both updates boxes and decides on
// visibility. Checking 1479 hides and disables the preamble. Turning TIDAL off unchecks 1479, yet
// the preamble reappears only with the following change.
TEST(TuneboardTidalHubPage, FastAcquisitionAndTheEnableBox) {
    page_run run(hub_with({"TIDAL_ENABLE#0 = Enabled"}), hub_row);
    EXPECT_TRUE(run.enabled(1479));
    EXPECT_TRUE(run.visible(1189));
    run.ui.click(run.page, 1479);
    EXPECT_FALSE(run.visible(1189));
    EXPECT_FALSE(run.visible(1435));
    EXPECT_FALSE(run.enabled(1189));
    run.ui.click(run.page, 1302); // TIDAL off: fast acquisition unchecked and disabled
    EXPECT_FALSE(run.checked(1479));
    EXPECT_FALSE(run.enabled(1479));
    // The preamble stays hidden until the next change, as F was read before the box was unchecked.
    EXPECT_FALSE(run.visible(1189));
    // Any control change would do; choosing another method simply makes the page work out its
    // visibility again, now with 1479 unchecked.
    run.ui.choose(run.page, 1472, 1);
    EXPECT_TRUE(run.visible(1189));
    EXPECT_EQ(run.apply(), "");
    EXPECT_EQ(run.bytes(230, 1), "00");
    EXPECT_EQ(run.bytes(4354, 1), "00");
}

// The recommended minimum depends on the receive rate: 100 msec at 128 Kbps and 2 msec at 4920
// Kbps. A value equal to the limit passes, and a rate of 0 or above 4,920,000 bit/s gives no limit
// at all. The minimum slot is judged under Dynamic Slot, Dynamic Cycle and Entry Channel, first
// against the slot and then against the limit: 300 over 200 is too large, 60 under 100 too small.
TEST(TuneboardTidalWarnings, SlotRules) {
    struct row {
        const char* name;
        std::vector<std::string> lines;
        std::string slot;
        std::string min_slot;
    };
    const std::string rate_128k = "TWHS_RX_DATA_RATE#0 = 128";
    const row rows[] = {
        {"128 kbit/s, slot 50 msec",
         {rate_128k, "TIDAL_SLOT#0 = 50"},
         "Slot size less than recommended low limit of 100 msec at 128 Kbps.",
         ""},
        {"128 kbit/s, slot 100 msec", {rate_128k, "TIDAL_SLOT#0 = 100"}, "", ""},
        {"rate 0", {"TIDAL_SLOT#0 = 3"}, "", ""},
        {"above 4,920,000 bit/s", {"TWHS_RX_DATA_RATE#0 = 4921", "TIDAL_SLOT#0 = 3"}, "", ""},
        {"4,920,000 bit/s: 2 msec", {"TWHS_RX_DATA_RATE#0 = 4920", "TIDAL_SLOT#0 = 3"}, "", ""},
        {"GIR never warns",
         {rate_128k, "TIDAL_TYPE#0 = GIR", "TIDAL_SLOT#0 = 50", "TIDAL_MIN_SLOT#0 = 10"},
         "",
         ""},
        {"Dynamic Slot, minimum above nominal",
         {rate_128k, "TIDAL_TYPE#0 = Dynamic Slot", "TIDAL_SLOT#0 = 200", "TIDAL_MIN_SLOT#0 = 300"},
         "",
         "Minimum slot size greater than nominal."},
        {"Dynamic Cycle, minimum above maximum",
         {rate_128k, "TIDAL_TYPE#0 = Dynamic Cycle", "TIDAL_SLOT#0 = 200", "TIDAL_MIN_SLOT#0 = 300"},
         "",
         "Minimum slot size greater than maximum."},
        {"Entry Channel, minimum below the limit, no full stop",
         {rate_128k, "TIDAL_TYPE#0 = Entry Channel", "TIDAL_SLOT#0 = 200", "TIDAL_MIN_SLOT#0 = 60"},
         "",
         "Minimum slot size less than recommended low limit of 100 msec at 128 Kbps"},
        {"Fixed has no minimum slot warning",
         {rate_128k, "TIDAL_SLOT#0 = 200", "TIDAL_MIN_SLOT#0 = 3"},
         "",
         ""},
    };
    for (const row& r : rows) {
        const auto w = qx71_editor::compute_warnings(page_image(r.lines).working());
        EXPECT_EQ(w.tidal_hub[0], r.slot) << r.name;
        EXPECT_EQ(w.tidal_hub[1], r.min_slot) << r.name;
    }
    // A method outside 0 to 4 keeps the text it had.
    configuration odd = page_image({rate_128k, "TIDAL_MIN_SLOT#0 = 3"});
    // At 128 Kbps a minimum slot of 3 msec would be under the limit for the methods that check it.
    // Method 9 has no rule, so the text passed in comes back unchanged and is not cleared.
    odd.working().set_u8(4328, 9);
    EXPECT_EQ(qx71_editor::compute_warnings(odd.working(), "kept").tidal_hub[1], "kept");
}

// The burst map address has to be multicast and must not appear in the routing table, while the
// DPC address has to be unicast. The first text is reported for the hub and the remote alike, so
// both are compared with the same column.
TEST(TuneboardTidalWarnings, AddressRules) {
    struct row {
        const char* name;
        std::vector<std::string> lines;
        std::string burst_map;
        std::string dpc;
    };
    const row rows[] = {
        {"the factory addresses", {}, "Not a valid multicast address.", ""},
        {"multicast burst map, unicast DPC",
         {"TIDAL_MCAST_IP#0 = 239.0.0.1", "DPC_OUT_IP#0 = 10.0.0.1"},
         "",
         ""},
        {"a multicast DPC address",
         {"TIDAL_MCAST_IP#0 = 224.0.0.1", "DPC_OUT_IP#0 = 239.0.0.1"},
         "",
         "Not a valid unicast address."},
        {"a routed burst map",
         {"TIDAL_MCAST_IP#0 = 239.2.2.2"},
         "Burst map address conflicts with an address in routing table.",
         ""},
    };
    for (const row& r : rows) {
        configuration config = page_image(r.lines);
        if (std::string(r.name) == "a routed burst map") {
            config.working().set_text(15868, 13, "r");
            config.working().set_address(15868 + 14, {239, 2, 2, 2});
        }
        const auto w = qx71_editor::compute_warnings(config.working());
        EXPECT_EQ(w.tidal_hub[2], r.burst_map) << r.name;
        EXPECT_EQ(w.tidal_remote, r.burst_map) << r.name;
        EXPECT_EQ(w.tidal_hub[3], r.dpc) << r.name;
    }
}

// The page opens without icons because the factory slot of 150 msec is above the 100 msec limit at
// 128 Kbps and the burst map is multicast. Both are then made bad in one apply. Icons 1547 and
// 1550 belong to the slot and the burst map, 1549 and 1551 to the minimum slot and the DPC
// address, which must stay hidden.
TEST(TuneboardTidalHubPage, WarningIconsAndTheirTexts) {
    page_run run(hub_with({"TWHS_RX_DATA_RATE#0 = 128", "TIDAL_MCAST_IP#0 = 239.0.0.1"}), hub_row);
    EXPECT_FALSE(run.visible(1547));
    EXPECT_FALSE(run.visible(1550));
    run.ui.type(run.page, 1192, u"50 msec");
    run.ui.type(run.page, 1041, u"10.0.0.1");
    EXPECT_EQ(run.apply(), "");
    // The icons change at the next fill or control change.
    EXPECT_FALSE(run.visible(1547));
    // Serves only as a control change that refreshes the icons. The click itself is never applied,
    // and the warnings do not depend on it.
    run.ui.click(run.page, 1302);
    EXPECT_TRUE(run.visible(1547));
    EXPECT_TRUE(run.visible(1550));
    EXPECT_FALSE(run.visible(1549));
    EXPECT_FALSE(run.visible(1551));
    run.ui.click(run.page, 1547);
    ASSERT_FALSE(run.ui.help.empty());
    EXPECT_EQ(krx::platform::to_ansi(run.ui.help.back().text),
              "Slot size less than recommended low limit of 100 msec at 128 Kbps.");
    run.ui.click(run.page, 1550);
    EXPECT_EQ(krx::platform::to_ansi(run.ui.help.back().text), "Not a valid multicast address.");
    // The tree marks the hub node.
    EXPECT_TRUE(run.window.tree().at(run.window.node_of(hub_row)).warning);
}

// The remote page writes the group at 4330 and the burst map at 4346, the same places as the hub
// page. Box 1507 stands on the remote and the expansion page and both store it at 4355. It is
// written before the group, so it survives the refusal of group 601.
TEST(TuneboardTidalRemotePages, RemoteAndExpansion) {
    const std::vector<std::string> remote = {"TARNWICK_ENABLE#0 = Enabled",
                                             "SYS_WORKING_STREAMLINE_MODE#0 = Tarnwick Router-Remote",
                                             "TARNWICK_ROLE#0 = Remote"};
    run_table(remote_row, {
                              {"every field",
                               remote,
                               {{1302, nullptr}, {1507, nullptr}, {1283, u"77"}, {1041, u"1.1.1.1"}},
                               "",
                               {{230, 1, "01"}, {4355, 1, "01"}, {4330, 2, "004D"}, {4346, 4, "01010101"}}},
                              {"group 601",
                               remote,
                               {{1507, nullptr}, {1283, u"601"}},
                               "1283: The TIDAL_GROUP_ID must be within 1 and 600.",
                               {{4355, 1, "01"}}},
                              {"group text", remote, {{1283, u"x"}}, "1283: integer expected", {}},
                          });
    run_table(expansion_row, {{"power hunt", remote, {{1507, nullptr}}, "", {{4355, 1, "01"}}}});
    // The burst-map warning of the remote page shows from the next fill on.
    page_run run(remote, remote_row);
    EXPECT_TRUE(run.visible(1550));
    run.ui.click(run.page, 1550);
    ASSERT_FALSE(run.ui.help.empty());
    EXPECT_EQ(krx::platform::to_ansi(run.ui.help.back().text), "Not a valid multicast address.");
    run.ui.type(run.page, 1041, u"239.1.1.1");
    EXPECT_EQ(run.apply(), "");
    // Going to another page and back forces a new fill, which is where the icon takes up the
    // corrected address. After the apply alone the old icon could still be showing.
    EXPECT_TRUE(run.window.switch_to(run.window.node_of(17)));
    EXPECT_TRUE(run.window.switch_to(run.window.node_of(remote_row)));
    EXPECT_FALSE(run.visible(1550));
    EXPECT_FALSE(run.window.tree().at(run.window.node_of(remote_row)).warning);
}

// Two 16-bit counts share the page: the removal timeout at 4342 and the retry count at 4344. Zero
// is how an unchecked box is stored, so a typed zero under a checked box is refused with a text of
// its own.
TEST(TuneboardRemoteRemovalPage, BoxesAndCounts) {
    auto stored = [](unsigned remove, unsigned retry) {
        // Captures both counts by copy, as the returned function is used after this call has
        // ended.
        return [=](image& img) {
            img.set_u16(4342, static_cast<std::uint16_t>(remove));
            img.set_u16(4344, static_cast<std::uint16_t>(retry));
        };
    };
    struct row {
        const char* name;
        unsigned remove, retry;
        std::vector<act> acts;
        std::string refusal;
        const char* bytes; // 4342..4345
    };
    // Starting from 30 and 7, the image reads 001E0007. A typed 0 is stored and then refused, so
    // the zero stays behind, whereas 600 and 1001 are refused with the old count intact. Both
    // upper limits are allowed values: 500 is 01F4 and 1000 is 03E8. With the retry box unchecked
    // the typed 9 is ignored and 0 is stored.
    const row rows[] = {
        {"unchecked stores 0 and keeps the retry", 30, 7, {{1184, nullptr}}, "", "00000007"},
        {"timeout 0",
         30,
         7,
         {{1185, u"0 cycles"}},
         "1185: The Timeout is invalid.  To disable remote removal, uncheck.",
         "00000007"},
        {"timeout 500", 30, 7, {{1185, u"500"}}, "", "01F40007"},
        {"timeout 600",
         30,
         7,
         {{1185, u"600 cycles"}},
         "1185: The RemoveCycles must be within 0 and 500.",
         "001E0007"},
        {"retry unchecked stores 0", 30, 7, {{1197, nullptr}, {1188, u"9"}}, "", "001E0000"},
        {"retry 1000", 30, 7, {{1188, u"1000 cycles"}}, "", "001E03E8"},
        {"retry 1001",
         30,
         7,
         {{1188, u"1001"}},
         "1188: The RetryCycles must be less than or equal to 1000.",
         "001E0007"},
        {"retry 0",
         30,
         7,
         {{1188, u"0"}},
         "1188: The Retry Cycle Count is invalid.  To disable remote retry, uncheck.",
         "001E0000"},
        {"removal checked again", 0, 7, {{1184, nullptr}, {1185, u"12"}}, "", "000C0007"},
    };
    for (const row& r : rows) {
        page_run run(hub, removal_row, stored(r.remove, r.retry));
        run.play(r.acts);
        EXPECT_EQ(run.apply(), r.refusal) << r.name;
        EXPECT_EQ(run.bytes(4342, 4), r.bytes) << r.name;
    }
    // Removal off with a retry count: retry checked but disabled.
    page_run run(hub, removal_row, stored(0, 7));
    EXPECT_FALSE(run.checked(1184));
    EXPECT_TRUE(run.checked(1197));
    EXPECT_FALSE(run.enabled(1197));
    EXPECT_FALSE(run.enabled(1188));
    EXPECT_FALSE(run.enabled(1185));
    EXPECT_EQ(run.text(1185), "0 cycles");
    EXPECT_EQ(run.text(1188), "7 cycles");
    run.ui.click(run.page, 1184);
    EXPECT_TRUE(run.enabled(1197));
    EXPECT_TRUE(run.enabled(1188));
}

} // namespace
} // namespace tuneboard
