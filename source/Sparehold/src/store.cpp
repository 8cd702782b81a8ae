// The registry form of the tree: every object's key below the module key, named by its binding value.
#include "community.h"
#include "manager.h"

#include <foundation/io/errors.h>
#include <foundation/text/errors.h>
#include <krx/platform/registry_store.h>
#include <modulekit/kept_items.h>
#include <modulekit/moniker.h>
#include <win/registry.h>

#include <algorithm>

namespace sparehold {
struct role_option;
struct type_option;
} // namespace sparehold

template <>
struct io::type_name<bool> {
    static constexpr const char* value = "bool";
};
template <>
struct io::type_name<sparehold::role_option> {
    static constexpr const char* value = "enumeration<struct redundancy_outlet_role_traits>";
};
template <>
struct io::type_name<sparehold::type_option> {
    static constexpr const char* value = "enumeration<struct power_strip_type_traits>";
};

namespace sparehold {

namespace {

// The names of a key's sub-keys, in the store's order.
std::vector<std::u16string> sub_keys(const krx::registry::_key& key) {
    std::vector<std::u16string> names;
    for (DWORD index = 0;; ++index) {
        WCHAR name[260];
        DWORD length = 260;
        if (RegEnumKeyExW(key.get(), index, name, &length, nullptr, nullptr, nullptr, nullptr) !=
            ERROR_SUCCESS)
            break;
        names.emplace_back(name);
    }
    return names;
}

struct expected_number : static_error_impl<expected_number> {
    static constexpr const WCHAR* text = u"Expected a number.";
};

// An unsigned decimal with an optional "+", all of the text.
std::uint32_t parse_unsigned(const std::u16string& text, std::uint32_t limit = 0xFFFFFFFF) {
    std::size_t i = 0;
    if (i < text.size() && text[i] == u'-')
        throw io::unexpected_value<char>('-');
    if (i < text.size() && text[i] == u'+')
        ++i;
    if (i >= text.size() || text.size() - i > 1000)
        throw expected_number();
    std::uint64_t value = 0;
    for (; i < text.size(); ++i) {
        if (text[i] < u'0' || text[i] > u'9')
            throw expected_number();
        value = value * 10 + static_cast<std::uint64_t>(text[i] - u'0');
        if (value > limit)
            throw text::integer_overflow();
    }
    return static_cast<std::uint32_t>(value);
}

std::int32_t parse_signed(const std::u16string& text) {
    if (!text.empty() && text[0] == u'-') {
        std::uint32_t magnitude = parse_unsigned(text.substr(1), 0x80000000u);
        return static_cast<std::int32_t>(0u - magnitude);
    }
    return static_cast<std::int32_t>(parse_unsigned(text, 0x7FFFFFFF));
}

std::uint32_t parse_address(const std::u16string& text) {
    std::uint32_t address = 0;
    std::size_t start = 0;
    for (int octet = 0; octet < 4; ++octet) {
        std::size_t end = octet < 3 ? text.find(u'.', start) : text.size();
        if (end == std::u16string::npos)
            throw io::expected_value<char>('.');
        address = (address << 8) | parse_unsigned(text.substr(start, end - start), 255);
        start = end + 1;
    }
    return address;
}

// The entry of a table whose text begins the value, the letters compared without regard to case; the
// longest wins.
template <class Option>
LONG parse_option(const std::u16string& text, std::initializer_list<std::pair<const char16_t*, LONG>> table) {
    auto lower = [](char16_t c) {
        return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c - u'A' + u'a') : c;
    };
    std::size_t best = 0;
    LONG found = -1;
    bool any = false;
    for (const auto& [entry, value] : table) {
        std::u16string name = entry;
        if (name.size() > text.size() || name.size() < best)
            continue;
        bool match = true;
        for (std::size_t i = 0; i < name.size() && match; ++i)
            match = lower(name[i]) == lower(text[i]);
        if (match) {
            best = name.size();
            found = value;
            any = true;
        }
    }
    if (!any)
        throw io::expected_type<Option>();
    return found;
}

std::u16string query_text(const krx::registry::_key& key, const WCHAR* name) {
    WCHAR text[260];
    key.query_string(name, text, 260);
    return text;
}

// Whether the manager keeps the key at path whole.
bool kept_key(const CManager* manager, const std::u16string& path) {
    if (!manager)
        return false;
    for (const krx::registry::kept_item& item : manager->m_kept.items())
        for (const auto& key : item.fragment.keys)
            if (krx::registry::same_key_name(krx::registry::join_path(item.path, key.first), path))
                return true;
    return false;
}

// Opens the list's key below parent for writing and deletes every element key but those kept whole (the
// kept items below the others are written again after the tree); with nothing to write and nothing kept,
// the list's key goes.
bool open_list(krx::registry::_key& parent, const std::u16string& parent_path, const WCHAR* list, bool empty,
               const CManager* manager, krx::registry::_key& out) {
    std::u16string list_path = parent_path.empty() ? std::u16string(list) : parent_path + u"\\" + list;
    bool kept = false;
    krx::registry::_key probe;
    bool exists = true;
    try {
        probe.open(parent.get(), list, KEY_READ | KEY_WRITE);
    } catch (const krx::registry::_key::_error&) {
        exists = false;
    }
    if (exists) {
        for (const std::u16string& name : sub_keys(probe)) {
            if (kept_key(manager, list_path + u"\\" + name))
                kept = true;
            else
                probe.delete_key(name.c_str(), false);
        }
        probe.close();
    }
    if (empty && !kept) {
        parent.delete_key(list, false);
        return false;
    }
    if (empty)
        return false;
    out.create(parent.get(), list);
    return true;
}

// Keeps list\element whole, for the object at owner.
void note_unloaded(CManager* manager, const krx::registry::_key& list, const std::u16string& list_path,
                   const std::u16string& element, const std::u16string& owner, const error& e) {
    std::u16string path = list_path + u"\\" + element;
    std::u16string reason = describe(e);
    if (!manager) {
        trace(u"the key '" + path + u"' did not load: " + reason);
        return;
    }
    manager->m_kept.keep_key(list.get(), list_path, element, owner, [&](const std::u16string&) {
        trace(u"the key '" + path + u"' did not load and stays in the store: " + reason);
    });
}

// Keeps what the object's key holds beyond its own values and lists.
void keep_unknown(CManager* manager, const krx::registry::_key& key, const std::u16string& path,
                  std::initializer_list<std::u16string_view> values,
                  std::initializer_list<std::u16string_view> lists) {
    if (!manager)
        return;
    manager->m_kept.keep_unknown(
        key.get(), path, path,
        [&](std::u16string_view name) {
            return std::any_of(values.begin(), values.end(), [&](std::u16string_view known) {
                return krx::registry::same_key_name(known, name);
            });
        },
        lists, [](const std::u16string& what) { trace(what + u" is not known and stays in the store"); });
}

void write_outlet(const COutlet& outlet, krx::registry::_key& key) {
    key.set_value(u"Role", role_text(outlet.m_role));
    key.set_value(u"Port", signed_text(outlet.m_port).c_str());
    std::u16string device = outlet.m_device ? display_name(outlet.m_device.get()) : std::u16string(u"(none)");
    key.set_value(u"Device", device.c_str());
    key.set_value(u"Group", number_text(outlet.m_group_binding).c_str());
}

void read_outlet(COutlet& outlet, const krx::registry::_key& key) {
    outlet.m_role =
        parse_option<role_option>(query_text(key, u"Role"), {{u"None", 0}, {u"Primary", 1}, {u"Backup", 2}});
    parse_signed(query_text(key, u"Port"));
    std::u16string device = query_text(key, u"Device");
    outlet.m_device = nullptr;
    if (device.rfind(u"(none)", 0) != 0 && !device.empty())
        com::parse_moniker(device.c_str(), outlet.m_device.put());
    outlet.m_group_binding = parse_unsigned(query_text(key, u"Group"));
}

// The key paths of the container and of everything below it.
void collect_paths(const CContainer& container, std::vector<std::u16string>& paths) {
    paths.push_back(container.key_path());
    for (const auto& strip : container.m_strips)
        paths.push_back(strip->key_path());
    for (const auto& child : container.m_containers)
        collect_paths(*child, paths);
}

} // namespace

