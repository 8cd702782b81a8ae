// The expansion state of a tree as a stream (little-endian, no header): the record of the top-level item,
// then the horizontal and the vertical scroll position (4 bytes each, signed). A record is one byte,
// 1 for an expanded item; an expanded item's record goes on with its child count (2 bytes, unsigned) and
// one record per child in display order. The count is the steps from the first child to its last sibling
// plus one, so an expanded item without children is written as 01 01 00 00 (one record for the missing
// first child), and reading counts the same way.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace krx_ctrls {

// The tree the stream is saved from and applied to; items are opaque, null for none.
class expansion_tree {
public:
    using item = const void*;

    virtual item top_item() const = 0;
    virtual item first_child(item parent) const = 0;
    virtual item next_sibling(item current) const = 0;
    virtual bool is_expanded(item current) const = 0;
    // Expands the item, loading its children.
    virtual void expand(item current) = 0;
    virtual std::int32_t scroll_position(bool vertical) const = 0;
    virtual void set_scroll_position(bool vertical, std::int32_t position) = 0;

protected:
    ~expansion_tree() = default;
};

// The stream's bytes for the tree, written without recursion.
std::vector<std::uint8_t> save_expansion(const expansion_tree& tree);

// Reads up to size bytes; answers how many it read (fewer only at the end of the stream).
using stream_reader = std::function<std::size_t(void* buffer, std::size_t size)>;

enum class load_result { loaded, incomplete };

// Reads the whole stream first, without recursion, and touches the tree only when it parsed: a stream cut
// short (a count past its end, however deep the nesting) is incomplete and leaves the tree as it was.
// Then expands each expanded item and applies its records to its children when their count matches the
// stored one, else passes them over; a record with expanded 0 leaves its item as it is.
load_result load_expansion(expansion_tree& tree, const stream_reader& read);

} // namespace krx_ctrls
