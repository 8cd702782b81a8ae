// The 5.4 build's Tarnwick, Network, Mngd Switch and IGMP pages of the property sheet. The HDLC
// addressing mode (offset 154) stands in for 7.1's working mode: 4 is Tarnwick addressing, 5 the managed
// switch. The pages check for themselves: no warning icons, every check refuses at apply.
#include "state_pages.h"
#include "tidal_page.h"

#include <tuneboard/kinds.h>
#include <tuneboard/qx54.h>
#include <tuneboard/qx54_editor/pages.h>
#include <tuneboard/qx54_editor/qos.h>
#include <tuneboard/qx71_editor/pages.h>

#include <cstdio>

namespace tuneboard::qx54_editor {
namespace {

using krx::ui::control_kind;
using krx::ui::control_template;

constexpr DWORD child_style = WS_CHILD;
constexpr DWORD check_style = BS_AUTOCHECKBOX | WS_TABSTOP;
constexpr DWORD edit_style = ES_AUTOHSCROLL | WS_TABSTOP;
constexpr DWORD radio_style = BS_AUTORADIOBUTTON | WS_TABSTOP;

constexpr std::uint8_t tarnwick_addressing = 4;
constexpr std::uint8_t managed_switch_mode = 5;

std::string seconds_text(std::uint32_t seconds) {
    return format_with_unit(decimal(seconds), time_units);
}

bool multicast(const ipv4& a) {
    return a[0] >= 224 && a[0] <= 239;
}

bool zero(const ipv4& a) {
    return a == ipv4{};
}

// ---- Tarnwick ----

namespace tw {
constexpr int hub = 1175;
constexpr int remote = 1176;
constexpr int expansion = 1186;
constexpr int streamer = 1477;
constexpr int heart_beat = 1490;
constexpr int on_the_move = 1545;
constexpr int inhibit_box = 1426;
constexpr int inhibit = 1427;
constexpr int network_id = 1268;
constexpr int database = 1494;
constexpr int node_name = 1267;
constexpr int transmit_label = 1533;
constexpr int transmit = 1270;
constexpr int receive = 1271;

constexpr std::size_t transmit_at = 0;
constexpr std::size_t receive_at = 4;
constexpr std::size_t node_name_at = 100;
constexpr std::size_t network_id_at = 124;
constexpr std::size_t role_at = 125;
constexpr std::size_t heart_beat_at = 126;
constexpr std::size_t expansion_at = 157;
constexpr std::size_t inhibit_at = 162;
constexpr std::size_t streamer_at = 250;
constexpr std::size_t satellite_at = 274;
constexpr std::size_t on_the_move_at = 278;
constexpr std::size_t database_at = 3042;
} // namespace tw

constexpr control_template tarnwick_controls[] = {
    {control_kind::group_box, -1, u"Role Designation", 0, 7, 4, 110, 30},
    {control_kind::radio, tw::hub, u"Hub", radio_style | WS_GROUP, 14, 16, 40, 12},
    {control_kind::radio, tw::remote, u"Remote", radio_style, 60, 16, 50, 12},
    {control_kind::check_box, tw::expansion, u"Expansion Unit", check_style, 124, 16, 100, 12},
    {control_kind::check_box, tw::streamer, u"Enable TFS", check_style, 7, 38, 100, 12},
    {control_kind::check_box, tw::heart_beat, u"Enable Heart Beat", check_style, 7, 52, 100, 12},
    {control_kind::check_box, tw::on_the_move, u"Enable SOTM", check_style, 124, 38, 100, 12},
    {control_kind::check_box, tw::inhibit_box, u"Carrier Inhibit Timer:", check_style, 7, 68, 110, 12},
    {control_kind::edit, tw::inhibit, u"", edit_style, 124, 67, 80, 13},
    {control_kind::label, -1, u"Network Id:", 0, 7, 86, 110, 10},
    {control_kind::edit, tw::network_id, u"", edit_style, 124, 84, 80, 13},
    {control_kind::label, -1, u"Node name:", 0, 7, 104, 110, 10},
    {control_kind::edit, tw::node_name, u"", edit_style, 124, 102, 105, 13},
    {control_kind::label, tw::transmit_label, u"Transmit to KRX Address:", 0, 7, 122, 110, 10},
    {control_kind::ip_address, tw::transmit, u"", WS_TABSTOP, 124, 120, 80, 13},
    {control_kind::label, -1, u"Receive Multicast Address:", 0, 7, 140, 110, 10},
    {control_kind::ip_address, tw::receive, u"", WS_TABSTOP, 124, 138, 80, 13},
    {control_kind::label, -1, u"Database:", 0, 7, 158, 110, 10},
    {control_kind::label, tw::database, u"", 0, 124, 158, 105, 10},
};
constexpr krx::ui::dialog_template tarnwick_dialog{u"", child_style, 0, 0, 236, 200, tarnwick_controls};

constexpr range carrier_limit{"CARRIER_INHIBIT_TIME", 0, 255, shape::at_most, "0", "255secs"};

class tarnwick_page final : public ui::dialog_page {
public:
    explicit tarnwick_page(ui::page_site& site) : dialog_page(site, tarnwick_dialog) {}

private:
    bool addressing() const { return working().u8(qx54::at::addressing_mode) == tarnwick_addressing; }
    bool transmit_stored() const { return !zero(working().address(tw::transmit_at)); }

