#include <xolm/core/unit_name.h>

#include <win/error.h>
#include <win/registry.h>

namespace tarnwick {

namespace {
constexpr const WCHAR* name_value = u"Name";
} // namespace

void unit_name::read(const krx::registry::_key& key) {
    key.query_value(name_value, name);
}

void unit_name::write(krx::registry::_key& key) const {
    const auto bytes = static_cast<DWORD>((name.size() + 1) * sizeof(WCHAR));
    const LSTATUS result =
        RegSetValueExW(key, name_value, 0, REG_SZ, reinterpret_cast<const BYTE*>(name.c_str()), bytes);
    if (result != ERROR_SUCCESS)
        throw krx::registry::_key::_error(krx::registry::_key::_error::set_value, name_value, result);
}

} // namespace tarnwick
