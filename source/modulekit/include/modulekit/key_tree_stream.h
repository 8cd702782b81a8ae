// The stream form of key trees, so that what a module kept of a key it could not load travels with its
// backup and a restore onto another store writes it back. Little-endian: a text is a u32 count of UTF-16
// units, then the units; a tree is its values (a u32 count, then each value's name, u32 type, u32 size and
// data bytes), then its sub-keys (a u32 count, then each sub-key's name and tree); a list of trees is a
// u32 count, then each tree's name and tree.
//
// The reading takes nothing on trust: counts and sizes are read in pieces, so one that the stream does not
// hold fails at its end (STG_E_INCOMPLETE, com::error) without room made for it; a text longer than a
// registry's value names, data beyond 1 MiB or a tree deeper than a registry's keys nest is io::overflow;
// a key name that is empty or holds a backslash (a path: a tree is written below its own key alone) is
// generic_error. The writing refuses the same lengths with io::overflow, so that a backup never holds what
// its restore would refuse.
#pragma once

#include <modulekit/key_tree.h>

#include <win/types.h>
#include <win/objidl.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace krx::registry {

// A text: a value name, or a path or owner a caller places itself. Any text within the bound, also empty.
void append_text(std::vector<std::uint8_t>& bytes, std::u16string_view text);
std::u16string read_text(ISequentialStream* stream);

void append_values(std::vector<std::uint8_t>& bytes, const std::vector<key_tree::value>& values);
std::vector<key_tree::value> read_values(ISequentialStream* stream);

void append_key_tree(std::vector<std::uint8_t>& bytes, const key_tree& tree);
key_tree read_key_tree(ISequentialStream* stream);

// A key name, then the tree.
void append_named_key_tree(std::vector<std::uint8_t>& bytes, std::u16string_view name, const key_tree& tree);
std::pair<std::u16string, key_tree> read_named_key_tree(ISequentialStream* stream);

// A list of trees by their key names.
void append_key_trees(std::vector<std::uint8_t>& bytes, const named_key_trees& trees);
named_key_trees read_key_trees(ISequentialStream* stream);
// The same form with each tree by a text the caller places (a path below its key, a value name): only
// the names within the trees are key names.
named_key_trees read_key_trees_by_text(ISequentialStream* stream);

// The forms written straight onto a stream. The writing checks lengths only: write_key_trees writes the
// lists that read_key_trees_by_text reads as well.
void write_values(ISequentialStream* stream, const std::vector<key_tree::value>& values);
void write_key_trees(ISequentialStream* stream, const named_key_trees& trees);

// A marked section after a module's own backup record, for what it kept: written only when it kept
// something, so that the record is as before when it kept nothing. read_section_mark reads as many bytes
// as the mark has; when they are not the mark (the next record, the trap list, or the end of the stream)
// it steps the stream back over them and answers false.
void write_section_mark(ISequentialStream* stream, const GUID& mark);
bool read_section_mark(IStream* stream, const GUID& mark);

} // namespace krx::registry
