// The node registry store: Nodes\<node key> under the module key, with the node's values, its Routes and
// QosRules and one sub-key per device ("<number>, <type>").
#include <xolm/core/node.h>

#include <xolm/core/device_store.h>
#include <xolm/core/record_store.h>
#include <xolm/core/registry_values.h>

#include <krx/platform/registry_store.h>
#include <modulekit/registry_key.h>
#include <win/error.h>

#include <foundation/integer.h>
#include <foundation/win32/error.h>
#include <foundation/io/text/read.h>
#include <foundation/io/text/write_range.h>

#include <cstring>
#include <string>

namespace tarnwick::node {

namespace {

using krx::registry::_key;

constexpr const WCHAR* nodes_path = u"Software\\Tarnwick\\KRX\\3.0\\PEL\\Nodes";
constexpr const WCHAR* version_value = u"Version";

// The node key's text, the name of its registry key.
std::u16string key_name(node_key key) {
    WCHAR text[64];
    io::text::write_range out(text, 64);
    write_node_key(out, key);
    return text;
}

// "<number>, <type>" of a device's key.
std::u16string device_key_name(const device::object& device) {
    WCHAR text[32];
    io::text::output_stream<WCHAR> out(text);
    out << integer<unsigned int>{device.device_number()} << ", "
        << integer<unsigned int>{device.device_type()};
    return std::u16string(out.text());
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

// A stored REG_DWORD that may be missing or of another type: 0 then.
DWORD optional_dword(const _key& from, const WCHAR* name) {
    try {
        return registry::read_dword(from, name);
    } catch (const _key::_error& e) {
        if (e.operation == _key::_error::bad_value_type ||
            (e.operation == _key::_error::query_value && e.code == static_cast<int>(ERROR_FILE_NOT_FOUND)))
            return 0;
        throw;
    }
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

} // namespace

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
    if (begun != ERROR_SUCCESS)
        return;
    if (const LSTATUS status = transaction.commit(); status != ERROR_SUCCESS)
        throw win32::error(static_cast<DWORD>(status));
}

void object::load(HKEY node_key) {
    _key node;
    node.open(node_key, nullptr, KEY_READ);
    WCHAR name[MAX_PATH];
    node.query_string(u"Name", name, MAX_PATH);
    const version_record version = read_version(node);
    registry::read_dword(node, u"Transponder");
    const DWORD subnet_mask = registry::read_dword(node, u"SubnetMask");
    const DWORD flow_id = optional_dword(node, u"FlowID");
    const bool unlock_alarm_mask = optional_dword(node, u"UnlockAlarmMask") != 0;
    const bool heartbeat_enabled = optional_dword(node, u"HeartbeatEnabled") != 0;
    const bool front_panel_lockout = optional_dword(node, u"FrontPanelLockout") != 0;
    const DWORD auto_home_state_timeout = optional_dword(node, u"AutoHomeStateTimeout");
    const bool qos_management = optional_dword(node, u"QosManagement") != 0;
    m_name = name;
    m_version = version;
    m_subnet_mask = subnet_mask;
    member::set_flow_id(flow_id);
    m_unlock_alarm_mask = unlock_alarm_mask;
    m_heartbeat.HeartbeatEnabled = heartbeat_enabled;
    m_front_panel_lockout = front_panel_lockout;
    m_auto_home_state_timeout = auto_home_state_timeout;
    m_qos_management = qos_management;

    load_routes(node, m_routes);
    load_qos_rules(node, m_qos_rules);

    for (DWORD index = 0;; ++index) {
        WCHAR sub_key[KRX_REG_MAX_KEY_NAME + 1];
        DWORD length = KRX_REG_MAX_KEY_NAME + 1;
        if (RegEnumKeyExW(node, index, sub_key, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
            break;
        std::uint32_t number = 0;
        std::uint32_t type = 0;
        if (!scan_device_key(sub_key, number, type))
            continue;
        _key device_key;
        device_key.open(node, sub_key, KEY_READ);
        device::object* device = m_devices.find(number);
        if (!device || device->device_type() != type)
            continue;
        try {
            load_device(*device, device_key);
        } catch (const error&) {
            // A device that does not load keeps its values; the node loads on.
        }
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
                if (in.remaining() != 0)
                    continue;
                const DWORD network = registry::read_dword(node_key, u"Transponder");
                node = object::create(key, static_cast<std::uint8_t>(network));
                node->load(node_key);
                loaded.push_back(node);
            } catch (const error&) {
                if (node)
                    node->discard();
            }
        }
    } catch (...) {
        for (object* node : loaded)
            node->discard();
        throw;
    }
    return loaded;
}

void delete_all_keys() {
    _key nodes;
    nodes.create(HKEY_LOCAL_MACHINE, nodes_path);
    nodes.delete_subkeys();
}

} // namespace tarnwick::node
