// The home state pages: Home State (249), one Modulator page (300) per transmit record and one Demodulator
// page (301) per receive record of the home-state block (at most four each).
#include <tuneboard/qx71_editor/page_text.h>

#include <tuneboard/qx71.h>
#include <tuneboard/qx71_editor/pages.h>

#include <algorithm>

namespace tuneboard::qx71_editor {
namespace {

using krx::ui::control_kind;
using krx::ui::control_template;

namespace hs {
constexpr std::size_t state_at = qx71::at::home_state + 160;
constexpr std::size_t record_size = 20;

constexpr int tidal_state = 1302;
constexpr ui::image_field state_rows[] = {{tidal_state, state_at, &ui::image_fields::flag, 0}};
constexpr int enable = 1450;
constexpr int power = 1377;
constexpr int power_label = 1388;
constexpr int frequency = 1371;
constexpr int rate = 1564;
constexpr int modulation = 1447;
constexpr int fec = 1448;
constexpr int code_rate = 1449;
constexpr int carrier = 1451;
constexpr int icon = 1549;
} // namespace hs

constexpr DWORD child_style = WS_CHILD;
constexpr DWORD check_style = BS_AUTOCHECKBOX | WS_TABSTOP;
constexpr DWORD edit_style = ES_AUTOHSCROLL | WS_TABSTOP;
constexpr DWORD list_style = CBS_DROPDOWNLIST | WS_TABSTOP;

// The full lists: the code of each item, in item order.
constexpr const char* modulation_names[] = {"BPSK", "QPSK", "OQPSK", "8-PSK", "16-QAM", "8-QAM"};
constexpr std::uint16_t modulation_codes[] = {1, 2, 3, 4, 5, 6};
constexpr const char* fec_names[] = {"Uncoded", "Viterbi", "Vit+RS", "TCM+RS", "Turbo"};
constexpr std::uint16_t fec_codes[] = {0, 1, 2, 5, 6};
constexpr const char* code_rate_names[] = {"5/16", "21/44", "1/2", "2/3", "3/4", "7/8", "0.95", "1/1"};
constexpr std::uint16_t code_rate_codes[] = {1, 2, 3, 4, 5, 6, 7, 8};
// The short lists of the receive side of models other than 52 and 53.
constexpr const char* short_modulation_names[] = {"QPSK", "8-PSK", "16-QAM"};
constexpr std::uint16_t short_modulation_codes[] = {2, 4, 5};
constexpr const char* short_fec_names[] = {"Uncoded", "Turbo"};
constexpr std::uint16_t short_fec_codes[] = {0, 6};
constexpr const char* short_code_rate_names[] = {"3/4", "7/8", "0.95", "1/1"};
constexpr std::uint16_t short_code_rate_codes[] = {5, 6, 7, 8};

// The item of a stored code; the first item for a code the list lacks.
int item_of(std::span<const std::uint16_t> codes, std::uint16_t code) {
    for (std::size_t i = 0; i < codes.size(); ++i)
        if (codes[i] == code)
            return static_cast<int>(i);
    return 0;
}

constexpr control_template state_controls[] = {
    {control_kind::check_box, hs::tidal_state, u"Enable TIDAL", check_style, 7, 7, 100, 12},
};
constexpr krx::ui::dialog_template state_dialog{u"", child_style, 0, 0, 240, 200, state_controls};

class home_state_page final : public ui::dialog_page {
public:
    explicit home_state_page(ui::page_site& site) : dialog_page(site, state_dialog) {}

private:
    void load() override { load_fields(hs::state_rows); }
    void read_back() override { read_fields(hs::state_rows); }
};

constexpr control_template modulator_controls[] = {
    {control_kind::check_box, hs::enable, u"Enable Home State", check_style, 7, 7, 100, 12},
    {control_kind::label, -1, u"Frequency:", 0, 7, 25, 70, 10},
    {control_kind::edit, hs::frequency, u"", edit_style, 80, 23, 80, 13},
    {control_kind::icon, hs::icon, u"", SS_ICON, 164, 24, 10, 10},
    {control_kind::label, -1, u"Data Rate:", 0, 7, 41, 70, 10},
    {control_kind::edit, hs::rate, u"", edit_style, 80, 39, 80, 13},
    {control_kind::label, -1, u"Modulation Type:", 0, 7, 57, 70, 10},
    {control_kind::combo_box, hs::modulation, u"", list_style, 80, 55, 80, 80},
    {control_kind::label, -1, u"Coding Type:", 0, 7, 73, 70, 10},
    {control_kind::combo_box, hs::fec, u"", list_style, 80, 71, 80, 80},
    {control_kind::label, -1, u"Coding Rate:", 0, 7, 89, 70, 10},
    {control_kind::combo_box, hs::code_rate, u"", list_style, 80, 87, 80, 80},
    {control_kind::label, hs::power_label, u"Power Level:", 0, 7, 105, 70, 10},
    {control_kind::edit, hs::power, u"", edit_style, 80, 103, 80, 13},
    {control_kind::check_box, hs::carrier, u"Enable Carrier", check_style, 80, 121, 100, 12},
};
constexpr krx::ui::dialog_template modulator_dialog{u"", child_style, 0, 0, 240, 200, modulator_controls};

constexpr control_template demodulator_controls[] = {
    {control_kind::check_box, hs::enable, u"Enable Home State", check_style, 7, 7, 100, 12},
    {control_kind::label, -1, u"Frequency:", 0, 7, 25, 70, 10},
    {control_kind::edit, hs::frequency, u"", edit_style, 80, 23, 80, 13},
    {control_kind::icon, hs::icon, u"", SS_ICON, 164, 24, 10, 10},
    {control_kind::label, -1, u"Data Rate:", 0, 7, 41, 70, 10},
    {control_kind::edit, hs::rate, u"", edit_style, 80, 39, 80, 13},
    {control_kind::label, -1, u"Modulation Type:", 0, 7, 57, 70, 10},
    {control_kind::combo_box, hs::modulation, u"", list_style, 80, 55, 80, 80},
    {control_kind::label, -1, u"Coding Type:", 0, 7, 73, 70, 10},
    {control_kind::combo_box, hs::fec, u"", list_style, 80, 71, 80, 80},
    {control_kind::label, -1, u"Coding Rate:", 0, 7, 89, 70, 10},
    {control_kind::combo_box, hs::code_rate, u"", list_style, 80, 87, 80, 80},
};
constexpr krx::ui::dialog_template demodulator_dialog{u"", child_style, 0, 0, 240, 200, demodulator_controls};

// A Modulator or Demodulator page over its record.
class unit_page final : public ui::dialog_page {
public:
    unit_page(ui::page_site& site, bool transmit, std::size_t unit)
        : dialog_page(site, transmit ? modulator_dialog : demodulator_dialog, {{hs::icon, hs::frequency}}),
          m_transmit(transmit), m_at(qx71::at::home_state + (transmit ? 0 : 80) +
                                     hs::record_size * std::min<std::size_t>(unit, 3)) {}

private:
    bool full_lists() const {
        if (m_transmit)
            return true;
        const unsigned model = working().u16(qx71::at::model);
        return model == 52 || model == 53;
    }

