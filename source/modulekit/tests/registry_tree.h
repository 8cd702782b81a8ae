// Reading the scratch registry store in the registration tests: values, whole trees, and a clean start.
#pragma once

#include <win/error.h>
#include <win/registry.h>
#include <win/text.h>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace registry_tree {

// Equality compares the type and then the bytes, so two values that read the same as text but
// differ in terminator count as different.
struct stored_value {
    DWORD type = REG_NONE;
    std::vector<BYTE> bytes;
    bool operator==(const stored_value&) const = default;
};

// A null name reads the key's default value. A missing key and a missing value both give an empty
// optional.
inline std::optional<stored_value> read_value(HKEY root, const char16_t* path, const char16_t* name) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(root, path, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return std::nullopt;
    stored_value value;
    DWORD size = 0;
    // With no buffer this call reports only the type and the byte count, which sizes the buffer
    // for the second call.
    LSTATUS status = RegQueryValueExW(key, name, nullptr, &value.type, nullptr, &size);
    if (status == ERROR_SUCCESS) {
        value.bytes.resize(size);
        status = RegQueryValueExW(key, name, nullptr, &value.type, value.bytes.data(), &size);
        value.bytes.resize(size);
    }
    // The key is closed before the status is looked at, so that the failure path does not leak the
    // handle.
    RegCloseKey(key);
    if (status != ERROR_SUCCESS)
        return std::nullopt;
    return value;
}

inline bool key_exists(HKEY root, const char16_t* path) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(root, path, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return false;
    RegCloseKey(key);
    return true;
}

// A REG_SZ value as stored: the text and its terminator.
inline stored_value text_value(std::u16string_view text) {
    stored_value value{REG_SZ, {}};
    for (char16_t c : text) {
        // Low byte first, as the store keeps UTF-16: u'h' (0x0068) becomes 68 00.
        value.bytes.push_back(static_cast<BYTE>(c & 0xFF));
        value.bytes.push_back(static_cast<BYTE>(c >> 8));
    }
    value.bytes.insert(value.bytes.end(), {0, 0});
    return value;
}

namespace detail {

// Goes depth first: the key's own line, then its values, then each sub key with everything below
// it. A default REG_SZ value "a" under HKLM\X gives "HKLM\X |  | 1 | 61 00 00 00".
inline void export_key(HKEY key, const std::string& path, std::vector<std::string>& lines) {
    lines.push_back(path);
    for (DWORD index = 0;; ++index) {
        char16_t name[KRX_REG_MAX_VALUE_NAME + 1];
        DWORD chars = KRX_REG_MAX_VALUE_NAME + 1;
        DWORD type = 0;
        DWORD size = 0;
        if (RegEnumValueW(key, index, name, &chars, nullptr, &type, nullptr, &size) != ERROR_SUCCESS)
            break;
        std::vector<BYTE> data(size);
        // The first call replaced the capacity with the length of the name. Without this reset the
        // second call would see a buffer too small for the name and its terminator.
        chars = KRX_REG_MAX_VALUE_NAME + 1;
        RegEnumValueW(key, index, name, &chars, nullptr, &type, data.data(), &size);
        std::string line = path + " | " + krx::platform::to_utf8(std::u16string(name, chars)) + " | " +
                           std::to_string(type) + " |";
        for (BYTE b : data) {
            // A space, two digits and the terminator fill the four characters exactly.
            char hex[4];
            std::snprintf(hex, sizeof hex, " %02x", b);
            line += hex;
        }
        lines.push_back(line);
    }
    for (DWORD index = 0;; ++index) {
        char16_t name[KRX_REG_MAX_KEY_NAME + 1];
        DWORD chars = KRX_REG_MAX_KEY_NAME + 1;
        if (RegEnumKeyExW(key, index, name, &chars, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
            break;
        HKEY sub = nullptr;
        // A sub key that cannot be opened is left out together with its subtree.
        if (RegOpenKeyExW(key, name, 0, KEY_READ, &sub) != ERROR_SUCCESS)
            continue;
        export_key(sub, path + "\\" + krx::platform::to_utf8(std::u16string(name, chars)), lines);
        RegCloseKey(sub);
    }
}

// The names of the key's sub keys, read before any of them changes.
inline std::vector<std::u16string> sub_keys(HKEY key) {
    std::vector<std::u16string> names;
    for (DWORD index = 0;; ++index) {
        char16_t name[KRX_REG_MAX_KEY_NAME + 1];
        DWORD chars = KRX_REG_MAX_KEY_NAME + 1;
        if (RegEnumKeyExW(key, index, name, &chars, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
            break;
        names.emplace_back(name, chars);
    }
    return names;
}

// Works from the leaves upwards, because RegDeleteKeyW refuses a key that still has sub keys. The
// names come from sub_keys as a finished list, since deleting during an enumeration shifts the
// indexes and would skip keys.
inline void delete_key(HKEY parent, const std::u16string& name) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(parent, name.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
        return;
    for (const std::u16string& sub : sub_keys(key))
        delete_key(key, sub);
    RegCloseKey(key);
    RegDeleteKeyW(parent, name.c_str());
}

} // namespace detail

// Every key and value of the machine hive and of the user's, one line each, in enumeration order.
inline std::vector<std::string> export_store() {
    std::vector<std::string> lines;
    detail::export_key(HKEY_LOCAL_MACHINE, "HKLM", lines);
    detail::export_key(HKEY_USERS, "HKU", lines);
    detail::export_key(HKEY_CURRENT_USER, "HKCU", lines);
    return lines;
}

// Empties the stores, so that each test starts from nothing.
inline void clear_store() {
    // The roots themselves stay, so export_store on an empty store still gives the lines HKLM, HKU
    // and HKCU.
    for (HKEY root : {HKEY_LOCAL_MACHINE, HKEY_USERS, HKEY_CURRENT_USER}) {
        for (const std::u16string& sub : detail::sub_keys(root))
            detail::delete_key(root, sub);
    }
}

} // namespace registry_tree
