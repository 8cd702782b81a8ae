// The switching pages: Switching (241), Application (296), the hub's Load page (298), the remote's Load
// page (299), and Hitless (264).
#include <tuneboard/qx71_editor/page_text.h>

#include <tuneboard/qx71.h>
#include <tuneboard/qx71_editor/pages.h>

namespace tuneboard::qx71_editor {
namespace {

using krx::ui::control_kind;
using krx::ui::control_template;

namespace sw {
constexpr std::size_t tos_max_at = 264;
constexpr std::size_t detection_at = 4240;
constexpr std::size_t excess_at = 4241;
constexpr std::size_t stepdown_at = 4242;
constexpr std::size_t stepup_at = 4243;
constexpr std::size_t delay_at = 4244;
constexpr std::size_t stepdown_delay_at = 4246;
constexpr unsigned voice_bit = 0, video_bit = 1, load_bit = 2, tos_bit = 3, qos_bit = 4;

constexpr int automatic = 1304;
constexpr int video = 1288;
constexpr int voice = 1287;
constexpr int qos = 1500;
constexpr int tos = 1461;
constexpr int tos_max = 1562;

constexpr int load = 1224;
constexpr int capacity = 1225;
constexpr int delay = 1226;
constexpr int allocation = 1227;
constexpr int hub_icon = 1550;

constexpr int stepup = 1559;
constexpr int stepup_delay = 1558;
constexpr int stepup_icon = 1561;
constexpr int excess = 1560;
constexpr int stepdown = 1229;
constexpr int stepdown_delay = 1228;
constexpr int stepdown_icon = 1551;

constexpr std::size_t hitless_at = 4304;
constexpr int mod_delay = 1519;
constexpr int demod_delay = 1520;
constexpr int lock_boxes = 1535;
constexpr int lock_edits = 1539;
constexpr int defaults = 1543;
constexpr std::int32_t default_locks[] = {300, 250, 80, 40};

constexpr ui::image_field switching_rows[] = {{automatic, 232, &ui::image_fields::flag, 0}};
constexpr ui::image_field detection_rows[] = {
    {voice, detection_at, &ui::image_fields::flag, voice_bit},
    {video, detection_at, &ui::image_fields::flag, video_bit},
    {qos, detection_at, &ui::image_fields::flag, qos_bit},
    {tos, detection_at, &ui::image_fields::flag, tos_bit},
};
} // namespace sw

constexpr DWORD child_style = WS_CHILD;
constexpr DWORD check_style = BS_AUTOCHECKBOX | WS_TABSTOP;
constexpr DWORD edit_style = ES_AUTOHSCROLL | WS_TABSTOP;

std::string percent_text(unsigned value) {
    return std::to_string(value) + "%";
}
std::string seconds_text(unsigned value) {
    return std::to_string(value) + " seconds";
}

constexpr control_template switching_controls[] = {
    {control_kind::check_box, sw::automatic, u"Enable Automatic Switching", check_style, 7, 7, 150, 12},
};
constexpr krx::ui::dialog_template switching_dialog{u"", child_style, 0, 0, 240, 200, switching_controls};

class switching_page final : public ui::dialog_page {
public:
    explicit switching_page(ui::page_site& site) : dialog_page(site, switching_dialog) {}

private:
    void load() override { load_fields(sw::switching_rows); }
    void read_back() override { read_fields(sw::switching_rows); }
};

constexpr control_template application_controls[] = {
    {control_kind::check_box, sw::video, u"Enable Video Switching", check_style, 7, 7, 150, 12},
    {control_kind::check_box, sw::voice, u"Enable Voice Switching", check_style, 7, 21, 150, 12},
    {control_kind::check_box, sw::qos, u"Enable Quality of Service Switching", check_style, 7, 35, 150, 12},
    {control_kind::group_box, -1, u"Type of Services Switching", 0, 7, 52, 200, 44},
    {control_kind::check_box, sw::tos, u"Enable TOS Switching", check_style, 14, 64, 150, 12},
    {control_kind::label, -1, u"Maximum streams:", 0, 14, 80, 70, 10},
    {control_kind::edit, sw::tos_max, u"", edit_style, 90, 78, 50, 13},
};
constexpr krx::ui::dialog_template application_dialog{u"", child_style, 0, 0, 240, 200, application_controls};

class application_page final : public ui::dialog_page {
public:
    explicit application_page(ui::page_site& site) : dialog_page(site, application_dialog) {}

private:
    void load() override {
        load_fields(sw::detection_rows);
        set_text(sw::tos_max, std::to_string(working().u16(sw::tos_max_at)));
    }
    void read_back() override {
        image& img = working();
        read_fields(sw::detection_rows);
        const std::uint32_t streams = read_number(sw::tos_max, 0xFFFF);
        check_key(qx71::TOSglobalMax, streams);
        img.set_u16(sw::tos_max_at, static_cast<std::uint16_t>(streams));
    }
};

constexpr control_template hub_load_controls[] = {
    {control_kind::check_box, sw::load, u"Enable Load Switching", check_style, 7, 7, 150, 12},
    {control_kind::label, -1, u"TIDAL Slot Capacity:", 0, 7, 25, 80, 10},
    {control_kind::edit, sw::capacity, u"", edit_style, 90, 23, 60, 13},
    {control_kind::label, -1, u"TIDAL Switch Delay:", 0, 7, 41, 80, 10},
    {control_kind::edit, sw::delay, u"", edit_style, 90, 39, 60, 13},
    {control_kind::icon, sw::hub_icon, u"", SS_ICON, 154, 40, 10, 10},
    {control_kind::label, -1, u"Percent Allocation::", 0, 7, 57, 80, 10},
    {control_kind::edit, sw::allocation, u"", edit_style, 90, 55, 60, 13},
};
constexpr krx::ui::dialog_template hub_load_dialog{u"", child_style, 0, 0, 240, 200, hub_load_controls};

constexpr control_template remote_load_controls[] = {
    {control_kind::check_box, sw::load, u"Enable Load Switching", check_style, 7, 7, 150, 12},
    {control_kind::group_box, -1, u"SCPC Step Up", 0, 7, 24, 200, 62},
    {control_kind::label, -1, u"Threshold", 0, 14, 38, 60, 10},
    {control_kind::edit, sw::stepup, u"", edit_style, 80, 36, 60, 13},
    {control_kind::label, -1, u"Delay", 0, 14, 54, 60, 10},
    {control_kind::edit, sw::stepup_delay, u"", edit_style, 80, 52, 60, 13},
    {control_kind::icon, sw::stepup_icon, u"", SS_ICON, 144, 53, 10, 10},
    {control_kind::label, -1, u"Excess", 0, 14, 70, 60, 10},
    {control_kind::edit, sw::excess, u"", edit_style, 80, 68, 60, 13},
    {control_kind::group_box, -1, u"SCPC Step Down", 0, 7, 92, 200, 46},
    {control_kind::label, -1, u"Theshold", 0, 14, 106, 60, 10},
    {control_kind::edit, sw::stepdown, u"", edit_style, 80, 104, 60, 13},
    {control_kind::label, -1, u"Delay", 0, 14, 122, 60, 10},
    {control_kind::edit, sw::stepdown_delay, u"", edit_style, 80, 120, 60, 13},
    {control_kind::icon, sw::stepdown_icon, u"", SS_ICON, 144, 121, 10, 10},
};
constexpr krx::ui::dialog_template remote_load_dialog{u"", child_style, 0, 0, 240, 200, remote_load_controls};

class load_page final : public ui::dialog_page {
public:
    load_page(ui::page_site& site, bool remote)
        : dialog_page(site, remote ? remote_load_dialog : hub_load_dialog,
                      remote ? std::vector<ui::warning_marker>{{sw::stepup_icon, sw::stepup_icon},
                                                               {sw::stepdown_icon, sw::stepdown_icon}}
                             : std::vector<ui::warning_marker>{{sw::hub_icon, sw::delay}}),
          m_remote(remote) {}

private:
    void load() override {
        const image& img = working();
        set_check(sw::load, img.flag(sw::detection_at, sw::load_bit));
        if (m_remote) {
            set_text(sw::stepup, percent_text(img.u8(sw::stepup_at)));
            set_text(sw::stepup_delay, seconds_text(img.u16(sw::delay_at)));
            set_text(sw::excess, percent_text(img.u8(sw::excess_at)));
            set_text(sw::stepdown, percent_text(img.u8(sw::stepdown_at)));
            set_text(sw::stepdown_delay, seconds_text(img.u16(sw::stepdown_delay_at)));
        } else {
            set_text(sw::capacity, percent_text(img.u8(sw::stepup_at)));
            set_text(sw::delay, seconds_text(img.u16(sw::delay_at)));
            set_text(sw::allocation, percent_text(img.u8(sw::excess_at)));
        }
        show_markers();
    }