    void fill_list(int id, std::span<const char* const> names, std::uint16_t stored,
                   std::span<const std::uint16_t> codes) {
        clear_items(id);
        for (std::size_t i = 0; i < names.size(); ++i)
            add_item(id, names[i], static_cast<LPARAM>(i));
        select(id, item_of(codes, stored));
    }

    void load() override {
        const image& img = working();
        set_check(hs::enable, img.u32(m_at) != 0);
        set_text(hs::frequency, unit_text(img.u32(m_at), decimal(100), frequency_units));
        set_text(hs::rate, format_bit_rate(img.u32(m_at + 4)));
        if (full_lists()) {
            fill_list(hs::modulation, modulation_names, img.u16(m_at + 10), modulation_codes);
            fill_list(hs::fec, fec_names, img.u16(m_at + 12), fec_codes);
            fill_list(hs::code_rate, code_rate_names, img.u16(m_at + 8), code_rate_codes);
        } else {
            fill_list(hs::modulation, short_modulation_names, img.u16(m_at + 16), short_modulation_codes);
            fill_list(hs::fec, short_fec_names, img.u16(m_at + 18), short_fec_codes);
            fill_list(hs::code_rate, short_code_rate_names, img.u16(m_at + 14), short_code_rate_codes);
        }
        if (m_transmit) {
            set_check(hs::carrier, img.flag(m_at + 14, 0));
            set_text(hs::power, tenths_text(img.s32(m_at + 16), " dBm"));
        }
        enable_rule();
    }

