#include <xolm/core/record_store.h>

#include <modulekit/registry_key.h>
#include <win/error.h>

#include <foundation/integer.h>

namespace tarnwick::node {

namespace {

using krx::registry::_key;

constexpr const WCHAR* routes_key = u"Routes";
constexpr const WCHAR* qos_rules_key = u"QosRules";

// Room for a value name of the lists: decimal digits of a 32-bit count.
constexpr DWORD name_size = 16;

void delete_values(const _key& key) {
    for (;;) {
        WCHAR name[KRX_REG_MAX_VALUE_NAME + 1];
        DWORD length = KRX_REG_MAX_VALUE_NAME + 1;
        const LSTATUS status = RegEnumValueW(key, 0, name, &length, nullptr, nullptr, nullptr, nullptr);
        if (status == ERROR_NO_MORE_ITEMS)
            return;
        if (status != ERROR_SUCCESS)
            throw _key::_error(_key::_error::delete_value, name, static_cast<int>(status));
        const LSTATUS deleted = RegDeleteValueW(key, name);
        if (deleted != ERROR_SUCCESS)
            throw _key::_error(_key::_error::delete_value, name, static_cast<int>(deleted));
    }
}

template <class Record>
void save_list(HKEY node_key, const WCHAR* sub_key, std::span<const Record> records) {
    _key key;
    key.create(node_key, sub_key);
    delete_values(key);
    std::uint32_t number = 0;
    for (const Record& record : records) {
        WCHAR name[name_size];
        io::text::output_stream<WCHAR> out(name);
        out << integer<unsigned int>{++number};
        key.set_value(name, record);
    }
}

// Calls read(text) for every value of the sub-key in order, while it returns true.
template <class Read>
void load_list(HKEY node_key, const WCHAR* sub_key, Read read) {
    _key key;
    try {
        key.open(node_key, sub_key, KEY_READ);
    } catch (const _key::_error&) {
        return;
    }
    for (DWORD index = 0;; ++index) {
        WCHAR name[KRX_REG_MAX_VALUE_NAME + 1];
        DWORD length = KRX_REG_MAX_VALUE_NAME + 1;
        const LSTATUS status = RegEnumValueW(key, index, name, &length, nullptr, nullptr, nullptr, nullptr);
        if (status != ERROR_SUCCESS)
            return;
        WCHAR text[MAX_PATH];
        key.query_string(name, text, MAX_PATH);
        io::text::input in(text);
        read(in);
    }
}

} // namespace

void save_routes(HKEY node_key, std::span<const route> routes) {
    save_list(node_key, routes_key, routes);
}

void save_qos_rules(HKEY node_key, std::span<const qos_rule> rules) {
    save_list(node_key, qos_rules_key, rules);
}

void load_routes(HKEY node_key, std::vector<route>& routes) {
    load_list(node_key, routes_key,
              [&](io::text::input& in) { routes.push_back(io::text::read<route>(in)); });
}

bool load_qos_rules(HKEY node_key, std::vector<qos_rule>& rules) {
    bool whole = true;
    load_list(node_key, qos_rules_key, [&](io::text::input& in) {
        try {
            rules.push_back(io::text::read<qos_rule>(in));
        } catch (const error&) {
            // A rule that does not read is dropped; the others still load.
            whole = false;
        }
    });
    return whole;
}

} // namespace tarnwick::node
