// The RT3180A editor (firmware 8.1) in the real console: the real server with PEL and Tallog in a network
// namespace of the test's own, an RT3180 unit made through the manager and played by unitsim, which holds
// the unit's text and answers version 8.1. Configure on the unit's menu reads the text, opens the editor
// the harness linked into the install path's "bin" folder; the reading stops on a line whose table index
// is out of range, Skip goes on, and the editor window shows its tree. Every window is checked in the
// probe's dump and saved as a PNG (build/screenshots/pelc_console_test/<test>/). Skipped where no
// namespace can be made.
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
#include <chrono>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace tarnview_testing;
using krx::com::com_ptr;
using krx::qt::testing::click_options;
using krx::qt::testing::mouse_button;
using krx::qt::testing::point;

const std::string unit = "127.0.0.2";
const std::string editor_window = "RT3180A Configuration";

// An RT3180A hub with one modulator and one demodulator, an ARP line beyond its table, and the encryption
// setting the editor carries as read.
const char* const unit_text = "Param File\n"
                              "PARAM_MODEL_NUM#0 = 4:1:1:RT3180A\n"
                              "ARP#150 = 10.0.0.1, 00:00:00:00:00:01\n"
                              "SYS_WORKING_MODE#0 = Router Tarnwick Hub\n"
                              "Encrypt_Enable#0 = 1\n";

bool in_own_network() {
    static const bool entered = xolm_test::enter_own_network();
    return entered;
}

const widget_node* popup(const widget_tree& tree) {
    for (const auto& window : tree.windows)
        if (window.class_name == "QMenu")
            return &window;
    return nullptr;
}

// A tree view's shown rows as paths of their first columns ("Tarnwick/Home State/Mod").
std::vector<std::string> tree_paths(const widget_node* tree) {
    std::vector<std::string> out;
    std::vector<std::string> at;
    if (!tree)
        return out;
    for (const auto& row : tree->rows) {
        at.resize(static_cast<std::size_t>(row.level));
        at.push_back(row.texts.empty() ? "" : row.texts[0]);
        std::string path;
        for (const auto& part : at)
            path += (path.empty() ? "" : "/") + part;
        out.push_back(path);
    }
    return out;
}

bool selected_row(const widget_node* view, const std::string& text) {
    return view && std::any_of(view->rows.begin(), view->rows.end(), [&](const auto& r) {
               return r.selected && !r.texts.empty() && r.texts[0] == text;
           });
}

class rt3180a_editor_console : public console_harness {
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
        const std::string image = root() + "/unit.txt";
        std::ofstream(image, std::ios::binary) << unit_text;
        m_sim.emplace("unitsim", std::vector<std::string>{"--rt3180", unit, "--base-port", "49152"});
        for (const std::string& line :
             std::vector<std::string>{"version * 8.1", "offer " + unit + " config-active " + image}) {
            ASSERT_TRUE(m_sim->write_line(line));
            ASSERT_EQ(sim_line("ok "), "ok " + line.substr(0, line.find(' '))) << line;
        }
    }
    void TearDown() override {
        console_harness::TearDown();
        m_sim.reset();
    }

    // unitsim's first line that starts with prefix or tells a command's error, within a generous while;
    // empty when none came. Lines before it are kept in m_skipped.
    std::string sim_line(const std::string& prefix) {
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::minutes(2);
        while (std::chrono::steady_clock::now() < give_up) {
            std::string line = m_sim->read_line();
            if (line.rfind(prefix, 0) == 0 || line.rfind("error ", 0) == 0)
                return line;
            m_skipped.push_back(line);
        }
        return {};
    }

    // The unit made through the manager, as "Create Modem Router" makes it.
    com_ptr<IUnknown> make_unit() {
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

    // The unit's menu, opened again until it offers Configure; Configure chosen unless choose is false.
    bool choose_configure(bool choose = true) {
        click_options right;
        right.button = mouse_button::right;
        right.at = point{270, 20};
        const bool offered = ryn_test::wait_until([&] {
            if (!probe().click("frame/top-bar", right).ok ||
                !probe().wait_for([](const widget_tree& t) { return popup(t) != nullptr; }))
                return false;
            const widget_node* menu = popup(probe().last_dump());
            if (menu && menu->entry("Configure") && menu->entry("Configure")->enabled)
                return true;
            probe().key("popup", "Escape");
            probe().wait_for([](const widget_tree& t) { return popup(t) == nullptr; });
            return false;
        });
        EXPECT_TRUE(offered) << "the unit's menu with Configure; the last dump:\n"
                             << probe().last_dump().text;
        return offered && (!choose || probe().choose("Configure").ok);
    }

    // A row of the editor's tree clicked by its path, and the page of that title shown with the row selected.
    bool open_page(const std::string& path, const std::string& title) {
        click_options on_row;
        on_row.item = path;
        if (!probe().click(editor_window + "/1000", on_row).ok)
            return false;
        const std::string row = path.substr(path.rfind('/') + 1);
        return wait_for(
            [&](const widget_tree& t) {
                const widget_node* label = t.find(editor_window + "/1010");
                return label && label->text() == title && selected_row(t.find(editor_window + "/1000"), row);
            },
            "the page " + title);
    }

    std::optional<krx::testing::peer_process> m_sim;
    std::vector<std::string> m_skipped;
};

