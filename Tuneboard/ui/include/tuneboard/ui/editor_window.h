// The editor window's logic, apart from what draws it: the pages and their tree, page switching (a page is
// left only after its apply succeeds), the pending choice of a mouse selection, OK. A build derives from it
// to register its pages and their visibility rules and to run its warnings pass.
#pragma once

#include <tuneboard/ui/page.h>
#include <tuneboard/ui/page_tree.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tuneboard::ui {

class editor_window : public page_site {
public:
    explicit editor_window(configuration& config) : m_config(&config) {}
    ~editor_window() override;
    editor_window(const editor_window&) = delete;
    editor_window& operator=(const editor_window&) = delete;

    // The window is made: registers the pages (build_tree) into the control, then runs the warnings pass.
    void open(HWND window, tree_control& control, const RECT& area);
    // The window goes: the pages' windows go with it.
    void close();

    // Leaves the current page (its apply first) for the node's page: creates it on the first visit, fills
    // it, shows it. False, and the current page stays, when the apply refuses.
    bool switch_to(std::size_t node);
    // A selection change of the tree: by mouse it only becomes the pending node (refused for now); by
    // keyboard or program it switches at once and is refused when the switch fails.
    bool selection_changing(std::size_t node, bool by_mouse);
    // A mouse button pressed on the tree forgets the pending node; released, the pending node is switched
    // to. True when the tree should select the current node's item then.
    void button_pressed() { m_pending.reset(); }
    bool button_released();
    // OK: the current page's apply; true to end the window.
    bool ok();

    std::optional<std::size_t> current() const { return m_current; }
    const std::string& title() const;
    page_tree& tree() noexcept { return m_tree; }
    const page_tree& tree() const noexcept { return m_tree; }
    HWND window() const noexcept { return m_window; }

    // What draws the window learns of a page window made (to place it in the page area) and of a page shown
    // (to set the title).
    std::function<void(page& made, HWND window)> on_page_created;
    std::function<void()> on_page_shown;

    // The page site. Without a configuration (a build with stores of its own, which gives working_image)
    // parameter_image raises std::logic_error.
    configuration& parameter_image() override;
    void refresh_warnings() override { warnings_pass(); }
    void working_mode_changed(int) override {}
    void tidal_type_changed(int) override {}
    void qos_mode_changed(int, int) override {}

protected:
    // For a build whose stores are not a configuration.
    editor_window() = default;

    // Registers every page with add_page, in order.
    virtual void build_tree() = 0;
    virtual void warnings_pass() {}

    // Takes the page; returns its node.
    std::size_t add_page(std::string label, std::unique_ptr<page> p, bool visible, std::size_t parent,
                         std::string title = {});
    // The warning mark of a page's node.
    void set_warning(const page* p, bool warning);

private:
    struct page_state {
        std::unique_ptr<page> object;
        HWND window = nullptr;
        bool created = false;
    };

    configuration* m_config = nullptr;
    page_tree m_tree;
    std::vector<page_state> m_pages; // by node index (none for the root)
    std::optional<std::size_t> m_current;
    std::optional<std::size_t> m_pending;
    HWND m_window = nullptr;
    RECT m_area{};
};

} // namespace tuneboard::ui
