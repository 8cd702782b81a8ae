#include <tuneboard/error.h>
#include <tuneboard/number.h>
#include <tuneboard/rt3180a.h>
#include <tuneboard/text.h>

#include <algorithm>
#include <array>
#include <cstdio>

namespace tuneboard::rt3180a {

namespace {

using address4 = tuneboard::ipv4;
using enum type;

constexpr key_info catalogue[key_count] = {
    {"ACCESS_ENFORCEMENT_ENABLE", text100, 100, 1, 0, true},
    {"ADMIN_PWD", none, 0, 1, 0, false},
    {"ARP", arp_record, 17500, 150, 10, true},
    {"AUTO_SAVE_PARAM", text100, 300, 1, 0, true},
    {"AUTO_SWITCH_ENABLE", text100, 400, 1, 0, true},
    {"BLINDLOAD_MCAST_ADDR", text100, 500, 1, 0, true},
    {"DEBUG_LEVEL", uint32, 7360, 1, 0, false},
    {"DPC_ENABLE", flag, 6500, 1, 0, true},
    {"DPC_MAX_POWER", int32, 6504, 1, 0, true},
    {"DPC_MIN_POWER", none, 0, 1, 0, false},
    {"DPC_SPEEDUP_RANGE", int32, 6508, 1, 0, true},
    {"DPC_TARGET_EBNO", int32, 6512, 1, 0, true},
    {"DPC_TARGET_IP", ipv4, 6516, 1, 0, true},
    {"DPC_TARGET_RANGE", none, 0, 1, 0, false},
    {"ETHER_IP_SNET", ipv4_prefix, 7400, 1, 0, true},
    {"ETHER_SPEED_MODE", text100, 600, 4, 100, true},
    {"HDLC_ADDR", text100, 1000, 4, 100, true},
    {"LOAD_SWITCH_ENABLE", flag, 4400, 1, 0, true},
    {"LS_EXCESS_CAPACITY", int32, 4414, 1, 0, true},
    {"LS_STEPDOWN_THESHOLD", int32, 4406, 1, 0, true},
    {"LS_STEPUP_THESHOLD", int32, 4402, 1, 0, true},
    {"LS_SWITCH_DELAY", int32, 4410, 1, 0, true},
    {"MCAST_KRX_MGMT_IP_ADDR", ipv4, 108, 1, 0, true},
    {"MGC", text200, 7000, 1, 0, true},
    {"NTP_ENABLE", enabled_flag, 7200, 1, 0, true},
    {"NTP_PRIMARY_SERV", ipv4, 7204, 1, 0, true},
    {"NTP_SECONDARY_SERV", text100, 1400, 1, 0, true},
    {"PARAM_DB_VERSION", text24, 7300, 1, 0, true},
    {"PARAM_MODEL_NUM", model_record, 7324, 1, 0, true},
    {"PHB", qos_class_record, 19300, 6, 300, true},
    {"PING_REPLY_ENABLE", text100, 1500, 1, 0, true},
    {"QOS_FEATURE", enabled_flag, 21100, 1, 0, true},
    {"REMOTE", remote_record, 400, 100, 40, true},
    {"REMOVED_RETRY_CYCLES", int32, 306, 1, 0, true},
    {"REMOVE_CYCLES", int32, 302, 1, 0, true},
    {"REMOVE_RETRY_FEATURE", flag, 300, 1, 0, true},
    {"Rt", route_record, 7500, 250, 40, true},
    {"SNMP_ENABLE", text100, 2200, 1, 0, true},
    {"SNMP_READ_COMMUNITY", text100, 1600, 1, 0, true},
    {"SNMP_TRAP_COMMUNITY", text100, 1700, 1, 0, true},
    {"SNMP_TRAP_DEST", text100, 1800, 1, 0, true},
    {"SNMP_TRAP_DEST_2", text100, 1900, 1, 0, true},
    {"SNMP_TRAP_VERSION", text100, 2000, 1, 0, true},
    {"SNMP_WRITE_COMMUNITY", text100, 2100, 1, 0, true},
    {"TIDAL_CYCLES_PER_MAP", int32, 216, 1, 0, true},
    {"TIDAL_GROUP_ID", int32, 204, 1, 0, true},
    {"TIDAL_GUARDBAND", int32, 224, 1, 0, true},
    {"TIDAL_INIT_LATENCY", none, 0, 1, 0, false},
    {"TIDAL_MAX_SLOT", int32, 240, 1, 0, true},
    {"TIDAL_MCAST_IP", ipv4, 208, 1, 0, true},
    {"TIDAL_MIN_SLOT", int32, 236, 1, 0, true},
    {"TIDAL_OUTBOUND_IP", ipv4, 212, 1, 0, true},
    {"TIDAL_PREAMBLE", int32, 228, 1, 0, true},
    {"TIDAL_SLOT", int32, 232, 1, 0, true},
    {"TIDAL_STATS_ACC_WINDOW", int32, 244, 1, 0, true},
    {"TIDAL_TYPE", tidal_type, 200, 1, 0, true},
    {"SYS_WORKING_MODE", working_mode, 100, 1, 0, true},
    {"TELNETD_ENABLE", text100, 2500, 1, 0, true},
    {"TELNET_TIMEOUT", text100, 2600, 1, 0, true},
    {"TIME_ZONE", time_zone, 7208, 1, 0, true},
    {"TOS_SWITCH_ENABLE", flag, 4500, 1, 0, true},
    {"TOS_TABLE", tos_rule_record, 4600, 40, 40, true},
    {"UPGRADE_SLOT", none, 0, 1, 0, false},
    {"TFS_ENABLE", text100, 2700, 1, 0, true},
    {"TWHS_ENABLE", flag, 6600, 1, 0, true},
    {"TWHS_RX_CODE_RATE", int32, 6912, 1, 0, true},
    {"TWHS_RX_DATA_RATE", int32, 6904, 1, 0, true},
    {"TWHS_RX_FEC_TYPE", int32, 6908, 1, 0, true},
    {"TWHS_RX_FREQ", int32, 6900, 1, 0, true},
    {"TWHS_RX_MODULATION", int32, 6916, 1, 0, true},
    {"TWHS_TIDAL_STATE", none, 0, 1, 0, false},
    {"TWHS_TX_CODE_RATE", int32, 6712, 1, 0, true},
    {"TWHS_TX_DATA_RATE", int32, 6704, 1, 0, true},
    {"TWHS_TX_ENABLE", int32, 6724, 1, 0, true},
    {"TWHS_TX_FEC_TYPE", int32, 6708, 1, 0, true},
    {"TWHS_TX_FREQ", int32, 6700, 1, 0, true},
    {"TWHS_TX_MODULATION", int32, 6716, 1, 0, true},
    {"TWHS_TX_POWER_LEVEL", int32, 6720, 1, 0, true},
    {"TW_NETWORK_ID", uint8, 104, 1, 0, true},
    {"TW_UNIT_NAME", text24, 112, 1, 0, true},
    {"WEB_ENABLE", text100, 2800, 1, 0, true},
    {"TIDAL_TEST_ID", none, 0, 1, 0, false},
    {"CS", qos_class_record, 19000, 1, 0, true},
    {"ME_STAGING_TIME", none, 0, 1, 0, false},
    {"MANAGEMENT_IP_SNET", ipv4_prefix, 7406, 1, 0, true},
    {"IP_ADDRESS_MODE", address_mode, 7412, 1, 0, true},
    {"MANAGEMENT_SECURITY_FEATURE", enabled_flag, 7414, 1, 0, true},
    {"TIDAL_ENABLE", flag, 256, 1, 0, true},
    {"EVENT_LOG_ENABLE", enabled_flag, 7364, 1, 0, true},
    {"EVENT_LOG_LEVEL", severity, 7368, 1, 0, true},
    {"Encrypt_SeedKey", none, 0, 1, 0, false},
    {"ENCRYPT_PASSPHRASE", none, 0, 1, 0, false},
    {"Encrypt_Enable", none, 0, 1, 0, false},
    {"Encrypt_FrameLength", none, 0, 1, 0, false},
    {"MGMT_PORT_BASE", uint16, 7416, 1, 0, true},
    {"TW_REG_EXTRA", text200_area, 2900, 8, 200, true},
    {"SWITCH_TRIGGER_MCAST_IP", ipv4, 4418, 1, 0, false},
    {"SNMP_SYSCONTACT", text100, 2300, 1, 0, true},
    {"SNMP_SYSLOCATION", text100, 2400, 1, 0, true},
    {"FLOW_CONTROL", flag, 7418, 1, 0, true},
    {"PROXY_ARP", flag, 7419, 1, 0, true},
    {"OSPF_ENABLE", flag, 21400, 1, 0, true},
    {"OSPF_NETWORK", ipv4, 21404, 1, 0, true},
    {"OSPF_NETMASK", netmask, 21408, 1, 0, true},
    {"OSPF_AREA", uint32, 21410, 1, 0, true},
    {"OSPF_COST", uint16, 21402, 1, 0, true},
    {"OSPF_RETRANSMIT_INTERVAL", uint32, 21414, 1, 0, true},
    {"OSPF_TRANSMIT_DELAY", uint32, 21418, 1, 0, true},
    {"OSPF_PRIORITY", uint8, 21401, 1, 0, true},
    {"OSPF_HELLO_INTERVAL", uint32, 21422, 1, 0, true},
    {"OSPF_DEAD_INTERVAL", uint32, 21426, 1, 0, true},
    {"OSPF_AUTHENTICATION_KEY", text24, 21430, 1, 0, true},
    {"OSPF_MESSAGE_DIGEST_KEY", text24, 21454, 1, 0, true},
    {"DPC_MARGIN", int32, 6520, 1, 0, true},
    {"DPC_MAX_DATARATE", int32, 6524, 1, 0, true},
    {"DPC_MAX_CODE_RATE", uint32, 6528, 1, 0, true},
    {"DPC_MAX_MODULATION", uint32, 6532, 1, 0, true},
    {"DPC_MAX_FEC_TYPE", none, 0, 1, 0, false},
    {"WAN2WAN_INTERNAL_MCAST_IP", ipv4, 4418, 1, 0, true},
    {"NP_BOOT_FROM", text24, 7372, 1, 0, true},
    {"IGMP_ENABLE", flag, 21500, 1, 0, false},
    {"IGMP_VERSION", uint32, 21504, 1, 0, false},
    {"IGMP_QUERY_INTERVAL", uint32, 21508, 1, 0, false},
    {"IGMP_RESP_INTERVAL", uint32, 21512, 1, 0, false},
    {"IGMP_LAST_MEMBER_QUERY_INTERVAL", uint32, 21516, 1, 0, false},
    {"IGMP_ROBUSTNESS", uint32, 21520, 1, 0, false},
    {"PORT_VLAN_ENABLE", flag, 7420, 1, 0, true},
    {"PORT_VLAN_SELECT", uint16, 7422, 1, 0, true},
    {"PORT_VLAN_ID", uint32, 7424, 1, 0, true},
    {"OSPF_TOPOLOGY", uint8, 21478, 1, 0, true},
    {"TIDAL_ACQ_MODE", int32, 252, 1, 0, true},
    {"SSHD_ENABLE", enabled_flag, 7428, 1, 0, true},
};

constexpr std::string_view working_modes[] = {
    "Router Tarnwick Hub",    "Router Tarnwick Hub Expansion",
    "Router Tarnwick Remote", "Router Tarnwick Remote Expansion",
    "Router Multipoint Hub",  "Router Multipoint Remote",
    "Router Point to Point",  "Bridge Gigabit Ethernet Compatibility"};
constexpr std::string_view tidal_types[] = {"Fixed", "Dynamic Slot", "Dynamic Cycle", "GIR", "Entry Channel"};
constexpr std::string_view severities[] = {"Critical", "Major", "Minor", "Warning", "Informational"};
constexpr std::string_view address_modes[] = {"Single", "Dual"};
constexpr std::string_view flags[] = {"true", "false"};
constexpr std::string_view enabled_flags[] = {"Enabled", "Disabled"};
constexpr std::string_view time_zones[] = {"America/Adak",
                                           "Pacific/Honolulu",
                                           "America/Anchorage",
                                           "US/Pacific",
                                           "America/Phoenix",
                                           "US/Mountain",
                                           "US/Central",
                                           "US/Eastern",
                                           "Canada/Atlantic",
                                           "America/Sao_Paulo",
                                           "Atlantic/South_Georgia",
                                           "Atlantic/Azores",
                                           "Europe/London",
                                           "Europe/Paris",
                                           "Europe/Athens",
                                           "Europe/Moscow",
                                           "Asia/Tehran",
                                           "Asia/Kabul",
                                           "Asia/Karachi",
                                           "Asia/Calcutta",
                                           "Asia/Dacca",
                                           "Asia/Bangkok",
                                           "Asia/Hong_Kong",
                                           "Asia/Tokyo",
                                           "Australia/Adelaide",
                                           "Australia/Sydney",
                                           "Pacific/Noumea",
                                           "Pacific/Auckland"};
constexpr std::string_view route_interfaces[] = {"toLAN", "toWAN", "toFilter", "Unknown"};

template <std::size_t N>
std::string_view label(const std::string_view (&labels)[N], std::uint32_t value,
                       std::string_view outside) noexcept {
    return value < N ? labels[value] : outside;
}

// The first label equal to the text without regard to case gives its position.
template <std::size_t N>
std::uint32_t match_label(const std::string_view (&labels)[N], std::string_view text) {
    std::string_view compared = text.size() > 300 ? text.substr(0, 300) : text;
    for (std::uint32_t i = 0; i < N; ++i)
        if (equal_nocase(compared, labels[i]))
            return i;
    raise_unrecognized(text);
}

// The label readers name the key around any failure of the label itself.
template <std::size_t N>
std::uint32_t read_label(const std::string_view (&labels)[N], std::string_view text, std::uint8_t id) {
    try {
        return match_label(labels, text);
    } catch (const error& e) {
        char message[message_size];
        std::snprintf(message, sizeof message, "in data field for key %s.", catalogue[id].name);
        throw text_error(message, e);
    }
}

bool is_blank(char c) noexcept {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

void skip_blanks(const char*& p) noexcept {
    while (is_blank(*p))
        ++p;
}

int hex_digit(char c) noexcept {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// A scan conversion of a decimal number: blanks, a sign, at least one digit; a magnitude past 64 bits
// saturates. Returns false when no digit follows.
bool scan_decimal(const char*& cursor, std::uint64_t& magnitude, bool& negative, bool allow_sign = true) {
    const char* p = cursor;
    skip_blanks(p);
    negative = false;
    if (allow_sign && (*p == '+' || *p == '-'))
        negative = *p++ == '-';
    if (*p < '0' || *p > '9')
        return false;
    std::uint64_t value = 0;
    for (; *p >= '0' && *p <= '9'; ++p)
        value = value > (UINT64_MAX - 9) / 10 ? UINT64_MAX : value * 10 + static_cast<unsigned>(*p - '0');
    magnitude = value;
    cursor = p;
    return true;
}

// "%d": a signed number held in 64 bits (saturated), then its low 32 bits.
bool scan_int(const char*& cursor, std::int32_t& out) {
    std::uint64_t magnitude = 0;
    bool negative = false;
    if (!scan_decimal(cursor, magnitude, negative))
        return false;
    std::int64_t wide;
    if (negative)
        wide = magnitude > std::uint64_t{INT64_MAX} + 1 ? INT64_MIN
                                                        : -static_cast<std::int64_t>(magnitude - 1) - 1;
    else
        wide = magnitude > std::uint64_t{INT64_MAX} ? INT64_MAX : static_cast<std::int64_t>(magnitude);
    out = static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(wide)));
    return true;
}

// "%<width>x": blanks, then one to width hexadecimal digits.
bool scan_hex(const char*& cursor, int width, std::uint32_t& out) {
    const char* p = cursor;
    skip_blanks(p);
    if (hex_digit(*p) < 0)
        return false;
    std::uint32_t value = 0;
    for (int n = 0; n < width && hex_digit(*p) >= 0; ++n, ++p)
        value = value * 16 + static_cast<unsigned>(hex_digit(*p));
    out = value;
    cursor = p;
    return true;
}

// "%<width>[^,]": one to width characters other than ","; none at all only when may_be_empty.
bool scan_field(const char*& cursor, std::size_t width, std::string& out, bool may_be_empty = false) {
    const char* p = cursor;
    while (*p != '\0' && *p != ',' && static_cast<std::size_t>(p - cursor) < width)
        ++p;
    if (p == cursor && !may_be_empty)
        return false;
    out.assign(cursor, p);
    cursor = p;
    return true;
}

// The literal "," of a scan format followed by the blanks that its blank skips.
bool scan_comma(const char*& p) noexcept {
    if (*p != ',')
        return false;
    ++p;
    skip_blanks(p);
    return true;
}

[[noreturn]] void parse_error() {
    throw generic_error("Parse error");
}
[[noreturn]] void bad_address() {
    throw generic_error("Invalid IP address format.");
}

address4 read_ip(const char*& p) {
    address4 a{};
    if (!parse_address(p, a))
        bad_address();
    return a;
}

std::uint16_t read_prefix_bits(const char*& p) {
    std::uint32_t bits = read_unsigned(p, 65535);
    if (!(bits == 0 || bits == 32 || (bits >= 8 && bits <= 30)))
        throw generic_error("The Subnet Bits must be equal to 0 or within 8 and 30 or equal to 32.");
    return static_cast<std::uint16_t>(bits);
}

struct prefix {
    address4 address{};
    std::uint16_t bits = 0;
};

prefix read_prefix(const char*& p) {
    prefix r;
    r.address = read_ip(p);
    if (*p != '/')
        throw generic_error("Address not immediately followed by slash.");
    ++p;
    r.bits = read_prefix_bits(p);
    return r;
}

void put_address(std::span<std::uint8_t> at, const address4& a) noexcept {
    for (std::size_t i = 0; i < 4; ++i)
        at[i] = a[i];
}

void put_u32(std::span<std::uint8_t> at, std::uint32_t v) noexcept {
    at[0] = static_cast<std::uint8_t>(v >> 24);
    at[1] = static_cast<std::uint8_t>(v >> 16);
    at[2] = static_cast<std::uint8_t>(v >> 8);
    at[3] = static_cast<std::uint8_t>(v);
}

void put_u16(std::span<std::uint8_t> at, std::uint16_t v) noexcept {
    at[0] = static_cast<std::uint8_t>(v >> 8);
    at[1] = static_cast<std::uint8_t>(v);
}

void read_remote(std::string_view value, std::span<std::uint8_t> record) {
    if (value.size() < 16)
        parse_error();
    std::string rest(value.substr(16));
    const char* p = rest.c_str();
    skip_blanks(p);
    std::string address_text;
    const char* start = p;
    while (*p != '\0' && !is_blank(*p) && p - start < 15)
        ++p;
    if (p == start)
        parse_error();
    address_text.assign(start, p);
    std::uint32_t flags = 0;
    std::int32_t numbers[3]{};
    if (!scan_hex(p, 4, flags) || !scan_int(p, numbers[0]) || !scan_int(p, numbers[1]) ||
        !scan_int(p, numbers[2]))
        parse_error();
    std::array<std::uint8_t, 40> built{};
    store_fixed_text(std::span(built).first(16), value.substr(0, 16));
    const char* a = address_text.c_str();
    put_address(std::span(built).subspan(16, 4), read_ip(a));
    put_u32(std::span(built).subspan(20, 4), flags);
    for (std::size_t i = 0; i < 3; ++i)
        put_u32(std::span(built).subspan(24 + 4 * i, 4), static_cast<std::uint32_t>(numbers[i]));
    built[36] = 1;
    std::copy(built.begin(), built.end(), record.begin());
}

void read_route(std::string_view value, std::span<std::uint8_t> record) {
    std::string text(value);
    const char* p = text.c_str();
    std::string fields[4];
    int count = 0;
    while (count < 4 && scan_field(p, 24, fields[count])) {
        ++count;
        if (count < 4 && !scan_comma(p))
            break;
    }
    if (count < 3)
        parse_error();
    std::array<std::uint8_t, 40> built{};
    store_fixed_text(std::span(built).first(24), fields[0]);
    const char* f = fields[1].c_str();
    prefix destination = read_prefix(f);
    put_address(std::span(built).subspan(24, 4), destination.address);
    put_u16(std::span(built).subspan(28, 2), destination.bits);
    std::uint32_t interface = match_label(route_interfaces, fields[2]);
    built[30] = 1;
    built[31] = static_cast<std::uint8_t>(interface);
    if (count == 4) {
        const char* q = fields[3].c_str();
        if (interface == 0)
            put_address(std::span(built).subspan(32, 4), read_ip(q));
        else
            put_u32(std::span(built).subspan(36, 4), read_unsigned(q, 4294967295u));
    }
    std::copy(built.begin(), built.end(), record.begin());
}

void read_arp(std::string_view value, std::span<std::uint8_t> record) {
    std::string text(value);
    const char* p = text.c_str();
    address4 address = read_ip(p);
    skip_blanks(p);
    if (*p != ',')
        throw generic_error("Address not immediately followed by comma.");
    ++p;
    skip_blanks(p);
    if (std::char_traits<char>::length(p) < 17)
        throw generic_error("Invalid MAC address format.\nPlease use xx:xx:xx:xx:xx:xx format.");
    std::array<std::uint8_t, 6> mac{};
    for (std::size_t i = 0; i < 6; ++i) {
        if (i > 0) {
            if (*p != ':')
                throw generic_error("Invalid MAC address format");
            ++p;
        }
        std::uint32_t b = 0;
        if (!scan_hex(p, 2, b))
            throw generic_error("Invalid MAC address format");
        mac[i] = static_cast<std::uint8_t>(b);
    }
    put_address(record.first(4), address);
    std::copy(mac.begin(), mac.end(), record.begin() + 4);
}

void read_tos_rule(std::string_view value, std::span<std::uint8_t> record) {
    if (value.size() < 17)
        parse_error();
    std::string rest(value.substr(17));
    const char* p = rest.c_str();
    std::int32_t numbers[4]{};
    for (auto& n : numbers)
        if (!scan_int(p, n))
            parse_error();
    std::array<std::uint8_t, 40> built{};
    store_fixed_text(std::span(built).first(16), value.substr(0, 16));
    for (std::size_t i = 0; i < 4; ++i)
        put_u32(std::span(built).subspan(16 + 4 * i, 4), static_cast<std::uint32_t>(numbers[i]));
    built[32] = 1;
    std::copy(built.begin(), built.end(), record.begin());
}

void read_qos_class(std::string_view value, std::span<std::uint8_t> record) {
    std::string text(value);
    const char* p = text.c_str();
    std::int32_t first = 0;
    std::string behaviour, code_point;
    std::int32_t numbers[5]{};
    // The texts may be empty, as the writer writes a class that has none.
    if (!scan_int(p, first) || !scan_comma(p) || !scan_field(p, 99, behaviour, true) || !scan_comma(p) ||
        !scan_field(p, 99, code_point, true) || !scan_comma(p))
        parse_error();
    for (std::size_t i = 0; i < 5; ++i)
        if (!scan_int(p, numbers[i]) || (i < 4 && !scan_comma(p)))
            parse_error();
    std::array<std::uint8_t, 300> built{};
    put_u32(std::span(built).first(4), static_cast<std::uint32_t>(first));
    for (std::size_t i = 0; i < 5; ++i)
        put_u32(std::span(built).subspan(4 + 4 * i, 4), static_cast<std::uint32_t>(numbers[i]));
    store_fixed_text(std::span(built).subspan(100, 100), behaviour);
    store_fixed_text(std::span(built).subspan(200, 100), code_point);
    std::copy(built.begin(), built.end(), record.begin());
}

void read_model(std::string_view value, std::span<std::uint8_t> record) {
    std::string text(value);
    const char* p = text.c_str();
    std::uint32_t numbers[3]{};
    for (auto& n : numbers) {
        n = read_unsigned(p, 4294967295u);
        if (*p != ':')
            throw generic_error("unexpected character");
        ++p;
    }
    std::array<std::uint8_t, 36> built{};
    store_fixed_text(std::span(built).first(24), p);
    put_u32(std::span(built).subspan(24, 4), numbers[1]);
    put_u32(std::span(built).subspan(28, 4), numbers[2]);
    put_u32(std::span(built).subspan(32, 4), numbers[0]);
    std::copy(built.begin(), built.end(), record.begin());
}

std::string_view field_text(std::span<const std::uint8_t> field) noexcept {
    return fixed_text(field);
}

std::string decimal_text(std::int64_t v) {
    return std::to_string(v);
}

std::string dotted_text(std::span<const std::uint8_t> a) {
    char out[16];
    std::snprintf(out, sizeof out, "%u.%u.%u.%u", a[0], a[1], a[2], a[3]);
    return out;
}

std::uint32_t u32_at(std::span<const std::uint8_t> r, std::size_t at) noexcept {
    return std::uint32_t{r[at]} << 24 | std::uint32_t{r[at + 1]} << 16 | std::uint32_t{r[at + 2]} << 8 |
           r[at + 3];
}

std::int32_t s32_at(std::span<const std::uint8_t> r, std::size_t at) noexcept {
    return static_cast<std::int32_t>(u32_at(r, at));
}

std::string format(const char* shape, auto... args) {
    int n = std::snprintf(nullptr, 0, shape, args...);
    std::string out(static_cast<std::size_t>(n), '\0');
    std::snprintf(out.data(), out.size() + 1, shape, args...);
    return out;
}

bool write_remote(std::span<const std::uint8_t> r, std::string& line) {
    if ((r[36] & 1) == 0)
        return false;
    std::string name(field_text(r.first(16)));
    line += format(" %-31s %s %4X %5d %4d %4d", name.c_str(), dotted_text(r.subspan(16, 4)).c_str(),
                   u32_at(r, 20), s32_at(r, 24), s32_at(r, 28), s32_at(r, 32));
    return true;
}

bool write_route(std::span<const std::uint8_t> r, std::string& line) {
    if ((r[30] & 1) == 0)
        return false;
    if (r[31] > 3)
        return true;
    constexpr std::string_view separator = ",     ";
    line += field_text(r.first(24));
    line += separator;
    line += dotted_text(r.subspan(24, 4));
    line += '/';
    line += decimal_text(r[28] << 8 | r[29]);
    line += separator;
    line += route_interfaces[r[31]];
    line += separator;
    if (r[31] == 0)
        line += dotted_text(r.subspan(32, 4));
    else if (r[31] == 1)
        line += decimal_text(u32_at(r, 36));
    line += separator;
    return true;
}

bool write_arp(std::span<const std::uint8_t> r, std::string& line) {
    if (std::all_of(r.begin() + 4, r.begin() + 10, [](std::uint8_t b) { return b == 0; }))
        return false;
    line += dotted_text(r.first(4));
    line += ",     ";
    line += format("%02x:%02x:%02x:%02x:%02x:%02x", r[4], r[5], r[6], r[7], r[8], r[9]);
    line += ',';
    return true;
}

bool write_tos_rule(std::span<const std::uint8_t> r, std::string& line) {
    if ((r[32] & 1) == 0)
        return false;
    std::string name(field_text(r.first(16)));
    line += format("%-20s %-2d %-2d %-5d %-3d", name.c_str(), s32_at(r, 16), s32_at(r, 20), s32_at(r, 24),
                   s32_at(r, 28));
    return true;
}

void write_qos_class(std::span<const std::uint8_t> r, std::string& line) {
    constexpr std::string_view separator = ",     ";
    line += decimal_text(u32_at(r, 0));
    line += separator;
    line += field_text(r.subspan(100, 100));
    line += separator;
    line += field_text(r.subspan(200, 100));
    line += separator;
    for (std::size_t i = 0; i < 5; ++i) {
        line += decimal_text(u32_at(r, 4 + 4 * i));
        line += separator;
    }
}

} // namespace

const key_info& key(std::uint8_t id) {
    return catalogue[id < key_count ? id : 0];
}

std::string_view key_name(unsigned id) noexcept {
    return id < key_count ? std::string_view(catalogue[id].name) : std::string_view("INVALID KEY TYPE");
}

std::uint8_t key_from_name(std::string_view text) {
    std::string_view compared = text.size() > 300 ? text.substr(0, 300) : text;
    for (std::uint8_t id = 0; id < key_count; ++id)
        if (equal_nocase(compared, catalogue[id].name))
            return id;
    raise_unrecognized(text);
}

std::string_view working_mode_label(std::uint32_t v) noexcept {
    return label(working_modes, v, "UNDEFINED");
}
std::string_view tidal_type_label(std::uint32_t v) noexcept {
    return label(tidal_types, v, "UNDEFINED");
}
std::string_view time_zone_label(std::uint32_t v) noexcept {
    return label(time_zones, v, "INVALID");
}
std::string_view severity_label(std::uint32_t v) noexcept {
    return label(severities, v, "");
}
std::string_view address_mode_label(std::uint32_t v) noexcept {
    return label(address_modes, v, "");
}
std::string_view flag_label(std::uint32_t v) noexcept {
    return label(flags, v, "");
}
std::string_view enabled_flag_label(std::uint32_t v) noexcept {
    return label(enabled_flags, v, "");
}

bool parse_address(const char*& cursor, address4& address) {
    if (equal_nocase(cursor, "NOT-DEFINED")) {
        address = {};
        cursor += 11;
        return true;
    }
    const char* p = cursor;
    address4 result{};
    for (std::size_t part = 0; part < 4; ++part) {
        if (part > 0) {
            if (*p != '.')
                return false;
            ++p;
        }
        std::uint64_t magnitude = 0;
        bool negative = false;
        if (!scan_decimal(p, magnitude, negative))
            return false;
        result[part] = static_cast<std::uint8_t>(negative ? 0u - magnitude : magnitude);
    }
    address = result;
    cursor = p;
    return true;
}

void store_value(stores& s, std::uint8_t id, std::int32_t index, std::string_view value) {
    const key_info& k = key(id);
    if (k.kind == none)
        return;
    if (value.data() == nullptr)
        value = std::string_view("", 0); // an empty view may carry no storage
    if (k.count > 1 && (index < 0 || index >= k.count))
        throw generic_error("Index out of range.");
    const std::size_t at = k.offset + (k.count > 1 ? static_cast<std::size_t>(index) * k.stride : 0);
    image& config = s.config;
    std::string text(value);
    const char* p = text.c_str();
    with_editor_errors([&] {
        switch (k.kind) {
        case none:
            break;
        case flag:
            config.set_flag(at, 0, read_label(flags, value, id) == 0);
            break;
        case enabled_flag:
            config.set_flag(at, 0, read_label(enabled_flags, value, id) == 0);
            break;
        case int32:
            config.set_s32(at, read_signed32(p));
            break;
        case uint32:
            config.set_u32(at, read_unsigned(p, 4294967295u));
            break;
        case uint16:
            config.set_u16(at, static_cast<std::uint16_t>(read_unsigned(p, 65535)));
            break;
        case uint8:
            config.set_u8(at, static_cast<std::uint8_t>(read_unsigned(p, 255)));
            break;
        case ipv4:
            config.set_address(at, read_ip(p));
            break;
        case ipv4_prefix: {
            prefix r = read_prefix(p);
            config.set_address(at, r.address);
            config.set_u16(at + 4, r.bits);
            break;
        }
        case netmask:
            config.set_u16(at, read_prefix_bits(p));
            break;
        case text24:
            config.set_text(at, 24, value);
            break;
        case text200:
            config.set_text(at, 200, value);
            break;
        case text100:
            s.strings.set_text(at, 100, value);
            break;
        case text200_area:
            s.strings.set_text(at, 200, value);
            break;
        case working_mode:
            config.set_u8(at, static_cast<std::uint8_t>(read_label(working_modes, value, id)));
            break;
        case tidal_type:
            config.set_u8(at, static_cast<std::uint8_t>(read_label(tidal_types, value, id)));
            break;
        case time_zone:
            config.set_u8(at, static_cast<std::uint8_t>(read_label(time_zones, value, id)));
            break;
        case address_mode:
            config.set_u8(at, static_cast<std::uint8_t>(read_label(address_modes, value, id)));
            break;
        case severity:
            config.set_u32(at, read_label(severities, value, id));
            break;
        case remote_record:
            read_remote(value, config.bytes(at, 40));
            break;
        case route_record:
            read_route(value, config.bytes(at, 40));
            break;
        case arp_record:
            read_arp(value, config.bytes(at, 10));
            break;
        case tos_rule_record:
            read_tos_rule(value, config.bytes(at, 40));
            break;
        case qos_class_record:
            read_qos_class(value, config.bytes(at, 300));
            break;
        case model_record:
            read_model(value, config.bytes(at, 36));
            break;
        }
    });
}

bool write_entry(const stores& s, std::uint8_t id, std::int32_t index, std::string& line) {
    const key_info& k = key(key_id_from_byte(id));
    if (!k.written || index < 0 || index >= k.count)
        return false;
    const std::size_t at = k.offset + static_cast<std::size_t>(index) * k.stride;
    const image& config = s.config;
    line = format("%s#%d = ", k.name, index);
    switch (k.kind) {
    case none:
        return false;
    case flag:
        line += flag_label(config.flag(at, 0) ? 0 : 1);
        return true;
    case enabled_flag:
        line += enabled_flag_label(config.flag(at, 0) ? 0 : 1);
        return true;
    case int32:
        line += decimal_text(config.s32(at));
        return true;
    case uint32:
        line += decimal_text(config.u32(at));
        return true;
    case uint16:
    case netmask:
        line += decimal_text(config.u16(at));
        return true;
    case uint8:
        line += decimal_text(config.u8(at));
        return true;
    case ipv4:
        line += dotted_text(config.bytes(at, 4));
        return true;
    case ipv4_prefix:
        line += dotted_text(config.bytes(at, 4));
        line += '/';
        line += decimal_text(config.u16(at + 4));
        return true;
    case text24:
        line += config.text(at, 24);
        return true;
    case text200:
        if (config.u8(at) == 0)
            return false;
        line += config.text(at, 200);
        return true;
    case text100:
        line += s.strings.text(at, 100);
        return true;
    case text200_area:
        if (s.strings.u8(at) == 0)
            return false;
        line += s.strings.text(at, 200);
        return true;
    case working_mode: {
        std::uint8_t v = config.u8(at);
        line += working_mode_label(v < 8 ? v : 2);
        return true;
    }
    case tidal_type:
        line += tidal_type_label(config.u8(at));
        return true;
    case time_zone: {
        std::uint8_t v = config.u8(at);
        line += time_zone_label(v < 28 ? v : 0);
        return true;
    }
    case address_mode:
        line += address_mode_label(config.u8(at));
        return true;
    case severity:
        line += severity_label(config.u32(at));
        return true;
    case remote_record:
        return write_remote(config.bytes(at, 40), line);
    case route_record:
        return write_route(config.bytes(at, 40), line);
    case arp_record:
        return write_arp(config.bytes(at, 10), line);
    case tos_rule_record:
        return write_tos_rule(config.bytes(at, 40), line);
    case qos_class_record:
        write_qos_class(config.bytes(at, 300), line);
        return true;
    case model_record: {
        auto r = config.bytes(at, 36);
        line += format("%u:%u:%u:", u32_at(r, 32), u32_at(r, 24), u32_at(r, 28));
        line += field_text(r.first(24));
        return true;
    }
    }
    return false;
}

} // namespace tuneboard::rt3180a
