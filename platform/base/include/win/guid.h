// GUIDs and their registry text form "{xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx}".
#pragma once

#include <win/types.h>

#include <cstring>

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

inline bool IsEqualGUID(REFGUID a, REFGUID b) { return std::memcmp(&a, &b, sizeof(GUID)) == 0; }
inline bool IsEqualIID(REFIID a, REFIID b) { return IsEqualGUID(a, b); }
inline bool IsEqualCLSID(REFCLSID a, REFCLSID b) { return IsEqualGUID(a, b); }
inline bool operator==(REFGUID a, REFGUID b) { return IsEqualGUID(a, b); }
inline bool operator<(REFGUID a, REFGUID b) { return std::memcmp(&a, &b, sizeof(GUID)) < 0; }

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

namespace krx::platform {

// The braced form, exactly 38 characters; false for anything else.
bool parse_guid(LPCOLESTR text, GUID& guid);

// Resolves a ProgID to its CLSID for CLSIDFromString; the COM runtime's CoInitializeEx installs it. It returns S_OK or
// the failure CLSIDFromString reports (CO_E_CLASSSTRING for an unknown ProgID).
using progid_lookup = HRESULT (*)(LPCOLESTR progid, LPCLSID clsid);
void set_progid_lookup(progid_lookup lookup);

} // namespace krx::platform
