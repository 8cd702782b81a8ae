// Local Area Network (277) and Open Shortest Path First (306): the Ethernet side and OSPF routing.
#include "checked_page.h"

#include <tuneboard/rt3180a_editor/setting_pages.h>

#include <array>

namespace tuneboard::rt3180a_editor {
namespace {

using krx::ui::control_kind;
using krx::ui::control_template;
using namespace pages;

namespace lan {
constexpr std::size_t block = 7400;
constexpr std::size_t bits_at = 7404;
constexpr std::size_t mode_at = 7412;
constexpr int flow_control = 1553;
constexpr int proxy_arp = 1554;
constexpr int security = 1083;
constexpr int single = 1081;
constexpr int dual = 1082;
constexpr int ssh = 1588;
constexpr int port_base = 1098;
constexpr int address = 1024;
constexpr int bits = 1045;
constexpr int management = 1025;
constexpr int management_bits = 1046;
constexpr int vlan = 1573;
constexpr int vlan_select = 1574;
constexpr int vlan_id = 1575;
constexpr std::array<int, 2> modes = {single, dual};
constexpr field_row before_mode[] = {
    {flow_control, 7418, &fields::check}, {proxy_arp, 7419, &fields::check}, {vlan, 7420, &fields::check},
    {vlan_select, 7422, &fields::u16},    {vlan_id, 7424, &fields::u32},     {security, 7414, &fields::check},
};
constexpr field_row after_mode[] = {
    {port_base, 7416, &fields::u16},
    {address, 7400, &fields::ip},
    {bits, bits_at, &fields::subnet_bits},
    {management, 7406, &fields::ip},
    {management_bits, 7410, &fields::subnet_bits},
    {ssh, 7428, &fields::check},
};
} // namespace lan

constexpr control_template lan_controls[] = {
    {control_kind::check_box, lan::flow_control, u"Enable Flow Control", check_style, 7, 4, 110, 11},
    {control_kind::check_box, lan::proxy_arp, u"Enable Proxy ARP", check_style, 120, 4, 110, 11},
    {control_kind::check_box, lan::security, u"Enable Management High Security Feature", check_style, 7, 16,
     200, 11},
    {control_kind::check_box, lan::ssh, u"Enable Secure Shell", check_style, 7, 28, 110, 11},
    {control_kind::group_box, -1, u"IP Address Mode:", 0, 120, 26, 108, 22},
    {control_kind::radio, lan::single, u"Single", first_radio_style, 126, 35, 40, 10},
    {control_kind::radio, lan::dual, u"Dual", radio_style, 172, 35, 40, 10},
    {control_kind::label, -1, u"Port Base:", 0, 7, 54, 60, 10},
    {control_kind::edit, lan::port_base, u"", edit_style | WS_GROUP, 70, 52, 40, 13},
    {control_kind::label, -1, u"IP Address:", 0, 70, 70, 90, 10},
    {control_kind::label, -1, u"# Subnet bits:", 0, 164, 70, 60, 10},
    {control_kind::label, -1, u"Local/Traffic:", 0, 7, 84, 60, 10},
    {control_kind::ip_address, lan::address, u"", WS_TABSTOP, 70, 82, 90, 13},
    {control_kind::edit, lan::bits, u"", edit_style, 164, 82, 24, 13},
    {control_kind::label, -1, u"Management:", 0, 7, 100, 60, 10},
    {control_kind::ip_address, lan::management, u"", WS_TABSTOP, 70, 98, 90, 13},
    {control_kind::edit, lan::management_bits, u"", edit_style, 164, 98, 24, 13},
    {control_kind::group_box, -1, u"Port VLAN:", 0, 7, 116, 221, 40},
    {control_kind::check_box, lan::vlan, u"Enable", check_style, 14, 127, 60, 11},
    {control_kind::label, -1, u"Select:", 0, 14, 142, 30, 10},
    {control_kind::edit, lan::vlan_select, u"", edit_style, 46, 140, 40, 13},
    {control_kind::label, -1, u"Id:", 0, 100, 142, 20, 10},
    {control_kind::edit, lan::vlan_id, u"", edit_style, 122, 140, 60, 13},
};
constexpr krx::ui::dialog_template lan_dialog{u"", WS_CHILD, 0, 0, 235, 161, lan_controls};

class lan_page final : public config_page {
public:
    explicit lan_page(ui::page_site& site) : config_page(site, lan_dialog, lan::block) {}

private:
    void load() override {
        load_fields(lan::before_mode);
        set_field(lan::dual);
        const bool dual = working().u8(lan::mode_at) == 1;
        set_check(lan::single, !dual);
        set_check(lan::dual, dual);
        load_fields(lan::after_mode);
    }
    void read_back() override {
        read_fields(lan::before_mode);
        working().set_u8(lan::mode_at, static_cast<std::uint8_t>(dialog_base::read_radio(lan::modes)));
        read_fields(lan::after_mode);
    }

