// Reserva.ui used as the console uses it, by a program with no display that preloaded nothing
// (reserva_console_client), against the real server with the bandwidth module, the in-band manager the
// planner asks and the property's class registered as run.sh does, in a network namespace of the test's own
// (the in-band listener takes its fixed port): a satellite's CIR entries and "CIR" page over the proxies,
// the planner's refusals with its text, and CIR disabled after the question.
#include "server_process.h"

#include <win/registry.h>
#include <win/text.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace {

using namespace ryn_test;

std::filesystem::path library_folder() {
    return std::filesystem::path(krx::testing::build_program("ryn")).parent_path().parent_path() / "lib";
}

// The build's row of the property's class module ("- Reserva.so {class}"): a class under no service.
std::string property_row() {
    std::ifstream in(build_folder() / "service_modules.list");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("- Reserva.so ", 0) == 0)
            return line + "\n";
    ADD_FAILURE() << "the build's module list has no row of Reserva.so";
    return {};
}

class reserva_console_in_server : public server_fixture {
protected:
    void SetUp() override {
        own_network = true;
        own_network_optional = true;
        server_fixture::SetUp();
        set_install_path();
        ASSERT_NO_FATAL_FAILURE(register_libraries(
            {"KRX.ps.so", "RYN.ps.so", "subnet-proxy.so", "bandwidth-proxy.so", "Reserva.ps.so"}));
        ASSERT_EQ(run_ryn({"-Service"}).exit_code, 0);
        ASSERT_NO_FATAL_FAILURE(register_modules(
            build_module_rows({"Tallog", "Subnet", "Bandwidth", "Onchannel"}) + property_row()));
        // The console's plug-ins: the guaranteed-bandwidth one, and the bandwidth one that gives satellites
        // and antennas their class rows.
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Tarnwick\\KRX\\3.0\\UserInterface\\Modules",
                                  0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
                  ERROR_SUCCESS);
        for (const char* plugin : {"Reserva.ui.so", "bandwidth-console.so"}) {
            const std::u16string name = krx::platform::to_utf16(plugin);
            const std::u16string path = krx::platform::to_utf16((library_folder() / plugin).string());
            ASSERT_EQ(RegSetValueExW(key, name.c_str(), 0, REG_SZ,
                                     reinterpret_cast<const BYTE*>(path.c_str()),
                                     static_cast<DWORD>((path.size() + 1) * sizeof(WCHAR))),
                      ERROR_SUCCESS);
        }
        RegCloseKey(key);
    }

    krx::testing::program_result client(const std::vector<std::string>& args) {
        std::map<std::string, std::string> env = environment();
        env["DISPLAY"] = "";
        env["WAYLAND_DISPLAY"] = "";
        return krx::testing::run_program("reserva_console_client", args, {}, env);
    }
};

TEST_F(reserva_console_in_server, a_satellites_cir_entries_and_page_drive_the_planner_through_the_proxies) {
    auto server = start_ryn();
    ASSERT_NO_FATAL_FAILURE(wait_for_start_up(*server));
    krx::testing::program_result result;
    // The first run after start-up may find the bandwidth manager not yet served.
    ASSERT_TRUE(wait_until([&] {
        result = client({"ryn:\\\\localhost", "drive"});
        return result.exit_code == 0 || (result.err.find("failed BindToObject") == std::string::npos &&
                                         result.err.find("failed QueryService") == std::string::npos);
    })) << result.err
        << server->err();
    ASSERT_EQ(result.exit_code, 0) << result.out << result.err << server->err();
    const std::string insufficient = "insufficient bandwidth to assign priority region";
    const std::string update =
        "This operation may force one or more remotes to their home states.\\n\\nContinue?";
    const std::string disable = "You are about to disable CIR for this satellite. All settings will be lost, "
                                "this operation cannot be undone.\\n\\nAre you sure?";
    EXPECT_EQ(lines_of(result.out),
              (std::vector<std::string>{
                  "menu Create Antenna,Create Transponder,-,Delete,CIR Enabled",
                  "pages General Transponders",
                  "no CIR page",
                  "menu Create Antenna,Create Transponder,-,Delete,CIR Enabled*,CIR Update",
                  "values 1 0 0 0",
                  "antenna Create Up Converter,Create Down Converter,-,Delete",
                  // The page as the property was made; a priority without a unit
                  // refused under its field, then 30MHz applied with Fairness kept.
                  "pages General Transponders CIR",
                  "page 0Hz 0Hz 0Hz",
                  "refused expected a unit specifier",
                  "pressed 512 0",
                  "pressed 30MHz 1",
                  "values 1 30000000 0 370000000",
                  "pressed 401MHz 1",
                  "box Apply Failed: " + insufficient,
                  "values 1 30000000 0 370000000",
                  "pages General Transponders CIR",
                  "page 0Hz 370MHz 30MHz",
                  "pressed 250MHz 1",
                  "values 1 250000000 0 150000000",
                  "pages General Transponders CIR",
                  "page 0Hz 150MHz 250MHz",
                  // No recalculates nothing; Yes shows the planner's refusal.
                  "box Confirmation: " + update,
                  "box Confirmation: " + update,
                  "box Update CIR slot layout: " + insufficient,
                  "values 1 250000000 0 150000000",
                  "box Confirmation: " + disable,
                  "menu Create Antenna,Create Transponder,-,Delete,CIR Enabled*,CIR Update",
                  "box Confirmation: " + disable,
                  "menu Create Antenna,Create Transponder,-,Delete,CIR Enabled",
                  "no property",
                  "pages General Transponders",
                  "no CIR page",
              }))
        << result.err;
}

} // namespace
