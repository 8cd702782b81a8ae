// GUIDs and their registry text form "{xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx}".
#pragma once

#include <win/types.h>

#include <cstddef>
#include <cstring>
#include <string_view>

struct GUID {
    DWORD Data1;
    WORD Data2;
    WORD Data3;
    BYTE Data4[8];
};
using IID = GUID;
using CLSID = GUID;
using REFGUID = const GUID&;
using REFIID = const IID&;
using REFCLSID = const CLSID&;
using LPGUID = GUID*;
using LPCLSID = CLSID*;

inline bool IsEqualGUID(REFGUID a, REFGUID b) {
    return std::memcmp(&a, &b, sizeof(GUID)) == 0;
}
inline bool IsEqualIID(REFIID a, REFIID b) {
    return IsEqualGUID(a, b);
}
inline bool IsEqualCLSID(REFCLSID a, REFCLSID b) {
    return IsEqualGUID(a, b);
}
inline bool operator==(REFGUID a, REFGUID b) {
    return IsEqualGUID(a, b);
}
inline bool operator<(REFGUID a, REFGUID b) {
    return std::memcmp(&a, &b, sizeof(GUID)) < 0;
}

inline constexpr GUID GUID_NULL = {0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};
inline constexpr const GUID& IID_NULL = GUID_NULL;
inline constexpr const GUID& CLSID_NULL = GUID_NULL;

// Writes the braced form (38 characters and a terminator) into buf; returns the characters written,
// terminator included, or 0 when cchMax is below 39.
int StringFromGUID2(REFGUID guid, LPOLESTR buf, int cchMax);

// Parses the braced form (hexadecimal digits of either case); a null text gives GUID_NULL. Text that
// does not start with '{' goes to the ProgID lookup when one is installed. Otherwise, or when the braced
// form is malformed, CO_E_CLASSSTRING and *clsid is GUID_NULL. E_INVALIDARG for a null clsid.
HRESULT CLSIDFromString(LPCOLESTR text, LPCLSID clsid);
// The braced form only; E_INVALIDARG when malformed (or iid is null), GUID_NULL for a null text.
HRESULT IIDFromString(LPCOLESTR text, LPGUID iid);

namespace krx {

namespace guid_detail {

// Throwing is not a constant expression, so a malformed text stops the build at the call.
constexpr unsigned hex_digit(char c) {
    if (c >= '0' && c <= '9')
        return static_cast<unsigned>(c - '0');
    if (c >= 'a' && c <= 'f')
        return static_cast<unsigned>(c - 'a' + 10);
    if (c >= 'A' && c <= 'F')
        return static_cast<unsigned>(c - 'A' + 10);
    throw "a GUID text holds a character that is not a hex digit";
}

constexpr unsigned long hex_field(std::string_view text, std::size_t at, std::size_t digits) {
    unsigned long value = 0;
    for (std::size_t i = 0; i < digits; ++i)
        value = value * 16 + hex_digit(text[at + i]);
    return value;
}

} // namespace guid_detail

// A GUID from its text, "xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx" with or without braces, read when the code
// is compiled: a malformed text fails the build.
consteval GUID guid(std::string_view text) {
    if (text.size() == 38) {
        if (text.front() != '{' || text.back() != '}')
            throw "a GUID text of 38 characters is braced";
        text = text.substr(1, 36);
    }
    if (text.size() != 36)
        throw "a GUID text has 32 hex digits in groups of 8-4-4-4-12";
    constexpr std::size_t dashes[] = {8, 13, 18, 23};
    for (std::size_t dash : dashes) {
        if (text[dash] != '-')
            throw "a GUID text has 32 hex digits in groups of 8-4-4-4-12";
    }
    GUID result{static_cast<DWORD>(guid_detail::hex_field(text, 0, 8)),
                static_cast<WORD>(guid_detail::hex_field(text, 9, 4)),
                static_cast<WORD>(guid_detail::hex_field(text, 14, 4)),
                {}};
    constexpr std::size_t byte_at[8] = {19, 21, 24, 26, 28, 30, 32, 34};
    for (std::size_t i = 0; i < 8; ++i)
        result.Data4[i] = static_cast<BYTE>(guid_detail::hex_field(text, byte_at[i], 2));
    return result;
}

} // namespace krx

namespace krx::platform {

// The braced form, exactly 38 characters; false for anything else.
bool parse_guid(LPCOLESTR text, GUID& guid);

// Resolves a ProgID to its CLSID for CLSIDFromString; the COM runtime's CoInitializeEx installs it. It
// returns S_OK or the failure CLSIDFromString reports (CO_E_CLASSSTRING for an unknown ProgID).
using progid_lookup = HRESULT (*)(LPCOLESTR progid, LPCLSID clsid);
void set_progid_lookup(progid_lookup lookup);

} // namespace krx::platform
