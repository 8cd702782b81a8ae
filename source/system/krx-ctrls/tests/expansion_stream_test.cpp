// The tree's expansion stream over a small tree whose items load their children when expanded: the bytes
// written, a round trip, counts that no longer match, and damaged streams that must leave the tree alone.
#include <krx-ctrls/expansion_stream.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace {

using krx_ctrls::expansion_tree;
using krx_ctrls::load_expansion;
using krx_ctrls::load_result;
using krx_ctrls::save_expansion;
using bytes = std::vector<std::uint8_t>;

// An item knows how many children it has; they are made on expansion, as the view loads them.
struct node {
    std::string name;
    std::vector<int> shape; // children per level below: {2, 1} gives 2 children with 1 child each
    bool expanded = false;
    node* parent = nullptr;
    std::vector<std::unique_ptr<node>> children;
};

class fixture_tree : public expansion_tree {
public:
    explicit fixture_tree(std::vector<int> shape) {
        top = std::make_unique<node>();
        top->name = "top";
        top->shape = std::move(shape);
    }

    item top_item() const override { return top.get(); }
    item first_child(item parent) const override {
        auto* n = as_node(parent);
        return n->children.empty() ? nullptr : n->children.front().get();
    }
    item next_sibling(item current) const override {
        auto* n = as_node(current);
        if (!n->parent)
            return nullptr;
        auto& siblings = n->parent->children;
        auto at = std::find_if(siblings.begin(), siblings.end(), [&](auto& c) { return c.get() == n; });
        return ++at == siblings.end() ? nullptr : at->get();
    }
    bool is_expanded(item current) const override { return as_node(current)->expanded; }
    void expand(item current) override {
        auto* n = as_node(current);
        ++expansions;
        n->expanded = true;
        if (!n->children.empty() || n->shape.empty())
            return;
        for (int i = 0; i < n->shape.front(); ++i) {
            auto child = std::make_unique<node>();
            child->name = n->name + "." + std::to_string(i);
            child->shape.assign(n->shape.begin() + 1, n->shape.end());
            child->parent = n;
            n->children.push_back(std::move(child));
        }
    }
    std::int32_t scroll_position(bool vertical) const override { return position[vertical]; }
    void set_scroll_position(bool vertical, std::int32_t value) override { position[vertical] = value; }

    node& at(const std::vector<int>& path) {
        node* n = top.get();
        for (int i : path)
            n = n->children.at(static_cast<std::size_t>(i)).get();
        return *n;
    }

    std::unique_ptr<node> top;
    std::int32_t position[2] = {0, 0};
    int expansions = 0;

private:
    static node* as_node(item i) { return const_cast<node*>(static_cast<const node*>(i)); }
};

load_result load(fixture_tree& tree, const bytes& stream) {
    std::size_t at = 0;
    return load_expansion(tree, [&](void* buffer, std::size_t size) {
        const std::size_t count = std::min(size, stream.size() - at);
        std::copy_n(stream.begin() + static_cast<std::ptrdiff_t>(at), count,
                    static_cast<std::uint8_t*>(buffer));
        at += count;
        return count;
    });
}

const bytes positions_3_and_minus_1 = {3, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF};

bytes with_positions(bytes records) {
    records.insert(records.end(), positions_3_and_minus_1.begin(), positions_3_and_minus_1.end());
    return records;
}

TEST(expansion_stream, writes_each_item_in_display_order_with_a_record_for_a_missing_first_child) {
    fixture_tree tree({2, 1, 0});
    tree.position[0] = 3;
    tree.position[1] = -1;
    EXPECT_EQ(save_expansion(tree), with_positions({0}));

    tree.expand(tree.top.get());
    tree.expand(&tree.at({1}));
    tree.expand(&tree.at({1, 0})); // expanded, but without children
    EXPECT_EQ(save_expansion(tree), with_positions({1, 2, 0, 0, 1, 1, 0, 1, 1, 0, 0}));

    fixture_tree bare({});
    bare.expand(bare.top.get());
    bare.position[0] = 3;
    bare.position[1] = -1;
    EXPECT_EQ(save_expansion(bare), with_positions({1, 1, 0, 0}));
}

TEST(expansion_stream, reading_what_was_written_expands_the_same_items_and_writes_the_same_bytes) {
    fixture_tree original({3, 2, 2});
    original.expand(original.top.get());
    original.expand(&original.at({0}));
    original.expand(&original.at({0, 1}));
    original.expand(&original.at({2}));
    original.position[1] = 40;
    const bytes stream = save_expansion(original);

    fixture_tree copy({3, 2, 2});
    ASSERT_EQ(load(copy, stream), load_result::loaded);
    EXPECT_TRUE(copy.at({0, 1}).expanded);
    EXPECT_FALSE(copy.at({1}).expanded);
    EXPECT_TRUE(copy.at({2}).expanded);
    EXPECT_EQ(copy.position[1], 40);
    EXPECT_EQ(save_expansion(copy), stream);
}

TEST(expansion_stream, children_whose_count_changed_are_passed_over_and_expanded_items_stay_expanded) {
    fixture_tree tree({2, 2});
    tree.expand(tree.top.get());
    tree.expand(&tree.at({0}));
    // Three children stored for a top that now has two, the first of them expanded: nothing below the
    // top applies. A record with expanded 0 collapses nothing.
    ASSERT_EQ(load(tree, with_positions({1, 3, 0, 0, 1, 2, 0, 0, 0, 0})), load_result::loaded);
    EXPECT_TRUE(tree.top->expanded);
    EXPECT_TRUE(tree.at({0}).expanded);
    EXPECT_FALSE(tree.at({1}).expanded);
    EXPECT_EQ(tree.position[0], 3);
}

TEST(expansion_stream, a_damaged_stream_leaves_the_tree_as_it_was) {
    // Deep nesting: each expanded record holds one expanded child, far deeper than any stack would take,
    // and the stream ends before the records it owes.
    bytes deep;
    for (int i = 0; i < 200'000; ++i)
        deep.insert(deep.end(), {1, 1, 0});
    bytes deep_complete = deep;
    deep_complete.push_back(0);
    deep_complete.insert(deep_complete.end(), positions_3_and_minus_1.begin(), positions_3_and_minus_1.end());

    const struct {
        const char* name;
        bytes stream;
    } cases[] = {
        {"empty", {}},
        {"a count cut short", {1, 2}},
        {"a count past the end", with_positions({1, 0xFF, 0xFF, 0, 0})},
        {"nested counts past the end", {1, 2, 0, 1, 0xFF, 0xFF, 0, 1, 5, 0}},
        {"positions cut short", {0, 3, 0, 0, 0, 0xFF}},
        {"deep nesting cut short", deep},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fixture_tree tree({2, 2});
        tree.position[0] = 9;
        EXPECT_EQ(load(tree, c.stream), load_result::incomplete);
        EXPECT_EQ(tree.expansions, 0);
        EXPECT_FALSE(tree.top->expanded);
        EXPECT_EQ(tree.position[0], 9);
    }

    // Whole, the deep stream reads: the top expands, its two children do not match the one stored.
    fixture_tree tree({2, 2});
    EXPECT_EQ(load(tree, deep_complete), load_result::loaded);
    EXPECT_EQ(tree.expansions, 1);
    EXPECT_EQ(tree.position[1], -1);
}

} // namespace
