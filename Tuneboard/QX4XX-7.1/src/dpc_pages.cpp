// The dynamic power control pages: DPC (217), DPC of the expansion modes (302), Calibration (303).
#include <tuneboard/qx71_editor/page_text.h>

#include <tuneboard/qx71.h>
#include <tuneboard/qx71_editor/pages.h>

#include <iterator>

namespace tuneboard::qx71_editor {
namespace {

using krx::ui::control_kind;
using krx::ui::control_template;

namespace dp {
constexpr std::size_t block = 7968;
constexpr std::size_t max_power_at = block;
constexpr std::size_t target_at = block + 128;
constexpr std::size_t speedup_at = block + 132;
constexpr std::size_t addresses_at = block + 136;
constexpr std::size_t margin_at = block + 152;
constexpr std::size_t max_rate_at = block + 280;
constexpr std::size_t max_code_rate_at = block + 284;
constexpr std::size_t max_modulation_at = block + 286;
constexpr std::size_t max_fec_at = block + 288;
constexpr std::size_t text_width = 128;
constexpr std::size_t enable_at = 233;
constexpr std::size_t tidal_at = 230;
constexpr std::size_t role_at = 125;

constexpr int enable = 1153;
constexpr int margin = 1555;
constexpr int max_power = 1157;
constexpr int target = 1146;
constexpr int speedup = 1160;
constexpr int addresses[] = {1332, 1334, 1335, 1336};
constexpr ui::image_field address_rows[] = {
    {addresses[0], addresses_at, &ui::image_fields::address},
    {addresses[1], addresses_at + 4, &ui::image_fields::address},
    {addresses[2], addresses_at + 8, &ui::image_fields::address},
    {addresses[3], addresses_at + 12, &ui::image_fields::address},
};

constexpr int max_rate = 1564;
constexpr int max_fec = 1448;
constexpr int max_code_rate = 1449;
constexpr int max_modulation = 1447;
} // namespace dp

constexpr DWORD child_style = WS_CHILD;
constexpr DWORD edit_style = ES_AUTOHSCROLL | WS_TABSTOP;
constexpr DWORD read_only = ES_AUTOHSCROLL | ES_READONLY;

constexpr control_template dpc_controls[] = {
    {control_kind::check_box, dp::enable, u"Enable Dynamic Power Control", BS_AUTOCHECKBOX | WS_TABSTOP, 7, 7,
     150, 12},
    {control_kind::label, -1, u"Margin:", 0, 7, 25, 92, 10},
    {control_kind::edit, dp::margin, u"", read_only, 100, 23, 90, 13},
    {control_kind::label, -1, u"Maximum Power:", 0, 7, 41, 92, 10},
    {control_kind::edit, dp::max_power, u"", read_only, 100, 39, 90, 13},
    {control_kind::label, -1, u"Target Eb/N0:", 0, 7, 57, 92, 10},
    {control_kind::edit, dp::target, u"", edit_style, 100, 55, 60, 13},
    {control_kind::label, -1, u"Speed Up Eb/N0 Range:", 0, 7, 73, 92, 10},
    {control_kind::edit, dp::speedup, u"", edit_style, 100, 71, 60, 13},
    {control_kind::label, -1, u"Target IP Address:", 0, 7, 89, 92, 10},
    {control_kind::ip_address, dp::addresses[0], u"", WS_TABSTOP, 100, 87, 80, 13},
    {control_kind::ip_address, dp::addresses[1], u"", WS_TABSTOP, 100, 103, 80, 13},
    {control_kind::ip_address, dp::addresses[2], u"", WS_TABSTOP, 100, 119, 80, 13},
    {control_kind::ip_address, dp::addresses[3], u"", WS_TABSTOP, 100, 135, 80, 13},
};
constexpr krx::ui::dialog_template dpc_dialog{u"", child_style, 0, 0, 240, 200, dpc_controls};

constexpr control_template expansion_controls[] = {
    {control_kind::check_box, dp::enable, u"Enable Dynamic Power Control", BS_AUTOCHECKBOX | WS_TABSTOP, 7, 7,
     150, 12},
    {control_kind::label, -1, u"Speed Up Eb/N0 Range:", 0, 7, 25, 92, 10},
    {control_kind::edit, dp::speedup, u"", edit_style, 100, 23, 60, 13},
    {control_kind::label, -1, u"Target IP Address:", 0, 7, 41, 92, 10},
    {control_kind::ip_address, dp::addresses[0], u"", WS_TABSTOP, 100, 39, 80, 13},
    {control_kind::ip_address, dp::addresses[1], u"", WS_TABSTOP, 100, 55, 80, 13},
    {control_kind::ip_address, dp::addresses[2], u"", WS_TABSTOP, 100, 71, 80, 13},
    {control_kind::ip_address, dp::addresses[3], u"", WS_TABSTOP, 100, 87, 80, 13},
};
constexpr krx::ui::dialog_template expansion_dialog{u"", child_style, 0, 0, 240, 200, expansion_controls};

class dpc_page final : public ui::dialog_page {
public:
    dpc_page(ui::page_site& site, bool expansion)
        : dialog_page(site, expansion ? expansion_dialog : dpc_dialog), m_expansion(expansion) {}

private:
    void load() override {
        const image& img = working();
        set_check(dp::enable, img.flag(dp::enable_at, 0));
        set_text(dp::speedup, tenths_text(img.u32(dp::speedup_at), " dB"));
        if (!m_expansion) {
            set_text(dp::margin, img.text(dp::margin_at, dp::text_width));
            set_text(dp::target, tenths_text(img.u32(dp::target_at), " dB"));
            set_text(dp::max_power, img.text(dp::max_power_at, dp::text_width));
        }
        load_fields(dp::address_rows);
        const unsigned demodulators = img.u16(qx71::at::model + 4);
        const bool tidal_hub = !m_expansion && img.flag(dp::tidal_at, 0) && img.u8(dp::role_at) == 0;
        for (std::size_t i = 1; i < 4; ++i)
            show(dp::addresses[i], demodulators > i && !tidal_hub);
    }

