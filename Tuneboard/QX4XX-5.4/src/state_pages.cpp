// The 5.4 build's Home, DPC and Switching pages and the hitless dialog the Switching page opens. Every
// check refuses at apply (no warning icons); values read before a refusal stay stored.
#include "state_pages.h"

#include <tuneboard/qx71_editor/page_text.h>
#include <tuneboard/qx71_editor/pages.h>

#include <tuneboard/qx54.h>
#include <tuneboard/qx54_editor/qos.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <span>

namespace tuneboard::qx54_editor {
// Its own namespace: the build joins this file with the other pages' files.
namespace state_pages {
namespace {

using krx::ui::control_kind;
using krx::ui::control_template;
using qx71_editor::read_scaled;
using qx71_editor::read_tenths;
using qx71_editor::read_with_suffix;
using qx71_editor::tenths_text;
using qx71_editor::unit_text;

constexpr DWORD child_style = WS_CHILD;
constexpr DWORD modal_style = DS_MODALFRAME | WS_POPUP | WS_CAPTION | WS_SYSMENU;
constexpr DWORD check_style = BS_AUTOCHECKBOX | WS_TABSTOP;
constexpr DWORD edit_style = ES_AUTOHSCROLL | WS_TABSTOP;
constexpr DWORD list_style = CBS_DROPDOWNLIST | WS_TABSTOP;

// The range check of a key as this build's reader has it.
void check_key(qx71::key k, std::int64_t value) {
    if (const range* limits = qx54::definition().specs[k].limits)
        check_range(*limits, value);
}

std::size_t offset_of(qx71::key k) {
    return qx54::definition().specs[k].offset;
}

bool tarnwick_mode(const image& img) {
    return qx54::tarnwick_addressing(img);
}
bool expansion(const image& img) {
    return img.flag(offset_of(qx71::TARNWICK_EXPANSION), 0);
}
unsigned model_code(const image& img) {
    return img.u16(qx54::at::model);
}
unsigned demodulator_count(const image& img) {
    return img.u16(qx54::at::model + 4);
}

// ---- Home ----

namespace hs {
constexpr std::size_t transmit_size = 20;

constexpr int units = 1343;
constexpr int tidal_state = 1302;
constexpr int enable = 1450;
constexpr int power = 1377;
constexpr int power_label = 1388;
constexpr int frequency = 1371;
constexpr int rate = 1259;
constexpr int modulation = 1447;
constexpr int fec = 1448;
constexpr int code_rate = 1449;
constexpr int carrier = 1451;
} // namespace hs

using qx71_editor::code_list;
using qx71_editor::coding_lists;

// A combo of the coding lists: its list and the offset of its code in a record.
struct coding {
    int id;
    std::size_t at;
    code_list coding_lists::*list;
};
constexpr coding codings[] = {
    {hs::modulation, 10, &coding_lists::modulation},
    {hs::fec, 12, &coding_lists::fec},
    {hs::code_rate, 8, &coding_lists::code_rate},
};

// The item of a stored code; the first item for a code the list lacks.
int item_of(std::span<const std::uint16_t> codes, std::uint16_t code) {
    const auto found = std::find(codes.begin(), codes.end(), code);
    return found == codes.end() ? 0 : static_cast<int>(found - codes.begin());
}

// The platform has no tab control: the unit tabs are the items of a drop-down list above the fields.
constexpr control_template home_controls[] = {
    {control_kind::combo_box, hs::units, u"", list_style, 7, 5, 80, 120},
    {control_kind::check_box, hs::tidal_state, u"Enable TIDAL", check_style, 124, 6, 100, 12},
    {control_kind::check_box, hs::enable, u"Enable Home State", check_style, 7, 26, 100, 12},
    {control_kind::label, -1, u"Frequency:", 0, 7, 44, 70, 10},
    {control_kind::edit, hs::frequency, u"", edit_style, 80, 42, 80, 13},
    {control_kind::label, -1, u"Data Rate:", 0, 7, 60, 70, 10},
    {control_kind::edit, hs::rate, u"", edit_style, 80, 58, 80, 13},
    {control_kind::label, -1, u"Modulation Type:", 0, 7, 76, 70, 10},
    {control_kind::combo_box, hs::modulation, u"", list_style, 80, 74, 80, 80},
    {control_kind::label, -1, u"Coding Type:", 0, 7, 92, 70, 10},
    {control_kind::combo_box, hs::fec, u"", list_style, 80, 90, 80, 80},
    {control_kind::label, -1, u"Coding Rate:", 0, 7, 108, 70, 10},
    {control_kind::combo_box, hs::code_rate, u"", list_style, 80, 106, 80, 80},
    {control_kind::label, hs::power_label, u"Power Level:", 0, 7, 124, 70, 10},
    {control_kind::edit, hs::power, u"", edit_style, 80, 122, 80, 13},
    {control_kind::check_box, hs::carrier, u"Enable Carrier", check_style, 80, 140, 100, 12},
};
constexpr krx::ui::dialog_template home_dialog{u"", child_style, 0, 0, 236, 200, home_controls};

// A tab of the Home page: its record.
struct unit_tab {
    bool transmit;
    std::size_t at;
};

class home_page final : public ui::dialog_page {
public:
    explicit home_page(ui::page_site& site)
        : dialog_page(site, home_dialog), m_tarnwick(tarnwick_mode(site.working_image())) {}

private:
    // The tabs of the model's units; the block holds eight of each, so a count above eight gives no tab
    // beyond the eighth.
    void initialise() override {
        const image& img = working();
        const unsigned modulators = img.u16(qx54::at::model + 2);
        const unsigned demodulators = demodulator_count(img);
        clear_items(hs::units);
        const auto add = [this](bool transmit, unsigned count) {
            const std::size_t shown = std::min<std::size_t>(count, qx54::home_state_records);
            for (std::size_t i = 0; i < shown; ++i) {
                char label[16];
                if (count > 1)
                    std::snprintf(label, sizeof label, transmit ? "Tx #%d" : "Rx #%d",
                                  static_cast<int>(i + 1));
                else
                    std::snprintf(label, sizeof label, "%s", transmit ? "Transmit" : "Receive");
                m_tabs.push_back({transmit, transmit
                                                ? qx54::at::home_state + hs::transmit_size * i
                                                : qx54::at::receive_records + qx54::receive_record_size * i});
                add_item(hs::units, label, static_cast<LPARAM>(m_tabs.size() - 1));
            }
        };
        add(true, modulators);
        add(false, demodulators);
        select(hs::units, static_cast<int>(m_current));
    }

