// The 5.4 editor's Routing, Admin, Access, SNMP, SMTP, Compression, DES and Maintenance tabs on the sheet,
// drawn by the Qt backend offscreen: texts typed and boxes clicked (also in the Route Entry dialog), OK
// pressed, then the image bytes stored, or the refusal's text and the control it stands under.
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
#include <cstring>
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
using sheet_driver::when_modal;

// A unit of the model and single bytes set over the factory values.
struct unit {
    // Tests that do not name a model run as model 53. The byte pairs are applied in list order, so
    // a later pair for the same offset replaces an earlier one; MaintenanceFill uses this to
    // change the addressing mode.
    std::uint16_t model = 53;
    std::vector<std::pair<std::size_t, std::uint8_t>> bytes;
};

// Starts from the factory values, then sets the model and the two 16-bit values behind it. The
// single bytes go in last, so a test can override anything set before them.
configuration unit_config(const unit& u) {
    configuration config(qx54::definition(), load_factory_settings());
    image& img = config.working();
    img.set_u16(qx54::at::model, u.model);
    img.set_u16(qx54::at::model + 2, 1);
    img.set_u16(qx54::at::model + 4, 1);
    for (const auto& [at, value] : u.bytes)
        img.set_u8(at, value);
    return config;
}

// The control that holds the focus in window (an IP address control for one of its octets).
int focused_control(QWidget* window) {
    // Controls carry their id as object name, in decimal. The focus may sit on an inner widget
    // without such a name, so the walk goes up through the parents to the first numeric one. It
    // stops before the window itself and returns 0 when nothing matches.
    for (QWidget* w = window->focusWidget(); w && w != window; w = w->parentWidget()) {
        bool number = false;
        const int id = w->objectName().toInt(&number);
        if (number)
            return id;
    }
    return 0;
}

// The refusal in window after OK: the pop-up's text and the focused control; or "" when it closed.
struct refusal {
    // A default refusal, with empty text and id 0, stands for an accepted OK, so rows write {}
    // where no refusal is expected.
    std::string text;
    int id = 0;
    bool operator==(const refusal&) const = default;
};
// Lets a failed comparison print the text and the control id instead of raw bytes.
std::ostream& operator<<(std::ostream& out, const refusal& r) {
    return out << '"' << r.text << "\" at " << r.id;
}

refusal after_ok(QWidget* window) {
    // The sheet names its button "ok", while a dialog's button carries the id 1, which is IDOK.
    // Cancel differs in the same way: "cancel" on the sheet and "2" in a dialog.
    press(window, window->objectName() == QStringLiteral("sheet") ? "ok" : "1");
    refusal r;
    // A window that is no longer visible has accepted the OK, and the empty refusal says so.
    if (!window->isVisible())
        return r;
    if (QLabel* popup = help_popup())
        r.text = popup->text().toStdString();
    else
        r.text = "(kept open without a pop-up)";
    // Read while the window is still open, since the focus shows which control the refusal belongs
    // to. The callers cancel the window only afterwards.
    r.id = focused_control(window);
    return r;
}

// The stored bytes are compared after a refusal too, so a row can show what had already reached
// the image when the apply stopped.
struct apply_row {
    const char* name;
    unit u;
    std::vector<act> acts;
    refusal refused; // empty text: the sheet closes with OK
    std::vector<byte_check> stored;
};

// The page's tab alone; first run, the acts played, OK pressed. A refusal is read and the sheet cancelled
// (the values stored before it stay in the image).
void run_rows(tab page, const std::vector<apply_row>& rows, const std::function<void(QWidget*)>& first = {}) {
    app();
    for (const apply_row& r : rows) {
        // A new configuration for each row, so bytes left behind by a refused apply cannot reach
        // the next one.
        configuration config = unit_config(r.u);
        qx54_editor::sheet_site site(config);
        const tab tabs[] = {page};
        // The start text matches no expected result. If the sheet never opened, the row would fail
        // here instead of passing as an accepted OK.
        refusal seen{"(not run)"};
        // Has to be set up before run_sheet(), which does not return until the sheet is closed;
        // the steps run while the sheet is up.
        when_modal(nullptr, [&](QWidget* sheet) {
            if (first)
                first(sheet);
            for (const act& a : r.acts)
                play(sheet, a);
            seen = after_ok(sheet);
            // A refused sheet stays open and would keep run_sheet() waiting, so it is cancelled.
            // That is why ok must be false for the rows that expect a refusal.
            if (sheet->isVisible())
                press(sheet, "cancel");
        });
        const bool ok = qx54_editor::run_sheet(nullptr, "C", tabs,
                                               [&](tab t) { return qx54_editor::make_page(t, site); });
        EXPECT_EQ(seen, r.refused) << r.name;
        EXPECT_EQ(ok, r.refused.text.empty()) << r.name;
        for (const byte_check& b : r.stored)
            EXPECT_EQ(hex(config.working().bytes(b.offset, b.length)), b.bytes)
                << r.name << " at " << b.offset;
    }
}

