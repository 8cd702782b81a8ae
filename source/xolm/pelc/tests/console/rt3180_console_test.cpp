// pelc's RT3180 unit UI in the real console: the real server with PEL and Tallog, in a network namespace
// of the test's own, an RT3180 unit made through the manager and played by unitsim; a frame opened through
// IFrame on the unit, every step checked in the probe's dump and saved as a PNG
// (build/screenshots/pelc_console_test/<test>/): the parameter view's ten groups, the columns, the menu
// with the Hard Reset question answered No, and the General page. Skipped where no namespace can be made.
#include <tarnview/testing/console_harness.h>

#include "own_network.h"

#include <krx/com/ptr.h>
#include <krx/testing/com_client.h>
#include <krx/testing/peer_process.h>
#include <win/servprov.h>
#include <xolm/pel_naming.h>
#include <xolm/xolm.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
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

bool in_own_network() {
    static const bool entered = xolm_test::enter_own_network();
    return entered;
}

std::vector<std::string> first_texts(const widget_node* view) {
    std::vector<std::string> out;
    if (view)
        for (const auto& row : view->rows)
            out.push_back(row.texts.empty() ? "" : row.texts[0]);
    return out;
}

const widget_node* popup(const widget_tree& tree) {
    for (const auto& window : tree.windows)
        if (window.class_name == "QMenu")
            return &window;
    return nullptr;
}

class rt3180_console : public console_harness {
protected:
    std::vector<std::string> services() const override { return {"Tallog", "PEL", "UiTestTree"}; }
    void SetUp() override {
        if (!in_own_network())
            GTEST_SKIP() << "cannot make a network namespace here";
        console_harness::SetUp();
        if (HasFatalFailure())
            return;
        const std::string list = root() + "/pelc.list";
        std::ofstream(list) << "pelc.so\n";
        const auto registered =
            krx::testing::run_program(KRX_REGISTER_MODULES, {list}, {},
                                      environment({{"KRX_BUILD_DIR", ryn_test::build_folder().string()}}));
        ASSERT_EQ(registered.exit_code, 0) << registered.out << registered.err;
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
                   minutes->text() == "1.5";
        },
        "the General page"));
    save("general", "sheet");
    ASSERT_TRUE(probe().click("sheet/cancel"));
    ASSERT_TRUE(wait_for([](const widget_tree& t) { return !t.window("sheet"); }, "the sheet closed"));
}

} // namespace
