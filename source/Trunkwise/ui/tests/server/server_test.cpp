// Trunkwise.ui used as the console uses it, by a console program on the offscreen platform
// (trunkwise_console_client), against the real server with the circuit manager and its proxy registered
// as run.sh does, in a network namespace of the test's own: two lists of the service (two frames) whose
// rows change only through the service's events: a channel created through the first list's dialog, set
// up (failed by the switch, no modems answer here), reverted after the question (an inactive channel: no
// event, no change), an edit refused under its field, and the channel deleted after the question; with the
// out-of-band test driver's units answering, a channel set up goes active and reverted goes idle, in both
// lists through the service's events only.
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

bool read_dword(const std::u16string& key, const std::u16string& name, DWORD& value) {
    HKEY handle = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_READ, &handle) != ERROR_SUCCESS)
        return false;
    DWORD size = sizeof value;
    DWORD type = 0;
    const bool read = RegQueryValueExW(handle, name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(&value),
                                       &size) == ERROR_SUCCESS;
    RegCloseKey(handle);
    return read;
}

// The text after "<word> " on its line of the output.
std::string field(const std::string& out, const std::string& word) {
    const auto at = out.find(word + " ");
    if (at == std::string::npos)
        return {};
    const auto from = at + word.size() + 1;
    return out.substr(from, out.find('\n', from) - from);
}

std::u16string number(unsigned n) {
    const std::string text = std::to_string(n);
    return std::u16string(text.begin(), text.end());
}

class trunkwise_console_in_server : public server_fixture {
protected:
    void SetUp() override {
        own_network = true;
        own_network_optional = true;
        server_fixture::SetUp();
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
    EXPECT_EQ(lines[2], "after create");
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
    EXPECT_EQ(lines[13], "after delete");
    EXPECT_EQ(lines[14], "rows 0 0");
}

// With the out-of-band test driver: units at 10.0.0.1 and 10.0.0.2, unit n holding modulator and
// demodulator n, placed on one antenna of a satellite whose pool is 20 MHz wide; a circuit of 4 Mbit/s takes
// two carriers of 8 MHz.
class trunkwise_console_switching_in_server : public trunkwise_console_in_server {
protected:
    void SetUp() override {
        trunkwise_console_in_server::SetUp();
        if (HasFatalFailure())
            return;
        ASSERT_NO_FATAL_FAILURE(register_libraries({"bandwidth-proxy.so"}));
        ASSERT_NO_FATAL_FAILURE(
            register_modules(build_module_rows({"BandwidthTestModems", "OffchannelTestDriver"})));
        ASSERT_NO_FATAL_FAILURE(set_dword(driver_key, u"ModemCount", 2));
        for (unsigned n = 1; n <= 2; ++n)
            ASSERT_NO_FATAL_FAILURE(set_dword(driver_key + u"\\Nodes", u"10.0.0." + number(n), n));
    }

    // The satellite, its pool and the placed and configured modems.
    void furnish(child_process& server) {
        auto bandwidth = [&](const std::string& command) {
            return krx::testing::run_program("bandwidth_client", {"ryn:\\\\localhost", command}, {},
                                             environment());
        };
        ASSERT_EQ(bandwidth("activate").out, "ok\n") << server.err();
        const auto segment = bandwidth("segment");
        ASSERT_EQ(segment.exit_code, 0) << segment.err << server.err();
        for (unsigned n = 1; n <= 2; ++n) {
            set_text(driver_key + u"\\Placements", u"m" + number(n),
                     "mod," + std::to_string(n) + " " + field(segment.out, "up"));
            set_text(driver_key + u"\\Placements", u"d" + number(n),
                     "demod," + std::to_string(n) + " " + field(segment.out, "down"));
        }
        for (unsigned n = 1; n <= 2; ++n)
            for (const char16_t* kind : {u"Placedm", u"Placedd"}) {
                DWORD result = 1;
                ASSERT_TRUE(wait_until([&] { return read_dword(driver_key, kind + number(n), result); }))
                    << server.err();
                ASSERT_EQ(result, 0u);
            }
        auto offchannel = [&](const std::vector<std::string>& args) {
            std::vector<std::string> all{"ryn:\\\\localhost"};
            all.insert(all.end(), args.begin(), args.end());
            return krx::testing::run_program("offchannel_client", all, {}, environment());
        };
        ASSERT_EQ(offchannel({"pool", "14000000000", "14020000000"}).out, "0x00000000\n");
        for (unsigned n = 1; n <= 2; ++n)
            ASSERT_EQ(offchannel({"configure", std::to_string(n), "64000", "-1000"}).out, "0x00000000\n")
                << server.err();
        // The subnet service takes in the driver's units, where the circuit manager finds them.
        const auto populated = krx::testing::run_program(
            "trunkwise_client", {"ryn:\\\\localhost", "populate"}, {}, environment());
        ASSERT_EQ(populated.out, "populate 0x00000000\n") << populated.err << server.err();
    }

    const std::u16string driver_key = u"Software\\Tarnwick\\KRX\\3.0\\OffchannelTestDriver";
};

TEST_F(trunkwise_console_switching_in_server, two_lists_follow_a_channel_set_up_and_reverted_by_its_events) {
    auto server = start_ryn();
    ASSERT_NO_FATAL_FAILURE(wait_for_start_up(*server));
    ASSERT_NO_FATAL_FAILURE(furnish(*server));
    const auto result = client({"ryn:\\\\localhost", "switch"});
    ASSERT_EQ(result.exit_code, 0) << result.err << server->err();
    const std::string idle = "row 9 trunk Idle 10.0.0.1 10.0.0.2 4Mbps 5 1";
    const std::string active = "row 9 trunk Active 10.0.0.1 10.0.0.2 4Mbps 5 1";
    EXPECT_EQ(lines_of(result.out), (std::vector<std::string>{
                                        "name Out of Band Circuit Manager",
                                        "rows 0 0",
                                        "after create",
                                        idle,
                                        idle,
                                        "after Setup",
                                        active,
                                        active,
                                        "question You are about to revert a channel.",
                                        "Are you sure?",
                                        "after Revert",
                                        idle,
                                        idle,
                                    }))
        << server->err();
    // The driver received the crossed carriers, then the revert's.
    const auto applied = krx::testing::run_program(
        "krxreg", {"query", "HKLM\\Software\\Tarnwick\\KRX\\3.0\\OffchannelTestDriver", "Applied0"}, {},
        environment());
    EXPECT_NE(applied.out.find("mod,1 1 "), std::string::npos) << applied.out;
    EXPECT_NE(applied.out.find("mod,2 1 "), std::string::npos) << applied.out;
}

} // namespace
