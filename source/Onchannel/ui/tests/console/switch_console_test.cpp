// Onchannel.ui's commands in the real console: the real server with the event log, subnet, bandwidth,
// in-band and equipment modules, in a network namespace of the test's own; unitsim's RT3180 units as the hub
// (127.0.0.2) and the remote (127.0.0.3) on the road's satellite (the road test's set-up), the in-band subnet
// uplinked by the remote and reverted home. A frame on the subnet shows the in-band columns in its status
// panes. A resize from its menu while the units answer late shows "Executing Switch..." with the columns
// going Busy, then Switched with the service's state events; with tuning refused the resize ends in "Switch
// Failed"; the server's event log view lists the switch events in their colours and exports them as XML,
// and its Types filter lists the in-band kinds. Revert and reset ask first; disable asks and takes the
// columns away; enable lists the units' modulators. Every step is checked in the probe's dump and saved as a
// PNG (build/screenshots/onchannel_ui_console_test/<test>/). Skipped where no namespace can be made.
#include "inband_console.h"

#include <Bandwidth/bandwidth.h>
#include <Onchannel/onchannel.h>
#include <inband/inband_subnet.h>
#include <krx/com/ptr.h>
#include <subnet/subnet.h>
#include <subnet/subnet_naming.h>
#include <system/ip_model.h>
#include <xolm/xolm_shared.h>
#include <win/objbase.h>
#include <win/servprov.h>
#include <win/text.h>
#include <krx/testing/com_client.h>
#include <krx/testing/peer_process.h>
#include <onchannel_testing/inband_road.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <iterator>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace tarnview_testing;
using inband_console::first_texts;
using krx::com::com_ptr;
using krx::qt::testing::click_options;
using krx::qt::testing::mouse_button;
using krx::qt::testing::point;

// The text of the in-band column named in the status panes ("Status: Busy" gives "Busy"); empty when none
// shows it. The in-band part's panes come after the subnet's own, which has a "Status" too.
std::string column(const widget_tree& t, const std::string& name) {
    std::string found;
    for (const std::string& pane : first_texts(t.find("frame/bottom-bar")))
        if (pane.rfind(name + ": ", 0) == 0)
            found = pane.substr(name.size() + 2);
    return found;
}

// unitsim beside the test, its output read on a thread of its own so that it never waits on a full pipe.
class units {
public:
    units()
        : m_sim("unitsim", {"--rt3180", "127.0.0.2", "--rt3180", "127.0.0.3", "--base-port", "49152"}),
          m_reader([this] {
              while (!m_stop) {
                  std::string line = m_sim.read_line();
                  // A silence, or the end of its output once it was asked to end.
                  if (line.empty())
                      continue;
                  std::lock_guard lock(m_lock);
                  m_lines.push_back(std::move(line));
              }
          }) {}
    ~units() {
        m_stop = true;
        m_sim.finish();
        m_reader.join();
    }
    units(const units&) = delete;
    units& operator=(const units&) = delete;

    bool command(const std::string& line) { return m_sim.write_line(line); }
    // A command, and the wait until unitsim has carried it out: its input is read on its own time, so
    // what the test drives next could otherwise meet the units as they were before.
    bool apply(const std::string& line) {
        const std::string done = "ok " + line.substr(0, line.find(' '));
        const std::size_t before = count(done);
        return command(line) && ryn_test::wait_until([&] { return count(done) > before; });
    }
    bool printed(const std::string& prefix) const {
        std::lock_guard lock(m_lock);
        return std::any_of(m_lines.begin(), m_lines.end(),
                           [&](const std::string& l) { return l.rfind(prefix, 0) == 0; });
    }
    std::size_t count(const std::string& prefix) const {
        std::lock_guard lock(m_lock);
        return static_cast<std::size_t>(std::count_if(
            m_lines.begin(), m_lines.end(), [&](const std::string& l) { return l.rfind(prefix, 0) == 0; }));
    }

private:
    krx::testing::peer_process m_sim;
    std::atomic<bool> m_stop{false};
    mutable std::mutex m_lock;
    std::vector<std::string> m_lines;
    std::thread m_reader;
};

