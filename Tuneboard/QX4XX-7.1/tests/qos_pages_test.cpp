// The QoS family through the fake backend: the QoS page and its warning, the rule list with its entry
// and default dialogs, the DiffServ pages, the QoS VLAN rules and the type-of-service list.
#include "page_run.h"

#include <cstring>

namespace tuneboard {
namespace {

using namespace testing;

constexpr std::size_t area = 8270;
constexpr std::size_t rules_at = area + 40;
constexpr std::size_t diffserv_at = area + 1294;
constexpr std::size_t vlan_rules_at = area + 1414;
constexpr std::size_t tos_at = 13308;

// QoS rule: protocol, priority, min and max kbit/s, source; in use.
struct rule_bytes {
    std::uint8_t protocol = 1;
    std::uint8_t priority = 0;
    std::uint32_t minimum = 0;
    std::uint32_t maximum = 99999;
    ipv4 source{};
    std::uint8_t source_bits = 0;
    std::uint8_t switch_type = 0;
    bool in_use = true;
};

void put_rule(image& img, std::size_t at, const rule_bytes& r) {
    img.fill(at, 38, 0);
    img.set_address(at, r.source);
    img.set_u8(at + 4, r.source_bits);
    img.set_u16(at + 12, 65535);
    img.set_u16(at + 16, 65535);
    img.set_u32(at + 18, r.minimum);
    img.set_u32(at + 22, r.maximum);
    img.set_u8(at + 26, r.protocol);
    img.set_u8(at + 28, r.priority);
    img.set_u8(at + 29, r.switch_type);
    img.set_u8(at + 30, r.in_use ? 1 : 0);
}

// A full model with QoS enabled in a mode; tweaks after.
std::function<void(image&)> qos_unit(std::uint8_t mode, std::uint8_t type = 1,
                                     std::function<void(image&)> more = nullptr) {
    return [=](image& img) {
        img.set_u16(qx71::at::model, 52);
        img.set_u8(229, 2);
        img.set_u8(area, mode);
        img.set_u8(area + 1671, type);
        img.fill(rules_at, 33 * 38, 0);
        img.fill(vlan_rules_at, 32 * 8, 0);
        put_rule(img, area + 2, {}); // any traffic, no limit
        if (more)
            more(img);
    };
}

std::vector<std::string> cells_of(page_run& run, std::size_t column) {
    std::vector<std::string> out;
    for (const auto& cells : run.ui.rows(run.page, 1007))
        out.push_back(krx::platform::to_ansi(cells.at(column)));
    return out;
}

// ---- QoS page ----

constexpr std::size_t qos_row = 7;

TEST(TuneboardQosPage, PresentOnlyForFullModelsWithQosGiven) {
    struct row {
        const char* name;
        std::uint16_t model;
        std::uint8_t enable;
        bool present;
    };
    const row rows[] = {
        {"model 52 enabled", 52, 2, true},
        {"model 53 disabled", 53, 1, true},
        {"not given", 52, 0, false},
        {"another model", 51, 2, false},
    };
    for (const row& r : rows) {
        configuration config = page_image({});
        config.working().set_u16(qx71::at::model, r.model);
        config.working().set_u8(229, r.enable);
        fake_tree control;
        krx::ui::testing::fake_backend ui;
        qx71_editor::tree_window window(config);
        window.open(nullptr, control, RECT{});
        const auto shown = control.rows();
        EXPECT_EQ(std::find(shown.begin(), shown.end(), "  QoS") != shown.end(), r.present) << r.name;
    }
}

TEST(TuneboardQosPage, FillAndApply) {
    struct row {
        const char* name;
        std::uint8_t enable, mode, precedence, type;
        std::vector<act> acts;
        std::string refusal;
        std::string stored; // bytes 229, 261, area 0, area 1670, area 1671
    };
    const row rows[] = {
        {"unchanged disabled QoS stays 1", 1, 1, 0, 1, {}, "", "01 00 01 00 01"},
        {"checking Enable QoS stores 2", 1, 1, 0, 1, {{1296, nullptr}}, "", "02 00 01 00 01"},
        {"a stored mode 0 checks Rule Max/Priority", 2, 0, 0, 1, {}, "", "02 00 01 00 01"},
        {"a stored mode 7 too", 2, 7, 0, 1, {}, "", "02 00 01 00 01"},
        {"DiffServ by percentage with precedence",
         2,
         1,
         0,
         1,
         {{1369, nullptr}, {1565, nullptr}, {1563, nullptr}, {1514, nullptr}},
         "",
         "02 01 03 01 02"},
        {"VLAN keeps the hidden DiffServ values", 2, 4, 1, 2, {}, "", "02 00 04 01 02"},
    };
    for (const row& r : rows) {
        page_run run({}, qos_row, qos_unit(r.mode, r.type, [&](image& img) {
                         img.set_u8(229, r.enable);
                         img.set_u8(area + 1670, r.precedence);
                     }));
        run.play(r.acts);
        EXPECT_EQ(run.apply(), r.refusal) << r.name;
        const std::string got = run.bytes(229, 1) + " " + run.bytes(261, 1) + " " + run.bytes(area, 1) + " " +
                                run.bytes(area + 1670, 1) + " " + run.bytes(area + 1671, 1);
        EXPECT_EQ(got, r.stored) << r.name;
    }
}

TEST(TuneboardQosPage, ModeSwapsTheRulePageBeforeTheApply) {
    page_run run({}, qos_row, qos_unit(1));
    auto has = [&](const char* label) {
        const auto shown = run.control.rows();
        return std::find(shown.begin(), shown.end(), label) != shown.end();
    };
    EXPECT_TRUE(has("    QoS Rules"));
    EXPECT_FALSE(run.visible(1563));
    run.play({{1369, nullptr}});
    EXPECT_TRUE(run.visible(1563));
    EXPECT_TRUE(run.visible(1566));
    EXPECT_FALSE(has("    QoS Rules"));
    EXPECT_TRUE(has("    DiffServ Rules"));
    EXPECT_TRUE(run.checked(1564)) << "the type's radio stays checked when a mode is clicked";
    EXPECT_EQ(run.bytes(area, 1), "01") << "the mode reaches the image only with the apply";
    run.play({{1565, nullptr}});
    EXPECT_TRUE(run.checked(1369));
    run.play({{1370, nullptr}});
    EXPECT_TRUE(has("    VLAN Rules"));
    EXPECT_FALSE(has("    DiffServ Rules"));
    EXPECT_FALSE(run.visible(1563));
}

TEST(TuneboardQosPage, MinimumBandwidthWarning) {
    struct row {
        const char* name;
        std::uint8_t enable, mode;
        std::uint32_t rate;
        std::vector<std::uint32_t> minimums; // rules from slot 0; 0xFFFFFFFF a free slot
        std::string warning;
    };
    const std::string text = "Sum of minimum bandwidth values for all rules exceeds transmit data rate of ";
    const row rows[] = {
        {"above the rate", 2, 2, 4000000, {3000, 2000}, text + "4 Mbps"},
        {"at the rate", 2, 2, 5000000, {3000, 2000}, ""},
        {"behind a free slot nothing counts", 2, 2, 4000000, {3000, 0xFFFFFFFF, 2000}, ""},
        {"Rule Max/Priority", 2, 1, 4000000, {3000, 2000}, ""},
        {"QoS disabled", 1, 2, 4000000, {3000, 2000}, ""},
        {"DiffServ classes", 2, 3, 64000, {}, text + "64 Kbps"},
    };
    for (const row& r : rows) {
        configuration config = page_image({});
        image& img = config.working();
        qos_unit(r.mode)(img);
        img.set_u8(229, r.enable);
        img.set_u32(qx71::definition().specs[qx71::TWHS_TX_DATA_RATE].offset, r.rate);
        for (std::size_t i = 0; i < r.minimums.size(); ++i) {
            rule_bytes rule;
            rule.in_use = r.minimums[i] != 0xFFFFFFFF;
            rule.minimum = rule.in_use ? r.minimums[i] : 0;
            put_rule(img, rules_at + 38 * i, rule);
        }
        img.fill(diffserv_at, 120, 0);
        if (r.mode == 3)
            img.set_u32(diffserv_at + 10 * 4, 65);
        EXPECT_EQ(qx71_editor::compute_warnings(img).qos, r.warning) << r.name;
    }
    // The icon and the tree mark follow it.
    page_run run({}, qos_row, qos_unit(2, 1, [](image& img) {
                     img.set_u32(qx71::definition().specs[qx71::TWHS_TX_DATA_RATE].offset, 1000);
                     put_rule(img, rules_at, {1, 0, 5});
                 }));
    EXPECT_TRUE(run.visible(1549));
    run.ui.click(run.page, 1549);
    EXPECT_EQ(krx::platform::to_ansi(run.ui.help.back().text), text + "1 Kbps");
    const auto shown = run.control.rows();
    EXPECT_NE(std::find(shown.begin(), shown.end(), "  QoS [!]"), shown.end());
}

// ---- QoS rule list ----

constexpr std::size_t rules_row = 8;

TEST(TuneboardQosRules, RowsInTheModesForms) {
    rule_bytes wide{2, 3, 128, 512, {10, 1, 0, 0}, 16};
    for (std::uint8_t mode : {std::uint8_t{1}, std::uint8_t{2}}) {
        page_run run({}, rules_row, qos_unit(mode, 1, [&](image& img) {
                         put_rule(img, area + 2, {19, 0, 64, 256});
                         put_rule(img, rules_at, wide);
                         put_rule(img, rules_at + 38, {30});
                     }));
        EXPECT_EQ(row_text(run, 0), "Default|ALL|0 ~ 256|0|  ***/* |  ***/* | *** | *** |N|N|0|0|0");
        EXPECT_EQ(row_text(run, 1), std::string(" 0|TCP|") + (mode == 1 ? "0" : "128") +
                                        " ~ 512|3|10.1.0.0/16|  ***/* | *** | *** |N|N|0|0|0");
        EXPECT_EQ(cells_of(run, 1)[2], "UDP") << "a code outside 1..19 shows UDP";
    }
}

TEST(TuneboardQosRules, InsertModifyRemoveClearMove) {
    auto three = qos_unit(2, 1, [](image& img) {
        put_rule(img, rules_at, {1, 0, 10});
        put_rule(img, rules_at + 38, {2, 0, 20});
        put_rule(img, rules_at + 76, {3, 0, 30});
    });
    page_run run({}, rules_row, three);
    EXPECT_EQ(cells_of(run, 0), (std::vector<std::string>{"Default", " 0", " 1", " 2"}));
    // Insert after slot 0: the later rules move down.
    run.ui.choose(run.page, 1007, 1);
    EXPECT_EQ(run.text(1011), "&Insert...");
    const entry_result added = play_entry(run, 1011, {{1397, u"15 Kbps"}});
    EXPECT_EQ(added.title, u"Add Quality of Service Rule #1");
    EXPECT_EQ(added.refusal, "");
    EXPECT_EQ(cells_of(run, 2), (std::vector<std::string>{"0 ~ 99999", "10 ~ 99999", "15 ~ 99999",
                                                          "20 ~ 99999", "30 ~ 99999"}));
    EXPECT_EQ(selected(run), 2);
    EXPECT_EQ(run.bytes(rules_at + 38 * 3 + 26, 1), "03") << "the rule of slot 2 moved to slot 3";
    // The same rule again adds nothing and selects the existing one.
    run.ui.choose(run.page, 1007, 2);
    EXPECT_EQ(play_entry(run, 1011, {}).refusal, "");
    EXPECT_EQ(run.ui.rows(run.page, 1007).size(), 5u);
    EXPECT_EQ(selected(run), 2);
    // Modify onto another rule's values selects that one, nothing written.
    const std::string before = run.bytes(rules_at, 33 * 38);
    run.ui.choose(run.page, 1007, 1);
    EXPECT_EQ(
        play_entry(run, 1010, {{1397, u"20 Kbps"}}, [&](HWND dialog) { run.ui.choose(dialog, 1401, 1); })
            .title,
        u"Modify Quality of Service Rule #0");
    EXPECT_EQ(selected(run), 3);
    EXPECT_EQ(run.bytes(rules_at, 33 * 38), before);
    // Remove the rule of slot 0: every rule moves up, slot 32 is freed.
    run.ui.choose(run.page, 1007, 1);
    run.ui.click(run.page, 1009);
    EXPECT_EQ(cells_of(run, 2),
              (std::vector<std::string>{"0 ~ 99999", "15 ~ 99999", "20 ~ 99999", "30 ~ 99999"}));
    // The default row can be neither removed nor moved.
    run.ui.choose(run.page, 1007, 0);
    EXPECT_FALSE(run.enabled(1009));
    run.ui.click(run.page, 1117);
    EXPECT_EQ(cells_of(run, 2)[1], "15 ~ 99999");
    run.ui.choose(run.page, 1007, 1);
    run.ui.click(run.page, 1116);
    EXPECT_EQ(cells_of(run, 2)[1], "15 ~ 99999");
    run.ui.click(run.page, 1117);
    EXPECT_EQ(cells_of(run, 2),
              (std::vector<std::string>{"0 ~ 99999", "20 ~ 99999", "15 ~ 99999", "30 ~ 99999"}));
    EXPECT_EQ(selected(run), 2);
    EXPECT_EQ(run.config.working().u32(rules_at + 18), 20u);
    // The default rule's dialog changes its filtering bit only.
    run.ui.choose(run.page, 1007, 0);
    EXPECT_EQ(play_entry(run, 1010, {{1400, nullptr}}).title, u"Modify Quality of Service Default Rule");
    EXPECT_EQ(run.bytes(area + 2 + 30, 1), "05");
    EXPECT_EQ(row_text(run, 0).substr(row_text(run, 0).size() - 9), "N|Y|0|0|0");
    // Clear keeps the default rule and the records' other bytes.
    run.ui.box_answers.push_back(IDYES);
    run.ui.click(run.page, 1012);
    EXPECT_EQ(cells_of(run, 0), (std::vector<std::string>{"Default"}));
    EXPECT_EQ(run.config.working().u32(rules_at + 18), 20u);
    EXPECT_EQ(run.bytes(rules_at + 30, 1), "00");
    // Insert into the empty table: slot 0, from the default rule.
    EXPECT_EQ(run.text(1011), "&Add...");
    EXPECT_EQ(play_entry(run, 1011, {}).title, u"Add Quality of Service Rule #0");
    EXPECT_EQ(cells_of(run, 0), (std::vector<std::string>{"Default", " 0"}));
    EXPECT_EQ(run.bytes(rules_at + 30, 1), "05");
    EXPECT_EQ(run.apply(), "");
}

TEST(TuneboardQosRules, LimitsAndGaps) {
    auto rules = [](std::size_t count) {
        return qos_unit(2, 1, [count](image& img) {
            for (std::size_t i = 0; i < count; ++i)
                put_rule(img, rules_at + 38 * i, {1, 0, static_cast<std::uint32_t>(i + 1)});
        });
    };
    page_run full({}, rules_row, rules(33));
    EXPECT_FALSE(full.enabled(1011));
    page_run almost({}, rules_row, rules(32));
    EXPECT_TRUE(almost.enabled(1011));
    EXPECT_EQ(play_entry(almost, 1011, {{1397, u"100 Kbps"}}).refusal, "");
    EXPECT_EQ(almost.ui.rows(almost.page, 1007).size(), 34u);
    EXPECT_EQ(almost.config.working().u32(rules_at + 38 * 32 + 18), 100u);
    EXPECT_FALSE(almost.enabled(1011));
    // A table read with gaps: each rule where it lies; the first insert packs it.
    page_run gaps({}, rules_row, qos_unit(2, 1, [](image& img) {
                      put_rule(img, rules_at + 38 * 4, {1, 0, 4});
                      put_rule(img, rules_at + 38 * 32, {1, 0, 32});
                  }));
    EXPECT_EQ(cells_of(gaps, 0), (std::vector<std::string>{"Default", " 4", "32"}));
    EXPECT_EQ(play_entry(gaps, 1011, {{1397, u"7 Kbps"}}).refusal, "");
    EXPECT_EQ(cells_of(gaps, 0), (std::vector<std::string>{"Default", " 0", " 1", " 2"}));
    EXPECT_EQ(cells_of(gaps, 2),
              (std::vector<std::string>{"0 ~ 99999", "4 ~ 99999", "32 ~ 99999", "7 ~ 99999"}));
}

TEST(TuneboardQosRuleEntry, ChecksOfOk) {
    struct row {
        const char* name;
        std::uint8_t mode;
        std::vector<act> acts;
        std::string refusal;
        std::vector<byte_check> stored; // offsets within the new rule of slot 0
    };
    const row rows[] = {
        {"source All stores any", 2, {{1389, u"10.1.2.0"}, {1390, u"24"}}, "", {{0, 5, "0000000000"}}},
        {"a source network",
         2,
         {{1405, nullptr}, {1389, u"10.1.2.0"}, {1390, u"24"}},
         "",
         {{0, 5, "0A01020018"}}},
        {"a multicast source takes 32 bits",
         2,
         {{1405, nullptr}, {1389, u"224.1.2.3"}, {1390, u"8"}},
         "",
         {{0, 5, "E001020320"}}},
        {"a host part",
         2,
         {{1405, nullptr}, {1389, u"10.1.2.1"}, {1390, u"24"}},
         "1389: Host part of IP address must be all zeroes.",
         {}},
        {"first octet 9",
         2,
         {{1405, nullptr}, {1389, u"9.0.0.0"}, {1390, u"8"}},
         "1389: Illegal IP address.",
         {}},
        {"subnet bits 31",
         2,
         {{1406, nullptr}, {1391, u"10.1.2.0"}, {1392, u"31"}},
         "1392: The Subnet Bits must be equal to 0 or within 8 and 30 or equal to 32.",
         {}},
        {"ports", 2, {{1407, nullptr}, {1393, u"80"}, {1404, u"81"}}, "", {{10, 4, "00500051"}}},
        {"port above 65535", 2, {{1408, nullptr}, {1395, u"65536"}}, "1395: integer overflow", {}},
        {"bandwidth range",
         2,
         {{1409, nullptr}, {1397, u"128 Kbps"}, {1398, u"1 Mbps"}},
         "",
         {{18, 8, "00000080000003E8"}}},
        {"maximum below the minimum",
         2,
         {{1409, nullptr}, {1397, u"128 Kbps"}, {1398, u"64 Kbps"}},
         "1398: Maximum bandwidth 64 Kbps less than minimum bandwidth 128 Kbps.",
         {}},
        {"minimum above 99.999 Mbps",
         2,
         {{1409, nullptr}, {1397, u"100 Mbps"}},
         "1397: The Min Bandwidth must be less than or equal to 99.999Mbps.",
         {}},
        {"maximum above 99.999 Mbps",
         2,
         {{1409, nullptr}, {1398, u"100 Mbps"}},
         "1398: The Max Bandwidth must be less than or equal to 99.999Mbps.",
         {}},
        {"a bandwidth without a unit",
         2,
         {{1409, nullptr}, {1398, u"100"}},
         "1398: expected a unit specifier",
         {}},
        {"All bandwidth stores no limit, whatever is typed",
         1,
         {{1398, u"64 Kbps"}},
         "",
         {{18, 8, "000000000001869F"}}},
        {"Rule Max/Priority keeps minimum 0",
         1,
         {{1409, nullptr}, {1397, u"128 Kbps"}, {1403, u"9"}},
         "",
         {{18, 4, "00000000"}, {28, 1, "09"}}},
        {"priority 10 refused though disabled",
         2,
         {{1403, u"10"}},
         "1403: The Priority must be less than or equal to 9.",
         {}},
        {"WRED and filtering", 2, {{1399, nullptr}, {1400, nullptr}}, "", {{30, 1, "07"}}},
        {"switch type 64",
         2,
         {{1496, nullptr}, {1476, u"64"}},
         "1476: The Switch Type must be equal to 0 or within 65 and 254.",
         {}},
        {"switch type 0",
         2,
         {{1496, nullptr}, {1476, u"0"}},
         "1476: Please enter a non-zero Switch Type, or uncheck to disable.",
         {}},
        {"switch rate above 10 Mbps",
         2,
         {{1496, nullptr}, {1476, u"65"}, {1498, u"10.001 Mbps"}},
         "1498: The Switch Data Rate must be less than or equal to 10Mbps.",
         {}},
        {"timeout 0",
         2,
         {{1496, nullptr}, {1476, u"65"}, {1498, u"1 Mbps"}, {1499, u"0 seconds"}},
         "1499: Please enter a non-zero switch time out",
         {}},
        {"timeout 301",
         2,
         {{1496, nullptr}, {1476, u"65"}, {1498, u"1 Mbps"}, {1499, u"301"}},
         "1499: The Switch Timeout must be within 0 ms and 300 s.",
         {}},
        {"switching",
         2,
         {{1496, nullptr}, {1476, u"254"}, {1498, u"10 Mbps"}, {1499, u"300 seconds"}},
         "",
         {{29, 1, "FE"}, {32, 6, "00002710012C"}}},
    };
    for (const row& r : rows) {
        // A remote with automatic switching offers QoS Switching.
        page_run run({}, rules_row, qos_unit(r.mode, 1, [](image& img) {
                         img.set_u8(125, 1);
                         img.set_u8(232, 1);
                     }));
        const std::string before = run.bytes(rules_at, 33 * 38);
        const entry_result result = play_entry(run, 1011, r.acts);
        EXPECT_EQ(result.refusal, r.refusal) << r.name;
        if (!r.refusal.empty()) {
            EXPECT_EQ(run.bytes(rules_at, 33 * 38), before) << r.name << ": Cancel changed the table";
            continue;
        }
        for (const byte_check& b : r.stored)
            EXPECT_EQ(run.bytes(rules_at + b.offset, b.length), b.bytes) << r.name << " at " << b.offset;
    }
}

TEST(TuneboardQosRuleEntry, EnableRuleAndProtocolItems) {
    // Without a switch type on a unit that is no remote, QoS Switching is disabled; with one it is not.
    page_run run({}, rules_row, qos_unit(1, 1, [](image& img) {
                     img.set_u8(qx71::at::legacy_working_mode, 1);
                     put_rule(img, rules_at, {19, 0, 0, 99999, {}, 0, 70});
                     put_rule(img, rules_at + 38, {2});
                 }));
    auto items = [&](HWND dialog) {
        std::vector<std::string> out;
        for (const auto& item : run.ui.items(dialog, 1401))
            out.push_back(krx::platform::to_ansi(item));
        return out;
    };
    run.ui.choose(run.page, 1007, 1);
    play_entry(run, 1010, {}, [&](HWND dialog) {
        EXPECT_TRUE(run.ui.enabled(GetDlgItem(dialog, 1496)));
        EXPECT_EQ(items(dialog).back(), "All") << "a rule read with All keeps it";
        EXPECT_EQ(items(dialog).size(), 18u);
        EXPECT_EQ(run.ui.selection(dialog, 1401), 17);
        EXPECT_FALSE(run.ui.enabled(GetDlgItem(dialog, 1397))) << "Rule Max/Priority";
        EXPECT_TRUE(run.ui.enabled(GetDlgItem(dialog, 1403)));
    });
    run.ui.choose(run.page, 1007, 2);
    play_entry(run, 1010, {}, [&](HWND dialog) {
        EXPECT_FALSE(run.ui.enabled(GetDlgItem(dialog, 1496)));
        EXPECT_EQ(items(dialog).size(), 17u) << "neither All nor All non-IP";
        EXPECT_EQ(items(dialog).back(), "All IP");
    });
    // All non-IP in working mode byte 5: every address and port control off; OK stores any.
    page_run non_ip({}, rules_row,
                    qos_unit(2, 1, [](image& img) { img.set_u8(qx71::at::legacy_working_mode, 5); }));
    EXPECT_EQ(play_entry(non_ip, 1011, {{1405, nullptr}, {1389, u"10.0.0.0"}, {1390, u"8"}},
                         [&](HWND dialog) {
                             EXPECT_EQ(non_ip.ui.items(dialog, 1401).size(), 18u);
                             non_ip.ui.choose(dialog, 1401, 17);
                             for (int id : {1389, 1390, 1405, 1391, 1406, 1393, 1404, 1407, 1395, 1396, 1408})
                                 EXPECT_FALSE(non_ip.ui.enabled(GetDlgItem(dialog, id))) << id;
                         })
                  .refusal,
              "");
    EXPECT_EQ(non_ip.bytes(rules_at, 5), "0000000000");
    EXPECT_EQ(non_ip.bytes(rules_at + 26, 1), "12");
}

TEST(TuneboardQosRules, AnInsertedRuleReachesTheStoredText) {
    page_run run({}, rules_row, qos_unit(2, 1, [](image& img) {
                     put_rule(img, rules_at, {1, 0, 10});
                     put_rule(img, rules_at + 38, {2, 0, 20});
                 }));
    run.ui.choose(run.page, 1007, 1);
    EXPECT_EQ(play_entry(run, 1011, {{1397, u"15 Kbps"}, {1403, u"4"}}).refusal, "");
    EXPECT_EQ(run.apply(), "");
    const std::vector<std::string> rules = written_lines(run.config, "QOSC#");
    ASSERT_EQ(rules.size(), 3u);
    EXPECT_EQ(rules[0].rfind("QOSC#0", 0), 0u);
    EXPECT_EQ(rules[1].rfind("QOSC#1", 0), 0u);
    EXPECT_EQ(rules[2].rfind("QOSC#2", 0), 0u);
    // The rule moved down keeps its protocol in its new slot.
    EXPECT_NE(rules[2].find("TCP"), std::string::npos) << rules[2];
    EXPECT_EQ(rules[1].find("TCP"), std::string::npos) << rules[1];
}

// ---- DiffServ pages ----

TEST(TuneboardDiffServ, RowsRemoveMoveSortAndDialogs) {
    for (bool percentage : {false, true}) {
        page_run run({}, percentage ? 11 : 10, qos_unit(3, percentage ? 2 : 1, [](image& img) {
                         img.fill(diffserv_at, 120, 0);
                         img.set_u32(diffserv_at + 30, 64);
                         img.set_u32(diffserv_at + 34, 512);
                         img.set_u8(diffserv_at + 38, 50);
                     }));
        const char* name = percentage ? "percentage" : "data rate";
        EXPECT_EQ(run.ui.rows(run.page, 1007).size(), 12u) << name;
        EXPECT_FALSE(run.visible(1011)) << name;
        EXPECT_EQ(row_text(run, 3),
                  percentage ? " 3|CLS3|011 000|64 Kbps|50%|5" : " 3|CLS3|011 000|64 Kbps|512 Kbps|5");
        // Remove resets the bandwidths of the form, keeping the other field.
        run.ui.choose(run.page, 1007, 3);
        run.ui.click(run.page, 1009);
        EXPECT_EQ(run.config.working().u32(diffserv_at + 30), 0u) << name;
        EXPECT_EQ(run.config.working().u32(diffserv_at + 34), percentage ? 512u : 99999u) << name;
        EXPECT_EQ(run.config.working().u8(diffserv_at + 38), percentage ? 100 : 50) << name;
        // Moving CLS2 down exchanges its values with CLS3's; the names stay.
        run.ui.choose(run.page, 1007, 2);
        run.ui.click(run.page, 1117);
        EXPECT_EQ(cells_of(run, 1)[2], "CLS2");
        EXPECT_EQ(run.config.working().u32(diffserv_at + 24), percentage ? 512u : 99999u) << name;
        EXPECT_EQ(selected(run), 3);
        column_click(run, 2);
        const std::vector<std::string> by_percentage_dscp = {"CLS1", "ASF1", "CLS2", "ASF2", "CLS3", "ASF3",
                                                             "CLS4", "ASF4", "CLS5", "EXFD", "CLS6", "CLS7"};
        const std::vector<std::string> by_dscp_key = {"CLS1", "CLS2", "CLS3", "CLS4", "CLS5", "CLS6",
                                                      "EXFD", "CLS7", "ASF1", "ASF2", "ASF3", "ASF4"};
        EXPECT_EQ(cells_of(run, 1), percentage ? by_percentage_dscp : by_dscp_key) << name;
    }
    struct row {
        const char* name;
        bool percentage;
        std::vector<act> acts;
        std::string refusal;
    };
    const row rows[] = {
        {"max below min",
         false,
         {{1397, u"512 Kbps"}, {1398, u"256 Kbps"}},
         "1398: Maximum bandwidth 256 Kbps is less than minimum bandwidth 512 Kbps."},
        {"min of 100 Mbps",
         false,
         {{1397, u"100 Mbps"}},
         "1397: The Minimum Bandwidth must be less than or equal to 99.999Mbps."},
        {"max of 100 Mbps",
         false,
         {{1397, u"0 bps"}, {1398, u"100 Mbps"}},
         "1398: The Maximum Bandwidth must be less than or equal to 99.999Mbps."},
        {"a rate range", false, {{1397, u"1 Mbps"}, {1398, u"2 Mbps"}}, ""},
        {"100 percent", true, {{1397, u"0 bps"}, {1567, u"100"}}, ""},
        {"101 percent",
         true,
         {{1397, u"0 bps"}, {1567, u"101%"}},
         "1567: The Percantage Bandwidth must be less than or equal to 100per_cent."},
    };
    for (const row& r : rows) {
        page_run run({}, r.percentage ? 11 : 10, qos_unit(3, r.percentage ? 2 : 1));
        const std::string before = run.bytes(diffserv_at, 120);
        run.ui.choose(run.page, 1007, 5);
        const entry_result result = play_entry(run, 1010, r.acts);
        EXPECT_EQ(result.title, u"Modify DiffServ Rule #5") << r.name;
        EXPECT_EQ(result.refusal, r.refusal) << r.name;
        if (!r.refusal.empty())
            EXPECT_EQ(run.bytes(diffserv_at, 120), before) << r.name;
        else if (r.percentage)
            EXPECT_EQ(run.bytes(diffserv_at + 50, 10).substr(16, 2), "64") << r.name;
        else
            EXPECT_EQ(run.bytes(diffserv_at + 50, 8), "000003E8000007D0") << r.name;
    }
}

// ---- QoS VLAN rules ----

TEST(TuneboardQosVlanRules, InsertIntoTheFirstFreeSlotUpToTheLimit) {
    page_run run({}, 9, qos_unit(4, 1, [](image& img) {
                     img.set_u8(vlan_rules_at, 1);
                     img.set_u8(vlan_rules_at + 16, 1);
                     img.set_u32(vlan_rules_at + 20, 64);
                 }));
    EXPECT_EQ(cells_of(run, 0), (std::vector<std::string>{" 0", " 2"}));
    for (int id : {1009, 1012, 1116, 1117})
        EXPECT_FALSE(run.visible(id)) << id;
    EXPECT_EQ(play_entry(run, 1011, {{1399, nullptr}, {1398, u"100 Mbps"}}).refusal,
              "1398: The Maximum Bandwidth must be less than or equal to 99.999Mbps.");
    EXPECT_EQ(run.bytes(vlan_rules_at + 8, 8), "0000000000000000");
    const entry_result added = play_entry(run, 1011, {{1399, nullptr}}, [&](HWND dialog) {
        EXPECT_EQ(run.ui.text(dialog, 1403), u"0");
        EXPECT_EQ(run.ui.text(dialog, 1398), u"99.999 Mbps");
    });
    EXPECT_EQ(added.title, u"QOS VLAN Rule Entry");
    EXPECT_EQ(run.bytes(vlan_rules_at + 8, 8), "010100000001869F");
    EXPECT_EQ(run.bytes(vlan_rules_at + 16, 8), "0100000000000040") << "slot 2 stays";
    EXPECT_EQ(row_text(run, 1), " 1|0|99.999 Mbps|Y");
    for (int i = 3; i < 32; ++i)
        play_entry(run, 1011, {});
    EXPECT_EQ(run.ui.rows(run.page, 1007).size(), 32u);
    EXPECT_FALSE(run.enabled(1011));
}

// ---- Type-of-service list ----

constexpr std::size_t tos_row = 29;
const std::vector<std::string> remote = {"TARNWICK_ENABLE#0 = Enabled",
                                         "SYS_WORKING_STREAMLINE_MODE#0 = Tarnwick Router-Remote",
                                         "TARNWICK_ROLE#0 = Remote"};

void put_service(image& img, std::size_t code, const char* name, std::uint8_t type) {
    const std::size_t at = tos_at + 24 * code;
    img.fill(at, 24, 0);
    img.set_text(at, 16, name);
    img.set_u8(at + 16, type);
    img.set_u16(at + 18, 5);
    img.set_u32(at + 20, 64);
}

std::function<void(image&)> services(std::vector<std::pair<std::size_t, const char*>> list) {
    return [list](image& img) {
        img.fill(tos_at, 24 * 64, 0);
        for (const auto& [code, name] : list)
            put_service(img, code, name, 100);
    };
}

TEST(TuneboardTosList, AddOffersTheFreeCodes) {
    page_run run(remote, tos_row, services({{1, "one"}, {3, "three"}}));
    EXPECT_EQ(run.text(1011), "&Add...");
    EXPECT_EQ(row_text(run, 0), " 1|one|100|64 Kbps|5 seconds");
    std::vector<std::u16string> offered;
    const entry_result cancelled =
        play_entry(run, 1011, {{1476, u"100"}, {1306, u"four"}, {1249, u"11 Mbps"}}, [&](HWND dialog) {
            offered = run.ui.items(dialog, 1464);
            run.ui.choose(dialog, 1464, 1);
        });
    EXPECT_EQ(cancelled.refusal, "1249: The Switch Rate must be less than or equal to 10Mbps.");
    EXPECT_EQ(offered.size(), 61u);
    EXPECT_EQ(offered.front(), u" 2");
    EXPECT_EQ(offered[1], u" 4");
    EXPECT_EQ(offered.back(), u"63");
    EXPECT_EQ(run.bytes(tos_at + 24 * 4, 24), std::string(48, '0')) << "the chosen code stays free";

    struct row {
        const char* name;
        std::vector<act> acts;
        std::string refusal;
    };
    const row rows[] = {
        {"no code", {}, "1464: Please select an index."},
        {"type 63", {{1476, u"63"}}, "1476: The Switch Type must be within 64 and 254."},
        {"type 255", {{1476, u"255"}}, "1476: The Switch Type must be within 64 and 254."},
        {"a name of 17",
         {{1476, u"64"}, {1306, u"seventeen_chars!!"}},
         "1306: Text string exceeds maximum field width by 1 character(s)."},
        {"timeout 61",
         {{1476, u"254"}, {1306, u"x"}, {1249, u"10 Mbps"}, {1185, u"61 seconds"}},
         "1185: The Time Out must be within 1 s and 60 s."},
        {"timeout 0",
         {{1476, u"254"}, {1306, u"x"}, {1249, u"10 Mbps"}, {1185, u"0"}},
         "1185: The Time Out must be within 1 s and 60 s."},
        {"accepted", {{1476, u"254"}, {1306, u"sixteen_chars_ok"}, {1249, u"10 Mbps"}, {1185, u"60"}}, ""},
    };
    for (const row& r : rows) {
        page_run fresh(remote, tos_row, services({{1, "one"}}));
        const bool choose = std::strcmp(r.name, "no code") != 0;
        const entry_result result = play_entry(fresh, 1011, r.acts, [&](HWND dialog) {
            if (choose)
                fresh.ui.choose(dialog, 1464, 0);
        });
        EXPECT_EQ(result.refusal, r.refusal) << r.name;
        if (r.refusal.empty())
            EXPECT_EQ(fresh.bytes(tos_at + 48, 24), "7369787465656E5F63686172735F6F6BFE00003C00002710")
                << r.name;
        else
            EXPECT_EQ(fresh.bytes(tos_at + 48, 24), std::string(48, '0')) << r.name;
    }
}

TEST(TuneboardTosList, ModifyRemoveClearMoveAndTheLimit) {
    page_run run(remote, tos_row, services({{1, "one"}, {5, "five"}, {6, "six"}}));
    // Slot 1 cannot move up; slot 5 moves into the free slot 4 and keeps its row.
    run.ui.choose(run.page, 1007, 0);
    run.ui.click(run.page, 1116);
    EXPECT_EQ(cells_of(run, 0), (std::vector<std::string>{" 1", " 5", " 6"}));
    run.ui.choose(run.page, 1007, 1);
    run.ui.click(run.page, 1116);
    EXPECT_EQ(cells_of(run, 0), (std::vector<std::string>{" 1", " 4", " 6"}));
    EXPECT_EQ(selected(run), 1);
    // Down onto a slot in use exchanges and follows the entry.
    run.ui.choose(run.page, 1007, 1);
    run.ui.click(run.page, 1117);
    run.ui.click(run.page, 1117);
    EXPECT_EQ(cells_of(run, 1), (std::vector<std::string>{"one", "six", "five"}));
    EXPECT_EQ(selected(run), 2);
    // Modify: the code fixed.
    run.ui.choose(run.page, 1007, 0);
    play_entry(run, 1010, {{1306, u"uno"}}, [&](HWND dialog) {
        EXPECT_FALSE(run.ui.enabled(GetDlgItem(dialog, 1464)));
        EXPECT_EQ(run.ui.items(dialog, 1464), (std::vector<std::u16string>{u" 1"}));
        EXPECT_EQ(run.ui.text(dialog, 1185), u"5 seconds");
    });
    EXPECT_EQ(cells_of(run, 1)[0], "uno");
    run.ui.box_answers.push_back(IDYES);
    run.ui.click(run.page, 1009);
    EXPECT_EQ(run.ui.boxes.back().text, u"Are you sure you want to delete uno?");
    EXPECT_EQ(run.ui.rows(run.page, 1007).size(), 2u);
    run.ui.box_answers.push_back(IDYES);
    run.ui.click(run.page, 1012);
    EXPECT_TRUE(run.ui.rows(run.page, 1007).empty());
    EXPECT_EQ(run.bytes(tos_at, 24 * 64), std::string(24 * 64 * 2, '0'));

    std::vector<std::pair<std::size_t, const char*>> all;
    for (std::size_t code = 1; code < 64; ++code)
        all.push_back({code, "s"});
    page_run full(remote, tos_row, services(all));
    EXPECT_FALSE(full.enabled(1011));
}

} // namespace
} // namespace tuneboard
