// pelc's equipment manager in the real console: the real server with PEL and Tallog, in a network
// namespace of the test's own, units played by unitsim. A frame opened through IFrame on the manager shows
// it in the tree with its menu in order; "Global Reinit" reaches unitsim as the reset record to every unit,
// "Scan Network" declares the unit that answers the scan, under the name the unit gave;
// "Create Modem Router" refuses a declaration without an address in its box and then declares a QX410L,
// and "Create MOKA" makes a MOKA unit: both read back from the server by another process. The manager's
// three pages round trip through PEL's key. A MOKA unit's position columns follow what unitsim's unit
// reports while its frame shows it, and its General page renames it. A network lists its node and its
// MOKA and RT3180 units, and Delete in each one's menu asks its question first. The insert-object wizard
// offers the fault-status filter by pelc's name and leaves out the address filter. Every step is
// checked in the probe's dump and saved as a PNG (build/screenshots/pelc_console_test/<test>/). Skipped
// where no namespace can be made.
#include <tarnview/testing/console_harness.h>

#include "configurations_console.h"

#include <krx/com/ptr.h>
#include <krx/testing/com_client.h>
#include <krx/testing/peer_process.h>
#include <subnet/subnet.h>
#include <subnet/subnet_naming.h>
#include <win/comcat.h>
#include <win/guid.h>
#include <win/servprov.h>
#include <win/text.h>
#include <xolm/pel_naming.h>
#include <xolm/xolm.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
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

// Whether the top bar's items lie inside it, none over another (each item's shown part, on the screen),
// with Help whole at its right end; what is wrong, else "".
std::string bar_items_apart(const widget_node* bar) {
    using krx::qt::testing::rect;
    if (!bar)
        return "no top bar";
    const rect outer = bar->geometry();
    const auto inside = [&](const rect& r) {
        return r.width > 0 && r.height > 0 && r.x >= outer.x && r.y >= outer.y &&
               r.x + r.width <= outer.x + outer.width && r.y + r.height <= outer.y + outer.height;
    };
    const auto meet = [](const rect& a, const rect& b) {
        return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
    };
    const auto& rows = bar->rows;
    if (rows.empty() || rows.back().texts.empty() || rows.back().texts[0] != "Help")
        return "Help is not the bar's last item";
    // Help keeps its 32-pixel icon, 2 pixels for its text (not shown) and 4 pixels around them, 5 pixels
    // and one from the bar's right edge.
    const rect help = rows.back().geometry;
    if (help.width != 42 || help.x + help.width + 6 != outer.x + outer.width)
        return "Help is not whole at the bar's right end";
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const std::string name = rows[i].texts.empty() ? "" : rows[i].texts[0];
        if (!inside(rows[i].geometry))
            return name + " lies outside the bar";
        for (std::size_t j = i + 1; j < rows.size(); ++j)
            if (meet(rows[i].geometry, rows[j].geometry))
                return name + " lies over " + (rows[j].texts.empty() ? "" : rows[j].texts[0]);
    }
    return {};
}

// A unit that a network lists, with the question its Delete asks.
struct delete_case {
    const char* item;
    const char* caption;
    std::string question;
    std::function<bool()> exists; // whether the server still holds the unit
};

