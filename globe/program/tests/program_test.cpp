// tarnglobe as a process under a private Xvfb (GL through Mesa's software renderer), driven through the
// probe: its command line, the connect dialog and the per-user server list, a server that cannot be
// bound, and the frame with the globe once the real server is bound.
#include "server_process.h"

#include <krx/qt/testing/probe_client.h>
#include <krx/qt/testing/xtest_pointer.h>
#include <krx/qt/testing/xvfb.h>
#include <krx/testing/peer_process.h>
#include <krx/testing/scratch.h>
#include <tarnview/testing/console_harness.h>
#include <win/registry.h>
#include <win/text.h>

#include <gtest/gtest.h>

#include <QImage>

#include <algorithm>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <utility>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <regex>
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
    program_environment(const krx::qt::testing::xvfb& display, std::map<std::string, std::string> values) {
        values["DISPLAY"] = display.display();
        values["QT_QPA_PLATFORM"] = "xcb";
        values["LIBGL_ALWAYS_SOFTWARE"] = "1";
        values["QT_XCB_GL_INTEGRATION"] = "xcb_glx";
        // Mesa's driver is unloaded at the program's exit: the leak checker could name none of its frames.
        values["ASAN_OPTIONS"] = "intercept_tls_get_addr=0:detect_leaks=0";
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
        program_environment env(display, probe.environment());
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
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, user_key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                              &key, nullptr),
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
        EXPECT_TRUE(run.probe.grab(std::string(frame_title) + "/earth_view", shots + "/frame.png"));
        // The globe facing the camera is drawn opaque in its images' colours at its centre and halfway to
        // its edge: neither the white of ice all over nor the window's grey showing through.
        const QImage globe(QString::fromStdString(shots + "/frame.png"));
        ASSERT_FALSE(globe.isNull());
        const int cx = globe.width() / 2, cy = globe.height() / 2, d = globe.height() / 4;
        for (auto [x, y] : {std::pair{cx, cy}, {cx - d, cy}, {cx + d, cy}, {cx, cy - d}, {cx, cy + d}}) {
            const QRgb p = globe.pixel(x, y);
            EXPECT_FALSE(qRed(p) > 200 && qGreen(p) > 200 && qBlue(p) > 200)
                << x << "," << y << ": " << qRed(p) << " " << qGreen(p) << " " << qBlue(p);
        }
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
    ASSERT_TRUE(run.probe.wait_for([](const widget_tree& t) {
        return box_shows(t, dialog_title, "at most 253 characters");
    })) << run.probe.last_dump().text;
    ASSERT_TRUE(run.probe.click(std::string(dialog_title) + "[1]/1")) << run.probe.last_dump().text;
    // The keys that follow go to the dialog only once the box has gone.
    ASSERT_TRUE(run.probe.wait_for([](const widget_tree& t) {
        return !box_shows(t, dialog_title, "at most 253 characters");
    })) << run.probe.last_dump().text;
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

// What the globe finds on a registered store: the console's network plug-in among the UI modules, its
// models in the store's data folder.
void install_globe(const std::filesystem::path& build, const std::string& root) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Tarnwick\\KRX\\3.0\\UserInterface\\Modules", 0,
                              nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    const std::u16string plugin = krx::platform::to_utf16((build / "lib" / "network-console.so").string());
    ASSERT_EQ(RegSetValueExW(key, u"network-console.so", 0, REG_SZ,
                             reinterpret_cast<const BYTE*>(plugin.c_str()),
                             static_cast<DWORD>((plugin.size() + 1) * sizeof(char16_t))),
              ERROR_SUCCESS);
    RegCloseKey(key);
    std::filesystem::create_directories(std::filesystem::path(root) / "data");
    std::filesystem::copy(build / "data" / "TarnGlobe", std::filesystem::path(root) / "data" / "TarnGlobe",
                          std::filesystem::copy_options::recursive);
}

// The server's network service as run.sh registers it, with the stand-in items module and the console's
// network plug-in (the names); the globe's models in the data folder.
class tarnglobe_in_server : public ryn_test::server_fixture {
protected:
    void SetUp() override {
        server_fixture::SetUp();
        set_install_path();
        ASSERT_NO_FATAL_FAILURE(register_libraries(
            {"KRX.ps.so", "RYN.ps.so", "network-proxy.so", "Network.so", "NetworkTestItems.so"}));
        set_service(u"NetworkTestItems", u"{5B0E3A72-8C19-4D2F-A6B3-9E7D1C4F2A81}");
        set_service(u"Network", u"{FC31461B-A38F-4BFA-9728-50F48FAA10B3}");
        ASSERT_EQ(run_ryn({"-Service"}).exit_code, 0);
        const std::filesystem::path build =
            std::filesystem::path(krx::testing::build_program("ryn")).parent_path().parent_path();
        ASSERT_NO_FATAL_FAILURE(install_globe(build, root()));
    }

    krx::testing::program_result client(const std::string& command) {
        return krx::testing::run_program("network_client", {"ryn:\\\\localhost", command}, {}, environment());
    }
};

// The row of the earth view whose name starts with text.
const krx::qt::testing::view_row* drawn(const widget_tree& tree, const std::string& text) {
    const widget_node* frame = window_titled(tree, frame_title);
    const widget_node* view = frame ? frame->find("earth_view") : nullptr;
    if (!view)
        return nullptr;
    for (const auto& row : view->rows)
        if (!row.texts.empty() && row.texts[0].rfind(text, 0) == 0)
            return &row;
    return nullptr;
}

std::pair<int, int> centre(const krx::qt::testing::rect& r) {
    return {r.x + r.width / 2, r.y + r.height / 2};
}

