// The Network page, the Managed Switch page and the IGMP pages.
#include <tuneboard/qx71.h>
#include <tuneboard/qx71_editor/pages.h>

#include <cstdio>

namespace tuneboard::qx71_editor {
namespace {

using krx::ui::control_kind;
using krx::ui::control_template;

constexpr DWORD child_style = WS_CHILD;
constexpr DWORD check_style = BS_AUTOCHECKBOX | WS_TABSTOP;
constexpr DWORD edit_style = ES_AUTOHSCROLL | WS_TABSTOP;

std::string mac_text(std::span<const std::uint8_t> mac) {
    char text[18];
    std::snprintf(text, sizeof text, "%02X-%02X-%02X-%02X-%02X-%02X", mac[0], mac[1], mac[2], mac[3], mac[4],
                  mac[5]);
    return text;
}

// ---- Network ----

namespace net {
constexpr int address = 1275;
constexpr int subnet = 1276;
constexpr int mac = 1274;
constexpr int speed = 1282;
constexpr int multicast = 1298;
constexpr int dhcp = 1425;
constexpr int dhcp_icon = 1548;
constexpr int latency = 1489;
constexpr int brouter = 1553;
constexpr int compression = 1556;
constexpr int next_hop = 1554;

constexpr std::size_t multicast_at = 126; // bit 4
constexpr std::size_t dhcp_at = 158;
constexpr std::size_t latency_at = 4212;
constexpr std::size_t address_at = 94;
constexpr std::size_t subnet_at = 98;
constexpr std::size_t mac_at = 86;
constexpr std::size_t speed_at = 99;
constexpr std::size_t brouter_at = 3218; // bits 0 and 1
constexpr std::size_t next_hop_at = 3212;
} // namespace net

constexpr control_template network_controls[] = {
    {control_kind::group_box, -1, u"Ethernet", 0, 7, 4, 226, 76},
    {control_kind::label, -1, u"IP Address:", 0, 14, 18, 80, 10},
    {control_kind::ip_address, net::address, u"", WS_TABSTOP, 100, 16, 80, 13},
    {control_kind::label, -1, u"Subnet Bits:", 0, 14, 34, 80, 10},
    {control_kind::edit, net::subnet, u"", edit_style, 100, 32, 30, 13},
    {control_kind::label, -1, u"MAC Address:", 0, 14, 50, 80, 10},
    {control_kind::edit, net::mac, u"", edit_style | ES_READONLY, 100, 48, 80, 13},
    {control_kind::label, -1, u"Speed/Mode:", 0, 14, 66, 80, 10},
    {control_kind::combo_box, net::speed, u"", CBS_DROPDOWNLIST | WS_TABSTOP, 100, 64, 120, 80},
    {control_kind::check_box, net::multicast, u"Enable All Downlink Multicast", check_style, 7, 84, 200, 12},
    {control_kind::label, -1, u"DHCP Server IP Address:", 0, 7, 100, 90, 10},
    {control_kind::ip_address, net::dhcp, u"", WS_TABSTOP, 100, 98, 80, 13},
    {control_kind::icon, net::dhcp_icon, u"", SS_ICON, 184, 99, 10, 10},
    {control_kind::label, -1, u"Dynamic Buffer Latency:", 0, 7, 116, 90, 10},
    {control_kind::edit, net::latency, u"", edit_style, 100, 114, 80, 13},
    {control_kind::group_box, -1, u"VLAN Brouter", 0, 7, 132, 226, 60},
    {control_kind::check_box, net::brouter, u"Enable Mode", check_style, 14, 144, 100, 12},
    {control_kind::check_box, net::compression, u"Enable Payload Compression", check_style, 14, 158, 140, 12},
    {control_kind::label, -1, u"Next Hop MAC Address:", 0, 14, 176, 84, 10},
    {control_kind::edit, net::next_hop, u"", edit_style, 100, 174, 80, 13},
};
constexpr krx::ui::dialog_template network_dialog{u"", child_style, 0, 0, 240, 200, network_controls};

constexpr const char* speed_items[] = {"Auto", "10 MB/sec Half Duplex", "10 MB/sec Full Duplex",
                                       "100 MB/sec Half Duplex", "100 MB/sec Full Duplex"};
constexpr range latency_limit{"DYNBUF_LATENCY", 200, 5000, shape::within, "0.200secs", "5.000secs"};

class network_page final : public ui::dialog_page {
public:
    explicit network_page(ui::page_site& site)
        : dialog_page(site, network_dialog, {{net::dhcp_icon, net::dhcp}}) {}

private:
    void load() override {
        const image& img = working();
        const bool demodulators = img.u16(qx71::at::model + 4) != 0;
        set_check(net::multicast, img.flag(net::multicast_at, 4) && demodulators);
        set_address(net::dhcp, img.address(net::dhcp_at));
        set_text(net::latency, format_milliseconds(img.u16(net::latency_at)));
        set_address(net::address, img.address(net::address_at));
        set_text(net::subnet, std::to_string(img.u8(net::subnet_at)));
        set_text(net::mac, mac_text(img.bytes(net::mac_at, 6)));
        clear_items(net::speed);
        for (std::size_t i = 0; i < std::size(speed_items); ++i)
            add_item(net::speed, speed_items[i], static_cast<LPARAM>(i));
        const std::uint8_t speed = img.u8(net::speed_at);
        select(net::speed, speed >= 1 && speed <= 4 ? speed : 0);
        set_check(net::brouter, img.flag(net::brouter_at, 0));
        set_check(net::compression, img.flag(net::brouter_at, 1));
        set_text(net::next_hop, mac_text(img.bytes(net::next_hop_at, 6)));
        const unsigned compression_enable = img.bits(127, 2, 2);
        const bool brouting = compression_enable != 0 && img.u8(qx71::at::working_mode) == 0;
        enable(net::brouter, brouting);
        enable(net::next_hop, brouting);
        enable(net::compression, brouting && qx71::full_features(img));
        show_markers();
    }

