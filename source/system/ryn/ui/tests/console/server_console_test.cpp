// The real console on the real server's node: RYN.ui listed for the console, a frame opened on
// "ryn:\\localhost" through IFrame, every step checked in the probe's dump and saved as a PNG
// (build/screenshots/ryn_ui_console_test/<test>/).
#include <tarnview/testing/console_harness.h>

#include "peer_pair.h"

#include <redundancy/state_file.h>
#include <ryn_ui/testing/export_reader.h>
#include <ryn_ui/testing/grab_reader.h>

#include <Network/network_shared.h>
#include <krx/com/ptr.h>
#include <krx/testing/com_client.h>
#include <krx/testing/scratch.h>
#include <system/ryn.h>
#include <system/event_filter.h>

#include <gtest/gtest.h>

#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <ctime>
#include <fstream>
#include <iterator>
#include <optional>
#include <regex>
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

    // Chooses a file for the command chosen from the server's menu.
    void through_file_chooser(const char* command, const std::string& path) {
        home_menu(command);
        ASSERT_TRUE(probe().choose(command));
        ASSERT_TRUE(wait_for([](const widget_tree& t) { return t.find("file_chooser/fileNameEdit"); },
                             "the file chooser"));
        ASSERT_TRUE(probe().key("file_chooser/fileNameEdit", "Ctrl+A"));
        ASSERT_TRUE(probe().type("file_chooser/fileNameEdit", path));
        ASSERT_TRUE(probe().key("file_chooser/fileNameEdit", "Return"));
        ASSERT_TRUE(
            wait_for([](const widget_tree& t) { return !t.window("file_chooser"); }, "the chooser closed"));
    }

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

