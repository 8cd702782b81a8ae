/*
 * Checks both directions between text values and the bytes of a configuration: store_value puts a
 * value into an image or a string area at the place of its key, and write_entry makes a "KEY#index
 * = value" line from what is stored there. Both work on an rt::stores and take a key id, which
 * key_from_name finds from the name. The tables compare literal bytes with literal text, so an
 * error made the same way in reading and writing still shows. Round trips and random input follow.
 * Table rows start from new stores and do not depend on their order.
 */
#include <tuneboard/rt3180a.h>

#include "tuneboard_testing.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace {

namespace rt = tuneboard::rt3180a;
using tuneboard_test::error_of;
using tuneboard_test::hex;

// Tells which of the two stores a row's offset counts in, as both are numbered from 0.
enum class area : std::uint8_t { image, strings };

struct stored_case {
    const char* key;
    // Keys with a single value ignore it: DPC_ENABLE with index 5 lands in the same byte as with
    // index 0.
    std::int32_t index;
    const char* value;
    area where;
    std::size_t offset;
    // Its length also sets how many bytes are compared, so a row can take in bytes next to the
    // value to show that they stayed zero.
    const char* bytes; // hexadecimal
};

// Two digits stand for one byte: "0A010203" gives 4.
std::size_t width_of(const stored_case& c) {
    return std::char_traits<char>::length(c.bytes) / 2;
}

// The result is a view into s and holds only as long as s does.
std::span<const std::uint8_t> bytes_of(const rt::stores& s, area where, std::size_t offset, std::size_t n) {
    return (where == area::image ? s.config : s.strings).bytes(offset, n);
}

// Pads with zero bytes up to the width. The text must not be longer than the width, because
// std::copy does not check the end of the field.
std::string text_hex(std::string_view text, std::size_t width) {
    std::vector<std::uint8_t> field(width, 0);
    std::copy(text.begin(), text.end(), field.begin());
    return hex(field);
}

// The name is looked up first, so an unknown key raises its error before any store is touched.
void store(rt::stores& s, const char* key, std::int32_t index, std::string_view value) {
    rt::store_value(s, rt::key_from_name(key), index, value);
}

TEST(TuneboardRt3180aCatalogue, NamesIdsAndClasses) {
    EXPECT_EQ(rt::key_name(0), "ACCESS_ENFORCEMENT_ENABLE");
    EXPECT_EQ(rt::key_name(36), "Rt");
    EXPECT_EQ(rt::key_name(131), "SSHD_ENABLE");
    // 131 is the last id. One past it gives a fixed text and no error, unlike the lookup by name.
    EXPECT_EQ(rt::key_name(132), "INVALID KEY TYPE");
    EXPECT_EQ(rt::key_from_name("dpc_enable"), 7);
    EXPECT_EQ(rt::key_from_name("Dpc_Enable"), 7);
    EXPECT_EQ(rt::key_from_name("rt"), 36);
    // The lookup needs the exact spelling of the catalogue; the form with one more R is refused
    // below.
    EXPECT_EQ(rt::key_from_name("LS_STEPUP_THESHOLD"), 20);
    // The name is not trimmed: a single trailing blank makes it unknown, and the message repeats
    // the blank.
    EXPECT_EQ(error_of([] { rt::key_from_name("DPC_ENABLE "); }), "DPC_ENABLE : Unrecognized option.");
    EXPECT_EQ(error_of([] { rt::key_from_name("LS_STEPUP_THRESHOLD"); }),
              "LS_STEPUP_THRESHOLD: Unrecognized option.");
    EXPECT_EQ(rt::key_id_from_byte(131), 131);
    // Bytes beyond the last id become 0, so the result can be used as an id without another range
    // check.
    EXPECT_EQ(rt::key_id_from_byte(132), 0);
    EXPECT_EQ(rt::key_id_from_byte(255), 0);

    // Every name finds its own id; the classes have their sizes.
    int image_keys = 0, read_only = 0, text_keys = 0, without_store = 0;
    for (unsigned id = 0; id < rt::key_count; ++id) {
        const rt::key_info& k = rt::key(static_cast<std::uint8_t>(id));
        // This also proves the names distinct without regard to case, as a second key of the same
        // name could not get its own id back.
        EXPECT_EQ(rt::key_from_name(k.name), id) << k.name;
        // The order of these questions matters: text keys are sorted out before written is looked
        // at, so a text key is not counted as read-only whatever its written says.
        if (k.kind == rt::type::none)
            ++without_store;
        else if (k.kind == rt::type::text100 || k.kind == rt::type::text200_area)
            ++text_keys;
        else if (!k.written)
            ++read_only;
        else
            ++image_keys;
    }
    // The four classes add up to 132, the number of keys. A new key has to be added to one of
    // these counts.
    EXPECT_EQ(image_keys, 89);
    EXPECT_EQ(read_only, 8);
    EXPECT_EQ(text_keys, 22);
    EXPECT_EQ(without_store, 13);
}

