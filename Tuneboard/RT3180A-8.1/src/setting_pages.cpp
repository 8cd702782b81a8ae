// Working Mode (297), the unit page "Tarnwick" (239), Network Time Protocol (276), Event Log (302) and
// Identification (296).
#include "checked_page.h"

#include <tuneboard/rt3180a_editor/setting_pages.h>

#include <array>
#include <iterator>

namespace tuneboard::rt3180a_editor {
namespace {

using krx::ui::control_kind;
using krx::ui::control_template;
using namespace pages;

// The number of modulators of the model record.
constexpr std::size_t modulators_at = 7348;

// ---- Working Mode ----

namespace wm {
constexpr std::size_t mode_at = 100;
constexpr int first = 1081;
constexpr int remote = 1083;
constexpr int count = 8;
} // namespace wm

constexpr control_template working_mode_controls[] = {
    {control_kind::group_box, -1, u"Working Mode", 0, 7, 4, 200, 118},
    {control_kind::radio, 1081, u"Tarnwick Hub", first_radio_style, 14, 16, 180, 10},
    {control_kind::radio, 1082, u"Tarnwick Hub Expansion", radio_style, 14, 28, 180, 10},
    {control_kind::radio, 1083, u"Tarnwick Remote", radio_style, 14, 40, 180, 10},
    {control_kind::radio, 1084, u"Tarnwick Remote Expansion", radio_style, 14, 52, 180, 10},
    {control_kind::radio, 1085, u"Multipoint Hub", radio_style, 14, 64, 180, 10},
    {control_kind::radio, 1086, u"Multipoint Remote", radio_style, 14, 76, 180, 10},
    {control_kind::radio, 1087, u"Point to Point", radio_style, 14, 88, 180, 10},
    {control_kind::radio, 1088, u"Bridge Gigabit Ethernet Compatibility", radio_style, 14, 100, 180, 10},
};
constexpr krx::ui::dialog_template working_mode_dialog{u"", WS_CHILD, 0, 0, 235, 161, working_mode_controls};

class working_mode_page final : public config_page {
public:
    explicit working_mode_page(ui::page_site& site) : config_page(site, working_mode_dialog, wm::mode_at) {}

private:
    void load() override {
        write_radio(wm::first, wm::mode_at);
        enable(wm::remote, working().u32(modulators_at) != 0);
        site().working_mode_changed(working().u8(wm::mode_at));
    }
    void read_back() override { read_radio(wm::first, wm::mode_at); }