// The user layer's look in a grab of the view: a cell of a network button shows the icon's screen
// (cyan) at its centre, and the panel (a light blue) at its corners only when the button is selected.
bool cyan(QRgb c) {
    return qGreen(c) > 150 && qBlue(c) > 150 && qRed(c) < 100;
}
bool panel_blue(QRgb c) {
    return qBlue(c) > 180 && qRed(c) > 70 && qRed(c) < 160 && qGreen(c) > 90 && qGreen(c) < 180;
}
void expect_button_drawn(const QImage& grab, const krx::qt::testing::rect& view,
                         const krx::qt::testing::rect& cell, bool selected, const std::string& name) {
    SCOPED_TRACE(name);
    const int x = cell.x - view.x, y = cell.y - view.y;
    const QRgb middle = grab.pixel(x + cell.width / 2, y + cell.height / 2);
    EXPECT_TRUE(cyan(middle)) << qRed(middle) << " " << qGreen(middle) << " " << qBlue(middle);
    for (auto [cx, cy] : {std::pair{x + 1, y + 1},
                          {x + cell.width - 2, y + 1},
                          {x + 1, y + cell.height - 2},
                          {x + cell.width - 2, y + cell.height - 2}}) {
        const QRgb corner = grab.pixel(cx, cy);
        EXPECT_EQ(panel_blue(corner), selected)
            << cx << "," << cy << ": " << qRed(corner) << " " << qGreen(corner) << " " << qBlue(corner);
    }
}

// White pixels (text) in the rows top..top+15 of the view's left part.
int white_in_band(const QImage& grab, int top) {
    int white = 0;
    for (int y = top; y < top + 16; ++y)
        for (int x = 8; x < 200; ++x) {
            const QRgb c = grab.pixel(x, y);
            white += qRed(c) > 230 && qGreen(c) > 230 && qBlue(c) > 230 ? 1 : 0;
        }
    return white;
}

// Connects the started program to the local server in its dialog and clicks the button of network.
void choose_network(started_program& run, const std::string& network, const std::string& server_errors) {
    ASSERT_TRUE(run.probe.wait_connected());
    ASSERT_TRUE(run.probe.wait_for([](const widget_tree& t) { return server_name_text(t) == ""; }))
        << run.probe.last_dump().text;
    ASSERT_TRUE(run.probe.type(std::string(dialog_title) + "/1000", "localhost"));
    ASSERT_TRUE(run.probe.click(std::string(dialog_title) + "/1"));
    const std::string button = "button " + network;
    ASSERT_TRUE(run.probe.wait_for([&](const widget_tree& t) { return drawn(t, button) != nullptr; }))
        << run.probe.last_dump().text << server_errors;
    const auto view = window_titled(run.probe.last_dump(), frame_title)->find("earth_view")->geometry();
    const auto [x, y] = centre(drawn(run.probe.last_dump(), button)->geometry);
    krx::qt::testing::click_options at;
    at.at = krx::qt::testing::point{x - view.x, y - view.y};
    ASSERT_TRUE(run.probe.click(std::string(frame_title) + "/earth_view", at));
}

// Shows the network "globe": its sites and link drawn, the lower line empty once it is loaded.
void show_globe(started_program& run, const std::string& server_errors) {
    ASSERT_NO_FATAL_FAILURE(choose_network(run, "globe", server_errors));
    ASSERT_TRUE(run.probe.wait_for([](const widget_tree& t) {
        return drawn(t, "button globe (selected)") && drawn(t, "site s1 green") &&
               drawn(t, "site s2 green") && drawn(t, "site s3 ") && drawn(t, "link s") &&
               drawn(t, "lower: ") && drawn(t, "lower: ")->texts[0] == "lower: ";
    })) << run.probe.last_dump().text;
}

