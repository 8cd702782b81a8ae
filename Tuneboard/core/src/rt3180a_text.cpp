#include <tuneboard/error.h>
#include <tuneboard/rt3180a.h>

#include <cstdio>
#include <cstring>

namespace tuneboard::rt3180a {

namespace {

struct default_value {
    const char* key;
    const char* text;
};

// Every default as the text its key's reader turns into the stored value.
constexpr default_value defaults[] = {
    {"DPC_MARGIN", "50"},
    {"DPC_MAX_CODE_RATE", "1"},
    {"DPC_MAX_DATARATE", "1024000"},
    {"DPC_MAX_MODULATION", "1"},
    {"DPC_MAX_POWER", "-50"},
    {"DPC_SPEEDUP_RANGE", "50"},
    {"DPC_TARGET_EBNO", "100"},
    {"EVENT_LOG_ENABLE", "Enabled"},
    {"EVENT_LOG_LEVEL", "Informational"},
    {"LS_EXCESS_CAPACITY", "10"},
    {"LS_STEPDOWN_THESHOLD", "65"},
    {"LS_STEPUP_THESHOLD", "95"},
    {"LS_SWITCH_DELAY", "10"},
    {"MANAGEMENT_IP_SNET", "192.168.1.24/24"},
    {"MCAST_KRX_MGMT_IP_ADDR", "239.1.2.3"},
    {"MGMT_PORT_BASE", "49152"},
    {"NTP_PRIMARY_SERV", "0.0.0.0"},
    {"OSPF_COST", "65535"},
    {"OSPF_DEAD_INTERVAL", "40"},
    {"OSPF_HELLO_INTERVAL", "10"},
    {"OSPF_NETWORK", "224.0.0.0"},
    {"OSPF_NETMASK", "32"},
    {"OSPF_PRIORITY", "1"},
    {"OSPF_RETRANSMIT_INTERVAL", "5"},
    {"OSPF_TOPOLOGY", "1"},
    {"OSPF_TRANSMIT_DELAY", "1"},
    {"PORT_VLAN_ID", "77"},
    {"PORT_VLAN_SELECT", "1"},
    {"SSHD_ENABLE", "Enabled"},
    {"TIDAL_CYCLES_PER_MAP", "2"},
    {"TIDAL_GROUP_ID", "255"},
    {"TIDAL_GUARDBAND", "25"},
    {"TIDAL_MAX_SLOT", "150"},
    {"TIDAL_MIN_SLOT", "50"},
    {"TIDAL_SLOT", "150"},
    {"TIDAL_STATS_ACC_WINDOW", "10"},
    {"TIDAL_TYPE", "Dynamic Cycle"},
    {"SYS_WORKING_MODE", "Router Tarnwick Remote"},
    {"TIME_ZONE", "US/Pacific"},
    {"TWHS_ENABLE", "true"},
    {"TWHS_RX_CODE_RATE", "2"},
    {"TWHS_RX_DATA_RATE", "256000"},
    {"TWHS_RX_FEC_TYPE", "2"},
    {"TWHS_RX_FREQ", "980000000"},
    {"TWHS_RX_MODULATION", "1"},
    {"TWHS_TX_CODE_RATE", "2"},
    {"TWHS_TX_DATA_RATE", "256000"},
    {"TWHS_TX_ENABLE", "1"},
    {"TWHS_TX_FEC_TYPE", "2"},
    {"TWHS_TX_FREQ", "960000000"},
    {"TWHS_TX_MODULATION", "1"},
    {"TWHS_TX_POWER_LEVEL", "-240"},
    {"TW_UNIT_NAME", "Standard Tarnwick"},
    {"WAN2WAN_INTERNAL_MCAST_IP", "239.30.31.32"},
};

// The writer's entries in order.
constexpr const char* order[] = {"ACCESS_ENFORCEMENT_ENABLE",
                                 "ARP",
                                 "AUTO_SAVE_PARAM",
                                 "AUTO_SWITCH_ENABLE",
                                 "BLINDLOAD_MCAST_ADDR",
                                 "CS",
                                 "DPC_ENABLE",
                                 "DPC_MARGIN",
                                 "DPC_MAX_CODE_RATE",
                                 "DPC_MAX_DATARATE",
                                 "DPC_MAX_MODULATION",
                                 "DPC_MAX_POWER",
                                 "DPC_SPEEDUP_RANGE",
                                 "DPC_TARGET_EBNO",
                                 "DPC_TARGET_IP",
                                 "ETHER_IP_SNET",
                                 "ETHER_SPEED_MODE",
                                 "EVENT_LOG_ENABLE",
                                 "EVENT_LOG_LEVEL",
                                 "FLOW_CONTROL",
                                 "HDLC_ADDR",
                                 "IP_ADDRESS_MODE",
                                 "LOAD_SWITCH_ENABLE",
                                 "LS_EXCESS_CAPACITY",
                                 "LS_STEPDOWN_THESHOLD",
                                 "LS_STEPUP_THESHOLD",
                                 "LS_SWITCH_DELAY",
                                 "MANAGEMENT_IP_SNET",
                                 "MANAGEMENT_SECURITY_FEATURE",
                                 "MCAST_KRX_MGMT_IP_ADDR",
                                 "MGC",
                                 "MGMT_PORT_BASE",
                                 "NP_BOOT_FROM",
                                 "NTP_ENABLE",
                                 "NTP_PRIMARY_SERV",
                                 "NTP_SECONDARY_SERV",
                                 "OSPF_AREA",
                                 "OSPF_AUTHENTICATION_KEY",
                                 "OSPF_COST",
                                 "OSPF_DEAD_INTERVAL",
                                 "OSPF_ENABLE",
                                 "OSPF_HELLO_INTERVAL",
                                 "OSPF_MESSAGE_DIGEST_KEY",
                                 "OSPF_NETMASK",
                                 "OSPF_NETWORK",
                                 "OSPF_PRIORITY",
                                 "OSPF_RETRANSMIT_INTERVAL",
                                 "OSPF_TOPOLOGY",
                                 "OSPF_TRANSMIT_DELAY",
                                 "PARAM_DB_VERSION",
                                 "PARAM_MODEL_NUM",
                                 "PHB",
                                 "PING_REPLY_ENABLE",
                                 "PORT_VLAN_ENABLE",
                                 "PORT_VLAN_ID",
                                 "PORT_VLAN_SELECT",
                                 "PROXY_ARP",
                                 "QOS_FEATURE",
                                 "REMOTE",
                                 "REMOVED_RETRY_CYCLES",
                                 "REMOVE_CYCLES",
                                 "REMOVE_RETRY_FEATURE",
                                 "Rt",
                                 "SNMP_ENABLE",
                                 "SNMP_READ_COMMUNITY",
                                 "SNMP_SYSCONTACT",
                                 "SNMP_SYSLOCATION",
                                 "SNMP_TRAP_COMMUNITY",
                                 "SNMP_TRAP_DEST",
                                 "SNMP_TRAP_DEST_2",
                                 "SNMP_TRAP_VERSION",
                                 "SNMP_WRITE_COMMUNITY",
                                 "SSHD_ENABLE",
                                 "TIDAL_ACQ_MODE",
                                 "TIDAL_CYCLES_PER_MAP",
                                 "TIDAL_ENABLE",
                                 "TIDAL_GROUP_ID",
                                 "TIDAL_GUARDBAND",
                                 "TIDAL_MAX_SLOT",
                                 "TIDAL_MCAST_IP",
                                 "TIDAL_MIN_SLOT",
                                 "TIDAL_OUTBOUND_IP",
                                 "TIDAL_PREAMBLE",
                                 "TIDAL_SLOT",
                                 "TIDAL_STATS_ACC_WINDOW",
                                 "TIDAL_TYPE",
                                 "SYS_WORKING_MODE",
                                 "TELNETD_ENABLE",
                                 "TELNET_TIMEOUT",
                                 "TIME_ZONE",
                                 "TOS_SWITCH_ENABLE",
                                 "TOS_TABLE",
                                 "TFS_ENABLE",
                                 "TWHS_ENABLE",
                                 "TWHS_RX_CODE_RATE",
                                 "TWHS_RX_DATA_RATE",
                                 "TWHS_RX_FEC_TYPE",
                                 "TWHS_RX_FREQ",
                                 "TWHS_RX_MODULATION",
                                 "TWHS_TX_CODE_RATE",
                                 "TWHS_TX_DATA_RATE",
                                 "TWHS_TX_ENABLE",
                                 "TWHS_TX_FEC_TYPE",
                                 "TWHS_TX_FREQ",
                                 "TWHS_TX_MODULATION",
                                 "TWHS_TX_POWER_LEVEL",
                                 "TW_NETWORK_ID",
                                 "TW_REG_EXTRA",
                                 "TW_UNIT_NAME",
                                 "WAN2WAN_INTERNAL_MCAST_IP",
                                 "WEB_ENABLE"};
static_assert(std::size(order) == 111);

constexpr std::size_t longest_line = 300;

bool is_blank(char c) noexcept {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

struct parsed_line {
    std::string_view name;
    std::int32_t index = 0;
    std::string_view value;
};

// "%40[^#]#%4d = %256[^\0]" by hand.
parsed_line parse(std::string_view line) {
    parsed_line r;
    const std::size_t hash = line.find('#');
    if (hash == 0 || hash == std::string_view::npos || hash > 40)
        throw generic_error("Parse error");
    r.name = line.substr(0, hash);
    std::size_t p = hash + 1;
    while (p < line.size() && is_blank(line[p]))
        ++p;
    const std::size_t number = p;
    bool negative = false;
    if (p < line.size() && (line[p] == '+' || line[p] == '-'))
        negative = line[p++] == '-';
    std::int32_t index = 0;
    const std::size_t digits = p;
    while (p < line.size() && p - number < 4 && line[p] >= '0' && line[p] <= '9')
        index = index * 10 + (line[p++] - '0');
    if (p == digits)
        throw generic_error("Parse error");
    r.index = negative ? -index : index;
    while (p < line.size() && is_blank(line[p]))
        ++p;
    if (p >= line.size() || line[p] != '=')
        return r;
    ++p;
    while (p < line.size() && is_blank(line[p]))
        ++p;
    r.value = line.substr(p, 256);
    return r;
}

// The lines kept as read: keys without a store and read-only keys, apart from the alias, whose value
// the writer carries under its target.
bool kept(std::uint8_t id) {
    const key_info& k = key(id);
    return !k.written && std::strcmp(k.name, "SWITCH_TRIGGER_MCAST_IP") != 0;
}

std::string failure_text(const error& e, std::string_view header, std::size_t line) {
    char described[message_size];
    e.describe(described, sizeof described);
    std::string text = described;
    if (!text.empty() && text.back() == '.')
        text.pop_back();
    char suffix[message_size + 400];
    std::snprintf(suffix, sizeof suffix, " in file %.*s at line %zu.", static_cast<int>(header.size()),
                  header.data(), line);
    text += suffix;
    if (text.size() > message_size - 1)
        text.resize(message_size - 1);
    return text;
}

// Whether the editor holds the entry of a line: its key is in the catalogue and its index in the key's
// table (any index for a key that ignores it).
bool holds_entry(std::string_view line) {
    try {
        const parsed_line parsed = parse(line);
        const key_info& k = key(key_from_name(parsed.name));
        return k.count == 1 || (parsed.index >= 0 && parsed.index < k.count);
    } catch (const error&) {
        return false;
    }
}

void check_length(std::string_view line) {
    if (line.size() > longest_line)
        throw generic_error("Maximum record length exceeded.");
}

} // namespace

void apply_factory_defaults(stores& s) {
    s.config.clear();
    s.strings.clear();
    for (const default_value& d : defaults)
        store_value(s, key_from_name(d.key), 0, d.text);
}

std::vector<std::string> split_lines(std::string_view text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find('\n', start)) != std::string_view::npos; start = end + 1) {
        std::size_t stop = end;
        if (start != 0 && stop > start && text[stop - 1] == '\r')
            --stop;
        lines.emplace_back(text.substr(start, stop - start));
    }
    return lines;
}

