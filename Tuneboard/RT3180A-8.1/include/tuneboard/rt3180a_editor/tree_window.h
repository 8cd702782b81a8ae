// The RT3180A editor window's logic: its 26 pages in the tree, shown and hidden as the working mode and
// the allocation method say, and the configuration check's marks after each examined page's apply.
#pragma once

#include <tuneboard/rt3180a.h>
#include <tuneboard/rt3180a_editor/page_tree.h>
#include <tuneboard/ui/editor_window.h>

#include <array>
#include <memory>

namespace tuneboard::rt3180a_editor {

class tree_window : public ui::editor_window {
public:
    explicit tree_window(rt3180a::configuration& config);

    rt3180a::configuration& config() noexcept { return *m_config; }
    image& working_image() override { return m_config->values.config; }

    // The node of a page.
    std::size_t node_of(page p) const { return m_nodes.at(static_cast<std::size_t>(p)); }
    const configuration_check& check() const noexcept { return m_check; }
    const rt3180a_editor::page_tree& visibility() const noexcept { return m_visibility; }

    void working_mode_changed(int mode) override;
    // The allocation method (TIDAL_TYPE) changed.
    void tidal_type_changed(int method) override;
    // The configuration check, after an examined page's apply (not when the window opens): the warning
    // texts and the marks of the examined pages.
    void refresh_warnings() override;

protected:
    void build_tree() override;
    // A page's object; a blank page where this build edits nothing yet.
    virtual std::unique_ptr<ui::page> make_page(page p);

private:
    void show_enabled();

    rt3180a::configuration* m_config;
    rt3180a_editor::page_tree m_visibility;
    configuration_check m_check;
    std::array<std::size_t, page_count> m_nodes{};
};

} // namespace tuneboard::rt3180a_editor