class manager_console : public console_harness {
protected:
    manager_console() { own_network = true; }
    std::vector<std::string> services() const override { return {"Tallog", "PEL", "UiTestTree"}; }
    void SetUp() override {
        console_harness::SetUp();
        if (HasFatalFailure())
            return;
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

    // "Truck 12", a MOKA unit at 127.0.0.6 in network 1, made in the server.
    com_ptr<IMoka> create_truck() {
        IManagerX* object = manager();
        if (!object)
            return {};
        std::u16string name = u"Truck 12";
        MOKA_DATA data{name.data(), 1, 0x7F000006, 0xFFFFFF00};
        com_ptr<IMoka> moka;
        EXPECT_EQ(object->CreateMoka(&data, moka.put()), S_OK);
        return moka;
    }

    // A frame on the object with its tree.
    com_ptr<IFrame> open_frame_on(IUnknown* object) {
        com_ptr<IFrame> frame = create_frame();
        if (!frame || FAILED(frame->Open(object)) || FAILED(frame->ShowTree(TRUE)) ||
            FAILED(frame->Show(TRUE)))
            return {};
        return frame;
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

    // The home object's menu once it holds the entry wanted (a right click on the top bar's item, the
    // manager's by default); its entries, "-" for separators.
    std::vector<std::string> home_menu(const std::string& wanted, const std::string& item = {}) {
        click_options right;
        right.button = mouse_button::right;
        if (item.empty())
            right.at = point{270, 20};
        else
            right.item = item;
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

    // The tree's rows as "level:text", once they are as wanted (no branch opened nor closed when none is
    // named open). While they are not, one step at a time and only once two dumps in a row show the same
    // rows, since a click lands where a row was a moment ago and rows still arriving move it: a branch open
    // that is not wanted open (a double click that landed on a row moved under it) is closed, else the
    // first wanted branch still closed is opened, each by a double click on it.
    bool tree_shows(const std::vector<std::string>& wanted, const std::vector<std::string>& open,
                    const std::string& what) {
        std::vector<std::string> shown;
        std::vector<std::string> before;
        const bool seen = ryn_test::wait_until([&] {
            const auto tree = probe().dump();
            const auto* view = tree ? tree->find("frame/tree/tree-view") : nullptr;
            if (!view)
                return false;
            shown.clear();
            std::vector<std::string> paths;
            std::vector<std::string> parents;
            for (const auto& row : view->rows) {
                const std::string text = row.texts.empty() ? "" : row.texts[0];
                std::string state = std::to_string(row.level) + ":" + text;
                shown.push_back(state);
                parents.resize(static_cast<std::size_t>(std::max(row.level, 0)));
                std::string path;
                for (const auto& parent : parents)
                    path += parent + "/";
                paths.push_back(path + text);
                parents.push_back(text);
            }
            if (shown == wanted)
                return true;
            std::vector<std::string> rows_now = shown;
            for (const auto& row : view->rows)
                rows_now.push_back(row.expanded ? (*row.expanded ? "+" : "-") : ".");
            const bool settled = rows_now == before;
            before = std::move(rows_now);
            if (!settled || open.empty())
                return false;
            const auto twice_on = [&](const std::string& path) {
                click_options twice;
                twice.item = path;
                twice.double_click = true;
                probe().click("frame/tree/tree-view", twice);
                before.clear();
                return false;
            };
            for (std::size_t i = 0; i < view->rows.size(); ++i)
                if (view->rows[i].expanded.value_or(false) &&
                    std::find(open.begin(), open.end(), paths[i]) == open.end())
                    return twice_on(paths[i]);
            for (const auto& path : open) {
                const auto at = std::find(paths.begin(), paths.end(), path);
                if (at != paths.end() && view->rows[at - paths.begin()].expanded == false)
                    return twice_on(path);
            }
            return false;
        });
        EXPECT_TRUE(seen) << what << ": " << ::testing::PrintToString(shown) << "\n"
                          << probe().last_dump().text;
        return seen;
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

    // A frame on network 1 once its view lists the item.
    com_ptr<IFrame> open_network_frame(const std::string& item) {
        com_ptr<IUnknown> network;
        std::string step;
        EXPECT_TRUE(ryn_test::wait_until([&] {
            return SUCCEEDED(
                krx::testing::bind_name(u"ryn:\\\\localhost\\pel:transponder-1", network, &step));
        })) << step;
        com_ptr<IFrame> frame = network ? create_frame() : com_ptr<IFrame>();
        if (!frame || FAILED(frame->Open(network.get())) || FAILED(frame->Show(TRUE)))
            return {};
        const bool listed = wait_for(
            [&](const widget_tree& t) {
                const auto* view = t.find("frame/view/list-view");
                return view && view->row(item);
            },
            "the network's " + item);
        return listed ? frame : com_ptr<IFrame>();
    }

    // Delete in the menu of a unit that a network lists, the network's part of it: the question in its box,
    // then No, which keeps the unit in the server, and Yes, which removes it.
    void delete_with_no_then_yes(const delete_case& c) {
        for (const char* answer : {"7", "6"}) { // No, then Yes
            SCOPED_TRACE(answer);
            click_options right;
            right.button = mouse_button::right;
            right.item = c.item;
            // Asked again while the probe refuses it: the view may be laying its items out anew.
            ASSERT_TRUE(
                ryn_test::wait_until([&] { return probe().click("frame/view/list-view", right).ok; }));
            ASSERT_TRUE(wait_for(
                [](const widget_tree& t) {
                    const auto* menu = t.window("popup");
                    return menu && menu->entry("Delete") && menu->entry("Delete")->enabled;
                },
                "the unit's menu with Delete"));
            save(std::string(c.item) + "-menu-" + answer, "popup");
            ASSERT_TRUE(probe().choose("Delete"));
            ASSERT_TRUE(wait_for(
                [&](const widget_tree& t) {
                    const auto* box = t.window(c.caption);
                    return box && box->find("qt_msgbox_label") &&
                           box->find("qt_msgbox_label")->text() == c.question;
                },
                "the question"));
            save(std::string(c.item) + "-question-" + answer, c.caption);
            ASSERT_TRUE(probe().click(std::string(c.caption) + "/" + answer));
            ASSERT_TRUE(
                wait_for([&](const widget_tree& t) { return !t.window(c.caption); }, "the box closed"));
            if (std::string(answer) == "7") {
                EXPECT_TRUE(c.exists()) << "No keeps the unit";
            }
        }
        EXPECT_TRUE(ryn_test::wait_until([&] { return !c.exists(); })) << server().err();
        save(std::string(c.item) + "-deleted");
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

// "Unregistered Modems" follows the manager's networks in the frame's tree and in the manager's view, and
// holds the MOKA and RT3180 units whose network is none of the manager's (0, or an id the list lacks) and
// the legacy nodes that no network holds (one whose unit tells a network the list lacks); a unit and a
// legacy node of network 1 stay in Network 1.
TEST_F(manager_console, unregistered_modems_follows_the_networks_and_holds_the_units_of_no_network) {
    IManagerX* object = manager();
    ASSERT_TRUE(object);
    ASSERT_TRUE(create_truck());
    // Two QX410L nodes declared in network 1 with their subnet masks (IP nodes both); the unit of the
    // second tells network 5 at its registration, which leaves it in no network.
    ASSERT_TRUE(ryn_test::wait_until([&] {
        return krx::testing::run_program("pel_manager_client", {"ryn:\\\\localhost", "activate"}, {},
                                         environment())
                   .exit_code == 0;
    })) << server().err();
    ASSERT_TRUE(tell("unit 127.0.0.3 5"));
    ASSERT_TRUE(tell("model 127.0.0.3 qx410l"));
    ASSERT_TRUE(tell("name 127.0.0.3 Lone 3"));
    std::u16string hub = u"hub";
    ASSERT_EQ(object->DeclareXolm(0x34, 0x7F000002, 0xFFFFFF00, 1, hub.data()), S_OK);
    std::u16string lone = u"Lone 3";
    ASSERT_EQ(object->DeclareXolm(0x34, 0x7F000003, 0xFFFFFF00, 1, lone.data()), S_OK);
    // The addresses of the legacy nodes network 1 holds, as the server lists them.
    const auto network_1_nodes = [&] {
        std::vector<LONG> out;
        com_ptr<IUnknown> network;
        com_ptr<IContainer> contents;
        com_ptr<IEnumUnknown> items;
        if (FAILED(krx::testing::bind_name(u"ryn:\\\\localhost\\pel:transponder-1", network)) ||
            FAILED(network->QueryInterface(IID_IContainer, contents.put_void())) ||
            FAILED(contents->EnumContained(items.put())) || !items)
            return std::vector<LONG>{-1};
        IUnknown* item = nullptr;
        ULONG fetched = 0;
        while (items->Next(1, &item, &fetched) == S_OK && fetched == 1) {
            com_ptr<IUnknown> held = com_ptr<IUnknown>::attach(item);
            com_ptr<IXolmX> node;
            XOLMDATA data{};
            if (SUCCEEDED(held->QueryInterface(IID_IXolmX, node.put_void())) &&
                SUCCEEDED(node->ReadData(&data))) {
                out.push_back(data.Address);
                CoTaskMemFree(data.Name);
                CoTaskMemFree(data.Routes.Items);
                CoTaskMemFree(data.QosRules.Items);
            }
        }
        return out;
    };
    std::vector<LONG> held;
    ASSERT_TRUE(ryn_test::wait_until([&] {
        return (held = network_1_nodes()) == std::vector<LONG>{0x7F000002};
    })) << "network 1 holds "
        << ::testing::PrintToString(held) << "\n"
        << server().err();
    std::u16string rover = u"Rover 0";
    MOKA_DATA moka{rover.data(), 0, 0x7F000008, 0xFFFFFF00};
    com_ptr<IMoka> made;
    ASSERT_EQ(object->CreateMoka(&moka, made.put()), S_OK);
    std::u16string rack = u"Rack 9";
    RT3180_DATA rt3180{rack.data(), 0, 5, 0x7F000009, 0xFFFFFF00, 0, 90000};
    com_ptr<IRT3180Unit> unit;
    ASSERT_EQ(object->CreateRT3180(&rt3180, unit.put()), S_OK);

    com_ptr<IFrame> frame = open_manager_frame();
    ASSERT_TRUE(frame);
    ASSERT_TRUE(wait_for(
        [](const widget_tree& t) {
            return first_texts(t.find("frame/view/list-view")) ==
                   std::vector<std::string>{"Network 1", "Unregistered Modems"};
        },
        "the manager's view with its network and Unregistered Modems"));
    ASSERT_TRUE(tree_shows({"0:Tarnwick Manager", "1:Network 1", "1:Unregistered Modems"},
                           {"Tarnwick Manager"}, "the manager's branch"));
    save("manager");
    ASSERT_TRUE(
        tree_shows({"0:Tarnwick Manager", "1:Network 1", "2:hub", "2:Truck 12", "1:Unregistered Modems",
                    "2:Lone 3", "2:Rover 0", "2:Rack 9"},
                   {"Tarnwick Manager", "Tarnwick Manager/Network 1", "Tarnwick Manager/Unregistered Modems"},
                   "both branches open"));
    const auto* tree = probe().last_dump().find("frame/tree/tree-view");
    ASSERT_TRUE(tree);
    const auto* unplaced = tree->row("Unregistered Modems");
    ASSERT_TRUE(unplaced);
    EXPECT_TRUE(!unplaced->decorations.empty() && unplaced->decorations[0]) << "its icon";
    save("unregistered-modems-open");

    // Chosen, its view lists the two units.
    click_options once;
    once.item = "Tarnwick Manager/Unregistered Modems";
    ASSERT_TRUE(probe().click("frame/tree/tree-view", once));
    ASSERT_TRUE(wait_for(
        [](const widget_tree& t) {
            return first_texts(t.find("frame/view/list-view")) ==
                   std::vector<std::string>{"Lone 3", "Rover 0", "Rack 9"};
        },
        "Unregistered Modems' view"));
    save("unregistered-modems-view");
}

// "Create Modem Router" and "Create MOKA" while the frame's tree shows the branches they fill: the new
// RT3180 unit shows under its network, the MOKA unit without a network under "Unregistered Modems", each at
// once (the server tells the network of neither). The RT3180 unit made so (name, address, network 1,
// nothing else) is registered by the server once its simulated unit reports, and reports its alarm count.
TEST_F(manager_console, created_units_show_at_once_in_the_open_tree_and_the_rt3180_unit_is_registered) {
    ASSERT_TRUE(ryn_test::wait_until([&] {
        return krx::testing::run_program("pel_manager_client", {"ryn:\\\\localhost", "activate"}, {},
                                         environment())
                   .exit_code == 0;
    })) << server().err();
    ASSERT_TRUE(tell("unit 127.0.0.4 1"));
    ASSERT_TRUE(tell("model 127.0.0.4 rt3180"));
    ASSERT_TRUE(create_truck());
    IManagerX* object = manager();
    ASSERT_TRUE(object);
    std::u16string rover = u"Rover 0";
    MOKA_DATA moka{rover.data(), 0, 0x7F000007, 0xFFFFFF00};
    com_ptr<IMoka> made;
    ASSERT_EQ(object->CreateMoka(&moka, made.put()), S_OK);
    com_ptr<IFrame> frame = open_manager_frame();
    ASSERT_TRUE(frame);
    const std::vector<std::string> open{"Tarnwick Manager", "Tarnwick Manager/Network 1",
                                        "Tarnwick Manager/Unregistered Modems"};
    ASSERT_TRUE(
        tree_shows({"0:Tarnwick Manager", "1:Network 1", "2:Truck 12", "1:Unregistered Modems", "2:Rover 0"},
                   open, "both branches open"));

    home_menu("Create Modem Router");
    ASSERT_TRUE(probe().choose("Create Modem Router"));
    ASSERT_TRUE(wait_for(
        [](const widget_tree& t) {
            const auto* network = t.find("Declare Modem Router/1207");
            return network && network->visible();
        },
        "the Declare Modem Router dialog"));
    ASSERT_TRUE(probe().click("Declare Modem Router/1948"));
    ASSERT_TRUE(probe().type("Declare Modem Router/1405", "Gate 4"));
    ASSERT_TRUE(type_address("Declare Modem Router/1408", {"127", "0", "0", "4"}));
    ASSERT_TRUE(probe().key("Declare Modem Router/1207", "Down"));
    ASSERT_TRUE(wait_for(
        [](const widget_tree& t) {
            const auto* network = t.find("Declare Modem Router/1207");
            return network && network->text() == "1:M&C";
        },
        "the network chosen"));
    save("declare-rt3180", "Declare Modem Router");
    ASSERT_TRUE(probe().click("Declare Modem Router/1"));
    ASSERT_TRUE(wait_for([](const widget_tree& t) { return !t.window("Declare Modem Router"); },
                         "the dialog closed"));
    // Never collapsed and expanded again.
    ASSERT_TRUE(tree_shows(
        {"0:Tarnwick Manager", "1:Network 1", "2:Truck 12", "2:Gate 4", "1:Unregistered Modems", "2:Rover 0"},
        {}, "the new unit under its network"));
    save("rt3180-in-network");

    home_menu("Create MOKA");
    ASSERT_TRUE(probe().choose("Create MOKA"));
    ASSERT_TRUE(wait_for(
        [](const widget_tree& t) {
            const auto* name = t.find("Create MOKA/1405");
            return name && name->visible() && name->text() == "unnammed";
        },
        "the Create MOKA dialog"));
    ASSERT_TRUE(probe().key("Create MOKA/1405", "Ctrl+A"));
    ASSERT_TRUE(probe().type("Create MOKA/1405", "Rover 8"));
    ASSERT_TRUE(type_address("Create MOKA/1961", {"127", "0", "0", "8"}));
    ASSERT_TRUE(probe().click("Create MOKA/1"));
    ASSERT_TRUE(wait_for([](const widget_tree& t) { return !t.window("Create MOKA"); }, "the dialog closed"));
    ASSERT_TRUE(tree_shows({"0:Tarnwick Manager", "1:Network 1", "2:Truck 12", "2:Gate 4",
                            "1:Unregistered Modems", "2:Rover 0", "2:Rover 8"},
                           {}, "the MOKA unit without a network under Unregistered Modems"));
    // The 800-pixel frame's top bar with the third object of its history: the view's items run out of
    // room before Help, and are cut there rather than drawn under it.
    std::string apart;
    EXPECT_TRUE(wait_for(
        [&](const widget_tree& t) {
            const auto* frame_window = t.window("frame");
            const auto* bar = t.find("frame/top-bar");
            const auto items = first_texts(bar);
            apart = bar_items_apart(bar);
            return frame_window && frame_window->geometry().width == 800 &&
                   std::find(items.begin(), items.end(), "Unregistered Modems") != items.end() &&
                   apart.empty();
        },
        "the top bar's items apart"))
        << apart;
    save("moka-unregistered");

    // The RT3180 unit's reports: the server asks the unit (its registration) and has its status.
    ASSERT_TRUE(tell("every 127.0.0.4 1000 0,1,3,65,66,67,68,69,70"));
    // The requests the unit answered so far, as unitsim counts them (its log lines may come before the
    // "ok" that the command above waited for).
    const auto answered = [&] {
        if (!m_sim->write_line("count 127.0.0.4"))
            return std::string();
        return sim_line({"count 127.0.0.4 requests"});
    };
    std::string counted;
    EXPECT_TRUE(ryn_test::wait_until([&] {
        counted = answered();
        return !counted.empty() && counted.rfind("count 127.0.0.4 requests 0", 0) != 0;
    })) << "no request reached the unit: "
        << counted << "\n"
        << server().err();
    com_ptr<IUnknown> bound;
    std::string step;
    ASSERT_EQ(krx::testing::bind_name(u"ryn:\\\\localhost\\pel:rt3180-127.0.0.4", bound, &step), S_OK)
        << step;
    com_ptr<IRT3180Unit> gate;
    ASSERT_EQ(bound->QueryInterface(IID_IRT3180Unit, gate.put_void()), S_OK);
    EXPECT_TRUE(ryn_test::wait_until([&] {
        RT3180_STATUS status{};
        return SUCCEEDED(gate->ReadStatus(&status)) && status.Alarms >= 0;
    })) << "the unit stays disconnected";
    // And so the console: its row in the tree no longer shows the unit disconnected, in the network's view.
    click_options network;
    network.item = "Tarnwick Manager/Network 1";
    ASSERT_TRUE(ryn_test::wait_until([&] { return probe().click("frame/tree/tree-view", network).ok; }));
    std::string shown;
    EXPECT_TRUE(wait_for(
        [&](const widget_tree& t) {
            const auto* tree = t.find("frame/tree/tree-view");
            const auto* row = tree ? tree->row("Gate 4") : nullptr;
            const auto* view = t.find("frame/view/list-view");
            shown = row && !row->icons.empty() ? row->icons[0] : "";
            return view && view->row("Gate 4") && shown.rfind("no alarm", 0) == 0;
        },
        "the unit connected in the tree, in its network's view"))
        << shown;
    save("rt3180-polled");
    ASSERT_TRUE(tell("every 127.0.0.4 off"));
}

// The manager's Properties in the console: the sheet's three pages over PEL's settings. A TOS value past a
// byte keeps the sheet, its pop-up under the field; OK with TOS 46, the failure threshold 5 and network 9
// added writes them into PEL's key, and the sheet opened again shows them.
TEST_F(manager_console, the_properties_pages_round_trip_through_pels_key) {
    com_ptr<IFrame> frame = open_manager_frame();
    ASSERT_TRUE(frame);
    const auto open_sheet = [&] {
        home_menu("Properties");
        ASSERT_TRUE(probe().choose("Properties"));
        ASSERT_TRUE(wait_for(
            [](const widget_tree& t) {
                const auto* tabs = t.find("sheet/tabs");
                return tabs && tabs->text() == "General" && t.find("sheet/1912") &&
                       t.find("sheet/1912")->visible();
            },
            "the sheet's General page"));
    };
    const auto next_page = [&](const std::string& page, const std::string& field) {
        ASSERT_TRUE(probe().key("sheet/tabs", "Ctrl+Tab"));
        ASSERT_TRUE(wait_for(
            [&](const widget_tree& t) {
                const auto* tabs = t.find("sheet/tabs");
                return tabs && tabs->text() == page && t.find("sheet/" + field) &&
                       t.find("sheet/" + field)->visible();
            },
            "the page " + page));
    };
    const auto retype = [&](const std::string& field, const std::string& text) {
        ASSERT_TRUE(probe().key("sheet/" + field, "Ctrl+A"));
        ASSERT_TRUE(probe().type("sheet/" + field, text));
    };

    ASSERT_NO_FATAL_FAILURE(open_sheet());
    EXPECT_EQ(probe().last_dump().find("sheet/1912")->text(), "0");
    save("general", "sheet");
    ASSERT_NO_FATAL_FAILURE(retype("1912", "256"));
    ASSERT_TRUE(probe().click("sheet/ok"));
    ASSERT_TRUE(wait_for(
        [](const widget_tree& t) {
            const auto* popup = t.window("help_popup");
            return popup && popup->text() == "integer overflow" && t.window("sheet") &&
                   t.find("sheet/1912")->focused();
        },
        "the refused TOS's pop-up, the sheet kept"));
    save("refused", "sheet");
    save("refused-popup", "help_popup");
    ASSERT_NO_FATAL_FAILURE(retype("1912", "46"));

    ASSERT_NO_FATAL_FAILURE(next_page("Timeouts", "1777"));
    EXPECT_EQ(probe().last_dump().find("sheet/1777")->text(), "3");
    ASSERT_NO_FATAL_FAILURE(retype("1777", "5"));
    save("timeouts", "sheet");

    ASSERT_NO_FATAL_FAILURE(next_page("Registration", "1907"));
    EXPECT_EQ(first_texts(probe().last_dump().find("sheet/1907")), std::vector<std::string>{"1:M&C"});
    ASSERT_TRUE(probe().click("sheet/1931"));
    ASSERT_TRUE(wait_for(
        [](const widget_tree& t) { return t.find("Add Network ID/1933") && t.find("Add Network ID/1"); },
        "Add Network ID"));
    ASSERT_TRUE(probe().key("Add Network ID/1933", "Ctrl+A"));
    ASSERT_TRUE(probe().type("Add Network ID/1933", "9"));
    // On the radio's text, which is narrower than its control.
    click_options on_text;
    on_text.at = point{20, 8};
    ASSERT_TRUE(probe().click("Add Network ID/1938", on_text)); // Monitor & Control
    ASSERT_TRUE(wait_for(
        [](const widget_tree& t) {
            const auto* mode = t.find("Add Network ID/1938");
            return mode && mode->field("checked") == "1";
        },
        "Monitor & Control chosen"));
    save("add-network", "Add Network ID");
    ASSERT_TRUE(probe().click("Add Network ID/1"));
    ASSERT_TRUE(wait_for(
        [](const widget_tree& t) {
            return !t.window("Add Network ID") &&
                   first_texts(t.find("sheet/1907")) == std::vector<std::string>{"1:M&C", "9:M&C"};
        },
        "network 9 in the list"));
    save("registration", "sheet");
    ASSERT_TRUE(probe().click("sheet/ok"));
    ASSERT_TRUE(wait_for([](const widget_tree& t) { return !t.window("sheet"); }, "the sheet closed by OK"));

    const std::string key = "HKLM\\Software\\Tarnwick\\KRX\\3.0\\PEL";
    const auto stored = [&](const char* name) {
        return krx::testing::run_program("krxreg", {"query", key, name}, {}, environment()).out;
    };
    EXPECT_NE(stored("McmTosValue").find("0x0000002e"), std::string::npos) << stored("McmTosValue");
    EXPECT_NE(stored("ModemFailureThreshold").find("0x00000005"), std::string::npos)
        << stored("ModemFailureThreshold");
    EXPECT_NE(stored("NetworkConfigs").find('9'), std::string::npos) << stored("NetworkConfigs");

    ASSERT_NO_FATAL_FAILURE(open_sheet());
    EXPECT_EQ(probe().last_dump().find("sheet/1912")->text(), "46");
    ASSERT_NO_FATAL_FAILURE(next_page("Timeouts", "1777"));
    EXPECT_EQ(probe().last_dump().find("sheet/1777")->text(), "5");
    ASSERT_NO_FATAL_FAILURE(next_page("Registration", "1907"));
    EXPECT_EQ(first_texts(probe().last_dump().find("sheet/1907")),
              (std::vector<std::string>{"1:M&C", "9:M&C"}));
    save("reopened", "sheet");
    ASSERT_TRUE(probe().click("sheet/cancel"));
    ASSERT_TRUE(wait_for([](const widget_tree& t) { return !t.window("sheet"); }, "the sheet closed"));
}

// A MOKA unit in a frame: its Latitude and Longitude columns follow the positions unitsim's unit reports,
// one after the other, while the frame shows it.
TEST_F(manager_console, a_moka_units_columns_follow_its_reported_positions_live) {
    ASSERT_EQ(
        krx::testing::run_program("pel_manager_client", {"ryn:\\\\localhost", "activate"}, {}, environment())
            .exit_code,
        0)
        << server().err();
    com_ptr<IMoka> moka = create_truck();
    ASSERT_TRUE(moka);
    com_ptr<IFrame> frame = open_frame_on(moka.get());
    ASSERT_TRUE(frame);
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

// A MOKA unit's Properties from its frame: the General page shows the unit's name and address; a new name
// taken by OK reaches the server, the rest written back as read, and the frame's tree follows the name.
TEST_F(manager_console, the_moka_units_general_page_renames_it) {
    com_ptr<IMoka> moka = create_truck();
    ASSERT_TRUE(moka);
    com_ptr<IFrame> frame = open_frame_on(moka.get());
    ASSERT_TRUE(frame);
    ASSERT_TRUE(wait_for(
        [](const widget_tree& t) {
            return first_texts(t.find("frame/tree/tree-view")) == std::vector<std::string>{"Truck 12"};
        },
        "the unit in the tree"));

    home_menu("Properties", "Truck 12");
    ASSERT_TRUE(probe().choose("Properties"));
    ASSERT_TRUE(wait_for(
        [](const widget_tree& t) {
            const auto* tabs = t.find("sheet/tabs");
            const auto* edit = t.find("sheet/1405");
            const auto* address = t.find("sheet/1961/octet3");
            return tabs && tabs->text() == "General" && edit && edit->visible() &&
                   edit->text() == "Truck 12" && address && address->text() == "6" && t.find("sheet/1851") &&
                   t.find("sheet/1851")->field("pixmap") == "32x32";
        },
        "the General page with the unit's name and address"));
    save("general", "sheet");
    ASSERT_TRUE(probe().key("sheet/1405", "Ctrl+A"));
    ASSERT_TRUE(probe().type("sheet/1405", "Truck 14"));
    ASSERT_TRUE(probe().click("sheet/ok"));
    ASSERT_TRUE(wait_for([](const widget_tree& t) { return !t.window("sheet"); }, "the sheet closed by OK"));

    EXPECT_TRUE(client_shows({"moka", "127.0.0.6"}, "Name=Truck 14")) << server().err();
    MOKA_DATA read{};
    ASSERT_EQ(moka->ReadData(&read), S_OK);
    EXPECT_EQ(read.NetworkId, 1u);
    EXPECT_EQ(read.IpAddress, 0x7F000006u);
    EXPECT_EQ(read.SubnetMask, 0xFFFFFF00u);
    CoTaskMemFree(read.Name);
    EXPECT_TRUE(wait_for(
        [](const widget_tree& t) {
            return first_texts(t.find("frame/tree/tree-view")) == std::vector<std::string>{"Truck 14"};
        },
        "the tree following the new name"));
    save("renamed");
}

// A network in a frame lists a legacy node; Delete from the node's menu asks first under the node's name.
TEST_F(manager_console, delete_in_a_network_asks_then_removes_a_legacy_node) {
    IManagerX* object = manager();
    ASSERT_TRUE(object);
    std::u16string hub = u"hub";
    ASSERT_EQ(object->DeclareXolm(0x34, 0x7F000002, 0, 1, hub.data()), S_OK);
    com_ptr<IFrame> frame = open_network_frame("hub");
    ASSERT_TRUE(frame);
    save("network");
    delete_with_no_then_yes({"hub", "hub", "Are you sure you want to delete this unit?", [&] {
                                 return !client_shows({"node", "qx410l", "127.0.0.2"}).empty();
                             }});
}

// The network lists its node, then the MOKA unit and then the RT3180 unit of its network; Delete from a
// unit's menu asks under the unit's kind and removes it through IMoka or IRT3180Unit, and its row goes.
TEST_F(manager_console, delete_in_a_network_asks_then_removes_a_moka_and_an_rt3180_unit) {
    IManagerX* object = manager();
    ASSERT_TRUE(object);
    std::u16string rack = u"Rack 3";
    RT3180_DATA unit{rack.data(), 0, 1, 0x7F000007, 0xFFFFFF00, 0, 90000};
    com_ptr<IRT3180Unit> rt3180;
    ASSERT_EQ(object->CreateRT3180(&unit, rt3180.put()), S_OK);
    rt3180.reset();
    std::u16string hub = u"hub";
    ASSERT_EQ(object->DeclareXolm(0x34, 0x7F000002, 0, 1, hub.data()), S_OK);
    ASSERT_TRUE(create_truck());
    com_ptr<IFrame> frame = open_network_frame("Rack 3");
    ASSERT_TRUE(frame);
    // The network's view follows the server: a deleted unit's row goes. (Its rows are read a few at a
    // time, so the first may still be unread when the last shows.)
    const auto view_lists = [&](const std::vector<std::string>& rows, const std::string& what) {
        std::vector<std::string> shown;
        const bool listed = wait_for(
            [&](const widget_tree& t) {
                return (shown = first_texts(t.find("frame/view/list-view"))) == rows;
            },
            what);
        EXPECT_TRUE(listed) << ::testing::PrintToString(shown);
        return listed;
    };
    EXPECT_TRUE(view_lists({"hub", "Truck 12", "Rack 3"}, "the network's three units"));
    save("network");

    // What the network holds, from this process.
    com_ptr<IUnknown> bound;
    std::string step;
    ASSERT_EQ(krx::testing::bind_name(u"ryn:\\\\localhost\\pel:transponder-1", bound, &step), S_OK) << step;
    com_ptr<IContainer> network;
    ASSERT_EQ(bound->QueryInterface(IID_IContainer, network.put_void()), S_OK);
    const auto held = [&] {
        LONG count = -1;
        return SUCCEEDED(network->ContainedCount(&count)) ? count : -1;
    };
    ASSERT_EQ(held(), 3);
    const std::string cannot_be_undone =
        " unit from the system permanently. This operation cannot be undone.\nAre you sure?";
    delete_with_no_then_yes(
        {"Truck 12", "Delete MOKA Unit", "You are attempting to delete a MOKA" + cannot_be_undone, [&] {
             return !client_shows({"moka", "127.0.0.6"}).empty();
         }});
    EXPECT_EQ(held(), 2);
    EXPECT_TRUE(view_lists({"hub", "Rack 3"}, "the network's view without the MOKA unit"));
    delete_with_no_then_yes({"Rack 3", "Delete RT3180 Unit",
                             "You are attempting to delete a RT3180" + cannot_be_undone,
                             [&] { return held() == 2; }});
    EXPECT_EQ(held(), 1);
    EXPECT_TRUE(view_lists({"hub"}, "the network's view without the RT3180 unit"));
    save("units-deleted");
    EXPECT_NE(client_shows({"node", "qx410l", "127.0.0.2"}), "") << "the node stays";
}

// panekit's insert-object wizard for the event filters' category in a console process of its own
// (qx520l_ui_qt_client, which loads the plug-ins as a console does) over the real server's categories
// manager. PEL files both of its filters there; the wizard offers only classes with a class UI, so it
// lists the fault-status filter by pelc's name and leaves out the address filter, which has none. Chosen,
// the filter shows pelc's long name and description, and Finish gives the server's class.
TEST_F(manager_console, the_insert_wizard_offers_the_fault_status_filter_and_hides_the_address_filter) {
    const CATID event_filters = krx::guid("36B3BDD3-9C55-11D3-B110-00105A202838");
    com_ptr<IUnknown> service;
    std::string step;
    ASSERT_EQ(krx::testing::bind_name(u"ryn:\\\\localhost", service, &step), S_OK) << step;
    com_ptr<IServiceProvider> services;
    ASSERT_EQ(service->QueryInterface(IID_IServiceProvider, services.put_void()), S_OK);
    com_ptr<ICatInformation> categories;
    ASSERT_EQ(
        services->QueryService(CLSID_StdComponentCategoriesMgr, IID_ICatInformation, categories.put_void()),
        S_OK);
    com_ptr<IEnumGUID> filed;
    ASSERT_EQ(categories->EnumClassesOfCategories(1, &event_filters, 0, nullptr, filed.put()), S_OK);
    std::vector<std::string> classes;
    CLSID clsid{};
    ULONG fetched = 0;
    while (filed->Next(1, &clsid, &fetched) == S_OK && fetched == 1) {
        WCHAR text[40] = {};
        StringFromGUID2(clsid, text, 40);
        classes.push_back(krx::platform::to_utf8(text));
    }
    std::sort(classes.begin(), classes.end());
    EXPECT_EQ(classes, (std::vector<std::string>{"{62F88F26-F326-442C-A3B9-1D6F8A90ECB9}",
                                                 "{C0684DC8-2813-47F1-9502-E1797150B149}"}));

    krx::testing::peer_process client("qx520l_ui_qt_client", {"wizard", "ryn:\\\\localhost"});
    ASSERT_EQ(client.read_line(), "wizard");
    const char* filter = "Tarnwick Modem Status Filter";
    ASSERT_TRUE(wait_for(
        [&](const widget_tree& t) {
            const auto* list = t.find("sheet/1000");
            return list && list->visible() && list->row(filter);
        },
        "the wizard listing the fault-status filter"));
    EXPECT_EQ(first_texts(probe().last_dump().find("sheet/1000")), std::vector<std::string>{filter});
    save("listed", "sheet");

    click_options on;
    on.item = filter;
    ASSERT_TRUE(probe().click("sheet/1000", on));
    ASSERT_TRUE(wait_for(
        [](const widget_tree& t) {
            const auto* name = t.find("sheet/1013");
            const auto* description = t.find("sheet/1003");
            return name && name->text() == "Tarnwick NK2100, QX410, & QX404 Modem Status Event Filter" &&
                   description &&
                   description->text() == "Filters fault status events generated by the Tarnwick NK2100, "
                                          "QX410, & QX404 satellite modem routers.";
        },
        "the chosen filter's long name and description"));
    save("chosen", "sheet");
    ASSERT_TRUE(probe().click("sheet/finish"));
    EXPECT_EQ(client.read_line(), "chosen {62F88F26-F326-442C-A3B9-1D6F8A90ECB9}");
    EXPECT_EQ(client.finish(), 0);
}

// The managed subnets beside the equipment manager: the subnet service's console plug-in names them.
class subnet_console : public manager_console {
protected:
    std::vector<std::string> services() const override { return {"Tallog", "PEL", "Subnet", "UiTestTree"}; }
};

// A managed subnet's menu in the console holds pelc's "Soft Reset", which finds the equipment manager
// through the subnet's service provider and resets the subnet's units: PEL logs the reset with the
// subnet's address and mask.
TEST_F(subnet_console, a_subnets_soft_reset_reaches_the_equipment_manager) {
    com_ptr<IUnknown> service;
    std::string step;
    ASSERT_EQ(krx::testing::bind_name(u"ryn:\\\\localhost", service, &step), S_OK) << step;
    com_ptr<IServiceProvider> services;
    ASSERT_EQ(service->QueryInterface(IID_IServiceProvider, services.put_void()), S_OK);
    // The service answers once its module started.
    com_ptr<ISubnetManager> subnets;
    ASSERT_TRUE(ryn_test::wait_until([&] {
        return SUCCEEDED(services->QueryService(CLSID_SubnetManager, IID_ISubnetManager, subnets.put_void()));
    })) << server().err();
    SUBNETINIT init{};
    init.Address = {0x7F000000, 0xFFFFFF00};
    com_ptr<IManagedSubnet> subnet;
    ASSERT_EQ(subnets->CreateSubnet(&init, subnet.put()), S_OK) << krx::testing::error_description();
    com_ptr<IFrame> frame = create_frame();
    ASSERT_TRUE(frame);
    ASSERT_EQ(frame->Open(subnet.get()), S_OK);
    ASSERT_EQ(frame->Show(TRUE), S_OK);
    ASSERT_TRUE(wait_for(
        [](const widget_tree& t) {
            const auto* top = t.find("frame/top-bar");
            return top && top->row("127.0.0.0/24");
        },
        "the subnet's frame"));
    save("subnet");

    click_options right;
    right.button = mouse_button::right;
    right.item = "127.0.0.0/24";
    ASSERT_TRUE(open_menu_with("frame/top-bar", right, "Soft Reset"));
    save("menu", "popup");
    ASSERT_TRUE(probe().choose("Soft Reset"));
    // The local reset's record (kind 1): type 1, the address and mask (little-endian), then the call's S_OK.
    const auto logged = [&] {
        std::istringstream lines(client_shows({"activities"}));
        for (std::string line; std::getline(lines, line);)
            if (line.starts_with("1 Tarnwick Manager ") && line.ends_with(" 010000007f00ffffff00000000"))
                return true;
        return false;
    };
    EXPECT_TRUE(ryn_test::wait_until(logged)) << client_shows({"activities"});
}

} // namespace
