// InitPanekit over module lists of the suite's own plug-ins, one list per case (ctest runs each case in a
// process of its own, and InitPanekit runs once per process).
#include <panekit/testing/test_plugin_ids.h>
#include <krx/testing/build_file.h>

#include <panekit/panekit.h>
#include <panekit/testing/fake_objects.h>
#include <panekit/testing/recording_parts.h>
#include <system/event_filter.h>

#include <krx/com/ptr.h>
#include <win/text.h>
#include <win/library.h>
#include <win/registry.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using namespace panekit_test;
using krx::com::com_ptr;

const WCHAR* const modules_key = u"Software\\Tarnwick\\KRX\\3.0\\UserInterface\\Modules";

std::u16string wide(const std::string& s) {
    return krx::platform::to_utf16(s);
}

struct value {
    std::u16string name;
    DWORD type;
    std::u16string text; // REG_SZ and REG_EXPAND_SZ
};

void write_module_list(const std::vector<value>& values) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, modules_key, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                              nullptr),
              ERROR_SUCCESS);
    for (const value& v : values) {
        if (v.type == REG_DWORD) {
            DWORD n = 7;
            ASSERT_EQ(RegSetValueExW(key, v.name.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&n),
                                     sizeof n),
                      ERROR_SUCCESS);
            continue;
        }
        ASSERT_EQ(RegSetValueExW(key, v.name.c_str(), 0, v.type,
                                 reinterpret_cast<const BYTE*>(v.text.c_str()),
                                 static_cast<DWORD>((v.text.size() + 1) * sizeof(WCHAR))),
                  ERROR_SUCCESS);
    }
    RegCloseKey(key);
}

// What a loaded plug-in's parts did (through its own export).
panekit::testing::part_counts& counts_of(const std::string& path) {
    HMODULE module = LoadLibraryW(wide(path).c_str());
    EXPECT_NE(module, nullptr) << path;
    auto get =
        reinterpret_cast<panekit::testing::part_counts* (*)()>(GetProcAddress(module, "test_part_counts"));
    EXPECT_NE(get, nullptr);
    return *get();
}

std::u16string class_ui_name(const GUID& clsid, HRESULT& hr) {
    com_ptr<ui::IInformation> information;
    hr = QueryClassUI(clsid, ui::IID_IInformation, information.put_void());
    if (FAILED(hr))
        return {};
    WCHAR buffer[64] = {};
    hr = information->QueryName(0, buffer, 64);
    return buffer;
}

// Runs InitPanekit and gives what it traced.
std::string init_traced() {
    ::testing::internal::CaptureStderr();
    HRESULT hr = InitPanekit();
    std::string traced = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(hr, S_OK);
    return traced;
}

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

TEST(panekit_loader, a_plugin_without_DllCanUnloadNow_adds_nothing_and_is_traced) {
    write_module_list({{u"0", REG_SZ, wide(KRX_NO_CAN_UNLOAD_PLUGIN)}});
    std::string traced = init_traced();
    HRESULT hr = S_OK;
    class_ui_name(orphan_class, hr);
    EXPECT_EQ(hr, E_NOINTERFACE);
    EXPECT_TRUE(contains(traced, KRX_NO_CAN_UNLOAD_PLUGIN)) << traced;
    EXPECT_TRUE(contains(traced, "DllCanUnloadNow")) << traced;
}

TEST(panekit_loader, an_event_export_failing_after_the_classes_leaves_no_class_row) {
    write_module_list(
        {{u"0", REG_SZ, wide(KRX_EVENTS_FAIL_PLUGIN)}, {u"1", REG_SZ, wide(KRX_SECOND_PLUGIN)}});
    std::string traced = init_traced();
    HRESULT hr = S_OK;
    class_ui_name(dropped_class, hr);
    EXPECT_EQ(hr, E_NOINTERFACE);
    auto object = panekit::testing::fake_object::make(dropped_class);
    com_ptr<ui::IInformation> information;
    EXPECT_EQ(QueryInstanceUI(object.get(), ui::IID_IInformation, information.put_void()), E_NOINTERFACE);
    EXPECT_EQ(counts_of(KRX_EVENTS_FAIL_PLUGIN).made, 0);
    EXPECT_TRUE(contains(traced, KRX_EVENTS_FAIL_PLUGIN)) << traced;
    EXPECT_TRUE(contains(traced, "UI_EnumEVENTUI")) << traced;
    // The list goes on after the dropped plug-in.
    EXPECT_EQ(class_ui_name(shared_class, hr), u"second");
}

TEST(panekit_loader, a_plugin_that_cannot_be_loaded_is_traced_with_the_loaders_text) {
    std::string missing = std::string(KRX_NO_CAN_UNLOAD_PLUGIN) + ".missing.so";
    write_module_list({{u"0", REG_SZ, wide(missing)}, {u"1", REG_SZ, wide(KRX_SECOND_PLUGIN)}});
    std::string traced = init_traced();
    EXPECT_TRUE(contains(traced, "cannot load " + missing)) << traced;
    EXPECT_TRUE(contains(traced, "No such file")) << traced;
    HRESULT hr = S_OK;
    EXPECT_EQ(class_ui_name(shared_class, hr), u"second");
}

