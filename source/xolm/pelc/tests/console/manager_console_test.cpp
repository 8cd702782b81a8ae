// pelc's equipment manager in the real console: the real server with PEL and Tallog, in a network
// namespace of the test's own, units played by unitsim. A frame opened through IFrame on the manager shows
// it in the tree with its menu in order; "Global Reinit" reaches unitsim as the reset record to every unit,
// "Scan Network" declares the unit that answers the scan, under the name the unit gave;
// "Create Modem Router" refuses a declaration without an address in its box and then declares a QX410L,
// and "Create MOKA" makes a MOKA unit: both read back from the server by another process. A MOKA unit's
// position columns follow what unitsim's unit reports while its frame shows it. Every step is
// checked in the probe's dump and saved as a PNG (build/screenshots/pelc_console_test/<test>/). Skipped
// where no namespace can be made.
#include <tarnview/testing/console_harness.h>

#include "configurations_console.h"
#include "own_network.h"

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
#include <optional>
#include <string>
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

class manager_console : public console_harness {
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
            first = krx::testing::run_program(
                "pel_manager_client",
                {"ryn:\\\\localhost", "write", "1", "LocalAddress=127.0.0.1", "Networks=1:1"}, {},
                environment());
            return first.exit_code == 0;
        })) << first.err;
        m_sim.emplace("unitsim", std::vector<std::string>{"--qx410l", "127.0.0.2/1", "--moka", "127.0.0.6/1",
                                                          "--base-port", "49152"});
        ASSERT_TRUE(tell("name 127.0.0.2 hub"));
    }
    void TearDown() override {
        m_manager.reset();
        console_harness::TearDown();
        m_sim.reset();
    }

    // The server's equipment manager, from this process.
    IManagerX* manager() {
        if (m_manager)
            return m_manager.get();
        com_ptr<IUnknown> service;
        std::string step;
        if (FAILED(krx::testing::bind_name(u"ryn:\\\\localhost", service, &step))) {
            ADD_FAILURE() << step;
            return nullptr;
        }
        com_ptr<IServiceProvider> services;
        EXPECT_EQ(service->QueryInterface(IID_IServiceProvider, services.put_void()), S_OK);
        if (services) {
            EXPECT_EQ(services->QueryService(CLSID_PelManager, IID_IManagerX, m_manager.put_void()), S_OK);
        }
        return m_manager.get();
    }

    // A frame on the manager, its tree shown with the manager in it.
    com_ptr<IFrame> open_manager_frame() {
        IManagerX* object = manager();
        if (!object)
            return {};
        com_ptr<IFrame> frame = create_frame();
        EXPECT_TRUE(frame);
        if (!frame || FAILED(frame->Open(object)) || FAILED(frame->ShowTree(TRUE)) ||
            FAILED(frame->Show(TRUE)))
            return {};
        EXPECT_TRUE(wait_for(
            [](const widget_tree& t) {
                const auto tree = first_texts(t.find("frame/tree/tree-view"));
                return !tree.empty() && tree[0] == "Tarnwick Manager";
            },
            "the manager in the frame's tree"));
        return frame;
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
                shown.push_back(entry.separator ? "-" : entry.text);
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

    // The next line unitsim prints that holds every text wanted (a generous while at most), or "".
    std::string sim_line(const std::vector<std::string>& wanted) {
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::minutes(2);
        while (std::chrono::steady_clock::now() < give_up) {
            const std::string shown = m_sim->read_line();
            if (std::all_of(wanted.begin(), wanted.end(),
                            [&](const std::string& w) { return shown.find(w) != std::string::npos; }))
                return shown;
        }
        return {};
    }

    // What pel_manager_client prints of the server's object (one process, one connection each time), or
    // "" while it cannot bind it.
    std::string client_shows(const std::vector<std::string>& args) {
        std::vector<std::string> all{"ryn:\\\\localhost"};
        all.insert(all.end(), args.begin(), args.end());
        const auto shown = krx::testing::run_program("pel_manager_client", all, {}, environment());
        return shown.exit_code == 0 ? shown.out : "";
    }
    bool client_shows(const std::vector<std::string>& args, const std::string& wanted) {
        return ryn_test::wait_until([&] { return client_shows(args).find(wanted) != std::string::npos; });
    }

    // Types an address into an IP address control, each octet's text replaced; whether it shows.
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

    std::optional<krx::testing::peer_process> m_sim;
    com_ptr<IManagerX> m_manager;
};

