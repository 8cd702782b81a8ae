#include <modulekit/key_tree.h>

#include <foundation/com/error.h>
#include <foundation/error.h>
#include <modulekit/registry_key.h>
#include <modulekit/stream_reader.h>
#include <modulekit/stream_writer.h>

#include <algorithm>
#include <cstring>

namespace krx::registry {

namespace {

std::vector<std::u16string> sub_key_names(HKEY key) {
    std::vector<std::u16string> names;
    for (DWORD index = 0;; ++index) {
        WCHAR name[MAX_PATH];
        DWORD chars = MAX_PATH;
        if (RegEnumKeyExW(key, index, name, &chars, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
            return names;
        names.emplace_back(name, chars);
    }
}

// What a registry holds: names of 16383 characters, values of 1 MiB here, keys 512 deep.
constexpr std::uint32_t kept_name_chars = 16383;
constexpr std::uint32_t kept_data_bytes = 1u << 20;
constexpr int kept_tree_depth = 512;

void write_kept_name(IStream* stream, const std::u16string& name) {
    ::com::stream_write_u32(stream, static_cast<std::uint32_t>(name.size()));
    if (!name.empty())
        ::com::stream_write_exact(stream, name.data(), static_cast<ULONG>(name.size() * sizeof(char16_t)));
}

std::u16string read_kept_name(IStream* stream) {
    const std::uint32_t length = ::com::stream_read_u32(stream);
    if (length > kept_name_chars)
        throw generic_error(u"The kept section of the backup stream is damaged.");
    std::u16string name(length, u'\0');
    if (length)
        ::com::stream_read_exact(stream, name.data(), static_cast<ULONG>(length * sizeof(char16_t)));
    return name;
}

void write_one_tree(IStream* stream, const key_tree& tree) {
    write_values(stream, tree.values);
    write_trees(stream, tree.keys);
}

named_key_trees read_trees_at(IStream* stream, int depth);

key_tree read_one_tree(IStream* stream, int depth) {
    if (depth > kept_tree_depth)
        throw generic_error(u"The kept section of the backup stream is damaged.");
    key_tree tree;
    tree.values = read_values(stream);
    tree.keys = read_trees_at(stream, depth + 1);
    return tree;
}

named_key_trees read_trees_at(IStream* stream, int depth) {
    named_key_trees trees;
    const std::uint32_t count = ::com::stream_read_u32(stream);
    // Not trusted for a reservation: every entry must read.
    for (std::uint32_t i = 0; i < count; ++i) {
        std::u16string name = read_kept_name(stream);
        trees.emplace_back(std::move(name), read_one_tree(stream, depth));
    }
    return trees;
}

} // namespace

void write_values(IStream* stream, const std::vector<key_tree::value>& values) {
    ::com::stream_write_u32(stream, static_cast<std::uint32_t>(values.size()));
    for (const key_tree::value& item : values) {
        write_kept_name(stream, item.name);
        ::com::stream_write_u32(stream, item.type);
        ::com::stream_write_u32(stream, static_cast<std::uint32_t>(item.data.size()));
        if (!item.data.empty())
            ::com::stream_write_exact(stream, item.data.data(), static_cast<ULONG>(item.data.size()));
    }
}

std::vector<key_tree::value> read_values(IStream* stream) {
    std::vector<key_tree::value> values;
    const std::uint32_t count = ::com::stream_read_u32(stream);
    for (std::uint32_t i = 0; i < count; ++i) {
        key_tree::value item;
        item.name = read_kept_name(stream);
        item.type = ::com::stream_read_u32(stream);
        const std::uint32_t size = ::com::stream_read_u32(stream);
        if (size > kept_data_bytes)
            throw generic_error(u"The kept section of the backup stream is damaged.");
        item.data.resize(size);
        if (size)
            ::com::stream_read_exact(stream, item.data.data(), size);
        values.push_back(std::move(item));
    }
    return values;
}

void write_trees(IStream* stream, const named_key_trees& trees) {
    ::com::stream_write_u32(stream, static_cast<std::uint32_t>(trees.size()));
    for (const auto& [name, tree] : trees) {
        write_kept_name(stream, name);
        write_one_tree(stream, tree);
    }
}

named_key_trees read_trees(IStream* stream) {
    return read_trees_at(stream, 0);
}

void write_section_mark(IStream* stream, const GUID& mark) {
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

key_tree key_tree::read(HKEY key) {
    key_tree tree;
    for (DWORD index = 0;; ++index) {
        WCHAR name[16384];
        DWORD chars = 16384;
        DWORD type = 0;
        DWORD size = 0;
        if (RegEnumValueW(key, index, name, &chars, nullptr, &type, nullptr, &size) != ERROR_SUCCESS)
            break;
        value item{std::u16string(name, chars), type, std::vector<BYTE>(size)};
        DWORD read = size;
        LSTATUS status = RegQueryValueExW(key, item.name.c_str(), nullptr, &type, item.data.data(), &read);
        if (status != ERROR_SUCCESS)
            throw _key::_error(_key::_error::query_value, item.name.c_str(), status);
        item.data.resize(read);
        tree.values.push_back(std::move(item));
    }
    for (const std::u16string& name : sub_key_names(key))
        tree.keys.emplace_back(name, read(key, name.c_str()));
    return tree;
}

bool key_tree::read_value(HKEY key, const WCHAR* name, value& item) {
    DWORD type = 0;
    DWORD size = 0;
    if (RegQueryValueExW(key, name, nullptr, &type, nullptr, &size) != ERROR_SUCCESS)
        return false;
    item.name = name;
    item.type = type;
    item.data.resize(size);
    LSTATUS status = RegQueryValueExW(key, name, nullptr, &type, item.data.data(), &size);
    if (status != ERROR_SUCCESS)
        throw _key::_error(_key::_error::query_value, name, status);
    item.data.resize(size);
    return true;
}

key_tree key_tree::read(HKEY parent, const WCHAR* name) {
    _key sub;
    sub.open(parent, name, KEY_READ);
    return read(sub);
}

void key_tree::write(HKEY key) const {
    for (const value& item : values) {
        LSTATUS status = RegSetValueExW(key, item.name.c_str(), 0, item.type, item.data.data(),
                                        static_cast<DWORD>(item.data.size()));
        if (status != ERROR_SUCCESS)
            throw _key::_error(_key::_error::set_value, item.name.c_str(), status);
    }
    for (const auto& [name, tree] : keys)
        tree.write(key, name.c_str());
}

void key_tree::write(HKEY parent, const WCHAR* name) const {
    _key sub;
    sub.create(parent, name);
    write(sub);
}

bool same_key_name(std::u16string_view a, std::u16string_view b) noexcept {
    auto lower = [](char16_t c) {
        return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c - u'A' + u'a') : c;
    };
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                              [&](char16_t x, char16_t y) { return lower(x) == lower(y); });
}

} // namespace krx::registry