// The later plug-in's creators are used, the categories of both apply; one path listed twice (once in
// other case, through a link of that name) is loaded once.
TEST(panekit_loader, two_plugins_for_one_class_and_one_path_listed_twice) {
    std::filesystem::path folder = std::filesystem::path(std::getenv("KRX_ROOT")) / "plugins";
    std::filesystem::create_directories(folder);
    std::filesystem::create_symlink(KRX_FIRST_PLUGIN, folder / "first.so");
    std::filesystem::create_symlink(KRX_FIRST_PLUGIN, folder / "FIRST.so");
    write_module_list({{u"0", REG_SZ, wide((folder / "first.so").string())},
                       {u"1", REG_SZ, wide(KRX_SECOND_PLUGIN)},
                       {u"2", REG_SZ, wide((folder / "FIRST.so").string())}});
    init_traced();
    HRESULT hr = S_OK;
    EXPECT_EQ(class_ui_name(shared_class, hr), u"second");

    auto object = panekit::testing::fake_object::make(shared_class);
    com_ptr<ui::IInformation> information;
    ASSERT_EQ(QueryInstanceUI(object.get(), ui::IID_IInformation, information.put_void()), S_OK);
    WCHAR name[32] = {};
    ASSERT_EQ(information->QueryName(0, name, 32), S_OK);
    EXPECT_EQ(std::u16string(name), u"second");
    com_ptr<ui::IViewable> viewable; // the first plug-in's category
    EXPECT_EQ(QueryInstanceUI(object.get(), ui::IID_IViewable, viewable.put_void()), S_OK);
    com_ptr<ui::IItemStatus> status; // the second plug-in's category
    EXPECT_EQ(QueryInstanceUI(object.get(), ui::IID_IItemStatus, status.put_void()), S_OK);
    // One category part of the first plug-in: its category was not entered twice.
    EXPECT_EQ(counts_of((folder / "first.so").string()).live, 1);
    EXPECT_EQ(counts_of(KRX_SECOND_PLUGIN).live, 2); // its class part and its category part
}

// Only REG_SZ values with data are read; a value too long for the read buffers is passed over, not the end
// of the list; the value names and Count play no part.
TEST(panekit_loader, ignores_other_value_types_empty_and_overlong_values) {
    std::u16string overlong = wide(KRX_FIRST_PLUGIN) + u"/" + std::u16string(300, u'x');
    write_module_list({{u"0", REG_EXPAND_SZ, wide(KRX_FIRST_PLUGIN)},
                       {u"Count", REG_DWORD, {}},
                       {u"1", REG_SZ, u""},
                       {u"2", REG_SZ, overlong},
                       {u"anything", REG_SZ, wide(KRX_SECOND_PLUGIN)}});
    std::string traced = init_traced();
    EXPECT_TRUE(contains(traced, "too long")) << traced;
    HRESULT hr = S_OK;
    EXPECT_EQ(class_ui_name(shared_class, hr), u"second");
    auto object = panekit::testing::fake_object::make(shared_class);
    com_ptr<ui::IViewable> viewable;
    EXPECT_EQ(QueryInstanceUI(object.get(), ui::IID_IViewable, viewable.put_void()), E_NOINTERFACE);
}

TEST(panekit_loader, a_row_for_a_built_in_kind_replaces_its_renderer_and_label) {
    write_module_list({{u"0", REG_SZ, wide(KRX_GENERIC_EVENT_PLUGIN)}});
    init_traced();
    const GUID generic = {0xF32C222D, 0x26A4, 0x4409, {0x91, 0x3B, 0xC1, 0xA7, 0x00, 0xC6, 0xF6, 0x2B}};
    const GUID status = EVENTID_status_text;
    WCHAR label[64] = {};
    ASSERT_EQ(QueryEventLabel(generic, label, 64), S_OK);
    EXPECT_EQ(std::u16string(label), u"Replaced Generic");
    ASSERT_EQ(QueryEventLabel(status, label, 64), S_OK);
    EXPECT_EQ(std::u16string(label), u"Status Event");
    const BYTE payload[] = {1, 0, 'x', 0};
    WCHAR text[64] = {};
    ASSERT_EQ(RenderEventAsText(generic, sizeof payload, payload, text, 64), S_OK);
    EXPECT_EQ(std::u16string(text), u"replaced");
}

TEST(panekit_loader, without_a_module_list_there_are_no_plugins_and_a_second_init_changes_nothing) {
    EXPECT_EQ(InitPanekit(), S_OK);
    write_module_list({{u"0", REG_SZ, wide(KRX_SECOND_PLUGIN)}});
    EXPECT_EQ(InitPanekit(), S_OK);
    HRESULT hr = S_OK;
    class_ui_name(shared_class, hr);
    EXPECT_EQ(hr, E_NOINTERFACE);
    EXPECT_EQ(TermPanekit(), S_OK);
}

} // namespace