TEST_F(manager_console, the_menu_in_order_global_reinit_and_scan_network_reach_the_unit) {
    com_ptr<IFrame> frame = open_manager_frame();
    ASSERT_TRUE(frame);
    ASSERT_TRUE(wait_for(
        [](const widget_tree& t) {
            const auto* view = t.find("frame/view/list-view");
            return view && view->row("Network 1");
        },
        "the manager's network in the view"));
    save("manager");

    const auto menu = home_menu("Global Reinit");
    const std::vector<std::string> commands{"Global Reinit", "-", "Scan Network", "Create Modem Router",
                                            "Create MOKA"};
    EXPECT_NE(std::search(menu.begin(), menu.end(), commands.begin(), commands.end()), menu.end())
        << ::testing::PrintToString(menu);
    save("menu", "popup");
    ASSERT_TRUE(probe().choose("Global Reinit"));
    // The reset record ('@', one record to every unit, command 9 with the reinit type).
    EXPECT_NE(sim_line({"recv", "127.0.0.2 multicast", "00400101ffffffff00050109000101"}), "")
        << server().err();

    EXPECT_EQ(client_shows({"node", "qx410l", "127.0.0.2"}), "");
    home_menu("Scan Network");
    ASSERT_TRUE(probe().choose("Scan Network"));
    ASSERT_TRUE(client_shows({"node", "qx410l", "127.0.0.2"}, "Name=hub\nAddress=127.0.0.2\n"))
        << server().err();
    save("scanned");
}

TEST_F(manager_console, create_modem_router_and_create_moka_make_their_units_in_the_server) {
    com_ptr<IFrame> frame = open_manager_frame();
    ASSERT_TRUE(frame);

    home_menu("Create Modem Router");
    ASSERT_TRUE(probe().choose("Create Modem Router"));
    ASSERT_TRUE(wait_for(
        [](const widget_tree& t) {
            const auto* network = t.find("Declare Modem Router/1207");
            return network && network->visible();
        },
        "the Declare Modem Router dialog"));
    save("declare", "Declare Modem Router");
    // No address: refused in the box, the dialog kept.
    ASSERT_TRUE(probe().click("Declare Modem Router/1"));
    ASSERT_TRUE(wait_for(
        [](const widget_tree& t) {
            const auto* box = t.window("Cannot Procceed");
            return box && box->find("qt_msgbox_label") &&
                   box->find("qt_msgbox_label")->text() == "You must enter a valid IP Address!";
        },
        "the refusal"));
    save("refused", "Cannot Procceed");
    ASSERT_TRUE(probe().key("Cannot Procceed", "Return"));
    ASSERT_TRUE(wait_for(
        [](const widget_tree& t) { return !t.window("Cannot Procceed") && t.window("Declare Modem Router"); },
        "the box closed, the dialog kept"));

    ASSERT_TRUE(probe().type("Declare Modem Router/1405", "Hub 4"));
    ASSERT_TRUE(type_address("Declare Modem Router/1408", {"127", "0", "0", "4"}));
    ASSERT_TRUE(probe().key("Declare Modem Router/1207", "Down"));
    ASSERT_TRUE(wait_for(
        [](const widget_tree& t) {
            const auto* network = t.find("Declare Modem Router/1207");
            return network && network->text() == "1:M&C";
        },
        "the network chosen"));
    save("declare-filled", "Declare Modem Router");
    ASSERT_TRUE(probe().click("Declare Modem Router/1"));
    ASSERT_TRUE(wait_for([](const widget_tree& t) { return !t.window("Declare Modem Router"); },
                         "the dialog closed"));
    EXPECT_TRUE(client_shows({"node", "qx410l", "127.0.0.4"}, "Name=Hub 4\nAddress=127.0.0.4\n"))
        << server().err();

    home_menu("Create MOKA");
    ASSERT_TRUE(probe().choose("Create MOKA"));
    ASSERT_TRUE(wait_for(
        [](const widget_tree& t) {
            const auto* name = t.find("Create MOKA/1405");
            return name && name->visible() && name->text() == "unnammed";
        },
        "the Create MOKA dialog"));
    ASSERT_TRUE(probe().key("Create MOKA/1405", "Ctrl+A"));
    ASSERT_TRUE(probe().type("Create MOKA/1405", "Truck 12"));
    ASSERT_TRUE(type_address("Create MOKA/1961", {"127", "0", "0", "6"}));
    save("moka", "Create MOKA");
    ASSERT_TRUE(probe().click("Create MOKA/1"));
    ASSERT_TRUE(wait_for([](const widget_tree& t) { return !t.window("Create MOKA"); }, "the dialog closed"));
    EXPECT_TRUE(client_shows({"moka", "127.0.0.6"}, "Truck 12")) << server().err();
}