void CStrip::save_full(krx::registry::_key& key) {
    key.set_value(u"Name", m_name.c_str());
    key.set_value(u"Type", type_text(m_type));
    write_community(key, u"ReadCommunity", m_read_community);
    write_community(key, u"WriteCommunity", m_write_community);
    CManager* owner = manager();
    krx::registry::_key list;
    if (!open_list(key, key_path(), u"Outlets", m_outlets.empty(), owner, list))
        return;
    for (const auto& outlet : m_outlets) {
        std::u16string name = signed_text(outlet->m_port);
        if (kept_key(owner, key_path() + u"\\Outlets\\" + name))
            continue;
        krx::registry::_key element;
        element.create(list.get(), name.c_str());
        write_outlet(*outlet, element);
    }
}

void CStrip::load(krx::registry::_key& key) {
    key.query_value(u"Name", m_name);
    m_type =
        parse_option<type_option>(query_text(key, u"Type"), {{u"Unknown", 0}, {u"Sentry3", 1}, {u"APC", 2}});
    m_read_community = read_community(key, u"ReadCommunity");
    m_write_community = read_community(key, u"WriteCommunity");
    CManager* owner = manager();
    keep_unknown(owner, key, key_path(), {u"Name", u"Type", u"ReadCommunity", u"WriteCommunity"},
                 {u"Outlets"});
    krx::registry::_key list;
    try {
        list.open(key.get(), u"Outlets", KEY_READ);
    } catch (const krx::registry::_key::_error&) {
        return;
    }
    std::vector<krx::com::com_ptr<COutlet>> outlets;
    for (const std::u16string& element : sub_keys(list)) {
        try {
            std::int32_t port = parse_signed(element);
            if (port < 0)
                throw text::integer_overflow();
            krx::com::com_ptr<COutlet> outlet = make_object<COutlet>();
            outlet->m_port = port;
            krx::registry::_key sub;
            sub.open(list.get(), element.c_str(), KEY_READ);
            read_outlet(*outlet, sub);
            outlets.push_back(outlet);
        } catch (const error& e) {
            note_unloaded(owner, list, key_path() + u"\\Outlets", element, key_path(), e);
        }
    }
    std::sort(outlets.begin(), outlets.end(),
              [](const auto& a, const auto& b) { return a->m_port < b->m_port; });
    // Outlets are indexed by port: a port whose key did not load keeps a fresh outlet in its place.
    for (const auto& outlet : outlets) {
        if (static_cast<std::size_t>(outlet->m_port) < m_outlets.size())
            continue;
        while (m_outlets.size() < static_cast<std::size_t>(outlet->m_port))
            add_outlet();
        outlet->m_strip = this;
        m_outlets.push_back(outlet);
    }
}