    void percent(int id, std::size_t at, qx71::key k) {
        const std::uint32_t value = read_with_suffix(*this, id, "%", 0xFF);
        check_key(k, value);
        working().set_u8(at, static_cast<std::uint8_t>(value));
    }
    void seconds(int id, std::size_t at, qx71::key k) {
        const std::uint32_t value = read_with_suffix(*this, id, " seconds", 0xFFFF);
        check_key(k, value);
        working().set_u16(at, static_cast<std::uint16_t>(value));
    }

    void read_back() override {
        working().set_flag(sw::detection_at, sw::load_bit, read_check(sw::load));
        if (m_remote) {
            percent(sw::stepup, sw::stepup_at, qx71::LS_STEPUP_THRESHOLD);
            seconds(sw::stepup_delay, sw::delay_at, qx71::LS_SWITCH_DELAY);
            percent(sw::excess, sw::excess_at, qx71::LS_EXCESS_CAPACITY);
            percent(sw::stepdown, sw::stepdown_at, qx71::LS_STEPDOWN_THRESHOLD);
            seconds(sw::stepdown_delay, sw::stepdown_delay_at, qx71::LS_STEPDOWN_DELAY);
        } else {
            percent(sw::capacity, sw::stepup_at, qx71::LS_STEPUP_THRESHOLD);
            seconds(sw::delay, sw::delay_at, qx71::LS_SWITCH_DELAY);
            percent(sw::allocation, sw::excess_at, qx71::LS_EXCESS_CAPACITY);
        }
    }

