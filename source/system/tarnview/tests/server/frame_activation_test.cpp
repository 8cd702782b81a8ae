// The real console, started by activation against the real server: registered in a scratch store as
// run.sh registers it, frames made and driven through IFrame by a client with no display, the process
// ending once its last frame is gone.
#include "server_process.h"

#include <panekit/testing/ui_test_tree.h>
#include <win/registry.h>
#include <win/text.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace ryn_test;

std::filesystem::path library_folder() {
    return std::filesystem::path(krx::testing::build_program("ryn")).parent_path().parent_path() / "lib";
}

class console_activation : public server_fixture {
protected:
    void SetUp() override {
        server_fixture::SetUp();
        set_install_path();
        for (const char* library :
             {"KRX.ps.so", "RYN.ps.so", "network-proxy.so", "UiTestTree.so", "KRX-Ctrls.so"}) {
            const auto result = krx::testing::run_program(
                "krxregsvr", {(library_folder() / library).string()}, {}, environment());
            ASSERT_EQ(result.exit_code, 0) << library << ": " << result.err;
        }
        const auto registered = krx::testing::run_program("tarnview", {"-RegServer"}, {}, environment());
        ASSERT_EQ(registered.exit_code, 0) << registered.err;
        set_service(u"UiTestTree", panekit_test::CLSID_UiTestTree_text);
        ASSERT_EQ(run_ryn({"-Service"}).exit_code, 0);
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Tarnwick\\KRX\\3.0\\UserInterface\\Modules",
                                  0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
                  ERROR_SUCCESS);
        std::u16string path = krx::platform::to_utf16((library_folder() / "UiTestPlugin.so").string());
        ASSERT_EQ(RegSetValueExW(key, u"0", 0, REG_SZ, reinterpret_cast<const BYTE*>(path.c_str()),
                                 static_cast<DWORD>((path.size() + 1) * sizeof(WCHAR))),
                  ERROR_SUCCESS);
        RegCloseKey(key);
    }
};

// A frame released unshown ends the console at once; one opened on an item and shown keeps it while
// no client holds it, and once hidden and released it goes and the console ends.
TEST_F(console_activation, frames_made_by_activation_keep_the_console_until_the_last_goes) {
    auto server = start_ryn();
    ASSERT_TRUE(wait_until([&] {
        return server->err().find("Service initialization complete...") != std::string::npos ||
               !server->running();
    })) << server->err();
    // Activation starts the console with the client's environment: the offscreen platform reaches it.
    const auto run = krx::testing::run_program("frame_client", {"ryn:\\\\localhost"}, {},
                                               environment({{"QT_QPA_PLATFORM", "offscreen"}}));
    ASSERT_EQ(run.exit_code, 0) << run.err << run.out << server->err();
    EXPECT_EQ(lines_of(run.out),
              (std::vector<std::string>{"created", "unshown ended", "shown", "kept", "ended"}))
        << run.err;
    server->signal(SIGTERM);
    EXPECT_EQ(server->wait_exit(), 0) << server->err();
}

// True when every folder above path lets others pass.
bool passable(std::filesystem::path path) {
    for (path = path.parent_path(); path != path.parent_path(); path = path.parent_path())
        if ((std::filesystem::status(path).permissions() & std::filesystem::perms::others_exec) ==
            std::filesystem::perms::none)
            return false;
    return true;
}

// Each Unix user gets a console of its own: another user's frame client (as root, where the store's and the
// build's folders let others pass) starts one and drives its frames as this user's does.
TEST_F(console_activation, the_consoles_of_two_unix_users_each_serve_their_own_user) {
    constexpr uid_t nobody = 65534;
    if (::geteuid() != 0 || ::access("/usr/bin/setpriv", X_OK) != 0)
        GTEST_SKIP() << "needs root and setpriv, to run as another user";
    if (!passable(root()) || !passable(krx::testing::build_program("frame_client")))
        GTEST_SKIP() << "the scratch folder or the build tree is closed to other users";
    ASSERT_EQ(::chmod(root().c_str(), 0755), 0);
    const std::string home = root() + "/home-of-nobody";
    std::filesystem::create_directories(home);
    ASSERT_EQ(::chown(home.c_str(), nobody, nobody), 0);
    auto server = start_ryn();
    ASSERT_TRUE(wait_until([&] {
        return server->err().find("Service initialization complete...") != std::string::npos ||
               !server->running();
    })) << server->err();
    const std::vector<std::string> steps{"created", "unshown ended", "shown", "kept", "ended"};
    const auto mine = krx::testing::run_program("frame_client", {"ryn:\\\\localhost"}, {},
                                                environment({{"QT_QPA_PLATFORM", "offscreen"}}));
    EXPECT_EQ(mine.exit_code, 0) << mine.err;
    EXPECT_EQ(lines_of(mine.out), steps) << mine.err;
    const auto others = krx::testing::run_program(
        "/usr/bin/setpriv",
        {"--reuid=" + std::to_string(nobody), "--regid=" + std::to_string(nobody), "--clear-groups",
         krx::testing::build_program("frame_client"), "ryn:\\\\localhost"},
        {}, environment({{"QT_QPA_PLATFORM", "offscreen"}, {"HOME", home}}));
    EXPECT_EQ(others.exit_code, 0) << others.err;
    EXPECT_EQ(lines_of(others.out), steps) << others.err;
    server->signal(SIGTERM);
    EXPECT_EQ(server->wait_exit(), 0) << server->err();
}

// A console that cannot listen for its clients (here its user's endpoint folder is a file) ends at once
// and says why; the activation that started it fails.
TEST_F(console_activation, a_console_that_cannot_listen_ends_at_once_and_says_why) {
    auto server = start_ryn();
    ASSERT_TRUE(wait_until([&] {
        return server->err().find("Service initialization complete...") != std::string::npos ||
               !server->running();
    })) << server->err();
    const std::string folder = root() + "/users/" + std::to_string(::geteuid()) + "/remoting";
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(std::filesystem::path(folder).parent_path());
    std::ofstream(folder) << "not a folder";
    const auto run = krx::testing::run_program("frame_client", {"ryn:\\\\localhost"}, {},
                                               environment({{"QT_QPA_PLATFORM", "offscreen"}}));
    EXPECT_EQ(run.exit_code, 1) << run.out;
    EXPECT_NE(run.err.find("tarnview: cannot listen for its user's clients at " + folder + "/"),
              std::string::npos)
        << run.err;
    EXPECT_NE(run.err.find("0x80070005 Access is denied."), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("failed"), std::string::npos) << run.err;
    server->signal(SIGTERM);
    EXPECT_EQ(server->wait_exit(), 0) << server->err();
}

} // namespace
