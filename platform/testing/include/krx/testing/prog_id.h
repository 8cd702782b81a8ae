// The ProgID of a test's moniker class: "NAME:..." display names reach the class object registered for it.
// Header only; its users link the registry and COM libraries themselves.
#pragma once

#include <win/objbase.h>
#include <win/registry.h>

namespace krx::testing {

// Writes HKEY_CLASSES_ROOT\prog_id\CLSID = {clsid}, as MkParseDisplayName looks up the class of a
// "prog_id:..." name; false when the store refuses.
inline bool register_prog_id(const char16_t* prog_id, const CLSID& clsid) {
    std::u16string path = prog_id;
    path += u"\\CLSID";
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                        nullptr) != ERROR_SUCCESS)
        return false;
    OLECHAR text[39];
    const bool written = StringFromGUID2(clsid, text, 39) == 39 &&
                         RegSetValueExW(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(text),
                                        sizeof(text)) == ERROR_SUCCESS;
    RegCloseKey(key);
    return written;
}

} // namespace krx::testing
