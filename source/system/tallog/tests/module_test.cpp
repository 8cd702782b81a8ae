// The module as an installation uses it: Tallog.so registered by the registration tool, then created
// through its ProgID and driven like the server drives it.
#include "tallog_fixture.h"

#include <modulekit/service_contract.h>
#include <MibDevice/mib_device.h>
#include <Onchannel/onchannel.h>
#include <xolm/xolm.h>
#include <krx/testing/scratch.h>
#include <win/objbase.h>
#include <win/registry.h>
#include <win/text.h>

#include <algorithm>
#include <iterator>
#include <optional>

namespace tallog_test {
namespace {

// Checks modules from the outside, through the registry and COM: krxregsvr writes the entries,
// text_value reads them back, and objects are then created from a ProgID or by a view from a
// CLSID. A missing key, a missing value and a value that is not REG_SZ all come back as nullopt,
// so one comparison catches both absence and wrong content. The first test registers, inspects,
// creates, uses and unregisters in that order, each stage relying on the registry the one before
// left. The second works on the fixture's loaded service and registers the other modules for its
// own duration.
std::optional<std::u16string> text_value(const std::u16string& key_path, const char16_t* name) {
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

TEST(tallog_module, registers_through_the_tool_and_logs_when_created_by_its_progid) {
    // Has to run before "Settings" is written below, because it deletes that value. It also
    // empties the data folder, which is why the event logged later gets number 2.
    reset_environment();
    const std::u16string clsid = CLSID_EventLogService_text;
    const std::u16string class_key = u"CLSID\\" + clsid;
    // Stored security survives registering again.
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CLASSES_ROOT, class_key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                              &key, nullptr),
              ERROR_SUCCESS);
    // Two version bytes and four length bytes, all zero: settings that hold no descriptor, which
    // the service accepts when it is created.
    const BYTE no_descriptor[6] = {};
    ASSERT_EQ(RegSetValueExW(key, u"Settings", 0, REG_BINARY, no_descriptor, sizeof no_descriptor),
              ERROR_SUCCESS);
    RegCloseKey(key);

    auto registered = krx::testing::run_program("krxregsvr", {"Tallog.dll"});
    ASSERT_EQ(registered.exit_code, 0) << registered.err;

    // A null name reads the default value of the key.
    struct row {
        std::u16string key;
        const char16_t* name;
        std::u16string value;
    } const rows[] = {
        {u"Tarnwick.Event.Log.1", nullptr, u"Tarnwick Event Log Service"},
        {u"Tarnwick.Event.Log.1\\CLSID", nullptr, clsid},
        {u"Tarnwick.Event.Log", nullptr, u"Tarnwick Event Log Service"},
        {u"Tarnwick.Event.Log\\CLSID", nullptr, clsid},
        {u"Tarnwick.Event.Log\\CurVer", nullptr, u"Tarnwick.Event.Log.1"},
        {class_key, nullptr, u"Tarnwick Event Log Service"},
        {class_key + u"\\ProgID", nullptr, u"Tarnwick.Event.Log.1"},
        {class_key + u"\\VersionIndependentProgID", nullptr, u"Tarnwick.Event.Log"},
        {class_key + u"\\InprocServer32", u"ThreadingModel", u"Free"},
        {class_key + u"\\TypeLib", nullptr, u"{06B6C624-7950-11D2-BE43-00105A202838}"},
        {u"TypeLib\\{06B6C624-7950-11D2-BE43-00105A202838}\\1.0", nullptr, u"Tarnwick Event Log Service 1.0"},
    };
    for (const row& r : rows)
        EXPECT_EQ(text_value(r.key, r.name), r.value) << krx::platform::to_utf8(r.key);
    // The folder depends on the installation, so only the ending is compared. The full path then
    // serves as the expected value for the type library's entry, and the assertion guards both
    // dereferences.
    std::optional<std::u16string> module = text_value(class_key + u"\\InprocServer32", nullptr);
    ASSERT_TRUE(module);
    EXPECT_TRUE(module->ends_with(u"/Tallog.so")) << krx::platform::to_utf8(*module);
    EXPECT_EQ(text_value(u"TypeLib\\{06B6C624-7950-11D2-BE43-00105A202838}\\1.0\\0\\linux", nullptr),
              *module);
    // Opened directly because text_value could not tell a missing key from one without a default
    // value.
    HKEY programmable = nullptr;
    EXPECT_EQ(
        RegOpenKeyExW(HKEY_CLASSES_ROOT, (class_key + u"\\Programmable").c_str(), 0, KEY_READ, &programmable),
        ERROR_SUCCESS);
    RegCloseKey(programmable);

