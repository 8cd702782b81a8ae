// The module as the server loads it: Onchannel.so registered by the registration tool, its classes created
// by class id, and the switch event filter's answers.
#include <krx/com/ptr.h>
#include <krx/testing/scratch.h>
#include <modulekit/class_info.h>
#include <modulekit/module_path.h>
#include <modulekit/registry_key.h>
#include <modulekit/testing/module_testing.h>
#include <system/event_filter.h>
#include <Onchannel/onchannel.h>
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
using krx::modulekit::testing::fake_site;
using krx::modulekit::testing::make_object;

constexpr GUID switch_event_kind = EVENT_OnchannelSwitch;
constexpr GUID policy_changed_event = EVENT_OnchannelPolicyChanged;

// Reads a text value below HKEY_CLASSES_ROOT; a null name reads the key's default value. A missing
// key, a missing value, a type other than REG_SZ and a text that does not fit the buffer all give
// nullopt, so comparing the result with a text fails in each of these cases.
std::optional<std::u16string> class_text(const std::u16string& key_path, const char16_t* name) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, key_path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
        return std::nullopt;
    WCHAR text[1024];
    // In bytes, not characters: 2048 for the 1024 units. The call replaces it with the size of the
    // data.
    DWORD size = sizeof text;
    DWORD type = 0;
    LSTATUS status = RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(text), &size);
    RegCloseKey(key);
    if (status != ERROR_SUCCESS || type != REG_SZ)
        return std::nullopt;
    return std::u16string(text);
}

// For keys that matter by their presence alone, and for checking that a key is gone, where
// class_text could not tell a missing key from a missing value.
bool class_key_exists(const std::u16string& key_path) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, key_path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
        return false;
    RegCloseKey(key);
    return true;
}

// Registers and loads the module before each test, so a test that unregisters it leaves nothing
// for the next one to repair.
class onchannel_module : public ::testing::Test {
protected:
    void SetUp() override {
        const char* root = std::getenv("KRX_ROOT");
        // Must stop here when the variable is not set: building a std::string from a null pointer
        // is undefined.
        ASSERT_NE(root, nullptr);
        const std::u16string path = krx::platform::to_utf16(std::string(root) + "/");
        krx::registry::_key key;
        key.create(HKEY_LOCAL_MACHINE, krx::registry::system_key_path);
        // The install path is in the registry before the registration tool runs and before the
        // library is loaded.
        key.set_value(krx::registry::install_path_value, path.c_str());
        auto registered = krx::testing::run_program("krxregsvr", {"Onchannel.dll"});
        ASSERT_EQ(registered.exit_code, 0) << registered.err;
        m_module = LoadLibraryW(u"Onchannel.dll");
        ASSERT_NE(m_module, nullptr);
        // DllCanUnloadNow answers S_OK only when the module has no live objects left. The tests
        // call it after their releases to find a reference that was not given back.
        m_can_unload = reinterpret_cast<HRESULT (*)()>(GetProcAddress(m_module, "DllCanUnloadNow"));
        ASSERT_NE(m_can_unload, nullptr);
    }

    HMODULE m_module = nullptr;
    HRESULT (*m_can_unload)() = nullptr;
};