    void enable_rule() {
        const bool on = checked(hs::enable);
        for (int id : {hs::modulation, hs::fec, hs::code_rate, hs::frequency, hs::rate})
            enable(id, on);
        if (m_transmit)
            for (int id : {hs::carrier, hs::power})
                enable(id, on);
        show_markers();
    }

    bool command(int id, WORD) override {
        if (id != hs::enable)
            return false;
        enable_rule();
        return true;
    }

    // The item data of a list's selection; "UNDEFINED" at the list without one.
    std::size_t chosen(int id) {
        set_field(id);
        const int at = selection(id);
        if (at < 0)
            throw generic_error("UNDEFINED");
        return static_cast<std::size_t>(item_data(id, at));
    }

    // A list's choice by its item data: the full-list code, and on the receive side also the short-list
    // code of the same item data where the short list maps it (the writer picks the set by the model).
    void store_codes(int id, std::size_t full_at, std::size_t short_at, std::span<const std::uint16_t> full,
                     std::span<const std::uint16_t> shorter) {
        image& img = working();
        const std::size_t item = chosen(id);
        if (item < full.size())
            img.set_u16(m_at + full_at, full[item]);
        if (!m_transmit && item < shorter.size())
            img.set_u16(m_at + short_at, shorter[item]);
    }

    void read_back() override {
        image& img = working();
        if (m_transmit) {
            img.set_flag(m_at + 14, 0, read_check(hs::carrier));
            const std::int32_t power = read_tenths(*this, hs::power, " dBm");
            check_key(qx71::TWHS_TX_POWER_LEVEL, power);
            img.set_s32(m_at + 16, power);
        }
        store_codes(hs::modulation, 10, 16, modulation_codes, short_modulation_codes);
        store_codes(hs::fec, 12, 18, fec_codes, short_fec_codes);
        store_codes(hs::code_rate, 8, 14, code_rate_codes, short_code_rate_codes);
        if (!read_check(hs::enable)) {
            img.set_u32(m_at, 0);
            return;
        }
        const std::uint32_t frequency = read_scaled(*this, hs::frequency, frequency_units, decimal(100));
        check_key(m_transmit ? qx71::TWHS_TX_FREQ : qx71::TWHS_RX_FREQ, frequency);
        img.set_u32(m_at, frequency);
        const std::uint32_t rate = read_scaled(*this, hs::rate, bit_rate_units, decimal(1));
        check_key(m_transmit ? qx71::TWHS_TX_DATA_RATE : qx71::TWHS_RX_DATA_RATE, rate);
        img.set_u32(m_at + 4, rate);
        if (frequency == 0) {
            set_field(hs::frequency);
            throw generic_error("Cannot enable home state with zero frequency");
        }
        if (rate == 0)
            throw generic_error("Cannot enable home state with zero data rate");
    }

    // The frequency takes part in the L-band warning; its icon follows the apply.
    bool takes_part_in_warnings() const override { return true; }
    void warnings_refreshed() override { show_markers(); }

    bool m_transmit;
    std::size_t m_at;
};

} // namespace

const coding_lists& full_coding_lists() {
    static const coding_lists lists{
        {modulation_names, modulation_codes}, {fec_names, fec_codes}, {code_rate_names, code_rate_codes}};
    return lists;
}
const coding_lists& short_coding_lists() {
    static const coding_lists lists{{short_modulation_names, short_modulation_codes},
                                    {short_fec_names, short_fec_codes},
                                    {short_code_rate_names, short_code_rate_codes}};
    return lists;
}

std::unique_ptr<ui::dialog_page> make_home_state_page(ui::page_site& site) {
    return std::make_unique<home_state_page>(site);
}
std::unique_ptr<ui::dialog_page> make_modulator_page(ui::page_site& site, std::size_t unit) {
    return std::make_unique<unit_page>(site, true, unit);
}
std::unique_ptr<ui::dialog_page> make_demodulator_page(ui::page_site& site, std::size_t unit) {
    return std::make_unique<unit_page>(site, false, unit);
}

} // namespace tuneboard::qx71_editor