// The rows of the Traps page's list.
std::size_t t_rows(const widget_tree& t) {
    const widget_node* traps = t.find("sheet/209");
    return traps ? traps->rows.size() : 0;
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

// A message box's text by its caption, "" when none is shown.
std::string box_text(const widget_tree& t, const std::string& caption) {
    const widget_node* label = t.find(caption + "/qt_msgbox_label");
    return label ? label->text() : "";
}

// Synchronize returns without a failure; Deactivate asks first and No leaves the server active; Yes
// deactivates it. A backup goes through the file chooser into the file chosen, leaving nothing beside it;
// restoring a file that is not a backup shows the server's refusal, and restoring the backup goes through.
TEST_F(server_console, deactivate_asks_first_and_backup_and_restore_go_through_the_console) {
    ASSERT_TRUE(open_server_frame());
    ASSERT_TRUE(wait_for([](const widget_tree& t) { return t.find("frame/view/list-view"); }, "the frame"));
    home_menu("Activate");
    ASSERT_TRUE(probe().choose("Activate"));
    ASSERT_TRUE(ryn_test::wait_until([&] { return local_state(service()) == RYN_STATUS_ACTIVE; }))
        << "the server went active";

    // Synchronize from the active server's menu writes the synchronisation stream for its peers (it has
    // none here) and returns: the menu opens again and no failure is shown.
    home_menu("Synchronize");
    ASSERT_TRUE(probe().choose("Synchronize"));
    home_menu("Synchronize");
    EXPECT_FALSE(probe().last_dump().window("Syncronization Failed"));
    ASSERT_TRUE(probe().key("popup", "Escape"));
    ASSERT_TRUE(wait_for([](const widget_tree& t) { return !popup(t); }, "the menu closed"));

    const std::string question = "This will stop all service on this server!";
    for (const char* answer : {"7", "6"}) { // No, then Yes
        SCOPED_TRACE(answer);
        home_menu("Deactivate");
        ASSERT_TRUE(probe().choose("Deactivate"));
        ASSERT_TRUE(wait_for([&](const widget_tree& t) { return box_text(t, "Are you sure?") == question; },
                             "the question"));
        if (answer[0] == '7')
            save("question", "Are you sure?");
        ASSERT_TRUE(probe().click(std::string("Are you sure?/") + answer));
        ASSERT_TRUE(
            wait_for([](const widget_tree& t) { return !t.window("Are you sure?"); }, "the box closed"));
        if (answer[0] == '7') {
            // The menu opens again once the command has returned: the server is still active.
            home_menu("Deactivate");
            EXPECT_EQ(local_state(service()), RYN_STATUS_ACTIVE);
            ASSERT_TRUE(probe().key("popup", "Escape"));
            ASSERT_TRUE(wait_for([](const widget_tree& t) { return !popup(t); }, "the menu closed"));
        }
    }
    ASSERT_TRUE(ryn_test::wait_until([&] { return local_state(service()) != RYN_STATUS_ACTIVE; }))
        << "the server deactivated";

    const auto through_chooser = [&](const char* command, const std::string& path) {
        through_file_chooser(command, path);
    };
    const std::string backup = root() + "/server.krx-backup";
    ASSERT_NO_FATAL_FAILURE(through_chooser("Backup", backup));
    ASSERT_TRUE(ryn_test::wait_until([&] {
        std::error_code none;
        return std::filesystem::file_size(backup, none) > 0 && !none &&
               !std::filesystem::exists(backup + ".partial");
    })) << "the backup written in the file chosen";

    const std::string other = root() + "/not-a-backup.krx-backup";
    std::ofstream(other) << "not a backup\n";
    ASSERT_NO_FATAL_FAILURE(through_chooser("Restore", other));
    ASSERT_TRUE(wait_for(
        [](const widget_tree& t) {
            return box_text(t, "Restore Services Failed") == "This backup stream is damaged.";
        },
        "the server's refusal"));
    save("refused-restore", "Restore Services Failed");
    ASSERT_TRUE(probe().click("Restore Services Failed/1"));
    ASSERT_TRUE(wait_for([](const widget_tree& t) { return !t.window("Restore Services Failed"); },
                         "the box closed"));

    ASSERT_NO_FATAL_FAILURE(through_chooser("Restore", backup));
    // The menu opens again once the restore has returned, and no failure was shown.
    home_menu("Restore");
    EXPECT_FALSE(probe().last_dump().window("Restore Services Failed"));
    ASSERT_TRUE(probe().key("popup", "Escape"));
    save("restored");
}

// Steers UiTestTree's "Hold", which holds its backup and its restore halfway.
void hold_test_tree(IContainer* tree, bool held) {
    com_ptr<IStringTableProperty> strings;
    ASSERT_EQ(tree->QueryInterface(IID_IStringTableProperty, strings.put_void()), S_OK);
    std::u16string name = u"Hold";
    std::u16string value = u"1";
    ASSERT_EQ(held ? strings->SetString(name.data(), value.data()) : strings->RemoveString(name.data()),
              S_OK);
}

// The prompt's count while it reads "<caption>\n<N> bytes" (or "<N> of <total> bytes"), -1 otherwise.
long long prompt_count(const widget_tree& t, const std::string& caption, const std::string& of = {}) {
    const widget_node* text = t.find("1020");
    std::smatch m;
    if (!text || !text->visible() ||
        !std::regex_match(text->text(), m,
                          std::regex(caption + "\n([0-9]+)" + (of.empty() ? "" : " of " + of) + " bytes")))
        return -1;
    return std::stoll(m[1].str());
}

// A backup and a restore held halfway by the server (UiTestTree's "Hold"): the prompt shows the bytes moved
// so far through the console's file stream (for the restore, of the file's size), and the console goes on
// answering and painting while the call waits; once let go, the backup ends in the file chosen with more
// than was counted, and the restore without a failure.
TEST_F(server_console, a_held_backup_and_restore_count_their_bytes_while_the_console_paints) {
    ASSERT_TRUE(open_server_frame());
    ASSERT_TRUE(wait_for([](const widget_tree& t) { return t.find("frame/view/list-view"); }, "the frame"));
    const std::string backup = root() + "/held.krx-backup";
    const std::string caption = "Backup in progress\\.\\.\\.";
    ASSERT_NO_FATAL_FAILURE(hold_test_tree(test_tree(), true));
    ASSERT_NO_FATAL_FAILURE(through_file_chooser("Backup", backup));
    // The server hands each module's record over whole: what came before the held test tree's has passed.
    ASSERT_TRUE(wait_for([&](const widget_tree& t) { return prompt_count(t, caption) > 0; },
                         "the backup's prompt counting"));
    const long long held = prompt_count(probe().last_dump(), caption);
    save("backup-held", "1020");
    save("backup-held-frame");
    const auto again = probe().dump();
    ASSERT_TRUE(again);
    EXPECT_EQ(prompt_count(*again, caption), held) << "the count moved while held";
    ASSERT_NO_FATAL_FAILURE(hold_test_tree(test_tree(), false));
    ASSERT_TRUE(wait_for([](const widget_tree& t) { return !t.find("1020"); }, "the prompt gone"));
    std::error_code none;
    const auto size = static_cast<long long>(std::filesystem::file_size(backup, none));
    ASSERT_FALSE(none) << "no backup in the file chosen";
    EXPECT_GE(size, held + 8192) << "the test tree's record written after the count shown";
    EXPECT_FALSE(std::filesystem::exists(backup + ".partial"));

    const std::string restoring = "Restoration in progress\\.\\.\\.";
    ASSERT_NO_FATAL_FAILURE(hold_test_tree(test_tree(), true));
    ASSERT_NO_FATAL_FAILURE(through_file_chooser("Restore", backup));
    ASSERT_TRUE(wait_for(
        [&](const widget_tree& t) {
            // The server reads ahead in blocks larger than this file.
            return prompt_count(t, restoring, std::to_string(size)) == size;
        },
        "the restore's prompt counting of the file's size"));
    save("restore-held", "1020");
    ASSERT_NO_FATAL_FAILURE(hold_test_tree(test_tree(), false));
    ASSERT_TRUE(wait_for([](const widget_tree& t) { return !t.find("1020"); }, "the restore's prompt gone"));
    home_menu("Restore");
    EXPECT_FALSE(probe().last_dump().window("Restore Services Failed"));
    ASSERT_TRUE(probe().key("popup", "Escape"));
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

// The Traps page's Insert: a port beyond 16 bits is refused in a pop-up under the port's field, the dialog
// staying open; a port that fits is taken, and the new destination listed.
TEST_F(server_console, the_trap_dialog_refuses_an_out_of_range_port_under_its_field) {
    ASSERT_TRUE(open_server_frame());
    ASSERT_TRUE(wait_for([](const widget_tree& t) { return t.find("frame/view/list-view"); }, "the frame"));
    home_menu("Properties");
    ASSERT_TRUE(probe().choose("Properties"));
    ASSERT_TRUE(wait_for([](const widget_tree& t) { return t.find("sheet/tabs"); }, "the sheet"));
    ASSERT_TRUE(probe().key("sheet/tabs", "Ctrl+Tab"));
    ASSERT_TRUE(probe().key("sheet/tabs", "Ctrl+Tab"));
    ASSERT_TRUE(wait_for(
        [](const widget_tree& t) {
            return t.find("sheet/tabs")->text() == "Traps" && t.find("sheet/1008") &&
                   t.find("sheet/1008")->visible();
        },
        "the Traps page"));
    const std::size_t listed = t_rows(probe().last_dump());
    ASSERT_TRUE(probe().click("sheet/1008"));
    ASSERT_TRUE(wait_for(
        [](const widget_tree& t) {
            const widget_node* port = t.find("Trap Destination/204");
            return port && port->text() == "162";
        },
        "the new destination's dialog"));
    ASSERT_TRUE(probe().key("Trap Destination/204", "Ctrl+A"));
    ASSERT_TRUE(probe().type("Trap Destination/204", "70000"));
    ASSERT_TRUE(probe().click("Trap Destination/1"));
    ASSERT_TRUE(wait_for(
        [](const widget_tree& t) {
            const widget_node* popup = t.window("help_popup");
            return popup && popup->text() == "integer overflow" && t.window("Trap Destination");
        },
        "the refusal under the port"));
    {
        const widget_tree& t = probe().last_dump();
        const auto field = t.find("Trap Destination/204")->geometry();
        const auto popup = t.window("help_popup")->geometry();
        // The pop-up is placed by its frame, which the offscreen platform makes 2 pixels wide.
        EXPECT_LE(std::abs(popup.y - (field.y + field.height + 4)), 2) << "4 pixels under the field";
        EXPECT_LE(std::abs(popup.x + popup.width / 2 - (field.x + field.width / 2)), 3) << "centred under it";
    }
    save("refused", "Trap Destination");
    save("refusal", "help_popup");
    EXPECT_EQ(t_rows(probe().last_dump()), listed) << "nothing taken";

    ASSERT_TRUE(probe().key("Trap Destination/204", "Ctrl+A"));
    ASSERT_TRUE(probe().type("Trap Destination/204", "65535"));
    ASSERT_TRUE(probe().click("Trap Destination/1"));
    ASSERT_TRUE(wait_for(
        [&](const widget_tree& t) {
            const widget_node* traps = t.find("sheet/209");
            return !t.window("Trap Destination") && traps && traps->rows.size() == listed + 1 &&
                   traps->rows.back().texts.size() > 1 && traps->rows.back().texts[1] == "65535";
        },
        "the destination taken with its port"));
    save("taken", "sheet");
}

// ---- Two servers in contention ----

const char* const contention_module_class = "{7E5C0A01-5D1B-4C35-9F2A-1B2C3D4E5F01}";

// The console's server in this process's own network namespace (so its fixed ports are its own, and the
// console it starts runs there too) and a peer server in another namespace, joined by a veth pair that
// starts down: each is activated alone, then the link comes up and both hear the other as active.
class server_contention : public server_console {
protected:
    void SetUp() override {
        static const bool own =
            ::unshare(CLONE_NEWNET) == 0 && ryn_test::ip({"link", "set", "lo", "up"}).exit_code == 0;
        if (!own)
            GTEST_SKIP() << "cannot make a network namespace here";
        server_console::SetUp();
        if (HasFatalFailure())
            return;
        const std::string tag = std::to_string(::getpid());
        m_peer.root = std::make_unique<krx::testing::scratch_dir>("ryn-ui-peer");
        m_peer.netns = "krxryncon" + tag;
        m_peer.veth = "krc" + tag + "b";
        m_peer.address = peer_address;
        m_own_veth = "krc" + tag + "a";
        ASSERT_EQ(ryn_test::ip({"netns", "add", m_peer.netns}).exit_code, 0);
        m_made_namespace = true;
        ASSERT_EQ(ryn_test::ip({"link", "add", m_own_veth, "type", "veth", "peer", "name", m_peer.veth,
                                "netns", m_peer.netns})
                      .exit_code,
                  0);
        ASSERT_EQ(ryn_test::ip({"addr", "add", "10.233.0.1/24", "dev", m_own_veth}).exit_code, 0);
        ASSERT_EQ(
            ryn_test::ip({"-n", m_peer.netns, "addr", "add", "10.233.0.2/24", "dev", m_peer.veth}).exit_code,
            0);
        ASSERT_EQ(ryn_test::ip({"-n", m_peer.netns, "link", "set", "lo", "up"}).exit_code, 0);
        ASSERT_EQ(ryn_test::ip({"-n", m_peer.netns, "link", "set", m_peer.veth, "up"}).exit_code, 0);
    }
    void TearDown() override {
        server_console::TearDown();
        m_peer.server.reset();
        if (m_made_namespace)
            ryn_test::ip({"netns", "del", m_peer.netns});
    }

    static constexpr std::uint32_t own_address = 0x0AE90001;  // 10.233.0.1
    static constexpr std::uint32_t peer_address = 0x0AE90002; // 10.233.0.2

    // Redundancy on with the other server as the one peer, lost after 3 x 2 x 200 ms.
    static void write_state(const std::string& path, std::uint32_t other) {
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        ryn::state_file file;
        file.open(path);
        file.set_enabled(true);
        file.set_auto_activate(false);
        file.set_retry_delay(200);
        file.set_retry_count(3);
        file.set_was_active(false);
        ASSERT_TRUE(file.append_peer(other, 0));
        file.flush();
        file.close();
    }

    // The peer's store: the test module, which activates its server once it runs, as its one service.
    void start_peer() {
        const auto run = [&](const std::string& program, const std::vector<std::string>& args) {
            const auto done = m_peer.run(program, args);
            ASSERT_EQ(done.exit_code, 0) << program << ": " << done.out << done.err;
        };
        ASSERT_NO_FATAL_FAILURE(
            run("krxregsvr", {(ryn_test::build_folder() / "lib" / "ryn_test_module.so").string()}));
        ASSERT_NO_FATAL_FAILURE(run("ryn", {"-Service"}));
        const std::string krx_key = "HKLM\\Software\\Tarnwick\\KRX\\3.0";
        ASSERT_NO_FATAL_FAILURE(run("krxreg", {"set", krx_key, "path", "REG_SZ", m_peer.root->path() + "/"}));
        ASSERT_NO_FATAL_FAILURE(
            run("krxreg", {"set", krx_key + "\\Services", "Alpha", "REG_SZ", contention_module_class}));
        ASSERT_NO_FATAL_FAILURE(
            run("krxreg", {"set", krx_key + "\\TestModuleA", "ActivateServer", "REG_SZ", "1"}));
        ASSERT_NO_FATAL_FAILURE(write_state(m_peer.state_path(), own_address));
        m_peer.server = std::make_unique<ryn_test::namespaced_server>(m_peer.netns, m_peer.environment(),
                                                                      m_peer.root->path() + "/ryn");
        ASSERT_TRUE(m_peer.server->started()) << m_peer.server->err();
        ASSERT_TRUE(ryn_test::wait_until([&] {
            return ryn_test::state_bits(m_peer.state_path()) == ryn::state_bits_active;
        })) << "the peer active alone: "
            << m_peer.server->err();
    }

    ryn_test::namespaced_peer m_peer;
    std::string m_own_veth;
    bool m_made_namespace = false;
};

// Both servers active before they hear each other end in contention: the node's menu then offers only
// "Clear Contention" among the redundancy commands; it asks first, and Yes clears the console's server,
// whose menu offers Activate again.
TEST_F(server_contention, the_menu_in_contention_offers_clear_contention_which_asks_first) {
    ASSERT_NO_FATAL_FAILURE(start_peer());
    ASSERT_NO_FATAL_FAILURE(restart_server([&] { write_state(root() + "/data/RYN/state", peer_address); }));
    ASSERT_TRUE(open_server_frame());
    ASSERT_TRUE(wait_for([](const widget_tree& t) { return t.find("frame/view/list-view"); }, "the frame"));
    home_menu("Activate");
    ASSERT_TRUE(probe().choose("Activate"));
    ASSERT_TRUE(ryn_test::wait_until([&] { return local_state(service()) == RYN_STATUS_ACTIVE; }))
        << "the console's server active alone";

    ASSERT_EQ(ryn_test::ip({"link", "set", m_own_veth, "up"}).exit_code, 0);
    ASSERT_TRUE(ryn_test::wait_until([&] { return local_state(service()) == RYN_STATUS_CONTENTION; }))
        << "the console's server in contention";
    ASSERT_TRUE(ryn_test::wait_until([&] {
        return ryn_test::state_bits(m_peer.state_path()) == ryn::state_bits_contention;
    })) << "the peer in contention";
    EXPECT_EQ(home_menu("Clear Contention"),
              (std::vector<std::string>{"Open", "-", "Backup", "Restore", "-", "Clear Contention", "-",
                                        "Properties"}));
    save("contention-menu", "popup");
    save("contention"); // the status panes: "Local Status: Contention", "Remote Status: 1/1"
    ASSERT_TRUE(probe().choose("Clear Contention"));
    const char* question = "This will allow this server to be reactivated! You must clear contention on all "
                           "other servers prior to reactivating one, otherwise the contention state will "
                           "persist.";
    ASSERT_TRUE(wait_for([&](const widget_tree& t) { return box_text(t, "Are you sure?") == question; },
                         "the question"));
    save("question", "Are you sure?");
    EXPECT_EQ(local_state(service()), RYN_STATUS_CONTENTION) << "cleared before the answer";
    ASSERT_TRUE(probe().click("Are you sure?/6")); // Yes
    ASSERT_TRUE(ryn_test::wait_until([&] { return local_state(service()) != RYN_STATUS_CONTENTION; }))
        << "the console's server still in contention";
    EXPECT_EQ(local_state(service()), RYN_STATUS_STANDBY);
    EXPECT_EQ(home_menu("Activate"), (std::vector<std::string>{"Open", "-", "Backup", "Restore", "-",
                                                               "Activate", "-", "Properties"}));
    ASSERT_TRUE(probe().key("popup", "Escape"));
    ASSERT_TRUE(wait_for([](const widget_tree& t) { return !popup(t); }, "the menu closed"));
    save("cleared");
}

// ---- The event log view ----

constexpr GUID kind_activated = EVENTID_server_activated;
// A kind that no loaded plug-in renders: its rows show the error's colour.
constexpr GUID kind_unknown = {0x5D0C9E11, 0x27A4, 0x4C3B, {0x9E, 0x51, 0x6A, 0x0B, 0x2C, 0x7D, 0x11, 0x42}};

constexpr const char* white = "#ffffff";
constexpr const char* error_colour = "#c000ff";

// The server's event log, found among its services.
com_ptr<IEventLog> event_log(IObjectService* service) {
    com_ptr<IEnumUnknown> services;
    if (FAILED(service->EnumServices(services.put())))
        return {};
    for (;;) {
        com_ptr<IUnknown> next;
        ULONG fetched = 0;
        if (services->Next(1, next.put(), &fetched) != S_OK || fetched != 1)
            return {};
        com_ptr<IEventLog> log;
        if (SUCCEEDED(next->QueryInterface(IID_IEventLog, log.put_void())))
            return log;
    }
}

bool log_event(IEventLog* log, const GUID& kind, std::u16string source) {
    BYTE data[1] = {0};
    return log && SUCCEEDED(log->LogEvent(kind, 0, data, source.data(), nullptr, nullptr));
}

// Today's date as the view writes it (M\d\yy, local time).
std::string today() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[32];
    std::snprintf(text, sizeof text, "%d\\%d\\%02d", local.tm_mon + 1, local.tm_mday, local.tm_year % 100);
    return text;
}

bool twelve_hour_time(const std::string& text) {
    return std::regex_match(text, std::regex("(1[0-2]|[1-9]):[0-5][0-9]:[0-5][0-9] (AM|PM)"));
}
bool twenty_four_hour_time(const std::string& text) {
    return std::regex_match(text, std::regex("(2[0-3]|1[0-9]|[0-9]):[0-5][0-9]:[0-5][0-9]"));
}

const widget_node* event_list(const widget_tree& t) {
    return t.find("frame/view/event-list");
}

// The sources (third column) of the rows the event list shows.
std::vector<std::string> sources(const widget_tree& t) {
    std::vector<std::string> out;
    if (const widget_node* list = event_list(t))
        for (const auto& row : list->rows)
            out.push_back(row.texts.size() > 2 ? row.texts[2] : "");
    return out;
}

// The texts of the status panes.
std::vector<std::string> status_panes(const widget_tree& t) {
    return first_texts(t.find("frame/bottom-bar"));
}

class event_log_console : public server_console {
protected:
    void SetUp() override {
        server_console::SetUp();
        if (HasFatalFailure())
            return;
        com_ptr<IObjectService> server;
        std::string step;
        ASSERT_EQ(krx::testing::bind_name(u"ryn:\\\\localhost", server, &step), S_OK) << step;
        m_log = event_log(server.get());
        ASSERT_TRUE(m_log) << "the server's event log";
    }

    IEventLog* log() const { return m_log.get(); }

    // A frame on the server showing its event log's view (a double click on its tile), with the sources
    // listed; the frame in kept when asked.
    void open_event_view(const std::vector<std::string>& listed, com_ptr<IFrame>* kept = nullptr) {
        com_ptr<IFrame> frame = open_server_frame();
        ASSERT_TRUE(frame);
        if (kept)
            *kept = frame;
        ASSERT_TRUE(wait_for(
            [](const widget_tree& t) {
                return t.find("frame/view/list-view") && t.find("frame/view/list-view")->row("Event Log");
            },
            "the server's services"));
        click_options twice;
        twice.item = "Event Log";
        twice.double_click = true;
        // Asked again while the probe refuses it: the view may be laying its tiles out anew.
        krx::qt::testing::answer last;
        ASSERT_TRUE(ryn_test::wait_until([&] {
            return (last = probe().click("frame/view/list-view", twice)).ok;
        })) << last.text;
        ASSERT_TRUE(wait_for(
            [&](const widget_tree& t) {
                return event_list(t) && event_list(t)->visible() && sources(t) == listed;
            },
            "the events listed in the shown list"));
    }

    // Opens a menu by a right click and waits for it: on the top bar's item named item, or on the event
    // list's row-th row.
    bool open_item_menu(const std::string& item) {
        click_options right;
        right.button = mouse_button::right;
        right.item = item;
        return probe().click("frame/top-bar", right).ok &&
               wait_for([](const widget_tree& t) { return popup(t) != nullptr; }, "the menu of " + item);
    }
    bool open_row_menu(std::size_t row) {
        const widget_node* list = event_list(probe().last_dump());
        if (!list || row >= list->rows.size())
            return false;
        click_options right;
        right.button = mouse_button::right;
        right.at = point{list->rows[row].geometry.x - list->geometry().x + 4,
                         list->rows[row].geometry.y - list->geometry().y + 4};
        return probe().click("frame/view/event-list", right).ok &&
               wait_for([](const widget_tree& t) { return popup(t) != nullptr; }, "the list's menu");
    }
    // Chooses entry of the open menu and waits for the menu to go.
    bool choose(const std::string& entry) {
        return probe().choose(entry).ok && wait_for([](const widget_tree& t) { return popup(t) == nullptr; },
                                                    "the menu closed by " + entry);
    }

private:
    com_ptr<IEventLog> m_log;
};

// Today's events in the view, in the colours of their kinds (white for the server's, the error's colour
// for a kind no plug-in renders) and the times in 12 hours; a new event is appended as it is logged and
// counted in the status pane; Twelve Hour switches the times to 24 hours; Clear empties the view, which
// then lists only what comes after.
TEST_F(event_log_console, the_view_lists_todays_events_in_colour_and_follows_new_ones) {
    ASSERT_TRUE(log_event(log(), kind_activated, u"alpha"));
    ASSERT_TRUE(log_event(log(), kind_unknown, u"beta"));
    ASSERT_NO_FATAL_FAILURE(open_event_view({"Server", "alpha", "beta"}));
    ASSERT_TRUE(
        wait_for([](const widget_tree& t) { return status_panes(t) == std::vector<std::string>{"Total: 3"}; },
                 "the total in the status pane"));
    save("listed");
    {
        // Every caption in sight, centred in the part of its column that shows: at the font's widths the
        // last column, "Message", runs past the view's edge.
        const widget_node* list = event_list(probe().last_dump());
        const widget_node* header = list->header();
        ASSERT_TRUE(header);
        ASSERT_EQ(first_texts(header),
                  (std::vector<std::string>{"Date", "Time", "Source", "User", "Message"}));
        const auto edge = header->geometry().x + header->geometry().width;
        EXPECT_GT(header->rows.back().geometry.x + header->rows.back().geometry.width, edge);
        const std::string grab = root() + "/event-list.png";
        ASSERT_TRUE(probe().grab("frame/view/event-list", grab).ok);
        for (const auto& section : header->rows) {
            SCOPED_TRACE(section.texts[0]);
            // In the grab, without the section's edges.
            const int left = section.geometry.x - list->geometry().x + 3;
            const int right =
                std::min(section.geometry.x + section.geometry.width, edge) - list->geometry().x - 3;
            const auto ink =
                ryn_ui_testing::dark_columns(grab, left, header->geometry().y - list->geometry().y,
                                             right - left, header->geometry().height);
            ASSERT_TRUE(ink);
            EXPECT_GE(ink->first, 0) << "no caption in sight";
            EXPECT_NEAR((ink->first + ink->second) / 2, (left + right) / 2, 3);
        }
    }
    {
        const auto& rows = event_list(probe().last_dump())->rows;
        struct expected {
            const char* message;
            const char* colour;
        } table[] = {
            {"Event Log Service Started", white}, {"Server Activated", white}, {nullptr, error_colour}};
        for (std::size_t i = 0; i < rows.size(); ++i) {
            SCOPED_TRACE(i);
            ASSERT_EQ(rows[i].texts.size(), 5u);
            EXPECT_EQ(rows[i].texts[0], today());
            EXPECT_TRUE(twelve_hour_time(rows[i].texts[1])) << rows[i].texts[1];
            if (table[i].message)
                EXPECT_EQ(rows[i].texts[4], table[i].message);
            else
                EXPECT_NE(rows[i].texts[4].find("{5D0C9E11-27A4-4C3B-9E51-6A0B2C7D1142} - "),
                          std::string::npos)
                    << rows[i].texts[4];
            EXPECT_EQ(rows[i].backgrounds, std::vector<std::string>(5, table[i].colour));
        }
    }

    ASSERT_TRUE(log_event(log(), kind_activated, u"gamma"));
    ASSERT_TRUE(wait_for(
        [](const widget_tree& t) {
            return sources(t) == std::vector<std::string>{"Server", "alpha", "beta", "gamma"} &&
                   status_panes(t) == std::vector<std::string>{"Total: 4"};
        },
        "the new event appended and counted"));
    save("appended");

    ASSERT_TRUE(open_item_menu("Event View"));
    {
        const widget_node* menu = popup(probe().last_dump());
        ASSERT_TRUE(menu->entry("Twelve Hour"));
        EXPECT_EQ(menu->entry("Twelve Hour")->checked, std::optional<bool>(true));
    }
    save("view-menu", "popup");
    ASSERT_TRUE(choose("Twelve Hour"));
    ASSERT_TRUE(wait_for(
        [](const widget_tree& t) {
            const widget_node* list = event_list(t);
            if (!list || list->rows.size() != 4)
                return false;
            for (const auto& row : list->rows)
                if (row.texts.size() < 2 || !twenty_four_hour_time(row.texts[1]))
                    return false;
            return true;
        },
        "the times in 24 hours"));
    save("twenty-four-hours");
    ASSERT_TRUE(open_item_menu("Event View"));
    EXPECT_FALSE(popup(probe().last_dump())->entry("Twelve Hour")->checked.value_or(false));
    ASSERT_TRUE(probe().key("popup", "Escape"));
    ASSERT_TRUE(wait_for([](const widget_tree& t) { return !popup(t); }, "the menu closed"));

    ASSERT_TRUE(open_row_menu(1));
    save("list-menu", "popup");
    ASSERT_TRUE(choose("Clear"));
    ASSERT_TRUE(wait_for(
        [](const widget_tree& t) {
            return event_list(t) && sources(t).empty() &&
                   status_panes(t) == std::vector<std::string>{"Total: 0"};
        },
        "the view cleared"));
    ASSERT_TRUE(log_event(log(), kind_activated, u"delta"));
    ASSERT_TRUE(wait_for(
        [](const widget_tree& t) {
            return sources(t) == std::vector<std::string>{"delta"} &&
                   status_panes(t) == std::vector<std::string>{"Total: 1"};
        },
        "only the event after Clear"));
    save("cleared");
}

// Whether every row of the event list shows its time in 24 hours.
bool times_in_24_hours(const widget_tree& t) {
    const widget_node* list = event_list(t);
    if (!list || list->rows.empty())
        return false;
    for (const auto& row : list->rows)
        if (row.texts.size() < 2 || !twenty_four_hour_time(row.texts[1]))
            return false;
    return true;
}

// The view's 12-hour choice is kept in the console's settings: after the frame that switched it off is
// closed and the console has ended, the next frame's view shows the times in 24 hours, its entry
// unchecked, and switching it on again is kept the same way.
TEST_F(event_log_console, the_twelve_hour_choice_is_kept_for_the_next_frame) {
    for (const bool twelve : {false, true}) {
        SCOPED_TRACE(twelve ? "switched on again" : "switched off");
        com_ptr<IFrame> frame;
        ASSERT_NO_FATAL_FAILURE(open_event_view({"Server"}, &frame));
        ASSERT_TRUE(open_item_menu("Event View"));
        EXPECT_EQ(popup(probe().last_dump())->entry("Twelve Hour")->checked.value_or(false), !twelve);
        ASSERT_TRUE(choose("Twelve Hour"));
        ASSERT_TRUE(wait_for(
            [&](const widget_tree& t) {
                return twelve ? event_list(t) && !event_list(t)->rows.empty() &&
                                    twelve_hour_time(event_list(t)->rows[0].texts.at(1))
                              : times_in_24_hours(t);
            },
            "the times switched"));
        close_frame(frame);
        ASSERT_TRUE(wait_console_ended());

        ASSERT_NO_FATAL_FAILURE(open_event_view({"Server"}, &frame));
        ASSERT_TRUE(wait_for(
            [&](const widget_tree& t) {
                return twelve ? event_list(t) && !event_list(t)->rows.empty() &&
                                    twelve_hour_time(event_list(t)->rows[0].texts.at(1))
                              : times_in_24_hours(t);
            },
            "the times as the last frame left them"));
        ASSERT_TRUE(open_item_menu("Event View"));
        EXPECT_EQ(popup(probe().last_dump())->entry("Twelve Hour")->checked.value_or(false), twelve);
        ASSERT_TRUE(probe().key("popup", "Escape"));
        ASSERT_TRUE(wait_for([](const widget_tree& t) { return !popup(t); }, "the menu closed"));
        save(twelve ? "kept-twelve-hours" : "kept-twenty-four-hours");
        close_frame(frame);
        ASSERT_TRUE(wait_console_ended());
    }
}

// Show Type and Hide Type from a row's menu, Reset Filters; the filter sheet's three pages, its Types page
// hiding the kind checked once OK is pressed.
TEST_F(event_log_console, the_rows_menu_and_the_filter_pages_choose_the_events_listed) {
    ASSERT_TRUE(log_event(log(), kind_activated, u"alpha"));
    ASSERT_TRUE(log_event(log(), kind_unknown, u"beta"));
    ASSERT_TRUE(log_event(log(), kind_activated, u"gamma"));
    ASSERT_NO_FATAL_FAILURE(open_event_view({"Server", "alpha", "beta", "gamma"}));
    using listed = std::vector<std::string>;
    struct step {
        std::size_t row;
        const char* entry;
        listed after;
    } steps[] = {
        {1, "Hide Type", {"Server", "beta"}},
        {1, "Show Type", {"beta"}},
        {0, "Reset Filters", {"Server", "alpha", "beta", "gamma"}},
    };
    for (const step& s : steps) {
        SCOPED_TRACE(s.entry);
        ASSERT_TRUE(open_row_menu(s.row));
        ASSERT_TRUE(choose(s.entry));
        ASSERT_TRUE(wait_for(
            [&](const widget_tree& t) {
                return sources(t) == s.after &&
                       status_panes(t) == listed{"Total: " + std::to_string(s.after.size())};
            },
            std::string("the events after ") + s.entry));
    }

    ASSERT_TRUE(open_item_menu("Event View"));
    ASSERT_TRUE(choose("Filters..."));
    auto on_page = [](const char* tab, const char* control) {
        return [=](const widget_tree& t) {
            const auto* tabs = t.find("sheet/tabs");
            const auto* shown = t.find(std::string("sheet/") + control);
            return tabs && tabs->text() == tab && shown && shown->visible();
        };
    };
    ASSERT_TRUE(wait_for(on_page("Dates", "1038"), "the Dates page"));
    save("dates", "sheet");
    ASSERT_TRUE(probe().key("sheet/tabs", "Ctrl+Tab"));
    ASSERT_TRUE(wait_for(on_page("Sources", "1033"), "the Sources page"));
    save("sources", "sheet");
    ASSERT_TRUE(probe().key("sheet/tabs", "Ctrl+Tab"));
    ASSERT_TRUE(wait_for(
        [&](const widget_tree& t) {
            const auto* types = t.find("sheet/1030");
            return on_page("Types", "1030")(t) && types->row("Server Activated") &&
                   types->row("Server Activated")->checked == false;
        },
        "the Types page with the server's kinds unchecked"));
    {
        const widget_node* types = probe().last_dump().find("sheet/1030");
        click_options box;
        box.item = "Server Activated";
        box.at = point{types->row("Server Activated")->geometry.height / 2,
                       types->row("Server Activated")->geometry.height / 2};
        ASSERT_TRUE(ryn_test::wait_until([&] { return probe().click("sheet/1030", box).ok; }));
    }
    ASSERT_TRUE(wait_for(
        [](const widget_tree& t) { return t.find("sheet/1030")->row("Server Activated")->checked == true; },
        "Server Activated checked"));
    ASSERT_TRUE(probe().click("sheet/1011"));
    ASSERT_TRUE(wait_for([](const widget_tree& t) { return t.find("sheet/1011")->checked() == true; },
                         "Hide Selected Types checked"));
    save("types", "sheet");
    ASSERT_TRUE(probe().click("sheet/ok"));
    ASSERT_TRUE(wait_for(
        [](const widget_tree& t) {
            return !t.window("sheet") && sources(t) == listed{"Server", "beta"} &&
                   status_panes(t) == listed{"Total: 2"};
        },
        "the kind checked hidden after OK"));
    save("filtered");
}

// The details dialog on a double-clicked row, Next and Previous stepping through the events as the list's
// selection follows; the export writes every event listed as XML that reads back, its markup characters
// escaped.
TEST_F(event_log_console, the_details_step_through_the_events_and_the_export_reads_back_as_xml) {
    com_ptr<IBindCtx> context;
    ASSERT_EQ(CreateBindCtx(0, context.put()), S_OK);
    com_ptr<IMoniker> marked;
    ULONG eaten = 0;
    ASSERT_EQ(MkParseDisplayName(context.get(), u"ryn:\\\\a<b&c>", &eaten, marked.put()), S_OK);
    BYTE data[1] = {0};
    ASSERT_EQ(log()->LogEvent(kind_activated, 0, data, nullptr, marked.get(), nullptr), S_OK);
    ASSERT_TRUE(log_event(log(), kind_unknown, u"beta"));
    // A server moniker's display name ends in a backslash; the list shows the name from its last one.
    ASSERT_NO_FATAL_FAILURE(open_event_view({"Server", "\\", "beta"}));

    {
        const widget_node* list = event_list(probe().last_dump());
        click_options twice;
        twice.double_click = true;
        twice.at = point{list->rows[1].geometry.x - list->geometry().x + 4,
                         list->rows[1].geometry.y - list->geometry().y + 4};
        ASSERT_TRUE(probe().click("frame/view/event-list", twice));
    }
    auto showing = [](const char* type, const char* source, std::size_t selected) {
        return [=](const widget_tree& t) {
            const widget_node* list = event_list(t);
            return t.window("Event Details") && t.find("Event Details/1028")->text() == type &&
                   t.find("Event Details/1026")->text() == source &&
                   !t.find("Event Details/1030")->text().empty() && list && list->rows.size() > selected &&
                   list->rows[selected].selected;
        };
    };
    ASSERT_TRUE(wait_for(showing("Server Activated", "ryn:\\\\a<b&c>\\", 1), "the details of the row"));
    {
        // Today as M\d\yyyy, then the time in 12 hours.
        const std::string stamp = probe().last_dump().find("Event Details/1027")->text();
        const std::string day = today().substr(0, today().size() - 2);
        EXPECT_EQ(stamp.substr(0, day.size()), day) << stamp;
        EXPECT_TRUE(
            std::regex_match(stamp.substr(std::min(day.size(), stamp.size())),
                             std::regex("20[0-9][0-9] - (1[0-2]|[1-9]):[0-5][0-9]:[0-5][0-9](am|pm)")))
            << stamp;
    }
    save("details", "Event Details");
    struct step {
        const char* button;
        const char* type;
        const char* source;
        std::size_t selected;
    } steps[] = {
        {"1023", "Unknown", "beta", 2},                      // Next
        {"1023", "Unknown", "beta", 2},                      // Next past the last: nothing changes
        {"1025", "Server Activated", "ryn:\\\\a<b&c>\\", 1}, // Previous
        {"1025", "Event Log Service Started", "Server", 0},  // Previous
    };
    for (const step& s : steps) {
        SCOPED_TRACE(std::string(s.button) + " to " + s.source);
        ASSERT_TRUE(probe().click(std::string("Event Details/") + s.button));
        ASSERT_TRUE(wait_for(showing(s.type, s.source, s.selected), "the details stepped"));
    }
    save("stepped", "Event Details");
    ASSERT_TRUE(probe().click("Event Details/2"));
    ASSERT_TRUE(
        wait_for([](const widget_tree& t) { return !t.window("Event Details"); }, "the details closed"));

    const std::string path = root() + "/events.xml";
    ASSERT_TRUE(open_item_menu("Event View"));
    ASSERT_TRUE(choose("Export..."));
    ASSERT_TRUE(wait_for([](const widget_tree& t) { return t.find("file_chooser/fileNameEdit"); },
                         "the file chooser"));
    ASSERT_TRUE(probe().key("file_chooser/fileNameEdit", "Ctrl+A"));
    ASSERT_TRUE(probe().type("file_chooser/fileNameEdit", path));
    ASSERT_TRUE(probe().key("file_chooser/fileNameEdit", "Return"));
    ASSERT_TRUE(wait_for(
        [&](const widget_tree& t) {
            const widget_node* box = t.find("Export Event Log/qt_msgbox_label");
            return box && box->text() == "3 events written to " + path + ".";
        },
        "the count of the events written"));
    save("exported", "Export Event Log");
    ASSERT_TRUE(probe().click("Export Event Log/1"));
    ASSERT_TRUE(
        wait_for([](const widget_tree& t) { return !t.window("Export Event Log"); }, "the box closed"));

    const auto text = utf16_file(path);
    ASSERT_TRUE(text) << "a UTF-16LE file with its byte-order mark";
    EXPECT_EQ(text->find(u'\r'), std::u16string::npos) << "LF line ends only";
    std::vector<ryn_ui_testing::exported_event> events;
    std::string error;
    ASSERT_TRUE(ryn_ui_testing::read_export(*text, events, error)) << error;
    EXPECT_EQ(events, (std::vector<ryn_ui_testing::exported_event>{
                          {"\"Event Log Service Started\"", ""},
                          {"\"Server Activated\"", "ryn:\\\\a<b&c>\\"},
                          {"\"{5D0C9E11-27A4-4C3B-9E51-6A0B2C7D1142}\"", ""}}));
    EXPECT_NE(text->find(u"<source>ryn:\\\\a&lt;b&amp;c&gt;\\</source>"), std::u16string::npos)
        << "the markup escaped";
}

} // namespace
