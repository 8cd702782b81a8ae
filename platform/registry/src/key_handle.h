// The objects behind HKEY values: an open key of a hive with the rights it was opened with, and the
// process-wide table that maps HKEY values to them. The table is thread-safe; the caches of a key are
// guarded by its hive's mutex.
#pragma once

#include "hive.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace krx::platform::registry_detail {

struct child_entry {
    std::u16string name;
    std::u16string key_class;
    std::int64_t last_write = 0;
    std::int64_t id = 0;
};

// A value in creation order: its folded name as stored, and its name and data when the data is small.
struct value_entry {
    std::int64_t id = 0;
    bool kept = false;
    DWORD type = 0;
    std::string folded;
    std::u16string name;
    std::string data;
};

// A key of a sub-tree read at once for a read scope: what the calls on it answer from while the scope's
// transaction runs.
struct tree_key {
    std::u16string key_class;
    std::int64_t last_write = 0;
    // The sub-keys in enumeration order, with their classes and last-write times, and their folded names as
    // stored, in the same order.
    std::vector<child_entry> children;
    std::vector<std::string> children_folded;
    std::vector<value_entry> values;
    std::vector<std::uint32_t> values_by_name;
    // The bytes of the values' data kept in `values`.
    std::size_t kept_bytes = 0;
};

// The keys of the tree in the order of their ids.
struct scope_tree {
    std::vector<std::int64_t> ids;
    std::vector<tree_key> keys;

    tree_key* find(std::int64_t id) {
        auto it = std::lower_bound(ids.begin(), ids.end(), id);
        return it != ids.end() && *it == id ? &keys[static_cast<std::size_t>(it - ids.begin())] : nullptr;
    }
};

// Where an enumeration by consecutive indexes stands in a list: the index that comes next, and when the
// list was last found current (monotonic nanoseconds).
struct list_cursor {
    DWORD next = 0;
    std::int64_t seen = 0;
};

struct key_handle {
    // Keeps the hive alive while the key is open; null for the predefined keys, which the hive keeps.
    std::shared_ptr<hive> owner;
    // 0 for the HKEY_CLASSES_ROOT view, whose key is looked up again whenever the hive changed.
    std::int64_t id = 0;
    REGSAM access = 0;
    bool classes_view = false;

    // The key was seen to exist at this stamp (for the view: `view_id` was found at it).
    change_stamp checked;
    std::int64_t view_id = 0;
    // The sub-keys in enumeration order and the values in creation order, each read at a stamp, so
    // that enumerating by index reads the list once rather than once per index.
    change_stamp children_stamp;
    std::int64_t children_of = -1;
    std::vector<child_entry> children;
    // The list holds each sub-key's class and last-write time too, read only once a caller asks for them.
    bool children_details = false;
    list_cursor children_cursor;
    change_stamp values_stamp;
    std::int64_t values_of = -1;
    std::vector<value_entry> values;
    // The positions of `values` in the order of their folded names, made when a long list is searched
    // by name.
    std::vector<std::uint32_t> values_by_name;
    list_cursor values_cursor;
};

// A new HKEY for the key; never a predefined value, never reused in the process.
HKEY insert_key(std::shared_ptr<key_handle> key);
std::shared_ptr<key_handle> find_key(HKEY key);
bool erase_key(HKEY key);
void clear_keys();

// The hive and key entry of a predefined key; false when `key` is not one.
bool is_predefined(HKEY key);
LSTATUS open_predefined(HKEY key, std::shared_ptr<hive>& owner, std::shared_ptr<key_handle>& entry);

// The process's connection to a hive, opened on first use.
LSTATUS hive_for(hive_kind kind, std::shared_ptr<hive>& result);
// Closes both hives; the next use opens them again.
void close_hives();

} // namespace krx::platform::registry_detail
