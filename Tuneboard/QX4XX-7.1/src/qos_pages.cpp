// The QoS page and the QoS rule list with its rule entry and default rule dialogs, over the QoS area.
#include <tuneboard/qx71_editor/page_text.h>

#include <tuneboard/kinds.h>
#include <tuneboard/qx71.h>
#include <tuneboard/qx71_editor/pages.h>
#include <tuneboard/qx71_editor/qos_rules.h>
#include <tuneboard/ui/list_page.h>

#include <win/commctrl.h>
#include <win/text.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace tuneboard::qx71_editor {
namespace {

using krx::ui::control_kind;
using krx::ui::control_template;

constexpr std::size_t area = 8270;
constexpr std::size_t enable_at = 229;
constexpr std::size_t sar_at = 261;
constexpr std::size_t precedence_at = area + 1670;
constexpr std::size_t diffserv_type_at = area + 1671;
constexpr std::size_t rule_size = 38;
constexpr std::size_t rule_slots = 33;

constexpr DWORD check_style = BS_AUTOCHECKBOX | WS_TABSTOP;
constexpr DWORD radio_style = BS_AUTORADIOBUTTON | WS_TABSTOP;
constexpr DWORD edit_style = ES_AUTOHSCROLL | WS_TABSTOP;

// ---- QoS page (248) ----

namespace qp {
constexpr int enable = 1296;
constexpr int sar = 1514;
constexpr int modes[] = {1367, 1368, 1369, 1370};
constexpr int icon = 1549;
constexpr int precedence = 1563;
constexpr int type_group = 1566;
constexpr int types[] = {1564, 1565};
} // namespace qp

constexpr control_template qos_controls[] = {
    {control_kind::check_box, qp::enable, u"Enable QoS", check_style, 7, 7, 80, 12},
    {control_kind::icon, qp::icon, u"", SS_ICON, 90, 7, 10, 10},
    {control_kind::check_box, qp::sar, u"Enable SAR", check_style, 7, 22, 80, 12},
    {control_kind::group_box, -1, u"QoS Mode", 0, 7, 40, 110, 66},
    {control_kind::radio, qp::modes[0], u"Rule Max/Priority", radio_style | WS_GROUP, 14, 52, 96, 12},
    {control_kind::radio, qp::modes[1], u"Rule Min/Max", BS_AUTORADIOBUTTON, 14, 64, 96, 12},
    {control_kind::radio, qp::modes[2], u"DiffServ", BS_AUTORADIOBUTTON, 14, 76, 96, 12},
    {control_kind::radio, qp::modes[3], u"VLAN", BS_AUTORADIOBUTTON, 14, 88, 96, 12},
    {control_kind::check_box, qp::precedence, u"Enable Precedence Priority DiffServ", check_style, 7, 112,
     160, 12},
    {control_kind::group_box, qp::type_group, u"DiffServ ASF Maximum", 0, 7, 128, 110, 42},
    {control_kind::radio, qp::types[0], u"Data Rate", radio_style | WS_GROUP, 14, 140, 90, 12},
    {control_kind::radio, qp::types[1], u"Percentage", BS_AUTORADIOBUTTON, 14, 152, 90, 12},
};
constexpr krx::ui::dialog_template qos_dialog{u"", WS_CHILD, 0, 0, 240, 200, qos_controls};

class qos_page final : public ui::dialog_page {
public:
    explicit qos_page(ui::page_site& site) : dialog_page(site, qos_dialog, {{qp::icon, qp::enable}}) {}

private:
    bool takes_part_in_warnings() const override { return true; }

    void load() override {
        const image& img = working();
        set_check(qp::enable, img.u8(enable_at) == 2);
        set_check(qp::sar, img.flag(sar_at, 0));
        const std::uint8_t mode = img.u8(area);
        for (int m = 0; m < 4; ++m)
            set_check(qp::modes[m], mode >= 2 && mode <= 4 ? m == mode - 1 : m == 0);
        set_check(qp::precedence, img.u8(precedence_at) == 1);
        const bool percentage = img.u8(diffserv_type_at) == 2;
        set_check(qp::types[0], !percentage);
        set_check(qp::types[1], percentage);
        mode_update();
        show_markers();
    }

    int checked_of(std::span<const int> ids) const {
        for (std::size_t i = 0; i < ids.size(); ++i)
            if (checked(ids[i]))
                return static_cast<int>(i) + 1;
        return 0;
    }