// What a page shows once filled, looked at before Cancel.
void look_at(tab page, const unit& u, const std::function<void(QWidget*)>& look) {
    // The result of run_sheet() is ignored because the sheet is always cancelled. The cancel
    // follows the look, so a failed ASSERT inside the callback leaves just the callback and the
    // sheet still closes.
    app();
    configuration config = unit_config(u);
    qx54_editor::sheet_site site(config);
    const tab tabs[] = {page};
    when_modal(nullptr, [&](QWidget* sheet) {
        look(sheet);
        press(sheet, "cancel");
    });
    qx54_editor::run_sheet(nullptr, "C", tabs, [&](tab t) { return qx54_editor::make_page(t, site); });
}

// Appends the values at consecutive offsets from at: offset 94 with {192, 168, 1, 1} fills 94 to
// 97.
void set_bytes(unit& u, std::size_t at, std::initializer_list<std::uint8_t> bytes) {
    for (std::uint8_t b : bytes)
        u.bytes.push_back({at++, b});
}

// A route in slot: its name, destination, subnet bits and port (0 Ethernet, 1 satellite).
void set_route(unit& u, std::size_t slot, const char* name, std::initializer_list<std::uint8_t> network,
               std::uint8_t bits, std::uint8_t port) {
    // An entry takes 28 bytes, so slot 1 starts 28 bytes into the table. The name fills bytes 0 to
    // 12, the port is byte 13, the address 14 to 17 and the subnet bits 18. Bytes 19 to 27 keep
    // their factory values unless a test sets them.
    const std::size_t at = qx54::at::routes + 28 * slot;
    // The 13 name bytes are written in full, padded with zeros, so nothing of a factory name
    // remains behind a short one.
    for (std::size_t i = 0; i < 13; ++i)
        u.bytes.push_back({at + i, static_cast<std::uint8_t>(i < std::strlen(name) ? name[i] : 0)});
    u.bytes.push_back({at + 13, port});
    set_bytes(u, at + 14, network);
    u.bytes.push_back({at + 18, bits});
}

// ---- Routing ----

namespace rt {
constexpr int list = 1007, insert = 1011;
constexpr int name = 1306, ethernet = 1310, satellite = 1311, network = 1249, subnet = 1263, hdlc = 1307,
              next_hop = 1309, sat_to_lan = 1318;
} // namespace rt

// A unit in addressing mode mode: the Ethernet address 192.168.1.1/24; KRX management 239.9.9.9, Imagebeam
// 239.5.5.5, TIDAL burst map 239.7.7.7 (TIDAL on when tidal is set).
unit route_unit(std::uint8_t mode, bool tidal = false) {
    // The three multicast addresses differ, so a route to one of them can be refused for a single
    // reason and the expected text shows which check fired.
    unit u;
    u.bytes = {{qx54::at::addressing_mode, mode}, {98, 24}, {230, static_cast<std::uint8_t>(tidal ? 1 : 0)}};
    set_bytes(u, 94, {192, 168, 1, 1});
    set_bytes(u, 4, {239, 9, 9, 9});
    set_bytes(u, 252, {239, 5, 5, 5});
    set_bytes(u, 3346, {239, 7, 7, 7});
    return u;
}

// An expected refusal here belongs to the Route Entry dialog. The sheet's own OK has to succeed in
// every row, even after the dialog was refused and cancelled.
struct route_row {
    const char* name;
    unit u;
    std::vector<act> acts; // in the Route Entry dialog opened by Insert
    refusal refused;       // the dialog's; empty: it closed with OK
    const char* stored;    // the first slot's first bytes after the sheet's OK, or nullptr
};

