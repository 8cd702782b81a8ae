/*
 * Tests for turning a configuration back into parameter text. Most tests push text through
 * `written`, which reads it into a fresh configuration and writes it out again, and compare the
 * result with lines built by `laid_out`; others set bytes in the working image or registry values
 * first. Expected lines and actual text meet as plain strings, so column widths and trailing
 * blanks count as much as values. Besides single lines, the tests pin the order of keys, the keys
 * derived from model and working mode, and that writing, reading and writing again gives the same
 * text.
 */
#include <tuneboard/config_text.h>
#include <tuneboard/qx71.h>

#include <win/registry.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

namespace tuneboard {
namespace {

// One expected key line, filled from a brace list such as {"TELNET_TIMEOUT#0", "5"}. The value
// must hold the exact blanks the writer puts inside and after it.
struct line {
    const char* head; // key, "#", element
    std::string value;
};

// The line as the writer lays it out: the head and a blank, padded to 21 characters, then "= ".
std::string laid_out(const line& l) {
    // The blank is added before the padding, so a long head still gets one. "SYS_WORKING_MODE#0"
    // has 18 characters, 19 with its blank, and gains two more; "RX_L2_HDR_COMPRESSION_ENABLE#0"
    // has 30, is already past 21 with its blank, and gains none.
    std::string text = std::string(l.head) + " ";
    while (text.size() < 21)
        text += ' ';
    return text + "= " + l.value;
}

// A whole text, with the lines in the order given. The header takes two lines, the second one
// empty, which is what `heads_of` relies on when it starts at the third line.
std::string text_of(std::initializer_list<line> lines) {
    std::string out = "Param File\n\n";
    for (const line& l : lines)
        out += laid_out(l) + "\n";
    return out;
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    // getline drops the newline and yields no extra element after the last one, but keeps an empty
    // line in the middle, so the blank line under the header still counts as an element.
    for (std::string l; std::getline(in, l);)
        out.push_back(l);
    return out;
}

// The "key#element" heads of a text's key lines.
std::vector<std::string> heads_of(const std::string& text) {
    std::vector<std::string> out;
    auto all = lines_of(text);
    // Elements 0 and 1 are the header and the blank line below it; a text with fewer than three
    // lines gives no heads. A head ends at the first blank, so "LOGGING FEATURE#0" comes back as
    // just "LOGGING" and cannot be looked up by its full name.
    for (std::size_t i = 2; i < all.size(); ++i)
        out.push_back(all[i].substr(0, all[i].find(' ')));
    return out;
}

// An exact match of key and element: "MGC_SAVE#1" does not match "MGC_SAVE#10" or "MGC_SAVE".
bool has(const std::vector<std::string>& heads, const std::string& head) {
    return std::find(heads.begin(), heads.end(), head) != heads.end();
}

// Reads the text into a new configuration and writes that out, so no state passes from one call to
// the next. A failed read is reported by EXPECT, since ASSERT cannot be used in a function that
// returns a value, and the writing then still takes place. The failure's message is only evaluated
// when there is a failure to show.
std::string written(std::string_view text) {
    configuration config(qx71::definition());
    auto failure = read_text(config, text);
    EXPECT_FALSE(failure.has_value()) << failure->message;
    return write_text(config);
}

// Three columns, each left-aligned and filled to 11 characters. The blanks after the last number
// belong to the line, so trimming this string would break each comparison that uses it.
const std::string diffserv_factory = "0          99999      100        ";

TEST(TuneboardWriting, HeaderOnlyTextWritesTheFactoryText) {
    // The full list in writing order. It is compared as one string, so a key added to, moved in or
    // dropped from the writer's output for an unconfigured unit has to be changed here as well.
    const std::string expected = text_of({
        {"SYS_WORKING_MODE#0", "Easy Connect Mode"},
        {"SYS_WORKING_HDLCADDR_MODE#0", "Managed Switch"},
        {"SYS_WORKING_STREAMLINE_MODE#0", "Managed Switch"},
        {"EASYCON_MCAST_MODE#0", "Disabled"},
        {"HDR_REFRESH_UDP_RTP1#0", "50"},
        {"HDR_REFRESH_UDPO#0", "50"},
        {"HDR_REFRESH_ALL_OTHERS#0", "50"},
        {"PAYLOAD_REFRESH#0", "50"},
        {"TELNET_TIMEOUT#0", "5"},
        {"QOSMODE#0", "Rule-Max/Pri Mode"},
        {"DYNBUF_LATENCY#0", "2000"},
        {"QOSSARENABLE#0", "Disabled"},
        {"DHCP_RELAY_IP_ADDR#0", "NOT-DEFINED"},
        {"TARNWICK_ROLE#0", "Remote"},
        {"TARNWICK_EXPANSION#0", "No"},
        {"TW_NETWORK_ID#0", "1"},
        {"TW_UNIT_NAME#0", "tekkgro"},
        {"MCAST_KRX_MGMT_IP_ADDR#0", "NOT-DEFINED"},
        {"TW_HEARTBEAT_ENABLE#0", "Disabled"},
        {"TW_UDP_PORT_BASE#0", "49152 [0xC000]"},
        {"TW_NODE_ID#0", "0"},
        {"UPGRADE_SLOT#0", "Oldest"},
        {"BLINDLOAD_MCAST_ADDR#0", "NOT-DEFINED"},
        {"ADMIN_PWD#0", "tekkgro/bramble"},
        {"READWRITE_PWD#2", "inwlcvfu/8529"},
        {"READONLY_PWD#1", "ykvrerb/8529"},
        {"ACCESS_CLIENT#0", "NOT-DEFINED/NA"},
        {"ACCESS_CLIENT#1", "NOT-DEFINED/NA"},
        {"ACCESS_CLIENT#2", "NOT-DEFINED/NA"},
        {"ACCESS_CLIENT#3", "NOT-DEFINED/NA"},
        {"ACCESS_ENFORCEMENT_ENABLE#0", "Disabled"},
        {"PING_REPLY_ENABLE#0", "Enabled"},
        {"TELNETD_ENABLE#0", "Enabled"},
        {"SNMP_ENABLE#0", "Disabled"},
        {"IGMP_ENABLE#0", "Unavailable"},
        {"GENERIC_DOWNLINK_MCAST#0", "Disabled"},
        {"QOS_ENABLE#0", "Unavailable"},
        {"TRANS_DES_ENABLE#0", "Unavailable"},
        {"TX_HDR_COMPRESSION_ENABLE#0", "Unavailable"},
        {"RX_HDR_COMPRESSION_ENABLE#0", "Unavailable"},
        {"TX_L2_HDR_COMPRESSION_ENABLE#0", "Disabled"},
        {"RX_L2_HDR_COMPRESSION_ENABLE#0", "Disabled"},
        {"TX_PYLDCOMP_ENABLE#0", "Unavailable"},
        {"PARAM_DB_VERSION#0", ""},
        {"PARAM_MODEL_NUM#0", "0:0:0:"},
        {"TARNWICK_ENABLE#0", "Unavailable"},
        {"TIDAL_ENABLE#0", "Disabled"},
        {"AUTO_SWITCH_ENABLE#0", "Disabled"},
        {"TFS_ENABLE#0", "Unavailable"},
        {"SMTP_SERVER_IP_ADDRESS#0", "NOT-DEFINED"},
        {"SMTP_DOMAIN#0", ""},
        {"SMTP_DESTNAME#0", ""},
        {"SNMP_READ_COMMUNITY#0", ""},
        {"SNMP_WRITE_COMMUNITY#0", ""},
        {"SNMP_TRAP_COMMUNITY#0", ""},
        {"SNMP_TRAP_DEST#0", "NOT-DEFINED"},
        {"SNMP_TRAP_DEST_2#0", "NOT-DEFINED"},
        {"SNMP_TRAP_VERSION#0", "SNMPv1"},
        {"SNMP_TRAP_ENABLE_AUTHEN_TRAP#0", "Disabled"},
        {"SNMP_SYSCONTACT#0", ""},
        {"SNMP_SYSNAME#0", ""},
        {"SNMP_SYSLOCATION#0", ""},
        {"ETHER_MAC#0", "00-00-00-00-00-00"},
        {"ETHER_SPEED_MODE#0", "Auto"},
        {"ETHER_IP_SNET#0", "0.0.0.0/0"},
        {"ETHER_LINK_STATUS#0", ""},
        {"MANAGED_SWITCH_MAC_LEARNING#0", "Disabled"},
        {"MANAGED_SWITCH_GW_IP#0", "NOT-DEFINED"},
        {"VLAN_ENABLE_DISABLE#0", "Disabled"},
        {"HDLC_ADDR_MODE#0", "Point-To-Point Mode"},
        {"QOSFORCEPRECEDENCEDIFFSERV#0", "Disabled"},
        {"QOSASFMAXDATADIFFSERV#0", "DataRate"},
        {"DIFFSSV#0", diffserv_factory},
        {"DIFFSSV#1", diffserv_factory},
        {"DIFFSSV#2", diffserv_factory},
        {"DIFFSSV#3", diffserv_factory},
        {"DIFFSSV#4", diffserv_factory},
        {"DIFFSSV#5", diffserv_factory},
        {"DIFFSSV#6", diffserv_factory},
        {"DIFFSSV#7", diffserv_factory},
        {"DIFFSSV#8", diffserv_factory},
        {"DIFFSSV#9", diffserv_factory},
        {"DIFFSSV#10", diffserv_factory},
        {"DIFFSSV#11", diffserv_factory},
        {"IGMP_QRYP#0", "30"},
        {"IGMP_MXRT#0", "28"},
        {"IGMP_MRP#0", "5"},
        {"IGMP_QUERIES#0", "No"},
        {"IGMP_ROUTERALERT_OPT#0", "No"},
        {"IGMP_VERSION2#0", "V1"},
        {"IGMP_URI#0", "25"},
        {"VLAN_BROUTER_MODE#0", "Disabled"},
        {"VLAN_BROUTER_PAYLOAD_COMP#0", "Disabled"},
        {"VLAN_BROUTER_NEXT_HOP_MAC#0", "00-00-00-00-00-00"},
        {"TIDAL_TYPE#0", "Fixed"},
        {"TIDAL_GROUP_ID#0", "1"},
        {"TIDAL_POWER_HUNT#0", "Disabled"},
        {"TIDAL_BFAT_ENABLE#0", "Disabled"},
        {"TIDAL_MCAST_IP#0", "NOT-DEFINED"},
        {"DPC_OUT_IP#0", "NOT-DEFINED"},
        {"TIDAL_CYCLES_PER_MAP#0", "5"},
        {"TIDAL_GUARDBAND#0", "  50 mSec (    0 bytes)"},
        {"TIDAL_PREAMBLE#0", " 300 mSec (    0 bytes)"},
        {"TIDAL_SLOT#0", " 150 mSec (    0 bytes)"},
        {"TIDAL_MIN_SLOT#0", "  50 mSec (    0 bytes)"},
        {"VOICE_SWITCH_DETECTION#0", "Disabled"},
        {"VIDEO_SWITCH_DETECTION#0", "Disabled"},
        {"TOS_SWITCH_DETECTION#0", "Disabled"},
        {"QOS_SWITCH_DETECTION#0", "Disabled"},
        {"LOAD_SWITCH_ENABLE#0", "Disabled"},
        {"LS_STEPUP_THRESHOLD#0", "75%"},
        {"LS_STEPDOWN_THRESHOLD#0", "20%"},
        {"LS_SWITCH_DELAY#0", "15 seconds"},
        {"LS_STEPDOWN_DELAY#0", "20 seconds"},
        {"LS_EXCESS_CAPACITY#0", "85%"},
        {"CARRIER_INHIBIT_TIME#0", "0"},
        {"SAT_ID#0", "0"},
        {"SOTM_UPDATE_ENABLE#0", "Disabled"},
        {"TW_MGMT_SECURITY#0", "Disabled"},
        {"TW_DPC_ENABLE_ID#0", "Disabled"},
        {"TW_DPC_TARGET_EBN0_ID#0", "10.0"},
        {"TW_DPC_SPEEDUP_EBN0_ID#0", " 5.0"},
        {"DPC_IP_ADDR1#0", "NOT-DEFINED"},
        {"DPC_IP_ADDR2#0", "NOT-DEFINED"},
        {"DPC_IP_ADDR3#0", "NOT-DEFINED"},
        {"DPC_IP_ADDR4#0", "NOT-DEFINED"},
        {"TWHS_TIDAL_STATE#0", "Enabled"},
        {"TWHS_RX_FREQ#0", "0000.0000"},
        {"TWHS_RX_DATA_RATE#0", "0000.000"},
        {"TWHS_RX_FEC_TYPE#0", "Uncoded"},
        {"TWHS_RX_CODE_RATE#0", "5/16"},
        {"TWHS_RX_MODULATION#0", "BPSK"},
        {"TWHS_SAVE_PARAMS#0", ""},
        {"MGC_SAVE#0", ""},
        {"OGC_SAVE#0", ""},
        {"LOGGING FEATURE#0", "Enabled"},
        {"LOGGING LEVEL#0", "All Information"},
        {"AUTO_SAVE_PARAM#0", "No"},
        {"RemoveCycles#0", "0"},
        {"RetryCycles#0", "0"},
        {"TIDAL_STATS_ACC_WINDOW#0", "10"},
        {"TOSglobalMax#0", "1"},
        {"HITLESS_MOD_DELAY#0", "0"},
        {"HITLESS_DEMOD_DELAY#0", "0"},
        {"HITLESS_64k_LOCK#0", "-1"},
        {"HITLESS_128k_LOCK#0", "-1"},
        {"HITLESS_256k_LOCK#0", "-1"},
        {"HITLESS_512k_LOCK#0", "-1"},
        {"TW_DPC_MAX_POWER_ID#0", "INVALID"},
    });
    // A text with only a header leaves each setting at its factory value, and the writer still
    // lists the keys.
    EXPECT_EQ(written("Param File\n"), expected);
    // Stored option values outside their lists do not come back: the receive code rate 0 reads back as 1.
    configuration again(qx71::definition());
    // `read_text` returns a value only when it fails, so an empty result means the text was
    // accepted. The ASSERT ends the test here, because the checks below need a complete read.
    ASSERT_FALSE(read_text(again, expected).has_value());
    EXPECT_EQ(again.working().u16(qx71::at::receive_records + 8), 1);
    EXPECT_EQ(again.working().u8(668), 1) << "SNMPv1";
    // The stored bytes may differ from the factory ones after the read, yet the text is the same:
    // code rate 0 and code rate 1 are both written as "5/16".
    EXPECT_EQ(write_text(again), expected);
    std::vector<std::string> lines;
    configuration config(qx71::definition());
    config.reset();
    // `write_lines` returns the size of the key lines with their line ends and without the header,
    // hence the subtraction of the 12 characters of "Param File" and its two newlines. A
    // configuration that has only been reset, with no text read, gives the same lines as the
    // header-only text.
    EXPECT_EQ(write_lines(config, lines), expected.size() - std::string("Param File\n\n").size());
}

// A text of model `code` with `demods` demodulators in working mode `mode`.
std::string unit_text(int code, int demods, int mode, const char* extra = "") {
    // The model key is built as code, a fixed 1, the demodulator count and a name: unit_text(55,
    // 3, 0) holds "55:1:3:QX". Mode 0 gives "Managed Switch", 5 gives "Tarnwick Router-Hub" and
    // any other number "Router". TARNWICK_ENABLE is "Disabled" in each mode, so an "Enabled" in
    // the output can only have been derived from the mode.
    std::string text = "Param File\r\nPARAM_MODEL_NUM#0 = " + std::to_string(code) +
                       ":1:" + std::to_string(demods) + ":QX\r\nSYS_WORKING_STREAMLINE_MODE#0 = " +
                       (mode == 0   ? "Managed Switch"
                        : mode == 5 ? "Tarnwick Router-Hub"
                                    : "Router") +
                       "\r\nTARNWICK_ENABLE#0 = Disabled\r\n";
    // The extra lines follow the fixed ones and must bring their own line ends.
    return text + extra;
}

// The five cases fit one rule: a header shorter than 11 characters, not counting a final carriage
// return, is filled up with newlines to 11, and one more newline ends it. "Param File" has 10, so
// it gets one filler and the end, which makes the blank second line. "A" gets ten fillers, while a
// header of 11 or more gets only the end and so has no blank line below it.
TEST(TuneboardWriting, HeaderLine) {
    EXPECT_EQ(header_line("Param File"), "Param File\n\n");
    EXPECT_EQ(header_line("Param File\r"), "Param File\r\n\n");
    EXPECT_EQ(header_line("A"), "A" + std::string(10, '\n') + "\n");
    EXPECT_EQ(header_line("Parameter file of unit 7"), "Parameter file of unit 7\n");
    EXPECT_EQ(header_line("Param FileX\r"), "Param FileX\r\n");
}

TEST(TuneboardWriting, OrderAndDerivedKeysFollowModelAndMode) {
    // Heads that model 52 writes and model 55 does not. The loop below checks both sides, so a key
    // that becomes common to the two models fails here.
    const char* full_only[] = {"REDUNDANCY_ACTIVE#0",     "Modem_RMT_ST#38",        "TWHS_TX_FREQ#0",
                               "TWHS_TX_DATA_RATE#0",     "TWHS_TX_FEC_TYPE#0",     "TWHS_TX_CODE_RATE#0",
                               "TWHS_TX_MODULATION#0",    "TWHS_TX_POWER_LEVEL#0",  "TWHS_TX_ENABLE#0",
                               "TW_DPC_MARGIN_ID#0",      "TW_DPC_MAX_DATA_RATE#0", "TW_DPC_MAX_CODE_RATE#0",
                               "TW_DPC_MAX_MODULATION#0", "TW_DPC_MAX_FEC_TYPE#0"};
    // The two texts differ only in the model code, so a difference between the two lists of heads
    // comes from the model.
    auto full = heads_of(written(unit_text(52, 1, 0)));
    auto other = heads_of(written(unit_text(55, 1, 0)));
    for (const char* head : full_only) {
        EXPECT_TRUE(has(full, head)) << head;
        EXPECT_FALSE(has(other, head)) << head;
    }
    // This key goes the other way: model 55 writes it and model 52 leaves it out.
    EXPECT_FALSE(has(full, "TWHS_SAVE_PARAMS#0"));
    EXPECT_TRUE(has(other, "TWHS_SAVE_PARAMS#0"));
    // The home-state group in order, for each kind of model.
    auto slice = [](const std::vector<std::string>& heads, const std::string& from, std::size_t n) {
        // Up to n heads beginning at `from`. The count is cut to what is left, so asking for too
        // many never runs past the end, and a head that is not found gives an empty list, which
        // then fails the comparison.
        auto at = std::find(heads.begin(), heads.end(), from);
        return std::vector<std::string>(
            at, at + static_cast<std::ptrdiff_t>(std::min<std::size_t>(n, heads.end() - at)));
    };
    // The transmit keys sit between the state and the receive keys, and Modem_RMT_ST#38 stands
    // where the other model has TWHS_SAVE_PARAMS#0.
    EXPECT_EQ(slice(full, "TWHS_TIDAL_STATE#0", 15),
              (std::vector<std::string>{"TWHS_TIDAL_STATE#0", "TWHS_TX_FREQ#0", "TWHS_TX_DATA_RATE#0",
                                        "TWHS_TX_FEC_TYPE#0", "TWHS_TX_CODE_RATE#0", "TWHS_TX_MODULATION#0",
                                        "TWHS_TX_POWER_LEVEL#0", "TWHS_TX_ENABLE#0", "TWHS_RX_FREQ#0",
                                        "TWHS_RX_DATA_RATE#0", "TWHS_RX_FEC_TYPE#0", "TWHS_RX_CODE_RATE#0",
                                        "TWHS_RX_MODULATION#0", "Modem_RMT_ST#38", "MGC_SAVE#0"}));
    EXPECT_EQ(slice(other, "TWHS_TIDAL_STATE#0", 8),
              (std::vector<std::string>{"TWHS_TIDAL_STATE#0", "TWHS_RX_FREQ#0", "TWHS_RX_DATA_RATE#0",
                                        "TWHS_RX_FEC_TYPE#0", "TWHS_RX_CODE_RATE#0", "TWHS_RX_MODULATION#0",
                                        "TWHS_SAVE_PARAMS#0", "MGC_SAVE#0"}));

    // One demodulator: element 0 of the per-demodulator keys early, one gain table each.
    auto one = heads_of(written(unit_text(55, 1, 0)));
    EXPECT_EQ(slice(one, "TX_HDR_COMPRESSION_ENABLE#0", 4),
              (std::vector<std::string>{"TX_HDR_COMPRESSION_ENABLE#0", "RX_HDR_COMPRESSION_ENABLE#0",
                                        "TX_L2_HDR_COMPRESSION_ENABLE#0", "RX_L2_HDR_COMPRESSION_ENABLE#0"}));
    // With one demodulator, element 0 stands in its early place only; a count of 2 would mean it
    // was repeated after AUTO_SAVE_PARAM.
    EXPECT_EQ(std::count(one.begin(), one.end(), "RX_HDR_COMPRESSION_ENABLE#0"), 1);
    EXPECT_FALSE(has(one, "MGC_SAVE#1"));
    // Three: all three elements after AUTO_SAVE_PARAM, none early; four gain tables each.
    auto three = heads_of(written(unit_text(55, 3, 0)));
    // With several demodulators the two RX keys leave this early group, so the TX keys become
    // neighbours.
    EXPECT_EQ(slice(three, "TX_HDR_COMPRESSION_ENABLE#0", 2),
              (std::vector<std::string>{"TX_HDR_COMPRESSION_ENABLE#0", "TX_L2_HDR_COMPRESSION_ENABLE#0"}));
    // After AUTO_SAVE_PARAM the L2 key comes first with all its elements, then the plain key with
    // all of its own; the elements of the two are not interleaved. RemoveCycles#0 closes the slice
    // to show that no fourth element follows.
    EXPECT_EQ(slice(three, "AUTO_SAVE_PARAM#0", 8),
              (std::vector<std::string>{"AUTO_SAVE_PARAM#0", "RX_L2_HDR_COMPRESSION_ENABLE#0",
                                        "RX_L2_HDR_COMPRESSION_ENABLE#1", "RX_L2_HDR_COMPRESSION_ENABLE#2",
                                        "RX_HDR_COMPRESSION_ENABLE#0", "RX_HDR_COMPRESSION_ENABLE#1",
                                        "RX_HDR_COMPRESSION_ENABLE#2", "RemoveCycles#0"}));
    // The tables are grouped by key: the four MGC_SAVE elements come before the first OGC_SAVE,
    // and three demodulators still give four of each.
    EXPECT_EQ(slice(three, "MGC_SAVE#0", 8),
              (std::vector<std::string>{"MGC_SAVE#0", "MGC_SAVE#1", "MGC_SAVE#2", "MGC_SAVE#3", "OGC_SAVE#0",
                                        "OGC_SAVE#1", "OGC_SAVE#2", "OGC_SAVE#3"}));
    // A count past the tables writes only what exists.
    auto many = heads_of(written(unit_text(55, 40, 0)));
    // The text claims 40 demodulators but eight elements are written. rfind with position 0 tests
    // for a prefix, so the L2 and TX variants of the key are not counted.
    EXPECT_EQ(
        std::count_if(many.begin(), many.end(),
                      [](const std::string& h) { return h.rfind("RX_HDR_COMPRESSION_ENABLE#", 0) == 0; }),
        8);
    std::string many_text =
        written(unit_text(55, 40, 0, "TWHS_SAVE_PARAMS#0 = 0950.0000 0512.000 Turbo 7/8 8-PSK\r\n"));
    // The input gives one record and the writer lays out four, filling the other three with zero
    // rates and UNDEFINED. The newline that ends the line is inside the value here, so none is
    // added after `laid_out`.
    EXPECT_NE(many_text.find(
                  laid_out({"TWHS_SAVE_PARAMS#0",
                            "0950.0000 0512.000 Turbo 7/8 8-PSK   0000.0000 0000.000 UNDEFINED UNDEFINED "
                            "UNDEFINED   0000.0000 0000.000 UNDEFINED UNDEFINED UNDEFINED   0000.0000 "
                            "0000.000 UNDEFINED UNDEFINED UNDEFINED\n"})),
              std::string::npos);

    // Derived working-mode keys.
    struct mode_row {
        // The mode number is the one handed to `unit_text`; the three strings are the values
        // expected in the written text.
        int mode;
        const char* sys;
        const char* tarnwick;
        const char* hdlc;
    };
    // The input says TARNWICK_ENABLE is "Disabled" in all three rows, so the "Enabled" of mode 5
    // shows that the writer takes this key from the working mode and not from what was read.
    const mode_row modes[] = {
        {0, "Easy Connect Mode", "Disabled", "Point-To-Point Mode"},
        {5, "Router Mode", "Enabled", "Point-To-Point Mode"},
        {1, "Router Mode", "Disabled", "Managed Switch Mode"},
    };
    for (const mode_row& m : modes) {
        std::string text = written(unit_text(55, 1, m.mode));
        EXPECT_NE(text.find(laid_out({"SYS_WORKING_MODE#0", m.sys}) + "\n"), std::string::npos) << m.mode;
        EXPECT_NE(text.find(laid_out({"TARNWICK_ENABLE#0", m.tarnwick}) + "\n"), std::string::npos) << m.mode;
        EXPECT_NE(text.find(laid_out({"HDLC_ADDR_MODE#0", m.hdlc}) + "\n"), std::string::npos) << m.mode;
    }
    // Written in mode 5 with the field "Disabled", read back: the field is 2 and the legacy mode 4.
    configuration config(qx71::definition());
    ASSERT_FALSE(read_text(config, written(unit_text(55, 1, 5))).has_value());
    EXPECT_EQ(config.working().u8(231), 2);
    EXPECT_EQ(config.working().u8(qx71::at::legacy_working_mode), 4);
    // The "Managed Switch Mode" expected for mode 1 above holds when the text has no
    // HDLC_ADDR_MODE; a value the text does give is written back unchanged.
    std::string router = written(unit_text(55, 1, 1, "HDLC_ADDR_MODE#0 = Large Network Mode\r\n"));
    EXPECT_NE(router.find(laid_out({"HDLC_ADDR_MODE#0", "Large Network Mode"}) + "\n"), std::string::npos);
}

TEST(TuneboardWriting, OptionalLinesAndRecordForms) {
    // Each line is given in a form the writer does not use, or is one the factory text lacks. The
    // data rate of 256 also feeds a derived figure: 50 mSec at 256 kbit/s is 12800 bits, the 1600
    // bytes expected in the TIDAL_GUARDBAND line, which shows 0 bytes when no rate is set.
    std::string text = written("Param File\n"
                               "TW_MGMT_IP_ADDR#0 = 10.0.0.1\n"
                               "TW_REG_EXTRA#6 = extra six\n"
                               "ACCESS_CLIENT#2 = 10.1.2.0/24\n"
                               "DES_KEYS_SAVE#5 = 0123456789ABCDEF FEDCBA9876543210 00112233445566AA\n"
                               "ENCRYPT_KEY#1 = 00000000000000000000000000000000000000000000000F\n"
                               "ADMIN_PWD#3 = boss/any\n"
                               "READONLY_PWD#0 = NONE\n"
                               "TWHS_RX_DATA_RATE#0 = 256\n"
                               "HITLESS_128k_LOCK#0 = 4294967\n");
    // The normal forms: address parts filled to three digits, a key given as 48 digits split into
    // three groups of 16, and the rate with four digits before the point. The credentials move to
    // fixed elements whatever number they were read under, ADMIN_PWD#3 to #0 and READONLY_PWD#0 to
    // #1, and "any" becomes "ANY".
    const line expected[] = {
        {"TW_MGMT_IP_ADDR#0", "10.0.0.1"},
        {"TW_REG_EXTRA#6", "extra six"},
        {"ACCESS_CLIENT#2", "010.001.002.000/24"},
        {"ENCRYPT_KEY#1", "0000000000000000 0000000000000000 000000000000000F"},
        {"DES_KEYS_SAVE#5", "0123456789ABCDEF FEDCBA9876543210 00112233445566AA"},
        {"ADMIN_PWD#0", "boss/ANY"},
        {"READONLY_PWD#1", "NONE"},
        {"TIDAL_GUARDBAND#0", "  50 mSec ( 1600 bytes)"},
        {"TWHS_RX_DATA_RATE#0", "0256.000"},
        {"HITLESS_128k_LOCK#0", "4294967"},
    };
    // Finds each line together with its line end, so extra characters after the value fail. This
    // loop does not check the order of the lines.
    for (const line& l : expected)
        EXPECT_NE(text.find(laid_out(l) + "\n"), std::string::npos) << l.head;
    auto heads = heads_of(text);
    EXPECT_EQ(std::count_if(heads.begin(), heads.end(),
                            [](const std::string& h) {
                                // "_KEY#" covers the ENCRYPT_KEY and DECRYPT_KEY heads;
                                // DES_KEYS_SAVE has an S before the "#" and needs the prefix test
                                // of its own.
                                return h.find("_KEY#") != std::string::npos || h.rfind("DES_KEYS", 0) == 0;
                            }),
              2)
        << "only slots read from a text are written";
    // The encrypt key comes first although the input names the DES key first: the writer's order
    // decides, not the order of reading.
    EXPECT_LT(std::find(heads.begin(), heads.end(), "ENCRYPT_KEY#1"),
              std::find(heads.begin(), heads.end(), "DES_KEYS_SAVE#5"));
}

// Image states set field by field, and the exact row lines they give.
TEST(TuneboardWriting, RowsFromImageState) {
    // reset() comes before the fields are set, so what is not set below has its factory value and
    // shows up as such in the expected rows.
    configuration config(qx71::definition());
    config.reset();
    // A reference into the configuration: the changes made through it, also those between later
    // calls of `write_text`, appear in the next text.
    image& img = config.working();
    img.set_u8(qx71::at::working_mode, 1);
    // Fills the common part of a route record and returns where the record starts, so the caller
    // can add the fields of its kind of route. Records are 28 bytes long: slot 2 starts at 15868 +
    // 56 = 15924. Port 0 is written as "toEth" and port 1 as "toSat".
    auto route = [&](std::size_t slot, const char* name, unsigned port, ipv4 destination, std::uint8_t bits) {
        std::size_t at = 15868 + 28 * slot;
        img.set_text(at, 13, name);
        img.set_u8(at + 13, static_cast<std::uint8_t>(port));
        img.set_address(at + 14, destination);
        img.set_u8(at + 18, bits);
        return at;
    };
    std::size_t gw = route(2, "gw", 0, {10, 1, 0, 0}, 16);
    // An Ethernet unicast route shows this next hop in the column where the other two routes show
    // the HDLC address from offset 20.
    img.set_address(gw + 22, {10, 0, 0, 9});
    std::size_t mc = route(3, "mc", 2, {239, 1, 0, 0}, 16);
    img.set_u16(mc + 20, 0x1F);
    // The two low bits, set together, give the "L->S/S->L" of the Rt#3 line and leave the three
    // columns of BW#3 at N.
    img.set_u8(mc + 26, 3);
    std::size_t sat = route(7, "sat", 1, {10, 2, 0, 0}, 24);
    img.set_u16(sat + 20, 0xABC);
    // 0x1C sets bits 2 to 4 and none of the two low ones: the BW#7 line has Y in its three
    // columns, and the direction in Rt#7 stays "N/A".
    img.set_u8(sat + 26, 0x1C);
    img.set_u8(sat + 19, 9);

    // The second record of 38 bytes, hence element 1. This one rule gives two expected lines,
    // QOSC#1 and QoS_SR#1.
    std::size_t rule = 8310 + 38;
    img.set_address(rule, {10, 1, 0, 0});
    img.set_u8(rule + 4, 16);
    // With the lower end left at zero this makes the full port range, which QOSC#1 shows as "***
    // ***". The range 80 to 80 set next is written out as two numbers.
    img.set_u16(rule + 12, 65535);
    img.set_u16(rule + 14, 80);
    img.set_u16(rule + 16, 80);
    img.set_u32(rule + 18, 64);
    img.set_u32(rule + 22, 512);
    img.set_u8(rule + 26, 2);
    img.set_u8(rule + 28, 3);
    img.set_u8(rule + 30, 3);

    // VLAN entries are 24 bytes long: the id, a name of up to 20 characters from offset 2 and the
    // tagging at offset 22. The list ends at the first entry that is empty.
    img.set_u16(12540, 1);
    img.set_text(12542, 20, "mgmt");
    img.set_u8(12540 + 22, 1);
    img.set_u16(12540 + 48, 5); // entry 2: not written behind the empty entry 1
    img.set_text(12540 + 50, 20, "late");

    // Remote records are 36 bytes long, so remote 4 starts at 4368 + 144 = 4512, and its number is
    // the element in the written keys.
    std::size_t remote = 4368 + 36 * 4;
    img.set_text(remote, 15, "station-4");
    img.set_address(remote + 16, {10, 9, 0, 4});
    // The two flag bytes are written as one hexadecimal number with the second byte in front: 0x13
    // here and 0x02 in the next byte give "0213".
    img.set_u8(remote + 20, 0x13);
    img.set_u8(remote + 21, 0x02);
    img.set_u32(remote + 22, 256);
    img.set_u32(remote + 26, 512);
    // With 3 in this byte the remote gets a TidalPolicies line from the two rates just set and no
    // EntryChnlSwitchRates line.
    img.set_u8(4328, 3);

    // Record 12 of a table with 24 bytes a record. The written line is TOSparm#0, as the elements
    // count the lines written, and the record number 12 appears inside the value.
    std::size_t tos = 13308 + 24 * 12;
    img.set_text(tos, 16, "voice");
    img.set_u8(tos + 16, 64);
    img.set_u16(tos + 18, 10);
    // More than 16 bits can hold: the expected line shows 70000 - 65536 = 4464.
    img.set_u32(tos + 20, 70000);

    auto heads = heads_of(write_text(config));
    std::string text = write_text(config);
    // Listed in the order the writer gives them, which the loop below relies on; a new row has to
    // go in its proper place.
    const line expected[] = {
        {"QOSC#1", "10.1.0.0/16          ***/*            TCP   ***    ***  80    80    512   0      3 Y N"},
        {"QoS_SR#1", "  TCP            *****        80    80       0       0      0"},
        {"Rt#2", "gw            10.1.0.0/16        10.0.0.9        N/A       toEth"},
        {"Rt#3", "mc            239.1.0.0/16       0x1F            L->S/S->L Off"},
        {"Rt#7", "sat           10.2.0.0/24        0xABC           N/A       toSat"},
        {"ROUTE_HDLC_ADDR_SAVE#3", "mc            0x1F"},
        {"ROUTE_HDLC_ADDR_SAVE#7", "sat           0xABC"},
        {"BW#2", "gw                 N       N            N     Clear "},
        {"BW#3", "mc                 N       N            N     Clear "},
        {"BW#7", "sat                Y       Y            Y     Random"},
        {"VLAN#0", "   1 mgmt                 management      N/A"},
        {"Remote#4", "station-4          10.9.0.4            0213 (UDS  B  )"},
        {"TOSparm#0", "voice                 12     64      4464       10"},
        {"TidalPolicies#4", "station-4         256      512"},
    };
    std::size_t last = 0;
    for (const line& l : expected) {
        std::size_t at = text.find(laid_out(l) + "\n");
        EXPECT_NE(at, std::string::npos) << l.head;
        // A missing line is reported once and leaves `last` as it was, so the order of the
        // remaining lines is still checked against the last one found.
        if (at != std::string::npos) {
            EXPECT_GT(at, last) << l.head << " in writing order";
            last = at;
        }
    }
    EXPECT_FALSE(has(heads, "VLAN#2"));
    EXPECT_FALSE(has(heads, "EntryChnlSwitchRates#4"));
    EXPECT_FALSE(has(heads, "ROUTE_HDLC_ADDR_SAVE#2")) << "an Ethernet unicast route has no HDLC line";

    // The Tarnwick modes name the satellite link instead of the HDLC address; entry channel rates replace
    // the policies.
    img.set_u8(qx71::at::working_mode, 5);
    // With 4 here the remote's line comes from the two fields set next, at offsets 30 and 34,
    // while the policy rates set earlier stay in the image but are not written.
    img.set_u8(4328, 4);
    img.set_u32(remote + 30, 128);
    img.set_u8(remote + 34, 64);
    text = write_text(config);
    EXPECT_NE(
        text.find(laid_out({"Rt#7", "sat           10.2.0.0/24        WAN             N/A       toSat"})),
        std::string::npos);
    EXPECT_NE(text.find(laid_out({"EntryChnlSwitchRates#4", "station-4         128          64"})),
              std::string::npos);
    EXPECT_EQ(text.find("TidalPolicies#"), std::string::npos);
    // The third form of the same column: satellite route 7 shows 0xABC in mode 1, WAN in mode 5
    // and POINT-TO-POINT in mode 0, with its stored address unchanged throughout.
    img.set_u8(qx71::at::working_mode, 0);
    EXPECT_NE(write_text(config).find("POINT-TO-POINT  N/A       toSat"), std::string::npos);
}

TEST(TuneboardWriting, LinesTheWriterDoesNotOwnAreKeptInTheirOrder) {
    // Lines that the reader accepts and the writer has no place for. They are given in an order of
    // their own so that sorting or regrouping them would show.
    const char* ignored = "WAN_FRAMING_MODE#0 = whatever\n"
                          "DYNBUF_MIN_BUFFER#0 = 3000\n"
                          "tidal_test_num_tests#0 = 3\n"
                          "CTS_ENABLE#4 = NOT-DEFINED\n"
                          "DYNBUF_DEBUG#0 = Yes\n";
    std::string plain = written("Param File\nTELNET_TIMEOUT#0 = 9\n");
    std::string with = written(std::string("Param File\nTELNET_TIMEOUT#0 = 9\n") + ignored);
    // The kept lines come after all the lines the writer lays out itself, character for character
    // and with the blanks they were read with, not padded to the column.
    EXPECT_EQ(with, plain + ignored);
    // Reading the output again must neither double the kept lines nor move them.
    EXPECT_EQ(written(with), with);
    configuration config(qx71::definition());
    ASSERT_FALSE(read_text(config, with).has_value());
    EXPECT_EQ(config.working().u32(4216), 3000u) << "kept keys are stored too";
}

// A text that touches many kinds of line, with carriage returns and in no particular order. Tables
// are used at both low and high elements, such as ENCRYPT_KEY#0 and #31. It names the receive
// settings explicitly: a factory code rate of 0 would read back as 1 and end the byte comparison
// in the test below.
const char* full_text =
    "Param File\r\n"
    "SYS_WORKING_MODE#0 = Router Mode\r\n"
    "SYS_WORKING_STREAMLINE_MODE#0 = Tarnwick Router-Remote\r\n"
    "SYS_WORKING_HDLCADDR_MODE#0 = Router - Tarnwick\r\n"
    "TARNWICK_ENABLE#0 = Enabled\r\n"
    "PARAM_MODEL_NUM#0 = 55:2:3:QX4XX\r\n"
    "TW_MGMT_IP_ADDR#0 = 10.0.0.1\r\n"
    "TW_UNIT_NAME#0 = remote-7\r\n"
    "TW_REG_EXTRA#0 = reg0\r\nTW_REG_EXTRA#7 = reg7\r\n"
    "ACCESS_CLIENT#0 = 10.1.0.0/16\r\nACCESS_CLIENT#1 = 10.2.0.0/16\r\nACCESS_CLIENT#2 = 10.3.0.0/16\r\n"
    "ACCESS_CLIENT#3 = 10.4.0.0/16\r\n"
    "ENCRYPT_KEY#0 = 0123456789ABCDEF 0123456789ABCDEF 0123456789ABCDEF\r\n"
    "ENCRYPT_KEY#31 = FEDCBA9876543210 FEDCBA9876543210 FEDCBA9876543210\r\n"
    "DECRYPT_KEY#0 = 1111111111111111 2222222222222222 3333333333333333\r\n"
    "DES_KEYS_SAVE#31 = 4444444444444444 5555555555555555 6666666666666666\r\n"
    "SNMP_SYSLOCATION#0 = rack 4, shelf 2\r\n"
    "MGC_SAVE#0 = m0\r\nMGC_SAVE#1 = m1\r\nMGC_SAVE#2 = m2\r\nMGC_SAVE#3 = m3\r\n"
    "OGC_SAVE#0 = o0\r\nOGC_SAVE#1 = o1\r\nOGC_SAVE#2 = o2\r\nOGC_SAVE#3 = o3\r\n"
    "RX_HDR_COMPRESSION_ENABLE#0 = Enabled\r\nRX_HDR_COMPRESSION_ENABLE#2 = Disabled\r\n"
    "RX_L2_HDR_COMPRESSION_ENABLE#1 = Enabled\r\n"
    "DIFFSSV#0 = 10 20 30\r\nDIFFSSV#11 = 64 128\r\n"
    "TWHS_SAVE_PARAMS#0 = 0950.0000 0512.000 Turbo 7/8 8-PSK   1000.0000 0064.000 Uncoded 1/1 16-QAM   "
    "0000.0000 0000.000 UNDEFINED UNDEFINED UNDEFINED\r\n"
    "TIDAL_GUARDBAND#0 = 25\r\n"
    "LS_SWITCH_DELAY#0 = 30\r\n"
    "TW_DPC_SPEEDUP_EBN0_ID#0 = 2.5\r\n"
    "ETHER_IP_ADDR#0 = 192.168.7.1\r\nETHER_SNET#0 = 24\r\n"
    "TX_HDR_COMPRESSION_ENABLE#0 = Per Route\r\nTRANS_DES_ENABLE#0 = Per Route\r\n"
    "Rt#0 = route1        10.1.0.0/16        10.0.0.9        N/A       toEth\r\n"
    "Rt#1 = sat           10.2.0.0/16        WAN             N/A       toSat\r\n"
    "Rt#2 = mcast         239.1.0.0/16       WAN             L->S/S->L Off\r\n"
    "ROUTE_HDLC_ADDR_SAVE#1 = sat           0x1F\r\n"
    "BW#0 = route1             Y       N            Y     Key3\r\n"
    "QOSCDEFR#0 = ***/*              ***/*              ALL  ***    ***    ***   ***   99999 0 3 Y N\r\n"
    "QoS_SR#0 =   UDP         10.2.0.0         0 65535      65     512     30\r\n"
    "QOSVC#3 =  5              20000     Y\r\n"
    "VLAN#0 =    1 management           management        N/A\r\n"
    "VLAN#1 =   20 users                tagged                   3\r\n"
    "TIDAL_TYPE#0 = GIR\r\n"
    "Remote#4 = station-4          10.9.0.4            0013 (U  C F  )\r\n"
    "TidalPolicies#4 = station-4         256      512\r\n"
    "TOSparm#0 = voice                12     64       100       10\r\n"
    "QOSMODE#0 = Rule-Min/Max Mode\r\n"
    "QOSC#0 = 10.1.0.0/16        ***/*              UDP  0      65535  0      65535  512    64     8 N Y\r\n"
    "QOSC#32 = 10.1.0.0/16       10.2.0.0/24        TCP  1000   2000   80     80     512    64     8 Y N\r\n"
    "SNMP_TRAP_VERSION#0 = SNMPv2\r\n"
    "TWHS_RX_FREQ#0 = 0950.0000\r\nTWHS_RX_DATA_RATE#0 = 0512.000\r\nTWHS_RX_FEC_TYPE#0 = Turbo\r\n"
    "TWHS_RX_CODE_RATE#0 = 7/8\r\nTWHS_RX_MODULATION#0 = 8-PSK\r\n"
    "DUMP_INFO#0 = 1\r\n";

TEST(TuneboardWriting, FullTextWritesCanonicallyAndThenRoundTrips) {
    configuration first(qx71::definition());
    ASSERT_FALSE(read_text(first, full_text).has_value());
    std::string canonical = write_text(first);
    // The input has a carriage return on each line; the writer ends its lines with a newline
    // alone.
    EXPECT_EQ(canonical.find('\r'), std::string::npos);
    // Two input keys, ETHER_IP_ADDR and ETHER_SNET, are joined into one line with address and
    // prefix length.
    EXPECT_NE(canonical.find(laid_out({"ETHER_IP_SNET#0", "192.168.7.1/24"}) + "\n"), std::string::npos);
    // The input gave only 64 and 128; the third column keeps the 100 of the factory row.
    EXPECT_NE(canonical.find(laid_out({"DIFFSSV#11", "64         128        100        "}) + "\n"),
              std::string::npos);
    EXPECT_NE(canonical.find(laid_out({"SNMP_SYSLOCATION#0", "rack 4, shelf 2"}) + "\n"), std::string::npos);
    EXPECT_NE(
        canonical.find(laid_out({"DES_KEYS_SAVE#31", "4444444444444444 5555555555555555 6666666666666666"}) +
                       "\n"),
        std::string::npos);

    configuration second(qx71::definition());
    ASSERT_FALSE(read_text(second, canonical).has_value());
    // Compares the images byte by byte and stops at the first difference, whose offset tells which
    // field the text failed to carry.
    for (std::size_t i = 0; i < first.working().size(); ++i)
        ASSERT_EQ(second.working().u8(i), first.working().u8(i))
            << "the canonical text carries every byte; offset " << i;
    // The first writing may rearrange the input, but from then on the text is stable.
    EXPECT_EQ(write_text(second), canonical);
}

TEST(TuneboardWriting, FactoryCredentialsComeFromTheSettings) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Tarnwick\\KRX\\3.0\\Tuneboard", 0, nullptr, 0,
                              KEY_ALL_ACCESS, nullptr, &key, nullptr),
              0);
    auto set = [&](const char16_t* name, std::u16string value) {
        // The size is in bytes and includes the terminating null, so "chief" is stored as 6 * 2 =
        // 12 bytes. ASSERT leaves only the lambda when it fails, so the test itself goes on.
        ASSERT_EQ(RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                                 static_cast<DWORD>((value.size() + 1) * sizeof(char16_t))),
                  0);
    };
    set(u"AdminUser", u"chief");
    set(u"AdminPassword", u"s3cret");
    set(u"ReadOnlyPassword", u"password_too_long"); // does not fit its field: the default stays
    set(u"FactoryDesKey", u"0102030405060708 1112131415161718 2122232425262728");
    RegCloseKey(key);

    // No user name was set for read-only access, so that one falls back to its default in the same
    // way as the password that does not fit. The three groups of the key become 24 bytes, checked
    // at the first and the last.
    factory_settings settings = load_factory_settings();
    EXPECT_EQ(settings.admin_user, "chief");
    EXPECT_EQ(settings.admin_password, "s3cret");
    EXPECT_EQ(settings.readonly_user, "ykvrerb");
    EXPECT_EQ(settings.readonly_password, "8529");
    EXPECT_EQ(settings.des_key[0], 0x01);
    EXPECT_EQ(settings.des_key[23], 0x28);

    // The settings reach the configuration through its constructor; reading the header-only text
    // then shows them as factory values.
    configuration config(qx71::definition(), settings);
    ASSERT_FALSE(read_text(config, "Param File\n").has_value());
    std::string text = write_text(config);
    EXPECT_NE(text.find(laid_out({"ADMIN_PWD#0", "chief/s3cret"}) + "\n"), std::string::npos);
    EXPECT_NE(text.find(laid_out({"READONLY_PWD#1", "ykvrerb/8529"}) + "\n"), std::string::npos);
    // The last byte of the last slot: slot 31 starts 24 * 31 = 744 bytes into the keys and its
    // last byte is 23 further on.
    EXPECT_EQ(config.working().u8(qx71::at::receive_keys + 24 * 31 + 23), 0x28)
        << "every slot holds the factory key";
    // "_KEY" without the "#" also matches DES_KEYS_SAVE, so this rules out all the key lines at
    // once.
    EXPECT_EQ(text.find("_KEY"), std::string::npos) << "the factory key never leaves without a marker";

    // The registry values are still there and load the same way again. The configuration made next
    // is given no settings and does not pick them up by itself.
    EXPECT_EQ(load_factory_settings().des_key[0], 0x01);
    configuration defaults(qx71::definition());
    defaults.reset();
    EXPECT_EQ(defaults.working().u8(qx71::at::transmit_keys), 0) << "unset, the factory key is all zero";
}

} // namespace
} // namespace tuneboard
