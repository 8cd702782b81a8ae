// The Working Mode pages and the Tarnwick page.
#include <tuneboard/qx71.h>
#include <tuneboard/qx71_editor/pages.h>

#include <array>
#include <vector>

namespace tuneboard::qx71_editor {
namespace {

using krx::ui::control_kind;
using krx::ui::control_template;

constexpr DWORD child_style = WS_CHILD;
constexpr DWORD radio_style = BS_AUTORADIOBUTTON | WS_TABSTOP;

// ---- Working Mode ----

struct mode_button {
    int id;
    int mode;
};

constexpr control_template modes_304[] = {
    {control_kind::group_box, -1, u"Working Mode", 0, 7, 7, 220, 130},
    {control_kind::radio, 1081, u"Managed Switch", radio_style | WS_GROUP, 17, 20, 190, 12},
    {control_kind::radio, 1082, u"Router - Hub", radio_style, 17, 34, 190, 12},
    {control_kind::radio, 1083, u"Router - Remote", radio_style, 17, 48, 190, 12},
    {control_kind::radio, 1084, u"Router - Point to Point", radio_style, 17, 62, 190, 12},
    {control_kind::radio, 1085, u"Tarnwick Router - Hub", radio_style, 17, 76, 190, 12},
    {control_kind::radio, 1086, u"Tarnwick Router - Hub Expansion", radio_style, 17, 90, 190, 12},
    {control_kind::radio, 1087, u"Tarnwick Router - Remote", radio_style, 17, 104, 190, 12},
    {control_kind::radio, 1088, u"Tarnwick Router - Remote Expansion", radio_style, 17, 118, 190, 12},
};
constexpr mode_button buttons_304[] = {{1081, 0}, {1082, 2}, {1083, 3}, {1084, 4},
                                       {1085, 5}, {1086, 6}, {1087, 7}, {1088, 8}};
constexpr control_template modes_305[] = {
    {control_kind::group_box, -1, u"Working Mode", 0, 7, 7, 220, 88},
    {control_kind::radio, 1081, u"Managed Switch", radio_style | WS_GROUP, 17, 20, 190, 12},
    {control_kind::radio, 1082, u"Router - Hub", radio_style, 17, 34, 190, 12},
    {control_kind::radio, 1085, u"Tarnwick Router - Hub", radio_style, 17, 48, 190, 12},
    {control_kind::radio, 1086, u"Tarnwick Router - Hub Expansion", radio_style, 17, 62, 190, 12},
    {control_kind::radio, 1088, u"Tarnwick Router - Remote Expansion", radio_style, 17, 76, 190, 12},
};
constexpr mode_button buttons_305[] = {{1081, 0}, {1082, 2}, {1085, 5}, {1086, 6}, {1088, 8}};
constexpr control_template modes_306[] = {
    {control_kind::group_box, -1, u"Working Mode", 0, 7, 7, 220, 74},
    {control_kind::radio, 1081, u"Managed Switch", radio_style | WS_GROUP, 17, 20, 190, 12},
    {control_kind::radio, 1082, u"Router - Hub", radio_style, 17, 34, 190, 12},
    {control_kind::radio, 1083, u"Router - Remote", radio_style, 17, 48, 190, 12},
    {control_kind::radio, 1084, u"Router - Point to Point", radio_style, 17, 62, 190, 12},
};
constexpr mode_button buttons_306[] = {{1081, 0}, {1082, 2}, {1083, 3}, {1084, 4}};
constexpr control_template modes_307[] = {
    {control_kind::group_box, -1, u"Working Mode", 0, 7, 7, 220, 46},
    {control_kind::radio, 1081, u"Managed Switch", radio_style | WS_GROUP, 17, 20, 190, 12},
    {control_kind::radio, 1082, u"Router", radio_style, 17, 34, 190, 12},
};
constexpr mode_button buttons_307[] = {{1081, 0}, {1082, 1}};

constexpr krx::ui::dialog_template dialog_304{u"", child_style, 0, 0, 240, 200, modes_304};
constexpr krx::ui::dialog_template dialog_305{u"", child_style, 0, 0, 240, 200, modes_305};
constexpr krx::ui::dialog_template dialog_306{u"", child_style, 0, 0, 240, 200, modes_306};
constexpr krx::ui::dialog_template dialog_307{u"", child_style, 0, 0, 240, 200, modes_307};

class working_mode_page final : public ui::dialog_page {
public:
    working_mode_page(ui::page_site& site, const krx::ui::dialog_template& layout,
                      std::span<const mode_button> buttons, bool basic)
        : dialog_page(site, layout), m_buttons(buttons), m_basic(basic) {}

private:
    void load() override {
        const int mode = working().u8(qx71::at::working_mode);
        for (const mode_button& b : m_buttons) {
            // The basic variant's "Router" stands for both plain router modes.
            bool on = b.mode == mode || (m_basic && b.mode == 1 && mode == 2);
            set_check(b.id, on);
        }
    }
    void read_back() override {}
    bool command(int id, WORD) override {
        bool ours = false;
        for (const mode_button& b : m_buttons)
            ours = ours || b.id == id;
        if (!ours)
            return false;
        for (const mode_button& b : m_buttons) {
            if (checked(b.id)) {
                working().set_u8(qx71::at::working_mode, static_cast<std::uint8_t>(b.mode));
                break;
            }
        }
        site().working_mode_changed(working().u8(qx71::at::working_mode));
        return true;
    }

