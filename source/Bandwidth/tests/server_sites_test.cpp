// Modems placed through the real server: the test module BandwidthTestModems plays a modem driver, a client
// builds a satellite with an antenna and its converters, the test module inserts its fake modems into the
// converters (bound by their bw: monikers in the server), and a client reads the carriers and links their
// states make; a new state moves them, and a restart places the modems again from the stored site lists.
#include "server_process.h"

#include <win/registry.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

using namespace ryn_test;

const std::u16string modems_key = u"Software\\Tarnwick\\KRX\\3.0\\BandwidthTestModems";

std::filesystem::path build_folder() {
    return std::filesystem::path(krx::testing::build_program("ryn")).parent_path().parent_path();
}

void set_number(const std::u16string& key, const char16_t* name, DWORD type, std::uint64_t value) {
    HKEY handle = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                              &handle, nullptr),
              ERROR_SUCCESS);
    const DWORD low = static_cast<DWORD>(value);
    RegSetValueExW(handle, name, 0, type,
                   type == REG_QWORD ? reinterpret_cast<const BYTE*>(&value)
                                     : reinterpret_cast<const BYTE*>(&low),
                   type == REG_QWORD ? 8 : 4);
    RegCloseKey(handle);
}

void set_text(const std::u16string& key, const char16_t* name, const std::string& text) {
    HKEY handle = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                              &handle, nullptr),
              ERROR_SUCCESS);
    const std::u16string wide(text.begin(), text.end());
    RegSetValueExW(handle, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(wide.c_str()),
                   static_cast<DWORD>((wide.size() + 1) * 2));
    RegCloseKey(handle);
}

bool read_dword(const std::u16string& key, const char16_t* name, DWORD& value) {
    HKEY handle = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_READ, &handle) != ERROR_SUCCESS)
        return false;
    DWORD size = sizeof value;
    DWORD type = 0;
    const bool read = RegQueryValueExW(handle, name, nullptr, &type, reinterpret_cast<BYTE*>(&value),
                                       &size) == ERROR_SUCCESS;
    RegCloseKey(handle);
    return read;
}

// A modem's state at IF 70 MHz plus offset: on the air (modulator) or tuned with an Eb/No (demodulator).
void set_modem(const char16_t* list, unsigned number, std::int64_t offset, DWORD bandwidth, DWORD ebno) {
    const std::u16string key = modems_key + u"\\" + list + u"\\" + static_cast<char16_t>(u'0' + number);
    const bool modulator = list[0] == u'M';
    set_number(key, u"Frequency", REG_QWORD, static_cast<std::uint64_t>(70000000 + offset));
    set_number(key, u"Bandwidth", REG_DWORD, bandwidth);
    set_number(key, u"LimitBase", REG_QWORD, 50000000);
    set_number(key, u"LimitTop", REG_QWORD, 90000000);
    if (modulator) {
        set_number(key, u"Enable", REG_DWORD, 1);
        set_number(key, u"Validity", REG_DWORD, 0x13);
    } else {
        set_number(key, u"EbN0", REG_DWORD, ebno);
        set_number(key, u"Validity", REG_DWORD, 0x63);
    }
}

class sites_in_server : public server_fixture {
protected:
    void SetUp() override {
        server_fixture::SetUp();
        set_install_path();
        for (const char* library : {"KRX.ps.so", "RYN.ps.so", "bandwidth-proxy.so"}) {
            const auto result = krx::testing::run_program(
                "krxregsvr", {(build_folder() / "lib" / library).string()}, {}, environment());
            ASSERT_EQ(result.exit_code, 0) << library << ": " << result.err;
        }
        ASSERT_EQ(run_ryn({"-Service"}).exit_code, 0);
        // The event log, the bandwidth module and the test modems only.
        const std::string list = root() + "/modules.list";
        {
            std::ofstream out(list);
            for (const char* file : {"service_modules.list", "test_modules.list"}) {
                std::ifstream in(build_folder() / file);
                std::string line;
                while (std::getline(in, line)) {
                    const std::string name = line.substr(0, line.find(' '));
                    if (name == "Tallog" || name == "Bandwidth" || name == "BandwidthTestModems")
                        out << line << "\n";
                }
            }
        }
        const auto registered = krx::testing::run_program(
            KRX_REGISTER_MODULES, {list}, {}, environment({{"KRX_BUILD_DIR", build_folder().string()}}));
        ASSERT_EQ(registered.exit_code, 0) << registered.err;
        ASSERT_NE(registered.out.find("Registering the service BandwidthTestModems"), std::string::npos)
            << registered.out;
        // Two modulators 1 Hz apart and two demodulators on the first one's carrier.
        set_modem(u"Modulators", 0, 0, 2000000, 0);
        set_modem(u"Modulators", 1, 1, 1000000, 0);
        set_modem(u"Demodulators", 0, 0, 2000000, 900);
        set_modem(u"Demodulators", 1, 0, 2000000, 1100);
    }

