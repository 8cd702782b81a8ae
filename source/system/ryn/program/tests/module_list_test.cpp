// The generated module lists and their registration as run.sh does it (scripts/register-modules), then
// the real server loading what was registered; and what the modules built by the recipe export.
#include "server_process.h"

#include <cstdio>
#include <filesystem>
#include <set>
#include <sstream>

namespace ryn_test {
namespace {

const std::u16string services_key = u"Software\\Tarnwick\\KRX\\3.0\\Services";
const std::u16string sample_clsid = u"{48F64E1A-926A-4CC0-9FBE-DADD03D9BD36}";
const std::u16string tallog_clsid = u"{06B6C627-7950-11D2-BE43-00105A202838}";

std::filesystem::path build_dir() {
    return std::filesystem::path(krx::testing::build_program("ryn")).parent_path().parent_path();
}

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

class module_list : public server_fixture {
protected:
    krx::testing::program_result register_modules() const {
        const std::string build = build_dir().string();
        return krx::testing::run_program(std::string(KRX_SOURCE_DIR) + "/scripts/register-modules",
                                         {build + "/service_modules.list", build + "/test_modules.list"}, {},
                                         environment({{"KRX_BUILD_DIR", build}}));
    }

    static std::u16string service(const std::u16string& name) {
        std::u16string clsid;
        return read_text(HKEY_LOCAL_MACHINE, services_key, name, clsid) ? clsid : u"(none)";
    }
};

TEST_F(module_list, the_lists_hold_one_row_per_module_built_by_the_recipe) {
    EXPECT_EQ(read_file((build_dir() / "service_modules.list").string()),
              "- Reserva.so {43731826-D8EC-415E-9910-17061D3E1EE6}\n"
              "Bandwidth Bandwidth.so {783BB17D-AF46-4EB1-BDED-5C9C47673D3B} "
              "{EC0C3CB3-108A-4F39-B58C-96BF225204CA} "
              "{CFB8AB2D-3759-4335-8819-2868F7273FCF}\n"
              "Network Network.so {FC31461B-A38F-4BFA-9728-50F48FAA10B3}\n"
              "Offchannel Offchannel.so {09FC915F-B14F-44FC-B06A-D7EDEB616A3A}\n"
              "Onchannel Onchannel.so {48DA3A93-F952-4429-9BDA-720F9177AC94}\n"
              "PEL PEL.so {C17921FF-7C61-4108-B818-8D8A830B133D}\n"
              "QX520L MibDevice.so {168117BE-6F58-462E-88BE-DE2F69398CAB}\n"
              "Sparehold Sparehold.so {1B5BC393-20EF-4351-9980-CB2F994D28F4}\n"
              "Subnet Subnet.so {A7F8F576-7FDB-4C02-B2C0-03B6C957AF97}\n"
              "Tallog Tallog.so {06B6C627-7950-11D2-BE43-00105A202838}\n"
              "Trunkwise Trunkwise.so {50AA0844-5A07-4F1B-8645-52EA17EC842E}\n");
    EXPECT_EQ(read_file((build_dir() / "test_modules.list").string()),
              "BandwidthTestModems BandwidthTestModems.so {6C2E9A41-3B57-4D18-9E0A-7F1B2C3D4E01}\n"
              "NetworkTestItems NetworkTestItems.so {5B0E3A72-8C19-4D2F-A6B3-9E7D1C4F2A81}\n"
              "OffchannelTestDriver OffchannelTestDriver.so {2B7E4C19-5A3D-4E61-8F02-C4D9A1B3E706}\n"
              "Sample SampleModule.so {48F64E1A-926A-4CC0-9FBE-DADD03D9BD36}\n"
              "SubnetTestHardware SubnetTestHardware.so {5F3C1B2A-7D44-4E0B-8A19-3C2D6E7F8A01}\n");
}

TEST_F(module_list, registration_adds_what_the_store_lacks_and_the_server_loads_it) {
    set_install_path();
    auto first = register_modules();
    ASSERT_EQ(first.exit_code, 0) << first.err;
    EXPECT_TRUE(contains(first.out, "Registering the service Tallog")) << first.out;
    EXPECT_TRUE(contains(first.out, "Registering the service Sample")) << first.out;
    EXPECT_EQ(service(u"Tallog"), tallog_clsid);
    EXPECT_EQ(service(u"Sample"), sample_clsid);
    EXPECT_TRUE(key_exists(HKEY_CLASSES_ROOT, u"CLSID\\" + sample_clsid + u"\\InprocServer32"));

    // A store made before the sample module was built: only the sample is registered again.
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, services_key.c_str(), 0, KEY_SET_VALUE, &key), ERROR_SUCCESS);
    EXPECT_EQ(RegDeleteValueW(key, u"Sample"), ERROR_SUCCESS);
    RegCloseKey(key);
    auto again = register_modules();
    ASSERT_EQ(again.exit_code, 0) << again.err;
    EXPECT_TRUE(contains(again.out, "Registering the service Sample (SampleModule.so)\n")) << again.out;
    EXPECT_FALSE(contains(again.out, "Tallog")) << again.out;
    EXPECT_EQ(service(u"Sample"), sample_clsid);
    auto nothing_new = register_modules();
    EXPECT_EQ(nothing_new.exit_code, 0) << nothing_new.err;
    EXPECT_EQ(nothing_new.out, "");

