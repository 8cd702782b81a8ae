#include <krx/com/detail/registry_key.h>

#include <win/error.h>

#include <vector>

namespace krx::com::detail {

LSTATUS read_text_value(HKEY parent, const std::u16string& path, const char16_t* name, std::u16string& text) {
    text.clear();
    registry_key key;
    if (LSTATUS status = key.open(parent, path, KEY_QUERY_VALUE); status != ERROR_SUCCESS)
        return status;
    // The value may change between asking its size and reading it: try again while it grows.
    std::vector<BYTE> data(256);
    for (;;) {
        DWORD type = REG_NONE;
        DWORD bytes = static_cast<DWORD>(data.size());
        LSTATUS status = RegQueryValueExW(key.get(), name, nullptr, &type, data.data(), &bytes);
        if (status == ERROR_MORE_DATA) {
            data.resize(bytes);
            continue;
        }
        if (status != ERROR_SUCCESS)
            return status;
        if (type != REG_SZ && type != REG_EXPAND_SZ)
            return ERROR_INVALID_DATA;
        text.assign(bytes / sizeof(char16_t), u'\0');
        std::char_traits<char16_t>::copy(text.data(), reinterpret_cast<const char16_t*>(data.data()),
                                         text.size());
        text.resize(std::char_traits<char16_t>::length(text.c_str()));
        return ERROR_SUCCESS;
    }
}

LSTATUS write_text_value(HKEY key, const char16_t* name, const std::u16string& text) {
    return RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                          static_cast<DWORD>((text.size() + 1) * sizeof(char16_t)));
}

LSTATUS delete_key_tree(HKEY parent, const std::u16string& path) {
    registry_key key;
    LSTATUS status = key.open(parent, path, KEY_READ);
    if (status == ERROR_FILE_NOT_FOUND)
        return ERROR_SUCCESS;
    if (status != ERROR_SUCCESS)
        return status;
    // Always delete the first sub-key: the indexes move as keys go.
    for (;;) {
        char16_t name[KRX_REG_MAX_KEY_NAME + 1];
        DWORD chars = KRX_REG_MAX_KEY_NAME + 1;
        status = RegEnumKeyExW(key.get(), 0, name, &chars, nullptr, nullptr, nullptr, nullptr);
        if (status == ERROR_NO_MORE_ITEMS)
            break;
        if (status != ERROR_SUCCESS)
            return status;
        if ((status = delete_key_tree(key.get(), name)) != ERROR_SUCCESS)
            return status;
    }
    key.close();
    status = RegDeleteKeyW(parent, path.c_str());
    return status == ERROR_FILE_NOT_FOUND ? ERROR_SUCCESS : status;
}

} // namespace krx::com::detail
