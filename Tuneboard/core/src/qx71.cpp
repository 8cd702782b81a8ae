#include "qx71_rows.h"

#include <tuneboard/number.h>
#include <tuneboard/qx71.h>
#include <tuneboard/text.h>

#include <algorithm>
#include <array>
#include <cstring>

namespace tuneboard::qx71 {

namespace {

constexpr std::string_view names[key_count] = {
    "WAN_TX_FRAMING_MODE",
    "WAN_RX_FRAMING_MODE",
    "MCAST_MGMT_IP_ADDR",
    "EASYCON_MCAST_MODE",
    "HDR_REFRESH_UDP_RTP1",
    "ADMIN_PWD",
    "READWRITE_PWD",
    "READONLY_PWD",
    "TW_MOD_LBAND_CENTER_FREQ",
    "TW_DEMOD_LBAND_CENTER_FREQ",
    "SYS_WORKING_MODE",
    "TIDAL_GROUP_ID",
    "TIDAL_STATS_ACC_WINDOW",
    "TW_MGMT_IP_ADDR",
    "VOICE_SWITCH_DETECTION",
    "VIDEO_SWITCH_DETECTION",
    "ETHER_MAC",
    "ETHER_IP_ADDR",
    "ETHER_SNET",
    "ETHER_SPEED_MODE",
    "TW_UNIT_NAME",
    "TW_BWGROUP_ID",
    "TARNWICK_ROLE",
    "TW_PLDM_ENABLE",
    "PING_REPLY_ENABLE",
    "TELNETD_ENABLE",
    "SNMP_ENABLE",
    "IGMP_ENABLE",
    "GENERIC_DOWNLINK_MCAST",
    "QOS_ENABLE",
    "TRANS_DES_ENABLE",
    "TX_HDR_COMPRESSION_ENABLE",
    "TX_PYLDCOMP_ENABLE",
    "RX_HDR_COMPRESSION_ENABLE",
    "TIDAL_ENABLE",
    "TARNWICK_ENABLE",
    "AUTO_SWITCH_ENABLE",
    "Rt",
    "BW",
    "HDR_REFRESH_UDPO",
    "HDR_REFRESH_ALL_OTHERS",
    "QOSMODE",
    "ROUTE_HDLC_ADDR_SAVE",
    "UPGRADE_SLOT",
    "ACCESS_CLIENT",
    "ACCESS_ENFORCEMENT_ENABLE",
    "ENCRYPT_KEY",
    "DECRYPT_KEY",
    "SMTP_SERVER_IP_ADDRESS",
    "SMTP_DOMAIN",
    "SMTP_DESTNAME",
    "SNMP_READ_COMMUNITY",
    "SNMP_WRITE_COMMUNITY",
    "SNMP_TRAP_COMMUNITY",
    "SNMP_TRAP_DEST",
    "SNMP_TRAP_VERSION",
    "SNMP_TRAP_ENABLE_AUTHEN_TRAP",
    "SNMP_SYSCONTACT",
    "SNMP_SYSNAME",
    "SNMP_SYSLOCATION",
    "HDLC_ADDR_MODE",
    "QOSCDEFR",
    "IGMP_QRYP",
    "IGMP_MXRT",
    "IGMP_MRP",
    "IGMP_QUERIES",
    "IGMP_VERSION2",
    "IGMP_ROUTERALERT_OPT",
    "IGMP_URI",
    "LOGGING FEATURE",
    "LOGGING LEVEL",
    "DUMP_INFO",
    "HDLCADDR_SAVE",
    "TIDAL_CYCLES_PER_MAP",
    "TIDAL_GUARDBAND",
    "TIDAL_PREAMBLE",
    "TIDAL_SLOT",
    "TIDAL_TYPE",
    "TARNWICK_EXPANSION",
    "TIDAL_MIN_SLOT",
    "Remote",
    "LOAD_SWITCH_ENABLE",
    "LS_SLOT_CAPACITY",
    "LS_SWITCH_DELAY",
    "LS_PERCENT_ALLOCATION",
    "RemoveCycles",
    "RetryCycles",
    "TW_DPC_ENABLE_ID",
    "TW_DPC_DEFAULT_POWER_ID",
    "TW_DPC_CAL_DR_ID",
    "TW_DPC_MAX_POWER_ID",
    "TW_DPC_MIN_POWER_ID",
    "TW_DPC_MAX_SDOWN_POWER_ID",
    "TW_DPC_MAX_SUP_POWER_ID",
    "TW_DPC_TARGET_EBN0_ID",
    "TW_DPC_TARGET_RANGE_ID",
    "TW_DPC_SPEEDUP_EBN0_ID",
    "WAN_FRAMING_MODE",
    "PAYLOAD_REFRESH",
    "TELNET_TIMEOUT",
    "LS_STEPUP_THRESHOLD",
    "LS_STEPDOWN_THRESHOLD",
    "LS_EXCESS_CAPACITY",
    "MCAST_KRX_MGMT_IP_ADDR",
    "INTERNAL_TELNET_TIMEOUT",
    "QOSC",
    "TWHS_TIDAL_STATE",
    "TWHS_TX_FREQ",
    "TWHS_TX_DATA_RATE",
    "TWHS_TX_CODE_RATE",
    "TWHS_TX_MODULATION",
    "TWHS_TX_POWER_LEVEL",
    "TWHS_TX_ENABLE",
    "TWHS_RX_FREQ",
    "TWHS_RX_DATA_RATE",
    "TWHS_RX_CODE_RATE",
    "TWHS_RX_MODULATION",
    "DIFFSSV",
    "DHCP_RELAY_IP_ADDR",
    "ETHER_IP_SNET",
    "TW_NETWORK_ID",
    "CARRIER_INHIBIT_TIME",
    "TIDAL_MCAST_IP",
    "TidalPolicies",
    "TWHS_TX_FEC_TYPE",
    "TWHS_RX_FEC_TYPE",
    "TWHS_SAVE_PARAMS",
    "DES_KEYS_SAVE",
    "AUTO_WAN_SCALING_CLIENT",
    "AUTO_WAN_SCALING_ENABLE",
    "AUTO_WAN_SCALING_DATA_RATE_OPTION",
    "TOS_SWITCH_DETECTION",
    "TOSparm",
    "EntryChnlSwitchRates",
    "REDUNDANCY_ACTIVE",
    "DPC_OUT_IP",
    "SNMP_TRAP_DEST_2",
    "BLINDLOAD_MCAST_ADDR",
    "DYNBUF_MAX_QUIET",
    "DYNBUF_MAX_LOAD",
    "DYNBUF_TIME_WINDOW",
    "DYNBUF_MIN_BUFFER",
    "DYNBUF_DEBUG",
    "TIDAL_BFAT_ENABLE",
    "BFAT_LINK_QUALITY",
    "MGC_SAVE",
    "OGC_SAVE",
    "TFS_ENABLE",
    "DYNBUF_LATENCY",
    "DYNBUF_ENABLE",
    "TW_HEARTBEAT_ENABLE",
    "CTS_ENABLE",
    "DPC_IP_ADDR1",
    "DPC_IP_ADDR2",
    "DPC_IP_ADDR3",
    "DPC_IP_ADDR4",
    "TIDAL_TEST_BURST_COUNT",
    "TIDAL_TEST_NUM_TESTS",
    "MDESC_TIDAL_QOS_BURST_ADJUST",
    "PARAM_DB_VERSION",
    "QoS_SR",
    "QOS_SWITCH_DETECTION",
    "BASE_BOOT_IMAGE",
    "ETHER_LINK_STATUS",
    "PARAM_MODEL_NUM",
    "AUTO_SAVE_PARAM",
    "EASYCON_GW_MODE",
    "QOSSARENABLE",
    "TX_L2_HDR_COMPRESSION_ENABLE",
    "RX_L2_HDR_COMPRESSION_ENABLE",
    "VLAN_ENABLE_DISABLE",
    "TIDAL_POWER_HUNT",
    "HITLESS_MOD_DELAY",
    "HITLESS_DEMOD_DELAY",
    "SAT_ID",
    "SOTM_UPDATE_ENABLE",
    "VLAN",
    "MANAGED_SWITCH_MAC_LEARNING",
    "QOSVC",
    "HITLESS_64k_LOCK",
    "HITLESS_128k_LOCK",
    "HITLESS_256k_LOCK",
    "HITLESS_512k_LOCK",
    "TW_UDP_PORT_BASE",
    "TW_NODE_ID",
    "MANAGED_SWITCH_GW_IP",
    "TW_REG_EXTRA",
    "VLAN_BROUTER_MODE",
    "VLAN_BROUTER_NEXT_HOP_MAC",
    "TW_DPC_MARGIN_ID",
    "TW_DPC_MAX_DATA_RATE",
    "TW_DPC_MAX_CODE_RATE",
    "TW_DPC_MAX_MODULATION",
    "TW_DPC_MAX_FEC_TYPE",
    "VLAN_BROUTER_PAYLOAD_COMP",
    "Modem_RMT_ST",
    "TW_MGMT_SECURITY",
    "LS_STEPDOWN_DELAY",
    "TOSglobalMax",
    "SYS_WORKING_STREAMLINE_MODE",
    "SYS_WORKING_HDLCADDR_MODE",
    "PLD_COMP_TEST_START_STOP",
    "PLD_COMP_TEST_PLD_SIZE",
    "PLD_COMP_TEST_PLD_NUM_STREAMS",
    "QOSFORCEPRECEDENCEDIFFSERV",
    "QOSASFMAXDATADIFFSERV",
};

// Option lists.
constexpr option disabled_enabled_options[] = {{"Disabled", 0}, {"Enabled", 1}};
constexpr option no_yes_options[] = {{"No", 0}, {"Yes", 1}};
constexpr option off_on_options[] = {{"OFF", 0}, {"ON", 1}};
constexpr option availability_options[] = {{"Unavailable", 0}, {"Disabled", 1}, {"Enabled", 2}};
constexpr option compression_options[] = {
    {"Unavailable", 0}, {"Per Route", 1}, {"Disabled", 2}, {"Enabled", 3}};
constexpr option role_options[] = {{"Hub", 0}, {"Remote", 1}};
constexpr option trap_version_options[] = {{"SNMPv1", 1}, {"SNMPv2", 2}};
constexpr option igmp_version_options[] = {{"V1", 0}, {"V2", 1}};
constexpr option diffserv_max_options[] = {{"DataRate", 1}, {"Percentage", 2}};
constexpr option easy_connect_options[] = {{"Router Mode", 0}, {"Easy Connect Mode", 1}};
constexpr option upgrade_slot_options[] = {{"Oldest", 1}, {"Image 1", 2}, {"Image 2", 3}};
constexpr option logging_level_options[] = {
    {"Errors Only", 1}, {"Errors and Warnings", 2}, {"All Information", 3}};
constexpr option qos_mode_options[] = {
    {"Rule-Max/Pri Mode", 1}, {"Rule-Min/Max Mode", 2}, {"DiffServ Mode", 3}, {"VLAN Priority/Max Mode", 4}};
constexpr option ether_speed_options[] = {{"Auto", 0},
                                          {"10 MB/sec Half Duplex", 1},
                                          {"10 MB/sec Full Duplex", 2},
                                          {"100 MB/sec Half Duplex", 3},
                                          {"100 MB/sec Full Duplex", 4}};
constexpr option tidal_type_options[] = {
    {"Fixed", 0}, {"Dynamic Slot", 1}, {"Dynamic Cycle", 2}, {"GIR", 3}, {"Entry Channel", 4}};
constexpr option hdlc_mode_options[] = {{"Small Network Mode", 1},
                                        {"Large Network Mode", 2},
                                        {"Point-To-Point Mode", 3},
                                        {"Tarnwick Addressing", 4},
                                        {"Managed Switch Mode", 5}};
constexpr option addressing_options[] = {{"Router - Small Network", 1},
                                         {"Router - Large Network", 2},
                                         {"Router - Point to Point", 3},
                                         {"Router - Tarnwick", 4},
                                         {"Managed Switch", 5}};
constexpr option working_mode_options[] = {{"Managed Switch", 0},
                                           {"Router", 1},
                                           {"Router-Hub", 2},
                                           {"Router-Remote", 3},
                                           {"Router-Point to Point", 4},
                                           {"Tarnwick Router-Hub", 5},
                                           {"Tarnwick Router-Hub Exp", 6},
                                           {"Tarnwick Router-Remote", 7},
                                           {"Tarnwick Router-Remote Exp", 8}};
constexpr option remote_control_options[] = {
    {"Local", 0}, {"Remote-Serial", 1}, {"Remote-Ethernet", 3}, {"0", 4}, {"1", 5}, {"3", 7}};
constexpr option fec_options[] = {{"Uncoded", 0}, {"Viterbi", 1}, {"Vit+RS", 2}, {"TCM+RS", 5}, {"Turbo", 6}};
constexpr option code_rate_options[] = {{"5/16", 1}, {"21/44", 2}, {"1/2", 3},  {"2/3", 4},
                                        {"3/4", 5},  {"7/8", 6},   {"0.95", 7}, {"1/1", 8}};
constexpr option modulation_options[] = {{"BPSK", 1},  {"QPSK", 2},   {"OQPSK", 3},
                                         {"8-PSK", 4}, {"16-QAM", 5}, {"8-QAM", 6}};
constexpr option short_fec_options[] = {{"Uncoded", 0}, {"Turbo", 6}};
constexpr option short_code_rate_options[] = {{"3/4", 5}, {"7/8", 6}, {"0.95", 7}, {"1/1", 8}};
constexpr option short_modulation_options[] = {{"QPSK", 2}, {"8-PSK", 4}, {"16-QAM", 5}};

constexpr option_list disabled_enabled{disabled_enabled_options, 0, ""};
constexpr option_list no_yes{no_yes_options, 0, ""};
constexpr option_list off_on{off_on_options, 0, ""};
constexpr option_list availability{availability_options};
constexpr option_list compression{compression_options, 0, ""};
constexpr option_list role{role_options, 1};
constexpr option_list trap_version{trap_version_options, 0, "UNKNOWN"};
constexpr option_list igmp_version{igmp_version_options, 0, ""};
constexpr option_list diffserv_max{diffserv_max_options};
constexpr option_list easy_connect{easy_connect_options};
constexpr option_list upgrade_slot{upgrade_slot_options};
constexpr option_list logging_level{logging_level_options};
constexpr option_list qos_mode{qos_mode_options};
constexpr option_list ether_speed{ether_speed_options};
constexpr option_list tidal_type{tidal_type_options};
constexpr option_list hdlc_mode{hdlc_mode_options};
constexpr option_list addressing{addressing_options};
constexpr option_list working_mode{working_mode_options};
constexpr option_list remote_control{remote_control_options, 0, ""};
constexpr option_list fec{fec_options};
constexpr option_list code_rate{code_rate_options};
constexpr option_list modulation{modulation_options};
constexpr option_list short_fec{short_fec_options};
constexpr option_list short_code_rate{short_code_rate_options};
constexpr option_list short_modulation{short_modulation_options};

// Setter ranges.
constexpr range r_hdr_rtp{"HDR_REFRESH_UDP_RTP1", 1, 600, shape::within, "1", "600"};
constexpr range r_hdr_udpo{"HDR_REFRESH_UDPO", 1, 600, shape::within, "1", "600"};
constexpr range r_hdr_others{"HDR_REFRESH_ALL_OTHERS", 1, 600, shape::within, "1", "600"};
constexpr range r_payload{"PAYLOAD_REFRESH", 1, 600, shape::within, "1", "600"};
constexpr range r_telnet{"TELNET_TIMEOUT", 1, 60, shape::within, "1", "60"};
constexpr range r_network{"TW_NETWORK_ID", 0, 255, shape::within, "0", "255"};
constexpr range r_carrier{"CARRIER_INHIBIT_TIME", 0, 255, shape::at_most, "0", "255secs"};
constexpr range r_tos_max{"TOSglobalMax", 1, 128, shape::within, "1", "128"};
constexpr range r_latency{"DYNBUF_LATENCY", 200, 5000, shape::within, "0.200secs", "5.000secs"};
constexpr range r_min_buffer{"DYNBUF_MIN_BUFFER", 1000, 10000, shape::within, "1000", "10000"};
constexpr range r_igmp_mrp{"IGMP_MRP", 1, 30, shape::within, "1", "30"};
constexpr range r_igmp_qryp{"IGMP_QRYP", 1, 600, shape::within, "1secs", "600secs"};
constexpr range r_igmp_mxrt{"IGMP_MXRT", 1, 598, shape::within, "1secs", "598secs"};
constexpr range r_igmp_uri{"IGMP_URI", 0, 25, shape::within, "0secs", "25secs"};
constexpr range r_excess{"LS_EXCESS_CAPACITY", 0, 100, shape::within, "0per_cent", "100per_cent"};
constexpr range r_stepdown{"LS_STEPDOWN_THRESHOLD", 0, 100, shape::within, "0per_cent", "100per_cent"};
constexpr range r_stepup{"LS_STEPUP_THRESHOLD", 0, 100, shape::within, "0per_cent", "100per_cent"};
constexpr range r_switch_delay{"LS_SWITCH_DELAY", 0, 50, shape::within, "0 ms", "50 s"};
constexpr range r_stepdown_delay{"LS_STEPDOWN_DELAY", 0, 600, shape::within, "0 ms", "600 s"};
constexpr range r_lock64{"HITLESS_64k_LOCK", -1, 2000, shape::within, "-0.001secs", "2.000secs"};
constexpr range r_cycles{"TIDAL_CYCLES_PER_MAP", 2, 20, shape::within, "2", "20"};
constexpr range r_group{"TIDAL_GROUP_ID", 1, 600, shape::within, "1", "600"};
constexpr range r_stats{"TIDAL_STATS_ACC_WINDOW", 1, 60, shape::within, "1secs", "60secs"};
constexpr range r_guard{"TIDAL_GUARDBAND", 0, 250, shape::within, "0secs", "0.250secs"};
constexpr range r_preamble{"TIDAL_PREAMBLE", 0, 300, shape::within, "0secs", "0.300secs"};
constexpr range r_slot{"TIDAL_SLOT", 3, 1000, shape::within, "0.003secs", "1.000secs"};
constexpr range r_min_slot{"TIDAL_MIN_SLOT", 3, 1000, shape::within, "0.003secs", "1.000secs"};
constexpr range r_remove{"RemoveCycles", 0, 500, shape::within, "0", "500"};
constexpr range r_retry{"RetryCycles", 0, 1000, shape::at_most, "0", "1000"};
constexpr range r_burst{"TIDAL_TEST_BURST_COUNT", 0, 10000, shape::at_most, "0", "10000"};
constexpr range r_tests{"TIDAL_TEST_NUM_TESTS", 0, 14, shape::at_most, "0", "14"};
constexpr range r_burst_adjust{"MDESC_TIDAL_QOS_BURST_ADJUST", 0, 500, shape::at_most, "0", "500"};
constexpr range r_target{"TW_DPC_TARGET_EBN0_ID", 0, 150, shape::at_most, "0", "15.0dB"};
constexpr range r_speedup{"TW_DPC_SPEEDUP_EBN0_ID", 0, 150, shape::at_most, "0", "15.0dB"};
constexpr range r_dpc_rate{
    "TW_DPC_MAX_DATA_RATE", 2400, 9980000, shape::zero_or_within, "2.4Kbps", "9.98Mbps", "0bps"};
constexpr range r_tx_freq{"TWHS_TX_FREQ", 500000, 19500000, shape::zero_or_within, "50MHz", "1.95GHz", "0Hz"};
constexpr range r_rx_freq{"TWHS_RX_FREQ", 500000, 19500000, shape::zero_or_within, "50MHz", "1.95GHz", "0Hz"};
constexpr range r_tx_rate{"TWHS_TX_DATA_RATE", 2400,       9980000, shape::zero_or_within,
                          "2.4Kbps",           "9.98Mbps", "0bps"};
constexpr range r_rx_rate{"TWHS_RX_DATA_RATE", 2400,       9980000, shape::zero_or_within,
                          "2.4Kbps",           "9.98Mbps", "0bps"};
constexpr range r_power{"TWHS_TX_POWER_LEVEL", -400, 0, shape::within, "-40.0dBm", "0dBm"};

constexpr key_spec flag(std::uint16_t offset, std::uint8_t bit, const option_list& list = disabled_enabled) {
    return {.kind = form::option_bits, .offset = offset, .width = 1, .shift = bit, .options = &list};
}
constexpr key_spec choice(std::uint16_t offset, const option_list& list) {
    return {.kind = form::option_byte, .offset = offset, .options = &list};
}
constexpr key_spec code16(std::uint16_t offset, const option_list& list) {
    return {.kind = form::option_u16, .offset = offset, .options = &list};
}
constexpr key_spec of(form kind, std::uint16_t offset, const range* limits = nullptr) {
    return {.kind = kind, .offset = offset, .limits = limits};
}
constexpr key_spec text(std::uint16_t offset, std::uint16_t width) {
    return {.kind = form::text, .offset = offset, .width = width};
}
constexpr key_spec kept(key_spec spec) {
    spec.keep_line = true;
    return spec;
}
constexpr key_spec any_index(key_spec spec) {
    spec.ignores_index = true;
    return spec;
}
constexpr key_spec table(key_spec spec, std::uint16_t count, std::uint16_t stride) {
    spec.count = count;
    spec.stride = stride;
    return spec;
}

constexpr std::uint16_t tx0 = at::home_state;
constexpr std::uint16_t rx0 = at::receive_records;

constexpr std::array<key_spec, key_count> make_specs() {
    std::array<key_spec, key_count> s{}; // every key not named below is read and ignored
    s[MCAST_MGMT_IP_ADDR] = of(form::address, 4346);
    s[EASYCON_MCAST_MODE] = flag(8, 0);
    s[HDR_REFRESH_UDP_RTP1] = of(form::u16, 10, &r_hdr_rtp);
    s[ADMIN_PWD] = any_index({.kind = form::user_password, .offset = 12, .width = 11});
    s[READWRITE_PWD] = any_index({.kind = form::user_password, .offset = 56, .width = 11});
    s[READONLY_PWD] = any_index({.kind = form::user_password, .offset = 34, .width = 11});
    s[SYS_WORKING_MODE] = {.kind = form::special, .options = &easy_connect};
    s[TIDAL_GROUP_ID] = of(form::u16, 4330, &r_group);
    s[TIDAL_STATS_ACC_WINDOW] = of(form::u16, 4332, &r_stats);
    s[TW_MGMT_IP_ADDR] = of(form::address, 0);
    s[VOICE_SWITCH_DETECTION] = flag(4240, 0);
    s[VIDEO_SWITCH_DETECTION] = flag(4240, 1);
    s[ETHER_MAC] = of(form::mac, 86);
    s[ETHER_IP_ADDR] = of(form::address, 94);
    s[ETHER_SNET] = {.kind = form::special, .offset = 98};
    s[ETHER_SPEED_MODE] = choice(99, ether_speed);
    s[TW_UNIT_NAME] = text(100, 24);
    s[TW_BWGROUP_ID] = of(form::u8, 124, &r_network);
    s[TARNWICK_ROLE] = choice(125, role);
    s[PING_REPLY_ENABLE] = flag(126, 1);
    s[TELNETD_ENABLE] = flag(126, 2);
    s[SNMP_ENABLE] = flag(126, 3);
    s[IGMP_ENABLE] = choice(228, availability);
    s[GENERIC_DOWNLINK_MCAST] = flag(126, 4);
    s[QOS_ENABLE] = choice(229, availability);
    s[TRANS_DES_ENABLE] = {
        .kind = form::option_bits, .offset = 127, .width = 2, .shift = 0, .options = &compression};
    s[TX_HDR_COMPRESSION_ENABLE] = {
        .kind = form::option_bits, .offset = 127, .width = 2, .shift = 2, .options = &compression};
    s[TX_PYLDCOMP_ENABLE] = {
        .kind = form::option_bits, .offset = 127, .width = 2, .shift = 4, .options = &compression};
    s[RX_HDR_COMPRESSION_ENABLE] = table(choice(234, availability), 8, 1);
    s[TIDAL_ENABLE] = flag(230, 0);
    s[TARNWICK_ENABLE] = choice(231, availability);
    s[AUTO_SWITCH_ENABLE] = flag(232, 0);
    s[Rt] = table({.kind = form::special}, 280, 0);
    s[BW] = table({.kind = form::special}, 280, 0);
    s[HDR_REFRESH_UDPO] = of(form::u16, 128, &r_hdr_udpo);
    s[HDR_REFRESH_ALL_OTHERS] = of(form::u16, 130, &r_hdr_others);
    s[QOSMODE] = choice(8270, qos_mode);
    s[ROUTE_HDLC_ADDR_SAVE] = table({.kind = form::special}, 280, 0);
    s[UPGRADE_SLOT] = choice(132, upgrade_slot);
    s[ACCESS_CLIENT] = table(of(form::address_bits, 134), 4, 5);
    s[ACCESS_ENFORCEMENT_ENABLE] = flag(126, 5);
    s[ENCRYPT_KEY] = {.kind = form::special, .offset = at::transmit_keys, .count = 32, .stride = 24};
    s[DECRYPT_KEY] = {.kind = form::special, .offset = at::receive_keys, .count = 32, .stride = 24};
    s[DES_KEYS_SAVE] = {.kind = form::special, .offset = at::receive_keys, .count = 32, .stride = 24};
    s[SMTP_SERVER_IP_ADDRESS] = of(form::address, 280);
    s[SMTP_DOMAIN] = text(284, 128);
    s[SMTP_DESTNAME] = text(412, 128);
    s[SNMP_READ_COMMUNITY] = text(600, 20);
    s[SNMP_WRITE_COMMUNITY] = text(620, 20);
    s[SNMP_TRAP_COMMUNITY] = text(640, 20);
    s[SNMP_TRAP_DEST] = of(form::address, 660);
    s[SNMP_TRAP_VERSION] = choice(668, trap_version);
    s[SNMP_TRAP_ENABLE_AUTHEN_TRAP] = flag(669, 0);
    s[SNMP_SYSCONTACT] = text(670, 128);
    s[SNMP_SYSNAME] = text(798, 128);
    s[SNMP_SYSLOCATION] = text(at::system_location, 128);
    s[HDLC_ADDR_MODE] = {.kind = form::special, .options = &hdlc_mode};
    s[QOSCDEFR] = any_index({.kind = form::special});
    s[IGMP_QRYP] = of(form::u16, 4234, &r_igmp_qryp);
    s[IGMP_MXRT] = of(form::u16, 4236, &r_igmp_mxrt);
    s[IGMP_MRP] = of(form::u8, 4232, &r_igmp_mrp);
    s[IGMP_QUERIES] = flag(4233, 0, no_yes);
    s[IGMP_VERSION2] = flag(4233, 1, igmp_version);
    s[IGMP_ROUTERALERT_OPT] = flag(4233, 2, no_yes);
    s[IGMP_URI] = of(form::u16, 4238, &r_igmp_uri);
    s[LOGGING_FEATURE] = flag(156, 0);
    s[LOGGING_LEVEL] = choice(155, logging_level);
    s[TIDAL_CYCLES_PER_MAP] = of(form::u8, 4329, &r_cycles);
    s[TIDAL_GUARDBAND] = of(form::milliseconds, 4334, &r_guard);
    s[TIDAL_PREAMBLE] = of(form::milliseconds, 4336, &r_preamble);
    s[TIDAL_SLOT] = of(form::milliseconds, 4338, &r_slot);
    s[TIDAL_TYPE] = choice(4328, tidal_type);
    s[TARNWICK_EXPANSION] = flag(157, 0, no_yes);
    s[TIDAL_MIN_SLOT] = of(form::milliseconds, 4340, &r_min_slot);
    s[Remote] = table({.kind = form::special}, 100, 0);
    s[LOAD_SWITCH_ENABLE] = flag(4240, 2);
    s[LS_SLOT_CAPACITY] = of(form::percent, 4243, &r_stepup);
    s[LS_SWITCH_DELAY] = of(form::seconds, 4244, &r_switch_delay);
    s[LS_PERCENT_ALLOCATION] = of(form::percent, 4241, &r_excess);
    s[RemoveCycles] = of(form::u16, 4342, &r_remove);
    s[RetryCycles] = of(form::u16, 4344, &r_retry);
    s[TW_DPC_ENABLE_ID] = flag(233, 0);
    s[TW_DPC_MAX_POWER_ID] = text(7968, 128);
    s[TW_DPC_TARGET_EBN0_ID] = of(form::tenths, 8096, &r_target);
    s[TW_DPC_SPEEDUP_EBN0_ID] = of(form::tenths, 8100, &r_speedup);
    s[PAYLOAD_REFRESH] = of(form::u16, 78, &r_payload);
    s[TELNET_TIMEOUT] = of(form::u8, 80, &r_telnet);
    s[LS_STEPUP_THRESHOLD] = of(form::percent, 4243, &r_stepup);
    s[LS_STEPDOWN_THRESHOLD] = of(form::percent, 4242, &r_stepdown);
    s[LS_EXCESS_CAPACITY] = of(form::percent, 4241, &r_excess);
    s[MCAST_KRX_MGMT_IP_ADDR] = of(form::address, 4);
    s[QOSC] = table({.kind = form::special}, 33, 0);
    s[TWHS_TIDAL_STATE] = flag(10822, 0);
    s[TWHS_TX_FREQ] = of(form::mhz, tx0 + 0, &r_tx_freq);
    s[TWHS_TX_DATA_RATE] = of(form::kbps, tx0 + 4, &r_tx_rate);
    s[TWHS_TX_CODE_RATE] = code16(tx0 + 8, code_rate);
    s[TWHS_TX_MODULATION] = code16(tx0 + 10, modulation);
    s[TWHS_TX_POWER_LEVEL] = of(form::power, tx0 + 16, &r_power);
    s[TWHS_TX_ENABLE] = flag(tx0 + 14, 0, off_on);
    s[TWHS_RX_FREQ] = of(form::mhz, rx0 + 0, &r_rx_freq);
    s[TWHS_RX_DATA_RATE] = of(form::kbps, rx0 + 4, &r_rx_rate);
    s[TWHS_RX_CODE_RATE] = code16(rx0 + 8, code_rate);
    s[TWHS_RX_MODULATION] = code16(rx0 + 10, modulation);
    s[DIFFSSV] = {.kind = form::special, .offset = at::diffserv, .count = 12, .stride = 10};
    s[DHCP_RELAY_IP_ADDR] = of(form::address, 158);
    s[ETHER_IP_SNET] = any_index(of(form::address_bits, 94));
    s[TW_NETWORK_ID] = of(form::u8, 124, &r_network);
    s[CARRIER_INHIBIT_TIME] = of(form::u16, 162, &r_carrier);
    s[TIDAL_MCAST_IP] = of(form::address, 4346);
    s[TidalPolicies] = table({.kind = form::special}, 100, 0);
    s[TWHS_TX_FEC_TYPE] = code16(tx0 + 12, fec);
    s[TWHS_RX_FEC_TYPE] = code16(rx0 + 12, fec);
    s[TWHS_SAVE_PARAMS] = any_index({.kind = form::special, .offset = rx0});
    s[TOS_SWITCH_DETECTION] = flag(4240, 3);
    s[TOSparm] = any_index(table({.kind = form::special}, 64, 0));
    s[EntryChnlSwitchRates] = table({.kind = form::special}, 100, 0);
    s[REDUNDANCY_ACTIVE] = flag(126, 6);
    s[DPC_OUT_IP] = of(form::address, 4350);
    s[SNMP_TRAP_DEST_2] = of(form::address, 664);
    s[BLINDLOAD_MCAST_ADDR] = of(form::address, 252);
    s[DYNBUF_MIN_BUFFER] = kept(of(form::u32, 4216, &r_min_buffer));
    s[DYNBUF_DEBUG] = kept(flag(4220, 0, no_yes));
    s[TIDAL_BFAT_ENABLE] = flag(4354, 0);
    s[MGC_SAVE] = table(text(at::modulator_gains, 256), 4, 256);
    s[OGC_SAVE] = table(text(at::demodulator_gains, 256), 4, 256);
    s[TFS_ENABLE] = choice(250, availability);
    s[DYNBUF_LATENCY] = of(form::u16, 4212, &r_latency);
    s[TW_HEARTBEAT_ENABLE] = flag(126, 0);
    s[DPC_IP_ADDR1] = of(form::address, 8104);
    s[DPC_IP_ADDR2] = of(form::address, 8108);
    s[DPC_IP_ADDR3] = of(form::address, 8112);
    s[DPC_IP_ADDR4] = of(form::address, 8116);
    s[TIDAL_TEST_BURST_COUNT] = kept(of(form::u32, 4356, &r_burst));
    s[TIDAL_TEST_NUM_TESTS] = kept(of(form::u32, 4360, &r_tests));
    s[MDESC_TIDAL_QOS_BURST_ADJUST] = kept(of(form::u32, 4364, &r_burst_adjust));
    s[PARAM_DB_VERSION] = any_index(text(3042, 20));
    s[QoS_SR] = table({.kind = form::special}, 33, 0);
    s[QOS_SWITCH_DETECTION] = flag(4240, 4);
    s[ETHER_LINK_STATUS] = any_index(text(3084, 128));
    s[PARAM_MODEL_NUM] = any_index(of(form::model, at::model));
    s[AUTO_SAVE_PARAM] = flag(81, 0, no_yes);
    s[QOSSARENABLE] = flag(261, 0);
    s[TX_L2_HDR_COMPRESSION_ENABLE] = flag(262, 0);
    s[RX_L2_HDR_COMPRESSION_ENABLE] = table(choice(242, disabled_enabled), 8, 1);
    s[VLAN_ENABLE_DISABLE] = flag(263, 0);
    s[TIDAL_POWER_HUNT] = flag(4355, 0);
    s[HITLESS_MOD_DELAY] = of(form::u32, 4304);
    s[HITLESS_DEMOD_DELAY] = of(form::u32, 4308);
    s[SAT_ID] = of(form::u32, 274);
    s[SOTM_UPDATE_ENABLE] = flag(278, 0);
    s[VLAN] = table({.kind = form::special}, 32, 0);
    s[MANAGED_SWITCH_MAC_LEARNING] = flag(279, 0);
    s[QOSVC] = table({.kind = form::special}, 32, 0);
    s[HITLESS_64k_LOCK] = of(form::s32, 4312, &r_lock64);
    s[HITLESS_128k_LOCK] = of(form::s32, 4316);
    s[HITLESS_256k_LOCK] = of(form::s32, 4320);
    s[HITLESS_512k_LOCK] = of(form::s32, 4324);
    s[TW_UDP_PORT_BASE] = of(form::port, 272);
    s[TW_NODE_ID] = of(form::u32, 268);
    s[MANAGED_SWITCH_GW_IP] = of(form::address, 256);
    s[TW_REG_EXTRA] = table(text(14844, 128), 8, 128);
    s[VLAN_BROUTER_MODE] = flag(3218, 0);
    s[VLAN_BROUTER_NEXT_HOP_MAC] = of(form::mac, 3212);
    s[TW_DPC_MARGIN_ID] = text(8120, 128);
    s[TW_DPC_MAX_DATA_RATE] = of(form::kbps, 8248, &r_dpc_rate);
    s[TW_DPC_MAX_CODE_RATE] = code16(8252, code_rate);
    s[TW_DPC_MAX_MODULATION] = code16(8254, modulation);
    s[TW_DPC_MAX_FEC_TYPE] = code16(8256, fec);
    s[VLAN_BROUTER_PAYLOAD_COMP] = flag(3218, 1);
    s[Modem_RMT_ST] = any_index(choice(82, remote_control));
    s[TW_MGMT_SECURITY] = flag(83, 0);
    s[LS_STEPDOWN_DELAY] = of(form::seconds, 4246, &r_stepdown_delay);
    s[TOSglobalMax] = of(form::u16, 264, &r_tos_max);
    s[SYS_WORKING_STREAMLINE_MODE] = choice(at::working_mode, working_mode);
    s[SYS_WORKING_HDLCADDR_MODE] = choice(3220, addressing);
    s[QOSFORCEPRECEDENCEDIFFSERV] = choice(9940, disabled_enabled);
    s[QOSASFMAXDATADIFFSERV] = choice(9941, diffserv_max);
    return s;
}

constexpr std::array<key_spec, key_count> specs = make_specs();

using c = condition;

constexpr write_step program[] = {
    // 1
    {SYS_WORKING_MODE},
    {SYS_WORKING_HDLCADDR_MODE},
    {SYS_WORKING_STREAMLINE_MODE},
    {EASYCON_MCAST_MODE},
    {HDR_REFRESH_UDP_RTP1},
    {HDR_REFRESH_UDPO},
    {HDR_REFRESH_ALL_OTHERS},
    {PAYLOAD_REFRESH},
    {TELNET_TIMEOUT},
    {QOSMODE},
    {DYNBUF_LATENCY},
    {QOSSARENABLE},
    {DHCP_RELAY_IP_ADDR},
    {TARNWICK_ROLE},
    {TARNWICK_EXPANSION},
    {TW_NETWORK_ID},
    {TW_UNIT_NAME},
    {MCAST_KRX_MGMT_IP_ADDR},
    // 2, 3, 4
    {TW_MGMT_IP_ADDR, c::address_set},
    {TW_HEARTBEAT_ENABLE},
    {TW_UDP_PORT_BASE},
    {TW_NODE_ID},
    {TW_REG_EXTRA},
    {REDUNDANCY_ACTIVE, c::full_features},
    // 5
    {UPGRADE_SLOT},
    {BLINDLOAD_MCAST_ADDR},
    {ADMIN_PWD, c::always, 0},
    {READWRITE_PWD, c::always, 2},
    {READONLY_PWD, c::always, 1},
    {ACCESS_CLIENT},
    {ACCESS_ENFORCEMENT_ENABLE},
    {PING_REPLY_ENABLE},
    {TELNETD_ENABLE},
    {SNMP_ENABLE},
    {IGMP_ENABLE},
    {GENERIC_DOWNLINK_MCAST},
    {QOS_ENABLE},
    {TRANS_DES_ENABLE},
    {TX_HDR_COMPRESSION_ENABLE},
    // 6, 7, 8
    {RX_HDR_COMPRESSION_ENABLE, c::below_two_demods},
    {TX_L2_HDR_COMPRESSION_ENABLE},
    {RX_L2_HDR_COMPRESSION_ENABLE, c::below_two_demods},
    // 9
    {TX_PYLDCOMP_ENABLE},
    {PARAM_DB_VERSION},
    {PARAM_MODEL_NUM},
    {TARNWICK_ENABLE},
    {TIDAL_ENABLE},
    {AUTO_SWITCH_ENABLE},
    {TFS_ENABLE},
    // 10: transmit keys, then receive keys
    {ENCRYPT_KEY},
    {DECRYPT_KEY},
    // 11
    {SMTP_SERVER_IP_ADDRESS},
    {SMTP_DOMAIN},
    {SMTP_DESTNAME},
    {SNMP_READ_COMMUNITY},
    {SNMP_WRITE_COMMUNITY},
    {SNMP_TRAP_COMMUNITY},
    {SNMP_TRAP_DEST},
    {SNMP_TRAP_DEST_2},
    {SNMP_TRAP_VERSION},
    {SNMP_TRAP_ENABLE_AUTHEN_TRAP},
    {SNMP_SYSCONTACT},
    {SNMP_SYSNAME},
    {SNMP_SYSLOCATION},
    {ETHER_MAC},
    {ETHER_SPEED_MODE},
    {ETHER_IP_SNET},
    {ETHER_LINK_STATUS},
    {MANAGED_SWITCH_MAC_LEARNING},
    {MANAGED_SWITCH_GW_IP},
    {VLAN_ENABLE_DISABLE},
    {HDLC_ADDR_MODE},
    // 12
    {QOSC},
    {QOSVC},
    {QOSCDEFR},
    {QOSFORCEPRECEDENCEDIFFSERV},
    {QOSASFMAXDATADIFFSERV},
    {DIFFSSV},
    {QoS_SR},
    // 13
    {Rt},
    {ROUTE_HDLC_ADDR_SAVE},
    {BW},
    // 14
    {IGMP_QRYP},
    {IGMP_MXRT},
    {IGMP_MRP},
    {IGMP_QUERIES},
    {IGMP_ROUTERALERT_OPT},
    {IGMP_VERSION2},
    {IGMP_URI},
    {VLAN_BROUTER_MODE},
    {VLAN_BROUTER_PAYLOAD_COMP},
    {VLAN_BROUTER_NEXT_HOP_MAC},
    {TIDAL_TYPE},
    {TIDAL_GROUP_ID},
    {TIDAL_POWER_HUNT},
    {TIDAL_BFAT_ENABLE},
    {TIDAL_MCAST_IP},
    {DPC_OUT_IP},
    {TIDAL_CYCLES_PER_MAP},
    {TIDAL_GUARDBAND},
    {TIDAL_PREAMBLE},
    {TIDAL_SLOT},
    {TIDAL_MIN_SLOT},
    {VOICE_SWITCH_DETECTION},
    {VIDEO_SWITCH_DETECTION},
    {TOS_SWITCH_DETECTION},
    {QOS_SWITCH_DETECTION},
    {LOAD_SWITCH_ENABLE},
    {LS_STEPUP_THRESHOLD},
    {LS_STEPDOWN_THRESHOLD},
    {LS_SWITCH_DELAY},
    {LS_STEPDOWN_DELAY},
    {LS_EXCESS_CAPACITY},
    {CARRIER_INHIBIT_TIME},
    {SAT_ID},
    {SOTM_UPDATE_ENABLE},
    {TW_MGMT_SECURITY},
    {TW_DPC_ENABLE_ID},
    {TW_DPC_TARGET_EBN0_ID},
    {TW_DPC_SPEEDUP_EBN0_ID},
    {DPC_IP_ADDR1},
    {DPC_IP_ADDR2},
    {DPC_IP_ADDR3},
    {DPC_IP_ADDR4},
    // 15
    {TWHS_TIDAL_STATE},
    {TWHS_TX_FREQ, c::full_features},
    {TWHS_TX_DATA_RATE, c::full_features},
    {TWHS_TX_FEC_TYPE, c::full_features},
    {TWHS_TX_CODE_RATE, c::full_features},
    {TWHS_TX_MODULATION, c::full_features},
    {TWHS_TX_POWER_LEVEL, c::full_features},
    {TWHS_TX_ENABLE, c::full_features},
    {TWHS_RX_FREQ},
    {TWHS_RX_DATA_RATE},
    {TWHS_RX_FEC_TYPE},
    {TWHS_RX_CODE_RATE},
    {TWHS_RX_MODULATION},
    {TWHS_SAVE_PARAMS, c::other_model},
    // 16, 17, 18
    {Modem_RMT_ST, c::full_features, 38},
    {MGC_SAVE},
    {OGC_SAVE},
    {LOGGING_FEATURE},
    {LOGGING_LEVEL},
    {AUTO_SAVE_PARAM},
    // 19
    {RX_L2_HDR_COMPRESSION_ENABLE, c::two_or_more_demods, per_demodulator},
    {RX_HDR_COMPRESSION_ENABLE, c::two_or_more_demods, per_demodulator},
    // 20
    {VLAN},
    {Remote},
    {RemoveCycles},
    {RetryCycles},
    {TIDAL_STATS_ACC_WINDOW},
    {TOSparm},
    {TOSglobalMax},
    {HITLESS_MOD_DELAY},
    {HITLESS_DEMOD_DELAY},
    {HITLESS_64k_LOCK},
    {HITLESS_128k_LOCK},
    {HITLESS_256k_LOCK},
    {HITLESS_512k_LOCK},
    {EntryChnlSwitchRates},
    {TidalPolicies},
    // 21, 22
    {TW_DPC_MARGIN_ID, c::full_features},
    {TW_DPC_MAX_DATA_RATE, c::full_features},
    {TW_DPC_MAX_CODE_RATE, c::full_features},
    {TW_DPC_MAX_MODULATION, c::full_features},
    {TW_DPC_MAX_FEC_TYPE, c::full_features},
    {TW_DPC_MAX_POWER_ID},
};

std::uint16_t model_code(const image& img) {
    return img.u16(at::model);
}
std::uint16_t demodulator_count(const image& img) {
    return img.u16(at::model + 4);
}

// A parse failure of an option kind, raised again with the key's name.
template <class F>
auto wrapped(std::uint8_t key, F&& f) {
    try {
        return f();
    } catch (const error& e) {
        throw text_error("in data field for key " + std::string(names[key]) + ".", e);
    }
}

bool is_space(char ch) noexcept {
    return ch == ' ' || ch == '\t' || ch == '\n' || ch == '\v' || ch == '\f' || ch == '\r';
}

// Blank-separated words, each at most `width` characters (a longer run continues as the next word), at most
// `limit` of them.
std::vector<std::string_view> words(std::string_view text, std::size_t width, std::size_t limit) {
    std::vector<std::string_view> out;
    std::size_t pos = 0;
    while (out.size() < limit) {
        while (pos < text.size() && is_space(text[pos]))
            ++pos;
        if (pos >= text.size())
            break;
        std::size_t start = pos;
        while (pos < text.size() && !is_space(text[pos]) && pos - start < width)
            ++pos;
        out.push_back(text.substr(start, pos - start));
    }
    return out;
}

std::uint32_t word_number(std::string_view word) {
    std::string copy(word);
    const char* p = copy.c_str();
    return read_unsigned(p, UINT32_MAX);
}

void read_des_key(const layout& l, configuration& config, std::uint8_t key, std::int32_t element,
                  std::string_view value) {
    image& img = config.working();
    auto bytes = read_hex_key(value);
    bool transmit = key == ENCRYPT_KEY;
    auto slot = static_cast<std::size_t>(element);
    std::size_t offset = (transmit ? l.transmit_keys : l.receive_keys) + 24 * slot;
    std::copy(bytes.begin(), bytes.end(), img.bytes(offset, 24).begin());
    img.set_u8((transmit ? l.transmit_key_markers : l.receive_key_markers) + slot, key);
}

void read_diffserv(const layout& l, configuration& config, std::int32_t element, std::string_view value) {
    auto columns = words(value, 11, l.diffserv_percentage ? 3 : 2);
    if (columns.size() < 2)
        throw generic_error("Rule parse error.");
    std::uint32_t minimum = word_number(columns[0]);
    std::uint32_t maximum = word_number(columns[1]);
    std::uint32_t percentage = columns.size() == 3 ? word_number(columns[2]) : 100;
    if (columns.size() == 3 && percentage > 100)
        throw generic_error("The Percantage Bandwidth must be less than or equal to 100per_cent.");
    if (minimum > 99999)
        throw generic_error("The Minimum Bandwidth must be less than or equal to 99.999Mbps.");
    if (maximum > 99999)
        throw generic_error("The Maximum Bandwidth must be less than or equal to 99.999Mbps.");
    image& img = config.working();
    std::size_t offset = l.diffserv + l.diffserv_record * static_cast<std::size_t>(element);
    img.set_u32(offset, minimum);
    img.set_u32(offset + 4, maximum);
    if (l.diffserv_percentage)
        img.set_u8(offset + 8, static_cast<std::uint8_t>(percentage));
}

void read_home_state(const layout& l, configuration& config, std::string_view value) {
    image& img = config.working();
    auto list = words(value, 256, 35);
    std::size_t groups = std::min(l.home_state_records, list.size() / 5);
    if (l.receive_count != 0)
        img.set_u16(l.receive_count, static_cast<std::uint16_t>(groups));
    for (std::size_t group = 0; group < groups; ++group) {
        std::size_t record = l.receive_records + l.receive_record_size * group;
        auto number = [&](std::size_t i, const decimal& scale) {
            std::string copy(list[group * 5 + i]);
            const char* p = copy.c_str();
            decimal d = read_decimal(p);
            return to_unsigned(with_editor_errors([&] { return d * scale; }), UINT32_MAX);
        };
        std::uint32_t frequency = number(0, decimal(10000));
        check_range(r_rx_freq, frequency);
        img.set_u32(record, frequency);
        if (frequency == 0)
            continue;
        std::uint32_t rate = number(1, decimal(1000));
        check_range(r_rx_rate, rate);
        img.set_u32(record + 4, rate);
        img.set_u16(record + l.fec_field,
                    static_cast<std::uint16_t>(read_option(*l.fec, list[group * 5 + 2])));
        img.set_u16(record + l.code_rate_field,
                    static_cast<std::uint16_t>(read_option(*l.code_rate, list[group * 5 + 3])));
        img.set_u16(record + l.modulation_field,
                    static_cast<std::uint16_t>(read_option(*l.modulation, list[group * 5 + 4])));
    }
}

} // namespace

bool apply_in(const layout& l, configuration& config, std::uint8_t key, std::int32_t element,
              std::string_view value) {
    image& img = config.working();
    switch (key) {
    case SYS_WORKING_MODE:
        if (wrapped(key, [&] { return read_option(easy_connect, value); }) == 1)
            img.set_u8(at::legacy_working_mode, 5);
        return true;
    case HDLC_ADDR_MODE: {
        std::int32_t mode = wrapped(key, [&] { return read_option(hdlc_mode, value); });
        if (mode == 1 || mode == 2)
            img.set_u8(at::legacy_working_mode, static_cast<std::uint8_t>(mode));
        return true;
    }
    case TARNWICK_ENABLE:
        store_value(config, key, element, value);
        if (img.u8(231) == 2)
            img.set_u8(at::legacy_working_mode, 4);
        return true;
    case Modem_RMT_ST:
        return value.empty();
    case ETHER_SNET: {
        std::string copy(value);
        const char* p = copy.c_str();
        std::uint32_t bits = read_unsigned(p, 255);
        check_subnet_bits(bits);
        img.set_u8(98, static_cast<std::uint8_t>(bits));
        return true;
    }
    case ENCRYPT_KEY:
    case DECRYPT_KEY:
    case DES_KEYS_SAVE:
        read_des_key(l, config, key, element, value);
        return true;
    case DIFFSSV:
        read_diffserv(l, config, element, value);
        return true;
    case TWHS_SAVE_PARAMS:
        read_home_state(l, config, value);
        return true;
    case Rt:
        rows::read_route(l, img, element, value);
        return true;
    case ROUTE_HDLC_ADDR_SAVE:
        rows::read_route_hdlc(l, img, element, value);
        return true;
    case BW:
        rows::read_route_compression(l, img, element, value);
        return true;
    case QOSC:
        rows::read_qos_rule(img, l.qos_area + 40 + 38 * static_cast<std::size_t>(element), value);
        return true;
    case QOSCDEFR:
        rows::read_qos_rule(img, l.qos_area + 2, value);
        return true;
    case QoS_SR:
        rows::read_qos_switch(l, img, element, value);
        return true;
    case QOSVC:
        rows::read_qos_vlan(l, img, element, value);
        return true;
    case VLAN:
        rows::read_vlan(l, img, element, value);
        return true;
    case Remote:
        rows::read_remote(l, img, element, value);
        return true;
    case TidalPolicies:
        rows::read_policies(l, img, element, value);
        return true;
    case EntryChnlSwitchRates:
        rows::read_entry_rates(l, img, element, value);
        return true;
    case TOSparm:
        rows::read_tos(l, img, value);
        return true;
    default:
        return false;
    }
}

namespace {

bool apply(configuration& config, std::uint8_t key, std::int32_t element, std::string_view value) {
    return apply_in(own_layout(), config, key, element, value);
}

std::string head(std::uint8_t key, std::int32_t element) {
    return line_prefix(names[key], element);
}

std::string home_state_row(const layout& l, const image& img, std::size_t record) {
    std::uint32_t frequency = img.u32(record);
    if (frequency == 0)
        return "0000.0000 0000.000 UNDEFINED UNDEFINED UNDEFINED";
    return write_mhz(frequency) + " " + write_kbps(img.u32(record + 4)) + " " +
           write_option(*l.fec, img.u16(record + l.fec_field)) + " " +
           write_option(*l.code_rate, img.u16(record + l.code_rate_field)) + " " +
           write_option(*l.modulation, img.u16(record + l.modulation_field));
}

const char* hdlc_name(std::uint8_t legacy) {
    switch (legacy) {
    case 2:
        return "Large Network Mode";
    case 3:
        return "Point-To-Point Mode";
    case 4:
        return "Tarnwick Addressing";
    case 5:
        return "Managed Switch Mode";
    default:
        return "Small Network Mode";
    }
}

std::string access_client(const image& img, std::size_t offset) {
    ipv4 a = img.address(offset);
    if (a == ipv4{})
        return "NOT-DEFINED/NA";
    std::string out;
    for (std::size_t i = 0; i < 4; ++i) {
        if (i)
            out += '.';
        out += pad_number(a[i], 3, true);
    }
    return out + "/" + std::to_string(img.u8(offset + 4));
}

bool write(const configuration& config, const write_step& step, std::vector<std::string>& lines) {
    const image& img = config.working();
    std::uint8_t mode = img.u8(at::working_mode);
    bool tarnwick = mode >= 5 && mode <= 8;
    switch (step.key) {
    case SYS_WORKING_MODE:
        lines.push_back(head(step.key, 0) + (mode == 0 ? "Easy Connect Mode" : "Router Mode"));
        return true;
    case TARNWICK_ENABLE:
        lines.push_back(head(step.key, 0) + (img.u8(231) == 0 ? "Unavailable"
                                             : tarnwick       ? "Enabled"
                                                              : "Disabled"));
        return true;
    case HDLC_ADDR_MODE:
        lines.push_back(head(step.key, 0) + (mode == 0 || tarnwick
                                                 ? "Point-To-Point Mode"
                                                 : hdlc_name(img.u8(at::legacy_working_mode))));
        return true;
    case TW_REG_EXTRA:
        for (std::int32_t k = 0; k < 8; ++k)
            if (!img.text(14844 + 128 * static_cast<std::size_t>(k), 128).empty())
                lines.push_back(head(step.key, k) + value_text(config, step.key, k));
        return true;
    default:
        return write_in(own_layout(), config, step, lines);
    }
}

} // namespace

bool write_in(const layout& l, const configuration& config, const write_step& step,
              std::vector<std::string>& lines) {
    const image& img = config.working();
    std::size_t demods = demodulator_count(img);
    switch (step.key) {
    case ACCESS_CLIENT:
        for (std::int32_t k = 0; k < 4; ++k)
            lines.push_back(head(step.key, k) + access_client(img, 134 + 5 * static_cast<std::size_t>(k)));
        return true;
    case ENCRYPT_KEY:
    case DECRYPT_KEY: {
        bool transmit = step.key == ENCRYPT_KEY;
        for (std::size_t k = 0; k < 32; ++k) {
            std::uint8_t marker = img.u8((transmit ? l.transmit_key_markers : l.receive_key_markers) + k);
            bool known = transmit ? marker == ENCRYPT_KEY : marker == DECRYPT_KEY || marker == DES_KEYS_SAVE;
            if (!known)
                continue;
            lines.push_back(
                head(marker, static_cast<std::int32_t>(k)) +
                write_hex_key(img.bytes((transmit ? l.transmit_keys : l.receive_keys) + 24 * k, 24)));
        }
        return true;
    }
    case DIFFSSV:
        for (std::size_t k = 0; k < 12; ++k) {
            std::size_t offset = l.diffserv + l.diffserv_record * k;
            std::string value = pad_right(std::to_string(img.u32(offset)), 10) + " ";
            if (l.diffserv_percentage)
                value += pad_right(std::to_string(img.u32(offset + 4)), 10) + " " +
                         pad_right(std::to_string(img.u8(offset + 8)), 11);
            else
                value += pad_right(std::to_string(img.u32(offset + 4)), 11);
            lines.push_back(head(step.key, static_cast<std::int32_t>(k)) + value);
        }
        return true;
    case TWHS_SAVE_PARAMS: {
        std::string value;
        for (std::size_t k = 0; k < std::min(demods, l.home_state_records); ++k) {
            if (k)
                value += "   ";
            value += home_state_row(l, img, l.receive_records + l.receive_record_size * k);
        }
        lines.push_back(head(step.key, 0) + value);
        return true;
    }
    case MGC_SAVE:
    case OGC_SAVE: {
        std::int32_t count = demods >= 2 ? 4 : 1;
        for (std::int32_t k = 0; k < count; ++k)
            lines.push_back(head(step.key, k) + value_text(config, step.key, k));
        return true;
    }
    case TIDAL_GUARDBAND:
    case TIDAL_PREAMBLE:
    case TIDAL_SLOT:
    case TIDAL_MIN_SLOT:
        lines.push_back(head(step.key, 0) +
                        write_ms_bytes(img.u16(config.definition().specs[step.key].offset),
                                       img.u32(l.receive_records + 4)));
        return true;
    case Rt:
        rows::write_routes(l, img, head, lines);
        return true;
    case ROUTE_HDLC_ADDR_SAVE:
        return true; // written with the routes
    case BW:
        rows::write_route_compression(l, img, head, lines);
        return true;
    case QOSC:
        rows::write_qos_rules(l, img, head, lines);
        return true;
    case QOSVC:
        rows::write_qos_vlans(l, img, head, lines);
        return true;
    case QOSCDEFR:
        rows::write_qos_default(l, img, head, lines);
        return true;
    case QoS_SR:
        rows::write_qos_switches(l, img, head, lines);
        return true;
    case VLAN:
        rows::write_vlans(l, img, head, lines);
        return true;
    case Remote:
        rows::write_remotes(l, img, head, lines);
        return true;
    case TOSparm:
        rows::write_tos(l, img, head, lines);
        return true;
    case EntryChnlSwitchRates:
        rows::write_entry_rates(l, img, head, lines);
        return true;
    case TidalPolicies:
        rows::write_policies(l, img, head, lines);
        return true;
    default:
        break;
    }
    if (step.element == per_demodulator) {
        std::int32_t n = static_cast<std::int32_t>(std::min(demods, per_demodulator_elements));
        for (std::int32_t k = 0; k < n; ++k)
            lines.push_back(head(step.key, k) + value_text(config, step.key, k));
        return true;
    }
    return false;
}

namespace {

void set_user(image& img, std::size_t offset, const std::string& name, const std::string& password) {
    img.set_text(offset, 11, name);
    img.set_text(offset + 11, 11, password);
}

const build the_build{
    names, specs, image_size, program, reset, apply, write, model_code, demodulator_count,
};

const char* route_next_hop(const image& img) {
    std::uint8_t mode = img.u8(at::working_mode);
    if (mode >= 5 && mode <= 8)
        return "WAN";
    return mode == 0 ? "POINT-TO-POINT" : nullptr;
}

const layout the_layout{
    .routes = 15868,
    .qos_area = 8270,
    .diffserv = at::diffserv,
    .diffserv_record = 10,
    .diffserv_percentage = true,
    .qos_vlan_rules = at::qos_vlan_rules,
    .vlans = 12540,
    .remotes = 4368,
    .remote_letters = 8,
    .tos_table = 13308,
    .tidal_type = 4328,
    .transmit_key_markers = at::transmit_key_markers,
    .receive_key_markers = at::receive_key_markers,
    .transmit_keys = at::transmit_keys,
    .receive_keys = at::receive_keys,
    .receive_records = at::receive_records,
    .receive_record_size = 20,
    .home_state_records = home_state_records,
    .fec_field = 18,
    .code_rate_field = 14,
    .modulation_field = 16,
    .fec = &short_fec,
    .code_rate = &short_code_rate,
    .modulation = &short_modulation,
    .receive_count = 0,
    .route_next_hop = route_next_hop,
};

} // namespace

const build& definition() {
    return the_build;
}

const layout& own_layout() {
    return the_layout;
}

bool full_features(const image& img) {
    std::uint16_t code = model_code(img);
    return code == 52 || code == 53;
}

bool tarnwick_mode(const image& img) {
    std::uint8_t mode = img.u8(at::working_mode);
    return mode >= 5 && mode <= 8;
}

bool expansion_mode(const image& img) {
    std::uint8_t mode = img.u8(at::working_mode);
    return mode == 6 || mode == 8;
}

void reset(image& img, const factory_settings& settings) {
    img.fill(0, 8, 0);
    img.set_flag(8, 0, false);
    img.set_u16(10, 50);
    set_user(img, 12, settings.admin_user, settings.admin_password);
    set_user(img, 34, settings.readonly_user, settings.readonly_password);
    set_user(img, 56, settings.readwrite_user, settings.readwrite_password);
    img.set_u16(78, 50);
    img.set_u8(80, 5);
    img.set_flag(81, 0, false);
    img.set_u8(82, 0);
    img.set_flag(83, 0, false);
    img.fill(86, 6, 0);
    img.fill(94, 5, 0);
    img.set_u8(99, 0);
    img.set_text(100, 24, "tekkgro");
    img.set_u8(124, 1);
    img.set_u8(125, 1);
    for (unsigned bit : {0u, 3u, 4u, 5u, 6u})
        img.set_flag(126, bit, false);
    img.set_flag(126, 1, true);
    img.set_flag(126, 2, true);
    img.set_bits(127, 0, 6, 0);
    img.set_u16(128, 50);
    img.set_u16(130, 50);
    img.set_u8(132, 1);
    img.fill(134, 20, 0);
    img.set_u8(at::legacy_working_mode, 5);
    img.set_u8(155, 3);
    img.set_flag(156, 0, true);
    img.set_flag(157, 0, false);
    img.fill(158, 4, 0);
    img.set_u16(162, 0);
    img.fill(164, 64, 0);
    img.set_u8(228, 0);
    img.set_u8(229, 0);
    img.set_flag(230, 0, false);
    img.set_u8(231, 0);
    img.set_flag(232, 0, false);
    img.set_flag(233, 0, false);
    img.fill(234, 16, 0);
    img.set_u8(250, 0);
    img.fill(252, 8, 0);
    img.set_u8(260, 1);
    img.set_flag(261, 0, false);
    img.set_flag(262, 0, false);
    img.set_flag(263, 0, false);
    img.set_u16(264, 1);
    img.set_u32(268, 0);
    img.set_u16(272, 49152);
    img.set_u32(274, 0);
    img.set_flag(278, 0, false);
    img.set_flag(279, 0, false);
    img.fill(280, 260, 0);
    img.fill(600, 454, 0);
    img.fill(at::modulator_gains, 8 * 256, 0);
    img.fill(3042, 20, 0);
    img.fill(at::model, 22, 0);
    img.fill(3084, 128, 0);
    img.fill(3212, 6, 0);
    img.set_bits(3218, 0, 2, 0);
    img.set_u8(at::working_mode, 0);
    img.set_u8(3220, 5);
    img.set_u16(4212, 2000);
    img.set_u32(4216, 2000);
    img.set_flag(4220, 0, false);
    img.set_u8(4232, 5);
    img.set_bits(4233, 0, 3, 0);
    img.set_u16(4234, 30);
    img.set_u16(4236, 28);
    img.set_u16(4238, 25);
    img.set_bits(4240, 0, 5, 0);
    img.set_u8(4241, 85);
    img.set_u8(4242, 20);
    img.set_u8(4243, 75);
    img.set_u16(4244, 15);
    img.set_u16(4246, 20);
    img.fill(4304, 8, 0);
    img.fill(4312, 16, 0xFF);
    img.set_u8(4328, 0);
    img.set_u8(4329, 5);
    img.set_u16(4330, 1);
    img.set_u16(4332, 10);
    img.set_u16(4334, 50);
    img.set_u16(4336, 300);
    img.set_u16(4338, 150);
    img.set_u16(4340, 50);
    img.fill(4342, 4, 0);
    img.fill(4346, 8, 0);
    img.set_flag(4354, 0, false);
    img.set_flag(4355, 0, false);
    img.fill(4356, 12, 0);
    img.fill(4368, 100 * 36, 0);
    img.set_text(7968, 128, "INVALID");
    img.set_u32(8096, 100);
    img.set_u32(8100, 50);
    img.fill(8104, 16, 0);
    img.set_text(8120, 128, "INVALID");
    img.set_u32(8248, 0);
    img.fill(8252, 6, 0);
    img.fill(8258, 12, 0);
    img.set_u8(8270, 1);
    img.fill(8272, 38, 0);
    img.fill(8310, 33 * 38, 0);
    for (std::size_t k = 0; k < 12; ++k) {
        img.set_u32(at::diffserv + 10 * k, 0);
        img.set_u32(at::diffserv + 10 * k + 4, 99999);
        img.set_u8(at::diffserv + 10 * k + 8, 100);
    }
    img.fill(at::qos_vlan_rules, 32 * 8, 0);
    for (std::size_t k = 0; k < 32; ++k)
        img.set_u32(at::qos_vlan_rules + 8 * k + 4, 99999);
    img.set_u8(9940, 0);
    img.set_u8(9941, 1);
    img.fill(at::home_state, 160, 0);
    img.set_flag(10822, 0, true);
    img.fill(at::transmit_key_markers, 64, 0);
    for (std::size_t k = 0; k < 64; ++k)
        std::copy(settings.des_key.begin(), settings.des_key.end(),
                  img.bytes(at::transmit_keys + 24 * k, 24).begin());
    img.fill(12540, 32 * 24, 0);
    img.fill(13308, 64 * 24, 0);
    img.fill(14844, 8 * 128, 0);
    img.fill(15868, 280 * 28, 0);
}

} // namespace tuneboard::qx71
