// The 5.4 build as the 7.1 build's tables moved to this image: its names are the 7.1 catalogue's first
// ones, its field descriptors and factory values the 7.1 ones at the places a table of moved blocks gives,
// then what this build has of its own.
#include <tuneboard/kinds.h>
#include <tuneboard/qx54.h>
#include <tuneboard/qx71.h>

#include <tuneboard/error.h>
#include <tuneboard/number.h>

#include <algorithm>
#include <array>
#include <stdexcept>

namespace tuneboard::qx54 {

namespace {

using namespace qx71; // the key indices

// A block of the 7.1 image and where it lies in this one.
struct moved {
    std::uint16_t from;
    std::uint16_t to;
    std::uint16_t length;
};

constexpr moved blocks[] = {
    {0, 0, 3212},         // the same layout up to the dynamic buffer fields
    {4212, 3212, 3756},   // dynamic buffer, IGMP, switching, hitless, TIDAL blocks, remote table
    {8096, 6976, 4},      // DPC target Eb/N0
    {8100, 6984, 4},      // DPC speed-up Eb/N0
    {8104, 6988, 16},     // DPC addresses
    {8270, 7016, 1294},   // QoS mode, default rule, rule table
    {9684, 8406, 256},    // QoS VLAN rules
    {10662, 8662, 80},    // transmit records 0..3
    {10742, 8822, 14},    // receive record 0
    {10822, 8934, 1},     // TIDAL state
    {10940, 8940, 3904},  // key markers, DES key slots, VLAN and ToS tables
    {15868, 12844, 7840}, // route table
    {23708, 20684, 2048}, // gain tables
};

constexpr option base_image_options[] = {{"Latest", 0}, {"Image 1", 1}, {"Image 2", 2}};
constexpr option gateway_interface_options[] = {{"ETH", 1}, {"WAN", 3}};
constexpr option_list base_image{base_image_options, 0, "UNKNOWN"};
constexpr option_list gateway_interface{gateway_interface_options, 0, ""};

constexpr range r_network{"TW_NETWORK_ID", 1, 255, shape::within, "1", "255"};
constexpr range r_max_power{"TW_DPC_MAX_POWER_ID", -400, 0, shape::within, "-40.0dBm", "0dBm"};
constexpr range r_min_power{"TW_DPC_MIN_POWER_ID", -400, 0, shape::within, "-40.0dBm", "0dBm"};
constexpr range r_target_range{"TW_DPC_TARGET_RANGE_ID", 0, 50, shape::at_most, "0", "5.0dB"};

const moved* block_of(std::size_t offset) {
    for (const moved& b : blocks)
        if (offset >= b.from && offset < std::size_t{b.from} + b.length)
            return &b;
    return nullptr;
}

std::array<key_spec, key_count> make_specs() {
    const build& base = qx71::definition();
    std::array<key_spec, key_count> s{};
    std::copy_n(base.specs.begin(), key_count, s.begin());
    s[TW_DPC_MAX_POWER_ID] = {.kind = form::signed_tenths, .offset = at::dpc, .limits = &r_max_power};
    s[TW_DPC_MIN_POWER_ID] = {.kind = form::signed_tenths, .offset = at::dpc + 4, .limits = &r_min_power};
    s[TW_DPC_TARGET_RANGE_ID] = {.kind = form::tenths, .offset = at::dpc + 12, .limits = &r_target_range};
    s[DIFFSSV] = {.kind = form::special, .offset = at::diffserv, .count = 12, .stride = 8};
    for (std::size_t key = 0; key < key_count; ++key) {
        key_spec& spec = s[key];
        if (spec.kind == form::ignored || key == TW_DPC_MAX_POWER_ID || key == TW_DPC_MIN_POWER_ID ||
            key == TW_DPC_TARGET_RANGE_ID || key == DIFFSSV)
            continue;
        const moved* b = block_of(spec.offset);
        if (!b)
            throw std::logic_error("5.4 layout: no place for key " + key_name(base.names, key));
        spec.offset = static_cast<std::uint16_t>(b->to + (spec.offset - b->from));
    }
    s[TW_NETWORK_ID].limits = &r_network;
    s[TW_BWGROUP_ID].limits = &r_network;
    s[BASE_BOOT_IMAGE] = {.kind = form::option_byte, .offset = at::base_boot_image, .options = &base_image};
    s[CTS_ENABLE] = s[TIDAL_ENABLE]; // the same "Disabled" / "Enabled" flag
    s[CTS_ENABLE].offset = at::cts;
    s[HDLCADDR_SAVE] = {.kind = form::special, .offset = at::hdlc_addresses, .ignores_index = true};
    s[EASYCON_GW_MODE] = {.kind = form::special, .offset = at::gateway};
    return s;
}

const char* route_next_hop(const image& img) {
    switch (img.u8(at::addressing_mode)) {
    case 3:
    case 5:
        return "POINT-TO-POINT";
    case 4:
        return "WAN";
    default:
        return nullptr;
    }
}

qx71::layout make_layout(std::span<const key_spec> specs) {
    return {
        .routes = at::routes,
        .qos_area = at::qos_area,
        .diffserv = at::diffserv,
        .diffserv_record = 8,
        .diffserv_percentage = false,
        .qos_vlan_rules = at::qos_vlan_rules,
        .vlans = at::vlans,
        .remotes = at::remotes,
        .remote_letters = 7,
        .tos_table = at::tos_table,
        .tidal_type = at::tidal,
        .transmit_key_markers = at::transmit_key_markers,
        .receive_key_markers = at::receive_key_markers,
        .transmit_keys = at::transmit_keys,
        .receive_keys = at::receive_keys,
        .receive_records = at::receive_records,
        .receive_record_size = receive_record_size,
        .home_state_records = home_state_records,
        .fec_field = 12,
        .code_rate_field = 8,
        .modulation_field = 10,
        .fec = specs[TWHS_RX_FEC_TYPE].options,
        .code_rate = specs[TWHS_RX_CODE_RATE].options,
        .modulation = specs[TWHS_RX_MODULATION].options,
        .receive_count = at::receive_keys_read,
        .route_next_hop = route_next_hop,
    };
}

bool is_space(char ch) noexcept {
    return ch == ' ' || ch == '\t' || ch == '\n' || ch == '\v' || ch == '\f' || ch == '\r';
}

// Up to 32 hexadecimal numbers with blanks behind each, addresses 0 upwards; the others keep their values.
void read_hdlc_addresses(image& img, std::string_view value) {
    std::string copy(value);
    const char* p = copy.c_str();
    for (std::size_t k = 0; k < 32 && *p; ++k) {
        img.set_u16(at::hdlc_addresses + 2 * k, static_cast<std::uint16_t>(read_unsigned(p, 65535, 16)));
        while (is_space(*p))
            ++p;
    }
}

std::string hdlc_addresses_text(const image& img, std::size_t demodulators) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (std::size_t k = 0; k < std::min<std::size_t>(4 * demodulators, 32); ++k) {
        std::uint16_t v = img.u16(at::hdlc_addresses + 2 * k);
        std::string hex;
        do {
            hex.insert(hex.begin(), digits[v & 15]);
            v = static_cast<std::uint16_t>(v >> 4);
        } while (v);
        out += hex + " ";
    }
    return out;
}

// "%24s : %4s": an address word, a colon between optional blanks, an interface word.
void read_gateway(image& img, std::string_view value) {
    std::size_t pos = 0;
    auto blanks = [&] {
        while (pos < value.size() && is_space(value[pos]))
            ++pos;
    };
    auto word = [&](std::size_t width) {
        blanks();
        std::size_t start = pos;
        while (pos < value.size() && !is_space(value[pos]) && pos - start < width)
            ++pos;
        return value.substr(start, pos - start);
    };
    std::string_view address = word(24);
    blanks();
    if (address.empty() || pos >= value.size() || value[pos] != ':')
        throw generic_error("Parse error.");
    ++pos;
    std::string_view interface = word(4);
    if (interface.empty())
        throw generic_error("Parse error.");
    ipv4 a = read_address(address);
    std::int32_t code = read_option(gateway_interface, interface);
    img.set_address(at::gateway, a);
    img.set_u8(at::gateway_interface, static_cast<std::uint8_t>(code));
}

bool transmit_home_key(std::uint8_t key) {
    switch (key) {
    case TWHS_TX_FREQ:
    case TWHS_TX_DATA_RATE:
    case TWHS_TX_CODE_RATE:
    case TWHS_TX_MODULATION:
    case TWHS_TX_FEC_TYPE:
    case TWHS_TX_ENABLE:
    case TWHS_TX_POWER_LEVEL:
        return true;
    default:
        return false;
    }
}

bool receive_home_key(std::uint8_t key) {
    switch (key) {
    case TWHS_RX_FREQ:
    case TWHS_RX_DATA_RATE:
    case TWHS_RX_CODE_RATE:
    case TWHS_RX_MODULATION:
    case TWHS_RX_FEC_TYPE:
        return true;
    default:
        return false;
    }
}

const qx71::layout& own_layout();

bool apply(configuration& config, std::uint8_t key, std::int32_t element, std::string_view value) {
    image& img = config.working();
    // Set before the value is looked at: a refused value leaves the flag set.
    if (transmit_home_key(key))
        img.set_u16(at::transmit_keys_read, 1);
    else if (receive_home_key(key))
        img.set_u16(at::receive_keys_read, 1);
    switch (key) {
    case HDLCADDR_SAVE:
        read_hdlc_addresses(img, value);
        return true;
    case EASYCON_GW_MODE:
        read_gateway(img, value);
        return true;
    default:
        return qx71::apply_in(own_layout(), config, key, element, value);
    }
}

std::uint16_t model_code(const image& img) {
    return img.u16(at::model);
}
std::uint16_t demodulator_count(const image& img) {
    return img.u16(at::model + 4);
}

bool write(const configuration& config, const write_step& step, std::vector<std::string>& lines) {
    const image& img = config.working();
    const build& b = config.definition();
    std::uint8_t mode = img.u8(at::addressing_mode);
    auto head = [&](std::int32_t element) { return line_prefix(b.names[step.key], element); };
    switch (step.key) {
    case SYS_WORKING_MODE:
        lines.push_back(head(0) + (mode == 5 ? "Easy Connect Mode" : "Router Mode"));
        return true;
    case TARNWICK_ENABLE:
        lines.push_back(head(0) + (img.u8(231) == 0 ? "Unavailable" : mode == 4 ? "Enabled" : "Disabled"));
        return true;
    case HDLC_ADDR_MODE:
        lines.push_back(head(0) + (mode == 4 || mode == 5 ? "Point-To-Point Mode"
                                                          : write_option(*b.specs[step.key].options, mode)));
        return true;
    case HDLCADDR_SAVE:
        lines.push_back(head(0) + hdlc_addresses_text(img, demodulator_count(img)));
        return true;
    case EASYCON_GW_MODE:
        lines.push_back(head(0) + dotted(img.address(at::gateway)) + " : " +
                        (img.u8(at::gateway_interface) == 3 ? "WAN" : "ETH"));
        return true;
    default:
        return qx71::write_in(own_layout(), config, step, lines);
    }
}

using c = condition;

constexpr write_step program[] = {
    // 1
    {SYS_WORKING_MODE},
    {EASYCON_MCAST_MODE},
    {EASYCON_GW_MODE},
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
    {REDUNDANCY_ACTIVE, c::full_features},
    // 5
    {BASE_BOOT_IMAGE},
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
    // 6
    {RX_HDR_COMPRESSION_ENABLE, c::below_two_demods},
    {TX_L2_HDR_COMPRESSION_ENABLE},
    {RX_L2_HDR_COMPRESSION_ENABLE, c::below_two_demods},
    // 7: transmit keys, then receive keys
    {TX_PYLDCOMP_ENABLE},
    {PARAM_DB_VERSION},
    {PARAM_MODEL_NUM},
    {TARNWICK_ENABLE},
    {TIDAL_ENABLE},
    {AUTO_SWITCH_ENABLE},
    {TFS_ENABLE},
    {ENCRYPT_KEY},
    {DECRYPT_KEY},
    // 8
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
    {VLAN_ENABLE_DISABLE},
    {HDLC_ADDR_MODE},
    // 9
    {QOSC},
    {QOSVC},
    {QOSCDEFR},
    {DIFFSSV},
    {QoS_SR},
    {Rt},
    {ROUTE_HDLC_ADDR_SAVE},
    {BW},
    // 10
    {IGMP_QRYP},
    {IGMP_MXRT},
    {IGMP_MRP},
    {IGMP_QUERIES},
    {IGMP_ROUTERALERT_OPT},
    {IGMP_VERSION2},
    {IGMP_URI},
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
    {CTS_ENABLE},
    {LOAD_SWITCH_ENABLE},
    {LS_STEPUP_THRESHOLD},
    {LS_STEPDOWN_THRESHOLD},
    {LS_SWITCH_DELAY},
    {LS_EXCESS_CAPACITY},
    {CARRIER_INHIBIT_TIME},
    {SAT_ID},
    {SOTM_UPDATE_ENABLE},
    {TW_DPC_ENABLE_ID},
    {TW_DPC_MAX_POWER_ID},
    {TW_DPC_MIN_POWER_ID},
    {TW_DPC_TARGET_EBN0_ID},
    {TW_DPC_TARGET_RANGE_ID},
    {TW_DPC_SPEEDUP_EBN0_ID},
    {DPC_IP_ADDR1},
    {DPC_IP_ADDR2},
    {DPC_IP_ADDR3},
    {DPC_IP_ADDR4},
    // 11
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
    // 12
    {MGC_SAVE},
    {OGC_SAVE},
    {LOGGING_FEATURE},
    {LOGGING_LEVEL},
    {VLAN},
    {AUTO_SAVE_PARAM},
    // 13
    {RX_HDR_COMPRESSION_ENABLE, c::two_or_more_demods, qx71::per_demodulator},
    {RX_L2_HDR_COMPRESSION_ENABLE, c::two_or_more_demods, qx71::per_demodulator},
    // 14
    {HDLCADDR_SAVE},
    {Remote},
    {RemoveCycles},
    {RetryCycles},
    {TIDAL_STATS_ACC_WINDOW},
    {HITLESS_MOD_DELAY},
    {HITLESS_DEMOD_DELAY},
    {HITLESS_64k_LOCK},
    {HITLESS_128k_LOCK},
    {HITLESS_256k_LOCK},
    {HITLESS_512k_LOCK},
    {EntryChnlSwitchRates},
    {TidalPolicies},
    {TOSparm},
};

struct tables {
    std::array<key_spec, key_count> specs = make_specs();
    qx71::layout layout = make_layout(specs);
    build definition{
        qx71::definition().names.first(key_count),
        specs,
        image_size,
        program,
        reset,
        apply,
        write,
        model_code,
        demodulator_count,
    };
};

const tables& the_tables() {
    static const tables t;
    return t;
}

const qx71::layout& own_layout() {
    return the_tables().layout;
}

} // namespace

