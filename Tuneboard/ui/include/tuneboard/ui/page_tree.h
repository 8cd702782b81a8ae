// The editor window's tree of pages: one node per page, registered once, shown and hidden as settings
// change. A hidden node keeps its place: shown again, it comes back after its nearest earlier sibling that
// is in the tree. The tree control itself is a tree_control (the window's widget; a test's fake).
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace tuneboard::ui {

class page;

class tree_control {
public:
    using item = void*; // null: the control's root
    virtual ~tree_control() = default;
    // A new item under parent after the sibling `after` (null: first), carrying the node.
    virtual item insert(item parent, item after, const std::string& label, bool warning,
                        std::size_t node) = 0;
    // Removes the item with every item below it.
    virtual void remove(item it) = 0;
    virtual void set_warning(item it, bool warning) = 0;
    virtual void expand(item it) = 0;
};

class page_tree {
public:
    static constexpr std::size_t root = 0;

    struct node {
        std::string label;
        std::string title;
        page* owner = nullptr;
        std::size_t parent = root;
        std::vector<std::size_t> children;
        bool visible = true;
        bool warning = false;
        bool in_tree = false;
        tree_control::item item = nullptr;
    };

    page_tree();

    // The control the tree shows in; registering inserts visible nodes at once from then on.
    void attach(tree_control* control);
    // Appends a node under parent; a visible one whose parent is in the tree is inserted last, with its
    // visible children. An empty title is the label.
    std::size_t add(std::string label, page* owner, bool visible, std::size_t parent, std::string title = {});
    // Shows or hides a node (its children with it), only when its visible flag changes.
    void set_visible(std::size_t index, bool visible);
    void set_warning(std::size_t index, bool warning);

    const node& at(std::size_t index) const { return m_nodes.at(index); }
    std::size_t size() const noexcept { return m_nodes.size(); }
    // The node of a page; size() for none.
    std::size_t find(const page* owner) const;
    // The node whose item it is; size() for none.
    std::size_t find_item(tree_control::item it) const;

private:
    void insert(std::size_t index, tree_control::item after);
    void forget(std::size_t index);

    std::vector<node> m_nodes;
    tree_control* m_control = nullptr;
};

} // namespace tuneboard::ui
