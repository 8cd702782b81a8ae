// pelc's RT3180 unit UI over the real server, from a program with no display (pelc_rt3180_client): PEL,
// Tallog and Subnet registered as run.sh does, in a network namespace of the test's own, an RT3180 unit
// stored in PEL's key and played by unitsim. The unit is named, shown with its columns, menu and
// parameter view, and its Soft Reset reaches the unit while a Hard Reset answered No sends nothing. Its
// modulator and demodulator are named on the unit, their columns follow what unitsim reports, and the
// demodulator's Allocatable and Make Available act through PEL, and a row typed into the modulator's
// block reaches the unit as exactly its field. Skipped where no namespace can be made.
#include "server_process.h"

#include <win/registry.h>
#include <win/text.h>

#include <krx/testing/peer_process.h>

#include <csignal>
#include <filesystem>
#include <map>
#include <string>
#include <tuple>
#include <vector>

namespace {

using namespace ryn_test;

const std::string module_key = "HKLM\\Software\\Tarnwick\\KRX\\3.0\\PEL";

std::filesystem::path library_folder() {
    return std::filesystem::path(krx::testing::build_program("ryn")).parent_path().parent_path() / "lib";
}

// The next line of the program that starts with prefix; empty at the end of its output.
std::string next(krx::testing::peer_process& program, const std::string& prefix) {
    for (;;) {
        const std::string line = program.read_line();
        if (line.rfind(prefix, 0) == 0 || line.empty())
            return line;
    }
}

class rt3180_ui_in_server : public server_fixture {
protected:
    void SetUp() override {
        own_network = true;
        server_fixture::SetUp();
        if (IsSkipped())
            return;
        set_install_path();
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
        const std::string unit = module_key + "\\rt3180\\127.0.0.2";
        for (const auto& [where, name, type, data] :
             std::vector<std::tuple<std::string, const char*, const char*, const char*>>{
                 {module_key, "BasePort", "REG_DWORD", "49152"},
                 {module_key, "LocalAddress", "REG_SZ", "127.0.0.1"},
                 {module_key, "RetryCount", "REG_DWORD", "2"},
                 {unit, "Name", "REG_SZ", "Gateway 7"},
                 {unit, "HeartBeatEnabled", "REG_SZ", "false"},
                 {unit + "\\modulator", "Name", "REG_SZ", "Mod"},
                 {unit + "\\demodulator", "Name", "REG_SZ", "Demod"},
                 // Withdrawn after many failed allocations: Make Available is offered.
                 {unit + "\\demodulator", "FailureCount", "REG_SZ", "1000"}}) {
            const auto set =
                krx::testing::run_program("krxreg", {"set", where, name, type, data}, {}, environment());
            ASSERT_EQ(set.exit_code, 0) << name << ": " << set.err;
        }
    }

    krx::testing::program_result manager(const std::vector<std::string>& args) {
        std::vector<std::string> all{"ryn:\\\\localhost"};
        all.insert(all.end(), args.begin(), args.end());
        return krx::testing::run_program("pel_manager_client", all, {}, environment());
    }
    // The client on the unit (or its device) with the words after the address.
    krx::testing::program_result client(const std::vector<std::string>& words) {
        std::map<std::string, std::string> env = environment();
        env["DISPLAY"] = "";
        env["WAYLAND_DISPLAY"] = "";
        std::vector<std::string> args{"ryn:\\\\localhost", "127.0.0.2"};
        args.insert(args.end(), words.begin(), words.end());
        return krx::testing::run_program("pelc_rt3180_client", args, {}, env);
    }
    krx::testing::program_result client(const std::string& what, const std::string& device = {}) {
        return client(device.empty() ? std::vector<std::string>{what}
                                     : std::vector<std::string>{device, what});
    }
    // The line of the client's output that starts with prefix, without it.
    static std::string line_of(const krx::testing::program_result& shown, const std::string& prefix) {
        for (const std::string& line : lines_of(shown.out))
            if (line.rfind(prefix, 0) == 0)
                return line.substr(prefix.size());
        return "(no " + prefix + ")";
    }

