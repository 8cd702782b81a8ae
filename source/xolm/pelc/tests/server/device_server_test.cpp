// pelc's device UI over the real server's devices, from a program with no display (pelc_device_client):
// PEL, Tallog and Subnet registered as run.sh does, in a network namespace of the test's own, a QX410L
// node declared through the manager and played by unitsim. Its modulator and demodulator are named,
// shown with their columns and menu, their commands reach PEL, and both pages round trip. Skipped where no
// namespace can be made.
#include "server_process.h"

#include <win/registry.h>
#include <win/text.h>

#include <krx/testing/peer_process.h>

#include <csignal>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace {

using namespace ryn_test;

const std::string module_key = "HKLM\\Software\\Tarnwick\\KRX\\3.0\\PEL";

std::filesystem::path library_folder() {
    return std::filesystem::path(krx::testing::build_program("ryn")).parent_path().parent_path() / "lib";
}

class device_ui_in_server : public server_fixture {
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
    krx::testing::program_result device(const std::string& number, const std::vector<std::string>& args) {
        std::vector<std::string> all{"ryn:\\\\localhost", "qx410l", "127.0.0.2", number};
        all.insert(all.end(), args.begin(), args.end());
        std::map<std::string, std::string> env = environment();
        env["DISPLAY"] = "";
        env["WAYLAND_DISPLAY"] = "";
        return krx::testing::run_program("pelc_device_client", all, {}, env);
    }
    // The client's lines once it succeeds (the node's component comes after its declaration).
    std::vector<std::string> shown(const std::string& number, const std::vector<std::string>& args) {
        krx::testing::program_result result;
        EXPECT_TRUE(wait_until([&] {
            result = device(number, args);
            return result.exit_code == 0;
        })) << result.err;
        return lines_of(result.out);
    }
};

TEST_F(device_ui_in_server, the_devices_of_a_qx410l_node_through_their_uis) {
    auto server = start_ryn();
    wait_for_start_up(*server);
    ASSERT_FALSE(HasFatalFailure());
    krx::testing::program_result first;
    ASSERT_TRUE(wait_until([&] {
        first = manager({"read"});
        return first.exit_code == 0;
    })) << first.err
        << server->err();
    krx::testing::peer_process sim("unitsim", {"--qx410l", "127.0.0.2/1", "--base-port", "49152"});
    ASSERT_EQ(manager({"write", "0", "Networks=1:1"}).exit_code, 0);
    const auto declared = manager({"declare", "0x34", "127.0.0.2", "0", "1", "hub"});
    ASSERT_EQ(declared.exit_code, 0) << declared.err << server->err();

    // The modulator and the demodulator: names, the host's status column before the UI's four, the menu,
    // and the parameter view over the configuration read from PEL.
    const struct {
        const char* number;
        const char* name;
        const char* columns;
    } devices[] = {
        {"1", "Modulator 1", "columns Status|Frequency|DataRate|Power|Allocation"},
        {"2", "Demodulator 2", "columns Status|Frequency|DataRate|Eb/N0|Allocation"},
    };
    for (const auto& d : devices) {
        SCOPED_TRACE(d.name);
        const std::vector<std::string> lines = shown(d.number, {"show"});
        ASSERT_EQ(lines.size(), 7u) << server->err();
        EXPECT_EQ(lines[0], std::string("name ") + d.name);
        EXPECT_EQ(lines[1].rfind(std::string("alternative ") + d.name + " on ", 0), 0u) << lines[1];
        EXPECT_EQ(lines[2], d.columns);
        EXPECT_EQ(lines[3].substr(lines[3].rfind('|')), "|Blocked") << lines[3];
        EXPECT_EQ(lines[4], "menu Allocatable=2") << "available, not allocatable";
        EXPECT_EQ(lines[5], "icon yes");
        EXPECT_EQ(lines[6], "view 00000000");
    }

    // Allocatable reaches PEL: read again, the modem is available and the item checked.
    std::vector<std::string> lines = shown("1", {"allocatable"});
    ASSERT_EQ(lines.size(), 7u) << server->err();
    EXPECT_EQ(lines[3].substr(lines[3].rfind('|')), "|Available") << lines[3];
    EXPECT_EQ(lines[4], "menu Allocatable*=2");
    lines = shown("1", {"available"});
    ASSERT_EQ(lines.size(), 7u) << server->err();
    EXPECT_EQ(lines[4], "menu Allocatable*=2");

    // Both pages as read, then a new name and TIDAL written back and read again.
    lines = shown("1", {"pages"});
    EXPECT_EQ(lines, (std::vector<std::string>{"general Modulator 1|Halmoor QX410 L-Band Modulator|1",
                                               "modem 11010"}));
    lines = shown("1", {"rename", "Uplink A"});
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[2], "applied 00000000");
    lines = shown("1", {"pages"});
    EXPECT_EQ(lines,
              (std::vector<std::string>{"general Uplink A|Halmoor QX410 L-Band Modulator|1", "modem 11001"}));
    lines = shown("1", {"show"});
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], "name Uplink A");

    // The extra block from this separate client, as the in-band plug-in reaches it through
    // QueryInstanceUI: the QX410L modulator's defaults (QPSK, 3/4, Turbo), two rows of its editor applied to
    // the caller's bytes 1 and 2, the texts in the formatter's own spellings, a block one byte short refused
    // by each slot, and a text that does not fit refused with nothing written past its length.
    lines = shown("1", {"extra", "Modulation", "@8PSK", "FEC Rate", "@7/8 Rate"});
    EXPECT_EQ(lines,
              (std::vector<std::string>{"size 4", "default ca010406", "text QPSK, 3/ 4, Turbo",
                                        "applied 00000000", "edited ca030506", "text 8PSK, 7/ 8, Turbo",
                                        "short default 8000FFFF", "short editor 8000FFFF",
                                        "short text 80020009 invalid extra data", "cut 80020009 ####"}));

    server->signal(SIGTERM);
    EXPECT_EQ(server->wait_exit(), 0) << server->err();
}

} // namespace
