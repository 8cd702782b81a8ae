#include <modulekit/kept_items.h>

#include <foundation/com/error.h>
#include <foundation/error.h>
#include <foundation/io/errors.h>
#include <modulekit/registry_key.h>
#include <modulekit/stream_reader.h>
#include <modulekit/stream_writer.h>

#include <algorithm>
#include <cstring>

namespace krx::registry {

namespace {

// Marks the section; no module's class identifier and no count that may follow a record begins so.
constexpr BYTE section_mark[16] = {0x4B, 0x45, 0x50, 0x54, 0x9E, 0x21, 0x4C, 0x0D,
                                   0xB3, 0x57, 0xA1, 0x6F, 0xC8, 0x02, 0xE4, 0x7A};
// Deeper trees than this are no store's: a section that claims one is damaged.
constexpr int max_depth = 64;
// The largest value data the section carries.
constexpr std::uint32_t max_value_bytes = 1u << 20;

struct damaged_section : static_error_impl<damaged_section> {
    static constexpr const WCHAR* text =
        u"The backup stream is damaged: its kept registry items do not read.";
};

void write_text(::com::stream_writer& out, std::u16string_view text) {
    if (text.size() > 0xFFFF)
        throw io::overflow(static_cast<std::uint32_t>(text.size()), 0xFFFF);
    out.write_u16(static_cast<std::uint16_t>(text.size()));
    if (!text.empty())
        out.write_exact(text.data(), static_cast<ULONG>(text.size() * sizeof(char16_t)));
}

std::u16string read_text(::com::stream_reader& in) {
    std::uint16_t length = in.read_u16();
    std::u16string text(length, u'\0');
    if (length)
        in.read_exact(text.data(), static_cast<ULONG>(length * sizeof(char16_t)));
    return text;
}

void write_tree(::com::stream_writer& out, const key_tree& tree) {
    out.write_u32(static_cast<std::uint32_t>(tree.values.size()));
    for (const key_tree::value& item : tree.values) {
        write_text(out, item.name);
        out.write_u32(item.type);
        out.write_u32(static_cast<std::uint32_t>(item.data.size()));
        if (!item.data.empty())
            out.write_exact(item.data.data(), static_cast<ULONG>(item.data.size()));
    }
    out.write_u32(static_cast<std::uint32_t>(tree.keys.size()));
    for (const auto& [name, sub] : tree.keys) {
        write_text(out, name);
        write_tree(out, sub);
    }
}

// Counts are not trusted: every element is read before the next is made room for, so a count that lies
// ends at the stream's end.
key_tree read_tree(::com::stream_reader& in, int depth) {
    if (depth > max_depth)
        throw damaged_section();
    key_tree tree;
    const std::uint32_t values = in.read_u32();
    for (std::uint32_t i = 0; i < values; ++i) {
        key_tree::value item;
        item.name = read_text(in);
        item.type = in.read_u32();
        const std::uint32_t size = in.read_u32();
        if (size > max_value_bytes)
            throw damaged_section();
        std::vector<BYTE> data;
        for (std::uint32_t left = size; left != 0;) {
            BYTE piece[4096];
            const ULONG count = std::min<std::uint32_t>(left, sizeof piece);
            in.read_exact(piece, count);
            data.insert(data.end(), piece, piece + count);
            left -= count;
        }
        item.data = std::move(data);
        tree.values.push_back(std::move(item));
    }
    const std::uint32_t keys = in.read_u32();
    for (std::uint32_t i = 0; i < keys; ++i) {
        std::u16string name = read_text(in);
        if (name.empty())
            throw damaged_section();
        key_tree sub = read_tree(in, depth + 1);
        tree.keys.emplace_back(std::move(name), std::move(sub));
    }
    return tree;
}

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

void kept_items::write_section(IStream* stream) const {
    if (m_items.empty())
        return;
    ::com::stream_writer out(stream);
    out.write_exact(section_mark, sizeof section_mark);
    out.write_u32(static_cast<std::uint32_t>(m_items.size()));
    for (const kept_item& item : m_items) {
        write_text(out, item.owner);
        write_text(out, item.path);
        write_tree(out, item.fragment);
    }
}

bool kept_items::read_section(IStream* stream) {
    BYTE mark[sizeof section_mark];
    ULONG got = 0;
    while (got < sizeof mark) {
        const ULONG piece = ::com::stream_read(stream, mark + got, sizeof mark - got);
        if (piece == 0)
            break;
        got += piece;
    }
    if (got != sizeof mark || std::memcmp(mark, section_mark, sizeof mark) != 0) {
        LARGE_INTEGER back{};
        back.QuadPart = -static_cast<LONGLONG>(got);
        if (got)
            ::com::check(stream->Seek(back, STREAM_SEEK_CUR, nullptr));
        return false;
    }
    ::com::stream_reader in(stream);
    std::vector<kept_item> read;
    const std::uint32_t count = in.read_u32();
    for (std::uint32_t i = 0; i < count; ++i) {
        kept_item item;
        item.owner = read_text(in);
        item.path = read_text(in);
        item.fragment = read_tree(in, 0);
        read.push_back(std::move(item));
    }
    m_items = std::move(read);
    return true;
}

} // namespace krx::registry