    // ryn started, PEL read and activated, the unit played by unitsim once PEL listens.
    std::unique_ptr<child_process> start_with_unit() {
        auto server = start_ryn();
        wait_for_start_up(*server);
        if (HasFatalFailure())
            return server;
        krx::testing::program_result first;
        EXPECT_TRUE(wait_until([&] {
            first = manager({"read"});
            return first.exit_code == 0;
        })) << first.err
            << server->err();
        const auto activated = manager({"activate"});
        EXPECT_EQ(activated.exit_code, 0) << activated.err << server->err();
        sim = std::make_unique<krx::testing::peer_process>(
            "unitsim", std::vector<std::string>{"--rt3180", "127.0.0.2", "--base-port", "49152"});
        EXPECT_EQ(next(*sim, "ready"), "ready");
        return server;
    }

    std::unique_ptr<krx::testing::peer_process> sim;
};

TEST_F(rt3180_ui_in_server, the_unit_through_its_ui) {
    auto server = start_with_unit();
    ASSERT_FALSE(HasFailure());

    // The unit gives the server its own name once it registers: it names itself as the store does, so the
    // name is the same before and after.
    for (const char* line : {"name 127.0.0.2 Gateway 7", "report 127.0.0.2 0"})
        ASSERT_TRUE(sim->write_line(line)) << line;
    krx::testing::program_result shown;
    EXPECT_TRUE(wait_until([&] {
        shown = client("show");
        return shown.exit_code == 0 && !lines_of(shown.out).empty() &&
               lines_of(shown.out)[0] == "name Gateway 7";
    })) << shown.out
        << shown.err << server->err();
    const std::vector<std::string> lines = lines_of(shown.out);
    ASSERT_EQ(lines.size(), 7u) << shown.out;
    EXPECT_EQ(lines[0], "name Gateway 7");
    EXPECT_EQ(lines[1], "alternative Gateway 7") << "the unit has no alternative wording";
    EXPECT_EQ(lines[2].substr(lines[2].size() - 12), "Type|Address") << lines[2];
    EXPECT_EQ(lines[3].substr(lines[3].size() - 16), "RT3180|127.0.0.2") << lines[3];
    EXPECT_EQ(lines[4], "menu Soft Reset=0,Firm Reset=1,Hard Reset=2,-,Configure=4,Save to Flash=3,-,"
                        "Force Registration=5");
    EXPECT_EQ(lines[5], "icon yes");
    EXPECT_EQ(lines[6], "view 00000000") << "the parameter view over the unit's block from PEL";

    // Hard Reset answered No sends nothing; Soft Reset reaches the unit as command 9 with type 1.
    const auto declined = client("2");
    ASSERT_EQ(declined.exit_code, 0) << declined.err;
    EXPECT_EQ(
        lines_of(declined.out),
        (std::vector<std::string>{"box Confirm Hard Reset: Are you sure you want to Hard Reset", "done"}));
    const auto reset = client("0");
    ASSERT_EQ(reset.exit_code, 0) << reset.err;
    EXPECT_EQ(lines_of(reset.out), (std::vector<std::string>{"done"}));
    EXPECT_EQ(next(*sim, "model 127.0.0.2 reset"), "model 127.0.0.2 reset 1")
        << "the first reset the unit saw";

    server->signal(SIGTERM);
    EXPECT_EQ(server->wait_exit(), 0) << server->err();
}

TEST_F(rt3180_ui_in_server, the_devices_through_their_uis) {
    auto server = start_with_unit();
    ASSERT_FALSE(HasFailure());

    // Named on their unit (whose name the unit may already have given, once registered); no menu.
    const auto modulator = client("show", "modulator");
    ASSERT_EQ(modulator.exit_code, 0) << modulator.err << server->err();
    EXPECT_EQ(line_of(modulator, "name "), "Mod");
    EXPECT_EQ(line_of(modulator, "alternative ").rfind("Mod on ", 0), 0u) << modulator.out;
    EXPECT_EQ(line_of(modulator, "menu "), "none");

    // The unit reports a new transmit frequency and a new name: the modulator's columns and both devices'
    // names follow.
    for (const char* line : {"group 127.0.0.2 34 000147868C00FB32", "report 127.0.0.2 69",
                             "name 127.0.0.2 North", "report 127.0.0.2 0"})
        ASSERT_TRUE(sim->write_line(line)) << line;
    krx::testing::program_result shown;
    EXPECT_TRUE(wait_until([&] {
        shown = client("show", "modulator");
        return line_of(shown, "alternative ") == "Mod on North" &&
               line_of(shown, "texts ").find("|1.2GHz|") != std::string::npos;
    })) << shown.out
        << shown.err;
    EXPECT_EQ(line_of(shown, "texts "), "OK|1.2GHz|0bps|N/A|Blocked") << "Status, then the four columns";

    // A row typed into the modulator's block reaches the unit as a write of exactly its field (wire bit
    // 0x08 of group 34, 1.3 GHz); a frequency out of range is marked invalid and sends nothing, which the
    // next good write shows.
    const struct {
        const char* typed;
        std::vector<std::string> answer;
        const char* written; // unitsim's next write, when one is sent
    } typed_cases[] = {
        {"1.3GHz", {"applied 00000000"}, "model 127.0.0.2 write 34 08004d7c6d000000"},
        {"3GHz", {"invalid The value 3GHz is greater than the limit of 2GHz."}, nullptr},
        {"1.25GHz", {"applied 00000000"}, "model 127.0.0.2 write 34 08004a817c800000"},
    };
    for (const auto& c : typed_cases) {
        SCOPED_TRACE(c.typed);
        const auto typed = client({"modulator", "set", "Tx Frequency", c.typed});
        ASSERT_EQ(typed.exit_code, 0) << typed.err << server->err();
        EXPECT_EQ(lines_of(typed.out), c.answer);
        if (c.written) {
            EXPECT_EQ(next(*sim, "model 127.0.0.2 write"), c.written);
        }
    }

    // The demodulator, withdrawn and not allocatable: Allocatable and Make Available through PEL.
    const struct {
        const char* command; // run first, when set
        const char* data;    // the server's flags after it
        const char* menu;
        const char* allocation;
    } steps[] = {
        {nullptr, nullptr, "Allocatable=1,Make Available=0", "Blocked"},
        {"1", "data allocatable 1 available 0", "Allocatable=1*,Make Available=0", "Unavailable"},
        {"0", "data allocatable 1 available 1", "Allocatable=1*", "Available"},
        {"1", "data allocatable 0 available 1", "Allocatable=1", "Blocked"},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.command ? step.command : "shown");
        if (step.command) {
            const auto ran = client(step.command, "demodulator");
            ASSERT_EQ(ran.exit_code, 0) << ran.err << server->err();
            EXPECT_EQ(lines_of(ran.out), (std::vector<std::string>{"done", step.data})) << "no box";
        }
        const auto demodulator = client("show", "demodulator");
        ASSERT_EQ(demodulator.exit_code, 0) << demodulator.err << server->err();
        EXPECT_EQ(line_of(demodulator, "name "), "Demod");
        EXPECT_EQ(line_of(demodulator, "alternative "), "Demod on North");
        EXPECT_EQ(line_of(demodulator, "menu "), step.menu);
        const std::string texts = line_of(demodulator, "texts ");
        EXPECT_EQ(texts.substr(texts.rfind('|') + 1), step.allocation) << texts;
    }

    server->signal(SIGTERM);
    EXPECT_EQ(server->wait_exit(), 0) << server->err();
}

} // namespace