// The text of a file written as UTF-16LE after its byte-order mark, as UTF-8; nothing without the mark.
std::optional<std::string> utf16_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), {});
    if (bytes.size() < 2 || bytes.compare(0, 2, "\xFF\xFE") != 0 || bytes.size() % 2)
        return std::nullopt;
    std::u16string text;
    for (std::size_t i = 2; i < bytes.size(); i += 2)
        text.push_back(static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                             static_cast<unsigned char>(bytes[i + 1]) << 8));
    return krx::platform::to_utf8(text);
}

class switch_console : public inband_console::fixture {
protected:
    void SetUp() override {
        inband_console::fixture::SetUp();
        if (HasFatalFailure() || IsSkipped())
            return;
        ASSERT_NO_FATAL_FAILURE(restart_server([&] {
            for (const auto& setting : inband_road::equipment_settings()) {
                const auto set = krx::testing::run_program("krxreg", setting, {}, environment());
                ASSERT_EQ(set.exit_code, 0) << setting[2] << ": " << set.err;
            }
        }));
        const inband_road::server on{[&](const std::string& program, const std::vector<std::string>& args) {
                                         return client(program, args);
                                     },
                                     [&] { return server().err(); }};
        ASSERT_NO_FATAL_FAILURE(inband_road::make_subnet(on));
        // The server activated by then takes the units' reports.
        m_units.emplace();
        ASSERT_TRUE(ryn_test::wait_until([&] { return m_units->printed("ready"); })) << "unitsim ready";
        ASSERT_TRUE(m_units->command("report 127.0.0.2 1,3,4,69,70"));
        ASSERT_TRUE(m_units->command("report 127.0.0.3 1,3,4,69,70"));
        // The server sets both units up.
        ASSERT_TRUE(ryn_test::wait_until([&] {
            return m_units->printed("model 127.0.0.2 heartbeat") &&
                   m_units->printed("model 127.0.0.3 heartbeat");
        })) << server().err();
        ASSERT_NO_FATAL_FAILURE(inband_road::place_and_uplink(on));
        const auto reverted = client("onchannel_subnet_client", {"revert", "127.0.0.0", "255.255.255.0"});
        ASSERT_EQ(reverted.exit_code, 0) << reverted.err << server().err();
    }
    void TearDown() override {
        console_harness::TearDown();
        m_units.reset();
    }

    krx::testing::program_result client(const std::string& program, const std::vector<std::string>& args) {
        std::vector<std::string> all{"ryn:\\\\localhost"};
        all.insert(all.end(), args.begin(), args.end());
        return krx::testing::run_program(program, all, {}, environment());
    }
    // The road's managed subnet, found by the subnet service.
    com_ptr<IManagedSubnet> road_subnet() {
        com_ptr<IUnknown> root;
        com_ptr<IServiceProvider> services;
        com_ptr<ISubnetManager> manager;
        com_ptr<IManagedSubnet> found;
        std::string step;
        EXPECT_EQ(krx::testing::bind_name(u"ryn:\\\\localhost", root, &step), S_OK) << step;
        if (root && SUCCEEDED(root->QueryInterface(IID_IServiceProvider, services.put_void())) &&
            SUCCEEDED(services->QueryService(CLSID_SubnetManager, IID_ISubnetManager, manager.put_void()))) {
            EXPECT_EQ(manager->FindSubnet(0x7F000000, 0xFFFFFF00, found.put()), S_OK);
        }
        return found;
    }
    // The row of the remote's modulator in "Select Modem...", which lists the modulators of the subnet's
    // units in the order of its nodes; -1 when it is not among them.
    int remote_modulator_row(IManagedSubnet* subnet) {
        com_ptr<IUnknown> wanted;
        std::string step;
        EXPECT_EQ(krx::testing::bind_name(u"ryn:\\\\localhost\\pel:rt3180-127.0.0.3,1,0", wanted, &step),
                  S_OK)
            << step;
        com_ptr<IEnumUnknown> nodes;
        if (!wanted || FAILED(subnet->EnumNodes(nodes.put())))
            return -1;
        int row = 0;
        for (com_ptr<IUnknown> node; nodes->Next(1, node.put(), nullptr) == S_OK;) {
            com_ptr<IKwsUnit> unit;
            com_ptr<IEnumUnknown> modulators;
            if (FAILED(node->QueryInterface(IID_IKwsUnit, unit.put_void())) ||
                FAILED(unit->EnumModulators(modulators.put())))
                continue;
            for (com_ptr<IUnknown> modulator; modulators->Next(1, modulator.put(), nullptr) == S_OK; ++row) {
                com_ptr<IUnknown> identity;
                modulator->QueryInterface(IID_IUnknown, identity.put_void());
                if (identity.get() == wanted.get())
                    return row;
            }
        }
        return -1;
    }
    std::string state() {
        return client("onchannel_subnet_client", {"state", "127.0.0.0", "255.255.255.0"}).out;
    }