    CLSID created{};
    // Creation uses the CLSID found here, not the constant, so a wrong ProgID entry would show up
    // in the calls below.
    ASSERT_EQ(CLSIDFromProgID(u"Tarnwick.Event.Log", &created), S_OK);
    {
        // The inner scope releases every interface and the copied event before the module is
        // unregistered.
        com_ptr<IServiceControl> control;
        ASSERT_EQ(
            CoCreateInstance(created, nullptr, CLSCTX_INPROC_SERVER, IID_IServiceControl, control.put_void()),
            S_OK);
        auto site = make_object<fake_site>();
        // The site comes first, then Load, and only then events; Unload and Terminate undo the two
        // steps in reverse.
        ASSERT_EQ(control->Initialize(site.get()), S_OK);
        ASSERT_EQ(control.as<IServiceDatabase>()->Load(), S_OK);
        auto log = control.as<IEventLogService2>();
        BYTE data[3] = {7, 8, 9};
        ASSERT_EQ(log->LogEvent(kind_a, sizeof data, data, nullptr, nullptr, nullptr), S_OK);
        _EVENT event{};
        ASSERT_EQ(log->GetEvent(2, &event), S_OK); // 1 is the log's start
        event_copy copy = take(event);
        EXPECT_EQ(copy.data, (std::vector<BYTE>{7, 8, 9}));
        EXPECT_EQ(control.as<IServiceDatabase>()->Unload(), S_OK);
        EXPECT_EQ(control->Terminate(), S_OK);
    }
    // Larger than the six bytes stored at the start, so a longer value written by registration or
    // by the service would show in size.
    std::vector<BYTE> settings(16);
    DWORD size = static_cast<DWORD>(settings.size());
    ASSERT_EQ(RegOpenKeyExW(HKEY_CLASSES_ROOT, class_key.c_str(), 0, KEY_READ, &key), ERROR_SUCCESS);
    EXPECT_EQ(RegQueryValueExW(key, u"Settings", nullptr, nullptr, settings.data(), &size), ERROR_SUCCESS);
    EXPECT_EQ(size, 6u);
    RegCloseKey(key);

    auto unregistered = krx::testing::run_program("krxregsvr", {"-u", "Tallog.dll"});
    ASSERT_EQ(unregistered.exit_code, 0) << unregistered.err;
    EXPECT_FALSE(text_value(u"Tarnwick.Event.Log\\CLSID", nullptr));
    EXPECT_FALSE(text_value(u"TypeLib\\{06B6C624-7950-11D2-BE43-00105A202838}\\1.0", nullptr));
    reset_environment();
}

// The filters other modules offer, created by a view from their registered modules: each narrows what the
// view counts and hands out, and an inverted one lets through what it would keep out.
class plug_in_modules : public service_fixture {};

TEST_F(plug_in_modules, their_filters_narrow_a_view) {
    constexpr CLSID fault_status_filter = CLSID_XolmFaultStatusFilter;
    constexpr CLSID address_filter = CLSID_XolmAddressFilter;
    constexpr CLSID modem_status_filter = CLSID_StatusEventFilter;
    constexpr CLSID switch_filter = CLSID_SwitchFilter;
    // A view can create the filters only once their modules are registered.
    for (const char* module : {"PEL.dll", "MibDevice.dll", "Onchannel.dll"}) {
        auto registered = krx::testing::run_program("krxregsvr", {module});
        ASSERT_EQ(registered.exit_code, 0) << module << ": " << registered.err;
    }
    const ULONG fault = log(KIND_StatusChanged, {0, 0, 0, 1, 0, 0, 0, 0});
    const ULONG addressed = log(pel::address_event_at_0, {3, 2, 1, 10});
    const ULONG switched = log(EVENT_OnchannelSwitch);
    const ULONG other = log(kind_a, {1});
    const std::vector<ULONG> all = {1, fault, addressed, switched, other}; // 1 is the log's start
    // Keeps the order of the log, because the enumeration is compared element by element:
    // all_but(fault) is 1, addressed, switched, other.
    auto all_but = [&](ULONG left_out) {
        std::vector<ULONG> rest;
        std::copy_if(all.begin(), all.end(), std::back_inserter(rest),
                     [&](ULONG i) { return i != left_out; });
        return rest;
    };
    // The fault status and switch filters each keep one of the five events, so inverted they keep
    // four. The address and modem status filters, used without further setup, keep none, so
    // inverted they keep all five.
    const struct {
        const char* name;
        // Refers to one of the constants above, which must outlive the table.
        const CLSID& clsid;
        LONG invert;
        std::vector<ULONG> expected;
    } rows[] = {
        {"fault status", fault_status_filter, 0, {fault}},
        {"fault status inverted", fault_status_filter, 1, all_but(fault)},
        {"address, no subnets", address_filter, 0, {}},
        {"address inverted", address_filter, 1, all},
        {"modem status", modem_status_filter, 0, {}},
        {"modem status inverted", modem_status_filter, 1, all},
        {"switch", switch_filter, 0, {switched}},
        {"switch inverted", switch_filter, 1, all_but(switched)},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        com_ptr<IEventLogView> view;
        // A new view for each row, so no filter or inversion carries over from the row before.
        ASSERT_EQ(m_service->CreateView(view.put()), S_OK);
        com_ptr<IUnknown> filter;
        ASSERT_EQ(view->CreateFilter(r.clsid, filter.put()), S_OK);
        ASSERT_EQ(view->SetInvertFilter(filter.get(), r.invert), S_OK);
        // No valid count is negative, so a call that leaves the variable untouched fails even in
        // the rows that expect 0.
        LONG count = -1;
        ASSERT_EQ(view->CountEvents(&count), S_OK);
        EXPECT_EQ(count, LONG(r.expected.size()));
        com_ptr<IEnumEvent> enumerator;
        ASSERT_EQ(view->EnumEvents(enumerator.put()), S_OK);
        EXPECT_EQ(instances(enumerator.get()), r.expected);
    }
    // A failed expectation does not end the loop, so the remaining modules are still unregistered.
    for (const char* module : {"PEL.dll", "MibDevice.dll", "Onchannel.dll"})
        EXPECT_EQ(krx::testing::run_program("krxregsvr", {"-u", module}).exit_code, 0) << module;
}

} // namespace
} // namespace tallog_test
