// pelc's RT3180 unit UI in the real console: the real server with PEL and Tallog, in a network namespace
// of the test's own, an RT3180 unit made through the manager and played by unitsim; a frame opened through
// IFrame on the unit, every step checked in the probe's dump and saved as a PNG
// (build/screenshots/pelc_console_test/<test>/): the parameter view's ten groups, the columns, the menu
// with the Hard Reset question answered No, and the General page; the Configurations page with a backup
// exported to a whole-configuration file and imported into another. Skipped where no namespace can be made.
#include <tarnview/testing/console_harness.h>

#include "configurations_console.h"
#include <krx/com/ptr.h>
#include <krx/testing/com_client.h>
#include <krx/testing/peer_process.h>
#include <win/servprov.h>
#include <xolm/pel_naming.h>
#include <xolm/xolm.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

namespace {

using namespace tarnview_testing;
using krx::com::com_ptr;
using krx::qt::testing::click_options;
using krx::qt::testing::mouse_button;
using krx::qt::testing::point;

std::vector<std::string> first_texts(const widget_node* view) {
    std::vector<std::string> out;
    if (view)
        for (const auto& row : view->rows)
            out.push_back(row.texts.empty() ? "" : row.texts[0]);
    return out;
}

// The call-progress dialog: a shown window with its bar (the unit's General page has a control of that id).
const widget_node* progress_window(const widget_tree& t) {
    for (const auto& window : t.windows)
        if (window.visible() && window.name() != "sheet" && window.find("1903"))
            return &window;
    return nullptr;
}

std::string file_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class rt3180_console : public console_harness {
protected:
    rt3180_console() { own_network = true; }
    std::vector<std::string> services() const override { return {"Tallog", "PEL", "UiTestTree"}; }
    void SetUp() override {
        console_harness::SetUp();
        if (HasFatalFailure())
            return;
        krx::testing::program_result first;
        ASSERT_TRUE(ryn_test::wait_until([&] {
            first = krx::testing::run_program("pel_manager_client",
                                              {"ryn:\\\\localhost", "write", "1", "LocalAddress=127.0.0.1"},
                                              {}, environment());
            return first.exit_code == 0;
        })) << first.err;
        m_sim.emplace("unitsim", std::vector<std::string>{"--rt3180", "127.0.0.2", "--base-port", "49152"});
    }
    void TearDown() override {
        console_harness::TearDown();
        m_sim.reset();
    }

    // The unit made through the manager, as "Create Modem Router" makes it.
    com_ptr<IUnknown> unit() {
        com_ptr<IUnknown> service;
        std::string step;
        if (FAILED(krx::testing::bind_name(u"ryn:\\\\localhost", service, &step))) {
            ADD_FAILURE() << step;
            return {};
        }
        com_ptr<IServiceProvider> services;
        com_ptr<IManagerX> manager;
        EXPECT_EQ(service->QueryInterface(IID_IServiceProvider, services.put_void()), S_OK);
        EXPECT_EQ(services->QueryService(CLSID_PelManager, IID_IManagerX, manager.put_void()), S_OK);
        if (!manager)
            return {};
        std::u16string name = u"Gateway 7";
        RT3180_DATA data{name.data(), 0, 1, 0x7F000002, 0xFFFFFF00, 0, 90000};
        com_ptr<IRT3180Unit> made;
        EXPECT_EQ(manager->CreateRT3180(&data, made.put()), S_OK);
        com_ptr<IUnknown> unknown;
        if (made)
            made->QueryInterface(IID_IUnknown, unknown.put_void());
        return unknown;
    }

    // The home object's menu once it holds the entry wanted; its entries, "-" for separators.
    std::vector<std::string> home_menu(const std::string& wanted) {
        click_options right;
        right.button = mouse_button::right;
        right.at = point{270, 20};
        std::vector<std::string> shown;
        const bool found = ryn_test::wait_until([&] {
            if (!probe().click("frame/top-bar", right).ok ||
                !probe().wait_for([](const widget_tree& t) { return popup(t) != nullptr; }))
                return false;
            const auto* menu = popup(probe().last_dump());
            shown.clear();
            for (const auto& entry : menu->entries)
                shown.push_back(entry.separator ? "-" : entry.text + (entry.checked ? "*" : ""));
            if (std::find(shown.begin(), shown.end(), wanted) != shown.end())
                return true;
            probe().key("popup", "Escape");
            probe().wait_for([](const widget_tree& t) { return popup(t) == nullptr; });
            return false;
        });
        EXPECT_TRUE(found) << "the menu with " << wanted << "; the last dump:\n" << probe().last_dump().text;
        return shown;
    }

    // A command to unitsim, and its "ok" (a generous while at most).
    bool tell(const std::string& line) { return tell_unitsim(*m_sim, line); }

    // A row of the Configurations page's list chosen, the commands enabled for it.
    bool choose_row(const std::string& name) {
        click_options on_row;
        on_row.item = name;
        return wait_for([&](const widget_tree& t) { return t.find("sheet/1863")->row(name) != nullptr; },
                        name + " listed") &&
               probe().click("sheet/1863", on_row) &&
               wait_for(
                   [&](const widget_tree& t) {
                       const auto* row = t.find("sheet/1863")->row(name);
                       return row && row->selected && t.find("sheet/1893")->enabled();
                   },
                   name + " chosen");
    }

    // A stored configuration made by New.
    bool create(const std::string& name) {
        return probe().click("sheet/1891") &&
               wait_for([](const widget_tree& t) { return t.find("New Configuration/1405") != nullptr; },
                        "the New Configuration dialog") &&
               probe().type("New Configuration/1405", name) && probe().click("New Configuration/1") &&
               wait_for(
                   [&](const widget_tree& t) {
                       return !t.window("New Configuration") && t.find("sheet/1863")->row(name);
                   },
                   name + " listed");
    }

    // A file chosen in the file chooser that the button opened.
    bool choose_file(const std::string& button, const std::string& path) {
        return choose_file_with(probe(), button, path);
    }

    std::optional<krx::testing::peer_process> m_sim;
};

TEST_F(rt3180_console, the_unit_shows_its_view_columns_menu_and_general_page) {
    com_ptr<IUnknown> object = unit();
    ASSERT_TRUE(object);
    com_ptr<IFrame> frame = create_frame();
    ASSERT_TRUE(frame);
    ASSERT_EQ(frame->Open(object.get()), S_OK);
    ASSERT_EQ(frame->ShowTree(TRUE), S_OK);
    ASSERT_EQ(frame->Show(TRUE), S_OK);
    const std::vector<std::string> groups{
        "Unit Status",          "Unit Options",    "Unit Configuration",  "Unit Ethernet Remote Control",
        "Unit Alarms",          "Unit Events Log", "Unit Statistics Log", "Unit Utilities",
        "Unit AUPC Parameters", "Unit BERT"};
    ASSERT_TRUE(wait_for(
        [&](const widget_tree& t) {
            const auto bottom = first_texts(t.find("frame/bottom-bar"));
            // The groups the view has room for, from the first, in order.
            const auto shown = first_texts(t.find("frame/view/parameter-view"));
            return first_texts(t.find("frame/tree/tree-view")) == std::vector<std::string>{"Gateway 7"} &&
                   shown.size() >= 3 && shown.size() <= groups.size() &&
                   std::equal(shown.begin(), shown.end(), groups.begin()) &&
                   std::find(bottom.begin(), bottom.end(), "Type: RT3180") != bottom.end() &&
                   std::find(bottom.begin(), bottom.end(), "Address: 127.0.0.2") != bottom.end();
        },
        "the unit's tree, parameter view and columns"));
    save("unit");

    const auto menu = home_menu("Hard Reset");
    const std::vector<std::string> commands{"Soft Reset", "Firm Reset",        "Hard Reset",
                                            "-",          "Configure",         "Save to Flash",
                                            "-",          "Force Registration"};
    EXPECT_NE(std::search(menu.begin(), menu.end(), commands.begin(), commands.end()), menu.end());
    save("menu", "popup");
    ASSERT_TRUE(probe().choose("Hard Reset"));
    ASSERT_TRUE(wait_for(
        [](const widget_tree& t) {
            const auto* box = t.window("Confirm Hard Reset");
            return box && box->find("qt_msgbox_label") &&
                   box->find("qt_msgbox_label")->text() == "Are you sure you want to Hard Reset";
        },
        "the Hard Reset question"));
    save("hard-reset", "Confirm Hard Reset");
    ASSERT_TRUE(probe().click("Confirm Hard Reset/7"));
    ASSERT_TRUE(
        wait_for([](const widget_tree& t) { return !t.window("Confirm Hard Reset"); }, "the box closed"));

    home_menu("Properties");
    ASSERT_TRUE(probe().choose("Properties"));
    ASSERT_TRUE(wait_for(
        [](const widget_tree& t) {
            const auto* name = t.find("sheet/1405");
            const auto* minutes = t.find("sheet/1953");
            return name && name->visible() && name->text() == "Gateway 7" && minutes &&
                   minutes->text() == "1.5" && t.find("sheet/1851") &&
                   t.find("sheet/1851")->field("pixmap") == "32x32";
        },
        "the General page"));
    save("general", "sheet");
    ASSERT_TRUE(probe().click("sheet/cancel"));
    ASSERT_TRUE(wait_for([](const widget_tree& t) { return !t.window("sheet"); }, "the sheet closed"));
}

// The unit's sheet on its Configurations page: a backup made, exported to a whole-configuration file (the
// chooser's default extension added), imported into a second configuration, which then exports the same
// bytes over the first file once the chooser's question is answered; a damaged file refused with the
// configuration as it was.
TEST_F(rt3180_console, the_configurations_page_exports_and_imports_whole_configurations) {
    const std::string text =
        "Param File\nPARAM_MODEL_NUM#0 = 4:1:1:RT3180A\nSYS_WORKING_MODE#0 = Router Tarnwick Hub\n";
    const std::string image = root() + "/unit.txt";
    std::ofstream(image, std::ios::binary) << text;
    ASSERT_TRUE(tell("offer 127.0.0.2 config-active " + image));
    com_ptr<IUnknown> object = unit();
    ASSERT_TRUE(object);
    com_ptr<IFrame> frame = create_frame();
    ASSERT_TRUE(frame);
    ASSERT_EQ(frame->Open(object.get()), S_OK);
    ASSERT_EQ(frame->Show(TRUE), S_OK);
    home_menu("Properties");
    ASSERT_TRUE(probe().choose("Properties"));
    ASSERT_TRUE(wait_for([](const widget_tree& t) { return t.find("sheet/tabs") != nullptr; }, "the sheet"));
    ASSERT_TRUE(probe().key("sheet/tabs", "Ctrl+Tab"));
    ASSERT_TRUE(wait_for(
        [](const widget_tree& t) {
            const auto* list = t.find("sheet/1863");
            return t.find("sheet/tabs")->text() == "Configurations" && list && list->visible() &&
                   list->rows.empty();
        },
        "the Configurations page"));

    ASSERT_TRUE(create("Daytime"));
    ASSERT_TRUE(choose_row("Daytime"));
    ASSERT_TRUE(probe().click("sheet/1895"));
    const std::string size = std::to_string(text.size());
    ASSERT_TRUE(wait_for(
        [&](const widget_tree& t) {
            const auto* row = t.find("sheet/1863")->row("Daytime");
            return !progress_window(t) && row && row->texts.size() > 1 && row->texts[1] == size;
        },
        "the backup at its end, listed"));
    ASSERT_EQ(stored_configurations_of(object.get()), std::vector<std::string>{"Daytime|" + size});

    const std::string daytime = root() + "/daytime.tarnwick-modem-config";
    ASSERT_TRUE(choose_row("Daytime"));
    ASSERT_TRUE(choose_file("sheet/1893", root() + "/daytime"));
    // The export is whole once it ends with the unit's file, its one file's bytes.
    const auto whole = [&](const std::string& bytes) {
        return bytes.size() > text.size() &&
               bytes.compare(bytes.size() - text.size(), text.size(), text) == 0;
    };
    ASSERT_TRUE(ryn_test::wait_until([&] { return whole(file_bytes(daytime)); })) << file_bytes(daytime);
    const std::string exported = file_bytes(daytime);

    ASSERT_TRUE(create("Night"));
    ASSERT_TRUE(choose_row("Night"));
    ASSERT_TRUE(choose_file("sheet/1894", daytime));
    ASSERT_TRUE(wait_for(
        [&](const widget_tree& t) {
            const auto* row = t.find("sheet/1863")->row("Night");
            return row && row->texts.size() > 1 && row->texts[1] == size;
        },
        "Night listed with the imported file"));
    EXPECT_EQ(stored_configurations_of(object.get()),
              (std::vector<std::string>{"Daytime|" + size, "Night|" + size}));
    save("imported", "sheet");
    // Exported over the first file: the chooser asks first, and Yes replaces the file.
    std::ofstream(daytime, std::ios::binary | std::ios::trunc) << "old";
    ASSERT_TRUE(choose_row("Night"));
    ASSERT_TRUE(probe().click("sheet/1893"));
    ASSERT_TRUE(wait_for([](const widget_tree& t) { return t.find("file_chooser/fileNameEdit") != nullptr; },
                         "the file chooser"));
    ASSERT_TRUE(probe().key("file_chooser/fileNameEdit", "Ctrl+A"));
    ASSERT_TRUE(probe().type("file_chooser/fileNameEdit", daytime));
    ASSERT_TRUE(probe().key("file_chooser/fileNameEdit", "Return"));
    // The question is the chooser's own box, before the chooser in the dump; its Yes button has no name.
    click_options on_yes;
    ASSERT_TRUE(wait_for(
        [&](const widget_tree& t) {
            const auto* box = t.window("Save As");
            const auto* label = box ? box->find("qt_msgbox_label") : nullptr;
            const auto* buttons = box ? box->find("qt_msgbox_buttonbox") : nullptr;
            if (!label ||
                label->text() != "daytime.tarnwick-modem-config already exists.\nDo you want to "
                                 "replace it?" ||
                !buttons)
                return false;
            for (const auto& button : buttons->children)
                if (button.text() == "&Yes") {
                    const auto at = button.geometry(), around = buttons->geometry();
                    on_yes.at = point{at.x - around.x + at.width / 2, at.y - around.y + at.height / 2};
                    return true;
                }
            return false;
        },
        "the overwrite question"));
    save("export-overwrite", "Save As");
    EXPECT_EQ(file_bytes(daytime), "old") << "nothing written before the answer";
    ASSERT_TRUE(probe().click("Save As/qt_msgbox_buttonbox", on_yes));
    ASSERT_TRUE(
        wait_for([](const widget_tree& t) { return !t.window("file_chooser"); }, "the chooser closed"));
    ASSERT_TRUE(ryn_test::wait_until([&] { return whole(file_bytes(daytime)); }));
    EXPECT_EQ(file_bytes(daytime), exported) << "the imported configuration exports the same bytes";

    // A file cut in its unit's text: refused under the command's caption, Night as it was.
    const std::string damaged = root() + "/damaged.tarnwick-modem-config";
    std::ofstream(damaged, std::ios::binary) << exported.substr(0, exported.size() - 10);
    ASSERT_TRUE(choose_row("Night"));
    ASSERT_TRUE(choose_file("sheet/1894", damaged));
    ASSERT_TRUE(wait_for(
        [](const widget_tree& t) {
            const auto* box = t.window("Import Config Failure");
            return box && box->visible() && box->find("qt_msgbox_label") &&
                   !box->find("qt_msgbox_label")->text().empty();
        },
        "the import refused"));
    save("import-refused", "Import Config Failure");
    ASSERT_TRUE(probe().key("Import Config Failure", "Return"));
    ASSERT_TRUE(
        wait_for([](const widget_tree& t) { return !t.window("Import Config Failure"); }, "the box closed"));
    EXPECT_EQ(stored_configurations_of(object.get()),
              (std::vector<std::string>{"Daytime|" + size, "Night|" + size}));
    ASSERT_TRUE(probe().click("sheet/cancel"));
    ASSERT_TRUE(wait_for([](const widget_tree& t) { return !t.window("sheet"); }, "the sheet closed"));
}

} // namespace