    void load() override {
        const image& img = working();
        const bool hub = img.u8(tw::role_at) == 0;
        set_check(tw::hub, hub);
        set_check(tw::remote, !hub);
        set_check(tw::expansion, img.flag(tw::expansion_at, 0));
        set_check(tw::heart_beat, img.flag(tw::heart_beat_at, 0));
        const std::uint16_t inhibit = img.u16(tw::inhibit_at);
        set_check(tw::inhibit_box, inhibit != 0);
        set_text(tw::inhibit, seconds_text(inhibit));
        set_text(tw::network_id, std::to_string(img.u8(tw::network_id_at)));
        set_text(tw::node_name, img.text(tw::node_name_at, 24));
        set_address(tw::receive, img.address(tw::receive_at));
        set_address(tw::transmit, img.address(tw::transmit_at));
        show(tw::transmit, transmit_stored());
        show(tw::transmit_label, transmit_stored());
        set_check(tw::streamer, img.u8(tw::streamer_at) == 2);
        set_text(tw::database, "1." + std::string(img.text(tw::database_at, 20)));
        on_the_move_for_role();
        enable_rule();
    }

    // Satellite On The Move shows the hub's flag for a hub, a stored satellite id for a remote.
    void on_the_move_for_role() {
        const image& img = working();
        if (checked(tw::hub))
            set_check(tw::on_the_move, img.flag(tw::on_the_move_at, 0));
        else
            set_check(tw::on_the_move, img.u32(tw::satellite_at) != 0);
    }

    void enable_rule() {
        const bool t = addressing();
        const bool w = qx54::full_features(working());
        const bool hub = checked(tw::hub);
        const bool remote = checked(tw::remote);
        const bool expansion = checked(tw::expansion);
        const bool inhibit = checked(tw::inhibit_box);
        const bool on_the_move = checked(tw::on_the_move);
        enable(tw::remote, expansion || w);
        enable(tw::expansion, hub || w);
        enable(tw::inhibit_box, !expansion);
        enable(tw::inhibit, inhibit);
        enable(tw::network_id, t);
        enable(tw::node_name, t);
        enable(tw::transmit, t && transmit_stored());
        enable(tw::receive, t);
        enable(tw::streamer, working().u8(tw::streamer_at) != 0);
        enable(tw::heart_beat, t && hub);
        enable(tw::on_the_move, hub || on_the_move);
        if (remote)
            set_check(tw::heart_beat, false);
        if (expansion)
            set_check(tw::inhibit_box, false);
        if (!checked(tw::inhibit_box))
            set_text(tw::inhibit, "0sec");
    }