// Insert on the route list, the acts in Route Entry, its OK; a refusal read and the dialog cancelled; then
// the sheet's OK, which the list never refuses.
void run_route_rows(const std::vector<route_row>& rows) {
    app();
    for (const route_row& r : rows) {
        configuration config = unit_config(r.u);
        qx54_editor::sheet_site site(config);
        const tab tabs[] = {tab::routing};
        refusal seen{"(not run)"};
        refusal sheet_refusal{"(not run)"};
        when_modal(nullptr, [&](QWidget* sheet) {
            // The handler for Route Entry is set up before the click on Insert, because the click
            // does not return while that dialog is open. By the time the sheet's OK is pressed,
            // the entry has been accepted or cancelled.
            when_modal(sheet, [&](QWidget* entry) {
                for (const act& a : r.acts)
                    play(entry, a);
                seen = after_ok(entry);
                if (entry->isVisible())
                    press(entry, "2");
            });
            QTest::mouseClick(control(sheet, rt::insert), Qt::LeftButton);
            sheet_refusal = after_ok(sheet);
            if (sheet->isVisible())
                press(sheet, "cancel");
        });
        const bool ok = qx54_editor::run_sheet(nullptr, "C", tabs,
                                               [&](tab t) { return qx54_editor::make_page(t, site); });
        EXPECT_EQ(seen, r.refused) << r.name;
        EXPECT_EQ(sheet_refusal, refusal{}) << r.name;
        EXPECT_TRUE(ok) << r.name;
        // Two hex digits make one byte, so half the text's length is the number of bytes to
        // compare. A row with "00" looks at one byte: the first slot is still free.
        if (r.stored) {
            EXPECT_EQ(hex(config.working().bytes(qx54::at::routes, std::strlen(r.stored) / 2)), r.stored)
                << r.name;
        }
    }
}

TEST(TuneboardQx54AdminPages, RouteEntryApply) {
    // Fills a complete satellite route named R1, so that the rows built with it differ in address
    // and subnet bits alone.
    auto route = [](const char* address, const char* bits = "24") {
        return std::vector<act>{
            {rt::name, "R1"}, {rt::network, address}, {rt::subnet, bits}, {rt::satellite}};
    };
    // The refusals for an address already in use share one sentence and stand at the network
    // address. The caller's text includes the full stop.
    auto used = [](const char* address, const char* what) {
        return refusal{"Destination address " + std::string(address) + " is already used for " + what,
                       rt::network};
    };
    unit with_route = route_unit(1);
    set_route(with_route, 0, "R0", {10, 1, 0, 0}, 16, 1);
    run_route_rows({
        {"first satellite route",
         route_unit(4),
         route("10.2.3.0"),
         {},
         "5231000000000000000000000001"
         "0A020300"
         "18"},
        {"first route to the Imagebeam address", route_unit(4), route("239.5.5.5", "32"),
         used("239.5.5.5", "Imagebeam."), "00"},
        {"to the KRX management address", route_unit(4), route("239.9.9.9", "32"),
         used("239.9.9.9", "KRX transmission."), nullptr},
        {"to the burst map with TIDAL on", route_unit(4, true), route("239.7.7.7", "32"),
         used("239.7.7.7", "TIDAL burst map transmission."), nullptr},
        {"to the burst map with TIDAL off", route_unit(4), route("239.7.7.7", "32"), {}, nullptr},
        // The other routes come first: the same name is refused at the name.
        {"a second R0",
         with_route,
         {{rt::name, "R0"}, {rt::network, "239.5.5.5"}},
         {"Route name R0 already used.", rt::name},
         nullptr},
        {"HDLC address in small network mode",
         route_unit(1),
         {{rt::name, "R1"}, {rt::network, "10.2.3.0"}, {rt::subnet, "24"}, {rt::satellite}, {rt::hdlc, "0"}},
         {"HDLC address required.", rt::hdlc},
         nullptr},
    });
}

