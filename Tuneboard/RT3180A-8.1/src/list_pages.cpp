#include <tuneboard/rt3180a_editor/config_page.h>
#include <tuneboard/rt3180a_editor/list_model.h>
#include <tuneboard/rt3180a_editor/list_pages.h>

#include <tuneboard/kinds.h>
#include <tuneboard/text.h>

#include <win/commctrl.h>
#include <win/text.h>

#include <algorithm>

namespace tuneboard::rt3180a_editor {
namespace {

using krx::ui::control_kind;
using krx::ui::control_template;
using krx::ui::dialog_template;
using bytes = std::span<const std::uint8_t>;

constexpr DWORD button = BS_PUSHBUTTON | WS_TABSTOP;
constexpr DWORD edit = ES_AUTOHSCROLL | WS_TABSTOP | WS_BORDER;
constexpr DWORD radio = BS_AUTORADIOBUTTON | WS_TABSTOP;

constexpr control_template list_controls[] = {
    {control_kind::report_list, list_ids::list, u"", LVS_REPORT | LVS_SHOWSELALWAYS | WS_TABSTOP | WS_BORDER,
     7, 7, 226, 160},
    {control_kind::button, list_ids::add, u"Add...", button, 7, 172, 46, 14},
    {control_kind::button, list_ids::remove, u"Remove", button, 57, 172, 46, 14},
    {control_kind::button, list_ids::modify, u"Modify...", button, 107, 172, 46, 14},
    {control_kind::button, list_ids::up, u"\u25B2", button, 155, 172, 12, 7},
    {control_kind::button, list_ids::down, u"\u25BC", button, 155, 179, 12, 7},
    {control_kind::button, list_ids::clear, u"Clear", button, 171, 172, 46, 14},
};
constexpr dialog_template list_template{u"", WS_CHILD, 0, 0, 240, 192, list_controls};

std::uint32_t be32(bytes r, std::size_t at) {
    return std::uint32_t{r[at]} << 24 | std::uint32_t{r[at + 1]} << 16 | std::uint32_t{r[at + 2]} << 8 |
           r[at + 3];
}
void set_be32(record& r, std::size_t at, std::uint32_t v) {
    for (std::size_t i = 0; i < 4; ++i)
        r[at + i] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
}
ipv4 ip_at(bytes r, std::size_t at) {
    return {r[at], r[at + 1], r[at + 2], r[at + 3]};
}
void set_ip(record& r, std::size_t at, const ipv4& a) {
    std::copy(a.begin(), a.end(), r.begin() + static_cast<std::ptrdiff_t>(at));
}

// A list's add or modify dialog over a copy of a record; "Add" (IDOK) of an add dialog is enabled by a
// change of the key field.
class record_dialog : public ui::entry_dialog {
public:
    record_dialog(const dialog_template& layout, record& r, bool adding, std::string caption)
        : entry_dialog(layout), m_record(&r), m_adding(adding), m_caption(std::move(caption)) {}

protected:
    record& rec() { return *m_record; }
    bool adding() const { return m_adding; }
    bool loading() const { return m_loading; }
    void start() {
        if (!m_caption.empty())
            SetWindowTextW(handle(), krx::platform::from_ansi(m_caption).c_str());
        if (m_adding)
            enable(IDOK, false);
    }
    // The key address control: "Add" follows whether it differs from the record's address.
    void key_address_changed(int id, std::size_t at) { enable(IDOK, address(id) != ip_at(rec(), at)); }
    void read_text_field(int id, std::size_t at, std::size_t width) {
        store_fixed_text(std::span(rec()).subspan(at, width), read_text(id));
    }
    void show_text_field(int id, std::size_t at, std::size_t width) {
        set_text(id, fixed_text(std::span<const std::uint8_t>(rec()).subspan(at, width)));
    }
    void load() final {
        m_loading = true;
        start();
        fill();
        m_loading = false;
    }
    virtual void fill() = 0;

private:
    record* m_record;
    bool m_adding;
    std::string m_caption;
    bool m_loading = false;
};

// ---- static routes ----
namespace rt {
constexpr int destination = 1081, bits = 1045, description = 1047, lan = 1049, wan = 1050, hop_label = 1101,
              hop = 1025;
}
constexpr control_template route_add_controls[] = {
    {control_kind::label, -1, u"Destination IP Address:", 0, 7, 9, 80, 10},
    {control_kind::ip_address, rt::destination, u"", WS_TABSTOP, 90, 7, 80, 12},
    {control_kind::label, -1, u"Subnet Bits:", 0, 7, 25, 80, 10},
    {control_kind::edit, rt::bits, u"", edit, 90, 23, 30, 12},
    {control_kind::label, -1, u"Description:", 0, 7, 41, 80, 10},
    {control_kind::edit, rt::description, u"", edit, 90, 39, 100, 12},
    {control_kind::group_box, -1, u"Interface", 0, 7, 55, 80, 36},
    {control_kind::radio, rt::lan, u"LAN", radio | WS_GROUP, 13, 65, 40, 10},
    {control_kind::radio, rt::wan, u"WAN", radio, 13, 77, 40, 10},
    {control_kind::label, rt::hop_label, u"Next Hop:", 0, 95, 65, 40, 10},
    {control_kind::ip_address, rt::hop, u"", WS_TABSTOP, 95, 77, 80, 12},
    {control_kind::button, IDOK, u"Add", button, 60, 100, 50, 14},
    {control_kind::button, IDCANCEL, u"Close", button, 120, 100, 50, 14},
};
constexpr control_template route_modify_controls[] = {
    {control_kind::label, -1, u"Description:", 0, 7, 9, 80, 10},
    {control_kind::edit, rt::description, u"", edit, 90, 7, 100, 12},
    {control_kind::group_box, -1, u"Interface", 0, 7, 23, 80, 36},
    {control_kind::radio, rt::lan, u"LAN", radio | WS_GROUP, 13, 33, 40, 10},
    {control_kind::radio, rt::wan, u"WAN", radio, 13, 45, 40, 10},
    {control_kind::label, rt::hop_label, u"Next Hop:", 0, 95, 33, 40, 10},
    {control_kind::ip_address, rt::hop, u"", WS_TABSTOP, 95, 45, 80, 12},
    {control_kind::button, IDOK, u"OK", button, 60, 68, 50, 14},
    {control_kind::button, IDCANCEL, u"Cancel", button, 120, 68, 50, 14},
};
constexpr dialog_template route_add{u"Add Static Route", WS_POPUP | WS_CAPTION, 0, 0, 200, 121,
                                    route_add_controls};
constexpr dialog_template route_modify{u"Modify Static Route", WS_POPUP | WS_CAPTION, 0, 0, 200, 89,
                                       route_modify_controls};

class route_dialog final : public record_dialog {
public:
    using record_dialog::record_dialog;

private:
    void fill() override {
        if (adding()) {
            set_address(rt::destination, ip_at(rec(), 24));
            set_text(rt::bits, std::to_string(rec()[28] << 8 | rec()[29]));
            enable(IDOK, true); // filling the subnet bits counts as a change
        }
        show_text_field(rt::description, 0, 24);
        const std::uint8_t face = rec()[31];
        set_check(rt::lan, face == 0 || face > 3);
        set_check(rt::wan, face == 1);
        set_address(rt::hop, ip_at(rec(), 32));
        show_hop();
    }
    void show_hop() {
        const bool lan = checked(rt::lan);
        show(rt::hop, lan);
        show(rt::hop_label, lan);
    }
    bool command(int id, WORD code) override {
        if (loading())
            return false;
        if ((id == rt::lan || id == rt::wan) && code == BN_CLICKED) {
            show_hop();
            return true;
        }
        if (adding() && id == rt::destination && code == EN_CHANGE) {
            key_address_changed(rt::destination, 24);
            return true;
        }
        if (adding() && id == rt::bits && code == EN_CHANGE) {
            enable(IDOK, true);
            return true;
        }
        return false;
    }
    void read_back() override {
        record r = rec();
        if (adding()) {
            const std::uint32_t first = read_number(rt::bits, 255);
            const ipv4 destination = read_address(rt::destination);
            check_route_destination(destination, first);
            set_ip(r, 24, destination);
            const std::uint32_t bits = read_number(rt::bits, 65535);
            check_subnet_bits(bits);
            r[28] = static_cast<std::uint8_t>(bits >> 8);
            r[29] = static_cast<std::uint8_t>(bits);
        }
        store_fixed_text(std::span(r).subspan(0, 24), read_text(rt::description));
        static constexpr int faces[] = {rt::lan, rt::wan};
        r[31] = static_cast<std::uint8_t>(read_radio(faces));
        set_ip(r, 32, read_address(rt::hop));
        r[30] = 1;
        rec() = r;
    }
};

// ---- static ARP ----
namespace arp {
constexpr int address = 1024, mac = 1052;
}
constexpr control_template arp_add_controls[] = {
    {control_kind::label, -1, u"IP Address:", 0, 7, 9, 60, 10},
    {control_kind::ip_address, arp::address, u"", WS_TABSTOP, 70, 7, 80, 12},
    {control_kind::label, -1, u"MAC Address:", 0, 7, 25, 60, 10},
    {control_kind::edit, arp::mac, u"", edit, 70, 23, 80, 12},
    {control_kind::button, IDOK, u"Add", button, 40, 42, 50, 14},
    {control_kind::button, IDCANCEL, u"Close", button, 100, 42, 50, 14},
};
constexpr control_template arp_modify_controls[] = {
    {control_kind::label, -1, u"MAC Address:", 0, 7, 9, 60, 10},
    {control_kind::edit, arp::mac, u"", edit, 70, 7, 80, 12},
    {control_kind::button, IDOK, u"OK", button, 40, 26, 50, 14},
    {control_kind::button, IDCANCEL, u"Cancel", button, 100, 26, 50, 14},
};
constexpr dialog_template arp_add{u"Add Static ARP", WS_POPUP | WS_CAPTION, 0, 0, 160, 63, arp_add_controls};
constexpr dialog_template arp_modify{u"Modify Static ARP", WS_POPUP | WS_CAPTION, 0, 0, 160, 47,
                                     arp_modify_controls};

class arp_dialog final : public record_dialog {
public:
    using record_dialog::record_dialog;

private:
    void fill() override {
        if (adding())
            set_address(arp::address, ip_at(rec(), 0));
        set_text(arp::mac, arp_list.texts(rec())[1]);
    }
    bool command(int id, WORD code) override {
        if (loading() || !adding() || id != arp::address || code != EN_CHANGE)
            return false;
        key_address_changed(arp::address, 0);
        return true;
    }
    void read_back() override {
        record r = rec();
        if (adding()) {
            const ipv4 a = read_address(arp::address);
            check_arp_address(a); // 0.0.0.0 would end the table at the next load
            set_ip(r, 0, a);
        }
        const auto mac = read_colon_mac(read_text(arp::mac));
        std::copy(mac.begin(), mac.end(), r.begin() + 4);
        rec() = r;
    }
};

// ---- type of service rules ----
namespace tos {
constexpr int name = 1032, ident = 1030, type = 1023, rate = 1020, timeout = 1031;
}
constexpr control_template tos_add_controls[] = {
    {control_kind::label, -1, u"Name:", 0, 7, 9, 60, 10},
    {control_kind::edit, tos::name, u"", edit, 70, 7, 80, 12},
    {control_kind::label, -1, u"Identifier:", 0, 7, 25, 60, 10},
    {control_kind::edit, tos::ident, u"", edit, 70, 23, 80, 12},
    {control_kind::label, -1, u"Switch Type:", 0, 7, 41, 60, 10},
    {control_kind::edit, tos::type, u"", edit, 70, 39, 80, 12},
    {control_kind::label, -1, u"Switch Rate:", 0, 7, 57, 60, 10},
    {control_kind::edit, tos::rate, u"", edit, 70, 55, 80, 12},
    {control_kind::label, -1, u"bps", 0, 154, 57, 20, 10},
    {control_kind::label, -1, u"Timeout:", 0, 7, 73, 60, 10},
    {control_kind::edit, tos::timeout, u"", edit, 70, 71, 80, 12},
    {control_kind::label, -1, u"sec", 0, 154, 73, 20, 10},
    {control_kind::button, IDOK, u"Add", button, 45, 90, 50, 14},
    {control_kind::button, IDCANCEL, u"Close", button, 105, 90, 50, 14},
};
constexpr control_template tos_modify_controls[] = {
    {control_kind::label, -1, u"Name:", 0, 7, 9, 60, 10},
    {control_kind::edit, tos::name, u"", edit, 70, 7, 80, 12},
    {control_kind::label, -1, u"Switch Type:", 0, 7, 25, 60, 10},
    {control_kind::edit, tos::type, u"", edit, 70, 23, 80, 12},
    {control_kind::label, -1, u"Switch Rate:", 0, 7, 41, 60, 10},
    {control_kind::edit, tos::rate, u"", edit, 70, 39, 80, 12},
    {control_kind::label, -1, u"bps", 0, 154, 41, 20, 10},
    {control_kind::label, -1, u"Timeout:", 0, 7, 57, 60, 10},
    {control_kind::edit, tos::timeout, u"", edit, 70, 55, 80, 12},
    {control_kind::label, -1, u"sec", 0, 154, 57, 20, 10},
    {control_kind::button, IDOK, u"OK", button, 45, 74, 50, 14},
    {control_kind::button, IDCANCEL, u"Cancel", button, 105, 74, 50, 14},
};
constexpr dialog_template tos_add{
    u"Add Type of Service Rule", WS_POPUP | WS_CAPTION, 0, 0, 180, 111, tos_add_controls};
constexpr dialog_template tos_modify{
    u"Modify Type of Service Rule", WS_POPUP | WS_CAPTION, 0, 0, 180, 95, tos_modify_controls};

class tos_dialog final : public record_dialog {
public:
    using record_dialog::record_dialog;

private:
    void fill() override {
        if (adding()) {
            set_text(tos::ident, std::to_string(be32(rec(), 16)));
            enable(IDOK, true); // filling the identifier counts as a change
        }
        show_text_field(tos::name, 0, 16);
        set_text(tos::type, std::to_string(be32(rec(), 20)));
        set_text(tos::rate, std::to_string(be32(rec(), 24)));
        set_text(tos::timeout, std::to_string(be32(rec(), 28)));
    }
    bool command(int id, WORD code) override {
        if (loading() || !adding() || id != tos::ident || code != EN_CHANGE)
            return false;
        enable(IDOK, true);
        return true;
    }
    void read_back() override {
        record r = rec();
        if (adding())
            set_be32(r, 16, read_number(tos::ident, UINT32_MAX));
        store_fixed_text(std::span(r).subspan(0, 16), read_text(tos::name));
        set_be32(r, 20, read_number(tos::type, UINT32_MAX));
        set_be32(r, 24, read_number(tos::rate, UINT32_MAX));
        set_be32(r, 28, read_number(tos::timeout, UINT32_MAX));
        r[32] = 1;
        rec() = r;
    }
};

// ---- remotes ----
namespace rm {
constexpr int address = 1024, name = 1019, first = 1020, second = 1021, type = 1023, enable_box = 1016;
}
enum class method { tidal, ecm, gir };

constexpr control_template tidal_add_controls[] = {
    {control_kind::label, -1, u"IP Address:", 0, 7, 9, 60, 10},
    {control_kind::ip_address, rm::address, u"", WS_TABSTOP, 70, 7, 80, 12},
    {control_kind::label, -1, u"Station Name:", 0, 7, 25, 60, 10},
    {control_kind::edit, rm::name, u"", edit, 70, 23, 80, 12},
    {control_kind::check_box, rm::enable_box, u"Enable", BS_AUTOCHECKBOX | WS_TABSTOP, 70, 39, 60, 10},
    {control_kind::button, IDOK, u"Add", button, 40, 56, 50, 14},
    {control_kind::button, IDCANCEL, u"Close", button, 100, 56, 50, 14},
};
constexpr control_template tidal_modify_controls[] = {
    {control_kind::label, -1, u"Station Name:", 0, 7, 9, 60, 10},
    {control_kind::edit, rm::name, u"", edit, 70, 7, 80, 12},
    {control_kind::check_box, rm::enable_box, u"Enable", BS_AUTOCHECKBOX | WS_TABSTOP, 70, 23, 60, 10},
    {control_kind::button, IDOK, u"OK", button, 40, 40, 50, 14},
    {control_kind::button, IDCANCEL, u"Cancel", button, 100, 40, 50, 14},
};
constexpr control_template ecm_add_controls[] = {
    {control_kind::label, -1, u"IP Address:", 0, 7, 9, 60, 10},
    {control_kind::ip_address, rm::address, u"", WS_TABSTOP, 70, 7, 80, 12},
    {control_kind::label, -1, u"Station Name:", 0, 7, 25, 60, 10},
    {control_kind::edit, rm::name, u"", edit, 70, 23, 80, 12},
    {control_kind::label, -1, u"SCPC Data Rate:", 0, 7, 41, 60, 10},
    {control_kind::edit, rm::first, u"", edit, 70, 39, 80, 12},
    {control_kind::label, -1, u"kbps", 0, 154, 41, 20, 10},
    {control_kind::label, -1, u"Switch Type:", 0, 7, 57, 60, 10},
    {control_kind::edit, rm::type, u"", edit, 70, 55, 80, 12},
    {control_kind::check_box, rm::enable_box, u"Enable", BS_AUTOCHECKBOX | WS_TABSTOP, 70, 71, 60, 10},
    {control_kind::button, IDOK, u"Add", button, 40, 88, 50, 14},
    {control_kind::button, IDCANCEL, u"Close", button, 100, 88, 50, 14},
};
constexpr control_template ecm_modify_controls[] = {
    {control_kind::label, -1, u"Station Name:", 0, 7, 9, 60, 10},
    {control_kind::edit, rm::name, u"", edit, 70, 7, 80, 12},
    {control_kind::label, -1, u"SCPC Data Rate:", 0, 7, 25, 60, 10},
    {control_kind::edit, rm::first, u"", edit, 70, 23, 80, 12},
    {control_kind::label, -1, u"kbps", 0, 154, 25, 20, 10},
    {control_kind::label, -1, u"Switch Type:", 0, 7, 41, 60, 10},
    {control_kind::edit, rm::type, u"", edit, 70, 39, 80, 12},
    {control_kind::check_box, rm::enable_box, u"Enable", BS_AUTOCHECKBOX | WS_TABSTOP, 70, 55, 60, 10},
    {control_kind::button, IDOK, u"OK", button, 40, 72, 50, 14},
    {control_kind::button, IDCANCEL, u"Cancel", button, 100, 72, 50, 14},
};
constexpr control_template gir_add_controls[] = {
    {control_kind::label, -1, u"IP Address:", 0, 7, 9, 60, 10},
    {control_kind::ip_address, rm::address, u"", WS_TABSTOP, 70, 7, 80, 12},
    {control_kind::label, -1, u"Station Name:", 0, 7, 25, 60, 10},
    {control_kind::edit, rm::name, u"", edit, 70, 23, 80, 12},
    {control_kind::label, -1, u"Switch Rate:", 0, 7, 41, 60, 10},
    {control_kind::edit, rm::first, u"", edit, 70, 39, 80, 12},
    {control_kind::label, -1, u"kbps", 0, 154, 41, 20, 10},
    {control_kind::label, -1, u"GIR:", 0, 7, 57, 60, 10},
    {control_kind::edit, rm::second, u"", edit, 70, 55, 80, 12},
    {control_kind::label, -1, u"kbps", 0, 154, 57, 20, 10},
    {control_kind::check_box, rm::enable_box, u"Enable", BS_AUTOCHECKBOX | WS_TABSTOP, 70, 71, 60, 10},
    {control_kind::button, IDOK, u"Add", button, 40, 88, 50, 14},
    {control_kind::button, IDCANCEL, u"Close", button, 100, 88, 50, 14},
};
constexpr control_template gir_modify_controls[] = {
    {control_kind::label, -1, u"Station Name:", 0, 7, 9, 60, 10},
    {control_kind::edit, rm::name, u"", edit, 70, 7, 80, 12},
    {control_kind::label, -1, u"Switch Rate:", 0, 7, 25, 60, 10},
    {control_kind::edit, rm::first, u"", edit, 70, 23, 80, 12},
    {control_kind::label, -1, u"kbps", 0, 154, 25, 20, 10},
    {control_kind::label, -1, u"GIR:", 0, 7, 41, 60, 10},
    {control_kind::edit, rm::second, u"", edit, 70, 39, 80, 12},
    {control_kind::label, -1, u"kbps", 0, 154, 41, 20, 10},
    {control_kind::check_box, rm::enable_box, u"Enable", BS_AUTOCHECKBOX | WS_TABSTOP, 70, 55, 60, 10},
    {control_kind::button, IDOK, u"OK", button, 40, 72, 50, 14},
    {control_kind::button, IDCANCEL, u"Cancel", button, 100, 72, 50, 14},
};
constexpr DWORD popup = WS_POPUP | WS_CAPTION;
constexpr dialog_template tidal_add{u"Add TIDAL Remote", popup, 0, 0, 160, 77, tidal_add_controls};
constexpr dialog_template tidal_modify{u"Modify TIDAL Remote", popup, 0, 0, 160, 61, tidal_modify_controls};
constexpr dialog_template ecm_add{u"Add ECM Remote", popup, 0, 0, 180, 109, ecm_add_controls};
constexpr dialog_template ecm_modify{u"Modify ECM Remote", popup, 0, 0, 180, 93, ecm_modify_controls};
constexpr dialog_template gir_add{u"Add GIR Remote", popup, 0, 0, 180, 109, gir_add_controls};
constexpr dialog_template gir_modify{u"Modify GIR Remote", popup, 0, 0, 180, 93, gir_modify_controls};

class remote_dialog final : public record_dialog {
public:
    remote_dialog(const dialog_template& layout, record& r, bool adding, std::string caption, method m)
        : record_dialog(layout, r, adding, std::move(caption)), m_method(m) {}

private:
    void fill() override {
        if (adding())
            set_address(rm::address, ip_at(rec(), 16));
        show_text_field(rm::name, 0, 16);
        set_check(rm::enable_box, (be32(rec(), 20) & 2u) == 0);
        if (m_method == method::ecm) {
            set_text(rm::first, std::to_string(be32(rec(), 28)));
            set_text(rm::type, std::to_string(be32(rec(), 32)));
        } else if (m_method == method::gir) {
            set_text(rm::first, std::to_string(be32(rec(), 28)));
            set_text(rm::second, std::to_string(be32(rec(), 24)));
        }
    }
    bool command(int id, WORD code) override {
        if (loading() || !adding() || id != rm::address || code != EN_CHANGE)
            return false;
        key_address_changed(rm::address, 16);
        return true;
    }
    void read_back() override {
        record r = rec();
        if (adding())
            set_ip(r, 16, read_address(rm::address));
        store_fixed_text(std::span(r).subspan(0, 16), read_text(rm::name));
        set_be32(r, 20, read_check(rm::enable_box) ? 0x411 : 0x413);
        if (m_method == method::ecm) {
            set_be32(r, 28, read_number(rm::first, UINT32_MAX));
            set_be32(r, 32, read_number(rm::type, UINT32_MAX));
        } else if (m_method == method::gir) {
            set_be32(r, 28, read_number(rm::first, UINT32_MAX));
            set_be32(r, 24, read_number(rm::second, UINT32_MAX));
        }
        r[36] = 1;
        rec() = r;
    }
    method m_method;
};

// Runs a list's add or modify dialog on a record; true for "Add" or "OK".
using dialog_runner = bool (*)(HWND owner, record& r, bool adding, const std::string& caption);

template <class D, const dialog_template& Add, const dialog_template& Modify, class... Extra>
bool run_dialog(HWND owner, record& r, bool adding, const std::string& caption, Extra... extra) {
    D dialog(adding ? Add : Modify, r, adding, caption, extra...);
    return dialog.run(owner);
}

bool run_route(HWND o, record& r, bool a, const std::string& c) {
    return run_dialog<route_dialog, route_add, route_modify>(o, r, a, c);
}
bool run_arp(HWND o, record& r, bool a, const std::string& c) {
    return run_dialog<arp_dialog, arp_add, arp_modify>(o, r, a, c);
}
bool run_tos(HWND o, record& r, bool a, const std::string& c) {
    return run_dialog<tos_dialog, tos_add, tos_modify>(o, r, a, c);
}
bool run_tidal(HWND o, record& r, bool a, const std::string& c) {
    return run_dialog<remote_dialog, tidal_add, tidal_modify>(o, r, a, c, method::tidal);
}
bool run_ecm(HWND o, record& r, bool a, const std::string& c) {
    return run_dialog<remote_dialog, ecm_add, ecm_modify>(o, r, a, c, method::ecm);
}
bool run_gir(HWND o, record& r, bool a, const std::string& c) {
    return run_dialog<remote_dialog, gir_add, gir_modify>(o, r, a, c, method::gir);
}

// The list page: the model's rows in the list view, reloaded from the image on every visit.
class list_page final : public config_page {
public:
    list_page(ui::page_site& site, const list_kind& kind, dialog_runner dialogs)
        : config_page(site, list_template, kind.offset), m_model(kind), m_dialogs(dialogs) {}

private:
    void initialise() override {
        const auto& columns = m_model.kind().columns;
        for (std::size_t i = 0; i < columns.size(); ++i) {
            std::u16string heading = krx::platform::from_ansi(columns[i].heading);
            LVCOLUMNW column{};
            column.mask = LVCF_FMT | LVCF_TEXT | LVCF_SUBITEM;
            column.fmt = LVCFMT_LEFT;
            column.pszText = heading.data();
            column.iSubItem = static_cast<int>(i);
            SendDlgItemMessageW(handle(), list_ids::list, LVM_INSERTCOLUMNW, i,
                                reinterpret_cast<LPARAM>(&column));
        }
        SendDlgItemMessageW(handle(), list_ids::list, LVM_SETEXTENDEDLISTVIEWSTYLE, 0,
                            LVS_EX_GRIDLINES | LVS_EX_FULLROWSELECT | LVS_EX_HEADERDRAGDROP);
    }
    void load() override {
        m_model.load(working());
        show_rows();
    }
    void read_back() override {
        set_field(list_ids::list);
        m_model.apply(working());
    }