    void mode_update() {
        const int mode = checked_of(qp::modes);
        const int type = checked_of(qp::types);
        for (int id : {qp::precedence, qp::type_group, qp::types[0], qp::types[1]})
            show(id, mode == 3);
        site().qos_mode_changed(mode, type);
    }

    bool command(int id, WORD code) override {
        if (code != BN_CLICKED)
            return false;
        const bool mode_or_type =
            std::find(std::begin(qp::modes), std::end(qp::modes), id) != std::end(qp::modes) ||
            id == qp::types[0] || id == qp::types[1];
        if (!mode_or_type)
            return false;
        mode_update();
        return true;
    }

    void read_back() override {
        image& img = working();
        img.set_flag(sar_at, 0, read_check(qp::sar));
        img.set_u8(enable_at, read_check(qp::enable) ? 2 : 1);
        img.set_u8(area, static_cast<std::uint8_t>(read_radio(qp::modes) + 1));
        img.set_u8(precedence_at, read_check(qp::precedence) ? 1 : 0);
        img.set_u8(diffserv_type_at, static_cast<std::uint8_t>(read_radio(qp::types) + 1));
    }
};

// ---- QoS rule records ----

using rule = std::array<std::uint8_t, rule_size>;

struct protocol_name {
    const char* brief;
    const char* full;
};
constexpr protocol_name protocols[] = {
    {"UDP", "UDP"},        {"TCP", "TCP"},         {"ICMP", "ICMP"},    {"RTP", "RTP"},
    {"VOCE", "RTP Voice"}, {"VDEO", "RTP Video"},  {"RTPS", "RTP Sig"}, {"FTP", "FTP"},
    {"HTTP", "HTTP"},      {"TELN", "TELNET"},     {"SMTP", "SMTP"},    {"SNMP", "SNMP"},
    {"SAP", "SAP"},        {"ORCL", "Oracle"},     {"CTRX", "Citrix"},  {"SQL", "SQL"},
    {"IP", "All IP"},      {"N-IP", "All non-IP"}, {"ALL", "All"},
};

std::uint8_t shown_protocol(const rule& r) {
    return r[26] >= 1 && r[26] <= 19 ? r[26] : 1;
}
ipv4 address_of(const rule& r, std::size_t at) {
    return {r[at], r[at + 1], r[at + 2], r[at + 3]};
}
std::uint32_t number_of(const ipv4& a) {
    return (std::uint32_t{a[0]} << 24) | (std::uint32_t{a[1]} << 16) | (std::uint32_t{a[2]} << 8) | a[3];
}
bool bit(const rule& r, unsigned b) {
    return (r[30] >> b) & 1u;
}
void set_bit(rule& r, unsigned b, bool on) {
    r[30] = static_cast<std::uint8_t>(on ? r[30] | (1u << b) : r[30] & ~(1u << b));
}

bool rule_in_use(std::span<const std::uint8_t> slot) {
    return slot[30] & 1u;
}
void release_rule(std::span<std::uint8_t> slot) {
    slot[30] = static_cast<std::uint8_t>(slot[30] & ~1u);
}

std::string address_text(const rule& r, std::size_t at) {
    const ipv4 a = address_of(r, at);
    if (number_of(a) == 0)
        return "  ***/* ";
    return dotted(a) + "/" + std::to_string(r[at + 4]);
}
std::string port_text(const rule& r, std::size_t at) {
    const std::uint32_t low = be(r, at, 2), high = be(r, at + 2, 2);
    if (static_cast<std::int64_t>(high) - low == 65535)
        return " *** ";
    return std::to_string(low) + " ~ " + std::to_string(high);
}

// ---- Rule entry dialog (250) ----

namespace re {
constexpr int protocol = 1401;
constexpr int priority = 1403;
constexpr int wred = 1399;
constexpr int filtering = 1400;
constexpr int source = 1389, source_bits = 1390, source_all = 1405;
constexpr int destination = 1391, destination_bits = 1392, destination_all = 1406;
constexpr int source_low = 1393, source_high = 1404, source_ports_all = 1407;
constexpr int destination_low = 1395, destination_high = 1396, destination_ports_all = 1408;
constexpr int minimum = 1397, maximum = 1398, bandwidth_all = 1409;
constexpr int switching = 1496, switch_type = 1476, switch_rate = 1498, timeout = 1499;
} // namespace re

constexpr control_template entry_controls[] = {
    {control_kind::label, -1, u"Protocol:", 0, 7, 9, 62, 10},
    {control_kind::combo_box, re::protocol, u"", CBS_DROPDOWNLIST | WS_TABSTOP, 72, 7, 70, 120},
    {control_kind::label, -1, u"Priority:", 0, 152, 9, 40, 10},
    {control_kind::edit, re::priority, u"", edit_style, 192, 7, 30, 13},
    {control_kind::check_box, re::wred, u"Enable WRED", check_style, 7, 24, 80, 10},
    {control_kind::check_box, re::filtering, u"Enable Filtering", check_style, 112, 24, 80, 10},
    {control_kind::label, -1, u"Address", 0, 72, 38, 60, 10},
    {control_kind::label, -1, u"Subnet Bits", 0, 158, 38, 44, 10},
    {control_kind::label, -1, u"All", 0, 208, 38, 20, 10},
    {control_kind::label, -1, u"Source IP:", 0, 7, 52, 62, 10},
    {control_kind::ip_address, re::source, u"", WS_TABSTOP, 72, 50, 80, 13},
    {control_kind::edit, re::source_bits, u"", edit_style, 158, 50, 30, 13},
    {control_kind::check_box, re::source_all, u"", check_style, 208, 51, 12, 10},
    {control_kind::label, -1, u"Destination IP:", 0, 7, 68, 62, 10},
    {control_kind::ip_address, re::destination, u"", WS_TABSTOP, 72, 66, 80, 13},
    {control_kind::edit, re::destination_bits, u"", edit_style, 158, 66, 30, 13},
    {control_kind::check_box, re::destination_all, u"", check_style, 208, 67, 12, 10},
    {control_kind::label, -1, u"Minimum", 0, 72, 84, 60, 10},
    {control_kind::label, -1, u"Maximum", 0, 138, 84, 60, 10},
    {control_kind::label, -1, u"Source Port:", 0, 7, 98, 62, 10},
    {control_kind::edit, re::source_low, u"", edit_style, 72, 96, 60, 13},
    {control_kind::edit, re::source_high, u"", edit_style, 138, 96, 60, 13},
    {control_kind::check_box, re::source_ports_all, u"", check_style, 208, 97, 12, 10},
    {control_kind::label, -1, u"Destination Port:", 0, 7, 114, 62, 10},
    {control_kind::edit, re::destination_low, u"", edit_style, 72, 112, 60, 13},
    {control_kind::edit, re::destination_high, u"", edit_style, 138, 112, 60, 13},
    {control_kind::check_box, re::destination_ports_all, u"", check_style, 208, 113, 12, 10},
    {control_kind::label, -1, u"Bandwidth:", 0, 7, 130, 62, 10},
    {control_kind::edit, re::minimum, u"", edit_style, 72, 128, 60, 13},
    {control_kind::edit, re::maximum, u"", edit_style, 138, 128, 60, 13},
    {control_kind::check_box, re::bandwidth_all, u"", check_style, 208, 129, 12, 10},
    {control_kind::check_box, re::switching, u"QoS Switching", check_style, 7, 148, 70, 10},
    {control_kind::label, -1, u"Type:", 0, 7, 164, 30, 10},
    {control_kind::edit, re::switch_type, u"", edit_style, 38, 162, 30, 13},
    {control_kind::label, -1, u"Data Rate:", 0, 86, 164, 40, 10},
    {control_kind::edit, re::switch_rate, u"", edit_style, 124, 162, 50, 13},
    {control_kind::label, -1, u"Timeout:", 0, 178, 164, 30, 10},
    {control_kind::edit, re::timeout, u"", edit_style, 208, 162, 50, 13},
    {control_kind::button, IDOK, u"OK", BS_DEFPUSHBUTTON | WS_TABSTOP, 152, 182, 50, 14},
    {control_kind::button, IDCANCEL, u"Cancel", WS_TABSTOP, 208, 182, 50, 14},
};
constexpr krx::ui::dialog_template entry_template{
    u"QoS Entry", DS_MODALFRAME | WS_POPUP | WS_CAPTION | WS_SYSMENU, 0, 0, 266, 202, entry_controls};

constexpr range min_limit{"Min Bandwidth", 0, 99999, shape::at_most, "0", "99.999Mbps"};
constexpr range max_limit{"Max Bandwidth", 0, 99999, shape::at_most, "0", "99.999Mbps"};
constexpr range priority_limit{"Priority", 0, 9, shape::at_most, "0", "9"};
constexpr range switch_type_limit{"Switch Type", 65, 254, shape::zero_or_within, "65", "254"};
constexpr range switch_rate_limit{"Switch Data Rate", 0, 10000, shape::at_most, "0", "10Mbps"};
constexpr range timeout_limit{"Switch Timeout", 0, 300, shape::within, "0 ms", "300 s"};

// The rule form edits a whole rule; the default form only its filtering bit; the class form only the
// two bandwidths of a DiffServ class (bytes 18 and 22 of the record).
enum class entry_form { rule, default_rule, diffserv_class };

class rule_entry_dialog final : public ui::entry_dialog {
public:
    rule_entry_dialog(const image& img, const rule& start, std::string caption, std::size_t mode_at = area,
                      entry_form form = entry_form::rule)
        : entry_dialog(entry_template), m_image(img), m_rule(start), m_caption(std::move(caption)),
          m_mode_at(mode_at), m_form(form) {}
    const rule& result() const { return m_rule; }

private:
    void load() override {
        m_loading = true;
        const rule& r = m_rule;
        set_address(re::source, address_of(r, 0));
        set_text(re::source_bits, std::to_string(r[4]));
        set_check(re::source_all, number_of(address_of(r, 0)) == 0);
        set_address(re::destination, address_of(r, 5));
        set_text(re::destination_bits, std::to_string(r[9]));
        set_check(re::destination_all, number_of(address_of(r, 5)) == 0);
        auto ports = [&](std::size_t at, int low, int high, int all) {
            set_text(low, std::to_string(be(r, at, 2)));
            set_text(high, std::to_string(be(r, at + 2, 2)));
            set_check(all, be(r, at, 2) == 0 && be(r, at + 2, 2) == 65535);
        };
        ports(10, re::source_low, re::source_high, re::source_ports_all);
        ports(14, re::destination_low, re::destination_high, re::destination_ports_all);
        set_text(re::minimum, kbps_text(be(r, 18, 4)));
        set_text(re::maximum, kbps_text(be(r, 22, 4)));
        set_check(re::bandwidth_all, be(r, 18, 4) == 0 && be(r, 22, 4) == 99999);
        set_check(re::wred, bit(r, 1));
        set_check(re::filtering, bit(r, 2));
        const std::uint8_t code = r[26];
        for (std::size_t i = 0; i < std::size(protocols); ++i) {
            const int item = static_cast<int>(i) + 1;
            if (item == 19 && code != 19)
                continue;
            if (item == 18 && code != 18 && m_image.u8(qx71::at::legacy_working_mode) != 5)
                continue;
            add_item(re::protocol, protocols[i].full, static_cast<LPARAM>(i));
        }
        const int wanted = code >= 1 && code <= 19 ? code - 1 : 0;
        const int count = static_cast<int>(SendDlgItemMessageW(handle(), re::protocol, CB_GETCOUNT, 0, 0));
        int chosen = 0;
        for (int i = 0; i < count; ++i)
            if (item_data(re::protocol, i) == wanted)
                chosen = i;
        select(re::protocol, chosen);
        set_text(re::priority, std::to_string(r[28]));
        set_check(re::switching, r[29] > 0);
        set_text(re::switch_type, std::to_string(r[29]));
        set_text(re::switch_rate, kbps_text(be(r, 32, 4)));
        set_text(re::timeout, std::to_string(be(r, 36, 2)) + " seconds");
        SetWindowTextW(handle(), krx::platform::from_ansi(m_caption).c_str());
        enable_rule();
        m_loading = false;
    }