// Route Entry as Insert opens it over the list's one route: the HDLC text and what is enabled, by mode.
TEST(TuneboardQx54AdminPages, RouteEntryByAddressingMode) {
    app();
    // One case: the addressing mode, the kind of the route already listed, and the state expected
    // in the dialog. ports covers the subnet and satellite controls together.
    struct row {
        std::uint8_t mode;
        std::uint8_t port; // 0 Ethernet, 1 satellite, 2 multicast with LAN->SAT
        const char* hdlc_text;
        bool hdlc, ports, multicast_boxes;
    };
    // A satellite route shows its HDLC address for editing in modes 1 and 2. Modes 3, 4 and 5 show
    // a fixed text with the field disabled, and the text is empty in mode 6 and for the Ethernet
    // route.
    const row rows[] = {
        {1, 1, "2A", true, true, false},
        {2, 1, "2A", true, true, false},
        {3, 1, "POINT-TO-POINT", false, true, false},
        {4, 1, "NONE", false, true, false},
        {5, 1, "POINT-TO-POINT", false, false, false},
        {6, 1, "", false, true, false},
        {1, 0, "", false, true, false},
        {2, 2, "2A", true, false, true},
        {5, 2, "POINT-TO-POINT", false, false, false},
    };
    for (const row& r : rows) {
        unit u = route_unit(r.mode);
        if (r.port == 2) {
            set_route(u, 0, "M0", {239, 3, 3, 3}, 32, 2);
            // Byte 26 of the entry holds the multicast direction flags. It is set for the
            // multicast route alone; the others keep the factory value.
            u.bytes.push_back({qx54::at::routes + 26, 0x02}); // LAN->SAT
        } else {
            set_route(u, 0, "R0", {10, 1, 0, 0}, 16, r.port);
        }
        // The HDLC address is stored in every case, also where the mode hides it. An empty or
        // fixed text is therefore the dialog's choice and not a sign of missing data.
        u.bytes.push_back({qx54::at::routes + 21, 0x2A});
        configuration config = unit_config(u);
        qx54_editor::sheet_site site(config);
        const tab tabs[] = {tab::routing};
        const std::string name = "mode " + std::to_string(r.mode) + ", port " + std::to_string(r.port);
        // The checks run inside the callback, so a dialog that failed to open would skip them
        // without a failure. The flag turns that into one.
        bool looked = false;
        when_modal(nullptr, [&](QWidget* sheet) {
            when_modal(sheet, [&](QWidget* entry) {
                looked = true;
                EXPECT_EQ(control<QLineEdit>(entry, rt::hdlc)->text().toStdString(), r.hdlc_text) << name;
                EXPECT_EQ(enabled(entry, rt::hdlc), r.hdlc) << name;
                EXPECT_EQ(enabled(entry, rt::subnet), r.ports) << name;
                EXPECT_EQ(enabled(entry, rt::satellite), r.ports) << name;
                EXPECT_EQ(enabled(entry, rt::sat_to_lan), r.multicast_boxes) << name;
                // The next hop belongs to Ethernet routes, so it is enabled for port 0 and
                // disabled for satellite and multicast.
                EXPECT_EQ(enabled(entry, rt::next_hop), r.port == 0) << name;
                press(entry, "2");
            });
            QTest::mouseClick(control(sheet, rt::insert), Qt::LeftButton);
            press(sheet, "cancel");
        });
        qx54_editor::run_sheet(nullptr, "C", tabs, [&](tab t) { return qx54_editor::make_page(t, site); });
        EXPECT_TRUE(looked) << name;
    }
}

TEST(TuneboardQx54AdminPages, RouteListNextHop) {
    // One satellite route listed per addressing mode: its next hop column.
    const std::pair<std::uint8_t, const char*> modes[] = {
        {1, "0x2A"}, {2, "0x2A"}, {3, "POINT-TO-POINT"}, {4, "NONE"}, {5, "POINT-TO-POINT"}};
    // The stored address is 0x2A in each case and the mode alone changes the column. The list
    // writes it with a 0x prefix, while the Route Entry dialog shows 2A.
    for (const auto& [mode, hop] : modes) {
        unit u = route_unit(mode);
        set_route(u, 0, "R1", {10, 2, 0, 0}, 16, 1);
        u.bytes.push_back({qx54::at::routes + 21, 0x2A});
        // mode and hop are structured bindings; naming them in the capture makes ordinary copies,
        // which compilers accept more widely than capturing the bindings directly.
        look_at(tab::routing, u, [&, mode = mode, hop = hop](QWidget* sheet) {
            auto* list = control<QTreeWidget>(sheet, rt::list);
            ASSERT_NE(list, nullptr);
            ASSERT_EQ(list->topLevelItemCount(), 1);
            // The mode is a std::uint8_t, which a stream would print as a character, hence the
            // int.
            EXPECT_EQ(list->topLevelItem(0)->text(3).toStdString(), hop) << int(mode);
        });
    }
}

// ---- Admin ----

namespace ad {
// Id 1255 is used twice, for the password in the Authentication dialog and for the admin password
// on the page. Lookups go through the window they are given, so the two do not clash.
constexpr int modify = 1010, password = 1255;
constexpr int admin = 1254, admin_password = 1255, readonly = 1256, readonly_password = 1257,
              readwrite = 1260, readwrite_password = 1261;
constexpr int icons[] = {1551, 1555, 1552, 1556, 1554, 1557};
} // namespace ad

// Names admin, ro and rw with passwords pa, pr and pw; telnet timeout 5 minutes.
unit admin_unit() {
    unit u;
    u.bytes = {{80, 5}};
    // Six fields of 11 bytes follow one another from offset 12 to 77, each name before its
    // password: admin at 12 and 23, read-only at 34 and 45, read-write at 56 and 67.
    const std::pair<std::size_t, const char*> texts[] = {{12, "admin"}, {23, "pa"}, {34, "ro"},
                                                         {45, "pr"},    {56, "rw"}, {67, "pw"}};
    // Each field is written in full and padded with zeros, so no factory text remains behind a
    // shorter name.
    for (const auto& [at, text] : texts)
        for (std::size_t i = 0; i < 11; ++i)
            u.bytes.push_back({at + i, static_cast<std::uint8_t>(i < std::strlen(text) ? text[i] : 0)});
    return u;
}

