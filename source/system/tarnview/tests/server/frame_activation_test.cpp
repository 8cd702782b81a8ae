// The real console, started by activation against the real server: registered in a scratch store as
// run.sh registers it, frames made and driven through IFrame by a client with no display, the process
// ending once its last frame is gone.
#include "server_process.h"

#include <win/registry.h>
#include <win/text.h>

#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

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
        set_service(u"UiTestTree", u"{3F1D6B20-7C4E-4E0A-9B51-2D8E6A100001}");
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

} // namespace
