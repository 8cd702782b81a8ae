// The redundancy module in the real server with the event log on a scratch store, driven from another
// process through the proxy libraries: a tree built with its events and the binding text, the module key
// it saves, the backup through the object service with a damaged restore refused, and a restart that loads
// what was saved.
#include "server_process.h"

#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

using namespace ryn_test;

const std::string module_key = "HKLM\\Software\\Tarnwick\\KRX\\3.0\\Sparehold";
const std::string manager_class = "{1B5BC393-20EF-4351-9980-CB2F994D28F4}";

std::filesystem::path build_folder() {
    return std::filesystem::path(krx::testing::build_program("ryn")).parent_path().parent_path();
}

class sparehold_in_server : public server_fixture {
protected:
    void SetUp() override {
        server_fixture::SetUp();
        set_install_path();
        for (const char* library : {"KRX.ps.so", "RYN.ps.so", "sparehold-proxy.so"}) {
            const auto result = krx::testing::run_program(
                "krxregsvr", {(build_folder() / "lib" / library).string()}, {}, environment());
            ASSERT_EQ(result.exit_code, 0) << library << ": " << result.err;
        }
        ASSERT_EQ(run_ryn({"-Service"}).exit_code, 0);
        const std::string list = root() + "/modules.list";
        std::ofstream(list) << "Tallog Tallog.so {06B6C627-7950-11D2-BE43-00105A202838}\n"
                            << "Sparehold Sparehold.so " << manager_class << "\n";
        const auto registered = krx::testing::run_program(
            KRX_REGISTER_MODULES, {list}, {}, environment({{"KRX_BUILD_DIR", build_folder().string()}}));
        ASSERT_EQ(registered.exit_code, 0) << registered.err;
    }

    static void wait_for_start_up(child_process& server) {
        const std::string complete = "Service initialization complete...\n";
        ASSERT_TRUE(wait_until(
            [&] { return server.err().find(complete) != std::string::npos || !server.running(); }));
        ASSERT_NE(server.err().find(complete), std::string::npos) << server.err();
    }

    // The first answer once the server's object service is reachable.
    krx::testing::program_result first_call(const std::vector<std::string>& args) {
        krx::testing::program_result result;
        EXPECT_TRUE(wait_until([&] {
            result = client(args);
            return result.exit_code == 0 || (result.err.find("failed BindToObject") == std::string::npos &&
                                             result.err.find("failed QueryService") == std::string::npos);
        }));
        return result;
    }

    krx::testing::program_result client(const std::vector<std::string>& args) {
        std::vector<std::string> all{"ryn:\\\\localhost"};
        all.insert(all.end(), args.begin(), args.end());
        return krx::testing::run_program("sparehold_client", all, {}, environment());
    }

    krx::testing::program_result service_client(const std::vector<std::string>& args) {
        std::vector<std::string> all{"ryn:\\\\localhost", manager_class};
        all.insert(all.end(), args.begin(), args.end());
        return krx::testing::run_program("onchannel_server_client", all, {}, environment());
    }

    krx::testing::program_result krxreg(const std::vector<std::string>& args) const {
        return krx::testing::run_program("krxreg", args, {}, environment());
    }
};

TEST_F(sparehold_in_server, a_client_builds_a_tree_that_is_saved_backed_up_and_loaded_again) {
    auto server = start_ryn();
    ASSERT_NO_FATAL_FAILURE(wait_for_start_up(*server));
    auto built = first_call({"build"});
    ASSERT_EQ(built.exit_code, 0) << built.err << server->err();
    EXPECT_EQ(built.out, "refused 0x80020009 Binding value '10.1.2.3' for a CStrip' is already in use.\n"
                         "Inserted\nInserted\nInserted\n"
                         "enabled 1\n")
        << server->err();
    const std::string tree = "container Hub\n"
                             "  strip rack 10.1.2.3 0 -1 public private\n"
                             "  group modems 0\n"
                             "enabled 1\n";
    auto shown = client({"show"});
    EXPECT_EQ(shown.out, tree) << shown.err;

    // The module key as the objects wrote it, the communities sealed.
    auto containers = krxreg({"query", module_key + "\\Containers"});
    ASSERT_EQ(containers.exit_code, 0) << containers.err;
    const auto start = containers.out.find("Containers\\") + 11;
    const std::string container =
        containers.out.substr(start, containers.out.find_first_of("\r\n", start) - start);
    const std::string strip_key = module_key + "\\Containers\\" + container + "\\Strips\\10.1.2.3";
    auto strip = krxreg({"query", strip_key});
    ASSERT_EQ(strip.exit_code, 0) << containers.out << strip.err;
    EXPECT_NE(strip.out.find("Type  REG_SZ  Unknown"), std::string::npos) << strip.out;
    EXPECT_NE(strip.out.find("ReadCommunity  REG_BINARY"), std::string::npos) << strip.out;
    EXPECT_EQ(strip.out.find("public"), std::string::npos) << strip.out;
    EXPECT_NE(krxreg({"query", module_key, "Enabled"}).out.find("true"), std::string::npos);

    // The backup through the object service: the class, then the module's stream.
    auto backup = service_client({"backup"});
    ASSERT_EQ(backup.exit_code, 0) << backup.err;
    const std::string stream = backup.out.substr(0, backup.out.find('\n'));
    EXPECT_EQ(stream.substr(32, 10), "0001000000");
    EXPECT_NE(stream.find("030201"
                          "0a"
                          "0400"
                          "720061006300"
                          "6b00"
                          "00000000"
                          "0600"
                          "7075626c6963"),
              std::string::npos)
        << stream;
    auto damaged = service_client({"restore", stream.substr(0, stream.size() - 8)});
    EXPECT_NE(damaged.exit_code, 0);
    EXPECT_EQ(client({"show"}).out, tree);

    server->signal(SIGTERM);
    EXPECT_EQ(server->wait_exit(), 0) << server->err();
    auto again = start_ryn();
    ASSERT_NO_FATAL_FAILURE(wait_for_start_up(*again));
    auto reloaded = first_call({"show"});
    EXPECT_EQ(reloaded.out, tree) << reloaded.err << again->err();
    again->signal(SIGTERM);
    EXPECT_EQ(again->wait_exit(), 0) << again->err();
}

} // namespace