    // A choice is told to the tree at once; the image changes only on apply.
    bool command(int id, WORD code) override {
        if (id < wm::first || id >= wm::first + wm::count || code != BN_CLICKED)
            return false;
        if (refreshing())
            return true;
        for (int i = 0; i < wm::count; ++i) {
            if (checked(wm::first + i)) {
                site().working_mode_changed(i);
                break;
            }
        }
        return true;
    }
};

// ---- Tarnwick (the unit page) ----

namespace tw {
constexpr std::size_t block = 100;
constexpr std::size_t address_at = 108;
constexpr int network = 1000;
constexpr int address = 1001;
constexpr int name = 1002;
constexpr int icon = 1550;
constexpr field_row rows[] = {
    {address, address_at, &fields::ip},
    {name, 112, &fields::text24},
    {network, 104, &fields::u8},
};
} // namespace tw

constexpr control_template tarnwick_controls[] = {
    {control_kind::label, -1, u"Unit Name:", 0, 7, 9, 90, 10},
    {control_kind::edit, tw::name, u"", edit_style, 100, 7, 110, 13},
    {control_kind::label, -1, u"Network Id:", 0, 7, 25, 90, 10},
    {control_kind::edit, tw::network, u"", edit_style, 100, 23, 40, 13},
    {control_kind::label, -1, u"Multicast Mgmt Address:", 0, 7, 41, 90, 10},
    {control_kind::ip_address, tw::address, u"", WS_TABSTOP, 100, 39, 90, 13},
    {control_kind::icon, tw::icon, u"", SS_ICON, 194, 40, 10, 10},
};
constexpr krx::ui::dialog_template tarnwick_dialog{u"", WS_CHILD, 0, 0, 235, 161, tarnwick_controls};

class tarnwick_page final : public checked_page {
public:
    tarnwick_page(ui::page_site& site, const configuration_check& check)
        : checked_page(site, tarnwick_dialog, tw::block, rt3180a_editor::page::tarnwick, check,
                       {{tw::icon, tw::address, "Multicast Mgmt Address:"}}) {}

private:
    void load() override {
        load_fields(tw::rows);
        show_warnings();
    }
    void read_back() override { read_fields(tw::rows); }
};

// ---- Network Time Protocol ----

namespace ntp {
constexpr std::size_t block = 7200;
constexpr std::size_t address_at = 7204;
constexpr std::size_t zone_at = 7208;
constexpr int enable = 1039;
constexpr int zone = 1041;
constexpr int address = 1042;
constexpr std::array<const char*, 28> zones = {
    "(UTC-11) Adak, USA",
    "(UTC-10) Honolulu, USA",
    "(UTC-9) Anchorage, USA",
    "(UTC-8) US Pacific Time Zone, USA",
    "(UTC-7) Phoenix, USA",
    "(UTC-7) US Mountain Time Zone, USA",
    "(UTC-6) US Central Time Zone, USA",
    "(UTC-5) US Eastern Time Zone, USA",
    "(UTC-4) Halifax, Canada",
    "(UTC-3) Sao Paulo, Brazil",
    "(UTC-2) Grytviken, South Georgia",
    "(UTC-1) Ponta Delgada, Portugal",
    "(UTC) London, England",
    "(UTC+1) Paris, France",
    "(UTC+2) Athens, Greece",
    "(UTC+3) Moscow, Russia",
    "(UTC+3:30) Tehran, Iran",
    "(UTC+4:30) Kabul, Afghanistan",
    "(UTC+5) Islamabad, Pakistan",
    "(UTC+5:30) New Delhi, India",
    "(UTC+6) Dhaka, Bangladesh",
    "(UTC+7) Bangkok, Thailand",
    "(UTC+8) Hong Kong, China",
    "(UTC+9) Tokyo, Japan",
    "(UTC+9:30) Adelaide, Australia",
    "(UTC+10) Sydney, Australia",
    "(UTC+11) New Caledonia",
    "(UTC+12) Wellington, New Zealand",
};
// The label of an index outside the list.
constexpr const char* invalid = "INVALID";
constexpr field_row rows[] = {
    {enable, block, &fields::check},
    {address, address_at, &fields::ip},
};
} // namespace ntp

constexpr control_template ntp_controls[] = {
    {control_kind::check_box, ntp::enable, u"Enable NTP Server", check_style, 7, 7, 120, 12},
    {control_kind::label, -1, u"NTP Address:", 0, 7, 27, 60, 10},
    {control_kind::ip_address, ntp::address, u"", WS_TABSTOP, 70, 25, 90, 13},
    {control_kind::label, -1, u"Time Zone:", 0, 7, 45, 60, 10},
    {control_kind::combo_box, ntp::zone, u"", list_style, 70, 43, 150, 120},
};
constexpr krx::ui::dialog_template ntp_dialog{u"", WS_CHILD, 0, 0, 235, 161, ntp_controls};

class ntp_page final : public config_page {
public:
    explicit ntp_page(ui::page_site& site) : config_page(site, ntp_dialog, ntp::block) {}

private:
    void load() override {
        load_fields(ntp::rows);
        clear_items(ntp::zone);
        for (std::size_t i = 0; i < ntp::zones.size(); ++i)
            add_item(ntp::zone, ntp::zones[i], static_cast<LPARAM>(i));
        const std::uint8_t stored = working().u8(ntp::zone_at);
        select(ntp::zone, stored < ntp::zones.size() ? stored : 0);
    }
    void read_back() override {
        read_fields(ntp::rows);
        set_field(ntp::zone);
        const int chosen = selection(ntp::zone);
        if (chosen < 0)
            throw generic_error(ntp::invalid);
        working().set_u8(ntp::zone_at, static_cast<std::uint8_t>(item_data(ntp::zone, chosen)));
    }
};

// ---- Event Log ----

namespace ev {
constexpr std::size_t block = 7300;
constexpr std::size_t enable_at = 7364;
constexpr std::size_t level_at = 7368;
constexpr int enable = 1016;
constexpr std::array<int, 5> levels = {1093, 1094, 1095, 1096, 1097};
constexpr int debug_label = 1388;
constexpr int debug = 1044;
} // namespace ev

constexpr control_template event_log_controls[] = {
    {control_kind::check_box, ev::enable, u"Enable", check_style, 7, 7, 80, 12},
    {control_kind::group_box, -1, u"Level", 0, 7, 24, 120, 78},
    {control_kind::radio, 1093, u"Critical", first_radio_style, 14, 36, 100, 10},
    {control_kind::radio, 1094, u"Major", radio_style, 14, 48, 100, 10},
    {control_kind::radio, 1095, u"Minor", radio_style, 14, 60, 100, 10},
    {control_kind::radio, 1096, u"Warning", radio_style, 14, 72, 100, 10},
    {control_kind::radio, 1097, u"Informational", radio_style, 14, 84, 100, 10},
    {control_kind::label, ev::debug_label, u"Debug Level:", 0, 7, 110, 60, 10},
    {control_kind::edit, ev::debug, u"", edit_style | WS_GROUP, 70, 108, 40, 13},
};
constexpr krx::ui::dialog_template event_log_dialog{u"", WS_CHILD, 0, 0, 235, 161, event_log_controls};

class event_log_page final : public config_page {
public:
    explicit event_log_page(ui::page_site& site) : config_page(site, event_log_dialog, ev::block) {}

private:
    void load() override {
        write_check(ev::enable, ev::enable_at);
        const std::uint32_t level = working().u32(ev::level_at);
        set_field(ev::levels[0]);
        for (std::size_t i = 0; i < ev::levels.size(); ++i)
            set_check(ev::levels[i], level < ev::levels.size() ? i == level : i == 0);
        show(ev::debug_label, false);
        show(ev::debug, false);
    }
    void read_back() override {
        read_check(ev::enable, ev::enable_at);
        working().set_u32(ev::level_at, static_cast<std::uint32_t>(dialog_base::read_radio(ev::levels)));
    }
};

// ---- Identification (read-only) ----

namespace id {
constexpr std::size_t block = 7300;
constexpr int model = 1082;
constexpr int modulators = 1083;
constexpr int demodulators = 1084;
constexpr int model_number = 1085;
constexpr int database = 1043;
constexpr int boot_from = 1044;
constexpr field_row rows[] = {
    {model, 7324, &fields::text24},    {model_number, 7356, &fields::u32},
    {modulators, 7348, &fields::u32},  {demodulators, 7352, &fields::u32},
    {database, 7300, &fields::text24}, {boot_from, 7372, &fields::text24},
};
} // namespace id

constexpr control_template identification_controls[] = {
    {control_kind::label, -1, u"Model:", 0, 7, 9, 100, 10},
    {control_kind::edit, id::model, u"", read_only_style, 110, 7, 110, 13},
    {control_kind::label, -1, u"Model Number:", 0, 7, 25, 100, 10},
    {control_kind::edit, id::model_number, u"", read_only_style, 110, 23, 110, 13},
    {control_kind::label, -1, u"Number of Modulators:", 0, 7, 41, 100, 10},
    {control_kind::edit, id::modulators, u"", read_only_style, 110, 39, 110, 13},
    {control_kind::label, -1, u"Number of Demodulators:", 0, 7, 57, 100, 10},
    {control_kind::edit, id::demodulators, u"", read_only_style, 110, 55, 110, 13},
    {control_kind::label, -1, u"Data Base Version:", 0, 7, 73, 100, 10},
    {control_kind::edit, id::database, u"", read_only_style, 110, 71, 110, 13},
    {control_kind::label, -1, u"NP Boot From:", 0, 7, 89, 100, 10},
    {control_kind::edit, id::boot_from, u"", read_only_style, 110, 87, 110, 13},
};
constexpr krx::ui::dialog_template identification_dialog{
    u"", WS_CHILD, 0, 0, 235, 161, identification_controls};

class identification_page final : public config_page {
public:
    explicit identification_page(ui::page_site& site) : config_page(site, identification_dialog, id::block) {}

private:
    void load() override { load_fields(id::rows); }
    void read_back() override {}
};

} // namespace

std::unique_ptr<ui::page> make_setting_page(page p, ui::page_site& site, const configuration_check& check) {
    switch (p) {
    case page::working_mode:
        return std::make_unique<working_mode_page>(site);
    case page::tarnwick:
        return std::make_unique<tarnwick_page>(site, check);
    case page::ntp:
        return std::make_unique<ntp_page>(site);
    case page::event_log:
        return std::make_unique<event_log_page>(site);
    case page::identification:
        return std::make_unique<identification_page>(site);
    default:
        for (auto make : {make_tidal_page, make_switching_page, make_home_state_page, make_qos_page})
            if (std::unique_ptr<ui::page> made = make(p, site, check))
                return made;
        return make_network_page(p, site, check);
    }
}

} // namespace tuneboard::rt3180a_editor
