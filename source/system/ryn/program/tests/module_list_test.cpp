// The generated module lists and their registration as run.sh does it (scripts/register-modules), then
// the real server loading what was registered; run.sh itself on a store made before a proxy library's row
// existed or before it carried one of its interfaces; and what the modules and proxy libraries built by the
// recipe export and keep.
#include "server_process.h"

#include <modulekit/service_contract.h>
#include <win/text.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

namespace ryn_test {
namespace {

const std::u16string services_key = u"Software\\Tarnwick\\KRX\\3.0\\Services";
const std::u16string sample_clsid = u"{48F64E1A-926A-4CC0-9FBE-DADD03D9BD36}";
const std::u16string tallog_clsid = CLSID_EventLogService_text;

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
              "- KRX-Ctrls.so {8558BB50-8C6E-4785-8CFE-AAF6D1DBADF4} {AFDB686B-B30E-430E-89CF-C5A719D0AF5D} "
              "{A764FFC5-AE2A-476F-8474-7380BDB6101E}\n"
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
              "SubnetTestHardware SubnetTestHardware.so {5F3C1B2A-7D44-4E0B-8A19-3C2D6E7F8A01}\n"
              "UiTestTree UiTestTree.so {3F1D6B20-7C4E-4E0A-9B51-2D8E6A100001}\n");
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

// The rows of proxy_libraries.list: library and proxy/stub class.
std::vector<std::pair<std::string, std::string>> proxy_rows(const std::string& list) {
    std::vector<std::pair<std::string, std::string>> rows;
    for (const std::string& line : lines_of(read_file(list))) {
        std::istringstream fields(line);
        std::string library, clsid, more;
        fields >> library >> clsid;
        EXPECT_FALSE(fields >> more) << line;
        rows.emplace_back(library, clsid);
    }
    return rows;
}

// run.sh on the built tree (KRX_NO_BUILD) with a build folder of the test's own: the real programs and
// libraries, and lists the test writes.
class run_script : public module_list {
protected:
    void SetUp() override {
        module_list::SetUp();
        std::filesystem::create_directory(build());
        std::filesystem::create_directory_symlink(build_dir() / "bin", build() + "/bin");
        std::filesystem::create_directory_symlink(build_dir() / "lib", build() + "/lib");
    }

    std::string build() const { return root() + "/build"; }

    void write_list(const std::string& name, const std::vector<std::string>& rows) const {
        std::ofstream out(build() + "/" + name);
        for (const std::string& row : rows)
            out << row << "\n";
    }

    // One run up to the server's completed start-up, then stopped as Ctrl-C would; its standard output.
    std::string run() {
        child_process script(std::string(KRX_SOURCE_DIR) + "/run.sh", {},
                             environment({{"KRX_BUILD_DIR", build()}, {"KRX_NO_BUILD", "1"}}),
                             root() + "/run-" + std::to_string(++m_runs));
        const std::string complete = "Service initialization complete...\n";
        EXPECT_TRUE(wait_until([&] { return contains(script.err(), complete) || !script.running(); }));
        EXPECT_TRUE(contains(script.err(), complete)) << script.out() << script.err();
        script.signal(SIGINT);
        EXPECT_EQ(script.wait_exit(), 0) << script.err();
        return script.out();
    }

