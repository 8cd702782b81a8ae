// The fixture of the console's screenshot tests: the real server on the test's scratch store, registered
// as run.sh registers it (the proxy libraries, the service modules the test names with UiTestTree among
// them, the class modules such as KRX-Ctrls, the test UI plug-ins, the parameter editors of editors.list
// linked into "bin" of the install path, the console's -RegServer), and the real console started by
// activation from this process, which drives its frames through IFrame and its widgets through the probe.
//
//     class console : public tarnview_testing::console_harness {};
//     TEST_F(console, a_frame_shows_the_tree) {
//         auto frame = open_frame(u"uitest:ui-test");
//         ASSERT_TRUE(probe().wait_for([](const widget_tree& t) { return t.find("frame/tree"); }))
//             << probe().last_dump().text;
//         save("opened");                    // build/screenshots/<program>/<suite.test>/opened.png
//     }
//
// The probe's environment and QT_QPA_PLATFORM=offscreen are in this process's environment from SetUp
// on, before the first activation: activation starts the console with the caller's environment. The test
// itself starts no Qt.
#pragma once

#include <server_process.h>

#include <krx/com/ptr.h>
#include <krx/qt/testing/probe_client.h>
#include <system/krx.h>
#include <tarnview/console_shared.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarnview_testing {

using krx::qt::testing::probe_client;
using krx::qt::testing::view_row;
using krx::qt::testing::widget_node;
using krx::qt::testing::widget_tree;

// The parameter view's rows as its model holds them (groups at level 0, each with its rows below it).
struct view_rows {
    std::vector<view_row> rows;
    std::string text;
    // The row label of group, null when none is.
    const view_row* find(const std::string& group, const std::string& label) const;
    // Its value, "(none)" when the row is not there.
    std::string value(const std::string& group, const std::string& label) const;
};

// The UI plug-ins krx_add_console_test's PLUGINS name for the running test program, in their order (the
// build's console_plugins/<program>.list); none for a program it did not make.
std::vector<std::string> program_plugins();

class console_harness : public ryn_test::server_fixture {
protected:
    // The services whose module rows are registered and started besides the class modules (default:
    // UiTestTree); a test overrides it before SetUp runs.
    virtual std::vector<std::string> services() const { return {"UiTestTree"}; }
    // Runs once the store is registered, before the server first starts: settings it reads at start-up.
    virtual void configure_store() {}

    // The UI plug-ins (library file names, "Trunkwise.ui.so") that SetUp registers once the server runs,
    // before the first frame, when the console reads its list: the program's PLUGINS (program_plugins()).
    // A case that registers fewer sets it before SetUp runs; SetUp fails on one the program is not built
    // after.
    std::vector<std::string> plugins = program_plugins();
    // own_network (the server fixture's): the test runs in a network namespace of its own.

    // Registers, starts the server and waits for its start-up, sets the probe's environment and binds
    // the server's object service in this process.
    void SetUp() override;
    // Hides and releases the frames this fixture made, waits for the console to end (it is killed by its
    // id when it does not), stops the server.
    void TearDown() override;

    // The server's process.
    ryn_test::child_process& server() { return *m_server; }
    // Hides and drops the frames, waits for the console to end, stops the server (SIGTERM, its clean
    // exit checked), runs while_stopped (a change to the store, say) and starts the server again on the
    // same store, bound as SetUp binds it. The next frame starts a new console, which connects to the
    // probe again.
    void restart_server(const std::function<void()>& while_stopped = {});
    // The server's test container, the service object "uitest:ui-test".
    IContainer* test_tree() const { return m_tree.get(); }
    // The object of the test tree whose moniker's display name is name ("uitest:folder"), found by
    // walking the containers from the service object; null when none is.
    krx::com::com_ptr<IUnknown> find_object(std::u16string_view name) const;