    // The real server drives the sample up to Connect; as a local server it ends when idle.
    auto server = start_ryn();
    EXPECT_EQ(server->wait_exit(), 0) << server->err();
    EXPECT_TRUE(contains(server->err(), "Sample service connected\n")) << server->err();
    EXPECT_EQ(server->out(), "");
}

TEST_F(module_list, a_malformed_row_stops_the_registration) {
    const std::string list = root() + "/bad.list";
    for (const char* row : {"Sample SampleModule.so not-a-class\n",
                            "Sample ../SampleModule.so {48F64E1A-926A-4CC0-9FBE-DADD03D9BD36}\n",
                            "Sample SampleModule.so {48F64E1A-926A-4CC0-9FBE-DADD03D9BD36} extra\n"}) {
        FILE* f = std::fopen(list.c_str(), "w");
        ASSERT_NE(f, nullptr);
        std::fputs(row, f);
        std::fclose(f);
        const std::string build = build_dir().string();
        auto result = krx::testing::run_program(std::string(KRX_SOURCE_DIR) + "/scripts/register-modules",
                                                {list}, {}, environment({{"KRX_BUILD_DIR", build}}));
        EXPECT_EQ(result.exit_code, 1) << row;
        EXPECT_TRUE(contains(result.err, "malformed row")) << result.err;
        EXPECT_EQ(service(u"Sample"), u"(none)") << row;
    }
}

// A module built by the recipe exports its four entry points and nothing of the libraries it links.
TEST_F(module_list, modules_export_only_their_entry_points) {
    const std::set<std::string> entry_points = {"DllCanUnloadNow", "DllGetClassObject", "DllRegisterServer",
                                                "DllUnregisterServer"};
    for (const char* module : {"Tallog.so", "SampleModule.so", "ryn_test_module.so"}) {
        const std::string path = (build_dir() / "lib" / module).string();
        auto result =
            krx::testing::run_program("/usr/bin/nm", {"-D", "--defined-only", "--format=posix", path});
        ASSERT_EQ(result.exit_code, 0) << module << ": " << result.err;
        std::set<std::string> exported;
        std::istringstream lines(result.out);
        for (std::string line; std::getline(lines, line);) {
            const std::string name = line.substr(0, line.find(' '));
            // The version node the script defines is no symbol of the module's own.
            if (!name.empty() && line.find(" A ") == std::string::npos)
                exported.insert(name);
        }
        EXPECT_EQ(exported, entry_points) << module;
    }
}

} // namespace
} // namespace ryn_test
