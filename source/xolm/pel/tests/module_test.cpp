// The module as the server loads it: PEL.so registered by the registration tool, its manager created by
// class id and driven through its service steps. The module keeps its own copy of the model, so what a step
// did is read back from outside: the registry store and the backup stream.
#include "manager.h"
#include "registration.h"

#include <xolm/pel_naming.h>
#include <krx/com/ptr.h>
#include <win/text.h>
#include <krx/testing/scratch.h>
#include <modulekit/module_path.h>
#include <modulekit/registry_key.h>
#include <modulekit/service_contract.h>
#include <modulekit/testing/module_testing.h>
#include <win/library.h>
#include <win/message.h>
#include <win/objbase.h>
#include <win/registry.h>
#include <xolm/core/error.h>
#include <xolm/xolm.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

using krx::com::com_ptr;
using krx::modulekit::testing::error_description;
using krx::modulekit::testing::fake_site;
using krx::modulekit::testing::make_object;
using bytes = std::vector<std::uint8_t>;

const std::u16string manager_class = CLSID_PelManager_text;
const std::u16string filter_category = CATID_EventFilter_text;
const std::u16string manager_category = CATID_ServiceManager_text;
// The comparison with the TypeLib value is exact, so the lower-case digits matter here, whereas
// the class ids spelled out in class_rows are upper-case.
const std::u16string type_library = u"{06b6c5a0-7950-11d2-be43-00105a202838}";

// Reads one string value under HKEY_CLASSES_ROOT; a null name reads the key's default value. A
// missing key, a missing value, a type other than REG_SZ and a text too long for the buffer all
// give nullopt, so a comparison with an expected text fails instead of reading garbage.
std::optional<std::u16string> class_text(const std::u16string& key_path, const char16_t* name) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, key_path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
        return std::nullopt;
    WCHAR text[1024];
    // The registry counts bytes, not characters: 1024 two-byte characters make 2048.
    DWORD size = sizeof text;
    DWORD type = 0;
    LSTATUS status = RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(text), &size);
    // Closed before the status is looked at, so that both returns below leave no open key.
    RegCloseKey(key);
    if (status != ERROR_SUCCESS || type != REG_SZ)
        return std::nullopt;
    return std::u16string(text);
}

// Any failure to open counts as absent, whatever its reason.
bool class_key_exists(const std::u16string& key_path) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, key_path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
        return false;
    RegCloseKey(key);
    return true;
}

// The install path, so that the module has its key and data folder under KRX_ROOT.
void set_install_path() {
    // The ASSERT macros return from the function they stand in, so this helper and register_module
    // have to return void.
    const char* root = std::getenv("KRX_ROOT");
    ASSERT_NE(root, nullptr);
    const std::u16string path = krx::platform::to_utf16(std::string(root) + "/");
    krx::registry::_key key;
    key.create(HKEY_LOCAL_MACHINE, krx::registry::system_key_path);
    key.set_value(krx::registry::install_path_value, path.c_str());
}

void register_module() {
    set_install_path();
    // Registration runs in a process of its own, so this process sees its result only through the
    // registry. The tool is given the name PEL.dll, yet the path it stores ends in /PEL.so, as the
    // first test checks.
    auto registered = krx::testing::run_program("krxregsvr", {"PEL.dll"});
    ASSERT_EQ(registered.exit_code, 0) << registered.err;
}

// What the registry must hold for one class. The version-dependent program id is not a field,
// because the test derives it from progid.
struct class_row {
    std::u16string clsid;
    std::u16string progid;
    std::u16string description;
    std::u16string threading;
    std::u16string category; // empty: none
};

// The network component is listed although it has no class factory: it is registered like the
// others, but CoGetClassObject refuses it in the last test.
const class_row class_rows[] = {
    {u"{06B6C5A4-7950-11D2-BE43-00105A202838}", u"Tarnwick.Xolm.XOLM", u"Hub Link Control Center", u"Free",
     u""},
    {u"{CDCEE262-3002-468C-B586-8483F7A59A75}", u"Tarnwick.Xolm.Network", u"Tarnwick Network Component",
     u"Free", u""},
    {manager_class, u"Tarnwick.Xolm.Manager", u"Tarnwick Equipment Manager", u"Both", manager_category},
    {u"{62F88F26-F326-442C-A3B9-1D6F8A90ECB9}", u"Tarnwick.Xolm.FaultStatusFilter",
     u"Tarnwick XOLM Fault Status Filter", u"Apartment", filter_category},
    {u"{C0684DC8-2813-47F1-9502-E1797150B149}", u"Tarnwick.Xolm.AddressFilter",
     u"Tarnwick XOLM Address Filter", u"Apartment", filter_category},
};