// Covers two rules: no spaces in names or passwords, and different names for the three users.
// Empty names do not count as equal, and equal passwords are allowed.
TEST(TuneboardQx54AdminPages, AdminApply) {
    const std::string spaces = "User names and passwords must not contain spaces.";
    const std::string unique = "User names must be unique.";
    const unit u = admin_unit();
    // The stored bytes show the order of work. A duplicate name is already in the image when it is
    // refused, as 61646D696E at 34 shows, so names are compared after storing. A space stops the
    // apply at its own field: r o is stored at 34, but with a space in the admin password the
    // read-only name is still 726F, the old ro.
    run_rows(
        tab::admin,
        {
            {"unchanged", u, {}, {}, {{12, 5, "61646D696E"}}},
            {"read-only as admin",
             u,
             {{ad::readonly, "admin"}},
             {unique, ad::readonly},
             {{34, 5, "61646D696E"}}},
            {"read-write as admin", u, {{ad::readwrite, "admin"}}, {unique, ad::readwrite}, {}},
            {"read-write as read-only", u, {{ad::readwrite, "ro"}}, {unique, ad::readwrite}, {}},
            {"admin empty, read-only as read-write",
             u,
             {{ad::admin, ""}, {ad::readonly, "rw"}},
             {unique, ad::readwrite},
             {}},
            {"two empty names", u, {{ad::admin, ""}, {ad::readonly, ""}}, {}, {{12, 1, "00"}, {34, 1, "00"}}},
            {"all empty", u, {{ad::admin, ""}, {ad::readonly, ""}, {ad::readwrite, ""}}, {}, {{56, 1, "00"}}},
            {"admin empty, two others empty", u, {{ad::admin, ""}, {ad::readwrite, ""}}, {}, {}},
            // Names differ only past a prefix: compared whole.
            {"admin and admin2", u, {{ad::readonly, "admin2"}}, {}, {{34, 6, "61646D696E32"}}},
            {"same passwords",
             u,
             {{ad::readonly_password, "pa"}, {ad::readwrite_password, "pa"}},
             {},
             {{45, 2, "7061"}}},
            {"space in a name", u, {{ad::readonly, "r o"}}, {spaces, ad::readonly}, {{34, 3, "72206F"}}},
            {"space in a password",
             u,
             {{ad::readwrite_password, "p w"}},
             {spaces, ad::readwrite_password},
             {}},
            // The first field with a space stops the apply before the fields behind it are stored.
            {"space before a duplicate",
             u,
             {{ad::admin_password, "p a"}, {ad::readonly, "admin"}},
             {spaces, ad::admin_password},
             {{34, 2, "726F"}}},
        },
        // Modify, the admin password in Authentication, its OK.
        [](QWidget* sheet) {
            // Modify opens a modal dialog, so its handler must be in place before the click. The
            // password typed is the pa that admin_unit() stores. This runs ahead of each row's
            // acts.
            when_modal(sheet, [](QWidget* authentication) {
                play(authentication, {ad::password, "pa"});
                press(authentication, "1");
            });
            QTest::mouseClick(control(sheet, ad::modify), Qt::LeftButton);
        });
    // No warning icons on this build's page.
    look_at(tab::admin, admin_unit(), [](QWidget* sheet) {
        // The icon controls are expected to exist and be hidden; a missing one would give a null
        // pointer here rather than pass.
        for (int id : ad::icons)
            EXPECT_FALSE(control(sheet, id)->isVisible()) << id;
    });
}

// ---- Access ----

constexpr int clients[] = {1332, 1334, 1335, 1336};
// Addresses and subnet bits are separate controls, paired by index: clients[i] goes with
// client_bits[i]. The ids have a gap after the first client, so they cannot be computed from the
// index.
constexpr int client_bits[] = {1333, 1337, 1338, 1339};

