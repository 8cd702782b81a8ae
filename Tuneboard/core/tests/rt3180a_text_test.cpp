#include <tuneboard/rt3180a.h>

#include "tuneboard_testing.h"

#include <gtest/gtest.h>

#include <string>

namespace {

namespace rt = tuneboard::rt3180a;
using tuneboard_test::error_of;

constexpr const char* qos_empty = "0,     ,     ,     0,     0,     0,     0,     0,     ";

std::string factory_text() {
    const std::string q = qos_empty;
    return "Param File\n"
           "ACCESS_ENFORCEMENT_ENABLE#0 = \n"
           "AUTO_SAVE_PARAM#0 = \n"
           "AUTO_SWITCH_ENABLE#0 = \n"
           "BLINDLOAD_MCAST_ADDR#0 = \n"
           "CS#0 = " +
           q +
           "\n"
           "DPC_ENABLE#0 = false\n"
           "DPC_MARGIN#0 = 50\n"
           "DPC_MAX_CODE_RATE#0 = 1\n"
           "DPC_MAX_DATARATE#0 = 1024000\n"
           "DPC_MAX_MODULATION#0 = 1\n"
           "DPC_MAX_POWER#0 = -50\n"
           "DPC_SPEEDUP_RANGE#0 = 50\n"
           "DPC_TARGET_EBNO#0 = 100\n"
           "DPC_TARGET_IP#0 = 0.0.0.0\n"
           "ETHER_IP_SNET#0 = 0.0.0.0/0\n"
           "ETHER_SPEED_MODE#0 = \n"
           "ETHER_SPEED_MODE#1 = \n"
           "ETHER_SPEED_MODE#2 = \n"
           "ETHER_SPEED_MODE#3 = \n"
           "EVENT_LOG_ENABLE#0 = Enabled\n"
           "EVENT_LOG_LEVEL#0 = Informational\n"
           "FLOW_CONTROL#0 = false\n"
           "HDLC_ADDR#0 = \n"
           "HDLC_ADDR#1 = \n"
           "HDLC_ADDR#2 = \n"
           "HDLC_ADDR#3 = \n"
           "IP_ADDRESS_MODE#0 = Single\n"
           "LOAD_SWITCH_ENABLE#0 = false\n"
           "LS_EXCESS_CAPACITY#0 = 10\n"
           "LS_STEPDOWN_THESHOLD#0 = 65\n"
           "LS_STEPUP_THESHOLD#0 = 95\n"
           "LS_SWITCH_DELAY#0 = 10\n"
           "MANAGEMENT_IP_SNET#0 = 192.168.1.24/24\n"
           "MANAGEMENT_SECURITY_FEATURE#0 = Disabled\n"
           "MCAST_KRX_MGMT_IP_ADDR#0 = 239.1.2.3\n"
           "MGMT_PORT_BASE#0 = 49152\n"
           "NP_BOOT_FROM#0 = \n"
           "NTP_ENABLE#0 = Disabled\n"
           "NTP_PRIMARY_SERV#0 = 0.0.0.0\n"
           "NTP_SECONDARY_SERV#0 = \n"
           "OSPF_AREA#0 = 0\n"
           "OSPF_AUTHENTICATION_KEY#0 = \n"
           "OSPF_COST#0 = 65535\n"
           "OSPF_DEAD_INTERVAL#0 = 40\n"
           "OSPF_ENABLE#0 = false\n"
           "OSPF_HELLO_INTERVAL#0 = 10\n"
           "OSPF_MESSAGE_DIGEST_KEY#0 = \n"
           "OSPF_NETMASK#0 = 32\n"
           "OSPF_NETWORK#0 = 224.0.0.0\n"
           "OSPF_PRIORITY#0 = 1\n"
           "OSPF_RETRANSMIT_INTERVAL#0 = 5\n"
           "OSPF_TOPOLOGY#0 = 1\n"
           "OSPF_TRANSMIT_DELAY#0 = 1\n"
           "PARAM_DB_VERSION#0 = \n"
           "PARAM_MODEL_NUM#0 = 0:0:0:\n"
           "PHB#0 = " +
           q +
           "\n"
           "PHB#1 = " +
           q +
           "\n"
           "PHB#2 = " +
           q +
           "\n"
           "PHB#3 = " +
           q +
           "\n"
           "PHB#4 = " +
           q +
           "\n"
           "PHB#5 = " +
           q +
           "\n"
           "PING_REPLY_ENABLE#0 = \n"
           "PORT_VLAN_ENABLE#0 = false\n"
           "PORT_VLAN_ID#0 = 77\n"
           "PORT_VLAN_SELECT#0 = 1\n"
           "PROXY_ARP#0 = false\n"
           "QOS_FEATURE#0 = Disabled\n"
           "REMOVED_RETRY_CYCLES#0 = 0\n"
           "REMOVE_CYCLES#0 = 0\n"
           "REMOVE_RETRY_FEATURE#0 = false\n"
           "SNMP_ENABLE#0 = \n"
           "SNMP_READ_COMMUNITY#0 = \n"
           "SNMP_SYSCONTACT#0 = \n"
           "SNMP_SYSLOCATION#0 = \n"
           "SNMP_TRAP_COMMUNITY#0 = \n"
           "SNMP_TRAP_DEST#0 = \n"
           "SNMP_TRAP_DEST_2#0 = \n"
           "SNMP_TRAP_VERSION#0 = \n"
           "SNMP_WRITE_COMMUNITY#0 = \n"
           "SSHD_ENABLE#0 = Enabled\n"
           "TIDAL_ACQ_MODE#0 = 0\n"
           "TIDAL_CYCLES_PER_MAP#0 = 2\n"
           "TIDAL_ENABLE#0 = false\n"
           "TIDAL_GROUP_ID#0 = 255\n"
           "TIDAL_GUARDBAND#0 = 25\n"
           "TIDAL_MAX_SLOT#0 = 150\n"
           "TIDAL_MCAST_IP#0 = 0.0.0.0\n"
           "TIDAL_MIN_SLOT#0 = 50\n"
           "TIDAL_OUTBOUND_IP#0 = 0.0.0.0\n"
           "TIDAL_PREAMBLE#0 = 0\n"
           "TIDAL_SLOT#0 = 150\n"
           "TIDAL_STATS_ACC_WINDOW#0 = 10\n"
           "TIDAL_TYPE#0 = Dynamic Cycle\n"
           "SYS_WORKING_MODE#0 = Router Tarnwick Remote\n"
           "TELNETD_ENABLE#0 = \n"
           "TELNET_TIMEOUT#0 = \n"
           "TIME_ZONE#0 = US/Pacific\n"
           "TOS_SWITCH_ENABLE#0 = false\n"
           "TFS_ENABLE#0 = \n"
           "TWHS_ENABLE#0 = true\n"
           "TWHS_RX_CODE_RATE#0 = 2\n"
           "TWHS_RX_DATA_RATE#0 = 256000\n"
           "TWHS_RX_FEC_TYPE#0 = 2\n"
           "TWHS_RX_FREQ#0 = 980000000\n"
           "TWHS_RX_MODULATION#0 = 1\n"
           "TWHS_TX_CODE_RATE#0 = 2\n"
           "TWHS_TX_DATA_RATE#0 = 256000\n"
           "TWHS_TX_ENABLE#0 = 1\n"
           "TWHS_TX_FEC_TYPE#0 = 2\n"
           "TWHS_TX_FREQ#0 = 960000000\n"
           "TWHS_TX_MODULATION#0 = 1\n"
           "TWHS_TX_POWER_LEVEL#0 = -240\n"
           "TW_NETWORK_ID#0 = 0\n"
           "TW_UNIT_NAME#0 = Standard Tarnwick\n"
           "WAN2WAN_INTERNAL_MCAST_IP#0 = 239.30.31.32\n"
           "WEB_ENABLE#0 = \n";
}

std::optional<rt::read_failure> read(rt::configuration& config, std::string_view text) {
    return rt::read_lines(config, rt::split_lines(text));
}

TEST(TuneboardRt3180aText, HeaderOnlyWritesTheFactoryText) {
    for (const char* text : {"Param File\n", ""}) {
        rt::configuration config;
        ASSERT_FALSE(read(config, text));
        EXPECT_EQ(rt::write_text(config), factory_text());
        std::vector<std::string> lines;
        const std::size_t count = rt::write_lines(config, lines);
        EXPECT_EQ(lines.size(), 116u);
        EXPECT_EQ(count, factory_text().size() - std::string("Param File\n").size());
    }
    rt::stores cleared, defaults;
    rt::apply_factory_defaults(defaults);
    EXPECT_EQ(defaults.config.u32(220), 0u);
    EXPECT_EQ(defaults.config.u8(21500), 0u);
    EXPECT_FALSE(cleared == defaults);
}

TEST(TuneboardRt3180aText, SplitsLinesAsTheUnitStoresThem) {
    EXPECT_EQ(rt::split_lines("H\r\nA#0 = 1\r\nB#0 = 2\nrest"),
              (std::vector<std::string>{"H\r", "A#0 = 1", "B#0 = 2"}));
    EXPECT_EQ(rt::split_lines("\r\n\r\n"), (std::vector<std::string>{"\r", ""}));
    EXPECT_TRUE(rt::split_lines("no line end").empty());
    rt::configuration config;
    ASSERT_FALSE(read(config, "Header\r\nTW_UNIT_NAME#0 = x\r\n"));
    EXPECT_EQ(config.header, "Header\r");
    EXPECT_EQ(rt::write_text(config).substr(0, 8), "Header\r\n");
    EXPECT_EQ(config.values.config.text(112, 24), "x");
}

struct line_case {
    const char* line;
    const char* key;
    std::size_t offset;
    const char* expected; // the field's text, as stored
};

// The line grammar: what each line leaves in a text field.
TEST(TuneboardRt3180aText, LineGrammar) {
    const line_case cases[] = {
        {"TW_UNIT_NAME#0 = name", "TW_UNIT_NAME", 112, "name"},
        {"TW_UNIT_NAME#0 = name  ", "TW_UNIT_NAME", 112, "name  "},
        {"TW_UNIT_NAME#0=name", "TW_UNIT_NAME", 112, "name"},
        {"TW_UNIT_NAME#   7 =    name", "TW_UNIT_NAME", 112, "name"},
        {"tw_unit_name#0 = a=b", "TW_UNIT_NAME", 112, "a=b"},
        {"TW_UNIT_NAME#0", "TW_UNIT_NAME", 112, ""},
        {"TW_UNIT_NAME#0 =", "TW_UNIT_NAME", 112, ""},
        {"TW_UNIT_NAME#0 name", "TW_UNIT_NAME", 112, ""},
        {"TW_UNIT_NAME#12345 = name", "TW_UNIT_NAME", 112, ""},
        {"HDLC_ADDR#-0 = x", "HDLC_ADDR", 1000, "x"},
        {"HDLC_ADDR#+3 = x", "HDLC_ADDR", 1300, "x"},
    };
    for (const line_case& c : cases) {
        SCOPED_TRACE(c.line);
        rt::configuration config;
        rt::apply_factory_defaults(config.values);
        ASSERT_EQ(error_of([&] { rt::apply_line(config, c.line); }), "");
        const auto& store = rt::key(rt::key_from_name(c.key)).kind == rt::type::text100
                                ? config.values.strings
                                : config.values.config;
        EXPECT_EQ(store.text(c.offset, 24), c.expected);
    }
}

struct refusal_case {
    const char* text;
    std::size_t line;
    const char* message;
};

// Refused lines, with the message the transfer dialog shows.
TEST(TuneboardRt3180aText, RefusedLines) {
    const std::string long_line = "TW_UNIT_NAME#0 = " + std::string(284, 'x');
    const std::string long_header(301, 'h');
    const std::string long_name = std::string(41, 'A') + "#0 = 1";
    const refusal_case cases[] = {
        {"Param File\nDPC_ENABLE#0 = yes\n", 2,
         "yes: Unrecognized option\nin data field for key DPC_ENABLE in file Param File at line 2."},
        {"cfg\nDPC_ENABLE#0 = true\nNO_SUCH_KEY#0 = 1\n", 3,
         "NO_SUCH_KEY: Unrecognized option in file cfg at line 3."},
        {"cfg\n DPC_ENABLE#0 = true\n", 2, " DPC_ENABLE: Unrecognized option in file cfg at line 2."},
        {"cfg\nDPC_ENABLE = true\n", 2, "Parse error in file cfg at line 2."},
        {"cfg\n#0 = true\n", 2, "Parse error in file cfg at line 2."},
        {"cfg\nDPC_ENABLE#x = true\n", 2, "Parse error in file cfg at line 2."},
        {"cfg\nREMOTE#100 = abcd            10.0.0.9 411 64 128 2\n", 2,
         "Index out of range in file cfg at line 2."},
        {"cfg\nTW_REG_EXTRA#-1 = x\n", 2, "Index out of range in file cfg at line 2."},
        {"cfg\nTW_UNIT_NAME#0 = ABCDEFGHIJKLMNOPQRSTUVWXY\n", 2,
         "Text string exceeds maximum field width by 1 character(s) in file cfg at line 2."},
        {"cfg\r\nTW_UNIT_NAME#0 = x\r\nDPC_TARGET_IP#0 = 1.2\r\n", 3,
         "Invalid IP address format in file cfg\r at line 3."},
    };
    for (const refusal_case& c : cases) {
        SCOPED_TRACE(c.text);
        rt::configuration config;
        auto failure = read(config, c.text);
        ASSERT_TRUE(failure);
        EXPECT_EQ(failure->line, c.line);
        EXPECT_EQ(failure->message, c.message);
    }
    rt::configuration config;
    auto failure = read(config, "cfg\n" + long_line + "\n");
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->message, "Maximum record length exceeded in file cfg at line 2.");
    failure = read(config, long_header + "\n");
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->line, 1u);
    EXPECT_EQ(failure->message, "Maximum record length exceeded in file Param File at line 1.");
    failure = read(config, "cfg\n" + long_name + "\n");
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->message, "Parse error in file cfg at line 2.");
    // A long header cuts the message to what the dialog shows.
    failure = read(config, std::string(300, 'h') + "\nDPC_ENABLE#0 = x\n");
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->message.size(), 259u);
}

