// The real server on a scratch store with UiTestTree, and UiTestPlugin listed for the console side:
// programs with no display show the tree and the list view's rows over the server's objects.
#include "server_process.h"

#include <panekit/testing/ui_test_tree.h>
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

class tree_view_in_server : public server_fixture {
protected:
    void SetUp() override {
        server_fixture::SetUp();
        set_install_path();
        for (const char* library : {"KRX.ps.so", "RYN.ps.so", "network-proxy.so", "UiTestTree.so"}) {
            const auto result = krx::testing::run_program(
                "krxregsvr", {(library_folder() / library).string()}, {}, environment());
            ASSERT_EQ(result.exit_code, 0) << library << ": " << result.err;
        }
        set_service(u"UiTestTree", panekit_test::CLSID_UiTestTree_text);
        ASSERT_EQ(run_ryn({"-Service"}).exit_code, 0);
        // The console side's module list, as register-modules writes it.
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

// The folder's rows on a console's UI thread: expansion, a count set in the server turning delta's
// status image from no alarm to alarmed, alpha inserted and removed live, the expansion stream round trip
// byte for byte, a drop carrying only a moniker name bound and inserted, and a collapse that drops the rows
// until the next expansion.
TEST_F(tree_view_in_server, rows_follow_the_server) {
    auto server = start_ryn();
    ASSERT_TRUE(wait_until([&] {
        return server->err().find("Service initialization complete...") != std::string::npos ||
               !server->running();
    })) << server->err();
    auto run = krx::testing::run_program("tree_view_client", {"ryn:\\\\localhost"}, {}, environment());
    ASSERT_EQ(run.exit_code, 0) << run.err << server->err();
    EXPECT_EQ(lines_of(run.out), (std::vector<std::string>{"rows delta:1 epsilon:1", "rows delta:2 epsilon:1",
                                                           "rows delta:2 epsilon:1 alpha:1", "stream same",
                                                           "rows delta:2 epsilon:1", "drop link",
                                                           "rows delta:2 epsilon:1 beta:1", "rows",
                                                           "rows delta:2 epsilon:1 beta:1"}))
        << run.err;
    server->signal(SIGTERM);
    EXPECT_EQ(server->wait_exit(), 0) << server->err();
}

using list_view_in_server = tree_view_in_server;

// The folder's list rows: a count set in the server turning delta's Status tile from green to red with the
// count as its text, alpha inserted and removed live, the boundaries' stream round trip byte for byte, and a
// refresh that keeps the rows.
TEST_F(list_view_in_server, rows_and_tiles_follow_the_server) {
    auto server = start_ryn();
    ASSERT_TRUE(wait_until([&] {
        return server->err().find("Service initialization complete...") != std::string::npos ||
               !server->running();
    })) << server->err();
    auto run = krx::testing::run_program("list_view_client", {"ryn:\\\\localhost"}, {}, environment());
    ASSERT_EQ(run.exit_code, 0) << run.err << server->err();
    const std::string delta = "delta[Status=OK:1,Kind=item:3]";
    const std::string alarmed = "delta[Status=3 Alarms:2,Kind=item:3]";
    const std::string epsilon = " epsilon[Status=OK:1,Kind=item:3]";
    EXPECT_EQ(lines_of(run.out),
              (std::vector<std::string>{"rows " + delta + epsilon, "rows " + alarmed + epsilon,
                                        "rows " + alarmed + epsilon + " alpha[Status=OK:1,Kind=item:3]",
                                        "stream same", "rows " + alarmed + epsilon,
                                        "rows " + alarmed + epsilon, "behind same", "behind same"}))
        << run.err;
    server->signal(SIGTERM);
    EXPECT_EQ(server->wait_exit(), 0) << server->err();
}

} // namespace
