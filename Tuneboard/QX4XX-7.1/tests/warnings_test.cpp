// The warnings pass, one table per rule: the image's fields in, the texts out.
#include <tuneboard/qx71.h>
#include <tuneboard/qx71_editor/pages.h>

#include <gtest/gtest.h>

namespace tuneboard {
namespace {

using qx71_editor::compute_warnings;

configuration warnings_image(const std::vector<std::string>& lines) {
    std::string text = "Param File\n";
    for (const std::string& line : lines)
        text += line + "\n";
    configuration config(qx71::definition());
    auto failure = read_text(config, text);
    EXPECT_FALSE(failure) << failure->message;
    return config;
}

TEST(TuneboardWarnings, AddressRule) {
    struct row {
        ipv4 address;
        bool acceptable;
    };
    const row rows[] = {{{0, 0, 0, 0}, true},          {{10, 0, 0, 1}, true},        {{126, 1, 1, 1}, true},
                        {{128, 0, 0, 0}, true},        {{223, 255, 255, 255}, true}, {{9, 1, 1, 1}, false},
                        {{1, 0, 0, 0}, false},         {{127, 0, 0, 1}, false},      {{224, 1, 2, 3}, false},
                        {{255, 255, 255, 255}, false}, {{0, 0, 0, 1}, false}};
    for (const row& r : rows)
        EXPECT_EQ(qx71_editor::acceptable_address(r.address), r.acceptable) << dotted(r.address);
}

TEST(TuneboardWarnings, AccessClients) {
    struct row {
        std::vector<std::string> lines;
        std::array<const char*, 4> texts;
    };
    const row rows[] = {
        {{"ACCESS_CLIENT#0 = 10.1.0.0/16", "ACCESS_CLIENT#1 = 10.1.0.0/16"},
         {"", "Duplicate address.", "", ""}},
        {{"ACCESS_CLIENT#0 = 10.1.0.5/16"}, {"Host part of IP address must be all zeroes.", "", "", ""}},
        {{"ACCESS_CLIENT#0 = 10.1.0.5/32", "ACCESS_CLIENT#1 = NOT-DEFINED/NA"}, {"", "", "", ""}},
        {{"ACCESS_CLIENT#2 = 127.0.0.0/8"}, {"", "", "Illegal IP address.", ""}},
        {{"ACCESS_CLIENT#0 = 10.1.1.1/32", "ACCESS_CLIENT#3 = 10.1.1.1/32"},
         {"", "", "", "Duplicate address."}},
        {{"ACCESS_CLIENT#1 = 224.0.0.0/8"}, {"", "Illegal IP address.", "", ""}},
    };
    for (const row& r : rows) {
        auto w = compute_warnings(warnings_image(r.lines).working());
        for (std::size_t i = 0; i < 4; ++i)
            EXPECT_EQ(w.access[i], r.texts[i]) << r.lines[0] << " #" << i;
    }
}

TEST(TuneboardWarnings, UserNamesAndPasswords) {
    struct row {
        std::vector<std::string> lines;
        std::array<const char*, 6> texts;
    };
    const char* unique = "User names must be unique.";
    const char* spaces = "User names and passwords must not contain spaces.";
    const row rows[] = {
        {{"ADMIN_PWD#0 = boss/a", "READONLY_PWD#0 = boss/b", "READWRITE_PWD#0 = rw/c"},
         {unique, "", "", "", "", ""}},
        {{"ADMIN_PWD#0 = boss/a", "READONLY_PWD#0 = rw/b", "READWRITE_PWD#0 = rw/c"},
         {"", unique, "", "", "", ""}},
        {{"ADMIN_PWD#0 = NONE", "READONLY_PWD#0 = NONE", "READWRITE_PWD#0 = NONE"}, {"", "", "", "", "", ""}},
        {{"ADMIN_PWD#0 = Boss/a", "READONLY_PWD#0 = boss/b", "READWRITE_PWD#0 = x/c"},
         {"", "", "", "", "", ""}},
    };
    for (const row& r : rows) {
        auto w = compute_warnings(warnings_image(r.lines).working());
        for (std::size_t i = 0; i < 6; ++i)
            EXPECT_EQ(w.admin[i], r.texts[i]) << r.lines[0] << " #" << i;
    }

    // Blanks, which the text's reader does not let in, placed in the image: each field marks its own.
    struct blank_row {
        std::size_t offset; // name or password field, 11 characters
        std::size_t text;
    };
    const blank_row blanks[] = {{12, 0}, {34, 1}, {56, 2}, {23, 3}, {45, 4}, {67, 5}};
    for (const blank_row& b : blanks) {
        configuration config =
            warnings_image({"ADMIN_PWD#0 = a/a", "READONLY_PWD#0 = b/b", "READWRITE_PWD#0 = c/c"});
        config.working().set_text(b.offset, 11, "x y");
        auto w = compute_warnings(config.working());
        for (std::size_t i = 0; i < 6; ++i)
            EXPECT_EQ(w.admin[i], i == b.text ? spaces : "") << b.offset << " #" << i;
    }
    // Equal names: the admin name marks, the read-only one not.
    configuration same =
        warnings_image({"ADMIN_PWD#0 = x/a", "READONLY_PWD#0 = y/b", "READWRITE_PWD#0 = x/c"});
    EXPECT_EQ(compute_warnings(same.working()).admin[0], unique);
}

TEST(TuneboardWarnings, ImagebeamAddress) {
    struct row {
        std::vector<std::string> lines;
        const char* text;
    };
    const row rows[] = {
        {{"BLINDLOAD_MCAST_ADDR#0 = 224.0.0.9"}, "Address is reserved for IGMP."},
        {{"BLINDLOAD_MCAST_ADDR#0 = 224.0.0.13"}, "Address is reserved for IGMP."},
        {{"BLINDLOAD_MCAST_ADDR#0 = 224.0.0.3"}, ""},
        {{"BLINDLOAD_MCAST_ADDR#0 = 239.1.1.1"}, ""},
        {{"BLINDLOAD_MCAST_ADDR#0 = 240.1.1.1"}, "Not a valid multicast address."},
        {{"BLINDLOAD_MCAST_ADDR#0 = 10.1.1.1"}, "Not a valid multicast address."},
    };
    for (const row& r : rows)
        EXPECT_EQ(compute_warnings(warnings_image(r.lines).working()).maintenance, r.text) << r.lines[0];

    // A route in use with the address as its destination; the walk stops at the first unused entry.
    configuration config = warnings_image({"BLINDLOAD_MCAST_ADDR#0 = 239.1.1.1"});
    image& img = config.working();
    constexpr std::size_t routes = 15868, size = 28;
    img.set_u8(routes, 1);
    img.set_u8(routes + size, 1);
    img.set_address(routes + size + 14, {239, 1, 1, 1});
    EXPECT_EQ(compute_warnings(img).maintenance, "Flowcast Address is the same as route.");
    img.set_u8(routes, 0);
    EXPECT_EQ(compute_warnings(img).maintenance, "");
}

TEST(TuneboardWarnings, CarrierInhibitTimeOfARemote) {
    struct row {
        const char* role;
        int seconds;
        const char* text;
    };
    const row rows[] = {{"Remote", 0, ""},
                        {"Remote", 1, "For remotes, carrier inhibit time should be at least 5."},
                        {"Remote", 4, "For remotes, carrier inhibit time should be at least 5."},
                        {"Remote", 5, ""},
                        {"Hub", 1, ""}};
    for (const row& r : rows) {
        auto w = compute_warnings(warnings_image({std::string("TARNWICK_ROLE#0 = ") + r.role,
                                                  "CARRIER_INHIBIT_TIME#0 = " + std::to_string(r.seconds)})
                                      .working());
        EXPECT_EQ(w.tarnwick[1], r.text) << r.role << " " << r.seconds;
    }
}

TEST(TuneboardWarnings, SingleAddresses) {
    struct row {
        std::vector<std::string> lines;
        const char* network;
        const char* smtp;
        const char* trap;
        const char* trap2;
        const char* multicast;
    };
    const char* bad = "Illegal IP address.";
    const char* mc = "Not a valid multicast address.";
    const row rows[] = {
        {{"SNMP_TRAP_DEST#0 = 0.0.0.0", "MCAST_KRX_MGMT_IP_ADDR#0 = 239.255.255.255"}, "", "", "", "", ""},
        {{"SNMP_TRAP_DEST#0 = 224.1.2.3", "SNMP_TRAP_DEST_2#0 = 5.6.7.8",
          "MCAST_KRX_MGMT_IP_ADDR#0 = 240.0.0.1"},
         "",
         "",
         bad,
         bad,
         mc},
        {{"DHCP_RELAY_IP_ADDR#0 = 127.0.0.1", "SMTP_SERVER_IP_ADDRESS#0 = 10.0.0.25",
          "MCAST_KRX_MGMT_IP_ADDR#0 = NOT-DEFINED"},
         bad,
         "",
         "",
         "",
         mc},
        {{"SMTP_SERVER_IP_ADDRESS#0 = 230.0.0.25", "MCAST_KRX_MGMT_IP_ADDR#0 = 224.0.0.0"},
         "",
         bad,
         "",
         "",
         ""},
    };
    for (const row& r : rows) {
        auto w = compute_warnings(warnings_image(r.lines).working());
        EXPECT_EQ(w.network, r.network) << r.lines[0];
        EXPECT_EQ(w.smtp, r.smtp) << r.lines[0];
        EXPECT_EQ(w.snmp[0], r.trap) << r.lines[0];
        EXPECT_EQ(w.snmp[1], r.trap2) << r.lines[0];
        EXPECT_EQ(w.tarnwick[0], r.multicast) << r.lines[0];
    }
}

} // namespace
} // namespace tuneboard