    std::span<const mode_button> m_buttons;
    bool m_basic;
};

// ---- Tarnwick ----

namespace tw {
constexpr int streamer = 1477;
constexpr int heart_beat = 1490;
constexpr int on_the_move = 1545;
constexpr int inhibit_box = 1426;
constexpr int inhibit = 1427;
constexpr int network_id = 1268;
constexpr int database = 1494;
constexpr int node_name = 1267;
constexpr int multicast = 1271;
constexpr int multicast_icon = 1550;
constexpr int inhibit_icon = 1551;

constexpr std::size_t heart_beat_at = 126;
constexpr std::size_t inhibit_at = 162;
constexpr std::size_t streamer_at = 250;
constexpr std::size_t database_at = 3042;
constexpr std::size_t role_at = 125;
constexpr std::size_t satellite_at = 274;
constexpr std::size_t on_the_move_at = 278;
} // namespace tw

constexpr control_template tarnwick_controls[] = {
    {control_kind::check_box, tw::streamer, u"Enable Tarnwick File Streamer", BS_AUTOCHECKBOX | WS_TABSTOP, 7,
     7, 200, 12},
    {control_kind::check_box, tw::heart_beat, u"Enable Heart Beat", BS_AUTOCHECKBOX | WS_TABSTOP, 7, 21, 200,
     12},
    {control_kind::check_box, tw::on_the_move, u"Enable Satellite On The Move", BS_AUTOCHECKBOX | WS_TABSTOP,
     7, 35, 200, 12},
    {control_kind::check_box, tw::inhibit_box, u"Carrier Inhibit Timer:", BS_AUTOCHECKBOX | WS_TABSTOP, 7, 51,
     100, 12},
    {control_kind::edit, tw::inhibit, u"", ES_AUTOHSCROLL | WS_TABSTOP, 120, 50, 80, 13},
    {control_kind::icon, tw::inhibit_icon, u"", SS_ICON, 204, 51, 10, 10},
    {control_kind::label, -1, u"Network Id:", 0, 7, 70, 100, 10},
    {control_kind::edit, tw::network_id, u"", ES_AUTOHSCROLL | WS_TABSTOP, 120, 68, 80, 13},
    {control_kind::label, -1, u"Node name:", 0, 7, 88, 100, 10},
    {control_kind::edit, tw::node_name, u"", ES_AUTOHSCROLL | WS_TABSTOP, 120, 86, 110, 13},
    {control_kind::label, -1, u"Multicast Management Address:", 0, 7, 106, 110, 10},
    {control_kind::ip_address, tw::multicast, u"", WS_TABSTOP, 120, 104, 80, 13},
    {control_kind::icon, tw::multicast_icon, u"", SS_ICON, 204, 105, 10, 10},
    {control_kind::label, -1, u"Database:", 0, 7, 124, 100, 10},
    {control_kind::label, tw::database, u"", 0, 120, 124, 110, 10},
};
constexpr krx::ui::dialog_template tarnwick_dialog{u"", child_style, 0, 0, 240, 200, tarnwick_controls};

constexpr range carrier_limit{"CARRIER_INHIBIT_TIME", 0, 255, shape::at_most, "0", "255secs"};

std::string seconds_text(std::uint32_t seconds) {
    return format_with_unit(decimal(seconds), time_units);
}

// Read after the carrier inhibit time.
constexpr ui::image_field unit_rows[] = {
    {tw::network_id, 124, &ui::image_fields::u8},
    {tw::node_name, 100, &ui::image_fields::text, 24},
    {tw::multicast, 4, &ui::image_fields::address},
};

class tarnwick_page final : public ui::dialog_page {
public:
    explicit tarnwick_page(ui::page_site& site)
        : dialog_page(site, tarnwick_dialog,
                      {{tw::multicast_icon, tw::multicast}, {tw::inhibit_icon, tw::inhibit}}) {}

private:
    int mode() const { return working().u8(qx71::at::working_mode); }