const build& definition() {
    return the_tables().definition;
}

bool full_features(const image& img) {
    std::uint16_t code = model_code(img);
    return code == 52 || code == 53;
}

bool tarnwick_addressing(const image& img) {
    return img.u8(at::addressing_mode) == 4;
}

void reset(image& img, const factory_settings& settings) {
    image newer(qx71::image_size);
    qx71::reset(newer, settings);
    for (const moved& b : blocks) {
        auto from = newer.bytes(b.from, b.length);
        std::copy(from.begin(), from.end(), img.bytes(b.to, b.length).begin());
    }
    img.set_u8(at::base_boot_image, 0);
    img.set_u8(at::addressing_mode, 3);
    img.fill(at::hdlc_addresses, 64, 0);
    img.set_flag(at::cts, 0, false);
    img.fill(at::gateway, 4, 0);
    img.set_u8(at::gateway_interface, 1);
    img.fill(264, 2, 0);               // no TOSglobalMax here
    img.fill(at::switching + 6, 2, 0); // no LS_STEPDOWN_DELAY here
    img.set_s32(at::dpc, -50);
    img.set_s32(at::dpc + 4, -200);
    img.set_u32(at::dpc + 12, 2);
    for (std::size_t k = 0; k < 12; ++k) {
        img.set_u32(at::diffserv + 8 * k, 0);
        img.set_u32(at::diffserv + 8 * k + 4, 99999);
    }
    img.fill(at::home_state, at::tidal_state - at::home_state, 0);
    img.set_flag(at::tidal_state, 0, true);
    img.set_u16(at::transmit_keys_read, 0);
    img.set_u16(at::receive_keys_read, 0);
}

} // namespace tuneboard::qx54