    // Secure Shell needs the security feature: each follows the other.
    bool command(int id, WORD code) override {
        if ((id != lan::security && id != lan::ssh) || code != BN_CLICKED)
            return false;
        if (refreshing())
            return true;
        if (id == lan::security && !checked(lan::security))
            set_check(lan::ssh, false);
        if (id == lan::ssh && checked(lan::ssh))
            set_check(lan::security, true);
        return true;
    }
};

namespace ospf {
constexpr std::size_t block = 21400;
constexpr std::size_t bits_at = 21408;
constexpr std::size_t authentication_at = 21430;
constexpr std::size_t digest_at = 21454;
constexpr std::size_t topology_at = 21478;
constexpr std::size_t working_mode_at = 100;
constexpr int enable = 1016;
constexpr int network = 1568;
constexpr int bits = 1569;
constexpr int area = 1570;
constexpr int cost = 1572;
constexpr int priority = 1057;
constexpr int hello = 1575;
constexpr int dead = 1579;
constexpr int delay = 1578;
constexpr int retransmit = 1574;
constexpr int authentication = 1582;
constexpr int digest = 1583;
constexpr int key = 1584;
constexpr int mesh = 1580;
constexpr int star = 1581;
constexpr int topology = 1585;
constexpr std::array<int, 2> topologies = {mesh, star};
constexpr std::size_t authentication_limit = 8;
constexpr std::size_t digest_limit = 16;
constexpr field_row before_topology[] = {
    {enable, 21400, &fields::check}, {network, 21404, &fields::ip},     {bits, bits_at, &fields::subnet_bits},
    {area, 21410, &fields::u32},     {retransmit, 21414, &fields::u32}, {delay, 21418, &fields::u32},
    {cost, 21402, &fields::u16},     {hello, 21422, &fields::u32},
};
constexpr field_row after_topology[] = {
    {priority, 21401, &fields::u8},
    {dead, 21426, &fields::u32},
};
} // namespace ospf

constexpr control_template ospf_controls[] = {
    {control_kind::check_box, ospf::enable, u"Enable OSPF", check_style, 7, 4, 100, 11},
    {control_kind::label, -1, u"Network Address: ", 0, 7, 20, 64, 10},
    {control_kind::ip_address, ospf::network, u"", WS_TABSTOP, 72, 18, 84, 13},
    {control_kind::label, -1, u"/", 0, 159, 20, 6, 10},
    {control_kind::edit, ospf::bits, u"", edit_style, 166, 18, 20, 13},
    {control_kind::label, -1, u"Area: ", 0, 7, 36, 64, 10},
    {control_kind::edit, ospf::area, u"", edit_style, 72, 34, 50, 13},
    {control_kind::label, -1, u"Cost: ", 0, 130, 36, 30, 10},
    {control_kind::edit, ospf::cost, u"", edit_style, 166, 34, 40, 13},
    {control_kind::icon, 1586, u"", SS_ICON, 209, 35, 10, 10},
    {control_kind::label, -1, u"Priority: ", 0, 7, 52, 64, 10},
    {control_kind::edit, ospf::priority, u"", edit_style, 72, 50, 50, 13},
    {control_kind::label, -1, u"Hello Interval (sec.): ", 0, 7, 68, 104, 10},
    {control_kind::edit, ospf::hello, u"", edit_style, 114, 66, 50, 13},
    {control_kind::icon, 1587, u"", SS_ICON, 167, 67, 10, 10},
    {control_kind::label, -1, u"Dead Interval (sec.): ", 0, 7, 84, 104, 10},
    {control_kind::edit, ospf::dead, u"", edit_style, 114, 82, 50, 13},
    {control_kind::icon, 1589, u"", SS_ICON, 167, 83, 10, 10},
    {control_kind::label, -1, u"Transmit Delay (sec.): ", 0, 7, 100, 104, 10},
    {control_kind::edit, ospf::delay, u"", edit_style, 114, 98, 50, 13},
    {control_kind::label, -1, u"Retransmit Interval (sec.): ", 0, 7, 116, 104, 10},
    {control_kind::edit, ospf::retransmit, u"", edit_style, 114, 114, 50, 13},
    {control_kind::icon, 1590, u"", SS_ICON, 167, 115, 10, 10},
    {control_kind::group_box, -1, u"Key", 0, 7, 130, 160, 29},
    {control_kind::radio, ospf::authentication, u"Authentication", first_radio_style, 12, 139, 70, 9},
    {control_kind::radio, ospf::digest, u"Message Digest", radio_style, 84, 139, 80, 9},
    {control_kind::edit, ospf::key, u"", edit_style | WS_GROUP, 12, 148, 150, 10},
    {control_kind::group_box, ospf::topology, u"Topology", 0, 180, 100, 48, 40},
    {control_kind::radio, ospf::mesh, u"Mesh", first_radio_style, 186, 112, 38, 10},
    {control_kind::radio, ospf::star, u"Star", radio_style, 186, 125, 38, 10},
};
constexpr krx::ui::dialog_template ospf_dialog{u"", WS_CHILD, 0, 0, 235, 161, ospf_controls};

class ospf_page final : public checked_page {
public:
    ospf_page(ui::page_site& site, const configuration_check& check)
        : checked_page(site, ospf_dialog, ospf::block, rt3180a_editor::page::ospf, check,
                       {{1586, ospf::cost, "Cost"},
                        {1587, ospf::hello, "Hello Interval"},
                        {1589, ospf::dead, "Dead Interval"},
                        {1590, ospf::retransmit, "Retransmit Interval"}}) {}

private:
    // The key's length limit; a backend that ignores EM_LIMITTEXT has typed text cut back to it.
    void limit_key(std::size_t characters) {
        m_key_limit = characters;
        SendDlgItemMessageW(handle(), ospf::key, EM_LIMITTEXT, characters, 0);
    }
    void choose_key(bool digest, std::string_view text) {
        set_check(ospf::authentication, !digest);
        set_check(ospf::digest, digest);
        set_text(ospf::key, text);
        limit_key(digest ? ospf::digest_limit : ospf::authentication_limit);
    }

