/*
 * Records a type library under TypeLib in HKEY_CLASSES_ROOT and removes it again. The library's
 * GUID names the outer key and its version the key below, which holds the description, file path,
 * flags and help folder. The two public functions catch std::bad_alloc from the string building in
 * the inner ones, so running out of memory comes back as an HRESULT, as registry failures do.
 */
#include <krx/com/detail/registry_key.h>

#include <krx/com/type_library.h>
#include <win/error.h>

#include <cstdio>
#include <new>
#include <string>

using krx::com::detail::registry_key;

namespace krx::com {

namespace {

HRESULT from_status(LSTATUS status) {
    return status == ERROR_SUCCESS ? S_OK : HRESULT_FROM_WIN32(status);
}

std::u16string library_key(const type_library_info& library) {
    return u"TypeLib\\" + detail::guid_text(library.libid);
}

// Version keys are named in hexadecimal.
std::u16string version_key(const type_library_info& library) {
    // Version 1.10 becomes the key 1.a, and 2.0 stays 2.0.
    char text[16];
    std::snprintf(text, sizeof text, "%x.%x", static_cast<unsigned>(library.major_version),
                  static_cast<unsigned>(library.minor_version));
    // Hexadecimal digits and the dot are ASCII, so each char widens to the same UTF-16 character.
    const std::string narrow(text);
    return library_key(library) + u"\\" + std::u16string(narrow.begin(), narrow.end());
}

// The text before the last '/' ("/" for a file in the root, empty for a bare name).
std::u16string folder_of(const std::u16string& path) {
    const std::size_t slash = path.rfind(u'/');
    if (slash == std::u16string::npos)
        return {};
    // /usr/lib/a.tlb gives /usr/lib, while /a.tlb has its slash at 0 and keeps that one character.
    return path.substr(0, slash == 0 ? 1 : slash);
}

HRESULT write_key(const std::u16string& path, const std::u16string& text) {
    registry_key key;
    if (LSTATUS status = key.create(HKEY_CLASSES_ROOT, path); status != ERROR_SUCCESS)
        return from_status(status);
    // The null name makes the text the key's default value.
    return from_status(detail::write_text_value(key.get(), nullptr, text));
}

HRESULT register_library(const type_library_info& library, LPCOLESTR path, LPCOLESTR help_dir) {
    if (!path || !library.name)
        return E_INVALIDARG;
    const std::u16string file(path);
    // Only a null help_dir falls back to the library's folder; an empty one is written as given.
    const std::u16string folder = help_dir ? std::u16string(help_dir) : folder_of(file);
    const std::u16string key = version_key(library);
    const char16_t* text = library.help_string && *library.help_string ? library.help_string : library.name;
    if (HRESULT hr = write_key(key, text); FAILED(hr))
        return hr;
    if (HRESULT hr = write_key(key + u"\\0\\linux", file); FAILED(hr))
        return hr;
    if (HRESULT hr = write_key(key + u"\\FLAGS", u"0"); FAILED(hr))
        return hr;
    return write_key(key + u"\\HELPDIR", folder);
}

// Removes this version's tree, then the library key if nothing is left in it. Another registered
// version, or a value on the library key itself, keeps that key. A library key that is not there
// gives S_OK.
HRESULT unregister_library(const type_library_info& library) {
    if (HRESULT hr = from_status(detail::delete_key_tree(HKEY_CLASSES_ROOT, version_key(library)));
        FAILED(hr))
        return hr;
    registry_key key;
    LSTATUS status = key.open(HKEY_CLASSES_ROOT, library_key(library), KEY_READ);
    if (status == ERROR_FILE_NOT_FOUND)
        return S_OK;
    if (status != ERROR_SUCCESS)
        return from_status(status);
    DWORD sub_keys = 0;
    DWORD values = 0;
    status = RegQueryInfoKeyW(key.get(), nullptr, nullptr, nullptr, &sub_keys, nullptr, nullptr, &values,
                              nullptr, nullptr, nullptr, nullptr);
    if (status != ERROR_SUCCESS)
        return from_status(status);
    key.close();
    if (sub_keys != 0 || values != 0)
        return S_OK;
    return from_status(detail::delete_key_tree(HKEY_CLASSES_ROOT, library_key(library)));
}

} // namespace

HRESULT register_type_library(const type_library_info& library, LPCOLESTR path, LPCOLESTR help_dir) {
    try {
        return register_library(library, path, help_dir);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

HRESULT unregister_type_library(const type_library_info& library) {
    try {
        return unregister_library(library);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

} // namespace krx::com
