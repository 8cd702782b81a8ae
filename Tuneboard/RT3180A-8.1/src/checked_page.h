// The pieces the RT3180A pages share: control styles, and a page whose warning icons show the texts the
// configuration check left for its fields.
#pragma once

#include <tuneboard/rt3180a_editor/config_page.h>
#include <tuneboard/rt3180a_editor/page_tree.h>

#include <win/commctrl.h>

#include <array>
#include <cstddef>
#include <string_view>
#include <vector>

namespace tuneboard::rt3180a_editor::pages {

inline constexpr DWORD check_style = BS_AUTOCHECKBOX | WS_TABSTOP;
inline constexpr DWORD edit_style = ES_AUTOHSCROLL | WS_TABSTOP;
inline constexpr DWORD read_only_style = ES_AUTOHSCROLL | ES_READONLY;
inline constexpr DWORD first_radio_style = BS_AUTORADIOBUTTON | WS_TABSTOP | WS_GROUP;
inline constexpr DWORD radio_style = BS_AUTORADIOBUTTON;
inline constexpr DWORD list_style = CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP;

// The carrier labels by stored index.
inline constexpr std::array<const char*, 5> modulation_labels = {"BPSK", "QPSK", "OQPSK", "8-PSK", "16-QAM"};
inline constexpr std::array<const char*, 9> code_rate_labels = {"1/1", "1/2",   "3/4",  "7/8",  "2/3",
                                                                "5/6", "21/44", "5/16", "17/18"};

// A warning icon, the field it points at and the field's name in the configuration check.
struct checked_field {
    int icon;
    int field;
    std::string_view name;
};

class checked_page : public config_page {
public:
    checked_page(ui::page_site& site, const krx::ui::dialog_template& layout, std::size_t block,
                 rt3180a_editor::page owner, const configuration_check& check,
                 std::vector<checked_field> fields)
        : config_page(site, layout, block, markers_of(fields)), m_owner(owner), m_check(&check),
          m_fields(std::move(fields)) {}

protected:
    // The check's texts into the markers, each icon shown exactly when its text is not empty.
    void show_warnings() {
        for (std::size_t i = 0; i < m_fields.size(); ++i)
            set_warning(i, m_check->warning(m_owner, m_fields[i].name));
        show_markers();
    }
    bool takes_part_in_warnings() const override { return true; }
    void warnings_refreshed() override { show_warnings(); }

private:
    static std::vector<ui::warning_marker> markers_of(const std::vector<checked_field>& fields) {
        std::vector<ui::warning_marker> markers;
        for (const checked_field& f : fields)
            markers.push_back({f.icon, f.field});
        return markers;
    }

    rt3180a_editor::page m_owner;
    const configuration_check* m_check;
    std::vector<checked_field> m_fields;
};

} // namespace tuneboard::rt3180a_editor::pages
