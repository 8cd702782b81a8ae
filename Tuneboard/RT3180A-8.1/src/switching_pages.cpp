// Automatic Switching: Hub (287) and Remote (291), Dynamic Power Control (285), its Expansion page (292)
// and the read-only Calibration page (305).
#include "checked_page.h"

#include <tuneboard/number.h>
#include <tuneboard/rt3180a_editor/setting_pages.h>

#include <array>
#include <span>

namespace tuneboard::rt3180a_editor {
namespace {

using krx::ui::control_kind;
using krx::ui::control_template;
using namespace pages;

namespace sw {
constexpr std::size_t block = 4400;
constexpr std::size_t up_at = 4402;
constexpr std::size_t delay_at = 4410;
constexpr std::size_t excess_at = 4414;
constexpr int enable = 1025;
constexpr int tos = 1026;
constexpr int up = 1028;
constexpr int down = 1029;
constexpr int delay = 1030;
constexpr int excess = 1073;
constexpr int icon = 1551;
constexpr field_row hub_rows[] = {
    {enable, block, &fields::check},
    {up, up_at, &fields::s32},
    {delay, delay_at, &fields::s32},
    {excess, excess_at, &fields::s32},
};
constexpr field_row remote_rows[] = {
    {enable, block, &fields::check}, {up, up_at, &fields::s32},         {down, 4406, &fields::s32},
    {delay, delay_at, &fields::s32}, {excess, excess_at, &fields::s32}, {tos, 4500, &fields::check},
};
} // namespace sw

constexpr control_template switching_hub_controls[] = {
    {control_kind::check_box, sw::enable, u"Enable Load Switching", check_style, 7, 7, 120, 12},
    {control_kind::label, -1, u"Slot Capacity:", 0, 7, 27, 80, 10},
    {control_kind::edit, sw::up, u"", edit_style, 90, 25, 50, 13},
    {control_kind::label, -1, u"%", 0, 143, 27, 20, 10},
    {control_kind::label, -1, u"Switch Delay:", 0, 7, 43, 80, 10},
    {control_kind::edit, sw::delay, u"", edit_style, 90, 41, 50, 13},
    {control_kind::label, -1, u"sec", 0, 143, 43, 20, 10},
    {control_kind::icon, sw::icon, u"", SS_ICON, 164, 42, 10, 10},
    {control_kind::label, -1, u"Allocation:", 0, 7, 59, 80, 10},
    {control_kind::edit, sw::excess, u"", edit_style, 90, 57, 50, 13},
    {control_kind::label, -1, u"%", 0, 143, 59, 20, 10},
};
constexpr krx::ui::dialog_template switching_hub_dialog{
    u"", WS_CHILD, 0, 0, 235, 161, switching_hub_controls};

constexpr control_template switching_remote_controls[] = {
    {control_kind::check_box, sw::enable, u"Enable Load Switching", check_style, 7, 7, 120, 12},
    {control_kind::label, -1, u"Step Up Threshold:", 0, 7, 27, 80, 10},
    {control_kind::edit, sw::up, u"", edit_style, 90, 25, 50, 13},
    {control_kind::label, -1, u"%", 0, 143, 27, 20, 10},
    {control_kind::label, -1, u"Step Down Threshold:", 0, 7, 43, 80, 10},
    {control_kind::edit, sw::down, u"", edit_style, 90, 41, 50, 13},
    {control_kind::label, -1, u"%", 0, 143, 43, 20, 10},
    {control_kind::label, -1, u"Step Delay:", 0, 7, 59, 80, 10},
    {control_kind::edit, sw::delay, u"", edit_style, 90, 57, 50, 13},
    {control_kind::label, -1, u"sec", 0, 143, 59, 20, 10},
    {control_kind::icon, sw::icon, u"", SS_ICON, 164, 58, 10, 10},
    {control_kind::label, -1, u"Excess Capacity:", 0, 7, 75, 80, 10},
    {control_kind::edit, sw::excess, u"", edit_style, 90, 73, 50, 13},
    {control_kind::label, -1, u"%", 0, 143, 75, 20, 10},
    {control_kind::check_box, sw::tos, u"Enable Type of Service Switching", check_style, 7, 95, 160, 12},
};
constexpr krx::ui::dialog_template switching_remote_dialog{
    u"", WS_CHILD, 0, 0, 235, 161, switching_remote_controls};

// The hub page and the remote page edit the same fields; the remote has a step-down threshold and the
// type-of-service switch.
class switching_page final : public checked_page {
public:
    switching_page(ui::page_site& site, const configuration_check& check, bool remote)
        : checked_page(site, remote ? switching_remote_dialog : switching_hub_dialog, sw::block,
                       remote ? rt3180a_editor::page::switching_remote : rt3180a_editor::page::switching_hub,
                       check, {{sw::icon, sw::delay, remote ? "Step Delay" : "Switch Delay"}}),
          m_remote(remote) {}

private:
    void load() override {
        load_fields(rows());
        show_warnings();
    }
    void read_back() override { read_fields(rows()); }
    std::span<const field_row> rows() const {
        return m_remote ? std::span<const field_row>(sw::remote_rows)
                        : std::span<const field_row>(sw::hub_rows);
    }