    void load() override {
        const image& img = working();
        load_fields(ospf::before_topology);
        set_field(ospf::star);
        const bool star = img.u8(ospf::topology_at) == 2;
        set_check(ospf::mesh, !star);
        set_check(ospf::star, star);
        load_fields(ospf::after_topology);

        set_field(ospf::key);
        const std::string_view digest = img.text(ospf::digest_at, 24);
        const std::string_view authentication = img.text(ospf::authentication_at, 24);
        if (!digest.empty()) {
            choose_key(true, digest);
        } else if (!authentication.empty()) {
            choose_key(false, authentication);
        } else {
            set_check(ospf::authentication, false);
            set_check(ospf::digest, false);
            set_text(ospf::key, "");
            m_key_limit = 0;
        }

        // Hubs only: elsewhere the topology is neither shown nor read, so its stored value stays.
        const std::uint8_t mode = img.u8(ospf::working_mode_at);
        m_topology_shown = mode == 0 || mode == 4;
        for (int id : {ospf::topology, ospf::mesh, ospf::star})
            show(id, m_topology_shown);
        show_warnings();
    }

    void read_back() override {
        image& img = working();
        read_fields(ospf::before_topology);
        if (m_topology_shown)
            img.set_u8(ospf::topology_at,
                       static_cast<std::uint8_t>(dialog_base::read_radio(ospf::topologies) + 1));
        read_fields(ospf::after_topology);
        img.set_text(ospf::authentication_at, 24, "");
        img.set_text(ospf::digest_at, 24, "");
        if (checked(ospf::authentication))
            read_text24(ospf::key, ospf::authentication_at);
        else if (checked(ospf::digest))
            read_text24(ospf::key, ospf::digest_at);
    }

    bool command(int id, WORD code) override {
        if (refreshing())
            return id == ospf::authentication || id == ospf::digest || id == ospf::key;
        if (id == ospf::authentication && code == BN_CLICKED) {
            limit_key(ospf::authentication_limit);
            const std::string key = text(ospf::key);
            if (key.size() > ospf::authentication_limit)
                set_text(ospf::key, key.substr(0, ospf::authentication_limit));
            return true;
        }
        if (id == ospf::digest && code == BN_CLICKED) {
            limit_key(ospf::digest_limit);
            return true;
        }
        if (id == ospf::key && code == EN_CHANGE) {
            const std::string key = text(ospf::key);
            if (m_key_limit && key.size() > m_key_limit)
                set_text(ospf::key, key.substr(0, m_key_limit));
            if (key.empty()) {
                set_check(ospf::authentication, false);
                set_check(ospf::digest, false);
            } else if (!checked(ospf::authentication)) {
                set_check(ospf::digest, true);
                limit_key(ospf::digest_limit);
            }
            return true;
        }
        return false;
    }

    bool m_topology_shown = true;
    std::size_t m_key_limit = 0; // 0: none
};

} // namespace

std::unique_ptr<ui::page> make_network_page(page p, ui::page_site& site, const configuration_check& check) {
    switch (p) {
    case page::lan:
        return std::make_unique<lan_page>(site);
    case page::ospf:
        return std::make_unique<ospf_page>(site, check);
    default:
        return nullptr;
    }
}

} // namespace tuneboard::rt3180a_editor
