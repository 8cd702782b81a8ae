#include <modulekit/registry_key.h>

#include <win/error.h>

namespace krx::registry {

namespace {

// Longest sub-key name, with its terminator.
constexpr DWORD name_room = MAX_PATH;

// Empties `key` depth first; `name` is the key's own name, for the error when its sub-keys cannot be
// listed.
void delete_subkeys_of(HKEY key, const WCHAR* name) {
    for (;;) {
        WCHAR sub_key[name_room];
        DWORD length = name_room;
        LSTATUS result = RegEnumKeyExW(key, 0, sub_key, &length, nullptr, nullptr, nullptr, nullptr);
        if (result == ERROR_NO_MORE_ITEMS)
            return;
        // Stopping here would report keys that are still there as deleted.
        if (result != ERROR_SUCCESS)
            throw _key::_error(_key::_error::delete_key, name, result);

        _key child;
        child.open(key, sub_key, GENERIC_READ | DELETE);
        delete_subkeys_of(child, sub_key);
        child.close();
        result = RegDeleteKeyW(key, sub_key);
        if (result != ERROR_SUCCESS)
            throw _key::_error(_key::_error::delete_key, sub_key, result);
    }
}

} // namespace

_key::_error::_error(int operation_code, const WCHAR* key_name, int win32_code)
    : operation(operation_code), name(key_name ? key_name : u""), code(win32_code) {}

void _key::_error::write_message(io::text::write_range& out) const noexcept {
    static constexpr const char* prefixes[] = {
        "Could not duplicate key '", "Could not open key '",
        "Could not create key '",    "Could not set value '",
        "Could not query value '",   "Could not delete value '",
        "Could not delete key '",    "The value '",
    };
    constexpr int known = static_cast<int>(sizeof prefixes / sizeof prefixes[0]);
    out.write(operation >= 0 && operation < known ? prefixes[operation] : "Unknown failure occured name = '");
    out.write(name.data(), name.size());
    if (operation == bad_value_type)
        out.write("' had a bad value type.");
    else if (code == static_cast<int>(ERROR_FILE_NOT_FOUND))
        out.write("', because it was not found.");
    else
        out.write("'.");
}

_key& _key::operator=(_key&& other) noexcept {
    if (this != &other) {
        close();
        m_key = std::exchange(other.m_key, nullptr);
    }
    return *this;
}

void _key::open(HKEY parent, const WCHAR* sub_key, REGSAM access) {
    HKEY opened = nullptr;
    LSTATUS result = RegOpenKeyExW(parent, sub_key, 0, access, &opened);
    if (result != ERROR_SUCCESS)
        throw _error(_error::open_key, sub_key, result);
    close();
    m_key = opened;
}

void _key::create(HKEY parent, const WCHAR* sub_key, DWORD options, REGSAM access) {
    HKEY created = nullptr;
    LSTATUS result =
        RegCreateKeyExW(parent, sub_key, 0, nullptr, options, access, nullptr, &created, nullptr);
    if (result != ERROR_SUCCESS)
        throw _error(_error::create_key, sub_key, result);
    close();
    m_key = created;
}

void _key::close() noexcept {
    if (m_key) {
        RegCloseKey(m_key);
        m_key = nullptr;
    }
}

void _key::query_string(const WCHAR* name, WCHAR* buffer, std::size_t size) const {
    if (size == 0)
        throw _error(_error::query_value, name, ERROR_INSUFFICIENT_BUFFER);
    buffer[0] = 0;
    // The store counts bytes in a DWORD; a larger buffer is only offered up to what it can count.
    std::size_t chars = size < 0x7FFFFFFF ? size : 0x7FFFFFFF;
    DWORD type = REG_NONE;
    DWORD bytes = static_cast<DWORD>(chars * 2);
    LSTATUS result = RegQueryValueExW(m_key, name, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &bytes);
    if (result != ERROR_SUCCESS && result != ERROR_MORE_DATA) {
        buffer[0] = 0;
        throw _error(_error::query_value, name, result);
    }
    // A value of another type is reported as such, also when it would not have fitted.
    if (type != REG_SZ) {
        buffer[0] = 0;
        throw _error(_error::bad_value_type, name, 0);
    }
    if (result != ERROR_SUCCESS) {
        buffer[0] = 0;
        throw _error(_error::query_value, name, result);
    }
    // The store gives back exactly what was stored, which need not end with a terminator: end the text
    // after the characters that came, or at the last place when they filled the buffer.
    std::size_t count = bytes / 2;
    buffer[count < size ? count : size - 1] = 0;
}

void _key::query_value(const WCHAR* name, std::u16string& value) const {
    // A short text comes in one call; a longer one is asked for its size first.
    WCHAR small[64];
    DWORD type = REG_NONE;
    DWORD bytes = sizeof small;
    LSTATUS result = RegQueryValueExW(m_key, name, nullptr, &type, reinterpret_cast<BYTE*>(small), &bytes);
    if (result != ERROR_SUCCESS && result != ERROR_MORE_DATA)
        throw _error(_error::query_value, name, result);
    if (type != REG_SZ)
        throw _error(_error::bad_value_type, name, 0);
    if (result == ERROR_SUCCESS) {
        std::size_t count = bytes / 2;
        if (count > 0 && small[count - 1] == u'\0')
            --count;
        value.assign(small, count);
        return;
    }

    std::u16string text((bytes + 1) / 2, u'\0');
    bytes = static_cast<DWORD>(text.size() * 2);
    result = RegQueryValueExW(m_key, name, nullptr, &type, reinterpret_cast<BYTE*>(text.data()), &bytes);
    if (result != ERROR_SUCCESS)
        throw _error(_error::query_value, name, result);
    if (type != REG_SZ)
        throw _error(_error::bad_value_type, name, 0);
    text.resize(bytes / 2);
    if (!text.empty() && text.back() == u'\0')
        text.pop_back();
    value = std::move(text);
}

void _key::query_value(const WCHAR* name, DWORD& value) const {
    DWORD type = REG_NONE;
    DWORD number = 0;
    DWORD bytes = sizeof number;
    LSTATUS result = RegQueryValueExW(m_key, name, nullptr, &type, reinterpret_cast<BYTE*>(&number), &bytes);
    if (result != ERROR_SUCCESS && result != ERROR_MORE_DATA)
        throw _error(_error::query_value, name, result);
    if (type != REG_DWORD)
        throw _error(_error::bad_value_type, name, 0);
    if (result != ERROR_SUCCESS)
        throw _error(_error::query_value, name, result);
    // A short REG_DWORD (a .reg import can hold one) would leave bytes of the number unset.
    if (bytes != sizeof number)
        throw _error(_error::query_value, name, ERROR_INVALID_DATA);
    value = number;
}

void _key::set_text(const WCHAR* name, const WCHAR* text, std::size_t length) {
    LSTATUS result = RegSetValueExW(m_key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text),
                                    static_cast<DWORD>((length + 1) * 2));
    if (result != ERROR_SUCCESS)
        throw _error(_error::set_value, name, result);
}

