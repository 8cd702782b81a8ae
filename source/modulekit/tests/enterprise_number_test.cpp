#include <modulekit/enterprise_number.h>

#include <modulekit/module_path.h>

#include <win/error.h>
#include <win/registry.h>

#include <gtest/gtest.h>

#include <vector>

namespace {

using krx::registry::enterprise_number;
using krx::registry::read_enterprise_number;

// Sets EnterpriseNumber to the bytes of a type, or removes it when type is REG_NONE.
void set_enterprise(DWORD type, const std::vector<BYTE>& data) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, krx::registry::system_key_path, 0, nullptr, 0,
                              KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    RegDeleteValueW(key, u"EnterpriseNumber");
    if (type != REG_NONE) {
        EXPECT_EQ(
            RegSetValueExW(key, u"EnterpriseNumber", 0, type, data.data(), static_cast<DWORD>(data.size())),
            ERROR_SUCCESS);
    }
    RegCloseKey(key);
}

TEST(enterprise_number, read_from_the_system_key_with_its_default) {
    const struct {
        const char* name;
        DWORD type;
        std::vector<BYTE> data;
        HRESULT read;
        DWORD number;
    } cases[] = {
        {"unset", REG_NONE, {}, S_OK, 32473},
        {"set", REG_DWORD, {0x39, 0x30, 0, 0}, S_OK, 12345},
        {"zero", REG_DWORD, {0, 0, 0, 0}, S_OK, 0},
        {"text", REG_SZ, {'9', 0, 0, 0}, HRESULT_FROM_WIN32(ERROR_INVALID_DATA), 32473},
        {"short", REG_DWORD, {1, 2}, HRESULT_FROM_WIN32(ERROR_INVALID_DATA), 32473},
        {"long", REG_DWORD, {1, 2, 3, 4, 5, 6, 7, 8}, HRESULT_FROM_WIN32(ERROR_INVALID_DATA), 32473},
        {"quad", REG_QWORD, {1, 0, 0, 0, 0, 0, 0, 0}, HRESULT_FROM_WIN32(ERROR_INVALID_DATA), 32473},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        set_enterprise(c.type, c.data);
        DWORD number = 7;
        EXPECT_EQ(read_enterprise_number(number), c.read);
        EXPECT_EQ(number, SUCCEEDED(c.read) ? c.number : 7u) << "a failed read leaves the number";
        EXPECT_EQ(enterprise_number(), c.number);
    }
    set_enterprise(REG_NONE, {});
}

} // namespace