    // GetPolicy and SetPolicy of the in-band manager, through onchannel-proxy.
    void save_manager_policy() {
        com_ptr<IUnknown> root;
        com_ptr<IServiceProvider> services;
        com_ptr<IOnchannelManager> manager;
        std::string step;
        ASSERT_EQ(krx::testing::bind_name(u"ryn:\\\\localhost", root, &step), S_OK) << step;
        ASSERT_EQ(root->QueryInterface(IID_IServiceProvider, services.put_void()), S_OK);
        ASSERT_EQ(services->QueryService(CLSID_OnchannelManager, IID_IOnchannelManager, manager.put_void()),
                  S_OK);
        IBS_POLICY policy{};
        ASSERT_EQ(manager->GetPolicy(&policy), S_OK);
        EXPECT_EQ(manager->SetPolicy(&policy), S_OK) << krx::testing::error_description();
        CoTaskMemFree(policy.Extra.Data);
        CoTaskMemFree(policy.Applications);
        for (ULONG i = 0; policy.Distribution && i < policy.DistributionCount; ++i) {
            IBS_DISTRIBUTION_ENTRY& entry = policy.Distribution[i];
            CoTaskMemFree(entry.Name);
            for (ULONG m = 0; entry.Members && m < entry.MemberCount; ++m)
                if (entry.Members[m])
                    entry.Members[m]->Release();
            CoTaskMemFree(entry.Members);
        }
        CoTaskMemFree(policy.Distribution);
    }

    // A frame on the subnet once its node shows with the in-band columns at home; node is its name.
    void open_at_home(IManagedSubnet* subnet, com_ptr<IFrame>& frame, std::string& node) {
        frame = frame_on(subnet);
        ASSERT_TRUE(frame);
        ASSERT_TRUE(wait_for(
            [&](const widget_tree& t) {
                const auto tree = first_texts(t.find("frame/tree/tree-view"));
                if (tree.size() != 1)
                    return false;
                node = tree[0];
                return column(t, "Status") == "Idle" && column(t, "Type") == "Home";
            },
            "the subnet's node with its in-band columns at home"));
    }

    // The menu of the top bar's item (a right click on it) once it holds the entry wanted, opened again
    // while it does not; its entries as menu_entries gives them.
    std::vector<std::string> item_menu(const std::string& item, const std::string& wanted) {
        open_menu_with("frame/top-bar", {.button = mouse_button::right, .item = item}, wanted);
        return menu_entries();
    }

    std::optional<units> m_units;
};

// The in-band saved events' colour.
const std::string cyan = "#80ffff";

const widget_node* event_list(const widget_tree& t) {
    return t.find("frame/view/event-list");
}

// The messages (fifth column) of the event list's rows that name the road's subnet.
std::vector<const krx::qt::testing::view_row*> subnet_events(const widget_tree& t) {
    std::vector<const krx::qt::testing::view_row*> out;
    if (const widget_node* list = event_list(t))
        for (const auto& row : list->rows)
            if (row.texts.size() > 4 && row.texts[4].find("127.0.0.0/24") != std::string::npos)
                out.push_back(&row);
    return out;
}