TEST(TuneboardRt3180aCatalogue, Labels) {
    EXPECT_EQ(rt::working_mode_label(0), "Router Tarnwick Hub");
    EXPECT_EQ(rt::working_mode_label(7), "Bridge Gigabit Ethernet Compatibility");
    // The first number past a table gives that table's own fallback: "UNDEFINED", "INVALID" or an
    // empty text.
    EXPECT_EQ(rt::working_mode_label(8), "UNDEFINED");
    EXPECT_EQ(rt::tidal_type_label(4), "Entry Channel");
    EXPECT_EQ(rt::tidal_type_label(5), "UNDEFINED");
    EXPECT_EQ(rt::time_zone_label(19), "Asia/Calcutta");
    EXPECT_EQ(rt::time_zone_label(27), "Pacific/Auckland");
    EXPECT_EQ(rt::time_zone_label(28), "INVALID");
    EXPECT_EQ(rt::severity_label(4), "Informational");
    EXPECT_EQ(rt::severity_label(5), "");
    EXPECT_EQ(rt::address_mode_label(1), "Dual");
    EXPECT_EQ(rt::address_mode_label(2), "");
    // The position in the label table is not the stored bit: "true" is label 0, yet storing it
    // sets the bit to 1.
    EXPECT_EQ(rt::flag_label(0), "true");
    EXPECT_EQ(rt::flag_label(2), "");
    EXPECT_EQ(rt::enabled_flag_label(1), "Disabled");
}

