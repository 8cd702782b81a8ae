// The objects behind HKEY values: an open key of a hive with the rights it was opened with, and the
// process-wide table that maps HKEY values to them. The table is thread-safe; the caches of a key are
// guarded by its hive's mutex.
#pragma once

#include "hive.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace krx::platform::registry_detail {

// Storage for the names and data of a list read from the hive: blocks that never move, so that the views
// of the entries stay valid until the storage is cleared or goes. One allocation serves many entries.
class text_arena {
public:
    text_arena() = default;
    text_arena(const text_arena&) = delete;
    text_arena& operator=(const text_arena&) = delete;
    text_arena(text_arena&&) noexcept = default;
    text_arena& operator=(text_arena&&) noexcept = default;

    std::string_view copy(std::string_view bytes) {
        if (bytes.empty())
            return {};
        char* out = place(bytes.size(), 1);
        std::memcpy(out, bytes.data(), bytes.size());
        return {out, bytes.size()};
    }
    // A name stored as UTF-16LE bytes (see name_from_stored), as text.
    std::u16string_view name(std::string_view stored) {
        const std::size_t count = stored.size() / 2;
        if (count == 0)
            return {};
        auto* out = reinterpret_cast<char16_t*>(place(count * 2, alignof(char16_t)));
        if constexpr (std::endian::native == std::endian::little) {
            std::memcpy(out, stored.data(), count * 2);
            return {out, count};
        }
        for (std::size_t i = 0; i < count; ++i)
            out[i] = static_cast<char16_t>(static_cast<unsigned char>(stored[2 * i]) |
                                           (static_cast<unsigned char>(stored[2 * i + 1]) << 8));
        return {out, count};
    }
    void clear() {
        m_blocks.clear();
        m_used = m_size = 0;
    }
    // Takes the blocks of `other`, whose views stay valid; new texts still go into this arena's own block.
    void adopt(text_arena&& other) {
        m_blocks.insert(m_blocks.begin(), std::make_move_iterator(other.m_blocks.begin()),
                        std::make_move_iterator(other.m_blocks.end()));
        other.clear();
    }

private:
    // Blocks grow from small ones, for the few values of a key, to large ones, for a whole tree.
    static constexpr std::size_t first_block = 256;
    static constexpr std::size_t largest_block = 64 * 1024;

    char* place(std::size_t size, std::size_t align) {
        std::size_t at = (m_used + align - 1) & ~(align - 1);
        if (m_blocks.empty() || at + size > m_size) {
            const std::size_t grown = m_size ? std::min(m_size * 2, largest_block) : first_block;
            const std::size_t block = std::max(grown, size);
            m_blocks.push_back(std::make_unique_for_overwrite<char[]>(block));
            m_size = block;
            at = 0;
        }
        m_used = at + size;
        return m_blocks.back().get() + at;
    }

    std::vector<std::unique_ptr<char[]>> m_blocks;
    std::size_t m_used = 0;
    std::size_t m_size = 0;
};

// A sub-key; its texts are held by the text_arena of the list it is in.
struct child_entry {
    std::u16string_view name;
    std::u16string_view key_class;
    std::int64_t last_write = 0;
    std::int64_t id = 0;
};

// A value in creation order: its folded name as stored, and its name and data when the data is small; its
// texts are held by the text_arena of the list it is in.
struct value_entry {
    std::int64_t id = 0;
    bool kept = false;
    DWORD type = 0;
    std::string_view folded;
    std::u16string_view name;
    std::string_view data;
};

