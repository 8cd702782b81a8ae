#include <tuneboard/rt3180a.h>
#include <tuneboard/rt3180a_editor/page_tree.h>

#include <algorithm>
#include <stdexcept>

namespace tuneboard::rt3180a_editor {

namespace {

constexpr int root = -1;

struct node_info {
    const char* label;
    const char* title; // nullptr: the label
    int parent;
};

constexpr node_info nodes[page_count] = {
    {"Working Mode", nullptr, root},
    {"Tarnwick", nullptr, root},
    {"TIDAL", "TIDAL: Hub", 1},
    {"Remote List", "TIDAL Remote List", 2},
    {"Remote List", "ECM Remote List", 2},
    {"Remote List", "GIR Remote List", 2},
    {"Remote Removal", "TIDAL Automatic Remote Removal", 2},
    {"TIDAL", "TIDAL: Remote", 1},
    {"Switching", "Automatic Switching: Hub", 1},
    {"Switching", "Automatic Switching: Remote", 1},
    {"TOS", "Type of Service Switch Rules", 9},
    {"DPC", "Dynamic Power Control", 1},
    {"Calibration", "Dynamic Power Control Calibration", 11},
    {"DPC", "Dynamic Power Control: Expansion", 1},
    {"Home State", nullptr, 1},
    {"Mod", "Modulator Home State", 14},
    {"Demod", "Demodulator Home State", 14},
    {"Routing", "Static Routes", root},
    {"OSPF", "Open Shortest Path First", 17},
    {"LAN", "Local Area Network", root},
    {"ARP", "Address Resolution Protocol", 19},
    {"WAN", "Wide Area Network", root},
    {"Diff Serv", "Differentiated Services", 21},
    {"NTP", "Network Time Protocol", root},
    {"Event Log", nullptr, root},
    {"Identification", nullptr, root},
};

// The nodes a working mode shows or hides, and the shown value per mode 0 to 7.
constexpr page mode_nodes[] = {page::tarnwick,      page::tidal_hub,        page::tidal_remote,
                               page::switching_hub, page::switching_remote, page::dpc,
                               page::dpc_expansion, page::home_state,       page::ospf};
constexpr bool mode_shows[8][9] = {
    {1, 1, 0, 1, 0, 1, 0, 1, 1}, {1, 0, 0, 0, 0, 0, 1, 1, 0}, {1, 0, 1, 0, 1, 1, 0, 1, 1},
    {1, 0, 0, 0, 0, 0, 1, 1, 0}, {0, 0, 0, 0, 0, 0, 0, 0, 1}, {0, 0, 0, 0, 0, 0, 0, 0, 1},
    {0, 0, 0, 0, 0, 0, 0, 0, 1}, {0, 0, 0, 0, 0, 0, 0, 0, 0},
};

std::size_t offset_of(const char* key) {
    return rt3180a::key(rt3180a::key_from_name(key)).offset;
}

bool multicast(const ipv4& a) noexcept {
    return a[0] >= 224 && a[0] <= 239;
}
bool unset(const ipv4& a) noexcept {
    return a == ipv4{};
}

struct field_name {
    page owner;
    const char* name;
};
constexpr field_name checked_fields[] = {
    {page::tidal_hub, "Nominal Slot Size"},
    {page::tidal_hub, "Slot Minimum"},
    {page::tidal_hub, "Burst Map Multicast IP Address"},
    {page::tidal_hub, "Outbound IP Address for DPC"},
    {page::tidal_remote, "Burst Map Multicast IP Address"},
    {page::tarnwick, "Multicast Mgmt Address:"},
    {page::switching_hub, "Switch Delay"},
    {page::switching_remote, "Step Delay"},
    {page::ospf, "Cost"},
    {page::ospf, "Hello Interval"},
    {page::ospf, "Dead Interval"},
    {page::ospf, "Retransmit Interval"},
    {page::wan, "WAN-to-WAN Internal\nMulticast Address:"},
    {page::modulator, "Modulation Type:"},
    {page::modulator, "Coding Type:"},
    {page::modulator, "Coding Rate:"},
    {page::demodulator, "Modulation Type:"},
    {page::demodulator, "Coding Type:"},
    {page::demodulator, "Coding Rate:"},
};

constexpr page examined_pages[] = {page::tarnwick,
                                   page::tidal_hub,
                                   page::tidal_remote,
                                   page::switching_hub,
                                   page::switching_remote,
                                   page::modulator,
                                   page::demodulator,
                                   page::ospf,
                                   page::wan};

} // namespace

const char* label_of(page p) noexcept {
    return nodes[static_cast<std::size_t>(p)].label;
}
const char* title_of(page p) noexcept {
    const node_info& n = nodes[static_cast<std::size_t>(p)];
    return n.title ? n.title : n.label;
}

page parent_of(page p) noexcept {
    const int parent = nodes[static_cast<std::size_t>(p)].parent;
    return parent == root ? p : static_cast<page>(parent);
}

page_tree::page_tree(const image& config) {
    m_enabled.fill(true);
    const std::uint8_t method = config.u8(offset_of("TIDAL_TYPE"));
    m_enabled[index(page::tidal_remote_list)] = method != 3 && method != 4;
    m_enabled[index(page::ecm_remote_list)] = method == 4;
    m_enabled[index(page::gir_remote_list)] = method == 3;
    const std::size_t model = offset_of("PARAM_MODEL_NUM");
    const bool modulators = config.u32(model + 24) != 0;
    const bool demodulators = config.u32(model + 28) != 0;
    m_enabled[index(page::modulator)] = modulators;
    m_enabled[index(page::demodulator)] = demodulators;
    const std::uint8_t mode = config.u8(offset_of("SYS_WORKING_MODE"));
    m_enabled[index(page::ospf)] = mode != 1 && mode != 3 && mode != 7;
    m_enabled[index(page::wan)] = modulators;
    m_enabled[index(page::diff_serv)] = modulators;
}

void page_tree::show_page(page p, bool shown) {
    m_enabled[index(p)] = shown;
}

void page_tree::working_mode_changed(std::uint8_t mode) {
    if (mode > 7)
        return;
    for (std::size_t i = 0; i < std::size(mode_nodes); ++i)
        show_page(mode_nodes[i], mode_shows[mode][i]);
}

void page_tree::allocation_method_changed(std::uint8_t method) {
    if (method > 4)
        return;
    show_page(page::tidal_remote_list, method <= 2);
    show_page(page::ecm_remote_list, method == 4);
    show_page(page::gir_remote_list, method == 3);
}

bool page_tree::in_tree(page p) const {
    for (int i = static_cast<int>(index(p)); i != root; i = nodes[i].parent)
        if (!m_enabled[static_cast<std::size_t>(i)])
            return false;
    return true;
}

std::vector<std::pair<int, page>> page_tree::shown() const {
    std::vector<std::pair<int, page>> out;
    // The table lists every child after its parent and the children of a node in their order.
    for (std::size_t i = 0; i < page_count; ++i) {
        const page p = static_cast<page>(i);
        if (!in_tree(p))
            continue;
        int depth = 0;
        for (int up = nodes[i].parent; up != root; up = nodes[up].parent)
            ++depth;
        out.emplace_back(depth, p);
    }
    return out;
}

configuration_check::configuration_check() {
    for (const field_name& f : checked_fields)
        m_fields.push_back({f.owner, f.name, {}});
}

bool configuration_check::examined(page p) noexcept {
    return std::find(std::begin(examined_pages), std::end(examined_pages), p) != std::end(examined_pages);
}

std::string& configuration_check::text(page owner, std::string_view name) {
    for (field& f : m_fields)
        if (f.owner == owner && name == f.name)
            return f.warning;
    throw std::logic_error("no such checked field");
}

const std::string& configuration_check::warning(page owner, std::string_view name) const {
    return const_cast<configuration_check*>(this)->text(owner, name);
}

void configuration_check::validate(const image& c, page_tree& tree) {
    auto s32 = [&](const char* key) { return c.s32(offset_of(key)); };
    auto address = [&](const char* key) { return c.address(offset_of(key)); };
    const char* not_multicast = "Not a valid multicast address.";

    // TIDAL: Hub.
    const std::int32_t rate = s32("TWHS_RX_DATA_RATE");
    const std::int32_t low = rate >= 4800 && rate <= 4920000 ? 12800000 / rate : 1;
    const std::string low_message = "Slot size less than recommended low limit of " + std::to_string(low) +
                                    " msec. at " + std::to_string(rate) + " bps.";
    const std::int32_t nominal = s32("TIDAL_SLOT"), minimum = s32("TIDAL_MIN_SLOT"),
                       maximum = s32("TIDAL_MAX_SLOT");
    std::string& nominal_text = text(page::tidal_hub, "Nominal Slot Size");
    std::string& minimum_text = text(page::tidal_hub, "Slot Minimum");
    switch (c.u8(offset_of("TIDAL_TYPE"))) {
    case 0:
        nominal_text = nominal < low ? low_message : "";
        minimum_text.clear();
        break;
    case 1:
        nominal_text = nominal < low ? low_message : "";
        minimum_text = minimum < low       ? low_message
                       : minimum > nominal ? "Minimum slot size greater than nominal"
                                           : "";
        break;
    case 2:
    case 4:
        nominal_text.clear();
        minimum_text = minimum < low       ? low_message
                       : minimum > maximum ? "Minimum slot size greater than maximum"
                                           : "";
        break;
    case 3:
        nominal_text.clear();
        minimum_text = minimum < low ? low_message : "";
        break;
    default:
        break;
    }
    const ipv4 burst_map = address("TIDAL_MCAST_IP");
    const std::string burst_text = !unset(burst_map) && !multicast(burst_map) ? not_multicast : "";
    text(page::tidal_hub, "Burst Map Multicast IP Address") = burst_text;
    text(page::tidal_hub, "Outbound IP Address for DPC") =
        multicast(address("TIDAL_OUTBOUND_IP")) ? "Not a valid unicast address." : "";
    text(page::tidal_remote, "Burst Map Multicast IP Address") = burst_text;

    text(page::tarnwick, "Multicast Mgmt Address:") =
        multicast(address("MCAST_KRX_MGMT_IP_ADDR")) ? "" : "Management Address should be Multicast";

    const bool delay_too_short = c.flag(offset_of("LOAD_SWITCH_ENABLE"), 0) && s32("LS_SWITCH_DELAY") < 1;
    text(page::switching_hub, "Switch Delay") = delay_too_short ? "Delay must be at least 1 sec." : "";
    text(page::switching_remote, "Step Delay") = delay_too_short ? "Delay must be at least 1 sec." : "";

    const bool ospf = c.flag(offset_of("OSPF_ENABLE"), 0);
    auto at_least_one = [&](bool zero, const char* message) { return ospf && zero ? message : ""; };
    text(page::ospf, "Cost") =
        at_least_one(c.u16(offset_of("OSPF_COST")) == 0, "Cost must be at least 1 sec.");
    text(page::ospf, "Hello Interval") =
        at_least_one(s32("OSPF_HELLO_INTERVAL") == 0, "Hello interval must be at least 1 sec.");
    text(page::ospf, "Dead Interval") =
        at_least_one(s32("OSPF_DEAD_INTERVAL") == 0, "Dead interval must be at least 1 sec.");
    text(page::ospf, "Retransmit Interval") =
        at_least_one(s32("OSPF_RETRANSMIT_INTERVAL") == 0, "Retransmit interval must be at least 1 sec.");

    const ipv4 wan = address("WAN2WAN_INTERNAL_MCAST_IP");
    text(page::wan, "WAN-to-WAN Internal\nMulticast Address:") =
        !unset(wan) && !multicast(wan) ? not_multicast : "";

    auto home_state = [&](page owner, const char* modulation, const char* fec, const char* code_rate) {
        const std::int32_t m = s32(modulation), f = s32(fec), r = s32(code_rate);
        text(owner, "Modulation Type:") = m == 0 || m == 1 ? "" : "Unsupported modulation";
        text(owner, "Coding Type:") = f == 2 ? "" : "Unsupported FEC type";
        text(owner, "Coding Rate:") = r == 2 || r == 7 ? "" : "Unsupported code rate";
    };
    home_state(page::modulator, "TWHS_TX_MODULATION", "TWHS_TX_FEC_TYPE", "TWHS_TX_CODE_RATE");
    home_state(page::demodulator, "TWHS_RX_MODULATION", "TWHS_RX_FEC_TYPE", "TWHS_RX_CODE_RATE");

    for (page p : examined_pages)
        tree.set_page_error(p, std::any_of(m_fields.begin(), m_fields.end(), [&](const field& f) {
                                return f.owner == p && !f.warning.empty();
                            }));
}

} // namespace tuneboard::rt3180a_editor