    void enable_rule() {
        const bool non_ip = m_rule[26] == 18;
        if (m_form != entry_form::rule) {
            for (const control_template& c : entry_controls)
                if (c.id != IDOK && c.id != IDCANCEL && c.id != -1)
                    enable(c.id, false);
            if (m_form == entry_form::default_rule) {
                enable(re::filtering, true);
            } else {
                enable(re::bandwidth_all, true);
                enable(re::minimum, !checked(re::bandwidth_all));
                enable(re::maximum, !checked(re::bandwidth_all));
            }
            return;
        }
        const std::uint8_t mode = m_image.u8(m_mode_at);
        const bool w =
            m_rule[29] != 0 || (m_image.u8(125) == 1 && !(m_image.u8(157) & 1u) && (m_image.u8(232) & 1u));
        auto group = [&](std::initializer_list<int> fields, int all) {
            for (int id : fields)
                enable(id, !non_ip && !checked(all));
            enable(all, !non_ip);
        };
        group({re::source, re::source_bits}, re::source_all);
        group({re::destination, re::destination_bits}, re::destination_all);
        group({re::source_low, re::source_high}, re::source_ports_all);
        group({re::destination_low, re::destination_high}, re::destination_ports_all);
        enable(re::minimum, mode == 2 && !checked(re::bandwidth_all));
        enable(re::maximum, !checked(re::bandwidth_all));
        enable(re::priority, mode == 1);
        enable(re::switching, w);
        for (int id : {re::switch_type, re::switch_rate, re::timeout})
            enable(id, checked(re::switching));
    }

