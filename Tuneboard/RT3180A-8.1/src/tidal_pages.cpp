// TIDAL: Hub (286), TIDAL: Remote (290) and TIDAL Automatic Remote Removal (266).
#include "checked_page.h"

#include <tuneboard/rt3180a_editor/setting_pages.h>

#include <array>

namespace tuneboard::rt3180a_editor {
namespace {

using krx::ui::control_kind;
using krx::ui::control_template;
using namespace pages;

namespace td {
constexpr std::size_t block = 200;
constexpr std::size_t method_at = 200;
constexpr std::size_t group_at = 204;
constexpr std::size_t burst_map_at = 208;
constexpr std::size_t cycles_at = 216;
constexpr std::size_t acquisition_at = 252;
constexpr std::size_t enable_at = 256;

constexpr int method = 1472;
constexpr int group = 1283;
constexpr int burst_map = 1041;
constexpr int outbound = 1475;
constexpr int cycles_label = 1010;
constexpr int cycles = 1000;
constexpr int guard = 1193;
constexpr int preamble = 1189;
constexpr int slot_label = 1199;
constexpr int slot_unit = 1200;
constexpr int slot = 1192;
constexpr int min_slot_label = 1433;
constexpr int min_slot_unit = 1435;
constexpr int min_slot = 1194;
constexpr int max_slot_label = 1015;
constexpr int max_slot_unit = 1016;
constexpr int max_slot = 1014;
constexpr int stats = 1191;
constexpr int short_acquisition = 1589;
constexpr int long_acquisition = 1590;
constexpr int enable = 1085;
constexpr int slot_icon = 1547;
constexpr int min_slot_icon = 1549;
constexpr int burst_map_icon = 1550;
constexpr int outbound_icon = 1552;

constexpr std::array<const char*, 5> methods = {"Fixed", "Dynamic Slot", "Dynamic Cycle", "GIR",
                                                "Entry Channel"};
constexpr const char* undefined = "UNDEFINED";
enum : int { fixed, dynamic_slot, dynamic_cycle, gir, entry_channel };

// Read only while enabled (the method's).
constexpr field_row slots[] = {
    {slot, 232, &fields::s32},
    {min_slot, 236, &fields::s32},
    {max_slot, 240, &fields::s32},
};
constexpr field_row hub_fields[] = {
    {enable, enable_at, &fields::check}, {burst_map, burst_map_at, &fields::ip},
    {outbound, 212, &fields::ip},        {group, group_at, &fields::s32},
    {stats, 244, &fields::s32},          {guard, 224, &fields::s32},
    {preamble, 228, &fields::s32},
};
constexpr field_row remote_fields[] = {
    {enable, enable_at, &fields::check},
    {burst_map, burst_map_at, &fields::ip},
    {group, group_at, &fields::s32},
};
} // namespace td

// Method, group and addresses across the page; then the timing fields in two columns.
constexpr control_template hub_controls[] = {
    {control_kind::check_box, td::enable, u"Enable TIDAL", check_style, 7, 5, 100, 12},
    {control_kind::label, -1, u"Allocation Method:", 0, 7, 22, 108, 10},
    {control_kind::combo_box, td::method, u"", list_style, 116, 20, 84, 80},
    {control_kind::label, -1, u"Group ID:", 0, 7, 38, 108, 10},
    {control_kind::edit, td::group, u"", edit_style, 116, 36, 50, 13},
    {control_kind::label, -1, u"Burst Map Multicast IP Address:", 0, 7, 54, 108, 10},
    {control_kind::ip_address, td::burst_map, u"", WS_TABSTOP, 116, 52, 84, 13},
    {control_kind::icon, td::burst_map_icon, u"", SS_ICON, 201, 53, 10, 10},
    {control_kind::label, -1, u"Outbound IP Address for DPC:", 0, 7, 70, 108, 10},
    {control_kind::ip_address, td::outbound, u"", WS_TABSTOP, 116, 68, 84, 13},
    {control_kind::icon, td::outbound_icon, u"", SS_ICON, 201, 69, 10, 10},
    {control_kind::label, td::cycles_label, u"Cycles per Map:", 0, 7, 90, 60, 10},
    {control_kind::edit, td::cycles, u"", edit_style, 65, 88, 20, 13},
    {control_kind::label, -1, u"Guard Band:", 0, 7, 106, 60, 10},
    {control_kind::edit, td::guard, u"", edit_style, 65, 104, 20, 13},
    {control_kind::label, -1, u"msec", 0, 87, 106, 21, 10},
    {control_kind::label, -1, u"Preamble:", 0, 7, 122, 60, 10},
    {control_kind::edit, td::preamble, u"", edit_style, 65, 120, 20, 13},
    {control_kind::label, -1, u"msec", 0, 87, 122, 21, 10},
    {control_kind::label, -1, u"Stats Collection:", 0, 7, 138, 60, 10},
    {control_kind::edit, td::stats, u"", edit_style, 65, 136, 20, 13},
    {control_kind::label, -1, u"sec", 0, 87, 138, 21, 10},
    {control_kind::label, td::slot_label, u"Slot Length:", 0, 108, 90, 52, 10},
    {control_kind::edit, td::slot, u"", edit_style, 160, 88, 20, 13},
    {control_kind::label, td::slot_unit, u"msec", 0, 182, 90, 21, 10},
    {control_kind::icon, td::slot_icon, u"", SS_ICON, 203, 89, 10, 10},
    {control_kind::label, td::min_slot_label, u"Slot Minimum:", 0, 108, 106, 52, 10},
    {control_kind::edit, td::min_slot, u"", edit_style, 160, 104, 20, 13},
    {control_kind::label, td::min_slot_unit, u"msec", 0, 182, 106, 21, 10},
    {control_kind::icon, td::min_slot_icon, u"", SS_ICON, 203, 105, 10, 10},
    {control_kind::label, td::max_slot_label, u"Slot Maximum:", 0, 108, 122, 52, 10},
    {control_kind::edit, td::max_slot, u"", edit_style, 160, 120, 20, 13},
    {control_kind::label, td::max_slot_unit, u"msec", 0, 182, 122, 21, 10},
    {control_kind::group_box, -1, u"Acquisition", 0, 110, 134, 90, 25},
    {control_kind::radio, td::short_acquisition, u"Short", first_radio_style, 116, 145, 36, 10},
    {control_kind::radio, td::long_acquisition, u"Long", radio_style, 157, 145, 36, 10},
};
constexpr krx::ui::dialog_template hub_dialog{u"", WS_CHILD, 0, 0, 235, 161, hub_controls};

class tidal_hub_page final : public checked_page {
public:
    tidal_hub_page(ui::page_site& site, const configuration_check& check)
        : checked_page(site, hub_dialog, td::block, rt3180a_editor::page::tidal_hub, check,
                       {{td::slot_icon, td::slot, "Nominal Slot Size"},
                        {td::min_slot_icon, td::min_slot, "Slot Minimum"},
                        {td::burst_map_icon, td::burst_map, "Burst Map Multicast IP Address"},
                        {td::outbound_icon, td::outbound, "Outbound IP Address for DPC"}}) {}

private:
    void load() override {
        image& img = working();
        clear_items(td::method);
        for (std::size_t i = 0; i < td::methods.size(); ++i)
            add_item(td::method, td::methods[i], static_cast<LPARAM>(i));
        const std::uint8_t stored = img.u8(td::method_at);
        select(td::method, stored < td::methods.size() ? stored : 0);
        load_fields(td::slots);
        load_fields(td::hub_fields);
        const std::int32_t acquisition = img.s32(td::acquisition_at);
        set_check(td::short_acquisition, acquisition == 0);
        set_check(td::long_acquisition, acquisition == 1);
        method_state();
    }