// Bound to the real server: the networks as buttons, the chosen one's sites in their alarm colours and
// its link; a raised alarm turns a ring red, a moved site moves, a new network adds a button, and closing
// the window ends the program with 1.
TEST_F(tarnglobe_in_server, shows_a_network_and_follows_its_events) {
    auto server = start_ryn();
    wait_for_start_up(*server);
    const auto built = first_answer("network_client", {"ryn:\\\\localhost", "globe"});
    ASSERT_EQ(built.exit_code, 0) << built.err << server->err();
    ASSERT_EQ(built.out, "links 1\n");
    ASSERT_NO_FATAL_FAILURE(make_user_key());

    krx::qt::testing::xvfb display;
    const std::string shots = screenshots();
    started_program run(display, root() + "/probe.sock");
    ASSERT_NO_FATAL_FAILURE(show_globe(run, server->err()));
    EXPECT_EQ(stored_server_list(), "localhost");
    const auto view = window_titled(run.probe.last_dump(), frame_title)->find("earth_view")->geometry();
    // A click at a point of the view (the screen's coordinates).
    auto click_at = [&](int x, int y, krx::qt::testing::mouse_button button) {
        krx::qt::testing::click_options at;
        at.button = button;
        at.at = krx::qt::testing::point{x - view.x, y - view.y};
        return bool(run.probe.click(std::string(frame_title) + "/earth_view", at));
    };
    EXPECT_TRUE(run.probe.grab(frame_title, shots + "/shown.png"));
    const auto s2_before = drawn(run.probe.last_dump(), "site s2")->geometry;
    {
        // The selected network's button: its icon over the panel, the column at the top right.
        const QImage shown(QString::fromStdString(shots + "/shown.png"));
        ASSERT_FALSE(shown.isNull());
        const auto cell = drawn(run.probe.last_dump(), "button globe (selected)")->geometry;
        EXPECT_EQ(cell.x - view.x, view.width - 128);
        EXPECT_EQ(cell.y - view.y, 0);
        expect_button_drawn(shown, view, cell, true, "globe");
    }
    {
        // The site's green ring keeps to the symbol's size on the screen (8 pixels at the globe's surface
        // facing the camera, the ring three quarters of it), not some tenths of the globe's radius.
        const QImage shown(QString::fromStdString(shots + "/shown.png"));
        ASSERT_FALSE(shown.isNull());
        const auto [sx, sy] = centre(s2_before);
        int green = 0;
        for (int y = sy - view.y - 40; y <= sy - view.y + 40; ++y)
            for (int x = sx - view.x - 40; x <= sx - view.x + 40; ++x) {
                const QRgb c = shown.valid(x, y) ? shown.pixel(x, y) : 0;
                green += qGreen(c) > 200 && qRed(c) < 60 && qBlue(c) < 60 ? 1 : 0;
            }
        EXPECT_GT(green, 50);
        EXPECT_LT(green, 600);
    }

    // Keypad 8 and 2 step the lighting clock five minutes (shown in the lower line) only with NumLock on.
    const std::string view_path = std::string(frame_title) + "/earth_view";
    auto lower = [](const widget_tree& t) {
        const auto* row = drawn(t, "lower: ");
        return row ? row->texts[0].substr(7) : std::string("<none>");
    };
    ASSERT_TRUE(run.probe.key(view_path, "Num+8"));
    const std::regex clock_text("[0-9]{1,2}/[0-9]{1,2}/[0-9]{4} [0-9]{1,2}:[0-9]{2}:[0-9]{2}");
    ASSERT_TRUE(run.probe.wait_for([&](const widget_tree& t) {
        return std::regex_match(lower(t), clock_text);
    })) << run.probe.last_dump().text;
    const std::string ahead = lower(run.probe.last_dump());
    {
        // The lower line under the upper one at the top left (8, 24), none of it at the window's bottom.
        const auto at = drawn(run.probe.last_dump(), "lower: ")->geometry;
        EXPECT_EQ(at.x - view.x, 8);
        EXPECT_EQ(at.y - view.y, 24);
        EXPECT_GT(at.width, 0);
        ASSERT_TRUE(run.probe.grab(frame_title, shots + "/clock.png"));
        const QImage clock(QString::fromStdString(shots + "/clock.png"));
        ASSERT_FALSE(clock.isNull());
        EXPECT_GT(white_in_band(clock, 24), 40);
        EXPECT_EQ(white_in_band(clock, clock.height() - 22), 0);
    }
    ASSERT_TRUE(run.probe.key(view_path, "Num+2"));
    ASSERT_TRUE(run.probe.wait_for([&](const widget_tree& t) { return lower(t) != ahead; }))
        << run.probe.last_dump().text;
    ASSERT_TRUE(run.probe.key(view_path, "8"));
    ASSERT_TRUE(run.probe.key(view_path, "Num+8"));
    ASSERT_TRUE(run.probe.wait_for([&](const widget_tree& t) { return lower(t) == ahead; }))
        << run.probe.last_dump().text;

    // A site's menu holds its commands and the frame's "View" menu.
    auto popup = [](const widget_tree& t) -> const widget_node* {
        for (const auto& window : t.windows)
            if (window.class_name == "QMenu" && window.visible())
                return &window;
        return nullptr;
    };
    const auto [s2_x, s2_y] = centre(drawn(run.probe.last_dump(), "site s2")->geometry);
    ASSERT_TRUE(click_at(s2_x, s2_y, krx::qt::testing::mouse_button::right));
    ASSERT_TRUE(run.probe.wait_for([&](const widget_tree& t) {
        const auto* menu = popup(t);
        return menu && menu->entry("View");
    })) << run.probe.last_dump().text;
    EXPECT_TRUE(run.probe.grab("popup", shots + "/site-menu.png"));
    ASSERT_TRUE(run.probe.choose("View/Large Icons"));
    ASSERT_TRUE(run.probe.wait_for([](const widget_tree& t) {
        const auto* s2 = drawn(t, "site s2");
        return s2 && s2->geometry.width == 17;
    })) << run.probe.last_dump().text;

    // The globe's menu at a clicked point: "Create Site" there makes a site at that point.
    ASSERT_TRUE(
        click_at(view.x + view.width / 2, view.y + view.height / 2, krx::qt::testing::mouse_button::right));
    ASSERT_TRUE(run.probe.wait_for([&](const widget_tree& t) {
        const auto* menu = popup(t);
        return menu && menu->entry("View") && menu->entry("Create Site");
    })) << run.probe.last_dump().text;
    ASSERT_TRUE(run.probe.choose("Create Site"));
    ASSERT_TRUE(run.probe.wait_for([](const widget_tree& t) {
        return window_titled(t, "Create Site") != nullptr;
    })) << run.probe.last_dump().text;
    ASSERT_TRUE(run.probe.type("Create Site/201", "middle"));
    ASSERT_TRUE(run.probe.click("Create Site/1"));
    ASSERT_TRUE(run.probe.wait_for([&](const widget_tree& t) {
        const auto* site = drawn(t, "site middle");
        if (!site)
            return false;
        const auto [x, y] = centre(site->geometry);
        return std::abs(x - (view.x + view.width / 2)) <= 2 && std::abs(y - (view.y + view.height / 2)) <= 2;
    })) << run.probe.last_dump().text;

    ASSERT_EQ(client("globe-alarm").out, "ok\n");
    ASSERT_TRUE(run.probe.wait_for([](const widget_tree& t) { return drawn(t, "site s1 red") != nullptr; }))
        << run.probe.last_dump().text;
    ASSERT_EQ(client("globe-move").out, "ok\n");
    ASSERT_TRUE(run.probe.wait_for([&](const widget_tree& t) {
        const auto* s2 = drawn(t, "site s2");
        return s2 && !(s2->geometry == s2_before);
    })) << run.probe.last_dump().text;
    EXPECT_TRUE(run.probe.grab(frame_title, shots + "/alarm-and-move.png"));

    // A new network adds its button and the shown one stays selected; the shown one destroyed empties the
    // globe.
    ASSERT_EQ(client("globe-east").out, "ok\n");
    ASSERT_TRUE(run.probe.wait_for([](const widget_tree& t) {
        return drawn(t, "button east") && drawn(t, "button globe (selected)");
    })) << run.probe.last_dump().text;
    {
        // Two buttons, the lower one first: only the shown network's has the panel behind its icon.
        ASSERT_TRUE(run.probe.grab(frame_title, shots + "/two-networks.png"));
        const QImage both(QString::fromStdString(shots + "/two-networks.png"));
        ASSERT_FALSE(both.isNull());
        const auto globe_cell = drawn(run.probe.last_dump(), "button globe (selected)")->geometry;
        const auto east_cell = drawn(run.probe.last_dump(), "button east")->geometry;
        EXPECT_EQ(east_cell.y - view.y, 0);
        EXPECT_EQ(globe_cell.y - view.y, 32);
        expect_button_drawn(both, view, globe_cell, true, "globe");
        expect_button_drawn(both, view, east_cell, false, "east");
    }
    // A caption too long for the right of its cell is drawn whole at its left, inside the view.
    ASSERT_EQ(client("globe-pacific").out, "ok\n");
    ASSERT_TRUE(run.probe.wait_for([](const widget_tree& t) { return drawn(t, "caption Pacific Network"); }))
        << run.probe.last_dump().text;
    {
        EXPECT_TRUE(run.probe.grab(frame_title, shots + "/long-caption.png"));
        const widget_tree& t = run.probe.last_dump();
        for (const char* name : {"caption Pacific Network", "caption east", "caption globe"}) {
            const auto* caption = drawn(t, name);
            ASSERT_NE(caption, nullptr) << name << t.text;
            EXPECT_GE(caption->geometry.x, view.x) << name;
            EXPECT_LE(caption->geometry.x + caption->geometry.width, view.x + view.width) << name;
            EXPECT_GT(caption->geometry.width, 0) << name;
        }
        const auto cell = drawn(t, "button Pacific Network")->geometry;
        EXPECT_LE(drawn(t, "caption Pacific Network")->geometry.x +
                      drawn(t, "caption Pacific Network")->geometry.width,
                  cell.x);
    }
    ASSERT_EQ(client("globe-end").out, "ok\n");
    ASSERT_TRUE(run.probe.wait_for([](const widget_tree& t) {
        return drawn(t, "button east") && !drawn(t, "button globe") && !drawn(t, "site ") &&
               !drawn(t, "link ");
    })) << run.probe.last_dump().text;
    EXPECT_TRUE(run.probe.grab(frame_title, shots + "/destroyed.png"));

    ASSERT_TRUE(run.probe.close(frame_title));
    EXPECT_EQ(run.process->finish(), 1);
}

