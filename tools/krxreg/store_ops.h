// The tool's work on the registry store: applying parsed operations as transactions, reading keys and
// values, deleting trees. Failures come back as a message that names the key or value and the Win32 text.
#pragma once

#include "reg_file.h"

#include <string>
#include <vector>

namespace krx::krxreg {

// An open key, closed when the object goes.
class key_handle {
public:
    key_handle() = default;
    explicit key_handle(HKEY key) : m_key(key) {}
    ~key_handle() { reset(); }
    key_handle(const key_handle&) = delete;
    key_handle& operator=(const key_handle&) = delete;
    key_handle(key_handle&& other) noexcept : m_key(other.m_key) { other.m_key = nullptr; }
    key_handle& operator=(key_handle&& other) noexcept;

    HKEY get() const { return m_key; }
    HKEY* put() {
        reset();
        return &m_key;
    }
    void reset();

private:
    HKEY m_key = nullptr;
};

// The Win32 text of a code without its line end, or "error N" when the message table has none.
std::string error_text(DWORD code);

// Whether a key's root lives in the user's hive rather than the machine hive.
bool in_user_hive(const reg_key& key);

// Applies all operations, each hive's share as one transaction; `source` names the file in messages
// ("FILE:LINE: ..."). Returns an empty string on success, else the message; nothing is changed then,
// except when the machine hive committed and the user's hive then failed, which the message says.
std::string apply_operations(const std::vector<reg_operation>& ops, const std::string& source);

// Deletes `path` below `parent` with all its sub-keys, depth first. ERROR_FILE_NOT_FOUND when missing.
LSTATUS delete_tree(HKEY parent, const std::u16string& path);

// A key's values in enumeration order, and its sub-key names in enumeration order.
LSTATUS read_values(HKEY key, std::vector<reg_value>& values);
LSTATUS read_sub_keys(HKEY key, std::vector<std::u16string>& names);

// Writes `key` and everything below it as a .reg file (header included) into `out`; returns an empty
// string on success, else the message.
std::string export_tree(const reg_key& key, std::string& out);

// A key for messages: 'HKEY_LOCAL_MACHINE\a\b'.
std::string quoted(const reg_key& key);

} // namespace krx::krxreg
