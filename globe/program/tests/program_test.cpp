// tarnglobe as a process under a private Xvfb (GL through Mesa's software renderer), driven through the
// probe: its command line, the connect dialog and the per-user server list, a server that cannot be
// bound, and the frame with the globe once the real server is bound.
#include "server_process.h"

#include <krx/qt/testing/probe_client.h>
#include <krx/qt/testing/xvfb.h>
#include <krx/testing/peer_process.h>
#include <krx/testing/scratch.h>
#include <win/registry.h>
#include <win/text.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

using krx::qt::testing::probe_client;
using krx::qt::testing::widget_node;
using krx::qt::testing::widget_tree;

constexpr const char* frame_title = "Tarnwick Map View";
constexpr const char* dialog_title = "Connect...";
const std::u16string user_key = u"Software\\Tarnwick\\KRX\\3.0";

// The program's environment for the time it starts: the display, the software renderer and the probe.
class program_environment {
public:
    program_environment(const krx::qt::testing::xvfb& display, const probe_client& probe) {
        std::map<std::string, std::string> values = probe.environment();
        values["DISPLAY"] = display.display();
        values["QT_QPA_PLATFORM"] = "xcb";
        values["LIBGL_ALWAYS_SOFTWARE"] = "1";
        values["QT_XCB_GL_INTEGRATION"] = "xcb_glx";
        for (const auto& [name, value] : values) {
            const char* old = std::getenv(name.c_str());
            saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
            ::setenv(name.c_str(), value.c_str(), 1);
        }
    }
    ~program_environment() {
        for (const auto& [name, value] : saved_)
            value ? ::setenv(name.c_str(), value->c_str(), 1) : ::unsetenv(name.c_str());
    }
    program_environment(const program_environment&) = delete;
    program_environment& operator=(const program_environment&) = delete;

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// One start of the program, its probe connected.
struct started_program {
    started_program(const krx::qt::testing::xvfb& display, const std::string& socket) : probe(socket) {
        program_environment env(display, probe);
        process = std::make_unique<krx::testing::peer_process>("tarnglobe");
    }
    probe_client probe;
    std::unique_ptr<krx::testing::peer_process> process;
};

std::string screenshots() {
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    const auto folder =
        std::filesystem::path(krx::testing::build_program("tarnglobe")).parent_path().parent_path() /
        "screenshots" / "tarnglobe" / test->name();
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    std::filesystem::create_directories(folder);
    return folder.string();
}

const widget_node* window_titled(const widget_tree& tree, const std::string& title,
                                 const char* class_name = nullptr) {
    for (const auto& window : tree.windows)
        if (window.title() == title && (!class_name || window.class_name == class_name))
            return &window;
    return nullptr;
}

// A message box of that caption holding that text.
bool box_shows(const widget_tree& tree, const std::string& caption, const std::string& text) {
    const widget_node* box = window_titled(tree, caption, "QMessageBox");
    if (!box)
        return false;
    for (const auto& child : box->children)
        if (child.text().find(text) != std::string::npos)
            return true;
    return false;
}

std::string server_name_text(const widget_tree& tree) {
    const widget_node* dialog = window_titled(tree, dialog_title);
    const widget_node* combo = dialog ? dialog->find("1000") : nullptr;
    return combo ? combo->text() : "<none>";
}

void make_user_key() {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, user_key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                              nullptr),
              ERROR_SUCCESS);
    RegCloseKey(key);
}

void store_server_list(const std::u16string& value) {
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, user_key.c_str(), 0, KEY_WRITE, &key), ERROR_SUCCESS);
    RegSetValueExW(key, u"ServerList", 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                   static_cast<DWORD>((value.size() + 1) * sizeof(char16_t)));
    RegCloseKey(key);
}