    void read_back() override {
        image& img = working();
        img.set_flag(net::multicast_at, 4, read_check(net::multicast));
        img.set_address(net::dhcp_at, read_address(net::dhcp));
        const std::uint32_t latency = read_duration(net::latency, decimal(1, -3));
        check_range(latency_limit, latency);
        img.set_u16(net::latency_at, static_cast<std::uint16_t>(latency));
        img.set_address(net::address_at, read_address(net::address));
        const std::uint32_t bits = read_number(net::subnet, 255);
        check_subnet_bits(bits);
        img.set_u8(net::subnet_at, static_cast<std::uint8_t>(bits));
        auto mac = read_mac_text(read_text(net::mac));
        std::copy(mac.begin(), mac.end(), img.bytes(net::mac_at, 6).begin());
        set_field(net::speed);
        const int chosen = selection(net::speed);
        if (chosen < 0)
            throw generic_error("UNDEFINED");
        img.set_u8(net::speed_at, static_cast<std::uint8_t>(item_data(net::speed, chosen)));
        img.set_flag(net::brouter_at, 0, read_check(net::brouter));
        img.set_flag(net::brouter_at, 1, read_check(net::compression));
        auto next_hop = read_mac_text(read_text(net::next_hop));
        std::copy(next_hop.begin(), next_hop.end(), img.bytes(net::next_hop_at, 6).begin());
    }