// The subnet's node in a frame: its menu checks "Onchannel Management" and offers the uplink commands, and
// the status panes show the in-band columns at home. "Resize Uplink Carrier" opens "Resize Uplink" with
// "Extra" enabled (the current carrier has an extra block), which opens the block in "Modem Extra". With
// the units answering late, 128Kbps shows "Executing Switch..." while the status pane reads Busy; the
// progress ends by itself and the columns read Switched with the new rate. With the remote refusing to tune,
// a second resize ends in "Switch Failed" with the service's text. The server's event log view lists both
// switches (green, then red with the failure's text) and exports them as XML; its Types page lists the
// in-band kinds.
// Revert and reset ask first: No calls nothing (the units see no switch), Yes on revert switches home.
// Disable asks and takes the columns away; the menu then offers "Onchannel Management" alone, which lists the
// units' modulators in "Select Modem..."; the remote's chosen, the extension comes back with its home state
// from that modulator's chain, reset home through the units, and the columns show again.
TEST_F(switch_console, the_commands_ask_first_and_disable_then_enable_through_the_selection_dialog) {
    com_ptr<IManagedSubnet> subnet = road_subnet();
    ASSERT_TRUE(subnet);
    com_ptr<IFrame> frame;
    std::string node;
    ASSERT_NO_FATAL_FAILURE(open_at_home(subnet.get(), frame, node));
    const std::string tune = "switch 127.0.0.3 23 tune";

    struct question {
        const char* entry;
        const char* caption;
        const char* text_start;
    } questions[] = {
        {"Revert Uplink Carrier", "Revert Uplink",
         "Are you sure you want to revert the uplink to its home state?"},
        {"Reset Uplink Carrier", "Reset Uplink", "WARNING: Resetting an uplink will not confirm"},
    };
    for (const question& q : questions) {
        SCOPED_TRACE(q.entry);
        const std::size_t tuned = m_units->count(tune);
        item_menu(node, q.entry);
        ASSERT_TRUE(probe().choose(q.entry));
        const std::string caption = q.caption;
        ASSERT_TRUE(
            wait_for([&](const widget_tree& t) { return t.window(caption) != nullptr; }, "the question"));
        EXPECT_EQ(probe().last_dump().find(caption + "/qt_msgbox_label")->text().rfind(q.text_start, 0), 0u);
        save(std::string(q.caption == std::string("Revert Uplink") ? "revert" : "reset") + "-question",
             caption);
        ASSERT_TRUE(probe().click(caption + "/7"));
        ASSERT_TRUE(
            wait_for([&](const widget_tree& t) { return !t.window(caption); }, "the question answered"));
        EXPECT_EQ(probe().last_dump().window("Executing Switch..."), nullptr) << "No switches nothing";
        EXPECT_EQ(m_units->count(tune), tuned) << "No switches nothing";
    }

    // Yes on revert: the home switch through the units.
    const std::size_t tuned = m_units->count(tune);
    item_menu(node, "Revert Uplink Carrier");
    ASSERT_TRUE(probe().choose("Revert Uplink Carrier"));
    ASSERT_TRUE(
        wait_for([](const widget_tree& t) { return t.window("Revert Uplink") != nullptr; }, "the question"));
    ASSERT_TRUE(probe().click("Revert Uplink/6"));
    ASSERT_TRUE(ryn_test::wait_until([&] { return m_units->count(tune) > tuned; }))
        << "the remote tuned home";
    ASSERT_TRUE(wait_for(
        [](const widget_tree& t) {
            return !t.window("Executing Switch...") && !t.window("Switch Failed") &&
                   column(t, "Type") == "Home";
        },
        "the revert ended at home"));

    // Disable asks, then the columns go.
    const auto enabled = item_menu(node, "Onchannel Management");
    EXPECT_NE(std::find(enabled.begin(), enabled.end(), "Onchannel Management*"), enabled.end());
    EXPECT_NE(std::find(enabled.begin(), enabled.end(), "Resize Uplink Carrier"), enabled.end());
    ASSERT_TRUE(probe().choose("Onchannel Management"));
    ASSERT_TRUE(
        wait_for([](const widget_tree& t) { return t.window("Disable In-Band Extension") != nullptr; },
                 "the disable question"));
    EXPECT_EQ(probe().last_dump().find("Disable In-Band Extension/qt_msgbox_label")->text(),
              "All In-Band settings will be lost!\nAre you sure?");
    save("disable-question", "Disable In-Band Extension");
    ASSERT_TRUE(probe().click("Disable In-Band Extension/6"));
    ASSERT_TRUE(wait_for(
        [](const widget_tree& t) {
            return !t.window("Disable In-Band Extension") && column(t, "Type").empty() &&
                   column(t, "Extra").empty() && column(t, "Kind") == "subnet";
        },
        "the in-band columns gone"));
    EXPECT_NE(client("onchannel_subnet_client", {"state", "127.0.0.0", "255.255.255.0"}).exit_code, 0)
        << "no extension in the server";
    save("disabled");

    // Without the extension: the entry alone, unchecked; it offers the units' modulators.
    const auto disabled = item_menu(node, "Onchannel Management");
    EXPECT_NE(std::find(disabled.begin(), disabled.end(), "Onchannel Management"), disabled.end())
        << "unchecked";
    EXPECT_EQ(std::find(disabled.begin(), disabled.end(), "Resize Uplink Carrier"), disabled.end());
    save("menu-without", "popup");
    ASSERT_TRUE(probe().choose("Onchannel Management"));
    ASSERT_TRUE(wait_for(
        [](const widget_tree& t) {
            const widget_node* list = t.find("Select Modem.../212");
            return list && list->visible() && list->rows.size() == 2;
        },
        "Select Modem... with the units' modulators"));
    save("select-modem", "Select Modem...");
    {
        // Both read "Mod on RT3180": the remote's row is found by the order of the subnet's nodes.
        const int remote = remote_modulator_row(subnet.get());
        ASSERT_GE(remote, 0);
        const widget_node* list = probe().last_dump().find("Select Modem.../212");
        ASSERT_LT(remote, static_cast<int>(list->rows.size()));
        const auto& row = list->rows[static_cast<std::size_t>(remote)];
        click_options once;
        once.at = point{row.geometry.x - list->geometry().x + 20,
                        row.geometry.y - list->geometry().y + row.geometry.height / 2};
        ASSERT_TRUE(probe().click("Select Modem.../212", once));
        ASSERT_TRUE(wait_for(
            [&](const widget_tree& t) {
                const widget_node* shown = t.find("Select Modem.../212");
                return shown && shown->rows.size() > static_cast<std::size_t>(remote) &&
                       shown->rows[static_cast<std::size_t>(remote)].selected;
            },
            "the remote's modulator selected"));
    }
    ASSERT_TRUE(probe().click("Select Modem.../1"));
    // The old carrier went with the old extension, so the chain names no home demodulator: the service
    // refuses the home switch with its text, and the new extension's columns show all the same.
    ASSERT_TRUE(wait_for(
        [](const widget_tree& t) {
            const widget_node* label = t.find("Enable Onchannel Extension/qt_msgbox_label");
            return !t.window("Select Modem...") && label &&
                   label->text() == "A home demodulator must be selected before a subnet can be switched";
        },
        "the service's refusal of the home switch"));
    save("enable-refused", "Enable Onchannel Extension");
    ASSERT_TRUE(probe().click("Enable Onchannel Extension/1"));
    ASSERT_TRUE(wait_for(
        [](const widget_tree& t) {
            return !t.window("Enable Onchannel Extension") && !column(t, "Status").empty() &&
                   !column(t, "Extra").empty();
        },
        "the new extension's columns"));
    EXPECT_EQ(client("onchannel_subnet_client", {"state", "127.0.0.0", "255.255.255.0"}).exit_code, 0)
        << "the extension made";
    const auto again = item_menu(node, "Onchannel Management");
    EXPECT_NE(std::find(again.begin(), again.end(), "Onchannel Management*"), again.end());
    EXPECT_NE(std::find(again.begin(), again.end(), "Resize Uplink Carrier"), again.end());
    ASSERT_TRUE(probe().key("popup", "Escape"));
    ASSERT_TRUE(wait_for([](const widget_tree& t) { return !popup(t); }, "the menu closed"));
    save("enabled");
}

