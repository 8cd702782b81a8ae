// The module as the server loads it: MibDevice.so registered by the registration tool, its manager created
// by class id.
#include <MibDevice/mib_device.h>
#include <MibDevice/mib_device_qx.h>
#include <krx/com/ptr.h>
#include <krx/testing/scratch.h>
#include <modulekit/class_info.h>
#include <modulekit/module_path.h>
#include <modulekit/registry_key.h>
#include <modulekit/service_contract.h>
#include <modulekit/testing/module_testing.h>
#include <naming/mib_device_interfaces.h>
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
#include <vector>

namespace {

using krx::com::com_ptr;
using krx::modulekit::testing::fake_site;
using krx::modulekit::testing::make_object;

// A null name reads the key's default value. A key that cannot be opened, a failed read or a value
// of a type other than REG_SZ gives nullopt, which equals no string, so a comparison with an
// expected text fails when the value is missing.
std::optional<std::u16string> class_text(const std::u16string& key_path, const char16_t* name) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, key_path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
        return std::nullopt;
    WCHAR text[1024];
    // RegQueryValueExW counts in bytes, so the size of the whole array goes in, not 1024. A text
    // that does not fit makes the call fail and ends as nullopt.
    DWORD size = sizeof text;
    DWORD type = 0;
    LSTATUS status = RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(text), &size);
    // Closing comes before the status is looked at, so both returns below leave no handle open.
    RegCloseKey(key);
    if (status != ERROR_SUCCESS || type != REG_SZ)
        return std::nullopt;
    return std::u16string(text);
}

// Any failure to open counts as absence, a refused access just like a missing key.
bool class_key_exists(const std::u16string& key_path) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, key_path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
        return false;
    RegCloseKey(key);
    return true;
}