    bool takes_part_in_warnings() const override { return true; }
};

// ---- Managed Switch ----

namespace ms {
constexpr int multicast = 1289;
constexpr int learning = 1511;
constexpr int gateway = 1510;
constexpr ui::image_field rows[] = {
    {multicast, 8, &ui::image_fields::flag, 0},
    {learning, 279, &ui::image_fields::flag, 0},
    {gateway, 256, &ui::image_fields::address},
};
} // namespace ms

constexpr control_template managed_switch_controls[] = {
    {control_kind::check_box, ms::multicast, u"Enable Managed Switch Multicast", check_style, 7, 7, 200, 12},
    {control_kind::check_box, ms::learning, u"Enable Managed Switch MAC Learning", check_style, 7, 21, 200,
     12},
    {control_kind::label, -1, u"Managed Switch Gateway Address:", 0, 7, 40, 120, 10},
    {control_kind::ip_address, ms::gateway, u"", WS_TABSTOP, 130, 38, 80, 13},
};
constexpr krx::ui::dialog_template managed_switch_dialog{
    u"", child_style, 0, 0, 240, 200, managed_switch_controls};

class managed_switch_page final : public ui::dialog_page {
public:
    explicit managed_switch_page(ui::page_site& site) : dialog_page(site, managed_switch_dialog) {}

private:
    void load() override {
        load_fields(ms::rows);
        show(ms::learning, qx71::full_features(working()));
    }
    void read_back() override { read_fields(ms::rows); }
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
constexpr std::size_t missed_at = 4232;
constexpr std::size_t flags_at = 4233;
constexpr std::size_t query_period_at = 4234;
constexpr std::size_t response_time_at = 4236;
constexpr std::size_t report_interval_at = 4238;
// The client's switches beside its version.
constexpr ui::image_field client_switches[] = {
    {queries, flags_at, &ui::image_fields::flag, 0},
    {router_alert, flags_at, &ui::image_fields::flag, 2},
};
} // namespace igmp

constexpr control_template igmp_controls[] = {
    {control_kind::check_box, igmp::enable, u"Enable IGMP", check_style, 7, 7, 200, 12},
};
constexpr krx::ui::dialog_template igmp_dialog{u"", child_style, 0, 0, 240, 200, igmp_controls};

constexpr control_template server_controls[] = {
    {control_kind::label, -1, u"Query Period:", 0, 7, 9, 130, 10},
    {control_kind::edit, igmp::query_period, u"", edit_style, 150, 7, 70, 13},
    {control_kind::label, -1, u"Maximum Response Time:", 0, 7, 27, 130, 10},
    {control_kind::edit, igmp::response_time, u"", edit_style, 150, 25, 70, 13},
    {control_kind::label, -1, u"Number of Missed Responses Before Leaving IGMP Group:", 0, 7, 45, 226, 10},
    {control_kind::edit, igmp::missed, u"", edit_style, 150, 57, 70, 13},
};
constexpr krx::ui::dialog_template server_dialog{u"", child_style, 0, 0, 240, 200, server_controls};

constexpr control_template client_controls[] = {
    {control_kind::check_box, igmp::queries, u"Recognize IGMP Queries", check_style, 7, 7, 200, 12},
    {control_kind::group_box, -1, u"Version", 0, 7, 23, 100, 40},
    {control_kind::radio, igmp::v1, u"V1", BS_AUTORADIOBUTTON | WS_TABSTOP | WS_GROUP, 14, 34, 80, 12},
    {control_kind::radio, igmp::v2, u"V2", BS_AUTORADIOBUTTON | WS_TABSTOP, 14, 48, 80, 12},
    {control_kind::check_box, igmp::router_alert, u"Router Alert Option for V1 Report", check_style, 7, 68,
     200, 12},
    {control_kind::label, -1, u"Unsolicited Report Interval:", 0, 7, 88, 110, 10},
    {control_kind::edit, igmp::report_interval, u"", edit_style, 120, 86, 70, 13},
};
constexpr krx::ui::dialog_template client_dialog{u"", child_style, 0, 0, 240, 200, client_controls};

constexpr range query_period_limit{"IGMP_QRYP", 1, 600, shape::within, "1secs", "600secs"};
constexpr range response_time_limit{"IGMP_MXRT", 1, 598, shape::within, "1secs", "598secs"};
constexpr range missed_limit{"IGMP_MRP", 1, 30, shape::within, "1", "30"};
constexpr range report_interval_limit{"IGMP_URI", 0, 25, shape::within, "0secs", "25secs"};

std::string seconds_text(std::uint32_t seconds) {
    return format_with_unit(decimal(seconds), time_units);
}

class igmp_page final : public ui::dialog_page {
public:
    explicit igmp_page(ui::page_site& site) : dialog_page(site, igmp_dialog) {}

private:
    void load() override { set_check(igmp::enable, working().u8(igmp::enable_at) == 2); }
    void read_back() override { working().set_u8(igmp::enable_at, read_check(igmp::enable) ? 2 : 1); }
};

class igmp_server_page final : public ui::dialog_page {
public:
    explicit igmp_server_page(ui::page_site& site) : dialog_page(site, server_dialog) {}

private:
    void load() override {
        const image& img = working();
        set_text(igmp::query_period, seconds_text(img.u16(igmp::query_period_at)));
        set_text(igmp::response_time, seconds_text(img.u16(igmp::response_time_at)));
        set_text(igmp::missed, std::to_string(img.u8(igmp::missed_at)));
    }
    void read_back() override {
        image& img = working();
        const std::uint32_t period = read_duration(igmp::query_period, decimal(1));
        check_range(query_period_limit, period);
        img.set_u16(igmp::query_period_at, static_cast<std::uint16_t>(period));
        const std::uint32_t response = read_duration(igmp::response_time, decimal(1));
        check_range(response_time_limit, response);
        img.set_u16(igmp::response_time_at, static_cast<std::uint16_t>(response));
        const std::uint32_t missed = read_number(igmp::missed, 255);
        check_range(missed_limit, missed);
        img.set_u8(igmp::missed_at, static_cast<std::uint8_t>(missed));
        if (static_cast<int>(img.u16(igmp::query_period_at)) - 2 <
            static_cast<int>(img.u16(igmp::response_time_at))) {
            set_field(igmp::response_time);
            throw generic_error("Response Time must be two seconds less than Query Period");
        }
    }
};

class igmp_client_page final : public ui::dialog_page {
public:
    explicit igmp_client_page(ui::page_site& site) : dialog_page(site, client_dialog) {}

private:
    void load() override {
        const image& img = working();
        const bool v2 = img.flag(igmp::flags_at, 1);
        set_check(igmp::v1, !v2);
        set_check(igmp::v2, v2);
        load_fields(igmp::client_switches);
        set_text(igmp::report_interval, seconds_text(img.u16(igmp::report_interval_at)));
        enable(igmp::router_alert, checked(igmp::v1));
    }
    void read_back() override {
        image& img = working();
        static constexpr int versions[] = {igmp::v1, igmp::v2};
        img.set_flag(igmp::flags_at, 1, read_radio(versions) == 1);
        read_fields(igmp::client_switches);
        const std::uint32_t interval = read_duration(igmp::report_interval, decimal(1));
        check_range(report_interval_limit, interval);
        img.set_u16(igmp::report_interval_at, static_cast<std::uint16_t>(interval));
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

std::array<std::uint8_t, 6> read_mac_text(const std::string& text) {
    if (text.size() != 17)
        throw generic_error("Invalid MAC address format.\nPlease use xx-xx-xx-xx-xx-xx format.");
    unsigned fields[6] = {};
    if (std::sscanf(text.c_str(), "%02X-%02X-%02X-%02X-%02X-%02X", &fields[0], &fields[1], &fields[2],
                    &fields[3], &fields[4], &fields[5]) != 6)
        throw generic_error("Invalid MAC address format");
    std::array<std::uint8_t, 6> mac{};
    for (std::size_t i = 0; i < 6; ++i)
        mac[i] = static_cast<std::uint8_t>(fields[i]);
    return mac;
}

std::unique_ptr<ui::dialog_page> make_network_page(ui::page_site& site) {
    return std::make_unique<network_page>(site);
}
std::unique_ptr<ui::dialog_page> make_managed_switch_page(ui::page_site& site) {
    return std::make_unique<managed_switch_page>(site);
}
std::unique_ptr<ui::dialog_page> make_igmp_page(ui::page_site& site) {
    return std::make_unique<igmp_page>(site);
}
std::unique_ptr<ui::dialog_page> make_igmp_server_page(ui::page_site& site) {
    return std::make_unique<igmp_server_page>(site);
}
std::unique_ptr<ui::dialog_page> make_igmp_client_page(ui::page_site& site) {
    return std::make_unique<igmp_client_page>(site);
}

} // namespace tuneboard::qx71_editor
