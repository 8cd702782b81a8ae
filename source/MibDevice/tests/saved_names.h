// The names a unit says its save writes, against those its save wrote: the stored key's values and
// sub-keys, without the Type the manager writes beside them.
#pragma once

#include <snmp_unit.h>

#include <modulekit/key_tree.h>
#include <modulekit/registry_key.h>
#include <win/text.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace mibdevice::testing {

// The names of a tree, each level sorted: "a,b,Sub{c,d}".
inline std::string names_of(const krx::registry::key_tree& tree) {
    std::vector<std::string> names;
    for (const auto& value : tree.values)
        names.push_back(krx::platform::to_utf8(value.name));
    for (const auto& [name, sub] : tree.keys)
        names.push_back(krx::platform::to_utf8(name) + "{" + names_of(sub) + "}");
    std::sort(names.begin(), names.end());
    std::string text;
    for (const std::string& name : names)
        text += (text.empty() ? "" : ",") + name;
    return text;
}

inline void expect_saved_names(const krx::registry::_key& key, cppISnmpUnit& unit) {
    krx::registry::key_tree stored = krx::registry::key_tree::read(key.get());
    std::erase_if(stored.values, [](const auto& value) { return value.name == u"Type"; });
    krx::registry::key_tree names;
    unit.saved_names(names);
    EXPECT_EQ(names_of(names), names_of(stored));
}

} // namespace mibdevice::testing
