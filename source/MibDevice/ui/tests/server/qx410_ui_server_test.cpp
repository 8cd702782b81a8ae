// The QX410L's and QX410I's UIs over the real server (the driver and the event log registered as run.sh
// does) and a simulated modem of each model in a network namespace of the test's own: the three objects'
// rows and columns, the unit's System Reboot item and its events, an edit applied as one SET of that
// object alone, and the twin case: txModulation changed behind an open view, "Modulator Type" chosen by
// the operator, the SET carries the operator's value alone and the modem ends with it.
#include "own_network.h"
#include "server_process.h"

#include <krx/testing/peer_process.h>
#include <win/registry.h>
#include <win/text.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace ryn_test;

class qx410_ui_in_server : public server_fixture {
protected:
    void SetUp() override {
        server_fixture::SetUp();
        const auto folder =
            std::filesystem::path(krx::testing::build_program("ryn")).parent_path().parent_path() / "lib";
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Tarnwick\\KRX\\3.0\\UserInterface\\Modules",
                                  0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
                  ERROR_SUCCESS);
        std::u16string path = krx::platform::to_utf16((folder / "QX520L.ui.so").string());
        ASSERT_EQ(RegSetValueExW(key, u"QX520L.ui", 0, REG_SZ, reinterpret_cast<const BYTE*>(path.c_str()),
                                 static_cast<DWORD>((path.size() + 1) * sizeof(WCHAR))),
                  ERROR_SUCCESS);
        RegCloseKey(key);
    }
};

TEST_F(qx410_ui_in_server, each_kind_of_both_models_through_the_driver_and_a_simulated_modem) {
    if (!in_own_network())
        GTEST_SKIP() << xolm_test::no_own_network;
    const std::string circuit = "1.3.6.1.4.1.32473.24.1.1.6.4.1.0";
    const std::string mod_type = "1.3.6.1.4.1.32473.24.1.2.2.4.0";
    const std::string ebn0 = "1.3.6.1.4.1.32473.24.1.3.2.5.0";
    const struct {
        const char* model;
        const char* type;
        const char* ebn0; // the modem's reading: the not-locked code, the driver's no-reading value
    } models[] = {{"qx410l", "QX410L", "999"}, {"qx410i", "QX410I", "570"}};

    // One modem of each model on its own address; their request logs read as they come.
    std::vector<std::unique_ptr<krx::testing::peer_process>> modems;
    std::vector<std::vector<std::string>> sets(2);
    std::vector<std::thread> readers;
    for (int i = 0; i < 2; ++i) {
        modems.push_back(std::make_unique<krx::testing::peer_process>(
            "modemagent",
            std::vector<std::string>{"--port", "161", "--modem", "127.0.0." + std::to_string(2 + i), "--read",
                                     "tundra", "--write", "harvest", "--model", models[i].model, "--object",
                                     circuit + "=s:LINK-1", "--object", ebn0 + "=i:" + models[i].ebn0}));
        ASSERT_EQ(modems.back()->read_line(), "ready 161 1") << models[i].model;
    }
    for (int i = 0; i < 2; ++i)
        readers.emplace_back([&, i] {
            for (std::string line = modems[i]->read_line(); !line.empty(); line = modems[i]->read_line())
                if (line.find(" set ") != std::string::npos)
                    sets[i].push_back(line);
        });
    struct join_at_exit {
        std::vector<std::unique_ptr<krx::testing::peer_process>>& modems;
        std::vector<std::thread>& readers;
        ~join_at_exit() {
            if (std::none_of(readers.begin(), readers.end(), [](std::thread& r) { return r.joinable(); }))
                return;
            for (auto& m : modems)
                m->finish();
            for (auto& r : readers)
                if (r.joinable())
                    r.join();
        }
    } joined{modems, readers};

    set_install_path();
    ASSERT_NO_FATAL_FAILURE(register_libraries({"KRX.ps.so", "RYN.ps.so", "MibDevice.ps.so"}));
    ASSERT_EQ(run_ryn({"-Service"}).exit_code, 0);
    ASSERT_NO_FATAL_FAILURE(register_modules(build_module_rows({"Tallog", "QX520L"})));
    auto server = start_ryn();
    ASSERT_NO_FATAL_FAILURE(wait_for_start_up(*server));

    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(models[i].model);
        const std::string address = "127.0.0." + std::to_string(2 + i);
        auto run = first_answer("qx410_ui_client", {models[i].model, "ryn:\\\\localhost", address});
        ASSERT_EQ(run.exit_code, 0) << run.out << run.err << server->err();
        const std::string type = models[i].type;
        // The host's alarm column comes first.
        EXPECT_EQ(run.out, "unit columns Disconnected " + type + " " + address + "\n" +
                               "unit menu Connect 0\n"
                               "unit menu Disconnect 1\n"
                               "unit menu System Reboot 2\n"
                               "unit events columns announced\n"
                               // A declared unit has no name yet.
                               "modulator name Modulator on \n"
                               "modulator columns OK Tx Traffic OK Off 0Hz 0bps 0dBm\n"
                               "demodulator name Demodulator on \n"
                               "demodulator columns OK 0Hz 0bps Unlocked 0dBm Rx Traffic OK\n"
                               "unit groups 6\n"
                               "unit apply 00000000\n"
                               "modulator apply 00000000\n"
                               "modulator txModType 3 txModulation 3\n"
                               "demodulator row Frequency: 0Hz\n"
                               "demodulator row Eb/No: " +
                               (i == 0 ? "99.9dB" : "57dB") +
                               "\n"
                               "demodulator row Receive Alarm: Rx Traffic OK\n");
    }

    server->signal(SIGTERM);
    EXPECT_EQ(server->wait_exit(), 0) << server->err();
    for (auto& m : modems)
        m->finish();
    for (auto& r : readers)
        r.join();
    // Each modem's log: the unit's edit alone, the change behind the view, the operator's choice alone.
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(models[i].model);
        ASSERT_EQ(sets[i].size(), 3u);
        EXPECT_NE(sets[i][0].find(circuit + "=x:5341542d39" + std::string(38, '0')), std::string::npos)
            << sets[i][0];
        EXPECT_EQ(std::count(sets[i][0].begin(), sets[i][0].end(), '='), 3) << sets[i][0];
        EXPECT_NE(sets[i][1].find(mod_type + "=i:4"), std::string::npos) << sets[i][1];
        EXPECT_NE(sets[i][2].find(mod_type + "=i:3"), std::string::npos) << sets[i][2];
        EXPECT_EQ(std::count(sets[i][2].begin(), sets[i][2].end(), '='), 3)
            << "the operator's value alone, no stale twin: " << sets[i][2];
    }
}

} // namespace
