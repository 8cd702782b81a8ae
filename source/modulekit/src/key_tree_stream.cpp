#include <modulekit/key_tree_stream.h>

#include <modulekit/stream_reader.h>

#include <foundation/error.h>
#include <foundation/io/errors.h>

#include <algorithm>

namespace krx::registry {

namespace {

// The longest value name a registry holds; key names are shorter.
constexpr std::uint32_t longest_name = 16383;
// The deepest a registry's keys nest.
constexpr unsigned deepest = 512;
// Data is taken from the stream in pieces of at most this many bytes.
constexpr std::uint32_t piece_bytes = 64u << 10;

void put_u32(std::vector<std::uint8_t>& bytes, std::uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8)
        bytes.push_back(static_cast<std::uint8_t>(value >> shift));
}

void put_name(std::vector<std::uint8_t>& bytes, std::u16string_view name) {
    put_u32(bytes, static_cast<std::uint32_t>(name.size()));
    for (char16_t unit : name) {
        bytes.push_back(static_cast<std::uint8_t>(unit));
        bytes.push_back(static_cast<std::uint8_t>(unit >> 8));
    }
}

std::u16string read_name(ISequentialStream* stream) {
    const std::uint32_t length = ::com::stream_read_u32(stream);
    if (length > longest_name)
        throw io::overflow(length, longest_name);
    std::u16string name;
    name.reserve(length);
    for (std::uint32_t i = 0; i < length; ++i)
        name.push_back(static_cast<char16_t>(::com::stream_read_u16(stream)));
    return name;
}

// A key's name: never empty, and no path (the tree is written below one key and nowhere else).
std::u16string read_key_name(ISequentialStream* stream) {
    std::u16string name = read_name(stream);
    if (name.empty() || name.find(u'\\') != std::u16string::npos)
        throw generic_error(u"A key of the stream has no key name.");
    return name;
}

key_tree read_tree(ISequentialStream* stream, unsigned depth) {
    if (depth > deepest)
        throw io::overflow(depth, deepest);
    key_tree tree;
    for (std::uint32_t values = ::com::stream_read_u32(stream); values != 0; --values) {
        key_tree::value item;
        item.name = read_name(stream);
        item.type = ::com::stream_read_u32(stream);
        std::uint32_t left = ::com::stream_read_u32(stream);
        while (left != 0) {
            const std::uint32_t piece = std::min(left, piece_bytes);
            const std::size_t at = item.data.size();
            item.data.resize(at + piece);
            ::com::stream_read_exact(stream, item.data.data() + at, piece);
            left -= piece;
        }
        tree.values.push_back(std::move(item));
    }
    for (std::uint32_t keys = ::com::stream_read_u32(stream); keys != 0; --keys) {
        std::u16string name = read_key_name(stream);
        tree.keys.emplace_back(std::move(name), read_tree(stream, depth + 1));
    }
    return tree;
}

} // namespace

void append_key_tree(std::vector<std::uint8_t>& bytes, const key_tree& tree) {
    put_u32(bytes, static_cast<std::uint32_t>(tree.values.size()));
    for (const key_tree::value& item : tree.values) {
        put_name(bytes, item.name);
        put_u32(bytes, item.type);
        put_u32(bytes, static_cast<std::uint32_t>(item.data.size()));
        bytes.insert(bytes.end(), item.data.begin(), item.data.end());
    }
    put_u32(bytes, static_cast<std::uint32_t>(tree.keys.size()));
    for (const auto& [name, sub] : tree.keys)
        append_named_key_tree(bytes, name, sub);
}

void append_named_key_tree(std::vector<std::uint8_t>& bytes, std::u16string_view name, const key_tree& tree) {
    put_name(bytes, name);
    append_key_tree(bytes, tree);
}

key_tree read_key_tree(ISequentialStream* stream) {
    return read_tree(stream, 0);
}

std::pair<std::u16string, key_tree> read_named_key_tree(ISequentialStream* stream) {
    std::u16string name = read_key_name(stream);
    return {std::move(name), read_tree(stream, 0)};
}

} // namespace krx::registry
