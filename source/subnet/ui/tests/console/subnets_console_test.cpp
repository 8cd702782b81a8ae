// subnet-console in the real console: the real server with the subnet service, two subnets declared over
// the proxy (one named), and a frame opened on the subnet manager through IFrame; its view lists them as
// the plug-in names them, the manager's menu offers its two commands and "Declare Subnet" opens "New
// Subnet", cancelled; an address typed there declares a subnet, its duplicate is refused under "Declare
// Subnet Failed". With SubnetTestHardware's three nodes populated: the subnet's General page shows its
// name and routes; with the server active (its hardware watching its key), a node's alarm turns the
// subnet's state image in the tree, its status pane and its tile in the manager's view, and back; "Remove"
// of a node asks and takes it from the subnet in the server. Every step checked in the probe's dump and saved
// as a PNG (build/screenshots/subnet_ui_console_test/<test>/).
#include <tarnview/testing/console_harness.h>

#include <krx/com/ptr.h>
#include <krx/testing/com_client.h>
#include <subnet/subnet.h>
#include <subnet/subnet_naming.h>
#include <system/object_service.h>
#include <win/registry.h>
#include <win/servprov.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

namespace {

using namespace tarnview_testing;
using krx::com::com_ptr;
using krx::qt::testing::click_options;
using krx::qt::testing::mouse_button;

class subnets_console : public console_harness {
protected:
    std::vector<std::string> services() const override { return {"Tallog", "Subnet", "UiTestTree"}; }

    // Types an address into an IP address control of the dialog, each octet's text replaced.
    bool type_address(const std::string& control, const std::vector<std::string>& octets) {
        for (std::size_t i = 0; i < octets.size(); ++i) {
            const std::string octet = control + "/octet" + std::to_string(i);
            if (!probe().click(octet) || !probe().key(octet, "Ctrl+A") || !probe().type(octet, octets[i]))
                return false;
        }
        return wait_for(
            [&](const widget_tree& t) {
                for (std::size_t i = 0; i < octets.size(); ++i) {
                    const auto* shown = t.find(control + "/octet" + std::to_string(i));
                    if (!shown || shown->text() != octets[i])
                        return false;
                }
                return true;
            },
            "the address typed");
    }

    // The manager's menu opened from the top bar and the entry chosen.
    bool choose_from_top_bar(const std::string& item, const std::string& entry) {
        click_options right;
        right.button = mouse_button::right;
        right.item = item;
        return open_menu_with("frame/top-bar", right, entry) && probe().choose(entry).ok;
    }

