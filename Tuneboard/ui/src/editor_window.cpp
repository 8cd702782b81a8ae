#include <tuneboard/ui/editor_window.h>

#include <stdexcept>

namespace tuneboard::ui {

editor_window::~editor_window() {
    close();
}

configuration& editor_window::parameter_image() {
    if (!m_config)
        throw std::logic_error("The editor window has no configuration.");
    return *m_config;
}

void editor_window::open(HWND window, tree_control& control, const RECT& area) {
    m_window = window;
    m_area = area;
    m_current.reset();
    m_pending.reset();
    m_tree.attach(&control);
    build_tree();
    warnings_pass();
}

void editor_window::close() {
    for (page_state& p : m_pages)
        if (p.window && IsWindow(p.window))
            DestroyWindow(p.window);
    for (page_state& p : m_pages) {
        p.window = nullptr;
        p.created = false;
    }
    m_tree.attach(nullptr);
}

std::size_t editor_window::add_page(std::string label, std::unique_ptr<page> p, bool visible,
                                    std::size_t parent, std::string title) {
    page* raw = p.get();
    if (m_pages.empty())
        m_pages.resize(1);
    m_pages.push_back({std::move(p), nullptr});
    return m_tree.add(std::move(label), raw, visible, parent, std::move(title));
}

void editor_window::set_warning(const page* p, bool warning) {
    std::size_t node = m_tree.find(p);
    if (node < m_tree.size())
        m_tree.set_warning(node, warning);
}

const std::string& editor_window::title() const {
    static const std::string none;
    return m_current ? m_tree.at(*m_current).title : none;
}

bool editor_window::switch_to(std::size_t node) {
    m_pending.reset();
    if (node == page_tree::root || node >= m_tree.size())
        return false;
    if (m_current == node)
        return true;
    if (m_current) {
        page_state& old = m_pages[*m_current];
        if (!old.object->apply())
            return false;
        if (old.window)
            ShowWindow(old.window, SW_HIDE);
    }
    m_current = node;
    page_state& now = m_pages[node];
    if (!now.created) {
        now.created = true;
        now.window = now.object->create(m_window, m_area);
        if (now.window && on_page_created)
            on_page_created(*now.object, now.window);
    }
    now.object->fill();
    if (now.window)
        ShowWindow(now.window, SW_SHOW);
    if (on_page_shown)
        on_page_shown();
    return true;
}

bool editor_window::selection_changing(std::size_t node, bool by_mouse) {
    m_pending = node;
    if (by_mouse)
        return false;
    return switch_to(node);
}

bool editor_window::button_released() {
    if (!m_pending)
        return false;
    return switch_to(*m_pending);
}

bool editor_window::ok() {
    if (!m_current)
        return true;
    return m_pages[*m_current].object->apply();
}

} // namespace tuneboard::ui