    void read_back() override {
        image& img = working();
        static constexpr int roles[] = {tw::hub, tw::remote};
        const bool remote = read_radio(roles) == 1;
        img.set_u8(tw::role_at, remote ? 1 : 0);
        img.set_flag(tw::expansion_at, 0, read_check(tw::expansion));
        img.set_flag(tw::heart_beat_at, 0, read_check(tw::heart_beat));
        const std::uint32_t inhibit = read_duration(tw::inhibit, decimal(1));
        check_range(carrier_limit, inhibit);
        img.set_u16(tw::inhibit_at, static_cast<std::uint16_t>(inhibit));
        const std::uint32_t network_id = read_number(tw::network_id, 255);
        if (network_id == 0)
            throw generic_error("The TW_NETWORK_ID must be within 1 and 255.");
        img.set_u8(tw::network_id_at, static_cast<std::uint8_t>(network_id));
        img.set_text(tw::node_name_at, 24, read_text(tw::node_name));
        // A hidden transmit address is one the unit does not have.
        const ipv4 transmit = transmit_stored() ? read_address(tw::transmit) : ipv4{};
        img.set_address(tw::transmit_at, transmit);
        const ipv4 receive = read_address(tw::receive);
        img.set_address(tw::receive_at, receive);
        const bool streamer = read_check(tw::streamer);
        if (img.u8(tw::streamer_at) != 0)
            img.set_u8(tw::streamer_at, streamer ? 2 : 1);
        if (addressing()) {
            set_field(tw::transmit);
            if (multicast(transmit))
                throw generic_error("Not a valid unicast address.");
            set_field(tw::receive);
            if (!zero(receive) && !multicast(receive))
                throw generic_error("Not a valid multicast address.");
        }
        const bool expansion = img.flag(tw::expansion_at, 0);
        if (expansion) {
            img.set_flag(qx54::at::cts, 0, false);
            img.set_flag(qx54::at::switching, 2, false); // load switching
        }
        if (!remote || expansion)
            for (unsigned bit : {0u, 1u, 3u, 4u}) // voice, video, TOS and QoS detection
                img.set_flag(qx54::at::switching, bit, false);
        if (remote && inhibit >= 1 && inhibit <= 4) {
            set_field(tw::inhibit);
            throw generic_error("For remotes, carrier inhibit time should be at least 5.");
        }
        const bool on_the_move = read_check(tw::on_the_move);
        if (!remote)
            img.set_flag(tw::on_the_move_at, 0, on_the_move);
        else if (!on_the_move)
            img.set_u32(tw::satellite_at, 0);
    }

