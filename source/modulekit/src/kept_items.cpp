#include <modulekit/kept_items.h>

#include <modulekit/key_tree_stream.h>
#include <modulekit/registry_key.h>
#include <modulekit/stream_reader.h>
#include <modulekit/stream_writer.h>

#include <algorithm>

namespace krx::registry {

namespace {

// Marks the section; no module's class identifier and no count that may follow a record begins so.
constexpr GUID section_mark = {0x5450454B, 0x219E, 0x0D4C, {0xB3, 0x57, 0xA1, 0x6F, 0xC8, 0x02, 0xE4, 0x7A}};

void write_item(HKEY module, const kept_item& item) {
    if (item.path.empty()) {
        item.fragment.write(module);
        return;
    }
    _key key;
    key.create(module, item.path.c_str());
    item.fragment.write(key.get());
}

} // namespace

std::u16string join_path(const std::u16string& parent, std::u16string_view name) {
    std::u16string path = parent;
    if (!path.empty())
        path += u'\\';
    path += name;
    return path;
}

void kept_items::keep_key(HKEY parent, const std::u16string& parent_path, const std::u16string& name,
                          const std::u16string& owner, const tracer& trace) {
    kept_item item{owner, parent_path, {}};
    item.fragment.keys.emplace_back(name, key_tree::read(parent, name.c_str()));
    m_items.push_back(std::move(item));
    if (trace)
        trace(u"the key '" + join_path(parent_path, name) + u"'");
}

void kept_items::keep_value(HKEY key, const std::u16string& path, const std::u16string& name,
                            const std::u16string& owner, const tracer& trace) {
    kept_item item{owner, path, {}};
    key_tree::value value;
    if (!key_tree::read_value(key, name.c_str(), value))
        return;
    item.fragment.values.push_back(std::move(value));
    m_items.push_back(std::move(item));
    if (trace)
        trace(u"the value '" + name + u"' of '" + path + u"'");
}

void kept_items::keep_unknown(HKEY key, const std::u16string& path, const std::u16string& owner,
                              const std::function<bool(std::u16string_view)>& known_value,
                              std::initializer_list<std::u16string_view> known_keys, const tracer& trace) {
    key_tree whole = key_tree::read(key);
    for (key_tree::value& value : whole.values) {
        if (known_value(value.name))
            continue;
        if (trace)
            trace(u"the value '" + value.name + u"' of '" + path + u"'");
        kept_item item{owner, path, {}};
        item.fragment.values.push_back(std::move(value));
        m_items.push_back(std::move(item));
    }
    for (auto& [name, tree] : whole.keys) {
        if (std::any_of(known_keys.begin(), known_keys.end(),
                        [&](std::u16string_view known) { return same_key_name(known, name); }))
            continue;
        if (trace)
            trace(u"the key '" + join_path(path, name) + u"'");
        kept_item item{owner, path, {}};
        item.fragment.keys.emplace_back(std::move(name), std::move(tree));
        m_items.push_back(std::move(item));
    }
}

bool kept_items::holds_key(const std::u16string& parent_path, std::u16string_view name) const {
    return std::any_of(m_items.begin(), m_items.end(), [&](const kept_item& item) {
        return same_key_name(item.path, parent_path) &&
               std::any_of(item.fragment.keys.begin(), item.fragment.keys.end(),
                           [&](const auto& key) { return same_key_name(key.first, name); });
    });
}

void kept_items::forget(const std::function<bool(const kept_item&)>& drop) {
    std::erase_if(m_items, drop);
}

void kept_items::write_back(HKEY module, const std::function<bool(const std::u16string& owner)>& written) {
    std::vector<kept_item> kept;
    for (kept_item& item : m_items) {
        if (!written(item.owner))
            continue;
        write_item(module, item);
        kept.push_back(std::move(item));
    }
    m_items = std::move(kept);
}

void kept_items::write_if(HKEY module, const std::function<bool(const kept_item&)>& wanted) const {
    for (const kept_item& item : m_items)
        if (wanted(item))
            write_item(module, item);
}

void kept_items::append_items(std::vector<std::uint8_t>& bytes, const std::vector<kept_item>& items) {
    const auto count = static_cast<std::uint32_t>(items.size());
    for (int shift = 0; shift < 32; shift += 8)
        bytes.push_back(static_cast<std::uint8_t>(count >> shift));
    for (const kept_item& item : items) {
        append_text(bytes, item.owner);
        append_text(bytes, item.path);
        append_key_tree(bytes, item.fragment);
    }
}

std::vector<kept_item> kept_items::read_items(ISequentialStream* stream) {
    std::vector<kept_item> read;
    for (std::uint32_t count = ::com::stream_read_u32(stream); count != 0; --count) {
        kept_item item;
        item.owner = read_text(stream);
        item.path = read_text(stream);
        item.fragment = read_key_tree(stream);
        read.push_back(std::move(item));
    }
    return read;
}

std::vector<kept_item> kept_items::read_single_items(ISequentialStream* stream) {
    std::vector<kept_item> single;
    for (kept_item& item : read_items(stream)) {
        for (key_tree::value& value : item.fragment.values) {
            kept_item one{item.owner, item.path, {}};
            one.fragment.values.push_back(std::move(value));
            single.push_back(std::move(one));
        }
        for (auto& key : item.fragment.keys) {
            kept_item one{item.owner, item.path, {}};
            one.fragment.keys.push_back(std::move(key));
            single.push_back(std::move(one));
        }
    }
    return single;
}

bool kept_items::same_place(const kept_item& a, const kept_item& b) {
    if (!same_key_name(a.owner, b.owner) || !same_key_name(a.path, b.path) ||
        a.fragment.values.empty() != b.fragment.values.empty())
        return false;
    return a.fragment.values.empty()
               ? same_key_name(a.fragment.keys.front().first, b.fragment.keys.front().first)
               : same_key_name(a.fragment.values.front().name, b.fragment.values.front().name);
}

std::vector<kept_item> kept_items::merge_restored(std::vector<kept_item> from_stream,
                                                  std::vector<kept_item> held,
                                                  const std::function<bool(const kept_item&)>& wanted,
                                                  const std::function<void(const kept_item&)>& restored) {
    std::vector<kept_item> merged;
    auto add = [&](kept_item& item, bool from_the_stream) {
        auto same = [&](const kept_item& other) { return same_place(other, item); };
        if (!wanted(item) || std::any_of(merged.begin(), merged.end(), same))
            return;
        if (from_the_stream && std::none_of(held.begin(), held.end(), same))
            restored(item);
        merged.push_back(std::move(item));
    };
    for (kept_item& item : from_stream)
        add(item, true);
    for (kept_item& item : held)
        add(item, false);
    return merged;
}

void kept_items::write_section(IStream* stream) const {
    if (m_items.empty())
        return;
    // Whole before any of it is written: an item that cannot be carried leaves no half section.
    std::vector<std::uint8_t> bytes;
    append_items(bytes, m_items);
    write_section_mark(stream, section_mark);
    ::com::stream_write_exact(stream, bytes.data(), static_cast<ULONG>(bytes.size()));
}

bool kept_items::read_section(IStream* stream) {
    if (!read_section_mark(stream, section_mark))
        return false;
    m_items = read_items(stream);
    return true;
}

} // namespace krx::registry
