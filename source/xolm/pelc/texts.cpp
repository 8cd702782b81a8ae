/*
 * Builds the help file's full name from an install path kept in the registry, caching the first
 * success under a lock, and separately copies text into caller buffers of fixed size.
 */
#include "texts.h"

#include <win/error.h>
#include <win/registry.h>

#include <mutex>
#include <vector>

namespace pelc {

namespace {

constexpr std::size_t longest_path = 32767;

// The install path, or empty when it cannot be read or is too long for a file name.
std::u16string read_install_path() {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Tarnwick\\KRX\\3.0", 0, KEY_READ, &key) !=
        ERROR_SUCCESS)
        return {};
    std::u16string path;
    DWORD type = 0;
    DWORD bytes = 0;
    // The extra unit leaves room for the terminating null that a REG_SZ size normally counts.
    if (RegQueryValueExW(key, u"path", nullptr, &type, nullptr, &bytes) == ERROR_SUCCESS && type == REG_SZ &&
        bytes / 2 <= longest_path + 1) {
        // One zeroed unit more than reported, so an odd size fits too: 5 bytes give 3 units, 6
        // bytes.
        std::vector<WCHAR> data(bytes / 2 + 1, 0);
        DWORD read = static_cast<DWORD>(data.size() * 2);
        if (RegQueryValueExW(key, u"path", nullptr, &type, reinterpret_cast<BYTE*>(data.data()), &read) ==
                ERROR_SUCCESS &&
            type == REG_SZ) {
            std::size_t n = 0;
            // Stored strings need not be terminated, so the scan is also bounded by the bytes
            // read.
            while (n < read / 2 && data[n])
                ++n;
            path.assign(data.data(), n);
        }
    }
    RegCloseKey(key);
    return path;
}

} // namespace

std::u16string help_file() {
    static std::mutex lock;
    static std::u16string cached;
    std::lock_guard<std::mutex> hold(lock);
    // Empty doubles as "not yet found", which is what makes a failed read repeat.
    if (cached.empty()) {
        std::u16string path = read_install_path();
        constexpr std::u16string_view file = u"help\\pelc.chm";
        if (!path.empty() && path.size() + file.size() <= longest_path)
            cached = path.append(file);
    }
    return cached;
}

HRESULT copy_to_buffer(std::u16string_view text, WCHAR* buffer, ULONG length) {
    if (!buffer)
        return E_POINTER;
    if (length == 0)
        return E_INVALIDARG;
    // With length 5, "abc" copies 3 units and "abcde" only 4, leaving the last for the null.
    const std::size_t n = text.size() < length ? text.size() : length - 1;
    text.copy(buffer, n);
    buffer[n] = 0;
    return S_OK;
}

} // namespace pelc