// A value line's key, index and value text, and the bytes it leaves in its store.
TEST(TuneboardRt3180aCodecs, StoredBytes) {
    // 24 characters fill the field completely, with no zero byte behind them. The string must
    // outlive the table below, which keeps a pointer into it.
    const std::string unit24 = text_hex("ABCDEFGHIJKLMNOPQRSTUVWX", 24);
    // Plain numbers are read from the front and the rest is ignored, so "12 kbps" stores 12.
    // Address parts keep their low eight bits: 256.257.-1.3 becomes 00 01 FF 03. REMOVE_CYCLES
    // starts its comparison two bytes early, at 300, and runs on over the place of
    // REMOVED_RETRY_CYCLES at 306. PARAM_MODEL_NUM is stored in another order than it is written:
    // the text comes first, then the second and third numbers, and the first number last.
    const stored_case cases[] = {
        {"DPC_ENABLE", 0, "true", area::image, 6500, "01"},
        {"DPC_ENABLE", 5, "TRUE", area::image, 6500, "01"},
        {"NTP_ENABLE", 0, "enabled", area::image, 7200, "01"},
        {"SSHD_ENABLE", 0, "Enabled", area::image, 7428, "01"},
        {"REMOVE_CYCLES", 0, "-2", area::image, 300,
         "00"
         "00"
         "FFFFFFFE"
         "00000000"},
        {"REMOVED_RETRY_CYCLES", 0, "16909060", area::image, 302,
         "00000000"
         "01020304"},
        {"TIDAL_GROUP_ID", 0, "12 kbps", area::image, 204, "0000000C"},
        {"TIDAL_GROUP_ID", 0, "+7", area::image, 204, "00000007"},
        {"TIDAL_GROUP_ID", 0, "-2147483648", area::image, 204, "80000000"},
        {"DEBUG_LEVEL", 0, "4294967295", area::image, 7360, "FFFFFFFF"},
        {"MGMT_PORT_BASE", 0, "65535", area::image, 7416, "FFFF"},
        {"TW_NETWORK_ID", 0, "255", area::image, 104, "FF"},
        {"OSPF_PRIORITY", 0, "3", area::image, 21400, "0003"},
        {"OSPF_NETMASK", 0, "24", area::image, 21408, "0018"},
        {"OSPF_NETMASK", 0, "0", area::image, 21408, "0000"},
        {"DPC_TARGET_IP", 0, "10.1.2.3", area::image, 6516, "0A010203"},
        {"DPC_TARGET_IP", 0, "  10.1.2.3 and more", area::image, 6516, "0A010203"},
        {"DPC_TARGET_IP", 0, "256.257.-1.3", area::image, 6516, "0001FF03"},
        {"DPC_TARGET_IP", 0, "not-defined", area::image, 6516, "00000000"},
        {"SWITCH_TRIGGER_MCAST_IP", 0, "239.1.1.1", area::image, 4418, "EF010101"},
        {"ETHER_IP_SNET", 0, "192.168.1.1/24", area::image, 7400,
         "C0A80101"
         "0018"},
        {"MANAGEMENT_IP_SNET", 0, "10.0.0.1/32", area::image, 7406,
         "0A000001"
         "0020"},
        {"ETHER_IP_SNET", 0, "1.2.3.4/8", area::image, 7400,
         "01020304"
         "0008"},
        {"ETHER_IP_SNET", 0, "1.2.3.4/30", area::image, 7400,
         "01020304"
         "001E"},
        {"TW_UNIT_NAME", 0, "ABCDEFGHIJKLMNOPQRSTUVWX", area::image, 112, unit24.c_str()},
        {"TW_UNIT_NAME", 0, "ab", area::image, 112, "61620000"},
        {"SYS_WORKING_MODE", 0, "router point to point", area::image, 100, "06"},
        {"TIDAL_TYPE", 0, "GIR", area::image, 200, "03"},
        {"TIME_ZONE", 0, "pacific/auckland", area::image, 7208, "1B"},
        {"IP_ADDRESS_MODE", 0, "Dual", area::image, 7412, "01"},
        {"EVENT_LOG_LEVEL", 0, "Warning", area::image, 7368, "00000003"},
        {"PARAM_MODEL_NUM", 0, "3180:1:2:RT3180A", area::image, 7324,
         "5254333138304100000000000000000000000000000000000000000100000002"
         "00000C6C"},
        {"PARAM_MODEL_NUM", 0, "1:0:0:", area::image, 7348,
         "00000000"
         "00000000"
         "00000001"},
        {"ACCESS_ENFORCEMENT_ENABLE", 0, "yes ", area::strings, 100,
         "79657320"
         "00"},
        {"ETHER_SPEED_MODE", 3, "auto", area::strings, 900, "6175746F00"},
        {"HDLC_ADDR", 0, "x", area::strings, 1000, "7800"},
        {"WEB_ENABLE", 4, "1", area::strings, 2800, "3100"},
        {"TW_REG_EXTRA", 7, "z", area::strings, 4300, "7A00"},
        {"SNMP_SYSLOCATION", 0, "roof", area::strings, 2400, "726F6F6600"},
        // remote: name as its 16 characters, address, flags, GIR, rate, switch type, in use
        {"REMOTE", 2, "site            10.0.0.9 411 64 128 -1", area::image, 480,
         "73697465202020202020202020202020"
         "0A000009"
         "00000411"
         "00000040"
         "00000080"
         "FFFFFFFF"
         "01000000"},
        // route: description, destination and prefix, use byte, interface, next hop, interface number
        {"Rt", 0, "lan,  10.1.0.0/16, toLAN, 10.0.0.254,", area::image, 7500,
         "6C616E00000000000000000000000000000000000000000"
         "0"
         "0A010000"
         "0010"
         "01"
         "00"
         "0A0000FE"
         "00000000"},
        {"Rt", 249, "wan, 0.0.0.0/0, TOWAN, 7,", area::image, 7500 + 40 * 249,
         "77616E000000000000000000000000000000000000000000"
         "00000000"
         "0000"
         "01"
         "01"
         "00000000"
         "00000007"},
        {"Rt", 1, "f,     1.2.3.0/24,     toFilter,     ,     ", area::image, 7540,
         "660000000000000000000000000000000000000000000000"
         "01020300"
         "0018"
         "01"
         "02"
         "00000000"
         "00000000"},
        {"Rt", 2, "keep  ,1.2.3.0/24,toLAN,,", area::image, 7580,
         "6B6565702020000000000000000000000000000000000000"
         "01020300"
         "0018"
         "01"
         "00"
         "00000000"
         "00000000"},
        {"ARP", 149, "10.0.0.1,     00:1a:2B:3c:4d:5e,", area::image, 17500 + 1490,
         "0A000001"
         "001A2B3C4D5E"},
        {"ARP", 0, "10.0.0.1 , 00:01:02:03:04:05", area::image, 17500,
         "0A000001"
         "000102030405"},
        {"TOS_TABLE", 39, "voice            3 1 64000 30", area::image, 4600 + 40 * 39,
         "766F6963652020202020202020202020"
         "00000003"
         "00000001"
         "0000FA00"
         "0000001E"
         "01"},
        {"CS", 0, "1, AF11 , 10, 256000, 10, 20, 30, 4294967295,", area::image, 19000,
         "00000001"
         "0003E800"
         "0000000A"
         "00000014"
         "0000001E"
         "FFFFFFFF"
         "0000"},
        {"PHB", 5, "-1,EF,46,0,0,0,0,0", area::image, 19300 + 1500, "FFFFFFFF"},
        {"PHB", 0, "3,     ,     ,     9,     0,     0,     0,     0,     ", area::image, 19300,
         "00000003"
         "00000009"},
    };
    // The records lie at a base plus the index times the record size: remote 2 is at 400 + 40 * 2
    // = 480, ARP 149 at 17500 + 10 * 149. Remote flags are read as hexadecimal, so 411 is stored
    // as 00000411, while the numbers around them are decimal. In a route the text behind the
    // interface is an address for toLAN and a number for toWAN, and the two have separate places.
    for (const stored_case& c : cases) {
        SCOPED_TRACE(std::string(c.key) + "#" + std::to_string(c.index) + " = " + c.value);
        rt::stores s;
        // Makes the zero bytes in the expected runs independent of what new stores contain.
        s.config.fill(0, rt::image_size, 0);
        // An assertion and not an expectation: if the value was refused, the bytes below would say
        // nothing.
        ASSERT_EQ(error_of([&] { store(s, c.key, c.index, c.value); }), "");
        // A failure prints both sides as hexadecimal, which can be held against the offsets in the
        // table.
        EXPECT_EQ(hex(bytes_of(s, c.where, c.offset, width_of(c))), c.bytes);
    }
}

