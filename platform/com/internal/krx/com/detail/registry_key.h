// Small helpers over the registry calls for the runtime's reads and writes of HKEY_CLASSES_ROOT.
#pragma once

#include <win/guid.h>
#include <win/registry.h>

#include <string>
#include <utility>

namespace krx::com::detail {

// An open key, closed when the object goes.
class registry_key {
public:
    registry_key() = default;
    ~registry_key() { close(); }
    registry_key(const registry_key&) = delete;
    registry_key& operator=(const registry_key&) = delete;
    registry_key(registry_key&& other) noexcept : m_key(std::exchange(other.m_key, nullptr)) {}

    LSTATUS open(HKEY parent, const std::u16string& path, REGSAM access) {
        close();
        return RegOpenKeyExW(parent, path.c_str(), 0, access, &m_key);
    }
    LSTATUS create(HKEY parent, const std::u16string& path) {
        close();
        return RegCreateKeyExW(parent, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                               KEY_READ | KEY_WRITE, nullptr, &m_key, nullptr);
    }
    void close() {
        if (m_key)
            RegCloseKey(std::exchange(m_key, nullptr));
    }
    HKEY get() const { return m_key; }

private:
    HKEY m_key = nullptr;
};

// The braced registry form of a GUID.
inline std::u16string guid_text(REFGUID guid) {
    char16_t buffer[39];
    StringFromGUID2(guid, buffer, 39);
    return buffer;
}

// A text value (REG_SZ or REG_EXPAND_SZ, taken as it stands) of the key at path below parent; the
// default value for an empty name. Terminators are not part of the text. ERROR_FILE_NOT_FOUND when the
// key or value is missing, ERROR_INVALID_DATA for a value of another type.
LSTATUS read_text_value(HKEY parent, const std::u16string& path, const char16_t* name, std::u16string& text);

// The registry values an activation reads below HKEY_CLASSES_ROOT: of CLSID\{id}, the default values of
// InprocServer32 and LocalServer32 and the value AppID; of AppID\{id}, the value LocalService.
enum class class_value { inproc_server, local_server, app_id, local_service };

// read_text_value of that value, answered from an earlier read of it while the machine hive stays unchanged
// (its registry_mark): every activation of a class reads the same few values. A class registered or removed
// meanwhile, by this process or another, is seen at the next call.
LSTATUS read_class_value(REFGUID id, class_value which, std::u16string& text);

// Sets a REG_SZ value, terminator included.
LSTATUS write_text_value(HKEY key, const char16_t* name, const std::u16string& text);

// Deletes the key at path below parent with everything below it; a missing key is no failure.
LSTATUS delete_key_tree(HKEY parent, const std::u16string& path);

} // namespace krx::com::detail