TEST(pel_module, registers_every_class_and_removes_them_again) {
    register_module();
    for (const class_row& row : class_rows) {
        SCOPED_TRACE(krx::platform::to_utf8(row.progid));
        // For the manager this gives Tarnwick.Xolm.Manager.1. The plain id names it through
        // CurVer, and the class key names both, the versioned one under ProgID.
        const std::u16string versioned = row.progid + u".1";
        const std::u16string class_key = u"CLSID\\" + row.clsid;
        EXPECT_EQ(class_text(versioned, nullptr), row.description);
        EXPECT_EQ(class_text(versioned + u"\\CLSID", nullptr), row.clsid);
        EXPECT_EQ(class_text(row.progid, nullptr), row.description);
        EXPECT_EQ(class_text(row.progid + u"\\CLSID", nullptr), row.clsid);
        EXPECT_EQ(class_text(row.progid + u"\\CurVer", nullptr), versioned);
        EXPECT_EQ(class_text(class_key, nullptr), row.description);
        EXPECT_EQ(class_text(class_key + u"\\ProgID", nullptr), versioned);
        EXPECT_EQ(class_text(class_key + u"\\VersionIndependentProgID", nullptr), row.progid);
        EXPECT_TRUE(class_key_exists(class_key + u"\\Programmable"));
        EXPECT_EQ(class_text(class_key + u"\\InprocServer32", u"ThreadingModel"), row.threading);
        std::optional<std::u16string> module = class_text(class_key + u"\\InprocServer32", nullptr);
        // Fatal, because the next line dereferences the optional.
        ASSERT_TRUE(module);
        // Only the end is compared, since the directory depends on where the module is installed.
        EXPECT_TRUE(module->ends_with(u"/PEL.so")) << krx::platform::to_utf8(*module);
        EXPECT_EQ(class_text(class_key + u"\\TypeLib", nullptr), type_library);
        if (!row.category.empty()) {
            EXPECT_TRUE(class_key_exists(class_key + u"\\Implemented Categories\\" + row.category));
        }
    }

    auto unregistered = krx::testing::run_program("krxregsvr", {"-u", "PEL.dll"});
    ASSERT_EQ(unregistered.exit_code, 0) << unregistered.err;
    // Checking the top keys is enough: a subkey such as CurVer or InprocServer32 cannot exist
    // without its parent.
    for (const class_row& row : class_rows) {
        SCOPED_TRACE(krx::platform::to_utf8(row.progid));
        EXPECT_FALSE(class_key_exists(row.progid));
        EXPECT_FALSE(class_key_exists(row.progid + u".1"));
        EXPECT_FALSE(class_key_exists(u"CLSID\\" + row.clsid));
    }
}