    bool full_lists() const {
        const unsigned model = model_code(working());
        return model == 52 || model == 53;
    }

    void load() override {
        const image& img = working();
        set_check(hs::tidal_state, img.flag(qx54::at::tidal_state, 0));
        if (m_tabs.empty()) {
            for (int id : {hs::enable, hs::frequency, hs::rate, hs::modulation, hs::fec, hs::code_rate,
                           hs::power, hs::carrier})
                enable(id, false);
            enable(hs::tidal_state, m_tarnwick);
            return;
        }
        const unit_tab& t = m_tabs[m_current];
        for (int id : {hs::power_label, hs::power, hs::carrier})
            show(id, t.transmit);
        const std::uint32_t frequency = img.u32(t.at);
        set_check(hs::enable, frequency != 0);
        set_text(hs::frequency, unit_text(frequency, decimal(100), frequency_units));
        set_text(hs::rate, format_bit_rate(img.u32(t.at + 4)));
        const coding_lists& lists =
            full_lists() ? qx71_editor::full_coding_lists() : qx71_editor::short_coding_lists();
        for (const coding& c : codings) {
            const code_list& list = lists.*c.list;
            clear_items(c.id);
            for (std::size_t i = 0; i < list.names.size(); ++i)
                add_item(c.id, list.names[i], static_cast<LPARAM>(i));
            select(c.id, item_of(list.codes, img.u16(t.at + c.at)));
        }
        if (t.transmit) {
            set_check(hs::carrier, img.flag(t.at + 14, 0));
            set_text(hs::power, tenths_text(img.s32(t.at + 16), " dBm"));
        }
        enable(hs::enable, m_tarnwick);
        enable(hs::tidal_state, m_tarnwick);
        enable_rule();
    }