void _key::set_value(const WCHAR* name, DWORD value) {
    LSTATUS result =
        RegSetValueExW(m_key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
    if (result != ERROR_SUCCESS)
        throw _error(_error::set_value, name, result);
}

void _key::delete_subkeys() {
    delete_subkeys_of(m_key, u"");
}

void _key::delete_key(const WCHAR* sub_key, bool must_exist) {
    {
        // When the key does not open, its sub-keys are left alone and the deletion below reports why.
        HKEY opened = nullptr;
        if (RegOpenKeyExW(m_key, sub_key, 0, GENERIC_READ | DELETE, &opened) == ERROR_SUCCESS) {
            _key child;
            child.m_key = opened;
            delete_subkeys_of(child, sub_key);
        }
    }
    LSTATUS result = RegDeleteKeyW(m_key, sub_key);
    if (result == ERROR_SUCCESS || (result == ERROR_FILE_NOT_FOUND && !must_exist))
        return;
    throw _error(_error::delete_key, sub_key, result);
}

void _key::delete_value(const WCHAR* name, bool must_exist) {
    const LSTATUS result = RegDeleteValueW(m_key, name);
    if (result == ERROR_SUCCESS || (result == ERROR_FILE_NOT_FOUND && !must_exist))
        return;
    throw _error(_error::delete_value, name, result);
}

void _key::delete_all_values() {
    // Value names are at most 16,383 characters.
    std::u16string name(16384, u'\0');
    while (enum_value_name(0, name.data(), name.size()))
        delete_value(name.c_str(), true);
}

bool _key::enum_value_name(DWORD index, WCHAR* buffer, std::size_t size) const noexcept {
    if (!buffer || size == 0)
        return false;
    DWORD chars = static_cast<DWORD>(size);
    const LSTATUS result = RegEnumValueW(m_key, index, buffer, &chars, nullptr, nullptr, nullptr, nullptr);
    if (result != ERROR_SUCCESS) {
        buffer[0] = 0;
        return false;
    }
    return true;
}

} // namespace krx::registry