    bool command(int id, WORD code) override {
        if (code != BN_CLICKED)
            return false;
        if (id == tw::hub || id == tw::remote)
            on_the_move_for_role();
        else if (id != tw::expansion && id != tw::inhibit_box && id != tw::on_the_move)
            return false;
        enable_rule();
        return true;
    }
};

// ---- Network ----

namespace net {
constexpr int addressing = 1487;
constexpr int multicast = 1298;
constexpr int dhcp = 1425;
constexpr int latency = 1489;
constexpr int address = 1275;
constexpr int subnet = 1276;
constexpr int mac = 1274;
constexpr int speed = 1282;
constexpr int link = 1502;

constexpr std::size_t mac_at = 86;
constexpr std::size_t address_at = 94;
constexpr std::size_t subnet_at = 98;
constexpr std::size_t speed_at = 99;
constexpr std::size_t multicast_at = 126; // bit 4
constexpr std::size_t dhcp_at = 158;
constexpr std::size_t link_at = 3084;
} // namespace net

constexpr control_template network_controls[] = {
    {control_kind::label, -1, u"HDLC Addressing Mode:", 0, 7, 9, 90, 10},
    {control_kind::combo_box, net::addressing, u"", CBS_DROPDOWNLIST | WS_TABSTOP, 100, 7, 120, 80},
    {control_kind::check_box, net::multicast, u"Enable All Downlink Multicast", check_style, 7, 24, 200, 12},
    {control_kind::label, -1, u"DHCP Server IP Address:", 0, 7, 42, 90, 10},
    {control_kind::ip_address, net::dhcp, u"", WS_TABSTOP, 100, 40, 80, 13},
    {control_kind::label, -1, u"Dynamic Buffer Latency:", 0, 7, 60, 90, 10},
    {control_kind::edit, net::latency, u"", edit_style, 100, 58, 80, 13},
    {control_kind::group_box, -1, u"Ethernet", 0, 7, 76, 226, 110},
    {control_kind::label, -1, u"IP Address:", 0, 14, 90, 80, 10},
    {control_kind::ip_address, net::address, u"", WS_TABSTOP | WS_DISABLED, 100, 88, 80, 13},
    {control_kind::label, -1, u"Subnet Bits:", 0, 14, 106, 80, 10},
    {control_kind::edit, net::subnet, u"", edit_style, 100, 104, 30, 13},
    {control_kind::label, -1, u"MAC Address:", 0, 14, 122, 80, 10},
    {control_kind::edit, net::mac, u"", edit_style | ES_READONLY, 100, 120, 80, 13},
    {control_kind::label, -1, u"Speed/Mode:", 0, 14, 138, 80, 10},
    {control_kind::combo_box, net::speed, u"", CBS_DROPDOWNLIST | WS_TABSTOP, 100, 136, 120, 80},
    {control_kind::label, net::link, u"", 0, 14, 154, 212, 28},
};
constexpr krx::ui::dialog_template network_dialog{u"", child_style, 0, 0, 236, 200, network_controls};

constexpr const char* addressing_items[] = {"Small Network Mode", "Large Network Mode", "Point-To-Point Mode",
                                            "Tarnwick Addressing", "Managed Switch Mode"};
constexpr const char* speed_items[] = {"Auto", "10 MB/sec Half Duplex", "10 MB/sec Full Duplex",
                                       "100 MB/sec Half Duplex", "100 MB/sec Full Duplex"};
constexpr range latency_limit{"DYNBUF_LATENCY", 200, 5000, shape::within, "0.200secs", "5.000secs"};

// Bit 0 of each Tarnwick feature's byte, cleared when the unit leaves Tarnwick addressing.
constexpr std::size_t tarnwick_features[] = {
    232,  // AUTO_SWITCH_ENABLE
    251,  // CTS_ENABLE
    126,  // TW_HEARTBEAT_ENABLE
    3354, // TIDAL_BFAT_ENABLE
    230,  // TIDAL_ENABLE
    233,  // TW_DPC_ENABLE_ID
};

std::string mac_text(std::span<const std::uint8_t> mac) {
    char text[18];
    std::snprintf(text, sizeof text, "%02X-%02X-%02X-%02X-%02X-%02X", mac[0], mac[1], mac[2], mac[3], mac[4],
                  mac[5]);
    return text;
}

class network_page final : public ui::dialog_page {
public:
    explicit network_page(ui::page_site& site) : dialog_page(site, network_dialog) {}

private:
    void load() override {
        const image& img = working();
        const bool demodulators = img.u16(qx54::at::model + 4) != 0;
        // Managed switch mode only for the models with a switch.
        const std::size_t modes = qx54::full_features(img) ? 5 : 4;
        clear_items(net::addressing);
        for (std::size_t i = 0; i < modes; ++i)
            add_item(net::addressing, addressing_items[i], static_cast<LPARAM>(i));
        const std::uint8_t mode = img.u8(qx54::at::addressing_mode);
        const std::size_t item = mode >= 2 && mode <= 5 ? mode - 1u : 0u;
        select(net::addressing, item < modes ? static_cast<int>(item) : -1);
        set_check(net::multicast, img.flag(net::multicast_at, 4) && demodulators);
        set_address(net::dhcp, img.address(net::dhcp_at));
        set_text(net::latency, format_milliseconds(img.u16(qx54::at::dynamic_buffer)));
        set_address(net::address, img.address(net::address_at));
        set_text(net::subnet, std::to_string(img.u8(net::subnet_at)));
        set_text(net::mac, mac_text(img.bytes(net::mac_at, 6)));
        clear_items(net::speed);
        for (std::size_t i = 0; i < std::size(speed_items); ++i)
            add_item(net::speed, speed_items[i], static_cast<LPARAM>(i));
        const std::uint8_t speed = img.u8(net::speed_at);
        select(net::speed, speed >= 1 && speed <= 4 ? speed : 0);
        set_text(net::link, img.text(net::link_at, 128));
        enable(net::address, false);
        enable(net::multicast, demodulators);
    }

