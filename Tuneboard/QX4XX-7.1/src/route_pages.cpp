// The static route list and its Route Entry dialog: the route table of 280 slots of 28 bytes. The 5.4
// build's form reads the HDLC addressing mode in place of the working mode and refuses a destination that
// its TIDAL burst map, KRX management or Imagebeam address already uses.
#include <tuneboard/kinds.h>
#include <tuneboard/qx71.h>
#include <tuneboard/qx71_editor/pages.h>
#include <tuneboard/text.h>
#include <tuneboard/ui/list_page.h>

#include <win/commctrl.h>
#include <win/text.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <optional>

namespace tuneboard::qx71_editor {
namespace {

using krx::ui::control_kind;
using krx::ui::control_template;

namespace rt {
constexpr std::size_t table_at = 15868;
constexpr std::size_t entry_size = 28;
constexpr std::size_t slots = 280;
constexpr std::size_t ether_address_at = 94;
constexpr std::size_t ether_subnet_at = 98;

// Route Entry (235).
constexpr int name = 1306;
constexpr int port_group = 1321;
constexpr int ethernet = 1310;
constexpr int satellite = 1311;
constexpr int network = 1249;
constexpr int subnet = 1263;
constexpr int subnet_label = 1324;
constexpr int hdlc = 1307;
constexpr int hdlc_label = 1320;
constexpr int next_hop = 1309;
constexpr int next_hop_label = 1319;
constexpr int multicast_group = 1322;
constexpr int sat_to_lan = 1318;
constexpr int lan_to_sat = 1317;
constexpr int header = 1312;
constexpr int payload = 1313;
constexpr int des = 1314;
constexpr int des_key = 1315;
constexpr int des_key_label = 1323;
} // namespace rt

// Feature bits of byte 26.
constexpr unsigned sat_lan_bit = 0, lan_sat_bit = 1, payload_bit = 2, header_bit = 3, des_bit = 4;

bool route_in_use(std::span<const std::uint8_t> slot) {
    return slot[0] != 0;
}
void zero_route(std::span<std::uint8_t> slot) {
    std::fill(slot.begin(), slot.end(), 0);
}
constexpr ui::table_layout route_table(std::size_t table_at) {
    return {table_at, rt::entry_size, rt::slots, route_in_use, zero_route};
}

using route = std::array<std::uint8_t, rt::entry_size>;

std::uint32_t as_number(const ipv4& a) {
    return (std::uint32_t{a[0]} << 24) | (std::uint32_t{a[1]} << 16) | (std::uint32_t{a[2]} << 8) | a[3];
}
ipv4 address_at(const route& r, std::size_t at) {
    return {r[at], r[at + 1], r[at + 2], r[at + 3]};
}
void set_address_at(route& r, std::size_t at, const ipv4& a) {
    std::copy(a.begin(), a.end(), r.begin() + static_cast<std::ptrdiff_t>(at));
}
ipv4 network_of(const route& r) {
    return address_at(r, 14);
}
ipv4 next_hop_of(const route& r) {
    return address_at(r, 22);
}
unsigned port_of(const route& r) {
    return r[13] & 3u;
}
void set_port(route& r, unsigned port) {
    r[13] = static_cast<std::uint8_t>((r[13] & ~3u) | port);
}
bool feature(const route& r, unsigned bit) {
    return (r[26] >> bit) & 1u;
}
void set_feature(route& r, unsigned bit, bool on) {
    r[26] = static_cast<std::uint8_t>(on ? r[26] | (1u << bit) : r[26] & ~(1u << bit));
}
std::uint16_t hdlc_of(const route& r) {
    return static_cast<std::uint16_t>((r[20] << 8) | r[21]);
}
bool multicast(const ipv4& a) {
    return a[0] >= 224 && a[0] <= 239;
}
std::span<const std::uint8_t> name_of(const route& r) {
    return std::span(r).first(13);
}
// n leading one bits; all ones for 0.
std::uint32_t mask_of(unsigned bits) {
    return bits == 0 || bits >= 32 ? 0xFFFFFFFFu : ~(0xFFFFFFFFu >> bits);
}

unsigned option_value(const build& definition, const image& img, qx71::key k) {
    const key_spec& spec = definition.specs[k];
    return img.bits(spec.offset, spec.shift, spec.width);
}
bool tarnwick(int mode) {
    return mode >= 5 && mode <= 8;
}

std::string hex_text(unsigned value) {
    char text[8];
    std::snprintf(text, sizeof text, "%X", value);
    return text;
}

// The HDLC addressing mode's values (5.4).
constexpr int point_to_point_mode = 3, tarnwick_addressing = 4, managed_switch_mode = 5;

// The next hop's text for a route that goes over the satellite.
std::string hdlc_text(const route& r, int mode, bool older) {
    if (older) {
        if (mode == point_to_point_mode || mode == managed_switch_mode)
            return "POINT-TO-POINT";
        return mode == tarnwick_addressing ? "NONE" : "0x" + hex_text(hdlc_of(r));
    }
    if (tarnwick(mode))
        return "NONE";
    if (mode == 0 || mode == 4)
        return "POINT-TO-POINT";
    return "0x" + hex_text(hdlc_of(r));
}

std::string mcast_text(const route& r) {
    if (!multicast(network_of(r)))
        return "N/A";
    if (feature(r, lan_sat_bit))
        return feature(r, sat_lan_bit) ? "L->S/S->L" : "LAN->SAT";
    return feature(r, sat_lan_bit) ? "SAT->LAN" : "NONE";
}

const char* des_key_text(std::uint8_t key) {
    static const char* const names[] = {"Clear", "Key1", "Key2", "Key3", "Key4",
                                        "Key5",  "Key6", "Key7", "Key8", "Random"};
    return key < std::size(names) ? names[key] : "UNDEFINED";
}

// The address check of a destination with its subnet bits, or of a next hop with 32.
void check_address(const ipv4& a, unsigned bits) {
    if (as_number(a) == 0) {
        if (bits != 0)
            throw generic_error("Illegal IP address.");
        return;
    }
    if (a[0] < 10 || a[0] == 127 || a[0] > 223)
        throw generic_error("Illegal IP address.");
    const unsigned least = a[0] < 128 ? 8 : a[0] < 192 ? 16 : 24;
    if (bits < least)
        throw generic_error("IP address inconsistent with number of subnet bits.");
}

constexpr DWORD edit_style = ES_AUTOHSCROLL | WS_TABSTOP;
constexpr DWORD check_style = BS_AUTOCHECKBOX | WS_TABSTOP;

constexpr control_template entry_controls[] = {
    {control_kind::label, -1, u"Route Name:", 0, 7, 9, 64, 10},
    {control_kind::edit, rt::name, u"", edit_style, 72, 7, 80, 13},
    {control_kind::group_box, rt::port_group, u"Destination Port", 0, 160, 4, 68, 40},
    {control_kind::radio, rt::ethernet, u"Ethernet", BS_AUTORADIOBUTTON | WS_TABSTOP, 166, 16, 56, 10},
    {control_kind::radio, rt::satellite, u"Satellite", BS_AUTORADIOBUTTON, 166, 28, 56, 10},
    {control_kind::label, -1, u"Network Address:", 0, 7, 27, 64, 10},
    {control_kind::ip_address, rt::network, u"", WS_TABSTOP, 72, 25, 80, 13},
    {control_kind::label, rt::subnet_label, u"Subnet Bits:", 0, 7, 45, 64, 10},
    {control_kind::edit, rt::subnet, u"", edit_style, 72, 43, 30, 13},
    {control_kind::label, rt::hdlc_label, u"HDLC Address:", 0, 7, 63, 64, 10},
    {control_kind::edit, rt::hdlc, u"", edit_style, 72, 61, 80, 13},
    {control_kind::label, rt::next_hop_label, u"Next Hop Address:", 0, 7, 81, 64, 10},
    {control_kind::ip_address, rt::next_hop, u"", WS_TABSTOP, 72, 79, 80, 13},
    {control_kind::group_box, rt::multicast_group, u"Multicast", 0, 160, 48, 68, 40},
    {control_kind::check_box, rt::sat_to_lan, u"SAT->LAN", check_style, 166, 60, 56, 10},
    {control_kind::check_box, rt::lan_to_sat, u"LAN->SAT", check_style, 166, 72, 56, 10},
    {control_kind::group_box, -1, u"Per Route Features", 0, 7, 98, 221, 32},
    {control_kind::check_box, rt::header, u"Header Compression", check_style, 12, 110, 90, 10},
    {control_kind::check_box, rt::payload, u"Payload Compression", check_style, 12, 120, 90, 10},
    {control_kind::check_box, rt::des, u"3xDES", check_style, 106, 110, 34, 10},
    {control_kind::label, rt::des_key_label, u"DES Key:", 0, 144, 110, 30, 10},
    {control_kind::combo_box, rt::des_key, u"", CBS_DROPDOWNLIST | WS_TABSTOP, 176, 108, 50, 80},
    {control_kind::button, IDOK, u"OK", BS_DEFPUSHBUTTON | WS_TABSTOP, 120, 136, 50, 14},
    {control_kind::button, IDCANCEL, u"Cancel", WS_TABSTOP, 178, 136, 50, 14},
};
constexpr krx::ui::dialog_template entry_template{
    u"Route Entry", DS_MODALFRAME | WS_POPUP | WS_CAPTION | WS_SYSMENU, 0, 0, 235, 156, entry_controls};

class route_entry_dialog final : public ui::entry_dialog {
public:
    route_entry_dialog(const image& img, const route& start, std::size_t source, std::size_t shown,
                       const older_build* older)
        : entry_dialog(entry_template), m_image(&img), m_entry(start), m_source(source), m_shown(shown),
          m_older(older) {}
    const route& entry() const { return m_entry; }

private:
    int mode() const { return m_image->u8(m_older ? qx71::at::legacy_working_mode : qx71::at::working_mode); }
    const build& definition() const { return m_older ? *m_older->definition : qx71::definition(); }
    std::size_t table_at() const { return m_older ? m_older->routes_at : rt::table_at; }
    unsigned option(qx71::key k) const { return option_value(definition(), *m_image, k); }
    bool per_route(qx71::key k) const {
        const unsigned model = m_image->u16(qx71::at::model);
        return option(k) == 1 && (model == 52 || model == 53);
    }

