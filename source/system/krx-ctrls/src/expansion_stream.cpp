#include <krx-ctrls/expansion_stream.h>

#include <algorithm>
#include <utility>

namespace krx_ctrls {

namespace {

void put_u16(std::vector<std::uint8_t>& out, std::uint16_t value) {
    out.push_back(static_cast<std::uint8_t>(value & 0xFF));
    out.push_back(static_cast<std::uint8_t>(value >> 8));
}

void put_i32(std::vector<std::uint8_t>& out, std::int32_t value) {
    const auto bits = static_cast<std::uint32_t>(value);
    for (int shift = 0; shift < 32; shift += 8)
        out.push_back(static_cast<std::uint8_t>(bits >> shift));
}

// The children's count as the stream counts it: one more than the steps to the last sibling.
std::size_t stored_child_count(const expansion_tree& tree, expansion_tree::item parent) {
    std::size_t count = 1;
    expansion_tree::item child = tree.first_child(parent);
    if (!child)
        return count;
    while ((child = tree.next_sibling(child)))
        ++count;
    return count;
}

// One parsed record: expanded, and for an expanded one its child count.
struct record {
    bool expanded = false;
    std::uint16_t children = 0;
};

} // namespace

std::vector<std::uint8_t> save_expansion(const expansion_tree& tree) {
    std::vector<std::uint8_t> out;
    // The items still to write, the next one last; a missing first child is a null item.
    std::vector<expansion_tree::item> pending;
    const expansion_tree::item top = tree.top_item();
    if (top)
        pending.push_back(top);
    else
        out.push_back(0);
    while (!pending.empty()) {
        const expansion_tree::item current = pending.back();
        pending.pop_back();
        if (!current || !tree.is_expanded(current)) {
            out.push_back(0);
            continue;
        }
        out.push_back(1);
        const std::size_t count = stored_child_count(tree, current);
        put_u16(out, static_cast<std::uint16_t>(count));
        const std::size_t first = pending.size();
        expansion_tree::item child = tree.first_child(current);
        pending.push_back(child);
        if (child) {
            while ((child = tree.next_sibling(child)))
                pending.push_back(child);
        }
        std::reverse(pending.begin() + static_cast<std::ptrdiff_t>(first), pending.end());
    }
    put_i32(out, tree.scroll_position(false));
    put_i32(out, tree.scroll_position(true));
    return out;
}

load_result load_expansion(expansion_tree& tree, const stream_reader& read) {
    // Parse: the records in pre-order. Each record takes at least one byte, so what is kept is bounded by
    // the stream's length, and the records still owed are a counter, not a stack.
    std::vector<record> records;
    std::size_t owed = 1;
    while (owed > 0) {
        --owed;
        std::uint8_t expanded = 0;
        if (read(&expanded, 1) != 1)
            return load_result::incomplete;
        record next;
        next.expanded = expanded == 1;
        if (next.expanded) {
            std::uint8_t count[2];
            if (read(count, 2) != 2)
                return load_result::incomplete;
            next.children = static_cast<std::uint16_t>(count[0] | (count[1] << 8));
            owed += next.children;
        }
        records.push_back(next);
    }
    std::uint8_t positions[8];
    if (read(positions, 8) != 8)
        return load_result::incomplete;
    auto i32_at = [&](int at) {
        std::uint32_t bits = 0;
        for (int byte = 3; byte >= 0; --byte)
            bits = (bits << 8) | positions[at + byte];
        return static_cast<std::int32_t>(bits);
    };

    // Apply: a frame per expanded record whose children are being read; a null item passes its records
    // over.
    struct frame {
        expansion_tree::item next; // the item the next record applies to
        std::size_t left;          // records of this level still to come
        bool apply;
    };
    std::vector<frame> frames;
    frames.push_back({tree.top_item(), 1, true});
    for (const record& current : records) {
        while (frames.back().left == 0)
            frames.pop_back();
        frame& level = frames.back();
        --level.left;
        const expansion_tree::item target = level.apply ? level.next : nullptr;
        if (level.apply && level.next)
            level.next = tree.next_sibling(level.next);
        if (!current.expanded)
            continue;
        bool apply = false;
        expansion_tree::item first = nullptr;
        if (target) {
            tree.expand(target);
            apply = stored_child_count(tree, target) == current.children;
            first = tree.first_child(target);
        }
        frames.push_back({first, current.children, apply});
    }
    tree.set_scroll_position(false, i32_at(0));
    tree.set_scroll_position(true, i32_at(4));
    return load_result::loaded;
}

} // namespace krx_ctrls