    com_ptr<ISubnetManager> manager() {
        com_ptr<ISubnetManager> found;
        std::string step;
        EXPECT_TRUE(ryn_test::wait_until([&] {
            com_ptr<IObjectService> service;
            com_ptr<IServiceProvider> services;
            if (FAILED(krx::testing::bind_name(u"ryn:\\\\localhost", service, &step)) ||
                FAILED(service->QueryInterface(IID_IServiceProvider, services.put_void())))
                return false;
            step = "QueryService";
            return SUCCEEDED(
                services->QueryService(CLSID_SubnetManager, IID_ISubnetManager, found.put_void()));
        })) << step;
        return found;
    }
};

TEST_F(subnets_console, the_tree_names_the_subnets_and_the_managers_menu_opens_new_subnet) {
    com_ptr<ISubnetManager> subnets = manager();
    ASSERT_TRUE(subnets);
    for (ULONG address : {0x0A010200u, 0xC0A80000u}) {
        SUBNETINIT init{};
        init.Address = {address, address == 0x0A010200u ? 0xFFFFFF00u : 0xFFFF0000u};
        com_ptr<IManagedSubnet> made;
        ASSERT_EQ(subnets->CreateSubnet(&init, made.put()), S_OK) << krx::testing::error_description();
        if (address == 0xC0A80000u) {
            std::u16string name = u"Harbour";
            SUBNETDATA data{name.data(), 0, nullptr};
            ASSERT_EQ(made->WriteData(&data), S_OK);
        }
    }
    com_ptr<IFrame> frame = create_frame();
    ASSERT_TRUE(frame);
    ASSERT_EQ(frame->Open(subnets.get()), S_OK);
    ASSERT_EQ(frame->ShowTree(TRUE), S_OK);
    ASSERT_EQ(frame->Show(TRUE), S_OK);
    ASSERT_TRUE(wait_for(
        [](const widget_tree& t) {
            const widget_node* tree = t.find("frame/tree/tree-view");
            const widget_node* list = t.find("frame/view/list-view");
            return tree && tree->row("Subnet Manager") && list && list->row("10.1.2.0/24") &&
                   list->row("Harbour");
        },
        "the manager in the tree, its two subnets in the view"));
    save("tree");

    click_options right;
    right.button = mouse_button::right;
    right.item = "Subnet Manager";
    ASSERT_TRUE(open_menu_with("frame/top-bar", right, "Declare Subnet"));
    std::vector<std::string> entries;
    for (const auto& entry : popup(probe().last_dump())->entries)
        entries.push_back(entry.separator ? "-" : entry.text);
    EXPECT_NE(std::find(entries.begin(), entries.end(), "Populate Subnets"), entries.end());
    save("menu", "popup");
    ASSERT_TRUE(probe().choose("Declare Subnet"));
    ASSERT_TRUE(
        wait_for([](const widget_tree& t) { return t.window("New Subnet") && t.find("New Subnet/201"); },
                 "New Subnet"));
    save("new-subnet", "New Subnet");
    ASSERT_TRUE(probe().click("New Subnet/2"));
    ASSERT_TRUE(
        wait_for([](const widget_tree& t) { return !t.window("New Subnet"); }, "New Subnet cancelled"));
    com_ptr<IManagedSubnet> none;
    EXPECT_NE(subnets->FindSubnet(0, 0, none.put()), S_OK) << "cancelled: nothing declared";
}

// A subnet renamed on its General page, opened from the manager's view, shows its new name in that view
// and in the tree at once: the service tells no event of it, the page tells the subnet's UI.
TEST_F(subnets_console, a_subnet_renamed_on_its_general_page_shows_its_new_name_in_the_view_and_the_tree) {
    com_ptr<ISubnetManager> subnets = manager();
    ASSERT_TRUE(subnets);
    SUBNETINIT init{};
    init.Address = {0xC0A80000u, 0xFFFF0000u};
    com_ptr<IManagedSubnet> made;
    ASSERT_EQ(subnets->CreateSubnet(&init, made.put()), S_OK) << krx::testing::error_description();
    std::u16string name = u"Harbour";
    SUBNETDATA data{name.data(), 0, nullptr};
    ASSERT_EQ(made->WriteData(&data), S_OK);
    com_ptr<IFrame> frame = open_frame(subnets.get());
    ASSERT_TRUE(frame);
    // The manager's branch open in the tree, its subnet in the view.
    click_options twice;
    twice.item = "Subnet Manager";
    twice.double_click = true;
    ASSERT_TRUE(ryn_test::wait_until([&] {
        const auto tree = probe().dump();
        const auto* view = tree ? tree->find("frame/tree/tree-view") : nullptr;
        const auto* list = tree ? tree->find("frame/view/list-view") : nullptr;
        if (view && view->row("Harbour") && list && list->visible() && list->row("Harbour"))
            return true;
        if (view && view->row("Subnet Manager") && !view->row("Harbour"))
            probe().click("frame/tree/tree-view", twice);
        return false;
    })) << probe().last_dump().text;
    click_options right;
    right.button = mouse_button::right;
    right.item = "Harbour";
    ASSERT_TRUE(open_menu_with("frame/view/list-view", right, "Properties"));
    ASSERT_TRUE(probe().choose("Properties"));
    ASSERT_TRUE(wait_for(
        [](const widget_tree& t) {
            const auto* edit = t.find("sheet/203");
            return edit && edit->visible() && edit->text() == "Harbour";
        },
        "the subnet's General page"));
    ASSERT_TRUE(probe().key("sheet/203", "Ctrl+A"));
    ASSERT_TRUE(probe().type("sheet/203", "Seaport"));
    ASSERT_TRUE(probe().click("sheet/ok"));
    ASSERT_TRUE(wait_for(
        [](const widget_tree& t) {
            const auto* list = t.find("frame/view/list-view");
            const auto* tree = t.find("frame/tree/tree-view");
            return !t.window("sheet") && list && list->row("Seaport") && !list->row("Harbour") && tree &&
                   tree->row("Seaport") && !tree->row("Harbour");
        },
        "the new name in the view and the tree"));
    save("renamed");
}

// "Declare Subnet" with an address typed declares it; the same again is refused by the service, its text
// under the command's caption.
TEST_F(subnets_console, a_declared_subnet_shows_and_its_duplicate_is_refused) {
    com_ptr<ISubnetManager> subnets = manager();
    ASSERT_TRUE(subnets);
    com_ptr<IFrame> frame = open_frame(subnets.get());
    ASSERT_TRUE(frame);
    ASSERT_TRUE(wait_for(
        [](const widget_tree& t) {
            const widget_node* tree = t.find("frame/tree/tree-view");
            return tree && tree->row("Subnet Manager");
        },
        "the manager in the tree"));
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        ASSERT_TRUE(choose_from_top_bar("Subnet Manager", "Declare Subnet"));
        ASSERT_TRUE(
            wait_for([](const widget_tree& t) { return t.find("New Subnet/201") != nullptr; }, "New Subnet"));
        ASSERT_TRUE(type_address("New Subnet/201", {"10", "7", "0", "0"}));
        ASSERT_TRUE(type_address("New Subnet/202", {"255", "255", "0", "0"}));
        if (round == 0)
            save("new-subnet", "New Subnet");
        ASSERT_TRUE(probe().click("New Subnet/1"));
        ASSERT_TRUE(
            wait_for([](const widget_tree& t) { return !t.window("New Subnet"); }, "New Subnet closed"));
        if (round == 0) {
            ASSERT_TRUE(wait_for(
                [](const widget_tree& t) {
                    const widget_node* list = t.find("frame/view/list-view");
                    return list && list->row("10.7.0.0/16");
                },
                "the declared subnet in the manager's view"));
            com_ptr<IManagedSubnet> made;
            EXPECT_EQ(subnets->FindSubnet(0x0A070000, 0xFFFF0000, made.put()), S_OK);
            save("declared");
        }
    }
    ASSERT_TRUE(wait_for(
        [](const widget_tree& t) {
            const auto* text = t.find("Declare Subnet Failed/qt_msgbox_label");
            return text && text->text() == "Subnet already exists";
        },
        "the duplicate refused"));
    save("refused", "Declare Subnet Failed");
    ASSERT_TRUE(probe().key("Declare Subnet Failed", "Return"));
    ASSERT_TRUE(
        wait_for([](const widget_tree& t) { return !t.window("Declare Subnet Failed"); }, "the box closed"));
}