    std::string opening_hdlc_text() const {
        const int m = mode();
        if (!m_older)
            return m == 0 || m == 4 ? "POINT-TO-POINT" : tarnwick(m) ? "NONE" : hex_text(hdlc_of(m_entry));
        if (m == point_to_point_mode || m == managed_switch_mode)
            return "POINT-TO-POINT";
        if (m == tarnwick_addressing)
            return "NONE";
        return m == 1 || m == 2 ? hex_text(hdlc_of(m_entry)) : "";
    }

    void load() override {
        m_loading = true;
        char title[40];
        std::snprintf(title, sizeof title, "%s Route #%d", m_source == m_shown ? "Modify" : "Add",
                      static_cast<int>(m_shown));
        SetWindowTextW(handle(), krx::platform::from_ansi(title).c_str());
        if (option(qx71::TRANS_DES_ENABLE) == 0) {
            set_feature(m_entry, des_bit, false);
            m_entry[19] = 0;
        }
        if (option(qx71::TX_HDR_COMPRESSION_ENABLE) == 0)
            set_feature(m_entry, header_bit, false);
        if (option(qx71::TX_PYLDCOMP_ENABLE) == 0)
            set_feature(m_entry, payload_bit, false);
        if (port_of(m_entry) == 1 || feature(m_entry, lan_sat_bit))
            set_text(rt::hdlc, opening_hdlc_text());
        set_text(rt::name, fixed_text_trimmed(name_of(m_entry)));
        set_address(rt::network, network_of(m_entry));
        set_text(rt::subnet, std::to_string(m_entry[18]));
        set_address(rt::next_hop, next_hop_of(m_entry));
        set_check(rt::ethernet, port_of(m_entry) == 0);
        set_check(rt::satellite, port_of(m_entry) == 1);
        set_check(rt::sat_to_lan, feature(m_entry, sat_lan_bit));
        set_check(rt::lan_to_sat, feature(m_entry, lan_sat_bit));
        set_check(rt::header, feature(m_entry, header_bit));
        set_check(rt::payload, feature(m_entry, payload_bit));
        set_check(rt::des, feature(m_entry, des_bit));
        for (int k = 0; k <= 9; ++k)
            add_item(rt::des_key, des_key_text(static_cast<std::uint8_t>(k)), k);
        select(rt::des_key, m_entry[19] <= 9 ? m_entry[19] : -1);
        enabling();
        m_loading = false;
    }

