// The Type of Service Parameters dialog: the 7.1 type-of-service list (this build's table, columns as
// created) drawn inside a modal dialog over its own copy of the configuration.
#include <tuneboard/qx54.h>
#include <tuneboard/qx54_editor/pages.h>
#include <tuneboard/qx54_editor/qos.h>
#include <tuneboard/qx71_editor/qos_rules.h>

#include <win/winuser.h>

namespace tuneboard::qx54_editor {
namespace {

using krx::ui::control_kind;
using krx::ui::control_template;

constexpr control_template tos_controls[] = {
    {control_kind::button, IDOK, u"OK", BS_DEFPUSHBUTTON | WS_TABSTOP, 128, 202, 50, 14},
    {control_kind::button, IDCANCEL, u"Cancel", WS_TABSTOP, 183, 202, 50, 14},
};
constexpr krx::ui::dialog_template tos_template{u"Type of Service Parameters",
                                                DS_MODALFRAME | WS_POPUP | WS_CAPTION | WS_SYSMENU,
                                                0,
                                                0,
                                                240,
                                                222,
                                                tos_controls};

class tos_parameters final : public ui::entry_dialog {
public:
    explicit tos_parameters(const configuration& config)
        : entry_dialog(tos_template), m_copy(config), m_site(m_copy),
          m_list(qx71_editor::make_tos_page(m_site, {qx54::at::tos_table, false})) {}
    const image& result() const { return m_copy.working(); }

private:
    void load() override {
        RECT area{};
        GetWindowRect(handle(), &area);
        if (HWND page = m_list->create(handle(), area))
            ShowWindow(page, SW_SHOW);
        m_list->fill();
    }
    // The list reads nothing back; OK needs no checks.
    void read_back() override {}

    configuration m_copy;
    sheet_site m_site;
    std::unique_ptr<ui::dialog_page> m_list;
};

} // namespace

bool edit_type_of_service(HWND owner, ui::page_site& site) {
    tos_parameters dialog(site.parameter_image());
    if (!dialog.run(owner))
        return false;
    site.working_image() = dialog.result();
    return true;
}

} // namespace tuneboard::qx54_editor