void CContainer::save_full(krx::registry::_key& key) {
    key.set_value(u"Name", m_name.c_str());
    std::u16string path = key_path();
    krx::registry::_key list;
    if (open_list(key, path, u"Strips", m_strips.empty(), m_manager, list)) {
        for (const auto& strip : m_strips) {
            std::u16string name = address_text(strip->m_binding);
            if (kept_key(m_manager, path + u"\\Strips\\" + name))
                continue;
            krx::registry::_key element;
            element.create(list.get(), name.c_str());
            strip->save_full(element);
        }
    }
    krx::registry::_key groups;
    if (open_list(key, path, u"Groups", m_groups.empty(), m_manager, groups)) {
        for (const auto& group : m_groups) {
            krx::registry::_key element;
            element.create(groups.get(), number_text(group->m_binding).c_str());
            element.set_value(u"Name", group->m_name.c_str());
        }
    }
    krx::registry::_key children;
    if (open_list(key, path, u"Containers", m_containers.empty(), m_manager, children)) {
        for (const auto& child : m_containers) {
            krx::registry::_key element;
            element.create(children.get(), number_text(child->m_binding).c_str());
            child->save_full(element);
        }
    }
}

void CContainer::load(krx::registry::_key& key) {
    key.query_value(u"Name", m_name);
    std::u16string path = key_path();
    keep_unknown(m_manager, key, path, {u"Name"}, {u"Strips", u"Groups", u"Containers"});
    auto each = [&](const WCHAR* list_name, auto&& read) {
        krx::registry::_key list;
        try {
            list.open(key.get(), list_name, KEY_READ);
        } catch (const krx::registry::_key::_error&) {
            return;
        }
        for (const std::u16string& element : sub_keys(list)) {
            try {
                krx::registry::_key sub;
                sub.open(list.get(), element.c_str(), KEY_READ);
                read(element, sub);
            } catch (const error& e) {
                note_unloaded(m_manager, list, path + u"\\" + list_name, element, path, e);
            }
        }
    };
    each(u"Strips", [&](const std::u16string& name, krx::registry::_key& sub) {
        krx::com::com_ptr<CStrip> strip = new_strip(parse_address(name));
        try {
            strip->load(sub);
        } catch (...) {
            strip->m_parent = nullptr;
            throw;
        }
        m_strips.push_back(strip);
    });
    each(u"Groups", [&](const std::u16string& name, krx::registry::_key& sub) {
        krx::com::com_ptr<CGroup> group = new_group(parse_unsigned(name));
        std::u16string group_name;
        sub.query_value(u"Name", group_name);
        group->m_name = group_name;
        m_groups.push_back(group);
    });
    each(u"Containers", [&](const std::u16string& name, krx::registry::_key& sub) {
        krx::com::com_ptr<CContainer> child = new_container(parse_unsigned(name));
        try {
            child->load(sub);
        } catch (...) {
            child->clear();
            child->m_parent = nullptr;
            child->m_manager = nullptr;
            throw;
        }
        m_containers.push_back(child);
    });
    std::sort(m_strips.begin(), m_strips.end(),
              [](const auto& a, const auto& b) { return a->m_binding < b->m_binding; });
    std::sort(m_groups.begin(), m_groups.end(),
              [](const auto& a, const auto& b) { return a->m_binding < b->m_binding; });
    std::sort(m_containers.begin(), m_containers.end(),
              [](const auto& a, const auto& b) { return a->m_binding < b->m_binding; });
}