    bool command(int id, WORD code) override {
        if (m_loading)
            return false;
        if (id == re::protocol) {
            const int chosen = selection(re::protocol);
            if (chosen >= 0)
                m_rule[26] = static_cast<std::uint8_t>(item_data(re::protocol, chosen) + 1);
            enable_rule();
            return true;
        }
        switch (id) {
        case re::source_all:
        case re::destination_all:
        case re::source_ports_all:
        case re::destination_ports_all:
        case re::bandwidth_all:
        case re::switching:
            if (code == BN_CLICKED)
                enable_rule();
            return code == BN_CLICKED;
        default:
            return false;
        }
    }

    void read_match(int control, int bits_control, std::size_t at) {
        const ipv4 a = read_address(control);
        std::copy(a.begin(), a.end(), m_rule.begin() + static_cast<std::ptrdiff_t>(at));
        std::uint32_t bits = 32;
        if (!(a[0] >= 224 && a[0] <= 239)) {
            bits = read_number(bits_control, 255);
            check_subnet_bits(bits);
        }
        m_rule[at + 4] = static_cast<std::uint8_t>(bits);
        set_field(control);
        const std::uint32_t mask = bits == 0 ? 0 : bits >= 32 ? 0xFFFFFFFFu : ~(0xFFFFFFFFu >> bits);
        if (number_of(a) & ~mask)
            throw generic_error("Host part of IP address must be all zeroes.");
        if ((a[0] >= 1 && a[0] <= 9) || a[0] == 127 || a[0] >= 240)
            throw generic_error("Illegal IP address.");
    }