TEST(TuneboardQx54AdminPages, AccessApply) {
    const std::string illegal = "Illegal IP address.";
    const std::string host = "Host part of IP address must be all zeroes.";
    run_rows(
        tab::access,
        {
            {"none", {}, {}, {}, {{134, 20, "0000000000000000000000000000000000000000"}}},
            {"clients 2 and 4 the same",
             {},
             {{clients[1], "10.1.2.0"},
              {client_bits[1], "24"},
              {clients[3], "10.1.2.0"},
              {client_bits[3], "24"}},
             {"Duplicate address 10.1.2.0", clients[3]},
             {{134, 20, "00000000000A0102001800000000000A01020018"}}},
            // Checked from client 4 down: client 3's fault comes before client 4's duplicate of 1.
            {"clients checked from the last",
             {},
             {{clients[0], "10.1.0.0"},
              {client_bits[0], "16"},
              {clients[2], "127.0.0.1"},
              {client_bits[2], "32"},
              {clients[3], "10.1.0.0"},
              {client_bits[3], "16"}},
             {"Duplicate address 10.1.0.0", clients[3]},
             {}},
            {"client 3 loopback",
             {},
             {{clients[2], "127.0.0.1"}, {client_bits[2], "32"}},
             {illegal, clients[2]},
             {}},
            {"0.1.2.0/24",
             {},
             {{clients[0], "0.1.2.0"}, {client_bits[0], "24"}},
             {},
             {{134, 5, "0001020018"}}},
            {"5.1.2.0/24", {}, {{clients[0], "5.1.2.0"}, {client_bits[0], "24"}}, {illegal, clients[0]}, {}},
            {"224.1.1.1/32",
             {},
             {{clients[1], "224.1.1.1"}, {client_bits[1], "32"}},
             {illegal, clients[1]},
             {}},
            {"host bits", {}, {{clients[1], "10.1.2.3"}, {client_bits[1], "24"}}, {host, clients[1]}, {}},
            {"host bits with 0 subnet bits", {}, {{clients[1], "10.1.2.3"}, {client_bits[1], "0"}}, {}, {}},
            {"10.0.0.0/8 and 10.0.0.0/16",
             {},
             {{clients[0], "10.0.0.0"},
              {client_bits[0], "8"},
              {clients[1], "10.0.0.0"},
              {client_bits[1], "16"}},
             {"Duplicate address 10.0.0.0", clients[1]},
             {}},
        });
}

// ---- SNMP and SMTP ----

TEST(TuneboardQx54AdminPages, SnmpAndSmtpApply) {
    const std::string illegal = "Illegal IP address.";
    run_rows(
        tab::snmp,
        {
            {"none", {}, {}, {}, {{660, 8, "0000000000000000"}}},
            {"127.0.0.1", {}, {{1332, "127.0.0.1"}}, {illegal, 1332}, {{660, 4, "7F000001"}}},
            {"second 224.0.0.1", {}, {{1334, "224.0.0.1"}}, {illegal, 1334}, {}},
            {"first before second", {}, {{1332, "9.1.1.1"}, {1334, "1.1.1.1"}}, {illegal, 1332}, {}},
            {"both good", {}, {{1332, "10.1.1.1"}, {1334, "223.1.1.1"}}, {}, {{660, 8, "0A010101DF010101"}}},
        });
    run_rows(tab::smtp,
             {
                 {"none", {}, {}, {}, {{280, 4, "00000000"}}},
                 {"server 126.0.0.1", {}, {{1041, "126.0.0.1"}}, {}, {{280, 4, "7E000001"}}},
                 {"server 240.0.0.1", {}, {{1041, "240.0.0.1"}}, {illegal, 1041}, {{280, 4, "F0000001"}}},
             });
}

// ---- Maintenance ----

namespace mt {
constexpr int base_group = 1501, latest = 1428, image1 = 1429, image2 = 1430, imagebeam = 1271,
              redundancy = 1471, auto_save = 1504;
constexpr int modem_control[] = {1557, 1558, 1560};
} // namespace mt

// The base image choice and the Imagebeam address vary by row; the other bytes are the same for
// all of them. Addressing mode 1 is a start value that a test may replace by appending another
// pair.
unit maintenance_unit(std::uint16_t model, std::uint8_t base, std::initializer_list<std::uint8_t> imagebeam) {
    unit u;
    u.model = model;
    u.bytes = {{qx54::at::base_boot_image, base}, {132, 1}, {155, 1}, {qx54::at::addressing_mode, 1}};
    set_bytes(u, 252, imagebeam);
    return u;
}

