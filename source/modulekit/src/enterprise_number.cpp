#include <modulekit/enterprise_number.h>

#include <modulekit/module_path.h>

#include <win/error.h>
#include <win/registry.h>

namespace krx::registry {

HRESULT read_enterprise_number(DWORD& number) noexcept {
    HKEY key = nullptr;
    LSTATUS status = RegOpenKeyExW(HKEY_LOCAL_MACHINE, system_key_path, 0, KEY_READ, &key);
    if (status == ERROR_FILE_NOT_FOUND) {
        number = default_enterprise_number;
        return S_OK;
    }
    if (status != ERROR_SUCCESS)
        return HRESULT_FROM_WIN32(status);
    DWORD type = 0;
    DWORD value = 0;
    DWORD size = sizeof value;
    status = RegQueryValueExW(key, enterprise_number_value, nullptr, &type, reinterpret_cast<BYTE*>(&value),
                              &size);
    RegCloseKey(key);
    if (status == ERROR_FILE_NOT_FOUND) {
        number = default_enterprise_number;
        return S_OK;
    }
    if (status == ERROR_MORE_DATA || (status == ERROR_SUCCESS && (type != REG_DWORD || size != sizeof value)))
        return HRESULT_FROM_WIN32(ERROR_INVALID_DATA);
    if (status != ERROR_SUCCESS)
        return HRESULT_FROM_WIN32(status);
    number = value;
    return S_OK;
}

DWORD enterprise_number() noexcept {
    DWORD number = default_enterprise_number;
    if (FAILED(read_enterprise_number(number)))
        return default_enterprise_number;
    return number;
}

} // namespace krx::registry