TEST_F(rt3180a_editor_console, configure_stops_on_a_bad_line_then_shows_the_editor_window) {
    com_ptr<IUnknown> object = make_unit();
    ASSERT_TRUE(object);
    com_ptr<IFrame> frame = create_frame();
    ASSERT_TRUE(frame);
    ASSERT_EQ(frame->Open(object.get()), S_OK);
    ASSERT_EQ(frame->ShowTree(TRUE), S_OK);
    ASSERT_EQ(frame->Show(TRUE), S_OK);
    ASSERT_TRUE(choose_configure());

    // The reading stops on the ARP line: its message names the text's header line and the line.
    ASSERT_TRUE(wait_for(
        [](const widget_tree& t) {
            const widget_node* dialog = t.window("Reading Text File");
            const widget_node* status = t.find("Reading Text File/1246");
            const widget_node* skip = t.find("Reading Text File/1");
            return dialog && dialog->visible() && dialog->field("modal") == "1" && status &&
                   status->text() == "Index out of range in file Param File at line 3." && skip &&
                   skip->text() == "Skip" &&
                   selected_row(t.find("Reading Text File/1248"), "ARP#150 = 10.0.0.1, 00:00:00:00:00:01");
        },
        "the transfer dialog stopped on the ARP line"));
    save("reading_stopped", "Reading Text File");
    ASSERT_TRUE(probe().click("Reading Text File/1").ok);

    // The editor window: its caption from the model name, the tree for a hub with both devices.
    std::vector<std::string> shown;
    ASSERT_TRUE(wait_for(
        [&](const widget_tree& t) {
            const widget_node* editor = t.window(editor_window);
            const widget_node* title = t.find(editor_window + "/1010");
            shown = tree_paths(t.find(editor_window + "/1000"));
            return !t.window("Reading Text File") && editor && editor->visible() &&
                   editor->field("modal") == "1" && title && title->text() == "Working Mode" &&
                   !shown.empty();
        },
        "the editor's window over its first page"));
    const std::vector<std::string> expected{"Working Mode",
                                            "Tarnwick",
                                            "Tarnwick/TIDAL",
                                            "Tarnwick/TIDAL/Remote List",
                                            "Tarnwick/TIDAL/Remote Removal",
                                            "Tarnwick/Switching",
                                            "Tarnwick/DPC",
                                            "Tarnwick/DPC/Calibration",
                                            "Tarnwick/Home State",
                                            "Tarnwick/Home State/Mod",
                                            "Tarnwick/Home State/Demod",
                                            "Routing",
                                            "Routing/OSPF",
                                            "LAN",
                                            "LAN/ARP",
                                            "WAN",
                                            "WAN/Diff Serv",
                                            "NTP",
                                            "Event Log",
                                            "Identification"};
    EXPECT_EQ(shown, expected);
    save("editor", editor_window);
    ASSERT_TRUE(open_page("Identification", "Identification"));
    ASSERT_TRUE(open_page("Tarnwick/Home State", "Home State"));
    save("editor_home_state", editor_window);

    // OK without a change stores nothing: the console takes the unit's menu again once the command is
    // over, with no flash question before it, and the unit received no file.
    ASSERT_TRUE(probe().click(editor_window + "/1").ok);
    ASSERT_TRUE(wait_for([](const widget_tree& t) { return !t.window(editor_window); }, "the editor closed"));
    ASSERT_TRUE(choose_configure(false));
    EXPECT_FALSE(probe().last_dump().window("Confirmation"));
    ASSERT_TRUE(probe().key("popup", "Escape"));
    ASSERT_TRUE(m_sim->write_line("stored " + unit + " config-both"));
    EXPECT_EQ(sim_line("stored "), "error no file config-both on " + unit);
    const std::string saved = root() + "/saved.txt";
    ASSERT_TRUE(m_sim->write_line("save " + unit + " config-active " + saved));
    ASSERT_EQ(sim_line("ok save"), "ok save");
    std::ifstream in(saved, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()), unit_text);
    EXPECT_TRUE(std::none_of(m_skipped.begin(), m_skipped.end(),
                             [](const std::string& line) { return line.rfind("stored ", 0) == 0; }));
}

} // namespace