// The subnets of SubnetTestHardware's three nodes (10.1.2.3 to .5 in 10.1.2.0/24), populated over the proxy.
class subnet_nodes_console : public subnets_console {
protected:
    std::vector<std::string> services() const override {
        return {"Tallog", "Subnet", "SubnetTestHardware", "UiTestTree"};
    }
    void SetUp() override {
        subnets_console::SetUp();
        if (HasFatalFailure())
            return;
        ASSERT_NO_FATAL_FAILURE(restart_server([] {
            HKEY key = nullptr;
            ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, nodes_key, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                                      &key, nullptr),
                      ERROR_SUCCESS);
            const std::u16string nodes[] = {u"10.1.2.3:255.255.255.0", u"10.1.2.4:255.255.255.0",
                                            u"10.1.2.5:255.255.255.0"};
            for (std::size_t i = 0; i < 3; ++i) {
                const std::u16string name(1, static_cast<char16_t>(u'0' + i));
                ASSERT_EQ(RegSetValueExW(key, name.c_str(), 0, REG_SZ,
                                         reinterpret_cast<const BYTE*>(nodes[i].c_str()),
                                         static_cast<DWORD>((nodes[i].size() + 1) * 2)),
                          ERROR_SUCCESS);
            }
            RegCloseKey(key);
        }));
        com_ptr<ISubnetManager> subnets = manager();
        ASSERT_TRUE(subnets);
        ASSERT_EQ(subnets->Populate(), S_OK) << krx::testing::error_description();
        ASSERT_EQ(subnets->FindSubnet(0x0A010200, 0xFFFFFF00, m_subnet.put()), S_OK);
    }

    // The node count of the subnet in the server.
    ULONG nodes() {
        com_ptr<IEnumUnknown> each;
        if (FAILED(m_subnet->EnumNodes(each.put())))
            return 0;
        ULONG count = 0;
        for (com_ptr<IUnknown> one; each->Next(1, one.put(), nullptr) == S_OK; one.reset())
            ++count;
        return count;
    }

    // Activates the server, which starts its modules: the hardware then announces its nodes and watches
    // its key, which holds "Announced" once it does.
    void activate_hardware() {
        com_ptr<IObjectService> service;
        std::string step;
        ASSERT_EQ(krx::testing::bind_name(u"ryn:\\\\localhost", service, &step), S_OK) << step;
        ASSERT_EQ(service->Activate(FALSE), S_OK) << krx::testing::error_description();
        EXPECT_TRUE(ryn_test::wait_until([] {
            HKEY key = nullptr;
            if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, hardware_key, 0, KEY_READ, &key) != ERROR_SUCCESS)
                return false;
            DWORD value = 0;
            DWORD size = sizeof value;
            const bool announced =
                RegQueryValueExW(key, u"Announced", nullptr, nullptr, reinterpret_cast<BYTE*>(&value),
                                 &size) == ERROR_SUCCESS &&
                value == 1;
            RegCloseKey(key);
            return announced;
        })) << server().err();
    }

    static constexpr const char16_t* nodes_key = u"Software\\Tarnwick\\KRX\\3.0\\SubnetTestHardware\\Nodes";
    static constexpr const char16_t* hardware_key = u"Software\\Tarnwick\\KRX\\3.0\\SubnetTestHardware";
    com_ptr<IManagedSubnet> m_subnet;
};