// A network whose sites cannot be made (the site model missing from the data folder): the selection stops
// at the first site and says why in "Select Network Failed!"; the button stays unselected, no site is
// drawn and the loading count is gone from the lower line, also once the box is closed.
TEST_F(tarnglobe_in_server, a_network_whose_sites_cannot_be_made_is_reported) {
    std::filesystem::remove(std::filesystem::path(root()) / "data" / "TarnGlobe" / "KRX3D_ANTENNA");
    auto server = start_ryn();
    wait_for_start_up(*server);
    ASSERT_EQ(first_answer("network_client", {"ryn:\\\\localhost", "globe"}).out, "links 1\n");
    ASSERT_NO_FATAL_FAILURE(make_user_key());
    krx::qt::testing::xvfb display;
    const std::string shots = screenshots();
    started_program run(display, root() + "/probe.sock");
    ASSERT_NO_FATAL_FAILURE(choose_network(run, "globe", server->err()));
    const std::string caption = "Select Network Failed!";
    ASSERT_TRUE(run.probe.wait_for([&](const widget_tree& t) {
        return box_shows(t, caption, "failed to locate resource!");
    })) << run.probe.last_dump().text;
    const auto shown = [](const widget_tree& t) {
        return drawn(t, "button globe") && !drawn(t, "button globe (selected)") && !drawn(t, "site ") &&
               !drawn(t, "link ") && drawn(t, "lower: ") && drawn(t, "lower: ")->texts[0] == "lower: ";
    };
    EXPECT_TRUE(shown(run.probe.last_dump())) << run.probe.last_dump().text;
    EXPECT_TRUE(run.probe.grab(caption, shots + "/select-failed.png"));
    ASSERT_TRUE(run.probe.key(caption, "Return"));
    ASSERT_TRUE(run.probe.wait_for([&](const widget_tree& t) {
        return !window_titled(t, caption, "QMessageBox") && shown(t);
    })) << run.probe.last_dump().text;
    EXPECT_TRUE(run.probe.grab(frame_title, shots + "/after-failure.png"));
    ASSERT_TRUE(run.probe.close(frame_title));
    EXPECT_EQ(run.process->finish(), 1);
}

// The texts of the user layer's two lines.
std::string line(const widget_tree& t, const std::string& which) {
    const auto* row = drawn(t, which + ": ");
    return row ? row->texts[0].substr(which.size() + 2) : std::string("<none>");
}

// The buttons' models missing from the data folder: the lower line tells it once, the buttons are left
// without icons (their captions still shown and their clicks taken), and the globe with the shown
// network's sites and link is drawn as before.
TEST_F(tarnglobe_in_server, missing_button_models_leave_the_globe_drawn) {
    for (const char* model : {"KRX3D_PANEL", "KRX3D_NETWORK"})
        std::filesystem::remove(std::filesystem::path(root()) / "data" / "TarnGlobe" / model);
    auto server = start_ryn();
    wait_for_start_up(*server);
    ASSERT_EQ(first_answer("network_client", {"ryn:\\\\localhost", "globe"}).out, "links 1\n");
    ASSERT_NO_FATAL_FAILURE(make_user_key());
    krx::qt::testing::xvfb display;
    const std::string shots = screenshots();
    started_program run(display, root() + "/probe.sock");
    ASSERT_TRUE(run.probe.wait_connected());
    ASSERT_TRUE(run.probe.wait_for([](const widget_tree& t) {
        return line(t, "lower").find("Restore of 'r:KRX3D_PANEL' failed.") != std::string::npos &&
               line(t, "lower").find("failed to locate resource!") != std::string::npos;
    })) << run.probe.last_dump().text;
    ASSERT_NO_FATAL_FAILURE(show_globe(run, server->err()));
    const auto view = window_titled(run.probe.last_dump(), frame_title)->find("earth_view")->geometry();
    ASSERT_TRUE(run.probe.grab(frame_title, shots + "/without-button-models.png"));
    const QImage shown(QString::fromStdString(shots + "/without-button-models.png"));
    ASSERT_FALSE(shown.isNull());
    const auto [sx, sy] = centre(drawn(run.probe.last_dump(), "site s2")->geometry);
    int green = 0;
    for (int y = sy - view.y - 40; y <= sy - view.y + 40; ++y)
        for (int x = sx - view.x - 40; x <= sx - view.x + 40; ++x) {
            const QRgb c = shown.valid(x, y) ? shown.pixel(x, y) : 0;
            green += qGreen(c) > 200 && qRed(c) < 60 && qBlue(c) < 60 ? 1 : 0;
        }
    EXPECT_GT(green, 50);
    const auto cell = drawn(run.probe.last_dump(), "button globe (selected)")->geometry;
    EXPECT_FALSE(cyan(shown.pixel(cell.x - view.x + cell.width / 2, cell.y - view.y + cell.height / 2)));
    ASSERT_TRUE(run.probe.close(frame_title));
    EXPECT_EQ(run.process->finish(), 1);
}

