// What a module keeps of its stored keys that it did not load: values and sub-keys it does not know, and
// keys that did not read. Its saves write them back where they were, and its backups carry them, so that
// a restore onto a store that never held them brings them back.
#pragma once

#include <modulekit/key_tree.h>

#include <win/objidl.h>
#include <win/registry.h>

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace krx::registry {

// One kept piece: the values and sub-keys of `fragment` go into the key at `path` (below the module key,
// "" for the module key itself). It goes back only while the record whose key is `owner` is written.
struct kept_item {
    std::u16string owner;
    std::u16string path;
    key_tree fragment;
};

// "a\b" + "c" gives "a\b\c"; "" + "c" gives "c".
std::u16string join_path(const std::u16string& parent, std::u16string_view name);

class kept_items {
public:
    // Told "the key 'path'" or "the value 'name' of 'path'" for every item kept from the store, once.
    using tracer = std::function<void(const std::u16string& what)>;

    const std::vector<kept_item>& items() const noexcept { return m_items; }
    bool empty() const noexcept { return m_items.empty(); }
    void clear() noexcept { m_items.clear(); }

    // Keeps parent\name whole (a key that did not load) for `owner`.
    void keep_key(HKEY parent, const std::u16string& parent_path, const std::u16string& name,
                  const std::u16string& owner, const tracer& trace);
    // Keeps one value of key as it is stored.
    void keep_value(HKEY key, const std::u16string& path, const std::u16string& name,
                    const std::u16string& owner, const tracer& trace);
    // Keeps the values of key whose names `known_value` refuses and the sub-keys not in known_keys (names
    // compared as the registry compares them).
    void keep_unknown(HKEY key, const std::u16string& path, const std::u16string& owner,
                      const std::function<bool(std::u16string_view)>& known_value,
                      std::initializer_list<std::u16string_view> known_keys, const tracer& trace);

    // Whether a whole key parent_path\name is kept.
    bool holds_key(const std::u16string& parent_path, std::u16string_view name) const;

    // Forgets the items `drop` accepts.
    void forget(const std::function<bool(const kept_item&)>& drop);
    // Writes every item whose owner `written` accepts below module, and forgets the others.
    void write_back(HKEY module, const std::function<bool(const std::u16string& owner)>& written);
    // Writes the items `wanted` accepts below module, forgetting none.
    void write_if(HKEY module, const std::function<bool(const kept_item&)>& wanted) const;

    // The backup form: a marked section after the module's record, written only when something is kept.
    void write_section(IStream* stream) const;
    // Reads the section when the stream holds one at its position, replacing the items, and returns true;
    // otherwise leaves the stream where it was and returns false. A damaged section throws.
    bool read_section(IStream* stream);
    // The section's body without its mark (a count, then each item), for a section of the caller's.
    static void append_items(std::vector<std::uint8_t>& bytes, const std::vector<kept_item>& items);
    static std::vector<kept_item> read_items(ISequentialStream* stream);

    // For a list of single items (one value or one sub-key each): the items read, each value and sub-key
    // an item of its own; whether two put the same value or sub-key at the same place (owner, path and name
    // compared as key names); and a restore's items merged with those held: the stream's first, then the
    // held ones it names none of, each while `wanted` accepts it, `restored` told of each stream item that
    // was not held.
    static std::vector<kept_item> read_single_items(ISequentialStream* stream);
    static bool same_place(const kept_item& a, const kept_item& b);
    static std::vector<kept_item> merge_restored(std::vector<kept_item> from_stream,
                                                 std::vector<kept_item> held,
                                                 const std::function<bool(const kept_item&)>& wanted,
                                                 const std::function<void(const kept_item&)>& restored);

private:
    std::vector<kept_item> m_items;
};

} // namespace krx::registry
