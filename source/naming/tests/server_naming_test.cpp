// The system's names bound from another process through the real server, registered as run.sh registers
// it (the build's proxy library and module lists through scripts/register-modules): the managers'
// binders, and a stored network, a declared SNMP modem's unit, modulator and demodulator, a created
// satellite and a stored subnet by their display names after the server's, each called once bound. The
// server runs in a network namespace of the test's own (the SNMP modem driver takes the trap port); skipped
// where no namespace can be made.
#include "server_process.h"

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

namespace {

using namespace ryn_test;

std::filesystem::path build_folder() {
    return std::filesystem::path(krx::testing::build_program("ryn")).parent_path().parent_path();
}

// The proxy libraries of the build's list, which run.sh registers on every start.
std::vector<std::string> listed_proxies() {
    std::ifstream in(build_folder() / "proxy_libraries.list");
    std::vector<std::string> libraries;
    for (std::string library, id; in >> library >> id;)
        libraries.push_back(library);
    return libraries;
}

class names_in_server : public server_fixture {
protected:
    void SetUp() override {
        own_network = true;
        server_fixture::SetUp();
        if (IsSkipped())
            return;
        set_install_path();
        const std::vector<std::string> proxies = listed_proxies();
        for (const char* needed : {"KRX.ps.so", "RYN.ps.so", "network-proxy.so", "MibDevice.ps.so",
                                   "bandwidth-proxy.so", "subnet-proxy.so"})
            ASSERT_NE(std::find(proxies.begin(), proxies.end(), needed), proxies.end()) << needed;
        ASSERT_EQ(run_ryn({"-Service"}).exit_code, 0);
        // The build's rows of the modules whose names are bound here, and the event log.
        const std::string list = root() + "/modules.list";
        {
            std::ofstream out(list);
            std::ifstream in(build_folder() / "service_modules.list");
            for (std::string line; std::getline(in, line);) {
                const std::string name = line.substr(0, line.find(' '));
                if (name == "Tallog" || name == "Network" || name == "QX520L" || name == "Bandwidth" ||
                    name == "Subnet")
                    out << line << "\n";
            }
        }
        const auto registered = krx::testing::run_program(
            KRX_REGISTER_MODULES, {(build_folder() / "proxy_libraries.list").string(), list}, {},
            environment({{"KRX_BUILD_DIR", build_folder().string()}}));
        ASSERT_EQ(registered.exit_code, 0) << registered.err;
        ASSERT_NE(registered.out.find("Registering the service QX520L (MibDevice.so)"), std::string::npos)
            << registered.out;
        // The network service loads the network "west" with the binding number it was stored with.
        set_text(u"Software\\Tarnwick\\KRX\\3.0\\Network\\1", u"Name", std::string("west"));
        // The subnet service loads the subnets of its key.
        set_text(u"Software\\Tarnwick\\KRX\\3.0\\Subnet\\10.1.2.0:255.255.255.0", u"Note",
                 std::string("east"));
    }

    krx::testing::program_result client(const std::vector<std::string>& args) const {
        std::vector<std::string> all{"ryn:\\\\localhost"};
        all.insert(all.end(), args.begin(), args.end());
        return krx::testing::run_program("naming_client", all, {}, environment());
    }
};

TEST_F(names_in_server, a_client_binds_network_snmp_modem_bandwidth_and_subnet_names_and_calls_them) {
    auto server = start_ryn();
    const std::string complete = "Service initialization complete...\n";
    ASSERT_TRUE(
        wait_until([&] { return server->err().find(complete) != std::string::npos || !server->running(); }));
    ASSERT_NE(server->err().find(complete), std::string::npos) << server->err();
    krx::testing::program_result setup;
    EXPECT_TRUE(wait_until([&] {
        setup = client({"setup"});
        return setup.exit_code == 0 || (setup.err.find("failed BindToObject") == std::string::npos &&
                                        setup.err.find("failed QueryService") == std::string::npos);
    })) << setup.err;
    ASSERT_EQ(setup.exit_code, 0) << setup.err << server->err();
    // The satellite's binding number is drawn by the bandwidth manager.
    std::smatch satellite;
    ASSERT_TRUE(std::regex_match(setup.out, satellite, std::regex("satellite (bw:satellite,[0-9]+)\n")))
        << setup.out;

    const auto binders = client({"binders"});
    EXPECT_EQ(binders.out, "binder network\nbinder snmp\n") << binders.err << server->err();

    struct row {
        std::string name;
        std::string answer;
    };
    const row rows[] = {
        {"network:network,1", "network west"},
        {"snmp_unit:10.0.0.1", "unit 10.0.0.1"},
        {"snmp_modulator:10.0.0.1", "modulator of 10.0.0.1"},
        {"snmp_demodulator:10.0.0.1", "demodulator of 10.0.0.1"},
        {satellite[1].str(), "satellite bird"},
        {"subnet:10.1.2.0:255.255.255.0", "subnet 10.1.2.0:255.255.255.0"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        const auto bound = client({"bind", r.name});
        EXPECT_EQ(bound.exit_code, 0) << bound.err << server->err();
        EXPECT_EQ(bound.out, r.name + " " + r.answer + "\n") << bound.err;
    }
    // A unit address the driver does not know reaches the driver's binder, which fails with E_FAIL.
    const auto unknown = client({"bind", "snmp_unit:10.0.0.2"});
    EXPECT_NE(unknown.exit_code, 0);
    EXPECT_NE(unknown.err.find("failed BindToObject ryn:\\\\localhost\\snmp_unit:10.0.0.2 0x80004005"),
              std::string::npos)
        << unknown.err;

    server->signal(SIGTERM);
    EXPECT_EQ(server->wait_exit(), 0) << server->err();
}

} // namespace
