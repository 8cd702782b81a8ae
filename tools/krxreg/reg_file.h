// The text .reg format: parsing a whole file into operations before anything is applied, and writing
// keys and values back in one canonical form that parses to the same bytes.
#pragma once

#include <win/registry.h>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace krx::krxreg {

inline constexpr std::string_view reg_header = "Windows Registry Editor Version 5.00";

// A key as a root and the path below it ("Software\Tarnwick"; empty for the root itself).
struct reg_key {
    HKEY root = nullptr;
    std::u16string path;

    // HKEY_LOCAL_MACHINE\path, with the root's full name.
    std::u16string full_name() const;
};

// The most levels of keys below a root, as deep as the registry holds them.
inline constexpr std::size_t max_key_depth = 512;

// Splits "HKEY_LOCAL_MACHINE\a\b" into root and path. Roots are compared without case; short names
// (HKLM, HKCU, HKCR, HKU) are accepted only when `allow_short`. Empty path components and paths of more
// than max_key_depth levels are refused; `why` then tells the reason.
std::optional<reg_key> parse_key_name(std::u16string_view text, bool allow_short, std::string* why = nullptr);

// The full name of a root ("HKEY_CURRENT_USER"); empty for anything else.
std::u16string_view root_name(HKEY root);

enum class reg_action { create_key, delete_key, set_value, delete_value };

struct reg_operation {
    reg_action action = reg_action::create_key;
    std::size_t line = 0; // where the file states it, from 1
    reg_key key;
    std::u16string name; // value name; empty for the default value
    DWORD type = REG_NONE;
    std::vector<BYTE> data;
};

struct reg_parse_error {
    std::size_t line = 0;
    std::string message;
};

struct reg_parse_result {
    std::vector<reg_operation> operations;
    std::optional<reg_parse_error> error; // when set, operations is empty
};

// Parses a whole file: UTF-16LE with a byte order mark, or UTF-8 with or without one; CR LF or LF.
reg_parse_result parse_reg(std::string_view bytes);

struct reg_value {
    std::u16string name; // empty for the default value
    DWORD type = REG_NONE;
    std::vector<BYTE> data;
};

// The writer's pieces, all UTF-8 with LF line ends. A file is the header followed by one block per key.
std::string format_reg_header();                      // the header line and a blank line
std::string format_reg_value(const reg_value& value); // one entry, hex lists wrapped within 80 columns
std::string format_reg_key(const reg_key& key,
                           const std::vector<reg_value>& values); // [key], values, blank line

// Whether bytes are exactly UTF-16 text plus one terminator, with no NUL, CR or LF inside and no lone
// surrogate: such a REG_SZ is written as "text" and reads back to the same bytes.
bool is_plain_string(const std::vector<BYTE>& data);

// Whether a key or value name can stand in a file and read back the same: no NUL, CR or LF and no lone
// surrogate.
bool is_writable_name(std::u16string_view name);

} // namespace krx::krxreg