TEST_F(onchannel_module, registers_its_classes_and_removes_them_again) {
    // Class id, name without version and description of each class; the versioned name is derived
    // from the second.
    const struct {
        std::u16string clsid, progid, description;
    } rows[] = {
        {u"{48DA3A93-F952-4429-9BDA-720F9177AC94}", u"Tarnwick.Onchannel.Manager",
         u"COnchannelManager Object"},
        {u"{3BD71559-0A1D-4234-A5AC-6C280302704D}", u"Onchannel.SwitchFilter", u"CSwitchFilter Object"},
        {u"{69AD186B-AB71-48F6-B48D-1C711194A15E}", u"Tarnwick.Onchannel.Subnet", u"COnchannelSubnet Object"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(krx::platform::to_utf8(row.progid));
        // The entries refer to each other: the versioned name leads to the class id, the plain
        // name leads through CurVer to the versioned one, and the class key names both.
        // Tarnwick.Onchannel.Manager, for example, has the CurVer Tarnwick.Onchannel.Manager.1.
        const std::u16string versioned = row.progid + u".1";
        const std::u16string class_key = u"CLSID\\" + row.clsid;
        EXPECT_EQ(class_text(versioned, nullptr), row.description);
        EXPECT_EQ(class_text(versioned + u"\\CLSID", nullptr), row.clsid);
        EXPECT_EQ(class_text(row.progid, nullptr), row.description);
        EXPECT_EQ(class_text(row.progid + u"\\CurVer", nullptr), versioned);
        EXPECT_EQ(class_text(class_key, nullptr), row.description);
        EXPECT_EQ(class_text(class_key, u"AppID"), u"");
        EXPECT_EQ(class_text(class_key + u"\\ProgID", nullptr), versioned);
        EXPECT_EQ(class_text(class_key + u"\\VersionIndependentProgID", nullptr), row.progid);
        EXPECT_TRUE(class_key_exists(class_key + u"\\Programmable"));
        EXPECT_EQ(class_text(class_key + u"\\InprocServer32", u"ThreadingModel"), u"free");
        EXPECT_EQ(class_text(class_key + u"\\TypeLib", nullptr), u"{2D118DD0-1D45-4001-A2BC-CC459668A6B3}");
    }
    // Removal has to take the three top-level keys of each class with it: both names and the class
    // id.
    auto unregistered = krx::testing::run_program("krxregsvr", {"-u", "Onchannel.dll"});
    ASSERT_EQ(unregistered.exit_code, 0) << unregistered.err;
    for (const auto& row : rows) {
        EXPECT_FALSE(class_key_exists(row.progid));
        EXPECT_FALSE(class_key_exists(row.progid + u".1"));
        EXPECT_FALSE(class_key_exists(u"CLSID\\" + row.clsid));
    }
    // The CLSID key is shared by all registered classes, so unregistering may delete the entries
    // below it but not the key itself.
    EXPECT_TRUE(class_key_exists(u"CLSID"));
}

TEST_F(onchannel_module, one_manager_for_every_request) {
    com_ptr<IUnknown> first;
    com_ptr<IUnknown> second;
    ASSERT_EQ(CoCreateInstance(CLSID_OnchannelManager, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                               first.put_void()),
              S_OK);
    ASSERT_EQ(CoCreateInstance(CLSID_OnchannelManager, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                               second.put_void()),
              S_OK);
    // COM identity: two IUnknown pointers are equal exactly when they belong to the same object,
    // so the second request was given the existing manager.
    EXPECT_EQ(first.get(), second.get());
    com_ptr<IClassFactory> factory;
    ASSERT_EQ(CoGetClassObject(CLSID_OnchannelManager, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory,
                               factory.put_void()),
              S_OK);
    // Any COM object will do as the outer one, since the factory must refuse before it uses it. A
    // manager shared by its callers could not belong to one outer object.
    auto outer = make_object<fake_site>();
    com_ptr<IUnknown> aggregated;
    EXPECT_EQ(factory->CreateInstance(outer.get(), IID_IUnknown, aggregated.put_void()),
              CLASS_E_NOAGGREGATION);
    CLSID persisted{};
    EXPECT_EQ(first.as<IPersist>()->GetClassID(&persisted), S_OK);
    EXPECT_TRUE(IsEqualCLSID(persisted, CLSID_OnchannelManager));
    // The answer to a null pointer here is E_FAIL, not E_POINTER.
    EXPECT_EQ(first.as<IPersist>()->GetClassID(nullptr), E_FAIL);

    // The manager is still referenced, so the module must stay. The factory is released along with
    // both pointers before the second check; the IPersist pointers were temporaries and are gone
    // already.
    EXPECT_EQ(m_can_unload(), S_FALSE);
    first.reset();
    second.reset();
    factory.reset();
    EXPECT_EQ(m_can_unload(), S_OK);
}

// The counterpart of the manager's test: here two requests must give two objects, as each subnet
// has an extension of its own.
TEST_F(onchannel_module, makes_a_new_in_band_subnet_for_each_request) {
    com_ptr<IUnknown> first;
    com_ptr<IUnknown> second;
    ASSERT_EQ(CoCreateInstance(CLSID_OnchannelSubnet, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                               first.put_void()),
              S_OK);
    ASSERT_EQ(CoCreateInstance(CLSID_OnchannelSubnet, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                               second.put_void()),
              S_OK);
    EXPECT_NE(first.get(), second.get());
    CLSID persisted{};
    EXPECT_EQ(first.as<IPersist>()->GetClassID(&persisted), S_OK);
    EXPECT_TRUE(IsEqualCLSID(persisted, CLSID_OnchannelSubnet));
}

TEST_F(onchannel_module, the_filter_keeps_switch_events_only) {
    com_ptr<IEventFilter> filter;
    ASSERT_EQ(CoCreateInstance(CLSID_SwitchFilter, nullptr, CLSCTX_INPROC_SERVER, IID_IEventFilter,
                               filter.put_void()),
              S_OK);
    BYTE data[] = {1, 2, 3};
    // Only the event's kind decides. A switch event passes with no data at all, while the same
    // three bytes under the other kind are rejected.
    EXPECT_EQ(filter->FilterEvent(switch_event_kind, 0, nullptr), S_OK);
    EXPECT_EQ(filter->FilterEvent(switch_event_kind, 3, data), S_OK);
    EXPECT_EQ(filter->FilterEvent(policy_changed_event, 3, data), E_FAIL);
    EXPECT_EQ(filter->FilterEvent(GUID_NULL, 0, nullptr), E_FAIL);
    com_ptr<IEnumGUID> kinds;
    EXPECT_EQ(filter->EnumerateSupportedEvents(kinds.put()), E_NOTIMPL);

    com_ptr<IEventFilter> copy;
    ASSERT_EQ(filter->Duplicate(IID_IEventFilter, copy.put_void()), S_OK);
    // The copy must be an object of its own, with the same behaviour and its own lifetime.
    EXPECT_NE(copy.get(), filter.get());
    EXPECT_EQ(copy->FilterEvent(switch_event_kind, 0, nullptr), S_OK);
    copy.reset();
    filter.reset();
    // Both filters have been released, so neither Duplicate nor the copy may have left a reference
    // behind.
    EXPECT_EQ(m_can_unload(), S_OK);

    // A copy asked for an interface the filter lacks does not stay alive.
    ASSERT_EQ(CoCreateInstance(CLSID_SwitchFilter, nullptr, CLSCTX_INPROC_SERVER, IID_IEventFilter,
                               filter.put_void()),
              S_OK);
    com_ptr<IUnknown> none;
    // The copy is made before it is asked for the interface, so a refusal has to destroy it again.
    // The unload check below would find one that was left over.
    EXPECT_EQ(filter->Duplicate(IID_IClassFactory, none.put_void()), E_NOINTERFACE);
    EXPECT_FALSE(none);
    filter.reset();
    EXPECT_EQ(m_can_unload(), S_OK);

    // Aggregated, the filter answers through its outer object.
    com_ptr<IClassFactory> factory;
    ASSERT_EQ(CoGetClassObject(CLSID_SwitchFilter, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory,
                               factory.put_void()),
              S_OK);
    auto outer = make_object<fake_site>();
    com_ptr<IUnknown> inner;
    // COM lets an aggregated object be created only with a request for IUnknown, hence the IID.
    // The inner pointer is declared after the outer object and so is released before it.
    EXPECT_EQ(factory->CreateInstance(outer.get(), IID_IUnknown, inner.put_void()), S_OK);
}

TEST_F(onchannel_module, the_filter_answers_for_its_class_information) {
    com_ptr<IProvideClassInfo> info;
    ASSERT_EQ(CoCreateInstance(CLSID_SwitchFilter, nullptr, CLSCTX_INPROC_SERVER, IID_IProvideClassInfo,
                               info.put_void()),
              S_OK);
    // The module's type library is not registered: the loader's answer, no type info.
    int placeholder = 0;
    // A non-null start value, so that the null found afterwards proves that the failing call
    // cleared the pointer. The address is only compared, never used as an object.
    ITypeInfo* type_info = reinterpret_cast<ITypeInfo*>(&placeholder);
    EXPECT_EQ(info->GetClassInfo(&type_info), type_library_not_registered);
    EXPECT_EQ(type_info, nullptr);
    EXPECT_EQ(info->GetClassInfo(nullptr), E_POINTER);
    com_ptr<IEventFilter> filter;
    // The class information and the filter are two interfaces of one object, so each must be
    // reachable from the other.
    EXPECT_EQ(info->QueryInterface(IID_IEventFilter, filter.put_void()), S_OK);
    // Both references count for the same object; it goes away, and the module becomes free to
    // unload, only after the second reset.
    info.reset();
    filter.reset();
    EXPECT_EQ(m_can_unload(), S_OK);
}

} // namespace