    // The selected method; none selected is refused at the list.
    int chosen_method() {
        set_field(td::method);
        const int chosen = selection(td::method);
        if (chosen < 0)
            throw generic_error(td::undefined);
        return static_cast<int>(item_data(td::method, chosen));
    }

    // The controls the method uses, and the tree's remote list.
    void method_state() {
        const int chosen = selection(td::method);
        if (chosen < 0)
            return;
        const int m = static_cast<int>(item_data(td::method, chosen));
        set_text(td::slot_label, m == td::dynamic_slot ? "Slot Nominal:" : "Slot Length:");
        const bool one_cycle = m == td::dynamic_cycle || m == td::gir;
        if (one_cycle)
            set_text(td::cycles, "1");
        else
            write_number(td::cycles, working().s32(td::cycles_at));
        const bool slot_on = m == td::fixed || m == td::dynamic_slot;
        const bool minimum_on = m != td::fixed;
        const bool maximum_on = m == td::dynamic_cycle || m == td::entry_channel;
        enable_controls({{td::cycles_label, !one_cycle},
                         {td::cycles, !one_cycle},
                         {td::slot_label, slot_on},
                         {td::slot_unit, slot_on},
                         {td::slot, slot_on},
                         {td::min_slot_label, minimum_on},
                         {td::min_slot_unit, minimum_on},
                         {td::min_slot, minimum_on},
                         {td::max_slot_label, maximum_on},
                         {td::max_slot_unit, maximum_on},
                         {td::max_slot, maximum_on}});
        show_warnings();
        site().tidal_type_changed(m);
    }

    bool command(int id, WORD code) override {
        if (id != td::method || code != CBN_SELCHANGE)
            return false;
        if (!refreshing())
            method_state();
        return true;
    }