    HWND view() const { return GetDlgItem(handle(), list_ids::list); }
    void take_selection() {
        std::vector<std::size_t> rows;
        for (int i = -1;;) {
            i = static_cast<int>(
                SendMessageW(view(), LVM_GETNEXTITEM, static_cast<WPARAM>(i), LVNI_SELECTED));
            if (i < 0 || static_cast<std::size_t>(i) >= m_model.rows())
                break;
            rows.push_back(static_cast<std::size_t>(i));
        }
        m_model.select(rows);
    }
    void show_rows() {
        m_showing = true;
        SendMessageW(view(), LVM_DELETEALLITEMS, 0, 0);
        for (std::size_t i = 0; i < m_model.rows(); ++i) {
            const row_texts& texts = m_model.texts(i);
            for (std::size_t c = 0; c < texts.size(); ++c) {
                std::u16string text = krx::platform::from_ansi(texts[c]);
                LVITEMW item{};
                item.iItem = static_cast<int>(i);
                item.iSubItem = static_cast<int>(c);
                item.pszText = text.data();
                if (c == 0) {
                    item.mask = LVIF_TEXT | LVIF_PARAM;
                    item.lParam = static_cast<LPARAM>(i);
                    SendMessageW(view(), LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item));
                } else {
                    SendMessageW(view(), LVM_SETITEMTEXTW, i, reinterpret_cast<LPARAM>(&item));
                }
            }
            if (m_model.selected(i)) {
                LVITEMW state{};
                state.stateMask = LVIS_SELECTED;
                state.state = LVIS_SELECTED;
                SendMessageW(view(), LVM_SETITEMSTATE, i, reinterpret_cast<LPARAM>(&state));
            }
        }
        m_showing = false;
        update_buttons();
    }
    void update_buttons() {
        fit_columns();
        enable(list_ids::add, m_model.can_add());
        enable(list_ids::clear, m_model.can_clear());
        for (int id : {list_ids::remove, list_ids::modify, list_ids::up, list_ids::down})
            enable(id, m_model.can_edit());
    }

