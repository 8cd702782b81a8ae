/*
 * Checks how lines of the form KEY#index = value change a configuration image, and how bad ones
 * are refused. Hand-written tables pair a line with the bytes it leaves or with the error it
 * raises, while separate tests follow sequences in which one line depends on what an earlier one
 * stored. The first group goes through read_line, one line at a time; later tests pass whole texts
 * to read_text, which reports the failing line by number. The last test feeds cut and random lines
 * to show that refusals come as the editor's own error type.
 */
#include <tuneboard/config_text.h>
#include <tuneboard/qx71.h>

#include "tuneboard_testing.h"

#include <gtest/gtest.h>

#include <random>

namespace tuneboard {
namespace {

using tuneboard_test::error_of;
using tuneboard_test::hex;

// GoogleTest builds a new fixture for each test, so both configurations start from the factory
// image. Within a test, config keeps its changes from one read to the next unless the test calls
// reset, and several tests rely on that.
class TuneboardReading : public ::testing::Test {
protected:
    TuneboardReading() : config(qx71::definition()), factory(qx71::definition()) {
        config.reset();
        factory.reset();
    }
    // The error text of the line, or "".
    std::string read(std::string_view line) {
        return error_of([&] { read_line(config, line); });
    }
    // Gives the bytes of the working image as hexadecimal digits without separators, two per byte;
    // the offset counts from the start of the image.
    std::string bytes(std::size_t offset, std::size_t length) const {
        return hex(config.working().bytes(offset, length));
    }

