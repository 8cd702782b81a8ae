// The real server on a scratch store with UiTestTree, and UiTestPlugin listed for the console side: a
// program with no display binds the server and reads the tree's names and columns through the instance
// UIs that panekit builds from the plug-in's rows.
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

class ui_tree_in_server : public server_fixture {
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

TEST_F(ui_tree_in_server, a_program_without_a_display_reads_the_trees_names_and_columns) {
    auto server = start_ryn();
    ASSERT_TRUE(wait_until([&] {
        return server->err().find("Service initialization complete...") != std::string::npos ||
               !server->running();
    })) << server->err();
    auto run = krx::testing::run_program("ui_tree_client", {"ryn:\\\\localhost"}, {}, environment());
    ASSERT_EQ(run.exit_code, 0) << run.err << server->err();
    EXPECT_EQ(lines_of(run.out),
              (std::vector<std::string>{"alpha Status=OK Kind=item", "beta Status=OK Kind=item",
                                        "gamma Status=OK Kind=item", "folder Kind=folder",
                                        "  delta Status=OK Kind=item", "  epsilon Status=OK Kind=item"}))
        << run.err;
    server->signal(SIGTERM);
    EXPECT_EQ(server->wait_exit(), 0) << server->err();
}

} // namespace

// As a console's UI thread: the tree walked through ui::INode2, the compound's columns with the alarm
// status first, a count set in the server heard as ColumnChanged then StatusChanged on the UI thread, and
// nothing held in the server after the last Unadvise; both built-in kinds and the plug-in's rendered three
// ways.
TEST_F(ui_tree_in_server, a_ui_thread_walks_the_tree_and_hears_a_count_set_in_the_server) {
    auto server = start_ryn();
    ASSERT_TRUE(wait_until([&] {
        return server->err().find("Service initialization complete...") != std::string::npos ||
               !server->running();
    })) << server->err();
    auto run = krx::testing::run_program("ui_tree_client", {"ryn:\\\\localhost", "live"}, {}, environment());
    ASSERT_EQ(run.exit_code, 0) << run.err << server->err();
    EXPECT_EQ(lines_of(run.out),
              (std::vector<std::string>{
                  "node alpha", "node beta", "node gamma", "node folder", "  node delta", "  node epsilon",
                  "column Status=OK", "column Kind=item", "event ColumnChanged 0 on the UI thread",
                  "event StatusChanged 3 on the UI thread", "sinks 1", "sinks 0",
                  // the built-in kinds' coloured text alone, the plug-in's text alone
                  "render generic xml hi", "render generic text hi", "render generic coloured hi FFFFFF",
                  "render status xml hi", "render status text hi", "render status coloured hi 00FF00",
                  "render plugin xml hey", "render plugin text hey", "render plugin coloured hey FFFFFF"}))
        << run.err;
    server->signal(SIGTERM);
    EXPECT_EQ(server->wait_exit(), 0) << server->err();
}
