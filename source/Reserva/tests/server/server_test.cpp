// The property in the real server, registered as run.sh registers it (the build's module list: Reserva as a
// class under no service), driven from another process through Reserva.ps: the values, a refused plan,
// the refused modes with their texts, the values in the property's key, their load after a restart, and
// the removal.
#include "server_process.h"

#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using namespace ryn_test;

// Tests start the server themselves: SetUp only prepares the installation and the registrations.
// Both helpers run separate programs in the fixture's environment, so they see the same registry
// as the server under test.
class reserva_in_server : public server_fixture {
protected:
    void SetUp() override {
        server_fixture::SetUp();
        set_install_path();
        // The client is another process, so its interface calls need these proxy libraries. The
        // wrapper matters because a fatal assertion inside a helper returns from that helper
        // alone, and SetUp would carry on.
        ASSERT_NO_FATAL_FAILURE(
            register_libraries({"KRX.ps.so", "RYN.ps.so", "bandwidth-proxy.so", "Reserva.ps.so"}));
        ASSERT_EQ(run_ryn({"-Service"}).exit_code, 0);
        std::string registered;
        ASSERT_NO_FATAL_FAILURE(register_modules({}, &registered));
        ASSERT_NE(registered.find("Registering the classes of Reserva.so"), std::string::npos) << registered;
        std::u16string clsid;
        // Registration must leave no value named "-" under Services, as the class belongs to no
        // service.
        EXPECT_FALSE(read_text(HKEY_LOCAL_MACHINE, u"Software\\Tarnwick\\KRX\\3.0\\Services", u"-", clsid));
    }

    krx::testing::program_result client(const std::string& command) {
        return krx::testing::run_program("reserva_client", {"ryn:\\\\localhost", command}, {}, environment());
    }

    // Takes the text after the type name, past its six characters and the padding: "Fairness
    // REG_SZ  0" gives "0". A failed query or a value of another type gives "(none)", which
    // matches no expected figure.
    std::string stored(const std::string& key, const std::string& name) {
        const auto shown = krx::testing::run_program("krxreg", {"query", key, name}, {}, environment());
        const auto at = shown.out.find("REG_SZ");
        if (shown.exit_code != 0 || at == std::string::npos)
            return "(none)";
        const auto data = shown.out.find_first_not_of(' ', at + 6);
        return shown.out.substr(data, shown.out.find('\n', data) - data);
    }
};

TEST_F(reserva_in_server, a_console_sets_parameters_and_sees_the_refusals_with_their_texts) {
    auto server = start_ryn();
    ASSERT_NO_FATAL_FAILURE(wait_for_start_up(*server));
    krx::testing::program_result planned;
    // Retries only while the error is one of the three listed. Any other failure ends the wait at
    // once and is reported by the exit code assertion below.
    ASSERT_TRUE(wait_until([&] {
        planned = client("plan");
        return planned.exit_code == 0 || (planned.err.find("failed BindToObject") == std::string::npos &&
                                          planned.err.find("failed QueryService") == std::string::npos &&
                                          planned.err.find("0x8000FFFF") == std::string::npos);
    })) << planned.err
        << server->err();
    ASSERT_EQ(planned.exit_code, 0) << planned.err << server->err();
    const std::vector<std::string> lines = lines_of(planned.out);
    // Fatal, because the indexing and the begin() + 1 below need these lines.
    ASSERT_EQ(lines.size(), 8u) << planned.out;
    ASSERT_EQ(lines[0].rfind("satellite bw:satellite,", 0), 0u);
    // The pools hold 100 + 300 = 400 MHz, so a 30 MHz priority region leaves 370 MHz. Asking for
    // 401 MHz is refused and changes nothing: fairness stays 0 although that call passed 1.
    EXPECT_EQ(std::vector<std::string>(lines.begin() + 1, lines.end()),
              (std::vector<std::string>{
                  "values 1 0 0 0",
                  "values 0 30000000 0 370000000",
                  "SetParameters 0x80020009 insufficient bandwidth to assign priority region",
                  "values 0 30000000 0 370000000",
                  "SetRemoteMode 0x80020009 invalid mode specified",
                  "SetRemoteMode 0x80020009 Antenna must have an assoicated onchannel",
                  "mode 0",
              }));
    // The text after the last comma of the printed moniker names the satellite's subkey.
    const std::string key = "HKLM\\Software\\Tarnwick\\KRX\\3.0\\Bandwidth\\Satellites\\" +
                            lines[0].substr(lines[0].rfind(',') + 1) +
                            "\\Properties\\{43731826-D8EC-415E-9910-17061D3E1EE6}";
    // These are the figures of the last accepted call, so the refused one stored nothing.
    EXPECT_EQ(stored(key, "CirReserved"), "0");
    EXPECT_EQ(stored(key, "LowAvailable"), "370000000");
    EXPECT_EQ(stored(key, "PriReserved"), "30000000");
    EXPECT_EQ(stored(key, "Fairness"), "0");

    // A restart loads the property with the satellite, its values from its key.
    server->signal(SIGTERM);
    // The first process must be gone before its successor starts.
    ASSERT_EQ(server->wait_exit(), 0) << server->err();
    server = start_ryn();
    ASSERT_NO_FATAL_FAILURE(wait_for_start_up(*server));
    krx::testing::program_result loaded;
    ASSERT_TRUE(wait_until([&] {
        loaded = client("values");
        return loaded.exit_code == 0 || (loaded.err.find("failed BindToObject") == std::string::npos &&
                                         loaded.err.find("failed QueryService") == std::string::npos &&
                                         loaded.err.find("0x8000FFFF") == std::string::npos);
    })) << loaded.err
        << server->err();
    ASSERT_EQ(loaded.exit_code, 0) << loaded.err << server->err();
    // The "values" command sets nothing, so these figures can only come from what was stored
    // before the restart.
    EXPECT_EQ(loaded.out, "values 0 30000000 0 370000000\n");

    const auto removed = client("remove");
    ASSERT_EQ(removed.exit_code, 0) << removed.err << server->err();
    EXPECT_EQ(removed.out, "removed\n");
}

} // namespace