    void read_class() {
        std::uint32_t low = 0, high = 99999;
        if (enabled(re::minimum)) {
            low = read_kbps(*this, re::minimum);
            if (low > 99999)
                throw generic_error("The Minimum Bandwidth must be less than or equal to 99.999Mbps.");
        }
        if (enabled(re::maximum)) {
            high = read_kbps(*this, re::maximum);
            if (high > 99999)
                throw generic_error("The Maximum Bandwidth must be less than or equal to 99.999Mbps.");
            if (high < low)
                throw text_error("Maximum bandwidth " + kbps_text(high) + " is less than minimum bandwidth " +
                                 kbps_text(low) + ".");
        }
        set_be(m_rule, 18, 4, low);
        set_be(m_rule, 22, 4, high);
    }

    void read_back() override {
        if (m_form == entry_form::default_rule) {
            set_bit(m_rule, 2, read_check(re::filtering));
            return;
        }
        if (m_form == entry_form::diffserv_class) {
            read_class();
            return;
        }
        rule& r = m_rule;
        std::fill(r.begin(), r.begin() + 10, 0);
        set_be(r, 10, 2, 0);
        set_be(r, 12, 2, 65535);
        set_be(r, 14, 2, 0);
        set_be(r, 16, 2, 65535);
        set_be(r, 18, 4, 0);
        set_be(r, 22, 4, 99999);
        if (enabled(re::source))
            read_match(re::source, re::source_bits, 0);
        if (enabled(re::destination))
            read_match(re::destination, re::destination_bits, 5);
        if (enabled(re::source_low)) {
            set_be(r, 10, 2, read_number(re::source_low, 65535));
            set_be(r, 12, 2, read_number(re::source_high, 65535));
        }
        if (enabled(re::destination_low)) {
            set_be(r, 14, 2, read_number(re::destination_low, 65535));
            set_be(r, 16, 2, read_number(re::destination_high, 65535));
        }
        if (enabled(re::minimum)) {
            const std::uint32_t low = read_kbps(*this, re::minimum);
            check_range(min_limit, low);
            set_be(r, 18, 4, low);
        }
        if (enabled(re::maximum)) {
            const std::uint32_t high = read_kbps(*this, re::maximum);
            check_range(max_limit, high);
            set_be(r, 22, 4, high);
            if (high < be(r, 18, 4))
                throw text_error("Maximum bandwidth " + kbps_text(high) + " less than minimum bandwidth " +
                                 kbps_text(be(r, 18, 4)) + ".");
        }
        set_bit(r, 1, read_check(re::wred));
        set_bit(r, 2, read_check(re::filtering));
        const std::uint32_t priority = read_number(re::priority, 255);
        check_range(priority_limit, priority);
        r[28] = static_cast<std::uint8_t>(priority);
        set_bit(r, 0, true);
        if (read_check(re::switching)) {
            const std::uint32_t type = read_number(re::switch_type, 255);
            check_range(switch_type_limit, type);
            if (type == 0)
                throw generic_error("Please enter a non-zero Switch Type, or uncheck to disable.");
            r[29] = static_cast<std::uint8_t>(type);
            const std::uint32_t rate = read_kbps(*this, re::switch_rate);
            check_range(switch_rate_limit, rate);
            set_be(r, 32, 4, rate);
            const std::uint32_t seconds = read_with_suffix(*this, re::timeout, " seconds", 65535);
            check_range(timeout_limit, seconds);
            if (seconds == 0)
                throw generic_error("Please enter a non-zero switch time out");
            set_be(r, 36, 2, seconds);
        } else {
            r[29] = 0;
            set_be(r, 32, 4, 0);
            set_be(r, 36, 2, 0);
        }
    }

