// Sparehold.ui in the real console: the real server with the redundancy and equipment modules in a network
// namespace of the test's own, a power strip of four ports played by snmpd with the strip agent, two RT3180
// units played by unitsim. The tree is made over the proxy: the strip "rack" in the container "Hub", the
// group "modems" holding its first two outlets, unit A bound to the first. Frames opened through IFrame
// show the strip's outlet list and the group's; "Switch Off" from a row's menu reaches the strip as a SET
// and the row follows the outlet's power event; a restore of an outlet without a device fails under
// "Restore Configuration Failed" with the service's text; unit B dragged from the equipment tree of
// another frame onto the second outlet binds it and the row follows the device event. Every step checked
// in the probe's dump and saved as a PNG (build/screenshots/sparehold_ui_console_test/<test>/). Skipped
// where no namespace can be made or snmpd is missing.
#include <tarnview/testing/console_harness.h>

#include "unitsim_process.h"

#include <Sparehold/sparehold.h>
#include <krx/com/ptr.h>
#include <krx/testing/com_client.h>
#include <system/object_service.h>
#include <win/combaseapi.h>
#include <win/moniker.h>
#include <win/servprov.h>
#include <win/text.h>

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <filesystem>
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

const std::string pel_key = "HKLM\\Software\\Tarnwick\\KRX\\3.0\\PEL";
// The control object of the strip's first port (tower 1, feed 1); 2 switches it off.
// Unit B's moniker, by the MAC address its unit gives (0011223344a3).
const std::string unit_b_moniker = "pel:mac-A34433-221100";
// The outlet list of the first frame shown.
const std::string group_list = "frame/view/outlets";
const std::string first_port_off = "set .1.3.6.1.4.1.1718.3.2.3.1.11.1.1.1 2\n";

// A shown row's cells by its first text (the port), empty when the list shows no such row.
std::vector<std::string> cells(const widget_node* list, const std::string& port) {
    const auto* row = list ? list->row(port) : nullptr;
    return row ? row->texts : std::vector<std::string>{};
}
// One of those cells, empty when there is none.
std::string cell(const widget_node* list, const std::string& port, std::size_t column) {
    const std::vector<std::string> row = cells(list, port);
    return column < row.size() ? row[column] : std::string();
}

std::string moniker_name(IRedundancyOutlet* outlet) {
    REDUNDANCY_OUTLET_INFO info{};
    if (FAILED(outlet->GetInfo(&info)))
        return "(failed)";
    std::string name = "(none)";
    if (IMoniker* device = info.Settings.Device) {
        com_ptr<IBindCtx> context;
        LPWSTR text = nullptr;
        if (SUCCEEDED(CreateBindCtx(0, context.put())) &&
            SUCCEEDED(device->GetDisplayName(context.get(), nullptr, &text)) && text)
            name = krx::platform::to_utf8(text);
        CoTaskMemFree(text);
        device->Release();
    }
    if (info.Settings.Group)
        info.Settings.Group->Release();
    return name;
}

class outlets_console : public console_harness {
protected:
    outlets_console() { own_network = true; }
    std::vector<std::string> services() const override {
        return {"Tallog", "PEL", "Sparehold", "UiTestTree"};
    }