    void enable_rule() {
        const bool on = checked(hs::enable);
        for (int id :
             {hs::modulation, hs::fec, hs::code_rate, hs::carrier, hs::power, hs::frequency, hs::rate})
            enable(id, on);
    }

    std::uint16_t chosen_code(const code_list& list, int id) {
        set_field(id);
        const int at = selection(id);
        if (at < 0)
            throw generic_error("UNDEFINED");
        const auto item = static_cast<std::size_t>(item_data(id, at));
        if (item >= list.codes.size())
            throw generic_error("UNDEFINED");
        return list.codes[item];
    }

    void refuse_at(int id, const char* text) {
        set_field(id);
        throw generic_error(text);
    }

    void read_back() override {
        image& img = working();
        img.set_flag(qx54::at::tidal_state, 0, read_check(hs::tidal_state));
        if (m_tabs.empty())
            return;
        const unit_tab& t = m_tabs[m_current];
        const coding_lists& lists =
            full_lists() ? qx71_editor::full_coding_lists() : qx71_editor::short_coding_lists();
        for (const coding& c : codings)
            img.set_u16(t.at + c.at, chosen_code(lists.*c.list, c.id));
        if (!read_check(hs::enable)) {
            img.set_u32(t.at, 0);
        } else {
            const std::uint32_t frequency = read_scaled(*this, hs::frequency, frequency_units, decimal(100));
            check_key(t.transmit ? qx71::TWHS_TX_FREQ : qx71::TWHS_RX_FREQ, frequency);
            img.set_u32(t.at, frequency);
            const std::uint32_t rate = read_scaled(*this, hs::rate, bit_rate_units, decimal(1));
            check_key(t.transmit ? qx71::TWHS_TX_DATA_RATE : qx71::TWHS_RX_DATA_RATE, rate);
            img.set_u32(t.at + 4, rate);
            if (frequency == 0)
                refuse_at(hs::frequency, "Cannot enable home state with zero frequency");
            if (rate == 0)
                refuse_at(hs::rate, "Cannot enable home state with zero data rate");
            const unsigned model = model_code(img);
            if ((model == 52 || model == 55 || model == 56) && frequency < 9500000)
                refuse_at(hs::frequency, "L-band frequency should be at least 950 MHz");
        }
        if (t.transmit) {
            img.set_flag(t.at + 14, 0, read_check(hs::carrier));
            const std::int32_t power = read_tenths(*this, hs::power, " dBm");
            check_key(qx71::TWHS_TX_POWER_LEVEL, power);
            img.set_s32(t.at + 16, power);
        }
    }

    // A tab change applies the tab left first; a refusal keeps it.
    void change_tab() {
        const int chosen = selection(hs::units);
        if (chosen < 0 || static_cast<std::size_t>(chosen) == m_current)
            return;
        if (!apply()) {
            select(hs::units, static_cast<int>(m_current));
            return;
        }
        m_current = static_cast<std::size_t>(chosen);
        fill();
    }

    bool command(int id, WORD code) override {
        if (id == hs::enable && code == BN_CLICKED) {
            enable_rule();
            return true;
        }
        if (id == hs::units && code == CBN_SELCHANGE) {
            change_tab();
            return true;
        }
        return false;
    }