    const image m_image; // the image as it stood at opening
    rule m_rule;
    std::string m_caption;
    std::size_t m_mode_at;
    entry_form m_form;
    bool m_loading = false;
};

// ---- Default rule dialog (310) ----

constexpr control_template default_controls[] = {
    {control_kind::check_box, re::filtering, u"Enable Filtering", check_style, 7, 7, 100, 12},
    {control_kind::button, IDOK, u"OK", BS_DEFPUSHBUTTON | WS_TABSTOP, 30, 28, 50, 14},
    {control_kind::button, IDCANCEL, u"Cancel", WS_TABSTOP, 86, 28, 50, 14},
};
constexpr krx::ui::dialog_template default_template{u"Modify Quality of Service Default Rule",
                                                    DS_MODALFRAME | WS_POPUP | WS_CAPTION | WS_SYSMENU,
                                                    0,
                                                    0,
                                                    180,
                                                    48,
                                                    default_controls};

class default_rule_dialog final : public ui::entry_dialog {
public:
    explicit default_rule_dialog(const rule& start) : entry_dialog(default_template), m_rule(start) {}
    const rule& result() const { return m_rule; }

private:
    void load() override { set_check(re::filtering, bit(m_rule, 2)); }
    void read_back() override { set_bit(m_rule, 2, read_check(re::filtering)); }
    rule m_rule;
};

// ---- QoS rule list (245) ----

constexpr ui::list_column rule_columns[] = {
    {u"#", 22},           {u"Protocol", 54},         {u"Bandwidth", 70},
    {u"Priority", 46},    {u"Source Address", 110},  {u"Destination Address", 110},
    {u"Source Port", 90}, {u"Destination Port", 90}, {u"WRED", 24},
    {u"Filter", 24},      {u"Switch Type", 60},      {u"Rate", 60},
    {u"Timeout", 60},
};

} // namespace

std::span<const ui::list_column> qos_rule_columns() {
    return rule_columns;
}

qos_rule_list::qos_rule_list(ui::page_site& site, const qos_area_layout& layout)
    : list_page(site, rule_columns),
      m_layout(layout), m_table{layout.area + 40, rule_size, rule_slots, rule_in_use, release_rule} {}

qos_rule_list::qos_rule_list(ui::page_site& site, const qos_area_layout& layout,
                             std::span<const ui::list_column> columns, const krx::ui::dialog_template& dialog)
    : list_page(site, columns, dialog),
      m_layout(layout), m_table{layout.area + 40, rule_size, rule_slots, rule_in_use, release_rule} {}

std::size_t qos_rule_list::place(int ref) const {
    return ref == default_ref ? m_layout.area + 2
                              : m_table.offset + rule_size * static_cast<std::size_t>(ref);
}