// The mouse through the display as a user moves it: the hover texts (a site's name, never one on the far
// side; the coordinates, "N/A" beside the globe), a right drag turning the globe, the wheel zooming out and
// in, and the wheel during a drag rolling the globe about the grabbed point.
TEST_F(tarnglobe_in_server, turns_rolls_and_zooms_with_the_mouse_and_shows_hover_texts) {
    auto server = start_ryn();
    wait_for_start_up(*server);
    ASSERT_EQ(first_answer("network_client", {"ryn:\\\\localhost", "globe"}).out, "links 1\n");
    ASSERT_NO_FATAL_FAILURE(make_user_key());
    krx::qt::testing::xvfb display;
    const std::string shots = screenshots();
    started_program run(display, root() + "/probe.sock");
    ASSERT_NO_FATAL_FAILURE(show_globe(run, server->err()));
    krx::qt::testing::xtest_pointer pointer(display.display());
    using mouse = krx::qt::testing::xtest_pointer;
    const auto view = window_titled(run.probe.last_dump(), frame_title)->find("earth_view")->geometry();
    const auto [cx, cy] = centre(view);
    // s2's place on the screen from the globe's centre (which stays at the view's centre): distance, angle.
    struct place {
        double distance, angle;
    };
    auto s2 = [&, cx = cx, cy = cy](const widget_tree& t) -> std::optional<place> {
        const auto* row = drawn(t, "site s2");
        if (!row)
            return std::nullopt;
        const auto [x, y] = centre(row->geometry);
        return place{std::hypot(x - cx, y - cy), std::atan2(y - cy, x - cx) * 180 / 3.14159265358979};
    };

    // The pointer over the network's button lights it: its tooltip in the upper line, its icon drawn larger.
    {
        auto icon_width = [&](const std::string& shot) {
            const QImage grab(QString::fromStdString(shot));
            const auto cell = drawn(run.probe.last_dump(), "button globe")->geometry;
            const int y = cell.y - view.y + cell.height / 2;
            int wide = 0;
            for (int x = cell.x - view.x - 4; x < cell.x - view.x + cell.width + 4; ++x)
                wide += cyan(grab.pixel(x, y)) ? 1 : 0;
            return wide;
        };
        pointer.move(view.x + 5, view.y + view.height / 2);
        ASSERT_TRUE(run.probe.wait_for([](const widget_tree& t) { return line(t, "upper") == "N/A"; }));
        ASSERT_TRUE(run.probe.grab(frame_title, shots + "/button.png"));
        const int plain = icon_width(shots + "/button.png");
        const auto [bx, by] = centre(drawn(run.probe.last_dump(), "button globe")->geometry);
        pointer.move(bx, by);
        ASSERT_TRUE(run.probe.wait_for([](const widget_tree& t) {
            return line(t, "upper") == "Click to display highlighted network";
        })) << run.probe.last_dump().text;
        ASSERT_TRUE(run.probe.grab(frame_title, shots + "/button-hot.png"));
        const int hot = icon_width(shots + "/button-hot.png");
        EXPECT_GT(plain, 16);
        EXPECT_GE(hot, plain + 2) << plain;
        // Pressed, it turns an eighth of a turn about its upright axis (its screen looks narrower); moved
        // off with the button held it faces the front again (still lit), and the release there clicks
        // nothing.
        pointer.press(mouse::left);
        int pressed = 0;
        EXPECT_TRUE(ryn_test::wait_until([&] {
            run.probe.grab(frame_title, shots + "/button-pressed.png");
            pressed = icon_width(shots + "/button-pressed.png");
            return pressed > 0 && pressed < hot * 8 / 10;
        })) << pressed
            << " " << hot;
        pointer.move(view.x + 5, view.y + view.height / 2);
        int moved_off = 0;
        EXPECT_TRUE(ryn_test::wait_until([&] {
            run.probe.grab(frame_title, shots + "/button-moved-off.png");
            moved_off = icon_width(shots + "/button-moved-off.png");
            return moved_off >= hot - 1 && moved_off <= hot + 1;
        })) << moved_off
            << " " << hot;
        pointer.release(mouse::left);
    }

    // Over s2 (10N 20E) its name and its coordinates; over s1's point (123.25W, on the far side) the globe
    // in front of it and no name; beside the globe "N/A".
    const std::regex coordinates("[NS][0-9]{1,2}°[0-9]{2}'[0-9]{2}\", [EW][0-9]{1,3}°[0-9]{2}'[0-9]{2}\"");
    {
        const auto [x, y] = centre(drawn(run.probe.last_dump(), "site s2")->geometry);
        pointer.move(x, y);
        ASSERT_TRUE(run.probe.wait_for([&](const widget_tree& t) {
            return line(t, "lower") == "s2" && std::regex_match(line(t, "upper"), coordinates);
        })) << run.probe.last_dump().text;
        const std::string upper = line(run.probe.last_dump(), "upper");
        EXPECT_EQ(upper.rfind("N9°", 0) == 0 || upper.rfind("N10°", 0) == 0, true) << upper;
        EXPECT_TRUE(upper.find(", E19°") != std::string::npos || upper.find(", E20°") != std::string::npos)
            << upper;
        EXPECT_TRUE(run.probe.grab(frame_title, shots + "/hover-site.png"));
    }
    {
        const auto [x, y] = centre(drawn(run.probe.last_dump(), "site s1")->geometry);
        pointer.move(x, y);
        ASSERT_TRUE(run.probe.wait_for([&](const widget_tree& t) {
            return line(t, "lower").empty() && std::regex_match(line(t, "upper"), coordinates);
        })) << run.probe.last_dump().text;
    }
    pointer.move(view.x + 5, cy);
    ASSERT_TRUE(run.probe.wait_for([&](const widget_tree& t) {
        return line(t, "lower").empty() && line(t, "upper") == "N/A";
    })) << run.probe.last_dump().text;

    // A right drag from the centre 60 pixels to the right turns the globe with the pointer; the hover
    // texts stay as they were when the drag began.
    pointer.move(cx, cy);
    ASSERT_TRUE(run.probe.wait_for([&](const widget_tree& t) {
        return line(t, "upper").rfind("N0°00'", 0) == 0;
    })) << run.probe.last_dump().text;
    const std::string upper_at_centre = line(run.probe.last_dump(), "upper");
    const auto s2_before = drawn(run.probe.last_dump(), "site s2")->geometry;
    pointer.press(mouse::right);
    for (int step = 1; step <= 6; ++step)
        pointer.move(cx + 10 * step, cy);
    ASSERT_TRUE(run.probe.wait_for([&](const widget_tree& t) {
        const auto* row = drawn(t, "site s2");
        return row && row->geometry.x - s2_before.x > 30 && std::abs(row->geometry.y - s2_before.y) < 15;
    })) << run.probe.last_dump().text;
    EXPECT_EQ(line(run.probe.last_dump(), "upper"), upper_at_centre);
    pointer.release(mouse::right);
    // The dump above may have come before the drag's last moves were handled: the globe has its final turn
    // once the hover texts follow the pointer again, which they do only after the release.
    pointer.move(view.x + 5, cy);
    ASSERT_TRUE(run.probe.wait_for([&](const widget_tree& t) { return line(t, "upper") == "N/A"; }))
        << run.probe.last_dump().text;
    EXPECT_TRUE(run.probe.grab(frame_title, shots + "/turned.png"));

    // The wheel forward zooms out (s2 nearer the centre), back zooms in again.
    const place turned = *s2(run.probe.last_dump());
    pointer.notch(mouse::wheel_forward);
    ASSERT_TRUE(run.probe.wait_for([&](const widget_tree& t) {
        const auto now = s2(t);
        return now && now->distance < turned.distance * 0.95;
    })) << run.probe.last_dump().text;
    EXPECT_TRUE(run.probe.grab(frame_title, shots + "/zoomed-out.png"));
    pointer.notch(mouse::wheel_back);
    ASSERT_TRUE(run.probe.wait_for([&](const widget_tree& t) {
        const auto now = s2(t);
        return now && std::abs(now->distance - turned.distance) < 2;
    })) << run.probe.last_dump().text;

    // During a drag three notches roll the globe 12 degrees about the grabbed point: s2 turns about the
    // centre, keeping its distance.
    // Pressed where the turn ended.
    pointer.move(cx + 60, cy);
    pointer.press(mouse::right);
    pointer.move(cx + 20, cy);
    ASSERT_TRUE(run.probe.wait_for([&](const widget_tree& t) {
        const auto now = s2(t);
        return now && std::abs(now->angle - turned.angle) > 0.5;
    })) << run.probe.last_dump().text;
    const place dragged = *s2(run.probe.last_dump());
    for (int notch = 0; notch < 3; ++notch)
        pointer.notch(mouse::wheel_forward);
    ASSERT_TRUE(run.probe.wait_for([&](const widget_tree& t) {
        const auto now = s2(t);
        return now && std::abs(std::abs(now->angle - dragged.angle) - 12) < 2.5;
    })) << run.probe.last_dump().text;
    EXPECT_LT(std::abs(s2(run.probe.last_dump())->distance - dragged.distance), dragged.distance * 0.05);
    pointer.release(mouse::right);
    EXPECT_TRUE(run.probe.grab(frame_title, shots + "/rolled.png"));

    ASSERT_TRUE(run.probe.close(frame_title));
    EXPECT_EQ(run.process->finish(), 1);
}

