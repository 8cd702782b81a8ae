#include <tuneboard/ui/page_tree.h>

namespace tuneboard::ui {

page_tree::page_tree() {
    node top;
    top.in_tree = true;
    m_nodes.push_back(std::move(top));
}

void page_tree::attach(tree_control* control) {
    m_control = control;
}

std::size_t page_tree::add(std::string label, page* owner, bool visible, std::size_t parent,
                           std::string title) {
    node n;
    n.title = title.empty() ? label : std::move(title);
    n.label = std::move(label);
    n.owner = owner;
    n.parent = parent;
    n.visible = visible;
    const std::size_t index = m_nodes.size();
    m_nodes.push_back(std::move(n));
    m_nodes.at(parent).children.push_back(index);
    if (visible && m_nodes[parent].in_tree && m_control) {
        // Last under the parent: after its last child that is in the tree.
        tree_control::item after = nullptr;
        for (std::size_t child : m_nodes[parent].children)
            if (child != index && m_nodes[child].in_tree)
                after = m_nodes[child].item;
        insert(index, after);
    }
    return index;
}

void page_tree::insert(std::size_t index, tree_control::item after) {
    node& n = m_nodes[index];
    node& parent = m_nodes[n.parent];
    n.item = m_control->insert(parent.item, after, n.label, n.warning, index);
    n.in_tree = true;
    m_control->expand(parent.item);
    tree_control::item last = nullptr;
    for (std::size_t child : m_nodes[index].children) {
        if (!m_nodes[child].visible)
            continue;
        insert(child, last);
        last = m_nodes[child].item;
    }
}

void page_tree::forget(std::size_t index) {
    node& n = m_nodes[index];
    n.in_tree = false;
    n.item = nullptr;
    for (std::size_t child : n.children)
        if (m_nodes[child].in_tree)
            forget(child);
}

void page_tree::set_visible(std::size_t index, bool visible) {
    node& n = m_nodes.at(index);
    if (index == root || n.visible == visible)
        return;
    n.visible = visible;
    if (!m_control)
        return;
    if (!visible) {
        if (n.in_tree) {
            m_control->remove(n.item);
            forget(index);
        }
        return;
    }
    const node& parent = m_nodes[n.parent];
    if (!parent.in_tree)
        return;
    tree_control::item after = nullptr;
    for (std::size_t sibling : parent.children) {
        if (sibling == index)
            break;
        if (m_nodes[sibling].in_tree)
            after = m_nodes[sibling].item;
    }
    insert(index, after);
}

void page_tree::set_warning(std::size_t index, bool warning) {
    node& n = m_nodes.at(index);
    n.warning = warning;
    if (n.in_tree && m_control && index != root)
        m_control->set_warning(n.item, warning);
}

std::size_t page_tree::find(const page* owner) const {
    for (std::size_t i = 1; i < m_nodes.size(); ++i)
        if (m_nodes[i].owner == owner)
            return i;
    return m_nodes.size();
}

std::size_t page_tree::find_item(tree_control::item it) const {
    for (std::size_t i = 1; i < m_nodes.size(); ++i)
        if (m_nodes[i].in_tree && m_nodes[i].item == it)
            return i;
    return m_nodes.size();
}

} // namespace tuneboard::ui