// The subnet's General page: its name and its routes as the service holds them.
TEST_F(subnet_nodes_console, the_subnets_page_shows_its_name_and_routes) {
    std::u16string name = u"core & <edge>";
    ROUTE routes[] = {{0xAC100000, 0xFFF00000}, {0xC0A80100, 0xFFFFFF00}};
    SUBNETDATA data{name.data(), 2, routes};
    ASSERT_EQ(m_subnet->WriteData(&data), S_OK) << krx::testing::error_description();
    com_ptr<IFrame> frame = open_frame(m_subnet.get());
    ASSERT_TRUE(frame);
    ASSERT_TRUE(wait_for(
        [](const widget_tree& t) {
            const widget_node* tree = t.find("frame/tree/tree-view");
            return tree && tree->row("core & <edge>");
        },
        "the subnet in the tree"));
    ASSERT_TRUE(choose_from_top_bar("core & <edge>", "Properties"));
    ASSERT_TRUE(wait_for(
        [](const widget_tree& t) {
            const auto* edit = t.find("sheet/203");
            const auto* list = t.find("sheet/204");
            return edit && edit->text() == "core & <edge>" && list && list->rows.size() == 2 &&
                   list->row("172.16.0.0") && list->row("192.168.1.0");
        },
        "the General page with the name and both routes"));
    const widget_node* list = probe().last_dump().find("sheet/204");
    EXPECT_EQ(list->row("172.16.0.0")->texts, (std::vector<std::string>{"172.16.0.0", "255.240.0.0"}));
    EXPECT_EQ(list->row("192.168.1.0")->texts, (std::vector<std::string>{"192.168.1.0", "255.255.255.0"}));
    save("page", "sheet");

    // The up-down arrows move the selected route; the last one down stays. Moving alone changes nothing
    // to apply; the new order goes with the name's change.
    auto order = [](const widget_tree& t, std::vector<std::string> firsts, const char* selected) {
        const auto* routes = t.find("sheet/204");
        if (!routes || routes->rows.size() != firsts.size())
            return false;
        for (std::size_t i = 0; i < firsts.size(); ++i)
            if (routes->rows[i].texts.empty() || routes->rows[i].texts[0] != firsts[i] ||
                routes->rows[i].selected != (firsts[i] == selected))
                return false;
        return true;
    };
    click_options on_first;
    on_first.item = "172.16.0.0";
    ASSERT_TRUE(probe().click("sheet/204", on_first));
    ASSERT_TRUE(probe().click("sheet/208/down"));
    ASSERT_TRUE(wait_for(
        [&](const widget_tree& t) {
            return order(t, {"192.168.1.0", "172.16.0.0"}, "172.16.0.0");
        },
        "the route moved down, still selected"));
    save("page_moved", "sheet");
    ASSERT_TRUE(probe().click("sheet/208/down"));
    ASSERT_TRUE(probe().click("sheet/208/up"));
    ASSERT_TRUE(probe().click("sheet/208/up"));
    ASSERT_TRUE(wait_for(
        [&](const widget_tree& t) {
            return order(t, {"172.16.0.0", "192.168.1.0"}, "172.16.0.0");
        },
        "down at the end stays, up twice stops at the top"));
    ASSERT_TRUE(probe().click("sheet/208/down"));
    ASSERT_TRUE(wait_for(
        [&](const widget_tree& t) {
            const auto* apply = t.find("sheet/apply");
            return order(t, {"192.168.1.0", "172.16.0.0"}, "172.16.0.0") && apply && !apply->enabled();
        },
        "moved again, nothing to apply"));
    ASSERT_TRUE(probe().key("sheet/203", "End"));
    ASSERT_TRUE(probe().type("sheet/203", "!"));
    ASSERT_TRUE(probe().click("sheet/ok"));
    ASSERT_TRUE(wait_for([](const widget_tree& t) { return !t.window("sheet"); }, "the sheet closed"));
    SUBNETDATA stored{};
    ASSERT_TRUE(ryn_test::wait_until([&] {
        if (m_subnet->ReadData(&stored) != S_OK)
            return false;
        const bool written = stored.Count == 2 && stored.Routes[0].Addr == 0xC0A80100 &&
                             stored.Routes[1].Addr == 0xAC100000 && stored.Name &&
                             std::u16string(stored.Name) == u"core & <edge>!";
        CoTaskMemFree(stored.Name);
        CoTaskMemFree(stored.Routes);
        stored = {};
        return written;
    })) << "the moved order written with the name";
}