// A network of 800 sites loads with its count in the lower line: while the sites come in the window
// answers and the line shows a count that grows. The close asked for meanwhile ends the program once the
// load is done (no more dumps of the growing tree slow it down; on a loaded machine that takes minutes
// under the sanitizers).
TEST_F(tarnglobe_in_server, counts_the_sites_in_the_lower_line_while_a_large_network_loads) {
    auto server = start_ryn();
    wait_for_start_up(*server);
    const auto built = first_answer("network_client", {"ryn:\\\\localhost", "ring", "800"});
    ASSERT_EQ(built.out, "links 799\n") << built.err << server->err();
    ASSERT_NO_FATAL_FAILURE(make_user_key());
    krx::qt::testing::xvfb display;
    const std::string shots = screenshots();
    started_program run(display, root() + "/probe.sock");
    ASSERT_NO_FATAL_FAILURE(choose_network(run, "ring", server->err()));
    const std::regex loading("Loading network: ([0-9]+) sites");
    auto loaded = [&](const widget_tree& t) {
        std::smatch count;
        const std::string text = line(t, "lower");
        return std::regex_match(text, count, loading) ? std::stol(count[1].str()) : -1L;
    };
    long first = -1;
    ASSERT_TRUE(run.probe.wait_for([&](const widget_tree& t) {
        first = loaded(t);
        return first > 0 && first < 800;
    })) << line(run.probe.last_dump(), "lower");
    EXPECT_TRUE(run.probe.grab(frame_title, shots + "/loading.png"));
    ASSERT_TRUE(run.probe.wait_for([&](const widget_tree& t) {
        const long now = loaded(t);
        return now > first && now < 800;
    })) << first
        << " then " << line(run.probe.last_dump(), "lower");
    ASSERT_TRUE(run.probe.close(frame_title));
    EXPECT_EQ(run.process->finish(std::chrono::minutes(4)), 1);
}

