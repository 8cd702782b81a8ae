#include <xolm/core/registry_values.h>

#include <foundation/data/node_identity.h>
#include <foundation/io/text/read.h>
#include <win/error.h>

namespace tarnwick::registry {

DWORD read_dword(const key& from, const WCHAR* name) {
    DWORD value = 0;
    from.query_value(name, value);
    return value;
}

DWORD read_dword(const key& from, const WCHAR* name, DWORD default_value) {
    try {
        return read_dword(from, name);
    } catch (const key::_error& e) {
        if (e.operation == key::_error::query_value && e.code == static_cast<int>(ERROR_FILE_NOT_FOUND))
            return default_value;
        throw;
    }
}

std::uint8_t read_byte(const key& from, const WCHAR* name) {
    return static_cast<std::uint8_t>(read_dword(from, name));
}

std::uint16_t read_short(const key& from, const WCHAR* name) {
    return static_cast<std::uint16_t>(read_dword(from, name));
}

bool read_bool(const key& from, const WCHAR* name) {
    return read_dword(from, name) != 0;
}

void write_dword(key& to, const WCHAR* name, DWORD value) {
    to.set_value(name, value);
}

void write_bool(key& to, const WCHAR* name, bool value) {
    to.set_value(name, DWORD{value ? 1u : 0u});
}

void write_address(key& to, const WCHAR* name, std::uint32_t address) {
    to.set_value(name, data::ipv4_address{address});
}

std::uint32_t read_address(const key& from, const WCHAR* name) {
    WCHAR text[MAX_PATH];
    from.query_string(name, text, MAX_PATH);
    io::text::input in(text);
    return io::text::read_dotted_quad(in);
}

} // namespace tarnwick::registry
