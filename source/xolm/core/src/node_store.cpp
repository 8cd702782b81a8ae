// The node registry store: Nodes\<node key> under the module key, with the node's values, its Routes and
// QosRules and one sub-key per device ("<number>, <type>").
#include <xolm/core/node.h>

#include <xolm/core/device_store.h>
#include <xolm/core/record_store.h>
#include <xolm/core/registry_values.h>

#include <krx/platform/registry_store.h>
#include <modulekit/kept_items.h>
#include <modulekit/registry_key.h>
#include <win/debug.h>
#include <win/error.h>

#include <foundation/integer.h>
#include <foundation/win32/error.h>
#include <foundation/io/text/read.h>
#include <foundation/io/text/write_range.h>

#include <algorithm>
#include <iterator>
#include <charconv>
#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>

namespace tarnwick::node {

namespace {

using krx::registry::_key;

constexpr const WCHAR* nodes_path = u"Software\\Tarnwick\\KRX\\3.0\\PEL\\Nodes";

// The keys under Nodes that did not load; under the model lock.
krx::registry::named_key_trees& kept() noexcept {
    static krx::registry::named_key_trees keys;
    return keys;
}

void trace_kept(const std::u16string& name, std::u16string_view why) {
    OutputDebugStringW((u"PEL: the key 'Nodes\\" + name + u"' did not load and stays in the store: " +
                        std::u16string(why) + u"\n")
                           .c_str());
}

// The parts of loaded node keys that their nodes do not write (owner: the node's key name; path: the node
// key, or its device key, below it), one value or sub-key an item; under the model lock.
std::vector<krx::registry::kept_item>& unknown_parts() noexcept {
    static std::vector<krx::registry::kept_item> parts;
    return parts;
}

void trace_part(const std::u16string& what, std::u16string_view why) {
    OutputDebugStringW((u"PEL: " + what + u" is no part of the node's record and stays in the store" +
                        std::u16string(why) + u"\n")
                           .c_str());
}

// What a part is, for the trace: "the value 'V' of 'Nodes\<node>[\<device>]'" or "the key '...'".
std::u16string part_text(const krx::registry::kept_item& part) {
    const std::u16string node = u"Nodes\\" + part.owner;
    const std::u16string key = part.path.empty() ? node : krx::registry::join_path(node, part.path);
    if (!part.fragment.values.empty())
        return u"the value '" + part.fragment.values.front().name + u"' of '" + key + u"'";
    return u"the key '" + krx::registry::join_path(key, part.fragment.keys.front().first) + u"'";
}

bool kept_by_name(const krx::registry::named_key_trees& keys, const std::u16string& name) {
    return std::any_of(keys.begin(), keys.end(),
                       [&](const auto& entry) { return krx::registry::same_key_name(entry.first, name); });
}
constexpr const WCHAR* version_value = u"Version";

// The node key's text, the name of its registry key.
std::u16string key_name(node_key key) {
    WCHAR text[64];
    io::text::write_range out(text, 64);
    write_node_key(out, key);
    return text;
}

// The key names of the model's nodes.
std::unordered_set<std::u16string> node_key_names() {
    std::unordered_set<std::u16string> names;
    object::for_each([&](object* n) { names.insert(key_name(n->key())); });
    return names;
}

// "<number>, <type>" of a device's key, both in decimal. Every node's load and stored form names each of
// its devices: written directly rather than through a text stream.
std::u16string device_key_name(const device::object& device) {
    char text[32];
    char* end = std::to_chars(text, text + 10, static_cast<unsigned int>(device.device_number())).ptr;
    *end++ = ',';
    *end++ = ' ';
    end = std::to_chars(end, text + sizeof text, static_cast<unsigned int>(device.device_type())).ptr;
    return std::u16string(text, end);
}

// The device key's number and type, or false for a sub-key that is no device's.
bool scan_device_key(const WCHAR* name, std::uint32_t& number, std::uint32_t& type) {
    // A node's other sub-keys (Routes, QosRules) begin with a letter, which no number does: they are
    // passed over without the reader's error.
    if ((name[0] >= u'A' && name[0] <= u'Z') || (name[0] >= u'a' && name[0] <= u'z'))
        return false;
    io::text::input in(name);
    try {
        number = io::text::read<integer<unsigned int>>(in).value;
        io::text::require(in, ", ");
        type = io::text::read<integer<unsigned int>>(in).value;
    } catch (const error&) {
        return false;
    }
    return in.remaining() == 0;
}

// A stored REG_DWORD that may be missing or of another type: 0 then, and whole is cleared.
DWORD optional_dword(const _key& from, const WCHAR* name, bool& whole) {
    try {
        return registry::read_dword(from, name);
    } catch (const _key::_error& e) {
        if (e.operation == _key::_error::bad_value_type ||
            (e.operation == _key::_error::query_value && e.code == static_cast<int>(ERROR_FILE_NOT_FOUND))) {
            whole = false;
            return 0;
        }
        throw;
    }
}

// Whether the open key has exactly count values (told by enumeration, which a read scope serves).
bool has_values(HKEY key, DWORD count) {
    WCHAR name[KRX_REG_MAX_VALUE_NAME + 1];
    DWORD length = KRX_REG_MAX_VALUE_NAME + 1;
    if (count > 0 &&
        RegEnumValueW(key, count - 1, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
        return false;
    length = KRX_REG_MAX_VALUE_NAME + 1;
    return RegEnumValueW(key, count, name, &length, nullptr, nullptr, nullptr, nullptr) ==
           ERROR_NO_MORE_ITEMS;
}

void write_version(const _key& to, const version_record& version) {
    std::uint8_t bytes[sizeof(version_record)];
    std::memcpy(bytes, &version.first, 4);
    std::memcpy(bytes + 4, &version.second, 4);
    std::memcpy(bytes + 8, version.text.data(), version.text.size());
    const LSTATUS status = RegSetValueExW(to, version_value, 0, REG_BINARY, bytes, sizeof bytes);
    if (status != ERROR_SUCCESS)
        throw _key::_error(_key::_error::set_value, version_value, static_cast<int>(status));
}

version_record read_version(const _key& from) {
    DWORD type = 0;
    DWORD size = 0;
    LSTATUS status = RegQueryValueExW(from, version_value, nullptr, &type, nullptr, &size);
    if (status != ERROR_SUCCESS)
        throw _key::_error(_key::_error::query_value, version_value, static_cast<int>(status));
    if (type != REG_BINARY)
        throw _key::_error(_key::_error::bad_value_type, version_value, 0);
    if (size != sizeof(version_record))
        throw generic_error(u"size_mismatch");
    std::uint8_t bytes[sizeof(version_record)];
    status = RegQueryValueExW(from, version_value, nullptr, &type, bytes, &size);
    if (status != ERROR_SUCCESS)
        throw _key::_error(_key::_error::query_value, version_value, static_cast<int>(status));
    version_record version;
    std::memcpy(&version.first, bytes, 4);
    std::memcpy(&version.second, bytes + 4, 4);
    std::memcpy(version.text.data(), bytes + 8, version.text.size());
    return version;
}

// The values of a stored form, each closed so that no two lists of values give one text.
class form_writer {
public:
    void text(std::u16string_view value) {
        m_form += value;
        m_form += u'\0';
    }
    void dword(DWORD value) {
        m_form += static_cast<char16_t>(value & 0xFFFF);
        m_form += static_cast<char16_t>(value >> 16);
    }
    void bytes(const std::uint8_t* data, std::size_t size) {
        dword(static_cast<DWORD>(size));
        for (std::size_t i = 0; i < size; ++i)
            m_form += static_cast<char16_t>(data[i]);
    }
    // The text a list value stores (as _key::set_value writes it).
    template <class Record>
    void records(std::span<const Record> list) {
        dword(static_cast<DWORD>(list.size()));
        for (const Record& record : list) {
            WCHAR value[MAX_PATH];
            io::text::output_stream<WCHAR> out(value);
            out << record;
            text(std::u16string_view(out.begin(), static_cast<std::size_t>(out.cursor() - out.begin())));
        }
    }
    std::u16string take() { return std::move(m_form); }

private:
    std::u16string m_form;
};

// The values save writes into a node's own key, and into a device's key (a modem's: all five).
constexpr std::u16string_view node_value_names[] = {u"Name",
                                                    u"Transponder",
                                                    u"SubnetMask",
                                                    u"FlowID",
                                                    u"UnlockAlarmMask",
                                                    u"HeartbeatEnabled",
                                                    u"FrontPanelLockout",
                                                    u"AutoHomeStateTimeout",
                                                    u"QosManagement",
                                                    version_value};
constexpr DWORD node_values = std::size(node_value_names);
constexpr std::u16string_view device_value_names[] = {u"Name", u"Onchannel", u"Channel", u"Allocatable",
                                                      u"FailureCount"};

bool named_among(std::u16string_view name, std::span<const std::u16string_view> names) {
    return std::any_of(names.begin(), names.end(),
                       [&](std::u16string_view known) { return krx::registry::same_key_name(name, known); });
}
constexpr const WCHAR* routes_key = u"Routes";
constexpr const WCHAR* qos_rules_key = u"QosRules";

} // namespace

std::u16string object::stored_form() const {
    // Keep in step with save: a value save writes and this leaves out is a change a stop would not store.
    form_writer form;
    form.text(m_name);
    const transponder::object* held = held_transponder();
    form.dword(held ? held->id() : 0);
    form.dword(m_subnet_mask);
    form.dword(flow_id());
    form.dword(m_unlock_alarm_mask);
    form.dword(m_heartbeat.HeartbeatEnabled);
    form.dword(m_front_panel_lockout);
    form.dword(m_auto_home_state_timeout);
    form.dword(m_qos_management);
    form.dword(m_version.first);
    form.dword(m_version.second);
    form.bytes(m_version.text.data(), m_version.text.size());
    form.records(std::span<const route>(m_routes));
    form.records(std::span<const qos_rule>(m_qos_rules));
    const std::vector<device::object*>& devices = m_devices.items();
    form.dword(static_cast<DWORD>(devices.size()));
    for (const device::object* device : devices) {
        form.text(device_key_name(*device));
        form.text(device->name());
        if (const auto* modem = dynamic_cast<const device::modem::object*>(device)) {
            form.dword(1);
            form.dword(modem->Onchannel);
            form.dword(modem->Channel);
            form.dword(modem->Allocatable);
            form.dword(static_cast<DWORD>(modem->FailureCount));
        } else {
            form.dword(0);
        }
    }
    return form.take();
}

void object::save() {
    // One transaction for the node's key (one write to the disk, never a half-written node); inside one
    // that this thread runs already (the save of the whole model), the node's writes join it.
    krx::platform::registry_transaction transaction(HKEY_LOCAL_MACHINE);
    const LSTATUS begun = transaction.begin();
    if (begun != ERROR_SUCCESS && begun != ERROR_BUSY)
        throw win32::error(static_cast<DWORD>(begun));
    const std::u16string path = std::u16string(nodes_path) + u"\\" + key_name(key());
    _key node;
    node.create(HKEY_LOCAL_MACHINE, path.c_str());
    node.set_value(u"Name", m_name.c_str());
    const transponder::object* held = held_transponder();
    registry::write_dword(node, u"Transponder", held ? held->id() : 0);
    registry::write_dword(node, u"SubnetMask", m_subnet_mask);
    registry::write_dword(node, u"FlowID", flow_id());
    registry::write_bool(node, u"UnlockAlarmMask", m_unlock_alarm_mask);
    registry::write_bool(node, u"HeartbeatEnabled", m_heartbeat.HeartbeatEnabled);
    registry::write_bool(node, u"FrontPanelLockout", m_front_panel_lockout);
    registry::write_dword(node, u"AutoHomeStateTimeout", m_auto_home_state_timeout);
    registry::write_bool(node, u"QosManagement", m_qos_management);
    write_version(node, m_version);
    save_routes(node, m_routes);
    save_qos_rules(node, m_qos_rules);
    for (device::object* device : m_devices.items()) {
        _key device_key;
        device_key.create(node, device_key_name(*device).c_str());
        save_device(*device, device_key);
    }
    const std::u16string own = key_name(key());
    for (const krx::registry::kept_item& part : unknown_parts()) {
        if (part.owner != own)
            continue;
        if (part.path.empty()) {
            part.fragment.write(node);
            continue;
        }
        _key into;
        into.create(node, part.path.c_str());
        part.fragment.write(into);
    }
    // Written over what the key held, it may keep sub-keys or values that a rewrite would drop: the
    // model's save writes the node again.
    m_stored_form.clear();
    if (begun != ERROR_SUCCESS)
        return;
    if (const LSTATUS status = transaction.commit(); status != ERROR_SUCCESS)
        throw win32::error(static_cast<DWORD>(status));
}

bool object::load(HKEY node_key) {
    _key node;
    node.open(node_key, nullptr, KEY_READ);
    WCHAR name[MAX_PATH];
    node.query_string(u"Name", name, MAX_PATH);
    const version_record version = read_version(node);
    // Whether the key holds exactly what save writes: no value, rule or sub-key more, less or other.
    bool whole = true;
    registry::read_dword(node, u"Transponder");
    const DWORD subnet_mask = registry::read_dword(node, u"SubnetMask");
    const DWORD flow_id = optional_dword(node, u"FlowID", whole);
    const DWORD unlock_alarm_mask = optional_dword(node, u"UnlockAlarmMask", whole);
    const DWORD heartbeat_enabled = optional_dword(node, u"HeartbeatEnabled", whole);
    const DWORD front_panel_lockout = optional_dword(node, u"FrontPanelLockout", whole);
    const DWORD auto_home_state_timeout = optional_dword(node, u"AutoHomeStateTimeout", whole);
    const DWORD qos_management = optional_dword(node, u"QosManagement", whole);
    // A flag stored as another number than 0 or 1 reads as set and is written back as 1.
    for (const DWORD flag : {unlock_alarm_mask, heartbeat_enabled, front_panel_lockout, qos_management})
        whole = whole && flag <= 1;
    m_name = name;
    m_version = version;
    m_subnet_mask = subnet_mask;
    member::set_flow_id(flow_id);
    m_unlock_alarm_mask = unlock_alarm_mask != 0;
    m_heartbeat.HeartbeatEnabled = heartbeat_enabled != 0;
    m_front_panel_lockout = front_panel_lockout != 0;
    m_auto_home_state_timeout = auto_home_state_timeout;
    m_qos_management = qos_management != 0;

    m_stored_form.clear();
    load_routes(node, m_routes);
    whole = load_qos_rules(node, m_qos_rules) && whole;
    whole = whole && has_values(node, node_values);
    std::size_t devices_read = 0;
    DWORD index = 0;
    for (;; ++index) {
        WCHAR sub_key[KRX_REG_MAX_KEY_NAME + 1];
        DWORD length = KRX_REG_MAX_KEY_NAME + 1;
        if (RegEnumKeyExW(node, index, sub_key, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
            break;
        std::uint32_t number = 0;
        std::uint32_t type = 0;
        if (!scan_device_key(sub_key, number, type)) {
            whole = whole && (std::u16string_view(sub_key) == routes_key ||
                              std::u16string_view(sub_key) == qos_rules_key);
            continue;
        }
        _key device_key;
        device_key.open(node, sub_key, KEY_READ);
        device::object* device = m_devices.find(number);
        if (!device || device->device_type() != type || device_key_name(*device) != sub_key) {
            whole = false;
            continue;
        }
        try {
            load_device(*device, device_key);
            const bool modem = dynamic_cast<const device::modem::object*>(device) != nullptr;
            whole = whole && has_values(device_key, modem ? 5 : 1);
            ++devices_read;
        } catch (const error&) {
            // A device that does not load keeps its values; the node loads on.
            whole = false;
        }
    }
    // Routes, QosRules and one key for each device.
    whole = whole && devices_read == m_devices.items().size() && index == devices_read + 2;
    if (!whole)
        set_aside_unknown_parts(node);
    return whole;
}

void object::set_aside_unknown_parts(HKEY node) const {
    const std::u16string owner = key_name(key());
    std::vector<krx::registry::kept_item> parts;
    auto keep_values = [&](HKEY from, const std::u16string& path,
                           std::span<const std::u16string_view> known) {
        for (krx::registry::key_tree::value& value : krx::registry::key_tree::read(from).values) {
            if (named_among(value.name, known))
                continue;
            krx::registry::kept_item part{owner, path, {}};
            part.fragment.values.push_back(std::move(value));
            parts.push_back(std::move(part));
        }
    };
    keep_values(node, u"", node_value_names);
    for (DWORD index = 0;; ++index) {
        WCHAR sub_key[KRX_REG_MAX_KEY_NAME + 1];
        DWORD length = KRX_REG_MAX_KEY_NAME + 1;
        if (RegEnumKeyExW(node, index, sub_key, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
            break;
        const std::u16string name(sub_key, length);
        if (name == routes_key || name == qos_rules_key)
            continue;
        std::uint32_t number = 0;
        std::uint32_t type = 0;
        const device::object* device =
            scan_device_key(sub_key, number, type) ? m_devices.find(number) : nullptr;
        if (device && device->device_type() == type) {
            // A device's key spelled otherwise is written again under its own name.
            if (device_key_name(*device) != name)
                continue;
            _key device_key;
            device_key.open(node, sub_key, KEY_READ);
            const bool modem = dynamic_cast<const device::modem::object*>(device) != nullptr;
            keep_values(device_key, name, std::span(device_value_names).first(modem ? 5 : 1));
            continue;
        }
        krx::registry::kept_item part{owner, u"", {}};
        part.fragment.keys.emplace_back(name, krx::registry::key_tree::read(node, sub_key));
        parts.push_back(std::move(part));
    }
    for (krx::registry::kept_item& part : parts) {
        trace_part(part_text(part), u"");
        unknown_parts().push_back(std::move(part));
    }
}

void object::delete_key() {
    _key nodes;
    nodes.create(HKEY_LOCAL_MACHINE, nodes_path);
    nodes.delete_key(key_name(key()).c_str(), false);
}

std::vector<object*> load_all() {
    _key nodes;
    nodes.create(HKEY_LOCAL_MACHINE, nodes_path);
    // The nodes are read in one read transaction rather than one per registry call.
    krx::platform::registry_read_scope reading(HKEY_LOCAL_MACHINE);
    std::vector<object*> loaded;
    krx::registry::named_key_trees& set_aside = kept();
    set_aside.clear();
    unknown_parts().clear();
    // Each key that did not load, as stored, with why.
    auto keep = [&](const WCHAR* name, std::u16string_view why) {
        try {
            set_aside.emplace_back(name, krx::registry::key_tree::read(nodes, name));
            trace_kept(name, why);
        } catch (const error&) {
        }
    };
    try {
        for (DWORD index = 0;; ++index) {
            WCHAR name[KRX_REG_MAX_KEY_NAME + 1];
            DWORD length = KRX_REG_MAX_KEY_NAME + 1;
            if (RegEnumKeyExW(nodes, index, name, &length, nullptr, nullptr, nullptr, nullptr) !=
                ERROR_SUCCESS)
                break;
            _key node_key;
            node_key.open(nodes, name, KEY_READ);
            object* node = nullptr;
            try {
                io::text::input in(name);
                const tarnwick::node_key key = read_node_key(in);
                if (in.remaining() != 0) {
                    keep(name, u"no node key");
                    continue;
                }
                const DWORD network = registry::read_dword(node_key, u"Transponder");
                node = object::create(key, static_cast<std::uint8_t>(network));
                // Read from the node's own key: a stop need not write it again while it stays as read.
                if (node->load(node_key))
                    node->set_stored_form_in_key(node->stored_form());
                loaded.push_back(node);
            } catch (const error& e) {
                if (node)
                    node->discard();
                WCHAR why[1024];
                e.describe(why, 1024);
                keep(name, why);
            }
        }
    } catch (...) {
        for (object* node : loaded)
            node->discard();
        throw;
    }
    return loaded;
}

bool keeps_unknown_parts() {
    if (unknown_parts().empty())
        return false;
    const std::unordered_set<std::u16string> names = node_key_names();
    return std::any_of(unknown_parts().begin(), unknown_parts().end(),
                       [&](const krx::registry::kept_item& part) { return names.contains(part.owner); });
}

void append_unknown_parts(std::vector<std::uint8_t>& bytes) {
    const std::unordered_set<std::u16string> names = node_key_names();
    std::vector<krx::registry::kept_item> parts;
    std::copy_if(unknown_parts().begin(), unknown_parts().end(), std::back_inserter(parts),
                 [&](const krx::registry::kept_item& part) { return names.contains(part.owner); });
    krx::registry::kept_items::append_items(bytes, parts);
}

void restore_unknown_parts(ISequentialStream* stream) {
    const std::unordered_set<std::u16string> names = node_key_names();
    unknown_parts() = krx::registry::kept_items::merge_restored(
        krx::registry::kept_items::read_single_items(stream), std::move(unknown_parts()),
        [&](const krx::registry::kept_item& part) { return names.contains(part.owner); },
        [](const krx::registry::kept_item& part) { trace_part(part_text(part), u": restored as stored"); });
}

const krx::registry::named_key_trees& kept_keys() noexcept {
    return kept();
}

bool taken_by_node(const std::u16string& name) {
    bool taken = false;
    object::for_each(
        [&](object* n) { taken = taken || krx::registry::same_key_name(key_name(n->key()), name); });
    return taken;
}

void keep_restored_keys(krx::registry::named_key_trees keys) {
    krx::registry::named_key_trees& held = kept();
    krx::registry::named_key_trees merged;
    for (auto& entry : keys) {
        if (kept_by_name(merged, entry.first) || taken_by_node(entry.first))
            continue;
        if (!kept_by_name(held, entry.first))
            trace_kept(entry.first, u"restored as stored");
        merged.push_back(std::move(entry));
    }
    for (auto& entry : held) {
        if (!kept_by_name(merged, entry.first) && !taken_by_node(entry.first))
            merged.push_back(std::move(entry));
    }
    held = std::move(merged);
}

std::vector<std::pair<object*, std::u16string>> save_changed() {
    // A key set aside whose name a node's key takes goes; the others stay as stored (a restore's are
    // written anew below).
    krx::registry::named_key_trees& set_aside = kept();
    std::erase_if(set_aside, [](const auto& entry) { return taken_by_node(entry.first); });
    // The parts of a node that left the model go with it.
    if (!unknown_parts().empty()) {
        const std::unordered_set<std::u16string> names = node_key_names();
        std::erase_if(unknown_parts(),
                      [&](const krx::registry::kept_item& part) { return !names.contains(part.owner); });
    }
    std::unordered_map<std::u16string, object*> stored;
    object::for_each([&](object* n) {
        if (!n->stored_form_in_key().empty())
            stored.emplace(key_name(n->key()), n);
    });
    _key nodes;
    nodes.create(HKEY_LOCAL_MACHINE, nodes_path);
    std::vector<std::u16string> stale;
    std::unordered_set<object*> kept;
    for (DWORD index = 0;; ++index) {
        WCHAR name[KRX_REG_MAX_KEY_NAME + 1];
        DWORD length = KRX_REG_MAX_KEY_NAME + 1;
        const LSTATUS status = RegEnumKeyExW(nodes, index, name, &length, nullptr, nullptr, nullptr, nullptr);
        if (status == ERROR_NO_MORE_ITEMS)
            break;
        if (status != ERROR_SUCCESS)
            throw _key::_error(_key::_error::delete_key, name, static_cast<int>(status));
        const auto found = stored.find(std::u16string(name, length));
        if (found != stored.end() && found->second->stored_form() == found->second->stored_form_in_key())
            kept.insert(found->second);
        else
            stale.emplace_back(name, length);
    }
    // Each key set aside is written whole, over what the store held of its name (a stale key too).
    for (const std::u16string& name : stale)
        nodes.delete_key(name.c_str(), false);
    for (const auto& [name, tree] : set_aside)
        tree.write(nodes, name.c_str());
    std::vector<std::pair<object*, std::u16string>> written;
    object::for_each([&](object* n) {
        if (kept.contains(n))
            return;
        n->save();
        written.emplace_back(n, n->stored_form());
    });
    return written;
}

void delete_all_keys() {
    _key nodes;
    nodes.create(HKEY_LOCAL_MACHINE, nodes_path);
    nodes.delete_subkeys();
    kept().clear();
}

} // namespace tarnwick::node
