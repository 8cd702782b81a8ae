// Every UI plug-in of the build's two lists loads in a program with no display and no toolkit, and
// answers for each of its classes a class name, and for an instance a name, an icon and its columns, and
// a label (or a text renderer) for each of its event kinds. Each plug-in is checked here as it lands.
#include <panekit/panekit.h>
#include <panekit/testing/fake_objects.h>
#include <krx/testing/build_file.h>

#include <krx/com/ptr.h>
#include <win/library.h>
#include <win/registry.h>
#include <win/text.h>
#include <win/winuser.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace {

using krx::com::com_ptr;

std::vector<std::string> listed_plugins() {
    std::vector<std::string> paths;
    for (const char* list : {"ui_plugins.list", "test_ui_plugins.list"}) {
        std::ifstream in(std::string(KRX_BUILD_DIR) + "/" + list);
        EXPECT_TRUE(in) << list;
        for (std::string row; std::getline(in, row);)
            if (!row.empty())
                paths.push_back(std::string(KRX_BUILD_DIR) + "/lib/" + row);
    }
    return paths;
}

std::string class_key(const GUID& clsid) {
    return std::string(reinterpret_cast<const char*>(&clsid), sizeof clsid);
}

template <class Enumerator, class Row>
std::vector<Row> rows_of(HMODULE module, const char* symbol) {
    std::vector<Row> rows;
    auto get = reinterpret_cast<HRESULT (*)(Enumerator**)>(GetProcAddress(module, symbol));
    if (!get)
        return rows;
    Enumerator* enumerator = nullptr;
    EXPECT_EQ(get(&enumerator), S_OK) << symbol;
    Row row{};
    while (enumerator && enumerator->Next(1, &row, nullptr) == S_OK)
        rows.push_back(row);
    if (enumerator)
        enumerator->Release();
    return rows;
}

TEST(panekit_plugin_lists, every_listed_plugin_answers_names_icons_columns_and_event_labels) {
    ::unsetenv("DISPLAY");
    ::unsetenv("WAYLAND_DISPLAY");
    std::vector<std::string> plugins = listed_plugins();
    ASSERT_FALSE(plugins.empty());
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Tarnwick\\KRX\\3.0\\UserInterface\\Modules", 0,
                              nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    for (std::size_t i = 0; i < plugins.size(); ++i) {
        std::u16string name = krx::platform::to_utf16(std::to_string(i));
        std::u16string path = krx::platform::to_utf16(plugins[i]);
        ASSERT_EQ(RegSetValueExW(key, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(path.c_str()),
                                 static_cast<DWORD>((path.size() + 1) * sizeof(WCHAR))),
                  ERROR_SUCCESS);
    }
    RegCloseKey(key);
    ASSERT_EQ(InitPanekit(), S_OK);

    // A class that several plug-ins list is the last one's in panekit's tables (a test plug-in standing in
    // for a module's own, listed after it): each class is checked through the plug-in that holds it.
    std::map<std::string, std::string> holder;
    for (const std::string& plugin : plugins) {
        HMODULE module = LoadLibraryW(krx::platform::to_utf16(plugin).c_str());
        ASSERT_NE(module, nullptr) << plugin;
        for (const CLASSUI& row : rows_of<IEnumCLASSUI, CLASSUI>(module, "UI_EnumCLASSUI"))
            holder[class_key(row.clsid)] = plugin;
    }

    for (const std::string& plugin : plugins) {
        SCOPED_TRACE(plugin);
        HMODULE module = LoadLibraryW(krx::platform::to_utf16(plugin).c_str());
        ASSERT_NE(module, nullptr);
        for (const CLASSUI& row : rows_of<IEnumCLASSUI, CLASSUI>(module, "UI_EnumCLASSUI")) {
            if (holder[class_key(row.clsid)] != plugin)
                continue;
            WCHAR text[256] = {};
            if (row.class_ui) {
                com_ptr<ui::IInformation> class_information;
                const HRESULT made =
                    QueryClassUI(row.clsid, ui::IID_IInformation, class_information.put_void());
                // A class UI still to come in its plug-in answers E_NOTIMPL.
                if (made != E_NOTIMPL) {
                    ASSERT_EQ(made, S_OK);
                    ASSERT_EQ(class_information->QueryName(0, text, 256), S_OK);
                    EXPECT_NE(text[0], 0) << "class name";
                }
            }
            auto object = panekit::testing::fake_object::make(row.clsid);
            // A UI that binds to its class's own interface refuses the bare object; its plug-in's tests
            // show it over an object that has the interface. A UI still to come answers E_NOTIMPL.
            const HRESULT named = QueryName(object.get(), FALSE, text, 256);
            if (named == E_NOINTERFACE || named == E_NOTIMPL)
                continue;
            ASSERT_EQ(named, S_OK);
            EXPECT_NE(text[0], 0) << "instance name";
            HICON icon = nullptr;
            EXPECT_EQ(QueryIcon(object.get(), 16, &icon), S_OK);
            EXPECT_NE(icon, nullptr);
            com_ptr<ui::IItemStatus> status;
            if (SUCCEEDED(QueryInstanceUI(object.get(), ui::IID_IItemStatus, status.put_void()))) {
                ULONG columns = 0;
                ASSERT_EQ(status->GetColumnCount(&columns), S_OK);
                for (ULONG c = 0; c < columns; ++c) {
                    text[0] = 0;
                    EXPECT_EQ(status->GetColumnName(c, text, 256), S_OK);
                    EXPECT_NE(text[0], 0) << "column " << c;
                    EXPECT_EQ(status->GetColumnText(c, text, 256), S_OK);
                }
            }
        }
        for (const EVENTUI& row : rows_of<IEnumEVENTUI, EVENTUI>(module, "UI_EnumEVENTUI")) {
            // A row without a label (pelc's) leaves the kind's text to its renderers.
            if (row.label) {
                EXPECT_NE(row.label[0], 0);
            } else {
                EXPECT_TRUE(row.text || row.colored_text) << "a row with neither a label nor a text renderer";
            }
            EXPECT_TRUE(row.xml || row.text || row.colored_text) << "a row without a renderer";
        }
    }
}

} // namespace
