/*
 * Picks a configuration editor DLL for a unit and runs it. The choice is made first, from the file
 * list, then the firmware version and model name, and the resulting file name is joined to an
 * install path read from the registry. Choosing reports failure by throwing and running reports it
 * as an HRESULT; edit_configuration joins the two and lets no exception out to its caller.
 */
#include "configure.h"

#include <foundation/com/boundary.h>
#include <foundation/com/error.h>
#include <foundation/error.h>

#include <win/combaseapi.h>
#include <win/error.h>
#include <win/library.h>
#include <win/registry.h>
#include <xolm/unit_config.h>

#include <string_view>
#include <vector>

namespace pelc {

namespace {

constexpr std::size_t longest_path = 32767;
constexpr std::u16string_view parameter_image = u"Param File";
constexpr std::u16string_view known_models[] = {u"QX4XX", u"RT3180A", u"MOKA"};

// Digits come out lowest first, so each goes in at the front: 204 gives "4", "04", "204". The loop
// body runs before its test, so 0 gives "0" and not an empty string.
std::u16string decimal(unsigned value) {
    std::u16string text;
    do {
        text.insert(text.begin(), static_cast<char16_t>(u'0' + value % 10));
        value /= 10;
    } while (value);
    return text;
}

// The install path; a registry failure as its HRESULT.
HRESULT install_path(std::u16string& path) {
    HKEY key = nullptr;
    if (LONG code = RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Tarnwick\\KRX\\3.0", 0, KEY_READ, &key);
        code != ERROR_SUCCESS)
        return HRESULT_FROM_WIN32(code);
    DWORD type = 0, bytes = 0;
    LONG code = RegQueryValueExW(key, u"path", nullptr, &type, nullptr, &bytes);
    if (code == ERROR_SUCCESS && type != REG_SZ)
        code = ERROR_INVALID_DATA;
    // bytes counts bytes and the limit counts WCHARs, hence the halving.
    if (code == ERROR_SUCCESS && bytes / 2 > longest_path)
        code = ERROR_FILENAME_EXCED_RANGE;
    // One WCHAR more than the value needs, all zero, so a string stored without its terminator
    // still ends for the assign below.
    std::vector<WCHAR> data(bytes / 2 + 1, 0);
    if (code == ERROR_SUCCESS) {
        DWORD read = static_cast<DWORD>(data.size() * 2);
        code = RegQueryValueExW(key, u"path", nullptr, &type, reinterpret_cast<BYTE*>(data.data()), &read);
    }
    RegCloseKey(key);
    if (code != ERROR_SUCCESS)
        return HRESULT_FROM_WIN32(code);
    path.assign(data.data());
    return S_OK;
}

using edit_entry = HRESULT (*)(HWND, const char*, IUnitConfigEx*);

} // namespace

std::u16string editor_file(IUnitConfigEx* configuration) {
    if (!configuration)
        throw bad_pointer{};
    UNITCONFIG_INFO info{};
    com::check(configuration->GetInfo(&info));
    const bool image =
        info.Count == 1 && info.Items && info.Items[0].Name && parameter_image == info.Items[0].Name;
    // The names and the array belong to this caller. They are freed only after the comparison
    // above has read them, and before any later call can throw.
    for (ULONG i = 0; i < info.Count; ++i)
        CoTaskMemFree(info.Items[i].Name);
    CoTaskMemFree(info.Items);
    CoTaskMemFree(info.Name);
    if (!image)
        return u"NkCfg-2.04.dll";
    LONG version = 0;
    com::check(configuration->GetFirmwareVersion(&version));
    LPWSTR model = nullptr;
    com::check(configuration->GetModelName(&model));
    const std::u16string name = model ? model : u"";
    CoTaskMemFree(model);
    // The name becomes part of the path of a DLL to load, so it must equal a listed model exactly,
    // case included; an empty name is refused too.
    bool known = false;
    for (std::u16string_view m : known_models)
        known = known || name == m;
    if (!known)
        throw generic_error(u"The unit's model has no configuration editor.");
    // Unsigned, so the shift brings in no sign bits. Version 0x00020005 on a MOKA gives
    // "Tuneboard-MOKA-2.5.dll".
    const auto bits = static_cast<std::uint32_t>(version);
    return u"Tuneboard-" + name + u"-" + decimal(bits >> 16) + u"." + decimal(bits & 0xFFFF) + u".dll";
}

HRESULT run_editor(HWND owner, const std::u16string& file, IUnitConfigEx* configuration) {
    std::u16string path;
    if (HRESULT hr = install_path(path); FAILED(hr))
        return hr;
    path += u"\\bin\\";
    path += file;
    if (path.size() > longest_path)
        return HRESULT_FROM_WIN32(ERROR_FILENAME_EXCED_RANGE);
    HMODULE editor = LoadLibraryW(path.c_str());
    if (!editor)
        return HRESULT_FROM_WIN32(GetLastError());
    auto entry = reinterpret_cast<edit_entry>(GetProcAddress(editor, "EditConfiguration"));
    if (!entry) {
        // Read before FreeLibrary, which may set the thread's last error itself.
        const DWORD code = GetLastError();
        FreeLibrary(editor);
        return HRESULT_FROM_WIN32(code);
    }
    const HRESULT hr = entry(owner, "Configuration", configuration);
    FreeLibrary(editor);
    return hr;
}

HRESULT edit_configuration(IUnitConfigEx* configuration, HWND owner) {
    return com::guarded([&] {
        const std::u16string file = editor_file(configuration);
        return run_editor(owner, file, configuration);
    });
}

} // namespace pelc