// A MOKA unit in a frame: its Latitude and Longitude columns follow the positions unitsim's unit reports,
// one after the other, while the frame shows it.
TEST_F(manager_console, a_moka_units_columns_follow_its_reported_positions_live) {
    ASSERT_EQ(
        krx::testing::run_program("pel_manager_client", {"ryn:\\\\localhost", "activate"}, {}, environment())
            .exit_code,
        0)
        << server().err();
    IManagerX* object = manager();
    ASSERT_TRUE(object);
    std::u16string name = u"Truck 12";
    MOKA_DATA data{name.data(), 1, 0x7F000006, 0xFFFFFF00};
    com_ptr<IMoka> moka;
    ASSERT_EQ(object->CreateMoka(&data, moka.put()), S_OK);
    com_ptr<IFrame> frame = create_frame();
    ASSERT_TRUE(frame);
    ASSERT_EQ(frame->Open(moka.get()), S_OK);
    ASSERT_EQ(frame->ShowTree(TRUE), S_OK);
    ASSERT_EQ(frame->Show(TRUE), S_OK);
    const auto columns_show = [&](const std::string& latitude, const std::string& longitude) {
        return wait_for(
            [&](const widget_tree& t) {
                const auto bottom = first_texts(t.find("frame/bottom-bar"));
                return first_texts(t.find("frame/tree/tree-view")) == std::vector<std::string>{"Truck 12"} &&
                       std::find(bottom.begin(), bottom.end(), "Latitude: " + latitude) != bottom.end() &&
                       std::find(bottom.begin(), bottom.end(), "Longitude: " + longitude) != bottom.end();
            },
            "the unit's position " + latitude + " " + longitude);
    };
    const std::string degree = "\xC2\xB0";
    ASSERT_TRUE(columns_show("N0" + degree + "00'00\"", "E0" + degree + "00'00\""));
    save("unit");

    // Millionths of a degree, the longitude first.
    const struct {
        const char* position;
        std::string latitude, longitude;
        const char* step;
    } reports[] = {
        {"-122258333 51507500 90 12", "N51" + degree + "30'27\"", "W122" + degree + "15'29\"", "first"},
        {"151209900 -33865250 180 0", "S33" + degree + "51'54\"", "E151" + degree + "12'35\"", "second"},
    };
    for (const auto& r : reports) {
        SCOPED_TRACE(r.step);
        ASSERT_TRUE(tell(std::string("position 127.0.0.6 ") + r.position));
        ASSERT_TRUE(tell("report 127.0.0.6 0,66"));
        EXPECT_TRUE(columns_show(r.latitude, r.longitude));
        save(r.step);
    }
}

// A network in a frame lists a legacy node; Delete from the node's menu, the network's part of it, asks
// first under the node's name: No keeps the node, Yes removes it from the server.
TEST_F(manager_console, delete_in_a_network_asks_then_removes_a_legacy_node) {
    IManagerX* object = manager();
    ASSERT_TRUE(object);
    std::u16string hub = u"hub";
    ASSERT_EQ(object->DeclareXolm(0x34, 0x7F000002, 0, 1, hub.data()), S_OK);
    com_ptr<IUnknown> network;
    std::string step;
    ASSERT_TRUE(ryn_test::wait_until([&] {
        return SUCCEEDED(krx::testing::bind_name(u"ryn:\\\\localhost\\pel:transponder-1", network, &step));
    })) << step;
    com_ptr<IFrame> frame = create_frame();
    ASSERT_TRUE(frame);
    ASSERT_EQ(frame->Open(network.get()), S_OK);
    ASSERT_EQ(frame->Show(TRUE), S_OK);
    ASSERT_TRUE(wait_for(
        [](const widget_tree& t) {
            const auto* view = t.find("frame/view/list-view");
            return view && view->row("hub");
        },
        "the network's node"));
    save("network");

    // The node's question is under its name.
    const std::vector<std::string> node{"node", "qx410l", "127.0.0.2"};
    for (const char* answer : {"7", "6"}) { // No, then Yes
        SCOPED_TRACE(answer);
        click_options right;
        right.button = mouse_button::right;
        right.item = "hub";
        // Asked again while the probe refuses it: the view may be laying its items out anew.
        ASSERT_TRUE(ryn_test::wait_until([&] { return probe().click("frame/view/list-view", right).ok; }));
        ASSERT_TRUE(wait_for(
            [](const widget_tree& t) {
                const auto* menu = t.window("popup");
                return menu && menu->entry("Delete") && menu->entry("Delete")->enabled;
            },
            "the node's menu with Delete"));
        save(std::string("menu-") + answer, "popup");
        ASSERT_TRUE(probe().choose("Delete"));
        ASSERT_TRUE(wait_for(
            [](const widget_tree& t) {
                const auto* box = t.window("hub");
                return box && box->find("qt_msgbox_label") &&
                       box->find("qt_msgbox_label")->text() == "Are you sure you want to delete this unit?";
            },
            "the question"));
        save(std::string("question-") + answer, "hub");
        ASSERT_TRUE(probe().click(std::string("hub/") + answer));
        ASSERT_TRUE(wait_for([](const widget_tree& t) { return !t.window("hub"); }, "the box closed"));
        if (std::string(answer) == "7") {
            EXPECT_NE(client_shows(node), "") << "No keeps the node";
        }
    }
    EXPECT_TRUE(ryn_test::wait_until([&] { return client_shows(node).empty(); })) << server().err();
    save("deleted");
}

} // namespace