    void load() override {
        const image& img = working();
        set_check(tw::heart_beat, img.flag(tw::heart_beat_at, 0));
        const std::uint16_t inhibit = img.u16(tw::inhibit_at);
        set_check(tw::inhibit_box, inhibit != 0);
        set_text(tw::inhibit, seconds_text(inhibit));
        load_fields(unit_rows);
        set_check(tw::streamer, img.u8(tw::streamer_at) == 2);
        set_text(tw::database, "1." + std::string(img.text(tw::database_at, 20)));
        if (img.u8(tw::role_at) != 0)
            set_check(tw::on_the_move, img.u32(tw::satellite_at) != 0);
        else
            set_check(tw::on_the_move, img.flag(tw::on_the_move_at, 0));
        enable_rule();
    }

    void enable_rule() {
        const int m = mode();
        if (m == 7 || m == 8)
            set_check(tw::heart_beat, false);
        if (m == 6 || m == 8)
            set_check(tw::inhibit_box, false);
        if (!checked(tw::inhibit_box))
            set_text(tw::inhibit, "0sec");
        enable(tw::inhibit_box, m != 6 && m != 8);
        enable(tw::inhibit, checked(tw::inhibit_box));
        enable(tw::streamer, working().u8(tw::streamer_at) != 0);
        enable(tw::heart_beat, m == 5 || m == 6);
        enable(tw::on_the_move, m == 5 || checked(tw::on_the_move));
        show_markers();
    }

    void read_back() override {
        image& img = working();
        img.set_flag(tw::heart_beat_at, 0, read_check(tw::heart_beat));
        const std::uint32_t inhibit = read_duration(tw::inhibit, decimal(1));
        check_range(carrier_limit, inhibit);
        img.set_u16(tw::inhibit_at, static_cast<std::uint16_t>(inhibit));
        read_fields(unit_rows);
        const bool streamer = read_check(tw::streamer);
        if (img.u8(tw::streamer_at) != 0)
            img.set_u8(tw::streamer_at, streamer ? 2 : 1);
        const bool on_the_move = read_check(tw::on_the_move);
        const int m = mode();
        if (m == 5 || m == 6)
            img.set_flag(tw::on_the_move_at, 0, on_the_move);
        else if (!on_the_move)
            img.set_u32(tw::satellite_at, 0);
    }

    bool takes_part_in_warnings() const override { return true; }

    bool command(int id, WORD code) override {
        if ((id == tw::inhibit_box || id == tw::on_the_move) && code == BN_CLICKED) {
            enable_rule();
            return true;
        }
        return false;
    }
};

} // namespace

std::unique_ptr<ui::dialog_page> make_working_mode_page(ui::page_site& site, int dialog) {
    switch (dialog) {
    case 304:
        return std::make_unique<working_mode_page>(site, dialog_304, buttons_304, false);
    case 305:
        return std::make_unique<working_mode_page>(site, dialog_305, buttons_305, false);
    case 306:
        return std::make_unique<working_mode_page>(site, dialog_306, buttons_306, false);
    default:
        return std::make_unique<working_mode_page>(site, dialog_307, buttons_307, true);
    }
}

std::unique_ptr<ui::dialog_page> make_tarnwick_page(ui::page_site& site) {
    return std::make_unique<tarnwick_page>(site);
}

} // namespace tuneboard::qx71_editor