    const bool m_tarnwick;
    std::vector<unit_tab> m_tabs;
    std::size_t m_current = 0;
};

// ---- DPC ----

namespace dp {
constexpr std::size_t max_power_at = qx54::at::dpc;
constexpr std::size_t min_power_at = qx54::at::dpc + 4;
constexpr std::size_t target_at = qx54::at::dpc + 8;
constexpr std::size_t range_at = qx54::at::dpc + 12;
constexpr std::size_t speedup_at = qx54::at::dpc + 16;
constexpr std::size_t addresses_at = qx54::at::dpc + 20;
constexpr std::size_t enable_at = 233;

constexpr int enable = 1153;
constexpr int min_power = 1154;
constexpr int max_power = 1157;
constexpr int target = 1146;
constexpr int speedup = 1160;
constexpr int target_range = 1161;
constexpr int addresses[] = {1332, 1334, 1335, 1336};
constexpr ui::image_field address_rows[] = {
    {addresses[0], addresses_at, &ui::image_fields::address},
    {addresses[1], addresses_at + 4, &ui::image_fields::address},
    {addresses[2], addresses_at + 8, &ui::image_fields::address},
    {addresses[3], addresses_at + 12, &ui::image_fields::address},
};
} // namespace dp

constexpr control_template dpc_controls[] = {
    {control_kind::check_box, dp::enable, u"Enable Dynamic Power Control", check_style, 7, 7, 150, 12},
    {control_kind::label, -1, u"Minimum Power:", 0, 7, 27, 126, 10},
    {control_kind::edit, dp::min_power, u"", edit_style, 140, 25, 70, 13},
    {control_kind::label, -1, u"Maximum Power:", 0, 7, 43, 126, 10},
    {control_kind::edit, dp::max_power, u"", edit_style, 140, 41, 70, 13},
    {control_kind::label, -1, u"Target Eb/N0:", 0, 7, 59, 126, 10},
    {control_kind::edit, dp::target, u"", edit_style, 140, 57, 70, 13},
    {control_kind::label, -1, u"Speed Up Eb/N0 Range:", 0, 7, 75, 126, 10},
    {control_kind::edit, dp::speedup, u"", edit_style, 140, 73, 70, 13},
    {control_kind::label, -1, u"Target Range For No Power Adjust:", 0, 7, 91, 126, 10},
    {control_kind::edit, dp::target_range, u"", edit_style, 140, 89, 70, 13},
    {control_kind::label, -1, u"Target IP Addresses:", 0, 7, 107, 126, 10},
    {control_kind::ip_address, dp::addresses[0], u"", WS_TABSTOP, 140, 105, 80, 13},
    {control_kind::ip_address, dp::addresses[1], u"", WS_TABSTOP, 140, 121, 80, 13},
    {control_kind::ip_address, dp::addresses[2], u"", WS_TABSTOP, 140, 137, 80, 13},
    {control_kind::ip_address, dp::addresses[3], u"", WS_TABSTOP, 140, 153, 80, 13},
};
constexpr krx::ui::dialog_template dpc_dialog{u"", child_style, 0, 0, 236, 200, dpc_controls};

class dpc_page final : public ui::dialog_page {
public:
    explicit dpc_page(ui::page_site& site) : dialog_page(site, dpc_dialog) {}

private:
    void load() override {
        const image& img = working();
        set_check(dp::enable, img.flag(dp::enable_at, 0));
        set_text(dp::min_power, tenths_text(img.s32(dp::min_power_at), " dBm"));
        set_text(dp::max_power, tenths_text(img.s32(dp::max_power_at), " dBm"));
        set_text(dp::target, tenths_text(img.u32(dp::target_at), " dB"));
        set_text(dp::speedup, tenths_text(img.u32(dp::speedup_at), " dB"));
        set_text(dp::target_range, tenths_text(img.u32(dp::range_at), " dB"));
        load_fields(dp::address_rows);

        enable(dp::enable, tarnwick_mode(img));
        const bool not_expansion = !expansion(img);
        for (int id : {dp::max_power, dp::min_power, dp::target, dp::target_range})
            enable(id, not_expansion);
        const unsigned demodulators = demodulator_count(img);
        const bool tidal_hub = img.flag(offset_of(qx71::TIDAL_ENABLE), 0) && not_expansion &&
                               img.u8(offset_of(qx71::TARNWICK_ROLE)) == 0;
        enable(dp::addresses[0], demodulators >= 1);
        for (std::size_t i = 1; i < 4; ++i)
            enable(dp::addresses[i], demodulators > i && !tidal_hub);
        enable(dp::speedup, true);
    }