    // Each column as wide as its header and its texts.
    void fit_columns() {
        const int character = std::max<int>(1, LOWORD(GetDialogBaseUnits()));
        const auto& columns = m_model.kind().columns;
        for (std::size_t c = 0; c < columns.size(); ++c) {
            std::size_t longest = std::string_view(columns[c].heading).size();
            for (std::size_t i = 0; i < m_model.rows(); ++i)
                longest = std::max(longest, m_model.texts(i)[c].size());
            SendMessageW(
                view(), LVM_SETCOLUMNWIDTH, c,
                MAKELPARAM(static_cast<WORD>((longest + 2) * static_cast<std::size_t>(character)), 0));
        }
    }

    void add() {
        m_model.add_loop([this](record& pending) {
            record edited = pending;
            if (!m_dialogs(handle(), edited, true, {}))
                return false;
            pending = edited;
            return true;
        });
        show_rows();
    }
    void modify() {
        take_selection();
        m_model.modify_selected([this](std::size_t row, record& r) {
            return m_dialogs(handle(), r, false, m_model.modify_caption(row));
        });
        show_rows();
    }
    bool confirm(const std::string& question) {
        std::u16string text = krx::platform::from_ansi(question);
        return MessageBoxW(view(), text.c_str(), u"Confirmation", MB_YESNO | MB_ICONQUESTION) == IDYES;
    }