// The stored list, or nullopt without a value.
std::optional<std::string> stored_server_list() {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, user_key.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
        return std::nullopt;
    char16_t text[2100] = {};
    DWORD size = sizeof text - sizeof(char16_t);
    DWORD type = 0;
    const LSTATUS read =
        RegQueryValueExW(key, u"ServerList", nullptr, &type, reinterpret_cast<BYTE*>(text), &size);
    RegCloseKey(key);
    if (read != ERROR_SUCCESS)
        return std::nullopt;
    return krx::platform::to_utf8(std::u16string(text, size / sizeof(char16_t)).c_str());
}

// The command line, then two starts without a server: Cancel stores nothing; an overlong name is refused
// in the dialog, and a name that cannot be bound is stored first and reported in "Error Occured!".
TEST(tarnglobe_program, dialog_keeps_the_server_list_and_reports_a_failed_connection) {
    const auto help = krx::testing::run_program("tarnglobe", {"--help"});
    EXPECT_EQ(help.exit_code, 0);
    EXPECT_NE(help.out.find("usage: tarnglobe"), std::string::npos) << help.out;
    const auto bad = krx::testing::run_program("tarnglobe", {"--server", "x"});
    EXPECT_EQ(bad.exit_code, 2);
    EXPECT_NE(bad.err.find("unknown argument '--server'"), std::string::npos) << bad.err;

    ASSERT_NO_FATAL_FAILURE(make_user_key());
    ASSERT_NO_FATAL_FAILURE(store_server_list(u",,beta,,Alpha,no-server-here,"));
    krx::testing::scratch_dir scratch("tarnglobe");
    krx::qt::testing::xvfb display;
    const std::string shots = screenshots();
    {
        started_program run(display, scratch.path() + "/probe1.sock");
        ASSERT_TRUE(run.probe.wait_connected());
        // The frame is up behind the dialog, whose edit field shows the most recent name.
        ASSERT_TRUE(run.probe.wait_for([](const widget_tree& t) {
            return window_titled(t, frame_title) && server_name_text(t) == "beta";
        })) << run.probe.last_dump().text;
        EXPECT_TRUE(run.probe.grab(dialog_title, shots + "/connect.png"));
        ASSERT_TRUE(run.probe.click(std::string(dialog_title) + "/2"));
        EXPECT_EQ(run.process->finish(), 255);
    }
    EXPECT_EQ(stored_server_list(), ",,beta,,Alpha,no-server-here,");

    started_program run(display, scratch.path() + "/probe2.sock");
    ASSERT_TRUE(run.probe.wait_connected());
    ASSERT_TRUE(run.probe.wait_for([](const widget_tree& t) { return server_name_text(t) == "beta"; }))
        << run.probe.last_dump().text;
    const std::string combo = std::string(dialog_title) + "/1000";
    ASSERT_TRUE(run.probe.key(combo, "Ctrl+A"));
    ASSERT_TRUE(run.probe.type(combo, std::string(254, 'x')));
    ASSERT_TRUE(run.probe.click(std::string(dialog_title) + "/1"));
    ASSERT_TRUE(run.probe.wait_for(
        [](const widget_tree& t) { return box_shows(t, dialog_title, "at most 253 characters"); }))
        << run.probe.last_dump().text;
    ASSERT_TRUE(run.probe.click(std::string(dialog_title) + "[1]/1")) << run.probe.last_dump().text;
    EXPECT_EQ(stored_server_list(), ",,beta,,Alpha,no-server-here,");

    ASSERT_TRUE(run.probe.key(combo, "Ctrl+A"));
    ASSERT_TRUE(run.probe.type(combo, "NO-SERVER-HERE"));
    ASSERT_TRUE(run.probe.click(std::string(dialog_title) + "/1"));
    ASSERT_TRUE(run.probe.wait_for([](const widget_tree& t) {
        return window_titled(t, "Error Occured!", "QMessageBox") != nullptr;
    })) << run.probe.last_dump().text;
    EXPECT_TRUE(run.probe.grab("Error Occured!", shots + "/error.png"));
    EXPECT_EQ(stored_server_list(), "NO-SERVER-HERE,beta,Alpha");
    ASSERT_TRUE(run.probe.key("Error Occured!", "Return"));
    EXPECT_EQ(run.process->finish(), 255);
}

} // namespace