    // A new frame by activation of "Tarnwick.Browser.Frame.1": opened on the object named, its tree shown
    // when tree is set, and shown. The fixture keeps a reference until TearDown. A failed step fails the
    // test (null then).
    krx::com::com_ptr<IFrame> open_frame(std::u16string_view name, bool tree = true);
    // The same on an object the test holds (a proxy of a server object, say).
    krx::com::com_ptr<IFrame> open_frame(IUnknown* object, bool tree = true);
    // A frame made by activation, neither opened nor shown (kept until TearDown as well).
    krx::com::com_ptr<IFrame> create_frame();
    // Hides the frame and drops the fixture's reference to it (and the caller's).
    void close_frame(krx::com::com_ptr<IFrame>& frame);
    // Drops the fixture's reference to the frame and the caller's; a shown frame keeps itself.
    void release_frame(krx::com::com_ptr<IFrame>& frame);

    // The probe of the console process: it waits for the console to connect when it is not. A console
    // started after the last one ended connects to it again.
    probe_client& probe();
    // The console's process id (from the probe), -1 while none is connected.
    int console_pid() const { return m_probe->peer_pid(); }
    // Waits for the connected console to let the probe go and its process to end; false when it still
    // runs after the wait.
    bool wait_console_ended();

    // The folder the test's PNGs go to: build/screenshots/<program>/<suite>.<test>/, emptied at SetUp.
    const std::filesystem::path& screenshots() const { return m_screenshots; }
    // Saves the grab of the target's window (default: the frame) as <step>.png there; false, with a
    // failure added, when the probe could not.
    bool save(std::string_view step, std::string_view target = "frame");

    // Waits for the probe's dump to hold the condition; a failed wait adds a failure with the last dump.
    bool wait_for(const std::function<bool(const widget_tree&)>& condition, std::string_view what);

    // The context menu the dump shows (its QMenu window), null when none is open.
    static const widget_node* popup(const widget_tree& tree);
    // Clicks the target as how says until a context menu holding the entry wanted opens (one without it,
    // a menu of an item not read yet, is closed and the click made again); false, with a failure and the
    // last dump, when none does.
    bool open_menu_with(std::string_view target, const krx::qt::testing::click_options& how,
                        const std::string& wanted);

    // The rows of the frame's parameter view ("frame/view/parameter-view"), through the probe.
    view_rows rows();
    // The texts of a tile's every column in a list view (the probe's "items": the name, then each status
    // column's text); empty when no tile of that name shows.
    std::vector<std::string> tile_cells(std::string_view tile,
                                        std::string_view list = "frame/view/list-view");
    // Polls the parameter view's rows until condition holds; a failed wait adds a failure with the rows.
    bool wait_rows(const std::function<bool(const view_rows&)>& condition, const std::string& what);
    // A click on a row's value, which opens its editor.
    void click_value(const std::string& group, const std::string& label);
    // Where a click in a parameter view's row lands on its value: past the name column, whose width
    // follows the font.
    krx::qt::testing::point value_point(std::string_view view = "frame/view/parameter-view");
    // A text typed into a row's value in place and committed by Return.
    void type_value(const std::string& group, const std::string& label, const std::string& text);
    // An option of a row chosen from the list a click on its value opens.
    void choose_option(const std::string& group, const std::string& label, const std::string& option);
    // An entry of the parameter view's menu (a right click on its item of the top bar) chosen.
    void view_command(const std::string& entry);

private:
    void bind_test_tree();
    void register_plugins();
    void close_frames();
    // A failed test's windows as they stood: each shown window's grab (failure-N.png) and the dump.
    void save_failure();
    // The threads of a console that did not end (hang-threads.txt, and the log): each one's state and
    // wait from /proc, and their stacks when gdb is at hand.
    void save_hang(int pid);
    void stop_server();

    std::unique_ptr<ryn_test::child_process> m_server;
    std::unique_ptr<probe_client> m_probe;
    std::filesystem::path m_screenshots;
    krx::com::com_ptr<IContainer> m_tree;
    std::vector<krx::com::com_ptr<IFrame>> m_frames;
    bool m_com = false;
    std::vector<std::pair<std::string, std::string>> m_saved_environment;
};

// The rows of the build's module lists (service_modules.list, test_modules.list) for the services named
// and every class module ("-" rows), in the lists' order.
std::string module_rows(const std::vector<std::string>& services);

// The text of a file the console wrote as UTF-16LE after its byte-order mark (an export); nothing when it
// has no mark or an odd length.
std::optional<std::u16string> utf16_file(const std::string& path);

} // namespace tarnview_testing