TEST(TuneboardQx54AdminPages, MaintenanceApply) {
    // R1 sits in slot 1 in both units. In routed, R0 fills slot 0 and the scan reaches R1; in
    // behind_gap slot 0 is empty and the same address is accepted.
    unit routed = maintenance_unit(53, 0, {0, 0, 0, 0});
    set_route(routed, 0, "R0", {10, 1, 0, 0}, 16, 1);
    set_route(routed, 1, "R1", {239, 1, 1, 1}, 32, 2);
    unit behind_gap = maintenance_unit(53, 0, {0, 0, 0, 0});
    set_route(behind_gap, 1, "R1", {239, 1, 1, 1}, 32, 2);
    const std::string reserved = "Address is reserved for IGMP.";
    run_rows(tab::maintenance,
             {
                 {"latest", maintenance_unit(53, 2, {0, 0, 0, 0}), {{mt::latest}}, {}, {{133, 1, "00"}}},
                 {"image 2", maintenance_unit(53, 0, {0, 0, 0, 0}), {{mt::image2}}, {}, {{133, 1, "02"}}},
                 {"stored 7 shows latest", maintenance_unit(53, 7, {0, 0, 0, 0}), {}, {}, {{133, 1, "00"}}},
                 // Disabled on model 55, the checked radio is still stored: a stored 7 becomes "Latest".
                 {"model 55", maintenance_unit(55, 7, {0, 0, 0, 0}), {}, {}, {{133, 1, "00"}}},
                 {"239.1.1.1 unused",
                  maintenance_unit(53, 0, {0, 0, 0, 0}),
                  {{mt::imagebeam, "239.1.1.1"}},
                  {},
                  {{252, 4, "EF010101"}}},
                 {"224.0.0.9",
                  maintenance_unit(53, 0, {0, 0, 0, 0}),
                  {{mt::imagebeam, "224.0.0.9"}},
                  {reserved, mt::imagebeam},
                  {{252, 4, "E0000009"}}},
                 {"224.0.0.13",
                  maintenance_unit(53, 0, {0, 0, 0, 0}),
                  {{mt::imagebeam, "224.0.0.13"}},
                  {reserved, mt::imagebeam},
                  {}},
                 {"224.0.0.3", maintenance_unit(53, 0, {0, 0, 0, 0}), {{mt::imagebeam, "224.0.0.3"}}, {}, {}},
                 {"10.0.0.1",
                  maintenance_unit(53, 0, {0, 0, 0, 0}),
                  {{mt::imagebeam, "10.0.0.1"}},
                  {"Not a valid multicast address.", mt::imagebeam},
                  {}},
                 {"240.0.0.1",
                  maintenance_unit(53, 0, {0, 0, 0, 0}),
                  {{mt::imagebeam, "240.0.0.1"}},
                  {"Not a valid multicast address.", mt::imagebeam},
                  {}},
                 {"route R1's address",
                  routed,
                  {{mt::imagebeam, "239.1.1.1"}},
                  {"Flowcast Address is the same as route R1", mt::imagebeam},
                  {}},
                 // The scan ends at the first empty slot.
                 {"a route behind a gap", behind_gap, {{mt::imagebeam, "239.1.1.1"}}, {}, {}},
             });
}

TEST(TuneboardQx54AdminPages, MaintenanceFill) {
    // Model 55 disables the boot image radios but still shows the stored choice, here image 2.
    // Auto save stays enabled.
    look_at(tab::maintenance, maintenance_unit(55, 2, {0, 0, 0, 0}), [](QWidget* sheet) {
        for (int id : {mt::base_group, mt::latest, mt::image1, mt::image2})
            EXPECT_FALSE(enabled(sheet, id)) << id;
        EXPECT_TRUE(checked(sheet, mt::image2));
        // These controls are not created on this build's page at all, so the lookup gives a null
        // pointer; that is stronger than being hidden.
        for (int id : mt::modem_control)
            EXPECT_EQ(control(sheet, id), nullptr) << id;
        EXPECT_EQ(control(sheet, 1549), nullptr);
        EXPECT_FALSE(enabled(sheet, mt::redundancy));
        EXPECT_TRUE(enabled(sheet, mt::auto_save));
    });
    unit tarnwick = maintenance_unit(52, 1, {0, 0, 0, 0});
    // This pair comes after the mode 1 that maintenance_unit() put in the list, so mode 4 is the
    // one that takes effect.
    tarnwick.bytes.push_back({qx54::at::addressing_mode, 4});
    // The unit sets 0x40 at offset 126, and the redundancy box is expected to be both enabled and
    // ticked. Auto save is disabled here, the reverse of the unit above.
    tarnwick.bytes.push_back({126, 0x40});
    look_at(tab::maintenance, tarnwick, [](QWidget* sheet) {
        EXPECT_TRUE(enabled(sheet, mt::image1));
        EXPECT_TRUE(checked(sheet, mt::image1));
        EXPECT_FALSE(enabled(sheet, mt::auto_save));
        EXPECT_TRUE(enabled(sheet, mt::redundancy));
        EXPECT_TRUE(checked(sheet, mt::redundancy));
    });
}

// ---- Compression and DES ----

