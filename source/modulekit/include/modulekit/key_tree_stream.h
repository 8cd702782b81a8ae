// A key tree in a backup stream, so that what a module kept of a key it could not load travels with its
// backup and a restore onto another store writes it back. Little-endian: a tree is its values (a u32
// count, then each value's name, u32 type, u32 size and data bytes), then its sub-keys (a u32 count, then
// each sub-key's name and tree); a name is a u32 count of UTF-16 units, then the units.
#pragma once

#include <modulekit/key_tree.h>

#include <win/objidl.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace krx::registry {

// Appends the tree's form to bytes.
void append_key_tree(std::vector<std::uint8_t>& bytes, const key_tree& tree);
// Appends name, then the tree.
void append_named_key_tree(std::vector<std::uint8_t>& bytes, std::u16string_view name, const key_tree& tree);

// Reads what the appends wrote. STG_E_INCOMPLETE (com::error) when the stream ends early: data is read in
// pieces, so a count or size that the stream does not hold fails at its end; io::overflow for a name
// longer than a registry name or a tree deeper than a registry's; generic_error for a key name that is
// empty or holds a backslash (a path: a tree is written below its own key alone).
key_tree read_key_tree(ISequentialStream* stream);
std::pair<std::u16string, key_tree> read_named_key_tree(ISequentialStream* stream);

} // namespace krx::registry