// A key of a sub-tree read at once for a read scope: what the calls on it answer from while the scope's
// transaction runs. Its sub-keys and values are ranges of the tree's lists.
struct tree_key {
    std::u16string_view key_class;
    std::int64_t last_write = 0;
    // The sub-keys in enumeration order (with their classes and last-write times, and their folded names as
    // stored, in the tree's `children_folded` at the same places), and the values in creation order.
    std::uint32_t first_child = 0;
    std::uint32_t child_count = 0;
    std::uint32_t first_value = 0;
    std::uint32_t value_count = 0;
    // The positions of the values in the order of their folded names, made when the key's values are first
    // searched by name.
    std::vector<std::uint32_t> values_by_name;
    // The bytes of the values' data kept in the tree's values, while the tree is read.
    std::size_t kept_bytes = 0;
    // The key's values are in the tree's second list of values.
    bool second_values = false;
};

// The keys of the tree in the order of their ids, and the lists their ranges are of.
struct scope_tree {
    // Tells this tree from every other the hive read.
    std::uint64_t serial = 0;
    std::vector<std::int64_t> ids;
    std::vector<tree_key> keys;
    std::vector<child_entry> children;
    std::vector<std::string_view> children_folded;
    std::vector<value_entry> values;
    // The values of the keys whose values a second connection read, of a tree read in two halves.
    std::vector<value_entry> values_second;
    text_arena texts;

    tree_key* find(std::int64_t id) {
        auto it = std::lower_bound(ids.begin(), ids.end(), id);
        return it != ids.end() && *it == id ? &keys[static_cast<std::size_t>(it - ids.begin())] : nullptr;
    }
    std::span<const child_entry> children_of(const tree_key& key) const {
        return {children.data() + key.first_child, key.child_count};
    }
    std::span<const std::string_view> folded_children_of(const tree_key& key) const {
        return {children_folded.data() + key.first_child, key.child_count};
    }
    std::span<const value_entry> values_of(const tree_key& key) const {
        return {(key.second_values ? values_second : values).data() + key.first_value, key.value_count};
    }
};

// A sub-tree read ahead for a later read scope, in a thread and on a connection of its own. The thread sets
// everything below `worker`; the owner reads it once the thread has ended.
struct tree_ahead {
    std::int64_t root = 0;
    // This process's count of changes to the hive when the read was asked for.
    std::uint64_t local_changes = 0;
    std::atomic<bool> cancelled{false};
    std::thread worker;
    std::unique_ptr<hive> reader;
    // PRAGMA data_version in the read's transaction, and the place of its snapshot (next_snapshot_order).
    std::int64_t data_version = -1;
    std::uint64_t snapshot_order = 0;
    // Null when the key was gone, the tree exceeded the bounds or the read failed.
    std::unique_ptr<scope_tree> tree;

    tree_ahead() = default;
    tree_ahead(const tree_ahead&) = delete;
    tree_ahead& operator=(const tree_ahead&) = delete;
    ~tree_ahead() {
        cancelled = true;
        finish();
    }
    // Waits for the thread.
    void finish() {
        if (worker.joinable())
            worker.join();
    }
};

// A hive keeps at most this many trees read ahead.
inline constexpr std::size_t max_trees_ahead = 2;

// Starts reading the tree of the key at `path` below the key `parent` ahead, when the key exists.
void read_ahead_key(hive& h, std::int64_t parent, LPCWSTR path);
// Trees read ahead, those of them a read scope used, and those read by two connections.
std::uint64_t trees_read_ahead();
std::uint64_t trees_used_ahead();
std::uint64_t trees_read_in_halves();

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
    text_arena children_texts;
    // The list holds each sub-key's class and last-write time too, read only once a caller asks for them.
    bool children_details = false;
    list_cursor children_cursor;
    change_stamp values_stamp;
    std::int64_t values_of = -1;
    std::vector<value_entry> values;
    text_arena values_texts;
    // The positions of `values` in the order of their folded names, made when a long list is searched
    // by name.
    std::vector<std::uint32_t> values_by_name;
    list_cursor values_cursor;
    // The key of the last call in the read scope's tree with that serial (null when the tree lacks it).
    std::uint64_t tree_serial = 0;
    std::int64_t tree_key_id = 0;
    tree_key* tree_entry = nullptr;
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