// A server without the network service: the failure of reaching it is shown in "Error Occured!" over the
// frame, and the program ends with 255.
class tarnglobe_without_network : public ryn_test::server_fixture {
protected:
    void SetUp() override {
        server_fixture::SetUp();
        set_install_path();
        ASSERT_NO_FATAL_FAILURE(register_libraries({"KRX.ps.so", "RYN.ps.so", "network-proxy.so"}));
        ASSERT_EQ(run_ryn({"-Service"}).exit_code, 0);
    }
};

TEST_F(tarnglobe_without_network, a_server_without_the_network_service_is_reported) {
    auto server = start_ryn();
    wait_for_start_up(*server);
    ASSERT_NO_FATAL_FAILURE(make_user_key());
    krx::qt::testing::xvfb display;
    const std::string shots = screenshots();
    started_program run(display, root() + "/probe.sock");
    ASSERT_TRUE(run.probe.wait_connected());
    ASSERT_TRUE(run.probe.wait_for([](const widget_tree& t) { return server_name_text(t) == ""; }))
        << run.probe.last_dump().text;
    ASSERT_TRUE(run.probe.type(std::string(dialog_title) + "/1000", "localhost"));
    ASSERT_TRUE(run.probe.click(std::string(dialog_title) + "/1"));
    ASSERT_TRUE(run.probe.wait_for([](const widget_tree& t) {
        return window_titled(t, "Error Occured!", "QMessageBox") != nullptr && window_titled(t, frame_title);
    })) << run.probe.last_dump().text
        << server->err();
    EXPECT_TRUE(run.probe.grab("Error Occured!", shots + "/no-network-service.png"));
    EXPECT_EQ(stored_server_list(), "localhost");
    ASSERT_TRUE(run.probe.key("Error Occured!", "Return"));
    EXPECT_EQ(run.process->finish(), 255);
}

// Moves the pressed pointer from one screen point to another and nudges it there until the globe's hover
// texts, which follow a drag, changed twice while followed holds: a drag's source sends a position only
// after the target answered the one before, so the source then holds the globe's answer for that point.
// Without followed nothing is awaited; false when the globe did not follow within 20 seconds.
bool carry_to(probe_client& globe, krx::qt::testing::xtest_pointer& pointer, std::pair<int, int> from,
              std::pair<int, int> to, const std::function<bool(const widget_tree&)>& followed) {
    for (int step = 1; step <= 10; ++step)
        pointer.move(from.first + (to.first - from.first) * step / 10,
                     from.second + (to.second - from.second) * step / 10);
    int nudge = 0, changes = -1;
    std::string upper;
    return !followed || globe.wait_for(
                            [&](const widget_tree& t) {
                                // Right or not by the parity of the count's bits: a source that misses
                                // nudges at a steady rate still sends both points.
                                pointer.move(to.first + std::popcount(unsigned(++nudge)) % 2, to.second);
                                if (!followed(t))
                                    return false;
                                if (line(t, "upper") != upper) {
                                    upper = line(t, "upper");
                                    ++changes;
                                }
                                return changes >= 2;
                            },
                            std::chrono::seconds(20));
}

// A program on the same display drags server objects onto the globe as the console's list rows do (the
// pointer moved and released through the display): data without the object is refused, the stand-in
// module's item 3 dropped on s1's point, where the globe hides s1, goes nowhere, and dropped on s2 it is
// inserted there by the server (read back through the network service).
TEST_F(tarnglobe_in_server, a_server_object_dragged_from_another_program_onto_a_site_is_inserted) {
    auto server = start_ryn();
    wait_for_start_up(*server);
    ASSERT_EQ(first_answer("network_client", {"ryn:\\\\localhost", "globe"}).out, "links 1\n");
    ASSERT_NO_FATAL_FAILURE(make_user_key());
    krx::qt::testing::xvfb display;
    const std::string shots = screenshots();
    started_program run(display, root() + "/probe.sock");
    ASSERT_NO_FATAL_FAILURE(show_globe(run, server->err()));
    ASSERT_EQ(client("globe-count").out, "s1 holds 2, s2 holds 1\n");
    krx::qt::testing::xtest_pointer pointer(display.display());
    using mouse = krx::qt::testing::xtest_pointer;
    const auto view = window_titled(run.probe.last_dump(), frame_title)->find("earth_view")->geometry();
    const auto s1 = centre(drawn(run.probe.last_dump(), "site s1")->geometry);
    const auto s2 = centre(drawn(run.probe.last_dump(), "site s2")->geometry);
    const std::regex coordinates("[NS][0-9]{1,2}°[0-9]{2}'[0-9]{2}\", [EW][0-9]{1,3}°[0-9]{2}'[0-9]{2}\"");

    // Starts the source with what it drags, presses its window (at 800,100, beside the globe's frame, so that
    // the way never crosses the bare screen), moves to the point and nudges the pointer there until the
    // globe's hover texts, which follow the drag, changed twice there: a source sends a position only after
    // the target answered the one before, so the source then holds the globe's answer for that point.
    // Releases there; the source goes on serving the dragged data until it ends. On a loaded display the
    // source's toolkit now and then loses the drag (it tells the globe the drag left and sends no more
    // positions); such a drag is released, nothing dropped, and made again.
    auto drag_to = [&](const std::string& what, std::pair<int, int> to,
                       const std::function<bool(const widget_tree&)>& followed) {
        std::unique_ptr<krx::testing::peer_process> source;
        for (int attempt = 1; attempt <= 3; ++attempt) {
            {
                program_environment env(display, {});
                source = std::make_unique<krx::testing::peer_process>(
                    "globe_drag_source", std::vector<std::string>{"localhost", what});
            }
            EXPECT_EQ(source->read_line(), "ready");
            pointer.move(860, 160);
            pointer.press(mouse::left);
            const bool held = carry_to(run.probe, pointer, {860, 160}, to, followed);
            pointer.release(mouse::left);
            EXPECT_EQ(source->read_line(), what == "--plain" ? "dragged none" : "dragged");
            if (held)
                return source;
            EXPECT_EQ(source->finish(), 0);
        }
        ADD_FAILURE() << "the globe never followed the drag to the point: " << run.probe.last_dump().text;
        return source;
    };
    auto over_s2 = [&](const widget_tree& t) {
        return line(t, "lower") == "s2" && std::regex_match(line(t, "upper"), coordinates);
    };
    // The coordinates of the globe's points in front of s1 where the drag ends, from hovering there.
    std::vector<std::string> before_s1;
    for (int dx : {0, 1}) {
        pointer.move(view.x + 5, view.y + view.height / 2);
        ASSERT_TRUE(run.probe.wait_for([](const widget_tree& t) { return line(t, "upper") == "N/A"; }));
        pointer.move(s1.first + dx, s1.second);
        ASSERT_TRUE(run.probe.wait_for([&](const widget_tree& t) {
            return line(t, "lower").empty() && std::regex_match(line(t, "upper"), coordinates);
        })) << run.probe.last_dump().text;
        before_s1.push_back(line(run.probe.last_dump(), "upper"));
    }
    auto over_s1 = [&](const widget_tree& t) {
        return line(t, "lower").empty() &&
               std::find(before_s1.begin(), before_s1.end(), line(t, "upper")) != before_s1.end();
    };

    // The globe refuses the plain data at its entry and follows it no further.
    auto plain = drag_to("--plain", s2, nullptr);
    EXPECT_EQ(plain->finish(), 0);
    auto hidden = drag_to("3", s1, over_s1);
    EXPECT_EQ(hidden->finish(), 0);
    EXPECT_EQ(client("globe-count").out, "s1 holds 2, s2 holds 1\n");

    // The globe handles drops in turn: once s2 holds the item, an insertion into s1 would have been made.
    auto item = drag_to("3", s2, over_s2);
    EXPECT_TRUE(ryn_test::wait_until([&] { return client("globe-count").out == "s1 holds 2, s2 holds 2\n"; }))
        << client("globe-count").out << client("globe-count").err;
    EXPECT_EQ(item->finish(), 0);
    EXPECT_TRUE(run.probe.grab(frame_title, shots + "/dropped.png"));

    ASSERT_TRUE(run.probe.close(frame_title));
    EXPECT_EQ(run.process->finish(), 1);
}

