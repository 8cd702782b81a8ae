// A tree control that keeps its items as a tree does, for tests: rows() lists the shown tree, a row per
// item, indented two blanks a level, " [!]" after a label with the warning mark.
#pragma once

#include <tuneboard/ui/page_tree.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace tuneboard::testing {

class fake_tree final : public ui::tree_control {
public:
    struct entry {
        std::string label;
        bool warning = false;
        std::size_t node = 0;
        entry* parent = nullptr;
        std::vector<entry*> children;
        bool expanded = false;
    };

    item insert(item parent, item after, const std::string& label, bool warning, std::size_t node) override {
        auto made = std::make_unique<entry>(entry{label, warning, node, as_entry(parent), {}, false});
        entry* e = made.get();
        m_all.push_back(std::move(made));
        auto& siblings = as_entry(parent)->children;
        auto at = after ? std::find(siblings.begin(), siblings.end(), as_entry(after)) + 1 : siblings.begin();
        siblings.insert(at, e);
        return e;
    }
    void remove(item it) override {
        entry* e = as_entry(it);
        auto& siblings = e->parent->children;
        siblings.erase(std::find(siblings.begin(), siblings.end(), e));
    }
    void set_warning(item it, bool warning) override { as_entry(it)->warning = warning; }
    void expand(item it) override { as_entry(it)->expanded = true; }

    std::vector<std::string> rows() const {
        std::vector<std::string> out;
        list(&m_root, 0, out);
        return out;
    }

private:
    entry* as_entry(item it) { return it ? static_cast<entry*>(it) : &m_root; }
    static void list(const entry* e, int depth, std::vector<std::string>& out) {
        for (const entry* child : e->children) {
            out.push_back(std::string(2 * depth, ' ') + child->label + (child->warning ? " [!]" : ""));
            list(child, depth + 1, out);
        }
    }

    entry m_root;
    std::vector<std::unique_ptr<entry>> m_all;
};

} // namespace tuneboard::testing
