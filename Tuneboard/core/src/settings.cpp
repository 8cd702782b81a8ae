#include <tuneboard/config_text.h>
#include <tuneboard/kinds.h>

#include <win/registry.h>

namespace tuneboard {

namespace {

bool read_string(HKEY key, const WCHAR* name, std::string& out) {
    DWORD type = 0;
    BYTE data[512];
    DWORD size = sizeof data;
    if (RegQueryValueExW(key, name, nullptr, &type, data, &size) != 0 || type != REG_SZ)
        return false;
    std::string text;
    const auto* wide = reinterpret_cast<const WCHAR*>(data);
    for (DWORD i = 0; i < size / sizeof(WCHAR) && wide[i]; ++i) {
        if (wide[i] >= 0x80)
            return false; // narrow text only
        text.push_back(static_cast<char>(wide[i]));
    }
    out = std::move(text);
    return true;
}

void read_field(HKEY key, const WCHAR* name, std::string& field) {
    std::string value;
    if (read_string(key, name, value) && value.size() <= 11)
        field = std::move(value);
}

} // namespace

factory_settings load_factory_settings() {
    factory_settings settings;
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Tarnwick\\KRX\\3.0\\Tuneboard", 0, KEY_READ, &key) != 0)
        return settings;
    read_field(key, u"AdminUser", settings.admin_user);
    read_field(key, u"AdminPassword", settings.admin_password);
    read_field(key, u"ReadOnlyUser", settings.readonly_user);
    read_field(key, u"ReadOnlyPassword", settings.readonly_password);
    read_field(key, u"ReadWriteUser", settings.readwrite_user);
    read_field(key, u"ReadWritePassword", settings.readwrite_password);
    std::string des;
    if (read_string(key, u"FactoryDesKey", des)) {
        try {
            settings.des_key = read_hex_key(des);
        } catch (const error&) {
            settings.des_key = {};
        }
    }
    RegCloseKey(key);
    return settings;
}

} // namespace tuneboard