TEST(TuneboardRt3180aCodecs, QosClassTexts) {
    rt::stores s;
    store(s, "CS", 0, "1, AF11 , 10, 256000, 10, 20, 30, 4294967295,");
    // The blank behind the comma is dropped but the one in front of the next comma belongs to the
    // text. The two texts stand 100 and 200 bytes into the record, away from the numbers.
    EXPECT_EQ(s.config.text(19100, 100), "AF11 ");
    EXPECT_EQ(s.config.text(19200, 100), "10");
    // The six numbers end at byte 24 of the record, and the 76 bytes from there to the first text
    // must stay zero; 152 is their count in digits.
    EXPECT_EQ(hex(s.config.bytes(19024, 76)), std::string(152, '0'));
}

// Flags and bits: a flag changes bit 0 of its byte only.
TEST(TuneboardRt3180aCodecs, FlagsKeepTheirNeighbours) {
    rt::stores s;
    // 0xFE has all bits but the lowest set. A store that wrote the whole byte would leave 01
    // instead of FF. The byte before it is set the same way to catch a write one place off.
    s.config.set_u8(7418, 0xFE);
    s.config.set_u8(7419, 0xFE);
    store(s, "PROXY_ARP", 0, "true");
    EXPECT_EQ(s.config.u8(7419), 0xFF);
    EXPECT_EQ(s.config.u8(7418), 0xFE);
    store(s, "proxy_arp", 0, "FALSE");
    EXPECT_EQ(s.config.u8(7419), 0xFE);
}

TEST(TuneboardRt3180aCodecs, LaterAliasLineWins) {
    rt::stores s;
    store(s, "SWITCH_TRIGGER_MCAST_IP", 0, "1.1.1.1");
    // Both keys share the four bytes at 4418, so the second line replaces the first.
    store(s, "WAN2WAN_INTERNAL_MCAST_IP", 0, "2.2.2.2");
    EXPECT_EQ(hex(s.config.bytes(4418, 4)), "02020202");
    store(s, "SWITCH_TRIGGER_MCAST_IP", 0, "1.1.1.1");
    std::string line;
    ASSERT_TRUE(rt::write_entry(s, rt::key_from_name("WAN2WAN_INTERNAL_MCAST_IP"), 0, line));
    EXPECT_EQ(line, "WAN2WAN_INTERNAL_MCAST_IP#0 = 1.1.1.1");
    // Only one of the two names is written out, or the shared address would appear twice in a
    // text.
    EXPECT_FALSE(rt::write_entry(s, rt::key_from_name("SWITCH_TRIGGER_MCAST_IP"), 0, line));
}

struct refused_case {
    const char* key;
    std::int32_t index;
    std::string value;
    // Compared as a whole, line breaks included, so changing a message means changing its rows.
    const char* message;
};