    bool command(int id, WORD code) override {
        if (code != BN_CLICKED)
            return false;
        switch (id) {
        case list_ids::add:
            take_selection();
            add();
            return true;
        case list_ids::modify:
            modify();
            return true;
        case list_ids::remove:
            take_selection();
            if (m_model.selected_count() && confirm(remove_question(m_model.selected_count())))
                m_model.remove_selected();
            show_rows();
            return true;
        case list_ids::clear:
            take_selection();
            if (confirm("Clear table?"))
                m_model.clear();
            show_rows();
            return true;
        case list_ids::up:
        case list_ids::down:
            take_selection();
            m_model.move(id == list_ids::up ? -1 : 1);
            show_rows();
            return true;
        default:
            return false;
        }
    }
    bool notify(NMHDR* header) override {
        if (header->idFrom != static_cast<UINT_PTR>(list_ids::list))
            return false;
        switch (header->code) {
        case LVN_ITEMCHANGED:
            if (!m_showing) {
                take_selection();
                update_buttons();
            }
            return true;
        case NM_DBLCLK:
            modify();
            return true;
        case LVN_COLUMNCLICK: {
            const int column = reinterpret_cast<NMLISTVIEW*>(header)->iSubItem;
            if (column < 0 || static_cast<std::size_t>(column) >= m_model.kind().columns.size())
                return true;
            take_selection();
            m_model.sort(static_cast<std::size_t>(column));
            show_rows();
            return true;
        }
        default:
            return false;
        }
    }

    list_model m_model;
    dialog_runner m_dialogs;
    bool m_showing = false;
};

} // namespace

std::unique_ptr<ui::page> make_list_page(page p, ui::page_site& site) {
    switch (p) {
    case page::routing:
        return std::make_unique<list_page>(site, route_list, run_route);
    case page::arp:
        return std::make_unique<list_page>(site, arp_list, run_arp);
    case page::tos_rules:
        return std::make_unique<list_page>(site, tos_list, run_tos);
    case page::tidal_remote_list:
        return std::make_unique<list_page>(site, tidal_remote_list, run_tidal);
    case page::ecm_remote_list:
        return std::make_unique<list_page>(site, ecm_remote_list, run_ecm);
    case page::gir_remote_list:
        return std::make_unique<list_page>(site, gir_remote_list, run_gir);
    default:
        return nullptr;
    }
}

} // namespace tuneboard::rt3180a_editor