    void enabling() {
        const int m = mode();
        const bool ethernet = port_of(m_entry) == 0;
        const bool satellite = port_of(m_entry) == 1 || feature(m_entry, lan_sat_bit);
        const bool group = multicast(network_of(m_entry));
        for (int id : {rt::next_hop, rt::next_hop_label})
            enable(id, ethernet);
        const bool hdlc = m_older ? m == 1 || m == 2 : m >= 1 && m <= 3;
        const bool ports = m_older ? m != managed_switch_mode : m != 0;
        for (int id : {rt::hdlc, rt::hdlc_label})
            enable(id, hdlc && satellite);
        for (int id : {rt::subnet, rt::subnet_label, rt::ethernet, rt::satellite, rt::port_group})
            enable(id, ports && !group);
        for (int id : {rt::sat_to_lan, rt::lan_to_sat, rt::multicast_group})
            enable(id, ports && group);
        enable(rt::header, per_route(qx71::TX_HDR_COMPRESSION_ENABLE));
        enable(rt::payload, per_route(qx71::TX_PYLDCOMP_ENABLE));
        for (int id : {rt::des, rt::des_key, rt::des_key_label})
            enable(id, per_route(qx71::TRANS_DES_ENABLE));
    }

    void take_port_and_directions() {
        if (checked(rt::ethernet))
            set_port(m_entry, 0);
        else if (checked(rt::satellite))
            set_port(m_entry, 1);
        set_feature(m_entry, sat_lan_bit, checked(rt::sat_to_lan));
        set_feature(m_entry, lan_sat_bit, checked(rt::lan_to_sat));
        enabling();
    }