// A refused value raises its exact text and leaves both stores as they were.
TEST(TuneboardRt3180aCodecs, RefusedValues) {
    // The first index past each table is refused: 100 for REMOTE, 250 for Rt, 150 for ARP, 40 for
    // TOS_TABLE, 6 for PHB. Signed and unsigned keys differ in range: TIDAL_GROUP_ID overflows at
    // 2147483648, while DEBUG_LEVEL takes values up to 4294967295 but no negative ones. Blanks in
    // front, which addresses allow, are an error for a plain integer. A MAC address one digit
    // short gets the two-line text; one of the right length that does not parse gets the short
    // text.
    const refused_case cases[] = {
        {"DPC_ENABLE", 0, "yes", "yes: Unrecognized option\nin data field for key DPC_ENABLE."},
        {"DPC_ENABLE", 0, "true ", "true : Unrecognized option\nin data field for key DPC_ENABLE."},
        {"NTP_ENABLE", 0, "true", "true: Unrecognized option\nin data field for key NTP_ENABLE."},
        {"SYS_WORKING_MODE", 0, "Hub", "Hub: Unrecognized option\nin data field for key SYS_WORKING_MODE."},
        {"TIME_ZONE", 0, "Europe/Berlin",
         "Europe/Berlin: Unrecognized option\nin data field for key TIME_ZONE."},
        {"EVENT_LOG_LEVEL", 0, "", ": Unrecognized option\nin data field for key EVENT_LOG_LEVEL."},
        {"TIDAL_GROUP_ID", 0, " 5", "integer expected"},
        {"TIDAL_GROUP_ID", 0, "2147483648", "integer overflow"},
        {"DEBUG_LEVEL", 0, "-1", "negative not allowed"},
        {"DEBUG_LEVEL", 0, "4294967296", "integer overflow"},
        {"TW_NETWORK_ID", 0, "256", "integer overflow"},
        {"MGMT_PORT_BASE", 0, "65536", "integer overflow"},
        {"DPC_TARGET_IP", 0, "10.1.2", "Invalid IP address format."},
        {"DPC_TARGET_IP", 0, "NOT-DEFINED ", "Invalid IP address format."},
        {"DPC_TARGET_IP", 0, "", "Invalid IP address format."},
        {"ETHER_IP_SNET", 0, "NOT-DEFINED/0", "Invalid IP address format."},
        {"ETHER_IP_SNET", 0, "1.2.3.4 /24", "Address not immediately followed by slash."},
        {"ETHER_IP_SNET", 0, "1.2.3.4/7",
         "The Subnet Bits must be equal to 0 or within 8 and 30 or equal to 32."},
        {"ETHER_IP_SNET", 0, "1.2.3.4/31",
         "The Subnet Bits must be equal to 0 or within 8 and 30 or equal to 32."},
        {"ETHER_IP_SNET", 0, "1.2.3.4/33",
         "The Subnet Bits must be equal to 0 or within 8 and 30 or equal to 32."},
        {"ETHER_IP_SNET", 0, "1.2.3.4/", "integer expected"},
        {"OSPF_NETMASK", 0, "31", "The Subnet Bits must be equal to 0 or within 8 and 30 or equal to 32."},
        {"TW_UNIT_NAME", 0, "ABCDEFGHIJKLMNOPQRSTUVWXY",
         "Text string exceeds maximum field width by 1 character(s)."},
        {"SNMP_SYSCONTACT", 0, std::string(101, 'c'),
         "Text string exceeds maximum field width by 1 character(s)."},
        {"PARAM_MODEL_NUM", 0, "3180:1:2", "unexpected character"},
        {"PARAM_MODEL_NUM", 0, "3180;1:2:x", "unexpected character"},
        {"PARAM_MODEL_NUM", 0, "x:1:2:x", "integer expected"},
        {"PARAM_MODEL_NUM", 0, "1:1:1:ABCDEFGHIJKLMNOPQRSTUVWXY",
         "Text string exceeds maximum field width by 1 character(s)."},
        {"REMOTE", 0, "short", "Parse error"},
        {"REMOTE", 0, "site            10.0.0.9 411 64 128", "Parse error"},
        {"REMOTE", 0, "site            10.0.0 411 64 128 1", "Invalid IP address format."},
        {"REMOTE", 100, "site            10.0.0.9 411 64 128 1", "Index out of range."},
        {"REMOTE", -1, "site            10.0.0.9 411 64 128 1", "Index out of range."},
        {"Rt", 0, "a, 1.2.3.0/24", "Parse error"},
        {"Rt", 0, "abcdefghijklmnopqrstuvwxy, 1.2.3.0/24, toLAN,", "Parse error"},
        {"Rt", 0, "a, 1.2.3.0/24, toMoon,", "toMoon: Unrecognized option."},
        {"Rt", 0, "a, 1.2.3.0/24, toLAN , 1.1.1.1,", "toLAN : Unrecognized option."},
        {"Rt", 0, "a, 1.2.3.0/31, toLAN,",
         "The Subnet Bits must be equal to 0 or within 8 and 30 or equal to 32."},
        {"Rt", 0, "a, 1.2.3.0/24, toLAN, 1.1.1,", "Invalid IP address format."},
        {"Rt", 0, "a, 1.2.3.0/24, toWAN, -3,", "negative not allowed"},
        {"Rt", 250, "a, 1.2.3.0/24, toLAN,", "Index out of range."},
        {"ARP", 0, "10.0.0, 00:01:02:03:04:05", "Invalid IP address format."},
        {"ARP", 0, "10.0.0.1 00:01:02:03:04:05", "Address not immediately followed by comma."},
        {"ARP", 0, "10.0.0.1, 00:01:02:03:04:0",
         "Invalid MAC address format.\nPlease use xx:xx:xx:xx:xx:xx format."},
        {"ARP", 0, "10.0.0.1, 00-01-02-03-04-05", "Invalid MAC address format"},
        {"ARP", 0, "10.0.0.1, 00:01:02:03:04:zz", "Invalid MAC address format"},
        {"ARP", 150, "10.0.0.1, 00:01:02:03:04:05", "Index out of range."},
        {"TOS_TABLE", 0, "voice            3 1 64000", "Parse error"},
        {"TOS_TABLE", 40, "voice            3 1 64000 30", "Index out of range."},
        {"CS", 0, "1, AF11, 10, 256000, 10, 20, 30", "Parse error"},
        {"CS", 0, "1, AF11, 10, x, 10, 20, 30, 40,", "Parse error"},
        {"CS", 0, "1, " + std::string(100, 't') + ", 10, 1, 10, 20, 30, 40,", "Parse error"},
        {"PHB", 6, "1,EF,46,0,0,0,0,0", "Index out of range."},
        {"ETHER_SPEED_MODE", 4, "auto", "Index out of range."},
        {"HDLC_ADDR", -1, "x", "Index out of range."},
        {"TW_REG_EXTRA", 8, "z", "Index out of range."},
    };
    for (const refused_case& c : cases) {
        const std::string& value = c.value;
        const std::string message = c.message;
        SCOPED_TRACE(std::string(c.key) + "#" + std::to_string(c.index) + " = " + value);
        rt::stores s;
        // Two different patterns, neither of them zero, so that a stray write shows even if it
        // writes zeros.
        s.config.fill(0, rt::image_size, 0xA5);
        s.strings.fill(0, rt::string_area_size, 0x5A);
        // Taken after the filling and before the call, as the state that must survive.
        const rt::stores before = s;
        EXPECT_EQ(error_of([&] { store(s, c.key, c.index, value); }), message);
        // Catches a value stored in part: in the ARP row ending in "zz" the IP address is already
        // valid when the MAC address fails, and it must not have been written by then.
        EXPECT_TRUE(s == before);
    }
}