    void SetUp() override {
        if (::access("/usr/sbin/snmpd", X_OK) != 0)
            GTEST_SKIP() << "snmpd is not installed";
        console_harness::SetUp();
        if (HasFatalFailure())
            return;
        // The equipment server's units, stored before it starts.
        ASSERT_NO_FATAL_FAILURE(restart_server([&] {
            for (const auto& [name, type, data] :
                 {std::tuple{"BasePort", "REG_DWORD", "49152"}, {"LocalAddress", "REG_SZ", "127.0.0.1"}})
                ASSERT_EQ(krxreg({"set", pel_key, name, type, data}), 0) << name;
            for (const auto& [address, name] : {std::pair{"127.0.0.2", "unit A"}, {"127.0.0.3", "unit B"}}) {
                const std::string unit = pel_key + "\\rt3180\\" + address;
                for (const auto& [key, value, data] : {std::tuple{unit, "Name", std::string(name)},
                                                       {unit, "HeartBeatEnabled", "true"},
                                                       {unit + "\\modulator", "Name", "Mod"},
                                                       {unit + "\\demodulator", "Name", "Demod"}})
                    ASSERT_EQ(krxreg({"set", key, value, "REG_SZ", data}), 0) << key;
            }
        }));
        // The strip: snmpd on port 161 of 127.0.0.9, four ports on.
        std::filesystem::create_directories(root() + "/strip");
        std::ofstream(root() + "/strip/state.json") << R"({"sentry": {"states": [1, 1, 1, 1]}, "apc": null})";
        std::ofstream(root() + "/strip/snmpd.conf")
            << "agentaddress udp:127.0.0.9:161\nrocommunity public\nrwcommunity private\n"
            << "pass_persist .1.3.6.1.4.1.1718 " << KRX_SPAREHOLD_STRIP_AGENT << " " << root() << "/strip\n";
        m_agent = std::make_unique<ryn_test::child_process>(
            "/usr/sbin/snmpd",
            std::vector<std::string>{"-f", "-C", "-c", root() + "/strip/snmpd.conf", "-Ln", "-I",
                                     "-smux,mteTrigger,mteTriggerConf"},
            environment({{"SNMP_PERSISTENT_DIR", root() + "/strip/persist"}, {"MIBS", ""}}),
            root() + "/snmpd");
        m_units.emplace(std::vector<std::string>{"--rt3180", "127.0.0.2", "--rt3180", "127.0.0.3",
                                                 "--base-port", "49152"});
        ASSERT_TRUE(ryn_test::wait_until([&] { return m_units->printed("ready"); })) << "unitsim ready";
        // The server takes the names the units give.
        for (const char* line :
             {"mac 127.0.0.2 0011223344a2", "mac 127.0.0.3 0011223344a3", "name 127.0.0.2 unit A",
              "name 127.0.0.3 unit B", "every 127.0.0.2 1000 4", "every 127.0.0.3 1000 4"})
            ASSERT_TRUE(m_units->command(line));
    }
    void TearDown() override {
        console_harness::TearDown();
        m_units.reset();
        m_agent.reset();
    }

    int krxreg(const std::vector<std::string>& args) const {
        return krx::testing::run_program("krxreg", args, {}, environment()).exit_code;
    }
    std::string sets() const { return ryn_test::read_file(root() + "/strip/sets"); }

    IServiceProvider* services_of_server() {
        if (!m_services) {
            com_ptr<IObjectService> service;
            std::string step;
            EXPECT_EQ(krx::testing::bind_name(u"ryn:\\\\localhost", service, &step), S_OK) << step;
            if (service) {
                EXPECT_EQ(service->QueryInterface(IID_IServiceProvider, m_services.put_void()), S_OK);
            }
        }
        return m_services.get();
    }
    com_ptr<IUnknown> unit(const char16_t* address) {
        com_ptr<IUnknown> found;
        std::string step;
        EXPECT_EQ(krx::testing::bind_name(std::u16string(u"ryn:\\\\localhost\\pel:rt3180-") + address, found,
                                          &step),
                  S_OK)
            << step;
        return found;
    }

