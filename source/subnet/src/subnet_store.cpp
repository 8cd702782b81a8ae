// The subnet tree in the registry and in the backup stream.
#include "subnet_manager.h"

#include <foundation/com/boundary.h>
#include <foundation/com/error.h>
#include <foundation/io/errors.h>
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

// The texts of the values (REG_SZ of at most 259 characters), by index; a value that cannot be read gives
// no text.
std::vector<std::optional<std::u16string>> value_texts(HKEY key) {
    std::vector<std::optional<std::u16string>> texts;
    for (DWORD index = 0;; ++index) {
        WCHAR name[name_room];
        DWORD chars = name_room;
        DWORD type = 0;
        WCHAR data[name_room] = {};
        DWORD size = sizeof data;
        LSTATUS status =
            RegEnumValueW(key, index, name, &chars, nullptr, &type, reinterpret_cast<BYTE*>(data), &size);
        if (status == ERROR_MORE_DATA) {
            texts.emplace_back();
            continue;
        }
        if (status != ERROR_SUCCESS)
            return texts;
        if (type != REG_SZ) {
            texts.emplace_back();
            continue;
        }
        std::size_t length = size / sizeof(WCHAR);
        while (length && data[length - 1] == 0)
            --length;
        texts.emplace_back(std::u16string(data, length));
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

void keep_key(kept_key_list& kept, HKEY parent, const std::u16string& name) noexcept {
    com::ignore_errors([&] {
        kept.emplace_back(name, key_tree::read(parent, name.c_str()));
        OutputDebugStringW(
            (u"Subnet: the key '" + name + u"' did not load and stays in the store.\n").c_str());
    });
}

void write_kept_subnets(HKEY key, const kept_key_list& kept, const subnet_list& subnets) {
    for (const auto& [name, tree] : kept) {
        if (!writes_child(subnets, name))
            tree.write(key, name.c_str());
    }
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
    HKEY sub = nullptr;
    if (RegOpenKeyExW(key, u"External", 0, KEY_READ, &sub) == ERROR_SUCCESS) {
        for (const auto& text : value_texts(sub)) {
            try {
                if (text)
                    m_routes.push_back(parse_key_name(text->c_str()));
            } catch (const error&) {
            }
        }
        RegCloseKey(sub);
    }
    if (RegOpenKeyExW(key, u"Nodes", 0, KEY_READ, &sub) == ERROR_SUCCESS) {
        for (const auto& text : value_texts(sub)) {
            if (!text)
                continue;
            node_entry entry;
            try {
                com::parse_moniker(text->c_str(), entry.moniker.put());
            } catch (const error&) {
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
                keep_key(m_kept_subnets, sub, name);
            }
        }
        RegCloseKey(sub);
        sort_list(m_children);
    }
}

void CSubnet::write_contents(HKEY key) {
    set_text(key, u"Name", m_name);
    krx::registry::_key writer;
    auto reset = [&](const WCHAR* name, bool keep) {
        delete_tree(key, name);
        if (keep)
            writer.create(key, name);
    };
    reset(u"External", !m_routes.empty());
    for (std::size_t i = 0; i < m_routes.size(); ++i)
        set_text(writer, numbered(u"Route", i + 1).c_str(), key_name(m_routes[i]));
    reset(u"Nodes", !m_nodes.empty());
    for (std::size_t i = 0; i < m_nodes.size(); ++i) {
        std::u16string text = moniker_text(m_nodes[i]);
        set_text(writer, numbered(u"Node", i + 1).c_str(), text.empty() ? u"(none)" : text);
    }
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
    kept[pair_key(m_pair)] = kept_subnet_keys{m_kept_extensions, m_kept_subnets};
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
    }
    for (const auto& child : m_children)
        child->adopt_kept_keys(kept);
}

void CSubnet::write_name_and_routes() {
    krx::registry::_key key;
    key.create(HKEY_LOCAL_MACHINE, (std::u16string(module_key_path) + u"\\" + key_path()).c_str());
    set_text(key, u"Name", m_name);
    delete_tree(key, u"External");
    if (m_routes.empty())
        return;
    krx::registry::_key routes;
    routes.create(key, u"External");
    for (std::size_t i = 0; i < m_routes.size(); ++i)
        set_text(routes, numbered(u"Route", i + 1).c_str(), key_name(m_routes[i]));
}

void CSubnet::write_nodes() {
    krx::registry::_key key;
    key.create(HKEY_LOCAL_MACHINE, (std::u16string(module_key_path) + u"\\" + key_path()).c_str());
    delete_tree(key, u"Nodes");
    if (m_nodes.empty())
        return;
    krx::registry::_key nodes;
    nodes.create(key, u"Nodes");
    for (std::size_t i = 0; i < m_nodes.size(); ++i) {
        std::u16string text = moniker_text(m_nodes[i]);
        set_text(nodes, numbered(u"Node", i + 1).c_str(), text.empty() ? u"(none)" : text);
    }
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