    std::int32_t read_checked(int id, std::string_view suffix, qx71::key k) {
        const std::int32_t value = read_tenths(*this, id, suffix);
        check_key(k, value);
        return value;
    }

    // No rule relates the minimum and the maximum power.
    void read_back() override {
        image& img = working();
        img.set_flag(dp::enable_at, 0, read_check(dp::enable));
        img.set_s32(dp::target_at, read_checked(dp::target, " dB", qx71::TW_DPC_TARGET_EBN0_ID));
        img.set_s32(dp::speedup_at, read_checked(dp::speedup, " dB", qx71::TW_DPC_SPEEDUP_EBN0_ID));
        img.set_s32(dp::min_power_at, read_checked(dp::min_power, " dBm", qx71::TW_DPC_MIN_POWER_ID));
        img.set_s32(dp::max_power_at, read_checked(dp::max_power, " dBm", qx71::TW_DPC_MAX_POWER_ID));
        img.set_s32(dp::range_at, read_checked(dp::target_range, " dB", qx71::TW_DPC_TARGET_RANGE_ID));
        read_fields(dp::address_rows);
    }
};

// ---- Hitless switching ----

namespace hl {
constexpr std::size_t at = qx54::at::hitless;
constexpr int mod_delay = 1519;
constexpr int demod_delay = 1520;
constexpr int lock_boxes = 1535;
constexpr int lock_edits = 1539;
constexpr int defaults = 1543;
} // namespace hl

constexpr control_template hitless_controls[] = {
    {control_kind::label, -1, u"Modulator Delay:", 0, 7, 9, 90, 10},
    {control_kind::edit, hl::mod_delay, u"", edit_style, 100, 7, 70, 13},
    {control_kind::label, -1, u"Demodulator Delay:", 0, 7, 25, 90, 10},
    {control_kind::edit, hl::demod_delay, u"", edit_style, 100, 23, 70, 13},
    {control_kind::check_box, hl::lock_boxes, u"64 kbps Lock Time:", check_style, 7, 43, 90, 12},
    {control_kind::edit, hl::lock_edits, u"", edit_style, 100, 42, 70, 13},
    {control_kind::check_box, hl::lock_boxes + 1, u"128 kbps Lock Time:", check_style, 7, 59, 90, 12},
    {control_kind::edit, hl::lock_edits + 1, u"", edit_style, 100, 58, 70, 13},
    {control_kind::check_box, hl::lock_boxes + 2, u"256 kbps Lock Time:", check_style, 7, 75, 90, 12},
    {control_kind::edit, hl::lock_edits + 2, u"", edit_style, 100, 74, 70, 13},
    {control_kind::check_box, hl::lock_boxes + 3, u"512 kbps Lock Time:", check_style, 7, 91, 90, 12},
    {control_kind::edit, hl::lock_edits + 3, u"", edit_style, 100, 90, 70, 13},
    {control_kind::button, hl::defaults, u"Defaults", BS_PUSHBUTTON | WS_TABSTOP, 100, 110, 50, 14},
    {control_kind::button, IDOK, u"OK", BS_DEFPUSHBUTTON | WS_TABSTOP, 66, 134, 50, 14},
    {control_kind::button, IDCANCEL, u"Cancel", WS_TABSTOP, 122, 134, 50, 14},
};
constexpr krx::ui::dialog_template hitless_template{
    u"Configure Hitless Switching", modal_style, 0, 0, 180, 156, hitless_controls};

// Edits the record in the image itself: what a refused OK stored before its refusal stays, also after
// Cancel.
class hitless_dialog final : public ui::entry_dialog {
public:
    explicit hitless_dialog(image& img) : entry_dialog(hitless_template), m_image(&img) {}

private:
    void load() override { qx71_editor::fill_hitless(*this, *m_image, hl::at); }
    bool command(int id, WORD code) override { return qx71_editor::hitless_command(*this, id, code); }
    void read_back() override { qx71_editor::read_hitless(*this, *m_image, hl::at); }

