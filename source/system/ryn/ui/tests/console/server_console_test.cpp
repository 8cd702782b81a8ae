// The real console on the real server's node: RYN.ui listed for the console, a frame opened on
// "ryn:\\localhost" through IFrame, every step checked in the probe's dump and saved as a PNG
// (build/screenshots/ryn_ui_console_test/<test>/).
#include <tarnview/testing/console_harness.h>

#include <krx/com/ptr.h>
#include <krx/testing/com_client.h>
#include <krx/testing/scratch.h>
#include <system/ryn.h>

#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

namespace {

using namespace tarnview_testing;
using krx::com::com_ptr;
using krx::qt::testing::click_options;
using krx::qt::testing::mouse_button;
using krx::qt::testing::point;

class server_console : public console_harness {
protected:
    std::vector<std::string> services() const override { return {"Tallog", "UiTestTree"}; }
    void SetUp() override {
        console_harness::SetUp();
        if (HasFatalFailure())
            return;
        // The console reads the plug-in list when it starts, at the first frame.
        const std::string list = root() + "/ryn_ui.list";
        std::ofstream(list) << "RYN.ui.so\n";
        const auto registered =
            krx::testing::run_program(KRX_REGISTER_MODULES, {list}, {},
                                      environment({{"KRX_BUILD_DIR", ryn_test::build_folder().string()}}));
        ASSERT_EQ(registered.exit_code, 0) << registered.out << registered.err;
    }

    // A frame on the server's object service, its tree shown; null after a failure.
    com_ptr<IFrame> open_server_frame() {
        std::string step;
        const HRESULT bound = krx::testing::bind_name(u"ryn:\\\\localhost", m_service, &step);
        EXPECT_EQ(bound, S_OK) << step;
        com_ptr<IFrame> frame = FAILED(bound) ? com_ptr<IFrame>() : create_frame();
        if (!frame || FAILED(frame->Open(m_service.get())) || FAILED(frame->ShowTree(TRUE)) ||
            FAILED(frame->Show(TRUE)))
            return {};
        return frame;
    }

    // The home object's menu (a right click on its item of the top bar) once it holds an entry that
    // reads last, opened again while it does not: the node reads the server's state at most once a
    // second and hears of changes by notification. Its entries as "text", "-" for separators.
    std::vector<std::string> home_menu(const std::string& last) {
        click_options right;
        right.button = mouse_button::right;
        right.at = point{212, 20};
        std::vector<std::string> shown;
        const bool found = ryn_test::wait_until([&] {
            if (!probe().click("frame/top-bar", right).ok ||
                !probe().wait_for([](const widget_tree& t) { return popup(t) != nullptr; }))
                return false;
            const auto* menu = popup(probe().last_dump());
            shown.clear();
            for (const auto& entry : menu->entries)
                shown.push_back(entry.separator ? "-" : entry.text);
            if (menu->entry(last))
                return true;
            probe().key("popup", "Escape");
            probe().wait_for([](const widget_tree& t) { return popup(t) == nullptr; });
            return false;
        });
        EXPECT_TRUE(found) << "the server's menu with " << last << "; the last dump:\n"
                           << probe().last_dump().text;
        return shown;
    }

    static const widget_node* popup(const widget_tree& tree) {
        for (const auto& window : tree.windows)
            if (window.class_name == "QMenu")
                return &window;
        return nullptr;
    }

