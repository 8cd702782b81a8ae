#include <modulekit/key_tree_stream.h>

#include <foundation/com/error.h>
#include <foundation/error.h>
#include <foundation/io/errors.h>
#include <modulekit/stream_reader.h>
#include <modulekit/stream_writer.h>

#include <algorithm>
#include <cstring>

namespace krx::registry {

namespace {

// The longest value name a registry holds; key names are shorter.
constexpr std::uint32_t longest_text = 16383;
// The largest value data the form carries.
constexpr std::uint32_t largest_data = 1u << 20;
// The deepest a registry's keys nest.
constexpr unsigned deepest = 512;
// Data is taken from the stream in pieces of at most this many bytes.
constexpr std::uint32_t piece_bytes = 64u << 10;

void put_u32(std::vector<std::uint8_t>& bytes, std::uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8)
        bytes.push_back(static_cast<std::uint8_t>(value >> shift));
}

std::uint32_t bounded(std::size_t size, std::uint32_t bound) {
    if (size > bound)
        throw io::overflow(static_cast<std::uint32_t>(std::min<std::size_t>(size, UINT32_MAX)), bound);
    return static_cast<std::uint32_t>(size);
}

// A key's name: never empty, and no path (the tree is written below one key and nowhere else).
std::u16string read_key_name(ISequentialStream* stream) {
    std::u16string name = read_text(stream);
    if (name.empty() || name.find(u'\\') != std::u16string::npos)
        throw generic_error(u"A key of the stream has no key name.");
    return name;
}

key_tree read_tree(ISequentialStream* stream, unsigned depth) {
    if (depth > deepest)
        throw io::overflow(depth, deepest);
    key_tree tree;
    tree.values = read_values(stream);
    for (std::uint32_t keys = ::com::stream_read_u32(stream); keys != 0; --keys) {
        std::u16string name = read_key_name(stream);
        tree.keys.emplace_back(std::move(name), read_tree(stream, depth + 1));
    }
    return tree;
}

template <class read_name>
named_key_trees read_list(ISequentialStream* stream, read_name name_of) {
    named_key_trees trees;
    for (std::uint32_t count = ::com::stream_read_u32(stream); count != 0; --count) {
        std::u16string name = name_of(stream);
        trees.emplace_back(std::move(name), read_tree(stream, 0));
    }
    return trees;
}

void write_bytes(ISequentialStream* stream, const std::vector<std::uint8_t>& bytes) {
    ::com::stream_write_exact(stream, bytes.data(), static_cast<ULONG>(bytes.size()));
}

} // namespace

void append_text(std::vector<std::uint8_t>& bytes, std::u16string_view text) {
    put_u32(bytes, bounded(text.size(), longest_text));
    for (char16_t unit : text) {
        bytes.push_back(static_cast<std::uint8_t>(unit));
        bytes.push_back(static_cast<std::uint8_t>(unit >> 8));
    }
}

std::u16string read_text(ISequentialStream* stream) {
    const std::uint32_t length = ::com::stream_read_u32(stream);
    if (length > longest_text)
        throw io::overflow(length, longest_text);
    std::u16string text;
    text.reserve(length);
    for (std::uint32_t i = 0; i < length; ++i)
        text.push_back(static_cast<char16_t>(::com::stream_read_u16(stream)));
    return text;
}

void append_values(std::vector<std::uint8_t>& bytes, const std::vector<key_tree::value>& values) {
    put_u32(bytes, static_cast<std::uint32_t>(values.size()));
    for (const key_tree::value& item : values) {
        append_text(bytes, item.name);
        put_u32(bytes, item.type);
        put_u32(bytes, bounded(item.data.size(), largest_data));
        bytes.insert(bytes.end(), item.data.begin(), item.data.end());
    }
}

std::vector<key_tree::value> read_values(ISequentialStream* stream) {
    std::vector<key_tree::value> values;
    for (std::uint32_t count = ::com::stream_read_u32(stream); count != 0; --count) {
        key_tree::value item;
        item.name = read_text(stream);
        item.type = ::com::stream_read_u32(stream);
        std::uint32_t left = ::com::stream_read_u32(stream);
        if (left > largest_data)
            throw io::overflow(left, largest_data);
        while (left != 0) {
            const std::uint32_t piece = std::min(left, piece_bytes);
            const std::size_t at = item.data.size();
            item.data.resize(at + piece);
            ::com::stream_read_exact(stream, item.data.data() + at, piece);
            left -= piece;
        }
        values.push_back(std::move(item));
    }
    return values;
}

void append_key_tree(std::vector<std::uint8_t>& bytes, const key_tree& tree) {
    append_values(bytes, tree.values);
    append_key_trees(bytes, tree.keys);
}

key_tree read_key_tree(ISequentialStream* stream) {
    return read_tree(stream, 0);
}

void append_named_key_tree(std::vector<std::uint8_t>& bytes, std::u16string_view name, const key_tree& tree) {
    append_text(bytes, name);
    append_key_tree(bytes, tree);
}

std::pair<std::u16string, key_tree> read_named_key_tree(ISequentialStream* stream) {
    std::u16string name = read_key_name(stream);
    return {std::move(name), read_tree(stream, 0)};
}

void append_key_trees(std::vector<std::uint8_t>& bytes, const named_key_trees& trees) {
    put_u32(bytes, static_cast<std::uint32_t>(trees.size()));
    for (const auto& [name, tree] : trees)
        append_named_key_tree(bytes, name, tree);
}

named_key_trees read_key_trees(ISequentialStream* stream) {
    return read_list(stream, read_key_name);
}

named_key_trees read_key_trees_by_text(ISequentialStream* stream) {
    return read_list(stream, read_text);
}

void write_values(ISequentialStream* stream, const std::vector<key_tree::value>& values) {
    std::vector<std::uint8_t> bytes;
    append_values(bytes, values);
    write_bytes(stream, bytes);
}

void write_key_trees(ISequentialStream* stream, const named_key_trees& trees) {
    std::vector<std::uint8_t> bytes;
    append_key_trees(bytes, trees);
    write_bytes(stream, bytes);
}

void write_section_mark(ISequentialStream* stream, const GUID& mark) {
    ::com::stream_write_exact(stream, &mark, sizeof mark);
}

bool read_section_mark(IStream* stream, const GUID& mark) {
    BYTE read[sizeof mark];
    ULONG got = 0;
    while (got < sizeof read) {
        const ULONG piece = ::com::stream_read(stream, read + got, sizeof read - got);
        if (piece == 0)
            break;
        got += piece;
    }
    if (got == sizeof read && std::memcmp(read, &mark, sizeof read) == 0)
        return true;
    if (got) {
        LARGE_INTEGER back{};
        back.QuadPart = -static_cast<LONGLONG>(got);
        ::com::check(stream->Seek(back, STREAM_SEEK_CUR, nullptr));
    }
    return false;
}

} // namespace krx::registry