    krx::testing::program_result client(const std::string& command) {
        return krx::testing::run_program("bandwidth_client", {"ryn:\\\\localhost", command}, {},
                                         environment());
    }
};

TEST_F(sites_in_server, fake_modems_placed_on_converters_make_carriers_and_links_a_client_sees) {
    auto server = start_ryn();
    ASSERT_TRUE(wait_until([&] {
        return server->err().find("Service initialization complete...") != std::string::npos;
    })) << server->err();
    // The test modems watch their key from their Start on, which the activation runs.
    const auto activated = client("activate");
    ASSERT_EQ(activated.out, "ok\n") << activated.err;
    krx::testing::program_result built;
    ASSERT_TRUE(wait_until([&] {
        built = client("segment");
        return built.exit_code == 0;
    })) << built.err
        << server->err();
    const std::vector<std::string> lines = lines_of(built.out);
    ASSERT_EQ(lines.size(), 3u) << built.out;
    const std::string up = lines[1].substr(3);
    const std::string down = lines[2].substr(5);
    const struct {
        const char16_t* name;
        std::string placement;
    } placements[] = {
        {u"m0", "mod,0 " + up},
        {u"m1", "mod,1 " + up},
        {u"d0", "demod,0 " + down},
        {u"d1", "demod,1 " + down},
    };
    for (const auto& p : placements)
        set_text(modems_key + u"\\Placements", p.name, p.placement);
    for (const auto& p : placements) {
        DWORD result = 1;
        const std::u16string name = std::u16string(u"Placed") + p.name;
        ASSERT_TRUE(wait_until([&] { return read_dword(modems_key, name.c_str(), result); }))
            << server->err()
            << krx::testing::run_program(
                   "krxreg", {"query", "HKLM\\Software\\Tarnwick\\KRX\\3.0\\BandwidthTestModems\\Placements"},
                   {}, environment())
                   .out;
        EXPECT_EQ(result, 0u) << p.placement;
    }
    krx::testing::program_result seen = client("carriers");
    ASSERT_EQ(seen.exit_code, 0) << seen.err;
    EXPECT_EQ(lines_of(seen.out),
              (std::vector<std::string>{"carrier 14000000000 2000000 900/1000/1100 1 2",
                                        "carrier 14000000001 1000000 0/0/0 1 0", "links 1 2"}));

    // The second modulator retunes onto the first one's carrier, whose widest member it becomes.
    set_modem(u"Modulators", 1, 0, 3000000, 0);
    ASSERT_TRUE(wait_until([&] {
        seen = client("carriers");
        return lines_of(seen.out).size() == 2;
    })) << seen.out;
    EXPECT_EQ(lines_of(seen.out),
              (std::vector<std::string>{"carrier 14000000000 3000000 900/1000/1100 2 2", "links 1 4"}));

    // After a restart the stored site lists place the modems again: the same carrier and links come back.
    server->signal(SIGTERM);
    ASSERT_EQ(server->wait_exit(), 0) << server->err();
    server = start_ryn();
    ASSERT_TRUE(wait_until([&] {
        return server->err().find("Service initialization complete...") != std::string::npos;
    })) << server->err();
    ASSERT_EQ(client("activate").out, "ok\n");
    ASSERT_TRUE(wait_until([&] {
        seen = client("carriers");
        return lines_of(seen.out).size() == 2;
    })) << seen.out
        << seen.err << server->err();
    EXPECT_EQ(lines_of(seen.out),
              (std::vector<std::string>{"carrier 14000000000 3000000 900/1000/1100 2 2", "links 1 4"}));
}

} // namespace
