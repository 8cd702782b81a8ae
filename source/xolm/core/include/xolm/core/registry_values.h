// Typed values of the model's registry keys. Failures are krx::registry::_key::_error: the operation, the
// value's name and the Win32 code (a value of another type: bad_value_type, code 0).
#pragma once

#include <modulekit/registry_key.h>
#include <win/types.h>

#include <cstdint>

namespace tarnwick::registry {

using key = krx::registry::_key;

// A REG_DWORD value; strict reads fail on a missing value too.
DWORD read_dword(const key& from, const WCHAR* name);
// The default when the value does not exist; every other failure as the strict read.
DWORD read_dword(const key& from, const WCHAR* name, DWORD default_value);
// The strict read, narrowed.
std::uint8_t read_byte(const key& from, const WCHAR* name);
std::uint16_t read_short(const key& from, const WCHAR* name);
// True when the number is not 0.
bool read_bool(const key& from, const WCHAR* name);

// REG_DWORD values: bytes and shorts zero-extended, booleans as 0 or 1.
void write_dword(key& to, const WCHAR* name, DWORD value);
void write_bool(key& to, const WCHAR* name, bool value);

// An IPv4 address as its dotted text (REG_SZ); the read parses the text back and fails with the
// reader's error on a text that is no address.
void write_address(key& to, const WCHAR* name, std::uint32_t address);
std::uint32_t read_address(const key& from, const WCHAR* name);

} // namespace tarnwick::registry