    // The tree over the proxy: the container "Hub" with the strip "rack" (its four outlets read from
    // snmpd) and the group "modems" holding outlets 0 (Primary, unit A) and 1 (Backup, no device).
    void make_tree() {
        IServiceProvider* services = services_of_server();
        ASSERT_TRUE(services);
        // A fresh server is standby; the active one talks to its units, which report Ok once heard.
        com_ptr<IObjectService> server;
        ASSERT_EQ(services->QueryInterface(IID_IObjectService, server.put_void()), S_OK);
        server->Activate(FALSE);
        for (const char16_t* address : {u"127.0.0.2", u"127.0.0.3"}) {
            com_ptr<IRedundantDevice> device;
            com_ptr<IUnknown> found = unit(address);
            ASSERT_TRUE(found);
            ASSERT_EQ(found->QueryInterface(IID_IRedundantDevice, device.put_void()), S_OK);
            ULONG status = 0;
            ASSERT_TRUE(
                ryn_test::wait_until([&] { return SUCCEEDED(device->GetStatus(&status)) && status == 2; },
                                     std::chrono::seconds(60)))
                << "unit " << krx::platform::to_utf8(address) << " status " << status;
        }
        com_ptr<IRedundancyManager>& manager = m_manager;
        ASSERT_EQ(services->QueryService(CLSID_CManager, IID_IRedundancyManager, manager.put_void()), S_OK);
        REDUNDANCY_CONTAINER_SETTINGS hub{const_cast<LPWSTR>(u"Hub")};
        ASSERT_EQ(manager->CreateContainer(&hub, m_container.put()), S_OK)
            << krx::testing::error_description();
        REDUNDANCY_STRIP_DATA data{POWER_STRIP_TYPE_SENTRY3, const_cast<LPWSTR>(u"rack"),
                                   const_cast<LPWSTR>(u"public"), const_cast<LPWSTR>(u"private"), 0x7F000009};
        ASSERT_EQ(m_container->CreateStrip(&data, m_strip.put()), S_OK) << krx::testing::error_description();
        com_ptr<IRedundancyOutletContainer> holder;
        ASSERT_EQ(m_strip->QueryInterface(IID_IRedundancyOutletContainer, holder.put_void()), S_OK);
        ASSERT_TRUE(ryn_test::wait_until([&] {
            m_outlets.clear();
            REDUNDANCY_OUTLET_LIST list{};
            if (FAILED(holder->GetOutlets(&list)))
                return false;
            for (ULONG i = 0; i < list.Count; ++i) {
                m_outlets.push_back(com_ptr<IRedundancyOutlet>::attach(list.Items[i].Outlet));
                if (list.Items[i].Info.Settings.Group)
                    list.Items[i].Info.Settings.Group->Release();
                if (list.Items[i].Info.Settings.Device)
                    list.Items[i].Info.Settings.Device->Release();
            }
            CoTaskMemFree(list.Items);
            return m_outlets.size() == 4;
        })) << "the strip's four outlets; snmpd: "
            << m_agent->err();
        REDUNDANCY_GROUP_SETTINGS modems{const_cast<LPWSTR>(u"modems")};
        ASSERT_EQ(m_container->CreateGroup(&modems, m_group.put()), S_OK);
        com_ptr<IUnknown> a = unit(u"127.0.0.2");
        ASSERT_TRUE(a);
        com_ptr<IRedundantDevice> device;
        ASSERT_EQ(a->QueryInterface(IID_IRedundantDevice, device.put_void()), S_OK);
        ASSERT_EQ(m_outlets[0]->SetDevice(device.get()), S_OK) << krx::testing::error_description();
        for (int i = 0; i < 2; ++i) {
            ASSERT_EQ(m_group->InsertOutlet(m_outlets[i].get()), S_OK);
            ASSERT_EQ(m_outlets[i]->SetRole(i == 0 ? REDUNDANCY_OUTLET_ROLE_PRIMARY
                                                   : REDUNDANCY_OUTLET_ROLE_BACKUP),
                      S_OK);
        }
    }

    // A frame on the group, its list showing both outlets: unit A on the first, none on the second.
    com_ptr<IFrame> open_group() {
        com_ptr<IFrame> frame = open_frame(m_group.get());
        EXPECT_TRUE(frame);
        if (frame && !wait_for(
                         [&](const widget_tree& t) {
                             const widget_node* list = t.find(group_list);
                             return list && list->visible() && list->rows.size() == 2 &&
                                    cell(list, "1", 4) == "unit A" && cell(list, "2", 4) == "(none)";
                         },
                         "the group's two outlets"))
            return {};
        return frame;
    }

    // The row's menu opened (until it holds the entry wanted) and the entry chosen.
    bool choose_on_row(const std::string& list, const std::string& port, const std::string& entry) {
        click_options right;
        right.button = mouse_button::right;
        right.item = port;
        if (!open_menu_with(list, right, entry))
            return false;
        return probe().choose(entry).ok;
    }

    com_ptr<IServiceProvider> m_services;
    com_ptr<IRedundancyManager> m_manager;
    com_ptr<IRedundancyContainer> m_container;
    com_ptr<IRedundancyStrip> m_strip;
    com_ptr<IRedundancyGroup> m_group;
    std::vector<com_ptr<IRedundancyOutlet>> m_outlets;
    std::unique_ptr<ryn_test::child_process> m_agent;
    std::optional<xolm_test::unitsim_process> m_units;
};

