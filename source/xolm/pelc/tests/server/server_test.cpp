// pelc used as the console uses it, by a program with no display (pelc_client): the 26 event kinds
// rendered through panekit, and the real server with PEL, Tallog and Subnet registered as run.sh does,
// whose equipment manager the program names, shows and configures through pelc's UIs.
#include "server_process.h"

#include <win/registry.h>
#include <win/text.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace {

using namespace ryn_test;

// Two parent_path steps drop the program's file name and then its folder, so a build of /b/bin/ryn
// gives /b/lib.
std::filesystem::path library_folder() {
    return std::filesystem::path(krx::testing::build_program("ryn")).parent_path().parent_path() / "lib";
}

// Each test starts with the libraries, the service and the pelc module registered, but with no
// server running. The two rendering tests need only the client; the manager test starts ryn
// itself.
class pelc_in_server : public server_fixture {
protected:
    void SetUp() override {
        server_fixture::SetUp();
        set_install_path();
        // An ASSERT inside a helper returns from that helper alone. The wrapper makes SetUp stop
        // as well, instead of going on with half of the registration done.
        ASSERT_NO_FATAL_FAILURE(register_libraries({"KRX.ps.so", "RYN.ps.so", "PELPS.so"}));
        ASSERT_EQ(run_ryn({"-Service"}).exit_code, 0);
        std::string registered;
        ASSERT_NO_FATAL_FAILURE(register_modules({}, &registered));
        // The exit code alone would not show which modules were found, so the captured output must
        // name PEL.
        ASSERT_NE(registered.find("Registering the service PEL (PEL.so)"), std::string::npos) << registered;
        HKEY key = nullptr;
        // Opens the key when it already exists and creates it otherwise. The client finds pelc
        // through the value stored here, so this has to be done before any client runs.
        ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Tarnwick\\KRX\\3.0\\UserInterface\\Modules",
                                  0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
                  ERROR_SUCCESS);
        std::u16string path = krx::platform::to_utf16((library_folder() / "pelc.so").string());
        // The size is in bytes and counts the terminating null: a path of 10 characters is stored
        // as 22 bytes.
        ASSERT_EQ(RegSetValueExW(key, u"pelc", 0, REG_SZ, reinterpret_cast<const BYTE*>(path.c_str()),
                                 static_cast<DWORD>((path.size() + 1) * sizeof(WCHAR))),
                  ERROR_SUCCESS);
        RegCloseKey(key);
    }

    krx::testing::program_result client(const std::vector<std::string>& args) {
        // A copy, so blanking the display variables affects this client run and not the
        // environment passed to the server or the other programs.
        std::map<std::string, std::string> env = environment();
        env["DISPLAY"] = "";
        env["WAYLAND_DISPLAY"] = "";
        return krx::testing::run_program("pelc_client", args, {}, env);
    }
};

TEST_F(pelc_in_server, a_program_without_display_renders_all_26_kinds) {
    auto result = client({"render"});
    ASSERT_EQ(result.exit_code, 0) << result.err;
    const std::vector<std::string> lines = lines_of(result.out);
    // Two lines per kind, 26 * 2 = 52. This has to be an ASSERT, because the fixed indexes below
    // would read past the end of a shorter output.
    ASSERT_EQ(lines.size(), 52u) << result.out;
    for (int kind = 1; kind <= 26; ++kind) {
        SCOPED_TRACE(kind);
        // Kind k has its text at 2 * (k - 1) and its XML right after it: kind 17 is at 32 and 33.
        const std::string& text = lines[static_cast<std::size_t>(2 * (kind - 1))];
        // rfind with position 0 is a prefix test. The space after the number keeps kind 1 from
        // matching kind 10. Only the text line of every kind is checked here; XML lines are
        // checked for the kinds picked out below.
        EXPECT_EQ(text.rfind("text " + std::to_string(kind) + " 00000000", 0), 0u) << text;
    }
    EXPECT_EQ(lines[2], "text 2 00000000 FFFF80 The node 'qx410l-10.3.2.1' was inserted into the network.");
    EXPECT_EQ(lines[3], "xml 2 00000000 qx410l-10.3.2.1");
    EXPECT_EQ(lines[8], "text 5 00000000 0000FF Alarm state changed from 'Ok' to 'Limit Fault', +5V alarmed");
    EXPECT_EQ(lines[10], "text 6 00000000 80FFFF Tx Alarm Status was changed from OK to Alarmed.");
    // The client prints line breaks and tabs as the two characters \n and \t, so a rendering of
    // several lines still takes one line of output and the indexes hold.
    EXPECT_EQ(lines[11], "xml 6 00000000    <parameter id=\"TxAlarmStatus\">\\n   \\t<old>OK</old>\\n"
                         "   \\t<new>Alarmed</new>\\n   </parameter>\\n");
    EXPECT_EQ(lines[16], "text 9 00000000 0000FF Status changed from OK to 3 Alarms.");
    EXPECT_EQ(lines[19].rfind("xml 10 00000000 Multicast Port Failure: port 7", 0), 0u)
        << "no XML renderer: panekit renders the text";
    EXPECT_EQ(lines[33], "xml 17 00000000 <!-- Unit Inserted -->\\n\\t<node>qx410l-10.3.2.1</node>\\n"
                         "\\t<transponder>0</transponder>\\n");
}