    void read_back() override {
        image& img = working();
        set_field(net::addressing);
        const int mode = selection(net::addressing);
        if (mode < 0)
            throw generic_error("UNDEFINED");
        img.set_u8(qx54::at::addressing_mode,
                   static_cast<std::uint8_t>(item_data(net::addressing, mode) + 1));
        img.set_flag(net::multicast_at, 4, read_check(net::multicast));
        const ipv4 dhcp = read_address(net::dhcp);
        img.set_address(net::dhcp_at, dhcp);
        const std::uint32_t latency = read_duration(net::latency, decimal(1, -3));
        check_range(latency_limit, latency);
        img.set_u16(qx54::at::dynamic_buffer, static_cast<std::uint16_t>(latency));
        const std::uint32_t bits = read_number(net::subnet, 255);
        check_subnet_bits(bits);
        img.set_u8(net::subnet_at, static_cast<std::uint8_t>(bits));
        auto mac = qx71_editor::read_mac_text(read_text(net::mac));
        std::copy(mac.begin(), mac.end(), img.bytes(net::mac_at, 6).begin());
        set_field(net::speed);
        const int speed = selection(net::speed);
        if (speed < 0)
            throw generic_error("UNDEFINED");
        img.set_u8(net::speed_at, static_cast<std::uint8_t>(item_data(net::speed, speed)));
        if (bits < 8 || bits > 30) {
            set_field(net::subnet);
            throw generic_error("Number of subnet bits must be between 8 and 30.");
        }
        // A relay must be a usable host: not below 10.0.0.0, not loopback, not multicast or above.
        if (!zero(dhcp) && (dhcp[0] < 10 || dhcp[0] == 127 || dhcp[0] > 223)) {
            set_field(net::dhcp);
            throw generic_error("Illegal IP address.");
        }
        if (img.u8(qx54::at::addressing_mode) == tarnwick_addressing)
            return;
        for (std::size_t at : tarnwick_features)
            img.set_flag(at, 0, false);
        for (unsigned bit = 0; bit <= 4; ++bit) // the five switching flags
            img.set_flag(qx54::at::switching, bit, false);
    }
};

// ---- Mngd Switch ----

namespace ms {
constexpr int multicast = 1289;
constexpr int vlan = 1523;
constexpr int learning = 1511;
constexpr int gateway = 1510;
constexpr int ethernet = 1508;
constexpr int wan = 1509;

constexpr std::size_t multicast_at = 8;
constexpr std::size_t vlan_at = 263;
constexpr std::size_t learning_at = 279;
constexpr ui::image_field rows[] = {
    {multicast, multicast_at, &ui::image_fields::flag, 0},
    {vlan, vlan_at, &ui::image_fields::flag, 0},
    {learning, learning_at, &ui::image_fields::flag, 0},
    {gateway, qx54::at::gateway, &ui::image_fields::address},
};
} // namespace ms

constexpr control_template managed_switch_controls[] = {
    {control_kind::check_box, ms::multicast, u"Enable Managed Switch Multicast", check_style, 7, 7, 220, 12},
    {control_kind::check_box, ms::vlan, u"Enable VLAN (Virtual Local Area Network)", check_style, 7, 21, 220,
     12},
    {control_kind::check_box, ms::learning, u"Enable Managed Switch MAC Learning", check_style, 7, 35, 220,
     12},
    {control_kind::group_box, -1, u"Managed Switch Gateway:", 0, 7, 52, 226, 56},
    {control_kind::label, -1, u"Address:", 0, 14, 66, 60, 10},
    {control_kind::ip_address, ms::gateway, u"", WS_TABSTOP, 80, 64, 80, 13},
    {control_kind::group_box, -1, u"Interface", 0, 14, 80, 150, 24},
    {control_kind::radio, ms::ethernet, u"Ethernet", radio_style | WS_GROUP, 20, 90, 60, 12},
    {control_kind::radio, ms::wan, u"WAN", radio_style, 90, 90, 60, 12},
};
constexpr krx::ui::dialog_template managed_switch_dialog{
    u"", child_style, 0, 0, 236, 200, managed_switch_controls};

class managed_switch_page final : public ui::dialog_page {
public:
    explicit managed_switch_page(ui::page_site& site) : dialog_page(site, managed_switch_dialog) {}

private:
    void load() override {
        const image& img = working();
        load_fields(ms::rows);
        const bool wan = img.u8(qx54::at::gateway_interface) == 3;
        set_check(ms::ethernet, !wan);
        set_check(ms::wan, wan);
        // A set box can always be cleared; VLAN and learning are set only in managed switch mode.
        const bool switch_mode = img.u8(qx54::at::addressing_mode) == managed_switch_mode;
        enable(ms::multicast, img.flag(ms::multicast_at, 0) || qx54::full_features(img));
        enable(ms::vlan, img.flag(ms::vlan_at, 0) || switch_mode);
        enable(ms::learning, img.flag(ms::learning_at, 0) || switch_mode);
    }

