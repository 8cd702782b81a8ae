// Sparehold.ui used as the console uses it, by a program with no display (sparehold_console_client),
// against the real server with the redundancy service registered as run.sh does: the manager's switch, a
// container, strip and group made from their menus and dialogs, the strip's columns with its write
// community masked and its page, a rename, and the three deleted after their questions.
#include "server_process.h"

#include <Sparehold/sparehold.h>
#include <win/registry.h>
#include <win/text.h>

#include <csignal>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace {

using namespace ryn_test;

// Goes from the server program up to the folder beside its own: /x/bin/ryn gives /x/lib.
std::filesystem::path library_folder() {
    return std::filesystem::path(krx::testing::build_program("ryn")).parent_path().parent_path() / "lib";
}

class sparehold_console_in_server : public server_fixture {
protected:
    // Everything is registered before the test starts the server. The helpers are wrapped in
    // ASSERT_NO_FATAL_FAILURE because a fatal failure inside a called function ends only that
    // function, and the set-up would otherwise carry on.
    void SetUp() override {
        server_fixture::SetUp();
        set_install_path();
        ASSERT_NO_FATAL_FAILURE(register_libraries({"KRX.ps.so", "RYN.ps.so", "sparehold-proxy.so"}));
        ASSERT_EQ(run_ryn({"-Service"}).exit_code, 0);
        ASSERT_NO_FATAL_FAILURE(register_modules(build_module_rows({"Tallog", "Sparehold"})));
        HKEY key = nullptr;
        // The console library gets a value under this key with its file name as the name and its
        // full path as the data.
        ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Tarnwick\\KRX\\3.0\\UserInterface\\Modules",
                                  0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
                  ERROR_SUCCESS);
        const std::u16string name = u"Sparehold.ui.so";
        const std::u16string path = krx::platform::to_utf16((library_folder() / "Sparehold.ui.so").string());
        // The size is in bytes and counts the terminator: a path of 10 units is stored as 22
        // bytes.
        ASSERT_EQ(RegSetValueExW(key, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(path.c_str()),
                                 static_cast<DWORD>((path.size() + 1) * sizeof(WCHAR))),
                  ERROR_SUCCESS);
        RegCloseKey(key);
    }

    // Starts from the fixture's environment and empties both display variables, so the client
    // can't reach a screen even when the tests are run from a desktop.
    krx::testing::program_result client(const std::vector<std::string>& args) {
        std::map<std::string, std::string> env = environment();
        env["DISPLAY"] = "";
        env["WAYLAND_DISPLAY"] = "";
        return krx::testing::run_program("sparehold_console_client", args, {}, env);
    }
};

TEST_F(sparehold_console_in_server, a_tree_made_edited_and_deleted_from_its_menus_dialogs_and_page) {
    auto server = start_ryn();
    ASSERT_NO_FATAL_FAILURE(wait_for_start_up(*server));
    // Kept outside the lambda so that the last attempt's output is there for the messages and the
    // comparison.
    krx::testing::program_result driven;
    // Until the server's start-up is done the binding fails, until the service is there it refuses.
    ASSERT_TRUE(wait_until([&] {
        // Only the two start-up failures are tried again. Any other failure ends the wait and is
        // reported by the exit code check below, so a client that got further and may already have
        // made part of the tree is not run a second time.
        driven = client({"ryn:\\\\localhost", "drive"});
        return driven.exit_code == 0 || (driven.err.find("failed BindToObject") == std::string::npos &&
                                         driven.err.find("failed QueryService") == std::string::npos);
    })) << driven.err
        << server->err();
    ASSERT_EQ(driven.exit_code, 0) << driven.err << driven.out << server->err();
    // The client's whole output in order, so a missing, extra or moved line fails. The star marks
    // the checked menu item, and the write community shows the same eight asterisks before and
    // after the edit that turns public into watch. The box lines come after "enabled 0" although
    // their questions belong to earlier steps: they are printed together at the end, in the order
    // of the deletions and the switching off.
    EXPECT_EQ(lines_of(driven.out),
              (std::vector<std::string>{
                  "name Redundancy Manager",
                  "menu Enabled,-,Create Container",
                  "enabled 1",
                  "menu Enabled*,-,Create Container",
                  "dialog Create New Redundancy Group ''",
                  "name Hub",
                  "menu Create Group,Create Strip,Create Container,-,Rename",
                  "dialog New Power Strip 'unnamed' 0.0.0.0 Unknown",
                  "menu Create Group,Create Strip,Create Container,-,Rename",
                  "dialog Create New Redundancy Group ''",
                  "name rack",
                  "columns Status=Disconnected Ports=0 Read Community=public Write Community=********",
                  "page rack Unknown public",
                  "name rack 2",
                  "columns Status=Disconnected Ports=0 Read Community=watch Write Community=********",
                  "name modems",
                  "menu Rename",
                  "dialog Rename Item 'modems'",
                  "name pairs",
                  "menu Delete",
                  "menu Delete",
                  "left 0 in the container",
                  "menu Delete",
                  "left 0 containers",
                  "menu Enabled*,-,Create Container",
                  "enabled 0",
                  "box Delete Group: You are about to delete a redundancy group.\\nAre you sure?",
                  "box Delete Strip: You are about to delete a redundancy strip.\\nAre you sure?",
                  "box Delete Container: You are about to delete a redundancy container.\\nAre you sure?",
                  "box Confirm: Are you sure you want to disable the Device Redundancy Service?",
              }))
        << driven.err;

    // Sent only after the client is done: the server must still end with exit code 0 when asked to
    // stop after such a session.
    server->signal(SIGTERM);
    EXPECT_EQ(server->wait_exit(), 0) << server->err();
}

} // namespace