void CManager::on_load() {
    m_kept.clear();
    krx::registry::_key module;
    // A store that has never held the module (a fresh install) gives an empty, disabled tree, and the key
    // is created with that default so that the next start loads it. An empty key is what a first start
    // of an earlier build left behind; it is taken as a fresh one.
    bool fresh = false;
    try {
        module.open(HKEY_LOCAL_MACHINE, module_key_path, KEY_READ);
        DWORD keys = 0, values = 0;
        fresh = RegQueryInfoKeyW(module.get(), nullptr, nullptr, nullptr, &keys, nullptr, nullptr, &values,
                                 nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS &&
                keys == 0 && values == 0;
    } catch (const krx::registry::_key::_error& e) {
        if (e.code != ERROR_FILE_NOT_FOUND)
            throw;
        fresh = true;
    }
    if (fresh) {
        module.create(HKEY_LOCAL_MACHINE, module_key_path);
        module.set_value(u"Enabled", u"false");
        m_enabled = false;
        return;
    }
    std::u16string enabled = query_text(module, u"Enabled");
    if (enabled.rfind(u"true", 0) == 0)
        m_enabled = true;
    else if (enabled.rfind(u"false", 0) == 0)
        m_enabled = false;
    else
        throw io::expected_type<bool>();
    krx::registry::_key list;
    try {
        list.open(module.get(), u"Containers", KEY_READ);
    } catch (const krx::registry::_key::_error&) {
        return;
    }
    for (const std::u16string& element : sub_keys(list)) {
        try {
            krx::com::com_ptr<CContainer> container = new_container(parse_unsigned(element));
            try {
                krx::registry::_key sub;
                sub.open(list.get(), element.c_str(), KEY_READ);
                container->load(sub);
            } catch (...) {
                container->clear();
                container->m_manager = nullptr;
                throw;
            }
            m_containers.push_back(container);
        } catch (const error& e) {
            note_unloaded(this, list, u"Containers", element, u"", e);
        }
    }
    std::sort(m_containers.begin(), m_containers.end(),
              [](const auto& a, const auto& b) { return a->m_binding < b->m_binding; });
}

void CManager::on_save() {
    // All or nothing; a save inside a transaction of the caller's is already one.
    krx::platform::registry_transaction transaction(HKEY_LOCAL_MACHINE);
    LSTATUS begun = transaction.begin();
    if (begun != ERROR_SUCCESS && begun != ERROR_BUSY)
        throw krx::registry::_key::_error(krx::registry::_key::_error::create_key, module_key_path, begun);
    krx::registry::_key module;
    module.create(HKEY_LOCAL_MACHINE, module_key_path);
    module.set_value(u"Enabled", m_enabled ? u"true" : u"false");
    krx::registry::_key list;
    if (open_list(module, u"", u"Containers", m_containers.empty(), this, list)) {
        for (const auto& container : m_containers) {
            std::u16string name = number_text(container->m_binding);
            if (kept_key(this, u"Containers\\" + name))
                continue;
            krx::registry::_key element;
            element.create(list.get(), name.c_str());
            container->save_full(element);
        }
    }
    // The kept items go back below the objects that are still there; those of objects gone go with them.
    std::vector<std::u16string> written;
    for (const auto& container : m_containers)
        collect_paths(*container, written);
    m_kept.write_back(module.get(), [&](const std::u16string& owner) {
        return owner.empty() || std::any_of(written.begin(), written.end(), [&](const std::u16string& path) {
                   return krx::registry::same_key_name(path, owner);
               });
    });
    if (begun != ERROR_SUCCESS)
        return;
    if (LSTATUS status = transaction.commit(); status != ERROR_SUCCESS)
        throw krx::registry::_key::_error(krx::registry::_key::_error::create_key, module_key_path, status);
}

} // namespace sparehold
