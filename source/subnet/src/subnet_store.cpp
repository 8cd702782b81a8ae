// The subnet tree in the registry and in the backup stream.
#include "subnet_manager.h"

#include <foundation/com/boundary.h>
#include <foundation/com/error.h>
#include <foundation/io/errors.h>
#include <modulekit/key_tree_stream.h>
#include <modulekit/moniker.h>
#include <modulekit/registry_key.h>
#include <modulekit/stream_reader.h>
#include <modulekit/stream_writer.h>
#include <win/debug.h>
#include <win/moniker.h>

#include <algorithm>
#include <optional>
#include <string>

namespace subnet {

namespace {

using registry_error = krx::registry::_key::_error;

constexpr DWORD name_room = 260;

// The sub-keys of a subnet key that the service reads.
constexpr const char16_t* known_sub_keys[] = {u"External", u"Nodes", u"Extensions", u"Subnets"};

void set_text(HKEY key, const WCHAR* name, const std::u16string& text) {
    LSTATUS status = RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                                    static_cast<DWORD>((text.size() + 1) * sizeof(WCHAR)));
    if (status != ERROR_SUCCESS)
        throw registry_error(registry_error::set_value, name, status);
}

// The names of the sub-keys, by index from 0 until the first that fails.
std::vector<std::u16string> sub_key_names(HKEY key) {
    std::vector<std::u16string> names;
    for (DWORD index = 0;; ++index) {
        WCHAR name[name_room];
        DWORD chars = name_room;
        if (RegEnumKeyExW(key, index, name, &chars, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
            return names;
        names.emplace_back(name, chars);
    }
}

// "Route 3", "Node 12".
std::u16string numbered(const char16_t* prefix, std::size_t number) {
    std::u16string text(prefix);
    text += u' ';
    for (char c : std::to_string(number))
        text += static_cast<char16_t>(c);
    return text;
}

// A value by name, with its text when it is a REG_SZ of at most 259 characters.
struct value_text {
    std::u16string name;
    std::optional<std::u16string> text;
};

// The values of key by index.
std::vector<value_text> value_texts(HKEY key) {
    std::vector<value_text> texts;
    constexpr DWORD value_name_room = 16384;
    std::vector<WCHAR> room(value_name_room);
    for (DWORD index = 0;; ++index) {
        WCHAR* name = room.data();
        DWORD chars = value_name_room;
        DWORD type = 0;
        WCHAR data[name_room] = {};
        DWORD size = sizeof data;
        LSTATUS status =
            RegEnumValueW(key, index, name, &chars, nullptr, &type, reinterpret_cast<BYTE*>(data), &size);
        if (status == ERROR_MORE_DATA && chars < value_name_room) {
            // The name fits, the data does not: no text.
            texts.push_back({std::u16string(name, chars), std::nullopt});
            continue;
        }
        if (status != ERROR_SUCCESS)
            return texts;
        if (type != REG_SZ) {
            texts.push_back({std::u16string(name, chars), std::nullopt});
            continue;
        }
        std::size_t length = size / sizeof(WCHAR);
        while (length && data[length - 1] == 0)
            --length;
        texts.push_back({std::u16string(name, chars), std::u16string(data, length)});
    }
}

// Keeps the value of key as it is stored, traced with its path below the module key and why.
void keep_value(kept_value_list& kept, HKEY key, const std::u16string& path, const std::u16string& name,
                const char16_t* why = u"did not load") noexcept {
    com::ignore_errors([&] {
        krx::registry::key_tree::value item;
        if (!krx::registry::key_tree::read_value(key, name.c_str(), item))
            return;
        kept.push_back(std::move(item));
        OutputDebugStringW(
            (u"Subnet: the value '" + name + u"' of '" + path + u"' " + why + u" and stays in the store.\n")
                .c_str());
    });
}

void write_values(HKEY key, const kept_value_list& values) {
    for (const auto& item : values) {
        LSTATUS status = RegSetValueExW(key, item.name.c_str(), 0, item.type, item.data.data(),
                                        static_cast<DWORD>(item.data.size()));
        if (status != ERROR_SUCCESS)
            throw registry_error(registry_error::set_value, item.name.c_str(), status);
    }
}

bool keeps_value(const kept_value_list& kept, const std::u16string& name) {
    return std::any_of(kept.begin(), kept.end(),
                       [&](const auto& item) { return krx::registry::same_key_name(item.name, name); });
}

// Writes the texts as "<prefix> 1", "<prefix> 2", ..., but for the numbers whose names a kept value has,
// and the kept values under their own names.
void write_numbered(HKEY key, const char16_t* prefix, const std::vector<std::u16string>& texts,
                    const kept_value_list& kept) {
    std::size_t number = 0;
    for (const std::u16string& text : texts) {
        std::u16string name;
        do
            name = numbered(prefix, ++number);
        while (keeps_value(kept, name));
        set_text(key, name.c_str(), text);
    }
    write_values(key, kept);
}

// Deletes parent\name with everything below it; a missing key is no error.
void delete_tree(HKEY parent, const WCHAR* name) {
    HKEY key = nullptr;
    LSTATUS status = RegOpenKeyExW(parent, name, 0, KEY_ALL_ACCESS, &key);
    if (status == ERROR_FILE_NOT_FOUND)
        return;
    if (status != ERROR_SUCCESS)
        throw registry_error(registry_error::open_key, name, status);
    const std::vector<std::u16string> names = sub_key_names(key);
    try {
        for (const std::u16string& sub : names)
            delete_tree(key, sub.c_str());
    } catch (...) {
        RegCloseKey(key);
        throw;
    }
    RegCloseKey(key);
    status = RegDeleteKeyW(parent, name);
    if (status != ERROR_SUCCESS && status != ERROR_FILE_NOT_FOUND)
        throw registry_error(registry_error::delete_key, name, status);
}

std::u16string moniker_text(const node_entry& entry);

std::vector<std::u16string> route_texts(const std::vector<address_pair>& routes) {
    std::vector<std::u16string> texts;
    for (const address_pair& route : routes)
        texts.push_back(key_name(route));
    return texts;
}

std::vector<std::u16string> node_texts(const std::vector<node_entry>& nodes) {
    std::vector<std::u16string> texts;
    for (const node_entry& entry : nodes) {
        std::u16string text = moniker_text(entry);
        texts.push_back(text.empty() ? u"(none)" : text);
    }
    return texts;
}

std::u16string moniker_text(const node_entry& entry) {
    krx::com::com_ptr<IMoniker> moniker = entry.moniker;
    if (!moniker && entry.iface)
        krx::get_moniker(entry.iface.get(), moniker.put());
    if (!moniker)
        return {};
    krx::com::com_ptr<IBindCtx> context;
    com::check(CreateBindCtx(0, context.put()));
    LPOLESTR name = nullptr;
    com::check(moniker->GetDisplayName(context.get(), nullptr, &name));
    std::u16string text = name ? std::u16string(name) : std::u16string();
    CoTaskMemFree(name);
    return text;
}

std::uint64_t pair_key(address_pair pair) {
    return static_cast<std::uint64_t>(pair.address) << 32 | pair.mask;
}

// Adds entry to list unless list has a key of its name.
void add_kept(kept_key_list& list, const std::pair<std::u16string, key_tree>& entry) {
    if (std::none_of(list.begin(), list.end(),
                     [&](const auto& own) { return krx::registry::same_key_name(own.first, entry.first); }))
        list.push_back(entry);
}

void add_kept_values(kept_value_list& list, const kept_value_list& values) {
    for (const auto& item : values) {
        if (!keeps_value(list, item.name))
            list.push_back(item);
    }
}

void sort_list(subnet_list& list) {
    std::stable_sort(list.begin(), list.end(),
                     [](const auto& a, const auto& b) { return load_order(a->pair(), b->pair()); });
}

} // namespace

bool writes_child(const subnet_list& subnets, const std::u16string& name) {
    return std::any_of(subnets.begin(), subnets.end(), [&](const auto& subnet) {
        return krx::registry::same_key_name(key_name(subnet->pair()), name);
    });
}

void keep_key(kept_key_list& kept, HKEY parent, const std::u16string& parent_path, const std::u16string& name,
              const char16_t* why) noexcept {
    com::ignore_errors([&] {
        kept.emplace_back(name, key_tree::read(parent, name.c_str()));
        const std::u16string path = parent_path.empty() ? name : parent_path + u"\\" + name;
        OutputDebugStringW(
            (u"Subnet: the key '" + path + u"' " + why + u" and stays in the store.\n").c_str());
    });
}

void write_kept_subnets(HKEY key, const kept_key_list& kept, const subnet_list& subnets) {
    for (const auto& [name, tree] : kept) {
        if (!writes_child(subnets, name))
            tree.write(key, name.c_str());
    }
}

namespace {

// {3B8C58D1-6E0F-4C77-9A4B-52D1E0C7A911}
constexpr GUID kept_section_mark = {
    0x3B8C58D1, 0x6E0F, 0x4C77, {0x9A, 0x4B, 0x52, 0xD1, 0xE0, 0xC7, 0xA9, 0x11}};

} // namespace

void write_kept_section(IStream* stream, const kept_key_list& top, const kept_keys_by_pair& kept) {
    if (top.empty() && kept.empty())
        return;
    krx::registry::write_section_mark(stream, kept_section_mark);
    krx::registry::write_key_trees(stream, top);
    com::stream_writer out(stream);
    out.write_u32(static_cast<std::uint32_t>(kept.size()));
    for (const auto& [pair, keys] : kept) {
        out.write_u32(static_cast<std::uint32_t>(pair >> 32));
        out.write_u32(static_cast<std::uint32_t>(pair));
        krx::registry::write_key_trees(stream, keys.extensions);
        krx::registry::write_key_trees(stream, keys.subnets);
        krx::registry::write_values(stream, keys.routes);
        krx::registry::write_values(stream, keys.nodes);
        krx::registry::write_values(stream, keys.values);
        krx::registry::write_key_trees(stream, keys.others);
    }
}

bool read_kept_section(IStream* stream, kept_key_list& top, kept_keys_by_pair& kept) {
    if (!krx::registry::read_section_mark(stream, kept_section_mark))
        return false;
    top = krx::registry::read_key_trees(stream);
    com::stream_reader in(stream);
    const std::uint32_t count = in.read_u32();
    for (std::uint32_t i = 0; i < count; ++i) {
        address_pair pair;
        pair.address = in.read_u32();
        pair.mask = in.read_u32();
        kept_subnet_keys keys;
        keys.extensions = krx::registry::read_key_trees(stream);
        keys.subnets = krx::registry::read_key_trees(stream);
        keys.routes = krx::registry::read_values(stream);
        keys.nodes = krx::registry::read_values(stream);
        keys.values = krx::registry::read_values(stream);
        keys.others = krx::registry::read_key_trees(stream);
        kept[pair_key(pair)] = std::move(keys);
    }
    return true;
}

void merge_kept(kept_key_list& into, const kept_key_list& over) {
    kept_key_list merged = over;
    for (const auto& entry : into)
        add_kept(merged, entry);
    into = std::move(merged);
}

void merge_kept(kept_subnet_keys& into, const kept_subnet_keys& over) {
    merge_kept(into.extensions, over.extensions);
    merge_kept(into.subnets, over.subnets);
    kept_value_list routes = over.routes;
    add_kept_values(routes, into.routes);
    into.routes = std::move(routes);
    kept_value_list nodes = over.nodes;
    add_kept_values(nodes, into.nodes);
    into.nodes = std::move(nodes);
    kept_value_list values = over.values;
    add_kept_values(values, into.values);
    into.values = std::move(values);
    merge_kept(into.others, over.others);
}

void CSubnet::load_contents(HKEY key) {
    {
        WCHAR name[name_room] = {};
        DWORD type = 0;
        DWORD size = sizeof name - sizeof(WCHAR);
        if (RegQueryValueExW(key, u"Name", nullptr, &type, reinterpret_cast<BYTE*>(name), &size) ==
                ERROR_SUCCESS &&
            type == REG_SZ)
            m_name.assign(name, size / sizeof(WCHAR));
        else
            m_name.clear();
        while (!m_name.empty() && m_name.back() == 0)
            m_name.pop_back();
    }
    // What the service does not read of its key stays as stored.
    for (const auto& [name, text] : value_texts(key)) {
        if (!krx::registry::same_key_name(name, u"Name"))
            keep_value(m_kept_values, key, key_path(), name, u"is not one the service reads");
    }
    for (const std::u16string& name : sub_key_names(key)) {
        if (std::none_of(std::begin(known_sub_keys), std::end(known_sub_keys),
                         [&](const char16_t* known) { return krx::registry::same_key_name(name, known); }))
            keep_key(m_kept_others, key, key_path(), name, u"is not one the service reads");
    }
    // A route or node value that does not read is kept as it is stored; the others load.
    HKEY sub = nullptr;
    if (RegOpenKeyExW(key, u"External", 0, KEY_READ, &sub) == ERROR_SUCCESS) {
        for (const auto& [name, text] : value_texts(sub)) {
            try {
                if (!text)
                    throw generic_error(u"not a text");
                m_routes.push_back(parse_key_name(text->c_str()));
            } catch (const error&) {
                keep_value(m_kept_routes, sub, key_path() + u"\\External", name);
            }
        }
        RegCloseKey(sub);
    }
    if (RegOpenKeyExW(key, u"Nodes", 0, KEY_READ, &sub) == ERROR_SUCCESS) {
        for (const auto& [name, text] : value_texts(sub)) {
            node_entry entry;
            try {
                if (!text)
                    throw generic_error(u"not a text");
                com::parse_moniker(text->c_str(), entry.moniker.put());
            } catch (const error&) {
                keep_value(m_kept_nodes, sub, key_path() + u"\\Nodes", name);
                continue;
            }
            m_nodes.push_back(std::move(entry));
        }
        RegCloseKey(sub);
    }
    if (RegOpenKeyExW(key, u"Extensions", 0, KEY_READ, &sub) == ERROR_SUCCESS) {
        for (const std::u16string& name : sub_key_names(sub))
            load_extension(sub, name.c_str());
        RegCloseKey(sub);
    }
    if (RegOpenKeyExW(key, u"Subnets", 0, KEY_READ, &sub) == ERROR_SUCCESS) {
        for (const std::u16string& name : sub_key_names(sub)) {
            krx::com::com_ptr<CSubnet> child;
            try {
                child = CSubnet::create(m_manager, this, parse_key_name(name.c_str()));
                krx::registry::_key child_key;
                child_key.create(sub, name.c_str());
                child->load_contents(child_key);
                m_children.push_back(child);
            } catch (...) {
                if (child) {
                    com::ignore_errors([&] { child->unload_step(); });
                }
                keep_key(m_kept_subnets, sub, key_path() + u"\\Subnets", name);
            }
        }
        RegCloseKey(sub);
        sort_list(m_children);
    }
}

void CSubnet::write_contents(HKEY key) {
    set_text(key, u"Name", m_name);
    write_values(key, m_kept_values);
    for (const auto& [name, tree] : m_kept_others)
        tree.write(key, name.c_str());
    krx::registry::_key writer;
    auto reset = [&](const WCHAR* name, bool keep) {
        delete_tree(key, name);
        if (keep)
            writer.create(key, name);
    };
    const bool routes = !m_routes.empty() || !m_kept_routes.empty();
    reset(u"External", routes);
    if (routes)
        write_numbered(writer, u"Route", route_texts(m_routes), m_kept_routes);
    const bool nodes = !m_nodes.empty() || !m_kept_nodes.empty();
    reset(u"Nodes", nodes);
    if (nodes)
        write_numbered(writer, u"Node", node_texts(m_nodes), m_kept_nodes);
    reset(u"Extensions", !m_extensions.empty() || !m_kept_extensions.empty());
    if (writer && (!m_extensions.empty() || !m_kept_extensions.empty()))
        save_extensions(writer);
    reset(u"Subnets", !m_children.empty() || !m_kept_subnets.empty());
    if (!m_kept_subnets.empty())
        write_kept_subnets(writer, m_kept_subnets, m_children);
    for (const auto& child : m_children) {
        krx::registry::_key child_key;
        child_key.create(writer, key_name(child->pair()).c_str());
        child->write_contents(child_key);
    }
}

void CSubnet::collect_kept_keys(kept_keys_by_pair& kept) const {
    kept[pair_key(m_pair)] = kept_subnet_keys{m_kept_extensions, m_kept_subnets, m_kept_routes,
                                              m_kept_nodes,      m_kept_values,  m_kept_others};
    for (const auto& child : m_children)
        child->collect_kept_keys(kept);
}

void CSubnet::adopt_kept_keys(const kept_keys_by_pair& kept) {
    if (auto found = kept.find(pair_key(m_pair)); found != kept.end()) {
        for (const auto& entry : found->second.extensions) {
            auto named = [&](const CLSID& clsid) {
                return krx::registry::same_key_name(extension_key_name(clsid), entry.first);
            };
            if (std::none_of(m_extensions.begin(), m_extensions.end(),
                             [&](const auto& hosted) { return named(hosted.first); }))
                add_kept(m_kept_extensions, entry);
        }
        for (const auto& entry : found->second.subnets) {
            if (!writes_child(m_children, entry.first))
                add_kept(m_kept_subnets, entry);
        }
        add_kept_values(m_kept_routes, found->second.routes);
        add_kept_values(m_kept_nodes, found->second.nodes);
        add_kept_values(m_kept_values, found->second.values);
        for (const auto& entry : found->second.others)
            add_kept(m_kept_others, entry);
    }
    for (const auto& child : m_children)
        child->adopt_kept_keys(kept);
}

void CSubnet::write_name_and_routes() {
    krx::registry::_key key;
    key.create(HKEY_LOCAL_MACHINE, (std::u16string(module_key_path) + u"\\" + key_path()).c_str());
    set_text(key, u"Name", m_name);
    delete_tree(key, u"External");
    if (m_routes.empty() && m_kept_routes.empty())
        return;
    krx::registry::_key routes;
    routes.create(key, u"External");
    write_numbered(routes, u"Route", route_texts(m_routes), m_kept_routes);
}

void CSubnet::write_nodes() {
    krx::registry::_key key;
    key.create(HKEY_LOCAL_MACHINE, (std::u16string(module_key_path) + u"\\" + key_path()).c_str());
    delete_tree(key, u"Nodes");
    if (m_nodes.empty() && m_kept_nodes.empty())
        return;
    krx::registry::_key nodes;
    nodes.create(key, u"Nodes");
    write_numbered(nodes, u"Node", node_texts(m_nodes), m_kept_nodes);
}

void CSubnet::move_key(const std::u16string& old_path) {
    krx::registry::_key module_key;
    module_key.create(HKEY_LOCAL_MACHINE, module_key_path);
    module_key.delete_key(old_path.c_str(), false);
    krx::registry::_key key;
    key.create(module_key, key_path().c_str());
    write_contents(key);
}

void CSubnet::backup(IStream* stream, LONG system) {
    com::stream_writer out(stream);
    out.write_u32(m_pair.address);
    out.write_u32(m_pair.mask);
    out.write_string(m_name.c_str());
    out.write_u32(static_cast<std::uint32_t>(m_routes.size()));
    for (const address_pair& route : m_routes) {
        out.write_u32(route.address);
        out.write_u32(route.mask);
    }
    out.write_u32(static_cast<std::uint32_t>(m_nodes.size()));
    for (const node_entry& entry : m_nodes)
        out.write_string(moniker_text(entry).c_str());
    backup_extensions(stream, system);
    out.write_u32(static_cast<std::uint32_t>(m_children.size()));
    for (const auto& child : m_children)
        child->backup(stream, system);
}

void CSubnet::restore_contents(IStream* stream, LONG system) {
    com::stream_reader in(stream);
    WCHAR text[260];
    in.read_string(text);
    m_name = text;
    const std::uint32_t routes = in.read_u32();
    for (std::uint32_t i = 0; i < routes; ++i) {
        address_pair route;
        route.address = in.read_u32();
        route.mask = in.read_u32();
        m_routes.push_back(route);
    }
    const std::uint32_t nodes = in.read_u32();
    for (std::uint32_t i = 0; i < nodes; ++i) {
        in.read_string(text);
        node_entry entry;
        if (text[0]) {
            try {
                com::parse_moniker(text, entry.moniker.put());
            } catch (const error&) {
                continue;
            }
        }
        m_nodes.push_back(std::move(entry));
    }
    const std::uint32_t extensions = in.read_u32();
    for (std::uint32_t i = 0; i < extensions; ++i)
        restore_extension(stream, system);
    const std::uint32_t children = in.read_u32();
    for (std::uint32_t i = 0; i < children; ++i) {
        address_pair pair;
        pair.address = in.read_u32();
        pair.mask = in.read_u32();
        krx::com::com_ptr<CSubnet> child = CSubnet::create(m_manager, this, pair);
        m_children.push_back(child);
        child->restore_contents(stream, system);
    }
}

} // namespace subnet