TEST(TuneboardRt3180aText, SkippingRefusedLinesKeepsTheRest) {
    const std::string text = "cfg\nTW_UNIT_NAME#0 = first\nDPC_ENABLE#0 = maybe\n" + std::string(301, 'x') +
                             "\nTW_NETWORK_ID#0 = 7\nREMOTE#200 = x\n";
    rt::configuration config;
    rt::read_lines_skipping_refused(config, rt::split_lines(text));
    EXPECT_EQ(config.header, "cfg");
    EXPECT_EQ(config.values.config.text(112, 24), "first");
    EXPECT_EQ(config.values.config.u8(104), 7);
    EXPECT_FALSE(config.values.config.flag(6500, 0));
}

// A refused line is written back as read unless the editor holds its entry (known key, index in its
// table), which the writer emits itself: Skip All leaves the unknown lines unedited, never deletes them.
TEST(TuneboardRt3180aText, RefusedLinesTheEditorHoldsNoEntryForAreWrittenBack) {
    const std::string too_long = "VENDOR_NOTE#0 = " + std::string(290, 'n');
    const std::string text = "cfg\nVENDOR_EXTRA#0 = keep me\nDPC_ENABLE#0 = maybe\nREMOTE#200 = x\n"
                             "no key here\n" +
                             too_long + "\nTW_UNIT_NAME#0 = first\nab\n";
    rt::configuration config;
    rt::read_lines_skipping_refused(config, rt::split_lines(text));
    EXPECT_EQ(config.kept, (std::vector<std::string>{"VENDOR_EXTRA#0 = keep me", "REMOTE#200 = x",
                                                     "no key here", too_long}));
    const std::string written = rt::write_text(config);
    EXPECT_TRUE(
        written.ends_with("VENDOR_EXTRA#0 = keep me\nREMOTE#200 = x\nno key here\n" + too_long + "\n"))
        << written;
    EXPECT_EQ(written.find("DPC_ENABLE#0 = maybe"), std::string::npos)
        << "the editor writes DPC_ENABLE itself";

    // A line skipped by itself: kept the same way.
    const struct {
        const char* line;
        bool kept;
    } skipped[] = {
        {"VENDOR_EXTRA#0 = keep me", true},
        {"vendor_extra#3", true},
        {"REMOTE#-1 = x", true},
        {"no key here", true},
        {"TW_UNIT_NAME#0 = x", false},
        {"REMOTE#99 = x", false},
        {"TW_REG_EXTRA#5 = y", false},
        {"DPC_ENABLE#0 = maybe", false},
        {"abc", false},
    };
    for (const auto& s : skipped) {
        rt::configuration one;
        rt::keep_refused_line(one, s.line);
        EXPECT_EQ(one.kept.size(), s.kept ? 1u : 0u) << s.line;
    }
    // Too long for a line, but of an entry the editor writes itself.
    rt::configuration long_known;
    rt::keep_refused_line(long_known, "TW_UNIT_NAME#0 = " + std::string(290, 'x'));
    EXPECT_TRUE(long_known.kept.empty());
}