TEST_F(outlets_console, a_strip_and_a_group_list_their_outlets_switch_off_and_restore_from_the_menu) {
    ASSERT_NO_FATAL_FAILURE(make_tree());

    // The group's list: its two outlets.
    com_ptr<IFrame> group = open_group();
    ASSERT_TRUE(group);
    save("group");

    // The strip's list in a second frame: its four ports, unit A on the first (named by pelc's unit UI).
    com_ptr<IFrame> strip = open_frame(m_strip.get());
    ASSERT_TRUE(strip);
    const std::string strip_list = "frame[1]/view/outlets";
    ASSERT_TRUE(wait_for(
        [&](const widget_tree& t) {
            const widget_node* list = t.find(strip_list);
            return list && list->rows.size() == 4 && cell(list, "1", 4) == "unit A" &&
                   cell(list, "4", 2) == "On";
        },
        "the strip's four outlets"));
    const widget_node* shown = probe().last_dump().find(strip_list);
    EXPECT_EQ(cell(shown, "1", 1), "Primary");
    EXPECT_EQ(cells(shown, "2"), (std::vector<std::string>{"2", "Backup", "On", "Idle", "(none)", "N/A"}));
    EXPECT_EQ(cells(shown, "3"), (std::vector<std::string>{"3", "None", "On", "Idle", "(none)", "N/A"}));
    // The strip's columns in the status panes, the write community masked.
    ASSERT_TRUE(wait_for(
        [](const widget_tree& t) {
            const widget_node* bar = t.find("frame[1]/bottom-bar");
            return bar && bar->row("Ports: 4") && bar->row("Read Community: public") &&
                   bar->row("Write Community: ********");
        },
        "the strip's columns"));
    save("strip", "frame[1]");
    close_frame(strip);

    // The group's first outlet switched off from its menu.
    click_options right;
    right.button = mouse_button::right;
    right.item = "1";
    ASSERT_TRUE(open_menu_with(group_list, right, "Switch Off"));
    std::vector<std::string> entries;
    for (const auto& entry : popup(probe().last_dump())->entries)
        entries.push_back(entry.separator ? "-" : entry.text + (entry.checked.value_or(false) ? "*" : ""));
    EXPECT_EQ(entries,
              (std::vector<std::string>{"Config Backup", "Config Restore", "-", "None", "Primary*", "Backup",
                                        "-", "Clear Device", "-", "Switch On", "Switch Off", "-", "Remove"}));
    save("menu", "popup");
    ASSERT_TRUE(probe().choose("Switch Off"));
    EXPECT_TRUE(ryn_test::wait_until([&] { return sets() == first_port_off; })) << sets();
    ASSERT_TRUE(wait_for([&](const widget_tree& t) { return cell(t.find(group_list), "1", 2) == "Off"; },
                         "the first outlet off"));
    EXPECT_EQ(cell(probe().last_dump().find(group_list), "2", 2), "On");
    save("switched-off");

    // A restore of the outlet without a device: the service's refusal under the command's caption.
    ASSERT_TRUE(choose_on_row(group_list, "2", "Config Restore"));
    ASSERT_TRUE(wait_for(
        [](const widget_tree& t) {
            const auto* text = t.find("Restore Configuration Failed/qt_msgbox_label");
            return text && text->text().find("No device associated with outlet!") != std::string::npos;
        },
        "Restore Configuration Failed with the service's text"));
    save("restore-failed", "Restore Configuration Failed");
    ASSERT_TRUE(probe().key("Restore Configuration Failed", "Return"));
    ASSERT_TRUE(wait_for([](const widget_tree& t) { return !t.window("Restore Configuration Failed"); },
                         "the box closed"));
}

TEST_F(outlets_console, a_unit_dragged_from_the_equipment_tree_onto_an_outlet_binds_it) {
    ASSERT_NO_FATAL_FAILURE(make_tree());
    com_ptr<IFrame> group = open_group();
    ASSERT_TRUE(group);
    // Unit B in the equipment tree of a second frame.
    com_ptr<IUnknown> b = unit(u"127.0.0.3");
    ASSERT_TRUE(b);
    com_ptr<IFrame> equipment = open_frame(b.get());
    ASSERT_TRUE(equipment);
    const std::string equipment_tree = "frame[1]/tree/tree-view";
    ASSERT_TRUE(wait_for(
        [&](const widget_tree& t) {
            const auto* tree = t.find(equipment_tree);
            return tree && tree->row("unit B");
        },
        "unit B in the equipment tree"));
    save("equipment", "frame[1]");

    krx::qt::testing::drop_options onto;
    onto.onto = "2";
    krx::qt::testing::answer dropped;
    ASSERT_TRUE(ryn_test::wait_until([&] {
        return (dropped = probe().drag(equipment_tree, "unit B", group_list, onto)).ok;
    })) << dropped.text;
    EXPECT_EQ(dropped.text, "link");
    EXPECT_TRUE(ryn_test::wait_until([&] { return moniker_name(m_outlets[1].get()) == unit_b_moniker; }))
        << moniker_name(m_outlets[1].get());
    ASSERT_TRUE(wait_for([&](const widget_tree& t) { return cell(t.find(group_list), "2", 4) == "unit B"; },
                         "the second outlet's row naming unit B"));
    save("dropped");
}

