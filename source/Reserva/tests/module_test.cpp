// The module as the bandwidth service loads it: Reserva.so registered by the registration tool, the
// property created by class id, plain and aggregated, and the module's unload answer.
#include <krx/com/ptr.h>
#include <krx/testing/scratch.h>
#include <modulekit/module_path.h>
#include <modulekit/properties_object.h>
#include <modulekit/registry_key.h>
#include <Reserva/reserva.h>
#include <win/library.h>
#include <win/objbase.h>
#include <win/registry.h>
#include <win/text.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace {

using krx::com::com_ptr;

// An empty name reads the key's default value. A missing key, a missing value, a type other than
// REG_SZ and data larger than the 2048-byte buffer give the same nullopt, so a test cannot tell
// them apart.
std::optional<std::u16string> class_text(const std::u16string& key_path, const char16_t* name) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, key_path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
        return std::nullopt;
    WCHAR text[1024];
    DWORD size = sizeof text;
    DWORD type = 0;
    LSTATUS status = RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(text), &size);
    // Closed before the status is looked at, so the failing and the successful return both leave
    // no open key.
    RegCloseKey(key);
    if (status != ERROR_SUCCESS || type != REG_SZ)
        return std::nullopt;
    return std::u16string(text);
}

// An outer object that hands every interface but IUnknown to the inner one.
class outer : public IUnknown {
public:
    // IUnknown must come from this object, because COM compares IUnknown pointers to decide
    // identity. The rest goes to the inner object's own IUnknown, and before that is set the
    // answer is E_NOINTERFACE.
    HRESULT QueryInterface(REFIID iid, void** ppv) override {
        if (IsEqualGUID(iid, IID_IUnknown)) {
            *ppv = static_cast<IUnknown*>(this);
            AddRef();
            return S_OK;
        }
        return inner ? inner->QueryInterface(iid, ppv) : E_NOINTERFACE;
    }
    ULONG AddRef() override { return ++references; }
    // The object lives on the test's stack, so reaching zero drops the inner object instead of
    // deleting this one.
    ULONG Release() override {
        if (--references == 0 && inner)
            inner.reset();
        return references;
    }

    // Starts at 1 for the test's own hold on the stack object, which the test gives back with an
    // explicit Release.
    ULONG references = 1;
    com_ptr<IUnknown> inner;
};

class reserva_module : public ::testing::Test {
protected:
    // The install path has to be in the registry before the registration tool runs, and the class
    // has to be registered before a test creates it. A failed ASSERT here makes gtest skip the
    // test body.
    void SetUp() override {
        const char* root = std::getenv("KRX_ROOT");
        ASSERT_NE(root, nullptr);
        const std::u16string path = krx::platform::to_utf16(std::string(root) + "/");
        krx::registry::_key key;
        key.create(HKEY_LOCAL_MACHINE, krx::registry::system_key_path);
        key.set_value(krx::registry::install_path_value, path.c_str());
        auto registered = krx::testing::run_program("krxregsvr", {"Reserva.dll"});
        ASSERT_EQ(registered.exit_code, 0) << registered.err;
        m_module = LoadLibraryW(u"Reserva.dll");
        ASSERT_NE(m_module, nullptr);
        // The pointer leads into the loaded library, so it can be called only while m_module stays
        // loaded.
        m_can_unload = reinterpret_cast<HRESULT (*)()>(GetProcAddress(m_module, "DllCanUnloadNow"));
        ASSERT_NE(m_can_unload, nullptr);
    }

    HMODULE m_module = nullptr;
    HRESULT (*m_can_unload)() = nullptr;
};

TEST_F(reserva_module, registers_its_class_and_removes_it_again) {
    const std::u16string clsid = u"{43731826-D8EC-415E-9910-17061D3E1EE6}";
    EXPECT_EQ(class_text(u"CLSID\\" + clsid, u""), u"CReservaProperty Object");
    EXPECT_EQ(class_text(u"CLSID\\" + clsid + u"\\ProgID", u""), u"RESERVA.Property.1");
    EXPECT_EQ(class_text(u"CLSID\\" + clsid + u"\\VersionIndependentProgID", u""), u"RESERVA.Property");
    EXPECT_EQ(class_text(u"CLSID\\" + clsid + u"\\InprocServer32", u"ThreadingModel"), u"free");
    EXPECT_EQ(class_text(u"CLSID\\" + clsid + u"\\TypeLib", u""), u"{57C4EA38-58C0-4E0F-A1D6-E6665B0C38F8}");
    EXPECT_EQ(class_text(u"RESERVA.Property\\CurVer", u""), u"RESERVA.Property.1");
    EXPECT_EQ(class_text(u"RESERVA.Property.1\\CLSID", u""), clsid);
    // Registered as a class only: the module is no service.
    EXPECT_FALSE(class_text(u"CLSID\\" + clsid, u"LocalService"));

    // SetUp has registered the module again for this test, so the removal starts from a complete
    // registration.
    auto removed = krx::testing::run_program("krxregsvr", {"-u", "Reserva.dll"});
    ASSERT_EQ(removed.exit_code, 0) << removed.err;
    EXPECT_FALSE(class_text(u"CLSID\\" + clsid, u""));
    EXPECT_FALSE(class_text(u"RESERVA.Property.1\\CLSID", u""));
}

TEST_F(reserva_module, creates_the_property_plain_and_aggregated_and_holds_the_module_while_one_lives) {
    EXPECT_EQ(m_can_unload(), S_OK);
    {
        com_ptr<IUnknown> plain;
        // The pointer is asked for as IReservaProperty but kept as IUnknown, from which COM
        // interfaces derive.
        ASSERT_EQ(CoCreateInstance(CLSID_ReservaProperty, nullptr, CLSCTX_INPROC_SERVER, IID_IReservaProperty,
                                   plain.put_void()),
                  S_OK);
        EXPECT_EQ(m_can_unload(), S_FALSE);
    }
    // Leaving the block released the only object, so the answer returns to S_OK.
    EXPECT_EQ(m_can_unload(), S_OK);

    outer host;
    // With an outer object COM allows only IID_IUnknown here. What comes back is the inner
    // object's own IUnknown, the one pointer that does not delegate to the host.
    ASSERT_EQ(CoCreateInstance(CLSID_ReservaProperty, &host, CLSCTX_INPROC_SERVER, IID_IUnknown,
                               host.inner.put_void()),
              S_OK);
    com_ptr<IUnknown> through_outer;
    ASSERT_EQ(host.QueryInterface(IID_IReservaProperty, through_outer.put_void()), S_OK);
    // The inner object's interfaces answer IUnknown with the outer object.
    com_ptr<IUnknown> identity;
    ASSERT_EQ(through_outer->QueryInterface(IID_IUnknown, identity.put_void()), S_OK);
    EXPECT_EQ(identity.get(), static_cast<IUnknown*>(&host));
    com_ptr<IUnknown> contract;
    EXPECT_EQ(through_outer->QueryInterface(IID_IPropertiesObject, contract.put_void()), S_OK);
    // References taken through the inner interfaces count on the host: 1 rises to 4 with these
    // three pointers and falls back to 1 here. If one were left, the Release below would not reach
    // zero and the inner object would stay alive.
    identity.reset();
    contract.reset();
    through_outer.reset();
    // No interface pointer is out any more, but the host still owns the inner object, and that
    // alone holds the module.
    EXPECT_EQ(m_can_unload(), S_FALSE);
    host.Release(); // the host's own reference: the inner object goes with it
    EXPECT_EQ(m_can_unload(), S_OK);
}

} // namespace
