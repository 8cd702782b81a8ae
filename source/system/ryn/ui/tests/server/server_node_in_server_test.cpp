// The real server on a scratch store, and RYN.ui listed for the console side: a program with no display
// reads the server node's name, columns and menu through the instance UI panekit builds from the plug-in,
// and runs a command against the server.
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

class server_node_in_server : public server_fixture {
protected:
    void SetUp() override {
        server_fixture::SetUp();
        set_install_path();
        for (const char* library : {"KRX.ps.so", "RYN.ps.so"}) {
            const auto result = krx::testing::run_program(
                "krxregsvr", {(library_folder() / library).string()}, {}, environment());
            ASSERT_EQ(result.exit_code, 0) << library << ": " << result.err;
        }
        ASSERT_EQ(run_ryn({"-Service"}).exit_code, 0);
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Tarnwick\\KRX\\3.0\\UserInterface\\Modules",
                                  0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
                  ERROR_SUCCESS);
        std::u16string path = krx::platform::to_utf16((library_folder() / "RYN.ui.so").string());
        ASSERT_EQ(RegSetValueExW(key, u"0", 0, REG_SZ, reinterpret_cast<const BYTE*>(path.c_str()),
                                 static_cast<DWORD>((path.size() + 1) * sizeof(WCHAR))),
                  ERROR_SUCCESS);
        RegCloseKey(key);
    }
};

TEST_F(server_node_in_server, shows_the_machine_its_columns_and_menu_and_runs_a_command) {
    auto server = start_ryn();
    ASSERT_TRUE(wait_until([&] {
        return server->err().find("Service initialization complete...") != std::string::npos ||
               !server->running();
    })) << server->err();
    // A new server stands by: Activate is offered and taken.
    auto first = krx::testing::run_program("ryn_ui_client", {"ryn:\\\\localhost", "3"}, {}, environment());
    ASSERT_EQ(first.exit_code, 0) << first.err << server->err();
    std::vector<std::string> lines = lines_of(first.out);
    ASSERT_EQ(lines.size(), 5u) << first.out;
    EXPECT_EQ(lines[0].rfind("name ", 0), 0u);
    EXPECT_GT(lines[0].size(), 5u) << "the machine's name";
    EXPECT_EQ(lines[1], "column Local Status=Standby");
    EXPECT_EQ(lines[2], "column Remote Status=0/0");
    EXPECT_EQ(lines[3], "menu Backup,Restore,-,Activate");

    // Now active: its own commands, and a second Activate refused with the server's text.
    auto second = krx::testing::run_program("ryn_ui_client", {"ryn:\\\\localhost", "3"}, {}, environment());
    ASSERT_EQ(second.exit_code, 0) << second.err << server->err();
    lines = lines_of(second.out);
    ASSERT_EQ(lines.size(), 6u) << second.out;
    EXPECT_EQ(lines[1], "column Local Status=Active");
    EXPECT_EQ(lines[2], "column Remote Status=0/0");
    EXPECT_EQ(lines[3], "menu Backup,Restore,-,Synchronize,Deactivate");
    EXPECT_EQ(lines[4].rfind("box Activate Failed: ", 0), 0u) << lines[4];
    EXPECT_GT(lines[4].size(), std::string("box Activate Failed: ").size()) << "the server's text";

    // A backup through the stream the server writes: the prompt repainted as the bytes pass, the file whole.
    const std::filesystem::path file = std::filesystem::path(root()) / "server.krx-backup";
    auto backup = krx::testing::run_program("ryn_ui_client", {"ryn:\\\\localhost", "1", file.string()}, {},
                                            environment());
    ASSERT_EQ(backup.exit_code, 0) << backup.err << server->err();
    lines = lines_of(backup.out);
    ASSERT_EQ(lines.size(), 5u) << backup.out;
    EXPECT_GE(std::stoi(lines[4].substr(std::string("painted ").size())), 2) << "painted before and while";
    ASSERT_TRUE(std::filesystem::exists(file));
    EXPECT_GT(std::filesystem::file_size(file), 0u);
    EXPECT_FALSE(std::filesystem::exists(file.string() + ".partial"));

    // The property sheet's Apply reaches the server: ReadData gives the priority typed.
    auto properties = krx::testing::run_program("ryn_ui_client", {"ryn:\\\\localhost", "properties", "42"},
                                                {}, environment());
    ASSERT_EQ(properties.exit_code, 0) << properties.err << server->err();
    lines = lines_of(properties.out);
    ASSERT_EQ(lines.size(), 5u) << properties.out;
    EXPECT_EQ(lines[4], "priority 42");
    server->signal(SIGTERM);
    EXPECT_EQ(server->wait_exit(), 0) << server->err();
}

} // namespace
