// The 5.4 editor's Tarnwick, Network, Mngd Switch, VLAN and IGMP pages on the sheet, drawn by the Qt
// backend offscreen: texts typed and boxes clicked on the page, OK pressed, then the image bytes stored or
// the refusal's pop-up text; a tab with a bad field cannot be left; every page saved as PNG.
#include <tuneboard/qx54.h>
#include <tuneboard/qx54_editor/pages.h>
#include <tuneboard/qx54_editor/run.h>

#include "sheet_driver.h"

#include <krx/qt/testing/qt_test.h>

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

namespace tuneboard {
namespace {

using krx::qt::testing::app;
using krx::qt::testing::control;
using krx::qt::testing::find;
using qx54_editor::tab;
using sheet_driver::act;
using sheet_driver::byte_check;
using sheet_driver::checked;
using sheet_driver::enabled;
using sheet_driver::help_popup;
using sheet_driver::hex;
using sheet_driver::play;
using sheet_driver::press;

// Runs act once the sheet is the modal window, polled from its loop.
void when_sheet_shown(std::function<void(QWidget*)> act) {
    sheet_driver::when_modal(nullptr, std::move(act));
}

void choose_tab(QWidget* sheet, int index) {
    QTabBar* bar = find<QTabWidget>(QStringLiteral("tabs"), sheet)->tabBar();
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(index).center());
}

int current_tab(QWidget* sheet) {
    return find<QTabWidget>(QStringLiteral("tabs"), sheet)->currentIndex();
}

// A unit of the model, its demodulators, and single bytes set over the factory values.
struct unit {
    std::uint16_t model = 53;
    std::uint16_t demodulators = 1;
    std::vector<std::pair<std::size_t, std::uint8_t>> bytes;
};

configuration unit_config(const unit& u) {
    configuration config(qx54::definition(), load_factory_settings());
    image& img = config.working();
    img.set_u16(qx54::at::model, u.model);
    img.set_u16(qx54::at::model + 4, u.demodulators);
    for (const auto& [at, value] : u.bytes)
        img.set_u8(at, value);
    return config;
}

struct apply_row {
    const char* name;
    unit u;
    std::vector<act> acts;
    std::string refusal; // "" for OK accepted
    std::vector<byte_check> stored;
};

// The page's tab first, the Access tab behind it (never visited); the acts played, OK pressed. A refusal is
// read from the pop-up and the sheet cancelled (the values stored before it stay in the image).
void run_rows(tab page, const std::vector<apply_row>& rows) {
    app();
    for (const apply_row& r : rows) {
        configuration config = unit_config(r.u);
        qx54_editor::sheet_site site(config);
        const tab tabs[] = {page, tab::access};
        std::string refusal = "(not run)";
        when_sheet_shown([&](QWidget* sheet) {
            for (const act& a : r.acts)
                play(sheet, a);
            press(sheet, "ok");
            refusal.clear();
            if (QLabel* popup = help_popup())
                refusal = popup->text().toStdString();
            else if (sheet->isVisible())
                refusal = "(kept open without a pop-up)";
            if (sheet->isVisible())
                press(sheet, "cancel");
        });
        const bool ok = qx54_editor::run_sheet(nullptr, "C", tabs,
                                               [&](tab t) { return qx54_editor::make_page(t, site); });
        EXPECT_EQ(refusal, r.refusal) << r.name;
        EXPECT_EQ(ok, r.refusal.empty()) << r.name;
        for (const byte_check& b : r.stored)
            EXPECT_EQ(hex(config.working().bytes(b.offset, b.length)), b.bytes)
                << r.name << " at " << b.offset;
    }
}

// What a page shows once filled (and after the acts), looked at before Cancel.
void look_at(tab page, const unit& u, const std::vector<act>& acts,
             const std::function<void(QWidget*)>& look) {
    app();
    configuration config = unit_config(u);
    qx54_editor::sheet_site site(config);
    const tab tabs[] = {page};
    when_sheet_shown([&](QWidget* sheet) {
        for (const act& a : acts)
            play(sheet, a);
        look(sheet);
        press(sheet, "cancel");
    });
    qx54_editor::run_sheet(nullptr, "C", tabs, [&](tab t) { return qx54_editor::make_page(t, site); });
}

// Tarnwick page controls and offsets.
constexpr int hub = 1175, remote = 1176, expansion = 1186, on_the_move = 1545, inhibit_box = 1426,
              inhibit = 1427, network_id = 1268, transmit = 1270, transmit_label = 1533, receive = 1271;
constexpr std::size_t role = 125, expansion_at = 157, switching = qx54::at::switching;

unit tarnwick_unit(std::uint8_t addressing, std::uint8_t role_value,
                   std::vector<std::pair<std::size_t, std::uint8_t>> more = {}) {
    unit u;
    u.bytes = {{231, 2}, {qx54::at::addressing_mode, addressing}, {124, 7}, {role, role_value}, {162, 0},
               {163, 0}};
    // Transmit address 10.0.0.1, receive 0.0.0.0, no satellite id, no hub SOTM flag.
    for (std::size_t at = 0; at < 8; ++at)
        u.bytes.push_back({at, at == 0 ? 10 : at == 3 ? 1 : 0});
    for (std::size_t at = 274; at <= 278; ++at)
        u.bytes.push_back({at, 0});
    u.bytes.insert(u.bytes.end(), more.begin(), more.end());
    return u;
}

TEST(TuneboardQx54Pages, TarnwickApply) {
    const std::string remotes_inhibit = "For remotes, carrier inhibit time should be at least 5.";
    run_rows(
        tab::tarnwick,
        {
            {"remote, 3 s",
             tarnwick_unit(4, 1),
             {{inhibit_box}, {inhibit, "3sec"}},
             remotes_inhibit,
             {{162, 2, "0003"}}},
            // The expansion unit's and the remote's flags are cleared before the refusal.
            {"remote expansion unit, 3 s",
             tarnwick_unit(4, 1, {{expansion_at, 1}, {251, 1}, {switching, 0x1F}}),
             {{inhibit, "3sec"}},
             remotes_inhibit,
             {{162, 2, "0003"}, {251, 1, "00"}, {switching, 1, "00"}}},
            {"remote, 5 s", tarnwick_unit(4, 1), {{inhibit_box}, {inhibit, "5sec"}}, "", {{162, 2, "0005"}}},
            {"remote, 0 s", tarnwick_unit(4, 1), {}, "", {{162, 2, "0000"}}},
            {"hub, 3 s", tarnwick_unit(4, 0), {{inhibit_box}, {inhibit, "3sec"}}, "", {{162, 2, "0003"}}},
            {"network id 0",
             tarnwick_unit(4, 0),
             {{network_id, "0"}},
             "The TW_NETWORK_ID must be within 1 and 255.",
             {}},
            {"network id 255", tarnwick_unit(4, 0), {{network_id, "255"}}, "", {{124, 1, "FF"}}},
            {"multicast transmit address",
             tarnwick_unit(4, 0),
             {{transmit, "239.1.1.1"}},
             "Not a valid unicast address.",
             {}},
            {"unicast receive address",
             tarnwick_unit(4, 0),
             {{receive, "10.1.1.1"}},
             "Not a valid multicast address.",
             {}},
            {"receive 0.0.0.0 and a multicast one",
             tarnwick_unit(4, 0),
             {{transmit, "10.2.3.4"}},
             "",
             {{0, 8, "0A02030400000000"}}},
            {"receive multicast", tarnwick_unit(4, 0), {{receive, "239.2.2.2"}}, "", {{4, 4, "EF020202"}}},
            // Outside Tarnwick addressing the fields are disabled, unchecked, and still written back.
            {"outside Tarnwick addressing",
             tarnwick_unit(1, 0),
             {{transmit, "239.1.1.1"}, {receive, "10.1.1.1"}, {network_id, "9"}, {1267, "far"}},
             "",
             {{0, 8, "EF0101010A010101"}, {124, 1, "09"}, {100, 4, "66617200"}}},
            {"no transmit address", tarnwick_unit(4, 0, {{0, 0}, {3, 0}}), {}, "", {{0, 4, "00000000"}}},
            {"expansion unit",
             tarnwick_unit(4, 0, {{251, 1}, {switching, 0x1F}}),
             {{expansion}},
             "",
             {{expansion_at, 1, "01"}, {251, 1, "00"}, {switching, 1, "00"}}},
            {"hub",
             tarnwick_unit(4, 0, {{251, 1}, {switching, 0x1F}}),
             {},
             "",
             {{251, 1, "01"}, {switching, 1, "04"}}},
            {"remote",
             tarnwick_unit(4, 1, {{251, 1}, {switching, 0x1F}}),
             {},
             "",
             {{251, 1, "01"}, {switching, 1, "1F"}}},
            {"remote without SOTM",
             tarnwick_unit(4, 1, {{274, 5}, {278, 1}}),
             {{on_the_move}},
             "",
             {{274, 5, "0000000001"}}},
            {"hub with SOTM", tarnwick_unit(4, 0, {{274, 5}}), {{on_the_move}}, "", {{274, 5, "0500000001"}}},
            {"to remote", tarnwick_unit(4, 0), {{remote}}, "", {{role, 1, "01"}}},
        });
}

TEST(TuneboardQx54Pages, TarnwickEnableRule) {
    // A model without a switch: a hub that is not an expansion unit cannot become a remote.
    unit plain = tarnwick_unit(4, 0);
    plain.model = 55;
    look_at(tab::tarnwick, plain, {}, [](QWidget* sheet) {
        EXPECT_FALSE(enabled(sheet, remote));
        EXPECT_TRUE(enabled(sheet, expansion));
        EXPECT_TRUE(enabled(sheet, transmit));
    });
    // No transmit address: neither its control nor its label.
    look_at(tab::tarnwick, tarnwick_unit(4, 0, {{0, 0}, {3, 0}}), {}, [](QWidget* sheet) {
        EXPECT_FALSE(control(sheet, transmit)->isVisible());
        EXPECT_FALSE(control(sheet, transmit_label)->isVisible());
        EXPECT_TRUE(control(sheet, receive)->isVisible());
    });
    // From remote to hub, SOTM shows the hub's flag, not the satellite id.
    look_at(tab::tarnwick, tarnwick_unit(4, 1, {{274, 5}}), {}, [](QWidget* sheet) {
        EXPECT_TRUE(checked(sheet, on_the_move));
        play(sheet, {hub});
        EXPECT_FALSE(checked(sheet, on_the_move));
        EXPECT_TRUE(enabled(sheet, 1490)); // heart beat, a hub's in Tarnwick addressing
    });
    // An expansion unit has no carrier inhibit; outside Tarnwick addressing the addresses are disabled.
    look_at(tab::tarnwick, tarnwick_unit(1, 0, {{expansion_at, 1}, {162, 9}}), {}, [](QWidget* sheet) {
        EXPECT_FALSE(enabled(sheet, inhibit_box));
        EXPECT_FALSE(checked(sheet, inhibit_box));
        EXPECT_EQ(control<QLineEdit>(sheet, inhibit)->text(), QStringLiteral("0sec"));
        for (int id : {network_id, 1267, transmit, receive, 1490})
            EXPECT_FALSE(enabled(sheet, id)) << id;
    });
}

// Network page: 1487 the addressing mode, 1276 subnet bits, 1425 DHCP relay.
constexpr std::size_t tarnwick_features[] = {232, 251, 126, 3354, 230, 233};

unit network_unit(std::uint8_t addressing, std::uint16_t model = 53) {
    unit u;
    u.model = model;
    u.bytes = {{qx54::at::addressing_mode, addressing},
               {98, 24},
               {switching, 0x1F},
               {158, 0},
               {159, 0},
               {160, 0},
               {161, 0},
               {3212, 0x01},
               {3213, 0xF4}}; // latency 500 ms (16-bit values are big-endian)
    for (std::size_t at : tarnwick_features)
        u.bytes.push_back({at, 1});
    return u;
}

TEST(TuneboardQx54Pages, NetworkApply) {
    const std::string between = "Number of subnet bits must be between 8 and 30.";
    const std::string longer = "The Subnet Bits must be equal to 0 or within 8 and 30 or equal to 32.";
    const std::string illegal = "Illegal IP address.";
    unit no_demodulator = network_unit(4);
    no_demodulator.demodulators = 0;
    no_demodulator.bytes.push_back({126, 0x11});
    run_rows(tab::network,
             {
                 {"8 bits", network_unit(4), {{1276, "8"}}, "", {{98, 1, "08"}}},
                 {"30 bits", network_unit(4), {{1276, "30"}}, "", {{98, 1, "1E"}}},
                 {"0 bits", network_unit(4), {{1276, "0"}}, between, {{98, 1, "00"}}},
                 {"32 bits", network_unit(4), {{1276, "32"}}, between, {{98, 1, "20"}}},
                 {"7 bits", network_unit(4), {{1276, "7"}}, longer, {{98, 1, "18"}}},
                 {"31 bits", network_unit(4), {{1276, "31"}}, longer, {}},
                 {"relay 9.255.255.255", network_unit(4), {{1425, "9.255.255.255"}}, illegal, {}},
                 {"relay 127.0.0.1", network_unit(4), {{1425, "127.0.0.1"}}, illegal, {}},
                 {"relay 224.0.0.1", network_unit(4), {{1425, "224.0.0.1"}}, illegal, {}},
                 {"relay 10.0.0.0", network_unit(4), {{1425, "10.0.0.0"}}, "", {{158, 4, "0A000000"}}},
                 {"relay 223.255.255.255",
                  network_unit(4),
                  {{1425, "223.255.255.255"}},
                  "",
                  {{158, 4, "DFFFFFFF"}}},
                 {"no relay", network_unit(4), {}, "", {{158, 4, "00000000"}}},
                 // Leaving Tarnwick addressing switches its features off; staying keeps them.
                 {"small network mode",
                  network_unit(4),
                  {{1487, "#0"}},
                  "",
                  {{154, 1, "01"},
                   {126, 1, "00"},
                   {230, 1, "00"},
                   {232, 1, "00"},
                   {233, 1, "00"},
                   {251, 1, "00"},
                   {3354, 1, "00"},
                   {switching, 1, "00"}}},
                 {"Tarnwick addressing",
                  network_unit(1),
                  {{1487, "#3"}},
                  "",
                  {{154, 1, "04"},
                   {126, 1, "01"},
                   {230, 1, "01"},
                   {232, 1, "01"},
                   {233, 1, "01"},
                   {251, 1, "01"},
                   {3354, 1, "01"},
                   {switching, 1, "1F"}}},
                 {"managed switch mode", network_unit(4), {{1487, "#4"}}, "", {{154, 1, "05"}}},
                 // A model without a switch offers no managed switch mode: a unit stored in it has no choice.
                 {"model 55 in managed switch mode", network_unit(5, 55), {}, "UNDEFINED", {{154, 1, "05"}}},
                 {"model 55, a mode chosen", network_unit(5, 55), {{1487, "#2"}}, "", {{154, 1, "03"}}},
                 {"no demodulator", no_demodulator, {}, "", {{126, 1, "01"}}},
             });
}

TEST(TuneboardQx54Pages, NetworkFill) {
    look_at(tab::network, network_unit(3, 55), {}, [](QWidget* sheet) {
        auto* modes = control<QComboBox>(sheet, 1487);
        EXPECT_EQ(modes->count(), 4);
        EXPECT_EQ(modes->currentText(), QStringLiteral("Point-To-Point Mode"));
        EXPECT_FALSE(enabled(sheet, 1275));
    });
    unit none = network_unit(4);
    none.demodulators = 0;
    none.bytes.push_back({126, 0x10});
    look_at(tab::network, none, {}, [](QWidget* sheet) {
        EXPECT_EQ(control<QComboBox>(sheet, 1487)->count(), 5);
        EXPECT_FALSE(checked(sheet, 1298));
        EXPECT_FALSE(enabled(sheet, 1298));
    });
}

TEST(TuneboardQx54Pages, ManagedSwitchAndVlan) {
    constexpr std::size_t interface_at = qx54::at::gateway_interface;
    run_rows(tab::managed_switch,
             {
                 {"interface 0", {53, 1, {{interface_at, 0}}}, {}, "", {{interface_at, 1, "01"}}},
                 {"interface 2", {53, 1, {{interface_at, 2}}}, {}, "", {{interface_at, 1, "01"}}},
                 {"WAN", {53, 1, {{interface_at, 1}}}, {{1509}}, "", {{interface_at, 1, "03"}}},
                 {"gateway, VLAN and learning",
                  {53, 1, {{qx54::at::addressing_mode, 5}, {8, 0}, {263, 0}, {279, 0}}},
                  {{1510, "10.9.8.7"}, {1523}, {1511}, {1289}},
                  "",
                  {{256, 5, "0A09080701"}, {263, 1, "01"}, {279, 1, "01"}, {8, 1, "01"}}},
                 {"VLAN cleared in small network mode",
                  {53, 1, {{qx54::at::addressing_mode, 1}, {263, 1}}},
                  {{1523}},
                  "",
                  {{263, 1, "00"}}},
             });
    // Outside managed switch mode a cleared VLAN box cannot be set; a set one can be cleared and stays
    // enabled.
    look_at(tab::managed_switch,
            {53, 1, {{qx54::at::addressing_mode, 1}, {263, 0}, {279, 1}, {interface_at, 1}}}, {{1511}},
            [](QWidget* sheet) {
                EXPECT_FALSE(enabled(sheet, 1523));
                EXPECT_FALSE(checked(sheet, 1511));
                EXPECT_TRUE(enabled(sheet, 1511));
                EXPECT_TRUE(checked(sheet, 1508));
            });
    // The VLAN page: this build's table, no "Enable VLAN" of its own; its apply leaves 263 alone.
    unit vlans{53, 1, {{263, 1}, {qx54::at::vlans + 1, 0x05}, {qx54::at::vlans + 2, 'A'}}};
    look_at(tab::vlan, vlans, {}, [](QWidget* sheet) {
        EXPECT_EQ(control(sheet, 1523), nullptr);
        auto* list = control<QTreeWidget>(sheet, 1007);
        ASSERT_NE(list, nullptr);
        ASSERT_EQ(list->topLevelItemCount(), 1);
        EXPECT_EQ(list->topLevelItem(0)->text(0), QStringLiteral("5"));
    });
    run_rows(tab::vlan, {{"rewritten", vlans, {}, "", {{263, 1, "01"}, {qx54::at::vlans, 3, "000541"}}}});
}

// IGMP: 1346 enable, 1347 query period, 1348 response time, 1350 queries, 1353 router alert, 1354 interval.
constexpr std::size_t igmp_at = qx54::at::igmp;

TEST(TuneboardQx54Pages, IgmpApply) {
    auto igmp_unit = [](std::uint16_t model, std::uint8_t enable, std::uint8_t flags) {
        return unit{model,
                    1,
                    {{228, enable},
                     {igmp_at, 3},
                     {igmp_at + 1, flags},
                     {igmp_at + 2, 0},
                     {igmp_at + 3, 60},
                     {igmp_at + 4, 0},
                     {igmp_at + 5, 10},
                     {igmp_at + 6, 0},
                     {igmp_at + 7, 7}}};
    };
    run_rows(tab::igmp, {
                            {"enabled", igmp_unit(53, 1, 0), {{1346}}, "", {{228, 1, "02"}}},
                            {"disabled", igmp_unit(53, 2, 0), {{1346}}, "", {{228, 1, "01"}}},
                            // The client fields are disabled without a switch and written back unchanged.
                            {"model 55", igmp_unit(55, 2, 0x05), {}, "", {{igmp_at, 8, "0305003C000A0007"}}},
                            {"V2",
                             igmp_unit(53, 2, 0x00),
                             {{1352}, {1350}, {1354, "12sec"}},
                             "",
                             {{igmp_at + 1, 1, "07"}, {igmp_at + 6, 2, "000C"}}},
                            {"response time too long",
                             igmp_unit(53, 2, 0x00),
                             {{1347, "10sec"}, {1348, "9sec"}, {1350}, {1354, "12sec"}},
                             "Response Time must be two seconds less than Query Period",
                             {{igmp_at, 8, "0301000A0009000C"}}},
                            {"query period 10, response 8",
                             igmp_unit(53, 2, 0),
                             {{1347, "10sec"}, {1348, "8sec"}},
                             "",
                             {{igmp_at + 2, 4, "000A0008"}}},
                        });
    look_at(tab::igmp, igmp_unit(55, 0, 0), {}, [](QWidget* sheet) {
        EXPECT_FALSE(enabled(sheet, 1346));
        EXPECT_FALSE(checked(sheet, 1346));
        for (int id : {1350, 1351, 1352, 1353, 1354})
            EXPECT_FALSE(enabled(sheet, id)) << id;
        EXPECT_TRUE(enabled(sheet, 1347));
    });
}

// A refused field keeps its tab when another is chosen; mended, the tab can be left and the sheet confirmed.
TEST(TuneboardQx54Pages, ABadFieldKeepsItsTab) {
    app();
    configuration config = unit_config(tarnwick_unit(4, 0));
    qx54_editor::sheet_site site(config);
    const tab tabs[] = {tab::tarnwick, tab::access};
    int kept = -1, left = -1;
    std::string refusal;
    when_sheet_shown([&](QWidget* sheet) {
        play(sheet, {network_id, "0"});
        choose_tab(sheet, 1);
        kept = current_tab(sheet);
        if (QLabel* popup = help_popup())
            refusal = popup->text().toStdString();
        play(sheet, {network_id, "12"});
        choose_tab(sheet, 1);
        left = current_tab(sheet);
        press(sheet, "ok");
        if (sheet->isVisible()) {
            ADD_FAILURE() << "OK refused";
            press(sheet, "cancel");
        }
    });
    EXPECT_TRUE(
        qx54_editor::run_sheet(nullptr, "C", tabs, [&](tab t) { return qx54_editor::make_page(t, site); }));
    EXPECT_EQ(kept, 0);
    EXPECT_EQ(refusal, "The TW_NETWORK_ID must be within 1 and 255.");
    EXPECT_EQ(left, 1);
    EXPECT_EQ(config.working().u8(124), 12);
}

// Each page of a Tarnwick unit with a switch, drawn through the editor's own sheet and saved as PNG.
TEST(TuneboardQx54Pages, DrawnOnTheSheet) {
    app();
    // IGMP on, and a Network page that can be left (latency 500 ms, 24 subnet bits).
    unit u = tarnwick_unit(4, 0, {{228, 2}, {3212, 0x01}, {3213, 0xF4}, {98, 24}});
    configuration config = unit_config(u);
    const auto tabs = qx54_editor::tab_set(config.working());
    std::vector<std::string> saved;
    when_sheet_shown([&](QWidget* sheet) {
        for (tab t : {tab::tarnwick, tab::network, tab::managed_switch, tab::vlan, tab::igmp}) {
            const auto at = std::find(tabs.begin(), tabs.end(), t);
            if (at == tabs.end()) {
                ADD_FAILURE() << "no tab " << static_cast<int>(t);
                continue;
            }
            choose_tab(sheet, static_cast<int>(at - tabs.begin()));
            EXPECT_EQ(current_tab(sheet), at - tabs.begin());
            std::string name;
            for (char16_t c : qx54_editor::tab_text(t))
                name += static_cast<char>(c);
            std::replace(name.begin(), name.end(), ' ', '_');
            saved.push_back(krx::qt::testing::save_grab(sheet, "qx54_page_" + name));
        }
        press(sheet, "cancel");
    });
    EXPECT_FALSE(qx54_editor::edit(nullptr, "QX4XX Configuration", config));
    ASSERT_EQ(saved.size(), 5u);
    for (const std::string& path : saved)
        EXPECT_FALSE(QImage(QString::fromStdString(path)).isNull()) << path;
}

} // namespace
} // namespace tuneboard