    configuration config;
    // Stays unchanged as the reference that config is compared with.
    configuration factory;
};

// Lines written by hand, each with the bytes it leaves at one field of a factory image.
TEST_F(TuneboardReading, StoresEachKindAtItsField) {
    // Numbers are stored with the high byte first: 600 becomes 0258.
    struct row {
        const char* line;
        // Indexed entries are written as base plus index times entry size, such as 15868 + 5 * 28
        // for route 5. Some single fields take other indexes too: ETHER_IP_SNET#9 lands at offset
        // 94, like ETHER_IP_ADDR#0.
        std::size_t offset;
        std::size_t length;
        // Two keys may fill parts of one field. ETHER_IP_ADDR writes four address bytes at 94,
        // ETHER_SNET the fifth byte, where 24 is 18, and ETHER_IP_SNET writes both.
        const char* bytes;
    };
    // Stored units differ from written ones. Frequencies count steps of 100 Hz, so 950 MHz is
    // 9500000, or 0090F560; 15.0 dB is kept as 150 tenths; power is negated, so 10.5 becomes -105,
    // or FFFFFF97. A TOSparm line is placed by its first number and not by its index: #0 and #9
    // with the value 12 both land in slot 12. QOSC names the maximum before the minimum but stores
    // them the other way round, and its flag byte is 1, plus 2 for the first Y and 4 for the
    // second.
    const row rows[] = {
        {"TW_MGMT_IP_ADDR#0     = 10.1.2.3", 0, 4, "0A010203"},
        {"TW_MGMT_IP_ADDR#0=010.001.002.003", 0, 4, "0A010203"},
        {"tw_mgmt_ip_addr#  0   =   10.1.2.3", 0, 4, "0A010203"},
        {"TW_MGMT_IP_ADDR#0\t=\t10.1.2.3", 0, 4, "0A010203"},
        {"HDR_REFRESH_UDP_RTP1#0 = 600", 10, 2, "0258"},
        {"TELNET_TIMEOUT#0 = +25", 80, 1, "19"},
        {"ETHER_MAC#0 = 00-1a-2B-3c-4D-5e", 86, 6, "001A2B3C4D5E"},
        {"ETHER_IP_ADDR#0 = 192.168.1.2", 94, 5, "C0A8010200"},
        {"ETHER_SNET#0 = 24", 94, 5, "0000000018"},
        {"ETHER_IP_SNET#9 = 192.168.1.2/16", 94, 5, "C0A8010210"},
        {"TW_UNIT_NAME#0 = abcdefghijklmnopqrstuvwx", 100, 24,
         "6162636465666768696A6B6C6D6E6F707172737475767778"},
        {"TW_BWGROUP_ID#0 = 200", 124, 1, "C8"},
        {"TARNWICK_ROLE#0 = hub", 125, 1, "00"},
        {"SNMP_ENABLE#0 = Enabled", 126, 1, "0E"},
        {"TELNETD_ENABLE#0 = Disabled", 126, 1, "02"},
        {"TRANS_DES_ENABLE#0 = Enabled", 127, 1, "03"},
        {"TX_PYLDCOMP_ENABLE#0 = Per Route", 127, 1, "10"},
        {"ACCESS_CLIENT#3 = 010.000.000.001/8", 149, 5, "0A00000108"},
        {"ACCESS_CLIENT#0 = NOT-DEFINED/NA", 134, 5, "0000000000"},
        {"ADMIN_PWD#7 = boss/any", 12, 22,
         "626F7373"
         "00000000000000"
         "0000000000000000000000"},
        {"READONLY_PWD#0 = NONE", 34, 22,
         "0000000000000000000000"
         "0000000000000000000000"},
        {"RX_HDR_COMPRESSION_ENABLE#7 = Enabled", 241, 1, "02"},
        {"RX_L2_HDR_COMPRESSION_ENABLE#3 = Enabled", 245, 1, "01"},
        {"PARAM_MODEL_NUM#5 = 52:1:2:QX", 3062, 22,
         "0034000100025158"
         "0000000000000000000000000000"},
        {"SYS_WORKING_STREAMLINE_MODE#0 = Tarnwick Router-Hub Exp", 3219, 1, "06"},
        {"DYNBUF_LATENCY#0 = 200", 4212, 2, "00C8"},
        {"DYNBUF_MIN_BUFFER#0 = 10000", 4216, 4, "00002710"},
        {"IGMP_VERSION2#0 = v2", 4233, 1, "02"},
        {"LS_EXCESS_CAPACITY#0 = 100%", 4241, 1, "64"},
        {"LS_PERCENT_ALLOCATION#0 = 7", 4241, 1, "07"},
        {"LS_SLOT_CAPACITY#0 = 9%", 4243, 1, "09"},
        {"LS_SWITCH_DELAY#0 = 50 seconds", 4244, 2, "0032"},
        {"HITLESS_64k_LOCK#0 = -1", 4312, 4, "FFFFFFFF"},
        {"HITLESS_64k_LOCK#0 = 2000", 4312, 4, "000007D0"},
        {"HITLESS_128k_LOCK#0 = -2147483648", 4316, 4, "80000000"},
        {"TIDAL_GUARDBAND#0 =   50 mSec ( 1600 bytes)", 4334, 2, "0032"},
        {"MCAST_MGMT_IP_ADDR#0 = 239.1.1.1", 4346, 4, "EF010101"},
        {"TIDAL_TEST_NUM_TESTS#0 = 14", 4360, 4, "0000000E"},
        {"TW_DPC_TARGET_EBN0_ID#0 = 15.0", 8096, 4, "00000096"},
        {"TW_DPC_SPEEDUP_EBN0_ID#0 =  5.5 dB", 8100, 4, "00000037"},
        {"TW_DPC_MAX_DATA_RATE#0 = 2.4", 8248, 4, "00000960"},
        {"TW_DPC_MAX_FEC_TYPE#0 = turbo", 8256, 2, "0006"},
        {"DIFFSSV#11 = 64 128", 8270 + 1294 + 110, 9, "000000400000008064"},
        {"DIFFSSV#0 = 0          99999      50         ", 8270 + 1294, 9, "000000000001869F32"},
        {"TWHS_TX_FREQ#0 = 0950.0000", 10662, 4, "0090F560"},
        {"TWHS_TX_DATA_RATE#0 = 0512.000", 10666, 4, "0007D000"},
        {"TWHS_TX_POWER_LEVEL#0 = 10.5", 10678, 4, "FFFFFF97"},
        {"TWHS_TX_ENABLE#0 = on", 10676, 1, "01"},
        {"TWHS_RX_CODE_RATE#0 = 0.95", 10750, 2, "0007"},
        {"TWHS_SAVE_PARAMS#0 = 0950.0000 0512.000 Turbo 7/8 8-PSK   1000.0000 0064.000 Uncoded 1/1 16-QAM",
         10742, 40,
         "0090F560"
         "0007D000"
         "000000000000"
         "0006"
         "0004"
         "0006"
         "00989680"
         "0000FA00"
         "000000000000"
         "0008"
         "0005"
         "0000"},
        {"TW_UDP_PORT_BASE#0 = 5000 [0x1388]", 272, 2, "1388"},
        {"Modem_RMT_ST#38 = Remote-Ethernet", 82, 1, "03"},
        {"Modem_RMT_ST#38 = 3", 82, 1, "07"},
        {"Modem_RMT_ST#0 =", 82, 1, "00"},
        {"QOSFORCEPRECEDENCEDIFFSERV#0 = Enabled", 9940, 1, "01"},
        {"MGC_SAVE#3 = gain", 23708 + 768, 5, "6761696E00"},
        {"Rt#5 = route1        10.1.0.0/16        10.0.0.9        N/A       toEth", 15868 + 5 * 28, 28,
         "726F7574653120202020202020"
         "00"
         "0A010000"
         "10"
         "00"
         "0000"
         "0A000009"
         "00"
         "00"},
        {"Rt#0 = fourteen_chars 10.1.0.0/16 0x1F SAT->LAN toSat", 15868, 28,
         "666F75727465656E5F63686172"
         "01"
         "0A010000"
         "10"
         "00"
         "001F"
         "00000000"
         "01"
         "00"},
        {"Rt#0 = mcast         239.1.0.0/16 WAN l->s/s->l Off", 15868 + 13, 1, "02"},
        {"Rt#0 = mcast         239.1.0.0/16 WAN l->s/s->l Off", 15868 + 26, 1, "03"},
        {"ROUTE_HDLC_ADDR_SAVE#0 = x             0xAB", 15868 + 20, 2, "00AB"},
        {"ROUTE_HDLC_ADDR_SAVE#0 = x             WAN", 15868 + 20, 2, "0000"},
        {"BW#0 = r                  Y       Y            Y     Key3", 15868 + 19, 8, "0000000000000000"},
        {"QOSC#0 = ***/* ***/* UDP *** *** *** *** 512 64 2 Y N", 8310, 38,
         "0000000000"
         "0000000000"
         "0000"
         "FFFF"
         "0000"
         "FFFF"
         "00000040"
         "00000200"
         "01"
         "00"
         "02"
         "00"
         "03"
         "00"
         "00000000"
         "0000"},
        {"QOSC#32 = 10.1.0.0/16 10.2.0.0/24 TCP 1000 2000 80 80 512 0 9 n y", 8310 + 32 * 38, 31,
         "0A01000010"
         "0A02000018"
         "03E8"
         "07D0"
         "0050"
         "0050"
         "00000000"
         "00000200"
         "02"
         "00"
         "09"
         "00"
         "05"},
        {"QOSCDEFR#4 = ***/* ***/* ALL *** *** *** *** 99999 0 3 N N", 8272 + 22, 9,
         "0001869F"
         "13"
         "00"
         "03"
         "00"
         "01"},
        {"QoS_SR#0 =   UDP         10.2.0.0         0 65535      65     512     30", 8310 + 29, 9,
         "41"
         "00"
         "00"
         "00000200"
         "001E"},
        {"QoS_SR#1 = x y z w 0 2.5 0.5", 8310 + 38 + 29, 9,
         "00"
         "00"
         "00"
         "00000002"
         "0000"},
        {"QOSVC#2 =  5              20000     Y", 8270 + 1414 + 16, 8,
         "01"
         "01"
         "0005"
         "00004E20"},
        {"QOSVC#2 =  N/A              20000     n", 8270 + 1414 + 16, 8,
         "01"
         "00"
         "0000"
         "00004E20"},
        {"VLAN#1 =   20 users                tagged                   3", 12540 + 24, 24,
         "0014"
         "7573657273000000000000000000000000000000"
         "02"
         "03"},
        {"VLAN#0 = 4094 management management N/A", 12540, 2, "0FFE"},
        {"Remote#4 = station-4          10.9.0.4            0013 (U  C F  )", 4368 + 4 * 36, 36,
         "73746174696F6E2D34202020202020"
         "00"
         "0A090004"
         "13"
         "00"
         "00000000"
         "00000000"
         "00000000"
         "00"
         "00"},
        {"TidalPolicies#4 = station-4         256      512", 4368 + 4 * 36 + 22, 8,
         "00000100"
         "00000200"},
        {"EntryChnlSwitchRates#4 = station-4         128          64", 4368 + 4 * 36 + 30, 5,
         "00000080"
         "40"},
        {"TOSparm#0 = voice                12     64       100       10", 13308 + 12 * 24, 24,
         "766F6963650000000000000000000000"
         "40"
         "00"
         "000A"
         "00000064"},
        {"TOSparm#9 = sixteen_characte 12 64 100 10", 13308 + 12 * 24, 16,
         "7369787465656E5F6368617261637465"},
        {"SNMP_SYSLOCATION#0 = "
         "012345678901234567890123456789012345678901234567890123456789012345678901234567890123456789012345678"
         "9",
         994, 4, "38393031"},
    };
    for (const row& r : rows) {
        // Without this, bytes left by an earlier row could satisfy or spoil a later one.
        config.reset();
        // The error is checked first, so that a refused line shows its reason and not just wrong
        // bytes.
        EXPECT_EQ(read(r.line), "") << r.line;
        EXPECT_EQ(bytes(r.offset, r.length), r.bytes) << r.line;
    }
}

TEST_F(TuneboardReading, SharedBytesKeepTheirOtherBits) {
    // The byte starts as 06. SNMP adds 08 for 0E, redundancy adds 40 for 4E, and switching off the
    // ping reply removes 02, which leaves 4C.
    EXPECT_EQ(bytes(126, 1), "06");
    read("SNMP_ENABLE#0 = Enabled");
    read("REDUNDANCY_ACTIVE#0 = Enabled");
    read("PING_REPLY_ENABLE#0 = Disabled");
    EXPECT_EQ(bytes(126, 1), "4C");
    // Presets the two top bits, which the factory image leaves clear. Enabling writes 03 into the
    // low bits, so C3 shows that the others were kept.
    config.working().set_u8(127, 0xC0);
    read("TRANS_DES_ENABLE#0 = Enabled");
    EXPECT_EQ(bytes(127, 1), "C3");
    // Aliases share a field: the later line wins.
    read("TIDAL_MCAST_IP#0 = 239.0.0.1");
    read("MCAST_MGMT_IP_ADDR#0 = 239.0.0.2");
    EXPECT_EQ(bytes(4346, 4), "EF000002");
    // The system location and gain table 0 no longer share bytes.
    read("MGC_SAVE#0 = gain table zero");
    // Written after the gain table, so an overlap would show up as damage to the earlier text. The
    // 128 characters fill the field completely.
    read(std::string("SNMP_SYSLOCATION#0 = ") + std::string(128, 'L'));
    EXPECT_EQ(config.working().text(qx71::at::modulator_gains, 256), "gain table zero");
    EXPECT_EQ(config.working().text(qx71::at::system_location, 128), std::string(128, 'L'));
}

// Lines written by hand and the exact text each raises; a refused line stores nothing of its own.
TEST_F(TuneboardReading, RefusesWithTheWordsOfTheField) {
    // The expected error is the whole text, so any change to a message or to the order of the
    // checks shows up here.
    struct row {
        const char* line;
        const char* error;
    };
    // Which message appears depends on the order of the checks. The storage width comes before the
    // field's range, so TELNET_TIMEOUT 256 overflows its byte while 0 breaks the range of 1 to 60.
    // Power is negated before its check: 40.1 becomes -40.1, below the limit of -40.0. An unknown
    // key is refused even with NOT-DEFINED as its value. Fixed columns cut what they read, so
    // toMoon is reported as toMoo. LS_PERCENT_ALLOCATION is refused under the name
    // LS_EXCESS_CAPACITY, the key whose field it shares.
    const row rows[] = {
        {"#0 = x", "Parse error"},
        {"NO_INDEX = 1", "Parse error"},
        {"TW_UNIT_NAME#x = 1", "Parse error"},
        {"TW_UNIT_NAME#- = 1", "Parse error"},
        {"A23456789012345678901234567890123456789012#0 = 1", "Parse error"},
        {"NO_SUCH_KEY#0 = NOT-DEFINED", "NO_SUCH_KEY: Unrecognized option."},
        {"TW_UNIT_NAME #0 = x", "TW_UNIT_NAME : Unrecognized option."},
        {"QOSC#33 = x", "Index out of range."},
        {"SNMP_SYSNAME#1 = x", "Index out of range."},
        {"Rt#-1 = x", "Index out of range."},
        {"ACCESS_CLIENT#4 = NOT-DEFINED/NA", "Index out of range."},
        {"TOSparm#5 = name             70 64 100 10", "Index out of range."},
        {"TARNWICK_ROLE#0 = Hubb", "Hubb: Unrecognized option\nin data field for key TARNWICK_ROLE."},
        {"SNMP_ENABLE#0 = Enable", "Enable: Unrecognized option\nin data field for key SNMP_ENABLE."},
        {"SYS_WORKING_MODE#0 = Easy", "Easy: Unrecognized option\nin data field for key SYS_WORKING_MODE."},
        {"TW_MGMT_IP_ADDR#0 = 10.1.2", "Invalid IP address format."},
        {"HDR_REFRESH_UDP_RTP1#0 = 601", "The HDR_REFRESH_UDP_RTP1 must be within 1 and 600."},
        {"HDR_REFRESH_UDP_RTP1#0 = 65536", "integer overflow"},
        {"TELNET_TIMEOUT#0 = 256", "integer overflow"},
        {"TELNET_TIMEOUT#0 = 0", "The TELNET_TIMEOUT must be within 1 and 60."},
        {"CARRIER_INHIBIT_TIME#0 = 256", "The CARRIER_INHIBIT_TIME must be less than or equal to 255secs."},
        {"DYNBUF_LATENCY#0 = 199", "The DYNBUF_LATENCY must be within 0.200secs and 5.000secs."},
        {"IGMP_QRYP#0 = -1", "negative not allowed"},
        {"LS_PERCENT_ALLOCATION#0 = 101%",
         "The LS_EXCESS_CAPACITY must be within 0per_cent and 100per_cent."},
        {"LS_SWITCH_DELAY#0 = 51 seconds", "The LS_SWITCH_DELAY must be within 0 ms and 50 s."},
        {"HITLESS_64k_LOCK#0 = 2001", "The HITLESS_64k_LOCK must be within -0.001secs and 2.000secs."},
        {"TIDAL_SLOT#0 = 2", "The TIDAL_SLOT must be within 0.003secs and 1.000secs."},
        {"RetryCycles#0 = 1001", "The RetryCycles must be less than or equal to 1000."},
        {"TW_DPC_TARGET_EBN0_ID#0 = 15.1", "The TW_DPC_TARGET_EBN0_ID must be less than or equal to 15.0dB."},
        {"TW_DPC_MAX_DATA_RATE#0 = 2.3",
         "The TW_DPC_MAX_DATA_RATE must be equal to 0bps or within 2.4Kbps and 9.98Mbps."},
        {"TWHS_TX_FREQ#0 = 49.9999", "The TWHS_TX_FREQ must be equal to 0Hz or within 50MHz and 1.95GHz."},
        {"TWHS_TX_FREQ#0 = ", "decimal expected"},
        {"TWHS_TX_POWER_LEVEL#0 = 40.1", "The TWHS_TX_POWER_LEVEL must be within -40.0dBm and 0dBm."},
        {"TWHS_SAVE_PARAMS#0 = 40.0000 0512.000 Turbo 7/8 8-PSK",
         "The TWHS_RX_FREQ must be equal to 0Hz or within 50MHz and 1.95GHz."},
        {"ETHER_SNET#0 = 31", "The Subnet Bits must be equal to 0 or within 8 and 30 or equal to 32."},
        {"ETHER_MAC#0 = 00-1A-2B-3C-4D-5E ",
         "Invalid MAC address format.\nPlease use xx-xx-xx-xx-xx-xx format."},
        {"ENCRYPT_KEY#0 = 0123", "Error parsing hex string."},
        {"PARAM_MODEL_NUM#0 = 52:1:2", "Parse error"},
        {"PARAM_MODEL_NUM#0 = 52:1:2:ABCDEFGHIJKLMNOPQ",
         "Text string exceeds maximum field width by 1 character(s)."},
        {"DIFFSSV#0 = 5", "Rule parse error."},
        {"DIFFSSV#0 = 5 6 101", "The Percantage Bandwidth must be less than or equal to 100per_cent."},
        {"DIFFSSV#0 = 100000 6", "The Minimum Bandwidth must be less than or equal to 99.999Mbps."},
        {"Rt#0 = short", "Parse error."},
        {"Rt#0 = r             10.1.0.0/16 10.0.0.x N/A toEth", "Invalid IP address format."},
        {"Rt#0 = r             10.1.0.0/16 10.0.0.9 N/A toMoon", "toMoo: Unrecognized option."},
        {"Rt#0 = r             10.1.0.0-16 10.0.0.9 N/A toEth", "Address not immediately followed by slash."},
        {"Rt#280 = r             10.1.0.0/16 10.0.0.9 N/A toEth", "Index out of range."},
        {"BW#0 = r             Y N", "Parse error"},
        {"QOSC#0 = a b c", "Rule parse error."},
        {"QOSC#0 = ***/* ***/* UDP *** *** *** *** 100000 0 1 N N",
         "The Max Bandwidth must be less than or equal to 99.999Mbps."},
        {"QOSC#0 = ***/* ***/* UDP *** *** *** *** 1 100000 1 N N",
         "The Min Bandwidth must be less than or equal to 99.999Mbps."},
        {"QOSC#0 = ***/* ***/* UDP *** *** *** *** 1 1 10 N N",
         "The Priority must be less than or equal to 9."},
        {"QOSC#0 = ***/* ***/* XYZ *** *** *** *** 1 1 1 N N", "XYZ: Unrecognized option."},
        {"QOSC#0 = ***/* ***/* UDP *** *** *** *** 1 1 1 N X", "X: Unrecognized option."},
        {"QOSC#0 = ***/* ***/* UDP 65536 *** *** *** 1 1 1 N N", "integer overflow"},
        {"QoS_SR#0 = a b", "QoS Switch Rule parse error."},
        {"QoS_SR#0 = UDP * 0 0 64 512 30", "The Switch Type must be equal to 0 or within 65 and 254."},
        {"QOSVC#0 = x", "Rule parse error."},
        {"QOSVC#0 =  5 100000 Y", "0: Unrecognized option."}, // the bandwidth column is 5 characters wide
        {"QOSVC#0 =  X 100 Y", "X: Unrecognized option."},
        {"VLAN#0 = a b", "Parse error."},
        {"VLAN#0 = 0 x native 1", "The Identifier must be within 1 and 4094."},
        {"VLAN#0 = 4095 x native 1", "The Identifier must be within 1 and 4094."},
        {"VLAN#0 = 1 x bridged 1", "bridged: Unrecognized option."},
        {"VLAN#0 = 1 x native 8", "8: Unrecognized option."},
        {"Remote#0 = x", "Parse error."},
        {"Remote#0 = station          10.9.0 0013", "Invalid IP address format."},
        {"Remote#0 = station          10.9.0.1 zz", "Parse error."},
        {"TidalPolicies#0 = station-4         10001 0",
         "The Guaranteed Information Rate must be less than or equal to 10Mbps."},
        {"EntryChnlSwitchRates#0 = station-4         10001 0",
         "The Entry Channel Mode SCPC Data Rate must be less than or equal to 10Mbps."},
        {"TOSparm#0 = name             x", "Parse error"},
        {"TOSparm#0 = name             -1 64 100 10", "Index out of range."},
        {"TW_UNIT_NAME#0 = abcdefghijklmnopqrstuvwxy",
         "Text string exceeds maximum field width by 1 character(s)."},
    };
    for (const row& r : rows) {
        // Gives each row the factory image again, which the comparison below depends on.
        config.reset();
        EXPECT_EQ(read(r.line), r.error) << r.line;
        // These rows are refused before anything is stored. Lines with several values can also
        // fail halfway and keep the earlier ones; other tests cover that.
        EXPECT_TRUE(config == factory) << r.line;
    }
}

TEST_F(TuneboardReading, LinesThatStoreNothing) {
    // Reading these raises no error. The value words NOT-DEFINED and undefined mean that the field
    // is left as it is, and some mode names are accepted without changing the image. An empty
    // value is fine for Modem_RMT_ST, whereas TWHS_TX_FREQ refuses one because it needs a decimal.
    const char* lines[] = {
        "abc",
        "TW_UNIT_NAME#0 = NOT-DEFINED",
        "TW_UNIT_NAME#0 = undefined",
        "SYS_WORKING_MODE#0 = Router Mode",
        "HDLC_ADDR_MODE#0 = Point-To-Point Mode",
        "Modem_RMT_ST#0 = ",
    };
    for (const char* line : lines) {
        config.reset();
        EXPECT_EQ(read(line), "") << line;
        // Equality with the factory image cannot tell an untouched field from one that was given
        // its factory value again.
        EXPECT_TRUE(config == factory) << line;
    }
}

// Several keys act on one legacy mode byte, and TARNWICK_ENABLE also sets the byte at 231: 2 when
// enabled, 1 when disabled. After the other keys in the table that byte reads 0.
TEST_F(TuneboardReading, WorkingModeKeysSetTheLegacyMode) {
    struct row {
        const char* line;
        int legacy;
        int tarnwick;
    };
    const row rows[] = {
        {"SYS_WORKING_MODE#0 = Easy Connect Mode", 5, 0}, {"TARNWICK_ENABLE#0 = Enabled", 4, 2},
        {"TARNWICK_ENABLE#0 = Disabled", 5, 1},           {"HDLC_ADDR_MODE#0 = Large Network Mode", 2, 0},
        {"HDLC_ADDR_MODE#0 = small network mode", 1, 0},  {"HDLC_ADDR_MODE#0 = Tarnwick Addressing", 5, 0},
    };
    for (const row& r : rows) {
        config.reset();
        // Has to follow the reset, which would overwrite it. Starting from 5, the rows that expect
        // 4, 2 or 1 show a line changing the mode; in the others it is still 5 afterwards.
        config.working().set_u8(qx71::at::legacy_working_mode, 5);
        EXPECT_EQ(read(r.line), "") << r.line;
        EXPECT_EQ(config.working().u8(qx71::at::legacy_working_mode), r.legacy) << r.line;
        EXPECT_EQ(config.working().u8(231), r.tarnwick) << r.line;
    }
}

TEST_F(TuneboardReading, RowsStoreFieldByFieldWhereTheyMust) {
    // Compression columns count only where their feature is configured per route.
    read("Rt#0 = route1        10.1.0.0/16        10.0.0.9        N/A       toEth");
    // Makes the first Y/N column of the BW line count. The other two features are not yet set per
    // route, so their columns and the key are passed over.
    read("TX_HDR_COMPRESSION_ENABLE#0 = Per Route");
    EXPECT_EQ(read("BW#0 = route1             Y       Y            Y     Key3"), "");
    // Byte 19 of the route entry holds the key number and byte 26 the column flags. Just the flag
    // 08 of the first column is set, and the key stays 0.
    EXPECT_EQ(bytes(15868 + 19, 1) + bytes(15868 + 26, 1), "0008");
    read("TRANS_DES_ENABLE#0 = Per Route");
    read("TX_PYLDCOMP_ENABLE#0 = Per Route");
    EXPECT_EQ(read("BW#0 = route1             N       Y            Y     Key3"), "");
    // With the three features per route, Key3 gives 03. The N clears 08, and the two Y columns set
    // 04 and 10, together 14.
    EXPECT_EQ(bytes(15868 + 19, 1) + bytes(15868 + 26, 1), "0314");
    // The key is the last column, so the flags have been rewritten by the time Key9 is refused.
    EXPECT_EQ(read("BW#0 = route1             Y       N            N     Key9"),
              "Key9: Unrecognized option.");
    EXPECT_EQ(bytes(15868 + 26, 1), "08") << "the columns before the refused one are stored";
    // A route line rebuilds the entry: the HDLC address comes back only with its own line.
    read("ROUTE_HDLC_ADDR_SAVE#0 = route1        0x1F");
    // Proves that the address was stored; otherwise the zero after the next route line would show
    // nothing.
    EXPECT_EQ(bytes(15868 + 20, 2), "001F");
    read("Rt#0 = route1        10.1.0.0/16        POINT-TO-POINT  N/A       toSat");
    EXPECT_EQ(bytes(15868 + 20, 2), "0000");
    // A remote line clears the rates of its entry; the switch rule keeps the fields stored before a refusal.
    read("Remote#4 = station-4          10.9.0.4            0013 (U  C F  )");
    // Writes into the entry of remote 4, at offset 22, so it has to come after the Remote line
    // that fills that entry.
    read("TidalPolicies#4 = station-4         256      512");
    read("Remote#4 = station-4          10.9.0.4            0013 (U  C F  )");
    // The two rates stored there were 256 and 512.
    EXPECT_EQ(bytes(4368 + 4 * 36 + 22, 8), "0000000000000000");
    // The rate is given in Kbps, so 10001 is just above 10 Mbps. The type 65, hexadecimal 41,
    // precedes it and is kept.
    EXPECT_EQ(read("QoS_SR#0 = UDP * 0 0 65 10001 30"),
              "The Switch Data Rate must be less than or equal to 10Mbps.");
    EXPECT_EQ(bytes(8310 + 29, 1), "41");
    // The slot comes from the value 12. The name is stored before the type 63 is found to be below
    // 64.
    EXPECT_EQ(read("TOSparm#0 = name             12 63 100 10"),
              "The Switch Type must be within 64 and 254.");
    EXPECT_EQ(config.working().text(13308 + 12 * 24, 16), "name");
    // The last column is the time out and the one before it the rate. Each of these two lines puts
    // one of them just outside its range or well beyond it while the rest is valid.
    EXPECT_EQ(read("TOSparm#0 = name             12 64 100 61"), "The Time Out must be within 1 s and 60 s.");
    EXPECT_EQ(read("TOSparm#0 = name             12 64 10001 6"),
              "The Switch Rate must be less than or equal to 10Mbps.");
}

TEST_F(TuneboardReading, HomeStateGroupsOfFiveWords) {
    // Twelve words: two records; the last two words make no group.
    EXPECT_EQ(
        read("TWHS_SAVE_PARAMS#0 = 0950.0000 0512.000 Turbo 7/8 8-PSK 1000.0000 0064.000 Uncoded 1/1 16-QAM "
             "1200.0000 2048.000"),
        "");
    // Each group of five words fills one 20-byte record. 950 MHz in steps of 100 Hz is 0090F560,
    // and 1000 MHz in the second record is 00989680.
    EXPECT_EQ(bytes(qx71::at::receive_records, 4), "0090F560");
    EXPECT_EQ(bytes(qx71::at::receive_records + 20, 4), "00989680");
    // A third record would start here. It stays zero because two words are too few for a group.
    EXPECT_EQ(bytes(qx71::at::receive_records + 40, 8), "0000000000000000");
    // A record whose frequency is 0 keeps its other fields.
    EXPECT_EQ(read("TWHS_SAVE_PARAMS#0 = 0000.0000 0000.000 UNDEFINED UNDEFINED UNDEFINED"), "");
    // There is no reset in between, so 0007D000 is the rate of 512000 left by the first line. The
    // frequency was set to 0, but the zero rate was not stored over it.
    EXPECT_EQ(bytes(qx71::at::receive_records, 8), "000000000007D000");
    EXPECT_EQ(read("TWHS_SAVE_PARAMS#0 = "), "");
    // The rate 2.3 is just below the lower limit of 2.4 Kbps. The line before had left the
    // frequency at 0, so the value found below comes from this line.
    EXPECT_EQ(read("TWHS_SAVE_PARAMS#0 = 0950.0000 2.3 Turbo 7/8 8-PSK"),
              "The TWHS_RX_DATA_RATE must be equal to 0bps or within 2.4Kbps and 9.98Mbps.");
    EXPECT_EQ(bytes(qx71::at::receive_records, 4), "0090F560")
        << "the frequency was stored before the refusal";
    EXPECT_EQ(read("TWHS_SAVE_PARAMS#0 = 0950.0000 0512.000 Viterbi 7/8 8-PSK"),
              "Viterbi: Unrecognized option.");
}

// A slot has 24 key bytes and, in a separate table, a marker naming the key of the line that
// filled it. DES_KEYS_SAVE and DECRYPT_KEY write to the same receive slots; ENCRYPT_KEY has slots
// and markers of its own.
TEST_F(TuneboardReading, DesKeySlotsRecordTheirKeyName) {
    // Three groups of 16 digits give 24 bytes; the blanks between them are not stored.
    const std::string value = "0123456789ABCDEF FEDCBA9876543210 00112233445566AA";
    read("DES_KEYS_SAVE#5 = " + value);
    std::string first = bytes(qx71::at::receive_keys + 5 * 24, 24);
    EXPECT_EQ(first, "0123456789ABCDEFFEDCBA987654321000112233445566AA");
    EXPECT_EQ(config.working().u8(qx71::at::receive_key_markers + 5), qx71::DES_KEYS_SAVE);
    // Repeats the same value, so the key bytes stay equal and the marker is what tells the two
    // lines apart.
    read("DECRYPT_KEY#5 = " + value);
    EXPECT_EQ(bytes(qx71::at::receive_keys + 5 * 24, 24), first);
    EXPECT_EQ(config.working().u8(qx71::at::receive_key_markers + 5), qx71::DECRYPT_KEY);
    // Slot 31 is the last one: index 32 is refused below.
    read("ENCRYPT_KEY#31 = " + value);
    EXPECT_EQ(bytes(qx71::at::transmit_keys + 31 * 24, 24), first);
    EXPECT_EQ(config.working().u8(qx71::at::transmit_key_markers + 31), qx71::ENCRYPT_KEY);
    EXPECT_EQ(read("ENCRYPT_KEY#32 = " + value), "Index out of range.");
}

TEST_F(TuneboardReading, ValueIsCutAt256Characters) {
    // The cut comes before the width check. Of 300 characters 256 remain, which is 128 too many
    // for a field of 128; without the cut the excess would be 172.
    std::string text(300, 'x');
    EXPECT_EQ(read("TW_REG_EXTRA#0 = " + text),
              "Text string exceeds maximum field width by 128 character(s).");
    // This field is 256 wide, so the cut text fits exactly and the loss of 44 characters raises no
    // error.
    EXPECT_EQ(read("MGC_SAVE#0 = " + text), "");
    EXPECT_EQ(config.working().text(qx71::at::modulator_gains, 256), std::string(256, 'x'));
}

// The first line is taken as a header whatever it says, and either kind of line ending will do. In
// the third text, a second line with neither # nor = is passed over.
TEST(TuneboardReadingText, HeaderOnlyTextIsTheFactoryImage) {
    configuration read_config(qx71::definition());
    configuration factory(qx71::definition());
    factory.reset();
    for (std::string_view text : {"Param File\n", "Param File\r\n", "anything at all\nthis is no line"}) {
        // Fills the image with a pattern before each text, so equality with the factory image
        // shows that read_text itself resets the configuration.
        read_config.working().fill(0, read_config.working().size(), 0x5A);
        EXPECT_FALSE(read_text(read_config, text).has_value());
        EXPECT_TRUE(read_config == factory) << text;
    }
}

TEST(TuneboardReadingText, FailuresAsTheTransferShowsThem) {
    struct row {
        std::string text;
        std::size_t line;
        std::string message;
    };
    // Lines count from 1 with the header included, and blank or short ones count too: after an
    // empty line and "ab", the bad line is number 4. The message's final stop is dropped before
    // the place is added. Here an overlong record is refused outright, although read_line accepts
    // such a line and cuts its value.
    const row rows[] = {
        {"Param File\nNO_SUCH_KEY#0 = 1\n", 2, "NO_SUCH_KEY: Unrecognized option in Param File at line 2."},
        {"Param File\r\nTELNET_TIMEOUT#0 = 5\r\nTARNWICK_ROLE#0 = Hubb\r\n", 3,
         "Hubb: Unrecognized option\nin data field for key TARNWICK_ROLE in Param File at line 3."},
        {"Param File\n\nab\nQOSC#33 = x\n", 4, "Index out of range in Param File at line 4."},
        {"Param File\nTW_UNIT_NAME#0 = " + std::string(290, 'a') + "\n", 2,
         "Maximum record length exceeded in Param File at line 2."},
        {"Param File\nTELNET_TIMEOUT#0 = 0\n", 2,
         "The TELNET_TIMEOUT must be within 1 and 60 in Param File at line 2."},
        {"Param File\nPARAM_MODEL_NUM#0 = 1:2\n", 2, "Parse error in Param File at line 2."},
    };
    configuration config(qx71::definition());
    for (const row& r : rows) {
        auto failure = read_text(config, r.text);
        // An assertion that ends the test is needed, because the lines below dereference the
        // result.
        ASSERT_TRUE(failure.has_value()) << r.text;
        EXPECT_EQ(failure->line, r.line);
        EXPECT_EQ(failure->message, r.message);
    }
}

} // namespace
} // namespace tuneboard