    image* m_image;
};

// ---- Switching ----

namespace sw {
constexpr std::size_t detection_at = qx54::at::switching;
constexpr std::size_t excess_at = detection_at + 1;
constexpr std::size_t stepdown_at = detection_at + 2;
constexpr std::size_t stepup_at = detection_at + 3;
constexpr std::size_t delay_at = detection_at + 4;
constexpr unsigned voice_bit = 0, video_bit = 1, load_bit = 2, tos_bit = 3, qos_bit = 4;

constexpr int automatic = 1304;
constexpr int video = 1288;
constexpr int voice = 1287;
constexpr int qos = 1500;
constexpr int cts = 1491;
constexpr int tos = 1461;
constexpr int tos_dialog = 1462;
constexpr int load = 1224;
constexpr int stepup = 1225;
constexpr int stepup_label = 1364;
constexpr int stepdown = 1229;
constexpr int delay = 1226;
constexpr int delay_label = 1228;
constexpr int excess = 1227;
constexpr int excess_label = 1365;
constexpr int hitless = 1534;

// The boxes of the detection byte's bits.
constexpr int detection[] = {voice, video, qos, tos, load};
// The check boxes: automatic switching, the detection byte's bits, CTS.
constexpr ui::image_field switches[] = {
    {automatic, 232, &ui::image_fields::flag, 0},
    {voice, detection_at, &ui::image_fields::flag, voice_bit},
    {video, detection_at, &ui::image_fields::flag, video_bit},
    {qos, detection_at, &ui::image_fields::flag, qos_bit},
    {tos, detection_at, &ui::image_fields::flag, tos_bit},
    {load, detection_at, &ui::image_fields::flag, load_bit},
    {cts, qx54::at::cts, &ui::image_fields::flag, 0},
};
} // namespace sw

constexpr control_template switching_controls[] = {
    {control_kind::check_box, sw::automatic, u"Enable Automatic Switching", check_style, 7, 5, 150, 12},
    {control_kind::group_box, -1, u"Application Switch Detection", 0, 7, 20, 222, 52},
    {control_kind::check_box, sw::video, u"Video", check_style, 14, 32, 60, 12},
    {control_kind::check_box, sw::voice, u"Voice", check_style, 80, 32, 60, 12},
    {control_kind::check_box, sw::qos, u"Quality of Service", check_style, 14, 46, 90, 12},
    {control_kind::check_box, sw::tos, u"", check_style, 110, 46, 12, 12},
    {control_kind::button, sw::tos_dialog, u"Type of Service", BS_PUSHBUTTON | WS_TABSTOP, 124, 45, 70, 14},
    {control_kind::check_box, sw::cts, u"Channel Table Signalling", check_style, 14, 59, 120, 12},
    {control_kind::group_box, -1, u"Load Switching", 0, 7, 76, 222, 94},
    {control_kind::check_box, sw::load, u"Enable Load Switching", check_style, 14, 88, 120, 12},
    {control_kind::label, sw::stepup_label, u"", 0, 14, 106, 110, 10},
    {control_kind::edit, sw::stepup, u"", edit_style, 130, 104, 60, 13},
    {control_kind::label, -1, u"SCPC Step Down Threshold:", 0, 14, 122, 110, 10},
    {control_kind::edit, sw::stepdown, u"", edit_style, 130, 120, 60, 13},
    {control_kind::label, sw::delay_label, u"", 0, 14, 138, 110, 10},
    {control_kind::edit, sw::delay, u"", edit_style, 130, 136, 60, 13},
    {control_kind::label, sw::excess_label, u"", 0, 14, 154, 110, 10},
    {control_kind::edit, sw::excess, u"", edit_style, 130, 152, 60, 13},
    {control_kind::button, sw::hitless, u"Configure Hitless Switching", BS_PUSHBUTTON | WS_TABSTOP, 7, 176,
     120, 14},
};
constexpr krx::ui::dialog_template switching_dialog{u"", child_style, 0, 0, 236, 200, switching_controls};

std::string percent_text(unsigned value) {
    return std::to_string(value) + "%";
}
std::string seconds_text(unsigned value) {
    return std::to_string(value) + " seconds";
}

class switching_page final : public ui::dialog_page {
public:
    explicit switching_page(ui::page_site& site) : dialog_page(site, switching_dialog) {}

private:
    void load() override {
        const image& img = working();
        load_fields(sw::switches);
        set_text(sw::stepup, percent_text(img.u8(sw::stepup_at)));
        set_text(sw::stepdown, percent_text(img.u8(sw::stepdown_at)));
        set_text(sw::delay, seconds_text(img.u16(sw::delay_at)));
        set_text(sw::excess, percent_text(img.u8(sw::excess_at)));

        m_tarnwick = tarnwick_mode(img);
        m_not_expansion = !expansion(img);
        const bool remote = img.u8(offset_of(qx71::TARNWICK_ROLE)) == 1;
        set_text(sw::stepup_label, remote ? "SCPC Step Up Threshold:" : "TIDAL Slot Capacity:");
        set_text(sw::delay_label, remote ? "SCPC Step Delay:" : "TIDAL Switch Delay:");
        set_text(sw::excess_label, remote ? "SCPC Step Up Excess:" : "Percent Allocation:");

        const bool mn = m_tarnwick && m_not_expansion;
        enable(sw::automatic, m_tarnwick);
        for (int id : {sw::voice, sw::video, sw::qos, sw::tos, sw::stepdown})
            enable(id, mn && remote);
        for (int id : {sw::tos_dialog, sw::cts, sw::load, sw::stepup, sw::delay, sw::excess})
            enable(id, mn);
        enable(sw::hitless, true);
    }