qos_rule_list::rule qos_rule_list::at(int ref) const {
    return record_at<rule_size>(working(), place(ref));
}

std::vector<int> qos_rule_list::fill_rows() {
    std::vector<int> refs{default_ref};
    const ui::packed_table t = table();
    for (std::size_t slot = 0; slot < rule_slots; ++slot)
        if (t.in_use(slot))
            refs.push_back(static_cast<int>(slot));
    return refs;
}

std::vector<std::string> qos_rule_list::cells(int ref) const {
    const rule r = at(ref);
    char number[16];
    std::snprintf(number, sizeof number, "%2d", ref);
    const bool maximum_only = ref == default_ref || working().u8(m_layout.area) == 1;
    const std::string bandwidth = (maximum_only ? std::string("0") : std::to_string(be(r, 18, 4))) + " ~ " +
                                  std::to_string(be(r, 22, 4));
    auto yn = [&](unsigned b) { return std::string(bit(r, b) ? "Y" : "N"); };
    return {ref == default_ref ? std::string("Default") : std::string(number),
            protocols[shown_protocol(r) - 1].brief,
            bandwidth,
            std::to_string(r[28]),
            address_text(r, 0),
            address_text(r, 5),
            port_text(r, 10),
            port_text(r, 14),
            yn(1),
            yn(2),
            std::to_string(r[29]),
            std::to_string(be(r, 32, 4)),
            std::to_string(be(r, 36, 2))};
}

int qos_rule_list::compare(int column, int a, int b) const {
    const rule x = at(a), y = at(b);
    auto field = [&](std::size_t offset, std::size_t width) {
        return sign_of(std::int64_t{be(x, offset, width)} - be(y, offset, width));
    };
    auto then = [](int first, int second) { return first != 0 ? first : second; };
    switch (column) {
    case 1:
        return sign_of(
            std::strcmp(protocols[shown_protocol(x) - 1].brief, protocols[shown_protocol(y) - 1].brief));
    case 2:
        if (m_layout.maximum_sort_in_mode_1 && working().u8(m_layout.area) == 1)
            return field(22, 4);
        return then(field(18, 4), field(22, 4));
    case 3:
        return field(28, 1);
    case 4:
        return field(0, 4);
    case 5:
        return field(5, 4);
    case 6:
        return then(field(10, 2), field(12, 2));
    case 7:
        return then(field(14, 2), field(16, 2));
    case 8:
        return int(bit(x, 1)) - int(bit(y, 1));
    case 9:
        return int(bit(x, 2)) - int(bit(y, 2));
    case 10:
        return field(29, 1);
    case 11:
        return field(32, 4);
    case 12:
        return field(36, 2);
    default:
        return sign_of(std::int64_t{a} - b);
    }
}

void qos_rule_list::update_buttons() {
    const int selected = selected_row();
    const int ref = selected >= 0 ? ref_at(selected) : default_ref;
    enable(insert_button, rows() <= static_cast<int>(rule_slots));
    enable(remove_button, selected >= 0 && ref != default_ref);
    enable(modify_button, selected >= 0);
    enable(clear_button, rows() > 1);
    const int next = ref + 1;
    label_insert(selected >= 0 && next < static_cast<int>(rule_slots) &&
                 table().in_use(static_cast<std::size_t>(next)));
}

// The row of a rule in use equal to r over all its bytes, -1 for none.
int qos_rule_list::equal_row(const rule& r) const {
    const ui::packed_table t = table();
    for (std::size_t slot = 0; slot < rule_slots; ++slot) {
        if (!t.in_use(slot))
            continue;
        auto stored = t.slot(slot);
        if (std::equal(stored.begin(), stored.end(), r.begin()))
            return row_of(static_cast<int>(slot));
    }
    return -1;
}

namespace {
std::string rule_caption(const char* verb, int number) {
    char text[64];
    std::snprintf(text, sizeof text, "%s Quality of Service Rule #%d", verb, number);
    return text;
}
} // namespace