namespace tuneboard {
namespace {

// Every prefix of a set of lines, and random lines: each is applied or refused with an editor error; no
// access leaves the image (that would be std::out_of_range) and nothing else escapes.
TEST(TuneboardReadingNoise, TruncatedAndRandomLinesAreAppliedOrRefused) {
    // The samples favour lines with high indexes, several columns or long fields, where a wrong
    // offset or a short value would most easily reach outside its field.
    const std::string lines[] = {
        "TWHS_SAVE_PARAMS#0 = 0950.0000 0512.000 Turbo 7/8 8-PSK   1000.0000 0064.000 Uncoded 1/1 16-QAM",
        "DES_KEYS_SAVE#31 = 0123456789ABCDEF FEDCBA9876543210 00112233445566AA",
        "ACCESS_CLIENT#3 = 010.000.000.001/8",
        "PARAM_MODEL_NUM#0 = 52:1:65535:QX",
        "DIFFSSV#11 = 10 20 30",
        "TOSparm#63 = name             63 64 100 10",
        "ADMIN_PWD#9999 = boss/secret",
        "MGC_SAVE#3 = table",
        "TW_REG_EXTRA#7 = extra",
        "RX_HDR_COMPRESSION_ENABLE#7 = Enabled",
        "ETHER_IP_SNET#0 = 10.1.2.3/24",
        "TWHS_TX_POWER_LEVEL#0 = 10.5",
    };
    configuration config(qx71::definition());
    auto apply = [&](const std::string& line) {
        // Starts from the factory image, so that a line reported as failing can be repeated
        // without the ones before it.
        config.reset();
        // The editor's own error is an accepted outcome and is dropped. Another standard
        // exception, such as the out_of_range of an access beyond the image, is reported together
        // with its line, and the run goes on.
        try {
            read_line(config, line);
        } catch (const error&) {
        } catch (const std::exception& e) {
            ADD_FAILURE() << line << ": " << e.what();
        }
    };
    // The lengths run from 0 to the full size, so the empty line and the complete one are
    // included.
    for (const std::string& line : lines)
        for (std::size_t n = 0; n <= line.size(); ++n)
            apply(line.substr(0, n));
    // The fixed seed makes the generator give the same sequence in each run, so a failure can be
    // reproduced.
    std::mt19937 random(47);
    const std::string alphabet = "#= .:/-*0123456789ABCDEFabcdef\t";
    for (int i = 0; i < 3000; ++i) {
        const std::string& base = lines[random() % std::size(lines)];
        // Keeps the key, index and equals sign of a sample, so that the noise gets past the lookup
        // of the key and reaches the code that reads values.
        std::string line = base.substr(0, base.find('=') + 1);
        // Up to 299 characters, enough to go beyond the cut at 256.
        std::size_t length = random() % 300;
        // For every fourth line the characters are drawn from all 256 byte values, zero included.
        // The others use digits, separators and hexadecimal letters, which come closer to valid
        // values and get further into the reading.
        for (std::size_t k = 0; k < length; ++k)
            line += i % 4 ? alphabet[random() % alphabet.size()] : static_cast<char>(random() % 256);
        apply(line);
    }
}

} // namespace
} // namespace tuneboard