TEST(pel_module, one_manager_for_every_request_and_no_outer_unknown) {
    register_module();
    com_ptr<IUnknown> first;
    com_ptr<IUnknown> second;
    ASSERT_EQ(
        CoCreateInstance(pel::CLSID_Manager, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, first.put_void()),
        S_OK);
    ASSERT_EQ(
        CoCreateInstance(pel::CLSID_Manager, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, second.put_void()),
        S_OK);
    // COM identity: two references denote the same object exactly when their IUnknown pointers are
    // equal, which is why both requests ask for IID_IUnknown.
    EXPECT_EQ(first.get(), second.get());

    com_ptr<IClassFactory> factory;
    ASSERT_EQ(CoGetClassObject(pel::CLSID_Manager, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory,
                               factory.put_void()),
              S_OK);
    com_ptr<IUnknown> aggregated;
    // An aggregated object may only be asked for IUnknown at creation, so with this interface id
    // the refusal can only be about the outer object.
    EXPECT_EQ(factory->CreateInstance(first.get(), IID_IUnknown, aggregated.put_void()),
              CLASS_E_NOAGGREGATION);
    EXPECT_FALSE(aggregated);

    CLSID persisted{};
    EXPECT_EQ(first.as<IPersist>()->GetClassID(&persisted), S_OK);
    EXPECT_TRUE(IsEqualCLSID(persisted, pel::CLSID_Manager));
    // A null out pointer gives E_FAIL here, not E_POINTER.
    EXPECT_EQ(first.as<IPersist>()->GetClassID(nullptr), E_FAIL);
    // The type library's coclass lists IMokaInfo; the manager does not answer it.
    for (const IID* iid : {&IID_IMokaInfo, &IID_IClassFactory}) {
        com_ptr<IUnknown> none;
        EXPECT_EQ(first->QueryInterface(*iid, none.put_void()), E_NOINTERFACE);
    }

    // The factory keeps the manager, but only the clients' references hold the module.
    HMODULE module = LoadLibraryW(u"PEL.dll");
    ASSERT_NE(module, nullptr);
    auto can_unload = reinterpret_cast<HRESULT (*)()>(GetProcAddress(module, "DllCanUnloadNow"));
    ASSERT_NE(can_unload, nullptr);
    // S_FALSE while first, second and factory are held; the three resets below must all happen
    // before the answer can change.
    EXPECT_EQ(can_unload(), S_FALSE);
    first.reset();
    second.reset();
    factory.reset();
    EXPECT_EQ(can_unload(), S_OK);
    // After the module has reported itself idle, a new request must still work and must make it
    // busy again.
    com_ptr<IUnknown> again;
    ASSERT_EQ(
        CoCreateInstance(pel::CLSID_Manager, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, again.put_void()),
        S_OK);
    EXPECT_EQ(can_unload(), S_FALSE);
}

// The loaded module puts the equipment server's error texts into the process's message table.
TEST(pel_module, the_loaded_module_gives_its_error_texts_to_the_message_table) {
    register_module();
    HMODULE module = LoadLibraryW(u"PEL.dll");
    ASSERT_NE(module, nullptr);
    // Both pairs deduce the same type because the literals decay to pointers; a list of array
    // types with different lengths would not compile.
    for (const auto& [code, text] :
         {std::pair{XOLM_E_BAD_NK_TYPE, u"Bad NK type."},
          std::pair{XOLM_E_BAD_TRANSPONDER_BINDING, u"BadTransponderBindingString"}}) {
        const char16_t* found = krx::platform::message_text(static_cast<DWORD>(code));
        ASSERT_NE(found, nullptr) << std::hex << code;
        EXPECT_EQ(std::u16string(found), text);
    }
    // A code without a text gives null, not some general text, so the matches above really come
    // from the table's entries.
    EXPECT_EQ(krx::platform::message_text(0x80042005u), nullptr);
    FreeLibrary(module);
}

TEST(pel_module, only_the_fault_status_filter_takes_an_outer_unknown) {
    register_module();
    auto outer = make_object<fake_site>();
    // The rows hold references to class ids, which therefore have to outlive the table.
    const struct {
        const CLSID& clsid;
        HRESULT created;
    } rows[] = {
        {pel::CLSID_Manager, CLASS_E_NOAGGREGATION},
        {pel::CLSID_FaultStatusFilter, S_OK},
        {pel::CLSID_AddressFilter, CLASS_E_NOAGGREGATION},
    };
    for (const auto& row : rows) {
        com_ptr<IClassFactory> factory;
        ASSERT_EQ(
            CoGetClassObject(row.clsid, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory, factory.put_void()),
            S_OK);
        com_ptr<IUnknown> inner;
        EXPECT_EQ(factory->CreateInstance(outer.get(), IID_IUnknown, inner.put_void()), row.created);
        // A refused creation must also leave the out pointer null, so that the caller has nothing
        // to release.
        EXPECT_EQ(static_cast<bool>(inner), row.created == S_OK);
    }
    // A class id without a factory: the network component is made only inside the module.
    com_ptr<IClassFactory> none;
    EXPECT_EQ(CoGetClassObject(pel::CLSID_Network, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory,
                               none.put_void()),
              CLASS_E_CLASSNOTAVAILABLE);
}

} // namespace