    bool command(int id, WORD code) override {
        if (m_loading)
            return false;
        switch (id) {
        case rt::network: {
            const ipv4 a = address(rt::network);
            set_address_at(m_entry, 14, a);
            if (multicast(a)) {
                set_port(m_entry, 2);
                set_check(rt::ethernet, false);
                set_check(rt::satellite, false);
                m_entry[18] = 32;
                set_text(rt::subnet, "32");
                if (!checked(rt::sat_to_lan) && !checked(rt::lan_to_sat))
                    set_check(rt::sat_to_lan, true);
                set_feature(m_entry, sat_lan_bit, checked(rt::sat_to_lan));
                set_feature(m_entry, lan_sat_bit, checked(rt::lan_to_sat));
            } else {
                set_feature(m_entry, sat_lan_bit, false);
                set_feature(m_entry, lan_sat_bit, false);
                set_check(rt::sat_to_lan, false);
                set_check(rt::lan_to_sat, false);
            }
            enabling();
            return true;
        }
        case rt::ethernet:
        case rt::satellite:
            if (code != BN_CLICKED)
                return false;
            take_port_and_directions();
            return true;
        case rt::lan_to_sat:
        case rt::sat_to_lan:
            if (code != BN_CLICKED)
                return false;
            if (!checked(rt::sat_to_lan) && !checked(rt::lan_to_sat))
                set_check(id == rt::lan_to_sat ? rt::sat_to_lan : rt::lan_to_sat, true);
            take_port_and_directions();
            return true;
        default:
            return false;
        }
    }

