// Home State (288), Modulator Home State (293) and Demodulator Home State (294): the carrier settings the
// unit returns to when switching ends.
#include "checked_page.h"

#include <tuneboard/error.h>
#include <tuneboard/rt3180a_editor/setting_pages.h>

#include <array>
#include <span>
#include <string>

namespace tuneboard::rt3180a_editor {
namespace {

using krx::ui::control_kind;
using krx::ui::control_template;
using namespace pages;

namespace hs {
constexpr std::size_t block = 6600;
constexpr std::size_t command_at = 7000;
constexpr std::size_t command_width = 200;
constexpr std::size_t line_width = 50;
constexpr int enable = 1007;
constexpr int command = 1035;
} // namespace hs

constexpr control_template home_state_controls[] = {
    {control_kind::check_box, hs::enable, u"Enable Home State", check_style, 7, 7, 120, 12},
    {control_kind::label, -1, u"Modem Group Command:", 0, 7, 25, 120, 10},
    {control_kind::edit, hs::command, u"", ES_MULTILINE | ES_READONLY, 7, 37, 221, 80},
};
constexpr krx::ui::dialog_template home_state_dialog{u"", WS_CHILD, 0, 0, 235, 161, home_state_controls};

// The group command in lines of 50 characters, CR LF between them.
std::string command_lines(std::string_view command) {
    std::string out;
    for (std::size_t at = 0; at < command.size(); at += hs::line_width) {
        if (at)
            out += "\r\n";
        out += command.substr(at, hs::line_width);
    }
    return out;
}

class home_state_page final : public config_page {
public:
    explicit home_state_page(ui::page_site& site) : config_page(site, home_state_dialog, hs::block) {}

private:
    void load() override {
        write_check(hs::enable, hs::block);
        set_field(hs::command);
        set_text(hs::command, command_lines(working().text(hs::command_at, hs::command_width)));
    }
    // The group command is shown only.
    void read_back() override { read_check(hs::enable, hs::block); }
};

namespace cr {
constexpr std::size_t frequency_at = 0;
constexpr std::size_t rate_at = 4;
constexpr std::size_t fec_at = 8;
constexpr std::size_t code_rate_at = 12;
constexpr std::size_t modulation_at = 16;
constexpr std::size_t power_at = 20;
constexpr std::size_t carrier_at = 24;
constexpr int frequency = 1371;
constexpr int rate = 1259;
constexpr int fec = 1448;
constexpr int code_rate = 1449;
constexpr int modulation = 1447;
constexpr int power = 1377;
constexpr int carrier = 1451;
constexpr int modulation_icon = 1591;
constexpr int fec_icon = 1592;
constexpr int code_rate_icon = 1593;
constexpr std::array<const char*, 4> fecs = {"Uncoded", "Viterbi", "Turbo", "Sequential"};
} // namespace cr

constexpr control_template modulator_controls[] = {
    {control_kind::check_box, cr::carrier, u"Enable Carrier", check_style, 7, 7, 120, 12},
    {control_kind::label, -1, u"Frequency:", 0, 7, 27, 70, 10},
    {control_kind::edit, cr::frequency, u"", edit_style, 80, 25, 80, 13},
    {control_kind::label, -1, u"Data Rate:", 0, 7, 43, 70, 10},
    {control_kind::edit, cr::rate, u"", edit_style, 80, 41, 80, 13},
    {control_kind::label, -1, u"Modulation Type:", 0, 7, 59, 70, 10},
    {control_kind::combo_box, cr::modulation, u"", list_style, 80, 57, 80, 80},
    {control_kind::icon, cr::modulation_icon, u"", SS_ICON, 164, 58, 10, 10},
    {control_kind::label, -1, u"Coding Type:", 0, 7, 75, 70, 10},
    {control_kind::combo_box, cr::fec, u"", list_style, 80, 73, 80, 80},
    {control_kind::icon, cr::fec_icon, u"", SS_ICON, 164, 74, 10, 10},
    {control_kind::label, -1, u"Coding Rate:", 0, 7, 91, 70, 10},
    {control_kind::combo_box, cr::code_rate, u"", list_style, 80, 89, 80, 80},
    {control_kind::icon, cr::code_rate_icon, u"", SS_ICON, 164, 90, 10, 10},
    {control_kind::label, -1, u"Power Level:", 0, 7, 107, 70, 10},
    {control_kind::edit, cr::power, u"", edit_style, 80, 105, 80, 13},
};
constexpr krx::ui::dialog_template modulator_dialog{u"", WS_CHILD, 0, 0, 235, 161, modulator_controls};

constexpr control_template demodulator_controls[] = {
    {control_kind::label, -1, u"Frequency:", 0, 7, 9, 70, 10},
    {control_kind::edit, cr::frequency, u"", edit_style, 80, 7, 80, 13},
    {control_kind::label, -1, u"Data Rate:", 0, 7, 25, 70, 10},
    {control_kind::edit, cr::rate, u"", edit_style, 80, 23, 80, 13},
    {control_kind::label, -1, u"Modulation Type:", 0, 7, 41, 70, 10},
    {control_kind::combo_box, cr::modulation, u"", list_style, 80, 39, 80, 80},
    {control_kind::icon, cr::modulation_icon, u"", SS_ICON, 164, 40, 10, 10},
    {control_kind::label, -1, u"Coding Type:", 0, 7, 57, 70, 10},
    {control_kind::combo_box, cr::fec, u"", list_style, 80, 55, 80, 80},
    {control_kind::icon, cr::fec_icon, u"", SS_ICON, 164, 56, 10, 10},
    {control_kind::label, -1, u"Coding Rate:", 0, 7, 73, 70, 10},
    {control_kind::combo_box, cr::code_rate, u"", list_style, 80, 71, 80, 80},
    {control_kind::icon, cr::code_rate_icon, u"", SS_ICON, 164, 72, 10, 10},
};
constexpr krx::ui::dialog_template demodulator_dialog{u"", WS_CHILD, 0, 0, 235, 161, demodulator_controls};

// The transmit or receive carrier record; only the transmit one has power level and carrier switch.
class carrier_page final : public checked_page {
public:
    carrier_page(ui::page_site& site, const configuration_check& check, bool transmit)
        : checked_page(site, transmit ? modulator_dialog : demodulator_dialog, transmit ? 6700 : 6900,
                       transmit ? rt3180a_editor::page::modulator : rt3180a_editor::page::demodulator, check,
                       // Each icon's text pops up under the icon itself.
                       {{cr::modulation_icon, cr::modulation_icon, "Modulation Type:"},
                        {cr::fec_icon, cr::fec_icon, "Coding Type:"},
                        {cr::code_rate_icon, cr::code_rate_icon, "Coding Rate:"}}),
          m_transmit(transmit) {}

private:
    // The labels by index; a stored index outside the list selects the first.
    void fill_list(int id, std::span<const char* const> labels, std::size_t at) {
        set_field(id);
        clear_items(id);
        for (std::size_t i = 0; i < labels.size(); ++i)
            add_item(id, labels[i], static_cast<LPARAM>(i));
        const std::uint32_t stored = working().u32(block() + at);
        select(id, stored < labels.size() ? static_cast<int>(stored) : 0);
    }
    // The chosen item's index; none chosen is refused at the list.
    void read_list(int id, std::size_t at) {
        set_field(id);
        const int chosen = selection(id);
        if (chosen < 0)
            throw generic_error("UNDEFINED");
        working().set_u32(block() + at, static_cast<std::uint32_t>(item_data(id, chosen)));
    }

