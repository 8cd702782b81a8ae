// pelc's Configure over the real server, from a program with no display (pelc_configure_client): PEL,
// Tallog and Subnet registered as run.sh does, in a network namespace of the test's own, a QX410L node
// declared through the manager and played by unitsim, which holds the node's configuration image and
// answers version 7.1. The stand-in editor from the install path's "bin" folder changes the text; the
// edited configuration reaches unitsim. Skipped where no namespace can be made.
#include "server_process.h"

#include <win/registry.h>
#include <win/text.h>
#include <krx/testing/build_file.h>

#include <krx/testing/peer_process.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

namespace {

using namespace ryn_test;

const std::string module_key = "HKLM\\Software\\Tarnwick\\KRX\\3.0\\PEL";

std::filesystem::path library_folder() {
    return std::filesystem::path(krx::testing::build_program("ryn")).parent_path().parent_path() / "lib";
}

std::string file_text(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The first line of unitsim's that starts with prefix or tells a command's error, within a generous while;
// empty when none came.
std::string line_starting(krx::testing::peer_process& sim, const std::string& prefix) {
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    while (std::chrono::steady_clock::now() < give_up) {
        std::string line = sim.read_line();
        if (line.rfind(prefix, 0) == 0 || line.rfind("error ", 0) == 0)
            return line;
    }
    return {};
}

class configure_in_server : public server_fixture {
protected:
    void SetUp() override {
        own_network = true;
        server_fixture::SetUp();
        if (IsSkipped())
            return;
        set_install_path();
        // The editor of a QX4XX unit's firmware 7.1, in the install path's "bin" folder.
        std::filesystem::create_directory(root() + "/bin");
        std::filesystem::create_symlink(KRX_STAND_IN_EDITOR, root() + "/bin/Tuneboard-QX4XX-7.1.so");
        ASSERT_NO_FATAL_FAILURE(register_libraries({"KRX.ps.so", "RYN.ps.so", "PELPS.so"}));
        ASSERT_EQ(run_ryn({"-Service"}).exit_code, 0);
        std::string registered;
        ASSERT_NO_FATAL_FAILURE(register_modules({}, &registered));
        ASSERT_NE(registered.find("Registering the service PEL (PEL.so)"), std::string::npos) << registered;
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Tarnwick\\KRX\\3.0\\UserInterface\\Modules",
                                  0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
                  ERROR_SUCCESS);
        std::u16string path = krx::platform::to_utf16((library_folder() / "pelc.so").string());
        ASSERT_EQ(RegSetValueExW(key, u"pelc", 0, REG_SZ, reinterpret_cast<const BYTE*>(path.c_str()),
                                 static_cast<DWORD>((path.size() + 1) * sizeof(WCHAR))),
                  ERROR_SUCCESS);
        RegCloseKey(key);
        for (const auto& [name, type, data] : std::vector<std::tuple<const char*, const char*, const char*>>{
                 {"BasePort", "REG_DWORD", "49152"},
                 {"TxMulticastAddress", "REG_SZ", "239.4.5.6"},
                 {"LocalAddress", "REG_SZ", "127.0.0.1"},
                 {"RetryCount", "REG_DWORD", "3"}}) {
            const auto set =
                krx::testing::run_program("krxreg", {"set", module_key, name, type, data}, {}, environment());
            ASSERT_EQ(set.exit_code, 0) << name << ": " << set.err;
        }
    }

    krx::testing::program_result manager(const std::vector<std::string>& args) {
        std::vector<std::string> all{"ryn:\\\\localhost"};
        all.insert(all.end(), args.begin(), args.end());
        return krx::testing::run_program("pel_manager_client", all, {}, environment());
    }
    krx::testing::program_result configure(const std::string& answer) {
        std::map<std::string, std::string> env = environment();
        env["DISPLAY"] = "";
        env["WAYLAND_DISPLAY"] = "";
        return krx::testing::run_program("pelc_configure_client",
                                         {"ryn:\\\\localhost", "qx410l", "127.0.0.2", answer}, {}, env);
    }
};

// The unit's configuration read with progress, edited by the stand-in, the save question answered, and
// the edited text written back to the unit; then what the unit holds is read and edited again.
TEST_F(configure_in_server, configure_reads_the_unit_edits_asks_and_writes_it_back) {
    auto server = start_ryn();
    wait_for_start_up(*server);
    ASSERT_FALSE(HasFatalFailure());
    krx::testing::program_result first;
    ASSERT_TRUE(wait_until([&] {
        first = manager({"read"});
        return first.exit_code == 0;
    })) << first.err
        << server->err();
    // A lone "Param File" is the image itself: its first byte 'S' makes the stand-in change it.
    const std::string image = root() + "/image.bin";
    std::ofstream(image, std::ios::binary) << "Slow uplink settings";
    krx::testing::peer_process sim("unitsim", {"--qx410l", "127.0.0.2/1", "--base-port", "49152"});
    for (const std::string& line :
         std::vector<std::string>{"version * 7.1", "offer 127.0.0.2 config-active " + image}) {
        ASSERT_TRUE(sim.write_line(line));
        ASSERT_EQ(line_starting(sim, "ok "), "ok " + line.substr(0, line.find(' '))) << line;
    }
    ASSERT_EQ(manager({"write", "0", "Networks=1:1"}).exit_code, 0);
    const auto declared = manager({"declare", "0x34", "127.0.0.2", "0", "1", "hub"});
    ASSERT_EQ(declared.exit_code, 0) << declared.err << server->err();

    const struct {
        const char* answer;
        const char* file; // the unit's file the write goes to: with flash, both of its files
    } rounds[] = {
        {"yes", "config-both"},
        {"no", "config-active"},
    };
    const std::string edited = "edited by Configuration";
    for (const auto& r : rounds) {
        SCOPED_TRACE(r.answer);
        krx::testing::program_result result;
        // The node's component comes after its declaration: the client runs again until it binds.
        ASSERT_TRUE(wait_until([&] {
            result = configure(r.answer);
            return result.exit_code == 0;
        })) << result.err
            << server->err();
        const std::vector<std::string> lines = lines_of(result.out);
        ASSERT_EQ(lines.size(), 3u) << result.out << result.err << server->err();
        // Both dialogs ended by the server's success, not closed by hand; the boxes are printed last.
        EXPECT_EQ(lines[0].rfind("dialog Cancel|Reading...|", 0), 0u) << lines[0];
        EXPECT_EQ(lines[1].rfind("dialog Cancel|Writing...|", 0), 0u) << lines[1];
        EXPECT_EQ(lines[2], "box Confirmation: Would you like to save the configuration to flash?");

        // The write reached the unit: its put, of the edited text.
        const std::string stored = line_starting(sim, "stored 127.0.0.2 ");
        ASSERT_NE(stored, "");
        EXPECT_EQ(stored.substr(0, stored.rfind(' ')),
                  "stored 127.0.0.2 " + std::string(r.file) + " " + std::to_string(edited.size()));
        const std::string saved = root() + "/saved.bin";
        ASSERT_TRUE(sim.write_line("save 127.0.0.2 " + std::string(r.file) + " " + saved));
        ASSERT_EQ(line_starting(sim, "ok save"), "ok save");
        EXPECT_EQ(file_text(saved), edited);
    }

    // Edited text offered back: the stand-in refuses it ('e'), the read still ran and nothing is written.
    ASSERT_TRUE(sim.write_line("offer 127.0.0.2 config-active " + root() + "/saved.bin"));
    ASSERT_EQ(line_starting(sim, "ok offer"), "ok offer");
    const auto refused = configure("yes");
    ASSERT_EQ(refused.exit_code, 0) << refused.err;
    const std::vector<std::string> lines = lines_of(refused.out);
    ASSERT_FALSE(lines.empty()) << refused.out;
    EXPECT_EQ(lines[0].rfind("dialog Cancel|Reading...|", 0), 0u) << lines[0];
    EXPECT_EQ(refused.out.find("Writing"), std::string::npos) << refused.out;
    EXPECT_NE(refused.out.find("\nbox Command Execution Failed: Unspecified error"), std::string::npos)
        << refused.out;
    EXPECT_EQ(refused.out.find("Confirmation"), std::string::npos) << refused.out;

    server->signal(SIGTERM);
    EXPECT_EQ(server->wait_exit(), 0) << server->err();
    EXPECT_EQ(sim.finish(), 0);
}

// Cancel pressed while the read runs ends the transfer; a read or a write the unit refuses leaves its dialog
// reading "Close" and nothing runs after it; the unit then serves a plain Configure again.
TEST_F(configure_in_server, cancel_and_refused_transfers_end_in_their_dialogs) {
    auto server = start_ryn();
    wait_for_start_up(*server);
    ASSERT_FALSE(HasFatalFailure());
    krx::testing::program_result first;
    ASSERT_TRUE(wait_until([&] {
        first = manager({"read"});
        return first.exit_code == 0;
    })) << first.err
        << server->err();
    // An image of many blocks, so that a transfer can fall silent in its middle.
    const std::string image = root() + "/image.bin";
    std::ofstream(image, std::ios::binary) << "S" << std::string(6 * 1024, 'x');
    krx::testing::peer_process sim("unitsim", {"--qx410l", "127.0.0.2/1", "--base-port", "49152"});
    const auto tell = [&](const std::string& line) {
        ASSERT_TRUE(sim.write_line(line));
        ASSERT_EQ(line_starting(sim, "ok "), "ok " + line.substr(0, line.find(' '))) << line;
    };
    tell("version * 7.1");
    tell("offer 127.0.0.2 config-active " + image);
    ASSERT_EQ(manager({"write", "0", "Networks=1:1"}).exit_code, 0);
    const auto declared = manager({"declare", "0x34", "127.0.0.2", "0", "1", "hub"});
    ASSERT_EQ(declared.exit_code, 0) << declared.err << server->err();

    // Cancel once the read shows progress: the dialog ends there, nothing is asked or written.
    tell("silent 127.0.0.2 2");
    krx::testing::program_result cancelled;
    ASSERT_TRUE(wait_until([&] {
        cancelled = configure("cancel");
        return cancelled.exit_code == 0;
    })) << cancelled.err
        << server->err();
    std::vector<std::string> lines = lines_of(cancelled.out);
    ASSERT_EQ(lines.size(), 1u) << cancelled.out;
    EXPECT_EQ(lines[0].rfind("dialog Cancel|", 0), 0u) << lines[0];
    EXPECT_NE(lines[0].substr(lines[0].rfind('|') + 1, 2), "0/")
        << "cancelled with progress shown: " << lines[0];
    tell("silent 127.0.0.2 off");

    // The read refused: its dialog reads "Close", and no editor, question or write follows.
    tell("refuse 127.0.0.2 6 disk full");
    const auto refused_read = configure("yes");
    ASSERT_EQ(refused_read.exit_code, 0) << refused_read.err;
    lines = lines_of(refused_read.out);
    ASSERT_EQ(lines.size(), 1u) << refused_read.out;
    EXPECT_EQ(lines[0].rfind("dialog Close|", 0), 0u) << lines[0];
    tell("refuse 127.0.0.2 off");

    // A good read, then the write refused: the question was asked, the write's dialog reads "Close".
    std::filesystem::remove(root() + "/asked");
    std::filesystem::remove(root() + "/go");
    ASSERT_EQ(mkfifo((root() + "/go").c_str(), 0600), 0);
    krx::testing::program_result refused_write;
    std::thread client([&] { refused_write = configure("wait-yes"); });
    const bool asked = wait_until([&] { return std::filesystem::exists(root() + "/asked"); });
    if (asked)
        tell("refuse 127.0.0.2 6 disk full");
    // The client holds the pipe open from before "asked": without a reader (the client gone) nothing waits.
    if (const int go = open((root() + "/go").c_str(), O_WRONLY | O_NONBLOCK); go >= 0) {
        EXPECT_EQ(write(go, "g", 1), 1);
        close(go);
    }
    client.join();
    ASSERT_TRUE(asked) << refused_write.out << refused_write.err;
    lines = lines_of(refused_write.out);
    ASSERT_EQ(lines.size(), 3u) << refused_write.out << refused_write.err;
    EXPECT_EQ(lines[0].rfind("dialog Cancel|Reading...|", 0), 0u) << lines[0];
    EXPECT_EQ(lines[1].rfind("dialog Close|", 0), 0u) << lines[1];
    EXPECT_EQ(lines[2], "box Confirmation: Would you like to save the configuration to flash?");
    tell("refuse 127.0.0.2 off");

    // Nothing was left running: the next Configure reads and writes.
    const auto again = configure("no");
    ASSERT_EQ(again.exit_code, 0) << again.err;
    lines = lines_of(again.out);
    ASSERT_EQ(lines.size(), 3u) << again.out;
    EXPECT_EQ(lines[1].rfind("dialog Cancel|Writing...|", 0), 0u) << lines[1];
    const std::string stored = line_starting(sim, "stored 127.0.0.2 config-active ");
    EXPECT_EQ(stored.rfind("stored 127.0.0.2 config-active 23 ", 0), 0u) << stored;

    server->signal(SIGTERM);
    EXPECT_EQ(server->wait_exit(), 0) << server->err();
    EXPECT_EQ(sim.finish(), 0);
}

} // namespace
