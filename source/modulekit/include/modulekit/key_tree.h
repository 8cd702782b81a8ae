// A registry key with its values and sub-keys, held in memory: what a module keeps of a stored key it could
// not load, so that its saves write the key back as it was.
#pragma once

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

} // namespace krx::registry