TEST(TuneboardRt3180aCodecs, KeysWithoutAStoreAcceptAnything) {
    for (const char* key : {"ADMIN_PWD", "Encrypt_Enable", "ENCRYPT_PASSPHRASE", "DPC_MAX_FEC_TYPE"}) {
        rt::stores s;
        const rt::stores before = s;
        // The index is not checked either: 9999 is beyond every table, yet no error is raised.
        EXPECT_EQ(error_of([&] { store(s, key, 9999, "anything at all"); }), "") << key;
        EXPECT_TRUE(s == before) << key;
        std::string line;
        // As nothing was kept, there is no line to write, and the value is lost without a message.
        EXPECT_FALSE(rt::write_entry(s, rt::key_from_name(key), 0, line)) << key;
    }
}

struct written_case {
    const char* key;
    std::int32_t index;
    std::size_t offset;
    // May be empty, which leaves the place as new stores have it.
    const char* bytes; // hexadecimal, put into the image (or the string area for text keys) first
    const char* line;  // "" for no line
};

// Stored bytes and the exact line the writer makes of them.
TEST(TuneboardRt3180aCodecs, WrittenLines) {
    // Flags look at bit 0 alone: FE writes false and 03 writes Enabled. EVENT_LOG_LEVEL looks at
    // all four bytes, so 00000100 gives an empty label and not that of level 0. An empty
    // TW_UNIT_NAME still gets a line, an empty MGC none. Records are left out when unused: a
    // remote with bit 0 of its last listed byte clear, a route with use byte 00, an ARP entry with
    // an all-zero MAC address. A route with interface 04 gets a line with nothing behind the "=".
    const written_case cases[] = {
        {"DPC_ENABLE", 0, 6500, "FE", "DPC_ENABLE#0 = false"},
        {"DPC_ENABLE", 0, 6500, "01", "DPC_ENABLE#0 = true"},
        {"QOS_FEATURE", 0, 21100, "03", "QOS_FEATURE#0 = Enabled"},
        {"EVENT_LOG_ENABLE", 0, 7364, "00", "EVENT_LOG_ENABLE#0 = Disabled"},
        {"DPC_MAX_POWER", 0, 6504, "FFFFFF85", "DPC_MAX_POWER#0 = -123"},
        {"DPC_MAX_CODE_RATE", 0, 6528, "FFFFFFFF", "DPC_MAX_CODE_RATE#0 = 4294967295"},
        {"PORT_VLAN_SELECT", 0, 7422, "0000", "PORT_VLAN_SELECT#0 = 0"},
        {"OSPF_TOPOLOGY", 0, 21478, "FF", "OSPF_TOPOLOGY#0 = 255"},
        {"OSPF_NETMASK", 0, 21408, "0018", "OSPF_NETMASK#0 = 24"},
        {"NTP_PRIMARY_SERV", 0, 7204, "00000000", "NTP_PRIMARY_SERV#0 = 0.0.0.0"},
        {"TIDAL_MCAST_IP", 0, 208, "EFFF0001", "TIDAL_MCAST_IP#0 = 239.255.0.1"},
        {"ETHER_IP_SNET", 0, 7400, "C0A801010018", "ETHER_IP_SNET#0 = 192.168.1.1/24"},
        {"MANAGEMENT_IP_SNET", 0, 7406, "000000000000", "MANAGEMENT_IP_SNET#0 = 0.0.0.0/0"},
        {"TW_UNIT_NAME", 0, 112, "", "TW_UNIT_NAME#0 = "},
        {"TW_UNIT_NAME", 0, 112, "414243444546474849505152535455565758596061626364",
         "TW_UNIT_NAME#0 = ABCDEFGHIPQRSTUVWXY`abcd"},
        {"MGC", 0, 7000, "", ""},
        {"MGC", 0, 7000, "6D6763", "MGC#0 = mgc"},
        {"SYS_WORKING_MODE", 0, 100, "09", "SYS_WORKING_MODE#0 = Router Tarnwick Remote"},
        {"SYS_WORKING_MODE", 0, 100, "04", "SYS_WORKING_MODE#0 = Router Multipoint Hub"},
        {"TIME_ZONE", 0, 7208, "28", "TIME_ZONE#0 = America/Adak"},
        {"TIME_ZONE", 0, 7208, "0C", "TIME_ZONE#0 = Europe/London"},
        {"TIDAL_TYPE", 0, 200, "07", "TIDAL_TYPE#0 = UNDEFINED"},
        {"IP_ADDRESS_MODE", 0, 7412, "02", "IP_ADDRESS_MODE#0 = "},
        {"EVENT_LOG_LEVEL", 0, 7368, "00000001", "EVENT_LOG_LEVEL#0 = Major"},
        {"EVENT_LOG_LEVEL", 0, 7368, "00000100", "EVENT_LOG_LEVEL#0 = "},
        {"PARAM_MODEL_NUM", 0, 7324,
         "5254000000000000000000000000000000000000000000000000000100000002"
         "00000C6C",
         "PARAM_MODEL_NUM#0 = 3180:1:2:RT"},
        {"REMOTE", 3, 520,
         "61626364000000000000000000000000"
         "0A000009"
         "00000413"
         "00000040"
         "00000080"
         "FFFFFFFF"
         "01",
         "REMOTE#3 =  abcd                            10.0.0.9  413    64  128   -1"},
        {"REMOTE", 3, 520,
         "61626364000000000000000000000000"
         "0A000009"
         "00000413"
         "00000040"
         "00000080"
         "FFFFFFFF"
         "FE",
         ""},
        {"Rt", 0, 7500,
         "6C616E00000000000000000000000000000000000000000"
         "0"
         "0A010000"
         "0010"
         "01"
         "00"
         "0A0000FE"
         "00000000",
         "Rt#0 = lan,     10.1.0.0/16,     toLAN,     10.0.0.254,     "},
        {"Rt", 0, 7500,
         "77616E000000000000000000000000000000000000000000"
         "00000000"
         "0000"
         "01"
         "01"
         "00000000"
         "00000007",
         "Rt#0 = wan,     0.0.0.0/0,     toWAN,     7,     "},
        {"Rt", 0, 7500,
         "000000000000000000000000000000000000000000000000"
         "01020300"
         "0018"
         "01"
         "03",
         "Rt#0 = ,     1.2.3.0/24,     Unknown,     ,     "},
        {"Rt", 0, 7500,
         "000000000000000000000000000000000000000000000000"
         "01020300"
         "0018"
         "01"
         "04",
         "Rt#0 = "},
        {"Rt", 0, 7500,
         "000000000000000000000000000000000000000000000000"
         "01020300"
         "0018"
         "00"
         "00",
         ""},
        {"ARP", 1, 17510,
         "0A000001"
         "001A2B3C4D5E",
         "ARP#1 = 10.0.0.1,     00:1a:2b:3c:4d:5e,"},
        {"ARP", 1, 17510,
         "0A000001"
         "000000000000",
         ""},
        {"TOS_TABLE", 0, 4600,
         "766F6963650000000000000000000000"
         "00000003"
         "00000001"
         "0000FA00"
         "0000001E"
         "01",
         "TOS_TABLE#0 = voice                3  1  64000 30 "},
        {"CS", 0, 19000,
         "FFFFFFFF"
         "0003E800"
         "0000000A",
         "CS#0 = 4294967295,     ,     ,     256000,     "
         "10,     0,     0,     0,     "},
    };
    for (const written_case& c : cases) {
        SCOPED_TRACE(std::string(c.key) + "#" + std::to_string(c.index));
        rt::stores s;
        std::string digits = c.bytes;
        // Put in directly and not through store_value, so the writer also meets bytes that no
        // accepted value would produce, such as interface 03 in a route.
        auto field = s.config.bytes(c.offset, digits.size() / 2);
        for (std::size_t i = 0; i < field.size(); ++i)
            field[i] = static_cast<std::uint8_t>(std::stoi(digits.substr(2 * i, 2), nullptr, 16));
        std::string line;
        bool wrote = rt::write_entry(s, rt::key_from_name(c.key), c.index, line);
        // The return value alone tells whether there is a line. A row with an empty line expects
        // false, which is not the same as a line with an empty value.
        EXPECT_EQ(wrote, *c.line != '\0');
        if (wrote) {
            EXPECT_EQ(line, c.line);
        }
    }
}