    void read_back() override {
        const std::string name = read_text(rt::name);
        store_fixed_text(std::span(m_entry).first(13), name);
        if (m_entry[0] == 0)
            throw generic_error("Invalid route name.");
        const ipv4 network = read_address(rt::network);
        set_address_at(m_entry, 14, network);
        // Every route in use counts, also behind a gap a configuration text left.
        for (std::size_t slot = 0; slot < rt::slots; ++slot) {
            if (slot == m_source && m_source == m_shown)
                continue;
            route other;
            auto stored = m_image->bytes(table_at() + slot * rt::entry_size, rt::entry_size);
            std::copy(stored.begin(), stored.end(), other.begin());
            if (!route_in_use(other))
                continue;
            if (equal_trimmed(name_of(other), name_of(m_entry))) {
                set_field(rt::name);
                throw text_error("Route name " + name + " already used.");
            }
            if (network_of(other) == network) {
                set_field(rt::network);
                throw text_error("Destination address " + dotted(network) + " is already used for route " +
                                 std::string(fixed_text_trimmed(name_of(other))) + ".");
            }
        }
        if (m_older)
            check_used_addresses(network);
        const std::uint32_t bits = read_number(rt::subnet, 255);
        check_subnet_bits(bits);
        m_entry[18] = static_cast<std::uint8_t>(bits);
        const std::uint32_t local = as_number(m_image->address(rt::ether_address_at));
        const std::uint32_t local_mask = mask_of(m_image->u8(rt::ether_subnet_at));
        if (multicast(network)) {
            set_feature(m_entry, sat_lan_bit, checked(rt::sat_to_lan));
            set_feature(m_entry, lan_sat_bit, checked(rt::lan_to_sat));
            set_port(m_entry, 2);
        } else {
            set_field(rt::network);
            check_address(network, bits);
            const std::uint32_t a = as_number(network);
            const std::uint32_t mask = mask_of(bits);
            if (a & ~mask)
                throw generic_error("Host part of destination IP address must be all zeroes.");
            if ((mask & local_mask) == mask && (local & local_mask) == (a & mask))
                throw generic_error("Route destination must not be on local subnet.");
            set_field(rt::satellite);
            if (checked(rt::ethernet))
                set_port(m_entry, 0);
            else if (checked(rt::satellite))
                set_port(m_entry, 1);
            else
                throw generic_error("You must select either Ethernet or Satellite.");
        }
        if (enabled(rt::next_hop)) {
            const ipv4 hop = read_address(rt::next_hop);
            set_address_at(m_entry, 22, hop);
            const std::uint32_t n = as_number(hop);
            if ((n & local_mask) != (local & local_mask))
                throw generic_error("Next hop must be on local subnet.");
            if (n == local)
                throw generic_error("Next hop must not be the same as system IP address.");
            check_address(hop, 32);
        }
        if (enabled(rt::hdlc)) {
            const std::string text = read_text(rt::hdlc);
            const char* cursor = text.c_str();
            const std::uint32_t value = read_unsigned(cursor, 0xFFFF, 16);
            m_entry[20] = static_cast<std::uint8_t>(value >> 8);
            m_entry[21] = static_cast<std::uint8_t>(value);
            if (value == 0)
                throw generic_error("HDLC address required.");
        }
        set_feature(m_entry, header_bit, read_check(rt::header));
        set_feature(m_entry, payload_bit, read_check(rt::payload));
        set_feature(m_entry, des_bit, read_check(rt::des));
        set_field(rt::des_key);
        const int chosen = selection(rt::des_key);
        if (chosen < 0)
            throw generic_error("UNDEFINED");
        m_entry[19] = static_cast<std::uint8_t>(item_data(rt::des_key, chosen));
    }