// Lines the writer has no entry for come back unchanged after the known entries; the alias does not.
TEST(TuneboardRt3180aText, CarriedLinesComeBackAsRead) {
    const std::string text = "cfg\n"
                             "ADMIN_PWD#0 = secret\n"
                             "Encrypt_Enable#0 = 1\n"
                             "ENCRYPT_PASSPHRASE#0 =   pass phrase  \n"
                             "DEBUG_LEVEL#0 = 3\n"
                             "igmp_enable#0 = TRUE\n"
                             "SWITCH_TRIGGER_MCAST_IP#0 = 239.9.9.9\n"
                             "TW_UNIT_NAME#0 = edited\n";
    rt::configuration config;
    ASSERT_FALSE(read(config, text));
    EXPECT_EQ(config.values.config.u32(7360), 3u);
    EXPECT_TRUE(config.values.config.flag(21500, 0));
    const std::string written = rt::write_text(config);
    EXPECT_NE(
        written.find("TW_UNIT_NAME#0 = edited\nWAN2WAN_INTERNAL_MCAST_IP#0 = 239.9.9.9\nWEB_ENABLE#0 = \n"
                     "ADMIN_PWD#0 = secret\nEncrypt_Enable#0 = 1\nENCRYPT_PASSPHRASE#0 =   pass phrase  \n"
                     "DEBUG_LEVEL#0 = 3\nigmp_enable#0 = TRUE\n"),
        std::string::npos);
    EXPECT_TRUE(written.ends_with("igmp_enable#0 = TRUE\n"));
    EXPECT_EQ(written.find("SWITCH_TRIGGER"), std::string::npos);
    // Reading the written text again gives the same configuration and text.
    rt::configuration again;
    auto failure = read(again, written);
    ASSERT_FALSE(failure) << failure->message;
    EXPECT_EQ(again.kept, config.kept);
    EXPECT_TRUE(again.values == config.values);
    EXPECT_EQ(rt::write_text(again), written);
}

