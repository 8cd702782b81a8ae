// The module as the server loads it: MibDevice.so registered by the registration tool, its manager created
// by class id.
#include <krx/com/ptr.h>
#include <krx/testing/scratch.h>
#include <modulekit/module_path.h>
#include <modulekit/registry_key.h>
#include <modulekit/testing/module_testing.h>
#include <naming/mib_device_interfaces.h>
#include <win/library.h>
#include <win/objbase.h>
#include <win/registry.h>
#include <win/text.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace {

using krx::com::com_ptr;
using krx::modulekit::testing::fake_site;
using krx::modulekit::testing::make_object;

std::optional<std::u16string> class_text(const std::u16string& key_path, const char16_t* name) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, key_path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
        return std::nullopt;
    WCHAR text[1024];
    DWORD size = sizeof text;
    DWORD type = 0;
    LSTATUS status = RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(text), &size);
    RegCloseKey(key);
    if (status != ERROR_SUCCESS || type != REG_SZ)
        return std::nullopt;
    return std::u16string(text);
}

bool class_key_exists(const std::u16string& key_path) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, key_path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
        return false;
    RegCloseKey(key);
    return true;
}

std::vector<std::u16string> class_subkeys(const std::u16string& key_path) {
    std::vector<std::u16string> names;
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, key_path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
        return names;
    for (DWORD index = 0;; ++index) {
        WCHAR name[261];
        DWORD length = 261;
        if (RegEnumKeyExW(key, index, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
            break;
        names.emplace_back(name, length);
    }
    RegCloseKey(key);
    return names;
}

class mib_device_module : public ::testing::Test {
protected:
    void SetUp() override {
        const char* root = std::getenv("KRX_ROOT");
        ASSERT_NE(root, nullptr);
        const std::u16string path = krx::platform::to_utf16(std::string(root) + "/");
        krx::registry::_key key;
        key.create(HKEY_LOCAL_MACHINE, krx::registry::system_key_path);
        key.set_value(krx::registry::install_path_value, path.c_str());
        auto registered = krx::testing::run_program("krxregsvr", {"MibDevice.dll"});
        ASSERT_EQ(registered.exit_code, 0) << registered.err;
        m_module = LoadLibraryW(u"MibDevice.dll");
        ASSERT_NE(m_module, nullptr);
        m_can_unload = reinterpret_cast<HRESULT (*)()>(GetProcAddress(m_module, "DllCanUnloadNow"));
        m_get_class_object = reinterpret_cast<HRESULT (*)(REFCLSID, REFIID, void**)>(
            GetProcAddress(m_module, "DllGetClassObject"));
        ASSERT_NE(m_can_unload, nullptr);
        ASSERT_NE(m_get_class_object, nullptr);
    }

    HMODULE m_module = nullptr;
    HRESULT (*m_can_unload)() = nullptr;
    HRESULT (*m_get_class_object)(REFCLSID, REFIID, void**) = nullptr;
};

TEST_F(mib_device_module, registers_the_manager_and_removes_it_again) {
    const std::u16string clsid = u"{168117BE-6F58-462E-88BE-DE2F69398CAB}";
    const std::u16string progid = u"Tarnwick.QX520L.Manager";
    const std::u16string versioned = progid + u".1";
    const std::u16string class_key = u"CLSID\\" + clsid;
    EXPECT_EQ(class_text(versioned, nullptr), u"CManager Object");
    EXPECT_EQ(class_text(versioned + u"\\CLSID", nullptr), clsid);
    EXPECT_EQ(class_text(progid, nullptr), u"CManager Object");
    EXPECT_EQ(class_text(progid + u"\\CLSID", nullptr), clsid);
    EXPECT_EQ(class_text(progid + u"\\CurVer", nullptr), versioned);
    EXPECT_EQ(class_text(class_key, nullptr), u"CManager Object");
    EXPECT_EQ(class_text(class_key, u"AppID"), u"");
    EXPECT_EQ(class_text(class_key + u"\\ProgID", nullptr), versioned);
    EXPECT_EQ(class_text(class_key + u"\\VersionIndependentProgID", nullptr), progid);
    EXPECT_TRUE(class_key_exists(class_key + u"\\Programmable"));
    EXPECT_EQ(class_text(class_key + u"\\InprocServer32", u"ThreadingModel"), u"free");
    EXPECT_EQ(class_text(class_key + u"\\TypeLib", nullptr), u"{A6EA508B-38E3-46EC-9BE6-54A8FA7E2712}");
    EXPECT_TRUE(
        class_key_exists(class_key + u"\\Implemented Categories\\{06B6C582-7950-11D2-BE43-00105A202838}"));
    EXPECT_EQ(class_text(u"AppID\\QX520L.DLL", u"AppID"), u"");
    // The AppID text is empty: no key of that name.
    for (const std::u16string& name : class_subkeys(u"AppID"))
        EXPECT_FALSE(name.empty());

    auto unregistered = krx::testing::run_program("krxregsvr", {"-u", "MibDevice.dll"});
    ASSERT_EQ(unregistered.exit_code, 0) << unregistered.err;
    EXPECT_FALSE(class_key_exists(progid));
    EXPECT_FALSE(class_key_exists(versioned));
    EXPECT_FALSE(class_key_exists(class_key));
    EXPECT_FALSE(class_key_exists(u"AppID\\QX520L.DLL"));
    EXPECT_TRUE(class_key_exists(u"CLSID"));
    EXPECT_TRUE(class_key_exists(u"AppID"));
}

TEST_F(mib_device_module, one_manager_for_every_request) {
    constexpr CLSID clsid = CLSID_MibDeviceManager;
    com_ptr<IUnknown> first;
    com_ptr<IUnknown> second;
    ASSERT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, first.put_void()), S_OK);
    ASSERT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, second.put_void()), S_OK);
    EXPECT_EQ(first.get(), second.get());
    com_ptr<IClassFactory> factory;
    ASSERT_EQ(CoGetClassObject(clsid, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory, factory.put_void()),
              S_OK);
    auto outer = make_object<fake_site>();
    com_ptr<IUnknown> aggregated;
    EXPECT_EQ(factory->CreateInstance(outer.get(), IID_IUnknown, aggregated.put_void()),
              CLASS_E_NOAGGREGATION);
    CLSID persisted{};
    EXPECT_EQ(first.as<IPersist>()->GetClassID(&persisted), S_OK);
    EXPECT_TRUE(IsEqualCLSID(persisted, clsid));
    EXPECT_EQ(first.as<IPersist>()->GetClassID(nullptr), E_FAIL);

    com_ptr<IUnknown> other;
    EXPECT_EQ(m_get_class_object(IID_IUnknown, IID_IClassFactory, other.put_void()),
              CLASS_E_CLASSNOTAVAILABLE);
    EXPECT_FALSE(other);

    EXPECT_EQ(m_can_unload(), S_FALSE);
    first.reset();
    second.reset();
    factory.reset();
    EXPECT_EQ(m_can_unload(), S_OK);
}

} // namespace