// "Remove" on a node in the subnet's view asks under "Remove Node": No keeps it, Yes takes it out of the
// subnet in the server (the console's process calls the service's RemoveNode).
TEST_F(subnet_nodes_console, remove_of_a_node_asks_then_takes_it_out_of_the_subnet) {
    ASSERT_EQ(nodes(), 3u);
    com_ptr<IFrame> frame = open_frame(m_subnet.get());
    ASSERT_TRUE(frame);
    ASSERT_TRUE(wait_for(
        [](const widget_tree& t) {
            const widget_node* list = t.find("frame/view/list-view");
            return list && list->rows.size() == 3;
        },
        "the subnet's three nodes"));
    save("nodes");
    for (const char* answer : {"7", "6"}) { // No, then Yes
        SCOPED_TRACE(answer);
        click_options right;
        right.button = mouse_button::right;
        right.at = krx::qt::testing::point{20, 20};
        ASSERT_TRUE(open_menu_with("frame/view/list-view", right, "Remove"));
        save(std::string("menu-") + answer, "popup");
        ASSERT_TRUE(probe().choose("Remove"));
        ASSERT_TRUE(wait_for(
            [](const widget_tree& t) {
                const auto* text = t.find("Remove Node/qt_msgbox_label");
                return text &&
                       text->text() == "You are about to remove a node from its subnet.\nAre your sure?";
            },
            "the question"));
        save(std::string("question-") + answer, "Remove Node");
        ASSERT_TRUE(probe().click(std::string("Remove Node/") + answer));
        ASSERT_TRUE(
            wait_for([](const widget_tree& t) { return !t.window("Remove Node"); }, "the box closed"));
        if (std::string(answer) == "7") {
            EXPECT_EQ(nodes(), 3u) << "No keeps the node";
        }
    }
    EXPECT_TRUE(ryn_test::wait_until([&] { return nodes() == 2u; })) << nodes();
    EXPECT_FALSE(probe().last_dump().window("Remove Node Failed"));
}