    // A disabled field is neither read nor stored: its stored value stays.
    void read_back() override {
        image& img = working();
        img.set_u8(td::method_at, static_cast<std::uint8_t>(chosen_method()));
        if (enabled(td::cycles))
            read_int32(td::cycles, td::cycles_at);
        for (const field_row& row : td::slots)
            if (enabled(row.id))
                row.kind->read(*this, row);
        read_fields(td::hub_fields);
        img.set_s32(td::acquisition_at, checked(td::short_acquisition) ? 0 : 1);
    }
};

constexpr control_template remote_controls[] = {
    {control_kind::check_box, td::enable, u"Enable TIDAL", check_style, 7, 5, 100, 12},
    {control_kind::label, -1, u"Group ID:", 0, 7, 24, 95, 10},
    {control_kind::edit, td::group, u"", edit_style, 105, 22, 50, 13},
    {control_kind::label, -1, u"Burst Map Multicast IP Address:", 0, 7, 40, 95, 10},
    {control_kind::ip_address, td::burst_map, u"", WS_TABSTOP, 105, 38, 90, 13},
    {control_kind::icon, td::burst_map_icon, u"", SS_ICON, 198, 39, 10, 10},
};
constexpr krx::ui::dialog_template remote_dialog{u"", WS_CHILD, 0, 0, 235, 161, remote_controls};

class tidal_remote_page final : public checked_page {
public:
    tidal_remote_page(ui::page_site& site, const configuration_check& check)
        : checked_page(site, remote_dialog, td::block, rt3180a_editor::page::tidal_remote, check,
                       {{td::burst_map_icon, td::burst_map, "Burst Map Multicast IP Address"}}) {}

private:
    void load() override {
        load_fields(td::remote_fields);
        show_warnings();
    }
    void read_back() override { read_fields(td::remote_fields); }
};

namespace rr {
constexpr std::size_t block = 300;
constexpr std::size_t timeout_at = 302;
constexpr std::size_t retry_at = 306;
constexpr int enable = 1016;
constexpr int timeout_label = 1076;
constexpr int timeout = 1000;
constexpr int retry = 1018;
constexpr int retry_cycles = 1017;
constexpr int retry_label = 1077;
} // namespace rr

constexpr control_template removal_controls[] = {
    {control_kind::check_box, rr::enable, u"Enable", check_style, 7, 7, 80, 12},
    {control_kind::label, rr::timeout_label, u"Cycles:", 0, 20, 26, 40, 10},
    {control_kind::edit, rr::timeout, u"", edit_style, 62, 24, 60, 13},
    {control_kind::check_box, rr::retry, u"Retry", check_style, 20, 44, 80, 12},
    {control_kind::label, rr::retry_label, u"Cycles:", 0, 34, 62, 40, 10},
    {control_kind::edit, rr::retry_cycles, u"", edit_style, 76, 60, 60, 13},
};
constexpr krx::ui::dialog_template removal_dialog{u"", WS_CHILD, 0, 0, 235, 161, removal_controls};

class removal_page final : public config_page {
public:
    explicit removal_page(ui::page_site& site) : config_page(site, removal_dialog, rr::block) {}

private:
    void load() override {
        image& img = working();
        write_check(rr::enable, rr::block);
        write_number(rr::timeout, img.s32(rr::timeout_at));
        set_check(rr::retry, img.s32(rr::retry_at) >= 1);
        write_number(rr::retry_cycles, img.s32(rr::retry_at));
        enabling();
    }
    void enabling() {
        const bool on = checked(rr::enable);
        const bool retry = on && checked(rr::retry);
        enable_controls({{rr::timeout_label, on},
                         {rr::timeout, on},
                         {rr::retry, on},
                         {rr::retry_label, retry},
                         {rr::retry_cycles, retry}});
    }
    bool command(int id, WORD) override {
        if (id != rr::enable && id != rr::retry)
            return false;
        enabling();
        return true;
    }
    void read_back() override {
        image& img = working();
        read_check(rr::enable, rr::block);
        if (!checked(rr::enable))
            return;
        read_int32(rr::timeout, rr::timeout_at);
        if (img.s32(rr::timeout_at) == 0)
            throw generic_error("The Timeout is invalid.  To disable remote removal, uncheck.");
        if (!dialog_base::read_check(rr::retry)) {
            img.set_s32(rr::retry_at, 0);
            return;
        }
        read_int32(rr::retry_cycles, rr::retry_at);
        if (img.s32(rr::retry_at) == 0)
            throw generic_error("The Retry Cycle Count is invalid.  To disable remote retry, uncheck.");
    }
};

} // namespace

std::unique_ptr<ui::page> make_tidal_page(page p, ui::page_site& site, const configuration_check& check) {
    switch (p) {
    case page::tidal_hub:
        return std::make_unique<tidal_hub_page>(site, check);
    case page::tidal_remote:
        return std::make_unique<tidal_remote_page>(site, check);
    case page::remote_removal:
        return std::make_unique<removal_page>(site);
    default:
        return nullptr;
    }
}

} // namespace tuneboard::rt3180a_editor