    // The addresses the unit itself sends to, in every case, also for a first route.
    void check_used_addresses(const ipv4& network) {
        set_field(rt::network);
        const std::string used = "Destination address " + dotted(network) + " is already used for ";
        if (m_image->flag(tidal_enable_at, 0) && m_image->address(tidal_burst_map_at) == network)
            throw text_error(used + "TIDAL burst map transmission.");
        if (m_image->address(krx_management_at) == network)
            throw text_error(used + "KRX transmission.");
        if (m_image->address(imagebeam_at) == network)
            throw text_error(used + "Imagebeam.");
    }

    static constexpr std::size_t krx_management_at = 4;
    static constexpr std::size_t tidal_enable_at = 230;
    static constexpr std::size_t imagebeam_at = 252;
    static constexpr std::size_t tidal_burst_map_at = 3346;

    const image* m_image;
    route m_entry;
    std::size_t m_source;
    std::size_t m_shown;
    const older_build* m_older;
    bool m_loading = false;
};

constexpr ui::list_column route_columns[] = {
    {u"#", 24},     {u"Route Name", 84}, {u"Network Address", 110},   {u"Next Hop", 100},
    {u"Mcast", 66}, {u"Port", 40},       {u"Header Compression", 24}, {u"Payload Compression", 24},
    {u"DES", 24},   {u"DesKey", 56},
};

int sign(std::int64_t v) {
    return v < 0 ? -1 : v > 0 ? 1 : 0;
}

class route_list_page final : public ui::list_page {
public:
    route_list_page(ui::page_site& site, std::optional<older_build> older)
        : list_page(site, route_columns), m_older(older),
          m_table(route_table(older ? older->routes_at : rt::table_at)) {}

private:
    const older_build* older() const { return m_older ? &*m_older : nullptr; }
    ui::packed_table table() const { return ui::packed_table(working(), m_table); }
    route at(int slot) const {
        route r;
        auto stored = table().slot(static_cast<std::size_t>(slot));
        std::copy(stored.begin(), stored.end(), r.begin());
        return r;
    }
    void store(int slot, const route& r) {
        auto place = table().slot(static_cast<std::size_t>(slot));
        std::copy(r.begin(), r.end(), place.begin());
    }

    std::vector<int> fill_rows() override {
        std::vector<int> refs;
        const ui::packed_table t = table();
        for (std::size_t slot = 0; slot < rt::slots; ++slot)
            if (t.in_use(slot))
                refs.push_back(static_cast<int>(slot));
        return refs;
    }

    std::vector<std::string> cells(int slot) const override {
        const route r = at(slot);
        const int mode = working().u8(m_older ? qx71::at::legacy_working_mode : qx71::at::working_mode);
        char number[16];
        std::snprintf(number, sizeof number, "%3d", slot);
        std::string hop;
        if (multicast(network_of(r)))
            hop = feature(r, lan_sat_bit) ? hdlc_text(r, mode, m_older.has_value()) : "N/A";
        else
            hop = port_of(r) == 0 ? dotted(next_hop_of(r)) : hdlc_text(r, mode, m_older.has_value());
        static const char* const ports[] = {"toEth", "toSat", "Off", "Inval"};
        auto yn = [&](unsigned bit) { return std::string(feature(r, bit) ? "Y" : "N"); };
        return {number,
                std::string(fixed_text(name_of(r))),
                dotted(network_of(r)) + "/" + std::to_string(r[18]),
                hop,
                mcast_text(r),
                ports[port_of(r)],
                yn(header_bit),
                yn(payload_bit),
                yn(des_bit),
                des_key_text(r[19])};
    }

    int compare(int column, int a, int b) const override {
        const route x = at(a), y = at(b);
        switch (column) {
        case 1:
            return compare_fixed_text(name_of(x), name_of(y));
        case 2:
            return sign(std::int64_t{as_number(network_of(x))} - as_number(network_of(y)));
        case 3:
            return sign(std::int64_t{as_number(next_hop_of(x))} - as_number(next_hop_of(y)));
        case 4:
            return (int(feature(x, sat_lan_bit)) - int(feature(y, sat_lan_bit))) * 2 +
                   (int(feature(x, lan_sat_bit)) - int(feature(y, lan_sat_bit)));
        case 5:
            return int(port_of(x)) - int(port_of(y));
        case 6:
            return int(feature(x, header_bit)) - int(feature(y, header_bit));
        case 7:
            return int(feature(x, payload_bit)) - int(feature(y, payload_bit));
        case 8:
            return int(feature(x, des_bit)) - int(feature(y, des_bit));
        case 9:
            return int(x[19]) - int(y[19]);
        default:
            return a - b;
        }
    }