    bool takes_part_in_warnings() const override { return true; }
    // The delay warnings show after the apply that causes them.
    void warnings_refreshed() override { show_markers(); }

    bool m_remote;
};

constexpr control_template hitless_controls[] = {
    {control_kind::label, -1, u"Modulator Delay:", 0, 7, 9, 90, 10},
    {control_kind::edit, sw::mod_delay, u"", edit_style, 100, 7, 70, 13},
    {control_kind::label, -1, u"Demodulator Delay:", 0, 7, 25, 90, 10},
    {control_kind::edit, sw::demod_delay, u"", edit_style, 100, 23, 70, 13},
    {control_kind::check_box, sw::lock_boxes, u"64 kbps Lock Time:", check_style, 7, 43, 90, 12},
    {control_kind::edit, sw::lock_edits, u"", edit_style, 100, 42, 70, 13},
    {control_kind::check_box, sw::lock_boxes + 1, u"128 kbps Lock Time:", check_style, 7, 59, 90, 12},
    {control_kind::edit, sw::lock_edits + 1, u"", edit_style, 100, 58, 70, 13},
    {control_kind::check_box, sw::lock_boxes + 2, u"256 kbps Lock Time:", check_style, 7, 75, 90, 12},
    {control_kind::edit, sw::lock_edits + 2, u"", edit_style, 100, 74, 70, 13},
    {control_kind::check_box, sw::lock_boxes + 3, u"512 kbps Lock Time:", check_style, 7, 91, 90, 12},
    {control_kind::edit, sw::lock_edits + 3, u"", edit_style, 100, 90, 70, 13},
    {control_kind::button, sw::defaults, u"Defaults", BS_PUSHBUTTON | WS_TABSTOP, 100, 110, 50, 14},
};
constexpr krx::ui::dialog_template hitless_dialog{u"", child_style, 0, 0, 240, 200, hitless_controls};

class hitless_page final : public ui::dialog_page {
public:
    explicit hitless_page(ui::page_site& site) : dialog_page(site, hitless_dialog) {}

private:
    void load() override { fill_hitless(*this, working(), sw::hitless_at); }
    bool command(int id, WORD code) override { return hitless_command(*this, id, code); }
    void read_back() override { read_hitless(*this, working(), sw::hitless_at); }
};

std::string ms_text(std::int64_t ms) {
    return unit_text(ms, decimal(1, -3), time_units);
}

void hitless_enable_rule(ui::dialog_base& d) {
    for (int k = 0; k < 4; ++k)
        d.enable(sw::lock_edits + k, d.checked(sw::lock_boxes + k));
}

} // namespace

std::unique_ptr<ui::dialog_page> make_switching_page(ui::page_site& site) {
    return std::make_unique<switching_page>(site);
}
std::unique_ptr<ui::dialog_page> make_application_page(ui::page_site& site) {
    return std::make_unique<application_page>(site);
}
std::unique_ptr<ui::dialog_page> make_load_page(ui::page_site& site, bool remote) {
    return std::make_unique<load_page>(site, remote);
}
std::unique_ptr<ui::dialog_page> make_hitless_page(ui::page_site& site) {
    return std::make_unique<hitless_page>(site);
}

void fill_hitless(ui::dialog_base& d, const image& img, std::size_t at) {
    d.set_text(sw::mod_delay, ms_text(img.u32(at)));
    d.set_text(sw::demod_delay, ms_text(img.u32(at + 4)));
    for (int k = 0; k < 4; ++k) {
        const std::int32_t lock = img.s32(at + 8 + 4 * static_cast<std::size_t>(k));
        d.set_check(sw::lock_boxes + k, lock != -1);
        d.set_text(sw::lock_edits + k, ms_text(lock));
    }
    hitless_enable_rule(d);
}

bool hitless_command(ui::dialog_base& d, int id, WORD code) {
    if (code != BN_CLICKED)
        return false;
    if (id >= sw::lock_boxes && id < sw::lock_boxes + 4) {
        const int k = id - sw::lock_boxes;
        d.set_text(sw::lock_edits + k, ms_text(d.checked(id) ? sw::default_locks[k] : -1));
        hitless_enable_rule(d);
        return true;
    }
    if (id == sw::defaults) {
        for (int k = 0; k < 4; ++k) {
            d.set_check(sw::lock_boxes + k, true);
            d.set_text(sw::lock_edits + k, ms_text(sw::default_locks[k]));
        }
        hitless_enable_rule(d);
        return true;
    }
    return false;
}

void read_hitless(ui::dialog_base& d, image& img, std::size_t at) {
    img.set_u32(at, read_scaled(d, sw::mod_delay, time_units, decimal(1, -3)));
    img.set_u32(at + 4, read_scaled(d, sw::demod_delay, time_units, decimal(1, -3)));
    for (int k = 0; k < 4; ++k) {
        const std::int32_t lock = read_scaled_signed(d, sw::lock_edits + k, time_units, decimal(1, -3));
        if (k == 0)
            check_key(qx71::HITLESS_64k_LOCK, lock);
        img.set_s32(at + 8 + 4 * static_cast<std::size_t>(k), lock);
    }
}

} // namespace tuneboard::qx71_editor