    std::uint32_t percent(int id, qx71::key k) {
        const std::uint32_t value = read_with_suffix(*this, id, "%", 0xFF);
        check_key(k, value);
        return value;
    }

    void read_back() override {
        image& img = working();
        read_fields(sw::switches);
        if (!m_tarnwick || !m_not_expansion)
            return;
        img.set_u8(sw::stepup_at, static_cast<std::uint8_t>(percent(sw::stepup, qx71::LS_STEPUP_THRESHOLD)));
        const std::uint32_t delay = read_with_suffix(*this, sw::delay, " seconds", 0xFFFF);
        check_key(qx71::LS_SWITCH_DELAY, delay);
        img.set_u16(sw::delay_at, static_cast<std::uint16_t>(delay));
        img.set_u8(sw::excess_at, static_cast<std::uint8_t>(percent(sw::excess, qx71::LS_EXCESS_CAPACITY)));
        if (img.u8(offset_of(qx71::TARNWICK_ROLE)) == 1)
            img.set_u8(sw::stepdown_at,
                       static_cast<std::uint8_t>(percent(sw::stepdown, qx71::LS_STEPDOWN_THRESHOLD)));
        if (img.flag(sw::detection_at, sw::load_bit) && delay == 0) {
            set_field(sw::delay);
            throw generic_error("Delay must be at least 1 sec.");
        }
    }

    // "Channel Table Signalling" and the detection boxes exclude each other.
    bool command(int id, WORD code) override {
        if (code != BN_CLICKED)
            return false;
        if (id == sw::cts) {
            for (int box : sw::detection)
                set_check(box, false);
            return true;
        }
        for (int box : sw::detection)
            if (id == box) {
                set_check(sw::cts, false);
                return true;
            }
        if (id == sw::hitless) {
            hitless_dialog dialog(working());
            dialog.run(handle());
            return true;
        }
        if (id == sw::tos_dialog) {
            qx54_editor::edit_type_of_service(handle(), site());
            return true;
        }
        return false;
    }

    bool m_tarnwick = false;
    bool m_not_expansion = false;
};

} // namespace
} // namespace state_pages

std::unique_ptr<ui::page> make_home_page(ui::page_site& site) {
    return std::make_unique<state_pages::home_page>(site);
}
std::unique_ptr<ui::page> make_dpc_page(ui::page_site& site) {
    return std::make_unique<state_pages::dpc_page>(site);
}
std::unique_ptr<ui::page> make_switching_page(ui::page_site& site) {
    return std::make_unique<state_pages::switching_page>(site);
}

} // namespace tuneboard::qx54_editor