    void read_back() override {
        image& img = working();
        read_fields(ms::rows);
        static constexpr int interfaces[] = {ms::ethernet, ms::wan};
        img.set_u8(qx54::at::gateway_interface, read_radio(interfaces) == 1 ? 3 : 1);
    }
};

// ---- IGMP ----

namespace igmp {
constexpr int enable = 1346;
constexpr int query_period = 1347;
constexpr int response_time = 1348;
constexpr int missed = 1349;
constexpr int queries = 1350;
constexpr int v1 = 1351;
constexpr int v2 = 1352;
constexpr int router_alert = 1353;
constexpr int report_interval = 1354;

constexpr std::size_t enable_at = 228;
constexpr std::size_t missed_at = qx54::at::igmp;
constexpr std::size_t flags_at = qx54::at::igmp + 1;
constexpr std::size_t query_period_at = qx54::at::igmp + 2;
constexpr std::size_t response_time_at = qx54::at::igmp + 4;
constexpr std::size_t report_interval_at = qx54::at::igmp + 6;
// The client's switches beside its version.
constexpr ui::image_field client_switches[] = {
    {queries, flags_at, &ui::image_fields::flag, 0},
    {router_alert, flags_at, &ui::image_fields::flag, 2},
};
} // namespace igmp

constexpr control_template igmp_controls[] = {
    {control_kind::check_box, igmp::enable, u"Enable Internet Group Management Protocol", check_style, 7, 4,
     220, 12},
    {control_kind::group_box, -1, u"Modem as IGMP Server", 0, 7, 18, 226, 64},
    {control_kind::label, -1, u"Query Period:", 0, 14, 31, 130, 10},
    {control_kind::edit, igmp::query_period, u"", edit_style, 150, 29, 70, 13},
    {control_kind::label, -1, u"Maximum Response Time:", 0, 14, 47, 130, 10},
    {control_kind::edit, igmp::response_time, u"", edit_style, 150, 45, 70, 13},
    {control_kind::label, -1, u"Number of Missed Responses Before Leaving IGMP Group:", 0, 14, 65, 180, 10},
    {control_kind::edit, igmp::missed, u"", edit_style, 196, 63, 24, 13},
    {control_kind::group_box, -1, u"Modem as IGMP Client", 0, 7, 86, 226, 100},
    {control_kind::check_box, igmp::queries, u"Recognize IGMP Queries", check_style, 14, 98, 200, 12},
    {control_kind::group_box, -1, u"Version", 0, 14, 112, 100, 24},
    {control_kind::radio, igmp::v1, u"V1", radio_style | WS_GROUP, 20, 122, 40, 12},
    {control_kind::radio, igmp::v2, u"V2", radio_style, 64, 122, 40, 12},
    {control_kind::check_box, igmp::router_alert, u"Router Alert Option for V1 Report", check_style, 14, 140,
     200, 12},
    {control_kind::label, -1, u"Unsolicited Report Interval:", 0, 14, 158, 110, 10},
    {control_kind::edit, igmp::report_interval, u"", edit_style, 150, 156, 70, 13},
};
constexpr krx::ui::dialog_template igmp_dialog{u"", child_style, 0, 0, 236, 200, igmp_controls};

constexpr range query_period_limit{"IGMP_QRYP", 1, 600, shape::within, "1secs", "600secs"};
constexpr range response_time_limit{"IGMP_MXRT", 1, 598, shape::within, "1secs", "598secs"};
constexpr range missed_limit{"IGMP_MRP", 1, 30, shape::within, "1", "30"};
constexpr range report_interval_limit{"IGMP_URI", 0, 25, shape::within, "0secs", "25secs"};

class igmp_page final : public ui::dialog_page {
public:
    explicit igmp_page(ui::page_site& site) : dialog_page(site, igmp_dialog) {}

private:
    void load() override {
        const image& img = working();
        const std::uint8_t enabled = img.u8(igmp::enable_at);
        set_check(igmp::enable, enabled == 2);
        enable(igmp::enable, enabled != 0);
        set_text(igmp::query_period, seconds_text(img.u16(igmp::query_period_at)));
        set_text(igmp::response_time, seconds_text(img.u16(igmp::response_time_at)));
        set_text(igmp::missed, std::to_string(img.u8(igmp::missed_at)));
        const bool v2 = img.flag(igmp::flags_at, 1);
        set_check(igmp::v1, !v2);
        set_check(igmp::v2, v2);
        load_fields(igmp::client_switches);
        set_text(igmp::report_interval, seconds_text(img.u16(igmp::report_interval_at)));
        // The client side only on the models with a switch; the server side always.
        const bool w = qx54::full_features(img);
        for (int id : {igmp::queries, igmp::v1, igmp::v2, igmp::report_interval})
            enable(id, w);
        enable(igmp::router_alert, w && checked(igmp::v1));
    }