TEST_F(switch_console, a_late_resize_goes_busy_then_switched_and_a_refused_one_fails_in_the_event_log) {
    ASSERT_EQ(state().substr(0, 15), "type 1 status 2") << server().err();
    com_ptr<IManagedSubnet> subnet = road_subnet();
    ASSERT_TRUE(subnet);
    std::string step;
    com_ptr<IFrame> frame;
    std::string node;
    ASSERT_NO_FATAL_FAILURE(open_at_home(subnet.get(), frame, node));
    EXPECT_EQ(column(probe().last_dump(), "Bit Rate"), "64Kbps");
    EXPECT_NE(column(probe().last_dump(), "Extra"), "N/A") << "the home carrier's block";
    EXPECT_NE(column(probe().last_dump(), "Extra"), "INV");
    save("opened");

    const auto menu = item_menu(node, "Resize Uplink Carrier");
    EXPECT_NE(std::find(menu.begin(), menu.end(), "Onchannel Management*"), menu.end());
    EXPECT_NE(std::find(menu.begin(), menu.end(), "Revert Uplink Carrier"), menu.end());
    EXPECT_EQ(std::find(menu.begin(), menu.end(), "Clear Onchannel Failure"), menu.end()) << "not failed";
    save("menu", "popup");
    ASSERT_TRUE(probe().choose("Resize Uplink Carrier"));
    ASSERT_TRUE(wait_for(
        [](const widget_tree& t) {
            const widget_node* rate = t.find("Resize Uplink/210");
            return rate && rate->visible() && rate->text() == "64Kbps";
        },
        "Resize Uplink with the current rate"));
    EXPECT_TRUE(probe().last_dump().find("Resize Uplink/240")->enabled()) << "Extra with a current block";
    save("resize", "Resize Uplink");
    ASSERT_TRUE(probe().click("Resize Uplink/240"));
    ASSERT_TRUE(wait_for([](const widget_tree& t) { return t.window("Modem Extra") != nullptr; },
                         "the block sent in Modem Extra"));
    EXPECT_EQ(probe().last_dump().window("Edit Advanced Failed!"), nullptr);
    save("modem-extra", "Modem Extra");
    ASSERT_TRUE(probe().click("Modem Extra/2"));
    ASSERT_TRUE(
        wait_for([](const widget_tree& t) { return !t.window("Modem Extra"); }, "Modem Extra closed"));

    // Both units answer late: the switch lasts while the console keeps painting.
    ASSERT_TRUE(m_units->apply("mode * late 1500"));
    ASSERT_TRUE(probe().key("Resize Uplink/210", "Ctrl+A"));
    ASSERT_TRUE(probe().type("Resize Uplink/210", "128Kbps"));
    ASSERT_TRUE(probe().click("Resize Uplink/1"));
    // On a slow machine the whole switch can pass between two dumps: then only its end is seen.
    bool ended = false;
    ASSERT_TRUE(wait_for(
        [&ended](const widget_tree& t) {
            ended = !t.window("Executing Switch...") && column(t, "Status") == "Switched" &&
                    column(t, "Bit Rate") == "128Kbps";
            return ended || (!t.window("Resize Uplink") && t.window("Executing Switch...") &&
                             column(t, "Status") == "Busy");
        },
        "Executing Switch... with the status Busy"));
    if (!ended) {
        save("executing", "Executing Switch...");
        save("busy");
    }
    ASSERT_TRUE(wait_for(
        [](const widget_tree& t) {
            return !t.window("Executing Switch...") && column(t, "Status") == "Switched" &&
                   column(t, "Bit Rate") == "128Kbps";
        },
        "the switch ended and the columns switched"));
    EXPECT_EQ(probe().last_dump().window("Switch Failed"), nullptr);
    EXPECT_EQ(column(probe().last_dump(), "Type"), "Manual");
    EXPECT_EQ(state().substr(0, 15), "type 2 status 4");
    save("switched");

    // The remote refuses every tuning command: the next resize fails with the service's text.
    ASSERT_TRUE(m_units->apply("mode * normal"));
    ASSERT_TRUE(m_units->apply("item 127.0.0.3 23 01"));
    item_menu(node, "Resize Uplink Carrier");
    ASSERT_TRUE(probe().choose("Resize Uplink Carrier"));
    ASSERT_TRUE(wait_for(
        [](const widget_tree& t) {
            const widget_node* rate = t.find("Resize Uplink/210");
            return rate && rate->visible() && rate->text() == "128Kbps";
        },
        "Resize Uplink with the switched rate"));
    ASSERT_TRUE(probe().key("Resize Uplink/210", "Ctrl+A"));
    ASSERT_TRUE(probe().type("Resize Uplink/210", "256Kbps"));
    ASSERT_TRUE(probe().click("Resize Uplink/1"));
    // A resize the remote took ends switched at the new rate: that fails here, not at the wait's end.
    ASSERT_TRUE(wait_for(
        [](const widget_tree& t) {
            return t.window("Switch Failed") ||
                   (!t.window("Executing Switch...") && column(t, "Bit Rate") == "256Kbps");
        },
        "Switch Failed"));
    ASSERT_NE(probe().last_dump().window("Switch Failed"), nullptr) << "the remote took the tuning command";
    const std::string failure = probe().last_dump().find("Switch Failed/qt_msgbox_label")->text();
    EXPECT_FALSE(failure.empty());
    save("failed", "Switch Failed");
    ASSERT_TRUE(probe().click("Switch Failed/1"));
    ASSERT_TRUE(wait_for(
        [](const widget_tree& t) { return !t.window("Switch Failed") && !t.window("Executing Switch..."); },
        "the box and the progress closed"));
    save("after-failure");

    // The manager's policy written back as it is: a saved event of its own.
    ASSERT_NO_FATAL_FAILURE(save_manager_policy());

    // The server's event log view, opened in the same frame: both switches of the road's subnet, the failed
    // one in red with its text, and the saved settings.
    com_ptr<IUnknown> server_object;
    ASSERT_EQ(krx::testing::bind_name(u"ryn:\\\\localhost", server_object, &step), S_OK) << step;
    ASSERT_EQ(frame->Open(server_object.get()), S_OK);
    ASSERT_TRUE(wait_for(
        [](const widget_tree& t) {
            return t.find("frame/view/list-view") && t.find("frame/view/list-view")->row("Event Log");
        },
        "the server's services"));
    click_options twice;
    twice.item = "Event Log";
    twice.double_click = true;
    krx::qt::testing::answer last;
    ASSERT_TRUE(ryn_test::wait_until([&] {
        return (last = probe().click("frame/view/list-view", twice)).ok;
    })) << last.text;
    ASSERT_TRUE(wait_for(
        [](const widget_tree& t) {
            const auto rows = subnet_events(t);
            return std::count_if(rows.begin(), rows.end(), [](const auto* r) {
                       return r->texts[4].find(" switch on 127.0.0.0/24") != std::string::npos;
                   }) >= 3;
        },
        "the subnet's switches in the event view"));
    save("events");
    {
        std::vector<std::string> switches;
        std::vector<std::string> colours;
        for (const auto* row : subnet_events(probe().last_dump()))
            if (row->texts[4].find(" switch on ") != std::string::npos) {
                switches.push_back(row->texts[4]);
                colours.push_back(row->backgrounds.empty() ? "" : row->backgrounds[0]);
            }
        ASSERT_GE(switches.size(), 3u);
        const std::size_t n = switches.size();
        EXPECT_EQ(switches[n - 2].rfind("Home>>Manual switch on 127.0.0.0/24 - 128Kbps, ", 0), 0u)
            << switches[n - 2];
        EXPECT_EQ(switches[n - 1].rfind("Manual>>Manual switch on 127.0.0.0/24 - 256Kbps, ", 0), 0u)
            << switches[n - 1];
        EXPECT_NE(switches[n - 1].find(" failed: "), std::string::npos) << switches[n - 1];
        EXPECT_EQ(switches[n - 2].find(" failed: "), std::string::npos) << switches[n - 2];
        EXPECT_NE(colours[n - 1], colours[n - 2]) << "red for the failure, green for the switch";
        EXPECT_EQ(colours[n - 1], "#ff0000");
        EXPECT_EQ(colours[n - 2], "#00ff00");
        const std::string& last = switches[n - 1];
        EXPECT_EQ(last.substr(last.size() - std::min(last.size(), failure.size() + 9)), " failed: " + failure)
            << "the service's text, as the box showed it";
        // The subnet's settings saved by its uplink, and the manager's policy, in light cyan.
        std::vector<std::pair<std::string, std::string>> saved;
        for (const auto& row : event_list(probe().last_dump())->rows)
            if (row.texts.size() > 4 && row.texts[4].find("saved to KRX data base") != std::string::npos)
                saved.emplace_back(row.texts[4], row.backgrounds.empty() ? "" : row.backgrounds[0]);
        ASSERT_FALSE(saved.empty());
        EXPECT_EQ(saved.front(),
                  (std::pair<std::string, std::string>{
                      "Subnet 127.0.0.0/24 Onchannel properties saved to KRX data base.", cyan}));
        EXPECT_EQ(saved.back(), (std::pair<std::string, std::string>{
                                    "Onchannel Manager global policy saved to KRX data base", cyan}));
    }

    // Exported as XML: the switch events' channels written with the subnet.
    const std::string path = root() + "/switches.xml";
    click_options right;
    right.button = mouse_button::right;
    right.item = "Event View";
    ASSERT_TRUE(probe().click("frame/top-bar", right));
    ASSERT_TRUE(wait_for([](const widget_tree& t) { return popup(t) != nullptr; }, "the view's menu"));
    ASSERT_TRUE(probe().choose("Export..."));
    ASSERT_TRUE(wait_for([](const widget_tree& t) { return t.find("file_chooser/fileNameEdit"); },
                         "the file chooser"));
    ASSERT_TRUE(probe().key("file_chooser/fileNameEdit", "Ctrl+A"));
    ASSERT_TRUE(probe().type("file_chooser/fileNameEdit", path));
    ASSERT_TRUE(probe().key("file_chooser/fileNameEdit", "Return"));
    ASSERT_TRUE(wait_for([](const widget_tree& t) { return t.window("Export Event Log") != nullptr; },
                         "the count of the events written"));
    save("exported", "Export Event Log");
    ASSERT_TRUE(probe().click("Export Event Log/1"));
    ASSERT_TRUE(
        wait_for([](const widget_tree& t) { return !t.window("Export Event Log"); }, "the box closed"));
    const auto text = utf16_file(path);
    ASSERT_TRUE(text) << "a UTF-16LE file with its byte-order mark";
    EXPECT_NE(text->find("\"Onchannel Switch Event\""), std::string::npos) << *text;
    EXPECT_NE(text->find("<subnet>127.0.0.0/24</subnet>"), std::string::npos) << *text;

    // The Types filter lists the in-band kinds by their labels.
    ASSERT_TRUE(probe().click("frame/top-bar", right));
    ASSERT_TRUE(wait_for([](const widget_tree& t) { return popup(t) != nullptr; }, "the view's menu"));
    ASSERT_TRUE(probe().choose("Filters..."));
    ASSERT_TRUE(
        wait_for([](const widget_tree& t) { return t.find("sheet/tabs") != nullptr; }, "the filters"));
    ASSERT_TRUE(probe().key("sheet/tabs", "Ctrl+Tab"));
    ASSERT_TRUE(probe().key("sheet/tabs", "Ctrl+Tab"));
    ASSERT_TRUE(wait_for(
        [](const widget_tree& t) {
            const widget_node* types = t.find("sheet/1030");
            return types && types->visible() && types->row("Onchannel Switch Event") &&
                   types->row("Onchannel Policy Saved") && types->row("Onchannel Subnet Saved");
        },
        "the in-band kinds on the Types page"));
    save("types", "sheet");
    ASSERT_TRUE(probe().click("sheet/cancel"));
    ASSERT_TRUE(wait_for([](const widget_tree& t) { return !t.window("sheet"); }, "the filters closed"));
}

} // namespace
