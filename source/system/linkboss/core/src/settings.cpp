/*
 * Moves the settings between memory and the registry, opening the key anew for each call and
 * letting key_handle close it on every way out. Reads go through read_text and read_number, which
 * check the stored type and touch their output only on success. Callers can therefore put a
 * default in first and ignore the result.
 */
#include <linkboss/settings.h>

#include <win/registry.h>

#include <vector>

namespace linkboss {

namespace {

constexpr const WCHAR* product_key = u"Software\\Tarnwick\\KRX\\3.0";
constexpr const WCHAR* settings_key = u"Software\\Tarnwick\\KRX\\3.0\\Linkboss";

// Owns one open key. It cannot be copied, as two owners would close the same key twice.
class key_handle {
public:
    key_handle() = default;
    ~key_handle() {
        if (m_key)
            RegCloseKey(m_key);
    }
    key_handle(const key_handle&) = delete;
    key_handle& operator=(const key_handle&) = delete;
    // For one open per object: a second would overwrite the held key without closing it.
    PHKEY put() { return &m_key; }
    HKEY get() const { return m_key; }

private:
    HKEY m_key = nullptr;
};

// A REG_SZ value read into a buffer of bytes (its terminator included); false when it cannot be read.
bool read_text(HKEY key, const WCHAR* name, std::size_t bytes, std::u16string& text) {
    // One character more than is asked for, since a registry string may be stored without its
    // terminator. A value longer than bytes makes the query fail and so counts as unreadable.
    std::vector<WCHAR> buffer(bytes / sizeof(WCHAR) + 1, 0);
    DWORD size = static_cast<DWORD>(bytes);
    DWORD type = 0;
    if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(buffer.data()), &size) !=
            ERROR_SUCCESS ||
        type != REG_SZ)
        return false;
    // size now holds the bytes read: 512 without a terminator put the zero at index 256, the spare
    // last element.
    buffer[std::min<std::size_t>(size / sizeof(WCHAR), buffer.size() - 1)] = 0;
    text = buffer.data();
    return true;
}

bool read_number(HKEY key, const WCHAR* name, DWORD& value) {
    DWORD read = 0;
    DWORD size = sizeof read;
    DWORD type = 0;
    if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&read), &size) != ERROR_SUCCESS ||
        type != REG_DWORD || size != sizeof read)
        return false;
    value = read;
    return true;
}

void write_text(HKEY key, const WCHAR* name, const std::u16string& text) {
    // REG_SZ sizes are in bytes and include the terminator: "ab" is stored as 6.
    RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                   static_cast<DWORD>((text.size() + 1) * sizeof(WCHAR)));
}

} // namespace

std::u16string read_install_path() {
    key_handle key;
    std::u16string path;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, product_key, 0, KEY_READ, key.put()) != ERROR_SUCCESS ||
        !read_text(key.get(), u"path", 260 * sizeof(WCHAR), path))
        return {};
    return path;
}

std::u16string default_wave_file(std::u16string_view install_path) {
    // Nothing is put between the parts, so install_path must end with its own backslash. The added
    // text has 16 characters, so a path of up to 239 fits.
    std::u16string file = std::u16string(install_path) + u"sounds\\Alarm.wav";
    return file.size() > wave_file_limit ? std::u16string() : file;
}

alarm_settings load_alarm_settings(std::u16string_view install_path) {
    alarm_settings settings;
    // The defaults stand first; each value below replaces its own only if it can be read,
    // independently of the others.
    settings.wave_file = default_wave_file(install_path);
    key_handle key;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, settings_key, 0, KEY_READ, key.put()) != ERROR_SUCCESS)
        return settings;
    read_number(key.get(), u"AlarmEnable", settings.enable);
    read_number(key.get(), u"AlarmTimer", settings.timer);
    read_text(key.get(), u"AlarmWaveFile", (wave_file_limit + 1) * sizeof(WCHAR), settings.wave_file);
    return settings;
}

void store_alarm_settings(const alarm_settings& settings) {
    key_handle key;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, settings_key, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_WRITE,
                        nullptr, key.put(), nullptr) != ERROR_SUCCESS)
        return;
    RegSetValueExW(key.get(), u"AlarmEnable", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&settings.enable),
                   sizeof settings.enable);
    RegSetValueExW(key.get(), u"AlarmTimer", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&settings.timer),
                   sizeof settings.timer);
    // Cut so that, with its terminator, it fits the 512 bytes load_alarm_settings reads; a longer
    // one would be refused there.
    write_text(key.get(), u"AlarmWaveFile", settings.wave_file.substr(0, wave_file_limit));
}

server_list load_server_list() {
    key_handle key;
    std::u16string stored;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, product_key, 0, KEY_READ, key.put()) != ERROR_SUCCESS ||
        !read_text(key.get(), u"ServerList", 4096, stored))
        return {};
    return server_list::parse(stored);
}

void store_server_list(const server_list& list) {
    key_handle key;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, product_key, 0, KEY_WRITE, key.put()) != ERROR_SUCCESS)
        return;
    write_text(key.get(), u"ServerList", list.stored());
}

} // namespace linkboss