// Every table full, every text key set: the written text reads back to the same stores and writes the
// same bytes.
TEST(TuneboardRt3180aText, FullTextRoundTripsByteForByte) {
    rt::configuration config;
    rt::apply_factory_defaults(config.values);
    auto put = [&](const char* key, std::int32_t index, const std::string& value) {
        ASSERT_EQ(error_of([&] { rt::store_value(config.values, rt::key_from_name(key), index, value); }), "")
            << key << "#" << index << " = " << value;
    };
    for (int i = 0; i < 150; ++i)
        put(
            "ARP", i, "10.1." + std::to_string(i) + ".1, 00:11:22:33:44:" + (i < 16 ? "0" : "") + [&] {
                char b[3];
                std::snprintf(b, sizeof b, "%x", i);
                return std::string(b);
            }());
    for (int i = 0; i < 100; ++i)
        put("REMOTE", i,
            "r" + std::to_string(i) + std::string(15 - std::to_string(i).size(), ' ') + "10.2.0." +
                std::to_string(i) + " 411 " + std::to_string(64 * i) + " -" + std::to_string(i) + " 1");
    for (int i = 0; i < 250; ++i) {
        const std::string d = "route " + std::to_string(i);
        switch (i % 4) {
        case 0:
            put("Rt", i, d + ", 10." + std::to_string(i) + ".0.0/16, toLAN, 10.0.0.1,");
            break;
        case 1:
            put("Rt", i, d + ", 10." + std::to_string(i) + ".0.0/16, toWAN, " + std::to_string(i) + ",");
            break;
        case 2:
            put("Rt", i, d + ", 0.0.0.0/0, toFilter,");
            break;
        default:
            put("Rt", i, d + ", 1.2.3.4/32, Unknown,");
            break;
        }
    }
    for (int i = 0; i < 40; ++i)
        put("TOS_TABLE", i,
            "rule" + std::to_string(i) + std::string(13 - std::to_string(i).size(), ' ') + std::to_string(i) +
                " 2 128000 -" + std::to_string(i));
    put("CS", 0,
        "7, " + std::string(99, 'b') + ", " + std::string(99, 'c') +
            ", 4294967295, 4294967295, 4294967295, 4294967295, 4294967295,");
    for (int i = 0; i < 6; ++i)
        put("PHB", i,
            std::to_string(i) + ", AF" + std::to_string(i) + "1 , 1" + std::to_string(i) +
                ", 1, 2, 3, 4, 5,");
    for (int i = 0; i < 4; ++i) {
        put("ETHER_SPEED_MODE", i, "speed " + std::to_string(i) + " ");
        put("HDLC_ADDR", i, std::string(100, static_cast<char>('a' + i)));
    }
    for (int i = 0; i < 8; ++i)
        put("TW_REG_EXTRA", i, std::string(200, static_cast<char>('A' + i)));
    for (const char* key : {"ACCESS_ENFORCEMENT_ENABLE", "AUTO_SAVE_PARAM", "SNMP_TRAP_DEST", "WEB_ENABLE"})
        put(key, 0, std::string("value of ") + key + "  ");
    put("MGC", 0, std::string(200, 'm'));
    put("PARAM_MODEL_NUM", 0, "3180:1:2:RT3180A");
    put("SYS_WORKING_MODE", 0, "Bridge Gigabit Ethernet Compatibility");
    put("TIME_ZONE", 0, "Pacific/Auckland");
    put("EVENT_LOG_LEVEL", 0, "Critical");
    put("IP_ADDRESS_MODE", 0, "Dual");
    config.header = "Param File\r";

    const std::string written = rt::write_text(config);
    std::vector<std::string> lines;
    rt::write_lines(config, lines);
    EXPECT_EQ(lines.size(), 116u + 150u + 100u + 250u + 40u + 1u + 8u);
    std::size_t longest = 0;
    for (const auto& l : lines)
        longest = std::max(longest, l.size());
    EXPECT_GT(longest, 300u); // the full QoS class line is not cut

    rt::configuration again;
    auto failure = rt::read_lines(again, rt::split_lines(written));
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->line, 156u);
    EXPECT_EQ(failure->message, "Maximum record length exceeded in file Param File\r at line 156.");
    // The longest QoS line is over the 300 characters a line may have when read, and a value is read up
    // to 256 characters; with shorter texts the text reads back whole.
    config.values.config.set_text(19100, 100, std::string(60, 'b'));
    config.values.config.set_text(19200, 100, std::string(60, 'c'));
    const std::string shorter = rt::write_text(config);
    failure = rt::read_lines(again, rt::split_lines(shorter));
    ASSERT_FALSE(failure) << failure->message;
    EXPECT_TRUE(again.values == config.values);
    EXPECT_EQ(again.header, "Param File\r");
    EXPECT_TRUE(rt::write_text(again) == shorter);
}

} // namespace