TEST(TuneboardRt3180aCodecs, StringAreaLinesAsRead) {
    rt::stores s;
    std::string line;
    // A text key with nothing stored still gets its line, whereas an empty TW_REG_EXTRA slot is
    // skipped.
    ASSERT_TRUE(rt::write_entry(s, rt::key_from_name("SNMP_TRAP_DEST"), 0, line));
    EXPECT_EQ(line, "SNMP_TRAP_DEST#0 = ");
    EXPECT_FALSE(rt::write_entry(s, rt::key_from_name("TW_REG_EXTRA"), 2, line));
    // The longest texts that the two kinds of slot take. They leave no room for a zero byte at the
    // end, so the writer has to stop at the slot's width.
    const std::string hundred(100, 'h'), two_hundred(200, 't');
    store(s, "SNMP_TRAP_DEST", 0, hundred);
    store(s, "TW_REG_EXTRA", 2, two_hundred);
    // Blanks at both ends are part of the text here. In the line expected below, the first blank
    // behind "=" is the separator and the second one belongs to the value.
    store(s, "ETHER_SPEED_MODE", 1, " 100 full  ");
    ASSERT_TRUE(rt::write_entry(s, rt::key_from_name("SNMP_TRAP_DEST"), 0, line));
    EXPECT_EQ(line, "SNMP_TRAP_DEST#0 = " + hundred);
    ASSERT_TRUE(rt::write_entry(s, rt::key_from_name("TW_REG_EXTRA"), 2, line));
    EXPECT_EQ(line, "TW_REG_EXTRA#2 = " + two_hundred);
    ASSERT_TRUE(rt::write_entry(s, rt::key_from_name("ETHER_SPEED_MODE"), 1, line));
    EXPECT_EQ(line, "ETHER_SPEED_MODE#1 =  100 full  ");
    // A full slot leaves its neighbours alone.
    ASSERT_TRUE(rt::write_entry(s, rt::key_from_name("SNMP_TRAP_DEST_2"), 0, line));
    EXPECT_EQ(line, "SNMP_TRAP_DEST_2#0 = ");
}

