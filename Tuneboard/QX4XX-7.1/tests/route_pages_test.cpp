// The static route list and its Route Entry dialog through the fake backend: rows from the image, the
// list operations on the packed table at its limits, and the dialog's checks as one table.
#include "page_run.h"

namespace tuneboard {
namespace {

using namespace testing;

constexpr std::size_t route_row = 6;
// Byte offset of the route table in the image: 280 slots of 28 bytes, so slot n starts at
// routes_at + 28 * n.
constexpr std::size_t routes_at = 15868;

// One route in readable form. The fields follow the tests' convenience, not the order of the
// stored record, which put_route() lays out. The name is borrowed and must stay alive until the
// image has been written.
struct route_bytes {
    const char* name;
    ipv4 network;
    std::uint8_t bits = 24;
    // 0 is Ethernet, 1 satellite and 2 the value of multicast routes, whose port is displayed as
    // "Off".
    std::uint8_t port = 0;
    ipv4 hop{};
    // Bit 0x01 is SAT->LAN and 0x02 LAN->SAT. 0x1C covers both compressions and DES, with 0x10 for
    // DES.
    std::uint8_t features = 0;
    std::uint8_t key = 0;
    std::uint16_t hdlc = 0;
};

// Defines the 28 bytes that the expected hex strings further down spell out: name 13, port 1,
// network 4, subnet bits 1, key 1, HDLC address 2, next hop 4, features 1 and a last byte that
// stays 0. Nothing is checked, so a test can store values that the dialog would refuse.
void put_route(image& img, std::size_t slot, const route_bytes& r) {
    const std::size_t at = routes_at + 28 * slot;
    // Zeroing the slot first clears the last byte, which none of the writes below sets.
    img.fill(at, 28, 0);
    img.set_text(at, 13, r.name);
    img.set_u8(at + 13, r.port);
    img.set_address(at + 14, r.network);
    img.set_u8(at + 18, r.bits);
    img.set_u8(at + 19, r.key);
    img.set_u16(at + 20, r.hdlc);
    img.set_address(at + 22, r.hop);
    img.set_u8(at + 26, r.features);
}

// The modem at 10.1.1.5/24 in a working mode, with routes.
std::function<void(image&)> unit(std::uint8_t mode,
                                 std::vector<std::pair<std::size_t, route_bytes>> routes = {}) {
    // Mode and routes are captured by value because the function runs after unit() has returned;
    // the names inside the routes remain borrowed pointers.
    return [mode, routes](image& img) {
        img.set_u8(qx71::at::working_mode, mode);
        img.set_address(94, {10, 1, 1, 5});
        img.set_u8(98, 24);
        // Empties all 280 slots first, so the list holds the routes of the test and nothing else.
        // The slot numbers come from the caller, which lets a test leave gaps.
        img.fill(routes_at, 280 * 28, 0);
        for (const auto& [slot, r] : routes)
            put_route(img, slot, r);
    };
}

const route_bytes alpha{"alpha", {20, 0, 0, 0}, 8, 0, {10, 1, 1, 1}};
// The satellite route of the set: it has an HDLC address in place of a next hop, all three
// features and key 3. Tests copy it where they need those fields filled in.
const route_bytes bravo{"bravo", {30, 1, 0, 0}, 16, 1, {}, 0x1C, 3, 0x2A};
const route_bytes charlie{"charlie", {40, 2, 2, 0}, 24, 0, {10, 1, 1, 9}};

// Reads the rows as displayed: slot number, padded to three characters, and name. In a sorted view
// this shows both the order on screen and the slot of each route.
std::vector<std::string> names(page_run& run) {
    std::vector<std::string> out;
    for (const auto& cells : run.ui.rows(run.page, 1007))
        out.push_back(krx::platform::to_ansi(cells.at(0)) + " " + krx::platform::to_ansi(cells.at(1)));
    return out;
}

TEST(TuneboardRouteList, RowTextsFromTheImage) {
    struct row {
        const char* name;
        std::uint8_t mode;
        route_bytes route;
        std::string text;
    };
    // The Next Hop column depends on route and mode. An Ethernet route shows its next hop. A
    // satellite route shows its HDLC address in modes 1 and 2, and a fixed word in modes 0, 4 and
    // 7. A multicast route shows the HDLC address if it sends LAN->SAT, otherwise N/A. Undefined
    // values must give a text as well: port byte 0xFF shows "Inval" and key 10 "UNDEFINED".
    const row rows[] = {
        {"an Ethernet route", 1, alpha, "  0|alpha|20.0.0.0/8|10.1.1.1|N/A|toEth|N|N|N|Clear"},
        {"a satellite route with its features", 1, bravo, "  0|bravo|30.1.0.0/16|0x2A|N/A|toSat|Y|Y|Y|Key3"},
        {"HDLC zero", 2, {"z", {30, 0, 0, 0}, 8, 1}, "  0|z|30.0.0.0/8|0x0|N/A|toSat|N|N|N|Clear"},
        {"point to point", 4, bravo, "  0|bravo|30.1.0.0/16|POINT-TO-POINT|N/A|toSat|Y|Y|Y|Key3"},
        {"managed switch", 0, bravo, "  0|bravo|30.1.0.0/16|POINT-TO-POINT|N/A|toSat|Y|Y|Y|Key3"},
        {"a Tarnwick mode", 7, bravo, "  0|bravo|30.1.0.0/16|NONE|N/A|toSat|Y|Y|Y|Key3"},
        {"port bits 3, key 10",
         1,
         {"odd", {30, 0, 0, 0}, 8, 0xFF, {}, 0, 10},
         "  0|odd|30.0.0.0/8|0x0|N/A|Inval|N|N|N|UNDEFINED"},
        {"multicast both ways",
         1,
         {"m", {239, 1, 1, 1}, 32, 2, {}, 3, 9, 0xB},
         "  0|m|239.1.1.1/32|0xB|L->S/S->L|Off|N|N|N|Random"},
        {"multicast LAN->SAT",
         1,
         {"m", {224, 0, 0, 9}, 32, 2, {}, 2},
         "  0|m|224.0.0.9/32|0x0|LAN->SAT|Off|N|N|N|Clear"},
        {"multicast SAT->LAN",
         1,
         {"m", {224, 0, 0, 9}, 32, 2, {}, 1},
         "  0|m|224.0.0.9/32|N/A|SAT->LAN|Off|N|N|N|Clear"},
        {"multicast neither way",
         1,
         {"m", {239, 0, 0, 9}, 32, 2},
         "  0|m|239.0.0.9/32|N/A|NONE|Off|N|N|N|Clear"},
        {"a name of 13 characters",
         1,
         {"thirteenchars", {20, 0, 0, 0}, 8, 0, {10, 1, 1, 1}},
         "  0|thirteenchars|20.0.0.0/8|10.1.1.1|N/A|toEth|N|N|N|Clear"},
    };
    for (const row& r : rows) {
        page_run run({}, route_row, unit(r.mode, {{0, r.route}}));
        ASSERT_EQ(run.ui.rows(run.page, 1007).size(), 1u) << r.name;
        EXPECT_EQ(row_text(run, 0), r.text) << r.name;
    }
    page_run run({}, route_row, unit(1));
    EXPECT_EQ(
        run.ui.columns(run.page, 1007),
        (std::vector<std::u16string>{u"#", u"Route Name", u"Network Address", u"Next Hop", u"Mcast", u"Port",
                                     u"Header Compression", u"Payload Compression", u"DES", u"DesKey"}));
}

TEST(TuneboardRouteList, ButtonsAndTheirLabel) {
    page_run empty({}, route_row, unit(1));
    EXPECT_TRUE(empty.ui.rows(empty.page, 1007).empty());
    EXPECT_EQ(empty.text(1011), "&Add...");
    EXPECT_TRUE(empty.enabled(1011));
    EXPECT_FALSE(empty.enabled(1010));
    EXPECT_FALSE(empty.enabled(1009));
    EXPECT_FALSE(empty.enabled(1012));

    page_run run({}, route_row, unit(1, {{0, alpha}, {1, bravo}, {2, charlie}}));
    EXPECT_TRUE(run.enabled(1012));
    // With a row chosen the new route goes behind it, so the button reads Insert unless the row is
    // the last one.
    run.ui.choose(run.page, 1007, 0);
    EXPECT_EQ(run.text(1011), "&Insert...");
    EXPECT_TRUE(run.enabled(1010));
    EXPECT_TRUE(run.enabled(1009));
    run.ui.choose(run.page, 1007, 2);
    EXPECT_EQ(run.text(1011), "&Add...") << "after the last route the new one is appended";

    // 280 routes: Insert is disabled.
    std::vector<std::pair<std::size_t, route_bytes>> full;
    // Sized once and not grown, because the routes keep pointers into these strings.
    std::vector<std::string> labels(280);
    for (std::size_t i = 0; i < 280; ++i) {
        labels[i] = "r" + std::to_string(i);
        // The index is spread over two octets to keep the networks distinct beyond 256 routes:
        // number 279 becomes 20.1.23.0.
        full.push_back(
            {i,
             {labels[i].c_str(), {20, static_cast<std::uint8_t>(i >> 8), static_cast<std::uint8_t>(i), 0}}});
    }
    page_run all({}, route_row, unit(1, full));
    EXPECT_EQ(all.ui.rows(all.page, 1007).size(), 280u);
    EXPECT_FALSE(all.enabled(1011));
    // Removing a route from the middle of a full table: the 179 behind it move up one slot, so
    // slot 100 then holds r101, the last slot is zeroed and Insert is enabled again.
    all.ui.choose(all.page, 1007, 100);
    all.ui.box_answers.push_back(IDYES);
    all.ui.click(all.page, 1009);
    EXPECT_EQ(all.ui.rows(all.page, 1007).size(), 279u);
    EXPECT_TRUE(all.enabled(1011));
    EXPECT_EQ(all.bytes(routes_at + 279 * 28, 28), std::string(56, '0'));
    EXPECT_EQ(all.config.working().text(routes_at + 100 * 28, 13), "r101");
}

TEST(TuneboardRouteEntry, ChecksOfOk) {
    struct row {
        const char* name;
        std::uint8_t mode;
        int select; // the row chosen first, -1 none
        int button;
        // Played in order, with the dialog reacting to every step. One row types a multicast
        // address and then a normal one, which leaves neither port selected.
        std::vector<act> acts;
        std::string refusal;
        // Hex digits in the record order of put_route(), split roughly by field. In the default
        // route, 64656661756C74 is the name "default" and 0A010107 the next hop 10.1.1.7.
        std::string stored; // the new or modified route's 28 bytes after OK
        // A new route goes behind the chosen one: slot 1 after alpha, slot 2 after bravo. Modify
        // stays in its own slot. After a refusal this field is not used.
        std::size_t slot;
    };
    const std::u16string eth = u"";
    // Button 1011 opens the dialog with a copy of the chosen route, so the acts list only what
    // differs, and an unchanged copy is refused for its name. The same copying explains the next
    // hop 0A010101 in the multicast results: it comes from alpha. Destinations are tested next to
    // their limits, such as subnet bits 7 and 31, and the HDLC address is read as hex, "1a2b"
    // becoming 1A2B.
    const row rows[] = {
        {"a copy without a new name", 1, 0, 1011, {}, "1306: Route name alpha already used.", "", 0},
        {"an empty name", 1, 0, 1011, {{1306, u""}}, "1306: Invalid route name.", "", 0},
        {"a name of 14 characters",
         1,
         0,
         1011,
         {{1306, u"fourteenchars!"}},
         "1306: Text string exceeds maximum field width by 1 character(s).",
         "",
         0},
        {"the same destination",
         1,
         0,
         1011,
         {{1306, u"delta"}},
         "1249: Destination address 20.0.0.0 is already used for route alpha.",
         "",
         0},
        {"subnet bits 31",
         1,
         0,
         1011,
         {{1306, u"delta"}, {1249, u"50.0.0.0"}, {1263, u"31"}},
         "1263: The Subnet Bits must be equal to 0 or within 8 and 30 or equal to 32.",
         "",
         0},
        {"subnet bits 7",
         1,
         0,
         1011,
         {{1306, u"delta"}, {1249, u"50.0.0.0"}, {1263, u"7"}},
         "1263: The Subnet Bits must be equal to 0 or within 8 and 30 or equal to 32.",
         "",
         0},
        {"first octet below 10",
         1,
         0,
         1011,
         {{1306, u"delta"}, {1249, u"5.0.0.0"}, {1263, u"8"}},
         "1249: Illegal IP address.",
         "",
         0},
        {"first octet 127",
         1,
         0,
         1011,
         {{1306, u"delta"}, {1249, u"127.0.0.0"}, {1263, u"8"}},
         "1249: Illegal IP address.",
         "",
         0},
        {"0.0.0.0 with 8 bits",
         1,
         0,
         1011,
         {{1306, u"delta"}, {1249, u"0.0.0.0"}, {1263, u"8"}},
         "1249: Illegal IP address.",
         "",
         0},
        {"class B with 12 bits",
         1,
         0,
         1011,
         {{1306, u"delta"}, {1249, u"172.16.0.0"}, {1263, u"12"}},
         "1249: IP address inconsistent with number of subnet bits.",
         "",
         0},
        {"a host part",
         1,
         0,
         1011,
         {{1306, u"delta"}, {1249, u"10.1.2.0"}, {1263, u"16"}},
         "1249: Host part of destination IP address must be all zeroes.",
         "",
         0},
        {"the local subnet",
         1,
         0,
         1011,
         {{1306, u"delta"}, {1249, u"10.1.1.0"}, {1263, u"24"}},
         "1249: Route destination must not be on local subnet.",
         "",
         0},
        {"next hop off the local subnet",
         1,
         0,
         1011,
         {{1306, u"delta"}, {1249, u"10.0.0.0"}, {1263, u"8"}, {1309, u"10.2.0.1"}},
         "1309: Next hop must be on local subnet.",
         "",
         0},
        {"next hop the modem itself",
         1,
         0,
         1011,
         {{1306, u"delta"}, {1249, u"10.1.1.128"}, {1263, u"25"}, {1309, u"10.1.1.5"}},
         "1309: Next hop must not be the same as system IP address.",
         "",
         0},
        {"a default route with an empty next hop",
         1,
         0,
         1011,
         {{1306, u"default"}, {1249, u"0.0.0.0"}, {1263, u"0"}, {1309, u""}},
         "1309: Next hop must be on local subnet.",
         "",
         0},
        {"a default route",
         1,
         0,
         1011,
         {{1306, u"default"}, {1249, u""}, {1263, u"0"}, {1309, u"10.1.1.7"}},
         "",
         "64656661756C74000000000000"
         "00"
         "00000000"
         "00"
         "00"
         "0000"
         "0A010107"
         "00"
         "00",
         1},
        {"a wider route around the local subnet, bits read to the first non-digit",
         1,
         0,
         1011,
         {{1306, u"wide"}, {1249, u"10.0.0.0"}, {1263, u"8 bits"}, {1309, u"10.1.1.1"}},
         "",
         "77696465000000000000000000"
         "00"
         "0A000000"
         "08"
         "00"
         "0000"
         "0A010101"
         "00"
         "00",
         1},
        {"no port chosen",
         1,
         0,
         1011,
         {{1306, u"delta"}, {1249, u"239.0.0.1"}, {1249, u"50.0.0.0"}, {1263, u"8"}},
         "1311: You must select either Ethernet or Satellite.",
         "",
         0},
        {"a satellite route's HDLC address; features not per route are cleared",
         1,
         1,
         1011,
         {{1306, u"echo"}, {1249, u"60.0.0.0"}, {1263, u"8"}, {1307, u"1a2b"}},
         "",
         "6563686F000000000000000000"
         "01"
         "3C000000"
         "08"
         "00"
         "1A2B"
         "00000000"
         "00"
         "00",
         2},
        {"HDLC 0",
         1,
         1,
         1011,
         {{1306, u"echo"}, {1249, u"60.0.0.0"}, {1263, u"8"}, {1307, u"0"}},
         "1307: HDLC address required.",
         "",
         0},
        {"HDLC x",
         1,
         1,
         1011,
         {{1306, u"echo"}, {1249, u"60.0.0.0"}, {1263, u"8"}, {1307, u"x1"}},
         "1307: integer expected",
         "",
         0},
        {"HDLC above FFFF",
         1,
         1,
         1011,
         {{1306, u"echo"}, {1249, u"60.0.0.0"}, {1263, u"8"}, {1307, u"10000"}},
         "1307: integer overflow",
         "",
         0},
        {"a multicast route",
         1,
         0,
         1011,
         {{1306, u"mc"}, {1249, u"239.1.2.3"}},
         "",
         "6D6300000000000000000000000"
         "2"
         "EF010203"
         "20"
         "00"
         "0000"
         "0A010101"
         "01"
         "00",
         1},
        {"a multicast route LAN->SAT as well",
         1,
         0,
         1011,
         {{1306, u"mc"}, {1249, u"239.1.2.3"}, {1317, nullptr}, {1307, u"B"}},
         "",
         "6D6300000000000000000000000"
         "2"
         "EF010203"
         "20"
         "00"
         "000B"
         "0A010101"
         "03"
         "00",
         1},
        {"modify keeps its own name",
         1,
         0,
         1010,
         {{1309, u"10.1.1.2"}},
         "",
         "616C706861000000000000000000"
         "14000000"
         "08"
         "00"
         "0000"
         "0A010102"
         "00"
         "00",
         0},
        {"modify onto another route's name",
         1,
         0,
         1010,
         {{1306, u"bravo"}},
         "1306: Route name bravo already used.",
         "",
         0},
    };
    for (const row& r : rows) {
        // alpha in slot 0 is the Ethernet template and bravo in slot 1 the satellite one; the row
        // chosen next decides which of them is copied.
        page_run run({}, route_row, unit(r.mode, {{0, alpha}, {1, bravo}}));
        const std::string before = run.bytes(routes_at, 280 * 28);
        if (r.select >= 0)
            run.ui.choose(run.page, 1007, r.select);
        const entry_result result = play_entry(run, r.button, r.acts);
        EXPECT_EQ(result.refusal, r.refusal) << r.name;
        if (!r.refusal.empty()) {
            // The whole table is compared, so a refused dialog may not have shifted or packed
            // other routes either.
            EXPECT_EQ(run.bytes(routes_at, 280 * 28), before) << r.name << ": Cancel changed the table";
            continue;
        }
        EXPECT_EQ(run.bytes(routes_at + 28 * r.slot, 28), r.stored) << r.name;
    }
}

TEST(TuneboardRouteEntry, OpeningAndEnablingRules) {
    page_run run({}, route_row, unit(1, {{0, alpha}, {1, bravo}}));
    // Add behind the last row: a copy of it, numbered one more.
    auto look_add = [&](HWND dialog) {
        EXPECT_EQ(krx::platform::to_ansi(run.ui.text(dialog, 1306)), "bravo");
        // The stored 0x2A appears in the field without the 0x that the list puts in front of it.
        EXPECT_EQ(krx::platform::to_ansi(run.ui.text(dialog, 1307)), "2A");
        EXPECT_EQ(run.ui.check(dialog, 1311), static_cast<UINT>(BST_CHECKED));
        EXPECT_FALSE(run.ui.enabled(GetDlgItem(dialog, 1309))) << "next hop needs Ethernet";
        EXPECT_TRUE(run.ui.enabled(GetDlgItem(dialog, 1307)));
        // Not per route (factory: unavailable): the boxes are disabled.
        EXPECT_FALSE(run.ui.enabled(GetDlgItem(dialog, 1312)));
        // Typing a multicast address: 32 bits, no port, SAT->LAN; unchecking it checks LAN->SAT.
        run.ui.type(dialog, 1249, u"224.1.1.1");
        EXPECT_EQ(run.ui.text(dialog, 1263), u"32");
        EXPECT_EQ(run.ui.check(dialog, 1310), static_cast<UINT>(BST_UNCHECKED));
        EXPECT_EQ(run.ui.check(dialog, 1311), static_cast<UINT>(BST_UNCHECKED));
        EXPECT_EQ(run.ui.check(dialog, 1318), static_cast<UINT>(BST_CHECKED));
        // The subnet bits are fixed at 32 for a multicast address, so the field is disabled until
        // a normal address is typed.
        EXPECT_FALSE(run.ui.enabled(GetDlgItem(dialog, 1263)));
        EXPECT_TRUE(run.ui.enabled(GetDlgItem(dialog, 1318)));
        // At least one direction has to remain, so clearing SAT->LAN turns LAN->SAT on.
        run.ui.click(dialog, 1318);
        EXPECT_EQ(run.ui.check(dialog, 1317), static_cast<UINT>(BST_CHECKED));
        // Back at a normal address the multicast box is cleared and the subnet bits can be edited
        // again.
        run.ui.type(dialog, 1249, u"50.0.0.0");
        EXPECT_EQ(run.ui.check(dialog, 1317), static_cast<UINT>(BST_UNCHECKED));
        EXPECT_TRUE(run.ui.enabled(GetDlgItem(dialog, 1263)));
    };
    // Titles count from 0: with two routes stored, the appended one is #2.
    EXPECT_EQ(play_entry(run, 1011, {}, look_add).title, u"Add Route #2");
    run.ui.choose(run.page, 1007, 0);
    EXPECT_EQ(play_entry(run, 1010, {}).title, u"Modify Route #0");

    // Managed Switch: destination group, subnet bits and multicast group disabled.
    page_run sw({}, route_row, unit(0, {{0, alpha}}));
    play_entry(sw, 1011, {}, [&](HWND dialog) {
        for (int id : {1310, 1311, 1321, 1263, 1318, 1317, 1322})
            EXPECT_FALSE(sw.ui.enabled(GetDlgItem(dialog, id))) << id;
    });

    // Features per route on a full model: enabled; unavailable DES clears the bit and the key.
    page_run full({}, route_row, [](image& img) {
        // unit() has to run first, since the settings below are added to the image that it
        // prepares.
        unit(1, {{0, bravo}})(img);
        img.set_u16(qx71::at::model, 52);
        const auto& specs = qx71::definition().specs;
        for (qx71::key k : {qx71::TX_HDR_COMPRESSION_ENABLE, qx71::TX_PYLDCOMP_ENABLE})
            img.set_bits(specs[k].offset, specs[k].shift, specs[k].width, 1);
        // DES is made unavailable while the two compressions are available, so the dialog has to
        // treat the three features separately.
        img.set_bits(specs[qx71::TRANS_DES_ENABLE].offset, specs[qx71::TRANS_DES_ENABLE].shift,
                     specs[qx71::TRANS_DES_ENABLE].width, 0);
    });
    full.ui.choose(full.page, 1007, 0);
    play_entry(full, 1010, {}, [&](HWND dialog) {
        EXPECT_TRUE(full.ui.enabled(GetDlgItem(dialog, 1312)));
        EXPECT_TRUE(full.ui.enabled(GetDlgItem(dialog, 1313)));
        EXPECT_FALSE(full.ui.enabled(GetDlgItem(dialog, 1314)));
        EXPECT_EQ(full.ui.check(dialog, 1314), static_cast<UINT>(BST_UNCHECKED));
        // bravo was stored with key 3. Without DES the dialog falls back to the first item, which
        // is stored as key 0.
        EXPECT_EQ(full.ui.selection(dialog, 1315), 0);
        EXPECT_EQ(full.ui.items(dialog, 1315).size(), 10u);
    });
    EXPECT_EQ(full.bytes(routes_at + 19, 1), "00");
    // OK without typing turns features 0x1C into 0x0C: the DES bit 0x10 is dropped and both
    // compression bits stay.
    EXPECT_EQ(full.bytes(routes_at + 26, 1), "0C");
}

TEST(TuneboardRouteList, InsertRemoveMoveClearAndSort) {
    page_run run({}, route_row, unit(1, {{0, alpha}, {1, bravo}, {2, charlie}}));
    // Insert behind the first: the later routes move down.
    run.ui.choose(run.page, 1007, 0);
    // The new route is a copy of alpha with another name and network. It is therefore an Ethernet
    // route too, which the sort by port below depends on.
    EXPECT_EQ(play_entry(run, 1011, {{1306, u"delta"}, {1249, u"50.0.0.0"}, {1263, u"8"}}).refusal, "");
    EXPECT_EQ(names(run), (std::vector<std::string>{"  0 alpha", "  1 delta", "  2 bravo", "  3 charlie"}));
    // The inserted route becomes the selected row, unlike in the remote list, where an insertion
    // clears the selection.
    EXPECT_EQ(selected(run), 1);
    // Cancel changes nothing.
    const std::string before = run.bytes(routes_at, 280 * 28);
    run.ui.on_modal = [&](HWND dialog) { run.ui.click(dialog, IDCANCEL); };
    run.ui.click(run.page, 1011);
    EXPECT_EQ(run.bytes(routes_at, 280 * 28), before);
    // Move: the first cannot go up, the last cannot go down; a move swaps the records.
    run.ui.choose(run.page, 1007, 0);
    run.ui.click(run.page, 1116);
    EXPECT_EQ(names(run)[0], "  0 alpha");
    // alpha and delta change slots, and the selection goes with alpha to row 1.
    run.ui.click(run.page, 1117);
    EXPECT_EQ(names(run), (std::vector<std::string>{"  0 delta", "  1 alpha", "  2 bravo", "  3 charlie"}));
    EXPECT_EQ(run.config.working().text(routes_at + 28, 13), "alpha");
    EXPECT_EQ(selected(run), 1);
    run.ui.choose(run.page, 1007, 3);
    run.ui.click(run.page, 1117);
    EXPECT_EQ(names(run)[3], "  3 charlie");
    // Sort: "#" first turns descending; the names sort ascending; the table stays.
    column_click(run, 0);
    EXPECT_EQ(names(run), (std::vector<std::string>{"  3 charlie", "  2 bravo", "  1 alpha", "  0 delta"}));
    column_click(run, 1);
    EXPECT_EQ(names(run), (std::vector<std::string>{"  1 alpha", "  2 bravo", "  3 charlie", "  0 delta"}));
    // The networks 20, 30, 40 and 50 follow the names, so the order does not change here.
    column_click(run, 2);
    EXPECT_EQ(names(run), (std::vector<std::string>{"  1 alpha", "  2 bravo", "  3 charlie", "  0 delta"}));
    // The three Ethernet routes come before bravo, the satellite route, and keep the order that
    // they had among themselves.
    column_click(run, 5);
    EXPECT_EQ(names(run), (std::vector<std::string>{"  1 alpha", "  3 charlie", "  0 delta", "  2 bravo"}));
    // Slot 0 still holds delta: sorting changed the rows and left the table alone.
    EXPECT_EQ(run.config.working().text(routes_at, 13), "delta");
    // A move in the sorted list swaps the two slots shown next to each other.
    run.ui.choose(run.page, 1007, 0);
    // The first two rows are alpha from slot 1 and charlie from slot 3. The move swaps exactly
    // these two slots, although bravo's slot 2 lies between them.
    run.ui.click(run.page, 1117);
    EXPECT_EQ(run.config.working().text(routes_at + 28, 13), "charlie");
    EXPECT_EQ(run.config.working().text(routes_at + 3 * 28, 13), "alpha");
    // Remove asks with the name; No keeps it, Yes shifts the later routes up.
    run.ui.on_modal = nullptr;
    run.ui.box_answers.push_back(IDNO);
    // A row number, not a slot: in the view sorted by port, delta is displayed third.
    run.ui.choose(run.page, 1007, 2); // delta, slot 0
    run.ui.click(run.page, 1009);
    EXPECT_EQ(run.ui.boxes.back().text, u"Are you sure you want to delete delta?");
    EXPECT_EQ(run.ui.rows(run.page, 1007).size(), 4u);
    run.ui.box_answers.push_back(IDYES);
    run.ui.choose(run.page, 1007, 2);
    run.ui.click(run.page, 1009);
    // The rows are in slot order again after the removal, with the satellite route between the
    // Ethernet ones, so the sort by port is no longer in effect.
    EXPECT_EQ(names(run), (std::vector<std::string>{"  0 charlie", "  1 bravo", "  2 alpha"}));
    EXPECT_EQ(run.bytes(routes_at + 3 * 28, 28), std::string(56, '0'));
    // Clear after a Yes.
    run.ui.box_answers.push_back(IDYES);
    run.ui.click(run.page, 1012);
    EXPECT_EQ(run.ui.boxes.back().text, u"Are you sure you want to delete all entries?");
    EXPECT_EQ(run.ui.boxes.back().caption, u"Confirmation");
    EXPECT_TRUE(names(run).empty());
    // Each byte is two hex digits, so a 28-byte slot gives 56. Clear must zero all 280 slots.
    EXPECT_EQ(run.bytes(routes_at, 280 * 28), std::string(280 * 56, '0'));
    // Add into the empty table: slot 0, titled #0.
    EXPECT_EQ(play_entry(
                  run, 1011,
                  {{1306, u"first"}, {1249, u"50.0.0.0"}, {1263, u"8"}, {1310, nullptr}, {1309, u"10.1.1.1"}})
                  .title,
              u"Add Route #0");
    EXPECT_EQ(names(run), (std::vector<std::string>{"  0 first"}));
    EXPECT_EQ(selected(run), 0);
    // An empty result means that the table built by all these edits was accepted.
    EXPECT_EQ(run.apply(), "");
}

TEST(TuneboardRouteList, ATableWithGapsIsPackedAtItsFirstEdit) {
    // Slot 279 is the last one of the table, so adding behind charlie without packing first would
    // write to a slot 280 that does not exist.
    page_run run({}, route_row, unit(1, {{3, alpha}, {7, bravo}, {279, charlie}}));
    // Gaps are skipped and each route shows its real slot, whereas the remote list ends at its
    // first unused entry.
    EXPECT_EQ(names(run), (std::vector<std::string>{"  3 alpha", "  7 bravo", "279 charlie"}));
    // Insert after the last route: nothing is written past the table, no route is lost.
    EXPECT_EQ(play_entry(run, 1011, {{1306, u"delta"}, {1249, u"50.0.0.0"}, {1263, u"8"}}).refusal, "");
    EXPECT_EQ(names(run), (std::vector<std::string>{"  0 alpha", "  1 bravo", "  2 charlie", "  3 delta"}));
    // The three routes moved to slots 0 to 2 and the new one took slot 3. The other 276 must be
    // zero, so no copy may stay behind in the old slots 7 and 279.
    EXPECT_EQ(run.bytes(routes_at + 4 * 28, 276 * 28), std::string(276 * 56, '0'));

    page_run gaps({}, route_row, unit(1, {{3, alpha}, {7, bravo}, {9, charlie}}));
    // Row 1 is bravo in slot 7: the row has to be translated to its slot before the table is
    // packed and the slots change.
    gaps.ui.choose(gaps.page, 1007, 1);
    gaps.ui.box_answers.push_back(IDYES);
    gaps.ui.click(gaps.page, 1009);
    EXPECT_EQ(names(gaps), (std::vector<std::string>{"  0 alpha", "  1 charlie"}));
    // Cancel of an Insert leaves the gaps as they were.
    page_run cancel({}, route_row, unit(1, {{3, alpha}, {7, bravo}}));
    // Opening the dialog must not pack the table by itself, so the comparison covers all slots,
    // gaps included.
    const std::string before = cancel.bytes(routes_at, 280 * 28);
    cancel.ui.on_modal = [&](HWND dialog) { cancel.ui.click(dialog, IDCANCEL); };
    cancel.ui.click(cancel.page, 1011);
    EXPECT_EQ(cancel.bytes(routes_at, 280 * 28), before);
}

TEST(TuneboardRouteList, AnInsertedRouteReachesTheStoredText) {
    page_run run({}, route_row, unit(1, {{0, alpha}, {1, bravo}}));
    run.ui.choose(run.page, 1007, 0);
    // The copy starts as alpha's Ethernet route. Clicking 1311 turns it into a satellite route,
    // which needs the HDLC address typed after it.
    EXPECT_EQ(
        play_entry(run, 1011,
                   {{1306, u"delta"}, {1249, u"50.0.0.0"}, {1263, u"8"}, {1311, nullptr}, {1307, u"3C"}})
            .refusal,
        "");
    EXPECT_EQ(run.apply(), "");
    const std::vector<std::string> routes = written_lines(run.config, "Rt#");
    // The written lines follow the slots: alpha, the inserted delta, then bravo, which moved from
    // 1 to 2.
    ASSERT_EQ(routes.size(), 3u);
    EXPECT_NE(routes[0].find("alpha"), std::string::npos) << routes[0];
    EXPECT_NE(routes[1].find("delta"), std::string::npos) << routes[1];
    EXPECT_NE(routes[1].find("50.0.0.0/8"), std::string::npos) << routes[1];
    EXPECT_NE(routes[2].find("bravo"), std::string::npos) << routes[2];
    // The index 1 in the prefix selects delta's line. Its address was typed as "3C" and is written
    // with 0x in front.
    const std::vector<std::string> hdlc = written_lines(run.config, "ROUTE_HDLC_ADDR_SAVE#1");
    ASSERT_EQ(hdlc.size(), 1u);
    EXPECT_NE(hdlc[0].find("0x3C"), std::string::npos) << hdlc[0];
    // As many BW lines as there are routes: the inserted one gets its own.
    EXPECT_EQ(written_lines(run.config, "BW#").size(), 3u);
}

} // namespace
} // namespace tuneboard