    void update_buttons() override {
        const int selected = selected_row();
        enable(insert_button, rows() < static_cast<int>(rt::slots));
        enable(remove_button, selected >= 0);
        enable(modify_button, selected >= 0);
        enable(clear_button, rows() > 0);
        const int next = selected >= 0 ? ref_at(selected) + 1 : -1;
        label_insert(next > 0 && next < static_cast<int>(rt::slots) &&
                     table().in_use(static_cast<std::size_t>(next)));
    }

    void after_fill() override { site().refresh_warnings(); }

    void refill_selecting(int slot) {
        rebuild();
        select_row(row_of(slot));
        site().refresh_warnings();
    }

    void on_insert() override {
        if (rows() >= static_cast<int>(rt::slots))
            return;
        if (rows() == 0) {
            route_entry_dialog entry(working(), at(1), 1, 0, older());
            if (!entry.run(handle()))
                return;
            store(0, entry.entry());
            refill_selecting(0);
            return;
        }
        const int selected = selected_row();
        const int point = ref_at(selected >= 0 ? selected : rows() - 1);
        route_entry_dialog entry(working(), at(point), static_cast<std::size_t>(point),
                                 static_cast<std::size_t>(point) + 1, older());
        if (!entry.run(handle()))
            return;
        // A table read with gaps is packed first, so no route is lost and nothing is written past it.
        ui::packed_table t = table();
        const std::size_t packed_point = t.pack()[static_cast<std::size_t>(point)];
        if (!t.insert(packed_point + 1, entry.entry()))
            return;
        refill_selecting(static_cast<int>(packed_point) + 1);
    }

    void on_modify() override {
        const int selected = selected_row();
        if (selected < 0)
            return;
        const int slot = ref_at(selected);
        route_entry_dialog entry(working(), at(slot), static_cast<std::size_t>(slot),
                                 static_cast<std::size_t>(slot), older());
        if (!entry.run(handle()))
            return;
        store(slot, entry.entry());
        rewrite_row(selected);
        site().refresh_warnings();
    }

    void on_remove() override {
        const int selected = selected_row();
        if (selected < 0)
            return;
        const int slot = ref_at(selected);
        const route r = at(slot);
        if (!confirm("Are you sure you want to delete " + std::string(fixed_text_trimmed(name_of(r))) + "?"))
            return;
        ui::packed_table t = table();
        t.remove(t.pack()[static_cast<std::size_t>(slot)]);
        refill_selecting(-1);
    }

    void on_clear() override {
        if (!confirm("Are you sure you want to delete all entries?"))
            return;
        table().clear();
        refill_selecting(-1);
    }

    void on_move(int delta) override {
        const int r = selected_row();
        if (r < 0)
            return;
        const int other = r + delta;
        if (other < 0 || other >= rows())
            return;
        table().exchange(static_cast<std::size_t>(ref_at(r)), static_cast<std::size_t>(ref_at(other)));
        rewrite_row(r);
        rewrite_row(other);
        select_row(other);
    }

    std::optional<older_build> m_older;
    ui::table_layout m_table;
};

} // namespace

std::unique_ptr<ui::dialog_page> make_route_list_page(ui::page_site& site) {
    return std::make_unique<route_list_page>(site, std::nullopt);
}
std::unique_ptr<ui::dialog_page> make_route_list_page(ui::page_site& site, const older_build& layout) {
    return std::make_unique<route_list_page>(site, layout);
}

} // namespace tuneboard::qx71_editor