// What the writer makes of a record reads back to the same record, the padding of names included.
TEST(TuneboardRt3180aCodecs, RecordsReadBackAsWritten) {
    struct round_case {
        const char* key;
        std::int32_t index;
        const char* first;  // value as a text gives it
        // Mostly not the same as first: the writer pads columns, puts MAC addresses in lower case,
        // and writes -5 as 4294967291, which is 2^32 - 5 and has the same four bytes.
        const char* second; // the value the first store writes
    };
    // The index has to be valid for its table; 99 is the last remote.
    const round_case cases[] = {
        {"REMOTE", 99, "abcd            10.0.0.9 411 64 128 2",
         "abcd                            10.0.0.9  411    64  128    2"},
        {"TOS_TABLE", 0, "voip             1 2 3 4", "voip                 1  2  3     4  "},
        {"Rt", 5, "r, 1.0.0.0/8, toFilter,", "r,     1.0.0.0/8,     toFilter,     ,     "},
        {"Rt", 5, "r, 1.0.0.0/8, toLAN, 2.2.2.2", "r,     1.0.0.0/8,     toLAN,     2.2.2.2,     "},
        {"ARP", 7, "1.2.3.4, AA:BB:CC:DD:EE:FF,", "1.2.3.4,     aa:bb:cc:dd:ee:ff,"},
        {"PHB", 2, "-5, AF21, 18, 1, 2, 3, 4, 5",
         "4294967291,     AF21,     18,     1,     2,     3,     4,     5,     "},
        {"PARAM_MODEL_NUM", 0, "3180:1:2:RT3180A", "3180:1:2:RT3180A"},
    };
    for (const round_case& c : cases) {
        SCOPED_TRACE(c.first);
        const std::uint8_t id = rt::key_from_name(c.key);
        const std::string head = std::string(c.key) + "#" + std::to_string(c.index) + " = ";
        rt::stores s;
        ASSERT_EQ(error_of([&] { rt::store_value(s, id, c.index, c.first); }), "");
        std::string line;
        ASSERT_TRUE(rt::write_entry(s, id, c.index, line));
        // Must hold before the cut below, which takes off as many characters as head has.
        ASSERT_EQ(line.substr(0, head.size()), head);
        // The line reader consumes the blanks behind "=".
        std::string value = line.substr(head.size());
        // Needed for remotes, whose value starts with padding: as the remote's name is taken from
        // fixed columns, a blank left in front would shift everything behind it.
        value.erase(0, value.find_first_not_of(' '));
        // The expected text loses its leading blanks in the same way, so only the padding inside
        // and at the end is compared.
        EXPECT_EQ(value, std::string(c.second).substr(std::string(c.second).find_first_not_of(' ')));
        rt::stores again;
        ASSERT_EQ(error_of([&] { rt::store_value(again, id, c.index, value); }), "");
        // Compares both stores in full and not just the record. Both began as new stores, so a
        // byte written outside the record by only one of the two calls shows as well.
        EXPECT_TRUE(again == s);
        std::string second;
        ASSERT_TRUE(rt::write_entry(again, id, c.index, second));
        // The written form is stable: reading a line and writing it again changes nothing, so
        // repeated loading and saving cannot make a text drift.
        EXPECT_EQ(second, line);
    }
}

// Random and cut values never escape as anything but an editor error, nor touch bytes outside the
// key's own place.
TEST(TuneboardRt3180aCodecs, NoiseStaysInsideItsPlace) {
    // One text for each of several value shapes. All of them are tried on all the keys, so most
    // calls get a shape that is meant for another key.
    const char* samples[] = {"abcd            10.0.0.9 411 64 128 2",
                             "r, 1.0.0.0/8, toLAN, 2.2.2.2",
                             "1.2.3.4, AA:BB:CC:DD:EE:FF,",
                             "-5, AF21, 18, 1, 2, 3, 4, 5",
                             "voip             1 2 3 4",
                             "3180:1:2:RT3180A",
                             "192.168.1.1/24",
                             "true"};
    // A fixed seed, and a generator whose sequence the C++ standard prescribes, so a failing run
    // can be repeated exactly.
    std::mt19937 random(3180);
    for (unsigned id = 0; id < rt::key_count; ++id) {
        for (const char* sample : samples) {
            std::string text = sample;
            // Runs from the empty text to the whole sample, both included, so parsing is broken
            // off behind every character once.
            for (std::size_t cut = 0; cut <= text.size(); ++cut) {
                rt::stores s;
                std::string value = text.substr(0, cut);
                // Every third length also gets one character replaced. The test for an empty value
                // is needed because the remainder by a size of 0 is undefined.
                if (cut % 3 == 0 && !value.empty())
                    value[random() % value.size()] = static_cast<char>(random() % 96 + 32);
                // Only the editor's own error is expected. Any other exception, such as
                // std::out_of_range from a string access, passes this handler and fails the test.
                try {
                    // Indexes run from 0 to 299, past the 250 routes of the largest table, so
                    // valid and refused ones both occur.
                    rt::store_value(s, static_cast<std::uint8_t>(id),
                                    static_cast<std::int32_t>(random() % 300), value);
                } catch (const tuneboard::error&) {
                }
            }
        }
    }
}

} // namespace