void qos_rule_list::on_insert() {
    if (rows() > static_cast<int>(rule_slots))
        return;
    const int selected = selected_row();
    const int base = ref_at(selected >= 0 ? selected : rows() - 1);
    rule_entry_dialog entry(working(), at(base), rule_caption("Add", base + 1), m_layout.area);
    if (!entry.run(handle()))
        return;
    if (const int same = equal_row(entry.result()); same >= 0) {
        select_row(same);
        return;
    }
    // A table read with gaps is packed first, so no rule is lost and nothing is written past it.
    ui::packed_table t = table();
    const std::vector<std::size_t> moved = t.pack();
    const std::size_t slot = base == default_ref ? 0 : moved[static_cast<std::size_t>(base)] + 1;
    if (!t.insert(slot, entry.result()))
        return;
    rebuild();
    select_row(row_of(static_cast<int>(slot)));
}

void qos_rule_list::on_modify() {
    const int selected = selected_row();
    if (selected < 0)
        return;
    const int ref = ref_at(selected);
    if (ref == default_ref) {
        rule result{};
        if (m_layout.default_in_entry_dialog) {
            rule_entry_dialog dialog(working(), at(ref), "Modify Quality of Service Default Rule",
                                     m_layout.area, entry_form::default_rule);
            if (!dialog.run(handle()))
                return;
            result = dialog.result();
        } else {
            default_rule_dialog dialog(at(ref));
            if (!dialog.run(handle()))
                return;
            result = dialog.result();
        }
        store_record(working(), place(ref), result);
        rewrite_row(selected);
        return;
    }
    rule_entry_dialog entry(working(), at(ref), rule_caption("Modify", ref), m_layout.area);
    if (!entry.run(handle()))
        return;
    if (const int same = equal_row(entry.result()); same >= 0) {
        select_row(same);
        return;
    }
    store_record(working(), place(ref), entry.result());
    rewrite_row(selected);
}

void qos_rule_list::on_remove() {
    const int selected = selected_row();
    if (selected < 0 || ref_at(selected) == default_ref)
        return;
    ui::packed_table t = table();
    t.remove(t.pack()[static_cast<std::size_t>(ref_at(selected))]);
    rebuild();
}

void qos_rule_list::on_clear() {
    if (!confirm("Are you sure you want to delete all entries?"))
        return;
    table().clear();
    rebuild();
}

void qos_rule_list::on_move(int delta) {
    const int s = selected_row();
    const int other = s + delta;
    if (s < 0 || other < 0 || other >= rows() || ref_at(s) == default_ref || ref_at(other) == default_ref)
        return;
    table().exchange(static_cast<std::size_t>(ref_at(s)), static_cast<std::size_t>(ref_at(other)));
    rewrite_row(s);
    rewrite_row(other);
    select_row(other);
}

bool edit_diffserv_class(HWND owner, const image& img, std::array<std::uint8_t, 8>& record, int index) {
    rule copy{};
    std::copy(record.begin(), record.end(), copy.begin() + 18);
    char caption[40];
    std::snprintf(caption, sizeof caption, "Modify DiffServ Rule #%d", index);
    rule_entry_dialog dialog(img, copy, caption, area, entry_form::diffserv_class);
    if (!dialog.run(owner))
        return false;
    const rule& result = dialog.result();
    std::copy(result.begin() + 18, result.begin() + 26, record.begin());
    return true;
}

std::unique_ptr<ui::dialog_page> make_qos_page(ui::page_site& site) {
    return std::make_unique<qos_page>(site);
}

std::unique_ptr<ui::dialog_page> make_qos_rule_page(ui::page_site& site) {
    return std::make_unique<qos_rule_list>(site, qos_area_layout{});
}

std::string qos_warning(const image& img) {
    if (img.u8(enable_at) != 2)
        return "";
    std::uint32_t sum = 0;
    const std::uint8_t mode = img.u8(area);
    if (mode == 2) {
        for (std::size_t slot = 0; slot < rule_slots; ++slot) {
            const std::size_t at = qx71::at::qos_rules + rule_size * slot;
            if (!(img.u8(at + 30) & 1u))
                break;
            sum += img.u32(at + 18);
        }
    } else if (mode == 3) {
        for (std::size_t c = 0; c < 12; ++c)
            sum += img.u32(qx71::at::diffserv + 10 * c);
    }
    const key_spec& spec = qx71::definition().specs[qx71::TWHS_TX_DATA_RATE];
    const std::uint32_t rate = img.u32(spec.offset);
    if (static_cast<std::uint32_t>(sum * 1000u) > rate)
        return "Sum of minimum bandwidth values for all rules exceeds transmit data rate of " +
               format_bit_rate(rate);
    return "";
}

} // namespace tuneboard::qx71_editor