    // The lines of run.sh's output that tell what it registers.
    static std::set<std::string> registrations(const std::string& out) {
        std::set<std::string> lines;
        for (const std::string& line : lines_of(out))
            if (line.starts_with("Registering "))
                lines.insert(line);
        return lines;
    }

private:
    int m_runs = 0;
};

TEST_F(run_script, a_store_made_before_a_proxy_library_had_its_row_gets_it_at_the_next_start) {
    const auto rows = proxy_rows((build_dir() / "proxy_libraries.list").string());
    std::set<std::string> libraries;
    for (const auto& [library, clsid] : rows)
        libraries.insert(library);
    EXPECT_EQ(libraries, (std::set<std::string>{
                             "KRX.ps.so", "MibDevice.ps.so", "Offchannel.ps.so", "PELPS.so", "RYN.ps.so",
                             "Reserva.ps.so", "Trunkwise.ps.so", "bandwidth-proxy.so", "network-proxy.so",
                             "onchannel-proxy.so", "sparehold-proxy.so", "subnet-proxy.so"}));
    const std::string late = "network-proxy.so";
    std::vector<std::string> before, all;
    std::string late_class;
    for (const auto& [library, clsid] : rows) {
        all.push_back(library + " " + clsid);
        if (library == late)
            late_class = clsid;
        else
            before.push_back(library + " " + clsid);
    }
    ASSERT_FALSE(late_class.empty());
    for (const std::string& row : lines_of(read_file((build_dir() / "service_modules.list").string())))
        if (row.starts_with("Tallog "))
            write_list("service_modules.list", {row});
    const auto registered = [](const std::string& clsid) {
        return key_exists(HKEY_CLASSES_ROOT,
                          u"CLSID\\" + krx::platform::to_utf16(clsid) + u"\\InprocServer32");
    };

    // The first run, from a list without the late library's row: every other library, and the module.
    write_list("proxy_libraries.list", before);
    const std::string first = run();
    EXPECT_TRUE(contains(first, "First run: registering the server in " + root())) << first;
    std::set<std::string> expected = {"Registering the service Tallog (Tallog.so)"};
    for (const std::string& library : libraries)
        if (library != late)
            expected.insert("Registering the proxy/stub library " + library);
    EXPECT_EQ(registrations(first), expected) << first;
    for (const auto& [library, clsid] : rows)
        EXPECT_EQ(registered(clsid), library != late) << library;

    // The next start, from the full list: the late library alone; the others' rows name the classes they
    // registered, so none is registered again.
    write_list("proxy_libraries.list", all);
    const std::string next = run();
    EXPECT_EQ(registrations(next), std::set<std::string>{"Registering the proxy/stub library " + late})
        << next;
    EXPECT_FALSE(contains(next, "First run")) << next;
    EXPECT_TRUE(registered(late_class));
}

// A store made while a proxy library carried fewer interfaces (onchannel-proxy before it carried the in-band
// manager's): the next start registers that library again, and only it, and leaves no scratch store behind.
TEST_F(run_script, a_store_lacking_a_row_of_a_registered_proxy_library_gets_it_at_the_next_start) {
    const std::u16string manager_row = u"Interface\\{6A1E9DB1-4E31-4682-9A28-44F705383AD4}";
    std::vector<std::string> all;
    for (const auto& [library, clsid] : proxy_rows((build_dir() / "proxy_libraries.list").string()))
        all.push_back(library + " " + clsid);
    write_list("proxy_libraries.list", all);
    write_list("service_modules.list", {});
    run();
    ASSERT_TRUE(key_exists(HKEY_CLASSES_ROOT, manager_row + u"\\ProxyStubClsid32"));
    const std::set<std::filesystem::path> store_files = [&] {
        std::set<std::filesystem::path> files;
        for (const auto& entry : std::filesystem::directory_iterator(root()))
            files.insert(entry.path().filename());
        return files;
    }();

    auto removed = krx::testing::run_program(build_dir().string() + "/bin/krxreg",
                                             {"delete", "HKCR\\" + krx::platform::to_utf8(manager_row)}, {},
                                             environment({}));
    ASSERT_EQ(removed.exit_code, 0) << removed.err;
    ASSERT_FALSE(key_exists(HKEY_CLASSES_ROOT, manager_row));
    const std::string next = run();
    EXPECT_EQ(registrations(next),
              std::set<std::string>{"Registering the proxy/stub library onchannel-proxy.so"})
        << next;
    EXPECT_TRUE(key_exists(HKEY_CLASSES_ROOT, manager_row + u"\\ProxyStubClsid32"));
    EXPECT_EQ(registrations(run()), std::set<std::string>{});
    for (const auto& entry : std::filesystem::directory_iterator(root()))
        EXPECT_TRUE(store_files.contains(entry.path().filename()) ||
                    entry.path().filename().string().starts_with("run-"))
            << entry.path();
}

// A proxy library stays loaded once loaded: the process's proxy table points into it.
TEST_F(module_list, proxy_libraries_are_never_unloaded) {
    for (const auto& [library, clsid] : proxy_rows((build_dir() / "proxy_libraries.list").string())) {
        auto result =
            krx::testing::run_program("/usr/bin/readelf", {"-d", (build_dir() / "lib" / library).string()});
        ASSERT_EQ(result.exit_code, 0) << library << ": " << result.err;
        EXPECT_TRUE(contains(result.out, "NODELETE")) << library;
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
