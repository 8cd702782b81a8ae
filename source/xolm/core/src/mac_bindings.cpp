#include <xolm/core/mac_bindings.h>

#include <xolm/core/model_lock.h>
#include <xolm/core/switching.h>

#include <foundation/io/text/stream.h>
#include <modulekit/registry_key.h>

namespace tarnwick::mac_bindings {

namespace {

using krx::registry::_key;

constexpr const WCHAR* bindings_path = u"Software\\Tarnwick\\KRX\\3.0\\PEL\\MacBindings";
constexpr std::size_t text_size = 260;

_key open_bindings() {
    _key bindings;
    bindings.create(HKEY_LOCAL_MACHINE, bindings_path);
    return bindings;
}

void write_value(_key& to, const mac_address& mac, node_key key) {
    WCHAR name[text_size];
    WCHAR data[text_size];
    format_mac(name, mac);
    format_mac_binding_name(data, key);
    to.set_value(name, data);
}

void delete_value(const mac_address& mac) {
    WCHAR name[text_size];
    format_mac(name, mac);
    open_bindings().delete_value(name, false);
}

// The Bind steps; the caller holds the MAC-binding lock, and the model lock when it announces.
void bind(const mac_address& mac, node_key key, bool announce_and_save) {
    by_mac_table& macs = by_mac();
    by_node_table& nodes = by_node();
    if (auto old_mac = nodes.find(key); old_mac != nodes.end() && old_mac->second != mac) {
        const mac_address unbound = old_mac->second;
        if (announce_and_save) {
            fire<global_mac_binding_changed>(unbound, node_key{});
            delete_value(unbound);
        }
        macs.erase(unbound);
    }
    if (auto old_node = macs.find(mac); old_node == macs.end()) {
        macs.emplace(mac, key);
        if (announce_and_save)
            fire<global_mac_binding_changed>(mac, key);
    } else if (old_node->second != key) {
        nodes.erase(old_node->second);
        old_node->second = key;
        if (announce_and_save)
            fire<global_mac_binding_changed>(mac, key);
    }
    nodes[key] = mac;
    if (announce_and_save) {
        _key bindings = open_bindings();
        write_value(bindings, mac, key);
    }
}

} // namespace

std::size_t mac_hash::operator()(const mac_address& mac) const noexcept {
    const std::uint32_t low = static_cast<std::uint32_t>(mac[0]) | static_cast<std::uint32_t>(mac[1]) << 8 |
                              static_cast<std::uint32_t>(mac[2]) << 16 |
                              static_cast<std::uint32_t>(mac[3]) << 24;
    const std::uint32_t high = static_cast<std::uint32_t>(mac[4]) | static_cast<std::uint32_t>(mac[5]) << 8;
    return low ^ high * 0x10001u;
}

std::size_t node_key_hash::operator()(node_key key) const noexcept {
    return static_cast<std::uint32_t>(key.type) ^ key.address;
}

by_mac_table& by_mac() noexcept {
    static by_mac_table table;
    return table;
}

by_node_table& by_node() noexcept {
    static by_node_table table;
    return table;
}

CRITICAL_SECTION& lock() noexcept {
    // Initialised on first use, like the model lock.
    static CRITICAL_SECTION* section = [] {
        auto* created = new CRITICAL_SECTION;
        InitializeCriticalSection(created);
        return created;
    }();
    return *section;
}

void update(const mac_address& mac, node_key key) {
    const model_guard model;
    const guard bindings;
    bind(mac, key, true);
}

void bind_or_unbind(const mac_address& mac, node_key key) {
    if (is_empty(key))
        unbind_mac(mac);
    else
        update(mac, key);
}

void unbind_mac(const mac_address& mac) {
    const model_guard model;
    const guard bindings;
    const auto found = by_mac().find(mac);
    if (found == by_mac().end())
        return;
    fire<global_mac_binding_changed>(mac, found->second);
    by_node().erase(found->second);
    by_mac().erase(found);
    delete_value(mac);
}

void unbind_node(node_key key) {
    const model_guard model;
    const guard bindings;
    const auto found = by_node().find(key);
    if (found == by_node().end())
        return;
    const mac_address mac = found->second;
    fire<global_mac_binding_changed>(mac, key);
    by_mac().erase(mac);
    by_node().erase(found);
    delete_value(mac);
}

node_key lookup(const mac_address& mac) {
    const guard bindings;
    const auto found = by_mac().find(mac);
    return found == by_mac().end() ? node_key{} : found->second;
}

void restore(const mac_address& mac, node_key key) {
    const guard bindings;
    bind(mac, key, false);
}

void clear() noexcept {
    const guard bindings;
    by_mac().clear();
    by_node().clear();
}

void save() {
    const guard bindings;
    _key to = open_bindings();
    to.delete_all_values();
    for (const auto& [mac, key] : by_mac())
        write_value(to, mac, key);
}

void load() {
    const _key from = open_bindings();
    WCHAR name[text_size];
    WCHAR data[text_size];
    for (DWORD index = 0; from.enum_value_name(index, name, text_size); ++index) {
        from.query_string(name, data, text_size);
        io::text::input mac_text(name);
        const mac_address mac = io::text::read_split_hex48(mac_text);
        io::text::input node_text(data);
        const node_key key = read_node_key(node_text);
        restore(mac, key);
    }
}

} // namespace tarnwick::mac_bindings