// A node's alarm count in the hardware reaches the console through the subnet: the subnet's state image in
// the tree, its "Status" pane and the status column of its tile in the manager's view follow it, and all
// go back once the alarm clears.
TEST_F(subnet_nodes_console, a_nodes_alarm_turns_the_subnets_state_image_status_pane_and_tile) {
    ASSERT_NO_FATAL_FAILURE(activate_hardware());
    com_ptr<IFrame> frame = open_frame(m_subnet.get());
    ASSERT_TRUE(frame);
    com_ptr<ISubnetManager> subnets = manager();
    ASSERT_TRUE(subnets);
    com_ptr<IFrame> managers = open_frame(subnets.get());
    ASSERT_TRUE(managers);
    const struct {
        const char* step;
        DWORD alarms;
        const char* image;
        const char* status;
    } steps[] = {{"quiet", 0, "no alarm, icon 203", "OK"},
                 {"raised", 2, "alarmed, icon 203", "2 Alarms"},
                 {"cleared", 0, "no alarm, icon 203", "OK"}};
    for (const auto& step : steps) {
        SCOPED_TRACE(step.step);
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, hardware_key, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                                  &key, nullptr),
                  ERROR_SUCCESS);
        EXPECT_EQ(RegSetValueExW(key, u"Alarm0", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&step.alarms),
                                 sizeof step.alarms),
                  ERROR_SUCCESS);
        RegCloseKey(key);
        const std::string pane = std::string("Status: ") + step.status;
        EXPECT_TRUE(wait_for(
            [&](const widget_tree& t) {
                const widget_node* tree = t.find("frame/tree/tree-view");
                const widget_node* bar = t.find("frame/bottom-bar");
                const auto* subnet = tree ? tree->row("10.1.2.0/24") : nullptr;
                return subnet && !subnet->icons.empty() && subnet->icons[0] == step.image && bar &&
                       bar->row(pane) && bar->row("Address: 10.1.2.0/24");
            },
            "the subnet's state image and status pane"));
        EXPECT_TRUE(ryn_test::wait_until([&] {
            const auto read = tile_cells("10.1.2.0/24", "frame[1]/view/list-view");
            return std::find(read.begin(), read.end(), step.status) != read.end();
        })) << testing::PrintToString(tile_cells("10.1.2.0/24", "frame[1]/view/list-view"));
        save(step.step);
        save(std::string(step.step) + "-manager", "frame[1]");
    }
}

} // namespace
