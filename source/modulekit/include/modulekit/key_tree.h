// A registry key with its values and sub-keys, held in memory: what a module keeps of a stored key it could
// not load, so that its saves write the key back as it was.
#pragma once

#include <win/objidl.h>
#include <win/registry.h>
#include <win/types.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace krx::registry {

struct key_tree {
    struct value {
        std::u16string name;
        DWORD type = 0;
        std::vector<BYTE> data;
    };
    std::vector<value> values;
    std::vector<std::pair<std::u16string, key_tree>> keys;

    // One value of key; false when there is none of that name.
    static bool read_value(HKEY key, const WCHAR* name, value& item);
    // Reads the whole tree below key; throws the registry error.
    static key_tree read(HKEY key);
    // Reads parent\name whole; throws the registry error.
    static key_tree read(HKEY parent, const WCHAR* name);
    // Writes it below key (sub-keys created as needed, values replaced); throws the registry error.
    void write(HKEY key) const;
    // Writes it as parent\name.
    void write(HKEY parent, const WCHAR* name) const;
};

// A list of key trees by their key names.
using named_key_trees = std::vector<std::pair<std::u16string, key_tree>>;

// Key names compare as the registry compares them, without regard to case.
bool same_key_name(std::u16string_view a, std::u16string_view b) noexcept;

// The stream form of what a module kept, little-endian: a u32 count, then per value its name (a u32 count
// of UTF-16 units, then the units), its u32 type and its data (u32 size, then the bytes); per tree its
// name, its values and its sub-trees alike. The reading refuses names, data and nesting beyond what a
// registry holds (a damaged stream) with generic_error, a short stream with STG_E_INCOMPLETE.
void write_values(IStream* stream, const std::vector<key_tree::value>& values);
std::vector<key_tree::value> read_values(IStream* stream);
void write_trees(IStream* stream, const named_key_trees& trees);
named_key_trees read_trees(IStream* stream);

// A marked section after a module's own backup record, for what it kept: written only when it kept
// something, so that the record is as before when it kept nothing. read_section_mark reads as many bytes
// as the mark has; when they are not the mark (the next record, the trap list, or the end of the stream)
// it steps the stream back over them and answers false.
void write_section_mark(IStream* stream, const GUID& mark);
bool read_section_mark(IStream* stream, const GUID& mark);

} // namespace krx::registry