    IObjectService* service() const { return m_service.get(); }

private:
    com_ptr<IObjectService> m_service;
};

std::string host_name() {
    char name[256] = {};
    ::gethostname(name, sizeof name - 1);
    return name;
}

// The server's own redundancy state, as the object service reads it.
RYN_SERVER_STATUS local_state(IObjectService* service) {
    RYN_STATUS status{};
    if (FAILED(service->ReadStatus(&status)))
        return RYN_STATUS_UNKNOWN;
    CoTaskMemFree(status.Version);
    CoTaskMemFree(status.Redundancy.Peers.Items);
    return status.Redundancy.Local;
}

// Rows of a view as their first texts.
std::vector<std::string> first_texts(const widget_node* view) {
    std::vector<std::string> out;
    if (view)
        for (const auto& row : view->rows)
            out.push_back(row.texts.empty() ? "" : row.texts[0]);
    return out;
}

// A frame on the server: the node by machine name at the tree's root, its services as tiles, the
// standby server's menu; Activate from it turns the server active, which the menu and the status panes
// follow.
TEST_F(server_console, the_server_node_shows_its_services_and_its_menu_follows_activate) {
    ASSERT_TRUE(open_server_frame());
    const std::string machine = host_name();
    ASSERT_TRUE(wait_for(
        [&](const widget_tree& t) {
            return first_texts(t.find("frame/tree/tree-view")) == std::vector<std::string>{machine} &&
                   first_texts(t.find("frame/view/list-view")) ==
                       std::vector<std::string>{"Event Log", "ui-test"};
        },
        "the server's node and its services"));
    save("opened");

    EXPECT_EQ(home_menu("Activate"), (std::vector<std::string>{"Open", "-", "Backup", "Restore", "-",
                                                               "Activate", "-", "Properties"}));
    save("standby-menu", "popup");
    ASSERT_TRUE(probe().choose("Activate"));
    ASSERT_TRUE(wait_for([](const widget_tree& t) { return !popup(t); }, "the menu closed by Activate"));
    ASSERT_TRUE(ryn_test::wait_until([&] { return local_state(service()) == RYN_STATUS_ACTIVE; }))
        << "the server went active";

    EXPECT_EQ(home_menu("Deactivate"),
              (std::vector<std::string>{"Open", "-", "Backup", "Restore", "-", "Synchronize", "Deactivate",
                                        "-", "Properties"}));
    save("active-menu", "popup");
    ASSERT_TRUE(probe().key("popup", "Escape"));
    ASSERT_TRUE(wait_for([](const widget_tree& t) { return !popup(t); }, "the menu closed"));
    // The status panes are drawn, not widgets: the grab shows "Local Status: Active".
    save("active");
}

// The server's priority, as the object service reads it.
ULONG priority(IObjectService* service) {
    RYN_DATA data{};
    if (FAILED(service->ReadData(&data)))
        return 0;
    for (ULONG i = 0; i < data.SnmpTrap.Count; ++i)
        CoTaskMemFree(data.SnmpTrap.Items[i].Community);
    CoTaskMemFree(data.SnmpTrap.Items);
    CoTaskMemFree(data.Redundancy.Addresses.Items);
    return data.Redundancy.Priority;
}

// The server's sheet: its three pages, the failover time following the heartbeat fields as they are
// typed, and OK writing the priority typed to the server.
TEST_F(server_console, the_servers_sheet_shows_its_pages_and_ok_writes_to_the_server) {
    ASSERT_TRUE(open_server_frame());
    ASSERT_TRUE(wait_for([](const widget_tree& t) { return t.find("frame/view/list-view"); }, "the frame"));
    home_menu("Properties");
    ASSERT_TRUE(probe().choose("Properties"));
    auto on_page = [](const char* tab, const char* field) {
        return [=](const widget_tree& t) {
            const auto* tabs = t.find("sheet/tabs");
            const auto* shown = t.find(std::string("sheet/") + field);
            return tabs && tabs->text() == tab && shown && shown->visible();
        };
    };
    ASSERT_TRUE(wait_for(
        [&](const widget_tree& t) {
            return on_page("Status", "1026")(t) && t.find("sheet/1019")->text() == "Standby" &&
                   !t.find("sheet/1026")->text().empty();
        },
        "the Status page with the server's version and state"));
    save("status", "sheet");

    ASSERT_TRUE(probe().key("sheet/tabs", "Ctrl+Tab"));
    ASSERT_TRUE(wait_for(on_page("Redundancy", "1021"), "the Redundancy page"));
    const std::string delay = probe().last_dump().find("sheet/204")->text();
    EXPECT_EQ(delay, "1sec");
    ASSERT_TRUE(probe().key("sheet/1021", "Ctrl+A"));
    ASSERT_TRUE(probe().type("sheet/1021", "9"));
    ASSERT_TRUE(wait_for([](const widget_tree& t) { return t.find("sheet/1023")->text() == "18sec"; },
                         "the failover time of 9 tries a second apart, both ways"));
    ASSERT_TRUE(probe().key("sheet/205", "Ctrl+A"));
    ASSERT_TRUE(probe().type("sheet/205", "42"));
    ASSERT_TRUE(
        wait_for([](const widget_tree& t) { return t.find("sheet/apply")->enabled(); }, "Apply enabled"));
    save("redundancy", "sheet");

    ASSERT_TRUE(probe().key("sheet/tabs", "Ctrl+Tab"));
    ASSERT_TRUE(wait_for([](const widget_tree& t) { return t.find("sheet/tabs")->text() == "Traps"; },
                         "the Traps page"));
    save("traps", "sheet");

    EXPECT_NE(priority(service()), 42u);
    ASSERT_TRUE(probe().click("sheet/ok"));
    ASSERT_TRUE(wait_for([](const widget_tree& t) { return !t.window("sheet"); }, "the sheet closed by OK"));
    EXPECT_TRUE(ryn_test::wait_until([&] { return priority(service()) == 42u; })) << "the priority written";
}

} // namespace