// The QX410L and QX410I change records, loaded and rendered as the console does in a process that
// preloaded nothing.
TEST_F(pelc_in_server, a_program_without_display_renders_the_qx410_change_records) {
    auto result = client({"changes"});
    ASSERT_EQ(result.exit_code, 0) << result.err;
    const std::vector<std::string> lines = lines_of(result.out);
    // A text and an XML line per record, in order. A record may carry one side only: number 2 has
    // just the new value ("changed to"), number 4 just the old ones ("changed from"). Number 4
    // also holds two parameters, joined by a comma in the text and written as consecutive elements
    // in the XML.
    const std::vector<std::string> expected = {
        "text 1 00000000 80FFFF Unit Alarm Status was changed from OK to Alarmed.",
        "xml 1 00000000    <parameter id=\"UnitStatus\">\\n   \\t<old>OK</old>\\n"
        "   \\t<new>Alarmed</new>\\n   </parameter>\\n",
        "text 2 00000000 80FFFF Zenda Address was changed to 4660.",
        "xml 2 00000000    <parameter id=\"ZendaAddress\">\\n   \\t<new>4660</new>\\n   </parameter>\\n",
        "text 3 00000000 80FFFF Tx Frequency was changed from 950MHz to 1.95GHz.",
        "xml 3 00000000    <parameter id=\"TxFrequency\">\\n   \\t<old>950MHz</old>\\n"
        "   \\t<new>1.95GHz</new>\\n   </parameter>\\n",
        "text 4 00000000 80FFFF RX Signal Level was changed from -60dBm, LNB Alarm Status was changed from "
        "Alarmed.",
        "xml 4 00000000    <parameter id=\"RxSignalLevel\">\\n   \\t<old>-60dBm</old>\\n   </parameter>\\n"
        "   <parameter id=\"LnbStatus\">\\n   \\t<old>Alarmed</old>\\n   </parameter>\\n",
        "text 5 00000000 80FFFF Tx Power Level was changed from -25.5dBm to 0dBm.",
        "xml 5 00000000    <parameter id=\"TxPowerLevel\">\\n   \\t<old>-25.5dBm</old>\\n"
        "   \\t<new>0dBm</new>\\n   </parameter>\\n",
        "text 6 00000000 80FFFF Rx Buffer Size was changed from +/- 128 bits to +/- 1024 bits.",
        "xml 6 00000000    <parameter id=\"RxBufferSize\">\\n   \\t<old>+/- 128 bits</old>\\n"
        "   \\t<new>+/- 1024 bits</new>\\n   </parameter>\\n",
    };
    // Comparing the whole vectors also catches a missing, extra or misplaced line.
    EXPECT_EQ(lines, expected) << result.out;
}

TEST_F(pelc_in_server, the_manager_is_named_shown_and_configured_from_another_process) {
    auto server = start_ryn();
    wait_for_start_up(*server);
    // wait_for_start_up can record a fatal failure and still return here, so the test has to stop
    // itself.
    ASSERT_FALSE(HasFatalFailure());
    krx::testing::program_result shown;
    // The client is run again until it succeeds, as the manager may not answer at once. The last
    // run stays in shown, for the failure message and for the checks below.
    ASSERT_TRUE(wait_until([&] {
        shown = client({"ryn:\\\\localhost", "manager"});
        return shown.exit_code == 0;
    })) << shown.err
        << server->err();
    std::vector<std::string> lines = lines_of(shown.out);
    ASSERT_EQ(lines.size(), 2u) << shown.out;
    EXPECT_EQ(lines[0], "name Tarnwick Manager");
    EXPECT_EQ(lines[1], "menu Global Reinit,-,Scan Network,Create Modem Router,Create MOKA");

    // A refused entry keeps the sheet and writes nothing; an accepted one reaches PEL's key.
    auto refused = client({"ryn:\\\\localhost", "settings", "256"});
    // A refusal is an answer and not a failed step: the client still exits with 0 and reports it
    // on its third line.
    ASSERT_EQ(refused.exit_code, 0) << refused.err << server->err();
    lines = lines_of(refused.out);
    ASSERT_EQ(lines.size(), 3u) << refused.out;
    EXPECT_EQ(lines[2], "refused integer overflow");
    auto applied = client({"ryn:\\\\localhost", "settings", "46"});
    ASSERT_EQ(applied.exit_code, 0) << applied.err << server->err();
    lines = lines_of(applied.out);
    ASSERT_EQ(lines.size(), 3u) << applied.out;
    EXPECT_EQ(lines[2], "applied 00000000");
    // Read back by a separate program, so the value must have left the client's process and been
    // stored.
    const auto stored = krx::testing::run_program(
        "krxreg", {"query", "HKLM\\Software\\Tarnwick\\KRX\\3.0\\PEL", "McmTosValue"}, {}, environment());
    EXPECT_NE(stored.out.find("46"), std::string::npos) << stored.out << stored.err;

    // The server must also stop in order: an exit code other than 0 fails the test even if all the
    // steps before it passed.
    server->signal(SIGTERM);
    EXPECT_EQ(server->wait_exit(), 0) << server->err();
}

} // namespace
