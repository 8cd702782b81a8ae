// Every dialog template that the shipped plug-ins and editors compile into their modules, laid out by the
// backend on the application's font: each text shows whole (krx::qt::testing::cut_texts).
#include <krx/qt/testing/qt_test.h>
#include <krx/qt/window.h>
#include <krx/testing/build_file.h>
#include <krx/ui/dialog.h>
#include <krx/ui/resources.h>
#include <krx/platform/library.h>
#include <win/library.h>
#include <win/text.h>
#include <win/winuser.h>

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

namespace {

// Each non-empty row of the two lists names a file under the build's lib directory. A list that
// cannot be opened fails the test but does not stop it: getline then yields nothing and the other
// list is still read.
std::vector<std::string> shipped_modules() {
    std::vector<std::string> paths;
    for (const char* list : {"ui_plugins.list", "editors.list"}) {
        std::ifstream in(std::string(KRX_BUILD_DIR) + "/" + list);
        EXPECT_TRUE(in) << list;
        for (std::string row; std::getline(in, row);)
            if (!row.empty())
                paths.push_back(std::string(KRX_BUILD_DIR) + "/lib/" + row);
    }
    return paths;
}

// Returning FALSE leaves each message to the default handling, so the dialogs show the texts of
// their templates, with no module code to fill or change them.
INT_PTR CALLBACK inert(HWND, UINT, WPARAM, LPARAM) {
    return FALSE;
}

TEST(qt_templates, every_shipped_modules_dialog_shows_its_texts_whole) {
    krx::qt::testing::app();
    int dialogs = 0;
    for (const std::string& path : shipped_modules()) {
        SCOPED_TRACE(path);
        HMODULE module = LoadLibraryW(krx::platform::to_utf16(path).c_str());
        ASSERT_NE(module, nullptr) << krx::platform::to_utf8(krx::platform::last_load_error());
        const krx::ui::module_resources* resources = krx::ui::resources_of(module);
        // A module without registered resources is no failure; it just adds nothing to the count.
        if (!resources)
            continue;
        for (const krx::ui::dialog_resource& d : resources->dialogs) {
            HWND dialog = krx::ui::create_dialog(module, d.dialog, nullptr, inert, 0);
            ASSERT_NE(dialog, nullptr) << d.id;
            ++dialogs;
            for (const std::string& cut : krx::qt::testing::cut_texts(krx::qt::widget_of(dialog)))
                ADD_FAILURE() << path.substr(path.rfind('/') + 1) << " dialog " << d.id << ": " << cut;
            // Each dialog goes before the next is made, so they do not pile up over the modules.
            DestroyWindow(dialog);
        }
    }
    // Guards against an empty pass: with empty lists or no resources found, the loops would check
    // nothing and still succeed.
    EXPECT_GT(dialogs, 20);
}

} // namespace
