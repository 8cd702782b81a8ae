#include <tuneboard/rt3180a_editor/list_pages.h>
#include <tuneboard/rt3180a_editor/run.h>
#include <tuneboard/rt3180a_editor/setting_pages.h>
#include <tuneboard/rt3180a_editor/tree_window.h>
#include <tuneboard/ui/editor_dialog.h>

namespace tuneboard::rt3180a_editor {

tree_window::tree_window(rt3180a::configuration& config)
    : m_config(&config), m_visibility(config.values.config) {}

std::unique_ptr<ui::page> tree_window::make_page(page p) {
    if (std::unique_ptr<ui::page> made = make_setting_page(p, *this, m_check))
        return made;
    if (std::unique_ptr<ui::page> list = make_list_page(p, *this))
        return list;
    return ui::make_blank_page();
}

void tree_window::build_tree() {
    m_visibility = rt3180a_editor::page_tree(m_config->values.config);
    for (std::size_t i = 0; i < page_count; ++i) {
        const page p = static_cast<page>(i);
        const page up = parent_of(p);
        const std::size_t parent = up == p ? ui::page_tree::root : m_nodes[static_cast<std::size_t>(up)];
        m_nodes[i] = add_page(label_of(p), make_page(p), m_visibility.enabled(p), parent, title_of(p));
    }
}

void tree_window::show_enabled() {
    for (std::size_t i = 0; i < page_count; ++i)
        tree().set_visible(m_nodes[i], m_visibility.enabled(static_cast<page>(i)));
}

void tree_window::working_mode_changed(int mode) {
    if (mode < 0 || mode > 255)
        return;
    m_visibility.working_mode_changed(static_cast<std::uint8_t>(mode));
    show_enabled();
}

void tree_window::tidal_type_changed(int method) {
    if (method < 0 || method > 255)
        return;
    m_visibility.allocation_method_changed(static_cast<std::uint8_t>(method));
    show_enabled();
}

void tree_window::refresh_warnings() {
    m_check.validate(m_config->values.config, m_visibility);
    for (std::size_t i = 0; i < page_count; ++i)
        tree().set_warning(m_nodes[i], m_visibility.error(static_cast<page>(i)));
}

bool edit(HWND owner, const std::string& caption, rt3180a::configuration& config) {
    tree_window window(config);
    return ui::run_editor_dialog(owner, caption, window, ui::editor_frame::etched_lines);
}

} // namespace tuneboard::rt3180a_editor