// A missing key and a key without subkeys both give an empty vector; class_key_exists tells the
// two apart.
std::vector<std::u16string> class_subkeys(const std::u16string& key_path) {
    std::vector<std::u16string> names;
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, key_path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
        return names;
    for (DWORD index = 0;; ++index) {
        WCHAR name[261];
        // The call reads the buffer's room from this variable and writes the name's length back,
        // without the terminator. It must start at 261 again for each index: left at the length of
        // a short name, it would be too small for a longer one after it.
        DWORD length = 261;
        // Any error ends the loop; the ordinary one comes when the index has passed the last
        // subkey.
        if (RegEnumKeyExW(key, index, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
            break;
        names.emplace_back(name, length);
    }
    RegCloseKey(key);
    return names;
}

// Gives each test a fresh registration and the loaded library, with the two exports that the tests
// call past the COM runtime. The library is not freed afterwards, so a test that expects S_OK from
// m_can_unload first has to release every object it got from the module.
class mib_device_module : public ::testing::Test {
protected:
    void SetUp() override {
        const char* root = std::getenv("KRX_ROOT");
        // A fatal failure in SetUp makes googletest skip the test body, so the tests can use the
        // handle and both function pointers unchecked.
        ASSERT_NE(root, nullptr);
        const std::u16string path = krx::platform::to_utf16(std::string(root) + "/");
        krx::registry::_key key;
        key.create(HKEY_LOCAL_MACHINE, krx::registry::system_key_path);
        // The install path is written before the registration tool starts and before the library
        // is loaded, so the value is in place for both.
        key.set_value(krx::registry::install_path_value, path.c_str());
        // The tool runs as a process of its own: its effect reaches the test through the registry,
        // and its error text is shown if the exit code is not 0.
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

TEST_F(mib_device_module, registers_its_classes_and_removes_them_again) {
    // What registration must write for one class. The versioned program id is derived from progid
    // and the key paths from progid and clsid, so a new class needs only a new row.
    struct registered_class {
        std::u16string clsid;
        std::u16string progid;
        std::u16string description;
        std::u16string category;
    };
    const registered_class classes[] = {
        {CLSID_MibDeviceManager_text, u"Tarnwick.QX520L.Manager", u"CManager Object",
         CATID_ServiceManager_text},
        {CLSID_StatusEventFilter_text, u"QX520L.StatusEventFilter", u"CStatusEventFilter Object",
         CATID_EventFilter_text},
    };
    for (const registered_class& row : classes) {
        SCOPED_TRACE(krx::platform::to_utf8(row.progid));
        // For the manager's row this is "Tarnwick.QX520L.Manager.1". The checks follow the links
        // in both directions: either program id leads to the class id, CurVer leads from the plain
        // id to the versioned one, and the class key leads back to both.
        const std::u16string versioned = row.progid + u".1";
        const std::u16string class_key = u"CLSID\\" + row.clsid;
        EXPECT_EQ(class_text(versioned, nullptr), row.description);
        EXPECT_EQ(class_text(versioned + u"\\CLSID", nullptr), row.clsid);
        EXPECT_EQ(class_text(row.progid, nullptr), row.description);
        EXPECT_EQ(class_text(row.progid + u"\\CLSID", nullptr), row.clsid);
        EXPECT_EQ(class_text(row.progid + u"\\CurVer", nullptr), versioned);
        EXPECT_EQ(class_text(class_key, nullptr), row.description);
        EXPECT_EQ(class_text(class_key, u"AppID"), u"");
        EXPECT_EQ(class_text(class_key + u"\\ProgID", nullptr), versioned);
        EXPECT_EQ(class_text(class_key + u"\\VersionIndependentProgID", nullptr), row.progid);
        EXPECT_TRUE(class_key_exists(class_key + u"\\Programmable"));
        EXPECT_EQ(class_text(class_key + u"\\InprocServer32", u"ThreadingModel"), u"free");
        EXPECT_EQ(class_text(class_key + u"\\TypeLib", nullptr), u"{A6EA508B-38E3-46EC-9BE6-54A8FA7E2712}");
        EXPECT_TRUE(class_key_exists(class_key + u"\\Implemented Categories\\" + row.category));
        // Each class carries its own category only.
        EXPECT_EQ(class_subkeys(class_key + u"\\Implemented Categories").size(), 1u);
    }
    EXPECT_EQ(class_text(u"AppID\\QX520L.DLL", u"AppID"), u"");
    // The AppID text is empty: no key of that name.
    for (const std::u16string& name : class_subkeys(u"AppID"))
        EXPECT_FALSE(name.empty());

    // The library stays loaded in the test's process meanwhile; only registry entries are removed.
    auto unregistered = krx::testing::run_program("krxregsvr", {"-u", "MibDevice.dll"});
    ASSERT_EQ(unregistered.exit_code, 0) << unregistered.err;
    for (const registered_class& row : classes) {
        SCOPED_TRACE(krx::platform::to_utf8(row.progid));
        EXPECT_FALSE(class_key_exists(row.progid));
        EXPECT_FALSE(class_key_exists(row.progid + u".1"));
        EXPECT_FALSE(class_key_exists(u"CLSID\\" + row.clsid));
    }
    EXPECT_FALSE(class_key_exists(u"AppID\\QX520L.DLL"));
    // The shared parent keys have to survive: removal may take the module's own subtrees but not
    // the roots that other classes are registered under.
    EXPECT_TRUE(class_key_exists(u"CLSID"));
    EXPECT_TRUE(class_key_exists(u"AppID"));
}

// Both creations must yield one object. The comparison uses IUnknown pointers because COM promises
// a stable identity for that interface alone.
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
    // The manager refuses an outer object even when IUnknown is asked for, the one interface COM
    // allows in an aggregated creation. The status filter's factory accepts the same call.
    EXPECT_EQ(factory->CreateInstance(outer.get(), IID_IUnknown, aggregated.put_void()),
              CLASS_E_NOAGGREGATION);
    CLSID persisted{};
    EXPECT_EQ(first.as<IPersist>()->GetClassID(&persisted), S_OK);
    EXPECT_TRUE(IsEqualCLSID(persisted, clsid));
    EXPECT_EQ(first.as<IPersist>()->GetClassID(nullptr), E_FAIL);

    com_ptr<IUnknown> other;
    // An interface id serves here as a class id the module does not have. The export is called
    // directly, so the answer is the module's own and not that of a registry lookup.
    EXPECT_EQ(m_get_class_object(IID_IUnknown, IID_IClassFactory, other.put_void()),
              CLASS_E_CLASSNOTAVAILABLE);
    EXPECT_FALSE(other);

    // The two manager pointers and the factory are still held here. Once they are reset the module
    // reports that it can go, although outer is still alive: it belongs to the test and does not
    // count for the module.
    EXPECT_EQ(m_can_unload(), S_FALSE);
    first.reset();
    second.reset();
    factory.reset();
    EXPECT_EQ(m_can_unload(), S_OK);
}

// The loaded module's manager makes a unit of every model (by its type number): the module set the models'
// factories before it handed the manager out. Every unit is its IPersist face; only a QX530's or QX410's
// unit also answers ISnmpDevice.
TEST_F(mib_device_module, the_manager_declares_a_modem_of_every_model) {
    com_ptr<ISnmpManager> manager;
    ASSERT_EQ(CoCreateInstance(CLSID_MibDeviceManager, nullptr, CLSCTX_INPROC_SERVER, IID_ISnmpManager,
                               manager.put_void()),
              S_OK);
    // One row per type number: the interface particular to that model, and whether its unit also
    // answers ISnmpDevice.
    const struct {
        LONG type;
        const IID* face;
        bool device;
    } models[] = {
        {1, &IID_IQx520IUnit, false}, {2, &IID_IQx520LUnit, false},  {3, &IID_IRt3180Unit, false},
        {4, &IID_IQx530Unit, true},   {5, &IID_IRt3180AUnit, false}, {6, &IID_IQx410LUnit, true},
        {7, &IID_IQx410IUnit, true},
    };
    for (const auto& model : models) {
        com_ptr<ISnmpUnit> unit;
        ASSERT_EQ(
            manager->DeclareModem(model.type, 0x7F000001 + static_cast<ULONG>(model.type), 0, unit.put()),
            S_OK)
            << model.type;
        com_ptr<IUnknown> face;
        EXPECT_EQ(unit->QueryInterface(*model.face, face.put_void()), S_OK) << model.type;
        com_ptr<IUnknown> device;
        EXPECT_EQ(unit->QueryInterface(IID_ISnmpDevice, device.put_void()),
                  model.device ? S_OK : E_NOINTERFACE)
            << model.type;
        EXPECT_EQ(static_cast<void*>(unit.as<IUnknown>().get()),
                  static_cast<void*>(unit.as<IPersist>().get()))
            << model.type;
        // The unit is destroyed while unit, face and device may still hold references; these are
        // dropped at the end of the pass, so Destroy has to succeed before the last release.
        EXPECT_EQ(unit->Destroy(), S_OK) << model.type;
    }
}

TEST_F(mib_device_module, the_status_filter_passes_no_event) {
    com_ptr<IEventFilter> filter;
    ASSERT_EQ(CoCreateInstance(CLSID_StatusEventFilter, nullptr, CLSCTX_INPROC_SERVER, IID_IEventFilter,
                               filter.put_void()),
              S_OK);
    // The driver's own two record kinds, another module's kind, none.
    const GUID switch_event = EVENT_OnchannelSwitch;
    BYTE data[] = {1, 2, 3, 4, 5, 6};
    const struct {
        const GUID* kind;
        UINT size;
        BYTE* bytes;
    } events[] = {
        {&mibdevice::alarm_status_changed_event, sizeof data, data},
        {&mibdevice::parameters_changed_event, sizeof data, data},
        {&switch_event, sizeof data, data},
        {&GUID_NULL, 0, nullptr},
        {&mibdevice::alarm_status_changed_event, 0, nullptr},
    };
    for (const auto& event : events)
        EXPECT_EQ(filter->FilterEvent(*event.kind, event.size, event.bytes), E_FAIL);
    com_ptr<IEnumGUID> kinds;
    EXPECT_EQ(filter->EnumerateSupportedEvents(kinds.put()), E_NOTIMPL);

    CLSID persisted{};
    EXPECT_EQ(filter.as<IPersist>()->GetClassID(&persisted), S_OK);
    EXPECT_TRUE(IsEqualCLSID(persisted, CLSID_StatusEventFilter));
    EXPECT_EQ(filter.as<IPersist>()->GetClassID(nullptr), E_FAIL);

    // The module's type library is not registered: the loader's answer, no type info.
    com_ptr<IProvideClassInfo> info;
    ASSERT_EQ(filter->QueryInterface(IID_IProvideClassInfo, info.put_void()), S_OK);
    // The pointer starts out as a non-null dummy that is never followed. Only then does the null
    // check after the call show that GetClassInfo clears its output on failure.
    ITypeInfo* type_info = reinterpret_cast<ITypeInfo*>(&persisted);
    EXPECT_EQ(info->GetClassInfo(&type_info), static_cast<HRESULT>(0x8002801D));
    EXPECT_EQ(type_info, nullptr);
    EXPECT_EQ(info->GetClassInfo(nullptr), E_POINTER);
    // This pointer also holds the filter. Left in place, it would keep the first filter alive past
    // filter.reset() and the later S_OK from m_can_unload could not come.
    info.reset();

    // A duplicate is a filter of its own, which outlives the first.
    com_ptr<IEventFilter> copy;
    ASSERT_EQ(filter->Duplicate(IID_IEventFilter, copy.put_void()), S_OK);
    EXPECT_NE(copy.get(), filter.get());
    EXPECT_EQ(m_can_unload(), S_FALSE);
    filter.reset();
    EXPECT_EQ(copy->FilterEvent(mibdevice::alarm_status_changed_event, 0, nullptr), E_FAIL);
    // With the first filter released, the duplicate alone has to keep the module in use.
    EXPECT_EQ(m_can_unload(), S_FALSE);
    // One asked for an interface the filter lacks is gone at once.
    com_ptr<IUnknown> none;
    EXPECT_EQ(copy->Duplicate(IID_IClassFactory, none.put_void()), E_NOINTERFACE);
    EXPECT_FALSE(none);
    EXPECT_EQ(copy->Duplicate(IID_IEventFilter, nullptr), E_POINTER);
    copy.reset();
    // This also checks the failed Duplicate calls above: an object left over from either would
    // still count and make the answer S_FALSE.
    EXPECT_EQ(m_can_unload(), S_OK);

    // Aggregated when the outer object asks for IUnknown, refused when it asks for another interface.
    com_ptr<IClassFactory> factory;
    ASSERT_EQ(CoGetClassObject(CLSID_StatusEventFilter, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory,
                               factory.put_void()),
              S_OK);
    // Declared before inner and inner_filter, so it is destroyed after them. An aggregated
    // object's interfaces other than its inner IUnknown pass their reference counting to the outer
    // object, which must therefore still exist when inner_filter is released.
    auto outer = make_object<fake_site>();
    com_ptr<IUnknown> inner;
    EXPECT_EQ(factory->CreateInstance(outer.get(), IID_IUnknown, inner.put_void()), S_OK);
    EXPECT_TRUE(inner);
    com_ptr<IEventFilter> refused;
    EXPECT_EQ(factory->CreateInstance(outer.get(), IID_IEventFilter, refused.put_void()),
              CLASS_E_NOAGGREGATION);
    EXPECT_FALSE(refused);
    com_ptr<IEventFilter> inner_filter;
    ASSERT_EQ(inner->QueryInterface(IID_IEventFilter, inner_filter.put_void()), S_OK);
    EXPECT_EQ(inner_filter->FilterEvent(mibdevice::alarm_status_changed_event, 0, nullptr), E_FAIL);
}

} // namespace