    std::uint32_t read_eb_n0(int id, qx71::key k) {
        const std::int32_t tenths = read_tenths(*this, id, " dB");
        if (tenths < 0)
            throw generic_error("negative not allowed");
        check_key(k, tenths);
        return static_cast<std::uint32_t>(tenths);
    }

    void read_back() override {
        image& img = working();
        img.set_flag(dp::enable_at, 0, read_check(dp::enable));
        if (!m_expansion)
            img.set_u32(dp::target_at, read_eb_n0(dp::target, qx71::TW_DPC_TARGET_EBN0_ID));
        img.set_u32(dp::speedup_at, read_eb_n0(dp::speedup, qx71::TW_DPC_SPEEDUP_EBN0_ID));
        // Hidden controls too: they hold what the fill put there.
        read_fields(dp::address_rows);
    }

    bool m_expansion;
};

constexpr control_template calibration_controls[] = {
    {control_kind::label, -1, u"Maximum Data Rate:", 0, 7, 9, 80, 10},
    {control_kind::edit, dp::max_rate, u"", read_only, 90, 7, 80, 13},
    {control_kind::label, -1, u"Maximum FEC Type:", 0, 7, 25, 80, 10},
    {control_kind::edit, dp::max_fec, u"", read_only, 90, 23, 80, 13},
    {control_kind::label, -1, u"Maximum Coding Rate:", 0, 7, 41, 80, 10},
    {control_kind::edit, dp::max_code_rate, u"", read_only, 90, 39, 80, 13},
    {control_kind::label, -1, u"Maximum Modulation:", 0, 7, 57, 80, 10},
    {control_kind::edit, dp::max_modulation, u"", read_only, 90, 55, 80, 13},
};
constexpr krx::ui::dialog_template calibration_dialog{u"", child_style, 0, 0, 240, 200, calibration_controls};

const char* modulation_name(unsigned code) {
    static const char* const names[] = {"BPSK", "BPSK", "QPSK", "OQPSK", "8-PSK", "16-QAM", "8-QAM"};
    return code < std::size(names) ? names[code] : "BPSK";
}
const char* fec_name(unsigned code) {
    switch (code) {
    case 1:
        return "Viterbi";
    case 2:
        return "Vit+RS";
    case 5:
        return "TCM+RS";
    case 6:
        return "Turbo";
    default:
        return "Uncoded";
    }
}
const char* code_rate_name(unsigned code) {
    static const char* const names[] = {"5/16", "5/16", "21/44", "1/2", "2/3", "3/4", "7/8", "0.95", "1/1"};
    return code < std::size(names) ? names[code] : "5/16";
}

class calibration_page final : public ui::dialog_page {
public:
    explicit calibration_page(ui::page_site& site) : dialog_page(site, calibration_dialog) {}

private:
    void load() override {
        const image& img = working();
        set_text(dp::max_rate, format_bit_rate(img.u32(dp::max_rate_at)));
        set_text(dp::max_modulation, modulation_name(img.u16(dp::max_modulation_at)));
        set_text(dp::max_fec, fec_name(img.u16(dp::max_fec_at)));
        set_text(dp::max_code_rate, code_rate_name(img.u16(dp::max_code_rate_at)));
    }
    void read_back() override {}
};

} // namespace

std::unique_ptr<ui::dialog_page> make_dpc_page(ui::page_site& site, bool expansion) {
    return std::make_unique<dpc_page>(site, expansion);
}
std::unique_ptr<ui::dialog_page> make_dpc_calibration_page(ui::page_site& site) {
    return std::make_unique<calibration_page>(site);
}

} // namespace tuneboard::qx71_editor