// A container and a group renamed from their menus ("Rename Item") show their new names in the tree and
// the item bar at once: the service tells no event of a name, the command reads it again and tells the views.
class renames_console : public console_harness {
protected:
    std::vector<std::string> services() const override {
        return {"Tallog", "PEL", "Sparehold", "UiTestTree"};
    }
};

TEST_F(renames_console, a_renamed_group_and_container_show_their_new_names_in_the_tree_and_the_item_bar) {
    com_ptr<IRedundancyManager> manager;
    std::string step;
    ASSERT_TRUE(ryn_test::wait_until([&] {
        com_ptr<IObjectService> service;
        com_ptr<IServiceProvider> services;
        return SUCCEEDED(krx::testing::bind_name(u"ryn:\\\\localhost", service, &step)) &&
               SUCCEEDED(service->QueryInterface(IID_IServiceProvider, services.put_void())) &&
               SUCCEEDED(services->QueryService(CLSID_CManager, IID_IRedundancyManager, manager.put_void()));
    })) << step
        << " " << krx::testing::error_description();
    REDUNDANCY_CONTAINER_SETTINGS hub{const_cast<LPWSTR>(u"Hub")};
    com_ptr<IRedundancyContainer> container;
    ASSERT_EQ(manager->CreateContainer(&hub, container.put()), S_OK) << krx::testing::error_description();
    REDUNDANCY_GROUP_SETTINGS modems{const_cast<LPWSTR>(u"modems")};
    com_ptr<IRedundancyGroup> group;
    ASSERT_EQ(container->CreateGroup(&modems, group.put()), S_OK);

    struct {
        IUnknown* object;
        std::string before, after;
    } cases[] = {{group.get(), "modems", "spares"}, {container.get(), "Hub", "Gateway"}};
    // Each case in a frame of its own, the first kept open: "frame", then "frame[1]".
    std::vector<com_ptr<IFrame>> frames;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.before);
        const std::string window = frames.empty() ? "frame" : "frame[1]";
        com_ptr<IFrame> frame = open_frame(c.object);
        frames.push_back(frame);
        ASSERT_TRUE(frame);
        ASSERT_TRUE(wait_for(
            [&](const widget_tree& t) {
                const widget_node* bar = t.find(window + "/top-bar");
                const widget_node* tree = t.find(window + "/tree/tree-view");
                return bar && bar->row(c.before) && tree && tree->row(c.before);
            },
            "the item in the tree and the item bar"));
        click_options right;
        right.button = mouse_button::right;
        right.item = c.before;
        ASSERT_TRUE(open_menu_with(window + "/top-bar", right, "Rename"));
        ASSERT_TRUE(probe().choose("Rename"));
        ASSERT_TRUE(wait_for(
            [](const widget_tree& t) {
                const widget_node* name = t.find("Rename Item/201");
                return name && name->visible();
            },
            "Rename Item"));
        ASSERT_TRUE(probe().key("Rename Item/201", "Ctrl+A"));
        ASSERT_TRUE(probe().type("Rename Item/201", c.after));
        ASSERT_TRUE(probe().click("Rename Item/1"));
        ASSERT_TRUE(wait_for(
            [&](const widget_tree& t) {
                const widget_node* bar = t.find(window + "/top-bar");
                const widget_node* tree = t.find(window + "/tree/tree-view");
                return !t.window("Rename Item") && bar && bar->row(c.after) && !bar->row(c.before) && tree &&
                       tree->row(c.after) && !tree->row(c.before);
            },
            "the new name in the tree and the item bar"));
        save("renamed-" + c.after, window);
    }
}

} // namespace
