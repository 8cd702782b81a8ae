// Trunkwise.ui used as the console uses it, by a console program on the offscreen platform
// (trunkwise_console_client), against the real server with the circuit manager and its proxy registered
// as run.sh does, in a network namespace of the test's own: two lists of the service (two frames) whose
// rows change only through the service's events: a channel created through the first list's dialog, set
// up (failed by the switch, no modems answer here), reverted after the question (an inactive channel: no
// event, no change), an edit refused under its field, and the channel deleted after the question.
#include "own_network.h"
#include "server_process.h"

#include <win/registry.h>
#include <win/text.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace {

using namespace ryn_test;

std::filesystem::path library_folder() {
    return std::filesystem::path(krx::testing::build_program("ryn")).parent_path().parent_path() / "lib";
}

bool in_own_network() {
    static const bool entered = xolm_test::enter_own_network();
    return entered;
}

class trunkwise_console_in_server : public server_fixture {
protected:
    void SetUp() override {
        server_fixture::SetUp();
        in_own_network();
        set_install_path();
        ASSERT_NO_FATAL_FAILURE(register_libraries(
            {"KRX.ps.so", "RYN.ps.so", "subnet-proxy.so", "Offchannel.ps.so", "Trunkwise.ps.so"}));
        ASSERT_EQ(run_ryn({"-Service"}).exit_code, 0);
        ASSERT_NO_FATAL_FAILURE(register_modules(
            build_module_rows({"Tallog", "Subnet", "Bandwidth", "Offchannel", "Trunkwise"})));
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Tarnwick\\KRX\\3.0\\UserInterface\\Modules",
                                  0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
                  ERROR_SUCCESS);
        const std::u16string path = krx::platform::to_utf16((library_folder() / "Trunkwise.ui.so").string());
        ASSERT_EQ(RegSetValueExW(key, u"Trunkwise.ui.so", 0, REG_SZ,
                                 reinterpret_cast<const BYTE*>(path.c_str()),
                                 static_cast<DWORD>((path.size() + 1) * sizeof(WCHAR))),
                  ERROR_SUCCESS);
        RegCloseKey(key);
    }

    krx::testing::program_result client(const std::vector<std::string>& args) {
        std::map<std::string, std::string> env = environment();
        env["QT_QPA_PLATFORM"] = "offscreen";
        // In the sanitizer build the leak checker now and then reports one block that Qt Core allocated
        // (its stack ends inside libQt6Core) when this Qt program ends; the plug-in's own code is checked
        // for leaks in process by trunkwise_console_test and trunkwise_console_qt_test.
        env["ASAN_OPTIONS"] = "intercept_tls_get_addr=0:detect_leaks=0";
        return krx::testing::run_program("trunkwise_console_client", args, {}, env);
    }
};

TEST_F(trunkwise_console_in_server, two_lists_follow_a_channel_created_set_up_reverted_and_deleted) {
    auto server = start_ryn();
    ASSERT_NO_FATAL_FAILURE(wait_for_start_up(*server));
    const auto result = client({"ryn:\\\\localhost", "drive"});
    ASSERT_EQ(result.exit_code, 0) << result.err << server->err();
    const std::vector<std::string> lines = lines_of(result.out);
    ASSERT_EQ(lines.size(), 15u) << result.out;
    EXPECT_EQ(lines[0], "name Out of Band Circuit Manager");
    EXPECT_EQ(lines[1], "rows 0 0");
    EXPECT_EQ(lines[2], "after create 0 0") << "no row before the service's event";
    EXPECT_EQ(lines[3], "row 7 north Idle 0.0.0.0 0.0.0.0 64Kbps 5 0");
    EXPECT_EQ(lines[4], lines[3]) << "the second frame follows the same events";
    EXPECT_EQ(lines[5], "setup Setup Failed Setup Failed");
    EXPECT_EQ(lines[6], "question You are about to revert a channel.");
    EXPECT_EQ(lines[7], "Are you sure?");
    EXPECT_EQ(lines[8], "revert Setup Failed Setup Failed");
    EXPECT_EQ(lines[9], "edit north 64Kbps");
    EXPECT_EQ(lines[10], "refused expected a unit specifier");
    EXPECT_EQ(lines[11], "question You are about to delete a channel, this change cannot be undone.");
    EXPECT_EQ(lines[12], "Are you sure?");
    EXPECT_EQ(lines[13], "after delete 1 1") << "no row goes before the service's event";
    EXPECT_EQ(lines[14], "rows 0 0");
}

} // namespace