TEST(TuneboardQx54AdminPages, CompressionAndDes) {
    unit rates;
    // Gives the four 16-bit refresh rates the value 1, high byte first. They have to lie within 1
    // and 600, so an edit the row does not touch cannot cause the refusal. The byte order also
    // shows in the result: 600 is 0x0258 and is stored as 02 58.
    for (std::size_t at : {10, 128, 130, 78})
        set_bytes(rates, at, {0, 1});
    run_rows(tab::compression, {{"refresh 0",
                                 rates,
                                 {{1341, "0"}},
                                 {"The HDR_REFRESH_UDP_RTP1 must be within 1 and 600.", 1341},
                                 {}},
                                {"refresh 600", rates, {{1342, "600"}}, {}, {{128, 2, "0258"}}}});
    // This build's key sets: transmit set 1 at 9004, receive set 1 at 9772.
    unit keys;
    // Two bytes of the first key are set and differ between the sets, so the list text tells which
    // set is shown. The zeros expected behind them come from the factory values.
    set_bytes(keys, qx54::at::transmit_keys, {0x11, 0x22});
    set_bytes(keys, qx54::at::receive_keys, {0x33, 0x44});
    look_at(tab::des, keys, [](QWidget* sheet) {
        auto* list = control<QTreeWidget>(sheet, 1007);
        ASSERT_NE(list, nullptr);
        ASSERT_EQ(list->topLevelItemCount(), 8);
        EXPECT_EQ(list->topLevelItem(0)->text(1), QStringLiteral("1122000000000000"));
        auto* sets = control<QComboBox>(sheet, 1343);
        ASSERT_EQ(sets->count(), 2);
        sets->setCurrentIndex(1);
        // Qt emits activated for a choice made by the user, not for setCurrentIndex(), so the
        // signal is sent by hand. Without it the list would keep showing the transmit set.
        emit sets->activated(1);
        EXPECT_EQ(list->topLevelItem(0)->text(1), QStringLiteral("3344000000000000"));
    });
}

// Each tab of a unit with every tab of this file, drawn through the editor's own sheet and saved as PNG.
TEST(TuneboardQx54AdminPages, DrawnOnTheSheet) {
    app();
    unit u = route_unit(1);
    set_route(u, 0, "R0", {10, 1, 0, 0}, 16, 1);
    u.bytes.push_back({127, 0x15}); // DES, header and payload compression on
    u.bytes.push_back({80, 5});     // telnet timeout
    // Sets the low byte of each 16-bit rate. The high byte keeps its factory value.
    for (std::size_t at : {10, 128, 130, 78})
        u.bytes.push_back({at + 1, 1}); // refresh rates of 1 packet
    configuration config = unit_config(u);
    // The sheet's tabs depend on the unit and stand in their own order, so the position of each
    // page is looked up here instead of being assumed.
    const auto tabs = qx54_editor::tab_set(config.working());
    std::vector<std::string> saved;
    when_modal(nullptr, [&](QWidget* sheet) {
        QTabBar* bar = find<QTabWidget>(QStringLiteral("tabs"), sheet)->tabBar();
        for (tab t : {tab::routing, tab::admin, tab::access, tab::snmp, tab::smtp, tab::compression, tab::des,
                      tab::maintenance}) {
            const auto at = std::find(tabs.begin(), tabs.end(), t);
            if (at == tabs.end()) {
                // Reports the missing tab and goes on with the next one. The loop must reach the
                // cancel at its end, or the modal sheet would stay open.
                ADD_FAILURE() << "no tab " << static_cast<int>(t);
                continue;
            }
            const int index = static_cast<int>(at - tabs.begin());
            QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(index).center());
            // A page can refuse to be left, which keeps the old tab current. The pop-up's text is
            // then printed with the failure, so the log names the reason.
            EXPECT_EQ(bar->currentIndex(), index) << (help_popup() ? help_popup()->text().toStdString() : "");
            std::string name;
            // Narrowing each character is enough while the tab names are plain ASCII. The name
            // becomes part of the picture's file name.
            for (char16_t c : qx54_editor::tab_text(t))
                name += static_cast<char>(c);
            saved.push_back(krx::qt::testing::save_grab(sheet, "qx54_admin_page_" + name));
        }
        press(sheet, "cancel");
    });
    // False is expected because the callback cancels the sheet. The handler was set up before this
    // call, which blocks until then.
    EXPECT_FALSE(qx54_editor::edit(nullptr, "QX4XX Configuration", config));
    // One picture for each of the eight tabs in the loop above. With fewer, the test stops here.
    ASSERT_EQ(saved.size(), 8u);
    for (const std::string& path : saved)
        EXPECT_FALSE(QImage(QString::fromStdString(path)).isNull()) << path;
}

} // namespace
} // namespace tuneboard