void apply_line(configuration& config, std::string_view line) {
    if (line.size() < 4)
        return;
    const parsed_line parsed = parse(line);
    const std::uint8_t id = key_from_name(parsed.name);
    store_value(config.values, id, parsed.index, parsed.value);
    if (kept(id))
        config.kept.emplace_back(line);
}

std::optional<read_failure> read_lines(configuration& config, const std::vector<std::string>& lines) {
    apply_factory_defaults(config.values);
    config.kept.clear();
    config.header = "Param File";
    for (std::size_t i = 0; i < lines.size(); ++i) {
        try {
            check_length(lines[i]);
            if (i == 0)
                config.header = lines[0];
            else
                apply_line(config, lines[i]);
        } catch (const error& e) {
            return read_failure{i + 1, failure_text(e, config.header, i + 1)};
        }
    }
    return std::nullopt;
}

void read_lines_skipping_refused(configuration& config, const std::vector<std::string>& lines,
                                 const std::vector<std::string>& skipped) {
    apply_factory_defaults(config.values);
    config.kept.clear();
    if (!lines.empty() && lines[0].size() <= longest_line)
        config.header = lines[0];
    // The skipped and refused lines follow the lines kept as read, in the text's order.
    std::vector<const std::string*> refused;
    for (std::size_t i = 1; i < lines.size(); ++i) {
        if (lines[i].size() > longest_line) {
            refused.push_back(&lines[i]);
            continue;
        }
        try {
            apply_line(config, lines[i]);
        } catch (const error&) {
            refused.push_back(&lines[i]);
        }
    }
    for (const std::string& line : skipped)
        keep_refused_line(config, line);
    for (const std::string* line : refused)
        keep_refused_line(config, *line);
}

void keep_refused_line(configuration& config, std::string_view line) {
    if (line.size() >= 4 && !holds_entry(line))
        config.kept.emplace_back(line);
}

std::size_t write_lines(const configuration& config, std::vector<std::string>& lines) {
    std::size_t count = 0;
    std::string line;
    for (const char* name : order) {
        const std::uint8_t id = key_from_name(name);
        for (std::int32_t index = 0; index < key(id).count; ++index)
            if (write_entry(config.values, id, index, line)) {
                count += line.size() + 1;
                lines.push_back(line);
            }
    }
    for (const std::string& k : config.kept) {
        count += k.size() + 1;
        lines.push_back(k);
    }
    return count;
}

std::string write_text(const configuration& config) {
    std::vector<std::string> lines;
    const std::size_t count = write_lines(config, lines);
    std::string text;
    text.reserve(config.header.size() + 1 + count);
    text += config.header;
    text += '\n';
    for (const std::string& line : lines) {
        text += line;
        text += '\n';
    }
    return text;
}

} // namespace tuneboard::rt3180a