    bool m_remote;
};

namespace dpc {
constexpr std::size_t block = 6500;
constexpr std::size_t target_at = 6512;
constexpr std::size_t max_rate_at = 6524;
constexpr std::size_t max_code_rate_at = 6528;
constexpr std::size_t max_modulation_at = 6532;
constexpr int enable = 1016;
constexpr int max_power = 1033;
constexpr int address = 1034;
constexpr int target = 1036;
constexpr int speedup = 1038;
constexpr int margin = 1041;
constexpr int max_rate = 1259;
constexpr int max_modulation = 1447;
constexpr int max_code_rate = 1449;
constexpr field_row rows[] = {
    {enable, block, &fields::check},
    {speedup, 6508, &fields::db},
    {address, 6516, &fields::ip},
};
// Shown only, on the full form.
constexpr field_row shown[] = {{margin, 6520, &fields::db}, {max_power, 6504, &fields::dbm}};
} // namespace dpc

constexpr control_template dpc_controls[] = {
    {control_kind::check_box, dpc::enable, u"Enable Dynamic Power Control", check_style, 7, 7, 150, 12},
    {control_kind::label, -1, u"Speed-up Eb/N0 Range:", 0, 7, 27, 90, 10},
    {control_kind::edit, dpc::speedup, u"", edit_style, 100, 25, 60, 13},
    {control_kind::label, -1, u"Target IP Address:", 0, 7, 43, 90, 10},
    {control_kind::ip_address, dpc::address, u"", WS_TABSTOP, 100, 41, 90, 13},
    {control_kind::label, -1, u"Target Eb/N0:", 0, 7, 59, 90, 10},
    {control_kind::edit, dpc::target, u"", edit_style, 100, 57, 60, 13},
    {control_kind::label, -1, u"Margin:", 0, 7, 75, 90, 10},
    {control_kind::edit, dpc::margin, u"", read_only_style, 100, 73, 60, 13},
    {control_kind::label, -1, u"Maximum Power:", 0, 7, 91, 90, 10},
    {control_kind::edit, dpc::max_power, u"", read_only_style, 100, 89, 60, 13},
};
constexpr krx::ui::dialog_template dpc_dialog{u"", WS_CHILD, 0, 0, 235, 161, dpc_controls};

constexpr control_template dpc_expansion_controls[] = {
    {control_kind::check_box, dpc::enable, u"Enable Dynamic Power Control", check_style, 7, 7, 150, 12},
    {control_kind::label, -1, u"Speed-up Eb/N0 Range:", 0, 7, 27, 90, 10},
    {control_kind::edit, dpc::speedup, u"", edit_style, 100, 25, 60, 13},
    {control_kind::label, -1, u"Target IP Address:", 0, 7, 43, 90, 10},
    {control_kind::ip_address, dpc::address, u"", WS_TABSTOP, 100, 41, 90, 13},
};
constexpr krx::ui::dialog_template dpc_expansion_dialog{
    u"", WS_CHILD, 0, 0, 235, 161, dpc_expansion_controls};

// The power-control page and its expansion form; margin and maximum power are only shown.
class dpc_page final : public config_page {
public:
    dpc_page(ui::page_site& site, bool expansion)
        : config_page(site, expansion ? dpc_expansion_dialog : dpc_dialog, dpc::block),
          m_expansion(expansion) {}

private:
    void load() override {
        load_fields(dpc::rows);
        if (m_expansion)
            return;
        write_db(dpc::target, dpc::target_at);
        load_fields(dpc::shown);
    }
    void read_back() override {
        read_fields(dpc::rows);
        if (!m_expansion)
            read_db(dpc::target, dpc::target_at);
    }

    bool m_expansion;
};

constexpr control_template calibration_controls[] = {
    {control_kind::label, -1, u"Maximum Data Rate:", 0, 7, 9, 90, 10},
    {control_kind::edit, dpc::max_rate, u"", read_only_style, 100, 7, 80, 13},
    {control_kind::label, -1, u"Maximum Modulation:", 0, 7, 25, 90, 10},
    {control_kind::edit, dpc::max_modulation, u"", read_only_style, 100, 23, 80, 13},
    {control_kind::label, -1, u"Maximum Coding Rate:", 0, 7, 41, 90, 10},
    {control_kind::edit, dpc::max_code_rate, u"", read_only_style, 100, 39, 80, 13},
};
constexpr krx::ui::dialog_template calibration_dialog{u"", WS_CHILD, 0, 0, 235, 161, calibration_controls};

// A label by index; an index outside the list shows the first.
template <std::size_t N>
const char* label_of_index(const std::array<const char*, N>& labels, std::uint32_t index) {
    return labels[index < N ? index : 0];
}

class calibration_page final : public config_page {
public:
    explicit calibration_page(ui::page_site& site) : config_page(site, calibration_dialog, dpc::block) {}

private:
    void load() override {
        const image& img = working();
        set_text(dpc::max_rate, format_bit_rate(img.u32(dpc::max_rate_at)));
        set_text(dpc::max_modulation, label_of_index(modulation_labels, img.u32(dpc::max_modulation_at)));
        set_text(dpc::max_code_rate, label_of_index(code_rate_labels, img.u32(dpc::max_code_rate_at)));
    }
    void read_back() override {}
};

} // namespace

std::unique_ptr<ui::page> make_switching_page(page p, ui::page_site& site, const configuration_check& check) {
    switch (p) {
    case page::switching_hub:
        return std::make_unique<switching_page>(site, check, false);
    case page::switching_remote:
        return std::make_unique<switching_page>(site, check, true);
    case page::dpc:
        return std::make_unique<dpc_page>(site, false);
    case page::dpc_expansion:
        return std::make_unique<dpc_page>(site, true);
    case page::dpc_calibration:
        return std::make_unique<calibration_page>(site);
    default:
        return nullptr;
    }
}

} // namespace tuneboard::rt3180a_editor