// The real console on the globe's display beside the globe: the server registered as the console's tests
// register it, with the network service, its stand-in items module and the console's network plug-in.
class tarnglobe_beside_console : public tarnview_testing::console_harness {
protected:
    std::vector<std::string> services() const override {
        return {"UiTestTree", "Network", "NetworkTestItems"};
    }
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(console_harness::SetUp());
        ASSERT_NO_FATAL_FAILURE(install_globe(ryn_test::build_folder(), root()));
    }
    std::string count() {
        return krx::testing::run_program("network_client", {"ryn:\\\\localhost", "globe-count"}, {},
                                         environment())
            .out;
    }
};

// A tile of the console's list view dragged onto the globe's site s2 (the pointer pressed on the tile,
// moved and released through the display): the console's drag carries the object's moniker name to the
// globe, and the server inserts the object into the site (read back through the network service).
TEST_F(tarnglobe_beside_console, a_tile_of_the_consoles_list_dragged_onto_a_site_is_inserted_there) {
    ASSERT_EQ(first_answer("network_client", {"ryn:\\\\localhost", "globe"}).out, "links 1\n");
    ASSERT_NO_FATAL_FAILURE(make_user_key());
    krx::qt::testing::xvfb display(1640, 640);
    const std::string shots = ::screenshots();
    started_program globe(display, root() + "/globe-probe.sock");
    ASSERT_NO_FATAL_FAILURE(show_globe(globe, server().err()));
    ASSERT_EQ(count(), "s1 holds 2, s2 holds 1\n");
    {
        // Activation starts the console with this process's environment (the probe's from SetUp).
        program_environment env(display, {});
        ASSERT_TRUE(open_frame(u"uitest:ui-test", false));
    }
    krx::qt::testing::xtest_pointer pointer(display.display());
    // Both frames open at 0,0: the console's goes beside the globe's.
    auto tile = [](const widget_tree& t) -> const krx::qt::testing::view_row* {
        const auto* frame = t.window("frame");
        const auto* list = t.find("frame/view/list-view");
        if (!frame || frame->geometry().x != 800 || !list)
            return nullptr;
        const auto* row = list->row("alpha");
        return row && row->geometry.x >= 800 && row->geometry.width > 0 ? row : nullptr;
    };
    ASSERT_TRUE(probe().wait_for([&](const widget_tree& t) {
        return tile(t) || (pointer.move_window("TarnView", 800, 0), false);
    })) << probe().last_dump().text;
    const auto from = centre(tile(probe().last_dump())->geometry);
    const auto to = centre(drawn(globe.probe.last_dump(), "site s2")->geometry);
    const std::regex coordinates("[NS][0-9]{1,2}°[0-9]{2}'[0-9]{2}\", [EW][0-9]{1,3}°[0-9]{2}'[0-9]{2}\"");
    auto over_s2 = [&](const widget_tree& t) {
        return line(t, "lower") == "s2" && std::regex_match(line(t, "upper"), coordinates);
    };

    // Pressed on the tile, carried onto s2 until the globe follows there, released. A drag the console's
    // toolkit loses under load (its positions stop) is made again.
    bool held = false;
    for (int attempt = 1; attempt <= 3 && !held; ++attempt) {
        pointer.move(from.first, from.second);
        pointer.press(krx::qt::testing::xtest_pointer::left);
        held = carry_to(globe.probe, pointer, from, to, over_s2);
        pointer.release(krx::qt::testing::xtest_pointer::left);
    }
    ASSERT_TRUE(held) << globe.probe.last_dump().text;
    EXPECT_TRUE(ryn_test::wait_until([&] { return count() == "s1 holds 2, s2 holds 2\n"; })) << count();
    EXPECT_TRUE(globe.probe.grab(frame_title, shots + "/dropped.png"));
    save("beside-the-globe");

    ASSERT_TRUE(globe.probe.close(frame_title));
    EXPECT_EQ(globe.process->finish(), 1);
}

} // namespace