    void read_back() override {
        image& img = working();
        if (enabled(igmp::enable))
            img.set_u8(igmp::enable_at, read_check(igmp::enable) ? 2 : 1);
        const std::uint32_t period = read_duration(igmp::query_period, decimal(1));
        check_range(query_period_limit, period);
        img.set_u16(igmp::query_period_at, static_cast<std::uint16_t>(period));
        const std::uint32_t response = read_duration(igmp::response_time, decimal(1));
        check_range(response_time_limit, response);
        img.set_u16(igmp::response_time_at, static_cast<std::uint16_t>(response));
        const std::uint32_t missed = read_number(igmp::missed, 255);
        check_range(missed_limit, missed);
        img.set_u8(igmp::missed_at, static_cast<std::uint8_t>(missed));
        // The client fields are read back also while disabled.
        static constexpr int versions[] = {igmp::v1, igmp::v2};
        img.set_flag(igmp::flags_at, 1, read_radio(versions) == 1);
        read_fields(igmp::client_switches);
        const std::uint32_t interval = read_duration(igmp::report_interval, decimal(1));
        check_range(report_interval_limit, interval);
        img.set_u16(igmp::report_interval_at, static_cast<std::uint16_t>(interval));
        if (static_cast<int>(period) - 2 < static_cast<int>(response)) {
            set_field(igmp::response_time);
            throw generic_error("Response Time must be two seconds less than Query Period");
        }
    }

    bool command(int id, WORD code) override {
        if ((id != igmp::v1 && id != igmp::v2) || code != BN_CLICKED)
            return false;
        if (checked(igmp::v2)) {
            set_check(igmp::router_alert, true);
            enable(igmp::router_alert, false);
        } else {
            enable(igmp::router_alert, true);
        }
        return true;
    }
};

} // namespace

std::unique_ptr<ui::page> make_page(tab t, ui::page_site& site) {
    static const qx71_editor::older_build older{&qx54::definition(), qx54::at::routes,
                                                qx54::at::transmit_keys, qx54::at::receive_keys};
    switch (t) {
    case tab::tarnwick:
        return std::make_unique<tarnwick_page>(site);
    case tab::network:
        return std::make_unique<network_page>(site);
    case tab::managed_switch:
        return std::make_unique<managed_switch_page>(site);
    case tab::vlan:
        return qx71_editor::make_vlan_page(site, qx71_editor::vlan_layout{qx54::at::vlans, false});
    case tab::igmp:
        return std::make_unique<igmp_page>(site);
    case tab::home:
        return make_home_page(site);
    case tab::dpc:
        return make_dpc_page(site);
    case tab::switching:
        return make_switching_page(site);
    case tab::qos:
        return make_qos_page(site);
    case tab::tidal:
        return make_tidal_page(site);
    case tab::routing:
        return qx71_editor::make_route_list_page(site, older);
    case tab::admin:
        return qx71_editor::make_admin_page(site, older);
    case tab::access:
        return qx71_editor::make_access_page(site, older);
    case tab::snmp:
        return qx71_editor::make_snmp_page(site, older);
    case tab::smtp:
        return qx71_editor::make_smtp_page(site, older);
    case tab::compression:
        return qx71_editor::make_compression_page(site);
    case tab::des:
        return qx71_editor::make_des_page(site, older);
    case tab::maintenance:
        return qx71_editor::make_maintenance_page(site, older);
    default:
        return ui::make_blank_page();
    }
}

} // namespace tuneboard::qx54_editor