    void load() override {
        if (m_transmit) {
            write_check_u32(cr::carrier, block() + cr::carrier_at);
            write_dbm(cr::power, block() + cr::power_at);
        }
        write_frequency(cr::frequency, block() + cr::frequency_at);
        write_bit_rate(cr::rate, block() + cr::rate_at);
        fill_list(cr::modulation, modulation_labels, cr::modulation_at);
        fill_list(cr::fec, cr::fecs, cr::fec_at);
        fill_list(cr::code_rate, code_rate_labels, cr::code_rate_at);
        show_warnings();
    }
    void read_back() override {
        if (m_transmit) {
            set_field(cr::carrier);
            working().set_u32(block() + cr::carrier_at, dialog_base::read_check(cr::carrier) ? 1 : 0);
            read_dbm(cr::power, block() + cr::power_at);
        }
        read_frequency(cr::frequency, block() + cr::frequency_at);
        read_bit_rate(cr::rate, block() + cr::rate_at);
        read_list(cr::modulation, cr::modulation_at);
        read_list(cr::fec, cr::fec_at);
        read_list(cr::code_rate, cr::code_rate_at);
    }
    // Checked for any value but 0.
    void write_check_u32(int id, std::size_t at) {
        set_field(id);
        set_check(id, working().u32(at) != 0);
    }

    bool m_transmit;
};

} // namespace

std::unique_ptr<ui::page> make_home_state_page(page p, ui::page_site& site,
                                               const configuration_check& check) {
    switch (p) {
    case page::home_state:
        return std::make_unique<home_state_page>(site);
    case page::modulator:
        return std::make_unique<carrier_page>(site, check, true);
    case page::demodulator:
        return std::make_unique<carrier_page>(site, check, false);
    default:
        return nullptr;
    }
}

} // namespace tuneboard::rt3180a_editor
